// The glyph atlas: one texture with a CPU copy of its texels, into which
// glyph bitmaps are packed by a skyline allocator. A border of one texel
// stays empty on every side; each region handed out is placed on the lowest
// point of the skyline where it fits (best fit).
//
// The CPU copy remembers the rows changed since the last upload, so that an
// upload re-sends only those rows once the texture holds the rest.
#pragma once
#include "Core/Types.h"
#include "Core/XFile.h"
#include "Render/Vector.h"

#include <GLES2/gl2.h>

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// The free space above the skyline starts at height y over the columns x to
// x + width - 1.
struct AtlasNode
{
    i32 x, y, width;
};

// A region handed out; x = y = -1 and width = height = 0 when none fitted.
struct AtlasRegion
{
    i32 x, y, width, height;
};

struct GlyphAtlas
{
    Vector* pNodes; // the skyline: AtlasNode items sorted by x
    u32 dwWidth, dwHeight;
    u32 dwDepth;    // bytes per texel: 1 (alpha), 3 (RGB) or 4 (RGBA)
    u32 dwUsed;     // texels handed out
    HTEX htex;      // the atlas texture, 0 until the texture registry makes it
    u8* pData;      // CPU copy, rows of dwWidth x dwDepth bytes from row 0
    // Rows [dwDirtyTop, dwDirtyBottom) changed since the last upload (none
    // when equal), and the GL texture that last received the whole atlas.
    u32 dwDirtyTop, dwDirtyBottom;
    GLuint dwTexture;
    // Counts the rebuilds (clearing, loading a cache): the faces forget the
    // characters that found no room when it changes.
    u32 dwGeneration;
};

// Largest atlas side: the device's texture limit once known.
u32 GlyphAtlasMaxSide();
// The GL format of an atlas depth: 4 GL_RGBA, 3 GL_RGB, any other GL_ALPHA.
GLenum GlyphAtlasFormat(u32 depth);

// A zeroed atlas with the skyline (1, 1, width - 2). Null (logged) for a
// depth other than 1, 3 or 4, a side below 3 or above the texture limit, or
// when memory runs out. The texture is made by the first upload.
GlyphAtlas* CreateGlyphAtlas(u32 width, u32 height, u32 depth);
// Frees the skyline, the texels and the atlas, and releases the texture.
void DeleteGlyphAtlas(GlyphAtlas* atlas);

// The y at which a region of that size could stand with its left edge at
// node index's x, or -1.
i32 FitAtlasNode(const GlyphAtlas* atlas, u32 index, i32 width, i32 height);
// Joins neighbouring nodes of equal height.
void MergeAtlasNodes(GlyphAtlas* atlas);
// A free region of that size, best fit; (-1, -1, 0, 0) when none fits.
AtlasRegion GetAtlasRegion(GlyphAtlas* atlas, i32 width, i32 height);
// Copies height rows of width texels from data (stride bytes apart; 0
// repeats the first row) to the texels at (x, y). A rectangle that does not
// lie inside the atlas is refused (0).
u32 SetAtlasRegion(GlyphAtlas* atlas, u32 x, u32 y, u32 width, u32 height, const u8* data, u32 stride);
// Skyline back to its first node, nothing used, texels zeroed (the next
// upload sends them all).
void ClearGlyphAtlas(GlyphAtlas* atlas);

// Uploads the atlas into the GL texture of that name, bound on unit 0: the
// whole atlas (glTexImage2D, format by depth) when the texture did not
// receive it before, else only the changed rows (glTexSubImage2D). The
// texture registry's UploadGlyphAtlas makes the texture with CreateTexture
// on first use (format by depth, atlas size, the atlas filters, clamped
// edges) and then calls this with that texture's name; whoever deletes the
// texture sets dwTexture back to 0. 0 without an atlas or texture.
u32 UploadGlyphAtlasTexels(GlyphAtlas* atlas, GLuint texture);

// Makes the atlas texture on first use (CreateTexture with the format by
// depth and the atlas size, the font defaults' atlas filters, clamped
// edges) and brings it up to date with the CPU copy; nothing is sent when
// it is. 0 when no texture can be had (no GL context).
u32 UploadGlyphAtlas(GlyphAtlas* atlas);

// The atlas cache file: seven u32 (pointer slot, width, height, depth, used,
// texture slot, pointer slot), u32 node count, the nodes as three i32 each,
// then the texels. Little-endian. Both return 1 on success; loading checks
// every value and changes the atlas only when the whole file is sound.
u32 SaveGlyphAtlas(const GlyphAtlas* atlas, tagXF* file);
u32 LoadGlyphAtlas(GlyphAtlas* atlas, tagXF* file);
