// The match-3 round in the engine's own window, inside a won level: the game
// starts as the program starts it (configuration of the product code, fonts,
// sounds), the round is loaded from the folder "M3", the demo level "H01"
// with its HUD is loaded, started and reported won, and when the level
// number in ZUMR_M3_LEVEL (1-based, default 1) is a multiple of the
// configured bonus frequency the level hands over to the round. The level
// then updates and draws as in play (its scene, the round, the round's HUD
// with the skip button). Once the countdown is over and the board has
// settled, a prepared board is laid on it, and the screen points of a swipe
// that makes a run and of the skip button are logged. Score changes and the
// round's end are logged too, for the window script test that drives the
// round with xdotool. Every change of pointer 0 as a frame takes it goes to
// standard output as "ptr <pressed> <x> <y>", so that the test can wait for
// each step of its swipe to be taken.
#include "Audio/SoundManager.h"
#include "Core/Log.h"
#include "Game/Game.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Match3.h"
#include "Render/RenderTarget.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
CMatch3* pRound = nullptr;
bool bLaid = false, bEnded = false;
u32 dwLastScore = 0;
char szLastPointer[64] = "";

void Say(const char* text)
{
    if (pLog)
        pLog->Printf(3, "%s", text);
    printf("%s\n", text);
    fflush(stdout);
}

// The screen point over a cell's centre through the round's view.
void CellOnScreen(i32 col, i32 row, i32* x, i32* y)
{
    const f32 S = bv.fScale;
    const f32 sx = pRound->fBoardX + ((f32)col + 0.5f) * pRound->fCellW;
    const f32 sy = pRound->fBoardY + ((f32)row + 0.5f) * pRound->fCellH;
    *x = (i32)std::lround((sx - (f32)OSEnv.dwWidth * bv.vOrigin[0]) * S);
    *y = (i32)std::lround((sy - (f32)OSEnv.dwHeight * bv.vOrigin[1]) * S);
}

bool Settled()
{
    for (i32 i = 0; i < pRound->dwColumns * pRound->dwRows; i++)
        if (pRound->Cells[i].dwCellFlags & (M3F_MOVING | M3F_POPPING))
            return false;
    return true;
}

// Kinds (x / 2 + y) mod 6: no run, many moves; moving the block at (2, 1)
// up makes row 1 begin with three blocks of kind 1.
void LayBoard()
{
    for (i32 y = 0; y < pRound->dwRows; y++)
        for (i32 x = 0; x < pRound->dwColumns; x++)
        {
            tagM3CELL* c = pRound->CellAt(x, y);
            *c = tagM3CELL{(x / 2 + y) % (i32)pRound->dwBlocks, -1, 0, 1.0f, {0, 0}, {0, 0}};
        }
    i32 x0, y0, x1, y1;
    CellOnScreen(2, 1, &x0, &y0);
    CellOnScreen(2, 0, &x1, &y1);
    const RECT& k = pRound->rcSkip;
    char line[160];
    snprintf(line, sizeof(line), "Match3 ready: swipe %d %d %d %d skip %d %d", (int)x0, (int)y0, (int)x1, (int)y1,
             (int)((k.left + k.right) / 2), (int)((k.top + k.bottom) / 2));
    Say(line);
}

// A demo level and its HUD, loaded and started as the level state does.
bool LoadLevel()
{
    char path[MAX_PATH_LEN] = "H01", hud[MAX_PATH_LEN] = "HUD";
    if (!pLevel || !FindLevelFile(path, sizeof(path)) || !pLevel->Load(LT_WORDS, path, "H01"))
        return false;
    if (FindLevelFile(hud, sizeof(hud)))
        pLevel->LoadHud(hud, 0);
    pLevel->Start();
    pLevel->bBonusPlayed = 0;
    return true;
}

u32 HostInit()
{
    if (!GameInit())
        return 0;
    OSEnv.bMenuInput = 0;
    if (!pBonus)
        pBonus = new CMatch3();
    pRound = pBonus;
    LoadBonusRound();
    const char* level = getenv("ZUMR_M3_LEVEL");
    const long n = level ? strtol(level, nullptr, 10) : 1;
    OSEnv.dwLvlNo = n > 0 ? (u32)(n - 1) : 0;
    char line[160];
    if (!LoadLevel())
    {
        Say("Match3: the demo level H01 did NOT load");
        return 1;
    }
    // The level is won: its result is reported, then the round may follow.
    OSEnv.dwGameState = GS_WON;
    LevelResult = LR_WON;
    pLevel->ReportResult();
    if (StartBonusRound(pLevel))
        snprintf(line, sizeof(line), "Match3: round after level %u of %s, score %u", (unsigned)(OSEnv.dwLvlNo + 1),
                 OSEnv.szCode, (unsigned)OSEnv.dwScore);
    else
        snprintf(line, sizeof(line), "Match3: no round after level %u of %s (kinds %u, every %u levels)",
                 (unsigned)(OSEnv.dwLvlNo + 1), OSEnv.szCode, (unsigned)pRound->dwBlocks,
                 (unsigned)GameCfg.dwM3Freq);
    Say(line);
    dwLastScore = OSEnv.dwScore;
    return 1;
}

void HostExit()
{
    if (pLevel)
        pLevel->pBonusLevel = nullptr;
    delete pRound;
    pRound = pBonus = nullptr;
    GameExit();
}

void ReportPointer()
{
    if (!pInput)
        return;
    const tagPOINTERSTATE& p = pInput->State[0];
    char line[64];
    snprintf(line, sizeof(line), "ptr %u %d %d", p.bPressed ? 1u : 0u, p.x, p.y);
    if (strcmp(line, szLastPointer) != 0)
    {
        snprintf(szLastPointer, sizeof(szLastPointer), "%s", line);
        printf("%s\n", line);
        fflush(stdout);
    }
}

void HostUpdate()
{
    ReportPointer();
    if (!pLevel || !pLevel->pBonusLevel)
        return;
    if (OSEnv.dwGameState == GS_PLAY)
        pLevel->Update();
    if (!bLaid && pRound->fTimeLeft <= pRound->fTimeLimit && bv.fScale >= bv.fZoomMax && Settled())
    {
        LayBoard();
        bLaid = true;
    }
    char line[128];
    if (OSEnv.dwScore != dwLastScore)
    {
        snprintf(line, sizeof(line), "Match3: score %u (+%d)", (unsigned)OSEnv.dwScore,
                 (int)(OSEnv.dwScore - dwLastScore));
        Say(line);
        dwLastScore = OSEnv.dwScore;
    }
    if (!bEnded && OSEnv.dwGameState == GS_WON)
    {
        snprintf(line, sizeof(line), "Match3: round over, result %u", (unsigned)LevelResult);
        Say(line);
        bEnded = true;
    }
}

void HostRender()
{
    BeginFrame(0);
    BeginScene();
    if (pLevel && pLevel->pBonusLevel)
        pLevel->Render();
    EndScene();
    EndFrame();
}
} // namespace

int main(int argc, char** argv)
{
    static const tagGAMEHOOKS hooks = {HostInit, HostExit, HostUpdate, HostRender};
    SetGameHooks(&hooks);
    return ShellMain(argc, argv, CreateApplication);
}
