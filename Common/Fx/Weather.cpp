// Snow, rain and fog: the level weather, drawn in screen space.
#include "Core/Clock.h"
#include "Fx/Emitter.h"
#include "Scene/Camera.h"
#include "System/OSEnv.h"

#include <cmath>

namespace
{
const f32 kPi = 3.14159265358979f;

// A spawn needs a window at least 1 pixel wide and 2 high: the random
// offsets are taken modulo the width and half the height.
bool WindowCanSpawn()
{
    return OSEnv.dwWidth > 0 && OSEnv.dwHeight >= 2;
}

// One of the random sideways steps of world-space snow and of rain.
f32 WorldDrift()
{
    // Gives -0.1, -0.05 or 0, so the drift leans toward the negative axes.
    return -0.1f + 0.05f * (f32)(Rand15() % 3);
}

// Spawn attempts this frame: twice as many while the frame cap holds the
// frame rate down.
int SpawnAttempts(int perFrame)
{
    return bFrameCap ? 2 * perFrame : perFrame;
}

// The alpha byte of a colour word replaced.
u32 WithAlpha(u32 colour, f32 alpha)
{
    // Alpha is rounded and placed in the top byte: 127.5 gives 128, that is 0x80.
    return (colour & 0x00FFFFFFu) | ((u32)lroundf(alpha) << 24);
}

// 0 at birth and after one second, 1 half-way.
f32 LifeFade(u32 birth)
{
    f32 s = sinf(kPi * ParticleAge(birth));
    return s > 0.0f ? s : 0.0f;
}
} // namespace

// ---------------------------------------------------------------- snow

CSnow::~CSnow()
{
    Release();
}

u32 CSnow::Init(tagVBINFO* quads, HTEX tex)
{
    pQuads = quads;
    hTex = tex;
    // In world space, each flake rewrites the alpha byte when drawn; screen-space flakes keep
    // 0x80.
    dwColour = 0x80FFFFFFu;
    pFlakes = new CLL<tagSNOWFLAKE>();
    dwBlendPass = 2;
    bScreenSpace = 0;
    return pFlakes ? 1 : 0;
}

void CSnow::Release()
{
    delete pFlakes;
    pFlakes = nullptr;
}

u32 CSnow::Update()
{
    // Update always returns 1, so snow never ends on its own.
    if (!pFlakes)
        return 1;
    const f32 h = (f32)OSEnv.dwHeight;
    const u32 rate = ParticleClockRate();
    const u32 now = GetGameTime();
    tagSNOWFLAKE* f = pFlakes->pHead;
    while (f)
    {
        bool gone;
        if (bScreenSpace)
        {
            // The sideways jitter is -0.5, -0.25, 0 or 0.25 per unit of fFI. Screen flakes go once
            // they pass the window height, and world flakes go after ParticleClockRate units of
            // age.
            f->vPos.x += fFI * (-0.5f + 0.25f * (f32)(Rand15() % 4));
            f->vPos.y += 1.15f * fFI;
            gone = f->vPos.y >= h;
        }
        else
        {
            f->vPos.x += fFI * WorldDrift();
            f->vPos.y -= 0.15f * fFI;
            f->vPos.z += fFI * WorldDrift();
            gone = now - f->dwBirth > rate;
        }
        f = gone ? pFlakes->Remove(f) : f->next;
    }
    for (int i = SpawnAttempts(1); i > 0; --i)
        Spawn();
    return 1;
}

void CSnow::Spawn()
{
    // An attempt spawns one time in three, and never at the cap.
    if (pFlakes->dwCount >= PARTICLE_MAX_WEATHER || Rand15() % 3 != 0)
        return;
    if (bScreenSpace && !WindowCanSpawn())
        return;
    tagSNOWFLAKE* f = pFlakes->New();
    if (!f)
        return;
    f->vPos = ActiveCameraPosition();
    f->dwBirth = GetGameTime();
    if (bScreenSpace)
    {
        const u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
        // For a 640 by 480 window, x gets -320 to 319 added and y gets -480 to -241.
        f->vPos.x += -(f32)w * 0.5f + (f32)((u32)Rand15() % w);
        f->vPos.y += -(f32)h + (f32)((u32)Rand15() % (h / 2));
        // w stores the flake's size factor, which Render uses as 5 × w.
        f->vPos.w = RandFloat() * 0.45f + 0.5f;
    }
    else
    {
        // World flakes appear within -20 to 19 units of the camera on x and z, and 0 to 34 on y.
        f->vPos.x += (f32)(-20 + Rand15() % 40);
        f->vPos.y += (f32)(Rand15() % 35);
        f->vPos.z += (f32)(-20 + Rand15() % 40);
    }
}

u32 CSnow::Render(int* quadCursor)
{
    DrawListQuads(pFlakes, pQuads, hTex, quadCursor, [this](tagSNOWFLAKE* f, tagPARTICLEVERTEX* v) {
        f32 scale = 0.25f;
        if (bScreenSpace)
            scale = 5.0f * f->vPos.w;
        else
            dwColour = WithAlpha(dwColour, 255.0f * LifeFade(f->dwBirth));
        BuildQuad(v, f->vPos, vCamRight * scale, vCamUp * scale, dwColour);
    });
    return 1;
}

