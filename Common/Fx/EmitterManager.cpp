/*
 * Runs the particle system. The constructor builds one shared quad vertex buffer and loads eight
 * particle textures. Each Add method goes through Make, which initialises an emitter with that
 * buffer and appends it to a linked list. Once a frame, Update steps the active emitters and
 * RenderAll draws them in two passes, filling the buffer from a quad cursor that is reset at the
 * start of each draw. An emitter leaves the list when its Update or Render returns 0 and it has
 * bAutoRemove, or through Remove and RemoveAll.
 */
#include "Fx/EmitterManager.h"
#include "Core/Log.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"

#include <cstddef>
#include <cstdio>

CEmitterManager* pEmitterManager = nullptr;
// Nonzero by default. While it is 0, RenderAll and RenderOne draw nothing, but Update still steps
// the emitters.
u32 bParticles = 1;

CEmitterManager::CEmitterManager() : hTextures(), pQuads(nullptr), pEmitters(nullptr), iQuadCursor(0)
{
    // Emitters write their 24-byte vertices straight into the buffer, so it
    // is made with plain floats whatever packing the device would choose.
    pQuads = CreatePlainVertexBuffer(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0, nullptr, 0,
                                     offsetof(tagPARTICLEVERTEX, u), offsetof(tagPARTICLEVERTEX, dwColour),
                                     sizeof(tagPARTICLEVERTEX), 4 * PARTICLE_QUADS, nullptr, 6 * PARTICLE_QUADS,
                                     VBF_QUADS | VBF_CLIENT);
    // The buffer holds PARTICLE_QUADS quads of four vertices and six indices each. If it cannot be
    // made, pQuads stays null, only a log line notes it, and emitters are still made with it.
    if (!pQuads && pLog)
        pLog->Printf(3, "CEmitterManager: could NOT create the particle buffer");
    pEmitters = new CLL<CEmitter>();
    // Slot i loads the name numbered i + 1 in two digits, so slots 0 to 7 hold particle01 to
    // particle08.
    for (int i = 0; i < 8; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "data/res/tex/particle%02d", i + 1);
        hTextures[i] = LoadTexture(name, PARTICLE_TEXTURE_FLAGS, nullptr);
    }
}

CEmitterManager::~CEmitterManager()
{
    // Emitters are released before the list is deleted, and the shared buffer is freed only after
    // every emitter drawing into it has gone.
    RemoveAll();
    delete pEmitters;
    pEmitters = nullptr;
    for (int i = 7; i >= 0; --i)
    {
        ReleaseTexture(hTextures[i]);
        hTextures[i] = nullptr;
    }
    DeleteVertexBuffer(pQuads);
    pQuads = nullptr;
}

template <class T, class... Args>
T* CEmitterManager::Make(HTEX tex, const Args&... args)
{
    if (!pEmitters)
        return nullptr;
    // The four flags are set before Init so that Init can override them; CFog::Init, for one, sets
    // bScreenSpace to 1.
    T* e = new T();
    if (!e)
        return nullptr;
    e->bActive = 1;
    e->bAutoRemove = 1;
    e->bScreenSpace = 0;
    e->bManualRender = 0;
    // An emitter whose Init could not get its particle storage stays
    // listed and draws nothing.
    e->Init(pQuads, tex, args...);
    pEmitters->Add(e);
    return e;
}

CSnow* CEmitterManager::AddSnow(HTEX tex)
{
    return Make<CSnow>(tex);
}

CRain* CEmitterManager::AddRain(HTEX tex)
{
    return Make<CRain>(tex);
}

// The fog starts at (0, 0, 0, 1) before Init places it.
CFog* CEmitterManager::AddFog(HTEX tex)
{
    return Make<CFog>(tex);
}

CSingleEmitter* CEmitterManager::AddSingleEmitter(HTEX tex)
{
    return Make<CSingleEmitter>(tex);
}

CBonusEmitter* CEmitterManager::AddBonusEmitter(HTEX tex, const VECTOR4& pos)
{
    return Make<CBonusEmitter>(tex, pos);
}

CExpl1* CEmitterManager::AddExpl1(HTEX tex, const VECTOR4& pos)
{
    return Make<CExpl1>(tex, pos);
}

