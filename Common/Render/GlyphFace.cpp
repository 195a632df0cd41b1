/*
 * Loads the glyphs of one font file through FreeType into a shared glyph atlas and keeps them per
 * face: a list of Glyph pointers, a two-level page index from character code to list position plus
 * one, and a bitset of codes that failed, which is dropped whenever the atlas generation changes.
 * CreateGlyphFace opens the face at a large size to read metrics to 1/100 pixel, reserves the
 * white square, then reopens it at 64 times the horizontal resolution for rendering. GetGlyph
 * answers from the index and otherwise calls LoadGlyphs, which renders each character (stroked for
 * outlined faces), packs it into the atlas with a one-texel gap and regenerates the kerning.
 * SaveGlyphCache and LoadGlyphCache write and read the glyph list; loading builds a new list and
 * swaps it in only when every entry passes its checks.
 */
#include "Render/GlyphFace.h"
#include "Core/Log.h"
#include "Core/TextEncoding.h"
#include "Render/FontLibrary.h"
#include "Render/GlyphCacheIO.h"
#include "Render/TextMemory.h"

#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_LCD_FILTER_H

#include <cmath>
#include <cstring>

// Read only by GenerateKerning; while it is 0 the kerning tables are left as they are, not
// cleared.
static u32 s_bKerning = 0;

void SetKerning(u32 on)
{
    s_bKerning = on ? 1 : 0;
}

f32 ExpF(f32 x)
{
    return expf(x);
}

static void NoMemory()
{
    if (pLog)
        pLog->Printf(3, "No more memory for allocating data!");
}

static void LogFtError(FT_Error error)
{
    if (pLog)
        pLog->Printf(3, "FT_Error 0x%02x: %s!", error, FtErrorText(error));
}

static void LogFtPathError(FT_Error error, const char* path)
{
    if (pLog)
        pLog->Printf(3, "FT_Error 0x%02x: %s (%s)!", error, FtErrorText(error), path);
}

// ---------------------------------------------------------------------------
// Glyphs and the code index.

Glyph* CreateGlyph()
{
    Glyph* g = (Glyph*)TextAlloc(sizeof(Glyph));
    if (!g)
    {
        NoMemory();
        return nullptr;
    }
    // Zeroed before the kerning vector is made, so that on that failure the glyph is freed with no
    // other member set.
    memset(g, 0, sizeof(*g));
    g->pKerning = VectorNew(sizeof(KerningPair));
    if (!g->pKerning)
    {
        TextFree(g);
        NoMemory();
        return nullptr;
    }
    return g;
}

void DeleteGlyph(Glyph* glyph)
{
    if (!glyph)
        return;
    VectorDelete(glyph->pKerning);
    TextFree(glyph);
}

static Glyph* GlyphAt(const Vector* list, u32 i)
{
    // List items are Glyph pointers, so VectorGet yields the address of the pointer, which is
    // dereferenced here.
    return *(Glyph**)VectorGet(list, i);
}

static void DeleteGlyphList(Vector* list)
{
    if (!list)
        return;
    for (u32 i = 0; i < VectorSize(list); ++i)
        DeleteGlyph(GlyphAt(list, i));
    VectorDelete(list);
}

static void FreePages(GlyphCodePages* pages)
{
    // The 256 low pages are fixed slots; each is set back to null so that MakePage can make it
    // again later.
    for (u32 i = 0; i < 256; ++i)
    {
        TextFree(pages->apLow[i]);
        pages->apLow[i] = nullptr;
    }
    // The high page table exists only once a code at or above 0x10000 was stored, and is freed as
    // a whole.
    if (pages->ppHigh)
    {
        for (u32 i = 0; i < GLYPH_HIGH_PAGES; ++i)
            TextFree(pages->ppHigh[i]);
        TextFree(pages->ppHigh);
        pages->ppHigh = nullptr;
    }
}

static void ClearIndex(GlyphFace* face)
{
    FreePages(&face->Index);
}

// The page of a code (null when it has none).
static const u32* FindPage(const GlyphCodePages* pages, u32 code)
{
    if (code > GLYPH_MAX_CODE)
        return nullptr;
    // Each page covers 256 codes: 0x41 gives page 0, slot 0x41; 0x1F600 gives page 0x1F6 (502),
    // which lives in ppHigh[246].
    const u32 page = code >> 8;
    if (page < 256)
        return pages->apLow[page];
    return pages->ppHigh ? pages->ppHigh[page - 256] : nullptr;
}

