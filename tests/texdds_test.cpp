// DDS files made by ImageMagick and by nvcompress and nvassemble: level tables,
// software DXT decoding against ImageMagick's own decode, the red/blue order
// of uncompressed data, cube maps, the level-0 drop and the texture record.
#include "Render/TexFormats.h"
#include "TexTestUtil.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>

using namespace textest;

namespace
{
// The largest channel difference allowed between libsquish's DXT decode and
// ImageMagick's. Both expand the same 5:6:5 end points exactly; decoders may
// differ only in how they round the 1/3 and 2/3 colour points and DXT5's
// 1/7 alpha steps (truncation or rounding, before or after the 5:6:5
// expansion), which S3TC leaves to the implementation and which moves a
// channel by at most 3 of 255. A wrong block order, flag or level offset
// gives differences of tens. Debian 12's ImageMagick matches exactly.
const int DXT_TOLERANCE = 3;

class DdsTest : public TexFixture
{
protected:
    // A picture of varied colour (a seeded plasma) with an alpha gradient.
    std::string MakePicture(u32 w, u32 h, bool alpha)
    {
        std::string png = Path("src_" + std::to_string(w) + "x" + std::to_string(h) + (alpha ? "a" : "") + ".png");
        EXPECT_TRUE(MakePlasma(png, w, h, alpha, 5));
        return png;
    }
};

int MaxDiff(const u8* a, const u8* b, size_t n)
{
    int worst = 0;
    for (size_t i = 0; i < n; i++)
        worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
    return worst;
}

u64 SumOfLevels(const tagTEXLAYOUT& t)
{
    u64 sum = 0;
    for (u32 f = 0; f < t.dwFaces; f++)
        for (u32 n = 0; n < t.dwLevels; n++)
            sum += t.Level[f][n].dwSize;
    return sum;
}

// Every level follows the previous one without a gap, from byte 128, and the
// sides halve down to 1.
void ExpectPackedTable(const tagTEXLAYOUT& t)
{
    size_t cursor = 128;
    for (u32 f = 0; f < t.dwFaces; f++)
        for (u32 n = 0; n < t.dwLevels; n++)
        {
            const tagTEXLEVEL& lv = t.Level[f][n];
            EXPECT_EQ(lv.dwOffset, cursor) << "face " << f << " level " << n;
            EXPECT_EQ(lv.dwWidth, std::max(1u, t.dwWidth >> n));
            EXPECT_EQ(lv.dwHeight, std::max(1u, t.dwHeight >> n));
            EXPECT_EQ(lv.dwSize, DDSLevelSize(t.dwFormat, t.dwComponents, lv.dwWidth, lv.dwHeight));
            cursor += lv.dwSize;
        }
}

const tagTEXLOADOPTS kHardware = {0, 1, 1};
const tagTEXLOADOPTS kSoftware = {1, 1, 0};

struct CompressedCase
{
    const char* label;
    const char* tool;    // "im" (ImageMagick) or "nv" (nvcompress)
    const char* option;  // compression define or nvcompress switch
    u32 width, height;
    bool alpha;
    u32 format;
    u32 components;
    u32 levels;          // the level count the tool writes
};

const CompressedCase kCompressed[] = {
    {"im_dxt1_64x64_mips", "im", "dxt1", 64, 64, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, 7},
    {"im_dxt5_64x32_mips", "im", "dxt5", 64, 32, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 7},
    {"im_dxt1_61x37", "im", "dxt1", 61, 37, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, 1},
    {"im_dxt5_61x37", "im", "dxt5", 61, 37, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 1},
    {"im_dxt5_256_mips", "im", "dxt5", 256, 256, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 9},
    {"nv_bc1_32x16", "nv", "-bc1", 32, 16, false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3, 6},
    {"nv_bc2_32x32", "nv", "-bc2", 32, 32, true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4, 6},
    {"nv_bc3_64x16", "nv", "-bc3", 64, 16, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 7},
};
} // namespace

