// The take sparkle and the bonus swirl.
#include "Core/Clock.h"
#include "Fx/Emitter.h"
#include "Fx/ParticleSettings.h"
#include "Render/Draw2D.h"

#include <cmath>

namespace
{
const f32 kPi = 3.14159265358979f;
// A particle past its peak is dropped once it is this faint.
const f32 kFaintAlpha = 0.03125f;
} // namespace

CSingleEmitter::~CSingleEmitter()
{
    Release();
}

void CSingleEmitter::SetDefaults()
{
    vPos = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    vSpeed = VECTOR4{0.0f, 1.0f, 0.0f, 1.0f};
    vGravity = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    vSpread = VECTOR4{0.25f, 0.25f, 0.25f, 1.0f};
    for (int i = 0; i < 4; ++i)
        cBeg[i] = cEnd[i] = 1.0f;
    cBeg[3] = 0.0f;
    fSize = 1.0f;
    fDecay = 0.1f;
    fDecayCurve = 2.0f;
    fRate = 1.0f;
    fSpawn = 0.0f;
    bEmit = 1;
    bFrozen = 0;
}

// Init resets every setting through SetDefaults, so ApplySettings must come after it.
u32 CSingleEmitter::Init(tagVBINFO* quads, HTEX tex)
{
    SetDefaults();
    pQuads = quads;
    hTex = tex;
    pParticles = new CLL<tagSPARTICLE>();
    dwBlendPass = 2;
    bScreenSpace = 0;
    return pParticles ? 1 : 0;
}

void CSingleEmitter::Release()
{
    delete pParticles;
    pParticles = nullptr;
}

void CSingleEmitter::ApplySettings(const tagPARTICLESETTINGS& s, f32 width, f32 height, f32 sizeBase, f32 speed)
{
    vSpeed = s.vSpeed;
    vGravity = s.vGravity;
    vSpread = s.vSpread;
    // Spread x and y are scaled by the object's width and height, and z is kept.
    vSpread.x *= width;
    vSpread.y *= height;
    fSize = RandFloat() * s.fSize * sizeBase;
    fDecay = s.fDecay;
    fDecayCurve = s.fDecayCurve;
    // With the defaults and speed 1, the rate is 1 / 0.04 × 1 = 25 particles per unit of fFI.
    fRate = speed / s.fDensity * s.fPPF;
    for (int i = 0; i < 4; ++i)
    {
        cBeg[i] = s.cBeg[i];
        cEnd[i] = s.cEnd[i];
    }
}

u32 CSingleEmitter::Update()
{
    if (!pParticles)
        return 0;
    // The curve comes from configuration data: a peak at age 1 / curve needs
    // a positive curve.
    if (!(fDecayCurve > 0.0f))
        fDecayCurve = 2.0f;
    // A frozen emitter holds its particles still but can still spawn new ones.
    if (!bFrozen)
    {
        tagSPARTICLE* p = pParticles->pHead;
        while (p)
        {
            p->vPos.x += p->vSpeed.x * fFI;
            p->vPos.y += p->vSpeed.y * fFI;
            p->vPos.z += p->vSpeed.z * fFI;
            p->vSpeed.x += vGravity.x * fFI;
            p->vSpeed.y += vGravity.y * fFI;
            p->vSpeed.z += vGravity.z * fFI;
            p->fAge += fDecay * fFI;
            // Alpha follows Impulse over the age, mapped from 0..1 onto the start and end alphas.
            // With fDecayCurve 4 and fDecay 0.035, the peak at age 0.25 comes after about 7 units
            // of fFI.
            p->a = RemapClamped(Impulse(p->fAge, fDecayCurve), 0.0f, 1.0f, cBeg[3], cEnd[3]);
            // The age test spares particles that are still fading in, whose alpha also starts low.
            bool gone = p->fAge > 1.0f / fDecayCurve && p->a < kFaintAlpha;
            p = gone ? pParticles->Remove(p) : p->next;
        }
    }
    if (bEmit)
    {
        // Spawning goes on while the count is positive, so 2.3 spawns three and leaves -0.7, which
        // the next frame's rate pays off first.
        fSpawn += fRate * fFI;
        // A NaN count, such as from 0 / 0 in ApplySettings, would stall spawning for good, so it
        // is reset.
        if (std::isnan(fSpawn))
            fSpawn = 0.0f;
        while (fSpawn > 0.0f && pParticles->dwCount < PARTICLE_MAX_SINGLE)
        {
            tagSPARTICLE* p = pParticles->New();
            if (!p)
                break;
            p->vPos.x = vPos.x + (RandFloat() - 0.5f) * vSpread.x;
            p->vPos.y = vPos.y + (RandFloat() - 0.5f) * vSpread.y;
            p->vPos.z = vPos.z + (RandFloat() - 0.5f) * vSpread.z;
            p->vPos.w = 1.0f;
            p->vSpeed = vSpeed;
            const f32 t = RandFloat();
            p->r = Lerp(cBeg[0], cEnd[0], t);
            p->g = Lerp(cBeg[1], cEnd[1], t);
            p->b = Lerp(cBeg[2], cEnd[2], t);
            p->a = 0.0f;
            p->fSize = fSize;
            p->fAge = 0.0f;
            fSpawn -= 1.0f;
        }
        // What the cap (or memory) did not let through is dropped rather
        // than kept for the following frames.
        if (fSpawn > 0.0f)
            fSpawn = 0.0f;
    }
    // Returns 0 when no particles are left, which lets the manager remove the emitter.
    return pParticles->dwCount ? 1 : 0;
}

