// The game's rows of the developer menu (win or fail the running level,
// refill hints, move the current and highest level, the safe-frame overlay,
// the language) and the first-play tutorial trigger.
#pragma once
#include "Core/Types.h"

struct tagCTVITEM;

// Row ids of the game's developer-menu rows.
enum : u32
{
    CHEAT_WIN = 258,
    CHEAT_FAIL = 260,
    CHEAT_HINTS = 262,
    CHEAT_CURRENT = 264,
    CHEAT_ADVANCE = 266,
    CHEAT_SAFE_FRAME = 268,
    CHEAT_LANGUAGE = 270
};

// The language row's index into the language table; the game's start sets
// it to the engine's current language.
extern u32 dwCheatLangIndex;

// The developer menu's builder hook (OSEnv.pfnDevMenu): appends the game's
// rows while the level object exists.
void AddCheatMenu();
// The rows' callback: acts on the row's id, counting down for a tap on the
// row's left half and up otherwise, and relabels the row. Always 1.
u32 CheatMenuCommand(tagCTVITEM* item);
// The label of a row for the current values; false for other ids.
bool CheatMenuLabel(u32 id, char* out, size_t outSize);

// Called every idle frame of a running level: opens the tutorial pages the
// first time a player plays a level, and at the bonus round's page the first
// time a bonus round runs (products with picture menus only).
void CheckTutorial();
