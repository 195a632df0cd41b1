// Layout of a dialog file on four screens (1280x720, 1600x720, 1024x768,
// 720x1280): every widget's hit rectangle and picture slots, the table's view
// and cell rectangles and the canvas values against the layout formulas,
// worked out here from the pictures' pixel sizes (made by ImageMagick) and
// the file's design values, not taken from the code.
#include "GuiTestKit.h"
#include "Gui/GuiDialog.h"
#include "Gui/GuiWidgets.h"
#include "Gui/TableView.h"
#include "Render/Font.h"
#include "Render/VirtualRes.h"
#include "Render/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace guitest;

namespace
{
const f32 kDW = 1280.0f, kDH = 720.0f; // the canvas of the file

struct Pic
{
    const char* name;
    int w, h;
};
const Pic kPics[] = {{"back.png", 640, 360}, {"btn.png", 200, 80}, {"btnp.png", 180, 90}, {"btnd.png", 200, 80},
                     {"chk.png", 40, 40},    {"bar.png", 300, 30}, {"table.png", 500, 400}};

Pic Size(const std::string& name)
{
    for (const Pic& p : kPics)
        if (name == p.name)
            return p;
    return {"", 0, 0};
}

// One widget line of the file.
struct Line
{
    const char* type;
    u32 id;
    u32 flags;
    f32 x, y, w, h;
    std::vector<std::string> pics;
};

const std::vector<Line> kLines = {
    {"Bkgd", 1, 0x0, 0, 0, 0, 0, {"back.png"}},
    {"Button", 2, 0x0, 100, 200, 0, 0, {"btn.png", "btnp.png", "btnd.png"}},
    {"Button", 3, 0x1, 100, 300, 0, 0, {"btn.png"}},       // no aspect correction
    {"Button", 4, 0x3, 100, 400, 0, 0, {"btn.png"}},       // 0x2 overrides 0x1
    {"Button", 5, 0x10, 640, 360, 0, 0, {"btn.png"}},      // positions by the aspect too
    {"Button", 6, 0x20, 100, 500, 300, 90, {"btn.png"}},   // anchored at the bottom right
    {"Button", 7, 0x0, 100, 500, 300, 90, {"btn.png"}},    // w, h without 0x20: no effect
    {"Button", 8, 0x30, 900, 600, 100, 50, {"btnp.png"}},  // both
    {"Check", 9, 0x0, 800, 100, 0, 0, {"chk.png", "chk.png"}},
    {"Radio", 10, 0x10000000, 800, 200, 0, 0, {"chk.png"}},
    {"Progress", 11, 0x1, 800, 300, 0, 0, {"bar.png"}},
    {"Table", 12, 0x0, 200, 100, 0, 0, {"table.png"}},
};

std::string FileText()
{
    std::string s = "[Canvas]\r\nCanvas=1280 720\r\n[Dialog]\r\n";
    for (const Line& l : kLines)
    {
        char buf[512];
        snprintf(buf, sizeof(buf), "%s=%u %x %g %g %g %g 0.1 0.2 1.0 IDS_LABEL", l.type, l.id, l.flags, l.x, l.y, l.w,
                 l.h);
        s += buf;
        for (const std::string& p : l.pics)
            s += " " + p;
        s += "\r\n";
    }
    return s;
}

struct Expected
{
    RECTF rc;
    f32 slotX, slotY, slotW, slotH; // slot 0
    i32 view[4];                    // tables only
};

// The formulas: picture sizes in design units over the canvas, corrected by
// the aspect factor (width divided when it is at least 1, height multiplied
// when below); buttons with 0x10 move their x (or y) by the factor, 0x20
// puts the bottom-right corner at x + w, y + h; check boxes, radio buttons
// and progress bars double the right edge of their hit rectangle; a table's
// view is its picture inset by 5 % and 10 %, in screen pixels.
Expected Expect(const Line& l, f32 sw, f32 sh)
{
    const f32 fix = (sw / sh) / (kDW / kDH);
    const f32 a = ((l.flags & 1) && !(l.flags & 2)) ? 1.0f : fix;
    f32 w = 0, h = 0, sw0 = 0, sh0 = 0;
    for (size_t i = 0; i < l.pics.size(); ++i)
    {
        Pic p = Size(l.pics[i]);
        f32 pw = p.w / kDW, ph = p.h / kDH;
        if (a < 1)
            ph = ph * a;
        else
            pw = pw / a;
        w = std::max(w, pw);
        h = std::max(h, ph);
        if (i == 0)
            sw0 = pw, sh0 = ph;
    }
    Expected e{};
    f32 left = l.x / kDW, top = l.y / kDH;
    f32 sx = left, sy = top;
    std::string type = l.type;
    if (type == "Button" && (l.flags & 0x10))
    {
        if (a >= 1)
            left /= a, sx /= a;
        else
            top *= a, sy *= a;
    }
    if (type == "Button" && (l.flags & 0x20))
    {
        f32 dx = (l.x + l.w) / kDW - (left + w), dy = (l.y + l.h) / kDH - (top + h);
        left += dx, top += dy, sx += dx, sy += dy;
    }
    e.rc = {left, top, left + w, top + h};
    if (type == "Check" || type == "Radio" || type == "Progress")
        e.rc.right = 2 * (left + w);
    e.slotX = sx, e.slotY = sy, e.slotW = sw0, e.slotH = sh0;
    if (type == "Table")
    {
        e.view[0] = (i32)((sx + 0.05f * sw0) * sw);
        e.view[1] = (i32)((sy + 0.1f * sh0) * sh);
        e.view[2] = (i32)(0.9f * sw0 * sw);
        e.view[3] = (i32)(0.8f * sh0 * sh);
    }
    return e;
}

class GuiLayoutTest : public GuiFixture, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(GuiLayoutTest, RectanglesFollowTheFormulas)
{
    const int sw = GetParam().first, sh = GetParam().second;
    Start(sw, sh);
    if (IsSkipped())
        return;
    for (const Pic& p : kPics)
        Picture(p.name, p.w, p.h);
    Texts("[en]\r\nIDS_LABEL=Label\r\n");
    CGuiDialog dlg(DialogFile("layout.ini", FileText()).c_str(), nullptr);

