// PVR (legacy header) and KTX files written by the tests' own writers, since
// no encoder of these is packaged: level tables against offsets worked out by
// hand, formats, u/v scales, cube layouts and the upload records.
#include "Render/TexFormats.h"
#include "TexTestUtil.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

using namespace textest;

namespace
{
class PvrKtxTest : public TexFixture
{
};

struct Expect
{
    size_t offset, size;
    u32 w, h;
};

void ExpectTable(const tagTEXLAYOUT& t, u32 face, const std::vector<Expect>& levels)
{
    ASSERT_EQ(t.dwLevels, levels.size());
    for (size_t n = 0; n < levels.size(); n++)
    {
        const tagTEXLEVEL& lv = t.Level[face][n];
        EXPECT_EQ(lv.dwOffset, levels[n].offset) << "face " << face << " level " << n;
        EXPECT_EQ(lv.dwSize, levels[n].size) << "face " << face << " level " << n;
        EXPECT_EQ(lv.dwWidth, levels[n].w) << "face " << face << " level " << n;
        EXPECT_EQ(lv.dwHeight, levels[n].h) << "face " << face << " level " << n;
    }
}

std::vector<u32> Sizes(const std::vector<Expect>& levels)
{
    std::vector<u32> s;
    for (const Expect& e : levels)
        s.push_back((u32)e.size);
    return s;
}

const tagTEXLOADOPTS kOn = {0, 1, 1};
const tagTEXLOADOPTS kOff = {0, 0, 1};
} // namespace

// PVRTC 4 bpp with alpha, 512 x 512, mip-map count 9: ten levels, the last
// three at the 8 x 8 minimum of 32 bytes.
TEST_F(PvrKtxTest, PvrtcFourBitsKeepsTheMinimumLevelSize)
{
    const std::vector<Expect> levels = {
        {52, 131072, 512, 512}, {131124, 32768, 256, 256}, {163892, 8192, 128, 128}, {172084, 2048, 64, 64},
        {174132, 512, 32, 32},  {174644, 128, 16, 16},     {174772, 32, 8, 8},       {174804, 32, 4, 4},
        {174836, 32, 2, 2},     {174868, 32, 1, 1},
    };
    Bytes file = MakePVR({512, 512, 9, 25 | 0x8000, 4, 0, 0, 1}, Sizes(levels));
    ASSERT_EQ(file.size(), 174900u);
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParsePVR("Tex/Rock.pvr", file.data(), file.size(), &t));
    EXPECT_EQ(t.dwFormat, (u32)GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG);
    EXPECT_EQ(t.dwComponents, 4u);
    EXPECT_EQ(t.dwFaces, 1u);
    ExpectTable(t, 0, levels);
    tagTEXDESC d;
    TexDescribe(&t, &kOn, &d);
    EXPECT_EQ(d.dwMemSize, 174900u);
    EXPECT_TRUE(d.bMipmaps);
    EXPECT_EQ(d.dwWrap, (u32)GL_REPEAT);
    for (u32 n = 0; n < 10; n++)
    {
        tagTEXUPLOAD up;
        ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, n, &kOn, &up));
        EXPECT_TRUE(up.bCompressed);
        EXPECT_EQ(up.dwFormat, (u32)GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG);
        EXPECT_EQ(up.pData, file.data() + levels[n].offset);
        EXPECT_EQ(up.dwSize, levels[n].size);
        EXPECT_EQ(up.iLevel, (i32)n);
        TexUploadFree(&up);
    }
}

