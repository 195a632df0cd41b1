// WebP pictures (".wep" names) decoded with libwebp.
#pragma once
#include "Core/Types.h"

// A decoded picture. The fields match the raw image class field for field:
// rows top to bottom without gaps, R, G, B(, A) bytes, a 16-byte-aligned
// buffer from the memory manager that the raw image can adopt as it stands.
struct tagPIXELBUF
{
    u32 width;
    u32 height;
    u32 bitsPerPixel; // 24 or 32
    u32 sizeBytes;    // bitsPerPixel / 8 x width x height
    u8* data;
};

// Decodes a WebP file's bytes: 32 bits when the picture has alpha or the name
// is a mask name, else 24. Returns false (logged at level 0, no buffer) for
// data libwebp does not take, a size outside 1..16384, or no memory.
bool DecodeWebP(const char* name, const u8* data, size_t size, tagPIXELBUF* out);
void FreePixelBuf(tagPIXELBUF* pic);

// A name containing "_b." is a mask: white pixels whose alpha is the red channel.
bool IsMaskName(const char* name);
// Turns every pixel of a 32-bit picture into (255, 255, 255, its red value).
void MakeMask(tagPIXELBUF* pic);

// Places the picture at the top-left of a zero-filled canvas of newW x newH
// (not smaller). Returns false, with nothing changed, on bad sizes or no memory.
bool PadPixelBuf(tagPIXELBUF* pic, u32 newW, u32 newH);
