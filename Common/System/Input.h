// The input state of one frame: the key table by scan code, two pointer
// blocks written by the window layer, the state derived from them each frame
// (edges, press start, drag deltas with decaying velocities, double tap), the
// wheel zoom, and a virtual game pad built from a drag in the lower-left
// quarter of the screen and from bound keys.
#pragma once
#include "Core/Types.h"

// The virtual game pad.
struct tagPADINFO
{
    u32 dwButtons;      // bit 0x10000: pointer 0 pressed
    u32 dwPressed;      // buttons that went down this frame (low 16 bits)
    u32 dwPrevButtons;
    u8 bButton[8];      // 0xFF while the bound key is held; above 31 counts as pressed
    u8 bPressed[8];     // 1 in the frame the button went down
    u8 bPrevButton[8];
    f32 fStickX, fStickY; // -1..1, y up positive
    f32 fAxis2, fAxis3;   // not written on this platform
    f32 vStick[3];        // stick vector
    f32 fStickMag;        // 0..1
    f32 vTilt[3];
    u32 dwFlags;          // PAD_FLAG_
};

enum
{
    PAD_FLAG_SQUARE = 0x1, // square the axes, keeping their sign
    PAD_FLAG_REMAP = 0x2   // remap the axes' magnitude from [0.25, 1] to [0, 1]
};

// Raw state of one pointer, written by the window layer.
struct tagPOINTERBLOCK
{
    u32 bPressed;
    u32 dwReserved[2];
    i32 x, y; // screen pixels
    u32 dwReserved2[3];
};

// State derived from a pointer block each frame.
struct tagPOINTERSTATE
{
    u32 bPressed;      // copy of the raw flag
    u32 bReleased;     // one frame
    u32 bPressedNow;   // one frame
    u32 bWasPressed;   // last frame
    u32 dwStillSince;  // game-clock time since the pointer stands still
    u32 dwLastPress;   // game-clock time of the last press
    i32 x, y;          // this frame, pixels
    i32 sx, sy;        // at the press, pixels
    f32 fx, fy;        // normalised by the screen size
    f32 fsx, fsy;      // start position normalised
    i32 dx, dy;        // drag this frame
    f32 vx, vy;        // velocity
    f32 tx, ty;        // velocity threshold
};

// Key bindings: indexes into the binding table.
enum
{
    BIND_LEFT = 0,
    BIND_RIGHT = 1,
    BIND_UP = 2,
    BIND_DOWN = 3,
    BIND_COUNT = 34
};

// Scan codes (set 1; keys with the E0 prefix as 0x80 + code).
enum
{
    SC_ESCAPE = 0x01,
    SC_1 = 0x02,
    SC_0 = 0x0B,
    SC_TAB = 0x0F,
    SC_ENTER = 0x1C,
    SC_CTRL = 0x1D,
    SC_A = 0x1E,
    SC_LSHIFT = 0x2A,
    SC_ALT = 0x38,
    SC_SPACE = 0x39,
    SC_F1 = 0x3B,
    SC_F4 = 0x3E,
    SC_HOME = 0xC7,
    SC_UP = 0xC8,
    SC_PRIOR = 0xC9,
    SC_LEFT = 0xCB,
    SC_RIGHT = 0xCD,
    SC_END = 0xCF,
    SC_DOWN = 0xD0,
    SC_NEXT = 0xD1,
    SC_INSERT = 0xD2,
    SC_DELETE = 0xD3
};

struct tagSCANCODE
{
    u32 dwScanCode;
    u32 dwVirtualKey;
};
extern const tagSCANCODE ScanCodeTable[98];

// The scan code of a virtual key: the first pair with that key, 0 when none.
u32 VirtualKeyToScanCode(u32 vk);

class CInput
{
public:
    CInput();
    ~CInput();

    void Init();
    void Update();
    void SetTilt(f32 x, f32 y, f32 z);
    bool IsInputReady(const tagPADINFO* pad) const;
    // A tap: the pointer was released this frame within 16 pixels of its
    // press position in both axes.
    bool IsTap(u32 pointer) const;

    tagPADINFO Pad;
    tagPADINFO* pPad[2];
    u8 bKeys[256];            // 0x80 down, 0 up
    u32 bKeyEvent;            // set by every key down or up
    tagPOINTERBLOCK Pointer[2];
    tagPOINTERSTATE State[2];
    u32 bDoubleTap;           // one frame
    f32 fZoom, fZoomMin, fZoomMax;
    i32 iPadLeft, iPadTop, iPadRight, iPadBottom;
    u32 dwLastInput, dwInputInterval;
    u32 dwDragStep;
    f32 fVelFactorX, fVelFactorY;
    u8 bBindings[BIND_COUNT];
};

extern CInput* pInput;

// Writes both pointer blocks: state 1 or 2 presses the pointer and stores
// its position, any other state releases it and keeps the position.
void SetPointerState(u32 state0, i32 x0, i32 y0, u32 state1, i32 x1, i32 y1);
