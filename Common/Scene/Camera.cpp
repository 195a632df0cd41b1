/*
 * Holds eight fixed cameras and a list of replay cameras, with the global pCamera pointing at the
 * active one, which every control acts on. LoadConfig fills them from the scene ini. HandleInput
 * turns look keys, movement keys and pointer drags into moves of the active camera's eye and
 * target, then rebuilds the view and projection through UpdateActiveCamera. Follow and
 * FollowCollide place the active camera around an actor according to its type, smooth the eye and
 * the look point through springs with a memory of their own, can pull the eye in front of solid
 * meshes, and add a fading shake.
 */
#include "Scene/Camera.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/LinkList.h"
#include "Core/Log.h"
#include "Render/RenderState.h"
#include "Scene/Actor.h"
#include "Scene/CollisionQueries.h"
#include "Scene/MshMesh.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstdio>


// pCamera is null until a set is built and again after that set is destroyed, so every user checks
// it.
tagCAMERA* pCamera = nullptr;

tagCAMERA::tagCAMERA()
    : vEye{0.0f, 0.0f, 0.0f, 1.0f}, vTarget{0.0f, 0.0f, 0.0f, 1.0f}, vUp{0.0f, 0.0f, 0.0f, 1.0f},
      vDir{0.0f, 0.0f, 0.0f, 1.0f}, fNear(0.0f), fFar(0.0f), fFov(0.0f), fPitch(0.0f), fYaw(0.0f), fRoll(0.0f),
      fSpeed(0.0f), bLocked(0), dwType(0), fDistance(0.0f), vLookOffset{0.0f, 0.0f, 0.0f}, dwDragMode(0),
      fLookYaw(0.0f), fDistScale(0.0f)
{
}

void SetCameraDefaults(tagCAMERA* cam)
{
    if (!cam)
        return;
    *cam = tagCAMERA();
    cam->vEye = VECTOR4{0.0f, 10.0f, -100.0f, 1.0f};
    cam->vTarget = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    cam->vUp = VECTOR4{0.0f, 1.0f, 0.0f, 1.0f};
    cam->vDir = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    cam->fNear = 0.01f;
    cam->fFar = 300.0f;
    // This is π / 3 radians, a 60° field of view.
    cam->fFov = 1.0471976f;
    cam->fSpeed = 1.0f;
    cam->fDistance = 10.0f;
    cam->fDistScale = 1.0f;
}

VECTOR4 ActiveCameraPosition()
{
    // Without an active camera the origin is returned.
    if (!pCamera)
        return VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    return pCamera->vEye;
}

// ---------------------------------------------------------------- active camera

namespace
{
const f32 kPi = 3.14159265358979f;
const f32 kDegToRad = kPi / 180.0f;

VECTOR4 Point(f32 x, f32 y, f32 z)
{
    return VECTOR4{x, y, z, 1.0f};
}

// The upper 3 × 3 of a rotation by angle about y applied to v.
VECTOR4 TurnY(const VECTOR4& v, f32 angle)
{
    MATRIX4 m;
    MatRotationY(m.m, angle);
    VECTOR4 r = v;
    Vec3TransformNormal(r, m.m);
    return r;
}

MATRIX4 TurnYMatrix(f32 angle)
{
    MATRIX4 m;
    MatRotationY(m.m, angle);
    return m;
}

// Moves p to pivot + m · (p - pivot) (upper 3 × 3); p keeps its w.
void SwingAbout(VECTOR4* p, const VECTOR4& pivot, const MATRIX4& m)
{
    VECTOR4 v = *p - pivot;
    Vec3TransformNormal(v, m.m);
    const f32 w = p->w;
    *p = pivot;
    *p += v;
    p->w = w;
}

VECTOR4 Normalised(VECTOR4 v)
{
    Vec3Normalize(v);
    return v;
}
} // namespace

