// The 3D layer's per-frame work: a billboard set drawing 1024 small
// elements (half blended, half additive) in one frame, and terrain height
// queries on a 256 x 256 heightmap. Each billboard iteration is one frame
// and waits for the driver with glFinish, so wall time is measured; the
// quads are a few pixels wide, so that the software rasteriser's fill time
// does not hide the work around it.
#include "BenchKit.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Render/RawImage.h"
#include "Render/RenderState.h"
#include "Scene/Billboard.h"
#include "Scene/Terrain.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
const int kSide = 256;

BenchRenderer& GetRenderer()
{
    static BenchRenderer r(kSide);
    return r;
}

void LookAtOrigin()
{
    InitMathConstants();
    MATRIX4 view, proj;
    const VECTOR4 eye = {0, 0, -50, 1}, target = {0, 0, 0, 1}, up = {0, 1, 0, 1};
    MatLookAt(view.m, eye, target, up, 0.0f);
    SetView(&view);
    MatPerspective(proj.m, 1.0f, 500.0f, 1.0f, 1.0f);
    SetProjection(&proj);
}

void BillboardFrame(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    LookAtOrigin();
    CBillboardSet set(sizeof(tagBBOARDINFO), (HTEX) nullptr, 4, 2);
    SetRandSeed(3);
    for (int i = 0; i < BILLBOARD_POOL; ++i)
    {
        tagBBOARDINFO* e = set.Alloc();
        e->vPos[0] = RandFloat() * 40.0f - 20.0f;
        e->vPos[1] = RandFloat() * 40.0f - 20.0f;
        e->fWidth = e->fHeight = 0.3f;
        e->fRotation = RandFloat();
        e->dwCell = (u32)i % 8;
        e->dwMode = 1 + (u32)(i & 1);
    }
    // One frame first: the driver builds its programs on the first draws.
    for (tagBBOARDINFO* e = set.ActiveList.pHead; e; e = e->next)
        set.Queue(e);
    set.Draw();
    glFinish();
    for (auto _ : state)
    {
        for (tagBBOARDINFO* e = set.ActiveList.pHead; e; e = e->next)
            set.Queue(e);
        set.Draw();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * BILLBOARD_POOL);
}
BENCHMARK(BillboardFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TerrainHeight(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    CTerrain t;
    // A heightmap made in memory: a ramp along both axes.
    u8* px = (u8*)MemAlloc(256 * 256 * 2);
    for (u32 i = 0; i < 256 * 256; ++i)
    {
        const u32 v = (i % 256) * 128 + (i / 256) * 127;
        px[2 * i] = (u8)(v >> 8);
        px[2 * i + 1] = (u8)v;
    }
    t.Heightmap.Create(256, 256, 16, px);
    t.dwSize = 256;
    t.fHScale = 512.0f;
    t.fVScale = 64.0f;
    SetRandSeed(5);
    VECTOR4 points[1024];
    for (VECTOR4& p : points)
        p = VECTOR4{RandFloat() * 512.0f - 256.0f, 0.0f, RandFloat() * 512.0f - 256.0f, 1.0f};
    f32 sum = 0.0f;
    for (auto _ : state)
    {
        for (VECTOR4& p : points)
            sum += t.GetHeight(&p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(TerrainHeight)->Unit(benchmark::kMicrosecond);

void TerrainBuild(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    CTerrain t;
    u8* px = (u8*)MemAlloc(256 * 256 * 2);
    memset(px, 0x40, 256 * 256 * 2);
    t.Heightmap.Create(256, 256, 16, px);
    t.dwSize = 256;
    for (auto _ : state)
        t.BuildPatches((u32)state.range(0));
    state.counters["patches"] = (double)t.Patches.dwCount;
}
BENCHMARK(TerrainBuild)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
