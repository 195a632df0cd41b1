// Damaged texture files: a table of lying sizes, counts and offsets for each
// container, each refused with its log line, and a bounded fuzz smoke run of
// truncated and bit-flipped files through every parser and every upload
// record (run under AddressSanitizer in CI, where any read outside a file's
// exactly-sized buffer stops the test).
#include "Render/TexFormats.h"
#include "Render/WebPReader.h"
#include "TexTestUtil.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <random>

using namespace textest;

namespace
{
class CorruptTest : public TexFixture
{
};

// A 16 x 16 DXT1 file with its full chain: 128 + 64 + 16 + 8 + 8 bytes of data.
Bytes GoodDDS()
{
    return MakeDDS(16, 16, 5, 4, "DXT1", 0, 0, 0, 128 + 32 + 8 + 8 + 8);
}
Bytes GoodPVR()
{
    return MakePVR({16, 16, 2, 25, 4, 0, 0, 1}, {128, 32, 32});
}
Bytes GoodKTX()
{
    return MakeKTX(GL_ETC1_RGB8_OES, 8, 8, 1, 2, 8, {32, 8});
}

// Software-path options for every upload here, both in the lie table and in the fuzz run; the
// fields are passed through to TexPrepareUpload and TexDescribe unchanged.
const tagTEXLOADOPTS kSoftware = {1, 1, 0};
// Hardware-path options, run by Exercise next to kSoftware, so every accepted table is also tried
// on the path that hands file bytes to GL unchanged.
const tagTEXLOADOPTS kHardware = {0, 0, 1};

// Matches ParseDDS, ParsePVR and ParseKTX, so the lie table and Exercise can loop over the parsers
// as plain function pointers.
typedef bool (*ParseFn)(const char*, const u8*, size_t, tagTEXLAYOUT*);

// One refusal case: a damaged file, the parser it is given to, and the exact text that must be the
// only line logged.
struct Lie
{
    const char* label;
    ParseFn parse;
    Bytes file;
    std::string message; // the level-0 line, after "<name>: "
};

// Takes the file by value, so each lie patches its own copy and the good file stays as built;
// nesting two calls patches two fields, as in the 16384 x 16384 case.
Bytes With(Bytes b, size_t at, u32 v)
{
    Put32(b, at, v);
    return b;
}
// Only ever called with a length below the file's size, so resize only drops the tail.
Bytes Cut(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}
// Copies the text without its terminator, so "KTY" at offset 1 overwrites exactly three identifier
// bytes; the caller keeps at plus the text's length inside the buffer.
Bytes WithBytes(Bytes b, size_t at, const char* text)
{
    memcpy(b.data() + at, text, strlen(text));
    return b;
}
} // namespace

