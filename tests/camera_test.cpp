// The level camera: sequences of pointer frames (pinch zoom, drags at every
// edge, the dead zone, the second pointer, drags on the HUD, taps inside and
// outside the zoom window, the glide to a hint) against a model of the
// camera's formulas computed here in double precision, and the scene hit
// test.
#include "Core/Clock.h"
#include "Core/MemoryManager.h"
#include "Game/Level2D.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// One frame of input.
struct Frame
{
    // Written to the input's zoom factor; the model reads it as the scale S, so 1 pins the centre
    // at 0.5 and 2 lets it range from 0.25 to 0.75.
    double zoom;
    double v0x, v0y, v1x, v1y; // drag velocities of pointers 0 and 1
    int sx, sy;                // where pointer 0 was pressed
    u32 released;              // pointer 0 released this frame
    u32 clock;                 // game-clock time
};

// A named run of frames on a restarted level; the bottom edge of object 0 sets how far down the
// centre may go.
struct Case
{
    const char* name;
    u32 bottom;                // bottom edge of object 0
    double targetX, targetY;   // glide target set before the first frame
    std::vector<Frame> frames;
    double endX, endY;         // the centre after the last frame (hand-computed)
    int releasedKept;          // -1: not checked; else the last frame's release flag
};

const u32 W = 1280, H = 720;
// The HUD is the bottom 100 rows of the 1280 x 720 screen; a press there starts no drag.
const RECT kHud = {0, 620, 1280, 720};

// The camera as its formulas give it.
struct Model
{
    // The centre starts mid-scene; a target of (0, 0) means no glide is pending.
    double cx = 0.5, cy = 0.5, tx = 0, ty = 0;
    u32 released = 0;

    void Step(const Frame& f, double bottom)
    {
        // For S = 2 and bottom = H: d = 1, so x and y both lie in [0.25, 0.75]; with bottom = 1.2
        // H, y's upper limit grows to 0.5 + 0.7 / 2 = 0.85.
        const double zmin = 1.0, S = f.zoom, d = S - zmin;
        const double xmin = 0.5 - 0.5 * d / S, xmax = 0.5 + 0.5 * d / S;
        const double ymin = xmin, ymax = 0.5 + d * (bottom / H - 0.5) / S;
        // A release in the first 30 clock ticks is cleared, so a tap at clock 29 is dropped and
        // one at 30 stays.
        released = f.released;
        if ((double)(f.clock - 0u) < 120.0 / 4)
            released = 0;
        // The HUD test uses the press point, so a drag begun on the HUD moves nothing, wherever
        // the pointer goes later.
        bool onHud = f.sx >= kHud.left && f.sx < kHud.right && f.sy >= kHud.top && f.sy < kHud.bottom;
        if (!onHud)
        {
            // Each axis picks, on its own, the pointer with the larger speed; the strict
            // comparison gives a tie to pointer 1.
            double vx = std::fabs(f.v0x) > std::fabs(f.v1x) ? f.v0x : f.v1x;
            double vy = std::fabs(f.v0y) > std::fabs(f.v1y) ? f.v0y : f.v1y;
            // Speeds below 16 / 1280 = 0.0125 on x or 16 / 720 ≈ 0.022 on y count as no drag.
            if (std::fabs(vx) < 16.0 / W)
                vx = 0;
            if (std::fabs(vy) < 16.0 / H)
                vy = 0;
            // The scene moves with the finger: a drag of -128 at S = 2 shifts the centre right by
            // 128 / 1280 / 2 = 0.05.
            cx -= vx / W / S;
            cy -= vy / H / S;
        }
        // A pending target is first clamped into the limits, then approached in straight-line
        // steps, and cleared once both axes are within one step.
        if (tx != 0 || ty != 0)
        {
            tx = std::min(std::max(tx, xmin), xmax);
            ty = std::min(std::max(ty, ymin), ymax);
            // The step grows with zoom: 8 / 1280 x 2 = 0.0125 a frame at S = 2.
            double m = 1.0 * 8.0 / W * S;
            double dx = tx - cx, dy = ty - cy, dist = std::sqrt(dx * dx + dy * dy);
            if (dist > 0)
            {
                double step = std::min(dist, m);
                cx += dx / dist * step;
                cy += dy / dist * step;
            }
            if (std::fabs(tx - cx) <= m && std::fabs(ty - cy) <= m)
                tx = ty = 0;
        }
        // The centre is clamped after both the drag and the glide, so a zoom-out alone pulls an
        // out-of-range centre back inside.
        cx = std::min(std::max(cx, xmin), xmax);
        cy = std::min(std::max(cy, ymin), ymax);
    }
};

