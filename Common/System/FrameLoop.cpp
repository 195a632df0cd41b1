// One frame of the program: window messages, application keys and the
// pointer, then the engine's per-frame services and the game's hooks. Also
// activation changes and nested (modal) frames.
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/RenderTarget.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSWrap.h"
#include "System/Product.h"
#include "System/SysMsg.h"
#include "System/Window.h"

#include <time.h>

tagFRAMESTATS FrameStats;
void (*pfnToggleDevMenu)() = nullptr;

namespace
{
bool IsEngineState(u32 state)
{
    return state == GS_SUSPENDED || state == GS_WAIT_TOUCH || state == GS_RESUME || state == GS_DEVMENU;
}

u32 ClockRate()
{
    return pGameClock ? pGameClock->dwRate : 120;
}

// The game's own state goes on hold: it is kept in dwPausedGameState and the
// game state word shows the suspension.
void SuspendGameState()
{
    if (OSEnv.bCaptureOnPause)
        CaptureFrameTexture(1);
    OSEnv.dwPausedGameState = OSEnv.dwGameState;
    OSEnv.dwGameState = GS_SUSPENDED;
}
} // namespace

bool OSWrap::RenderScene()
{
    if (OSEnv.bQuit)
        return false;
    ProcessOS();
    RunFrame();
    return !OSEnv.bQuit;
}

void OSWrap::ProcessOS()
{
    ShellDispatchPending();
    if (ShellIsKeyPressed(SHELL_KEY_BACK))
        OSEnv.dwKeyBack = 1;
    if (ShellIsKeyPressed(SHELL_KEY_MENU))
        OSEnv.dwKeyMenu = 1;
    if (ShellIsKeyPressed(SHELL_KEY_FULLSCREEN))
        OSEnv.dwKeyFullscreen = 1;
    ShellWindowRecord* rec = ShellGetWindowRecord();
    if (rec)
    {
        // A window that vanished (an X error about it) is a close request.
        if (rec->bDestroyed && !OSEnv.bQuit)
            RequestQuit();
        i32 x = (i32)(rec->fPointerX * (f32)OSEnv.dwWidth);
        i32 y = (i32)(rec->fPointerY * (f32)OSEnv.dwHeight);
        SetPointerState((rec->dwButtons & 1) ? 2 : 0, x, y, (rec->dwButtons & 2) ? 2 : 0, x, y);
    }
    WindowSampleInput();
}

void RequestQuit()
{
    OSEnv.bQuit = 1;
    OSEnv.bMenuInput = 1;
}

void PumpMessages()
{
    if (pApp)
        pApp->ProcessOS();
}

pthread_t StartThread(PFNPLATFORMTHREAD fn, void* arg)
{
    pthread_t thread;
    return PlatformStartThread(&thread, fn, arg) ? thread : 0;
}

