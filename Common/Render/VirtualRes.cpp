#include "Render/VirtualRes.h"
#include "Core/Log.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cstring>

tagVIRTUALRES VirtualRes;
tagSCREENRECT ScreenRect;

namespace
{
// (real − virtual) / 2, truncated toward zero.
void ComputeOffsets()
{
    VirtualRes.iOffsetX = ((i32)VirtualRes.dwRealWidth - (i32)VirtualRes.dwVirtualWidth) / 2;
    VirtualRes.iOffsetY = ((i32)VirtualRes.dwRealHeight - (i32)VirtualRes.dwVirtualHeight) / 2;
}

// The screen size the game sees and the pointers, shifted and normalised
// into the virtual area (the pointers as they stand in CInput).
void MapIntoVirtualArea()
{
    OSEnv.dwWidth = VirtualRes.dwVirtualWidth;
    OSEnv.dwHeight = VirtualRes.dwVirtualHeight;
    OSEnv.fAspect = (f32)VirtualRes.dwVirtualWidth / (f32)VirtualRes.dwVirtualHeight;
    if (!pInput)
        return;
    for (tagPOINTERSTATE& s : pInput->State)
    {
        s.x -= VirtualRes.iOffsetX;
        s.y -= VirtualRes.iOffsetY;
        s.sx -= VirtualRes.iOffsetX;
        s.sy -= VirtualRes.iOffsetY;
        s.fx = (f32)s.x / (f32)VirtualRes.dwVirtualWidth;
        s.fy = (f32)s.y / (f32)VirtualRes.dwVirtualHeight;
    }
}

void SetBorder(HTEX border, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    VirtualRes.htexBorder = border;
    VirtualRes.BorderUV[0] = u0;
    VirtualRes.BorderUV[1] = v0;
    VirtualRes.BorderUV[2] = u1;
    VirtualRes.BorderUV[3] = v1;
    VirtualRes.dwBorderColour = colour;
}
} // namespace

void SetVirtualResolution(u32 on, u32 width, u32 height, HTEX border, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    // A zero design size would divide the pointer mapping by zero.
    if (!width || !height)
    {
        if (pLog)
            pLog->Printf(3, "SetVirtualResolution: size %ux%u NOT accepted", width, height);
        return;
    }
    RenderState.bVirtualRes = on;
    if (!VirtualRes.dwRealWidth)
        VirtualRes.dwRealWidth = OSEnv.dwWidth;
    if (!VirtualRes.dwRealHeight)
        VirtualRes.dwRealHeight = OSEnv.dwHeight;
    if (VirtualRes.fRealAspect == 0.0f)
        VirtualRes.fRealAspect = OSEnv.fAspect;
    SetBorder(border, u0, v0, u1, v1, colour);
    VirtualRes.dwVirtualWidth = width;
    VirtualRes.dwVirtualHeight = height;
    ComputeOffsets();
    // A screen that changes the design size while the frame is inside the
    // virtual area (a menu opened from the game's update) is laid out at its
    // own size: the game sees the new size and pointers from this point on,
    // as the next frame's entry will give them.
    if (VirtualRes.bEntered && on)
    {
        if (pInput)
            memcpy(pInput->State, VirtualRes.SavedPointers, sizeof(VirtualRes.SavedPointers));
        MapIntoVirtualArea();
    }
}

void SetVirtualBorder(u32 on, HTEX border, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    RenderState.bVirtualRes = on;
    SetBorder(border, u0, v0, u1, v1, colour);
}

void SetRealResolution(u32 width, u32 height)
{
    if (!width || !height)
    {
        if (pLog)
            pLog->Printf(3, "SetRealResolution: size %ux%u NOT accepted", width, height);
        return;
    }
    // Desktops always draw through the letterbox target.
    if (OSEnv.dwPlatform & 0x11)
        OSEnv.dwDipSw |= DIPSW_LETTERBOX;
    if (OSEnv.dwDipSw & DIPSW_LETTERBOX)
    {
        VirtualRes.dwRealWidth = width;
        VirtualRes.dwRealHeight = height;
        VirtualRes.fRealAspect = (f32)width / (f32)height;
        ComputeOffsets();
        // The target is made once per size: the window's first configure
        // event repeats the size the start already made it for.
        if (htexRTLetterbox && (htexRTLetterbox->dwWidth != width || htexRTLetterbox->dwHeight != height))
        {
            DeleteRenderTarget(htexRTLetterbox);
            htexRTLetterbox = nullptr;
        }
        GetLetterboxTarget();
    }
    // The post effect's targets follow the frame.
    ResizeRenderTargets();
}

