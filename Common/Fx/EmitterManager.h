// The particle singleton: the eight particle textures, the shared quad buffer
// every emitter writes into, and the list of live emitters. It makes each
// kind of emitter, steps them once a frame, draws them in two blend passes
// (alpha blended, then additive) and removes the finished ones.
#pragma once
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "Fx/Emitter.h"

// Load flags of the particle textures (they share only with loads that use
// the same flags).
#define PARTICLE_TEXTURE_FLAGS 0x200001u

class CEmitterManager
{
public:
    CEmitterManager();
    ~CEmitterManager();
    CEmitterManager(const CEmitterManager&) = delete;
    CEmitterManager& operator=(const CEmitterManager&) = delete;

    // Each makes the emitter, initialises it with the shared quad buffer and
    // appends it; 0 when out of memory (nothing listed).
    CSnow* AddSnow(HTEX tex);
    CRain* AddRain(HTEX tex);
    CFog* AddFog(HTEX tex);
    CSingleEmitter* AddSingleEmitter(HTEX tex);
    CBonusEmitter* AddBonusEmitter(HTEX tex, const VECTOR4& pos);
    CExpl1* AddExpl1(HTEX tex, const VECTOR4& pos);
    CExpl2* AddExpl2(HTEX tex, const VECTOR4& pos);
    CExpl3* AddExpl3(HTEX tex, const VECTOR4& pos);
    CExpl4* AddExpl4(HTEX tex, const VECTOR4& pos);
    CActorExpl* AddActorExpl(HTEX tex, CActor* actor, u32 mode);
    CStarRing* AddStarRing(HTEX tex, const VECTOR4& pos, f32 radius);

    // Releases, unlinks and deletes the emitter; 0 is ignored.
    void Remove(CEmitter* e);
    void RemoveAll();
    // Whether the pointer is a listed emitter.
    bool Contains(const CEmitter* e) const;
    // Steps every active emitter; finished ones with bAutoRemove go.
    void Update();
    // Draws every emitter without bManualRender: the alpha pass, then the
    // additive pass.
    void RenderAll();
    // Draws one listed emitter in its own pass, whatever its bManualRender
    // and bActive.
    void RenderOne(CEmitter* e);

    HTEX hTextures[8];
    tagVBINFO* pQuads;
    CLL<CEmitter>* pEmitters;
    int iQuadCursor;

private:
    template <class T, class... Args>
    T* Make(HTEX tex, const Args&... args);
    // Draws the emitters of one pass (all of them, or only `one`).
    void RenderPass(u32 pass, CEmitter* one);
};

// The particle singleton (owned by the game) and the switch of all particle
// drawing.
extern CEmitterManager* pEmitterManager;
extern u32 bParticles;
