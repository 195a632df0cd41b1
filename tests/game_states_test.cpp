// The game state machine and the level-select menu on a headless renderer
// with the demo data: the start-up states, the fade protocol of the won,
// failed and pause states, suspension, quit requests, modal frames, logos of
// another product, a level number past the table, and the menu dialog's
// buttons.
#include "GuiTestKit.h"
#include "StatusCatcher.h"
#include "Audio/WMFile.h"
#include "Core/IniFile.h"
#include "Game/Credits.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Game/MainMenu.h"
#include "Game/Match3.h"
#include "Game/Menu2D.h"
#include "Game/Profile.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "Render/Font.h"
#include "Render/GlyphFace.h"
#include "Render/LoadingScreen.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace
{
// Fixture that drives the game's state machine on the headless renderer of GuiFixture at 1280x720.
// SetUp puts the shared globals (OSEnv, cv, RenderState, the level, the profile, the level table)
// into known values, so each test begins in GS_INIT as product "ZUMR" with five hints and profile
// slot "0". TearDown puts back the values the tests change.
class GameStatesTest : public guitest::GuiFixture
{
protected:
    void SetUp() override
    {
        // These are the level and the main-menu dialog the tests load. Without them every test is
        // skipped rather than failed.
        if (!CXFileExists("Data/H01/0720/Level.ini") || !CXFileExists("Data/GUI/DlgMainMenu.ini"))
            GTEST_SKIP() << "the demo data set is missing (tools/make_demo_data.py)";
        Start(1280, 720);
        // Start can skip the test itself or fail to bring the renderer up; the globals below are
        // then left as they were.
        if (IsSkipped() || !started)
            return;
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
        cv.dwGameWidth = cv.dwMenuWidth = 1280;
        cv.dwGameHeight = cv.dwMenuHeight = 720;
        // Current and previous state both start at GS_INIT, so the first update logs a change from
        // GS_INIT, as the start-up test expects.
        OSEnv.dwGameState = OSEnv.dwPrevGameState = GS_INIT;
        OSEnv.dwLvlNo = OSEnv.dwMaxLvlNo = 0;
        OSEnv.bModal = OSEnv.bQuit = OSEnv.bMenuInput = 0;
        OSEnv.dwScore = 0;
        OSEnv.dwHints = 5;
        SafeCopy(OSEnv.szSlot, sizeof(OSEnv.szSlot), "0");
        // A fixed fade speed and an idle phase, so fade results do not carry over from an earlier
        // test.
        RenderState.FadeSpeed = 0.0625f;
        RenderState.FadePhase = FADE_IDLE;
        // No frame report left over from an earlier test's updates.
        ReportNextFrame(nullptr);
        // The three mode labels that the mode-button test reads back from the button caption.
        Texts("[en]\nIDS_LABEL_WORDS=Words\nIDS_LABEL_PICTURES=Pictures\nIDS_LABEL_SHAPES=Shapes\n");
        pLevel = new CLevel2D();
        pProfile = new CIniFile();
        // The profile stays in memory only; the won-level tests read it back with GetInt under
        // slot "0", the slot set above.
        szProfilePath[0] = 0; // saves go nowhere
        // Fills LevelTable from the demo data; the tests take OSEnv.dwLevels as its number of
        // rows.
        BuildLevelTable();
        // From here status messages are collected, so a test can check the last one through
        // CaughtStatus().
        CatchStatus(true);
    }
    // The game states are freed while pLevel and pProfile still exist; only then are those two
    // deleted. The product code goes back to "ZUMR" because many tests switch it.
    void TearDown() override
    {
        CatchStatus(false);
        FreeGameStates();
        delete pLevel;
        pLevel = nullptr;
        delete pProfile;
        pProfile = nullptr;
        OSEnv.dwGameState = OSEnv.dwPrevGameState = 0;
        OSEnv.bQuit = OSEnv.bModal = 0;
        OSEnv.dwLevels = OSEnv.dwLvlNo = 0;
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
        GuiFixture::TearDown();
    }
    // The path is checked relative to the working directory, so the tests must run from the folder
    // that holds Data.
    static bool CXFileExists(const char* path) { return access(path, R_OK) == 0; }

    // One update with a tap (press and release of pointer 0) or without.
    void Update(bool tap = false, u32 ticks = 1)
    {
        // The press frame advances no time. The release frame then adds the ticks, so a single
        // GameUpdate sees the whole tap. The end-screen test passes 0 ticks so that only the time
        // it added itself counts.
        if (tap)
            Frame(true, 100, 100, false, 0, 0, 0);
        Frame(false, 100, 100, false, 0, 0, ticks);
        GameUpdate();
    }
    // The level is loaded and started within one update. The helper asserts GS_PLAY, which every
    // caller relies on afterwards.
    void EnterLevel(u32 lvl)
    {
        OSEnv.dwLvlNo = lvl;
        OSEnv.dwGameState = GS_LOAD_LEVEL;
        Update();
        ASSERT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
    }
    // The state word as the frame loop keeps it: the tick of the change.
    void SetState(u32 state)
    {
        OSEnv.dwGameState = state;
        // Stamping the tick of the change makes the timed steps count from here. The end-screen
        // test then adds its ticks to the clock to stand for game time spent in the state.
        OSEnv.dwStateTick = clock->dwTime;
    }
    CTableView* Table()
    {
        // Null when no main dialog is open, or when the table widget is not a CImageTable.
        CImageTable* t = pMainDialog ? dynamic_cast<CImageTable*>(pMainDialog->Find(MENU_ID_TABLE)) : nullptr;
        return t ? t->pTable : nullptr;
    }
    u32 Click(u32 id)
    {
        CImage* w = pMainDialog ? pMainDialog->Find(id) : nullptr;
        // Returns the dialog procedure's answer to a click. 99 marks a widget that is not there,
        // so it cannot be mistaken for the 0 or 1 the tests expect.
        return w ? pMainDialog->Send(w, GUIMSG_WIDGET, GUIE_CLICK0) : 99;
    }
    void OpenMenu()
    {
        // One update in GS_MENU builds the main dialog.
        SetState(GS_MENU);
        Update();
        ASSERT_NE(pMainDialog, nullptr);
    }
};

// One state a frame: the logos and the title present no frame, the
// screens' loading presents "Loading..." (text, the only frame with any),
// the hand-over to the menu an empty frame; each change is logged. The menu
// opens in the frame after.
TEST_F(GameStatesTest, LevelViewerReachesTheMenuInFourFramesWithoutPictures)
{
    const struct
    {
        u32 state;
        bool presented, text;
    } frames[] = {{GS_LOGOS, false, false},
                  {GS_TITLE, false, false},
                  {GS_LOAD_SCREENS, true, true},
                  {GS_SCREENS_LOADED, true, false},
                  {GS_MENU, true, false}};
    // The first expected log line is the change from GS_INIT to GS_LOGOS. Each later line starts
    // from the state checked in the previous frame.
    u32 before = GS_INIT;
    for (const auto& f : frames)
    {
        const u32 count = dwFrameCount;
        // Only this frame's triangles are counted. Text is the only thing drawn with triangles
        // here, so a count above zero means text was drawn.
        RenderState.dwTriangles = 0;
        Update();
        GameRender();
        EXPECT_EQ(OSEnv.dwGameState, f.state);
        EXPECT_EQ(dwFrameCount - count, f.presented ? 1u : 0u) << "state " << f.state;
        EXPECT_EQ(RenderState.dwTriangles > 0, f.text) << "state " << f.state;
        // This product shows no logo picture at any step, and no fade is started.
        EXPECT_EQ(htexSplash, nullptr);
        EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE);
        const std::string change = "Game state " + std::to_string(before) + " -> " + std::to_string(f.state);
        EXPECT_NE(log.Text().find(change), std::string::npos) << change;
        before = f.state;
    }
    // The hand-over to the menu lets menu input through before the dialog exists.
    EXPECT_EQ(OSEnv.bMenuInput, 1u);
    EXPECT_EQ(pMainDialog, nullptr) << "the menu opens in the frame after";
    Update();
    ASSERT_NE(pMainDialog, nullptr);
    EXPECT_EQ(GetActiveDialog(), pMainDialog);
    // The dialog opens with a fade-in starting from 0.
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN);
    EXPECT_EQ(RenderState.FadeValue, 0.0f);
}