void EnterVirtualResolution()
{
    // A second entry would save the already mapped pointers and lose the real
    // ones for good.
    if (!RenderState.bVirtualRes || VirtualRes.bEntered)
        return;
    if (pInput)
    {
        memcpy(VirtualRes.SavedPointers, pInput->State, sizeof(VirtualRes.SavedPointers));
        VirtualRes.bSavedDoubleTap = pInput->bDoubleTap;
    }
    MapIntoVirtualArea();
    VirtualRes.bEntered = 1;
}

void LeaveVirtualResolution()
{
    if (!RenderState.bVirtualRes)
        return;
    OSEnv.fAspect = VirtualRes.fRealAspect;
    OSEnv.dwWidth = VirtualRes.dwRealWidth;
    OSEnv.dwHeight = VirtualRes.dwRealHeight;
    // Only a block saved by a matching entry is put back; a leave without one
    // would restore the pointers of an earlier frame.
    if (VirtualRes.bEntered && pInput)
    {
        memcpy(pInput->State, VirtualRes.SavedPointers, sizeof(VirtualRes.SavedPointers));
        pInput->bDoubleTap = VirtualRes.bSavedDoubleTap;
    }
    VirtualRes.bEntered = 0;
    SetScreenTransform((f32)VirtualRes.dwRealWidth * 0.5f, (f32)VirtualRes.dwRealHeight * 0.5f,
                       (f32)VirtualRes.dwRealWidth, (f32)VirtualRes.dwRealHeight, VirtualRes.fRealAspect);
}

void GetVirtualArea(i32* rect)
{
    if (!rect)
        return;
    rect[0] = VirtualRes.iOffsetX;
    rect[1] = VirtualRes.iOffsetY;
    rect[2] = (i32)VirtualRes.dwVirtualWidth;
    rect[3] = (i32)VirtualRes.dwVirtualHeight;
}

void ViewportVirtual()
{
    i32 area[4];
    GetVirtualArea(area);
    SetViewportScissor(1, area[0], area[1], area[2], area[3]);
}

void RestoreVirtualViewport()
{
    if (!RenderState.bVirtualRes)
        return;
    EnterVirtualResolution();
    ViewportVirtual();
}

void FullScreenViewport()
{
    if (!RenderState.bVirtualRes)
        return;
    LeaveVirtualResolution();
    SetViewportScissor(1, 0, 0, (i32)OSEnv.dwWidth, (i32)OSEnv.dwHeight);
}

void GetRealScreenSize(u32* width, u32* height)
{
    bool entered = RenderState.bVirtualRes && VirtualRes.bEntered;
    if (width)
        *width = entered ? VirtualRes.dwRealWidth : OSEnv.dwWidth;
    if (height)
        *height = entered ? VirtualRes.dwRealHeight : OSEnv.dwHeight;
}

void GetVirtualOffset(i32* pt)
{
    if (!pt)
        return;
    bool entered = RenderState.bVirtualRes && VirtualRes.bEntered;
    pt[0] = entered ? VirtualRes.iOffsetX : 0;
    pt[1] = entered ? VirtualRes.iOffsetY : 0;
}

void SetRealFrameSize(u32 width, u32 height)
{
    if (!width || !height)
        return;
    VirtualRes.dwRealWidth = width;
    VirtualRes.dwRealHeight = height;
    VirtualRes.fRealAspect = (f32)width / (f32)height;
    ComputeOffsets();
}

void GetRealFrameSize(u32* width, u32* height)
{
    u32 w = VirtualRes.dwRealWidth ? VirtualRes.dwRealWidth : OSEnv.dwWidth;
    u32 h = VirtualRes.dwRealHeight ? VirtualRes.dwRealHeight : OSEnv.dwHeight;
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void SetScreenTransform(f32 cx, f32 cy, f32 width, f32 height, f32 aspect)
{
    OSEnv.fAspect = aspect;
    ScreenRect.fCenterX = cx;
    ScreenRect.fCenterY = cy;
    ScreenRect.fHalfWidth = width * 0.5f;
    ScreenRect.fNegHalfHeight = -height * 0.5f;
    ScreenRect.fLeft = cx - width * 0.5f;
    ScreenRect.fRight = ScreenRect.fLeft + width;
    ScreenRect.fBottom = cy - height * 0.5f;
    ScreenRect.fTop = ScreenRect.fBottom + height;
}

void SetViewportScissor(u32 enable, i32 x, i32 y, i32 width, i32 height)
{
    glViewport(x, y, width, height);
    glScissor(x, y, width, height);
    if (enable)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

void SetScissor(u32 useRect, i32 x, i32 y, i32 width, i32 height)
{
    if (!useRect)
    {
        ViewportVirtual();
        return;
    }
    glScissor(VirtualRes.iOffsetX + x, VirtualRes.iOffsetY + y, width, height);
}

void ResetVirtualResolution()
{
    memset(&VirtualRes, 0, sizeof(VirtualRes));
    memset(&ScreenRect, 0, sizeof(ScreenRect));
}
