// .msh models: a fixture made by tools/meshfix.py read back (material merge
// with its log line, colours turned to R, G, B, A, collision shares), the
// slerp of an animated node against the tool's independent interpolation,
// play-once and looping nodes, locators, node placement, render queues,
// the two-sided and highlight draws on the headless GL context, and files
// that must be rejected.
#include "GLContext.h"
#include "MeshKit.h"
#include "RenderTestLog.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Scene/MshMesh.h"
#include "Scene/Sky.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace meshkit;
using fileskit::TempDir;

namespace
{
class MshTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!fileskit::HaveTool("python3") || !fileskit::HaveTool("convert"))
            return;
        s_dir = new TempDir();
        s_built = Build({{Desc("nodes.msh.json"), *s_dir / "nodes.msh"}}) &&
                  MakeRedTexture(s_dir->path);
        s_bytes = fileskit::ReadFileOr(*s_dir / "nodes.msh", "");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_dir)
            GTEST_SKIP() << "python3 and ImageMagick are needed for the fixtures";
        ASSERT_TRUE(s_built);
        fFI = 1.0f;
    }
    tagMSHMESH* Parse(const std::string& bytes)
    {
        return ParseMshMesh("nodes.msh", (const u8*)bytes.data(), (u32)bytes.size());
    }
    // The tool's matrices of node n at the times, from one run.
    static std::vector<std::vector<f32>> Interp(int node, const std::vector<f32>& times)
    {
        std::string cmd = Tool() + " interp '" + Desc("nodes.msh.json") + "'";
        for (f32 t : times)
            cmd += " " + std::to_string(node) + " " + std::to_string(t);
        std::istringstream in(fileskit::RunOut(cmd));
        std::vector<std::vector<f32>> out;
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream row(line);
            std::vector<f32> m;
            f32 v;
            while (row >> v)
                m.push_back(v);
            out.push_back(m);
        }
        return out;
    }
    static void ExpectMatrix(const MATRIX4& got, const std::vector<f32>& want, const char* what)
    {
        ASSERT_EQ(want.size(), 16u) << what;
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(got.m[i], want[i], 1e-5) << what << " [" << i << "]";
    }

    static TempDir* s_dir;
    static bool s_built;
    static std::string s_bytes;
    RenderTestLog log;
};
TempDir* MshTest::s_dir = nullptr;
bool MshTest::s_built = false;
std::string MshTest::s_bytes;

class MshGLTest : public MshTest
{
protected:
    void SetUp() override
    {
        MshTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        GL_CONTEXT_OR_SKIP(ctx, 64, 64);
        // From -x: the root's quarter turn puts the static nodes (drawn in
        // the xy plane) into the zy plane.
        ASSERT_TRUE(StartMeshRenderer(64, 1.2f, VECTOR4{-3.0f, 0, 0, 1}));
        model = LoadMshMesh((*s_dir / "nodes.msh").c_str());
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override
    {
        FreeMshMesh(model);
        if (ctx.IsValid())
            ShutdownRenderer();
    }
    // Pixels of the cleared frame after draw whose colour passes test.
    template <typename D, typename P> int Drawn(D draw, P test)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<uint8_t> px = ctx.ReadPixels();
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += test(px[i], px[i + 1], px[i + 2]) ? 1 : 0;
        return n;
    }

    GLContext ctx;
    tagMSHMESH* model = nullptr;
};
} // namespace

