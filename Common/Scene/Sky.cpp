/*
 * Builds and draws the scene's sky from the Globals section of the scene INI, through small
 * helpers that fall back to defaults when no INI is loaded. Setup releases any earlier set-up,
 * loads the space and sky meshes as actors, picks sun or moon mode, makes the matching sprite and
 * loads the water textures. Render draws in a temporary state: a wider far plane, blend mode 2, no
 * depth test or write. It then restores the camera, fog, world matrix and render state.
 */
#include "Scene/Sky.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/Sprite3D.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstdio>

f32 fSkyAngle = 0.0f;
CSky* pSky = nullptr;

namespace
{
// Longest Globals text value.
const u32 kValueSize = 260;
// The game's play state: the sky turns only while a level is played.
const u32 kPlayState = 17;
const f32 kTwoPi = 6.28318530718f;
// Far plane while the sky is drawn, and the sky mesh's scale.
const f32 kSkyFar = 160000.0f;
const f32 kSkyScale = 45000.0f * 4.0f;
const f32 kMoonSize = 18000.0f;
// The sky mesh's draw flags: keep its visibility and box, no light sort.
const u32 kSkyDrawFlags = DRAWF_KEEPVIS2 | DRAWF_KEEPBOX | DRAWF_NOLIGHTSORT;
const u32 kSpriteTexFlags = 0x200001u;

// A Globals text value (the default without a scene INI).
void GlobalString(const char* key, const char* def, char* out)
{
    // The default is written first, so out holds it when there is no INI, and GetString is also
    // given it for a missing key.
    snprintf(out, kValueSize, "%s", def);
    if (pSceneIni)
        pSceneIni->GetString("Globals", key, def, out, kValueSize);
}

i32 GlobalInt(const char* key, i32 def)
{
    return pSceneIni ? pSceneIni->GetInt("Globals", key, def) : def;
}

// The path "data/sky/msh/<value>"; false (logged) when it does not fit.
bool MeshPath(const char* key, const char* value, char* out, size_t size)
{
    // snprintf returns the length it needed, so n >= size means the path was cut short and must
    // not be used.
    int n = snprintf(out, size, "data/sky/msh/%s", value);
    if (n < 0 || (size_t)n >= size)
    {
        if (pLog)
            pLog->Printf(3, "CSky: the %s mesh path is too long, NOT loaded", key);
        return false;
    }
    return true;
}

// A mesh named by a Globals key, or null.
CActor* LoadGlobalMesh(const char* key)
{
    char value[kValueSize], path[kValueSize + 16];
    GlobalString(key, "", value);
    // An empty or missing key quietly gives no mesh; only an over-long path is logged.
    if (!value[0] || !MeshPath(key, value, path, sizeof(path)))
        return nullptr;
    return new CActor(path);
}
} // namespace

f32 Vec3Distance(const f32* a, const f32* b)
{
    const f32 d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Vec3Length(d);
}

CSky::CSky()
    : dwUnused(0), pSpace(nullptr), pSkyMesh(nullptr), pSun(nullptr), pMoon(nullptr), dwSunMode(0), bScrolling(1),
      fScrollSpeed(0.001f), WaterTextures(), dwWaterCount(1)
{
}

CSky::~CSky()
{
    Release();
}

u32 CSky::Setup()
{
    // A second set-up replaces what the first made.
    Release();
    pSpace = LoadGlobalMesh("Space");
    pSkyMesh = LoadGlobalMesh("Sky");
    const i32 sun = GlobalInt("Sun", 1);
    // Sun 2 picks at random: remainders 0 to 74 of 100 give sun mode, 75 to 99 give moon mode.
    // Other values are taken as they are, and any nonzero one counts as sun mode.
    dwSunMode = sun == 2 ? (Rand15() % 100 < 75 ? 1u : 0u) : (u32)sun;
    bScrolling = (u32)GlobalInt("ScrollingSky", 1);
    fScrollSpeed = 0.001f;
    // Only one sprite is made; Release deletes both pointers, so the other stays null.
    if (dwSunMode)
        pSun = new CSprite3D("data/res/tex/sun.tga", 1, 1, kSpriteTexFlags);
    else
        pMoon = new CSprite3D("data/res/tex/moon.tga", 1, 1, kSpriteTexFlags);
    LoadWaterTextures();
    return 1;
}

