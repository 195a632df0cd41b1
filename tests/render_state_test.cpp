// The render-state block: applying calls GL only for fields that differ
// (counted by a stand-in for the GL entry points the block uses and by the
// block's own counter), GL state after random blocks matches them, the
// alpha-test rules, the culling modes, the transforms and their upload to
// the built-in programs, fog, and the skinning switch.
#include "GLContext.h"
#include "GLIntercept.h"
#include "RenderTestLog.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"
#include "Render/VertexBuffer.h"
#include "Scene/Camera.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>


#include <cmath>
#include <cstring>
#include <random>

// Every GL entry point ApplyRenderState may call, counted and passed on.
namespace
{
int g_glCalls = 0;
} // namespace

extern "C" {
void GL_APIENTRY glEnable(GLenum cap)
{
    static auto f = RealGL<void (*)(GLenum)>("glEnable");
    ++g_glCalls;
    f(cap);
}
void GL_APIENTRY glDisable(GLenum cap)
{
    static auto f = RealGL<void (*)(GLenum)>("glDisable");
    ++g_glCalls;
    f(cap);
}
void GL_APIENTRY glBlendFunc(GLenum s, GLenum d)
{
    static auto f = RealGL<void (*)(GLenum, GLenum)>("glBlendFunc");
    ++g_glCalls;
    f(s, d);
}
void GL_APIENTRY glDepthMask(GLboolean m)
{
    static auto f = RealGL<void (*)(GLboolean)>("glDepthMask");
    ++g_glCalls;
    f(m);
}
void GL_APIENTRY glDepthFunc(GLenum fn)
{
    static auto f = RealGL<void (*)(GLenum)>("glDepthFunc");
    ++g_glCalls;
    f(fn);
}
void GL_APIENTRY glFrontFace(GLenum mode)
{
    static auto f = RealGL<void (*)(GLenum)>("glFrontFace");
    ++g_glCalls;
    f(mode);
}
}

namespace
{
class RenderStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GL_CONTEXT_OR_SKIP(ctx, 32, 32);
        // Zeroing the live block before the defaults go in means no earlier test's state carries
        // over; dwStateChanges is a field of the block, so it restarts from zero too.
        memset(&RenderState, 0, sizeof(RenderState));
        // The screen size matches the 32x32 context made above, with a 32-bit depth.
        OSEnv.dwWidth = 32;
        OSEnv.dwHeight = 32;
        OSEnv.dwDepth = 32;
        InitRenderDefaults();
        // InitRenderer reports success as 1; the remaining tests assume the renderer, its programs
        // and its shader master exist.
        ASSERT_EQ(InitRenderer(), 1);
    }
    void TearDown() override
    {
        // SetUp may stop before InitRenderer when no context could be had, so shutdown runs only
        // with a valid context.
        if (ctx.IsValid())
            ShutdownRenderer();
    }
    GLContext ctx;
    RenderTestLog log;
};

// Reads one integer of GL state; v stays 0 if the query writes nothing.
GLint GetInt(GLenum e)
{
    GLint v = 0;
    glGetIntegerv(e, &v);
    return v;
}

// GL's state equals what the block says.
void ExpectGLMatches(const tagRENDERSTATE& b, const std::string& what)
{
    // Only the four blend modes this file applies are checked here. Mode 3 is only recorded and
    // never reaches GL, so other values leave blending unchecked.
    switch (b.dwBlendMode)
    {
    case 0:
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << what;
        break;
    case 1:
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << what;
        EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA) << what;
        EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA) << what;
        break;
    case 2:
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << what;
        EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA) << what;
        EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE) << what;
        break;
    case 4:
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << what;
        EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ONE) << what;
        EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_COLOR) << what;
        break;
    }
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) != 0, b.bDepthTest != 0) << what;
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    // Only the low byte of bDepthWrite decides the expected mask, so a value such as 0x100 expects
    // writes off.
    EXPECT_EQ(mask != 0, (b.bDepthWrite & 0xFF) != 0) << what;
    EXPECT_EQ((u32)GetInt(GL_DEPTH_FUNC), b.dwDepthFunc) << what;
    // A front face of 0 means culling off. Any other value is itself the GL winding (GL_CW or
    // GL_CCW) and expects culling on.
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, b.dwFrontFace != 0) << what;
    if (b.dwFrontFace)
    {
        EXPECT_EQ((u32)GetInt(GL_FRONT_FACE), b.dwFrontFace) << what;
    }
}
} // namespace

