// The CPU side of the compressed-texture uploads: the per-level upload
// records, software DXT decoding, the red/blue swap and padding.
#include "Render/TexFormats.h"
#include "Render/RenderDevice.h"
#include "Core/MemoryManager.h"
#include "Core/Log.h"
#include "SharedLib.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <squish.h>

#include <cstring>


u32 RoundUpTo(u32 v, u32 multiple)
{
    if (!multiple)
        return v;
    u64 r = ((u64)v + multiple - 1) / multiple * multiple;
    return r > 0xFFFFFFFFu ? v : (u32)r;
}

// Levels of a full chain from w x h down to 1 x 1.
static u32 ChainLength(u32 w, u32 h)
{
    u32 m = w > h ? w : h;
    u32 n = 1;
    while (m > 1)
    {
        m >>= 1;
        n++;
    }
    return n;
}

void TexDescribe(const tagTEXLAYOUT* layout, const tagTEXLOADOPTS* opts, tagTEXDESC* out)
{
    memset(out, 0, sizeof(*out));
    bool software = layout->dwSquishFlags && opts->bSoftwareDXT;
    out->dwFormat = software ? (u32)GL_RGBA : layout->dwFormat;
    out->dwComponents = layout->dwComponents;
    out->bCubeMap = layout->dwFaces == 6;
    out->dwWidth = layout->dwWidth;
    out->dwHeight = layout->dwHeight;
    out->fUScale = layout->fUScale;
    out->fVScale = layout->fVScale;
    if (layout->dwContainer == TEXFILE_DDS && opts->bSoftwareDXT)
        out->dwMemSize = layout->dwWidth * layout->dwHeight * layout->dwComponents;
    else
        out->dwMemSize = layout->dwFileSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)layout->dwFileSize;
    out->dwFirstLevel = (!opts->bCompressedTextures && layout->dwLevels > 1) ? 1 : 0;
    // A mip filter on an incomplete chain leaves the texture unusable on
    // OpenGL ES 2.0 (it samples black), so it is used only when the uploaded
    // levels reach 1 x 1.
    u32 chain = ChainLength(layout->dwWidth, layout->dwHeight);
    u32 uploaded = (layout->dwLevels < chain ? layout->dwLevels : chain) - out->dwFirstLevel;
    out->bMipmaps = uploaded > 1 && layout->dwLevels >= chain;
    out->dwWrap = out->bCubeMap ? GL_CLAMP_TO_EDGE : GL_REPEAT;
}

// libsquish's block decoder, from the library loaded when the first DXT
// picture is decoded in software (a GL with S3TC never loads it). The name is
// the C++ one of squish::Decompress(u8*, void const*, int).
typedef decltype(&squish::Decompress) PFNSQUISHDECOMPRESS;

static PFNSQUISHDECOMPRESS LoadSquish()
{
    static const char* const names[] = {"_ZN6squish10DecompressEPhPKvi"};
    void* addr = nullptr;
    char err[512];
    if (!LoadSharedLib(ZUMR_SQUISH_SONAME, names, &addr, 1, err, sizeof(err)))
    {
        if (pLog)
            pLog->Printf(3, "DecodeDXT: %s, DXT pictures are NOT decoded", err);
        return nullptr;
    }
    return reinterpret_cast<PFNSQUISHDECOMPRESS>(addr);
}

