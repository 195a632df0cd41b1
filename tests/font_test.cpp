// Fonts and text drawing on Mesa with Debian's fonts (DejaVu Sans, Liberation
// Sans, IPA Gothic): a drawn frame against the same glyphs rendered by
// FreeType and composed at the snapped pen positions, the drop shadow and
// outline quads, measuring and word wrapping against FreeType's advances
// (line feeds, "|", tabs, the ideographic full stop, texts beyond the
// conversion buffer), characters above 0xFFFF drawn and measured as one
// glyph each (the font's own or its one missing-letter box), fonts read
// from a ZIP archive made by zip, fonts that are missing, empty or not
// fonts, sharing and reference counts, name parsing, the language's own
// font file, reloading, selection, the text pool, and the frame sequence's
// batch reset.
#include "FilesKit.h"
#include "FrameTestUtil.h"
#include "FtReference.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Render/Font.h"
#include "Render/GlyphAtlas.h"
#include "Render/GlyphFace.h"
#include "Render/RenderTarget.h"
#include "Render/TextMemory.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "TexReadback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans";
const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular";
const char* kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag";

std::string Ttf(const char* name)
{
    return std::string(name) + ".ttf";
}

bool Have(const char* name)
{
    return access(Ttf(name).c_str(), R_OK) == 0;
}

// The face's ascender as FreeType gives it at 100 times the size (whole
// pixels of that size), in pixels of the size.
float FtAscender(const std::string& path, float size)
{
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib))
        return -1;
    float asc = -1;
    if (!FT_New_Face(lib, path.c_str(), 0, &face))
    {
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        if (!FT_Set_Char_Size(face, (FT_F26Dot6)(size * 100.0f * 64.0f), 0, 72, 72))
            asc = (float)(face->size->metrics.ascender >> 6) / 100.0f;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return asc;
}

u32 FontCount()
{
    return FontList.dwCount;
}

// The renderer on a headless context (which makes the engine font) and a
// folder for font files whose path has no digits, since a digit in a font
// name starts its size.
class FontTest : public RendererFixture
{
protected:
    void Start(int w, int h)
    {
        StartRenderer(w, h);
        if (IsSkipped() || !started)
            return;
        ASSERT_NE(GetDefaultFont(), nullptr) << "the engine font Data/Res/Fnt/Mini.ttf is missing";
        char tmpl[] = "/tmp/zumr-fonts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        made = tmpl;
        dir = "/tmp/zumr-fonts-";
        for (const char* p = tmpl + strlen("/tmp/zumr-fonts-"); *p; ++p)
            dir += isdigit((unsigned char)*p) ? (char)('a' + (*p - '0')) : *p;
        ASSERT_EQ(rename(made.c_str(), dir.c_str()), 0);
        OSEnv.szLangID[0] = 0;
    }
    void TearDown() override
    {
        ShutdownFonts();
        SetTextPixelSnap(1);
        SetTextRotation(0, nullptr);
        OSEnv.szLangID[0] = 0;
        RendererFixture::TearDown();
        if (!dir.empty())
            Shell("rm -rf '" + dir + "'");
    }
    // Copies a Debian font to the folder as name.ttf; the font's name back.
    std::string Place(const char* from, const std::string& name)
    {
        Shell("cp '" + Ttf(from) + "' '" + dir + "/" + name + ".ttf'");
        return dir + "/" + name;
    }
    std::string made, dir;
};

// ---------------------------------------------------------------------------
// Sharing, names, selection.

TEST_F(FontTest, SharingAndReferenceCounts)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    std::string hud = Place(kDejaVu, "Hud");
    u32 base = FontCount();
    HFNT a = CreateFont(hud.c_str(), 20.0f, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->dwRefCount, 1u);
    EXPECT_EQ(a->fScale, 1.0f);
    EXPECT_STREQ(a->szName, hud.c_str());
    EXPECT_EQ(a->dwAtlasWidth, 1024u) << "built-in default atlas";
    EXPECT_EQ(a->pOutlineFace, nullptr);
    ASSERT_NE(a->pAtlas->htex, nullptr);
    EXPECT_STREQ(GetTextureName(a->pAtlas->htex), (hud + "20").c_str());

    // The name is compared without regard to case; atlas size and flags
    // take no part.
    std::string upper = hud;
    upper.replace(upper.size() - 3, 3, "HUD");
    EXPECT_EQ(CreateFont(upper.c_str(), 20.0f, 0, 0, 0, 0, 0.0f, 0), a);
    EXPECT_EQ(CreateFont(hud.c_str(), 20.0f, 256, 256, 1, 0, 0.0f, FONT_SHADOW), a);
    EXPECT_EQ(a->dwRefCount, 3u);
    EXPECT_EQ(a->dwFlags, 0u);

    // Size or outline make another font.
    HFNT b = CreateFont(hud.c_str(), 21.0f, 0, 0, 0, 0, 0.0f, 0);
    HFNT c = CreateFont(hud.c_str(), 20.0f, 0, 0, 0, 2, 1.5f, FONT_SHADOW);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(b, a);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->dwFlags, (u32)(FONT_SHADOW | FONT_OUTLINE));
    ASSERT_NE(c->pOutlineFace, nullptr);
    EXPECT_EQ(c->pOutlineFace->pAtlas, c->pAtlas) << "both faces share the atlas";
    EXPECT_EQ(FontCount(), base + 3);

    // GetFont: the exact name gives the font without a reference.
    EXPECT_EQ(GetFont(hud.c_str()), a);
    EXPECT_EQ(a->dwRefCount, 3u);

    ReleaseFont(a);
    ReleaseFont(a);
    EXPECT_EQ(FontCount(), base + 3);
    EXPECT_EQ(a->dwRefCount, 1u);
    SelectFont(a);
    ReleaseFont(a);
    EXPECT_EQ(FontCount(), base + 2);
    EXPECT_EQ(GetCurrentFont(), GetDefaultFont()) << "the released current font gives way to the default";
    ReleaseFont(a); // no longer listed: ignored
    ReleaseFont(nullptr);
    EXPECT_EQ(FontCount(), base + 2);
    ReleaseFont(b);
    ReleaseFont(c);
    EXPECT_EQ(FontCount(), base);
}

