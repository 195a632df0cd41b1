/*
 * Builds GLSL programs from source files. Flag words become #define text, and a header made from
 * the render state is put in front of each source. The vertex and fragment stages are compiled and
 * linked with fixed attribute locations, and the program's uniform locations are fetched into its
 * record. DeferShaderProgram can put a link off; SetCurrentProgram or LinkPendingProgram then
 * makes it the first time the record is used, with at most 16 links waiting at once. pglpCurrent
 * tracks the record last bound so that deleting it unbinds it, and the SetUniform helpers skip
 * absent (-1) locations.
 */
#include "Render/ShaderBuild.h"
#include "Core/XFile.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"
#include "Render/Shader.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

// Each entry pairs a flag mask with its define suffix; both text builders walk the table from
// index 32 down to 0.
const tagSHADERFLAG ShaderFlagTable[33] = {
    {SHADERF_INSTANCING, "_INSTANCING"},   {SHADERF_SKINNING, "_SKINNING"},
    {SHADERF_SKINNINGINV, "_SKINNINGINV"}, {SHADERF_DECALS, "_DECALS"},
    {SHADERF_DIFFUSEMAP, "_DIFFUSEMAP"},   {SHADERF_LIGHTMAP, "_LIGHTMAP"},
    {SHADERF_DETAILMAP, "_DETAILMAP"},     {SHADERF_NORMALMAP, "_NORMALMAP"},
    {SHADERF_ENVMAP, "_ENVMAP"},           {SHADERF_SPECULARMAP, "_SPECULARMAP"},
    {SHADERF_DEPTHMAP, "_DEPTHMAP"},       {SHADERF_TEXCOORDSGEN, "_TEXCOORDSGEN"},
    {SHADERF_MATERIAL, "_MATERIAL"},       {SHADERF_SHADOW, "_SHADOW"},
    {SHADERF_SHADOW2, "_SHADOW2"},         {SHADERF_SHADOW3, "_SHADOW3"},
    {SHADERF_LIGHT0, "_LIGHT0"},           {SHADERF_LIGHT1, "_LIGHT1"},
    {SHADERF_LIGHT2, "_LIGHT2"},           {SHADERF_LIGHT3, "_LIGHT3"},
    {SHADERF_LIGHT4, "_LIGHT4"},           {SHADERF_LIGHT5, "_LIGHT5"},
    {SHADERF_REFRACTION, "_REFRACTION"},   {SHADERF_WATER, "_WATER"},
    {SHADERF_NOSPECULAR, "_NOSPECULAR"},   {SHADERF_SFXPASS1, "_SFXPASS1"},
    {SHADERF_SFXPASS2, "_SFXPASS2"},       {SHADERF_SFXPASS3, "_SFXPASS3"},
    {SHADERF_SFXPASS4, "_SFXPASS4"},       {SHADERF_VS, "_VS"},
    {SHADERF_VSSHADOW, "_VSSHADOW"},       {SHADERF_PS, "_PS"},
    {SHADERF_PSSHADOW, "_PSSHADOW"},
};

// Bound to every program before its link, so each attribute name gets the same slot in every
// program.
const tagATTRIBSLOT ShaderAttribSlots[11] = {
    {ATTR_POSITION, "vPosition"},       {ATTR_NORMAL, "vNormal"},           {ATTR_COLOR0, "vColor0"},
    {ATTR_TEXCOORD0, "vTexCoord0"},     {ATTR_TEXCOORD1, "vTexCoord1"},     {ATTR_BLENDWEIGHT, "vBlendWeight"},
    {ATTR_BLENDINDICES, "vBlendIndices"}, {ATTR_TEXCOORD2, "vTexCoord2"},   {ATTR_TEXCOORD3, "vTexCoord3"},
    {ATTR_TEXCOORD4, "vTexCoord4"},     {ATTR_TEXCOORD5, "vTexCoord5"},
};

tagGLPROGRAM glpBasic, glpSkinning, glpTerrain, glpSprite;
tagGLPROGRAM* pglpCurrent = nullptr;

