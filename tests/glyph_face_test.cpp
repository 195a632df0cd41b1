// Glyph faces on Debian's fonts against FreeType's own rendering of the same
// glyphs (sizes, bearings, advances and bitmap bytes in the atlas; plain,
// the three outline kinds, LCD atlases), codes above 0xFFFF kept whole,
// the white-square glyph, metrics at every size, kerning against
// FT_Get_Kerning, full atlases, fonts that are missing, empty, broken or
// inside a ZIP archive made with zip, the font library's memory on the text
// pool, and the glyph cache file.
#include "FilesKit.h"
#include "FtReference.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Render/FontLibrary.h"
#include "Render/GlyphAtlas.h"
#include "Render/GlyphFace.h"
#include "Render/TextMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

bool Exists(const char* path)
{
    return access(path, R_OK) == 0;
}

// A log and a file layer in a temporary folder; the file layer may take a
// data archive.
class FaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        delete pLog;
        new CLog((T / "face.log.txt").c_str(), 4);
        files = new CXFile("", "");
    }
    void TearDown() override
    {
        for (GlyphFace* f : faces)
            DeleteGlyphFace(f);
        for (GlyphAtlas* a : atlases)
            DeleteGlyphAtlas(a);
        delete files;
        delete pLog;
        pLog = nullptr;
        SetKerning(0);
        TextPoolDestroy();
    }
    void UseArchive(const std::string& zip)
    {
        delete files;
        files = new CXFile("", zip.c_str());
    }
    GlyphAtlas* Atlas(u32 w, u32 h, u32 depth)
    {
        GlyphAtlas* a = CreateGlyphAtlas(w, h, depth);
        if (a)
            atlases.push_back(a);
        return a;
    }
    GlyphFace* Face(GlyphAtlas* a, const char* path, f32 size, u32 type = 0, f32 thickness = 0.0f)
    {
        GlyphFace* f = CreateGlyphFace(a, path, size, type, thickness);
        if (f)
            faces.push_back(f);
        return f;
    }
    void Drop(GlyphFace* f)
    {
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i] == f)
                faces.erase(faces.begin() + (long)i);
        DeleteGlyphFace(f);
    }
    std::string Log() const { return fileskit::ReadFileOr(T / "face.log.txt"); }

    fileskit::TempDir T;
    CXFile* files = nullptr;
    std::vector<GlyphFace*> faces;
    std::vector<GlyphAtlas*> atlases;
};

// The rectangle a glyph occupies in the atlas.
struct Rect
{
    i32 x, y, w, h;
};
Rect GlyphRect(const GlyphAtlas* a, const Glyph* g)
{
    if (g->dwCharCode == GLYPH_WHITE_SQUARE)
        return {(i32)lroundf(g->fS0 * a->dwWidth) - 2, (i32)lroundf(g->fT0 * a->dwHeight) - 2, 4, 4};
    return {(i32)lroundf(g->fS0 * a->dwWidth), (i32)lroundf(g->fT0 * a->dwHeight), (i32)g->dwWidth,
            (i32)g->dwHeight};
}

std::vector<Glyph*> Glyphs(const GlyphFace* f)
{
    std::vector<Glyph*> out;
    for (u32 i = 0; i < VectorSize(f->pGlyphs); ++i)
        out.push_back(*(Glyph**)VectorGet(f->pGlyphs, i));
    return out;
}

