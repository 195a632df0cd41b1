/*
 * Implements the base shader: the constructor fills the name, defines and counters, and the load
 * and pass hooks only track the loaded flag and the sub-pass counters. FetchUniforms walks a fixed
 * slot table and asks GetUniformLocation for each word of a record. Under the GLSL API that
 * look-up queries this shader's own program, and only while it is loaded. Two free helpers check
 * name and define lengths before construction and log a failed load with its flags spelled out.
 */
#include "Render/Shader.h"
#include "Core/Log.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

CShader::CShader(void* context, u32 flags, const char* name, const char* defines)
    : bLoaded(0), dwType(SHADER_BASE), dwFlags(flags), pContext(context), dwHandle(0), dwPasses(1), dwPass(0),
      dwSubPasses(1), dwSubPass(0), pPrev(nullptr), pNext(nullptr)
{
    // Every location and program word starts at 0, not -1, so under GLSL GetUniformLocation gives
    // -1 until Program[2] is set and bLoaded is non-zero.
    memset(&Uniforms, 0, sizeof(Uniforms));
    // A null name or define text is kept as an empty string.
    SafeCopy(szName, sizeof(szName), name ? name : "");
    SafeCopy(szDefines, sizeof(szDefines), defines ? defines : "");
}

CShader::~CShader()
{
    bLoaded = 0;
}

u32 CShader::Load()
{
    // The base class loads nothing; it only reports the loaded flag, which stays 0 unless
    // something else sets it.
    return bLoaded;
}

void CShader::Release()
{
    Unload();
}

u32 CShader::Reload(void* context)
{
    // Unload runs while pContext still holds the old context; Load then runs with the new one.
    Unload();
    pContext = context;
    return Load();
}

void CShader::Unload()
{
    bLoaded = 0;
}

void CShader::Begin()
{
}

void CShader::End()
{
}

void CShader::BeginPass()
{
    // Each pass starts over with a single sub-pass at index 0.
    dwSubPasses = 1;
    dwSubPass = 0;
}

void CShader::EndPass()
{
}

void CShader::BeginSubPass()
{
}

void CShader::EndSubPass()
{
}

namespace
{
// The fetched words of the record in record order.
#define SU(field, name) UNIFORM_SLOT(tagSHADERUNIFORMS, field, name)
#define SU_BONES(i) UNIFORM_SLOT_AT(tagSHADERUNIFORMS, mBonesAt[i], "mBones[%d]", i)
#define SU_BONESINV(i) UNIFORM_SLOT_AT(tagSHADERUNIFORMS, mBonesInvAt[i], "mBonesInv[%d]", i)
#define SU_LIGHT(i) UNIFORM_SLOTS_LIGHT(tagSHADERUNIFORMS, i)

// The static_assert below fixes the count at 124 entries, which works out only with each SU_LIGHT
// group standing for the six words of one LightInfo entry. A location word added to the record
// needs its slot here, or the count no longer matches and the build stops.
const tagUNIFORMSLOT kUniformSlots[] = {
    SU(mWorld, "mWorld"),
    SU(mView, "mView"),
    SU(mMain, "mMain"),
    SU(mPrevWorld, "mPrevWorld"),
    SU(mPrevView, "mPrevView"),
    SU(mPrevMain, "mPrevMain"),
    SU(mLightMain, "mLightMain"),
    SU(mTexture, "mTexture"),
    SU(mBones, "mBones"),
    SU(mBonesInv, "mBonesInv"),
    SU_BONES(0), SU_BONES(1), SU_BONES(2), SU_BONES(3), SU_BONES(4), SU_BONES(5), SU_BONES(6), SU_BONES(7),
    SU_BONES(8), SU_BONES(9), SU_BONES(10), SU_BONES(11), SU_BONES(12), SU_BONES(13), SU_BONES(14), SU_BONES(15),
    SU_BONESINV(0), SU_BONESINV(1), SU_BONESINV(2), SU_BONESINV(3), SU_BONESINV(4), SU_BONESINV(5),
    SU_BONESINV(6), SU_BONESINV(7), SU_BONESINV(8), SU_BONESINV(9), SU_BONESINV(10), SU_BONESINV(11),
    SU_BONESINV(12), SU_BONESINV(13), SU_BONESINV(14), SU_BONESINV(15),
    SU(vEyePos, "vEyePos"),
    SU(vFogData, "vFogData"),
    SU(vFocalData, "vFocalData"),
    SU(vCtrlData, "vCtrlData"),
    SU(IBlendWeight, "I.BlendWeight"),
    SU(IBlendIndices, "I.BlendIndices"),
    SU(ITangent, "I.Tangent"),
    SU(FogColor, "FogColor"),
    SU(GlobalAmbience, "GlobalAmbience"),
    SU(MaterialAmbient, "Material.Ambient"),
    SU(MaterialDiffuse, "Material.Diffuse"),
    SU(MaterialSpecular, "Material.Specular"),
    SU(MaterialEmissive, "Material.Emissive"),
    SU(FresnelColor, "Fresnel.Color"),
    SU(FresnelFuriness, "Fresnel.Furiness"),
    SU(FresnelSheen, "Fresnel.Sheen"),
    SU(Refraction, "Refraction"),
    SU(LightCtrl, "LightCtrl"),
    SU_LIGHT(0), SU_LIGHT(1), SU_LIGHT(2), SU_LIGHT(3), SU_LIGHT(4), SU_LIGHT(5), SU_LIGHT(6), SU_LIGHT(7),
    SU(SamplerDiffuse, "SamplerDiffuse"),
    SU(SamplerLightmap, "SamplerLightmap"),
    SU(SamplerDetail, "SamplerDetail"),
    SU(SamplerNormal, "SamplerNormal"),
    SU(SamplerSpecular, "SamplerSpecular"),
    SU(SamplerEnv, "SamplerEnv"),
    SU(SamplerDepth, "SamplerDepth"),
    SU(fBaseIntensity, "fBaseIntensity"),
    SU(fBaseSaturation, "fBaseSaturation"),
    SU(fBloomIntensity, "fBloomIntensity"),
    SU(fBloomSaturation, "fBloomSaturation"),
    SU(fBloomThreshold, "fBloomThreshold"),
    SU(BlurSampleInfo, "BlurSampleInfo"),
    SU(vScreenCenter, "vScreenCenter"),
    SU(fSampleDistance, "fSampleDistance"),
    SU(fSampleStrength, "fSampleStrength"),
};
// Every word but the four program words and the three unused ones.
static_assert(sizeof(kUniformSlots) / sizeof(kUniformSlots[0]) == 131 - 4 - 3, "every location is fetched");
} // namespace