// Shared result buffers: each call of BuildShaderDefines or DescribeShaderFlags overwrites what
// the previous call returned.
static char s_szDefines[SHADER_DEFINES_SIZE];
static char s_szDescription[SHADER_DEFINES_SIZE];

// Appends text to a zero-terminated buffer; false (buffer unchanged) when it
// does not fit.
static bool Append(char* buf, size_t size, size_t* len, const char* text)
{
    size_t n = strlen(text);
    // The >= keeps a byte for the zero: with size 8 and len 3, a four-character text fits (7 < 8)
    // and a five-character one does not.
    if (*len + n >= size)
        return false;
    // The text's terminator is copied too, so the buffer stays zero-terminated after each append.
    memcpy(buf + *len, text, n + 1);
    *len += n;
    return true;
}

const char* BuildShaderDefines(u32 flags)
{
    // The whole table gives about 600 characters: the buffer always holds it.
    size_t len = 0;
    s_szDefines[0] = 0;
    // Defines come out in reverse table order: SKINNING with DIFFUSEMAP gives the _DIFFUSEMAP line
    // before the _SKINNING line, each ending in CR LF.
    for (int i = 32; i >= 0; --i)
        if (ShaderFlagTable[i].dwMask & flags)
        {
            Append(s_szDefines, sizeof(s_szDefines), &len, "#define ");
            Append(s_szDefines, sizeof(s_szDefines), &len, ShaderFlagTable[i].szName);
            Append(s_szDefines, sizeof(s_szDefines), &len, "\r\n");
        }
    // The closing pair of CR LF is added even when no flag is set, so flags of 0 give just that
    // text.
    Append(s_szDefines, sizeof(s_szDefines), &len, "\r\n\r\n");
    return s_szDefines;
}

const char* DescribeShaderFlags(u32 flags)
{
    size_t len = 0;
    s_szDescription[0] = 0;
    // Same reverse order, with the separator only between names: SKINNING with DIFFUSEMAP reads
    // "SHADERF_DIFFUSEMAP | SHADERF_SKINNING", and flags of 0 give an empty string.
    for (int i = 32; i >= 0; --i)
        if (ShaderFlagTable[i].dwMask & flags)
        {
            if (len)
                Append(s_szDescription, sizeof(s_szDescription), &len, " | ");
            Append(s_szDescription, sizeof(s_szDescription), &len, "SHADERF");
            Append(s_szDescription, sizeof(s_szDescription), &len, ShaderFlagTable[i].szName);
        }
    return s_szDescription;
}

char* LoadShaderSource(const char* path, size_t* size)
{
    *size = 0;
    if (!path || !*path || !pXFile)
        return nullptr;
    u32 n = 0;
    u8* data = pXFile->ReadAll(path, &n);
    // Sources are small texts: anything above 16 MB is not one.
    if (!data || n > 16 * 1024 * 1024)
    {
        MemFree(data);
        return nullptr;
    }
    // One byte is added for the terminating zero so the text can be used as a C string; when the
    // grow fails, the original block is freed here.
    char* buf = (char*)MemRealloc(data, (size_t)n + 1);
    if (!buf)
    {
        MemFree(data);
        return nullptr;
    }
    buf[n] = 0;
    *size = n;
    return buf;
}

bool BuildShaderHeader(const char* defines, char* out, size_t outSize)
{
    size_t len = 0;
    // With no room at all nothing is written, not even the zero.
    if (!outSize)
        return false;
    out[0] = 0;
    const tagRENDERSTATE& rs = RenderState;
    bool ok = true;
    // The caller's defines come first, followed by a line break, then one line per render-state
    // switch; bFog is a global, not a field of the render state.
    if (defines)
        ok = Append(out, outSize, &len, defines) && Append(out, outSize, &len, "\n");
    if (ok && rs.bInstancing)
        ok = Append(out, outSize, &len, "#define _INSTANCING\n");
    if (ok && !rs.bLighting)
        ok = Append(out, outSize, &len, "#define _NOLIGHT\n");
    if (ok && !rs.bSpecular)
        ok = Append(out, outSize, &len, "#define _NOSPECULAR\n");
    if (ok && rs.bFresnel)
        ok = Append(out, outSize, &len, "#define _FRESNEL\n");
    if (ok && bFog)
        ok = Append(out, outSize, &len, "#define _FOG\n");
    if (ok && rs.bAlphaTestAllowed)
        ok = Append(out, outSize, &len, "#define _ALPHAKILL\n");
    // A header that does not fit is emptied rather than cut short, and false tells the caller to
    // treat it as an error.
    if (!ok)
        out[0] = 0;
    return ok;
}