u8* DecodeDXT(const u8* blocks, size_t size, u32 w, u32 h, u32 squishFlags)
{
    u32 bytesPerBlock = (squishFlags & squish::kDxt1) ? 8 : 16;
    if (!blocks || !w || !h || w > TEX_MAX_SIDE || h > TEX_MAX_SIDE ||
        !(squishFlags & (squish::kDxt1 | squish::kDxt3 | squish::kDxt5)))
        return nullptr;
    u64 need = (u64)((w + 3) / 4) * ((h + 3) / 4) * bytesPerBlock;
    if (need > size)
        return nullptr;
    static const PFNSQUISHDECOMPRESS decompress = LoadSquish();
    if (!decompress)
        return nullptr;
    u8* rgba = (u8*)MemAlloc((size_t)w * h * 4);
    if (!rgba)
        return nullptr;
    // Block by block with libsquish's block decoder. Its whole-image call
    // (DecompressImage) runs every image through an OpenMP team, whose start
    // costs milliseconds on a busy machine even for a 4 x 4 level; decoding
    // the blocks in this thread is faster at every texture size measured (see
    // bench/texformats_bench.cpp) and gives the same pixels.
    u32 bw = (w + 3) / 4, bh = (h + 3) / 4;
    u8 px[16 * 4];
    for (u32 by = 0; by < bh; by++)
    {
        for (u32 bx = 0; bx < bw; bx++)
        {
            decompress(px, blocks + ((size_t)by * bw + bx) * bytesPerBlock, (int)squishFlags);
            // Blocks at the right and bottom edges may hang over the level.
            u32 cw = w - bx * 4 < 4 ? w - bx * 4 : 4;
            u32 ch = h - by * 4 < 4 ? h - by * 4 : 4;
            for (u32 y = 0; y < ch; y++)
                memcpy(rgba + (((size_t)by * 4 + y) * w + (size_t)bx * 4) * 4, px + y * 16, (size_t)cw * 4);
        }
    }
    return rgba;
}

