// Clocks on injected millisecond and counter sources: wall-clock widening,
// the frame clock's average and cap, and the pausable game clock.
// gtest first: the X headers behind the framework's header define None.
#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Counter.h"
#include "Shell/PVRShell.h"

namespace
{
uint32_t g_ms = 0;
uint32_t FakeMs()
{
    return g_ms;
}

const uint64_t kFreq = 1000000000u; // counts per second of the fake counter
uint64_t g_counter = 0;
uint64_t g_counterStep = 0; // added after every read (a busy wait must see time pass)
uint64_t FakeCounter()
{
    uint64_t v = g_counter;
    g_counter += g_counterStep;
    return v;
}

const uint64_t kMs = kFreq / 1000;

class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ms = 0;
        g_counter = 1000 * kFreq;
        g_counterStep = 0;
        ShellSetTimeSource(FakeMs);
        PlatformSetCounterSource(FakeCounter, kFreq);
        savedRate = fFrameRate;
        fFrameRate = 60.0f;
        bFrameCap = 0;
        clock = new CGameClock();
        pGameClock = clock;
        ResetFrameClock();
    }
    void TearDown() override
    {
        delete clock;
        pGameClock = nullptr;
        fFrameRate = savedRate;
        bFrameCap = 0;
        ShellSetTimeSource(nullptr);
        PlatformSetCounterSource(nullptr, 0);
    }
    // One frame of the given length (counter counts) ending now.
    void Frame(uint64_t counts)
    {
        g_counter += counts;
        TickFrameClock();
    }

    CGameClock* clock = nullptr;
    f32 savedRate = 30.0f;
};

TEST_F(ClockTest, WallClockKeepsIncreasingPastThirtyTwoBits)
{
    g_ms = 1500;
    EXPECT_EQ(GetMicroseconds(), 1500000u);
    EXPECT_EQ(GetNanoseconds(), 1500000000u);
    EXPECT_FLOAT_EQ(GetSeconds(), 1.5f);

    // Past 4294.967 s the microsecond count no longer fits 32 bits.
    g_ms = 4294968;
    EXPECT_EQ(GetMicroseconds(), 4294968000ull);

    // The framework tick wraps after 2^32 ms: the clocks go on.
    g_ms = 0xFFFFFF00u;
    u64 before = GetMicroseconds();
    g_ms = 0x10;
    u64 after = GetMicroseconds();
    EXPECT_EQ(before, 0xFFFFFF00ull * 1000u);
    EXPECT_EQ(after, (0x100000000ull + 0x10) * 1000u);
    EXPECT_GT(GetSeconds(), 4294967.0f);
    // A second wrap adds another 2^32 ms.
    g_ms = 0xFFFFFFF0u;
    GetMicroseconds();
    g_ms = 5;
    EXPECT_EQ(GetMicroseconds(), (0x200000000ull + 5) * 1000u);
}

TEST_F(ClockTest, FirstFrameAfterResetIsNominal)
{
    Frame(100 * kMs); // however long it took
    EXPECT_FLOAT_EQ(fFPS, 60.0f);
    EXPECT_FLOAT_EQ(fFI, 1.0f);
}