// The page of a code, made zeroed (words u32) when it has none yet; null
// for a code above GLYPH_MAX_CODE or without memory.
static u32* MakePage(GlyphCodePages* pages, u32 code, u32 words)
{
    if (code > GLYPH_MAX_CODE)
        return nullptr;
    const u32 page = code >> 8;
    // The mask only keeps the index in range for the low table; for a page of 256 or more the slot
    // is replaced just below.
    u32** slot = &pages->apLow[page & 0xFF];
    if (page >= 256)
    {
        if (!pages->ppHigh)
        {
            // Made zeroed on the first high code so that every page not yet made reads as null.
            pages->ppHigh = (u32**)TextAlloc(GLYPH_HIGH_PAGES * sizeof(u32*));
            if (!pages->ppHigh)
                return nullptr;
            memset(pages->ppHigh, 0, GLYPH_HIGH_PAGES * sizeof(u32*));
        }
        slot = &pages->ppHigh[page - 256];
    }
    // words is 256 for the index (one u32 per code) and 8 for the failed bitset (256 bits).
    if (!*slot)
    {
        *slot = (u32*)TextAlloc(words * sizeof(u32));
        if (!*slot)
            return nullptr;
        memset(*slot, 0, words * sizeof(u32));
    }
    return *slot;
}

// ---------------------------------------------------------------------------
// Characters that failed: not tried again until the atlas is rebuilt or the
// face made again, so that drawing them again costs no FreeType work.

static bool HasFailed(GlyphFace* face, u32 code)
{
    // This check also runs from LoadGlyphs' counting pass, so the first query after a rebuild
    // clears every recorded failure and reports none.
    if (face->dwFailedGeneration != face->pAtlas->dwGeneration)
    {
        // The atlas was rebuilt: there may be room now.
        FreePages(&face->Failed);
        face->dwFailedGeneration = face->pAtlas->dwGeneration;
        return false;
    }
    const u32* page = FindPage(&face->Failed, code);
    // Word (code & 0xFF) >> 5, bit code & 31: for code 65 that is bit 1 of word 2 of page 0.
    return page && (page[(code & 0xFF) >> 5] >> (code & 31) & 1u);
}

// Without memory for the page the character is simply tried again later.
static void MarkFailed(GlyphFace* face, u32 code)
{
    // Eight words of 32 bits hold one bit for each of the page's 256 codes.
    u32* page = MakePage(&face->Failed, code, 8);
    if (page)
        page[(code & 0xFF) >> 5] |= 1u << (code & 31);
}

// Whether GetGlyph hands out this glyph for its code on this face.
static bool Serves(const GlyphFace* face, const Glyph* g)
{
    // The white square serves every outline setting; other glyphs only when they were made with
    // the face's outline type and thickness, so a loaded cache may hold glyphs this face does not
    // index.
    return g->dwCharCode == GLYPH_WHITE_SQUARE ||
           (g->dwOutlineType == face->dwOutlineType && g->fOutlineThickness == face->fOutlineThickness);
}

// Records list item i under its code unless the code has an entry already.
// Without memory for the page the glyph is simply not indexed.
static void IndexGlyph(GlyphFace* face, u32 i)
{
    const Glyph* g = GlyphAt(face->pGlyphs, i);
    if (!Serves(face, g))
        return;
    // Slots hold the list position plus one so that 0 means no entry; the first glyph stored under
    // a code wins, so duplicate codes resolve to the earliest item.
    u32* page = MakePage(&face->Index, g->dwCharCode, 256);
    if (page && !page[g->dwCharCode & 0xFF])
        page[g->dwCharCode & 0xFF] = i + 1;
}

static Glyph* FindGlyph(const GlyphFace* face, u32 code)
{
    const u32* page = FindPage(&face->Index, code);
    if (!page || !page[code & 0xFF])
        return nullptr;
    return GlyphAt(face->pGlyphs, page[code & 0xFF] - 1);
}

// Appends a glyph to the face's list and index; false without memory.
static bool AppendGlyph(GlyphFace* face, Glyph* g)
{
    // The pointer is copied into the list; when the push fails the caller still owns g and must
    // delete it.
    if (!VectorPushBack(face->pGlyphs, &g))
        return false;
    IndexGlyph(face, VectorSize(face->pGlyphs) - 1);
    return true;
}

// Item 0 when it is the white square.
static Glyph* WhiteSquare(const GlyphFace* face)
{
    // Null when item 0 is some other glyph, as after loading a cache whose first entry is not the
    // white square.
    if (VectorEmpty(face->pGlyphs))
        return nullptr;
    Glyph* g = GlyphAt(face->pGlyphs, 0);
    return g->dwCharCode == GLYPH_WHITE_SQUARE ? g : nullptr;
}