// The menu dialog and the pause text are drawn in the default font whatever
// font the frame before left current (the developer menu's font pair can
// leave any): a font left current draws no glyph of theirs.
TEST_F(GameStatesTest, MenuAndPauseTextDrawInTheDefaultFontWhateverWasCurrent)
{
    // A font other than the default one, selected before each render to stand for a font the
    // previous frame left current.
    HFNT other = GetFont("Data/Res/Fnt/Mini13");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, GetDefaultFont());
    OpenMenu();
    // GS_WAIT_TOUCH is the state that draws the pause text.
    const u32 states[] = {GS_MENU, GS_WAIT_TOUCH};
    for (u32 state : states)
    {
        SetState(state);
        SelectFont(other);
        // The glyph cache of the other font only grows if text is drawn through it, so an
        // unchanged size shows it was not used.
        const u32 glyphs = other->pFace->pGlyphs->dwSize;
        const u32 count = dwFrameCount;
        GameRender();
        EXPECT_EQ(dwFrameCount - count, 1u) << "state " << state;
        EXPECT_EQ(other->pFace->pGlyphs->dwSize, glyphs) << "state " << state << " drew in the font left current";
        EXPECT_EQ(GetCurrentFont(), GetDefaultFont()) << "state " << state;
    }
    ReleaseFont(other);
}

