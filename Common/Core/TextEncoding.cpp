/*
 * Wraps iconv for the text conversions and keeps up to eight open converters, keyed by
 * case-insensitive source and target names. Every public conversion goes through Convert, which
 * holds the one cache mutex across both the lookup and the iconv call, because a cached descriptor
 * carries shift state. GetConverter resets a reused descriptor, and when it opens a new one it
 * fills an empty slot or evicts the least recently used. The code-page conversions read
 * OSEnv.szEncoding and fill in windows-1252 when it is empty.
 */
#include "Core/TextEncoding.h"
#include "System/OSEnv.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <strings.h>

namespace
{
// Converters are kept open and reused: opening one costs far more than a
// short conversion.
struct Converter
{
    char from[40];
    char to[48];
    iconv_t cd;
    // A stamp from g_UseCounter; the smallest stamp is evicted first.
    unsigned lastUse;
};

const int kCacheSize = 8;
Converter g_Cache[kCacheSize];
unsigned g_UseCounter = 0;
std::mutex g_CacheLock;

iconv_t GetConverter(const char* from, const char* to)
{
    // Names too long for a slot cannot be cached, so they fail instead of opening a converter.
    if (strlen(from) >= sizeof(g_Cache[0].from) || strlen(to) >= sizeof(g_Cache[0].to))
        return (iconv_t)-1;
    Converter* victim = &g_Cache[0];
    for (Converter& c : g_Cache)
    {
        if (c.cd && !strcasecmp(c.from, from) && !strcasecmp(c.to, to))
        {
            c.lastUse = ++g_UseCounter;
            iconv(c.cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
            return c.cd;
        }
        // An empty slot is taken; among open ones the oldest stamp wins.
        if (!c.cd || c.lastUse < victim->lastUse)
            victim = &c;
    }
    iconv_t cd = iconv_open(to, from);
    // On failure the cache is untouched and the chosen victim stays open.
    if (cd == (iconv_t)-1)
        return cd;
    if (victim->cd)
        iconv_close(victim->cd);
    SafeCopy(victim->from, sizeof(victim->from), from);
    SafeCopy(victim->to, sizeof(victim->to), to);
    victim->cd = cd;
    victim->lastUse = ++g_UseCounter;
    return cd;
}

// Converts inLen bytes into out, leaving termBytes zero bytes free at the end.
// Returns the bytes written.
size_t Convert(const char* from, const char* to, const char* in, size_t inLen, char* out, size_t outSize,
               size_t termBytes)
{
    // Zeroing first keeps the output terminated, because the last termBytes are never handed to
    // iconv.
    memset(out, 0, outSize);
    // For example, outSize 2 with termBytes 2 leaves no room, so the result is 0.
    if (outSize <= termBytes)
        return 0;
    std::lock_guard<std::mutex> lock(g_CacheLock);
    iconv_t cd = GetConverter(from, to);
    if (cd == (iconv_t)-1)
        return 0;
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    char* dst = out;
    size_t dstLeft = outSize - termBytes;
    // An error (a character that cannot be converted, a full buffer, or
    // "//IGNORE" having dropped characters) still keeps what was written.
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Only a fully consumed input is flushed.
    if (srcLeft == 0)
        iconv(cd, nullptr, nullptr, &dst, &dstLeft); // flush any shift state
    return (size_t)(dst - out);
}

const char* CurrentCodepage()
{
    if (!OSEnv.szEncoding[0])
        SafeCopy(OSEnv.szEncoding, sizeof(OSEnv.szEncoding), "windows-1252");
    return OSEnv.szEncoding;
}
} // namespace

u32 Utf8ToUtf16(const char* text, u16* out, size_t outSize)
{
    if (!text || !out)
        return 0;
    // Rounds down to whole units: 7 bytes becomes 6, of which 2 hold the terminator, leaving 2
    // units.
    outSize &= ~(size_t)1;
    return (u32)(Convert("UTF-8", "UTF-16LE", text, strlen(text), (char*)out, outSize, 2) / 2);
}

u32 Utf16ToUtf8(const u16* text, char* out, size_t outSize)
{
    if (!text || !out)
        return 0;
    return (u32)Convert("UTF-16LE", "UTF-8", (const char*)text, (size_t)WStrLen(text) * 2, out, outSize, 1);
}

u32 ConvertEncoding(const char* text, size_t /*length*/, const char* from, char* out, size_t outSize, const char* to)
{
    if (!text || !out || !from || !to)
        return 0;
    return (u32)Convert(from, to, text, strlen(text), out, outSize, 1);
}

u32 CodepageToUtf8(const char* text, char* out, size_t outSize)
{
    if (!text || !out)
        return 0;
    return (u32)Convert(CurrentCodepage(), "UTF-8", text, strlen(text), out, outSize, 1);
}

u32 Utf8ToCodepage(const char* text, char* out, size_t outSize)
{
    if (!text || !out)
        return 0;
    char target[48];
    // If the name plus "//IGNORE" does not fit, nothing is converted.
    if (!SafePrintf(target, sizeof(target), "%s//IGNORE", CurrentCodepage()))
        return 0;
    return (u32)Convert("UTF-8", target, text, strlen(text), out, outSize, 1);
}

u32 WStrLen(const u16* text)
{
    if (!text)
        return 0;
    u32 n = 0;
    while (text[n])
        ++n;
    return n;
}

u32 WideToNarrow(const u16* text, char* out, size_t size)
{
    if (!text || !out || size == 0)
        return 0;
    u32 n = 0;
    // n + 1 < size keeps room for the terminator.
    while (text[n] && n + 1 < size)
    {
        // For example, 0x00E9 gives 0xE9 and 0x4E2D gives 0x2D.
        out[n] = (char)(text[n] & 0xFF);
        ++n;
    }
    out[n] = 0;
    return n;
}
