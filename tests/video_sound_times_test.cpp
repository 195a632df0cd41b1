// A video's sound is heard where its times put it, against its picture:
// videos that ffmpeg makes (a picture of 5 s with a tone from its start, a
// tone that starts 2 s later, a tone with a hole of 1 s in its times, a tone
// whose packet times step by a few milliseconds) play through the player
// on an OpenAL device of the test's own whose "wave" output records the mix.
// The first frames drawn mark the picture's start on the device's mixing
// clock (the time in the recording); the tone's stretches are then found in
// the recording and set against it. The sound read from the decoder alone
// is compared with ffmpeg's own laying out of the sound on its times, and a
// sound time pushed ahead, far or near, adds no silence.
#include "AudioTestUtil.h"
#include "Media/Media.h"
#include "Media/MediaSource.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace audiotest;

namespace
{
const bool g_recordMix = RecordMixForAllTests();

// How long a wait for the player may take: a machine loaded to four times
// its cores can take many seconds for what takes a fraction of one idle.
const double kWait = 90.0;

// A stretch of the recording, in seconds.
struct Span
{
    double start, end;
};

std::string Spans(const std::vector<Span>& spans)
{
    std::ostringstream s;
    s.precision(3);
    s << std::fixed;
    for (size_t i = 0; i < spans.size() && i < 8; ++i)
        s << " [" << spans[i].start << ", " << spans[i].end << "]";
    if (spans.size() > 8)
        s << " ...";
    return spans.empty() ? " none" : s.str();
}

// The stretches of sound in the left channel of a recording at 44100 Hz:
// runs of samples above a quiet level, joined across quiet shorter than a
// millisecond (a tone's zero crossings).
std::vector<Span> SoundSpans(const std::string& wav)
{
    std::vector<Span> spans;
    const std::string raw = MixDir().File("spans.raw");
    if (RunCmd("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "' remix 1") != 0)
        return spans;
    const std::vector<int16_t> s = ReadS16(raw);
    const int quiet = 100;
    const size_t join = 44100 / 1000;
    size_t first = 0, last = 0;
    bool in = false;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (std::abs((int)s[i]) <= quiet)
            continue;
        if (in && i - last > join)
        {
            spans.push_back({first / 44100.0, (last + 1) / 44100.0});
            in = false;
        }
        if (!in)
            first = i;
        in = true;
        last = i;
    }
    if (in)
        spans.push_back({first / 44100.0, (last + 1) / 44100.0});
    return spans;
}

// A sound queue that ran dry on a busy machine: when the sound stopped and
// for how long, in seconds of the recording.
struct DryQueue
{
    double at, length;
};

// The recording's stretches with the silences of dry queues taken out: what
// the player meant to be heard, on the recording's clock from before the
// first dry queue. A stretch cut by such a silence is joined again; no other
// silence is.
std::vector<Span> WithoutDryQueues(std::vector<Span> spans, std::vector<DryQueue> dry)
{
    // Latest first, so that the earlier ones' times still hold. The sound
    // stops within a mixer's period or two of the time the player gives.
    const double near = 0.03;
    std::sort(dry.begin(), dry.end(), [](const DryQueue& a, const DryQueue& b) { return a.at > b.at; });
    for (const DryQueue& d : dry)
    {
        size_t after = 0;
        while (after < spans.size() && spans[after].start < d.at - near)
            ++after;
        for (size_t k = after; k < spans.size(); ++k)
        {
            spans[k].start -= d.length;
            spans[k].end -= d.length;
        }
        if (after > 0 && after < spans.size() && spans[after - 1].end > d.at - near &&
            spans[after].start - spans[after - 1].end < near)
        {
            spans[after - 1].end = spans[after].end;
            spans.erase(spans.begin() + after);
        }
    }
    return spans;
}

// The device's mixing clock in seconds: the time in its recording.
double MixClock(ALCdevice* device)
{
    static LPALCGETINTEGER64VSOFT get = (LPALCGETINTEGER64VSOFT)alcGetProcAddress(device, "alcGetInteger64vSOFT");
    ALCint64SOFT ns = -1;
    if (get)
        get(device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
    return ns < 0 ? -1.0 : (double)ns / 1e9;
}

// The picture's start on the mixing clock, from the frames drawn in its
// first half second: each is handed over for drawing when it is due or a
// little later (a busy machine), never earlier, so the least late of them,
// the smallest mixing clock less the frame's time, marks the start best.
struct PictureStart
{
    ALCdevice* device = nullptr;
    std::mutex m;
    int frames = 0;
    double start = 0, mixTime = -1; // mixTime: when the frame that gave it was drawn

    static void OnFrame(void* user, const tagMEDIAFRAME* f)
    {
        PictureStart* ps = (PictureStart*)user;
        std::lock_guard<std::mutex> lock(ps->m);
        const double mix = MixClock(ps->device), t = f->qwTime / 1e6;
        if (t >= 0.5 || mix < 0)
            return;
        if (ps->frames++ == 0 || mix - t < ps->start)
        {
            ps->start = mix - t;
            ps->mixTime = mix;
        }
    }
};

// What one playing of a video gave: the sound's stretches in the recording
// on the picture's times (0: the picture's start), the dry queues, and
// whether it played to its end.
struct Heard
{
    bool ok = false;
    std::vector<Span> spans;
    std::vector<DryQueue> dry;
    double origin = 0; // the picture's start, seconds into the recording
};

// Plays a video to its end on a device of its own and reads its recording.
Heard PlayAndListen(const std::string& path)
{
    Heard h;
    ALCdevice* device = alcOpenDevice(nullptr);
    EXPECT_NE(device, nullptr);
    if (!device)
        return h;
    EXPECT_TRUE(alcIsExtensionPresent(device, "ALC_SOFT_device_clock"));
    ALCcontext* context = alcCreateContext(device, nullptr);
    EXPECT_NE(context, nullptr);
    MediaSetAudioDevice(device, context);
    PictureStart picture;
    picture.device = device;
    bool completed = false;
    {
        CMediaPlayer player;
        player.SetFrameCallback(PictureStart::OnFrame, &picture);
        EXPECT_EQ(player.Open(path.c_str(), MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO), MEDIA_OK);
        EXPECT_TRUE(player.HasAudio());
        EXPECT_EQ(player.Run(), MEDIA_OK);
        uint32_t result = 1;
        completed = PollUntil(
            [&] {
                tagMEDIAEVENT ev;
                while (player.GetEvent(&ev))
                {
                    if (ev.iCode == MEDIA_EVENT_STARVED)
                        h.dry.push_back({ev.qwMixTime / 1e6, ev.qwLength / 1e6});
                    if (ev.iCode == MEDIA_EVENT_COMPLETE)
                    {
                        result = ev.dwParam;
                        return true;
                    }
                }
                return false;
            },
            kWait);
        EXPECT_TRUE(completed) << "the video never ended";
        EXPECT_EQ(result, MEDIA_OK);
        // The end of the sound is mixed into the recording before it closes.
        usleep(100000);
        player.Close();
    }
    MediaSetAudioDevice(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    for (const DryQueue& d : h.dry)
        EXPECT_GE(d.length, 0) << "a dry queue at " << d.at << " s of unknown length";
    EXPECT_GT(picture.frames, 0) << "no frame of the first half second was drawn with the mixing clock running";
    h.ok = completed && picture.frames > 0;
    // The picture's start on the recording's clock, less the silences of
    // the dry queues before it.
    h.origin = picture.start;
    for (const DryQueue& d : h.dry)
        if (d.at < picture.mixTime)
            h.origin -= d.length;
    h.spans = WithoutDryQueues(SoundSpans(MixPath()), h.dry);
    for (Span& sp : h.spans)
    {
        sp.start -= h.origin;
        sp.end -= h.origin;
    }
    return h;
}

class VideoSoundTimes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HaveTool("ffmpeg") || !HaveTool("sox"))
            GTEST_SKIP() << "ffmpeg makes the videos and sox reads the recording";
    }
    // A 5 s picture of 160x120 with the sound that the ffmpeg input options
    // audio give.
    std::string Video(const std::string& name, const std::string& audio)
    {
        std::string path = dir.File(name);
        std::string cmd = "ffmpeg -v error -y -f lavfi -i smptebars=size=160x120:rate=25:duration=5 " + audio +
                          " -c:v libx264 -pix_fmt yuv420p -c:a aac '" + path + "'";
        std::string out;
        EXPECT_EQ(RunCmd(cmd, &out), 0) << cmd << "\n" << out;
        return path;
    }
    TempDir dir;
};

// The tone: 1000 Hz at 44100 Hz, of the given length.
std::string Tone(double seconds, const std::string& filters = "")
{
    std::ostringstream s;
    s << "-f lavfi -i \"sine=frequency=1000:sample_rate=44100:duration=" << seconds << filters << "\"";
    return s.str();
}

struct TimesCase
{
    const char* name;
    std::string audio;        // ffmpeg's input options for the sound
    std::vector<Span> heard;  // where the tone is to be heard, on the picture's times
};
} // namespace

