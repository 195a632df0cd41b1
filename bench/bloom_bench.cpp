// Frame time at 1280 x 720 with the bloom post effect off and on: a frame of
// 2D quads between BeginFrame and EndScene, finished by reading one pixel
// back. Bloom mode 1 copies the frame into the frame texture; mode 2 draws
// the frame into the main render target. Blur mode 0 is bloom alone, 2 adds
// the blur chain and its composition. Compare BloomOff with the others for
// the cost of the effect.
#include "BenchKit.h"
#include "Render/Draw2D.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"

#include <benchmark/benchmark.h>

namespace
{
BenchRenderer& Renderer()
{
    static BenchRenderer r(1280, 720);
    return r;
}

void Frame(benchmark::State& state, u32 bloom, u32 blur)
{
    BenchRenderer& r = Renderer();
    if (!r.ok)
    {
        state.SkipWithError("no headless renderer");
        return;
    }
    RenderState.dwBloom = bloom;
    RenderState.dwBlur = blur;
    u8 px[4];
    for (auto _ : state)
    {
        BeginFrame(0);
        BeginScene();
        Begin2D(0, 1280.0f, 0, 720.0f);
        for (int i = 0; i < 40; ++i)
            DrawQuad2D(htexWhite, (f32)(i * 31 % 1200), (f32)(i * 17 % 680), 80.0f, 40.0f, 0, 0, 1, 1,
                       0xFF000000u | (u32)(i * 0x3F1A7));
        End2D();
        EndScene();
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        benchmark::DoNotOptimize(px);
    }
    RenderState.dwBloom = 0;
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Frame, BloomOff, 0u, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, BloomCopy, 1u, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, BloomTarget, 2u, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Frame, BloomTargetAndBlur, 2u, 2u)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
