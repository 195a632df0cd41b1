// The texture registry: the list of texture records, sharing by name, the
// choice of the reader by extension and capability, the bind cache and the
// texture parameters.
#include "Render/Texture.h"
#include "Render/RenderTarget.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/RenderDevice.h"
#include "WaitCursor.h"
#include "Shell/PVRShell.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cinttypes>
#include <cstring>
#include <strings.h>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

CTextureList TextureList;

int CTextureList::Compare(tagITEXINFO* a, tagITEXINFO* b)
{
    // The difference of the sizes, as a sign: sizes above 2^31 must not wrap.
    if (a->dwMemSize < b->dwMemSize)
        return -1;
    return a->dwMemSize > b->dwMemSize ? 1 : 0;
}

namespace
{
const u32 S3TC_CAPS = RCAPS_DXT1_RGB | RCAPS_DXT1_RGBA | RCAPS_DXT3_RGBA | RCAPS_DXT5_RGBA;
const u32 TEX_UNITS = 8;

struct tagTEXKINDINFO
{
    u32 dwKind;
    const char* szExt;
    const char* szText;
    PFNTEXREADER pfnReader;
};

const tagTEXKINDINFO s_Kinds[] = {
    {TEXKIND_DDS, ".dds", "DDS", LoadDDSTexture},        {TEXKIND_PVR, ".pvr", "PVR", LoadPVRTexture},
    {TEXKIND_ATC, ".atc", "ATC", LoadKTXTexture},        {TEXKIND_ETC, ".etc", "ETC", LoadKTXTexture},
    {TEXKIND_PNG, ".png", "PNG", LoadPNGTexture},        {TEXKIND_JPG, ".jpg", "JPG", CreateTextureFromJPEG},
    {TEXKIND_WEP, ".wep", "WEP", LoadWebPTexture},
};

const tagTEXKINDINFO* FindKind(u32 kind)
{
    for (const tagTEXKINDINFO& k : s_Kinds)
        if (k.dwKind == kind)
            return &k;
    return nullptr;
}

// The try order of LoadTexture: a kind and the capability bits it needs (all
// of them). The last ".dds" try needs none: its data is then decoded on the
// CPU where the device cannot take it.
struct tagTEXTRY
{
    u32 dwKind;
    u32 dwCaps;
};

const tagTEXTRY s_Tries[] = {
    {TEXKIND_DDS, S3TC_CAPS}, {TEXKIND_PVR, RCAPS_PVRTC}, {TEXKIND_ATC, RCAPS_AMDTC}, {TEXKIND_ETC, RCAPS_ETC},
    {TEXKIND_PNG, 0},         {TEXKIND_JPG, 0},           {TEXKIND_WEP, 0},           {TEXKIND_DDS, 0},
};

// A name prepared for the tries: the caller's name with an extension slot
// (".xxx" appended when its file part has none).
struct tagWORKNAME
{
    char szName[MAX_PATH_LEN];
    size_t dwDot; // the extension's '.'
};

// False, logged, when the name or its work form does not fit.
bool MakeWorkName(const char* name, tagWORKNAME* w)
{
    size_t len = strlen(name);
    // The extension is looked for in the file part only: a '.' in a folder
    // name is no extension.
    size_t filePart = 0;
    for (size_t i = 0; i < len; i++)
        if (name[i] == '/' || name[i] == '\\')
            filePart = i + 1;
    const char* dot = strrchr(name + filePart, '.');
    size_t dotAt = dot ? (size_t)(dot - name) : len;
    // Every try writes a four-character extension at the slot.
    if (len >= MAX_PATH_LEN || dotAt + 4 >= MAX_PATH_LEN)
    {
        if (pLog)
            pLog->Printf(3, "LoadTexture: a name of %u characters is NOT accepted: %.64s...", (u32)len, name);
        return false;
    }
    memcpy(w->szName, name, len + 1);
    if (!dot)
        memcpy(w->szName + len, ".xxx", 5);
    w->dwDot = dotAt;
    return true;
}

void SetExtension(tagWORKNAME* w, const char* ext)
{
    memcpy(w->szName + w->dwDot, ext, 5);
}

GLenum TargetOf(HTEX t)
{
    return t && t->bCubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

bool IsHandle(HTEX t)
{
    return t && t != HTEX_UNKNOWN;
}

// Every cache entry that holds tex becomes unknown (its GL texture is gone
// or changed behind the cache).
void ForgetInCache(HTEX tex)
{
    for (u32 u = 0; u < TEX_UNITS; u++)
        if (RenderState.BoundTextures[u] == tex)
            RenderState.BoundTextures[u] = HTEX_UNKNOWN;
}

// Whether the "compressed only" view binds the Red texture for tex: it marks
// the uncompressed textures the game draws. A render target holds a frame
// (the letterbox copy of the whole picture, a post effect's source), which
// is never marked: the whole window would turn red, menu text included.
bool ShownAsRed(HTEX tex)
{
    return RenderState.bCompressedOnly && tex && !tex->dwFBO && !IsCompressedFormat(tex->dwFormat);
}

// The active unit now holds tex, bound outside BindTexture: the cache may
// keep it only where BindTexture would have bound it itself.
void NoteBoundOnActiveUnit(HTEX tex)
{
    tagRENDERSTATE& rs = RenderState;
    if (rs.dwActiveUnit >= TEX_UNITS)
        return;
    bool same = rs.bTexturing && !ShownAsRed(tex);
    rs.BoundTextures[rs.dwActiveUnit] = same ? tex : HTEX_UNKNOWN;
}

// Selects the active unit and binds tex on its own target there.
void BindOnActiveUnit(HTEX tex)
{
    u32 unit = RenderState.dwActiveUnit < TEX_UNITS ? RenderState.dwActiveUnit : 0;
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(TargetOf(tex), tex->dwGLTexture);
}

void StoreName(HTEX t, const char* name)
{
    SafeCopy(t->szName, sizeof(t->szName), name);
    t->dwNameLen = (u32)strlen(t->szName);
}

u32 WrapFor(u32 w, u32 h)
{
    return IsPowerOfTwo(w) && IsPowerOfTwo(h) ? GL_REPEAT : GL_CLAMP_TO_EDGE;
}

// Sends the record's stored wrap modes to its GL texture, bound on unit 0 by
// the reader that made it.
void ApplyStoredWrap(HTEX t)
{
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(TargetOf(t), t->dwGLTexture);
    glTexParameteri(TargetOf(t), GL_TEXTURE_WRAP_S, (GLint)t->dwWrapS);
    glTexParameteri(TargetOf(t), GL_TEXTURE_WRAP_T, (GLint)t->dwWrapT);
    RenderState.BoundTextures[0] = HTEX_UNKNOWN;
}

// Deletes a record whatever its count.
void DestroyRecord(HTEX t)
{
    if (t->dwGLTexture)
    {
        GLuint name = t->dwGLTexture;
        glDeleteTextures(1, &name);
    }
    MemFree(t->pPixels);
    t->pPixels = nullptr;
    ForgetInCache(t);
    // A render target also leaves the target list and stack, and its frame
    // buffers go with it.
    ForgetRenderTarget(t);
    // The default textures are used by the binder: it must not keep a freed one.
    if (htexDummy == t)
        htexDummy = nullptr;
    if (htexWhite == t)
        htexWhite = nullptr;
    if (htexRed == t)
        htexRed = nullptr;
    TextureList.Remove(t);
}

f32 DeviceMaxAnisotropy()
{
    GLfloat v = 1.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &v);
    return v < 1.0f ? 1.0f : v;
}

// Bytes a pixel of an uncompressed upload format takes.
u32 BytesPerPixel(u32 format)
{
    switch (format)
    {
    case GL_RGBA:
    case GL_BGRA_EXT:
        return 4;
    case GL_RGB:
        return 3;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        return 1;
    }
}
} // namespace

