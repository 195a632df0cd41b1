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
