// Every texture reader on Mesa, with files made by tools nobody here wrote:
// the texture is read back from GL and compared with the tools' own decode
// (ImageMagick, djpeg, dwebp, nvdecompress, etc1tool), together with the
// reader contract (info block, bound unit, bind cache), the padding and wrap
// rules, mip levels, cube maps and the unpack alignment.
#include "TexGLFixture.h"
#include "Render/Jpeg.h"
#include "Render/RawImage.h"
#include "Render/TexFormats.h"

#include <GLES2/gl2ext.h>

#include <cmath>

using namespace textest;

namespace
{
const u32 S3TC = RCAPS_DXT1_RGB | RCAPS_DXT1_RGBA | RCAPS_DXT3_RGBA | RCAPS_DXT5_RGBA;

class Readers : public TexGLTest
{
protected:
    // Runs a reader and checks its contract: a GL name bound on unit 0, the
    // unit's cache entry unknown, the info block filled but for dwGLTexture.
    u32 Read(PFNTEXREADER reader, const std::string& name, tagITEXINFO* info)
    {
        // Zero the whole block, then put a sentinel in dwGLTexture so that a reader writing its GL
        // name there is caught by the check after the call.
        memset(info, 0, sizeof(*info));
        info->dwGLTexture = 0xDEAD;
        // Preset unit 0's cache entry and the active unit to values a reader would not leave
        // behind. The checks below then prove the reader reset the entry to HTEX_UNKNOWN and
        // switched to unit 0, rather than passing because nothing changed.
        RenderState.BoundTextures[0] = htexWhite;
        RenderState.dwActiveUnit = 3;
        u32 gl = reader(name.c_str(), info);
        // A zero name means the reader failed. Nothing was bound, so the contract checks are
        // skipped and nothing is queued for deletion.
        if (!gl)
            return 0;
        EXPECT_EQ(info->dwGLTexture, 0xDEADu) << "readers never write the GL name";
        EXPECT_EQ(RenderState.BoundTextures[0], HTEX_UNKNOWN);
        EXPECT_EQ(RenderState.dwActiveUnit, 0u);
        GLint active = 0, bound = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // A cube map is bound to its own target, so the binding query follows bCubeMap; asking the
        // 2D target would return a different name.
        glGetIntegerv(info->bCubeMap ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(active, GL_TEXTURE0);
        EXPECT_EQ((u32)bound, gl);
        // glGetError also clears the flag, so a stray error cannot spill into the next read.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        // The name is recorded before the test's own assertions run, so TearDown deletes it even
        // when one of them fails.
        textures.push_back(gl);
        return gl;
    }
    void TearDown() override
    {
        // Every texture any Read made is deleted before the base fixture's TearDown runs.
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        TexGLTest::TearDown();
    }
    // A PAM file of dwebp: RGBA (or RGB) after the header.
    static Bytes PamPixels(const std::string& file, u32* depth)
    {
        Bytes b = ReadFile(file);
        // The header is searched only in the first 200 bytes (or less for a shorter file), which
        // is enough for a PAM header.
        std::string head(b.begin(), b.begin() + (long)std::min<size_t>(b.size(), 200));
        size_t end = head.find("ENDHDR\n");
        size_t d = head.find("DEPTH ");
        EXPECT_NE(end, std::string::npos);
        *depth = d == std::string::npos ? 0 : (u32)atoi(head.c_str() + d + 6);
        // The pixels start 7 bytes after the position of "ENDHDR\n", just past its newline.
        // Without the marker an empty buffer is returned and the EXPECT above has already failed.
        return end == std::string::npos ? Bytes() : Bytes(b.begin() + (long)(end + 7), b.end());
    }
    std::vector<GLuint> textures;
};

// Returns the peak signal-to-noise ratio over all bytes. Buffers of different sizes or empty ones
// give 0, and identical ones give 99. Example: 4 bytes with squared error 4 give an MSE of 1, so
// 10·log10(65025) ≈ 48.1 dB.
double Psnr(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); i++)
        se += ((double)a[i] - b[i]) * ((double)a[i] - b[i]);
    return se == 0 ? 99 : 10 * log10(255.0 * 255.0 * (double)a.size() / se);
}

