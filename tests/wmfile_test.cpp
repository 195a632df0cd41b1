// The media player CWMFile without a window: tracks found through the file
// layer (loose and inside the data archive), the opener thread, the end of a
// track coming back as message 5001 through the window procedure, looping,
// closing while an open is pending, the volume in hundredths of a decibel,
// muting on focus loss (also for a track asked for while inactive), and that
// music and sound effects keep their volumes apart. OpenAL's "wave" output
// writes the mix to a file that sox measures.
#include <gtest/gtest.h>

#include "Audio/SoundManager.h"
#include "Audio/WMFile.h"
#include "AudioTestUtil.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Media/Media.h"
#include "Shell/PVRShell.h"
#include "System/OSWrap.h"
#include "System/Window.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace audiotest;

namespace
{
const bool g_recordMix = RecordMixForAllTests();

typedef std::chrono::steady_clock Clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The main loop's share of the work: every posted message goes through the
// window procedure, as the framework's dispatch hands it over.
void DispatchPosted()
{
    static ShellWindowRecord rec = {};
    rec.atomPosted = 0x5A5A;
    ShellMessage m;
    while (ShellTakePostedMessage(&m))
    {
        XEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.xclient.type = ClientMessage;
        ev.xclient.message_type = rec.atomPosted;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)m.message;
        ev.xclient.data.l[1] = (long)m.wParam;
        ev.xclient.data.l[2] = (long)m.lParam;
        MainWndProc(&rec, &ev);
    }
}

// Runs the main loop until done() holds or the time is up; true when done.
bool PumpUntil(const std::function<bool()>& done, double seconds)
{
    Clock::time_point t0 = Clock::now();
    for (;;)
    {
        DispatchPosted();
        if (done())
            return true;
        if (Since(t0) > seconds)
            return false;
        usleep(2000);
    }
}

void PumpFor(double seconds)
{
    PumpUntil([] { return false; }, seconds);
}

CMediaPlayer* MediaOf(CWMFile* p)
{
    return p->pGraph ? p->pGraph->pPlayer : nullptr;
}

int32_t VolumeOf(CWMFile* p)
{
    int32_t v = 1;
    CMediaPlayer* m = MediaOf(p);
    if (!m || m->GetVolume(&v) != MEDIA_OK)
        return 1;
    return v;
}

// How long a wait for the player may take: a machine loaded to four times
// its cores can take many seconds for what takes a fraction of one idle.
const double kWait = 60.0;

// Waits without the main loop (nothing posted is handled meanwhile) until
// done() holds or the time is up; true when done.
bool WaitUntil(const std::function<bool()>& done, double seconds)
{
    Clock::time_point t0 = Clock::now();
    while (!done())
    {
        if (Since(t0) > seconds)
            return false;
        usleep(2000);
    }
    return true;
}

// Waits, without the main loop, until the media layer has posted the end of
// each player's track (message 5001 for it); the messages taken meanwhile are
// posted again in their order, for the main loop to handle later. True when
// every end came in time.
bool WaitForEndsPosted(const std::vector<CWMFile*>& players, double seconds)
{
    std::vector<ShellMessage> held;
    std::vector<bool> seen(players.size(), false);
    auto all = [&] {
        for (bool b : seen)
            if (!b)
                return false;
        return true;
    };
    Clock::time_point t0 = Clock::now();
    while (!all() && Since(t0) <= seconds)
    {
        ShellMessage m;
        if (ShellTakePostedMessage(&m))
        {
            held.push_back(m);
            for (size_t i = 0; i < players.size(); ++i)
                if (m.message == WM_GRAPHNOTIFY && m.lParam == (intptr_t)players[i])
                    seen[i] = true;
        }
        else
            usleep(2000);
    }
    for (const ShellMessage& m : held)
        ShellPostMessage(m.message, m.wParam, m.lParam);
    return all();
}