// Logs a shader or program error at level 0: the fixed head, the paths, the
// defines (when given) and the GL info log (when there is one). Everything
// after the head is text from files or GL and never a format.
static void LogShaderError(const char* head, const char* path1, const char* path2, const char* defines,
                           const char* info)
{
    if (!pLog)
        return;
    // The 16 extra bytes cover the up to three line breaks and the terminator.
    size_t n = strlen(head) + strlen(path1) + (path2 ? strlen(path2) : 0) + (defines ? strlen(defines) : 0) +
               (info ? strlen(info) : 0) + 16;
    char* msg = (char*)MemAlloc(n);
    if (!msg)
    {
        // Without memory, only the head and the first path are logged.
        pLog->Printf(0, "%s%s", head, path1);
        return;
    }
    size_t len = 0;
    msg[0] = 0;
    Append(msg, n, &len, head);
    Append(msg, n, &len, path1);
    if (path2)
    {
        Append(msg, n, &len, "\n");
        Append(msg, n, &len, path2);
    }
    if (defines)
    {
        Append(msg, n, &len, "\n");
        Append(msg, n, &len, defines);
    }
    if (info)
    {
        Append(msg, n, &len, "\n");
        Append(msg, n, &len, info);
    }
    pLog->Printf(0, "%s", msg);
    MemFree(msg);
}

// The info log of a shader or program (MemAlloc'd), null when it is empty.
static char* GetInfoLog(GLuint obj, bool program)
{
    GLint n = 0;
    if (program)
        glGetProgramiv(obj, GL_INFO_LOG_LENGTH, &n);
    else
        glGetShaderiv(obj, GL_INFO_LOG_LENGTH, &n);
    if (n <= 0)
        return nullptr;
    // One byte beyond the reported length so a terminator can always be placed.
    char* text = (char*)MemAlloc((size_t)n + 1);
    if (!text)
        return nullptr;
    GLsizei got = 0;
    if (program)
        glGetProgramInfoLog(obj, n, &got, text);
    else
        glGetShaderInfoLog(obj, n, &got, text);
    // A count outside 0..n is taken as nothing written, which keeps text[got] inside the buffer.
    if (got < 0 || got > n)
        got = 0;
    text[got] = 0;
    // A log holding only a zero counts as no log.
    if (!text[0])
    {
        MemFree(text);
        return nullptr;
    }
    return text;
}

