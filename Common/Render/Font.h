// Fonts and text drawing. A font is one TrueType file at one pixel size and
// one outline kind: a glyph atlas, a glyph face for the text and, with an
// outline, a second face drawing into the same atlas, plus a batch of up to
// 2048 quads. Fonts are shared by name, size and outline and reference
// counted; the first font made is the default font. Text comes in as UTF-8,
// is turned into UTF-16 (at most 2047 units) and drawn, measured or wrapped
// with the current font character by character: a surrogate pair is one
// character with one glyph. Quads are in screen pixels, y down from the top of
// the screen; the batch is drawn with the Sprite program.
//
// Main thread only: the text pool has no lock.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"

struct tagVBINFO;
struct GlyphAtlas;
struct GlyphFace;

struct tagFONTINFO
{
    tagVBINFO* pVB;            // the quad batch
    GlyphAtlas* pAtlas;        // the font's atlas
    GlyphFace* pFace;          // glyphs of the text itself
    GlyphFace* pOutlineFace;   // outline glyphs (outline mode not 0), sharing pAtlas
    u32 dwBatchStart;          // first quad of the pending batch
    u32 dwBatchQuads;          // quads written into the batch
    u32 dwFlags;               // FONT_ flags
    u32 dwRefCount;
    f32 fSize;                 // character size in pixels
    f32 fScale;                // drawing scale
    u32 dwOutlineMode;         // 0 none, 1 stroke, 2 outer border, 3 inner border
    f32 fOutlineSize;          // outline thickness in pixels
    u32 dwAtlasWidth, dwAtlasHeight, dwAtlasDepth;
    u32 dwSpare;
    char szName[MAX_PATH_LEN]; // the name without size digits and extension
    tagFONTINFO* prev;
    tagFONTINFO* next;
};
typedef tagFONTINFO* HFNT;

// Font flags.
enum : u32
{
    FONT_SHADOW = 0x00000001,  // DrawText draws a drop shadow first
    FONT_OUTLINE = 0x00000002, // DrawText draws the outline glyphs
    FONT_NOVIEW = 0x80000000,  // FlushText keeps the caller's view and projection
};

// Quads of one batch, and UTF-16 units of one text with its terminator.
#define FONT_BATCH_QUADS 2048
#define FONT_TEXT_UNITS 2048

// The font list; its head is the default font.
extern CLL<tagFONTINFO> FontList;

// The developer menu's debug switch: while on (and a text pool and a log
// exist) the text pool's use is logged.
extern u32 bDebug;

// Set-up and lifetime.
void SetFontDefaults(f32 size, u32 atlasWidth, u32 atlasHeight, u32 atlasDepth, u32 outlineMode, f32 outlineSize,
                     u32 minFilter, u32 magFilter, u32 poolBytes);
// The atlas filters of the defaults (for the atlas texture).
void GetFontAtlasFilters(u32* minFilter, u32* magFilter);
// The default size as InitFonts scaled it.
f32 GetFontDefaultSize();
// The font scale that letters the default font as InitFonts would have
// sized it for a frame of that height (1 for the height it was sized for):
// for text drawn into a part of the frame that stands for a whole scene.
f32 GetFontScaleForHeight(u32 height);
// Scales the default size by the height of the frame text is drawn into
// (GetRealFrameSize: the screen height while no frame is set) / 640, makes the
// text pool and the default font, and selects it. 1 when a font exists
// afterwards.
int InitFonts(const char* name);
// Deletes every font whatever its count, then the text pool.
void ShutdownFonts();
// A shared or new font; 0 arguments take the defaults. 0 when its file
// cannot be loaded.
HFNT CreateFont(const char* name, f32 size, u32 atlasWidth, u32 atlasHeight, u32 atlasDepth, u32 outlineMode,
                f32 outlineSize, u32 flags);
// A font by name with optional size digits ("Data/Res/Fnt/Menu12"); a font
// named exactly so is returned without a new reference.
HFNT GetFont(const char* name);
void ReleaseFont(HFNT font);
// Rebuilds the atlas and faces of every font for the current language.
void ReloadFonts();

// Selection.
HFNT SelectFont(HFNT font);
HFNT SelectDefaultFont(u32 toDefault);
HFNT GetDefaultFont();
HFNT GetCurrentFont();

// Settings of the current font, and global text settings.
void SetFontScale(f32 scale);
u32 SetFontFlags(u32 flags);
u32 GetFontFlags();
f32 GetFontLineHeight(HFNT font);
void SetShadowColour(u32 colour);
void SetOutlineColour(u32 colour);
u32 GetShadowColour();
u32 GetOutlineColour();
void SetTextPixelSnap(u32 on);
// point: x, y, z, angle.
void SetTextRotation(u32 on, const f32* point);
u32 GetTextRotation(f32* point);

// Drawing and measuring with the current font. Positions are screen pixels,
// y down from the top; z is the depth.
void DrawText(f32 x, f32 y, f32 z, u32 colour, const char* text);
void DrawTextF(f32 x, f32 y, f32 z, u32 colour, const char* format, ...) __attribute__((format(printf, 5, 6)));
void DrawTextRelF(f32 fx, f32 fy, f32 z, u32 colour, const char* format, ...) __attribute__((format(printf, 5, 6)));
void DrawTextPointF(const f32* point, u32 ignored, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Width and height of the text in pixels; returns the vertical centring
// offset (half the gap between the ascender and the tallest glyph's top).
f32 MeasureText(const char* text, f32* size, u32 useGlyphExtents);
void MeasureTextInt(const char* text, i32* size);
void GetTextExtent(const char* text, i32* size);
// Inserts line breaks into the UTF-8 text in place so that lines stay below
// the width; returns the bytes of the text afterwards.
int WordWrap(char* text, f32 maxWidth);
int WrapText(char* text, f32 maxWidth);
// Cuts a one-line UTF-8 text (of a buffer of size bytes) in place so that it
// is at most width pixels wide with the current font: whole characters go
// from its end, "..." standing after what is left; with keepEnd they go
// from its start instead and "..." stands before its end. A text that fits
// stays as it is; where not one character fits beside "..." the text is
// "...". Returns the width of the result.
f32 FitTextWidth(char* text, size_t size, f32 width, u32 keepEnd);
// Draws and empties the font's batch (0: the default font).
void FlushText(HFNT font);
void ResetTextBatches();
void EndText();

// Loads the glyphs of the characters in count UTF-16 units (a surrogate pair
// within them is one character); returns the glyphs not obtained.
u32 PreloadGlyphs(const u16* text, u32 count, u32 widen);
void GenerateFontKerning();
// The kerning before the first character of a when it follows the first
// character of b.
f32 GetCharKerning(const u16* a, const u16* b);

// Logs the text pool's use (see bDebug).
void LogTextPool();
