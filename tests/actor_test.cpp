// Actors: the kind chosen by the path's ending, the world matrix of each
// kind and model flag, animation wrap and clamp, the zero-scale rule, the
// box test, the distance fade of the pass draws and the scene INI line
// (without GL, on stand-in models); then on the headless GL context models
// shared by case-variant paths (and not with a longer name or an actor
// without a model), the draw through the kind's callbacks, the .msh
// locator points and a model freed after the renderer was shut down.
#include "GLContext.h"
#include "MeshKit.h"
#include "RenderTestLog.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/MshMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace meshkit;
using fileskit::TempDir;

namespace
{
// An actor on a stand-in model (common block only); the model is dropped
// before the actor goes so that no free function runs on it.
struct FakeActor
{
    explicit FakeActor(u32 kind, u32 modelFlags = 0)
    {
        memset(&model, 0, sizeof(model));
        model.Common.dwFlags = modelFlags;
        model.Common.fScale = 2.0f;
        model.Common.fAnimStart = 0.0f;
        model.Common.fAnimEnd = 2.0f;
        model.Common.fFrameTime = 1.0f;
        for (int i = 0; i < 3; ++i)
        {
            model.Common.BoxMin[i] = -1.0f;
            model.Common.BoxMax[i] = 1.0f;
        }
        a.dwKind = kind;
        a.pModel = &model;
        a.fAnimEnd = 2.0f;
    }
    ~FakeActor() { a.pModel = nullptr; }
    tagMESHBASE model;
    CActor a;
};

TEST(ActorTest, KindFromExtension)
{
    const struct
    {
        const char* path;
        MeshKind kind;
    } cases[] = {{"a/b.msh", MESHKIND_MSH}, {"B.MSX", MESHKIND_MSX}, {"x.Mss", MESHKIND_MSS},
                 {"c.M2S", MESHKIND_M2S},   {"d.m3s", MESHKIND_M3S}, {"e.m5S", MESHKIND_M5S},
                 {"f.txt", MESHKIND_NONE},  {"msh", MESHKIND_NONE},  {"", MESHKIND_NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(MeshKindOfPath(c.path), c.kind) << c.path;
}

TEST(ActorTest, UnsupportedKindsHoldNoModelAndDrawNothing)
{
    fFI = 1.0f;
    for (const char* path : {"thing.msx", "thing.mss", "thing.txt", "missing.m2s"})
    {
        CActor a;
        EXPECT_FALSE(a.SetMesh(path)) << path;
        EXPECT_EQ(a.pModel, nullptr);
        EXPECT_STREQ(a.szName, path);
        a.Draw(0xFFFFFFFF, DRAWF_ANIMATE);
        EXPECT_EQ(a.iVisibility, -1) << path;
        EXPECT_EQ(a.fTime, 0.0f);
    }
}

TEST(ActorTest, ListHoldsEveryLiveActor)
{
    u32 before = ActorList.dwCount;
    {
        CActor a, b;
        EXPECT_EQ(ActorList.dwCount, before + 2);
        EXPECT_EQ(ActorList.pTail->data, &b);
    }
    EXPECT_EQ(ActorList.dwCount, before);
}

TEST(ActorTest, WorldMatrixByKindAndModelFlags)
{
    typedef float* (*PFNWORLD)(float*, const float*, const float*, float, float, float);
    const struct
    {
        u32 kind, flags;
        PFNWORLD fn;
        f32 sx, sy, sz; // expected scales for scale (2, 3, 4), uniform 0.5, model 2
    } cases[] = {
        {MESHKIND_MSH, MESHF_BAKED, MatWorldRotY90, 2, 3, 4},
        {MESHKIND_M2S, 0, MatWorldAxisSwap, 2, 3, 4},
        {MESHKIND_M2S, MESHF_AXISY90, MatWorldRotY90, 2, 3, 4},
        {MESHKIND_M2S, MESHF_BAKED, MatWorld, 1, 1.5f, 2},
        {MESHKIND_M3S, MESHF_BAKED, MatWorld, 2, 1.5f, 1}, // x and z exchanged
        {MESHKIND_M5S, MESHF_BAKED | MESHF_AXISY90, MatWorld, 1, 1.5f, 2},
    };
    for (const auto& c : cases)
    {
        FakeActor f(c.kind, c.flags);
        f.a.vPosition = {1, 2, 3, 1};
        f.a.vRotation = {0.1f, 0.2f, 0.3f, 1};
        f.a.fScale[0] = 2, f.a.fScale[1] = 3, f.a.fScale[2] = 4;
        f.a.fUniformScale = 0.5f;
        f.a.BuildWorldMatrix(0);
        MATRIX4 want, wantScale;
        const f32 zero[4] = {0, 0, 0, 1};
        c.fn(want.m, &f.a.vPosition.x, &f.a.vRotation.x, c.sx, c.sy, c.sz);
        c.fn(wantScale.m, zero, zero, c.sx, c.sy, c.sz);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(f.a.matWorld.m[i], want.m[i], 1e-5f) << "kind " << c.kind << " flags " << c.flags;
            EXPECT_NEAR(f.a.matScale.m[i], wantScale.m[i], 1e-5f) << "kind " << c.kind;
        }
    }
}

TEST(ActorTest, AnimationWrapsOrClamps)
{
    fFI = 1.0f;
    const struct
    {
        f32 time;
        u32 flags;
        f32 want;
    } cases[] = {
        {1.5f, DRAWF_ANIMATE, 0.5f},                     // past the end: wraps
        {1.5f, DRAWF_ANIMATE | DRAWF_CLAMP, 2.0f},       // clamps at the end
        {0.5f, DRAWF_ANIMATE, 1.5f},                     // inside: plain step
        {0.5f, DRAWF_BACKWARDS, 2.0f},                   // past the start: jumps to the end
        {0.5f, DRAWF_BACKWARDS | DRAWF_CLAMP, 0.0f},     // clamps at the start
        {0.5f, 0, 0.5f},                                 // no animation bit
    };
    for (const auto& c : cases)
    {
        FakeActor f(MESHKIND_M3S);
        f.a.fTime = c.time;
        f.a.Animate(c.flags);
        EXPECT_NEAR(f.a.fTime, c.want, 1e-6f) << c.time << " flags " << std::hex << c.flags;
    }
    FakeActor still(MESHKIND_M2S); // static kind: no animation
    still.a.Animate(DRAWF_ANIMATE);
    EXPECT_EQ(still.a.fTime, 0.0f);
}

TEST(ActorTest, ZeroScaleDrawsAndAnimatesNothing)
{
    fFI = 1.0f;
    for (int axis = 0; axis < 4; ++axis)
    {
        FakeActor f(MESHKIND_M3S);
        if (axis < 3)
            f.a.fScale[axis] = 0.0f;
        else
            f.a.fUniformScale = 0.0f;
        f.a.Draw(0xFFFFFFFF, DRAWF_ANIMATE);
        EXPECT_EQ(f.a.fTime, 0.0f) << axis;
        f.a.Update(0);
        EXPECT_EQ(f.a.iVisibility, -1);
    }
}

TEST(ActorTest, BoxAndIsInside)
{
    FakeActor box(MESHKIND_M2S, MESHF_BAKED);
    box.a.vPosition = {10, 0, 0, 1};
    box.a.fScale[0] = 2.0f; // box x from -2 to 2
    box.a.Update(0);
    EXPECT_NEAR(box.a.vBoxMin.x, -2.0f, 1e-6f);
    EXPECT_NEAR(box.a.vBoxMax.x, 2.0f, 1e-6f);
    EXPECT_NEAR(box.a.fRadius, sqrtf(6.0f), 1e-5f);
    const struct
    {
        VECTOR4 pos;
        bool inside;
    } cases[] = {{{11.9f, 0.5f, -0.5f, 1}, true}, {{8, 1, 1, 1}, true}, {{10, 1.2f, 0, 1}, false}, {{13, 0, 0, 1}, false}};
    for (const auto& c : cases)
    {
        CActor p;
        p.vPosition = c.pos;
        EXPECT_EQ(p.IsInside(&box.a), c.inside) << c.pos.x << " " << c.pos.y;
        EXPECT_EQ(box.a.dwContact, c.inside ? 1u : 0u);
    }
    box.a.dwFlags |= ACTOR_NOTSOLID;
    CActor p;
    p.vPosition = box.a.vPosition;
    EXPECT_FALSE(p.IsInside(&box.a));
}

TEST(ActorTest, PlaceLikeNeedsBothModels)
{
    FakeActor other(MESHKIND_M2S);
    other.model.Common.fScale = 3.0f;
    other.a.vPosition = {4, 5, 6, 1};
    other.a.vRotation = {0.5f, 0, 0, 1};
    other.a.fUniformScale = 2.0f;
    FakeActor placed(MESHKIND_M2S); // model scale 2
    EXPECT_EQ(placed.a.PlaceLike(&other.a), &other.a);
    EXPECT_EQ(placed.a.vPosition.y, 5.0f);
    EXPECT_EQ(placed.a.vRotation.x, 0.5f);
    EXPECT_FLOAT_EQ(placed.a.fUniformScale, 3.0f / 2.0f * 2.0f);
    CActor bare; // no model: nothing taken, nothing divided
    bare.PlaceLike(&other.a);
    EXPECT_EQ(bare.vPosition.y, 0.0f);
    EXPECT_EQ(bare.fUniformScale, 1.0f);
    EXPECT_EQ(placed.a.PlaceLike(nullptr), nullptr);
}

u32 g_colour;
void CaptureColour(void*, f32, const MATRIX4*, u32 colour, u32)
{
    g_colour = colour;
}

TEST(ActorTest, TransformCacheSkipsUnchangedActors)
{
    bActorTransformCache = 1;
    for (u32 kind : {MESHKIND_M2S, MESHKIND_MSS})
    {
        FakeActor f(kind, MESHF_BAKED);
        f.a.Update(0);
        f.a.matWorld.m[0] = 42.0f; // a rebuild would overwrite it
        f.a.Update(0);
        EXPECT_EQ(f.a.matWorld.m[0] == 42.0f, kind == MESHKIND_M2S) << "kind " << kind;
        f.a.vPosition.x = 1.0f; // a changed transform is always rebuilt
        f.a.Update(0);
        EXPECT_EQ(f.a.matWorld.m[0], 1.0f);
        EXPECT_EQ(f.a.matWorld.m[12], 1.0f);
    }
    bActorTransformCache = 0;
}

TEST(ActorTest, PassDrawFadesWithDistance)
{
    tagCAMERA cam;
    SetCameraDefaults(&cam);
    cam.fFar = 100.0f;
    tagCAMERA* saved = pCamera;
    pCamera = &cam;
    fFogStart = 0.75f;
    fFogEnd = 1.0f;
    dwRenderPass = 0;
    const struct
    {
        f32 distance;
        u32 colour, want;
    } cases[] = {
        {50.0f, 0xFF102030, 0xFF102030},  // nearer than the fog start
        {87.5f, 0xFF102030, 0x80102030},  // half way: 127.5 to the nearest
        {120.0f, 0xFF102030, 0x00102030}, // beyond the far distance
        {87.5f, 0x80102030, 0x80102030},  // a partial alpha is never faded
    };
    for (const auto& c : cases)
    {
        FakeActor f(MESHKIND_M2S);
        f.a.Callbacks.Pass0 = CaptureColour;
        f.a.fCameraDistance = c.distance;
        g_colour = 1;
        f.a.DrawPass(c.colour, 0);
        EXPECT_EQ(g_colour, c.want) << c.distance;
    }
    // Pass 1 and 2 need the model's flags and not the actor's exclusions.
    FakeActor f(MESHKIND_M2S, MESHF_PASS1);
    f.a.Callbacks.Pass1 = f.a.Callbacks.Pass2 = CaptureColour;
    const struct
    {
        u32 pass, actorFlags;
        bool drawn;
    } passes[] = {{1, 0, true}, {1, ACTOR_NOPASS1, false}, {2, 0, false}, {3, 0, false}};
    for (const auto& p : passes)
    {
        dwRenderPass = p.pass;
        f.a.dwFlags = p.actorFlags;
        g_colour = 1;
        f.a.DrawPass(0x80FFFFFF, 0);
        EXPECT_EQ(g_colour != 1, p.drawn) << p.pass;
    }
    dwRenderPass = 0;
    pCamera = saved;
}

TEST(ActorTest, SceneIniLineRoundTrips)
{
    CIniFile ini;
    CIniFile* saved = pSceneIni;
    pSceneIni = &ini;
    CActor a;
    snprintf(a.szName, sizeof(a.szName), "models/ship.msh");
    a.vPosition = {1.5f, -2.25f, 3, 1};
    a.vRotation = {0.125f, 0.5f, -1, 1};
    a.fUniformScale = 0.75f;
    a.fScale[0] = 2, a.fScale[1] = 3, a.fScale[2] = 4;
    a.dwFlags = 0x300;
    EXPECT_TRUE(a.WriteIni(7));
    char line[256];
    ini.GetString("Actor0007", "Actor", "", line, sizeof(line));
    EXPECT_STREQ(line, "models/ship.msh 1.5000 -2.2500 3.0000 0.1250 0.5000 -1.0000 0.7500 2.0000 3.0000 4.0000 768");
    CActor b;
    EXPECT_TRUE(b.ReadIni(7));
    EXPECT_STREQ(b.szName, a.szName);
    EXPECT_EQ(0, memcmp(&b.vPosition, &a.vPosition, 14 * 4 - 8)) << "transform up to the time";
    EXPECT_EQ(b.dwFlags, a.dwFlags);
    EXPECT_EQ(b.pModel, nullptr) << "reading loads nothing";

    // Missing key: false and unchanged; fewer values: the rest unchanged.
    CActor c;
    c.vPosition = {9, 9, 9, 1};
    EXPECT_FALSE(c.ReadIni(8));
    EXPECT_EQ(c.vPosition.x, 9.0f);
    ini.SetString("Short", "Actor", "box.m2s 1 2");
    EXPECT_TRUE(c.ReadIni("Short"));
    EXPECT_STREQ(c.szName, "box.m2s");
    EXPECT_EQ(c.vPosition.x, 1.0f);
    EXPECT_EQ(c.vPosition.y, 2.0f);
    EXPECT_EQ(c.vPosition.z, 9.0f);
    EXPECT_EQ(c.fUniformScale, 1.0f);
    // An overlong name is cut at 255 characters.
    ini.SetString("Long", "Actor", (std::string(400, 'n') + " 1").c_str());
    EXPECT_TRUE(c.ReadIni("Long"));
    EXPECT_EQ(strlen(c.szName), 255u);
    pSceneIni = saved;
}

class ActorGLTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!fileskit::HaveTool("python3") || !fileskit::HaveTool("convert"))
            return;
        s_dir = new TempDir();
        s_built = Build({{Desc("cube.m2s.json"), *s_dir / "cube.m2s"},
                         {Desc("cube.m2s.json"), *s_dir / "cube.m2s.m2s"},
                         {Desc("nodes.msh.json"), *s_dir / "nodes.msh"},
                         {Desc("nodes.m3s.json"), *s_dir / "nodes.m3s"},
                         {Desc("skin.m5s.json"), *s_dir / "skin.m5s"}}) &&
                  MakeRedTexture(s_dir->path);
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
        GL_CONTEXT_OR_SKIP(ctx, 64, 64);
        ASSERT_TRUE(StartMeshRenderer(64, 0.9f, VECTOR4{0.6f, 1.4f, -4.0f, 1}));
        dwRenderPass = 0;
    }
    void TearDown() override
    {
        if (ctx.IsValid())
            ShutdownRenderer();
    }
    template <typename D> int Drawn(D draw)
    {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<uint8_t> px = ctx.ReadPixels();
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += (px[i] > 8 || px[i + 1] > 8 || px[i + 2] > 8) ? 1 : 0;
        return n;
    }
    static std::string Upper(std::string s)
    {
        for (char& ch : s)
            ch = (char)toupper((unsigned char)ch);
        return s;
    }

    static TempDir* s_dir;
    static bool s_built;
    RenderTestLog log; // the file layer the shaders are read through
    GLContext ctx;
};
TempDir* ActorGLTest::s_dir = nullptr;
bool ActorGLTest::s_built = false;

