// Particle emitters stepped with a seeded Rand15 on a 1280 x 720 screen and
// a hand-driven game clock: spawn ranges, the weather caps, degenerate
// windows, the fog's restart, the single emitter's decay, freeze and the
// limits on configuration values, and the end of the bursts.
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Fx/Emitter.h"
#include "Fx/ParticleSettings.h"
#include "Scene/Camera.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
const u32 W = 1280, H = 720;

class EmitterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitMathConstants();
        OSEnv.dwWidth = W;
        OSEnv.dwHeight = H;
        fFI = 1.0f;
        bFrameCap = 0;
        pCamera = nullptr;
        clock.reset(new CGameClock());
        pGameClock = clock.get();
        SetRandSeed(1234);
    }
    void TearDown() override
    {
        pGameClock = nullptr;
        pCamera = nullptr;
        bFrameCap = 0;
    }
    // Sets the game clock to t ticks.
    void At(u32 t) { clock->dwTime = t; }

    std::unique_ptr<CGameClock> clock;
};

template <class T>
std::unique_ptr<T> Made(u32 screenSpace = 0)
{
    std::unique_ptr<T> e(new T());
    e->Init(nullptr, nullptr);
    if (screenSpace)
        e->bScreenSpace = 1;
    return e;
}

TEST_F(EmitterTest, ScreenSnowSpawnsAboveTheViewAndLeavesAtTheBottom)
{
    auto snow = Made<CSnow>(1);
    u32 spawned = 0;
    f32 minY = 1e9f, maxY = -1e9f;
    for (u32 i = 1; i <= 1600; ++i)
    {
        At(i);
        snow->Update();
        // New flakes are appended after the others moved: their place is
        // the spawn place.
        for (tagSNOWFLAKE* f = snow->pFlakes->pTail; f && f->dwBirth == i; f = f->prev)
        {
            ++spawned;
            EXPECT_GE(f->vPos.x, -640.0f);
            EXPECT_LE(f->vPos.x, 639.0f);
            EXPECT_GE(f->vPos.y, -720.0f);
            EXPECT_LE(f->vPos.y, -361.0f);
            EXPECT_GE(f->vPos.w, 0.5f);
            EXPECT_LE(f->vPos.w, 0.95f + 1e-6f);
            minY = std::min(minY, f->vPos.y);
            maxY = std::max(maxY, f->vPos.y);
        }
        for (tagSNOWFLAKE* f = snow->pFlakes->pHead; f; f = f->next)
            ASSERT_LT(f->vPos.y, (f32)H) << "a flake at the bottom edge stays listed";
    }
    // Seeded: about a third of the attempts spawn, and the range is used.
    EXPECT_GT(spawned, 400u);
    EXPECT_LT(minY, -700.0f);
    EXPECT_GT(maxY, -380.0f);
    // Flakes that fell 1081 pixels or more (940 frames at 1.15) are gone.
    EXPECT_LT(snow->pFlakes->dwCount, spawned);
}

TEST_F(EmitterTest, WorldSnowFollowsTheCameraAndLivesOneSecond)
{
    tagCAMERA cam;
    SetCameraDefaults(&cam);
    cam.vEye = VECTOR4{100.0f, 50.0f, -30.0f, 1.0f};
    pCamera = &cam;
    auto snow = Made<CSnow>();
    for (u32 i = 0; i <= 240; ++i)
    {
        At(i);
        snow->Update();
        for (tagSNOWFLAKE* f = snow->pFlakes->pHead; f; f = f->next)
        {
            ASSERT_LE(i - f->dwBirth, 120u) << "a flake older than one second stays listed";
            if (f->dwBirth == i)
            {
                EXPECT_GE(f->vPos.x, 80.0f);
                EXPECT_LE(f->vPos.x, 119.0f);
                EXPECT_GE(f->vPos.y, 50.0f);
                EXPECT_LE(f->vPos.y, 84.0f);
                EXPECT_GE(f->vPos.z, -50.0f);
                EXPECT_LE(f->vPos.z, -11.0f);
            }
        }
    }
    EXPECT_GT(snow->pFlakes->dwCount, 10u);
}

