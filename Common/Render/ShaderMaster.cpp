/*
 * Keeps every shader the renderer creates in one list, indexes them by flag word in a hash for
 * lookup, and keeps a second list of the vertex and pipeline shaders, whose view and world
 * uniforms are refreshed together. CreateShader builds the define text, picks the shader class by
 * type, appends the shader to both lists as needed and inserts it into the hash; DestroyShader,
 * Release and the destructor undo these in reverse. GetShader and FindShader normalise a flag
 * word, look in the hash and create a shader on a miss. BuildLibrary fills the library from the
 * built-in table or from expanded permutations plus the Shaders section of the ini. The uniform
 * helpers and RunShaderCompiler push shared light, material and matrix state to shaders and run an
 * outside compiler tool.
 */
#include "Render/ShaderMaster.h"
#include "Core/LinkList.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderPost.h"
#include "Core/Log.h"

#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/SysMsg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

// The spawned compiler tool is given this process's environment through posix_spawnp.
extern char** environ;

namespace
{
using ShaderLinks = ListLinks<CShader, &CShader::pPrev, &CShader::pNext>;
using VertexLinks = ListLinks<tagSHADERNODE, &tagSHADERNODE::pPrev, &tagSHADERNODE::pNext>;
} // namespace

// Shared state: the master, the library array it builds, and the eye, focal and control vectors
// written to the vertex shaders by the uniform updates.
CShaderMaster* pShaderMaster = nullptr;
tagSHADERLIBENTRY* pShaderLibrary = nullptr;
f32 ShaderEyePos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
f32 ShaderFocalData[4] = {0.0f, 0.0f, 0.0f, 1.0f};
f32 ShaderCtrlData[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// The library used when dwLibraryMode is 0: a normal and a shadow vertex shader, both with
// instancing, and a normal and a shadow pixel shader.
const tagSHADERLIBENTRY BuiltinShaderLibrary[4] = {
    {nullptr, 1, SHADERF_VS | SHADERF_INSTANCING, "BasicVS.vpo"},
    {nullptr, 1, SHADERF_VSSHADOW | SHADERF_INSTANCING, "BasicVS.vpo"},
    {nullptr, 2, SHADERF_PS, "BasicPS.fpo"},
    {nullptr, 2, SHADERF_PSSHADOW, "BasicPS.fpo"},
};

// Each entry: dwCount and pFlags (filled by ExpandShaderPermutations), type, n (the base plus the
// optional flags), the base flag word, the optional flags and a name. For example, the first entry
// has n 7, so its 6 optional flags give 64 vertex words.
tagSHADERPERMS ShaderPermutations[5] = {
    {0, nullptr, 1, 7, SHADERF_VS,
     {SHADERF_INSTANCING, SHADERF_SKINNINGINV, SHADERF_LIGHTMAP, SHADERF_NORMALMAP, SHADERF_TEXCOORDSGEN,
      SHADERF_REFRACTION},
     ""},
    {0, nullptr, 1, 3, SHADERF_VSSHADOW, {SHADERF_INSTANCING, SHADERF_SKINNINGINV}, ""},
    {0, nullptr, 2, 1, SHADERF_PS, {}, ""},
    {0, nullptr, 2, 1, SHADERF_PSSHADOW, {}, ""},
    {0, nullptr, 2, 11, SHADERF_PS,
     {SHADERF_MATERIAL, SHADERF_TEXCOORDSGEN, SHADERF_LIGHT5, SHADERF_DIFFUSEMAP, SHADERF_LIGHTMAP, SHADERF_NORMALMAP,
      SHADERF_ENVMAP, SHADERF_SPECULARMAP, SHADERF_REFRACTION, SHADERF_SHADOW},
     ""},
};
// The shadow bits (SHADOW, SHADOW2 or SHADOW3, or 0) that CreateShader and ReloadShaders put in
// place of a word's own shadow bits; set by SetShadowFlag.
u32 dwShadowFlag = 0;
// Returned by GetShader and FindShader when a shader cannot be made; Init resets both to null.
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
// Eight lights, each vector (0, 0, 0, 1) at start.
tagLIGHTUNIFORMS LightUniforms[8] = {MakeLightUniforms(), MakeLightUniforms(), MakeLightUniforms(),
                                     MakeLightUniforms(), MakeLightUniforms(), MakeLightUniforms(),
                                     MakeLightUniforms(), MakeLightUniforms()};

void ClearLightUniformTable()
{
    // Unlike the start values, every component is zeroed here, the w of each vector included.
    memset(LightUniforms, 0, sizeof(LightUniforms));
}

CShaderMaster::CShaderMaster()
    : bInitialised(0), dwLibraryMode(0), pContext(nullptr), pCurrent(nullptr), dwOverrideMask(0xE000),
      dwLibraryCount(0), pShadersHead(nullptr), pShadersTail(nullptr), dwShaderCount(0), pVertexHead(nullptr),
      pVertexTail(nullptr), dwVertexCount(0), pHashCursor(nullptr)
{
    // Empty buckets are what ClearHash, FindInHash and InsertHash take as the end of a chain.
    memset(ShaderHash, 0, sizeof(ShaderHash));
}

CShaderMaster::~CShaderMaster()
{
    // Release frees the library, both lists and the hash, but only after Init has run.
    if (bInitialised)
        Release();
    // Shaders created without Init are the master's too.
    FreeLists();
    ClearHash();
}

u32 CShaderMaster::Init(void*)
{
    // A type-0 base shader is made unless the list already starts with one.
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
    // Each bucket head is taken by reference, so it ends null after its chain is freed.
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
    // UnlinkShader advances pShadersHead, so each pass frees the next shader.
    while (pShadersHead)
    {
        CShader* s = pShadersHead;
        UnlinkShader(s);
        delete s;
    }
    while (pVertexHead)
    {
        tagSHADERNODE* n = pVertexHead;
        // Vertex nodes only point at shaders; the shaders are deleted in the loop above.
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
    // Every library entry's pShader was deleted by FreeLists below, so the library goes with them.
    MemFree(pShaderLibrary);
    pShaderLibrary = nullptr;
    dwLibraryCount = 0;
    pCurrent = nullptr;
    FreeLists();
    // The hash points at the deleted shaders: it is emptied with them.
    ClearHash();
    bInitialised = 0;
}

u32 CShaderMaster::HashFlags(u32 flags)
{
    // Walks the four bytes of the word, lowest first, through h = h * 33 + byte from 5381; for
    // 0x10000001 the bytes are 0x01, 0x00, 0x00, 0x10. Unsigned arithmetic wraps, and the bucket
    // is the low bits of the result.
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
    // New nodes go at the head of their bucket, so the latest shader for a key is the one
    // FindInHash returns.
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
            // The cursor is dropped so that it never points at a freed node.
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
                // The node holds the shader's old key; the recursive call finds it in that key's
                // bucket.
                RemoveHash(n->dwKey, shader);
                return;
            }
}

CShader* CShaderMaster::FindInHash(u32 key) const
{
    // Returns the first node with the key, whatever its name; FindShader compares names too.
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
    // A shader with no pPrev that is not the head has never been linked or has been unlinked
    // already.
    if (!s->pPrev && pShadersHead != s)
        return; // not in the list
    ShaderLinks::Unlink(pShadersHead, pShadersTail, s);
    s->pPrev = s->pNext = nullptr;
    if (dwShaderCount)
        --dwShaderCount;
}

CShader* CShaderMaster::CreateShader(u32 type, u32 flags, const char* name, const char* defines)
{
    // When the word has any of the override mask's bits and the mask holds shadow bits, the word's
    // shadow bits are replaced by dwShadowFlag: with the mask 0xE000, a word with SHADOW2 gets the
    // current shadow flag instead.
    if ((flags & dwOverrideMask) && (dwOverrideMask & 0xE000))
        flags = (flags & ~0xE000u) | dwShadowFlag;
    // Type 0x10000 is refused without a name.
    if (type == 0x10000 && (!name || !*name))
        return nullptr;

    char text[SHADER_DEFINES_SIZE];
    // The define text is the flag defines, then the caller's defines followed by two line ends.
    SafeCopy(text, sizeof(text), BuildShaderDefines(flags));
    bool fits = true;
    if (defines)
    {
        size_t len = strlen(text);
        fits = SafePrintf(text + len, sizeof(text) - len, "%s\r\n\r\n", defines);
    }
    // A name or define text the shader cannot hold is refused rather than
    // cut (a cut name would never be found, cut defines never compile).
    if (!fits)
    {
        if (pLog)
            pLog->Printf(3, "CreateShader: define text NOT accepted (at most %u characters)",
                         SHADER_DEFINE_TEXT_SIZE - 1);
        return nullptr;
    }
    if (!ShaderTextsFit("CreateShader", name, text))
        return nullptr;

    CShader* s = nullptr;
    // Types 1, 2 and 0x10000 make material shaders; any type not listed makes a plain CShader.
    switch (type)
    {
    case 1:
    case 2:
    case 0x10000:
        s = new CShaderMaterial(pContext, flags, name, text);
        break;
    case 3:
        s = new CShaderShadow(pContext, flags, name, text);
        break;
    case 4:
        s = new CShaderBloom(pContext, flags, name, text);
        break;
    case 6:
        s = new CShaderBlur(pContext, flags, name, text);
        break;
    case 7:
        s = new CShaderBW(pContext, flags, name, text);
        break;
    case 8:
        s = new CShaderFabric(pContext, flags, name, text);
        break;
    case 9:
        s = new CShaderToon(pContext, flags, name, text);
        break;
    case 10:
        s = new CShaderToon2(pContext, flags, name, text);
        break;
    case 256:
        s = new CShaderPipeline(pContext, flags, name, text);
        break;
    default:
        s = new CShader(pContext, flags, name, text);
        break;
    }
    if (!s)
        return nullptr;
    AppendShader(s);
    // The pipeline shader sets its own flags while it loads.
    if ((s->dwFlags & (SHADERF_VS | SHADERF_VSSHADOW)) || type == 256)
    {
        tagSHADERNODE* n = (tagSHADERNODE*)MemAlloc(sizeof(tagSHADERNODE));
        if (n)
        {
            n->pShader = s;
            VertexLinks::LinkBefore(pVertexHead, pVertexTail, n, nullptr);
            ++dwVertexCount;
        }
    }
    // Indexed under the flags the shader ended with, which the constructor may have changed from
    // the given word.
    InsertHash(s->dwFlags, s);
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
    // Hash, current pointer and list are all cleared before the delete, so nothing is left
    // pointing at the shader.
    RemoveHash(shader->dwFlags, shader);
    if (pCurrent == shader)
        pCurrent = nullptr;
    UnlinkShader(shader);
    delete shader;
}

// ------------------------------------------------------------------ lookup

u32 CShaderMaster::NormaliseFlags(u32 flags)
{
    // A pixel shadow word always collapses to that bit alone.
    if (flags & SHADERF_PSSHADOW)
        return SHADERF_PSSHADOW;
    // Without normal maps the normal map bit goes; with them, a word with none of LIGHT1 to LIGHT5
    // loses its material bit.
    if (!RenderState.dwNormalMaps)
        flags &= ~(u32)SHADERF_NORMALMAP;
    else if (!(flags & (SHADERF_LIGHT1 | SHADERF_LIGHT2 | SHADERF_LIGHT3 | SHADERF_LIGHT4 | SHADERF_LIGHT5)))
        flags &= ~(u32)SHADERF_MATERIAL;
    return flags;
}

static bool IsVertexWord(u32 flags)
{
    return (flags & (SHADERF_VS | SHADERF_VSSHADOW)) != 0;
}

// A shader made but not loaded is given back at once.
static CShader* KeepLoaded(CShaderMaster* m, CShader* s)
{
    // A shader that failed to load is destroyed, which also takes it out of the hash, so the next
    // lookup tries again.
    if (s && !s->bLoaded)
    {
        m->DestroyShader(s);
        return nullptr;
    }
    return s;
}

CShader* CShaderMaster::CreateBasicShader(u32 flags)
{
    const bool vs = IsVertexWord(flags);
    // Basic shaders take their source by stage: BasicVS.vpo for vertex words, BasicPS.fpo
    // otherwise.
    return KeepLoaded(this, CreateShader(vs ? 1 : 2, flags, vs ? "BasicVS.vpo" : "BasicPS.fpo", nullptr));
}

CShader* CShaderMaster::CreateNamedShader(u32 flags, const char* name, const char* defines)
{
    return KeepLoaded(this, CreateShader(IsVertexWord(flags) ? 1 : 2, flags, name, defines));
}

CShader* CShaderMaster::GetShader(u32 flags)
{
    // The key is the normalised word, so words that differ only in the bits NormaliseFlags drops
    // share a shader.
    const u32 key = NormaliseFlags(flags);
    if (CShader* s = FindInHash(key))
        return s;
    CShader* s = CreateBasicShader(key);
    if (!s)
        return IsVertexWord(key) ? pFallbackVS : pFallbackPS;
    if (IsVertexWord(key))
        UpdateShaderMatrices(s);
    return s;
}

CShader* CShaderMaster::FindShader(u32 flags, const char* name, const char* defines)
{
    const u32 key = NormaliseFlags(flags);
    // A null name is compared as the empty name.
    const char* n = name ? name : "";
    const u32 bucket = HashFlags(key) & (SHADER_HASH_BUCKETS - 1);
    for (tagSHADERHASHNODE* node = ShaderHash[bucket]; node; node = node->pNext)
        if (node->dwKey == key && node->pShader && strcmp(node->pShader->szName, n) == 0)
            return node->pShader;
    // On a miss a shader of this key and name is made; words with a vertex bit give a vertex
    // stage.
    CShader* s = CreateNamedShader(key, name, defines);
    if (!s)
        return IsVertexWord(key) ? pFallbackVS : pFallbackPS;
    return s;
}

// ------------------------------------------------------------ reload, passes

void CShaderMaster::ReleaseCurrent()
{
    // Every loaded shader with a handle is unloaded, so none is left bound.
    pCurrent = nullptr;
    for (CShader* s = pShadersHead; s; s = s->pNext)
        if (s->bLoaded && s->dwHandle)
            s->Unload();
}

void CShaderMaster::ReloadShaders(u32, u32 mask)
{
    ReleaseCurrent();
    // Only shaders sharing a bit with the mask are rebuilt.
    for (CShader* s = pShadersHead; s; s = s->pNext)
    {
        if (!(s->dwFlags & mask))
            continue;
        // The node is removed while dwFlags still holds the key it was inserted with; removing it
        // after the change would search the wrong bucket.
        RemoveHash(s->dwFlags, s);
        // A mask that touches the shadow bits also swaps in the current dwShadowFlag, so the
        // rebuilt defines carry the new shadow mode.
        if (mask & 0xE000u)
            s->dwFlags = (s->dwFlags & ~0xE000u) | dwShadowFlag;
        SafeCopy(s->szDefines, sizeof(s->szDefines), BuildShaderDefines(s->dwFlags));
        s->Reload(pContext);
        InsertHash(s->dwFlags, s);
    }
}

void CShaderMaster::ResetShaders()
{
    ReleaseCurrent();
    // Unlike ReloadShaders, every shader reloads with its flags and defines as they are.
    for (CShader* s = pShadersHead; s; s = s->pNext)
        s->Reload(pContext);
}

void CShaderMaster::ReleaseAllShaders()
{
    for (CShader* s = pShadersHead; s; s = s->pNext)
        s->Release();
}

u32 CShaderMaster::RunShader(CShader* shader, PFNSHADERCALLBACK callback, void* a, void* b)
{
    // A null shader runs the head of the list.
    pCurrent = shader ? shader : pShadersHead;
    CShader* s = pCurrent;
    if (s)
        for (; s->dwPass < s->dwPasses; ++s->dwPass)
        {
            s->BeginPass();
            for (; s->dwSubPass < s->dwSubPasses; ++s->dwSubPass)
            {
                s->BeginSubPass();
                if (callback)
                    callback(a, b);
                s->EndSubPass();
            }
            s->EndPass();
        }
    // The current shader is cleared after the run; the result is always 0.
    pCurrent = nullptr;
    return 0;
}

u32 CShaderMaster::BeginShader(CShader* shader)
{
    pCurrent = shader;
    return 0;
}

void CShaderMaster::SetCurrentShader(CShader* shader)
{
    pCurrent = shader;
}

void CShaderMaster::ClearCurrentShader()
{
    pCurrent = nullptr;
}

CShader* CShaderMaster::GetCurrentShader() const
{
    // With no current shader the head of the list stands in.
    return pCurrent ? pCurrent : pShadersHead;
}

CShader* CShaderMaster::FindShaderByType(uintptr_t typeOrShader) const
{
    for (CShader* s = pShadersHead; s; s = s->pNext)
        if (typeOrShader < 0x10000 ? s->dwType == typeOrShader : (uintptr_t)s == typeOrShader)
            return s;
    return pShadersHead;
}

u32 CShaderMaster::GetShaderFlags(const CShader* shader)
{
    return shader ? shader->dwFlags : 0;
}

void SetShadowFlag()
{
    // Modes 1 to 3 choose SHADOW, SHADOW2 or SHADOW3; any other mode gives 0.
    switch (RenderState.dwShadowMode)
    {
    case 1:
        dwShadowFlag = SHADERF_SHADOW;
        break;
    case 2:
        dwShadowFlag = SHADERF_SHADOW2;
        break;
    case 3:
        dwShadowFlag = SHADERF_SHADOW3;
        break;
    default:
        dwShadowFlag = 0;
        break;
    }
}

// ------------------------------------------------------------------ library

void CShaderMaster::ExpandShaderPermutations(tagSHADERPERMS* list)
{
    if (!list)
        return;
    // Any earlier expansion of this list is freed first.
    FreePermutations(list);
    // At most the base and 31 optional flags.
    const u32 optional = list->n ? (list->n - 1 < 31 ? list->n - 1 : 31) : 0;
    const u32 count = 1u << (optional < 20 ? optional : 20);
    list->pFlags = (u32*)MemAlloc(sizeof(u32) * count);
    if (!list->pFlags)
        return;
    for (u32 i = 0; i < count; ++i)
    {
        u32 f = list->dwBase;
        for (u32 j = 0; j < optional && j < 20; ++j)
            if (i & (1u << j))
                f |= list->Optional[j];
        list->pFlags[i] = f;
    }
    // Left at 0 when the allocation fails, so callers see an empty list.
    list->dwCount = count;
}

void CShaderMaster::FreePermutations(tagSHADERPERMS* list)
{
    if (!list)
        return;
    MemFree(list->pFlags);
    list->pFlags = nullptr;
    list->dwCount = 0;
}

u32 CShaderMaster::BuildLibrary()
{
    MemFree(pShaderLibrary);
    pShaderLibrary = nullptr;
    dwLibraryCount = 0;
    if (dwLibraryMode == 0)
    {
        pShaderLibrary = (tagSHADERLIBENTRY*)MemAlloc(sizeof(BuiltinShaderLibrary));
        if (pShaderLibrary)
        {
            memcpy(pShaderLibrary, BuiltinShaderLibrary, sizeof(BuiltinShaderLibrary));
            dwLibraryCount = 4;
        }
    }
    else
    {
        // With the table above, the five lists give 64, 4, 1, 1 and 1024 words, 1094 entries in
        // all.
        u32 total = 0;
        for (tagSHADERPERMS& l : ShaderPermutations)
        {
            ExpandShaderPermutations(&l);
            total += l.dwCount;
        }
        pShaderLibrary = total ? (tagSHADERLIBENTRY*)MemAlloc(sizeof(tagSHADERLIBENTRY) * total) : nullptr;
        for (tagSHADERPERMS& l : ShaderPermutations)
        {
            // When the allocation fails the lists are still freed and the library stays empty.
            for (u32 i = 0; pShaderLibrary && i < l.dwCount; ++i)
            {
                tagSHADERLIBENTRY& e = pShaderLibrary[dwLibraryCount++];
                e.pShader = nullptr;
                e.dwType = l.dwType;
                e.dwFlags = l.pFlags[i];
                SafeCopy(e.szName, sizeof(e.szName), l.szName);
            }
            FreePermutations(&l);
        }
    }
    // The logged total counts the ini lines too, though some may add no shader.
    const u32 lines = Ini.pLines ? Ini.pLines->dwCount : 0;
    if (pLog)
        pLog->Printf(3, "Building shader library (%d entries)...", (int)(lines + dwLibraryCount));
    for (u32 i = 0; i < dwLibraryCount; ++i)
    {
        tagSHADERLIBENTRY& e = pShaderLibrary[i];
        // An entry's pShader is null when its shader is refused.
        e.pShader = CreateShader(e.dwType, e.dwFlags, e.szName, nullptr);
    }
    for (u32 i = 0; i < lines; ++i)
    {
        char key[64], value[512], name[SHADER_NAME_SIZE];
        unsigned flags = 0;
        // Each ini value is a file name and a hexadecimal flag word.
        Ini.GetEntry("Shaders", key, sizeof(key), i, "", value, sizeof(value));
        // The name takes at most 259 characters: the width keeps it inside its buffer.
        if (sscanf(value, "%259s %8x", name, &flags) != 2)
            continue;
        // A name and word already in the hash (library entries included) adds nothing; FindShader
        // creates the shader when it is missing.
        if (FindShader(flags, name, nullptr))
            continue;
        const size_t len = strlen(name);
        // The extension, in any case, chooses the stage; other names are skipped.
        if (len >= 4 && strcasecmp(name + len - 4, ".vpo") == 0)
            CreateShader(1, flags, name, nullptr);
        else if (len >= 4 && strcasecmp(name + len - 4, ".fpo") == 0)
            CreateShader(2, flags, name, nullptr);
    }
    return 1;
}

// ---------------------------------------------------------- uniform updates

static inline bool GlslApi()
{
    // The setters themselves skip everything outside the GLSL API (1).
    return RenderState.dwRenderAPI == 1;
}

u32 CShaderMaster::UpdateShaderMatrices(CShader* shader)
{
    if (!shader)
        return SHADER_E_FAIL;
    // Every vertex shader's matrices, plus the texture matrix into mLightMain and the eye
    // position.
    tagSHADERUNIFORMS& u = shader->Uniforms;
    SetUniformMatrix(u.mWorld, matWorld.m);
    SetUniformMatrix(u.mView, matView.m);
    SetUniformMatrix(u.mMain, matMain.m);
    SetUniformMatrix(u.mLightMain, matTexture.m);
    SetUniformVec4v(&u.vEyePos, ShaderEyePos);
    return 0;
}

void CShaderMaster::UpdateViewUniforms()
{
    // Walks the vertex list, so every vertex and pipeline shader gets the view state, not only the
    // current one.
    for (tagSHADERNODE* n = pVertexHead; n; n = n->pNext)
    {
        tagSHADERUNIFORMS& u = n->pShader->Uniforms;
        SetUniformMatrix(u.mView, matView.m);
        SetUniformMatrix(u.mMain, matMain.m);
        SetUniformMatrix(u.mLightMain, matTexture.m);
        SetUniformVec4v(&u.vEyePos, ShaderEyePos);
        SetUniformVec4v(&u.vFocalData, ShaderFocalData);
        SetUniformVec4v(&u.vCtrlData, ShaderCtrlData);
    }
}

void CShaderMaster::UpdateWorldUniforms()
{
    for (tagSHADERNODE* n = pVertexHead; n; n = n->pNext)
        SetUniformMatrix(n->pShader->Uniforms.mWorld, matWorld.m);
}

// Material uniforms are written outside depth-only passes while bit 1 of the
// material-uniform switch is set.
static bool MaterialUniformsWanted(const CShader* shader)
{
    return shader && GlslApi() && !RenderState.bDepthOnly && (RenderState.dwMaterialUniforms & 2);
}

void CShaderMaster::UpdateMaterialUniforms(CShader* shader)
{
    if (!MaterialUniformsWanted(shader))
        return;
    tagSHADERUNIFORMS& u = shader->Uniforms;
    const tagMATERIALCOLOURS& mc = MaterialColours;
    SetUniformVec4v(&u.MaterialAmbient, mc.Ambient);
    SetUniformVec4v(&u.MaterialSpecular, mc.Specular);
    // The emissive vector's w carries the specular power.
    SetUniformVec4(&u.MaterialEmissive, mc.Emissive[0], mc.Emissive[1], mc.Emissive[2], mc.fSpecularPower);
    SetUniformVec4v(&u.FresnelColor, mc.FresnelColor);
    SetUniformFloat(&u.FresnelFuriness, mc.fFresnelFuriness);
    SetUniformFloat(&u.FresnelSheen, mc.fFresnelSheen);
    SetUniformVec4v(&u.Refraction, mc.Extra);
    const tagRENDERSTATE& rs = RenderState;
    // The shadow strength is half the light value, only while shadows are on and the frame has
    // them: a light value of 0.8 gives 0.4.
    const f32 shadow = (rs.dwShadowMode && rs.bFrameShadow) ? rs.fLightValue * 0.5f : 0.0f;
    SetUniformVec4(&u.GlobalAmbience, mc.Ambient[0] * mc.AmbientTint[0], mc.Ambient[1] * mc.AmbientTint[1],
                   mc.Ambient[2] * mc.AmbientTint[2], shadow);
    for (u32 i = 0; i < 8; ++i)
    {
        const tagLIGHTUNIFORMS& l = LightUniforms[i];
        f32 d[4], sp[4];
        // Each light's colours are scaled by the material: a light diffuse of 1 with a material
        // diffuse of 0.5 gives 0.5, and the specular also takes the specular power.
        for (int k = 0; k < 4; ++k)
        {
            d[k] = l.Diffuse[k] * mc.Diffuse[k];
            sp[k] = l.Specular[k] * mc.Specular[k] * mc.fSpecularPower;
        }
        SetUniformVec4v(&u.LightInfo[i].Diffuse, d);
        SetUniformVec4v(&u.LightInfo[i].Specular, sp);
    }
    // Counts material uploads in the render state.
    ++RenderState.dwMaterialChanges;
}

void CShaderMaster::UpdateMaterialDiffuse(CShader* shader, const f32* colour)
{
    if (!MaterialUniformsWanted(shader) || !colour)
        return;
    SetUniformVec4v(&shader->Uniforms.MaterialDiffuse, colour);
    ++RenderState.dwMaterialChanges;
}

void CShaderMaster::UploadLights(CShader* vertexShader, CShader* pixelShader)
{
    if (RenderState.bDepthOnly)
        return;
    // At most eight lights are uploaded; the vertex stage gets only positions.
    const u32 count = RenderState.dwLightCount < 8 ? RenderState.dwLightCount : 8;
    if (vertexShader)
        for (u32 i = 0; i < count; ++i)
            SetUniformVec4v(&vertexShader->Uniforms.LightInfo[i].Position, LightUniforms[i].Position);
    if (pixelShader)
    {
        tagSHADERUNIFORMS& u = pixelShader->Uniforms;
        // LightCtrl.x carries dwLightCount as it is, before the cap of eight.
        SetUniformVec4(&u.LightCtrl, (f32)RenderState.dwLightCount, 0.0f, 0.0f, 0.0f);
        for (u32 i = 0; i < count; ++i)
        {
            SetUniformVec4v(&u.LightInfo[i].Position, LightUniforms[i].Position);
            SetUniformVec4v(&u.LightInfo[i].Direction, LightUniforms[i].Direction);
            SetUniformVec4v(&u.LightInfo[i].Spot, LightUniforms[i].Spot);
            SetUniformVec4v(&u.LightInfo[i].Attenuation, LightUniforms[i].Attenuation);
        }
    }
}

void CShaderMaster::GetLightFlags(u32* vertexFlags, u32* pixelFlags)
{
    const tagRENDERSTATE& rs = RenderState;
    const u32 maxLights = rs.dwMaxLights;
    // The count is capped at the maximum: 5 lights with a maximum of 3 give 3.
    const u32 count = rs.dwLightCount < maxLights ? rs.dwLightCount : maxLights;
    u32 vs = 0, ps = 0;
    // Shifts past the word give no flag.
    auto flag = [](u32 n) { return n >= 1 && n <= 16 ? (u32)SHADERF_LIGHT1 << (n - 1) : 0u; };
    if (count)
    {
        // Without pixel lighting both stages take the maximum's flag; with it the vertex stage
        // takes the count's flag and the pixel stage at most LIGHT2, so 3 lights give LIGHT3 and
        // LIGHT2.
        if (!rs.bPixelLighting)
            vs = ps = flag(maxLights);
        else
        {
            vs = flag(count);
            ps = flag(count < 2 ? count : 2);
        }
    }
    if (vertexFlags)
        *vertexFlags = vs;
    if (pixelFlags)
        *pixelFlags = ps;
}

u32 CShaderMaster::LogShaderFailure(const char* name, u32 flags)
{
    // The result is always 0.
    LogShaderLoadFailure(name, flags);
    return 0;
}

// --------------------------------------------------------- outside compiler

int CShaderMaster::RunShaderCompiler(const char* commandLine)
{
    char buf[4096];
    const char* argv[33];
    // At most 32 arguments; argv keeps one more slot for the terminating null set below.
    const int argc = SplitArguments(commandLine, buf, sizeof(buf), argv, 32);
    char folder[MAX_PATH_LEN];
    // 2 is the result of every failure before the tool starts; the tool runs in Data/Shaders under
    // the application folder.
    if (argc <= 0 || !SafePrintf(folder, sizeof(folder), "%sData/Shaders", OSEnv.szAppDir))
        return 2;
    argv[argc] = nullptr;
    int out[2], in[2];
    // Both pipes close on exec, so the child keeps only the ends that dup2 places on descriptors 0
    // to 2.
    if (pipe2(out, O_CLOEXEC) != 0)
        return 2;
    if (pipe2(in, O_CLOEXEC) != 0)
    {
        close(out[0]);
        close(out[1]);
        return 2;
    }
    // The tool's output and error output go into one pipe; its input comes
    // from another, which is closed so that it reads an end of file.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&fa, folder);
    pid_t pid = -1;
    // posix_spawnp looks the tool's name up on the PATH.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(in[1]);
    // With the parent's write end closed, the read end reports end of file once the tool and its
    // children close theirs.
    close(out[1]);
    if (rc != 0)
    {
        close(out[0]);
        return 2;
    }
    int status = 0;
    bool ended = false;
    bool open = true;
    while (!ended)
    {
        // Messages keep being pumped while waiting, and poll wakes at least every 100 ms.
        PumpMessages();
        if (open)
        {
            struct pollfd p = {out[0], POLLIN, 0};
            if (poll(&p, 1, 100) > 0)
            {
                ssize_t n = read(out[0], buf, sizeof(buf) - 1);
                if (n > 0)
                {
                    // The text less its last byte (the line end).
                    buf[n - 1] = 0;
                    if (pLog)
                        pLog->Printf(3, "%s", buf);
                }
                else if (n == 0)
                    open = false;
            }
        }
        // While the pipe is open waitpid does not block, so output keeps being drained; once it
        // reached end of file it waits for the exit.
        pid_t r = waitpid(pid, &status, open ? WNOHANG : 0);
        if (r == pid || (r < 0 && errno != EINTR))
            ended = true;
    }
    // What the tool wrote just before it ended.
    for (;;)
    {
        // Reads until the pipe is empty or closed; after the tool ended the read does not block
        // for long.
        ssize_t n = open ? read(out[0], buf, sizeof(buf) - 1) : 0;
        if (n <= 0)
            break;
        buf[n - 1] = 0;
        if (pLog)
            pLog->Printf(3, "%s", buf);
    }
    close(out[0]);
    // The tool's exit code is returned; a tool ended by a signal gives 2.
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 2;
}
