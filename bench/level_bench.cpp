// Frame time of the 40-object demo level at 1280 x 720: the level's drawing
// (scene, HUD, word list, score) against the same number of raw textured
// quads: DrawQuad2D calls of 32 x 32 pixels with the level's own pictures,
// so that the submission and not the fill rate is compared, the picture
// changing every quad (range 1), every 64 quads, or never (range 0). The
// driver renders on threads of its own; the main thread's CPU time per frame
// is what is compared, each frame finished with glFinish.
#include "BenchKit.h"
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Render/Draw2D.h"
#include "Render/RenderTarget.h"
#include "System/CamView.h"
#include "System/Input.h"

#include <benchmark/benchmark.h>

namespace
{
const int W = 1280, H = 720;

struct LevelSetup
{
    bool ok = false;
    CLevel2D* level = nullptr;
    u32 quads = 0; // quads one level frame draws

    LevelSetup()
    {
        static BenchRenderer r(W, H);
        if (!r.ok)
            return;
        InitMathConstants();
        cv.dwGameWidth = W;
        cv.dwGameHeight = H;
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
        cv.rcSafe[0] = 160;
        cv.rcSafe[2] = 1120;
        cv.rcSafe[3] = H;
        SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
        OSEnv.dwGameState = GS_PLAY;
        OSEnv.dwHints = 3;
        fFI = 1.0f;
        fFrameRate = 60.0f;
        pInput = new CInput();
        pEmitterManager = new CEmitterManager();
        LoadGameConfig("ZUMR");
        level = new CLevel2D();
        char path[MAX_PATH_LEN] = "H03", hud[MAX_PATH_LEN] = "HUD";
        if (!FindLevelFile(path, sizeof(path)) || !FindLevelFile(hud, sizeof(hud)))
            return;
        if (!level->Load(LT_WORDS, path, nullptr))
            return;
        level->LoadHud(hud, 0);
        level->dwItemsPerPlay = 40;
        level->Start();
        // One frame to load the glyphs, one to count the quads.
        Frame();
        RenderState.dwTriangles = 0;
        Frame();
        quads = RenderState.dwTriangles / 2;
        ok = quads > 0;
    }
    void Frame()
    {
        BeginFrame(0);
        BeginScene();
        level->Render();
        EndScene();
        glFinish();
    }
};

LevelSetup& Setup()
{
    static LevelSetup s;
    return s;
}

void LevelFrame(benchmark::State& state)
{
    LevelSetup& s = Setup();
    if (!s.ok)
    {
        state.SkipWithError("no headless GL context or no demo data");
        return;
    }
    for (auto _ : state)
    {
        s.level->fTimeLeft = s.level->fTimeLimit; // the end screen stays away
        s.Frame();
    }
    state.counters["quads"] = (double)s.quads;
}
BENCHMARK(LevelFrame)->Unit(benchmark::kMicrosecond);

void RawQuads(benchmark::State& state)
{
    LevelSetup& s = Setup();
    if (!s.ok)
    {
        state.SkipWithError("no headless GL context or no demo data");
        return;
    }
    CLevel2D* l = s.level;
    for (auto _ : state)
    {
        BeginFrame(0);
        BeginScene();
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
        for (u32 q = 0; q < s.quads; q++)
        {
            const u32 every = (u32)state.range(0);
            const tagLEVELOBJ& o = l->pObjects[every ? (q / every) % l->dwObjects : 0];
            DrawQuad2D(o.htex, (f32)((q * 37) % (W - 32)), (f32)((q * 53) % (H - 32)), 32.0f, 32.0f, 0.0f, 0.0f,
                       1.0f, 1.0f, 0xFFFFFFFFu);
        }
        End2D();
        EndScene();
        glFinish();
    }
    state.counters["quads"] = (double)s.quads;
}
BENCHMARK(RawQuads)->Arg(1)->Arg(64)->Arg(0)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
