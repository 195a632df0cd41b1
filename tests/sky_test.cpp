// The sky on a headless GL context, run in a scratch data folder: set-up from
// the scene's Globals (meshes, sun or moon, water textures found in the
// scene's folder or the engine's), values too long for their paths, the
// sky's turn, and Render leaving the render state, the GL state and the
// active camera exactly as it found them.
#include "FrameTestUtil.h"
#include "MeshKit.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/XFile.h"
#include "Render/Lighting.h"
#include "Render/Texture.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/Sky.h"
#include "Scene/Sprite3D.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace frametest;

namespace
{
const int W = 64, H = 64;

class SkyTest : public RendererFixture
{
protected:
    // The scene files, made once: a sky mesh, the sun and moon, water
    // textures in two scene folders and the engine's own.
    static void SetUpTestSuite()
    {
        if (!HaveImageMagick() || !fileskit::HaveTool("python3"))
            return;
        s_dir = new TempFolder();
        const std::string d = s_dir->path;
        s_made = Shell("mkdir -p '" + d + "/data/sky/msh' '" + d + "/data/res/tex' '" + d +
                       "/data/man/00training/gfx/tex' '" + d + "/scene2/gfx/tex' '" + d + "/empty'") &&
                 meshkit::Build({{meshkit::Desc("cube.m2s.json"), d + "/data/sky/msh/dome.m2s"}});
        const std::pair<const char*, const char*> pictures[] = {
            {"data/res/tex/sun.png", "rgb(120,100,60)"},
            {"data/res/tex/moon.png", "rgb(50,60,90)"},
            {"data/man/00training/gfx/tex/water01.png", "blue"},
            {"data/man/00training/gfx/tex/water02.png", "navy"},
            {"data/res/tex/water03.png", "teal"},
            {"data/res/tex/water01.png", "red"},
            {"scene2/gfx/tex/water05.png", "aqua"},
        };
        std::string cmd = "true";
        for (const auto& p : pictures)
            cmd += " && " + Convert() + " -size 8x8 xc:'" + p.second + "' PNG32:'" + d + "/" + p.first + "'";
        s_made = s_made && Shell(cmd);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static TempFolder* s_dir;
    static bool s_made;

    void SetUp() override
    {
        StartRenderer(W, H);
        if (IsSkipped())
            return;
        if (!HaveImageMagick() || !fileskit::HaveTool("python3"))
            GTEST_SKIP() << "ImageMagick and python3 are needed for the scene files";
        InitMathConstants();
        ASSERT_NE(getcwd(home, sizeof(home)), nullptr);
        ASSERT_TRUE(s_made) << "the scene files could not be made";
        files.reset(new CXFile("", ""));
        ini.reset(new CIniFile());
        pSceneIni = ini.get();
        clock.reset(new CGameClock());
        pGameClock = clock.get();
        fFI = 1.0f;
        cameras.reset(new CCameraSet());
        pCameraSet = cameras.get();
        pCamera->vEye = VECTOR4{0, 0, -10, 1};
        pCamera->vTarget = VECTOR4{0, 0, 0, 1};
        pCamera->fNear = 1.0f;
        pCamera->fFar = 300.0f;
        UpdateActiveCamera();
        // Textures and meshes come from the scratch folder from here on.
        ASSERT_EQ(chdir(s_dir->path.c_str()), 0);
        moved = true;
        sky.reset(new CSky());
    }
    void TearDown() override
    {
        sky.reset();
        if (moved)
        {
            EXPECT_EQ(chdir(home), 0);
        }
        cameras.reset();
        pCameraSet = nullptr;
        pCamera = nullptr;
        pSceneIni = nullptr;
        ini.reset();
        files.reset();
        pGameClock = nullptr;
        clock.reset();
        OSEnv.dwGameState = 0;
        RendererFixture::TearDown();
    }
    static void Clear()
    {
        glViewport(0, 0, W, H);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    char home[PATH_MAX] = {};
    bool moved = false;
    std::unique_ptr<CXFile> files;
    std::unique_ptr<CIniFile> ini;
    std::unique_ptr<CGameClock> clock;
    std::unique_ptr<CCameraSet> cameras;
    std::unique_ptr<CSky> sky;
};

TempFolder* SkyTest::s_dir = nullptr;
bool SkyTest::s_made = false;

// What Render must leave as it was: the GL state the block caches and the
// matrices and lighting around it.
struct tagGLSNAPSHOT
{
    GLint blend, depthTest, depthMask, cull, frontFace, srcRGB, dstRGB;
    GLfloat clear[4];
    MATRIX4 view, projection, world;
    i32 lightingTop;
    f32 fog[4];
};

tagGLSNAPSHOT SnapshotGL()
{
    tagGLSNAPSHOT s = {};
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &s.depthMask);
    s.cull = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_FRONT_FACE, &s.frontFace);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.srcRGB);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.dstRGB);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    s.view = matView;
    s.projection = matProjection;
    s.world = matWorld;
    s.lightingTop = iLightingStackTop;
    memcpy(s.fog, FogData, sizeof(s.fog));
    return s;
}

