// Particle emitters. Every emitter keeps its own particles, moves them once a
// frame (scaled by the frame factor fFI) and draws them as textured quads
// into the emitter manager's one shared quad buffer, at the manager's quad
// cursor, with one draw call.
//
// Screen-space weather (CSnow, CRain, CFog) places its particles around the
// middle of the 2D view with y growing downward; a screen-space
// CSingleEmitter places them in pixels from the view's left and top. World
// space quads face the camera of the last MatLookAt (vCamRight, vCamUp).
//
// Lifetimes are counted on the game clock; random numbers come from Rand15
// and RandFloat, so a seeded run repeats exactly.
#pragma once
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"

struct tagVBINFO;
struct tagITEXINFO;
typedef tagITEXINFO* HTEX;
class CActor;

// One vertex of the quad buffer (24 bytes): position, colour (bytes R, G, B,
// A), texture coordinates.
struct tagPARTICLEVERTEX
{
    f32 x, y, z;
    u32 dwColour;
    f32 u, v;
};
static_assert(sizeof(tagPARTICLEVERTEX) == 24, "particle vertices are 24 bytes");

// Quads of the shared buffer.
#define PARTICLE_QUADS 4096
// Largest flake or drop count of one snow or rain emitter.
#define PARTICLE_MAX_WEATHER 1022
// Largest particle count of one single emitter.
#define PARTICLE_MAX_SINGLE 4096

struct tagSNOWFLAKE
{
    VECTOR4 vPos; // w: size factor in screen space
    u32 dwBirth;  // game-clock ticks
    tagSNOWFLAKE* prev;
    tagSNOWFLAKE* next;
};

struct tagRAINDROP
{
    VECTOR4 vPos;
    u32 dwBirth;
    tagRAINDROP* prev;
    tagRAINDROP* next;
};

struct tagSPARTICLE
{
    VECTOR4 vPos;
    VECTOR4 vSpeed;
    f32 r, g, b;
    f32 a;
    f32 fSize;
    f32 fAge;
    tagSPARTICLE* prev;
    tagSPARTICLE* next;
};

struct tagEXPL2
{
    VECTOR4 vPos;
    f32 colour[4];
    tagEXPL2* prev;
    tagEXPL2* next;
};

class CEmitter
{
public:
    CEmitter();
    virtual ~CEmitter();
    CEmitter(const CEmitter&) = delete;
    CEmitter& operator=(const CEmitter&) = delete;

    // The Init forms; the base versions do nothing and return 1.
    virtual u32 Init(tagVBINFO* quads, HTEX tex, CActor* actor, u32 mode);
    virtual u32 Init(tagVBINFO* quads, HTEX tex, u32 a, u32 b);
    virtual u32 Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos);
    virtual u32 Init(tagVBINFO* quads, HTEX tex);
    // Frees the particles; safe to call more than once.
    virtual void Release() = 0;
    // One frame of motion and spawning; 0 when the emitter has finished.
    virtual u32 Update() = 0;
    // Writes the quads at *quadCursor, draws them and advances the cursor; 0
    // when the emitter has finished.
    virtual u32 Render(int* quadCursor) = 0;
    // The four corners P - R + U, P + R + U, P + R - U, P - R - U (R and U
    // the half extents) with texture coordinates (0, 0), (1, 0), (1, 1),
    // (0, 1), each with the colour.
    virtual void BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour);

    u32 bActive;       // updated by the manager only while set
    u32 bAutoRemove;   // removed by the manager once finished
    u32 bScreenSpace;  // positions are 2D-view pixels
    u32 bManualRender; // drawn only by CEmitterManager::RenderOne
    u32 dwBlendPass;   // 1 alpha blended, 2 additive
    CEmitter* prev;
    CEmitter* next;
};

// ---- Helpers of the emitters