TEST_F(CorruptTest, LyingHeadersAreRefusedWithALogLine)
{
    // These three are the bases every lie patches; each field offset in the table below is read
    // against their layout.
    const Bytes dds = GoodDDS(), pvr = GoodPVR(), ktx = GoodKTX();
    // Worked numbers: the PVR mip-map word counts levels beyond the first, so 16 logs 17 and
    // 0xFFFFFFFF logs 4294967296, a sum that does not wrap to 0. The KTX file is a 64-byte header,
    // 8 bytes of key/value data, then a 4-byte size word before each level, so level 0's size word
    // sits at 72. Cutting at 64 + 8 + 4 + 32 + 2 leaves only 2 bytes of level 1's size word.
    const Lie lies[] = {
        // DDS
        {"dds magic without the blank", ParseDDS, With(dds, 0, 0x00534444), "NOT a DDS file!"},
        {"dds of 3 bytes", ParseDDS, Cut(dds, 3), "NOT a DDS file!"},
        {"dds header cut", ParseDDS, Cut(dds, 100), "file is shorter than its header!"},
        {"dds width 0", ParseDDS, With(dds, 16, 0), "bad texture size 0 x 16!"},
        {"dds width 16385", ParseDDS, With(dds, 16, 16385), "bad texture size 16385 x 16!"},
        {"dds height 2^32-1", ParseDDS, With(dds, 12, 0xFFFFFFFF), "bad texture size 16 x 4294967295!"},
        {"dds 17 levels", ParseDDS, With(dds, 28, 17), "bad mip-map level count 17!"},
        {"dds 2^32-1 levels", ParseDDS, With(dds, 28, 0xFFFFFFFF), "bad mip-map level count 4294967295!"},
        {"dds 6 levels in a 5-level file", ParseDDS, With(dds, 28, 6), "level data reaches past the end of the file!"},
        {"dds cube flag on one face", ParseDDS, With(dds, 112, 0x200), "level data reaches past the end of the file!"},
        {"dds 16384 x 16384 in 200 bytes", ParseDDS, With(With(dds, 12, 16384), 16, 16384),
         "level data reaches past the end of the file!"},
        {"dds one byte short", ParseDDS, Cut(dds, dds.size() - 1), "level data reaches past the end of the file!"},
        {"dds DXT2", ParseDDS, WithBytes(dds, 84, "DXT2"), "Unsupported texture type!"},
        {"dds DX10", ParseDDS, WithBytes(dds, 84, "DX10"), "Unsupported texture type!"},
        {"dds 16-bit", ParseDDS, MakeDDS(4, 4, 0, 0x40, nullptr, 16, 0xF800, 0, 32), "Unsupported texture type!"},
        {"dds 32-bit odd red mask", ParseDDS, MakeDDS(4, 4, 0, 0x41, nullptr, 32, 0xFF00, 0, 64),
         "Unsupported texture type!"},
        {"dds luminance", ParseDDS, MakeDDS(4, 4, 0, 0x20000, nullptr, 8, 0xFF, 0, 16), "Unsupported texture type!"},
        // PVR
        {"pvr of 51 bytes", ParsePVR, Cut(pvr, 51), "file is shorter than its header!"},
        {"pvr header size 51", ParsePVR, With(pvr, 0, 51), "bad PVR header size 51!"},
        {"pvr header size past the end", ParsePVR, With(pvr, 0, (u32)pvr.size() + 1),
         "bad PVR header size " + std::to_string(pvr.size() + 1) + "!"},
        {"pvr header size 2^32-1", ParsePVR, With(pvr, 0, 0xFFFFFFFF), "bad PVR header size 4294967295!"},
        {"pvr type 16", ParsePVR, With(pvr, 16, 16), "Unsupported texture type!"},
        {"pvr 0 surfaces", ParsePVR, With(pvr, 48, 0), "bad face count 0!"},
        {"pvr 2 surfaces", ParsePVR, With(pvr, 48, 2), "bad face count 2!"},
        {"pvr 6 surfaces of data for 1", ParsePVR, With(pvr, 48, 6), "level data reaches past the end of the file!"},
        {"pvr mip-map count 16", ParsePVR, With(pvr, 12, 16), "bad mip-map level count 17!"},
        {"pvr mip-map count 2^32-1", ParsePVR, With(pvr, 12, 0xFFFFFFFF), "bad mip-map level count 4294967296!"},
        {"pvr width 0", ParsePVR, With(pvr, 8, 0), "bad texture size 0 x 16!"},
        {"pvr one byte short", ParsePVR, Cut(pvr, pvr.size() - 1), "level data reaches past the end of the file!"},
        // KTX
        {"ktx identifier", ParseKTX, WithBytes(ktx, 1, "KTY"), "NOT a KTX file!"},
        {"ktx of 11 bytes", ParseKTX, Cut(ktx, 11), "NOT a KTX file!"},
        {"ktx header cut", ParseKTX, Cut(ktx, 40), "file is shorter than its header!"},
        {"ktx big-endian", ParseKTX, With(ktx, 12, 0x01020304), "KTX byte order NOT supported!"},
        {"ktx RGBA data", ParseKTX, With(ktx, 28, 0x1908), "Unsupported texture type!"},
        {"ktx 0 faces", ParseKTX, With(ktx, 52, 0), "bad face count 0!"},
        {"ktx 2 faces", ParseKTX, With(ktx, 52, 2), "bad face count 2!"},
        {"ktx 17 levels", ParseKTX, With(ktx, 56, 17), "bad mip-map level count 17!"},
        {"ktx height 0", ParseKTX, With(ktx, 40, 0), "bad texture size 8 x 0!"},
        {"ktx key/value past the end", ParseKTX, With(ktx, 60, 0xFFFFFFFC),
         "key/value data reaches past the end of the file!"},
        {"ktx image size 2^32-16", ParseKTX, With(ktx, 72, 0xFFFFFFF0), "level data reaches past the end of the file!"},
        {"ktx image size of another level", ParseKTX, With(ktx, 72, 8), "image size 8 does NOT match level 0 (32 bytes)!"},
        {"ktx size word cut", ParseKTX, Cut(ktx, 64 + 8 + 4 + 32 + 2), "level data reaches past the end of the file!"},
        {"ktx 6 faces of data for 1", ParseKTX, With(ktx, 52, 6), "level data reaches past the end of the file!"},
    };
    // The good files parse.
    tagTEXLAYOUT t;
    // The untouched files must parse first, so that each refusal below comes from its one patched
    // field alone.
    ASSERT_TRUE(ParseDDS("good.dds", dds.data(), dds.size(), &t));
    ASSERT_TRUE(ParsePVR("good.pvr", pvr.data(), pvr.size(), &t));
    ASSERT_TRUE(ParseKTX("good.etc", ktx.data(), ktx.size(), &t));
    // Accepted files log nothing; each lie must therefore add exactly one line.
    ASSERT_TRUE(Messages().empty());
    for (const Lie& lie : lies)
    {
        SCOPED_TRACE(lie.label);
        // Cleared per lie, so that the size check after the parse counts only this file's line.
        Messages().clear();
        // A fresh vector as long as the file, so under AddressSanitizer a read one byte past the
        // end is caught.
        Bytes exact(lie.file);
        // Filling the table with 0xCD makes the zero checks below prove the parser cleared it, not
        // that it was zero already.
        memset(&t, 0xCD, sizeof(t));
        EXPECT_FALSE(lie.parse("Tex/Bad.tex", exact.data(), exact.size(), &t));
        std::string want = std::string("Tex/Bad.tex: ") + lie.message;
        EXPECT_TRUE(Logged(want)) << "wanted: " << want << "\ngot: "
                                  << (Messages().empty() ? "(nothing)" : Messages().back());
        EXPECT_EQ(Messages().size(), 1u);
        // A refused file leaves an empty table: nothing to upload.
        EXPECT_EQ(t.dwLevels, 0u);
        EXPECT_EQ(t.dwFaces, 0u);
        tagTEXUPLOAD up;
        // A cleared table must refuse even level 0 of face 0, with the bytes still at hand.
        EXPECT_FALSE(TexPrepareUpload(&t, exact.data(), exact.size(), 0, 0, &kSoftware, &up));
    }
}

