// The picture menus and tutorial pages without GL: menu files written to a
// temporary folder (pictures left out) are loaded into the menu and
// tutorial objects; the button states and keys from the file names, the
// label areas of dummies, the DIP-switch placement of the upsell and book
// buttons, the search cursor across loads, scripted taps (the later object
// wins, the 16-pixel rule, a one-object menu), the tutorial's paging and its
// pageless close; the menus built again for a new window shape through the
// game's states (the main menu in place, the pause menu during a level); the
// checked text formats and the cleaning of typed names.
#include "FilesKit.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/XFile.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Menu2D.h"
#include "Game/ProfileDialog.h"
#include "Game/TextFormat.h"
#include "Render/RenderState.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct Obj
{
    const char* key;
    RECT rc;
    const char* file;
};

HTEX NoPicture(const char*, f32*, f32*)
{
    return nullptr;
}

class MenuScreens : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OSEnv.dwWidth = cv.dwGameWidth = cv.dwMenuWidth = 1280;
        OSEnv.dwHeight = cv.dwGameHeight = cv.dwMenuHeight = 720;
        OSEnv.dwDipSw = 0;
        OSEnv.dwPlatform = 1;
        OSEnv.dwKeyBack = 0;
        fFI = 1.0f;
        RenderState.FadeSpeed = 0.05f;
        saved = pfnLevelPicture;
        pfnLevelPicture = NoPicture;
        new CXFile("", "");
        pInput = new CInput();
        pMenu = new CMenu2D();
        pHowTo = new CHowTo();
        ASSERT_FALSE(dir.path.empty());
        SafeCopy(savedCode, sizeof(savedCode), OSEnv.szCode);
        SafeCopy(savedRes, sizeof(savedRes), cv.szResFolder);
        savedState = OSEnv.dwGameState;
    }
    void TearDown() override
    {
        delete pHowTo;
        pHowTo = nullptr;
        delete pMenu;
        pMenu = nullptr;
        delete pInput;
        pInput = nullptr;
        delete pXFile;
        pfnLevelPicture = saved;
        OSEnv.dwDipSw = 0;
        OSEnv.bMenuRebuild = 0;
        OSEnv.dwGameState = savedState;
        RenderState.FadePhase = FADE_IDLE;
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), savedCode);
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), savedRes);
    }

    // A Level.ini of the objects; its path.
    std::string Write(const std::string& name, const std::vector<Obj>& objs)
    {
        std::string text = "[Level]\nNumFiles=" + std::to_string(objs.size()) + "\n";
        for (const Obj& o : objs)
            text += fileskit::Format("%s=%d, %d, %d, %d, 0, 0, 0, 0, 0, 0, 0, %s\n", o.key, o.rc.left, o.rc.top,
                                     o.rc.right, o.rc.bottom, o.file);
        const std::string path = dir / (name + ".ini");
        EXPECT_TRUE(fileskit::WriteFile(path, text));
        return path;
    }
    u32 LoadMenu(const std::vector<Obj>& objs, CMenu2D* menu = nullptr)
    {
        menu = menu ? menu : pMenu;
        return menu->Load(LT_MENU, Write("menu", objs).c_str(), "Menu");
    }
    const tagLEVELOBJ& At(u32 i, CMenu2D* menu = nullptr)
    {
        return (menu ? menu : pMenu)->pObjects[i];
    }
    // One frame of a menu with a tap released at (x, y) after a press at
    // (sx, sy).
    void Tap(CMenu2D* menu, i32 x, i32 y, i32 sx, i32 sy)
    {
        tagPOINTERSTATE& p = pInput->State[0];
        p = tagPOINTERSTATE{};
        p.bReleased = 1;
        p.x = x;
        p.y = y;
        p.sx = sx;
        p.sy = sy;
        menu->Update();
        p.bReleased = 0;
    }
    // A menu folder as the game finds it (Data/<folder>/<resolution>/
    // Level.ini), under a resolution folder only this test has; its path.
    std::string WriteData(const std::string& folder, const std::vector<Obj>& objs)
    {
        std::string text = "[Level]\nNumFiles=" + std::to_string(objs.size()) + "\n";
        for (const Obj& o : objs)
            text += fileskit::Format("%s=%d, %d, %d, %d, 0, 0, 0, 0, 0, 0, 0, %s\n", o.key, o.rc.left, o.rc.top,
                                     o.rc.right, o.rc.bottom, o.file);
        const std::string path = "Data/" + folder + "/T720/Level.ini";
        EXPECT_TRUE(fileskit::WriteFile(dir / path, text));
        pXFile->SetBaseDir((dir.path + "/").c_str());
        return path;
    }
    // The game's frame update with a tap released at (x, y) where it was
    // pressed.
    void TapGame(i32 x, i32 y)
    {
        tagPOINTERSTATE& p = pInput->State[0];
        p = tagPOINTERSTATE{};
        p.bReleased = 1;
        p.x = p.sx = x;
        p.y = p.sy = y;
        GameUpdate();
        p.bReleased = 0;
    }
    // The game as a product with picture menus, at its design size (1280 x
    // 720), in a window of the fixture's shape.
    void PictureMenuGame()
    {
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "TUVE");
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "T720");
        OSEnv.bModal = 0;
        OSEnv.bMenuRebuild = 0;
        RenderState.FadePhase = FADE_IDLE;
    }
    // A tutorial of n pages (the "text" area and the page buttons with it).
    void LoadHowTo(u32 pages, std::vector<Obj> extra = {})
    {
        std::vector<Obj> objs = {{"Panel", {0, 0, 1280, 720}, "HowTo_panel"},
                                 {"Title", {100, 50, 1100, 150}, "HowTo_text_dummy"}};
        static const char* const keys[] = {"P1", "P2", "P3", "P4", "P5", "P6"};
        for (u32 i = 0; i < pages && i < 6; i++)
            objs.push_back({keys[i], {300, 200, 900, 500}, i == 1 ? "HowTo_picture_body" : "HowTo_picture"});
        objs.push_back({"Left", {100, 560, 200, 640}, "HowTo_left"});
        objs.push_back({"Right", {1000, 560, 1100, 640}, "HowTo_right"});
        objs.insert(objs.end(), extra.begin(), extra.end());
        ASSERT_TRUE(pHowTo->Load(LT_MENU, Write("howto", objs).c_str(), "HowTo"));
    }

    fileskit::TempDir dir;
    PFNLEVELPICTURE saved = nullptr;
    char savedCode[8] = {};
    char savedRes[8] = {};
    u32 savedState = 0;
};

