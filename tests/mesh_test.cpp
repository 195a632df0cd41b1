// The mesh readers without a GL context: the bounded reader, file materials,
// fixtures made by tools/meshfix.py read back value for value, the weight
// clamp, the bake (values, box re-sort, once only), the frame index, the
// pass filter, and files that must be rejected: broken references, frame
// counts that disagree, truncated, bit-flipped and oversized-count files.
#include "MeshKit.h"
#include "RenderTestLog.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Scene/BoundedReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace meshkit;
using fileskit::TempDir;

namespace
{
// Parses bytes as the given format ("m2s", "m3s", "m5s"); with a dump the
// model's dump goes there. False when the file was rejected.
template <typename T>
bool ParseAs(T* (*parse)(const char*, const u8*, u32), void (*release)(T*), const std::string& bytes,
             std::string* dump)
{
    // The name "test" is what the parser gets as the file name; the byte count is cut to u32,
    // which the fixtures here fit.
    T* m = parse("test", (const u8*)bytes.data(), (u32)bytes.size());
    // A dump is made only for an accepted model and only when the caller asked for one, so a
    // rejected file leaves *dump as it was.
    if (m && dump)
        *dump = Dump(m);
    // Release runs before the result is taken; the return only compares the pointer value and does
    // not read through it.
    release(m);
    return m != nullptr;
}

// Any format other than "m2s" or "m3s" goes to the m5s reader, so a misspelt format is read as
// m5s.
bool Parses(const std::string& fmt, const std::string& bytes, std::string* dump = nullptr)
{
    if (fmt == "m2s")
        return ParseAs(ParseM2sMesh, FreeM2sMesh, bytes, dump);
    if (fmt == "m3s")
        return ParseAs(ParseM3sMesh, FreeM3sMesh, bytes, dump);
    return ParseAs(ParseM5sMesh, FreeM5sMesh, bytes, dump);
}

// An empty string comes back when the file is rejected, because Parses then leaves the dump
// untouched.
std::string ParseDump(const std::string& fmt, const std::string& bytes)
{
    std::string dump;
    Parses(fmt, bytes, &dump);
    return dump;
}

// The fixtures under tests/meshes: description file and format.
const char* const kFixtures[] = {"cube.m2s.json", "parts.m2s.json", "nodes.m3s.json", "skin.m5s.json",
                                 "weights.m5s.json"};

// The format sits 8 characters from the end of "<name>.<fmt>.json": for "cube.m2s.json" (13
// characters) this is substr(5, 3) = "m2s".
std::string FormatOf(const std::string& desc)
{
    return desc.substr(desc.size() - 8, 3);
}

// The fixtures are built once for the suite, with the values the tool
// says a reader must find in them.
class MeshFileTest : public ::testing::Test
{
protected:
    // Without python3, s_dir stays null and SetUp skips every test of the suite; a failed build is
    // kept in s_built so each test fails rather than skips.
    static void SetUpTestSuite()
    {
        if (!fileskit::HaveTool("python3"))
            return;
        s_dir = new TempDir();
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const char* desc : kFixtures)
            pairs.push_back({Desc(desc), *s_dir / desc});
        s_built = Build(pairs, true);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "python3 is needed for the fixtures";
        // A build that ran but failed makes each test fail here, not pass vacuously.
        ASSERT_TRUE(s_built);
    }
    // The binary of a fixture and what it holds.
    static std::string Fixture(const std::string& desc)
    {
        return fileskit::ReadFileOr(*s_dir / desc, "");
    }
    static std::string Expected(const std::string& desc)
    {
        // The values the tool wrote sit beside the binary under the description's name plus
        // ".expect", e.g. "cube.m2s.json.expect".
        return fileskit::ReadFileOr(*s_dir / (desc + ".expect"), "");
    }
    std::vector<std::string> FromTexts(const std::vector<std::string>& texts)
    {
        // The binaries come back in the order of the texts and are built in this test's own
        // directory; BrokenReferencesAreRejected pairs files[i] with cases[i] by that order.
        return BuildTexts(dir.path, texts);
    }

