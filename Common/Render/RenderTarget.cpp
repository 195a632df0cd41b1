#include "Render/RenderTarget.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/Lighting.h"
#include "Render/RawImage.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/Shader.h"
#include "Render/ShaderPost.h"
#include "Render/StatusInfo.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Render/VirtualRes.h"
#include "Shell/PVRShell.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Window.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

#ifndef GL_RGB8_OES
#define GL_RGB8_OES 0x8051
#endif
#ifndef GL_READ_FRAMEBUFFER_ANGLE
#define GL_READ_FRAMEBUFFER_ANGLE 0x8CA8
#endif
#ifndef GL_DRAW_FRAMEBUFFER_ANGLE
#define GL_DRAW_FRAMEBUFFER_ANGLE 0x8CA9
#endif
#ifndef GL_DEPTH_EXT
#define GL_DEPTH_EXT 0x1801
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

CLinkList RenderTargetList;
HTEX RTStack[RT_STACK_SIZE];
i32 iRTStackPtr = 0;
HTEX htexRTMain = nullptr;
HTEX htexRTLetterbox = nullptr;
HTEX htexFrame = nullptr;
HTEX htexDepthCopy = nullptr;
HTEX htexLight = nullptr;

namespace
{
HTEX g_htexCurrent = nullptr;
// Pushes refused for lack of room; their pops are skipped.
u32 g_dwRefusedPushes = 0;
// Real size at which the letterbox target could not be made.
u32 g_dwLetterboxFailW = 0, g_dwLetterboxFailH = 0;
// Screen size "htexFrame" was made for.
u32 g_dwFrameTexW = 0, g_dwFrameTexH = 0;
// The post effect of this frame: begun, ended, and whether the begin pushed
// the main target (so that the end pops only what was pushed).
bool g_bPostBegun = false, g_bPostEnded = false, g_bPostPushed = false;
// The name of the next presented frame to log (ReportNextFrame); empty when
// none is asked for.
char szFrameReport[64];
// Screen motion (NoteScreenMotion): noted in the frame being drawn; the
// last presented frame's size and state; whether the screen changed since
// it was last logged at rest.
bool g_bScreenMoving = false;
u32 g_dwShownW = 0, g_dwShownH = 0, g_dwShownState = ~0u;
bool g_bChangedSinceRest = true;

bool OnStack(HTEX tex)
{
    for (i32 i = 1; i <= iRTStackPtr && i < RT_STACK_SIZE; ++i)
        if (RTStack[i] == tex)
            return true;
    return false;
}

void BindTop()
{
    HTEX top = (iRTStackPtr > 0) ? RTStack[iRTStackPtr] : nullptr;
    if (top)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, top->dwFBO);
        g_htexCurrent = top;
    }
    else
    {
        glBindFramebuffer(GL_FRAMEBUFFER, RenderState.dwDefaultFBO);
        g_htexCurrent = nullptr;
    }
}

void DiscardDepth(GLenum attachment)
{
    if (pfnDiscardFramebufferEXT)
    {
        const u32 att = attachment;
        pfnDiscardFramebufferEXT(GL_FRAMEBUFFER, 1, &att);
    }
}

// Drawing over the frame: alpha blending, no depth, no culling, textured,
// no fog, 2D over (0, 0)-(width, height). The saved block restores it.
void BeginOverlay(tagRENDERSTATE* saved, u32 width, u32 height)
{
    tagRENDERSTATE rs;
    GetRenderState(&rs);
    GetRenderState(saved);
    rs.dwBlendMode = 1;
    rs.bDepthTest = 0;
    rs.bDepthWrite = 0;
    rs.bWireframe = 0;
    rs.bTexturing = 1;
    rs.dwFrontFace = 0;
    ApplyRenderState(&rs);
    SetFog(0);
    Begin2D(0.0f, (f32)width, 0.0f, (f32)height);
}

