// PNG reading and writing of the raw image against ImageMagick and pngcheck:
// every colour type and depth ImageMagick writes, the palette-key and grey
// rules, the types that are refused, reading from a ZIP archive through the
// file layer, writing files that round-trip exactly, and damaged files.
#include "Core/XFile.h"
#include "Render/RawImage.h"
#include "TexTestUtil.h"

#include <png.h>

#include <random>

using namespace textest;

namespace
{
// Each test gets its own CXFile, made after the base fixture's SetUp and deleted before its
// TearDown. The archive test replaces it with one opened on a ZIP, and LoadPNG then reads through
// that.
class PngTest : public TexFixture
{
protected:
    void SetUp() override
    {
        TexFixture::SetUp();
        files = new CXFile("", "");
    }
    void TearDown() override
    {
        delete files;
        TexFixture::TearDown();
    }
    // A seeded colourful picture with an alpha ramp (opaque when alpha is off).
    std::string Picture(const std::string& name, u32 w, u32 h, bool alpha)
    {
        std::string png = Path(name + "_src.png");
        // The PNG32: prefix makes every source 8-bit RGBA. Each case's conversion therefore starts
        // from the same samples, and seed 7 makes the plasma the same on every run.
        EXPECT_TRUE(MakePlasma("PNG32:" + png, w, h, alpha, 7, "-alpha opaque"));
        return png;
    }
    CXFile* files = nullptr;
};

// The IHDR's bit depth and colour type of a PNG file.
void HeaderOf(const Bytes& png, int* depth, int* colour)
{
    *depth = png.size() > 25 ? png[24] : -1;
    *colour = png.size() > 25 ? png[25] : -1;
}

// Expected pixels of a palette picture: the colour of the top-left pixel is
// transparent wherever it appears, the rest opaque.
Bytes PaletteKeyed(const Bytes& rgba)
{
    Bytes out = rgba;
    for (size_t i = 0; i < out.size(); i += 4)
    {
        // Only RGB is compared, and only against the first pixel. If that pixel is 12,34,56, every
        // 12,34,56 pixel gets alpha 0 and every other pixel gets 255, whatever alpha the source
        // had.
        bool key = out[i] == rgba[0] && out[i + 1] == rgba[1] && out[i + 2] == rgba[2];
        out[i + 3] = key ? 0 : 255;
    }
    return out;
}

// Expected pixels of a grey picture: white, alpha = grey.
Bytes GreyAsCoverage(const Bytes& rgba)
{
    Bytes out = rgba;
    for (size_t i = 0; i < out.size(); i += 4)
    {
        // The red sample becomes the coverage. ImageMagick reads a grey picture with R = G = B, so
        // grey 128 turns into white with alpha 128.
        out[i + 3] = rgba[i];
        out[i] = out[i + 1] = out[i + 2] = 255;
    }
    return out;
}

// Packs 4 bytes per pixel into 3, the layout the RGB rule expects from LoadPNG. For example, 37 x
// 11 pixels give 1221 bytes.
Bytes DropAlpha(const Bytes& rgba)
{
    Bytes out;
    for (size_t i = 0; i < rgba.size(); i += 4)
        out.insert(out.end(), rgba.begin() + (long)i, rgba.begin() + (long)i + 3);
    return out;
}

// An unloaded image gives an empty vector, so it compares unequal to any non-empty expectation and
// nothing is read through a null pointer.
Bytes ImageBytes(const CRawImage& img)
{
    return img.data ? Bytes(img.data, img.data + img.sizeBytes) : Bytes();
}

// How a case's expected bytes follow from ImageMagick's RGBA reading of the file, or that LoadPNG
// must fail.
enum Rule
{
    AS_IS,   // the samples as ImageMagick reads them
    RGB,     // 24 bits
    PALETTE, // palette key
    GREY,    // white with alpha = grey
    GREY16,  // 16-bit samples as stored (big-endian)
    REFUSED, // not read
};

struct LoadCase
{
    const char* label;
    bool alpha;           // source picture with an alpha ramp
    const char* options;  // ImageMagick options for the output
    int depth, colour;    // what the file must be
    Rule rule;
};

// Colour types are the IHDR codes: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. Grey with
// alpha and 16-bit colour are refused, while 16-bit grey is kept as raw samples.
const LoadCase kLoads[] = {
    {"png24", false, "PNG24:", 8, 2, RGB},
    {"png24_interlaced", false, "-interlace PNG PNG24:", 8, 2, RGB},
    {"png32", true, "PNG32:", 8, 6, AS_IS},
    {"png32_interlaced", true, "-interlace PNG PNG32:", 8, 6, AS_IS},
    {"png8", false, "-colors 200 PNG8:", 8, 3, PALETTE},
    {"palette4", false, "-colors 16 -define png:color-type=3 -define png:bit-depth=4 PNG8:", 4, 3, PALETTE},
    {"palette2", false, "-colors 4 -define png:color-type=3 -define png:bit-depth=2 PNG8:", 2, 3, PALETTE},
    {"palette1", false, "-colors 2 -define png:color-type=3 -define png:bit-depth=1 PNG8:", 1, 3, PALETTE},
    {"grey8", false, "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8 ", 8, 0, GREY},
    {"grey4", false, "-colorspace Gray -posterize 16 -depth 4 -define png:color-type=0 -define png:bit-depth=4 ", 4, 0,
     GREY},
    {"grey2", false, "-colorspace Gray -posterize 4 -depth 2 -define png:color-type=0 -define png:bit-depth=2 ", 2, 0, GREY},
    {"grey1", false, "-colorspace Gray -threshold 50% -depth 1 -define png:color-type=0 -define png:bit-depth=1 ", 1, 0,
     GREY},
    {"grey_alpha", true, "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8 ", 8, 4, REFUSED},
    {"rgba16", true, "PNG64:", 16, 6, REFUSED},
    {"rgb16", false, "PNG48:", 16, 2, REFUSED},
    {"grey16", false, "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16 ", 16, 0,
     GREY16},
};
} // namespace