void UpdateActiveCamera()
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    // 1-3. Direction and angles.
    cam->vDir = Normalised(cam->vEye - cam->vTarget);
    // The heading is measured in the x–z plane. A direction of (0, 0, -1) gives 0 and (1, 0, 0)
    // gives π / 2, and negative results are wrapped into 0..2π.
    f32 yaw = std::atan2(cam->vDir.x, -cam->vDir.z);
    if (yaw < 0.0f)
        yaw += 2.0f * kPi;
    cam->fYaw = yaw;
    // Turning the direction back by the yaw leaves only its pitch, measured in the y–z plane.
    const VECTOR4 v = TurnY(cam->vDir, -yaw);
    cam->fPitch = -std::atan2(v.y, -v.z);

    // 4. Up: (0, 1, 0) through yaw, roll and pitch.
    MATRIX4 ry, rz, rx, m;
    MatRotationY(ry.m, cam->fYaw);
    MatRotationZ(rz.m, cam->fRoll);
    MatRotationX(rx.m, cam->fPitch);
    MatMultiply(ry.m, rz.m, m.m);
    MatMultiply(m.m, rx.m, m.m);
    const VECTOR4 up = Point(0.0f, 1.0f, 0.0f);
    // The up vector is rebuilt from the angles just derived, so a stored up is overwritten on
    // every update.
    Vec3TransformCoord(up, cam->vUp, m.m);
    cam->vUp.w = 1.0f;

    // 5. The renderer's matrices.
    MATRIX4 view, projection;
    MatLookAt(view.m, cam->vEye, cam->vTarget, cam->vUp, cam->fRoll);
    SetView(&view);
    // The projection uses the display's aspect ratio.
    MatPerspective(projection.m, cam->fNear, cam->fFar, cam->fFov, OSEnv.fAspect);
    SetProjection(&projection);
}

// ---------------------------------------------------------------- camera set

CCameraSet* pCameraSet = nullptr;

// The fog range follows the active camera's far plane.
static f32 ActiveCameraFar()
{
    // Without a camera or with a far plane of 0 or less, the fog range is 1.
    return pCamera && pCamera->fFar > 0.0f ? pCamera->fFar : 1.0f;
}

// afSprings holds three values per spring: 0-2 drive the look point and 3-5 the eye, and a first
// value of 0 turns that spring off. bSnap starts set, so the first follow places the camera
// exactly.
CCameraSet::CCameraSet()
    : bCameraMode(0), nActiveCamera(0), pReplayCams(new CLinkList()), bSnap(1), bHoldLookYaw(0), bShake(0),
      fShakeTime(0.0f), fShakeDuration(0.0f), fShakeAmplitude(1.0f),
      afSprings{0.095f, 0.01f, 1e-6f, 0.04f, 0.015f, 1e-6f}, vFixedTarget{0.0f, 0.0f, 0.0f, 1.0f}
{
    for (tagCAMERA& cam : aCameras)
        SetCameraDefaults(&cam);
    pCamera = &aCameras[0];
    m_Follow.vObjectPos = m_Follow.vObjectRot = m_Follow.vLook = m_Follow.vEye = Point(0.0f, 0.0f, 0.0f);
    // Both follow memories start at the origin.
    m_FollowCollide = m_Follow;
    pCameraSet = this;
    pfnFogFarDistance = ActiveCameraFar;
}

CCameraSet::~CCameraSet()
{
    if (pReplayCams)
    {
        // The set owns the replay cameras and deletes each one before the list.
        for (tagLINKNODE* n = pReplayCams->pHead; n; n = n->next)
            delete (tagCAMERA*)n->data;
        delete pReplayCams;
        pReplayCams = nullptr;
    }
    // The active camera lives in this object: nobody may go on reading it.
    if (pCamera >= &aCameras[0] && pCamera < &aCameras[8])
        pCamera = nullptr;
    // Only the set that registered the globals clears them.
    if (pCameraSet == this)
    {
        pCameraSet = nullptr;
        pfnFogFarDistance = nullptr;
    }
}

namespace
{
// Fills the leading fields of cam from a camera line of up to 21 values;
// fields beyond the values present keep what they hold.
void ParseCameraLine(const char* line, tagCAMERA* cam)
{
    // The 21 values are eye, target and up (three each), near, far, fov, roll, speed, type as an
    // unsigned integer, distance, three look offsets, look yaw and distance scale.
    sscanf(line, "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %u %f %f %f %f %f %f", &cam->vEye.x, &cam->vEye.y,
           &cam->vEye.z, &cam->vTarget.x, &cam->vTarget.y, &cam->vTarget.z, &cam->vUp.x, &cam->vUp.y, &cam->vUp.z,
           &cam->fNear, &cam->fFar, &cam->fFov, &cam->fRoll, &cam->fSpeed, &cam->dwType, &cam->fDistance,
           &cam->vLookOffset[0], &cam->vLookOffset[1], &cam->vLookOffset[2], &cam->fLookYaw, &cam->fDistScale);
}

// The camera line of key, or false when the key is missing or empty.
bool CameraLine(const char* key, char* line, u32 size)
{
    // The default is empty, so a missing key and an empty key are treated alike.
    return pSceneIni->GetString("Cameras", key, "", line, size) && line[0];
}
} // namespace