TEST_F(RenderStateTest, SameBlockTwiceMakesNoCall)
{
    tagRENDERSTATE b;
    GetRenderState(&b);
    u32 changes = RenderState.dwStateChanges;
    // The counter is zeroed after GetRenderState, so only calls made by ApplyRenderState are
    // measured.
    g_glCalls = 0;
    ApplyRenderState(&b);
    EXPECT_EQ(g_glCalls, 0);
    EXPECT_EQ(RenderState.dwStateChanges, changes);

    // Given the counts expected below, each of these five fields differs from the defaults
    // InitRenderDefaults left.
    b.dwBlendMode = 2;
    b.bDepthTest = 0;
    b.dwDepthFunc = GL_LESS;
    b.bDepthWrite = 0;
    b.dwFrontFace = GL_CCW;
    ApplyRenderState(&b);
    // Blend enable plus blend function, depth-test disable, depth function, depth mask, then front
    // face plus cull enable: seven GL calls in all, but five changes, one per field.
    EXPECT_EQ(g_glCalls, 2 + 1 + 1 + 1 + 2);
    EXPECT_EQ(RenderState.dwStateChanges, changes + 5);
    g_glCalls = 0;
    for (int i = 0; i < 100; ++i)
        ApplyRenderState(&b);
    EXPECT_EQ(g_glCalls, 0) << "the second apply of the same block calls nothing";
    EXPECT_EQ(RenderState.dwStateChanges, changes + 5);
    ExpectGLMatches(b, "applied");
}

TEST_F(RenderStateTest, RandomBlocksMatchGL)
{
    // A fixed seed makes any failing block number reproducible.
    std::mt19937 rng(1234);
    const u32 blends[] = {0, 1, 2, 4};
    const u32 funcs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    const u32 faces[] = {0, GL_CW, GL_CCW};
    // The scissor box and switch are saved so the end of the test can show 300 applies left them
    // alone.
    GLint scissor[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    bool scissorOn = glIsEnabled(GL_SCISSOR_TEST);
    for (int i = 0; i < 300; ++i)
    {
        tagRENDERSTATE b;
        GetRenderState(&b);
        b.dwBlendMode = blends[rng() % 4];
        b.bDepthTest = rng() % 2;
        b.bDepthWrite = rng() % 2;
        b.dwDepthFunc = funcs[rng() % 8];
        b.dwFrontFace = faces[rng() % 3];
        b.dwStateTag = rng() % 4;
        ApplyRenderState(&b);
        ExpectGLMatches(b, "block " + std::to_string(i));
        // Fields laid out before bWireframe must equal the applied block byte for byte. bWireframe
        // and what follows it are left out because bWireframe is never applied.
        EXPECT_EQ(memcmp(&b, &RenderState, offsetof(tagRENDERSTATE, bWireframe)), 0) << "the live block follows";
    }
    // The block never touches the scissor.
    GLint after[4];
    glGetIntegerv(GL_SCISSOR_BOX, after);
    EXPECT_EQ(memcmp(scissor, after, sizeof(after)), 0);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) != 0, scissorOn);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderStateTest, ReappliedAfterTheCacheIsReset)
{
    tagRENDERSTATE b;
    GetRenderState(&b);
    b.dwBlendMode = 0;
    // The block's blend mode is now 0, so setting 1 below would normally be the only change.
    ApplyRenderState(&b);
    ASSERT_FALSE(glIsEnabled(GL_BLEND));
    // Zeroing the live block (as the renderer's shutdown does) makes every
    // non-zero field of the next block differ: all of them are applied again.
    glEnable(GL_BLEND);
    glDepthFunc(GL_NEVER);
    memset(&RenderState, 0, sizeof(RenderState));
    b.dwBlendMode = 1;
    g_glCalls = 0;
    ApplyRenderState(&b);
    EXPECT_GT(g_glCalls, 0);
    ExpectGLMatches(b, "after reset");
}

