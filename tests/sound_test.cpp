// Sound effects on OpenAL's silent "null" output: WAV files as sox and
// Python's wave module write them, broken and lying headers, and the channel
// rules (allocation, time-based ends on an injected clock and on the mix's
// own, looping, locking, the gain floor, mute and master gain).
#include "Audio/SoundManager.h"
#include "AudioTestUtil.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/XFile.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace audiotest;

namespace
{
f32 g_now = 100.0f;
f32 TestClock()
{
    return g_now;
}

std::string Sox(const std::string& args)
{
    return "sox -q " + args;
}

// A temporary working folder with a log; the sound manager is made inside it
// so relative sound names resolve there.
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.Path().empty());
        ASSERT_TRUE(getcwd(oldCwd, sizeof(oldCwd)));
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        logPath = dir.File("sound.log.txt");
        new CLog(logPath.c_str(), 4);
        new CXFile("", "");
        g_now = 100.0f;
        SetSoundClock(TestClock);
    }
    void TearDown() override
    {
        delete pSoundManager;
        SetSoundClock(nullptr);
        delete pXFile;
        delete pLog;
        ASSERT_EQ(chdir(oldCwd), 0);
    }
    CSoundManager* Manager()
    {
        if (!pSoundManager)
            new CSoundManager();
        return pSoundManager;
    }
    std::string LogText() const
    {
        std::vector<uint8_t> d = ReadFile(logPath);
        return std::string(d.begin(), d.end());
    }
    // A sine tone made by sox; returns its name.
    std::string Tone(const std::string& name, const std::string& opts, double seconds)
    {
        std::string cmd = Sox("-n " + opts + " '" + dir.File(name) + "' synth " + std::to_string(seconds) + " sine 1000");
        EXPECT_EQ(RunCmd(cmd), 0) << cmd;
        return name;
    }
    TempDir dir;
    char oldCwd[4096];
    std::string logPath;
};

// Little-endian RIFF building for hand-made files.
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back((uint8_t)(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void PutChunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& body, bool pad = true,
              uint32_t sizeOverride = 0)
{
    v.insert(v.end(), id, id + 4);
    Put32(v, sizeOverride ? sizeOverride : (uint32_t)body.size());
    v.insert(v.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        v.push_back(0);
}
std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t avgOverride = ~0u)
{
    std::vector<uint8_t> b;
    uint16_t align = (uint16_t)(channels * bits / 8);
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, avgOverride != ~0u ? avgOverride : rate * align);
    Put16(b, align);
    Put16(b, bits);
    return b;
}
std::vector<uint8_t> RiffHeader()
{
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    return v;
}
} // namespace

// --- Loading -----------------------------------------------------------------

struct ToneCase
{
    const char* opts;
    u16 channels;
    u16 bits;
    ALint alChannels;
    ALint alBits;
};

TEST_F(SoundTest, SoxTonesLoadWithTheirFormatAndDuration)
{
    const ToneCase cases[] = {
        {"-r 22050 -b 8 -c 1", 1, 8, 1, 8},
        {"-r 22050 -b 16 -c 1", 1, 16, 1, 16},
        {"-r 22050 -b 8 -c 2", 2, 8, 2, 8},
        {"-r 44100 -b 16 -c 2", 2, 16, 2, 16},
    };
    CSoundManager* sm = Manager();
    ASSERT_TRUE(sm->bReady);
    for (const ToneCase& c : cases)
    {
        SCOPED_TRACE(c.opts);
        std::string name = Tone("tone.wav", c.opts, 0.5);
        tagSNDBUFFER* s = sm->LoadSound(name.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->wFormatTag, 1);
        EXPECT_EQ(s->nChannels, c.channels);
        EXPECT_EQ(s->wBitsPerSample, c.bits);
        EXPECT_NEAR(s->fDuration, 0.5f, 1e-4f);
        ALint v = 0;
        alGetBufferi(s->alBuffer, AL_CHANNELS, &v);
        EXPECT_EQ(v, c.alChannels);
        alGetBufferi(s->alBuffer, AL_BITS, &v);
        EXPECT_EQ(v, c.alBits);
        alGetBufferi(s->alBuffer, AL_FREQUENCY, &v);
        EXPECT_EQ((u32)v, s->nSamplesPerSec);
        sm->FreeSound(s);
    }
}

TEST_F(SoundTest, StereoSixteenBitDurationIsBytesOverFourTimesRate)
{
    CSoundManager* sm = Manager();
    // 3000 frames of 16-bit stereo at 8000 Hz: 12000 bytes, 0.375 s.
    std::vector<uint8_t> f = RiffHeader();
    PutChunk(f, "fmt ", FmtBody(1, 2, 8000, 16));
    PutChunk(f, "data", std::vector<uint8_t>(12000, 0));
    ASSERT_TRUE(WriteFile(dir.File("st.wav"), f));
    tagSNDBUFFER* s = sm->LoadSound("st.wav");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->fDuration, 12000.0f / (8000 * 4));
    sm->FreeSound(s);
}

