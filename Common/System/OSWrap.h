// The application class on top of the framework, and the engine's start-up,
// shutdown and per-frame entry points.
#pragma once
#include "Core/Types.h"
#include "Shell/PVRShell.h"
#include "System/OSEnv.h"
#include "Thread.h"

class OSWrap : public PVRShell
{
public:
    OSWrap();
    ~OSWrap() override;
    bool InitApplication() override;
    bool QuitApplication() override;
    bool InitView() override;
    bool ReleaseView() override;
    bool RenderScene() override;
    virtual void ProcessOS();
};

extern OSWrap* pApp;

PVRShell* CreateApplication();

// The game's entry points, registered by the executable before the framework
// starts (the engine library does not depend on the game).
struct tagGAMEHOOKS
{
    u32 (*pfnGameInit)();
    void (*pfnGameExit)();
    PFNFRAMEHOOK pfnGameUpdate;
    PFNFRAMEHOOK pfnGameRender;
};
void SetGameHooks(const tagGAMEHOOKS* hooks);

void StartUp();
void ShutDown();
void SetPlatformInfo(u32 sdkLevel, u32 emulator, const char* language, const char* archivePath, const char* localDir);

// Per-frame entry points of the frame loop.
void RunFrame();
void HandleAppKeys();
// Called by HandleAppKeys every frame: the developer menu's key and input
// (set by the GUI layer; while null the menu key is left alone).
extern void (*pfnToggleDevMenu)();
void RequestQuit();
void SetScreenSize(u32 width, u32 height);
// Activation: focus lost (runFrame: run one frame at once) and regained. A
// full-screen window that loses the focus is minimised unless minimise is
// false: a system message box's own focus loss suspends the game in place.
void OnDeactivate(u32 runFrame, bool minimise = true);
void OnResume();
// Nested frames with the given hooks (kept when keepHooks is set) until the
// modal screen clears OSEnv.bModal, or quit is requested.
void ModalLoop(PFNFRAMEHOOK update, PFNFRAMEHOOK render, u32 keepHooks);
// Takes the waiting window messages (used by waits outside the frame loop).
void PumpMessages();
void SleepMs(u32 ms);
// Starts fn(arg) on a new thread (with its own signal stack for crash
// reports); returns its handle for pthread_join or pthread_detach, 0 when it
// could not be started.
pthread_t StartThread(PFNPLATFORMTHREAD fn, void* arg);

// Per-frame statistics for the engine-information overlay.
struct tagFRAMESTATS
{
    u64 qwUpdateRenderUs, qwSwapUs, qwCounter2, qwCounter3;
    u64 qwUpdateRenderUsSnap, qwSwapUsSnap, qwCounter2Snap, qwCounter3Snap;
    u32 dwTriangles, dwStateChanges, dwTexChanges;
    u32 dwAllocs; // allocator calls of the previous frame
};
extern tagFRAMESTATS FrameStats;

// Local data folder computation of StartUp (exposed for tests): appData,
// documents and temp are the platform folders (empty when missing). Writes the
// folder with a trailing slash into out; false when it does not fit.
bool ComposeLocalDir(const char* appData, const char* documents, const char* temp, const char* maker,
                     const char* code, char* out, size_t outSize);
