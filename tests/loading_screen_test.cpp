// The loading screen on a headless context, read back: the frame of the
// opening shows the faint track without a fill, a drawn frame at 0.5 fills
// the left half, the closing frame the whole bar; the logo, the text from the
// string table (drawn verbatim), nothing drawn while closed, the state left
// as it was, and the two empty frames. The pictures are made by ImageMagick
// in a folder of the test's own, so the test never depends on the demo data.
#include "FilesKit.h"
#include "FrameTestUtil.h"
#include "Core/IniFile.h"
#include "Core/XFile.h"
#include "Render/Font.h"
#include "Render/LoadingScreen.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace frametest;

namespace
{
// Tall enough for the logo above the bar: the bar lies 64 to 80 pixels above
// the bottom and covers the rightmost 128 columns; the logo 128 to 256.
const int W = 320, H = 300;
const int kBarRow = H - 72, kLogoRow = H - 250;

int Red(u32 px)
{
    return (int)(px & 0xFF);
}

// A folder holding Data/Res/Tex with the loading screen's pictures: a white
// bar of 128 x 16 and two flat logos of 128 x 128, made once.
const std::string& PictureFolder()
{
    static fileskit::TempDir dir;
    static bool made = false;
    if (!made && !dir.path.empty())
    {
        const std::string tex = dir / "Data/Res/Tex";
        const std::string cmd = "mkdir -p '" + tex + "' && convert -size 128x16 xc:'#ffffff' PNG32:'" + tex +
                                "/progress.png' && convert -size 128x128 xc:'#1f4e79' PNG32:'" + tex +
                                "/loadm.png' && convert -size 128x128 xc:'#7a2e1f' PNG32:'" + tex + "/loadn.png'";
        made = fileskit::Shell(cmd) == 0;
    }
    static const std::string none;
    return made ? dir.path : none;
}

class LoadingScreenTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        const std::string& folder = PictureFolder();
        ASSERT_FALSE(folder.empty()) << "ImageMagick could not make the pictures";
        ASSERT_EQ(chdir(folder.c_str()), 0);
        moved = true;
        ASSERT_TRUE(CXFile::Exists("Data/Res/Tex/progress.png"));
        strcpy(OSEnv.szLangID, "en");
        texts = new CIniFile();
        pTextsIni = texts;
    }
    void TearDown() override
    {
        if (started)
        {
            ReleaseTexture(htexLoadBar);
            ReleaseTexture(htexLoadLogo);
            ReleaseLoadingScreenPictures();
            ResetLoadingScreen();
        }
        pTextsIni = nullptr;
        delete texts;
        texts = nullptr;
        if (moved)
        {
            EXPECT_EQ(chdir(cwd.saved.c_str()), 0);
        }
        RendererFixture::TearDown();
    }
    u32 Pixel(int x, int y)
    {
        glDisable(GL_SCISSOR_TEST);
        return PixelTop(x, y, H);
    }
    // Lit pixels (red above 128) in the band left of the bar.
    int TextPixels()
    {
        std::vector<u8> px = ReadTopDown(W, H);
        int n = 0;
        for (int y = H - 100; y < H - 40; ++y)
            for (int x = 0; x < W - 128; ++x)
                n += px[((size_t)y * W + x) * 4] > 128;
        return n;
    }
    CIniFile* texts = nullptr;
    fileskit::CwdGuard cwd;
    bool moved = false;
};

// Bar pixels: the track is the white bar at alpha 64 over the black clear,
// the fill the opaque bar.
TEST_F(LoadingScreenTest, BarShowsTheProgress)
{
    const u32 frames = dwFrameCount;
    LoadingScreenBegin(0);
    ASSERT_NE(htexLoadBar, nullptr);
    EXPECT_EQ(dwFrameCount, frames + 1) << "opening presents one frame";
    const int xs[] = {W - 126, W - 100, W - 66, W - 60, W - 2};
    for (int x : xs)
        EXPECT_NEAR(Red(Pixel(x, kBarRow)), 64, 2) << "track only at x " << x;
    EXPECT_EQ(Pixel(W - 130, kBarRow), 0xFF000000u) << "nothing left of the bar";

    const struct
    {
        f32 progress;
        int filledTo; // columns right of W - 128 that are filled
    } cases[] = {{0.5f, 64}, {0.25f, 32}, {1.0f, 128}};
    for (const auto& c : cases)
    {
        fLoadProgress = c.progress;
        LoadingScreenDraw();
        for (int x : xs)
        {
            const int col = x - (W - 128);
            if (col < c.filledTo - 1)
            {
                EXPECT_EQ(Red(Pixel(x, kBarRow)), 255) << c.progress << " at column " << col;
            }
            else if (col > c.filledTo + 1)
            {
                EXPECT_NEAR(Red(Pixel(x, kBarRow)), 64, 2) << c.progress << " at column " << col;
            }
        }
    }
    EXPECT_EQ(dwFrameCount, frames + 4);

    fLoadProgress = 0.5f;
    LoadingScreenEnd();
    EXPECT_EQ(dwFrameCount, frames + 5) << "closing presents the last frame";
    for (int x : xs)
        EXPECT_EQ(Red(Pixel(x, kBarRow)), 255) << "the closing frame fills the whole bar, x " << x;
    EXPECT_EQ(htexLoadBar, nullptr);
    EXPECT_EQ(htexLoadLogo, nullptr);
}

