#include "Render/Font.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Core/TextEncoding.h"
#include "Core/XFile.h"
#include "Render/GlyphAtlas.h"
#include "Render/GlyphFace.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/TextMemory.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

CLL<tagFONTINFO> FontList;
u32 bDebug = 0;

namespace
{
struct tagFONTDEFAULTS
{
    u32 bPixelSnap;
    u32 dwShadowColour;
    u32 dwOutlineColour;
    f32 fBaseSize; // as given to SetFontDefaults
    f32 fSize;     // fBaseSize scaled to the screen by InitFonts
    u32 dwAtlasWidth, dwAtlasHeight, dwAtlasDepth;
    u32 dwOutlineMode;
    f32 fOutlineSize;
    u32 dwMinFilter, dwMagFilter;
    u32 dwPoolBytes;
};

tagFONTDEFAULTS s_Defaults = {1,   0xFF101010u, 0xFF000000u, 24.0f,     24.0f,     1024,
                              1024, 1,          0,           0.0f,      GL_LINEAR, GL_LINEAR,
                              0x100000};

// The default size for text drawn into a frame of that height.
f32 SizeForHeight(u32 height)
{
    return s_Defaults.fBaseSize * (f32)height / 640.0f;
}

HFNT s_pCurrent = nullptr;
HFNT s_pPrevious = nullptr;

// Text rotation about a pivot (y already turned upwards).
u32 s_bRotation = 0;
f32 s_Pivot[3] = {0.0f, 0.0f, 0.0f};
f32 s_fAngle = 1.0f;
MATRIX4 s_matRotation = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// The batch: 2048 quads of 4 vertices, 6 generated indices each.
const u32 kBatchVertices = FONT_BATCH_QUADS * 4;
const u32 kBatchIndices = FONT_BATCH_QUADS * 6;
const u32 kBatchArrays = VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0;

// One batch vertex as the float layout stores it.
struct tagFONTVERTEX
{
    f32 x, y, z;
    u32 dwColour;
    f32 u, v;
};
static_assert(sizeof(tagFONTVERTEX) == 24, "batch vertices are 24 bytes");

bool IsListed(HFNT font)
{
    for (HFNT f = FontList.pHead; f; f = f->next)
        if (f == font)
            return true;
    return false;
}

HFNT Resolve(HFNT font)
{
    return font ? font : FontList.pHead;
}

// The font file of a name: the current language's own file when it exists,
// else the common one. False when the path does not fit.
bool FontFileName(const char* name, char* out, size_t size)
{
    if (OSEnv.szLangID[0] && SafePrintf(out, size, "%s%s.ttf", name, OSEnv.szLangID) && CXFile::Exists(out))
        return true;
    return SafePrintf(out, size, "%s.ttf", name);
}

void DeleteFontParts(HFNT f)
{
    DeleteGlyphFace(f->pOutlineFace);
    DeleteGlyphFace(f->pFace);
    DeleteGlyphAtlas(f->pAtlas);
    f->pOutlineFace = nullptr;
    f->pFace = nullptr;
    f->pAtlas = nullptr;
}

// Atlas and faces from the record's stored values; the atlas texture is
// made and named. False (nothing kept) when the atlas or a face fails.
bool BuildFontParts(HFNT f, const char* path)
{
    f->pAtlas = CreateGlyphAtlas(f->dwAtlasWidth, f->dwAtlasHeight, f->dwAtlasDepth);
    if (f->pAtlas)
        f->pFace = CreateGlyphFace(f->pAtlas, path, f->fSize, 0, 0.0f);
    if (f->pFace && f->dwOutlineMode)
        f->pOutlineFace = CreateGlyphFace(f->pAtlas, path, f->fSize, f->dwOutlineMode, f->fOutlineSize);
    if (!f->pAtlas || !f->pFace || (f->dwOutlineMode && !f->pOutlineFace))
    {
        DeleteFontParts(f);
        return false;
    }
    // Without a GL context there is no texture yet; the first flush retries.
    UploadGlyphAtlas(f->pAtlas);
    char texName[MAX_PATH_LEN + 16];
    if (f->pAtlas->htex && SafePrintf(texName, sizeof(texName), "%s%d", f->szName, (int)f->fSize))
        SetTextureName(f->pAtlas->htex, texName);
    return true;
}

HFNT CreateFontEx(const char* name, f32 size, u32 atlasWidth, u32 atlasHeight, u32 atlasDepth, u32 outlineMode,
                  f32 outlineSize, u32 flags)
{
    if (!name)
        return nullptr;
    if (strlen(name) >= MAX_PATH_LEN)
    {
        if (pLog)
            pLog->Printf(3, "CreateFont: a name of %u characters is NOT accepted", (u32)strlen(name));
        return nullptr;
    }
    if (size == 0.0f)
        size = s_Defaults.fSize;
    if (!atlasWidth)
        atlasWidth = s_Defaults.dwAtlasWidth;
    if (!atlasHeight)
        atlasHeight = s_Defaults.dwAtlasHeight;
    if (!atlasDepth)
        atlasDepth = s_Defaults.dwAtlasDepth;
    if (!outlineMode)
        outlineMode = s_Defaults.dwOutlineMode;
    if (outlineSize == 0.0f)
        outlineSize = s_Defaults.fOutlineSize;

    for (HFNT f = FontList.pHead; f; f = f->next)
    {
        if (f->fSize == size && f->dwOutlineMode == outlineMode && f->fOutlineSize == outlineSize &&
            !strcasecmp(f->szName, name))
        {
            ++f->dwRefCount;
            LogTextPool();
            return f;
        }
    }

    char path[MAX_PATH_LEN];
    if (!FontFileName(name, path, sizeof(path)))
    {
        if (pLog)
            pLog->Printf(3, "CreateFont: the file name of %s does NOT fit", name);
        LogTextPool();
        return nullptr;
    }
    HFNT f = FontList.New();
    if (!f)
    {
        LogTextPool();
        return nullptr;
    }
    f->fSize = size;
    f->fScale = 1.0f;
    f->dwOutlineMode = outlineMode;
    f->fOutlineSize = outlineSize;
    f->dwAtlasWidth = atlasWidth;
    f->dwAtlasHeight = atlasHeight;
    f->dwAtlasDepth = atlasDepth;
    SafeCopy(f->szName, sizeof(f->szName), name);
    bool ok = BuildFontParts(f, path);
    if (ok)
    {
        f->pVB = CreateVertexBuffer(0x0D, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, kBatchVertices, nullptr, kBatchIndices,
                                    VBF_CLIENT | VBF_QUADS);
        ok = f->pVB != nullptr;
    }
    if (!ok)
    {
        DeleteFontParts(f);
        FontList.Remove(f);
        if (pLog)
            pLog->Printf(3, "CreateFont: %s NOT created", path);
        LogTextPool();
        return nullptr;
    }
    f->dwFlags = flags | (outlineMode ? (u32)FONT_OUTLINE : 0u);
    f->dwRefCount = 1;
    LogTextPool();
    return f;
}

// Deletes a listed font whatever its count, keeping the selection valid.
void DestroyFont(HFNT f)
{
    FontList.Unlink(f);
    if (s_pCurrent == f)
        s_pCurrent = FontList.pHead;
    if (s_pPrevious == f)
        s_pPrevious = nullptr;
    DeleteFontParts(f);
    DeleteVertexBuffer(f->pVB);
    f->pVB = nullptr;
    delete f;
}

f32 SpaceAdvance(GlyphFace* face)
{
    const Glyph* g = GetGlyph(face, ' ');
    return g ? g->fAdvanceX : 0.0f;
}

// The kerning before glyph g when it follows the previous character of its
// run (none at the start of a run).
f32 KerningBefore(const Glyph* g, u32 previous, u32 run)
{
    return run > 0 ? GetKerning(g, previous) : 0.0f;
}

f32 Snap(f32 v)
{
    return floorf(v + 0.5f);
}

// Writes one vertex at its place in the batch, in the batch's own layout.
void WriteVertex(const tagVBINFO* vb, u32 index, f32 x, f32 y, f32 z, f32 u, f32 v, u32 colour)
{
    f32 p[3] = {x, y, z};
    if (s_bRotation)
    {
        f32 d[3] = {x - s_Pivot[0], y - s_Pivot[1], z - s_Pivot[2]};
        Vec3TransformNormal(d, s_matRotation.m);
        p[0] = s_Pivot[0] + d[0];
        p[1] = s_Pivot[1] + d[1];
        p[2] = s_Pivot[2] + d[2];
    }
    u8* base = vb->pVertices;
    u8* vtx = base + (size_t)index * vb->dwStride;
    const uintptr_t b = (uintptr_t)base;
    const tagVBATTR& ap = vb->Attr[VBA_POSITION];
    const tagVBATTR& ac = vb->Attr[VBA_COLOR0];
    const tagVBATTR& at = vb->Attr[VBA_TEXCOORD0];
    if (vb->dwStride == 24 && ap.dwOffset == b && ac.dwOffset == b + 12 && at.dwOffset == b + 16 &&
        ap.dwType == GL_FLOAT && at.dwType == GL_FLOAT)
    {
        tagFONTVERTEX* fv = (tagFONTVERTEX*)vtx;
        fv->x = p[0];
        fv->y = p[1];
        fv->z = p[2];
        fv->dwColour = colour;
        fv->u = u;
        fv->v = v;
        return;
    }
    // Any other layout (packed or padded vertices).
    WriteAttribFloats(vtx + (ap.dwOffset - b), p, 3, ap.dwType != GL_FLOAT);
    const f32 uv[2] = {u, v};
    WriteAttribFloats(vtx + (at.dwOffset - b), uv, 2, at.dwType != GL_FLOAT);
    memcpy(vtx + (ac.dwOffset - b), &colour, 4);
}

// Lays a zero-terminated UTF-16 text out as drawing and measuring both do,
// character by character (a surrogate pair is one character, looked up
// whole): a tab moves on by two space advances and a line feed starts a
// new line (each through the layout, and each, like a carriage return,
// starts a new kerning run); every other character is a glyph, passed with
// the kerning against the character before it in the run. Characters
// without a glyph are skipped.
template <class Layout>
void LayOutText(GlyphFace* face, const u16* text, f32 s, Layout& layout)
{
    u32 run = 0, previous = 0;
    for (u32 i = 0; text[i];)
    {
        const u32 c = NextCodePoint(text, 0xFFFFFFFFu, &i);
        if (c == 9)
            layout.Tab(2.0f * SpaceAdvance(face) * s);
        else if (c == 10)
            layout.LineFeed();
        if (c == 9 || c == 10 || c == 13)
        {
            run = 0;
            continue;
        }
        const Glyph* g = GetGlyph(face, c);
        const u32 before = previous;
        previous = c;
        if (!g)
            continue;
        layout.Glyph(g, c, KerningBefore(g, before, run) * s);
        ++run;
    }
}

// One glyph quad at the pen into the font's batch; returns the advance.
f32 AddGlyphQuad(HFNT f, const Glyph* g, f32 x, f32 y, f32 z, u32 colour, f32 s)
{
    const f32 H = (f32)OSEnv.dwHeight;
    f32 x0 = x + (f32)g->iOffsetX * s;
    f32 x1 = x0 + (f32)g->dwWidth * s;
    f32 y0 = (H - y) + (f32)g->iOffsetY * s;
    f32 y1 = y0 - (f32)g->dwHeight * s;
    u32 v = f->dwBatchQuads * 4;
    WriteVertex(f->pVB, v + 0, x0, y0, z, g->fS0, g->fT0, colour);
    WriteVertex(f->pVB, v + 1, x1, y0, z, g->fS1, g->fT0, colour);
    WriteVertex(f->pVB, v + 2, x1, y1, z, g->fS1, g->fT1, colour);
    WriteVertex(f->pVB, v + 3, x0, y1, z, g->fS0, g->fT1, colour);
    ++f->dwBatchQuads;
    return g->fAdvanceX * s;
}

// The glyph pass of DrawText over a zero-terminated UTF-16 text.
void DrawGlyphs(HFNT f, f32 x, f32 y, f32 z, u32 colour, u32 flags, const u16* text)
{
    GlyphFace* face = f->pFace;
    GlyphFace* outline = (flags & FONT_OUTLINE) ? f->pOutlineFace : nullptr;
    s_Defaults.dwOutlineColour = (s_Defaults.dwOutlineColour & 0x00FFFFFFu) | (colour & 0xFF000000u);
    const u32 outlineColour = s_Defaults.dwOutlineColour;
    const f32 s = f->fScale;
    const u32 mode = f->dwOutlineMode;
    const u32 quadsPerGlyph = outline && (mode == 1 || mode == 2) ? 2 : 1;
    struct Pen
    {
        HFNT f;
        f32 x0, x, y, z, s;
        u32 colour, outlineColour, mode, quadsPerGlyph;
        GlyphFace* outline;
        void Tab(f32 advance) { x += advance; }
        void LineFeed()
        {
            x = x0;
            y += s * f->pFace->fHeight;
        }
        void Glyph(const ::Glyph* g, u32 c, f32 kerning)
        {
            // A full batch is drawn and the text goes on in the emptied one.
            if (f->dwBatchQuads + quadsPerGlyph > FONT_BATCH_QUADS)
                FlushText(f);
            x += kerning;
            if (s_Defaults.bPixelSnap)
            {
                x = Snap(x);
                y = Snap(y);
            }
            const ::Glyph* og = outline && (mode == 1 || mode == 2) ? GetGlyph(outline, c) : nullptr;
            if (og && mode == 2)
                AddGlyphQuad(f, og, x, y, z, outlineColour, s);
            const f32 before = x;
            x += AddGlyphQuad(f, g, x, y, z, colour, s);
            if (og && mode == 1)
                AddGlyphQuad(f, og, before, y, z, outlineColour, s);
        }
    } pen{f, x, x, y + s * face->fAscender, z, s, colour, outlineColour, mode, quadsPerGlyph, outline};
    LayOutText(face, text, s, pen);
}

// UTF-8 bytes of a UTF-16 text made from UTF-8 (a surrogate pair is one
// four-byte character).
size_t Utf8Bytes(const u16* w, u32 n)
{
    size_t bytes = 0;
    for (u32 i = 0; i < n; ++i)
    {
        u16 c = w[i];
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c < 0xE000) ? 2 : 3;
    }
    return bytes;
}
} // namespace