TEST_F(FontTest, NamesWithSizesAndTheFirstFont)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    std::string menu = Place(kLiberation, "Menu");
    Place(kLiberation, "Other");
    struct Case
    {
        std::string arg;
        std::string name;
        f32 size;
    };
    const Case cases[] = {
        {menu + "12", menu, 12.0f},
        {menu + "12x", menu, 12.0f},
        {menu + "007", menu, 7.0f},
        {menu, menu, 12.0f}, // the exact name of the first of them
        {dir + "/Other", dir + "/Other", 24.0f}, // no digits: the default size at 640 lines
    };
    for (const Case& c : cases)
    {
        HFNT f = GetFont(c.arg.c_str());
        ASSERT_NE(f, nullptr) << c.arg;
        EXPECT_STREQ(f->szName, c.name.c_str()) << c.arg;
        EXPECT_EQ(f->fSize, c.size) << c.arg;
    }
    HFNT twelve = GetFont((menu + "12").c_str());
    EXPECT_EQ(twelve->dwRefCount, 3u) << "12 and 12x share, and this third call too";
    EXPECT_EQ(GetFont(nullptr), nullptr);
    EXPECT_EQ(GetFont((dir + "/None16").c_str()), nullptr);
    EXPECT_EQ(GetFont(std::string(300, 'a').c_str()), nullptr) << "a name that does not fit is refused";

    // On an empty list GetFont makes the default font with a small atlas.
    ShutdownFonts();
    EXPECT_EQ(FontCount(), 0u);
    EXPECT_EQ(GetCurrentFont(), nullptr);
    HFNT first = GetFont(menu.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetDefaultFont(), first);
    EXPECT_EQ(first->dwAtlasWidth, 256u);
    EXPECT_EQ(first->dwAtlasHeight, 256u);
    EXPECT_EQ(first->pAtlas->dwWidth, 256u);
    EXPECT_EQ(first->fSize, GetFontDefaultSize());
}

TEST_F(FontTest, InitFontsFallsBackAndFailsOnlyWithoutAnyFont)
{
    Start(64, 320);
    if (IsSkipped())
        return;
    ShutdownFonts();
    EXPECT_EQ(GetTextPool(), nullptr) << "the pool goes with the fonts";
    std::string missing = dir + "/Missing";
    EXPECT_EQ(InitFonts(missing.c_str()), 0);
    EXPECT_EQ(GetCurrentFont(), nullptr);
    EXPECT_NE(GetTextPool(), nullptr) << "the pool comes with InitFonts";
    EXPECT_FLOAT_EQ(GetFontDefaultSize(), 12.0f) << "24 at 640 lines, scaled to 320";
    // Started again, the size is scaled from the set-up value, not again.
    EXPECT_EQ(InitFonts(missing.c_str()), 0);
    EXPECT_FLOAT_EQ(GetFontDefaultSize(), 12.0f);

    HFNT f = CreateFont(Place(kDejaVu, "Any").c_str(), 0.0f, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fSize, 12.0f);
    EXPECT_EQ(InitFonts(missing.c_str()), 1) << "some font exists";
    EXPECT_EQ(GetCurrentFont(), f);
    SelectDefaultFont(0);
    EXPECT_EQ(GetCurrentFont(), f) << "no previous font is remembered";

    // The text pool serves the fonts' memory and reports its use.
    bDebug = 1;
    log.Clear();
    LogTextPool();
    bDebug = 0;
    bool logged = false;
    for (const std::string& l : log.Lines())
        logged = logged || l.rfind("  Text: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(FontTest, SelectionPairs)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    HFNT def = GetDefaultFont();
    HFNT a = CreateFont(Place(kDejaVu, "First").c_str(), 14.0f, 0, 0, 0, 0, 0.0f, 0);
    HFNT b = CreateFont(Place(kDejaVu, "Second").c_str(), 14.0f, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(SelectFont(nullptr), def);
    EXPECT_EQ(SelectFont(a), a);
    EXPECT_EQ(SelectDefaultFont(1), def);
    EXPECT_EQ(SelectDefaultFont(0), a) << "another font comes back after the overlay pair";
    SelectFont(b);
    SelectFont(def);
    EXPECT_EQ(SelectDefaultFont(1), def);
    EXPECT_EQ(SelectDefaultFont(0), b) << "from the default font the pair ends on the remembered one";
    EXPECT_EQ(SelectFont(b), b);
    EXPECT_EQ(SelectDefaultFont(0), def) << "selecting the current font again changes nothing";

    SetFontFlags(FONT_SHADOW);
    EXPECT_EQ(SetFontFlags(0), (u32)FONT_SHADOW);
    SelectFont(b);
    SetFontScale(2.0f);
    EXPECT_FLOAT_EQ(GetFontLineHeight(nullptr), b->pFace->fHeight * 2.0f);
    EXPECT_FLOAT_EQ(GetFontLineHeight(a), a->pFace->fHeight);
    // Scaled text is filtered linearly; at scale 1 the atlas has the default
    // filters (linear here too, as built in).
    GLuint tex = b->pAtlas->htex->dwGLTexture;
    glBindTexture(GL_TEXTURE_2D, tex);
    GLint minf = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
    EXPECT_EQ(minf, GL_LINEAR);
    InvalidateTextureUnit(0);
}

TEST_F(FontTest, LanguageFileAndReload)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    if (!Have(kIpaGothic))
        GTEST_SKIP() << "fonts-ipafont-gothic is missing";
    std::string x = Place(kDejaVu, "X");
    Place(kIpaGothic, "Xjp");
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "jp");
    HFNT f = CreateFont(x.c_str(), 20.0f, 0, 0, 0, 1, 1.0f, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(f->pFace->pszFileName), x + "jp.ttf");
    EXPECT_EQ(std::string(f->pOutlineFace->pszFileName), x + "jp.ttf");
    SelectFont(f);
    SetFontScale(1.5f);
    CreateFont(x.c_str(), 20.0f, 0, 0, 0, 1, 1.0f, 0);

    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
    ReloadFonts();
    EXPECT_EQ(std::string(f->pFace->pszFileName), x + ".ttf");
    ASSERT_NE(f->pOutlineFace, nullptr);
    EXPECT_EQ(f->dwRefCount, 2u);
    EXPECT_EQ(f->fScale, 1.5f);
    EXPECT_EQ(GetCurrentFont(), f);
    EXPECT_EQ(f->pAtlas->dwWidth, 1024u);
    EXPECT_STREQ(GetTextureName(f->pAtlas->htex), (x + "20").c_str());

    // A language without its own file takes the common one.
    SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "de");
    HFNT g = CreateFont(x.c_str(), 30.0f, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::string(g->pFace->pszFileName), x + ".ttf");

    // A font whose file went away stays listed without faces and draws
    // and measures nothing.
    Shell("rm -f '" + x + ".ttf'");
    ReloadFonts();
    EXPECT_EQ(f->pFace, nullptr);
    EXPECT_EQ(f->pAtlas, nullptr);
    SelectFont(f);
    f32 size[2] = {1, 1};
    EXPECT_EQ(MeasureText("abc", size, 0), 0.0f);
    EXPECT_EQ(size[0], 0.0f);
    u32 tris = RenderState.dwTriangles;
    DrawText(0, 0, 0, 0xFFFFFFFF, "abc");
    EXPECT_EQ(RenderState.dwTriangles, tris);
}

