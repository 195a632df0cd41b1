// The global environment record shared by the engine and the game.
#pragma once
#include "Core/Types.h"

typedef void (*PFNFRAMEHOOK)();
typedef void (*PFNTEXTHOOK)(const char* text);
typedef void (*PFNMSGBOXDONE)(i32 result);
// The status-text hook formats its arguments: callers pass text from anywhere
// only as the argument of "%s".
typedef void (*PFNSTATUSHOOK)(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One window message as the message pumps see it.
struct tagOSMSG
{
    u32 message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct tagOSENV
{
    // --- engine fields ---
    char szCode[8];           // the four-character product code
    u32 bEngineReady;         // 1 from the start of StartUp to the end of ShutDown
    u32 dwSdkLevel;           // platform SDK level
    u32 bEmulator;            // 1 on this platform
    u32 dwCores;              // processor cores
    u64 dwCpuFlags;           // 0x8000: at least two cores
    u32 dwPlatform;           // the platform word
    u32 dwDipSw;              // the DIP-switch word
    u32 bPortrait;            // width <= height
    i32 dwMsgResult;          // answer of the last message box, -1 none
    u32 bMsgBox;              // an in-game message box is open
    void* pGuiDialog;         // the GUI dialog shown, null when none
    tagOSMSG msg;             // message record of the message pumps
    u32 bFullscreen;          // full screen requested
    u32 bFullscreenApplied;   // the window mode last applied
    u32 dwWidth, dwHeight;    // client size in pixels
    u32 dwDepth;              // colour depth in bits
    f32 fAspect;              // dwWidth / dwHeight
    u32 dwLangIndex;
    char szLangRequested[16];
    char szLangID[16];
    char szEncoding[16];
    u32 bResChosen;
    u32 bGameReady;           // result of GameInit
    PFNFRAMEHOOK pfnUpdate, pfnRender;
    PFNFRAMEHOOK pfnUpdateSaved, pfnRenderSaved;
    PFNFRAMEHOOK pfnDevMenu;
    PFNMSGBOXDONE pfnMsgBoxDone;
    PFNSTATUSHOOK pfnStatus;
    PFNFRAMEHOOK pfnStatusDraw;
    PFNTEXTHOOK pfnTextInput;
    u32 dwKeyBack, dwKeyMenu, dwKeyFullscreen;
    u32 dwBackPressTick;
    u32 bMenuRebuild;         // the menus are rebuilt (window mode changed)
    u32 bBackHintShown;       // the quit hint was shown at dwBackPressTick
    u32 bTextInput, dwTextLen, dwTextMax;
    char szText[256];
    u16 wszText[256];
    u32 bCaptureOnPause;
    u32 bSuspended;
    u32 bMenuInput;
    u32 bQuit;                // quit requested: the next frame shuts down
    u32 bModal;               // a modal screen runs nested frames
    u32 dwGameState;          // the game state word (engine states 32..36)
    u32 dwPrevGameState;      // state of the last frame
    u32 dwPausedGameState;    // state saved when the window lost the focus
    u32 dwStateTick;          // game-clock time of the last state change
    u32 dwNextGameState;      // state entered when the running fade-out ends
    // --- developer menu and engine-information overlay ---
    u32 bDevMenuOpen;         // 1 while the developer menu is open (its table view exists)
    u32 dwDevMenuGameState;   // the game state the developer menu stands over
    u32 dwShowInfo;           // overlay: 0 off, 1 input and timing, 2 statistics, 3 with a full-screen viewer
    u32 dwShowTexture;        // texture viewer: 0 off, n the n-th texture of the registry
    // --- game fields: progress and the profile slots ---
    u32 dwMapScene;           // scene picked on the map
    u32 dwLevels;             // records in use in the level table
    u32 dwLvlNo;              // current level, 0-based
    u32 dwMaxLvlNo;           // highest level reached
    u32 dwScore;              // total score
    u32 dwHints;              // hints available
    u32 dwTutorial;           // 1: the first-play tutorial was shown
    u32 dwTutorialExt;        // the same for the bonus-round tutorial
    u32 dwSlot;               // current profile slot, 0 to 2
    char szSlot[2];           // section name of the current slot
    struct
    {
        char szName[32];      // player name, UTF-8; empty = free slot
    } Slots[3];
    char szArchivePath[MAX_PATH_LEN];
    char szDataArchive[MAX_PATH_LEN];
    char szAppDir[MAX_PATH_LEN];
    char szLocalDir[MAX_PATH_LEN];
    char szLogPath[MAX_PATH_LEN];
    char szConfigPath[MAX_PATH_LEN];
};

extern tagOSENV OSEnv;

// Engine states of the game state word.
enum
{
    GS_SUSPENDED = 32,  // the window lost the focus
    GS_WAIT_TOUCH = 33, // waits for a tap after a suspension
    GS_RESUME = 34,     // the frame loop restores dwPausedGameState
    GS_DEVMENU = 36     // the developer menu is open
};
