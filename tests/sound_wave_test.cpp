// Sound effects heard: OpenAL's "wave" output writes the mix to a file, and
// sox measures the tone's frequency, length and level in it.
#include "Audio/SoundManager.h"
#include "Core/XFile.h"
#include "AudioTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

using namespace audiotest;

namespace
{
const bool g_recordMix = RecordMixForAllTests();

// Plays one file through a fresh manager until its channel ends, then closes
// the device so the mix file is complete.
void PlayThrough(const std::string& file, void (*adjust)(CSoundManager*, int) = nullptr)
{
    CXFile files("", ""); // sounds are read through the file layer
    CSoundManager* sm = new CSoundManager();
    ASSERT_TRUE(sm->bReady);
    tagSNDBUFFER* s = sm->LoadSound(file.c_str());
    ASSERT_NE(s, nullptr);
    usleep(50000);
    int ch = sm->Play(s, 0);
    ASSERT_GE(ch, 0);
    if (adjust)
        adjust(sm, ch);
    // Until the sound has ended (up to about 60 s: a busy machine mixes late).
    for (int i = 0; i < 6000 && sm->IsPlaying(ch); ++i)
    {
        usleep(10000);
        sm->Update();
    }
    EXPECT_EQ(sm->IsPlaying(ch), 0u);
    usleep(100000);
    sm->FreeSound(s);
    delete sm;
}
} // namespace

TEST(SoundWave, SoxTonesPlayAtTheirPitchAndLength)
{
    const char* formats[] = {"-b 8 -c 1", "-b 16 -c 1", "-b 8 -c 2", "-b 16 -c 2"};
    for (const char* fmt : formats)
    {
        SCOPED_TRACE(fmt);
        std::string tone = MixDir().File("tone.wav");
        ASSERT_EQ(RunCmd(std::string("sox -q -n -r 22050 ") + fmt + " '" + tone + "' synth 0.5 sine 1000"), 0);
        PlayThrough(tone);
        for (int channel = 1; channel <= 2; ++channel)
        {
            SoxStat st = MeasureTone(MixPath(), channel);
            ASSERT_TRUE(st.ok);
            EXPECT_NEAR(st.frequency, 1000.0, 20.0);
            EXPECT_NEAR(st.length, 0.5, 0.03);
        }
    }
}

TEST(SoundWave, GainHalvesTheLevelAndTheFloorSilences)
{
    std::string tone = MixDir().File("tone.wav");
    ASSERT_EQ(RunCmd("sox -q -n -r 44100 -b 16 -c 1 '" + tone + "' synth 0.4 sine 1000 vol 0.5"), 0);
    PlayThrough(tone);
    SoxStat full = MeasureTone(MixPath());
    ASSERT_TRUE(full.ok);
    ASSERT_GT(full.rms, 0.01);

    PlayThrough(tone, [](CSoundManager* sm, int ch) { sm->SetGain(ch, 0.5f); });
    SoxStat half = MeasureTone(MixPath());
    ASSERT_TRUE(half.ok);
    EXPECT_NEAR(20.0 * std::log10(half.rms / full.rms), -6.02, 0.2);

    PlayThrough(tone, [](CSoundManager* sm, int ch) { sm->SetGain(ch, 0.0005f); });
    SoxStat floor = MeasureTone(MixPath(), 1, false);
    ASSERT_TRUE(floor.ok);
    EXPECT_LT(floor.rms, 1e-4);

    PlayThrough(tone, [](CSoundManager* sm, int) { sm->Mute(1); });
    SoxStat muted = MeasureTone(MixPath(), 1, false);
    ASSERT_TRUE(muted.ok);
    EXPECT_LT(muted.rms, 1e-4);
}
