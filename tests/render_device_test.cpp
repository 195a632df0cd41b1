// The render device: capability detection over extension strings (through a
// stand-in for glGetString) and on the real Mesa context, the start-up and
// shutdown of the renderer, the render-target size rule, the half-float
// conversion against the CPU's own and the small utilities.
#include "GLContext.h"
#include "RenderTestLog.h"
#include "Render/RenderDevice.h"
#include "Core/IniFile.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <GLES2/gl2ext.h>
#include <dlfcn.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// glGetString as the renderer sees it: fake strings while a test sets them,
// the driver's otherwise.
namespace
{
// While this is true, the glGetString below answers from the four pointers here instead of the
// driver. FakeStrings sets and clears it, so each fake lasts exactly one scope.
bool g_fakeStrings = false;
const char* g_fakeVendor = nullptr;
const char* g_fakeRenderer = nullptr;
const char* g_fakeVersion = nullptr;
const char* g_fakeExtensions = nullptr;
} // namespace

// Defined with C linkage in the test executable, so the renderer's calls to glGetString land here.
// RTLD_NEXT below then finds the next definition in load order, which is the driver's.
extern "C" const GLubyte* GL_APIENTRY glGetString(GLenum name)
{
    // A null fake pointer is returned as it is, which is how the tests drive DetectCaps down its
    // missing-string paths (N/A in the log, version 1.1).
    if (g_fakeStrings)
    {
        switch (name)
        {
        case GL_VENDOR:
            return (const GLubyte*)g_fakeVendor;
        case GL_RENDERER:
            return (const GLubyte*)g_fakeRenderer;
        case GL_VERSION:
            return (const GLubyte*)g_fakeVersion;
        case GL_SHADING_LANGUAGE_VERSION:
            // The shading-language version has no fake field, so every faked context reports the
            // same fixed text.
            return (const GLubyte*)"OpenGL ES GLSL ES 1.00";
        case GL_EXTENSIONS:
            return (const GLubyte*)g_fakeExtensions;
        // Any other enum gets null while faking.
        default:
            return nullptr;
        }
    }
    typedef const GLubyte* (*PFN)(GLenum);
    // Looked up once, on the first real call, as a function-local static. RTLD_NEXT skips this
    // definition, so the real path calls the driver rather than recursing into itself.
    static PFN real = (PFN)dlsym(RTLD_NEXT, "glGetString");
    // If no later library defines glGetString, the result is null instead of a call through a null
    // pointer.
    return real ? real(name) : nullptr;
}

namespace
{
// Scope guard: the constructor stores the four pointers and turns faking on, and the destructor
// turns it off. Only the pointers are kept, so the strings must outlive the guard, as the
// std::string buffers in AnyLengthOfExtensionString do.
struct FakeStrings
{
    FakeStrings(const char* vendor, const char* renderer, const char* version, const char* ext)
    {
        g_fakeVendor = vendor;
        g_fakeRenderer = renderer;
        g_fakeVersion = version;
        g_fakeExtensions = ext;
        g_fakeStrings = true;
    }
    // Only the flag is cleared; the old pointers stay but are ignored while the flag is false.
    ~FakeStrings() { g_fakeStrings = false; }
};

// The block as the configuration leaves it before DetectCaps.
void ResetDevice(u32 disableDXT = 0, u32 disablePVR = 0, u32 disableATC = 0, u32 disableETC = 0)
{
    // Zeroing first and then applying InitRenderDefaults gives every case the same start, so caps
    // or GPU class from one case cannot carry into the next.
    memset(&RenderState, 0, sizeof(RenderState));
    InitRenderDefaults();
    RenderState.bDisableDXT = disableDXT;
    RenderState.bDisablePVR = disablePVR;
    RenderState.bDisableATC = disableATC;
    RenderState.bDisableETC = disableETC;
    // Preset to 1 because the table expects detection to clear it only when full S3TC or DXT5
    // support is found; a 0 left by an earlier case would hide that.
    bSoftwareDXT = 1;
}

// Lines of the log from the first one starting with the given text.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first)
{
    // Matches by prefix (rfind at position 0). If no line matches, the iterator is end and the
    // result is empty.
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(first, 0) == 0; });
    return std::vector<std::string>(it, lines.end());
}

