// The rules of a level without GL: scripted taps with injected seconds,
// frame factor, sound sink and seed against the scores, series, penalties,
// hints, zones, timer and the won/failed order; picking and the twin hit
// boxes of spot-the-difference levels; the take animation's end; the HUD
// slide, the shown score, the item list's sizes and scroll, the splash
// texts, the level-end time conversion and the won texts.
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
const u32 W = 1280, H = 720;
const RECT kHud = {0, 620, 1280, 720};
const RECT kMenu = {1180, 630, 1270, 710};
const RECT kHintButton = {10, 630, 100, 710};

// Stand-ins for the game's sounds: only their identity matters.
tagSNDBUFFER* Fake(int n)
{
    static char slots[8];
    return (tagSNDBUFFER*)&slots[n];
}

std::vector<tagSNDBUFFER*> g_Played;
f32 g_Now;

void Sink(tagSNDBUFFER* sound, u32, f32)
{
    g_Played.push_back(sound);
}

f32 Now()
{
    return g_Now;
}

size_t Count(tagSNDBUFFER* s)
{
    size_t n = 0;
    for (tagSNDBUFFER* p : g_Played)
        n += p == s;
    return n;
}

class LevelPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OSEnv.dwWidth = cv.dwGameWidth = W;
        OSEnv.dwHeight = cv.dwGameHeight = H;
        OSEnv.dwScore = 0;
        OSEnv.dwHints = 0;
        OSEnv.dwLvlNo = 0;
        OSEnv.dwKeyBack = 0;
        OSEnv.dwGameState = GS_PLAY;
        GameCfg = GameCfgDefaults;
        sndBad = Fake(0);
        sndClick = Fake(1);
        sndHint = Fake(2);
        sndPause = Fake(3);
        sndSelect = Fake(4);
        g_Played.clear();
        g_Now = 0.0f;
        savedSeconds = pfnLevelSeconds;
        savedSound = pfnLevelSound;
        pfnLevelSeconds = Now;
        pfnLevelSound = Sink;
        fFI = 1.0f;
        fFrameRate = 60.0f;
        SetRandSeed(1234);
        dwTries = 0;
        LevelResult = LR_NONE;
        pInput = new CInput();
        level = new CLevel2D();
        level->rcHud = kHud;
        level->rcMenu = kMenu;
        level->rcHint = kHintButton;
        level->pSplashes = new CLL<tagSPLASH>();
    }
    void TearDown() override
    {
        delete level;
        level = nullptr;
        delete pInput;
        pInput = nullptr;
        sndBad = sndClick = sndHint = sndPause = sndSelect = nullptr;
        pfnLevelSeconds = savedSeconds;
        pfnLevelSound = savedSound;
        GameCfg = GameCfgDefaults;
    }

    // A level of the type with a background and n objects of 40 × 40 pixels
    // in a row from (100, 100), 60 pixels apart, every one an item.
    void MakeLevel(u32 type, u32 n, u32 perPlay = 12)
    {
        level->Unload();
        level->dwType = type;
        level->dwObjects = n + 1;
        level->pObjects = (tagLEVELOBJ*)MemCalloc(sizeof(tagLEVELOBJ) * (n + 1));
        ASSERT_NE(level->pObjects, nullptr);
        tagLEVELOBJ& bg = level->pObjects[0];
        bg.rc = {0, 0, (i32)W, (i32)H};
        bg.bBackground = 1;
        for (u32 i = 1; i <= n; i++)
        {
            tagLEVELOBJ& o = level->pObjects[i];
            const i32 x = 100 + (i32)((i - 1) % 8) * 60, y = 100 + (i32)((i - 1) / 8) * 60;
            o.rc = {x, y, x + 40, y + 40};
            o.fUScale = o.fVScale = 1.0f;
            o.fParallax = o.fPlaneScale = o.fDarken = 1.0f;
            snprintf(o.szName, sizeof(o.szName), "object %u", i);
        }
        level->dwItemsPerPlay = perPlay;
        level->Start();
    }

    // One frame: a tap released at (x, y) after a press at (sx, sy), the
    // rules, then the drawn frame's tick.
    void Tap(i32 x, i32 y, i32 sx, i32 sy)
    {
        tagPOINTERSTATE& p = pInput->State[0];
        p.bReleased = 1;
        p.x = x;
        p.y = y;
        p.sx = sx;
        p.sy = sy;
        level->Update();
        p.bReleased = 0;
        level->TickHud();
    }
    void Tap(i32 x, i32 y)
    {
        Tap(x, y, x, y);
    }
    // A frame without a tap.
    void Frame()
    {
        level->Update();
        level->TickHud();
    }
    // Taps the first item not found yet.
    void HitNext()
    {
        for (u32 i = level->dwObjects; i-- > 1;)
        {
            const tagLEVELOBJ& o = level->pObjects[i];
            if (o.bChosen && !o.bFound)
            {
                Tap(o.rc.left + 5, o.rc.top + 5);
                return;
            }
        }
        FAIL() << "no item left to hit";
    }
    void Miss()
    {
        Tap(1000, 500);
    }
    // Frames until every take animation has ended (bounded).
    void RunTakes()
    {
        for (int i = 0; i < 2000 && (level->dwTakesRunning || TakesLeft()); i++)
            level->TickHud();
    }
    bool TakesLeft() const
    {
        for (u32 i = 0; i < level->dwObjects; i++)
            if (level->pObjects[i].bFound && level->pObjects[i].fTakeAlpha != 0.0f)
                return true;
        return false;
    }
    std::vector<std::string> Splashes() const
    {
        std::vector<std::string> out;
        for (tagSPLASH* s = level->pSplashes->pHead; s; s = s->next)
            out.push_back(s->szText);
        return out;
    }

    CLevel2D* level = nullptr;
    PFNLEVELSECONDS savedSeconds = nullptr;
    PFNLEVELSOUND savedSound = nullptr;
};

