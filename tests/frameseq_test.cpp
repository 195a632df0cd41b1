// The frame sequence and the virtual resolution on a headless context: the
// centring offsets, the pointer mapping and its exact restore, refused
// sizes, the letterbox composite at several window sizes against ImageMagick
// references, the fade phases, the post-effect calls once per frame, the
// frame clock ticked by EndFrame, and a resize through the product set-up.
#include "FrameTestUtil.h"
#include "Core/Clock.h"
#include "Gui/DevMenu.h"
#include "Gui/TableView.h"
#include "Render/Lighting.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Shader.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Product.h"
#include "System/Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace frametest;

namespace
{
// Colours (bytes R, G, B, A).
const u32 kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kYellow = 0xFF00FFFFu,
          kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

class FrameSeqTest : public RendererFixture
{
protected:
    void Start(int w, int h, u32 depth = 16)
    {
        StartRenderer(w, h, depth);
        if (IsSkipped() || !started)
            return;
        cw = w;
        ch = h;
        input = new CInput();
        pInput = input;
        pGameClock = &clock;
        fFI = 1.0f;
        bFrameCap = 0;
    }
    void TearDown() override
    {
        if (VirtualRes.bEntered)
            LeaveVirtualResolution();
        delete input;
        pInput = nullptr;
        pGameClock = nullptr;
        OSEnv.dwDipSw = 0;
        OSEnv.dwPlatform = 0;
        OSEnv.bEngineReady = 0;
        RendererFixture::TearDown();
    }
    HTEX SolidTexture(u32 colour)
    {
        std::vector<u32> px(16, colour);
        HTEX t = CreateTexture(GL_RGBA, 4, 4, 0, nullptr);
        if (t)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return t;
    }
    // Puts pointer 0 at a window pixel's centre as the frame loop does: the
    // window fraction times the screen size, then the input update.
    void PointAtWindowPixel(int wx, int wy)
    {
        f32 fx = ((f32)wx + 0.5f) / (f32)cw, fy = ((f32)wy + 0.5f) / (f32)ch;
        i32 x = (i32)(fx * (f32)OSEnv.dwWidth), y = (i32)(fy * (f32)OSEnv.dwHeight);
        SetPointerState(2, x, y, 0, x, y);
        pInput->Update();
    }
    int cw = 0, ch = 0;
    CInput* input = nullptr;
    CGameClock clock;
    TempFolder tmp;
};

TEST_F(FrameSeqTest, CentringOffsetsTruncateTowardZero)
{
    Start(64, 64);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX;
    const struct
    {
        u32 rw, rh, vw, vh;
        i32 ox, oy;
    } cases[] = {
        {1920, 1080, 1280, 720, 320, 180},
        {1366, 767, 1280, 800, 43, -16},
        {1280, 720, 1280, 720, 0, 0},
        {800, 600, 1280, 720, -240, -60},
    };
    for (const auto& c : cases)
    {
        SetVirtualResolution(1, c.vw, c.vh, nullptr, 0, 0, 1, 1, kWhite);
        SetRealResolution(c.rw, c.rh);
        EXPECT_EQ(VirtualRes.iOffsetX, c.ox) << c.rw << "x" << c.rh;
        EXPECT_EQ(VirtualRes.iOffsetY, c.oy) << c.rw << "x" << c.rh;
        EXPECT_FLOAT_EQ(VirtualRes.fRealAspect, (f32)c.rw / (f32)c.rh);
        ASSERT_NE(htexRTLetterbox, nullptr);
        EXPECT_EQ(htexRTLetterbox->dwWidth, c.rw) << "the letterbox target follows the real size";
        EXPECT_EQ(htexRTLetterbox->dwHeight, c.rh);
    }
}

// A screen that sets its own design size while the frame is inside the
// virtual area (a menu opened from the game's update) sees that size and the
// pointers mapped into it at once, as a later frame would; leaving restores
// the real values all the same.
TEST_F(FrameSeqTest, DesignSizeChangedInsideTheVirtualAreaTakesEffectAtOnce)
{
    Start(64, 64);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX;
    SetVirtualResolution(1, 856, 480, nullptr, 0, 0, 1, 1, kWhite);
    SetRealResolution(856, 480);
    SetPointerState(2, 428, 240, 0, 0, 0);
    pInput->Update();
    tagPOINTERSTATE before[2];
    memcpy(before, pInput->State, sizeof(before));

    EnterVirtualResolution();
    EXPECT_EQ(OSEnv.dwHeight, 480u);
    SetVirtualResolution(1, 856, 488, nullptr, 0, 0, 1, 1, kWhite);
    EXPECT_EQ(OSEnv.dwWidth, 856u);
    EXPECT_EQ(OSEnv.dwHeight, 488u);
    EXPECT_FLOAT_EQ(OSEnv.fAspect, 856.0f / 488.0f);
    EXPECT_EQ(pInput->State[0].x, 428);
    EXPECT_EQ(pInput->State[0].y, 244) << "the design area reaches 4 pixels above the frame";
    EXPECT_FLOAT_EQ(pInput->State[0].fy, 244.0f / 488.0f);
    i32 off[2] = {0, 0};
    GetVirtualOffset(off);
    EXPECT_EQ(off[1], -4);
    LeaveVirtualResolution();
    EXPECT_EQ(memcmp(before, pInput->State, sizeof(before)), 0);
    EXPECT_EQ(OSEnv.dwWidth, 856u);
    EXPECT_EQ(OSEnv.dwHeight, 480u);

    // Outside the pair only the stored values change.
    SetVirtualResolution(1, 856, 480, nullptr, 0, 0, 1, 1, kWhite);
    EXPECT_EQ(OSEnv.dwHeight, 480u);
    EXPECT_EQ(memcmp(before, pInput->State, sizeof(before)), 0);
}

TEST_F(FrameSeqTest, PointerMappingIsRestoredExactlyOnLeave)
{
    Start(64, 64);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX;
    OSEnv.dwWidth = 1920;
    OSEnv.dwHeight = 1080;
    SetVirtualResolution(1, 1280, 720, nullptr, 0, 0, 1, 1, kWhite);
    SetRealResolution(1920, 1080);
    SetPointerState(2, 960, 540, 2, 100, 50);
    pInput->Update();
    pInput->State[1].dx = 7;
    pInput->State[0].vx = 1.5f;
    tagPOINTERSTATE before[2];
    memcpy(before, pInput->State, sizeof(before));

    i32 off[2] = {-1, -1};
    GetVirtualOffset(off);
    EXPECT_EQ(off[0], 0) << "outside the pair the offset is 0";
    EXPECT_EQ(off[1], 0);

    EnterVirtualResolution();
    EXPECT_EQ(OSEnv.dwWidth, 1280u);
    EXPECT_EQ(OSEnv.dwHeight, 720u);
    EXPECT_FLOAT_EQ(OSEnv.fAspect, 1280.0f / 720.0f);
    EXPECT_EQ(pInput->State[0].x, 640);
    EXPECT_EQ(pInput->State[0].y, 360);
    EXPECT_EQ(pInput->State[0].sx, 640);
    EXPECT_EQ(pInput->State[0].sy, 360);
    EXPECT_FLOAT_EQ(pInput->State[0].fx, 0.5f);
    EXPECT_FLOAT_EQ(pInput->State[0].fy, 0.5f);
    EXPECT_EQ(pInput->State[1].x, -220);
    EXPECT_EQ(pInput->State[1].y, -130);
    EXPECT_FLOAT_EQ(pInput->State[0].fsx, before[0].fsx) << "the normalised press position stays";
    GetVirtualOffset(off);
    EXPECT_EQ(off[0], 320);
    EXPECT_EQ(off[1], 180);
    u32 rw = 0, rh = 0;
    GetRealScreenSize(&rw, &rh);
    EXPECT_EQ(rw, 1920u);
    EXPECT_EQ(rh, 1080u);

    // A second entry without a leave changes nothing.
    EnterVirtualResolution();
    EXPECT_EQ(pInput->State[0].x, 640);
    // Whatever the game did to the block inside is dropped on leaving.
    pInput->State[0].dx = 99;
    LeaveVirtualResolution();
    EXPECT_EQ(memcmp(before, pInput->State, sizeof(before)), 0);
    EXPECT_EQ(OSEnv.dwWidth, 1920u);
    EXPECT_EQ(OSEnv.dwHeight, 1080u);
    EXPECT_FLOAT_EQ(ScreenRect.fCenterX, 960.0f);
    EXPECT_FLOAT_EQ(ScreenRect.fNegHalfHeight, -540.0f);
    EXPECT_FLOAT_EQ(ScreenRect.fTop, 1080.0f);

    // A leave without an entry keeps the pointers the frame loop wrote.
    SetPointerState(2, 10, 20, 0, 0, 0);
    pInput->Update();
    LeaveVirtualResolution();
    EXPECT_EQ(pInput->State[0].x, 10);
    EXPECT_EQ(pInput->State[0].y, 20);
}

TEST_F(FrameSeqTest, ZeroSizesAreRefused)
{
    Start(64, 64);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX;
    SetVirtualResolution(1, 320, 200, nullptr, 0, 0, 1, 1, kWhite);
    SetRealResolution(640, 400);
    SetVirtualResolution(1, 0, 200, nullptr, 0, 0, 1, 1, kWhite);
    SetVirtualResolution(1, 320, 0, nullptr, 0, 0, 1, 1, kWhite);
    SetRealResolution(0, 400);
    SetRealResolution(640, 0);
    EXPECT_EQ(VirtualRes.dwVirtualWidth, 320u);
    EXPECT_EQ(VirtualRes.dwVirtualHeight, 200u);
    EXPECT_EQ(VirtualRes.dwRealWidth, 640u);
    EXPECT_EQ(VirtualRes.dwRealHeight, 400u);
    EXPECT_TRUE(log.Text().find("SetVirtualResolution: size 0x200 NOT accepted") != std::string::npos);
    EXPECT_TRUE(log.Text().find("SetRealResolution: size 640x0 NOT accepted") != std::string::npos);
}

TEST_F(FrameSeqTest, OffMeansTheSettersAndScissorOnly)
{
    Start(64, 48);
    if (!started)
        return;
    ASSERT_EQ(RenderState.bVirtualRes, 0u);
    EXPECT_EQ(VirtualRes.dwVirtualWidth, 64u) << "InitRenderer's virtual size is the screen's";
    SetPointerState(2, 5, 6, 0, 0, 0);
    pInput->Update();
    EnterVirtualResolution();
    EXPECT_EQ(VirtualRes.bEntered, 0u);
    EXPECT_EQ(pInput->State[0].x, 5);
    RestoreVirtualViewport();
    FullScreenViewport();
    SetScissor(0, 0, 0, 0, 0);
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 0);
    EXPECT_EQ(vp[2], 64);
    EXPECT_EQ(vp[3], 48);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // The rectangle mode moves by the offsets and only sets the scissor.
    VirtualRes.iOffsetX = 3;
    VirtualRes.iOffsetY = 4;
    SetScissor(1, 10, 11, 12, 13);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 13);
    EXPECT_EQ(box[1], 15);
    EXPECT_EQ(box[2], 12);
    EXPECT_EQ(box[3], 13);
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 64);
}