GLuint CompileShaderSource(GLenum type, const char* path, const char* defines)
{
    if (!path)
        path = "";
    size_t size = 0;
    char* src = LoadShaderSource(path, &size);
    if (!src)
    {
        // Every failure below returns 0 after logging, except a failed allocation of the joined
        // text, which returns 0 without a message.
        LogShaderError("\nShader error!\n", path, nullptr, nullptr, "Could NOT load file!");
        return 0;
    }
    // A source file ends with a line break, which is dropped; a file without
    // one keeps its last character.
    if (size && src[size - 1] == '\n')
    {
        // A 15-byte source ending in CR LF keeps 13 bytes; one ending in a bare LF loses only that
        // byte.
        src[--size] = 0;
        if (size && src[size - 1] == '\r')
            src[--size] = 0;
    }

    char header[SHADER_HEADER_SIZE];
    if (!BuildShaderHeader(defines, header, sizeof(header)))
    {
        MemFree(src);
        LogShaderError("\nShader error!\n", path, nullptr, defines, "Defines too long!");
        return 0;
    }
    size_t headerLen = strlen(header);
    // Room for the header, the trimmed source and one zero; the source's own terminator is copied
    // with it.
    char* text = (char*)MemAlloc(headerLen + size + 1);
    if (!text)
    {
        MemFree(src);
        return 0;
    }
    memcpy(text, header, headerLen);
    memcpy(text + headerLen, src, size + 1);
    MemFree(src);

    GLuint shader = glCreateShader(type);
    if (!shader)
    {
        MemFree(text);
        LogShaderError("\nShader error!\n", path, nullptr, defines, "Could NOT create shader!");
        return 0;
    }
    // One string and a null length array, so GL reads the text up to its zero.
    const GLchar* strings[1] = {text};
    glShaderSource(shader, 1, strings, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
    {
        // A failure without an info log is still a failure.
        char* info = GetInfoLog(shader, false);
        LogShaderError("\nShader error!\n", path, nullptr, defines, info ? info : "");
        MemFree(info);
        // A failed compile gives the caller 0; any non-zero shader returned belongs to the caller.
        glDeleteShader(shader);
        shader = 0;
    }
    MemFree(text);
    return shader;
}

// The location words of the record in record order.
#define UNI(field, name) UNIFORM_SLOT(tagGLPROGRAM, field, name)
#define UNI_LIGHT(i) UNIFORM_SLOTS_LIGHT(tagGLPROGRAM, i)
#define UNI_BONE(i) UNIFORM_SLOT_AT(tagGLPROGRAM, mBonesAt[i], "mBones[%d]", i)

// FetchProgramUniforms walks every entry and asks GL for each name.
static const tagUNIFORMSLOT s_UniformSlots[96] = {
    UNI(vFeatures, "vFeatures"),
    UNI(mWorld, "mWorld"),
    UNI(mView, "mView"),
    UNI(mWorldView, "mWorldView"),
    UNI(mProjection, "mProjection"),
    UNI(mMain, "mMain"),
    UNI(mTexture, "mTexture"),
    UNI(mBones, "mBones"),
    UNI_BONE(0), UNI_BONE(1), UNI_BONE(2), UNI_BONE(3), UNI_BONE(4), UNI_BONE(5), UNI_BONE(6), UNI_BONE(7),
    UNI_BONE(8), UNI_BONE(9), UNI_BONE(10), UNI_BONE(11), UNI_BONE(12), UNI_BONE(13), UNI_BONE(14), UNI_BONE(15),
    UNI(vFogData, "vFogData"),
    UNI(vFogColor, "vFogColor"),
    UNI(LightCtrl, "LightCtrl"),
    UNI_LIGHT(0), UNI_LIGHT(1), UNI_LIGHT(2), UNI_LIGHT(3), UNI_LIGHT(4), UNI_LIGHT(5), UNI_LIGHT(6), UNI_LIGHT(7),
    UNI(FresnelColor, "Fresnel.Color"),
    UNI(FresnelFuriness, "Fresnel.Furiness"),
    UNI(FresnelSheen, "Fresnel.Sheen"),
    UNI(sDiffuse, "sDiffuse"),
    UNI(sDetail, "sDetail"),
    UNI(sLight, "sLight"),
    UNI(sEnv, "sEnv"),
    UNI(sRoughColor, "sRoughColor"),
    UNI(sRoughLightMap, "sRoughLightMap"),
    UNI(sRoughNormalMap, "sRoughNormalMap"),
    UNI(sRoughSplatMap, "sRoughSplatMap"),
    UNI(sDetail1, "sDetail1"),
    UNI(sDetail2, "sDetail2"),
    UNI(sDetail3, "sDetail3"),
    UNI(sDetail4, "sDetail4"),
    UNI(fBaseIntensity, "fBaseIntensity"),
    UNI(fBaseSaturation, "fBaseSaturation"),
    UNI(fBloomIntensity, "fBloomIntensity"),
    UNI(fBloomSaturation, "fBloomSaturation"),
    UNI(fBloomThreshold, "fBloomThreshold"),
    UNI(BlurSampleInfo, "BlurSampleInfo"),
};

const char* UniformSlotName(const tagUNIFORMSLOT& slot, char* buf, size_t size)
{
    // A negative index marks a plain name; otherwise szName is a format with one %d, so
    // "mBones[%d]" with index 3 gives "mBones[3]".
    if (slot.iIndex < 0)
        return slot.szName;
    snprintf(buf, size, slot.szName, slot.iIndex);
    return buf;
}

static void FetchProgramUniforms(tagGLPROGRAM* prog)
{
    for (const tagUNIFORMSLOT& u : s_UniformSlots)
    {
        char name[64];
        *UniformSlotWord(prog, u) = glGetUniformLocation(prog->dwProgram, UniformSlotName(u, name, sizeof(name)));
    }
}

namespace
{
void DropPending(const tagGLPROGRAM* prog);
}

void DeleteShaderProgram(tagGLPROGRAM* prog)
{
    if (!prog)
        return;
    // A waiting link for this record is dropped first, so a later SetCurrentProgram does not make
    // it.
    DropPending(prog);
    if (prog->dwProgram)
    {
        // Unbinding first keeps pglpCurrent from naming a record whose program is gone; the
        // location words are left as they were and only dwProgram is cleared.
        if (pglpCurrent == prog)
        {
            glUseProgram(0);
            pglpCurrent = nullptr;
        }
        glDeleteProgram(prog->dwProgram);
    }
    prog->dwProgram = 0;
}

// Links put off until their record is first used: the record and what its
// link takes.
namespace
{
struct tagPENDINGLINK
{
    tagGLPROGRAM* pProgram;
    char szVS[MAX_PATH_LEN], szPS[MAX_PATH_LEN];
    char szDefines[SHADER_DEFINE_TEXT_SIZE + SHADER_DEFINES_SIZE];
    bool bDefines;
};
tagPENDINGLINK s_Pending[16];

tagPENDINGLINK* FindPending(const tagGLPROGRAM* prog)
{
    for (tagPENDINGLINK& p : s_Pending)
        if (p.pProgram == prog)
            return &p;
    return nullptr;
}

void DropPending(const tagGLPROGRAM* prog)
{
    if (tagPENDINGLINK* p = FindPending(prog))
        p->pProgram = nullptr;
}
} // namespace

void DeferShaderProgram(tagGLPROGRAM* prog, const char* vsPath, const char* psPath, const char* defines)
{
    if (!prog)
        return;
    // Any earlier program or waiting link of the record goes first; the record's own entry is then
    // reused, or else the first free one of the 16.
    DeleteShaderProgram(prog);
    tagPENDINGLINK* slot = FindPending(prog);
    if (!slot)
        slot = FindPending(nullptr);
    // With no free entry, or names too long to keep, the link is made now.
    if (!slot || (vsPath && strlen(vsPath) >= sizeof(slot->szVS)) || (psPath && strlen(psPath) >= sizeof(slot->szPS)) ||
        (defines && strlen(defines) >= sizeof(slot->szDefines)))
    {
        LinkShaderProgram(prog, vsPath, psPath, defines);
        return;
    }
    // Nothing is known of the program yet: every location is absent.
    memset(prog, 0xFF, sizeof(*prog));
    prog->dwProgram = 0;
    slot->pProgram = prog;
    SafeCopy(slot->szVS, sizeof(slot->szVS), vsPath ? vsPath : "");
    SafeCopy(slot->szPS, sizeof(slot->szPS), psPath ? psPath : "");
    // A null define text is kept apart from an empty one, so the later link passes null again.
    slot->bDefines = defines != nullptr;
    SafeCopy(slot->szDefines, sizeof(slot->szDefines), defines ? defines : "");
}

bool LinkPendingProgram(tagGLPROGRAM* prog)
{
    if (!prog)
        return false;
    if (tagPENDINGLINK* p = FindPending(prog))
    {
        static tagPENDINGLINK link; // the entry is dropped by the link
        link = *p;
        LinkShaderProgram(prog, link.szVS, link.szPS, link.bDefines ? link.szDefines : nullptr);
    }
    // True only when the record holds a program: a failed link gives false, as does a record that
    // never waited and was never linked.
    return prog->dwProgram != 0;
}

void LinkShaderProgram(tagGLPROGRAM* prog, const char* vsPath, const char* psPath, const char* defines)
{
    if (!prog)
        return;
    DropPending(prog);
    // A record being rebuilt gives its previous program back to GL.
    if (prog->dwProgram)
    {
        if (pglpCurrent == prog)
            glUseProgram(0);
        glDeleteProgram(prog->dwProgram);
    }
    prog->dwProgram = 0;
    // The fragment stage is compiled only when the vertex stage succeeded; both stages get the
    // same defines.
    GLuint vs = CompileShaderSource(GL_VERTEX_SHADER, vsPath, defines);
    GLuint ps = vs ? CompileShaderSource(GL_FRAGMENT_SHADER, psPath, defines) : 0;
    GLuint program = 0;
    if (vs && ps)
    {
        program = glCreateProgram();
        if (program)
        {
            glAttachShader(program, vs);
            glAttachShader(program, ps);
            // Attribute locations must be bound before glLinkProgram, which is when GL applies
            // them.
            for (const tagATTRIBSLOT& a : ShaderAttribSlots)
                glBindAttribLocation(program, a.dwSlot, a.szName);
            glLinkProgram(program);
            GLint status = GL_FALSE;
            glGetProgramiv(program, GL_LINK_STATUS, &status);
            if (status != GL_TRUE)
            {
                // A failure without an info log is still a failure.
                char* info = GetInfoLog(program, true);
                LogShaderError("\nProgram error!\n", vsPath ? vsPath : "", psPath ? psPath : "", defines,
                               info ? info : "");
                MemFree(info);
                glDeleteProgram(program);
                program = 0;
            }
        }
    }
    // On any failure dwProgram stays 0 and the location words are not fetched again, so
    // SetCurrentProgram binds program 0 for this record.
    if (!program)
    {
        if (vs)
            glDeleteShader(vs);
        if (ps)
            glDeleteShader(ps);
        return;
    }
    // The stages stay attached; marked for deletion they go with the program.
    glDeleteShader(vs);
    glDeleteShader(ps);
    prog->dwProgram = program;
    // Locations are fetched only after dwProgram is set, since the look-up reads it.
    FetchProgramUniforms(prog);
}

void SetCurrentProgram(tagGLPROGRAM* prog)
{
    // A record whose program is still 0 gets its waiting link here, on first use. If none waits or
    // the link fails, program 0 is bound while pglpCurrent still points at the record.
    if (prog && !prog->dwProgram)
        LinkPendingProgram(prog);
    pglpCurrent = prog;
    glUseProgram(prog ? prog->dwProgram : 0);
}

static inline bool UniformOk(const GLint* loc)
{
    // Uniforms are sent only under render API 1, and only for a location pointer that is non-null
    // and not -1.
    return RenderState.dwRenderAPI == 1 && loc && *loc != -1;
}

void SetUniformFloat(const GLint* loc, f32 v)
{
    if (UniformOk(loc))
        glUniform1f(*loc, v);
}

void SetUniformFloatArray(const GLint* loc, u32 count, const f32* v)
{
    if (UniformOk(loc))
        glUniform1fv(*loc, (GLsizei)count, v);
}

void SetUniformVec4(const GLint* loc, f32 x, f32 y, f32 z, f32 w)
{
    if (UniformOk(loc))
        glUniform4f(*loc, x, y, z, w);
}

void SetUniformVec4v(const GLint* loc, const f32* v)
{
    if (UniformOk(loc))
        glUniform4fv(*loc, 1, v);
}

void SetUniformVec4Array(const GLint* loc, u32 count, const f32* v)
{
    if (UniformOk(loc))
        glUniform4fv(*loc, (GLsizei)count, v);
}

// Takes the location by value; like the pointer forms, it sends nothing outside API 1.
void SetUniformMatrix(GLint loc, const f32* m)
{
    if (RenderState.dwRenderAPI == 1 && loc != -1)
        glUniformMatrix4fv(loc, 1, GL_FALSE, m);
}

void SetUniformMatrixAt(GLint loc, const f32* m)
{
    // Only a -1 location is skipped; the render API is not checked.
    if (loc != -1)
        glUniformMatrix4fv(loc, 1, GL_FALSE, m);
}

void SetUniformInt(GLint loc, i32 v)
{
    // As in SetUniformMatrixAt, only a -1 location is skipped and the render API is not checked.
    if (loc != -1)
        glUniform1i(loc, v);
}
