// String-table lookups: a texts file of thousands of keys queried per frame,
// through the index and through the plain walk.
#include "Core/IniFile.h"

#include <benchmark/benchmark.h>
#include <string>

// Each key line reads like "IDS_TEXT_3=Some text number 3|second line". A second section follows,
// so the texts section is not the last one in the file.
static std::string TableText(int keys)
{
    std::string text = "[Texts]\n";
    for (int i = 0; i < keys; ++i)
        text += "IDS_TEXT_" + std::to_string(i) + "=Some text number " + std::to_string(i) + "|second line\n";
    text += "[Other]\nKey=Value\n";
    return text;
}

// linear is stored in bLinearLookup before ParseText; the two benchmarks below pass 0 and 1.
static void LookupTexts(benchmark::State& state, u32 linear)
{
    int keys = (int)state.range(0);
    std::string text = TableText(keys);
    CIniFile ini;
    ini.bLinearLookup = linear;
    ini.ParseText((const u8*)text.data(), (u32)text.size());
    std::string names[64];
    // Keys are spread by stepping 7919 modulo keys: with 100 keys, names 1 and 2 are ids_text_19
    // and ids_text_38. All names are built before timing starts.
    for (int i = 0; i < 64; ++i)
        names[i] = "ids_text_" + std::to_string((i * 7919) % keys);
    char out[256];
    int i = 0;
    // The expression i++ & 63 cycles through the 64 names over and over.
    for (auto _ : state)
    {
        ini.GetString("TEXTS", names[i++ & 63].c_str(), "", out, sizeof(out));
        benchmark::DoNotOptimize(out);
    }
}

static void BM_IniGetStringIndexed(benchmark::State& state)
{
    LookupTexts(state, 0);
}
static void BM_IniGetStringLinear(benchmark::State& state)
{
    LookupTexts(state, 1);
}
// Each lookup mode runs once with 100 keys and once with 5000 keys.
BENCHMARK(BM_IniGetStringIndexed)->Arg(100)->Arg(5000);
BENCHMARK(BM_IniGetStringLinear)->Arg(100)->Arg(5000);

// Loading and the first lookup, which builds the index.
static void BM_IniParseAndFirstLookup(benchmark::State& state)
{
    std::string text = TableText((int)state.range(0));
    char out[64];
    for (auto _ : state)
    {
        // The object is created inside the loop, so every iteration times a full parse as well.
        CIniFile ini;
        ini.ParseText((const u8*)text.data(), (u32)text.size());
        ini.GetString("Texts", "IDS_TEXT_1", "", out, sizeof(out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_IniParseAndFirstLookup)->Arg(5000);

// A profile written key by key, then read back.
static void BM_IniSetManyKeys(benchmark::State& state)
{
    int keys = (int)state.range(0);
    // The array holds 1000 names, so range(0) must not exceed 1000; the only argument passed is
    // 1000.
    std::string names[1000];
    for (int i = 0; i < keys; ++i)
        names[i] = "Key" + std::to_string(i);
    for (auto _ : state)
    {
        CIniFile ini;
        for (int i = 0; i < keys; ++i)
            ini.SetString("Profile", names[i].c_str(), "1");
        // Reading Key0 back keeps the written profile from being optimized away.
        benchmark::DoNotOptimize(ini.GetInt("Profile", "Key0", 0));
    }
}
BENCHMARK(BM_IniSetManyKeys)->Arg(1000);

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