// The player's position in 100 ns units (-1 without a player).
int64_t PositionOf(CWMFile* p)
{
    int64_t pos = -1;
    CMediaPlayer* m = MediaOf(p);
    if (m)
        m->GetPositions(&pos, nullptr);
    return pos;
}

// Runs the main loop until the looping track's position has gone back to
// its start the given number of times; true when it did in time.
bool PumpUntilLooped(CWMFile* p, int times, double seconds)
{
    int wraps = 0;
    int64_t last = -1;
    return PumpUntil(
        [&] {
            int64_t pos = PositionOf(p);
            if (pos >= 0 && last >= 0 && pos < last)
                ++wraps;
            if (pos >= 0)
                last = pos;
            return wraps >= times;
        },
        seconds);
}

class WMFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(&OSEnv, 0, sizeof(OSEnv));
        OSEnv.bEngineReady = 1;
        assets = dir.File("ZUMR/Assets");
        ASSERT_EQ(RunCmd("mkdir -p '" + assets + "' '" + dir.File("tmp") + "'"), 0);
        setenv("TMPDIR", dir.File("tmp").c_str(), 1);
        new CLog(dir.File("log.txt").c_str(), 4);
        while (ShellTakePostedMessage(nullptr))
        {
        }
    }
    void TearDown() override
    {
        for (CWMFile*& p : pMusic)
        {
            delete p;
            p = nullptr;
        }
        DispatchPosted();
        delete pXFile;
        delete pLog;
        unsetenv("TMPDIR");
        memset(&OSEnv, 0, sizeof(OSEnv));
    }

    // The file layer over the test folder (and a data archive when given).
    void UseFiles(const std::string& archive = "")
    {
        new CXFile("", archive.c_str());
        ASSERT_NE(pXFile, nullptr);
        pXFile->SetBaseDir((dir.Path() + "/").c_str());
    }

    // A tone of the given length as an MP3 in the assets folder.
    void Mp3(const std::string& name, double seconds, int freq = 1000, double vol = 0.5)
    {
        std::ostringstream synth;
        synth << seconds << " sine " << freq << " vol " << vol;
        std::string wav = dir.File(name + ".wav");
        std::string out;
        ASSERT_EQ(RunCmd("sox -q -n -r 44100 -b 16 -c 1 '" + wav + "' synth " + synth.str(), &out), 0) << out;
        ASSERT_EQ(RunCmd("lame --quiet -b 128 '" + wav + "' '" + assets + "/" + name + ".mp3'", &out), 0) << out;
    }

    std::string Log()
    {
        std::ifstream f(dir.File("log.txt"));
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    TempDir dir;
    std::string assets;
};

bool OpenDone(CWMFile* p)
{
    return !p->bOpening.load();
}

int FilesIn(const std::string& folder)
{
    int n = 0;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return -1;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            ++n;
    closedir(d);
    return n;
}
} // namespace

