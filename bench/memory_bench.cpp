// The engine allocator against the plain heap for small blocks (16-256 bytes)
// on one and four threads.
#include "Core/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Times batches of 64 small allocations, then 64 frees, through MemAlloc/MemFree and through
// malloc/free, each on one and four threads in wall time; the allocator pair is a template
// argument, so both runs share one loop.
const int kBatch = 64;

template <void* (*Alloc)(size_t), void (*Free)(void*)>
void AllocFree(benchmark::State& state)
{
    void* blocks[kBatch];
    unsigned seed = 12345u + (unsigned)state.thread_index();
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            // The remainder runs 0 to 240, so sizes span 16 to 256 bytes; each thread starts from
            // a seed offset by its index, so threads draw different but repeatable sizes.
            blocks[i] = Alloc(16 + (seed >> 8) % 241);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = 0; i < kBatch; ++i)
            Free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void* EngineAlloc(size_t n) { return MemAlloc(n, 0); }
void EngineFree(void* p) { MemFree(p); }
void* HeapAlloc(size_t n) { return malloc(n); }
void HeapFree(void* p) { free(p); }
} // namespace

BENCHMARK(AllocFree<EngineAlloc, EngineFree>)->Name("MemAlloc/MemFree")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(AllocFree<HeapAlloc, HeapFree>)->Name("malloc/free")->Threads(1)->Threads(4)->UseRealTime();

BENCHMARK_MAIN();
