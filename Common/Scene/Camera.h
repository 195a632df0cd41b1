// The cameras of the 3D world: the camera record, the camera set with its
// eight cameras, replay cameras, follow camera and free-camera controls, and
// the pointer to the active camera. Camera-facing drawing (particles) reads
// the active camera's eye through pCamera; null means no 3D camera exists and
// the origin stands in for it.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

class CLinkList;

// 32 four-byte values. Default construction sets the four vectors to
// (0, 0, 0, 1) and every other value to 0; SetCameraDefaults gives the
// usable default camera.
struct tagCAMERA
{
    tagCAMERA();

    VECTOR4 vEye;        // eye position
    VECTOR4 vTarget;     // look-at point
    VECTOR4 vUp;         // up vector (recomputed by UpdateActiveCamera)
    VECTOR4 vDir;        // normalised eye - target (derived)
    f32 fNear, fFar;     // clip planes (fFar is also the look distance of follow types 6 and 8)
    f32 fFov;            // field of view in radians
    f32 fPitch, fYaw;    // derived angles
    f32 fRoll;           // roll in radians
    f32 fSpeed;          // factor of every control step
    u32 bLocked;         // non-zero: no free-camera controls
    u32 dwType;          // follow type 0-11
    f32 fDistance;       // follow distance
    f32 vLookOffset[3];  // followed object to look point: radial x, height, radial z
    u32 dwDragMode;      // free-camera drag mode: 0 quadrants, 1 turn, 2 zoom
    f32 fLookYaw;        // manual heading offset of the follow camera, within ±π/8
    f32 fDistScale;      // multiplies fDistance
};
static_assert(sizeof(tagCAMERA) == 128, "a camera is 32 four-byte values");

// The active camera; null while there is none.
extern tagCAMERA* pCamera;

// The default camera: eye (0, 10, -100) looking at the origin, up (0, 1, 0),
// near 0.01, far 300, 60 degrees field of view, speed 1, distance 10,
// distance scale 1; everything else 0.
void SetCameraDefaults(tagCAMERA* cam);
// The active camera's eye, or (0, 0, 0, 1) without one.
VECTOR4 ActiveCameraPosition();

// Derives the active camera's direction, yaw, pitch and up vector and hands
// its view and projection matrices to the renderer. Nothing without a camera.
void UpdateActiveCamera();

class CActor;

// The scene's eight cameras, the replay cameras and the follow camera's
// parameters. One instance, pCameraSet; the active camera (pCamera) is one
// of the eight.
class CCameraSet
{
public:
    CCameraSet();
    ~CCameraSet();
    CCameraSet(const CCameraSet&) = delete;
    CCameraSet& operator=(const CCameraSet&) = delete;

    // Reads the "Cameras" section of the scene INI object; returns 1.
    u32 LoadConfig();
    // The active camera back to its default eye, target, up, clip planes,
    // field of view, angles, roll, speed and lock.
    void ResetActive();
    // Selects camera index (0-7; others are ignored) as the active camera.
    void SetActive(i32 index);

    // Free-camera moves of the active camera, each scaled by its fSpeed.
    void Walk(f32 amount);
    void Strafe(f32 amount);
    void Turn(f32 degrees);
    void Orbit(f32 degrees);
    void OrbitPitch(f32 degrees);
    void Rise(f32 amount);
    void Zoom(f32 amount);
    void StartShake(f32 duration, f32 amplitude);
    // Look keys, free-camera keys and pointer drags of this frame.
    void HandleInput();

    // Places the active camera relative to the object (its position, angles,
    // scale and world matrix) by the camera's follow type; FollowCollide also
    // pulls the eye in front of collision geometry. The caller runs
    // UpdateActiveCamera afterwards.
    void FollowCollide(const CActor* object, f32 headingOffset, f32 pitch);
    void Follow(const CActor* object, f32 headingOffset, f32 pitch);

    tagCAMERA aCameras[8];
    u32 bCameraMode;     // free-camera mode
    u32 nActiveCamera;   // index of pCamera in aCameras
    CLinkList* pReplayCams; // data: tagCAMERA copies on the heap
    u32 bSnap;           // the next follow update places the camera without smoothing
    u32 bHoldLookYaw;    // no look keys and no relaxation of fLookYaw
    u32 bShake;
    f32 fShakeTime, fShakeDuration, fShakeAmplitude;
    // Look point stiffness, rest length, damping; eye stiffness, rest
    // length, damping.
    f32 afSprings[6];
    VECTOR4 vFixedTarget; // look point of follow type 5

private:
    // What a follow update remembers between calls: the object's position
    // and angles, the look point and the desired eye.
    struct FollowMemory
    {
        VECTOR4 vObjectPos, vObjectRot, vLook, vEye;
    };
    void FollowUpdate(FollowMemory& mem, const CActor* object, f32 headingOffset, f32 pitch, bool collide);
    // Moves eye onto the ray from look toward it, in front of the nearest
    // collision object the ray hits within distance.
    void PullInFront(const VECTOR4& look, VECTOR4* eye, f32 distance);

    FollowMemory m_Follow, m_FollowCollide;
};

extern CCameraSet* pCameraSet;

// Longest replay-camera list LoadConfig builds ("RepCam%04d" keys).
#define CAMERA_MAX_REPLAY 10000u
// Most collision objects the follow camera tests its ray against.
#define CAMERA_MAX_COLLIDERS 64u
