// The media layer: MP3 decoding against mpg123 and ffmpeg, the player's
// volume, end-of-stream event, looping by rewinding and by the player itself
// (without a hole in the mix), sharing the sound effects' device without
// their listener gain, video frames and their sound
// from files that ffmpeg makes, damaged files, and closing while an open is
// still running. OpenAL's "wave" output writes the mix to a file for sox.
#include "Audio/SoundManager.h"
#include "AudioTestUtil.h"
#include "Media/Media.h"
#include "Media/MediaSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace audiotest;

namespace
{
const bool g_recordMix = RecordMixForAllTests();

// The volume in hundredths of a decibel for a linear volume, as the music
// players compute it.
int32_t HundredthsDb(double v)
{
    return v <= 0 ? MEDIA_VOLUME_MIN : (int32_t)(2000.0 * std::log10(v));
}

// How long a wait for the player may take: a machine loaded to four times
// its cores can take many seconds for what takes a fraction of one idle.
const double kWait = 60.0;

int64_t PositionOf(CMediaPlayer& player)
{
    int64_t pos = -1;
    player.GetPositions(&pos, nullptr);
    return pos;
}

// Waits for the player's event notification.
struct EventWaiter
{
    std::mutex m;
    std::condition_variable cv;
    int notified = 0;

    static void Notify(void* user)
    {
        EventWaiter* w = (EventWaiter*)user;
        std::lock_guard<std::mutex> lock(w->m);
        w->notified++;
        w->cv.notify_all();
    }
    bool WaitFor(int count, double seconds)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds((int)(seconds * 1000)), [&] { return notified >= count; });
    }
};

// Takes the player's events until its completion comes (a dry sound queue
// on a busy machine is reported before it, and is no end); true when it came
// in time, with its param in *result and the dry queues counted in *starved.
bool WaitForCompletion(CMediaPlayer& player, double seconds, uint32_t* result, int* starved)
{
    bool complete = false;
    return PollUntil(
        [&] {
            tagMEDIAEVENT ev;
            while (!complete && player.GetEvent(&ev))
            {
                *starved += ev.iCode == MEDIA_EVENT_STARVED ? 1 : 0;
                if (ev.iCode == MEDIA_EVENT_COMPLETE)
                {
                    complete = true;
                    *result = ev.dwParam;
                }
            }
            return complete;
        },
        seconds);
}

// Plays a file to its end and closes it (which closes the layer's own device
// and completes the mix file).
void PlayToEnd(const std::string& path, uint32_t flags, int32_t volume)
{
    CMediaPlayer player;
    ASSERT_EQ(player.Open(path.c_str(), flags), MEDIA_OK);
    ASSERT_EQ(player.SetVolume(volume), MEDIA_OK);
    usleep(50000);
    ASSERT_EQ(player.Run(), MEDIA_OK);
    uint32_t result = 1;
    int starved = 0;
    EXPECT_TRUE(WaitForCompletion(player, kWait, &result, &starved)) << starved << " dry queues";
    EXPECT_EQ(result, MEDIA_OK);
    usleep(50000);
    player.Close();
}

class MediaTest : public ::testing::Test
{
protected:
    std::string Make(const std::string& name, const std::string& cmd)
    {
        std::string path = dir.File(name);
        std::string out;
        std::string full = cmd;
        size_t at;
        while ((at = full.find("@OUT")) != std::string::npos)
            full.replace(at, 4, "'" + path + "'");
        while ((at = full.find("@DIR")) != std::string::npos)
            full.replace(at, 4, dir.Path());
        EXPECT_EQ(RunCmd(full, &out), 0) << full << "\n" << out;
        return path;
    }
    std::string Mp3(const std::string& name, const std::string& synth)
    {
        Make(name + ".wav", "sox -q -n -r 44100 -b 16 -c 1 @OUT synth " + synth);
        return Make(name, "lame --quiet -b 128 '" + dir.File(name + ".wav") + "' @OUT");
    }
    TempDir dir;
};

