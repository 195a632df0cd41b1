// The emitter manager on a headless GL context: its textures and buffer,
// the list operations, updating with auto-removal, the two drawing passes,
// weather frames read back, and a full quad buffer.
#include "FrameTestUtil.h"
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Render/Draw2D.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Scene/Camera.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
const int W = 256, H = 144;
const u8 kGrey = 64;

// An emitter that records what the manager asks of it.
class FakeEmitter : public CEmitter
{
public:
    FakeEmitter(std::vector<std::string>* log, std::string name, u32 pass)
        : pLog(log), szName(std::move(name))
    {
        dwBlendPass = pass;
    }
    void Release() override { ++iReleases; }
    u32 Update() override
    {
        ++iUpdates;
        return dwUpdateResult;
    }
    u32 Render(int*) override
    {
        if (pLog)
            pLog->push_back(szName + " blend " + std::to_string(RenderState.dwBlendMode));
        return dwRenderResult;
    }
    std::vector<std::string>* pLog;
    std::string szName;
    u32 dwUpdateResult = 1, dwRenderResult = 1;
    int iUpdates = 0, iReleases = 0;
};

class ParticlesTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        InitMathConstants();
        fFI = 1.0f;
        bFrameCap = 0;
        bParticles = 1;
        pCamera = nullptr;
        clock.reset(new CGameClock());
        pGameClock = clock.get();
        SetRandSeed(99);
        mgr.reset(new CEmitterManager());
        Clear();
        Begin2D(0.0f, (f32)W, 0.0f, (f32)H);
    }
    void TearDown() override
    {
        if (started)
            End2D();
        mgr.reset();
        pGameClock = nullptr;
        clock.reset();
        RendererFixture::TearDown();
    }
    static void Clear(u8 level = kGrey)
    {
        glViewport(0, 0, W, H);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(level / 255.0f, level / 255.0f, level / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Pixels that differ from the background, and whether any channel of
    // any pixel is darker than it.
    static void Survey(u8 level, int* changed, bool* darker)
    {
        std::vector<u8> px = ReadTopDown(W, H);
        *changed = 0;
        *darker = false;
        for (size_t i = 0; i < px.size(); i += 4)
        {
            bool differs = false;
            for (int c = 0; c < 3; ++c)
            {
                differs |= px[i + c] != level;
                *darker |= px[i + c] < level;
            }
            *changed += differs;
        }
    }
    FakeEmitter* AddFake(std::vector<std::string>* log, const std::string& name, u32 pass)
    {
        auto* e = new FakeEmitter(log, name, pass);
        mgr->pEmitters->Add(e);
        return e;
    }
    // A screen-space single emitter with one particle of size px at (x, y)
    // pixels from the top left, colour (r, g, b, a).
    CSingleEmitter* OneParticle(f32 x, f32 y, f32 size, const f32 (&colour)[4])
    {
        CSingleEmitter* e = mgr->AddSingleEmitter(nullptr);
        e->bScreenSpace = 1;
        e->vPos = VECTOR4{x, y, 0.0f, 1.0f};
        e->vSpeed = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
        e->vSpread = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
        e->fSize = size;
        for (int i = 0; i < 4; ++i)
            e->cBeg[i] = e->cEnd[i] = colour[i];
        e->Update();
        e->bEmit = 0;
        e->Update(); // the particle takes its alpha
        return e;
    }

    std::unique_ptr<CGameClock> clock;
    std::unique_ptr<CEmitterManager> mgr;
};

TEST_F(ParticlesTest, ManagerLoadsItsTexturesAndMakesTheQuadBuffer)
{
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(mgr->hTextures[i], nullptr) << "Data/Res/Tex/Particle0" << i + 1 << ".png NOT found";
        EXPECT_EQ(GetTextureFlags(mgr->hTextures[i]), PARTICLE_TEXTURE_FLAGS);
        char name[40];
        snprintf(name, sizeof(name), "data/res/tex/particle%02d", i + 1);
        EXPECT_STREQ(GetTextureName(mgr->hTextures[i]), name);
    }
    // Shared only with loads of the same flags.
    HTEX same = LoadTexture("Data/Res/Tex/Particle01", PARTICLE_TEXTURE_FLAGS, nullptr);
    HTEX other = LoadTexture("Data/Res/Tex/Particle01", 0, nullptr);
    EXPECT_EQ(same, mgr->hTextures[0]);
    EXPECT_NE(other, mgr->hTextures[0]);
    ReleaseTexture(same);
    ReleaseTexture(other);

    ASSERT_NE(mgr->pQuads, nullptr);
    EXPECT_EQ(mgr->pQuads->dwStride, 24u);
    EXPECT_EQ(mgr->pQuads->dwVertexCount, 16384u);
    EXPECT_EQ(mgr->pQuads->dwIndexCount, 24576u);
    EXPECT_EQ(mgr->pQuads->dwAttribs, (u32)(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0));
    EXPECT_EQ(mgr->pQuads->pIndices[6 * 4095 + 5], 4 * 4095 + 3);
}

