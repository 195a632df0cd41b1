// Lights and materials on a headless GL context: the defaults the renderer
// sets up, the default light and "LightCtrl" read back from the programs
// with glGetUniformfv, the colour block and its packed cache, the lighting
// stack with its change counter and the constant colour attribute, the
// point-light table, its sort and the nearest light.
#include "GLContext.h"
#include "RenderTestLog.h"
#include "Core/Math.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
class LightingTest : public ::testing::Test
{
protected:
    // RenderState is zeroed before the defaults are set, so flags such as bLighting and bFresnel
    // start off in every test. The renderer must report 1 from InitRenderer, and the basic program
    // must have a light direction uniform, or the uniform read-backs below would be meaningless.
    void SetUp() override
    {
        GL_CONTEXT_OR_SKIP(ctx, 32, 32);
        memset(&RenderState, 0, sizeof(RenderState));
        OSEnv.dwWidth = OSEnv.dwHeight = 32;
        OSEnv.dwDepth = 32;
        InitRenderDefaults();
        ASSERT_EQ(InitRenderer(), 1);
        ASSERT_NE(glpBasic.dwProgram, 0u);
        ASSERT_NE(glpBasic.LightInfo[0].Direction, -1);
    }
    void TearDown() override
    {
        // When SetUp skipped for lack of a context, no renderer was started, so nothing is shut
        // down.
        if (ctx.IsValid())
            ShutdownRenderer();
    }

    // A vec4 uniform of a program.
    std::vector<f32> Uniform(const tagGLPROGRAM& p, GLint loc)
    {
        // glGetUniformfv writes only as many components as the uniform has; a float uniform fills
        // v[0] only, and the -9 shows in the others. UniformX reads just that first component.
        f32 v[4] = {-9, -9, -9, -9};
        glGetUniformfv(p.dwProgram, loc, v);
        return {v[0], v[1], v[2], v[3]};
    }
    f32 UniformX(const tagGLPROGRAM& p, GLint loc) { return Uniform(p, loc)[0]; }
    std::vector<f32> ColourAttribute()
    {
        f32 v[4];
        // Reads the constant value of the colour attribute, which is what vertices get when no
        // colour array is bound.
        glGetVertexAttribfv(ATTR_COLOR0, GL_CURRENT_VERTEX_ATTRIB, v);
        return {v[0], v[1], v[2], v[3]};
    }

    GLContext ctx;
    RenderTestLog log;
};

std::vector<f32> V(f32 a, f32 b, f32 c, f32 d)
{
    return {a, b, c, d};
}

void ExpectNear(const std::vector<f32>& got, const std::vector<f32>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5) << what << " [" << i << "]";
}
} // namespace