// A table is checked again against the bytes it is used with: a shorter
// buffer than the one it was made from yields no upload outside it.
TEST_F(CorruptTest, UploadRecordsStayInsideTheBytesGiven)
{
    Bytes dds = GoodDDS();
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParseDDS("a.dds", dds.data(), dds.size(), &t));
    // 8 bytes shorter: level 0 at byte 128 still fits, but the last 8-byte level no longer does.
    Bytes shorter(dds.begin(), dds.end() - 8);
    tagTEXUPLOAD up;
    EXPECT_TRUE(TexPrepareUpload(&t, shorter.data(), shorter.size(), 0, 0, &kSoftware, &up));
    // Each successful prepare is freed before the record is reused, since the software path may
    // hold a decoded copy.
    TexUploadFree(&up);
    // Level 4, the last one, would end past the shorter buffer, so the table is re-checked against
    // the length passed in rather than trusted.
    EXPECT_FALSE(TexPrepareUpload(&t, shorter.data(), shorter.size(), 0, 4, &kSoftware, &up));
    EXPECT_FALSE(TexPrepareUpload(&t, nullptr, 0, 0, 0, &kSoftware, &up));
    // Face 1 of a single-face table and level 5 of a 5-level table lie outside the table and are
    // refused.
    EXPECT_FALSE(TexPrepareUpload(&t, dds.data(), dds.size(), 1, 0, &kSoftware, &up));
    EXPECT_FALSE(TexPrepareUpload(&t, dds.data(), dds.size(), 0, 5, &kSoftware, &up));
    // Direct calls of the conversions with short data.
    EXPECT_EQ(DecodeDXT(dds.data() + 128, 127, 16, 16, 1), nullptr);
    EXPECT_EQ(DecodeDXT(dds.data() + 128, 128, 16, 16, 0), nullptr);
    // Zero bytes for a 4 x 4 picture yield no copy.
    EXPECT_EQ(SwapRedBlue(dds.data(), 0, 4, 4), nullptr);
}