TEST_F(ParticlesTest, AddOperationsListTheirEmittersInOrder)
{
    const VECTOR4 at = {0.0f, 0.0f, 0.0f, 1.0f};
    CEmitter* made[] = {mgr->AddSnow(mgr->hTextures[0]),   mgr->AddRain(mgr->hTextures[6]),
                        mgr->AddFog(mgr->hTextures[7]),    mgr->AddSingleEmitter(nullptr),
                        mgr->AddBonusEmitter(nullptr, at), mgr->AddExpl1(nullptr, at),
                        mgr->AddExpl2(nullptr, at),        mgr->AddExpl3(nullptr, at),
                        mgr->AddExpl4(nullptr, at)};
    const u32 passes[] = {2, 2, 1, 2, 2, 2, 2, 2, 2};
    ASSERT_EQ(mgr->pEmitters->dwCount, 9u);
    CEmitter* e = mgr->pEmitters->pHead;
    for (int i = 0; i < 9; ++i, e = e->next)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(e, made[i]);
        EXPECT_EQ(e->bActive, 1u);
        EXPECT_EQ(e->bAutoRemove, 1u);
        EXPECT_EQ(e->bManualRender, 0u);
        EXPECT_EQ(e->dwBlendPass, passes[i]);
        EXPECT_TRUE(mgr->Contains(e));
    }
    EXPECT_EQ(made[2]->bScreenSpace, 1u) << "fog is screen space";
    EXPECT_EQ(made[0]->bScreenSpace, 0u);
    mgr->Remove(made[4]);
    mgr->Remove(nullptr);
    EXPECT_FALSE(mgr->Contains(made[4]));
    EXPECT_EQ(mgr->pEmitters->dwCount, 8u);
    mgr->RemoveAll();
    for (CEmitter* m : made)
        EXPECT_FALSE(mgr->Contains(m));
    EXPECT_EQ(mgr->pEmitters->dwCount, 0u);
}

TEST_F(ParticlesTest, UpdateRemovesOnlyFinishedAutoRemoveEmitters)
{
    FakeEmitter* keep = AddFake(nullptr, "keep", 2);
    FakeEmitter* done = AddFake(nullptr, "done", 2);
    FakeEmitter* held = AddFake(nullptr, "held", 2);
    FakeEmitter* idle = AddFake(nullptr, "idle", 2);
    done->dwUpdateResult = 0;
    held->dwUpdateResult = 0;
    held->bAutoRemove = 0;
    idle->bActive = 0;
    idle->dwUpdateResult = 0;
    mgr->Update();
    EXPECT_FALSE(mgr->Contains(done));
    EXPECT_TRUE(mgr->Contains(keep));
    EXPECT_TRUE(mgr->Contains(held));
    EXPECT_TRUE(mgr->Contains(idle));
    mgr->Update();
    EXPECT_EQ(keep->iUpdates, 2);
    EXPECT_EQ(held->iUpdates, 2) << "a finished emitter that is kept goes on being updated";
    EXPECT_EQ(idle->iUpdates, 0);
    // A real one: the take sparkle ends when its last particle has faded.
    CSingleEmitter* s = mgr->AddSingleEmitter(nullptr);
    s->cBeg[3] = s->cEnd[3] = 0.0f;
    mgr->Update();
    s->bEmit = 0;
    for (int i = 0; i < 5; ++i)
        mgr->Update();
    EXPECT_TRUE(mgr->Contains(s));
    mgr->Update();
    EXPECT_FALSE(mgr->Contains(s));
}