TEST_F(LightingTest, RendererSetsTheDefaults)
{
    // n, about 0.57735, is each component of a unit vector along a diagonal.
    const f32 n = 1.0f / sqrtf(3.0f);
    EXPECT_EQ(DefaultLight.dwType, 2u);
    ExpectNear({DefaultLight.Direction[0], DefaultLight.Direction[1], DefaultLight.Direction[2], 0}, V(n, -n, n, 0),
               "direction");
    ExpectNear({DefaultLight.Ambient[0], DefaultLight.Ambient[1], DefaultLight.Ambient[2], DefaultLight.Ambient[3]},
               V(0.5f, 0.5f, 0.5f, 1), "ambient");
    EXPECT_EQ(DefaultLight.Specular[3], 0.0f);
    EXPECT_EQ(CurrentMaterial.fPower, 10.0f);
    // MaterialColours holds the applied block, whose ambient of 0.25 is separate from
    // DefaultLight's ambient of 0.5.
    ExpectNear({MaterialColours.Ambient[0], MaterialColours.Ambient[1], MaterialColours.Ambient[2],
                MaterialColours.Ambient[3]},
               V(0.25f, 0.25f, 0.25f, 1), "applied ambient");
    EXPECT_EQ(dwPackedColour, 0xFFFFFFFFu);
    EXPECT_EQ(iLightingStackTop, 0);
    // After the renderer starts, the stack holds one entry at index 0.
    EXPECT_EQ(LightingStack[0], 1u) << "the renderer's switch (on)";
    EXPECT_EQ(dwLightCount, 0u);

    // Uploaded to Basic: the direction towards the light (view is identity).
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Direction), V(-n, n, -n, 0), "Direction");
    // For this light, the position uniform carries the same vector as the direction, with w of 0.
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Position), V(-n, n, -n, 0), "Position");
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Diffuse), V(1, 1, 1, 1), "Diffuse");
    // LightCtrl packs the lighting switch and a second 1 into x and y, and the material's alpha
    // and fog values into z and w.
    ExpectNear(Uniform(glpBasic, glpBasic.LightCtrl),
               V(1, 1, MaterialColours.fAlphaValue, MaterialColours.fFogValue), "LightCtrl");
    ExpectNear(ColourAttribute(), V(1, 1, 1, 1), "colour attribute");

    // Variant 1 changes only the sign of x, from (n, -n, n) to (-n, -n, -n). The inverse getter
    // returns the negated vector, (n, n, n).
    InitLighting(1);
    ExpectNear({DefaultLight.Direction[0], DefaultLight.Direction[1], DefaultLight.Direction[2], 0}, V(-n, -n, -n, 0),
               "variant 1");
    f32 d[4], inv[4];
    GetLightDirection(d);
    GetLightDirectionInv(inv);
    ExpectNear({d[0], d[1], d[2], d[3]}, V(-n, -n, -n, 0), "GetLightDirection");
    ExpectNear({inv[0], inv[1], inv[2], inv[3]}, V(n, n, n, 0), "GetLightDirectionInv");
}