// Python's wave module writes the file; an odd-sized LIST chunk with its pad
// byte goes between "fmt " and "data", as tagging tools put it. Python reads
// the result back (so the file is valid) and so must we, with the same
// samples.
TEST_F(SoundTest, OddListChunkWrittenAroundPythonsWaveLoads)
{
    const std::string script = R"PY(
import sys, wave, struct, math
path, raw, pad = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
w = wave.open(path, "wb")
w.setnchannels(1); w.setsampwidth(2); w.setframerate(11025)
frames = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / 11025))) for i in range(2205))
w.writeframes(frames); w.close()
data = open(path, "rb").read()
at = data.index(b"data")
body = b"INFOISFT" + struct.pack("<I", 5) + b"tool\0"   # 17 bytes: odd on purpose
chunk = b"LIST" + struct.pack("<I", len(body)) + body + (b"\0" if pad else b"")
data = data[:at] + chunk + data[at:]
data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
open(path, "wb").write(data)
if pad:
    r = wave.open(path, "rb")
    assert r.getnframes() == 2205 and r.readframes(2205) == frames
open(raw, "wb").write(frames)
)PY";
    ASSERT_TRUE(WriteFile(dir.File("mk.py"), std::vector<uint8_t>(script.begin(), script.end())));
    CSoundManager* sm = Manager();
    for (int pad = 1; pad >= 0; --pad)
    {
        SCOPED_TRACE(pad ? "with pad byte" : "writer left the pad byte out");
        std::string cmd = "python3 '" + dir.File("mk.py") + "' '" + dir.File("odd.wav") + "' '" + dir.File("odd.raw") +
                          "' " + std::to_string(pad);
        std::string out;
        ASSERT_EQ(RunCmd(cmd, &out), 0) << out;
        tagWAVDATA* w = sm->LoadWav("odd.wav");
        ASSERT_NE(w, nullptr);
        std::vector<uint8_t> raw = ReadFile(dir.File("odd.raw"));
        ASSERT_EQ(w->dwDataSize, raw.size());
        EXPECT_EQ(memcmp(w->pData, raw.data(), raw.size()), 0);
        sm->FreeWav(w);
        tagSNDBUFFER* s = sm->LoadSound("odd.wav");
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->fDuration, 0.2f, 1e-4f);
        sm->FreeSound(s);
    }
}

struct BadCase
{
    const char* what;
    std::vector<uint8_t> file; // empty: made by sox with soxOpts
    const char* soxOpts;
    const char* logLine;
};

