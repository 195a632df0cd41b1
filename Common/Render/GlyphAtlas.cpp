/*
 * Packs glyph bitmaps into one CPU-side atlas with a skyline. pNodes holds left-to-right segments
 * (x, y, width), each giving the lowest free row over its columns. GetAtlasRegion picks the place
 * with the lowest bottom, raises the skyline there and merges equal heights. SetAtlasRegion copies
 * texels in and widens a band of dirty rows, and UploadGlyphAtlas sends the atlas to its GL
 * texture: whole the first time it fills a texture name, then only the dirty band. SaveGlyphAtlas
 * and LoadGlyphAtlas write and read the size, the used count, the skyline and the texels. Loading
 * replaces the atlas only after everything has been read and checked.
 */
#include "Render/GlyphAtlas.h"
#include "Core/Log.h"
#include "Render/Font.h"
#include "Render/GlyphCacheIO.h"
#include "Render/RenderState.h"
#include "Render/TexFormats.h"
#include "Render/TextMemory.h"
#include "Render/Texture.h"

#include <climits>
#include <cstring>

// Uses the renderer's limit when it reports one below TEX_MAX_SIDE, else TEX_MAX_SIDE. A reported
// limit of 0 counts as no limit.
u32 GlyphAtlasMaxSide()
{
    u32 limit = RenderState.dwMaxTextureSize;
    return limit && limit < TEX_MAX_SIDE ? limit : TEX_MAX_SIDE;
}

// Depth is bytes per texel: 4 gives RGBA, 3 gives RGB and any other value a one-channel alpha
// texture.
GLenum GlyphAtlasFormat(u32 depth)
{
    return depth == 4 ? GL_RGBA : depth == 3 ? GL_RGB : GL_ALPHA;
}

// Only depths 1, 3 and 4 are accepted. A side runs from 3 (one usable texel between the one-texel
// borders) up to GlyphAtlasMaxSide.
static bool SizeOk(u32 width, u32 height, u32 depth)
{
    u32 limit = GlyphAtlasMaxSide();
    return (depth == 1 || depth == 3 || depth == 4) && width >= 3 && height >= 3 && width <= limit &&
           height <= limit;
}

static AtlasNode* Node(const GlyphAtlas* atlas, u32 i)
{
    return (AtlasNode*)VectorGet(atlas->pNodes, i);
}

// The dirty band is [dwDirtyTop, dwDirtyBottom), and equal ends mean nothing is dirty. So the
// first range is taken as it is and later ranges only widen the band, and an empty range is
// ignored. Example: with a band of 10..20, rows 5..8 give 5..20.
static void MarkRows(GlyphAtlas* atlas, u32 top, u32 bottom)
{
    if (top >= bottom)
        return;
    if (atlas->dwDirtyTop == atlas->dwDirtyBottom)
    {
        atlas->dwDirtyTop = top;
        atlas->dwDirtyBottom = bottom;
        return;
    }
    if (top < atlas->dwDirtyTop)
        atlas->dwDirtyTop = top;
    if (bottom > atlas->dwDirtyBottom)
        atlas->dwDirtyBottom = bottom;
}

// A skyline holding only the first node (1, 1, width - 2).
static Vector* FirstSkyline(u32 width)
{
    Vector* nodes = VectorNew(sizeof(AtlasNode));
    if (!nodes)
        return nullptr;
    AtlasNode first = {1, 1, (i32)width - 2};
    if (!VectorPushBack(nodes, &first))
    {
        VectorDelete(nodes);
        return nullptr;
    }
    return nodes;
}

GlyphAtlas* CreateGlyphAtlas(u32 width, u32 height, u32 depth)
{
    if (!SizeOk(width, height, depth))
    {
        if (pLog)
            pLog->Printf(3, "CreateGlyphAtlas: %ux%u depth %u NOT supported", width, height, depth);
        return nullptr;
    }
    // Zeroing leaves htex, dwTexture and the dirty band at 0 and pNodes null. That lets
    // DeleteGlyphAtlas free a half-built atlas below.
    GlyphAtlas* atlas = (GlyphAtlas*)TextAlloc(sizeof(GlyphAtlas));
    if (!atlas)
    {
        if (pLog)
            pLog->Printf(3, "No more memory for allocating data!");
        return nullptr;
    }
    memset(atlas, 0, sizeof(*atlas));
    atlas->dwWidth = width;
    atlas->dwHeight = height;
    atlas->dwDepth = depth;
    size_t bytes = (size_t)width * height * depth;
    atlas->pNodes = FirstSkyline(width);
    atlas->pData = (u8*)TextAlloc(bytes);
    if (!atlas->pNodes || !atlas->pData)
    {
        if (pLog)
            pLog->Printf(3, "No more memory for allocating data!");
        DeleteGlyphAtlas(atlas);
        return nullptr;
    }
    memset(atlas->pData, 0, bytes);
    // The whole atlas is marked dirty, although the first upload sends the full image in any case.
    MarkRows(atlas, 0, height);
    return atlas;
}