TEST_F(RenderStateTest, RecordedOnlyFieldsAndAlphaRules)
{
    tagRENDERSTATE b;
    GetRenderState(&b);
    bool blend = glIsEnabled(GL_BLEND);
    u32 changes = RenderState.dwStateChanges;
    g_glCalls = 0;
    b.dwBlendMode = 3;
    // Mode 3 counts as a change but calls no GL, so GL_BLEND keeps whatever state it had.
    ApplyRenderState(&b);
    EXPECT_EQ(RenderState.dwStateChanges, changes + 1);
    EXPECT_EQ(g_glCalls, 0);
    EXPECT_EQ(glIsEnabled(GL_BLEND) != 0, blend) << "mode 3 is recorded only";

    // Alpha test while not allowed: counted, stays off, and counts again.
    ASSERT_EQ(RenderState.bAlphaTestAllowed, 0u);
    b.bAlphaTest = 1;
    changes = RenderState.dwStateChanges;
    ApplyRenderState(&b);
    EXPECT_EQ(RenderState.dwStateChanges, changes + 1);
    // The refused alpha test leaves the live field at 0. The same block therefore differs again on
    // the next apply and counts once more.
    EXPECT_EQ(RenderState.bAlphaTest, 0u);
    ApplyRenderState(&b);
    EXPECT_EQ(RenderState.dwStateChanges, changes + 2);
    SetAlphaTestAllowed(1);
    ApplyRenderState(&b);
    EXPECT_EQ(RenderState.bAlphaTest, 1u);
    // Withdrawing permission also turns off an alpha test that is already on, and SetAlphaTest
    // cannot turn it back on while permission is off.
    SetAlphaTestAllowed(0);
    EXPECT_EQ(RenderState.bAlphaTest, 0u);
    SetAlphaTest(1);
    EXPECT_EQ(RenderState.bAlphaTest, 0u);

    // Reference or function: two changes, the alpha value follows.
    changes = RenderState.dwStateChanges;
    GetRenderState(&b);
    b.dwAlphaRef = 51;
    ApplyRenderState(&b);
    // A reference of 51 is 51/255 = 0.2, which becomes the material's alpha value. Each reference
    // or function change counts as two state changes.
    EXPECT_EQ(RenderState.dwStateChanges, changes + 2);
    EXPECT_FLOAT_EQ(MaterialColours.fAlphaValue, 0.2f);
    b.dwAlphaFunc = GL_GREATER;
    ApplyRenderState(&b);
    EXPECT_EQ(RenderState.dwStateChanges, changes + 4);

    // Texturing, raw binding, wrap modes and the second tag: one change each, no GL.
    changes = RenderState.dwStateChanges;
    g_glCalls = 0;
    b.bTexturing = 0;
    b.bRawBind = 1;
    b.dwWrapS = GL_CLAMP_TO_EDGE;
    b.dwWrapT = GL_CLAMP_TO_EDGE;
    b.dwStateTag2 = 7;
    b.bWireframe = 1; // never applied
    ApplyRenderState(&b);
    // Five changes for five fields: texturing, raw binding, both wrap modes and the second tag.
    // The wireframe flag adds none.
    EXPECT_EQ(RenderState.dwStateChanges, changes + 5);
    EXPECT_EQ(g_glCalls, 0);
    EXPECT_EQ(RenderState.bWireframe, 0u);
}

TEST_F(RenderStateTest, CullModes)
{
    struct Case
    {
        u32 mode;
        bool cull;
        GLint face;
    };
    // Modes 1 to 3 choose no culling, CCW and CW. The GL winding values are taken as given. Both 0
    // and the unknown 77 cull with CCW.
    const Case cases[] = {{1, false, 0}, {2, true, GL_CCW}, {3, true, GL_CW}, {GL_CW, true, GL_CW},
                          {GL_CCW, true, GL_CCW}, {0, true, GL_CCW}, {77, true, GL_CCW}};
    for (const Case& c : cases)
    {
        // GL starts on the winding opposite to the expected one, so a passing check proves
        // SetCullMode wrote it.
        glFrontFace(c.face == GL_CW ? GL_CCW : GL_CW);
        u32 changes = RenderState.dwStateChanges;
        u32 front = RenderState.dwFrontFace;
        SetCullMode(c.mode);
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != 0, c.cull) << c.mode;
        if (c.cull)
        {
            EXPECT_EQ(GetInt(GL_FRONT_FACE), c.face) << c.mode;
        }
        EXPECT_EQ(RenderState.dwStateChanges, changes + 1);
        // SetCullMode changes GL and the counter but not the block's own front face, so the next
        // ApplyRenderState still compares against the old value.
        EXPECT_EQ(RenderState.dwFrontFace, front) << "the block keeps its front face";
    }
}

