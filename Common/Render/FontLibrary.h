// The font library's system layer: FreeType's memory on the text memory and
// its font streams on the file layer, so that fonts load from folders and
// from the data archive alike.
//
// Each glyph face makes its own library with FtNewLibrary (a memory record
// of ours, FT_New_Library and the default modules) and opens its font with
// FT_Open_Face on a stream record that FtStreamOpen filled.
#pragma once
#include "Core/Types.h"

#include <ft2build.h>
#include FT_FREETYPE_H

// A memory record on the text memory (user 0; allocate, free and reallocate
// go to TextAlloc, TextFree and TextRealloc); null when it cannot be had.
FT_Memory FtNewMemory();
void FtDoneMemory(FT_Memory memory);

// A library with the default modules on a new memory record of FtNewMemory.
// Returns FreeType's error code; both are null on failure.
FT_Error FtNewLibrary(FT_Library* library, FT_Memory* memory);
// Closes the library, then frees its memory record.
void FtDoneLibrary(FT_Library library, FT_Memory memory);

// Opens path through the file layer into the stream record: 0x28 for a null
// stream or path, 0x01 when the file cannot be opened, 0x51 when it is empty.
// On success the record holds the open file, its size and the read and close
// callbacks below; FreeType calls the close callback when the face is done.
FT_Error FtStreamOpen(FT_Stream stream, const char* path);
// Reads count bytes at offset. A count of 0 is a seek: 1 when the offset is
// beyond the size, else 0.
unsigned long FtStreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count);
void FtStreamClose(FT_Stream stream);

// FreeType's own text for an error code ("unknown error" for codes it does
// not list).
const char* FtErrorText(FT_Error code);
