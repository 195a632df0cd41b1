// The story dialogs, the scene map and the credits on a headless renderer with
// the demo data, driven through the game state machine of a product that has
// them: the intro before level 1 and the won dialog after the win, speakers in
// order, a repeated speaker without a cross-fade (frames read back), bad
// scenes files; a new profile's map with one pulsing button, the replay
// question, the view given back on leaving and the window's sizes kept; the
// credits' alpha curve computed here on its own, the outro's tap lock, a long
// credits file, line ends, configurations that would never show a line, and
// the main menu after the credits whatever the window did.
#include "GuiTestKit.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Game/Credits.h"
#include "Game/Dialog.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Game/Map2D.h"
#include "Game/Menu2D.h"
#include "Game/Profile.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using frametest::PixelTop;

namespace
{
// Sounds played through the level's sound hook.
std::vector<tagSNDBUFFER*> g_Played;
void Sink(tagSNDBUFFER* s, u32, f32)
{
    g_Played.push_back(s);
}
tagSNDBUFFER* Fake(int n)
{
    static char tags[8];
    return (tagSNDBUFFER*)&tags[n];
}

// The replay question's texts and the answer given.
std::vector<std::string> g_Asked;
u32 g_Answer = 0;
u32 Ask(const char* text)
{
    g_Asked.push_back(text);
    return g_Answer;
}

int Channel(u32 c, int k)
{
    return (int)((c >> (8 * k)) & 0xFF);
}

const int W = 1280, H = 720;

class StoryScreens : public guitest::GuiFixture
{
protected:
    void SetUp() override
    {
        if (access("Data/Scenes/0720/Level.ini", R_OK) || access("Data/Map/0720/Level.ini", R_OK))
            GTEST_SKIP() << "the demo data set is missing (tools/make_demo_data.py)";
        Start(W, H, W, H);
        if (IsSkipped() || !started)
            return;
        // A product with story, map and credits.
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "DEMO");
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
        cv.dwGameWidth = cv.dwMenuWidth = W;
        cv.dwGameHeight = cv.dwMenuHeight = H;
        cv.fScale = 1.0f;
        cv.vCenter[0] = cv.vCenter[1] = 0.5f;
        OSEnv.dwGameState = OSEnv.dwPrevGameState = GS_INIT;
        OSEnv.dwLvlNo = OSEnv.dwMaxLvlNo = 0;
        OSEnv.bModal = OSEnv.bQuit = 0;
        OSEnv.dwKeyBack = 0;
        OSEnv.dwDipSw = 0;
        SafeCopy(OSEnv.szSlot, sizeof(OSEnv.szSlot), "0");
        RenderState.FadeSpeed = 0.0625f;
        RenderState.FadePhase = FADE_IDLE;
        LoadGameConfig("ZUMR");
        sndSelect = Fake(1);
        sndClick = Fake(2);
        savedSound = pfnLevelSound;
        pfnLevelSound = Sink;
        g_Played.clear();
        savedAsk = pfnMapAsk;
        pfnMapAsk = Ask;
        g_Asked.clear();
        g_Answer = 0;
        pLevel = new CLevel2D();
        pProfile = new CIniFile();
        szProfilePath[0] = 0;
        BuildLevelTable();
        pDialog = new CDialog();
        pMap = new CMap2D();
    }
    void TearDown() override
    {
        if (started)
        {
            FreeGameStates();
            delete pCredits;
            pCredits = nullptr;
            delete pDialog;
            pDialog = nullptr;
            delete pMap;
            pMap = nullptr;
            delete pLevel;
            pLevel = nullptr;
            delete pProfile;
            pProfile = nullptr;
            sndSelect = sndClick = nullptr;
            FreeGameConfig();
            pfnLevelSound = savedSound;
            pfnMapAsk = savedAsk;
            if (pXFile)
                pXFile->SetBaseDir("");
            OSEnv.dwGameState = OSEnv.dwPrevGameState = 0;
            OSEnv.dwLevels = OSEnv.dwLvlNo = OSEnv.dwMaxLvlNo = 0;
            SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
            SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
        }
        GuiFixture::TearDown();
    }

