// The texture registry on Mesa: default textures, sharing and reference
// counts, the capability-gated try order over files made by the image tools,
// the name rules, the bind cache and its statistics, the wrap and anisotropy
// setters, generated and updated textures, reloading, and the dump lines.
#include "FilesKit.h"
#include "TexGLFixture.h"
#include "Core/MemoryManager.h"
#include "Render/Font.h"
#include "Render/GlyphAtlas.h"

#include <GLES2/gl2ext.h>

#include <cinttypes>
#include <cstdio>

using namespace textest;

namespace
{
// The four DXT capability bits, always set together when a case means the device takes S3TC data.
const u32 S3TC = RCAPS_DXT1_RGB | RCAPS_DXT1_RGBA | RCAPS_DXT3_RGBA | RCAPS_DXT5_RGBA;

class Registry : public TexGLTest
{
protected:
    // A solid 16 x 16 picture in a file of the registry's own name.
    std::string SolidPng(const std::string& name, const std::string& colour)
    {
        // The picture goes to Path(name), the same place the tests later hand to LoadTexture.
        std::string path = Path(name);
        Solid(colour, 16, 16, "PNG32:" + path);
        return path;
    }
    u32 CountNow() const { return GetTextureCount(); }
};

using fileskit::Format;
} // namespace

