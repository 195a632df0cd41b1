// The mesh formats drawn on the headless GL context: silhouettes of an .m2s
// box, an .m3s node model in two frames and a skinned .m5s model in two
// poses against masks that tools/meshfix.py rasterises from the same
// description and matrices (intersection over union at least 0.98), the
// material textures beside the mesh, the pass filter, the per-material
// face culling, the tinted draw and the visibility test.
#include "GLContext.h"
#include "MeshKit.h"
#include "RenderTestLog.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace meshkit;
using fileskit::TempDir;

namespace
{
const int kSize = 128;

// A box at x -1.5 with a red texture (pass 0), a box at x +1.5 with an
// untextured pass-2 material, and a two-sided box in the middle.
const char* kMaterialsDesc = R"({"format": "m2s", "flags": 2147483648,
    "materials": [{"texture": "Red"}, {"flags": 2}, {"flags": 1, "texture": "Missing"}],
    "boxes": [{"min": [-0.3, -1.8, -0.3], "max": [0.3, -1.2, 0.3], "material": 0},
              {"min": [-0.3, 1.2, -0.3], "max": [0.3, 1.8, 0.3], "material": 1},
              {"min": [-0.2, -0.2, -0.2], "max": [0.2, 0.2, 0.2], "material": 2}]})";

typedef std::vector<u8> Mask;

class MeshRenderTest : public ::testing::Test
{
protected:
    // Runs once before all tests. Without python3 or ImageMagick's convert it leaves s_dir null,
    // which makes SetUp skip every test. Otherwise it builds the four meshes into one shared
    // temporary directory and records in s_built whether the build and the red texture both
    // succeeded.
    static void SetUpTestSuite()
    {
        if (!fileskit::HaveTool("python3") || !fileskit::HaveTool("convert"))
            return;
        s_dir = new TempDir();
        // The materials description exists only as the string above, so it is written out before
        // Build reads it as a source like the other three.
        fileskit::WriteFile(*s_dir / "materials.json", kMaterialsDesc);
        // Because of the &&, the red texture is only made if every mesh built. A false s_built
        // makes SetUp fail each test instead of skipping it.
        s_built = Build({{Desc("cube.m2s.json"), *s_dir / "cube.m2s"},
                         {Desc("nodes.m3s.json"), *s_dir / "nodes.m3s"},
                         {Desc("skin.m5s.json"), *s_dir / "skin.m5s"},
                         {*s_dir / "materials.json", *s_dir / "materials.m2s"}}) &&
                  MakeRedTexture(s_dir->path);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        // Reset so that s_dir again means "no fixtures" to SetUp.
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // The order matters: the missing-tools skip comes first, then the build result, then the
        // GL context. This way a machine without the tools skips instead of failing.
        if (!s_dir)
            GTEST_SKIP() << "python3 and ImageMagick are needed for the fixtures";
        ASSERT_TRUE(s_built);
        GL_CONTEXT_OR_SKIP(ctx, kSize, kSize);
        ASSERT_TRUE(StartMeshRenderer(kSize, 0.9f, VECTOR4{0.6f, 1.4f, -4.0f, 1}));
        // dwRenderPass is global state read by the pass filter. Each test starts in pass 0, and
        // TearDown resets it so a test that stopped while in pass 2 cannot leak into the next.
        dwRenderPass = 0;
    }
    void TearDown() override
    {
        // The renderer is only started after the context exists, so it is only shut down when the
        // context is valid.
        if (ctx.IsValid())
            ShutdownRenderer();
        dwRenderPass = 0;
    }

    // Draws with the given call into a cleared frame; the covered pixels.
    template <typename F> Mask Render(F draw)
    {
        // A black clear colour means any pixel the draw covers rises above the threshold below.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<uint8_t> px = ctx.ReadPixels();
        Mask m(kSize * kSize);
        // A pixel counts as covered when R, G or B exceeds 8 of 255, so dim shading still
        // registers while the black background does not. Alpha at px[4 * i + 3] is ignored.
        for (int i = 0; i < kSize * kSize; ++i)
            m[i] = (px[4 * i] > 8 || px[4 * i + 1] > 8 || px[4 * i + 2] > 8) ? 1 : 0;
        return m;
    }