// Pointer 0 alone, pressed mid-screen above the HUD and not released, at a clock late enough for a
// release to stand.
Frame Drag(double zoom, double vx, double vy)
{
    return {zoom, vx, vy, 0, 0, 640, 300, 0, 1000};
}

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pInput = new CInput();
        pGameClock = new CGameClock();
        fFI = 1.0f;
        OSEnv.dwWidth = W;
        OSEnv.dwHeight = H;
        cv = tagCAMVIEW{};
        cv.dwGameWidth = W;
        cv.dwGameHeight = H;
        // A single zeroed object; each case sets its rectangle, whose bottom gives the vertical
        // limit.
        level.pObjects = (tagLEVELOBJ*)MemCalloc(sizeof(tagLEVELOBJ));
        level.dwObjects = 1;
        level.rcHud = kHud;
        level.Start();
    }
    void TearDown() override
    {
        level.Unload();
        delete pInput;
        pInput = nullptr;
        delete pGameClock;
        pGameClock = nullptr;
    }
    // Loads one frame into pointers 0 and 1 and the clock, then runs one camera update; fields
    // that Frame does not cover keep what earlier frames left.
    void Apply(const Frame& f)
    {
        pInput->fZoom = (f32)f.zoom;
        pInput->State[0].vx = (f32)f.v0x;
        pInput->State[0].vy = (f32)f.v0y;
        pInput->State[1].vx = (f32)f.v1x;
        pInput->State[1].vy = (f32)f.v1y;
        pInput->State[0].sx = f.sx;
        pInput->State[0].sy = f.sy;
        pInput->State[0].bReleased = f.released;
        pGameClock->dwTime = f.clock;
        level.UpdateCamera();
    }
    CLevel2D level;
};