TEST_F(MshTest, FixtureReadsBack)
{
    tagMSHMESH* m = Parse(s_bytes);
    ASSERT_NE(m, nullptr);
    // Red/0, RED/1, red/0 and ""/4: the third merges into the first and
    // supplies its colours.
    EXPECT_EQ(m->dwFileMaterialCount, 4u);
    ASSERT_EQ(m->dwMaterialCount, 3u);
    EXPECT_EQ(m->pMaterials[0].Colour.Diffuse[2], 1.0f) << "the last equal material is stored";
    EXPECT_EQ(m->pMaterials[0].Colour.Diffuse[0], 0.0f);
    EXPECT_STREQ(m->pMaterials[1].szTexture, "RED");
    EXPECT_EQ(m->pMaterials[2].dwFlags, 5u);
    EXPECT_NE(log.Text().find("  nodes.msh: Remapped materials 4 -> 3 (saved 160 bytes)"), std::string::npos);
    EXPECT_EQ(m->pParts[0].pMaterial, &m->pMaterials[0]);
    EXPECT_EQ(m->pParts[1].pMaterial, &m->pMaterials[1]);
    EXPECT_EQ(m->pParts[2].pMaterial, &m->pMaterials[2]);
    EXPECT_EQ(m->pParts[1].dwType, 5u);

    ASSERT_EQ(m->dwNodeCount, 5u);
    EXPECT_EQ(m->dwAnimatedCount, 1u);
    EXPECT_EQ(m->dwStride, 32u);
    EXPECT_EQ(m->dwVertexCount, 11u);
    EXPECT_EQ(m->dwHighlightColour, 0xFF00FF00u);
    const tagMSHNODE& body = m->pNodes[0];
    EXPECT_STREQ(body.szName, "body");
    EXPECT_EQ(body.dwInitialFlags, body.dwFlags);
    EXPECT_EQ(m->pNodes[1].pFrames, m->pFrames);
    EXPECT_EQ(m->pNodes[1].pFrames[1].m[12], 1.1f);
    EXPECT_EQ(m->pNodes[4].dwVertexOffset, 8u * 32u);
    // Vertex 1 of the body: colour 40, 50, 60 stored B, G, R, read R, G, B.
    const u8* c = m->pVertices + 1 * 32 + 12;
    EXPECT_EQ(c[0], 40);
    EXPECT_EQ(c[1], 50);
    EXPECT_EQ(c[2], 60);
    EXPECT_EQ(c[3], 255);
    // Collision shares: positions and u32 indices per node.
    ASSERT_NE(m->pCollisionVertices, nullptr);
    EXPECT_EQ(m->pNodes[1].pCollisionVertices[3], 0.2f);
    EXPECT_EQ(m->pNodes[1].pCollisionIndices - m->pCollisionIndices, 12);
    EXPECT_EQ(m->pNodes[4].pCollisionIndices[2], 2u);
    FreeMshMesh(m);

    // Without the collision switch the block is not read.
    bCollision = 0;
    m = Parse(s_bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pCollisionVertices, nullptr);
    FreeMshMesh(m);
    bCollision = 1;
}

TEST_F(MshTest, SlerpedFramesMatchTheToolsInterpolation)
{
    tagMSHMESH* m = Parse(s_bytes);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(InitMshModel("nodes.msh", m));
    tagMSHNODE* arm = FindMshNode(m, "ARM");
    ASSERT_NE(arm, nullptr);
    const std::vector<f32> times = {0.25f, 0.0f, 0.5f, 0.9f, 1.6f};
    std::vector<std::vector<f32>> want = Interp(1, times);
    ASSERT_EQ(want.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i)
    {
        MATRIX4 got;
        InterpolateMshFrame(m, arm, times[i], &got, arm->dwFlags);
        ExpectMatrix(got, want[i], ("time " + std::to_string(times[i])).c_str());
    }
    // The update puts world × the interpolated frame into the node.
    MATRIX4 world;
    MatIdentity(world.m);
    world.m[12] = 5.0f;
    arm->fTime = 0.25f;
    UpdateMshMesh(m, 0.0f, &world);
    std::vector<f32> moved = want[0];
    moved[12] += 5.0f;
    ExpectMatrix(arm->Matrix, moved, "updated node");
    // Without the slerp flag (translation only) frame f's rotation stays.
    MATRIX4 lerp;
    InterpolateMshFrame(m, arm, 0.5f, &lerp, MSHNODE_LERP);
    EXPECT_EQ(lerp.m[0], 1.0f);
    EXPECT_NEAR(lerp.m[12], 0.6f, 1e-6);
    FreeMshMesh(m);
}

