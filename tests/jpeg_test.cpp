// The JPEG decoder against the reference decoder of libjpeg-turbo (djpeg),
// on pictures made at test time by ImageMagick and cjpeg, plus hand-built
// files for the cases no encoder writes, refusals, and a bounded fuzz loop.
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/Jpeg.h"
#include "Render/RawImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<u8> Bytes;

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool Shell(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)b.data(), (std::streamsize)b.size());
}

// A binary PGM (P5) or PPM (P6) picture with 8-bit samples.
struct Pnm
{
    int w = 0, h = 0, channels = 0;
    Bytes px;
};

bool ReadPnm(const std::string& path, Pnm& out)
{
    Bytes b = ReadFile(path);
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < b.size())
        {
            if (b[pos] == '#')
                while (pos < b.size() && b[pos] != '\n')
                    ++pos;
            else if (isspace(b[pos]))
                ++pos;
            else
                break;
        }
        while (pos < b.size() && !isspace(b[pos]))
            t += (char)b[pos++];
        return t;
    };
    std::string magic = token();
    if (magic != "P5" && magic != "P6")
        return false;
    out.channels = magic == "P5" ? 1 : 3;
    out.w = atoi(token().c_str());
    out.h = atoi(token().c_str());
    if (atoi(token().c_str()) != 255)
        return false;
    ++pos; // the one whitespace byte after the maximum
    size_t n = (size_t)out.w * out.h * out.channels;
    if (b.size() < pos + n)
        return false;
    out.px.assign(b.begin() + (long)pos, b.begin() + (long)(pos + n));
    return true;
}

// Differences between two pictures of the same size and layout.
struct Diff
{
    int maxDiff = 0;
    double psnr = 0;     // over all samples
    double edgePsnr = 0; // over the last column and the last row
};

double Psnr(double sumSq, size_t n)
{
    if (!n || sumSq == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sumSq / (double)n));
}

Diff Compare(const u8* a, const u8* b, int w, int h, int channels)
{
    Diff d;
    double sum = 0, edgeSum = 0;
    size_t edgeN = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
            {
                size_t i = ((size_t)y * w + x) * channels + c;
                int e = std::abs((int)a[i] - (int)b[i]);
                d.maxDiff = std::max(d.maxDiff, e);
                sum += (double)e * e;
                if (x == w - 1 || y == h - 1)
                {
                    edgeSum += (double)e * e;
                    ++edgeN;
                }
            }
    d.psnr = Psnr(sum, (size_t)w * h * channels);
    d.edgePsnr = Psnr(edgeSum, edgeN);
    return d;
}

// Temporary folder of the whole suite, removed at its end.
class JpegFiles : public ::testing::Test
{
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/zumr_jpeg_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void TearDown() override { JpegDone(); }

    static std::string Path(const std::string& name) { return dir + "/" + name; }

    // A source picture made by ImageMagick: "photo" (smooth colours),
    // "noise" (the hardest case for the transform) or "text" (sharp edges).
    static std::string Source(const std::string& kind, int w, int h)
    {
        std::string out = Path(kind + "_" + std::to_string(w) + "x" + std::to_string(h) + ".ppm");
        if (fs::exists(out))
            return out;
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        std::string cmd;
        if (kind == "photo")
            cmd = "convert -seed 11 -size " + size + " plasma:orange-navy -blur 0x0.7";
        else if (kind == "greynoise")
            cmd = "convert -seed 5 -size " + size + " xc:gray50 +noise Random -type TrueColor";
        else if (kind == "noise")
            cmd = "convert -seed 5 -size " + size + " xc:'rgb(128,120,130)' +noise Random";
        else
            cmd = "convert -size " + size + " gradient:khaki-darkred -font " + kFont + " -pointsize " +
                  std::to_string(std::max(8, h / 3)) + " -fill navy -annotate +2+" + std::to_string(h / 2 + 4) +
                  " 'Zumr 0123'";
        EXPECT_TRUE(Shell(cmd + " -depth 8 ppm:" + out)) << cmd;
        return out;
    }

    // Compresses a source with cjpeg and the given options.
    static Bytes MakeJpeg(const std::string& src, const std::string& opts, const std::string& name)
    {
        std::string out = Path(name + ".jpg");
        EXPECT_TRUE(Shell("cjpeg " + opts + " -outfile " + out + " " + src)) << opts;
        return ReadFile(out);
    }

    // The reference decode: djpeg with the accurate integer transform and
    // its default (triangle-filter) upsampling.
    static bool Reference(const std::string& name, Pnm& out)
    {
        std::string in = Path(name + ".jpg");
        std::string pnm = Path(name + ".pnm");
        return Shell("djpeg -dct int -pnm -outfile " + pnm + " " + in) && ReadPnm(pnm, out);
    }
};
std::string JpegFiles::dir;

// ---------------------------------------------------------------------------
// A minimal baseline encoder for files no real encoder writes: quantised
// coefficients come from a callback, every DC category and every AC
// run/size pair has a code.
struct HandFrame
{
    struct Comp
    {
        int id, h, v;
    };
    int w = 8, h = 8;
    std::vector<Comp> comps{{1, 1, 1}};
    int restart = 0;       // in MCUs
    u8 qt[64];             // one table for every component, zigzag order
    // Quantised coefficients of block (bx, by) of component c in MCU
    // (mx, my), zigzag order; [0] is the DC value itself, not a difference.
    std::function<void(int c, int mx, int my, int bx, int by, int* zz)> coef;

    HandFrame() { memset(qt, 1, sizeof(qt)); }
};

class BitWriter
{
public:
    Bytes out;
    void Put(u32 bits, int n)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            acc = (acc << 1) | ((bits >> i) & 1);
            if (++count == 8)
                Byte();
        }
    }
    void Flush()
    {
        while (count)
            Put(1, 1);
    }