bool IsCompressedFormat(u32 format)
{
    return format >= 0x83F1;
}

const char* TextureKindText(u32 kind)
{
    const tagTEXKINDINFO* k = FindKind(kind);
    return k ? k->szText : "N/A";
}

const char* TextureKindExt(u32 kind)
{
    const tagTEXKINDINFO* k = FindKind(kind);
    return k ? k->szExt : nullptr;
}

HTEX LoadTexture(const char* name, u32 flags, tagITEXINFO* out)
{
    if (!name || !*name)
        return nullptr;
    tagWORKNAME work;
    if (!MakeWorkName(name, &work))
        return nullptr;
    size_t len = strlen(name);

    // Sharing: length and flags first, then the name without case.
    for (HTEX t = TextureList.pHead; t; t = t->next)
    {
        if (t->dwNameLen == len && t->dwFlags == flags && !strcasecmp(t->szName, name))
        {
            t->dwRefCount++;
            if (out)
                memcpy(out, t, TEXINFO_BLOCK_BYTES);
            return t;
        }
    }

    HTEX t = TextureList.New();
    if (!t)
    {
        if (pLog)
            pLog->Printf(3, "LoadTexture: out of memory for %s", name);
        return nullptr;
    }
    u32 caps = RenderState.dwCaps;
    // Which of the tries' files exist, from the folders' listings and the
    // archives' indexes: a reader runs only where its file may be.
    const size_t nTries = sizeof(s_Tries) / sizeof(s_Tries[0]);
    u32 present = 0xFFFFFFFFu;
    if (pXFile)
    {
        const char* exts[nTries];
        for (size_t i = 0; i < nTries; i++)
            exts[i] = FindKind(s_Tries[i].dwKind)->szExt;
        char stem[MAX_PATH_LEN];
        memcpy(stem, work.szName, work.dwDot);
        stem[work.dwDot] = 0;
        present = pXFile->FindVariants(stem, exts, (u32)nTries);
    }
    bool firstDDSTried = false;
    u32 gl = 0;
    for (size_t i = 0; i < nTries && !gl; i++)
    {
        const tagTEXTRY& tr = s_Tries[i];
        if ((caps & tr.dwCaps) != tr.dwCaps)
            continue;
        if (tr.dwKind == TEXKIND_DDS)
        {
            // The last try repeats the first one where that already ran.
            if (firstDDSTried)
                continue;
            firstDDSTried = true;
        }
        if (!(present & (1u << i)))
            continue;
        const tagTEXKINDINFO* k = FindKind(tr.dwKind);
        SetExtension(&work, k->szExt);
        gl = k->pfnReader(work.szName, t);
        if (gl)
            t->dwKind = tr.dwKind;
    }
    if (!gl)
    {
        TextureList.Remove(t);
        return nullptr;
    }

    t->dwGLTexture = gl;
    t->dwFlags = flags;
    // Pictures padded to powers of two repeat; other sizes clamp. Cube maps
    // clamp (as their readers set them). The stored modes are what GL has,
    // so that the wrap setters can skip redundant calls safely.
    u32 wrap = t->bCubeMap ? (u32)GL_CLAMP_TO_EDGE : WrapFor(t->dwWidth, t->dwHeight);
    t->dwWrapS = t->dwWrapT = wrap;
    ApplyStoredWrap(t);
    memcpy(t->szName, name, len + 1);
    t->dwNameLen = (u32)len;
    t->dwRefCount = 1;
    if (out)
        memcpy(out, t, TEXINFO_BLOCK_BYTES);
    return t;
}

