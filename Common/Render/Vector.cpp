/*
 * Implements the growable array on the text allocator. Every change of storage goes through
 * SetCapacity, which computes the byte size in 64 bits, refuses anything above 32 bits, and swaps
 * in the new block only after it was obtained, so a failed call leaves items, size and capacity as
 * they were. Capacity never drops below 1. The insert functions accept source items that lie
 * inside the vector's own storage and keep them right across reallocation and the shift of the
 * tail.
 */
#include "Render/Vector.h"
#include "Core/Log.h"
#include "Render/TextMemory.h"

#include <cstdlib>
#include <cstring>

// Shared failure report for the allocations in this file; it logs at level 3 only when a log
// exists and is otherwise silent.
static void NoMemory()
{
    if (pLog)
        pLog->Printf(3, "No more memory for allocating data!");
}

// Storage for count items; the vector is unchanged when it cannot be had.
static bool SetCapacity(Vector* v, u32 count)
{
    // A request for 0 items still keeps one item of storage, so an emptied vector shrunk by
    // VectorShrink holds a live block.
    if (count == 0)
        count = 1;
    // The byte count is formed in 64 bits so it cannot wrap: 65536 items of 65536 bytes give 2^32
    // bytes, which is refused.
    u64 bytes = (u64)count * v->dwItemSize;
    if (bytes > (u64)SIZE_MAX / 2 || bytes > 0xFFFFFFFFull)
        return false;
    u8* items = (u8*)TextRealloc(v->pItems, (size_t)bytes);
    if (!items)
    {
        NoMemory();
        return false;
    }
    v->pItems = items;
    v->dwCapacity = count;
    return true;
}

Vector* VectorNew(u32 itemSize)
{
    if (!itemSize)
        return nullptr;
    Vector* v = (Vector*)TextAlloc(sizeof(Vector));
    if (!v)
    {
        NoMemory();
        return nullptr;
    }
    v->pItems = (u8*)TextAlloc(itemSize);
    if (!v->pItems)
    {
        TextFree(v);
        NoMemory();
        return nullptr;
    }
    v->dwCapacity = 1;
    v->dwSize = 0;
    v->dwItemSize = itemSize;
    return v;
}

void VectorDelete(Vector* v)
{
    if (!v)
        return;
    TextFree(v->pItems);
    TextFree(v);
}

void* VectorGet(const Vector* v, u32 index)
{
    return v->pItems + (size_t)index * v->dwItemSize;
}

void* VectorFront(const Vector* v)
{
    return v->pItems;
}

void* VectorBack(const Vector* v)
{
    return v->dwSize ? VectorGet(v, v->dwSize - 1) : nullptr;
}

u32 VectorSize(const Vector* v)
{
    return v->dwSize;
}

u32 VectorCapacity(const Vector* v)
{
    return v->dwCapacity;
}

u32 VectorEmpty(const Vector* v)
{
    return v->dwSize == 0;
}

u32 VectorContains(const Vector* v, const void* item, VectorCompare compare)
{
    for (u32 i = 0; i < v->dwSize; ++i)
        if (compare(item, VectorGet(v, i)) == 0)
            return 1;
    return 0;
}

u32 VectorReserve(Vector* v, u32 count)
{
    if (v->dwCapacity >= count)
        return 1;
    return SetCapacity(v, count) ? 1 : 0;
}

void VectorShrink(Vector* v)
{
    // Nothing happens when the capacity already equals the size, or 1 for an empty vector; a
    // failed shrink is ignored and the larger block stays.
    if (v->dwCapacity != (v->dwSize ? v->dwSize : 1))
        SetCapacity(v, v->dwSize);
}

u32 VectorResize(Vector* v, u32 count)
{
    if (count > v->dwCapacity && !SetCapacity(v, count))
        return 0;
    // Only the slots past the old size are zeroed; shrinking just lowers the size and keeps the
    // storage.
    if (count > v->dwSize)
        memset(VectorGet(v, v->dwSize), 0, (size_t)(count - v->dwSize) * v->dwItemSize);
    v->dwSize = count;
    return 1;
}