// ---------------------------------------------------------------------------
// Broken font files and the data archive.

TEST_F(FontTest, BrokenFontFilesFailCleanly)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    Shell("true > '" + dir + "/Empty.ttf'");
    // (Shell sends the command's own output away: redirections go inside.)
    ASSERT_TRUE(Shell("(head -c 5000 /dev/urandom > '" + dir + "/Noise.ttf')"));
    ASSERT_TRUE(Shell("(head -c 3000 '" + Ttf(kDejaVu) + "' > '" + dir + "/Cut.ttf')"));
    EXPECT_EQ(fileskit::ReadFileOr(dir + "/Noise.ttf").size(), 5000u);
    u32 base = FontCount();
    HFNT current = GetCurrentFont();
    for (const char* name : {"Missing", "Empty", "Noise", "Cut"})
    {
        log.Clear();
        std::string n = dir + "/" + name;
        EXPECT_EQ(CreateFont(n.c_str(), 16.0f, 0, 0, 0, 0, 0.0f, 0), nullptr) << name;
        EXPECT_EQ(CreateFont(n.c_str(), 16.0f, 0, 0, 0, 1, 1.0f, 0), nullptr) << name;
        EXPECT_EQ(FontCount(), base) << name;
        EXPECT_EQ(GetCurrentFont(), current);
        EXPECT_NE(log.Text().find("FT_Error 0x"), std::string::npos) << name;
        EXPECT_NE(log.Text().find("NOT created"), std::string::npos) << name;
    }
    EXPECT_EQ(CreateFont(nullptr, 16.0f, 0, 0, 0, 0, 0.0f, 0), nullptr);
    EXPECT_EQ(CreateFont(std::string(300, 'n').c_str(), 16.0f, 0, 0, 0, 0, 0.0f, 0), nullptr);
    EXPECT_EQ(CreateFont(Place(kDejaVu, "Odd").c_str(), 16.0f, 0, 0, 2, 0, 0.0f, 0), nullptr)
        << "an atlas depth of 2 does not exist";
    EXPECT_EQ(FontCount(), base);
}

TEST_F(FontTest, FontsFromAZipArchiveMatchLooseFiles)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    if (!Shell("command -v zip"))
        GTEST_SKIP() << "zip is missing";
    Shell("mkdir -p '" + dir + "/pack/Fnt' && cp '" + Ttf(kLiberation) + "' '" + dir + "/pack/Fnt/Zipped.ttf'");
    ASSERT_TRUE(Shell("cd '" + dir + "/pack' && zip -q -r ../fonts.zip Fnt"));
    ASSERT_TRUE(pXFile->OpenArchive2((dir + "/fonts.zip").c_str()));

    HFNT zipped = CreateFont("Fnt/Zipped", 18.0f, 0, 0, 0, 0, 0.0f, 0);
    HFNT loose = CreateFont(Place(kLiberation, "Loose").c_str(), 18.0f, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_NE(zipped, nullptr);
    ASSERT_NE(loose, nullptr);
    std::vector<u16> text = Utf16("Hamburgefonstiv ÄÖÜ 0123456789 Ж");
    for (HFNT f : {zipped, loose})
    {
        SelectFont(f);
        EXPECT_EQ(PreloadGlyphs(text.data(), (u32)text.size(), 0), 0u);
    }
    EXPECT_EQ(zipped->pFace->fAscender, loose->pFace->fAscender);
    EXPECT_EQ(zipped->pFace->fHeight, loose->pFace->fHeight);
    for (u16 c : text)
    {
        Glyph* a = GetGlyph(zipped->pFace, c);
        Glyph* b = GetGlyph(loose->pFace, c);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->fAdvanceX, b->fAdvanceX) << c;
        EXPECT_EQ(a->dwWidth, b->dwWidth) << c;
        EXPECT_EQ(a->fS0, b->fS0) << c;
    }
    size_t bytes = (size_t)zipped->pAtlas->dwWidth * zipped->pAtlas->dwHeight;
    EXPECT_EQ(memcmp(zipped->pAtlas->pData, loose->pAtlas->pData, bytes), 0);
}