// The left edge of a button laid out at the design width 1280 at left, for a
// menu scene of the given width: buttons kept to the left side move right by
// half of what a narrower window cuts off, those kept to the right move left.
i32 AdjustedLeft(i32 left, u32 menuWidth, bool keptLeft)
{
    const i32 shift = menuWidth <= 1280 ? (i32)(1280 - menuWidth) / 2 : 0;
    return keptLeft ? left + shift : left - shift;
}

TEST_F(MenuScreens, FileNamesGiveButtonStatesKeysAndLabels)
{
    ASSERT_TRUE(LoadMenu({{"Bkgd", {0, 0, 1280, 720}, "Menu_bkgd"},
                          {"Play0", {480, 200, 800, 280}, "Menu_play0"},
                          {"Play1", {480, 200, 800, 280}, "Menu_play1"},
                          {"Never", {0, 0, 10, 10}, "Menu_deco2"},
                          {"SoundOn", {40, 600, 120, 680}, "Menu_sound0"},
                          {"SoundOff", {40, 600, 120, 680}, "Menu_sound1"},
                          {"Settings", {0, 0, 50, 50}, "Menu_settings"},
                          {"More", {0, 0, 50, 50}, "Menu_moregames0"},
                          {"Pic", {0, 0, 50, 50}, "Menu_picture"},
                          {"Hello", {440, 40, 840, 120}, "Menu_welcome0"}}));
    const struct
    {
        u32 index;
        u32 state;
        const char* label;
        u32 hidden;
    } cases[] = {{0, BTN_NONE, "", 0},       {1, BTN_NORMAL, "play", 0},      {2, BTN_PRESSED, "play", 0},
                 {3, BTN_NEVER, "", 0},      {4, BTN_TOGGLE_ON, "sound", 0},  {5, BTN_TOGGLE_OFF, "sound", 1},
                 {6, BTN_ALWAYS, "settings", 0}, {7, BTN_OFF, "moregames", 1}, {8, BTN_NONE, "picture", 1},
                 {9, BTN_WELCOME, "welcome", 0}};
    for (const auto& c : cases)
    {
        const tagLEVELOBJ& o = At(c.index);
        EXPECT_EQ(o.dwButtonState, c.state) << o.szFile;
        EXPECT_STREQ(o.szLabel, c.label) << o.szFile;
        EXPECT_EQ(o.bFound, c.hidden) << o.szFile;
    }
    EXPECT_STREQ(At(1).szName, "PLAY");
    EXPECT_STREQ(At(2).szName, "PLAY");
    EXPECT_TRUE(strstr(At(9).szName, "Welcome, ")) << At(9).szName;
}