TEST_F(MshTest, NodesPlayOnceLoopAndReset)
{
    tagMSHMESH* m = Parse(s_bytes);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(InitMshModel("nodes.msh", m));
    tagMSHNODE* arm = &m->pNodes[1];
    EXPECT_EQ(arm->fLength, 2.0f) << "animated nodes last the model's animation";
    arm->dwFlags |= MSHNODE_ONCE;
    for (int i = 0; i < 3; ++i)
        AnimateMshMesh(m);
    EXPECT_EQ(arm->fTime, 2.0f) << "stops exactly at its length";
    EXPECT_FALSE(arm->dwFlags & MSHNODE_ONCE);
    EXPECT_TRUE(arm->dwFlags & MSHNODE_FINISHED);
    AnimateMshMesh(m);
    EXPECT_EQ(arm->fTime, 2.0f);

    arm->dwFlags |= MSHNODE_LOOP;
    arm->fTime = 1.5f;
    AnimateMshMesh(m);
    EXPECT_EQ(arm->fTime, 0.5f) << "a looping node wraps by fmod";
    ResetMshNodeFlags(m);
    EXPECT_EQ(arm->dwFlags, arm->dwInitialFlags);

    // Locators: placed by their own matrix under the root's quarter turn.
    tagMSHNODE* muzzle = FindMshNode(m, "muzzle01");
    ASSERT_NE(muzzle, nullptr);
    EXPECT_NEAR(muzzle->Centre.x, -0.75f, 1e-6);
    EXPECT_NEAR(muzzle->Centre.y, 0.5f, 1e-6);
    EXPECT_NEAR(muzzle->Centre.z, 0.25f, 1e-6);
    EXPECT_NE(FindMshNode(m, "PALM01"), nullptr);
    EXPECT_EQ(FindMshNode(m, "nozzle01"), nullptr);
    EXPECT_EQ(m->pHighlight, &m->pNodes[4]);
    EXPECT_TRUE(m->Common.dwFlags & MESHF_HIGHLIGHT);
    EXPECT_EQ(m->Common.fScale, 1.0f);

    // Placing a node on a point: box centre on it in x and z, bottom at its
    // height.
    MATRIX4 parent;
    MatIdentity(parent.m);
    arm->dwFlags |= MSHNODE_PLACED;
    const f32 target[3] = {1.0f, 2.0f, 3.0f};
    PlaceMshNodeAt(m, arm, &parent, target, nullptr);
    f32 lo[3], hi[3];
    Vec3TransformCoord(&arm->Corners[0].x, lo, arm->Matrix.m);
    Vec3TransformCoord(&arm->Corners[4].x, hi, arm->Matrix.m);
    EXPECT_NEAR(arm->Centre.x, 1.0f, 1e-5);
    EXPECT_NEAR(arm->Centre.z, 3.0f, 1e-5);
    EXPECT_NEAR(std::min(lo[1], hi[1]), 2.0f, 1e-5);
    FreeMshMesh(m);
}

TEST_F(MshTest, BrokenFilesAreRejected)
{
    CLog* logged = pLog;
    pLog = nullptr;
    for (size_t n = 0; n < s_bytes.size(); ++n)
        ASSERT_EQ(Parse(s_bytes.substr(0, n)), nullptr) << "cut to " << n;
    for (size_t i = 0; i < s_bytes.size(); ++i)
        for (int bit = 0; bit < 8; ++bit)
        {
            if (i >= 288 && bit != (int)(i % 8))
                continue;
            std::string flipped = s_bytes;
            flipped[i] = (char)(flipped[i] ^ (1 << bit));
            FreeMshMesh(Parse(flipped));
        }
    for (size_t off : {192, 200, 204, 208, 212, 220, 224, 232})
        for (u32 big : {0xFFFFFFFFu, 0x80000000u, 0x01000000u, 100u})
        {
            std::string over = s_bytes;
            memcpy(&over[off], &big, 4);
            EXPECT_EQ(Parse(over), nullptr) << "field at " << off << " = " << big;
        }
    // The header says no animated node, the file has one.
    std::string fewer = s_bytes;
    memset(&fewer[200], 0, 4);
    EXPECT_EQ(Parse(fewer), nullptr);
    pLog = logged;
}

