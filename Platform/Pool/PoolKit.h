// A small private-heap kit: pools created inside a caller-owned block, growing
// by extra segments obtained from a core-memory hook. Single-threaded.
#pragma once
#include <cstddef>

struct PoolKitHooks
{
    // Returns a fresh block of size bytes, or (void*)-1 on failure. Size 0
    // asks for the current end pointer and is not used by the kit.
    void* (*pfnMoreCore)(ptrdiff_t size);
    // Releases a block that pfnMoreCore handed out.
    void (*pfnReleaseCore)(void* block, size_t size);
    void (*pfnCorruption)();
    void (*pfnUsageError)();
};

struct PoolKitInfo
{
    size_t arena;     // bytes of all segments
    size_t freeBytes; // bytes in free chunks
    size_t usedBytes; // bytes in allocated chunks (headers included)
};

struct PoolKit;

// Creates a pool inside [base, base + size). Returns null when the block is
// too small to hold the pool's bookkeeping.
PoolKit* PoolKitCreate(void* base, size_t size, const PoolKitHooks* hooks);
void* PoolKitMalloc(PoolKit* pool, size_t size);
void* PoolKitMemalign(PoolKit* pool, size_t alignment, size_t size);
void* PoolKitRealloc(PoolKit* pool, void* ptr, size_t size);
void PoolKitFree(PoolKit* pool, void* ptr);
PoolKitInfo PoolKitMallinfo(PoolKit* pool);
// Returns every extra segment through pfnReleaseCore. Returns the bytes freed.
size_t PoolKitDestroy(PoolKit* pool);
