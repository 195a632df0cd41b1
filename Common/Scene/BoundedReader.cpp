/*
 * Every read goes through Take, which checks the failed flag and the bytes left, moves the cursor
 * and returns the start of the span, so all the Read variants share one bounds rule. Attach, View
 * and Release each reset the cursor and clear the failed flag.
 */
#include "Scene/BoundedReader.h"
#include "Core/MemoryManager.h"

#include <cstring>

void BoundedReader::Attach(u32 size, u8* data)
{
    Release();
    m_pOwned = data;
    View(size, data);
}

void BoundedReader::View(u32 size, const u8* data)
{
    // With null data the size is 0, so any later read of one byte or more fails.
    m_dwSize = data ? size : 0;
    m_pBase = m_pCursor = data;
    m_bFailed = false;
}

void BoundedReader::Release()
{
    MemFree(m_pOwned);
    m_pOwned = nullptr;
    View(0, nullptr);
}

const u8* BoundedReader::Take(u64 n)
{
    // The cursor never passes the size, so Remaining cannot wrap, and a u64 n is compared whole.
    if (m_bFailed || n > Remaining())
    {
        m_bFailed = true;
        return nullptr;
    }
    const u8* p = m_pCursor;
    m_pCursor += n;
    return p;
}

bool BoundedReader::Fits(u64 count, u64 recordSize)
{
    // Compared by division, so that no product can overflow.
    if (m_bFailed || (recordSize && count > Remaining() / recordSize))
        m_bFailed = true;
    return !m_bFailed;
}

bool BoundedReader::Skip(u32 n)
{
    return Take(n) != nullptr;
}

bool BoundedReader::Read(void* dest, u32 n)
{
    const u8* p = Take(n);
    // A zero-byte read succeeds without touching dest.
    if (p && n)
        memcpy(dest, p, n);
    return p != nullptr;
}

bool BoundedReader::ReadU32(u32* dest)
{
    return Read(dest, 4);
}

bool BoundedReader::ReadI32(i32* dest)
{
    return Read(dest, 4);
}

bool BoundedReader::ReadF32(f32* dest)
{
    return Read(dest, 4);
}

bool BoundedReader::ReadMatrix(void* dest)
{
    return Read(dest, 64);
}

bool BoundedReader::ReadVectors(void* dest, u32 n)
{
    // The product is taken in 64 bits. With n = 0x20000000 it asks for 8 GiB and fails, where a
    // 32-bit product would wrap to 0.
    const u8* p = Take((u64)n * 16u);
    if (p && n)
        memcpy(dest, p, (size_t)n * 16u);
    return p != nullptr;
}

bool BoundedReader::ReadMatrices(void* dest, u32 n)
{
    const u8* p = Take((u64)n * 64u);
    if (p && n)
        memcpy(dest, p, (size_t)n * 64u);
    return p != nullptr;
}