// Spawns per update and the cap of 1022, with and without the frame cap.
TEST_F(EmitterTest, WeatherSpawnsPerUpdateAndNeverPassesItsCap)
{
    const struct
    {
        const char* name;
        bool rain;
        u32 frameCap;
        u32 maxPerUpdate;
    } cases[] = {
        {"snow", false, 0, 1},
        {"snow, frame cap", false, 1, 2},
        {"rain", true, 0, 2},
        {"rain, frame cap", true, 1, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bFrameCap = c.frameCap;
        At(0); // the clock stands still: world-space flakes and drops stay
        std::unique_ptr<CEmitter> e;
        const u32* count;
        if (c.rain)
        {
            auto r = Made<CRain>();
            count = &r->pDrops->dwCount;
            e = std::move(r);
        }
        else
        {
            auto s = Made<CSnow>();
            count = &s->pFlakes->dwCount;
            e = std::move(s);
        }
        u32 most = 0;
        for (int i = 0; i < 6000 && *count < PARTICLE_MAX_WEATHER; ++i)
        {
            u32 before = *count;
            e->Update();
            most = std::max(most, *count - before);
        }
        EXPECT_EQ(most, c.maxPerUpdate);
        EXPECT_EQ(*count, (u32)PARTICLE_MAX_WEATHER);
        for (int i = 0; i < 50; ++i)
            e->Update();
        EXPECT_EQ(*count, (u32)PARTICLE_MAX_WEATHER);
    }
}

TEST_F(EmitterTest, RainDropsFallTenPixelsAFrameAndGoAfterOneSecond)
{
    auto rain = Made<CRain>();
    At(0);
    rain->Update();
    ASSERT_EQ(rain->pDrops->dwCount, 2u);
    tagRAINDROP* d = rain->pDrops->pHead;
    EXPECT_GE(d->vPos.y, -720.0f);
    EXPECT_LT(d->vPos.y, 0.0f);
    const f32 y0 = d->vPos.y;
    At(120);
    rain->Update();
    EXPECT_FLOAT_EQ(d->vPos.y, y0 + 10.0f);
    At(121);
    rain->Update();
    for (tagRAINDROP* r = rain->pDrops->pHead; r; r = r->next)
        EXPECT_NE(r->dwBirth, 0u) << "a drop older than one second stays listed";
}

// A window without width or under two pixels high would take the random
// offsets modulo zero: the spawn is skipped (world-space snow needs no
// window).
TEST_F(EmitterTest, DegenerateWindowsSkipTheScreenSpawns)
{
    const struct
    {
        u32 w, h;
    } sizes[] = {{0, 720}, {1280, 1}, {1280, 0}, {0, 0}, {1, 2}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
        OSEnv.dwWidth = s.w;
        OSEnv.dwHeight = s.h;
        auto snow = Made<CSnow>(1);
        auto world = Made<CSnow>();
        auto rain = Made<CRain>();
        CFog fog;
        fog.Init(nullptr, nullptr);
        for (int i = 0; i < 60; ++i)
        {
            snow->Update();
            world->Update();
            rain->Update();
            fog.Update();
        }
        const bool usable = s.w > 0 && s.h >= 2;
        EXPECT_EQ(snow->pFlakes->dwCount > 0, usable);
        EXPECT_EQ(rain->pDrops->dwCount > 0, usable);
        EXPECT_GT(world->pFlakes->dwCount, 0u);
    }
}

TEST_F(EmitterTest, FogRestartsAtANewHeightOnceItPassesTheScreen)
{
    CFog fog;
    fog.Init(nullptr, nullptr);
    EXPECT_EQ(fog.bScreenSpace, 1u);
    EXPECT_EQ(fog.dwBlendPass, 1u);
    EXPECT_GE(fog.vPos.x, -2.0f * W);
    EXPECT_LT(fog.vPos.x, -1.0f * W);
    f32 heights[4];
    for (f32& h : heights)
    {
        fog.vPos.x = (f32)W - 0.5f; // still on screen
        fog.Update();
        EXPECT_GE(fog.vPos.x, -2.0f * W);
        EXPECT_LT(fog.vPos.x, -1.0f * W);
        EXPECT_GE(fog.vPos.y, -(f32)H / 2);
        EXPECT_LT(fog.vPos.y, (f32)H / 2);
        h = fog.vPos.y;
    }
    EXPECT_FALSE(heights[0] == heights[1] && heights[1] == heights[2] && heights[2] == heights[3]);
    // Up to the width it only drifts.
    fog.vPos.x = (f32)W - 1.0f;
    const f32 y = fog.vPos.y;
    fog.Update();
    EXPECT_FLOAT_EQ(fog.vPos.x, (f32)W);
    EXPECT_EQ(fog.vPos.y, y);
    // The pulse phase wraps at 2 pi.
    fog.vPos.w = 6.28f;
    fog.Update();
    EXPECT_NEAR(fog.vPos.w, 6.29f - 2.0f * 3.14159265f, 1e-4f);
}

// One particle, then no more emitting; the number of updates it survives.
int Lifetime(CSingleEmitter& e)
{
    e.Update();
    EXPECT_EQ(e.pParticles->dwCount, 1u);
    e.bEmit = 0;
    int n = 0;
    while (e.Update())
        if (++n > 10000)
            break;
    return n + 1;
}

TEST_F(EmitterTest, SingleEmitterParticlesFadeByTheCurveAndGo)
{
    // With a curve of 2.0 a particle stays while its age is at most 0.5.
    // Without any alpha it goes at the first update past 0.5 (age 0.6);
    // fading in to 1 it lives until 2a e^(1 - 2a) < 1/32, at age 3.2.
    const struct
    {
        f32 begA, endA;
        int updates;
    } cases[] = {{0.0f, 0.0f, 6}, {1.0f, 1.0f, 0}, {0.0f, 1.0f, 32}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.begA << " -> " << c.endA);
        auto e = Made<CSingleEmitter>();
        e->cBeg[3] = c.begA;
        e->cEnd[3] = c.endA;
        int n = Lifetime(*e);
        if (c.updates)
            EXPECT_EQ(n, c.updates);
        else
            EXPECT_GT(n, 10000) << "an opaque particle never fades";
    }
}