namespace
{
// Runs every parser over the bytes and, for each table one accepts, every
// upload record of both paths, reading every byte each record points at.
u32 Exercise(const Bytes& b, const std::string& name)
{
    u32 accepted = 0;
    // Never checked; adding up every byte is what makes each record's whole range be read.
    u32 sum = 0;
    ParseFn parsers[3] = {ParseDDS, ParsePVR, ParseKTX};
    for (ParseFn parse : parsers)
    {
        tagTEXLAYOUT t;
        if (!parse(name.c_str(), b.data(), b.size(), &t))
            continue;
        accepted++;
        // Any accepted table must keep these bounds, however damaged the file that produced it.
        EXPECT_TRUE(t.dwFaces == 1 || t.dwFaces == 6);
        EXPECT_TRUE(t.dwLevels >= 1 && t.dwLevels <= TEX_MAX_LEVELS);
        for (u32 f = 0; f < t.dwFaces; f++)
            for (u32 n = 0; n < t.dwLevels; n++)
            {
                const tagTEXLEVEL& lv = t.Level[f][n];
                // Every level of an accepted table must end inside the buffer it was parsed from.
                EXPECT_LE(lv.dwOffset + lv.dwSize, b.size());
            }
        for (const tagTEXLOADOPTS* o : {&kSoftware, &kHardware})
        {
            tagTEXDESC d;
            // Run for every accepted table to exercise it on damaged input; its record is not
            // checked.
            TexDescribe(&t, o, &d);
            for (u32 f = 0; f < t.dwFaces; f++)
                for (u32 n = 0; n < t.dwLevels; n++)
                {
                    tagTEXUPLOAD up;
                    // A refusal is allowed; only records that are handed out must point inside
                    // readable memory.
                    if (!TexPrepareUpload(&t, b.data(), b.size(), f, n, o, &up))
                        continue;
                    for (size_t i = 0; i < up.dwSize; i++)
                        sum += up.pData[i];
                    TexUploadFree(&up);
                }
        }
    }
    tagPIXELBUF pic;
    // WebP runs on every input too, so the cwebp seeds and their damaged copies reach the decoder.
    if (DecodeWebP(name.c_str(), b.data(), b.size(), &pic))
    {
        accepted++;
        // The decoded buffer's size must agree with its own width, height and depth before every
        // byte is read.
        EXPECT_EQ(pic.sizeBytes, pic.bitsPerPixel / 8 * pic.width * pic.height);
        for (size_t i = 0; i < pic.sizeBytes; i++)
            sum += pic.data[i];
        FreePixelBuf(&pic);
    }
    (void)sum;
    return accepted;
}

// Derived from the plain gtest base rather than TexFixture; the test relies on pLog being null, so
// nothing is logged.
class FuzzSmoke : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in this writable array and creates a unique directory.
        char tmpl[] = "/tmp/zumr-texfuzz-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The name comes from the template, so it holds no quote and the single quotes are enough.
        Shell("rm -rf '" + dir + "'");
    }
    std::string dir;
};
} // namespace

