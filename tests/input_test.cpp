// CInput driven by synthetic pointer and key events on an injected game clock.
#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Shell/VirtualKeys.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/Window.h"

#include <cmath>
#include <cstring>

namespace
{
class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedEnv = OSEnv;
        OSEnv.dwWidth = 1280;
        OSEnv.dwHeight = 720;
        savedFI = fFI;
        fFI = 1.0f;
        clock = new CGameClock();
        pGameClock = clock;
        clock->dwTime = 1000;
        input = new CInput();
        pInput = input;
    }
    void TearDown() override
    {
        delete input;
        pInput = nullptr;
        delete clock;
        pGameClock = nullptr;
        fFI = savedFI;
        OSEnv = savedEnv;
    }
    // One frame with pointer 0 in the given state; ticks of game time pass first.
    void Frame(bool pressed, i32 x, i32 y, u32 ticks = 1)
    {
        clock->dwTime += ticks;
        SetPointerState(pressed ? 2 : 0, x, y, 0, 0, 0);
        input->Update();
    }
    void Key(u32 vk, bool down)
    {
        if (down)
            OnKeyDown(vk);
        else
            OnKeyUp(vk);
    }
    const tagPOINTERSTATE& P0() const
    {
        return input->State[0];
    }

    tagOSENV savedEnv;
    f32 savedFI = 1.0f;
    CGameClock* clock = nullptr;
    CInput* input = nullptr;
};

TEST_F(InputTest, Defaults)
{
    EXPECT_FLOAT_EQ(input->fZoom, 1.0f);
    EXPECT_FLOAT_EQ(input->fZoomMin, 1.0f);
    EXPECT_FLOAT_EQ(input->fZoomMax, 2.0f);
    // The pad area is the lower-left quarter of the screen.
    EXPECT_EQ(input->iPadLeft, 0);
    EXPECT_EQ(input->iPadTop, 360);
    EXPECT_EQ(input->iPadRight, 640);
    EXPECT_EQ(input->iPadBottom, 720);
    EXPECT_EQ(input->dwDragStep, 8u);
    EXPECT_EQ(input->pPad[0], &input->Pad);
    EXPECT_EQ(input->pPad[1], &input->Pad);
    EXPECT_EQ(input->bBindings[0], 0x1E); // A
    EXPECT_EQ(input->bBindings[21], 0x01); // Esc
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(input->bBindings[22 + i], i);
}

TEST_F(InputTest, ScanCodesOfVirtualKeys)
{
    struct
    {
        u32 vk;
        u32 scanCode;
    } table[] = {
        {VK_ESCAPE, 0x01}, {'1', 0x02}, {'0', 0x0B}, {VK_TAB, 0x0F}, {'Q', 0x10}, {'A', 0x1E}, {'Z', 0x2C},
        {VK_RETURN, 0x1C},   // keypad Enter (0x9C) comes later in the table
        {VK_SHIFT, 0x2A},    // both Shift keys
        {VK_LSHIFT, 0x2A},   {VK_RSHIFT, 0x36},
        {VK_CONTROL, 0x1D},  // both Ctrl keys
        {VK_LCONTROL, 0x1D}, {VK_RCONTROL, 0x9D}, {VK_SPACE, 0x39}, {VK_F1, 0x3B}, {VK_F4, 0x3E},
        {VK_F10, 0x44},      {VK_F11, 0x57},      {VK_F12, 0x58}, {VK_NUMPAD0 + 7, 0x47}, {VK_DECIMAL, 0x53},
        {VK_DIVIDE, 0xB5},   {VK_HOME, 0xC7},     {VK_UP, 0xC8}, {VK_PRIOR, 0xC9}, {VK_LEFT, 0xCB},
        {VK_RIGHT, 0xCD},    {VK_END, 0xCF},      {VK_DOWN, 0xD0}, {VK_NEXT, 0xD1}, {VK_INSERT, 0xD2},
        {VK_DELETE, 0xD3},   {VK_OEM_3, 0x29},    {VK_OEM_5, 0x2B},
        {VK_MENU, 0},        // Alt is not in the table
        {0x5B, 0},           // nor is any key without a pair
    };
    for (const auto& row : table)
        EXPECT_EQ(VirtualKeyToScanCode(row.vk), row.scanCode) << std::hex << row.vk;
    EXPECT_EQ(sizeof(ScanCodeTable) / sizeof(ScanCodeTable[0]), 98u);
}

