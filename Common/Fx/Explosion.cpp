// Bursts: the spark burst and the trail bursts.
#include "Core/Clock.h"
#include "Fx/Emitter.h"
#include "Scene/Camera.h"

namespace
{
// (Rand15 mod 101) / 100: 0 to 1 in steps of 0.01.
f32 RandHundredths()
{
    return (f32)(Rand15() % 101) / 100.0f;
}
} // namespace

// ---------------------------------------------------------------- spark burst

u32 CExpl1::Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos)
{
    pQuads = quads;
    hTex = tex;
    const u32 now = GetGameTime();
    for (tagSPARK& s : Sparks)
    {
        s.vPos[0] = pos.x;
        s.vPos[1] = pos.y;
        s.vPos[2] = pos.z;
        s.vPos[3] = pos.w;
        for (f32& d : s.vDir)
            d = RandHundredths() - 0.5f;
        Vec3Normalize(s.vDir);
        for (f32& c : s.colour)
            c = 1.0f;
        s.dwBirth = now;
    }
    fSize = 45.0f;
    dwBlendPass = 2;
    return 1;
}

void CExpl1::Release()
{
}

u32 CExpl1::Update()
{
    return 1;
}

u32 CExpl1::Render(int*)
{
    const f32 step = 5.0f * fFI;
    u32 alive = 0;
    for (tagSPARK& s : Sparks)
    {
        for (int i = 0; i < 3; ++i)
            s.vPos[i] += s.vDir[i] * step;
        s.colour[3] -= 0.35f * step * 0.02f;
        if (s.colour[3] > 0.0f)
            ++alive;
        else
            s.colour[3] = 0.0f;
    }
    return alive ? 1 : 0;
}

// ---------------------------------------------------------------- trail bursts

CTrailBurst::CTrailBurst(u32 kind) : dwKind(kind)
{
    fSize = kind == 4 ? 0.015f : 0.06f;
}

CTrailBurst::~CTrailBurst()
{
    Release();
}

u32 CTrailBurst::Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos)
{
    pQuads = quads;
    hTex = tex;
    dwBlendPass = 2;
    dwSparks = dwKind == 4 ? 1 : 16;
    dwTrails = 0;
    const VECTOR4 eye = ActiveCameraPosition();
    u32 ok = 1;
    for (u32 n = 0; n < dwSparks; ++n)
    {
        tagTRAILSPARK& s = Sparks[n];
        s.vPos[0] = pos.x;
        s.vPos[1] = pos.y;
        s.vPos[2] = pos.z;
        s.vPos[3] = pos.w;
        switch (dwKind)
        {
        case 2: // upward: y from 0 to 1
            s.vDir[0] = RandHundredths() - 0.5f;
            s.vDir[1] = RandHundredths();
            s.vDir[2] = RandHundredths() - 0.5f;
            break;
        case 3:
            for (f32& d : s.vDir)
                d = RandHundredths() - 0.5f;
            break;
        default: // toward the camera, scattered
            s.vDir[0] = eye.x - pos.x + RandHundredths() - 0.75f;
            s.vDir[1] = eye.y - pos.y + RandHundredths() - 0.75f;
            s.vDir[2] = eye.z - pos.z + RandHundredths() - 0.75f;
            break;
        }
        Vec3Normalize(s.vDir);
        s.vAccel[0] = s.vAccel[2] = 0.0f;
        s.vAccel[1] = dwKind == 4 ? -0.001f : -0.1f;
        s.pTrail = new CLL<tagEXPL2>();
        if (!s.pTrail)
            ok = 0;
    }
    dwStart = GetGameTime();
    return ok;
}

void CTrailBurst::Release()
{
    for (tagTRAILSPARK& s : Sparks)
    {
        delete s.pTrail;
        s.pTrail = nullptr;
    }
    dwTrails = 0;
}

u32 CTrailBurst::Update()
{
    const f32 step = 0.35f * fFI;
    const bool emitting = GetGameTime() - dwStart < ParticleClockRate();
    const u32 maxTrails = dwKind == 4 ? 8 : 1024;
    for (u32 n = 0; n < dwSparks; ++n)
    {
        tagTRAILSPARK& s = Sparks[n];
        for (int i = 0; i < 3; ++i)
        {
            s.vPos[i] += s.vDir[i] * step;
            s.vDir[i] += s.vAccel[i] * step;
        }
        if (!s.pTrail)
            continue;
        tagEXPL2* t = s.pTrail->pHead;
        while (t)
        {
            t->vPos.x -= s.vDir[0] * step * 0.5f;
            t->vPos.y -= s.vDir[1] * step * 0.5f;
            t->vPos.z -= s.vDir[2] * step * 0.5f;
            t->colour[3] -= step * 0.25f;
            if (t->colour[3] < 0.0f)
            {
                t = s.pTrail->Remove(t);
                --dwTrails;
            }
            else
                t = t->next;
        }
        if (emitting && dwTrails < maxTrails)
        {
            tagEXPL2* p = s.pTrail->New();
            if (!p)
                continue;
            p->vPos.x = s.vPos[0] + (f32)(Rand15() % 2) * 0.125f;
            p->vPos.y = s.vPos[1] + (f32)(Rand15() % 2) * 0.125f;
            p->vPos.z = s.vPos[2] + (f32)(Rand15() % 2) * 0.125f;
            p->vPos.w = 1.0f;
            for (f32& c : p->colour)
                c = 1.0f;
            ++dwTrails;
        }
    }
    return dwTrails ? 1 : 0;
}

u32 CTrailBurst::Render(int*)
{
    return 1;
}
