/*
 * Manages scene actors, each an instance of a loaded mesh model of one of four kinds (.msh, .m2s,
 * .m3s, .m5s). Each CActor adds itself to ActorList when built and removes itself when destroyed.
 * SetMesh reuses a model already held by another actor with the same name, tracked by the model's
 * use count, and FreeMesh releases the model only on the last release. A table of callbacks chosen
 * by kind routes drawing and visibility tests to the mesh code, so actors without a model fall
 * back to stubs that never draw. Update builds the world matrix, bounding box and visibility
 * before Draw or DrawPass uses them; Draw then advances the animation time.
 */
#include "Scene/Actor.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Scene/Camera.h"
#include "Scene/M2sMesh.h"
#include "Scene/M3sMesh.h"
#include "Scene/M5sMesh.h"
#include "Scene/MshMesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

CLinkList ActorList;
// When set, actors flagged ACTOR_HIDDEN are still tested for visibility and drawn, at half alpha
// (see Draw).
u32 bShowHiddenActors = 0;
// When set, Update skips rebuilding the matrix and box for models other than MSH and MSS whose
// transform words match those saved after the last full update.
u32 bActorTransformCache = 0;

void NullMeshDraw(void*, f32, const MATRIX4*, u32, u32) {}
i32 NullMeshIsVisible(const void*, const MATRIX4*)
{
    // Returning -1 makes a stub actor invisible, since Draw, DrawPass and DrawSecondary skip any
    // actor whose visibility is -1.
    return -1;
}

