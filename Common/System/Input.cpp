#include "System/Input.h"
#include "Core/Clock.h"
#include "Shell/VirtualKeys.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstring>

CInput* pInput = nullptr;

const tagSCANCODE ScanCodeTable[98] = {
    {0x01, VK_ESCAPE},
    {0x02, '1'}, {0x03, '2'}, {0x04, '3'}, {0x05, '4'}, {0x06, '5'},
    {0x07, '6'}, {0x08, '7'}, {0x09, '8'}, {0x0A, '9'}, {0x0B, '0'},
    {0x0C, VK_OEM_MINUS}, {0x0D, VK_OEM_PLUS},
    {0x0E, VK_BACK}, {0x0F, VK_TAB},
    {0x10, 'Q'}, {0x11, 'W'}, {0x12, 'E'}, {0x13, 'R'}, {0x14, 'T'},
    {0x15, 'Y'}, {0x16, 'U'}, {0x17, 'I'}, {0x18, 'O'}, {0x19, 'P'},
    {0x1A, VK_OEM_4}, {0x1B, VK_OEM_6},
    {0x1C, VK_RETURN},
    {0x1D, VK_LCONTROL}, {0x1D, VK_CONTROL},
    {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x21, 'F'}, {0x22, 'G'},
    {0x23, 'H'}, {0x24, 'J'}, {0x25, 'K'}, {0x26, 'L'},
    {0x27, VK_OEM_1}, {0x28, VK_OEM_7},
    {0x29, VK_OEM_3},
    {0x2A, VK_LSHIFT}, {0x2A, VK_SHIFT},
    {0x2B, VK_OEM_5},
    {0x2C, 'Z'}, {0x2D, 'X'}, {0x2E, 'C'}, {0x2F, 'V'}, {0x30, 'B'}, {0x31, 'N'}, {0x32, 'M'},
    {0x33, VK_OEM_COMMA}, {0x34, VK_OEM_PERIOD}, {0x35, VK_OEM_2},
    {0x36, VK_RSHIFT},
    {0x37, VK_MULTIPLY},
    {0x39, VK_SPACE},
    {0x3B, VK_F1}, {0x3C, VK_F1 + 1}, {0x3D, VK_F1 + 2}, {0x3E, VK_F1 + 3}, {0x3F, VK_F1 + 4},
    {0x40, VK_F1 + 5}, {0x41, VK_F1 + 6}, {0x42, VK_F1 + 7}, {0x43, VK_F1 + 8}, {0x44, VK_F1 + 9},
    {0x45, VK_NUMLOCK}, {0x46, VK_SCROLL},
    {0x47, VK_NUMPAD0 + 7}, {0x48, VK_NUMPAD0 + 8}, {0x49, VK_NUMPAD0 + 9}, {0x4A, VK_SUBTRACT},
    {0x4B, VK_NUMPAD0 + 4}, {0x4C, VK_NUMPAD0 + 5}, {0x4D, VK_NUMPAD0 + 6}, {0x4E, VK_ADD},
    {0x4F, VK_NUMPAD0 + 1}, {0x50, VK_NUMPAD0 + 2}, {0x51, VK_NUMPAD0 + 3},
    {0x52, VK_NUMPAD0}, {0x53, VK_DECIMAL},
    {0x57, VK_F11}, {0x58, VK_F12},
    {0x9C, VK_RETURN}, // keypad Enter: after the main Enter, so never found
    {0x9D, VK_RCONTROL},
    {0xB5, VK_DIVIDE},
    {0xC7, VK_HOME}, {0xC8, VK_UP}, {0xC9, VK_PRIOR}, {0xCB, VK_LEFT}, {0xCD, VK_RIGHT},
    {0xCF, VK_END}, {0xD0, VK_DOWN}, {0xD1, VK_NEXT}, {0xD2, VK_INSERT}, {0xD3, VK_DELETE},
};