    // One update, after a tap at (x, y) when asked for.
    void Update(bool tap = false, i32 x = 640, i32 y = 300)
    {
        if (tap)
            Frame(true, x, y);
        Frame(false, x, y);
        GameUpdate();
    }
    void SetState(u32 state)
    {
        OSEnv.dwGameState = state;
        OSEnv.dwStateTick = clock->dwTime;
    }
    // The dialog alone in a frame; the frame stays in the buffer.
    void DrawDialog()
    {
        BeginFrame(0);
        BeginScene();
        pDialog->Render();
        EndScene();
    }
    u32 At(int x, int y) const
    {
        return PixelTop(x, y, H);
    }
    // Files under a folder the file layer searches after the working folder.
    void WriteData(const std::string& name, const std::string& text)
    {
        frametest::Shell("mkdir -p '" + dir.path + "/data/" + name.substr(0, name.rfind('/')) + "'");
        FILE* f = fopen((dir.path + "/data/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        pXFile->SetBaseDir((dir.path + "/data/").c_str());
    }
    // The story screen loaded with the scenes file of a language.
    void LoadDialog(const char* lang)
    {
        SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), lang);
        char path[MAX_PATH_LEN] = "Scenes";
        ASSERT_EQ(FindLevelFile(path, sizeof(path)), 1u);
        ASSERT_EQ(pDialog->Load(LT_DIALOG, path, nullptr), 1u);
    }
    // A tap handed to the dialog alone.
    void TapDialog()
    {
        Frame(true, 640, 300);
        Frame(false, 640, 300);
        pDialog->Update();
    }
    // Taps through the open dialog; the speakers of the lines shown.
    std::vector<std::string> TapThrough()
    {
        std::vector<std::string> speakers = {pDialog->szSpeaker};
        for (int i = 0; i < 20 && pDialog->fFadeTarget > 0.0f; i++)
        {
            Update(true);
            if (pDialog->fFadeTarget > 0.0f)
                speakers.push_back(pDialog->szSpeaker);
        }
        return speakers;
    }
    // Frames until the dialog has faded out and the state machine closed it.
    void FadeOutDialog()
    {
        for (int i = 0; i < 40 && pDialog->dwOverlay; i++)
        {
            DrawDialog();
            Update();
        }
        ASSERT_EQ(pDialog->dwOverlay, 0u);
    }
    // The window pixel of a scene point seen through the current view.
    POINT ScreenOf(const RECT& rc) const
    {
        const f32 x = 0.5f * (f32)(rc.left + rc.right), y = 0.5f * (f32)(rc.top + rc.bottom);
        return {(i32)std::lround((x - W * cv.vOrigin[0]) * cv.fScale),
                (i32)std::lround((y - H * cv.vOrigin[1]) * cv.fScale)};
    }
    const tagLEVELOBJ* Button(u32 scene) const
    {
        for (u32 i = 0; i < pMap->dwObjects; i++)
            if (CMap2D::SceneOf(pMap->pObjects[i]) == scene)
                return &pMap->pObjects[i];
        return nullptr;
    }
    // Into the map state until its fade-in is over.
    void EnterMap()
    {
        SetState(GS_MAP);
        Update();
        ASSERT_EQ(pMap->bOwnView, 1u);
        ASSERT_EQ(RenderState.FadePhase, (u32)FADE_IN);
        RenderState.FadePhase = FADE_IN_DONE;
        // Past the quarter second after loading in which a release is
        // taken for the end of a zoom gesture.
        clock->dwTime += 1000;
    }
    size_t Count(tagSNDBUFFER* s) const
    {
        return (size_t)std::count(g_Played.begin(), g_Played.end(), s);
    }

    PFNLEVELSOUND savedSound = nullptr;
    PFNMAPASK savedAsk = nullptr;
};

// ---- Story dialogs ----

TEST_F(StoryScreens, IntroBeforeLevelOneAndWonDialogAfterTheWin)
{
    SetState(GS_LOAD_SCREENS);
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_SCREENS_LOADED);
    ASSERT_GT(pDialog->dwObjects, 0u) << "the Scenes screen is loaded for this product";
    ASSERT_GT(pMap->dwObjects, 0u);

    SetState(GS_LOAD_LEVEL);
    Update();
    ASSERT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
    EXPECT_EQ(pDialog->dwOverlay, 0u) << "nothing before the level has faded in";
    RenderState.FadePhase = FADE_IN_DONE;
    Update();
    ASSERT_EQ(pDialog->dwOverlay, 1u);
    EXPECT_STREQ(pDialog->szSection, "01");
    EXPECT_STREQ(pDialog->szLine, "Welcome to the first scene!\nFind every item in the list.");
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_PLAY);

    const size_t selects = Count(sndSelect);
    EXPECT_EQ(TapThrough(), (std::vector<std::string>{"Anna", "Bruno", "Bruno"}));
    EXPECT_EQ(Count(sndSelect), selects + 3) << "a Select sound per tap";
    EXPECT_STREQ(pDialog->szSpeaker, "Bruno") << "the last line stays while fading out";
    EXPECT_STREQ(pDialog->szLine, "Tap an item where you see it.");
    input->fZoom = 1.7f;
    FadeOutDialog();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
    EXPECT_EQ(input->fZoom, 1.0f) << "the wheel zoom is reset";

    // Every item found: the won dialog comes first, then the won state.
    pLevel->dwItemsLeft = 0;
    pLevel->dwTakesRunning = 0;
    Update();
    ASSERT_EQ(pDialog->dwOverlay, 1u);
    EXPECT_STREQ(pDialog->szSection, "01Won");
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
    EXPECT_EQ(LevelResult, (u32)LR_NONE);
    EXPECT_EQ(TapThrough(), (std::vector<std::string>{"Anna", "Bruno"}));
    FadeOutDialog();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_WON);
    EXPECT_EQ(LevelResult, (u32)LR_WON);
    EXPECT_EQ(pLevel->fFade, 0.0f);
    EXPECT_EQ(pLevel->fFadeTarget, 1.0f);
}

