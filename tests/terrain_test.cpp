// The heightmap terrain on a headless GL context against ImageMagick: a
// 16-bit radial gradient whose samples ImageMagick dumps itself, heights
// against a bilinear interpolation written here, the patch layout, what is
// refused, and frames drawn, partly culled and fully culled.
#include "FrameTestUtil.h"
#include "GLIntercept.h"
#include "Core/XFile.h"
#include "Render/ShaderBuild.h"
#include "Render/VertexBuffer.h"
#include "Scene/Terrain.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

using namespace frametest;

namespace
{
int g_draws = 0;
}

extern "C" {
void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    static auto f = RealGL<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    ++g_draws;
    f(mode, count, type, indices);
}
}

namespace
{
const int W = 64, H = 64;
const u32 kSide = 48; // heightmap samples per side

class TerrainTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is needed for the heightmaps";
        InitMathConstants();
        files.reset(new CXFile("", ""));
        // A vertical gradient times a radial one: heights vary along both
        // axes, differently; 16-bit grey samples.
        map = dir / "height.png";
        const std::string size = " -size " + std::to_string(kSide) + "x" + std::to_string(kSide);
        ASSERT_TRUE(Shell(Convert() + size + " gradient:white-black \\(" + size +
                          " radial-gradient:white-black \\) -compose multiply -composite -colorspace Gray"
                          " -depth 16 -define png:color-type=0 -define png:bit-depth=16 '" +
                          map + "'"));
        // ImageMagick's own reading of the samples, most significant byte first.
        const std::string raw = dir / "height.gray";
        ASSERT_TRUE(Shell(Convert() + " '" + map + "' -depth 16 -endian MSB gray:'" + raw + "'"));
        std::ifstream f(raw, std::ios::binary);
        std::vector<u8> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(b.size(), (size_t)kSide * kSide * 2);
        for (size_t i = 0; i < b.size(); i += 2)
            samples.push_back((u32)b[i] << 8 | b[i + 1]);
    }
    void TearDown() override
    {
        terrain.reset();
        files.reset();
        RendererFixture::TearDown();
    }
    // The sample ImageMagick read at (x, z), 0 outside.
    f32 Sample(int x, int z) const
    {
        if (x < 0 || z < 0 || x >= (int)kSide || z >= (int)kSide)
            return 0.0f;
        return (f32)samples[(size_t)z * kSide + x];
    }
    // Heights by hand: the grid point under the position and the four
    // samples around it, mixed along x, then along z.
    f32 Expected(f32 wx, f32 wz, f32 hs, f32 vs) const
    {
        const double gx = (wx + hs / 2.0) * kSide / hs, gz = (wz + hs / 2.0) * kSide / hs;
        const int ix = (int)gx, iz = (int)gz;
        const double fx = gx - ix, fz = gz - iz;
        const double top = Sample(ix, iz) * (1 - fx) + Sample(ix + 1, iz) * fx;
        const double bottom = Sample(ix, iz + 1) * (1 - fx) + Sample(ix + 1, iz + 1) * fx;
        return (f32)((top * (1 - fz) + bottom * fz) * vs / 65535.0);
    }
    // A camera at eye looking at target (y up).
    static void LookAt(const VECTOR4& eye, const VECTOR4& target)
    {
        MATRIX4 view, proj;
        const VECTOR4 up = {0, 1, 0, 1};
        MatLookAt(view.m, eye, target, up, 0.0f);
        SetView(&view);
        MatPerspective(proj.m, 1.0f, 1000.0f, 1.0f, 1.0f);
        SetProjection(&proj);
        SetWorld(&mIdentity);
    }
    // Pixels brighter than the black background.
    static int Lit()
    {
        std::vector<u8> px = ReadTopDown(W, H);
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += px[i] > 32;
        return n;
    }
    static void ClearBlack()
    {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    TempFolder dir;
    std::string map;
    std::vector<u32> samples;
    std::unique_ptr<CXFile> files;
    std::unique_ptr<CTerrain> terrain{new CTerrain()};
};