namespace
{
// Key bindings: scan codes of indexes 0 to 21, then the button numbers 0 to 11.
const u8 kDefaultBindings[22] = {
    0x1E, // A: stick left
    0x20, // D: stick right
    0x11, // W: stick up
    0x1F, // S: stick down
    0xD3, // Delete
    0xD1, // Page Down
    0xC7, // Home
    0xCF, // End
    0xD2, // Insert: pad button 6
    0xC9, // Page Up: pad button 7
    0x2C, // Z
    0x2E, // C
    0x1D, // Left Ctrl: pad button 0
    0x39, // Space: pad button 1
    0x38, // Left Alt: pad button 2
    0x2A, // Left Shift: pad button 3
    0x17, // I
    0x1C, // Enter
    0x1A, // [: pad button 5
    0x1B, // ]: pad button 4
    0x3B, // F1
    0x01, // Esc
};

// Bindings that drive pad buttons 0 to 7.
const u8 kButtonBindings[8] = {12, 13, 14, 15, 19, 18, 8, 9};

// No press yet: the first press of a pointer is never the second of a double tap.
const u32 kNoPress = 0xFFFFFFFFu;

const u32 kTapDistance = 16;

// x from m on; below it a cubic from (0, n) with slope 0 to (m, m) with slope 1.
f32 AlmostIdentity(f32 x, f32 m, f32 n)
{
    if (x >= m)
        return x;
    f32 t = x / m;
    return ((2.0f * n - m) * t + (2.0f * m - 3.0f * n)) * t * t + n;
}

f32 RemapClamped(f32 x, f32 a, f32 b, f32 c, f32 d)
{
    f32 t = (x - a) / (b - a);
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t >= 1.0f)
        t = 1.0f;
    return c + (d - c) * t;
}

f32 Sign(f32 v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

bool KeyDown(const CInput* in, u8 scanCode)
{
    return (in->bKeys[scanCode] & 0x80) != 0;
}
} // namespace

u32 VirtualKeyToScanCode(u32 vk)
{
    for (const tagSCANCODE& e : ScanCodeTable)
        if (e.dwVirtualKey == vk)
            return e.dwScanCode;
    return 0;
}

CInput::CInput()
{
    Init();
}

CInput::~CInput()
{
    if (pInput == this)
        pInput = nullptr;
}

void CInput::Init()
{
    memset(&Pad, 0, sizeof(Pad));
    pPad[0] = pPad[1] = &Pad;
    memset(bKeys, 0, sizeof(bKeys));
    bKeyEvent = 0;
    memset(Pointer, 0, sizeof(Pointer));
    memset(State, 0, sizeof(State));
    State[0].dwLastPress = State[1].dwLastPress = kNoPress;
    bDoubleTap = 0;
    fZoom = 1.0f;
    fZoomMin = 1.0f;
    fZoomMax = 2.0f;
    iPadLeft = 0;
    iPadTop = (i32)(OSEnv.dwHeight / 2);
    iPadRight = (i32)(OSEnv.dwWidth / 2);
    iPadBottom = (i32)OSEnv.dwHeight;
    dwLastInput = 0;
    dwInputInterval = 0;
    dwDragStep = 8;
    fVelFactorX = 0.125f;
    fVelFactorY = 0.125f;
    memcpy(bBindings, kDefaultBindings, sizeof(kDefaultBindings));
    for (u32 i = 0; i < 12; ++i)
        bBindings[22 + i] = (u8)i;
}

void CInput::SetTilt(f32 x, f32 y, f32 z)
{
    Pad.vTilt[0] = x;
    Pad.vTilt[1] = y;
    Pad.vTilt[2] = z;
}

