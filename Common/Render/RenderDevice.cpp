/*
 * Brings up and tears down the GLES2 renderer, and holds its global switches and small helpers.
 * DetectCaps reads the GL strings and turns the version and each extension name into RenderState
 * fields and capability bits. It also fetches extension entry points. InitRenderer runs DetectCaps
 * first, then sets fixed GL state, default textures, fonts, the render-target size, the shader
 * master and lighting. ShutdownRenderer releases these and zeroes RenderState last, so the
 * capability bits, which DetectCaps only ever adds, start empty at the next start. The remaining
 * functions convert numbers such as half floats, powers of two and pixel formats, and move the
 * [Engine] settings between the configuration file and the render state.
 */
#include "Render/RenderDevice.h"
#include "Render/Font.h"
#include "Core/IniFile.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Render/Lighting.h"
#include "Render/LoadingScreen.h"
#include "Render/Draw2D.h"
#include "Render/RenderTarget.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"
#include "Render/StatusInfo.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>

#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

// These keep the pointers glGetString returned during DetectCaps; each is null when GL gave no
// string.
const char* pszGLVendor = nullptr;
const char* pszGLRenderer = nullptr;
const char* pszGLVersion = nullptr;
const char* pszGLSLVersion = nullptr;
// Extension entry points; each stays null unless DetectCaps fetched it.
PFNGLRENDERBUFFERSTORAGEMULTISAMPLEANGLE pfnRenderbufferStorageMultisampleANGLE = nullptr;
PFNGLBLITFRAMEBUFFERANGLE pfnBlitFramebufferANGLE = nullptr;
PFNGLDISCARDFRAMEBUFFEREXT pfnDiscardFramebufferEXT = nullptr;
PFNGLRENDERBUFFERSTORAGEMULTISAMPLEIMG pfnRenderbufferStorageMultisampleIMG = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEIMG pfnFramebufferTexture2DMultisampleIMG = nullptr;
// Cleared by ApplyExtension when a full S3TC name is found and not disabled; the texture log line
// reports DDS as on exactly when this is 0.
u32 bSoftwareDXT = 1;
u32 bRenderTargets = 1;
u32 bAnisotropy = 0;
u32 dwAnisotropy = 0;
// A size of 0 at ChooseRenderTargetSize means the size follows the screen, and the two flags below
// remember that choice.
u32 dwRTXSize = 0, dwRTYSize = 0, dwRTFormat = 0;
u32 bRTXFollowsScreen = 0, bRTYFollowsScreen = 0;
// DetectCaps resets these to 8 x 8 when depth textures are missing.
u32 dwShadowRTXSize = 8, dwShadowRTYSize = 8;
HTEX htexDummy = nullptr, htexWhite = nullptr, htexRed = nullptr, htexSlot1 = nullptr, htexSlot2 = nullptr;
u32 dwFrameCount = 0;

// Work buffer for the lower-cased renderer and the version words.
static char s_szWork[16384];
// The discard extension is announced (its entry point is fetched only then).
static bool s_bDiscardExt = false;

static const char* OrNA(const char* s)
{
    return s ? s : "N/A";
}