// Returns the first line with the prefix, or an empty string when there is none; tests use the
// empty result to assert that a line is absent.
std::string LineStartingWith(const std::vector<std::string>& lines, const std::string& head)
{
    for (const std::string& l : lines)
        if (l.rfind(head, 0) == 0)
            return l;
    return "";
}
} // namespace

// Each row feeds one extension list and version through the fake glGetString, with chosen disable
// flags, and checks the caps, the compressed-texture flag and the software-DXT flag that result.
TEST(DetectCaps, ExtensionTable)
{
    struct Case
    {
        const char* ext;
        u32 disableDXT, disablePVR, disableATC, disableETC;
        const char* version;
        u32 caps;
        // Expected RenderState.bCompressedTextures: the rows show it set by S3TC, DXT5, PVRTC and
        // ATC, but not by ETC1 or by the DXT1 row.
        u32 compressed;
        u32 softwareDXT;
    };
    const u32 base = RCAPS_NONPOW2 | RCAPS_FBO; // any version above 1
    const Case cases[] = {
        {"", 0, 0, 0, 0, "OpenGL ES 2.0", base, 0, 1},
        {"", 0, 0, 0, 0, "OpenGL ES-CM 1.1", 0, 0, 1},
        {"GL_EXT_texture_compression_dxt1", 1, 0, 0, 0, "OpenGL ES 2.0", base | 0x30, 0, 1},
        {"GL_EXT_texture_compression_s3tc", 0, 0, 0, 0, "OpenGL ES 2.0", base | 0xF0, 1, 0},
        {"GL_EXT_texture_compression_s3tc", 1, 0, 0, 0, "OpenGL ES 2.0", base, 0, 1},
        {"GL_ANGLE_texture_compression_dxt5", 0, 0, 0, 0, "OpenGL ES 2.0", base | 0xF0, 1, 0},
        {"GL_IMG_texture_compression_pvrtc", 0, 0, 0, 0, "OpenGL ES 2.0", base | RCAPS_PVRTC, 1, 1},
        {"GL_IMG_texture_compression_pvrtc", 0, 1, 0, 0, "OpenGL ES 2.0", base, 0, 1},
        {"GL_AMD_compressed_ATC_texture", 0, 0, 0, 0, "OpenGL ES 2.0", base | RCAPS_AMDTC, 1, 1},
        {"GL_AMD_compressed_ATC_texture", 0, 0, 1, 0, "OpenGL ES 2.0", base, 0, 1},
        {"GL_OES_compressed_ETC1_RGB8_texture", 0, 0, 0, 0, "OpenGL ES 2.0", base | RCAPS_ETC, 0, 1},
        {"GL_OES_compressed_ETC1_RGB8_texture", 0, 0, 0, 1, "OpenGL ES 2.0", base, 0, 1},
        {"GL_EXT_bgra GL_OES_texture_npot", 0, 0, 0, 0, "OpenGL ES-CM 1.1", RCAPS_BGRA | RCAPS_NONPOW2, 0, 1},
        {"GL_OES_framebuffer_object GL_OES_depth_texture", 0, 0, 0, 0, "OpenGL ES-CM 1.1",
         RCAPS_FBO | RCAPS_DEPTHTEX, 0, 1},
        {"GL_EXT_texture_filter_anisotropic GL_OES_matrix_palette GL_OES_vertex_half_float", 0, 0, 0, 0,
         "OpenGL ES-CM 1.1", RCAPS_ANISOTROPY | RCAPS_MATRIX_PALETTE | RCAPS_HALFFLOAT, 0, 1},
        // Whole words only, case-sensitive, any run of blanks.
        {"GL_EXT_bgra2 XGL_EXT_bgra gl_ext_bgra GL_EXT_texture_compression_s3tc_srgb", 0, 0, 0, 0,
         "OpenGL ES-CM 1.1", 0, 0, 1},
        {"   GL_EXT_bgra    GL_OES_depth_texture   ", 0, 0, 0, 0, "OpenGL ES-CM 1.1",
         RCAPS_BGRA | RCAPS_DEPTHTEX, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ext);
        // ResetDevice runs before the guard is built, and the guard's destructor at the end of
        // each pass turns faking off before the next row.
        ResetDevice(c.disableDXT, c.disablePVR, c.disableATC, c.disableETC);
        FakeStrings fake("Maker", "Some GPU", c.version, c.ext);
        DetectCaps();
        EXPECT_EQ(RenderState.dwCaps, c.caps);
        EXPECT_EQ(RenderState.bCompressedTextures, c.compressed);
        EXPECT_EQ(bSoftwareDXT, c.softwareDXT);
        EXPECT_EQ(RenderState.dwMultisample, 0u) << "no extension sets RCAPS_FBO_MSAA";
    }
}