void CInput::Update()
{
    const u32 now = GetGameTime();
    const f32 step = (f32)dwDragStep;
    const f32 width = (f32)OSEnv.dwWidth;
    const f32 height = (f32)OSEnv.dwHeight;

    for (u32 i = 0; i < 2; ++i)
    {
        tagPOINTERSTATE& d = State[i];
        const tagPOINTERBLOCK& p = Pointer[i];

        // 1. Pressed flag; no drag yet this frame.
        d.bPressed = p.bPressed ? 1 : 0;
        d.dx = d.dy = 0;

        // 2. Velocity: zero while pressed, else a decay of 10 % per nominal
        // frame, snapping to zero at its threshold.
        if (d.bPressed)
            d.vx = d.vy = 0.0f;
        else
        {
            d.vx -= fFI * 0.1f * d.vx;
            d.vy -= fFI * 0.1f * d.vy;
        }
        if (std::fabs(d.vx) <= std::fabs(d.tx))
            d.vx = 0.0f;
        if (std::fabs(d.vy) <= std::fabs(d.ty))
            d.vy = 0.0f;

        // 3. Drag since the last frame, with small moves damped.
        if (d.bWasPressed)
        {
            f32 ddx = (f32)(p.x - d.x);
            f32 ddy = (f32)(p.y - d.y);
            f32 mx = (ddx > 0.0f ? 1.0f : -1.0f) * AlmostIdentity(std::fabs(ddx), step, 0.0f);
            f32 my = (ddy > 0.0f ? 1.0f : -1.0f) * AlmostIdentity(std::fabs(ddy), step, 0.0f);
            d.dx = (i32)mx;
            d.dy = (i32)my;
            if (mx != 0.0f || my != 0.0f)
            {
                d.vx = mx;
                d.vy = my;
                d.tx = fVelFactorX * mx;
                d.ty = fVelFactorY * my;
            }
        }

        // 4. Press start.
        if (d.bPressed && !d.bWasPressed)
        {
            d.sx = p.x;
            d.sy = p.y;
            d.dwStillSince = now;
        }

        // 5. Position and one-frame edges.
        d.x = p.x;
        d.y = p.y;
        d.bReleased = (!d.bPressed && d.bWasPressed) ? 1 : 0;
        d.bPressedNow = (d.bPressed && !d.bWasPressed) ? 1 : 0;

        // 6. Still-since time.
        if (!d.bPressed || d.dx || d.dy)
            d.dwStillSince = now;

        // 7. Normalised positions.
        d.fx = width > 0.0f ? (f32)d.x / width : 0.0f;
        d.fy = height > 0.0f ? (f32)d.y / height : 0.0f;
        d.fsx = width > 0.0f ? (f32)d.sx / width : 0.0f;
        d.fsy = height > 0.0f ? (f32)d.sy / height : 0.0f;
    }

    // 8. Double tap: a press within a quarter second of the pointer's last one.
    bDoubleTap = 0;
    const u32 rate = pGameClock ? pGameClock->dwRate : 120;
    for (u32 i = 0; i < 2; ++i)
    {
        tagPOINTERSTATE& d = State[i];
        if (!d.bPressedNow)
            continue;
        if (d.dwLastPress != kNoPress && now - d.dwLastPress <= rate / 4)
            bDoubleTap = 1;
        d.dwLastPress = now;
    }

    // 9.
    State[0].bWasPressed = State[0].bPressed;
    State[1].bWasPressed = State[1].bPressed;

    // 10. Pad button word.
    if (State[0].bPressed)
        Pad.dwButtons |= 0x10000;
    else
        Pad.dwButtons &= ~0x10000u;
    Pad.dwPressed = ((Pad.dwPrevButtons ^ Pad.dwButtons) & Pad.dwButtons) & 0xFFFF;
    Pad.dwPrevButtons = Pad.dwButtons;

    // 11. Stick from a drag that started in the pad area.
    const tagPOINTERSTATE& p0 = State[0];
    if (p0.bPressed && p0.sx >= iPadLeft && p0.sx < iPadRight && p0.sy >= iPadTop && p0.sy < iPadBottom)
    {
        i32 areaW = iPadRight - iPadLeft;
        i32 areaH = iPadBottom - iPadTop;
        f32 r = (f32)(areaW < areaH ? areaW : areaH) / 2.0f - step;
        if (r > 0.0f)
        {
            f32 dx = (f32)(p0.x - p0.sx);
            if (std::fabs(dx) >= step)
            {
                f32 v = std::fabs(dx) - step;
                Pad.fStickX = Sign(dx) * (v < r ? v : r) / r;
            }
            f32 dy = (f32)(p0.y - p0.sy);
            if (std::fabs(dy) >= step)
            {
                f32 v = std::fabs(dy) - step;
                Pad.fStickY = -Sign(dy) * (v < r ? v : r) / r;
            }
        }
        else
            Pad.fStickX = Pad.fStickY = 0.0f; // an area too small for a stick
    }
    else
        Pad.fStickX = Pad.fStickY = 0.0f;

    // 12. Clamp and shape the axes.
    f32* axes[2] = {&Pad.fStickX, &Pad.fStickY};
    for (f32* a : axes)
    {
        if (*a < -1.0f)
            *a = -1.0f;
        else if (*a > 1.0f)
            *a = 1.0f;
        if (Pad.dwFlags & PAD_FLAG_SQUARE)
            *a = Sign(*a) * *a * *a;
        if (Pad.dwFlags & PAD_FLAG_REMAP)
            *a = Sign(*a) * RemapClamped(std::fabs(*a), 0.25f, 1.0f, 0.0f, 1.0f);
    }

    // 13. Stick vector with its magnitude limited to 1.
    f32 len = std::sqrt(Pad.fStickX * Pad.fStickX + Pad.fStickY * Pad.fStickY);
    Pad.fStickMag = len < 1.0f ? len : 1.0f;
    if (len > 0.0f)
    {
        Pad.vStick[0] = Pad.fStickX / len * Pad.fStickMag;
        Pad.vStick[1] = Pad.fStickY / len * Pad.fStickMag;
    }
    else
        Pad.vStick[0] = Pad.vStick[1] = 0.0f;
    Pad.vStick[2] = 0.0f;

    // 14. Pad buttons from bound keys.
    for (u32 i = 0; i < 8; ++i)
    {
        Pad.bButton[i] = KeyDown(this, bBindings[kButtonBindings[i]]) ? 0xFF : 0;
        bool down = Pad.bButton[i] > 31;
        Pad.bPressed[i] = (down && !Pad.bPrevButton[i]) ? 1 : 0;
        Pad.bPrevButton[i] = down ? 1 : 0;
    }

    // 15. Keyboard stick, after the stick vector (later keys win).
    if (KeyDown(this, SC_LEFT) || KeyDown(this, bBindings[BIND_LEFT]))
        Pad.fStickX = -1.0f;
    if (KeyDown(this, SC_RIGHT) || KeyDown(this, bBindings[BIND_RIGHT]))
        Pad.fStickX = 1.0f;
    if (KeyDown(this, SC_UP) || KeyDown(this, bBindings[BIND_UP]))
        Pad.fStickY = 1.0f;
    if (KeyDown(this, SC_DOWN) || KeyDown(this, bBindings[BIND_DOWN]))
        Pad.fStickY = -1.0f;
}

