// 2D drawing on a headless context, read back with glReadPixels: every quad
// variant against ImageMagick references (positions, colours, blending, the
// texture's u/v scale), fractions and the 2D camera, scissor rectangles,
// lines, strips and fans over screen vertices, the overlay quads and the
// depth modes of the screen quads.
#include "FrameTestUtil.h"
#include "Core/Math.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
const int W = 128, H = 72;

// An RGBA test picture of w x h with no two neighbouring texels alike.
std::vector<u8> Pattern(int w, int h)
{
    std::vector<u8> px((size_t)w * h * 4);
    u32 seed = 12345;
    for (size_t i = 0; i < (size_t)w * h; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        px[i * 4 + 0] = (u8)(seed >> 24);
        px[i * 4 + 1] = (u8)(seed >> 16);
        px[i * 4 + 2] = (u8)(seed >> 8);
        px[i * 4 + 3] = 255;
    }
    return px;
}

class Draw2DTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        ASSERT_NE(htexWhite, nullptr) << "the default White texture is missing";
        ClearWhite();
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    }
    void ClearWhite()
    {
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // A texture holding pixels (row 0 = top of the picture as drawn).
    HTEX MakeTexture(const std::vector<u8>& px, int w, int h)
    {
        HTEX t = CreateTexture(GL_RGBA, (u32)w, (u32)h, 0, nullptr);
        if (t)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return t;
    }
    // Writes the frame and compares it with the reference picture made by
    // the ImageMagick command (which gets the output path appended).
    long DiffAgainst(const std::string& imCommand, double fuzz = 1.0)
    {
        std::string ours = tmp / "ours.ppm", ref = tmp / "ref.ppm";
        if (!WritePPM(ours, ReadTopDown(W, H), W, H))
            return -1;
        if (!Shell(imCommand + " '" + ref + "'"))
            return -1;
        return DifferingPixels(ours, ref, fuzz);
    }
    std::string Canvas() const
    {
        return Convert() + " -size " + std::to_string(W) + "x" + std::to_string(H) + " xc:white +antialias";
    }
    TempFolder tmp;
};

TEST_F(Draw2DTest, HalfTransparentRedRectangleMatchesTheReference)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    DrawQuad2D(nullptr, 20, 10, 50, 30, 0, 0, 1, 1, 0x800000FFu);
    EXPECT_EQ(RenderState.dwTriangles, 2u);
    EXPECT_EQ(DiffAgainst(Canvas() + " -fill 'rgba(255,0,0,0.50196)' -draw 'rectangle 20,10 69,39'"), 0);
}

TEST_F(Draw2DTest, TexturedQuadsAtOneToOneOnIntegerOffsets)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    const int tw = 40, th = 24;
    std::vector<u8> px = Pattern(tw, th);
    ASSERT_TRUE(WritePPM(tmp / "tex.ppm", px, tw, th));
    HTEX tex = MakeTexture(px, tw, th);
    ASSERT_NE(tex, nullptr);
    const struct
    {
        int x, y;
    } offsets[] = {{0, 0}, {7, 5}, {88, 48}, {-5, -3}, {100, 60}};
    for (const auto& o : offsets)
    {
        ClearWhite();
        DrawQuad2D(tex, (f32)o.x, (f32)o.y, tw, th, 0, 0, 1, 1, 0xFFFFFFFFu);
        char geom[32];
        snprintf(geom, sizeof(geom), "%+d%+d", o.x, o.y);
        EXPECT_EQ(DiffAgainst(Canvas() + " '" + (tmp / "tex.ppm") + "' -geometry " + geom + " -composite", 0.5), 0)
            << "offset " << o.x << "," << o.y;
    }
    ReleaseTexture(tex);
}