    // s_dir and s_built are shared by all tests of the suite; dir and log are made fresh for each
    // test.
    static TempDir* s_dir;
    static bool s_built;
    TempDir dir;
    RenderTestLog log;
};
TempDir* MeshFileTest::s_dir = nullptr;
bool MeshFileTest::s_built = false;

// A MATRIX4 set to identity through MatIdentity on its m array, for byte-wise comparison with a
// node frame.
MATRIX4 Identity()
{
    MATRIX4 m;
    MatIdentity(m.m);
    return m;
}
} // namespace

TEST(BoundedReaderTest, ReadsThatDoNotFitReadNothingAndStick)
{
    u8 data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    BoundedReader r;
    r.View(sizeof(data), data);
    u8 block[64];
    memset(block, 0xAB, sizeof(block));
    // Asking for 64 bytes from a 10-byte view fails before anything is copied: the position stays
    // 0 and block keeps its 0xAB fill.
    EXPECT_FALSE(r.Read(block, 64));
    EXPECT_EQ(r.Tell(), 0u);
    EXPECT_EQ(block[0], 0xAB) << "the destination keeps its value";
    EXPECT_TRUE(r.Failed());
    u32 v = 7;
    EXPECT_FALSE(r.ReadU32(&v)) << "a failed reader stays failed";
    EXPECT_EQ(v, 7u);

    // A new View clears the failed state, since the Skip right after it succeeds.
    r.View(sizeof(data), data);
    EXPECT_TRUE(r.Skip(2));
    EXPECT_TRUE(r.ReadU32(&v));
    // Little-endian: after skipping bytes 1 and 2, the bytes 3, 4, 5, 6 give 0x06050403.
    EXPECT_EQ(v, 0x06050403u);
    // 10 bytes less 2 skipped less 4 read leaves 4.
    EXPECT_EQ(r.Remaining(), 4u);
    // 2 items of 2 bytes need exactly the 4 bytes left, so the bound is inclusive.
    EXPECT_TRUE(r.Fits(2, 2));
    EXPECT_FALSE(r.Fits(0xFFFFFFFFull, 0x100000000ull)) << "a product past 64 bits";
    // A Fits that fails also marks the reader failed, and after that even Skip(0) fails.
    EXPECT_TRUE(r.Failed());
    EXPECT_FALSE(r.Skip(0));

    // Vectors and matrices count 16 and 64 bytes each, in 64 bits.
    r.View(sizeof(data), data);
    // 0x10000000 vectors of 16 bytes are 2^32 bytes, which would wrap to 0 in 32 bits; the read
    // must fail and leave the position at 0.
    EXPECT_FALSE(r.ReadVectors(block, 0x10000000u));
    EXPECT_EQ(r.Tell(), 0u);
    r.View(sizeof(data), data);
    // 0x04000000 matrices of 64 bytes are likewise 2^32 bytes.
    EXPECT_FALSE(r.ReadMatrices(block, 0x04000000u));

    // An owned buffer is freed by the next Attach and by Release.
    BoundedReader owner;
    owner.Attach(16, (u8*)MemCalloc(16));
    owner.Attach(8, (u8*)MemCalloc(8));
    EXPECT_EQ(owner.Size(), 8u);
    owner.Release();
    EXPECT_EQ(owner.Size(), 0u);
    // After Release nothing is left to read, so even one byte fails.
    EXPECT_FALSE(owner.Skip(1));
}