u32 GpuClassFromRenderer(const char* renderer)
{
    if (!renderer)
        return GPU_UNKNOWN;
    // Works on a lower-cased copy in the shared work buffer, so names match in any case;
    // ParseGLVersion overwrites the same buffer.
    SafeCopy(s_szWork, sizeof(s_szWork), renderer);
    for (char* p = s_szWork; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p = (char)(*p - 'A' + 'a');
    // The tests run in this order and the first hit wins, so a string containing both "mali" and
    // "angle" is classed GPU_MALI. "apple" also counts as PowerVR.
    if (strstr(s_szWork, "tegra"))
        return GPU_TEGRA;
    if (strstr(s_szWork, "powervr") || strstr(s_szWork, "pvr") || strstr(s_szWork, "apple"))
        return GPU_POWERVR;
    if (strstr(s_szWork, "mali"))
        return GPU_MALI;
    if (strstr(s_szWork, "adreno"))
        return GPU_ADRENO;
    if (strstr(s_szWork, "angle"))
        return GPU_ANGLE;
    return GPU_UNKNOWN;
}

bool ParseGLVersion(const char* version, u32* major, u32* minor)
{
    if (!version)
        return false;
    // Takes the first blank- or tab-separated word of the form number.number. For example, "OpenGL
    // ES 3.2 x" skips "OpenGL" and "ES" and yields 3 and 2. major and minor are written only on
    // success.
    SafeCopy(s_szWork, sizeof(s_szWork), version);
    char* save = nullptr;
    for (char* w = strtok_r(s_szWork, " \t", &save); w; w = strtok_r(nullptr, " \t", &save))
    {
        int a = 0, b = 0;
        if (sscanf(w, "%d.%d", &a, &b) == 2 && a >= 0 && b >= 0)
        {
            *major = (u32)a;
            *minor = (u32)b;
            return true;
        }
    }
    return false;
}

static bool WordIs(const char* w, size_t len, const char* name)
{
    return strlen(name) == len && memcmp(w, name, len) == 0;
}

static bool WordIsAny(const char* w, size_t len, const char* const* names)
{
    for (; *names; ++names)
        if (WordIs(w, len, *names))
            return true;
    return false;
}

// Matches one extension word, given as pointer and length rather than as a terminated string,
// against the known names. The first matching branch sets its bits and returns true; an unknown
// name returns false. A bDisable flag lets its compression name match without any effect.
bool ApplyExtension(const char* w, size_t len)
{
    static const char* const s3tc[] = {"GL_EXT_texture_compression_s3tc", "GL_ANGLE_texture_compression_dxt3",
                                       "GL_ANGLE_texture_compression_dxt5", nullptr};
    static const char* const bgra[] = {"GL_EXT_bgra", "GL_EXT_texture_format_BGRA8888",
                                       "GL_OES_texture_format_BGRA8888", "GL_IMG_texture_format_BGRA8888", nullptr};
    static const char* const npot[] = {"GL_ARB_texture_non_power_of_two", "GL_OES_texture_npot",
                                       "GL_NV_texture_npot_2D_mipmap", "GL_APPLE_texture_2D_limited_npot", nullptr};
    static const char* const depth[] = {"GL_ARB_depth_texture", "GL_OES_depth_texture", "GL_ANGLE_depth_texture",
                                        nullptr};
    static const char* const palette[] = {"GL_ARB_matrix_palette", "GL_OES_matrix_palette", nullptr};
    static const char* const half[] = {"GL_ARB_half_float_vertex", "GL_NV_half_float", "GL_OES_vertex_half_float",
                                       nullptr};
    static const char* const fbo[] = {"GL_EXT_framebuffer_object", "GL_OES_framebuffer_object", nullptr};
    tagRENDERSTATE& rs = RenderState;
    // The DXT1-only name sets just the DXT1 bits; unlike the full S3TC names, it turns on neither
    // bCompressedTextures nor hardware DXT.
    if (WordIs(w, len, "GL_EXT_texture_compression_dxt1"))
        rs.dwCaps |= RCAPS_DXT1_RGB | RCAPS_DXT1_RGBA;
    else if (WordIsAny(w, len, s3tc))
    {
        if (!rs.bDisableDXT)
        {
            rs.dwCaps |= RCAPS_DXT1_RGB | RCAPS_DXT1_RGBA | RCAPS_DXT3_RGBA | RCAPS_DXT5_RGBA;
            rs.bCompressedTextures = 1;
            bSoftwareDXT = 0;
        }
    }
    else if (WordIs(w, len, "GL_IMG_texture_compression_pvrtc"))
    {
        if (!rs.bDisablePVR)
        {
            rs.dwCaps |= RCAPS_PVRTC;
            rs.bCompressedTextures = 1;
        }
    }
    else if (WordIs(w, len, "GL_AMD_compressed_ATC_texture"))
    {
        if (!rs.bDisableATC)
        {
            rs.dwCaps |= RCAPS_AMDTC;
            rs.bCompressedTextures = 1;
        }
    }
    else if (WordIs(w, len, "GL_OES_compressed_ETC1_RGB8_texture"))
    {
        // ETC sets only its bit and never bCompressedTextures.
        if (!rs.bDisableETC)
            rs.dwCaps |= RCAPS_ETC;
    }
    else if (WordIsAny(w, len, bgra))
        rs.dwCaps |= RCAPS_BGRA;
    else if (WordIsAny(w, len, npot))
    {
        rs.dwCaps |= RCAPS_NONPOW2;
        rs.dwMipFilter = GL_LINEAR_MIPMAP_NEAREST;
    }
    else if (WordIs(w, len, "GL_EXT_texture_filter_anisotropic"))
        rs.dwCaps |= RCAPS_ANISOTROPY;
    else if (WordIsAny(w, len, depth))
        rs.dwCaps |= RCAPS_DEPTHTEX;
    else if (WordIsAny(w, len, palette))
        rs.dwCaps |= RCAPS_MATRIX_PALETTE;
    else if (WordIsAny(w, len, half))
        rs.dwCaps |= RCAPS_HALFFLOAT;
    else if (WordIsAny(w, len, fbo))
        rs.dwCaps |= RCAPS_FBO;
    else if (WordIs(w, len, "GL_EXT_discard_framebuffer"))
        s_bDiscardExt = true;
    else
        return false;
    return true;
}

// Calls take(word, length) for each blank-separated word of list, in place;
// take returns true to stop. Returns whether it stopped.
template <class Take>
static bool ForEachWord(const char* list, Take take)
{
    // Only the space character separates words; runs of spaces produce no empty word. Example: " a
    // bc" calls take("a", 1), then take("bc", 2).
    const char* p = list;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        const char* e = p;
        while (*e && *e != ' ')
            ++e;
        if (e > p && take(p, (size_t)(e - p)))
            return true;
        p = e;
    }
    return false;
}