private:
    u32 acc = 0;
    int count = 0;
    void Byte()
    {
        out.push_back((u8)acc);
        if ((u8)acc == 0xFF)
            out.push_back(0);
        acc = 0;
        count = 0;
    }
};

int Category(int v)
{
    int a = std::abs(v), k = 0;
    while (a)
    {
        ++k;
        a >>= 1;
    }
    return k;
}

u32 ValueBits(int v, int k)
{
    return (u32)(v >= 0 ? v : v + (1 << k) - 1) & ((1u << k) - 1);
}

Bytes BuildJpeg(const HandFrame& f)
{
    Bytes b = {0xFF, 0xD8};
    auto put16 = [&](int v) {
        b.push_back((u8)(v >> 8));
        b.push_back((u8)v);
    };
    // Quantisation table 0.
    b.insert(b.end(), {0xFF, 0xDB});
    put16(67);
    b.push_back(0);
    b.insert(b.end(), f.qt, f.qt + 64);
    // Frame.
    b.insert(b.end(), {0xFF, 0xC0});
    put16(8 + 3 * (int)f.comps.size());
    b.push_back(8);
    put16(f.h);
    put16(f.w);
    b.push_back((u8)f.comps.size());
    int hmax = 1, vmax = 1;
    for (auto& c : f.comps)
    {
        b.insert(b.end(), {(u8)c.id, (u8)(c.h << 4 | c.v), 0});
        hmax = std::max(hmax, c.h);
        vmax = std::max(vmax, c.v);
    }
    if (f.comps.size() == 1)
        hmax = vmax = 1;
    // DC table 0: categories 0..15, five bits each (code = category).
    b.insert(b.end(), {0xFF, 0xC4});
    put16(2 + 17 + 16);
    b.push_back(0x00);
    for (int l = 1; l <= 16; ++l)
        b.push_back(l == 5 ? 16 : 0);
    for (int s = 0; s < 16; ++s)
        b.push_back((u8)s);
    // AC table 0: EOB, ZRL and every run/size pair, eight bits each.
    std::vector<u8> ac = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size < 16; ++size)
            ac.push_back((u8)(run << 4 | size));
    b.insert(b.end(), {0xFF, 0xC4});
    put16(2 + 17 + (int)ac.size());
    b.push_back(0x10);
    for (int l = 1; l <= 16; ++l)
        b.push_back(l == 8 ? (u8)ac.size() : 0);
    b.insert(b.end(), ac.begin(), ac.end());
    auto acCode = [&](int sym) {
        for (size_t i = 0; i < ac.size(); ++i)
            if (ac[i] == sym)
                return (u32)i;
        return 0u;
    };
    if (f.restart)
    {
        b.insert(b.end(), {0xFF, 0xDD});
        put16(4);
        put16(f.restart);
    }
    // Scan.
    b.insert(b.end(), {0xFF, 0xDA});
    put16(6 + 2 * (int)f.comps.size());
    b.push_back((u8)f.comps.size());
    for (auto& c : f.comps)
        b.insert(b.end(), {(u8)c.id, 0x00});
    b.insert(b.end(), {0, 63, 0});

    BitWriter bw;
    const int mcusX = (f.w + 8 * hmax - 1) / (8 * hmax);
    const int mcusY = (f.h + 8 * vmax - 1) / (8 * vmax);
    std::vector<int> pred(f.comps.size(), 0);
    int mcu = 0, rst = 0;
    for (int my = 0; my < mcusY; ++my)
        for (int mx = 0; mx < mcusX; ++mx)
        {
            if (f.restart && mcu && mcu % f.restart == 0)
            {
                bw.Flush();
                bw.out.push_back(0xFF);
                bw.out.push_back((u8)(0xD0 + rst));
                rst = (rst + 1) & 7;
                std::fill(pred.begin(), pred.end(), 0);
            }
            ++mcu;
            for (size_t c = 0; c < f.comps.size(); ++c)
            {
                int bh = f.comps.size() == 1 ? 1 : f.comps[c].h;
                int bv = f.comps.size() == 1 ? 1 : f.comps[c].v;
                for (int by = 0; by < bv; ++by)
                    for (int bx = 0; bx < bh; ++bx)
                    {
                        int zz[64] = {0};
                        f.coef((int)c, mx, my, bx, by, zz);
                        int diff = zz[0] - pred[c];
                        pred[c] = zz[0];
                        int k = Category(diff);
                        bw.Put((u32)k, 5);
                        bw.Put(ValueBits(diff, k), k);
                        int run = 0;
                        for (int i = 1; i < 64; ++i)
                        {
                            if (!zz[i])
                            {
                                ++run;
                                continue;
                            }
                            while (run > 15)
                            {
                                bw.Put(acCode(0xF0), 8);
                                run -= 16;
                            }
                            int s = Category(zz[i]);
                            bw.Put(acCode(run << 4 | s), 8);
                            bw.Put(ValueBits(zz[i], s), s);
                            run = 0;
                        }
                        if (run)
                            bw.Put(acCode(0x00), 8);
                    }
            }
        }
    bw.Flush();
    b.insert(b.end(), bw.out.begin(), bw.out.end());
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// The segments in front of the entropy-coded data: marker, offset of the
// FF and total length (marker included).
struct Segment
{
    u8 marker;
    size_t offset, length;
};

std::vector<Segment> Segments(const Bytes& b)
{
    std::vector<Segment> out;
    size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos] == 0xFF)
    {
        size_t len = (size_t)(b[pos + 2] << 8 | b[pos + 3]);
        out.push_back({b[pos + 1], pos, len + 2});
        if (b[pos + 1] == 0xDA)
            break;
        pos += len + 2;
    }
    return out;
}