    const f32 fix = ((f32)sw / sh) / (kDW / kDH);
    EXPECT_EQ(GuiDesignWidth, 1280);
    EXPECT_EQ(GuiDesignHeight, 720);
    EXPECT_NEAR(GuiAspectFix, fix, 1e-5);
    EXPECT_NEAR(GuiTextScale, std::max(1.0f, std::min(sh / kDH, sw / kDW)), 1e-5);
    ASSERT_EQ(dlg.Widgets.dwCount, kLines.size());

    const CImage* w = dlg.Widgets.pHead;
    for (const Line& l : kLines)
    {
        SCOPED_TRACE(std::string(l.type) + " " + std::to_string(l.id) + " at " + std::to_string(sw) + "x" +
                     std::to_string(sh));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->dwID, l.id);
        Expected e = Expect(l, (f32)sw, (f32)sh);
        EXPECT_NEAR(w->rc.left, e.rc.left, 1e-5);
        EXPECT_NEAR(w->rc.top, e.rc.top, 1e-5);
        EXPECT_NEAR(w->rc.right, e.rc.right, 1e-5);
        EXPECT_NEAR(w->rc.bottom, e.rc.bottom, 1e-5);
        EXPECT_NEAR(w->Images[0].x, e.slotX, 1e-5);
        EXPECT_NEAR(w->Images[0].y, e.slotY, 1e-5);
        EXPECT_NEAR(w->Images[0].width, e.slotW, 1e-5);
        EXPECT_NEAR(w->Images[0].height, e.slotH, 1e-5);
        EXPECT_STREQ(w->szCaption, "Label");
        std::string type = l.type;
        if (type == "Check" || type == "Radio" || type == "Progress")
            EXPECT_FLOAT_EQ(w->fTextX, 1.15f);
        else
            EXPECT_FLOAT_EQ(w->fTextX, 0.1f);
        if (type == "Table")
        {
            const CTableView* t = static_cast<const CImageTable*>(w)->pTable;
            ASSERT_NE(t, nullptr);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(t->rcView[i], e.view[i]) << "view " << i;
            EXPECT_EQ(t->rcCell[0], 0);
            EXPECT_EQ(t->rcCell[1], 0);
            EXPECT_EQ(t->rcCell[2], e.view[2]);
            EXPECT_EQ(t->rcCell[3], e.view[3] / 4);
            EXPECT_FLOAT_EQ(t->fFontScale, 0.75f);
            EXPECT_FLOAT_EQ(t->fTitleScale, 1.25f);
        }
        w = w->next;
    }
    // On the design aspect the pictures keep their proportions: a 200 x 80
    // button is 2.5 times as wide as high in pixels.
    if (sw * 720 == sh * 1280)
    {
        const CImage* b = dlg.Find(2);
        EXPECT_NEAR(b->Images[0].width * sw / (b->Images[0].height * sh), 2.5f, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GuiLayoutTest,
                         ::testing::Values(std::make_pair(1280, 720), std::make_pair(1600, 720),
                                           std::make_pair(1024, 768), std::make_pair(720, 1280)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& i) {
                             return std::to_string(i.param.first) + "x" + std::to_string(i.param.second);
                         });

// A screen smaller than the design keeps the text scale at 1; a missing or
// non-positive canvas falls back to the screen size.
TEST_F(GuiFixture, CanvasValuesAndFallbacks)
{
    Start(640, 360);
    if (IsSkipped())
        return;
    struct Case
    {
        const char* canvas;
        i32 w, h;
        f32 fix, textScale;
    } cases[] = {
        {"Canvas=1280 720", 1280, 720, 1.0f, 1.0f},
        {"Canvas=320 240", 320, 240, (640.0f / 360) / (320.0f / 240), 1.5f},
        {"Canvas=0 720", 640, 360, 1.0f, 1.0f},
        {"Canvas=-5 -5", 640, 360, 1.0f, 1.0f},
        {"Canvas=abc", 640, 360, 1.0f, 1.0f},
        {"", 640, 360, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.canvas);
        CGuiDialog dlg(DialogFile("c.ini", std::string("[Canvas]\n") + c.canvas + "\n[Dialog]\n").c_str(), nullptr);
        EXPECT_EQ(GuiDesignWidth, c.w);
        EXPECT_EQ(GuiDesignHeight, c.h);
        EXPECT_NEAR(GuiAspectFix, c.fix, 1e-5);
        EXPECT_NEAR(GuiTextScale, c.textScale, 1e-5);
    }
}
// A GUI menu drawn into its scene, the 16:9 part of the frame, shows the
// menu of the game's design size scaled: the engine font is sized for the
// frame's height, the menu's letters for the scene's, at the text scale of
// the menu at its design size (1 at 720 lines, 1.5 at 1080). 16:9 frames,
// whose scene is the whole frame, keep the text scale of the screen.
TEST_F(GuiFixture, AMenuSceneLettersForItsHeight)
{
    Start(1280, 720);
    if (IsSkipped())
        return;
    Picture("table.png", 500, 400);
    const std::string file = DialogFile("scene.ini", "[Canvas]\nCanvas=1280 720\n[Dialog]\n"
                                                     "Table=12 0 200 100 0 0 0 0 1 - table.png\n");
    struct Case
    {
        u32 frameW, frameH, sceneW, sceneH, designW, designH;
        f32 textScale, letters;
        const char* what;
    } const cases[] = {
        {1280, 720, 1280, 720, 1280, 720, 1.0f, 1.0f, "16:9 at 720 lines"},
        {1920, 1080, 1920, 1080, 1920, 1080, 1.5f, 1.0f, "16:9 at 1080 lines"},
        {1680, 720, 1280, 720, 1280, 720, 1.0f, 1.0f, "wider than 16:9: bars at the sides"},
        {960, 720, 960, 544, 1280, 720, 544.0f / 720, 544.0f / 720, "4:3 at 720 lines"},
        {1232, 720, 1232, 696, 1280, 720, 696.0f / 720, 696.0f / 720, "1024x600 at 720 lines"},
        {1440, 1080, 1440, 816, 1920, 1080, 1.5f * 816 / 1080, 816.0f / 1080, "4:3 at 1080 lines"},
        {1280, 1024, 1280, 720, 1280, 720, 720.0f / 1024, 720.0f / 1024, "5:4: the font made for 1024 lines"},
        {640, 480, 640, 360, 856, 480, 0.75f, 0.75f, "4:3 at 480 lines"},
        {1600, 900, 1600, 904, 1600, 900, 1.25f, 1.0f, "a scene rounded past the frame"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The fonts sized for the frame, as at start; the dialog loaded in
        // the scene, as the menu loads it.
        SetRealFrameSize(c.frameW, c.frameH);
        ASSERT_EQ(InitFonts("Data/Res/Fnt/Mini"), 1);
        SetScreen((int)c.sceneW, (int)c.sceneH);
        SetGuiMenuScene(c.sceneH, c.designW, c.designH);
        EXPECT_NEAR(GetGuiMenuLetterScale(), c.letters, 1e-5);
        CGuiDialog dlg(file.c_str(), nullptr);
        EXPECT_NEAR(GuiTextScale, c.textScale, 1e-5);
        const CImage* w = dlg.Find(12);
        ASSERT_NE(w, nullptr);
        EXPECT_NEAR(static_cast<const CImageTable*>(w)->pTable->fFontScale, 0.75f * c.letters, 1e-5)
            << "the rows letter with the buttons";
        if (c.frameW * 9 == c.frameH * 16)
        {
            EXPECT_EQ(GuiTextScale, c.textScale) << "16:9 as without a scene";
        }
    }
    // Without a scene (a dialog over a picture menu) the screen decides.
    SetGuiMenuScene(0, 0, 0);
    SetRealFrameSize(960, 720);
    InitFonts("Data/Res/Fnt/Mini");
    SetScreen(1280, 720);
    EXPECT_EQ(GetGuiMenuLetterScale(), 1.0f);
    CGuiDialog dlg(file.c_str(), nullptr);
    EXPECT_EQ(GuiTextScale, 1.0f);
}
} // namespace