TEST(WMVolume, HundredthsOfADecibel)
{
    struct
    {
        f32 v;
        i32 expect;
    } table[] = {
        {1.0f, 0},
        {0.5f, -602},
        {0.25f, -1204},
        {0.01f, -4000},
        {0.0f, -10000},
        // Outside 0..1: the media layer takes -10000..0 only.
        {2.0f, 0},
        {-0.5f, -10000},
        {1e-6f, -10000},
        {std::numeric_limits<f32>::quiet_NaN(), -10000},
        {std::numeric_limits<f32>::infinity(), 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(WMVolumeFromLinear(row.v), row.expect) << row.v;
}

// A track without looping: its end is posted as message 5001, and only the
// main loop's handling of that message finishes and closes the player.
TEST_F(WMFileTest, NonLoopingTrackFinishesAndClosesAtItsEnd)
{
    Mp3("Short", 0.4);
    UseFiles();
    CWMFile* p = pMusic[0] = new CWMFile(0);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->fVolume, 1.0f);
    Clock::time_point t0 = Clock::now();
    // Only the part after the last '/' names the file.
    EXPECT_EQ(p->PlayMusic("Music/Short", 0), 1u);
    ASSERT_TRUE(WaitUntil([&] { return OpenDone(p); }, kWait));
    ASSERT_EQ(p->bOpened.load(), 1u);
    EXPECT_STREQ(p->szName, "Music/Short");
    EXPECT_EQ(std::string(p->szPath), assets + "/Short.mp3");
    EXPECT_EQ(p->bFinished, 0u);

    // The same name in another case leaves the track playing.
    CMediaPlayer* media = MediaOf(p);
    ASSERT_NE(media, nullptr);
    p->PlayMusic("music/SHORT", 0);
    EXPECT_EQ(MediaOf(p), media);
    EXPECT_EQ(p->bOpened.load(), 1u);

    // Past its end without the main loop: nothing has happened yet.
    ASSERT_TRUE(WaitForEndsPosted({p}, kWait));
    EXPECT_EQ(p->bOpened.load(), 1u);
    EXPECT_EQ(p->bFinished, 0u);
    DispatchPosted();
    EXPECT_EQ(p->bFinished, 1u);
    EXPECT_EQ(p->bOpened.load(), 0u);
    EXPECT_EQ(MediaOf(p), nullptr);
    EXPECT_GT(Since(t0), 0.4);

    // Played again from the start, it finishes again with the main loop running.
    t0 = Clock::now();
    p->PlayMusic("Short", 0);
    EXPECT_EQ(p->bFinished, 0u);
    ASSERT_TRUE(PumpUntil([&] { return p->bFinished == 1; }, kWait));
    EXPECT_GT(Since(t0), 0.35);
    // It ends at its end, it does not start over (the bound leaves room for
    // a busy machine).
    EXPECT_LT(Since(t0), 30.0);
    EXPECT_EQ(p->bOpened.load(), 0u);

    // A missing file fails quietly.
    p->PlayMusic("Missing", 0);
    ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
    EXPECT_EQ(p->bOpened.load(), 0u);
}

TEST_F(WMFileTest, LoopingTrackStillPlaysAfterTwiceItsLength)
{
    Mp3("Loop", 0.3, 1000);
    UseFiles();
    CWMFile* p = pMusic[1] = new CWMFile(1);
    p->PlayMusic("Loop", 1);
    ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
    ASSERT_EQ(p->bOpened.load(), 1u);
    // Twice its length: it went back to its start twice.
    EXPECT_TRUE(PumpUntilLooped(p, 2, kWait));
    // It plays on: the mix comes to hold the tone for longer than twice the
    // track's length. OpenAL mixes as the machine lets it, so the recording
    // is read until it does (the file grows while the device is open).
    SoxStat playing;
    EXPECT_TRUE(PumpUntil(
        [&] {
            playing = MeasureTone(MixPath());
            return playing.ok && playing.length > 0.65;
        },
        kWait))
        << "the mix holds " << playing.length << " s of the tone";
    EXPECT_EQ(p->bOpened.load(), 1u);
    EXPECT_EQ(p->bFinished, 0u);
    EXPECT_EQ(p->bLoop, 1u);
    ASSERT_NE(MediaOf(p), nullptr);
    EXPECT_EQ(MediaOf(p)->GetState(), MEDIA_STATE_RUNNING);
    // Its position keeps coming back within the track's length.
    int64_t pos = -1;
    EXPECT_TRUE(PumpUntil(
        [&] {
            pos = PositionOf(p);
            return pos >= 0 && pos < 300000;
        },
        kWait))
        << pos;
    p->Close();
    EXPECT_EQ(p->bOpened.load(), 0u);
    EXPECT_EQ(p->bLoop, 0u);

    // The mix holds the tone for the whole time, not just once.
    SoxStat st = MeasureTone(MixPath());
    ASSERT_TRUE(st.ok);
    EXPECT_GT(st.length, 0.65);
    EXPECT_NEAR(st.frequency, 1000.0, 20.0);
}

// The main loop handles each end of a looping track (message 5001) while the
// track plays on: the music never stops between two passes, however late the
// main loop comes to the message, and the end is not answered by a second
// start. On a busy machine the player's queue can run dry mid-track: a hole
// the player logged as a dry queue tells nothing about the loop, so the loop
// is played and measured again, up to four times; a hole without a dry queue
// logged there fails at once.
TEST_F(WMFileTest, LoopingTrackPlaysOnWithoutAHole)
{
    // 1000 Hz in 0.3 s: whole cycles, the end joins the start.
    Mp3("Seamless", 0.3, 1000);
    UseFiles();
    std::string verdict;
    for (int attempt = 1; attempt <= 4; ++attempt)
    {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const size_t logFrom = Log().size();
        delete pMusic[0];
        CWMFile* p = pMusic[0] = new CWMFile(0);
        p->PlayMusic("Seamless", 1);
        ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
        ASSERT_EQ(p->bOpened.load(), 1u);
        // Four ends, each handed to the main loop's handler, the later ones
        // late on purpose (a long frame): the next pass is already playing,
        // and the handler leaves it alone (a second start would put the
        // position back).
        int ends = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                ShellMessage m;
                while (ShellTakePostedMessage(&m))
                {
                    bool end = m.message == WM_GRAPHNOTIFY && m.lParam == (intptr_t)p;
                    ends += end ? 1 : 0;
                    if (end && ends >= 2)
                        usleep(150000);
                    int64_t before = PositionOf(p);
                    OnGraphNotify(m.wParam, m.lParam);
                    if (end)
                    {
                        EXPECT_GE(PositionOf(p), before) << "end " << ends << " started the track again";
                    }
                }
                return ends >= 4;
            },
            kWait))
            << ends << " ends";
        EXPECT_EQ(p->bOpened.load(), 1u);
        EXPECT_EQ(p->bFinished, 0u);
        ASSERT_NE(MediaOf(p), nullptr);
        EXPECT_EQ(MediaOf(p)->GetState(), MEDIA_STATE_RUNNING);
        p->Close();
        // Closing handed the last events to the log.

        SoxStat st = MeasureTone(MixPath());
        ASSERT_TRUE(st.ok);
        EXPECT_NEAR(st.frequency, 1000.0, 20.0);
        EXPECT_GT(st.length, 4 * 0.3 - 0.02);
        double hole = LongestInnerSilence(MixPath());
        EXPECT_GE(hole, 0.0);
        // The dry queues logged in this attempt: where the silence fell on
        // the mixing clock (the recording's time), -1 unknown.
        std::vector<std::pair<double, double>> dry;
        std::istringstream lines(Log().substr(logFrom));
        for (std::string line; std::getline(lines, line);)
        {
            double pos = 0, at = 0, length = 0;
            if (sscanf(line.c_str(),
                       "Music Seamless: the sound queue ran dry at %lf s of the track: silent from %lf ms of the mix "
                       "for %lf ms",
                       &pos, &at, &length) == 3)
                dry.push_back({at / 1000.0, (at + length) / 1000.0});
        }
        // A hole is a dry queue's when it lies within a mixing step (60 ms)
        // of one; a dry queue whose silence is not timed covers any.
        const double near = 0.06;
        std::vector<std::pair<double, double>> holes = InnerSilences(MixPath(), 0.002);
        verdict = "pass";
        for (const auto& h : holes)
        {
            bool explained = false;
            for (const auto& d : dry)
                explained = explained || d.first < 0 || d.second < d.first ||
                            (d.first - near <= h.second && d.second + near >= h.first);
            std::ostringstream what;
            what << (h.second - h.first) * 1000.0 << " ms of silence at " << h.first * 1000.0 << " ms of the mix";
            if (!explained)
            {
                verdict = "fail: " + what.str() + ", no dry queue logged there";
                break;
            }
            verdict = "again: " + what.str() + " where the queue ran dry";
        }
        if (verdict.compare(0, 6, "again:"))
            break;
        std::printf("measured again (%d): %s\n", attempt, verdict.c_str());
    }
    EXPECT_EQ(verdict, "pass") << "the longest silence inside the loop is over 2 ms";
}