HTEX CreateTexture(u32 format, u32 width, u32 height, u32 flags, const char* name)
{
    HTEX t = TextureList.New();
    if (!t)
    {
        if (pLog)
            pLog->Printf(3, "CreateTexture: out of memory");
        return nullptr;
    }
    GLuint gl = 0;
    glGenTextures(1, &gl);
    t->dwGLTexture = gl;
    BindOnActiveUnit(t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (RenderState.dwCaps & RCAPS_ANISOTROPY)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    t->dwFlags = flags;
    t->dwFormat = format;
    t->dwComponents = GetFormatComponents(format);
    t->fUScale = t->fVScale = 1.0f;
    t->dwMemSize = t->dwComponents * width * height;
    t->bCubeMap = 0;
    t->pPixels = nullptr;
    t->dwWidth = width;
    t->dwHeight = height;
    t->dwWrapS = t->dwWrapT = WrapFor(width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)t->dwWrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)t->dwWrapT);
    t->dwRefCount = 1;
    if (name)
        StoreName(t, name);
    else
    {
        // The whole address: on 64-bit builds it is more than 8 digits.
        char generated[32];
        SafePrintf(generated, sizeof(generated), "0x%08" PRIxPTR, (uintptr_t)t);
        StoreName(t, generated);
    }
    // Bound outside the cache: the unit's entry is no longer known.
    if (RenderState.dwActiveUnit < TEX_UNITS)
        RenderState.BoundTextures[RenderState.dwActiveUnit] = HTEX_UNKNOWN;
    return t;
}