namespace
{
// The offset goes in elements 12 to 14, the last column in GL's column-major layout.
MATRIX4 Translation(f32 x, f32 y, f32 z)
{
    MATRIX4 m;
    MatIdentity(m.m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

MATRIX4 Scale(f32 s)
{
    MATRIX4 m;
    MatIdentity(m.m);
    m.m[0] = m.m[5] = m.m[10] = s;
    return m;
}

void ExpectUniformMatrix(const tagGLPROGRAM& p, GLint loc, const MATRIX4& m, const char* what)
{
    // An ASSERT inside a helper returns only from the helper, so the calling test carries on.
    ASSERT_NE(loc, -1) << what;
    f32 v[16];
    glGetUniformfv(p.dwProgram, loc, v);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(v[i], m.m[i]) << what << " element " << i;
}

void ExpectAttrib(GLuint index, const f32* expect, const char* what)
{
    f32 v[4];
    // Reads the constant value of a generic attribute, set without an array.
    glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, v);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(v[i], expect[i]) << what << " attribute " << index << "." << i;
}
} // namespace

TEST_F(RenderStateTest, TransformsReachBasicAndSkinning)
{
    // World-view is view times world. With these values its translation is (1, 2, 3 - 5) = (1, 2,
    // -2). matMain is projection times view and leaves the world out.
    MATRIX4 view = Translation(0, 0, -5), proj = Scale(0.5f), world = Translation(1, 2, 3);
    u32 views = RenderState.dwViewChanges, projs = RenderState.dwProjChanges, worlds = RenderState.dwWorldChanges;
    // Sprite is made current so the test can show both Basic and the current program receive the
    // matrices.
    SetCurrentProgram(&glpSprite);
    SetWorld(&world);
    SetView(&view);
    SetProjection(&proj);
    EXPECT_EQ(RenderState.dwViewChanges, views + 1);
    EXPECT_EQ(RenderState.dwProjChanges, projs + 1);
    EXPECT_EQ(RenderState.dwWorldChanges, worlds + 1);
    MATRIX4 wv, main;
    MatMultiply(view.m, world.m, wv.m);
    MatMultiply(proj.m, view.m, main.m);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ(matWorldView.m[i], wv.m[i]);
        EXPECT_FLOAT_EQ(matMain.m[i], main.m[i]);
    }
    ExpectUniformMatrix(glpBasic, glpBasic.mWorldView, wv, "Basic world-view");
    ExpectUniformMatrix(glpBasic, glpBasic.mProjection, proj, "Basic projection");
    ExpectUniformMatrix(glpSprite, glpSprite.mWorldView, wv, "current program world-view");
    ExpectUniformMatrix(glpSprite, glpSprite.mProjection, proj, "current program projection");
    EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), (GLint)glpSprite.dwProgram) << "the current program stays current";
    // Skinning, linked on its first selection after the matrices were set,
    // gets them then; from there on it gets them as they change.
    EXPECT_EQ(glpSkinning.dwProgram, 0u) << "skinning linked before it was used";
    SelectSkinning(1);
    ExpectUniformMatrix(glpSkinning, glpSkinning.mWorldView, wv, "Skinning world-view");
    ExpectUniformMatrix(glpSkinning, glpSkinning.mProjection, proj, "Skinning projection");
    SelectSkinning(0);
    // Skinning is no longer selected yet still gets the new world-view: world times world, a
    // translation of (2, 4, 6).
    SetView(&world);
    MatMultiply(world.m, world.m, wv.m);
    ExpectUniformMatrix(glpSkinning, glpSkinning.mWorldView, wv, "Skinning world-view after a change");
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderStateTest, InstancingSendsWorldViewAsAttributes)
{
    MATRIX4 view = Translation(0, 0, -5), world = Translation(1, 2, 3);
    SetView(&view);
    // With instancing on, SetWorld writes the world-view as constant attributes 9 to 12, one
    // column each.
    RenderState.bInstancing = 1;
    SetWorld(&world);
    MATRIX4 wv;
    MatMultiply(view.m, world.m, wv.m);
    for (int i = 0; i < 4; ++i)
        ExpectAttrib(9 + i, &wv.m[4 * i], "SetWorld");
    u32 worlds = RenderState.dwWorldChanges;
    // The direct form sends the world matrix unmultiplied by the view.
    SetWorldDirect(&world);
    for (int i = 0; i < 4; ++i)
        ExpectAttrib(9 + i, &world.m[4 * i], "SetWorldDirect");
    EXPECT_EQ(RenderState.dwWorldChanges, worlds) << "the direct form is not counted";
    // The flag was set by hand and is cleared so it cannot reach later tests.
    RenderState.bInstancing = 0;
}

