/*
 * Builds and drives the GUI main menu dialog chosen by product: a level-select table for
 * PRODUCT_ZUMR, a title menu for PRODUCT_WYLT, and a launcher of sibling programs otherwise.
 * OpenMainDialog creates pMainDialog with one of the three message procedures. Each procedure
 * handles activation, clicks on the menu widget ids and the back message. Leaving the menu goes
 * through FadeTo, which stores the next game state in OSEnv before starting a fade-out. The
 * item-list mode that the menus show and cycle lives in pLevel->dwType, and the level select reads
 * LevelTable through FillLevelList.
 */
#include "Game/MainMenu.h"
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "Render/VirtualRes.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/Product.h"
#include "System/SysMsg.h"

#include <initializer_list>

namespace
{
CTableView* LevelTableView(CGuiDialog* dialog)
{
    // Null when there is no dialog, no widget with MENU_ID_TABLE, or a widget that is not a
    // CImageTable.
    CImageTable* t = dialog ? dynamic_cast<CImageTable*>(dialog->Find(MENU_ID_TABLE)) : nullptr;
    return t ? t->pTable : nullptr;
}

u32 CurrentMode()
{
    // Without a loaded level, the menus show and log LT_WORDS.
    return pLevel ? pLevel->dwType : (u32)LT_WORDS;
}

void ShowModeLabel(CGuiDialog* dialog, const char* const* keys)
{
    // The mode is taken modulo 3, so any type value picks one of the three keys.
    dialog->SetText(MENU_ID_MODE, GetText(keys[CurrentMode() % 3], 1));
}

const char* const kLevelSelectModes[3] = {"IDS_LABEL_WORDS", "IDS_LABEL_PICTURES", "IDS_LABEL_SHAPES"};
const char* const kMainMenuModes[3] = {"IDS_LABEL_WORDS", "IDS_LABEL_PICS", "IDS_LABEL_SHAPES"};

// Cycles the loaded level's type through 0, 1 and 2, with 2 wrapping to 0; without a level nothing
// changes.
void NextMode()
{
    if (pLevel)
        pLevel->dwType = (pLevel->dwType + 1) % 3;
}

void FadeTo(u32 state)
{
    // The state is stored before the fade starts, so it is in place when the fade-out ends.
    OSEnv.dwNextGameState = state;
    StartFadeOut();
}

void PlayMenuMusic()
{
    if (pMusic[0])
        pMusic[0]->PlayMusic("Menu", 1);
}
} // namespace

bool HasGuiMainMenu()
{
    const u32 p = GameProduct();
    return p == PRODUCT_ZUMR || p == PRODUCT_WYLT || p == PRODUCT_LAUNCHER;
}

const char* ModeLabelKey(u32 type)
{
    // Uses the level-select keys, whose picture label differs from the main menu's.
    return kLevelSelectModes[type % 3];
}

void PlaySelectSound(i32)
{
    if (pSoundManager && sndSelect)
        pSoundManager->Play(sndSelect, 0);
}

bool OpenProductPage(const char* key)
{
    char url[1024];
    // A missing meta line and an empty one are treated alike: the miss is logged, false is
    // returned and no page opens.
    if (!GetMetaLine(key, url, sizeof(url)) || !url[0])
    {
        if (pLog)
            pLog->Printf(3, "No %s for %s", key, OSEnv.szCode);
        return false;
    }
    return OpenURL(url);
}

