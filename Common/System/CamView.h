// The 2D view block: the camera of the game screens. The resolution choice
// writes its scene sizes, safe frame and resolution folder.
#pragma once
#include "Core/Types.h"

struct tagCAMVIEW
{
    u32 dwGameWidth, dwGameHeight; // game scene size in pixels
    u32 dwMenuWidth, dwMenuHeight; // menu scene size in pixels
    u32 bZoom;
    f32 fPanSpeed;
    f32 fZoomMin, fZoomMax;
    f32 fScale;
    f32 vCenter[2];
    f32 vOrigin[2];
    f32 vTarget[2];
    f32 rcCenterLimits[4];
    i32 rcSafe[4]; // left, top, right, bottom in game-scene pixels
    char szResFolder[8];
};

extern tagCAMVIEW cv;