namespace
{
const MeshCallbacks kStubCallbacks = {NullMeshDraw, NullMeshDraw, NullMeshDraw, NullMeshDraw, NullMeshDraw,
                                      NullMeshIsVisible};

// Adapts a visibility test that takes a typed model to the callback slot that takes a void
// pointer.
template <typename T, i32 (*F)(const T*, const MATRIX4*)> i32 VisibleAs(const void* model, const MATRIX4* world)
{
    return F((const T*)model, world);
}

const MeshCallbacks kMshCallbacks = {DrawMshNodes,     DrawMshOpaqueQueue, DrawMshQueueBit2,
                                     DrawMshHighlight, DrawMshNodesBit2,   VisibleAs<tagMSHMESH, IsMshMeshVisible>};
const MeshCallbacks kM2sCallbacks = {DrawM2sMeshSlot4, DrawM2sMeshTinted, DrawM2sMeshSlot4,
                                     DrawM2sMeshSlot5, DrawM2sMeshSlot6,  VisibleAs<tagM2SMESH, IsM2sMeshVisible>};
const MeshCallbacks kM3sCallbacks = {DrawM3sMeshSlot4, DrawM3sMeshTinted, DrawM3sMeshSlot4,
                                     DrawM3sMeshSlot5, DrawM3sMeshSlot6,  VisibleAs<tagM3SMESH, IsM3sMeshVisible>};
const MeshCallbacks kM5sCallbacks = {DrawM5sMeshSlot4, DrawM5sMeshTinted, DrawM5sMeshSlot4,
                                     DrawM5sMeshSlot5, DrawM5sMeshSlot6,  VisibleAs<tagM5SMESH, IsM5sMeshVisible>};

// The use count of a loaded model of the kind.
u32* UseCount(u32 kind, void* model)
{
    if (!model)
        return nullptr;
    switch (kind)
    {
    case MESHKIND_MSH:
        return &((tagMSHMESH*)model)->dwUseCount;
    case MESHKIND_M2S:
    case MESHKIND_M3S:
    case MESHKIND_M5S:
        return &((tagMESHBASE*)model)->dwUseCount;
    default:
        return nullptr;
    }
}

void* LoadKind(u32 kind, const char* path)
{
    switch (kind)
    {
    case MESHKIND_MSH:
        return LoadMshMesh(path);
    case MESHKIND_M2S:
        return LoadM2sMesh(path);
    case MESHKIND_M3S:
        return LoadM3sMesh(path);
    case MESHKIND_M5S:
        return LoadM5sMesh(path);
    default:
        return nullptr;
    }
}

void FreeKind(u32 kind, void* model)
{
    switch (kind)
    {
    case MESHKIND_MSH:
        FreeMshMesh((tagMSHMESH*)model);
        break;
    case MESHKIND_M2S:
        FreeM2sMesh((tagM2SMESH*)model);
        break;
    case MESHKIND_M3S:
        FreeM3sMesh((tagM3SMESH*)model);
        break;
    case MESHKIND_M5S:
        FreeM5sMesh((tagM5SMESH*)model);
        break;
    default:
        break;
    }
}

u8 AlphaOf(u32 colour)
{
    return (u8)(colour >> 24);
}

const char* AttachmentPrefix(u32 kind)
{
    return kind == ATTACH_MUZZLE ? "muzzle" : kind == ATTACH_NOZZLE ? "nozzle" : "palm";
}

// The first attachment node of an .m3s or .m5s model with that name
// (prefix: its first prefixLen characters only).
const tagMESHNODE* FindFlaggedNode(const tagMESHNODE* n, const char* name, size_t prefixLen)
{
    for (; n; n = n->pNext)
        if ((n->dwFlags & MESHNODE_ATTACHMENT) &&
            (prefixLen ? strncasecmp(n->szName, name, prefixLen) == 0 : strcasecmp(n->szName, name) == 0))
            return n;
    return nullptr;
}

const tagMESHNODE* NodesOf(u32 kind, const void* model)
{
    if (kind == MESHKIND_M3S)
        return ((const tagM3SMESH*)model)->pNodes;
    if (kind == MESHKIND_M5S)
        return ((const tagM5SMESH*)model)->pNodes;
    return nullptr;
}

// M2S models report 0 frames.
u32 FrameCountOf(u32 kind, const void* model)
{
    if (kind == MESHKIND_M3S)
        return ((const tagM3SMESH*)model)->dwFrameCount;
    if (kind == MESHKIND_M5S)
        return ((const tagM5SMESH*)model)->dwFrameCount;
    if (kind == MESHKIND_MSH)
        return ((const tagMSHMESH*)model)->dwFrameCount;
    return 0;
}
// The scene INI section of an actor index.
struct ActorSection
{
    // Index 7 gives the section "Actor0007".
    explicit ActorSection(u32 index) { snprintf(s, sizeof(s), "Actor%04u", index); }
    char s[16];
};
} // namespace

MeshKind MeshKindOfPath(const char* path)
{
    // Only the last four characters are compared, case-insensitively, and the kind is the
    // extension's position in this list plus one: "tank.M3S" matches index 4 and gives kind 5. A
    // path shorter than four characters has no kind.
    static const char* const kExt[] = {".msh", ".msx", ".mss", ".m2s", ".m3s", ".m5s"};
    size_t len = path ? strlen(path) : 0;
    if (len < 4)
        return MESHKIND_NONE;
    for (u32 i = 0; i < 6; ++i)
        if (strncasecmp(path + len - 4, kExt[i], 4) == 0)
            return (MeshKind)(i + 1);
    return MESHKIND_NONE;
}

CActor::CActor()
{
    Reset();
    pListNode = ActorList.AddTail(this);
}

CActor::CActor(const char* path)
{
    Reset();
    SetMesh(path);
    pListNode = ActorList.AddTail(this);
}

CActor::CActor(const CActor* other)
{
    Reset();
    CopyFrom(other);
    pListNode = ActorList.AddTail(this);
}

CActor::~CActor()
{
    FreeMesh();
    if (pListNode)
        ActorList.Remove(pListNode);
}