TEST_F(MenuScreens, DummyGivesItsAreaToTheFirstTwoVisibleButtons)
{
    ASSERT_TRUE(LoadMenu({{"Bkgd", {0, 0, 1280, 720}, "Menu_bkgd"},
                          {"Play0", {480, 200, 800, 280}, "Menu_play0"},
                          {"Play1", {480, 200, 800, 280}, "Menu_play1"},
                          {"Play3", {0, 0, 40, 40}, "Menu_play0"},
                          {"Label", {500, 210, 780, 270}, "Menu_label_dummy_play"}}));
    const RECT area = {500, 210, 780, 270};
    for (u32 i : {1u, 2u})
    {
        EXPECT_EQ(At(i).rcLoad.left, area.left);
        EXPECT_EQ(At(i).rcLoad.bottom, area.bottom);
        EXPECT_EQ(At(i).rc.left, 480) << "the picture stays where it is";
    }
    EXPECT_EQ(At(3).rcLoad.left, 0) << "a third button keeps its own area";
    EXPECT_EQ(At(4).dwButtonState, BTN_OFF);
    EXPECT_EQ(At(4).bFound, 1u);
}

TEST_F(MenuScreens, UpsellAndBookByDipSwitches)
{
    const std::vector<Obj> objs = {{"Bkgd", {0, 0, 1280, 720}, "Pause_bkgd"},
                                   {"Upsell", {400, 500, 600, 580}, "Pause_upsell0"},
                                   {"Book", {400, 500, 600, 580}, "Pause_book0"}};
    const struct
    {
        u32 dip;
        i32 upsellLeft; // -1: hidden
        i32 bookLeft;
    } cases[] = {{0x6, 400 - 150, 400 + 150}, {0x2, 400, -1}, {0x4, -1, 400}, {0x0, -1, -1}};
    for (const auto& c : cases)
    {
        OSEnv.dwDipSw = c.dip;
        ASSERT_TRUE(LoadMenu(objs));
        const tagLEVELOBJ& up = At(1);
        const tagLEVELOBJ& book = At(2);
        EXPECT_EQ(up.bFound, c.upsellLeft < 0 ? 1u : 0u) << "dip " << c.dip;
        EXPECT_EQ(book.bFound, c.bookLeft < 0 ? 1u : 0u) << "dip " << c.dip;
        if (c.upsellLeft >= 0)
        {
            EXPECT_EQ(up.rcLoad.left, c.upsellLeft) << "dip " << c.dip;
        }
        if (c.bookLeft >= 0)
        {
            EXPECT_EQ(book.rc.left, c.bookLeft) << "dip " << c.dip;
        }
    }
}