// Pixel types, the alpha bit and the level-0 sizes they give; the bit-count
// field is ignored (bits per pixel follow from the type).
TEST_F(PvrKtxTest, PvrPixelTypes)
{
    struct Case
    {
        u32 flags, bitCount, w, h;
        u32 format, components, data;
        size_t size0;
    } cases[] = {
        {12, 2, 8, 4, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 3, TEXDATA_COMPRESSED, 32}, // 16 x 8 x 2 / 8
        {24 | 0x8000, 2, 8, 4, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 4, TEXDATA_COMPRESSED, 32},
        {24, 0, 64, 32, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 3, TEXDATA_COMPRESSED, 512},
        {13, 4, 4, 16, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 3, TEXDATA_COMPRESSED, 64}, // 8 x 16 x 4 / 8
        {13 | 0x8000, 99, 32, 32, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 4, TEXDATA_COMPRESSED, 512},
        {18, 32, 3, 5, GL_RGBA, 4, TEXDATA_RGBA, 60},
        {21 | 0x8000, 24, 5, 3, GL_RGB, 3, TEXDATA_RGB, 45},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        Bytes file = MakePVR({c.w, c.h, 0, c.flags, c.bitCount, 0, 0, 1}, {(u32)c.size0});
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParsePVR("a.pvr", file.data(), file.size(), &t));
        EXPECT_EQ(t.dwFormat, c.format);
        EXPECT_EQ(t.dwComponents, c.components);
        EXPECT_EQ(t.dwData, c.data);
        ExpectTable(t, 0, {{52, c.size0, c.w, c.h}});
        EXPECT_EQ(PVRLevelSize(c.flags & 0xFF, c.w, c.h), c.size0);
        tagTEXUPLOAD up;
        ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 0, 0, &kOn, &up));
        EXPECT_EQ(up.pTemp, nullptr); // every PVR format is uploaded as stored
        EXPECT_EQ(up.pData, file.data() + 52);
        EXPECT_EQ(up.dwUnpackAlignment, c.data == TEXDATA_RGB ? 1u : 4u);
        if (c.data != TEXDATA_COMPRESSED)
        {
            EXPECT_FALSE(up.bCompressed);
            EXPECT_EQ(up.dwFormat, c.format);
            EXPECT_EQ(up.dwInternalFormat, c.format);
        }
        TexUploadFree(&up);
    }
}

// The red and green mask fields hold the used size of a padded picture. Real
// channel masks (the plain formats) are larger than the sides and give 1.0.
TEST_F(PvrKtxTest, PvrScalesFromTheMaskFields)
{
    struct Case
    {
        u32 type, w, h, red, green;
        f32 u, v;
    } cases[] = {
        {25, 512, 256, 300, 200, 0.5859375f, 0.78125f},
        {25, 512, 256, 0, 0, 1.0f, 1.0f},
        {25, 512, 256, 512, 0, 1.0f, 1.0f},
        {18, 256, 256, 0x000000FF, 0x0000FF00, 255.0f / 256.0f, 1.0f},
        {18, 8, 8, 0xFF000000, 0x00FF0000, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        Bytes file = MakePVR({c.w, c.h, 0, c.type, 4, c.red, c.green, 1}, {(u32)PVRLevelSize(c.type, c.w, c.h)});
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParsePVR("a.pvr", file.data(), file.size(), &t));
        EXPECT_FLOAT_EQ(t.fUScale, c.u) << c.red;
        EXPECT_FLOAT_EQ(t.fVScale, c.v) << c.green;
        tagTEXDESC d;
        TexDescribe(&t, &kOn, &d);
        EXPECT_FLOAT_EQ(d.fUScale, c.u);
        EXPECT_FLOAT_EQ(d.fVScale, c.v);
    }
}

// Six surfaces, each with its own levels; a header larger than 52 bytes puts
// the data behind it.
TEST_F(PvrKtxTest, PvrCubeMapsAndLongHeaders)
{
    PvrHeader s = {16, 16, 2, 21, 24, 0, 0, 6};
    s.headerSize = 64;
    // RGB 888: 768, 192, 48 bytes a surface; 1008 a surface.
    Bytes file = MakePVR(s, {768, 192, 48});
    ASSERT_EQ(file.size(), 64u + 6 * 1008);
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParsePVR("Sky.pvr", file.data(), file.size(), &t));
    EXPECT_EQ(t.dwFaces, 6u);
    for (u32 f = 0; f < 6; f++)
        ExpectTable(t, f, {{64 + f * 1008, 768, 16, 16}, {64 + f * 1008 + 768, 192, 8, 8}, {64 + f * 1008 + 960, 48, 4, 4}});
    tagTEXDESC d;
    TexDescribe(&t, &kOn, &d);
    EXPECT_TRUE(d.bCubeMap);
    EXPECT_EQ(d.dwWrap, (u32)GL_CLAMP_TO_EDGE);
    EXPECT_FALSE(d.bMipmaps); // 16, 8, 4: the chain stops before 1 x 1
    tagTEXUPLOAD up;
    ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 5, 2, &kOn, &up));
    EXPECT_EQ(up.dwTarget, (u32)GL_TEXTURE_CUBE_MAP_POSITIVE_X + 5);
    EXPECT_EQ(up.pData, file.data() + 64 + 5 * 1008 + 960);
    // Each surface's bytes are where the writer put them.
    EXPECT_EQ(up.pData[0], (u8)(5 * 16 + 2));
    TexUploadFree(&up);
}