TEST_F(LevelPlay, TapIsAReleaseWithin16PixelsOfItsPress)
{
    struct Case
    {
        i32 dx, dy;
        bool click;
    } cases[] = {{0, 0, true}, {16, 0, true}, {-16, 16, true}, {17, 0, false}, {0, -17, false}, {17, 17, false}};
    MakeLevel(LT_WORDS, 3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        level->dwBadClicks = 0;
        Tap(1000 + c.dx, 500 + c.dy, 1000, 500);
        EXPECT_EQ(level->dwBadClicks, c.click ? 1u : 0u);
    }
}

TEST_F(LevelPlay, QuickHitsScoreASeriesThatASlowHitEnds)
{
    // Hits at 0.0, 1.5, 3.0, 6.0 (slow: the series ends), 7.0 and 8.5 s;
    // the series length from which hits multiply decides the points. With
    // 0 every hit multiplies, also the slow one (series 0: twice the base).
    const f32 at[] = {0.0f, 1.5f, 3.0f, 6.0f, 7.0f, 8.5f};
    const u32 combos[] = {1, 2, 3, 0, 1, 2};
    struct Case
    {
        u32 comboHits;
        u32 points[6];
    } cases[] = {
        {2, {100, 200, 300, 100, 100, 200}},
        {1, {200, 300, 400, 100, 200, 300}},
        {0, {300, 400, 500, 200, 300, 400}},
        {3, {100, 100, 200, 100, 100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dwComboHits " << c.comboHits);
        GameCfg.dwComboHits = c.comboHits;
        MakeLevel(LT_WORDS, 8);
        OSEnv.dwScore = 0;
        u32 before = 0;
        for (size_t i = 0; i < 6; i++)
        {
            SCOPED_TRACE(at[i]);
            g_Now = at[i];
            HitNext();
            EXPECT_EQ(OSEnv.dwScore - before, c.points[i]);
            EXPECT_EQ(level->dwCombo, combos[i]);
            EXPECT_EQ(Splashes().back(), "+" + std::to_string(c.points[i]));
            before = OSEnv.dwScore;
        }
    }
    // With the defaults again: every hit clicks, and a miss ends the series.
    GameCfg = GameCfgDefaults;
    MakeLevel(LT_WORDS, 8);
    g_Played.clear();
    for (f32 t : at)
    {
        g_Now = t;
        HitNext();
    }
    const u32 before = OSEnv.dwScore;
    EXPECT_EQ(Count(sndClick), 6u);
    EXPECT_EQ(Count(sndBad), 0u);
    // A miss ends the series: the next hit starts at 1.
    g_Now = 9.0f;
    Miss();
    EXPECT_EQ(level->dwCombo, 0u);
    HitNext();
    EXPECT_EQ(level->dwCombo, 1u);
    EXPECT_EQ(OSEnv.dwScore - before, 100u);
}

TEST_F(LevelPlay, MissesInARowArePenalisedFromTheThird)
{
    MakeLevel(LT_WORDS, 8);
    OSEnv.dwScore = 1000;
    const f32 t0 = level->fTimeLeft;
    // Script: m = miss, h = hit; expected score after each step.
    struct Step
    {
        char what;
        u32 score;
        f32 timeTaken;
    } steps[] = {
        {'m', 1000, 0},  {'m', 1000, 0},  {'m', 950, 10}, {'m', 900, 20}, // series 1
        {'h', 1000, 20}, {'m', 1000, 20}, {'m', 1000, 20},                // series 2
        {'h', 1100, 20}, {'m', 1100, 20},                                 // series 3 begins
        {'h', 1200, 20}, {'m', 1150, 30},                                 // a hit no longer clears
        {'h', 1250, 30}, {'m', 1200, 40},
    };
    f32 at = 0.0f;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++)
    {
        SCOPED_TRACE(i);
        g_Now = at += 10.0f; // every hit alone: no series bonus
        if (steps[i].what == 'm')
            Miss();
        else
            HitNext();
        EXPECT_EQ(OSEnv.dwScore, steps[i].score);
        EXPECT_FLOAT_EQ(t0 - level->fTimeLeft, steps[i].timeTaken);
    }
    EXPECT_EQ(level->dwBadClickSeries, 3u);
    EXPECT_EQ(Count(sndBad), 9u);
}

TEST_F(LevelPlay, PenaltyNeverTakesTheScoreBelowZero)
{
    MakeLevel(LT_WORDS, 3);
    OSEnv.dwScore = 30;
    Miss();
    Miss();
    Miss();
    EXPECT_EQ(OSEnv.dwScore, 0u);
    EXPECT_EQ(Splashes().back(), "-50");
    const tagSPLASH* s = level->pSplashes->pTail;
    EXPECT_EQ(s->dwColour, 0xFF0000FFu); // Splash.cBad: red
    EXPECT_FLOAT_EQ(s->vEase.w, 3.0f * 60.0f);
    EXPECT_FLOAT_EQ(s->vPos.x, 1000.0f);
}

TEST_F(LevelPlay, ZonesSetTheTimerSpeed)
{
    GameCfg.dwZones[0] = 0;
    GameCfg.dwZones[1] = 5;
    GameCfg.dwZones[2] = 10;
    GameCfg.dwZones[3] = 20;
    struct Case
    {
        u32 level, zone;
    } cases[] = {{1, 0}, {4, 0}, {5, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {99, 3}};
    MakeLevel(LT_WORDS, 3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        OSEnv.dwLvlNo = c.level - 1;
        EXPECT_EQ(level->TimeZone(), c.zone);
        level->fTimeLeft = 100.0f;
        for (int f = 0; f < 60; f++)
            Frame();
        EXPECT_NEAR(100.0f - level->fTimeLeft, (f32)c.zone, 1e-3f);
    }
    // The frame factor scales the timer: two nominal frames per frame.
    OSEnv.dwLvlNo = 9;
    fFI = 2.0f;
    level->fTimeLeft = 100.0f;
    for (int f = 0; f < 30; f++)
        Frame();
    EXPECT_NEAR(100.0f - level->fTimeLeft, 2.0f, 1e-3f);
}

TEST_F(LevelPlay, BonusHintsEveryNHitsUpToTheLimitAndNotInZone3)
{
    // Seven hits, each alone (no series).
    struct Case
    {
        u32 bonusHits;
        u32 zone3;
        u32 hintsBefore, maxHints;
        u32 hintsAfter;
        u32 soundCount;
        u32 countAfter;         // dwBonusCount after the seventh hit
        const char* lastSplash; // after the seventh hit
    } cases[] = {
        {7, 0, 0, 5, 1, 1, 0, "+1"},
        {7, 0, 5, 5, 5, 0, 7, "+100"}, // at the limit the count goes on rising
        {7, 1, 0, 5, 0, 0, 0, "+100"}, // zone 3 counts nothing
        {3, 0, 0, 5, 2, 2, 1, "+100"},
        {1, 0, 0, 9, 7, 7, 0, "+1"},
        // 0: every hit earns one, up to the limit.
        {0, 0, 0, 9, 7, 7, 0, "+1"},
        {0, 0, 0, 5, 5, 5, 2, "+100"},
        {0, 0, 5, 5, 5, 0, 7, "+100"},
        {0, 1, 0, 5, 0, 0, 0, "+100"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "dwBonusHits " << c.bonusHits << ", zone 3 " << c.zone3 << ", hints "
                                        << c.hintsBefore << " of " << c.maxHints);
        GameCfg.dwBonusHits = c.bonusHits;
        GameCfg.dwZones[3] = c.zone3 ? 1 : 0;
        delete level;
        level = new CLevel2D();
        level->rcHud = kHud;
        level->rcHint = kHintButton;
        level->pSplashes = new CLL<tagSPLASH>();
        g_Played.clear();
        MakeLevel(LT_WORDS, 12);
        level->dwMaxHints = c.maxHints;
        OSEnv.dwHints = c.hintsBefore;
        for (int i = 0; i < 7; i++)
        {
            g_Now += 10.0f;
            HitNext();
        }
        EXPECT_EQ(OSEnv.dwHints, c.hintsAfter);
        EXPECT_EQ(Count(sndHint), c.soundCount);
        EXPECT_EQ(level->dwBonusCount, c.countAfter);
        EXPECT_EQ(Splashes().back(), c.lastSplash);
        if (Splashes().back() == "+1")
        {
            EXPECT_FLOAT_EQ(level->pSplashes->pTail->vPos.x, 55.0f); // centre of the hint button
        }
    }
    // A miss clears the count.
    GameCfg.dwZones[3] = 0;
    GameCfg.dwBonusHits = 7;
    HitNext();
    EXPECT_NE(level->dwBonusCount, 0u);
    Miss();
    EXPECT_EQ(level->dwBonusCount, 0u);
}

TEST_F(LevelPlay, HintButtonGlowsTheNextItemAndCostsAHint)
{
    MakeLevel(LT_WORDS, 3);
    const POINT hint = {50, 650};
    // No hints: nothing happens, not even a sound.
    Tap(hint.x, hint.y);
    EXPECT_TRUE(g_Played.empty());
    OSEnv.dwHints = 5;
    // The items are searched from the last object.
    std::vector<u32> order;
    for (int k = 0; k < 3; k++)
    {
        Tap(hint.x, hint.y);
        for (u32 i = 1; i < level->dwObjects; i++)
            if (level->pObjects[i].bHinted && std::find(order.begin(), order.end(), i) == order.end())
                order.push_back(i);
    }
    EXPECT_EQ(order, (std::vector<u32>{3, 2, 1}));
    EXPECT_EQ(OSEnv.dwHints, 2u);
    EXPECT_EQ(level->dwBadClicks, 0u); // HUD taps are no clicks on the picture
    // Nothing left to hint: the sound plays, no hint is spent.
    Tap(hint.x, hint.y);
    EXPECT_EQ(OSEnv.dwHints, 2u);
    EXPECT_EQ(Count(sndHint), 4u);
    // The glow time runs in the drawn frames.
    const f32 before = level->pObjects[1].fHint;
    level->TickHud();
    EXPECT_FLOAT_EQ(level->pObjects[1].fHint - before, GameCfg.Hint.fSpeed);
    // A hit ends the glow.
    HitNext();
    u32 hinted = 0;
    for (u32 i = 1; i < level->dwObjects; i++)
        hinted += level->pObjects[i].bHinted;
    EXPECT_EQ(hinted, 2u);
}

TEST_F(LevelPlay, HintWhileZoomedSetsTheCameraTarget)
{
    MakeLevel(LT_WORDS, 1);
    OSEnv.dwHints = 1;
    cv.fScale = 2.0f;
    pInput->fZoom = 2.0f;
    level->HandleHudInput(); // nothing pressed
    pInput->State[0] = tagPOINTERSTATE{};
    pInput->State[0].bReleased = 1;
    pInput->State[0].x = pInput->State[0].sx = 50;
    pInput->State[0].y = pInput->State[0].sy = 650;
    level->HandleHudInput();
    EXPECT_FLOAT_EQ(cv.vTarget[0], 100.0f / W);
    EXPECT_FLOAT_EQ(cv.vTarget[1], 100.0f / H);
}

TEST_F(LevelPlay, PauseButtonAndBackKey)
{
    MakeLevel(LT_WORDS, 3);
    Tap(1200, 650);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PAUSE);
    EXPECT_EQ(Count(sndPause), 1u);
    OSEnv.dwGameState = GS_PLAY;
    OSEnv.dwKeyBack = 1;
    Frame();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PAUSE);
    EXPECT_EQ(OSEnv.dwKeyBack, 0u);
    EXPECT_EQ(Count(sndPause), 2u);
    // A released back key (2) is no request.
    OSEnv.dwGameState = GS_PLAY;
    OSEnv.dwKeyBack = 2;
    Frame();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
}