// ---------------------------------------------------------------------------
// Opening the face.

// Opens the face when it is not open yet, selects the Unicode map and sets
// the character size at the horizontal resolution, and sets the transform
// that scales x back by 64 (glyphs rendered at 64 times the horizontal
// resolution keep sub-pixel positions and advances).
static bool LoadFaceFile(GlyphFace* face, f32 size, u32 hres)
{
    FT_Error error;
    // The file is opened only once; later calls reuse the open face and only change its size and
    // transform.
    if (!face->hFace)
    {
        error = FtStreamOpen(face->pStream, face->pszFileName);
        if (!error)
        {
            FT_Open_Args args;
            memset(&args, 0, sizeof(args));
            args.flags = FT_OPEN_STREAM;
            args.stream = face->pStream;
            // The stream record belongs to the face, so FreeType reads the file through it rather
            // than by path.
            error = FT_Open_Face(face->hLibrary, &args, 0, &face->hFace);
            if (error)
            {
                // Cleared so that CloseFace and the next call see the face as not open.
                face->hFace = nullptr;
                // FreeType closes a stream it was given when the open fails;
                // one it left open is closed here.
                if (face->pStream->descriptor.pointer)
                    FtStreamClose(face->pStream);
            }
        }
        if (error)
        {
            LogFtPathError(error, face->pszFileName);
            return false;
        }
    }
    // The Unicode map and the size are set on every call because the same face is used at the
    // metrics size and then at the rendering size.
    error = FT_Select_Charmap(face->hFace, FT_ENCODING_UNICODE);
    if (!error)
        error = FT_Set_Char_Size(face->hFace, (FT_F26Dot6)(size * 64.0f), 0, hres, 72);
    if (error)
    {
        LogFtPathError(error, face->pszFileName);
        return false;
    }
    // In 16.16, 0x10000 / 64 is 1/64 horizontally and 0x10000 is 1 vertically.
    FT_Matrix matrix = {0x10000 / 64, 0, 0, 0x10000};
    FT_Set_Transform(face->hFace, &matrix, nullptr);
    return true;
}

static void CloseFace(GlyphFace* face)
{
    // Only the FreeType face is closed; the library, the stream record and the glyphs stay.
    if (face->hFace)
        FT_Done_Face(face->hFace);
    face->hFace = nullptr;
}