std::vector<int16_t> DecodeAll(const std::string& path, uint32_t flags, int* channels)
{
    uint32_t r = 0;
    CMediaSource* s = MediaOpenSource(path.c_str(), flags, &r);
    std::vector<int16_t> out;
    EXPECT_NE(s, nullptr) << std::hex << r;
    if (!s)
        return out;
    *channels = s->iChannels;
    std::vector<int16_t> buf(4096 * 2);
    int n;
    while ((n = s->ReadAudio(buf.data(), 4096)) > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n * s->iChannels);
    EXPECT_EQ(n, 0);
    delete s;
    return out;
}

// The largest sample difference of b against a shifted by the best offset
// within +-range, and that offset.
int BestAlignedDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int range, int* bestShift)
{
    int best = 1 << 30;
    for (int shift = -range; shift <= range; ++shift)
    {
        long long sum = 0;
        int maxd = 0, n = 0;
        for (size_t i = 4000; i + 4000 < a.size(); i += 3)
        {
            long j = (long)i + shift;
            if (j < 0 || (size_t)j >= b.size())
                continue;
            int d = std::abs(a[i] - b[j]);
            sum += d;
            maxd = std::max(maxd, d);
            ++n;
        }
        if (n && maxd < best)
        {
            best = maxd;
            *bestShift = shift;
        }
        (void)sum;
    }
    return best;
}
} // namespace

TEST_F(MediaTest, Mp3DecodesLikeMpg123AndFfmpeg)
{
    std::string mp3 = Mp3("sweep.mp3", "1.0 sine 200-4000 vol 0.5");
    int ch = 0;
    std::vector<int16_t> ours = DecodeAll(mp3, MEDIA_OPEN_AUDIO, &ch);
    ASSERT_EQ(ch, 1);
    ASSERT_GT(ours.size(), 40000u);

    std::string refMpg = dir.File("mpg123.raw");
    ASSERT_EQ(RunCmd("mpg123 -q -s '" + mp3 + "' > '" + refMpg + "'"), 0);
    std::vector<int16_t> mpg = ReadS16(refMpg);
    ASSERT_EQ(mpg.size(), ours.size());
    int maxd = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        maxd = std::max(maxd, std::abs(ours[i] - mpg[i]));
    EXPECT_LE(maxd, 2);

    std::string refFf = dir.File("ffmpeg.raw");
    ASSERT_EQ(RunCmd("ffmpeg -v error -y -i '" + mp3 + "' -f s16le -acodec pcm_s16le '" + refFf + "'"), 0);
    std::vector<int16_t> ff = ReadS16(refFf);
    int shift = 0;
    EXPECT_LE(BestAlignedDiff(ours, ff, 1200, &shift), 4);

    // The same file through the general decoder path (a video-capable open)
    // matches ffmpeg itself sample for sample.
    std::vector<int16_t> av = DecodeAll(mp3, MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO, &ch);
    EXPECT_LE(BestAlignedDiff(av, ff, 0, &shift), 0);
    EXPECT_TRUE(MediaVideoLayerLoaded()) << "the general decoder is the video module's";
}

