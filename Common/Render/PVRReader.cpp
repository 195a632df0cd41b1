// PVR files with the legacy 52-byte header (PVRTC 2 and 4 bpp, RGBA 8888,
// RGB 888) and KTX containers of ATC and ETC1 data, parsed into level tables.
#include "Render/TexFormats.h"
#include "Render/TexParse.h"
#include "Core/Log.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>

namespace
{
// Legacy PVR header fields.
const size_t PVR_HEADER_MIN = 52;
// Byte offsets into the legacy header, each read with TexRead32; offset 0 holds the header size,
// and the pixel data starts there.
const size_t PVR_HEADER_SIZE = 0;
const size_t PVR_HEIGHT = 4;
const size_t PVR_WIDTH = 8;
const size_t PVR_MIPMAPS = 12;
const size_t PVR_FLAGS = 16;
// The red and green mask fields are read as the used width and height through UsedScale.
const size_t PVR_RMASK = 28;
const size_t PVR_GMASK = 32;
const size_t PVR_SURFACES = 48;
// Flag bit that selects the RGBA variant of the PVRTC formats.
const u32 PVR_ALPHA = 0x8000;

// KTX header fields.
const size_t KTX_HEADER_SIZE = 64;
// Byte offsets into the 64-byte KTX header.
const size_t KTX_ENDIANNESS = 12;
const size_t KTX_INTERNAL_FORMAT = 28;
const size_t KTX_WIDTH = 36;
const size_t KTX_HEIGHT = 40;
const size_t KTX_FACES = 52;
const size_t KTX_MIPMAPS = 56;
const size_t KTX_KEYVALUE = 60;
const u8 KTX_IDENTIFIER[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
// The endianness field must read as this value; a file written in the other byte order is
// rejected.
const u32 KTX_ENDIAN_REF = 0x04030201u;

// A used size from a PVR mask field: the part of the stored side that holds
// the picture. Values of 0 or above the stored side are not a used size (the
// plain formats keep real channel masks there) and give 1.0.
f32 UsedScale(u32 used, u32 side)
{
    // A used width of 300 in a stored side of 512 gives 0.586; a value of 0, or 600 on a side of
    // 512, gives 1.0.
    if (!used || used > side)
        return 1.0f;
    return (f32)used / (f32)side;
}
} // namespace

// Small levels are padded to the minimum block grid. A 4 x 4 level of PVRTC 2 bpp counts as 16 x
// 8, giving 32 bytes; at 4 bpp it counts as 8 x 8, also giving 32 bytes. Types 18 and 21 take 4
// and 3 bytes per pixel.
u64 PVRLevelSize(u32 type, u32 w, u32 h)
{
    switch (type)
    {
    case 12:
    case 24: // PVRTC 2 bpp: blocks of 8 x 4, at least 2 x 2 blocks
        return (u64)(w > 16 ? w : 16) * (h > 8 ? h : 8) * 2 / 8;
    case 13:
    case 25: // PVRTC 4 bpp: blocks of 4 x 4, at least 2 x 2 blocks
        return (u64)(w > 8 ? w : 8) * (h > 8 ? h : 8) * 4 / 8;
    case 18:
        return (u64)4 * w * h;
    case 21:
        return (u64)3 * w * h;
    default:
        return 0;
    }
}

bool ParsePVR(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out)
{
    TexClearLayout(out);
    if (!data || size < PVR_HEADER_MIN)
    {
        if (pLog)
            pLog->Printf(0, "%s: file is shorter than its header!", TexName(name));
        return false;
    }
    u32 headerSize = TexRead32(data + PVR_HEADER_SIZE);
    // The header size must cover the 52 bytes read and lie within the file, because level data is
    // taken from that offset rather than from 52.
    if (headerSize < PVR_HEADER_MIN || headerSize > size)
    {
        if (pLog)
            pLog->Printf(0, "%s: bad PVR header size %u!", TexName(name), headerSize);
        return false;
    }
    u32 flags = TexRead32(data + PVR_FLAGS);
    // The low byte is the pixel type; PVRTC has two type values for each rate.
    u32 type = flags & 0xFF;
    bool alpha = (flags & PVR_ALPHA) != 0;
    switch (type)
    {
    case 12:
    case 24:
        out->dwFormat = alpha ? GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG : GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG;
        out->dwComponents = alpha ? 4 : 3;
        out->dwData = TEXDATA_COMPRESSED;
        break;
    case 13:
    case 25:
        out->dwFormat = alpha ? GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG : GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG;
        out->dwComponents = alpha ? 4 : 3;
        out->dwData = TEXDATA_COMPRESSED;
        break;
    case 18:
        out->dwFormat = GL_RGBA;
        out->dwComponents = 4;
        out->dwData = TEXDATA_RGBA;
        break;
    case 21:
        out->dwFormat = GL_RGB;
        out->dwComponents = 3;
        out->dwData = TEXDATA_RGB;
        break;
    default:
        if (pLog)
            pLog->Printf(0, "%s: Unsupported texture type!", TexName(name));
        TexClearLayout(out);
        return false;
    }
    u32 w = TexRead32(data + PVR_WIDTH);
    u32 h = TexRead32(data + PVR_HEIGHT);
    u32 mipmaps = TexRead32(data + PVR_MIPMAPS);
    u32 faces = TexRead32(data + PVR_SURFACES);
    // The file holds the top level and the mip-map count below it.
    if (!TexCheckShape(name, w, h, faces, (u64)mipmaps + 1))
    {
        TexClearLayout(out);
        return false;
    }
    // The count was computed in 64 bits so that 0xFFFFFFFF mip maps cannot wrap to 0 before
    // TexCheckShape sees it; after the check, levels fits in 32 bits.
    u32 levels = mipmaps + 1;
    out->dwContainer = TEXFILE_PVR;
    out->dwFaces = faces;
    out->dwLevels = levels;
    out->dwWidth = w;
    out->dwHeight = h;
    out->fUScale = UsedScale(TexRead32(data + PVR_RMASK), w);
    out->fVScale = UsedScale(TexRead32(data + PVR_GMASK), h);
    out->dwFileSize = size;

    // Faces follow one another, each with all its levels from largest to smallest.
    u64 cursor = headerSize;
    for (u32 f = 0; f < faces; f++)
    {
        for (u32 n = 0; n < levels; n++)
        {
            u32 lw = TexLevelSide(w, n), lh = TexLevelSide(h, n);
            u64 bytes = PVRLevelSize(type, lw, lh);
            // cursor is tested first so that size - cursor cannot underflow, and bytes is compared
            // with the remaining room so no sum can overflow.
            if (cursor > size || bytes > size - cursor)
                return TexFailPastEnd(name, out);
            out->Level[f][n] = {(size_t)cursor, (size_t)bytes, lw, lh};
            cursor += bytes;
        }
    }
    return true;
}

// Sides round up to 4 x 4 blocks: a 6 x 2 level holds 2 x 1 blocks, which is 16 bytes of ETC1 or
// ATC RGB and 32 bytes of ATC RGBA.
u64 KTXLevelSize(u32 internalFormat, u32 w, u32 h)
{
    u64 blocks = (u64)((w + 3) / 4) * ((h + 3) / 4);
    switch (internalFormat)
    {
    case GL_ETC1_RGB8_OES:
    case GL_ATC_RGB_AMD:
        return blocks * 8;
    case GL_ATC_RGBA_EXPLICIT_ALPHA_AMD:
    case GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD:
        return blocks * 16;
    default:
        return 0;
    }
}

bool ParseKTX(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out)
{
    TexClearLayout(out);
    // The identifier is checked before the header length, so a short file of another kind reports
    // as not KTX.
    if (!data || size < sizeof(KTX_IDENTIFIER) || memcmp(data, KTX_IDENTIFIER, sizeof(KTX_IDENTIFIER)))
    {
        if (pLog)
            pLog->Printf(0, "%s: NOT a KTX file!", TexName(name));
        return false;
    }
    if (size < KTX_HEADER_SIZE)
    {
        if (pLog)
            pLog->Printf(0, "%s: file is shorter than its header!", TexName(name));
        return false;
    }
    if (TexRead32(data + KTX_ENDIANNESS) != KTX_ENDIAN_REF)
    {
        if (pLog)
            pLog->Printf(0, "%s: KTX byte order NOT supported!", TexName(name));
        return false;
    }
    u32 format = TexRead32(data + KTX_INTERNAL_FORMAT);
    switch (format)
    {
    case GL_ATC_RGB_AMD:
    case GL_ETC1_RGB8_OES:
        out->dwComponents = 3;
        break;
    case GL_ATC_RGBA_EXPLICIT_ALPHA_AMD:
    case GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD:
        out->dwComponents = 4;
        break;
    default:
        if (pLog)
            pLog->Printf(0, "%s: Unsupported texture type!", TexName(name));
        return false;
    }
    u32 w = TexRead32(data + KTX_WIDTH);
    u32 h = TexRead32(data + KTX_HEIGHT);
    u32 faces = TexRead32(data + KTX_FACES);
    u32 levels = TexRead32(data + KTX_MIPMAPS);
    if (!levels)
        levels = 1; // 0 asks the loader to make the chain; the file holds one level
    if (!TexCheckShape(name, w, h, faces, levels))
    {
        TexClearLayout(out);
        return false;
    }
    u32 keyValue = TexRead32(data + KTX_KEYVALUE);
    // size is at least 64 here, so the subtraction cannot wrap.
    if (keyValue > size - KTX_HEADER_SIZE)
    {
        if (pLog)
            pLog->Printf(0, "%s: key/value data reaches past the end of the file!", TexName(name));
        TexClearLayout(out);
        return false;
    }
    out->dwContainer = TEXFILE_KTX;
    out->dwFormat = format;
    out->dwData = TEXDATA_COMPRESSED;
    out->dwFaces = faces;
    out->dwLevels = levels;
    out->dwWidth = w;
    out->dwHeight = h;
    out->dwFileSize = size;

    // Each face's levels together, each image behind its u32 byte count.
    u64 cursor = (u64)KTX_HEADER_SIZE + keyValue;
    for (u32 f = 0; f < faces; f++)
    {
        for (u32 n = 0; n < levels; n++)
        {
            // The 4-byte image size itself must fit; this also keeps size - cursor - 4 from
            // wrapping below.
            if (cursor > size || size - cursor < 4)
                return TexFailPastEnd(name, out);
            u32 bytes = TexRead32(data + cursor);
            if (bytes > size - cursor - 4)
                return TexFailPastEnd(name, out);
            u32 lw = TexLevelSide(w, n), lh = TexLevelSide(h, n);
            u64 expected = KTXLevelSize(format, lw, lh);
            if (bytes != expected)
            {
                // GL refuses a compressed image of another size.
                if (pLog)
                    pLog->Printf(0, "%s: image size %u does NOT match level %u (%llu bytes)!", TexName(name), bytes,
                                 n, (unsigned long long)expected);
                TexClearLayout(out);
                return false;
            }
            // The recorded offset skips the 4-byte count and points at the image data.
            out->Level[f][n] = {(size_t)(cursor + 4), (size_t)bytes, lw, lh};
            // Each accepted size equals KTXLevelSize, always a multiple of 8, so no alignment
            // padding has to be skipped between images.
            cursor += 4 + (u64)bytes;
        }
    }
    return true;
}
