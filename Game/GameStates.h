// The game states of OSEnv.dwGameState (the engine's own states 32 to 36 are
// in System/OSEnv.h).
#pragma once

enum : unsigned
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