TEST_F(TerrainTest, SamplesAndHeightsMatchTheHeightmap)
{
    const f32 hs = 96.0f, vs = 40.0f;
    ASSERT_TRUE(terrain->Load(map.c_str(), nullptr, nullptr, hs, vs, 8.0f, 16));
    EXPECT_EQ(terrain->dwSize, kSide);
    for (int z = -1; z <= (int)kSide; ++z)
        for (int x = -1; x <= (int)kSide; ++x)
            ASSERT_EQ((f32)terrain->GetSample(x, z), Sample(x, z)) << x << ", " << z;
    // Not symmetric: a swapped axis would show.
    ASSERT_NE(Sample(10, 20), Sample(20, 10));

    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> at(-hs / 2.0f, hs / 2.0f);
    for (int i = 0; i < 400; ++i)
    {
        VECTOR4 p = {at(rng), 123.0f, at(rng), 1.0f};
        const f32 want = Expected(p.x, p.z, hs, vs);
        const f32 got = terrain->GetHeight(&p);
        ASSERT_NEAR(got, want, 1e-4f * vs) << p.x << ", " << p.z;
        EXPECT_EQ(p.y, got) << "the height goes into the position";
    }
    // Outside the terrain every sample reads 0; far outside too.
    VECTOR4 outside = {hs, 0.0f, hs, 1.0f}, far = {1e30f, 5.0f, NAN, 1.0f};
    EXPECT_EQ(terrain->GetHeight(&outside), 0.0f);
    EXPECT_EQ(terrain->GetHeight(&far), 0.0f);
    EXPECT_EQ(far.y, 0.0f);
    EXPECT_EQ(terrain->fMaxHeight, *std::max_element(samples.begin(), samples.end()));
    EXPECT_EQ(terrain->fMinHeight, 0.0f) << "the vertices past the last row read 0";
}

