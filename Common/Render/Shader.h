// The base shader: one shader permutation with its feature flags, source
// name, define text, uniform record and pass counters. The shader master
// owns every shader; the post-effect and material classes derive from it
// (ShaderPost.h).
#pragma once
#include "Core/Types.h"

#include <GLES2/gl2.h>

// Room of a shader's name and define text (with the terminating zero).
#define SHADER_NAME_SIZE 260
#define SHADER_DEFINE_TEXT_SIZE 1024

// The uniform record of a shader: four words of program data (the third is
// the GL program every look-up of the shader uses), then the uniform
// locations (-1 when absent; the Unused words are never fetched and keep 0).
struct tagSHADERUNIFORMS
{
    u32 Program[4];
    GLint mWorld, mView, Unused0;
    GLint mMain, mPrevWorld, mPrevView, mPrevMain, mLightMain, mTexture, mBones, mBonesInv;
    GLint mBonesAt[16];
    GLint mBonesInvAt[16];
    GLint vEyePos, vFogData, vFocalData, vCtrlData, Unused1;
    GLint IBlendWeight, IBlendIndices, ITangent, FogColor, GlobalAmbience, MaterialAmbient, MaterialDiffuse,
        MaterialSpecular;
    GLint MaterialEmissive, Unused2;
    GLint FresnelColor, FresnelFuriness, FresnelSheen, Refraction, LightCtrl;
    struct
    {
        GLint Position, Direction, Diffuse, Specular, Spot, Attenuation;
    } LightInfo[8];
    GLint SamplerDiffuse, SamplerLightmap, SamplerDetail, SamplerNormal, SamplerSpecular, SamplerEnv, SamplerDepth;
    GLint fBaseIntensity, fBaseSaturation, fBloomIntensity, fBloomSaturation, fBloomThreshold, BlurSampleInfo,
        vScreenCenter, fSampleDistance, fSampleStrength;
};
static_assert(sizeof(tagSHADERUNIFORMS) == 131 * 4, "the uniform record is 131 words");

// Class codes (dwType).
enum : u32
{
    SHADER_BASE = 0,
    SHADER_SHADOW = 3,
    SHADER_BLOOM = 4, // also CShaderPipeline
    SHADER_BLUR = 6,
    SHADER_BW = 7,
    SHADER_FABRIC = 8,
    SHADER_TOON = 9,
    SHADER_TOON2 = 10,
    SHADER_MATERIAL = 0x10000,
};

class CShader
{
public:
    // The name and define text must fit their fields; CShaderMaster checks
    // before it constructs (ShaderTextsFit).
    CShader(void* context, u32 flags, const char* name, const char* defines);
    virtual ~CShader();
    virtual u32 Load();
    virtual void Release();
    virtual u32 Reload(void* context);
    virtual void Unload();
    virtual void Begin();
    virtual void End();
    virtual void BeginPass();
    virtual void EndPass();
    virtual void BeginSubPass();
    virtual void EndSubPass();
    // Fills every location of a record through GetUniformLocation.
    virtual void FetchUniforms(tagSHADERUNIFORMS* record);
    virtual void FetchOwnUniforms();
    // Render API 0: 0. GLSL: -1, and the location in the shader's own program
    // while loaded (the record does not choose the program). Other APIs:
    // nothing.
    virtual void GetUniformLocation(tagSHADERUNIFORMS* record, GLint* location, const char* name);
    virtual void GetOwnUniformLocation(GLint* location, const char* name);
    virtual void Reserved(u32 word);

    u32 bLoaded;
    u32 dwType;
    u32 dwFlags;
    void* pContext;
    u32 dwHandle;
    tagSHADERUNIFORMS Uniforms;
    u32 dwPasses, dwPass;
    u32 dwSubPasses, dwSubPass;
    char szName[SHADER_NAME_SIZE];
    char szDefines[SHADER_DEFINE_TEXT_SIZE];
    CShader* pPrev;
    CShader* pNext;
};

// Whether a name and a define text (either may be null) fit a shader's
// fields; the one that does not is logged with the object's name.
bool ShaderTextsFit(const char* who, const char* name, const char* defines);
// "Could NOT load shader %s (%s)!" at level 0 with the name and the flags'
// description.
void LogShaderLoadFailure(const char* name, u32 flags);