TEST_F(FrameSeqTest, DesktopPlatformsSwitchLetterboxOn)
{
    Start(64, 64);
    if (!started)
        return;
    const struct
    {
        u32 platform;
        bool letterbox;
    } cases[] = {{0x1, true}, {0x10, true}, {0x10000000, false}, {0x2, false}};
    for (const auto& c : cases)
    {
        OSEnv.dwDipSw = 0;
        OSEnv.dwPlatform = c.platform;
        VirtualRes.dwRealWidth = 64;
        SetRealResolution(320, 240);
        EXPECT_EQ((OSEnv.dwDipSw & DIPSW_LETTERBOX) != 0, c.letterbox) << "platform 0x" << std::hex << c.platform;
        EXPECT_EQ(VirtualRes.dwRealWidth, c.letterbox ? 320u : 64u);
    }
}

// BeginFrame(1) neither clears nor draws the border, and still sets the
// viewport to the virtual area.
TEST_F(FrameSeqTest, BeginFrameWithoutClearing)
{
    Start(64, 48, 32);
    if (!started)
        return;
    HTEX border = SolidTexture(kGreen);
    SetVirtualResolution(1, 32, 24, border, 0, 0, 1, 1, kWhite);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    BeginFrame(1);
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 16);
    EXPECT_EQ(vp[1], 12);
    EXPECT_EQ(vp[2], 32);
    EXPECT_EQ(vp[3], 24);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(PixelTop(1, 1, 48), kRed);
    // With clearing: the fog colour everywhere, the border over it.
    BeginFrame(0);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(PixelTop(1, 1, 48), kGreen);
    SetVirtualResolution(1, 32, 24, nullptr, 0, 0, 1, 1, kWhite);
    BeginFrame(0);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(PixelTop(1, 1, 48), kBlack);
    ReleaseTexture(border);
}