TEST_F(MenuScreens, FindObjectCursorStartsOverOnEveryLoad)
{
    std::vector<Obj> many = {{"Bkgd", {0, 0, 1280, 720}, "Menu_bkgd"}};
    for (int i = 0; i < 8; i++)
        many.push_back({i % 2 ? "Q1" : "Q0", {0, 0, 10, 10}, i % 2 ? "Menu_quit1" : "Menu_quit0"});
    ASSERT_TRUE(LoadMenu(many));
    u32 found = 0;
    for (tagLEVELOBJ* o = pMenu->FindObject("QUIT"); o; o = pMenu->FindObject(nullptr))
        found++;
    EXPECT_EQ(found, 8u) << "names compare without regard to case";
    ASSERT_TRUE(pMenu->FindObject("quit"));
    for (int i = 0; i < 6; i++)
        pMenu->FindObject(nullptr);
    // A smaller menu: the continued search starts at its first object.
    ASSERT_TRUE(LoadMenu({{"Bkgd", {0, 0, 1280, 720}, "Menu_bkgd"}, {"Q", {0, 0, 10, 10}, "Menu_quit0"}}));
    EXPECT_EQ(pMenu->FindObject(nullptr), &pMenu->pObjects[1]);
    EXPECT_EQ(pMenu->FindObject(nullptr), nullptr);
    EXPECT_EQ(pMenu->FindObject(nullptr), nullptr);
}

TEST_F(MenuScreens, TapsGoToTheLaterButtonWithin16Pixels)
{
    LoadHowTo(3);
    ASSERT_TRUE(pHowTo->Open(0));
    // The menu's left and right buttons overlap; right comes later.
    ASSERT_TRUE(LoadMenu({{"Bkgd", {0, 0, 1280, 720}, "Menu_bkgd"},
                          {"Left", {100, 100, 300, 300}, "Menu_left"},
                          {"Right", {200, 200, 400, 400}, "Menu_right"}}));
    const struct
    {
        i32 x, y, sx, sy;
        u32 page; // after the tap
    } taps[] = {
        {250, 250, 250, 250, 1}, // overlap: right
        {150, 150, 150, 150, 0}, // left only
        {150, 150, 166, 134, 2}, // 16 pixels away in both axes: a tap (left, wraps)
        {150, 150, 167, 150, 2}, // 17 pixels: no tap
        {150, 150, 150, 133, 2}, // 17 pixels in y: no tap
        {350, 350, 350, 350, 0}, // right, wraps
        {600, 600, 600, 600, 0}, // the background: nothing
    };
    for (const auto& t : taps)
    {
        Tap(pMenu, t.x, t.y, t.sx, t.sy);
        EXPECT_EQ(pHowTo->dwPage, t.page) << "tap at " << t.x << "," << t.y << " from " << t.sx << "," << t.sy;
    }
    // A menu of a single object takes no tap.
    ASSERT_TRUE(LoadMenu({{"Right", {0, 0, 1280, 720}, "Menu_right"}}));
    Tap(pMenu, 10, 10, 10, 10);
    EXPECT_EQ(pHowTo->dwPage, 0u);
}

TEST_F(MenuScreens, TutorialPagesShowOneAtATimeAndWrap)
{
    LoadHowTo(3);
    EXPECT_EQ(pHowTo->dwPages, 3u);
    EXPECT_EQ(pHowTo->rcText.top, 50) << "the text object's rectangle is the title area";
    EXPECT_EQ(pHowTo->pObjects[3].bText, 1u) << "_body";
    ASSERT_TRUE(pHowTo->Open(0));
    // The last page object in the file is page 0.
    const u32 visible[3] = {4, 3, 2};
    for (u32 page = 0; page < 3; page++)
    {
        pHowTo->dwPage = page;
        pHowTo->Update();
        for (u32 i = 2; i <= 4; i++)
            EXPECT_EQ(pHowTo->pObjects[i].bFound, i == visible[page] ? 0u : 1u) << "page " << page << " object " << i;
    }
    pHowTo->dwPage = 0;
    Tap(pHowTo, 150, 600, 150, 600); // its own left button
    EXPECT_EQ(pHowTo->dwPage, 2u);
    Tap(pHowTo, 1050, 600, 1050, 600);
    EXPECT_EQ(pHowTo->dwPage, 0u);
    // A page beyond the count is clamped.
    pHowTo->dwPage = 7;
    pHowTo->Update();
    EXPECT_EQ(pHowTo->dwPage, 2u);
    EXPECT_TRUE(pHowTo->Open(4));
    EXPECT_EQ(pHowTo->dwPage, 2u) << "opening beyond the last page shows the last";
}

