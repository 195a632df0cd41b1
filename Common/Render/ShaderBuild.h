// Shader build: the feature-flag table and the define texts made from a flag
// word, compiling one GLSL stage with the option header, linking a program
// with the fixed attribute slots, and the program record with the uniform
// locations the renderer sets.
#pragma once
#include "Core/Types.h"

#include <GLES2/gl2.h>

#include <cstddef>

// ShaderFeatureFlags.
enum : u32
{
    SHADERF_INSTANCING = 0x00000001,
    SHADERF_SKINNING = 0x00000002,
    SHADERF_SKINNINGINV = 0x00000004,
    SHADERF_DECALS = 0x00000008,
    SHADERF_DIFFUSEMAP = 0x00000010,
    SHADERF_LIGHTMAP = 0x00000040,
    SHADERF_DETAILMAP = 0x00000020,
    SHADERF_NORMALMAP = 0x00000080,
    SHADERF_ENVMAP = 0x00000100,
    SHADERF_SPECULARMAP = 0x00000200,
    SHADERF_DEPTHMAP = 0x00000400,
    SHADERF_TEXCOORDSGEN = 0x00000800,
    SHADERF_MATERIAL = 0x00001000,
    SHADERF_SHADOW = 0x00002000,
    SHADERF_SHADOW2 = 0x00004000,
    SHADERF_SHADOW3 = 0x00008000,
    SHADERF_LIGHT0 = 0,
    SHADERF_LIGHT1 = 0x00010000,
    SHADERF_LIGHT2 = 0x00020000,
    SHADERF_LIGHT3 = 0x00040000,
    SHADERF_LIGHT4 = 0x00080000,
    SHADERF_LIGHT5 = 0x00100000,
    SHADERF_REFRACTION = 0x00200000,
    SHADERF_WATER = 0x00400000,
    SHADERF_NOSPECULAR = 0x00800000,
    SHADERF_SFXPASS1 = 0x01000000,
    SHADERF_SFXPASS2 = 0x02000000,
    SHADERF_SFXPASS3 = 0x04000000,
    SHADERF_SFXPASS4 = 0x08000000,
    SHADERF_VS = 0x10000000,
    SHADERF_VSSHADOW = 0x20000000,
    SHADERF_PS = 0x40000000,
    SHADERF_PSSHADOW = 0x80000000,
};

struct tagSHADERFLAG
{
    u32 dwMask;
    char szName[64];
};
// The 33 entries of the flag table, in table order.
extern const tagSHADERFLAG ShaderFlagTable[33];

// The record of one linked program: the GL program name and the location of
// every uniform the renderer sets (-1 when the program has none).
struct tagGLPROGRAM
{
    GLuint dwProgram;
    GLint vFeatures, mWorld, mView, mWorldView, mProjection, mMain, mTexture, mBones;
    GLint mBonesAt[16];
    GLint vFogData, vFogColor, LightCtrl;
    struct
    {
        GLint Position, Direction, Diffuse, Specular, Spot, Attenuation;
    } LightInfo[8];
    GLint FresnelColor, FresnelFuriness, FresnelSheen;
    GLint sDiffuse, sDetail, sLight, sEnv, sRoughColor, sRoughLightMap, sRoughNormalMap, sRoughSplatMap;
    GLint sDetail1, sDetail2, sDetail3, sDetail4;
    GLint fBaseIntensity, fBaseSaturation, fBloomIntensity, fBloomSaturation, fBloomThreshold, BlurSampleInfo;
};
static_assert(sizeof(tagGLPROGRAM) == 97 * 4, "the program record is 97 words");

// One location word of a record of uniform locations: its offset in the
// record, the uniform's name and the index a "%d" name is formatted with
// (-1: a plain name).
struct tagUNIFORMSLOT
{
    size_t dwOffset;
    const char* szName;
    int iIndex;
};
#define UNIFORM_SLOT(type, field, name) {offsetof(type, field), name, -1}
#define UNIFORM_SLOT_AT(type, field, name, i) {offsetof(type, field), name, i}
// The six uniforms of light i of a record with a LightInfo[8] member.
#define UNIFORM_SLOTS_LIGHT(type, i)                                                                                  \
    UNIFORM_SLOT_AT(type, LightInfo[i].Position, "LightInfo[%d].Position", i),                                      \
        UNIFORM_SLOT_AT(type, LightInfo[i].Direction, "LightInfo[%d].Direction", i),                                \
        UNIFORM_SLOT_AT(type, LightInfo[i].Diffuse, "LightInfo[%d].Diffuse", i),                                    \
        UNIFORM_SLOT_AT(type, LightInfo[i].Specular, "LightInfo[%d].Specular", i),                                  \
        UNIFORM_SLOT_AT(type, LightInfo[i].Spot, "LightInfo[%d].Spot", i),                                          \
        UNIFORM_SLOT_AT(type, LightInfo[i].Attenuation, "LightInfo[%d].Attenuation", i)