// ---------------------------------------------------------------------------
// Drawing.

// FreeType's own glyphs of a text's character codes, blended white over
// black at the snapped pen positions where drawing places them (pen y on
// the baseline, the ascender below the text's top): one value from 0 to 1
// per pixel, top row first, and the first and the last pen.
struct Composed
{
    bool bOk = false;
    std::vector<float> Img;
    float fFirstPen = -1, fEndPen = 0;
};
Composed ComposeFreeType(FtReference& ref, const std::vector<uint32_t>& codes, float x, float y, float asc, int W,
                         int H)
{
    Composed out;
    out.Img.assign((size_t)W * H, 0.0f);
    float penX = x, penY = y + asc;
    for (uint32_t code : codes)
    {
        FtRefGlyph g = ref.Render(code);
        if (!g.bOk)
        {
            ADD_FAILURE() << "FreeType renders no glyph for code " << code;
            return out;
        }
        penX = floorf(penX + 0.5f);
        penY = floorf(penY + 0.5f);
        if (out.fFirstPen < 0)
            out.fFirstPen = penX;
        for (int r = 0; r < g.iRows; ++r)
            for (int col = 0; col < g.iWidth; ++col)
            {
                int px = (int)penX + g.iLeft + col, py = (int)penY - g.iTop + r;
                if (px < 0 || py < 0 || px >= W || py >= H)
                    continue;
                float a = g.Bytes[(size_t)r * g.iWidth + col] / 255.0f;
                float& d = out.Img[(size_t)py * W + px];
                d = a + d * (1.0f - a);
            }
        penX += g.fAdvanceX;
    }
    out.fEndPen = penX;
    out.bOk = true;
    return out;
}

// Pixels of a frame read back (RGBA, top row first) whose red differs from
// the composed reference by more than 2, the first few of them reported.
int CountBadPixels(const std::vector<u8>& frame, const std::vector<float>& img, int W, int H, int* lit)
{
    int bad = 0;
    *lit = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            int want = (int)lroundf(img[(size_t)y * W + x] * 255.0f);
            int got = frame[((size_t)y * W + x) * 4];
            *lit += got > 0;
            if (abs(want - got) > 2)
            {
                if (++bad <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << got << " instead of " << want;
            }
        }
    return bad;
}

// The runs of neighbouring columns that hold a lit pixel (each glyph of the
// text tables below stands apart from the next), and the leftmost and
// rightmost lit column.
struct Columns
{
    int iRuns = 0, iLeft = -1, iRight = -1;
    int Width() const { return iLeft < 0 ? 0 : iRight - iLeft + 1; }
};
Columns LitColumns(int W, int H, const std::function<bool(int, int)>& lit)
{
    Columns c;
    bool inRun = false;
    for (int x = 0; x < W; ++x)
    {
        bool any = false;
        for (int y = 0; y < H && !any; ++y)
            any = lit(x, y);
        if (any && !inRun)
            ++c.iRuns;
        if (any)
        {
            if (c.iLeft < 0)
                c.iLeft = x;
            c.iRight = x;
        }
        inRun = any;
    }
    return c;
}

// The frame of a text drawn in white over black against the same glyphs
// rendered by FreeType and blended at the snapped pen positions.
TEST_F(FontTest, DrawnFrameMatchesFreeTypeAtSnappedPens)
{
    const int W = 360, H = 48;
    Start(W, H);
    if (IsSkipped())
        return;
    const std::string text = "Hamburgefonstiv Ж あ";
    struct Case
    {
        const char* font;
        f32 x, y;
    };
    const Case cases[] = {
        {kDejaVu, 10.4f, 6.3f},
        {kDejaVu, 10.5f, 6.5f},
        {kLiberation, 3.0f, 9.7f},
        {kIpaGothic, 7.49f, 4.0f},
    };
    for (const Case& c : cases)
    {
        if (!Have(c.font))
            continue;
        SCOPED_TRACE(std::string(c.font) + " at x " + std::to_string(c.x));
        const f32 size = 20.0f;
        HFNT f = CreateFont(c.font, size, 0, 0, 0, 0, 0.0f, 0);
        ASSERT_NE(f, nullptr);
        SelectFont(f);
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawText(c.x, c.y, 0.0f, 0xFFFFFFFFu, text.c_str());
        std::vector<u8> frame = ReadTopDown(W, H);

        // The reference, composed from FreeType's own bitmaps.
        FtReference ref(Ttf(c.font), size, 0, 0.0f, 1);
        ASSERT_TRUE(ref.Ok());
        float asc = FtAscender(Ttf(c.font), size);
        EXPECT_FLOAT_EQ(asc, f->pFace->fAscender);
        Composed want = ComposeFreeType(ref, CodePoints(text), c.x, c.y, asc, W, H);
        ASSERT_TRUE(want.bOk);
        EXPECT_EQ(want.fFirstPen, floorf(c.x + 0.5f));

        int lit = 0;
        EXPECT_EQ(CountBadPixels(frame, want.Img, W, H, &lit), 0);
        EXPECT_GT(lit, 300) << "the text is on screen";
        ReleaseFont(f);
    }
}