TEST_F(LightingTest, LightUniformsInViewSpace)
{
    // Programs with the Fresnel rim light, so that its uniforms exist.
    RenderState.bFresnel = 1;
    // The programs are rebuilt after bFresnel is set, so the rim light uniforms are found below.
    CreateBuiltinPrograms();
    ASSERT_NE(glpBasic.FresnelColor, -1);
    ASSERT_NE(glpBasic.FresnelSheen, -1);
    // A view turning x into z: the direction follows it.
    MATRIX4 view;
    // A quarter turn about y sends the x axis to the z axis. The check on expect[2] below accepts
    // either sign of the result.
    MatRotationY(view.m, 1.5707963f);
    SetView(&view);
    tagLIGHTINFO l;
    memset(&l, 0, sizeof(l));
    l.Direction[0] = -1.0f;
    const f32 diffuse[4] = {0.2f, 0.4f, 0.6f, 0.8f}, specular[4] = {0.1f, 0.3f, 0.5f, 0.7f};
    memcpy(l.Diffuse, diffuse, sizeof(diffuse));
    memcpy(l.Specular, specular, sizeof(specular));
    const f32 fresnel[4] = {0.3f, 0.2f, 0.1f, 1.0f};
    // As the read-backs show, the second argument (5) goes to FresnelFuriness and the third (7) to
    // FresnelSheen.
    SetFresnel(fresnel, 5.0f, 7.0f);
    RenderState.bLighting = 0;
    SetLightUniforms(&l);

    // The uniform holds the direction towards the light, which is the negated light direction (1,
    // 0, 0) carried into view space.
    f32 expect[4] = {1.0f, 0, 0, 0};
    Vec3TransformNormal(expect, view.m);
    ASSERT_GT(fabsf(expect[2]), 0.99f);
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Direction), V(expect[0], expect[1], expect[2], 0),
               "Direction");
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Position), V(expect[0], expect[1], expect[2], 0), "Position");
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Diffuse), V(0.2f, 0.4f, 0.6f, 0.8f), "Diffuse");
    ExpectNear(Uniform(glpBasic, glpBasic.LightInfo[0].Specular), V(0.1f, 0.3f, 0.5f, 0.7f), "Specular");
    ExpectNear(Uniform(glpBasic, glpBasic.FresnelColor), V(0.3f, 0.2f, 0.1f, 1.0f), "Fresnel.Color");
    EXPECT_EQ(UniformX(glpBasic, glpBasic.FresnelSheen), 7.0f);
    // A location of -1 means the program has no active uniform of that name, so the check is
    // skipped.
    if (glpBasic.FresnelFuriness != -1)
    {
        EXPECT_EQ(UniformX(glpBasic, glpBasic.FresnelFuriness), 5.0f);
    }
    EXPECT_EQ(UniformX(glpBasic, glpBasic.LightCtrl), 0.0f) << "lighting off";

    // Without a current program nothing is written.
    SetCurrentProgram(nullptr);
    l.Diffuse[0] = 0.9f;
    SetLightUniforms(&l);
    // The uniform keeps 0.2 from the earlier upload, which shows that the call with no current
    // program changed nothing.
    EXPECT_NEAR(UniformX(glpBasic, glpBasic.LightInfo[0].Diffuse), 0.2f, 1e-6);

    // The skinning switch uploads the default light to the program it selects.
    RenderState.bLighting = 1;
    MATRIX4 id;
    MatIdentity(id.m);
    SetView(&id);
    // With lighting on and an identity view, selecting the skinning program uploads the default
    // light. So it expects the same (-n, n, -n) as the basic program had at start.
    SelectSkinning(1);
    ASSERT_EQ(pglpCurrent, &glpSkinning);
    if (glpSkinning.LightInfo[0].Direction != -1)
    {
        const f32 n = 1.0f / sqrtf(3.0f);
        ExpectNear(Uniform(glpSkinning, glpSkinning.LightInfo[0].Direction), V(-n, n, -n, 0), "skinning");
        ExpectNear(Uniform(glpSkinning, glpSkinning.LightInfo[0].Diffuse), V(1, 1, 1, 1), "skinning diffuse");
    }
    SelectSkinning(0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(LightingTest, ColourBlockAndPackedCache)
{
    // Bytes in memory 255, 0, 0, 255.
    u32 changes = RenderState.dwMaterialChanges;
    // Read as bytes R, G, B, A, the value 0xFF0000FF gives red 1, green 0, blue 0 and alpha 1.
    SetColourPacked(0xFF0000FFu);
    ExpectNear({MaterialColours.Diffuse[0], MaterialColours.Diffuse[1], MaterialColours.Diffuse[2],
                MaterialColours.Diffuse[3]},
               V(1, 0, 0, 1), "packed red");
    EXPECT_EQ(RenderState.dwMaterialChanges, changes + 1);
    SetColourPacked(0xFF0000FFu);
    EXPECT_EQ(RenderState.dwMaterialChanges, changes + 1) << "the same colour again does nothing";
    // Only MaterialColours takes the packed colour; CurrentMaterial keeps its green of 1.
    EXPECT_EQ(CurrentMaterial.Diffuse[1], 1.0f) << "the current block stays";

    tagMATERIAL grey = CurrentMaterial;
    for (int i = 0; i < 3; ++i)
        grey.Diffuse[i] = 0.5f;
    grey.Diffuse[3] = 1.0f;
    SetColour(&grey);
    const u8* b = (const u8*)&dwPackedColour;
    // 0.5 times 255 is 127.5, and the packed cache stores 127.
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(b[1], 127);
    EXPECT_EQ(b[2], 127);
    EXPECT_EQ(b[3], 255);
    EXPECT_EQ(MaterialColours.Diffuse[0], 0.5f);

    SetColourF(0.0f, 1.0f, 0.0f, 0.5f);
    // Green 1 and alpha 0.5 become bytes 0, 255, 0, 127, which read back as the integer
    // 0x7F00FF00.
    EXPECT_EQ(dwPackedColour, 0x7F00FF00u);
    SetColour(nullptr);
    // With no material block given, the colour falls back to opaque white.
    EXPECT_EQ(dwPackedColour, 0xFFFFFFFFu);
    EXPECT_EQ(MaterialColours.Diffuse[1], 1.0f);
}

TEST_F(LightingTest, StackCountsChangesAndFeedsLightCtrl)
{
    RenderState.bLighting = 1;
    // A reset to 1 followed by one pop leaves the stack empty, which is the starting point the
    // change counts below assume.
    ResetLightingStack(1);
    PopLighting();
    ASSERT_EQ(iLightingStackTop, -1);
    RenderState.dwLightChanges = 0;

    // From an empty stack: on, off, off count two changes.
    PushLighting(1);
    PushLighting(0);
    EXPECT_EQ(UniformX(glpBasic, glpBasic.LightCtrl), 0.0f);
    PushLighting(0);
    EXPECT_EQ(RenderState.dwLightChanges, 2u);
    // Two pops count one (back to on).
    PopLighting();
    EXPECT_EQ(UniformX(glpBasic, glpBasic.LightCtrl), 0.0f);
    PopLighting();
    EXPECT_EQ(RenderState.dwLightChanges, 3u);
    EXPECT_EQ(UniformX(glpBasic, glpBasic.LightCtrl), 1.0f);
    // The colour attribute carries the current diffuse colour.
    SetColourPacked(0x80402010u);
    PushLighting(0);
    // With lighting off, the colour attribute takes the diffuse colour. The bytes 0x10, 0x20, 0x40
    // and 0x80 give 16, 32, 64 and 128 out of 255.
    ExpectNear(ColourAttribute(), V(16 / 255.0f, 32 / 255.0f, 64 / 255.0f, 128 / 255.0f), "colour attribute");
    PopLighting();

    // Eight levels at most; pops of an empty stack are ignored.
    ResetLightingStack(0);
    // The reset puts a 0 at index 0, so push i lands at index i + 1. Index 6 holds push 5 (value
    // 1), and index 7 holds push 6 (value 0), the last of the eight slots. All later pushes are
    // dropped.
    for (int i = 0; i < 12; ++i)
        PushLighting(i % 2);
    EXPECT_EQ(iLightingStackTop, LIGHTING_STACK_DEPTH - 1);
    EXPECT_EQ(LightingStack[6], 1u);
    EXPECT_EQ(LightingStack[7], 0u) << "the seventh push is the last kept";
    // Twelve pops also remove the base entry from the reset, which leaves the top at -1.
    for (int i = 0; i < 12; ++i)
        PopLighting();
    EXPECT_EQ(iLightingStackTop, -1);
    u32 count = RenderState.dwLightChanges;
    PopLighting();
    EXPECT_EQ(RenderState.dwLightChanges, count);

    // Lighting on in the stack but off in the renderer stays off.
    RenderState.bLighting = 0;
    PushLighting(1);
    // The renderer switch overrides the stack: a 1 on top still uploads 0 while bLighting is 0.
    EXPECT_EQ(UniformX(glpBasic, glpBasic.LightCtrl), 0.0f);
    // Without a program the stack still changes.
    SetCurrentProgram(nullptr);
    PushLighting(0);
    // Counted from the empty stack, the pushes of 1 and 0 leave the top at index 1.
    EXPECT_EQ(iLightingStackTop, 1);
    CountLightingChange();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(LightingTest, PointLightsSortAndNearest)
{
    ResetLightingStack(1);
    // The range of 10 ends up in fRange. Each diffuse component reads back as 128/255, and the
    // ambient is half of that.
    AddLight(1, 2, 3, 10, 0x80FFFFFFu);
    ASSERT_EQ(dwLightCount, 1u);
    const tagLIGHTINFO& l = LightTable[0];
    const f32 a = 128 / 255.0f;
    EXPECT_EQ(l.dwType, 0u);
    ExpectNear({l.Diffuse[0], l.Diffuse[1], l.Diffuse[2], l.Diffuse[3]}, V(a, a, a, a), "diffuse");
    ExpectNear({l.Ambient[0], l.Ambient[1], l.Ambient[2], l.Ambient[3]}, V(a / 2, a / 2, a / 2, a / 2), "ambient");
    ExpectNear({l.Specular[0], l.Specular[1], l.Specular[2], l.Specular[3]}, V(0.25f, 0.25f, 0.25f, 1), "specular");
    ExpectNear({l.Attenuation[0], l.Attenuation[1], l.Attenuation[2], l.fRange}, V(0, 0.01f, 0.001f, 10), "atten.");
    EXPECT_NEAR(l.Diffuse[0], 0.502f, 0.001f);

    // 64 at most.
    for (int i = 0; i < 70; ++i)
    {
        const f32 p[3] = {(f32)i, 0, 0};
        AddLightV(p, 1, 0xFFFFFFFFu);
    }
    // All 70 additions are made, but the count stops at MAX_LIGHTS.
    EXPECT_EQ(dwLightCount, (u32)MAX_LIGHTS);

    // Distances 1.9 and 1.2: ordered, though they differ by less than 1.
    ClearLights();
    AddLight(1.9f, 0, 0, 1, 0xFFFFFFFFu);
    AddLight(0, 1.2f, 0, 1, 0xFFFFFFFFu);
    const f32 origin[4] = {0, 0, 0, 1};
    SortLightsByDistance(origin);
    // The squared distances are 3.61 and 1.44, so the light at distance 1.2 moves to the first
    // slot.
    EXPECT_EQ(LightTable[0].Position[1], 1.2f);

    // A full table of lights at random points sorts into distance order.
    ClearLights();
    // A fixed seed makes the random light positions the same on every run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> u(-3.0f, 3.0f);
    for (int i = 0; i < MAX_LIGHTS; ++i)
        AddLight(u(rng), u(rng), u(rng), 1, 0xFFFFFFFFu);
    const f32 point[4] = {0.5f, -0.25f, 1.0f, 1};
    SortLightsByDistance(point);
    // The sort records the point it sorted around in LightSortPoint.
    EXPECT_EQ(LightSortPoint[2], 1.0f);
    for (u32 i = 1; i < dwLightCount; ++i)
        ASSERT_LE(DistanceSquared(LightTable[i - 1].Position, point), DistanceSquared(LightTable[i].Position, point));
    EXPECT_EQ(FindNearestLight(point), &LightTable[0]);

    // Off: no sort, no nearest light.
    PushLighting(0);
    const f32 far[4] = {100, 100, 100, 1};
    // With lighting off, no sort takes place, so LightSortPoint still holds the previous point.
    SortLightsByDistance(far);
    EXPECT_EQ(LightSortPoint[0], 0.5f);
    EXPECT_EQ(FindNearestLight(far), nullptr);
    PopLighting();
    ClearLights();
    // With lighting back on, an empty table still has no nearest light.
    EXPECT_EQ(FindNearestLight(far), nullptr);

    const f32 obj[3] = {1, 2, 2};
    // Only three components are used: 1 + 4 + 4 = 9.
    EXPECT_EQ(DistanceSquared(obj, origin), 9.0f);
    MATRIX4 m;
    MatRotationZ(m.m, 1.0f);
    SetWorld(&m);
    // ResetWorld replaces the rotation with the identity, so m[0] is 1 and m[1] is 0 again.
    ResetWorld();
    EXPECT_EQ(matWorld.m[0], 1.0f);
    EXPECT_EQ(matWorld.m[1], 0.0f);
}
