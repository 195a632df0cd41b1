// Level frames on a headless GL context, on the demo levels: the scene, the
// HUD and the item list as words, pictures and shapes, a take in progress,
// the hint glow, the won and failed screens, the weather and the safe-frame
// bands, read back at probe pixels and compared with the pixels of the
// level's own picture files as ImageMagick reads them.
#include "FrameTestUtil.h"
#include "LevelScreenKit.h"
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
// A pixel of a picture file as ImageMagick reads it, 0xAABBGGRR.
u32 FilePixel(const std::string& file, int x, int y)
{
    char cmd[1024];
    snprintf(cmd, sizeof(cmd), "%s '%s' -crop 1x1+%d+%d +repage -depth 8 rgba:- 2>/dev/null", Convert().c_str(),
             file.c_str(), x, y);
    FILE* p = popen(cmd, "r");
    if (!p)
        return 0;
    u8 b[4] = {};
    size_t n = fread(b, 1, 4, p);
    pclose(p);
    return n == 4 ? (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24 : 0;
}

int Channel(u32 c, int k)
{
    return (int)((c >> (8 * k)) & 0xFF);
}

// Largest channel difference of the colours (alpha left out).
int Distance(u32 a, u32 b)
{
    int d = 0;
    for (int k = 0; k < 3; k++)
        d = std::max(d, std::abs(Channel(a, k) - Channel(b, k)));
    return d;
}

// src over dst for an opaque destination.
u32 Over(u32 src, u32 dst)
{
    const int a = Channel(src, 3);
    u32 out = 0xFF000000u;
    for (int k = 0; k < 3; k++)
        out |= (u32)((Channel(src, k) * a + Channel(dst, k) * (255 - a)) / 255) << (8 * k);
    return out;
}

std::string Hex(u32 c)
{
    char b[16];
    snprintf(b, sizeof(b), "%08x", c);
    return b;
}

class LevelFrames : public RendererFixture
{
protected:
    void Start(int w = 1280, int h = 720)
    {
        StartRenderer(w, h);
        if (IsSkipped() || !started)
            return;
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is missing";
        W = w;
        H = h;
        SetLevelScreen(w, h);
        SetRandSeed(7);
        clock = new CGameClock();
        pGameClock = clock;
        pInput = new CInput();
        pGameClock->dwTime = 1000; // past the start-up's zoom window
        pEmitterManager = new CEmitterManager();
        LoadGameConfig("ZUMR");
        level = new CLevel2D();
    }
    void TearDown() override
    {
        delete level;
        level = nullptr;
        if (started)
        {
            FreeGameConfig();
            delete pEmitterManager;
            pEmitterManager = nullptr;
        }
        delete pInput;
        pInput = nullptr;
        pGameClock = nullptr;
        delete clock;
        clock = nullptr;
        GameCfg = GameCfgDefaults;
        RendererFixture::TearDown();
    }
    // Loads the demo level folder with the HUD folder and starts a play.
    void Play(const char* folder, u32 type, const char* hud = "HUD", u32 env = 0)
    {
        char path[MAX_PATH_LEN];
        SafeCopy(path, sizeof(path), folder);
        ASSERT_EQ(FindLevelFile(path, sizeof(path)), 1u) << "no demo data: run python3 tools/make_demo_data.py";
        levelFolder = std::string("Data/") + folder + "/0720/";
        ASSERT_EQ(level->Load(type, path, nullptr), 1u);
        if (!hud)
        {
            // A level without HUD objects.
            level->LoadHud("Data/NoSuchHud/0720/Level.ini", env);
            level->Start();
            return;
        }
        char hudPath[MAX_PATH_LEN];
        SafeCopy(hudPath, sizeof(hudPath), hud);
        ASSERT_EQ(FindLevelFile(hudPath, sizeof(hudPath)), 1u);
        hudFolder = std::string("Data/") + hud + "/0720/";
        level->LoadHud(hudPath, env);
        level->Start();
    }
    // One frame of play and drawing; the frame is left in the buffer.
    void Frame()
    {
        fFI = 1.0f;
        level->Update();
        pInput->State[0].bReleased = 0;
        if (pEmitterManager)
            pEmitterManager->Update();
        BeginFrame(0);
        BeginScene();
        level->Render();
        EndScene();
    }
    u32 At(int x, int y) const
    {
        return PixelTop(x, y, H);
    }
    void TapAt(int x, int y)
    {
        tagPOINTERSTATE& p = pInput->State[0];
        p.bReleased = 1;
        p.x = p.sx = x;
        p.y = p.sy = y;
    }
    // The first item from the last object, as the list shows it first.
    u32 FirstListed() const
    {
        for (u32 i = level->dwObjects; i-- > 1;)
            if (level->pObjects[i].bChosen && !level->pObjects[i].bBackground)
                return i;
        return 0;
    }
    // Pixels of the rectangle whose every channel is at least level.
    int Bright(const RECT& r, int min) const
    {
        std::vector<u8> px = ReadTopDown(W, H);
        int n = 0;
        for (int y = r.top; y < r.bottom; y++)
            for (int x = r.left; x < r.right; x++)
            {
                const u8* p = &px[((size_t)y * W + x) * 4];
                n += p[0] >= min && p[1] >= min && p[2] >= min;
            }
        return n;
    }
    std::string Picture(u32 i) const
    {
        // The key is the picture's name; the level files keep the key as
        // the line's key, which the display name does not hold: find it by
        // the rectangle in the level file.
        return levelFolder + keyOf(i) + ".png";
    }
    std::string keyOf(u32 i) const
    {
        char buf[32];
        snprintf(buf, sizeof(buf), "Obj%02u", i);
        return buf;
    }

    int W = 0, H = 0;
    CGameClock* clock = nullptr;
    CLevel2D* level = nullptr;
    std::string levelFolder, hudFolder;
};

TEST_F(LevelFrames, SceneHudAndWordList)
{
    Start();
    if (IsSkipped())
        return;
    Play("H01", LT_WORDS);
    Frame();
    // The background where no item and no HUD lies.
    for (POINT p : {POINT{60, 300}, POINT{1200, 500}, POINT{640, 600}})
        EXPECT_LE(Distance(At(p.x, p.y), FilePixel(levelFolder + "Bkgd.jpg", p.x, p.y)), 12) << p.x << "," << p.y;
    // The centre of every item shows its picture.
    for (u32 i = 1; i < level->dwObjects; i++)
    {
        const RECT& rc = level->pObjects[i].rc;
        const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
        const u32 want = FilePixel(Picture(i), cx - rc.left, cy - rc.top);
        EXPECT_LE(Distance(At(cx, cy), want), 3) << i << " " << Hex(At(cx, cy)) << " " << Hex(want);
    }
    // The pause button of the HUD file.
    EXPECT_LE(Distance(At(169, 634), FilePixel(hudFolder + "Menu.png", 4, 4)), 3);
    // Three hints show hint1 to hint3 and not hint4 and hint5 (their place
    // shows the panel over the scene).
    const u32 star = FilePixel(hudFolder + "Hint1.png", 2, 2);
    EXPECT_LE(Distance(At(1105, 694), star), 3);
    EXPECT_LE(Distance(At(1075, 694), star), 3);
    EXPECT_GT(Distance(At(1060, 694), star), 40);
    EXPECT_GT(Distance(At(1045, 694), star), 40);
    // The full time bar, and the score "0" inside its box.
    EXPECT_LE(Distance(At(410, 690), FilePixel(hudFolder + "Time.png", 155, 10)), 3);
    EXPECT_GT(Bright(level->rcPoints, 200), 10);
    // The words are drawn inside the list and clipped at its edge.
    EXPECT_GT(Bright(level->rcItems, 200), 200);
    const RECT beyond = {level->rcItems.right + 1, level->rcItems.top, level->rcItems.right + 8,
                         level->rcItems.bottom};
    EXPECT_EQ(Bright(beyond, 200), 0);
    EXPECT_GT(level->fItemsWidth, (f32)(level->rcItems.right - level->rcItems.left));
}

TEST_F(LevelFrames, PictureAndShapeLists)
{
    Start();
    if (IsSkipped())
        return;
    for (u32 type : {LT_PICTURES, LT_SHAPES})
    {
        SCOPED_TRACE(type);
        Play("H01", type);
        Frame();
        const u32 i = FirstListed();
        ASSERT_NE(i, 0u);
        const tagLEVELOBJ& o = level->pObjects[i];
        f32 w, h, slot;
        level->ItemPictureSize(o, &w, &h, &slot);
        const RECT& list = level->rcItems;
        const int cx = (int)(list.left + 0.5f * slot), cy = (int)(list.top + 0.5f * (list.bottom - list.top));
        const u32 fill = FilePixel(Picture(i), (o.rc.right - o.rc.left) / 2, (o.rc.bottom - o.rc.top) / 2);
        if (type == LT_PICTURES)
            EXPECT_LE(Distance(At(cx, cy), fill), 6) << Hex(At(cx, cy)) << " " << Hex(fill);
        else
            EXPECT_LE(Distance(At(cx, cy), 0xFFFFFFFFu), 6) << Hex(At(cx, cy));
        // The 2-pixel shadow below the right edge of the picture.
        const int right = (int)(list.left + 0.5f * (slot - w) + w);
        EXPECT_LT(Channel(At(right + 1, cy), 0), Channel(FilePixel(hudFolder + "Items.png", 40, 40), 0) + 1);
        level->Unload();
        level->UnloadHud();
    }
}

TEST_F(LevelFrames, TakeInProgressGrowsThePicture)
{
    Start();
    if (IsSkipped())
        return;
    Play("H01", LT_WORDS);
    // A round item: the probe lies outside its circle at rest and inside it
    // at the take's largest size.
    u32 i = 0;
    for (u32 k = 1; k < level->dwObjects; k++)
        if (level->pObjects[k].bChosen && strstr(level->pObjects[k].szFile, "apple"))
            i = k;
    if (!i)
        for (u32 k = 1; k < level->dwObjects; k++)
            if (level->pObjects[k].bChosen && strstr(level->pObjects[k].szFile, "ball"))
                i = k;
    ASSERT_NE(i, 0u) << "no round item chosen";
    const RECT rc = level->pObjects[i].rc;
    const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
    const int probe = cx + (rc.right - rc.left) * 45 / 100;
    const u32 fill = FilePixel(Picture(i), (rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2);
    Frame();
    EXPECT_GT(Distance(At(probe, cy), fill), 60);
    TapAt(cx, cy);
    Frame();
    EXPECT_EQ(level->pObjects[i].bFound, 1u);
    for (int f = 0; f < 9; f++)
        Frame();
    // Sparkles may lie over it: near the fill, far from the scene.
    EXPECT_LE(Distance(At(probe, cy), fill), 40) << Hex(At(probe, cy)) << " " << Hex(fill);
    EXPECT_EQ(level->dwTakesRunning, 1u);
    // The sparkles are emitted while it runs.
    ASSERT_NE(level->pObjects[i].pTakeEmitter[0], nullptr);
    EXPECT_GT(level->pObjects[i].pTakeEmitter[0]->pParticles->dwCount, 0u);
    // Done: the list shows no word for it, the count went down.
    for (int f = 0; f < 200 && level->dwTakesRunning; f++)
        Frame();
    EXPECT_EQ(level->dwItemsLeft, level->dwItemsPerPlay - 1);
    EXPECT_EQ(level->pObjects[i].pTakeEmitter[0], nullptr);
}

TEST_F(LevelFrames, HintGlowBrightensTheItem)
{
    Start();
    if (IsSkipped())
        return;
    struct Case
    {
        i32 mode;
        bool brighter;
    } cases[] = {{0, true}, {1, true}, {2, true}, {7, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Play("H01", LT_WORDS);
        GameCfg.Hint.iMode = c.mode;
        GameCfg.Hint.fMaxScale = 1.0f;
        const u32 i = FirstListed();
        const RECT rc = level->pObjects[i].rc;
        // The centre: the glow of the white silhouette lies over it.
        const int x = (rc.left + rc.right) / 2, y = (rc.top + rc.bottom) / 2;
        Frame();
        const u32 before = At(x, y);
        level->pObjects[i].bHinted = 1;
        level->pObjects[i].fHint = 1.5707963f; // the glow at full alpha
        Frame();
        const u32 after = At(x, y);
        int sum0 = 0, sum1 = 0;
        for (int k = 0; k < 3; k++)
        {
            sum0 += Channel(before, k);
            sum1 += Channel(after, k);
        }
        EXPECT_GT(sum1, sum0 + 30) << Hex(before) << " -> " << Hex(after);
        level->Unload();
        level->UnloadHud();
    }
}

TEST_F(LevelFrames, WonAndFailedScreens)
{
    Start();
    if (IsSkipped())
        return;
    struct Case
    {
        u32 state;
        const char* hud;
    } cases[] = {{GS_WON, "HUD"}, {GS_FAILED, "HUD"}, {GS_WON, nullptr}};
    std::vector<std::vector<u8>> texts;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.state << " " << (c.hud ? c.hud : "none"));
        Play("H01", LT_WORDS, c.hud);
        OSEnv.dwGameState = c.state;
        level->fFade = 1.0f;
        level->fFadeTarget = 1.0f;
        level->fTimeLeft = 0.0f;
        BeginFrame(0);
        BeginScene();
        level->Render();
        EndScene();
        // The veil: a quarter of the scene shows through.
        const u32 bg = FilePixel(levelFolder + "Bkgd.jpg", 60, 300);
        u32 veiled = Over(0xC0000000u, bg);
        EXPECT_LE(Distance(At(60, 300), veiled), 12) << Hex(At(60, 300)) << " " << Hex(veiled);
        const bool panel = level->iHudText != 0;
        const RECT box = panel ? level->rcText : RECT{W / 5, H / 4, W * 4 / 5, H / 2};
        // The message in white inside its box, "Tap to continue..." at the
        // bottom.
        EXPECT_GT(Bright(box, 230), 100);
        EXPECT_GT(Bright(RECT{0, H - 80, W, H}, 230), 50);
        std::vector<u8> px = ReadTopDown(W, H);
        texts.push_back(px);
        level->Unload();
        level->UnloadHud();
        OSEnv.dwGameState = GS_PLAY;
    }
    // The two messages differ.
    EXPECT_NE(texts[0], texts[1]);
}

TEST_F(LevelFrames, WeatherCodes)
{
    Start();
    if (IsSkipped())
        return;
    Play("H01", LT_WORDS);
    struct Case
    {
        u32 code;
        bool shows;
    } cases[] = {{0, false}, {3, true}, {5, true}, {6, true}, {8, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        level->StartWeather(0);
        Frame();
        const std::vector<u8> calm = ReadTopDown(W, H);
        level->StartWeather(c.code);
        EXPECT_EQ(pWeather != nullptr, c.shows);
        if (pWeather)
        {
            EXPECT_EQ(pWeather->bScreenSpace, 1u);
            EXPECT_EQ(pWeather->bManualRender, 1u);
        }
        // Screen-space weather comes in from beyond the edges: snow from
        // above the top, fog from the left.
        for (int f = 0; f < 400; f++)
        {
            pGameClock->dwTime += 1;
            pEmitterManager->Update();
        }
        if (c.code == 6 || c.code == 7)
        {
            CFog* fog = static_cast<CFog*>(pWeather);
            for (int f = 0; f < 4000 && (fog->vPos.x < -400.0f || fog->vPos.x > 400.0f); f++)
                pEmitterManager->Update();
        }
        Frame();
        const std::vector<u8> now = ReadTopDown(W, H);
        // The scene above the HUD (the time bar and the score move).
        size_t changed = 0;
        for (size_t k = 0; k < (size_t)W * 600 * 4; k += 4)
            changed += now[k] != calm[k] || now[k + 1] != calm[k + 1] || now[k + 2] != calm[k + 2];
        if (c.shows)
            EXPECT_GT(changed, 200u);
        else
            EXPECT_LT(changed, 50u);
    }
}

TEST_F(LevelFrames, SafeFrameBandsAtAWiderWindow)
{
    Start(1600, 720);
    if (IsSkipped())
        return;
    Play("H01", LT_WORDS);
    Frame();
    const u32 left0 = At(100, 300), mid0 = At(700, 300), right0 = At(1350, 300);
    level->bShowSafeFrame = 1;
    Frame();
    // Red at half alpha over the bands, the middle untouched.
    EXPECT_LE(Distance(At(100, 300), Over(0x800000FFu, left0)), 3) << Hex(At(100, 300));
    EXPECT_LE(Distance(At(1350, 300), Over(0x800000FFu, right0)), 3);
    EXPECT_EQ(At(700, 300), mid0);
    EXPECT_EQ(cv.rcSafe[0], 320);
}
} // namespace

namespace
{
TEST_F(LevelFrames, PanelWithoutHudObjects)
{
    Start();
    if (IsSkipped())
        return;
    Play("H01", LT_WORDS, nullptr);
    Frame();
    // The default HUD: from a fifth to four fifths of the width, the lowest
    // fifth of the height, black at alpha 0xC0 over the scene.
    EXPECT_EQ(level->rcHud.left, 256);
    EXPECT_EQ(level->rcHud.top, 576);
    const u32 bg = FilePixel(levelFolder + "Bkgd.jpg", 300, 715);
    EXPECT_LE(Distance(At(300, 715), Over(0xC0000000u, bg)), 12);
    const u32 outside = FilePixel(levelFolder + "Bkgd.jpg", 200, 715);
    EXPECT_LE(Distance(At(200, 715), outside), 12);
}

// A match-3 round that only holds its fields and draws nothing.
struct StillRound : CLevel2D
{
    void Update() override {}
    void Render() override {}
};

TEST_F(LevelFrames, BonusHudShowsTheRoundsTimeAndSkipButton)
{
    Start();
    if (IsSkipped())
        return;
    Play("H01", LT_WORDS);
    StillRound round;
    round.fTimeLimit = 60.0f;
    round.fTimeLeft = 30.0f;
    round.fFade = 1.0f;
    round.rcSkip = {500, 300, 700, 360};
    round.htexSkip = LoadTexture((hudFolder + "Menu").c_str(), 0, nullptr);
    round.htexSkipDown = LoadTexture((hudFolder + "Hint").c_str(), 0, nullptr);
    ASSERT_NE(round.htexSkip, nullptr);
    level->pBonusLevel = &round;
    level->SlideHud(-(level->rcItems.bottom - level->rcItems.top));
    for (int f = 0; f < 60; f++)
        Frame();
    // The HUD rose by the list's height; the pause button stayed.
    const RECT& bar = level->pHudObjects[level->iHudTime].rc;
    EXPECT_EQ(bar.top, 680 - 76);
    EXPECT_EQ(level->rcMenu.top, 630);
    // The round's time: half of the bar is drawn (not blinking yet).
    const u32 full = FilePixel(hudFolder + "Time.png", 5, 5);
    EXPECT_LE(Distance(At(bar.left + 20, bar.top + 10), full), 3);
    EXPECT_GT(Distance(At(bar.left + 120, bar.top + 10), full), 40);
    // The skip button: the up picture, the down one while pressed in it.
    const u32 up = FilePixel(hudFolder + "Menu.png", 4, 4);
    const u32 down = FilePixel(hudFolder + "Hint.png", 4, 4);
    EXPECT_LE(Distance(At(503, 303), up), 6) << Hex(At(503, 303));
    pInput->State[0].bPressed = 1;
    pInput->State[0].x = 600;
    pInput->State[0].y = 330;
    Frame();
    EXPECT_LE(Distance(At(503, 303), down), 6) << Hex(At(503, 303));
    pInput->State[0].bPressed = 0;
    level->pBonusLevel = nullptr;
    ReleaseTexture(round.htexSkip);
    ReleaseTexture(round.htexSkipDown);
    round.htexSkip = round.htexSkipDown = nullptr;
}
} // namespace
