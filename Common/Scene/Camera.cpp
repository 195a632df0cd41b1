#include "Scene/Camera.h"

#include <cstring>

tagCAMERA* pCamera = nullptr;

void SetCameraDefaults(tagCAMERA* cam)
{
    if (!cam)
        return;
    memset(cam, 0, sizeof(*cam));
    cam->vEye = VECTOR4{0.0f, 10.0f, -100.0f, 1.0f};
    cam->vTarget = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    cam->vUp = VECTOR4{0.0f, 1.0f, 0.0f, 1.0f};
    cam->vDir = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    cam->fNear = 0.01f;
    cam->fFar = 300.0f;
    cam->fFov = 1.0471976f;
    cam->fSpeed = 1.0f;
    cam->fDistance = 10.0f;
    cam->fDistScale = 1.0f;
}

VECTOR4 ActiveCameraPosition()
{
    if (!pCamera)
        return VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    return pCamera->vEye;
}
