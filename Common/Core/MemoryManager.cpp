/*
 * Runs all general allocation through the C run-time heap under one mutex, counting each call, and
 * routes the global new and delete operators there. It also keeps private pools on PoolKit, whose
 * hooks take memory straight from the run-time heap, and a sub-allocator of tagged address ranges
 * held in two linked lists of descriptors. Those descriptors are themselves allocated with
 * MemAlloc, while the block functions take no lock of their own. Once MemEnterCrashMode has run,
 * allocation proceeds without the mutex.
 */
#include "Core/MemoryManager.h"
#include "Core/Log.h"
#include "Debug.h"
#include "Pool/PoolKit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Constant-initialised, so static constructors anywhere may allocate before
// this unit's own initialisers have run.
static CMemoryManager g_MemoryManager;
// Incremented by each AllocLock, so every MemAlloc, MemAllocAligned, MemRealloc and MemFree call
// counts once, including each new and delete; this file never resets it.
u32 dwFrameAllocs = 0;
// Non-zero silences the three pool report hooks below.
u32 bSuppressMemReports = 0;

// BlockShutdown leaves the block descriptors allocated.
CMemoryManager::~CMemoryManager()
{
    BlockShutdown();
}

CMemoryManager* GetMemoryManager()
{
    return &g_MemoryManager;
}

namespace
{
// Once a crash report starts, the allocator no longer takes its mutex: the
// crash may have happened inside an allocation that holds it.
std::atomic<bool> g_bCrashMode{false};

// Scoped guard taken by each heap entry point for the duration of the run-time heap call.
struct AllocLock
{
    bool bLocked;
    // Whether to lock is decided once, at construction, so the destructor unlocks only a mutex it
    // actually locked, even if crash mode begins in between.
    AllocLock() : bLocked(!g_bCrashMode.load(std::memory_order_acquire))
    {
        if (bLocked)
            g_MemoryManager.hMutex.lock();
        // The count is kept in crash mode too, though then without the mutex.
        ++dwFrameAllocs;
    }
    ~AllocLock()
    {
        if (bLocked)
            g_MemoryManager.hMutex.unlock();
    }
};

// Raises alignment to at least 16 and refuses a non-power of two with null: 8 becomes 16, 64 stays
// 64, 24 gives null.
inline void* HeapAligned(size_t alignment, size_t size)
{
    if (alignment < 16)
        alignment = 16;
    if (alignment & (alignment - 1))
        return nullptr;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* p = nullptr;
    // A zero size is requested as 1 byte; a non-zero result from posix_memalign becomes null.
    if (posix_memalign(&p, alignment, size ? size : 1) != 0)
        return nullptr;
    return p;
}
} // namespace

// Nothing in this file clears the flag again.
void MemEnterCrashMode()
{
    g_bCrashMode.store(true, std::memory_order_release);
}

// Flags are ignored; a zero size is requested as 1 byte, so success returns a distinct pointer.
void* MemAlloc(size_t size, u32 /*flags*/)
{
    AllocLock lock;
    // The heap's own alignment is 16 bytes on this platform.
    return malloc(size ? size : 1);
}

void* MemAllocAligned(size_t alignment, size_t size, u32 /*flags*/)
{
    AllocLock lock;
    return HeapAligned(alignment, size);
}

// A null ptr acts as an allocation (size 0 becomes 1 byte) and size 0 frees and returns null;
// otherwise realloc, which leaves ptr valid when it returns null.
void* MemRealloc(void* ptr, size_t size, u32 /*flags*/)
{
    AllocLock lock;
    if (!ptr)
        return malloc(size ? size : 1);
    if (size == 0)
    {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, size);
}

void MemFree(void* ptr)
{
    AllocLock lock;
    free(ptr);
}

// Zeroes only on success; size is the full byte count, not an element count.
void* MemCalloc(size_t size)
{
    void* p = MemAlloc(size, 0);
    if (p)
        memset(p, 0, size);
    return p;
}

// Copies the terminator too; null text gives null.
char* MemStrDup(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    char* p = (char*)MemAlloc(n, 0);
    if (p)
        memcpy(p, text, n);
    return p;
}

void DumpMemory(u32, u32)
{
}

// ---------------------------------------------------------------------------
// Global allocation operators. They return null instead of throwing; the
// build uses -fcheck-new so callers' null tests are kept.