// One frame of the program at several window sizes: the game draws at
// 1280 x 720 into the letterbox target, the border fills the rest, and the
// target is stretched over the window; pointer positions map into the
// virtual area.
TEST_F(FrameSeqTest, LetterboxCompositionAtSeveralWindowSizes)
{
    const struct
    {
        int cw, ch;   // window
        u32 rw, rh;   // real frame (the letterbox target)
        struct
        {
            int wx, wy; // window pixel
            i32 vx, vy; // virtual position it maps to
        } corners[2];
    } cases[] = {
        {1920, 1080, 1920, 1080, {{0, 0, -320, -180}, {1919, 1079, 1599, 899}}},
        {1000, 1000, 1280, 1280, {{0, 0, 0, -280}, {999, 999, 1279, 999}}},
        {800, 600, 960, 720, {{0, 0, 160, 0}, {799, 599, 1119, 719}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cw) + "x" + std::to_string(c.ch));
        if (started)
        {
            TearDown();
            ctx.Destroy();
        }
        Start(c.cw, c.ch, 16);
        if (!started)
            return;
        OSEnv.dwPlatform = 0x10;
        HTEX border = SolidTexture(kGreen);
        SetVirtualResolution(1, 1280, 720, border, 0, 0, 1, 1, kWhite);
        SetRealResolution(c.rw, c.rh);
        ASSERT_NE(OSEnv.dwDipSw & DIPSW_LETTERBOX, 0u);
        OSEnv.dwWidth = c.rw;
        OSEnv.dwHeight = c.rh;
        OSEnv.fAspect = (f32)c.rw / (f32)c.rh;

        // The frame loop enters; the game draws its frame.
        EnterVirtualResolution();
        BeginFrame(0);
        BeginScene();
        Begin2D(0, (f32)OSEnv.dwWidth, 0, (f32)OSEnv.dwHeight);
        EXPECT_EQ(OSEnv.dwWidth, 1280u);
        DrawQuad2D(nullptr, 0, 0, 1280, 720, 0, 0, 1, 1, kBlue);
        DrawQuad2D(nullptr, 0, 0, 400, 200, 0, 0, 1, 1, kRed);          // at virtual (0, 0)
        DrawQuad2D(nullptr, 1280 - 200, 720 - 300, 200, 300, 0, 0, 1, 1, kYellow);
        EndScene();
        EndFrame();
        EXPECT_EQ(iRTStackPtr, 0);
        EXPECT_EQ(OSEnv.dwWidth, c.rw) << "the frame ends outside the virtual resolution";

        // Probes well inside each area.
        auto toWin = [&](f32 rx, f32 ry) {
            return PixelTop((int)(rx * c.cw / c.rw), (int)(ry * c.ch / c.rh), c.ch);
        };
        const i32 ox = VirtualRes.iOffsetX, oy = VirtualRes.iOffsetY;
        EXPECT_EQ(toWin(ox + 640.0f, oy + 360.0f), kBlue);
        if (ox + 100 > 0)
        {
            EXPECT_EQ(toWin(ox + 100.0f, oy + 100.0f), kRed);
        }
        EXPECT_EQ(toWin(ox + 1100.0f, oy + 570.0f), kYellow);
        if (oy > 8)
        {
            EXPECT_EQ(toWin(c.rw / 2.0f, 4.0f), kGreen) << "border above";
            EXPECT_EQ(toWin(c.rw / 2.0f, c.rh - 4.0f), kGreen) << "border below";
        }
        if (ox > 8)
        {
            EXPECT_EQ(toWin(4.0f, c.rh / 2.0f), kGreen) << "border left";
        }

        // The whole window against a reference drawn at the real size and
        // stretched; only pixels along the colour edges may differ.
        if (HaveImageMagick())
        {
            std::string ours = tmp / "ours.ppm", ref = tmp / "ref.png";
            ASSERT_TRUE(WritePPM(ours, ReadTopDown(c.cw, c.ch), c.cw, c.ch));
            char cmd[1024];
            snprintf(cmd, sizeof(cmd),
                     "%s -size %ux%u xc:lime +antialias -fill blue -draw 'rectangle %d,%d %d,%d' "
                     "-fill red -draw 'rectangle %d,%d %d,%d' -fill yellow -draw 'rectangle %d,%d %d,%d' "
                     "-filter Triangle -resize %dx%d! '%s'",
                     Convert().c_str(), c.rw, c.rh, ox, oy, ox + 1279, oy + 719, ox, oy, ox + 399, oy + 199,
                     ox + 1080, oy + 420, ox + 1279, oy + 719, c.cw, c.ch, ref.c_str());
            ASSERT_TRUE(Shell(cmd));
            long diff = DifferingPixels(ours, ref, 10.0);
            const long edges = 2 * (c.cw + c.ch);
            EXPECT_GE(diff, 0);
            EXPECT_LE(diff, edges);
        }

        // Pointer positions at the window corners, mapped into the virtual
        // area while entered and back to screen pixels on leaving.
        for (const auto& k : c.corners)
        {
            PointAtWindowPixel(k.wx, k.wy);
            tagPOINTERSTATE saved = pInput->State[0];
            EnterVirtualResolution();
            EXPECT_EQ(pInput->State[0].x, k.vx) << "window " << k.wx << "," << k.wy;
            EXPECT_EQ(pInput->State[0].y, k.vy) << "window " << k.wx << "," << k.wy;
            EXPECT_FLOAT_EQ(pInput->State[0].fx, (f32)k.vx / 1280.0f);
            EXPECT_FLOAT_EQ(pInput->State[0].fy, (f32)k.vy / 720.0f);
            LeaveVirtualResolution();
            EXPECT_EQ(memcmp(&saved, &pInput->State[0], sizeof(saved)), 0);
        }
        ReleaseTexture(border);
    }
}

