/*
 * Keeps the status toast's text and start time in globals that SetStatusMessage fills and
 * DrawStatusMessage reads every frame until its time runs out. DrawEngineInfo formats the overlay
 * chosen by OSEnv.dwShowInfo into szInfoText through FormatEngineInfo, draws it, then runs the
 * texture viewer for OSEnv.dwShowTexture. The toast and the texture viewer save the render state,
 * apply an overlay copy without depth testing, and restore the saved state afterwards. Screenshot
 * reads back the drawable, resizes and flips it, and saves it as a PNG through a temporary file,
 * while TakeScreenshot names it from a stamp in the local folder.
 */
#include "Render/StatusInfo.h"
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RawImage.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

char szStatusText[1024];
// Set by SetStatusMessage and cleared by DrawStatusMessage once the display time has run out
// outside text entry.
u32 bStatusActive = 0;
f32 fStatusStart = 0.0f;
char szInfoText[1024];

namespace
{
// Set through SetStatusFont and reset to null by SetMessageBoxStyleDefaults.
HFNT g_hStatusFont = nullptr;

// DrawStatusMessage keeps drawing past this while OSEnv.bTextInput is set.
const f32 kStatusSeconds = 5.0f;

// Microseconds as a percentage of the nominal frame time.
f64 FramePercent(u64 us)
{
    // Falls back to 60 when fFrameRate is zero or negative, so the division never uses zero; at 60
    // a frame is about 16667 us, so 8333 us gives 50%.
    const f64 frame = 1000000.0 / (fFrameRate > 0.0f ? (f64)fFrameRate : 60.0);
    return (f64)us * 100.0 / frame;
}

// Saves the render state and applies a copy for drawing over the frame:
// the blend mode given, no depth test or writes, no wireframe, textured.
void ApplyOverlayState(tagRENDERSTATE* saved, u32 blendMode)
{
    tagRENDERSTATE rs;
    // The state is read twice: into the caller's copy for the later restore, and into a local that
    // is changed and applied.
    GetRenderState(saved);
    GetRenderState(&rs);
    rs.dwBlendMode = blendMode;
    rs.bDepthTest = 0;
    rs.bDepthWrite = 0;
    rs.bWireframe = 0;
    rs.bTexturing = 1;
    ApplyRenderState(&rs);
}

void DrawTextureViewer(u32 index)
{
    // Works on the live render state: the wrap modes are overwritten for the draw and restored at
    // the end, and fog is switched off and back to bFog.
    tagRENDERSTATE& rs = RenderState;
    SetFog(0);
    const u32 wrapS = rs.dwWrapS, wrapT = rs.dwWrapT;
    rs.dwWrapS = rs.dwWrapT = GL_CLAMP_TO_EDGE;
    // dwShowTexture counts from 1, so index 1 is texture 0; an index above the count gives no
    // texture, and only the wrap and fog are touched.
    HTEX tex = index <= GetTextureCount() ? GetTextureByIndex(index - 1) : nullptr;
    if (tex)
    {
        // Render targets and frame captures hold their rows bottom-up and
        // no meaningful alpha: shown flipped and opaque.
        const bool flipped = IsRenderTargetComplete(tex) || (tex->dwFlags & 0x1000);
        tagRENDERSTATE saved;
        ApplyOverlayState(&saved, flipped ? 0 : 1);
        BindTexture(0, tex);
        // The quad drawer applies the record's u/v scale itself.
        const f32 uvTop[2] = {0.0f, flipped ? 1.0f : 0.0f}, uvBottom[2] = {1.0f, flipped ? 0.0f : 1.0f};
        const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
        f32 x = 0.0f, y = 0.0f, w = sw, h = sh;
        // Mode 3 fills the screen; otherwise the quad is 256 high and 256 x OSEnv.fAspect wide, 8
        // pixels from the right and bottom edges. On 1280 x 720 with fAspect 1.5, w is 384, x is
        // 1280 - 8 - 384 = 888, and y is 720 - 8 - 256 = 456.
        if (OSEnv.dwShowInfo != 3)
        {
            h = 256.0f;
            w = 256.0f * OSEnv.fAspect;
            x = sw - 8.0f - w;
            y = sh - 8.0f - h;
        }
        DrawScreenQuad(x, y, 0.1f, w, h, uvTop, uvBottom, 0xFFFFFFFFu, 0);
        ApplyRenderState(&saved);
        // Only htexFrame gets its own wrap set to clamp to edge after the draw.
        if (tex == htexFrame)
        {
            SetTextureWrapS(tex, GL_CLAMP_TO_EDGE);
            SetTextureWrapT(tex, GL_CLAMP_TO_EDGE);
        }
    }
    rs.dwWrapS = wrapS;
    rs.dwWrapT = wrapT;
    SetFog(bFog);
}
} // namespace

