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

// The character that starts at unit *i of a UTF-16 text of count units, and
// *i moved past it: a high surrogate followed (within count) by a low one
// makes one code above 0xFFFF; a surrogate half without its partner stands
// for itself. For a zero-terminated text count may be 0xFFFFFFFF: the
// terminator is no low surrogate, so a pair never reaches past it.
inline u32 NextCodePoint(const u16* text, u32 count, u32* i)
{
    const u32 c = text[(*i)++];
    if (c >= 0xD800 && c <= 0xDBFF && *i < count && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (u32)(text[(*i)++] - 0xDC00);
    return c;
}
// Keeps the low byte of each unit, at most size - 1 characters; returns the count.
u32 WideToNarrow(const u16* text, char* out, size_t size);
