/*
 * Builds display text from entries of the text table that must be printf formats with exactly one
 * conversion of the expected letter. A table text that fails this check is logged and replaced by
 * the key itself as the format. The result is formatted into a 1024-byte buffer and then copied
 * into the caller's buffer with CopyUtf8.
 */
#include "Game/TextFormat.h"
#include "Core/Log.h"
#include "Gui/GuiWidgets.h"
#include "System/Product.h"

#include <cstdio>

bool IsOneConversionFormat(const char* text, char conversion)
{
    if (!text)
        return false;
    u32 conversions = 0;
    for (const char* p = text; *p; p++)
    {
        if (*p != '%')
            continue;
        // "%%" is a literal percent sign and is skipped as a pair.
        if (p[1] == '%')
        {
            p++;
            continue;
        }
        // The letter must directly follow '%'. Example: "%5d" or a trailing lone '%' fails, while
        // "Level %d, 100%%" passes with one conversion.
        if (p[1] != conversion)
            return false;
        conversions++;
        p++;
    }
    // Text with no conversion, or with two, fails.
    return conversions == 1;
}

namespace
{
// The table's text of key when it is a format with the one conversion, else
// the key itself (the built-in text).
const char* CheckedFormat(const char* key, char conversion)
{
    const char* text = GetText(key, 1);
    if (IsOneConversionFormat(text, conversion))
        return text;
    if (pLog)
        pLog->Printf(3, "Texts: the text of \"%s\" is no format with one %%%c; the built-in text is used", key,
                     conversion);
    return key;
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void FormatTextString(char* out, size_t size, const char* key, const char* arg)
{
    if (!out || !size)
        return;
    char text[1024];
    // A null argument is formatted as an empty string.
    snprintf(text, sizeof(text), CheckedFormat(key, 's'), arg ? arg : "");
    CopyUtf8(out, size, text);
}

void FormatTextInt(char* out, size_t size, const char* key, int arg)
{
    if (!out || !size)
        return;
    char text[1024];
    snprintf(text, sizeof(text), CheckedFormat(key, 'd'), arg);
    CopyUtf8(out, size, text);
}
#pragma GCC diagnostic pop