void DeleteGlyphAtlas(GlyphAtlas* atlas)
{
    if (!atlas)
        return;
    VectorDelete(atlas->pNodes);
    TextFree(atlas->pData);
    ReleaseTexture(atlas->htex);
    TextFree(atlas);
}

// Returns the row at which a width-by-height box rests with its left edge at the x of node index:
// the highest y among the nodes it spans. It returns -1 when the box crosses the right border,
// runs past the last node or reaches the bottom border. Example: nodes (1,1,4),(5,3,6) and width 6
// from index 0 span both nodes, so y is 3.
i32 FitAtlasNode(const GlyphAtlas* atlas, u32 index, i32 width, i32 height)
{
    u32 count = VectorSize(atlas->pNodes);
    if (index >= count)
        return -1;
    const AtlasNode* node = Node(atlas, index);
    i64 x = node->x;
    if (x + width > (i64)atlas->dwWidth - 1)
        return -1;
    i64 y = node->y;
    i64 left = width;
    for (u32 i = index; left > 0; ++i)
    {
        // A skyline always covers the columns up to the right border; one
        // that ends early has no room here.
        if (i >= count)
            return -1;
        node = Node(atlas, i);
        if (node->y > y)
            y = node->y;
        if (y + height > (i64)atlas->dwHeight - 1)
            return -1;
        left -= node->width;
    }
    return (i32)y;
}

void MergeAtlasNodes(GlyphAtlas* atlas)
{
    // Adjacent nodes at the same height become one node. After a merge the index stays put, so
    // runs of three or more equal heights also collapse.
    for (u32 i = 0; i + 1 < VectorSize(atlas->pNodes);)
    {
        AtlasNode* node = Node(atlas, i);
        AtlasNode* next = Node(atlas, i + 1);
        if (node->y == next->y)
        {
            node->width += next->width;
            VectorErase(atlas->pNodes, i + 1);
        }
        else
            ++i;
    }
}

// The best fit is the lowest resulting bottom, with ties going to the narrower starting node. The
// region's y is where the box rests, which can be higher than that node's own y.
AtlasRegion GetAtlasRegion(GlyphAtlas* atlas, i32 width, i32 height)
{
    AtlasRegion region = {-1, -1, 0, 0};
    if (!atlas || width <= 0 || height <= 0)
        return region;
    i64 bestBottom = LLONG_MAX, bestWidth = LLONG_MAX;
    i32 best = -1;
    u32 count = VectorSize(atlas->pNodes);
    for (u32 i = 0; i < count; ++i)
    {
        i32 y = FitAtlasNode(atlas, i, width, height);
        if (y < 0)
            continue;
        const AtlasNode* node = Node(atlas, i);
        i64 bottom = (i64)y + height;
        if (bottom < bestBottom || (bottom == bestBottom && node->width < bestWidth))
        {
            best = (i32)i;
            bestBottom = bottom;
            bestWidth = node->width;
            region.x = node->x;
            region.y = y;
        }
    }
    if (best < 0)
    {
        region.x = region.y = -1;
        return region;
    }
    // The new node lies on top of the placed box over its columns. It goes in before the node the
    // fit started at, and the loop below trims that node and the ones after it.
    AtlasNode added = {region.x, region.y + height, width};
    if (!VectorInsert(atlas->pNodes, (u32)best, &added))
        return AtlasRegion{-1, -1, 0, 0};
    region.width = width;
    region.height = height;

    // The nodes the new one covers are cut back or dropped.
    for (u32 i = (u32)best + 1; i < VectorSize(atlas->pNodes);)
    {
        AtlasNode* node = Node(atlas, i);
        const AtlasNode* prev = Node(atlas, i - 1);
        i32 end = prev->x + prev->width;
        if (node->x >= end)
            break;
        // Each following node loses the columns that the node before it now covers. A node cut to
        // zero width or less is erased and the next one is checked, while a partly covered node
        // ends the loop. Example: adding (1,9,6) before (1,1,4),(5,3,6) cuts the first to width -2
        // and erases it, and turns the second into (7,3,4).
        i32 shrink = end - node->x;
        node->x += shrink;
        node->width -= shrink;
        if (node->width > 0)
            break;
        VectorErase(atlas->pNodes, i);
    }
    MergeAtlasNodes(atlas);
    // dwUsed counts only the texels handed out; the borders and the gaps left under a raised
    // skyline are not counted.
    atlas->dwUsed += (u32)width * (u32)height;
    return region;
}