// The slot's uniform name: its own, or formatted with its index into buf.
const char* UniformSlotName(const tagUNIFORMSLOT& slot, char* buf, size_t size);
// The location word of a slot inside a record.
inline GLint* UniformSlotWord(void* record, const tagUNIFORMSLOT& slot)
{
    return (GLint*)((char*)record + slot.dwOffset);
}

// Attribute slots bound before every link.
enum
{
    ATTR_POSITION = 0,
    ATTR_NORMAL = 1,
    ATTR_COLOR0 = 2,
    ATTR_TEXCOORD0 = 3,
    ATTR_TEXCOORD1 = 4,
    ATTR_BLENDWEIGHT = 5,
    ATTR_BLENDINDICES = 6,
    ATTR_EXTRA = 7,
    ATTR_TEXCOORD2 = 9,
    ATTR_TEXCOORD3 = 10,
    ATTR_TEXCOORD4 = 11,
    ATTR_TEXCOORD5 = 12,
};
struct tagATTRIBSLOT
{
    GLuint dwSlot;
    const char* szName;
};
extern const tagATTRIBSLOT ShaderAttribSlots[11];

// Size of the two define text buffers and of the option header.
#define SHADER_DEFINES_SIZE 4224
#define SHADER_HEADER_SIZE 1024

// One "#define " line per flag of the word (last table entry first), then
// the empty lines. The text lives in a module buffer replaced by the next call.
const char* BuildShaderDefines(u32 flags);
// The constant names of the flags joined by " | " (own module buffer).
const char* DescribeShaderFlags(u32 flags);

// Reads a whole shader source file (relative to the working folder) into a
// zero-terminated buffer from MemAlloc; *size gets its length. Null when it
// cannot be read. The one place the shader build touches files.
char* LoadShaderSource(const char* path, size_t* size);

// Builds the option header for a define text (or none) from the current
// render options into out (SHADER_HEADER_SIZE bytes). False when it does
// not fit.
bool BuildShaderHeader(const char* defines, char* out, size_t outSize);

// Compiles one stage (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) from a source
// file with the define text (or none) and the option header. Returns the GL
// shader name, 0 on failure (logged at level 0).
GLuint CompileShaderSource(GLenum type, const char* path, const char* defines);
// Links a vertex and a fragment source into the record; its program name is
// 0 on failure. A record that already holds a program releases it first.
void LinkShaderProgram(tagGLPROGRAM* prog, const char* vsPath, const char* psPath, const char* defines);
// Releases the record's program (if any) and sets its name to 0.
void DeleteShaderProgram(tagGLPROGRAM* prog);
// The same link put off until the record is first made current: until then
// its name is 0 and every location -1. A later link or delete of the record
// drops the pending one.
void DeferShaderProgram(tagGLPROGRAM* prog, const char* vsPath, const char* psPath, const char* defines);
// Links the record's pending program now, if it has one; true when it is
// linked (now or before).
bool LinkPendingProgram(tagGLPROGRAM* prog);

// The built-in programs and the current program record.
extern tagGLPROGRAM glpBasic, glpSkinning, glpTerrain, glpSprite;
extern tagGLPROGRAM* pglpCurrent;
// Makes a program record current (glUseProgram with its program; null: 0),
// linking its pending program first.
void SetCurrentProgram(tagGLPROGRAM* prog);

// Uniform setters: nothing unless the render API is GLSL and the location is
// not -1. The first five take the address of a location word; the matrix
// setters and SetUniformInt take the location itself (the last two test only
// the location).
void SetUniformFloat(const GLint* loc, f32 v);
void SetUniformFloatArray(const GLint* loc, u32 count, const f32* v);
void SetUniformVec4(const GLint* loc, f32 x, f32 y, f32 z, f32 w);
void SetUniformVec4v(const GLint* loc, const f32* v);
void SetUniformVec4Array(const GLint* loc, u32 count, const f32* v);
void SetUniformMatrix(GLint loc, const f32* m);
void SetUniformMatrixAt(GLint loc, const f32* m);
void SetUniformInt(GLint loc, i32 v);
