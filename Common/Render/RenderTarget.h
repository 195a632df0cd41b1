// Render targets (frame-buffer objects with a texture as colour buffer and
// render buffers for colour and depth), the stack through which they are
// bound, the capture of the frame into a texture, and the frame sequence:
// BeginFrame, BeginScene, ..., EndScene, EndFrame with clearing, the
// letterbox target, the post-effect hooks, the fade and overlays, the buffer
// swap, frame timing and the screenshot.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// Flag of a multisampled target.
#define RTF_MULTISAMPLE 0x8000u

// Entries of the target stack; entry 0 stands for the window's frame buffer,
// so at most RT_STACK_SIZE − 1 targets can be stacked.
#define RT_STACK_SIZE 8

// Every render target, in creation order (items are HTEX).
extern CLinkList RenderTargetList;
extern HTEX RTStack[RT_STACK_SIZE];
extern i32 iRTStackPtr;

// Named targets and textures.
extern HTEX htexRTMain;      // main render target (post effect)
extern HTEX htexRTLetterbox; // letterbox target (real screen size)
extern HTEX htexFrame;       // the captured frame
extern HTEX htexDepthCopy;   // depth copy (never made here)
extern HTEX htexLight;       // light gradient

// Makes a target: texture of the given GL format and size, colour (RGB8) and
// depth (DEPTH16) render buffers and a frame buffer with the texture as
// colour. 0 when the texture cannot be had or the frame buffer is incomplete
// (logged).
HTEX CreateRenderTarget(u32 format, u32 width, u32 height, u32 flags, const char* name);
// Deletes its GL objects, takes it off the list and the stack, and releases
// the texture. 0 is ignored.
void DeleteRenderTarget(HTEX tex);
// Binds the target on top of the stack. A push beyond the stack's room is
// refused (logged); the pop that matches it then does nothing.
void PushRenderTarget(HTEX tex);
// Resolves and pops the top of the stack and binds the one below (the
// window's frame buffer at the bottom). An empty stack logs
// "iRTStackPtr < 0" and stays at the bottom.
void PopRenderTarget(HTEX tex);
void ResolveRenderTarget(HTEX tex);
HTEX GetCurrentRenderTarget();
void AttachColourTexture(HTEX tex);
void DetachColourTexture();
bool IsRenderTargetComplete(HTEX tex);
HTEX GetMainRenderTarget();
HTEX GetLetterboxTarget();
// "htexFrame": made on the first call (again when the screen size changed);
// with copyScreen the frame buffer is copied into it.
HTEX CaptureFrameTexture(u32 copyScreen);
HTEX CopyDepthToTexture(u32 on);
HTEX CreateLightTexture(u32 width, u32 height, f32 r, f32 g, f32 b, f32 exponent);
// Removes a texture that is going away from the target list and the stack
// (the texture registry calls it when it frees a record).
void ForgetRenderTarget(HTEX tex);
// After a window resize: the main target's size follows the real frame where
// it follows the screen; the main target and the post effect's targets of
// the old size are released and made again when next used.
void ResizeRenderTargets();
// The stack emptied (renderer start).
void ResetRenderTargetStack();
// Deletes the letterbox and main targets and releases the frame capture and
// the depth copy (renderer shutdown).
void ReleaseRenderTargets();

// The frame sequence. BeginFrame flags: bit 0 = do not clear.
void BeginFrame(u32 flags);
void ClearFrame();
void BeginScene();
void BeginPostEffect();
void EndPostEffect();
void EndScene();
// Drawn by EndScene right after the post effect: the in-game message box
// (set by the GUI layer while a box is open; null otherwise).
extern void (*pfnDrawMessageBox)();
// Drawn by EndScene last, over the frame in screen pixels with the default
// font: the developer menu (set by the GUI layer; null when none). It is
// drawn, with its font pair around it, only while OSEnv.bDevMenuOpen says
// the menu is open.
extern void (*pfnDrawDevMenu)();
void EndFrame();
// The next frame EndFrame presents is logged once, named by what (copied),
// with its time after the process start and on the monotonic clock: how long
// a player waited for it can be read from the log.
void ReportNextFrame(const char* what);
// Something on the screen moves in the frame being drawn (a fade, a button
// popping in, a slide) or the screen changed (its size, the window mode).
// EndFrame logs "Screen: at rest, WxH, game state N" once the screen has
// changed and then two frames in a row were presented alike: the same size
// and state, nothing moving. Whoever drives the program from outside reads
// the window's picture from then on as the screen it shows for good.
void NoteScreenMotion();

// Takes the window size for the letterbox composite: the main window's client
// size, or the current EGL surface's when there is no window.
bool GetDrawableSize(u32* width, u32* height);

