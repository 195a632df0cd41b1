// The camera record of the 3D world and the pointer to the active camera.
// Camera-facing drawing (particles) reads the active camera's eye through
// pCamera; null means no 3D camera exists and the origin stands in for it.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

// 32 four-byte values.
struct tagCAMERA
{
    VECTOR4 vEye;        // eye position
    VECTOR4 vTarget;     // look-at point
    VECTOR4 vUp;         // up vector
    VECTOR4 vDir;        // normalised eye - target
    f32 fNear, fFar;     // clip planes
    f32 fFov;            // field of view in radians
    f32 fPitch, fYaw;    // derived angles
    f32 fRoll;           // roll in radians
    f32 fSpeed;          // factor of every control step
    u32 bLocked;         // non-zero: no free-camera controls
    u32 dwType;          // follow type 0-11
    f32 fDistance;       // follow distance
    f32 vLookOffset[3];  // followed object to look point: radial x, height, radial z
    u32 dwDragMode;      // free-camera drag mode: 0 quadrants, 1 turn, 2 zoom
    f32 fLookYaw;        // manual heading offset of the follow camera
    f32 fDistScale;      // multiplies fDistance
};
static_assert(sizeof(tagCAMERA) == 128, "a camera is 32 four-byte values");

// The active camera; null while there is none.
extern tagCAMERA* pCamera;

// The default camera: eye (0, 10, -100) looking at the origin, up (0, 1, 0),
// near 0.01, far 300, 60 degrees field of view, speed 1, distance 10.
void SetCameraDefaults(tagCAMERA* cam);
// The active camera's eye, or (0, 0, 0, 1) without one.
VECTOR4 ActiveCameraPosition();