TEST_F(LevelPlay, WonAfterTheLastTakeAnimationNotAtTheLastTap)
{
    MakeLevel(LT_WORDS, 3);
    EXPECT_EQ(level->dwItemsLeft, 3u);
    for (int i = 0; i < 3; i++)
    {
        g_Now += 10.0f;
        HitNext();
    }
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
    EXPECT_EQ(level->dwItemsLeft, 3u);
    EXPECT_EQ(level->dwTakesRunning, 3u);
    int frames = 0;
    while (OSEnv.dwGameState == GS_PLAY && frames < 2000)
    {
        Frame();
        frames++;
    }
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_WON);
    EXPECT_EQ(LevelResult, (u32)LR_WON);
    EXPECT_EQ(level->dwItemsLeft, 0u);
    EXPECT_FLOAT_EQ(level->fFade, 0.0f);
    // With the defaults a take shrinks below a quarter after about 38 frames.
    EXPECT_GT(frames, 30);
    EXPECT_LT(frames, 200);
}

TEST_F(LevelPlay, TakesEndAndCountDownWhateverTheirSettings)
{
    struct Case
    {
        f32 maxScale, minScale, duration;
    } cases[] = {{1.25f, 0.25f, 12.0f}, {0.0f, 0.0f, 12.0f}, {1.25f, 0.0f, 2.0f}, {1.25f, -1.0f, 100.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.maxScale << " " << c.minScale << " " << c.duration);
        GameCfg.Take.fMaxScale = c.maxScale;
        GameCfg.Take.fMinScale = c.minScale;
        GameCfg.Take.fDuration = c.duration;
        MakeLevel(LT_WORDS, 2);
        HitNext();
        HitNext();
        RunTakes();
        EXPECT_EQ(level->dwItemsLeft, 0u);
        Frame();
        Frame();
        EXPECT_EQ(OSEnv.dwGameState, (u32)GS_WON);
        OSEnv.dwGameState = GS_PLAY;
    }
}

