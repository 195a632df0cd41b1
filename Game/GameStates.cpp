#include "Game/GameStates.h"
#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Fx/EmitterManager.h"
#include "Game/Cheats.h"
#include "Game/Credits.h"
#include "Game/Dialog.h"
#include "Game/GameConfig.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Game/MainMenu.h"
#include "Game/Map2D.h"
#include "Game/Match3.h"
#include "Game/Menu2D.h"
#include "Game/Profile.h"
#include "Gui/GuiDialog.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/LoadingScreen.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/VirtualRes.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/Product.h"
#include "System/SysMsg.h"

#include <cstring>
#include <initializer_list>
#include <strings.h>

HTEX htexSplash;
tagITEXINFO SplashInfo;
f32 fSplashStart;
HFNT hfntTitle;
char szLogoList[256];
CGuiDialog* pMainDialog;

namespace
{
// The rest of szLogoList after the logo shown last.
char* s_pLogoNext = nullptr;
// Whether the logo on the screen has had its first whole frame logged.
bool s_bLogoWholeLogged = false;
// Whether the menu was opened since the game started: its first frame is
// logged once.
bool s_bMenuShown = false;
// Whether the level took the taps in the last frame of play (logged when it
// starts to).
bool s_bLevelTakesTaps = false;

// Seconds a logo stays at most, and at least before a tap skips it.
const f32 kLogoSeconds = 2.0f;
const f32 kLogoMinSeconds = 0.5f;

bool Tapped()
{
    return pInput && pInput->State[0].bReleased;
}

u32 ClockRate()
{
    return pGameClock && pGameClock->dwRate ? pGameClock->dwRate : 120;
}

// The won and failed screens take taps only one second of game time after
// the state changed.
bool EndScreenTakesTaps()
{
    return GetGameTime() - OSEnv.dwStateTick >= ClockRate();
}

bool LateTap()
{
    return Tapped() && EndScreenTakesTaps();
}

// The state change whose end screen has said in the log that it takes taps.
u32 s_dwEndScreenLoggedTick = 0xFFFFFFFFu;

void UpdateEmitters()
{
    if (pEmitterManager)
        pEmitterManager->Update();
}

void ReleaseSplash()
{
    ReleaseTexture(htexSplash);
    htexSplash = nullptr;
}

void UpdateLogos()
{
    if (GameProduct() == PRODUCT_ZUMR)
    {
        OSEnv.dwGameState = GS_TITLE;
        return;
    }
    if (!htexSplash)
    {
        char* token = nullptr;
        if (!szLogoList[0])
        {
            char value[256];
            if (!GetMetaLine("Logos", value, sizeof(value)) || !value[0])
                SafeCopy(value, sizeof(value), "Tellumo");
            SafeCopy(szLogoList, sizeof(szLogoList), value);
            token = strtok_r(szLogoList, ", ", &s_pLogoNext);
        }
        else if (s_pLogoNext)
            token = strtok_r(nullptr, ", ", &s_pLogoNext);
        if (token)
        {
            char path[MAX_PATH_LEN];
            if (SafePrintf(path, sizeof(path), "Data/Logos/%s", token))
                htexSplash = LoadTexture(path, 0, &SplashInfo);
            if (!htexSplash && pLog)
                pLog->Printf(3, "Logo %s could NOT be loaded", path);
        }
        if (htexSplash)
        {
            fSplashStart = GetSeconds();
            s_bLogoWholeLogged = false;
            StartFadeIn();
            return;
        }
        szLogoList[0] = 0;
        s_pLogoNext = nullptr;
        OSEnv.dwGameState = GS_TITLE;
        return;
    }
    if (SettleFadePhase() == FADE_IDLE)
    {
        // The first frame after the fade-in shows the logo whole: said in the
        // log once it is on the screen, for whoever looks at it from outside
        // (the logo stays for a short time only).
        if (!s_bLogoWholeLogged)
        {
            s_bLogoWholeLogged = true;
            ReportNextFrame("logo faded in");
        }
        const f32 shown = GetSeconds() - fSplashStart;
        if (shown >= kLogoSeconds || (shown >= kLogoMinSeconds && Tapped()))
            StartFadeOut();
    }
    else if (GetFadePhase() == FADE_OUT_DONE)
    {
        RenderState.FadePhase = FADE_IDLE;
        ReleaseSplash();
    }
}

void UpdateTitle()
{
    if (GameProduct() != PRODUCT_WYLT)
    {
        OSEnv.dwGameState = GS_LOAD_SCREENS;
        return;
    }
    if (!htexSplash && !hfntTitle)
    {
        if (pMusic[0])
            pMusic[0]->PlayMusic("Menu", 1);
        htexSplash = LoadTexture("Data/Splash/Title", 0, &SplashInfo);
        hfntTitle = CreateFont("Data/Res/Fnt/Menu", (f32)OSEnv.dwHeight / 12.0f, 0, 0, 0, 2, 1.0f, 1);
        StartFadeIn();
        return;
    }
    const u32 phase = SettleFadePhase();
    if (phase == FADE_IDLE && Tapped())
    {
        PlaySelectSound();
        StartFadeOut();
    }
    else if (phase == FADE_OUT_DONE)
    {
        ReleaseSplash();
        if (hfntTitle)
            ReleaseFont(hfntTitle);
        hfntTitle = nullptr;
        OSEnv.dwGameState = GS_MENU;
    }
}

// Credits and outro: the credits scroll over the outro picture until they
// have gone past the top, or a tap (in the outro not in the first 5 s) or the
// back key ends them.
void UpdateCredits()
{
    if (GameProduct() == PRODUCT_ZUMR)
    {
        OSEnv.dwGameState = GS_TITLE;
        return;
    }
    if (!htexSplash)
    {
        htexSplash = LoadTexture("Data/Splash/Outro", 0, &SplashInfo);
        fSplashStart = GetSeconds();
        if (!htexSplash)
        {
            OSEnv.dwGameState = GS_MENU;
            return;
        }
        if (pCredits)
            pCredits->Start(1);
        StartFadeIn();
        return;
    }
    const u32 phase = SettleFadePhase();
    // Every tap is logged with what it did, for whoever drives the program
    // from outside.
    const bool tapped = Tapped();
    const f32 shown = GetSeconds() - (pCredits ? pCredits->fStartTime : fSplashStart);
    if (phase == FADE_IN && tapped && pLog)
        pLog->Printf(4, "Credits: a tap after %.1f s does nothing (they fade in)", (double)shown);
    if (phase == FADE_IDLE)
    {
        if (pCredits)
        {
            pCredits->Advance();
            if (pCredits->Finished())
            {
                StartFadeOut();
                return;
            }
        }
        const bool back = OSEnv.dwKeyBack == 1;
        const bool early = OSEnv.dwGameState == GS_OUTRO && shown < 5.0f;
        if (tapped && pLog)
            pLog->Printf(4, "Credits: a tap after %.1f s %s", (double)shown,
                         early ? "does nothing (the outro takes taps after 5 s)" : "ends them");
        if ((tapped || back) && !early)
        {
            OSEnv.dwKeyBack = 0;
            PlaySelectSound();
            StartFadeOut();
        }
    }
    else if (phase == FADE_OUT_DONE)
    {
        ReleaseSplash();
        if (pCredits)
            pCredits->Start(0);
        if (OSEnv.dwGameState == GS_OUTRO && GameProduct() == PRODUCT_QEFA)
            OpenProductPage("ShopPage");
        OSEnv.dwGameState = GS_MENU;
    }
}

// The level and its HUD are left; the sounds may again play on several
// channels.
void LeaveLevel()
{
    if (pLevel)
    {
        pLevel->Unload();
        pLevel->UnloadHud();
        pLevel->bBonusPlayed = 0;
        pLevel->pBonusLevel = nullptr;
    }
    if (pSoundManager)
        pSoundManager->dwFlags |= SNDMGR_MULTIPLAY;
    // The pause menu goes with its level.
    if (pMenu)
    {
        pMenu->Unload();
        pMenu->dwOverlay = OVERLAY_NONE;
    }
}

// The items a play asks for, by their file field (level 4).
void LogLevelItems()
{
    if (!pLog || !pLevel || !pLevel->pObjects)
        return;
    for (u32 i = 0; i < pLevel->dwObjects; i++)
    {
        const tagLEVELOBJ& o = pLevel->pObjects[i];
        if (o.bChosen && !o.bBackground && !o.bFound)
            pLog->Printf(4, "Level item %u: %s", i, o.szFile);
    }
}

// The tutorial pages, once: "HowToPC" first on a desktop platform, then
// "HowTo".
void LoadHowTo()
{
    if (!pHowTo || pHowTo->dwObjects)
        return;
    char path[MAX_PATH_LEN];
    bool found = false;
    for (const char* folder : {"HowToPC", "HowTo"})
    {
        if (!strcmp(folder, "HowToPC") && !(OSEnv.dwPlatform & 0x11))
            continue;
        SafeCopy(path, sizeof(path), folder);
        if ((found = FindLevelFile(path, sizeof(path)) != 0))
            break;
    }
    if (!found)
        return;
    pHowTo->dwOverlay = OVERLAY_NONE;
    pHowTo->Load(LT_MENU, path, "HowTo");
}

void UpdateLoadLevel()
{
    // A level number from an old profile, or a menu without levels, never
    // reaches past the table.
    const bool inTable = OSEnv.dwLvlNo < OSEnv.dwLevels && OSEnv.dwLvlNo < LEVEL_TABLE_SIZE;
    if (!IsGuiMenuProduct() && inTable && pLevel)
        pLevel->dwType = LevelTable[OSEnv.dwLvlNo].dwType;
    const tagLEVELINFO* info = inTable ? &LevelTable[OSEnv.dwLvlNo] : nullptr;
    // The level's pictures load behind the loading screen.
    LoadingScreenBegin(0);
    const u32 loaded = pLevel && info ? pLevel->Load(pLevel->dwType, info->szPath, info->szName) : 0;
    LoadingScreenEnd();
    if (!loaded)
    {
        if (pLog)
            pLog->Printf(3, "Level %u of %u could NOT be loaded (%s)", OSEnv.dwLvlNo + 1, OSEnv.dwLevels,
                         info ? info->szPath : "not in the level table");
        ShowSystemMessage(GetText("Could NOT load level!", 1), 0);
        if (pLevel)
            pLevel->Unload();
        OSEnv.dwGameState = GS_MENU;
        return;
    }
    if (pLog)
        pLog->Printf(3, "Level %u: %s, item list %u", OSEnv.dwLvlNo + 1, info->szPath, pLevel->dwType);
    pLevel->LoadHud(szHudPath, info->dwEnv);
    pLevel->Start();
    pLevel->bBonusPlayed = 0;
    LogLevelItems();
    if (!IsGuiMenuProduct())
        LoadMenuScreens();
    OSEnv.dwGameState = GS_PLAY;
    StartFadeIn();
    ReportNextFrame("level's first frame");
}

// The tutorial overlay while it is open: its update, and its close once it
// has faded out. False when it is not open.
bool UpdateHowTo()
{
    if (!pHowTo || !pHowTo->dwOverlay)
        return false;
    pHowTo->Update();
    if (pHowTo->fFade == 0.0f && pHowTo->fFadeTarget == 0.0f)
    {
        pHowTo->dwOverlay = OVERLAY_NONE;
        if (pInput)
            pInput->fZoom = 1.0f;
        if (OSEnv.dwGameState == GS_MENU)
            EndTimedEvent("MainMenu_HowTo", "%s", "");
        if (pLog)
            pLog->Printf(4, "HowTo: closed");
    }
    return true;
}

// A window of another shape (a resize, the full-screen toggle) or another
// language lays the pause menu of the other products out again at once, as
// the main menu is: its buttons are where a start at this size puts them.
void RebuildPauseMenu()
{
    if (OSEnv.bMenuRebuild && !IsGuiMenuProduct())
        LoadMenuScreens();
}

void UpdatePlay()
{
    RebuildPauseMenu();
    UpdateEmitters();
    // The pause menu left by "resume" fades out over the level.
    if (!IsGuiMenuProduct() && pMenu && pMenu->dwOverlay == OVERLAY_PAUSE)
    {
        if (pMenu->fFade > 0.0f)
        {
            pMenu->fFade = -1.0f;
            pMenu->fFadeTarget = 0.0f;
        }
        if (pMenu->fFade == 0.0f)
            pMenu->dwOverlay = OVERLAY_NONE;
    }
    u32 phase = GetFadePhase();
    if (phase == FADE_IN_DONE)
    {
        RenderState.FadePhase = phase = FADE_IDLE;
        if (pDialog)
            pDialog->StartIntro();
    }
    if (phase == FADE_IDLE)
    {
        // Exactly one of: the tutorial overlay, the story dialog, the level.
        CheckTutorial();
        if (UpdateHowTo() || UpdateDialogOverlay())
        {
            s_bLevelTakesTaps = false;
            return;
        }
        if (pLevel)
        {
            // Logged when the level starts taking the player's taps: after
            // its fade-in, a dialog or the tutorial.
            if (!s_bLevelTakesTaps && pLog)
                pLog->Printf(4, "Level: takes taps");
            s_bLevelTakesTaps = true;
            pLevel->Update();
        }
    }
    else
    {
        s_bLevelTakesTaps = false;
        if (phase == FADE_OUT_DONE)
            OSEnv.dwGameState = GS_QUIT_LEVEL;
    }
}

void ReportLevelResult()
{
    if (LevelResult && pLevel)
        pLevel->ReportResult();
}

// The progress of a won level into the profile, which is saved.
void SaveWonProgress()
{
    if (OSEnv.dwMaxLvlNo <= OSEnv.dwLvlNo)
    {
        OSEnv.dwMaxLvlNo = OSEnv.dwLvlNo;
        if (pProfile)
            pProfile->SetInt(OSEnv.szSlot, "OSEnv.dwLvlNo", (i32)OSEnv.dwLvlNo);
    }
    if (pProfile)
    {
        pProfile->SetInt(OSEnv.szSlot, "OSEnv.dwScore", (i32)OSEnv.dwScore);
        pProfile->SetInt(OSEnv.szSlot, "OSEnv.dwHints", (i32)OSEnv.dwHints);
        pProfile->SetInt(OSEnv.szSlot, "CLevel2D.dwType", pLevel ? (i32)pLevel->dwType : 0);
    }
    SaveProfile();
}

// The frame of the won and failed screens: emitters, the result report, the
// end of the fade-in, and a tap (not in the first second) that fades out.
// Returns the fade phase of the frame.
u32 EndScreenFrame()
{
    UpdateEmitters();
    ReportLevelResult();
    u32 phase = GetFadePhase();
    if (phase == FADE_IN_DONE)
        RenderState.FadePhase = phase = FADE_IDLE;
    if (phase == FADE_IDLE && EndScreenTakesTaps() && s_dwEndScreenLoggedTick != OSEnv.dwStateTick)
    {
        // Said once, for whoever drives the program from outside.
        s_dwEndScreenLoggedTick = OSEnv.dwStateTick;
        if (pLog)
            pLog->Printf(4, "End screen: state %u takes taps", OSEnv.dwGameState);
    }
    if (phase == FADE_IDLE && LateTap())
    {
        PlaySelectSound();
        StartFadeOut();
    }
    return phase;
}

void UpdateWon()
{
    // The other products may play the match-3 round inside the won level
    // before its end screen takes taps.
    if (!IsGuiMenuProduct() && BonusRoundDue(pLevel))
    {
        UpdateEmitters();
        ReportLevelResult();
        StartBonusRound(pLevel);
        return;
    }
    if (pMenu && pMenu->dwOverlay == OVERLAY_PAUSE)
        pMenu->dwOverlay = OVERLAY_NONE;
    if (EndScreenFrame() != FADE_OUT_DONE)
        return;
    LeaveLevel();
    if (GameProduct() == PRODUCT_ZUMR)
    {
        // The level viewer stays on the level it showed.
        if (OSEnv.dwLevels && OSEnv.dwLvlNo >= OSEnv.dwLevels)
            OSEnv.dwLvlNo = OSEnv.dwLevels - 1;
        OSEnv.dwGameState = GS_MENU;
    }
    else
    {
        OSEnv.dwLvlNo++;
        if (OSEnv.dwLvlNo < OSEnv.dwLevels)
            OSEnv.dwGameState = GS_MAP;
        else
        {
            OSEnv.dwLvlNo = OSEnv.dwLevels ? OSEnv.dwLevels - 1 : 0;
            OSEnv.dwGameState = GS_OUTRO;
        }
    }
    SaveWonProgress();
}

void UpdateFailed()
{
    if (EndScreenFrame() == FADE_OUT_DONE)
    {
        if (pLevel)
            pLevel->Start();
        OSEnv.dwGameState = GS_PLAY;
        StartFadeIn();
    }
}

void UpdatePause()
{
    RebuildPauseMenu();
    UpdateEmitters();
    ReportLevelResult();
    u32 phase = GetFadePhase();
    if (phase == FADE_IN_DONE)
        RenderState.FadePhase = phase = FADE_IDLE;
    // The other products show their pause menu; without one (or without its
    // folder) the level is left at once.
    const bool menu = !IsGuiMenuProduct() && pMenu && pMenu->dwObjects;
    if (menu && phase != FADE_OUT_DONE)
    {
        // A pause menu still fading out after a resume fades in again.
        if (!pMenu->dwOverlay || pMenu->fFadeTarget <= 0.0f)
        {
            pMenu->dwOverlay = OVERLAY_PAUSE;
            pMenu->fFade = 0.0f;
            pMenu->fFadeTarget = 1.0f;
        }
        pMenu->Update();
    }
    else if (phase == FADE_IDLE)
        StartFadeOut();
    if (phase == FADE_OUT_DONE)
    {
        RenderState.FadePhase = FADE_IDLE;
        if (pMenu)
            pMenu->dwOverlay = OVERLAY_NONE;
        OSEnv.dwGameState = GS_QUIT_LEVEL;
    }
}

void UpdateMenu()
{
    // A language change builds the dialog again with the new texts.
    if (pMainDialog && OSEnv.bMenuRebuild)
        CloseMainDialog();
    if (HasGuiMainMenu() && !pMainDialog)
    {
        OpenMainDialog();
        // How long the start took, to the menu's first frame.
        if (!s_bMenuShown && pMainDialog)
            ReportNextFrame("first menu frame");
        s_bMenuShown = true;
    }
    else if (!HasGuiMainMenu())
        LoadMenuScreens();
    if (GetFadePhase() == FADE_IN_DONE)
        RenderState.FadePhase = FADE_IDLE;
    if (!HasGuiMainMenu() && pMenu && pMenu->dwOverlay)
    {
        // The tutorial, when open, takes the input instead of the menu.
        if (!UpdateHowTo())
            pMenu->Update();
        if (GetFadePhase() == FADE_OUT_DONE)
        {
            RenderState.FadePhase = FADE_IDLE;
            pMenu->Unload();
            pMenu->dwOverlay = OVERLAY_NONE;
            EndTimedEvent("MainMenu", "Next state: %u", OSEnv.dwNextGameState);
            OSEnv.dwGameState = OSEnv.dwNextGameState;
            return;
        }
    }
    if (CGuiDialog* dialog = GetActiveDialog())
    {
        dialog->Update();
        if (GetFadePhase() == FADE_OUT_DONE)
        {
            RenderState.FadePhase = FADE_IDLE;
            CloseMainDialog();
            OSEnv.dwGameState = OSEnv.dwNextGameState;
            SetVirtualResolution(1, cv.dwGameWidth, cv.dwGameHeight, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
            return;
        }
    }
    if (GetFadePhase() == FADE_IDLE && OSEnv.bQuit)
    {
        // The quit request goes through the fade.
        OSEnv.bQuit = 0;
        OSEnv.dwNextGameState = GS_QUIT;
        StartFadeOut();
    }
}

void Dispatch()
{
    switch (OSEnv.dwGameState)
    {
    case GS_INIT:
        OSEnv.dwGameState = GS_LOGOS;
        break;
    case GS_LOGOS:
        UpdateLogos();
        break;
    case GS_TITLE:
        UpdateTitle();
        break;
    case GS_LOAD_SCREENS:
        // The other products load their screens once: the tutorial pages,
        // the match-3 round, the map and the story dialogs.
        if (!IsGuiMenuProduct())
        {
            LoadHowTo();
            LoadBonusRound();
            LoadMapScreen();
            LoadDialogScreen();
            if (pLog)
                pLog->Printf(3, "Screens: tutorial %u pages, bonus round %u block kinds, map %u objects, "
                             "story dialogs %u objects", pHowTo ? pHowTo->dwPages : 0, pBonus ? pBonus->dwBlocks : 0,
                             pMap ? pMap->dwObjects : 0, pDialog ? pDialog->dwObjects : 0);
        }
        OSEnv.dwGameState = GS_SCREENS_LOADED;
        break;
    case GS_SCREENS_LOADED:
        OSEnv.dwGameState = GS_MENU;
        break;
    case GS_MENU:
        UpdateMenu();
        break;
    case GS_CREDITS:
    case GS_OUTRO:
        UpdateCredits();
        break;
    case GS_MAP:
        UpdateMapState();
        break;
    case GS_LOAD_LEVEL:
        UpdateLoadLevel();
        break;
    case GS_PLAY:
        UpdatePlay();
        break;
    case GS_WON:
        UpdateWon();
        break;
    case GS_FAILED:
        UpdateFailed();
        break;
    case GS_PAUSE:
        UpdatePause();
        break;
    case GS_QUIT_LEVEL:
        LeaveLevel();
        OSEnv.dwGameState = GS_MENU;
        break;
    case GS_SUSPENDED:
        if (IsGuiMenuProduct())
            OSEnv.dwGameState = GS_WAIT_TOUCH;
        else
        {
            OSEnv.dwGameState = OSEnv.dwPausedGameState;
            if (OSEnv.dwGameState == GS_PLAY)
                OSEnv.dwKeyBack = 1;
        }
        break;
    case GS_WAIT_TOUCH:
        if (Tapped())
            OSEnv.dwGameState = GS_RESUME;
        break;
    case GS_QUIT:
        OSEnv.bQuit = 1;
        break;
    default:
        break;
    }
}

// ---- Drawing ----

void DrawSplash()
{
    BeginPostEffect();
    const f32 w = (f32)OSEnv.dwWidth, h = (f32)OSEnv.dwHeight;
    Begin2D(0.0f, w, 0.0f, h);
    const bool credits = pCredits && pCredits->bRunning;
    if (htexSplash)
        DrawQuad2DZ(htexSplash, 0.0f, 0.0f, 0.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f,
                    credits ? 0xC0FFFFFFu : 0xFFFFFFFFu);
    if (hfntTitle)
    {
        // The window title: the fourth field of the manifest's AppId.
        HFNT old = GetCurrentFont();
        SelectFont(hfntTitle);
        SetOutlineColour(0xFFD07391u);
        DrawText(204.0f, 64.0f, 0.0f, 0xFFFADFF7u, szWindowTitle);
        SelectFont(old);
    }
    if (credits)
        pCredits->Render(GameCfg.Colors.Menu);
    End2D();
    EndPostEffect();
}

// A line of text, centred horizontally, lines × its height above the bottom.
void DrawBottomText(const char* text, f32 lines)
{
    f32 size[2] = {0.0f, 0.0f};
    MeasureText(text, size, 0);
    DrawText(((f32)OSEnv.dwWidth - size[0]) * 0.5f, (f32)OSEnv.dwHeight - lines * size[1], 0.0f, 0xFFFFFFFFu, text);
}

void DrawLoading()
{
    SetFog(0);
    if (hfntDialog)
        SelectFont(hfntDialog);
    DrawBottomText(GetText("Loading...", 1), 1.25f);
    SelectDefaultFont(1);
}

// The screens drawn in the current font show the default font every time:
// the font they show when they first appear (every screen's drawing ends with
// the default font selected). The font pair of the developer menu and of the
// engine information, while shown, can leave another font current.
void SelectScreenFont()
{
    SelectDefaultFont(1);
}

void DrawPaused()
{
    SetFog(0);
    SelectScreenFont();
    DrawBottomText(GetText("Paused, touch to continue...", 1), 2.5f);
}
} // namespace

u32 GameProduct()
{
    const char* code = OSEnv.szCode;
    if (!strncmp(code, "ZUMR", 4))
        return PRODUCT_ZUMR;
    if (!strncmp(code, "WYLT", 4))
        return PRODUCT_WYLT;
    if (!strncmp(code, "QEFA", 4))
        return PRODUCT_QEFA;
    // The launcher's name is longer than the four characters the product
    // code keeps: the manifest's whole product field decides ("Lobbin", or
    // the code "LOBB" alone).
    if (!strcasecmp(szProductCode, "Lobbin") || !strcasecmp(szProductCode, "LOBB"))
        return PRODUCT_LAUNCHER;
    return PRODUCT_OTHER;
}

bool IsGuiMenuProduct()
{
    const u32 p = GameProduct();
    return p == PRODUCT_ZUMR || p == PRODUCT_WYLT;
}

void StartFadeIn()
{
    RenderState.FadeValue = 0.0f;
    RenderState.FadePhase = FADE_IN;
}

void StartFadeOut()
{
    RenderState.FadeValue = 1.0f;
    RenderState.FadePhase = FADE_OUT;
}

u32 GetFadePhase()
{
    return RenderState.FadePhase;
}

u32 SettleFadePhase()
{
    if (RenderState.FadePhase == FADE_IN_DONE)
        RenderState.FadePhase = FADE_IDLE;
    return RenderState.FadePhase;
}

void GameUpdate()
{
    if (OSEnv.bModal)
    {
        OSEnv.bMenuInput = 0;
        return;
    }
    const u32 before = OSEnv.dwGameState;
    Dispatch();
    if (OSEnv.dwGameState != before && pLog)
        pLog->Printf(4, "Game state %u -> %u", before, OSEnv.dwGameState);
    OSEnv.bMenuInput = OSEnv.dwGameState == GS_MENU && !(pHowTo && pHowTo->dwOverlay) ? 1 : 0;
}

void GameRender()
{
    const u32 state = OSEnv.dwGameState == GS_DEVMENU ? OSEnv.dwDevMenuGameState : OSEnv.dwGameState;
    switch (state)
    {
    case GS_LOGOS:
    case GS_TITLE:
    case GS_CREDITS:
    case GS_OUTRO:
        // The level viewer passes these states without a frame.
        if (GameProduct() == PRODUCT_ZUMR)
            return;
        break;
    default:
        break;
    }
    BeginFrame(0);
    BeginScene();
    bool fogOff = false;
    switch (state)
    {
    case GS_LOGOS:
    case GS_TITLE:
    case GS_CREDITS:
    case GS_OUTRO:
        DrawSplash();
        break;
    case GS_LOAD_SCREENS:
    case GS_LOAD_LEVEL:
        DrawLoading();
        fogOff = true;
        break;
    case GS_MENU:
        BeginPostEffect();
        if (HasGuiMainMenu())
        {
            if (CGuiDialog* dialog = GetActiveDialog())
            {
                SelectScreenFont();
                dialog->Draw(0xFFFFFFFFu);
            }
        }
        else
        {
            if (pMenu && pMenu->dwOverlay)
                pMenu->Render();
            if (pHowTo && pHowTo->dwOverlay)
                pHowTo->Render();
        }
        EndPostEffect();
        break;
    case GS_MAP:
        RenderMapState();
        break;
    case GS_PLAY:
    case GS_WON:
    case GS_FAILED:
    case GS_PAUSE:
        if (pLevel)
            pLevel->Render();
        if (pMenu && pMenu->dwOverlay)
            pMenu->Render();
        if (state != GS_PAUSE && pHowTo && pHowTo->dwOverlay)
            pHowTo->Render();
        if (state != GS_PAUSE && pDialog)
            pDialog->Render();
        break;
    case GS_SUSPENDED:
    case GS_WAIT_TOUCH:
    case GS_RESUME:
        DrawPaused();
        fogOff = true;
        break;
    default:
        break;
    }
    EndScene();
    EndFrame();
    if (fogOff)
        SetFog(bFog);
}

void FreeGameStates()
{
    CloseMainDialog();
    ReleaseSplash();
    if (hfntTitle)
        ReleaseFont(hfntTitle);
    hfntTitle = nullptr;
    szLogoList[0] = 0;
    s_pLogoNext = nullptr;
    s_bMenuShown = false;
}