TEST_F(MenuScreens, TutorialWithoutPagesClosesInsteadOfDividing)
{
    LoadHowTo(0);
    EXPECT_EQ(pHowTo->dwPages, 0u);
    EXPECT_FALSE(pHowTo->Open(0));
    EXPECT_EQ(pHowTo->dwOverlay, OVERLAY_NONE);
    // Opened anyway (as the first-play trigger may): the next update closes
    // it, and the page buttons close it too.
    pHowTo->dwOverlay = OVERLAY_HOWTO;
    pHowTo->fFade = 0.5f;
    pHowTo->fFadeTarget = 1.0f;
    pHowTo->Update();
    EXPECT_EQ(pHowTo->fFade, 0.0f);
    EXPECT_EQ(pHowTo->fFadeTarget, 0.0f);
    pHowTo->dwPage = 3;
    pHowTo->Turn(1);
    pHowTo->Turn(-1);
    EXPECT_EQ(pHowTo->fFadeTarget, 0.0f);
}

// A main menu on the screen is built again in place for a new window shape:
// its side buttons move to where the new shape puts them, and it keeps the
// fade it is in (no second fade-in over a shown menu; a button's fade-out
// goes on to that button's state). A main menu that comes up with a request
// pending (after the credits, or a level, that saw Alt+Enter) fades in and
// stays, whatever state the screen before left for a fade-out.
TEST_F(MenuScreens, MainMenuFollowsTheWindowShapeAndKeepsItsFade)
{
    PictureMenuGame();
    WriteData("MenuMain", {{"Bkgd", {0, 0, 1280, 720}, "Menu_bkgd"},
                           {"Play0", {480, 200, 800, 280}, "Menu_play0"},
                           {"Play1", {480, 200, 800, 280}, "Menu_play1"},
                           {"SoundOn", {40, 600, 120, 680}, "Menu_sound0"},
                           {"SoundOff", {40, 600, 120, 680}, "Menu_sound1"}});
    // Come up after a screen that faded out, with a rebuild pending and the
    // state the last story dialog left.
    cv.dwMenuWidth = 960;
    OSEnv.bMenuRebuild = 1;
    OSEnv.dwNextGameState = GS_WON;
    OSEnv.dwGameState = GS_MENU;
    RenderState.FadePhase = FADE_OUT_DONE;
    GameUpdate();
    ASSERT_EQ(pMenu->dwOverlay, OVERLAY_MENU);
    ASSERT_EQ(pMenu->dwObjects, 5u);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN) << "the menu fades in";
    EXPECT_EQ(OSEnv.bMenuRebuild, 0u) << "the request is done with";
    EXPECT_EQ(pMenu->pObjects[3].rc.left, AdjustedLeft(40, 960, true));
    GameUpdate();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN);

    const struct
    {
        u32 phase;     // of the screen when the window changes
        u32 menuWidth;  // the new menu scene
    } cases[] = {{FADE_IN, 1600}, {FADE_IDLE, 960}, {FADE_IDLE, 1280}, {FADE_OUT, 960}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("phase " + std::to_string(c.phase) + ", menu scene " + std::to_string(c.menuWidth));
        RenderState.FadePhase = c.phase;
        OSEnv.dwNextGameState = GS_MAP; // as the play button leaves it
        cv.dwMenuWidth = c.menuWidth;
        OSEnv.bMenuRebuild = 1;
        GameUpdate();
        EXPECT_EQ(OSEnv.bMenuRebuild, 0u);
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
        EXPECT_EQ(pMenu->dwOverlay, OVERLAY_MENU);
        EXPECT_EQ(RenderState.FadePhase, c.phase) << "the fade goes on as it was";
        EXPECT_EQ(pMenu->pObjects[3].rc.left, AdjustedLeft(40, c.menuWidth, true));
        EXPECT_EQ(pMenu->pObjects[1].rc.left, 480) << "the middle stays";
    }
    // The play button's fade-out, begun before the rebuild, ends in its state.
    RenderState.FadePhase = FADE_OUT_DONE;
    GameUpdate();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MAP);
    EXPECT_EQ(pMenu->dwOverlay, OVERLAY_NONE);
}