TEST_F(ActorGLTest, CaseVariantPathsShareOneModel)
{
    std::string path = *s_dir / "cube.m2s";
    // An actor named like the path but without a model, and one holding a
    // longer name, supply nothing.
    CActor named;
    snprintf(named.szName, sizeof(named.szName), "%s", path.c_str());
    CActor longer;
    ASSERT_TRUE(longer.SetMesh((path + ".m2s").c_str()));

    CActor* a = new CActor(path.c_str());
    ASSERT_NE(a->pModel, nullptr);
    EXPECT_NE(a->pModel, longer.pModel);
    EXPECT_EQ(a->ModelUseCount(), 1u);
    EXPECT_EQ(a->fAnimEnd, a->Common()->fAnimEnd);

    // The upper-case path names no file here: it can only be shared.
    CActor* b = new CActor(Upper(path).c_str());
    EXPECT_EQ(b->pModel, a->pModel);
    EXPECT_EQ(a->ModelUseCount(), 2u);
    EXPECT_STREQ(b->szName, a->szName);
    CActor* c = new CActor(b);
    EXPECT_EQ(c->pModel, a->pModel);
    EXPECT_EQ(a->ModelUseCount(), 3u);
    delete c;
    delete a;
    EXPECT_EQ(b->ModelUseCount(), 1u);
    delete b; // the last user frees the model, once (the sanitizer watches)
}