void CSnow::BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour)
{
    // Screen space centres the quad on the position; world space uses the base emitter's quad.
    if (bScreenSpace)
        BuildQuadCentred(v, p, r, u, colour);
    else
        CEmitter::BuildQuad(v, p, r, u, colour);
}

// ---------------------------------------------------------------- rain

CRain::~CRain()
{
    Release();
}

u32 CRain::Init(tagVBINFO* quads, HTEX tex)
{
    pQuads = quads;
    hTex = tex;
    dwColour = 0xFF808080u;
    pDrops = new CLL<tagRAINDROP>();
    dwBlendPass = 2;
    return pDrops ? 1 : 0;
}

void CRain::Release()
{
    delete pDrops;
    pDrops = nullptr;
}

u32 CRain::Update()
{
    if (!pDrops)
        return 1;
    const u32 rate = ParticleClockRate();
    const u32 now = GetGameTime();
    tagRAINDROP* d = pDrops->pHead;
    while (d)
    {
        // Drops move toward larger y by 10 per unit of fFI and go after ParticleClockRate units of
        // age.
        d->vPos.y += 10.0f * fFI;
        d->vPos.x += fFI * WorldDrift();
        d->vPos.z += fFI * WorldDrift();
        d = now - d->dwBirth > rate ? pDrops->Remove(d) : d->next;
    }
    // Two attempts run per frame, four under the frame cap, and each adds a drop unless the cap or
    // the window stops it.
    for (int i = SpawnAttempts(2); i > 0; --i)
        Spawn();
    return 1;
}

void CRain::Spawn()
{
    if (pDrops->dwCount >= PARTICLE_MAX_WEATHER || !WindowCanSpawn())
        return;
    tagRAINDROP* d = pDrops->New();
    if (!d)
        return;
    const u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
    d->vPos = ActiveCameraPosition();
    d->vPos.x += -(f32)w * 0.5f + (f32)((u32)Rand15() % w);
    // Unlike screen snow, y is spread over the full height, adding -h to -1.
    d->vPos.y += -(f32)h + (f32)((u32)Rand15() % h);
    d->dwBirth = GetGameTime();
}

u32 CRain::Render(int* quadCursor)
{
    // Each drop is a streak 7.5 across and 60 long, with alpha peaking at 0.35 × 255, about 89.
    const VECTOR4 r = vCamRight * 7.5f, u = vCamUp * 60.0f;
    DrawListQuads(pDrops, pQuads, hTex, quadCursor, [&](tagRAINDROP* d, tagPARTICLEVERTEX* v) {
        dwColour = WithAlpha(dwColour, 255.0f * 0.35f * LifeFade(d->dwBirth));
        BuildQuad(v, d->vPos, r, u, dwColour);
    });
    return 1;
}

void CRain::BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour)
{
    BuildQuadCentred(v, p, r, u, colour);
}

// ---------------------------------------------------------------- fog

u32 CFog::Init(tagVBINFO* quads, HTEX tex)
{
    pQuads = quads;
    hTex = tex;
    dwColour = 0xC0FFFFFFu;
    dwBlendPass = 1;
    bScreenSpace = 1;
    // With too small a window, Restart does nothing and the position stays where it was.
    Restart();
    return 1;
}

void CFog::Restart()
{
    if (!WindowCanSpawn())
        return;
    const u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
    // x starts between -2w and -w. The fog drifts by 1 per unit of fFI and restarts once it passes
    // w.
    vPos.x = -2.0f * (f32)w + (f32)((u32)Rand15() % w);
    vPos.y = -(f32)h * 0.5f + (f32)((u32)Rand15() % h);
}

// The fog owns no list, so there is nothing to free.
void CFog::Release()
{
}

u32 CFog::Update()
{
    vPos.x += fFI;
    if (vPos.x > (f32)OSEnv.dwWidth)
        Restart();
    // w holds a phase wrapped to 0..2π. Render turns it into a size pulse of 400 ± 5%, from 380 to
    // 420.
    vPos.w = fmodf(vPos.w + 0.01f * fFI, 2.0f * kPi);
    return 1;
}

u32 CFog::Render(int* quadCursor)
{
    // Without a cursor or a free quad, nothing is drawn, but the fog still returns 1.
    if (!quadCursor || ParticleQuadRoom(pQuads, *quadCursor) <= 0)
        return 1;
    const f32 s = 400.0f * (1.0f + 0.05f * sinf(vPos.w));
    BuildQuad(ParticleQuadAt(pQuads, *quadCursor), vPos, vCamRight * s, vCamUp * s, dwColour);
    DrawParticleQuads(pQuads, hTex, quadCursor, 1, false);
    return 1;
}

void CFog::BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour)
{
    if (bScreenSpace)
        BuildQuadCentred(v, p, r, u, colour);
    else
        CEmitter::BuildQuad(v, p, r, u, colour);
}