// One padding case: the picture size, the device caps and ForcePOW2 setting, and the texture size
// and S wrap mode the reader is expected to produce.
struct PadCase
{
    const char* label;
    u32 w, h;
    bool alpha;
    u32 caps;        // RCAPS_NONPOW2 or 0
    u32 forcePow2;
    u32 storedW, storedH;
    u32 wrap;
};

// In these rows a non-power-of-two device rounds each side up to a multiple of 8 (100x60 to
// 104x64, 37x11 to 40x16) and clamps. ForcePOW2, or a device without the cap, rounds to powers of
// two (128x64) and repeats. A 64x32 picture is left as is and repeats.
const PadCase kPngPads[] = {
    {"100x60 on a non-power-of-two device", 100, 60, true, RCAPS_NONPOW2, 0, 104, 64, GL_CLAMP_TO_EDGE},
    {"100x60 with ForcePOW2", 100, 60, true, RCAPS_NONPOW2, 1, 128, 64, GL_REPEAT},
    {"100x60 without non-power-of-two", 100, 60, true, 0, 0, 128, 64, GL_REPEAT},
    {"64x32 stays", 64, 32, true, RCAPS_NONPOW2, 0, 64, 32, GL_REPEAT},
    {"37x11 RGB rows of 111 bytes", 37, 11, false, RCAPS_NONPOW2, 0, 40, 16, GL_CLAMP_TO_EDGE},
};
} // namespace

TEST_F(Readers, PngIsPaddedAndScaled)
{
    for (const PadCase& c : kPngPads)
    {
        SCOPED_TRACE(c.label);
        std::string src = Picture("png", c.w, c.h, c.alpha);
        std::string file = Path("pic.png");
        // The PNG32: and PNG24: prefixes make ImageMagick write an RGBA or an RGB file, so both
        // pixel layouts reach the reader.
        ASSERT_TRUE(Shell(Convert() + " '" + src + "' " + (c.alpha ? "PNG32:" : "PNG24:") + "'" + file + "'"));
        // Only the non-power-of-two bit is swapped; every other cap of the real device stays set.
        RenderState.dwCaps = (deviceCaps & ~RCAPS_NONPOW2) | c.caps;
        RenderState.bForcePOW2 = c.forcePow2;
        tagITEXINFO info;
        u32 gl = Read(LoadPNGTexture, file, &info);
        ASSERT_NE(gl, 0u);
        EXPECT_EQ(info.dwWidth, c.storedW);
        EXPECT_EQ(info.dwHeight, c.storedH);
        // The scale is the used part of the stored width, e.g. 100 / 104 ≈ 0.9615. The comparison
        // is exact because both sides compute the same float quotient.
        EXPECT_EQ(info.fUScale, (f32)c.w / (f32)c.storedW);
        EXPECT_EQ(info.fVScale, (f32)c.h / (f32)c.storedH);
        EXPECT_EQ(info.dwFormat, c.alpha ? (u32)GL_RGBA : (u32)GL_RGB);
        EXPECT_EQ(info.dwComponents, c.alpha ? 4u : 3u);
        // Memory is counted on the padded size, e.g. 4 · 104 · 64 = 26624 bytes.
        EXPECT_EQ(info.dwMemSize, info.dwComponents * c.storedW * c.storedH);
        // After upload the readers hand back no pixel buffer.
        EXPECT_EQ(info.pPixels, nullptr);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_WRAP_S), (GLint)c.wrap);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        Bytes back = ReadTexture2D(gl, (int)c.storedW, (int)c.storedH);
        // Reading back always yields 4 bytes a texel, even for an RGB texture.
        ASSERT_EQ(back.size(), (size_t)c.storedW * c.storedH * 4);
        EXPECT_TRUE(Crop(back, c.storedW, c.w, c.h) == MagickPixels(src));
        // For RGB pictures the padding check is waived by the || !c.alpha term.
        EXPECT_TRUE(PaddingIsZero(back, c.storedW, c.storedH, c.w, c.h) || !c.alpha)
            << "the added texels are transparent black";
    }
    // The caps and ForcePOW2 are restored so the missing-file read below runs on the device's own
    // settings.
    RenderState.dwCaps = deviceCaps;
    RenderState.bForcePOW2 = 0;
    tagITEXINFO info;
    // A file that does not exist makes the reader return 0.
    EXPECT_EQ(Read(LoadPNGTexture, Path("missing.png"), &info), 0u);
}