// The QEFA product takes its logo list from the manifest, not from the built-in start-up path.
TEST_F(GameStatesTest, AnotherProductShowsTheManifestLogoForAtLeastHalfASecond)
{
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "QEFA");
    SetState(GS_LOGOS);
    Update();
    ASSERT_NE(htexSplash, nullptr) << "Data/Logos/Demo from the manifest's Logos";
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN);
    // Forcing the idle phase stands for a fade-in that has ended, so the tap guard can be tested
    // on its own.
    RenderState.FadePhase = FADE_IDLE;
    Update(true);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE) << "a tap in the first 0.5 s does nothing";
    // Moving the splash start 0.6 s back puts the splash past the 0.5 s guard without any waiting.
    fSplashStart -= 0.6f;
    Update(true);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    // The first update after the fade-out frees the splash but stays in GS_LOGOS. The next one
    // moves on, because the list holds one logo.
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(htexSplash, nullptr);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_LOGOS);
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_TITLE) << "one logo in the list";
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_LOAD_SCREENS) << "the title is only for WYLT";
}

TEST_F(GameStatesTest, LogoFadesOutByItselfAfterTwoSeconds)
{
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "QEFA");
    SetState(GS_LOGOS);
    Update();
    ASSERT_NE(htexSplash, nullptr);
    RenderState.FadePhase = FADE_IDLE;
    // 1.9 s and then 2.1 s bracket the two-second limit; only the later update starts the fade-out
    // by itself.
    fSplashStart -= 1.9f;
    Update();
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE);
    fSplashStart -= 0.2f;
    Update();
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
}

// The logo stays for two seconds only: its first whole frame, the one after
// the fade-in, is logged once it is presented, for a look at it from outside.
TEST_F(GameStatesTest, LogosFirstWholeFrameIsLoggedOnce)
{
    // Counts every occurrence of the key in the log, so a message logged twice shows up as 2.
    auto count = [&] {
        const std::string text = log.Text(), key = "Frame presented: logo faded in,";
        int n = 0;
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
            n++;
        return n;
    };
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "QEFA");
    SetState(GS_LOGOS);
    Update();
    ASSERT_NE(htexSplash, nullptr);
    Update();
    GameRender();
    EXPECT_EQ(count(), 0) << "not while it fades in";
    // The phase is forced to a finished fade-in; the frame rendered after that update is the one
    // logged.
    RenderState.FadePhase = FADE_IN_DONE;
    Update();
    GameRender();
    EXPECT_EQ(count(), 1) << "the frame after the fade-in";
    Update();
    GameRender();
    EXPECT_EQ(count(), 1) << "once a logo";
}

TEST_F(GameStatesTest, LevelNumberPastTheTableNeverLoads)
{
    struct
    {
        const char* what;
        u32 levels, lvl;
    } cases[] = {{"an old profile's level", 4, 7}, {"no levels at all", 0, 0}, {"one past the end", 4, 4}};
    const u32 levels = OSEnv.dwLevels;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        OSEnv.dwLevels = c.levels ? levels : 0;
        OSEnv.dwLvlNo = c.lvl;
        // Cleared, so the last caught message belongs to this case.
        CaughtStatus().clear();
        SetState(GS_LOAD_LEVEL);
        Update();
        // A failed load falls back to the menu with no objects loaded.
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
        EXPECT_EQ(pLevel->dwObjects, 0u);
        ASSERT_FALSE(CaughtStatus().empty());
        EXPECT_EQ(CaughtStatus().back(), "Could NOT load level!");
    }
}

TEST_F(GameStatesTest, LevelLoadsStartsAndFadesIn)
{
    EnterLevel(1);
    EXPECT_GT(pLevel->dwObjects, 0u);
    // The counter of level starts: one after the first load.
    EXPECT_EQ(dwTries, 1u);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN);
    EXPECT_EQ(htexLoadBar, nullptr) << "the loading screen was closed";
}