TEST_F(WMFileTest, PauseResumeAndRewind)
{
    Mp3("Long", 2.0, 500);
    UseFiles();
    CWMFile* p = pMusic[0] = new CWMFile(0);
    p->PlayMusic("Long", 0);
    ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
    ASSERT_EQ(p->bOpened.load(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return PositionOf(p) > 200000; }, kWait));
    p->Pause();
    EXPECT_EQ(p->bPaused, 1u);
    // The player's thread takes the pause when the machine lets it run; from
    // then on the position holds (two reads 0.2 s apart are equal).
    int64_t a = 0, b = 0;
    EXPECT_TRUE(PumpUntil(
        [&] {
            MediaOf(p)->GetPositions(&a, nullptr);
            PumpFor(0.2);
            MediaOf(p)->GetPositions(&b, nullptr);
            return a == b;
        },
        kWait))
        << a << " then " << b;
    EXPECT_GT(a, 150000);
    p->Resume();
    EXPECT_EQ(p->bPaused, 0u);
    EXPECT_TRUE(PumpUntil([&] { return PositionOf(p) > a + 50000; }, kWait)) << "it plays on after Resume";
    MediaOf(p)->GetPositions(&b, nullptr);
    EXPECT_GT(b, a + 50000);
    p->Rewind();
    MediaOf(p)->GetPositions(&b, nullptr);
    EXPECT_LT(b, 150000);
    p->Close();
    // Nothing happens on a closed player.
    p->Pause();
    p->Resume();
    p->Rewind();
    EXPECT_EQ(p->bPaused, 0u);
}

