// Virtual resolution: the game is laid out for a fixed design size (the
// virtual resolution) while the window can have any size. The virtual area is
// centred in the real frame; while entered, the screen size in OSEnv and the
// pointer positions of CInput are those of the virtual area. In letterbox mode
// (DIP-switch bit 0x800000) the real frame is an off-screen target stretched
// over the window at the end of the frame. Also the screen rectangle values
// used by vertex projection and a few overlays.
#pragma once
#include "Core/Types.h"
#include "System/Input.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// DIP-switch bit of letterbox mode.
#define DIPSW_LETTERBOX 0x00800000u

struct tagVIRTUALRES
{
    u32 dwRealWidth, dwRealHeight;       // the frame that holds the virtual area
    f32 fRealAspect;                     // real width / real height
    u32 dwVirtualWidth, dwVirtualHeight; // design size
    i32 iOffsetX, iOffsetY;              // centring offsets (negative when the virtual size is larger)
    HTEX htexBorder;                     // picture drawn over the real frame before each frame (0 = none)
    f32 BorderUV[4];                     // u0, v0, u1, v1 of the border picture
    u32 dwBorderColour;                  // bytes R, G, B, A
    tagPOINTERSTATE SavedPointers[2];    // the pointer block of CInput taken on entering
    u32 bSavedDoubleTap;
    u32 bEntered;                        // 1 between EnterVirtualResolution and LeaveVirtualResolution
};
extern tagVIRTUALRES VirtualRes;

// Screen rectangle: centre, half width, negated half height and the edges.
struct tagSCREENRECT
{
    f32 fCenterX, fCenterY;
    f32 fHalfWidth, fNegHalfHeight;
    f32 fLeft, fRight, fBottom, fTop;
};
extern tagSCREENRECT ScreenRect;

// Switches the mechanism (bVirtualRes) and stores the design size, the border
// picture and colour; the offsets follow from the real size (the screen size
// while none is set). A zero virtual width or height is refused (logged).
void SetVirtualResolution(u32 on, u32 width, u32 height, HTEX border, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
// Sets bVirtualRes and the border values only.
void SetVirtualBorder(u32 on, HTEX border, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
// Desktop platforms (platform word & 0x11) switch letterbox mode on here. In
// letterbox mode: the real size, its aspect and the offsets, and the letterbox
// target made anew at that size. A zero width or height is refused.
void SetRealResolution(u32 width, u32 height);
// The game's view of the frame: OSEnv's screen size becomes the virtual size
// and the pointer block is mapped into the virtual area. Nothing while
// bVirtualRes is 0 or while already entered.
void EnterVirtualResolution();
// Back to the real frame: OSEnv's screen size, the pointer block exactly as it
// was on entering, and the screen transform of the real size.
void LeaveVirtualResolution();
// The virtual area in the real frame, in the real frame's pixels: x and y
// the centring offsets, width and height the design size (x, y, width,
// height). Viewport and scissor go there while the game draws; it reaches
// past the frame where the design size is larger.
void GetVirtualArea(i32* rect);
// Viewport and scissor (on) to the virtual area.
void ViewportVirtual();
// Enters and sets viewport and scissor to the virtual area.
void RestoreVirtualViewport();
// Leaves and sets viewport and scissor to the whole screen.
void FullScreenViewport();
// The real size while entered, else OSEnv's screen size.
void GetRealScreenSize(u32* width, u32* height);
// The centring offsets while entered, else (0, 0).
void GetVirtualOffset(i32* pt);
void SetScreenTransform(f32 cx, f32 cy, f32 width, f32 height, f32 aspect);
void SetViewportScissor(u32 enable, i32 x, i32 y, i32 width, i32 height);
// useRect 0: viewport and scissor to the virtual area, scissor on. Otherwise
// only the scissor, to a rectangle in virtual pixels from the bottom-left
// corner of the virtual area.
void SetScissor(u32 useRect, i32 x, i32 y, i32 width, i32 height);

// Back to the state before any size was set (renderer shutdown).
void ResetVirtualResolution();

// The size of the frame the scene will be drawn into, known before the
// renderer starts (a window smaller than its scene shows a frame of the
// scene's size, scaled down): the engine font is made for it. Only the size
// is kept; SetRealResolution makes the target once the renderer runs. A zero
// width or height is ignored.
void SetRealFrameSize(u32 width, u32 height);

// Size of the frame that holds the virtual area (the screen size before any
// is set), as ClearFrame and the fade use it.
void GetRealFrameSize(u32* width, u32* height);