// Undoes BeginOverlay, including the lighting switch its Begin2D pushed.
void EndOverlay(const tagRENDERSTATE* saved)
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    RenderState.dwFrontFace = GL_CW;
    RenderState.bDepthTest = 1;
    PopLighting();
    ApplyRenderState(saved);
    SetFog(bFog);
}

void ViewportScreen()
{
    SetViewportScissor(1, 0, 0, (i32)OSEnv.dwWidth, (i32)OSEnv.dwHeight);
}

// The fade quad's alpha: (1 − value) × 255 truncated, held inside a byte.
u32 FadeAlpha(f32 value)
{
    f32 a = (1.0f - value) * 255.0f;
    if (!(a > 0.0f))
        return 0;
    if (a >= 255.0f)
        return 255;
    return (u32)a;
}

void DrawFade()
{
    tagRENDERSTATE& rs = RenderState;
    if (rs.FadePhase == 1 && rs.FadeValue >= 1.0f)
    {
        rs.FadeValue = 1.0f;
        rs.FadePhase = 3;
        // From the next frame on the screen takes taps that wait for the
        // fade: said in the log, for whoever drives the program from outside.
        if (pLog)
            pLog->Printf(4, "Screen: faded in, game state %u", OSEnv.dwGameState);
    }
    else if (rs.FadePhase == 2 && rs.FadeValue <= 0.0f)
    {
        rs.FadeValue = 0.0f;
        rs.FadePhase = 4;
    }
    u32 w, h;
    GetRealFrameSize(&w, &h);
    SetViewportScissor(1, 0, 0, (i32)w, (i32)h);
    tagRENDERSTATE saved;
    BeginOverlay(&saved, w, h);
    u32 colour = (rs.dwFadeColour & 0x00FFFFFFu) | (FadeAlpha(rs.FadeValue) << 24);
    DrawQuad2D(htexWhite, 0.0f, 0.0f, (f32)w, (f32)h, 0.0f, 0.0f, 1.0f, 1.0f, colour);
    EndOverlay(&saved);
    if (rs.FadePhase == 1)
        rs.FadeValue += rs.FadeSpeed * fFI;
    else if (rs.FadePhase == 2)
        rs.FadeValue -= rs.FadeSpeed * fFI;
    if (rs.FadePhase == 1 || rs.FadePhase == 2)
        NoteScreenMotion();
}

} // namespace