TEST_F(EmitterTest, SingleEmitterMovesSpawnsAndColoursItsParticles)
{
    auto e = Made<CSingleEmitter>();
    e->vPos = VECTOR4{10.0f, 20.0f, 30.0f, 1.0f};
    e->vSpeed = VECTOR4{1.0f, 2.0f, 0.0f, 1.0f};
    e->vGravity = VECTOR4{0.0f, -0.5f, 0.0f, 1.0f};
    e->vSpread = VECTOR4{4.0f, 0.0f, 0.0f, 1.0f};
    e->cBeg[0] = 0.0f;
    e->cEnd[0] = 1.0f;
    e->fRate = 0.5f;
    e->Update(); // 0.5: one particle, the rest owed
    ASSERT_EQ(e->pParticles->dwCount, 1u);
    tagSPARTICLE* p = e->pParticles->pHead;
    EXPECT_GE(p->vPos.x, 8.0f);
    EXPECT_LE(p->vPos.x, 12.0f);
    EXPECT_EQ(p->vPos.y, 20.0f);
    EXPECT_EQ(p->a, 0.0f);
    EXPECT_EQ(p->g, 1.0f);
    EXPECT_GE(p->r, 0.0f);
    EXPECT_LE(p->r, 1.0f);
    const f32 x = p->vPos.x;
    e->Update(); // -0.5 + 0.5: nothing new
    EXPECT_EQ(e->pParticles->dwCount, 1u);
    EXPECT_FLOAT_EQ(p->vPos.x, x + 1.0f);
    EXPECT_FLOAT_EQ(p->vPos.y, 22.0f);
    EXPECT_FLOAT_EQ(p->vSpeed.y, 1.5f);
    e->Update();
    EXPECT_EQ(e->pParticles->dwCount, 2u);
    EXPECT_FLOAT_EQ(p->vPos.y, 23.5f);
}

TEST_F(EmitterTest, FrozenSingleEmitterSpawnsButMovesNothing)
{
    auto e = Made<CSingleEmitter>();
    e->vSpeed = VECTOR4{3.0f, 3.0f, 3.0f, 1.0f};
    e->Update();
    e->bFrozen = 1;
    tagSPARTICLE* p = e->pParticles->pHead;
    const VECTOR4 pos = p->vPos;
    for (int i = 0; i < 5; ++i)
        e->Update();
    EXPECT_EQ(e->pParticles->dwCount, 6u);
    EXPECT_EQ(p->vPos.x, pos.x);
    EXPECT_EQ(p->vPos.y, pos.y);
    EXPECT_EQ(p->fAge, 0.0f);
}

// Values that come from configuration data: a curve that is not positive,
// rates beyond any frame's worth of particles, a rate that is not a number.
TEST_F(EmitterTest, SingleEmitterLimitsConfigurationValues)
{
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    for (f32 curve : {0.0f, -3.0f, nan})
    {
        auto e = Made<CSingleEmitter>();
        e->fDecayCurve = curve;
        e->cBeg[3] = e->cEnd[3] = 0.0f;
        EXPECT_EQ(Lifetime(*e), 6) << "curve " << curve;
        EXPECT_EQ(e->fDecayCurve, 2.0f);
    }
    for (f32 rate : {5000.0f, 1e30f, inf})
    {
        SCOPED_TRACE(rate);
        auto e = Made<CSingleEmitter>();
        e->fRate = rate;
        e->fDecay = 0.0f; // nothing ever goes
        e->Update();
        EXPECT_EQ(e->pParticles->dwCount, (u32)PARTICLE_MAX_SINGLE);
        e->Update();
        EXPECT_EQ(e->pParticles->dwCount, (u32)PARTICLE_MAX_SINGLE);
        // The surplus is not owed to later frames.
        e->fRate = 0.0f;
        EXPECT_LE(e->fSpawn, 0.0f);
    }
    auto e = Made<CSingleEmitter>();
    e->fRate = nan;
    EXPECT_EQ(e->Update(), 0u);
    e->fRate = 1.0f;
    EXPECT_EQ(e->Update(), 1u) << "a rate that was not a number spoils nothing after it";
}