// ETC1 with 32 bytes of key/value data and three levels: the first image is
// at byte 100 (64 + 32 + 4).
TEST_F(PvrKtxTest, KtxSkipsKeyValueDataAndReadsSizeWords)
{
    const std::vector<Expect> levels = {{100, 128, 16, 16}, {232, 32, 8, 8}, {268, 8, 4, 4}};
    Bytes file = MakeKTX(GL_ETC1_RGB8_OES, 16, 16, 1, 3, 32, Sizes(levels));
    ASSERT_EQ(file.size(), 276u);
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParseKTX("Tex/Leaf.etc", file.data(), file.size(), &t));
    EXPECT_EQ(t.dwFormat, (u32)GL_ETC1_RGB8_OES);
    EXPECT_EQ(t.dwComponents, 3u);
    EXPECT_FLOAT_EQ(t.fUScale, 1.0f);
    ExpectTable(t, 0, levels);

    // Compressed textures off: two levels, the second file level as GL level 0.
    std::vector<std::pair<i32, size_t>> uploaded;
    for (u32 n = 0; n < 3; n++)
    {
        tagTEXUPLOAD up;
        if (TexPrepareUpload(&t, file.data(), file.size(), 0, n, &kOff, &up))
        {
            EXPECT_TRUE(up.bCompressed);
            uploaded.push_back({up.iLevel, (size_t)(up.pData - file.data())});
        }
        TexUploadFree(&up);
    }
    ASSERT_EQ(uploaded.size(), 2u);
    EXPECT_EQ(uploaded[0], std::make_pair(0, (size_t)232));
    EXPECT_EQ(uploaded[1], std::make_pair(1, (size_t)268));
    tagTEXDESC d;
    TexDescribe(&t, &kOff, &d);
    EXPECT_EQ(d.dwWidth, 16u);
    EXPECT_EQ(d.dwFirstLevel, 1u);
    EXPECT_EQ(d.dwMemSize, 276u);
    // Software DXT decoding changes nothing for other containers.
    const tagTEXLOADOPTS soft = {1, 1, 0};
    TexDescribe(&t, &soft, &d);
    EXPECT_EQ(d.dwMemSize, 276u);
    EXPECT_EQ(d.dwFormat, (u32)GL_ETC1_RGB8_OES);
}

TEST_F(PvrKtxTest, KtxFormats)
{
    struct Case
    {
        u32 format, components, w, h;
        u32 size0;
    } cases[] = {
        {GL_ATC_RGB_AMD, 3, 8, 8, 32},
        {GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, 4, 8, 8, 64},
        {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, 4, 6, 10, 96}, // 2 x 3 blocks
        {GL_ETC1_RGB8_OES, 3, 1, 1, 8},
    };
    for (const Case& c : cases)
    {
        Bytes file = MakeKTX(c.format, c.w, c.h, 1, 1, 0, {c.size0});
        tagTEXLAYOUT t;
        ASSERT_TRUE(ParseKTX("a.atc", file.data(), file.size(), &t)) << std::hex << c.format;
        EXPECT_EQ(t.dwFormat, c.format);
        EXPECT_EQ(t.dwComponents, c.components);
        ExpectTable(t, 0, {{68, c.size0, c.w, c.h}});
    }
    // A level count of 0 asks for generated levels: the file holds one.
    Bytes file = MakeKTX(GL_ETC1_RGB8_OES, 8, 8, 1, 0, 0, {32});
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParseKTX("a.etc", file.data(), file.size(), &t));
    EXPECT_EQ(t.dwLevels, 1u);
}

// Cube maps: each face's levels together, each behind its size word.
TEST_F(PvrKtxTest, KtxCubeMapsKeepEachFacesLevelsTogether)
{
    // ETC1 8 x 8, 2 levels: 4 + 32 + 4 + 8 = 48 bytes a face, from byte 64.
    Bytes file = MakeKTX(GL_ETC1_RGB8_OES, 8, 8, 6, 2, 0, {32, 8});
    ASSERT_EQ(file.size(), 64u + 6 * 48);
    tagTEXLAYOUT t;
    ASSERT_TRUE(ParseKTX("Env.etc", file.data(), file.size(), &t));
    EXPECT_EQ(t.dwFaces, 6u);
    for (u32 f = 0; f < 6; f++)
        ExpectTable(t, f, {{68 + f * 48, 32, 8, 8}, {68 + f * 48 + 36, 8, 4, 4}});
    tagTEXUPLOAD up;
    ASSERT_TRUE(TexPrepareUpload(&t, file.data(), file.size(), 3, 1, &kOn, &up));
    EXPECT_EQ(up.dwTarget, (u32)GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3);
    EXPECT_EQ(up.pData[0], (u8)(3 * 16 + 1));
    TexUploadFree(&up);
}