u32 CSingleEmitter::Render(int* quadCursor)
{
    DrawListQuads(pParticles, pQuads, hTex, quadCursor, [this](tagSPARTICLE* p, tagPARTICLEVERTEX* v) {
        const f32 half = p->fSize * 0.5f;
        // The half-size is applied along both camera axes, so each particle is a camera-facing
        // square of side fSize.
        BuildQuad(v, p->vPos, vCamRight * half, vCamUp * half, PackParticleColour(p->r, p->g, p->b, p->a));
    });
    return 1;
}

void CSingleEmitter::BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u,
                               u32 colour)
{
    CEmitter::BuildQuad(v, p, r, u, colour);
    // Screen-space quads have y flipped against View2D.fTop.
    if (bScreenSpace)
        for (int i = 0; i < 4; ++i)
            v[i].y = View2D.fTop - v[i].y;
}

// ---------------------------------------------------------------- bonus swirl

CBonusEmitter::~CBonusEmitter()
{
    Release();
}

u32 CBonusEmitter::Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos)
{
    pQuads = quads;
    hTex = tex;
    vPos = pos;
    dwStart = GetGameTime();
    pParticles = new CLL<tagSPARTICLE>();
    dwBlendPass = 2;
    bScreenSpace = 0;
    return pParticles ? 1 : 0;
}

void CBonusEmitter::Release()
{
    delete pParticles;
    pParticles = nullptr;
}

u32 CBonusEmitter::Update()
{
    if (!pParticles)
        return 0;
    tagSPARTICLE* p = pParticles->pHead;
    while (p)
    {
        // Position moves by speed minus gravity. Once alpha falls below 0.75, speed also gains 16
        // × gravity per unit of fFI, so only faded particles are pulled.
        p->vPos.x += fFI * (p->vSpeed.x - vGravity.x);
        p->vPos.y += fFI * (p->vSpeed.y - vGravity.y);
        p->vPos.z += fFI * (p->vSpeed.z - vGravity.z);
        p->a -= fFadeRate * fFI;
        if (p->a < 0.75f)
        {
            p->vSpeed.x += 16.0f * fFI * vGravity.x;
            p->vSpeed.y += 16.0f * fFI * vGravity.y;
            p->vSpeed.z += 16.0f * fFI * vGravity.z;
        }
        p = p->a < 0.0f ? pParticles->Remove(p) : p->next;
    }
    // Emission stops ParticleClockRate units after Init, and nothing here sets bEmit again.
    if (GetGameTime() - dwStart > ParticleClockRate())
        bEmit = 0;
    // Each spawn lies on a circle of fRadius round vPos, turned about y. The angle advances π/6
    // per unit of fFI, so consecutive spawns step round the circle.
    for (u32 i = 0; bEmit && i < dwPerSpawn; ++i)
    {
        tagSPARTICLE* n = pParticles->New();
        if (!n)
            break;
        MATRIX4 m;
        MatRotationY(m.m, fAngle);
        VECTOR4 offset = {fRadius, 0.0f, 0.0f, 1.0f};
        Vec3TransformNormal(offset, m);
        n->vPos = VECTOR4{vPos.x + offset.x, vPos.y + offset.y, vPos.z + offset.z, 1.0f};
        n->vSpeed = vSpeed;
        n->r = fColour[0];
        n->g = fColour[1];
        n->b = fColour[2];
        n->a = fColour[3];
        n->fSize = 1.0f;
        fAngle += fFI * kPi / 6.0f;
    }
    return pParticles->dwCount ? 1 : 0;
}

u32 CBonusEmitter::Render(int*)
{
    return 1;
}
