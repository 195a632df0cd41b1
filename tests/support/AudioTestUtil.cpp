/*
 * Shell and file helpers for the sound tests: each tool call goes through RunCmd, which captures
 * the command's combined output and exit status. MeasureTone parses sox's stat report through
 * StatValue. SilentRuns turns one channel into raw 16-bit samples, read back by ReadS16, and finds
 * its quiet stretches. The gtest environment registered by RecordMixForAllTests owns g_mixDir,
 * which exists only between its SetUp and TearDown. MixDir and MixPath dereference it, so they may
 * only be called during that span.
 */
#include "AudioTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace audiotest
{
TempDir::TempDir()
{
    char tmpl[] = "/tmp/zumr-audio-XXXXXX";
    // mkdtemp replaces the XXXXXX in place; on failure path stays empty, so the destructor removes
    // nothing.
    if (mkdtemp(tmpl))
        path = tmpl;
}

TempDir::~TempDir()
{
    if (!path.empty())
        RunCmd("rm -rf '" + path + "'");
}

int RunCmd(const std::string& cmd, std::string* out)
{
    // Standard error is merged in, so reports a tool prints there, like sox's stat, land in text
    // too.
    std::string full = cmd + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if (out)
        *out = text;
    // A command killed by a signal reports -1 rather than a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name)
{
    // command -v exits 0 only when it finds the name.
    return RunCmd(std::string("command -v ") + name + " >/dev/null") == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)data.data(), (std::streamsize)data.size());
    return (bool)f;
}

static double StatValue(const std::string& text, const char* key)
{
    // The value is read after the first colon that follows the key, so "RMS     amplitude:
    // 0.353" gives 0.353. A missing key or colon gives -1.
    size_t at = text.find(key);
    if (at == std::string::npos)
        return -1;
    at = text.find(':', at);
    return at == std::string::npos ? -1 : atof(text.c_str() + at + 1);
}

SoxStat MeasureTone(const std::string& wavPath, int channel, bool trim, bool gaps)
{
    SoxStat st;
    std::string out;
    std::ostringstream cmd;
    // remix with one channel number keeps just that channel, so the stat describes it alone.
    cmd << "sox '" << wavPath << "' -n remix " << channel;
    // gaps wins over trim: the second silence clause, with count -1, also removes every inner
    // quiet stretch over 5 ms. The trim form cuts the leading silence, reverses, cuts again, then
    // reverses back, which strips the trailing silence.
    if (gaps)
        cmd << " silence 1 0.005 0.5% -1 0.005 0.5%";
    else if (trim)
        cmd << " silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse";
    cmd << " stat";
    if (RunCmd(cmd.str(), &out) != 0)
        return st;
    st.length = StatValue(out, "Length (seconds)");
    st.frequency = StatValue(out, "Rough   frequency");
    st.rms = StatValue(out, "RMS     amplitude");
    // Only length and RMS decide ok; a missing frequency leaves -1 without failing the
    // measurement.
    st.ok = st.length >= 0 && st.rms >= 0;
    return st;
}

// The silent runs between the first and the last sound of one channel, in
// samples (start, length), and the file's rate; false when it cannot be read
// or holds no sound.
static bool SilentRuns(const std::string& wavPath, int channel, std::vector<std::pair<size_t, size_t>>* runs,
                       double* rate)
{
    // sox hands the channel over as raw samples at the file's own rate.
    std::string text;
    if (RunCmd("soxi -r '" + wavPath + "'", &text) != 0 || (*rate = atof(text.c_str())) <= 0)
        return false;
    std::string raw = wavPath + ".silence.raw";
    std::ostringstream cmd;
    cmd << "sox '" << wavPath << "' -t raw -e signed -b 16 '" << raw << "' remix " << channel;
    if (RunCmd(cmd.str()) != 0)
        return false;
    std::vector<int16_t> s = ReadS16(raw);
    RunCmd("rm -f '" + raw + "'");
    // 33 of 32767 is the roughly 1/1000 of full scale that counts as silence.
    const int quiet = 33;
    size_t first = 0, last = s.size();
    while (first < s.size() && std::abs(s[first]) <= quiet)
        ++first;
    while (last > first && std::abs(s[last - 1]) <= quiet)
        --last;
    if (first >= last)
        return false;
    size_t run = 0;
    // i runs up to last so a pending run would be flushed there; i < last keeps s[last] unread.
    // For example, samples loud, quiet, quiet, loud give run 2 at i = 3 and push {1, 2}.
    for (size_t i = first; i <= last; ++i)
    {
        if (i < last && std::abs(s[i]) <= quiet)
        {
            ++run;
            continue;
        }
        if (run)
            runs->push_back({i - run, run});
        run = 0;
    }
    return true;
}

double LongestInnerSilence(const std::string& wavPath, int channel)
{
    std::vector<std::pair<size_t, size_t>> runs;
    double rate = 0;
    if (!SilentRuns(wavPath, channel, &runs, &rate))
        return -1;
    size_t longest = 0;
    for (const auto& r : runs)
        longest = std::max(longest, r.second);
    // No inner runs gives 0; 441 samples at 44100 Hz give 0.01 s.
    return (double)longest / rate;
}

std::vector<std::pair<double, double>> InnerSilences(const std::string& wavPath, double minSeconds, int channel)
{
    std::vector<std::pair<size_t, size_t>> runs;
    std::vector<std::pair<double, double>> out;
    double rate = 0;
    if (SilentRuns(wavPath, channel, &runs, &rate))
        for (const auto& r : runs)
            if ((double)r.second / rate > minSeconds)
                out.push_back({(double)r.first / rate, (double)(r.first + r.second) / rate});
    return out;
}

bool UseWaveOutput(const std::string& confPath, const std::string& wavPath)
{
    std::ofstream f(confPath);
    f << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
         "dither = false\noutput-limiter = false\n[wave]\nfile = "
      << wavPath << "\n";
    f.close();
    // Checked after close so that write and close failures both show.
    if (!f)
        return false;
    // The variable is cleared so only the drivers line of the written configuration picks the
    // output.
    unsetenv("ALSOFT_DRIVERS");
    return setenv("ALSOFT_CONF", confPath.c_str(), 1) == 0;
}

std::vector<int16_t> ReadS16(const std::string& path)
{
    std::vector<uint8_t> raw = ReadFile(path);
    // An odd trailing byte is dropped. The bytes 0x34 0x12 become 0x1234.
    std::vector<int16_t> s(raw.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (int16_t)(raw[2 * i] | (raw[2 * i + 1] << 8));
    return s;
}
} // namespace audiotest

namespace audiotest
{
namespace
{
TempDir* g_mixDir = nullptr;

class WaveOutput : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_mixDir = new TempDir();
        ASSERT_TRUE(UseWaveOutput(g_mixDir->File("alsoft.conf"), MixPath()));
    }
    void TearDown() override
    {
        delete g_mixDir;
        g_mixDir = nullptr;
    }
};
} // namespace

bool RecordMixForAllTests()
{
    ::testing::AddGlobalTestEnvironment(new WaveOutput);
    return true;
}

TempDir& MixDir()
{
    return *g_mixDir;
}

std::string MixPath()
{
    return g_mixDir->File("mix.wav");
}
bool PollUntil(const std::function<bool()>& done, double seconds)
{
    auto t0 = std::chrono::steady_clock::now();
    // done is checked first, so a condition that already holds succeeds even with zero seconds.
    // Each later check comes about 5 ms after the previous one.
    while (!done())
    {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds)
            return false;
        usleep(5000);
    }
    return true;
}

} // namespace audiotest