// A character above 0xFFFF (two UTF-16 units) is one character: drawn as
// one glyph, its own where the font has it and one missing-letter box
// where it has not, and measured as it is drawn. Judged on the frame read
// back from GL against FreeType's glyphs of the text's character codes.
TEST_F(FontTest, CharactersAboveTheBasicPlaneDrawOneGlyph)
{
    const int W = 240, H = 48;
    Start(W, H);
    if (IsSkipped() || HasFatalFailure())
        return;
    const f32 size = 24.0f;
    HFNT f = CreateFont(Place(kDejaVu, "Planes").c_str(), size, 0, 0, 0, 0, 0.0f, 0);
    ASSERT_NE(f, nullptr);
    SelectFont(f);
    FtReference ref(Ttf(kDejaVu), size, 0, 0.0f, 1);
    ASSERT_TRUE(ref.Ok());
    // DejaVu Sans has the grinning face U+1F600 and the double-struck A
    // U+1D538, not the thumbs-up U+1F44D: that one is its box (glyph 0).
    ASSERT_EQ(FT_Get_Char_Index(ref.Face(), 0x1F44D), 0u);
    ASSERT_NE(FT_Get_Char_Index(ref.Face(), 0x1F600), 0u);
    ASSERT_NE(FT_Get_Char_Index(ref.Face(), 0x1D538), 0u);
    const FtRefGlyph box = ref.Render(0x1F44D);
    ASSERT_TRUE(box.bOk);
    const float asc = FtAscender(Ttf(kDejaVu), size);

    const std::string thumbs = "\xF0\x9F\x91\x8D", grin = "\xF0\x9F\x98\x80", dsA = "\xF0\x9D\x94\xB8";
    struct Case
    {
        const char* what;
        std::string text;
        int boxes; // missing-letter boxes among the drawn glyphs
    };
    const Case cases[] = {
        {"an emoji the font lacks, alone", thumbs, 1},
        {"two of them", thumbs + thumbs, 2},
        {"one between letters", "a" + thumbs + "b", 1},
        {"an emoji the font has", grin, 0},
        {"a letter the font has above 0xFFFF", dsA, 0},
        {"both beside a missing one", dsA + thumbs + grin, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const f32 x = 8.0f, y = 6.0f;
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawText(x, y, 0.0f, 0xFFFFFFFFu, c.text.c_str());
        std::vector<u8> frame = ReadTopDown(W, H);

        const std::vector<uint32_t> codes = CodePoints(c.text);
        Composed want = ComposeFreeType(ref, codes, x, y, asc, W, H);
        ASSERT_TRUE(want.bOk);
        Columns drawn = LitColumns(W, H, [&](int px, int py) { return frame[((size_t)py * W + px) * 4] > 0; });
        Columns expected = LitColumns(W, H, [&](int px, int py) { return want.Img[(size_t)py * W + px] > 0.0f; });
        EXPECT_EQ(drawn.iRuns, expected.iRuns)
            << "glyphs drawn (runs of lit columns): " << drawn.iRuns << ", FreeType's glyphs of the "
            << codes.size() << " characters make " << expected.iRuns;
        EXPECT_EQ(drawn.Width(), expected.Width())
            << "drawn width " << drawn.Width() << " px where FreeType's glyphs take " << expected.Width()
            << " px (one missing-letter box is " << box.iWidth << " px)";
        if (c.text == thumbs)
        {
            EXPECT_EQ(drawn.Width(), box.iWidth) << "an emoji alone is one missing-letter box wide, " << box.iWidth
                                                 << " px; drawn " << drawn.Width() << " px";
        }
        int lit = 0;
        EXPECT_EQ(CountBadPixels(frame, want.Img, W, H, &lit), 0) << "the frame differs from FreeType's glyphs";

        // Every character drawn its own glyph: the boxes are the font's
        // glyph 0 only where the table says so.
        int boxes = 0;
        for (uint32_t code : codes)
            boxes += FT_Get_Char_Index(ref.Face(), code) == 0;
        EXPECT_EQ(boxes, c.boxes) << "the table's own count";

        // Measuring agrees with the pens of the drawing.
        f32 dim[2];
        MeasureText(c.text.c_str(), dim, 0);
        EXPECT_NEAR(dim[0], want.fEndPen - x, 1e-3) << "measured width against the drawn pens";
    }
}

// The quads a DrawText wrote, read back from the batch's vertices (the
// batch keeps them after the flush): x, y (upwards), colour per quad.
struct QuadInfo
{
    f32 x0, y0, x1, y1;
    u32 colour;
};
std::vector<QuadInfo> Quads(HFNT f, u32 count)
{
    std::vector<QuadInfo> out;
    const u8* v = f->pVB->pVertices;
    for (u32 q = 0; q < count; ++q)
    {
        f32 a[3], c[3];
        u32 colour;
        memcpy(a, v + (size_t)(q * 4) * 24, 12);
        memcpy(c, v + (size_t)(q * 4 + 2) * 24, 12);
        memcpy(&colour, v + (size_t)(q * 4) * 24 + 12, 4);
        out.push_back({a[0], a[1], c[0], c[1], colour});
    }
    return out;
}

TEST_F(FontTest, ShadowOutlineAndTheirColours)
{
    Start(640, 640); // the default size stays 24
    if (IsSkipped())
        return;
    std::string name = Place(kDejaVu, "Shadow");
    // Without snapping the pens keep the exact offset.
    SetTextPixelSnap(0);
    struct Case
    {
        f32 size, scale, offset;
    };
    const Case cases[] = {{24.0f, 1.0f, 2.0f}, {72.0f, 1.0f, 3.0f}, {24.0f, 2.5f, 2.5f}, {12.0f, 1.0f, 2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        HFNT f = CreateFont(name.c_str(), c.size, 0, 0, 0, 0, 0.0f, FONT_SHADOW);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->pVB->dwStride, 24u);
        SelectFont(f);
        SetFontScale(c.scale);
        SetShadowColour(0xFF0000FFu);
        u32 tris = RenderState.dwTriangles;
        DrawText(20.0f, 30.0f, 0.0f, 0x80FFFFFFu, "Ab");
        EXPECT_EQ(RenderState.dwTriangles - tris, 8u) << "two shadow and two text quads";
        EXPECT_EQ(f->dwBatchQuads, 0u);
        auto q = Quads(f, 4);
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_FLOAT_EQ(q[i].x0, q[i + 2].x0 + c.offset);
            EXPECT_FLOAT_EQ(q[i].y0, q[i + 2].y0 - c.offset) << "down the screen";
            EXPECT_EQ(q[i].colour, 0x800000FFu) << "the shadow takes the text's alpha";
            EXPECT_EQ(q[i + 2].colour, 0x80FFFFFFu);
        }
        EXPECT_EQ(GetShadowColour(), 0x800000FFu) << "and keeps it";
        ReleaseFont(f);
    }

    // Outline mode 2 puts the border under each glyph, mode 1 the stroke over
    // it; the outline colour takes the alpha of every text drawn.
    SetOutlineColour(0xFF00FF00u);
    for (u32 mode : {1u, 2u, 3u})
    {
        SCOPED_TRACE(mode);
        HFNT f = CreateFont(name.c_str(), 24.0f, 0, 0, 0, mode, 2.0f, 0);
        ASSERT_NE(f, nullptr);
        SelectFont(f);
        u32 tris = RenderState.dwTriangles;
        DrawText(20.0f, 30.0f, 0.0f, 0x40FFFFFFu, "AV");
        u32 quads = (RenderState.dwTriangles - tris) / 2;
        EXPECT_EQ(quads, mode == 3 ? 2u : 4u);
        auto q = Quads(f, quads);
        if (mode != 3)
        {
            u32 outline = 0x4000FF00u;
            EXPECT_EQ(q[0].colour, mode == 2 ? outline : 0x40FFFFFFu);
            EXPECT_EQ(q[1].colour, mode == 2 ? 0x40FFFFFFu : outline);
            // The outline stands around the glyph.
            const QuadInfo& g = mode == 2 ? q[1] : q[0];
            const QuadInfo& o = mode == 2 ? q[0] : q[1];
            EXPECT_LT(o.x0, g.x0);
            EXPECT_GT(o.x1, g.x1);
        }
        EXPECT_EQ(GetOutlineColour(), 0x4000FF00u);
        ReleaseFont(f);
    }
}