// Bounded: every seed gets every short truncation, 64 random ones and 1500
// headers with flipped bits or planted values; the same pseudo-random
// sequence every run. Nothing is logged (no log exists), so the run is quick.
TEST_F(FuzzSmoke, TruncatedAndBitFlippedFilesNeverReadOutside)
{
    ASSERT_EQ(pLog, nullptr);
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"dxt1.dds", GoodDDS()},
        {"dxt5cube.dds", MakeDDS(8, 8, 4, 4, "DXT5", 0, 0, 0xFE00, 6 * (64 + 16 + 16 + 16))},
        {"bgra.dds", MakeDDS(8, 4, 4, 0x41, nullptr, 32, 0xFF0000, 0, 4 * (32 + 8 + 2 + 1))},
        {"bgr.dds", MakeDDS(5, 3, 3, 0x40, nullptr, 24, 0xFF0000, 0, 3 * (15 + 2 + 1))},
        {"pvrtc.pvr", GoodPVR()},
        {"rgbcube.pvr", MakePVR({4, 4, 1, 21, 24, 3, 3, 6}, {48, 12})},
        {"etc1.etc", GoodKTX()},
        {"atccube.atc", MakeKTX(GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 4, 4, 6, 3, 4, {16, 16, 16})},
    };
    // Real files from the tools as well.
    std::string png = dir + "/p.png";
    // The three tool seeds are only added when this picture can be made, yet the count check below
    // requires them.
    if (Shell(Convert() + " -size 24x16 -seed 3 plasma:fractal '" + png + "'"))
    {
        const char* cmds[][2] = {
            {"im.dds", "CONVERT '%P' -define dds:compression=dxt5 -define dds:mipmaps=8 '%O'"},
            {"lossy.wep", "cwebp -q 70 '%P' -o '%O'"},
            {"lossless.wep", "cwebp -lossless '%P' -o '%O'"},
        };
        for (auto& c : cmds)
        {
            std::string cmd = c[1], out = dir + "/" + c[0];
            // Each command template holds one %P and one %O, so replacing the first occurrence of
            // each suffices.
            cmd.replace(cmd.find("%P"), 2, png);
            cmd.replace(cmd.find("%O"), 2, out);
            // Swaps the placeholder for the ImageMagick command that Convert() returns.
            if (cmd.compare(0, 7, "CONVERT") == 0)
                cmd.replace(0, 7, Convert());
            ASSERT_TRUE(Shell(cmd)) << cmd;
            seeds.push_back({c[0], ReadFile(out)});
        }
    }
    // 8 built seeds plus the 3 tool files; a missing tool fails here instead of quietly shrinking
    // the run.
    ASSERT_EQ(seeds.size(), 11u);

    // Fixed seed: every run damages the files the same way, so a failure repeats.
    std::mt19937 rng(12345);
    // Edge values of the checks in the lie table: face counts 0, 1, 2 and 6, level counts around
    // 16, sides 16384 and 16385, and values at the top of the signed and unsigned ranges.
    const u32 planted[] = {0, 1, 2, 6, 15, 16, 17, 255, 16384, 16385, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (const auto& seed : seeds)
    {
        SCOPED_TRACE(seed.first);
        const Bytes& good = seed.second;
        // Each seed must be accepted unchanged, or its damaged copies would test only the refusal
        // paths.
        ASSERT_GE(Exercise(good, seed.first), 1u);
        std::vector<size_t> lengths;
        // Every cut from 0 up to 160 bytes, or the whole file if it is shorter, so that each
        // header field is cut at each byte.
        for (size_t n = 0; n <= std::min<size_t>(good.size(), 160); n++)
            lengths.push_back(n);
        for (int i = 0; i < 64; i++)
            lengths.push_back(rng() % good.size());
        for (size_t n : lengths)
            Exercise(Bytes(good.begin(), good.begin() + n), seed.first);
        // Damage aims at the first 128 bytes, where the size, count and offset fields are; a
        // 128-byte region gives word offsets 0, 4, ... 124.
        size_t header = std::min<size_t>(good.size(), 128);
        u32 accepted = 0;
        for (int i = 0; i < 1500; i++)
        {
            Bytes b(good);
            // Every fourth pass plants a whole value, 375 of the 1500; the rest flip bits.
            if (i % 4 == 3)
            {
                u32 v = planted[rng() % (sizeof(planted) / sizeof(planted[0]))];
                // A third of the plants use the file size minus 0 to 7, so that size and offset
                // fields point just at or inside the end.
                if (rng() % 3 == 0)
                    v = (u32)b.size() - (u32)(rng() % 8);
                Put32(b, (rng() % (header / 4)) * 4, v);
            }
            else
            {
                int flips = 1 + (int)(rng() % 4);
                for (int k = 0; k < flips; k++)
                {
                    // One flip in four may land anywhere in the file; the others stay in the
                    // header region.
                    size_t at = (rng() % 4 == 0) ? rng() % b.size() : rng() % header;
                    // Flips exactly one bit of the chosen byte.
                    b[at] ^= (u8)(1u << (rng() % 8));
                }
            }
            // Counted across all passes so that the check below can require that accepted damaged
            // files reached the upload and decode code.
            accepted += Exercise(b, seed.first);
        }
        // Many damaged files are still accepted (a flipped bit in a field
        // nobody reads, a smaller size, damaged pixels): the uploads and
        // decodes of those ran too.
        EXPECT_GT(accepted, 50u);
    }
}