void CActor::Reset()
{
    // Reset clears the whole object with memset but keeps the list node, so an actor already in
    // ActorList stays linked. The default name is made from the object's address.
    tagLINKNODE* node = pListNode;
    memset((void*)this, 0, sizeof(*this));
    pListNode = node;
    vPosition.w = vRotation.w = 1.0f;
    fScale[0] = fScale[1] = fScale[2] = fUniformScale = 1.0f;
    Callbacks = kStubCallbacks;
    MatIdentity(matWorld.m);
    MatIdentity(matScale.m);
    MatIdentity(matBox.m);
    snprintf(szName, sizeof(szName), "Actor 0x%08x", (u32)(uintptr_t)this);
}

void CActor::SetStubCallbacks()
{
    Callbacks = kStubCallbacks;
}

void CActor::SetKindCallbacks()
{
    switch (dwKind)
    {
    case MESHKIND_MSH:
        Callbacks = kMshCallbacks;
        break;
    case MESHKIND_M2S:
        Callbacks = kM2sCallbacks;
        break;
    case MESHKIND_M3S:
        Callbacks = kM3sCallbacks;
        break;
    case MESHKIND_M5S:
        Callbacks = kM5sCallbacks;
        break;
    default:
        Callbacks = kStubCallbacks;
        break;
    }
}

u32 CActor::ModelUseCount() const
{
    u32* n = UseCount(dwKind, pModel);
    return n ? *n : 0;
}

bool CActor::SetMesh(const char* path)
{
    // The old model is released first, so a failed load leaves the actor with no model and stub
    // callbacks, although the name and kind now come from the new path.
    FreeMesh();
    if (!path)
        path = "";
    snprintf(szName, sizeof(szName), "%s", path);
    dwKind = MeshKindOfPath(path);
    if (dwKind != MESHKIND_M2S && dwKind != MESHKIND_M3S && dwKind != MESHKIND_M5S && dwKind != MESHKIND_MSH)
        return false;
    // Share with an actor that holds a model of the same name: equal over
    // the whole name (a longer name is another file) and with a model (an
    // actor without one has nothing to share).
    for (tagLINKNODE* n = ActorList.pHead; n; n = n->next)
    {
        CActor* a = (CActor*)n->data;
        if (a == this || !a->pModel || a->dwKind != dwKind || strcasecmp(a->szName, szName) != 0)
            continue;
        // A shared actor takes the spelling of the name from the first holder and shares its
        // texture handle too.
        snprintf(szName, sizeof(szName), "%s", a->szName);
        pModel = a->pModel;
        ++*UseCount(dwKind, pModel);
        hTexture = a->hTexture;
        fAnimEnd = Common()->fAnimEnd;
        SetKindCallbacks();
        return true;
    }
    pModel = LoadKind(dwKind, path);
    if (!pModel)
        return false;
    // The use count is raised after loading as well, so each actor holding the model accounts for
    // one count.
    ++*UseCount(dwKind, pModel);
    fAnimEnd = Common()->fAnimEnd;
    SetKindCallbacks();
    return true;
}

void CActor::FreeMesh()
{
    u32* count = UseCount(dwKind, pModel);
    // The model is freed when the count is already zero or drops to zero. The texture is released
    // only if the mesh's GPU side is still alive; otherwise the handle is just dropped. While
    // other holders remain, the actor keeps its hTexture value.
    if (count && (!*count || --*count == 0))
    {
        bool alive = MeshGpuAlive(Common());
        FreeKind(dwKind, pModel);
        if (hTexture && alive)
            ReleaseTexture(hTexture);
        hTexture = nullptr;
    }
    pModel = nullptr;
    SetStubCallbacks();
}

