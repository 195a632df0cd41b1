// Bursts: the billboard spark bursts, the trail bursts and the burst of an
// actor's model nodes.
#include "Core/Clock.h"
#include "Core/MemoryManager.h"
#include "Fx/Emitter.h"
#include "Scene/Actor.h"
#include "Scene/Billboard.h"
#include "Scene/Camera.h"
#include "Scene/M3sMesh.h"

#include <cmath>
#include <cstring>

namespace
{
// (Rand15 mod 101) / 100: 0 to 1 in steps of 0.01.
f32 RandHundredths()
{
    return (f32)(Rand15() % 101) / 100.0f;
}
} // namespace

// ---------------------------------------------------------------- spark bursts

CSparkBurst::CSparkBurst(u32 sparks, f32 size, f32 stepFactor)
    : fSize(size), dwSparks(sparks < 64 ? sparks : 64), fStepFactor(stepFactor)
{
}

CSparkBurst::~CSparkBurst()
{
    Release();
}

void CSparkBurst::Start(tagVBINFO* quads, HTEX tex)
{
    // Release comes first so that starting again frees the previous set.
    Release();
    pQuads = quads;
    hTex = tex;
    const u32 now = GetGameTime();
    // Each spark starts white and fully opaque. Positions and directions are left to the Init that
    // calls Start.
    for (u32 i = 0; i < dwSparks; ++i)
    {
        for (f32& c : Sparks[i].colour)
            c = 1.0f;
        Sparks[i].dwBirth = now;
    }
    // If no set is made, every element stays null, so Render still moves and fades the sparks but
    // queues nothing.
    pSet = new CBillboardSet(sizeof(tagBBOARDINFO), tex, 1, 1);
    if (pSet)
        for (u32 i = 0; i < dwSparks; ++i)
            pElements[i] = pSet->Alloc();
}

void CSparkBurst::Release()
{
    // The elements belong to the set's pool.
    for (tagBBOARDINFO*& e : pElements)
        e = nullptr;
    delete pSet;
    pSet = nullptr;
}

u32 CSparkBurst::Update()
{
    // Sparks move only in Render, so an undrawn burst stays frozen and Update never ends it.
    return 1;
}

u32 CSparkBurst::Render(int*)
{
    // Each call subtracts 0.35 × step × 0.02 = 0.007 × step of alpha. With fStepFactor 1 and fFI
    // 1, a spark starting at alpha 1 fades out after about 143 draws.
    const f32 step = fStepFactor * fFI;
    u32 queued = 0;
    for (u32 i = 0; i < dwSparks; ++i)
    {
        tagSPARK& s = Sparks[i];
        for (int k = 0; k < 3; ++k)
            s.vPos[k] += s.vDir[k] * step;
        s.colour[3] -= 0.35f * step * 0.02f;
        // A spent spark is clamped at 0 and skipped without being counted.
        if (s.colour[3] <= 0.0f)
        {
            s.colour[3] = 0.0f;
            continue;
        }
        ++queued;
        tagBBOARDINFO* e = pElements[i];
        if (!e)
            continue;
        e->vPos[0] = s.vPos[0];
        e->vPos[1] = s.vPos[1];
        e->vPos[2] = s.vPos[2];
        e->fWidth = e->fHeight = fSize;
        e->dwColour = PackParticleColour(s.colour[0], s.colour[1], s.colour[2], s.colour[3]);
        e->dwCell = 0;
        e->dwMode = dwBlendPass;
        pSet->Queue(e);
    }
    // Once every spark has faded, returning 0 lets the manager drop the burst when bAutoRemove is
    // set. A burst with no sparks returns 0 on its first draw.
    if (!queued)
        return 0;
    if (pSet)
        pSet->Draw();
    return 1;
}

u32 CExpl1::Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos)
{
    Start(quads, tex);
    // All sparks start at pos. Each heads in a unit direction built from three random offsets
    // between -0.5 and 0.5.
    for (u32 i = 0; i < dwSparks; ++i)
    {
        tagSPARK& s = Sparks[i];
        s.vPos[0] = pos.x;
        s.vPos[1] = pos.y;
        s.vPos[2] = pos.z;
        s.vPos[3] = pos.w;
        for (f32& d : s.vDir)
            d = RandHundredths() - 0.5f;
        Vec3Normalize(s.vDir);
    }
    // fSize is set after Start, so it replaces what the burst held. The result is 0 when the
    // billboard set is missing or not valid.
    fSize = 45.0f;
    dwBlendPass = 2;
    return pSet && pSet->bValid ? 1 : 0;
}

