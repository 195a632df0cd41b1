// The render-state cache with an unchanged block (the common case of every
// draw), and the half-float conversion against the CPU's F16C instruction.
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <cstring>

namespace
{
// Times two hot paths on their own: ApplyRenderState fed the same block the cache already holds,
// and converting 4096 floats to half precision with the engine's FloatToHalf against the F16C
// instruction. Both conversion runs fill their static arrays from the same seeded FillInputs, so
// they convert identical values.
void ApplyUnchangedBlock(benchmark::State& state)
{
    memset(&RenderState, 0, sizeof(RenderState));
    InitRenderDefaults();
    tagRENDERSTATE b;
    // The block is read back after the defaults are set, so every apply in the loop matches the
    // cached state.
    GetRenderState(&b);
    for (auto _ : state)
    {
        ApplyRenderState(&b);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ApplyUnchangedBlock);

// Inputs spread over normal, denormal, large and negative values.
void FillInputs(float* v, int n)
{
    unsigned seed = 42;
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        // Bits 28 and 29 are cleared and bit 30 copies the seed's low bit, so the exponent field
        // is 0-31 or 128-159: exponent 0 gives denormals, and 159 gives magnitudes near 2^32,
        // beyond half range.
        u32 bits = (seed & 0x8FFFFFFFu) | ((seed & 1u) << 30);
        memcpy(&v[i], &bits, 4);
    }
}

const int kCount = 4096;

void HalfEngine(benchmark::State& state)
{
    static float in[kCount];
    static u16 out[kCount];
    FillInputs(in, kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
            out[i] = FloatToHalf(in[i]);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(HalfEngine);

__attribute__((target("f16c"))) void HalfF16C(benchmark::State& state)
{
    if (!__builtin_cpu_supports("f16c"))
    {
        state.SkipWithError("no F16C");
        return;
    }
    static float in[kCount];
    static u16 out[kCount];
    FillInputs(in, kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; ++i)
            out[i] = (u16)_cvtss_sh(in[i], _MM_FROUND_TO_ZERO);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(HalfF16C);
} // namespace

BENCHMARK_MAIN();