void CActor::ShareFrom(const CActor* other)
{
    if (!other || other == this)
        return;
    // Takes the other actor's model and animation range and time, but not its transform. Callbacks
    // are set only when there is a model, so sharing from an empty actor leaves the stubs
    // installed by FreeMesh.
    FreeMesh();
    snprintf(szName, sizeof(szName), "%s", other->szName);
    dwKind = other->dwKind;
    pModel = other->pModel;
    if (u32* n = UseCount(dwKind, pModel))
        ++*n;
    hTexture = other->hTexture;
    fTime = other->fTime;
    fAnimStart = other->fAnimStart;
    fAnimEnd = other->fAnimEnd;
    if (pModel)
        SetKindCallbacks();
}

void CActor::CopyFrom(const CActor* other)
{
    if (!other || other == this)
        return;
    ShareFrom(other);
    // Copies the callbacks as they stand on the other actor, even stubs. It then copies 14 32-bit
    // words starting at the other's vPosition over this actor's transform words.
    Callbacks = other->Callbacks;
    memcpy(TransformWords(), &other->vPosition, 14 * sizeof(u32));
    matWorld = other->matWorld;
    matScale = other->matScale;
    matBox = other->matBox;
    vBoxMin = other->vBoxMin;
    vBoxMax = other->vBoxMax;
    fRadius = other->fRadius;
    fRadiusSq = other->fRadiusSq;
    dwContact = other->dwContact;
    iVisibility = other->iVisibility;
    iVisibility2 = other->iVisibility2;
}

const CActor* CActor::PlaceLike(const CActor* other)
{
    // The scale ratio needs both models (and a scale to divide by): without
    // them nothing is taken.
    if (!other || !Common() || !other->Common() || Common()->fScale == 0.0f)
        return other;
    vPosition = other->vPosition;
    vRotation = other->vRotation;
    // The ratio of the two models' scales keeps the same size in the world. For example, if the
    // other model has scale 2, this one 0.5 and the other's uniform scale is 1, this actor gets 4.
    fUniformScale = other->Common()->fScale / Common()->fScale * other->fUniformScale;
    return other;
}

bool CActor::ScaleIsZero() const
{
    // Any axis whose scale becomes zero after the uniform factor counts; Update and Draw then do
    // nothing except mark the actor invisible.
    return fScale[0] * fUniformScale == 0.0f || fScale[1] * fUniformScale == 0.0f ||
           fScale[2] * fUniformScale == 0.0f;
}

void CActor::BuildWorldMatrix(u32 flags)
{
    const tagMESHCOMMON* c = Common();
    if (!c)
        return;
    f32 s[3] = {fScale[0] * fUniformScale, fScale[1] * fUniformScale, fScale[2] * fUniformScale};
    typedef float* (*PFNWORLD)(float*, const float*, const float*, float, float, float);
    PFNWORLD fn;
    // MSH models always use the Y-rotated builder; unbaked models choose by MESHF_AXISY90; baked
    // models use the plain MatWorld. The non-plain builders also apply the model's own scale,
    // while baked M3S models get their x and z scales swapped instead.
    if (dwKind == MESHKIND_MSH)
        fn = MatWorldRotY90;
    else if (!(c->dwFlags & MESHF_BAKED))
        fn = (c->dwFlags & MESHF_AXISY90) ? MatWorldRotY90 : MatWorldAxisSwap;
    else
        fn = MatWorld;
    if (fn != MatWorld)
        for (f32& v : s)
            v *= c->fScale;
    else if (dwKind == MESHKIND_M3S)
    {
        f32 x = s[0];
        s[0] = s[2];
        s[2] = x;
    }
    fn(matWorld.m, &vPosition.x, &vRotation.x, s[0], s[1], s[2]);
    // matScale is the same transform without position or rotation. It is rebuilt only when the box
    // will be recomputed, since Update uses it for the box corners.
    if (!(flags & DRAWF_KEEPBOX))
    {
        const f32 zero[4] = {0, 0, 0, 1};
        fn(matScale.m, zero, zero, s[0], s[1], s[2]);
    }
}