bool HasExtension(const char* extensions, const char* name)
{
    if (!extensions || !name)
        return false;
    size_t n = strlen(name);
    // This is a whole-word compare: searching for "GL_OES_texture" does not match the word
    // "GL_OES_texture_npot", because the lengths differ.
    return ForEachWord(extensions, [&](const char* w, size_t len) { return len == n && memcmp(w, name, n) == 0; });
}

// Bit-to-name table used only for the Caps log line, in the order the names are printed.
static const struct
{
    u32 dwBit;
    const char* szName;
} s_CapNames[] = {
    {RCAPS_DXT1_RGB, "RCAPS_DXT1_RGB"},     {RCAPS_DXT1_RGBA, "RCAPS_DXT1_RGBA"},
    {RCAPS_DXT3_RGBA, "RCAPS_DXT3_RGBA"},   {RCAPS_DXT5_RGBA, "RCAPS_DXT5_RGBA"},
    {RCAPS_PVRTC, "RCAPS_PVRTC"},           {RCAPS_AMDTC, "RCAPS_AMDTC"},
    {RCAPS_ETC, "RCAPS_ETC"},               {RCAPS_BGRA, "RCAPS_BGRA"},
    {RCAPS_NONPOW2, "RCAPS_NONPOW2"},       {RCAPS_ANISOTROPY, "RCAPS_ANISOTROPY"},
    {RCAPS_DEPTHTEX, "RCAPS_DEPTHTEX"},     {RCAPS_MATRIX_PALETTE, "RCAPS_MATRIX_PALETTE"},
    {RCAPS_HALFFLOAT, "RCAPS_HALFFLOAT"},   {RCAPS_FBO, "RCAPS_FBO"},
    {RCAPS_FBO_MSAA, "RCAPS_FBO_MSAA"},
};

static u32 GetInt(GLenum name)
{
    GLint v = 0;
    glGetIntegerv(name, &v);
    // A negative reported value reads as 0.
    return v < 0 ? 0u : (u32)v;
}