TEST_F(RenderStateTest, FogValues)
{
    fFogStart = 0.75f;
    fFogEnd = 1.0f;
    fFogDensity = 1.0f;
    dwFogColour = 0xFF804020u; // R 0x20, G 0x40, B 0x80, A 0xFF
    SetCurrentProgram(&glpBasic);
    SetFog(1);
    // No camera: the far distance is 1.
    EXPECT_FLOAT_EQ(FogData[0], 1.0f);
    EXPECT_FLOAT_EQ(FogData[1], 0.75f);
    EXPECT_FLOAT_EQ(FogData[2], 1.0f);
    // The slope is 1 / (end - start) = 1 / 0.25 = 4. With the camera below it is 1 / (300 - 225) =
    // 1/75.
    EXPECT_FLOAT_EQ(FogData[3], 4.0f);
    f32 clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[0], 0x20 / 255.0f, 1e-6);
    EXPECT_NEAR(clear[2], 0x80 / 255.0f, 1e-6);
    // The expected value is -(0.75 squared) times 1.4426950, the base-2 logarithm of e.
    EXPECT_NEAR(MaterialColours.fFogValue, -0.5625f * 1.4426950f, 1e-6);

    // With the camera set, the range is a fraction of the active camera's
    // far distance; without it, far 1 again.
    {
        // The camera set lasts only for this block; pCamera is the active camera while it exists.
        CCameraSet cameras;
        pCamera->fFar = 300.0f;
        SetFog(1);
        EXPECT_FLOAT_EQ(FogData[1], 225.0f);
        EXPECT_FLOAT_EQ(FogData[2], 300.0f);
        EXPECT_FLOAT_EQ(FogData[3], 1.0f / 75.0f);
    }
    SetFog(1);
    EXPECT_FLOAT_EQ(FogData[2], 1.0f);

    // An empty range has no slope and no division by zero.
    fFogStart = fFogEnd = 0.5f;
    // With start equal to end, the expectations are a slope of 0 and finite start and end values.
    SetFog(1);
    EXPECT_FLOAT_EQ(FogData[3], 0.0f);
    EXPECT_TRUE(std::isfinite(FogData[1]) && std::isfinite(FogData[2]));

    // Off: opaque black whatever the colour.
    SetFog(0);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[1], 0.0f);
    EXPECT_EQ(clear[2], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_EQ(FogData[0], 0.0f);
}

