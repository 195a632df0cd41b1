// Conversions between UTF-8, UTF-16LE and the current language's code page.
// Each returns 0 and writes nothing when an input or output pointer is null,
// clears the whole output buffer first, and stops at the first character that
// cannot be converted or at a full buffer, keeping what was written. Outputs
// always stay terminated.
#pragma once
#include "Core/Types.h"

// UTF-8 → UTF-16LE; outSize in bytes; returns the units written.
u32 Utf8ToUtf16(const char* text, u16* out, size_t outSize);
// UTF-16LE (up to its terminator) → UTF-8; returns the bytes written.
u32 Utf16ToUtf8(const u16* text, char* out, size_t outSize);
// Any encoding → any encoding (iconv names); length is ignored, the text's own
// length is used. Returns the bytes written.
u32 ConvertEncoding(const char* text, size_t length, const char* from, char* out, size_t outSize, const char* to);
// The code page of OSEnv.szEncoding ("windows-1252" when empty) → UTF-8.
u32 CodepageToUtf8(const char* text, char* out, size_t outSize);
// UTF-8 → the code page; characters without a code-page form are dropped.
u32 Utf8ToCodepage(const char* text, char* out, size_t outSize);

// Units before the terminator.
u32 WStrLen(const u16* text);
// Keeps the low byte of each unit, at most size - 1 characters; returns the count.
u32 WideToNarrow(const u16* text, char* out, size_t size);