// Going by the rows, the renderer match ignores case ("POWERVR", "some pvr chip"), and a name
// holding both Tegra and ANGLE is classed GPU_TEGRA.
TEST(DetectCaps, GpuClassAndVersion)
{
    struct Case
    {
        const char* renderer;
        u32 gpuClass;
    };
    const Case cases[] = {
        {"PowerVR SGX 540", GPU_POWERVR}, {"POWERVR Rogue", GPU_POWERVR}, {"Apple A7 GPU", GPU_POWERVR},
        {"Mali-400 MP", GPU_MALI},        {"Adreno (TM) 330", GPU_ADRENO}, {"ANGLE (Direct3D9)", GPU_ANGLE},
        {"NVIDIA Tegra 3 via ANGLE", GPU_TEGRA}, {"some pvr chip", GPU_POWERVR}, {"llvmpipe", GPU_UNKNOWN},
        {nullptr, GPU_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.renderer ? c.renderer : "(null)");
        ResetDevice();
        FakeStrings fake("Maker", c.renderer, "OpenGL ES 2.0", "");
        DetectCaps();
        EXPECT_EQ(RenderState.dwGpuClass, c.gpuClass);
    }

    struct VCase
    {
        const char* version;
        u32 major, minor;
    };
    // Unparsable or null version text falls back to 1.1. A version without the "OpenGL ES" prefix,
    // such as "4.6.0 NVIDIA 535", is still read from its leading digits.
    const VCase versions[] = {
        {"OpenGL ES 2.0", 2, 0},          {"OpenGL ES 3.2 Mesa 22.3.6", 3, 2}, {"OpenGL ES-CM 1.1", 1, 1},
        {"garbage", 1, 1},                {nullptr, 1, 1},                     {"4.6.0 NVIDIA 535", 4, 6},
    };
    for (const VCase& v : versions)
    {
        SCOPED_TRACE(v.version ? v.version : "(null)");
        ResetDevice();
        // Null vendor, renderer and extensions next to a real version show that version parsing
        // does not depend on the other strings.
        FakeStrings fake(nullptr, nullptr, v.version, nullptr);
        DetectCaps();
        EXPECT_EQ(RenderState.dwGLMajor, v.major);
        EXPECT_EQ(RenderState.dwGLMinor, v.minor);
    }
}

TEST(DetectCaps, AnyLengthOfExtensionString)
{
    // Far beyond the old 16 KB work buffer: every name is still examined.
    std::string ext;
    // About 40000 bytes of padding names, with the one real name placed last, so a detector that
    // stopped early would miss RCAPS_DEPTHTEX.
    while (ext.size() < 40000)
        ext += "GL_XYZ_padding_extension_name ";
    ext += "GL_OES_depth_texture";
    // The "mali" marker comes after 20000 characters. Unlike the extension list, it is never
    // reached, so the class stays unknown.
    std::string renderer(20000, 'x');
    renderer += "mali";
    ResetDevice();
    FakeStrings fake("Maker", renderer.c_str(), "OpenGL ES-CM 1.1", ext.c_str());
    DetectCaps();
    EXPECT_EQ(RenderState.dwCaps, (u32)RCAPS_DEPTHTEX);
    EXPECT_EQ(RenderState.dwGpuClass, GPU_UNKNOWN) << "the renderer text is cut at the work buffer";
}

// With every string null, each one is logged as N/A and the version falls back to 1.1.
TEST(DetectCaps, NullStringsLogNA)
{
    RenderTestLog log;
    ResetDevice();
    FakeStrings fake(nullptr, nullptr, nullptr, nullptr);
    DetectCaps();
    auto lines = log.Lines();
    EXPECT_EQ(LineStartingWith(lines, "GL_VENDOR:"), "GL_VENDOR: N/A");
    EXPECT_EQ(LineStartingWith(lines, "GL_RENDERER:"), "GL_RENDERER: N/A");
    EXPECT_EQ(LineStartingWith(lines, "GL_VERSION:"), "GL_VERSION: N/A");
    EXPECT_EQ(LineStartingWith(lines, "Version "), "Version 1.1");
    EXPECT_EQ(LineStartingWith(lines, "Caps:"), "") << "no capability, no Caps line";
    EXPECT_EQ(LineStartingWith(lines, "GL Extensions:"), "");
    EXPECT_EQ(RenderState.dwGpuClass, GPU_UNKNOWN);
}