// Fade phases: the black quad's alpha, the step by FadeSpeed x fFI and the
// phase changes at the ends.
TEST_F(FrameSeqTest, FadePhases)
{
    Start(32, 32, 32);
    if (!started)
        return;
    const struct
    {
        u32 phase;
        f32 value, fi;
        u32 grey;       // white background after the quad
        u32 nextPhase;
        f32 nextValue;
    } cases[] = {
        // (1 − 0.95) x 255 = 12.75, truncated 12: 255 − 12 = 243.
        {1, 0.95f, 1.0f, 243, 1, 1.0125f},
        {1, 1.0125f, 1.0f, 255, 3, 1.0f},
        {1, 0.5f, 2.0f, 128, 1, 0.625f},
        {2, 0.5f, 1.0f, 128, 2, 0.4375f},
        {2, -0.01f, 1.0f, 0, 4, 0.0f},
        {3, 1.0f, 1.0f, 255, 3, 1.0f},
        {4, 0.0f, 1.0f, 0, 4, 0.0f},
        {0, 0.3f, 1.0f, 255, 0, 0.3f},
    };
    for (const auto& c : cases)
    {
        RenderState.FadePhase = c.phase;
        RenderState.FadeValue = c.value;
        RenderState.FadeSpeed = 0.0625f;
        fFI = c.fi;
        glViewport(0, 0, 32, 32);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EndScene();
        glDisable(GL_SCISSOR_TEST);
        u32 px = PixelTop(16, 16, 32);
        int r = (int)(px & 0xFF);
        EXPECT_NEAR(r, (int)c.grey, 1) << "phase " << c.phase << " value " << c.value;
        EXPECT_EQ(RenderState.FadePhase, c.nextPhase) << "phase " << c.phase << " value " << c.value;
        EXPECT_NEAR(RenderState.FadeValue, c.nextValue, 1e-5) << "phase " << c.phase << " value " << c.value;
        // The overlay state is undone: depth and culling on, the block as it was.
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_EQ(RenderState.bDepthWrite, 1u);
        EXPECT_EQ(RenderState.dwFrontFace, (u32)GL_CW);
    }
    // Phase 4 stays black frame after frame.
    RenderState.FadePhase = 4;
    RenderState.FadeValue = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        EndScene();
        glDisable(GL_SCISSOR_TEST);
        EXPECT_EQ(PixelTop(16, 16, 32), kBlack);
    }
}