u32 DetectCaps()
{
    tagRENDERSTATE& rs = RenderState;
    // Version 1.1 is kept when the version string cannot be parsed.
    rs.dwGLMajor = rs.dwGLMinor = 1;
    pszGLVendor = (const char*)glGetString(GL_VENDOR);
    if (pLog)
        pLog->Printf(3, "GL_VENDOR: %s", OrNA(pszGLVendor));
    pszGLRenderer = (const char*)glGetString(GL_RENDERER);
    if (pLog)
        pLog->Printf(3, "GL_RENDERER: %s", OrNA(pszGLRenderer));
    if (pszGLRenderer)
        rs.dwGpuClass = GpuClassFromRenderer(pszGLRenderer);

    pszGLVersion = (const char*)glGetString(GL_VERSION);
    if (pLog)
        pLog->Printf(3, "GL_VERSION: %s", OrNA(pszGLVersion));
    u32 major = 1, minor = 1;
    if (ParseGLVersion(pszGLVersion, &major, &minor))
    {
        rs.dwGLMajor = major;
        rs.dwGLMinor = minor;
    }
    pszGLSLVersion = (const char*)glGetString(GL_SHADING_LANGUAGE_VERSION);
    if (pLog)
    {
        pLog->Printf(3, "GL_SHADING_LANGUAGE_VERSION: %s", OrNA(pszGLSLVersion));
        pLog->Printf(3, "Version %d.%d", rs.dwGLMajor, rs.dwGLMinor);
    }
    // Any major version above 1 gets framebuffer objects and non-power-of-two textures without
    // consulting the extension list.
    if (rs.dwGLMajor > 1)
        rs.dwCaps |= RCAPS_FBO | RCAPS_NONPOW2;

    rs.dwMipFilter = GL_LINEAR_MIPMAP_NEAREST;
    // Reset before the scan, so only a compression name found now turns it on. dwCaps itself is
    // only ever ORed, and relies on ShutdownRenderer zeroing it between starts.
    rs.bCompressedTextures = 0;

    // Capabilities come from the extension string alone: the string is walked
    // in place, whatever its length, and every name compared whole.
    s_bDiscardExt = false;
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    if (ext && *ext)
    {
        if (pLog)
            pLog->Printf(3, "GL Extensions:");
        ForEachWord(ext, [](const char* w, size_t len) {
            if (pLog)
                pLog->Printf(3, "%.*s", (int)(len > 1024 ? 1024 : len), w);
            ApplyExtension(w, len);
            // Returning false makes ForEachWord continue to the last word.
            return false;
        });
    }

    if (pLog)
    {
        pLog->Printf(3, "GPU Class: %d", rs.dwGpuClass);
        if (rs.dwCaps)
        {
            char caps[512] = "";
            for (const auto& c : s_CapNames)
                if (rs.dwCaps & c.dwBit)
                {
                    strcat(caps, c.szName);
                    strcat(caps, " ");
                }
            pLog->Printf(3, "Caps: %s", caps);
        }
    }

    rs.dwMaxTextureSize = GetInt(GL_MAX_TEXTURE_SIZE);
    rs.dwTextureUnits = GetInt(GL_MAX_TEXTURE_IMAGE_UNITS);
    rs.dwMaxVertexAttribs = GetInt(GL_MAX_VERTEX_ATTRIBS);
    rs.dwMaxVaryings = GetInt(GL_MAX_VARYING_VECTORS);
    if (pLog)
    {
        pLog->Printf(3, "Max texture size: %d", rs.dwMaxTextureSize);
        pLog->Printf(3, "Max texture image units: %d", rs.dwTextureUnits);
        pLog->Printf(3, "Max vertex attribs: %d", rs.dwMaxVertexAttribs);
        pLog->Printf(3, "Max varying vectors: %d", rs.dwMaxVaryings);
        pLog->Printf(3, "Screen dimensions: %dx%d %d bit", OSEnv.dwWidth, OSEnv.dwHeight, OSEnv.dwDepth);
        pLog->Printf(3, "Textures: quality %d, DDS %s, PVR %s, ATC %s, ETC %s", rs.bCompressedTextures,
                     bSoftwareDXT ? "off" : "on", (rs.dwCaps & RCAPS_PVRTC) ? "on" : "off",
                     (rs.dwCaps & RCAPS_AMDTC) ? "on" : "off", (rs.dwCaps & RCAPS_ETC) ? "on" : "off");
    }

    // Records the framebuffer and renderbuffer bindings in effect when the caps are detected.
    rs.dwDefaultFBO = GetInt(GL_FRAMEBUFFER_BINDING);
    rs.dwDefaultRB = GetInt(GL_RENDERBUFFER_BINDING);

    if (!(rs.dwCaps & RCAPS_DEPTHTEX))
        dwShadowRTXSize = dwShadowRTYSize = 8;

    // Entry points: eglGetProcAddress may hand out a stub for any name, so
    // a pointer is only taken for what the extension string announced.
    if (rs.dwGpuClass == GPU_ANGLE)
    {
        pfnRenderbufferStorageMultisampleANGLE =
            (PFNGLRENDERBUFFERSTORAGEMULTISAMPLEANGLE)eglGetProcAddress("glRenderbufferStorageMultisampleANGLE");
        pfnBlitFramebufferANGLE = (PFNGLBLITFRAMEBUFFERANGLE)eglGetProcAddress("glBlitFramebufferANGLE");
        // Four-sample multisampling is chosen only when the caps bit and both entry points are all
        // present.
        if ((rs.dwCaps & RCAPS_FBO_MSAA) && pfnRenderbufferStorageMultisampleANGLE && pfnBlitFramebufferANGLE)
            rs.dwMultisample = 4;
    }
    pfnDiscardFramebufferEXT =
        s_bDiscardExt ? (PFNGLDISCARDFRAMEBUFFEREXT)eglGetProcAddress("glDiscardFramebufferEXT") : nullptr;
    // Returns the render-target switch, not a result of the detection.
    return bRenderTargets;
}

