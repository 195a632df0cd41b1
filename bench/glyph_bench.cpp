// Glyph faces: the first load of 500 glyphs of DejaVuSans into an atlas
// (FreeType through the text pool and the file layer, packing and copying)
// against FreeType's own rendering of the same glyphs with the same flags,
// and the lookup of already loaded glyphs for a 100-character line.
#include "BenchKit.h"
#include "Core/XFile.h"
#include "Render/GlyphFace.h"
#include "Render/TextMemory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The first 500 characters the font has, from Latin, Greek and Cyrillic.
const std::vector<u16>& Characters()
{
    static const std::vector<u16> text = FontCharacters(kFont, 24, 500);
    return text;
}

struct Setup
{
    Setup()
    {
        if (!pXFile)
            new CXFile("", "");
        TextPoolCreate(0x200000);
    }
};

void EngineFirstLoad(benchmark::State& state)
{
    static Setup setup;
    const std::vector<u16>& text = Characters();
    u32 missing = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        GlyphAtlas* atlas = CreateGlyphAtlas(1024, 1024, 1);
        GlyphFace* face = CreateGlyphFace(atlas, kFont, 24, 0, 0);
        state.ResumeTiming();
        missing += LoadGlyphs(face, text.data());
        state.PauseTiming();
        DeleteGlyphFace(face);
        DeleteGlyphAtlas(atlas);
        state.ResumeTiming();
    }
    if (missing)
        state.SkipWithError("glyphs missing");
    state.SetItemsProcessed(state.iterations() * (int64_t)(text.size() - 1));
}

void FreeTypeFirstLoad(benchmark::State& state)
{
    const std::vector<u16>& text = Characters();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto ref = std::make_unique<FtReference>(kFont, 24, 0, 0, 1);
        state.ResumeTiming();
        for (size_t i = 0; i + 1 < text.size(); ++i)
            benchmark::DoNotOptimize(ref->Render(text[i]).iWidth);
        state.PauseTiming();
        ref.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)(text.size() - 1));
}

void WarmLookup(benchmark::State& state)
{
    static Setup setup;
    GlyphAtlas* atlas = CreateGlyphAtlas(1024, 1024, 1);
    GlyphFace* face = CreateGlyphFace(atlas, kFont, 24, 0, 0);
    const std::vector<u16>& chars = Characters();
    std::vector<u16> line;
    for (size_t i = 0; i < 100; ++i)
        line.push_back(chars[(i * 37) % (chars.size() - 1)]);
    for (u16 c : line)
        GetGlyph(face, c);
    for (auto _ : state)
        for (u16 c : line)
            benchmark::DoNotOptimize(GetGlyph(face, c));
    state.SetItemsProcessed(state.iterations() * (int64_t)line.size());
    DeleteGlyphFace(face);
    DeleteGlyphAtlas(atlas);
}
} // namespace

BENCHMARK(EngineFirstLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeTypeFirstLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(WarmLookup);
BENCHMARK_MAIN();
