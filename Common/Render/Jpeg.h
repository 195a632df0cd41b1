// The engine's own baseline JPEG decoder: sequential DCT, Huffman coding,
// 8-bit samples, one (grey) or three (YCbCr) components, restart markers and
// any power-of-two chroma subsampling. Produces 8-bit grey or 24-bit RGB.
//
// The decoder keeps one module-level state, so one decode runs at a time
// (main thread only).
#pragma once
#include "Core/Types.h"

// Result codes of JpegDecode.
enum
{
    JPEG_OK = 0,          // decoded
    JPEG_NOT_JPEG = 1,    // fewer than 2 bytes, or no FF D8 at the start
    JPEG_UNSUPPORTED = 2, // a valid feature outside this decoder
    JPEG_NO_MEMORY = 3,   // no memory for a buffer
    JPEG_INTERNAL = 4,    // reserved; never returned
    JPEG_SYNTAX = 5,      // malformed or truncated data
    JPEG_FINISHED = 6,    // internal: the scan is complete (0 is returned)
};

// Largest width or height accepted; larger frames are JPEG_UNSUPPORTED.
#define JPEG_MAX_SIDE 16384

// Clears the decoder state, releasing any picture still held.
void JpegInit();
// Decodes a whole JPEG file held in memory. Runs JpegDone first. On any
// result other than JPEG_OK nothing stays allocated.
int JpegDecode(const void* bytes, size_t size);
// Releases the component planes and the RGB buffer and clears the state.
void JpegDone();

int JpegGetWidth();
int JpegGetHeight();
// True when the picture has three components.
bool JpegIsColor();
// The grey plane (width x height bytes) for one component, else the RGB
// buffer (rows of width x 3 bytes, R, G, B). Valid until JpegDone.
u8* JpegGetImage();
// Components x width x height.
size_t JpegGetImageSize();
// Hands the buffer of JpegGetImage to the caller, who releases it with
// MemFree; the decoder forgets it. Null when there is no picture.
u8* JpegTakeImage();

// A short name of a result code for log lines ("JPEG_SYNTAX", ...).
const char* JpegResultName(int result);

// The alpha-companion switch of CRawImage::LoadJPEG: when set, a colour
// picture "name.jpg" takes its alpha from the grey picture "name_a.jpg".
// Off at start; the game turns it on.
extern bool bJpegAlpha;

// Builds the alpha companion's name of a picture: the name cut at the last
// '.' of its file part plus "_a.jpg" (a name without an extension gets
// "_a.jpg" appended). False when the result does not fit into outSize.
bool JpegAlphaName(const char* name, char* out, size_t outSize);