TEST_F(PngTest, ImageMagickFilesLoadByTheirColourType)
{
    for (const LoadCase& c : kLoads)
    {
        SCOPED_TRACE(c.label);
        // An odd size: rows of sub-byte samples end inside a byte.
        std::string src = Picture(c.label, 37, 11, c.alpha);
        std::string png = Path(std::string(c.label) + ".png");
        // Each option string ends in either a format prefix or a space, which is why the quoted
        // output path follows it directly.
        ASSERT_TRUE(Shell(Convert() + " '" + src + "' " + c.options + "'" + png + "'"));
        int depth, colour;
        // Bytes 24 and 25 of the file are the IHDR depth and colour type. A different file from
        // ImageMagick fails here instead of being judged by the wrong rule.
        HeaderOf(ReadFile(png), &depth, &colour);
        ASSERT_EQ(depth, c.depth) << "the fixture is not the file the case needs";
        ASSERT_EQ(colour, c.colour);

        CRawImage img;
        bool ok = img.LoadPNG(png.c_str());
        // A refused type must both return false and leave no pixel buffer behind.
        if (c.rule == REFUSED)
        {
            EXPECT_FALSE(ok);
            EXPECT_EQ(img.data, nullptr);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(img.width, 37u);
        EXPECT_EQ(img.height, 11u);
        if (c.rule == GREY16)
        {
            // ImageMagick's own 16-bit samples, most significant byte first.
            const std::string raw = png + ".gray16";
            ASSERT_TRUE(Shell(Convert() + " '" + png + "' -depth 16 -endian MSB gray:'" + raw + "'"));
            Bytes want = ReadFile(raw);
            EXPECT_EQ(img.bitsPerPixel, 16u);
            EXPECT_EQ(img.sizeBytes, want.size());
            EXPECT_TRUE(ImageBytes(img) == want);
            const u32 px = img.GetPixel(3, 2);
            // The byte offset of pixel (3,2) at 2 bytes per sample in a 37-wide row is (2*37+3)*2
            // = 154.
            const size_t at = ((size_t)2 * 37 + 3) * 2;
            EXPECT_EQ(px & 0xFFFFu, (u32)want[at] << 8 | want[at + 1]) << "GetPixel reads the big-endian sample";
            continue;
        }
        Bytes magick = MagickPixels(png);
        Bytes want = c.rule == RGB       ? DropAlpha(magick)
                     : c.rule == PALETTE ? PaletteKeyed(magick)
                     : c.rule == GREY    ? GreyAsCoverage(magick)
                                         : magick;
        // Only the RGB rule yields 24 bits; palette, grey and as-is pictures all come out as
        // 32-bit RGBA.
        EXPECT_EQ(img.bitsPerPixel, c.rule == RGB ? 24u : 32u);
        EXPECT_EQ(img.sizeBytes, want.size());
        EXPECT_TRUE(ImageBytes(img) == want);
    }
}

// A palette file written with libpng: top-left index 5 is red, index 2 is the
// same red, index 9 lies past the 8-entry palette.
TEST_F(PngTest, PaletteKeyIsTheTopLeftColourAndStrayIndicesAreTransparent)
{
    std::string path = Path("keyed.png");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Entries 2 and 5 are the same red, and entry 7 (250,0,0) is close to it but not equal.
    png_color palette[8] = {{0, 0, 0},   {0, 0, 255}, {255, 0, 0}, {0, 255, 0},
                            {9, 9, 9},   {255, 0, 0}, {1, 2, 3},   {250, 0, 0}};
    u8 rows[2][3] = {{5, 2, 1}, {9, 7, 5}};
    png_bytep rowp[2] = {rows[0], rows[1]};
    png_init_io(png, f);
    png_set_IHDR(png, info, 3, 2, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, 8);
    // Passing 0 turns off libpng's index check, so the out-of-range index 9 can be written.
    png_set_check_for_invalid_index(png, 0);
    png_write_info(png, info);
    png_write_image(png, rowp);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);

    CRawImage img;
    ASSERT_TRUE(img.LoadPNG(path.c_str()));
    ASSERT_EQ(img.bitsPerPixel, 32u);
    // Traced: index 5 is the key colour, keyed; index 2 is the same red, keyed; index 1 is blue,
    // opaque; index 9 has no entry, all zero; index 7 is near-red, opaque; index 5 is keyed again.
    const u8 want[6][4] = {{255, 0, 0, 0},   {255, 0, 0, 0}, {0, 0, 255, 255},
                           {0, 0, 0, 0},     {250, 0, 0, 255}, {255, 0, 0, 0}};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(memcmp(img.data + i * 4, want[i], 4), 0) << "pixel " << i;
}