TEST_F(StoryScreens, SectionsFollowTheLevelNumber)
{
    WriteData("Data/Res/Cfg/Sceneszz.ini", "[Persons]\r\nAnna=left\r\nBruno=Right\r\n[12]\r\nBruno=Twelve\r\n"
                                          "[12Won]\r\nAnna=Twelve won\r\n[02]\r\nAnna=Two\r\n");
    LoadDialog("zz");
    struct
    {
        u32 lvl;
        bool won;
        const char* section; // null: no dialog opens
        const char* speaker;
    } cases[] = {{11, false, "12", "Bruno"}, {11, true, "12Won", "Anna"}, {1, false, "02", "Anna"},
                 {1, true, nullptr, nullptr}, {0, false, nullptr, nullptr}, {99, false, nullptr, nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.lvl + 1) + (c.won ? " won" : ""));
        pDialog->dwOverlay = 0;
        OSEnv.dwLvlNo = c.lvl;
        OSEnv.dwNextGameState = GS_MENU;
        if (c.won)
            pDialog->StartWon();
        else
            pDialog->StartIntro();
        if (!c.section)
        {
            EXPECT_EQ(pDialog->dwOverlay, 0u);
            EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_MENU) << "play goes on";
            continue;
        }
        EXPECT_EQ(pDialog->dwOverlay, c.lvl + 1);
        EXPECT_STREQ(pDialog->szSection, c.section);
        EXPECT_STREQ(pDialog->szSpeaker, c.speaker);
        EXPECT_EQ(OSEnv.dwNextGameState, c.won ? (u32)GS_WON : (u32)GS_PLAY);
    }
    // An open dialog does not open again.
    OSEnv.dwLvlNo = 11;
    pDialog->dwOverlay = 0;
    pDialog->StartIntro();
    pDialog->StartWon();
    EXPECT_STREQ(pDialog->szSection, "12");
}

TEST_F(StoryScreens, RepeatedSpeakerSwitchesWithoutCrossFade)
{
    LoadDialog("en");
    const u32 anna = pDialog->FindPerson("anna"), bruno = pDialog->FindPerson("BRUNO");
    ASSERT_NE(anna, DIALOG_NONE);
    ASSERT_NE(bruno, DIALOG_NONE);
    const RECT ra = pDialog->pObjects[anna].rc, rb = pDialog->pObjects[bruno].rc;
    // Corners of the portraits, away from their labels.
    const int ax = ra.left + 6, ay = ra.top + 6, bx = rb.left + 6, by = rb.top + 6;
    OSEnv.dwLvlNo = 0;
    pDialog->StartIntro();
    ASSERT_EQ(pDialog->dwOverlay, 1u);
    pDialog->fFade = 1.0f;
    DrawDialog();
    const u32 empty = At(640, 100);
    EXPECT_NEAR(Channel(At(ax, ay), 0), 0xE0, 3) << "Anna at full weight";
    EXPECT_NEAR(Channel(At(bx, by), 1), Channel(empty, 1), 3) << "Bruno not shown";

    // Anna to Bruno: the first frame still shows Anna only, then Bruno fades
    // in while Anna fades out.
    TapDialog();
    ASSERT_STREQ(pDialog->szSpeaker, "Bruno");
    EXPECT_EQ(pDialog->fCrossFade, 0.0f);
    DrawDialog();
    EXPECT_NEAR(Channel(At(ax, ay), 0), 0xE0, 3);
    EXPECT_NEAR(Channel(At(bx, by), 1), Channel(empty, 1), 3);
    for (int i = 0; i < 7; i++)
        DrawDialog();
    const int annaMid = Channel(At(ax, ay), 0), brunoMid = Channel(At(bx, by), 1);
    EXPECT_GT(annaMid, Channel(empty, 0) + 40);
    EXPECT_LT(annaMid, 0xE0 - 40) << "Anna half faded";
    EXPECT_GT(brunoMid, Channel(empty, 1) + 40);
    EXPECT_LT(brunoMid, 0xC0 - 40) << "Bruno half faded in";

    // Bruno to Bruno: at full weight at once, Anna gone.
    TapDialog();
    ASSERT_STREQ(pDialog->szSpeaker, "Bruno");
    EXPECT_EQ(pDialog->szPrevSpeaker[0], 0);
    EXPECT_EQ(pDialog->fCrossFade, 1.0f);
    DrawDialog();
    EXPECT_NEAR(Channel(At(bx, by), 1), 0xC0, 3);
    EXPECT_NEAR(Channel(At(ax, ay), 0), Channel(empty, 0), 3);
}