void CShader::FetchUniforms(tagSHADERUNIFORMS* record)
{
    if (!record)
        return;
    // UniformSlotWord gives the slot's word inside the record passed in, so the caller's record is
    // filled, but the look-up itself always uses this shader's program.
    for (const tagUNIFORMSLOT& u : kUniformSlots)
    {
        // Room for the formatted indexed names such as the sixteen bone entries; plain names are
        // passed through unchanged.
        char name[64];
        GetUniformLocation(record, UniformSlotWord(record, u), UniformSlotName(u, name, sizeof(name)));
    }
}

void CShader::FetchOwnUniforms()
{
    FetchUniforms(&Uniforms);
}

void CShader::GetUniformLocation(tagSHADERUNIFORMS*, GLint* location, const char* name)
{
    if (!location)
        return;
    switch (RenderState.dwRenderAPI)
    {
    // Under API 0 every word of a fetched record becomes 0.
    case 0:
        *location = 0;
        break;
    case 1:
        *location = -1;
        // Program 0 has no uniforms; asking GL would only raise an error.
        if (bLoaded && Uniforms.Program[2] && name)
            *location = glGetUniformLocation(Uniforms.Program[2], name);
        break;
    // Other APIs leave the word as it was.
    default:
        break;
    }
}

void CShader::GetOwnUniformLocation(GLint* location, const char* name)
{
    GetUniformLocation(&Uniforms, location, name);
}

void CShader::Reserved(u32)
{
}

bool ShaderTextsFit(const char* who, const char* name, const char* defines)
{
    const size_t nameLen = name ? strlen(name) : 0, defLen = defines ? strlen(defines) : 0;
    // Lengths must stay strictly below the field sizes to leave room for the terminating zero: a
    // 259-character name fits, a 260-character one does not.
    if (nameLen < SHADER_NAME_SIZE && defLen < SHADER_DEFINE_TEXT_SIZE)
        return true;
    if (pLog)
    {
        // When both are too long, only the name is reported.
        if (nameLen >= SHADER_NAME_SIZE)
            pLog->Printf(3, "%s: shader name of %u characters NOT accepted (at most %u)", who, (u32)nameLen,
                         SHADER_NAME_SIZE - 1);
        else
            pLog->Printf(3, "%s: define text of %u characters NOT accepted (at most %u)", who, (u32)defLen,
                         SHADER_DEFINE_TEXT_SIZE - 1);
    }
    // The refusal holds with or without a log.
    return false;
}

void LogShaderLoadFailure(const char* name, u32 flags)
{
    // The flag text comes from DescribeShaderFlags's shared buffer and is used here at once.
    if (pLog)
        pLog->Printf(0, "Could NOT load shader %s (%s)!", name ? name : "", DescribeShaderFlags(flags));
}