void ReleaseTexture(HTEX tex)
{
    if (!tex)
        return;
    if (tex->dwRefCount > 1)
    {
        tex->dwRefCount--;
        return;
    }
    tex->dwRefCount = 0;
    DestroyRecord(tex);
}

void DeleteAllTextures()
{
    while (TextureList.pHead)
    {
        TextureList.pHead->dwRefCount = 0;
        DestroyRecord(TextureList.pHead);
    }
}

HTEX AddRefTexture(HTEX tex)
{
    if (!tex)
        tex = htexDummy;
    if (!tex)
        return nullptr;
    tex->dwRefCount++;
    return tex;
}

void IncTextureRef(HTEX tex)
{
    if (tex)
        tex->dwRefCount++;
}

void DecTextureRef(HTEX tex)
{
    if (tex && tex->dwRefCount)
        tex->dwRefCount--;
}

void UpdateTexture(HTEX tex, const void* pixels, u32 byteSize, u32 format, u32 width, u32 height)
{
    if (!tex)
        return;
    u32 f = format ? format : tex->dwFormat;
    u32 w = width ? width : tex->dwWidth;
    u32 h = height ? height : tex->dwHeight;
    if (pixels && byteSize && !IsCompressedFormat(f) && (u64)byteSize < (u64)BytesPerPixel(f) * w * h)
    {
        if (pLog)
            pLog->Printf(3, "UpdateTexture: %s: %u bytes do NOT hold %u x %u pixels", tex->szName, byteSize, w, h);
        return;
    }
    tex->dwFormat = f;
    tex->dwComponents = GetFormatComponents(f);
    tex->dwWidth = w;
    tex->dwHeight = h;
    tex->dwMemSize = byteSize ? byteSize : tex->dwComponents * w * h;

    RenderState.dwActiveUnit = RenderState.dwActiveUnit < TEX_UNITS ? RenderState.dwActiveUnit : 0;
    glActiveTexture(GL_TEXTURE0 + RenderState.dwActiveUnit);
    glBindTexture(GL_TEXTURE_2D, tex->dwGLTexture);
    // Rows are packed without padding whatever their length.
    GLint align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)f, (GLsizei)w, (GLsizei)h, 0, f, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    if (pixels && bAnisotropy && (RenderState.dwCaps & RCAPS_ANISOTROPY))
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, DeviceMaxAnisotropy());
    tex->bCubeMap = 0;
    NoteBoundOnActiveUnit(tex);
    glFlush();
}

bool ReloadTexture(HTEX tex)
{
    if (!tex || !strncmp(tex->szName, "0x", 2))
        return false;
    const tagTEXKINDINFO* k = FindKind(tex->dwKind);
    if (!k)
        return false;
    tagWORKNAME work;
    if (!MakeWorkName(tex->szName, &work))
        return false;
    SetExtension(&work, k->szExt);
    // The reader writes the new facts into the record only when it succeeds;
    // the old GL texture and CPU copy go once the new ones exist.
    u8* oldPixels = tex->pPixels;
    u32 gl = k->pfnReader(work.szName, tex);
    if (!gl)
        return false;
    if (oldPixels != tex->pPixels)
        MemFree(oldPixels);
    GLuint old = tex->dwGLTexture;
    if (old)
        glDeleteTextures(1, &old);
    ForgetInCache(tex);
    tex->dwGLTexture = gl;
    ApplyStoredWrap(tex);
    return true;
}