// ---------------------------------------------------------------------------
// Set-up and lifetime.

void SetFontDefaults(f32 size, u32 atlasWidth, u32 atlasHeight, u32 atlasDepth, u32 outlineMode, f32 outlineSize,
                     u32 minFilter, u32 magFilter, u32 poolBytes)
{
    s_Defaults.fBaseSize = size;
    s_Defaults.fSize = size;
    s_Defaults.dwAtlasWidth = atlasWidth;
    s_Defaults.dwAtlasHeight = atlasHeight;
    s_Defaults.dwAtlasDepth = atlasDepth;
    s_Defaults.dwOutlineMode = outlineMode;
    s_Defaults.fOutlineSize = outlineSize;
    s_Defaults.dwMinFilter = minFilter;
    s_Defaults.dwMagFilter = magFilter;
    s_Defaults.dwPoolBytes = poolBytes;
}

void GetFontAtlasFilters(u32* minFilter, u32* magFilter)
{
    if (minFilter)
        *minFilter = s_Defaults.dwMinFilter;
    if (magFilter)
        *magFilter = s_Defaults.dwMagFilter;
}

f32 GetFontDefaultSize()
{
    return s_Defaults.fSize;
}

f32 GetFontScaleForHeight(u32 height)
{
    if (!height || !(s_Defaults.fSize > 0.0f))
        return 1.0f;
    return SizeForHeight(height) / s_Defaults.fSize;
}