void InitRenderDefaults()
{
    ResetRenderMatrices();
    SetRenderStateDefaults();
    SetGreyLevel(0.5f);
    RenderState.fLightValue = 0.5f;
    bFog = 1;
    fFogStart = 0.75f;
    fFogEnd = 1.0f;
    fFogDensity = 1.0f;
    // The alpha 255 sits in the top byte, the same packing LoadEngineSettings uses.
    dwFogColour = 0xFF000000u;
    // The status toast goes through the frame's hooks; none is shown yet. A
    // status hook installed before (one that catches the texts) is kept.
    bStatusActive = 0;
    if (!OSEnv.pfnStatus)
        OSEnv.pfnStatus = SetStatusMessage;
    OSEnv.pfnStatusDraw = DrawStatusMessage;
}

// Only a dimension that follows the screen takes the new width or height, but both are rounded up
// when needed. Example: 800 x 480 without non-power-of-two support becomes 1024 x 512.
void FitRenderTargetSize(u32 width, u32 height)
{
    if (bRTXFollowsScreen)
        dwRTXSize = width;
    if (bRTYFollowsScreen)
        dwRTYSize = height;
    if (!(RenderState.dwCaps & RCAPS_NONPOW2))
    {
        dwRTXSize = NextPowerOfTwo(dwRTXSize);
        dwRTYSize = NextPowerOfTwo(dwRTYSize);
    }
}

// Main render-target size: the configured size, or the screen's when 0,
// raised to powers of two when the device needs them.
void ChooseRenderTargetSize()
{
    dwRTFormat = GL_RGB;
    // The follow flags must be set before FitRenderTargetSize, which reads them.
    bRTXFollowsScreen = dwRTXSize == 0;
    bRTYFollowsScreen = dwRTYSize == 0;
    FitRenderTargetSize(OSEnv.dwWidth, OSEnv.dwHeight);
    if (pLog)
        pLog->Printf(3, "Render target dimensions: %dx%d", dwRTXSize, dwRTYSize);
}

