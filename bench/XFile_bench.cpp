// Member lookups in a data archive of thousands of entries, and loose files
// found through the case-insensitive path lookup.
#include "Core/MemoryManager.h"
#include "Core/XFile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
std::string g_Dir;

// A temporary folder with Data/Res/Tex/T<i>.png for i below count, loose
// and zipped (stored).
const std::string& Fixture(int count)
{
    if (!g_Dir.empty())
        return g_Dir;
    char tmpl[] = "/tmp/zumr-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return g_Dir;
    g_Dir = tmpl;
    std::string tex = g_Dir + "/Data/Res/Tex";
    std::string cmd = "mkdir -p '" + tex + "'";
    if (system(cmd.c_str()) != 0)
        return g_Dir;
    for (int i = 0; i < count; ++i)
    {
        FILE* f = fopen((tex + "/T" + std::to_string(i) + ".png").c_str(), "wb");
        if (f)
        {
            fputs("png", f);
            fclose(f);
        }
    }
    cmd = "cd '" + g_Dir + "' && zip -q -0 -r Data.zip Data";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "zip failed\n");
    return g_Dir;
}

// 64 lower-case names of files in the 5000-file fixture, spread over it.
const std::vector<std::string>& MiscasedNames()
{
    static std::vector<std::string> names;
    for (int i = (int)names.size(); i < 64; ++i)
        names.push_back("data/res/tex/t" + std::to_string((i * 7919) % 5000) + ".png");
    return names;
}

void BM_ArchiveExists(benchmark::State& state)
{
    std::string dir = Fixture(5000);
    CXFile xf("", (dir + "/Data.zip").c_str());
    xf.dwSearchMask = XF_SEARCH_ARCHIVE2;
    const std::vector<std::string>& names = MiscasedNames();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CXFile::Exists(names[i++ & 63].c_str()));
}
BENCHMARK(BM_ArchiveExists);

void BM_ArchiveReadAll(benchmark::State& state)
{
    std::string dir = Fixture(5000);
    CXFile xf("", (dir + "/Data.zip").c_str());
    xf.dwSearchMask = XF_SEARCH_ARCHIVE2;
    u32 size;
    for (auto _ : state)
    {
        u8* d = xf.ReadAll("Data/Res/Tex/T4321.png", &size);
        MemFree(d);
    }
}
BENCHMARK(BM_ArchiveReadAll);

// Miscased loose names: the folder listings are cached.
void BM_LooseMiscasedExists(benchmark::State& state)
{
    std::string dir = Fixture(5000);
    CXFile xf("", "");
    xf.dwSearchMask = XF_SEARCH_BASE;
    xf.SetBaseDir((dir + "/").c_str());
    const std::vector<std::string>& names = MiscasedNames();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CXFile::Exists(names[i++ & 63].c_str()));
}
BENCHMARK(BM_LooseMiscasedExists);

// A name found nowhere: each loose source is looked up without case.
void BM_LooseMissing(benchmark::State& state)
{
    std::string dir = Fixture(5000);
    CXFile xf("", "");
    xf.dwSearchMask = XF_SEARCH_BASE;
    xf.SetBaseDir((dir + "/").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(CXFile::Exists("data/res/tex/missing.dds"));
}
BENCHMARK(BM_LooseMissing);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!g_Dir.empty())
    {
        std::string cmd = "rm -rf '" + g_Dir + "'";
        if (system(cmd.c_str()) != 0)
            return 1;
    }
    return 0;
}
