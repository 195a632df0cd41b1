// A first-fit heap with boundary tags. Every chunk starts with a 16-byte
// header {size of the previous chunk when that one is free, own size | flags};
// payloads are 16-byte aligned. Free chunks sit on one circular list. A
// segment ends with a zero-size in-use sentinel, so coalescing never walks off
// its end.
#include "Pool/PoolKit.h"

#include <cstdint>
#include <cstring>

namespace
{
const size_t kAlign = 16;
const size_t kHeader = 16;
const size_t kMinChunk = 32;
const size_t kInUse = 1;
const size_t kPrevInUse = 2;
// Chunk sizes are multiples of 16, so the low four bits of head are free to hold kInUse and
// kPrevInUse.
const size_t kFlags = 15;
const size_t kGrowStep = 64 * 1024;
const uint32_t kMagic = 0x504f4f4cu;

// prevSize is valid only while the previous chunk is free, which the next chunk's kPrevInUse bit
// tells; fd and bk overlay the first payload bytes, so a chunk is never smaller than kMinChunk
// (header plus both links).
struct Chunk
{
    size_t prevSize;
    size_t head;
    // Free chunks only:
    Chunk* fd;
    Chunk* bk;
};

// The header placed at the start of every segment; pad keeps it a multiple of kAlign, so the first
// chunk and its payload stay 16-byte aligned.
struct Segment
{
    Segment* next;
    size_t size;     // bytes of the whole segment
    size_t external; // obtained through the core hook
    size_t pad;
};
static_assert(sizeof(Segment) % kAlign == 0, "segment header keeps alignment");

inline size_t AlignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }
inline size_t ChunkSize(const Chunk* c) { return c->head & ~kFlags; }
inline Chunk* NextChunk(Chunk* c) { return (Chunk*)((char*)c + ChunkSize(c)); }
inline void* Payload(Chunk* c) { return (char*)c + kHeader; }
inline Chunk* FromPayload(void* p) { return (Chunk*)((char*)p - kHeader); }
} // namespace

struct PoolKit
{
    uint32_t magic;
    PoolKitHooks hooks;
    Segment* segments;
    // Only fd and bk of this sentinel are used; an empty list has both pointing back at it.
    Chunk bins; // sentinel of the circular free list
    size_t arena;
    size_t freeBytes;
    size_t usedBytes;
};

namespace
{
// Pushes c at the front, so the first-fit search in PoolKitMalloc meets the most recently freed
// chunks first.
void Link(PoolKit* pool, Chunk* c)
{
    c->fd = pool->bins.fd;
    c->bk = &pool->bins;
    pool->bins.fd->bk = c;
    pool->bins.fd = c;
    pool->freeBytes += ChunkSize(c);
}

void Unlink(PoolKit* pool, Chunk* c)
{
    c->fd->bk = c->bk;
    c->bk->fd = c->fd;
    pool->freeBytes -= ChunkSize(c);
}

// Lays out a segment as one free chunk followed by the end sentinel.
void AddSegment(PoolKit* pool, void* mem, size_t size, bool external)
{
    Segment* seg = (Segment*)mem;
    seg->next = pool->segments;
    seg->size = size;
    seg->external = external ? 1 : 0;
    seg->pad = 0;
    pool->segments = seg;
    pool->arena += size;

    Chunk* first = (Chunk*)((char*)mem + sizeof(Segment));
    // Example: a 4096-byte segment with a 32-byte header leaves avail = 4096 - 32 - 16 = 4048; the
    // sentinel takes the last 16 bytes.
    size_t avail = size - sizeof(Segment) - kHeader; // room before the sentinel
    first->prevSize = 0;
    first->head = avail | kPrevInUse;
    Chunk* sentinel = (Chunk*)((char*)first + avail);
    sentinel->prevSize = avail;
    // Size 0 with kInUse set stops PoolKitFree from coalescing past the end, and a clear
    // kPrevInUse lets the first chunk be merged backwards into from here.
    sentinel->head = 0 | kInUse; // previous (first) is free
    Link(pool, first);
}

// A linear walk over all segments; the range excludes the segment header and the sentinel, so a
// pointer into either finds none.
Segment* FindSegment(PoolKit* pool, const void* p)
{
    for (Segment* s = pool->segments; s; s = s->next)
    {
        const char* lo = (const char*)s + sizeof(Segment);
        const char* hi = (const char*)s + s->size - kHeader;
        if ((const char*)p >= lo && (const char*)p < hi)
            return s;
    }
    return nullptr;
}

// Checks that ptr is the payload of an in-use chunk of this pool.
Chunk* CheckedChunk(PoolKit* pool, void* ptr)
{
    // Every payload is 16-byte aligned, so any other address cannot have come from this pool.
    if (((uintptr_t)ptr & (kAlign - 1)) != 0)
    {
        pool->hooks.pfnUsageError();
        return nullptr;
    }
    Chunk* c = FromPayload(ptr);
    Segment* seg = FindSegment(pool, c);
    if (!seg)
    {
        pool->hooks.pfnUsageError();
        return nullptr;
    }
    size_t size = ChunkSize(c);
    char* end = (char*)seg + seg->size - kHeader;
    // A size that is too small, carries flag bits or runs into the sentinel cannot belong to a
    // chunk this pool wrote.
    if (size < kMinChunk || (size & kFlags) || (char*)c + size > end)
    {
        pool->hooks.pfnCorruption();
        return nullptr;
    }
    if (!(c->head & kInUse))
    {
        pool->hooks.pfnUsageError(); // freed twice
        return nullptr;
    }
    return c;
}

// Marks c in use with the given size, splitting off a free remainder.
void Carve(PoolKit* pool, Chunk* c, size_t need)
{
    size_t size = ChunkSize(c);
    // Example: a 96-byte chunk with need 48 splits into 48 + 48; a 64-byte chunk with need 48
    // leaves 16, too small to stand alone, so all 64 bytes are handed out.
    if (size - need >= kMinChunk)
    {
        Chunk* rest = (Chunk*)((char*)c + need);
        rest->head = (size - need) | kPrevInUse;
        Chunk* after = NextChunk(rest);
        after->prevSize = size - need;
        after->head &= ~kPrevInUse;
        Link(pool, rest);
        size = need;
    }
    else
    {
        // With no split the whole chunk is used, so its follower must learn that its predecessor
        // is now in use.
        NextChunk(c)->head |= kPrevInUse;
    }
    c->head = size | kInUse | (c->head & kPrevInUse);
    pool->usedBytes += size;
}

size_t Request(size_t bytes)
{
    // Keeps bytes + kHeader from wrapping; 0 tells callers the request cannot be met.
    if (bytes > SIZE_MAX / 2)
        return 0;
    // Example: 1 byte gives 32 (the minimum), 20 bytes gives AlignUp(36) = 48, and 0 bytes also
    // gives 32.
    size_t need = AlignUp(bytes + kHeader, kAlign);
    return need < kMinChunk ? kMinChunk : need;
}
} // namespace