TEST_F(SoundTest, BrokenAndLyingFilesFailWithALogLine)
{
    std::vector<uint8_t> dataFirst = RiffHeader();
    PutChunk(dataFirst, "data", std::vector<uint8_t>(100, 0x80));
    PutChunk(dataFirst, "fmt ", FmtBody(1, 1, 8000, 8));

    // A "fmt " chunk that declares the extensible format but holds only the
    // basic 18 bytes: the subformat would lie past the copy.
    std::vector<uint8_t> shortExtensible = RiffHeader();
    std::vector<uint8_t> ext = FmtBody(0xfffe, 1, 8000, 16);
    Put16(ext, 22);
    PutChunk(shortExtensible, "fmt ", ext);
    PutChunk(shortExtensible, "data", std::vector<uint8_t>(100, 0));

    std::vector<uint8_t> fmtCut = RiffHeader();
    PutChunk(fmtCut, "fmt ", FmtBody(1, 1, 8000, 16));
    fmtCut.resize(fmtCut.size() - 6);

    // A size that wraps a 32-bit position back into the file.
    std::vector<uint8_t> wrapping = RiffHeader();
    PutChunk(wrapping, "JUNK", std::vector<uint8_t>(4, 0), true, 0xfffffff8u);
    PutChunk(wrapping, "fmt ", FmtBody(1, 1, 8000, 16));
    PutChunk(wrapping, "data", std::vector<uint8_t>(100, 0));

    std::vector<uint8_t> noData = RiffHeader();
    PutChunk(noData, "fmt ", FmtBody(1, 1, 8000, 16));

    std::vector<uint8_t> shortFile = {'R', 'I', 'F', 'F', 4, 0};

    std::vector<uint8_t> rateZero = RiffHeader();
    PutChunk(rateZero, "fmt ", FmtBody(1, 1, 0, 16));
    PutChunk(rateZero, "data", std::vector<uint8_t>(100, 0));

    std::vector<uint8_t> fourBit = RiffHeader();
    PutChunk(fourBit, "fmt ", FmtBody(1, 1, 8000, 4));
    PutChunk(fourBit, "data", std::vector<uint8_t>(100, 0));

    std::vector<uint8_t> halfFrame = RiffHeader();
    PutChunk(halfFrame, "fmt ", FmtBody(1, 2, 8000, 16));
    PutChunk(halfFrame, "data", std::vector<uint8_t>(3, 0));

    const BadCase cases[] = {
        {"data before fmt", dataFirst, nullptr, "NOT a WAV file with"},
        {"extensible format chunk of 18 bytes", shortExtensible, nullptr,
         "extensible \"fmt \" chunk of 18 bytes is shorter than the 40 it needs"},
        {"format chunk cut short", fmtCut, nullptr, "runs past the end of the file"},
        {"empty file", {}, nullptr, ": the file is empty"},
        {"chunk size wrapping 32 bits", wrapping, nullptr, "runs past the end of the file"},
        {"no data chunk", noData, nullptr, "NOT a WAV file with"},
        {"shorter than the header", shortFile, nullptr, "NOT a WAV file with"},
        {"sample rate zero", rateZero, nullptr, "sample rate 0"},
        {"4 bits per sample", fourBit, nullptr, "4 bits per sample, NOT 8 or 16"},
        {"less than one frame of samples", halfFrame, nullptr, "no samples"},
        {"24-bit PCM", {}, "-r 22050 -b 24 -c 1", "uses more than 16 bits per sample!"},
        {"float samples", {}, "-r 22050 -e floating-point -b 32 -c 1", "NOT PCM data"},
        {"a-law samples", {}, "-r 8000 -e a-law -c 1", "NOT PCM data"},
        {"three channels", {}, "-r 22050 -b 16 -c 3", "channels, NOT mono or stereo"},
    };
    CSoundManager* sm = Manager();
    int n = 0;
    for (const BadCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string name = "bad" + std::to_string(n++) + ".wav";
        if (c.soxOpts)
            Tone(name, c.soxOpts, 0.1);
        else
            ASSERT_TRUE(WriteFile(dir.File(name), c.file));
        EXPECT_EQ(sm->LoadSound(name.c_str()), nullptr);
        std::string log = LogText();
        EXPECT_NE(log.find(name), std::string::npos);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    }
    EXPECT_EQ(sm->LoadSound("missing.wav"), nullptr);
    EXPECT_NE(LogText().find("missing.wav: NOT found"), std::string::npos);
    EXPECT_EQ(sm->Play(nullptr, 0), -1);
}

// Files whose "data" size is unknown or larger than the file (written into a
// pipe by sox or ffmpeg, or cut short) load the samples that are there; a pad
// byte that is not zero is skipped.
TEST_F(SoundTest, PipeWrittenCutAndOddlyPaddedFilesLoadWhatIsThere)
{
    std::vector<uint8_t> cut = RiffHeader();
    PutChunk(cut, "fmt ", FmtBody(1, 1, 8000, 16));
    PutChunk(cut, "data", std::vector<uint8_t>(1600, 0x11), true, 100000);

    std::vector<uint8_t> sizeZero = RiffHeader();
    PutChunk(sizeZero, "fmt ", FmtBody(1, 1, 8000, 16));
    PutChunk(sizeZero, "data", std::vector<uint8_t>(1600, 0x22));
    std::fill(sizeZero.begin() + 40, sizeZero.begin() + 44, 0); // the data chunk's size

    // An odd LIST chunk whose pad byte is 0xAA.
    std::vector<uint8_t> oddPad = RiffHeader();
    PutChunk(oddPad, "fmt ", FmtBody(1, 1, 8000, 16));
    PutChunk(oddPad, "LIST", std::vector<uint8_t>(17, 'x'), false);
    oddPad.push_back(0xAA);
    PutChunk(oddPad, "data", std::vector<uint8_t>(1600, 0x33));

    struct Case
    {
        const char* what;
        std::vector<uint8_t> file; // empty: made by the shell command
        const char* command;       // writes into a pipe; %s is the output file
        const char* logLine;       // null: none expected
    };
    const Case cases[] = {
        {"sox into a pipe", {}, "sox -q -n -t wav -r 8000 -b 16 -c 1 - synth 0.1 sine 440 | cat > '%s'",
         "is cut short: the 1600 bytes there are loaded"},
        {"ffmpeg into a pipe", {},
         "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=440:duration=0.1:sample_rate=8000 -f wav - "
         "| cat > '%s'",
         "chunk of unknown length: the 1600 bytes to the end of the file are loaded"},
        {"cut short", cut, nullptr, "of 100000 bytes is cut short: the 1600 bytes there are loaded"},
        {"data size 0", sizeZero, nullptr, "chunk of unknown length: the 1600 bytes to the end of the file are loaded"},
        {"pad byte 0xAA", oddPad, nullptr, nullptr},
    };
    CSoundManager* sm = Manager();
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string name = "pipe" + std::to_string(n++) + ".wav";
        if (c.command)
        {
            char cmd[512];
            snprintf(cmd, sizeof(cmd), c.command, dir.File(name).c_str());
            ASSERT_EQ(RunCmd(cmd), 0) << cmd;
        }
        else
            ASSERT_TRUE(WriteFile(dir.File(name), c.file));
        tagWAVDATA* w = sm->LoadWav(name.c_str());
        ASSERT_NE(w, nullptr) << LogText();
        EXPECT_EQ(w->dwDataSize, 1600u);
        if (!c.command)
        {
            EXPECT_EQ(w->pData[0], c.file.back());
        }
        sm->FreeWav(w);
        tagSNDBUFFER* snd = sm->LoadSound(name.c_str());
        ASSERT_NE(snd, nullptr);
        EXPECT_FLOAT_EQ(snd->fDuration, 0.1f);
        sm->FreeSound(snd);
        if (c.logLine)
        {
            // One line names the file and says what was loaded.
            std::string log = LogText();
            size_t at = log.find(name + ": \"data\" chunk ");
            ASSERT_NE(at, std::string::npos) << log;
            std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find(c.logLine), std::string::npos) << line;
        }
    }
}