TEST_F(CameraTest, PointerSequencesFollowTheFormulas)
{
    const u32 tall = H * 6 / 5; // a background taller than the scene
    std::vector<Case> cases = {
        {"zoom 1 holds the centre", H, 0, 0, {Drag(1, 500, -500), Drag(1, -900, 900)}, 0.5, 0.5, -1},
        {"pinch to 2, drag to the left edge", H, 0, 0, {Drag(1.5, 0, 0), Drag(2, 0, 0), Drag(2, 4000, 0)}, 0.25, 0.5,
         -1},
        {"drag to the right edge", H, 0, 0, {Drag(2, -4000, 0)}, 0.75, 0.5, -1},
        {"drag to the top edge", H, 0, 0, {Drag(2, 0, 4000)}, 0.5, 0.25, -1},
        {"drag to the bottom edge", H, 0, 0, {Drag(2, 0, -4000)}, 0.5, 0.75, -1},
        {"a tall background lets the view go further down", tall, 0, 0, {Drag(2, 0, -4000)}, 0.5,
         0.5 + 1.0 * (1.2 - 0.5) / 2, -1},
        {"a small drag", H, 0, 0, {Drag(2, -128, 72)}, 0.5 + 128.0 / 1280 / 2, 0.5 - 72.0 / 720 / 2, -1},
        {"the dead zone", H, 0, 0, {Drag(2, 0.01, -0.02)}, 0.5, 0.5, -1},
        {"pointer 1 moves more", H, 0, 0, {{2, -10, 0, -64, 0, 640, 300, 0, 1000}}, 0.5 + 64.0 / 1280 / 2, 0.5, -1},
        {"a tie goes to pointer 1", H, 0, 0, {{2, 64, 0, -64, 0, 640, 300, 0, 1000}}, 0.5 + 64.0 / 1280 / 2, 0.5, -1},
        {"a drag begun on the HUD", H, 0, 0, {{2, -500, -500, 0, 0, 640, 650, 0, 1000}}, 0.5, 0.5, -1},
        {"a tap inside the zoom window is dropped", H, 0, 0, {{2, 0, 0, 0, 0, 640, 300, 1, 29}}, 0.5, 0.5, 0},
        {"a tap outside the zoom window stays", H, 0, 0, {{2, 0, 0, 0, 0, 640, 300, 1, 30}}, 0.5, 0.5, 1},
        {"zoom out pulls the centre back", H, 0, 0, {Drag(2, -4000, -4000), Drag(1.5, 0, 0)}, 0.5 + 0.5 * 0.5 / 1.5,
         0.5 + 0.5 * 0.5 / 1.5, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case restarts the level and sets object 0 and the target before its first frame,
        // matching the fresh model.
        level.Start();
        level.pObjects[0].rc = {0, 0, (i32)W, (i32)c.bottom};
        cv.vTarget[0] = (f32)c.targetX;
        cv.vTarget[1] = (f32)c.targetY;
        Model m;
        m.tx = c.targetX;
        m.ty = c.targetY;
        for (const Frame& f : c.frames)
        {
            Apply(f);
            m.Step(f, c.bottom);
            // Checked after every frame, so an error that later frames clamp away still shows.
            EXPECT_NEAR(cv.vCenter[0], m.cx, 1e-5);
            EXPECT_NEAR(cv.vCenter[1], m.cy, 1e-5);
            // The origin is the top-left corner of a view 1 / zoom wide, centred on the centre.
            EXPECT_NEAR(cv.vOrigin[0], m.cx - 0.5 / f.zoom, 1e-5);
            EXPECT_NEAR(cv.vOrigin[1], m.cy - 0.5 / f.zoom, 1e-5);
            EXPECT_FLOAT_EQ(cv.fScale, (f32)f.zoom);
            EXPECT_EQ(pInput->State[0].bReleased, m.released);
        }
        EXPECT_NEAR(cv.vCenter[0], c.endX, 1e-5);
        EXPECT_NEAR(cv.vCenter[1], c.endY, 1e-5);
        if (c.releasedKept >= 0)
        {
            EXPECT_EQ(pInput->State[0].bReleased, (u32)c.releasedKept);
        }
    }
}

TEST_F(CameraTest, ZoomOffHoldsScaleOne)
{
    // With zoom off, the pinch of 2 is ignored: the scale stays 1, the limits collapse to 0.5, and
    // the drag of 4000 cannot move the centre.
    cv.bZoom = 0;
    Apply(Drag(2, -4000, 0));
    EXPECT_EQ(cv.fScale, 1.0f);
    EXPECT_EQ(cv.vCenter[0], 0.5f);
    EXPECT_EQ(cv.rcCenterLimits[1], 0.5f);
}

TEST_F(CameraTest, GlideToATargetOutsideTheLimits)
{
    level.pObjects[0].rc = {0, 0, (i32)W, (i32)H};
    cv.vTarget[0] = 0.9f;
    cv.vTarget[1] = 0.1f;
    Model m;
    m.tx = 0.9;
    m.ty = 0.1;
    int frames = 0;
    // Runs until the camera clears its target, with a cap of 200 frames, so a glide that never
    // ends fails instead of hanging.
    while ((cv.vTarget[0] != 0.0f || cv.vTarget[1] != 0.0f) && frames < 200)
    {
        Frame f = Drag(2, 0, 0);
        Apply(f);
        m.Step(f, H);
        ASSERT_NEAR(cv.vCenter[0], m.cx, 1e-4) << frames;
        ASSERT_NEAR(cv.vCenter[1], m.cy, 1e-4) << frames;
        if (frames == 0)
        {
            EXPECT_FLOAT_EQ(cv.vTarget[0], 0.75f) << "pulled inside the limits";
            EXPECT_FLOAT_EQ(cv.vTarget[1], 0.25f);
        }
        frames++;
    }
    // Steps of 8 / 1280 x 2 = 0.0125 over a distance of 0.3536, until both
    // axes are within one step: 27 frames.
    EXPECT_EQ(frames, 27);
    // The glide ends within one step of the clamped target, not exactly on it.
    EXPECT_NEAR(cv.vCenter[0], 0.75, 0.0125);
    EXPECT_NEAR(cv.vCenter[1], 0.25, 0.0125);
}

TEST_F(CameraTest, ZeroSizesDoNotDivide)
{
    // Zero screen and game sizes, then a zero zoom: only finite results and a scale of 1 are asked
    // for.
    OSEnv.dwWidth = OSEnv.dwHeight = 0;
    cv.dwGameWidth = cv.dwGameHeight = 0;
    cv.vTarget[0] = 0.7f;
    cv.vTarget[1] = 0.7f;
    Apply(Drag(2, -500, -500));
    Apply(Drag(0, -500, -500)); // a zero zoom is read as 1
    EXPECT_TRUE(std::isfinite(cv.vCenter[0]));
    EXPECT_TRUE(std::isfinite(cv.vCenter[1]));
    EXPECT_TRUE(std::isfinite(cv.vOrigin[0]));
    EXPECT_EQ(cv.fScale, 1.0f);
    POINT p = {10, 10};
    RECT r = {0, 0, 100, 100};
    // With a zero scale, the hit test still reports the point inside the rectangle.
    cv.fScale = 0.0f;
    EXPECT_EQ(HitTestSceneRect(&p, &r), 1u);
}

TEST(SceneHitTest, ScreenPointsThroughTheView)
{
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    cv.fScale = 2.0f;
    cv.vOrigin[0] = cv.vOrigin[1] = 0.25f;
    // (100, 100) at zoom 2 and origin (0.25, 0.25) is the scene point (370, 230).
    struct Case
    {
        RECT rc;
        // Left and top edges are inclusive, right and bottom exclusive, so a zero-width rectangle
        // never hits.
        u32 hit;
    } cases[] = {
        {{370, 230, 371, 231}, 1}, {{360, 220, 370, 240}, 0}, // the right edge is excluded
        {{360, 220, 380, 230}, 0},                            // the bottom edge is excluded
        {{370, 230, 370, 231}, 0},                            // empty
        {{0, 0, 1280, 720}, 1},
    };
    POINT p = {100, 100};
    for (const Case& c : cases)
        EXPECT_EQ(HitTestSceneRect(&p, &c.rc), c.hit) << c.rc.left << "," << c.rc.top;
    // Truncation towards zero: 101 / 2 + 320 = 370.5 gives 370.
    p = {101, 101};
    RECT at = {370, 230, 371, 231};
    EXPECT_EQ(HitTestSceneRect(&p, &at), 1u);
    // cv is global, so the scale and origin are put back to 1 and 0 for the tests that follow.
    cv.fScale = 1.0f;
    cv.vOrigin[0] = cv.vOrigin[1] = 0.0f;
}
} // namespace