TEST_F(VideoSoundTimes, ToneIsHeardWhereItsTimesPutIt)
{
    const TimesCase cases[] = {
        {"tone from the start", Tone(5), {{0, 5}}},
        {"tone from 2 s", "-itsoffset 2 " + Tone(3), {{2, 5}}},
        {"tone with a hole of 1 s in its times", Tone(4, ",aselect='not(between(t,2,3))'"), {{0, 2}, {3, 4}}},
        // Packet times that step 3 ms ahead every 10 packets and back 10
        // packets later (times rounded, recordings joined): played on as
        // they come, without a break.
        {"tone whose packet times step by 3 ms", Tone(5, ",asetpts='PTS+mod(floor(N/10),2)*132'"), {{0, 5}}},
    };
    // Where the tone starts on the picture's times, in the first case and the
    // second, to compare them.
    double startFromZero = NAN, startLate = NAN;
    for (const TimesCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Video("video.mp4", c.audio);
        Heard h = PlayAndListen(path);
        ASSERT_TRUE(h.ok);
        const std::string heard = "heard:" + Spans(h.spans) + " (" + std::to_string(h.dry.size()) + " dry queues)";
        printf("[ %s ] picture from %.3f s of the recording; tone on the picture's times:%s\n", c.name, h.origin,
               Spans(h.spans).c_str());
        if (h.spans.size() != c.heard.size())
        {
            ADD_FAILURE() << h.spans.size() << " stretches of tone where " << c.heard.size() << " are due; " << heard;
            continue;
        }
        for (size_t i = 0; i < c.heard.size(); ++i)
        {
            // The sound starts with the first frame (the mixing clock read
            // when it is drawn is where the sound comes in the recording,
            // within a period of the mixer); frames drawn late on a busy
            // machine move the start a little earlier.
            EXPECT_NEAR(h.spans[i].start, c.heard[i].start, 0.25) << "start of stretch " << i << "; " << heard;
            // Lengths and the holes between them are counted in samples.
            EXPECT_NEAR(h.spans[i].end - h.spans[i].start, c.heard[i].end - c.heard[i].start, 0.06)
                << "length of stretch " << i << "; " << heard;
            if (i > 0)
            {
                EXPECT_NEAR(h.spans[i].start - h.spans[i - 1].end, c.heard[i].start - c.heard[i - 1].end, 0.06)
                    << "silence before stretch " << i << "; " << heard;
            }
        }
        if (&c == &cases[0])
            startFromZero = h.spans[0].start;
        if (&c == &cases[1])
            startLate = h.spans[0].start;
    }
    EXPECT_NEAR(startLate - startFromZero, 2.0, 0.15) << "the late tone's start against the one from the start";
}