TEST_F(Readers, JpegMatchesTheDecoderAndDjpeg)
{
    // cjpeg and djpeg must both be installed.
    ASSERT_TRUE(HaveTool("cjpeg") && HaveTool("djpeg"));
    struct Case
    {
        const char* label;
        u32 w, h;
        const char* options;
        u32 caps, forcePow2;
        u32 storedW, storedH, wrap;
        bool grey;
    } cases[] = {
        {"100x60 4:4:4", 100, 60, "-sample 1x1", RCAPS_NONPOW2, 0, 100, 60, GL_CLAMP_TO_EDGE, false},
        {"30x30 4:2:0 to multiples of 4", 30, 30, "", RCAPS_NONPOW2, 0, 32, 32, GL_CLAMP_TO_EDGE, false},
        {"100x60 with ForcePOW2", 100, 60, "-sample 1x1", RCAPS_NONPOW2, 1, 128, 64, GL_REPEAT, false},
        {"grey 37x11", 37, 11, "-grayscale", RCAPS_NONPOW2, 0, 40, 12, GL_CLAMP_TO_EDGE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string src = Picture("jpg", c.w, c.h, false);
        std::string ppm = Path("pic.ppm"), jpg = Path("pic.jpg"), ref = Path("ref.ppm");
        ASSERT_TRUE(Shell(Convert() + " '" + src + "' PPM:'" + ppm + "'"));
        // "-sample 1x1" keeps full-resolution chroma, an empty option leaves cjpeg's default
        // subsampling, and "-grayscale" writes one channel.
        ASSERT_TRUE(Shell(std::string("cjpeg -quality 90 ") + c.options + " -outfile '" + jpg + "' '" + ppm + "'"));
        // djpeg with the integer DCT gives the reference decode the texels are compared with.
        ASSERT_TRUE(Shell("djpeg -dct int -outfile '" + ref + "' '" + jpg + "'"));
        RenderState.dwCaps = (deviceCaps & ~RCAPS_NONPOW2) | c.caps;
        RenderState.bForcePOW2 = c.forcePow2;
        tagITEXINFO info;
        u32 gl = Read(CreateTextureFromJPEG, jpg, &info);
        ASSERT_NE(gl, 0u);
        EXPECT_EQ(info.dwWidth, c.storedW);
        EXPECT_EQ(info.dwHeight, c.storedH);
        EXPECT_EQ(info.fUScale, (f32)c.w / (f32)c.storedW);
        // Per this expectation a grey JPEG becomes an RGBA texture; the reference is turned into
        // white with alpha below to match.
        EXPECT_EQ(info.dwFormat, c.grey ? (u32)GL_RGBA : (u32)GL_RGB);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_WRAP_T), (GLint)c.wrap);
        Bytes back = Crop(ReadTexture2D(gl, (int)c.storedW, (int)c.storedH), c.storedW, c.w, c.h);
        // The texels are the decoder's picture, exactly.
        CRawImage img;
        ASSERT_TRUE(img.LoadJPEG(jpg.c_str()));
        Bytes decoded(img.data, img.data + img.sizeBytes);
        // Colour decodes pass through Opaque before being compared with the RGBA readback; grey
        // decodes are compared as they are.
        EXPECT_TRUE(back == (c.grey ? decoded : Opaque(decoded)));
        // And close to the reference decoder (grey: white with alpha).
        Bytes djpeg = MagickPixels(ref);
        if (c.grey)
            for (size_t i = 0; i < djpeg.size(); i += 4)
            {
                // The grey level read from the first channel moves to alpha, and the colour
                // becomes white.
                djpeg[i + 3] = djpeg[i];
                djpeg[i] = djpeg[i + 1] = djpeg[i + 2] = 255;
            }
        // Grey and 4:4:4 within 3 of the integer reference; the upsampling
        // of subsampled chroma is the decoder's own filter (PSNR).
        if (!strcmp(c.options, "-sample 1x1") || c.grey)
            EXPECT_LE(MaxDiff(back, djpeg), 3);
        else
            EXPECT_GE(Psnr(back, djpeg), 35.0);
    }
    // The caps are restored for later tests.
    RenderState.dwCaps = deviceCaps;
    RenderState.bForcePOW2 = 0;
}