void VectorClear(Vector* v)
{
    v->dwSize = 0;
}

void VectorSet(Vector* v, u32 index, const void* item)
{
    if (index < v->dwSize)
        memmove(VectorGet(v, index), item, v->dwItemSize);
}

// Whether p points into the vector's storage.
static bool Inside(const Vector* v, const void* p)
{
    const u8* b = (const u8*)p;
    return b >= v->pItems && b < v->pItems + (size_t)v->dwCapacity * v->dwItemSize;
}

u32 VectorInsert(Vector* v, u32 index, const void* item)
{
    if (index > v->dwSize)
        return 0;
    // An item inside the storage moves with it when the storage grows.
    size_t inner = Inside(v, item) ? (size_t)((const u8*)item - v->pItems) : (size_t)-1;
    if (v->dwSize == v->dwCapacity)
    {
        // A full vector doubles, for example capacity 4 to 8; capacities above 0x7FFFFFFF are
        // refused because doubling would overflow u32.
        if (v->dwCapacity > 0x7FFFFFFFu || !SetCapacity(v, v->dwCapacity * 2))
            return 0;
    }
    if (inner != (size_t)-1)
    {
        // The item moves up with the tail when it sits at or after index.
        if (inner >= (size_t)index * v->dwItemSize)
            inner += v->dwItemSize;
    }
    // Example: size 3, the item stored in slot 2 and inserted at index 1; after the tail moves up
    // it sits in slot 3, so the copy reads it from its shifted offset.
    u8* at = (u8*)VectorGet(v, index);
    memmove(at + v->dwItemSize, at, (size_t)(v->dwSize - index) * v->dwItemSize);
    memcpy(at, inner != (size_t)-1 ? v->pItems + inner : (const u8*)item, v->dwItemSize);
    ++v->dwSize;
    return 1;
}

u32 VectorPushBack(Vector* v, const void* item)
{
    return VectorInsert(v, v->dwSize, item);
}

void VectorPopBack(Vector* v)
{
    if (v->dwSize)
        --v->dwSize;
}

void VectorErase(Vector* v, u32 index)
{
    VectorEraseRange(v, index, index + 1);
}

void VectorEraseRange(Vector* v, u32 first, u32 last)
{
    // Empty and out-of-range ranges are ignored, so VectorErase at or past the size does nothing;
    // for size 5, first 1 and last 3 move items 3 and 4 down, leaving size 3.
    if (first >= last || last > v->dwSize)
        return;
    memmove(VectorGet(v, first), VectorGet(v, last), (size_t)(v->dwSize - last) * v->dwItemSize);
    v->dwSize -= last - first;
}

u32 VectorPushBackData(Vector* v, const void* data, u32 count)
{
    return VectorInsertData(v, v->dwSize, data, count);
}

u32 VectorInsertData(Vector* v, u32 index, const void* data, u32 count)
{
    if (index > v->dwSize || count > 0xFFFFFFFFu - v->dwSize)
        return 0;
    if (!count)
        return 1;
    // Data from the vector itself is copied out first: the storage may move
    // and the tail moves under it.
    void* copy = nullptr;
    if (Inside(v, data))
    {
        copy = TextAlloc((size_t)count * v->dwItemSize);
        if (!copy)
        {
            NoMemory();
            return 0;
        }
        memcpy(copy, data, (size_t)count * v->dwItemSize);
        data = copy;
    }
    u32 size = v->dwSize + count;
    // Growth here is to the exact new size, not a doubling, so repeated small appends through this
    // path reallocate each time.
    if (size > v->dwCapacity && !SetCapacity(v, size))
    {
        TextFree(copy);
        return 0;
    }
    u8* at = (u8*)VectorGet(v, index);
    memmove(at + (size_t)count * v->dwItemSize, at, (size_t)(v->dwSize - index) * v->dwItemSize);
    memcpy(at, data, (size_t)count * v->dwItemSize);
    v->dwSize = size;
    TextFree(copy);
    return 1;
}

void VectorSort(Vector* v, VectorCompare compare)
{
    if (v->dwSize > 1)
        qsort(v->pItems, v->dwSize, v->dwItemSize, compare);
}
