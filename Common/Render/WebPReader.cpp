// WebP pictures decoded with libwebp into a picture buffer.
#include "Render/WebPReader.h"
#include "Render/TexFormats.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"

#include <webp/decode.h>

#include <cstring>

namespace
{
const char* NameOf(const char* name)
{
    return name ? name : "(no name)";
}

// Pictures up to this many times larger than their file take their buffer
// at once; the ratio deflate cannot exceed, which photographs and drawings
// stay far below.
const u64 kPlainRatio = 1032;
// Pictures beyond that ratio (flat ones: the lossless format codes a single
// colour in almost no bits, whatever the size) are taken up to this many
// pixels. libwebp allocates for the whole picture as soon as it has read the
// header, so a larger one from so few bytes is refused before it does.
const u64 kFlatMaxPixels = 4096u * 4096u;

// Whether the file's bitstream really decodes to a w x h picture: the last
// rows are decoded as a crop, which runs the whole bitstream through the
// decoder without the picture's buffer (the lossy decoder keeps row buffers
// only).
bool DecodesWhole(const u8* data, size_t size, u32 w, u32 h)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    // Lossy crops start on even rows.
    u32 top = (h - 1) & ~1u;
    u32 rows = h - top;
    size_t stride = (size_t)w * 4;
    u8* strip = (u8*)MemAlloc(stride * rows);
    if (!strip)
        return false;
    config.options.use_cropping = 1;
    config.options.crop_left = 0;
    config.options.crop_top = (int)top;
    config.options.crop_width = (int)w;
    config.options.crop_height = (int)rows;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = strip;
    config.output.u.RGBA.stride = (int)stride;
    config.output.u.RGBA.size = stride * rows;
    bool ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    MemFree(strip);
    return ok;
}
} // namespace

bool IsMaskName(const char* name)
{
    return name && strstr(name, "_b.") != nullptr;
}

void MakeMask(tagPIXELBUF* pic)
{
    if (!pic->data || pic->bitsPerPixel != 32)
        return;
    size_t n = (size_t)pic->width * pic->height;
    for (size_t i = 0; i < n; i++)
    {
        u8* p = pic->data + i * 4;
        p[3] = p[0];
        p[0] = p[1] = p[2] = 255;
    }
}

void FreePixelBuf(tagPIXELBUF* pic)
{
    if (pic->data)
        MemFree(pic->data);
    pic->data = nullptr;
}

bool DecodeWebP(const char* name, const u8* data, size_t size, tagPIXELBUF* out)
{
    memset(out, 0, sizeof(*out));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
    {
        if (pLog)
            pLog->Printf(0, "%s: WebP decoder does NOT match its header!", NameOf(name));
        return false;
    }
    if (!data || !size || WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK)
    {
        if (pLog)
            pLog->Printf(0, "%s: NOT a WebP file!", NameOf(name));
        return false;
    }
    const WebPBitstreamFeatures& f = config.input;
    if (f.width < 1 || f.height < 1 || f.width > TEX_MAX_SIDE || f.height > TEX_MAX_SIDE)
    {
        if (pLog)
            pLog->Printf(0, "%s: bad texture size %d x %d!", NameOf(name), f.width, f.height);
        return false;
    }
    bool mask = IsMaskName(name);
    u32 bpp = (f.has_alpha || mask) ? 32 : 24;
    u32 w = (u32)f.width, h = (u32)f.height;
    size_t stride = (size_t)bpp / 8 * w;
    size_t bytes = stride * h;
    if (bytes > kPlainRatio * size)
    {
        if ((u64)w * h > kFlatMaxPixels)
        {
            if (pLog)
                pLog->Printf(0, "%s: a WebP picture of %u x %u cannot come from %zu bytes!", NameOf(name), w, h,
                             size);
            return false;
        }
        if (!DecodesWhole(data, size, w, h))
        {
            if (pLog)
                pLog->Printf(0, "%s: WebP data is damaged (no %u x %u picture in %zu bytes)!", NameOf(name), w, h,
                             size);
            return false;
        }
    }
    u8* pixels = (u8*)MemAlloc(bytes);
    if (!pixels)
    {
        if (pLog)
            pLog->Printf(0, "%s: out of memory for %u x %u pixels!", NameOf(name), w, h);
        return false;
    }
    u8* done = bpp == 32 ? WebPDecodeRGBAInto(data, size, pixels, bytes, (int)stride)
                         : WebPDecodeRGBInto(data, size, pixels, bytes, (int)stride);
    if (done != pixels)
    {
        MemFree(pixels);
        if (pLog)
            pLog->Printf(0, "%s: WebP data is damaged!", NameOf(name));
        return false;
    }
    out->width = w;
    out->height = h;
    out->bitsPerPixel = bpp;
    out->sizeBytes = (u32)bytes;
    out->data = pixels;
    if (mask)
        MakeMask(out);
    return true;
}

bool PadPixelBuf(tagPIXELBUF* pic, u32 newW, u32 newH)
{
    if (!pic->data)
        return false;
    if (newW == pic->width && newH == pic->height)
        return true;
    u32 bytesPerPixel = pic->bitsPerPixel / 8;
    u8* padded = PadCanvas(pic->data, pic->width, pic->height, bytesPerPixel, newW, newH);
    if (!padded)
        return false;
    MemFree(pic->data);
    pic->data = padded;
    pic->width = newW;
    pic->height = newH;
    pic->sizeBytes = bytesPerPixel * newW * newH;
    return true;
}