TEST_F(SoundTest, ZeroByteRateStillGivesTheDuration)
{
    std::vector<uint8_t> f = RiffHeader();
    PutChunk(f, "fmt ", FmtBody(1, 1, 8000, 16, 0));
    PutChunk(f, "data", std::vector<uint8_t>(4000, 0));
    ASSERT_TRUE(WriteFile(dir.File("z.wav"), f));
    tagSNDBUFFER* s = Manager()->LoadSound("z.wav");
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->fDuration, 0.25f);
    Manager()->FreeSound(s);
}

TEST_F(SoundTest, BackslashNameReadsFromTheSoundFolder)
{
    ASSERT_EQ(RunCmd("mkdir -p '" + dir.File("Data/Sounds") + "'"), 0);
    Tone("Data/Sounds/beep.wav", "-r 8000 -b 16 -c 1", 0.1);
    CSoundManager* sm = Manager();
    tagSNDBUFFER* s = sm->LoadSound("old\\folder\\beep.wav");
    ASSERT_NE(s, nullptr);
    sm->FreeSound(s);
    // A name with a slash is used as it stands.
    EXPECT_EQ(sm->LoadSound("Data/x\\beep.wav"), nullptr);
}

TEST_F(SoundTest, InterfaceSoundsLoadAtConstruction)
{
    ASSERT_EQ(RunCmd("mkdir -p '" + dir.File("Data/Res/Sfx") + "'"), 0);
    for (const char* n : {"Click", "OK", "Error"})
        Tone(std::string("Data/Res/Sfx/") + n + ".wav", "-r 22050 -b 16 -c 1", 0.05);
    CSoundManager* sm = Manager();
    EXPECT_NE(sm->pClick, nullptr);
    EXPECT_NE(sm->pOK, nullptr);
    EXPECT_NE(sm->pError, nullptr);
    EXPECT_EQ(sm->dwFlags, 7u);
    std::string log = LogText();
    EXPECT_NE(log.find("OpenAL devices:"), std::string::npos);
    EXPECT_NE(log.find("Selected "), std::string::npos);
    EXPECT_NE(log.find("AL_VERSION: "), std::string::npos);
    EXPECT_NE(log.find("16 channels"), std::string::npos);
}

// The log lines of one opening: from "OpenAL devices:" (the first at or after
// byte from) to its "%d channels" or "sound is off" line, in order.
static std::vector<std::string> OpeningLines(const std::string& log, size_t from)
{
    std::vector<std::string> lines;
    size_t at = log.find("OpenAL devices:", from);
    while (at != std::string::npos && at < log.size())
    {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        lines.push_back(line);
        if (line.find(" channels") != std::string::npos || line.find("sound is off") != std::string::npos ||
            end == std::string::npos)
            break;
        at = end + 1;
    }
    return lines;
}