const Segment* FindSegment(const std::vector<Segment>& segs, u8 marker)
{
    for (auto& s : segs)
        if (s.marker == marker)
            return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Decoding against djpeg

// One comparison with djpeg. djpeg runs with -dct int, the accurate integer
// transform (ours is integer too, with the same precision class), and with
// its default upsampling, a triangle filter, which of its filters comes
// closest to our 4-tap doubling filter (-nosmooth would replicate samples).
//
// Full-resolution pictures (grey, 4:4:4) differ only by transform rounding
// and the colour maths (8-bit against 16-bit fixed point): at most 3 levels
// anywhere. Subsampled pictures differ by the upsampling filters as well,
// most on sharp colour edges (text) and at 4:1 (djpeg replicates there);
// those are held to a PSNR, calibrated once on these pictures with
// libjpeg-turbo 2.1.5 and rounded down by about 2 dB. The last column and
// the last row are held to the same figure less 3 dB, so that a picture
// edge built from the padding of the last MCU shows.
struct RefCase
{
    const char* name;
    const char* source;
    int w, h;
    const char* opts;
    int maxDiff;    // -1: not checked
    double minPsnr;
};

const RefCase kRefCases[] = {
    {"grey_photo", "photo", 333, 201, "-grayscale -quality 75", 3, 55},
    {"grey_noise_q100", "noise", 64, 48, "-grayscale -quality 100", 3, 55},
    {"grey_1x1", "text", 1, 1, "-grayscale", 3, 55},
    {"grey_17x9_restart1B", "text", 17, 9, "-grayscale -restart 1B", 3, 55},
    {"444_photo", "photo", 333, 201, "-sample 1x1 -quality 90", 3, 55},
    {"444_noise_q100", "noise", 64, 64, "-sample 1x1 -quality 100", 3, 55},
    {"444_text_q100", "text", 333, 201, "-sample 1x1 -quality 100", 3, 55},
    {"444_1x1", "text", 1, 1, "-sample 1x1", 3, 55},
    {"444_17x9", "text", 17, 9, "-sample 1x1", 3, 55},
    {"444_optimize", "photo", 333, 201, "-sample 1x1 -optimize", 3, 55},
    {"422_photo", "photo", 333, 201, "-sample 2x1", -1, 48},
    {"422_17x9", "text", 17, 9, "-sample 2x1", -1, 38},
    {"440_photo", "photo", 333, 201, "-sample 1x2", -1, 48},
    {"440_9x17", "text", 9, 17, "-sample 1x2", -1, 36},
    {"420_photo", "photo", 333, 201, "-sample 2x2", -1, 46},
    {"420_text", "text", 333, 201, "-sample 2x2 -quality 95", -1, 40},
    {"420_noise", "noise", 128, 96, "-sample 2x2 -quality 85", -1, 29},
    // Grey pictures stored as colour: the chroma is flat, so the upsampling
    // drops out and the block layout of the MCUs is held to 3 levels.
    {"420_grey_noise", "greynoise", 128, 96, "-sample 2x2", 3, 55},
    {"411_grey_noise", "greynoise", 67, 33, "-sample 4x1", 3, 55},
    {"410_grey_noise", "greynoise", 67, 33, "-sample 4x2", 3, 55},
    {"420_17x9", "text", 17, 9, "-sample 2x2", -1, 38},
    {"420_5x5", "text", 5, 5, "-sample 2x2", -1, 32},
    {"420_optimize", "photo", 333, 201, "-optimize", -1, 46},
    {"420_q100", "photo", 333, 201, "-quality 100", -1, 46},
    {"420_q5_baseline", "photo", 333, 201, "-quality 5 -baseline", -1, 46},
    {"420_restart_row", "photo", 333, 201, "-restart 1", -1, 46},
    {"420_restart_4B", "photo", 333, 201, "-restart 4B", -1, 46},
    {"420_restart_1B_optimize", "text", 333, 201, "-restart 1B -optimize", -1, 40},
    {"411_photo", "photo", 333, 201, "-sample 4x1", -1, 42},
    {"411_9x8", "text", 9, 8, "-sample 4x1", -1, 36},
    {"410_photo", "photo", 333, 201, "-sample 4x2", -1, 41},
};

class JpegReference : public JpegFiles, public ::testing::WithParamInterface<RefCase>
{
};

TEST_P(JpegReference, MatchesDjpeg)
{
    const RefCase& c = GetParam();
    Bytes jpg = MakeJpeg(Source(c.source, c.w, c.h), c.opts, c.name);
    ASSERT_FALSE(jpg.empty());
    Pnm ref;
    ASSERT_TRUE(Reference(c.name, ref));

    ASSERT_EQ(JpegDecode(jpg.data(), jpg.size()), JPEG_OK);
    ASSERT_EQ(JpegGetWidth(), ref.w);
    ASSERT_EQ(JpegGetHeight(), ref.h);
    ASSERT_EQ(JpegIsColor(), ref.channels == 3);
    ASSERT_EQ(JpegGetImageSize(), ref.px.size());
    Diff d = Compare(JpegGetImage(), ref.px.data(), ref.w, ref.h, ref.channels);
    RecordProperty("max_diff", d.maxDiff);
    RecordProperty("psnr", std::to_string(d.psnr));
    if (c.maxDiff >= 0)
    {
        EXPECT_LE(d.maxDiff, c.maxDiff);
    }
    EXPECT_GE(d.psnr, c.minPsnr);
    EXPECT_GE(d.edgePsnr, c.minPsnr - 3);
    printf("%-26s max %3d  psnr %6.2f  edge %6.2f\n", c.name, d.maxDiff, d.psnr, d.edgePsnr);
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, JpegReference, ::testing::ValuesIn(kRefCases),
                         [](const ::testing::TestParamInfo<RefCase>& i) { return std::string(i.param.name); });
} // namespace