TEST_F(Readers, WebPMatchesDwebp)
{
    // cwebp and dwebp must both be installed.
    ASSERT_TRUE(HaveTool("cwebp") && HaveTool("dwebp"));
    struct Case
    {
        const char* label;
        const char* file;
        u32 w, h;
        bool alpha;
        const char* options;
        u32 caps;
        u32 storedW, wrap, format;
    } cases[] = {
        {"lossy q80 30x30", "pic.wep", 30, 30, false, "-q 80", RCAPS_NONPOW2, 32, GL_CLAMP_TO_EDGE, GL_RGB},
        {"lossy without non-power-of-two", "pic.wep", 30, 30, false, "-q 80", 0, 32, GL_REPEAT, GL_RGB},
        {"lossless 64x64", "pic.wep", 64, 64, false, "-lossless", RCAPS_NONPOW2, 64, GL_REPEAT, GL_RGB},
        {"lossless with alpha 37x21", "pic.wep", 37, 21, true, "-lossless", RCAPS_NONPOW2, 40, GL_CLAMP_TO_EDGE,
         GL_RGBA},
        {"lossy with alpha", "pic.wep", 40, 24, true, "-q 80", RCAPS_NONPOW2, 40, GL_CLAMP_TO_EDGE, GL_RGBA},
        {"mask name, opaque picture", "Leaf_b.wep", 32, 32, false, "-q 90", RCAPS_NONPOW2, 32, GL_REPEAT, GL_RGBA},
    };
    // The first two rows store the same 32-wide texture but expect different wraps. Per these
    // rows, wrap follows the device path, not only the stored size.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string src = Picture("wep", c.w, c.h, c.alpha);
        std::string in = Path("in.png"), file = Path(c.file), pam = Path("ref.pam");
        ASSERT_TRUE(Shell(Convert() + " '" + src + "' " + (c.alpha ? "PNG32:" : "PNG24:") + "'" + in + "'"));
        ASSERT_TRUE(Shell(std::string("cwebp -quiet ") + c.options + " '" + in + "' -o '" + file + "'"));
        // dwebp writes a PAM file, which PamPixels parses for the expected pixels.
        ASSERT_TRUE(Shell("dwebp -quiet -pam '" + file + "' -o '" + pam + "'"));
        u32 depth = 0;
        Bytes want = PamPixels(pam, &depth);
        // A depth of 3 means RGB, so the reference is made opaque to match the 4-byte readback.
        if (depth == 3)
            want = Opaque(want);
        // For a file named with "_b." the reader is expected to yield a white texture whose alpha
        // is the red channel. The same change is applied to the reference, which is also why that
        // row reports GL_RGBA for an opaque picture.
        if (strstr(c.file, "_b."))
            for (size_t i = 0; i < want.size(); i += 4)
            {
                want[i + 3] = want[i];
                want[i] = want[i + 1] = want[i + 2] = 255;
            }
        RenderState.dwCaps = (deviceCaps & ~RCAPS_NONPOW2) | c.caps;
        tagITEXINFO info;
        u32 gl = Read(LoadWebPTexture, file, &info);
        ASSERT_NE(gl, 0u);
        EXPECT_EQ(info.dwFormat, c.format);
        EXPECT_EQ(info.dwWidth, c.storedW);
        EXPECT_EQ(info.fUScale, (f32)c.w / (f32)c.storedW);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_WRAP_S), (GLint)c.wrap);
        // The readback uses the size the reader reported, then is cropped to the picture before
        // comparing.
        Bytes back = ReadTexture2D(gl, (int)info.dwWidth, (int)info.dwHeight);
        EXPECT_TRUE(Crop(back, info.dwWidth, c.w, c.h) == want);
    }
    RenderState.dwCaps = deviceCaps;
    // A damaged file is a failure (logged), never a texture.
    WriteFile(Path("bad.wep"), Bytes{'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    tagITEXINFO info;
    EXPECT_EQ(Read(LoadWebPTexture, Path("bad.wep"), &info), 0u);
    // The failure must have left a logged error.
    EXPECT_FALSE(Errors().empty());
}

TEST_F(Readers, CompressedDdsMatchesNvdecompressInHardwareAndSoftware)
{
    ASSERT_TRUE(HaveTool("nvcompress") && HaveTool("nvdecompress"));
    struct Case
    {
        const char* option;
        bool alpha;
        u32 format, components;
    } cases[] = {{"-bc1", false, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 3},
                 {"-bc2", true, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4},
                 {"-bc3", true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4}};
    for (const Case& c : cases)
    {
        std::string src = Picture("dds", 64, 32, c.alpha);
        std::string dds = Path(std::string("pic") + c.option + ".dds");
        // -nocuda keeps compression on the CPU; "-alpha" is passed for the formats that carry
        // alpha.
        ASSERT_TRUE(Shell(std::string("nvcompress -nocuda ") + (c.alpha ? "-alpha " : "") + c.option + " '" + src +
                          "' '" + dds + "'"));
        ASSERT_TRUE(Shell("nvdecompress '" + dds + "'"));
        // nvdecompress writes a .tga beside the input, so the last 4 characters of ".dds" are
        // replaced to find it.
        Bytes want = MagickPixels(dds.substr(0, dds.size() - 4) + ".tga");
        ASSERT_EQ(want.size(), 64u * 32 * 4);
        size_t fileSize = ReadFile(dds).size();
        // Each file is read twice, uploaded compressed and then decoded in software, and both must
        // match the same reference.
        for (u32 software : {0u, 1u})
        {
            SCOPED_TRACE(std::string(c.option) + (software ? " software" : " hardware"));
            bSoftwareDXT = software;
            tagITEXINFO info;
            u32 gl = Read(LoadDDSTexture, dds, &info);
            ASSERT_NE(gl, 0u);
            EXPECT_EQ(info.dwFormat, software ? (u32)GL_RGBA : c.format);
            EXPECT_EQ(info.dwComponents, c.components);
            EXPECT_EQ(info.dwWidth, 64u);
            // Decoded in software, memory is the RGBA-free pixel count times the components (64 ·
            // 32 · 3 = 6144 for -bc1). Uploaded compressed, it is the whole file size.
            EXPECT_EQ(info.dwMemSize, software ? 64u * 32 * c.components : (u32)fileSize);
            // A min filter equal to the mip filter shows that levels were uploaded.
            EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_MIN_FILTER), (GLint)RenderState.dwMipFilter)
                << "nvcompress writes the whole chain";
            EXPECT_LE(MaxDiff(ReadTexture2D(gl, 64, 32), want), 3);
        }
    }
}

