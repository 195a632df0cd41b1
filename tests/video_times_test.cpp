// The video player keeps to the times of a video's frames: a still stretch
// (no frames for a while, then frames at their times again) is held, a
// slideshow shows each picture for its length, the last picture is shown
// for its length before a video without sound ends, a stream without times
// is paced by its frame rate, a frame time pushed far ahead does not hold
// playback up, and a player held up past the end of its video still plays
// the whole sound.
//
// Every video is made by ffmpeg for the test. Each frame carries its own
// index in its pixels (eight stripes, one bit each), so what is drawn says
// which frame it is whatever times the file and the player give it; the time
// the frame belongs at is its index over the rate it was made at. The sound
// is heard through OpenAL's wave output and measured by sox.
#include "AudioTestUtil.h"
#include "Media/Media.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace audiotest;

namespace
{
const bool g_recordMix = RecordMixForAllTests();

// How long a wait for the player may take: a machine loaded to four times
// its cores can take many seconds for what takes a fraction of one idle.
// Still far short of the 98 s a damaged frame time claims.
const double kWait = 60.0;
// A frame shown this much before its time (by the test's clock, which runs
// ahead of the player's) was shown early.
const double kEarly = 0.1;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The frame index written in a frame's pixels: bit b is the stripe
// x = 8b..8b+7, light for one, dark for zero (read on row 24).
int IndexOf(const uint8_t* rgba, int stride, int width, int height)
{
    if (width < 64 || height < 25)
        return -1;
    int n = 0;
    for (int b = 0; b < 8; ++b)
        if (rgba[(size_t)24 * stride + (8 * b + 4) * 4] > 128)
            n |= 1 << b;
    return n;
}

// One picture the player drew: which frame, and when after Run.
struct Shown
{
    int index;
    double at;
};

// What the frame callback was handed, and (on the player's thread, once)
// a hold of the thread when a chosen frame comes up, as a busy machine may
// hold it.
struct FrameLog
{
    std::mutex m;
    Clock::time_point t0;
    std::vector<Shown> shown;
    int holdIndex = -1;
    double holdSeconds = 0;
    bool held = false;

    static void OnFrame(void* user, const tagMEDIAFRAME* f)
    {
        FrameLog* l = (FrameLog*)user;
        int index = IndexOf(f->pRGBA, f->iStride, f->iWidth, f->iHeight);
        bool hold = false;
        {
            std::lock_guard<std::mutex> lock(l->m);
            l->shown.push_back({index, Since(l->t0)});
            hold = index == l->holdIndex && !l->held;
            l->held = l->held || hold;
        }
        if (hold)
            usleep((useconds_t)(l->holdSeconds * 1e6));
    }
};

struct TimesCase
{
    const char* name;
    // ffmpeg's arguments after the input of the indexed frames (@FRAMES),
    // the output file last.
    std::string encode;
    const char* file;
    double rate;     // frames a second the indexed frames were made at
    int frames;      // frames in the file
    double end;      // seconds: the end of the video
    double sound;    // seconds of sound in the file, 0 without
    // Stretches without frames (start, end seconds): the frame before one
    // is on screen while the player's clock is inside it.
    std::vector<std::pair<double, double>> gaps;
    int holdIndex;      // the frame over which the player is held, -1 none
    double holdSeconds;
};

// The indexed frames: black, the index of each in light stripes.
// then any filter given.
std::string Frames(double seconds, const char* rate, const char* filter = "")
{
    std::ostringstream s;
    s << "-f lavfi -i \"color=c=black:s=64x48:r=" << rate << ":d=" << seconds
      << ",format=yuv420p,geq=lum='if(bitand(N,pow(2,floor(X/8))),235,16)':cb=128:cr=128" << filter << "\"";
    return s.str();
}

class VideoTimesTest : public ::testing::Test
{
protected:
    // Runs ffmpeg; the path of the file made.
    std::string Make(const std::string& name, const std::string& args)
    {
        std::string path = dir.File(name);
        std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + path + "'";
        std::string out;
        EXPECT_EQ(RunCmd(cmd, &out), 0) << cmd << "\n" << out;
        return path;
    }
    TempDir dir;
};

std::string Describe(const std::vector<Shown>& shown, double rate)
{
    // The first and last frames drawn, those next to a jump of their time
    // and the first few drawn off their time by more than 50 ms:
    // index@its time->when drawn.
    std::ostringstream s;
    char buf[96];
    int off = 0;
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const double t = shown[i].index / rate;
        bool edge = i == 0 || i + 1 == shown.size();
        bool jump = (i > 0 && (shown[i].index - shown[i - 1].index) / rate > 0.5) ||
                    (i + 1 < shown.size() && (shown[i + 1].index - shown[i].index) / rate > 0.5);
        bool wrong = std::abs(shown[i].at - t) > 0.05 && off++ < 3;
        if (edge || jump || wrong)
        {
            snprintf(buf, sizeof(buf), " #%d@%.2f->%.2f", shown[i].index, t, shown[i].at);
            s << buf;
        }
    }
    if (off > 3)
        s << " (" << off << " drawn off their time)";
    return s.str();
}
} // namespace

