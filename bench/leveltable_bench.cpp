// The level table's folder scan over 100 levels, loose and in a ZIP archive,
// beside `find` over the same tree (a process start included, as a tool's
// user pays it).
#include "Core/XFile.h"
#include "Game/LevelTable.h"
#include "System/CamView.h"
#include "System/OSEnv.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// A tree of 100 levels (and as many folders of another resolution) in a
// temporary folder, zipped as Data.zip beside it; removed at exit.
struct Tree
{
    std::string dir;
    Tree()
    {
        char tmpl[] = "/tmp/zumr-lvlbench-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir = tmpl;
        std::string cmd = "cd '" + dir + "' && for k in $(seq 1 100); do n=$(printf 'H%02d' $k); "
                          "mkdir -p Data/$n/0720 Data/$n/1080 && printf '[Level]\\nNumFiles=0\\n' > Data/$n/0720/Level.ini "
                          "&& cp Data/$n/0720/Level.ini Data/$n/1080/; done && zip -qr Data.zip Data";
        if (system(cmd.c_str()) != 0)
            dir.clear();
    }
    ~Tree()
    {
        if (!dir.empty())
            (void)!system(("rm -rf '" + dir + "'").c_str());
    }
};
Tree& TheTree()
{
    static Tree t;
    return t;
}

void Scan(benchmark::State& state, bool archive)
{
    Tree& t = TheTree();
    if (t.dir.empty())
    {
        state.SkipWithError("no tree");
        return;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof(cwd)) || chdir((t.dir + (archive ? "/.." : "")).c_str()) != 0)
        return;
    CXFile files("", archive ? (t.dir + "/Data.zip").c_str() : "");
    if (archive)
        files.dwSearchMask = XF_SEARCH_ARCHIVE2;
    SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
    SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
    for (auto _ : state)
    {
        BuildLevelTable();
        benchmark::DoNotOptimize(OSEnv.dwLevels);
    }
    if (OSEnv.dwLevels != 100)
        state.SkipWithError("not 100 levels");
    if (chdir(cwd) != 0)
        state.SkipWithError("chdir");
}

void BM_LevelTableFolders(benchmark::State& state)
{
    Scan(state, false);
}
void BM_LevelTableZip(benchmark::State& state)
{
    Scan(state, true);
}

void BM_FindSameTree(benchmark::State& state)
{
    Tree& t = TheTree();
    std::string cmd = "find '" + t.dir + "/Data' -path '*/H*/0720/Level.ini' | sort -V";
    for (auto _ : state)
    {
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n = 0;
        while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0)
            benchmark::DoNotOptimize(buf);
        if (p)
            pclose(p);
    }
}
} // namespace

BENCHMARK(BM_LevelTableFolders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelTableZip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