// Every drawer multiplies its texture coordinates by the texture's u/v
// scale: a 40 x 24 texture whose used part is its top-left 20 x 12 shows
// exactly that part when drawn with (0, 0)-(1, 1) at 1:1.
TEST_F(Draw2DTest, EveryDrawerScalesTextureCoordinates)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    const int tw = 40, th = 24;
    std::vector<u8> px = Pattern(tw, th);
    ASSERT_TRUE(WritePPM(tmp / "tex.ppm", px, tw, th));
    HTEX tex = MakeTexture(px, tw, th);
    ASSERT_NE(tex, nullptr);
    tex->fUScale = 0.5f;
    tex->fVScale = 0.5f;
    const f32 x = 30, y = 20, w = 20, h = 12;
    const f32 uv0[2] = {0, 0}, uv1[2] = {1, 1};
    const struct
    {
        const char* name;
        std::function<void()> draw;
    } drawers[] = {
        {"DrawQuad2D", [&] { DrawQuad2D(tex, x, y, w, h, 0, 0, 1, 1, 0xFFFFFFFFu); }},
        {"DrawQuad2DZ", [&] { DrawQuad2DZ(tex, x, y, 0.5f, w, h, 0, 0, 1, 1, 0xFFFFFFFFu); }},
        {"DrawQuad2DZNoBind",
         [&] {
             BindTexture(0, tex);
             DrawQuad2DZNoBind(x, y, 0.0f, w, h, 0, 0, 1, 1, 0xFFFFFFFFu);
         }},
        {"DrawQuad2DRotated", [&] { DrawQuad2DRotated(tex, x, y, w, h, 0.0f, 0, 0, 1, 1, 0xFFFFFFFFu); }},
        {"DrawQuad2DFlip", [&] { DrawQuad2DFlip(tex, x, y, w, h, 0.0f, 0, 0, 1, 1, 0xFFFFFFFFu); }},
        {"DrawQuad2DPivot", [&] { DrawQuad2DPivot(tex, x, y, w, h, 0, 0, 0.0f, 0, 0, 1, 1, 0xFFFFFFFFu); }},
        {"DrawScreenQuad",
         [&] {
             BindTexture(0, tex);
             DrawScreenQuad(x, y, 0.1f, w, h, uv0, uv1, 0xFFFFFFFFu, 0);
         }},
    };
    std::string ref = Canvas() + " \\( '" + (tmp / "tex.ppm") + "' -crop 20x12+0+0 +repage \\) -geometry +30+20 -composite";
    for (const auto& d : drawers)
    {
        ClearWhite();
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
        d.draw();
        EXPECT_EQ(DiffAgainst(ref, 0.5), 0) << d.name;
    }
    ReleaseTexture(tex);
}

TEST_F(Draw2DTest, FractionsWithAUnitView)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    Begin2D(0, 1, 0, 1);
    DrawQuad2D(nullptr, 0.25f, 0.25f, 0.5f, 0.5f, 0, 0, 1, 1, 0xFF0000FFu);
    EXPECT_EQ(DiffAgainst(Canvas() + " -fill red -draw 'rectangle 32,18 95,53'"), 0);
}

TEST_F(Draw2DTest, CameraPansAndZooms)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    const struct
    {
        f32 cx, cy, zx, zy;
        f32 x, y, w, h;      // quad in view units
        const char* expect; // what covers the frame
    } cases[] = {
        // The top-left quarter magnified: a quad over that quarter fills all.
        {0.25f, 0.25f, 2, 2, 0, 0, 64, 36, "rectangle 0,0 127,71"},
        // Panned right by a quarter of the view: x 32 moves to 0.
        {0.75f, 0.5f, 1, 1, 32, 8, 16, 16, "rectangle 0,8 15,23"},
        // Panned down by a quarter: y 18 moves to 0.
        {0.5f, 0.75f, 1, 1, 4, 18, 8, 10, "rectangle 4,0 11,9"},
        // Zoom 2 about the centre: (48, 27)-(80, 45) grows to the middle half.
        {0.5f, 0.5f, 2, 2, 48, 27, 32, 18, "rectangle 32,18 95,53"},
    };
    for (const auto& c : cases)
    {
        ClearWhite();
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
        SetView2D(c.cx, c.cy, c.zx, c.zy);
        DrawQuad2D(nullptr, c.x, c.y, c.w, c.h, 0, 0, 1, 1, 0xFF0000FFu);
        EXPECT_EQ(DiffAgainst(Canvas() + " -fill red -draw '" + c.expect + "'"), 0)
            << "centre " << c.cx << "," << c.cy << " zoom " << c.zx;
    }
    // A zoom of 0 is ignored: the camera stays as it was.
    SetView2D(0.5f, 0.5f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(View2D.fCenterX, 0.5f);
    EXPECT_FLOAT_EQ(View2D.fZoomX, 2.0f);
}

