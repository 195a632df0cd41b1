// Text drawing on a headless context, each engine figure beside one that
// does the same work:
// - DrawText of a 100-character line with warm glyphs (characters per
//   second, waiting for the driver with glFinish, so wall time is
//   measured), plain, with a shadow, and a line whose characters found no
//   room in a full atlas (drawn as nothing; they must cost no more than
//   glyphs that are there);
// - the first load of 500 characters into a new font's atlas against
//   FreeType's own rendering of the same glyphs with the same load flags,
//   copied into an atlas buffer of the same size: CPU work only on both
//   sides, and then both again with the upload of the whole atlas texture
//   and glFinish;
// - the engine's whole first DrawText of the 500 characters (rendering,
//   packing, the upload and the draw) as a figure of its own.
#include "BenchKit.h"
#include "Core/TextEncoding.h"
#include "Core/XFile.h"
#include "Render/Font.h"
#include "Render/GlyphAtlas.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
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

// A line of 100 characters of which all but a few find no room: the font's
// atlas is 64 x 64 texels. Drawn warm like the line above.
void DrawTextWarmUnfitLine(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    // Another size than the other fonts, which would otherwise be shared.
    HFNT f = CreateFont(kFontName, kSize + 0.5f, 64, 64, 1, 0, 0.0f, 0);
    if (!f)
    {
        state.SkipWithError("font not made");
        return;
    }
    SelectFont(f);
    const std::vector<u16>& chars = Characters();
    std::vector<u16> line;
    for (size_t i = 0; i < 100; ++i)
        line.push_back(chars[200 + i % 100]);
    line.push_back(0);
    char text[512];
    Utf16ToUtf8(line.data(), text, sizeof(text));
    DrawText(4, 100, 0, 0xFFFFFFFFu, text);
    glFinish();
    for (auto _ : state)
    {
        DrawText(4, 100, 0, 0xFFFFFFFFu, text);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    ReleaseFont(f);
}
BENCHMARK(DrawTextWarmUnfitLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
// packed, uploaded and drawn. The engine's whole cost; the pairs below
// split it into parts that FreeType alone can be measured against.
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

// The side of the default atlas (alpha texels) both sides fill.
const u32 kAtlasSide = 1024;

// The engine: the 500 glyphs rendered and packed into a new font's atlas
// (PreloadGlyphs draws nothing); with range(0), the atlas is then uploaded
// whole.
void FirstLoad500Engine(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    const std::vector<u16>& text = Characters();
    const bool upload = state.range(0) != 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        HFNT f = CreateFont(kFontName, kSize, kAtlasSide, kAtlasSide, 1, 0, 0.0f, 0);
        SelectFont(f);
        glFinish();
        state.ResumeTiming();
        u32 missing = PreloadGlyphs(text.data(), (u32)text.size() - 1, 0);
        if (upload)
        {
            UploadGlyphAtlas(f->pAtlas);
            glFinish();
        }
        state.PauseTiming();
        if (missing)
            state.SkipWithError("glyphs missing");
        ReleaseFont(f);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 500);
    state.SetLabel(upload ? "render, pack, upload" : "render, pack");
}
BENCHMARK(FirstLoad500Engine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// FreeType alone: the same 500 glyphs loaded and rendered with the same
// flags on a face opened beforehand (plus the unhinted advance load), each
// bitmap copied into rows of an atlas buffer of the same size; with
// range(0), the rows filled are then sent to an alpha texture made
// beforehand, as the engine sends the rows its atlas changed.
void FirstLoad500FreeType(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    const std::vector<u16>& text = Characters();
    const bool upload = state.range(0) != 0;
    std::vector<u8> atlas((size_t)kAtlasSide * kAtlasSide);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSide, kAtlasSide, 0, GL_ALPHA, GL_UNSIGNED_BYTE, atlas.data());
    for (auto _ : state)
    {
        state.PauseTiming();
        auto ref = std::make_unique<FtReference>(kFontFile, kSize, 0, 0.0f, 1);
        std::fill(atlas.begin(), atlas.end(), 0);
        glFinish();
        state.ResumeTiming();
        if (!ref->Ok())
        {
            state.SkipWithError("DejaVuSans.ttf is missing");
            break;
        }
        // Shelf packing: left to right, a new row under the tallest glyph.
        u32 x = 1, y = 1, rowHeight = 0;
        for (size_t i = 0; i + 1 < text.size(); ++i)
        {
            FtRefGlyph g = ref->Render(text[i]);
            u32 w = (u32)g.iWidth, h = (u32)g.iRows;
            if (x + w + 1 >= kAtlasSide)
            {
                x = 1;
                y += rowHeight + 1;
                rowHeight = 0;
            }
            if (y + h + 1 >= kAtlasSide)
                break;
            for (u32 r = 0; r < h; ++r)
                memcpy(&atlas[(size_t)(y + r) * kAtlasSide + x], &g.Bytes[(size_t)r * w], w);
            x += w + 1;
            rowHeight = h > rowHeight ? h : rowHeight;
        }
        benchmark::DoNotOptimize(atlas.data());
        if (upload)
        {
            u32 rows = std::min(y + rowHeight + 1, kAtlasSide);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kAtlasSide, rows, GL_ALPHA, GL_UNSIGNED_BYTE, atlas.data());
            glFinish();
        }
        state.PauseTiming();
        ref.reset();
        state.ResumeTiming();
    }
    glDeleteTextures(1, &tex);
    // The engine's bind cache must not believe unit 0 still holds its texture.
    RenderState.BoundTextures[0] = HTEX_UNKNOWN;
    state.SetItemsProcessed(state.iterations() * 500);
    state.SetLabel(upload ? "render, pack, upload" : "render, pack");
}
BENCHMARK(FirstLoad500FreeType)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