TEST_F(ClockTest, FrameFactorIsAveragedOverFifteenFrames)
{
    Frame(10 * kMs); // nominal: factor 1.0
    // 100 ms at a nominal 60 is an instant factor of 6.0.
    Frame(100 * kMs);
    EXPECT_FLOAT_EQ(fFI, (1.0f + 6.0f) / 2.0f);
    EXPECT_FLOAT_EQ(fFPS, 60.0f / 3.5f);

    // 50 ms frames (factor 3.0): the average moves towards 3 and reaches it
    // once the first two factors have left the ring of 15.
    struct
    {
        int frames; // 50 ms frames after the two above
        f32 expected;
    } table[] = {
        {1, (1.0f + 6.0f + 3.0f) / 3.0f},
        {12, (1.0f + 6.0f + 12 * 3.0f) / 14.0f},
        {13, (1.0f + 6.0f + 13 * 3.0f) / 15.0f}, // the ring is full
        {14, (6.0f + 14 * 3.0f) / 15.0f},        // the 1.0 has left it
        {15, 3.0f},
        {40, 3.0f},
    };
    int done = 0;
    for (const auto& row : table)
    {
        for (; done < row.frames; ++done)
            Frame(50 * kMs);
        EXPECT_NEAR(fFI, row.expected, 1e-5f) << row.frames;
        EXPECT_NEAR(fFPS, 60.0f / row.expected, 1e-3f) << row.frames;
    }

    // A reset starts the average again.
    ResetFrameClock();
    EXPECT_FLOAT_EQ(fFI, 1.0f);
    Frame(50 * kMs);
    EXPECT_FLOAT_EQ(fFI, 1.0f);
    Frame(50 * kMs);
    EXPECT_FLOAT_EQ(fFI, 2.0f);
}

TEST_F(ClockTest, FrameCapHoldsFramesToAThirtiethOfASecond)
{
    bFrameCap = 1;
    g_counterStep = kFreq / 1000000; // the counter moves 1 us per read
    for (int i = 0; i < 30; ++i)
        Frame(1 * kMs); // the frame's work took 1 ms
    EXPECT_NEAR(fFPS, 30.0f, 0.01f);
    EXPECT_NEAR(fFI, 2.0f, 0.001f);

    // Without the cap the same frames run at their own pace.
    bFrameCap = 0;
    g_counterStep = 0;
    ResetFrameClock();
    for (int i = 0; i < 30; ++i)
        Frame(10 * kMs);
    EXPECT_NEAR(fFPS, 100.0f, 0.01f);
    EXPECT_NEAR(fFI, 0.6f, 1e-5f);
}

TEST_F(ClockTest, GameClockCountsTicksAndStandsStillWhilePaused)
{
    EXPECT_EQ(clock->dwRate, 120u);
    // 100 frames of 10 ms: one second.
    for (int i = 0; i < 100; ++i)
        Frame(10 * kMs);
    EXPECT_EQ(clock->dwTime, 120u);
    EXPECT_EQ(GetGameTime(), 120u);

    clock->Pause();
    for (int i = 0; i < 500; ++i)
        Frame(10 * kMs);
    EXPECT_EQ(clock->dwTime, 120u);

    // After resume it continues from where it stood.
    clock->Resume();
    for (int i = 0; i < 50; ++i)
        Frame(10 * kMs);
    EXPECT_EQ(clock->dwTime, 180u);

    clock->SetRate(60);
    EXPECT_EQ(clock->dwTime, 0u);
    for (int i = 0; i < 100; ++i)
        Frame(10 * kMs);
    EXPECT_EQ(clock->dwTime, 60u);
}

TEST_F(ClockTest, GameClockDoesNotWrapAfterThirtyTwoBitsOfMicroseconds)
{
    // 2^32 us is about 71.6 minutes: run an hour per frame for three hours.
    u32 last = 0;
    for (int hour = 1; hour <= 3; ++hour)
    {
        Frame(3600 * kFreq);
        EXPECT_GT(clock->dwTime, last) << hour;
        last = clock->dwTime;
        // 8333 units of 1 us per tick at this counter frequency.
        EXPECT_EQ(clock->dwTime, (u32)((u64)hour * 3600000000ull / 8333u)) << hour;
    }
    // And the clock still advances normally afterwards.
    for (int i = 0; i < 100; ++i)
        Frame(10 * kMs);
    EXPECT_EQ(clock->dwTime, (u32)((3ull * 3600000000ull + 1000000ull) / 8333u));
}

TEST_F(ClockTest, NoGameClockStillMeasuresFrames)
{
    pGameClock = nullptr;
    Frame(10 * kMs);
    Frame(20 * kMs);
    EXPECT_FLOAT_EQ(fFI, (1.0f + 1.2f) / 2.0f);
    EXPECT_EQ(GetGameTime(), 0u);
    pGameClock = clock;
}
} // namespace