// Closing, playing another track or deleting the player while an open is
// still pending waits for that open; the sanitizers watch for use after
// release.
TEST_F(WMFileTest, ClosingWhileAnOpenIsPendingWaitsForIt)
{
    Mp3("Race", 1.0, 440);
    Mp3("Other", 1.0, 660);
    // A copy in the data archive takes longer to open (temporary copy).
    std::string zip = dir.File("Data.zip");
    ASSERT_EQ(RunCmd("cd '" + dir.Path() + "' && cp ZUMR/Assets/Race.mp3 ZUMR/Assets/Zipped.mp3 && zip -q -0 '" +
                     zip + "' ZUMR/Assets/Zipped.mp3 && rm ZUMR/Assets/Zipped.mp3"),
              0);
    UseFiles(zip);
    int pendingSeen = 0;
    CWMFile* p = pMusic[0] = new CWMFile(0);
    for (int i = 0; i < 24; ++i)
    {
        SCOPED_TRACE(i);
        p->PlayMusic(i % 2 ? "Zipped" : "Race", 0);
        pendingSeen += p->bOpening.load() ? 1 : 0;
        switch (i % 4)
        {
        case 0:
            p->Close();
            EXPECT_EQ(p->bOpening.load(), 0u);
            EXPECT_EQ(p->bOpened.load(), 0u);
            break;
        case 1:
            // The second open waits for the first and replaces it. (The main
            // loop waits meanwhile: on a busy machine the 1 s track could
            // otherwise end, and close, before it is seen open.)
            p->PlayMusic("Other", 0);
            ASSERT_TRUE(WaitUntil([&] { return OpenDone(p); }, kWait));
            EXPECT_EQ(p->bOpened.load(), 1u);
            EXPECT_STREQ(p->szName, "Other");
            break;
        case 2:
            p->SetVolume(0.5f);
            p->Mute(1);
            p->Mute(0);
            p->Close();
            EXPECT_EQ(p->bOpened.load(), 0u);
            break;
        case 3:
            delete p;
            p = pMusic[0] = new CWMFile(0);
            break;
        }
        DispatchPosted();
    }
    p->Close();
    EXPECT_GT(pendingSeen, 0);
    // Every temporary copy is gone.
    EXPECT_EQ(FilesIn(dir.File("tmp")), 0);
}