// Returns 1 whether or not a scene ini exists. Replay cameras are appended to the list, so a
// second call adds after those already there.
u32 CCameraSet::LoadConfig()
{
    if (!pSceneIni)
        return 1;
    char key[32];
    char line[INI_MAX_LINE + 1];
    for (u32 i = 0; i < 8; ++i)
    {
        // The keys are Camera0 to Camera7, and a missing key leaves that camera as it was.
        snprintf(key, sizeof(key), "Camera%u", i);
        if (CameraLine(key, line, sizeof(line)))
            ParseCameraLine(line, &aCameras[i]);
    }
    if (CameraLine("Springs", line, sizeof(line)))
        sscanf(line, "%f %f %f %f %f %f", &afSprings[0], &afSprings[1], &afSprings[2], &afSprings[3], &afSprings[4],
               &afSprings[5]);

    // An index outside the eight cameras would select no record: it is
    // ignored and the active camera stays.
    const i32 active = pSceneIni->GetInt("Cameras", "Active", 0);
    if (active >= 0 && active < 8)
        SetActive(active);
    else if (pLog)
        pLog->Printf(3, "Cameras: Active %d is NOT a camera (0-7), ignored", active);
    // The view and projection are rebuilt from the loaded values of the camera just made active.
    UpdateActiveCamera();

    i32 count = pSceneIni->GetInt("Cameras", "NumRepCams", 0);
    if (count < 0)
        count = 0;
    if ((u32)count > CAMERA_MAX_REPLAY)
    {
        if (pLog)
            pLog->Printf(3, "Cameras: NumRepCams %d is above %u, capped", count, CAMERA_MAX_REPLAY);
        count = (i32)CAMERA_MAX_REPLAY;
    }
    for (i32 i = 0; i < count && pReplayCams; ++i)
    {
        tagCAMERA* cam = new tagCAMERA();
        if (!cam)
            break;
        SetCameraDefaults(cam);
        // Keys run RepCam0000, RepCam0001 and so on, and a replay camera without a line keeps the
        // defaults.
        snprintf(key, sizeof(key), "RepCam%04d", i);
        if (CameraLine(key, line, sizeof(line)))
            ParseCameraLine(line, cam);
        // A camera the list does not take is deleted here, since nothing else would free it.
        if (!pReplayCams->AddTail(cam))
        {
            delete cam;
            break;
        }
    }
    return 1;
}

void CCameraSet::SetActive(i32 index)
{
    // An index outside 0..7 leaves the active camera unchanged.
    if (index < 0 || index >= 8)
        return;
    nActiveCamera = (u32)index;
    pCamera = &aCameras[index];
}

void CCameraSet::ResetActive()
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    // Only eye through bLocked are restored. Type, distance, look offsets, look yaw, distance
    // scale and drag mode stay as they are.
    tagCAMERA def;
    SetCameraDefaults(&def);
    cam->vEye = def.vEye;
    cam->vTarget = def.vTarget;
    cam->vUp = def.vUp;
    cam->fNear = def.fNear;
    cam->fFar = def.fFar;
    cam->fFov = def.fFov;
    cam->fPitch = def.fPitch;
    cam->fYaw = def.fYaw;
    cam->fRoll = def.fRoll;
    cam->fSpeed = def.fSpeed;
    cam->bLocked = def.bLocked;
}

// ---------------------------------------------------------------- controls

void CCameraSet::Walk(f32 amount)
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    VECTOR4 d = cam->vTarget - cam->vEye;
    // The height of the step is dropped, so walking moves level and never climbs toward a raised
    // target.
    d.y = 0.0f;
    Vec3Normalize(d);
    d *= cam->fSpeed * amount;
    cam->vEye += d;
    cam->vTarget += d;
}

void CCameraSet::Strafe(f32 amount)
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    const VECTOR4 d = cam->vTarget - cam->vEye;
    // (d.z, 0, -d.x) is the level perpendicular of the view direction, so d = (0, 0, 1) gives (1,
    // 0, 0). The sign chooses the side and the absolute amount gives the length.
    VECTOR4 s = amount > 0.0f ? Point(d.z, 0.0f, -d.x) : Point(-d.z, 0.0f, d.x);
    Vec3Normalize(s);
    s *= std::fabs(amount) * cam->fSpeed;
    cam->vEye += s;
    cam->vTarget += s;
}