void CSky::LoadWaterTextures()
{
    ReleaseWater();
    char dir[kValueSize];
    GlobalString("DataDir", "data/man/00training/", dir);
    dwWaterCount = 0;
    bool dirFits = true;
    for (u32 i = 1; i <= SKY_WATER_TEXTURES; ++i)
    {
        char name[kValueSize + 32];
        HTEX t = nullptr;
        // Each slot tries the DataDir file first and then the engine's own file. An over-long
        // folder skips the first try, and this is logged once after the loop.
        int n = snprintf(name, sizeof(name), "%sgfx/tex/water%02u.tga", dir, i);
        if (n < 0 || (size_t)n >= sizeof(name))
            dirFits = false;
        else
            t = LoadTexture(name, 0, nullptr);
        if (!t)
        {
            snprintf(name, sizeof(name), "data/res/tex/water%02u.tga", i);
            t = LoadTexture(name, 0, nullptr);
        }
        WaterTextures[i - 1] = t;
        if (t)
            ++dwWaterCount;
    }
    if (!dirFits && pLog)
        pLog->Printf(3, "CSky: the water folder name is too long, NOT used");
    if (!dwWaterCount)
        dwWaterCount = 1;
}

void CSky::ReleaseWater()
{
    for (HTEX& t : WaterTextures)
    {
        ReleaseTexture(t);
        t = nullptr;
    }
}

void CSky::Release()
{
    delete pSpace;
    delete pSkyMesh;
    delete pSun;
    delete pMoon;
    // Nulling the pointers lets the destructor and a later Setup call Release again without
    // deleting the same objects twice.
    pSpace = pSkyMesh = nullptr;
    pSun = pMoon = nullptr;
    ReleaseWater();
    dwWaterCount = 1;
}

void CSky::AddDefaultLight()
{
    tagLIGHTINFO l = {};
    l.dwType = 2;
    for (int i = 0; i < 4; ++i)
    {
        l.Diffuse[i] = 1.0f;
        l.Specular[i] = 1.0f;
        l.Ambient[i] = 0.25f;
    }
    l.Direction[0] = -125.0f;
    l.Direction[1] = -250.0f;
    l.Direction[2] = -125.0f;
    // (-125, -250, -125) has length about 306.2, so the light points along about (-0.41, -0.82,
    // -0.41).
    Vec3Normalize(l.Direction);
    SetLightUniforms(&l);
}

void CSky::Render()
{
    tagRENDERSTATE saved;
    GetRenderState(&saved);
    // The meshes set world matrices of their own: the caller's comes back.
    const MATRIX4 world = matWorld;
    tagCAMERA camera;
    if (pCamera)
    {
        camera = *pCamera;
        pCamera->fFar = kSkyFar;
        UpdateActiveCamera();
    }
    SetFog(bFog);

    // Starts from the caller's state, so only blending, depth and front face change. Without depth
    // writes the sky never hides what is drawn later.
    tagRENDERSTATE sky = saved;
    sky.dwBlendMode = 2;
    sky.bDepthTest = 0;
    sky.bDepthWrite = 0;
    sky.dwFrontFace = 0;
    ApplyRenderState(&sky);
    PushLighting(0);

    if (dwSunMode)
    {
        if (pSkyMesh)
        {
            pSkyMesh->fUniformScale = kSkyScale;
            // Centring the mesh on the eye keeps the camera inside it wherever it moves.
            pSkyMesh->vRotation.y = fSkyAngle;
            if (pCamera)
                pSkyMesh->vPosition = pCamera->vEye;
            pSkyMesh->Draw(0xFFFFFFFFu, kSkyDrawFlags);
            const bool freeCamera = pCameraSet && pCameraSet->bCameraMode;
            if (OSEnv.dwGameState == kPlayState && !freeCamera && bScrolling)
            {
                // At 0.001 per frame with fFI 1, a full turn takes about 6283 frames. The wrap
                // keeps the angle in [0, 2π).
                fSkyAngle += fScrollSpeed * fFI;
                if (fSkyAngle >= kTwoPi)
                    fSkyAngle -= kTwoPi;
            }
        }
        if (pSun)
            pSun->Draw(0xFFFFFFFFu);
    }
    else if (pMoon)
    {
        pMoon->fWidth = pMoon->fHeight = kMoonSize;
        pMoon->Draw(0xFFFFFFFFu);
    }

    // The lighting push and the camera change are undone in the reverse order of set-up.
    PopLighting();
    if (pCamera)
    {
        *pCamera = camera;
        UpdateActiveCamera();
    }
    SetFog(bFog);
    SetWorld(&world);
    ApplyRenderState(&saved);
}
