// WebP pictures made by cwebp, decoded and compared with dwebp's own output;
// the "_b." mask rule, damaged files, and the padding of pictures.
#include "Render/TexFormats.h"
#include "Render/WebPReader.h"
#include "Core/MemoryManager.h"
#include "TexTestUtil.h"

#include <GLES2/gl2.h>

using namespace textest;

namespace
{
class WebPTest : public TexFixture
{
protected:
    void SetUp() override
    {
        TexFixture::SetUp();
        ASSERT_TRUE(HaveTool("cwebp") && HaveTool("dwebp")) << "the webp package is missing";
    }
    // A seeded plasma picture, opaque or with an alpha gradient.
    std::string MakePng(u32 w, u32 h, bool alpha)
    {
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        std::string png = Path("src_" + size + (alpha ? "a" : "") + ".png");
        EXPECT_TRUE(MakePlasma(png, w, h, alpha, 9));
        return png;
    }
    // dwebp's decode as RGBA bytes (its PAM output).
    Bytes DwebpRGBA(const std::string& file, u32* w, u32* h)
    {
        std::string pam = file + ".pam";
        EXPECT_TRUE(Shell("dwebp '" + file + "' -pam -o '" + pam + "'"));
        Bytes b = ReadFile(pam);
        std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 200));
        size_t end = head.find("ENDHDR\n");
        EXPECT_NE(end, std::string::npos);
        EXPECT_NE(head.find("DEPTH 4"), std::string::npos);
        unsigned pw = 0, ph = 0;
        sscanf(head.c_str() + head.find("WIDTH"), "WIDTH %u", &pw);
        sscanf(head.c_str() + head.find("HEIGHT"), "HEIGHT %u", &ph);
        *w = pw;
        *h = ph;
        return Bytes(b.begin() + end + 7, b.end());
    }
    bool Decode(const std::string& file, tagPIXELBUF* pic)
    {
        Bytes b = ReadFile(file);
        return DecodeWebP(file.c_str(), b.data(), b.size(), pic);
    }
};
} // namespace