// Every overlay of the frame gives back the lighting switch its 2D pass
// pushed: over ten frames with a fade running, the letterbox composite and
// the developer menu drawn on top, the stack's top stays where it was, also
// after the menu's lighting row has reset the stack.
TEST_F(FrameSeqTest, OverlaysLeaveTheLightingStackAsTheyFoundIt)
{
    Start(64, 48, 32);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX | DIPSW_DEVMENU;
    InstallDevMenu();
    OSEnv.dwKeyMenu = 1;
    ToggleDevMenu();
    ASSERT_NE(pDevMenu, nullptr);

    auto frames = [&](const char* what) {
        const i32 top = iLightingStackTop;
        ASSERT_GE(top, 0) << what;
        const u32 value = LightingStack[top];
        RenderState.FadeSpeed = 0.0625f;
        for (int i = 0; i < 10; ++i)
        {
            // A fade in its middle every frame, whatever the measured
            // frame factor.
            RenderState.FadePhase = 1;
            RenderState.FadeValue = 0.5f;
            BeginFrame(0);
            BeginScene();
            EndScene();
            EndFrame();
            EXPECT_EQ(iLightingStackTop, top) << what << ", frame " << i;
            EXPECT_EQ(LightingStack[top], value) << what << ", frame " << i;
        }
    };
    frames("as started");

    // The menu's lighting row flips the switch and resets the stack to it.
    for (u32 expect : {0u, 1u})
    {
        tagCTVITEM* row = pDevMenu->FindItem(16);
        ASSERT_NE(row, nullptr);
        row->dwAction = 0;
        DevMenuCommand(row);
        EXPECT_EQ(RenderState.bLighting, expect);
        ASSERT_EQ(iLightingStackTop, 0);
        EXPECT_EQ(LightingStack[0], expect);
        frames(expect ? "after Lighting On" : "after Lighting Off");
    }

    OSEnv.dwKeyMenu = 1;
    ToggleDevMenu();
    EXPECT_EQ(pDevMenu, nullptr);
    RenderState.FadePhase = 0;
}