TEST_F(LevelPlay, TakeAnimationCurve)
{
    MakeLevel(LT_WORDS, 1);
    cv.vOrigin[0] = cv.vOrigin[1] = 0.0f;
    HitNext();
    const tagLEVELOBJ& o = level->pObjects[1];
    EXPECT_FLOAT_EQ(o.vTake.x, 120.0f);
    EXPECT_FLOAT_EQ(o.vTake.y, 120.0f);
    // Size rises to Take.fMaxScale at 1 / Take.fFactor and falls after it.
    f32 peak = 0.0f;
    f32 lastAlpha = 1.0f;
    bool fell = false;
    int frames = 0;
    while (o.fTakeAlpha != 0.0f && frames < 1000)
    {
        const f32 t = o.fTake;
        const f32 h = t * GameCfg.Take.fFactor;
        const f32 r = h * expf(1.0f - h);
        const f32 s = h <= 1.0f ? 1.0f + r * (GameCfg.Take.fMaxScale - 1.0f) : r * GameCfg.Take.fMaxScale;
        peak = std::max(peak, s);
        level->TickHud();
        frames++;
        if (o.fTakeAlpha != 0.0f)
        {
            EXPECT_NEAR(o.fTakeAlpha, std::min(s, 1.0f), 1e-5f) << t;
            fell = fell || o.fTakeAlpha < lastAlpha;
            lastAlpha = o.fTakeAlpha;
        }
    }
    EXPECT_NEAR(peak, GameCfg.Take.fMaxScale, 0.01f);
    EXPECT_TRUE(fell);
    EXPECT_EQ(level->dwItemsLeft, 0u);
}

TEST_F(LevelPlay, TimeRunningOutFailsEvenWhenTheLastItemIsFoundInThatFrame)
{
    GameCfg.dwZones[1] = 1; // the timer runs from level 1
    MakeLevel(LT_WORDS, 1);
    HitNext();
    RunTakes();
    EXPECT_EQ(level->dwItemsLeft, 0u);
    EXPECT_EQ(level->dwTakesRunning, 0u);
    level->fTimeLeft = 0.5f / 60.0f;
    Frame();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_FAILED);
    EXPECT_EQ(LevelResult, (u32)LR_FAILED);
    EXPECT_EQ(level->fTimeLeft, 0.0f);
}

TEST_F(LevelPlay, TimerAtZeroFailsAndPenaltiesCanEndTheTime)
{
    GameCfg.dwZones[1] = 1;
    MakeLevel(LT_WORDS, 3);
    level->fTimeLeft = 25.0f;
    for (int i = 0; i < 5; i++)
        Miss();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_FAILED);
    // A restart begins a new play with the full time.
    OSEnv.dwGameState = GS_PLAY;
    level->Start();
    EXPECT_FLOAT_EQ(level->fTimeLeft, level->fTimeLimit);
    EXPECT_EQ(dwTries, 2u);
}

TEST_F(LevelPlay, NoTimeLimitNeverFailsAndAnEmptyLevelIsWon)
{
    GameCfg.dwZones[1] = 1;
    MakeLevel(LT_WORDS, 0);
    level->fTimeLimit = 0.0f;
    level->Start();
    EXPECT_EQ(level->dwItemsLeft, 0u);
    Frame();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_WON);
    level->TickHud(); // the time bar and the end screen divide by nothing
    OSEnv.dwGameState = GS_PLAY;
    MakeLevel(LT_WORDS, 2);
    level->fTimeLimit = 0.0f;
    level->Start();
    for (int i = 0; i < 600; i++)
        Frame();
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PLAY);
}