// The menu's first frame is logged once a game session, each level's first
// frame at every load: the start-up and level-load figures in the log.
TEST_F(GameStatesTest, MenusFirstFrameAndEachLevelsFirstFrameAreLogged)
{
    auto count = [&](const std::string& what) {
        const std::string text = log.Text(), key = "Frame presented: " + what + ",";
        int n = 0;
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
            n++;
        return n;
    };
    // Two rounds: the menu's first frame is logged once in total, while the level's first frame is
    // logged once per load.
    for (int round = 0; round < 2; round++)
    {
        OpenMenu();
        GameRender();
        GameRender();
        EXPECT_EQ(count("first menu frame"), 1) << "round " << round;
        // The dialog is closed by hand before the level is entered directly through GS_LOAD_LEVEL.
        CloseMainDialog();
        EnterLevel(0);
        GameRender();
        GameRender();
        EXPECT_EQ(count("level's first frame"), round + 1);
        // Leaving the level returns to the menu, so the next round can open it again.
        SetState(GS_QUIT_LEVEL);
        Update();
    }
}

// Steps of the won, failed and pause screens: what a frame does in a fade
// phase, with or without a tap and after how much game time.
TEST_F(GameStatesTest, EndScreensFollowTheFadeProtocol)
{
    // The 119/120 pair of the failed screen puts its tap guard at exactly 120 ticks. For the won
    // screen, 60 is dropped and 130 is taken.
    struct Case
    {
        const char* what;
        u32 state, phase;
        bool tap;
        u32 ticks;              // game time since the state began
        u32 wantState, wantPhase;
    } cases[] = {
        {"won: a tap in the first second is dropped", GS_WON, FADE_IDLE, true, 60, GS_WON, FADE_IDLE},
        {"won: a later tap fades out", GS_WON, FADE_IDLE, true, 130, GS_WON, FADE_OUT},
        {"won: the end of the fade returns to the menu", GS_WON, FADE_OUT_DONE, false, 200, GS_MENU, FADE_OUT_DONE},
        {"failed: a tap in the first second is dropped", GS_FAILED, FADE_IDLE, true, 119, GS_FAILED, FADE_IDLE},
        {"failed: a later tap fades out", GS_FAILED, FADE_IDLE, true, 120, GS_FAILED, FADE_OUT},
        {"failed: the end of the fade restarts with a fade-in", GS_FAILED, FADE_OUT_DONE, false, 200, GS_PLAY, FADE_IN},
        {"pause: no pause menu, the level fades out", GS_PAUSE, FADE_IDLE, false, 1, GS_PAUSE, FADE_OUT},
        {"pause: the end of the fade leaves the level", GS_PAUSE, FADE_OUT_DONE, false, 1, GS_QUIT_LEVEL, FADE_IDLE},
        {"play: the end of a fade-out leaves the level", GS_PLAY, FADE_OUT_DONE, false, 1, GS_QUIT_LEVEL,
         FADE_OUT_DONE},
        {"play: the end of the fade-in becomes idle", GS_PLAY, FADE_IN_DONE, false, 1, GS_PLAY, FADE_IDLE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly loaded level in play, so the states it forces act on
        // real level data.
        EnterLevel(0);
        const u32 tries = dwTries;
        SetState(c.state);
        RenderState.FadePhase = c.phase;
        clock->dwTime += c.ticks;
        // Zero ticks, so the release frame adds nothing to the time already placed on the clock.
        Update(c.tap, 0);
        EXPECT_EQ(OSEnv.dwGameState, c.wantState);
        EXPECT_EQ(RenderState.FadePhase, c.wantPhase);
        if (c.wantState == GS_PLAY && c.state == GS_FAILED)
        {
            // Restarting a failed level counts as a new start and begins its fade-in at 0.
            EXPECT_EQ(dwTries, tries + 1) << "the same level started again";
            EXPECT_EQ(RenderState.FadeValue, 0.0f);
        }
        if (c.wantState == GS_MENU || c.wantState == GS_QUIT_LEVEL)
        {
            // GS_QUIT_LEVEL needs one more update to unload the level and reach the menu. The won
            // screen gets there within the same update.
            if (c.wantState == GS_QUIT_LEVEL)
                Update();
            EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
            EXPECT_EQ(pLevel->dwObjects, 0u) << "the level was unloaded";
        }
        // Reset so the next case's EnterLevel is not affected by this case's phase.
        RenderState.FadePhase = FADE_IDLE;
    }
}

// The default product "ZUMR" is the level viewer. A won level keeps its number, and the stored
// level number changes only when the highest level reached grows.
TEST_F(GameStatesTest, WonLevelKeepsItsNumberAndWritesTheProfile)
{
    OSEnv.dwMaxLvlNo = 3; // reached before: the stored level stays
    EnterLevel(2);
    pLevel->dwType = LT_SHAPES;
    OSEnv.dwScore = 1234;
    SetState(GS_WON);
    LevelResult = LR_WON;
    // With the fade-out already finished, one update completes the won screen.
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(LevelResult, (u32)LR_NONE) << "reported";
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
    EXPECT_EQ(OSEnv.dwLvlNo, 2u);
    // Level 2 is below the highest level reached (3), so no level number is written; the score and
    // the level type are.
    EXPECT_EQ(pProfile->GetInt("0", "OSEnv.dwLvlNo", -1), -1);
    EXPECT_EQ(pProfile->GetInt("0", "OSEnv.dwScore", -1), 1234);
    EXPECT_EQ(pProfile->GetInt("0", "CLevel2D.dwType", -1), (i32)LT_SHAPES);

    // This time level 3 passes the highest level reached (1), so that value rises to 3 and the
    // level number is written to the profile.
    OSEnv.dwMaxLvlNo = 1;
    EnterLevel(3);
    SetState(GS_WON);
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(OSEnv.dwLvlNo, 3u) << "the level viewer never advances";
    EXPECT_EQ(OSEnv.dwMaxLvlNo, 3u);
    EXPECT_EQ(pProfile->GetInt("0", "OSEnv.dwLvlNo", -1), 3);
}

TEST_F(GameStatesTest, SuspensionWaitsForATapInTheLevelViewer)
{
    // With ZUMR and WYLT, a resumed game waits for a tap. QEFA goes straight back to the paused
    // state and, from play only, sets dwKeyBack.
    struct
    {
        const char* code;
        u32 paused, want;
        u32 keyBack;
    } cases[] = {{"ZUMR", GS_PLAY, GS_WAIT_TOUCH, 0}, {"WYLT", GS_MENU, GS_WAIT_TOUCH, 0},
                 {"QEFA", GS_PLAY, GS_PLAY, 1}, {"QEFA", GS_MENU, GS_MENU, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.code) + " from state " + std::to_string(c.paused));
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), c.code);
        // Cleared for each case, so only this case's resume can set it.
        OSEnv.dwKeyBack = 0;
        OSEnv.dwPausedGameState = c.paused;
        SetState(GS_SUSPENDED);
        // GameUpdate alone, with no input frame: the resume itself needs no tap.
        GameUpdate();
        EXPECT_EQ(OSEnv.dwGameState, c.want);
        EXPECT_EQ(OSEnv.dwKeyBack, c.keyBack);
    }
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
    SetState(GS_WAIT_TOUCH);
    // Without a tap the wait goes on; a tap moves to GS_RESUME.
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_WAIT_TOUCH);
    Update(true);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_RESUME);
}