// The shadow target sizes set here survive detection when depth textures are offered. Without that
// extension, DetectCaps shrinks them to 8 x 8.
TEST(DetectCaps, ShadowTargetWithoutDepthTextures)
{
    ResetDevice();
    dwShadowRTXSize = 512;
    dwShadowRTYSize = 256;
    {
        FakeStrings fake("M", "R", "OpenGL ES 2.0", "GL_OES_depth_texture");
        DetectCaps();
        EXPECT_EQ(dwShadowRTXSize, 512u);
        EXPECT_EQ(dwShadowRTYSize, 256u);
    }
    ResetDevice();
    FakeStrings fake("M", "R", "OpenGL ES 2.0", "GL_EXT_bgra");
    DetectCaps();
    EXPECT_EQ(dwShadowRTXSize, 8u);
    EXPECT_EQ(dwShadowRTYSize, 8u);
}

// Empty fixture that groups the tests needing a real Mesa context. Each of them skips through
// GL_CONTEXT_OR_SKIP when no context can be made.
class MesaDevice : public ::testing::Test
{
};

// No FakeStrings here, so DetectCaps queries the real driver and the log is compared with
// glGetString's own answers.
TEST_F(MesaDevice, LogLinesInOrder)
{
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 16, 16);
    RenderTestLog log;
    ResetDevice();
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    OSEnv.dwDepth = 32;
    DetectCaps();
    // Any earlier log lines are dropped, so the indices below count from the vendor line.
    auto lines = From(log.Lines(), "GL_VENDOR: ");
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], std::string("GL_VENDOR: ") + (const char*)glGetString(GL_VENDOR));
    EXPECT_EQ(lines[1], std::string("GL_RENDERER: ") + (const char*)glGetString(GL_RENDERER));
    EXPECT_EQ(lines[2], std::string("GL_VERSION: ") + (const char*)glGetString(GL_VERSION));
    EXPECT_EQ(lines[3].rfind("GL_SHADING_LANGUAGE_VERSION: ", 0), 0u);
    EXPECT_EQ(lines[4], "Version " + std::to_string(RenderState.dwGLMajor) + "." +
                            std::to_string(RenderState.dwGLMinor));
    EXPECT_EQ(lines[5], "GL Extensions:");
    // The extension names, then the summary lines in their order.
    auto summary = From(lines, "GPU Class: ");
    const char* heads[] = {"GPU Class: ", "Caps: ", "Max texture size: ", "Max texture image units: ",
                           "Max vertex attribs: ", "Max varying vectors: ", "Screen dimensions: ", "Textures: "};
    ASSERT_GE(summary.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(summary[i].rfind(heads[i], 0), 0u) << summary[i];
    // Built from the OSEnv width, height and depth set above.
    EXPECT_EQ(summary[6], "Screen dimensions: 1280x720 32 bit");
    // llvmpipe: the S3TC group, ETC, BGRA, NPOT, anisotropy, depth textures,
    // half-float vertices and frame buffers.
    const u32 expect = 0xF0 | RCAPS_ETC | RCAPS_BGRA | RCAPS_NONPOW2 | RCAPS_ANISOTROPY | RCAPS_DEPTHTEX |
                       RCAPS_HALFFLOAT | RCAPS_FBO;
    EXPECT_EQ(RenderState.dwCaps, expect);
    // Each cap name is followed by a space, so the line ends with one.
    EXPECT_EQ(summary[1], "Caps: RCAPS_DXT1_RGB RCAPS_DXT1_RGBA RCAPS_DXT3_RGBA RCAPS_DXT5_RGBA RCAPS_ETC "
                          "RCAPS_BGRA RCAPS_NONPOW2 RCAPS_ANISOTROPY RCAPS_DEPTHTEX RCAPS_HALFFLOAT RCAPS_FBO ");
    EXPECT_EQ(summary[7], "Textures: quality 1, DDS on, PVR off, ATC off, ETC on");
    EXPECT_GE(RenderState.dwMaxVertexAttribs, 13u) << "the attribute slots go up to 12";
    EXPECT_NE(pfnDiscardFramebufferEXT, nullptr) << "announced by the extension string";
}

