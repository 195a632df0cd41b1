// Fuzz target: the game configuration parser and the Level.ini reader (level
// and HUD rules). The first byte picks the reader and the screen type; the
// rest is the file. Pictures are never loaded.
#include "Core/IniFile.h"
#include "Core/MemoryManager.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"

#include <cstdint>

static HTEX NoPicture(const char*, f32*, f32*)
{
    return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    pfnLevelPicture = NoPicture;
    CIniFile ini;
    ini.ParseText(data + 1, (u32)(size - 1));
    switch (data[0] % 3)
    {
    case 0:
    {
        GameCfg = GameCfgDefaults;
        ReadGameConfigValues(&ini);
        CIniFile out;
        WriteGameConfigValues(&out);
        break;
    }
    case 1:
    {
        CLevel2D screen;
        screen.dwType = (data[0] >> 2) % LT_COUNT;
        tagLEVELOBJ* objects = nullptr;
        u32 count = 0;
        ReadLevelObjects(&screen, &ini, "fuzz/", &objects, &count, nullptr);
        MemFree(objects);
        break;
    }
    default:
    {
        CLevel2D screen;
        screen.dwHudObjects = ReadHudObjectsFrom(&screen, &ini, "fuzz/", &screen.pHudObjects);
        break;
    }
    }
    return 0;
}