int InitRenderer()
{
    tagRENDERSTATE& rs = RenderState;
    // The return value is not used; what matters is the RenderState that DetectCaps fills, which
    // everything below reads.
    DetectCaps();

    // Packed vertices need half floats, so this setting is dropped when they are missing.
    if (!(rs.dwCaps & RCAPS_HALFFLOAT))
        rs.dwPackedAttribs = 0;
    if (pLog)
    {
        if ((rs.dwCaps & RCAPS_HALFFLOAT) && rs.dwPackedAttribs)
            pLog->Printf(3, "Using packed vertices padded to %d bytes", rs.dwVertexAlign);
        else
            pLog->Printf(3, "Using regular vertices padded to %d bytes", rs.dwVertexAlign);
    }

    glClearColor(FogColourF[0], FogColourF[1], FogColourF[2], FogColourF[3]);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(rs.dwFrontFace);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
    if (!rs.bAlphaTestAllowed)
        rs.bAlphaTest = 0;
    // dwAlphaRef is on a 0-255 scale; for example, 128 gives about 0.502.
    MaterialColours.fAlphaValue = (f32)rs.dwAlphaRef / 255.0f;

    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_NORMAL | VTX_ATTR_TEXCOORD0, 1);

    // Dithering is on only for a 16-bit screen.
    if (OSEnv.dwDepth == 16)
        glEnable(GL_DITHER);
    else
        glDisable(GL_DITHER);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    SetMaterialColourDefaults();
    ClearLightUniformTable();

    // Default textures; a missing one stays 0 and start-up goes on.
    LoadDefaultTextures();
    ResetLoadingScreen();

    // The engine font: without any font the renderer cannot start.
    if (!InitFonts("Data/Res/Fnt/Mini"))
        return 0;
    // No font of an earlier start may outlive it in the box's style.
    SetMessageBoxStyleDefaults();

    // Must come after DetectCaps, whose non-power-of-two bit decides the rounding.
    ChooseRenderTargetSize();
    ResetRenderTargetStack();

    if (!pShaderMaster)
        pShaderMaster = new CShaderMaster();
    // Init runs on the shader master whether it was created here or kept from an earlier start.
    if (pShaderMaster)
        pShaderMaster->Init(nullptr);

    InitLighting(0);
    SetColour(nullptr);

    if (rs.dwCaps & RCAPS_ANISOTROPY)
    {
        bAnisotropy = 1;
        // The limit is queried only when the extension was announced.
        dwAnisotropy = GetInt(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
    }
    else
        bAnisotropy = 0;

    dwFrameCount = 0;
    SetVirtualResolution(0, OSEnv.dwWidth, OSEnv.dwHeight, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
    View2D.fLeft = 0.0f;
    // The 2D view runs from 0 at the bottom to the screen height at the top.
    View2D.fTop = (f32)OSEnv.dwHeight;
    View2D.fRight = (f32)OSEnv.dwWidth;
    View2D.fBottom = 0.0f;
    ResetFrameClock();
    return 1;
}

u32 dwRendererGeneration = 0;

void ShutdownRenderer()
{
    // Incremented before anything is released.
    ++dwRendererGeneration;
    ReleaseRenderTargets();
    ShutdownLighting();
    if (pShaderMaster)
    {
        // The post-effect shader is returned through the master before the master itself is
        // released and deleted.
        if (pPostEffectShader)
            pShaderMaster->DestroyShader(pPostEffectShader);
        pPostEffectShader = nullptr;
        pShaderMaster->Release();
        delete pShaderMaster;
        pShaderMaster = nullptr;
    }
    ShutdownFonts();
    // The built-in programs go back to GL with the renderer.
    SetCurrentProgram(nullptr);
    DeleteShaderProgram(&glpBasic);
    DeleteShaderProgram(&glpSkinning);
    DeleteShaderProgram(&glpTerrain);
    DeleteShaderProgram(&glpSprite);
    // The default textures, then every texture left whatever its count.
    ReleaseDefaultTextures();
    ReleaseLoadingScreenPictures();
    DeleteAllTextures();
    ResetVirtualResolution();
    // A size that followed the screen follows the next renderer's screen.
    if (bRTXFollowsScreen)
        dwRTXSize = 0;
    if (bRTYFollowsScreen)
        dwRTYSize = 0;
    // Zeroed last, so the teardown above still reads the real caps and the next DetectCaps starts
    // with no bits set.
    memset(&RenderState, 0, sizeof(RenderState));
}

u16 FloatToHalf(f32 x)
{
    u32 b;
    memcpy(&b, &x, 4);
    u32 sign = b & 0x80000000u;
    u32 a = b & 0x7FFFFFFFu;
    // Below the smallest normal half (2^-14), the value is scaled into a denormal mantissa.
    // Example: 2^-15 gives 2^22, and 2^22 >> 13 = 0x200.
    if (a < 0x38800000u)
    {
        // Below the smallest normal half: the denormal mantissa in the top
        // bits, |x| x 2^37 truncated to an integer.
        f32 ax;
        memcpy(&ax, &a, 4);
        a = (u32)(ax * 137438953472.0f);
    }
    else if (a < 0x7F800000u && a > 0x477FE000u)
        a = 0x7F800000u;
    else if (a > 0x7F800000u && a < 0x7F802000u)
        a = 0x7F802000u;
    // A normal value takes one subtraction of 0x1C000 to rebias its exponent: 1.0f is 0x3F800000,
    // >> 13 gives 0x1FC00, and subtracting gives 0x3C00. Infinity and NaN, at 0x23C00 and above,
    // take both subtractions and land at 0x7C00 and up. Denormal results below 1024 take none.
    u32 h = a >> 13;
    if (h >= 0x23C00u)
        h -= 0x1C000u;
    if (h >= 1024u)
        h -= 0x1C000u;
    // The sign is put back as bit 15.
    if (sign)
        h |= 0x8000u;
    return (u16)h;
}

bool IsPowerOfTwo(u32 n)
{
    // 0 also passes, since (0 - 1) & 0 is 0.
    return ((n - 1) & n) == 0;
}

u32 NextPowerOfTwo(u32 n)
{
    // Copies the highest set bit of n - 1 into every lower bit, then adds 1. Examples: 600 gives
    // 1024, a power of two stays itself, 0 gives 0, and anything above 2^31 wraps to 0.
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

u32 Log2Ceil(u32 n)
{
    // Returns the smallest k with n <= 2^k for k up to 15. Examples: 600 gives 10, and 0 or 1
    // gives 0. Anything above 32768 gives 16.
    for (u32 k = 0; k < 16; ++k)
        if (n <= (1u << k))
            return k;
    return 16;
}

u32 GetFormatComponents(u32 format)
{
    // Three components for GL_RGB and one other listed format; four for RGBA, BGRA and two others;
    // one for any format not listed.
    switch (format)
    {
    case GL_RGB:
    case 0x83F1:
        return 3;
    case GL_RGBA:
    case GL_BGRA_EXT:
    case 0x83F2:
    case 0x83F3:
        return 4;
    default:
        return 1;
    }
}

u32 GetPixelType(u32 components)
{
    // On a 16-bit screen, three-component data is uploaded as 5-6-5; everything else uses one byte
    // per component.
    if (components == 3 && OSEnv.dwDepth == 16)
        return GL_UNSIGNED_SHORT_5_6_5;
    return GL_UNSIGNED_BYTE;
}

f32* Vec3Add(f32* a, const f32* b, f32* out)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
    return a;
}

void GetScreenSize(u32* w, u32* h)
{
    if (w)
        *w = OSEnv.dwWidth;
    if (h)
        *h = OSEnv.dwHeight;
}

CShaderMaster* GetShaderMaster()
{
    return pShaderMaster;
}

void SetAntialias(u32)
{
}

void SetSwapInterval(u32)
{
}

// The [Engine] section of the user configuration: wireframe, texturing and
// the fog values.
u32 LoadEngineSettings()
{
    // Without a configuration file nothing is read, and the screen transform below is not set
    // either.
    if (!pConfigIni)
        return 1;
    // Edits a copy of the render state and applies it back, so only the two switches change.
    tagRENDERSTATE rs;
    GetRenderState(&rs);
    rs.bWireframe = pConfigIni->GetInt("Engine", "Wireframe", 0) ? 1 : 0;
    rs.bTexturing = pConfigIni->GetInt("Engine", "Texture", 1) ? 1 : 0;
    ApplyRenderState(&rs);
    char text[256];
    if (pConfigIni->GetString("Engine", "Fog", "", text, sizeof(text)) && text[0])
    {
        int on = 0, c[4] = {0, 0, 0, 255};
        float start = fFogStart, end = fFogEnd, density = fFogDensity;
        // All eight fields must parse; otherwise no fog value changes and a line is logged.
        // Example: "1 0.5 1 1 128 128 128 255" sets start 0.5, end 1, density 1 and colour
        // 0xFF808080, with the first channel in the low byte.
        if (sscanf(text, "%d %f %f %f %d %d %d %d", &on, &start, &end, &density, &c[0], &c[1], &c[2], &c[3]) == 8)
        {
            fFogStart = start;
            fFogEnd = end;
            fFogDensity = density;
            dwFogColour = 0;
            for (int i = 0; i < 4; ++i)
                dwFogColour |= (u32)(c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i]) << (8 * i);
            SetFog(on ? 1 : 0);
        }
        else if (pLog)
            pLog->Printf(3, "Engine settings: Fog value NOT understood");
    }
    // The screen transform is set from the screen centre and size whether or not fog was read.
    SetScreenTransform((f32)OSEnv.dwWidth * 0.5f, (f32)OSEnv.dwHeight * 0.5f, (f32)OSEnv.dwWidth,
                       (f32)OSEnv.dwHeight, OSEnv.fAspect);
    return 1;
}

u32 SaveEngineSettings()
{
    if (!pConfigIni)
        return 1;
    pConfigIni->SetInt("Engine", "Wireframe", RenderState.bWireframe ? 1 : 0);
    pConfigIni->SetInt("Engine", "Texture", RenderState.bTexturing ? 1 : 0);
    char text[256];
    // Uses the same field order and colour packing that LoadEngineSettings reads; the fog floats
    // are rounded to four decimals.
    snprintf(text, sizeof(text), "%d %.4f %.4f %.4f %d %d %d %d", bFog ? 1 : 0, fFogStart, fFogEnd, fFogDensity,
             (int)(dwFogColour & 0xFF), (int)((dwFogColour >> 8) & 0xFF), (int)((dwFogColour >> 16) & 0xFF),
             (int)(dwFogColour >> 24));
    pConfigIni->SetString("Engine", "Fog", text);
    return 1;
}
