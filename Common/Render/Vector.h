// A growable array of items of one fixed size, stored contiguously in text
// memory. It holds the glyph lists, the kerning tables and the atlas
// skylines. Items are copied with memory copies.
#pragma once
#include "Core/Types.h"

struct Vector
{
    u8* pItems;      // storage of dwCapacity items
    u32 dwCapacity;  // items that fit, at least 1
    u32 dwSize;      // items in use
    u32 dwItemSize;  // bytes per item
};

typedef int (*VectorCompare)(const void* a, const void* b);

// A vector with capacity 1 and size 0; null (logged) when memory runs out or
// the item size is 0.
Vector* VectorNew(u32 itemSize);
void VectorDelete(Vector* v);

// The item's address. No bounds check: callers stay below the size.
void* VectorGet(const Vector* v, u32 index);
void* VectorFront(const Vector* v);
// The last item's address (null when empty).
void* VectorBack(const Vector* v);
u32 VectorSize(const Vector* v);
u32 VectorCapacity(const Vector* v);
u32 VectorEmpty(const Vector* v);
// 1 when compare(item, element) returns 0 for some element.
u32 VectorContains(const Vector* v, const void* item, VectorCompare compare);

// The operations that may grow the storage return 1, or 0 when memory runs
// out or the request is out of range; the vector is then unchanged.
// Capacity becomes count when it was smaller.
u32 VectorReserve(Vector* v, u32 count);
// Capacity becomes the size (at least 1).
void VectorShrink(Vector* v);
// Size becomes count; new items are zeroed.
u32 VectorResize(Vector* v, u32 count);
void VectorClear(Vector* v);
// Copies one item in at an index below the size.
void VectorSet(Vector* v, u32 index, const void* item);
// Inserts at index (0..size); a full vector doubles its capacity. The item
// may lie inside the vector itself.
u32 VectorInsert(Vector* v, u32 index, const void* item);
u32 VectorPushBack(Vector* v, const void* item);
void VectorPopBack(Vector* v);
void VectorErase(Vector* v, u32 index);
// Removes the items first to last - 1.
void VectorEraseRange(Vector* v, u32 first, u32 last);
// Appends count items, growing the capacity to exactly the new size when needed.
u32 VectorPushBackData(Vector* v, const void* data, u32 count);
// Inserts count items at index, growing the capacity to exactly the new size
// when needed.
u32 VectorInsertData(Vector* v, u32 index, const void* data, u32 count);
void VectorSort(Vector* v, VectorCompare compare);