// Patch layout: the grid cut in P x P quads, n = P + 1 vertices a side, one
// strip of (n - 1)(2n + 1) indices.
TEST_F(TerrainTest, PatchesCoverTheGrid)
{
    struct Case
    {
        u32 patch, patches, indices;
    } cases[] = {{16, 9, 16 * 35}, {1, kSide * kSide, 1 * 5}, {20, 9, 20 * 43}, {255, 1, 255 * 513}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.patch);
        ASSERT_TRUE(terrain->Load(map.c_str(), nullptr, nullptr, 10.0f, 1.0f, 16.0f, c.patch));
        EXPECT_EQ(terrain->Patches.dwCount, c.patches);
        EXPECT_EQ(terrain->dwPatchIndices, c.indices);
        const tagCTSNODE* last = terrain->Patches.pTail;
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->pVB, nullptr);
        EXPECT_EQ(last->pVB->dwVertexCount, (c.patch + 1) * (c.patch + 1));
        EXPECT_EQ(last->pVB->dwIndexCount, c.indices);
        EXPECT_EQ(last->pVB->dwStride, 12u) << "positions only, whole floats";
        // The last patch's box reaches past the image's edge.
        const u32 x0 = (kSide - 1) / c.patch * c.patch;
        EXPECT_EQ(last->Corners[0].x, (f32)x0);
        EXPECT_EQ(last->Corners[4].x, (f32)(x0 + c.patch));
        EXPECT_EQ(last->Corners[4].z, (f32)(x0 + c.patch));
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(TerrainTest, BadInputLeavesAnEmptyTerrain)
{
    const std::string grey8 = dir / "grey8.png";
    ASSERT_TRUE(Shell(Convert() + " -size 8x8 gradient: -colorspace Gray -depth 8 -define png:color-type=0 '" +
                      grey8 + "'"));
    // Heightmaps that are not square: a wide strip of 325 bytes would build
    // 16384 patches from samples that are not there.
    const std::string wide = dir / "wide.png", tall = dir / "tall.png", almost = dir / "almost.png";
    for (const auto& [file, size] : {std::pair<std::string, const char*>{wide, "8192x1"}, {tall, "1x300"},
                                     {almost, "48x47"}})
        ASSERT_TRUE(Shell(Convert() + " -size " + size + " gradient: -colorspace Gray -depth 16"
                                      " -define png:color-type=0 -define png:bit-depth=16 '" + file + "'"));
    struct Case
    {
        const char* label;
        std::string file;
        f32 hs, vs;
        u32 patch;
        const char* logged = nullptr;
    } cases[] = {
        {"patch 0 (would never end)", map, 10, 10, 0},
        {"patch 256 (wraps 16-bit indices)", map, 10, 10, 256},
        {"patch 100000", map, 10, 10, 100000},
        {"horizontal scale 0", map, 0, 10, 16},
        {"vertical scale 0", map, 10, 0, 16},
        {"scale not a number", map, NAN, 10, 16},
        {"8-bit heightmap", grey8, 10, 10, 16},
        {"missing heightmap", dir / "none.png", 10, 10, 16},
        {"8192 x 1 heightmap", wide, 10, 10, 16, "is 8192 x 1, NOT square"},
        {"1 x 300 heightmap", tall, 10, 10, 16, "is 1 x 300, NOT square"},
        {"48 x 47 heightmap", almost, 10, 10, 16, "is 48 x 47, NOT square"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A good terrain first: a failed load must not keep any of it.
        ASSERT_TRUE(terrain->Load(map.c_str(), nullptr, nullptr, 10.0f, 1.0f, 16.0f, 16));
        EXPECT_FALSE(terrain->Load(c.file.c_str(), nullptr, nullptr, c.hs, c.vs, 16.0f, c.patch));
        EXPECT_EQ(terrain->Patches.dwCount, 0u);
        EXPECT_EQ(terrain->dwIndexBuffer, 0u);
        EXPECT_EQ(terrain->Heightmap.data, nullptr);
        EXPECT_EQ(terrain->GetSample(1, 1), 0u);
        EXPECT_EQ(terrain->fHScale, 1.0f);
        if (c.logged) {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        }
    }
    EXPECT_FALSE(terrain->BuildPatches(0));
    EXPECT_FALSE(terrain->BuildPatches(256));
}

// Looking down at the terrain draws every patch in view; looking away culls
// all of them and draws nothing, though the programs still switch.
TEST_F(TerrainTest, CulledPatchesAreNotDrawn)
{
    const f32 hs = 96.0f;
    ASSERT_TRUE(terrain->Load(map.c_str(), nullptr, nullptr, hs, 40.0f, 8.0f, 16));
    ASSERT_TRUE(LinkPendingProgram(&glpTerrain));

    ClearBlack();
    LookAt(VECTOR4{0, 150, -1, 1}, VECTOR4{0, 0, 0, 1});
    terrain->UpdateVisibility();
    int visible = 0;
    for (const tagCTSNODE* n = terrain->Patches.pHead; n; n = n->next)
        visible += n->iVisibility != TERRAIN_CULLED;
    EXPECT_EQ(visible, 9);
    g_draws = 0;
    u32 tris = RenderState.dwTriangles;
    terrain->Draw();
    EXPECT_EQ(g_draws, 9);
    EXPECT_EQ(RenderState.dwTriangles - tris, 9u * (16 * 35 - 2));
    EXPECT_EQ(pglpCurrent, &glpBasic);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_GT(Lit(), W * H / 4) << "the white terrain fills much of the view";

    // Close to one corner patch: some patches are culled, some not.
    LookAt(VECTOR4{-40, 30, -40, 1}, VECTOR4{-60, 0, -60, 1});
    terrain->UpdateVisibility();
    int culled = 0;
    for (const tagCTSNODE* n = terrain->Patches.pHead; n; n = n->next)
        culled += n->iVisibility == TERRAIN_CULLED;
    EXPECT_GT(culled, 0);
    EXPECT_LT(culled, 9);

    // Looking up into the sky: nothing of the terrain is in view.
    ClearBlack();
    LookAt(VECTOR4{0, 150, 0, 1}, VECTOR4{0, 400, 1, 1});
    terrain->UpdateVisibility();
    for (const tagCTSNODE* n = terrain->Patches.pHead; n; n = n->next)
        EXPECT_EQ(n->iVisibility, TERRAIN_CULLED);
    g_draws = 0;
    tris = RenderState.dwTriangles;
    SetCurrentProgram(&glpSprite);
    terrain->Draw();
    EXPECT_EQ(g_draws, 0);
    EXPECT_EQ(RenderState.dwTriangles, tris);
    EXPECT_EQ(pglpCurrent, &glpBasic) << "the programs switch all the same";
    EXPECT_EQ(Lit(), 0);
}
} // namespace