TEST_F(GameStatesTest, QuitRequestInTheMenuGoesThroughTheFade)
{
    OpenMenu();
    RenderState.FadePhase = FADE_IDLE;
    // The quit request is taken in, cleared, and turned into a fade-out toward GS_QUIT.
    OSEnv.bQuit = 1;
    Update();
    EXPECT_EQ(OSEnv.bQuit, 0u);
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_QUIT);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    // At the end of the fade the main dialog is closed and no dialog stays active.
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_QUIT);
    EXPECT_EQ(pMainDialog, nullptr);
    EXPECT_EQ(GetActiveDialog(), nullptr);
    Update();
    // Only in GS_QUIT is the quit flag raised again, for the frame loop to see.
    EXPECT_EQ(OSEnv.bQuit, 1u);
}

TEST_F(GameStatesTest, ModalFramesChangeNothing)
{
    for (u32 state : {(u32)GS_INIT, (u32)GS_MENU, (u32)GS_WAIT_TOUCH, (u32)GS_QUIT})
    {
        SetState(state);
        // While a modal frame runs, a tap changes no state, withdraws menu input and raises no
        // quit request.
        OSEnv.bModal = 1;
        OSEnv.bMenuInput = 1;
        Update(true);
        EXPECT_EQ(OSEnv.dwGameState, state);
        EXPECT_EQ(OSEnv.bMenuInput, 0u);
        EXPECT_EQ(OSEnv.bQuit, 0u);
    }
    OSEnv.bModal = 0;
}