HTEX CreateRenderTarget(u32 format, u32 width, u32 height, u32 flags, const char* name)
{
    tagRENDERSTATE& rs = RenderState;
    if (!((rs.dwCaps & RCAPS_FBO_MSAA) && rs.dwMultisample))
        flags &= ~RTF_MULTISAMPLE;
    // A multisampled target needs its storage and resolve entry points.
    if ((flags & RTF_MULTISAMPLE) && rs.dwGpuClass != GPU_POWERVR &&
        !(pfnRenderbufferStorageMultisampleANGLE && pfnBlitFramebufferANGLE))
        flags &= ~RTF_MULTISAMPLE;
    if ((flags & RTF_MULTISAMPLE) && rs.dwGpuClass == GPU_POWERVR &&
        !(pfnRenderbufferStorageMultisampleIMG && pfnFramebufferTexture2DMultisampleIMG))
        flags &= ~RTF_MULTISAMPLE;
    if (!width || !height)
        return nullptr;
    HTEX tex = CreateTexture(format, width, height, flags, name);
    if (!tex)
        return nullptr;
    const bool ms = (flags & RTF_MULTISAMPLE) != 0;
    const u32 comps = GetFormatComponents(format);
    tex->dwMemSize = comps * width * height;

    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)format, (GLsizei)width, (GLsizei)height, 0, format, GetPixelType(comps),
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    tex->dwWrapS = tex->dwWrapT = GL_CLAMP_TO_EDGE;
    InvalidateTextureUnit(rs.dwActiveUnit);

    // A plain target draws straight into its texture: only a multisampled
    // one needs a colour render buffer of its own (resolved into the texture).
    GLuint rb[2] = {0, 0};
    const GLenum rbFormats[2] = {GL_RGB8_OES, GL_DEPTH_COMPONENT16};
    for (int i = ms ? 0 : 1; i < 2; ++i)
    {
        glGenRenderbuffers(1, &rb[i]);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[i]);
        if (!ms)
            glRenderbufferStorage(GL_RENDERBUFFER, rbFormats[i], (GLsizei)width, (GLsizei)height);
        else if (rs.dwGpuClass == GPU_POWERVR)
            pfnRenderbufferStorageMultisampleIMG(GL_RENDERBUFFER, (i32)rs.dwMultisample, rbFormats[i], (i32)width,
                                                 (i32)height);
        else
            pfnRenderbufferStorageMultisampleANGLE(GL_RENDERBUFFER, (i32)rs.dwMultisample, rbFormats[i],
                                                   (i32)width, (i32)height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, rs.dwDefaultRB);
    tex->dwColourRB = rb[0];
    tex->dwDepthRB = rb[1];

    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (rb[0])
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    if (!ms)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->dwGLTexture, 0);
    else if (rs.dwGpuClass == GPU_POWERVR)
        pfnFramebufferTexture2DMultisampleIMG(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->dwGLTexture,
                                              0, (i32)rs.dwMultisample);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    tex->dwFBO = fbo;
    tex->dwResolveFBO = fbo;
    if (ms && rs.dwGpuClass != GPU_POWERVR)
    {
        GLuint resolve = 0;
        glGenFramebuffers(1, &resolve);
        glBindFramebuffer(GL_FRAMEBUFFER, resolve);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->dwGLTexture, 0);
        if (status == GL_FRAMEBUFFER_COMPLETE)
            status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        tex->dwResolveFBO = resolve;
    }
    // Back to the target on top of the stack (the window's at the bottom).
    if (g_htexCurrent)
        glBindFramebuffer(GL_FRAMEBUFFER, g_htexCurrent->dwFBO);
    else
        glBindFramebuffer(GL_FRAMEBUFFER, rs.dwDefaultFBO);

    RenderTargetList.AddTail(tex);
    // An incomplete frame buffer draws nothing, and its texture would later
    // be shown as an uninitialised picture.
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        if (pLog)
            pLog->Printf(3, "CreateRenderTarget: %ux%u frame buffer NOT complete (0x%04x)", width, height,
                         (u32)status);
        DeleteRenderTarget(tex);
        return nullptr;
    }
    return tex;
}

// Deletes a target's frame buffers and render buffers (those it still names).
static void DeleteTargetObjects(HTEX tex)
{
    if (tex->dwColourRB || tex->dwDepthRB)
    {
        GLuint rb[2] = {tex->dwColourRB, tex->dwDepthRB};
        glDeleteRenderbuffers(2, rb); // a name of 0 is ignored
    }
    if (tex->dwFBO)
    {
        GLuint fbo = tex->dwFBO;
        glDeleteFramebuffers(1, &fbo);
    }
    if (tex->dwResolveFBO && tex->dwResolveFBO != tex->dwFBO)
    {
        GLuint fbo = tex->dwResolveFBO;
        glDeleteFramebuffers(1, &fbo);
    }
    tex->dwColourRB = tex->dwDepthRB = tex->dwFBO = tex->dwResolveFBO = 0;
}