// The device opened ahead of the manager, as the program opens it while its
// window is made: the manager logs what a manager opening its own device
// logs, in the same order, and plays in the context it made current. Later
// managers, with no opening pending, open their own device.
TEST_F(SoundTest, DeviceOpenedAheadLogsAndPlaysAsOneOpenedByTheManager)
{
    Tone("tone.wav", "-r 22050 -b 16 -c 1", 0.5);
    struct Case
    {
        const char* what;
        bool early;
        bool dropFirst; // an opening started and dropped before
    };
    const Case cases[] = {
        {"opened by the manager", false, false},
        {"opened ahead", true, false},
        {"opened by the manager after another", false, false},
        {"opened by the manager after a dropped opening", false, true},
        {"opened ahead again", true, false},
    };
    std::vector<std::string> first;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.dropFirst)
        {
            SoundDeviceOpenEarly();
            SoundDeviceOpenCancel();
        }
        if (c.early)
        {
            SoundDeviceOpenEarly();
            EXPECT_EQ(SoundDeviceOpenPending(), 1u);
        }
        size_t mark = LogText().size();
        CSoundManager* sm = new CSoundManager();
        EXPECT_EQ(SoundDeviceOpenPending(), 0u);
        ASSERT_TRUE(sm->bReady);
        EXPECT_EQ(sm->nChannels, 16u);
        EXPECT_EQ(alcGetCurrentContext(), (ALCcontext*)sm->pContext);
        std::vector<std::string> lines = OpeningLines(LogText(), mark);
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines.front(), "OpenAL devices:");
        EXPECT_EQ(lines.back(), "16 channels");
        if (first.empty())
            first = lines;
        else
            EXPECT_EQ(lines, first);

        tagSNDBUFFER* s = sm->LoadSound("tone.wav");
        ASSERT_NE(s, nullptr);
        int ch = sm->Play(s, 0);
        ASSERT_GE(ch, 0);
        ALint state = 0;
        alGetSourcei(sm->aChannels[ch].alSource, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING);
        sm->Stop(ch);
        sm->FreeSound(s);
        delete sm;
        EXPECT_EQ(pSoundManager, nullptr);
    }
}

// --- Channels ----------------------------------------------------------------

class ChannelTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        sm = Manager();
        ASSERT_TRUE(sm->bReady);
        ASSERT_EQ(sm->nChannels, 16u);
        longSnd = sm->LoadSound(Tone("long.wav", "-r 8000 -b 16 -c 1", 5.0).c_str());
        shortSnd = sm->LoadSound(Tone("short.wav", "-r 8000 -b 16 -c 1", 0.2).c_str());
        ASSERT_NE(longSnd, nullptr);
        ASSERT_NE(shortSnd, nullptr);
    }
    void TearDown() override
    {
        sm->StopAll();
        sm->FreeSound(longSnd);
        sm->FreeSound(shortSnd);
        SoundTest::TearDown();
    }
    ALint SourceState(int ch)
    {
        ALint state = 0;
        alGetSourcei(sm->aChannels[ch].alSource, AL_SOURCE_STATE, &state);
        return state;
    }
    CSoundManager* sm = nullptr;
    tagSNDBUFFER* longSnd = nullptr;
    tagSNDBUFFER* shortSnd = nullptr;
};

TEST_F(ChannelTest, SeventeenthPlayGetsMinusOneUntilAChannelEnds)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(sm->Play(i == 5 ? shortSnd : longSnd, 0), i);
    EXPECT_EQ(sm->nActive, 16u);
    EXPECT_EQ(longSnd->dwUses, 15u);
    EXPECT_EQ(sm->Play(longSnd, 0), -1);

    // The short sound's time runs out on the injected clock; the long ones
    // are still within theirs.
    g_now += 0.25f;
    sm->Update();
    EXPECT_EQ(sm->nActive, 15u);
    EXPECT_EQ(sm->aChannels[5].pSound, nullptr);
    EXPECT_EQ(sm->aChannels[5].dwFlags, 0u);
    EXPECT_EQ(shortSnd->dwUses, 0u);
    EXPECT_EQ(sm->Play(longSnd, 0), 5);
    EXPECT_EQ(sm->Play(longSnd, 0), -1);
}

TEST_F(ChannelTest, PlaySetsTheChannelRecord)
{
    int ch = sm->Play(longSnd, SNDCH_LOOP | 0x100);
    ASSERT_EQ(ch, 0);
    const tagSNDCHANNEL& c = sm->aChannels[ch];
    EXPECT_EQ(c.dwFlags, SNDCH_LOOP | 0x100u | SNDCH_INUSE | SNDCH_PLAYING | SNDCH_LOOPING);
    EXPECT_EQ(c.fStart, g_now);
    EXPECT_EQ(c.fGain, 1.0f);
    EXPECT_EQ(c.fPitch, 1.0f);
    ALint looping = 0;
    alGetSourcei(c.alSource, AL_LOOPING, &looping);
    EXPECT_EQ(looping, AL_TRUE);
    EXPECT_EQ(SourceState(ch), AL_PLAYING);
    EXPECT_EQ(sm->IsPlaying(ch), 1u);
}

