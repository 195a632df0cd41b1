#include "System/OSWrap.h"
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Folders.h"
#include "WaitCursor.h"
#include "System/Config.h"
#include "System/Crash.h"
#include "Media/Media.h"
#include "System/Input.h"
#include "System/OSUtil.h"
#include "System/SysMsg.h"
#include "Render/RenderDevice.h"
#include "Render/VirtualRes.h"
#include "Scene/Camera.h"
#include "Scene/CollisionMeshes.h"
#include "Scene/Sky.h"
#include "Scene/Terrain.h"
#include "Scene/TrackPlayer.h"
#include "Shell/PVRShell.h"
#include "System/Product.h"
#include "System/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <time.h>

tagOSENV OSEnv;
OSWrap* pApp = nullptr;

static tagGAMEHOOKS g_GameHooks;

void SetGameHooks(const tagGAMEHOOKS* hooks)
{
    if (hooks)
        g_GameHooks = *hooks;
    else
        memset(&g_GameHooks, 0, sizeof(g_GameHooks));
}

// Swap interval of the option "-s".
static int g_iSwapInterval = 1;

PVRShell* CreateApplication()
{
    pApp = new OSWrap();
    return pApp;
}

OSWrap::OSWrap()
{
}

OSWrap::~OSWrap()
{
    if (pApp == this)
        pApp = nullptr;
}

void SetPlatformInfo(u32 sdkLevel, u32 emulator, const char* language, const char* archivePath, const char* localDir)
{
    OSEnv.dwSdkLevel = sdkLevel;
    OSEnv.bEmulator = emulator;
    SetLanguage(language);
    SafeCopy(OSEnv.szArchivePath, sizeof(OSEnv.szArchivePath), archivePath);
    SafePrintf(OSEnv.szAppDir, sizeof(OSEnv.szAppDir), "%s/%s/", szMakerFolder, szProductCode);
    SafeCopy(OSEnv.szLocalDir, sizeof(OSEnv.szLocalDir), localDir);
    OSEnv.bMenuInput = 1;
}

bool OSWrap::InitApplication()
{
    // The sound device opens on a thread of its own while the framework
    // makes the window and the GL context; the sound manager takes it.
    SoundDeviceOpenEarly();
    int width = 1280, height = 720, depth = 16;
    g_iSwapInterval = 1;
    ShellSetTextPref(0, szProductCode);
    ShellSetBoolPref(SHELL_PREF_NOSWAP, true);
    ShellSetWindowCreator(CreateMainWindow);

    // The command file's line goes in front of the process command line, so
    // the process's own options win.
    const char* cmd = ReadCommandFile();
    if (cmd)
    {
        char line[1024];
        SafeCopy(line, sizeof(line), cmd);
        line[strcspn(line, "\r\n")] = 0;
        ShellPrependCommandLine(line);
    }

    for (int i = 0; i < ShellOptionCount(); ++i)
    {
        const char* name = ShellOptionName(i);
        const char* value = ShellOptionValue(i);
        if (!strcasecmp(name, "-dipsw"))
        {
            unsigned v = 0;
            if (sscanf(value, "%x", &v) == 1)
                OSEnv.dwDipSw = v;
        }
        else if (!strcasecmp(name, "-f"))
            OSEnv.bFullscreen = (u32)atoi(value);
        else if (!strcasecmp(name, "-w"))
            width = atoi(value);
        else if (!strcasecmp(name, "-h"))
            height = atoi(value);
        else if (!strcasecmp(name, "-d"))
            depth = atoi(value);
        else if (!strcasecmp(name, "-s"))
            g_iSwapInterval = atoi(value);
    }
    // Sizes the window can have.
    if (width < 1 || width > 16384)
        width = 1280;
    if (height < 1 || height > 16384)
        height = 720;
    if (depth != 16 && depth != 24 && depth != 32)
        depth = 16;

    char lang[16];
    PlatformGetLocaleLanguage(lang, sizeof(lang));
    SetPlatformInfo(9, 1, lang, "", "");

    OSEnv.dwPlatform = 0x10000000;
    dwReqWidth = (u32)width;
    dwReqHeight = (u32)height;
    dwReqDepth = (u32)depth;
    OSEnv.dwWidth = dwReqWidth;
    OSEnv.dwHeight = dwReqHeight;
    OSEnv.dwDepth = dwReqDepth;
    // The window of a start in a window, which Alt+Enter also leads to from
    // full screen: the requested size made the product's (the height of its
    // nearest resolution at the requested aspect).
    const u32 askedW = dwReqWidth, askedH = dwReqHeight;
    const f32 askedAspect = (f32)askedW / (f32)askedH;
    u32 windowW = askedW, windowH = askedH;
    PickResolution(askedW, askedH, askedAspect, &windowW, &windowH);
    SetWindowedSize(windowW, windowH);
    // Full screen: the requested size becomes the screen's.
    const bool fullscreen = CalcWindowSize(0);
    ShellSetBoolPref(SHELL_PREF_FULLSCREEN, fullscreen);
    const u32 screenW = dwReqWidth, screenH = dwReqHeight;
    // The game's resolution: chosen for the size asked in a window (which
    // gives the window's size again), for the screen in full screen.
    if (fullscreen)
        SelectResolution(screenW, screenH, (f32)screenW / (f32)screenH);
    else
        SelectResolution(askedW, askedH, askedAspect);
    // The renderer, the fonts and the game start at the frame fitted to the
    // window, in full screen as in a window: a full-screen start is laid out
    // and lettered as a window of the screen's size, whatever -w and -h said.
    OSEnv.dwWidth = dwReqWidth;
    OSEnv.dwHeight = dwReqHeight;
    // That frame is what the scene and every text are drawn into, whatever
    // size the window showing it gets below.
    SetRealFrameSize(dwReqWidth, dwReqHeight);
    if (!fullscreen)
    {
        // The window opens no larger than the screen; the scene chosen for
        // the requested size stays and is scaled to it.
        u32 width = dwReqWidth, height = dwReqHeight;
        FitWindowToScreen(&width, &height);
        CalcOuterWindowSize(dwReqWidth, dwReqHeight);
        OSEnv.dwWidth = width;
        OSEnv.dwHeight = height;
    }

    // A full-screen window is made at the screen's size; its configure event
    // brings the screen size to the resize path.
    ShellSetWindowParams((int)(fullscreen ? screenW : OSEnv.dwWidth), (int)(fullscreen ? screenH : OSEnv.dwHeight),
                         (int)OSEnv.dwDepth, g_iSwapInterval);
    SetScreenSize(OSEnv.dwWidth, OSEnv.dwHeight);
    return true;
}