// "Compressed Only" marks the game's uncompressed textures with the Red
// texture, not the frame: with the switch on and the developer menu open over
// a letterboxed frame, the game's quad reads back red while the cleared
// background stays black and the menu's label stays white and readable.
TEST_F(FrameSeqTest, CompressedOnlyMarksTheGamesTexturesNotTheFrame)
{
    const int W = 320, H = 240;
    Start(W, H, 32);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX | DIPSW_DEVMENU;
    InstallDevMenu();
    OSEnv.dwKeyMenu = 1;
    ToggleDevMenu();
    ASSERT_NE(pDevMenu, nullptr);
    // The menu scrolled to its "Compressed Only" row, switched on there.
    tagCTVITEM* row = pDevMenu->FindItem(12);
    ASSERT_NE(row, nullptr);
    row->dwAction = 0;
    DevMenuCommand(row);
    ASSERT_EQ(RenderState.bCompressedOnly, 1u);
    ASSERT_STREQ(row->szText1, "Compressed Only On");
    u32 index = 0;
    while (index < pDevMenu->GetItemCount() && pDevMenu->GetItem(index) != row)
        ++index;
    pDevMenu->SetSelection((i32)index);
    pDevMenu->SetScroll((f32)index * (f32)pDevMenu->GetCellHeight());
    HTEX green = SolidTexture(kGreen);
    ASSERT_NE(green, nullptr);

    FogColourF[0] = FogColourF[1] = FogColourF[2] = 0.0f;
    FogColourF[3] = 1.0f;
    BeginFrame(0);
    BeginScene();
    Begin2D(0, (f32)W, 0, (f32)H);
    DrawQuad2D(green, 200, 20, 100, 60, 0, 0, 1, 1, kWhite);
    EndScene();
    EndFrame();
    EXPECT_EQ(iRTStackPtr, 0);

    EXPECT_EQ(PixelTop(250, 50, H), kRed) << "the game's uncompressed texture shows red";
    EXPECT_EQ(PixelTop(250, 120, H), kBlack) << "the frame itself is not marked";
    // The menu's label: white pixels inside its rows, the left half.
    const std::vector<u8> px = ReadTopDown(W, H);
    int white = 0, red = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W / 2; ++x)
        {
            const u8* p = &px[((size_t)y * W + x) * 4];
            white += p[0] > 200 && p[1] > 200 && p[2] > 200;
            red += p[0] > 200 && p[1] < 60 && p[2] < 60;
        }
    EXPECT_GT(white, 20) << "the menu's text is drawn as it is";
    EXPECT_LT(red, W * H / 4) << "the window is not flat red";

    ReleaseTexture(green);
    OSEnv.dwKeyMenu = 1;
    ToggleDevMenu();
    EXPECT_EQ(pDevMenu, nullptr);
    RenderState.bCompressedOnly = 0;
}

// A shader that counts its passes, standing in for the post effect.
class CountingShader : public CShader
{
public:
    CountingShader() : CShader(nullptr, 0, "count", nullptr) {}
    void Begin() override { ++begins; }
    void End() override { ++ends; }
    int begins = 0, ends = 0;
};

TEST_F(FrameSeqTest, PostEffectRunsOncePerFrame)
{
    Start(64, 48, 32);
    if (!started)
        return;
    CountingShader shader;
    CShader* saved = pPostEffectShader;
    pPostEffectShader = &shader;
    RenderState.dwBloom = 2;
    const struct
    {
        u32 manual;
        bool gameCallsToo;
    } cases[] = {{0, true}, {0, false}, {1, true}};
    for (const auto& c : cases)
    {
        shader.begins = shader.ends = 0;
        RenderState.bPostEffectManual = c.manual;
        BeginFrame(0);
        BeginScene();
        if (c.gameCallsToo)
            BeginPostEffect();
        EXPECT_EQ(iRTStackPtr, 1) << "main target pushed once";
        EXPECT_EQ(GetCurrentRenderTarget(), htexRTMain);
        if (c.gameCallsToo)
            EndPostEffect();
        EndScene();
        EndFrame();
        EXPECT_EQ(iRTStackPtr, 0);
        EXPECT_EQ(shader.begins, 1) << "manual " << c.manual;
        EXPECT_EQ(shader.ends, 1);
    }
    // With bloom 1 only the passes run; nothing is pushed.
    RenderState.dwBloom = 1;
    RenderState.bPostEffectManual = 0;
    shader.begins = 0;
    BeginFrame(0);
    BeginScene();
    EXPECT_EQ(iRTStackPtr, 0);
    EndScene();
    EndFrame();
    EXPECT_EQ(shader.begins, 1);
    // Off: nothing at all.
    RenderState.dwBloom = 0;
    shader.begins = 0;
    BeginFrame(0);
    BeginScene();
    EndScene();
    EndFrame();
    EXPECT_EQ(shader.begins, 0);
    pPostEffectShader = saved;
}

