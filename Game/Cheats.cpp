#include "Game/Cheats.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Game/Dialog.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Game/MainMenu.h"
#include "Game/Menu2D.h"
#include "Game/Profile.h"
#include "Gui/DevMenu.h"
#include "Gui/TableView.h"
#include "Render/Font.h"
#include "System/Config.h"
#include "System/OSEnv.h"

#include <cstdio>

u32 dwCheatLangIndex;

namespace
{
const u32 kRows[] = {CHEAT_WIN, CHEAT_FAIL, CHEAT_HINTS, CHEAT_CURRENT, CHEAT_ADVANCE, CHEAT_SAFE_FRAME,
                     CHEAT_LANGUAGE};

u32 LanguageCount()
{
    return LanguageTable.dwCount < 16 ? LanguageTable.dwCount : 16;
}

const char* LanguageCode(u32 index)
{
    return index < LanguageCount() ? LanguageTable.entries[index].szCode : "";
}

// One step of a value within 0 .. count - 1: down stops at 0, up at the
// last; with a count of 0 nothing moves.
void StepWithin(u32* value, u32 count, bool down)
{
    if (down)
    {
        if (*value > 0)
            (*value)--;
    }
    else if (count > 0 && *value + 1 < count)
        (*value)++;
}

// The language of the row's index: texts, fonts, the level's and the menus'
// texts again, and the choice into the user configuration.
void SwitchLanguage()
{
    const char* code = LanguageCode(dwCheatLangIndex);
    SetLanguage(code);
    LoadTexts();
    ReloadFonts();
    if (pLevel)
        pLevel->ReloadTexts();
    if (pDialog)
        pDialog->ReloadTexts();
    // The picture menus are loaded again at once; a GUI main menu is made
    // again when the menu state next runs.
    OSEnv.bMenuRebuild = 1;
    if (!HasGuiMainMenu())
        LoadMenuScreens();
    if (pConfigIni)
        pConfigIni->SetString("Config", "LangID", OSEnv.szLangID);
    if (pLog)
        pLog->Printf(3, "Language switched to %s", OSEnv.szLangID);
}

// Opens the tutorial pages as their menu button does, at a page.
void OpenTutorial(u32 page)
{
    tagLEVELOBJ howto = {};
    SafeCopy(howto.szLabel, sizeof(howto.szLabel), "howto");
    MenuButtonHandler(MENUEV_CLICK, &howto);
    if (pHowTo && pHowTo->dwOverlay)
        pHowTo->Open(page);
    if (pLog)
        pLog->Printf(3, "Tutorial: page %u", page + 1);
}

// The profile flag of the current slot: read once when the word is 0, then
// set, written and saved the first time. True when it was set now.
bool FirstTime(u32* word, const char* key)
{
    if (*word == 0 && pProfile)
        *word = pProfile->GetInt(OSEnv.szSlot, key, 0) ? 1 : 0;
    if (*word != 0)
        return false;
    *word = 1;
    if (pProfile)
        pProfile->SetInt(OSEnv.szSlot, key, 1);
    SaveProfile();
    return true;
}
} // namespace

bool CheatMenuLabel(u32 id, char* out, size_t outSize)
{
    if (!out || !outSize)
        return false;
    out[0] = 0;
    switch (id)
    {
    case CHEAT_WIN: snprintf(out, outSize, "Cheat: Win"); return true;
    case CHEAT_FAIL: snprintf(out, outSize, "Cheat: Fail"); return true;
    case CHEAT_HINTS: snprintf(out, outSize, "Cheat: Hints"); return true;
    case CHEAT_CURRENT: snprintf(out, outSize, "Cheat: Current %u", OSEnv.dwLvlNo + 1); return true;
    case CHEAT_ADVANCE: snprintf(out, outSize, "Cheat: Advance %u", OSEnv.dwMaxLvlNo + 1); return true;
    case CHEAT_SAFE_FRAME:
        snprintf(out, outSize, "%s", pLevel && pLevel->bShowSafeFrame ? "Safe Frame: On" : "Safe Frame: Off");
        return true;
    case CHEAT_LANGUAGE: snprintf(out, outSize, "Cheat: %s", LanguageCode(dwCheatLangIndex)); return true;
    default: return false;
    }
}

void AddCheatMenu()
{
    if (!pLevel || !pDevMenu)
        return;
    for (u32 id : kRows)
    {
        char label[64];
        CheatMenuLabel(id, label, sizeof(label));
        pDevMenu->AddItem(nullptr, nullptr, label, "", 0xFFFFFFFFu, id, CheatMenuCommand);
    }
}

u32 CheatMenuCommand(tagCTVITEM* item)
{
    if (!item)
        return 1;
    const bool down = item->dwAction == TV_ACTION_LEFT;
    switch (item->dwItemID)
    {
    case CHEAT_WIN:
        if (pLevel)
        {
            pLevel->dwItemsLeft = 0;
            pLevel->dwTakesRunning = 0;
            if (pLevel->pBonusLevel)
                pLevel->pBonusLevel->fTimeLeft = 0.0f;
        }
        OSEnv.bDevMenuOpen = 0;
        break;
    case CHEAT_FAIL:
        if (pLevel)
            pLevel->fTimeLeft = 0.0f;
        OSEnv.bDevMenuOpen = 0;
        break;
    case CHEAT_HINTS:
        if (pLevel)
            OSEnv.dwHints = pLevel->dwMaxHints;
        break;
    case CHEAT_CURRENT:
        StepWithin(&OSEnv.dwLvlNo, OSEnv.dwLevels, down);
        break;
    case CHEAT_ADVANCE:
        StepWithin(&OSEnv.dwMaxLvlNo, OSEnv.dwLevels, down);
        break;
    case CHEAT_SAFE_FRAME:
        if (pLevel)
            pLevel->bShowSafeFrame = pLevel->bShowSafeFrame ? 0 : 1;
        break;
    case CHEAT_LANGUAGE:
    {
        const u32 before = dwCheatLangIndex;
        StepWithin(&dwCheatLangIndex, LanguageCount(), down);
        if (dwCheatLangIndex != before)
            SwitchLanguage();
        break;
    }
    default:
        return 1;
    }
    char label[64];
    if (CheatMenuLabel(item->dwItemID, label, sizeof(label)))
    {
        if (pDevMenu)
            pDevMenu->SetItemText(item, label);
        if (pLog)
            pLog->Printf(3, "Developer menu: %s", label);
    }
    return 1;
}

void CheckTutorial()
{
    if (IsGuiMenuProduct() || !pLevel || (pDialog && pDialog->dwOverlay))
        return;
    if (FirstTime(&OSEnv.dwTutorial, "Tutorial"))
        OpenTutorial(0);
    if (pLevel->bBonusPlayed && FirstTime(&OSEnv.dwTutorialExt, "TutorialExt"))
        OpenTutorial(4);
}
