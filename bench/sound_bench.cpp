// Sound effects: starting and ending a channel (only a buffer is attached to
// a source made at start-up), the per-frame update with all channels busy,
// and loading a one-second 16-bit stereo WAV. Runs on OpenAL's silent "null"
// output unless ALSOFT_DRIVERS says otherwise.
#include "Audio/SoundManager.h"
#include "Core/XFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const bool g_nullOutput = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// A WAV of 44100 frames of 16-bit stereo in the temporary folder, removed
// at exit.
struct TempWav
{
    std::string path;
    ~TempWav()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};
TempWav g_wav;

std::string WriteWav()
{
    std::string& path = g_wav.path;
    if (!path.empty())
        return path;
    path = "/tmp/zumr-sound-bench-" + std::to_string(getpid()) + ".wav";
    const unsigned frames = 44100, bytes = frames * 4;
    std::vector<unsigned char> f(44 + bytes, 0);
    auto put32 = [&](size_t at, unsigned v) { memcpy(&f[at], &v, 4); };
    auto put16 = [&](size_t at, unsigned short v) { memcpy(&f[at], &v, 2); };
    memcpy(&f[0], "RIFF", 4);
    put32(4, 36 + bytes);
    memcpy(&f[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    memcpy(&f[36], "data", 4);
    put32(40, bytes);
    FILE* out = fopen(path.c_str(), "wb");
    if (out)
    {
        fwrite(f.data(), 1, f.size(), out);
        fclose(out);
    }
    return path;
}

void BM_PlayStop(benchmark::State& state)
{
    CSoundManager sm;
    tagSNDBUFFER* s = sm.LoadSound(WriteWav().c_str());
    if (!s)
    {
        state.SkipWithError("no sound");
        return;
    }
    for (auto _ : state)
    {
        int ch = sm.Play(s, 0);
        benchmark::DoNotOptimize(ch);
        sm.Stop(ch);
    }
    sm.FreeSound(s);
}
BENCHMARK(BM_PlayStop);

void BM_UpdateSixteenBusy(benchmark::State& state)
{
    CSoundManager sm;
    tagSNDBUFFER* s = sm.LoadSound(WriteWav().c_str());
    if (!s)
    {
        state.SkipWithError("no sound");
        return;
    }
    for (int i = 0; i < SND_MAX_CHANNELS; ++i)
        sm.Play(s, SNDCH_LOOP);
    for (auto _ : state)
        sm.Update();
    sm.StopAll();
    sm.FreeSound(s);
}
BENCHMARK(BM_UpdateSixteenBusy);

void BM_LoadSoundOneSecondStereo(benchmark::State& state)
{
    CSoundManager sm;
    std::string path = WriteWav();
    for (auto _ : state)
    {
        tagSNDBUFFER* s = sm.LoadSound(path.c_str());
        benchmark::DoNotOptimize(s);
        sm.FreeSound(s);
    }
    state.SetBytesProcessed(state.iterations() * 44100 * 4);
}
BENCHMARK(BM_LoadSoundOneSecondStereo);
} // namespace

int main(int argc, char** argv)
{
    CXFile files("", ""); // sounds are read through the file layer
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