// Free quads of the buffer from cursor on (0 for a cursor outside it or a
// missing buffer).
int ParticleQuadRoom(const tagVBINFO* quads, int cursor);
// The first vertex of quad `cursor`.
tagPARTICLEVERTEX* ParticleQuadAt(const tagVBINFO* quads, int cursor);
// Draws count quads written at *cursor with the texture: identity world
// matrix, lighting and culling off for the draw. The cursor grows by count
// when advance is set.
void DrawParticleQuads(const tagVBINFO* quads, HTEX tex, int* cursor, int count, bool advance);
// Writes one quad per element of the list with write(element, vertices),
// as many as the buffer has room for from *cursor, and draws them.
template <class T, class F>
void DrawListQuads(const CLL<T>* list, const tagVBINFO* quads, HTEX tex, int* cursor, F write)
{
    if (!list || !list->dwCount || !cursor)
        return;
    const int room = ParticleQuadRoom(quads, *cursor);
    if (room <= 0)
        return;
    tagPARTICLEVERTEX* v = ParticleQuadAt(quads, *cursor);
    int count = 0;
    for (T* e = list->pHead; e && count < room; e = e->next, ++count)
        write(e, v + 4 * count);
    DrawParticleQuads(quads, tex, cursor, count, true);
}
// BuildQuad's corners around the middle of the 2D view: (cx + x, cy - y, z).
void BuildQuadCentred(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour);
// A colour word from channels in 0..1 (each clamped and rounded).
u32 PackParticleColour(f32 r, f32 g, f32 b, f32 a);
// Game-clock seconds since birth.
f32 ParticleAge(u32 birth);
// Ticks of one game-clock second.
u32 ParticleClockRate();

// ---- Screen-space weather

class CSnow : public CEmitter
{
public:
    using CEmitter::Init;
    ~CSnow() override;
    u32 Init(tagVBINFO* quads, HTEX tex) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;
    void BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour) override;

    u32 dwColour = 0;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    CLL<tagSNOWFLAKE>* pFlakes = nullptr;

private:
    void Spawn();
};

class CRain : public CEmitter
{
public:
    using CEmitter::Init;
    ~CRain() override;
    u32 Init(tagVBINFO* quads, HTEX tex) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;
    void BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour) override;

    u32 dwColour = 0;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    CLL<tagRAINDROP>* pDrops = nullptr;

private:
    void Spawn();
};

// One large quad drifting to the right and pulsing in size.
class CFog : public CEmitter
{
public:
    using CEmitter::Init;
    u32 Init(tagVBINFO* quads, HTEX tex) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;
    void BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour) override;

    u32 dwColour = 0;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    VECTOR4 vPos = {0.0f, 0.0f, 0.0f, 1.0f}; // w: the pulse phase

private:
    void Restart();
};

// ---- Effects

struct tagPARTICLESETTINGS;

// The configurable sparkle: particles spawned around vPos at fRate a frame,
// fading by a curve from cBeg to cEnd.
class CSingleEmitter : public CEmitter
{
public:
    using CEmitter::Init;
    ~CSingleEmitter() override;
    u32 Init(tagVBINFO* quads, HTEX tex) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;
    void BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour) override;
    // Takes the settings: speed, gravity, the spread scaled by width and
    // height in x and y, size RandFloat x fSize x sizeBase, decay and curve,
    // rate speed / fDensity x fPPF, the two colours.
    void ApplySettings(const tagPARTICLESETTINGS& s, f32 width, f32 height, f32 sizeBase, f32 speed);

    VECTOR4 vPos = {0.0f, 0.0f, 0.0f, 1.0f};
    VECTOR4 vSpeed = {0.0f, 1.0f, 0.0f, 1.0f};
    VECTOR4 vGravity = {0.0f, 0.0f, 0.0f, 1.0f};
    VECTOR4 vSpread = {0.25f, 0.25f, 0.25f, 1.0f};
    f32 cBeg[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    f32 cEnd[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 fSize = 1.0f;
    f32 fDecay = 0.1f;
    f32 fDecayCurve = 2.0f;
    f32 fRate = 1.0f;
    f32 fSpawn = 0.0f;
    u32 bEmit = 1;
    u32 bFrozen = 0;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    CLL<tagSPARTICLE>* pParticles = nullptr;

private:
    void SetDefaults();
    void Spawn();
};

// A swirl of particles rising around a point for one second; draws nothing.
class CBonusEmitter : public CEmitter
{
public:
    using CEmitter::Init;
    ~CBonusEmitter() override;
    u32 Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;

    VECTOR4 vPos = {0.0f, 0.0f, 0.0f, 1.0f};
    VECTOR4 vSpeed = {0.0f, 0.01f, 0.0f, 1.0f};
    VECTOR4 vGravity = {0.0f, 0.001f, 0.0f, 1.0f};
    f32 fColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 fUnused = 0.03f;
    f32 fFadeRate = 0.025f;
    u32 dwPerSpawn = 2;
    u32 bEmit = 1;
    f32 fAngle = 0.0f;
    f32 fRadius = 0.25f;
    u32 dwStart = 0;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    CLL<tagSPARTICLE>* pParticles = nullptr;
};

class CBillboardSet;
struct tagBBOARDINFO;

// Sparks flying apart and fading, each drawn as one billboard of the size
// while its alpha lasts; Render reports the end once every spark has faded.
class CSparkBurst : public CEmitter
{
public:
    using CEmitter::Init;
    ~CSparkBurst() override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;

    struct tagSPARK
    {
        f32 vPos[4];
        f32 vDir[3];
        f32 colour[4];
        u32 dwBirth;
    };
    f32 fSize;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    tagSPARK Sparks[64] = {};
    CBillboardSet* pSet = nullptr;
    tagBBOARDINFO* pElements[64] = {};

protected:
    CSparkBurst(u32 sparks, f32 size, f32 stepFactor);
    // Takes the buffer and texture, makes the billboard set with one element
    // per spark and sets every spark's colour to white and its birth to now.
    void Start(tagVBINFO* quads, HTEX tex);
    u32 dwSparks;
    f32 fStepFactor; // frame step = fStepFactor x fFI
};

// A burst of 64 sparks flying apart from a point, drawn additively.
class CExpl1 : public CSparkBurst
{
public:
    using CSparkBurst::Init;
    CExpl1() : CSparkBurst(64, 45.0f, 5.0f) {}
    u32 Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos) override;
};