u32 SetAtlasRegion(GlyphAtlas* atlas, u32 x, u32 y, u32 width, u32 height, const u8* data, u32 stride)
{
    // Null data is accepted only for an empty region.
    if (!atlas || (!data && width && height))
        return 0;
    // The bounds are checked by subtraction so that x + width cannot overflow.
    if (x > atlas->dwWidth || width > atlas->dwWidth - x || y > atlas->dwHeight || height > atlas->dwHeight - y)
        return 0;
    size_t rowBytes = (size_t)width * atlas->dwDepth;
    size_t pitch = (size_t)atlas->dwWidth * atlas->dwDepth;
    // stride is the source's bytes per row. Each row copies width * depth bytes into the atlas at
    // the atlas's full pitch.
    for (u32 row = 0; row < height; ++row)
        memcpy(atlas->pData + (size_t)(y + row) * pitch + (size_t)x * atlas->dwDepth, data + (size_t)row * stride,
               rowBytes);
    MarkRows(atlas, y, y + height);
    return 1;
}

void ClearGlyphAtlas(GlyphAtlas* atlas)
{
    if (!atlas)
        return;
    VectorClear(atlas->pNodes);
    AtlasNode first = {1, 1, (i32)atlas->dwWidth - 2};
    VectorPushBack(atlas->pNodes, &first); // capacity is at least 1
    atlas->dwUsed = 0;
    memset(atlas->pData, 0, (size_t)atlas->dwWidth * atlas->dwHeight * atlas->dwDepth);
    MarkRows(atlas, 0, atlas->dwHeight);
    ++atlas->dwGeneration;
}

// Sends the full image when texture is not the one last filled (dwTexture), otherwise only the
// dirty rows. The band is emptied afterwards either way.
u32 UploadGlyphAtlasTexels(GlyphAtlas* atlas, GLuint texture)
{
    if (!atlas || !texture)
        return 0;
    // The texture goes on unit 0 behind the bind cache's back: the cache
    // must not believe unit 0 still holds what it bound there.
    RenderState.BoundTextures[0] = HTEX_UNKNOWN;
    RenderState.dwActiveUnit = 0;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows of depth 1 or 3 need not be multiples of 4 bytes, so the unpack alignment is set to 1
    // here. The caller's alignment is put back afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = GlyphAtlasFormat(atlas->dwDepth);
    if (atlas->dwTexture != texture)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, format, atlas->dwWidth, atlas->dwHeight, 0, format, GL_UNSIGNED_BYTE,
                     atlas->pData);
        atlas->dwTexture = texture;
    }
    else if (atlas->dwDirtyTop < atlas->dwDirtyBottom)
    {
        // Whole rows are contiguous in the CPU copy, so the changed band goes
        // up in one call.
        size_t pitch = (size_t)atlas->dwWidth * atlas->dwDepth;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, atlas->dwDirtyTop, atlas->dwWidth,
                        atlas->dwDirtyBottom - atlas->dwDirtyTop, format, GL_UNSIGNED_BYTE,
                        atlas->pData + atlas->dwDirtyTop * pitch);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    atlas->dwDirtyTop = atlas->dwDirtyBottom = 0;
    return 1;
}

// Creates the texture on first use with the defaults' filters and clamping at the edges. Texels
// are sent only when the texture has never been filled or some rows are dirty.
u32 UploadGlyphAtlas(GlyphAtlas* atlas)
{
    if (!atlas)
        return 0;
    if (!atlas->htex)
    {
        HTEX t = CreateTexture(GlyphAtlasFormat(atlas->dwDepth), atlas->dwWidth, atlas->dwHeight, 0, nullptr);
        if (!t || !t->dwGLTexture)
        {
            // No GL context (or no texture name): tried again next time.
            ReleaseTexture(t);
            return 0;
        }
        u32 minFilter, magFilter;
        GetFontAtlasFilters(&minFilter, &magFilter);
        SetTextureParameter(t, GL_TEXTURE_MIN_FILTER, (i32)minFilter);
        SetTextureParameter(t, GL_TEXTURE_MAG_FILTER, (i32)magFilter);
        SetTextureWrapS(t, GL_CLAMP_TO_EDGE);
        SetTextureWrapT(t, GL_CLAMP_TO_EDGE);
        t->dwMemSize = atlas->dwWidth * atlas->dwHeight * atlas->dwDepth;
        atlas->htex = t;
        // A dwTexture of 0 makes the next upload send the full image to the new texture name.
        atlas->dwTexture = 0;
    }
    GLuint name = atlas->htex->dwGLTexture;
    if (atlas->dwTexture == name && atlas->dwDirtyTop == atlas->dwDirtyBottom)
        return 1;
    return UploadGlyphAtlasTexels(atlas, name);
}