    // The tool's masks of a description seen through Main × world at the
    // given times, made in one run.
    std::vector<Mask> Reference(const std::string& desc, const MATRIX4& world, const std::vector<f32>& times)
    {
        MATRIX4 mvp;
        // The tool gets the same combined matrix, matMain times world, that the renderer uses, so
        // both rasterise through one projection.
        MatMultiply(matMain.m, world.m, mvp.m);
        std::string cmd = Tool() + " mask";
        // All times go into one tool run. Each time adds a triple of description, view JSON and
        // output PGM, numbered by its index t inside this test's dir.
        for (size_t t = 0; t < times.size(); ++t)
        {
            std::string json = "{\"width\": " + std::to_string(kSize) + ", \"height\": " + std::to_string(kSize) +
                               ", \"time\": " + std::to_string(times[t]) + ", \"mvp\": [";
            // std::to_string writes six decimals, so the array reads like "[1.000000, 0.000000,
            // ...]" in storage order.
            for (int i = 0; i < 16; ++i)
                json += (i ? ", " : "") + std::to_string(mvp.m[i]);
            json += "]}";
            std::string base = dir / ("view" + std::to_string(t));
            fileskit::WriteFile(base + ".json", json);
            // Each path is single-quoted so the shell passes it as one word.
            cmd += " '" + desc + "' '" + base + ".json' '" + base + ".pgm'";
        }
        EXPECT_EQ(fileskit::Shell(cmd), 0) << cmd;
        std::vector<Mask> out;
        for (size_t t = 0; t < times.size(); ++t)
        {
            std::string pgm = fileskit::ReadFileOr(dir / ("view" + std::to_string(t) + ".pgm"), "");
            const std::string head = "P5\n" + std::to_string(kSize) + " " + std::to_string(kSize) + "\n255\n";
            Mask m(kSize * kSize);
            // Only a binary PGM with exactly this header followed by kSize * kSize bytes is
            // accepted, and any nonzero byte counts as covered. Otherwise the all-zero mask is
            // kept and the failure recorded, so the size check in ExpectSameSilhouette fails too.
            if (pgm.size() == head.size() + m.size() && pgm.compare(0, head.size(), head) == 0)
                for (size_t i = 0; i < m.size(); ++i)
                    m[i] = pgm[head.size() + i] ? 1 : 0;
            else
                ADD_FAILURE() << "no mask from the tool";
            out.push_back(m);
        }
        return out;
    }

    // Pixels covered in one mask and not the other.
    static int Moved(const Mask& a, const Mask& b)
    {
        int n = 0;
        // Walks a's length and indexes b with it, so b must be at least as long. Both are kSize *
        // kSize here.
        for (size_t i = 0; i < a.size(); ++i)
            n += a[i] != b[i];
        return n;
    }
    static int Count(const Mask& m)
    {
        int n = 0;
        for (u8 v : m)
            n += v;
        return n;
    }

    // Intersection over union, with both masks large enough to mean it.
    static void ExpectSameSilhouette(const Mask& got, const Mask& want, const char* what)
    {
        int inter = 0, uni = 0;
        for (size_t i = 0; i < got.size(); ++i)
        {
            // Since each mask entry is 0 or 1, & counts the pixels covered in both and | counts
            // those covered in either.
            inter += got[i] & want[i];
            uni += got[i] | want[i];
        }
        printf("%s: drawn %d, reference %d, shared %d pixels\n", what, Count(got), Count(want), inter);
        // 400 pixels is about 2.4% of the 16384-pixel frame. Requiring more stops a near-empty
        // pair from passing trivially.
        EXPECT_GT(Count(want), 400) << what << ": the reference covers too little to compare";
        // An empty union gives 0 and fails. For example, 1000 shared of a 1010 union is 0.990 and
        // passes, while 1000 of 1030 is 0.971 and fails.
        EXPECT_GE(uni ? (double)inter / uni : 0.0, 0.98)
            << what << ": drawn " << Count(got) << ", reference " << Count(want) << ", shared " << inter;
    }

    static MATRIX4 World(f32 x, f32 yaw)
    {
        MATRIX4 w;
        // Every world matrix shares this y and z offset, pitch, roll and unit scale; only x and
        // yaw vary between tests.
        const VECTOR4 pos = {x, 0.1f, 0.2f, 1}, angles = {0.2f, yaw, 0.1f, 1};
        MatWorld(w.m, pos, angles, 1.0f, 1.0f, 1.0f);
        return w;
    }

    // The colour of the frame's pixel (x, y from the bottom left).
    u32 Pixel(int x, int y) const { return ctx.Pixel(x, y); }

    static TempDir* s_dir;
    static bool s_built;
    RenderTestLog log;
    GLContext ctx;
    TempDir dir;
};
TempDir* MeshRenderTest::s_dir = nullptr;
bool MeshRenderTest::s_built = false;
} // namespace