// A track inside the data archive plays from a temporary copy that is gone
// once the media layer holds the file.
TEST_F(WMFileTest, ArchiveMemberPlaysFromATemporaryCopy)
{
    Mp3("Zipped", 0.3, 800);
    std::string zip = dir.File("Data.zip");
    ASSERT_EQ(RunCmd("cd '" + dir.Path() + "' && zip -q -m '" + zip + "' ZUMR/Assets/Zipped.mp3"), 0);
    UseFiles(zip);
    CWMFile* p = pMusic[2] = new CWMFile(2);
    p->PlayMusic("Zipped", 0);
    // Without the main loop, which would close the track at its end.
    ASSERT_TRUE(WaitUntil([&] { return OpenDone(p); }, kWait));
    ASSERT_EQ(p->bOpened.load(), 1u);
    EXPECT_STREQ(p->szPath, "ZUMR/Assets/Zipped.mp3");
    EXPECT_EQ(FilesIn(dir.File("tmp")), 0);
    ASSERT_TRUE(PumpUntil([&] { return p->bFinished == 1; }, kWait));
    // The whole track once: 0.3 s of tone, not counting gaps of silence a
    // stream that fell behind on a busy machine leaves in the mix.
    SoxStat st = MeasureTone(MixPath(), 1, true, true);
    ASSERT_TRUE(st.ok);
    EXPECT_NEAR(st.frequency, 800.0, 20.0);
    EXPECT_NEAR(st.length, 0.3, 0.05);
}

TEST_F(WMFileTest, PlayTrackLoopsTrackNN)
{
    Mp3("Track07", 0.25, 600);
    UseFiles();
    CWMFile* p = pMusic[0] = new CWMFile(0);
    p->PlayTrack(7);
    ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
    EXPECT_EQ(p->bOpened.load(), 1u);
    EXPECT_STREQ(p->szName, "Track07");
    EXPECT_EQ(p->bLoop, 1u);
    // Past its end it starts over.
    EXPECT_TRUE(PumpUntilLooped(p, 1, kWait));
    PumpFor(0.1);
    EXPECT_EQ(p->bOpened.load(), 1u);
    EXPECT_EQ(p->bFinished, 0u);
}

// Message 5001 reaches the music players 0 to 2 only: a player that is not
// one of them (the video player, or one no longer registered) keeps its
// events, and an unknown address is ignored.
TEST_F(WMFileTest, GraphNotifyServesTheMusicPlayersOnly)
{
    Mp3("Short", 0.2);
    UseFiles();
    CWMFile* loose = new CWMFile(0);
    CWMFile* video = new CWMFile(3);
    loose->PlayMusic("Short", 0);
    video->PlayMusic("Short", 0);
    ASSERT_TRUE(WaitUntil([&] { return OpenDone(loose) && OpenDone(video); }, kWait));
    ASSERT_EQ(loose->bOpened.load(), 1u);
    ASSERT_EQ(video->bOpened.load(), 1u);
    // Both tracks end; the main loop handles their messages.
    ASSERT_TRUE(WaitForEndsPosted({loose, video}, kWait));
    PumpFor(0.1);
    EXPECT_EQ(loose->bFinished, 0u);
    EXPECT_EQ(loose->bOpened.load(), 1u);
    // Registered as player 1, its waiting event is handled at the next message.
    pMusic[1] = loose;
    ShellPostMessage(WM_GRAPHNOTIFY, 0, (intptr_t)loose);
    DispatchPosted();
    EXPECT_EQ(loose->bFinished, 1u);
    EXPECT_EQ(loose->bOpened.load(), 0u);
    // An id-3 player among them is still not handled.
    pMusic[2] = video;
    ShellPostMessage(WM_GRAPHNOTIFY, 0, (intptr_t)video);
    DispatchPosted();
    EXPECT_EQ(video->bFinished, 0u);
    EXPECT_TRUE(video->PollVideo() == false) << "its completion event is still queued";
    OnGraphNotify(0, 12345);
    pMusic[2] = nullptr;
    delete video;
}