TEST_F(Readers, UncompressedDdsKeepsItsColoursAndDropsLevelZeroOnRequest)
{
    struct Case
    {
        const char* label;
        bool alpha;
        u32 caps;        // RCAPS_BGRA or 0
        u32 format;      // reported
    } cases[] = {
        {"32-bit BGRA uploaded as BGRA", true, RCAPS_BGRA, GL_BGRA_EXT},
        {"32-bit BGRA swapped", true, 0, GL_BGRA_EXT},
        {"24-bit BGR", false, 0, GL_RGB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string src = Picture("plain", 64, 32, c.alpha);
        std::string dds = Path("plain.dds");
        // Without mip-maps the texture has one level, so its min filter is expected to be plain
        // GL_LINEAR.
        ASSERT_TRUE(Shell(Convert() + " '" + src + "' " + (c.alpha ? "" : "-alpha off ") +
                          "-define dds:compression=none -define dds:mipmaps=0 '" + dds + "'"));
        // Only the BGRA bit is changed. Both 32-bit rows report GL_BGRA_EXT, and the texels must
        // match in either case.
        RenderState.dwCaps = (deviceCaps & ~RCAPS_BGRA) | c.caps;
        tagITEXINFO info;
        u32 gl = Read(LoadDDSTexture, dds, &info);
        ASSERT_NE(gl, 0u);
        EXPECT_EQ(info.dwFormat, c.format);
        EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_MIN_FILTER), GL_LINEAR) << "one level";
        EXPECT_TRUE(ReadTexture2D(gl, 64, 32) == MagickPixels(src));
    }
    RenderState.dwCaps = deviceCaps;

    // A mip-mapped file without compressed textures: level 1 becomes GL
    // level 0, the record still reports level 0's size.
    std::string src = Picture("mips", 64, 32, true);
    std::string dds = Path("mips.dds");
    ASSERT_TRUE(Shell(Convert() + " '" + src + "' -define dds:compression=none -define dds:mipmaps=8 '" + dds + "'"));
    Bytes file = ReadFile(dds);
    tagTEXLAYOUT layout;
    // The layout is parsed here only to find where level 1 lies in the file.
    ASSERT_TRUE(ParseDDS(dds.c_str(), file.data(), file.size(), &layout));
    ASSERT_GT(layout.dwLevels, 1u);
    const tagTEXLEVEL& l1 = layout.Level[0][1];
    Bytes level1(file.begin() + (long)l1.dwOffset, file.begin() + (long)(l1.dwOffset + l1.dwSize));
    // Stored BGRA bytes are swapped into RGBA order (bytes 0 and 2) to compare with the readback.
    if (layout.dwData == TEXDATA_BGRA)
        for (size_t i = 0; i < level1.size(); i += 4)
            std::swap(level1[i], level1[i + 2]);
    // Compressed textures are switched off just for this read and back on before any assertion can
    // return early.
    RenderState.bCompressedTextures = 0;
    tagITEXINFO info;
    u32 gl = Read(LoadDDSTexture, dds, &info);
    RenderState.bCompressedTextures = 1;
    ASSERT_NE(gl, 0u);
    // The record still reports level 0's 64x32, while the texture holds level 1's 32x16 texels.
    EXPECT_EQ(info.dwWidth, 64u);
    EXPECT_EQ(info.dwHeight, 32u);
    EXPECT_TRUE(ReadTexture2D(gl, 32, 16) == level1);
}

