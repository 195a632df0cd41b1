// Cost of the end-of-frame services on a headless 1280 x 720 context: a
// whole frame with nothing drawn, the same frame with the engine-information
// overlay (mode 2, statistics), with a status toast, one loading-screen frame,
// and opening plus closing the developer menu. glFinish ends every
// iteration, so wall time is measured.
#include "BenchKit.h"
#include "Gui/DevMenu.h"
#include "Render/LoadingScreen.h"
#include "Render/RenderDevice.h"
#include "Render/RenderTarget.h"
#include "Render/StatusInfo.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

namespace
{
BenchRenderer& GetRenderer()
{
    static BenchRenderer r(1280, 720);
    return r;
}

void EmptyFrame()
{
    BeginFrame(0);
    BeginScene();
    EndScene();
    EndFrame();
}

// mode: 0 nothing, 1 overlay mode 2, 2 toast
void Frame(benchmark::State& state, int mode)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    OSEnv.dwShowInfo = mode == 1 ? 2 : 0;
    for (auto _ : state)
    {
        if (mode == 2)
            SetStatusMessage("%s", "A status message of ordinary length");
        EmptyFrame();
        glFinish();
    }
    OSEnv.dwShowInfo = 0;
    bStatusActive = 0;
}

void BareFrame(benchmark::State& state)
{
    Frame(state, 0);
}
BENCHMARK(BareFrame)->Unit(benchmark::kMicrosecond);

void EngineInfoFrame(benchmark::State& state)
{
    Frame(state, 1);
}
BENCHMARK(EngineInfoFrame)->Unit(benchmark::kMicrosecond);

void ToastFrame(benchmark::State& state)
{
    Frame(state, 2);
}
BENCHMARK(ToastFrame)->Unit(benchmark::kMicrosecond);

void LoadingFrame(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    LoadingScreenBegin(0);
    fLoadProgress = 0.5f;
    for (auto _ : state)
    {
        LoadingScreenDraw();
        glFinish();
    }
    LoadingScreenEnd();
}
BENCHMARK(LoadingFrame)->Unit(benchmark::kMicrosecond);

void DevMenuOpenClose(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    OSEnv.dwDipSw |= DIPSW_DEVMENU;
    for (auto _ : state)
    {
        OSEnv.dwKeyMenu = 1;
        ToggleDevMenu();
        OSEnv.dwKeyMenu = 1;
        ToggleDevMenu();
    }
    OSEnv.dwDipSw &= ~DIPSW_DEVMENU;
}
BENCHMARK(DevMenuOpenClose)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