TEST_F(LoadingScreenTest, LogoOfTheVariantOrTheCaller)
{
    // The demo logos are flat colours with a word in the middle; the
    // corners show the colour.
    const struct
    {
        int variant;
        const char* named;
        u32 corner; // bytes R, G, B, A; 0 = no logo drawn
    } cases[] = {
        {0, nullptr, 0xFF794E1Fu},
        {1, nullptr, 0xFF1F2E7Au},
        {0, "Data/Res/Tex/loadn.png", 0xFF1F2E7Au},
        {0, "Data/Res/Tex/NoSuchLogo.tga", 0xFF000000u},
    };
    for (const auto& c : cases)
    {
        if (c.named)
            LoadingScreenBeginNamed(c.named);
        else
            LoadingScreenBegin((u32)c.variant);
        EXPECT_EQ(Pixel(W - 124, kLogoRow), c.corner) << (c.named ? c.named : "variant") << " " << c.variant;
        EXPECT_EQ(htexLoadLogo != nullptr, c.corner != 0xFF000000u);
        EXPECT_NEAR(Red(Pixel(W - 100, kBarRow)), 64, 2) << "the bar is drawn with or without a logo";
        LoadingScreenEnd();
    }
}

TEST_F(LoadingScreenTest, NothingWhileClosedAndTheStateIsKept)
{
    const u32 textures = GetTextureCount();
    tagRENDERSTATE before;
    GetRenderState(&before);
    const u32 fog = bFog;
    const u32 frames = dwFrameCount;

    LoadingScreenDraw();
    EXPECT_EQ(dwFrameCount, frames) << "before the opening nothing is presented";

    LoadingScreenBegin(1);
    LoadingScreenDraw();
    LoadingScreenEnd();
    const u32 after = dwFrameCount;
    LoadingScreenDraw();
    EXPECT_EQ(dwFrameCount, after) << "after the closing nothing is presented";

    // The screen keeps its pictures for the next opening, which reads no
    // file again; they go back on request.
    EXPECT_EQ(htexLoadBar, nullptr);
    EXPECT_EQ(htexLoadLogo, nullptr);
    const u32 kept = GetTextureCount();
    EXPECT_EQ(kept, textures + 2) << "the bar and the logo are kept";
    LoadingScreenBegin(1);
    EXPECT_NE(htexLoadBar, nullptr);
    EXPECT_NE(htexLoadLogo, nullptr);
    EXPECT_EQ(GetTextureCount(), kept) << "the kept pictures are shared, not loaded again";
    LoadingScreenEnd();
    ReleaseLoadingScreenPictures();
    EXPECT_EQ(GetTextureCount(), textures) << "the pictures are released";
    EXPECT_EQ(bFog, fog);
    EXPECT_FLOAT_EQ(GetDefaultFont()->fScale, 1.0f);
    tagRENDERSTATE now;
    GetRenderState(&now);
    EXPECT_EQ(now.bDepthTest, before.bDepthTest);
    EXPECT_EQ(now.dwBlendMode, before.dwBlendMode);
    EXPECT_EQ(now.bDepthWrite, before.bDepthWrite);
    EXPECT_EQ(now.bTexturing, before.bTexturing);
}

// The text comes from the string table and is drawn as it stands: format
// characters in it are drawn, never expanded.
TEST_F(LoadingScreenTest, TextFromTheStringTable)
{
    const struct
    {
        const char* text; // null: no entry
        bool drawn;
    } cases[] = {{nullptr, false}, {"Loading...", true}, {"%s%s%s%n%s 100%", true}};
    for (const auto& c : cases)
    {
        if (c.text)
            texts->SetString("en", "IDS_LOADING", c.text);
        LoadingScreenBegin(0);
        const int lit = TextPixels();
        EXPECT_EQ(lit > 20, c.drawn) << (c.text ? c.text : "(none)") << ": " << lit << " lit pixels";
        LoadingScreenEnd();
    }
}

TEST_F(LoadingScreenTest, EmptyFramesClearUnlessAsked)
{
    const struct
    {
        u32 flags;
        u32 expected;
    } cases[] = {{0, 0xFF000000u}, {1, 0xFF0000FFu}};
    for (const auto& c : cases)
    {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const u32 fog = bFog;
        const u32 frames = dwFrameCount;
        DrawEmptyFrames(c.flags);
        EXPECT_EQ(dwFrameCount, frames + 2) << "flags " << c.flags;
        EXPECT_EQ(bFog, fog);
        EXPECT_EQ(Pixel(W / 2, H / 2), c.expected) << "flags " << c.flags;
    }
}
} // namespace
