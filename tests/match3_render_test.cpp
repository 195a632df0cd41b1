// The match-3 round drawn on a headless GL context and read back: block
// pictures made by ImageMagick land on their cells through the round's
// zoomed view, at their picture size or at 0.9 of the cell, nothing of the
// board is drawn outside it while blocks drop in, the veil darkens the
// scene behind the board, and the demo data's round loads its pictures.
#include "FrameTestUtil.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Math.h"
#include "Game/GameConfig.h"
#include "Game/Match3.h"
#include "Render/Draw2D.h"
#include "Render/Texture.h"
#include "System/CamView.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

using namespace frametest;

namespace
{
const int W = 320, H = 180;
// Pure colours of the six block pictures (0xAABBGGRR as read back).
const char* const kColours[6] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff"};
const u32 kRead[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};

class Match3RenderTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick missing";
        fFI = 1.0f;
        fFrameRate = 60.0f;
        OSEnv.dwGameState = 17;
        cv.fScale = 1.0f;
    }
    // Six block pictures of side px and a level file with the board at
    // (96, 26), 16-pixel cells.
    std::string Folder(int px, int scaling)
    {
        for (int i = 0; i < 6; i++)
            EXPECT_TRUE(Shell(Convert() + " -size " + std::to_string(px) + "x" + std::to_string(px) + " xc:'" +
                              kColours[i] + "' PNG32:" + tmp / ("B" + std::to_string(i) + ".png")));
        std::ofstream(tmp / "Level.ini") << "[Level]\nBlks=B0,B1,B2,B3,B4,B5\nBoard=8,8,96,26,16,16\nScaling="
                                         << scaling << "\n";
        return tmp / "Level.ini";
    }
    void Frame(CMatch3& m)
    {
        m.Update();
        Draw(m);
    }
    void Draw(CMatch3& m)
    {
        glViewport(0, 0, W, H);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, W, H);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
        m.Render();
        End2D();
        glFinish();
    }
    // The screen pixel over a scene point through the round's view, zoomed
    // about its centre.
    static void ToScreen(f32 sx, f32 sy, int* x, int* y)
    {
        const f32 S = bv.fScale;
        *x = (int)std::floor((sx - W * (bv.vCenter[0] - 0.5f / S)) * S);
        *y = (int)std::floor((sy - H * (bv.vCenter[1] - 0.5f / S)) * S);
    }
    TempFolder tmp;
};

TEST_F(Match3RenderTest, BlocksAreDrawnOnTheirCellsThroughTheZoomedView)
{
    const struct
    {
        const char* name;
        int picture, scaling;
        bool cornerFilled; // 2.5 pixels inside a cell's corner
    } cases[] = {{"picture size", 8, 0, false}, {"0.9 of the cell", 8, 1, true}};
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMatch3 m;
        ASSERT_EQ(m.Load(LT_MATCH3, Folder(c.picture, c.scaling).c_str(), nullptr), 1u);
        ASSERT_EQ(m.dwBlocks, 6u);
        ASSERT_NE(m.htexBlocks[5], nullptr);
        SetRandSeed(77);
        m.Start();

        // While the board drops in, nothing is drawn outside it.
        for (int f = 0; f < 3; f++)
            Frame(m);
        int left, top, right, bottom;
        ToScreen(96.0f, 26.0f, &left, &top);
        ToScreen(96.0f + 128.0f, 26.0f + 128.0f, &right, &bottom);
        std::vector<u8> px = ReadTopDown(W, H);
        long outside = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if ((x < left - 1 || x > right + 1 || y < top - 1 || y > bottom + 1) &&
                    (px[(y * W + x) * 4] != 255 || px[(y * W + x) * 4 + 1] != 255))
                    outside++;
        EXPECT_EQ(outside, 0);

        // The rest of the countdown and the fall without drawing: Update and
        // the motion step that drawing makes; then one drawn frame.
        for (int f = 0; f < 300; f++)
        {
            m.Update();
            m.StepCells();
        }
        Draw(m);
        ASSERT_FLOAT_EQ(bv.fScale, 1.35f);
        for (i32 r = 0; r < 8; r++)
            for (i32 col = 0; col < 8; col++)
            {
                ASSERT_EQ(m.CellFlags(col, r) & M3F_MOVING, 0u);
                int x, y;
                ToScreen(96.0f + 16.0f * (f32)col + 8.0f, 26.0f + 16.0f * (f32)r + 8.0f, &x, &y);
                EXPECT_EQ(PixelTop(x, y, H), kRead[m.BlockAt(col, r)]) << "cell " << col << "," << r;
                ToScreen(96.0f + 16.0f * (f32)col + 2.5f, 26.0f + 16.0f * (f32)r + 2.5f, &x, &y);
                EXPECT_EQ(PixelTop(x, y, H) == kRead[m.BlockAt(col, r)], c.cornerFilled) << "corner " << col << "," << r;
            }
    }
}

TEST_F(Match3RenderTest, TheVeilDarkensTheSceneBehindTheBoard)
{
    CMatch3 m;
    ASSERT_EQ(m.Load(LT_MATCH3, Folder(16, 0).c_str(), nullptr), 1u);
    m.Start();
    Frame(m);
    const struct
    {
        f32 fade;
        u32 state;
        u32 grey; // 255 * (1 - alpha / 255)
    } cases[] = {{0.0f, 17, 255}, {1.0f, 17, 127}, {0.5f, 17, 191}, {0.0f, 18, 127}, {0.0f, 19, 127}};
    for (auto& c : cases)
    {
        m.fFade = c.fade;
        OSEnv.dwGameState = c.state;
        Draw(m);
        u32 p = PixelTop(2, 2, H);
        EXPECT_NEAR((int)(p & 0xFF), (int)c.grey, 1) << "fade " << c.fade << " state " << c.state;
    }
    OSEnv.dwGameState = 17;
}

TEST_F(Match3RenderTest, TheDemoRoundLoadsItsPictures)
{
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    cv.dwGameWidth = 1280;
    cv.dwGameHeight = 720;
    SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
    char path[MAX_PATH_LEN] = "M3";
    ASSERT_EQ(FindLevelFile(path, sizeof(path)), 1u) << "no demo data: run python3 tools/make_demo_data.py";
    CMatch3 m;
    ASSERT_EQ(m.Load(LT_MATCH3, path, nullptr), 1u);
    EXPECT_EQ(m.dwBlocks, 6u);
    for (u32 i = 0; i < 6; i++)
    {
        ASSERT_NE(m.htexBlocks[i], nullptr) << i;
        EXPECT_EQ((f32)m.htexBlocks[i]->dwWidth * m.htexBlocks[i]->fUScale, 42.0f);
    }
    EXPECT_NE(m.htexBkgd, nullptr);
    EXPECT_NE(m.htexCell, nullptr);
    EXPECT_NE(m.htexSkip, nullptr);
    EXPECT_NE(m.htexSkipDown, nullptr);
    EXPECT_TRUE(m.BoardPlayable());
    // Unloading hands every picture back.
    const u32 before = GetTextureCount();
    m.Unload();
    EXPECT_EQ(GetTextureCount(), before - 10);
    OSEnv.dwWidth = W;
    OSEnv.dwHeight = H;
}
} // namespace