void OpenMainDialog()
{
    // A call while a dialog already exists does nothing.
    if (pMainDialog || !HasGuiMainMenu())
        return;
    SetVirtualResolution(1, cv.dwMenuWidth, cv.dwMenuHeight, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
    // The menu scene shows the menu of the game's scene size scaled: its
    // letters follow the scene's height, not the frame's.
    SetGuiMenuScene(cv.dwMenuHeight, cv.dwGameWidth, cv.dwGameHeight);
    EnterVirtualResolution();
    // ZUMR and WYLT each get their own definition file and procedure; every other product with a
    // GUI menu gets the launcher procedure.
    switch (GameProduct())
    {
    case PRODUCT_ZUMR:
        pMainDialog = new CGuiDialog("Data/GUI/DlgMainMenu.ini", LevelSelectDialogProc);
        break;
    case PRODUCT_WYLT:
        pMainDialog = new CGuiDialog("Data/MenuMain/MenuMain.ini", MainMenuDialogProc);
        break;
    default:
        pMainDialog = new CGuiDialog("Data/GUI/DlgMainMenu.ini", LauncherMenuProc);
        break;
    }
    LeaveVirtualResolution();
    // The new dialog has the current language's texts.
    OSEnv.bMenuRebuild = 0;
    StartTimedEvent("MainMenu");
    if (pMainDialog)
        pMainDialog->Activate();
    StartFadeIn();
}

void CloseMainDialog()
{
    if (!pMainDialog)
        return;
    delete pMainDialog;
    pMainDialog = nullptr;
    // Zero sizes end the menu scene that OpenMainDialog set up.
    SetGuiMenuScene(0, 0, 0);
    // Closes the timed event started in OpenMainDialog and logs the state the menu led to.
    EndTimedEvent("MainMenu", "Next state: %u", OSEnv.dwNextGameState);
}

void FillLevelList(CGuiDialog* dialog)
{
    CTableView* table = LevelTableView(dialog);
    if (table)
    {
        table->Clear();
        // Rows are capped at both dwLevels and the table size; each row's item value is its level
        // index.
        for (u32 i = 0; i < OSEnv.dwLevels && i < LEVEL_TABLE_SIZE; i++)
            table->AddItem(nullptr, nullptr, LevelTable[i].szPath, "", 0xFFFFFFFFu, i, nullptr);
        table->SetSelection((i32)OSEnv.dwLvlNo);
        // Scrolls the selected row to the top: a cell height of 40 and level 3 give a scroll of
        // 120.
        table->SetScroll((f32)table->GetCellHeight() * (f32)OSEnv.dwLvlNo);
    }
    const u32 rows = table ? table->GetItemCount() : 0;
    // With no rows, the table, play and mode buttons are all disabled, so nothing can be started.
    const u32 state = rows ? GUI_NORMAL : GUI_DISABLED;
    for (u32 id : {(u32)MENU_ID_TABLE, (u32)MENU_ID_PLAY, (u32)MENU_ID_MODE})
        dialog->SetState(id, state);
    ShowModeLabel(dialog, kLevelSelectModes);
    if (pLog && !table)
        pLog->Printf(3, "Level select: %u levels, but the dialog has no level list: none can be chosen",
                     OSEnv.dwLevels);
    else if (pLog)
    {
        pLog->Printf(3, "Level select: %u levels, level %u selected, item list %u", rows, OSEnv.dwLvlNo + 1,
                     CurrentMode());
        for (u32 i = 0; i < rows; i++)
            pLog->Printf(4, "Level select: row %u: %s", i, LevelTable[i].szPath);
    }
}

u32 LevelSelectDialogProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32)
{
    // Only the low 16 bits of message select the case. Each branch returns 1, except a click on
    // play with a valid row or on quit, which returns 0 after starting the fade.
    switch (message & 0xFFFF)
    {
    case GUIMSG_ACTIVATE:
        ResetFrameClock();
        dialog->StaggerButtons(0.0f, -0.125f);
        // The level viewer plays no music: neither here nor in its levels.
        FillLevelList(dialog);
        return 1;
    case GUIMSG_WIDGET:
    {
        if (!(param & GUIE_CLICK0) || !widget)
            return 1;
        switch (widget->dwID)
        {
        case MENU_ID_PLAY:
        {
            CTableView* table = LevelTableView(dialog);
            if (!table)
                return 1;
            // Only a row of the table is played: no selection plays nothing.
            const i32 row = table->GetSelection();
            // The row must exist both in the widget and in the level table.
            if (row < 0 || (u32)row >= table->GetItemCount() || (u32)row >= OSEnv.dwLevels)
                return 1;
            OSEnv.dwLvlNo = (u32)row;
            FadeTo(GS_LOAD_LEVEL);
            return 0;
        }
        case MENU_ID_MODE:
            NextMode();
            ShowModeLabel(dialog, kLevelSelectModes);
            if (pLog)
                pLog->Printf(3, "Level select: item list %u", CurrentMode());
            return 1;
        case MENU_ID_REBUILD:
            // A rebuild re-reads the configuration, so the table can change length; FillLevelList
            // then reselects the clamped current level.
            BuildLevelTable();
            FillLevelList(dialog);
            return 1;
        case MENU_ID_QUIT:
            FadeTo(GS_QUIT);
            return 0;
        default:
            return 1;
        }
    }
    case GUIMSG_BACK:
        FadeTo(GS_QUIT);
        return 1;
    default:
        return 1;
    }
}