TEST_F(StoryScreens, BadScenesFilesAreLoggedAndDrawnSafely)
{
    const std::string longText(10000, 'x');
    std::string umlauts;
    for (int i = 0; i < 5000; i++)
        umlauts += "\xC3\xA4";
    struct
    {
        const char* what;
        std::string file;
        const char* logged;
        size_t lineBytes; // of the first line
        std::string secondSpeaker;
    } cases[] = {
        {"no persons", "[01]\nAnna=Hello\nBruno=Hi\n", "has no persons", 5, "Bruno"},
        {"a 10 000-character line", "[Persons]\nAnna=Left\n[01]\nAnna=" + longText + "\nBruno=short\n", "too long, cut",
         DIALOG_LINE_LEN - 1, "Bruno"},
        {"a 10 000-byte line of two-byte characters", "[Persons]\nAnna=Left\n[01]\nAnna=" + umlauts + "\nBruno=b\n",
         "too long, cut", DIALOG_LINE_LEN - 2, "Bruno"},
        {"a 10 000-character speaker", "[Persons]\nAnna=Left\n[01]\nAnna=a\n" + longText + "=who\n",
         "has no picture", 1, std::string(DIALOG_SPEAKER_LEN - 1, 'x')},
        {"a person without a picture", "[Persons]\nAnna=Left\nCarla=Right\n[01]\nAnna=a\nCarla=c\n",
         "person Carla has no picture", 1, "Carla"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        WriteData("Data/Res/Cfg/Sceneszz.ini", c.file);
        pDialog->dwOverlay = 0;
        LoadDialog("zz");
        OSEnv.dwLvlNo = 0;
        pDialog->StartIntro();
        ASSERT_EQ(pDialog->dwOverlay, 1u);
        EXPECT_EQ(strlen(pDialog->szLine), c.lineBytes);
        pDialog->fFade = 1.0f;
        DrawDialog();
        TapDialog();
        EXPECT_EQ(pDialog->szSpeaker, c.secondSpeaker);
        for (int i = 0; i < 20; i++)
            DrawDialog();
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.logged;
    }

    // Without persons, Anna is drawn without a frame: neither her own nor the
    // first object of the screen.
    WriteData("Data/Res/Cfg/Sceneszz.ini", "[01]\nAnna=Hello\n");
    pDialog->dwOverlay = 0;
    LoadDialog("zz");
    pDialog->StartIntro();
    pDialog->fFade = 1.0f;
    DrawDialog();
    const u32 anna = pDialog->FindPerson("Anna");
    const RECT frame = pDialog->pObjects[pDialog->dwLeftFrame].rc;
    const u32 empty = At(640, 100);
    EXPECT_NEAR(Channel(At(pDialog->pObjects[anna].rc.left + 6, pDialog->pObjects[anna].rc.top + 6), 0), 0xE0, 3);
    EXPECT_NEAR(Channel(At(frame.left + 4, frame.bottom - 4), 2), Channel(empty, 2), 3) << "no frame drawn";
    // With its persons the frame is drawn there.
    pDialog->dwOverlay = 0;
    LoadDialog("en");
    pDialog->StartIntro();
    pDialog->fFade = 1.0f;
    DrawDialog();
    EXPECT_GT(Channel(At(frame.left + 4, frame.bottom - 4), 2), Channel(empty, 2) + 40);

    // A language without a scenes file opens no dialog.
    log.Clear();
    pDialog->dwOverlay = 0;
    LoadDialog("xx");
    pDialog->StartIntro();
    EXPECT_EQ(pDialog->dwOverlay, 0u);
    EXPECT_NE(log.Text().find("Scenesxx.ini NOT found"), std::string::npos);
}

TEST_F(StoryScreens, LanguageSwitchRestartsTheSection)
{
    LoadDialog("en");
    OSEnv.dwLvlNo = 0;
    pDialog->StartWon();
    TapDialog();
    ASSERT_STREQ(pDialog->szSpeaker, "Bruno");
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "de");
    pDialog->ReloadTexts();
    EXPECT_EQ(pDialog->dwOverlay, 1u);
    EXPECT_EQ(pDialog->dwLine, 0u);
    EXPECT_STREQ(pDialog->szSection, "01Won");
    EXPECT_STREQ(pDialog->szLine, "Gut gefunden!");
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_WON);

    // A product that never loaded the story screen (the level viewer) gets
    // no dialogs from a language switch.
    CDialog unloaded;
    unloaded.ReloadTexts();
    unloaded.StartIntro();
    EXPECT_EQ(unloaded.dwOverlay, 0u);
    EXPECT_EQ(unloaded.pScenes, nullptr);
}

// ---- The scene map ----

TEST_F(StoryScreens, NewProfileShowsOnePulsingButtonAndCentresOnIt)
{
    SetState(GS_LOAD_SCREENS);
    Update();
    ASSERT_GT(pMap->dwObjects, 0u);
    EXPECT_EQ(pMap->bMapInit, 1u);
    EXPECT_EQ(pMap->bOwnView, 0u);
    EXPECT_EQ(cv.fScale, 1.0f) << "the game's view is back after loading";
    EXPECT_EQ(cv.vCenter[0], 0.5f);

    // The first map view: zoom 1.5 and centred on scene 1 within the limits.
    const RECT one = Button(1)->rc;
    const f32 S = 1.5f, z = 0.5f;
    const f32 lo = 0.5f - 0.5f * z / S, hiX = 0.5f + 0.5f * z / S;
    const f32 hiY = 0.5f + ((f32)pMap->pObjects[0].rc.bottom / H - 0.5f) * z / S;
    EXPECT_EQ(pMap->cvMap.fScale, 1.5f);
    EXPECT_FLOAT_EQ(pMap->cvMap.vCenter[0], std::min(std::max((f32)one.left / W, lo), hiX));
    EXPECT_FLOAT_EQ(pMap->cvMap.vCenter[1], std::min(std::max((f32)one.top / H, lo), hiY));

    EnterMap();
    EXPECT_EQ(cv.fScale, 1.5f);
    EXPECT_EQ(input->fZoom, 1.5f);
    u32 pulsing = 0, hidden = 0, shown = 0;
    for (u32 i = 0; i < pMap->dwObjects; i++)
    {
        const tagLEVELOBJ& o = pMap->pObjects[i];
        const u32 scene = CMap2D::SceneOf(o);
        pulsing += o.bHinted;
        hidden += o.bFound;
        shown += !o.bFound;
        if (scene)
        {
            EXPECT_EQ(o.bHinted, scene == 1 ? 1u : 0u) << scene;
            EXPECT_EQ(o.bFound, scene > 1 ? 1u : 0u) << scene;
        }
    }
    EXPECT_EQ(pulsing, 1u);
    EXPECT_EQ(hidden, 2u);
    EXPECT_EQ(shown, pMap->dwObjects - 2) << "pictures, decorations and not-completed pictures stay";
    // The pulse runs while the map is drawn.
    OSEnv.dwGameState = GS_MAP;
    GameRender();
    GameRender();
    EXPECT_GT(Button(1)->fHint, 0.0f);
    EXPECT_EQ(Button(2)->fHint, 0.0f);
    clock->dwTime += 1000; // the drawn frames ran the frame clock

    // A hidden scene does nothing; the next one plays at once.
    Update();
    const POINT three = ScreenOf(Button(3)->rc);
    Update(true, three.x, three.y);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE);
    EXPECT_TRUE(g_Asked.empty());
    const POINT first = ScreenOf(Button(1)->rc);
    Update(true, first.x, first.y);
    EXPECT_TRUE(g_Asked.empty());
    EXPECT_EQ(OSEnv.dwMapScene, 0u);
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    EXPECT_EQ(Count(sndSelect), 1u);
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(OSEnv.dwLvlNo, 0u);
    EXPECT_EQ(cv.fScale, 1.0f);
}