// Rows read as configured width and height, caps, then expected width and height. A zero dimension
// takes the screen size, and without RCAPS_NONPOW2 each one is rounded up to a power of two (1280
// to 2048, 720 to 1024, 1000 to 1024, 500 to 512).
TEST(RenderTargetSize, ScreenSizeAndPowersOfTwo)
{
    struct Case
    {
        u32 cfgW, cfgH, caps, w, h;
    };
    const Case cases[] = {
        {0, 0, 0, 2048, 1024},
        {0, 0, RCAPS_NONPOW2, 1280, 720},
        {1000, 500, 0, 1024, 512},
        {1000, 0, RCAPS_NONPOW2, 1000, 720},
    };
    // The screen stays 1280 x 720 for every row; only the caps and the configured size change.
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    for (const Case& c : cases)
    {
        RenderState.dwCaps = c.caps;
        dwRTXSize = c.cfgW;
        dwRTYSize = c.cfgH;
        ChooseRenderTargetSize();
        EXPECT_EQ(dwRTXSize, c.w);
        EXPECT_EQ(dwRTYSize, c.h);
        EXPECT_EQ(dwRTFormat, (u32)GL_RGB);
    }
}

// Zeroes the block, sets defaults, then requires InitRenderer to return 1 before checking the
// shaders, GL state and log, and finally shuts down.
TEST_F(MesaDevice, InitAndShutdownRenderer)
{
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 32, 32);
    RenderTestLog log;
    memset(&RenderState, 0, sizeof(RenderState));
    OSEnv.dwWidth = 32;
    OSEnv.dwHeight = 32;
    OSEnv.dwDepth = 16;
    dwRTXSize = dwRTYSize = 0;
    InitRenderDefaults();
    ASSERT_EQ(InitRenderer(), 1);
    // The text after << is evaluated only when the check fails, so front() is only called on a
    // non-empty list.
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    ASSERT_NE(pShaderMaster, nullptr);
    EXPECT_EQ(GetShaderMaster(), pShaderMaster);
    EXPECT_EQ(pShaderMaster->bInitialised, 1u);
    ASSERT_NE(pShaderMaster->pShadersHead, nullptr);
    EXPECT_EQ(pShaderMaster->pShadersHead->dwType, 0u) << "the base shader leads the list";
    for (const tagGLPROGRAM* p : {&glpBasic, &glpSprite})
        EXPECT_NE(p->dwProgram, 0u);
    // The 3D world's programs wait for their first use.
    EXPECT_EQ(glpSkinning.dwProgram, 0u);
    EXPECT_EQ(glpTerrain.dwProgram, 0u);
    // After start-up, the basic program is the current one.
    EXPECT_EQ(pglpCurrent, &glpBasic);
    EXPECT_EQ(dwRTXSize, 32u);
    EXPECT_EQ(bAnisotropy, 1u);
    EXPECT_GT(dwAnisotropy, 1u);
    EXPECT_EQ(RenderState.dwEnabledArrays, 0x0Bu);
    EXPECT_EQ(RenderState.bAlphaTest, 0u);
    // Follows from OSEnv.dwDepth being 16 above.
    EXPECT_TRUE(glIsEnabled(GL_DITHER)) << "16-bit colour depth dithers";
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint face = 0;
    glGetIntegerv(GL_FRONT_FACE, &face);
    EXPECT_EQ(face, GL_CW);
    auto lines = log.Lines();
    EXPECT_EQ(LineStartingWith(lines, "Using "), "Using regular vertices padded to 0 bytes");
    EXPECT_EQ(LineStartingWith(lines, "Render target dimensions: "), "Render target dimensions: 32x32");

    // The program name is saved before shutdown so glIsProgram can check afterwards that it was
    // deleted.
    GLuint basic = glpBasic.dwProgram;
    ShutdownRenderer();
    EXPECT_EQ(pShaderMaster, nullptr);
    EXPECT_FALSE(glIsProgram(basic)) << "the built-in programs go back to GL";
    tagRENDERSTATE zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&RenderState, &zero, sizeof(zero)), 0) << "the block is zeroed";
    // Any GL error left by start-up or shutdown fails here.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Expected values are binary16 bit patterns. Magnitudes beyond the largest finite half (65504),