void ReloadTextures()
{
    void* cursor = PlatformShowWaitCursor();
    HTEX t = TextureList.pHead;
    while (t)
    {
        // Waiting window messages go first; the walk stays on this record.
        if (ShellDispatchOne())
            continue;
        ReloadTexture(t);
        t = t->next;
    }
    PlatformRestoreCursor(cursor);
}

void InvalidateTextureUnit(u32 unit)
{
    if (unit < TEX_UNITS)
        RenderState.BoundTextures[unit] = HTEX_UNKNOWN;
}

void BindTexture(u32 unit, HTEX tex)
{
    // The cache covers units 0 to 7; callers use units 0 to 2.
    if (unit >= TEX_UNITS)
        return;
    tagRENDERSTATE& rs = RenderState;
    HTEX candidate = rs.bTexturing ? tex : htexWhite;
    if (candidate == rs.BoundTextures[unit] && !rs.bRawBind)
        return;
    HTEX bind = candidate ? candidate : htexWhite;
    if (!rs.bRawBind && ShownAsRed(bind))
    {
        bind = htexRed;
        candidate = htexRed;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(TargetOf(bind), bind ? bind->dwGLTexture : 0);
    rs.dwActiveUnit = unit;
    rs.BoundTextures[unit] = rs.bTexturing ? candidate : nullptr;
    rs.dwTexBinds++;
    rs.dwTexBytes += bind ? bind->dwMemSize : 0;
}

void SetTextureParameter(HTEX tex, u32 pname, i32 value)
{
    if (!tex)
        return;
    BindOnActiveUnit(tex);
    glTexParameteri(TargetOf(tex), pname, value);
    NoteBoundOnActiveUnit(tex);
}

static void SetActiveWrap(u32 mode, bool s)
{
    tagRENDERSTATE& rs = RenderState;
    if (rs.dwActiveUnit >= TEX_UNITS)
        return;
    HTEX t = rs.BoundTextures[rs.dwActiveUnit];
    if (!IsHandle(t))
        return;
    u32& stored = s ? t->dwWrapS : t->dwWrapT;
    if (stored == mode)
        return;
    stored = mode;
    BindOnActiveUnit(t);
    glTexParameteri(TargetOf(t), s ? GL_TEXTURE_WRAP_S : GL_TEXTURE_WRAP_T, (GLint)mode);
}

void SetWrapS(u32 mode)
{
    RenderState.dwWrapS = mode;
    SetActiveWrap(mode, true);
}

void SetWrapT(u32 mode)
{
    RenderState.dwWrapT = mode;
    SetActiveWrap(mode, false);
}

u32 GetWrapS()
{
    return RenderState.dwWrapS;
}

u32 GetWrapT()
{
    return RenderState.dwWrapT;
}

static void SetOneWrap(HTEX tex, u32 mode, bool s)
{
    if (!tex)
        return;
    u32& stored = s ? tex->dwWrapS : tex->dwWrapT;
    if (stored == mode)
        return;
    stored = mode;
    BindOnActiveUnit(tex);
    glTexParameteri(TargetOf(tex), s ? GL_TEXTURE_WRAP_S : GL_TEXTURE_WRAP_T, (GLint)mode);
    NoteBoundOnActiveUnit(tex);
}

void SetTextureWrapS(HTEX tex, u32 mode)
{
    SetOneWrap(tex, mode, true);
}

void SetTextureWrapT(HTEX tex, u32 mode)
{
    SetOneWrap(tex, mode, false);
}

void SetTextureAnisotropy(u32 level)
{
    if (!bAnisotropy)
        return;
    bool caps = (RenderState.dwCaps & RCAPS_ANISOTROPY) != 0;
    HTEX last = nullptr;
    for (HTEX t = TextureList.pHead; t; t = t->next)
    {
        BindOnActiveUnit(t);
        if (caps)
            glTexParameterf(TargetOf(t), GL_TEXTURE_MAX_ANISOTROPY_EXT, (GLfloat)level);
        last = t;
    }
    if (last)
        NoteBoundOnActiveUnit(last);
}

void GetTextureInfo(HTEX tex, tagITEXINFO* out)
{
    if (tex && out)
        memcpy(out, tex, TEXINFO_BLOCK_BYTES);
}

const char* GetTextureName(HTEX tex)
{
    return tex ? tex->szName : "Data/Res/Tex/Dummy";
}

void SetTextureName(HTEX tex, const char* name)
{
    if (tex && name)
        StoreName(tex, name);
}

u32 GetTextureGLName(HTEX tex)
{
    return tex ? tex->dwGLTexture : 0;
}

u32 GetTextureFlags(HTEX tex)
{
    return tex ? tex->dwFlags : 0;
}

u32 GetTexturePixel(HTEX tex, int x, int y)
{
    if (!tex || x < 0 || y < 0 || (u32)x >= tex->dwWidth || (u32)y >= tex->dwHeight)
        return 0;
    if (!tex->pPixels)
        return 0xFFFFFFFFu;
    const u8* p = tex->pPixels + ((size_t)y * tex->dwWidth + (size_t)x) * tex->dwComponents;
    u8 bytes[4];
    if (tex->dwComponents == 3)
    {
        bytes[0] = p[0];
        bytes[1] = p[1];
        bytes[2] = p[2];
        bytes[3] = 255;
    }
    else if (tex->dwComponents == 4)
        memcpy(bytes, p, 4);
    else
        return 0xFFFFFFFFu;
    u32 word;
    memcpy(&word, bytes, 4);
    return word;
}

u32 GetTextureCount()
{
    return TextureList.dwCount;
}

HTEX GetTextureByIndex(u32 i)
{
    HTEX t = TextureList.pHead;
    while (t && i--)
        t = t->next;
    return t;
}

void DumpTextures(bool sortBySize)
{
    if (!pLog)
        return;
    pLog->Printf(2, "Textures (name, dimensions, components, size, format, compression):");
    if (sortBySize)
        TextureList.Sort();
    u32 total = 0;
    for (HTEX t = TextureList.pHead; t; t = t->next)
    {
        if (!t->szName[0])
            continue;
        pLog->Printf(2, "%56s, %s, %4d x %4d, %d, %8d bytes, 0x%04x, %s", t->szName, TextureKindText(t->dwKind),
                     (int)t->dwWidth, (int)t->dwHeight, (int)t->dwComponents, (int)t->dwMemSize, t->dwFormat,
                     IsCompressedFormat(t->dwFormat) ? "compressed" : "NOT compressed!");
        total += t->dwMemSize;
    }
    pLog->Printf(2, "%d items, %d bytes", (int)TextureList.dwCount, (int)total);
}

void LoadDefaultTextures()
{
    htexDummy = LoadTexture("Data/Res/Tex/Dummy", 0, nullptr);
    htexWhite = LoadTexture("Data/Res/Tex/White", 0, nullptr);
    htexRed = LoadTexture("Data/Res/Tex/Red", 0, nullptr);
    htexSlot1 = htexSlot2 = nullptr;
    // What the units hold is not known to the cache yet.
    for (u32 u = 0; u < TEX_UNITS; u++)
        RenderState.BoundTextures[u] = HTEX_UNKNOWN;
}

void ReleaseDefaultTextures()
{
    HTEX* slots[] = {&htexSlot1, &htexSlot2, &htexRed, &htexWhite, &htexDummy};
    for (HTEX* s : slots)
    {
        HTEX t = *s;
        *s = nullptr;
        ReleaseTexture(t);
    }
}
