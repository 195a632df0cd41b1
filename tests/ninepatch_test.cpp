// Nine-patch panels on a headless context against ImageMagick: a 64 x 64
// picture with four coloured 16 x 16 corners, coloured edges and a different
// centre, drawn at 200 x 100 and 40 x 40: the corners cropped from the frame
// with convert -crop equal the source's corners exactly, the edges and the
// middle stretch, and below twice the border the whole picture is squeezed
// into one quad. Also the split arithmetic on a padded picture, the split in
// pixels without a texture, and a panel without a texture. The message box
// drawn on these panels refuses a second box while one is open.
#include "FrameTestUtil.h"
#include "Gui/MessageBox.h"
#include "Gui/NinePatch.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

using namespace frametest;

namespace
{
const int W = 256, H = 128;

class NinePatchTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is missing";
        // Corners red, lime, blue, yellow; edges cyan (top), magenta
        // (bottom), white (left), gray50 (right); the middle black.
        src = tmp / "panel.png";
        ASSERT_TRUE(Shell(Convert() + " -size 64x64 xc:black"
                                      " -fill cyan -draw 'rectangle 16,0 47,15'"
                                      " -fill magenta -draw 'rectangle 16,48 47,63'"
                                      " -fill white -draw 'rectangle 0,16 15,47'"
                                      " -fill gray50 -draw 'rectangle 48,16 63,47'"
                                      " -fill red -draw 'rectangle 0,0 15,15'"
                                      " -fill lime -draw 'rectangle 48,0 63,15'"
                                      " -fill blue -draw 'rectangle 0,48 15,63'"
                                      " -fill yellow -draw 'rectangle 48,48 63,63'"
                                      " PNG32:'" +
                          src + "'"));
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        tagRENDERSTATE s;
        GetRenderState(&s);
        s.dwBlendMode = 0;
        s.bTexturing = 1;
        ApplyRenderState(&s);
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    }
    void TearDown() override
    {
        if (started)
            End2D();
        RendererFixture::TearDown();
    }
    // Pixels differing between a crop of the frame and a crop of the source.
    long CropDiff(int fx, int fy, int sx, int sy, int w, int h)
    {
        std::string frame = tmp / "frame.ppm", a = tmp / "a.ppm", b = tmp / "b.ppm";
        if (!WritePPM(frame, ReadTopDown(W, H), W, H))
            return -1;
        char geo[64];
        snprintf(geo, sizeof(geo), "%dx%d+%d+%d", w, h, fx, fy);
        if (!Shell(Convert() + " '" + frame + "' -crop " + geo + " +repage '" + a + "'"))
            return -1;
        snprintf(geo, sizeof(geo), "%dx%d+%d+%d", w, h, sx, sy);
        if (!Shell(Convert() + " '" + src + "' -alpha off -crop " + geo + " +repage '" + b + "'"))
            return -1;
        return DifferingPixels(a, b, 0.0);
    }
    TempFolder tmp;
    std::string src;
};

TEST_F(NinePatchTest, CornersKeepTheirPixelsEdgesAndMiddleStretch)
{
    CNinePatch p(src.c_str());
    ASSERT_NE(p.GetTexture(), nullptr);
    EXPECT_FLOAT_EQ(p.fBorders[2], 16.0f);
    EXPECT_FLOAT_EQ(p.fBorders[3], 16.0f);
    EXPECT_FLOAT_EQ(p.fBorders[6], 16.0f);
    EXPECT_FLOAT_EQ(p.fBorders[7], 16.0f);
    p.Draw(10, 8, 200, 100, 0xFFFFFFFFu);
    // The four corners, exactly.
    EXPECT_EQ(CropDiff(10, 8, 0, 0, 16, 16), 0);
    EXPECT_EQ(CropDiff(194, 8, 48, 0, 16, 16), 0);
    EXPECT_EQ(CropDiff(10, 92, 0, 48, 16, 16), 0);
    EXPECT_EQ(CropDiff(194, 92, 48, 48, 16, 16), 0);
    // Edges stretched along, the middle both ways.
    EXPECT_EQ(PixelTop(110, 12, H), 0xFFFFFF00u) << "top edge cyan";
    EXPECT_EQ(PixelTop(110, 100, H), 0xFFFF00FFu) << "bottom edge magenta";
    EXPECT_EQ(PixelTop(14, 58, H), 0xFFFFFFFFu) << "left edge white";
    EXPECT_EQ(PixelTop(205, 58, H) & 0xFFFFFF, 0x7F7F7Fu) << "right edge gray";
    EXPECT_EQ(PixelTop(110, 58, H), 0xFF000000u) << "middle black";
    EXPECT_EQ(PixelTop(9, 58, H), 0xFF333333u) << "outside";
}

