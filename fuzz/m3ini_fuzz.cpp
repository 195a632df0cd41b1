// Fuzz target: the match-3 round's level file (board, block kinds, numbers,
// skip button), then a fresh board and a few frames of the round on it.
// Pictures are never loaded.
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Game/GameConfig.h"
#include "Game/Match3.h"
#include "Render/RenderState.h"
#include "System/OSEnv.h"

#include <cstdint>

static HTEX NoPicture(const char*, f32*, f32*)
{
    return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    pfnLevelPicture = NoPicture;
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    RenderState.FadeSpeed = 0.0625f;
    fFI = 1.0f;
    fFrameRate = 60.0f;
    CIniFile ini;
    ini.ParseText(data, (u32)size);
    CMatch3 round;
    round.ReadLevelFile(&ini, "fuzz/", "fuzz");
    if (round.dwBlocks)
    {
        round.Start();
        for (int f = 0; f < 8; f++)
        {
            round.Update();
            round.StepCells();
        }
    }
    return 0;
}
