// The engine allocator: alignment, call counting, realloc edge cases, the
// operator forms, private pools and the address-range sub-allocator.
#include "Core/MemoryManager.h"
#include "Core/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Tests p against a power-of-two alignment a by masking its low bits: for a = 16 the mask is 0xF,
// so an address ending in 0x10 passes and one ending in 0x18 leaves 8 and fails; a
// non-power-of-two a gives a meaningless mask.
bool Aligned(const void* p, size_t a)
{
    return ((uintptr_t)p & (a - 1)) == 0;
}
} // namespace

TEST(MemAlloc, BlocksAreSixteenByteAligned)
{
    std::vector<void*> blocks;
    // The sizes fall below, at and just above 16, plus one large block, and memset writes every
    // requested byte, so a block shorter than its request would be written past.
    for (size_t size : {1u, 3u, 15u, 16u, 17u, 100u, 4096u, 1000000u})
    {
        void* p = MemAlloc(size, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned(p, 16)) << size;
        memset(p, 0xAB, size);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        MemFree(p);
}

TEST(MemAlloc, AlignedBlocksHonourTheAlignment)
{
    for (size_t align : {16u, 32u, 64u, 256u, 4096u})
    {
        void* p = MemAllocAligned(align, 100, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned(p, align)) << align;
        MemFree(p);
    }
    // 24 is not a power of two (24 & 23 is 16, not 0), so the aligned entry point must refuse it
    // with null instead of returning a block.
    EXPECT_EQ(MemAllocAligned(24, 100, 0), nullptr) << "alignment must be a power of two";
}

TEST(MemAlloc, EveryEntryPointCountsOneCall)
{
    // The counter is zeroed here so that only the calls below are counted, whatever earlier tests
    // left in it.
    dwFrameAllocs = 0;
    void* a = MemAlloc(10);
    void* b = MemAllocAligned(64, 10);
    a = MemRealloc(a, 100);
    MemFree(b);
    MemFree(nullptr); // counts, does nothing
    int* i = new int(3);
    delete i;
    int* arr = new int[4];
    delete[] arr;
    MemFree(a);
    // Ten counted calls: MemAlloc, MemAllocAligned, MemRealloc, MemFree(b), MemFree(nullptr), new,
    // delete, new[], delete[] and MemFree(a), so each operator form must go through the counted
    // entry points.
    EXPECT_EQ(dwFrameAllocs, 10u);
}

TEST(MemAlloc, ReallocEdgeCases)
{
    void* p = MemRealloc(nullptr, 32, 0);
    ASSERT_NE(p, nullptr) << "realloc of null allocates";
    // The 31 characters plus the terminating zero fill exactly the 32 bytes just allocated.
    memcpy(p, "0123456789abcdef0123456789abcde", 32);
    p = MemRealloc(p, 100000, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "0123456789abcdef0123456789abcde", 32), 0) << "contents kept when growing";
    p = MemRealloc(p, 4, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "0123", 4), 0) << "contents kept when shrinking";
    // A zero size releases p, so p must not be used after this line.
    EXPECT_EQ(MemRealloc(p, 0, 0), nullptr) << "realloc to 0 releases and yields null";
}

TEST(MemAlloc, CallocAndStrDup)
{
    unsigned char* z = (unsigned char*)MemCalloc(64);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(z[i], 0);
    MemFree(z);
    char* s = MemStrDup("engine");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "engine");
    MemFree(s);
    // A null source must give null rather than be read.
    EXPECT_EQ(MemStrDup(nullptr), nullptr);
}

// The 64-byte alignas makes new Wide use the aligned operator new overloads, so the test below
// reaches them and not the plain forms.
struct alignas(64) Wide
{
    char bytes[64];
};

TEST(MemAlloc, OperatorForms)
{
    Wide* w = new Wide;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Aligned(w, 64)) << "aligned new";
    delete w;
    Wide* wa = new Wide[3];
    EXPECT_TRUE(Aligned(wa, 64));
    delete[] wa;
    int* n = new (std::nothrow) int[8];
    ASSERT_NE(n, nullptr);
    delete[] n;
    void* raw = ::operator new(24);
    ::operator delete(raw, (size_t)24); // sized form
    void* al = ::operator new(48, std::align_val_t(128), std::nothrow);
    EXPECT_TRUE(Aligned(al, 128));
    ::operator delete(al, std::align_val_t(128));
    // The language makes deleting a null pointer a no-op, and the replaced operator delete must
    // accept the null it receives.
    delete (int*)nullptr; // accepted
}

