// DDS files: the 128-byte header, DXT1/3/5 and 24- and 32-bit uncompressed
// data, mip chains and six-face cube maps, parsed into a level table.
#include "Render/TexFormats.h"
#include "Render/TexParse.h"
#include "Core/Log.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <squish.h>

#include <cstring>

namespace
{
// The 128 bytes include the 4-byte "DDS " magic, so the field offsets below count from the file
// start.
const size_t DDS_HEADER_SIZE = 128;

// Header fields, offsets from the start of the file.
const size_t DDS_HEIGHT = 12;
const size_t DDS_WIDTH = 16;
const size_t DDS_MIPMAPS = 28;
const size_t DDS_PF_FLAGS = 80;
const size_t DDS_PF_FOURCC = 84;
const size_t DDS_PF_BITS = 88;
const size_t DDS_PF_RMASK = 92;
const size_t DDS_CAPS2 = 112;

// Pixel-format and caps bit values from the DDS format.
const u32 DDPF_FOURCC = 0x4;
const u32 DDSCAPS2_CUBEMAP = 0x200;

struct tagDDSFORMAT
{
    // GL format, component count, data kind for the loader, and squish flags (0 for uncompressed
    // data).
    u32 dwFormat, dwComponents, dwData, dwSquish;
};

// Decodes the pixel format. Returns false for anything unsupported.
bool DecodePixelFormat(const u8* hdr, tagDDSFORMAT* f)
{
    u32 flags = TexRead32(hdr + DDS_PF_FLAGS);
    if (flags & DDPF_FOURCC)
    {
        const u8* cc = hdr + DDS_PF_FOURCC;
        // DXT1 is read with the RGBA DXT1 GL format but counted as 3 components.
        if (!memcmp(cc, "DXT1", 4))
            *f = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, TEXDATA_COMPRESSED, (u32)squish::kDxt1};
        else if (!memcmp(cc, "DXT3", 4))
            *f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, TEXDATA_COMPRESSED, (u32)squish::kDxt3};
        else if (!memcmp(cc, "DXT5", 4))
            *f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, TEXDATA_COMPRESSED, (u32)squish::kDxt5};
        else
            return false;
        return true;
    }
    // Only these two exact flag words pass, so any other pixel-format flag is rejected.
    if (flags != 0x40 && flags != 0x41)
        return false;
    u32 bits = TexRead32(hdr + DDS_PF_BITS);
    u32 red = TexRead32(hdr + DDS_PF_RMASK);
    // The red mask says where red is: in the first byte (R, G, B[, A]) or in
    // the third (B, G, R[, A]). Other layouts are not read.
    if (red != 0x000000FFu && red != 0x00FF0000u)
        return false;
    bool rgbOrder = red == 0x000000FFu;
    // 32-bit data may be in either order; 24-bit data only without the 0x41 flag word.
    if (bits == 32)
        *f = {rgbOrder ? (u32)GL_RGBA : (u32)GL_BGRA_EXT, 4, rgbOrder ? (u32)TEXDATA_RGBA : (u32)TEXDATA_BGRA, 0};
    else if (bits == 24 && flags == 0x40)
        *f = {GL_RGB, 3, rgbOrder ? (u32)TEXDATA_RGB : (u32)TEXDATA_BGR, 0};
    else
        return false;
    return true;
}
} // namespace

u64 DDSLevelSize(u32 format, u32 components, u32 w, u32 h)
{
    // Block-compressed sizes round each side up to 4-pixel blocks. For example, 10 x 6 gives 3 x 2
    // = 6 blocks, which is 48 bytes as DXT1 and 96 as DXT3/5. Uncompressed RGBA at 10 x 6 is 4 x
    // 60 = 240 bytes.
    u64 blocks = (u64)((w + 3) / 4) * ((h + 3) / 4);
    switch (format)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        return blocks * 8;
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        return blocks * 16;
    case GL_RGBA:
    case GL_BGRA_EXT:
    case GL_RGB:
        return (u64)components * w * h;
    default:
        // An unknown format gives a zero-byte level.
        return 0;
    }
}

bool ParseDDS(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out)
{
    // The layout is cleared first, so every failure return leaves it empty.
    TexClearLayout(out);
    if (!data || size < 4 || memcmp(data, "DDS ", 4))
    {
        if (pLog)
            pLog->Printf(0, "%s: NOT a DDS file!", TexName(name));
        return false;
    }
    if (size < DDS_HEADER_SIZE)
    {
        if (pLog)
            pLog->Printf(0, "%s: file is shorter than its header!", TexName(name));
        return false;
    }
    tagDDSFORMAT fmt;
    if (!DecodePixelFormat(data, &fmt))
    {
        if (pLog)
            pLog->Printf(0, "%s: Unsupported texture type!", TexName(name));
        return false;
    }
    u32 w = TexRead32(data + DDS_WIDTH);
    u32 h = TexRead32(data + DDS_HEIGHT);
    // A mip count of 0 in the header means a single level.
    u32 levels = TexRead32(data + DDS_MIPMAPS);
    if (!levels)
        levels = 1;
    // The cube-map caps bit selects six faces, each with the full mip chain.
    u32 faces = (TexRead32(data + DDS_CAPS2) & DDSCAPS2_CUBEMAP) ? 6 : 1;
    if (!TexCheckShape(name, w, h, faces, levels))
        return false;

    out->dwContainer = TEXFILE_DDS;
    out->dwFormat = fmt.dwFormat;
    out->dwComponents = fmt.dwComponents;
    out->dwData = fmt.dwData;
    out->dwSquishFlags = fmt.dwSquish;
    out->dwFaces = faces;
    out->dwLevels = levels;
    out->dwWidth = w;
    out->dwHeight = h;
    out->dwFileSize = size;

    // Faces in order, each face's levels from the largest, without gaps.
    u64 cursor = DDS_HEADER_SIZE;
    for (u32 f = 0; f < faces; f++)
    {
        for (u32 n = 0; n < levels; n++)
        {
            u32 lw = TexLevelSide(w, n), lh = TexLevelSide(h, n);
            u64 bytes = DDSLevelSize(fmt.dwFormat, fmt.dwComponents, lw, lh);
            // cursor is compared with size before subtracting, so size - cursor cannot wrap. For
            // example, with size 200 and cursor 180, a 48-byte level fails because 48 > 20.
            if (cursor > size || bytes > size - cursor)
                return TexFailPastEnd(name, out);
            // Each level's offset, byte size and side lengths, indexed by face and then level.
            out->Level[f][n] = {(size_t)cursor, (size_t)bytes, lw, lh};
            cursor += bytes;
        }
    }
    return true;
}