void ForgetRenderTarget(HTEX tex)
{
    if (!tex)
        return;
    if (bRenderTargets)
        DeleteTargetObjects(tex);
    for (tagLINKNODE* n = RenderTargetList.pHead; n;)
        n = (n->data == tex) ? RenderTargetList.Remove(n) : n->next;
    // Off the stack: the entries above it move down.
    bool wasCurrent = g_htexCurrent == tex;
    i32 out = 1;
    for (i32 i = 1; i <= iRTStackPtr && i < RT_STACK_SIZE; ++i)
        if (RTStack[i] != tex)
            RTStack[out++] = RTStack[i];
    for (i32 i = out; i < RT_STACK_SIZE; ++i)
        RTStack[i] = nullptr;
    if (iRTStackPtr > out - 1)
        iRTStackPtr = out - 1;
    if (wasCurrent)
    {
        BindTop();
        RenderState.bInRenderTarget = g_htexCurrent ? 1 : 0;
    }
    if (htexRTMain == tex)
        htexRTMain = nullptr;
    if (htexRTLetterbox == tex)
        htexRTLetterbox = nullptr;
    if (htexFrame == tex)
        htexFrame = nullptr;
    if (htexDepthCopy == tex)
        htexDepthCopy = nullptr;
    if (htexLight == tex)
        htexLight = nullptr;
}

void DeleteRenderTarget(HTEX tex)
{
    if (!tex)
        return;
    // A record kept alive by another reference must not name them, and it
    // is no target any more.
    ForgetRenderTarget(tex);
    ReleaseTexture(tex);
}

void PushRenderTarget(HTEX tex)
{
    if (!tex || !bRenderTargets)
        return;
    if (iRTStackPtr >= RT_STACK_SIZE - 1)
    {
        ++g_dwRefusedPushes;
        if (pLog)
            pLog->Printf(3, "PushRenderTarget: stack full, %s NOT pushed", tex->szName);
        return;
    }
    RTStack[++iRTStackPtr] = tex;
    glBindFramebuffer(GL_FRAMEBUFFER, tex->dwFBO);
    g_htexCurrent = tex;
    RenderState.bInRenderTarget = 1;
}

void PopRenderTarget(HTEX tex)
{
    if (!tex || !bRenderTargets)
        return;
    if (g_dwRefusedPushes)
    {
        --g_dwRefusedPushes;
        return;
    }
    if (iRTStackPtr > 0)
    {
        DiscardDepth(GL_DEPTH_ATTACHMENT);
        ResolveRenderTarget(RTStack[iRTStackPtr]);
        RTStack[iRTStackPtr] = nullptr;
    }
    --iRTStackPtr;
    if (iRTStackPtr < 0)
    {
        if (pLog)
            pLog->Printf(3, "iRTStackPtr < 0");
        iRTStackPtr = 0;
    }
    BindTop();
    RenderState.bInRenderTarget = 0;
}

void ResolveRenderTarget(HTEX tex)
{
    const tagRENDERSTATE& rs = RenderState;
    if (!rs.dwMultisample || !tex || !tex->dwResolveFBO || tex->dwResolveFBO == tex->dwFBO)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, rs.dwDefaultFBO);
    if (rs.dwGpuClass == GPU_POWERVR || !pfnBlitFramebufferANGLE)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER_ANGLE, tex->dwFBO);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER_ANGLE, tex->dwResolveFBO);
    pfnBlitFramebufferANGLE(0, 0, (i32)tex->dwWidth, (i32)tex->dwHeight, 0, 0, (i32)tex->dwWidth,
                            (i32)tex->dwHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER_ANGLE, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER_ANGLE, 0);
}

HTEX GetCurrentRenderTarget()
{
    return g_htexCurrent;
}

void AttachColourTexture(HTEX tex)
{
    if (iRTStackPtr != 0)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex ? tex->dwGLTexture : 0, 0);
}

void DetachColourTexture()
{
    AttachColourTexture(nullptr);
}

bool IsRenderTargetComplete(HTEX tex)
{
    // A multisampled target draws into a colour render buffer, a plain one
    // into its texture.
    return tex && (tex->dwColourRB || !(tex->dwFlags & RTF_MULTISAMPLE)) && tex->dwDepthRB && tex->dwFBO &&
           tex->dwResolveFBO;
}