TEST_F(FontTest, PixelSnapAndLongTexts)
{
    Start(640, 640);
    if (IsSkipped())
        return;
    HFNT f = CreateFont(Place(kDejaVu, "Snap").c_str(), 20.0f, 0, 0, 0, 0, 0.0f, FONT_SHADOW);
    ASSERT_NE(f, nullptr);
    SelectFont(f);
    const Glyph* h = GetGlyph(f->pFace, 'H');
    ASSERT_NE(h, nullptr);
    struct Case
    {
        f32 x;
        u32 snap;
        f32 pen;
    };
    for (const Case& c : {Case{10.4f, 1, 10.0f}, Case{10.5f, 1, 11.0f}, Case{10.4f, 0, 10.4f}})
    {
        SetTextPixelSnap(c.snap);
        SetFontFlags(0);
        DrawText(c.x, 50.0f, 0.0f, 0xFFFFFFFFu, "H");
        EXPECT_FLOAT_EQ(Quads(f, 1)[0].x0, c.pen + (f32)h->iOffsetX) << c.x;
    }
    SetTextPixelSnap(1);

    // A shadowed text of 2047 glyphs needs two batches: all of it is drawn.
    SetFontFlags(FONT_SHADOW);
    std::string longText(3000, 'x');
    u32 tris = RenderState.dwTriangles;
    DrawText(0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, longText.c_str());
    EXPECT_EQ(RenderState.dwTriangles - tris, 2u * 2u * 2047u) << "2047 units, shadow and text";

    // The frame sequence empties the batches at the start of a scene.
    f->dwBatchQuads = 7;
    GetDefaultFont()->dwBatchQuads = 3;
    BeginScene();
    EXPECT_EQ(f->dwBatchQuads, 0u);
    EXPECT_EQ(GetDefaultFont()->dwBatchQuads, 0u);
    EndScene();
}

// The INI warm-up draws every value of a section once with the font: their
// glyphs (and outline glyphs) are loaded, and the default font is current
// afterwards.
TEST_F(FontTest, IniWarmUpLoadsTheGlyphsOfASection)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    std::string file = dir + "/texts.ini";
    ASSERT_TRUE(Shell("(printf '[Texts]\\nA=Hello\\nB=Жук\\nC=\\n[Other]\\nD=Q\\n' > '" + file + "')"));
    CIniFile ini(file.c_str());
    HFNT f = CreateFont(Place(kDejaVu, "Warm").c_str(), 18.0f, 0, 0, 0, 1, 1.0f, 0);
    ASSERT_NE(f, nullptr);
    SetFontFlags(0);
    u32 before = VectorSize(f->pFace->pGlyphs);
    EXPECT_EQ(ini.WarmUpGlyphs("Texts", f), 3u);
    EXPECT_EQ(GetCurrentFont(), GetDefaultFont());
    // H e l o, Ж у к: seven new glyphs on each face, none for [Other].
    EXPECT_EQ(VectorSize(f->pFace->pGlyphs), before + 7);
    EXPECT_EQ(VectorSize(f->pOutlineFace->pGlyphs), 1u + 7u);
    EXPECT_EQ(f->dwFlags, (u32)FONT_OUTLINE) << "the outline flag was set for the calls only";
}

// The atlas texture follows its CPU copy when glyphs arrive over several
// draws (only the changed rows are sent).
TEST_F(FontTest, AtlasTextureFollowsNewGlyphs)
{
    Start(64, 640);
    if (IsSkipped())
        return;
    HFNT f = CreateFont(Place(kDejaVu, "Grow").c_str(), 22.0f, 128, 128, 0, 0, 0.0f, 0);
    ASSERT_NE(f, nullptr);
    SelectFont(f);
    for (const char* t : {"abc", "defgh", "ijklmnop", "ABCDEFGHIJKLMNOP", "Ж"})
    {
        DrawText(0, 0, 0, 0xFFFFFFFFu, t);
        std::vector<uint8_t> tex = ReadTexture2D(f->pAtlas->htex->dwGLTexture, 128, 128);
        ASSERT_EQ(tex.size(), 128u * 128u * 4u);
        int diff = 0;
        for (size_t i = 0; i < 128u * 128u; ++i)
            diff += tex[i * 4 + 3] != f->pAtlas->pData[i];
        EXPECT_EQ(diff, 0) << t;
    }
}

