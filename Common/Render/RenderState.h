// The render-state block: every GL state the system changes goes through one
// block of cached values. Drawing code copies the live block, changes the
// copy and applies it; GL is called only for fields that differ. Beside the
// block: the transform matrices and their upload to the built-in programs,
// the fog, the current material colours and the built-in programs.
#pragma once
#include "Core/Types.h"
#include "Core/Math.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;
class CShader;

struct tagRENDERSTATE
{
    // Device values (DetectCaps).
    u32 dwGLMajor, dwGLMinor;
    u32 dwGpuClass;
    u32 dwCaps;
    u32 dwMipFilter;
    u32 dwMaxTextureSize, dwMaxVertexAttribs, dwMaxVaryings;
    u32 dwTextureUnits;
    u32 dwDefaultFBO, dwDefaultRB;
    // [Config] switches.
    u32 bDisableDXT, bDisablePVR, bDisableATC, bDisableETC, bForcePOW2;
    // Fields applied by ApplyRenderState.
    u32 dwStateTag;
    u32 dwBlendMode; // 0 none, 1 alpha, 2 additive, 3 recorded only, 4 ONE / ONE_MINUS_SRC_COLOR
    u32 bDepthTest;
    u32 bDepthWrite;
    u32 dwDepthFunc;
    u32 bAlphaTestAllowed;
    u32 bAlphaTest;
    u32 dwAlphaRef;
    u32 dwAlphaFunc;
    u32 dwFrontFace; // GL_CW or GL_CCW; 0 = culling off
    u32 bWireframe;
    u32 bLighting;
    u32 bSpecular, bFresnel;
    u32 bTexturing;
    u32 bRawBind;
    u32 bCompressedOnly;
    u32 bCompressedTextures;
    u32 dwWrapS, dwWrapT;
    u32 dwStateTag2;
    // Developer-menu options.
    u32 dwMirrors, dwSFlags, bPSM, bParticles, dwDecals, bLightmaps, dwNormalMaps, dwSpecularMaps, dwEnvMaps,
        dwRefractions, dwBlur, bAntialias, bReducedView, dwOptCounter1, dwOptCounter2;
    // Shader-layer words (shader master, lights).
    u32 dwShadowMode, dwShadowShaderFlag, bFrameShadow, dwLightCount, dwMaxLights, dwLightMode;
    f32 fLightValue;
    u32 dwMaterialUniforms;
    u32 bPostEffectManual;
    u32 dwBloom;
    u32 dwMultisample;
    u32 bScreenshotRequest;
    u32 bInstancing;
    u32 FadePhase;
    u32 dwFadeColour;
    f32 FadeValue;
    f32 FadeSpeed;
    u32 bDepthOnly;
    u32 dwRenderAPI;
    u32 bPixelLighting;
    u32 dwAllowedAttribs;
    u32 dwPackedAttribs;
    u32 dwVertexAlign;
    u32 dwEnabledArrays;
    u32 dwClientTexUnit;
    u32 bInRenderTarget;
    u32 dwActiveUnit;
    HTEX BoundTextures[8];
    // Per-frame counters.
    u32 dwWorldChanges, dwViewChanges, dwProjChanges;
    u32 dwTriangles;
    u32 dwTexBinds, dwTexBytes;
    u32 dwMaterialChanges, dwStateChanges, dwLightChanges;
    u32 bVirtualRes;
};

// The live block.
extern tagRENDERSTATE RenderState;

void GetRenderState(tagRENDERSTATE* out);
void ApplyRenderState(const tagRENDERSTATE* b);
// Writes the defaults of InitRenderDefaults into the live block.
void SetRenderStateDefaults();

void SetAlphaTest(u32 on);
void SetAlphaTestAllowed(u32 on);
void RefreshAlphaRef();
// 1 culling off, 2 counter-clockwise front, 3 clockwise front, GL_CW
// clockwise, any other counter-clockwise. Calls GL directly; the block's
// front face stays unchanged.
void SetCullMode(u32 mode);

void PresetOpaque(tagRENDERSTATE* b);
void PresetAlpha(tagRENDERSTATE* b);
void PresetAdditive(tagRENDERSTATE* b);
void PresetNoBlend(tagRENDERSTATE* b);

// Module matrices.
extern MATRIX4 matWorld, matView, matProjection, matWorldView, matMain, matTexture;
void ResetRenderMatrices();
void SetWorld(const MATRIX4* m);
void SetWorldDirect(const MATRIX4* m);
void SetView(const MATRIX4* m);
void SetProjection(const MATRIX4* m);
void SetScreenOrtho(f32 zNear, f32 zFar);
void SetTextureMatrix(const MATRIX4* m);

// Fog values.
extern u32 bFog;
extern f32 fFogStart, fFogEnd, fFogDensity;
extern u32 dwFogColour;
extern f32 FogColourF[4];
// Far distance the fog range is scaled by: the active camera's, 1 without one.
// The fog's start and end are fractions of the active camera's far distance,
// which the camera set hands in through pfnFogFarDistance (1 without it).
f32 GetFogFarDistance();
extern f32 (*pfnFogFarDistance)();
void SetFog(u32 on);
// The fog data of the last SetFog (on, start, end, 1 / range).
extern f32 FogData[4];

// Current material colours (uploaded by the light code).
struct tagMATERIALCOLOURS
{
    f32 Ambient[4];
    f32 Diffuse[4];
    f32 Specular[4];
    f32 Emissive[4];
    f32 fSpecularPower;
    f32 AmbientTint[4];
    f32 FresnelColor[4];
    f32 fFresnelFuriness;
    f32 fFresnelSheen;
    f32 Extra[4];
    f32 fReserved[2];
    f32 fAlphaValue; // LightCtrl: dwAlphaRef / 255
    f32 fFogValue;   // LightCtrl: -(start x density)^2 x log2 e
};
extern tagMATERIALCOLOURS MaterialColours;
void SetMaterialColourDefaults();

// A material record as the light code passes it (diffuse, ambient, specular,
// emissive, power).
struct tagMATERIAL
{
    f32 Diffuse[4];
    f32 Ambient[4];
    f32 Specular[4];
    f32 Emissive[4];
    f32 fPower;
};
void SetMaterialColours(const tagMATERIAL* m);
void SetAmbientColour(const f32* c);
void SetDiffuseColour(const f32* c);
void SetSpecularColour(const f32* c);
void SetEmissiveColour(const f32* c);
void SetSpecularPower(f32 p);
void SetFresnel(const f32* colour, f32 furiness, f32 sheen);
void SetGreyLevel(f32 level);
void GetGreyLevel(f32* r, f32* g, f32* b);

// Built-in programs: links Basic, Skinning, Terrain and Sprite and creates the
// post-effect shader, which it returns (and keeps in pPostEffectShader).
CShader* CreateBuiltinPrograms();
extern CShader* pPostEffectShader;
void SelectSkinning(u32 on);
void SetBoneMatrix(u32 index, const MATRIX4* m);