PoolKit* PoolKitCreate(void* base, size_t size, const PoolKitHooks* hooks)
{
    if (!base || !hooks)
        return nullptr;
    uintptr_t start = AlignUp((uintptr_t)base, kAlign);
    size_t lost = start - (uintptr_t)base;
    size_t head = AlignUp(sizeof(PoolKit), kAlign);
    // The block must hold the aligned pool, a segment header, one minimum chunk and the sentinel.
    if (size < lost + head + sizeof(Segment) + kMinChunk + kHeader)
        return nullptr;
    size_t segSize = (size - lost - head) & ~(kAlign - 1);
    PoolKit* pool = (PoolKit*)start;
    memset(pool, 0, sizeof(PoolKit));
    pool->magic = kMagic;
    pool->hooks = *hooks;
    pool->bins.fd = pool->bins.bk = &pool->bins;
    AddSegment(pool, (char*)start + head, segSize, false);
    return pool;
}

void* PoolKitMalloc(PoolKit* pool, size_t bytes)
{
    if (!pool || pool->magic != kMagic)
        return nullptr;
    size_t need = Request(bytes);
    if (!need)
        return nullptr;
    // First fit: the first free chunk large enough is taken, whatever its surplus.
    for (Chunk* c = pool->bins.fd; c != &pool->bins; c = c->fd)
    {
        if (ChunkSize(c) >= need)
        {
            Unlink(pool, c);
            Carve(pool, c, need);
            return Payload(c);
        }
    }
    // Grow by a separate segment from the core hook.
    size_t segSize = AlignUp(need + sizeof(Segment) + kHeader, kGrowStep);
    // Example: need 100000 plus 48 bytes of segment header and sentinel rounds up to 131072, two
    // grow steps; the segment's single free chunk then always fits need.
    void* mem = pool->hooks.pfnMoreCore((ptrdiff_t)segSize);
    if (mem == (void*)~(uintptr_t)0 || !mem)
        return nullptr;
    AddSegment(pool, mem, segSize, true);
    Chunk* c = (Chunk*)((char*)mem + sizeof(Segment));
    // AddSegment linked the new chunk on the list; it is taken off again before being carved.
    Unlink(pool, c);
    Carve(pool, c, need);
    return Payload(c);
}