HTEX GetMainRenderTarget()
{
    const tagRENDERSTATE& rs = RenderState;
    // The flag a new target would really get: the multisample request stands
    // only where the device can multisample targets.
    const bool wanted = rs.dwMultisample != 0 && (rs.dwCaps & RCAPS_FBO_MSAA);
    if (htexRTMain && ((htexRTMain->dwFlags & RTF_MULTISAMPLE) != 0) == wanted &&
        htexRTMain->dwWidth == dwRTXSize && htexRTMain->dwHeight == dwRTYSize)
        return htexRTMain;
    if (htexRTMain)
    {
        DeleteRenderTarget(htexRTMain);
        htexRTMain = nullptr;
    }
    htexRTMain =
        CreateRenderTarget(dwRTFormat, dwRTXSize, dwRTYSize, rs.dwMultisample ? RTF_MULTISAMPLE : 0, "htexRTMain");
    return htexRTMain;
}

HTEX GetLetterboxTarget()
{
    if (htexRTLetterbox)
        return htexRTLetterbox;
    // A size whose target could not be made is not tried again every frame
    // (each failure is logged); a new real size tries again.
    u32 w, h;
    GetRealFrameSize(&w, &h);
    if (g_dwLetterboxFailW == w && g_dwLetterboxFailH == h)
        return nullptr;
    htexRTLetterbox = CreateRenderTarget(dwRTFormat ? dwRTFormat : GL_RGB, w, h,
                                         RenderState.dwMultisample ? RTF_MULTISAMPLE : 0, "htexRTMain");
    g_dwLetterboxFailW = htexRTLetterbox ? 0 : w;
    g_dwLetterboxFailH = htexRTLetterbox ? 0 : h;
    return htexRTLetterbox;
}

HTEX CaptureFrameTexture(u32 copyScreen)
{
    tagRENDERSTATE& rs = RenderState;
    const u32 sw = OSEnv.dwWidth, sh = OSEnv.dwHeight;
    // A frame of another size needs a texture of its own.
    if (htexFrame && (g_dwFrameTexW != sw || g_dwFrameTexH != sh))
    {
        ReleaseTexture(htexFrame);
        htexFrame = nullptr;
    }
    if (!htexFrame && sw && sh)
    {
        u32 tw = sw, th = sh;
        if (!(rs.dwCaps & RCAPS_NONPOW2))
        {
            tw = NextPowerOfTwo(tw);
            th = NextPowerOfTwo(th);
        }
        htexFrame = CreateTexture(GL_RGB, tw, th, 0x1000, "htexFrame");
        if (htexFrame)
        {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, (GLsizei)tw, (GLsizei)th, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
                         nullptr);
            htexFrame->fUScale = (f32)sw / (f32)tw;
            htexFrame->fVScale = (f32)sh / (f32)th;
            g_dwFrameTexW = sw;
            g_dwFrameTexH = sh;
            InvalidateTextureUnit(rs.dwActiveUnit);
        }
    }
    if (copyScreen && htexFrame)
    {
        glBindTexture(GL_TEXTURE_2D, htexFrame->dwGLTexture);
        // The screen's part of the texture: what lies beyond the frame buffer
        // has no defined pixels to copy.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, (GLsizei)sw, (GLsizei)sh);
        rs.BoundTextures[rs.dwActiveUnit < 8 ? rs.dwActiveUnit : 0] = htexFrame;
    }
    return htexFrame;
}

HTEX CopyDepthToTexture(u32 on)
{
    tagRENDERSTATE& rs = RenderState;
    if (on && htexDepthCopy)
    {
        glBindTexture(GL_TEXTURE_2D, htexDepthCopy->dwGLTexture);
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, 0, 0, (GLsizei)OSEnv.dwWidth,
                         (GLsizei)OSEnv.dwHeight, 0);
        rs.BoundTextures[rs.dwActiveUnit < 8 ? rs.dwActiveUnit : 0] = htexDepthCopy;
    }
    return htexDepthCopy;
}