// Eight stars thrown outward from a ring around a centre, in the plane that
// faces the camera, drawn alpha-blended.
class CStarRing : public CSparkBurst
{
public:
    using CSparkBurst::Init;
    CStarRing() : CSparkBurst(8, 200.0f, 7.5f) {}
    virtual u32 Init(tagVBINFO* quads, HTEX tex, const VECTOR4& centre, f32 radius);
};

// Sparks under acceleration leaving fading trails for one second; they draw
// nothing. The three kinds differ in their spark count, directions and
// acceleration.
class CTrailBurst : public CEmitter
{
public:
    using CEmitter::Init;
    ~CTrailBurst() override;
    u32 Init(tagVBINFO* quads, HTEX tex, const VECTOR4& pos) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;

    struct tagTRAILSPARK
    {
        f32 vPos[4];
        f32 vDir[3];
        f32 vAccel[3];
        CLL<tagEXPL2>* pTrail;
    };
    f32 fSize = 0.06f;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    tagTRAILSPARK Sparks[16] = {};
    u32 dwSparks = 0;
    u32 dwTrails = 0;
    u32 dwStart = 0;

protected:
    // 2, 3 or 4: the kind of burst.
    explicit CTrailBurst(u32 kind);
    u32 dwKind;
};

// Upward fountain of 16 sparks.
class CExpl2 : public CTrailBurst
{
public:
    CExpl2() : CTrailBurst(2) {}
};

// Ball of 16 sparks.
class CExpl3 : public CTrailBurst
{
public:
    CExpl3() : CTrailBurst(3) {}
};

// One spark thrown toward the camera.
class CExpl4 : public CTrailBurst
{
public:
    CExpl4() : CTrailBurst(4) {}
};

// Direction of a new trail spark of burst kind 2 (upward fountain), 3 (ball)
// or 4 (toward the eye from pos), normalised.
void TrailSparkDirection(u32 kind, const VECTOR4& pos, const VECTOR4& eye, f32* dir);

struct tagM3SMESH;

// The nodes of an actor's .m3s model bursting apart: one spark per node at
// the node's place in the world at the actor's frame. It holds a reference
// on the model while it lives; it draws nothing.
class CActorExpl : public CEmitter
{
public:
    using CEmitter::Init;
    ~CActorExpl() override;
    // Acts only for an actor that holds an .m3s model. Mode 0 throws the
    // sparks upward, any other mode in all directions.
    u32 Init(tagVBINFO* quads, HTEX tex, CActor* actor, u32 mode) override;
    void Release() override;
    u32 Update() override;
    u32 Render(int* quadCursor) override;

    f32 fColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    f32 fSize = 0.06f;
    tagVBINFO* pQuads = nullptr;
    HTEX hTex = nullptr;
    u32 dwMode = 0;
    tagM3SMESH* pModel = nullptr;
    MATRIX4 matWorld = {};
    u32 dwFrame = 0;
    CTrailBurst::tagTRAILSPARK* pSparks = nullptr;
    u32 dwSparks = 0;
    u32 dwStart = 0;
};