int InitFonts(const char* name)
{
    // The size is scaled from the size given to SetFontDefaults, so that a
    // renderer started again gets the same size. Text is drawn into the frame
    // that holds the scene, which is then scaled to the window: the letters
    // are sized for the frame's height (the screen's while no frame is
    // known), so a window smaller than its scene shows them scaled once.
    u32 frameHeight = 0;
    GetRealFrameSize(nullptr, &frameHeight);
    if (frameHeight)
        s_Defaults.fSize = SizeForHeight(frameHeight);
    // Fonts made before the pool took their memory from the engine
    // allocator; the pool may only come while none exists.
    if (s_Defaults.dwPoolBytes && !FontList.pHead)
    {
        TextPoolCreate(s_Defaults.dwPoolBytes);
        LogTextPool();
    }
    HFNT f = GetFont(name);
    if (f)
    {
        SelectFont(f);
        return 1;
    }
    if (FontList.pHead)
    {
        s_pCurrent = FontList.pHead;
        s_pPrevious = nullptr;
        return 1;
    }
    return 0;
}

void ShutdownFonts()
{
    while (FontList.pHead)
        DestroyFont(FontList.pHead);
    s_pCurrent = s_pPrevious = nullptr;
    LogTextPool();
    TextPoolDestroy();
}