// The block without what drawing itself must change: the per-frame counters
// and the caches of what GL has bound (textures, units, attribute arrays).
tagRENDERSTATE Comparable(const tagRENDERSTATE& rs)
{
    tagRENDERSTATE c = rs;
    memset(c.BoundTextures, 0, sizeof(c.BoundTextures));
    c.dwActiveUnit = c.dwEnabledArrays = c.dwClientTexUnit = 0;
    c.dwWorldChanges = c.dwViewChanges = c.dwProjChanges = c.dwTriangles = 0;
    c.dwTexBinds = c.dwTexBytes = c.dwMaterialChanges = c.dwStateChanges = c.dwLightChanges = 0;
    return c;
}

// Word by word (every field of both records is four or eight bytes).
template <class T> void ExpectSameWords(const T& before, const T& after, const char* what)
{
    const u8* a = (const u8*)&before;
    const u8* b = (const u8*)&after;
    for (size_t at = 0; at < sizeof(T); at += 4)
        EXPECT_EQ(memcmp(a + at, b + at, 4), 0) << what << ": the word at byte " << at << " changed";
}

TEST_F(SkyTest, SetupReadsTheGlobals)
{
    ini->SetString("Globals", "Sky", "dome.m2s");
    ini->SetString("Globals", "Space", "dome.m2s");
    ini->SetInt("Globals", "Sun", 1);
    ini->SetInt("Globals", "ScrollingSky", 0);
    EXPECT_EQ(sky->Setup(), 1u);
    ASSERT_NE(sky->pSkyMesh, nullptr);
    EXPECT_NE(sky->pSkyMesh->pModel, nullptr);
    ASSERT_NE(sky->pSpace, nullptr);
    ASSERT_NE(sky->pSun, nullptr);
    EXPECT_NE(sky->pSun->hTex, nullptr);
    EXPECT_EQ(sky->pMoon, nullptr);
    EXPECT_EQ(sky->bScrolling, 0u);
    EXPECT_FLOAT_EQ(sky->fScrollSpeed, 0.001f);
    // Water 1 and 2 from the scene's folder, 3 from the engine's, none after.
    EXPECT_EQ(sky->dwWaterCount, 3u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(sky->WaterTextures[i] != nullptr, i < 3) << i;
    EXPECT_STREQ(sky->WaterTextures[0]->szName, "data/man/00training/gfx/tex/water01.tga");
    EXPECT_STREQ(sky->WaterTextures[2]->szName, "data/res/tex/water03.tga");

    // Another scene: the moon, water from its own folder and the engine's.
    ini->SetInt("Globals", "Sun", 0);
    ini->SetString("Globals", "DataDir", "scene2/");
    ini->SetString("Globals", "Sky", "");
    EXPECT_EQ(sky->Setup(), 1u);
    EXPECT_EQ(sky->pSkyMesh, nullptr);
    EXPECT_EQ(sky->pSun, nullptr);
    ASSERT_NE(sky->pMoon, nullptr);
    EXPECT_EQ(sky->dwWaterCount, 3u);
    EXPECT_STREQ(sky->WaterTextures[0]->szName, "data/res/tex/water01.tga");
    EXPECT_STREQ(sky->WaterTextures[4]->szName, "scene2/gfx/tex/water05.tga");

    sky->Release();
    EXPECT_EQ(sky->pMoon, nullptr);
    EXPECT_EQ(sky->pSpace, nullptr);
    EXPECT_EQ(sky->dwWaterCount, 1u);
    for (HTEX t : sky->WaterTextures)
        EXPECT_EQ(t, nullptr);
}

// Values longer than any path: nothing is loaded from them and nothing
// breaks; without any water texture the count is 1 and every slot empty.
TEST_F(SkyTest, LongValuesAndNoWater)
{
    const std::string longName(600, 'w');
    ini->SetString("Globals", "Sky", longName.c_str());
    ini->SetString("Globals", "Space", longName.c_str());
    ini->SetString("Globals", "DataDir", (longName + "/").c_str());
    sky->Setup();
    EXPECT_TRUE(sky->pSkyMesh == nullptr || sky->pSkyMesh->pModel == nullptr);
    EXPECT_EQ(sky->dwWaterCount, 2u) << "only the engine's water01 and water03";

    // A folder without any water texture.
    ASSERT_EQ(chdir("empty"), 0);
    ini->SetString("Globals", "DataDir", "data/man/00training/");
    sky->LoadWaterTextures();
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(sky->dwWaterCount, 1u);
    for (HTEX t : sky->WaterTextures)
        EXPECT_EQ(t, nullptr);
}

// Sun = 2 picks the sun in about three scenes of four.
TEST_F(SkyTest, SunOrMoonByChance)
{
    ini->SetInt("Globals", "Sun", 2);
    SetRandSeed(11);
    int suns = 0;
    const int scenes = 60;
    for (int i = 0; i < scenes; ++i)
    {
        sky->Setup();
        suns += sky->dwSunMode == 1;
        EXPECT_EQ(sky->pSun != nullptr, sky->dwSunMode == 1);
        EXPECT_EQ(sky->pMoon != nullptr, sky->dwSunMode == 0);
    }
    EXPECT_GT(suns, scenes * 60 / 100);
    EXPECT_LT(suns, scenes * 90 / 100);
}

// The sky turns only while a level is played with the follow camera and
// scrolling on; a full turn starts again at 0.
TEST_F(SkyTest, SkyTurnsOnlyWhilePlaying)
{
    ini->SetString("Globals", "Sky", "dome.m2s");
    sky->Setup();
    ASSERT_NE(sky->pSkyMesh, nullptr);
    struct Case
    {
        const char* label;
        u32 state, cameraMode, scrolling;
        f32 from, to;
    } cases[] = {
        {"playing", 17, 0, 1, 1.0f, 1.001f},
        {"full turn", 17, 0, 1, 6.2832f, 6.2832f + 0.001f - 6.28318530718f},
        {"menu", 5, 0, 1, 1.0f, 1.0f},
        {"free camera", 17, 1, 1, 1.0f, 1.0f},
        {"scrolling off", 17, 0, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        OSEnv.dwGameState = c.state;
        pCameraSet->bCameraMode = c.cameraMode;
        sky->bScrolling = c.scrolling;
        fSkyAngle = c.from;
        sky->Render();
        EXPECT_NEAR(fSkyAngle, c.to, 1e-5f);
        EXPECT_FLOAT_EQ(sky->pSkyMesh->vRotation.y, c.from) << "drawn at the angle before the step";
    }
}

// Whatever the sky draws, the render state, the GL state, the matrices and
// the active camera are as before, field by field.
TEST_F(SkyTest, RenderRestoresStateAndCamera)
{
    ini->SetString("Globals", "Sky", "dome.m2s");
    struct Case
    {
        const char* label;
        i32 sun;
        u32 blend, depthTest, depthWrite, frontFace, fog;
    } cases[] = {
        {"sun, opaque, culled, fog", 1, 0, 1, 1, GL_CW, 1},
        {"sun, blended, no depth", 1, 1, 0, 0, 0, 0},
        {"moon, additive, counter-clockwise", 0, 2, 1, 0, GL_CCW, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        ini->SetInt("Globals", "Sun", c.sun);
        sky->Setup();
        if (sky->pSun)
            sky->pSun->fWidth = sky->pSun->fHeight = 4.0f;
        OSEnv.dwGameState = 17;
        tagRENDERSTATE want;
        GetRenderState(&want);
        want.dwBlendMode = c.blend;
        want.bDepthTest = c.depthTest;
        want.bDepthWrite = c.depthWrite;
        want.dwFrontFace = c.frontFace;
        ApplyRenderState(&want);
        Clear();
        dwFogColour = 0xFF336699u;
        fFogStart = 10.0f;
        fFogEnd = 200.0f;
        bFog = c.fog;
        pCamera->fRoll = 0.25f;
        pCamera->fFar = 321.0f;
        UpdateActiveCamera();
        // The fog range follows the camera's far plane: applied after it.
        SetFog(bFog);
        MATRIX4 world;
        MatIdentity(world.m);
        world.m[12] = 3.0f;
        SetWorld(&world);
        PushLighting(1);

        tagRENDERSTATE before;
        GetRenderState(&before);
        const tagCAMERA camera = *pCamera;
        const tagGLSNAPSHOT gl = SnapshotGL();
        const u32 tris = RenderState.dwTriangles;
        sky->Render();
        EXPECT_GT(RenderState.dwTriangles, tris) << "something was drawn";
        const u32 centre = PixelTop(W / 2, H / 2, H);
        EXPECT_GT(centre & 0xFF, 30u) << "added over the dark frame";

        tagRENDERSTATE after;
        GetRenderState(&after);
        ExpectSameWords(Comparable(before), Comparable(after), "render state");
        ExpectSameWords(camera, *pCamera, "camera");
        tagGLSNAPSHOT now = SnapshotGL();
        if (!gl.blend)
        {
            // With blending off the blend factors have no effect, and the
            // block does not set them for mode 0.
            now.srcRGB = gl.srcRGB;
            now.dstRGB = gl.dstRGB;
        }
        ExpectSameWords(gl, now, "GL state");
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        PopLighting();
        bFog = 0;
        SetFog(0);
    }
}
} // namespace