TEST_F(MediaTest, HalfVolumeIsMinusSixDecibels)
{
    EXPECT_EQ(HundredthsDb(0.5), -602);
    EXPECT_EQ(HundredthsDb(1.0), 0);
    EXPECT_EQ(MediaGainFromVolume(-10000), 0.0f);

    std::string mp3 = Mp3("tone.mp3", "1.0 sine 1000 vol 0.5");
    // Measured without the gaps a stream that fell behind on a busy machine
    // leaves: the level and length of what was heard.
    PlayToEnd(mp3, MEDIA_OPEN_AUDIO, 0);
    SoxStat full = MeasureTone(MixPath(), 1, true, true);
    ASSERT_TRUE(full.ok);
    EXPECT_NEAR(full.frequency, 1000.0, 20.0);
    EXPECT_NEAR(full.length, 1.0, 0.05);

    PlayToEnd(mp3, MEDIA_OPEN_AUDIO, HundredthsDb(0.5));
    SoxStat half = MeasureTone(MixPath(), 1, true, true);
    ASSERT_TRUE(half.ok);
    EXPECT_NEAR(20.0 * std::log10(half.rms / full.rms), -6.02, 0.2);

    // On the sound effects' device, their mute and master gain leave the
    // music alone.
    {
        CSoundManager sm;
        ASSERT_TRUE(sm.bReady);
        MediaSetAudioDevice(sm.pDevice);
        sm.SetMasterGain(0.1f);
        sm.Mute(1);
        PlayToEnd(mp3, MEDIA_OPEN_AUDIO, 0);
        MediaSetAudioDevice(nullptr);
    }
    SoxStat shared = MeasureTone(MixPath(), 1, true, true);
    ASSERT_TRUE(shared.ok);
    EXPECT_NEAR(20.0 * std::log10(shared.rms / full.rms), 0.0, 0.2);
}

TEST_F(MediaTest, EndOfStreamIsNotifiedOnce)
{
    std::string mp3 = Mp3("short.mp3", "0.5 sine 440");
    CMediaPlayer player;
    EventWaiter w;
    player.SetNotify(EventWaiter::Notify, &w);
    ASSERT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO), MEDIA_OK);
    EXPECT_TRUE(player.HasAudio());
    EXPECT_FALSE(player.HasVideo());
    int64_t start = -1, stop = -1;
    ASSERT_EQ(player.GetPositions(&start, &stop), MEDIA_OK);
    EXPECT_EQ(start, 0);
    EXPECT_NEAR((double)stop, 500000.0, 30000.0);
    EXPECT_FALSE(player.GetEvent(nullptr));

    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(player.Run(), MEDIA_OK);
    ASSERT_TRUE(w.WaitFor(1, kWait));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GT(took, 0.45);
    // It ends at its end, not some loop later (the bound leaves room for a
    // busy machine).
    EXPECT_LT(took, 30.0);
    tagMEDIAEVENT ev;
    ASSERT_TRUE(player.GetEvent(&ev));
    EXPECT_EQ(ev.iCode, MEDIA_EVENT_COMPLETE);
    EXPECT_FALSE(player.GetEvent(&ev));
    usleep(200000);
    EXPECT_EQ(w.notified, 1);
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.Run(), MEDIA_E_NOTOPEN);
}

// Looping as the music player does it: each end-of-stream event rewinds to
// the positions saved after opening.
TEST_F(MediaTest, RewindOnEachEndKeepsALoopPlaying)
{
    std::string mp3 = Mp3("loop.mp3", "0.5 sine 1000 vol 0.5");
    {
        CMediaPlayer player;
        struct Looper
        {
            CMediaPlayer* player;
            int64_t start, stop;
            std::atomic<int> rewinds{0};
        } loop;
        loop.player = &player;
        // The notification only wakes the handler; the handler runs here, on
        // this thread, as the main loop would.
        EventWaiter w;
        player.SetNotify(EventWaiter::Notify, &w);
        ASSERT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO), MEDIA_OK);
        ASSERT_EQ(player.GetPositions(&loop.start, &loop.stop), MEDIA_OK);
        ASSERT_EQ(player.Run(), MEDIA_OK);
        // Three ends, each rewound: the tone is heard for three times its
        // length (the end comes once the last buffer has been played).
        auto t0 = std::chrono::steady_clock::now();
        while (loop.rewinds.load() < 3 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
        {
            tagMEDIAEVENT ev;
            while (player.GetEvent(&ev))
                if (ev.iCode == MEDIA_EVENT_COMPLETE)
                {
                    player.SetPositions(loop.start, loop.stop);
                    loop.rewinds++;
                }
            usleep(5000);
        }
        EXPECT_GE(loop.rewinds.load(), 2);
        // Playing on from the start after the last rewind.
        int64_t pos = 0;
        EXPECT_TRUE(PollUntil(
            [&] {
                pos = PositionOf(player);
                return pos > 0;
            },
            kWait));
        EXPECT_EQ(player.GetState(), MEDIA_STATE_RUNNING);
        EXPECT_GT(pos, 0);
        EXPECT_LT(pos, 500000);
        player.Close();
    }
    SoxStat st = MeasureTone(MixPath());
    ASSERT_TRUE(st.ok);
    EXPECT_GT(st.length, 1.1);
    EXPECT_NEAR(st.frequency, 1000.0, 20.0);
}