TEST_F(DdsTest, CompressedFilesParseAndDecodeLikeImageMagick)
{
    ASSERT_TRUE(HaveTool("nvcompress")) << "libnvtt-bin is missing (tools/packages.txt)";
    for (const CompressedCase& c : kCompressed)
    {
        SCOPED_TRACE(c.label);
        std::string png = MakePicture(c.width, c.height, c.alpha);
        std::string dds = Path(std::string(c.label) + ".dds");
        if (!strcmp(c.tool, "im"))
            ASSERT_TRUE(Shell(Convert() + " '" + png + "' -define dds:compression=" + c.option +
                            " -define dds:mipmaps=8 '" + dds + "'"));
        else
            ASSERT_TRUE(Shell(std::string("nvcompress -nocuda ") + (c.alpha ? "-alpha " : "") + c.option + " '" + png +
                            "' '" + dds + "'"));
        Bytes file = ReadFile(dds);
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParseDDS(dds.c_str(), file.data(), file.size(), &t));
        EXPECT_EQ(t.dwFormat, c.format);
        EXPECT_EQ(t.dwComponents, c.components);
        EXPECT_EQ(t.dwData, (u32)TEXDATA_COMPRESSED);
        EXPECT_EQ(t.dwFaces, 1u);
        EXPECT_EQ(t.dwLevels, c.levels);
        EXPECT_EQ(t.dwWidth, c.width);
        EXPECT_EQ(t.dwHeight, c.height);
        ExpectPackedTable(t);
        // The tools write nothing after the last level.
        EXPECT_EQ(128 + SumOfLevels(t), file.size());

        // Hardware path: the file's bytes go to GL unchanged.
        tagTEXUPLOAD up;
        ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, &kHardware, &up));
        EXPECT_TRUE(up.bCompressed);
        EXPECT_EQ(up.dwFormat, c.format);
        EXPECT_EQ(up.pData, file.data() + 128);
        EXPECT_EQ(up.pTemp, nullptr);
        TexUploadFree(&up);

        // Software path: level 0 against ImageMagick's decode of the same file.
        ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, &kSoftware, &up));
        EXPECT_FALSE(up.bCompressed);
        EXPECT_EQ(up.dwInternalFormat, (u32)GL_RGBA);
        EXPECT_EQ(up.dwFormat, (u32)GL_RGBA);
        ASSERT_EQ(up.dwSize, (size_t)c.width * c.height * 4);
        Bytes ref = MagickPixels(dds);
        ASSERT_EQ(ref.size(), up.dwSize);
        EXPECT_LE(MaxDiff(up.pData, ref.data(), ref.size()), DXT_TOLERANCE);
        TexUploadFree(&up);

        // Every other level decodes too.
        for (u32 n = 1; n < t.dwLevels; n++)
        {
            ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, n, &kSoftware, &up)) << "level " << n;
            EXPECT_EQ(up.iLevel, (i32)n);
            EXPECT_EQ(up.dwSize, (size_t)up.dwWidth * up.dwHeight * 4);
            TexUploadFree(&up);
        }

        // The record of a software-decoded texture reports RGBA and its
        // decoded size; with S3TC it reports the GL format and the file size.
        tagTEXDESC d;
        TexDescribe(&t, &kSoftware, &d);
        EXPECT_EQ(d.dwFormat, (u32)GL_RGBA);
        EXPECT_EQ(d.dwMemSize, c.width * c.height * c.components);
        TexDescribe(&t, &kHardware, &d);
        EXPECT_EQ(d.dwFormat, c.format);
        EXPECT_EQ(d.dwMemSize, file.size());
        EXPECT_EQ(d.dwWrap, (u32)GL_REPEAT);
        EXPECT_EQ(d.bMipmaps, t.dwLevels > 1);
    }
}