TEST_F(ChannelTest, LoopingChannelIsNeverEndedByUpdateButStopEndsIt)
{
    int ch = sm->Play(shortSnd, SNDCH_LOOP);
    ASSERT_GE(ch, 0);
    g_now += 1000.0f;
    // Until the mixer has played past the sound's end and gone on from its
    // start (the source's offset goes back; up to about 60 s: a busy
    // machine mixes late).
    ALint offset = 0, last = 0;
    bool wrapped = false;
    for (int i = 0; i < 60000 && !wrapped; ++i)
    {
        usleep(1000);
        alGetSourcei(sm->aChannels[ch].alSource, AL_SAMPLE_OFFSET, &offset);
        wrapped = offset < last;
        last = offset;
    }
    EXPECT_TRUE(wrapped) << "the looping source went back to its start";
    sm->Update();
    EXPECT_EQ(sm->IsPlaying(ch), 1u);
    EXPECT_EQ(SourceState(ch), AL_PLAYING);
    sm->Stop(ch);
    EXPECT_EQ(sm->aChannels[ch].pSound, nullptr);
    EXPECT_EQ(sm->nActive, 0u);
    EXPECT_EQ(SourceState(ch), AL_STOPPED);
    ALint buffer = -1;
    alGetSourcei(sm->aChannels[ch].alSource, AL_BUFFER, &buffer);
    EXPECT_EQ(buffer, 0);
}

// The millisecond tick wraps: the clock reads less than at the start, so only
// the source's stopped state ends the channel.
TEST_F(ChannelTest, ClockWrapEndsOnlyWhenTheSourceStops)
{
    g_now = 4294967.0f;
    int ch = sm->Play(shortSnd, 0);
    ASSERT_GE(ch, 0);
    g_now = 0.01f;
    sm->Update();
    EXPECT_EQ(sm->IsPlaying(ch), 1u);
    // Until the source stops (up to 60 s: a busy machine mixes late).
    for (int i = 0; i < 3000 && sm->IsPlaying(ch); ++i)
    {
        usleep(20000);
        sm->Update();
    }
    EXPECT_EQ(sm->IsPlaying(ch), 0u);
    EXPECT_EQ(sm->nActive, 0u);
}

// On the default clock a channel's time runs with the mix: while the mixer
// stands still (here the device is paused; on a busy machine it falls behind
// the wall clock and catches up later) the sound's time does not run out,
// and its source is not stopped before its end has been mixed.
TEST_F(ChannelTest, DefaultClockWaitsForTheMix)
{
    ALCdevice* device = (ALCdevice*)sm->pDevice;
    ASSERT_TRUE(alcIsExtensionPresent(device, "ALC_SOFT_pause_device"));
    ASSERT_TRUE(alcIsExtensionPresent(device, "ALC_SOFT_device_clock"));
    SetSoundClock(nullptr);
    int ch = sm->Play(shortSnd, 0);
    ASSERT_GE(ch, 0);
    alcDevicePauseSOFT(device);
    // Twice the sound's 0.2 s pass on the wall clock.
    f32 t0 = GetSeconds();
    while (GetSeconds() - t0 < 0.4f)
        usleep(20000);
    sm->Update();
    EXPECT_EQ(sm->IsPlaying(ch), 1u);
    EXPECT_EQ(SourceState(ch), AL_PLAYING);
    alcDeviceResumeSOFT(device);
    // The source ends when its sound has been mixed (up to 60 s: a busy
    // machine mixes late), and the channel with it.
    for (int i = 0; i < 3000 && sm->IsPlaying(ch); ++i)
    {
        usleep(20000);
        sm->Update();
    }
    EXPECT_EQ(sm->IsPlaying(ch), 0u);
    EXPECT_EQ(sm->nActive, 0u);
}

TEST_F(ChannelTest, GainFloorPitchAndTheirFlagBits)
{
    int ch = sm->Play(longSnd, 0);
    ASSERT_GE(ch, 0);
    ALuint src = sm->aChannels[ch].alSource;
    ALfloat v = -1;

    sm->SetGain(ch, 0.0005f);
    EXPECT_EQ(sm->aChannels[ch].fGain, 0.0005f);
    alGetSourcef(src, AL_GAIN, &v);
    EXPECT_EQ(v, 0.0f);
    sm->SetGain(ch, 0.25f);
    alGetSourcef(src, AL_GAIN, &v);
    EXPECT_FLOAT_EQ(v, 0.25f);

    sm->SetPitch(ch, 1.5f);
    alGetSourcef(src, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 1.5f);

    sm->dwFlags &= ~(SNDMGR_GAIN | SNDMGR_PITCH);
    sm->SetGain(ch, 0.75f);
    sm->SetPitch(ch, 0.5f);
    EXPECT_EQ(sm->aChannels[ch].fGain, 0.25f);
    EXPECT_EQ(sm->aChannels[ch].fPitch, 1.5f);
    alGetSourcef(src, AL_GAIN, &v);
    EXPECT_FLOAT_EQ(v, 0.25f);
    alGetSourcef(src, AL_PITCH, &v);
    EXPECT_FLOAT_EQ(v, 1.5f);
}