TEST_F(Draw2DTest, ScissorRectanglesThroughTheCamera)
{
    const struct
    {
        f32 cx, cy, zoom;
        f32 x, y, w, h;
        i32 offX, offY; // centring offsets of the virtual area
        GLint box[4];
    } cases[] = {
        {0.5f, 0.5f, 1, 0, 0, 1, 1, 0, 0, {0, 0, W, H}},
        {0.5f, 0.5f, 1, 0.25f, 0.25f, 0.5f, 0.5f, 0, 0, {32, 18, 64, 36}},
        {0.5f, 0.5f, 1, 0, 0, 0.5f, 0.25f, 0, 0, {0, 54, 64, 18}},
        {0.25f, 0.25f, 2, 0, 0, 0.5f, 0.5f, 0, 0, {0, 0, W, H}},
        {0.5f, 0.5f, 1, 0, 0, 1, 1, 10, -4, {10, -4, W, H}},
    };
    for (const auto& c : cases)
    {
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
        SetView2D(c.cx, c.cy, c.zoom, c.zoom);
        VirtualRes.iOffsetX = c.offX;
        VirtualRes.iOffsetY = c.offY;
        SetScissor2D(0, c.x, c.y, c.w, c.h);
        GLint box[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, box);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box[i], c.box[i]) << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " field " << i;
    }
    VirtualRes.iOffsetX = VirtualRes.iOffsetY = 0;
    // What the scissor lets through.
    ClearWhite();
    Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    glEnable(GL_SCISSOR_TEST);
    SetScissor2D(0, 0.25f, 0.25f, 0.5f, 0.5f);
    DrawQuad2D(nullptr, 0, 0, W, H, 0, 0, 1, 1, 0xFF0000FFu);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(PixelTop(40, 30, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(31, 30, H), 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(96, 30, H), 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(40, 17, H), 0xFFFFFFFFu);
}