void SetStatusMessage(const char* fmt, ...)
{
    // A null format leaves the current text and timer as they are.
    if (!fmt)
        return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(szStatusText, sizeof(szStatusText), fmt, ap);
    va_end(ap);
    bStatusActive = 1;
    // Restarting the start time here begins the fade again, even while an earlier toast is still
    // showing.
    fStatusStart = GetSeconds();
}

void SetStatusFont(HFNT font)
{
    g_hStatusFont = font;
}

tagMSGBOXSTYLE MsgBoxStyle = {nullptr, 0xFFFFFFFFu, 0xFF000000u, 0, 0.32f};

void SetMessageBoxStyleDefaults()
{
    MsgBoxStyle = tagMSGBOXSTYLE{nullptr, 0xFFFFFFFFu, 0xFF000000u, 0, 0.32f};
    SetStatusFont(nullptr);
}

void DrawStatusMessage()
{
    if (!bStatusActive)
        return;
    const f32 t = GetSeconds() - fStatusStart;
    // Past five seconds the toast ends, unless text input is active; in that case it keeps drawing
    // while t keeps growing.
    if (t > kStatusSeconds && !OSEnv.bTextInput)
    {
        bStatusActive = 0;
        return;
    }
    tagRENDERSTATE saved;
    ApplyOverlayState(&saved, 2);

    // Impulse's result is scaled to 0..255 and clamped before rounding into the top byte, so 0.5
    // gives 127.5, which rounds to alpha 128 and colour 0x80FFFFFF.
    f32 a = 255.0f * Impulse(t, 2.0f);
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    const u32 colour = 0x00FFFFFFu | ((u32)std::lround(a) << 24);
    SelectFont(g_hStatusFont);
    i32 size[2] = {0, 0};
    MeasureTextInt(szStatusText, size);
    // x is half of what fRight leaves after the text width: with fRight 800 and text 200 wide, x
    // is 300. y lifts the text 1.25 text heights above fCenterY - fNegHalfHeight.
    const f32 x = (ScreenRect.fRight - (f32)size[0]) * 0.5f;
    const f32 y = (ScreenRect.fCenterY - ScreenRect.fNegHalfHeight) - 1.25f * (f32)size[1];
    DrawText(x, y, 0.0f, colour, szStatusText);
    // Hands the font back to the default so that later text does not draw in the toast's font.
    SelectDefaultFont(1);
    ApplyRenderState(&saved);
}

void FormatEngineInfo(u32 mode, char* out, size_t outSize)
{
    // Nothing is written for a null buffer or a zero size; otherwise the buffer starts empty, so
    // other modes return an empty text.
    if (!out || !outSize)
        return;
    out[0] = 0;
    const tagRENDERSTATE& rs = RenderState;
    if (mode == 1)
    {
        // Zeros without an input object.
        tagPOINTERSTATE p0 = {}, p1 = {};
        tagPADINFO pad = {};
        u32 doubleTap = 0;
        f32 zoom = 0.0f;
        if (pInput)
        {
            p0 = pInput->State[0];
            p1 = pInput->State[1];
            pad = pInput->Pad;
            doubleTap = pInput->bDoubleTap;
            zoom = pInput->fZoom;
        }
        // Game time in seconds is dwTime / dwRate, for example 3000 at rate 1000 gives 3.00; it is
        // 0 without a clock or with a zero rate.
        const f32 time = pGameClock && pGameClock->dwRate ? (f32)pGameClock->dwTime / (f32)pGameClock->dwRate : 0.0f;
        // tps is fFPS times this frame's triangle count, cut to int.
        snprintf(out, outSize,
                 "fps: %.2f, fFI: %.4f, tris: %d, tps: %d\nKeys: %08x\nPnt: %d%d%d%d%d (%d, %d) (%d %d) (%d %d) "
                 "(%d %d)\nDelta: (%.2f %.2f) (%.2f %.2f)\nScale: %.2f\nPad: (%.2f, %.2f) (%.2f, %.2f, %.2f, "
                 "%.2f)\nAcc: (%.2f, %.2f %.2f)\nTime: %.2f",
                 fFPS, fFI, (int)rs.dwTriangles, (int)(fFPS * (f32)rs.dwTriangles), pad.dwButtons, (int)p0.bPressed,
                 (int)p0.bReleased, (int)p0.bPressedNow, (int)p0.bWasPressed, (int)doubleTap, p0.x, p0.y, p0.sx,
                 p0.sy, p1.x, p1.y, p1.sx, p1.sy, p0.vx, p0.vy, p1.vx, p1.vy, zoom, pad.fStickX, pad.fStickY,
                 pad.vStick[0], pad.vStick[1], pad.vStick[2], pad.fStickMag, pad.vTilt[0], pad.vTilt[1],
                 pad.vTilt[2], time);
    }
    else if (mode == 2 || mode == 3)
    {
        // Memory figures are bytes / 1048576 and show 0 without a memory manager; main and flip
        // pair their microseconds with FramePercent's share of a frame.
        const CMemoryManager* mm = GetMemoryManager();
        const tagFRAMESTATS& fs = FrameStats;
        snprintf(out, outSize,
                 "fps: %.2f, fFI: %.4f\nallocs: %d\ntris: %d\ntris per second: %d\nmatrices: %d %d %d\nt changes: "
                 "%d\nm changes: %d\ns changes: %d\nl changes: %d\nt data: %d\ngen: %.3f/%.3f\nmain: %lld "
                 "(%.1f%%)\nflip: %lld (%.1f%%)\nmisc: %d %d %d %lld %lld",
                 fFPS, fFI, (int)fs.dwAllocs, (int)rs.dwTriangles, (int)(fFPS * (f32)rs.dwTriangles),
                 (int)rs.dwWorldChanges, (int)rs.dwViewChanges, (int)rs.dwProjChanges, (int)rs.dwTexBinds,
                 (int)rs.dwMaterialChanges, (int)rs.dwStateChanges, (int)rs.dwLightChanges, (int)rs.dwTexBytes,
                 mm ? (f64)mm->dwUsed / 1048576.0 : 0.0, mm ? (f64)mm->dwLimit2 / 1048576.0 : 0.0,
                 (long long)fs.qwUpdateRenderUsSnap, FramePercent(fs.qwUpdateRenderUsSnap),
                 (long long)fs.qwSwapUsSnap, FramePercent(fs.qwSwapUsSnap), (int)fs.dwTriangles,
                 (int)fs.dwStateChanges, (int)fs.dwTexChanges, (long long)fs.qwCounter2Snap,
                 (long long)fs.qwCounter3Snap);
    }
}

