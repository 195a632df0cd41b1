// The developer menu on a headless context: opening only with the DIP-switch
// bit, the game state it stands over, the game's rows first, the rows of
// this device, the cycles and switches with their labels, taps through the
// table view, the two ways of closing and what they leave behind, the
// selection and scroll kept between openings, and a log shown or left alone.
#include "FrameTestUtil.h"
#include "Core/Clock.h"
#include "Core/XFile.h"
#include "Gui/DevMenu.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
const int W = 640, H = 480;
const u32 kGameState = 7;

u32 g_dwCallbackRuns = 0;
u32 g_bCloseFromCallback = 0;

// A game row: counts its taps and may ask the menu to close.
u32 GameRow(tagCTVITEM* row)
{
    ++g_dwCallbackRuns;
    if (g_bCloseFromCallback)
        OSEnv.bDevMenuOpen = 0;
    return row ? 1 : 0;
}

void AddGameRows()
{
    pDevMenu->AddItem(nullptr, nullptr, "Cheat A", "", 0xFFFFFFFFu, 500, GameRow);
    // A row the game adds with one of the menu's own ids gets its effect.
    pDevMenu->AddItem(nullptr, nullptr, "Mirrors: 0", "", 0xFFFFFFFFu, 48, GameRow);
}

class DevMenuTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        input = new CInput();
        pInput = input;
        OSEnv.dwDipSw = DIPSW_DEVMENU;
        OSEnv.dwGameState = kGameState;
        OSEnv.dwKeyMenu = OSEnv.dwKeyBack = 0;
        OSEnv.pfnDevMenu = nullptr;
        iDevMenuSelection = -1;
        fDevMenuScroll = 0.0f;
        g_dwCallbackRuns = g_bCloseFromCallback = 0;
    }
    void TearDown() override
    {
        if (pDevMenu)
            Key();
        OSEnv.pfnDevMenu = nullptr;
        OSEnv.dwDipSw = 0;
        OSEnv.dwShowInfo = OSEnv.dwShowTexture = 0;
        pInput = nullptr;
        delete input;
        RendererFixture::TearDown();
    }
    // The menu key as the frame loop hands it over.
    void Key()
    {
        OSEnv.dwKeyMenu = 1;
        ToggleDevMenu();
    }
    std::string Label(u32 id)
    {
        tagCTVITEM* row = pDevMenu ? pDevMenu->FindItem(id) : nullptr;
        return row && row->szText1 ? row->szText1 : "(none)";
    }
    std::string Tap(u32 id, u32 action)
    {
        tagCTVITEM* row = pDevMenu->FindItem(id);
        if (!row)
            return "(no row)";
        row->dwAction = action;
        DevMenuCommand(row);
        return Label(id);
    }
    // A tap on the screen: pressed, then released a frame later, the menu
    // taking input each frame.
    void TapAt(i32 x, i32 y)
    {
        SetPointerState(2, x, y, 0, x, y);
        pInput->Update();
        ToggleDevMenu();
        SetPointerState(0, x, y, 0, x, y);
        pInput->Update();
        ToggleDevMenu();
        SetPointerState(0, x, y, 0, x, y);
        pInput->Update();
    }
    std::vector<u32> Ids()
    {
        std::vector<u32> ids;
        for (u32 i = 0; pDevMenu && i < pDevMenu->GetItemCount(); ++i)
            ids.push_back(pDevMenu->GetItem(i)->dwItemID);
        return ids;
    }
    CInput* input = nullptr;
    TempFolder tmp;
};

TEST_F(DevMenuTest, OpensOnlyWithTheDipSwitchBit)
{
    OSEnv.dwDipSw = 0;
    Key();
    EXPECT_EQ(pDevMenu, nullptr);
    EXPECT_EQ(OSEnv.dwKeyMenu, 0u) << "the key is consumed";
    EXPECT_EQ(OSEnv.dwGameState, kGameState);

    OSEnv.dwDipSw = DIPSW_DEVMENU;
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    EXPECT_EQ(OSEnv.bDevMenuOpen, 1u);
    EXPECT_EQ(OSEnv.dwGameState, (u32)GS_DEVMENU);
    EXPECT_EQ(OSEnv.dwDevMenuGameState, kGameState);
    // Half the screen wide, four rows of three line heights, 8 pixels from
    // the left and bottom edges.
    const i32 n = (i32)(GetFontLineHeight(GetDefaultFont()) * 3.0f);
    EXPECT_EQ(pDevMenu->GetCellHeight(), n);
    EXPECT_EQ(pDevMenu->rcView[0], 8);
    EXPECT_EQ(pDevMenu->rcView[1], H - (4 * n + 8));
    EXPECT_EQ(pDevMenu->rcView[2], W / 2);
    EXPECT_EQ(pDevMenu->rcView[3], 4 * n);
}