TEST(MemAlloc, ThreadsShareTheAllocator)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // Each thread seeds its own generator with its index, so the four threads run different
        // but repeatable mixes against the one shared allocator.
        threads.emplace_back([t] {
            std::mt19937 rng(t);
            std::vector<void*> live;
            for (int i = 0; i < 20000; ++i)
            {
                // An empty list must allocate because the free branch divides by live.size();
                // otherwise about two draws in three allocate (rng() % 3 nonzero) and one in three
                // frees.
                if (live.empty() || rng() % 3)
                    live.push_back(MemAlloc(16 + rng() % 240));
                else
                {
                    size_t k = rng() % live.size();
                    MemFree(live[k]);
                    // The freed slot takes the last pointer before the pop, which removes it in
                    // constant time; the order of live blocks does not matter.
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            for (void* p : live)
                MemFree(p);
        });
    }
    for (auto& th : threads)
        th.join();
}

// --- private pools ---------------------------------------------------------

class PoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The 64 KiB vector is the pool's base block and must outlive the pool; TearDown runs
        // before the fixture's members are destroyed, so PoolDestroy still sees it.
        base.resize(64 * 1024);
        pool = PoolCreate(base.data(), base.size());
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override { PoolDestroy(pool); }
    bool InBase(const void* p) const
    {
        // A half-open range: an address equal to the end of the base counts as outside.
        return (const char*)p >= base.data() && (const char*)p < base.data() + base.size();
    }
    std::vector<char> base;
    HPOOL pool = nullptr;
};

TEST_F(PoolTest, AllocationsComeFromTheBaseBlockFirst)
{
    void* p = PoolAlloc(pool, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(InBase(p));
    EXPECT_TRUE(Aligned(p, 16));
    tagPOOLSTATS* st = PoolGetStats(pool);
    EXPECT_GE(st->dwInUseBytes, 100u);
    // The two in-use counters are expected to agree after every allocation.
    EXPECT_EQ(st->dwInUseBytes, st->dwInUseBytes2);
    PoolFree(pool, p);
    st = PoolGetStats(pool);
    EXPECT_EQ(st->dwInUseBytes, 0u);
    EXPECT_GE(st->dwPeakInUse, 100u) << "the peak stays";
}

TEST_F(PoolTest, GrowsBySegmentsAndReturnsThemAtDestroy)
{
    std::vector<void*> ptrs;
    // 64 blocks of 4000 bytes make 256000 bytes, about four times the 65536-byte base, so some
    // blocks have to come from outside it.
    for (int i = 0; i < 64; ++i)
    {
        void* p = PoolAlloc(pool, 4000);
        ASSERT_NE(p, nullptr);
        memset(p, i, 4000);
        ptrs.push_back(p);
    }
    size_t outside = 0;
    for (void* p : ptrs)
        outside += !InBase(p);
    EXPECT_GT(outside, 0u) << "a pool larger than its base grows by heap segments";
    // The system bytes must pass half the base, 32768.
    EXPECT_GT(PoolGetStats(pool)->dwSystemBytes, base.size() / 2);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(((unsigned char*)ptrs[i])[3999], (unsigned char)i);
    // TearDown destroys the pool; AddressSanitizer reports the segments if
    // they were not returned.
}

TEST_F(PoolTest, FreedNeighboursCoalesce)
{
    void* a = PoolAlloc(pool, 1000);
    void* b = PoolAlloc(pool, 1000);
    void* c = PoolAlloc(pool, 1000);
    ASSERT_TRUE(a && b && c);
    // Freeing a, then c, then b leaves b last, so it must merge with free neighbours on both sides
    // at once.
    PoolFree(pool, a);
    PoolFree(pool, c);
    PoolFree(pool, b);
    // After everything is back, one block nearly the size of the base fits.
    void* big = PoolAlloc(pool, base.size() - 1024);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(InBase(big));
    PoolFree(pool, big);
}

TEST_F(PoolTest, ReallocKeepsContents)
{
    char* p = (char*)PoolRealloc(pool, nullptr, 10);
    ASSERT_NE(p, nullptr);
    memcpy(p, "pool-text", 10);
    p = (char*)PoolRealloc(pool, p, 20000);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "pool-text");
    // 100000 bytes exceed the 65536-byte base, so the block has to move to a grown segment,
    // keeping its text.
    p = (char*)PoolRealloc(pool, p, 100000);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "pool-text");
    EXPECT_EQ(PoolRealloc(pool, p, 0), nullptr);
    EXPECT_EQ(PoolGetStats(pool)->dwInUseBytes, 0u);
}