u32 CStarRing::Init(tagVBINFO* quads, HTEX tex, const VECTOR4& centre, f32 radius)
{
    Start(quads, tex);
    // The ring lies in the plane of the view, pushed 100 units along its axis.
    VECTOR4 axis = {0.0f, 0.0f, 0.0f, 1.0f};
    // The axis is perpendicular to both camera vectors, so the ring faces the camera.
    Vec3Cross(vCamRight, vCamUp, axis);
    for (u32 i = 0; i < dwSparks; ++i)
    {
        tagSPARK& s = Sparks[i];
        MATRIX4 m;
        // Spark i is turned i × π/4 (45 degrees) about that axis, so the first eight sparks close
        // the circle. Each spark moves outward at half unit speed.
        MatRotationAxis(m, axis, (f32)i * 0.78539816339f);
        VECTOR4 v = {0.0f, radius, 0.0f, 1.0f};
        Vec3TransformNormal(v, m);
        s.vPos[0] = centre.x + v.x + 100.0f * axis.x;
        s.vPos[1] = centre.y + v.y + 100.0f * axis.y;
        s.vPos[2] = centre.z + v.z + 100.0f * axis.z;
        s.vPos[3] = centre.w;
        Vec3Normalize(v);
        s.vDir[0] = v.x * 0.5f;
        s.vDir[1] = v.y * 0.5f;
        s.vDir[2] = v.z * 0.5f;
    }
    fSize = 200.0f;
    dwBlendPass = 1;
    return pSet && pSet->bValid ? 1 : 0;
}

// ---------------------------------------------------------------- trail bursts

void TrailSparkDirection(u32 kind, const VECTOR4& pos, const VECTOR4& eye, f32* dir)
{
    // Kind 3 scatters in all directions. Any kind other than 2 or 3 aims at the eye, with each
    // axis shifted by a random amount from -0.75 to 0.25 before normalising.
    switch (kind)
    {
    case 2: // upward: y from 0 to 1
        dir[0] = RandHundredths() - 0.5f;
        dir[1] = RandHundredths();
        dir[2] = RandHundredths() - 0.5f;
        break;
    case 3:
        for (int i = 0; i < 3; ++i)
            dir[i] = RandHundredths() - 0.5f;
        break;
    default: // toward the camera, scattered
        dir[0] = eye.x - pos.x + RandHundredths() - 0.75f;
        dir[1] = eye.y - pos.y + RandHundredths() - 0.75f;
        dir[2] = eye.z - pos.z + RandHundredths() - 0.75f;
        break;
    }
    Vec3Normalize(dir);
}

CTrailBurst::CTrailBurst(u32 kind) : dwKind(kind)
{
    // Kind 4 is the small variant: a quarter of the usual size, one spark, a hundredth of the
    // gravity, and at most 8 trail points.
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
        TrailSparkDirection(dwKind, pos, eye, s.vDir);
        s.vAccel[0] = s.vAccel[2] = 0.0f;
        s.vAccel[1] = dwKind == 4 ? -0.001f : -0.1f;
        s.pTrail = new CLL<tagEXPL2>();
        // A spark whose trail list cannot be made makes Init return 0, but the other sparks keep
        // theirs.
        if (!s.pTrail)
            ok = 0;
    }
    // Emission runs for ParticleClockRate units of game time from here.
    dwStart = GetGameTime();
    return ok;
}

void CTrailBurst::Release()
{
    // Every slot's trail is deleted, not only the first dwSparks, and the shared point count is
    // zeroed.
    for (tagTRAILSPARK& s : Sparks)
    {
        delete s.pTrail;
        s.pTrail = nullptr;
    }
    dwTrails = 0;
}