// Focus loss mutes every music player and focus gain restores its volume; a
// track asked for while the window is inactive, or whose open is still
// pending when the focus goes, starts muted.
TEST_F(WMFileTest, MutedWhileInactiveAlsoWhenStartedThen)
{
    Mp3("Tone", 1.0, 1000);
    UseFiles();
    for (u32 i = 0; i < 3; ++i)
        pMusic[i] = new CWMFile(i);
    CWMFile* p = pMusic[0];

    // Asked for while inactive.
    OnDeactivate(0);
    ASSERT_EQ(OSEnv.bSuspended, 1u);
    p->PlayMusic("Tone", 1);
    ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
    ASSERT_EQ(p->bOpened.load(), 1u);
    EXPECT_EQ(VolumeOf(p), -10000);
    // A volume change while inactive is kept for later and stays silent.
    p->SetVolume(0.5f);
    EXPECT_EQ(VolumeOf(p), -10000);
    EXPECT_FLOAT_EQ(p->fVolume, 0.5f);
    OnResume();
    EXPECT_EQ(VolumeOf(p), -602);
    p->SetVolume(0.25f);
    EXPECT_EQ(VolumeOf(p), -1204);
    OnDeactivate(0);
    EXPECT_EQ(VolumeOf(p), -10000);
    OnResume();
    EXPECT_EQ(VolumeOf(p), -1204);

    // The focus goes while the open is pending.
    CWMFile* q = pMusic[1];
    q->PlayMusic("Tone", 0);
    OnDeactivate(0);
    ASSERT_TRUE(WaitUntil([&] { return OpenDone(q); }, kWait));
    ASSERT_EQ(q->bOpened.load(), 1u);
    EXPECT_EQ(VolumeOf(q), -10000);
    OnResume();
    EXPECT_EQ(VolumeOf(q), 0);
    q->Close();

    // Heard: a track started while inactive is silent in the mix.
    p->Close();
    OnDeactivate(0);
    p->PlayMusic("Tone", 0);
    ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
    PumpFor(0.3);
    p->Close();
    OnResume();
    SoxStat st = MeasureTone(MixPath(), 1, false);
    ASSERT_TRUE(st.ok);
    EXPECT_GT(st.length, 0.2);
    EXPECT_LT(st.rms, 0.001);
}

