// The shader master: the one owner of every shader. It creates a shader of
// the class a type code names, keeps all shaders in a list (the vertex
// shaders in a second one) and indexes them by flag word in a hash.
#pragma once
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

// The light-uniform table: 8 lights x {position, direction, diffuse,
// specular, spot, attenuation}, four floats each.
struct tagLIGHTUNIFORMS
{
    f32 Position[4], Direction[4], Diffuse[4], Specular[4], Spot[4], Attenuation[4];
};
extern tagLIGHTUNIFORMS LightUniforms[8];
void ClearLightUniformTable();
