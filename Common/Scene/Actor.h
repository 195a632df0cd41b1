// The placed object of the 3D world: one shared model of one of six kinds
// (chosen by the file extension), a transform, an animation time, flags,
// and what each frame derives from them (world matrix, box, sphere,
// visibility). The actor reaches its model only through the common block
// and six callbacks of the model's kind. Every live actor is in ActorList.
#pragma once
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "Scene/MeshCommon.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// Actor flags.
enum : u32
{
    ACTOR_FACECAMERA = 0x2,
    ACTOR_FROZEN = 0x4,
    ACTOR_NOTSOLID = 0x100,
    ACTOR_HIDDEN = 0x200,
    ACTOR_NOPASS1 = 0x400,
    ACTOR_NOPASS2 = 0x800,
    ACTOR_SOUND = 0x100000,
    ACTOR_EMPTY = 0x200000,
};

// Draw flags of Draw, DrawPass, DrawSecondary, Update and Animate.
enum : u32
{
    DRAWF_ANIMATE = 0x1,
    DRAWF_BACKWARDS = 0x2,
    DRAWF_UNLIT = 0x100,
    DRAWF_KEEPCOLOUR = 0x20000,
    DRAWF_NOLIGHTSORT = 0x40000,
    DRAWF_NOUPDATE = 0x1000000,
    DRAWF_KEEPVIS2 = 0x2000000,
    DRAWF_KEEPBOX = 0x4000000,
    DRAWF_CLAMP = 0x80000000,
};

enum MeshKind : u32
{
    MESHKIND_NONE = 0,
    MESHKIND_MSH = 1,
    MESHKIND_MSX = 2,
    MESHKIND_MSS = 3,
    MESHKIND_M2S = 4,
    MESHKIND_M3S = 5,
    MESHKIND_M5S = 6,
};

enum AttachmentKind : u32
{
    ATTACH_MUZZLE = 0,
    ATTACH_NOZZLE = 1,
    ATTACH_PALM = 2,
};

struct MeshCallbacks
{
    PFNMESHDRAW Draw, Pass0, Pass1, Pass2, Secondary;
    i32 (*IsVisible)(const void* model, const MATRIX4* world);
};

void NullMeshDraw(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
i32 NullMeshIsVisible(const void* model, const MATRIX4* world);

// The kind of a path's last four characters (case-insensitive); 0 for any
// other ending or a path shorter than four characters.
MeshKind MeshKindOfPath(const char* path);

class CActor
{
public:
    CActor();
    explicit CActor(const char* path);
    explicit CActor(const CActor* other);
    ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    void Reset();
    bool SetMesh(const char* path);
    void FreeMesh();
    void CopyFrom(const CActor* other);
    void ShareFrom(const CActor* other);
    const CActor* PlaceLike(const CActor* other);
    void Update(u32 flags);
    void UpdateVisibility(u32 flags);
    void UpdateVisibility2(u32 flags);
    void Draw(u32 colour, u32 flags);
    void DrawFacingCamera(u32 colour, u32 flags);
    void DrawPass(u32 colour, u32 flags);
    void DrawSecondary(u32 colour, u32 flags);
    void Animate(u32 flags);
    bool IsInside(CActor* other);
    bool ReadIni(u32 index);
    bool ReadIni(const char* section);
    bool WriteIni(u32 index);
    bool WriteIni(const char* section);
    u32 CountAttachments(u32 kind) const;
    // out: one VECTOR4 (position); withDirection (palms) two: position, angles.
    void GetAttachment(u32 kind, u32 n, VECTOR4* out, bool withDirection = false) const;
    void BuildWorldMatrix(u32 flags);

    // The model's common block, or null without a model.
    const tagMESHCOMMON* Common() const { return (const tagMESHCOMMON*)pModel; }
    // The model's use count (0 without a model).
    u32 ModelUseCount() const;

    // The transform: fourteen words compared against the previous copy.
    VECTOR4 vPosition;
    VECTOR4 vRotation;
    f32 fScale[3];
    f32 fUniformScale;
    f32 fTime;
    u32 dwFlags;
    u32 dwPrevious[14];
    f32 fAnimStart, fAnimEnd;
    u32 dwKind;
    void* pModel;
    MeshCallbacks Callbacks;
    f32 fRadius, fRadiusSq;
    MATRIX4 matWorld;
    MATRIX4 matScale;
    MATRIX4 matBox;
    VECTOR4 vBoxMin, vBoxMax;
    f32 fCameraDistance;
    u32 dwContact;
    i32 iVisibility;
    i32 iVisibility2;
    HTEX hTexture;
    u32 dwSound;                 // sound actor: its channel (an i32 index, -1 none)
    struct tagSNDBUFFER* pSound; // sound actor: its loaded sound (owned by its track)
    VECTOR4 vMuzzle[8];
    VECTOR4 vNozzle[8];
    MATRIX4 matPalm[2];
    char szName[256];
    tagLINKNODE* pListNode = nullptr;

private:
    bool ScaleIsZero() const;
    void SetStubCallbacks();
    void SetKindCallbacks();
    u32* TransformWords() { return (u32*)&vPosition; }
};

// Every live actor (data: CActor*).
extern CLinkList ActorList;
// Hidden actors (flag 0x200) are seen while this is set.
extern u32 bShowHiddenActors;
// Update skips actors whose transform did not change while this is set.
extern u32 bActorTransformCache;