TEST_F(Draw2DTest, RotatedAndPivotedQuadsTurnTheirCorners)
{
    // A 40 x 10 bar turned by a quarter turn about its centre (60, 30)
    // stands 10 wide and 40 high.
    DrawQuad2DRotated(nullptr, 40, 25, 40, 10, (f32)(M_PI / 2), 0, 0, 1, 1, 0xFF0000FFu);
    EXPECT_EQ(PixelTop(60, 14, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(60, 46, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(45, 30, H), 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(75, 30, H), 0xFFFFFFFFu);
    // The card flipped half over shows its back: the texture mirrored.
    ClearWhite();
    Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    std::vector<u8> two(2 * 1 * 4, 255);
    two[0] = 255, two[1] = 0, two[2] = 0;   // left texel red
    two[4] = 0, two[5] = 0, two[6] = 255; // right texel blue
    HTEX tex = MakeTexture(two, 2, 1);
    ASSERT_NE(tex, nullptr);
    SetTextureParameter(tex, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    SetTextureParameter(tex, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    DrawQuad2DFlip(tex, 20, 20, 40, 20, (f32)M_PI, 0, 0, 1, 1, 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(25, 30, H), 0xFFFF0000u) << "blue on the left";
    EXPECT_EQ(PixelTop(55, 30, H), 0xFF0000FFu) << "red on the right";
    // Pivot: a 20 x 20 square at (10, 10) turned half round its top-left
    // corner lands on (-10, -10)-(10, 10): only the screen's corner is covered.
    ClearWhite();
    Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    DrawQuad2DPivot(nullptr, 10, 10, 20, 20, 10, 10, (f32)M_PI, 0, 0, 1, 1, 0xFF00FF00u);
    EXPECT_EQ(PixelTop(2, 2, H), 0xFF00FF00u);
    EXPECT_EQ(PixelTop(15, 15, H), 0xFFFFFFFFu);
    ReleaseTexture(tex);
}

TEST_F(Draw2DTest, LinesStripsAndFans)
{
    const f32 p0[3] = {10, 10.5f, 0}, p1[3] = {100, 10.5f, 0};
    BindTexture(0, nullptr);
    DrawLine2D(p0, p1, 0xFF0000FFu);
    EXPECT_EQ(PixelTop(50, 10, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(50, 12, H), 0xFFFFFFFFu);
    EXPECT_EQ(RenderState.dwEnabledArrays & 0x0Du, 0x0Du) << "quad arrays on again";

    // A strip over screen vertices (pixels, y down) keeps the transforms.
    MATRIX4 projBefore = matProjection;
    tagSCREENVERTEX v[4] = {};
    const f32 xy[4][2] = {{10, 40}, {10, 60}, {50, 40}, {50, 60}};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = xy[i][0];
        v[i].y = xy[i][1];
        v[i].dwColour = 0xFFFF0000u;
        v[i].u = v[i].v = 0.5f;
    }
    const u16 idx[4] = {0, 1, 2, 3};
    u32 tris = RenderState.dwTriangles;
    DrawScreenStrip(v, 0, idx, 4);
    EXPECT_EQ(RenderState.dwTriangles, tris + 2);
    EXPECT_EQ(PixelTop(30, 50, H), 0xFFFF0000u);
    EXPECT_EQ(PixelTop(30, 35, H), 0xFFFFFFFFu);
    EXPECT_EQ(memcmp(&projBefore, &matProjection, sizeof(MATRIX4)), 0);
    // Fewer than three indices draw nothing.
    DrawScreenStrip(v, 0, idx, 2);
    EXPECT_EQ(RenderState.dwTriangles, tris + 2);

    // A fan in the current (2D, y up) transforms.
    const f32 fan[4][2] = {{80, 10}, {120, 10}, {120, 30}, {80, 30}};
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = fan[i][0];
        v[i].y = fan[i][1];
        v[i].dwColour = 0xFF00FF00u;
    }
    Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    DrawTriangleFan(v, 0, idx, 4);
    EXPECT_EQ(PixelTop(100, H - 20, H), 0xFF00FF00u);
    EXPECT_EQ(PixelTop(100, H - 40, H), 0xFFFFFFFFu);
}

TEST_F(Draw2DTest, NormalisedQuadsAndBarOverlays)
{
    const f32 uv0[2] = {0, 0}, uv1[2] = {1, 1};
    BindTexture(0, htexWhite);
    // Top edge at GL y = 1 − y: y −39 puts it at 40, down to 20.
    DrawNormalisedQuad(10, -39, 0.1f, 20, 20, uv0, uv1, 0xFF0000FFu, 0);
    EXPECT_EQ(PixelTop(20, H - 30, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(20, H - 45, H), 0xFFFFFFFFu);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));

    const struct
    {
        u32 mode;
        bool bottom, middle, top;
    } bars[] = {{1, true, false, true}, {0, true, true, true}, {2, true, true, true}, {3, false, false, false}};
    for (const auto& b : bars)
    {
        ClearWhite();
        DrawBarOverlay(b.mode, 0xFF000000u);
        EXPECT_EQ(PixelTop(64, H - 2, H) == 0xFF000000u, b.bottom) << "mode " << b.mode;
        EXPECT_EQ(PixelTop(64, H / 2, H) == 0xFF000000u, b.middle) << "mode " << b.mode;
        EXPECT_EQ(PixelTop(64, 1, H) == 0xFF000000u, b.top) << "mode " << b.mode;
    }
}

TEST_F(Draw2DTest, TextureGridShowsItsLowerRowOnASmallScreen)
{
    std::vector<u8> red(4 * 4 * 4), blue(4 * 4 * 4);
    for (int i = 0; i < 16; ++i)
    {
        red[i * 4] = 255, red[i * 4 + 3] = 255;
        blue[i * 4 + 2] = 255, blue[i * 4 + 3] = 255;
    }
    HTEX r = MakeTexture(red, 4, 4), b = MakeTexture(blue, 4, 4);
    // The first cell starts at the bottom edge and goes off screen; the third
    // reaches up from below and covers this 128 x 72 frame.
    DrawTextureGrid(r, r, b, r);
    EXPECT_EQ(PixelTop(64, 36, H), 0xFFFF0000u);
    EXPECT_EQ(PixelTop(1, 1, H), 0xFFFF0000u);
    ReleaseTexture(r);
    ReleaseTexture(b);
}

// Screen quads change depth only during the draw: mode 0 without the depth
// test, mode 1 without depth writes, others leave both alone.
TEST_F(Draw2DTest, ScreenQuadDepthModes)
{
    const f32 uv0[2] = {0, 0}, uv1[2] = {1, 1};
    const struct
    {
        u32 mode;
        bool drawn; // through a depth buffer that rejects everything
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const auto& c : cases)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        ClearWhite();
        glClearDepthf(0.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClearDepthf(1.0f);
        BindTexture(0, htexWhite);
        DrawScreenQuad(10, 10, 0.1f, 20, 20, uv0, uv1, 0xFF0000FFu, c.mode);
        EXPECT_EQ(PixelTop(20, 20, H) == 0xFF0000FFu, c.drawn) << "mode " << c.mode;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "mode " << c.mode;
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_TRUE(mask) << "mode " << c.mode;
    }
    // Mode 2 leaves a switched-off depth test and mask switched off.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    DrawScreenQuad(10, 10, 0.1f, 20, 20, uv0, uv1, 0xFF0000FFu, 2);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_FALSE(mask);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
}

TEST_F(Draw2DTest, Begin2DAndEnd2DSwitchCullingAndDepth)
{
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(RenderState.dwFrontFace, 0u);
    EXPECT_EQ(RenderState.bDepthTest, 0u);
    const f32* r = GetView2DRect();
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], (f32)H);
    EXPECT_FLOAT_EQ(r[2], (f32)W);
    EXPECT_FLOAT_EQ(r[3], 0.0f);
    End2D();
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(RenderState.dwFrontFace, (u32)GL_CW);
    EXPECT_EQ(RenderState.bDepthTest, 1u);
}
} // namespace
