// Text drawing on a headless context: DrawText of a 100-character line with
// warm glyphs (characters per second, waiting for the driver with glFinish,
// so wall time is measured), and the first DrawText of 500 characters on a
// new font (rendering, packing, the atlas upload and the draw) against
// FreeType's own rendering of the same glyphs with the same load flags.
#include "BenchKit.h"
#include "Core/TextEncoding.h"
#include "Core/XFile.h"
#include "Render/Font.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "System/OSEnv.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int kSide = 512;
const char* kFontName = "/usr/share/fonts/truetype/dejavu/DejaVuSans";
const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const f32 kSize = 24.0f;

BenchRenderer& GetRenderer()
{
    static BenchRenderer r(kSide);
    return r;
}

// The first 500 characters the font has, from Latin, Greek and Cyrillic.
const std::vector<u16>& Characters()
{
    static const std::vector<u16> text = FontCharacters(kFontFile, kSize, 500);
    return text;
}

// The 500 characters as UTF-8, in lines of 50.
std::string CharactersUtf8()
{
    std::vector<u16> line;
    std::string out;
    const std::vector<u16>& all = Characters();
    for (size_t i = 0; i + 1 < all.size(); ++i)
    {
        line.push_back(all[i]);
        if (line.size() == 50 || i + 2 == all.size())
        {
            line.push_back(0);
            char buf[512];
            Utf16ToUtf8(line.data(), buf, sizeof(buf));
            out += buf;
            out += '\n';
            line.clear();
        }
    }
    return out;
}

const char* kLine = "The quick brown fox jumps over the lazy dog; 0123456789, "
                    "Sphinx of black quartz, judge my vow!!!!!!!";

void DrawTextWarmLine(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    static_assert(sizeof("The quick brown fox jumps over the lazy dog; 0123456789, "
                         "Sphinx of black quartz, judge my vow!!!!!!!") -
                          1 ==
                      100,
                  "a line of 100 characters");
    HFNT f = CreateFont(kFontName, kSize, 0, 0, 0, 0, 0.0f, (u32)state.range(0));
    SelectFont(f);
    DrawText(4, 100, 0, 0xFFFFFFFFu, kLine); // the glyphs are warm from here on
    glFinish();
    for (auto _ : state)
    {
        DrawText(4, 100, 0, 0xFFFFFFFFu, kLine);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    state.SetLabel(state.range(0) ? "with shadow" : "plain");
    ReleaseFont(f);
}
BENCHMARK(DrawTextWarmLine)->Arg(0)->Arg(FONT_SHADOW)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same line measured and wrapped (no GL work).
void MeasureAndWrapLine(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    HFNT f = CreateFont(kFontName, kSize, 0, 0, 0, 0, 0.0f, 0);
    SelectFont(f);
    f32 size[2];
    MeasureText(kLine, size, 0);
    char buf[128];
    for (auto _ : state)
    {
        MeasureText(kLine, size, 0);
        memcpy(buf, kLine, 101);
        WordWrap(buf, 300.0f);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations() * 200);
    ReleaseFont(f);
}
BENCHMARK(MeasureAndWrapLine)->Unit(benchmark::kMicrosecond);

// A new font's first DrawText of the 500 characters: every glyph rendered,
// packed, uploaded and drawn.
void DrawTextFirstLoad500(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    std::string text = CharactersUtf8();
    for (auto _ : state)
    {
        state.PauseTiming();
        HFNT f = CreateFont(kFontName, kSize, 0, 0, 0, 0, 0.0f, 0);
        SelectFont(f);
        glFinish();
        state.ResumeTiming();
        DrawText(0, 0, 0, 0xFFFFFFFFu, text.c_str());
        glFinish();
        state.PauseTiming();
        ReleaseFont(f);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(DrawTextFirstLoad500)->Unit(benchmark::kMillisecond)->UseRealTime();

// FreeType alone: the same 500 glyphs loaded and rendered with the same
// flags on a face opened beforehand, plus the unhinted advance load.
void FreeTypeRender500(benchmark::State& state)
{
    const std::vector<u16>& text = Characters();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto ref = std::make_unique<FtReference>(kFontFile, kSize, 0, 0.0f, 1);
        state.ResumeTiming();
        if (!ref->Ok())
        {
            state.SkipWithError("DejaVuSans.ttf is missing");
            break;
        }
        for (size_t i = 0; i + 1 < text.size(); ++i)
        {
            FtRefGlyph g = ref->Render(text[i]);
            benchmark::DoNotOptimize(g);
        }
        state.PauseTiming();
        ref.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(FreeTypeRender500)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