TEST_F(MeshRenderTest, M2sBoxSilhouette)
{
    // s_dir is non-null here because SetUp skips the test otherwise.
    tagM2SMESH* m = LoadM2sMesh((*s_dir / "cube.m2s").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pVertices, nullptr) << "the CPU arrays are gone after the upload";
    EXPECT_EQ(m->pIndices, nullptr);
    EXPECT_NE(m->Common.dwArrayBuffer, 0u);
    EXPECT_NE(m->Common.dwElementBuffer, 0u);
    EXPECT_TRUE(m->Common.dwFlags & MESHF_BAKED);
    EXPECT_EQ(m->dwUseCount, 0u);

    MATRIX4 world = World(0.1f, 0.6f);
    // The three results distinguish a box near the centre (2), one 40 units off to the side (-1)
    // and one at x 1.9 on the edge of view (0). A null mesh also gives -1.
    EXPECT_EQ(IsM2sMeshVisible(m, &world), 2);
    MATRIX4 far = World(40.0f, 0.0f);
    EXPECT_EQ(IsM2sMeshVisible(m, &far), -1);
    MATRIX4 edge = World(1.9f, 0.0f);
    EXPECT_EQ(IsM2sMeshVisible(m, &edge), 0);
    EXPECT_EQ(IsM2sMeshVisible(nullptr, &world), -1);

    // dwTriangles is a running total, so the draw is measured by the difference. The box has 6
    // faces of 2 triangles each, giving 12.
    u32 triangles = RenderState.dwTriangles;
    Mask got = Render([&] { DrawM2sMesh(m, 0.0f, &world); });
    EXPECT_EQ(RenderState.dwTriangles, triangles + 12);
    ExpectSameSilhouette(got, Reference(Desc("cube.m2s.json"), world, {0.0f})[0], "m2s box");
    FreeM2sMesh(m);
}

TEST_F(MeshRenderTest, M3sNodesInTwoFrames)
{
    tagM3SMESH* m = LoadM3sMesh((*s_dir / "nodes.m3s").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pVertices, nullptr);
    MATRIX4 world = World(0.0f, 0.4f);
    // Both frame references come from one tool run, taken before any drawing.
    std::vector<Mask> want = Reference(Desc("nodes.m3s.json"), world, {0.5f, 1.5f});
    Mask a = Render([&] { DrawM3sMesh(m, 0.5f, &world); });
    Mask b = Render([&] { DrawM3sMesh(m, 1.5f, &world); });
    ExpectSameSilhouette(a, want[0], "m3s frame 0");
    ExpectSameSilhouette(b, want[1], "m3s frame 1");
    // Time 3.5 wraps to frame 1; the frames differ visibly.
    ExpectSameSilhouette(Render([&] { DrawM3sMesh(m, 3.5f, &world); }), want[1], "m3s time 3.5");
    // More than 100 differing pixels shows the two times really give different shapes, so matching
    // both references means time is honoured.
    EXPECT_GT(Moved(a, b), 100);
    FreeM3sMesh(m);
}

TEST_F(MeshRenderTest, M5sSkinnedInTwoPoses)
{
    tagM5SMESH* m = LoadM5sMesh((*s_dir / "skin.m5s").c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->pMesh, nullptr);
    EXPECT_EQ(m->pMesh->dwStride, 52u);
    EXPECT_EQ(m->pMesh->dwAttribs, 0x6Bu);
    EXPECT_EQ(m->pVertices, nullptr);
    MATRIX4 world = World(0.0f, -0.3f);
    std::vector<Mask> want = Reference(Desc("skin.m5s.json"), world, {0.5f, 1.5f});
    Mask rest = Render([&] { DrawM5sMesh(m, 0.5f, &world); });
    // Checked between the two draws, so a skinning program left active after the first draw is
    // caught.
    EXPECT_EQ(pglpCurrent, &glpBasic) << "skinning is off after the draw";
    Mask posed = Render([&] { DrawM5sMesh(m, 1.5f, &world); });
    ExpectSameSilhouette(rest, want[0], "m5s rest pose");
    ExpectSameSilhouette(posed, want[1], "m5s second pose");
    EXPECT_GT(Moved(rest, posed), 100);
    FreeM5sMesh(m);
}

