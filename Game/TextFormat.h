// Texts of the string tables that the game fills in like formats. A table is
// data: its text is used as a format only when it holds exactly the one
// conversion the caller supplies; otherwise the built-in text (the key) is.
#pragma once
#include "Core/Types.h"

#include <cstddef>

// True when text holds exactly one conversion and that is '%' followed by
// conversion ("%%" aside).
bool IsOneConversionFormat(const char* text, char conversion);
// The current language's text of key, filled in with one string ("%s") or
// one integer ("%d"), into out (cut at a character boundary).
void FormatTextString(char* out, size_t size, const char* key, const char* arg);
void FormatTextInt(char* out, size_t size, const char* key, int arg);
