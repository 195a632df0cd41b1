// The picture menus' buttons (MenuButtonHandler) and the loading of the
// main and pause menus (LoadMenuScreens).
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/MainMenu.h"
#include "Game/Menu2D.h"
#include "Game/Profile.h"
#include "Game/ProfileDialog.h"
#include "Game/TextFormat.h"
#include "Gui/GuiWidgets.h"
#include "Gui/MessageBox.h"
#include "Render/RenderState.h"
#include "Render/VirtualRes.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/OSUtil.h"
#include "System/Product.h"
#include "System/SysMsg.h"

#include <cstring>
#include <strings.h>

namespace
{
CMenu2D* s_pSetupMenu = nullptr;
bool s_bNoMenuLogged = false;

// A keyword of the file names: the key it gives the button and its set-up.
struct tagMENUKEY
{
    const char* szFind;  // searched in szFile, case-sensitively
    const char* szLabel; // the button's key
};

const tagMENUKEY kMenuKeys[] = {
    {"_play", "play"},         {"_quit", "quit"},         {"_followus", "followus"}, {"_settings", "settings"},
    {"_sound", "sound"},       {"_music", "music"},       {"_reset", "reset"},       {"_howto", "howto"},
    {"_moregames", "moregames"}, {"_welcome", "welcome"}, {"_fullscreen", "fullscreen"}, {"_end", "end"},
    {"_resume", "resume"},     {"_upsell", "upsell"},     {"_book", "book"},         {"_left", "left"},
    {"_right", "right"},       {"_close", "close"},       {"_picture", "picture"},
};

bool Is(const tagLEVELOBJ* o, const char* label)
{
    return !strcasecmp(o->szLabel, label);
}

void SetLabel(tagLEVELOBJ* o, const char* text)
{
    CopyUtf8(o->szName, sizeof(o->szName), text);
}

void Hide(tagLEVELOBJ* o)
{
    o->bFound = 1;
    o->dwButtonState = BTN_OFF;
}

// Moves both rectangles of an object horizontally.
void MoveX(tagLEVELOBJ* o, i32 dx)
{
    o->rc.left += dx;
    o->rc.right += dx;
    o->rcLoad.left += dx;
    o->rcLoad.right += dx;
}

i32 ThreeQuartersWidth(const tagLEVELOBJ* o)
{
    return (i32)(((i64)o->rc.right - o->rc.left) * 3 / 4);
}

bool Desktop()
{
    return (OSEnv.dwPlatform & 0x11) != 0;
}

f32 MusicVolume()
{
    return pMusic[0] ? pMusic[0]->fVolume : 1.0f;
}

void SetMusicVolume(f32 v)
{
    for (CWMFile* m : pMusic)
        if (m)
            m->SetVolume(v);
}

// A link the product's manifest names (http, https or mailto only).
void OpenProductLink(const char* name)
{
    OpenProductPage(name);
}

void OpenStorePage()
{
    OpenProductLink(GameProduct() == PRODUCT_ZUMR ? "StoreSearch" : "StorePage");
}

// A yes/no question of the menus; true for yes.
bool AskYesNo(const char* key)
{
    ShowMessageBox(GetText(key, 1), MB_QUESTION, MB_YESNO, PlaySelectSound);
    if (pLog)
        pLog->Printf(4, "Menu: \"%s\" answered %d", key, OSEnv.dwMsgResult);
    return OSEnv.dwMsgResult == 1;
}

void ResetProfile()
{
    const u32 maxHints = pLevel ? pLevel->dwMaxHints : 5;
    if (!OSEnv.dwLvlNo && !OSEnv.dwScore && !OSEnv.dwTutorial && OSEnv.dwHints == maxHints)
        return;
    if (!AskYesNo("Do you really want to reset your profile?"))
        return;
    LogEvent("MainMenu_Reset", "%s", "");
    OSEnv.dwLvlNo = OSEnv.dwMaxLvlNo = OSEnv.dwScore = OSEnv.dwTutorial = OSEnv.dwTutorialExt = 0;
    OSEnv.dwHints = 5;
    WriteNewSlotProgress();
    SaveProfile();
}

void OpenHowTo()
{
    if (!pHowTo || pHowTo->dwOverlay)
        return;
    StartTimedEvent("MainMenu_HowTo");
    if (!pHowTo->Open(0))
        EndTimedEvent("MainMenu_HowTo", "%s", "no pages");
}

void Welcome(tagLEVELOBJ* o)
{
    if (!OpenProfileDialog())
        return;
    CloseProfileDialog();
    char text[LEVELOBJ_FILE_LEN];
    WelcomeLabel(text, sizeof(text));
    SetLabel(o, text);
    if (pLog)
        pLog->Printf(4, "Menu: label %s", text);
}

// Event 0: the key, label and state of an object by its file name.
void SetUp(tagLEVELOBJ* o)
{
    o->szLabel[0] = 0;
    for (const tagMENUKEY& k : kMenuKeys)
    {
        if (strstr(o->szFile, k.szFind))
        {
            SafeCopy(o->szLabel, sizeof(o->szLabel), k.szLabel);
            break;
        }
    }
    const u32 dip = OSEnv.dwDipSw;
    if (Is(o, "play"))
        SetLabel(o, GetText("PLAY", 1));
    else if (Is(o, "quit"))
        SetLabel(o, GetText("Quit", 1));
    else if (Is(o, "followus"))
        SetLabel(o, GetText("Authors", 1));
    else if (Is(o, "settings"))
    {
        o->dwButtonState = BTN_ALWAYS;
        o->dwWarnings |= MENU_ADJUST_LEFT;
    }
    else if (Is(o, "sound") || Is(o, "music"))
    {
        o->dwButtonState += 4;
        o->dwWarnings |= MENU_ADJUST_LEFT;
    }
    else if (Is(o, "reset") || Is(o, "howto"))
        o->dwWarnings |= MENU_ADJUST_LEFT;
    else if (Is(o, "moregames"))
    {
        if (!(dip & 0x2))
            Hide(o);
        else
        {
            SetLabel(o, GetText("More Games", 1));
            o->dwWarnings |= MENU_ADJUST_RIGHT;
        }
    }
    else if (Is(o, "welcome"))
    {
        char text[LEVELOBJ_FILE_LEN];
        WelcomeLabel(text, sizeof(text));
        SetLabel(o, text);
        o->dwButtonState = BTN_WELCOME;
    }
    else if (Is(o, "fullscreen"))
    {
        if (!(OSEnv.dwPlatform & 0x1))
            Hide(o);
        else
        {
            o->dwButtonState += 4;
            o->dwWarnings |= MENU_ADJUST_RIGHT;
        }
    }
    else if (Is(o, "end"))
        SetLabel(o, GetText("End", 1));
    else if (Is(o, "resume"))
        SetLabel(o, GetText("Resume", 1));
    else if (Is(o, "upsell"))
    {
        if (!(dip & 0x2))
            Hide(o);
        else if (dip & 0x4)
            MoveX(o, -ThreeQuartersWidth(o));
    }
    else if (Is(o, "book"))
    {
        if (!(dip & 0x4))
            Hide(o);
        else if (dip & 0x2)
            MoveX(o, ThreeQuartersWidth(o));
    }
    else if (Is(o, "left") || Is(o, "right") || Is(o, "close"))
        o->dwButtonState = BTN_ALWAYS;
    else if (Is(o, "picture"))
    {
        o->dwButtonState = BTN_NONE;
        o->bFound = 1;
    }

    const char* dummy = o->bDummy ? strstr(o->szFile, "dummy_") : nullptr;
    if (dummy)
    {
        // The label area of the button named after "dummy_": its normal and
        // pressed pictures hit and label within the dummy's rectangle.
        MenuButtonHandler(MENUEV_ADJUST, o);
        CMenu2D* menu = s_pSetupMenu ? s_pSetupMenu : pMenu;
        const char* target = dummy + strlen("dummy_");
        u32 taken = 0;
        for (tagLEVELOBJ* b = menu ? menu->FindObject(target) : nullptr; b && taken < 2; b = menu->FindObject(nullptr))
        {
            if (b->bFound || b == o)
                continue;
            b->rcLoad = o->rc;
            taken++;
        }
        Hide(o);
    }
    MenuButtonHandler(MENUEV_ADJUST, o);
    MenuButtonHandler(MENUEV_LOOK, o);
}

// Event 1; 0 when the button was one of the known ones.
u32 Click(tagLEVELOBJ* o)
{
    if (pLog)
        pLog->Printf(4, "Menu: button %s", o->szLabel[0] ? o->szLabel : "(none)");
    if (Is(o, "play"))
    {
        LogEvent("MainMenu_Play", "%s", "");
        if (pMusic[0])
            pMusic[0]->PlayMusic("Game", 1);
        OSEnv.dwNextGameState = GS_MAP;
        StartFadeOut();
    }
    else if (Is(o, "quit"))
    {
        if (AskYesNo("Do you really want to quit?"))
            OSEnv.bQuit = 1;
    }
    else if (Is(o, "followus"))
    {
        LogEvent("MainMenu_Authors", "%s", "");
        OSEnv.dwNextGameState = GS_CREDITS;
        StartFadeOut();
    }
    else if (Is(o, "sound"))
    {
        const bool on = !pSoundManager || pSoundManager->fMasterGain == 0.0f;
        LogEvent("MainMenu_Sound", "%d", on ? 1 : 0);
        if (pSoundManager)
            pSoundManager->SetMasterGain(on ? 1.0f : 0.0f);
    }
    else if (Is(o, "music"))
    {
        const bool on = MusicVolume() == 0.0f;
        LogEvent("MainMenu_Music", "%d", on ? 1 : 0);
        SetMusicVolume(on ? 1.0f : 0.0f);
    }
    else if (Is(o, "reset"))
        ResetProfile();
    else if (Is(o, "howto"))
        OpenHowTo();
    else if (Is(o, "moregames"))
    {
        LogEvent("MainMenu_Upsell", "%s", "");
        OpenStorePage();
    }
    else if (Is(o, "fullscreen"))
    {
        LogEvent("MainMenu_FullScreen", "%d", OSEnv.bFullscreen ? 0 : 1);
        ToggleFullscreen();
    }
    else if (Is(o, "welcome"))
        Welcome(o);
    else if (Is(o, "end"))
    {
        LevelResult = 4;
        StartFadeOut();
    }
    else if (Is(o, "resume"))
        OSEnv.dwGameState = GS_PLAY;
    else if (Is(o, "upsell"))
    {
        LogEvent("PauseMenu_Upsell", "%s", "");
        OpenStorePage();
    }
    else if (Is(o, "book"))
    {
        LogEvent("PauseMenu_Book", "%s", "");
        if (GameProduct() == PRODUCT_QEFA)
            OpenProductLink("BookPage");
    }
    else if (Is(o, "left") || Is(o, "right"))
    {
        if (pHowTo)
            pHowTo->Turn(Is(o, "left") ? -1 : 1);
    }
    else if (Is(o, "close"))
    {
        if (pHowTo)
            pHowTo->Close();
    }
    else
        return 1;
    if ((pMenu && pMenu->dwOverlay == OVERLAY_PAUSE) || (pHowTo && pHowTo->dwOverlay))
        OSEnv.dwKeyBack = 0;
    return 0;
}

// Event 2: the toggles show the picture of the current setting.
void Look(tagLEVELOBJ* o)
{
    const u32 s = o->dwButtonState;
    if (s != BTN_TOGGLE_ON && s != BTN_TOGGLE_OFF)
        return;
    bool on;
    if (Is(o, "sound"))
        on = !pSoundManager || pSoundManager->fMasterGain != 0.0f;
    else if (Is(o, "music"))
        on = MusicVolume() != 0.0f;
    else if (Is(o, "fullscreen"))
        on = !OSEnv.bFullscreen;
    else
        return;
    o->bFound = (s == BTN_TOGGLE_ON) != on ? 1 : 0;
}

// Event 3: the wide-screen adjustment, once.
void Adjust(tagLEVELOBJ* o)
{
    if (strstr(o->szFile, "adjl"))
        o->dwWarnings = (o->dwWarnings & ~MENU_ADJUST_RIGHT) | MENU_ADJUST_LEFT;
    if (strstr(o->szFile, "adjr"))
        o->dwWarnings = (o->dwWarnings & ~MENU_ADJUST_LEFT) | MENU_ADJUST_RIGHT;
    const u32 bits = o->dwWarnings & (MENU_ADJUST_LEFT | MENU_ADJUST_RIGHT);
    if (!bits)
        return;
    if (cv.dwMenuWidth <= OSEnv.dwWidth)
    {
        const i32 shift = (i32)((OSEnv.dwWidth - cv.dwMenuWidth) / 2);
        if (bits & MENU_ADJUST_LEFT)
            MoveX(o, shift);
        if (bits & MENU_ADJUST_RIGHT)
            MoveX(o, -shift);
    }
    o->dwWarnings &= ~(MENU_ADJUST_LEFT | MENU_ADJUST_RIGHT);
}

// The menus are laid out at the game's design size. Inside the frame's
// update it is already entered and stays so; a load from outside the frame
// (a language switch from the developer menu) enters it for the load alone.
struct DesignSize
{
    const bool bEntered = !VirtualRes.bEntered;
    DesignSize()
    {
        if (bEntered)
            EnterVirtualResolution();
    }
    ~DesignSize()
    {
        if (bEntered)
            LeaveVirtualResolution();
    }
    DesignSize(const DesignSize&) = delete;
    DesignSize& operator=(const DesignSize&) = delete;
};

// The menu folder's Level.ini into path; false when it is not found.
bool FindMenuFolder(const char* folder, char* path, size_t size)
{
    SafeCopy(path, size, folder);
    return FindLevelFile(path, size) != 0;
}
} // namespace