TEST_F(VideoTimesTest, FramesAreShownAtTheirTimesAndHeldForTheirLength)
{
    if (!HaveTool("ffmpeg") || !HaveTool("sox"))
        GTEST_SKIP() << "ffmpeg and sox make and measure the videos";
    const std::string x264 = " -c:v libx264 -pix_fmt yuv420p";
    const std::string aac = " -c:a aac";
    // Frames at 0-1.96 s and 4.0-5.96 s: the stretch between is a still.
    const std::string still = Frames(6, "25", ",select='not(between(t,2,3.99))'");
    const std::string keepTimes = " -fps_mode passthrough";
    const std::string tone6 = " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=6";
    const std::string tone45 = " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=4.5";
    // Three slides 1.5 s apart, each on screen for its 1.5 s.
    const std::vector<std::pair<double, double>> slides = {{0, 1.5}, {1.5, 3}, {3, 4.5}};
    const std::string tone2 = " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2";
    // One frame's time pushed about 98 s ahead after encoding.
    auto pushed = [](int n) {
        return " -c:v mpeg4 -q:v 2 -bsf:v \"setts=pts=if(eq(N\\," + std::to_string(n) + ")\\,PTS+1000000\\,PTS)\"";
    };
    const std::vector<TimesCase> cases = {
        {"still stretch", still + keepTimes + x264, "still.mp4", 25, 100, 6.0, 0, {{2.0, 4.0}}, -1, 0},
        {"still stretch with sound", still + tone6 + keepTimes + x264 + aac, "still-sound.mp4", 25, 100, 6.0, 6.0,
         {{2.0, 4.0}}, -1, 0},
        {"slideshow", Frames(4.5, "2/3") + x264, "slides.mp4", 2.0 / 3, 3, 4.5, 0, slides, -1, 0},
        {"slideshow with sound", Frames(4.5, "2/3") + tone45 + x264 + aac, "slides-sound.mp4", 2.0 / 3, 3, 4.5, 4.5,
         slides, -1, 0},
        {"stream without times", Frames(2, "25") + x264 + " -f h264", "raw.h264", 25, 50, 2.0, 0, {}, -1, 0},
        {"time pushed ahead mid-stream", Frames(1, "10") + pushed(5), "mid.mp4", 10, 10, 1.0, 0, {}, -1, 0},
        {"last time pushed ahead", Frames(1, "10") + pushed(9), "last.mp4", 10, 10, 1.0, 0, {}, -1, 0},
        {"time pushed ahead with sound",
         Frames(1, "10") + " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=1" + pushed(5) + aac,
         "mid-sound.mp4", 10, 10, 1.0, 1.0, {}, -1, 0},
        {"player held up past the video's end", Frames(2, "25") + tone2 + x264 + aac, "held.mp4", 25, 50, 2.0,
         2.0, {}, 2, 3.0},
    };
    for (const TimesCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Make(c.file, c.encode);
        FrameLog log;
        log.holdIndex = c.holdIndex;
        log.holdSeconds = c.holdSeconds;
        uint32_t result = 1, late = 0;
        int starved = 0;
        bool completed = false;
        double endedAt = -1;
        // What the player holds on screen, read by this thread as it waits.
        std::vector<Shown> onScreen;
        {
            CMediaPlayer player;
            player.SetFrameCallback(FrameLog::OnFrame, &log);
            ASSERT_EQ(player.Open(path.c_str(), MEDIA_OPEN_VIDEO | MEDIA_OPEN_AUDIO), MEDIA_OK);
            ASSERT_EQ(player.HasAudio(), c.sound > 0);
            std::vector<uint8_t> copy(64 * 48 * 4);
            log.t0 = Clock::now();
            ASSERT_EQ(player.Run(), MEDIA_OK);
            while (!completed && Since(log.t0) < kWait)
            {
                tagMEDIAEVENT ev;
                while (!completed && player.GetEvent(&ev))
                {
                    starved += ev.iCode == MEDIA_EVENT_STARVED ? 1 : 0;
                    if (ev.iCode == MEDIA_EVENT_COMPLETE)
                    {
                        completed = true;
                        result = ev.dwParam;
                        endedAt = Since(log.t0);
                    }
                }
                int w = 0, h = 0;
                if (player.CopyVideoFrame(copy.data(), copy.size(), &w, &h))
                    onScreen.push_back({IndexOf(copy.data(), w * 4, w, h), Since(log.t0)});
                usleep(5000);
            }
            late = player.GetLateFrames();
            player.Close();
        }
        std::lock_guard<std::mutex> lock(log.m);
        printf("[ %s ] drawn%s; %u late; ended after %.2f s\n", c.name, Describe(log.shown, c.rate).c_str(), late,
               endedAt);

        // It ends, by itself, well short of a damaged time, and not before
        // its end (the last picture shown for its length, a still held).
        EXPECT_TRUE(completed) << "no end within " << kWait << " s";
        if (!completed)
            continue;
        EXPECT_EQ(result, MEDIA_OK);
        EXPECT_GE(endedAt, c.end - kEarly) << "the video of " << c.end << " s ended early";

        // Each frame drawn, or counted as too late to draw, once and in
        // order; none drawn before its time.
        EXPECT_EQ((int)log.shown.size() + (int)late, c.frames) << log.shown.size() << " drawn, " << late << " late";
        int last = -1, early = 0, unordered = 0;
        const Shown* firstEarly = nullptr;
        for (const Shown& s : log.shown)
        {
            unordered += s.index <= last ? 1 : 0;
            last = s.index;
            if (s.at < s.index / c.rate - kEarly && early++ == 0)
                firstEarly = &s;
        }
        EXPECT_EQ(unordered, 0) << "frames drawn out of order or twice:" << Describe(log.shown, c.rate);
        EXPECT_EQ(early, 0) << early << " frames drawn before their time, the first frame " << firstEarly->index
                            << " of " << firstEarly->index / c.rate << " s at " << firstEarly->at << " s";
        // Inside a still stretch the frame before it stays on screen: what
        // the player holds for the screen in the middle of the stretch (by
        // the test's clock, ahead of the player's) is no later frame. (On
        // a busy machine it may still be an earlier one.)
        EXPECT_FALSE(onScreen.empty()) << "the player never held a frame for the screen";
        for (const auto& gap : c.gaps)
        {
            double mid = (gap.first + gap.second) / 2;
            const Shown* at = nullptr;
            for (const Shown& s : onScreen)
                if (s.at <= mid)
                    at = &s;
            if (!at)
                continue;
            EXPECT_LT(at->index / c.rate, gap.second - 1e-6)
                << "frame " << at->index << " of " << at->index / c.rate << " s on screen at " << mid
                << " s, inside the stretch " << gap.first << "-" << gap.second << " s";
        }
        // The whole sound heard, without the gaps of a stream that fell
        // behind (or was held up).
        if (c.sound > 0)
        {
            SoxStat st = MeasureTone(MixPath(), 1, true, true);
            ASSERT_TRUE(st.ok);
            EXPECT_NEAR(st.frequency, 1000.0, 20.0);
            EXPECT_NEAR(st.length, c.sound, 0.1) << "seconds of sound heard (" << starved << " dry queues)";
        }
    }
}