// Every glyph keeps one empty column and row to its right and below, none
// overlaps another, and every texel outside the glyphs is 0.
void ExpectCleanAtlas(const GlyphAtlas* a, const std::vector<const GlyphFace*>& faces, const std::string& what)
{
    std::vector<Rect> rects;
    for (const GlyphFace* f : faces)
        for (const Glyph* g : Glyphs(f))
            rects.push_back(GlyphRect(a, g));
    std::vector<u8> owner(a->dwWidth * a->dwHeight, 0);
    for (const Rect& r : rects)
    {
        ASSERT_GE(r.x, 1) << what;
        ASSERT_GE(r.y, 1) << what;
        ASSERT_LE(r.x + r.w + 1, (i32)a->dwWidth - 1) << what;
        ASSERT_LE(r.y + r.h + 1, (i32)a->dwHeight - 1) << what;
        for (i32 y = r.y; y <= r.y + r.h; ++y)
            for (i32 x = r.x; x <= r.x + r.w; ++x)
            {
                ASSERT_EQ(owner[y * a->dwWidth + x] & 1, 0) << what << ": regions overlap at " << x << "," << y;
                owner[y * a->dwWidth + x] = (x < r.x + r.w && y < r.y + r.h) ? 3 : 1;
            }
    }
    for (u32 y = 0; y < a->dwHeight; ++y)
        for (u32 x = 0; x < a->dwWidth; ++x)
        {
            if (owner[y * a->dwWidth + x] == 3)
                continue;
            for (u32 c = 0; c < a->dwDepth; ++c)
                ASSERT_EQ(a->pData[(y * a->dwWidth + x) * a->dwDepth + c], 0)
                    << what << ": stray texel at " << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Against FreeType.

struct RefCase
{
    const char* name;
    const char* path;
    f32 size;
    u32 type;
    f32 thickness;
    u32 depth;
};

class GlyphReference : public FaceTest, public ::testing::WithParamInterface<RefCase>
{
};

TEST_P(GlyphReference, SameGlyphsAsFreeType)
{
    const RefCase& c = GetParam();
    if (!Exists(c.path))
        GTEST_SKIP() << c.path << " missing";
    // Half the cases run on the text pool.
    if (c.depth == 3 || c.type % 2)
    {
        ASSERT_TRUE(TextPoolCreate(0x200000));
    }
    GlyphAtlas* a = Atlas(512, 512, c.depth);
    ASSERT_NE(a, nullptr);
    GlyphFace* f = Face(a, c.path, c.size, c.type, c.thickness);
    ASSERT_NE(f, nullptr) << Log();
    FtReference ref(c.path, c.size, c.type, c.thickness, c.depth);
    ASSERT_TRUE(ref.Ok());

    std::vector<u16> text = Utf16("Hamburgefonstiv \xD0\x96 \xE3\x81\x82 AVQ@|,_\xC3\xA9");
    std::map<u16, int> seen;
    for (u16 code : text)
    {
        Glyph* g = GetGlyph(f, code);
        ASSERT_NE(g, nullptr);
        FtRefGlyph r = ref.Render(code);
        ASSERT_TRUE(r.bOk) << code;
        ASSERT_EQ(g->dwCharCode, code) << "kept under the requested code, found or not";
        EXPECT_EQ((i32)g->dwWidth, r.iWidth) << code;
        EXPECT_EQ((i32)g->dwHeight, r.iRows) << code;
        EXPECT_EQ(g->iOffsetX, r.iLeft) << code;
        EXPECT_EQ(g->iOffsetY, r.iTop) << code;
        EXPECT_EQ(g->fAdvanceX, r.fAdvanceX) << code;
        EXPECT_EQ(g->fAdvanceY, r.fAdvanceY) << code;
        EXPECT_EQ(g->dwOutlineType, c.type);
        Rect rc = GlyphRect(a, g);
        std::vector<u8> ours;
        for (i32 y = 0; y < rc.h; ++y)
            ours.insert(ours.end(), a->pData + ((size_t)(rc.y + y) * a->dwWidth + rc.x) * c.depth,
                        a->pData + ((size_t)(rc.y + y) * a->dwWidth + rc.x + rc.w) * c.depth);
        EXPECT_TRUE(ours == r.Bytes) << "bitmap of " << code;
        EXPECT_NEAR(g->fS1 - g->fS0, (f32)r.iWidth / 512.0f, 1e-6);
        ++seen[code];
    }
    // One glyph per character, the white square first.
    std::vector<Glyph*> list = Glyphs(f);
    EXPECT_EQ(list.size(), seen.size() + 1);
    EXPECT_EQ(list[0]->dwCharCode, GLYPH_WHITE_SQUARE);
    ExpectCleanAtlas(a, {f}, c.name);
}

const RefCase kRefCases[] = {
    {"DejaVuSans", kDejaVu, 24, 0, 0, 1},
    {"DejaVuSans_stroke", kDejaVu, 24, 1, 1.5f, 1},
    {"DejaVuSans_outer", kDejaVu, 24, 2, 2.0f, 1},
    {"DejaVuSans_inner", kDejaVu, 24, 3, 1.0f, 1},
    {"DejaVuSans_lcd", kDejaVu, 24, 0, 0, 3},
    {"DejaVuSans_lcd_stroke", kDejaVu, 20, 1, 1.0f, 3},
    {"DejaVuSansMono", kDejaVuMono, 17.5f, 0, 0, 1},
    {"DejaVuSansMono_outer_lcd", kDejaVuMono, 16, 2, 1.5f, 3},
    {"LiberationSans", kLiberation, 13, 0, 0, 1},
    {"LiberationSans_inner", kLiberation, 40, 3, 2.0f, 1},
    {"LiberationSans_lcd", kLiberation, 12, 0, 0, 3},
    {"IPAGothic", kIpaGothic, 30, 0, 0, 1},
    {"IPAGothic_stroke", kIpaGothic, 22, 1, 1.0f, 1},
    {"IPAGothic_lcd_inner", kIpaGothic, 22, 3, 1.0f, 3},
};
INSTANTIATE_TEST_SUITE_P(Fonts, GlyphReference, ::testing::ValuesIn(kRefCases),
                         [](const ::testing::TestParamInfo<RefCase>& i) { return std::string(i.param.name); });

// A plain and an outline face share one atlas; outlines come out wider
// than the plain glyphs, and a face hands out only its own kind.
TEST_F(FaceTest, OutlinesAreWiderAndShareTheAtlas)
{
    GlyphAtlas* a = Atlas(512, 256, 1);
    GlyphFace* plain = Face(a, kDejaVu, 24);
    GlyphFace* stroke = Face(a, kDejaVu, 24, OUTLINE_STROKE, 2.0f);
    GlyphFace* outer = Face(a, kDejaVu, 24, OUTLINE_OUTER, 2.0f);
    GlyphFace* inner = Face(a, kDejaVu, 24, OUTLINE_INNER, 2.0f);
    ASSERT_TRUE(plain && stroke && outer && inner);
    for (u16 code : Utf16("HAMgo"))
    {
        Glyph* p = GetGlyph(plain, code);
        Glyph* s = GetGlyph(stroke, code);
        Glyph* o = GetGlyph(outer, code);
        Glyph* i = GetGlyph(inner, code);
        ASSERT_TRUE(p && s && o && i);
        EXPECT_GE(s->dwWidth, p->dwWidth + 3) << code;
        EXPECT_GE(s->dwHeight, p->dwHeight + 3) << code;
        EXPECT_GE(o->dwWidth, p->dwWidth + 3) << code;
        EXPECT_LE(i->dwWidth, p->dwWidth + 1) << code;
        EXPECT_EQ(s->iOffsetX, p->iOffsetX - 2) << "the stroke reaches 2 pixels out";
        EXPECT_EQ(s->dwOutlineType, OUTLINE_STROKE);
        EXPECT_EQ(GetGlyph(stroke, code), s) << "found again";
    }
    ExpectCleanAtlas(a, {plain, stroke, outer, inner}, "four faces");
    EXPECT_EQ(Glyphs(plain)[0], GetGlyph(plain, GLYPH_WHITE_SQUARE));
    EXPECT_NE(GetGlyph(stroke, GLYPH_WHITE_SQUARE), GetGlyph(plain, GLYPH_WHITE_SQUARE))
        << "each face made its own white square";
}

// ---------------------------------------------------------------------------
// Metrics, the white square, loading on demand.

TEST_F(FaceTest, WhiteSquareAndLoadingOnDemand)
{
    GlyphAtlas* a = Atlas(256, 256, 1);
    GlyphFace* f = Face(a, kDejaVu, 24);
    ASSERT_NE(f, nullptr);
    std::vector<Glyph*> list = Glyphs(f);
    ASSERT_EQ(list.size(), 1u);
    Glyph* w = list[0];
    EXPECT_EQ(w->dwCharCode, GLYPH_WHITE_SQUARE);
    EXPECT_EQ(w->dwWidth, 0u);
    EXPECT_EQ(w->fAdvanceX, 0.0f);
    EXPECT_FLOAT_EQ(w->fS0, 3.0f / 256);
    EXPECT_FLOAT_EQ(w->fT1, 4.0f / 256);
    for (u32 y = 0; y < 6; ++y)
        for (u32 x = 0; x < 6; ++x)
            EXPECT_EQ(a->pData[y * 256 + x], (x >= 1 && x <= 4 && y >= 1 && y <= 4) ? 255 : 0) << x << "," << y;
    EXPECT_EQ(GetGlyph(f, GLYPH_WHITE_SQUARE), w);

    u32 used = a->dwUsed;
    Glyph* g = GetGlyph(f, 'A');
    ASSERT_NE(g, nullptr);
    EXPECT_GT(a->dwUsed, used);
    used = a->dwUsed;
    EXPECT_EQ(GetGlyph(f, 'A'), g) << "asked twice, rendered once";
    EXPECT_EQ(a->dwUsed, used);
    EXPECT_EQ(Glyphs(f).size(), 2u);

    // A character DejaVu lacks: FreeType's glyph for missing characters,
    // kept under the code asked for.
    Glyph* hira = GetGlyph(f, 0x3042);
    ASSERT_NE(hira, nullptr);
    EXPECT_EQ(hira->dwCharCode, 0x3042);
    EXPECT_GT(hira->dwWidth, 0u);
    EXPECT_EQ(GetGlyph(f, 0x3042), hira);

    // LoadGlyphs on a text loads each character once more and reports none missing.
    std::vector<u16> text = Utf16("xyz");
    text.push_back(0);
    EXPECT_EQ(LoadGlyphs(f, text.data()), 0u);
    EXPECT_EQ(Glyphs(f).size(), 6u);
    const u16 empty[1] = {0};
    EXPECT_EQ(LoadGlyphs(f, empty), 0u);
    EXPECT_EQ(LoadGlyphs(nullptr, text.data()), 0u);
    EXPECT_EQ(GetGlyph(nullptr, 'A'), nullptr);
}

// A code above 0xFFFF is one character with its own glyph: FreeType's glyph
// of the whole code (not of its low 16 bits, nor two surrogate halves),
// found again under that code; a UTF-16 text's surrogate pair loads one
// glyph. Codes beyond the last plane are no characters.
TEST_F(FaceTest, CodesAboveTheBasicPlane)
{
    GlyphAtlas* a = Atlas(256, 256, 1);
    GlyphFace* f = Face(a, kDejaVu, 24);
    ASSERT_NE(f, nullptr);
    FtReference ref(kDejaVu, 24, 0, 0.0f, 1);
    ASSERT_TRUE(ref.Ok());
    struct Case
    {
        const char* what;
        u32 code;
        u32 alias; // the code of its low 16 bits
    };
    const Case cases[] = {
        {"double-struck A, in the font", 0x1D538, 0xD538},
        {"grinning face, in the font", 0x1F600, 0xF600},
        {"thumbs up, its box", 0x1F44D, 0xF44D},
        {"the last code of the last plane, its box", 0x10FFFF, 0xFFFF},
    };
    for (const Case& c : cases)
    {
        Glyph* g = GetGlyph(f, c.code);
        ASSERT_NE(g, nullptr) << c.what;
        EXPECT_EQ(g->dwCharCode, c.code) << c.what << ": kept under its whole code";
        FtRefGlyph r = ref.Render(c.code);
        ASSERT_TRUE(r.bOk) << c.what;
        EXPECT_EQ((i32)g->dwWidth, r.iWidth) << c.what;
        EXPECT_EQ(g->iOffsetY, r.iTop) << c.what;
        EXPECT_EQ(g->fAdvanceX, r.fAdvanceX) << c.what;
        Rect rc = GlyphRect(a, g);
        std::vector<u8> ours;
        for (i32 y = 0; y < rc.h; ++y)
            ours.insert(ours.end(), a->pData + (size_t)(rc.y + y) * a->dwWidth + rc.x,
                        a->pData + (size_t)(rc.y + y) * a->dwWidth + rc.x + rc.w);
        EXPECT_TRUE(ours == r.Bytes) << c.what << ": FreeType's bitmap of the whole code";
        EXPECT_EQ(GetGlyph(f, c.code), g) << c.what << ": found again";
        EXPECT_NE(GetGlyph(f, c.alias), g) << c.what << ": not the glyph of its low 16 bits";
    }

    // A text with surrogate pairs: one glyph per pair; a lone half is a
    // character of its own (the font's box).
    size_t before = Glyphs(f).size();
    std::vector<u16> text = Utf16("x\xF0\x9D\x94\xB9y\xF0\x9F\x98\x81");
    ASSERT_EQ(text.size(), 6u);
    text.push_back(0xD83D);
    text.push_back(0);
    EXPECT_EQ(LoadGlyphs(f, text.data()), 0u);
    std::vector<Glyph*> list = Glyphs(f);
    ASSERT_EQ(list.size(), before + 5) << "x, U+1D539, y, U+1F601 and the lone half";
    const u32 want[] = {'x', 0x1D539, 'y', 0x1F601, 0xD83D};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list[before + i]->dwCharCode, want[i]) << "glyph " << i << " of the text";

    // No character beyond the last plane: the white square, nothing loaded.
    before = Glyphs(f).size();
    for (u32 code : {0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(GetGlyph(f, code), Glyphs(f)[0]) << code;
    EXPECT_EQ(Glyphs(f).size(), before);
    ExpectCleanAtlas(a, {f}, "planes");
}

// Metrics come out at every size (FreeType takes at most 65535 pixels per
// em: the face measures at 100 times the size at 72 dpi, at 64 times above
// 655 pixels), and sizes are clamped to 1..1023.
TEST_F(FaceTest, MetricsAtEverySize)
{
    GlyphAtlas* a = Atlas(64, 64, 1);
    FtReference ref(kDejaVu, 24, 0, 0, 1);
    ASSERT_TRUE(ref.Ok());
    const f32 em = (f32)ref.Face()->units_per_EM;
    const f32 asc = ref.Face()->ascender / em, desc = ref.Face()->descender / em, h = ref.Face()->height / em;
    struct
    {
        f32 size, expect;
    } sizes[] = {{0.0f, 1}, {-5.0f, 1}, {1, 1}, {12, 12}, {24, 24}, {655, 655}, {656, 656},
                 {700, 700}, {1000, 1000}, {1023, 1023}, {1024, 1023}, {5000, 1023}, {NAN, 1}};
    for (const auto& s : sizes)
    {
        GlyphFace* f = Face(a, kDejaVu, s.size);
        ASSERT_NE(f, nullptr) << s.size << "\n" << Log();
        EXPECT_EQ(f->fSize, s.expect);
        if (s.expect >= 12)
        {
            EXPECT_NEAR(f->fAscender, asc * s.expect, 0.02f + s.expect / 100.0f) << s.size;
            EXPECT_NEAR(f->fDescender, desc * s.expect, 0.02f + s.expect / 100.0f) << s.size;
            EXPECT_NEAR(f->fHeight, h * s.expect, 0.02f + s.expect / 100.0f) << s.size;
        }
        EXPECT_FLOAT_EQ(f->fLineGap, f->fHeight - f->fAscender + f->fDescender);
        EXPECT_LE(f->fUnderlinePos, -2.0f);
        EXPECT_GE(f->fUnderlineThickness, 1.0f);
        Drop(f);
    }
    // At 24 pixels the values are FreeType's to 1/100 pixel.
    GlyphFace* f = Face(a, kDejaVu, 24);
    EXPECT_FLOAT_EQ(f->fAscender, 22.28f);
    EXPECT_EQ(Log().find("0x17"), std::string::npos) << "no invalid pixel size";
}

// ---------------------------------------------------------------------------
// Full atlases.

TEST_F(FaceTest, FullAtlasCountsMissingCharacters)
{
    GlyphAtlas* a = Atlas(40, 40, 1);
    GlyphFace* f = Face(a, kDejaVu, 20);
    ASSERT_NE(f, nullptr);
    std::vector<u16> text = Utf16("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    text.push_back(0);
    u32 missing = LoadGlyphs(f, text.data());
    EXPECT_GT(missing, 10u);
    EXPECT_LT(missing, 26u);
    EXPECT_EQ(Glyphs(f).size(), 1 + 26 - missing);
    // Another character finds no room: the white square stands in.
    Glyph* w = Glyphs(f)[0];
    EXPECT_EQ(GetGlyph(f, 0x0416), w);
    EXPECT_EQ(GetGlyph(f, 0x0416), w) << "again, from memory";
    ExpectCleanAtlas(a, {f}, "full");

    // An atlas without a 5 x 5 region has no white square: characters that
    // find no room give none.
    GlyphAtlas* tiny = Atlas(6, 10, 1);
    GlyphFace* t = Face(tiny, kDejaVu, 20);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(Glyphs(t).empty());
    EXPECT_EQ(GetGlyph(t, GLYPH_WHITE_SQUARE), nullptr);
    EXPECT_EQ(GetGlyph(t, 'W'), nullptr);
    // A glyph small enough still loads, and the one that fails after it does
    // not get it as a stand-in.
    Glyph* dot = GetGlyph(t, '.');
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->dwCharCode, '.');
    EXPECT_EQ(GetGlyph(t, 'W'), nullptr);
}

// The depth 4 atlas takes no FreeType bitmap (they are grey or LCD): a face
// on it would draw nothing, so it is refused at creation with a log line.
TEST_F(FaceTest, RgbaAtlasIsRefused)
{
    GlyphAtlas* a = Atlas(128, 128, 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Face(a, kDejaVu, 20), nullptr);
    EXPECT_NE(Log().find("atlas depth 4 NOT supported"), std::string::npos);
    EXPECT_EQ(a->dwUsed, 0u);
}

// Reads of the font file through the face's stream: FreeType reads the
// glyph data through it for every glyph it loads.
u32 s_StreamReads = 0;
unsigned long (*s_RealRead)(FT_Stream, unsigned long, unsigned char*, unsigned long) = nullptr;
unsigned long CountingRead(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    ++s_StreamReads;
    return s_RealRead(stream, offset, buffer, count);
}

// Characters that found no room in a full atlas, or that the face cannot
// take, are remembered: drawing them again does no FreeType work until the
// atlas is rebuilt.
TEST_F(FaceTest, FailedCharactersAreNotTriedAgain)
{
    GlyphAtlas* a = Atlas(48, 48, 1);
    GlyphFace* f = Face(a, kDejaVu, 24);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->pStream->read, nullptr);
    s_RealRead = f->pStream->read;
    f->pStream->read = CountingRead;
    // A line of 100 characters, most of which find no room.
    std::vector<u16> line;
    for (int i = 0; i < 100; ++i)
        line.push_back((u16)(0x0410 + i % 32));
    line.push_back(0);
    s_StreamReads = 0;
    u32 missing = LoadGlyphs(f, line.data());
    EXPECT_GT(missing, 50u);
    EXPECT_GT(s_StreamReads, 0u);
    const size_t loaded = Glyphs(f).size();

    // Warm: drawing the line again (a glyph lookup per character) and
    // loading the characters that failed do no FreeType work.
    s_StreamReads = 0;
    std::vector<u16> failedText;
    for (u16 c : line)
    {
        if (!c)
            continue;
        Glyph* g = GetGlyph(f, c);
        ASSERT_NE(g, nullptr);
        if (g->dwCharCode == GLYPH_WHITE_SQUARE)
            failedText.push_back(c);
    }
    ASSERT_FALSE(failedText.empty());
    const u32 failedCount = (u32)failedText.size();
    failedText.push_back(0);
    EXPECT_EQ(LoadGlyphs(f, failedText.data()), failedCount);
    EXPECT_EQ(s_StreamReads, 0u);
    EXPECT_EQ(Glyphs(f).size(), loaded);
    const u16 failed = failedText[0];

    // A rebuilt atlas has room again: the characters are tried anew.
    ClearGlyphAtlas(a);
    Glyph* g = GetGlyph(f, failed);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->dwCharCode, failed);
    EXPECT_GT(s_StreamReads, 0u);
    f->pStream->read = s_RealRead;
}

// ---------------------------------------------------------------------------
// Kerning.

TEST_F(FaceTest, KerningEqualsFreeType)
{
    FtReference ref(kDejaVu, 24, 0, 0, 1);
    ASSERT_TRUE(ref.Ok());
    GlyphAtlas* a = Atlas(256, 256, 1);

    GlyphFace* off = Face(a, kDejaVu, 24);
    EXPECT_EQ(GetKerning(GetGlyph(off, 'V'), 'A'), 0.0f) << "the switch is off";
    EXPECT_EQ(GetKerning(nullptr, 'A'), 0.0f);

    SetKerning(1);
    GlyphFace* f = Face(a, kDejaVu, 24);
    for (u16 c : Utf16("AVTo.W"))
        GetGlyph(f, c);
    const char* pairs[] = {"AV", "VA", "To", "T.", "AW", "oo", "AA"};
    u32 kerned = 0;
    for (const char* p : pairs)
    {
        long k = ref.Kerning((u16)p[0], (u16)p[1]);
        EXPECT_EQ(GetKerning(GetGlyph(f, (u16)p[1]), (u16)p[0]), (f32)k / 4096.0f) << p;
        kerned += k != 0;
    }
    EXPECT_GE(kerned, 3u);
    f32 av = GetKerning(GetGlyph(f, 'V'), 'A');
    EXPECT_NEAR(av, -1.535f, 0.01f) << "AV in DejaVuSans at 24 pixels";
    // At 72 dpi FreeType gives the same pair in its 26.6 units.
    FT_Face plain = ref.Face();
    FT_Set_Char_Size(plain, 24 * 64, 0, 72, 72);
    FT_Vector k72;
    FT_Get_Kerning(plain, FT_Get_Char_Index(plain, 'A'), FT_Get_Char_Index(plain, 'V'), FT_KERNING_UNFITTED, &k72);
    EXPECT_NEAR(av, k72.x / 64.0f, 1.0f / 64);
    EXPECT_EQ(GetKerning(GetGlyph(f, 'V'), 'x'), 0.0f);
    // The white square has no table entries and gives none.
    EXPECT_EQ(VectorSize(Glyphs(f)[0]->pKerning), 0u);
}

// ---------------------------------------------------------------------------
// Font files: missing, empty, broken, from a ZIP archive.

TEST_F(FaceTest, BadFontFilesFailCleanly)
{
    GlyphAtlas* a = Atlas(64, 64, 1);
    std::string empty = T / "empty.ttf", random = T / "random.ttf", cut = T / "cut.ttf";
    fileskit::WriteFile(empty, "");
    fileskit::WriteFile(random, fileskit::RandomBytes(4096, 3));
    std::string font = fileskit::ReadFileOr(kDejaVu);
    fileskit::WriteFile(cut, font.substr(0, 2000));
    std::string missing = T / "missing.ttf";

    struct
    {
        std::string path;
        const char* line;
    } cases[] = {
        {missing, "FT_Error 0x01: cannot open resource ("},
        {empty, "FT_Error 0x51: cannot open stream ("},
        {random, "FT_Error 0x02: unknown file format ("},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CreateGlyphFace(a, c.path.c_str(), 20, 0, 0), nullptr) << c.path;
        std::string log = Log();
        EXPECT_NE(log.find(std::string(c.line) + c.path + ")!"), std::string::npos) << c.line << "\n" << log;
    }
    // A font cut short opens or not; glyphs it cannot give count as missing.
    GlyphFace* f = CreateGlyphFace(a, cut.c_str(), 20, 0, 0);
    if (f)
    {
        std::vector<u16> text = Utf16("Abc");
        text.push_back(0);
        LoadGlyphs(f, text.data());
        DeleteGlyphFace(f);
    }
    EXPECT_EQ(CreateGlyphFace(a, kDejaVu, 20, 4, 1.0f), nullptr) << "outline type 4";
    EXPECT_EQ(CreateGlyphFace(nullptr, kDejaVu, 20, 0, 0), nullptr);
    EXPECT_EQ(CreateGlyphFace(a, nullptr, 20, 0, 0), nullptr);

    // The stream layer itself.
    EXPECT_EQ(FtStreamOpen(nullptr, kDejaVu), 0x28);
    FT_StreamRec s;
    memset(&s, 0, sizeof(s));
    EXPECT_EQ(FtStreamOpen(&s, missing.c_str()), 0x01);
    EXPECT_EQ(FtStreamOpen(&s, empty.c_str()), 0x51);
    ASSERT_EQ(FtStreamOpen(&s, kDejaVu), 0);
    EXPECT_EQ(s.size, font.size());
    unsigned char buf[16];
    EXPECT_EQ(FtStreamRead(&s, 100, buf, 16), 16u);
    EXPECT_EQ(memcmp(buf, font.data() + 100, 16), 0);
    EXPECT_EQ(FtStreamRead(&s, 4, buf, 4), 4u) << "backwards";
    EXPECT_EQ(memcmp(buf, font.data() + 4, 4), 0);
    EXPECT_EQ(FtStreamRead(&s, s.size - 2, buf, 16), 2u) << "cut at the end";
    EXPECT_EQ(FtStreamRead(&s, s.size + 5, buf, 16), 0u);
    EXPECT_EQ(FtStreamRead(&s, s.size + 1, nullptr, 0), 1u) << "a seek beyond the end fails";
    EXPECT_EQ(FtStreamRead(&s, s.size, nullptr, 0), 0u);
    FtStreamClose(&s);
    EXPECT_EQ(s.descriptor.pointer, nullptr);
    EXPECT_EQ(files->Files.dwCount, 0u) << "the file is closed";

    EXPECT_STREQ(FtErrorText(0), "no error");
    EXPECT_STREQ(FtErrorText(0x40), "out of memory");
    EXPECT_STREQ(FtErrorText(0xBA), "Font glyphs corrupted or missing fields");
    EXPECT_STREQ(FtErrorText(0x7FFF), "unknown error");
}