u32 MainMenuDialogProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32)
{
    switch (message & 0xFFFF)
    {
    case GUIMSG_ACTIVATE:
        ResetFrameClock();
        dialog->StaggerButtons(0.0f, -0.125f);
        // This menu uses its own label keys, not kLevelSelectModes.
        ShowModeLabel(dialog, kMainMenuModes);
        PlayMenuMusic();
        return 1;
    case GUIMSG_WIDGET:
        if (!(param & GUIE_CLICK0) || !widget)
            return 1;
        switch (widget->dwID)
        {
        case MENU_ID_PLAY:
            PlaySelectSound();
            if (pMusic[0])
                pMusic[0]->PlayMusic("Game", 1);
            FadeTo(GS_LOAD_LEVEL);
            return 0;
        case MENU_ID_MODE:
            PlaySelectSound();
            NextMode();
            // The clicked mode button shows the new mode's text directly as its caption.
            widget->SetCaption(GetText(kMainMenuModes[CurrentMode() % 3], 1));
            return 0;
        case MENU_ID_REBUILD:
            PlaySelectSound();
            // In this menu the rebuild id opens the store search page.
            OpenProductPage("StoreSearch");
            return 1;
        case MENU_ID_QUIT:
            PlaySelectSound();
            FadeTo(GS_QUIT);
            return 0;
        default:
            return 1;
        }
    case GUIMSG_BACK:
        FadeTo(GS_QUIT);
        return 1;
    default:
        return 1;
    }
}

u32 LauncherMenuProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32)
{
    // Sibling programs in folders beside the launcher's executable; the
    // window stays hidden while one runs.
    static const char* const kPrograms[3] = {"KOPA/KOPA", "TUVE/TUVE", "BAXE/BAXE"};
    switch (message & 0xFFFF)
    {
    case GUIMSG_ACTIVATE:
        ResetFrameClock();
        dialog->StaggerButtons(0.0f, -0.125f);
        break;
    case GUIMSG_WIDGET:
        if (!(param & GUIE_CLICK0) || !widget)
            break;
        // Ids MENU_ID_TABLE to MENU_ID_MODE run the matching program, so MENU_ID_PLAY (9002) runs
        // kPrograms[1]. Quit sets bQuit directly instead of fading.
        if (widget->dwID >= MENU_ID_TABLE && widget->dwID <= MENU_ID_MODE)
            RunProcess(kPrograms[widget->dwID - MENU_ID_TABLE], "");
        else if (widget->dwID == MENU_ID_QUIT)
            OSEnv.bQuit = 1;
        break;
    case GUIMSG_BACK:
        FadeTo(GS_QUIT);
        break;
    default:
        break;
    }
    // The launcher returns 1 for every message, also after starting a program or quitting.
    return 1;
}