// A player opened to loop goes on from its start (or its start position) by
// itself: the start is queued behind the end, so the mix holds the tone
// without a break, and each end heard is still posted, saying the player
// has looped already.
TEST_F(MediaTest, LoopingPlayerPlaysOnWithoutAGap)
{
    struct Case
    {
        const char* name;
        int64_t start, stop; // positions set before running; 0, 0: none
        double pass;         // seconds of one pass
    };
    // 1000 Hz: a whole number of cycles in both passes, so a pass joins the
    // next without a step.
    const Case cases[] = {{"whole file", 0, 0, 0.5}, {"start and stop positions", 100000, 350000, 0.25}};
    std::string mp3 = Mp3("gapless.mp3", "0.5 sine 1000 vol 0.5");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int passes = 4;
        {
            CMediaPlayer player;
            EventWaiter w;
            player.SetNotify(EventWaiter::Notify, &w);
            ASSERT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO | MEDIA_OPEN_LOOP), MEDIA_OK);
            if (c.stop > 0)
            {
                ASSERT_EQ(player.SetPositions(c.start, c.stop), MEDIA_OK);
            }
            ASSERT_EQ(player.Run(), MEDIA_OK);
            int ends = 0;
            EXPECT_TRUE(PollUntil(
                [&] {
                    tagMEDIAEVENT ev;
                    while (player.GetEvent(&ev))
                    {
                        if (ev.iCode == MEDIA_EVENT_STARVED) // a busy machine
                            continue;
                        EXPECT_EQ(ev.iCode, MEDIA_EVENT_COMPLETE);
                        EXPECT_EQ(ev.dwParam, MEDIA_S_LOOPED) << "end " << ends;
                        ++ends;
                    }
                    return ends >= passes;
                },
                kWait))
                << ends << " ends heard";
            EXPECT_EQ(player.GetState(), MEDIA_STATE_RUNNING);
            player.Close();
        }
        // All the passes heard, and never a hole between them.
        SoxStat st = MeasureTone(MixPath());
        ASSERT_TRUE(st.ok);
        EXPECT_NEAR(st.frequency, 1000.0, 20.0);
        EXPECT_GT(st.length, passes * c.pass - 0.02);
        double hole = LongestInnerSilence(MixPath());
        EXPECT_GE(hole, 0.0);
        EXPECT_LT(hole, 0.002) << "the longest silence inside the loop";
    }
}