bool OSWrap::QuitApplication()
{
    // A run that ended before the sound manager was made.
    SoundDeviceOpenCancel();
    return true;
}

bool OSWrap::InitView()
{
    ShellSetBoolPref(SHELL_PREF_INFO, true);
    ShellPrintInfo();
    DebugOutput("\r\n");
    StartUp();
    return true;
}

bool OSWrap::ReleaseView()
{
    ShutDown();
    return true;
}

bool ComposeLocalDir(const char* appData, const char* documents, const char* temp, const char* maker,
                     const char* code, char* out, size_t outSize)
{
    bool ok;
    if (appData && *appData)
        ok = SafePrintf(out, outSize, "%s%s%s/%s/", appData, appData[strlen(appData) - 1] == '/' ? "" : "/", maker,
                        code);
    else
    {
        const char* base = documents && *documents ? documents : (temp && *temp ? temp : "/tmp");
        ok = SafePrintf(out, outSize, "%s%s%s/", base, base[strlen(base) - 1] == '/' ? "" : "/", code);
    }
    return ok;
}

void StartUp()
{
    if (OSEnv.bEngineReady)
        return;
    InstallCrashHandler();
    OSEnv.bEngineReady = 1;

    OSEnv.dwCores = GetCpuCoreCount();
    OSEnv.dwCpuFlags = 0;

    ComputeLocalDir();

    // The log.
    if (!SafePrintf(OSEnv.szLogPath, sizeof(OSEnv.szLogPath), "%s%s.log.txt", OSEnv.szLocalDir, OSEnv.szCode))
        OSEnv.szLogPath[0] = 0;
    new CLog(OSEnv.szLogPath, 4);
    if (pLog)
    {
        pLog->Printf(4, "%s built on %s %s", OSEnv.szCode, __DATE__, __TIME__);
        pLog->Printf(4, "Release Build");
        pLog->Printf(4, "%s", sizeof(void*) == 8 ? "x86_64" : "i386");
        pLog->Printf(4, "SDK: %d, %s, %s", OSEnv.dwSdkLevel, OSEnv.bEmulator ? "Emulator" : "Device",
                     OSEnv.szLangRequested);
        pLog->Printf(4, "%d CPU core(s)", OSEnv.dwCores);
    }
    if (OSEnv.dwCores >= 2)
        OSEnv.dwCpuFlags |= 0x8000;
    if (pLog)
    {
        pLog->Printf(4, "Platform: Mobile Emulator");
        pLog->Printf(4, "DIP switch is 0x%08x", OSEnv.dwDipSw);
        pLog->Printf(4, "Local dir is %s", OSEnv.szLocalDir);
        if (const char* note = LocalDirFallbackNote())
            pLog->Printf(3, "%s", note);
    }
    LogWindowStartNotes();

    SafePrintf(OSEnv.szDataArchive, sizeof(OSEnv.szDataArchive), "%sData.zip", szAssetsFolder);
    new CXFile(OSEnv.szArchivePath, OSEnv.szDataArchive);
    if (pXFile)
        pXFile->SetBaseDir(OSEnv.szAppDir);

    InitMathConstants();
    SetRandSeed((u32)time(nullptr));

    pGameClock = new CGameClock();
    if (pGameClock)
        pGameClock->Resume();
    pInput = new CInput();

    // Engine singletons, in their order.
    new CSoundManager();
    // Music plays in the sound effects' context (one context's mixing
    // buffers instead of two).
    if (pSoundManager && pSoundManager->bReady)
        MediaSetAudioDevice(pSoundManager->pDevice, pSoundManager->pContext);
    for (u32 i = 0; i < 3; ++i)
        pMusic[i] = new CWMFile(i);
    // The 3D world's camera set and track player.
    new CCameraSet();
    new CTrackPlayer();
    pCollision = new CCollisionMeshes();
    // The environment and the terrain (empty until a scene sets them up).
    pSky = new CSky();
    pTerrain = new CTerrain();

    InitRenderDefaults();
    SetupAssets();
    OSEnv.pfnUpdate = g_GameHooks.pfnGameUpdate;
    OSEnv.pfnRender = g_GameHooks.pfnGameRender;

    SafePrintf(OSEnv.szConfigPath, sizeof(OSEnv.szConfigPath), "%s%s.cfg.txt", OSEnv.szLocalDir, OSEnv.szCode);
    // A missing configuration file gives an empty object.
    pConfigIni = new CIniFile(OSEnv.szConfigPath);
    ReadConfig();
    LoadTexts();
    pSceneIni = new CIniFile();

    if (!InitRenderer())
    {
        if (pLog)
            pLog->Printf(3, "Critical error during initialization, quitting...");
        ShowSystemMessage("Critical error during initialization, application has to quit!", 1);
        OSEnv.bQuit = 1;
        ShellSetExitCode(1);
        return;
    }

    OSEnv.bGameReady = g_GameHooks.pfnGameInit ? g_GameHooks.pfnGameInit() : 1;
    if (OSEnv.bGameReady)
    {
        ResetFrameClock();
        PlatformSetArrowCursor();
    }
    else
    {
        OSEnv.bQuit = 1;
        ShellSetExitCode(1);
    }
}

