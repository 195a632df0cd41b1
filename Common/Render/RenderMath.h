// Local matrix helpers of the render module: the minimum the transforms need
// until the engine's math unit is available. MATRIX4 is 16 floats,
// column-major (element [4 * column + row]), translation in 12 to 14.
#pragma once
#include "Core/Types.h"

struct MATRIX4
{
    f32 m[16];
};

// m := identity.
void RenderMatIdentity(MATRIX4* m);
// out := a x b (column-major product); out may be a or b.
void RenderMatMultiply(const MATRIX4* a, const MATRIX4* b, MATRIX4* out);
// Orthographic projection (left, right, bottom, top, near, far).
void RenderMatOrtho(MATRIX4* m, f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar);