HFNT CreateFont(const char* name, f32 size, u32 atlasWidth, u32 atlasHeight, u32 atlasDepth, u32 outlineMode,
                f32 outlineSize, u32 flags)
{
    return CreateFontEx(name, size, atlasWidth, atlasHeight, atlasDepth, outlineMode, outlineSize, flags);
}

HFNT GetFont(const char* name)
{
    if (!name)
        return nullptr;
    for (HFNT f = FontList.pHead; f; f = f->next)
        if (!strcasecmp(f->szName, name))
            return f;
    size_t cut = strcspn(name, "0123456789");
    if (cut >= MAX_PATH_LEN)
    {
        if (pLog)
            pLog->Printf(3, "GetFont: a name of %u characters is NOT accepted", (u32)cut);
        return nullptr;
    }
    char base[MAX_PATH_LEN];
    memcpy(base, name, cut);
    base[cut] = 0;
    f32 size = s_Defaults.fSize;
    if (name[cut])
    {
        // Digits beyond any sensible size are held at a size no face exceeds.
        unsigned long v = strtoul(name + cut, nullptr, 10);
        size = v > 65535ul ? 65535.0f : (f32)v;
    }
    if (FontList.pHead)
        return CreateFontEx(base, size, 0, 0, 0, 0, 0.0f, 0);
    return CreateFontEx(base, size, 256, 256, 0, 0, 0.0f, 0);
}