void MenuSetupOwner(CMenu2D* menu)
{
    s_pSetupMenu = menu;
}

void WelcomeLabel(char* out, size_t size)
{
    const u32 slot = OSEnv.dwSlot < 3 ? OSEnv.dwSlot : 0;
    FormatTextString(out, size, "Welcome, %s!", OSEnv.Slots[slot].szName);
}

u32 MenuButtonHandler(u32 event, tagLEVELOBJ* obj)
{
    if (!obj)
        return 1;
    switch (event)
    {
    case MENUEV_SETUP:
        SetUp(obj);
        return 1;
    case MENUEV_CLICK:
        return Click(obj);
    case MENUEV_LOOK:
        Look(obj);
        return 1;
    case MENUEV_ADJUST:
        Adjust(obj);
        return 1;
    default:
        return 1;
    }
}

void LoadMenuScreens()
{
    if (pProfileDlg && OSEnv.bMenuRebuild)
        RebuildProfileDialog();
    if (!pMenu)
        return;
    const u32 state = OSEnv.dwGameState == GS_DEVMENU ? OSEnv.dwDevMenuGameState : OSEnv.dwGameState;
    char path[MAX_PATH_LEN];
    switch (state)
    {
    case GS_MENU:
    {
        // A main menu on the screen is only built again for a new window
        // shape or language; one coming up (after the credits, a level, the
        // map) is built for the window as it is now, whatever requests came
        // while it was away.
        const bool shown = pMenu->dwOverlay == OVERLAY_MENU;
        if (shown && !OSEnv.bMenuRebuild)
            return;
        OSEnv.bMenuRebuild = 0;
        DesignSize design;
        if (pMenu->dwOverlay)
            pMenu->Unload();
        pMenu->dwOverlay = OVERLAY_NONE;
        bool found = Desktop() && FindMenuFolder("MenuMainPC", path, sizeof(path));
        if (!found)
            found = FindMenuFolder("MenuMain", path, sizeof(path));
        if (found)
        {
            if (!shown)
                StartTimedEvent("MainMenu");
            pMenu->dwOverlay = OVERLAY_MENU;
            pMenu->Load(LT_MENU, path, "MenuMain");
            pMenu->Start();
            pMenu->fFade = 1.0f;
            if (pMusic[0])
                pMusic[0]->PlayMusic("Menu", 1);
            // A menu built again in place keeps the fade it is in (a
            // button's fade-out goes on to its state); one coming up fades
            // in, which also ends the fade-out of the screen before it.
            if (!shown)
            {
                if (OSEnv.dwDipSw & 0x1)
                    PlatformNotifyMenu();
                StartFadeIn();
            }
            if (pLog && shown)
                pLog->Printf(4, "Menu: main menu built again for a %ux%u menu scene", cv.dwMenuWidth,
                             cv.dwMenuHeight);
        }
        else if (pLog && !s_bNoMenuLogged)
        {
            // Logged once: the menu state asks again every frame.
            s_bNoMenuLogged = true;
            pLog->Printf(3, "Menu: no main menu folder (MenuMain) for %s", cv.szResFolder);
        }
        break;
    }
    case GS_LOAD_LEVEL:
    case GS_PLAY:
    case GS_PAUSE:
    {
        const bool rebuild = OSEnv.bMenuRebuild != 0;
        if (pMenu->dwOverlay && !rebuild)
            return;
        OSEnv.bMenuRebuild = 0;
        DesignSize design;
        // Built again during the level, the pause menu stays as it was on
        // the screen (shown or not, and its fade), and the level keeps its
        // camera: only the buttons move to where the new window shape puts
        // them.
        const u32 overlay = pMenu->dwOverlay;
        const f32 fade = pMenu->fFade, target = pMenu->fFadeTarget;
        const bool relayout = rebuild && state != GS_LOAD_LEVEL;
        if (FindMenuFolder("MenuPause", path, sizeof(path)))
        {
            pMenu->Load(LT_MENU, path, "MenuPause");
            if (relayout)
            {
                pMenu->dwOverlay = overlay;
                pMenu->fFade = fade;
                pMenu->fFadeTarget = target;
                if (pLog)
                    pLog->Printf(4, "Menu: pause menu built again for a %ux%u menu scene", cv.dwMenuWidth,
                                 cv.dwMenuHeight);
                break;
            }
            if (state == GS_PAUSE)
                pMenu->fFade = 1.0f;
            pMenu->Start();
        }
        break;
    }
    default:
        break;
    }
}