void ShutDown()
{
    if (!OSEnv.bEngineReady)
        return;
    if (OSEnv.bGameReady)
    {
        if (g_GameHooks.pfnGameExit)
            g_GameHooks.pfnGameExit();
        OSEnv.bGameReady = 0;
    }
    // The sky and the terrain hand back their textures and GL buffers while
    // the renderer still knows them.
    if (pTerrain)
        pTerrain->Reset();
    if (pSky)
        pSky->Release();
    ShutdownRenderer();
    delete pSceneIni;
    pSceneIni = nullptr;
    delete pTerrain;
    pTerrain = nullptr;
    delete pSky;
    pSky = nullptr;
    delete pCollision;
    pCollision = nullptr;
    delete pTextsIni;
    pTextsIni = nullptr;
    if (pConfigIni)
        pConfigIni->SavePlain(OSEnv.szConfigPath);
    delete pConfigIni;
    pConfigIni = nullptr;
    delete pTrackPlayer;
    delete pCameraSet;
    for (u32 i = 0; i < 3; ++i)
    {
        delete pMusic[i];
        pMusic[i] = nullptr;
    }
    MediaSetAudioDevice(nullptr);
    delete pSoundManager;
    pSoundManager = nullptr;
    delete pInput;
    pInput = nullptr;
    delete pGameClock;
    pGameClock = nullptr;
    delete pXFile;
    pXFile = nullptr;
    delete pLog;
    pLog = nullptr;
    RestoreCrashHandler();
    OSEnv.bEngineReady = 0;
}