void* operator new(size_t size) { return MemAlloc(size, 0); }
void* operator new[](size_t size) { return MemAlloc(size, 0); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size, 0); }
// Aligned forms go through HeapAligned, so an alignment below 16 is served at 16.
void* operator new(size_t size, std::align_val_t al) { return MemAllocAligned((size_t)al, size, 0); }
void* operator new[](size_t size, std::align_val_t al) { return MemAllocAligned((size_t)al, size, 0); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept { return MemAllocAligned((size_t)al, size, 0); }
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept { return MemAllocAligned((size_t)al, size, 0); }

// Every delete form ends in free, which releases memory from both malloc and posix_memalign; size
// and alignment arguments are ignored.
void operator delete(void* p) noexcept { MemFree(p); }
void operator delete[](void* p) noexcept { MemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete(void* p, size_t) noexcept { MemFree(p); }
void operator delete[](void* p, size_t) noexcept { MemFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { MemFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { MemFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { MemFree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { MemFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { MemFree(p); }

// ---------------------------------------------------------------------------
// Private pools.

static char* g_pCoreEnd = nullptr;

// Morecore-style hook in the manner of sbrk: 0 returns the end of the last block, shrinking is
// refused with the all-ones failure value, and growth returns a fresh 16-aligned block rounded up
// to 16 (100 becomes 112). The recorded end uses the unrounded size, and successive blocks are not
// contiguous.
void* MoreCore(ptrdiff_t size)
{
    if (size == 0)
        return g_pCoreEnd;
    if (size < 0)
        return (void*)~(uintptr_t)0;
    // Straight from the run-time heap: no allocator lock, no counting.
    char* block = (char*)aligned_alloc(16, ((size_t)size + 15) & ~(size_t)15);
    if (!block)
        return (void*)~(uintptr_t)0;
    g_pCoreEnd = block + size;
    return block;
}

// The size is ignored.
static void ReleaseCore(void* block, size_t)
{
    free(block);
}

void OnMemoryCorruption()
{
    if (bSuppressMemReports)
        return;
    PlatformDebugMessage("Memory corruption detected!");
    DebugBreakIfAttached();
}

void OnMemoryUsageError()
{
    if (bSuppressMemReports)
        return;
    PlatformDebugMessage("Memory usage error detected!");
    DebugBreakIfAttached();
}

// Writes the message into out, always reporting 0 available; returns false with out untouched when
// reports are suppressed or nothing was needed.
bool OnOutOfMemory(size_t needed, char* out, size_t outSize)
{
    if (bSuppressMemReports || needed == 0)
        return false;
    return SafePrintf(out, outSize, "Out of memory!\n%zu needed, %d avail\n", needed, 0);
}

// One hook table shared by every pool created here.
static const PoolKitHooks g_PoolHooks = {MoreCore, ReleaseCore, OnMemoryCorruption, OnMemoryUsageError};
// A single record: each PoolGetStats overwrites it and returns the same pointer, so the peak is
// the largest use seen across all pools queried, not per pool.
static tagPOOLSTATS g_PoolStats;

HPOOL PoolCreate(void* base, size_t size)
{
    return PoolKitCreate(base, size, &g_PoolHooks);
}

// A null pool handle yields null here, and PoolFree and PoolDestroy do nothing with it.
void* PoolAlloc(HPOOL pool, size_t size)
{
    return pool ? PoolKitMalloc((PoolKit*)pool, size) : nullptr;
}

void* PoolAllocAligned(HPOOL pool, size_t alignment, size_t size)
{
    return pool ? PoolKitMemalign((PoolKit*)pool, alignment, size) : nullptr;
}

void* PoolRealloc(HPOOL pool, void* ptr, size_t size)
{
    return pool ? PoolKitRealloc((PoolKit*)pool, ptr, size) : nullptr;
}

void PoolFree(HPOOL pool, void* ptr)
{
    if (pool)
        PoolKitFree((PoolKit*)pool, ptr);
}

tagPOOLSTATS* PoolGetStats(HPOOL pool)
{
    if (!pool)
        return &g_PoolStats;
    PoolKitInfo info = PoolKitMallinfo((PoolKit*)pool);
    g_PoolStats.dwSystemBytes = info.arena;
    g_PoolStats.dwFreeBytes = info.freeBytes;
    g_PoolStats.dwInUseBytes = info.usedBytes;
    g_PoolStats.dwInUseBytes2 = info.usedBytes;
    if (info.usedBytes > g_PoolStats.dwPeakInUse)
        g_PoolStats.dwPeakInUse = info.usedBytes;
    g_PoolStats.dwPeakInUse2 = g_PoolStats.dwPeakInUse;
    return &g_PoolStats;
}

void PoolDestroy(HPOOL pool)
{
    if (pool)
        PoolKitDestroy((PoolKit*)pool);
}

// ---------------------------------------------------------------------------
// Block sub-allocator of address ranges.

static tagMEMBLOCK* g_pBlockAllocated = nullptr;
// The free list stays sorted by ascending dwAddr through BlockInsertFree; the allocated list is
// unsorted, newest first.
static tagMEMBLOCK* g_pBlockFree = nullptr;

// Drops both lists without releasing their descriptors.
void BlockInit()
{
    g_pBlockAllocated = nullptr;
    g_pBlockFree = nullptr;
}

void BlockShutdown()
{
    // Descriptors left in the lists are not released.
}

const tagMEMBLOCK* BlockAllocatedList() { return g_pBlockAllocated; }
const tagMEMBLOCK* BlockFreeList() { return g_pBlockFree; }

// Links blk before the first free block whose dwAddr is not lower, then merges neighbours of the
// same tag whose ranges continue in both dwAddr and dwAddr2. Example: [100, +50) at addr2 900
// followed by [150, +30) at addr2 950 become [100, +80). The successor is merged first, so blk,
// when the predecessor absorbs it, already carries both sizes; merged descriptors are released
// with MemFree.
static void BlockInsertFree(tagMEMBLOCK* blk)
{
    tagMEMBLOCK* prev = nullptr;
    tagMEMBLOCK* cur = g_pBlockFree;
    while (cur && cur->dwAddr < blk->dwAddr)
    {
        prev = cur;
        cur = cur->pNext;
    }
    blk->pNext = cur;
    if (prev)
        prev->pNext = blk;
    else
        g_pBlockFree = blk;

    // Absorb the successor when it continues this range in both addresses.
    if (cur && cur->dwTag == blk->dwTag && blk->dwAddr + blk->dwSize == cur->dwAddr &&
        blk->dwAddr2 + blk->dwSize == cur->dwAddr2)
    {
        blk->dwSize += cur->dwSize;
        blk->pNext = cur->pNext;
        MemFree(cur);
    }
    // Let the predecessor absorb this one likewise.
    if (prev && prev->dwTag == blk->dwTag && prev->dwAddr + prev->dwSize == blk->dwAddr &&
        prev->dwAddr2 + prev->dwSize == blk->dwAddr2)
    {
        prev->dwSize += blk->dwSize;
        prev->pNext = blk->pNext;
        MemFree(blk);
    }
}

// The region joins the free list and may merge with neighbours; false only when its descriptor
// cannot be allocated.
bool BlockAddRegion(u32 tag, uintptr_t addr, size_t size, uintptr_t addr2)
{
    tagMEMBLOCK* blk = (tagMEMBLOCK*)MemAlloc(sizeof(tagMEMBLOCK), 0);
    if (!blk)
        return false;
    blk->pNext = nullptr;
    blk->dwTag = tag;
    blk->dwAddr = addr;
    blk->dwAddr2 = addr2;
    blk->dwSize = size;
    BlockInsertFree(blk);
    return true;
}

// First fit in address order among blocks of the tag, splitting off an alignment pad before and a
// remainder after. Example: free 0x1004 of size 0x100, alignment 0x10, size 0x20 gives a free pad
// 0x1004 of size 0xC, the allocated block 0x1010 of size 0x20, and a free tail 0x1030 of size
// 0xD4.
static tagMEMBLOCK* BlockFindFit(u32 tag, size_t size, size_t alignment)
{
    if (alignment == 0)
        alignment = 1;
    if (alignment & (alignment - 1))
        return nullptr;
    tagMEMBLOCK* prev = nullptr;
    for (tagMEMBLOCK* cur = g_pBlockFree; cur; prev = cur, cur = cur->pNext)
    {
        if (cur->dwTag != tag)
            continue;
        uintptr_t aligned = (cur->dwAddr + alignment - 1) & ~(uintptr_t)(alignment - 1);
        size_t pad = aligned - cur->dwAddr;
        // aligned < dwAddr catches wrap-around, and comparing size with dwSize - pad avoids
        // overflowing pad + size.
        if (aligned < cur->dwAddr || pad > cur->dwSize || size > cur->dwSize - pad)
            continue;

        // Get both possible new descriptors before changing anything.
        tagMEMBLOCK* head = nullptr;
        tagMEMBLOCK* tail = nullptr;
        // Both descriptors are allocated before any list changes, so a failure leaves the lists as
        // they were.
        if (pad && !(head = (tagMEMBLOCK*)MemAlloc(sizeof(tagMEMBLOCK), 0)))
            return nullptr;
        if (cur->dwSize - pad > size && !(tail = (tagMEMBLOCK*)MemAlloc(sizeof(tagMEMBLOCK), 0)))
        {
            MemFree(head);
            return nullptr;
        }
        if (head)
        {
            *head = {cur, tag, cur->dwAddr, cur->dwAddr2, pad};
            if (prev)
                prev->pNext = head;
            else
                g_pBlockFree = head;
            // The head now precedes cur, so the unlink below joins the head to cur's successor;
            // dwAddr2 moves by the same pad, so it is not aligned itself.
            prev = head;
            cur->dwAddr += pad;
            cur->dwAddr2 += pad;
            cur->dwSize -= pad;
        }
        if (tail)
        {
            *tail = {cur->pNext, tag, cur->dwAddr + size, cur->dwAddr2 + size, cur->dwSize - size};
            cur->pNext = tail;
            cur->dwSize = size;
        }
        // Off the free list, onto the head of the allocated list.
        if (prev)
            prev->pNext = cur->pNext;
        else
            g_pBlockFree = cur->pNext;
        cur->pNext = g_pBlockAllocated;
        g_pBlockAllocated = cur;
        return cur;
    }
    return nullptr;
}

// Returns 0 when no range of the tag fits or a descriptor cannot be allocated.
uintptr_t BlockAlloc(u32 tag, size_t size, size_t alignment, uintptr_t* addr2Out)
{
    tagMEMBLOCK* blk = BlockFindFit(tag, size, alignment);
    if (!blk)
        return 0;
    if (addr2Out)
        *addr2Out = blk->dwAddr2;
    return blk->dwAddr;
}

// Matches on the start address only; an unknown address returns null, and BlockFree then does
// nothing.
static tagMEMBLOCK* BlockUnlinkAllocated(uintptr_t addr)
{
    tagMEMBLOCK* prev = nullptr;
    for (tagMEMBLOCK* cur = g_pBlockAllocated; cur; prev = cur, cur = cur->pNext)
    {
        if (cur->dwAddr == addr)
        {
            if (prev)
                prev->pNext = cur->pNext;
            else
                g_pBlockAllocated = cur->pNext;
            return cur;
        }
    }
    return nullptr;
}

void BlockFree(uintptr_t addr)
{
    tagMEMBLOCK* blk = BlockUnlinkAllocated(addr);
    if (blk)
        BlockInsertFree(blk);
}

// Always takes a new range, never growing in place, copies the smaller of the two sizes, then
// frees the old range. Size 0 frees and returns 0; when no fit is found the old range stays
// allocated. An old address not in the allocated list is logged at level 3 and the new range is
// returned uncopied.
uintptr_t BlockRealloc(u32 tag, uintptr_t oldAddr, size_t size, size_t alignment, uintptr_t* addr2Out)
{
    if (size == 0)
    {
        BlockFree(oldAddr);
        return 0;
    }
    tagMEMBLOCK* blk = BlockFindFit(tag, size, alignment);
    if (!blk)
        return 0;
    if (addr2Out)
        *addr2Out = blk->dwAddr2;
    if (oldAddr == 0 || blk->dwAddr == 0)
        return blk->dwAddr;
    size_t oldSize = 0;
    bool found = false;
    for (tagMEMBLOCK* cur = g_pBlockAllocated; cur; cur = cur->pNext)
    {
        if (cur->dwAddr == oldAddr)
        {
            oldSize = cur->dwSize;
            found = true;
            break;
        }
    }
    if (!found)
    {
        if (pLog)
            pLog->Printf(3, "Memory error at 0x%p!", (void*)oldAddr);
        return blk->dwAddr;
    }
    // Copies through the dwAddr values as pointers, so these ranges must be addressable memory;
    // old size 0x40 and new size 0x20 copy 0x20 bytes.
    memmove((void*)blk->dwAddr, (const void*)oldAddr, size < oldSize ? size : oldSize);
    BlockFree(oldAddr);
    return blk->dwAddr;
}

// Sums dwSize over each list, so alignment pads split off into the free list count as free; either
// output may be null.
void BlockGetStats(size_t* used, size_t* freeBytes)
{
    size_t u = 0, f = 0;
    for (tagMEMBLOCK* cur = g_pBlockAllocated; cur; cur = cur->pNext)
        u += cur->dwSize;
    for (tagMEMBLOCK* cur = g_pBlockFree; cur; cur = cur->pNext)
        f += cur->dwSize;
    if (used)
        *used = u;
    if (freeBytes)
        *freeBytes = f;
}