// The pause menu of a level whose window changes shape is laid out again at
// once, shown or not: its buttons are where a start at the new shape puts
// them and take the taps there. It keeps what it showed and its fade, and the
// level keeps its camera.
TEST_F(MenuScreens, PauseMenuFollowsTheWindowShapeDuringTheLevel)
{
    PictureMenuGame();
    const std::string path = WriteData("MenuPause", {{"Panel", {0, 0, 1280, 720}, "Pause_panel"},
                                                     {"Resume0", {40, 300, 240, 380}, "Pause_resume_adjl0"},
                                                     {"Resume1", {40, 300, 240, 380}, "Pause_resume_adjl1"},
                                                     {"End0", {1040, 300, 1240, 380}, "Pause_end_adjr0"},
                                                     {"End1", {1040, 300, 1240, 380}, "Pause_end_adjr1"}});
    // The level's load brings its pause menu, laid out for a 16:9 window.
    cv.dwMenuWidth = 1280;
    OSEnv.dwGameState = GS_LOAD_LEVEL;
    LoadMenuScreens();
    ASSERT_EQ(pMenu->dwObjects, 5u);
    OSEnv.dwGameState = GS_PLAY;
    // The player zoomed into the level.
    cv.fScale = 1.5f;
    cv.vCenter[0] = 0.3f;
    cv.vCenter[1] = 0.6f;
    cv.rcCenterLimits[0] = 0.25f;
    const tagCAMVIEW level = cv;

    const struct
    {
        u32 state;     // when the window changes
        u32 menuWidth; // the menu scene of the new window
    } steps[] = {{GS_PLAY, 960}, {GS_PAUSE, 1712}, {GS_PAUSE, 960}, {GS_PLAY, 1280}, {GS_PAUSE, 1024}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(std::string(s.state == GS_PAUSE ? "paused" : "playing") + ", menu scene " +
                     std::to_string(s.menuWidth));
        OSEnv.dwGameState = s.state;
        RenderState.FadePhase = FADE_IDLE;
        // A frame in the state first: paused, the menu fades in; resumed, a
        // shown menu fades out over the level.
        GameUpdate();
        if (s.state == GS_PAUSE)
        {
            ASSERT_EQ(pMenu->dwOverlay, OVERLAY_PAUSE);
            pMenu->fFade = 0.5f;
        }
        const u32 overlay = pMenu->dwOverlay;
        const f32 fade = pMenu->fFade, target = pMenu->fFadeTarget;
        cv.dwMenuWidth = s.menuWidth;
        OSEnv.bMenuRebuild = 1;
        GameUpdate();
        EXPECT_EQ(OSEnv.bMenuRebuild, 0u);
        EXPECT_EQ(OSEnv.dwGameState, s.state);
        ASSERT_EQ(pMenu->dwObjects, 5u);
        EXPECT_EQ(pMenu->dwOverlay, overlay);
        EXPECT_EQ(pMenu->fFade, fade);
        EXPECT_EQ(pMenu->fFadeTarget, target);
        EXPECT_EQ(cv.fScale, level.fScale) << "the level's camera stays";
        EXPECT_EQ(cv.vCenter[0], level.vCenter[0]);
        EXPECT_EQ(cv.rcCenterLimits[0], level.rcCenterLimits[0]);
        // Where a start in this window puts the buttons.
        CMenu2D fresh;
        ASSERT_EQ(fresh.Load(LT_MENU, path.c_str(), "MenuPause"), 1u);
        EXPECT_EQ(fresh.pObjects[1].rc.left, AdjustedLeft(40, s.menuWidth, true));
        EXPECT_EQ(fresh.pObjects[3].rc.left, AdjustedLeft(1040, s.menuWidth, false));
        for (u32 i = 0; i < 5; i++)
        {
            EXPECT_EQ(memcmp(&pMenu->pObjects[i].rc, &fresh.pObjects[i].rc, sizeof(RECT)), 0) << "object " << i;
            EXPECT_EQ(memcmp(&pMenu->pObjects[i].rcLoad, &fresh.pObjects[i].rcLoad, sizeof(RECT)), 0)
                << "object " << i;
        }
    }
    // Paused: a tap where the resume button now is resumes the level.
    const RECT& resume = pMenu->pObjects[1].rcLoad;
    TapGame((resume.left + resume.right) / 2, (resume.top + resume.bottom) / 2);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
}