void CActor::Update(u32 flags)
{
    if (ScaleIsZero())
    {
        iVisibility = -1;
        return;
    }
    // The cache path still recomputes visibility, because the camera may have moved even when the
    // actor has not.
    if (bActorTransformCache && dwKind != MESHKIND_MSH && dwKind != MESHKIND_MSS &&
        memcmp(TransformWords(), dwPrevious, sizeof(dwPrevious)) == 0)
    {
        UpdateVisibility(flags);
        return;
    }
    // Facing the camera turns the actor by its pitch and by its yaw plus a quarter turn.
    if ((dwFlags & ACTOR_FACECAMERA) && pCamera)
    {
        vRotation.z = -pCamera->fPitch;
        vRotation.y = pCamera->fYaw + 1.57079632679f;
    }
    BuildWorldMatrix(flags);
    if (dwKind == MESHKIND_MSH && pModel)
        UpdateMshMesh((tagMSHMESH*)pModel, fTime, &matWorld);
    const tagMESHCOMMON* c = Common();
    if (!(flags & DRAWF_KEEPBOX) && c)
    {
        f32 a[3], b[3];
        a[0] = c->BoxMin[0], a[1] = c->BoxMin[1], a[2] = c->BoxMin[2];
        b[0] = c->BoxMax[0], b[1] = c->BoxMax[1], b[2] = c->BoxMax[2];
        // Both corners go through matScale without translation, so the box stays relative to the
        // actor's position. Min and max are then re-sorted per axis, because a negative scale can
        // swap them.
        Vec3TransformNormal(a, matScale.m);
        Vec3TransformNormal(b, matScale.m);
        for (int i = 0; i < 3; ++i)
        {
            (&vBoxMin.x)[i] = a[i] < b[i] ? a[i] : b[i];
            (&vBoxMax.x)[i] = a[i] < b[i] ? b[i] : a[i];
        }
        // The radius reaches the farther corner. For a box from (-1,-1,-1) to (1,2,1) at scale 1:
        // lo is 3, hi is 6, and fRadius is about 2.449.
        f32 lo = Vec3Dot(&vBoxMin.x, &vBoxMin.x), hi = Vec3Dot(&vBoxMax.x, &vBoxMax.x);
        fRadiusSq = lo > hi ? lo : hi;
        fRadius = sqrtf(fRadiusSq);
    }
    UpdateVisibility(flags);
    // The transform words are saved only after a full rebuild, so the next Update can compare
    // against them.
    if (bActorTransformCache)
        memcpy(dwPrevious, TransformWords(), sizeof(dwPrevious));
}

void CActor::UpdateVisibility(u32 flags)
{
    VECTOR4 eye = ActiveCameraPosition();
    f32 d[3] = {eye.x - vPosition.x, eye.y - vPosition.y, eye.z - vPosition.z};
    // The camera distance is refreshed on every call and feeds the fog fade in DrawPass.
    fCameraDistance = sqrtf(Vec3Dot(d, d));
    if ((dwFlags & ACTOR_HIDDEN) && !bShowHiddenActors)
        iVisibility = -1;
    else
        iVisibility = Callbacks.IsVisible(pModel, &matWorld);
    if (!(flags & DRAWF_KEEPVIS2))
        UpdateVisibility2(flags);
}

void CActor::UpdateVisibility2(u32)
{
    if ((dwFlags & ACTOR_HIDDEN) && !bShowHiddenActors)
        iVisibility2 = -1;
    else
        iVisibility2 = Callbacks.IsVisible(pModel, &matWorld);
}