TEST_F(PngTest, ReadsThroughTheFileLayerFromAnArchive)
{
    ASSERT_TRUE(HaveTool("zip"));
    std::string src = Picture("zipped", 16, 9, true);
    // The archive is zipped from inside pack, so its entry names start with Data/, as the path
    // passed to LoadPNG does.
    ASSERT_TRUE(Shell("mkdir -p '" + Path("pack/Data/Pics") + "' && cp '" + src + "' '" +
                      Path("pack/Data/Pics/Leaf.png") + "'"));
    ASSERT_TRUE(Shell("cd '" + Path("pack") + "' && zip -q -r ../Data.zip Data"));
    // The file layer must be rebuilt on the archive before loading, since LoadPNG is given only an
    // archive path.
    delete files;
    files = new CXFile("", Path("Data.zip").c_str());
    CRawImage img;
    ASSERT_TRUE(img.LoadPNG("Data/Pics/Leaf.png"));
    EXPECT_TRUE(ImageBytes(img) == MagickPixels(src));
    // A missing entry fails in the same way as a missing file and leaves no data.
    EXPECT_FALSE(img.LoadPNG("Data/Pics/Missing.png"));
    EXPECT_EQ(img.data, nullptr);
}

TEST_F(PngTest, SavedFilesPassPngcheckAndRoundTrip)
{
    ASSERT_TRUE(HaveTool("pngcheck")) << "pngcheck is missing (tools/packages.txt)";
    struct Case
    {
        u32 w, h, bpp;
    } cases[] = {{1, 1, 32}, {37, 11, 32}, {64, 3, 32}, {37, 11, 24}};
    // A fixed seed gives the same random pixels, alpha included, on every run. Case 1x1 is the
    // smallest picture, 37x11 has an odd width and 24 bits covers RGB.
    std::mt19937 rng(42);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bpp));
        CRawImage img;
        ASSERT_TRUE(img.Create(c.w, c.h, c.bpp));
        for (u32 i = 0; i < img.sizeBytes; i++)
            img.data[i] = (u8)rng();
        std::string saved = Path("saved.png"), raw = Path("saved.raw"), ref = Path("ref.png");
        ASSERT_TRUE(img.SavePNG(saved.c_str()));
        EXPECT_TRUE(Shell("pngcheck -q '" + saved + "'"));
        // The same bytes through ImageMagick: no pixel differs.
        WriteFile(raw, ImageBytes(img));
        std::string map = c.bpp == 32 ? "rgba" : "rgb";
        std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        // ImageMagick builds a reference PNG from the same raw bytes, independently of SavePNG.
        ASSERT_TRUE(Shell(Convert() + " -size " + size + " -depth 8 " + map + ":'" + raw + "' '" + ref + "'"));
        std::string ae = Path("ae.txt");
        // compare writes the count of differing pixels to stderr, captured into a file. The check
        // rests on that count being "0", not on the exit status.
        system(("compare -metric AE '" + saved + "' '" + ref + "' null: 2>'" + ae + "'").c_str());
        Bytes aeText = ReadFile(ae);
        EXPECT_EQ(std::string(aeText.begin(), aeText.end()), "0");
        CRawImage back;
        ASSERT_TRUE(back.LoadPNG(saved.c_str()));
        EXPECT_EQ(back.bitsPerPixel, c.bpp);
        // The saved file must come back byte for byte, random alpha included.
        EXPECT_TRUE(ImageBytes(back) == ImageBytes(img));
    }
}

