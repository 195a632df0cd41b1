// The engine allocator: every allocation of the engine goes through these
// entry points (and the replaced global operator new/delete). Blocks come from
// the process heap, 16-byte aligned, under one mutex; each call is counted in
// dwFrameAllocs for the engine-information overlay.
#pragma once
#include "Core/Types.h"
#include <mutex>

class CMemoryManager
{
public:
    constexpr CMemoryManager()
        : dwLimit(0x20000000u), dwLimit2(0x20000000u), dwUsed(0), dwCounters{0, 0, 0, 0, 0}, hMutex()
    {
    }
    ~CMemoryManager();

    u32 dwLimit;       // reported, never enforced
    u32 dwLimit2;      // reported in the overlay's "gen:" line
    u32 dwUsed;        // reported, never updated by any allocation path
    u32 dwCounters[5];
    std::mutex hMutex; // the allocator mutex
};

CMemoryManager* GetMemoryManager();

// Allocator calls (allocations, reallocations, releases) since the frame loop
// last cleared it. Incremented under the allocator mutex.
extern u32 dwFrameAllocs;
// When non-zero the pool error actions and the out-of-memory report do nothing.
extern u32 bSuppressMemReports;

// Called when a crash report starts: from then on the allocator never takes
// its mutex again (the crash may have happened while it was held).
void MemEnterCrashMode();

void* MemAlloc(size_t size, u32 flags = 0);
void* MemAllocAligned(size_t alignment, size_t size, u32 flags = 0);
void* MemRealloc(void* ptr, size_t size, u32 flags = 0);
void MemFree(void* ptr);
void* MemCalloc(size_t size);
char* MemStrDup(const char* text);
void DumpMemory(u32 a, u32 b);

// Private pools inside a block that the caller owns. Single-threaded: no lock
// and no counting. A pool that outgrows its base block grows by separate heap
// segments, which PoolDestroy returns to the heap.
struct tagPOOLSTATS
{
    size_t dwSystemBytes;
    size_t dwFreeBytes;
    size_t dwInUseBytes;
    size_t dwInUseBytes2;
    size_t dwPeakInUse;
    size_t dwPeakInUse2;
};
typedef void* HPOOL;

HPOOL PoolCreate(void* base, size_t size);
void* PoolAlloc(HPOOL pool, size_t size);
void* PoolAllocAligned(HPOOL pool, size_t alignment, size_t size);
void* PoolRealloc(HPOOL pool, void* ptr, size_t size);
void PoolFree(HPOOL pool, void* ptr);
tagPOOLSTATS* PoolGetStats(HPOOL pool);
void PoolDestroy(HPOOL pool);

// Hooks of the pool kit: its core-memory source and its error actions.
void* MoreCore(ptrdiff_t size);
void OnMemoryCorruption();
void OnMemoryUsageError();
// Builds the out-of-memory report into out (no allocation path calls it).
// Returns false when reports are suppressed or nothing was needed.
bool OnOutOfMemory(size_t needed, char* out, size_t outSize);

// First-fit sub-allocator of address ranges. Addresses are pointer-sized.
struct tagMEMBLOCK
{
    tagMEMBLOCK* pNext;
    u32 dwTag;
    uintptr_t dwAddr;
    uintptr_t dwAddr2;
    size_t dwSize;
};

void BlockInit();
void BlockShutdown();
bool BlockAddRegion(u32 tag, uintptr_t addr, size_t size, uintptr_t addr2);
uintptr_t BlockAlloc(u32 tag, size_t size, size_t alignment, uintptr_t* addr2Out);
void BlockFree(uintptr_t addr);
uintptr_t BlockRealloc(u32 tag, uintptr_t oldAddr, size_t size, size_t alignment, uintptr_t* addr2Out);
void BlockGetStats(size_t* used, size_t* freeBytes);
// The descriptors of the two lists (for inspection): allocated newest first,
// free sorted by address.
const tagMEMBLOCK* BlockAllocatedList();
const tagMEMBLOCK* BlockFreeList();
