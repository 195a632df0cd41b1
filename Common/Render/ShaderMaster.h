// The shader master: the one owner of every shader. It creates a shader of
// the class a type code names, keeps all shaders in a list (the vertex
// shaders in a second one) and indexes them by flag word in a hash.
#pragma once
#include "Core/IniFile.h"
#include "Core/Types.h"
#include "Render/Shader.h"

#define SHADER_HASH_BUCKETS 4096

struct tagSHADERHASHNODE
{
    u32 dwHash;
    u32 dwBucket;
    u32 dwKey;
    CShader* pShader;
    uintptr_t Spare[4];
    tagSHADERHASHNODE* pPrev;
    tagSHADERHASHNODE* pNext;
};

// A node of the vertex-shader list.
struct tagSHADERNODE
{
    tagSHADERNODE* pPrev;
    tagSHADERNODE* pNext;
    CShader* pShader;
};

// One entry of the shader library: the shader BuildLibrary made for a type,
// flag word and name.
struct tagSHADERLIBENTRY
{
    CShader* pShader;
    u32 dwType;
    u32 dwFlags;
    char szName[SHADER_NAME_SIZE];
};

// A permutation list: every combination of the optional flags over the base.
struct tagSHADERPERMS
{
    u32 dwCount; // permutations in pFlags (filled by ExpandShaderPermutations)
    u32* pFlags;
    u32 dwType;
    u32 n; // the base plus the optional flags
    u32 dwBase;
    u32 Optional[31];
    char szName[SHADER_NAME_SIZE];
};

// Drawing callback of RunShader, called once per sub-pass.
typedef void (*PFNSHADERCALLBACK)(void* a, void* b);

// The failure code of the operations that return one.
#define SHADER_E_FAIL 0x80004005u

class CShaderMaster
{
public:
    CShaderMaster();
    virtual ~CShaderMaster();
    virtual u32 Init(void* context);
    virtual void Release();

    // Creates a shader for a type code (see the class table); null when the
    // type's class is not available, when type 0x10000 has no name, or when
    // memory runs out. The shader is returned loaded or not.
    CShader* CreateShader(u32 type, u32 flags, const char* name, const char* defines);
    void DestroyShader(CShader* shader);

    // The djb2 hash of a flag word (its four bytes from the lowest).
    static u32 HashFlags(u32 flags);
    // First shader of the hash with this key (null when none).
    CShader* FindInHash(u32 key) const;

    // The key GetShader and FindShader look for: bit 31 gives exactly
    // SHADERF_PSSHADOW; the normal-map flag goes while normal maps are off,
    // the material flag while they are on without a light flag.
    static u32 NormaliseFlags(u32 flags);
    // The shader of the flags (the last one made first), else a new basic
    // material shader, else the fallback shader.
    CShader* GetShader(u32 flags);
    // The shader of the flags with exactly this name, else a new named
    // shader, else the fallback shader.
    CShader* FindShader(u32 flags, const char* name, const char* defines);
    // A new loaded shader, or 0 (the shader made is destroyed when it did
    // not load).
    CShader* CreateBasicShader(u32 flags);
    CShader* CreateNamedShader(u32 flags, const char* name, const char* defines);

    // Shaders sharing a bit with the mask are rebuilt with fresh defines and
    // indexed under their (possibly new) flags; the objects stay the same.
    void ReloadShaders(u32 ignored, u32 mask);
    void ResetShaders();
    void ReleaseCurrent();
    void ReleaseAllShaders();

    // The pass loop: BeginPass, the sub-passes with the callback, EndPass,
    // for every pass left (the pass index is not reset). Returns 0.
    u32 RunShader(CShader* shader, PFNSHADERCALLBACK callback, void* a, void* b);
    u32 BeginShader(CShader* shader);
    void SetCurrentShader(CShader* shader);
    void ClearCurrentShader();
    CShader* GetCurrentShader() const;
    // A type below 0x10000: the first shader of that type; a larger value:
    // the shader at that address when it is one of the list. The first
    // shader when nothing matches.
    CShader* FindShaderByType(uintptr_t typeOrShader) const;
    static u32 GetShaderFlags(const CShader* shader);

    // Makes the shader library (the built-in table, or every permutation with
    // dwLibraryMode set) and the shaders the INI object's "Shaders" section
    // lists. Returns 1.
    u32 BuildLibrary();
    static void ExpandShaderPermutations(tagSHADERPERMS* list);
    static void FreePermutations(tagSHADERPERMS* list);

    // Uniform updates of the shaders' own records.
    u32 UpdateShaderMatrices(CShader* shader);
    void UpdateViewUniforms();
    void UpdateWorldUniforms();
    void UpdateMaterialUniforms(CShader* shader);
    void UpdateMaterialDiffuse(CShader* shader, const f32* colour);
    void UploadLights(CShader* vertexShader, CShader* pixelShader);
    // The light flags of the current light count for vertex and pixel shaders.
    static void GetLightFlags(u32* vertexFlags, u32* pixelFlags);

    // Runs an outside shader compiler (the command line split at blanks,
    // double quotes group; no shell) in "Data/Shaders" under the application
    // folder, logging its output. Returns its exit code, 2 when it cannot be
    // started.
    static int RunShaderCompiler(const char* commandLine);
    static u32 LogShaderFailure(const char* name, u32 flags);

    u32 bInitialised;
    u32 dwLibraryMode;
    void* pContext;
    CShader* pCurrent;
    u32 dwOverrideMask;
    u32 dwLibraryCount;
    // Every shader in creation order.
    CShader* pShadersHead;
    CShader* pShadersTail;
    u32 dwShaderCount;
    // The vertex shaders (and pipeline shaders).
    tagSHADERNODE* pVertexHead;
    tagSHADERNODE* pVertexTail;
    u32 dwVertexCount;
    tagSHADERHASHNODE* ShaderHash[SHADER_HASH_BUCKETS];
    tagSHADERHASHNODE* pHashCursor;
    CIniFile Ini;

private:
    void InsertHash(u32 key, CShader* shader);
    void RemoveHash(u32 key, CShader* shader);
    void AppendShader(CShader* shader);
    void UnlinkShader(CShader* shader);
    void FreeLists();
    // Frees every node of the hash (the shaders they point at stay).
    void ClearHash();
};

extern CShaderMaster* pShaderMaster;
// The current shadow flag (SHADERF_SHADOW.. or 0) that creation puts in place
// of the shadow flags.
extern u32 dwShadowFlag;
// The fallback shaders handed out when a lookup fails (0 in this system).
extern CShader* pFallbackVS;
extern CShader* pFallbackPS;

// The library table made by BuildLibrary (dwLibraryCount entries).
extern tagSHADERLIBENTRY* pShaderLibrary;
// The built-in library table and the five permutation lists.
extern const tagSHADERLIBENTRY BuiltinShaderLibrary[4];
extern tagSHADERPERMS ShaderPermutations[5];
// Sets dwShadowFlag from the render state's shadow mode.
void SetShadowFlag();
// The uniform-update vectors: eye position, focal data, control vector.
extern f32 ShaderEyePos[4], ShaderFocalData[4], ShaderCtrlData[4];

// The light-uniform table: 8 lights x {position, direction, diffuse,
// specular, spot, attenuation}, four floats each.
struct tagLIGHTUNIFORMS
{
    f32 Position[4], Direction[4], Diffuse[4], Specular[4], Spot[4], Attenuation[4];
};
extern tagLIGHTUNIFORMS LightUniforms[8];
void ClearLightUniformTable();