void CCameraSet::Turn(f32 degrees)
{
    // The target swings about the eye, so the view turns on the spot. 30 degrees at speed 1 is
    // -0.524 radians.
    if (tagCAMERA* cam = pCamera)
        SwingAbout(&cam->vTarget, cam->vEye, TurnYMatrix(-degrees * cam->fSpeed * kDegToRad));
}

void CCameraSet::Orbit(f32 degrees)
{
    // Unlike Turn, the eye swings about the target.
    if (tagCAMERA* cam = pCamera)
        SwingAbout(&cam->vEye, cam->vTarget, TurnYMatrix(-degrees * cam->fSpeed * kDegToRad));
}

void CCameraSet::OrbitPitch(f32 degrees)
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    // Pitched in the camera's own heading: turned back by the yaw, about x,
    // and forward again.
    MATRIX4 rx, m;
    MatRotationX(rx.m, -degrees * cam->fSpeed * kDegToRad);
    MatMultiply(TurnYMatrix(cam->fYaw).m, rx.m, m.m);
    MatMultiply(m.m, TurnYMatrix(-cam->fYaw).m, m.m);
    SwingAbout(&cam->vEye, cam->vTarget, m);
}

void CCameraSet::Rise(f32 amount)
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    // Eye and target rise together, so the view direction is kept.
    cam->vEye.y += cam->fSpeed * amount;
    cam->vTarget.y += cam->fSpeed * amount;
}

void CCameraSet::Zoom(f32 amount)
{
    tagCAMERA* cam = pCamera;
    if (!cam)
        return;
    // A positive amount moves the eye toward the target. The target does not move.
    VECTOR4 d = Normalised(cam->vEye - cam->vTarget);
    d *= -amount * cam->fSpeed;
    cam->vEye += d;
}

void CCameraSet::StartShake(f32 duration, f32 amplitude)
{
    bShake = 1;
    // Restarting clears the elapsed time, so a shake already running starts over with the new
    // values.
    fShakeTime = 0.0f;
    fShakeDuration = duration;
    fShakeAmplitude = amplitude;
}

namespace
{
bool Down(const CInput* in, u32 scanCode)
{
    // A key counts as down when the high bit of its byte is set, and the scan code is masked into
    // the 256-entry table.
    return (in->bKeys[scanCode & 0xFF] & 0x80) != 0;
}

// Key bindings of the look actions.
const u32 kBindLookLeft = 8;  // Insert by default
const u32 kBindLookRight = 9; // Page Up by default

// Scan codes of the zoom keys and the right Ctrl key.
const u32 kScanMinus = 0x0C;
const u32 kScanEquals = 0x0D;
const u32 kScanRightCtrl = 0x9D;
const u32 kScanRightShift = 0x36;
} // namespace