GlyphFace* CreateGlyphFace(GlyphAtlas* atlas, const char* path, f32 size, u32 outlineType, f32 outlineThickness)
{
    if (!atlas || !path)
        return nullptr;
    // The atlas is checked before anything is allocated, so refused calls leave nothing to free.
    if (atlas->dwDepth != 1 && atlas->dwDepth != 3)
    {
        // FreeType renders grey or LCD bitmaps: no glyph would ever fit.
        if (pLog)
            pLog->Printf(3, "CreateGlyphFace: %s: atlas depth %u NOT supported (1 or 3)", path, atlas->dwDepth);
        return nullptr;
    }
    if (outlineType > OUTLINE_INNER)
    {
        if (pLog)
            pLog->Printf(3, "CreateGlyphFace: outline type %u NOT supported", outlineType);
        return nullptr;
    }
    // FreeType takes at most 65535 pixels per em; the face renders at 64
    // times the size horizontally.
    if (!(size >= GLYPH_MIN_SIZE))
        size = GLYPH_MIN_SIZE;
    if (size > GLYPH_MAX_SIZE)
        size = GLYPH_MAX_SIZE;
    // Negative, NaN and infinite thicknesses all become 0.
    if (!(outlineThickness >= 0.0f) || !std::isfinite(outlineThickness))
        outlineThickness = 0.0f;

    GlyphFace* face = (GlyphFace*)TextAlloc(sizeof(GlyphFace));
    if (!face)
    {
        NoMemory();
        return nullptr;
    }
    memset(face, 0, sizeof(*face));
    size_t len = strlen(path);
    face->pGlyphs = VectorNew(sizeof(Glyph*));
    face->pszFileName = (char*)TextAlloc(len + 1);
    face->pStream = (FT_StreamRec_*)TextAlloc(sizeof(FT_StreamRec_));
    if (!face->pGlyphs || !face->pszFileName || !face->pStream)
    {
        NoMemory();
        DeleteGlyphFace(face);
        return nullptr;
    }
    memcpy(face->pszFileName, path, len + 1);
    memset(face->pStream, 0, sizeof(FT_StreamRec_));
    face->pAtlas = atlas;
    // Starting at the atlas's current generation keeps HasFailed from treating the first query as
    // a rebuild.
    face->dwFailedGeneration = atlas->dwGeneration;
    face->fSize = size;
    face->dwOutlineType = outlineType;
    face->fOutlineThickness = outlineThickness;
    face->bHinting = 1;
    face->bFiltering = 1;
    // Used only for depth-3 atlases while bFiltering is set, handed to FreeType before each glyph
    // load.
    const u8 weights[5] = {0x10, 0x40, 0x70, 0x40, 0x10};
    memcpy(face->abLcdWeights, weights, sizeof(weights));

    FT_Error error = FtNewLibrary(&face->hLibrary, &face->pMemory);
    if (error)
    {
        LogFtError(error);
        DeleteGlyphFace(face);
        return nullptr;
    }

    // Metrics at 100 times the size give them to 1/100 pixel. The
    // resolution stays 72 both ways (the vertical metrics do not depend on
    // the horizontal one), and sizes above 655 take 64 times instead, so
    // that the em stays within FreeType's 65535 pixels.
    f32 scale = size * 100.0f <= 65535.0f ? 100.0f : 64.0f;
    if (!LoadFaceFile(face, size * scale, 72))
    {
        DeleteGlyphFace(face);
        return nullptr;
    }
    FT_Face ft = face->hFace;
    // Rounded to the nearest pixel and kept at least two pixels below the baseline.
    face->fUnderlinePos = floorf((f32)ft->underline_position / 4096.0f * size + 0.5f);
    if (face->fUnderlinePos > -2.0f)
        face->fUnderlinePos = -2.0f;
    // Rounded likewise and never thinner than one pixel.
    face->fUnderlineThickness = floorf((f32)ft->underline_thickness / 4096.0f * size + 0.5f);
    if (face->fUnderlineThickness < 1.0f)
        face->fUnderlineThickness = 1.0f;
    const FT_Size_Metrics& m = ft->size->metrics;
    // FreeType gives these in 26.6 at size times scale; the shift takes whole pixels and the
    // division brings them back to the real size with 1/scale precision, e.g. ascender 1100 pixels
    // at scale 100 gives 11.
    face->fAscender = (f32)(m.ascender >> 6) / scale;
    face->fDescender = (f32)(m.descender >> 6) / scale;
    face->fHeight = (f32)(m.height >> 6) / scale;
    // The descender is negative, so height 14, ascender 11, descender -3 gives a gap of 0.
    face->fLineGap = face->fHeight - face->fAscender + face->fDescender;

    // Made first so that it becomes item 0 of the list, where WhiteSquare looks for it; when the
    // atlas has no room the face is still made, without it.
    GetGlyph(face, GLYPH_WHITE_SQUARE);

    // Reopened at 64 times the horizontal resolution; the transform from LoadFaceFile scales x
    // back by 64.
    CloseFace(face);
    if (!LoadFaceFile(face, size, 72 * 64))
    {
        DeleteGlyphFace(face);
        return nullptr;
    }
    return face;
}

void DeleteGlyphFace(GlyphFace* face)
{
    if (!face)
        return;
    // The face is closed before the library it belongs to is released.
    CloseFace(face);
    FtDoneLibrary(face->hLibrary, face->pMemory);
    TextFree(face->pStream);
    TextFree(face->pszFileName);
    DeleteGlyphList(face->pGlyphs);
    ClearIndex(face);
    FreePages(&face->Failed);
    TextFree(face);
}

// ---------------------------------------------------------------------------
// Glyph loading.