// A player whose thread is kept from refilling its queue (here held in its
// own notify call for longer than the queue lasts) runs dry: the sound stops,
// goes on once the thread is back, and the player says so, with where the
// silence fell on the mixing clock and how long it lasted: the hole in the
// recorded mix.
TEST_F(MediaTest, DryQueueIsReportedWithTheSilenceInTheMix)
{
    struct Holder
    {
        std::atomic<int> calls{0};
        static void Notify(void* user)
        {
            if (((Holder*)user)->calls++ == 0)
                usleep(2500000);
        }
    } holder;
    std::string mp3 = Mp3("dry.mp3", "0.5 sine 1000 vol 0.5");
    tagMEDIAEVENT dry = {};
    int starved = 0, endsAfter = 0;
    {
        CMediaPlayer player;
        player.SetNotify(Holder::Notify, &holder);
        ASSERT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO | MEDIA_OPEN_LOOP), MEDIA_OK);
        ASSERT_EQ(player.Run(), MEDIA_OK);
        EXPECT_TRUE(PollUntil(
            [&] {
                tagMEDIAEVENT ev;
                while (player.GetEvent(&ev))
                {
                    if (ev.iCode == MEDIA_EVENT_STARVED && starved++ == 0)
                        dry = ev;
                    else if (starved && ev.iCode == MEDIA_EVENT_COMPLETE)
                        endsAfter++;
                }
                return endsAfter >= 2;
            },
            kWait))
            << starved << " dry queues, " << endsAfter << " ends after them";
        player.Close();
    }
    ASSERT_EQ(starved, 1);
    // Held 2.5 s with a queue of over a second: the rest is silence.
    EXPECT_GT(dry.qwLength, 300000);
    EXPECT_LT(dry.qwLength, 2500000);
    EXPECT_GT(dry.qwMixTime, 0);
    EXPECT_LE(dry.dwParam, 500u) << "a position inside the 0.5 s track, in milliseconds";
    double hole = LongestInnerSilence(MixPath());
    EXPECT_NEAR(hole * 1e6, (double)dry.qwLength, 60000.0) << "the silence in the mix";
}

TEST_F(MediaTest, PauseHoldsThePositionAndResumeGoesOn)
{
    std::string mp3 = Mp3("long.mp3", "3.0 sine 500");
    CMediaPlayer player;
    ASSERT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO), MEDIA_OK);
    ASSERT_EQ(player.Run(), MEDIA_OK);
    ASSERT_TRUE(PollUntil([&] { return PositionOf(player) > 250000; }, kWait));
    ASSERT_EQ(player.Pause(), MEDIA_OK);
    // The player's thread takes the pause when the machine lets it run; from
    // then on the position holds (two reads 0.3 s apart are equal).
    int64_t a = 0, b = 0;
    EXPECT_TRUE(PollUntil(
        [&] {
            player.GetPositions(&a, nullptr);
            usleep(300000);
            player.GetPositions(&b, nullptr);
            return a == b;
        },
        kWait))
        << a << " then " << b;
    EXPECT_GT(a, 200000);
    ASSERT_EQ(player.Run(), MEDIA_OK);
    EXPECT_TRUE(PollUntil([&] { return PositionOf(player) > a + 100000; }, kWait)) << "it plays on after Run";
    player.GetPositions(&b, nullptr);
    EXPECT_GT(b, a + 100000);
    // Rewind to the start while running: from the call on the position is
    // read from the start and goes only forward; the one from before the
    // rewind never shows again while the player's thread carries it out.
    ASSERT_EQ(player.SetPositions(0, 0), MEDIA_OK);
    int64_t first = PositionOf(player), last = first;
    bool forward = true;
    auto t0 = std::chrono::steady_clock::now();
    while (last <= 50000 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds((int)kWait))
    {
        int64_t pos = PositionOf(player);
        forward = forward && pos >= last;
        last = pos;
    }
    EXPECT_LT(first, 200000);
    EXPECT_TRUE(forward) << "the position went back after the rewind";
    EXPECT_GT(last, 50000) << "it plays on after the rewind";
}