TEST_F(InputTest, KeyTableFollowsKeyDownAndUp)
{
    Key(VK_SHIFT, true);
    EXPECT_EQ(input->bKeys[0x2A], 0x80);
    EXPECT_EQ(input->bKeyEvent, 1u);
    Key(VK_SHIFT, false);
    EXPECT_EQ(input->bKeys[0x2A], 0);
    // A key missing from the table writes entry 0.
    Key(VK_MENU, true);
    EXPECT_EQ(input->bKeys[0], 0x80);
    Key(VK_MENU, false);
    EXPECT_EQ(input->bKeys[0], 0);
}

TEST_F(InputTest, DragDeltasAreDampedBelowTheDragStep)
{
    struct
    {
        i32 move;
        i32 expected;
    } table[] = {
        {0, 0}, {1, 0}, {2, 0}, // 8 * t^2 * (2 - t) with t = 0.25 is 0.875
        {4, 3},                 // 8 * 0.25 * 1.5
        {6, 5},                 // 8 * 0.5625 * 1.25 = 5.625, truncated
        {8, 8}, {12, 12}, {100, 100}, {-4, -3}, {-8, -8}, {-12, -12},
    };
    for (const auto& row : table)
    {
        Frame(true, 500, 300);
        Frame(true, 500 + row.move, 300 + row.move);
        EXPECT_EQ(P0().dx, row.expected) << row.move;
        EXPECT_EQ(P0().dy, row.expected) << row.move;
        Frame(false, 0, 0);
        Frame(false, 0, 0);
    }
}

TEST_F(InputTest, VelocityDecaysAfterReleaseAndSnapsAtItsThreshold)
{
    Frame(true, 100, 100);
    Frame(true, 112, 100); // a drag of 12 px: velocity 12, threshold 1.5
    EXPECT_FLOAT_EQ(P0().vx, 12.0f);
    EXPECT_FLOAT_EQ(P0().tx, 1.5f);
    EXPECT_FLOAT_EQ(P0().vy, 0.0f);
    f32 expected = 12.0f;
    int frames = 0;
    while (P0().vx != 0.0f && frames < 100)
    {
        Frame(false, 0, 0);
        ++frames;
        expected *= 0.9f;
        if (expected > 1.5f)
        {
            EXPECT_NEAR(P0().vx, expected, 1e-4f) << frames;
        }
    }
    // 12 * 0.9^19 = 1.62 is still above the threshold, 12 * 0.9^20 = 1.46 is not.
    EXPECT_EQ(frames, 20);

    // The decay follows the frame factor: at 2.0 it is 20 % per frame.
    fFI = 2.0f;
    Frame(true, 100, 100);
    Frame(true, 100, 80);
    EXPECT_FLOAT_EQ(P0().vy, -20.0f);
    Frame(false, 0, 0);
    EXPECT_FLOAT_EQ(P0().vy, -16.0f);

    // Holding still before the release leaves no velocity.
    fFI = 1.0f;
    Frame(true, 100, 100);
    Frame(true, 150, 100);
    Frame(true, 150, 100);
    EXPECT_FLOAT_EQ(P0().vx, 0.0f);
    Frame(false, 0, 0);
    EXPECT_FLOAT_EQ(P0().vx, 0.0f);
}

TEST_F(InputTest, PressAndReleaseEdgesLastOneFrame)
{
    Frame(true, 200, 100);
    EXPECT_EQ(P0().bPressed, 1u);
    EXPECT_EQ(P0().bPressedNow, 1u);
    EXPECT_EQ(P0().bReleased, 0u);
    EXPECT_EQ(P0().sx, 200);
    EXPECT_EQ(P0().sy, 100);
    EXPECT_FLOAT_EQ(P0().fsx, 200.0f / 1280.0f);
    EXPECT_EQ(P0().dwStillSince, clock->dwTime);
    u32 pressTime = clock->dwTime;

    Frame(true, 202, 100, 5);
    EXPECT_EQ(P0().bPressedNow, 0u);
    EXPECT_EQ(P0().bWasPressed, 1u);
    // A move of 2 px is damped to no drag: the pointer still counts as still.
    EXPECT_EQ(P0().dwStillSince, pressTime);
    Frame(true, 240, 140, 5);
    EXPECT_EQ(P0().dwStillSince, clock->dwTime);
    EXPECT_EQ(P0().x, 240);
    EXPECT_FLOAT_EQ(P0().fx, 240.0f / 1280.0f);
    EXPECT_FLOAT_EQ(P0().fy, 140.0f / 720.0f);
    EXPECT_EQ(P0().sx, 200); // the start stays

    // The released frame reports the last pressed position (the raw block
    // keeps it).
    Frame(false, 999, 999);
    EXPECT_EQ(P0().bReleased, 1u);
    EXPECT_EQ(P0().bPressed, 0u);
    EXPECT_EQ(P0().x, 240);
    EXPECT_EQ(P0().y, 140);
    Frame(false, 999, 999);
    EXPECT_EQ(P0().bReleased, 0u);

    // Pointer 1 is derived the same way.
    SetPointerState(0, 0, 0, 1, 30, 40);
    input->Update();
    EXPECT_EQ(input->State[1].bPressedNow, 1u);
    EXPECT_EQ(input->State[1].sx, 30);
}

