// PNG pictures through libpng: reading through the file layer, writing RGBA
// (or RGB) files for screenshots, and the texture reader for ".png" names.
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/RawImage.h"
#include "Render/TexUpload.h"
#include "Render/Texture.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace
{
// Switches of the PNG code (fixed).
const bool bPngColourKey = false;  // RGB images get a colour-key alpha (top-left colour)
const bool bPngPaletteKey = true;  // palette images get a colour-key alpha (top-left colour)
const bool bPngKeepPixels = false; // the texture reader keeps a CPU copy of 32-bit images

// Everything one read holds, kept out of the frame that calls setjmp so that
// a long jump back finds it as it was left.
struct tagPNGREAD
{
    png_structp png;
    png_infop info;
    png_infop endInfo;
    png_bytep* rows;
    u8* pixels;      // as read: one byte per sample (sub-byte samples unpacked)
    u32 width, height;
    int depth, colour;
    size_t rowBytes;
};

// The file's bytes as libpng reads them.
struct tagPNGSOURCE
{
    const u8* data;
    size_t size;
    size_t pos;
};

void PngReadCallback(png_structp png, png_bytep out, png_size_t n)
{
    tagPNGSOURCE* src = (tagPNGSOURCE*)png_get_io_ptr(png);
    // A short read is damaged data, never a buffer of whatever was there.
    if (!src || n > src->size - src->pos)
        png_error(png, "unexpected end of file");
    memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

// Deflate cannot expand its input more than 1032 times: the image data of
// a file can hold at most this many times its IDAT bytes.
const u64 kDeflateMaxRatio = 1032;
// Largest buffer libpng may take for one ancillary chunk (text, profile),
// compressed or expanded, and the most ancillary chunks it keeps.
const png_alloc_size_t kPngChunkMax = 1u << 20;
const png_uint_32 kPngChunkCacheMax = 256;

const char* NameOf(const char* name)
{
    return name ? name : "(no name)";
}

// Walks the chunks of the file up to IEND before libpng sees them: every
// chunk (length, type, data, CRC) must lie inside the bytes held, so that no
// length taken from the file makes libpng allocate for data that is not
// there. idat gets the bytes of image data. False (logged) when a chunk runs
// past the end.
bool CheckChunks(const char* name, const u8* data, size_t size, u64* idat)
{
    *idat = 0;
    size_t pos = 8;
    while (size - pos >= 12)
    {
        u32 len = (u32)data[pos] << 24 | (u32)data[pos + 1] << 16 | (u32)data[pos + 2] << 8 | data[pos + 3];
        const u8* type = data + pos + 4;
        if (len > size - pos - 12)
        {
            char t[5];
            for (int i = 0; i < 4; ++i)
                t[i] = type[i] >= 0x20 && type[i] < 0x7f ? (char)type[i] : '?';
            t[4] = 0;
            if (pLog)
                pLog->Printf(3, "%s: PNG chunk \"%s\" of %u bytes runs past the end of the file (%zu bytes)",
                             NameOf(name), t, len, size);
            return false;
        }
        if (!memcmp(type, "IDAT", 4))
            *idat += len;
        pos += 12 + (size_t)len;
        if (!memcmp(type, "IEND", 4))
            break;
    }
    return true;
}

bool Supported(int colour, int depth)
{
    switch (colour)
    {
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return depth == 8;
    case PNG_COLOR_TYPE_PALETTE:
        return depth <= 8;
    case PNG_COLOR_TYPE_GRAY: // 16 bits: height maps
        return depth <= 8 || depth == 16;
    default: // grey with alpha
        return false;
    }
}

// Reads the header and the whole image into r->pixels. False on any libpng
// error, an unsupported type, a size over the limit, a picture larger than
// the file's image data can hold, or no memory.
bool ReadPng(const char* name, tagPNGSOURCE* src, u64 idat, tagPNGREAD* r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_set_read_fn(r->png, src, PngReadCallback);
    png_set_sig_bytes(r->png, 8);
    png_set_user_limits(r->png, RAWIMAGE_MAX_SIDE, RAWIMAGE_MAX_SIDE);
    png_set_chunk_malloc_max(r->png, kPngChunkMax);
    png_set_chunk_cache_max(r->png, kPngChunkCacheMax);
    png_read_info(r->png, r->info);
    png_uint_32 w = 0, h = 0;
    int interlace = 0;
    png_get_IHDR(r->png, r->info, &w, &h, &r->depth, &r->colour, &interlace, nullptr, nullptr);
    if (!w || !h || w > RAWIMAGE_MAX_SIDE || h > RAWIMAGE_MAX_SIDE || !Supported(r->colour, r->depth))
        return false;
    // The samples as stored, before any expansion: the inflated image data
    // holds at least these bytes, so the IDAT chunks must hold 1/1032 of them.
    u64 samples = (u64)w * png_get_channels(r->png, r->info) * (u64)r->depth;
    u64 stored = (samples + 7) / 8 * h;
    if (stored > idat * kDeflateMaxRatio)
    {
        if (pLog)
            pLog->Printf(3, "%s: a PNG picture of %u x %u cannot come from %llu bytes of image data", NameOf(name), w,
                         h, (unsigned long long)idat);
        return false;
    }
    if (r->depth < 8)
    {
        // One byte per pixel: grey levels scaled to 0..255, palette indices
        // as they are.
        if (r->colour == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(r->png);
        else
            png_set_packing(r->png);
    }
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    r->width = w;
    r->height = h;
    r->rowBytes = png_get_rowbytes(r->png, r->info);
    size_t channels = r->colour == PNG_COLOR_TYPE_RGB ? 3 : (r->colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1);
    if (r->depth == 16)
        channels *= 2;
    if (r->rowBytes != channels * w)
        return false;
    r->pixels = (u8*)MemAlloc(r->rowBytes * h);
    r->rows = (png_bytep*)MemAlloc(sizeof(png_bytep) * h);
    if (!r->pixels || !r->rows)
        return false;
    for (u32 y = 0; y < h; y++)
        r->rows[y] = r->pixels + (size_t)y * r->rowBytes;
    png_read_image(r->png, r->rows);
    return true;
}

// Palette indices to RGBA: the colour of the top-left pixel's entry becomes
// transparent wherever it appears (with the key switch on); indices past the
// palette give transparent black.
u8* ConvertPalette(const tagPNGREAD& r, png_colorp palette, int entries)
{
    size_t n = (size_t)r.width * r.height;
    u8* out = (u8*)MemAlloc(n * 4);
    if (!out)
        return nullptr;
    int key = r.pixels[0] < entries ? r.pixels[0] : -1;
    for (size_t i = 0; i < n; i++)
    {
        u8* o = out + i * 4;
        int index = r.pixels[i];
        if (index >= entries)
        {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        const png_color& c = palette[index];
        o[0] = c.red;
        o[1] = c.green;
        o[2] = c.blue;
        bool keyed = bPngPaletteKey && key >= 0 && c.red == palette[key].red && c.green == palette[key].green &&
                     c.blue == palette[key].blue;
        o[3] = keyed ? 0 : 255;
    }
    return out;
}

u8* ConvertPaletteRGB(const tagPNGREAD& r, png_colorp palette, int entries)
{
    size_t n = (size_t)r.width * r.height;
    u8* out = (u8*)MemAlloc(n * 3);
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; i++)
    {
        u8* o = out + i * 3;
        int index = r.pixels[i];
        if (index >= entries)
            o[0] = o[1] = o[2] = 0;
        else
        {
            o[0] = palette[index].red;
            o[1] = palette[index].green;
            o[2] = palette[index].blue;
        }
    }
    return out;
}

// Grey to white with alpha = grey: the grey values become coverage.
u8* ConvertGrey(const tagPNGREAD& r)
{
    size_t n = (size_t)r.width * r.height;
    u8* out = (u8*)MemAlloc(n * 4);
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; i++)
    {
        u8* o = out + i * 4;
        o[0] = o[1] = o[2] = 255;
        o[3] = r.pixels[i];
    }
    return out;
}

// RGB to RGBA with the top-left colour transparent.
u8* ConvertColourKey(const tagPNGREAD& r)
{
    size_t n = (size_t)r.width * r.height;
    u8* out = (u8*)MemAlloc(n * 4);
    if (!out)
        return nullptr;
    const u8* key = r.pixels;
    for (size_t i = 0; i < n; i++)
    {
        const u8* p = r.pixels + i * 3;
        u8* o = out + i * 4;
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        o[3] = (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) ? 0 : 255;
    }
    return out;
}

struct tagPNGWRITE
{
    png_structp png;
    png_infop info;
    png_bytep* rows;
};

bool WritePng(FILE* f, const CRawImage* img, tagPNGWRITE* w)
{
    if (setjmp(png_jmpbuf(w->png)))
        return false;
    png_init_io(w->png, f);
    int colour = img->bitsPerPixel == 32 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(w->png, w->info, img->width, img->height, 8, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);
    size_t row = (size_t)img->bitsPerPixel / 8 * img->width;
    w->rows = (png_bytep*)MemAlloc(sizeof(png_bytep) * img->height);
    if (!w->rows)
        return false;
    for (u32 y = 0; y < img->height; y++)
        w->rows[y] = img->data + (size_t)y * row;
    png_write_image(w->png, w->rows);
    png_write_end(w->png, nullptr);
    return true;
}
} // namespace

bool CRawImage::LoadPNG(const char* name)
{
    Free();
    if (!name || !pXFile)
        return false;
    // The file layer holds the whole file: libpng reads from that buffer.
    tagXF* file = pXFile->Open(name, 1);
    if (!file)
        return false;
    bool ok = file->pData && LoadPNGMemory(file->pData, file->dwSize, name);
    pXFile->Close(file, 1);
    return ok;
}

bool CRawImage::LoadPNGMemory(const void* bytes, size_t size, const char* name)
{
    Free();
    const u8* data = (const u8*)bytes;
    if (!data || size < 8 || png_sig_cmp(data, 0, 8))
        return false;
    u64 idat = 0;
    if (!CheckChunks(name, data, size, &idat))
        return false;
    tagPNGSOURCE src = {data, size, 8};
    tagPNGREAD r;
    memset(&r, 0, sizeof(r));
    // The library's own version string: libpng refuses any other.
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (r.png)
    {
        r.info = png_create_info_struct(r.png);
        r.endInfo = png_create_info_struct(r.png);
    }
    bool ok = r.png && r.info && r.endInfo && ReadPng(name, &src, idat, &r);

    u8* pixels = nullptr;
    u32 bpp = 0;
    if (ok)
    {
        switch (r.colour)
        {
        case PNG_COLOR_TYPE_RGB:
            if (bPngColourKey)
            {
                pixels = ConvertColourKey(r);
                bpp = 32;
            }
            else
            {
                pixels = r.pixels;
                r.pixels = nullptr;
                bpp = 24;
            }
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            pixels = r.pixels;
            r.pixels = nullptr;
            bpp = 32;
            break;
        case PNG_COLOR_TYPE_PALETTE:
        {
            png_colorp palette = nullptr;
            int entries = 0;
            if (!png_get_PLTE(r.png, r.info, &palette, &entries) || !palette)
                entries = 0;
            pixels = bPngPaletteKey ? ConvertPalette(r, palette, entries) : ConvertPaletteRGB(r, palette, entries);
            bpp = bPngPaletteKey ? 32 : 24;
            break;
        }
        case PNG_COLOR_TYPE_GRAY:
            if (r.depth == 16)
            {
                // The samples stay as stored, big-endian.
                pixels = r.pixels;
                r.pixels = nullptr;
                bpp = 16;
            }
            else
            {
                pixels = ConvertGrey(r);
                bpp = 32;
            }
            break;
        default:
            break;
        }
    }
    // A conversion without memory fails the load: the samples as read are
    // not a picture of the depth the users expect.
    MemFree(r.pixels);
    MemFree(r.rows);
    png_destroy_read_struct(r.png ? &r.png : nullptr, r.info ? &r.info : nullptr, r.endInfo ? &r.endInfo : nullptr);
    if (!pixels)
        return false;
    return Create(r.width, r.height, bpp, pixels);
}

bool CRawImage::SavePNG(const char* path) const
{
    if (!path || !data || (bitsPerPixel != 32 && bitsPerPixel != 24) || !width || !height)
    {
        if (pLog)
            pLog->Printf(3, "SavePNG: %s: only 24- and 32-bit pictures are written", path ? path : "(no name)");
        return false;
    }
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    tagPNGWRITE w;
    memset(&w, 0, sizeof(w));
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w.png)
        w.info = png_create_info_struct(w.png);
    bool ok = w.png && w.info && WritePng(f, this, &w);
    MemFree(w.rows);
    if (w.png)
        png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
    if (fclose(f) != 0)
        ok = false;
    if (!ok)
    {
        // No half-written file is left behind.
        remove(path);
        if (pLog)
            pLog->Printf(3, "SavePNG: %s could NOT be written", path);
    }
    return ok;
}

u32 LoadPNGTexture(const char* name, tagITEXINFO* info)
{
    CRawImage img;
    if (!img.LoadPNG(name))
        return 0;
    return UploadPictureTexture(name, &img, 8, bPngKeepPixels, info);
}
