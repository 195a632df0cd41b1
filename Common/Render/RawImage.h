// CRawImage: the engine's in-memory picture, a plain pixel buffer with its
// size and depth. Filled by the image readers, used by screenshots and the
// terrain's height map.
//
// Rows are stored top to bottom with no gap; a row is bitsPerPixel / 8 x
// width bytes. For 24 and 32 bits the bytes of a pixel are R, G, B (, A).
// The object owns its buffer (from the engine allocator, 16-byte aligned)
// and frees it in its destructor.
#pragma once
#include "Core/Types.h"

// Largest width or height of a raw image.
#define RAWIMAGE_MAX_SIDE 16384

class CRawImage
{
public:
    CRawImage();
    ~CRawImage();
    CRawImage(const CRawImage&) = delete;
    CRawImage& operator=(const CRawImage&) = delete;

    // Frees the old buffer and sets the size and depth (8, 16, 24 or 32
    // bits). Adopts pixels when given (it must come from MemAlloc; it is
    // freed when the image is refused), else allocates an uninitialised
    // buffer. Refuses a side of 0 or above RAWIMAGE_MAX_SIDE and other
    // depths. Returns whether a buffer exists.
    bool Create(u32 w, u32 h, u32 bpp, u8* pixels = nullptr);
    // Frees the buffer; the numbers stay.
    void Free();
    // Zero-fills the buffer.
    void Clear();
    // The pixel as a colour word whose bytes in memory are R, G, B, A:
    // 8 bits (v, 0, 0, 255), 16 bits (second byte, first byte, 0, 255),
    // 24 bits (b0, b1, b2, 255), 32 bits as stored. 0 outside the image,
    // without a buffer or for another depth.
    u32 GetPixel(int x, int y) const;
    // 24 and 32 bits: the colour bytes become the luma
    // 0.299 R + 0.587 G + 0.114 B, truncated; alpha stays.
    void ToGrey();
    // 32 bits: every alpha byte becomes 255.
    void SetAlphaOpaque();
    // Puts the rows in reverse order. False, with nothing changed, when no
    // buffer can be allocated.
    bool FlipVertical();
    // Enlarges the canvas; the picture stays at the top left and the new
    // area is zero. The new size must not be smaller than the old one.
    // False, with nothing changed, on failure.
    bool ResizeCanvas(u32 w, u32 h);
    // Rescales to w x h: bilinear for a smooth rescale of a 32-bit image,
    // else nearest neighbour. False, with nothing changed, on failure.
    bool Resize(u32 w, u32 h, bool smooth);

    // A PNG file read through the file layer (libpng): 8-bit RGB gives 24
    // bits, 8-bit RGBA 32 bits; palette images give 32 bits with the colour
    // of the top-left pixel transparent; grey images of up to 8 bits give
    // 32-bit white with alpha = grey, 16-bit grey a 16-bit picture of the
    // samples as stored (big-endian, as GetPixel reads them). Other 16-bit
    // samples and grey with alpha are not read. False,
    // with no buffer, for a missing, damaged or unsupported file (a missing
    // file is not logged; chunks that run past the end of the file and
    // pictures larger than the file's image data can hold are).
    bool LoadPNG(const char* name);
    // The same for a PNG file already in memory. The name is used in log
    // lines only and may be null.
    bool LoadPNGMemory(const void* bytes, size_t size, const char* name = nullptr);
    // Writes the image as a PNG file straight to path (not through the file
    // layer): 32 bits as RGBA, 24 bits as RGB. False, with no file left
    // behind, when it cannot.
    bool SavePNG(const char* path) const;
    // A WebP file read through the file layer: 24-bit RGB, or 32-bit RGBA
    // when the picture has alpha or the name contains "_b." (a mask: white
    // pixels whose alpha is the red channel). A missing file is no picture,
    // not logged.
    bool LoadWebP(const char* name);

    // JPEG pictures read through the file layer (the decoder of
    // Render/Jpeg.h). A colour JPEG gives a 24-bit RGB picture; a grey JPEG
    // a 32-bit white picture whose alpha is the grey value. With bJpegAlpha
    // set, a colour picture takes the grey "<name>_a.jpg" beside it as its
    // alpha (a 32-bit picture). A missing file is no picture, not logged.
    bool LoadJPEG(const char* name);
    // An 8-bit picture from a grey JPEG file; a colour JPEG gives none.
    bool LoadGreyJPEG(const char* name);

    // The same for JPEG files already in memory. The name is used in log
    // lines only and may be null.
    bool LoadJPEGMemory(const void* bytes, size_t size, const char* name = nullptr);
    // As above; then, when the picture is 24-bit and alphaBytes is given,
    // the grey JPEG alphaBytes of the same size becomes the alpha channel
    // (a 32-bit picture). A missing, broken, colour or differently sized
    // companion is ignored and the 24-bit picture stays.
    bool LoadJPEGMemory(const void* bytes, size_t size, const void* alphaBytes, size_t alphaSize,
                        const char* name = nullptr);
    // Merges a grey JPEG companion as alpha into a 24-bit picture. False,
    // with nothing changed, when it cannot.
    bool MergeJPEGAlpha(const void* alphaBytes, size_t alphaSize, const char* name = nullptr);
    // An 8-bit picture from a grey JPEG; a colour JPEG gives no picture.
    bool LoadGreyJPEGMemory(const void* bytes, size_t size, const char* name = nullptr);

    u32 width;
    u32 height;
    u32 bitsPerPixel;
    u32 sizeBytes;
    u8* data;
};