HTEX CreateLightTexture(u32 width, u32 height, f32 r, f32 g, f32 b, f32 exponent)
{
    tagRENDERSTATE& rs = RenderState;
    const u32 maxSide = rs.dwMaxTextureSize ? rs.dwMaxTextureSize : 4096;
    if (!width || !height || width > maxSide || height > maxSide)
        return nullptr;
    if (htexLight)
    {
        ReleaseTexture(htexLight);
        htexLight = nullptr;
    }
    HTEX tex = CreateTexture(GL_RGBA, width, height, 0x1000, "htexLight");
    if (!tex)
        return nullptr;
    const size_t bytes = (size_t)width * height * 4;
    u8* px = (u8*)MemAlloc(bytes);
    if (!px)
    {
        ReleaseTexture(tex);
        return nullptr;
    }
    const f32 colour[3] = {r, g, b};
    for (u32 y = 0; y < height; ++y)
    {
        f32 alpha = std::pow((f32)y / (f32)height, exponent);
        for (u32 x = 0; x < width; ++x)
        {
            u8* p = px + ((size_t)y * width + x) * 4;
            f32 t = (f32)x / (f32)width;
            for (int c = 0; c < 3; ++c)
            {
                f32 v = colour[c] * t * 255.0f;
                p[c] = (u8)(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
            }
            f32 a = alpha * 255.0f;
            p[3] = (u8)(a > 0.0f ? (a < 255.0f ? a : 255.0f) : 0.0f);
        }
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)width, (GLsizei)height, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    tex->dwMemSize = width * height * 4;
    if (bAnisotropy && (rs.dwCaps & RCAPS_ANISOTROPY))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, (f32)dwAnisotropy);
    rs.BoundTextures[rs.dwActiveUnit < 8 ? rs.dwActiveUnit : 0] = tex;
    glFlush();
    MemFree(px);
    htexLight = tex;
    return tex;
}

void ResizeRenderTargets()
{
    // The frame the post effect works on: the letterbox target's, else the
    // window's.
    u32 w, h;
    if (OSEnv.dwDipSw & DIPSW_LETTERBOX)
        GetRealFrameSize(&w, &h);
    else
        GetRealScreenSize(&w, &h);
    const u32 oldW = dwRTXSize, oldH = dwRTYSize;
    if (!w || !h)
        return;
    FitRenderTargetSize(w, h);
    if (dwRTXSize == oldW && dwRTYSize == oldH)
        return;
    if (pLog)
        pLog->Printf(3, "Render target dimensions: %dx%d", dwRTXSize, dwRTYSize);
    // Made again at the new size when next used.
    DeleteRenderTarget(htexRTMain);
    htexRTMain = nullptr;
    ReleasePostEffectTargets();
}

void ResetRenderTargetStack()
{
    memset(RTStack, 0, sizeof(RTStack));
    iRTStackPtr = 0;
    g_htexCurrent = nullptr;
    g_dwRefusedPushes = 0;
    g_bPostBegun = g_bPostEnded = g_bPostPushed = false;
    g_dwLetterboxFailW = g_dwLetterboxFailH = 0;
}

void ReleaseRenderTargets()
{
    DeleteRenderTarget(htexRTLetterbox);
    htexRTLetterbox = nullptr;
    DeleteRenderTarget(htexRTMain);
    htexRTMain = nullptr;
    ReleaseTexture(htexDepthCopy);
    htexDepthCopy = nullptr;
    ReleaseTexture(htexFrame);
    htexFrame = nullptr;
    g_dwFrameTexW = g_dwFrameTexH = 0;
}

// ------------------------------------------------------------ frame sequence