void ReleaseFont(HFNT font)
{
    if (!font || !IsListed(font))
        return;
    if (font->dwRefCount > 1)
    {
        --font->dwRefCount;
        LogTextPool();
        return;
    }
    font->dwRefCount = 0;
    DestroyFont(font);
    LogTextPool();
}

void ReloadFonts()
{
    if (GetTextPool() && bDebug && pLog)
        pLog->Printf(3, "Reloading fonts...");
    for (HFNT f = FontList.pHead; f; f = f->next)
    {
        DeleteFontParts(f);
        f->dwBatchStart = f->dwBatchQuads = 0;
    }
    LogTextPool();
    for (HFNT f = FontList.pHead; f; f = f->next)
    {
        char path[MAX_PATH_LEN];
        if (!FontFileName(f->szName, path, sizeof(path)) || !BuildFontParts(f, path))
        {
            if (pLog)
                pLog->Printf(3, "ReloadFonts: %s NOT rebuilt", f->szName);
        }
        LogTextPool();
    }
}

// ---------------------------------------------------------------------------
// Selection.

HFNT SelectFont(HFNT font)
{
    font = Resolve(font);
    if (font != s_pCurrent)
    {
        s_pPrevious = s_pCurrent;
        s_pCurrent = font;
    }
    return s_pCurrent;
}

HFNT SelectDefaultFont(u32 toDefault)
{
    if (toDefault)
        return SelectFont(nullptr);
    return SelectFont(s_pPrevious);
}

HFNT GetDefaultFont()
{
    return FontList.pHead;
}

HFNT GetCurrentFont()
{
    return s_pCurrent;
}

// ---------------------------------------------------------------------------
// Settings.

void SetFontScale(f32 scale)
{
    HFNT f = s_pCurrent;
    if (!f)
        return;
    f->fScale = scale;
    if (f->pFace && f->pAtlas && f->pAtlas->htex)
    {
        u32 minF = GL_LINEAR, magF = GL_LINEAR;
        if (scale == 1.0f)
            GetFontAtlasFilters(&minF, &magF);
        SetTextureParameter(f->pAtlas->htex, GL_TEXTURE_MIN_FILTER, (i32)minF);
        SetTextureParameter(f->pAtlas->htex, GL_TEXTURE_MAG_FILTER, (i32)magF);
    }
}

u32 SetFontFlags(u32 flags)
{
    HFNT f = s_pCurrent;
    if (!f)
        return 0;
    u32 old = f->dwFlags;
    f->dwFlags = flags;
    return old;
}

u32 GetFontFlags()
{
    return s_pCurrent ? s_pCurrent->dwFlags : 0;
}

f32 GetFontLineHeight(HFNT font)
{
    HFNT f = font ? font : s_pCurrent;
    if (!f || !f->pFace)
        return 0.0f;
    return f->pFace->fHeight * f->fScale;
}

void SetShadowColour(u32 colour)
{
    s_Defaults.dwShadowColour = colour;
}

void SetOutlineColour(u32 colour)
{
    s_Defaults.dwOutlineColour = colour;
}

u32 GetShadowColour()
{
    return s_Defaults.dwShadowColour;
}

u32 GetOutlineColour()
{
    return s_Defaults.dwOutlineColour;
}

void SetTextPixelSnap(u32 on)
{
    s_Defaults.bPixelSnap = on;
}

void SetTextRotation(u32 on, const f32* point)
{
    s_bRotation = on;
    if (on && point)
    {
        s_Pivot[0] = point[0];
        s_Pivot[1] = (f32)OSEnv.dwHeight - point[1];
        s_Pivot[2] = point[2];
        s_fAngle = point[3];
        MatRotationZ(s_matRotation.m, s_fAngle);
    }
}

u32 GetTextRotation(f32* point)
{
    if (s_bRotation && point)
    {
        point[0] = s_Pivot[0];
        point[1] = s_Pivot[1];
        point[2] = s_Pivot[2];
        point[3] = s_fAngle;
    }
    return s_bRotation;
}