TEST_F(FrameSeqTest, EndFrameTicksTheFrameClock)
{
    Start(32, 32, 32);
    if (!started)
        return;
    fFrameRate = 60.0f;
    ResetFrameClock();
    u32 frames = dwFrameCount;
    u64 swap = FrameStats.qwSwapUs;
    BeginFrame(0);
    EndScene();
    EndFrame();
    EXPECT_EQ(dwFrameCount, frames + 1);
    EXPECT_FLOAT_EQ(fFI, 1.0f) << "the first frame after a reset is nominal";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    BeginFrame(0);
    EndScene();
    EndFrame();
    EXPECT_EQ(dwFrameCount, frames + 2);
    // A 100 ms frame at 60 frames per second is a factor of about 6,
    // averaged with the nominal one.
    EXPECT_GT(fFI, 2.5f);
    EXPECT_GE(clock.dwTime, 12u) << "the game clock moved on by the frame's time";
    EXPECT_GE(FrameStats.qwSwapUs, swap);
}

// A window resize goes through the product set-up: the resolution row and
// the virtual size of the screen shown stay, the real size is the requested
// size fitted to the window (letterbox mode on a desktop) with the target
// made anew at it, and a menu scene that changed asks for the menus again.
TEST_F(FrameSeqTest, ResizeKeepsTheSceneAndFitsTheFrame)
{
    Start(64, 64);
    if (!started)
        return;
    OSEnv.bEngineReady = 1;
    OSEnv.dwPlatform = 0x10;
    cv.dwGameWidth = 1280;
    cv.dwGameHeight = 720;
    cv.dwMenuWidth = 1280;
    cv.dwMenuHeight = 720;
    SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
    OSEnv.bResChosen = 1;
    SetVirtualResolution(1, 1280, 720, nullptr, 0.0f, 0.0f, 1.0f, 1.0f, kWhite);
    const struct
    {
        u32 w, h;         // window
        u32 reqW, reqH;   // frame the scene is drawn into
        u32 menuW, menuH; // menu scene
        u32 rebuild;
    } cases[] = {
        {1920, 1080, 1280, 720, 1280, 720, 0}, // 16:9 at any size: the scene's own size
        {1280, 720, 1280, 720, 1280, 720, 0},
        {1000, 1000, 1280, 1280, 1280, 720, 0}, // narrower than 4:3: bars above and below
        {800, 600, 960, 720, 960, 544, 1},      // 4:3: the safe frame's width
        {2560, 1080, 1712, 720, 1280, 720, 1},  // wider than 16:9: bars at the sides, the menu's too
        {3840, 1080, 2560, 720, 1280, 720, 0},
        {800, 600, 960, 720, 960, 544, 1},
        {1920, 1080, 1280, 720, 1280, 720, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        OSEnv.bMenuRebuild = 0;
        SetScreenSize(c.w, c.h);
        EXPECT_EQ(RenderState.bVirtualRes, 1u);
        EXPECT_NE(OSEnv.dwDipSw & DIPSW_LETTERBOX, 0u);
        EXPECT_EQ(cv.dwGameWidth, 1280u);
        EXPECT_EQ(cv.dwGameHeight, 720u);
        EXPECT_STREQ(cv.szResFolder, "0720");
        EXPECT_EQ(VirtualRes.dwVirtualWidth, 1280u);
        EXPECT_EQ(VirtualRes.dwVirtualHeight, 720u);
        EXPECT_EQ(dwReqWidth, c.reqW);
        EXPECT_EQ(dwReqHeight, c.reqH);
        EXPECT_EQ(VirtualRes.dwRealWidth, c.reqW);
        EXPECT_EQ(VirtualRes.dwRealHeight, c.reqH);
        EXPECT_EQ(cv.dwMenuWidth, c.menuW);
        EXPECT_EQ(cv.dwMenuHeight, c.menuH);
        EXPECT_EQ(OSEnv.bMenuRebuild, c.rebuild);
        ASSERT_NE(htexRTLetterbox, nullptr);
        EXPECT_EQ(htexRTLetterbox->dwWidth, c.reqW);
        EXPECT_EQ(htexRTLetterbox->dwHeight, c.reqH);
    }
    OSEnv.bEngineReady = 0;
    OSEnv.bMenuRebuild = 0;
}

// A letterbox target re-made in the middle of a frame holds no picture: the
// frame is not composed from it, and the stack ends empty.
TEST_F(FrameSeqTest, TargetRemadeDuringTheFrameIsNotComposed)
{
    Start(64, 48, 32);
    if (!started)
        return;
    OSEnv.dwDipSw = DIPSW_LETTERBOX;
    SetVirtualResolution(1, 64, 48, nullptr, 0, 0, 1, 1, kWhite);
    SetRealResolution(64, 48);
    BeginFrame(0);
    EXPECT_EQ(iRTStackPtr, 1);
    SetRealResolution(32, 24);
    EXPECT_EQ(iRTStackPtr, 0) << "the old target left the stack";
    glViewport(0, 0, 64, 48);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EndScene();
    EndFrame();
    EXPECT_FALSE(log.Text().find("iRTStackPtr < 0") != std::string::npos);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(PixelTop(10, 10, 48), 0xFFFF00FFu) << "the window keeps what was drawn into it";
}
// F4's request: the composed frame, top row first, scaled to the screen
// size, opaque, written into the local folder under a time-stamp name.
TEST_F(FrameSeqTest, ScreenshotOfTheComposedFrame)
{
    Start(64, 48, 32);
    if (!started)
        return;
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    SafeCopy(OSEnv.szLocalDir, sizeof(OSEnv.szLocalDir), (tmp.path + "/shots/").c_str());
    OSEnv.dwPlatform = 0x10;
    SetVirtualResolution(1, 32, 24, nullptr, 0, 0, 1, 1, kWhite);
    SetRealResolution(32, 24);
    OSEnv.dwWidth = 32;
    OSEnv.dwHeight = 24;
    EnterVirtualResolution();
    BeginFrame(0);
    BeginScene();
    Begin2D(0, 32, 0, 24);
    DrawQuad2D(nullptr, 0, 0, 32, 24, 0, 0, 1, 1, kBlue);
    DrawQuad2D(nullptr, 0, 0, 8, 6, 0, 0, 1, 1, kRed);
    EndScene();
    bScreenshotRequest = 1;
    EndFrame();
    EXPECT_EQ(bScreenshotRequest, 0u);
    std::string file;
    if (DIR* d = opendir((tmp.path + "/shots").c_str()))
    {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                file = e->d_name;
        closedir(d);
    }
    EXPECT_EQ(file.size(), 36u) << file;
    EXPECT_EQ(file.substr(32), ".png");
    std::string png = tmp.path + "/shots/" + file;
    // The screen size is the real frame's: 32 x 24, from the 64 x 48 window.
    std::string ref = tmp / "ref.png";
    ASSERT_TRUE(Shell(Convert() + " -size 32x24 xc:blue +antialias -fill red -draw 'rectangle 0,0 7,5' '" + ref + "'"));
    // Halving the window's picture blends the red rectangle's inner edges
    // (8 + 6 pixels); everything else matches.
    long diff = DifferingPixels(png, ref, 10.0);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, 14);
    // Inside the areas the colours are exact: red at the top left, blue
    // elsewhere (so neither flipped nor shifted).
    FILE* px = popen((Convert() + " '" + png + "' -format '%[pixel:p{2,2}] %[pixel:p{20,15}] %[pixel:p{2,20}]' info:").c_str(), "r");
    ASSERT_NE(px, nullptr);
    char colours[256] = {};
    size_t got = fread(colours, 1, sizeof(colours) - 1, px);
    pclose(px);
    EXPECT_EQ(std::string(colours, got), "srgba(255,0,0,1) srgba(0,0,255,1) srgba(0,0,255,1)");
    // 32 x 24, RGBA, opaque everywhere.
    FILE* p = popen(("identify -format '%w %h %[channels] %[fx:minima.a]' '" + png + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    size_t n = fread(line, 1, sizeof(line) - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(line, n), "32 24 srgba 1");
}
// A frame asked for by name is logged once, when it is presented, with its
// time after the process start (against ps's elapsed time of this process)
// and the monotonic clock of the moment (between the readings around it).
TEST_F(FrameSeqTest, NamedFrameIsLoggedOnceWhenPresented)
{
    Start(64, 48);
    if (IsSkipped() || !started)
        return;
    auto frame = [] {
        BeginFrame(0);
        BeginScene();
        EndScene();
        EndFrame();
    };
    frame();
    ReportNextFrame("first menu frame");
    const f64 before = GetMonotonicMs();
    frame();
    const f64 after = GetMonotonicMs();
    frame();
    const std::string text = log.Text();
    const std::string key = "Frame presented: first menu frame, ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(key, at + 1), std::string::npos) << "logged once";
    EXPECT_EQ(text.find("Frame presented:"), at) << "no other frame is logged";
    double age = -1.0, mono = -1.0;
    ASSERT_EQ(sscanf(text.c_str() + at + key.size(), "%lf ms after process start (monotonic %lf ms)", &age, &mono),
              2);
    EXPECT_GE(mono, before);
    EXPECT_LE(mono, after);
    FILE* ps = popen(("ps -o etimes= -p " + std::to_string(getpid())).c_str(), "r");
    ASSERT_NE(ps, nullptr);
    long elapsed = -1;
    const int got = fscanf(ps, "%ld", &elapsed);
    pclose(ps);
    ASSERT_EQ(got, 1);
    EXPECT_GE(age, 0.0);
    EXPECT_NEAR(age / 1000.0, (double)elapsed, 2.0) << "ps says " << elapsed << " s";
}
} // namespace