// Lossy, lossless and lossy with alpha, with and without the mask name:
// equal to dwebp's pixels byte for byte (after the mask rule).
TEST_F(WebPTest, DecodesLikeDwebp)
{
    struct Case
    {
        const char* label;
        const char* options;
        bool alpha;
        const char* name; // the file's name (with or without "_b.")
        u32 bits;
    } cases[] = {
        {"lossy", "-q 80", false, "Photo.wep", 24},
        {"lossless", "-lossless", false, "Plain.wep", 24},
        {"lossless alpha", "-lossless", true, "Glass.wep", 32},
        {"lossy alpha", "-q 80 -alpha_q 90", true, "Smoke.wep", 32},
        {"mask of opaque", "-q 80", false, "Leaf_b.wep", 32},
        {"mask of alpha", "-lossless", true, "Glow_b.wep", 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string png = MakePng(37, 23, c.alpha);
        std::string file = Path(c.name);
        ASSERT_TRUE(Shell(std::string("cwebp ") + c.options + " '" + png + "' -o '" + file + "'"));
        u32 w, h;
        Bytes ref = DwebpRGBA(file, &w, &h);
        ASSERT_EQ(w, 37u);
        ASSERT_EQ(h, 23u);
        ASSERT_EQ(ref.size(), (size_t)w * h * 4);
        tagPIXELBUF pic;
        ASSERT_TRUE(Decode(file, &pic));
        EXPECT_EQ(pic.width, w);
        EXPECT_EQ(pic.height, h);
        EXPECT_EQ(pic.bitsPerPixel, c.bits);
        EXPECT_EQ(pic.sizeBytes, c.bits / 8 * w * h);
        bool mask = strstr(c.name, "_b.") != nullptr;
        size_t bad = 0;
        for (size_t i = 0; i < (size_t)w * h; i++)
        {
            const u8* r = &ref[i * 4];
            const u8* p = pic.data + i * (c.bits / 8);
            if (mask)
                bad += !(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == r[0]);
            else if (c.bits == 24)
                bad += !(p[0] == r[0] && p[1] == r[1] && p[2] == r[2] && r[3] == 255);
            else
                bad += memcmp(p, r, 4) != 0;
        }
        EXPECT_EQ(bad, 0u);
        FreePixelBuf(&pic);
        EXPECT_EQ(pic.data, nullptr);
    }
}

// Damaged data fails with a log line and leaves no buffer, so the registry
// goes on to the next extension.
TEST_F(WebPTest, DamagedFilesFail)
{
    std::string png = MakePng(40, 40, true);
    std::string file = Path("ok.wep");
    ASSERT_TRUE(Shell("cwebp -q 80 '" + png + "' -o '" + file + "'"));
    Bytes good = ReadFile(file);
    ASSERT_GT(good.size(), 100u);

    struct Case
    {
        const char* label;
        Bytes data;
        const char* message;
    } cases[] = {
        {"empty", Bytes(), "x.wep: NOT a WebP file!"},
        {"not riff", Bytes(good.size(), 'A'), "x.wep: NOT a WebP file!"},
        {"header only", Bytes(good.begin(), good.begin() + 20), "x.wep: NOT a WebP file!"},
        {"cut in the middle", Bytes(good.begin(), good.begin() + good.size() / 2), "x.wep: WebP data is damaged!"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Messages().clear();
        // Each case from its own exactly-sized heap block, so reads past the
        // end are caught.
        std::vector<u8> exact(c.data);
        tagPIXELBUF pic;
        EXPECT_FALSE(DecodeWebP("x.wep", exact.data(), exact.size(), &pic));
        EXPECT_EQ(pic.data, nullptr);
        EXPECT_TRUE(Logged(c.message)) << (Messages().empty() ? "(nothing logged)" : Messages().back());
    }
}

// Pictures far larger than their file: flat ones made by cwebp load (the
// lossless format codes one colour in almost no bits), and headers that
// claim more than the data holds are refused before the picture's buffer is
// taken.
TEST_F(WebPTest, PicturesLargerThanTheirFile)
{
    std::string flat = Path("flat.png");
    ASSERT_TRUE(Shell(Convert() + " -size 4096x4096 xc:'rgb(30,60,90)' '" + flat + "'"));
    ASSERT_TRUE(Shell("cwebp -quiet -lossless '" + flat + "' -o '" + Path("flat_ll.wep") + "'"));
    ASSERT_TRUE(Shell(Convert() + " -size 2048x2048 xc:'rgb(200,100,50)' '" + Path("flat2k.png") + "'"));
    ASSERT_TRUE(Shell("cwebp -quiet '" + Path("flat2k.png") + "' -o '" + Path("flat_lossy.wep") + "'"));
    struct Good
    {
        const char* file;
        u32 side;
        u8 r, g, b;
    } goods[] = {{"flat_ll.wep", 4096, 30, 60, 90}, {"flat_lossy.wep", 2048, 200, 100, 50}};
    for (const Good& g : goods)
    {
        SCOPED_TRACE(g.file);
        Bytes b = ReadFile(Path(g.file));
        ASSERT_LT(b.size() * 1032, (size_t)g.side * g.side * 3) << "not beyond the plain ratio";
        tagPIXELBUF pic;
        ASSERT_TRUE(DecodeWebP(g.file, b.data(), b.size(), &pic));
        EXPECT_EQ(pic.width, g.side);
        const u8* last = pic.data + pic.sizeBytes - 3;
        EXPECT_NEAR(last[0], g.r, 3);
        EXPECT_NEAR(last[1], g.g, 3);
        EXPECT_NEAR(last[2], g.b, 3);
        FreePixelBuf(&pic);
    }

    // A small lossy picture whose frame header claims 4000 x 4000 (within
    // the flat limit: its data is decoded first and found short), and a
    // small lossless one that claims 8192 x 8192 (beyond it).
    std::string png = MakePng(40, 40, false);
    ASSERT_TRUE(Shell("cwebp -quiet -q 80 '" + png + "' -o '" + Path("s_lossy.wep") + "'"));
    ASSERT_TRUE(Shell("cwebp -quiet -lossless '" + png + "' -o '" + Path("s_ll.wep") + "'"));
    Bytes lossy = ReadFile(Path("s_lossy.wep"));
    ASSERT_EQ(memcmp(lossy.data() + 12, "VP8 ", 4), 0);
    lossy[26] = 4000 & 0xFF;
    lossy[27] = 4000 >> 8;
    lossy[28] = 4000 & 0xFF;
    lossy[29] = 4000 >> 8;
    Bytes ll = ReadFile(Path("s_ll.wep"));
    ASSERT_EQ(memcmp(ll.data() + 12, "VP8L", 4), 0);
    u32 bits = (u32)ll[21] | (u32)ll[22] << 8 | (u32)ll[23] << 16 | (u32)ll[24] << 24;
    bits = (bits & ~0x0FFFFFFFu) | (8191u << 14) | 8191u;
    for (int i = 0; i < 4; ++i)
        ll[21 + i] = (u8)(bits >> (8 * i));
    struct Bad
    {
        const char* label;
        Bytes* data;
        const char* message;
    } bads[] = {{"lossy 4000", &lossy, "x.wep: WebP data is damaged (no 4000 x 4000 picture in"},
                {"lossless 8192", &ll, "x.wep: a WebP picture of 8192 x 8192 cannot come from"}};
    for (const Bad& c : bads)
    {
        SCOPED_TRACE(c.label);
        Messages().clear();
        tagPIXELBUF pic;
        EXPECT_FALSE(DecodeWebP("x.wep", c.data->data(), c.data->size(), &pic));
        EXPECT_EQ(pic.data, nullptr);
        bool found = false;
        for (const std::string& m : Messages())
            found = found || m.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << (Messages().empty() ? "(nothing logged)" : Messages().back());
    }
}

// The stored size of a picture texture: multiples of 4 where the device takes
// other sizes (clamped), else powers of two (repeated).
TEST_F(WebPTest, PaddingPlan)
{
    struct Case
    {
        u32 w, h;
        bool nonPow2;
        u32 sw, sh;
        f32 u, v;
        u32 wrap;
    } cases[] = {
        {30, 30, true, 32, 32, 0.9375f, 0.9375f, GL_CLAMP_TO_EDGE},
        {30, 30, false, 32, 32, 0.9375f, 0.9375f, GL_REPEAT},
        {64, 64, true, 64, 64, 1.0f, 1.0f, GL_REPEAT},
        {64, 64, false, 64, 64, 1.0f, 1.0f, GL_REPEAT},
        {100, 60, true, 100, 60, 1.0f, 1.0f, GL_CLAMP_TO_EDGE},
        {100, 60, false, 128, 64, 0.78125f, 0.9375f, GL_REPEAT},
        {37, 1, true, 40, 4, 37.0f / 40.0f, 0.25f, GL_CLAMP_TO_EDGE},
        {16384, 3, false, 16384, 4, 1.0f, 0.75f, GL_REPEAT},
    };
    for (const Case& c : cases)
    {
        tagTEXPAD p;
        TexPadPlan(c.w, c.h, c.nonPow2, 4, &p);
        EXPECT_EQ(p.dwWidth, c.sw) << c.w << "x" << c.h << " " << c.nonPow2;
        EXPECT_EQ(p.dwHeight, c.sh) << c.w << "x" << c.h << " " << c.nonPow2;
        EXPECT_FLOAT_EQ(p.fUScale, c.u);
        EXPECT_FLOAT_EQ(p.fVScale, c.v);
        EXPECT_EQ(p.dwWrap, c.wrap);
    }
    // The picture texture rule of the PNG reader: multiples of 8.
    tagTEXPAD p;
    TexPadPlan(100, 60, true, 8, &p);
    EXPECT_EQ(p.dwWidth, 104u);
    EXPECT_EQ(p.dwHeight, 64u);
}

// A decoded 30 x 30 picture padded to 32 x 32: the picture at the top-left,
// zero (transparent black) elsewhere.
TEST_F(WebPTest, PaddedPictureKeepsItsPixels)
{
    std::string png = MakePng(30, 30, false);
    std::string file = Path("pad.wep");
    ASSERT_TRUE(Shell("cwebp -lossless '" + png + "' -o '" + file + "'"));
    tagPIXELBUF pic;
    ASSERT_TRUE(Decode(file, &pic));
    ASSERT_EQ(pic.bitsPerPixel, 24u);
    Bytes before(pic.data, pic.data + pic.sizeBytes);
    tagTEXPAD plan;
    TexPadPlan(pic.width, pic.height, true, 4, &plan);
    ASSERT_TRUE(PadPixelBuf(&pic, plan.dwWidth, plan.dwHeight));
    EXPECT_EQ(pic.width, 32u);
    EXPECT_EQ(pic.height, 32u);
    EXPECT_EQ(pic.sizeBytes, 32u * 32 * 3);
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++)
            for (u32 k = 0; k < 3; k++)
            {
                u8 want = (x < 30 && y < 30) ? before[(y * 30 + x) * 3 + k] : 0;
                ASSERT_EQ(pic.data[(y * 32 + x) * 3 + k], want) << x << "," << y;
            }
    // Smaller than the picture: refused, nothing changed.
    EXPECT_FALSE(PadPixelBuf(&pic, 16, 40));
    EXPECT_EQ(pic.width, 32u);
    FreePixelBuf(&pic);
}

TEST_F(WebPTest, PadToPowerOfTwo)
{
    // 3 x 5 RGBA, every byte distinct.
    Bytes src(3 * 5 * 4);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (u8)(i + 1);
    f32 u = 0, v = 0;
    u8* out = PadToPowerOfTwo(src.data(), 3, 5, &u, &v);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(u, 0.75f);
    EXPECT_FLOAT_EQ(v, 0.625f);
    for (u32 y = 0; y < 8; y++)
        for (u32 x = 0; x < 4; x++)
            for (u32 k = 0; k < 4; k++)
                ASSERT_EQ(out[(y * 4 + x) * 4 + k], (x < 3 && y < 5) ? src[(y * 3 + x) * 4 + k] : 0);
    MemFree(out);

    // Powers of two: an exact copy, scales 1.0.
    Bytes sq(4 * 2 * 4, 0x5A);
    out = PadToPowerOfTwo(sq.data(), 4, 2, &u, &v);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(0, memcmp(out, sq.data(), sq.size()));
    EXPECT_FLOAT_EQ(u, 1.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    MemFree(out);

    EXPECT_EQ(PadToPowerOfTwo(sq.data(), 0, 2, &u, &v), nullptr);
    EXPECT_EQ(PadToPowerOfTwo(sq.data(), 16385, 2, &u, &v), nullptr);
}
