// Texture containers read without a GL context.
//
// Each container reader is split in two: a parse step that turns the file's
// bytes into a level table (faces and levels with their offsets, sizes and
// dimensions, every entry checked against the file's size), and the upload,
// which walks that table. The parse step and the CPU-side conversions the
// upload needs (software DXT decoding, the BGRA swap, dropping level 0) live
// here; the GL calls live with the texture registry.
//
// The upload of a parsed file is this loop (GL side, for reference):
//   TexDescribe(&layout, &opts, size, &desc);
//   save GL_UNPACK_ALIGNMENT; active unit 0; new texture bound on
//   desc.bCubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
//   for every face f < layout.dwFaces, every level n < layout.dwLevels:
//     if (TexPrepareUpload(&layout, data, size, f, n, &opts, &up)) {
//       glPixelStorei(GL_UNPACK_ALIGNMENT, up.dwUnpackAlignment);
//       up.bCompressed
//         ? glCompressedTexImage2D(up.dwTarget, up.iLevel, up.dwFormat, up.dwWidth, up.dwHeight, 0, up.dwSize, up.pData)
//         : glTexImage2D(up.dwTarget, up.iLevel, up.dwInternalFormat, up.dwWidth, up.dwHeight, 0, up.dwFormat,
//                        GL_UNSIGNED_BYTE, up.pData);
//       TexUploadFree(&up);
//     }
//   restore GL_UNPACK_ALIGNMENT; min filter desc.bMipmaps ? dwMipFilter : GL_LINEAR; mag GL_LINEAR;
//   wrap S and T desc.dwWrap.
#pragma once
#include "Core/Types.h"

// Limits every reader applies to the numbers it takes from a file.
#define TEX_MAX_SIDE 16384
#define TEX_MAX_LEVELS 16
#define TEX_MAX_FACES 6

// How the bytes of a level are laid out, which decides the upload call.
enum
{
    TEXDATA_NONE = 0,   // no usable data
    TEXDATA_COMPRESSED, // a compressed GL format, uploaded as stored
    TEXDATA_RGBA,       // 4 bytes a pixel: R, G, B, A
    TEXDATA_BGRA,       // 4 bytes a pixel: B, G, R, A
    TEXDATA_RGB,        // 3 bytes a pixel: R, G, B
    TEXDATA_BGR,        // 3 bytes a pixel: B, G, R (swapped to R, G, B for the upload)
};

// The container a layout was read from.
enum
{
    TEXFILE_DDS = 1,
    TEXFILE_PVR,
    TEXFILE_KTX,
};

// One level of one face.
struct tagTEXLEVEL
{
    size_t dwOffset; // from the start of the file
    size_t dwSize;   // bytes
    u32 dwWidth;
    u32 dwHeight;
};

// The parse result of one container file.
struct tagTEXLAYOUT
{
    u32 dwContainer;   // TEXFILE_
    u32 dwFormat;      // GL format of the stored data (compressed format, GL_RGBA, GL_BGRA_EXT or GL_RGB)
    u32 dwComponents;  // 1, 3 or 4
    u32 dwData;        // TEXDATA_ layout of the bytes
    u32 dwSquishFlags; // libsquish's flag for DXT data (software decoding possible), else 0
    u32 dwFaces;       // 1, or 6 for a cube map
    u32 dwLevels;      // levels of each face, 1 to TEX_MAX_LEVELS
    u32 dwWidth;       // level 0
    u32 dwHeight;
    f32 fUScale;       // used part of the stored picture (PVR mask fields), else 1.0
    f32 fVScale;
    size_t dwFileSize; // the size the table was checked against
    tagTEXLEVEL Level[TEX_MAX_FACES][TEX_MAX_LEVELS];
};

// The parsers. Each returns false (and logs why at level 0, naming the file)
// for anything it cannot read safely or does not support; the layout is then
// cleared. The data must stay alive while the layout is used.
bool ParseDDS(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out);
bool ParsePVR(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out);
bool ParseKTX(const char* name, const u8* data, size_t size, tagTEXLAYOUT* out);

// Level sizes in bytes of the supported data, for a level of w x h pixels.
u64 DDSLevelSize(u32 format, u32 components, u32 w, u32 h);
u64 PVRLevelSize(u32 pixelType, u32 w, u32 h);
u64 KTXLevelSize(u32 internalFormat, u32 w, u32 h);