TEST_F(EmitterTest, SettingsScaleTheSpreadAndSetTheRate)
{
    tagPARTICLESETTINGS s;
    SetParticleDefaults(&s);
    EXPECT_STREQ(s.szTexName, "Data/Res/Tex/Particle06");
    EXPECT_EQ(ParticleSizeBase(s, 50.0f, 80.0f), 1280.0f);
    s.iMode = 1;
    EXPECT_EQ(ParticleSizeBase(s, 50.0f, 80.0f), 80.0f);
    auto e = Made<CSingleEmitter>();
    e->ApplySettings(s, 100.0f, 40.0f, 80.0f, 2.0f);
    EXPECT_FLOAT_EQ(e->vSpread.x, 80.0f);
    EXPECT_FLOAT_EQ(e->vSpread.y, 32.0f);
    EXPECT_FLOAT_EQ(e->vSpeed.y, -0.25f);
    EXPECT_FLOAT_EQ(e->fRate, 50.0f); // 2 / 0.04 x 1
    EXPECT_LE(e->fSize, 0.025f * 80.0f);
    EXPECT_FLOAT_EQ(e->fDecayCurve, 4.0f);
    EXPECT_FLOAT_EQ(e->cBeg[1], 0.75f);
    EXPECT_FLOAT_EQ(e->cEnd[3], 1.0f);
}

// 64 sparks lose 0.35 x 5 x 0.02 of alpha a frame: 28 frames keep some,
// the 29th ends the burst.
TEST_F(EmitterTest, SparkBurstEndsAfterTwentyNineFrames)
{
    CExpl1 e;
    e.Init(nullptr, nullptr, VECTOR4{0.0f, 0.0f, 0.0f, 1.0f});
    for (const auto& s : e.Sparks)
        EXPECT_NEAR(Vec3Length(s.vDir), 1.0f, 1e-5f);
    int frames = 0;
    while (e.Render(nullptr))
        ASSERT_LT(++frames, 1000);
    EXPECT_EQ(frames + 1, 29);
    EXPECT_EQ(e.Update(), 1u);
}

// Trails are laid for one second, then fade within a few frames; the
// one-spark burst keeps at most 8.
TEST_F(EmitterTest, TrailBurstsLayTrailsForOneSecond)
{
    CExpl2 e2;
    CExpl3 e3;
    CExpl4 e4;
    CTrailBurst* bursts[] = {&e2, &e3, &e4};
    for (CTrailBurst* e : bursts)
        e->Init(nullptr, nullptr, VECTOR4{0.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(e2.dwSparks, 16u);
    EXPECT_EQ(e4.dwSparks, 1u);
    EXPECT_GE(e2.Sparks[0].vDir[1], 0.0f) << "the fountain goes up";
    for (u32 t = 0; t < 120; ++t)
    {
        At(t);
        for (CTrailBurst* e : bursts)
            ASSERT_EQ(e->Update(), 1u);
        ASSERT_LE(e4.dwTrails, 8u);
    }
    At(120);
    for (CTrailBurst* e : bursts)
    {
        int n = 0;
        while (e->Update())
            ASSERT_LT(++n, 100);
        EXPECT_EQ(e->dwTrails, 0u);
    }
}

TEST_F(EmitterTest, BonusSwirlEmitsForOneSecondThenFades)
{
    CBonusEmitter e;
    e.Init(nullptr, nullptr, VECTOR4{1.0f, 2.0f, 3.0f, 1.0f});
    At(0);
    e.Update();
    ASSERT_EQ(e.pParticles->dwCount, 2u);
    // The first spawn sits at the radius along x, the next a twelfth turn on.
    EXPECT_FLOAT_EQ(e.pParticles->pHead->vPos.x, 1.25f);
    EXPECT_FLOAT_EQ(e.pParticles->pHead->vPos.y, 2.0f);
    EXPECT_NEAR(e.pParticles->pTail->vPos.x, 1.0f + 0.25f * cosf(3.14159265f / 6), 1e-5f);
    At(121);
    int n = 0;
    while (e.Update())
        ASSERT_LT(++n, 1000);
    EXPECT_EQ(e.bEmit, 0u);
    EXPECT_EQ(e.Render(nullptr), 1u);
}
} // namespace