void PoolKitFree(PoolKit* pool, void* ptr)
{
    if (!pool || !ptr || pool->magic != kMagic)
        return;
    Chunk* c = CheckedChunk(pool, ptr);
    if (!c)
        return;
    size_t size = ChunkSize(c);
    pool->usedBytes -= size;
    // Backward merge first, then forward, so one free chunk replaces up to three and no two free
    // chunks are ever adjacent.
    size_t prevFlag = c->head & kPrevInUse;
    if (!prevFlag)
    {
        Chunk* prev = (Chunk*)((char*)c - c->prevSize);
        Unlink(pool, prev);
        size += ChunkSize(prev);
        prevFlag = prev->head & kPrevInUse;
        c = prev;
    }
    Chunk* next = (Chunk*)((char*)c + size);
    if (!(next->head & kInUse))
    {
        Unlink(pool, next);
        size += ChunkSize(next);
        next = (Chunk*)((char*)c + size);
    }
    // The merged chunk is free, so kInUse stays clear; its own kPrevInUse is inherited from
    // whatever chunk preceded it.
    c->head = size | prevFlag;
    next->prevSize = size;
    next->head &= ~kPrevInUse;
    Link(pool, c);
}

void* PoolKitMemalign(PoolKit* pool, size_t alignment, size_t bytes)
{
    // The ordinary 16-byte alignment already satisfies any alignment up to kAlign.
    if (alignment <= kAlign)
        return PoolKitMalloc(pool, bytes);
    if (alignment & (alignment - 1))
        return nullptr;
    if (bytes > SIZE_MAX / 2 - alignment)
        return nullptr;
    // The extra alignment + kMinChunk bytes guarantee an aligned address at least 32 bytes past p,
    // so the leading gap can stand as a chunk of its own.
    char* p = (char*)PoolKitMalloc(pool, bytes + alignment + kMinChunk);
    if (!p || ((uintptr_t)p & (alignment - 1)) == 0)
        return p;
    // Give the leading gap back as a chunk of its own.
    uintptr_t a = AlignUp((uintptr_t)p + kMinChunk, alignment);
    // Example: alignment 64 and p = 0x1010 give a = AlignUp(0x1030, 64) = 0x1040 and lead = 48.
    Chunk* c = FromPayload(p);
    Chunk* nc = FromPayload((void*)a);
    size_t lead = (char*)nc - (char*)c;
    size_t total = ChunkSize(c);
    // The tail chunk is marked in use with its predecessor in use, so freeing the lead below does
    // not merge forward into it.
    nc->head = (total - lead) | kInUse | kPrevInUse;
    c->head = lead | kInUse | (c->head & kPrevInUse);
    PoolKitFree(pool, p);
    // The free of the lead subtracted only its own size from the in-use count.
    return (void*)a;
}

void* PoolKitRealloc(PoolKit* pool, void* ptr, size_t bytes)
{
    if (!pool || pool->magic != kMagic)
        return nullptr;
    if (!ptr)
        return PoolKitMalloc(pool, bytes);
    if (bytes == 0)
    {
        PoolKitFree(pool, ptr);
        return nullptr;
    }
    Chunk* c = CheckedChunk(pool, ptr);
    if (!c)
        return nullptr;
    size_t need = Request(bytes);
    if (!need)
        return nullptr;
    size_t size = ChunkSize(c);
    // A chunk already large enough is returned unchanged; it is never shrunk.
    if (size >= need)
        return ptr;
    Chunk* next = NextChunk(c);
    if (!(next->head & kInUse) && size + ChunkSize(next) >= need)
    {
        // Grow in place into the free neighbour.
        Unlink(pool, next);
        size_t merged = size + ChunkSize(next);
        // Carve adds need back to usedBytes, so the old size is taken off first to keep the count
        // exact.
        pool->usedBytes -= size;
        c->head = merged | kInUse | (c->head & kPrevInUse);
        Carve(pool, c, need);
        return ptr;
    }
    void* np = PoolKitMalloc(pool, bytes);
    if (!np)
        return nullptr;
    // Copies the whole old payload, since it is smaller than the new one.
    memcpy(np, ptr, size - kHeader);
    PoolKitFree(pool, ptr);
    return np;
}

PoolKitInfo PoolKitMallinfo(PoolKit* pool)
{
    PoolKitInfo info = {0, 0, 0};
    if (!pool || pool->magic != kMagic)
        return info;
    info.arena = pool->arena;
    info.freeBytes = pool->freeBytes;
    info.usedBytes = pool->usedBytes;
    return info;
}

size_t PoolKitDestroy(PoolKit* pool)
{
    if (!pool || pool->magic != kMagic)
        return 0;
    size_t freed = 0;
    Segment* s = pool->segments;
    while (s)
    {
        // Read before the release, because the segment header itself lies in the block handed
        // back.
        Segment* next = s->next;
        // The first segment lives in the caller's block and is not released here.
        if (s->external)
        {
            freed += s->size;
            pool->hooks.pfnReleaseCore(s, s->size);
        }
        s = next;
    }
    // A cleared magic makes every later call on this pool return at once.
    pool->magic = 0;
    pool->segments = nullptr;
    return freed;
}