namespace
{
// ---------------------------------------------------------------------------
// Files outside the decoder, and broken files

struct RefusalCase
{
    const char* name;
    const char* opts; // cjpeg options on a 64 x 48 photo
    int result;
};

const RefusalCase kRefusals[] = {
    {"progressive", "-progressive", JPEG_UNSUPPORTED},
    {"arithmetic", "-arithmetic", JPEG_UNSUPPORTED},
    // Quality 1 needs quantisers above 255: 16-bit tables, refused as
    // malformed for an 8-bit baseline picture.
    {"table16", "-quality 1", JPEG_SYNTAX},
    {"sample3x1", "-sample 3x1", JPEG_UNSUPPORTED},
    // Tiny 4:2:0 pictures: a 2-sample-wide chroma plane cannot be doubled.
    {"420_2x2", "-sample 2x2", JPEG_UNSUPPORTED},
};

class JpegRefusal : public JpegFiles, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(JpegRefusal, ReturnsItsCodeAndHoldsNothing)
{
    const RefusalCase& c = GetParam();
    bool tiny = strcmp(c.name, "420_2x2") == 0;
    Bytes jpg = MakeJpeg(Source("photo", tiny ? 2 : 64, tiny ? 2 : 48), c.opts, std::string("refuse_") + c.name);
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(JpegDecode(jpg.data(), jpg.size()), c.result);
    EXPECT_EQ(JpegGetImage(), nullptr);
    EXPECT_EQ(JpegGetWidth(), 0);
    CRawImage img;
    EXPECT_FALSE(img.LoadJPEGMemory(jpg.data(), jpg.size()));
    EXPECT_EQ(img.data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, JpegRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(JpegFiles, NonInterleavedScansAreUnsupported)
{
    std::string script = Path("scans.txt");
    WriteFile(script, Bytes{'0', ':', ' ', '0', ' ', '6', '3', ' ', '0', ' ', '0', ';', '\n',
                            '1', ':', ' ', '0', ' ', '6', '3', ' ', '0', ' ', '0', ';', '\n',
                            '2', ':', ' ', '0', ' ', '6', '3', ' ', '0', ' ', '0', ';', '\n'});
    Bytes jpg = MakeJpeg(Source("photo", 64, 48), "-scans " + script, "noninterleaved");
    ASSERT_FALSE(jpg.empty());
    EXPECT_EQ(JpegDecode(jpg.data(), jpg.size()), JPEG_UNSUPPORTED);
}

TEST_F(JpegFiles, NotJpegData)
{
    std::string png = Path("picture.png");
    ASSERT_TRUE(Shell("convert -size 8x8 xc:red " + png));
    Bytes pngBytes = ReadFile(png);
    const u8 one[1] = {0xFF};
    const u8 soiOnly[2] = {0xFF, 0xD8};
    EXPECT_EQ(JpegDecode(pngBytes.data(), pngBytes.size()), JPEG_NOT_JPEG);
    EXPECT_EQ(JpegDecode(one, 1), JPEG_NOT_JPEG);
    EXPECT_EQ(JpegDecode(one, 0), JPEG_NOT_JPEG);
    EXPECT_EQ(JpegDecode(nullptr, 100), JPEG_NOT_JPEG);
    // A start-of-image marker and nothing after it: no marker where one must be.
    EXPECT_EQ(JpegDecode(soiOnly, 2), JPEG_SYNTAX);
}

// Patches into a real baseline file for the header refusals.
class JpegPatched : public JpegFiles
{
protected:
    Bytes base;
    std::vector<Segment> segs;

    void SetUp() override
    {
        base = MakeJpeg(Source("photo", 64, 48), "-restart 4B", "patch_base");
        ASSERT_FALSE(base.empty());
        segs = Segments(base);
        ASSERT_NE(FindSegment(segs, 0xC0), nullptr);
        ASSERT_EQ(JpegDecode(base.data(), base.size()), JPEG_OK);
    }
    size_t Sof() const { return FindSegment(segs, 0xC0)->offset; }
    Bytes Without(u8 marker) const
    {
        const Segment* s = FindSegment(segs, marker);
        Bytes b = base;
        b.erase(b.begin() + (long)s->offset, b.begin() + (long)(s->offset + s->length));
        return b;
    }
    static Bytes Put16(Bytes b, size_t at, int v)
    {
        b[at] = (u8)(v >> 8);
        b[at + 1] = (u8)v;
        return b;
    }
    int Decode(const Bytes& b)
    {
        int r = JpegDecode(b.data(), b.size());
        if (r != JPEG_OK)
        {
            EXPECT_EQ(JpegGetImage(), nullptr);
        }
        return r;
    }
};

TEST_F(JpegPatched, FrameSizes)
{
    const size_t h = Sof() + 5, w = Sof() + 7;
    EXPECT_EQ(Decode(Put16(Put16(base, w, 65535), h, 65535)), JPEG_UNSUPPORTED);
    EXPECT_EQ(Decode(Put16(base, w, 16385)), JPEG_UNSUPPORTED);
    EXPECT_EQ(Decode(Put16(base, h, 16385)), JPEG_UNSUPPORTED);
    EXPECT_EQ(Decode(Put16(base, w, 0)), JPEG_UNSUPPORTED);
    EXPECT_EQ(Decode(Put16(base, h, 0)), JPEG_UNSUPPORTED);
    // The largest side allowed is decoded (the missing data reads as FF and
    // ends in a syntax error, after the planes were allocated and freed).
    int r = Decode(Put16(base, w, 16384));
    EXPECT_TRUE(r == JPEG_SYNTAX || r == JPEG_OK) << r;
}

TEST_F(JpegPatched, HeaderRefusals)
{
    // 12-bit samples.
    Bytes b = base;
    b[Sof() + 4] = 12;
    EXPECT_EQ(Decode(b), JPEG_UNSUPPORTED);
    // Two components.
    b = base;
    b[Sof() + 9] = 2;
    EXPECT_EQ(Decode(b), JPEG_UNSUPPORTED);
    // A sampling factor of 0, and one of 3.
    b = base;
    b[Sof() + 11] = 0x20;
    EXPECT_EQ(Decode(b), JPEG_SYNTAX);
    b[Sof() + 11] = 0x23;
    EXPECT_EQ(Decode(b), JPEG_UNSUPPORTED);
    // A quantisation table index above 3.
    b = base;
    b[Sof() + 12] = 4;
    EXPECT_EQ(Decode(b), JPEG_SYNTAX);
    // A quantisation table the file never defines.
    b = base;
    b[Sof() + 12] = 3;
    EXPECT_EQ(Decode(b), JPEG_SYNTAX);
    EXPECT_EQ(Decode(Without(0xDB)), JPEG_SYNTAX);
    // A scan before any frame, and a second frame.
    EXPECT_EQ(Decode(Without(0xC0)), JPEG_SYNTAX);
    b = base;
    b.insert(b.begin() + (long)Sof(), base.begin() + (long)Sof(),
             base.begin() + (long)(Sof() + FindSegment(segs, 0xC0)->length));
    EXPECT_EQ(Decode(b), JPEG_SYNTAX);
    // A segment length below its own two bytes, and one past the end.
    EXPECT_EQ(Decode(Put16(base, Sof() + 2, 1)), JPEG_SYNTAX);
    EXPECT_EQ(Decode(Put16(base, Sof() + 2, 60000)), JPEG_SYNTAX);
    // A marker the decoder does not know (DNL) in front of the frame.
    b = base;
    b[FindSegment(segs, 0xE0)->offset + 1] = 0xDC;
    EXPECT_EQ(Decode(b), JPEG_UNSUPPORTED);
    // Huffman table identifier 2.
    b = base;
    b[FindSegment(segs, 0xC4)->offset + 4] |= 0x02;
    EXPECT_EQ(Decode(b), JPEG_UNSUPPORTED);
    // A scan that is not the full spectral range.
    b = base;
    const Segment* sos = FindSegment(segs, 0xDA);
    b[sos->offset + sos->length - 2] = 5;
    EXPECT_EQ(Decode(b), JPEG_UNSUPPORTED);
}

TEST_F(JpegPatched, RestartMarkers)
{
    // The file has a restart every 4 MCUs; its second marker is FF D1.
    const Segment* sos = FindSegment(segs, 0xDA);
    size_t at = 0;
    for (size_t i = sos->offset + sos->length; i + 1 < base.size(); ++i)
        if (base[i] == 0xFF && base[i + 1] == 0xD1)
        {
            at = i;
            break;
        }
    ASSERT_NE(at, 0u);
    Bytes b = base;
    b[at + 1] = 0xD2;
    EXPECT_EQ(Decode(b), JPEG_SYNTAX);
    // A marker that does not belong inside the data.
    b[at + 1] = 0xC4;
    EXPECT_EQ(Decode(b), JPEG_SYNTAX);
    // Without the interval, the markers are data errors.
    b = base;
    const Segment* dri = FindSegment(segs, 0xDD);
    ASSERT_NE(dri, nullptr);
    b[dri->offset + 5] = 0;
    b[dri->offset + 4] = 0;
    EXPECT_NE(Decode(b), JPEG_OK);
}

TEST_F(JpegPatched, TruncatedFiles)
{
    const Segment* sos = FindSegment(segs, 0xDA);
    const size_t dataStart = sos->offset + sos->length;
    for (size_t n = 0; n < base.size(); ++n)
    {
        Bytes b(base.begin(), base.begin() + (long)n);
        int r = Decode(b);
        if (n < 2)
        {
            EXPECT_EQ(r, JPEG_NOT_JPEG) << n;
        }
        else if (n < base.size() - 2)
        {
            // Headers cut short are malformed; cut data reads on as FF
            // bytes until a restart check or a code lookup fails.
            EXPECT_EQ(r, JPEG_SYNTAX) << n << " data at " << dataStart;
        }
    }
    // Only the end-of-image marker missing: the picture is complete.
    Bytes b(base.begin(), base.end() - 2);
    EXPECT_EQ(Decode(b), JPEG_OK);
}

// Byte changes all over a real file: every result is a known code, a
// picture exists exactly when the result is JPEG_OK, and nothing leaks or
// overflows (AddressSanitizer and UBSan run the tests in CI).
TEST_F(JpegFiles, ByteFlipsNeverCrash)
{
    const char* const kinds[] = {"-restart 2B -sample 2x1", "-grayscale -optimize", "-sample 1x1 -quality 98"};
    u32 seed = 0x12345678u;
    auto rnd = [&]() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    int counts[7] = {0};
    for (size_t k = 0; k < 3; ++k)
    {
        Bytes base = MakeJpeg(Source("text", 40, 24), kinds[k], "fuzz" + std::to_string(k));
        ASSERT_FALSE(base.empty());
        ASSERT_EQ(JpegDecode(base.data(), base.size()), JPEG_OK);
        const size_t header = FindSegment(Segments(base), 0xDA)->offset + 14;
        for (int i = 0; i < 1500; ++i)
        {
            Bytes b = base;
            // Two thirds of the changes hit the headers.
            int changes = 1 + (int)(rnd() % 3);
            for (int c = 0; c < changes; ++c)
            {
                size_t at = (rnd() % 3) ? rnd() % header : rnd() % b.size();
                u8 v = (rnd() & 1) ? (u8)(b[at] ^ (1u << (rnd() % 8))) : (u8)rnd();
                b[at] = v;
            }
            int r = JpegDecode(b.data(), b.size());
            ASSERT_GE(r, JPEG_OK);
            ASSERT_LE(r, JPEG_SYNTAX);
            ASSERT_NE(r, JPEG_INTERNAL);
            ++counts[r];
            if (r == JPEG_OK)
            {
                ASSERT_NE(JpegGetImage(), nullptr);
                ASSERT_LE(JpegGetWidth(), JPEG_MAX_SIDE);
                // Touch the whole picture.
                const u8* p = JpegGetImage();
                unsigned sum = 0;
                for (size_t j = 0; j < JpegGetImageSize(); ++j)
                    sum += p[j];
                (void)sum;
            }
            else
            {
                ASSERT_EQ(JpegGetImage(), nullptr);
            }
        }
    }
    printf("fuzz results: ok %d, not jpeg %d, unsupported %d, syntax %d\n", counts[0], counts[1], counts[2],
           counts[5]);
    EXPECT_GT(counts[JPEG_OK], 0);
    EXPECT_GT(counts[JPEG_SYNTAX], 0);
}

// ---------------------------------------------------------------------------
// Hand-built files

// Coefficients far beyond what an 8-bit picture gives: DC differences of
// +-32767 that push the prediction up block after block, and every AC
// coefficient at +-32767, all with quantisers of 255. Without limits the
// prediction x quantiser product and the transform overflow 32 bits.
TEST(JpegHostile, HugeCoefficientsStayDefined)
{
    HandFrame f;
    f.w = 160;
    f.h = 160; // 400 blocks
    memset(f.qt, 255, sizeof(f.qt));
    u32 seed = 99;
    int block = 0;
    f.coef = [&](int, int, int, int, int, int* zz) {
        ++block;
        zz[0] = block * 32767;
        if (block % 2)
            for (int i = 1; i < 64; ++i)
            {
                seed = seed * 1103515245u + 12345u;
                zz[i] = (seed >> 16) & 1 ? 32767 : -32767;
            }
    };
    Bytes jpg = BuildJpeg(f);
    ASSERT_EQ(JpegDecode(jpg.data(), jpg.size()), JPEG_OK);
    ASSERT_EQ(JpegGetWidth(), 160);
    // The DC-only blocks saturate.
    const u8* p = JpegGetImage();
    EXPECT_EQ(p[8], 255);
    JpegDone();
}

// The last MCU column of a subsampled plane holds padding past the
// picture's edge. Here that padding differs sharply from the last real
// chroma sample; the doubled edge must come from the real samples, as
// djpeg's does.
struct EdgeCase
{
    const char* name;
    int w, h;
    int hs, vs;  // luma sampling factors (chroma 1 x 1)
    int zigzag;  // chroma coefficient that shapes the padding: 1 across, 2 down
};

const EdgeCase kEdgeCases[] = {
    {"right_422", 17, 8, 2, 1, 1},
    {"right_420", 17, 17, 2, 2, 1},
    {"bottom_440", 8, 17, 1, 2, 2},
    {"bottom_420", 17, 17, 2, 2, 2},
};

class JpegEdge : public JpegFiles, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P(JpegEdge, UpsamplingUsesRealSamples)
{
    const EdgeCase& c = GetParam();
    HandFrame f;
    f.w = c.w;
    f.h = c.h;
    f.comps = {{1, c.hs, c.vs}, {2, 1, 1}, {3, 1, 1}};
    const int lastMx = (c.w + 8 * c.hs - 1) / (8 * c.hs) - 1;
    const int lastMy = (c.h + 8 * c.vs - 1) / (8 * c.vs) - 1;
    f.coef = [&](int comp, int mx, int my, int, int, int* zz) {
        // Mid-grey luma; Cb with a strong ramp in the last MCU, whose first
        // sample is real and the rest padding.
        bool last = c.zigzag == 1 ? mx == lastMx : my == lastMy;
        if (comp == 1 && last)
            zz[c.zigzag] = 320;
    };
    Bytes jpg = BuildJpeg(f);
    std::string name = std::string("edge_") + c.name;
    WriteFile(Path(name + ".jpg"), jpg);
    Pnm ref;
    ASSERT_TRUE(Reference(name, ref));
    ASSERT_EQ(JpegDecode(jpg.data(), jpg.size()), JPEG_OK);
    ASSERT_EQ(ref.channels, 3);
    ASSERT_EQ(ref.w, c.w);
    ASSERT_EQ(ref.h, c.h);
    const u8* ours = JpegGetImage();
    int worst = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            for (int k = 0; k < 3; ++k)
            {
                size_t i = ((size_t)y * c.w + x) * 3 + k;
                worst = std::max(worst, std::abs((int)ours[i] - (int)ref.px[i]));
            }
    // The filters differ by a few levels at a step; padding would give
    // differences above 100.
    EXPECT_LE(worst, 16);
}

INSTANTIATE_TEST_SUITE_P(Hand, JpegEdge, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

// A 4:2:2 picture one pixel wide or two rows high needs no doubling in the
// short direction; only the direction that is doubled needs 3 samples.
TEST(JpegHand, ShortSideThatIsNotDoubled)
{
    struct
    {
        int w, h, hs, vs, result;
    } cases[] = {
        {17, 2, 2, 1, JPEG_OK},          // 4:2:2, two rows
        {17, 1, 2, 1, JPEG_OK},          // 4:2:2, one row
        {2, 17, 1, 2, JPEG_OK},          // 4:4:0, two columns
        {1, 1, 2, 1, JPEG_OK},           // 4:2:2, one pixel: the chroma plane covers it
        {4, 9, 2, 1, JPEG_UNSUPPORTED},  // chroma plane 2 wide, doubled
        {9, 4, 1, 2, JPEG_UNSUPPORTED},  // chroma plane 2 high, doubled
    };
    for (auto& c : cases)
    {
        HandFrame f;
        f.w = c.w;
        f.h = c.h;
        f.comps = {{1, c.hs, c.vs}, {2, 1, 1}, {3, 1, 1}};
        f.coef = [](int comp, int, int, int, int, int* zz) { zz[0] = comp == 0 ? 40 : -20; };
        Bytes jpg = BuildJpeg(f);
        EXPECT_EQ(JpegDecode(jpg.data(), jpg.size()), c.result) << c.w << "x" << c.h;
        if (c.result == JPEG_OK)
        {
            // Flat picture: Y = 128 + 40/8 x 1 ... every pixel the same.
            const u8* p = JpegGetImage();
            for (int i = 1; i < c.w * c.h; ++i)
                ASSERT_EQ(memcmp(p, p + 3 * i, 3), 0) << c.w << "x" << c.h << " pixel " << i;
        }
    }
}

// Huffman tables: a code space overfilled, symbols past the segment, and
// a table left undefined.
TEST(JpegHand, HuffmanTables)
{
    HandFrame f;
    f.w = f.h = 16;
    f.coef = [](int, int, int, int, int, int* zz) { zz[0] = 3; };
    Bytes good = BuildJpeg(f);
    ASSERT_EQ(JpegDecode(good.data(), good.size()), JPEG_OK);
    std::vector<Segment> segs = Segments(good);
    const Segment* dht = FindSegment(segs, 0xC4);
    ASSERT_NE(dht, nullptr);
    // Counts: 16 codes of 5 bits (half the space). 3 codes of 1 bit would
    // need 3/2 of it.
    Bytes b = good;
    b[dht->offset + 5] = 3;
    EXPECT_EQ(JpegDecode(b.data(), b.size()), JPEG_SYNTAX);
    // More symbols than the segment holds.
    b = good;
    b[dht->offset + 5 + 4] = 17;
    EXPECT_EQ(JpegDecode(b.data(), b.size()), JPEG_SYNTAX);
    // Fewer symbols than the segment holds: bytes left over.
    b = good;
    b[dht->offset + 5 + 4] = 15;
    EXPECT_EQ(JpegDecode(b.data(), b.size()), JPEG_SYNTAX);
    // The scan asks for DC table 1, which does not exist.
    b = good;
    const Segment* sos = FindSegment(segs, 0xDA);
    b[sos->offset + 6] = 0x10;
    EXPECT_EQ(JpegDecode(b.data(), b.size()), JPEG_SYNTAX);
}

// ---------------------------------------------------------------------------
// CRawImage loading

TEST_F(JpegFiles, LoadsColourAsRgbAndGreyAsWhiteCoverage)
{
    Bytes colour = MakeJpeg(Source("photo", 45, 31), "-sample 1x1", "load_colour");
    Bytes grey = MakeJpeg(Source("photo", 45, 31), "-grayscale", "load_grey");
    Pnm refColour, refGrey;
    ASSERT_TRUE(Reference("load_colour", refColour));
    ASSERT_TRUE(Reference("load_grey", refGrey));

    CRawImage img;
    ASSERT_TRUE(img.LoadJPEGMemory(colour.data(), colour.size()));
    EXPECT_EQ(img.width, 45u);
    EXPECT_EQ(img.height, 31u);
    EXPECT_EQ(img.bitsPerPixel, 24u);
    EXPECT_EQ(img.sizeBytes, 45u * 31 * 3);
    EXPECT_LE(Compare(img.data, refColour.px.data(), 45, 31, 3).maxDiff, 3);

    ASSERT_TRUE(img.LoadJPEGMemory(grey.data(), grey.size()));
    EXPECT_EQ(img.bitsPerPixel, 32u);
    EXPECT_EQ(img.sizeBytes, 45u * 31 * 4);
    int worst = 0;
    for (size_t i = 0; i < 45 * 31; ++i)
    {
        ASSERT_EQ(img.data[i * 4 + 0], 255);
        ASSERT_EQ(img.data[i * 4 + 1], 255);
        ASSERT_EQ(img.data[i * 4 + 2], 255);
        worst = std::max(worst, std::abs(img.data[i * 4 + 3] - refGrey.px[i]));
    }
    EXPECT_LE(worst, 3);

    // The grey loader: 8 bits from a grey file, nothing from a colour one.
    ASSERT_TRUE(img.LoadGreyJPEGMemory(grey.data(), grey.size()));
    EXPECT_EQ(img.bitsPerPixel, 8u);
    EXPECT_EQ(img.sizeBytes, 45u * 31);
    EXPECT_LE(Compare(img.data, refGrey.px.data(), 45, 31, 1).maxDiff, 3);
    EXPECT_FALSE(img.LoadGreyJPEGMemory(colour.data(), colour.size()));
    EXPECT_EQ(img.data, nullptr);

    // A broken file leaves no picture.
    Bytes cut(colour.begin(), colour.begin() + 100);
    EXPECT_FALSE(img.LoadJPEGMemory(cut.data(), cut.size()));
    EXPECT_EQ(img.data, nullptr);
}

TEST_F(JpegFiles, AlphaCompanion)
{
    Bytes colour = MakeJpeg(Source("photo", 50, 30), "", "Door");
    Bytes alpha = MakeJpeg(Source("text", 50, 30), "-grayscale", "Door_a");
    Pnm refColour, refAlpha;
    ASSERT_TRUE(Reference("Door", refColour));
    ASSERT_TRUE(Reference("Door_a", refAlpha));

    CRawImage plain;
    ASSERT_TRUE(plain.LoadJPEGMemory(colour.data(), colour.size()));
    CRawImage img;
    ASSERT_TRUE(img.LoadJPEGMemory(colour.data(), colour.size(), alpha.data(), alpha.size(), "Door.jpg"));
    ASSERT_EQ(img.bitsPerPixel, 32u);
    EXPECT_EQ(img.sizeBytes, 50u * 30 * 4);
    int worstAlpha = 0;
    double sum = 0;
    for (size_t i = 0; i < 50 * 30; ++i)
    {
        // The colour is exactly the plain load's, which is djpeg's within
        // the 4:2:0 tolerance; the alpha is djpeg's grey.
        ASSERT_EQ(memcmp(img.data + i * 4, plain.data + i * 3, 3), 0) << i;
        for (int k = 0; k < 3; ++k)
        {
            double e = (double)img.data[i * 4 + k] - refColour.px[i * 3 + k];
            sum += e * e;
        }
        worstAlpha = std::max(worstAlpha, std::abs(img.data[i * 4 + 3] - refAlpha.px[i]));
    }
    EXPECT_GE(Psnr(sum, 50 * 30 * 3), 40.0);
    EXPECT_LE(worstAlpha, 3);

    // Companions that cannot serve leave the 24-bit picture.
    Bytes colourAlpha = MakeJpeg(Source("text", 50, 30), "", "Door_colour_a");
    Bytes smallAlpha = MakeJpeg(Source("text", 49, 30), "-grayscale", "Door_small_a");
    Bytes broken(alpha.begin(), alpha.begin() + 20);
    const Bytes* bad[] = {&colourAlpha, &smallAlpha, &broken};
    for (const Bytes* a : bad)
    {
        ASSERT_TRUE(img.LoadJPEGMemory(colour.data(), colour.size(), a->data(), a->size(), "Door.jpg"));
        EXPECT_EQ(img.bitsPerPixel, 24u);
        EXPECT_EQ(img.sizeBytes, 50u * 30 * 3);
        EXPECT_EQ(memcmp(img.data, plain.data, plain.sizeBytes), 0);
    }
    // A grey picture takes no companion: it is already white with alpha.
    ASSERT_TRUE(img.LoadJPEGMemory(alpha.data(), alpha.size(), colour.data(), colour.size()));
    EXPECT_EQ(img.bitsPerPixel, 32u);
    EXPECT_EQ(img.data[0], 255);
}

// The file-level loaders read through the file layer and find the alpha
// companion beside the picture only when the switch is on.
TEST_F(JpegFiles, LoadsFilesThroughTheFileLayer)
{
    CXFile* xf = new CXFile("", "");
    ASSERT_EQ(pXFile, xf);
    xf->dwSearchMask = XF_SEARCH_NAME;
    MakeJpeg(Source("photo", 50, 30), "", "Gate");
    MakeJpeg(Source("text", 50, 30), "-grayscale", "Gate_a");
    MakeJpeg(Source("photo", 50, 30), "-grayscale", "Fog");
    const std::string gate = Path("Gate.jpg"), fog = Path("Fog.jpg");

    CRawImage plain, img;
    const Bytes gateBytes = ReadFile(gate);
    ASSERT_TRUE(plain.LoadJPEGMemory(gateBytes.data(), gateBytes.size()));
    bJpegAlpha = false;
    ASSERT_TRUE(img.LoadJPEG(gate.c_str()));
    EXPECT_EQ(img.bitsPerPixel, 24u);
    EXPECT_EQ(memcmp(img.data, plain.data, plain.sizeBytes), 0);

    bJpegAlpha = true;
    ASSERT_TRUE(img.LoadJPEG(gate.c_str()));
    EXPECT_EQ(img.bitsPerPixel, 32u);
    CRawImage alpha;
    ASSERT_TRUE(alpha.LoadGreyJPEG(Path("Gate_a.jpg").c_str()));
    EXPECT_EQ(alpha.bitsPerPixel, 8u);
    for (size_t i = 0; i < 50 * 30; ++i)
    {
        ASSERT_EQ(memcmp(img.data + i * 4, plain.data + i * 3, 3), 0) << i;
        ASSERT_EQ(img.data[i * 4 + 3], alpha.data[i]) << i;
    }
    // No companion: the colour picture alone. A grey picture takes none.
    unlink(Path("Gate_a.jpg").c_str());
    ASSERT_TRUE(img.LoadJPEG(gate.c_str()));
    EXPECT_EQ(img.bitsPerPixel, 24u);
    ASSERT_TRUE(img.LoadJPEG(fog.c_str()));
    EXPECT_EQ(img.bitsPerPixel, 32u);
    EXPECT_EQ(img.data[0], 255);
    bJpegAlpha = false;

    // Missing files and colour files for the grey loader give no picture.
    EXPECT_FALSE(img.LoadJPEG(Path("Nothing.jpg").c_str()));
    EXPECT_EQ(img.data, nullptr);
    EXPECT_FALSE(img.LoadGreyJPEG(Path("Nothing.jpg").c_str()));
    EXPECT_FALSE(img.LoadGreyJPEG(gate.c_str()));
    EXPECT_EQ(img.data, nullptr);
    delete xf;
    EXPECT_FALSE(img.LoadJPEG(gate.c_str())); // no file layer
}

TEST(JpegAlphaName, Table)
{
    struct
    {
        const char* name;
        const char* expect; // null: refused
    } cases[] = {
        {"Data/Door.jpg", "Data/Door_a.jpg"},
        {"Door.jpg", "Door_a.jpg"},
        {"Data/Door.tex.jpg", "Data/Door.tex_a.jpg"},
        {"Data/v1.2/Door", "Data/v1.2/Door_a.jpg"},
        {"Door", "Door_a.jpg"},
        {"", "_a.jpg"},
    };
    char out[MAX_PATH_LEN];
    for (auto& c : cases)
    {
        ASSERT_TRUE(JpegAlphaName(c.name, out, sizeof(out))) << c.name;
        EXPECT_STREQ(out, c.expect);
    }
    std::string longName(MAX_PATH_LEN - 6, 'a');
    EXPECT_FALSE(JpegAlphaName((longName + ".jpg").c_str(), out, sizeof(out)));
    longName.resize(MAX_PATH_LEN - 7);
    EXPECT_TRUE(JpegAlphaName((longName + ".jpg").c_str(), out, sizeof(out)));
    EXPECT_EQ(strlen(out), (size_t)MAX_PATH_LEN - 1);
}
} // namespace