// Every emitter of pass 1 in list order, then every one of pass 2; each
// pass under its own blend mode; manual ones only through RenderOne.
TEST_F(ParticlesTest, RenderAllDrawsTheAlphaPassThenTheAdditivePass)
{
    std::vector<std::string> log;
    AddFake(&log, "a2", 2);
    AddFake(&log, "b1", 1);
    FakeEmitter* manual = AddFake(&log, "m1", 1);
    manual->bManualRender = 1;
    AddFake(&log, "c2", 2);
    AddFake(&log, "d1", 1);
    const u32 blend = RenderState.dwBlendMode, depthWrite = RenderState.bDepthWrite;
    mgr->RenderAll();
    const std::vector<std::string> expected = {"b1 blend 1", "d1 blend 1", "a2 blend 2", "c2 blend 2"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(RenderState.dwBlendMode, blend);
    EXPECT_EQ(RenderState.bDepthWrite, depthWrite);
    log.clear();
    mgr->RenderOne(manual);
    EXPECT_EQ(log, std::vector<std::string>{"m1 blend 1"});
    log.clear();
    bParticles = 0;
    mgr->RenderAll();
    mgr->RenderOne(manual);
    EXPECT_TRUE(log.empty());
}

TEST_F(ParticlesTest, FinishedEmittersGoWhileDrawing)
{
    std::vector<std::string> log;
    FakeEmitter* before = AddFake(&log, "before", 2);
    FakeEmitter* done = AddFake(&log, "done", 2);
    FakeEmitter* after = AddFake(&log, "after", 2);
    FakeEmitter* kept = AddFake(&log, "kept", 1);
    done->dwRenderResult = 0;
    kept->dwRenderResult = 0;
    kept->bAutoRemove = 0;
    mgr->RenderAll();
    EXPECT_FALSE(mgr->Contains(done));
    EXPECT_TRUE(mgr->Contains(kept));
    EXPECT_EQ(log.size(), 4u);
    // RenderOne removes the one it draws and nothing else.
    after->dwRenderResult = 0;
    log.clear();
    mgr->RenderOne(after);
    EXPECT_EQ(log, std::vector<std::string>{"after blend 2"});
    EXPECT_FALSE(mgr->Contains(after));
    ASSERT_EQ(mgr->pEmitters->dwCount, 2u);
    EXPECT_EQ(mgr->pEmitters->pHead, before);
    EXPECT_EQ(mgr->pEmitters->pTail, kept);
    // The spark burst is over after 29 frames and is then removed.
    CExpl1* burst = mgr->AddExpl1(nullptr, VECTOR4{0.0f, 0.0f, 0.0f, 1.0f});
    for (int i = 0; i < 28; ++i)
        mgr->RenderAll();
    EXPECT_TRUE(mgr->Contains(burst));
    mgr->RenderAll();
    EXPECT_FALSE(mgr->Contains(burst));
}

// The pixels prove the blend modes and their order: red at half alpha
// added to black gives 128; white at half alpha blended over that gives
// 191 where the additive pass came first, 255 where it came second.
TEST_F(ParticlesTest, TheTwoPassesBlendInOrderOnScreen)
{
    Clear(0);
    const f32 red[4] = {1.0f, 0.0f, 0.0f, 0.5f};
    OneParticle(W / 2.0f, H / 2.0f, 40.0f, red);
    CFog* fog = mgr->AddFog(nullptr);
    fog->vPos = VECTOR4{0.0f, 0.0f, 0.0f, 0.0f};
    fog->dwColour = 0x80FFFFFFu;
    const u32 tris = RenderState.dwTriangles;
    mgr->RenderAll();
    EXPECT_EQ(RenderState.dwTriangles - tris, 4u);
    const u32 centre = PixelTop(W / 2, H / 2, H);
    EXPECT_EQ(centre & 0xFF, 255u);
    EXPECT_NEAR((int)((centre >> 8) & 0xFF), 128, 2);
    const u32 corner = PixelTop(2, 2, H);
    EXPECT_NEAR((int)(corner & 0xFF), 128, 2) << "the fog covers the screen";
}

// The weather as the game draws it: manual emitters drawn by RenderOne,
// with their own textures, read back. Additive weather never darkens.
TEST_F(ParticlesTest, WeatherFramesReadBack)
{
    const struct
    {
        const char* name;
        int kind; // 0 snow, 1 rain, 2 fog
        int texture;
        bool additive;
    } cases[] = {{"snow", 0, 0, true}, {"rain", 1, 6, true}, {"fog", 2, 7, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEmitter* e = c.kind == 0   ? (CEmitter*)mgr->AddSnow(mgr->hTextures[c.texture])
                      : c.kind == 1 ? (CEmitter*)mgr->AddRain(mgr->hTextures[c.texture])
                                    : (CEmitter*)mgr->AddFog(mgr->hTextures[c.texture]);
        e->bScreenSpace = 1;
        e->bManualRender = 1;
        if (c.kind == 2)
            static_cast<CFog*>(e)->vPos.x = 0.0f;
        for (u32 t = 1; t <= 150; ++t)
        {
            clock->dwTime = t;
            mgr->Update();
        }
        Clear();
        mgr->RenderAll();
        int changed = 0;
        bool darker = false;
        Survey(kGrey, &changed, &darker);
        EXPECT_EQ(changed, 0) << "a manual emitter is left to RenderOne";
        mgr->RenderOne(e);
        Survey(kGrey, &changed, &darker);
        EXPECT_GT(changed, 20);
        if (c.additive)
            EXPECT_FALSE(darker);
        else
            EXPECT_LT(changed, W * H + 1);
        EXPECT_TRUE(mgr->Contains(e));
        mgr->Remove(e);
    }
}

// Screen-space flakes are 5 to 9.5 pixels wide around the view's middle.
TEST_F(ParticlesTest, ScreenSnowQuadsMeasureFiveToNineAndAHalfPixels)
{
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    View2D.fLeft = 0.0f;
    View2D.fRight = 1280.0f;
    View2D.fBottom = 0.0f;
    View2D.fTop = 720.0f;
    CSnow* snow = mgr->AddSnow(mgr->hTextures[0]);
    snow->bScreenSpace = 1;
    for (int i = 0; i < 300; ++i)
        mgr->Update();
    ASSERT_GT(snow->pFlakes->dwCount, 50u);
    mgr->RenderAll();
    ASSERT_EQ(mgr->iQuadCursor, (int)snow->pFlakes->dwCount);
    const tagPARTICLEVERTEX* v = (const tagPARTICLEVERTEX*)mgr->pQuads->pVertices;
    const tagSNOWFLAKE* f = snow->pFlakes->pHead;
    for (u32 q = 0; q < snow->pFlakes->dwCount; ++q, v += 4, f = f->next)
    {
        // Corner 0 is P - R + U: in screen space U goes down the screen.
        const f32 w = v[1].x - v[0].x, h = v[3].y - v[0].y;
        ASSERT_GE(w, 5.0f - 1e-3f);
        ASSERT_LE(w, 9.5f + 1e-3f);
        ASSERT_NEAR(w, h, 1e-3f);
        // GL y = 360 - flake y: the flake's y grows downward from the middle.
        EXPECT_NEAR((v[0].x + v[1].x) / 2, 640.0f + f->vPos.x, 1e-3f);
        EXPECT_NEAR((v[0].y + v[3].y) / 2, 360.0f - f->vPos.y, 1e-3f);
        EXPECT_EQ(v[0].u, 0.0f);
        EXPECT_EQ(v[2].v, 1.0f);
    }
}

// More particles than the buffer holds: the quads past 4096 are skipped
// for the frame (ASan watches the buffer's end), the fog finds no slot.
TEST_F(ParticlesTest, AFullBufferDropsTheSurplusQuads)
{
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<CSingleEmitter*> many;
    for (int i = 0; i < 3; ++i)
    {
        CSingleEmitter* e = OneParticle(10.0f, 10.0f, 2.0f, white);
        e->fRate = 2000.0f;
        e->fDecay = 0.0f;
        e->bEmit = 1;
        e->Update();
        e->bEmit = 0;
        ASSERT_GE(e->pParticles->dwCount, 2000u);
        many.push_back(e);
    }
    const u32 tris = RenderState.dwTriangles;
    mgr->RenderAll();
    EXPECT_EQ(mgr->iQuadCursor, PARTICLE_QUADS);
    EXPECT_EQ(RenderState.dwTriangles - tris, 2u * PARTICLE_QUADS);
    for (CSingleEmitter* e : many)
        EXPECT_TRUE(mgr->Contains(e));

    CFog* fog = mgr->AddFog(nullptr);
    int cursor = PARTICLE_QUADS;
    EXPECT_EQ(fog->Render(&cursor), 1u);
    EXPECT_EQ(cursor, PARTICLE_QUADS);
    cursor = PARTICLE_QUADS - 1;
    EXPECT_EQ(fog->Render(&cursor), 1u);
    EXPECT_EQ(cursor, PARTICLE_QUADS - 1) << "the fog keeps the cursor it was given";
    EXPECT_EQ(many[0]->Render(&cursor), 1u);
    EXPECT_EQ(cursor, PARTICLE_QUADS);
    cursor = -5;
    EXPECT_EQ(many[0]->Render(&cursor), 1u);
    EXPECT_EQ(cursor, -5);
}
} // namespace
