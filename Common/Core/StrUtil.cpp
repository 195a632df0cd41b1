/*
 * Bounded copy and formatting into fixed buffers, where the result tells a full fit from a cut.
 */
#include "Core/Types.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

bool SafeCopy(char* dst, size_t dstSize, const char* src)
{
    if (!dst || dstSize == 0)
        return false;
    if (!src)
    {
        dst[0] = 0;
        return true;
    }
    size_t n = strlen(src);
    if (n < dstSize)
    {
        memcpy(dst, src, n + 1);
        return true;
    }
    // For example, "hello" into 4 bytes keeps "hel" and a terminator.
    memcpy(dst, src, dstSize - 1);
    dst[dstSize - 1] = 0;
    return false;
}

bool SafePrintf(char* dst, size_t dstSize, const char* fmt, ...)
{
    if (!dst || dstSize == 0)
        return false;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(dst, dstSize, fmt, ap);
    va_end(ap);
    if (n < 0)
    {
        dst[0] = 0;
        return false;
    }
    // vsnprintf returns the full length wanted, so n of dstSize or more means a cut.
    return (size_t)n < dstSize;
}