TEST_F(GameStatesTest, LevelSelectListsEveryLevelAndPlaysTheSelectedRow)
{
    // The level chosen before the menu opens becomes the table's selection.
    OSEnv.dwLvlNo = 2;
    OpenMenu();
    CTableView* table = Table();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetItemCount(), OSEnv.dwLevels);
    for (u32 i = 0; i < OSEnv.dwLevels; i++)
    {
        // Each row shows the level's path, and its item ID is its index in LevelTable.
        EXPECT_STREQ(table->GetItem(i)->szText1, LevelTable[i].szPath);
        EXPECT_EQ(table->GetItem(i)->dwItemID, i);
    }
    EXPECT_EQ(table->GetSelection(), 2);
    for (u32 id : {(u32)MENU_ID_TABLE, (u32)MENU_ID_PLAY, (u32)MENU_ID_MODE})
        EXPECT_EQ(pMainDialog->Find(id)->dwState, (u32)GUI_NORMAL);

    // A row tap arrives from the table and is ignored; no selection plays
    // nothing.
    EXPECT_EQ(Click(MENU_ID_TABLE), 1u);
    // With no selection, Play returns 1 and starts nothing: the phase is still the fade-in the
    // menu opened with.
    table->SetSelection(-1);
    EXPECT_EQ(Click(MENU_ID_PLAY), 1u);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN);
    // A selection one past the last row is refused in the same way, and the level number stays 2.
    table->SetSelection((i32)OSEnv.dwLevels);
    EXPECT_EQ(Click(MENU_ID_PLAY), 1u);
    EXPECT_EQ(OSEnv.dwLvlNo, 2u);

    // A valid row sets the level number, queues GS_LOAD_LEVEL and fades the menu out. The load
    // only starts when the fade has finished.
    table->SetSelection(1);
    EXPECT_EQ(Click(MENU_ID_PLAY), 0u);
    EXPECT_EQ(OSEnv.dwLvlNo, 1u);
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(pMainDialog, nullptr);
}

TEST_F(GameStatesTest, ModeButtonCyclesTheItemListAndItsLabel)
{
    OpenMenu();
    const char* labels[] = {"Pictures", "Shapes", "Words"};
    // Starting from type 0 of the fresh level, each click moves to (type + 1) mod 3 and shows that
    // type's label: 1 Pictures, 2 Shapes, 0 Words.
    for (u32 i = 0; i < 3; i++)
    {
        Click(MENU_ID_MODE);
        EXPECT_EQ(pLevel->dwType, (i + 1) % 3);
        EXPECT_STREQ(pMainDialog->Find(MENU_ID_MODE)->szCaption, labels[i]);
    }
}

TEST_F(GameStatesTest, QuitButtonAndBackKeyFadeOutToQuit)
{
    for (int back = 0; back < 2; back++)
    {
        OpenMenu();
        RenderState.FadePhase = FADE_IDLE;
        // Both the back message and the Quit button only queue GS_QUIT with a fade-out; the quit
        // flag stays down until the fade ends.
        if (back)
            pMainDialog->Send(nullptr, GUIMSG_BACK, 0);
        else
            EXPECT_EQ(Click(MENU_ID_QUIT), 0u);
        EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_QUIT);
        EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
        EXPECT_EQ(OSEnv.bQuit, 0u);
        // Freed between the two rounds, so OpenMenu builds a new dialog.
        FreeGameStates();
    }
}

// The track music player 0 is asked for (the files are missing here, so
// none opens): the level viewer's menu and levels ask for none; WYLT's main
// menu asks for "Menu" when it opens and for "Game" on play.
TEST_F(GameStatesTest, OnlyWyltsMainMenuOfTheGuiMenusStartsMusic)
{
    // A music player whose szName records the track it was last asked for.
    pMusic[0] = new CWMFile(0);
    OpenMenu();
    ASSERT_NE(Table(), nullptr);
    Table()->SetSelection(1);
    EXPECT_EQ(Click(MENU_ID_PLAY), 0u);
    RenderState.FadePhase = FADE_OUT_DONE;
    // The first update finishes the fade into GS_LOAD_LEVEL; the second loads and starts the
    // level.
    Update();
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
    EXPECT_STREQ(pMusic[0]->szName, "") << "the level viewer plays no music";

    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "WYLT");
    {
        // With the WYLT code, the main-menu dialog is built directly, not through the menu state.
        CGuiDialog dialog("Data/GUI/DlgMainMenu.ini", MainMenuDialogProc);
        dialog.Activate();
        EXPECT_STREQ(pMusic[0]->szName, "Menu");
        CImage* play = dialog.Find(MENU_ID_PLAY);
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(dialog.Send(play, GUIMSG_WIDGET, GUIE_CLICK0), 0u);
        EXPECT_STREQ(pMusic[0]->szName, "Game");
    }
    delete pMusic[0];
    pMusic[0] = nullptr;
}

TEST_F(GameStatesTest, EmptyTableDisablesTheListUntilARebuildFindsLevels)
{
    const u32 levels = OSEnv.dwLevels;
    // An empty table, as if no level had been found.
    OSEnv.dwLevels = 0;
    OpenMenu();
    ASSERT_NE(Table(), nullptr);
    EXPECT_EQ(Table()->GetItemCount(), 0u);
    for (u32 id : {(u32)MENU_ID_TABLE, (u32)MENU_ID_PLAY, (u32)MENU_ID_MODE})
        EXPECT_EQ(pMainDialog->Find(id)->dwState, (u32)GUI_DISABLED);
    // Rebuilding finds the levels again, refills the table and enables the list, Play and the mode
    // button.
    Click(MENU_ID_REBUILD);
    EXPECT_EQ(OSEnv.dwLevels, levels);
    EXPECT_EQ(Table()->GetItemCount(), levels);
    for (u32 id : {(u32)MENU_ID_TABLE, (u32)MENU_ID_PLAY, (u32)MENU_ID_MODE})
        EXPECT_EQ(pMainDialog->Find(id)->dwState, (u32)GUI_NORMAL);
}
} // namespace

