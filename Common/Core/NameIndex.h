// A hash index over a fixed set of names, for lookups that ignore case and
// treat '\' and '/' alike (archive members, folder listings).
#pragma once
#include "Core/Types.h"

// Hash of a name with ASCII letters folded to lower case and '\' read as '/'.
u32 HashNameNoCase(const char* name, size_t len);
// Compares two names of the given lengths the same way; true when equal.
bool NameEqualNoCase(const char* a, const char* b, size_t len);

class CNameIndex
{
public:
    CNameIndex();
    ~CNameIndex();

    // Indexes count names; names[i] must stay valid while the index is used.
    // Null names are left out.
    // False when out of memory (the index is then empty).
    bool Build(const char* const* names, u32 count);
    void Clear();

    // Lowest index whose name equals name ignoring case (or exactly, when
    // caseSensitive; '\' and '/' always match each other), -1 when none.
    i32 Find(const char* name, bool caseSensitive) const;

    u32 Count() const { return nCount; }

private:
    struct tagSLOT
    {
        u32 dwHash;
        u32 dwIndex; // name index + 1, 0 = empty
    };
    const char* const* pNames;
    u32 nCount;
    tagSLOT* pSlots;
    u32 dwMask;
};