CExpl2* CEmitterManager::AddExpl2(HTEX tex, const VECTOR4& pos)
{
    return Make<CExpl2>(tex, pos);
}

CExpl3* CEmitterManager::AddExpl3(HTEX tex, const VECTOR4& pos)
{
    return Make<CExpl3>(tex, pos);
}

CExpl4* CEmitterManager::AddExpl4(HTEX tex, const VECTOR4& pos)
{
    return Make<CExpl4>(tex, pos);
}

CActorExpl* CEmitterManager::AddActorExpl(HTEX tex, CActor* actor, u32 mode)
{
    return Make<CActorExpl>(tex, actor, mode);
}

CStarRing* CEmitterManager::AddStarRing(HTEX tex, const VECTOR4& pos, f32 radius)
{
    return Make<CStarRing>(tex, pos, radius);
}

void CEmitterManager::Remove(CEmitter* e)
{
    // A null pointer, or a list that is already gone, is ignored.
    if (!e || !pEmitters)
        return;
    e->Release();
    pEmitters->Remove(e);
}

void CEmitterManager::RemoveAll()
{
    if (!pEmitters)
        return;
    // Remove returns the element after the one it unlinked, so the walk carries on from there
    // until the list is empty.
    CEmitter* e = pEmitters->pHead;
    while (e)
    {
        e->Release();
        e = pEmitters->Remove(e);
    }
}

bool CEmitterManager::Contains(const CEmitter* e) const
{
    if (!e || !pEmitters)
        return false;
    for (const CEmitter* c = pEmitters->pHead; c; c = c->next)
        if (c == e)
            return true;
    return false;
}

void CEmitterManager::Update()
{
    if (!pEmitters)
        return;
    CEmitter* e = pEmitters->pHead;
    while (e)
    {
        // An inactive emitter is skipped and is not stepped, but it stays listed. One whose Update
        // returns 0 is removed only with bAutoRemove; otherwise it is stepped again next frame.
        if (e->bActive && !e->Update() && e->bAutoRemove)
        {
            e->Release();
            e = pEmitters->Remove(e);
        }
        else
            e = e->next;
    }
}

void CEmitterManager::RenderPass(u32 pass, CEmitter* one)
{
    // The current state is copied and only the blend mode and depth write change. The pass number
    // is used directly as the blend mode.
    tagRENDERSTATE state;
    GetRenderState(&state);
    state.dwBlendMode = pass;
    // With depth writes off, a particle drawn earlier does not hide one drawn later behind it.
    state.bDepthWrite = 0;
    ApplyRenderState(&state);
    CEmitter* e = one ? one : pEmitters->pHead;
    while (e)
    {
        // The successor is read before Render, because a failed Render can unlink e. In single
        // mode the walk ends after e, even when Remove hands back a successor.
        CEmitter* following = one ? nullptr : e->next;
        // In single mode, e is drawn whatever its pass or bManualRender. In the full walk, only
        // emitters of this pass without bManualRender draw, and a skipped one is never removed
        // here.
        const bool draw = one || (!e->bManualRender && e->dwBlendPass == pass);
        if (draw && !e->Render(&iQuadCursor) && e->bAutoRemove)
        {
            e->Release();
            following = pEmitters->Remove(e);
            if (one)
                following = nullptr;
        }
        e = following;
    }
}

void CEmitterManager::RenderAll()
{
    if (!bParticles || !pEmitters)
        return;
    tagRENDERSTATE saved;
    GetRenderState(&saved);
    ResetWorld();
    // Both passes share the cursor from 0, so the alpha pass's quads come first and the additive
    // ones follow.
    iQuadCursor = 0;
    RenderPass(1, nullptr);
    RenderPass(2, nullptr);
    ApplyRenderState(&saved);
}

void CEmitterManager::RenderOne(CEmitter* e)
{
    if (!bParticles || !pEmitters || !e)
        return;
    tagRENDERSTATE saved;
    GetRenderState(&saved);
    ResetWorld();
    iQuadCursor = 0;
    // A dwBlendPass of 1 takes the alpha pass; any other value draws additive.
    RenderPass(e->dwBlendPass == 1 ? 1 : 2, e);
    ApplyRenderState(&saved);
}
