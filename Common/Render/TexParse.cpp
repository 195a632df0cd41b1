// Helpers shared by the container parsers.
#include "Render/TexParse.h"
#include "Core/Log.h"

#include <cstring>

u32 TexRead32(const u8* p)
{
    // Reads four bytes as little-endian whatever the host's byte order; four bytes must be
    // readable at p.
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

const char* TexName(const char* name)
{
    return name ? name : "(no name)";
}

void TexClearLayout(tagTEXLAYOUT* out)
{
    // Both scales are set to 1 after zeroing, so a cleared layout covers the whole picture.
    memset(out, 0, sizeof(*out));
    out->fUScale = 1.0f;
    out->fVScale = 1.0f;
}

// levels is u64 so that a wide count from a file is checked before any narrowing.
bool TexCheckShape(const char* name, u32 w, u32 h, u32 faces, u64 levels)
{
    if (!w || !h || w > TEX_MAX_SIDE || h > TEX_MAX_SIDE)
    {
        if (pLog)
            pLog->Printf(0, "%s: bad texture size %u x %u!", TexName(name), w, h);
        return false;
    }
    if (faces != 1 && faces != 6)
    {
        if (pLog)
            pLog->Printf(0, "%s: bad face count %u!", TexName(name), faces);
        return false;
    }
    if (!levels || levels > TEX_MAX_LEVELS)
    {
        if (pLog)
            pLog->Printf(0, "%s: bad mip-map level count %llu!", TexName(name), (unsigned long long)levels);
        return false;
    }
    return true;
}

u32 TexLevelSide(u32 side, u32 level)
{
    // Shifts of 32 or more are avoided because they are undefined, and a zero side becomes 1: side
    // 100 is 12 at level 3 and 1 at level 7.
    u32 v = level < 32 ? side >> level : 0;
    return v ? v : 1;
}

bool TexFailPastEnd(const char* name, tagTEXLAYOUT* out)
{
    if (pLog)
        pLog->Printf(0, "%s: level data reaches past the end of the file!", TexName(name));
    // Clears the layout so that a failed parse leaves no partial table.
    TexClearLayout(out);
    return false;
}