TEST_F(StoryScreens, CompletedSceneAsksBeforeReplaying)
{
    OSEnv.dwMaxLvlNo = 2;
    OSEnv.dwLvlNo = 2;
    LoadMapScreen();
    EnterMap();
    Update();
    EXPECT_EQ(Button(3)->bHinted, 1u);
    EXPECT_EQ(Button(1)->bFound + Button(2)->bFound + Button(3)->bFound, 0u);

    // No: the map stays.
    g_Answer = 0;
    POINT one = ScreenOf(Button(1)->rc);
    Update(true, one.x, one.y);
    ASSERT_EQ(g_Asked.size(), 1u);
    EXPECT_EQ(g_Asked[0], "Do you want to replay scene 1?");
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE);
    EXPECT_EQ(OSEnv.dwLvlNo, 2u);

    // Yes: scene 1 is played.
    g_Answer = 1;
    one = ScreenOf(Button(1)->rc);
    Update(true, one.x, one.y);
    ASSERT_EQ(g_Asked.size(), 2u);
    EXPECT_EQ(OSEnv.dwLvlNo, 0u);
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);

    // A string table's question that is no one-number format is not used as
    // one.
    RenderState.FadePhase = FADE_IDLE;
    Texts("[en]\nDo you want to replay scene %d?=Scene %s again %d?\n");
    const POINT two = ScreenOf(Button(2)->rc);
    Update(true, two.x, two.y);
    ASSERT_EQ(g_Asked.size(), 3u);
    EXPECT_EQ(g_Asked[2], "Do you want to replay scene 2?");
    Texts("[en]\nDo you want to replay scene %d?=Szene %d noch einmal?\n");
    RenderState.FadePhase = FADE_IDLE;
    Update(true, two.x, two.y);
    ASSERT_EQ(g_Asked.size(), 4u);
    EXPECT_EQ(g_Asked[3], "Szene 2 noch einmal?");
}

TEST_F(StoryScreens, LeavingTheMapGivesTheViewBackAndComingBackGlides)
{
    cv.fScale = 1.25f;
    cv.vCenter[0] = 0.4f;
    cv.vCenter[1] = 0.6f;
    cv.fZoomMin = 1.0f;
    cv.fZoomMax = 3.0f;
    const tagCAMVIEW game = cv;
    LoadMapScreen();
    EnterMap();
    // The player zooms in and drags the map.
    input->fZoom = 1.8f;
    cv.vCenter[0] = 0.55f;
    cv.vCenter[1] = 0.62f;
    Update();
    EXPECT_EQ(cv.fScale, 1.8f);

    // The back key: the Click sound and back to the menu.
    OSEnv.dwKeyBack = 1;
    Update();
    EXPECT_EQ(OSEnv.dwKeyBack, 0u);
    EXPECT_EQ(Count(sndClick), 1u);
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_MENU);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
    EXPECT_EQ(memcmp(&cv, &game, sizeof(cv)), 0) << "the game's view is back";
    EXPECT_EQ(input->fZoom, 1.25f);
    EXPECT_EQ(input->fZoomMax, 3.0f);
    EXPECT_EQ(pMap->cvMap.fScale, 1.8f) << "the map's view is kept";
    const f32 left[2] = {pMap->cvMap.vCenter[0], pMap->cvMap.vCenter[1]};
    RenderState.FadePhase = FADE_IDLE;

    // Back on the map: where it was left, gliding to the next scene.
    EnterMap();
    EXPECT_EQ(cv.vCenter[0], left[0]);
    EXPECT_EQ(cv.vCenter[1], left[1]);
    EXPECT_FLOAT_EQ(cv.vTarget[0], (f32)Button(1)->rc.left / W);
    EXPECT_FLOAT_EQ(cv.vTarget[1], (f32)Button(1)->rc.top / H);
    Update();
    Update();
    EXPECT_LT(cv.vCenter[0], left[0]) << "moving towards scene 1";
}