TEST_F(InputTest, TapIsAReleaseWithinSixteenPixels)
{
    struct
    {
        i32 dx, dy;
        bool tap;
    } table[] = {
        {0, 0, true}, {16, 0, true}, {-16, 16, true}, {16, -16, true},
        {17, 0, false}, {0, 17, false}, {-17, 0, false}, {0, -17, false},
    };
    for (const auto& row : table)
    {
        Frame(true, 300, 300);
        EXPECT_FALSE(input->IsTap(0));
        Frame(true, 300 + row.dx, 300 + row.dy);
        EXPECT_FALSE(input->IsTap(0)); // still held
        Frame(false, 0, 0);
        EXPECT_EQ(input->IsTap(0), row.tap) << row.dx << "," << row.dy;
        Frame(false, 0, 0);
        EXPECT_FALSE(input->IsTap(0)); // one frame only
    }
    EXPECT_FALSE(input->IsTap(2));
}

TEST_F(InputTest, DoubleTapWithinAQuarterSecond)
{
    // The very first press is never the second half of a double tap, however
    // early it comes.
    clock->dwTime = 0;
    Frame(true, 10, 10, 5);
    EXPECT_EQ(input->bDoubleTap, 0u);
    Frame(false, 10, 10, 1);

    struct
    {
        u32 gap; // ticks between the two presses
        u32 doubleTap;
    } table[] = {{30, 1}, {31, 0}, {1, 1}, {200, 0}};
    for (const auto& row : table)
    {
        Frame(true, 10, 10, 1000); // a first press long after anything else
        EXPECT_EQ(input->bDoubleTap, 0u);
        Frame(false, 10, 10, 1);
        Frame(true, 10, 10, row.gap - 1);
        EXPECT_EQ(input->bDoubleTap, row.doubleTap) << row.gap;
        Frame(true, 10, 10, 1);
        EXPECT_EQ(input->bDoubleTap, 0u); // one frame
        Frame(false, 10, 10, 1);
    }
}

TEST_F(InputTest, WheelMovesTheZoomInsideItsRange)
{
    OnMouseWheel(1.0f);
    EXPECT_FLOAT_EQ(input->fZoom, 1.1f);
    for (int i = 0; i < 20; ++i)
        OnMouseWheel(1.0f);
    EXPECT_FLOAT_EQ(input->fZoom, 2.0f);
    OnMouseWheel(-3.0f);
    EXPECT_NEAR(input->fZoom, 1.7f, 1e-6f);
    for (int i = 0; i < 20; ++i)
        OnMouseWheel(-1.0f);
    EXPECT_FLOAT_EQ(input->fZoom, 1.0f);
    input->fZoomMin = 0.5f;
    OnMouseWheel(-2.0f);
    EXPECT_FLOAT_EQ(input->fZoom, 0.8f);
}

TEST_F(InputTest, StickFromADragInThePadArea)
{
    // r = min(640, 360) / 2 - 8 = 172.
    Frame(true, 100, 600);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 0.0f);
    Frame(true, 100 + 8 + 86, 600 - 8 - 43);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 0.5f);
    EXPECT_FLOAT_EQ(input->Pad.fStickY, 0.25f); // up is positive
    f32 len = std::sqrt(0.5f * 0.5f + 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(input->Pad.fStickMag, len);
    EXPECT_FLOAT_EQ(input->Pad.vStick[0], 0.5f);
    // Back within the step on y: that axis keeps its value.
    Frame(true, 100 + 8 + 400, 600 - 3);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 1.0f); // limited to r
    EXPECT_FLOAT_EQ(input->Pad.fStickY, 0.25f);
    // Released: both axes 0.
    Frame(false, 0, 0);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 0.0f);
    EXPECT_FLOAT_EQ(input->Pad.fStickY, 0.0f);

    // A drag that starts outside the area (right edge exclusive) moves nothing.
    Frame(true, 640, 600);
    Frame(true, 400, 600);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 0.0f);
    Frame(false, 0, 0);

    // Squared and remapped axes.
    input->Pad.dwFlags = PAD_FLAG_SQUARE;
    Frame(true, 100, 600);
    Frame(true, 100 - 8 - 86, 600);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, -0.25f);
    input->Pad.dwFlags = PAD_FLAG_REMAP;
    Frame(true, 100 - 8 - 86, 600);
    EXPECT_NEAR(input->Pad.fStickX, -(0.5f - 0.25f) / 0.75f, 1e-6f);
    input->Pad.dwFlags = PAD_FLAG_SQUARE | PAD_FLAG_REMAP;
    Frame(true, 100 - 8 - 86, 600);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 0.0f); // 0.25 after squaring remaps to 0
    Frame(false, 0, 0);
}