bool CInput::IsInputReady(const tagPADINFO* pad) const
{
    if (GetGameTime() - dwLastInput < dwInputInterval)
        return false;
    if (bKeyEvent || Pointer[0].bPressed || Pointer[1].bPressed || State[0].bReleased)
        return true;
    if (!pad)
        return false;
    if (pad->dwButtons)
        return true;
    for (u32 i = 0; i < 8; ++i)
        if (pad->bButton[i] || pad->bPressed[i])
            return true;
    return pad->fStickX != 0.0f || pad->fStickY != 0.0f || pad->fAxis2 != 0.0f || pad->fAxis3 != 0.0f;
}

bool CInput::IsTap(u32 pointer) const
{
    if (pointer > 1)
        return false;
    const tagPOINTERSTATE& d = State[pointer];
    if (!d.bReleased)
        return false;
    i64 ax = (i64)d.x - (i64)d.sx;
    i64 ay = (i64)d.y - (i64)d.sy;
    return ax >= -(i64)kTapDistance && ax <= (i64)kTapDistance && ay >= -(i64)kTapDistance &&
           ay <= (i64)kTapDistance;
}

void SetPointerState(u32 state0, i32 x0, i32 y0, u32 state1, i32 x1, i32 y1)
{
    if (!pInput)
        return;
    const u32 states[2] = {state0, state1};
    const i32 xs[2] = {x0, x1};
    const i32 ys[2] = {y0, y1};
    for (u32 i = 0; i < 2; ++i)
    {
        tagPOINTERBLOCK& p = pInput->Pointer[i];
        if (states[i] == 1 || states[i] == 2)
        {
            p.bPressed = 1;
            p.x = xs[i];
            p.y = ys[i];
        }
        else
            p.bPressed = 0;
    }
}