// and infinities, become signed infinity. Magnitudes below the smallest subnormal (2^-24) become
// zero with the sign kept, so -0.0f gives 0x8000.
TEST(FloatToHalf, KnownValues)
{
    struct Case
    {
        f32 x;
        u16 h;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},     {-2.0f, 0xC000},      {70000.0f, 0x7C00},    {5.9604645e-8f, 0x0001},
        {0.5f, 0x3800},     {0.25f, 0x3400},      {0.125f, 0x3000},      {0.0625f, 0x2C00},
        {0.0f, 0x0000},     {-0.0f, 0x8000},      {65504.0f, 0x7BFF},    {65520.0f, 0x7C00},
        {6.1035156e-5f, 0x0400}, {1.0e-10f, 0x0000}, {-70000.0f, 0xFC00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.x), c.h) << c.x;
    f32 inf = __builtin_inff();
    EXPECT_EQ(FloatToHalf(inf), 0x7C00);
    EXPECT_EQ(FloatToHalf(-inf), 0xFC00);
    u32 nanBits = 0x7F800001u; // a NaN whose payload would vanish stays a NaN
    f32 nan;
    memcpy(&nan, &nanBits, 4);
    EXPECT_EQ(FloatToHalf(nan), 0x7C01);
}

// Only this function is compiled for F16C, so the rest of the file needs no such flag. It is
// called only after the runtime check in the test below.
__attribute__((target("f16c"))) static u16 CpuHalfTowardZero(f32 x)
{
    // Rounding toward zero is the mode FloatToHalf is compared against.
    return (u16)_cvtss_sh(x, _MM_FROUND_TO_ZERO);
}

// Converts all 2^32 float bit patterns both ways. The range is split over four threads, and each
// thread counts its own mismatches before adding them to the shared atomic.
TEST(FloatToHalf, AllInputsAgainstF16C)
{
    if (!__builtin_cpu_supports("f16c"))
        GTEST_SKIP() << "the CPU has no F16C";
    const unsigned threads = 4;
    std::atomic<u64> mismatches{0};
    std::atomic<u32> firstBad{0};
    auto worker = [&](u32 part) {
        u64 bad = 0;
        // Part p covers p*2^32/4 up to (p+1)*2^32/4. The 64-bit arithmetic keeps the shift from
        // overflowing, and the last end is exactly 2^32.
        const u64 begin = ((u64)part << 32) / threads, end = ((u64)(part + 1) << 32) / threads;
        for (u64 i = begin; i < end; ++i)
        {
            u32 b = (u32)i;
            f32 x;
            memcpy(&x, &b, 4);
            u16 h = FloatToHalf(x), r = CpuHalfTowardZero(x);
            if (h == r)
                continue;
            // Magnitude bits without the sign, used to classify the input; the sign is kept
            // separately at half position.
            u32 a = b & 0x7FFFFFFFu;
            u16 sign = (u16)((b >> 16) & 0x8000u);
            bool ok = false;
            // Two differences are accepted. NaNs are compared only by sign and NaN-ness. Finite
            // values above the largest half become infinity in FloatToHalf, where truncating F16C
            // gives the largest finite half.
            if (a > 0x7F800000u) // NaN: both NaN with the same sign, payloads may differ
                ok = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) && (r & 0x7C00) == 0x7C00 && (r & 0x3FF) &&
                     (h & 0x8000) == (r & 0x8000);
            else if (a > 0x477FE000u && a < 0x7F800000u) // beyond the largest half: infinity
                ok = h == (sign | 0x7C00) && r == (sign | 0x7BFF);
            // Only the first mismatch per thread is recorded. With several threads, which first
            // one ends up in firstBad depends on timing.
            if (!ok && bad++ == 0)
                firstBad = b;
        }
        mismatches += bad;
    };
    std::vector<std::thread> pool;
    for (u32 t = 0; t < threads; ++t)
        pool.emplace_back(worker, t);
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(mismatches.load(), 0u) << "first at bits 0x" << std::hex << firstBad.load();
}