void CCameraSet::HandleInput()
{
    tagCAMERA* cam = pCamera;
    CInput* in = pInput;
    if (!cam || !in)
        return;

    // 1. The look keys turn the follow camera's heading within ±π/8;
    // released, it returns to 0.
    if (!bHoldLookYaw)
    {
        // With fFI at 1 each step is π / 30 ≈ 0.105, so the limit π / 8 ≈ 0.393 is reached on the
        // fourth call, where it is clamped.
        const f32 step = kPi * fFI / 30.0f;
        const f32 limit = kPi / 8.0f;
        const bool left = Down(in, in->bBindings[kBindLookLeft]);
        const bool right = Down(in, in->bBindings[kBindLookRight]);
        if (left && cam->fLookYaw < limit)
            cam->fLookYaw = std::fmin(cam->fLookYaw + step, limit);
        if (right && cam->fLookYaw >= -limit)
            cam->fLookYaw = std::fmax(cam->fLookYaw - step, -limit);
        // With neither key down the yaw eases back by the same step and is clamped so it never
        // passes 0.
        if (!left && !right)
        {
            if (cam->fLookYaw > 0.0f)
                cam->fLookYaw = std::fmax(cam->fLookYaw - step, 0.0f);
            else if (cam->fLookYaw < 0.0f)
                cam->fLookYaw = std::fmin(cam->fLookYaw + step, 0.0f);
        }
    }

    // Keys and drags move only a free camera that is not locked.
    if (!bCameraMode || cam->bLocked)
        return;

    // 2. Keys.
    bool moved = false;
    const f32 a = fFI;
    const bool ctrl = Down(in, SC_CTRL) || Down(in, kScanRightCtrl);
    const bool shift = Down(in, SC_LSHIFT) || Down(in, kScanRightShift);
    // The key byte is cleared so the next call does not reset again unless input sets it again.
    if (Down(in, SC_ESCAPE))
    {
        ResetActive();
        in->bKeys[SC_ESCAPE] = 0;
        moved = true;
    }
    struct KeyMove
    {
        u32 scanCode;
        void (CCameraSet::*move)(f32);
        f32 sign;
    };
    // Ctrl turns the left and right arrows from turning into strafing. Every key that is down acts
    // in the same call, scaled by fFI.
    const KeyMove keys[] = {
        {SC_UP, &CCameraSet::Walk, 1.0f},
        {SC_DOWN, &CCameraSet::Walk, -1.0f},
        {SC_LEFT, ctrl ? &CCameraSet::Strafe : &CCameraSet::Turn, -1.0f},
        {SC_RIGHT, ctrl ? &CCameraSet::Strafe : &CCameraSet::Turn, 1.0f},
        {SC_PRIOR, &CCameraSet::OrbitPitch, 1.0f},
        {SC_NEXT, &CCameraSet::OrbitPitch, -1.0f},
        {kScanEquals, &CCameraSet::Zoom, 1.0f},
        {kScanMinus, &CCameraSet::Zoom, -1.0f},
    };
    for (const KeyMove& k : keys)
        if (Down(in, k.scanCode))
        {
            (this->*k.move)(k.sign * a);
            moved = true;
        }
    if (Down(in, SC_HOME))
    {
        // Home and End change the field of view by speed × fFI degrees, converted to radians.
        cam->fFov -= cam->fSpeed * a * kDegToRad;
        moved = true;
    }
    if (Down(in, SC_END))
    {
        cam->fFov += cam->fSpeed * a * kDegToRad;
        moved = true;
    }

    // 3. Pointer drags.
    tagPOINTERSTATE& p0 = in->State[0];
    tagPOINTERSTATE& p1 = in->State[1];
    // Pointer 0 takes precedence, and pointer 1 is used only while pointer 0 has no drag.
    if (p0.bPressed && (p0.dx || p0.dy))
    {
        const f32 dx = (f32)p0.dx, dy = (f32)p0.dy;
        // The screen is split at half its width and height.
        const bool right = p0.fx >= 0.5f, lower = p0.fy >= 0.5f;
        switch (cam->dwDragMode)
        {
        // In mode 0 a horizontal drag turns in the lower-right quarter and strafes elsewhere. A
        // vertical drag walks in the lower half, pitches in the upper right and rises in the upper
        // left.
        case 0:
            if (dx != 0.0f)
            {
                if (right && lower)
                    Turn(dx);
                else
                    Strafe(dx);
            }
            if (dy != 0.0f)
            {
                if (lower)
                    Walk(-dy);
                else if (right)
                    OrbitPitch(-dy);
                else
                    Rise(-dy);
            }
            break;
        case 1:
            Turn(dx);
            OrbitPitch(-dy);
            break;
        case 2:
            Zoom(-dy);
            break;
        default:
            break;
        }
        moved = true;
    }
    else if (p1.bPressed && (p1.dx || p1.dy))
    {
        // With Shift pointer 1 pitches by its vertical drag. Without it, Ctrl orbits and otherwise
        // it turns.
        if (!shift)
        {
            if (ctrl)
                Orbit((f32)p1.dx);
            else
                Turn((f32)p1.dx);
        }
        else
            OrbitPitch(-(f32)p1.dy);
        moved = true;
    }

    // 4. The drag is used up.
    p0.dx = p0.dy = 0;
    p1.dx = p1.dy = 0;
    if (moved)
        UpdateActiveCamera();
}

// ---------------------------------------------------------------- follow camera

void CCameraSet::Follow(const CActor* object, f32 headingOffset, f32 pitch)
{
    // Follow and FollowCollide keep separate memories, so alternating between them does not mix
    // their spring histories.
    FollowUpdate(m_Follow, object, headingOffset, pitch, false);
}