// ---------------------------------------------------------------------------
// Drawing.

void DrawText(f32 x, f32 y, f32 z, u32 colour, const char* text)
{
    HFNT f = s_pCurrent;
    if (!f || !f->pAtlas || !f->pFace || !f->pVB || !text)
        return;
    u16 wide[FONT_TEXT_UNITS];
    Utf8ToUtf16(text, wide, sizeof(wide));
    if (f->dwFlags & FONT_SHADOW)
    {
        f32 d = s_Defaults.fSize > 0.0f ? f->fSize / s_Defaults.fSize * f->fScale : 0.0f;
        if (!(d > 2.0f))
            d = 2.0f;
        s_Defaults.dwShadowColour = (s_Defaults.dwShadowColour & 0x00FFFFFFu) | (colour & 0xFF000000u);
        DrawGlyphs(f, x + d, y + d, z, s_Defaults.dwShadowColour, f->dwFlags & ~FONT_OUTLINE, wide);
    }
    DrawGlyphs(f, x, y, z, colour, f->dwFlags, wide);
    FlushText(f);
}

namespace
{
// Draws a formatted text (cut to 2047 characters) at (x, y).
void DrawTextV(f32 x, f32 y, f32 z, u32 colour, const char* format, va_list ap)
{
    char text[2048];
    vsnprintf(text, sizeof(text), format, ap);
    DrawText(x, y, z, colour, text);
}
} // namespace

void DrawTextF(f32 x, f32 y, f32 z, u32 colour, const char* format, ...)
{
    if (!format)
        return;
    va_list ap;
    va_start(ap, format);
    DrawTextV(x, y, z, colour, format, ap);
    va_end(ap);
}

void DrawTextRelF(f32 fx, f32 fy, f32 z, u32 colour, const char* format, ...)
{
    if (!format)
        return;
    va_list ap;
    va_start(ap, format);
    DrawTextV((f32)OSEnv.dwWidth * fx, (f32)OSEnv.dwHeight * fy, z, colour, format, ap);
    va_end(ap);
}

void DrawTextPointF(const f32* point, u32, const char* format, ...)
{
    if (!point || !format)
        return;
    va_list ap;
    va_start(ap, format);
    DrawTextV(point[0], (f32)OSEnv.dwHeight - point[1], point[2], 0xFFFFFFFFu, format, ap);
    va_end(ap);
}

void FlushText(HFNT font)
{
    HFNT f = Resolve(font);
    if (!f)
        return;
    tagRENDERSTATE saved, state;
    GetRenderState(&saved);
    state = saved;
    state.dwBlendMode = 1;
    state.bDepthTest = 0;
    state.bAlphaTest = 0;
    state.bWireframe = 0;
    state.bTexturing = 1;
    state.bRawBind = 1;
    ApplyRenderState(&state);

    SetCurrentProgram(&glpSprite);
    if (!(f->dwFlags & FONT_NOVIEW))
        SetScreenOrtho(-1.0f, 1.0f);
    else if (glpSprite.dwProgram)
    {
        // The caller's matrices, which the Sprite program may not hold yet.
        if (glpSprite.mWorldView != -1)
            glUniformMatrix4fv(glpSprite.mWorldView, 1, GL_FALSE, matWorldView.m);
        if (glpSprite.mProjection != -1)
            glUniformMatrix4fv(glpSprite.mProjection, 1, GL_FALSE, matProjection.m);
    }
    PushLighting(0);
    SetFog(0);

    if (f->dwBatchQuads > f->dwBatchStart && f->pVB && f->pAtlas)
    {
        // New glyphs wait in the atlas's CPU copy: their rows go up now.
        UploadGlyphAtlas(f->pAtlas);
        BindTexture(0, f->pAtlas->htex);
        EnableVertexArrays(kBatchArrays, 0);
        BindVertexBuffer(f->pVB);
        u32 quads = f->dwBatchQuads - f->dwBatchStart;
        glDrawElements(GL_TRIANGLES, (GLsizei)(quads * 6), GL_UNSIGNED_SHORT,
                       f->pVB->pIndices + (size_t)f->dwBatchStart * 6);
        RenderState.dwTriangles += quads * 2;
    }
    f->dwBatchStart = f->dwBatchQuads = 0;

    SetFog(bFog);
    PopLighting();
    SetCurrentProgram(&glpBasic);
    ApplyRenderState(&saved);
}

void ResetTextBatches()
{
    for (HFNT f = FontList.pHead; f; f = f->next)
        f->dwBatchStart = f->dwBatchQuads = 0;
}