TEST_F(NinePatchTest, SmallPanelsAndTheOneQuadFallback)
{
    CNinePatch p(src.c_str());
    // 40 x 40: nine quads with an 8-pixel middle; corners exact.
    p.Draw(4, 4, 40, 40, 0xFFFFFFFFu);
    EXPECT_EQ(CropDiff(4, 4, 0, 0, 16, 16), 0);
    EXPECT_EQ(CropDiff(28, 28, 48, 48, 16, 16), 0);
    EXPECT_EQ(PixelTop(24, 24, H), 0xFF000000u) << "middle";
    // Exactly twice the border: nine quads, an empty middle column.
    p.Draw(60, 4, 32, 32, 0xFFFFFFFFu);
    EXPECT_EQ(CropDiff(60, 4, 0, 0, 16, 16), 0);
    EXPECT_EQ(CropDiff(76, 20, 48, 48, 16, 16), 0);
    // One pixel less: the whole picture squeezed into one quad, so the
    // picture's middle shows at the quad's middle and the corner shrinks.
    p.Draw(100, 4, 31, 31, 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(115, 19, H), 0xFF000000u) << "the middle of the picture";
    EXPECT_EQ(PixelTop(101, 5, H), 0xFF0000FFu) << "the corner's colour, shrunk";
    EXPECT_NE(PixelTop(112, 16, H), 0xFF0000FFu) << "a 16-pixel corner would reach here";
    // The one quad of a padded picture (44 x 20 in a texture of 48 x 24)
    // spans the picture, not its padding: its last four columns and rows
    // (magenta) reach the quad's right and bottom edges.
    std::string odd = tmp / "odd.png";
    ASSERT_TRUE(Shell(Convert() + " -size 44x20 xc:orange -fill magenta -draw 'rectangle 40,0 43,19'"
                                  " -draw 'rectangle 0,16 43,19' PNG32:'" + odd + "'"));
    CNinePatch padded(odd.c_str());
    ASSERT_NE(padded.GetTexture(), nullptr);
    ASSERT_LT(padded.GetTexture()->fUScale, 1.0f);
    padded.Draw(140, 4, 20, 10, 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(159, 6, H), 0xFFFF00FFu) << "the last column";
    EXPECT_EQ(PixelTop(145, 13, H), 0xFFFF00FFu) << "the last row";
    EXPECT_EQ(PixelTop(145, 6, H), 0xFF00A5FFu) << "orange inside";
    // DrawRect: fractions of the screen, rounded.
    RECTF rc = {150.0f / W, 70.0f / H, 250.0f / W, 126.0f / H};
    p.DrawRect(&rc, 0xFFFFFFFFu);
    EXPECT_EQ(CropDiff(150, 70, 0, 0, 16, 16), 0);
    EXPECT_EQ(CropDiff(234, 110, 48, 48, 16, 16), 0);
}

TEST_F(NinePatchTest, SplitsPaddingAndNoTexture)
{
    // A 48 x 24 picture is padded to 64 x 32 where sizes must be powers of
    // two; the split works on the used part either way.
    std::string odd = tmp / "odd.png";
    ASSERT_TRUE(Shell(Convert() + " -size 48x24 xc:orange PNG32:'" + odd + "'"));
    CNinePatch p(odd.c_str());
    HTEX t = p.GetTexture();
    ASSERT_NE(t, nullptr);
    const f32 usedW = t->dwWidth * t->fUScale, usedH = t->dwHeight * t->fVScale;
    EXPECT_FLOAT_EQ(usedW, 48.0f);
    EXPECT_FLOAT_EQ(usedH, 24.0f);
    EXPECT_FLOAT_EQ(p.fBorders[2], 12.0f);
    EXPECT_FLOAT_EQ(p.fBorders[7], 6.0f);
    EXPECT_FLOAT_EQ(p.rcUVBottomRight.right, t->fUScale);
    EXPECT_FLOAT_EQ(p.rcUVTopLeft.right, 0.25f * t->fUScale);
    p.SetSplitPixels(4, 2, 40, 20);
    EXPECT_FLOAT_EQ(p.fBorders[2], 4.0f);
    EXPECT_FLOAT_EQ(p.fBorders[3], 2.0f);
    EXPECT_FLOAT_EQ(p.fBorders[6], 4.0f);
    EXPECT_FLOAT_EQ(p.fBorders[7], 2.0f);

    // No texture: the split in pixels does nothing (nothing to divide by),
    // and the panel draws in the plain colour.
    CNinePatch none;
    none.SetSplitPixels(4, 4, 8, 8);
    EXPECT_FLOAT_EQ(none.rcSplit[2], 1.0f);
    EXPECT_FALSE(none.SetTexture((tmp / "missing.png").c_str()));
    none.Draw(4, 4, 20, 20, 0xFF00FF00u);
    EXPECT_EQ(PixelTop(14, 14, H), 0xFF00FF00u);

    // A panel made from a handle holds its own reference.
    {
        CNinePatch shared(t);
        EXPECT_EQ(shared.GetTexture(), t);
    }
    EXPECT_EQ(p.GetTexture()->dwRefCount, 1u);
}
TEST_F(NinePatchTest, ASecondMessageBoxIsRefused)
{
    OSEnv.bMsgBox = 1;
    OSEnv.dwMsgResult = 5;
    ShowMessageBox("again", MB_QUESTION, MB_YESNO, nullptr);
    EXPECT_EQ(OSEnv.dwMsgResult, 5);
    EXPECT_EQ(OSEnv.bMsgBox, 1u);
    EXPECT_NE(log.Text().find("ShowMessageBox: a box is open"), std::string::npos);
    OSEnv.bMsgBox = 0;
}
} // namespace