// The map owns the camera, not the sizes a resize sets in the view block: a
// resize while the map is shown outlives leaving it, and one made between two
// visits is not undone by the next visit.
TEST_F(StoryScreens, ResizesWhileOnTheMapOrBetweenVisitsStay)
{
    cv.fScale = 1.25f;
    cv.vCenter[0] = 0.4f;
    cv.fZoomMax = 3.0f;
    const tagCAMVIEW game = cv;
    LoadMapScreen();
    // The menu scene of each window: the start's (16:9), then two resizes.
    const struct
    {
        u32 menuW, menuH;
        bool onMap; // made while the map is shown, else before the visit
    } resizes[] = {{960, 544, true}, {1712, 968, false}, {1280, 720, true}};
    for (const auto& r : resizes)
    {
        SCOPED_TRACE(std::to_string(r.menuW) + (r.onMap ? " on the map" : " before the visit"));
        if (!r.onMap)
        {
            cv.dwMenuWidth = r.menuW;
            cv.dwMenuHeight = r.menuH;
        }
        EnterMap();
        EXPECT_EQ(cv.fScale, 1.5f) << "the map's camera";
        if (r.onMap)
        {
            cv.dwMenuWidth = r.menuW;
            cv.dwMenuHeight = r.menuH;
        }
        Update();
        EXPECT_EQ(cv.dwMenuWidth, r.menuW) << "the window's size while on the map";
        OSEnv.dwKeyBack = 1;
        Update();
        RenderState.FadePhase = FADE_OUT_DONE;
        Update();
        ASSERT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
        EXPECT_EQ(cv.dwMenuWidth, r.menuW) << "the window's size after the map";
        EXPECT_EQ(cv.dwMenuHeight, r.menuH);
        EXPECT_EQ(cv.dwGameWidth, game.dwGameWidth);
        EXPECT_STREQ(cv.szResFolder, game.szResFolder);
        EXPECT_EQ(cv.fScale, game.fScale) << "the game's camera is back";
        EXPECT_EQ(cv.vCenter[0], game.vCenter[0]);
        EXPECT_EQ(cv.fZoomMax, game.fZoomMax);
        RenderState.FadePhase = FADE_IDLE;
    }
}

TEST_F(StoryScreens, MapThatDidNotLoadIsSkipped)
{
    cv.fScale = 1.25f;
    const tagCAMVIEW before = cv;
    input->fZoom = 1.25f;
    EXPECT_EQ(pMap->Load(LT_MAP, "Data/NoSuchMap/0720/Level.ini", nullptr), 0u);
    pMap->Start();
    EXPECT_EQ(memcmp(&cv, &before, sizeof(cv)), 0) << "the start after a failed load changes nothing";
    EXPECT_EQ(input->fZoom, 1.25f);
    SetState(GS_MAP);
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(pMap->bOwnView, 0u);
}

TEST_F(StoryScreens, KopaPlaysTheCurrentLevelOnAnyTap)
{
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "KOPA");
    OSEnv.dwMaxLvlNo = OSEnv.dwLvlNo = 1;
    LoadMapScreen();
    EnterMap();
    Update(true, 5, 5);
    EXPECT_EQ(OSEnv.dwNextGameState, (u32)GS_LOAD_LEVEL);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    EXPECT_EQ(OSEnv.dwLvlNo, 1u);
    EXPECT_TRUE(g_Asked.empty());
}

// ---- Credits ----

// The alpha of a line at y, computed here from the band's definition.
double BandAlpha(double y, double centre, double range, double curve)
{
    const double t = std::fabs(y - centre) / range;
    const double s = t >= 1.0 ? 0.0 : 1.0 - t * t * (3.0 - 2.0 * t);
    return std::min(1.0, std::max(0.0, s * curve));
}

CIniFile* Ini(const std::string& text)
{
    CIniFile* ini = new CIniFile();
    ini->ParseText((const u8*)text.data(), (u32)text.size());
    return ini;
}

TEST_F(StoryScreens, CreditAlphaFollowsTheBand)
{
    CCreditsScroller c;
    CIniFile* ini = Ini("[Credits]\nfCenter=0.6\nfRange=0.3\nfCurve=8\n");
    c.ApplyConfig(ini);
    delete ini;
    EXPECT_FLOAT_EQ(c.fCenter, 0.6f * H);
    EXPECT_FLOAT_EQ(c.fRange, 0.3f * H);
    EXPECT_EQ(c.fCurve, 8.0f);
    // Places at fractions of the band, on both sides.
    for (double t : {0.0, 0.25, 0.5, 0.8125, 0.875, 0.9, 0.9375, 0.97, 1.0, 1.25})
        for (double sign : {-1.0, 1.0})
        {
            const f32 y = (f32)(c.fCenter + sign * t * c.fRange);
            EXPECT_NEAR(c.Alpha(y), BandAlpha(y, c.fCenter, c.fRange, c.fCurve), 1e-6) << y;
        }
    EXPECT_EQ(c.Alpha(c.fCenter), 1.0f) << "fully opaque at the centre";
    EXPECT_EQ(c.Alpha(c.fCenter + c.fRange), 0.0f) << "invisible at the band's edge";
    EXPECT_EQ(c.Alpha(c.fCenter - c.fRange), 0.0f);
    // The built-in look.
    CCreditsScroller d;
    d.ApplyConfig(nullptr);
    EXPECT_FLOAT_EQ(d.fCenter, 0.7f * H);
    EXPECT_FLOAT_EQ(d.fRange, 0.225f * H);
    for (f32 y : {504.0f, 585.0f, 640.0f, 650.125f, 660.5f, 100.0f})
        EXPECT_NEAR(d.Alpha(y), BandAlpha(y, d.fCenter, d.fRange, 16.0), 1e-6) << y;
}

TEST_F(StoryScreens, CreditsStartWhereTheFirstLineShowsAndShiftSideways)
{
    CCreditsScroller c;
    c.LoadConfig(hfntMenu);
    ASSERT_TRUE(c.LoadText("Data/Res/Cfg/Credits"));
    ASSERT_GT(c.fMaxWidth, 0.0f);
    c.Start(1);
    EXPECT_GT(c.RawAlpha(c.fY), 0.0f);
    EXPECT_LE(c.RawAlpha(c.fY + 1.0f), 0.0f) << "one pixel lower it is not visible";
    EXPECT_FLOAT_EQ(c.fX, (W - c.fMaxWidth) * 0.5f) << "centred";
    c.fShift = 0.5f;
    c.Start(1);
    EXPECT_FLOAT_EQ(c.fX + c.fMaxWidth, (f32)W) << "touching the right edge";
    c.Start(0);
    EXPECT_EQ(c.bRunning, 0u);
}

