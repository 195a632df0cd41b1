// The level camera: zoom from the wheel, the centre held inside the picture,
// drag with two pointers, the glide to a hint target, and screen-to-scene hit
// tests.
#include "Core/Clock.h"
#include "Game/Level2D.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <cmath>

static f32 Clamp(f32 v, f32 lo, f32 hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The larger of two velocities in magnitude; the second on a tie.
static f32 Larger(f32 a, f32 b)
{
    return std::fabs(a) > std::fabs(b) ? a : b;
}

void CLevel2D::UpdateCamera()
{
    const f32 W = (f32)OSEnv.dwWidth, H = (f32)OSEnv.dwHeight;
    const f32 gw = (f32)cv.dwGameWidth, gh = (f32)cv.dwGameHeight;

    // 1. Zoom; a scale that is no positive number is read as 1.
    f32 S = cv.bZoom && pInput ? pInput->fZoom : 1.0f;
    if (!std::isfinite(S) || S <= 0.0f)
        S = 1.0f;
    cv.fScale = S;

    // 2. Centre limits; a background taller than the scene lets the view go
    // further down.
    const f32 d = S - cv.fZoomMin;
    const f32 half = 0.5f * d / S;
    f32 yMax = 0.5f + half;
    if (gh > 0.0f)
    {
        f32 bottom = pObjects && dwObjects ? (f32)pObjects[0].rc.bottom : gh;
        yMax = 0.5f + d * (bottom / gh - 0.5f) / S;
    }
    f32* lim = cv.rcCenterLimits;
    lim[0] = 0.5f - half;
    lim[1] = 0.5f + half;
    lim[2] = 0.5f - half;
    lim[3] = yMax;

    if (pInput)
    {
        // 3. A zoom gesture does not end in a tap.
        if (pGameClock && (f32)(pGameClock->dwTime - pInput->dwLastInput) < (f32)pGameClock->dwRate / 4.0f)
            pInput->State[0].bReleased = 0;

        // 4. Drag, unless it began on the HUD.
        POINT start = {pInput->State[0].sx, pInput->State[0].sy};
        if (!PtInRectI(&start, &rcHud))
        {
            f32 vx = Larger(pInput->State[0].vx, pInput->State[1].vx);
            f32 vy = Larger(pInput->State[0].vy, pInput->State[1].vy);
            if (W <= 0.0f || std::fabs(vx) < 16.0f / W)
                vx = 0.0f;
            if (H <= 0.0f || std::fabs(vy) < 16.0f / H)
                vy = 0.0f;
            if (gw > 0.0f)
                cv.vCenter[0] -= vx / gw / S;
            if (gh > 0.0f)
                cv.vCenter[1] -= vy / gh / S;
        }
    }

    // 5. Glide to the target.
    if (cv.vTarget[0] != 0.0f || cv.vTarget[1] != 0.0f)
    {
        cv.vTarget[0] = Clamp(cv.vTarget[0], lim[0], lim[1]);
        cv.vTarget[1] = Clamp(cv.vTarget[1], lim[2], lim[3]);
        const f32 m = W > 0.0f ? fFI * cv.fPanSpeed / W * S : 0.0f;
        const f32 dx = cv.vTarget[0] - cv.vCenter[0], dy = cv.vTarget[1] - cv.vCenter[1];
        const f32 dist = std::sqrt(dx * dx + dy * dy);
        if (dist > 0.0f)
        {
            f32 step = fFI * dist < m ? fFI * dist : m;
            cv.vCenter[0] += dx / dist * step;
            cv.vCenter[1] += dy / dist * step;
        }
        if (std::fabs(cv.vTarget[0] - cv.vCenter[0]) <= m && std::fabs(cv.vTarget[1] - cv.vCenter[1]) <= m)
            cv.vTarget[0] = cv.vTarget[1] = 0.0f;
    }

    // 6., 7.
    cv.vCenter[0] = Clamp(cv.vCenter[0], lim[0], lim[1]);
    cv.vCenter[1] = Clamp(cv.vCenter[1], lim[2], lim[3]);
    cv.vOrigin[0] = cv.vCenter[0] - 0.5f / S;
    cv.vOrigin[1] = cv.vCenter[1] - 0.5f / S;
}

i32 ScenePixel(f64 v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return (i32)v;
}

u32 HitTestSceneRect(const POINT* point, const RECT* rect)
{
    if (!point || !rect)
        return 0;
    f64 S = cv.fScale;
    if (!std::isfinite(S) || S <= 0.0)
        S = 1.0;
    POINT scene = {ScenePixel(point->x / S + (f64)OSEnv.dwWidth * cv.vOrigin[0]),
                   ScenePixel(point->y / S + (f64)OSEnv.dwHeight * cv.vOrigin[1])};
    return PtInRectI(&scene, rect) ? 1 : 0;
}
