// A reader over a whole-file buffer that never passes its end. A read that
// does not fit in the bytes left reads nothing, leaves the destination as it
// was and marks the reader failed; a failed reader stays failed, so a loader
// checks Failed() once per record instead of after every field and never
// goes on reading at shifted offsets.
#pragma once
#include "Core/Types.h"

class BoundedReader
{
public:
    BoundedReader() = default;
    ~BoundedReader() { Release(); }
    BoundedReader(const BoundedReader&) = delete;
    BoundedReader& operator=(const BoundedReader&) = delete;

    // Takes a MemAlloc buffer (freed by Release or the next Attach); position 0.
    void Attach(u32 size, u8* data);
    // Reads a buffer the caller keeps; position 0.
    void View(u32 size, const u8* data);
    // Frees an owned buffer; the reader is then empty.
    void Release();

    u32 Tell() const { return (u32)(m_pCursor - m_pBase); }
    u32 Size() const { return m_dwSize; }
    u32 Remaining() const { return m_dwSize - Tell(); }
    bool Failed() const { return m_bFailed; }
    // Whether count records of recordSize bytes fit in the bytes left
    // (no overflow whatever the values); marks the reader failed when they
    // do not.
    bool Fits(u64 count, u64 recordSize);

    bool Skip(u32 n);
    bool Read(void* dest, u32 n);
    bool ReadU32(u32* dest);
    bool ReadI32(i32* dest);
    bool ReadF32(f32* dest);
    bool ReadMatrix(void* dest);
    bool ReadVectors(void* dest, u32 n);
    bool ReadMatrices(void* dest, u32 n);

private:
    // n bytes from the cursor, or null (reader failed) when they do not fit.
    const u8* Take(u64 n);

    u32 m_dwSize = 0;
    const u8* m_pBase = nullptr;
    const u8* m_pCursor = nullptr;
    u8* m_pOwned = nullptr;
    bool m_bFailed = false;
};
