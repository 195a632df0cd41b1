// A sound actor heard: a track whose sound actor has keys at 0 and 40 frames
// plays at about one frame per 10 ms while OpenAL's "wave" output records the
// mix; the tone (made by sox, measured by sox) must be started by the frame
// that reaches the second key, not at the first, and be heard in the
// recording where the sound manager started it on the device's mixing clock
// (so a busy machine, which stretches the frames and the mixer's pace, moves
// nothing the test judges).
#include "Audio/SoundManager.h"
#include "AudioTestUtil.h"
#include "Core/Clock.h"
#include "Core/XFile.h"
#include "Scene/Camera.h"
#include "Scene/TrackPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace audiotest;

namespace
{
const bool g_recordMix = RecordMixForAllTests();

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Start times (seconds into the recording) of the sounds in it: runs of
// samples above the threshold in either channel, apart by at least 50 ms of
// quiet.
std::vector<double> Onsets(const std::string& wav, int threshold)
{
    std::vector<double> starts;
    const std::string raw = MixDir().File("mix.raw");
    if (RunCmd("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "'") != 0)
        return starts;
    const std::vector<int16_t> s = ReadS16(raw);
    const size_t gap = 44100 / 20;
    size_t last = 0;
    bool any = false;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
    {
        if (std::abs((int)s[i]) <= threshold && std::abs((int)s[i + 1]) <= threshold)
            continue;
        const size_t frame = i / 2;
        if (!any || frame - last > gap)
            starts.push_back((double)frame / 44100.0);
        last = frame;
        any = true;
    }
    return starts;
}
} // namespace

TEST(TrackSound, ToneStartsAtTheSecondKey)
{
    if (!HaveTool("sox") || !HaveTool("python3"))
        GTEST_SKIP() << "sox and python3 make the fixtures";
    const std::string tone = MixDir().File("tone.wav"), desc = MixDir().File("sound.json"),
                      track = MixDir().File("sound.trk");
    const std::string mark = MixDir().File("mark.wav");
    ASSERT_EQ(RunCmd("sox -q -n -r 22050 -b 16 -c 1 '" + tone + "' synth 0.3 sine 880"), 0);
    ASSERT_EQ(RunCmd("sox -q -n -r 22050 -b 16 -c 1 '" + mark + "' synth 0.03 sine 440"), 0);
    const std::string json = R"({"end": 80, "speed": 1, "tracks": [{"type": "actor", "flags": 1048576, "path": ")" +
                             tone + R"(", "keys": [{"time": 0, "flags": 1048576}, {"time": 40, "flags": 1048576}]}]})";
    ASSERT_TRUE(WriteFile(desc, std::vector<uint8_t>(json.begin(), json.end())));
    ASSERT_EQ(RunCmd("python3 '" + std::string(ZUMR_SOURCE_DIR) + "/tools/trackfix.py' build '" + desc + "' '" + track +
                     "'"),
              0);

    InitMathConstants();
    fFI = 1.0f;
    CXFile files("", "");
    CSoundManager* sm = new CSoundManager();
    ASSERT_TRUE(sm->bReady);
    // A short click marks a known moment in the recording (which starts
    // when the device opens, somewhere inside the manager's construction).
    // The manager notes when it starts each channel on the device's mixing
    // clock: the time of the sound in the recording.
    tagSNDBUFFER* click = sm->LoadSound(mark.c_str());
    ASSERT_NE(click, nullptr);
    const double marked = Now();
    const int clickChannel = sm->Play(click, 0);
    ASSERT_GE(clickChannel, 0);
    const double clickStart = sm->aChannels[clickChannel].fStart;
    CCameraSet cameras;
    CTrackPlayer player;
    ASSERT_EQ(player.Load(track.c_str()), 1u);
    player.Start(0);
    // The channel that plays the tone, and the playback time of the frame
    // that started it and of the frame before.
    auto toneChannel = [&] {
        for (u32 i = 0; i < sm->nChannels; ++i)
            if (sm->aChannels[i].pSound && sm->aChannels[i].pSound != click)
                return (int)i;
        return -1;
    };
    int toneCh = -1;
    double toneStart = -1;
    float startedAt = -1.0f, frameBefore = -1.0f;
    double reached = 0;
    while (player.bPlaying)
    {
        const float was = player.fTime;
        player.Update();
        if (toneCh < 0 && (toneCh = toneChannel()) >= 0)
        {
            frameBefore = was;
            startedAt = player.fTime;
            toneStart = sm->aChannels[toneCh].fStart;
        }
        if (!reached && player.fTime >= 40.0f)
            reached = Now();
        usleep(10000);
    }
    ASSERT_GE(toneCh, 0) << "the tone never started";
    // The frame that reached the second key started the tone, and no frame
    // before it (the first key, at 0, plays nothing).
    EXPECT_LT(frameBefore, 40.0f);
    EXPECT_GE(startedAt, 40.0f);
    // The first key came long before: forty frames of 10 ms at least.
    EXPECT_GT(reached - marked, 0.3);
    usleep(100000);
    player.Clear();
    sm->FreeSound(click);
    delete sm;

    // The click, then the tone, each heard where the manager started it on
    // the mixing clock, give or take the mixer's period (a mix of the
    // recording is written a period at a time, however busy the machine).
    const std::vector<double> starts = Onsets(MixPath(), 1500);
    ASSERT_EQ(starts.size(), 2u) << "the click and the tone";
    EXPECT_NEAR(starts[0], clickStart + 0.025, 0.035) << "the click started at " << clickStart << " s of the mix";
    EXPECT_NEAR(starts[1], toneStart + 0.025, 0.035) << "the tone started at " << toneStart << " s of the mix";
    // What sounded second was the whole tone (it ends 30 frames after the
    // key, well before the track's end stops every channel).
    const std::string toneOnly = MixDir().File("tone-only.wav");
    ASSERT_EQ(RunCmd("sox '" + MixPath() + "' '" + toneOnly + "' trim " + std::to_string(starts[1] - 0.01)), 0);
    SoxStat st = MeasureTone(toneOnly);
    ASSERT_TRUE(st.ok);
    EXPECT_NEAR(st.frequency, 880.0, 30.0);
    EXPECT_NEAR(st.length, 0.3, 0.05);
}