void CCameraSet::PullInFront(const VECTOR4& look, VECTOR4* eye, f32 distance)
{
    // Nothing is tested while bCollision is clear or the distance is 0 or less.
    if (!bCollision || distance <= 0.0f)
        return;
    // The collision nodes of the solid mesh actors that reach the sphere
    // around the look point.
    tagMSHNODE* nodes[CAMERA_MAX_COLLIDERS];
    u32 count = 0;
    // Only mesh actors of the MSH kind with a model and without ACTOR_NOTSOLID are gathered, up to
    // CAMERA_MAX_COLLIDERS nodes in all.
    for (tagLINKNODE* l = ActorList.pHead; l && count < CAMERA_MAX_COLLIDERS; l = l->next)
    {
        CActor* actor = (CActor*)l->data;
        if (!actor || actor->dwKind != MESHKIND_MSH || !actor->pModel || (actor->dwFlags & ACTOR_NOTSOLID))
            continue;
        // Each broad-phase call gets the room still free, and the number it reports is added to
        // the count.
        count += CollideBroadPhase(&look, distance * distance, actor, nodes + count, CAMERA_MAX_COLLIDERS - count);
    }
    if (!count)
        return;
    // The ray runs from the look point toward the eye. w is 0 because it is a direction.
    VECTOR4 dir = Normalised(*eye - look);
    dir.w = 0.0f;
    f32 nearest = distance;
    for (u32 i = 0; i < count; ++i)
    {
        f32 hit;
        if (RayCastMeshes(&look, &dir, nodes[i], &hit, nullptr) && hit < nearest)
            nearest = hit;
    }
    // The eye moves in only when a hit lies closer than the follow distance, and it is then placed
    // on that hit.
    if (nearest < distance)
    {
        *eye = look;
        *eye += dir * nearest;
        eye->w = 1.0f;
    }
}

void CCameraSet::FollowCollide(const CActor* object, f32 headingOffset, f32 pitch)
{
    FollowUpdate(m_FollowCollide, object, headingOffset, pitch, true);
}