TEST_F(RenderStateTest, BuiltinProgramsAndSkinning)
{
    // CreateBuiltinPrograms (run by the shader master's Init) left Basic
    // current with its constants; the lighting set-up then pushed the
    // renderer's lighting switch (on).
    EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), (GLint)glpBasic.dwProgram);
    f32 v[4];
    glGetUniformfv(glpBasic.dwProgram, glpBasic.LightCtrl, v);
    // The first component of LightCtrl follows the renderer's lighting switch; the second is
    // expected to be 1.
    EXPECT_EQ(v[0], RenderState.bLighting ? 1.0f : 0.0f);
    EXPECT_EQ(v[1], 1.0f);
    GLint unit = -1;
    glGetUniformiv(glpBasic.dwProgram, glpBasic.sDiffuse, &unit);
    EXPECT_EQ(unit, 0);
    ASSERT_NE(pPostEffectShader, nullptr) << "the bloom is the post-effect shader";
    // The bloom's type is expected to be 4.
    EXPECT_EQ(pPostEffectShader->dwType, 4u);
    EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), (GLint)glpBasic.dwProgram) << "the bloom's links leave Basic current";

    // Lighting is switched on first so the return to Basic below can show the switch being pushed
    // again.
    RenderState.bLighting = 1;
    SelectSkinning(1);
    EXPECT_EQ(pglpCurrent, &glpSkinning);
    EXPECT_EQ(GetInt(GL_CURRENT_PROGRAM), (GLint)glpSkinning.dwProgram);
    GLint on = 0;
    // Attributes 5 and 6 are bits 5 and 6 of the array cache, mask 0x60.
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 1);
    glGetVertexAttribiv(6, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(RenderState.dwEnabledArrays & 0x60u, 0x60u) << "the array cache follows";

    MATRIX4 bone = Translation(4, 5, 6);
    SetBoneMatrix(3, &bone);
    ExpectUniformMatrix(glpSkinning, glpSkinning.mBonesAt[3], bone, "bone 3");
    MATRIX4 other = Scale(9);
    log.Clear();
    // Bones 16 and 0xFFFFFFFF lie outside 0 to 15. They are refused and logged, so every bone but
    // 3 stays the zero matrix.
    SetBoneMatrix(16, &other);
    SetBoneMatrix(0xFFFFFFFFu, &other);
    for (int b = 0; b < 16; ++b)
        if (b != 3)
            ExpectUniformMatrix(glpSkinning, glpSkinning.mBonesAt[b], MATRIX4{}, "untouched bone");
    EXPECT_NE(log.Text().find("SetBoneMatrix: bone 16 NOT in 0..15"), std::string::npos);

    SelectSkinning(0);
    EXPECT_EQ(pglpCurrent, &glpBasic);
    glGetVertexAttribiv(5, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(RenderState.dwEnabledArrays & 0x60u, 0u);
    glGetUniformfv(glpBasic.dwProgram, glpBasic.LightCtrl, v);
    // Lighting was on when Skinning was left, and Basic receives that.
    EXPECT_EQ(v[0], 1.0f) << "lighting on";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderStateTest, RebuildKeepsOneBaseShader)
{
    ASSERT_NE(pShaderMaster, nullptr);
    // The count is taken before Init runs again with pixel lighting on; an equal count afterwards
    // means no second base shader was added.
    u32 count = pShaderMaster->dwShaderCount;
    GLuint oldBasic = glpBasic.dwProgram;
    RenderState.bPixelLighting = 1;
    pShaderMaster->Init(nullptr);
    EXPECT_EQ(pShaderMaster->dwShaderCount, count) << "no second base shader";
    EXPECT_NE(glpBasic.dwProgram, 0u);
    // Passes if the old program id no longer names a program, or if it was reused for the new
    // Basic.
    EXPECT_FALSE(glIsProgram(oldBasic) && oldBasic != glpBasic.dwProgram) << "the old program was released";
    EXPECT_TRUE(log.Errors().empty());
}

// Run under apitrace by renderstate_trace_test.sh: the trace must hold each
// state call once although the block is applied many times.
TEST(StateTrace, SameBlockManyTimes)
{
    GLContext ctx;
    // This test builds its own context and renderer defaults without the fixture, so its counter
    // starts from a zeroed block.
    GL_CONTEXT_OR_SKIP(ctx, 8, 8);
    memset(&RenderState, 0, sizeof(RenderState));
    InitRenderDefaults();
    tagRENDERSTATE b;
    GetRenderState(&b);
    b.dwBlendMode = 2;      // glEnable(GL_BLEND), glBlendFunc
    b.dwDepthFunc = GL_LESS; // glDepthFunc
    b.bDepthWrite = 0;      // glDepthMask
    b.dwFrontFace = GL_CCW; // glFrontFace, glEnable(GL_CULL_FACE)
    for (int i = 0; i < 1000; ++i)
        ApplyRenderState(&b);
    // Four changes are expected: blend, depth function, depth write and front face. bDepthTest is
    // left as GetRenderState returned it, and 999 of the applies find nothing changed.
    EXPECT_EQ(RenderState.dwStateChanges, 4u);
}