TEST_F(InputTest, KeyboardStickAndPadButtons)
{
    // Left arrow and D together: the later test (right) wins.
    Key(VK_LEFT, true);
    Key('D', true);
    Frame(false, 0, 0);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 1.0f);
    // The stick vector does not include the keyboard directions.
    EXPECT_FLOAT_EQ(input->Pad.vStick[0], 0.0f);
    EXPECT_FLOAT_EQ(input->Pad.fStickMag, 0.0f);
    Key('D', false);
    Frame(false, 0, 0);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, -1.0f);
    Key(VK_LEFT, false);
    Key('W', true);
    Key(VK_DOWN, true);
    Frame(false, 0, 0);
    EXPECT_FLOAT_EQ(input->Pad.fStickX, 0.0f);
    EXPECT_FLOAT_EQ(input->Pad.fStickY, -1.0f);
    Key('W', false);
    Key(VK_DOWN, false);

    // Pad buttons 0..7 come from Left Ctrl, Space, Left Alt, Left Shift, ],
    // [, Insert, Page Up; the edge byte is set for one frame.
    struct
    {
        u32 vk;
        int button;
    } table[] = {{VK_CONTROL, 0}, {VK_SPACE, 1}, {VK_SHIFT, 3}, {VK_OEM_6, 4},
                 {VK_OEM_4, 5},   {VK_INSERT, 6}, {VK_PRIOR, 7}};
    for (const auto& row : table)
    {
        Key(row.vk, true);
        Frame(false, 0, 0);
        EXPECT_EQ(input->Pad.bButton[row.button], 0xFF) << row.button;
        EXPECT_EQ(input->Pad.bPressed[row.button], 1) << row.button;
        Frame(false, 0, 0);
        EXPECT_EQ(input->Pad.bPressed[row.button], 0) << row.button;
        Key(row.vk, false);
        Frame(false, 0, 0);
        EXPECT_EQ(input->Pad.bButton[row.button], 0) << row.button;
    }
    // Alt has no scan code, so its button never goes down.
    Key(VK_MENU, true);
    Frame(false, 0, 0);
    EXPECT_EQ(input->Pad.bButton[2], 0);
    Key(VK_MENU, false);

    // Pointer 0 is bit 0x10000 of the button word; the edge word keeps only
    // the low 16 bits.
    Frame(true, 900, 100);
    EXPECT_EQ(input->Pad.dwButtons, 0x10000u);
    EXPECT_EQ(input->Pad.dwPressed, 0u);
    Frame(false, 900, 100);
    EXPECT_EQ(input->Pad.dwButtons, 0u);
}

TEST_F(InputTest, InputReadiness)
{
    EXPECT_FALSE(input->IsInputReady(&input->Pad));
    Frame(true, 10, 10);
    EXPECT_TRUE(input->IsInputReady(nullptr));
    Frame(false, 10, 10);
    EXPECT_TRUE(input->IsInputReady(nullptr)); // released this frame
    Frame(false, 10, 10);
    EXPECT_FALSE(input->IsInputReady(nullptr));
    input->Pad.fAxis3 = 0.5f;
    EXPECT_TRUE(input->IsInputReady(&input->Pad));
    input->Pad.fAxis3 = 0.0f;
    Key(VK_SPACE, true);
    EXPECT_TRUE(input->IsInputReady(nullptr)); // the key-event flag
    // Within the minimum interval nothing counts.
    input->dwLastInput = clock->dwTime;
    input->dwInputInterval = 10;
    clock->dwTime += 9;
    EXPECT_FALSE(input->IsInputReady(&input->Pad));
    clock->dwTime += 1;
    EXPECT_TRUE(input->IsInputReady(&input->Pad));
}
} // namespace