// IsPowerOfTwo accepts 0. NextPowerOfTwo maps 0 to 0 and rounds up otherwise, for example 720 to
// 1024 and 32769 to 65536.
TEST(RenderUtilities, PowersOfTwoAndFormats)
{
    const u32 pow2[] = {0, 1, 2, 4, 1024, 0x80000000u};
    for (u32 n : pow2)
        EXPECT_TRUE(IsPowerOfTwo(n)) << n;
    for (u32 n : {3u, 6u, 1000u, 0xFFFFFFFFu})
        EXPECT_FALSE(IsPowerOfTwo(n)) << n;
    struct N
    {
        u32 n, next, log2;
    };
    const N cases[] = {{0, 0, 0},        {1, 1, 0},        {2, 2, 1},         {3, 4, 2},
                       {720, 1024, 10},  {1280, 2048, 11}, {32768, 32768, 15}, {32769, 65536, 16},
                       {100000, 131072, 16}};
    for (const N& c : cases)
    {
        EXPECT_EQ(NextPowerOfTwo(c.n), c.next) << c.n;
        EXPECT_EQ(Log2Ceil(c.n), c.log2) << c.n;
    }
    EXPECT_EQ(GetFormatComponents(GL_RGB), 3u);
    EXPECT_EQ(GetFormatComponents(GL_RGBA), 4u);
    EXPECT_EQ(GetFormatComponents(0x80E1), 4u);
    EXPECT_EQ(GetFormatComponents(0x83F1), 3u);
    EXPECT_EQ(GetFormatComponents(0x83F2), 4u);
    EXPECT_EQ(GetFormatComponents(0x83F3), 4u);
    EXPECT_EQ(GetFormatComponents(GL_ALPHA), 1u);
    // GetPixelType depends on OSEnv.dwDepth. At 16 bits, three-component data uses 5-6-5 while
    // four-component data stays bytes; at 32 bits, both use bytes.
    OSEnv.dwDepth = 16;
    EXPECT_EQ(GetPixelType(3), (u32)GL_UNSIGNED_SHORT_5_6_5);
    EXPECT_EQ(GetPixelType(4), (u32)GL_UNSIGNED_BYTE);
    OSEnv.dwDepth = 32;
    EXPECT_EQ(GetPixelType(3), (u32)GL_UNSIGNED_BYTE);
    f32 a[3] = {1, 2, 3}, b[3] = {10, 20, 30}, out[3];
    // Vec3Add writes the sum into out and returns its first argument.
    EXPECT_EQ(Vec3Add(a, b, out), a);
    EXPECT_EQ(out[2], 33.0f);
}

// Loads settings from an in-memory INI and checks the globals, then saves into a fresh INI and
// reads the text back, so load and save must agree on the Fog field layout.
TEST_F(MesaDevice, EngineSettingsRoundTrip)
{
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 32, 32);
    RenderTestLog log;
    memset(&RenderState, 0, sizeof(RenderState));
    OSEnv.dwWidth = OSEnv.dwHeight = 32;
    OSEnv.fAspect = 1.0f;
    InitRenderDefaults();
    ASSERT_EQ(InitRenderer(), 1);
    // pConfigIni is the global that both LoadEngineSettings and SaveEngineSettings use. It is
    // deleted and nulled at the end so no dangling pointer is left for later tests.
    pConfigIni = new CIniFile();
    // Fog carries an on flag, start, end, a third float, then colour bytes R, G, B and A. On a
    // little-endian machine, 10, 20, 30 and 255 read as the word 0xFF1E140A.
    const char text[] = "[Engine]\r\nWireframe=0\r\nTexture=0\r\nFog=1 0.2500 0.9000 2.0000 10 20 30 255\r\n";
    pConfigIni->ParseText((const u8*)text, (u32)strlen(text));
    EXPECT_EQ(LoadEngineSettings(), 1u);
    EXPECT_EQ(RenderState.bTexturing, 0u);
    EXPECT_EQ(bFog, 1u);
    EXPECT_FLOAT_EQ(fFogStart, 0.25f);
    EXPECT_FLOAT_EQ(fFogEnd, 0.9f);
    EXPECT_EQ(dwFogColour, 0xFF1E140Au) << "bytes R, G, B, A in memory";
    delete pConfigIni;
    // A fresh, empty INI ensures the saved values come from the globals, not from the parsed text.
    pConfigIni = new CIniFile();
    EXPECT_EQ(SaveEngineSettings(), 1u);
    char out[256];
    pConfigIni->GetString("Engine", "Fog", "", out, sizeof(out));
    // The floats come back with four decimals, matching the input text exactly.
    EXPECT_STREQ(out, "1 0.2500 0.9000 2.0000 10 20 30 255");
    EXPECT_EQ(pConfigIni->GetInt("Engine", "Texture", -1), 0);
    delete pConfigIni;
    pConfigIni = nullptr;
    ShutdownRenderer();
}
