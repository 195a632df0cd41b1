// The status toast and the engine-information overlay on a headless context,
// read back over a clock the test moves: the toast's brightness over its five
// seconds, a new text restarting it, held while text entry runs, log lines
// shown as data; the overlay's texts and the texture viewer's orientation.
#include "FrameTestUtil.h"
#include "StatusCatcher.h"
#include "Core/Log.h"
#include "Gui/MessageBox.h"
#include "Render/Font.h"
#include "Render/RenderTarget.h"
#include "Render/StatusInfo.h"
#include "Render/Texture.h"
#include "Shell/PVRShell.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace frametest;

namespace
{
const int W = 480, H = 320;

u32 g_dwNowMs = 0;
u32 TestTime()
{
    return g_dwNowMs;
}

class StatusTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        g_dwNowMs = 100000;
        ShellSetTimeSource(TestTime);
        // The toast itself, not the test log's catcher, takes the texts.
        CatchStatus(false);
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        OSEnv.bTextInput = 0;
    }
    void TearDown() override
    {
        bStatusActive = 0;
        OSEnv.bTextInput = 0;
        OSEnv.dwShowInfo = OSEnv.dwShowTexture = 0;
        RendererFixture::TearDown();
        ShellSetTimeSource(nullptr);
    }
    // Seconds after a start time (in ms).
    void At(u32 startMs, f32 seconds) { g_dwNowMs = startMs + (u32)(seconds * 1000.0f + 0.5f); }
    // One whole frame with nothing but the overlays.
    void Frame()
    {
        BeginFrame(0);
        BeginScene();
        EndScene();
        EndFrame();
        glDisable(GL_SCISSOR_TEST);
    }
    // The brightest red value and the lit pixels (red above 16) in a band of
    // rows (from the top).
    void Band(int y0, int y1, int* brightest, int* lit)
    {
        std::vector<u8> px = ReadTopDown(W, H);
        *brightest = *lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < W; ++x)
            {
                const int r = px[((size_t)y * W + x) * 4];
                *brightest = r > *brightest ? r : *brightest;
                *lit += r > 16;
            }
    }
    int ToastBrightness()
    {
        int b = 0, n = 0;
        Band(H / 2, H, &b, &n);
        return n > 10 ? b : 0;
    }
};