TEST_F(LevelPlay, DifferencesPickTenLettersAndTheRestStartsFound)
{
    MakeLevel(LT_DIFFERENCES, 25, 12);
    EXPECT_EQ(level->dwItemsLeft, 10u);
    std::string letters;
    u32 found = 0;
    for (u32 i = 1; i < level->dwObjects; i++)
    {
        const tagLEVELOBJ& o = level->pObjects[i];
        if (o.bChosen)
        {
            EXPECT_EQ(strlen(o.szName), 1u);
            letters += o.szName;
            EXPECT_EQ(o.bFound, 0u);
        }
        else
            found += o.bFound;
    }
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, "ABCDEFGHIJ");
    EXPECT_EQ(found, 15u);
    // The same seed picks the same items.
    std::vector<u32> first;
    for (u32 i = 1; i < level->dwObjects; i++)
        if (level->pObjects[i].bChosen)
            first.push_back(i);
    SetRandSeed(1234);
    level->Start();
    std::vector<u32> again;
    for (u32 i = 1; i < level->dwObjects; i++)
        if (level->pObjects[i].bChosen)
            again.push_back(i);
    EXPECT_EQ(first, again);
    // The objects counted as found run no take animation.
    level->TickHud();
    EXPECT_EQ(level->dwTakesRunning, 0u);
}

TEST_F(LevelPlay, PickingIsBoundedByTheCandidates)
{
    struct Case
    {
        u32 type, objects, perPlay, items;
    } cases[] = {{LT_WORDS, 20, 12, 12}, {LT_WORDS, 5, 12, 5}, {LT_PICTURES, 8, 3, 3}, {LT_DIFFERENCES, 6, 12, 6}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.objects);
        level->Unload();
        MakeLevel(c.type, c.objects, c.perPlay);
        u32 chosen = 0;
        for (u32 i = 1; i < level->dwObjects; i++)
            chosen += level->pObjects[i].bChosen;
        EXPECT_EQ(chosen, c.items);
        EXPECT_EQ(level->dwItemsLeft, c.items);
        EXPECT_EQ(level->pObjects[0].bChosen, 1u); // the background
    }
}

// Rand15 gives 0 to 32767: in a level whose only free objects lie past
// that index, picking still ends, takes only free objects and reaches each
// of them.
TEST_F(LevelPlay, PickingReachesObjectsPastTheRandomRange)
{
    const u32 total = 40000, firstFree = 39990;
    level->Unload();
    level->dwType = LT_WORDS;
    level->dwObjects = total;
    level->pObjects = (tagLEVELOBJ*)MemCalloc(sizeof(tagLEVELOBJ) * total);
    ASSERT_NE(level->pObjects, nullptr);
    for (u32 i = 0; i < firstFree; i++)
        level->pObjects[i].bBackground = 1;
    std::vector<u32> hits(total - firstFree, 0);
    for (u32 perPlay : {3u, 10u, 12u})
        for (int round = 0; round < 40; round++)
        {
            level->dwItemsPerPlay = perPlay;
            level->Start();
            u32 chosen = 0;
            for (u32 i = firstFree; i < total; i++)
                if (level->pObjects[i].bChosen)
                {
                    chosen++;
                    hits[i - firstFree]++;
                }
            EXPECT_EQ(chosen, std::min(perPlay, total - firstFree));
            EXPECT_EQ(level->dwItemsLeft, chosen);
        }
    for (u32 k = 0; k < hits.size(); k++)
        EXPECT_GT(hits[k], 80u) << "object " << firstFree + k;
}

TEST_F(LevelPlay, DifferenceHitBoxIsThreeTimesTheObjectInEitherHalf)
{
    MakeLevel(LT_DIFFERENCES, 1);
    tagLEVELOBJ& o = level->pObjects[1];
    o.rc = {200, 300, 240, 320}; // 40 × 20, left half
    struct Case
    {
        i32 x, y;
        u32 hit;
    } cases[] = {
        {220, 310, 1}, {160, 280, 1}, {279, 339, 1}, {159, 310, 0}, {280, 310, 0}, {220, 279, 0}, {220, 340, 0},
        // The twin 640 pixels to the right.
        {860, 310, 1}, {800, 280, 1}, {919, 339, 1}, {920, 310, 0}, {799, 310, 0},
    };
    for (const Case& c : cases)
    {
        POINT p = {c.x, c.y};
        EXPECT_EQ(level->HitTest(&p, &o), c.hit) << c.x << "," << c.y;
    }
    // An object in the right half has its twin to the left.
    o.rc = {900, 300, 940, 320};
    POINT twin = {260, 310};
    EXPECT_EQ(level->HitTest(&twin, &o), 1u);
    // A tap within one object size of a difference hits it.
    o.rc = {200, 300, 240, 320};
    Tap(870, 330);
    EXPECT_EQ(o.bFound, 1u);
    EXPECT_EQ(OSEnv.dwScore, 100u);
}

TEST_F(LevelPlay, HiddenObjectHitsGoThroughTheCameraAndSkipObjectZero)
{
    MakeLevel(LT_WORDS, 1);
    // Object 0 is never tested: a tap on the background alone is a miss.
    Tap(50, 50);
    EXPECT_EQ(level->dwBadClicks, 1u);
    // Zoomed in: the screen point (100, 100) at zoom 2 and origin (0.25, 0.25)
    // is the scene point (370, 230).
    level->pObjects[1].rc = {360, 220, 380, 240};
    cv.fScale = 2.0f;
    cv.vOrigin[0] = cv.vOrigin[1] = 0.25f;
    POINT p = {100, 100};
    EXPECT_EQ(level->HitTest(&p, &level->pObjects[1]), 1u);
    POINT q = {60, 100};
    EXPECT_EQ(level->HitTest(&q, &level->pObjects[1]), 0u);
}