// At pitch 0.5 the 0.2-second sound lasts 0.4 seconds; at 2 it lasts 0.1.
TEST_F(ChannelTest, PitchStretchesOrShortensTheEndTime)
{
    struct Case
    {
        f32 pitch;
        f32 stillPlayingAt, endedAt;
    };
    const Case cases[] = {{0.5f, 0.3f, 0.45f}, {2.0f, 0.05f, 0.12f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        f32 start = g_now;
        int ch = sm->Play(shortSnd, 0);
        ASSERT_GE(ch, 0);
        sm->SetPitch(ch, c.pitch);
        g_now = start + c.stillPlayingAt;
        sm->Update();
        EXPECT_EQ(sm->IsPlaying(ch), 1u);
        g_now = start + c.endedAt;
        sm->Update();
        EXPECT_EQ(sm->IsPlaying(ch), 0u);
        EXPECT_EQ(sm->aChannels[ch].pSound, nullptr);
    }
}

TEST_F(ChannelTest, SingleUseFlagRefusesASoundAlreadyPlaying)
{
    sm->dwFlags &= ~SNDMGR_MULTIPLAY;
    EXPECT_EQ(sm->Play(longSnd, 0), 0);
    EXPECT_EQ(sm->Play(longSnd, 0), -1);
    EXPECT_EQ(sm->Play(shortSnd, 0), 1);
    sm->dwFlags |= SNDMGR_MULTIPLAY;
    EXPECT_EQ(sm->Play(longSnd, 0), 2);
}

TEST_F(ChannelTest, LockedChannelIsHeldAfterItsEndUntilUnlockedAndStopped)
{
    int ch = sm->Play(shortSnd, 0);
    sm->LockChannel(ch);
    sm->Stop(ch);
    EXPECT_EQ(sm->IsPlaying(ch), 1u);
    g_now += 1.0f;
    sm->Update();
    EXPECT_EQ(sm->IsPlaying(ch), 0u);
    EXPECT_EQ(sm->aChannels[ch].pSound, shortSnd);
    EXPECT_EQ(sm->aChannels[ch].dwFlags, SNDCH_INUSE | SNDCH_LOCKED);
    EXPECT_EQ(sm->nActive, 1u);
    EXPECT_EQ(shortSnd->dwUses, 1u);
    EXPECT_NE(sm->Play(longSnd, 0), ch);
    sm->UnlockChannel(ch);
    sm->Stop(ch);
    EXPECT_EQ(sm->aChannels[ch].pSound, nullptr);
    EXPECT_EQ(shortSnd->dwUses, 0u);
    EXPECT_EQ(sm->nActive, 1u);
}

TEST_F(ChannelTest, PositionRelativeFlagAndListener)
{
    int ch = sm->Play(longSnd, 0);
    ALuint src = sm->aChannels[ch].alSource;
    const f32 pos[3] = {3.0f, -2.0f, 7.5f};
    ALfloat p[3];
    ALint rel = -1;

    sm->SetPosition(ch, pos, 0);
    alGetSource3f(src, AL_POSITION, &p[0], &p[1], &p[2]);
    alGetSourcei(src, AL_SOURCE_RELATIVE, &rel);
    EXPECT_EQ(p[0], 3.0f);
    EXPECT_EQ(p[1], -2.0f);
    EXPECT_EQ(p[2], 7.5f);
    EXPECT_EQ(rel, AL_FALSE);
    EXPECT_EQ(sm->aChannels[ch].fRefDist, 1.0f);
    EXPECT_EQ(sm->aChannels[ch].fMaxDist, 100.0f);

    sm->SetPosition(ch, pos, 1);
    alGetSource3f(src, AL_POSITION, &p[0], &p[1], &p[2]);
    alGetSourcei(src, AL_SOURCE_RELATIVE, &rel);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(rel, AL_TRUE);
    EXPECT_EQ(sm->aChannels[ch].bRelative, 1u);

    EXPECT_EQ(alGetInteger(AL_DISTANCE_MODEL), AL_LINEAR_DISTANCE_CLAMPED);
    sm->pListener[0] = 1.0f;
    sm->Update();
    ALfloat o[6];
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(o[2], -1.0f); // forward (0, 0, 1) in the record faces down -z
    EXPECT_EQ(o[4], 1.0f);
    alGetListener3f(AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_EQ(p[0], 1.0f);
}

// Music plays in the effects' context, so the master gain and the mute act on
// the channels' sources and the listener stays at 1.
TEST_F(ChannelTest, MuteAndMasterGainDriveTheChannelsGain)
{
    int ch = sm->Play(longSnd, SNDCH_LOOP);
    ASSERT_GE(ch, 0);
    ALuint src = sm->aChannels[ch].alSource;
    sm->SetGain(ch, 0.5f);
    ALfloat g = -1;
    sm->Mute(1);
    alGetSourcef(src, AL_GAIN, &g);
    EXPECT_EQ(g, 0.0f);
    sm->SetMasterGain(0.5f);
    alGetSourcef(src, AL_GAIN, &g);
    EXPECT_FLOAT_EQ(g, 0.25f);
    sm->Mute(1);
    alGetSourcef(src, AL_GAIN, &g);
    EXPECT_EQ(g, 0.0f);
    // A sound started while muted is silent too.
    int other = sm->Play(longSnd, 0);
    ASSERT_GE(other, 0);
    alGetSourcef(sm->aChannels[other].alSource, AL_GAIN, &g);
    EXPECT_EQ(g, 0.0f);
    sm->Mute(0);
    alGetSourcef(src, AL_GAIN, &g);
    EXPECT_FLOAT_EQ(g, 0.25f);
    alGetSourcef(sm->aChannels[other].alSource, AL_GAIN, &g);
    EXPECT_FLOAT_EQ(g, 0.5f);
    alGetListenerf(AL_GAIN, &g);
    EXPECT_EQ(g, 1.0f);
}

TEST_F(ChannelTest, BadChannelNumbersAreIgnored)
{
    const f32 pos[3] = {1, 2, 3};
    for (int ch : {-1, -7, 16, 99})
    {
        sm->Stop(ch);
        sm->SetGain(ch, 0.5f);
        sm->SetPitch(ch, 2.0f);
        sm->SetPosition(ch, pos, 0);
        sm->LockChannel(ch);
        sm->UnlockChannel(ch);
        EXPECT_EQ(sm->IsPlaying(ch), 0u);
    }
    // Positions of a free channel are not recorded.
    sm->SetPosition(3, pos, 0);
    EXPECT_EQ(sm->aChannels[3].fMaxDist, 0.0f);
}

// Freeing a sound that a channel still plays must not leave the channel
// pointing at it.
TEST_F(ChannelTest, FreeingAPlayingSoundEndsItsChannels)
{
    tagSNDBUFFER* extra = sm->LoadSound("short.wav");
    ASSERT_NE(extra, nullptr);
    int a = sm->Play(extra, SNDCH_LOOP);
    int b = sm->Play(extra, 0);
    sm->LockChannel(b);
    sm->FreeSound(extra);
    EXPECT_EQ(sm->aChannels[a].pSound, nullptr);
    EXPECT_EQ(sm->aChannels[b].pSound, nullptr);
    EXPECT_EQ(sm->nActive, 0u);
    sm->Update();
}

// No sound device: the manager stays inert and says so in the log, whether it
// opened the device itself or took an opening made ahead of it; a program
// that ends before its manager takes the opening ends normally.
TEST(SoundNoDevice, ManagerIsInertWithALogLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum Start
    {
        OPEN_IN_MANAGER,
        OPEN_AHEAD,
        OPEN_AHEAD_AND_QUIT,
    };
    for (Start start : {OPEN_IN_MANAGER, OPEN_AHEAD, OPEN_AHEAD_AND_QUIT})
    {
        SCOPED_TRACE(start);
        EXPECT_EXIT(
            {
                setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
                if (start != OPEN_IN_MANAGER)
                    SoundDeviceOpenEarly();
                if (start == OPEN_AHEAD_AND_QUIT)
                    exit(SoundDeviceOpenPending() ? 0 : 1);
                TempDir dir;
                std::string logPath = dir.File("log.txt");
                new CLog(logPath.c_str(), 4);
                CSoundManager* sm = new CSoundManager();
                bool ok = !sm->bReady && sm->nChannels == 0 && !sm->LoadSound("x.wav") &&
                          sm->Play(nullptr, 0) == -1 && !SoundDeviceOpenPending();
                sm->Update();
                sm->Mute(1);
                sm->SetMasterGain(0.3f);
                sm->Stop(0);
                delete sm;
                delete pLog;
                std::vector<uint8_t> d = ReadFile(logPath);
                std::string log(d.begin(), d.end());
                std::vector<std::string> lines = OpeningLines(log, 0);
                ok = ok && lines.size() >= 2 && lines.front() == "OpenAL devices:" &&
                     lines.back() == "OpenAL: NOT able to open a sound device, sound is off" &&
                     lines[lines.size() - 2].compare(0, 9, "Selected ") == 0;
                exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The project's own interface sounds are valid for the loader.
TEST(SoundData, ProjectInterfaceSoundsLoad)
{
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof(old)));
    ASSERT_EQ(chdir(ZUMR_SOURCE_DIR), 0);
    CXFile files("", "");
    CSoundManager* sm = new CSoundManager();
    EXPECT_NE(sm->pClick, nullptr);
    EXPECT_NE(sm->pOK, nullptr);
    EXPECT_NE(sm->pError, nullptr);
    delete sm;
    ASSERT_EQ(chdir(old), 0);
}