TEST(MeshMaterialTest, ReadsTheFileRecord)
{
    // The record is 140 bytes: flags at 0, the writer's texture slot at 4, 17 floats at 8 to 75
    // and a 64-byte name at 76 to 139.
    u8 raw[140];
    memset(raw, 0, sizeof(raw));
    const u32 flags = 0x7;
    memcpy(raw, &flags, 4);
    // Although these bytes are not zero, hTex is expected null, so the writer's slot is not
    // carried into the material.
    memset(raw + 4, 0xEE, 4); // texture slot of the writer
    for (int i = 0; i < 17; ++i)
    {
        f32 f = 0.5f * (f32)i;
        memcpy(raw + 8 + 4 * i, &f, 4);
    }
    memset(raw + 76, 'x', 64); // no terminator
    BoundedReader r;
    r.View(sizeof(raw), raw);
    tagMESHMATERIAL m;
    // The 0x5A fill makes any field the reader does not set show up; the queue counts and pointers
    // must come out zero.
    memset(&m, 0x5A, sizeof(m));
    ASSERT_TRUE(ReadMeshMaterial(&r, 9, &m));
    EXPECT_EQ(r.Tell(), 140u);
    EXPECT_EQ(m.dwIndex, 9u);
    EXPECT_EQ(m.dwFlags, 7u);
    EXPECT_EQ(m.hTex, nullptr);
    // Float i holds 0.5 × i: Diffuse[1] is float 1 (0.5) and fPower is float 16, the last (8.0).
    EXPECT_EQ(m.Colour.Diffuse[1], 0.5f);
    EXPECT_EQ(m.Colour.fPower, 8.0f);
    EXPECT_EQ(strlen(m.szTexture), 64u) << "a name without terminator stays within its 64 characters";
    EXPECT_EQ(m.dwQueueACount, 0u);
    EXPECT_EQ(m.pQueueA, nullptr);
    EXPECT_EQ(m.dwQueueBCount, 0u);
    EXPECT_EQ(m.pQueueB, nullptr);

    tagMESHMATERIAL keep;
    memset(&keep, 0x33, sizeof(keep));
    tagMESHMATERIAL before = keep;
    // One byte short of the record: the reader must check the whole record before writing, since
    // the material has to stay byte for byte as before.
    r.View(139, raw);
    EXPECT_FALSE(ReadMeshMaterial(&r, 1, &keep));
    EXPECT_EQ(memcmp(&keep, &before, sizeof(keep)), 0) << "a short record leaves the material alone";
}

TEST(MeshMaterialTest, PassFilter)
{
    struct Case
    {
        u32 flags, pass;
        bool drawn;
    } cases[] = {
        {0, 0, true},  {1, 0, true},  {2, 0, false}, {4, 0, false}, {6, 0, false},
        {0, 1, false}, {4, 1, true},  {2, 1, false}, {6, 1, true},
        {0, 2, false}, {2, 2, true},  {4, 2, false}, {3, 2, true},
        {0, 3, false}, {6, 3, false},
    };
    // The table reads as follows. Pass 0 draws materials with neither bit 2 nor bit 4 set,
    // whatever bit 1 is. Pass 1 draws those with bit 4, and pass 2 those with bit 2. Pass 3 draws
    // none of the listed flags.
    for (const Case& c : cases)
        EXPECT_EQ(MaterialInPass(c.flags, c.pass), c.drawn) << "flags " << c.flags << " pass " << c.pass;
}

TEST(MeshFrameTest, FrameIndex)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct Case
    {
        f32 time, frameTime;
        u32 count, frame;
    } cases[] = {
        {0.0f, 1.0f, 2, 0},  {1.5f, 1.0f, 2, 1},  {2.5f, 1.0f, 2, 0},   {0.74f, 0.25f, 3, 2},
        {7.0f, 0.5f, 4, 2},  {-1.0f, 1.0f, 2, 0}, {5.0f, 0.0f, 3, 0},   {5.0f, -1.0f, 3, 0},
        {5.0f, 1.0f, 0, 0},  {nan, 1.0f, 3, 0},   {inf, 1.0f, 3, 0},    {5.0f, nan, 3, 0},
        {3e9f, 1.0f, 7, (u32)fmod(3e9, 7.0)},
    };
    // Worked cases: 2.5 / 1.0 gives frame 2, which wraps to 0 of 2; 0.74 / 0.25 = 2.96 gives 2;
    // 7.0 / 0.5 = 14 gives 14 mod 4 = 2. A negative, NaN or infinite time, a zero or negative
    // frame time and a zero count all give 0. A time of 3e9 still wraps into 0..6, as fmod in
    // double does.
    for (const Case& c : cases)
        EXPECT_EQ(MeshFrameIndex(c.time, c.frameTime, c.count), c.frame)
            << "time " << c.time << " frame time " << c.frameTime << " count " << c.count;
}