TEST_F(LevelPlay, HudSlideMovesAllButMenuAndTextTwoPixelsAFrame)
{
    MakeLevel(LT_WORDS, 3);
    level->dwHudObjects = 4;
    level->pHudObjects = (tagLEVELOBJ*)MemCalloc(sizeof(tagLEVELOBJ) * 4);
    for (u32 i = 0; i < 4; i++)
        level->pHudObjects[i].rc = {0, 600, 100, 700};
    level->iHudMenu = 1;
    level->iHudText = 3;
    level->rcPoints = {0, 600, 100, 700};
    level->SlideHud(-5);
    const i32 expected[] = {598, 596, 595, 595};
    for (i32 e : expected)
    {
        Frame();
        EXPECT_EQ(level->pHudObjects[0].rc.top, e);
        EXPECT_EQ(level->pHudObjects[2].rc.bottom, e + 100);
        EXPECT_EQ(level->rcPoints.top, e);
    }
    EXPECT_EQ(level->pHudObjects[1].rc.top, 600);
    EXPECT_EQ(level->pHudObjects[3].rc.top, 600);
    EXPECT_EQ(level->iHudSlide, -5);
}

// A match-3 round inside the level, standing still: only the HUD runs.
struct StillRound : CLevel2D
{
    void Update() override {}
};

TEST_F(LevelPlay, ShownScoreCountsTenPerFrame)
{
    MakeLevel(LT_WORDS, 1);
    struct Case
    {
        u32 shown, score, next;
    } cases[] = {{95, 100, 100}, {0, 100, 10}, {90, 100, 100}, {100, 100, 100}, {200, 150, 190}, {155, 150, 150}};
    // Without a round the level's score counts; while a round runs inside
    // the level, the round's score (the one its HUD shows) counts instead.
    for (bool round : {false, true})
    {
        StillRound bonus;
        level->pBonusLevel = round ? &bonus : nullptr;
        CLevel2D* shown = round ? (CLevel2D*)&bonus : level;
        CLevel2D* other = round ? level : (CLevel2D*)&bonus;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(round ? "with a round" : "without a round");
            shown->dwShownScore = c.shown;
            other->dwShownScore = 7;
            OSEnv.dwScore = c.score;
            level->TickHud();
            EXPECT_EQ(shown->dwShownScore, c.next) << c.shown << " -> " << c.score;
            EXPECT_EQ(other->dwShownScore, 7u);
        }
        level->pBonusLevel = nullptr;
    }
}

TEST_F(LevelPlay, WonEndScreenTurnsSecondsIntoPoints)
{
    MakeLevel(LT_WORDS, 1);
    // The end screen after a round inside the level converts the level's
    // seconds left as the end screen of a level without one does; the
    // round's own time (run out) plays no part.
    for (bool round : {false, true})
    {
        SCOPED_TRACE(round ? "after a round" : "without a round");
        StillRound bonus;
        bonus.fTimeLeft = 0.0f;
        bonus.fTimeLimit = 60.0f;
        level->pBonusLevel = round ? &bonus : nullptr;
        OSEnv.dwGameState = GS_PLAY;
        level->fTimeLeft = 300.0f;
        OSEnv.dwScore = 0;
        level->TickHud();
        EXPECT_EQ(OSEnv.dwScore, 0u) << "no conversion before the won screen";
        OSEnv.dwGameState = GS_WON;
        level->TickHud();
        EXPECT_EQ(OSEnv.dwScore, 10u);
        for (int i = 1; i < 300; i++)
            level->TickHud();
        EXPECT_EQ(OSEnv.dwScore, 3000u);
        EXPECT_EQ(level->fTimeLeft, 0.0f);
        EXPECT_EQ(bonus.fTimeLeft, 0.0f);
        level->TickHud();
        EXPECT_EQ(OSEnv.dwScore, 3000u);
        // A broken second is converted whole; the time does not go below 0.
        level->fTimeLeft = 0.5f;
        level->TickHud();
        EXPECT_EQ(OSEnv.dwScore, 3010u);
        EXPECT_EQ(level->fTimeLeft, 0.0f);
        // The shown score catches up with the total on the won screen too.
        CLevel2D* shown = round ? (CLevel2D*)&bonus : level;
        for (int i = 0; i < 400; i++)
            level->TickHud();
        EXPECT_EQ(shown->dwShownScore, 3010u);
        level->pBonusLevel = nullptr;
    }
}