namespace
{
// Every frame of sound the decoder hands out for a file, left channel, from
// its start or from a seek to seekUs.
std::vector<int16_t> DecodeSound(const std::string& path, int* rate, int64_t seekUs = -1)
{
    std::vector<int16_t> out;
    uint32_t r = 0;
    CMediaSource* s = MediaOpenSource(path.c_str(), MEDIA_OPEN_AUDIO | MEDIA_OPEN_VIDEO, &r);
    EXPECT_NE(s, nullptr) << std::hex << r;
    if (!s)
        return out;
    *rate = s->iRate;
    if (seekUs >= 0)
    {
        EXPECT_TRUE(s->Seek(seekUs));
    }
    std::vector<int16_t> buf(4096 * 2);
    int n;
    while ((n = s->ReadAudio(buf.data(), 4096)) > 0)
        for (int i = 0; i < n; ++i)
            out.push_back(buf[(size_t)i * s->iChannels]);
    EXPECT_EQ(n, 0);
    delete s;
    return out;
}
} // namespace

// The decoder's sound laid out on its times matches ffmpeg's own (its
// resampler filling the gaps in the times with silence, from the file's
// start): the same samples at the same places, from the start and after a
// seek into the silence before the late tone or before the hole.
TEST_F(VideoSoundTimes, DecodedSoundMatchesFfmpegOnItsTimes)
{
    struct Case
    {
        const char* name;
        std::string audio;
        // Where a seek lands on ffmpeg's sound: not for times that step,
        // which ffmpeg plays on as they come and a seek finds on the times.
        bool seek;
    };
    const Case cases[] = {
        {"tone from 2 s", "-itsoffset 2 " + Tone(3), true},
        {"tone with a hole of 1 s in its times", Tone(4, ",aselect='not(between(t,2,3))'"), true},
        {"tone whose packet times step by 3 ms", Tone(5, ",asetpts='PTS+mod(floor(N/10),2)*132'"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = Video("decoded.mp4", c.audio);
        std::string ref = dir.File("ref.raw");
        ASSERT_EQ(RunCmd("ffmpeg -v error -y -i '" + path +
                         "' -vn -af aresample=async=1:first_pts=0 -ac 1 -f s16le -acodec pcm_s16le '" + ref + "'"),
                  0);
        const std::vector<int16_t> theirs = ReadS16(ref);
        ASSERT_GT(theirs.size(), 2 * 44100u);
        for (double seek : {-1.0, 1.0})
        {
            if (seek >= 0 && !c.seek)
                continue;
            SCOPED_TRACE(seek < 0 ? "from the start" : "from a seek to 1 s");
            int rate = 0;
            std::vector<int16_t> ours = DecodeSound(path, &rate, seek < 0 ? -1 : (int64_t)(seek * 1e6));
            ASSERT_EQ(rate, 44100);
            const size_t from = seek < 0 ? 0 : (size_t)(seek * 44100);
            // The same length within a codec frame, and the same samples
            // where both have them (a decoder started after a seek takes a
            // frame to settle).
            EXPECT_NEAR((double)ours.size(), (double)(theirs.size() - from), 1024.0) << "frames of sound";
            size_t n = std::min(ours.size(), theirs.size() - from), differ = 0, firstDiffer = n;
            for (size_t i = 0; i < n; ++i)
                if (std::abs(ours[i] - theirs[from + i]) > 2)
                {
                    differ++;
                    firstDiffer = std::min(firstDiffer, i);
                }
            EXPECT_LT(differ, n / 100) << "samples that differ from ffmpeg's, the first at "
                                       << (from + firstDiffer) / 44100.0 << " s";
        }
    }
}

namespace
{
// Moves the time of the nth sound packet (PES of stream 0xC0, counted from 1)
// of an MPEG transport stream by ticks of 90 kHz; false when there is none.
bool MovePesTime(std::vector<uint8_t>* ts, int nth, int64_t ticks)
{
    std::vector<uint8_t>& d = *ts;
    int seen = 0;
    for (size_t off = 0; off + 188 <= d.size(); off += 188)
    {
        const uint8_t* p = d.data() + off;
        if (p[0] != 0x47 || !(p[1] & 0x40))
            continue;
        size_t i = 4;
        if (p[3] & 0x20)
            i += 1 + p[4];
        if (i + 14 > 188 || p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0xC0 || ++seen != nth)
            continue;
        uint8_t* b = d.data() + off + i + 9;
        // 33 bits, spread over five bytes between marker bits.
        int64_t pts = ((int64_t)((b[0] >> 1) & 7) << 30) | (b[1] << 22) | ((b[2] >> 1) << 15) | (b[3] << 7) |
                      (b[4] >> 1);
        pts = (pts + ticks) & (((int64_t)1 << 33) - 1);
        b[0] = (uint8_t)((b[0] & 0xF1) | ((pts >> 29) & 0x0E));
        b[1] = (uint8_t)(pts >> 22);
        b[2] = (uint8_t)(((pts >> 14) & 0xFE) | 1);
        b[3] = (uint8_t)(pts >> 7);
        b[4] = (uint8_t)(((pts << 1) & 0xFE) | 1);
        return true;
    }
    return false;
}
} // namespace

// One packet's time pushed ahead in the middle of the sound, an hour (past
// the end of the stream) or 1.5 s (inside it, but the packets after it do
// not carry on from it): not believed, so the sound plays on without a
// silence of an hour, nor of a millisecond, and none of it is lost.
TEST_F(VideoSoundTimes, DamagedTimeAheadAddsNoSilence)
{
    // A transport stream with one sound frame a packet, whose times sit in
    // the packet headers.
    std::string made = dir.File("made.ts");
    std::string cmd = "ffmpeg -v error -y -f lavfi -i smptebars=size=160x120:rate=25:duration=3 " + Tone(3) +
                      " -c:v libx264 -pix_fmt yuv420p -c:a aac -pes_payload_size 0 '" + made + "'";
    std::string out;
    ASSERT_EQ(RunCmd(cmd, &out), 0) << cmd << "\n" << out;
    for (double ahead : {3600.0, 1.5})
    {
        SCOPED_TRACE("a packet " + std::to_string(ahead) + " s ahead");
        std::vector<uint8_t> data = ReadFile(made);
        ASSERT_TRUE(MovePesTime(&data, 40, (int64_t)(ahead * 90000)));
        std::string path = dir.File("damaged.ts");
        ASSERT_TRUE(WriteFile(path, data));
        std::string times;
        RunCmd("ffprobe -v error -select_streams a -show_entries packet=pts_time -of csv=p=0 '" + path +
                   "' | awk -F, 'NF { if (n++ && $1 - p > 1) print $1 - p; p = $1 }'",
               &times);
        EXPECT_NEAR(atof(times.c_str()), ahead, 0.1) << "the jump in the packet times: " << times;
        int rate = 0;
        std::vector<int16_t> ours = DecodeSound(path, &rate);
        ASSERT_EQ(rate, 44100);
        EXPECT_NEAR(ours.size() / 44100.0, 3.0, 0.06) << "seconds of sound";
        // The longest silence between the first sound and the last (the
        // decoder's first frame, the encoder's lead-in, is silent).
        auto loud = [](int16_t v) { return std::abs((int)v) > 100; };
        auto first = std::find_if(ours.begin(), ours.end(), loud);
        auto last = std::find_if(ours.rbegin(), ours.rend(), loud).base();
        size_t longest = 0, run = 0;
        for (auto it = first; it < last; ++it)
        {
            run = loud(*it) ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        EXPECT_LT(longest, 44100u / 1000) << "the longest silence in the sound, in samples";
    }
}