TEST_F(Registry, DefaultTexturesAreLoadedAndShutdownDropsEverything)
{
    ASSERT_NE(htexDummy, nullptr);
    ASSERT_NE(htexRed, nullptr);
    // The three default textures and the engine font's atlas.
    EXPECT_EQ(GetTextureCount(), 4u);
    // A null handle names the dummy texture, matching AddRefTexture(nullptr) returning htexDummy
    // further down.
    EXPECT_STREQ(GetTextureName(htexWhite), "Data/Res/Tex/White");
    EXPECT_STREQ(GetTextureName(nullptr), "Data/Res/Tex/Dummy");
    for (HTEX t : {htexDummy, htexWhite, htexRed})
    {
        EXPECT_EQ(t->dwKind, (u32)TEXKIND_PNG);
        EXPECT_EQ(t->dwRefCount, 1u);
        EXPECT_EQ(t->dwFormat, (u32)GL_RGBA);
    }
    EXPECT_EQ(htexDummy->dwWidth, 64u);
    // 8 x 8 texels at 4 bytes each give the 256 bytes checked next.
    Bytes white = ReadTexture2D(htexWhite->dwGLTexture, 8, 8);
    Bytes red = ReadTexture2D(htexRed->dwGLTexture, 8, 8);
    ASSERT_EQ(white.size(), 256u);
    for (size_t i = 0; i < white.size(); i += 4)
    {
        EXPECT_EQ(Get32(white, i), 0xFFFFFFFFu);
        // Red reads as 0xFF0000FF, R in the lowest byte and alpha in the highest, as in the
        // try-order cases.
        EXPECT_EQ(Get32(red, i), 0xFF0000FFu);
    }
    // Flags 7 differ from the default's, so this is a new record for the same file, not a share of
    // htexRed.
    HTEX extra = LoadTexture("Data/Res/Tex/Red", 7, nullptr);
    ASSERT_NE(extra, nullptr);
    AddRefTexture(extra); // held twice: shutdown drops it whatever its count
    // The GL names are saved now because the records no longer exist after shutdown.
    GLuint names[] = {htexWhite->dwGLTexture, extra->dwGLTexture};

    ShutdownRenderer();
    EXPECT_EQ(GetTextureCount(), 0u);
    EXPECT_EQ(htexWhite, nullptr);
    EXPECT_EQ(htexDummy, nullptr);
    for (GLuint n : names)
        EXPECT_FALSE(glIsTexture(n));
    // The renderer is rebuilt so later tests again start from the four default textures.
    InitRenderDefaults();
    ASSERT_EQ(InitRenderer(), 1);
    EXPECT_EQ(GetTextureCount(), 4u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Registry, SharingByNameAndFlags)
{
    // The same name with the same flags returns the existing record and counts one more reference.
    HTEX w = LoadTexture("Data/Res/Tex/White", 0, nullptr);
    EXPECT_EQ(w, htexWhite);
    EXPECT_EQ(w->dwRefCount, 2u);
    HTEX flagged = LoadTexture("Data/Res/Tex/White", 1, nullptr);
    ASSERT_NE(flagged, nullptr);
    EXPECT_NE(flagged, htexWhite) << "other flags make a new record";
    EXPECT_EQ(flagged->dwFlags, 1u);
    EXPECT_EQ(flagged->dwRefCount, 1u);
    HTEX lower = LoadTexture("data/res/tex/white", 0, nullptr);
    EXPECT_EQ(lower, htexWhite) << "names compare without case";
    EXPECT_EQ(htexWhite->dwRefCount, 3u);
    EXPECT_STREQ(htexWhite->szName, "Data/Res/Tex/White") << "the first caller's spelling stays";

    // foo and foo.png are different names for one file.
    std::string foo = Path("foo");
    SolidPng("foo.png", "red");
    // Both names reach foo.png on disk but are kept as separate records; dwNameLen stores the
    // caller's length, four more with ".png".
    HTEX a = LoadTexture(foo.c_str(), 0, nullptr);
    HTEX b = LoadTexture((foo + ".png").c_str(), 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->dwNameLen, foo.size());
    EXPECT_EQ(b->dwNameLen, foo.size() + 4);

    // The info block goes out whole, for a new and for a shared record.
    tagITEXINFO info, again;
    // Filling info with 0xAB shows which bytes the load writes.
    memset(&info, 0xAB, sizeof(info));
    HTEX c = LoadTexture(foo.c_str(), 0, &info);
    EXPECT_EQ(c, a);
    // The record's first TEXINFO_BLOCK_BYTES bytes equal the info struct's, so the record begins
    // with that block.
    EXPECT_EQ(memcmp(&info, a, TEXINFO_BLOCK_BYTES), 0);
    EXPECT_EQ(info.dwRefCount, 0xABABABABu) << "only the info block is copied";
    GetTextureInfo(a, &again);
    EXPECT_EQ(memcmp(&again, a, TEXINFO_BLOCK_BYTES), 0);

    // Releasing: a count of 2 keeps the record, the last release frees it.
    u32 before = GetTextureCount();
    ReleaseTexture(c);
    EXPECT_EQ(GetTextureCount(), before);
    EXPECT_EQ(a->dwRefCount, 1u);
    GLuint gl = a->dwGLTexture;
    // With the count at 1 this release removes the record and deletes its GL texture.
    ReleaseTexture(a);
    EXPECT_EQ(GetTextureCount(), before - 1);
    EXPECT_FALSE(glIsTexture(gl));
    // A null release is accepted and changes nothing.
    ReleaseTexture(nullptr);

    // A null handle stands for the dummy, which gains a reference and is returned.
    HTEX dummy = AddRefTexture(nullptr);
    EXPECT_EQ(dummy, htexDummy);
    EXPECT_EQ(htexDummy->dwRefCount, 2u);
    IncTextureRef(htexDummy);
    DecTextureRef(htexDummy);
    EXPECT_EQ(htexDummy->dwRefCount, 2u);
    // Each reference taken above is dropped, leaving the four defaults and White at one reference.
    ReleaseTexture(dummy);
    ReleaseTexture(b);
    ReleaseTexture(flagged);
    ReleaseTexture(w);
    ReleaseTexture(lower);
    EXPECT_EQ(GetTextureCount(), 4u);
    EXPECT_EQ(htexWhite->dwRefCount, 1u);

    // No file exists under any tried extension, so null is returned.
    EXPECT_EQ(LoadTexture(Path("nothing").c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(GetTextureCount(), 4u) << "a failed load leaves no record";
    EXPECT_TRUE(Errors().empty()) << "missing files are not logged";
}

// One name, several files; which one loads depends on the capabilities and
// on which files are there and sound.
TEST_F(Registry, TryOrderFollowsCapabilitiesAndFailures)
{
    // The fixture files come from external tools; the test stops if one is missing.
    for (const char* tool : {"nvcompress", "cwebp", "cjpeg", "etc1tool"})
        ASSERT_TRUE(HaveTool(tool)) << tool << " is missing (tools/packages.txt)";
    // The fixture set: one colour per format.
    std::string set = Path("set");
    ASSERT_TRUE(Shell("mkdir -p '" + set + "'"));
    Solid("yellow", 16, 16, "PNG32:" + set + "/dds_src.png");
    // BC1 is lossy, as is JPEG, which is why the colour check below allows a difference of 3 per
    // channel.
    ASSERT_TRUE(Shell("nvcompress -nocuda -bc1 '" + set + "/dds_src.png' '" + set + "/pic.dds'"));
    Solid("red", 16, 16, "PNG32:" + set + "/pic.png");
    Solid("lime", 16, 16, "PPM:" + set + "/jpg_src.ppm");
    ASSERT_TRUE(Shell("cjpeg -quality 95 -outfile '" + set + "/pic.jpg' '" + set + "/jpg_src.ppm'"));
    // This progressive file replaces pic.jpg in the one case that names it, where the load must
    // fall through to WEP.
    ASSERT_TRUE(Shell("cjpeg -progressive -outfile '" + set + "/progressive.jpg' '" + set + "/jpg_src.ppm'"));
    Solid("blue", 16, 16, "PNG24:" + set + "/wep_src.png");
    ASSERT_TRUE(Shell("cwebp -quiet -lossless '" + set + "/wep_src.png' -o '" + set + "/pic.wep'"));
    // PVR: RGBA 8888, magenta.
    PvrHeader pvr{16, 16, 0, 18, 32, 0, 0, 1};
    Bytes pvrFile = MakePVR(pvr, {});
    // 256 texels of 4 bytes each fill 16 x 16 after the header.
    for (int i = 0; i < 256; i++)
        pvrFile.insert(pvrFile.end(), {255, 0, 255, 255});
    WriteFile(set + "/pic.pvr", pvrFile);
    // ETC1 in a KTX container, cyan; ATC data the device cannot take.
    Solid("cyan", 16, 16, "PNG24:" + set + "/etc_src.png");
    ASSERT_TRUE(Shell("etc1tool '" + set + "/etc_src.png' --encode -o '" + set + "/etc.pkm'"));
    Bytes pkm = ReadFile(set + "/etc.pkm");
    // The PKM file is a 16-byte header plus 128 bytes of data: 16 blocks of 4 x 4 texels at 8
    // bytes each.
    ASSERT_EQ(pkm.size(), 16u + 128u);
    Bytes ktx = MakeKTX(0x8D64, 16, 16, 1, 1, 0, {128});
    // KTX's 64-byte header and the 4-byte size of level 0 put the texel data at offset 68.
    memcpy(ktx.data() + 68, pkm.data() + 16, 128);
    WriteFile(set + "/pic.etc", ktx);
    // Only the case with RCAPS_AMDTC tries this file; there the device refuses it and ETC is
    // loaded instead.
    WriteFile(set + "/pic.atc", MakeKTX(0x8C92, 16, 16, 1, 1, 0, {128}));

    struct Case
    {
        const char* label;
        u32 caps;
        u32 softwareDXT;
        const char* files;   // files of the set copied in, by extension
        const char* damaged; // files overwritten with garbage
        u32 kind;            // 0: nothing loads
        u32 colour;          // level-0 texel, R in the lowest byte
    } cases[] = {
        {"all caps: DDS first", S3TC | RCAPS_PVRTC | RCAPS_AMDTC | RCAPS_ETC, 0, "dds pvr atc etc png jpg wep", "",
         TEXKIND_DDS, 0xFF00FFFF},
        {"PVR next", S3TC | RCAPS_PVRTC | RCAPS_AMDTC | RCAPS_ETC, 0, "pvr atc etc png jpg wep", "", TEXKIND_PVR,
         0xFFFF00FF},
        {"ATC the device refuses, then ETC", RCAPS_AMDTC | RCAPS_ETC, 1, "atc etc png", "", TEXKIND_ETC, 0xFFFFFF00},
        {"no caps: PNG before the compressed files", 0, 1, "dds pvr etc png jpg wep", "", TEXKIND_PNG, 0xFF0000FF},
        {"no PNG: JPG", 0, 1, "dds jpg wep", "", TEXKIND_JPG, 0xFF00FF00},
        {"damaged PNG: JPG", 0, 1, "png jpg wep", "png", TEXKIND_JPG, 0xFF00FF00},
        {"progressive JPG: WEP", 0, 1, "progressive wep dds", "", TEXKIND_WEP, 0xFFFF0000},
        {"only DDS, no S3TC: decoded in software", 0, 1, "dds", "", TEXKIND_DDS, 0xFF00FFFF},
        {"damaged WEP: DDS last", 0, 1, "wep dds", "wep", TEXKIND_DDS, 0xFF00FFFF},
        {"damaged DDS with S3TC: PNG", S3TC, 0, "dds png", "dds", TEXKIND_PNG, 0xFF0000FF},
        {"nothing sound", S3TC, 0, "dds png jpg wep", "dds png jpg wep", 0, 0},
    };
    // Each case gets its own folder, so files from earlier cases cannot be found by later ones.
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        std::string sub = Path("case" + std::to_string(n++));
        ASSERT_TRUE(Shell("mkdir -p '" + sub + "'"));
        std::string files = c.files;
        for (const char* ext : {"dds", "pvr", "atc", "etc", "png", "jpg", "wep"})
        {
            // Presence is found by substring; none of the seven extensions occurs inside
            // "progressive", so that word is handled below.
            if (files.find(ext) != std::string::npos)
            {
                ASSERT_TRUE(Shell("cp '" + set + "/pic." + ext + "' '" + sub + "/pic." + ext + "'"));
            }
            // Damage comes after the copy: the file is overwritten, or created, with 100 bytes of
            // 0x5A.
            if (std::string(c.damaged).find(ext) != std::string::npos)
                WriteFile(sub + "/pic." + ext, Bytes(100, 0x5A));
        }
        if (files.find("progressive") != std::string::npos)
        {
            ASSERT_TRUE(Shell("cp '" + set + "/progressive.jpg' '" + sub + "/pic.jpg'"));
        }
        // The capabilities and the software-DXT switch are set before the load because the try
        // order depends on them.
        RenderState.dwCaps = c.caps;
        bSoftwareDXT = c.softwareDXT;
        u32 count = GetTextureCount();
        HTEX t = LoadTexture((sub + "/pic").c_str(), 0, nullptr);
        // A kind of 0 means every try fails: null and no new record.
        if (!c.kind)
        {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(GetTextureCount(), count);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->dwKind, c.kind) << TextureKindText(t->dwKind);
        EXPECT_EQ(t->dwGLTexture != 0, true);
        Bytes px = ReadTexture2D(t->dwGLTexture, 16, 16);
        ASSERT_EQ(px.size(), 16u * 16 * 4);
        // Only the first texel is compared; colour is split into R, G, B, A from its lowest byte
        // up.
        EXPECT_LE(MaxDiff(Bytes(px.begin(), px.begin() + 4),
                          Bytes{(u8)c.colour, (u8)(c.colour >> 8), (u8)(c.colour >> 16), (u8)(c.colour >> 24)}),
                  3);
        ReleaseTexture(t);
    }
    // The damaged DDS was read once although two tries name it.
    int notDDS = 0;
    // Errors() holds every error logged during the test, so this counts across all cases.
    for (const std::string& e : Errors())
        notDDS += e.find("NOT a DDS file!") != std::string::npos;
    EXPECT_EQ(notDDS, 2) << "once for the damaged-DDS case, once for the last case";
    // The device's own capabilities are restored for later tests.
    RenderState.dwCaps = deviceCaps;
}

TEST_F(Registry, NameRules)
{
    // A '.' in a folder name is no extension.
    ASSERT_TRUE(Shell("mkdir -p '" + Path("v1.2") + "'"));
    Solid("red", 8, 8, "PNG32:" + Path("v1.2/pic.png"));
    // The folder is named v1.2; the loader must not read ".2/pic" as an extension.
    HTEX t = LoadTexture(Path("v1.2/pic").c_str(), 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dwKind, (u32)TEXKIND_PNG);
    // Another extension is replaced by each try's.
    HTEX u = LoadTexture(Path("v1.2/pic.jpeg").c_str(), 0, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_STREQ(u->szName, Path("v1.2/pic.jpeg").c_str()) << "the caller's name is kept";
    ReleaseTexture(t);
    ReleaseTexture(u);

    // The work name (with a four-character extension) must fit 259 characters.
    auto nameOf = [&](size_t len, bool dot) {
        // The name is padded with 'n' to exactly len characters, the last four being ".png" when
        // dot is set.
        std::string base = dir + "/";
        std::string name = base + std::string(len - base.size() - (dot ? 4 : 0), 'n') + (dot ? ".png" : "");
        EXPECT_EQ(name.size(), len);
        return name;
    };
    struct Case
    {
        size_t len;
        bool dot;
        bool refused;
    } cases[] = {{255, false, false}, {256, false, true}, {259, true, false}, {260, true, true}, {400, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.len);
        log->Clear();
        size_t before = log->Lines().size();
        // No such file exists, so every case returns null; only the log tells a refused name from
        // a missing file.
        EXPECT_EQ(LoadTexture(nameOf(c.len, c.dot).c_str(), 0, nullptr), nullptr);
        auto lines = log->Lines();
        bool logged = false;
        for (size_t i = before; i < lines.size(); i++)
            logged |= lines[i].find("LoadTexture: a name of") != std::string::npos;
        EXPECT_EQ(logged, c.refused);
    }
}

TEST_F(Registry, BindCacheCountsRealBindsOnly)
{
    tagRENDERSTATE& rs = RenderState;
    HTEX a = LoadTexture(SolidPng("a.png", "red").c_str(), 0, nullptr);
    HTEX b = LoadTexture(SolidPng("b.png", "blue").c_str(), 0, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The counters start at zero so the expected totals hold from this point.
    rs.dwTexBinds = rs.dwTexBytes = 0;
    struct Step
    {
        u32 unit;
        HTEX tex;
        u32 binds;      // total after the step
        GLuint glName;  // bound on the unit afterwards
    } steps[] = {
        {0, a, 1, a->dwGLTexture},        {0, a, 1, a->dwGLTexture},        {1, b, 2, b->dwGLTexture},
        {0, b, 3, b->dwGLTexture},        {0, nullptr, 4, htexWhite->dwGLTexture},
        {0, nullptr, 4, htexWhite->dwGLTexture}, {1, b, 4, b->dwGLTexture}, {7, a, 5, a->dwGLTexture},
        {8, a, 5, 0},
    };
    u32 bytes = 0;
    // A repeat of the cached texture on a unit binds nothing; null binds White once, then White is
    // cached too; unit 8 binds nothing.
    for (const Step& s : steps)
    {
        u32 before = rs.dwTexBinds;
        BindTexture(s.unit, s.tex);
        EXPECT_EQ(rs.dwTexBinds, s.binds);
        if (rs.dwTexBinds != before)
        {
            // Each real bind adds the bound texture's dwMemSize to dwTexBytes, White's when the
            // handle is null.
            bytes += s.tex ? s.tex->dwMemSize : htexWhite->dwMemSize;
            EXPECT_EQ(rs.dwActiveUnit, s.unit);
            // The cache keeps the caller's handle, null for the White binds.
            EXPECT_EQ(rs.BoundTextures[s.unit], s.tex);
        }
        // Only units 0 to 7 are read back from GL, so step 8's glName is never used.
        if (s.unit < 8)
        {
            EXPECT_EQ(Bound2D(s.unit), s.glName);
        }
    }
    EXPECT_EQ(rs.dwTexBytes, bytes);

    // A reader binds its texture outside the cache: binding no texture
    // afterwards must bind White, not leave the loaded texture bound.
    HTEX c = LoadTexture(SolidPng("c.png", "lime").c_str(), 0, nullptr);
    ASSERT_NE(c, nullptr);
    // The load left unit 0's entry as HTEX_UNKNOWN, so binding null there is carried out, not
    // skipped.
    EXPECT_EQ(rs.BoundTextures[0], HTEX_UNKNOWN);
    BindTexture(0, nullptr);
    EXPECT_EQ(Bound2D(0), htexWhite->dwGLTexture);

    // Raw binds always bind.
    rs.bRawBind = 1;
    u32 n = rs.dwTexBinds;
    BindTexture(0, a);
    BindTexture(0, a);
    EXPECT_EQ(rs.dwTexBinds, n + 2);
    rs.bRawBind = 0;

    // Texturing off: White, and the entry says 0.
    rs.bTexturing = 0;
    BindTexture(2, a);
    EXPECT_EQ(Bound2D(2), htexWhite->dwGLTexture);
    EXPECT_EQ(rs.BoundTextures[2], nullptr);
    rs.bTexturing = 1;

    // A parameter call binds another texture on the active unit behind the
    // cache: the next bind of the cached texture is not skipped.
    BindTexture(3, a);
    SetTextureWrapS(b, GL_MIRRORED_REPEAT);
    EXPECT_EQ(Bound2D(3), b->dwGLTexture);
    BindTexture(3, a);
    EXPECT_EQ(Bound2D(3), a->dwGLTexture);

    // A freed record leaves no cache entry: a new record at the same address
    // is bound.
    HTEX g = CreateTexture(GL_RGBA, 4, 4, 0, nullptr);
    BindTexture(4, g);
    ReleaseTexture(g);
    EXPECT_EQ(rs.BoundTextures[4], HTEX_UNKNOWN);
    HTEX h = CreateTexture(GL_RGBA, 4, 4, 0, nullptr);
    BindTexture(4, h);
    EXPECT_EQ(Bound2D(4), h->dwGLTexture);
    ReleaseTexture(h);
    ReleaseTexture(a);
    ReleaseTexture(b);
    ReleaseTexture(c);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Registry, CompressedOnlyShowsRedForUncompressedTextures)
{
    ASSERT_TRUE(HaveTool("nvcompress"));
    Solid("blue", 16, 16, "PNG32:" + Path("d_src.png"));
    ASSERT_TRUE(Shell("nvcompress -nocuda -bc1 '" + Path("d_src.png") + "' '" + Path("d.dds") + "'"));
    // S3TC caps with software decoding off keep the DDS compressed on the GPU, which the
    // IsCompressedFormat check requires.
    RenderState.dwCaps = deviceCaps | S3TC;
    bSoftwareDXT = 0;
    HTEX dds = LoadTexture(Path("d").c_str(), 0, nullptr);
    HTEX png = LoadTexture(SolidPng("p.png", "lime").c_str(), 0, nullptr);
    ASSERT_NE(dds, nullptr);
    ASSERT_NE(png, nullptr);
    ASSERT_TRUE(IsCompressedFormat(dds->dwFormat));
    // With bCompressedOnly set, an uncompressed texture is replaced by htexRed, and the cache
    // records htexRed.
    RenderState.bCompressedOnly = 1;
    BindTexture(0, png);
    EXPECT_EQ(Bound2D(0), htexRed->dwGLTexture);
    EXPECT_EQ(RenderState.BoundTextures[0], htexRed);
    BindTexture(0, dds);
    EXPECT_EQ(Bound2D(0), dds->dwGLTexture);
    RenderState.bRawBind = 1;
    BindTexture(0, png);
    EXPECT_EQ(Bound2D(0), png->dwGLTexture) << "raw binds show the texture itself";
    RenderState.bRawBind = 0;
    RenderState.bCompressedOnly = 0;
    ReleaseTexture(dds);
    ReleaseTexture(png);
}

TEST_F(Registry, CubeMapsBindOnTheCubeTarget)
{
    ASSERT_TRUE(HaveTool("nvassemble"));
    std::string faces;
    for (const char* c : {"red", "lime", "blue", "yellow", "cyan", "magenta"})
    {
        Solid(c, 8, 8, "PNG32:" + Path(std::string(c) + ".png"));
        faces += " '" + Path(std::string(c) + ".png") + "'";
    }
    ASSERT_TRUE(Shell("nvassemble -cube" + faces + " -o '" + Path("sky.dds") + "'"));
    // The DDS holds six faces, so the record is a cube map, clamped to the edge by default.
    HTEX cube = LoadTexture(Path("sky").c_str(), 0, nullptr);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->bCubeMap, 1u);
    EXPECT_EQ(cube->dwWrapS, (u32)GL_CLAMP_TO_EDGE);
    BindTexture(1, cube);
    GLint bound = 0;
    // The cube-map binding is read from unit 1 directly through GL.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    EXPECT_EQ((GLuint)bound, cube->dwGLTexture);
    SetTextureWrapT(cube, GL_REPEAT);
    // SetTextureWrapT works on the cube target, which is where TexParam reads it.
    EXPECT_EQ(TexParam(GL_TEXTURE_CUBE_MAP, cube->dwGLTexture, GL_TEXTURE_WRAP_T), GL_REPEAT);
    SetTextureAnisotropy(2);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "cube maps are bound on their own target";
    ReleaseTexture(cube);
}

TEST_F(Registry, WrapModesFollowTheStoredSizeAndTheSetters)
{
    // The stored width (104) is not a power of two, so the texture is clamped to the edge.
    Solid("red", 100, 60, "PNG32:" + Path("wide.png"));
    HTEX t = LoadTexture(Path("wide").c_str(), 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dwWidth, 104u);
    EXPECT_EQ(t->dwWrapS, (u32)GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    RenderState.bForcePOW2 = 1;
    // bForcePOW2 rounds the stored width up to 128, which gets GL_REPEAT; flags 2 keep this load
    // from sharing t's record.
    HTEX p = LoadTexture(Path("wide").c_str(), 2, nullptr);
    RenderState.bForcePOW2 = 0;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dwWidth, 128u);
    EXPECT_EQ(p->dwWrapT, (u32)GL_REPEAT);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, p->dwGLTexture, GL_TEXTURE_WRAP_T), GL_REPEAT);

    SetTextureWrapS(t, GL_REPEAT);
    EXPECT_EQ(t->dwWrapS, (u32)GL_REPEAT);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    // The defaults, applied to the active unit's texture.
    BindTexture(2, t);
    // The new default is reported by GetWrapT and also set on t, bound on the active unit 2.
    SetWrapT(GL_MIRRORED_REPEAT);
    EXPECT_EQ(GetWrapT(), (u32)GL_MIRRORED_REPEAT);
    EXPECT_EQ(t->dwWrapT, (u32)GL_MIRRORED_REPEAT);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);
    SetWrapS(GL_CLAMP_TO_EDGE);
    EXPECT_EQ(GetWrapS(), (u32)GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    SetTextureParameter(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    ReleaseTexture(t);
    ReleaseTexture(p);
}

TEST_F(Registry, AnisotropyReachesEveryTexture)
{
    ASSERT_EQ(bAnisotropy, 1u) << "Mesa offers anisotropic filtering";
    HTEX t = CreateTexture(GL_RGBA, 8, 8, 0, nullptr);
    // level binds behind the cache on unit 0, so it marks that unit's entry unknown and later
    // binds are not wrongly skipped.
    auto level = [](HTEX x) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, x->dwGLTexture);
        GLfloat v = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &v);
        InvalidateTextureUnit(0);
        return v;
    };
    EXPECT_EQ(level(t), 1.0f) << "generated textures start at 1";
    // The setter walks TextureList and reaches every record, the default textures included.
    SetTextureAnisotropy(dwAnisotropy);
    for (HTEX x = TextureList.pHead; x; x = x->next)
        EXPECT_EQ(level(x), (GLfloat)dwAnisotropy) << x->szName;
    SetTextureAnisotropy(1);
    for (HTEX x = TextureList.pHead; x; x = x->next)
        EXPECT_EQ(level(x), 1.0f) << x->szName;
    bAnisotropy = 0;
    // With bAnisotropy cleared the setter leaves every texture as it is.
    SetTextureAnisotropy(dwAnisotropy);
    EXPECT_EQ(level(t), 1.0f) << "switched off: nothing changes";
    bAnisotropy = 1;
    ReleaseTexture(t);
}