// ---------------------------------------------------------------------------
// Measuring and wrapping against FreeType's advances.

class MeasureTest : public FontTest
{
protected:
    void SetUp() override
    {
        Start(64, 640);
        if (IsSkipped())
            return;
        font = CreateFont(kDejaVu, 20.0f, 0, 0, 0, 0, 0.0f, 0);
        ASSERT_NE(font, nullptr);
        SelectFont(font);
        ref = new FtReference(Ttf(kDejaVu), 20.0f, 0, 0.0f, 1);
        ASSERT_TRUE(ref->Ok());
    }
    void TearDown() override
    {
        delete ref;
        FontTest::TearDown();
    }
    // A line's width from FreeType's advances, with pixel snap as measuring
    // does it or without (as wrapping adds them up).
    float Width(const std::string& line, float scale = 1.0f, bool snap = true)
    {
        float w = 0;
        for (uint32_t c : CodePoints(line))
        {
            if (c == 9)
            {
                w += 2 * ref->Render(' ').fAdvanceX * scale;
                continue;
            }
            if (snap)
                w = floorf(w + 0.5f);
            w += ref->Render(c).fAdvanceX * scale;
        }
        return w;
    }
    float Raw(const std::string& line)
    {
        return Width(line, 1.0f, false);
    }
    HFNT font = nullptr;
    FtReference* ref = nullptr;
};

TEST_F(MeasureTest, WidthsHeightsAndCentring)
{
    const f32 lh = font->pFace->fHeight;
    struct Case
    {
        std::string text;
        float width, height;
    };
    const Case cases[] = {
        {"Hamburgefonstiv", Width("Hamburgefonstiv"), lh},
        {"ab\nabcdef", Width("abcdef"), 2 * lh},
        {"abcdef\nab", Width("abcdef"), 2 * lh},
        {"a\tb", Width("a\tb"), lh},
        {"line\n", Width("line"), lh},
        {"", 0.0f, 0.0f},
        {"x\r\ny", std::max(Width("x"), Width("y")), 2 * lh},
        {std::string(3000, 'w'), Width(std::string(2047, 'w')), lh},
        // Characters above 0xFFFF, one the font lacks (its box) and one it
        // has: one glyph each.
        {"a\xF0\x9F\x91\x8D" "b\xF0\x9D\x94\xB8", Width("a\xF0\x9F\x91\x8D" "b\xF0\x9D\x94\xB8"), lh},
    };
    for (const Case& c : cases)
    {
        f32 size[2];
        MeasureText(c.text.c_str(), size, 0);
        EXPECT_NEAR(size[0], c.width, 1e-3) << c.text.substr(0, 20);
        EXPECT_NEAR(size[1], c.height, 1e-3) << c.text.substr(0, 20);
    }
    i32 isize[2];
    MeasureTextInt("Hamburgefonstiv", isize);
    EXPECT_EQ(isize[0], (i32)Width("Hamburgefonstiv"));
    GetTextExtent("ab\nabcdef", isize);
    EXPECT_EQ(isize[1], (i32)(2 * lh));

    // The centring offset: half the gap between the ascender and the top of
    // the tallest glyph; with glyph extents the height follows the glyphs.
    f32 size[2];
    f32 centre = MeasureText("ace", size, 1);
    int top = 0;
    float tall = 0;
    for (u16 ch : Utf16("ace"))
    {
        FtRefGlyph g = ref->Render(ch);
        top = std::max(top, g.iTop);
        tall = std::max(floorf(tall + 0.5f), (float)(g.iRows - g.iTop) + font->pFace->fAscender);
    }
    EXPECT_FLOAT_EQ(centre, (font->pFace->fAscender - (float)top) * 0.5f);
    EXPECT_FLOAT_EQ(size[1], tall);

    SetFontScale(2.0f);
    MeasureText("Hamburgefonstiv", size, 0);
    // The line height is snapped before each later glyph's height is taken.
    EXPECT_NEAR(size[1], std::max(floorf(2 * lh + 0.5f), 2 * lh), 1e-3);
    EXPECT_NEAR(size[0], Width("Hamburgefonstiv", 2.0f), 1e-3);
    SetFontScale(1.0f);
    EXPECT_EQ(MeasureText(nullptr, size, 0), 0.0f);
}

TEST_F(MeasureTest, WordWrapTable)
{
    const float w6 = Raw("abcdef"), w9 = Raw("abcdefghi");
    struct Case
    {
        std::string text;
        float max;
        std::string want;
    };
    const Case cases[] = {
        {"abc def ghi", (w6 + w9) / 2, "abc def\nghi"},
        {"abc def ghi", w9 + 1, "abc def ghi"},
        {"abcdefghijkl", 10.0f, "abcdefghijkl"},
        {"ab|cd", 1e6f, "ab\ncd"},
        {"a|b|", 1e6f, "a\nb\n"},
        {"abc\tdef", Raw("abc") + 1, "abc\ndef"},
        {"ab cd\tef gh", Raw("abcd") + 1, "ab cd\nef gh"},
        {"あいう。えお", Raw("あいうえ") - 0.5f, "あいう\nえお"},
        {"Жук жук", Raw("Жукжу") - 0.5f, "Жук\nжук"},
        {"one\nthree four", Raw("threefo") - 0.5f, "one\nthree\nfour"},
        // An emoji the font lacks is one box wide.
        {"\xF0\x9F\x91\x8D \xF0\x9F\x91\x8D \xF0\x9F\x91\x8D", Raw("\xF0\x9F\x91\x8D \xF0\x9F\x91\x8D") + 1,
         "\xF0\x9F\x91\x8D \xF0\x9F\x91\x8D\n\xF0\x9F\x91\x8D"},
        {"", 10.0f, ""},
    };
    for (const Case& c : cases)
    {
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back(0);
        int n = WordWrap(buf.data(), c.max);
        EXPECT_EQ(std::string(buf.data()), c.want) << c.text;
        EXPECT_EQ(n, (int)c.want.size()) << c.text;
    }
    char wrapped[] = "abc def ghi";
    EXPECT_EQ(WrapText(wrapped, (w6 + w9) / 2), 11);
    EXPECT_STREQ(wrapped, "abc def\nghi");
}