// The score stops at the largest number the profile holds (a signed 32-bit
// number) instead of wrapping: found items, series and the seconds left.
TEST_F(LevelPlay, ScoreStopsAtTheLargestTheProfileHolds)
{
    struct Case
    {
        const char* what;
        u32 start, perItem, comboHits, hits;
        u32 score;
        const char* lastSplash;
    } cases[] = {
        {"three items near the top", 2147483600u, 100, 2, 3, SCORE_MAX, "+300"},
        {"already at the top", SCORE_MAX, 100, 2, 1, SCORE_MAX, "+100"},
        {"a score above the top from elsewhere", 0xFFFFFFF0u, 100, 2, 1, SCORE_MAX, "+100"},
        {"points per item beyond any sum", 0, 0xFFFFFFFFu, 2, 1, SCORE_MAX, "+2147483647"},
        {"a long series of large items", 0, 1000000, 1, 4, 14000000, "+5000000"},
        {"a series factor beyond 32 bits", 0, 0x40000000u, 1, 3, SCORE_MAX, "+2147483647"},
        {"below the top", 1000, 100, 2, 3, 1600, "+300"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MakeLevel(LT_WORDS, 8);
        GameCfg.dwScorePerItem = c.perItem;
        GameCfg.dwComboHits = c.comboHits;
        OSEnv.dwScore = c.start;
        for (u32 i = 0; i < c.hits; i++)
        {
            g_Now = (f32)i;
            HitNext();
        }
        EXPECT_EQ(OSEnv.dwScore, c.score);
        EXPECT_GE((i32)OSEnv.dwScore, 0) << "saved as a positive number";
        EXPECT_EQ(Splashes().back(), c.lastSplash);
        GameCfg = GameCfgDefaults;
    }
    // The seconds left at the end of a won level.
    MakeLevel(LT_WORDS, 1);
    OSEnv.dwGameState = GS_WON;
    level->fTimeLeft = 300.0f;
    OSEnv.dwScore = SCORE_MAX - 25;
    for (int i = 0; i < 5; i++)
        level->TickHud();
    EXPECT_EQ(OSEnv.dwScore, SCORE_MAX);
}

TEST(Score, AddScoreHoldsAtTheTop)
{
    struct
    {
        u32 score;
        u64 points;
        u32 sum;
    } cases[] = {
        {0, 5, 5},
        {SCORE_MAX - 1, 1, SCORE_MAX},
        {SCORE_MAX - 1, 5, SCORE_MAX},
        {SCORE_MAX, 0, SCORE_MAX},
        {0xFFFFFFFFu, 0, SCORE_MAX},
        {0, 1ull << 40, SCORE_MAX},
        {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull, SCORE_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddScore(c.score, c.points), c.sum) << c.score << " + " << c.points;
}

TEST_F(LevelPlay, FadeMovesTowardsItsTargetAndStops)
{
    MakeLevel(LT_WORDS, 1);
    RenderState.FadeSpeed = 0.25f;
    level->fFade = 0.0f;
    level->fFadeTarget = 1.0f;
    const f32 expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (f32 e : expected)
    {
        level->TickHud();
        EXPECT_FLOAT_EQ(level->fFade, e);
    }
}

TEST_F(LevelPlay, SplashesRiseFadeAndGo)
{
    MakeLevel(LT_WORDS, 1);
    Miss();
    Miss();
    Miss();
    ASSERT_EQ(level->pSplashes->dwCount, 1u);
    const tagSPLASH* s = level->pSplashes->pHead;
    const f32 y0 = s->vPos.y;
    int frames = 1; // the miss's own frame ticked once
    while (level->pSplashes->dwCount && frames < 1000)
    {
        level->TickHud();
        frames++;
    }
    // Three seconds at 60 frames per second, and a frame past the end.
    EXPECT_GE(frames, 180);
    EXPECT_LE(frames, 183);
    (void)y0;
}

// A Splash.v that ends at or below its start never grows past 1: its texts
// go once their time has run out, like those of the rising default.
TEST_F(LevelPlay, SplashesThatDoNotRiseGoWhenTheirTimeIsOut)
{
    const struct
    {
        f32 v[4];
        int last; // frames until the text is gone, at most
    } cases[] = {
        {{0.0f, 1.0f, 0.0f, 3.0f}, 182}, // the default: past 1 right after 3 s
        {{1.0f, 0.0f, 0.0f, 1.0f}, 62},
        {{1.0f, 1.0f, 0.0f, 0.5f}, 32},
        {{0.5f, 0.25f, 0.0f, 2.0f}, 122},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.v[0] << " to " << c.v[1] << " in " << c.v[3] << " s");
        memcpy(GameCfg.Splash.v, c.v, sizeof(c.v));
        // The third miss in a row is penalised with a splash.
        MakeLevel(LT_WORDS, 1);
        Miss();
        Miss();
        ASSERT_EQ(level->pSplashes->dwCount, 0u);
        Miss();
        int frames = 1; // the miss's own frame ticked once
        ASSERT_EQ(level->pSplashes->dwCount, c.last > 1 ? 1u : 0u);
        while (level->pSplashes->dwCount && frames < 10000)
        {
            level->TickHud();
            frames++;
        }
        EXPECT_EQ(level->pSplashes->dwCount, 0u);
        EXPECT_LE(frames, c.last);
        EXPECT_GE(frames, c.last - 3);
    }
}

TEST_F(LevelPlay, SplashRisesOnlyInItsSecondHalf)
{
    MakeLevel(LT_WORDS, 1);
    for (int i = 0; i < 3; i++)
        Miss();
    const tagSPLASH* s = level->pSplashes->pHead;
    const f32 y0 = s->vPos.y;
    // Cubic out reaches 0.5 after about 20.6% of the duration (37 frames).
    for (int i = 0; i < 30; i++)
        level->TickHud();
    EXPECT_FLOAT_EQ(s->vPos.y, y0);
    for (int i = 0; i < 30; i++)
        level->TickHud();
    EXPECT_LT(s->vPos.y, y0);
}

TEST_F(LevelPlay, PicturesInTheListKeepTheirAspectWithinASixth)
{
    MakeLevel(LT_PICTURES, 1);
    level->rcItems = {0, 0, 600, 60}; // a sixth: 100, a twelfth: 50
    tagITEXINFO tex{};
    tagLEVELOBJ o{};
    o.htex = &tex;
    o.fUScale = o.fVScale = 1.0f;
    o.fTakeAlpha = 1.0f;
    struct Case
    {
        u32 w, h;
        f32 takeAlpha;
        f32 ew, eh, slot;
    } cases[] = {
        {40, 40, 1.0f, 40, 40, 50},    // slot at least a twelfth
        {100, 100, 1.0f, 54, 54, 67.5f}, // height at most 0.9 of the list
        {400, 50, 1.0f, 100, 12.5f, 125}, // wider than a sixth: shrunk, aspect kept
        {40, 40, 0.5f, 20, 20, 50},
    };
    for (const Case& c : cases)
    {
        tex.dwWidth = c.w;
        tex.dwHeight = c.h;
        o.fTakeAlpha = c.takeAlpha;
        f32 w, h, slot;
        level->ItemPictureSize(o, &w, &h, &slot);
        EXPECT_FLOAT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(h, c.eh) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(slot, c.slot) << c.w << "x" << c.h;
    }
    // No picture: the object's rectangle gives the aspect, never 0 / 0.
    o.htex = nullptr;
    o.rc = {0, 0, 20, 10};
    o.fTakeAlpha = 1.0f;
    f32 w, h, slot;
    level->ItemPictureSize(o, &w, &h, &slot);
    EXPECT_FLOAT_EQ(w / h, 2.0f);
}

TEST_F(LevelPlay, ItemListScrollIsClampedToItsContent)
{
    MakeLevel(LT_WORDS, 1);
    level->rcItems = {100, 620, 700, 700};
    pInput->State[0].x = 300;
    pInput->State[0].y = 650;
    struct Case
    {
        f32 itemsWidth, velocity, scroll;
    } cases[] = {{400, -50, 0}, {1000, -50, 50}, {1000, -500, 400}, {1000, 100, 300}, {1000, 1000, 0}};
    level->fItemScroll = 0.0f;
    for (const Case& c : cases)
    {
        level->fItemsWidth = c.itemsWidth;
        pInput->State[0].vx = c.velocity;
        level->TickHud();
        EXPECT_FLOAT_EQ(level->fItemScroll, c.scroll) << c.itemsWidth << " " << c.velocity;
    }
    // Outside the list a drag does not scroll.
    level->fItemScroll = 100.0f;
    pInput->State[0].y = 300;
    pInput->State[0].vx = -100;
    level->TickHud();
    EXPECT_FLOAT_EQ(level->fItemScroll, 100.0f);
}

TEST_F(LevelPlay, WonTextOfTheLevelFromTheStringTable)
{
    MakeLevel(LT_WORDS, 1);
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
    OSEnv.dwLvlNo = 6;
    OSEnv.dwScore = 4321;
    pTextsIni = new CIniFile();
    struct Case
    {
        const char* text; // null: no key
        const char* shown;
        bool own;
    } cases[] = {
        {nullptr, "Well done!", false},
        {"Score %d!", "Score 4321!", true},
        {"All found", "All found", true},
        {"100%% with %d", "100% with 4321", true},
        {"%s wins %d", "Well done!", false},
        {"%d and %d", "Well done!", false},
        {"%n%d", "Well done!", false},
        {"%5d", "%5d", true}, // no "%d": drawn as it stands, never formatted
    };
    for (const Case& c : cases)
    {
        delete pTextsIni;
        pTextsIni = new CIniFile();
        if (c.text)
            pTextsIni->SetString("en", "Level07Won", c.text);
        char out[256];
        EXPECT_EQ(level->LevelWonText(out, sizeof(out)), c.own) << (c.text ? c.text : "none");
        EXPECT_STREQ(out, c.shown);
    }
    delete pTextsIni;
    pTextsIni = nullptr;
}

// A match-3 round that only holds its fields.
TEST_F(LevelPlay, TimeBarBlinksFasterWhenCritical)
{
    MakeLevel(LT_WORDS, 1);
    level->dwHudObjects = 2;
    level->pHudObjects = (tagLEVELOBJ*)MemCalloc(sizeof(tagLEVELOBJ) * 2);
    level->iHudTime = 1;
    StillRound round;
    round.fTimeLimit = 60.0f;
    struct Case
    {
        f32 left, limit;
        bool bonus;
        f32 step;
    } cases[] = {
        {150, 300, false, 0.0f},  {75, 300, false, 0.125f}, {60, 300, false, 0.125f}, {37.5f, 300, false, 0.25f},
        {0, 300, false, 0.25f},   {10, 0, false, 0.0f},     // no limit: no timer, a full bar
        {300, 300, true, 0.25f},  // the round's time counts while it runs
    };
    for (const Case& c : cases)
    {
        level->fTimeLeft = c.left;
        level->fTimeLimit = c.limit;
        round.fTimeLeft = 5.0f;
        level->pBonusLevel = c.bonus ? &round : nullptr;
        const f32 before = level->pHudObjects[1].fTake;
        level->TickHud();
        EXPECT_FLOAT_EQ(level->pHudObjects[1].fTake - before, c.step) << c.left << "/" << c.limit;
    }
    level->pBonusLevel = nullptr;
}

TEST_F(LevelPlay, SkipButtonOfTheBonusRound)
{
    MakeLevel(LT_WORDS, 1);
    StillRound round;
    tagITEXINFO up{}, down{};
    round.rcSkip = {500, 300, 700, 360};
    round.fTimeLeft = 30.0f;
    level->pBonusLevel = &round;
    // Without both pictures there is no button.
    Tap(600, 330);
    EXPECT_FLOAT_EQ(round.fTimeLeft, 30.0f);
    round.htexSkip = &up;
    round.htexSkipDown = &down;
    const f32 timeLeft = level->fTimeLeft;
    Tap(600, 330);
    EXPECT_FLOAT_EQ(round.fTimeLeft, 0.0f);
    EXPECT_EQ(LevelResult, (u32)LR_SKIPPED);
    EXPECT_EQ(Count(sndSelect), 1u);
    EXPECT_EQ(level->rcSkip.left, 500);
    // The level's own rules stand still meanwhile.
    EXPECT_FLOAT_EQ(level->fTimeLeft, timeLeft);
    EXPECT_EQ(level->dwBadClicks, 0u);
    Tap(1200, 650);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_PAUSE);
    round.htexSkip = round.htexSkipDown = nullptr;
    level->pBonusLevel = nullptr;
}
} // namespace