// The renderer's start writes the message box's style defaults, so that a
// style (and font) set during an earlier start is not kept.
TEST_F(StatusTest, RendererStartWritesTheMessageBoxDefaults)
{
    if (!started)
        return;
    auto expectDefaults = [](const char* when) {
        EXPECT_EQ(MsgBoxStyle.hFont, nullptr) << when;
        EXPECT_EQ(MsgBoxStyle.dwPanelColour, 0xFFFFFFFFu) << when;
        EXPECT_EQ(MsgBoxStyle.dwTextColour, 0xFF000000u) << when;
        EXPECT_EQ(MsgBoxStyle.dwFontFlags, 0u) << when;
        EXPECT_FLOAT_EQ(MsgBoxStyle.fWidth, 0.32f) << when;
    };
    expectDefaults("after the start");
    HFNT font = CreateFont("Data/Res/Fnt/Hud", 20.0f, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_NE(font, nullptr);
    SetMessageBoxStyle(font, 0xC0FFFFFFu, 0xFFFF00FFu, 2, 0.5f);
    EXPECT_EQ(MsgBoxStyle.hFont, font);
    EXPECT_EQ(MsgBoxStyle.dwTextColour, 0xFFFF00FFu);
    ShutdownRenderer();
    ASSERT_EQ(InitRenderer(), 1);
    expectDefaults("after a second start");
}

TEST_F(StatusTest, ToastFadesOverFiveSeconds)
{
    const u32 start = g_dwNowMs;
    SetStatusMessage("%s", "Status text");
    EXPECT_EQ(OSEnv.pfnStatus, &SetStatusMessage);
    // 255 x Impulse(t, 2): brightest at 0.5 s, 188 at 1 s, nearly gone at 3.
    const struct
    {
        f32 t;
        int low, high;
    } cases[] = {{0.5f, 250, 255}, {1.0f, 180, 195}, {3.0f, 0, 16}};
    for (const auto& c : cases)
    {
        At(start, c.t);
        Frame();
        const int b = ToastBrightness();
        EXPECT_GE(b, c.low) << "at " << c.t << " s";
        EXPECT_LE(b, c.high) << "at " << c.t << " s";
        EXPECT_EQ(bStatusActive, 1u);
    }
    At(start, 5.1f);
    Frame();
    EXPECT_EQ(bStatusActive, 0u) << "removed after five seconds";
    EXPECT_EQ(ToastBrightness(), 0);
    int b = 0, n = 0;
    Band(0, H / 2, &b, &n);
    EXPECT_EQ(n, 0) << "nothing is drawn in the upper half";
}

TEST_F(StatusTest, NewTextRestartsTheTiming)
{
    const u32 start = g_dwNowMs;
    SetStatusMessage("first %d", 1);
    At(start, 2.0f);
    const u32 second = g_dwNowMs;
    SetStatusMessage("second %d", 2);
    EXPECT_STREQ(szStatusText, "second 2");
    At(second, 0.5f);
    Frame();
    EXPECT_GE(ToastBrightness(), 250) << "brightest half a second after the new text";
    At(second, 4.9f);
    Frame();
    EXPECT_EQ(bStatusActive, 1u) << "6.9 s after the first, 4.9 s after the second";
    At(second, 5.1f);
    Frame();
    EXPECT_EQ(bStatusActive, 0u);
}

TEST_F(StatusTest, HeldWhileTextEntryRuns)
{
    const u32 start = g_dwNowMs;
    OSEnv.bTextInput = 1;
    SetStatusMessage("%s", "Nam");
    At(start, 9.0f);
    Frame();
    EXPECT_EQ(bStatusActive, 1u) << "the toast stays while the entry runs";
    // Each typed character shows the text anew.
    const u32 typed = g_dwNowMs;
    SetStatusMessage("%s", "Name");
    At(typed, 1.0f);
    Frame();
    EXPECT_GE(ToastBrightness(), 180);
    OSEnv.bTextInput = 0;
    At(typed, 5.5f);
    Frame();
    EXPECT_EQ(bStatusActive, 0u) << "the entry ended: the toast goes";
}

TEST_F(StatusTest, TextIsCutAndLogLinesAreData)
{
    const std::string longText(1500, 'x');
    SetStatusMessage("%s", longText.c_str());
    EXPECT_EQ(std::string(szStatusText), longText.substr(0, 1023));

    TempFolder tmp;
    CLog* const saved = pLog;
    CLog* log = new CLog((tmp / "log.txt").c_str(), 4);
    pLog = log;
    // A file name from data with format characters in it.
    pLog->Printf(0, "%s: NOT found", "Data/%s%n%x.png");
    EXPECT_STREQ(szStatusText, "Data/%s%n%x.png: NOT found\n");
    EXPECT_EQ(bStatusActive, 1u);
    pLog->Printf(3, "%s", "not for the player");
    EXPECT_STREQ(szStatusText, "Data/%s%n%x.png: NOT found\n") << "only level 0 reaches the toast";
    delete log;
    pLog = saved;
    Frame();
}

TEST_F(StatusTest, EngineInfoTexts)
{
    char text[1024];
    FormatEngineInfo(0, text, sizeof(text));
    EXPECT_STREQ(text, "");
    FormatEngineInfo(1, text, sizeof(text));
    const std::string one = text;
    EXPECT_EQ(one.rfind("fps: ", 0), 0u) << one;
    EXPECT_NE(one.find(", tris: "), std::string::npos) << one;
    EXPECT_NE(one.find("\nKeys: 00000000\nPnt: 00000"), std::string::npos) << one;
    EXPECT_NE(one.find("\nTime: "), std::string::npos) << one;
    for (u32 mode : {2u, 3u})
    {
        FormatEngineInfo(mode, text, sizeof(text));
        const std::string s = text;
        EXPECT_NE(s.find("\ngen: 0.000/512.000\n"), std::string::npos) << s;
        EXPECT_NE(s.find("\nmisc: 0 0 0 0 0"), std::string::npos) << s;
        EXPECT_NE(s.find("\ntris per second: "), std::string::npos) << s;
    }

    // Drawn in yellow at the top-left corner.
    OSEnv.dwShowInfo = 2;
    Frame();
    std::vector<u8> px = ReadTopDown(W, H);
    int yellow = 0, other = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const u8* p = &px[((size_t)y * W + x) * 4];
            const bool lit = p[0] > 200 && p[1] > 200 && p[2] < 60;
            (x < W / 2 ? yellow : other) += lit;
        }
    EXPECT_GT(yellow, 50);
    EXPECT_EQ(other, 0);
}

// Pictures kept bottom-up (render targets, frame captures, flag 0x1000) are
// shown turned right and opaque; others as they are.
TEST_F(StatusTest, TextureViewerOrientation)
{
    // Eight rows: rows 0 to 3 red, 4 to 7 blue.
    const struct
    {
        u32 flags, alpha;
        u32 top, bottom; // bytes R, G, B as read back
    } cases[] = {{0x1000, 0, 0xFF0000u, 0x0000FFu}, {0, 0, 0, 0}, {0, 0xFF, 0x0000FFu, 0xFF0000u}};
    for (const auto& c : cases)
    {
        std::vector<u32> data(16, 0x000000FFu | (c.alpha << 24));
        for (int i = 8; i < 16; ++i)
            data[i] = 0x00FF0000u | (c.alpha << 24);
        HTEX tex = CreateTexture(GL_RGBA, 2, 8, c.flags, nullptr);
        ASSERT_NE(tex, nullptr);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
        u32 index = 1;
        for (HTEX t = TextureList.pHead; t && t != tex; t = t->next)
            ++index;
        OSEnv.dwShowInfo = 3;
        OSEnv.dwShowTexture = index;
        Frame();
        OSEnv.dwShowInfo = 0;
        // Full screen, drawn without blending (alpha ignored) when flipped;
        // read away from the overlay text and the filtered edges.
        EXPECT_EQ(PixelTop(W - 30, 30, H) & 0xFFFFFFu, c.top) << "flags " << c.flags << " alpha " << c.alpha;
        EXPECT_EQ(PixelTop(W - 30, H - 30, H) & 0xFFFFFFu, c.bottom) << "flags " << c.flags << " alpha " << c.alpha;
        OSEnv.dwShowTexture = 0;
        ReleaseTexture(tex);
    }
    // Beyond the list nothing is drawn.
    OSEnv.dwShowTexture = GetTextureCount() + 1;
    Frame();
    EXPECT_EQ(PixelTop(W - 4, H - 4, H), 0xFF000000u);
}
} // namespace