u32 SaveGlyphAtlas(const GlyphAtlas* atlas, tagXF* file)
{
    using namespace glyphio;
    if (!atlas || !file)
        return 0;
    u32 count = VectorSize(atlas->pNodes);
    // Header layout: a zero word, width, height, depth, used texels, two zero words and the node
    // count. Then come three 32-bit words per node, and finally the texels row by row.
    bool ok = WriteU32(file, 0) && WriteU32(file, atlas->dwWidth) && WriteU32(file, atlas->dwHeight) &&
              WriteU32(file, atlas->dwDepth) && WriteU32(file, atlas->dwUsed) && WriteU32(file, 0) &&
              WriteU32(file, 0) && WriteU32(file, count);
    for (u32 i = 0; ok && i < count; ++i)
    {
        const AtlasNode* n = Node(atlas, i);
        ok = WriteI32(file, n->x) && WriteI32(file, n->y) && WriteI32(file, n->width);
    }
    u64 bytes = (u64)atlas->dwWidth * atlas->dwHeight * atlas->dwDepth;
    // The texel data must fit a 32-bit byte count.
    ok = ok && bytes <= 0xFFFFFFFFu && WriteBytes(file, atlas->pData, (u32)bytes);
    if (!ok && pLog)
        pLog->Printf(3, "SaveGlyphAtlas: NOT written completely");
    return ok ? 1 : 0;
}

static u32 RefuseAtlas(const char* why)
{
    if (pLog)
        pLog->Printf(3, "LoadGlyphAtlas: %s", why);
    return 0;
}

u32 LoadGlyphAtlas(GlyphAtlas* atlas, tagXF* file)
{
    using namespace glyphio;
    if (!atlas || !file)
        return 0;
    // Words 0, 5 and 6 are read but not checked.
    u32 header[7];
    for (u32& h : header)
        if (!ReadU32(file, &h))
            return RefuseAtlas("NOT an atlas cache (file too short)");
    u32 width = header[1], height = header[2], depth = header[3], used = header[4];
    if (!SizeOk(width, height, depth))
        return RefuseAtlas("NOT an atlas cache (size or depth out of range)");
    if ((u64)used > (u64)width * height)
        return RefuseAtlas("NOT an atlas cache (more texels used than held)");
    u32 count = 0;
    // A valid node is at least one column wide, so there can be no more nodes than columns. Twelve
    // bytes per node must also still be left in the file.
    if (!ReadU32(file, &count) || count == 0 || count > width || (u64)count * 12 > BytesLeft(file))
        return RefuseAtlas("NOT an atlas cache (bad node count)");

    // Everything goes into temporaries; the atlas changes only at the end.
    Vector* nodes = VectorNew(sizeof(AtlasNode));
    if (!nodes || !VectorReserve(nodes, count))
    {
        VectorDelete(nodes);
        return RefuseAtlas("NOT loaded (no memory for the skyline)");
    }
    // The first node may start at any column; each later node must start where the one before it
    // ended.
    i64 expectX = -1;
    for (u32 i = 0; i < count; ++i)
    {
        AtlasNode n;
        if (!ReadI32(file, &n.x) || !ReadI32(file, &n.y) || !ReadI32(file, &n.width))
        {
            VectorDelete(nodes);
            return RefuseAtlas("NOT an atlas cache (file too short)");
        }
        // The nodes cover adjacent columns inside the atlas, at heights
        // inside it.
        bool ok = n.x >= 0 && n.width > 0 && (i64)n.x + n.width <= (i64)width && n.y >= 0 &&
                  (u32)n.y <= height && (expectX < 0 || n.x == expectX);
        if (!ok)
        {
            VectorDelete(nodes);
            return RefuseAtlas("NOT an atlas cache (bad skyline)");
        }
        expectX = (i64)n.x + n.width;
        VectorPushBack(nodes, &n); // reserved above
    }
    u64 bytes = (u64)width * height * depth;
    if (bytes > BytesLeft(file))
    {
        VectorDelete(nodes);
        return RefuseAtlas("NOT an atlas cache (texels missing)");
    }
    u8* data = (u8*)TextAlloc((size_t)bytes);
    if (!data)
    {
        VectorDelete(nodes);
        return RefuseAtlas("NOT loaded (no memory for the texels)");
    }
    if (!ReadBytes(file, data, (u32)bytes))
    {
        TextFree(data);
        VectorDelete(nodes);
        return RefuseAtlas("NOT an atlas cache (texels missing)");
    }

    VectorDelete(atlas->pNodes);
    TextFree(atlas->pData);
    atlas->pNodes = nodes;
    atlas->pData = data;
    atlas->dwWidth = width;
    atlas->dwHeight = height;
    atlas->dwDepth = depth;
    atlas->dwUsed = used;
    // The texture gets the new texels whole at the next upload.
    atlas->dwTexture = 0;
    atlas->dwDirtyTop = 0;
    atlas->dwDirtyBottom = height;
    ++atlas->dwGeneration;
    return 1;
}