u8* SwapRedBlue(const u8* pixels, u32 w, u32 h, u32 bytesPerPixel)
{
    if (!pixels || !w || !h || w > TEX_MAX_SIDE || h > TEX_MAX_SIDE || bytesPerPixel < 3 || bytesPerPixel > 4)
        return nullptr;
    size_t n = (size_t)w * h;
    u8* out = (u8*)MemAlloc(n * bytesPerPixel);
    if (!out)
        return nullptr;
    memcpy(out, pixels, n * bytesPerPixel);
    for (size_t i = 0; i < n; i++)
    {
        u8* p = out + i * bytesPerPixel;
        u8 t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
    return out;
}

bool TexPrepareUpload(const tagTEXLAYOUT* layout, const u8* data, size_t size, u32 face, u32 level,
                      const tagTEXLOADOPTS* opts, tagTEXUPLOAD* out)
{
    memset(out, 0, sizeof(*out));
    if (face >= layout->dwFaces || level >= layout->dwLevels || face >= TEX_MAX_FACES || level >= TEX_MAX_LEVELS)
        return false;
    if (layout->dwData == TEXDATA_NONE)
        return false;
    const tagTEXLEVEL& lv = layout->Level[face][level];
    // The table was checked when it was made; it is checked again against the
    // bytes at hand, so a table paired with other data cannot read outside.
    if (!data || lv.dwOffset > size || lv.dwSize > size - lv.dwOffset)
        return false;
    u32 first = (!opts->bCompressedTextures && layout->dwLevels > 1) ? 1 : 0;
    if (level < first || level >= ChainLength(layout->dwWidth, layout->dwHeight))
        return false;

    out->dwTarget = layout->dwFaces == 6 ? (u32)GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : (u32)GL_TEXTURE_2D;
    out->iLevel = (i32)(level - first);
    out->dwWidth = lv.dwWidth;
    out->dwHeight = lv.dwHeight;
    out->dwUnpackAlignment = 4;
    out->pData = data + lv.dwOffset;
    out->dwSize = lv.dwSize;

    switch (layout->dwData)
    {
    case TEXDATA_COMPRESSED:
        if (layout->dwSquishFlags && opts->bSoftwareDXT)
        {
            out->pTemp = DecodeDXT(out->pData, lv.dwSize, lv.dwWidth, lv.dwHeight, layout->dwSquishFlags);
            if (!out->pTemp)
                return false;
            out->pData = out->pTemp;
            out->dwSize = (size_t)lv.dwWidth * lv.dwHeight * 4;
            out->dwInternalFormat = out->dwFormat = GL_RGBA;
            return true;
        }
        out->bCompressed = 1;
        out->dwFormat = layout->dwFormat;
        return true;
    case TEXDATA_RGBA:
        out->dwInternalFormat = out->dwFormat = GL_RGBA;
        return true;
    case TEXDATA_BGRA:
        if (opts->bBGRA)
        {
            out->dwInternalFormat = out->dwFormat = GL_BGRA_EXT;
            return true;
        }
        out->pTemp = SwapRedBlue(out->pData, lv.dwWidth, lv.dwHeight, 4);
        if (!out->pTemp)
            return false;
        out->pData = out->pTemp;
        out->dwInternalFormat = out->dwFormat = GL_RGBA;
        return true;
    case TEXDATA_RGB:
        out->dwInternalFormat = out->dwFormat = GL_RGB;
        out->dwUnpackAlignment = 1;
        return true;
    case TEXDATA_BGR:
        out->pTemp = SwapRedBlue(out->pData, lv.dwWidth, lv.dwHeight, 3);
        if (!out->pTemp)
            return false;
        out->pData = out->pTemp;
        out->dwInternalFormat = out->dwFormat = GL_RGB;
        out->dwUnpackAlignment = 1;
        return true;
    default:
        return false;
    }
}

void TexUploadFree(tagTEXUPLOAD* up)
{
    if (up->pTemp)
        MemFree(up->pTemp);
    up->pTemp = nullptr;
    up->pData = nullptr;
}

u8* PadCanvas(const u8* pixels, u32 w, u32 h, u32 bytesPerPixel, u32 newW, u32 newH)
{
    if (!pixels || !w || !h || !bytesPerPixel || bytesPerPixel > 4 || newW < w || newH < h ||
        newW > TEX_MAX_SIDE || newH > TEX_MAX_SIDE)
        return nullptr;
    size_t srcRow = (size_t)w * bytesPerPixel;
    size_t dstRow = (size_t)newW * bytesPerPixel;
    u8* out = (u8*)MemAlloc(dstRow * newH);
    if (!out)
        return nullptr;
    memset(out, 0, dstRow * newH);
    for (u32 y = 0; y < h; y++)
        memcpy(out + y * dstRow, pixels + y * srcRow, srcRow);
    return out;
}

u8* PadToPowerOfTwo(const u8* rgba, u32 width, u32 height, f32* uScale, f32* vScale)
{
    if (!width || !height || width > TEX_MAX_SIDE || height > TEX_MAX_SIDE)
        return nullptr;
    u32 nw = NextPowerOfTwo(width), nh = NextPowerOfTwo(height);
    u8* out = PadCanvas(rgba, width, height, 4, nw, nh);
    if (!out)
        return nullptr;
    if (uScale)
        *uScale = (f32)width / (f32)nw;
    if (vScale)
        *vScale = (f32)height / (f32)nh;
    return out;
}

void TexPadPlan(u32 w, u32 h, bool bNonPow2, u32 multiple, tagTEXPAD* out)
{
    out->dwWidth = w;
    out->dwHeight = h;
    out->fUScale = 1.0f;
    out->fVScale = 1.0f;
    out->dwWrap = GL_REPEAT;
    if (IsPowerOfTwo(w) && IsPowerOfTwo(h))
        return;
    if (bNonPow2)
    {
        out->dwWidth = RoundUpTo(w, multiple);
        out->dwHeight = RoundUpTo(h, multiple);
        out->dwWrap = GL_CLAMP_TO_EDGE;
    }
    else
    {
        out->dwWidth = NextPowerOfTwo(w);
        out->dwHeight = NextPowerOfTwo(h);
    }
    if (out->dwWidth)
        out->fUScale = (f32)w / (f32)out->dwWidth;
    if (out->dwHeight)
        out->fVScale = (f32)h / (f32)out->dwHeight;
}