Glyph* GetGlyph(GlyphFace* face, u32 code)
{
    if (!face)
        return nullptr;
    // The index answers before any range check or failure lookup, so cached glyphs cost no
    // FreeType work.
    if (Glyph* g = FindGlyph(face, code))
        return g;
    // Codes the index cannot hold get the white square, or null when the face has none.
    if (code > GLYPH_MAX_CODE)
        return WhiteSquare(face);
    if (code != GLYPH_WHITE_SQUARE)
    {
        if (HasFailed(face, code))
            return WhiteSquare(face);
        // The one-character text: a code above 0xFFFF as its surrogate pair.
        u16 text[3] = {(u16)code, 0, 0};
        if (code > 0xFFFF)
        {
            text[0] = (u16)(0xD800 + ((code - 0x10000) >> 10));
            text[1] = (u16)(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        // LoadGlyphs returns the count of characters it could not add, so any nonzero result means
        // the character is missing.
        if (LoadGlyphs(face, text))
            return WhiteSquare(face);
        // A single character adds at most one glyph, and it is appended last.
        return GlyphAt(face->pGlyphs, VectorSize(face->pGlyphs) - 1);
    }

    GlyphAtlas* atlas = face->pAtlas;
    // A 5 by 5 region with a 4 by 4 white block keeps the same empty column and row as the
    // rendered glyphs.
    AtlasRegion r = GetAtlasRegion(atlas, 5, 5);
    if (r.x < 0)
        return nullptr;
    // Enough for one row of 4 texels at depth 3 (12 bytes); stride 0 repeats that row for all 4
    // rows.
    u8 white[48];
    memset(white, 255, sizeof(white));
    SetAtlasRegion(atlas, (u32)r.x, (u32)r.y, 4, 4, white, 0);
    Glyph* g = CreateGlyph();
    if (!g)
        return nullptr;
    g->dwCharCode = GLYPH_WHITE_SQUARE;
    // The coordinates span only the inner texel, from r.x + 2 to r.x + 3, so filtering samples
    // nothing but white; with r.x = 1 on a 512 atlas, s runs from 3/512 to 4/512.
    g->fS0 = (f32)(r.x + 2) / (f32)atlas->dwWidth;
    g->fT0 = (f32)(r.y + 2) / (f32)atlas->dwHeight;
    g->fS1 = (f32)(r.x + 3) / (f32)atlas->dwWidth;
    g->fT1 = (f32)(r.y + 3) / (f32)atlas->dwHeight;
    if (!AppendGlyph(face, g))
    {
        DeleteGlyph(g);
        return nullptr;
    }
    return g;
}

// Whether a rendered bitmap can go into an atlas of that depth: grey
// bitmaps into depth 1, LCD bitmaps (three bytes a texel) into depth 3,
// rows of at least the width in bytes. Empty bitmaps always can.
static bool BitmapFits(const FT_Bitmap* b, u32 depth)
{
    // Zero-sized bitmaps need no texels and still get a glyph for their advance.
    if (b->width == 0 || b->rows == 0)
        return true;
    // A negative pitch (rows stored bottom-up) and rows shorter than the width are refused.
    if (!b->buffer || b->pitch < 0 || (unsigned)b->pitch < b->width)
        return false;
    if (depth == 1)
        return b->pixel_mode == FT_PIXEL_MODE_GRAY;
    // LCD bitmaps carry three bytes per texel, so their byte width must divide by 3.
    if (depth == 3)
        return b->pixel_mode == FT_PIXEL_MODE_LCD && b->width % 3 == 0;
    return false;
}

u32 LoadGlyphs(GlyphFace* face, const u16* text)
{
    if (!face || !text)
        return 0;
    // The characters (a surrogate pair is one) and those that failed before.
    u32 count = 0, known = 0;
    // The first pass counts code points and known failures without touching FreeType; when every
    // character failed before, the face is not even reopened.
    for (u32 u = 0; text[u]; ++count)
        if (HasFailed(face, NextCodePoint(text, 0xFFFFFFFFu, &u)))
            ++known;
    if (!count || known == count)
        return known;
    // When the face cannot be reopened, every character counts as missing and none is marked
    // failed.
    if (!LoadFaceFile(face, face->fSize, 72 * 64))
        return count;

    GlyphAtlas* atlas = face->pAtlas;
    u32 depth = atlas->dwDepth;
    FT_Face ft = face->hFace;
    u32 missing = 0;
    u32 unit = 0;
    // The second pass decodes the text again with its own cursor.
    for (u32 i = 0; i < count; ++i)
    {
        const u32 code = NextCodePoint(text, 0xFFFFFFFFu, &unit);
        if (HasFailed(face, code))
        {
            ++missing;
            continue;
        }
        FT_UInt index = FT_Get_Char_Index(ft, code);
        // Outlined faces load the outline without rendering so that it can be stroked first; plain
        // faces render in the load.
        FT_Int32 flags = face->dwOutlineType > 0 ? FT_LOAD_NO_BITMAP : FT_LOAD_RENDER;
        flags |= face->bHinting ? FT_LOAD_FORCE_AUTOHINT : (FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT);
        if (depth == 3)
        {
            // The LCD filter is a setting of the library, set again before each glyph.
            FT_Library_SetLcdFilter(face->hLibrary, FT_LCD_FILTER_LIGHT);
            flags |= FT_LOAD_TARGET_LCD;
            if (face->bFiltering)
                FT_Library_SetLcdFilterWeights(face->hLibrary, face->abLcdWeights);
        }
        // A load error stops the loop: this character is marked failed, and it and all the later
        // ones count as missing.
        FT_Error error = FT_Load_Glyph(ft, index, flags);
        if (error)
        {
            if (pLog)
                pLog->Printf(3, "FT_Error (line %d, code 0x%02x) : %s!", 417, error, FtErrorText(error));
            MarkFailed(face, code);
            missing += count - i;
            break;
        }

        const FT_Bitmap* bitmap;
        i32 left, top;
        FT_Glyph outline = nullptr;
        if (face->dwOutlineType == OUTLINE_NONE)
        {
            bitmap = &ft->glyph->bitmap;
            left = ft->glyph->bitmap_left;
            top = ft->glyph->bitmap_top;
        }
        else
        {
            FT_Stroker stroker = nullptr;
            error = FT_Stroker_New(face->hLibrary, &stroker);
            if (!error)
            {
                // The thickness goes in as 26.6, with round caps and joins.
                FT_Stroker_Set(stroker, (FT_Fixed)(face->fOutlineThickness * 64.0f), FT_STROKER_LINECAP_ROUND,
                               FT_STROKER_LINEJOIN_ROUND, 0);
                error = FT_Get_Glyph(ft->glyph, &outline);
            }
            if (!error)
            {
                // OUTLINE_STROKE strokes both sides of the contour; the border call keeps the
                // inside border for OUTLINE_INNER and the outside one otherwise.
                if (face->dwOutlineType == OUTLINE_STROKE)
                    error = FT_Glyph_Stroke(&outline, stroker, 1);
                else
                    error = FT_Glyph_StrokeBorder(&outline, stroker, face->dwOutlineType == OUTLINE_INNER, 1);
            }
            if (!error)
                error = FT_Glyph_To_Bitmap(&outline, depth == 1 ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_LCD,
                                           nullptr, 1);
            // The stroker is released on both the success and the error path.
            if (stroker)
                FT_Stroker_Done(stroker);
            if (error)
            {
                if (outline)
                    FT_Done_Glyph(outline);
                LogFtError(error);
                MarkFailed(face, code);
                missing += count - i;
                break;
            }
            FT_BitmapGlyph bg = (FT_BitmapGlyph)outline;
            bitmap = &bg->bitmap;
            left = bg->left;
            top = bg->top;
        }

        // Width in texels: an LCD bitmap 30 bytes wide is 10 texels.
        u32 w = bitmap->width / depth, h = bitmap->rows;
        // One empty column and row keep neighbouring glyphs apart.
        AtlasRegion r = {-1, -1, 0, 0};
        if (BitmapFits(bitmap, depth))
            r = GetAtlasRegion(atlas, (i32)w + 1, (i32)h + 1);
        Glyph* g = r.x >= 0 ? CreateGlyph() : nullptr;
        if (!g)
        {
            if (outline)
                FT_Done_Glyph(outline);
            // A bitmap that does not fit stays so; without memory for the
            // glyph the character is tried again.
            if (r.x < 0)
                MarkFailed(face, code);
            ++missing;
            continue;
        }
        // Copied before the second FT_Load_Glyph below, which overwrites the glyph slot's bitmap.
        SetAtlasRegion(atlas, (u32)r.x, (u32)r.y, w, h, bitmap->buffer, (u32)bitmap->pitch);
        if (outline)
            FT_Done_Glyph(outline);
        g->dwCharCode = code;
        g->dwWidth = w;
        g->dwHeight = h;
        g->dwOutlineType = face->dwOutlineType;
        g->fOutlineThickness = face->fOutlineThickness;
        g->iOffsetX = left;
        g->iOffsetY = top;
        // Unlike the white square, these coordinates take the bitmap's exact edges.
        g->fS0 = (f32)r.x / (f32)atlas->dwWidth;
        g->fT0 = (f32)r.y / (f32)atlas->dwHeight;
        g->fS1 = (f32)(r.x + (i32)w) / (f32)atlas->dwWidth;
        g->fT1 = (f32)(r.y + (i32)h) / (f32)atlas->dwHeight;

        // The advance comes unhinted, at sub-pixel precision.
        error = FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
        if (error)
        {
            DeleteGlyph(g);
            LogFtError(error);
            MarkFailed(face, code);
            missing += count - i;
            break;
        }
        // The advance is 26.6 at the transformed scale, so dividing by 64 gives pixels with a
        // fraction.
        g->fAdvanceX = (f32)ft->glyph->advance.x / 64.0f;
        g->fAdvanceY = (f32)ft->glyph->advance.y / 64.0f;
        if (!AppendGlyph(face, g))
        {
            DeleteGlyph(g);
            ++missing;
        }
    }
    // The new glyphs' rows wait in the atlas's CPU copy for its next upload.
    GenerateKerning(face);
    return missing;
}

// ---------------------------------------------------------------------------
// Kerning.

f32 GetKerning(const Glyph* glyph, u32 previous)
{
    if (!glyph || !glyph->pKerning)
        return 0.0f;
    const Vector* table = glyph->pKerning;
    // Linear scan; the first pair for that previous code wins, and 0 means no kerning.
    for (u32 i = 0; i < VectorSize(table); ++i)
    {
        const KerningPair* k = (const KerningPair*)VectorGet(table, i);
        if (k->dwCharCode == previous)
            return k->fKerning;
    }
    return 0.0f;
}

void GenerateKerning(GlyphFace* face)
{
    // Needs the face open; CreateGlyphFace leaves it open after its second LoadFaceFile.
    if (!s_bKerning || !face || !face->hFace)
        return;
    Vector* list = face->pGlyphs;
    u32 count = VectorSize(list);
    // The extra byte keeps the request nonzero for an empty list.
    FT_UInt* indices = (FT_UInt*)TextAlloc((size_t)count * sizeof(FT_UInt) + 1);
    if (!indices)
    {
        NoMemory();
        return;
    }
    for (u32 i = 0; i < count; ++i)
        indices[i] = FT_Get_Char_Index(face->hFace, GlyphAt(list, i)->dwCharCode);
    for (u32 gi = 0; gi < count; ++gi)
    {
        Glyph* g = GlyphAt(list, gi);
        if (g->dwCharCode == GLYPH_WHITE_SQUARE)
            continue;
        VectorClear(g->pKerning);
        // Every glyph is paired with every other, so the work grows with the square of the list
        // size.
        for (u32 pi = 0; pi < count; ++pi)
        {
            const Glyph* p = GlyphAt(list, pi);
            if (p->dwCharCode == GLYPH_WHITE_SQUARE)
                continue;
            FT_Vector k = {0, 0};
            // The candidate p is the left character and g the right; pairs without horizontal
            // kerning are not stored.
            if (FT_Get_Kerning(face->hFace, indices[pi], indices[gi], FT_KERNING_UNFITTED, &k) || !k.x)
                continue;
            // 26.6 at 64 times the horizontal resolution.
            KerningPair pair = {p->dwCharCode, (f32)k.x / 4096.0f};
            VectorPushBack(g->pKerning, &pair);
        }
    }
    TextFree(indices);
}

// ---------------------------------------------------------------------------
// The glyph cache file.

u32 SaveGlyphCache(const GlyphFace* face, tagXF* file)
{
    using namespace glyphio;
    if (!face || !file)
        return 0;
    const Vector* list = face->pGlyphs;
    // The count comes first so that the reader can check it against the file size before
    // allocating.
    bool ok = WriteU32(file, VectorSize(list));
    for (u32 i = 0; ok && i < VectorSize(list); ++i)
    {
        const Glyph* g = GlyphAt(list, i);
        // Field order must match ReadGlyphEntry; the zero is the slot that the reader reads and
        // ignores.
        ok = WriteU32(file, g->dwCharCode) && WriteU32(file, g->dwId) && WriteU32(file, g->dwWidth) &&
             WriteU32(file, g->dwHeight) && WriteI32(file, g->iOffsetX) && WriteI32(file, g->iOffsetY) &&
             WriteF32(file, g->fAdvanceX) && WriteF32(file, g->fAdvanceY) && WriteF32(file, g->fS0) &&
             WriteF32(file, g->fT0) && WriteF32(file, g->fS1) && WriteF32(file, g->fT1) && WriteU32(file, 0) &&
             WriteU32(file, g->dwOutlineType) && WriteF32(file, g->fOutlineThickness);
        u32 pairs = VectorSize(g->pKerning);
        ok = ok && WriteU32(file, pairs);
        for (u32 k = 0; ok && k < pairs; ++k)
        {
            const KerningPair* p = (const KerningPair*)VectorGet(g->pKerning, k);
            ok = WriteU32(file, p->dwCharCode) && WriteF32(file, p->fKerning);
        }
    }
    // The first failed write stops every later write, so a partial file is left behind.
    if (!ok && pLog)
        pLog->Printf(3, "SaveGlyphCache: NOT written completely");
    return ok ? 1 : 0;
}

static bool Finite(f32 v)
{
    return std::isfinite(v);
}

static bool Coordinate(f32 v)
{
    // NaN fails both comparisons and so is refused too.
    return v >= 0.0f && v <= 1.0f;
}

// Reads one glyph entry into g; the reason when it is not sound.
static const char* ReadGlyphEntry(tagXF* file, Glyph* g)
{
    using namespace glyphio;
    u32 code = 0, slot = 0, pairs = 0;
    // The code goes into a local first, so dwCharCode is set only once it is known to be in range.
    bool ok = ReadU32(file, &code) && ReadU32(file, &g->dwId) && ReadU32(file, &g->dwWidth) &&
              ReadU32(file, &g->dwHeight) && ReadI32(file, &g->iOffsetX) && ReadI32(file, &g->iOffsetY) &&
              ReadF32(file, &g->fAdvanceX) && ReadF32(file, &g->fAdvanceY) && ReadF32(file, &g->fS0) &&
              ReadF32(file, &g->fT0) && ReadF32(file, &g->fS1) && ReadF32(file, &g->fT1) && ReadU32(file, &slot) &&
              ReadU32(file, &g->dwOutlineType) && ReadF32(file, &g->fOutlineThickness) && ReadU32(file, &pairs);
    if (!ok)
        return "file too short";
    if (code > GLYPH_MAX_CODE)
        return "character code out of range";
    g->dwCharCode = code;
    // No glyph can be larger than the largest atlas side.
    u32 limit = GlyphAtlasMaxSide();
    if (g->dwWidth > limit || g->dwHeight > limit)
        return "glyph size out of range";
    if (!Finite(g->fAdvanceX) || !Finite(g->fAdvanceY) || !Coordinate(g->fS0) || !Coordinate(g->fT0) ||
        !Coordinate(g->fS1) || !Coordinate(g->fT1))
        return "bad glyph values";
    if (g->dwOutlineType > OUTLINE_INNER || !Finite(g->fOutlineThickness) || g->fOutlineThickness < 0.0f)
        return "bad outline values";
    // Each pair takes 8 bytes; the u64 product keeps a count like 0x40000000 from wrapping before
    // it is compared.
    if ((u64)pairs * 8 > BytesLeft(file))
        return "bad kerning pair count";
    // Reserving first means the pushes below cannot fail, and a bad count is refused before any
    // memory is used.
    if (pairs && !VectorReserve(g->pKerning, pairs))
        return "no memory for the kerning table";
    for (u32 k = 0; k < pairs; ++k)
    {
        u32 prev = 0;
        f32 value = 0.0f;
        if (!ReadU32(file, &prev) || !ReadF32(file, &value))
            return "file too short";
        if (prev > GLYPH_MAX_CODE)
            return "character code out of range";
        if (!Finite(value))
            return "bad kerning value";
        KerningPair pair = {prev, value};
        VectorPushBack(g->pKerning, &pair); // reserved above
    }
    return nullptr;
}

u32 LoadGlyphCache(GlyphFace* face, tagXF* file)
{
    using namespace glyphio;
    if (!face || !file)
        return 0;
    const char* why = nullptr;
    u32 count = 0;
    // A glyph entry takes at least its record and its pair count.
    if (!ReadU32(file, &count))
        why = "file too short";
    else if ((u64)count * (GLYPH_RECORD_SIZE + 4) > BytesLeft(file))
        why = "bad glyph count";
    Vector* list = nullptr;
    if (!why)
    {
        list = VectorNew(sizeof(Glyph*));
        if (!list || (count && !VectorReserve(list, count)))
            why = "no memory for the glyph list";
    }
    for (u32 i = 0; !why && i < count; ++i)
    {
        Glyph* g = CreateGlyph();
        if (!g)
        {
            why = "no memory for a glyph";
            break;
        }
        // The glyph joins the list before it is read, so DeleteGlyphList frees it along with the
        // others on any error.
        VectorPushBack(list, &g); // reserved above
        why = ReadGlyphEntry(file, g);
    }
    if (why)
    {
        DeleteGlyphList(list);
        if (pLog)
            pLog->Printf(3, "LoadGlyphCache: NOT loaded (%s)", why);
        return 0;
    }
    // The old glyphs, index and failures are dropped only once the whole file has loaded.
    DeleteGlyphList(face->pGlyphs);
    ClearIndex(face);
    FreePages(&face->Failed);
    face->pGlyphs = list;
    // The index is rebuilt from scratch; glyphs this face does not serve stay in the list without
    // entries.
    for (u32 i = 0; i < VectorSize(list); ++i)
        IndexGlyph(face, i);
    return 1;
}
