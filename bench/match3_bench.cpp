// The match-3 board rules and one round frame: runs and moves over random
// boards, fresh boards of several sizes and kinds (few kinds on a large
// board need the cell-by-cell build), and Update plus the motion step of a
// running round. The engine allocator's call count per iteration is
// reported as "allocs": a frame without scoring allocates nothing.
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Game/Match3.h"
#include "Render/RenderState.h"
#include "System/OSEnv.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::unique_ptr<CMatch3> Board(i32 side, u32 kinds)
{
    auto m = std::make_unique<CMatch3>();
    m->dwColumns = m->dwRows = side;
    m->dwBlocks = kinds;
    m->fCellW = m->fCellH = 64.0f;
    return m;
}

void BM_MarkMatchesAndFindMoves(benchmark::State& state)
{
    auto m = Board((i32)state.range(0), (u32)state.range(1));
    SetRandSeed(3);
    for (i32 i = 0; i < m->dwColumns * m->dwRows; i++)
        m->Cells[i] = tagM3CELL{Rand15() % (i32)m->dwBlocks, -1, 0, 1.0f, {0, 0}, {0, 0}};
    const u32 before = dwFrameAllocs;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(m->MarkMatches());
        benchmark::DoNotOptimize(m->FindMoves());
    }
    state.counters["allocs"] =
        benchmark::Counter((double)(dwFrameAllocs - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MarkMatchesAndFindMoves)->Args({8, 6})->Args({16, 6});

void BM_FillBoard(benchmark::State& state)
{
    auto m = Board((i32)state.range(0), (u32)state.range(1));
    SetRandSeed(11);
    const u32 before = dwFrameAllocs;
    for (auto _ : state)
        benchmark::DoNotOptimize(m->FillBoard());
    state.counters["allocs"] =
        benchmark::Counter((double)(dwFrameAllocs - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FillBoard)->Args({8, 6})->Args({8, 3})->Args({16, 6})->Args({16, 3});

void BM_RoundFrame(benchmark::State& state)
{
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    OSEnv.dwGameState = 17;
    RenderState.FadeSpeed = 0.0625f;
    fFI = 1.0f;
    fFrameRate = 60.0f;
    auto m = Board(8, 6);
    m->fBoardX = 384.0f;
    m->fBoardY = 104.0f;
    SetRandSeed(5);
    m->Start();
    const u32 before = dwFrameAllocs;
    for (auto _ : state)
    {
        m->fTimeLeft = 30.0f;
        m->Update();
        m->StepCells();
    }
    state.counters["allocs"] =
        benchmark::Counter((double)(dwFrameAllocs - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RoundFrame);
} // namespace

BENCHMARK_MAIN();