// With a design size the rows keep to the part of the frame the scene is
// drawn into: 8 pixels from its left and bottom edges, half its width; a
// scene too low for four rows shows fewer, all inside it.
TEST_F(DevMenuTest, RowsLieInTheScenesFrame)
{
    struct Case
    {
        u32 vw, vh;         // design size, centred in the 640 x 480 frame
        i32 fx, fy, fw, fh; // the scene's part of the frame
        const char* what;
    } const cases[] = {
        {640, 360, 0, 60, 640, 360, "a wide scene: bars above and below"},
        {480, 480, 80, 0, 480, 480, "a narrow scene: bars at the sides"},
        {800, 600, 0, 0, 640, 480, "a scene larger than the frame: cut to it"},
        {640, 100, 0, 190, 640, 100, "a scene too low for four rows"},
    };
    const tagVIRTUALRES saved = VirtualRes;
    const u32 savedOn = RenderState.bVirtualRes;
    const i32 n = (i32)(GetFontLineHeight(GetDefaultFont()) * 3.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RenderState.bVirtualRes = 1;
        VirtualRes.dwRealWidth = W;
        VirtualRes.dwRealHeight = H;
        VirtualRes.dwVirtualWidth = c.vw;
        VirtualRes.dwVirtualHeight = c.vh;
        VirtualRes.iOffsetX = (W - (i32)c.vw) / 2;
        VirtualRes.iOffsetY = (H - (i32)c.vh) / 2;
        VirtualRes.bEntered = 0;
        Key();
        ASSERT_NE(pDevMenu, nullptr);
        const i32* v = pDevMenu->rcView;
        EXPECT_EQ(v[0], c.fx + 8);
        EXPECT_EQ(v[2], c.fw / 2);
        EXPECT_EQ(v[1] + v[3], c.fy + c.fh - 8) << "8 pixels above the scene's bottom edge";
        EXPECT_GE(v[1], c.fy) << "below the scene's top edge";
        EXPECT_EQ(v[3] % n, 0) << "whole rows";
        if (c.fh >= 4 * n + 16)
            EXPECT_EQ(v[3], 4 * n);
        else
            EXPECT_LT(v[3], 4 * n);
        Key();
    }
    VirtualRes = saved;
    RenderState.bVirtualRes = savedOn;
}