TEST_F(MshGLTest, QueuesAndDraws)
{
    EXPECT_NE(model->pMaterials[0].hTex, nullptr) << "Tex/Red beside the mesh";
    EXPECT_EQ(model->pMaterials[2].hTex, nullptr);
    EXPECT_EQ(model->pVertices, nullptr);
    EXPECT_NE(model->pNodes[0].dwElementBuffer, 0u);
    EXPECT_NE(log.Text().find("Allocated"), std::string::npos);
    EXPECT_NE(log.Text().find("bytes for render queues"), std::string::npos);

    MATRIX4 world;
    MatIdentity(world.m);
    UpdateMshMesh(model, 0.0f, &world);
    EXPECT_NE(model->pNodes[0].iVisibility, -1);
    EXPECT_EQ(model->pMaterials[0].dwQueueACount, 1u);
    EXPECT_EQ(model->pMaterials[0].pQueueA[0], &model->pNodes[0]);
    EXPECT_EQ(model->pMaterials[1].dwQueueBCount, 1u) << "the animated arm";
    EXPECT_EQ(model->pMaterials[2].dwQueueACount, 0u) << "the highlight node stays out of the queues";
    EXPECT_NE(IsMshMeshVisible(model, &world), -1);
    MATRIX4 far = world;
    far.m[12] = 100.0f;
    EXPECT_EQ(IsMshMeshVisible(model, &far), -1);

    // Node draw: body and arm; the arm's material is two-sided.
    const u32 face = RenderState.dwFrontFace;
    u32 changes = RenderState.dwStateChanges;
    int lit = Drawn([&] { DrawMshNodes(model, 0, &world, 0xFFFFFFFF, 0); },
                    [](u8 r, u8 g, u8 b) { return r > 4 || g > 4 || b > 4; });
    EXPECT_GT(lit, 100);
    EXPECT_EQ(RenderState.dwFrontFace, face);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(RenderState.dwStateChanges, changes + 2);
    EXPECT_EQ(iLightingStackTop, 0) << "lighting pushed and popped";

    // The queue draws of pass 0 and of the second-pass materials.
    EXPECT_GT(Drawn([&] { DrawMshOpaqueQueue(model, 0, &world, 0xFFFFFFFF, 0); },
                    [](u8 r, u8 g, u8 b) { return r > 4 || g > 4 || b > 4; }),
              100);
    EXPECT_EQ(Drawn([&] { DrawMshQueueBit2(model, 0, &world, 0xFFFFFFFF, 0); },
                    [](u8 r, u8 g, u8 b) { return r > 4 || g > 4 || b > 4; }),
              0);
    EXPECT_EQ(Drawn([&] { DrawMshNodesBit2(model, 0, &world, 0xFFFFFFFF, 0); },
                    [](u8 r, u8 g, u8 b) { return r > 4 || g > 4 || b > 4; }),
              0);

    // The highlight: its constant colour (green), blended, then the render
    // state as it was.
    const u32 blend = RenderState.dwBlendMode;
    int green = Drawn([&] { DrawMshHighlight(model, 0, &world, 0xFFFFFFFF, 0); },
                      [](u8 r, u8 g, u8 b) { return g > 200 && r < 40 && b < 40; });
    EXPECT_GT(green, 10);
    EXPECT_EQ(RenderState.dwBlendMode, blend);
    EXPECT_NEAR(model->pHighlight->Matrix.m[13], sinf(model->fHighlightPhase) * 0.1f, 1e-6);
}