void CActor::Draw(u32 colour, u32 flags)
{
    if (ScaleIsZero())
        return;
    // Without DRAWF_NOUPDATE the actor is updated here, so callers that already updated it pass
    // that flag to avoid doing the work twice.
    if (!(flags & DRAWF_NOUPDATE))
        Update(flags);
    if (pModel && AlphaOf(colour) && iVisibility != -1)
    {
        if (dwFlags & ACTOR_HIDDEN)
            colour = (colour & 0x00FFFFFFu) | 0x80000000u;
        if (flags & DRAWF_UNLIT)
            PushLighting(0);
        else if (!(flags & DRAWF_NOLIGHTSORT))
            SortLightsByDistance(&vPosition.x);
        Callbacks.Draw(pModel, fTime, &matWorld, colour, flags);
        if (flags & DRAWF_UNLIT)
            PopLighting();
    }
    // The animation step runs even when nothing was drawn. A frozen actor keeps its time, but an
    // MSH model still gets AnimateMshMesh.
    if (dwFlags & ACTOR_FROZEN)
        flags &= ~(DRAWF_ANIMATE | DRAWF_BACKWARDS | DRAWF_CLAMP);
    Animate(flags);
}

void CActor::DrawFacingCamera(u32 colour, u32 flags)
{
    if (pCamera)
    {
        vRotation.z = -pCamera->fPitch;
        vRotation.y = pCamera->fYaw + 1.57079632679f;
    }
    Draw(colour, flags);
}

// DrawPass does not update the actor; it relies on the matrix, visibility and distance from the
// last Update.
void CActor::DrawPass(u32 colour, u32 flags)
{
    const tagMESHCOMMON* c = Common();
    if (ScaleIsZero() || !c || !AlphaOf(colour) || iVisibility == -1)
        return;
    u32 pass = dwRenderPass;
    if (pass > 2)
        return;
    // Passes 1 and 2 need the model to support them and the actor not to opt out; any pass above 2
    // draws nothing.
    if (pass == 1 && (!(c->dwFlags & MESHF_PASS1) || (dwFlags & ACTOR_NOPASS1)))
        return;
    if (pass == 2 && (!(c->dwFlags & MESHF_HIGHLIGHT) || (dwFlags & ACTOR_NOPASS2)))
        return;
    // The fog fade applies only to fully opaque colours. Alpha falls linearly from 1 at fFogStart
    // to 0 at fFogEnd, measured as a fraction of the far plane. For example, with start 0.5, end
    // 0.9, distance 70 and far 100: r is 0.7, a is 0.5, and the alpha becomes 128.
    if (AlphaOf(colour) == 0xFF && pCamera && pCamera->fFar > 0.0f && fFogEnd > fFogStart)
    {
        f32 r = fCameraDistance / pCamera->fFar;
        if (r > fFogStart)
        {
            f32 a = 1.0f - (r - fFogStart) / (fFogEnd - fFogStart);
            if (a < 0.0f)
                a = 0.0f;
            colour = (colour & 0x00FFFFFFu) | ((u32)lroundf(a * 255.0f) << 24);
        }
    }
    if (flags & DRAWF_UNLIT)
        PushLighting(0);
    PFNMESHDRAW draw = pass == 0 ? Callbacks.Pass0 : pass == 1 ? Callbacks.Pass1 : Callbacks.Pass2;
    draw(pModel, fTime, &matWorld, colour, flags);
    if (flags & DRAWF_UNLIT)
        PopLighting();
}

void CActor::DrawSecondary(u32 colour, u32 flags)
{
    // Uses the second visibility value and always adds fixed extra flag bits to the caller's
    // flags.
    if (pModel && AlphaOf(colour) && iVisibility2 != -1)
        Callbacks.Secondary(pModel, fTime, &matWorld, colour, flags | 0x20010);
}

