// The game state machine: the states of the game state word, the per-frame
// hooks that advance and draw them, and the screen fade they switch through.
#pragma once
#include "Core/Types.h"
#include "Render/Font.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

class CGuiDialog;

// Game states (the engine's own 32..36 are in OSEnv.h).
enum : u32
{
    GS_INIT = 0,
    GS_LOGOS = 1,
    GS_TITLE = 2,
    GS_LOAD_SCREENS = 3,
    GS_SCREENS_LOADED = 4,
    GS_MENU = 5,
    GS_CREDITS = 11,
    GS_MAP = 13,
    GS_LOAD_LEVEL = 14,
    GS_PLAY = 17,
    GS_WON = 18,
    GS_FAILED = 19,
    GS_PAUSE = 22,
    GS_QUIT_LEVEL = 30,
    GS_OUTRO = 31,
    GS_QUIT = 37
};

// Phases of the global screen fade (RenderState.FadePhase).
enum : u32
{
    FADE_IDLE = 0,
    FADE_IN = 1,
    FADE_OUT = 2,
    FADE_IN_DONE = 3,
    FADE_OUT_DONE = 4
};

// Product families the state machine tells apart.
enum : u32
{
    PRODUCT_ZUMR = 0,     // the level viewer: level-select dialog
    PRODUCT_WYLT = 1,     // GUI main menu and a title picture
    PRODUCT_QEFA = 2,
    PRODUCT_LAUNCHER = 3, // the launcher of sibling programs
    PRODUCT_OTHER = 4
};
// The family of OSEnv.szCode.
u32 GameProduct();
// Products whose main menu is a GUI dialog and whose level type is the one
// chosen in the menu.
bool IsGuiMenuProduct();

// The full-screen picture of the logos, title, credits and outro.
extern HTEX htexSplash;
extern tagITEXINFO SplashInfo;
extern f32 fSplashStart;
extern HFNT hfntTitle;
extern char szLogoList[256];
// The GUI main menu while it exists.
extern CGuiDialog* pMainDialog;

// Fade-in: FadeValue 0, phase 1. Fade-out: FadeValue 1, phase 2.
void StartFadeIn();
void StartFadeOut();
// The screen fade's phase.
u32 GetFadePhase();
// The phase for a state's frame: a finished fade-in is taken as idle (and
// the phase set so).
u32 SettleFadePhase();

// The per-frame hooks.
void GameUpdate();
void GameRender();

// Releases what the state machine holds (splash picture, title font, main
// dialog); the game's exit calls it.
void FreeGameStates();