// The highlight sparkle: with a sky of four water textures the highlight
// node is drawn with the texture at the sparkle frame, and the frame steps
// on every seventh game-clock tick: 1, 2, 3, 0, 1, 2. A clock that went back
// starts the count again.
TEST_F(MshGLTest, HighlightSparkleStepsThroughTheSkysWater)
{
    // Red, green, blue and yellow water (bytes R, G, B, A).
    const u32 colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
    CSky sky;
    for (u32 i = 0; i < 4; ++i)
    {
        std::vector<u32> px(16, colours[i]);
        sky.WaterTextures[i] = CreateTexture(GL_RGBA, 4, 4, 0, nullptr);
        ASSERT_NE(sky.WaterTextures[i], nullptr);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    sky.dwWaterCount = 4;
    CSky* savedSky = pSky;
    pSky = &sky;
    CGameClock clock;
    CGameClock* savedClock = pGameClock;
    pGameClock = &clock;
    clock.dwTime = 0;
    dwSparkleFrame = 0;
    dwSparkleTime = 0;
    model->dwHighlightColour = 0xFFFFFFFFu; // white: the texture shows as it is

    MATRIX4 world;
    MatIdentity(world.m);
    UpdateMshMesh(model, 0.0f, &world);
    // The water colour that covers most of the drawn highlight.
    auto shown = [&]() {
        int best = -1, most = 0;
        for (int k = 0; k < 4; ++k)
        {
            const u8* c = (const u8*)&colours[k];
            int n = Drawn([&] { DrawMshHighlight(model, 0, &world, 0xFFFFFFFF, 0); },
                          [&](u8 r, u8 g, u8 b) {
                              return std::abs(r - c[0]) < 40 && std::abs(g - c[1]) < 40 && std::abs(b - c[2]) < 40;
                          });
            if (n > most)
            {
                most = n;
                best = k;
            }
        }
        return best;
    };
    // Frame 0 at tick 0 (each look draws four times at the same tick).
    EXPECT_EQ(shown(), 0);
    std::vector<u32> steps;
    for (u32 tick = 1; tick <= 42; ++tick)
    {
        clock.dwTime = tick;
        const u32 before = dwSparkleFrame;
        DrawMshHighlight(model, 0, &world, 0xFFFFFFFF, 0);
        if (dwSparkleFrame != before)
        {
            steps.push_back(dwSparkleFrame);
            EXPECT_EQ(tick % 7, 0u) << "stepped at tick " << tick;
            EXPECT_EQ(shown(), (int)dwSparkleFrame) << "tick " << tick;
        }
    }
    EXPECT_EQ(steps, (std::vector<u32>{1, 2, 3, 0, 1, 2}));

    // The clock went back: the step time starts from 0 again.
    clock.dwTime = 3;
    DrawMshHighlight(model, 0, &world, 0xFFFFFFFF, 0);
    EXPECT_EQ(dwSparkleTime, 0u);
    EXPECT_EQ(dwSparkleFrame, 2u);
    clock.dwTime = 7;
    DrawMshHighlight(model, 0, &world, 0xFFFFFFFF, 0);
    EXPECT_EQ(dwSparkleFrame, 3u);

    // Without a sky the frame stays 0 and the node keeps its own texture.
    pSky = nullptr;
    dwSparkleFrame = 0;
    clock.dwTime = 100;
    DrawMshHighlight(model, 0, &world, 0xFFFFFFFF, 0);
    EXPECT_EQ(dwSparkleFrame, 0u);

    for (HTEX& t : sky.WaterTextures)
    {
        ReleaseTexture(t);
        t = nullptr;
    }
    pSky = savedSky;
    pGameClock = savedClock;
}