void CActor::Animate(u32 flags)
{
    const tagMESHCOMMON* c = Common();
    // Animation is gated by the model's range, but the time wraps within the actor's own
    // fAnimStart and fAnimEnd. M2S models never animate here.
    if (!c || (dwKind != MESHKIND_MSH && dwKind != MESHKIND_MSS && dwKind != MESHKIND_M3S && dwKind != MESHKIND_M5S) ||
        c->fAnimStart == c->fAnimEnd)
        return;
    if (flags & DRAWF_ANIMATE)
    {
        fTime += c->fFrameTime * fFI;
        if (fTime > fAnimEnd)
        {
            if (flags & DRAWF_CLAMP)
                fTime = fAnimEnd;
            else if (fAnimEnd > fAnimStart)
                fTime = fmodf(fTime - fAnimStart, fAnimEnd - fAnimStart) + fAnimStart;
            else
                fTime = fAnimStart;
        }
    }
    else if (flags & DRAWF_BACKWARDS)
    {
        fTime -= c->fFrameTime * fFI;
        if (fTime < fAnimStart)
            fTime = (flags & DRAWF_CLAMP) ? fAnimStart : fAnimEnd;
    }
    if (dwKind == MESHKIND_MSH)
        AnimateMshMesh((tagMSHMESH*)pModel);
}

bool CActor::IsInside(CActor* other)
{
    if (!other || (other->dwFlags & ACTOR_NOTSOLID))
        return false;
    f32 d[3] = {vPosition.x - other->vPosition.x, vPosition.y - other->vPosition.y, vPosition.z - other->vPosition.z};
    bool inside = false;
    // A cheap sphere test against the other's radius comes first. Only then is the offset turned
    // through the other's matBox and checked against its box, which is centred on the other's
    // position.
    if (Vec3Dot(d, d) <= other->fRadiusSq)
    {
        Vec3TransformNormal(d, other->matBox.m);
        inside = true;
        for (int i = 0; i < 3; ++i)
            if (d[i] < (&other->vBoxMin.x)[i] || d[i] > (&other->vBoxMax.x)[i])
                inside = false;
    }
    // Every call that reaches the test overwrites the other's contact flag, including with 0; a
    // non-solid actor returns before it is touched.
    other->dwContact = inside ? 1 : 0;
    return inside;
}

bool CActor::ReadIni(u32 index)
{
    return ReadIni(ActorSection(index).s);
}

bool CActor::ReadIni(const char* section)
{
    if (!pSceneIni)
        return false;
    char line[1025];
    if (!pSceneIni->GetString(section, "Actor", "", line, sizeof(line)) || !line[0])
        return false;
    char name[256];
    f32 v[10];
    int flags;
    int got = sscanf(line, "%255s %f %f %f %f %f %f %f %f %f %f %d", name, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6], &v[7], &v[8], &v[9], &flags);
    f32* dst[10] = {&vPosition.x, &vPosition.y, &vPosition.z, &vRotation.x, &vRotation.y,
                    &vRotation.z, &fUniformScale, &fScale[0],   &fScale[1],   &fScale[2]};
    // A partial line fills only the leading fields: for "tree.m3s 1 2 3", got is 4 and only the
    // position is set. Flags need all 12 values. Only the name is stored; no mesh is loaded. The
    // call returns true whenever the key is present.
    if (got >= 1)
        snprintf(szName, sizeof(szName), "%s", name);
    for (int i = 0; i < 10 && i + 1 < got; ++i)
        *dst[i] = v[i];
    if (got >= 12)
        dwFlags = (u32)flags;
    return true;
}

bool CActor::WriteIni(u32 index)
{
    return WriteIni(ActorSection(index).s);
}

bool CActor::WriteIni(const char* section)
{
    // Without a scene INI nothing is written, yet the call still reports success.
    if (!pSceneIni)
        return true;
    char line[512];
    // Values are written with four decimals, so a round trip through ReadIni rounds them to that
    // precision.
    snprintf(line, sizeof(line), "%s %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %d", szName, vPosition.x,
             vPosition.y, vPosition.z, vRotation.x, vRotation.y, vRotation.z, fUniformScale, fScale[0], fScale[1],
             fScale[2], (int)dwFlags);
    pSceneIni->SetString(section, "Actor", line);
    return true;
}