TEST_F(FaceTest, FontFromZipArchiveLoadsTheSame)
{
    if (!fileskit::HaveTool("zip"))
        GTEST_SKIP() << "zip missing";
    std::string src = T / "src";
    ASSERT_TRUE(fileskit::WriteFile(src + "/Data/Res/Fnt/Zipped.ttf", fileskit::ReadFileOr(kLiberation)));
    std::string zip = T / "Data.zip";
    ASSERT_EQ(fileskit::Shell("cd '" + src + "' && zip -q -9 -r '" + zip + "' Data"), 0);
    UseArchive(zip);
    ASSERT_FALSE(Exists("Data/Res/Fnt/Zipped.ttf")) << "only the archive has it";

    GlyphAtlas* za = Atlas(256, 256, 1);
    GlyphAtlas* la = Atlas(256, 256, 1);
    GlyphFace* zf = Face(za, "Data/Res/Fnt/Zipped.ttf", 18, OUTLINE_STROKE, 1.0f);
    ASSERT_NE(zf, nullptr) << Log();
    GlyphFace* lf = Face(la, kLiberation, 18, OUTLINE_STROKE, 1.0f);
    ASSERT_NE(lf, nullptr);
    std::vector<u16> text = Utf16("Zipped fonts, \xD0\x96!");
    text.push_back(0);
    EXPECT_EQ(LoadGlyphs(zf, text.data()), 0u);
    EXPECT_EQ(LoadGlyphs(lf, text.data()), 0u);
    EXPECT_EQ(memcmp(za->pData, la->pData, 256 * 256), 0);
    std::vector<Glyph*> zg = Glyphs(zf), lg = Glyphs(lf);
    ASSERT_EQ(zg.size(), lg.size());
    for (size_t i = 0; i < zg.size(); ++i)
    {
        EXPECT_EQ(zg[i]->dwCharCode, lg[i]->dwCharCode);
        EXPECT_EQ(zg[i]->fAdvanceX, lg[i]->fAdvanceX);
        EXPECT_EQ(zg[i]->iOffsetY, lg[i]->iOffsetY);
    }
    EXPECT_EQ(Face(za, "Data/Res/Fnt/NotThere.ttf", 18), nullptr);
}