TEST_F(PngTest, SaveRefusesWhatItCannotWrite)
{
    CRawImage img;
    ASSERT_TRUE(img.Create(4, 4, 32));
    img.Clear();
    // A missing folder and a folder given as the file name both make SavePNG return false.
    EXPECT_FALSE(img.SavePNG(Path("no/such/folder/x.png").c_str()));
    EXPECT_FALSE(img.SavePNG(dir.c_str())) << "a folder is no file";
    CRawImage grey;
    // An 8-bit image is refused, and the check after it shows that no file is left at the path.
    ASSERT_TRUE(grey.Create(4, 4, 8));
    grey.Clear();
    std::string path = Path("grey.png");
    EXPECT_FALSE(grey.SavePNG(path.c_str()));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing is written";
    CRawImage empty;
    // An image that was never created has nothing to save.
    EXPECT_FALSE(empty.SavePNG(path.c_str()));
}

namespace
{
// The CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
u32 Crc32(const u8* p, size_t n)
{
    u32 c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
    {
        c ^= p[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// Rewrites the CRC of the chunk at `at` (its length field) after an edit.
void FixCrc(Bytes& b, size_t at)
{
    // Chunk lengths are big-endian. The CRC covers the 4 type bytes plus the data and sits right
    // after them. For IHDR at 8 with length 13, bytes 12 to 28 are summed and the CRC goes at 29.
    u32 len = (u32)b[at] << 24 | (u32)b[at + 1] << 16 | (u32)b[at + 2] << 8 | b[at + 3];
    u32 crc = Crc32(b.data() + at + 4, len + 4);
    size_t c = at + 8 + len;
    b[c] = (u8)(crc >> 24);
    b[c + 1] = (u8)(crc >> 16);
    b[c + 2] = (u8)(crc >> 8);
    b[c + 3] = (u8)crc;
}

// Writes a big-endian integer, as PNG stores every length, size and CRC.
void PutBE32(Bytes& b, size_t at, u32 v)
{
    b[at] = (u8)(v >> 24);
    b[at + 1] = (u8)(v >> 16);
    b[at + 2] = (u8)(v >> 8);
    b[at + 3] = (u8)v;
}
} // namespace

// Pictures as large as their image data can hold load, however flat;
// headers and chunks that claim more than the file holds are refused with a
// log line before libpng or the reader allocates for them.
TEST_F(PngTest, ClaimsBeyondTheFileAreRefused)
{
    struct Good
    {
        const char* label;
        const char* source; // ImageMagick source and options
        const char* format;
        u32 side;
    } goods[] = {{"flat RGBA", "xc:'rgba(10,20,30,0.5)'", "PNG32", 2048},
                 {"flat grey", "xc:gray50 -depth 8", "PNG8", 2048},
                 {"two-colour", "pattern:checkerboard -monochrome", "PNG", 2048}};
    // A 2048-square picture of one colour or a checkerboard compresses to a small file, yet it
    // must still load. A size check based on the file's length must allow such ratios.
    for (const Good& g : goods)
    {
        SCOPED_TRACE(g.label);
        std::string file = Path("big.png");
        std::string side = std::to_string(g.side);
        ASSERT_TRUE(Shell(Convert() + " -size " + side + "x" + side + " " + g.source + " " + g.format + ":'" + file +
                          "'"));
        CRawImage img;
        EXPECT_TRUE(img.LoadPNG(file.c_str()));
        EXPECT_EQ(img.width, g.side);
        // Even the grey and monochrome sources come out as 32-bit pictures.
        EXPECT_EQ(img.bitsPerPixel, 32u);
    }

    std::string src = Picture("claims", 8, 8, true);
    const Bytes good = ReadFile(src);
    // The 8-byte signature plus IHDR's 4 length, 4 type, 13 data and 4 CRC bytes end at byte 33.
    const size_t ihdrEnd = 8 + 25;
    // The declared length is written as given, while the CRC covers the real type and body. The
    // tEXt chunk therefore has a valid CRC but claims 0x7FFFFFFF bytes.
    auto chunk = [](const char* type, const Bytes& body, u32 length) {
        Bytes c(8);
        PutBE32(c, 0, length);
        memcpy(c.data() + 4, type, 4);
        c.insert(c.end(), body.begin(), body.end());
        c.resize(c.size() + 4);
        u32 crc = Crc32(c.data() + 4, (u32)(c.size() - 8));
        PutBE32(c, c.size() - 4, crc);
        return c;
    };
    // The false chunk is spliced right after IHDR, so it is met before any image data.
    Bytes text(good.begin(), good.begin() + ihdrEnd);
    Bytes body = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    Bytes t = chunk("tEXt", body, 0x7FFFFFFFu);
    text.insert(text.end(), t.begin(), t.end());
    text.insert(text.end(), good.begin() + ihdrEnd, good.end());
    Bytes huge = good;
    // IHDR's width and height sit at 16 and 20. With the CRC fixed, only the size claim is wrong:
    // 8 x 8 worth of image data cannot fill 16384 x 16384.
    PutBE32(huge, 16, 16384);
    PutBE32(huge, 20, 16384);
    FixCrc(huge, 8);
    struct Bad
    {
        const char* label;
        const Bytes* data;
        const char* message;
    } bads[] = {{"text chunk of 2 GiB", &text, "PNG chunk \"tEXt\" of 2147483647 bytes runs past the end"},
                {"16384 x 16384 from 8 x 8 data", &huge, "a PNG picture of 16384 x 16384 cannot come from"}};
    for (const Bad& c : bads)
    {
        SCOPED_TRACE(c.label);
        Messages().clear();
        CRawImage img;
        EXPECT_FALSE(img.LoadPNGMemory(c.data->data(), c.data->size(), "x.png"));
        EXPECT_EQ(img.data, nullptr);
        // The refusal must reach the log file with the message for its cause.
        Bytes b = ReadFile(Path("test.log.txt"));
        std::string log(b.begin(), b.end());
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

TEST_F(PngTest, DamagedFilesFailCleanly)
{
    std::string src = Picture("damaged", 40, 30, true);
    std::string palette = Path("damaged_p.png");
    // A palette version of the same picture, so that the bit flips below also reach the palette
    // path.
    ASSERT_TRUE(Shell(Convert() + " '" + src + "' -alpha off -colors 16 PNG8:'" + palette + "'"));
    const Bytes good = ReadFile(src);
    ASSERT_GT(good.size(), 100u);
    std::string path = Path("bad.png");
    // Each load checks that a true result goes with a pixel buffer and a false one with none.
    auto load = [&](const Bytes& b) {
        WriteFile(path, b);
        CRawImage img;
        bool ok = img.LoadPNG(path.c_str());
        EXPECT_EQ(ok, img.data != nullptr);
        return ok;
    };

    // Cut short anywhere up to the end of the image data: never a picture
    // (what follows the image data is not read).
    size_t idatEnd = 0;
    // Walks the chunks after the signature, each taking 12 bytes plus its length, and remembers
    // where the last IDAT ends.
    for (size_t at = 8; at + 12 <= good.size();)
    {
        u32 len = (u32)good[at] << 24 | (u32)good[at + 1] << 16 | (u32)good[at + 2] << 8 | good[at + 3];
        if (!memcmp(good.data() + at + 4, "IDAT", 4))
            idatEnd = at + 12 + len;
        at += 12 + (size_t)len;
    }
    ASSERT_GT(idatEnd, 0u);
    // Every seventh prefix length up to that end is tried, starting from an empty file.
    for (size_t n = 0; n < idatEnd; n += 7)
        EXPECT_FALSE(load(Bytes(good.begin(), good.begin() + (long)n))) << "cut at " << n;

    struct Edit
    {
        const char* label;
        size_t at;
        u32 value;
        bool fixCrc;
    } edits[] = {
        {"width 20000", 16, 20000, true},      {"height 65535", 20, 65535, true},
        {"width 0", 16, 0, true},              {"width 2^31", 16, 0x80000000u, true},
        {"header CRC broken", 16, 41, false},  {"IHDR length 2^31", 8, 0x80000000u, false},
    };
    for (const Edit& e : edits)
    {
        SCOPED_TRACE(e.label);
        Bytes b = good;
        PutBE32(b, e.at, e.value);
        // The size edits get a valid CRC, so only the value is wrong. The broken-CRC and
        // IHDR-length edits keep the old CRC.
        if (e.fixCrc)
            FixCrc(b, 8);
        EXPECT_FALSE(load(b));
    }
    Bytes sig = good;
    // A changed signature byte alone is enough to refuse the file.
    sig[1] = 'Q';
    EXPECT_FALSE(load(sig));

    // Random bit flips behind the signature: a picture or a clean failure.
    std::mt19937 rng(1234);
    for (const Bytes& base : {good, ReadFile(palette)})
    {
        for (int i = 0; i < 300; i++)
        {
            Bytes b = base;
            int flips = 1 + (int)(rng() % 4);
            for (int k = 0; k < flips; k++)
                b[8 + rng() % (b.size() - 8)] ^= (u8)(1u << (rng() % 8));
            // The result is not checked, since a flip may leave a valid picture; only the
            // agreement inside load is tested.
            load(b);
        }
    }
}
