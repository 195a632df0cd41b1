#include "Render/ShaderMaster.h"
#include "Core/LinkList.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"

#include <cstring>

namespace
{
using ShaderLinks = ListLinks<CShader, &CShader::pPrev, &CShader::pNext>;
using VertexLinks = ListLinks<tagSHADERNODE, &tagSHADERNODE::pPrev, &tagSHADERNODE::pNext>;
} // namespace

CShaderMaster* pShaderMaster = nullptr;
u32 dwShadowFlag = 0;
CShader* pFallbackVS = nullptr;
CShader* pFallbackPS = nullptr;

// Every vector starts as (0, 0, 0, 1).
static tagLIGHTUNIFORMS MakeLightUniforms()
{
    tagLIGHTUNIFORMS l;
    f32* v[6] = {l.Position, l.Direction, l.Diffuse, l.Specular, l.Spot, l.Attenuation};
    for (f32* p : v)
    {
        p[0] = p[1] = p[2] = 0.0f;
        p[3] = 1.0f;
    }
    return l;
}
tagLIGHTUNIFORMS LightUniforms[8] = {MakeLightUniforms(), MakeLightUniforms(), MakeLightUniforms(),
                                     MakeLightUniforms(), MakeLightUniforms(), MakeLightUniforms(),
                                     MakeLightUniforms(), MakeLightUniforms()};

void ClearLightUniformTable()
{
    memset(LightUniforms, 0, sizeof(LightUniforms));
}

CShaderMaster::CShaderMaster()
    : bInitialised(0), dwLibraryMode(0), pContext(nullptr), pCurrent(nullptr), dwOverrideMask(0xE000),
      dwLibraryCount(0), pShadersHead(nullptr), pShadersTail(nullptr), dwShaderCount(0), pVertexHead(nullptr),
      pVertexTail(nullptr), dwVertexCount(0), pHashCursor(nullptr)
{
    memset(ShaderHash, 0, sizeof(ShaderHash));
}

CShaderMaster::~CShaderMaster()
{
    if (bInitialised)
        Release();
    // Shaders created without Init are the master's too.
    FreeLists();
    ClearHash();
}

u32 CShaderMaster::Init(void*)
{
    if (!pShadersHead || pShadersHead->dwType != 0)
    {
        CShader* base = CreateShader(0, 0, nullptr, nullptr);
        // The base shader leads the list.
        if (base && base != pShadersHead)
        {
            UnlinkShader(base);
            ShaderLinks::LinkBefore(pShadersHead, pShadersTail, base, pShadersHead);
            ++dwShaderCount;
        }
    }
    bInitialised = 1;
    pFallbackVS = pFallbackPS = nullptr;
    CreateBuiltinPrograms();
    return 1;
}

void CShaderMaster::ClearHash()
{
    for (tagSHADERHASHNODE*& head : ShaderHash)
    {
        while (head)
        {
            tagSHADERHASHNODE* next = head->pNext;
            MemFree(head);
            head = next;
        }
    }
}

void CShaderMaster::FreeLists()
{
    while (pShadersHead)
    {
        CShader* s = pShadersHead;
        UnlinkShader(s);
        delete s;
    }
    while (pVertexHead)
    {
        tagSHADERNODE* n = pVertexHead;
        pVertexHead = n->pNext;
        MemFree(n);
    }
    pVertexTail = nullptr;
    dwVertexCount = 0;
}

void CShaderMaster::Release()
{
    if (!bInitialised)
        return;
    dwLibraryCount = 0;
    pCurrent = nullptr;
    FreeLists();
    // The hash points at the deleted shaders: it is emptied with them.
    ClearHash();
    bInitialised = 0;
}

u32 CShaderMaster::HashFlags(u32 flags)
{
    u32 h = 5381;
    for (int i = 0; i < 4; ++i)
        h = h * 33u + ((flags >> (8 * i)) & 0xFFu);
    return h;
}

void CShaderMaster::InsertHash(u32 key, CShader* shader)
{
    tagSHADERHASHNODE* n = (tagSHADERHASHNODE*)MemAlloc(sizeof(tagSHADERHASHNODE));
    if (!n)
        return;
    memset(n, 0, sizeof(*n));
    n->dwHash = HashFlags(key);
    n->dwBucket = n->dwHash & (SHADER_HASH_BUCKETS - 1);
    n->dwKey = key;
    n->pShader = shader;
    n->pNext = ShaderHash[n->dwBucket];
    if (n->pNext)
        n->pNext->pPrev = n;
    ShaderHash[n->dwBucket] = n;
}

