// Frame time of a dialog holding a 100-row table (row icons, two texts per
// row, the view scrolled to the middle) against the same 200 texts drawn with
// plain DrawText calls at the same places, on a headless 512 x 512 context.
// glFinish ends every iteration, so wall time is measured.
#include "BenchKit.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "Render/Font.h"
#include "Render/RenderDevice.h"
#include "Render/Texture.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
const int kSide = 512;
const u32 kRows = 100;

BenchRenderer& GetRenderer()
{
    static BenchRenderer r(kSide);
    return r;
}

struct Row
{
    std::string title, detail;
};

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    for (u32 i = 0; i < kRows; ++i)
    {
        char a[64], b[64];
        snprintf(a, sizeof(a), "Level %u: The Old Lighthouse", i + 1);
        snprintf(b, sizeof(b), "Best score %u, %u hints left", 1000 + 37 * i, i % 5);
        rows.push_back({a, b});
    }
    return rows;
}

// A dialog with one table widget over the middle of the screen.
struct TableDialog
{
    CGuiDialog dialog{nullptr, nullptr};
    CTableView* table = nullptr;
    TableDialog()
    {
        CImageTable* w = new CImageTable();
        w->Init(1, 0, GUI_PICTURE, 0, 0, 1, "", nullptr, nullptr, nullptr);
        dialog.Widgets.Add(w);
        table = w->pTable;
        table->SetViewRect(32, 32, kSide - 64, kSide - 64);
        table->SetCellRect(0, 0, kSide - 64, (kSide - 64) / 4);
        table->SetFontScale(0.75f);
        table->SetTitleScale(1.25f);
        for (const Row& r : Rows())
            table->AddItem(htexWhite, nullptr, r.title.c_str(), r.detail.c_str(), 0xFFFFFFFFu, 0, nullptr);
        table->SetScroll(table->GetCellHeight() * 48.0f);
        table->SetSelection(50);
    }
};

void TableDialogFrame(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    TableDialog d;
    d.dialog.Draw(0xFFFFFFFFu); // warm glyphs
    glFinish();
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        d.dialog.Draw(0xFFFFFFFFu);
        glFinish();
    }
}
BENCHMARK(TableDialogFrame)->Unit(benchmark::kMicrosecond);

void RawDrawTextFrame(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    TableDialog d; // the same geometry, only for the positions
    const std::vector<Row> rows = Rows();
    const f32 h = (f32)d.table->GetCellHeight();
    auto draw = [&] {
        for (u32 i = 0; i < kRows; ++i)
        {
            const f32 y = (f32)d.table->RowTop(i);
            SetFontScale(0.75f * 1.25f);
            DrawText(32.0f + 40.0f, y + 0.1f * h, 0.0f, 0xFFFFFFFFu, rows[i].title.c_str());
            const f32 line = GetFontLineHeight(nullptr);
            SetFontScale(0.75f);
            DrawText(32.0f + 40.0f, y + 0.1f * h + line, 0.0f, 0xFFFFFFFFu, rows[i].detail.c_str());
        }
        SetFontScale(1.0f);
    };
    draw();
    glFinish();
    for (auto _ : state)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
        glFinish();
    }
}
BENCHMARK(RawDrawTextFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
