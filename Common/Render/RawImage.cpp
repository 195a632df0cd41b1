/*
 * Keeps one owned pixel buffer together with its width, height and depth, and reshapes that buffer
 * in place. Create checks the size and depth with the helpers below, then either adopts the given
 * buffer or allocates a new one. The point operations work on the buffer directly. FlipVertical,
 * ResizeCanvas and Resize instead build a new buffer, fill it, and swap it in only after the
 * allocation has succeeded, so a failure leaves the image unchanged. Free drops the buffer but
 * keeps the numbers, which is why each method checks data before reading pixels.
 */
#include "Render/RawImage.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"

#include <cstring>

namespace
{
bool ValidDepth(u32 bpp)
{
    return bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

bool ValidSize(u32 w, u32 h)
{
    // With each side at most RAWIMAGE_MAX_SIDE, the largest buffer is 4 x 16384 x 16384 = 2^30
    // bytes, which still fits the u32 sizeBytes.
    return w && h && w <= RAWIMAGE_MAX_SIDE && h <= RAWIMAGE_MAX_SIDE;
}

inline u32 ColourWord(u8 r, u8 g, u8 b, u8 a)
{
    // Going through a byte array and memcpy puts the bytes in memory as r, g, b, a, whatever the
    // machine's byte order.
    const u8 bytes[4] = {r, g, b, a};
    u32 word;
    memcpy(&word, bytes, 4);
    return word;
}
} // namespace

CRawImage::CRawImage() : width(0), height(0), bitsPerPixel(0), sizeBytes(0), data(nullptr)
{
}

CRawImage::~CRawImage()
{
    Free();
}

bool CRawImage::Create(u32 w, u32 h, u32 bpp, u8* pixels)
{
    // The old buffer is released first, so even a refused call leaves the image with no pixels.
    Free();
    if (!ValidSize(w, h) || !ValidDepth(bpp))
    {
        if (pLog)
            pLog->Printf(3, "CRawImage: size %u x %u x %u bits is NOT allowed", w, h, bpp);
        // A refused call still takes ownership of pixels and frees it.
        MemFree(pixels);
        return false;
    }
    width = w;
    height = h;
    bitsPerPixel = bpp;
    // Example: 640 x 480 at 24 bits gives 3 x 640 x 480 = 921600 bytes.
    sizeBytes = (u32)((size_t)bpp / 8 * w * h);
    data = pixels ? pixels : (u8*)MemAlloc(sizeBytes);
    // Only a failed allocation returns false here, and by then the size and depth are already
    // stored.
    return data != nullptr;
}

void CRawImage::Free()
{
    MemFree(data);
    data = nullptr;
}

void CRawImage::Clear()
{
    if (data)
        memset(data, 0, sizeBytes);
}

u32 CRawImage::GetPixel(int x, int y) const
{
    if (!data || x < 0 || y < 0 || (u32)x >= width || (u32)y >= height || bitsPerPixel < 8 || bitsPerPixel > 32)
        return 0;
    const size_t bpp = bitsPerPixel / 8;
    // Rows have no padding, so the offset is (y x width + x) x bytes per pixel. Example: x = 2, y
    // = 1 in a 4-wide 24-bit image starts at byte (4 + 2) x 3 = 18.
    const u8* p = data + ((size_t)y * width + (size_t)x) * bpp;
    switch (bitsPerPixel)
    {
    case 8:
        return ColourWord(p[0], 0, 0, 255);
    case 16:
        // For a sample stored high byte first, this puts the high byte in the red slot and the low
        // byte in green.
        return ColourWord(p[1], p[0], 0, 255);
    case 24:
        return ColourWord(p[0], p[1], p[2], 255);
    case 32:
        return ColourWord(p[0], p[1], p[2], p[3]);
    default:
        return 0;
    }
}

void CRawImage::ToGrey()
{
    if (!data || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return;
    const size_t step = bitsPerPixel / 8;
    const size_t n = (size_t)width * height;
    // Single-precision weights, evaluated in double precision.
    const double wr = 0.299f, wg = 0.587f, wb = 0.114f;
    u8* p = data;
    for (size_t i = 0; i < n; ++i, p += step)
    {
        // The cast truncates, so the grey level is never rounded up.
        u8 g = (u8)(int)(wr * p[0] + wg * p[1] + wb * p[2]);
        p[0] = p[1] = p[2] = g;
    }
}

void CRawImage::SetAlphaOpaque()
{
    if (!data || bitsPerPixel != 32)
        return;
    const size_t n = (size_t)width * height;
    for (size_t i = 0; i < n; ++i)
        data[i * 4 + 3] = 255;
}

bool CRawImage::FlipVertical()
{
    if (!data)
        return false;
    const size_t row = (size_t)bitsPerPixel / 8 * width;
    u8* out = (u8*)MemAlloc(row * height);
    if (!out)
        return false;
    for (u32 y = 0; y < height; ++y)
        memcpy(out + (size_t)(height - 1 - y) * row, data + (size_t)y * row, row);
    MemFree(data);
    data = out;
    return true;
}

bool CRawImage::ResizeCanvas(u32 w, u32 h)
{
    if (!data || w < width || h < height || !ValidSize(w, h))
        return false;
    const size_t bpp = bitsPerPixel / 8;
    const size_t oldRow = bpp * width;
    const size_t newRow = bpp * w;
    const size_t size = newRow * h;
    u8* out = (u8*)MemAlloc(size);
    if (!out)
        return false;
    // Zeroing the whole buffer first is what gives the new right-hand columns and bottom rows
    // their zero bytes.
    memset(out, 0, size);
    for (u32 y = 0; y < height; ++y)
        memcpy(out + y * newRow, data + y * oldRow, oldRow);
    MemFree(data);
    data = out;
    width = w;
    height = h;
    sizeBytes = (u32)size;
    return true;
}

bool CRawImage::Resize(u32 w, u32 h, bool smooth)
{
    // The depth check guarantees that bpp below is at least 1.
    if (!data || !ValidSize(w, h) || !ValidDepth(bitsPerPixel))
        return false;
    const u32 sw = width, sh = height;
    const size_t bpp = bitsPerPixel / 8;
    const size_t newRow = bpp * w;
    u8* out = (u8*)MemAlloc(newRow * h);
    if (!out)
        return false;

    // Only 32-bit images are blended; other depths use nearest neighbour even when smooth is
    // requested.
    if (smooth && bitsPerPixel == 32)
    {
        // Bilinear. The neighbour to the right and below is clamped to the
        // last column and row, so a one-pixel-wide or -high source works.
        const float stepX = (float)(sw - 1) / (float)w;
        const float stepY = (float)(sh - 1) / (float)h;
        const size_t srcRow = (size_t)sw * 4;
        u8* o = out;
        for (u32 y = 0; y < h; ++y)
        {
            const float fy = (float)y * stepY;
            u32 iy = (u32)fy;
            // In exact arithmetic fy stays below sh - 1; this clamp keeps a rounded value inside
            // the image.
            if (iy > sh - 1)
                iy = sh - 1;
            const float v = fy - (float)iy;
            const u32 iy1 = iy + 1 < sh ? iy + 1 : sh - 1;
            const u8* r0 = data + iy * srcRow;
            const u8* r1 = data + iy1 * srcRow;
            for (u32 x = 0; x < w; ++x, o += 4)
            {
                const float fx = (float)x * stepX;
                u32 ix = (u32)fx;
                if (ix > sw - 1)
                    ix = sw - 1;
                const float u = fx - (float)ix;
                const u32 ix1 = ix + 1 < sw ? ix + 1 : sw - 1;
                const u8* p00 = r0 + ix * 4;
                const u8* p10 = r0 + ix1 * 4;
                const u8* p01 = r1 + ix * 4;
                const u8* p11 = r1 + ix1 * 4;
                for (int k = 0; k < 3; ++k)
                {
                    const float c = p00[k] * (1 - u) * (1 - v) + p10[k] * u * (1 - v) + p01[k] * (1 - u) * v +
                                    p11[k] * u * v;
                    // Truncated, after a nudge of 1/1024 that absorbs the
                    // float rounding of the weights: without it a flat area
                    // would come out a level darker in places.
                    const int ci = (int)(c + 1.0f / 1024);
                    o[k] = (u8)(ci < 0 ? 0 : (ci > 255 ? 255 : ci));
                }
                // Alpha is set to 255 rather than blended, so a smooth resize drops the source
                // alpha.
                o[3] = 255;
            }
        }
    }
    else
    {
        // Nearest neighbour: pixel (x, y) takes source pixel
        // (floor(x * sw / w), floor(y * sh / h)).
        u8* o = out;
        for (u32 y = 0; y < h; ++y)
        {
            // Because y < h, sy stays below sh; the product is formed in 64 bits before the
            // division.
            const size_t sy = (size_t)((u64)y * sh / h);
            const u8* src = data + sy * bpp * sw;
            for (u32 x = 0; x < w; ++x, o += bpp)
            {
                // Example: doubling a width of 2 to 4 maps x = 0, 1, 2, 3 to sx = 0, 0, 1, 1.
                const size_t sx = (size_t)((u64)x * sw / w);
                memcpy(o, src + sx * bpp, bpp);
            }
        }
    }

    // The old buffer is freed only now, after the new one has been fully written.
    MemFree(data);
    data = out;
    width = w;
    height = h;
    sizeBytes = (u32)(newRow * h);
    return true;
}