void CShaderMaster::RemoveHash(u32 key, CShader* shader)
{
    u32 bucket = HashFlags(key) & (SHADER_HASH_BUCKETS - 1);
    for (tagSHADERHASHNODE* n = ShaderHash[bucket]; n; n = n->pNext)
        if (n->dwKey == key && n->pShader == shader)
        {
            if (n->pPrev)
                n->pPrev->pNext = n->pNext;
            else
                ShaderHash[bucket] = n->pNext;
            if (n->pNext)
                n->pNext->pPrev = n->pPrev;
            if (pHashCursor == n)
                pHashCursor = nullptr;
            MemFree(n);
            return;
        }
    // A shader whose flags changed after it was indexed is looked for in
    // every bucket, so that no node is left pointing at it.
    if (key != shader->dwFlags)
        return;
    for (u32 b = 0; b < SHADER_HASH_BUCKETS; ++b)
        for (tagSHADERHASHNODE* n = ShaderHash[b]; n; n = n->pNext)
            if (n->pShader == shader)
            {
                RemoveHash(n->dwKey, shader);
                return;
            }
}

CShader* CShaderMaster::FindInHash(u32 key) const
{
    u32 bucket = HashFlags(key) & (SHADER_HASH_BUCKETS - 1);
    for (tagSHADERHASHNODE* n = ShaderHash[bucket]; n; n = n->pNext)
        if (n->dwKey == key)
            return n->pShader;
    return nullptr;
}

void CShaderMaster::AppendShader(CShader* s)
{
    ShaderLinks::LinkBefore(pShadersHead, pShadersTail, s, nullptr);
    ++dwShaderCount;
}

void CShaderMaster::UnlinkShader(CShader* s)
{
    if (!s->pPrev && pShadersHead != s)
        return; // not in the list
    ShaderLinks::Unlink(pShadersHead, pShadersTail, s);
    s->pPrev = s->pNext = nullptr;
    if (dwShaderCount)
        --dwShaderCount;
}

CShader* CShaderMaster::CreateShader(u32 type, u32 flags, const char* name, const char* defines)
{
    if ((flags & dwOverrideMask) && (dwOverrideMask & 0xE000))
        flags = (flags & ~0xE000u) | dwShadowFlag;
    if (type == 0x10000 && (!name || !*name))
        return nullptr;

    char text[SHADER_DEFINES_SIZE];
    SafeCopy(text, sizeof(text), BuildShaderDefines(flags));
    if (defines)
    {
        size_t len = strlen(text);
        SafePrintf(text + len, sizeof(text) - len, "%s\r\n\r\n", defines);
    }

    // The material, shadow, post-effect and pipeline classes (types 1 to 4,
    // 6 to 10, 256 and 0x10000) are not part of the renderer core; the other
    // codes make a base shader.
    CShader* s = nullptr;
    switch (type)
    {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 256:
    case 0x10000:
        return nullptr;
    default:
        s = new CShader(pContext, flags, name, text);
        break;
    }
    if (!s)
        return nullptr;
    AppendShader(s);
    if ((flags & (SHADERF_VS | SHADERF_VSSHADOW)) || type == 256)
    {
        tagSHADERNODE* n = (tagSHADERNODE*)MemAlloc(sizeof(tagSHADERNODE));
        if (n)
        {
            n->pShader = s;
            VertexLinks::LinkBefore(pVertexHead, pVertexTail, n, nullptr);
            ++dwVertexCount;
        }
    }
    InsertHash(flags, s);
    return s;
}

void CShaderMaster::DestroyShader(CShader* shader)
{
    if (!shader)
        return;
    // Every vertex-list node of the shader goes (pipeline shaders carry no
    // vertex flag but have a node too).
    for (tagSHADERNODE* n = pVertexHead; n;)
    {
        tagSHADERNODE* next = n->pNext;
        if (n->pShader == shader)
        {
            VertexLinks::Unlink(pVertexHead, pVertexTail, n);
            MemFree(n);
            --dwVertexCount;
            break;
        }
        n = next;
    }
    RemoveHash(shader->dwFlags, shader);
    if (pCurrent == shader)
        pCurrent = nullptr;
    UnlinkShader(shader);
    delete shader;
}
