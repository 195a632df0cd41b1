// The render device: start-up and shutdown of the renderer, detection of what
// the GL implementation offers (GL strings, GPU class, capability bits,
// limits) and small utilities of the render module.
#pragma once
#include "Core/Types.h"
#include "Render/RenderState.h"

// GpuClass.
enum : u32
{
    GPU_UNKNOWN = 0,
    GPU_TEGRA = 1,
    GPU_POWERVR = 2,
    GPU_MALI = 3,
    GPU_ADRENO = 4,
    GPU_ANGLE = 5,
};

// Capability bits (dwCaps of the render state).
enum : u32
{
    RCAPS_DXT1_RGB = 0x10,
    RCAPS_DXT1_RGBA = 0x20,
    RCAPS_DXT3_RGBA = 0x40,
    RCAPS_DXT5_RGBA = 0x80,
    RCAPS_PVRTC = 0x100,
    RCAPS_AMDTC = 0x200,
    RCAPS_ETC = 0x400,
    RCAPS_BGRA = 0x800,
    RCAPS_NONPOW2 = 0x1000,
    RCAPS_ANISOTROPY = 0x2000,
    RCAPS_DEPTHTEX = 0x4000,
    RCAPS_MATRIX_PALETTE = 0x10000,
    RCAPS_HALFFLOAT = 0x100000,
    RCAPS_FBO = 0x10000000,
    RCAPS_FBO_MSAA = 0x20000000,
};

// Device values.
extern const char* pszGLVendor;
extern const char* pszGLRenderer;
extern const char* pszGLVersion;
extern const char* pszGLSLVersion;
typedef void (*PFNGLRENDERBUFFERSTORAGEMULTISAMPLEANGLE)(u32 target, i32 samples, u32 format, i32 w, i32 h);
typedef void (*PFNGLBLITFRAMEBUFFERANGLE)(i32 sx0, i32 sy0, i32 sx1, i32 sy1, i32 dx0, i32 dy0, i32 dx1, i32 dy1,
                                          u32 mask, u32 filter);
typedef void (*PFNGLDISCARDFRAMEBUFFEREXT)(u32 target, i32 count, const u32* attachments);
typedef void (*PFNGLRENDERBUFFERSTORAGEMULTISAMPLEIMG)(u32 target, i32 samples, u32 format, i32 w, i32 h);
typedef void (*PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEIMG)(u32 target, u32 attachment, u32 textarget, u32 texture,
                                                        i32 level, i32 samples);
extern PFNGLRENDERBUFFERSTORAGEMULTISAMPLEANGLE pfnRenderbufferStorageMultisampleANGLE;
extern PFNGLBLITFRAMEBUFFERANGLE pfnBlitFramebufferANGLE;
extern PFNGLDISCARDFRAMEBUFFEREXT pfnDiscardFramebufferEXT;
extern PFNGLRENDERBUFFERSTORAGEMULTISAMPLEIMG pfnRenderbufferStorageMultisampleIMG;
extern PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEIMG pfnFramebufferTexture2DMultisampleIMG;
extern u32 bSoftwareDXT;     // DDS data is decompressed on the CPU while 1
extern u32 bRenderTargets;   // render targets are used (always 1)
extern u32 bAnisotropy;      // anisotropic filtering on
extern u32 dwAnisotropy;     // its level
extern u32 dwRTXSize, dwRTYSize, dwRTFormat; // main render target ([Config] RTXSize/RTYSize, 0 = screen)
extern u32 dwShadowRTXSize, dwShadowRTYSize; // shadow render target ([Config] ShadowRTXSize/ShadowRTYSize)
extern HTEX htexDummy, htexWhite, htexRed, htexSlot1, htexSlot2;
extern u32 dwFrameCount;

// Sets the render-state defaults before the configuration is read.
void InitRenderDefaults();
// Starts the renderer on the current GL context: 1 on success, 0 on failure.
int InitRenderer();
// Reads the GL strings, limits and capabilities; returns bRenderTargets.
u32 DetectCaps();
void ShutdownRenderer();
// Raised by every ShutdownRenderer: GL names and textures made before the
// last shutdown are gone and must not be handed back.
extern u32 dwRendererGeneration;

// The capability and GPU-class rules applied to given strings (what
// DetectCaps does with the GL strings). Exposed for tests.
u32 GpuClassFromRenderer(const char* renderer);
// Applies one extension name to the render state; true when it is known.
bool ApplyExtension(const char* name, size_t len);
// Parses a GL_VERSION text into major and minor; false when no word has both.
bool ParseGLVersion(const char* version, u32* major, u32* minor);
// Whether the extension string holds the name as a whole word.
bool HasExtension(const char* extensions, const char* name);

// Whether the main target's width and height follow the screen (configured 0).
extern u32 bRTXFollowsScreen, bRTYFollowsScreen;
// The main target's size for a frame of width x height: the sides that follow
// the screen take the frame's, raised to powers of two without
// RCAPS_NONPOW2.
void FitRenderTargetSize(u32 width, u32 height);
// InitRenderer's choice of the main render-target size (dwRTXSize, dwRTYSize:
// 0 = the screen's; powers of two without RCAPS_NONPOW2).
void ChooseRenderTargetSize();

// Utilities.
u16 FloatToHalf(f32 x);
bool IsPowerOfTwo(u32 n);
u32 NextPowerOfTwo(u32 n);
u32 Log2Ceil(u32 n);
u32 GetFormatComponents(u32 format);
u32 GetPixelType(u32 components);
f32* Vec3Add(f32* a, const f32* b, f32* out);
void GetScreenSize(u32* w, u32* h);
class CShaderMaster;
CShaderMaster* GetShaderMaster();
void SetAntialias(u32 on);
void SetSwapInterval(u32 interval);

// The [Engine] section of the user configuration (Wireframe, Texture, Fog):
// read and applied, or written from the current state. Both return 1.
u32 LoadEngineSettings();
u32 SaveEngineSettings();