void DrawEngineInfo()
{
    const u32 mode = OSEnv.dwShowInfo;
    // Modes outside 1 to 3 draw no text, but the texture viewer still runs.
    if (mode >= 1 && mode <= 3)
    {
        FormatEngineInfo(mode, szInfoText, sizeof(szInfoText));
        SelectDefaultFont(1);
        DrawText(0.0f, 0.0f, 0.0f, 0xFF00FFFFu, szInfoText);
        SelectDefaultFont(0);
    }
    if (OSEnv.dwShowTexture)
        DrawTextureViewer(OSEnv.dwShowTexture);
}

bool Screenshot(const char* path, u32 width, u32 height)
{
    // Returns false for a null path or a zero target size before any read-back.
    if (!path || !width || !height)
        return false;
    // The frame as the window shows it: in letterbox mode the composed
    // frame has the window's size, not the game's.
    u32 sw = 0, sh = 0;
    // Falls back to OSEnv's size when GetDrawableSize fails; either size must be nonzero and
    // within RAWIMAGE_MAX_SIDE, which also bounds the allocation of width x height x 4 bytes.
    if (!GetDrawableSize(&sw, &sh))
    {
        sw = OSEnv.dwWidth;
        sh = OSEnv.dwHeight;
    }
    if (!sw || !sh || sw > RAWIMAGE_MAX_SIDE || sh > RAWIMAGE_MAX_SIDE)
        return false;
    u8* px = (u8*)MemAlloc((size_t)sw * sh * 4);
    if (!px)
        return false;
    // An alignment of 4 matches the 4-byte RGBA pixels, so the rows are read with no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, (GLsizei)sw, (GLsizei)sh, GL_RGBA, GL_UNSIGNED_BYTE, px);
    CRawImage img;
    if (!img.Create(sw, sh, 32, px))
        return false;
    // The image is resized only when the requested size differs from the drawable's.
    if ((width != sw || height != sh) && !img.Resize(width, height, true))
        return false;
    // glReadPixels returns the rows bottom-up, so the image is flipped before it is saved.
    img.FlipVertical();
    img.SetAlphaOpaque();
    MakeDirs(path);
    // The picture goes into a file beside it that takes the name once it is
    // whole, so nobody who looks at the folder finds half a PNG.
    char part[MAX_PATH_LEN];
    // Fails when path plus ".part" does not fit MAX_PATH_LEN.
    bool ok = SafePrintf(part, sizeof(part), "%s.part", path) && img.SavePNG(part);
    // A failed rename also counts as failure, and the part file is then removed.
    if (ok && rename(part, path) != 0)
        ok = false;
    if (!ok)
        remove(part);
    // The time spent saving must not count as a slow frame.
    ResetFrameClock();
    return ok;
}

void TakeScreenshot()
{
    char stamp[33], path[MAX_PATH_LEN];
    MakeStampName(stamp);
    // The path is szLocalDir directly followed by the stamp; if it does not fit, no screenshot is
    // taken.
    if (SafePrintf(path, sizeof(path), "%s%s.png", OSEnv.szLocalDir, stamp))
        Screenshot(path, OSEnv.dwWidth, OSEnv.dwHeight);
}