TEST_F(Readers, DdsCubeMapsUploadEveryFace)
{
    ASSERT_TRUE(HaveTool("nvassemble") && HaveTool("nvcompress"));
    const char* colours[6] = {"red", "lime", "blue", "yellow", "cyan", "magenta"};
    // Each word is the face colour with alpha 255 in RGBA byte order read little-endian; red FF 00
    // 00 FF gives 0xFF0000FF.
    const u32 words[6] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF, 0xFFFFFF00, 0xFFFF00FF};
    std::string faces;
    for (int f = 0; f < 6; f++)
    {
        std::string png = Path(std::string("face_") + colours[f] + ".png");
        Solid(colours[f], 16, 16, "PNG32:" + png);
        faces += " '" + png + "'";
    }
    std::string plain = Path("cube.dds"), dxt1 = Path("cube_dxt1.dds");
    // nvassemble takes the six faces in the order listed, which is the order of colours and words.
    ASSERT_TRUE(Shell("nvassemble -cube" + faces + " -o '" + plain + "'"));
    // These solid colours survive BC1 exactly, so the compressed file is checked texel for texel
    // like the plain one.
    ASSERT_TRUE(Shell("nvcompress -nocuda -bc1 '" + plain + "' '" + dxt1 + "'"));
    for (const std::string& file : {plain, dxt1})
    {
        for (u32 software : {0u, 1u})
        {
            SCOPED_TRACE(file + (software ? " software" : ""));
            bSoftwareDXT = software;
            tagITEXINFO info;
            u32 gl = Read(LoadDDSTexture, file, &info);
            ASSERT_NE(gl, 0u);
            EXPECT_EQ(info.bCubeMap, 1u);
            EXPECT_EQ(TexParam(GL_TEXTURE_CUBE_MAP, gl, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
            for (int f = 0; f < 6; f++)
            {
                Bytes px = ReadCubeFace(gl, f, 16);
                ASSERT_EQ(px.size(), 16u * 16 * 4);
                for (size_t i = 0; i < px.size(); i += 4)
                    ASSERT_EQ(Get32(px, i), words[f]) << "face " << f << " texel " << i / 4;
            }
        }
    }
}

TEST_F(Readers, Etc1InKtxMatchesEtc1tool)
{
    ASSERT_TRUE(HaveTool("etc1tool")) << "etc1tool is missing (tools/packages.txt)";
    // The device must report the ETC cap, or the upload would be refused.
    ASSERT_TRUE(RenderState.dwCaps & RCAPS_ETC);
    std::string src = Picture("etc", 64, 48, false);
    std::string in = Path("in.png"), pkm = Path("pic.pkm"), ref = Path("ref.png"), ktx = Path("pic.etc");
    ASSERT_TRUE(Shell(Convert() + " '" + src + "' PNG24:'" + in + "'"));
    ASSERT_TRUE(Shell("etc1tool '" + in + "' --encode -o '" + pkm + "'"));
    ASSERT_TRUE(Shell("etc1tool '" + pkm + "' --decode -o '" + ref + "'"));
    Bytes blocks = ReadFile(pkm);
    // The PKM file is a 16-byte header followed by 16 x 12 blocks of 8 bytes for 64x48, which is
    // 1536 bytes.
    ASSERT_EQ(blocks.size(), 16u + 16 * 12 * 8);
    blocks.erase(blocks.begin(), blocks.begin() + 16);
    // Key/value data of 32 bytes: the image starts at byte 100.
    Bytes file = MakeKTX(0x8D64, 64, 48, 1, 1, 32, {(u32)blocks.size()});
    // The blocks fill the image area at byte 100: a 64-byte header, 32 bytes of key/value data and
    // a 4-byte size word.
    memcpy(file.data() + 100, blocks.data(), blocks.size());
    WriteFile(ktx, file);

    // An unusual alignment of 2 is set so the check after the read proves the reader restored the
    // caller's value. It is set back to 4 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    tagITEXINFO info;
    u32 gl = Read(LoadKTXTexture, ktx, &info);
    ASSERT_NE(gl, 0u);
    GLint align = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 2) << "the unpack alignment is restored";
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(info.dwFormat, 0x8D64u);
    EXPECT_EQ(info.dwComponents, 3u);
    // The memory reported for this file is the whole file size.
    EXPECT_EQ(info.dwMemSize, (u32)file.size());
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, gl, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_TRUE(ReadTexture2D(gl, 64, 48) == MagickPixels(ref));
}

