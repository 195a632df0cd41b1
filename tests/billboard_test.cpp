// Billboards, 3D sprites and the bursts that draw through them, on a headless
// GL context with a 4 x 2 atlas made by ImageMagick: cells read back from the
// frame, the blended and additive batches, the pool and queue limits, the
// star ring's geometry and the actor burst's hold on an .m3s model.
#include "FrameTestUtil.h"
#include "GLIntercept.h"
#include "MeshKit.h"
#include "Core/Clock.h"
#include "Core/XFile.h"
#include "Fx/EmitterManager.h"
#include "Render/Lighting.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Scene/Actor.h"
#include "Scene/Billboard.h"
#include "Scene/Camera.h"
#include "Scene/Sprite3D.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace frametest;

namespace
{
struct tagDRAWCALL
{
    GLsizei count;
    const void* indices;
};
std::vector<tagDRAWCALL> g_draws;
} // namespace

extern "C" {
void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    static auto f = RealGL<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    g_draws.push_back({count, indices});
    f(mode, count, type, indices);
}
}

namespace
{
const int W = 64, H = 64;
const u8 kGrey = 64;
// The atlas cells' colours, row by row.
const u8 kCells[8][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                         {0, 255, 255}, {200, 120, 40}, {255, 255, 255}, {90, 30, 160}};

class BillboardTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        if (!HaveImageMagick())
            GTEST_SKIP() << "ImageMagick is needed for the atlas";
        InitMathConstants();
        files.reset(new CXFile("", ""));
        clock.reset(new CGameClock());
        pGameClock = clock.get();
        fFI = 1.0f;
        pCamera = nullptr;
        // 4 x 2 cells of 16 x 16 pixels.
        std::string rows[2];
        for (int r = 0; r < 2; ++r)
        {
            rows[r] = " \\( -size 16x16";
            for (int c = 0; c < 4; ++c)
            {
                const u8* k = kCells[r * 4 + c];
                rows[r] += " xc:'rgb(" + std::to_string(k[0]) + "," + std::to_string(k[1]) + "," +
                           std::to_string(k[2]) + ")'";
            }
            rows[r] += " +append \\)";
        }
        atlasName = dir / "atlas.png";
        ASSERT_TRUE(Shell(Convert() + rows[0] + rows[1] + " -append PNG32:'" + atlasName + "'"));
        atlas = LoadTexture(atlasName.c_str(), 0, nullptr);
        ASSERT_NE(atlas, nullptr);
        ASSERT_EQ(atlas->fUScale, 1.0f);
        LookFromFront();
        g_draws.clear();
    }
    void TearDown() override
    {
        if (started)
            ReleaseTexture(atlas);
        pGameClock = nullptr;
        clock.reset();
        files.reset();
        RendererFixture::TearDown();
    }
    // Eye at (0, 0, -10) looking at the origin; the frame cleared grey.
    static void LookFromFront()
    {
        MATRIX4 view, proj;
        const VECTOR4 eye = {0, 0, -10, 1}, target = {0, 0, 0, 1}, up = {0, 1, 0, 1};
        MatLookAt(view.m, eye, target, up, 0.0f);
        SetView(&view);
        MatPerspective(proj.m, 1.0f, 100.0f, 1.0f, 1.0f);
        SetProjection(&proj);
        SetWorld(&mIdentity);
        Clear();
    }
    static void Clear()
    {
        glViewport(0, 0, W, H);
        glClearColor(kGrey / 255.0f, kGrey / 255.0f, kGrey / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static void ExpectCentre(const u8* rgb, const char* what, int dy = 0)
    {
        const u32 p = PixelTop(W / 2, H / 2 + dy, H);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((int)((p >> (8 * c)) & 0xFF), (int)rgb[c], 2) << what << " channel " << c;
    }

    TempFolder dir;
    std::string atlasName;
    HTEX atlas = nullptr;
    std::unique_ptr<CXFile> files;
    std::unique_ptr<CGameClock> clock;
};

TEST_F(BillboardTest, SpriteCellFiveShowsItsColour)
{
    CSprite3D s(atlasName.c_str(), 4, 2, 0);
    ASSERT_NE(s.hTex, nullptr);
    s.dwFrame = 5;
    f32 u0, v0, u1, v1;
    s.CellRect(&u0, &v0, &u1, &v1);
    EXPECT_FLOAT_EQ(u0, 0.25f);
    EXPECT_FLOAT_EQ(u1, 0.5f);
    EXPECT_FLOAT_EQ(v0, 0.5f);
    EXPECT_FLOAT_EQ(v1, 1.0f);

    // In the scene, facing the camera, whatever its turn (unlit, as the sky
    // draws it).
    PushLighting(0);
    for (f32 angle : {0.0f, 1.5707964f, 0.4f})
    {
        Clear();
        s.fAngle = angle;
        s.fWidth = s.fHeight = 3.0f;
        s.Draw(0xFFFFFFFFu);
        ExpectCentre(kCells[5], "3D");
    }
    // A quarter turn about the view axis swaps the sprite's extents.
    Clear();
    s.fWidth = 6.0f;
    s.fHeight = 0.5f;
    s.fAngle = 0.0f;
    s.Draw(0xFFFFFFFFu);
    const u32 wide = PixelTop(W / 2 + 12, H / 2, H), tallBefore = PixelTop(W / 2, H / 2 + 12, H);
    Clear();
    s.fAngle = 1.5707964f;
    s.Draw(0xFFFFFFFFu);
    const u32 wideAfter = PixelTop(W / 2 + 12, H / 2, H), tall = PixelTop(W / 2, H / 2 + 12, H);
    EXPECT_NE(wide & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(tallBefore & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(wideAfter & 0xFFFFFF, 0x404040u);
    EXPECT_NE(tall & 0xFFFFFF, 0x404040u);

    // Behind the eye nothing is drawn.
    Clear();
    s.vPosition = VECTOR4{0, 0, -20, 1};
    s.fWidth = s.fHeight = 30.0f;
    const u32 tris = RenderState.dwTriangles;
    s.Draw(0xFFFFFFFFu);
    EXPECT_EQ(RenderState.dwTriangles, tris);
    const u8 grey[3] = {kGrey, kGrey, kGrey};
    ExpectCentre(grey, "behind the eye");

    PopLighting();
    // In screen pixels.
    Clear();
    s.vPosition = VECTOR4{W / 2.0f, H / 2.0f, 0, 1};
    s.fWidth = s.fHeight = 40.0f;
    s.fAngle = 0.3f;
    s.DrawScreen(0xFFFFFFFFu, 0);
    ExpectCentre(kCells[5], "screen");
    // The part nearest the cell's far corner: its lower edge stays, the
    // upper quarter of the sprite is not drawn.
    Clear();
    s.DrawPart(0xFFFFFFFFu, 1.0f, 0.5f);
    ExpectCentre(kCells[5], "part", 8);
    EXPECT_EQ(PixelTop(W / 2, H / 2 - 15, H) & 0xFFFFFF, 0x404040u);
    EXPECT_NE(PixelTop(W / 2, H / 2 + 15, H) & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Copies hold their own reference; Load releases the old texture; a missing
// texture keeps the old cells.
TEST_F(BillboardTest, SpriteCopiesAndLoadsKeepTheReferenceCount)
{
    const u32 base = atlas->dwRefCount;
    {
        CSprite3D a(atlasName.c_str(), 4, 2, 0);
        EXPECT_EQ(atlas->dwRefCount, base + 1);
        CSprite3D b(a);
        EXPECT_EQ(b.hTex, atlas);
        EXPECT_EQ(b.dwFrames, 8u);
        EXPECT_EQ(atlas->dwRefCount, base + 2);
        CSprite3D c;
        c = b;
        c = c;
        EXPECT_EQ(atlas->dwRefCount, base + 3);
        c.CopyFrom(nullptr);
        EXPECT_EQ(c.hTex, nullptr);
        EXPECT_EQ(c.dwFrames, 1u);
        EXPECT_EQ(atlas->dwRefCount, base + 2);

        EXPECT_FALSE(a.Load((dir / "missing.png").c_str(), 2, 2, 0));
        EXPECT_EQ(a.hTex, atlas);
        EXPECT_EQ(a.dwFrames, 8u);
        EXPECT_FLOAT_EQ(a.fUStep, 0.25f);
        EXPECT_FALSE(a.Load(atlasName.c_str(), 0, 2, 0)) << "no cells";
        ASSERT_TRUE(Shell(Convert() + " -size 8x8 xc:red PNG32:'" + (dir / "red.png") + "'"));
        EXPECT_TRUE(a.Load((dir / "red.png").c_str(), 1, 1, 0));
        EXPECT_EQ(atlas->dwRefCount, base + 1) << "the old texture is released";
        EXPECT_TRUE(a.Load(atlasName.c_str(), 4, 2, 0));
        EXPECT_EQ(atlas->dwRefCount, base + 2);
    }
    EXPECT_EQ(atlas->dwRefCount, base);
}

// One element of each batch over the grey frame: alpha blended, then added.
TEST_F(BillboardTest, BlendedAndAdditivePixels)
{
    CBillboardSet set(sizeof(tagBBOARDINFO), atlas, 4, 2);
    ASSERT_EQ(set.bValid, 1u);
    EXPECT_EQ(atlas->dwRefCount, 2u);
    struct Case
    {
        u32 mode;
        f32 rotation;
    } cases[] = {{BBMODE_BLEND, 0.0f}, {BBMODE_ADD, 0.0f}, {BBMODE_BLEND, 0.7f}, {BBMODE_ADD, 2.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Clear();
        tagBBOARDINFO* e = set.Alloc();
        ASSERT_NE(e, nullptr);
        e->fWidth = e->fHeight = 3.0f;
        e->dwCell = 5;
        e->dwMode = c.mode;
        e->fRotation = c.rotation;
        e->dwColour = 0x80FFFFFFu;
        set.Queue(e);
        set.Draw();
        EXPECT_EQ(set.dwQueued, 0u);
        u8 want[3];
        for (int k = 0; k < 3; ++k)
        {
            const f32 src = kCells[5][k] * 128.0f / 255.0f;
            const f32 v = c.mode == BBMODE_BLEND ? src + kGrey * 127.0f / 255.0f : src + kGrey;
            want[k] = (u8)lroundf(v > 255.0f ? 255.0f : v);
        }
        ExpectCentre(want, c.mode == BBMODE_BLEND ? "blended" : "additive");
        set.Free(e);
    }
    EXPECT_EQ(RenderState.dwBlendMode, 1u) << "the render state is back";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Three blended and one additive element: the additive call starts after
// the 18 indices of the first; modes 0 and 3 are skipped; a set with the
// switch off keeps its queue.
TEST_F(BillboardTest, BatchesDrawInTwoCalls)
{
    CBillboardSet set(sizeof(tagBBOARDINFO), atlas, 4, 2);
    const u32 modes[] = {2, 1, 0, 1, 3, 1};
    for (u32 m : modes)
    {
        tagBBOARDINFO* e = set.Alloc();
        e->dwMode = m;
        set.Queue(e);
    }
    const u32 tris = RenderState.dwTriangles;
    set.Draw();
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].count, 18);
    EXPECT_EQ(g_draws[0].indices, (const void*)set.pQuads->pIndices);
    EXPECT_EQ(g_draws[1].count, 6);
    EXPECT_EQ(g_draws[1].indices, (const void*)(set.pQuads->pIndices + 18));
    EXPECT_EQ(RenderState.dwTriangles - tris, 8u);
    EXPECT_EQ(set.dwQueued, 0u);

    g_draws.clear();
    set.Queue(set.ActiveList.pHead);
    bBillboards = 0;
    set.Draw();
    bBillboards = 1;
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(set.dwQueued, 1u);
    set.Draw();
    EXPECT_EQ(g_draws.size(), 1u);
}

// 1024 elements and no more; a freed one comes back first; the queue takes
// 1024; pointers that are no active element are not freed.
TEST_F(BillboardTest, PoolAndQueueLimits)
{
    struct tagMINE
    {
        tagBBOARDINFO head;
        u32 dwMine[3];
    };
    CBillboardSet set(sizeof(tagMINE), atlas, 1, 1);
    ASSERT_EQ(set.bValid, 1u);
    std::vector<tagBBOARDINFO*> all;
    for (int i = 0; i < 1024; ++i)
    {
        tagBBOARDINFO* e = set.Alloc();
        ASSERT_NE(e, nullptr) << i;
        all.push_back(e);
    }
    EXPECT_EQ(set.Alloc(), nullptr) << "the 1025th";
    EXPECT_EQ(set.ActiveList.dwCount, 1024u);
    EXPECT_EQ(all[0]->dwCell, 1u);
    EXPECT_EQ(all[0]->dwColour, 0xFFFFFFFFu);
    EXPECT_EQ(all[0]->fWidth, 1.0f);

    set.Free(all[700]);
    set.Free(all[700]); // twice: once is enough
    tagBBOARDINFO foreign = {};
    set.Free(&foreign);
    set.Free((tagBBOARDINFO*)((u8*)all[3] + 4));
    EXPECT_EQ(set.FreeList.dwCount, 1u);
    EXPECT_EQ(set.Alloc(), all[700]);

    for (tagBBOARDINFO* e : all)
        set.Queue(e);
    set.Queue(all[0]);
    set.Queue(nullptr);
    EXPECT_EQ(set.dwQueued, 1024u);
    set.Draw();
    EXPECT_EQ(set.dwQueued, 0u);

    // A copy takes the whole element, the user's data too, with its own links.
    set.Free(all[5]);
    tagMINE* src = (tagMINE*)all[9];
    src->head.dwCell = 6;
    src->dwMine[2] = 0xC0FFEE;
    tagMINE* copy = (tagMINE*)set.AllocCopy(&src->head);
    ASSERT_EQ((void*)copy, (void*)all[5]);
    EXPECT_EQ(copy->head.dwCell, 6u);
    EXPECT_EQ(copy->dwMine[2], 0xC0FFEEu);
    EXPECT_EQ(set.ActiveList.pTail, &copy->head);
    EXPECT_EQ(copy->head.next, nullptr);

    // A set whose elements could not hold the record is no set at all.
    CBillboardSet bad(8, atlas, 1, 1);
    EXPECT_EQ(bad.bValid, 0u);
    EXPECT_EQ(bad.Alloc(), nullptr);
    bad.Queue(all[0]);
    EXPECT_EQ(bad.dwQueued, 0u);
    bad.Draw();
}

// The star ring: eight stars on a circle of the radius in the view plane,
// 100 units along its axis, flying outward; drawn in the blended pass and
// gone once they have faded.
TEST_F(BillboardTest, StarRingFliesOutwardInTheViewPlane)
{
    CEmitterManager mgr;
    const VECTOR4 centre = {1, 2, 3, 1};
    CStarRing* ring = mgr.AddStarRing(atlas, centre, 5.0f);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->dwBlendPass, 1u);
    EXPECT_EQ(ring->fSize, 200.0f);
    VECTOR4 axis = {0, 0, 0, 1};
    Vec3Cross(vCamRight, vCamUp, axis);
    ASSERT_NEAR(Vec3Length(axis), 1.0f, 1e-5f);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        const CSparkBurst::tagSPARK& s = ring->Sparks[i];
        const f32 r[3] = {s.vPos[0] - centre.x - 100 * axis.x, s.vPos[1] - centre.y - 100 * axis.y,
                          s.vPos[2] - centre.z - 100 * axis.z};
        EXPECT_NEAR(Vec3Length(r), 5.0f, 1e-4f);
        EXPECT_NEAR(Vec3Dot(r, axis), 0.0f, 1e-4f);
        EXPECT_NEAR(Vec3Length(s.vDir), 0.5f, 1e-5f);
        EXPECT_NEAR(Vec3Dot(r, s.vDir), 2.5f, 1e-4f) << "outward";
    }
    // Neighbours are an eighth of a turn apart.
    const CSparkBurst::tagSPARK &a = ring->Sparks[0], &b = ring->Sparks[1];
    EXPECT_NEAR(Vec3Dot(a.vDir, b.vDir), 0.25f * cosf(0.78539816f), 1e-5f);

    // One frame of a ring around the origin covers part of the view.
    mgr.RemoveAll();
    ring = mgr.AddStarRing(atlas, VECTOR4{-100 * axis.x, -100 * axis.y, -100 * axis.z, 1}, 1.0f);
    Clear();
    g_draws.clear();
    mgr.RenderAll();
    EXPECT_EQ(g_draws.size(), 1u);
    EXPECT_NE(PixelTop(W / 2, H / 2, H) & 0xFFFFFF, 0x404040u);
    // 0.35 x 7.5 x 0.02 of alpha a frame: the 20th frame ends it.
    int frames = 1;
    while (mgr.Contains(ring) && frames < 100)
    {
        mgr.RenderAll();
        ++frames;
    }
    EXPECT_EQ(frames, 20);
}

// The spark burst now shows its sparks as billboards.
TEST_F(BillboardTest, SparkBurstDrawsBillboards)
{
    CEmitterManager mgr;
    CExpl1* burst = mgr.AddExpl1(atlas, VECTOR4{0, 0, 0, 1});
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->fSize, 45.0f);
    ASSERT_NE(burst->pSet, nullptr);
    EXPECT_EQ(burst->pSet->ActiveList.dwCount, 64u);
    Clear();
    g_draws.clear();
    mgr.RenderAll();
    ASSERT_EQ(g_draws.size(), 1u) << "one additive batch";
    EXPECT_EQ(g_draws[0].count, 64 * 6);
    EXPECT_NE(PixelTop(W / 2, H / 2, H) & 0xFFFFFF, 0x404040u);
}

// The actor burst holds the .m3s model: it outlives the actor and goes with
// the burst. Its sparks start at the nodes' places of the frame nearest to
// the actor's time.
TEST_F(BillboardTest, ActorBurstHoldsTheModel)
{
    if (!fileskit::HaveTool("python3"))
        GTEST_SKIP() << "python3 is needed for the mesh fixture";
    const std::string path = dir / "nodes.m3s";
    ASSERT_TRUE(meshkit::Build({{meshkit::Desc("nodes.m3s.json"), path}}));
    CEmitterManager mgr;
    VECTOR4 muzzle;
    std::unique_ptr<CActor> actor(new CActor(path.c_str()));
    ASSERT_NE(actor->pModel, nullptr);
    ASSERT_EQ(actor->dwKind, (u32)MESHKIND_M3S);
    actor->vPosition = VECTOR4{1, 2, 3, 1};
    actor->Update(0);
    actor->fTime = 1.0f;
    actor->GetAttachment(ATTACH_MUZZLE, 0, &muzzle);
    // 0.6 of a one-second frame rounds to frame 1.
    actor->fTime = 0.6f;
    const u32 uses = actor->ModelUseCount();
    CActorExpl* burst = mgr.AddActorExpl(atlas, actor.get(), 1);
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(actor->ModelUseCount(), uses + 1);
    EXPECT_EQ(burst->dwFrame, 1u);
    ASSERT_EQ(burst->dwSparks, 3u);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(burst->pSparks[0].vPos[k], (&muzzle.x)[k], 1e-5f) << "the first node, muzzle01";
    for (u32 i = 0; i < burst->dwSparks; ++i)
    {
        EXPECT_NEAR(Vec3Length(burst->pSparks[i].vDir), 1.0f, 1e-5f);
        EXPECT_EQ(burst->pSparks[i].vAccel[1], -0.1f);
        ASSERT_NE(burst->pSparks[i].pTrail, nullptr);
    }
    EXPECT_EQ(burst->Update(), 1u);
    int cursor = 0;
    EXPECT_EQ(burst->Render(&cursor), 1u);
    // Mode 0 throws every spark upward.
    CActorExpl* up = mgr.AddActorExpl(atlas, actor.get(), 0);
    for (u32 i = 0; i < up->dwSparks; ++i)
        EXPECT_GE(up->pSparks[i].vDir[1], 0.0f);
    mgr.Remove(up);

    const void* model = actor->pModel;
    actor.reset();
    EXPECT_EQ(burst->pModel, model) << "still held";
    mgr.Remove(burst); // frees the model (the sanitizers watch)

    // Actors without an .m3s model are left alone.
    CActor empty;
    CActorExpl* none = mgr.AddActorExpl(atlas, &empty, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->pModel, nullptr);
    EXPECT_EQ(none->dwSparks, 0u);
    EXPECT_EQ(mgr.AddActorExpl(atlas, nullptr, 0)->dwSparks, 0u);
}
} // namespace