// ImageMagick writes 32-bit data as B, G, R, A (red mask 0xFF0000) and 24-bit
// data as B, G, R. Both must come out as the picture's R, G, B(, A).
TEST_F(DdsTest, UncompressedDataKeepsItsColoursExactly)
{
    struct Case
    {
        bool alpha;
        u32 width, height;
    } cases[] = {{true, 61, 37}, {false, 61, 37}, {true, 64, 32}, {false, 16, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.alpha ? " RGBA" : " RGB"));
        std::string png = MakePicture(c.width, c.height, c.alpha);
        std::string dds = Path("none.dds");
        ASSERT_TRUE(Shell(Convert() + " '" + png + "' -define dds:compression=none -define dds:mipmaps=8 '" + dds + "'"));
        Bytes file = ReadFile(dds);
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParseDDS(dds.c_str(), file.data(), file.size(), &t));
        EXPECT_EQ(128 + SumOfLevels(t), file.size());
        ExpectPackedTable(t);
        // The record: the stored format; with software DXT on the DDS reader
        // counts level 0's bytes, else the file's.
        tagTEXDESC d;
        TexDescribe(&t, &kSoftware, &d);
        EXPECT_EQ(d.dwFormat, c.alpha ? (u32)GL_BGRA_EXT : (u32)GL_RGB);
        EXPECT_EQ(d.dwMemSize, c.width * c.height * (c.alpha ? 4 : 3));
        TexDescribe(&t, &kHardware, &d);
        EXPECT_EQ(d.dwMemSize, file.size());
        tagTEXUPLOAD up;
        if (c.alpha)
        {
            EXPECT_EQ(t.dwFormat, (u32)GL_BGRA_EXT);
            EXPECT_EQ(t.dwData, (u32)TEXDATA_BGRA);
            Bytes ref = MagickPixels(dds);
            EXPECT_EQ(ref, MagickPixels(png));
            // Without RCAPS_BGRA: a swapped copy, uploaded as RGBA.
            ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, &kSoftware, &up));
            EXPECT_EQ(up.dwFormat, (u32)GL_RGBA);
            EXPECT_EQ(up.dwInternalFormat, (u32)GL_RGBA);
            ASSERT_EQ(up.dwSize, ref.size());
            EXPECT_EQ(0, memcmp(up.pData, ref.data(), ref.size()));
            TexUploadFree(&up);
            // With it: the file's bytes as GL_BGRA_EXT.
            ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, &kHardware, &up));
            EXPECT_EQ(up.dwFormat, (u32)GL_BGRA_EXT);
            EXPECT_EQ(up.dwInternalFormat, (u32)GL_BGRA_EXT);
            EXPECT_EQ(up.pData, file.data() + 128);
            TexUploadFree(&up);
        }
        else
        {
            EXPECT_EQ(t.dwFormat, (u32)GL_RGB);
            EXPECT_EQ(t.dwData, (u32)TEXDATA_BGR);
            Bytes ref = MagickPixels(dds, "rgb");
            EXPECT_EQ(ref, MagickPixels(png, "rgb"));
            for (const tagTEXLOADOPTS* o : {&kSoftware, &kHardware})
            {
                ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, o, &up));
                EXPECT_EQ(up.dwFormat, (u32)GL_RGB);
                EXPECT_EQ(up.dwUnpackAlignment, 1u);
                ASSERT_EQ(up.dwSize, ref.size());
                EXPECT_EQ(0, memcmp(up.pData, ref.data(), ref.size()));
                TexUploadFree(&up);
            }
        }
    }
}

// Six solid faces assembled by nvassemble (uncompressed) and compressed with
// mip-maps by nvcompress: face-major order, each face's pixels its own colour.
TEST_F(DdsTest, CubeMapsReadFaceByFace)
{
    ASSERT_TRUE(HaveTool("nvassemble")) << "libnvtt-bin is missing (tools/packages.txt)";
    const char* colours[6] = {"red", "lime", "blue", "yellow", "cyan", "magenta"};
    const u8 rgb[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    std::string faces;
    for (int f = 0; f < 6; f++)
    {
        std::string png = Path(std::string("face_") + colours[f] + ".png");
        ASSERT_TRUE(Shell(Convert() + " -size 16x16 xc:" + colours[f] + " -alpha off '" + png + "'"));
        faces += " '" + png + "'";
    }
    std::string plain = Path("cube.dds"), dxt1 = Path("cube_dxt1.dds");
    ASSERT_TRUE(Shell("nvassemble -cube" + faces + " -o '" + plain + "'"));
    ASSERT_TRUE(Shell("nvcompress -nocuda -bc1 '" + plain + "' '" + dxt1 + "'"));

    struct Case
    {
        std::string file;
        u32 levels;
        u32 format;
    } cases[] = {{plain, 1, GL_BGRA_EXT}, {dxt1, 5, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Bytes file = ReadFile(c.file);
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParseDDS(c.file.c_str(), file.data(), file.size(), &t));
        EXPECT_EQ(t.dwFaces, 6u);
        EXPECT_EQ(t.dwLevels, c.levels);
        EXPECT_EQ(t.dwFormat, c.format);
        ExpectPackedTable(t);
        EXPECT_EQ(128 + SumOfLevels(t), file.size());
        tagTEXDESC d;
        TexDescribe(&t, &kHardware, &d);
        EXPECT_TRUE(d.bCubeMap);
        EXPECT_EQ(d.dwWrap, (u32)GL_CLAMP_TO_EDGE);
        for (u32 f = 0; f < 6; f++)
            for (u32 n = 0; n < t.dwLevels; n++)
            {
                tagTEXUPLOAD up;
                ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), f, n, &kSoftware, &up));
                EXPECT_EQ(up.dwTarget, (u32)GL_TEXTURE_CUBE_MAP_POSITIVE_X + f);
                EXPECT_EQ(up.iLevel, (i32)n);
                ASSERT_EQ(up.dwFormat, (u32)GL_RGBA);
                // Pure primaries survive 5:6:5 exactly.
                for (size_t p = 0; p < (size_t)up.dwWidth * up.dwHeight; p++)
                {
                    const u8* px = up.pData + p * 4;
                    ASSERT_EQ(px[0], rgb[f][0]) << "face " << f << " level " << n << " pixel " << p;
                    ASSERT_EQ(px[1], rgb[f][1]);
                    ASSERT_EQ(px[2], rgb[f][2]);
                }
                TexUploadFree(&up);
            }
    }
}