TEST_F(PoolTest, AlignedAllocation)
{
    void* p = PoolAllocAligned(pool, 256, 300);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p, 256));
    memset(p, 1, 300);
    PoolFree(pool, p);
    EXPECT_EQ(PoolGetStats(pool)->dwInUseBytes, 0u);
}

TEST_F(PoolTest, MisuseIsReportedNotFollowed)
{
    void* p = PoolAlloc(pool, 64);
    PoolFree(pool, p);
    PoolFree(pool, p); // twice: a usage error, ignored
    int outside = 0;
    // A stack address that never came from the pool; it is expected to be ignored without damaging
    // the pool.
    PoolFree(pool, &outside); // not from this pool
    void* q = PoolAlloc(pool, 64);
    EXPECT_NE(q, nullptr) << "the pool still works";
    PoolFree(pool, q);
}

TEST_F(PoolTest, StressAgainstAShadowCopy)
{
    std::mt19937 rng(7);
    struct Live
    {
        unsigned char* p;
        size_t n;
        unsigned char fill;
    };
    std::vector<Live> live;
    for (int i = 0; i < 20000; ++i)
    {
        // Values 0 and 1 allocate, 2 frees and 3 reallocates a random live block, so about half
        // the steps allocate.
        unsigned op = rng() % 4;
        if (live.empty() || op < 2)
        {
            size_t n = 1 + rng() % (rng() % 8 == 0 ? 20000 : 300);
            unsigned char* p = (unsigned char*)PoolAlloc(pool, n);
            ASSERT_NE(p, nullptr);
            unsigned char fill = (unsigned char)rng();
            memset(p, fill, n);
            live.push_back({p, n, fill});
        }
        else
        {
            size_t k = rng() % live.size();
            Live& l = live[k];
            // Sampling every 97th byte keeps the check cheap: a 300-byte block is read at 0, 97,
            // 194 and 291.
            for (size_t j = 0; j < l.n; j += 97)
                ASSERT_EQ(l.p[j], l.fill) << "block overwritten";
            if (op == 2)
            {
                PoolFree(pool, l.p);
                // When k is the last entry this copies the entry onto itself before the pop, which
                // is still correct.
                l = live.back();
                live.pop_back();
            }
            else
            {
                size_t n = 1 + rng() % 1000;
                unsigned char* p = (unsigned char*)PoolRealloc(pool, l.p, n);
                ASSERT_NE(p, nullptr);
                // Only the bytes both sizes cover must keep the old fill, since a grown block's
                // new tail is undefined.
                for (size_t j = 0; j < std::min(n, l.n); j += 31)
                    ASSERT_EQ(p[j], l.fill);
                memset(p, l.fill, n);
                l.p = p;
                l.n = n;
            }
        }
    }
    for (Live& l : live)
        PoolFree(pool, l.p);
    EXPECT_EQ(PoolGetStats(pool)->dwInUseBytes, 0u);
}

TEST(Pool, BaseTooSmallGivesNoPool)
{
    char tiny[32];
    // 32 bytes are expected to be too small for the pool to start, so creation yields null.
    EXPECT_EQ(PoolCreate(tiny, sizeof(tiny)), nullptr);
}

// --- address-range sub-allocator ---------------------------------------------

class BlockTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        // BlockFree is expected to drop the head entry, so the loop repeats until the allocated
        // list is empty; freeing first moves those ranges to the free list, which is then released
        // below.
        while (const tagMEMBLOCK* b = BlockAllocatedList())
            BlockFree(b->dwAddr);
        // Free descriptors are not released by the sub-allocator itself.
        for (const tagMEMBLOCK* b = BlockFreeList(); b;)
        {
            // The next pointer is read before the descriptor is freed, since b is invalid
            // afterwards.
            const tagMEMBLOCK* next = b->pNext;
            MemFree((void*)b);
            b = next;
        }
        BlockInit();
    }
    static int FreeCount()
    {
        int n = 0;
        for (const tagMEMBLOCK* b = BlockFreeList(); b; b = b->pNext)
            ++n;
        return n;
    }
};