// All of FreeType's memory goes through the text pool: what a face takes is
// in the pool, and deleting the face gives it all back.
TEST_F(FaceTest, FontLibraryMemoryOnTheTextPool)
{
    ASSERT_TRUE(TextPoolCreate(0x200000));
    GlyphAtlas* a = Atlas(128, 128, 1);
    // The skyline's storage must not grow while the face is measured.
    ASSERT_TRUE(VectorReserve(a->pNodes, 256));
    size_t base = PoolGetStats(GetTextPool())->dwInUseBytes;
    GlyphFace* f = CreateGlyphFace(a, kDejaVu, 24, OUTLINE_OUTER, 1.0f);
    ASSERT_NE(f, nullptr);
    std::vector<u16> text = Utf16("Memory");
    text.push_back(0);
    LoadGlyphs(f, text.data());
    size_t withFace = PoolGetStats(GetTextPool())->dwInUseBytes;
    // The library, the face, its tables and the auto-hinter's data.
    EXPECT_GT(withFace - base, 64u * 1024u);
    DeleteGlyphFace(f);
    EXPECT_EQ(PoolGetStats(GetTextPool())->dwInUseBytes, base);

    FT_Memory m = FtNewMemory();
    ASSERT_NE(m, nullptr);
    void* p = m->alloc(m, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(PoolGetStats(GetTextPool())->dwInUseBytes, base + 1000);
    p = m->realloc(m, 1000, 5000, p);
    ASSERT_NE(p, nullptr);
    m->free(m, p);
    FtDoneMemory(m);
    EXPECT_EQ(PoolGetStats(GetTextPool())->dwInUseBytes, base);
}

// ---------------------------------------------------------------------------
// The glyph cache file.

class GlyphCacheTest : public FaceTest
{
protected:
    std::string Save(const GlyphFace* f, const std::string& name)
    {
        std::string path = T / name;
        tagXF* x = files->CreateMemFile(path.c_str(), 0);
        EXPECT_TRUE(SaveGlyphCache(f, x));
        files->Close(x, 0);
        return fileskit::ReadFileOr(path);
    }
    std::string SaveAtlas(const GlyphAtlas* a, const std::string& name)
    {
        std::string path = T / name;
        tagXF* x = files->CreateMemFile(path.c_str(), 0);
        EXPECT_TRUE(SaveGlyphAtlas(a, x));
        files->Close(x, 0);
        return fileskit::ReadFileOr(path);
    }
    u32 Load(GlyphFace* f, const std::string& bytes)
    {
        std::string path = T / "in.glyphs";
        fileskit::WriteFile(path, bytes);
        tagXF* x = files->Open(path.c_str(), 1);
        if (!x)
            return 0;
        u32 ok = LoadGlyphCache(f, x);
        files->Close(x, 1);
        return ok;
    }
    u32 LoadAtlas(GlyphAtlas* a, const std::string& bytes)
    {
        std::string path = T / "in.atlas";
        fileskit::WriteFile(path, bytes);
        tagXF* x = files->Open(path.c_str(), 1);
        u32 ok = x ? LoadGlyphAtlas(a, x) : 0;
        files->Close(x, 1);
        return ok;
    }
};

void PutU32(std::string& s, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = (char)(v >> (8 * i));
}

TEST_F(GlyphCacheTest, RoundTripWithTheAtlas)
{
    SetKerning(1);
    GlyphAtlas* a = Atlas(256, 256, 1);
    GlyphFace* f = Face(a, kDejaVu, 24);
    // With a code above 0xFFFF, whose whole code the record keeps.
    std::vector<u16> text = Utf16("AVAWAY To\xF0\x9D\x94\xB8");
    text.push_back(0);
    ASSERT_EQ(LoadGlyphs(f, text.data()), 0u);
    std::vector<Glyph*> before = Glyphs(f);
    ASSERT_EQ(before.back()->dwCharCode, 0x1D538u);
    std::string glyphs = Save(f, "face.glyphs"), atlas = SaveAtlas(a, "face.atlas");
    size_t expect = 4;
    for (const Glyph* g : before)
        expect += GLYPH_RECORD_SIZE + 4 + 8 * VectorSize(g->pKerning);
    EXPECT_EQ(glyphs.size(), expect);
    EXPECT_EQ((u8)glyphs[0], before.size());
    EXPECT_EQ((u8)glyphs[4], 0xFF) << "the white square first";
    EXPECT_EQ((u8)glyphs[5], 0xFF);
    EXPECT_EQ(glyphs.substr(4 + 48, 4), std::string(4, '\0')) << "the pointer slot";

    // A fresh face of the same font takes the saved atlas and glyphs.
    SetKerning(0);
    GlyphAtlas* b = Atlas(64, 64, 1);
    GlyphFace* g = Face(b, kDejaVu, 24);
    ASSERT_TRUE(LoadAtlas(b, atlas));
    ASSERT_TRUE(Load(g, glyphs));
    std::vector<Glyph*> after = Glyphs(g);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        const Glyph *x = before[i], *y = after[i];
        EXPECT_EQ(x->dwCharCode, y->dwCharCode);
        EXPECT_EQ(x->dwWidth, y->dwWidth);
        EXPECT_EQ(x->dwHeight, y->dwHeight);
        EXPECT_EQ(x->iOffsetX, y->iOffsetX);
        EXPECT_EQ(x->iOffsetY, y->iOffsetY);
        EXPECT_EQ(x->fAdvanceX, y->fAdvanceX);
        EXPECT_EQ(x->fS0, y->fS0);
        EXPECT_EQ(x->fT1, y->fT1);
        ASSERT_EQ(VectorSize(x->pKerning), VectorSize(y->pKerning));
        for (u32 k = 0; k < VectorSize(x->pKerning); ++k)
        {
            const KerningPair* p = (const KerningPair*)VectorGet(x->pKerning, k);
            const KerningPair* q = (const KerningPair*)VectorGet(y->pKerning, k);
            EXPECT_EQ(p->dwCharCode, q->dwCharCode);
            EXPECT_EQ(p->fKerning, q->fKerning);
        }
    }
    // Loaded glyphs are found without rendering, kerning included.
    u32 used = b->dwUsed;
    Glyph* v = GetGlyph(g, 'V');
    EXPECT_EQ(v, after[2]);
    EXPECT_EQ(b->dwUsed, used);
    EXPECT_NE(GetKerning(v, 'A'), 0.0f);
    EXPECT_EQ(memcmp(a->pData, b->pData, 256 * 256), 0);
    // New glyphs pack around the loaded ones.
    GetGlyph(g, 'q');
    ExpectCleanAtlas(b, {g}, "after loading");
}