TEST_F(MediaTest, BadFilesAndCallsFailCleanly)
{
    CMediaPlayer player;
    EXPECT_EQ(player.Open(dir.File("missing.mp3").c_str(), MEDIA_OPEN_AUDIO), MEDIA_E_NOTFOUND);
    EXPECT_EQ(player.Open(dir.File("missing.mp4").c_str(), MEDIA_OPEN_VIDEO), MEDIA_E_NOTFOUND);
    std::string text = Make("text.mp3", "printf 'this is not sound at all\\n%.0s' $(seq 200) > @OUT");
    EXPECT_EQ(player.Open(text.c_str(), MEDIA_OPEN_AUDIO), MEDIA_E_FORMAT);
    std::string text2 = Make("text.mp4", "cp " + text + " @OUT");
    EXPECT_NE(player.Open(text2.c_str(), MEDIA_OPEN_VIDEO | MEDIA_OPEN_AUDIO), MEDIA_OK);
    std::string mp3 = Mp3("ok.mp3", "0.3 sine 440");
    EXPECT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_VIDEO), MEDIA_E_NOSTREAM);
    EXPECT_EQ(player.Open(mp3.c_str(), 0), MEDIA_E_ARG);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.SetVolume(0), MEDIA_E_NOTOPEN);
    EXPECT_EQ(player.SetPositions(0, 0), MEDIA_E_NOTOPEN);

    ASSERT_EQ(player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO), MEDIA_OK);
    EXPECT_EQ(player.SetVolume(1), MEDIA_E_ARG);
    EXPECT_EQ(player.SetVolume(-10001), MEDIA_E_ARG);
    EXPECT_EQ(player.SetVolume(-10000), MEDIA_OK);
    EXPECT_EQ(player.SetVideoWindow(nullptr, 1, 0, 0, 0, 0), MEDIA_E_NOTIMPL);
    EXPECT_EQ(player.SetPositions(-1, 0), MEDIA_E_ARG);
    player.Close();

    // A cut-off MP3 plays what it has and ends with the event.
    std::string cut = Make("cut.mp3", "head -c 3000 '" + mp3 + "' > @OUT");
    PlayToEnd(cut, MEDIA_OPEN_AUDIO, 0);
}

// Close from one thread while another runs Open: Close waits for the open
// and leaves the player closed; nothing is used after its release.
TEST_F(MediaTest, CloseWhileOpeningWaitsForTheOpen)
{
    std::string mp3 = Mp3("race.mp3", "2.0 sine 440");
    CMediaPlayer player;
    for (int i = 0; i < 20; ++i)
    {
        std::atomic<uint32_t> result{1};
        std::thread opener([&] {
            result = player.Open(mp3.c_str(), MEDIA_OPEN_AUDIO);
            player.Run();
            player.SetVolume(-300);
        });
        usleep((i % 5) * 700);
        player.Close();
        opener.join();
        EXPECT_EQ(result.load(), MEDIA_OK);
        player.Close();
        EXPECT_FALSE(player.IsOpen());
    }
}

struct VideoCase
{
    const char* name;
    const char* codec;
    uint32_t flags;
};

// ffmpeg's colour bars (75 %): the seven upper bars left to right.
static const int kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

struct FrameLog
{
    std::mutex m;
    int frames = 0;
    std::vector<uint8_t> first;
    int w = 0, h = 0, stride = 0;
    int64_t lastTime = -1;
    bool ordered = true;

    static void OnFrame(void* user, const tagMEDIAFRAME* f)
    {
        FrameLog* l = (FrameLog*)user;
        std::lock_guard<std::mutex> lock(l->m);
        if (l->frames++ == 0)
        {
            l->w = f->iWidth;
            l->h = f->iHeight;
            l->stride = f->iStride;
            l->first.assign(f->pRGBA, f->pRGBA + (size_t)f->iStride * f->iHeight);
        }
        if (f->qwTime < l->lastTime)
            l->ordered = false;
        l->lastTime = f->qwTime;
    }
};