void BeginFrame(u32 flags)
{
    tagRENDERSTATE& rs = RenderState;
    g_bPostBegun = g_bPostEnded = g_bPostPushed = false;
    if (OSEnv.dwDipSw & DIPSW_LETTERBOX)
    {
        HTEX lb = GetLetterboxTarget();
        if (lb && bRenderTargets)
            PushRenderTarget(lb);
    }
    SetScreenTransform((f32)OSEnv.dwWidth * 0.5f, (f32)OSEnv.dwHeight * 0.5f, (f32)OSEnv.dwWidth,
                       (f32)OSEnv.dwHeight, OSEnv.fAspect);
    rs.dwWorldChanges = rs.dwViewChanges = rs.dwProjChanges = 0;
    rs.dwTriangles = 0;
    rs.dwTexBinds = rs.dwTexBytes = 0;
    rs.dwMaterialChanges = rs.dwStateChanges = rs.dwLightChanges = 0;
    rs.bFrameShadow = 0;
    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_NORMAL | VTX_ATTR_TEXCOORD0, 1);
    if (!(flags & 1))
        ClearFrame();
    if (rs.bVirtualRes)
        ViewportVirtual();
}

void ClearFrame()
{
    u32 w, h;
    GetRealFrameSize(&w, &h);
    if (RenderState.dwBloom == 2 && htexRTMain)
    {
        w = htexRTMain->dwWidth;
        h = htexRTMain->dwHeight;
    }
    SetViewportScissor(1, 0, 0, (i32)w, (i32)h);
    glClearColor(FogColourF[0], FogColourF[1], FogColourF[2], FogColourF[3]);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (RenderState.bVirtualRes && VirtualRes.htexBorder)
    {
        BindTexture(0, VirtualRes.htexBorder);
        // The border fills the whole real frame, whatever size the game
        // sees while the virtual resolution is entered.
        DrawScreenQuadSized(w, h, 0.0f, 0.0f, 0.1f, (f32)w, (f32)h, &VirtualRes.BorderUV[0],
                            &VirtualRes.BorderUV[2], VirtualRes.dwBorderColour, 0);
    }
}

void BeginScene()
{
    ResetTextBatches();
    if (!RenderState.bPostEffectManual)
        BeginPostEffect();
}

void BeginPostEffect()
{
    tagRENDERSTATE& rs = RenderState;
    if (rs.dwBloom != 2 || g_bPostBegun)
        return;
    g_bPostBegun = true;
    if (rs.bVirtualRes)
    {
        LeaveVirtualResolution();
        ViewportScreen();
    }
    HTEX main = GetMainRenderTarget();
    if (main && bRenderTargets)
    {
        PushRenderTarget(main);
        g_bPostPushed = true;
    }
    ClearFrame();
    RestoreVirtualViewport();
}

void EndPostEffect()
{
    tagRENDERSTATE& rs = RenderState;
    if (rs.dwBloom == 0 || g_bPostEnded)
        return;
    g_bPostEnded = true;
    if (rs.bVirtualRes)
    {
        LeaveVirtualResolution();
        ViewportScreen();
    }
    if (rs.dwBloom == 2 && g_bPostPushed)
    {
        PopRenderTarget(htexRTMain);
        g_bPostPushed = false;
    }
    if (pPostEffectShader)
    {
        pPostEffectShader->Begin();
        pPostEffectShader->BeginPass();
        pPostEffectShader->EndPass();
        pPostEffectShader->End();
    }
    RestoreVirtualViewport();
}

void (*pfnDrawMessageBox)() = nullptr;
void (*pfnDrawDevMenu)() = nullptr;

void EndScene()
{
    tagRENDERSTATE& rs = RenderState;
    if (!rs.bPostEffectManual)
        EndPostEffect();
    if (pfnDrawMessageBox)
        pfnDrawMessageBox();
    ViewportVirtual();
    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (rs.bVirtualRes)
    {
        LeaveVirtualResolution();
        ViewportScreen();
    }
    if (rs.FadePhase != 0)
        DrawFade();
    if (OSEnv.pfnStatusDraw)
        OSEnv.pfnStatusDraw();
    DrawEngineInfo();
    // The menu's font pair runs only while the menu is open: with the
    // default font current, the pair ends on the font selected before it, so
    // running it every frame would hand the next frame whatever font an
    // earlier screen had used.
    if (pfnDrawDevMenu && OSEnv.bDevMenuOpen)
    {
        u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
        tagRENDERSTATE saved;
        BeginOverlay(&saved, w, h);
        SelectDefaultFont(1);
        pfnDrawDevMenu();
        SelectDefaultFont(0);
        EndOverlay(&saved);
    }
    EndText();
}