TEST_F(GlyphCacheTest, DamagedFilesAreRefused)
{
    SetKerning(1);
    GlyphAtlas* a = Atlas(256, 256, 1);
    GlyphFace* f = Face(a, kDejaVu, 24);
    std::vector<u16> text = Utf16("AV");
    text.push_back(0);
    LoadGlyphs(f, text.data());
    std::string good = Save(f, "good.glyphs");
    // Entry 1 is 'A', entry 2 'V' with one kerning pair (after 'A').
    std::vector<Glyph*> keep = Glyphs(f);
    ASSERT_EQ(keep.size(), 3u);
    const size_t e1 = 4 + 64 + 8 * VectorSize(keep[0]->pKerning);
    const size_t e2 = e1 + 64 + 8 * VectorSize(keep[1]->pKerning);
    ASSERT_EQ((u8)good[e1], 'A');
    ASSERT_EQ((u8)good[e2], 'V');
    ASSERT_EQ((u8)good[e2 + 60], 1u);
    auto with = [&](size_t at, u32 v) {
        std::string s = good;
        PutU32(s, at, v);
        return s;
    };
    const u32 nan = 0x7FC00000u, inf = 0x7F800000u, two = 0x40000000u;
    struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"count only", good.substr(0, 4)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"record cut", good.substr(0, e1 + 30)},
        {"glyph count beyond the file", with(0, 1000)},
        {"glyph count huge", with(0, 0xFFFFFFFFu)},
        {"kerning count beyond the file", with(e2 + 60, 0x10000000)},
        {"width beyond the texture limit", with(e1 + 8, 100000)},
        {"height huge", with(e1 + 12, 0xFFFFFFFFu)},
        {"advance not a number", with(e1 + 24, nan)},
        {"advance infinite", with(e1 + 28, inf)},
        {"s0 beyond the atlas", with(e1 + 32, two)},
        {"t1 not a number", with(e1 + 44, nan)},
        {"outline type 7", with(e1 + 52, 7)},
        {"thickness negative", with(e1 + 56, 0xBF800000u)},
        {"kerning not a number", with(e2 + 64 + 4, nan)},
        {"character code beyond the last plane", with(e1, 0x110000)},
        {"kerning pair's code beyond the last plane", with(e2 + 64, 0x110000)},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Load(f, c.bytes)) << c.what;
        ASSERT_EQ(Glyphs(f), keep) << c.what << ": the face keeps its glyphs";
        EXPECT_EQ(GetGlyph(f, 'V'), keep[2]) << c.what;
    }
    EXPECT_NE(Log().find("LoadGlyphCache: NOT loaded (bad glyph count)"), std::string::npos);
    EXPECT_FALSE(LoadGlyphCache(f, nullptr));
    EXPECT_FALSE(SaveGlyphCache(nullptr, nullptr));

    // Glyphs of another outline kind load but are not handed out.
    std::string other = with(e2 + 52, OUTLINE_STROKE);
    ASSERT_TRUE(Load(f, other));
    Glyph* v = GetGlyph(f, 'V');
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dwOutlineType, 0u) << "rendered anew for this face";
    EXPECT_EQ(Glyphs(f).size(), 4u);
}
} // namespace