TEST(MeshWeightTest, ClampByBitPattern)
{
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct Case
    {
        f32 in, out;
    } cases[] = {
        {-0.0f, 0.0f}, {1.5f, 1.0f}, {nan, 1.0f}, {-nan, 0.0f}, {inf, 1.0f},   {-inf, 0.0f},
        {-0.2f, 0.0f}, {0.3f, 0.3f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1e-40f, 1e-40f}, {1.0000001f, 1.0f},
    };
    // The results are compared by bit pattern because -0.0 equals 0.0 and NaN equals nothing under
    // float comparison. The cases show that -0.0 becomes +0.0 and a positive NaN becomes 1 while a
    // negative NaN becomes 0. A denormal such as 1e-40 is kept.
    for (const Case& c : cases)
        EXPECT_EQ(Bits(ClampM5sWeight(c.in)), Bits(c.out)) << c.in;
}

TEST_F(MeshFileTest, FixturesReadBackAsDescribed)
{
    for (const char* desc : kFixtures)
    {
        std::string fmt = FormatOf(desc);
        std::string want = Expected(desc);
        // Expected falls back to an empty string, so a missing ".expect" file stops the test here
        // instead of comparing two empty dumps.
        ASSERT_FALSE(want.empty()) << desc;
        EXPECT_EQ(ParseDump(fmt, Fixture(desc)), want) << desc;
    }
    // What the dump does not show: material numbers and the bone palette.
    std::string bytes = Fixture("weights.m5s.json");
    tagM5SMESH* m = ParseM5sMesh("weights.m5s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m, nullptr);
    // Each material's dwIndex is its position in the file.
    for (u32 i = 0; i < m->dwMaterialCount; ++i)
        EXPECT_EQ(m->pMaterials[i].dwIndex, i);
    for (u32 i = 0; i < m->dwVertexCount; ++i)
        EXPECT_EQ(memcmp(m->pVertices[i].Bones, "\0\1\2\3", 4), 0);
    // 0.5, 0.4, 0.3: the fourth weight -0.2 becomes 0; -0.0, 1.5 and NaN
    // become 0, 1 and 1.
    EXPECT_EQ(Bits(m->pVertices[0].Weights[3]), Bits(0.0f));
    EXPECT_EQ(m->pVertices[0].Weights[2], 0.3f);
    EXPECT_EQ(Bits(m->pVertices[1].Weights[0]), Bits(0.0f));
    EXPECT_EQ(m->pVertices[1].Weights[1], 1.0f);
    EXPECT_EQ(m->pVertices[1].Weights[2], 1.0f);
    EXPECT_EQ(m->pVertices[2].Weights[3], 0.375f);
    EXPECT_EQ(m->pNodes[0].pNext, nullptr);
    FreeM5sMesh(m);
}

TEST_F(MeshFileTest, BakeTurnsScalesAndSortsOnce)
{
    // parts.m2s: axis variant (a quarter turn about y) and scale 2.
    std::string bytes = Fixture("parts.m2s.json");
    tagM2SMESH* m2 = ParseM2sMesh("parts.m2s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m2, nullptr);
    BakeM2sMesh(m2);
    EXPECT_TRUE(m2->Common.dwFlags & MESHF_BAKED);
    // A quarter turn about y with scale 2 takes (1, 0, 0) to (0, 0, 2): x goes to z.
    const f32* p = m2->pVertices[1].Position; // (1, 0, 0)
    EXPECT_NEAR(p[0], 0.0f, 1e-5);
    EXPECT_NEAR(p[1], 0.0f, 1e-5);
    EXPECT_NEAR(p[2], 2.0f, 1e-5);
    // The same turn takes z to -x, so the normal (0.6, 0, 0.8) becomes (-0.8, 0, 0.6), still of
    // unit length and not scaled.
    const f32* n = m2->pVertices[3].Normal; // (0.6, 0, 0.8) turned, unit length
    EXPECT_NEAR(n[0], -0.8f, 1e-5);
    EXPECT_NEAR(n[2], 0.6f, 1e-5);
    // Box (0,0,0)-(1,2,3) turns inside out on x: re-sorted.
    const f32 lo[3] = {-6, 0, 0}, hi[3] = {0, 4, 2};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m2->Common.BoxMin[i], lo[i], 1e-5) << i;
        EXPECT_NEAR(m2->Common.BoxMax[i], hi[i], 1e-5) << i;
    }
    // Corner 2 is (max x, min y, max z) of the re-sorted box.
    EXPECT_NEAR(m2->Corners[2].x, hi[0], 1e-5);
    EXPECT_NEAR(m2->Corners[2].y, lo[1], 1e-5);
    EXPECT_NEAR(m2->Corners[2].z, hi[2], 1e-5);
    EXPECT_EQ(m2->Corners[5].w, 0.5f) << "the corners keep their w";
    std::string once = Dump(m2);
    BakeM2sMesh(m2);
    // The first bake set MESHF_BAKED, and that flag is what keeps the second bake from turning the
    // model again.
    EXPECT_EQ(Dump(m2), once) << "a second bake changes nothing";
    FreeM2sMesh(m2);

    // cube.m2s: the default axis change (x to -z, y to -x, z to y), scale 1.5.
    bytes = Fixture("cube.m2s.json");
    m2 = ParseM2sMesh("cube.m2s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m2, nullptr);
    BakeM2sMesh(m2);
    const f32 clo[3] = {-0.45f, -0.3f, -0.75f}, chi[3] = {0.45f, 0.6f, 0.75f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m2->Common.BoxMin[i], clo[i], 1e-5) << i;
        EXPECT_NEAR(m2->Common.BoxMax[i], chi[i], 1e-5) << i;
    }
    FreeM2sMesh(m2);

    // .m3s: node matrices turned, vertices kept.
    bytes = Fixture("nodes.m3s.json");
    tagM3SMESH* m3 = ParseM3sMesh("nodes.m3s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m3, nullptr);
    tagMESHVERTEX v0 = m3->pVertices[0];
    MATRIX4 f0 = m3->pNodes[0].pFrames[1], bake, want;
    MeshBakeMatrix(&m3->Common, &bake);
    // The expected frame is the bake matrix taken as the first operand of MatMultiply with the
    // frame before the bake.
    MatMultiply(bake.m, f0.m, want.m);
    BakeM3sMesh(m3);
    // The .m3s vertices are copied before the bake and must be unchanged byte for byte.
    EXPECT_EQ(memcmp(&v0, &m3->pVertices[0], sizeof(v0)), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m3->pNodes[0].pFrames[1].m[i], want.m[i], 1e-6) << i;
    once = Dump(m3);
    BakeM3sMesh(m3);
    EXPECT_EQ(Dump(m3), once);
    FreeM3sMesh(m3);

    // .m5s: node and bone frames turned, vertices and inverse binds kept.
    bytes = Fixture("weights.m5s.json");
    tagM5SMESH* m5 = ParseM5sMesh("weights.m5s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m5, nullptr);
    tagM5SVERTEX w0 = m5->pVertices[0];
    MATRIX4 inv = m5->pInvBind[1], bf = m5->pFrameMatrices[4];
    MeshBakeMatrix(&m5->Common, &bake);
    MatMultiply(bake.m, bf.m, want.m);
    BakeM5sMesh(m5);
    EXPECT_EQ(memcmp(&w0, &m5->pVertices[0], sizeof(w0)), 0);
    EXPECT_EQ(memcmp(&inv, &m5->pInvBind[1], sizeof(inv)), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m5->pFrameMatrices[4].m[i], want.m[i], 1e-6) << i;
    once = Dump(m5);
    BakeM5sMesh(m5);
    EXPECT_EQ(Dump(m5), once);

    // A model whose file already says "baked" is left alone.
    FreeM5sMesh(m5);
    bytes = Fixture("cube.m2s.json");
    u32 flags = MESHF_BAKED;
    // Offset 12 holds the common flags of the m2s file. The whole u32 is overwritten, so
    // MESHF_BAKED is the only flag set.
    memcpy(&bytes[12], &flags, 4);
    m2 = ParseM2sMesh("cube.m2s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m2, nullptr);
    once = Dump(m2);
    BakeM2sMesh(m2);
    EXPECT_EQ(Dump(m2), once);
    FreeM2sMesh(m2);
}

TEST_F(MeshFileTest, NodesWithoutFramesUseTheIdentity)
{
    std::string bytes = FromTexts({R"({"format": "m3s", "anim": [0, 0, 0], "materials": [{}],
        "boxes": [{"min": [0, 0, 0], "max": [1, 1, 1]}], "nodes": [{"first": 0, "count": 1, "name": "n"}]})"})[0];
    tagM3SMESH* m = ParseM3sMesh("still.m3s", (const u8*)bytes.data(), (u32)bytes.size());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->dwFrameCount, 0u);
    EXPECT_EQ(m->pNodes[0].pFrames, nullptr);
    // With no frames the index is 0 at any time, and MeshNodeFrame gives the identity instead of
    // reading the null pFrames.
    u32 frame = MeshFrameIndex(3.0f, m->Common.fFrameTime, m->dwFrameCount);
    EXPECT_EQ(frame, 0u);
    MATRIX4 id = Identity();
    EXPECT_EQ(memcmp(MeshNodeFrame(&m->pNodes[0], frame), &id, sizeof(id)), 0);
    FreeM3sMesh(m);
}

TEST_F(MeshFileTest, BrokenReferencesAreRejected)
{
    const std::string box = R"("materials": [{}], "boxes": [{"min": [0, 0, 0], "max": [1, 1, 1]}])";
    struct Case
    {
        const char* what;
        std::string json;
    } cases[] = {
        {"material index", R"({"format": "m2s", "materials": [{}], "vertices": [[0,0,0,0,0,1,0,0]],
            "indices": [0, 0, 0], "parts": [{"material": 1, "first": 0, "count": 3}]})"},
        {"part range", R"({"format": "m2s", "materials": [{}], "vertices": [[0,0,0,0,0,1,0,0]],
            "indices": [0, 0, 0], "parts": [{"first": 1, "count": 3}]})"},
        {"strip part range", R"({"format": "m2s", "materials": [{}], "vertices": [[0,0,0,0,0,1,0,0]],
            "indices": [0, 0, 0], "parts": [{"type": 5, "first": 0, "count": 3, "prims": 2}]})"},
        {"vertex index", R"({"format": "m2s", "materials": [{}], "vertices": [[0,0,0,0,0,1,0,0]],
            "indices": [0, 1, 0], "parts": [{"first": 0, "count": 3}]})"},
        {"node parts", R"({"format": "m3s", )" + box + R"(, "nodes": [{"first": 1, "count": 1}]})"},
        {"node parts overflow", R"({"format": "m3s", )" + box + R"(, "nodes": [{"first": 4294967295, "count": 2}]})"},
        {"frame count", R"({"format": "m3s", "anim": [0, 2, 1], "frame_count": 3, )" + box +
                            R"(, "nodes": [{"first": 0, "count": 1}]})"},
        {"frame count without frame time", R"({"format": "m3s", "anim": [0, 2, 0], "frame_count": 1, )" + box +
                                               R"(, "nodes": []})"},
        {"frame count too large", R"({"format": "m3s", "anim": [0, 1e30, 1e-30], "frame_count": 0, )" + box + "}"},
        {"five bones", R"({"format": "m5s", "bone_count": 5, "materials": [{}],
            "boxes": [{"min": [0,0,0], "max": [1,1,1], "bones": [0,1,2,3], "bone_count": 5}]})"},
        {"bone index", R"({"format": "m5s", "bone_count": 2, "materials": [{}],
            "boxes": [{"min": [0,0,0], "max": [1,1,1], "bones": [0, 2]}]})"},
        {"negative bone index", R"({"format": "m5s", "bone_count": 2, "materials": [{}],
            "boxes": [{"min": [0,0,0], "max": [1,1,1], "bones": [-2]}]})"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases)
        texts.push_back(c.json);
    std::vector<std::string> files = FromTexts(texts);
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const Case& c = cases[i];
        const std::string& bytes = files[i];
        ASSERT_GT(bytes.size(), 384u) << c.what;
        // The format is the first quoted text starting with m: every case puts "format" first, so
        // this finds "m2s" and similar values before "materials", and the +1 skips the quote.
        std::string fmt = c.json.substr(c.json.find("\"m") + 1, 3);
        // Cleared so the search below only sees the message of this case.
        log.Clear();
        EXPECT_FALSE(Parses(fmt, bytes)) << c.what;
        EXPECT_NE(log.Text().find("NOT a valid mesh"), std::string::npos) << c.what;
    }
}