u32 CActor::CountAttachments(u32 kind) const
{
    // Kinds above ATTACH_PALM count nothing. MSH models have no palm nodes, and for M3S and M5S
    // only the first palm node is found, so the palm count is at most 1.
    if (!pModel || kind > ATTACH_PALM)
        return 0;
    const char* prefix = AttachmentPrefix(kind);
    size_t len = strlen(prefix);
    u32 count = 0;
    if (dwKind == MESHKIND_MSH)
    {
        if (kind == ATTACH_PALM)
            return 0;
        const tagMSHMESH* m = (const tagMSHMESH*)pModel;
        for (u32 i = 0; i < m->dwNodeCount; ++i)
            count += strncasecmp(m->pNodes[i].szName, prefix, len) == 0 ? 1 : 0;
        return count;
    }
    if (dwKind != MESHKIND_M3S && dwKind != MESHKIND_M5S)
        return 0;
    const tagMESHNODE* nodes = NodesOf(dwKind, pModel);
    if (kind == ATTACH_PALM)
        return FindFlaggedNode(nodes, prefix, len) ? 1 : 0;
    for (const tagMESHNODE* n = nodes; n; n = n->pNext)
        if ((n->dwFlags & MESHNODE_ATTACHMENT) && strncasecmp(n->szName, prefix, len) == 0)
            ++count;
    return count;
}

void CActor::GetAttachment(u32 kind, u32 n, VECTOR4* out, bool withDirection) const
{
    // When withDirection is set, out must hold two vectors: out[1] receives the direction angles,
    // and out[0] is not reset to the origin if no node is found.
    if (!withDirection)
        *out = VECTOR4{0, 0, 0, 1};
    if (!pModel || kind > ATTACH_PALM)
        return;
    char name[32];
    // Attachment numbers start at 1 with two digits: muzzle n 0 looks up "muzzle01".
    snprintf(name, sizeof(name), "%s%02u", AttachmentPrefix(kind), n + 1);
    const tagMESHCOMMON* c = Common();
    u32 frame = MeshFrameIndex(fTime, c->fFrameTime, FrameCountOf(dwKind, pModel));
    if (dwKind == MESHKIND_MSH)
    {
        if (kind == ATTACH_PALM)
            return;
        const tagMSHMESH* m = (const tagMSHMESH*)pModel;
        const tagMSHNODE* node = FindMshNode(m, name);
        if (!node)
            return;
        MATRIX4 w, id, mm;
        // For MSH models the matrix is built afresh with MatWorld from the actor's scales alone,
        // not from matWorld. The node's centre is moved through it and the node frame, or identity
        // when the node has no frames.
        MatWorld(w.m, &vPosition.x, &vRotation.x, fScale[0] * fUniformScale, fScale[1] * fUniformScale,
                 fScale[2] * fUniformScale);
        MatIdentity(id.m);
        const MATRIX4* f = node->pFrames ? &node->pFrames[frame] : &id;
        MatMultiply(w.m, f->m, mm.m);
        Vec3TransformCoord(&node->Centre.x, &out->x, mm.m);
        out->w = node->Centre.w;
        return;
    }
    if (dwKind != MESHKIND_M3S && dwKind != MESHKIND_M5S)
        return;
    const tagMESHNODE* node = FindFlaggedNode(NodesOf(dwKind, pModel), name, 0);
    if (!node)
        return;
    MATRIX4 mm;
    // For M3S and M5S models the point is the translation of the world matrix times the node's
    // frame, taken from elements 12 to 14. The direction is that combined matrix's local -X axis,
    // turned into angles.
    MatMultiply(matWorld.m, MeshNodeFrame(node, frame)->m, mm.m);
    *out = VECTOR4{mm.m[12], mm.m[13], mm.m[14], 1};
    if (withDirection)
    {
        f32 dir[3] = {-1, 0, 0};
        Vec3TransformNormal(dir, mm.m);
        DirToAngles(&out[1].x, dir);
    }
}