// Texts beyond the 2047 units of the conversion buffer: the converted part
// is wrapped and the rest stays behind it unchanged.
TEST_F(MeasureTest, WordWrapKeepsTheTailOfLongTexts)
{
    for (const std::string& word : {std::string("word "), std::string("Жжжж ")})
    {
        std::string text;
        while (Utf16(text).size() < 3000)
            text += word;
        std::vector<char> buf(text.begin(), text.end());
        buf.push_back(0);
        std::string stem = word.substr(0, word.size() - 1);
        int n = WordWrap(buf.data(), Raw(stem + stem + stem) - 0.5f);
        std::string out(buf.data());
        EXPECT_EQ(n, (int)text.size()) << "a space becomes a line feed of the same length";
        ASSERT_EQ(out.size(), text.size());
        // Two words a line inside the converted part.
        std::vector<u16> units = Utf16(out);
        ASSERT_EQ(units.size(), Utf16(text).size());
        u32 feeds = 0;
        for (size_t i = 0; i < 2047; ++i)
            feeds += units[i] == 10;
        EXPECT_GT(feeds, 150u);
        for (size_t i = 2047; i < units.size(); ++i)
            ASSERT_NE(units[i], 10u) << "beyond the buffer nothing is wrapped (unit " << i << ")";
        for (char& ch : out)
            if (ch == '\n')
                ch = ' ';
        EXPECT_EQ(out, text) << "nothing is lost";
    }
    // Without a face the text is left as it is.
    ShutdownFonts();
    char text[] = "abc def";
    EXPECT_EQ(WordWrap(text, 1.0f), 7);
    EXPECT_STREQ(text, "abc def");
    EXPECT_EQ(WordWrap(nullptr, 1.0f), 0);
}

// A text cut to a width, measured from FreeType's advances: whole characters
// go from its end ("..." after what is left) or from its start ("..." before
// its end); what fits stays; a width too small for one character gives "...".
TEST_F(MeasureTest, FitTextWidthCutsWholeCharacters)
{
    const std::string name = "J\xC3\xBCrgen M\xC3\xBCller"; // two two-byte letters
    const std::string thumbs = "\xF0\x9F\x91\x8D";          // a four-byte one DejaVu lacks
    struct Case
    {
        const char* what;
        std::string text;
        float width;
        u32 keepEnd;
        size_t size;
        std::string fitted;
    };
    const Case cases[] = {
        {"fits", name, Width(name), 0, 64, name},
        {"its start", name, Width("J\xC3\xBCrgen M\xC3\xBC..."), 0, 64, "J\xC3\xBCrgen M\xC3\xBC..."},
        {"not half a letter", name, Width("J\xC3\xBCrgen M\xC3\xBC...") - 1.0f, 0, 64, "J\xC3\xBCrgen M..."},
        {"its end", name, Width("...\xC3\xBCller"), 1, 64, "...\xC3\xBCller"},
        {"its end, not half a letter", name, Width("...\xC3\xBCller") - 1.0f, 1, 64, "...ller"},
        {"31 W in the width of nine", std::string(31, 'W'), Width("..." + std::string(9, 'W')), 1, 64, "..." + std::string(9, 'W')},
        {"not one letter fits", name, Width("J...") - 1.0f, 0, 64, "..."},
        {"a buffer too small for the dots", name, 10.0f, 0, 3, ""},
        {"the cut fits the buffer", name, Width(name) - 1.0f, 0, 12, "J\xC3\xBCrgen ..."},
        {"an emoji is one letter", "a" + thumbs + "b" + thumbs + "c", Width("a" + thumbs + "..."), 0, 64,
         "a" + thumbs + "..."},
        {"an emoji is one letter, its end", "a" + thumbs + "b" + thumbs + "c", Width("..." + thumbs + "c"), 1, 64,
         "..." + thumbs + "c"},
    };
    for (const Case& c : cases)
    {
        char buf[64];
        memcpy(buf, c.text.c_str(), c.text.size() + 1);
        const f32 w = FitTextWidth(buf, c.size, c.width, c.keepEnd);
        EXPECT_EQ(std::string(buf), c.fitted) << c.what;
        EXPECT_NEAR(w, c.fitted.empty() ? 0.0f : Width(c.fitted), 1e-3) << c.what;
        EXPECT_LE(w, std::max(c.width, Width("..."))) << c.what;
    }
}

TEST_F(MeasureTest, KerningAndPreloading)
{
    // Kerning tables are off: every pair is 0, and measuring uses plain
    // advances (the table above).
    std::vector<u16> av = Utf16("AV");
    EXPECT_EQ(PreloadGlyphs(av.data(), 2, 0), 0u);
    EXPECT_EQ(GetCharKerning(&av[1], &av[0]), 0.0f);
    SetKerning(1);
    GenerateFontKerning();
    EXPECT_FLOAT_EQ(GetCharKerning(&av[1], &av[0]), (f32)ref->Kerning('A', 'V') / 4096.0f);
    SetKerning(0);

    std::vector<u16> text = Utf16("Wide");
    EXPECT_EQ(PreloadGlyphs(text.data(), (u32)text.size(), 1), 0u);
    Glyph* w = GetGlyph(font->pFace, 'W');
    EXPECT_EQ(w->iOffsetX, 0);
    EXPECT_FLOAT_EQ(w->fAdvanceX, 1.25f * 1024.0f * (w->fS1 - w->fS0));
}
} // namespace