// Another product loads the match-3 round with its screens and plays it
// inside a won level whose number is a multiple of the bonus frequency,
// once; the level viewer never plays it.
TEST_F(GameStatesTest, WonLevelHandsOverToTheBonusRoundInOtherProducts)
{
    if (!CXFileExists("Data/M3/0720/Level.ini"))
        GTEST_SKIP() << "the demo data set has no match-3 round";
    const u32 freq = GameCfg.dwM3Freq;
    // With a frequency of 2, index 1 (level number 2) is a multiple of it and index 0 (level
    // number 1) is not.
    GameCfg.dwM3Freq = 2;
    pBonus = new CMatch3();
    struct Case
    {
        const char* code;
        u32 level;     // 0-based
        bool round;
    } cases[] = {{"QEFA", 1, true}, {"QEFA", 0, false}, {"ZUMR", 1, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.code) + " level " + std::to_string(c.level + 1));
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), c.code);
        SetState(GS_LOAD_SCREENS);
        Update();
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_SCREENS_LOADED);
        // Every case code except ZUMR stands for another product.
        const bool other = c.code[0] != 'Z';
        EXPECT_EQ(pBonus->dwBlocks != 0, other) << "loaded by the other products only";
        EnterLevel(c.level);
        SetState(GS_WON);
        LevelResult = LR_WON;
        // In the idle phase, the won screen hands over to the round in the same update, without a
        // tap.
        RenderState.FadePhase = FADE_IDLE;
        Update();
        EXPECT_EQ(LevelResult, (u32)LR_NONE) << "reported";
        EXPECT_EQ(OSEnv.dwGameState, c.round ? (u32)GS_PLAY : (u32)GS_WON);
        EXPECT_EQ(pLevel->pBonusLevel == pBonus, c.round);
        if (c.round)
        {
            // The round over, the won screen takes taps again and no second
            // round starts.
            pLevel->pBonusLevel = nullptr;
            SetState(GS_WON);
            Update();
            EXPECT_EQ(OSEnv.dwGameState, (u32)GS_WON);
            EXPECT_EQ(pLevel->pBonusLevel, nullptr);
        }
        // Unloaded by hand in each case, so the next case loads everything again.
        pLevel->Unload();
        pLevel->UnloadHud();
        pBonus->Unload();
    }
    delete pBonus;
    pBonus = nullptr;
    GameCfg.dwM3Freq = freq;
}

TEST_F(GameStatesTest, ProductFieldPicksTheRoad)
{
    // The product code keeps four characters of the manifest's product
    // field; the launcher is known by the whole field.
    char saved[256];
    SafeCopy(saved, sizeof(saved), szProductCode);
    const struct
    {
        const char* field;
        u32 product;
    } cases[] = {{"ZUMR", PRODUCT_ZUMR}, {"WYLT", PRODUCT_WYLT}, {"QEFA", PRODUCT_QEFA},
                 {"Lobbin", PRODUCT_LAUNCHER}, {"LOBBIN", PRODUCT_LAUNCHER}, {"LOBB", PRODUCT_LAUNCHER},
                 {"Lobbing", PRODUCT_OTHER}, {"TUVE", PRODUCT_OTHER}, {"WYLTX", PRODUCT_WYLT}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        SafeCopy(szProductCode, sizeof(szProductCode), c.field);
        // The five-byte buffer keeps the first four characters of the field, as the product code
        // does; "WYLTX" thus still means WYLT.
        char code4[5];
        SafeCopy(code4, sizeof(code4), c.field);
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), code4);
        EXPECT_EQ(GameProduct(), c.product);
        // Every product except QEFA and the unknown ones has the GUI main menu.
        EXPECT_EQ(HasGuiMainMenu(), c.product != PRODUCT_QEFA && c.product != PRODUCT_OTHER);
    }
    // The product field is shared, so the saved one is put back.
    SafeCopy(szProductCode, sizeof(szProductCode), saved);
}