TEST_F(Readers, PvrPlainFormatsUploadAsStored)
{
    std::string src = Picture("pvr", 5, 3, true);
    Bytes rgba = MagickPixels(src);
    struct Case
    {
        const char* label;
        u32 type, bits;
        u32 w, h, usedW, usedH;
        bool rgb;
    } cases[] = {
        {"RGBA 8888", 18, 32, 5, 3, 0, 0, false},
        {"RGB 888, rows of 15 bytes", 21, 24, 5, 3, 0, 0, true},
        {"RGBA 8888 512x256, used 300x200", 18, 32, 512, 256, 300, 200, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The fields are width, height, mip-map count, pixel type, bit count, the red and green
        // mask fields, and the surface count. Nonzero mask fields here are the used size.
        PvrHeader h{c.w, c.h, 0, c.type, c.bits, c.usedW, c.usedH, 1};
        Bytes file = MakePVR(h, {});
        Bytes want;
        for (u32 y = 0; y < c.h; y++)
            for (u32 x = 0; x < c.w; x++)
            {
                // The 5x3 picture is tiled over the whole surface by taking coordinates modulo its
                // sides.
                const u8* p = rgba.data() + ((y % 3) * 5 + x % 5) * 4;
                // The file gets 3 or 4 bytes a texel. The expected RGBA row gets alpha 255 for
                // RGB, matching what the readback yields.
                file.insert(file.end(), p, p + (c.rgb ? 3 : 4));
                want.insert(want.end(), p, p + 3);
                want.push_back(c.rgb ? 255 : p[3]);
            }
        WriteFile(Path("pic.pvr"), file);
        tagITEXINFO info;
        u32 gl = Read(LoadPVRTexture, Path("pic.pvr"), &info);
        ASSERT_NE(gl, 0u);
        EXPECT_EQ(info.dwFormat, c.rgb ? (u32)GL_RGB : (u32)GL_RGBA);
        // A nonzero used size gives a scale such as 300 / 512 = 0.5859375; zero gives 1.0.
        EXPECT_EQ(info.fUScale, c.usedW ? (f32)c.usedW / (f32)c.w : 1.0f);
        EXPECT_EQ(info.fVScale, c.usedH ? (f32)c.usedH / (f32)c.h : 1.0f);
        EXPECT_TRUE(ReadTexture2D(gl, (int)c.w, (int)c.h) == want);
    }
}

// Data the device does not take is a failure, so that the registry goes on.
TEST_F(Readers, UploadsTheDeviceRefusesFail)
{
    // A one-level 16x16 KTX file in a format this device refuses at upload.
    WriteFile(Path("pic.atc"), MakeKTX(0x8C92, 16, 16, 1, 1, 0, {128}));
    tagITEXINFO info;
    EXPECT_EQ(Read(LoadKTXTexture, Path("pic.atc"), &info), 0u);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors().back().find("texture upload failed"), std::string::npos) << Errors().back();
    // The reader must itself take the GL error it caused, leaving none behind.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "the error is taken";
    // dwFormat is still 0 from the memset in Read.
    EXPECT_EQ(info.dwFormat, 0u) << "nothing is written into the block";
}
