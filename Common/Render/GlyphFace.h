// Glyph faces: one font file at one pixel size and one outline kind, with
// its own FreeType library and open face, turning characters into glyphs on
// a glyph atlas on first request. Kerning tables can be built for the
// glyphs. The atlas and glyph cache files keep an atlas and a face's glyphs
// between runs.
#pragma once
#include "Core/Types.h"
#include "Core/XFile.h"
#include "Render/GlyphAtlas.h"
#include "Render/Vector.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_MemoryRec_* FT_Memory;
struct FT_StreamRec_;

// Outline kinds of a face.
enum : u32
{
    OUTLINE_NONE = 0,
    OUTLINE_STROKE = 1, // the stroke around the outline
    OUTLINE_OUTER = 2,  // the outer border
    OUTLINE_INNER = 3,  // the inner border
};

// The code that stands for the white-square glyph: item 0 of every face, a
// texel of 255 with no size and no advance.
#define GLYPH_WHITE_SQUARE 0xFFFFu
// Bytes of one glyph record in the glyph cache file.
#define GLYPH_RECORD_SIZE 60

// The highest character code (the last of the Unicode planes).
#define GLYPH_MAX_CODE 0x10FFFFu

struct KerningPair
{
    u32 dwCharCode; // the character that comes before the glyph
    f32 fKerning;   // pixels to add before the glyph
};

struct Glyph
{
    u32 dwCharCode; // character code (up to GLYPH_MAX_CODE); GLYPH_WHITE_SQUARE for the white square
    u32 dwId;      // 0
    u32 dwWidth, dwHeight; // bitmap size in texels
    i32 iOffsetX;  // left bearing of the bitmap in pixels
    i32 iOffsetY;  // top of the bitmap above the baseline in pixels
    f32 fAdvanceX, fAdvanceY;
    f32 fS0, fT0;  // atlas coordinates of the left and top edge
    f32 fS1, fT1;  // atlas coordinates of the right and bottom edge
    Vector* pKerning; // KerningPair items
    u32 dwOutlineType;
    f32 fOutlineThickness;
};

// A table by character code in pages of 256 codes (code >> 8), each made
// on demand: the 256 pages of the basic plane, and behind ppHigh (made on
// demand too) the 4096 pages of the planes above it.
#define GLYPH_HIGH_PAGES ((GLYPH_MAX_CODE >> 8) + 1 - 256)
struct GlyphCodePages
{
    u32* apLow[256];
    u32** ppHigh;
};

struct GlyphFace
{
    Vector* pGlyphs;       // Glyph pointers; item 0 is the white square
    GlyphAtlas* pAtlas;    // receives the glyphs (not owned)
    char* pszFileName;     // copy of the font path
    FT_Library hLibrary;   // the face's own library
    FT_Face hFace;         // the open face at the face's size
    f32 fSize;             // character size in pixels (1 to 1023)
    u32 bHinting;          // 1
    u32 dwOutlineType;
    f32 fOutlineThickness; // pixels
    u32 bFiltering;        // 1
    u8 abLcdWeights[5];    // 0x10, 0x40, 0x70, 0x40, 0x10
    f32 fHeight;           // line height in pixels
    f32 fLineGap;          // fHeight - fAscender + fDescender
    f32 fAscender;
    f32 fDescender;        // negative below the baseline
    f32 fUnderlinePos;     // at most -2
    f32 fUnderlineThickness; // at least 1
    FT_Memory pMemory;      // the library's memory record on the text memory
    FT_StreamRec_* pStream; // the open face's stream on the file layer
    // Index of the glyph list by character code: pages of 256 entries
    // holding list index + 1 (0 = not loaded).
    GlyphCodePages Index;
    // Characters that could not be loaded or found no room in the atlas,
    // as bits in pages of 256 codes: they are not tried again until the
    // atlas is rebuilt (dwFailedGeneration differs from its generation) or
    // the face is made again.
    GlyphCodePages Failed;
    u32 dwFailedGeneration;
};

// Sizes a face accepts; others are clamped to them.
#define GLYPH_MIN_SIZE 1.0f
#define GLYPH_MAX_SIZE 1023.0f

// Opens the font (through the file layer), takes the metrics and makes the
// white-square glyph. Null (logged) when the font cannot be opened, the
// outline type is above 3, the atlas depth is not 1 or 3 (FreeType's
// bitmaps are grey or LCD) or memory runs out.
GlyphFace* CreateGlyphFace(GlyphAtlas* atlas, const char* path, f32 size, u32 outlineType, f32 outlineThickness);
// Closes the face and library and frees the path, every glyph with its
// kerning table, the glyph list and the face.
void DeleteGlyphFace(GlyphFace* face);

// The glyph of a character code (a whole code point: one above 0xFFFF is
// one character, not two surrogate halves), loaded on first request. A
// character that cannot be loaded or finds no room gives the white-square
// glyph (null when the face has none, as when the atlas had no room for it
// either), and is not tried again until the atlas is rebuilt or the face
// made again; so does a code above GLYPH_MAX_CODE, which is no character.
Glyph* GetGlyph(GlyphFace* face, u32 code);
// Loads the characters of a zero-terminated UTF-16 text into the atlas and
// the glyph list (a surrogate pair is one character); returns the number
// not loaded (characters that failed before count without being tried
// again). Characters the font lacks are rendered with its glyph for
// missing characters and kept under the requested code.
u32 LoadGlyphs(GlyphFace* face, const u16* text);

// The kerning to add before the glyph when it follows the character; 0 when
// the glyph's table has none.
f32 GetKerning(const Glyph* glyph, u32 previous);
// Rebuilds the kerning tables of all glyphs while the kerning switch is on.
void GenerateKerning(GlyphFace* face);
// The kerning switch (off at start; nothing in the system turns it on).
void SetKerning(u32 on);

// A zeroed glyph with an empty kerning table; null (logged) without memory.
Glyph* CreateGlyph();
void DeleteGlyph(Glyph* glyph);

// The glyph cache file: u32 glyph count, then per glyph the 60-byte record
// (u32 character code, id, width, height, offsets, advances, atlas
// coordinates, a pointer slot, outline type and thickness), u32 kerning
// pair count and the pairs (u32 character code, f32 kerning). A code above
// GLYPH_MAX_CODE makes the file unsound.
// Little-endian. Loading checks every value and replaces the face's glyphs
// only when the whole file is sound. Both return 1 on success.
u32 SaveGlyphCache(const GlyphFace* face, tagXF* file);
u32 LoadGlyphCache(GlyphFace* face, tagXF* file);

// e to the power x.
f32 ExpF(f32 x);