TEST_F(GameStatesTest, WonLevelsFollowInARowInTheOtherProductsUpToTheOutro)
{
    for (const char* code : {"WYLT", "TUVE"})
    {
        SCOPED_TRACE(code);
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), code);
        OSEnv.dwMaxLvlNo = 0;
        EnterLevel(2);
        SetState(GS_WON);
        // In these products a won level leads to the map, advances the level number and writes it
        // to the profile. The last level leads to the outro instead.
        RenderState.FadePhase = FADE_OUT_DONE;
        Update();
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MAP);
        EXPECT_EQ(OSEnv.dwLvlNo, 3u);
        EXPECT_EQ(OSEnv.dwMaxLvlNo, 3u);
        EXPECT_EQ(pProfile->GetInt("0", "OSEnv.dwLvlNo", -1), 3);
        EnterLevel(OSEnv.dwLevels - 1);
        SetState(GS_WON);
        RenderState.FadePhase = FADE_OUT_DONE;
        Update();
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_OUTRO);
        EXPECT_EQ(OSEnv.dwLvlNo, OSEnv.dwLevels - 1) << "stays on the last level";
    }
}

TEST_F(GameStatesTest, LogoAndTitleTakeAFinishedFadeInAsIdle)
{
    // A title that stayed in the finished fade-in took no tap.
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "WYLT");
    SetState(GS_TITLE);
    Update();
    ASSERT_EQ(GetFadePhase(), (u32)FADE_IN);
    // A finished fade-in takes a tap just like the idle phase does.
    RenderState.FadePhase = FADE_IN_DONE;
    Update(true);
    EXPECT_EQ(GetFadePhase(), (u32)FADE_OUT) << "the tap starts the fade-out";
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    // After the WYLT title, the game goes to the menu.
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
}

TEST_F(GameStatesTest, OtherProductsPauseOverTheirPauseMenu)
{
    if (!CXFileExists("Data/MenuPause/0720/Level.ini"))
        GTEST_SKIP() << "the demo data set has no pause menu";
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "QEFA");
    // The pause menu and how-to objects exist only for this test and are deleted at its end.
    pMenu = new CMenu2D();
    pHowTo = new CHowTo();
    EnterLevel(0);
    // Entering the level also loads the pause menu, which is not yet shown.
    EXPECT_GT(pMenu->dwObjects, 0u) << "the pause menu is loaded with the level";
    EXPECT_EQ(pMenu->dwOverlay, (u32)OVERLAY_NONE);
    SetState(GS_PAUSE);
    RenderState.FadePhase = FADE_IDLE;
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PAUSE);
    // Pausing in this product raises the pause overlay with a target of 1. The level does not fade
    // out.
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE) << "the level stays while its pause menu is up";
    EXPECT_EQ(pMenu->dwOverlay, (u32)OVERLAY_PAUSE);
    EXPECT_EQ(pMenu->fFadeTarget, 1.0f);
    // Resumed: the menu fades out over the level, and is closed at 0.
    SetState(GS_PLAY);
    // Resumed with the menu fully shown: the update sets the target to 0.
    pMenu->fFade = 1.0f;
    Update();
    EXPECT_EQ(pMenu->fFade, -1.0f);
    EXPECT_EQ(pMenu->fFadeTarget, 0.0f);
    // Paused again before the fade-out ended: the menu fades in again.
    SetState(GS_PAUSE);
    Update();
    EXPECT_EQ(pMenu->dwOverlay, (u32)OVERLAY_PAUSE);
    EXPECT_EQ(pMenu->fFadeTarget, 1.0f);
    SetState(GS_PLAY);
    // With the fade and its target both at 0, the overlay is closed.
    pMenu->fFade = 0.0f;
    pMenu->fFadeTarget = 0.0f;
    Update();
    EXPECT_EQ(pMenu->dwOverlay, (u32)OVERLAY_NONE);
    // The end button's fade-out leaves the level; the pause menu goes with it.
    SetState(GS_PAUSE);
    Update();
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_QUIT_LEVEL);
    EXPECT_EQ(pMenu->dwOverlay, (u32)OVERLAY_NONE);
    // One update after GS_QUIT_LEVEL, the pause menu is unloaded together with the level.
    Update();
    EXPECT_EQ(pMenu->dwObjects, 0u);
    delete pHowTo;
    pHowTo = nullptr;
    delete pMenu;
    pMenu = nullptr;
}

TEST_F(GameStatesTest, QefaCreditsAreDrawnSmaller)
{
    for (const char* code : {"QEFA", "TUVE", "WYLT"})
    {
        SCOPED_TRACE(code);
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), code);
        CCreditsScroller credits;
        // Only the QEFA code scales the credits to 0.8; every other code keeps 1.
        EXPECT_FLOAT_EQ(credits.fScale, code[0] == 'Q' ? 0.8f : 1.0f);
    }
}