TEST_F(StoryScreens, CreditLinesSplitAtEveryLineEnd)
{
    struct
    {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR", "a\rb\rc", {"a", "b", "c"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"mixed, with empty lines", "\xEF\xBB\xBF" "Title\r\n\r\nName\n\nEnd\r", {"Title", "", "Name", "", "End"}},
        {"a signature alone", "\xEF\xBB\xBF", {}},
        // A zero byte is read as a space: the text goes on after it.
        {"zero bytes", std::string("a\r\nb\0c\r\n\0\r\nd\0", 13), {"a", "b c", " ", "d "}},
        {"a zero byte first", std::string("\0x\ny", 4), {" x", "y"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteData("credits/Creditsen.txt", c.text);
        CCreditsScroller s;
        s.LoadConfig(hfntMenu);
        EXPECT_EQ(s.LoadText("credits/Credits"), !c.lines.empty());
        std::vector<std::string> got;
        for (_CLLE<char*>* l = s.Lines.pHead; l; l = l->next)
            got.push_back(l->data);
        EXPECT_EQ(got, c.lines);
        if (!c.lines.empty())
        {
            EXPECT_GT(s.fLineHeight, 0.0f) << "an empty last line keeps the spacing";
        }
    }
}

// A zero byte early in a long text: every line is read and the log tells
// where the zero was.
TEST_F(StoryScreens, CreditsReadPastAZeroByte)
{
    std::string text;
    for (int i = 1; i <= 20004; i++)
        text += "Line " + std::to_string(i) + "\r\n";
    const size_t at = text.find("Line 3") + 2;
    text[at] = '\0';
    WriteData("zero/Creditsen.txt", text);
    log.Clear();
    CCreditsScroller c;
    c.LoadConfig(hfntMenu);
    ASSERT_TRUE(c.LoadText("zero/Credits"));
    EXPECT_EQ(c.Lines.dwCount, 20004u);
    EXPECT_STREQ(c.Lines.pTail->data, "Line 20004");
    EXPECT_NE(log.Text().find("Credits: zero/Creditsen.txt has 1 zero bytes (the first at byte " +
                              std::to_string(at) + "), read as spaces"),
              std::string::npos);
}

// A scale or shift that would put the credits out of sight keeps its value.
TEST_F(StoryScreens, CreditScaleAndShiftOutOfRangeKeepTheirValues)
{
    struct
    {
        const char* line;
        f32 scale, shift;
        bool logged;
    } cases[] = {
        {"fScale=1e30", 1.0f, 0.0f, true},
        {"fScale=0", 1.0f, 0.0f, true},
        {"fScale=-2", 1.0f, 0.0f, true},
        {"fScale=nan", 1.0f, 0.0f, true},
        {"fShift=1e30", 1.0f, 0.0f, true},
        {"fShift=-7", 1.0f, 0.0f, true},
        {"fScale=2.5\nfShift=-0.5", 2.5f, -0.5f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        CCreditsScroller s;
        s.fScale = 1.0f;
        const size_t logged = log.Text().size();
        CIniFile* ini = Ini(std::string("[Credits]\n") + c.line + "\n");
        s.ApplyConfig(ini);
        delete ini;
        EXPECT_EQ(s.fScale, c.scale);
        EXPECT_EQ(s.fShift, c.shift);
        EXPECT_EQ(log.Text().substr(logged).find("is out of range") != std::string::npos, c.logged);
    }
}

TEST_F(StoryScreens, OutroLocksTapsForFiveSecondsAndEndsByItself)
{
    pCredits = new CCreditsScroller();
    pCredits->LoadConfig(hfntMenu);
    std::string text = "\xEF\xBB\xBF";
    for (int i = 0; i < 2000; i++)
        text += "Line " + std::to_string(i + 1) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    WriteData("long/Creditsen.txt", text);
    ASSERT_TRUE(pCredits->LoadText("long/Credits"));
    EXPECT_EQ(pCredits->Lines.dwCount, 2000u);
    EXPECT_STREQ(pCredits->Lines.pHead->data, "Line 1");
    EXPECT_STREQ(pCredits->Lines.pTail->data, "Line 2000");
    EXPECT_NEAR(pCredits->fTotalHeight, 2000.0f * pCredits->fLineHeight, pCredits->fTotalHeight * 1e-3f);

    SetState(GS_OUTRO);
    Update();
    ASSERT_NE(htexSplash, nullptr);
    EXPECT_EQ(pCredits->bRunning, 1u);
    RenderState.FadePhase = FADE_IN_DONE;
    const f32 y0 = pCredits->fY;
    Update(true);
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE) << "no tap in the first 5 s";
    EXPECT_FLOAT_EQ(pCredits->fY, y0 - 1.0f);
    OSEnv.dwKeyBack = 1;
    Update();
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE) << "nor the back key";
    OSEnv.dwKeyBack = 0;
    GameRender();
    EXPECT_GT(pCredits->dwVisible, 0u);
    EXPECT_LT(pCredits->dwVisible, 40u) << "only the lines in the band";

    // Without a tap the text scrolls out and the outro fades out by itself.
    fFI = 16.0f;
    u32 frames = 0;
    while (RenderState.FadePhase == FADE_IDLE && frames < 10000)
    {
        Update();
        frames++;
    }
    fFI = 1.0f;
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    EXPECT_LE(pCredits->fY, -pCredits->fTotalHeight);
    EXPECT_GT((f32)frames * 16.0f, pCredits->fTotalHeight) << "not before every line went past";
    RenderState.FadePhase = FADE_OUT_DONE;
    Update();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
    EXPECT_EQ(pCredits->bRunning, 0u);
    EXPECT_EQ(htexSplash, nullptr);

    // After 5 s a tap ends it, with the Select sound; in the credits at once.
    for (u32 state : {(u32)GS_OUTRO, (u32)GS_CREDITS})
    {
        SCOPED_TRACE(state);
        RenderState.FadePhase = FADE_IDLE;
        SetState(state);
        Update();
        RenderState.FadePhase = FADE_IDLE;
        if (state == GS_OUTRO)
            pCredits->fStartTime -= 5.1f;
        Update(true);
        EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
        RenderState.FadePhase = FADE_OUT_DONE;
        Update();
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
    }
}

// Alt+Enter (a request to build the menus again) during the level before
// the outro, or during the credits, leaves the way back as it is: the main
// menu comes up, fades in and stays, instead of taking the credits' finished
// fade-out for its own and going where the last story dialog pointed (the won
// screen again).
TEST_F(StoryScreens, MainMenuFadesInAfterTheCreditsWhateverTheWindowDid)
{
    pMenu = new CMenu2D();
    pCredits = new CCreditsScroller();
    pCredits->LoadConfig(hfntMenu);
    const struct
    {
        const char* code;
        u32 state;
        bool duringCredits; // else made during the level before them
    } cases[] = {{"TUVE", GS_OUTRO, false}, {"TUVE", GS_CREDITS, true}, {"QEFA", GS_OUTRO, true},
                 {"QEFA", GS_CREDITS, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.code) + (c.state == GS_OUTRO ? " outro" : " credits") +
                     (c.duringCredits ? ", Alt+Enter during them" : ", Alt+Enter before them"));
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), c.code);
        OSEnv.dwNextGameState = GS_WON; // as the last level's won dialog leaves it
        OSEnv.bMenuRebuild = c.duringCredits ? 0 : 1;
        RenderState.FadePhase = FADE_IDLE;
        SetState(c.state);
        Update();
        ASSERT_NE(htexSplash, nullptr);
        RenderState.FadePhase = FADE_IN_DONE;
        if (c.duringCredits)
            OSEnv.bMenuRebuild = 1;
        pCredits->fStartTime -= 5.1f;
        Update(true);
        ASSERT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
        RenderState.FadePhase = FADE_OUT_DONE;
        Update();
        ASSERT_EQ(OSEnv.dwGameState, (u32)GS_MENU);
        Update();
        EXPECT_EQ(pMenu->dwOverlay, OVERLAY_MENU);
        EXPECT_GT(pMenu->dwObjects, 0u);
        EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IN) << "the menu fades in";
        EXPECT_EQ(OSEnv.bMenuRebuild, 0u) << "the request is done with";
        Update();
        RenderState.FadePhase = FADE_IN_DONE;
        Update();
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_MENU) << "the menu stays";
        EXPECT_EQ(RenderState.FadePhase, (u32)FADE_IDLE);
        EXPECT_EQ(pMenu->dwOverlay, OVERLAY_MENU);
        pMenu->Unload();
        pMenu->dwOverlay = OVERLAY_NONE;
    }
    delete pMenu;
    pMenu = nullptr;
}