TEST_F(MeshRenderTest, MaterialsTexturesPassesAndFaces)
{
    std::string path = *s_dir / "materials.m2s";
    tagM2SMESH* m = LoadM2sMesh(path.c_str());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->dwMaterialCount, 3u);
    // Material 0 names Red, which MakeRedTexture wrote beside the mesh. Material 1 names no
    // texture, and material 2 names Missing, which was never written.
    EXPECT_NE(m->pMaterials[0].hTex, nullptr) << "Tex/Red beside the mesh";
    EXPECT_EQ(m->pMaterials[1].hTex, nullptr) << "no name, no texture";
    EXPECT_EQ(m->pMaterials[2].hTex, nullptr) << "a missing texture stays 0";

    // The axis variant turns model y into screen y: box 0 below, box 1 above.
    MATRIX4 world;
    MatIdentity(world.m);
    // Paired with the PopLighting below, after all pass draws.
    PushLighting(0);
    // The front face is read before the draw so the test can check it is restored afterwards.
    const u32 startFace = RenderState.dwFrontFace;
    ASSERT_NE(startFace, 0u);
    u32 changes = RenderState.dwStateChanges;
    Mask pass0 = Render([&] { DrawM2sMesh(m, 0.0f, &world); });
    EXPECT_EQ(RenderState.dwFrontFace, startFace) << "front face restored";
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    // The two changes are culling switched off for the two-sided box and back on afterwards.
    EXPECT_EQ(RenderState.dwStateChanges, changes + 2) << "culling off for the two-sided part and back";
    std::vector<uint8_t> px = ctx.ReadPixels();
    int red = 0, upper = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const uint8_t* p = &px[4 * (y * kSize + x)];
            if (!pass0[y * kSize + x])
                continue;
            // Rows count from the bottom, so this band is below the middle. The 10 rows on either
            // side of row 64 are excluded so the middle box counts toward neither side. A pixel
            // counts as red when R > 200 and G and B are both below 60.
            if (y < kSize / 2 - 10)
                red += p[0] > 200 && p[1] < 60 && p[2] < 60;
            if (y > kSize / 2 + 10)
                ++upper;
        }
    EXPECT_GT(red, 50) << "the textured box below is red";
    EXPECT_EQ(upper, 0) << "the pass-2 box is not drawn in pass 0";

    dwRenderPass = 2;
    Mask pass2 = Render([&] { DrawM2sMesh(m, 0.0f, &world); });
    int above = 0, below = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            (y > kSize / 2 ? above : below) += pass2[y * kSize + x];
    EXPECT_GT(above, 50);
    EXPECT_EQ(below, 0);
    dwRenderPass = 1;
    // No material is assigned pass 1, so this pass draws nothing.
    EXPECT_EQ(Count(Render([&] { DrawM2sMesh(m, 0.0f, &world); })), 0) << "no pass-1 material";
    dwRenderPass = 0;
    PopLighting();

    // The tinted draw puts the colour in the colour block around the draw
    // and re-applies the block after it, unless told to leave it alone.
    u32 before = dwPackedColour, materialChanges = RenderState.dwMaterialChanges;
    DrawM2sMeshTinted(m, 0.0f, &world, 0xFF00FF00u, 0);
    EXPECT_EQ(dwPackedColour, before);
    // The two material changes are the tint going into the colour block and the block being
    // re-applied after the draw.
    EXPECT_EQ(RenderState.dwMaterialChanges, materialChanges + 2);
    DrawM2sMeshTinted(m, 0.0f, &world, 0xFF00FF00u, 0x20000);
    // With 0x20000 the counter stays at its earlier value, since the block is left alone.
    EXPECT_EQ(RenderState.dwMaterialChanges, materialChanges + 2);
    FreeM2sMesh(m);
}

TEST_F(MeshRenderTest, MissingAndBrokenFilesLoadNothing)
{
    EXPECT_EQ(LoadM2sMesh((*s_dir / "none.m2s").c_str()), nullptr);
    EXPECT_EQ(LoadM3sMesh((*s_dir / "none.m3s").c_str()), nullptr);
    EXPECT_EQ(LoadM5sMesh(nullptr), nullptr);
    std::string bytes = fileskit::ReadFileOr(*s_dir / "skin.m5s", "");
    // Cutting the last byte off the valid skin file must make loading fail and log "NOT a valid
    // mesh".
    ASSERT_TRUE(fileskit::WriteFile(dir / "cut.m5s", bytes.substr(0, bytes.size() - 1)));
    EXPECT_EQ(LoadM5sMesh((dir / "cut.m5s").c_str()), nullptr);
    EXPECT_NE(log.Text().find("NOT a valid mesh"), std::string::npos);
    // Drawing a null mesh and freeing a null mesh are expected to return quietly.
    DrawM2sMesh(nullptr, 0.0f, nullptr);
    FreeM3sMesh(nullptr);
}