TEST_F(Registry, GeneratedAndUpdatedTextures)
{
    // 5 x 3 RGB texels at 3 bytes give the 45 bytes of dwMemSize; flags 9 come back through
    // GetTextureFlags.
    HTEX t = CreateTexture(GL_RGB, 5, 3, 9, nullptr);
    ASSERT_NE(t, nullptr);
    // An unnamed record is named by its address in hex, zero-padded to at least 8 digits.
    EXPECT_EQ(GetTextureName(t), Format("0x%08" PRIxPTR, (uintptr_t)t)) << "the whole address";
    EXPECT_EQ(t->dwKind, 0u);
    EXPECT_EQ(t->dwComponents, 3u);
    EXPECT_EQ(t->dwMemSize, 45u);
    EXPECT_EQ(GetTextureFlags(t), 9u);
    EXPECT_EQ(t->dwWrapS, (u32)GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_FALSE(ReloadTexture(t)) << "generated textures are not read from files";

    // Rows of 15 bytes: uploaded packed.
    Bytes rgb(45);
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = (u8)(i * 5 + 1);
    // Zero size, format and dimensions keep the current ones; the update binds t on the active
    // unit.
    UpdateTexture(t, rgb.data(), 0, 0, 0, 0);
    EXPECT_EQ(t->dwMemSize, 45u);
    EXPECT_EQ(RenderState.BoundTextures[RenderState.dwActiveUnit], t);
    EXPECT_TRUE(ReadTexture2D(t->dwGLTexture, 5, 3) == Opaque(rgb));
    // A buffer too small for the size given is refused.
    UpdateTexture(t, rgb.data(), 45, GL_RGBA, 5, 3);
    EXPECT_EQ(t->dwFormat, (u32)GL_RGB);
    // A new format and size.
    Bytes rgba(4 * 4 * 4, 0x7F);
    UpdateTexture(t, rgba.data(), (u32)rgba.size(), GL_RGBA, 4, 4);
    EXPECT_EQ(t->dwComponents, 4u);
    EXPECT_EQ(t->dwWidth, 4u);
    EXPECT_TRUE(ReadTexture2D(t->dwGLTexture, 4, 4) == rgba);

    HTEX named = CreateTexture(GL_RGBA, 16, 16, 0, "Glyphs");
    EXPECT_STREQ(GetTextureName(named), "Glyphs");
    // A named generated texture starts at GL_REPEAT, unlike the unnamed one's clamp to the edge.
    EXPECT_EQ(named->dwWrapS, (u32)GL_REPEAT);
    SetTextureName(named, "Atlas 1");
    EXPECT_EQ(named->dwNameLen, 7u);
    EXPECT_EQ(GetTextureGLName(named), named->dwGLTexture);
    // Indexes count from 0 in list order; the newest record is last, and an index equal to the
    // count gives null.
    EXPECT_EQ(GetTextureByIndex(GetTextureCount() - 1), named);
    EXPECT_EQ(GetTextureByIndex(GetTextureCount()), nullptr);

    // Pixels of the CPU copy.
    EXPECT_EQ(GetTexturePixel(named, 0, 0), 0xFFFFFFFFu) << "no CPU copy";
    named->pPixels = (u8*)MemAlloc(16 * 16 * 4);
    for (int i = 0; i < 16 * 16 * 4; i++)
        named->pPixels[i] = (u8)i;
    // With 4 components texel (x, y) starts at byte (y * 16 + x) * 4: (1, 0) reads bytes 4 to 7
    // low first, (0, 1) starts at byte 64.
    EXPECT_EQ(GetTexturePixel(named, 1, 0), 0x07060504u);
    EXPECT_EQ(GetTexturePixel(named, 0, 1), 0x43424140u);
    named->dwComponents = 3;
    // With 3 components (1, 0) starts at byte 3, and alpha is filled in as 0xFF.
    EXPECT_EQ(GetTexturePixel(named, 1, 0), 0xFF050403u);
    named->dwComponents = 1;
    // One component gives white.
    EXPECT_EQ(GetTexturePixel(named, 1, 0), 0xFFFFFFFFu);
    // Coordinates outside 0 to 15 give 0.
    for (auto xy : {std::pair<int, int>{16, 0}, {0, 16}, {-1, 0}, {0, -1}})
        EXPECT_EQ(GetTexturePixel(named, xy.first, xy.second), 0u);
    EXPECT_EQ(GetTexturePixel(nullptr, 0, 0), 0u);
    ReleaseTexture(named); // frees the CPU copy (AddressSanitizer would see a leak)
    ReleaseTexture(t);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(Registry, ReloadReadsTheFileAgain)
{
    std::string path = SolidPng("r.png", "red");
    // Flags 5, an extra reference and a stored wrap mode are set so the reload can be seen to keep
    // them.
    HTEX t = LoadTexture(Path("r").c_str(), 5, nullptr);
    ASSERT_NE(t, nullptr);
    AddRefTexture(t);
    SetTextureWrapS(t, GL_CLAMP_TO_EDGE);
    BindTexture(0, t);
    GLuint old = t->dwGLTexture;
    Solid("blue", 32, 16, "PNG32:" + path);
    // The reload reads the 32 x 16 file into a new GL texture and deletes the old one.
    ASSERT_TRUE(ReloadTexture(t));
    EXPECT_NE(t->dwGLTexture, old);
    EXPECT_FALSE(glIsTexture(old));
    EXPECT_EQ(t->dwWidth, 32u);
    EXPECT_EQ(t->dwMemSize, 32u * 16 * 4) << "the new size is counted";
    EXPECT_EQ(t->dwRefCount, 2u);
    EXPECT_EQ(t->dwFlags, 5u);
    EXPECT_EQ(t->dwWrapS, (u32)GL_CLAMP_TO_EDGE) << "stored wrap modes stay";
    EXPECT_EQ(TexParam(GL_TEXTURE_2D, t->dwGLTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Get32(ReadTexture2D(t->dwGLTexture, 32, 16), 0), 0xFFFF0000u);
    BindTexture(0, t);
    EXPECT_EQ(Bound2D(0), t->dwGLTexture) << "the old texture's cache entry is gone";

    // A failing reload keeps the texture.
    WriteFile(path, Bytes(64, 1));
    GLuint kept = t->dwGLTexture;
    // The file now holds 64 bytes of 1, which no loader accepts.
    EXPECT_FALSE(ReloadTexture(t));
    EXPECT_EQ(t->dwGLTexture, kept);
    EXPECT_TRUE(glIsTexture(kept));

    // All at once: the defaults come back from their files as well.
    Solid("lime", 8, 8, "PNG32:" + path);
    GLuint white = htexWhite->dwGLTexture;
    // Every record is reloaded, the defaults too, so White gets a new GL name.
    ReloadTextures();
    EXPECT_NE(htexWhite->dwGLTexture, white);
    EXPECT_EQ(Get32(ReadTexture2D(t->dwGLTexture, 8, 8), 0), 0xFF00FF00u);
    ReleaseTexture(t);
    // Two releases match the load plus the AddRefTexture.
    ReleaseTexture(t);
}

TEST_F(Registry, DumpListsEveryNamedTexture)
{
    HTEX small = CreateTexture(GL_RGBA, 64, 64, 0, "Small");
    HTEX big = CreateTexture(GL_RGBA, 1024, 1024, 0, "Big");
    HTEX unnamed = CreateTexture(GL_RGB, 10, 10, 0, "x");
    // Cleared after creation, this name gets no row in the dump.
    SetTextureName(unnamed, "");
    log->Clear();
    size_t before = log->Lines().size();
    DumpTextures(true);
    auto all = log->Lines();
    std::vector<std::string> lines(all.begin() + (long)before, all.end());
    auto row = [](HTEX t, const char* kind, const char* comp) {
        // Names are right-aligned in 56 columns, so "Big" follows 53 spaces.
        return Format("%56s, %s, %4d x %4d, %d, %8d bytes, 0x%04x, %s", t->szName, kind, (int)t->dwWidth,
                    (int)t->dwHeight, (int)t->dwComponents, (int)t->dwMemSize, t->dwFormat, comp);
    };
    std::vector<std::string> want = {
        "Textures (name, dimensions, components, size, format, compression):",
        row(big, "N/A", "NOT compressed!"),
        row(GetDefaultFont()->pAtlas->htex, "N/A", "NOT compressed!"),
        row(htexDummy, "PNG", "NOT compressed!"),
        row(small, "N/A", "NOT compressed!"),
        row(htexWhite, "PNG", "NOT compressed!"),
        row(htexRed, "PNG", "NOT compressed!"),
        Format("%d items, %d bytes", 7, 4194304 + 65536 + 16384 + 16384 + 256 + 256),
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(lines[1].substr(0, 56), std::string(53, ' ') + "Big");
    // The dump sorts TextureList by size, largest first, so Big heads it and the 256-byte Red ends
    // it.
    EXPECT_EQ(TextureList.pHead, big) << "sorted largest first";
    EXPECT_EQ(TextureList.pTail, htexRed);
    ReleaseTexture(small);
    ReleaseTexture(big);
    ReleaseTexture(unnamed);
}