void SleepMs(u32 ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

void HandleAppKeys()
{
    if (OSEnv.dwKeyBack == 1 && OSEnv.bMenuInput)
    {
        u32 now = GetGameTime();
        // The first press, and any press more than 3 s after the hint, shows
        // the hint; a second press within 3 s quits. (Testing the time alone
        // would let a press in the first 3 s after start quit at once.)
        if (!OSEnv.bBackHintShown || now - OSEnv.dwBackPressTick > 3 * ClockRate())
        {
            OSEnv.dwBackPressTick = now;
            OSEnv.bBackHintShown = 1;
            ShowStatus(GetText("IDS_BACK_QUIT_GAME", 1));
            if (pLog)
                pLog->Printf(4, "Back key: the quit hint is shown");
        }
        else
            OSEnv.bQuit = 1;
        OSEnv.dwKeyBack = 0;
    }
    if (OSEnv.dwKeyFullscreen == 1)
    {
        OSEnv.dwKeyFullscreen = 0;
        ToggleFullscreen();
    }
    // The developer menu consumes the menu key (a program without the menu
    // leaves it to its own code).
    if (pfnToggleDevMenu)
    {
        const bool menuOpen = OSEnv.dwGameState == GS_DEVMENU;
        pfnToggleDevMenu();
        // A focus loss leaves the developer menu open and the game state it
        // stands over untouched. When the menu closes while the window still
        // has no focus, that state is suspended now, as the focus loss would
        // have done without the menu: the game must not play on with its
        // clock stopped and its sound muted.
        if (menuOpen && OSEnv.bSuspended && !IsEngineState(OSEnv.dwGameState))
        {
            SuspendGameState();
            if (pLog)
                pLog->Printf(4, "Window: developer menu closed without the focus, suspended in state %u",
                             OSEnv.dwPausedGameState);
        }
    }
}

void RunFrame()
{
    if (OSEnv.bQuit)
    {
        ShutDown();
        // 0 for a quit the player asked for; a lost display or a failed
        // start-up keeps the failure code the framework holds.
        ShellExit(ShellGetExitCode());
    }

    if (OSEnv.dwGameState == GS_RESUME)
    {
        OnResume();
        OSEnv.dwGameState = OSEnv.dwPausedGameState;
        OSEnv.dwStateTick = GetGameTime();
        ResetFrameClock();
    }
    if (OSEnv.dwGameState != OSEnv.dwPrevGameState)
    {
        OSEnv.dwPrevGameState = OSEnv.dwGameState;
        OSEnv.dwStateTick = GetGameTime();
        ResetFrameClock();
    }

    if (pInput)
        pInput->Update();
    HandleAppKeys();
    if (pSoundManager)
        pSoundManager->Update();
    // The game updates and draws at its design size.
    EnterVirtualResolution();

    FrameStats.qwUpdateRenderUsSnap = FrameStats.qwUpdateRenderUs;
    FrameStats.qwSwapUsSnap = FrameStats.qwSwapUs;
    FrameStats.qwCounter2Snap = FrameStats.qwCounter2;
    FrameStats.qwCounter3Snap = FrameStats.qwCounter3;
    FrameStats.qwUpdateRenderUs = FrameStats.qwSwapUs = FrameStats.qwCounter2 = FrameStats.qwCounter3 = 0;
    FrameStats.dwTriangles = FrameStats.dwStateChanges = FrameStats.dwTexChanges = 0;
    FrameStats.dwAllocs = dwFrameAllocs;
    dwFrameAllocs = 0;

    u64 t0 = GetMicroseconds();
    if (OSEnv.pfnUpdate)
        OSEnv.pfnUpdate();
    if (OSEnv.pfnRender)
        OSEnv.pfnRender();
    FrameStats.qwUpdateRenderUs += GetMicroseconds() - t0;
}

void OnDeactivate(u32 runFrame, bool minimise)
{
    if (!OSEnv.bEngineReady || OSEnv.bSuspended)
        return;
    if (OSEnv.bFullscreenApplied && minimise)
        MinimiseWindow(1);
    OSEnv.bSuspended = 1;
    if (pSoundManager)
        pSoundManager->Mute(1);
    for (CWMFile* music : pMusic)
        if (music)
            music->Mute(1);
    if (pGameClock)
        pGameClock->Pause();
    // The developer menu keeps its state, and so does a suspension already
    // under way; the saved state is then left as it is. In the menu the game
    // really stands in the state the menu was opened over.
    const bool devMenu = OSEnv.dwGameState == GS_DEVMENU;
    if (!IsEngineState(OSEnv.dwGameState))
        SuspendGameState();
    if (pLog)
    {
        if (devMenu)
            pLog->Printf(4, "Window: focus lost, suspended in state %u (developer menu open)",
                         OSEnv.dwDevMenuGameState);
        else
            pLog->Printf(4, "Window: focus lost, suspended in state %u", OSEnv.dwPausedGameState);
    }
    if (runFrame)
        RunFrame();
}

void OnResume()
{
    if (!OSEnv.bEngineReady || !OSEnv.bSuspended)
        return;
    if (pSoundManager)
        pSoundManager->Mute(0);
    for (CWMFile* music : pMusic)
        if (music)
            music->Mute(0);
    if (pGameClock)
        pGameClock->Resume();
    ResetFrameClock();
    if (OSEnv.dwGameState == GS_WAIT_TOUCH)
        OSEnv.dwGameState = GS_RESUME;
    OSEnv.bSuspended = 0;
    if (pLog)
        pLog->Printf(4, "Window: focus regained");
    if (OSEnv.bFullscreenApplied)
        ApplyWindowMode(0);
}

void ModalLoop(PFNFRAMEHOOK update, PFNFRAMEHOOK render, u32 keepHooks)
{
    if (!keepHooks)
    {
        OSEnv.pfnUpdateSaved = OSEnv.pfnUpdate;
        OSEnv.pfnRenderSaved = OSEnv.pfnRender;
        OSEnv.pfnUpdate = update;
        OSEnv.pfnRender = render;
    }
    u32 oldModal = OSEnv.bModal;
    OSEnv.bModal = 1;
    while (!OSEnv.bQuit && pApp)
    {
        pApp->RenderScene();
        if (!OSEnv.bModal)
            break;
    }
    if (!keepHooks)
    {
        OSEnv.pfnUpdate = OSEnv.pfnUpdateSaved;
        OSEnv.pfnRender = OSEnv.pfnRenderSaved;
    }
    OSEnv.bModal = oldModal;
    EnterVirtualResolution();
    ResetFrameClock();
}