namespace
{
f32 DistanceSq(const VECTOR4& a, const VECTOR4& b)
{
    const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The look direction of the first-person types: fFar along the heading,
// pitched about the eye's side axis.
VECTOR4 PitchedLook(const VECTOR4& eye, f32 heading, f32 pitch, f32 far)
{
    // Turned back to the x axis, pitched about the side (z) axis, turned
    // onto the heading again.
    MATRIX4 ry, rz, m;
    MatRotationY(ry.m, heading);
    MatRotationZ(rz.m, pitch);
    MatMultiply(ry.m, rz.m, m.m);
    VECTOR4 d = Point(far, 0.0f, 0.0f);
    Vec3TransformNormal(d, m.m);
    VECTOR4 look = eye;
    look += d;
    return look;
}
} // namespace

void CCameraSet::FollowUpdate(FollowMemory& mem, const CActor* object, f32 headingOffset, f32 pitch, bool collide)
{
    tagCAMERA* active = pCamera;
    if (!active || !object)
        return;
    const u32 type = active->dwType;
    const VECTOR4& pos = object->vPosition;
    const VECTOR4& rot = object->vRotation;

    // 1. A moving object ends the manual look offset.
    const bool fixedBearing = type == 0 || type == 4 || type == 5 || type == 7 || type == 10 || type == 11;
    // The squared threshold 1e-6 is a move of 0.001 units. Fixed-bearing types never update this
    // memory or reset the look yaw.
    if (!fixedBearing && (DistanceSq(pos, mem.vObjectPos) > 1e-6f || DistanceSq(rot, mem.vObjectRot) > 1e-6f))
    {
        mem.vObjectPos = pos;
        mem.vObjectRot = rot;
        active->fLookYaw = 0.0f;
    }

    // 2. The look point.
    tagCAMERA cam = *active;
    // For a = 0, look offset x applies along x and z gets no offset, because the z offset is
    // scaled by sin a.
    const f32 a = rot.y + headingOffset;
    VECTOR4 look = Point(pos.x + cam.vLookOffset[0] * std::cos(a), pos.y + cam.vLookOffset[1],
                         pos.z + cam.vLookOffset[2] * std::sin(a));
    // With the defaults, 1 × 10 gives a distance of 10.
    const f32 distance = cam.fDistScale * cam.fDistance;

    // 3-4. The desired eye.
    VECTOR4 eye;
    MATRIX4 m, rz;
    // Types 6 and 8 put the eye on the object itself, and the look point is fFar ahead along the
    // heading and pitch. Type 8 carries the seat offset through the object's world matrix.
    if (type == 6 || type == 8)
    {
        if (type == 6)
            eye = Point(pos.x, pos.y + 0.9f * object->fScale[1] * object->fUniformScale, pos.z);
        else
        {
            VECTOR4 seat = Point(0.25f, 0.8f, 0.0f);
            Vec3TransformNormal(seat, object->matWorld.m);
            eye = Point(pos.x + seat.x, pos.y + seat.y, pos.z + seat.z);
        }
        look = PitchedLook(eye, a, pitch, cam.fFar);
    }
    else if (type == 5)
    {
        // Type 5 sets the eye at the follow distance from the look point toward vFixedTarget,
        // tilted by look offset y.
        VECTOR4 d = Normalised(Point(vFixedTarget.x - look.x, cam.vLookOffset[1], vFixedTarget.z - look.z));
        d *= distance;
        eye = look;
        eye += d;
    }
    else
    {
        VECTOR4 offset;
        bool bearing = false;
        switch (type)
        {
        // Only the direction of these presets matters, since they are normalised below. For type
        // 2, (-100, 50, 0) becomes about (-0.894, 0.447, 0), and at distance 10 that is an offset
        // of about (-8.94, 4.47, 0) before rotation.
        case 2: offset = Point(-100.0f, 50.0f, 0.0f); break;
        case 3:
        case 4: offset = Point(-100.0f, 115.0f, 0.0f); break;
        case 7: offset = Point(-100.0f, 0.0f, 0.0f); break;
        case 9: offset = Point(-100.0f, 10.0f, 0.0f); break;
        case 10: offset = Point(-100.0f, 25.0f, 0.0f); bearing = true; break;
        case 11: offset = Point(-100.0f, 50.0f, 0.0f); bearing = true; break;
        default: offset = Point(-100.0f, 25.0f, 0.0f); break;
        }
        // Bearing types keep the eye's current horizontal direction from the look point and take
        // only the height of the preset.
        if (bearing)
        {
            // Keep the current bearing from the look point, at the preset's height.
            const VECTOR4 preset = Normalised(offset);
            const VECTOR4 d = Normalised(cam.vEye - look);
            offset = Point(d.x, preset.y, d.z);
        }
        // Types 0 and 4 and the bearing types turn only by the look yaw, so the eye ignores the
        // object's heading. The other types turn with the heading and tilt by the pitch.
        if (type == 0 || type == 4 || bearing)
            MatRotationY(m.m, cam.fLookYaw);
        else
        {
            MatRotationY(m.m, cam.fLookYaw + a);
            MatRotationZ(rz.m, pitch);
            MatMultiply(m.m, rz.m, m.m);
        }
        Vec3Normalize(offset);
        Vec3TransformNormal(offset, m.m);
        offset *= distance;
        eye = look;
        eye += offset;
    }
    eye.w = look.w = 1.0f;

    // 5. Snap: placed exactly, nothing smoothed.
    if (bSnap)
    {
        cam.vEye = eye;
        cam.vTarget = look;
        *active = cam;
        mem.vEye = eye;
        mem.vLook = look;
        bSnap = 0;
        return;
    }

    // 6. The look point through its spring.
    if (afSprings[0] == 0.0f)
        cam.vTarget = look;
    else
        SpringStep(cam.vTarget, cam.vTarget, look, mem.vLook, fFI, afSprings[0], afSprings[1], afSprings[2]);
    mem.vLook = look;

    // 7. The eye stays in front of collision geometry.
    if (collide && type != 5 && type != 6)
        PullInFront(look, &eye, distance);

    // 8. The eye through its spring.
    if (afSprings[3] == 0.0f)
        cam.vEye = eye;
    else
        SpringStep(cam.vEye, cam.vEye, eye, mem.vEye, fFI, afSprings[3], afSprings[4], afSprings[5]);
    mem.vEye = eye;

    // 9. Shake along the view's up axis, fading out over its duration.
    if (bShake)
    {
        fShakeTime += fFI;
        if (fShakeTime < fShakeDuration)
        {
            VECTOR4 d = vCamUp * (std::sin(fShakeTime) * (fShakeDuration - fShakeTime) * fShakeAmplitude);
            cam.vEye += d;
            cam.vTarget += d;
        }
        else
            bShake = 0;
    }
    *active = cam;
}