// A 256 x 256 DXT5 file of 9 levels uploads 256..1 with compressed textures
// on; with them off level 0 is dropped, 128 x 128 becomes GL level 0, and the
// record still reports 256 x 256.
TEST_F(DdsTest, CompressedTexturesOffDropLevelZero)
{
    std::string png = MakePicture(256, 256, true);
    std::string dds = Path("big.dds");
    ASSERT_TRUE(Shell(Convert() + " '" + png + "' -define dds:compression=dxt5 -define dds:mipmaps=8 '" + dds + "'"));
    Bytes file = ReadFile(dds);
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParseDDS(dds.c_str(), file.data(), file.size(), &t));
    ASSERT_EQ(t.dwLevels, 9u);
    for (u32 on = 0; on < 2; on++)
    {
        tagTEXLOADOPTS o = {0, on, 1};
        std::vector<std::pair<i32, u32>> uploaded; // GL level, width
        for (u32 n = 0; n < t.dwLevels; n++)
        {
            tagTEXUPLOAD up;
            if (TexPrepareUpload(&t, file.data(), file.size(), 0, n, &o, &up))
                uploaded.push_back({up.iLevel, up.dwWidth});
            TexUploadFree(&up);
        }
        ASSERT_EQ(uploaded.size(), on ? 9u : 8u);
        EXPECT_EQ(uploaded.front(), std::make_pair(0, on ? 256u : 128u));
        EXPECT_EQ(uploaded.back(), std::make_pair(on ? 8 : 7, 1u));
        tagTEXDESC d;
        TexDescribe(&t, &o, &d);
        EXPECT_EQ(d.dwWidth, 256u);
        EXPECT_EQ(d.dwHeight, 256u);
        EXPECT_EQ(d.dwFirstLevel, on ? 0u : 1u);
        EXPECT_TRUE(d.bMipmaps);
    }
}

// A chain that stops before 1 x 1 would leave a mip-filtered texture
// incomplete (black on OpenGL ES 2.0): such files get the linear filter.
TEST_F(DdsTest, PartialMipChainsUseTheLinearFilter)
{
    std::string png = MakePicture(64, 32, true);
    struct Case
    {
        int mipmaps;
        u32 levels;
        bool mipFilter;
    } cases[] = {{0, 1, false}, {2, 3, false}, {8, 7, true}};
    for (const Case& c : cases)
    {
        std::string dds = Path("chain.dds");
        ASSERT_TRUE(Shell(Convert() + " '" + png + "' -define dds:compression=dxt1 -define dds:mipmaps=" +
                        std::to_string(c.mipmaps) + " '" + dds + "'"));
        Bytes file = ReadFile(dds);
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParseDDS(dds.c_str(), file.data(), file.size(), &t));
        EXPECT_EQ(t.dwLevels, c.levels);
        tagTEXDESC d;
        TexDescribe(&t, &kHardware, &d);
        EXPECT_EQ(d.bMipmaps, c.mipFilter) << c.mipmaps;
    }
}

// Header variants no tool here writes: R, G, B(, A) byte order (red mask
// 0xFF) is uploaded as stored, and a mip-map count of 0 is one level.
TEST_F(DdsTest, RgbOrderAndZeroMipMapCount)
{
    struct Case
    {
        u32 flags, bits;
        u32 format, data, bytes;
    } cases[] = {
        {0x41, 32, GL_RGBA, TEXDATA_RGBA, 4},
        {0x40, 32, GL_RGBA, TEXDATA_RGBA, 4},
        {0x40, 24, GL_RGB, TEXDATA_RGB, 3},
    };
    for (const Case& c : cases)
    {
        Bytes file = MakeDDS(5, 3, 0, c.flags, nullptr, c.bits, 0xFF, 0, 15 * c.bytes);
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParseDDS("rgb.dds", file.data(), file.size(), &t));
        EXPECT_EQ(t.dwFormat, c.format);
        EXPECT_EQ(t.dwData, c.data);
        EXPECT_EQ(t.dwLevels, 1u);
        for (const tagTEXLOADOPTS* o : {&kSoftware, &kHardware})
        {
            tagTEXUPLOAD up;
            ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, o, &up));
            EXPECT_EQ(up.pData, file.data() + 128);
            EXPECT_EQ(up.pTemp, nullptr);
            EXPECT_EQ(up.dwFormat, c.format);
            EXPECT_EQ(up.dwUnpackAlignment, c.bytes == 3 ? 1u : 4u);
            TexUploadFree(&up);
        }
        tagTEXDESC d;
        TexDescribe(&t, &kHardware, &d);
        EXPECT_FALSE(d.bMipmaps);
    }
}