// Music and sound effects share the device but not their volumes: the
// effects' mute and master gain leave the music alone, and the music's mute
// and volume leave the effects alone.
TEST_F(WMFileTest, MusicAndEffectsKeepTheirVolumesApart)
{
    Mp3("Tone", 0.4, 1000, 0.5);
    std::string wav = dir.File("fx.wav");
    ASSERT_EQ(RunCmd("sox -q -n -r 44100 -b 16 -c 1 '" + wav + "' synth 0.4 sine 700 vol 0.5"), 0);
    UseFiles();
    CWMFile* p = pMusic[0] = new CWMFile(0);

    auto playMusic = [&](bool effectsMuted) {
        CSoundManager* sm = new CSoundManager();
        ASSERT_TRUE(sm->bReady);
        MediaSetAudioDevice(sm->pDevice);
        if (effectsMuted)
        {
            sm->SetMasterGain(0.1f);
            sm->Mute(1);
        }
        p->PlayMusic("Tone", 0);
        ASSERT_TRUE(PumpUntil([&] { return p->bFinished == 1; }, kWait));
        MediaSetAudioDevice(nullptr);
        delete sm;
    };
    auto playEffect = [&](bool musicMuted) {
        CSoundManager* sm = new CSoundManager();
        ASSERT_TRUE(sm->bReady);
        MediaSetAudioDevice(sm->pDevice);
        if (musicMuted)
        {
            // Another track, muted with its volume down before it opens (the
            // open applies both before the track runs), and running.
            p->SetVolume(0.1f);
            p->Mute(1);
            p->PlayMusic("Tone", 1);
            ASSERT_TRUE(PumpUntil([&] { return OpenDone(p); }, kWait));
            ASSERT_EQ(p->bOpened.load(), 1u);
            ASSERT_TRUE(PumpUntil([&] { return PositionOf(p) > 0; }, kWait));
        }
        tagSNDBUFFER* s = sm->LoadSound(wav.c_str());
        ASSERT_NE(s, nullptr);
        int ch = sm->Play(s, 0);
        ASSERT_GE(ch, 0);
        Clock::time_point t0 = Clock::now();
        while (sm->IsPlaying(ch) && Since(t0) < kWait)
        {
            usleep(10000);
            sm->Update();
        }
        EXPECT_FALSE(sm->IsPlaying(ch));
        usleep(30000);
        sm->FreeSound(s);
        p->Close();
        p->Mute(0);
        p->SetVolume(1.0f);
        MediaSetAudioDevice(nullptr);
        delete sm;
    };

    // The levels are compared over the sound that was heard: on a busy
    // machine the stream may fall behind and leave gaps of silence in the mix.
    playMusic(false);
    SoxStat musicAlone = MeasureTone(MixPath(), 1, true, true);
    playMusic(true);
    SoxStat musicFxMuted = MeasureTone(MixPath(), 1, true, true);
    ASSERT_TRUE(musicAlone.ok && musicFxMuted.ok);
    EXPECT_NEAR(musicAlone.frequency, 1000.0, 20.0);
    EXPECT_NEAR(20.0 * std::log10(musicFxMuted.rms / musicAlone.rms), 0.0, 0.2);

    playEffect(false);
    SoxStat fxAlone = MeasureTone(MixPath(), 1, true, true);
    playEffect(true);
    SoxStat fxMusicMuted = MeasureTone(MixPath(), 1, true, true);
    ASSERT_TRUE(fxAlone.ok && fxMusicMuted.ok);
    // sox's frequency is a zero-crossing estimate; the level check below is
    // the exact one.
    EXPECT_NEAR(fxMusicMuted.frequency, 700.0, 40.0);
    EXPECT_NEAR(20.0 * std::log10(fxMusicMuted.rms / fxAlone.rms), 0.0, 0.2);
}

// Without a window no video can be shown: the failure is logged with the
// layer's code and PlayVideo returns at once with the game clock running.
TEST_F(WMFileTest, VideoFailuresAreLogged)
{
    UseFiles();
    std::string mp4 = assets + "/Clip.mp4";
    ASSERT_EQ(RunCmd("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v mpeg4 '" + mp4 + "'"), 0);
    CWMFile v(3);
    EXPECT_EQ(v.OpenVideo("ZUMR/Assets/Missing.mp4", 0, 0, 64, 48), 0u);
    EXPECT_EQ(v.OpenVideo("ZUMR/Assets/Clip.mp4", 0, 0, 64, 48), 0u);
    EXPECT_EQ(v.bOpened.load(), 0u);
    std::string log = Log();
    EXPECT_NE(log.find("CWMFile::OpenVideo(ZUMR/Assets/Missing.mp4) failed with 0x80040201!"), std::string::npos)
        << log;
    EXPECT_NE(log.find("CWMFile::OpenVideo(ZUMR/Assets/Clip.mp4) failed with 0x80040208!"), std::string::npos)
        << log;
    EXPECT_FALSE(v.PollVideo());

    CGameClock clock;
    pGameClock = &clock;
    PlayVideo("Clip");
    EXPECT_EQ(pVideo, nullptr);
    EXPECT_EQ(clock.bPaused, 0u);
    // Asked for again while one plays (from a frame run inside its wait),
    // the video playing is left alone.
    CWMFile playing(3);
    pVideo = &playing;
    PlayVideo("Clip");
    EXPECT_EQ(pVideo, &playing);
    pVideo = nullptr;
    pGameClock = nullptr;
}