// What the device and the settings allow, as the render state gives them.
struct tagTEXLOADOPTS
{
    u32 bSoftwareDXT;        // decode DXT data with libsquish (no S3TC, or DisableDXT)
    u32 bCompressedTextures; // 0: level 0 of a mip-mapped file is dropped
    u32 bBGRA;               // the device takes GL_BGRA_EXT uploads (RCAPS_BGRA)
};

// What the texture record reports, and the parameters set after the upload.
struct tagTEXDESC
{
    u32 dwFormat;     // GL_RGBA for software-decoded DXT, else the layout's format
    u32 dwComponents;
    u32 bCubeMap;
    u32 dwWidth;      // level 0 of the file, also when level 0 is dropped
    u32 dwHeight;
    f32 fUScale;
    f32 fVScale;
    u32 dwMemSize;    // DDS with software DXT on: level 0's width x height x components; else the file's size
    u32 dwFirstLevel; // 1 when level 0 is dropped
    u32 bMipmaps;     // the uploaded levels form a complete chain: use the mip filter
    u32 dwWrap;       // GL_CLAMP_TO_EDGE for cube maps, else GL_REPEAT
};

void TexDescribe(const tagTEXLAYOUT* layout, const tagTEXLOADOPTS* opts, tagTEXDESC* out);

// One GL image call of the upload loop.
struct tagTEXUPLOAD
{
    u32 dwTarget;          // GL_TEXTURE_2D, or GL_TEXTURE_CUBE_MAP_POSITIVE_X + face
    i32 iLevel;            // GL level
    u32 dwWidth;
    u32 dwHeight;
    u32 bCompressed;       // glCompressedTexImage2D with dwFormat, else glTexImage2D
    u32 dwInternalFormat;  // glTexImage2D's internal format
    u32 dwFormat;          // glTexImage2D's format, or the compressed format
    u32 dwUnpackAlignment; // 1 for rows of 3 bytes a pixel, else 4
    size_t dwSize;         // bytes at pData
    const u8* pData;       // into the file, or pTemp
    u8* pTemp;             // converted copy owned by the record (TexUploadFree)
};

// Prepares the upload of one face and level: chooses the call and converts
// what must be converted (software DXT to RGBA, BGRA or BGR to RGBA or RGB).
// Returns false when the level is not uploaded: level 0 dropped, a level past
// the chain's 1 x 1 level, a level outside the file, or no memory for the
// conversion (that level is skipped).
bool TexPrepareUpload(const tagTEXLAYOUT* layout, const u8* data, size_t size, u32 face, u32 level,
                      const tagTEXLOADOPTS* opts, tagTEXUPLOAD* out);
void TexUploadFree(tagTEXUPLOAD* up);

// Software DXT decoding of one level into a new w x h x 4 RGBA buffer
// (MemFree it). squishFlags is libsquish's kDxt1, kDxt3 or kDxt5. Returns
// null when the block data is too short or no memory is left.
u8* DecodeDXT(const u8* blocks, size_t size, u32 w, u32 h, u32 squishFlags);

// Swaps bytes 0 and 2 of every pixel of w x h pixels of bpp bytes each into a
// new buffer (MemFree it); null when no memory is left.
u8* SwapRedBlue(const u8* pixels, u32 w, u32 h, u32 bytesPerPixel);

// Powers of two and padding.
u32 RoundUpTo(u32 v, u32 multiple);

// A new w x h RGBA buffer with the picture at the top-left of a zero-filled
// canvas of the next powers of two; an exact copy when both sides are powers
// of two. Scales are old / new size. Null (scales untouched) for a bad size or
// no memory. The caller MemFrees the buffer.
u8* PadToPowerOfTwo(const u8* rgba, u32 width, u32 height, f32* uScale, f32* vScale);

// The picture of w x h pixels of bpp bytes each at the top-left of a new
// zero-filled canvas of newW x newH (not smaller). Null for bad sizes or no
// memory. The caller MemFrees the buffer.
u8* PadCanvas(const u8* pixels, u32 w, u32 h, u32 bytesPerPixel, u32 newW, u32 newH);

// The stored size of a picture texture: unchanged when both sides are powers
// of two (GL_REPEAT); otherwise raised to the next powers of two (GL_REPEAT)
// or, where the device takes other sizes (bNonPow2: RCAPS_NONPOW2 and not
// ForcePOW2), to the next multiples of `multiple` (GL_CLAMP_TO_EDGE). Scales
// are old / new size.
struct tagTEXPAD
{
    u32 dwWidth;
    u32 dwHeight;
    f32 fUScale;
    f32 fVScale;
    u32 dwWrap;
};

void TexPadPlan(u32 w, u32 h, bool bNonPow2, u32 multiple, tagTEXPAD* out);