TEST_F(BlockTest, MergingNeedsBothAddressesToTouch)
{
    struct Case
    {
        uintptr_t addr2Second;
        int expectFree;
    };
    // Both ranges touch in the first address (0x1000 + 0x100 = 0x1100), but only 0x9100 also
    // touches 0x9000 + 0x100; 0x9200 leaves a gap, so the two ranges stay separate.
    for (Case c : {Case{0x9100, 1}, Case{0x9200, 2}})
    {
        Reset();
        BlockAddRegion(1, 0x1000, 0x100, 0x9000);
        BlockAddRegion(1, 0x1100, 0x100, c.addr2Second);
        EXPECT_EQ(FreeCount(), c.expectFree) << std::hex << c.addr2Second;
    }
    Reset();
    BlockAddRegion(1, 0x1000, 0x100, 0x9000);
    BlockAddRegion(2, 0x1100, 0x100, 0x9100);
    EXPECT_EQ(FreeCount(), 2) << "different tags never merge";
}

TEST_F(BlockTest, AlignedAllocationSplitsHeadAndTail)
{
    BlockAddRegion(7, 0x1004, 0x100, 0x5004);
    uintptr_t addr2 = 0;
    // Aligning 0x1004 to 16 gives 0x1010, leaving a 12-byte head; the second address moves by the
    // same 12 bytes, 0x5004 to 0x5010, and the tail starts at 0x1010 + 0x20 = 0x1030 with 0x100 -
    // 12 - 0x20 = 212 bytes.
    uintptr_t a = BlockAlloc(7, 0x20, 16, &addr2);
    EXPECT_EQ(a, 0x1010u);
    EXPECT_EQ(addr2, 0x5010u);
    const tagMEMBLOCK* head = BlockFreeList();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->dwAddr, 0x1004u);
    EXPECT_EQ(head->dwSize, 12u);
    ASSERT_NE(head->pNext, nullptr);
    EXPECT_EQ(head->pNext->dwAddr, 0x1030u);
    EXPECT_EQ(head->pNext->dwSize, 0x100u - 12 - 0x20);
    size_t used = 0, freeBytes = 0;
    BlockGetStats(&used, &freeBytes);
    EXPECT_EQ(used, 0x20u);
    // The free bytes are the head and tail together, 12 + 212 = 224, which is 0x100 - 0x20.
    EXPECT_EQ(freeBytes, 0x100u - 0x20);
    BlockFree(a);
    EXPECT_EQ(FreeCount(), 1) << "freeing merges back into one range";
}

TEST_F(BlockTest, WrongTagOrNoRoomGivesZero)
{
    BlockAddRegion(1, 0x1000, 0x100, 0x1000);
    EXPECT_EQ(BlockAlloc(2, 0x10, 16, nullptr), 0u);
    // 0x200 exceeds the only region of tag 1, 0x100 bytes.
    EXPECT_EQ(BlockAlloc(1, 0x200, 16, nullptr), 0u);
    BlockFree(0x4444); // not allocated: ignored
    EXPECT_EQ(FreeCount(), 1);
}

TEST_F(BlockTest, ReallocCopiesAndLogsUnknownAddresses)
{
    // A static array gives addresses of real memory, so the sub-allocator's copy on realloc can
    // read and write them.
    static unsigned char arena[512];
    uintptr_t base = (uintptr_t)arena;
    BlockAddRegion(3, base, sizeof(arena), base);
    uintptr_t a = BlockAlloc(3, 16, 16, nullptr);
    ASSERT_NE(a, 0u);
    memcpy((void*)a, "0123456789abcde", 16);
    uintptr_t b = BlockRealloc(3, a, 64, 16, nullptr);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(memcmp((void*)b, "0123456789abcde", 16), 0);
    uintptr_t c = BlockRealloc(3, 0x12345, 16, 16, nullptr);
    EXPECT_NE(c, 0u) << "an unknown old address still yields the new block";
    // A zero size releases b and yields 0.
    EXPECT_EQ(BlockRealloc(3, b, 0, 16, nullptr), 0u);
}
