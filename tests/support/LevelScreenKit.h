// The screen and game state a level is drawn in by the render tests: a
// w x h game screen of the 0720 pictures with its 4:3 safe area centred, an
// English player in play with three hints, and frames at the nominal rate.
#pragma once

#include "Core/Clock.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "Game/GameStates.h"
#include "System/CamView.h"
#include "System/OSEnv.h"

inline void SetLevelScreen(i32 w, i32 h)
{
    InitMathConstants();
    cv.dwGameWidth = (u32)w;
    cv.dwGameHeight = (u32)h;
    SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
    const i32 safe = h * 4 / 3;
    cv.rcSafe[0] = (w - safe) / 2;
    cv.rcSafe[1] = 0;
    cv.rcSafe[2] = cv.rcSafe[0] + safe;
    cv.rcSafe[3] = h;
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
    OSEnv.dwScore = 0;
    OSEnv.dwHints = 3;
    OSEnv.dwLvlNo = 0;
    OSEnv.dwGameState = GS_PLAY;
    fFI = 1.0f;
    fFrameRate = 60.0f;
}