TEST_F(MeshFileTest, TruncatedFlippedAndOversizedFilesAreRejected)
{
    // Thousands of rejections: the log stays out of it.
    CLog* logged = pLog;
    // pLog is restored at the end of the test.
    pLog = nullptr;
    for (const char* desc : kFixtures)
    {
        std::string fmt = FormatOf(desc);
        std::string bytes = Fixture(desc);
        ASSERT_TRUE(Parses(fmt, bytes)) << desc;
        // Every shorter file lacks part of a block.
        for (size_t n = 0; n < bytes.size(); ++n)
            ASSERT_FALSE(Parses(fmt, bytes.substr(0, n))) << desc << " cut to " << n;
        // A flipped bit reads or is rejected, never more: every bit of the
        // header, one bit of every later byte.
        for (size_t i = 0; i < bytes.size(); ++i)
            for (int bit = 0; bit < 8; ++bit)
            {
                // Below byte 448 all 8 bits are flipped; from there on only bit i % 8 of each
                // byte, which keeps the number of parses down.
                if (i >= 448 && bit != (int)(i % 8))
                    continue;
                std::string flipped = bytes;
                flipped[i] = (char)(flipped[i] ^ (1 << bit));
                // The result is not checked: a flipped file may read or be rejected, and the test
                // only needs the parse to return.
                Parses(fmt, flipped);
            }
        // Counts beyond the data, each count field of the format.
        std::vector<size_t> counts = {320, 324, 332, 336};
        if (fmt != "m2s")
            counts.insert(counts.end(), {340, 344});
        if (fmt == "m5s")
            counts.push_back(348);
        for (size_t off : counts)
            for (u32 big : {0xFFFFFFFFu, 0x80000000u, 0x10000000u, 0x01000000u})
            {
                std::string over = bytes;
                // A count written in native byte order. 0x10000000 items of 16 bytes already come
                // to 2^32 bytes.
                memcpy(&over[off], &big, 4);
                EXPECT_FALSE(Parses(fmt, over)) << desc << " count at " << off << " = " << big;
            }
    }
    pLog = logged;
}