TEST(MenuTexts, OnlyFormatsWithTheirOneConversion)
{
    const struct
    {
        const char* text;
        char conversion;
        bool ok;
    } cases[] = {{"Welcome, %s!", 's', true},  {"Willkommen, %s! 100%%", 's', true}, {"%s %s", 's', false},
                 {"Hello %d", 's', false},     {"Hello %n", 's', false},           {"no conversion", 's', false},
                 {"100%", 's', false},         {"Scene %d?", 'd', true},           {"Scene %s?", 'd', false},
                 {"%d of %d", 'd', false},     {"%.200d", 'd', false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsOneConversionFormat(c.text, c.conversion), c.ok) << c.text;
}

TEST(MenuTexts, ABadTableTextFallsBackToTheBuiltInOne)
{
    CIniFile* texts = new CIniFile();
    CIniFile* saved = pTextsIni;
    pTextsIni = texts;
    texts->bHasBom = 1;
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "xx");
    char out[64];
    texts->SetString("xx", "Welcome, %s!", "Salut %s, %s!");
    FormatTextString(out, sizeof(out), "Welcome, %s!", "Zoë");
    EXPECT_STREQ(out, "Welcome, Zoë!");
    texts->SetString("xx", "Welcome, %s!", "Servus, %s!");
    FormatTextString(out, sizeof(out), "Welcome, %s!", "Zoë");
    EXPECT_STREQ(out, "Servus, Zoë!");
    texts->SetString("xx", "Do you want to replay scene %d?", "Szene %s nochmal?");
    FormatTextInt(out, sizeof(out), "Do you want to replay scene %d?", 3);
    EXPECT_STREQ(out, "Do you want to replay scene 3?");
    pTextsIni = saved;
    delete texts;
}

TEST(ProfileNames, BarsAndControlCharactersAreDropped)
{
    const struct
    {
        const char* in;
        const char* out;
        bool dropped;
    } cases[] = {{"Zoë", "Zoë", false},
                 {"a|b", "ab", true},
                 {"tab\there", "tabhere", true},
                 {"del\x7f", "del", true},
                 {"c1\xc2\x85x", "c1x", true},
                 {"\xc2\xa0nbsp", "\xc2\xa0nbsp", false},
                 {"||", "", true}};
    for (const auto& c : cases)
    {
        char name[64];
        SafeCopy(name, sizeof(name), c.in);
        EXPECT_EQ(CleanProfileName(name), c.dropped) << c.in;
        EXPECT_STREQ(name, c.out) << c.in;
    }
}
} // namespace