// Over a GUI menu drawn into a band of the frame (its 16:9 scene in a 4:3
// frame) the rows and their letters are those of the menu's scene: the font
// is sized for the 480-line frame, the rows for the 360-line scene.
TEST_F(DevMenuTest, OverAGuiMenuTheRowsLetterForItsScene)
{
    const f32 line = GetFontLineHeight(GetDefaultFont());
    struct Case
    {
        u32 sceneHeight; // 0: no GUI menu
        f32 letters;
    } const cases[] = {{0, 1.0f}, {480, 1.0f}, {360, 0.75f}, {240, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("scene height " + std::to_string(c.sceneHeight));
        SetGuiMenuScene(c.sceneHeight, 1280, 720);
        Key();
        ASSERT_NE(pDevMenu, nullptr);
        EXPECT_EQ(pDevMenu->GetCellHeight(), (i32)(line * 3.0f * c.letters));
        EXPECT_FLOAT_EQ(pDevMenu->fFontScale, c.letters);
        Key();
    }
    SetGuiMenuScene(0, 0, 0);
}

TEST_F(DevMenuTest, GameRowsFirstThenTheMenusOwn)
{
    OSEnv.pfnDevMenu = AddGameRows;
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    const std::vector<u32> expected = {500, 48, 176, 96, 192, 177, 16, 18, 19, 20, 22, 8, 12, 24, 32, 40, 95, 162,
                                       152, 202, 184, 204, 206, 208};
    EXPECT_EQ(Ids(), expected) << "no multisample row on a device without multisampled targets";
    EXPECT_EQ(Label(176), "Show Info: 0");
    EXPECT_EQ(Label(24), bFog ? "Fog On" : "Fog Off");
    EXPECT_EQ(Label(184), "Dump Textures");
    EXPECT_EQ(Label(208), "Exit Menu");
    EXPECT_EQ(Label(177), "Texture: 0\n");
}

TEST_F(DevMenuTest, CyclesAndSwitchesWithTheirLabels)
{
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    tagRENDERSTATE& rs = RenderState;
    const u32 right = TV_ACTION_RIGHT, left = TV_ACTION_LEFT;

    rs.dwBloom = 0;
    EXPECT_EQ(Tap(32, right), "Bloom: 1");
    EXPECT_EQ(Tap(32, right), "Bloom: 2");
    EXPECT_EQ(Tap(32, right), "Bloom: 0");
    EXPECT_EQ(Tap(32, left), "Bloom: 2") << "the left half counts down";
    EXPECT_EQ(rs.dwBloom, 2u);
    rs.dwBloom = 0;

    // The texture viewer runs from 0 to the texture count.
    const u32 count = GetTextureCount();
    ASSERT_GT(count, 0u);
    OSEnv.dwShowTexture = count;
    EXPECT_EQ(Tap(177, right), "Texture: 0\n");
    const std::string last = std::string("Texture: ") + std::to_string(count) + "\n" +
                             GetTextureName(GetTextureByIndex(count - 1));
    EXPECT_EQ(Tap(177, left), last);
    EXPECT_EQ(OSEnv.dwShowTexture, count);
    OSEnv.dwShowTexture = 0;

    const struct
    {
        u32 id, before, action, after;
        const char* label;
    } cases[] = {
        {176, 3, right, 0, "Show Info: 0"},
        {176, 0, left, 3, "Show Info: 3"},
        {40, 4, right, 0, "Blur: 0"},
        {162, 0, left, 3, "Pad Mode: 0x00000003"},
    };
    for (const auto& c : cases)
    {
        u32* word = c.id == 176 ? &OSEnv.dwShowInfo : c.id == 40 ? &rs.dwBlur : &pInput->Pad.dwFlags;
        *word = c.before;
        EXPECT_EQ(Tap(c.id, c.action), c.label) << c.id;
        EXPECT_EQ(*word, c.after) << c.id;
    }
    OSEnv.dwShowInfo = 0;

    // Switches flip; the rebuilt programs still draw.
    const u32 fog = bFog;
    EXPECT_EQ(Tap(24, right), fog ? "Fog Off" : "Fog On");
    EXPECT_EQ(bFog, fog ? 0u : 1u);
    EXPECT_EQ(Tap(24, left), fog ? "Fog On" : "Fog Off") << "a switch flips on either half";
    EXPECT_NE(glpBasic.dwProgram, 0u);
    const u32 cap = bFrameCap;
    EXPECT_EQ(Tap(96, right), cap ? "Sync Off" : "Sync On");
    bFrameCap = cap;
}

// Rows of the menu's ids that only the game may add: the S-Flags' top two
// bits and the multisample pair.
TEST_F(DevMenuTest, RowsAddedByTheGame)
{
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    tagRENDERSTATE& rs = RenderState;
    const struct
    {
        u32 id, before, action, after;
        const char* label;
    } cases[] = {
        {70, 0xC0001234u, TV_ACTION_RIGHT, 0x00001234u, "S-Flags: 00001234"},
        {70, 0x00001234u, TV_ACTION_LEFT, 0xC0001234u, "S-Flags: c0001234"},
        {70, 0x40000001u, TV_ACTION_RIGHT, 0x80000001u, "S-Flags: 80000001"},
        {34, 0, TV_ACTION_RIGHT, 4, "Multisample On"},
        {34, 4, TV_ACTION_RIGHT, 0, "Multisample Off"},
        {48, 2, TV_ACTION_RIGHT, 0, "Mirrors: 0"},
    };
    for (const auto& c : cases)
    {
        u32* word = c.id == 70 ? &rs.dwSFlags : c.id == 34 ? &rs.dwMultisample : &rs.dwMirrors;
        *word = c.before;
        tagCTVITEM* row = pDevMenu->AddItem(nullptr, nullptr, "?", "", 0xFFFFFFFFu, c.id, nullptr);
        ASSERT_NE(row, nullptr);
        row->dwAction = c.action;
        EXPECT_EQ(DevMenuCommand(row), 1u);
        EXPECT_EQ(*word, c.after) << c.id << " from " << std::hex << c.before;
        EXPECT_STREQ(row->szText1, c.label);
        pDevMenu->RemoveItem(row);
    }
    rs.dwSFlags = rs.dwMultisample = rs.dwMirrors = 0;

    // Ids outside the menu's range, or without an effect, do nothing.
    for (u32 id : {0u, 1u, 3u, 100u, 209u, 500u})
    {
        tagCTVITEM* row = pDevMenu->AddItem(nullptr, nullptr, "same", "", 0xFFFFFFFFu, id, nullptr);
        EXPECT_EQ(DevMenuCommand(row), 1u) << id;
        EXPECT_STREQ(row->szText1, "same") << id;
        pDevMenu->RemoveItem(row);
    }
}

TEST_F(DevMenuTest, ClosingAndReopening)
{
    // The first opening: no selection, no scroll.
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    EXPECT_EQ(pDevMenu->GetSelection(), -1);
    EXPECT_EQ(pDevMenu->GetScroll(), 0.0f);
    pDevMenu->SetSelection(5);
    pDevMenu->SetScroll(37.0f);
    // Closing with the key drops a pending back key.
    OSEnv.dwKeyBack = 1;
    Key();
    EXPECT_EQ(pDevMenu, nullptr);
    EXPECT_EQ(OSEnv.bDevMenuOpen, 0u);
    EXPECT_EQ(OSEnv.dwKeyBack, 0u);
    EXPECT_EQ(OSEnv.dwGameState, kGameState) << "the game state comes back";

    Key();
    ASSERT_NE(pDevMenu, nullptr);
    EXPECT_EQ(pDevMenu->GetSelection(), 5) << "reopened where it was left";
    EXPECT_EQ(pDevMenu->GetScroll(), 37.0f);

    // "Exit Menu" tapped on screen closes it and keeps the back key.
    const u32 exitIndex = pDevMenu->GetItemCount() - 1;
    pDevMenu->SetScroll(1e9f);
    const i32 scroll = (i32)pDevMenu->GetScroll();
    const i32 n = pDevMenu->GetCellHeight();
    const i32 y = pDevMenu->rcView[1] + (i32)exitIndex * n - scroll + n / 2;
    OSEnv.dwKeyBack = 1;
    TapAt(8 + W / 8, y);
    EXPECT_EQ(pDevMenu, nullptr) << "Exit Menu closes";
    EXPECT_EQ(OSEnv.dwKeyBack, 1u);
    EXPECT_EQ(OSEnv.dwGameState, kGameState);
    EXPECT_EQ(iDevMenuSelection, (i32)exitIndex);
    OSEnv.dwKeyBack = 0;
}

// The frame's end runs the menu's font pair only while the menu is open:
// closed, the font selection stays as the frame left it; open, the pair
// ends on the font selected before the default one (the fonts' own rule).
// The open flag it goes by follows the table view through every way of
// opening and closing, a game row's close request among them.
TEST_F(DevMenuTest, TheFramesFontPairRunsOnlyWhileTheMenuIsOpen)
{
    InstallDevMenu();
    OSEnv.pfnDevMenu = AddGameRows;
    HFNT other = GetFont("Data/Res/Fnt/Mini13");
    ASSERT_NE(other, nullptr);
    auto frame = [] {
        BeginFrame(0);
        BeginScene();
        EndScene();
        EndFrame();
        return GetCurrentFont();
    };
    // A tap on the game's row `index` (0 closes when asked to, 1 is Mirrors).
    auto tapRow = [&](i32 index, bool close) {
        ASSERT_NE(pDevMenu, nullptr);
        g_bCloseFromCallback = close ? 1 : 0;
        const i32 n = pDevMenu->GetCellHeight(), top = pDevMenu->rcView[1];
        TapAt(8 + W / 3, top + index * n + n / 2);
        g_bCloseFromCallback = 0;
    };
    const struct
    {
        const char* what;
        std::function<void()> step;
        bool open;
    } steps[] = {
        {"not opened yet", [] {}, false},
        {"opened with the key", [&] { Key(); }, true},
        {"a row tapped", [&] { tapRow(1, false); }, true},
        {"closed by a game row's callback", [&] { tapRow(0, true); }, false},
        {"opened again", [&] { Key(); }, true},
        {"closed with the key", [&] { Key(); }, false},
    };
    for (const auto& s : steps)
    {
        s.step();
        ASSERT_EQ(pDevMenu != nullptr, s.open) << s.what;
        EXPECT_EQ(OSEnv.bDevMenuOpen, s.open ? 1u : 0u) << s.what;
        SelectFont(other);
        SelectFont(nullptr);
        EXPECT_EQ(frame(), s.open ? other : GetDefaultFont()) << s.what;
    }
    RenderState.dwMirrors = 0;
    ReleaseFont(other);
    pfnToggleDevMenu = nullptr;
    pfnDrawDevMenu = nullptr;
}

TEST_F(DevMenuTest, GameRowsRunTheirCallbacksAndMayClose)
{
    OSEnv.pfnDevMenu = AddGameRows;
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    const i32 n = pDevMenu->GetCellHeight(), top = pDevMenu->rcView[1];
    // Row 1 (id 48): the callback runs and the row passes on to the menu.
    RenderState.dwMirrors = 0;
    TapAt(8 + W / 3, top + n + n / 2);
    EXPECT_EQ(g_dwCallbackRuns, 1u);
    EXPECT_EQ(RenderState.dwMirrors, 1u);
    ASSERT_NE(pDevMenu, nullptr);
    EXPECT_EQ(Label(48), "Mirrors: 1");
    // Row 0: its callback clears the open flag, so the menu closes.
    g_bCloseFromCallback = 1;
    TapAt(8 + W / 3, top + n / 2);
    EXPECT_EQ(g_dwCallbackRuns, 2u);
    EXPECT_EQ(pDevMenu, nullptr);
    EXPECT_EQ(OSEnv.dwGameState, kGameState);
    RenderState.dwMirrors = 0;
}

// The text of the last system box printed to standard error (the boxes are
// answered at once in the tests); "(none)" without one.
std::string BoxText(const std::string& err)
{
    const std::string head = "message box (information, OK): ";
    const size_t at = err.rfind(head);
    if (at == std::string::npos)
        return "(none)";
    const size_t from = at + head.size();
    const size_t to = err.find("\n[", from);
    return err.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The lines "<prefix>first" to "<prefix>last", each ended by a line feed.
std::string Numbered(const std::string& prefix, int first, int last)
{
    std::string out;
    for (int i = first; i <= last; ++i)
        out += prefix + std::to_string(i) + "\n";
    return out;
}

// The log's recent end in the system box: its last byte gives way to the
// terminator, and the box is asked to keep the end (how it lays that out
// with its font is msgbox_text_test's); without a display it prints what it
// would show with its usual font, 6 pixels a character: as many of the last
// lines as it shows whole (40 rows of 86 columns), a first row "..." when
// earlier ones are left out. A zero byte in the log does not hide the lines
// after it. An empty or missing log shows nothing.
TEST_F(DevMenuTest, ShowLogShowsTheLogsEndOrNothing)
{
    Key();
    ASSERT_NE(pDevMenu, nullptr);
    CXFile* layer = new CXFile("", "");
    ASSERT_EQ(pXFile, layer);
    const struct
    {
        const char* name;
        std::string text;  // the log file, none for null shown
        std::string shown; // "(none)": no box
    } cases[] = {
        {"missing", "", "(none)"},
        {"empty", "", "(none)"},
        {"two lines", "first line\nlast line!", "first line\nlast line"},
        {"a hundred lines", Numbered("line ", 1, 100), "...\n" + Numbered("line ", 62, 99) + "line 100"},
        {"a zero byte", std::string("one\0two\nthree\n", 14), "one?two\nthree"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".txt";
        if (strcmp(c.name, "missing") != 0)
        {
            FILE* out = fopen((tmp / name).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            fwrite(c.text.data(), 1, c.text.size(), out);
            fclose(out);
        }
        SafeCopy(OSEnv.szLogPath, sizeof(OSEnv.szLogPath), (tmp / name).c_str());
        OSEnv.dwMsgResult = -7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Tap(206, TV_ACTION_RIGHT), "Show Log");
        const std::string shown = BoxText(testing::internal::GetCapturedStderr());
        EXPECT_NE(pDevMenu, nullptr) << "the menu stays open";
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(OSEnv.dwMsgResult != -7, c.shown != "(none)") << "a box was shown, or none";
        // What the box takes whole: 40 rows of at most 86 columns, 4096 bytes.
        size_t rows = 1, column = 0;
        for (char ch : shown)
        {
            column = ch == '\n' ? 0 : column + 1;
            rows += ch == '\n';
            EXPECT_LE(column, 86u);
            EXPECT_NE(ch, '\t');
        }
        EXPECT_LE(rows, 40u);
        EXPECT_LE(shown.size(), 4096u);
    }
    delete layer;
    OSEnv.szLogPath[0] = 0;
}
} // namespace