void EndText()
{
}

// ---------------------------------------------------------------------------
// Measuring and wrapping.

f32 MeasureText(const char* text, f32* size, u32 useGlyphExtents)
{
    if (size)
        size[0] = size[1] = 0.0f;
    HFNT f = s_pCurrent;
    if (!f || !f->pFace || !text)
        return 0.0f;
    GlyphFace* face = f->pFace;
    u16 w[FONT_TEXT_UNITS];
    Utf8ToUtf16(text, w, sizeof(w));
    const f32 s = f->fScale;
    struct Measure
    {
        GlyphFace* face;
        f32 s;
        u32 useGlyphExtents;
        f32 width, height, lineW, lineH, top;
        void Tab(f32 advance) { lineW += advance; }
        void LineFeed()
        {
            if (lineW > width)
                width = lineW;
            height += s * face->fHeight;
            lineW = lineH = 0.0f;
        }
        void Glyph(const ::Glyph* g, u32, f32 kerning)
        {
            lineW += kerning;
            if (s_Defaults.bPixelSnap)
            {
                lineW = Snap(lineW);
                lineH = Snap(lineH);
            }
            lineW += g->fAdvanceX * s;
            const f32 gh = useGlyphExtents ? (f32)g->dwHeight - (f32)g->iOffsetY + face->fAscender : face->fHeight;
            if (gh * s > lineH)
                lineH = gh * s;
            if ((f32)g->iOffsetY > top)
                top = (f32)g->iOffsetY;
        }
    } m{face, s, useGlyphExtents, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    LayOutText(face, w, s, m);
    f32 width = m.width, height = m.height, lineW = m.lineW, lineH = m.lineH, top = m.top;
    if (lineW > width)
        width = lineW;
    height += lineH;
    if (size)
    {
        size[0] = width;
        size[1] = height;
    }
    return (face->fAscender - top) * 0.5f;
}

void MeasureTextInt(const char* text, i32* size)
{
    f32 fs[2];
    MeasureText(text, fs, 0);
    if (size)
    {
        size[0] = (i32)fs[0];
        size[1] = (i32)fs[1];
    }
}

void GetTextExtent(const char* text, i32* size)
{
    MeasureTextInt(text, size);
}

int WordWrap(char* text, f32 maxWidth)
{
    if (!text)
        return 0;
    size_t len = strlen(text);
    HFNT f = s_pCurrent;
    if (!f || !f->pFace)
        return (int)len;
    GlyphFace* face = f->pFace;
    u16 w[FONT_TEXT_UNITS];
    u32 n = Utf8ToUtf16(text, w, sizeof(w));
    // The bytes the units came from; what lies behind them (a text longer
    // than the buffer) stays as it is behind the wrapped part.
    size_t converted = Utf8Bytes(w, n);
    if (converted > len)
        converted = len;

    // Breaks go at units of one-unit characters; a surrogate pair is one
    // character, measured by its whole code.
    const f32 s = f->fScale;
    f32 lineW = 0.0f;
    i32 brk = -1;
    u32 run = 0, previous = 0;
    for (u32 i = 0; i < n;)
    {
        const u32 at = i;
        const u32 c = NextCodePoint(w, n, &i);
        if (c == 32 || c == 0x3002)
            brk = (i32)at;
        else if (c == 9)
        {
            brk = (i32)at;
            lineW += 2.0f * SpaceAdvance(face) * s;
        }
        else if (c == 10 || c == '|')
        {
            w[at] = 10;
            brk = (i32)at;
            lineW = 0.0f;
            run = 0;
        }
        else if (c == 13)
            run = 0;
        else
        {
            const Glyph* g = GetGlyph(face, c);
            if (g)
            {
                lineW += KerningBefore(g, previous, run) * s;
                lineW += g->fAdvanceX * s;
            }
            previous = c;
            ++run;
        }
        if (lineW >= maxWidth && brk >= 0)
        {
            w[brk] = 10;
            lineW = 0.0f;
            run = 0;
            i = (u32)brk + 1; // scanning goes on behind the break
            brk = -1;
        }
    }

    char out[FONT_TEXT_UNITS * 3 + 1];
    u32 written = Utf16ToUtf8(w, out, converted + 1 < sizeof(out) ? converted + 1 : sizeof(out));
    size_t tail = len - converted;
    memmove(text + written, text + converted, tail);
    memcpy(text, out, written);
    text[written + tail] = 0;
    return (int)(written + tail);
}

int WrapText(char* text, f32 maxWidth)
{
    return WordWrap(text, maxWidth);
}

f32 FitTextWidth(char* text, size_t size, f32 width, u32 keepEnd)
{
    if (!text || !size)
        return 0.0f;
    f32 dim[2];
    MeasureText(text, dim, 0);
    if (dim[0] <= width)
        return dim[0];
    static const char kDots[] = "...";
    const size_t dots = sizeof(kDots) - 1;
    // The starts of the characters of (at most the first kMaxBytes bytes of)
    // the text, and its end: the cut never splits a character.
    const size_t kMaxBytes = 1020;
    size_t len = strnlen(text, size - 1);
    if (len > kMaxBytes)
        len = kMaxBytes;
    u16 starts[kMaxBytes + 1];
    u32 n = 0;
    for (size_t i = 0; i < len; ++i)
        if (((u8)text[i] & 0xC0) != 0x80)
            starts[n++] = (u16)i;
    starts[n] = (u16)len;
    len = starts[n];

    // The text keeping k characters, with the dots; its width grows with k.
    char cut[kMaxBytes + sizeof(kDots)];
    auto make = [&](u32 k) {
        if (keepEnd)
        {
            memcpy(cut, kDots, dots);
            const size_t from = starts[n - k];
            memcpy(cut + dots, text + from, len - from);
            cut[dots + len - from] = 0;
        }
        else
        {
            memcpy(cut, text, starts[k]);
            memcpy(cut + starts[k], kDots, dots + 1);
        }
        MeasureText(cut, dim, 0);
        return dim[0];
    };
    // The most characters that fit the buffer beside the dots.
    u32 hi = n ? n - 1 : 0;
    while (hi > 0 && (keepEnd ? len - starts[n - hi] : (size_t)starts[hi]) + dots + 1 > size)
        --hi;
    // The most characters whose cut fits the width (0: the dots alone).
    u32 lo = 0;
    while (lo < hi)
    {
        const u32 mid = (lo + hi + 1) / 2;
        if (make(mid) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    const f32 w = make(lo);
    if (size > dots)
        memcpy(text, cut, strlen(cut) + 1);
    else
        text[0] = 0;
    return size > dots ? w : 0.0f;
}

// ---------------------------------------------------------------------------
// Glyph preloading and kerning.

u32 PreloadGlyphs(const u16* text, u32 count, u32 widen)
{
    HFNT f = s_pCurrent;
    if (!f || !f->pFace || !text)
        return 0;
    u32 missing = 0;
    for (u32 i = 0; i < count;)
    {
        // A character that could not be loaded comes back as the white
        // square, which keeps its own shape.
        const u32 code = NextCodePoint(text, count, &i);
        Glyph* g = GetGlyph(f->pFace, code);
        if (g && g->dwCharCode != code)
            g = nullptr;
        if (!g)
            ++missing;
        else if (widen)
        {
            f32 wide = 1.25f * (f32)f->pAtlas->dwWidth * (g->fS1 - g->fS0);
            g->iOffsetX = 0;
            g->dwWidth = (u32)wide;
            g->fAdvanceX = wide;
        }
        if (f->pOutlineFace)
        {
            Glyph* o = GetGlyph(f->pOutlineFace, code);
            if (o && o->dwCharCode != code)
                o = nullptr;
            if (!o)
                ++missing;
            else if (widen && g)
            {
                o->dwWidth = g->dwWidth;
                o->iOffsetX = g->iOffsetX;
                o->fAdvanceX = g->fAdvanceX;
            }
        }
    }
    return missing;
}

void GenerateFontKerning()
{
    if (s_pCurrent && s_pCurrent->pFace)
        GenerateKerning(s_pCurrent->pFace);
}

f32 GetCharKerning(const u16* a, const u16* b)
{
    if (!s_pCurrent || !s_pCurrent->pFace || !a || !b)
        return 0.0f;
    u32 ia = 0, ib = 0;
    const u32 ca = NextCodePoint(a, 0xFFFFFFFFu, &ia), cb = NextCodePoint(b, 0xFFFFFFFFu, &ib);
    return GetKerning(GetGlyph(s_pCurrent->pFace, ca), cb);
}

void LogTextPool()
{
    HPOOL pool = GetTextPool();
    if (!pool || !bDebug || !pLog)
        return;
    const tagPOOLSTATS* st = PoolGetStats(pool);
    if (!st)
        return;
    pLog->Printf(3, "  Text: %.3f/%.3f", (double)st->dwInUseBytes / 1048576.0,
                 (double)st->dwFreeBytes / 1048576.0);
}