TEST_F(ActorGLTest, DrawsThroughTheKindsCallbacks)
{
    CActor a((*s_dir / "cube.m2s").c_str());
    ASSERT_NE(a.pModel, nullptr);
    EXPECT_GT(Drawn([&] { a.Draw(0xFFFFFFFF, 0); }), 50);
    EXPECT_NE(a.iVisibility, -1);
    EXPECT_EQ(Drawn([&] { a.Draw(0x00FFFFFF, 0); }), 0) << "alpha 0 draws nothing";
    a.dwFlags = ACTOR_HIDDEN;
    EXPECT_EQ(Drawn([&] { a.Draw(0xFFFFFFFF, 0); }), 0) << "hidden actor";
    EXPECT_EQ(a.iVisibility, -1);
    bShowHiddenActors = 1;
    EXPECT_GT(Drawn([&] { a.Draw(0xFFFFFFFF, 0); }), 50);
    bShowHiddenActors = 0;
    a.dwFlags = 0;
    a.vPosition = {0, 0, 500, 1}; // far behind the far plane
    EXPECT_EQ(Drawn([&] { a.Draw(0xFFFFFFFF, 0); }), 0);
    EXPECT_EQ(a.iVisibility, -1);
}

// The node points of .m3s and .m5s models follow the frame of the actor's
// time. The fixtures' axis change turns the points but keeps their lengths:
// muzzle01 of nodes.m3s sits 0.4 from the origin, moves by (0, 0.3, 0.2)
// from frame 0 to 1, all scaled by 1.25; palm01 of skin.m5s sits 0.7 away.
TEST_F(ActorGLTest, NodeAttachmentsFollowTheFrame)
{
    CActor m3s((*s_dir / "nodes.m3s").c_str());
    ASSERT_NE(m3s.pModel, nullptr);
    EXPECT_EQ(m3s.CountAttachments(ATTACH_MUZZLE), 1u);
    EXPECT_EQ(m3s.CountAttachments(ATTACH_NOZZLE), 0u);
    EXPECT_EQ(m3s.CountAttachments(ATTACH_PALM), 0u);
    m3s.Update(0);
    VECTOR4 p0, p1;
    m3s.GetAttachment(ATTACH_MUZZLE, 0, &p0);
    m3s.fTime = 1.0f;
    m3s.GetAttachment(ATTACH_MUZZLE, 0, &p1);
    f32 d[3] = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    EXPECT_NEAR(Vec3Length(&p0.x), 0.4f * 1.25f, 1e-5f);
    EXPECT_NEAR(Vec3Length(d), 1.25f * sqrtf(0.13f), 1e-5f);

    CActor m5s((*s_dir / "skin.m5s").c_str());
    ASSERT_NE(m5s.pModel, nullptr);
    EXPECT_EQ(m5s.CountAttachments(ATTACH_PALM), 1u);
    EXPECT_EQ(m5s.CountAttachments(ATTACH_MUZZLE), 0u);
    m5s.Update(0);
    VECTOR4 palm[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    m5s.GetAttachment(ATTACH_PALM, 0, palm, true);
    EXPECT_NEAR(Vec3Length(&palm[0].x), 0.7f, 1e-5f);
    VECTOR4 none[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    m5s.GetAttachment(ATTACH_PALM, 1, none, true); // no palm02: left as it was
    EXPECT_EQ(none[0].x, 9.0f);
    EXPECT_EQ(none[1].x, 9.0f);
}

TEST_F(ActorGLTest, MshLocatorPoints)
{
    fFI = 1.0f;
    CActor a((*s_dir / "nodes.msh").c_str());
    ASSERT_NE(a.pModel, nullptr);
    EXPECT_EQ(a.CountAttachments(ATTACH_MUZZLE), 1u);
    EXPECT_EQ(a.CountAttachments(ATTACH_NOZZLE), 0u);
    EXPECT_EQ(a.CountAttachments(ATTACH_PALM), 0u);
    const tagMSHNODE* node = FindMshNode((const tagMSHMESH*)a.pModel, "muzzle01");
    ASSERT_NE(node, nullptr);
    a.vPosition = {1, 2, 3, 1};
    VECTOR4 p{9, 9, 9, 9};
    a.GetAttachment(ATTACH_MUZZLE, 0, &p);
    EXPECT_NEAR(p.x, 1 + node->Centre.x, 1e-5f);
    EXPECT_NEAR(p.y, 2 + node->Centre.y, 1e-5f);
    EXPECT_NEAR(p.z, 3 + node->Centre.z, 1e-5f);
    a.GetAttachment(ATTACH_MUZZLE, 1, &p); // no muzzle02
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 0.0f);
    // Animation of a .msh actor runs through its range.
    a.Draw(0xFFFFFFFF, DRAWF_ANIMATE);
    EXPECT_NEAR(a.fTime, a.Common()->fFrameTime, 1e-6f);
}
} // namespace
namespace
{
// An actor outliving the renderer: its model's textures and buffers went
// with the renderer and are not handed back a second time.
TEST_F(ActorGLTest, ModelFreedAfterRendererShutdown)
{
    CActor* a = new CActor((*s_dir / "nodes.msh").c_str());
    ASSERT_NE(a->pModel, nullptr);
    ShutdownRenderer();
    delete a;
    ASSERT_TRUE(StartMeshRenderer(64, 0.9f, VECTOR4{0.6f, 1.4f, -4.0f, 1}));
}
} // namespace
