/*
 * Builds an open-addressing hash table over a caller-owned array of names and looks names up in
 * it. Build hashes each non-null name with the case- and slash-folding hash, then stores the hash
 * and the index plus one in a power-of-two slot array from MemCalloc, probing linearly on
 * collision. Find walks the same chain and filters by stored hash, then length, then the chosen
 * comparison. The slot array is the only memory the index owns, and Build starts with Clear, so a
 * rebuild drops the old table.
 */
#include "Core/NameIndex.h"
#include "Core/MemoryManager.h"

#include <cstring>

// Only ASCII A-Z are lowered; bytes 128-255 pass unchanged, so non-ASCII letters that differ in
// case stay distinct.
static inline u8 FoldName(u8 c)
{
    if (c >= 'A' && c <= 'Z')
        return (u8)(c + 32);
    if (c == '\\')
        return '/';
    return c;
}

u32 HashNameNoCase(const char* name, size_t len)
{
    u32 h = 2166136261u;
    for (size_t i = 0; i < len; ++i)
    {
        h ^= FoldName((u8)name[i]);
        h *= 16777619u;
    }
    return h;
}

bool NameEqualNoCase(const char* a, const char* b, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        if (FoldName((u8)a[i]) != FoldName((u8)b[i]))
            return false;
    return true;
}

// Case counts here but separators do not: "A\b" equals "A/b" but not "a/b".
static bool NameEqualExact(const char* a, const char* b, size_t len)
{
    for (size_t i = 0; i < len; ++i)
    {
        u8 x = (u8)a[i], y = (u8)b[i];
        if (x == '\\')
            x = '/';
        if (y == '\\')
            y = '/';
        if (x != y)
            return false;
    }
    return true;
}

CNameIndex::CNameIndex() : pNames(nullptr), nCount(0), pSlots(nullptr), dwMask(0)
{
}

CNameIndex::~CNameIndex()
{
    Clear();
}

void CNameIndex::Clear()
{
    MemFree(pSlots);
    pSlots = nullptr;
    // The names array is only borrowed, so it is dropped without being freed.
    pNames = nullptr;
    nCount = 0;
    dwMask = 0;
}

bool CNameIndex::Build(const char* const* names, u32 count)
{
    Clear();
    if (!names || count == 0)
        return true;
    // This cap keeps count * 2 within u32 in the sizing loop: 0x10000000 * 2 is 0x20000000.
    if (count > 0x10000000u)
        return false;
    // At most half full, so probe chains stay short.
    u32 size = 16;
    // For example, count 20 grows 16 to 32 to 64, giving mask 63.
    while (size < count * 2u)
        size <<= 1;
    pSlots = (tagSLOT*)MemCalloc((size_t)size * sizeof(tagSLOT));
    if (!pSlots)
        return false;
    dwMask = size - 1;
    pNames = names;
    nCount = count;
    for (u32 i = 0; i < count; ++i)
    {
        // A null name is left out of the index.
        const char* n = names[i];
        if (!n)
            continue;
        u32 h = HashNameNoCase(n, strlen(n));
        u32 s = h & dwMask;
        // The table holds at least twice count slots, so a free slot always exists and the probe
        // ends.
        while (pSlots[s].dwIndex)
            s = (s + 1) & dwMask;
        pSlots[s].dwHash = h;
        pSlots[s].dwIndex = i + 1;
    }
    return true;
}

i32 CNameIndex::Find(const char* name, bool caseSensitive) const
{
    if (!pSlots || !name)
        return -1;
    size_t len = strlen(name);
    u32 h = HashNameNoCase(name, len);
    i32 best = -1;
    // Every name that folds equal sits in this one chain; names were placed in
    // index order, but a lower index is picked explicitly anyway.
    for (u32 s = h & dwMask; pSlots[s].dwIndex; s = (s + 1) & dwMask)
    {
        if (pSlots[s].dwHash != h)
            continue;
        u32 idx = pSlots[s].dwIndex - 1;
        const char* n = pNames[idx];
        // The comparisons look at only len bytes, so a longer stored name with the same prefix
        // must be rejected here.
        if (strlen(n) != len)
            continue;
        // Even in case-sensitive mode the chain comes from the folded hash, so exact matches are
        // in the same chain.
        if (caseSensitive ? !NameEqualExact(n, name, len) : !NameEqualNoCase(n, name, len))
            continue;
        if (best < 0 || (i32)idx < best)
            best = (i32)idx;
    }
    return best;
}