u32 CTrailBurst::Update()
{
    // With fFI 1 the step is 0.35. Trail points drift back 0.175 along the spark's direction and
    // lose 0.0875 of alpha, so a point lasts about twelve updates.
    const f32 step = 0.35f * fFI;
    const bool emitting = GetGameTime() - dwStart < ParticleClockRate();
    const u32 maxTrails = dwKind == 4 ? 8 : 1024;
    for (u32 n = 0; n < dwSparks; ++n)
    {
        tagTRAILSPARK& s = Sparks[n];
        for (int i = 0; i < 3; ++i)
        {
            // The position uses the direction from before this update's acceleration is added.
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
        // dwTrails counts points over all sparks, so the cap is shared. Each spark adds at most
        // one point per update while emitting and below the cap.
        if (emitting && dwTrails < maxTrails)
        {
            tagEXPL2* p = s.pTrail->New();
            if (!p)
                continue;
            // Each axis is offset by 0 or 0.125 at random.
            p->vPos.x = s.vPos[0] + (f32)(Rand15() % 2) * 0.125f;
            p->vPos.y = s.vPos[1] + (f32)(Rand15() % 2) * 0.125f;
            p->vPos.z = s.vPos[2] + (f32)(Rand15() % 2) * 0.125f;
            p->vPos.w = 1.0f;
            for (f32& c : p->colour)
                c = 1.0f;
            ++dwTrails;
        }
    }
    // The burst ends once no trail point remains; once emission is over, that means every point
    // has faded.
    return dwTrails ? 1 : 0;
}

u32 CTrailBurst::Render(int*)
{
    return 1;
}

// ---------------------------------------------------------------- actor burst

CActorExpl::~CActorExpl()
{
    Release();
}

u32 CActorExpl::Init(tagVBINFO* quads, HTEX tex, CActor* actor, u32 mode)
{
    // An actor that is not an M3S mesh with a model gives an empty burst that still returns 1 and
    // stays listed.
    if (!actor || actor->dwKind != MESHKIND_M3S || !actor->pModel)
        return 1;
    Release();
    pQuads = quads;
    hTex = tex;
    dwMode = mode;
    dwBlendPass = 2;
    pModel = (tagM3SMESH*)actor->pModel;
    // The use count is taken so the model outlives the actor's hold on it; Release gives the count
    // back.
    ++pModel->dwUseCount;
    matWorld = actor->matWorld;
    const u32 frames = pModel->dwFrameCount;
    const f32 frameTime = pModel->Common.fFrameTime;
    dwFrame = 0;
    // The frame is the actor's time in frames, rounded and wrapped by the frame count: fTime 0.5,
    // fFrameTime 0.1 and 4 frames give 5 mod 4 = 1. It stays 0 if there are no frames, the frame
    // time is not positive, or the time is negative.
    if (frames && frameTime > 0.0f && actor->fTime >= 0.0f)
    {
        const f32 f = roundf(actor->fTime / frameTime);
        // A time too large for a frame number is taken as frame 0.
        if (f < 4294967296.0f)
            dwFrame = (u32)f % frames;
    }
    dwSparks = 0;
    if (pModel->dwNodeCount)
    {
        // There is one slot per node, zeroed so that every trail pointer starts null.
        pSparks = (CTrailBurst::tagTRAILSPARK*)MemAlloc(sizeof(CTrailBurst::tagTRAILSPARK) * pModel->dwNodeCount);
        if (!pSparks)
            return 0;
        memset((void*)pSparks, 0, sizeof(CTrailBurst::tagTRAILSPARK) * pModel->dwNodeCount);
    }
    const VECTOR4 eye = ActiveCameraPosition();
    // The walk stops at the end of the node chain or at dwNodeCount, whichever comes first.
    for (const tagM3SNODE* n = pModel->pNodes; n && dwSparks < pModel->dwNodeCount; n = n->pNext)
    {
        CTrailBurst::tagTRAILSPARK& s = pSparks[dwSparks++];
        // The node's origin in the world at the actor's frame.
        const MATRIX4* node = MeshNodeFrame(n, dwFrame);
        // Elements 12 to 14 are taken as the node's translation, then carried into the world by
        // the actor's matrix.
        const f32 local[3] = {node->m[12], node->m[13], node->m[14]};
        Vec3TransformCoord(local, s.vPos, matWorld);
        s.vPos[3] = 1.0f;
        const VECTOR4 at = {s.vPos[0], s.vPos[1], s.vPos[2], 1.0f};
        // Mode 0 sends sparks upward and any other mode sends them in all directions, so the eye
        // is never used here.
        TrailSparkDirection(mode == 0 ? 2 : 3, at, eye, s.vDir);
        s.vAccel[0] = s.vAccel[2] = 0.0f;
        s.vAccel[1] = -0.1f;
        s.pTrail = new CLL<tagEXPL2>();
    }
    dwStart = GetGameTime();
    return 1;
}

void CActorExpl::Release()
{
    for (u32 i = 0; i < dwSparks; ++i)
        delete pSparks[i].pTrail;
    MemFree(pSparks);
    pSparks = nullptr;
    dwSparks = 0;
    // A count already at 0 frees the model at once. Otherwise it is freed only when this release
    // takes the count to 0.
    if (pModel && (!pModel->dwUseCount || --pModel->dwUseCount == 0))
        FreeM3sMesh(pModel);
    pModel = nullptr;
}

u32 CActorExpl::Update()
{
    return 1;
}

u32 CActorExpl::Render(int*)
{
    return 1;
}
