// The scene's environment: a sky mesh that follows the camera and slowly
// turns, a sun or a moon sprite, a space mesh, up to 32 animated water
// textures (the .msh highlight node uses their frames too) and a directional
// light for scenes that need one. Settings come from the Globals section of
// the scene INI.
#pragma once
#include "Core/Types.h"

class CActor;
class CSprite3D;
struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

#define SKY_WATER_TEXTURES 32

class CSky
{
public:
    CSky();
    ~CSky();
    CSky(const CSky&) = delete;
    CSky& operator=(const CSky&) = delete;

    // Reads Globals: the space and sky meshes, the sun or moon, scrolling,
    // and the water textures. Returns 1.
    u32 Setup();
    // Water textures 1 to 32 from the scene's DataDir, else from the
    // engine's own folder; the count is never 0.
    void LoadWaterTextures();
    // Meshes, sprites and water textures freed; the count back to 1.
    void Release();
    // Only the water textures.
    void ReleaseWater();
    // Uploads the scene's directional light.
    void AddDefaultLight();
    // Draws the sky (sun mode: the sky mesh around the eye and the sun;
    // moon mode: the moon) far out, additively and without depth, and
    // leaves the render state and the active camera as they were.
    void Render();

    u32 dwUnused;
    CActor* pSpace;
    CActor* pSkyMesh;
    CSprite3D* pSun;
    CSprite3D* pMoon;
    u32 dwSunMode; // 1 sun, 0 moon
    u32 bScrolling;
    f32 fScrollSpeed; // radians per nominal frame
    HTEX WaterTextures[SKY_WATER_TEXTURES];
    u32 dwWaterCount;
};

// The sky mesh's turn about the vertical axis, in radians.
extern f32 fSkyAngle;
extern CSky* pSky;

// The distance between two points (x, y, z).
f32 Vec3Distance(const f32* a, const f32* b);