bool GetDrawableSize(u32* width, u32* height)
{
    u32 w = 0, h = 0;
    if (!GetClientSize(&w, &h) || !w || !h)
    {
        EGLDisplay dpy = eglGetCurrentDisplay();
        EGLSurface surf = eglGetCurrentSurface(EGL_DRAW);
        EGLint ew = 0, eh = 0;
        if (dpy == EGL_NO_DISPLAY || surf == EGL_NO_SURFACE || !eglQuerySurface(dpy, surf, EGL_WIDTH, &ew) ||
            !eglQuerySurface(dpy, surf, EGL_HEIGHT, &eh) || ew <= 0 || eh <= 0)
            return false;
        w = (u32)ew;
        h = (u32)eh;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return true;
}

void ReportNextFrame(const char* what)
{
    SafeCopy(szFrameReport, sizeof(szFrameReport), what ? what : "");
}

void NoteScreenMotion()
{
    g_bScreenMoving = true;
}

namespace
{

// After a frame is presented: logs the screen at rest once it has come to
// rest after a change.
void TrackScreenRest()
{
    u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
    GetDrawableSize(&w, &h);
    const bool alike =
        !g_bScreenMoving && w == g_dwShownW && h == g_dwShownH && OSEnv.dwGameState == g_dwShownState;
    if (!alike)
        g_bChangedSinceRest = true;
    else if (g_bChangedSinceRest)
    {
        g_bChangedSinceRest = false;
        if (pLog)
            pLog->Printf(4, "Screen: at rest, %ux%u, game state %u", w, h, OSEnv.dwGameState);
    }
    g_dwShownW = w;
    g_dwShownH = h;
    g_dwShownState = OSEnv.dwGameState;
    g_bScreenMoving = false;
}

} // namespace

void EndFrame()
{
    const u64 start = GetMicroseconds();
    if (OSEnv.dwDipSw & DIPSW_LETTERBOX)
    {
        HTEX lb = htexRTLetterbox;
        // Only a frame that went into the target is composed: a target made
        // or re-made during the frame holds no picture.
        if (lb && OnStack(lb))
        {
            for (int i = 0; i < RT_STACK_SIZE && OnStack(lb); ++i)
                PopRenderTarget(lb);
            u32 cw, ch;
            if (GetDrawableSize(&cw, &ch))
            {
                SetViewportScissor(1, 0, 0, (i32)cw, (i32)ch);
                tagRENDERSTATE saved;
                BeginOverlay(&saved, cw, ch);
                DrawQuad2D(lb, 0.0f, 0.0f, (f32)cw, (f32)ch, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu);
                EndOverlay(&saved);
            }
        }
        else if (!lb)
            GetLetterboxTarget();
    }
    DiscardDepth(GL_DEPTH_EXT);
    // The back buffer is undefined after the swap: the screenshot reads it
    // now, with the composed frame in it.
    if (bScreenshotRequest)
    {
        TakeScreenshot();
        bScreenshotRequest = 0;
    }
    if (ShellGetBoolPref(SHELL_PREF_NOSWAP))
        ShellSwapBuffers();
    if (szFrameReport[0])
    {
        if (pLog)
            pLog->Printf(3, "Frame presented: %s, %.1f ms after process start (monotonic %.3f ms)", szFrameReport,
                         GetProcessAgeMs(), GetMonotonicMs());
        szFrameReport[0] = 0;
    }
    TrackScreenRest();
    FrameStats.qwSwapUs += GetMicroseconds() - start;
    TickFrameClock();
    ++dwFrameCount;
}