TEST_F(StoryScreens, CreditsWithoutTextEndAtTheTop)
{
    pCredits = new CCreditsScroller();
    pCredits->LoadConfig(hfntMenu);
    EXPECT_FALSE(pCredits->LoadText("nowhere/Credits"));
    SetState(GS_CREDITS);
    Update();
    RenderState.FadePhase = FADE_IDLE;
    u32 frames = 0;
    while (RenderState.FadePhase == FADE_IDLE && frames < 2000)
    {
        Update();
        frames++;
    }
    EXPECT_EQ(RenderState.FadePhase, (u32)FADE_OUT);
    EXPECT_LE(pCredits->fY, 0.0f);
    EXPECT_GT(pCredits->fY, -1.5f);
}

TEST_F(StoryScreens, BadCreditConfigurationsStillEnd)
{
    const char* configs[] = {"fRange=0", "fRange=-0.1", "fCurve=0", "fCurve=-3", "fCenter=1.5", "fCenter=-0.2",
                             "fRange=nan", "fCurve=inf"};
    for (const char* line : configs)
    {
        SCOPED_TRACE(line);
        log.Clear();
        CIniFile* ini = Ini(std::string("[Credits]\n") + line + "\n");
        CCreditsScroller c;
        c.ApplyConfig(ini);
        delete ini;
        EXPECT_FLOAT_EQ(c.fCenter, CREDITS_CENTER * H);
        EXPECT_FLOAT_EQ(c.fRange, CREDITS_RANGE * H);
        EXPECT_FLOAT_EQ(c.fCurve, CREDITS_CURVE);
        EXPECT_NE(log.Text().find("the defaults are used"), std::string::npos);
        c.Start(1);
        EXPECT_GT(c.RawAlpha(c.fY), 0.0f);
    }
    // A band below the screen set directly: the start stops at minus the
    // screen height.
    CCreditsScroller c;
    c.fCenter = 5000.0f;
    c.fRange = 10.0f;
    c.Start(1);
    EXPECT_EQ(c.fY, -(f32)H);
}
} // namespace