TEST_F(MediaTest, VideoFramesAndTheirSoundPlay)
{
    const VideoCase cases[] = {
        {"bars.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO},
        {"bars-mpeg4.mp4", "-c:v mpeg4 -q:v 2 -c:a aac", MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO},
        {"bars.wmv", "-c:v wmv2 -q:v 2 -c:a wmav2", MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO | MEDIA_SOURCE_ASF},
    };
    for (const VideoCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Make(c.name, std::string("ffmpeg -v error -y -f lavfi -i smptebars=size=320x240:rate=25 "
                                                     "-f lavfi -i sine=frequency=1000:sample_rate=44100 -t 2 ") +
                                             c.codec + " @OUT");
        FrameLog log;
        uint32_t late = 0;
        {
            CMediaPlayer player;
            player.SetFrameCallback(FrameLog::OnFrame, &log);
            ASSERT_EQ(player.Open(path.c_str(), c.flags), MEDIA_OK);
            EXPECT_TRUE(player.HasVideo());
            EXPECT_TRUE(player.HasAudio());
            int vw = 0, vh = 0;
            player.GetVideoSize(&vw, &vh);
            EXPECT_EQ(vw, 320);
            EXPECT_EQ(vh, 240);
            usleep(50000);
            ASSERT_EQ(player.Run(), MEDIA_OK);
            // The end of both streams, not an earlier report of a dry sound
            // queue (the player is not to be closed before its end).
            uint32_t result = 1;
            int starved = 0;
            EXPECT_TRUE(WaitForCompletion(player, kWait, &result, &starved)) << starved << " dry queues";
            EXPECT_EQ(result, MEDIA_OK);
            std::vector<uint8_t> copy(320 * 240 * 4);
            int fw = 0, fh = 0;
            EXPECT_GT(player.CopyVideoFrame(copy.data(), copy.size(), &fw, &fh), 0u);
            EXPECT_EQ(fw, 320);
            EXPECT_EQ(player.CopyVideoFrame(copy.data(), 100, &fw, &fh), 0u);
            late = player.GetLateFrames();
        }
        // 50 frames in the file: each one is drawn, or counted as too late
        // to draw when the machine is busy.
        EXPECT_EQ(log.frames + (int)late, 50) << log.frames << " drawn, " << late << " late";
        EXPECT_GE(log.frames, 1);
        EXPECT_TRUE(log.ordered);
        ASSERT_EQ(log.w, 320);
        for (int i = 0; i < 7; ++i)
        {
            int x = (int)((i + 0.5) * 320 / 7), y = 60;
            const uint8_t* px = log.first.data() + (size_t)y * log.stride + x * 4;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(px[k], kBars[i][k], 24) << "bar " << i << " component " << k;
            EXPECT_EQ(px[3], 255);
        }
        // The sound heard, without the gaps of a stream that fell behind.
        SoxStat st = MeasureTone(MixPath(), 1, true, true);
        ASSERT_TRUE(st.ok);
        EXPECT_NEAR(st.frequency, 1000.0, 20.0);
        EXPECT_NEAR(st.length, 2.0, 0.1);
    }
}

// Bytes overwritten in the middle of a video: it decodes to its end without
// faults (the sanitizers watch).
TEST_F(MediaTest, DamagedVideoPlaysToItsEnd)
{
    std::string path = Make("dmg.mp4", "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                                       "sine=frequency=440 -t 1 -c:v mpeg4 -c:a aac -movflags +faststart @OUT");
    std::vector<uint8_t> data = ReadFile(path);
    ASSERT_GT(data.size(), 4000u);
    srand(7);
    // The index sits at the front: damage the coded frames behind it.
    for (size_t i = data.size() / 3; i < data.size() - 64; i += 97)
        data[i] = (uint8_t)rand();
    ASSERT_TRUE(WriteFile(path, data));
    CMediaPlayer player;
    EventWaiter w;
    player.SetNotify(EventWaiter::Notify, &w);
    ASSERT_EQ(player.Open(path.c_str(), MEDIA_OPEN_VIDEO | MEDIA_OPEN_AUDIO), MEDIA_OK);
    player.Run();
    EXPECT_TRUE(w.WaitFor(1, kWait));
    player.Close();
}
