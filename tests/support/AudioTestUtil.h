// Helpers of the sound and media tests: temporary folders, running the
// command-line tools (sox, lame, ffmpeg, mpg123) and reading their answers,
// and the configuration that sends OpenAL's mix to a WAV file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace audiotest
{
// A fresh folder under /tmp, removed with its files by the destructor.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path; }
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

// Runs a shell command; returns its exit status and puts its standard output
// and error into out when given.
int RunCmd(const std::string& cmd, std::string* out = nullptr);
// True when the tool is on the PATH.
bool HaveTool(const char* name);

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

// What sox's stat effect says about one channel of a file, after leading and
// trailing silence are cut when trim is set, and every stretch of silence
// longer than 5 ms inside it too when gaps is set (the sound that was heard,
// without the gaps a stream that fell behind leaves).
struct SoxStat
{
    bool ok = false;
    double length = 0;    // seconds
    double frequency = 0; // rough frequency in Hz
    double rms = 0;       // RMS amplitude, full scale 1.0
};
SoxStat MeasureTone(const std::string& wavPath, int channel = 1, bool trim = true, bool gaps = false);

// The longest run of silence (samples within 1/1000 of full scale of zero)
// between the first and the last sound in one channel of a WAV file, in
// seconds; -1 when the file cannot be read or holds no sound. A tone that
// plays on without a break gives well under a millisecond.
double LongestInnerSilence(const std::string& wavPath, int channel = 1);
// Every such run of silence longer than minSeconds: its start and end in
// seconds into the file (empty when the file cannot be read or holds no
// sound).
std::vector<std::pair<double, double>> InnerSilences(const std::string& wavPath, double minSeconds, int channel = 1);

// Writes an OpenAL configuration that mixes to the WAV file wavPath (16-bit
// stereo at 44100 Hz) and points OpenAL at it. Must run before the process's
// first OpenAL call.
bool UseWaveOutput(const std::string& confPath, const std::string& wavPath);

// Signed 16-bit samples of a raw little-endian file.
std::vector<int16_t> ReadS16(const std::string& path);
// OpenAL reads its configuration once, at its first call: a test program that
// measures the mix calls this at static initialisation, so that the wave
// output (the mix recorded into MixPath()) is chosen before any test runs.
// MixDir() is the folder of the recording, removed after the last test.
bool RecordMixForAllTests();
TempDir& MixDir();
std::string MixPath();

// Runs until done() holds or the time is up; true when done.
bool PollUntil(const std::function<bool()>& done, double seconds);

} // namespace audiotest
