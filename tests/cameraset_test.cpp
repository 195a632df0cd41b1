// The 3D camera set: the "Cameras" section with short and missing lines, the
// derived angles and matrices, the free-camera moves, keys and drag
// quadrants, and the follow camera's types, springs, snap and shake. Expected
// values are worked out here from the geometry, in double precision.
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "GLContext.h"
#include "MeshKit.h"
#include "Render/RenderState.h"
#include "Scene/Actor.h"
#include "Scene/Camera.h"
#include "Scene/CollisionMeshes.h"
#include "Scene/MshMesh.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{
const double kPi = 3.14159265358979323846;

struct V3
{
    double x, y, z;
};

V3 Norm(V3 v)
{
    double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return V3{v.x / l, v.y / l, v.z / l};
}

#define EXPECT_VEC(v, ex, ey, ez, tol)                                                                           \
    do                                                                                                             \
    {                                                                                                              \
        EXPECT_NEAR((v).x, (ex), (tol));                                                                           \
        EXPECT_NEAR((v).y, (ey), (tol));                                                                           \
        EXPECT_NEAR((v).z, (ez), (tol));                                                                           \
    } while (0)

class CameraSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitMathConstants();
        fFI = 1.0f;
        OSEnv.fAspect = 1.5f;
        OSEnv.dwWidth = 600;
        OSEnv.dwHeight = 400;
        set = new CCameraSet();
        savedScene = pSceneIni;
        pSceneIni = nullptr;
    }
    void TearDown() override
    {
        delete set;
        delete pSceneIni;
        pSceneIni = savedScene;
        delete pInput;
        pInput = nullptr;
    }
    void Scene(const std::string& text)
    {
        pSceneIni = new CIniFile();
        pSceneIni->ParseText((const u8*)text.data(), (u32)text.size());
    }
    CInput* Input()
    {
        if (!pInput)
        {
            pInput = new CInput();
            pInput->Init();
        }
        return pInput;
    }

    CCameraSet* set = nullptr;
    CIniFile* savedScene = nullptr;
};

TEST_F(CameraSetTest, ConstructionGivesEightDefaultCamerasAndTheSprings)
{
    EXPECT_EQ(pCameraSet, set);
    EXPECT_EQ(pCamera, &set->aCameras[0]);
    EXPECT_EQ(set->bSnap, 1u);
    EXPECT_EQ(set->pReplayCams->dwCount, 0u);
    const float springs[6] = {0.095f, 0.01f, 1e-6f, 0.04f, 0.015f, 1e-6f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(set->afSprings[i], springs[i]);
    for (const tagCAMERA& c : set->aCameras)
    {
        EXPECT_VEC(c.vEye, 0, 10, -100, 0);
        EXPECT_EQ(c.fFar, 300.0f);
        EXPECT_EQ(c.fDistScale, 1.0f);
    }
    // The bare record: vectors (0, 0, 0, 1), the rest 0.
    tagCAMERA bare;
    EXPECT_EQ(bare.vEye.w, 1.0f);
    EXPECT_EQ(bare.vDir.w, 1.0f);
    EXPECT_EQ(bare.vUp.y, 0.0f);
    EXPECT_EQ(bare.fSpeed, 0.0f);

    // The active camera dies with its set.
    delete set;
    set = nullptr;
    EXPECT_EQ(pCamera, nullptr);
    EXPECT_EQ(pCameraSet, nullptr);
}

TEST_F(CameraSetTest, LoadConfigFillsLeadingFieldsOfShortLines)
{
    Scene("[Cameras]\n"
          "Camera0=1 2 3 4 5 6 0 0 1 0.5 500 0.8 0.1 2 7 20 1 2 3 0.05 1.5\n"
          "Camera1=11 12 13 14\n"
          "Camera2=\n"
          "Camera5=1 2 3 4 5 6 7 8 9 0.1 200 1.2 0 3 4 12\n"
          "Springs=0.5 0.25\n"
          "Active=1\n"
          "NumRepCams=3\n"
          "RepCam0000=9 8 7 6 5 4\n"
          "RepCam0002=1 1 1 2 2 2 0 1 0 0.2 100 0.9 0 1 11 30 0 0 0 0 2\n");
    set->aCameras[2].fNear = 7.0f; // an empty line leaves the camera alone
    ASSERT_EQ(set->LoadConfig(), 1u);

    const tagCAMERA& c0 = set->aCameras[0];
    EXPECT_VEC(c0.vEye, 1, 2, 3, 0);
    EXPECT_VEC(c0.vTarget, 4, 5, 6, 0);
    EXPECT_EQ(c0.fNear, 0.5f);
    EXPECT_EQ(c0.fFar, 500.0f);
    EXPECT_EQ(c0.fFov, 0.8f);
    EXPECT_EQ(c0.fRoll, 0.1f);
    EXPECT_EQ(c0.fSpeed, 2.0f);
    EXPECT_EQ(c0.dwType, 7u);
    EXPECT_EQ(c0.fDistance, 20.0f);
    EXPECT_EQ(c0.vLookOffset[2], 3.0f);
    EXPECT_EQ(c0.fLookYaw, 0.05f);
    EXPECT_EQ(c0.fDistScale, 1.5f);
    EXPECT_EQ(c0.vEye.w, 1.0f); // w is not on the line

    // Four values: eye and the target's x; the rest keeps the defaults.
    const tagCAMERA& c1 = set->aCameras[1];
    EXPECT_VEC(c1.vEye, 11, 12, 13, 0);
    EXPECT_EQ(c1.vTarget.x, 14.0f);
    EXPECT_EQ(c1.vTarget.y, 0.0f);
    EXPECT_EQ(c1.fFar, 300.0f);
    EXPECT_EQ(c1.fDistance, 10.0f);
    EXPECT_EQ(set->aCameras[2].fNear, 7.0f);
    EXPECT_VEC(set->aCameras[3].vEye, 0, 10, -100, 0);
    // Sixteen values: up to the distance, which follows the one integer.
    EXPECT_EQ(set->aCameras[5].dwType, 4u);
    EXPECT_EQ(set->aCameras[5].fDistance, 12.0f);
    EXPECT_EQ(set->aCameras[5].vLookOffset[0], 0.0f);
    EXPECT_EQ(set->aCameras[5].fDistScale, 1.0f);

    EXPECT_EQ(set->afSprings[0], 0.5f);
    EXPECT_EQ(set->afSprings[1], 0.25f);
    EXPECT_EQ(set->afSprings[2], 1e-6f);
    EXPECT_EQ(set->nActiveCamera, 1u);
    EXPECT_EQ(pCamera, &set->aCameras[1]);
    // The active camera's angles were derived.
    EXPECT_NEAR(pCamera->vDir.x, -3.0 / std::sqrt(322.0), 1e-6);

    // Replay cameras: default cameras filled from their lines, in order.
    ASSERT_EQ(set->pReplayCams->dwCount, 3u);
    const tagCAMERA* r0 = (const tagCAMERA*)set->pReplayCams->pHead->data;
    const tagCAMERA* r1 = (const tagCAMERA*)set->pReplayCams->pHead->next->data;
    const tagCAMERA* r2 = (const tagCAMERA*)set->pReplayCams->pTail->data;
    EXPECT_VEC(r0->vEye, 9, 8, 7, 0);
    EXPECT_VEC(r0->vTarget, 6, 5, 4, 0);
    EXPECT_EQ(r0->fFar, 300.0f);
    EXPECT_VEC(r1->vEye, 0, 10, -100, 0);
    EXPECT_EQ(r1->fDistScale, 1.0f);
    EXPECT_EQ(r2->dwType, 11u);
    EXPECT_EQ(r2->fDistScale, 2.0f);
}

TEST_F(CameraSetTest, ActiveOutsideTheEightCamerasIsIgnoredAndReplayCountsAreBounded)
{
    const struct
    {
        const char* lines;
        u32 active;
        u32 replays;
    } cases[] = {
        {"Active=3\n", 3, 0},
        {"NumRepCams=2\n", 0, 2}, // missing: camera 0
        {"Active=8\nNumRepCams=-5\n", 6, 0},
        {"Active=-1\n", 6, 0},
        {"Active=2147483647\n", 6, 0},
        {"Active=7\nNumRepCams=99999999\n", 7, CAMERA_MAX_REPLAY},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lines);
        delete set;
        set = new CCameraSet();
        set->SetActive(6);
        delete pSceneIni;
        Scene(std::string("[Cameras]\n") + c.lines);
        set->LoadConfig();
        EXPECT_EQ(set->nActiveCamera, c.active);
        EXPECT_EQ(pCamera, &set->aCameras[c.active]);
        EXPECT_EQ(set->pReplayCams->dwCount, c.replays);
    }
}

TEST_F(CameraSetTest, UpdateActiveCameraDerivesAnglesUpAndMatrices)
{
    const struct
    {
        V3 eye;
        double yaw;
    } cases[] = {
        {{0, 10, -100}, 0.0},
        {{100, 0, 0}, kPi / 2},
        {{0, 0, 100}, kPi},
        {{-100, 0, 0}, 3 * kPi / 2},
        {{-50, 30, -50}, 7 * kPi / 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.yaw);
        pCamera->vEye = VECTOR4{(float)c.eye.x, (float)c.eye.y, (float)c.eye.z, 1};
        pCamera->vTarget = VECTOR4{0, 0, 0, 1};
        UpdateActiveCamera();
        const V3 d = Norm(c.eye);
        EXPECT_VEC(pCamera->vDir, d.x, d.y, d.z, 1e-6);
        EXPECT_NEAR(pCamera->fYaw, c.yaw, 1e-5);
        // Pitch: the elevation of the eye seen from the target, negated.
        const double pitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
        EXPECT_NEAR(pCamera->fPitch, pitch, 1e-5);
        // Without roll, up is perpendicular to the view and leans away from
        // the eye's elevation.
        const double dot = pCamera->vUp.x * d.x + pCamera->vUp.y * d.y + pCamera->vUp.z * d.z;
        EXPECT_NEAR(dot, 0.0, 1e-5);
        EXPECT_NEAR(pCamera->vUp.y, std::cos(pitch), 1e-5);
        // The view matrix puts the eye at the origin and the target on its axis.
        VECTOR3 e, t;
        Vec3TransformCoord(pCamera->vEye, e, matView.m);
        Vec3TransformCoord(pCamera->vTarget, t, matView.m);
        EXPECT_VEC(e, 0, 0, 0, 1e-3);
        EXPECT_NEAR(t.x, 0.0, 1e-3);
        EXPECT_NEAR(t.y, 0.0, 1e-3);
        EXPECT_NEAR(std::fabs(t.z), std::sqrt(c.eye.x * c.eye.x + c.eye.y * c.eye.y + c.eye.z * c.eye.z), 1e-2);
    }
    // The first case by hand: up is (0, 1, 0) pitched only.
    pCamera->vEye = VECTOR4{0, 10, -100, 1};
    UpdateActiveCamera();
    const double p = -std::atan2(10.0, 100.0);
    EXPECT_VEC(pCamera->vUp, 0.0, std::cos(p), -std::sin(p), 1e-6);
    // Projection from near, far, field of view and the screen's aspect.
    pCamera->fFov = 1.0f;
    UpdateActiveCamera();
    const double cot = 1.0 / std::tan(0.5);
    EXPECT_NEAR(matProjection.m[0], cot, 1e-5);
    EXPECT_NEAR(matProjection.m[5], 1.5 * cot, 1e-5);
}

// One move of the free camera from eye (0, 10, -100), target (0, 0, 0).
struct Move
{
    const char* name;
    void (*op)(CCameraSet*, f32);
    float amount, speed;
    V3 eye, target;
};

TEST_F(CameraSetTest, FreeCameraMovesFollowTheGeometry)
{
    const double zs = 10.0 / std::sqrt(10100.0), zz = 100.0 / std::sqrt(10100.0);
    const Move moves[] = {
        {"walk", [](CCameraSet* c, f32 a) { c->Walk(a); }, 3, 2, {0, 10, -94}, {0, 0, 6}},
        {"walk back", [](CCameraSet* c, f32 a) { c->Walk(a); }, -1, 1, {0, 10, -101}, {0, 0, -1}},
        {"strafe right", [](CCameraSet* c, f32 a) { c->Strafe(a); }, 3, 2, {6, 10, -100}, {6, 0, 0}},
        {"strafe left", [](CCameraSet* c, f32 a) { c->Strafe(a); }, -3, 1, {-3, 10, -100}, {-3, 0, 0}},
        {"strafe 0", [](CCameraSet* c, f32 a) { c->Strafe(a); }, 0, 1, {0, 10, -100}, {0, 0, 0}},
        // Turning by +90 degrees swings the target from +z to +x about the eye.
        {"turn", [](CCameraSet* c, f32 a) { c->Turn(a); }, 90, 1, {0, 10, -100}, {100, 0, -100}},
        {"turn at speed 0.5", [](CCameraSet* c, f32 a) { c->Turn(a); }, 180, 0.5f, {0, 10, -100}, {100, 0, -100}},
        {"orbit", [](CCameraSet* c, f32 a) { c->Orbit(a); }, 90, 1, {-100, 10, 0}, {0, 0, 0}},
        {"rise", [](CCameraSet* c, f32 a) { c->Rise(a); }, 2, 2, {0, 14, -100}, {0, 4, 0}},
        {"zoom in", [](CCameraSet* c, f32 a) { c->Zoom(a); }, 10, 1, {0, 10 - 10 * zs, -100 + 10 * zz}, {0, 0, 0}},
        {"zoom out", [](CCameraSet* c, f32 a) { c->Zoom(a); }, -5, 2, {0, 10 + 10 * zs, -100 - 10 * zz}, {0, 0, 0}},
        // Pitching by 90 degrees lifts the eye over the target.
        {"orbit pitch", [](CCameraSet* c, f32 a) { c->OrbitPitch(a); }, 90, 1, {0, 100, 10}, {0, 0, 0}},
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.name);
        set->ResetActive();
        pCamera->fSpeed = m.speed;
        UpdateActiveCamera();
        m.op(set, m.amount);
        EXPECT_VEC(pCamera->vEye, m.eye.x, m.eye.y, m.eye.z, 1e-3);
        EXPECT_VEC(pCamera->vTarget, m.target.x, m.target.y, m.target.z, 1e-3);
        EXPECT_EQ(pCamera->vEye.w, 1.0f);
    }
    // Orbit pitch keeps the heading of a turned camera: from eye (100, 0, 0)
    // a 90 degree pitch lifts the eye straight up.
    pCamera->fSpeed = 1;
    pCamera->vEye = VECTOR4{100, 0, 0, 1};
    pCamera->vTarget = VECTOR4{0, 0, 0, 1};
    UpdateActiveCamera();
    set->OrbitPitch(90);
    EXPECT_VEC(pCamera->vEye, 0, 100, 0, 1e-3);
}

TEST_F(CameraSetTest, ResetActiveRestoresTheViewButKeepsTheFollowSettings)
{
    pCamera->vEye = VECTOR4{5, 5, 5, 1};
    pCamera->fFov = 2;
    pCamera->bLocked = 1;
    pCamera->dwType = 3;
    pCamera->fDistance = 42;
    set->ResetActive();
    EXPECT_VEC(pCamera->vEye, 0, 10, -100, 0);
    EXPECT_EQ(pCamera->fFov, 1.0471976f);
    EXPECT_EQ(pCamera->bLocked, 0u);
    EXPECT_EQ(pCamera->dwType, 3u);
    EXPECT_EQ(pCamera->fDistance, 42.0f);
}

TEST_F(CameraSetTest, LookKeysTurnWithinAnEighthTurnAndRelax)
{
    CInput* in = Input();
    const u8 insert = in->bBindings[8], pageUp = in->bBindings[9];
    ASSERT_EQ(insert, SC_INSERT);
    ASSERT_EQ(pageUp, SC_PRIOR);
    const float limit = (float)(kPi / 8), step = (float)(kPi / 30);

    in->bKeys[insert] = 0x80;
    set->HandleInput();
    EXPECT_NEAR(pCamera->fLookYaw, step, 1e-6);
    for (int i = 0; i < 20; ++i)
        set->HandleInput();
    EXPECT_FLOAT_EQ(pCamera->fLookYaw, limit);
    in->bKeys[insert] = 0;
    set->HandleInput();
    EXPECT_NEAR(pCamera->fLookYaw, limit - step, 1e-6);
    for (int i = 0; i < 20; ++i)
        set->HandleInput();
    EXPECT_EQ(pCamera->fLookYaw, 0.0f);

    in->bKeys[pageUp] = 0x80;
    for (int i = 0; i < 20; ++i)
        set->HandleInput();
    EXPECT_FLOAT_EQ(pCamera->fLookYaw, -limit);
    // Held: neither the keys nor the relaxation move it.
    set->bHoldLookYaw = 1;
    in->bKeys[pageUp] = 0;
    set->HandleInput();
    EXPECT_FLOAT_EQ(pCamera->fLookYaw, -limit);
    set->bHoldLookYaw = 0;
    fFI = 2.0f; // the step follows the frame factor
    set->HandleInput();
    EXPECT_NEAR(pCamera->fLookYaw, -limit + 2 * step, 1e-6);
}

TEST_F(CameraSetTest, KeysMoveOnlyAnUnlockedFreeCamera)
{
    CInput* in = Input();
    const struct
    {
        const char* name;
        u32 mode, locked;
        u8 key;
        bool ctrl;
        V3 eye, target;
        float fov;
    } cases[] = {
        {"up", 1, 0, SC_UP, false, {0, 10, -99}, {0, 0, 1}, 60},
        {"down", 1, 0, SC_DOWN, false, {0, 10, -101}, {0, 0, -1}, 60},
        {"right turns", 1, 0, SC_RIGHT, false, {0, 10, -100}, {100 * std::sin(kPi / 180), 0, -100 + 100 * std::cos(kPi / 180)}, 60},
        {"ctrl right strafes", 1, 0, SC_RIGHT, true, {1, 10, -100}, {1, 0, 0}, 60},
        {"ctrl left strafes", 1, 0, SC_LEFT, true, {-1, 10, -100}, {-1, 0, 0}, 60},
        {"home narrows", 1, 0, SC_HOME, false, {0, 10, -100}, {0, 0, 0}, 59},
        {"end widens", 1, 0, SC_END, false, {0, 10, -100}, {0, 0, 0}, 61},
        {"locked", 1, 1, SC_UP, false, {0, 10, -100}, {0, 0, 0}, 60},
        {"not in camera mode", 0, 0, SC_UP, false, {0, 10, -100}, {0, 0, 0}, 60},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set->ResetActive();
        set->bCameraMode = c.mode;
        pCamera->bLocked = c.locked;
        UpdateActiveCamera();
        memset(in->bKeys, 0, sizeof(in->bKeys));
        in->bKeys[c.key] = 0x80;
        if (c.ctrl)
            in->bKeys[SC_CTRL] = 0x80;
        set->HandleInput();
        EXPECT_VEC(pCamera->vEye, c.eye.x, c.eye.y, c.eye.z, 1e-3);
        EXPECT_VEC(pCamera->vTarget, c.target.x, c.target.y, c.target.z, 1e-3);
        EXPECT_NEAR(pCamera->fFov * 180 / kPi, c.fov, 1e-3);
    }
    // Escape resets the camera and is used up.
    memset(in->bKeys, 0, sizeof(in->bKeys));
    set->bCameraMode = 1;
    pCamera->bLocked = 0;
    pCamera->vEye = VECTOR4{1, 2, 3, 1};
    in->bKeys[SC_ESCAPE] = 0x80;
    set->HandleInput();
    EXPECT_VEC(pCamera->vEye, 0, 10, -100, 0);
    EXPECT_EQ(in->bKeys[SC_ESCAPE], 0);
}

TEST_F(CameraSetTest, DragsMoveByQuadrantAndMode)
{
    CInput* in = Input();
    const struct
    {
        const char* name;
        u32 mode;
        i32 x, y, dx, dy; // pointer 0 on a 600 × 400 screen
        V3 eye, target;
    } cases[] = {
        {"upper left: dx strafes, dy rises", 0, 100, 100, 2, -3, {2, 13, -100}, {2, 3, 0}},
        {"lower left: dy walks", 0, 100, 300, 0, -4, {0, 10, -96}, {0, 0, 4}},
        {"lower right: dx turns", 0, 500, 300, 90, 0, {0, 10, -100}, {100, 0, -100}},
        {"upper right: dx strafes", 0, 500, 100, -5, 0, {-5, 10, -100}, {-5, 0, 0}},
        {"upper right: dy pitches", 0, 500, 100, 0, -90, {0, 100, 10}, {0, 0, 0}},
        {"mode 1: dx turns anywhere", 1, 100, 100, 90, 0, {0, 10, -100}, {100, 0, -100}},
        {"mode 2: dy zooms", 2, 100, 100, 0, 20, {0, 10 + 20 * 10 / std::sqrt(10100.0), -100 - 20 * 100 / std::sqrt(10100.0)}, {0, 0, 0}},
    };
    set->bCameraMode = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        set->ResetActive();
        pCamera->dwDragMode = c.mode;
        UpdateActiveCamera();
        tagPOINTERSTATE& p = in->State[0];
        p.bPressed = 1;
        p.x = c.x;
        p.y = c.y;
        p.fx = c.x / 600.0f;
        p.fy = c.y / 400.0f;
        p.dx = c.dx;
        p.dy = c.dy;
        set->HandleInput();
        EXPECT_VEC(pCamera->vEye, c.eye.x, c.eye.y, c.eye.z, 1e-3);
        EXPECT_VEC(pCamera->vTarget, c.target.x, c.target.y, c.target.z, 1e-3);
        EXPECT_EQ(p.dx, 0); // the drag is used up
        EXPECT_EQ(p.dy, 0);
        // Its angles were derived again.
        const V3 d = Norm(V3{pCamera->vEye.x - pCamera->vTarget.x, pCamera->vEye.y - pCamera->vTarget.y,
                             pCamera->vEye.z - pCamera->vTarget.z});
        EXPECT_VEC(pCamera->vDir, d.x, d.y, d.z, 1e-5);
    }
    in->State[0].bPressed = 0;

    // The second pointer: dx turns, or orbits with Ctrl; with Shift dy pitches.
    const struct
    {
        const char* name;
        u8 modifier;
        i32 dx, dy;
        V3 eye, target;
    } second[] = {
        {"turn", 0, 90, 0, {0, 10, -100}, {100, 0, -100}},
        {"orbit", SC_CTRL, 90, 0, {-100, 10, 0}, {0, 0, 0}},
        {"pitch", SC_LSHIFT, 0, -90, {0, 100, 10}, {0, 0, 0}},
    };
    for (const auto& c : second)
    {
        SCOPED_TRACE(c.name);
        set->ResetActive();
        UpdateActiveCamera();
        memset(in->bKeys, 0, sizeof(in->bKeys));
        if (c.modifier)
            in->bKeys[c.modifier] = 0x80;
        in->State[1].bPressed = 1;
        in->State[1].dx = c.dx;
        in->State[1].dy = c.dy;
        set->HandleInput();
        EXPECT_VEC(pCamera->vEye, c.eye.x, c.eye.y, c.eye.z, 1e-3);
        EXPECT_VEC(pCamera->vTarget, c.target.x, c.target.y, c.target.z, 1e-3);
    }
}

// ---------------------------------------------------------------- follow

class FollowTest : public CameraSetTest
{
protected:
    void SetUp() override
    {
        CameraSetTest::SetUp();
        object = new CActor();
        object->vPosition = VECTOR4{10, 0, 5, 1};
        for (float& s : set->afSprings)
            s = 0.0f;
        pCamera->fDistance = 10;
        pCamera->vLookOffset[1] = 2;
        vCamUp = VECTOR4{0, 1, 0, 1};
    }
    void TearDown() override
    {
        delete object;
        CameraSetTest::TearDown();
    }
    CActor* object = nullptr;
};

TEST_F(FollowTest, EachTypePlacesTheEyeAtItsOffset)
{
    const struct
    {
        u32 type;
        double heading, lookYaw;
        V3 offset; // before the turn
        double turn; // about y
    } cases[] = {
        {0, 0.7, 0.2, {-100, 25, 0}, 0.2}, // world-fixed: the heading does not turn it
        {1, 0, 0, {-100, 25, 0}, 0},
        {1, kPi / 2, 0, {-100, 25, 0}, kPi / 2},
        {2, 0.3, 0, {-100, 50, 0}, 0.3},
        {3, 0, 0, {-100, 115, 0}, 0},
        {4, 1.0, 0.1, {-100, 115, 0}, 0.1},
        {7, 0, 0, {-100, 0, 0}, 0},
        {9, -0.5, 0, {-100, 10, 0}, -0.5},
        {12, 0.2, 0, {-100, 25, 0}, 0.2}, // unknown types: as type 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        set->bSnap = 1;
        pCamera->dwType = c.type;
        pCamera->fLookYaw = (float)c.lookYaw;
        pCamera->vLookOffset[0] = 3;
        pCamera->vLookOffset[2] = 4;
        object->vRotation.y = (float)c.heading;
        set->Follow(object, 0, 0);
        const V3 look{10 + 3 * std::cos(c.heading), 2, 5 + 4 * std::sin(c.heading)};
        V3 o = Norm(c.offset);
        // A turn by t about y takes x to (cos t, 0, sin t).
        const V3 t{o.x * std::cos(c.turn) - o.z * std::sin(c.turn), o.y, o.x * std::sin(c.turn) + o.z * std::cos(c.turn)};
        EXPECT_VEC(pCamera->vTarget, look.x, look.y, look.z, 1e-4);
        EXPECT_VEC(pCamera->vEye, look.x + 10 * t.x, look.y + 10 * t.y, look.z + 10 * t.z, 1e-4);
    }
}

TEST_F(FollowTest, PitchTiltsTheChaseOffset)
{
    // Type 1 at pitch p: the offset is tilted about the z axis before the
    // heading turn.
    pCamera->dwType = 1;
    const double p = 0.4;
    set->Follow(object, 0, (float)p);
    const V3 o = Norm(V3{-100, 25, 0});
    const V3 t{o.x * std::cos(p) + o.y * std::sin(p), -o.x * std::sin(p) + o.y * std::cos(p), 0};
    EXPECT_VEC(pCamera->vEye, 10 + 10 * t.x, 2 + 10 * t.y, 5, 1e-4);
}

TEST_F(FollowTest, FixedTargetBearingAndFirstPersonTypes)
{
    // Type 5: the eye lies toward the fixed point, at the distance.
    pCamera->dwType = 5;
    set->vFixedTarget = VECTOR4{10, 0, 25, 1};
    set->Follow(object, 0, 0);
    V3 d = Norm(V3{0, 2, 20});
    EXPECT_VEC(pCamera->vEye, 10 + 10 * d.x, 2 + 10 * d.y, 5 + 10 * d.z, 1e-4);

    // Type 10 keeps the bearing of the current eye at the preset height.
    set->bSnap = 1;
    pCamera->dwType = 10;
    pCamera->vEye = VECTOR4{10, 50, 45, 1}; // due +z of the look point
    set->Follow(object, 0, 0);
    const V3 pre = Norm(V3{-100, 25, 0});
    const V3 bearing = Norm(V3{0, 48, 40});
    d = Norm(V3{0, pre.y, bearing.z});
    EXPECT_VEC(pCamera->vEye, 10 + 10 * d.x, 2 + 10 * d.y, 5 + 10 * d.z, 1e-4);

    // Type 6: the eye at 0.9 of the scaled height, looking fFar along the
    // heading, pitched down by a positive pitch.
    set->bSnap = 1;
    pCamera->dwType = 6;
    pCamera->fFar = 100;
    object->fScale[1] = 2;
    object->fUniformScale = 1.5f;
    object->vRotation.y = (float)(kPi / 2);
    set->Follow(object, 0, 0.3f);
    EXPECT_VEC(pCamera->vEye, 10, 0.9 * 3, 5, 1e-4);
    EXPECT_VEC(pCamera->vTarget, 10, 0.9 * 3 - 100 * std::sin(0.3), 5 + 100 * std::cos(0.3), 1e-3);

    // Type 8: the seat point (0.25, 0.8, 0) turned by the world matrix (a
    // quarter turn here) and added to the position; the matrix's own
    // translation is not added again.
    set->bSnap = 1;
    pCamera->dwType = 8;
    object->vRotation.y = 0;
    MatRotationY(object->matWorld.m, (float)(kPi / 2));
    object->matWorld.m[12] = object->matWorld.m[13] = object->matWorld.m[14] = 7;
    set->Follow(object, 0, 0);
    EXPECT_VEC(pCamera->vEye, 10, 0.8, 5.25, 1e-4);
    EXPECT_VEC(pCamera->vTarget, 110, 0.8, 5.25, 1e-3);
}

TEST_F(FollowTest, SpringsLagBehindUntilSnapPlacesExactly)
{
    pCamera->dwType = 1;
    const float springs[6] = {0.095f, 0.01f, 1e-6f, 0.04f, 0.015f, 1e-6f};
    memcpy(set->afSprings, springs, sizeof(springs));
    set->Follow(object, 0, 0); // snaps
    EXPECT_EQ(set->bSnap, 0u);
    const VECTOR4 placed = pCamera->vEye;
    const V3 o = Norm(V3{-100, 25, 0});
    EXPECT_VEC(placed, 10 + 10 * o.x, 2 + 10 * o.y, 5, 1e-4);

    // The object jumps 20 along x: the eye follows only part of the way,
    // closer every frame.
    object->vPosition.x = 30;
    double last = 1e9;
    for (int i = 0; i < 5; ++i)
    {
        set->Follow(object, 0, 0);
        const double gap = std::fabs(30 + 10 * o.x - pCamera->vEye.x);
        EXPECT_GT(gap, 0.01);
        EXPECT_LT(gap, last);
        last = gap;
    }
    // A snap puts it there at once.
    set->bSnap = 1;
    set->Follow(object, 0, 0);
    EXPECT_VEC(pCamera->vEye, 30 + 10 * o.x, 2 + 10 * o.y, 5, 1e-4);
}

TEST_F(FollowTest, MovingObjectEndsTheLookOffsetExceptForWorldFixedTypes)
{
    const struct
    {
        u32 type;
        bool reset;
    } cases[] = {{1, true}, {2, true}, {9, true}, {0, false}, {4, false}, {7, false}, {10, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        pCamera->dwType = c.type;
        object->vPosition.x += 1;
        pCamera->fLookYaw = 0.2f;
        set->Follow(object, 0, 0);
        EXPECT_EQ(pCamera->fLookYaw, c.reset ? 0.0f : 0.2f);
        // Standing still keeps it.
        pCamera->fLookYaw = 0.2f;
        set->Follow(object, 0, 0);
        EXPECT_EQ(pCamera->fLookYaw, 0.2f);
    }
}

TEST_F(FollowTest, ShakeSwingsAlongTheUpAxisForItsDuration)
{
    pCamera->dwType = 1;
    set->Follow(object, 0, 0); // snap
    const VECTOR4 rest = pCamera->vEye;
    set->StartShake(3, 2);
    for (int frame = 1; frame <= 4; ++frame)
    {
        SCOPED_TRACE(frame);
        set->Follow(object, 0, 0);
        const double t = frame;
        const double dy = t < 3 ? std::sin(t) * (3 - t) * 2 : 0.0;
        EXPECT_NEAR(pCamera->vEye.y, rest.y + dy, 1e-4);
        EXPECT_NEAR(pCamera->vTarget.y, 2 + dy, 1e-4);
        EXPECT_EQ(set->bShake, frame < 3 ? 1u : 0u);
    }
}
// A wall between the followed object and the eye: a double-sided square of
// side 10 at node z = 4, which the .msh placement (a quarter turn about y)
// puts at world x = -4, facing the origin.
const char* kWall = R"({
  "format": "msh", "anim": [0, 0, 1], "frame_count": 0, "box": [[-5, -5, -5], [5, 5, 5]],
  "materials": [{"flags": 0, "texture": ""}],
  "parts": [{"material": 0, "prims": 4, "tris": 4, "type": 4, "first": 0}],
  "nodes": [{"flags": 0, "first": 0, "count": 1, "name": "wall",
    "vertices": [[-5, -5, 4, 255, 255, 255, 255, 0, 0], [5, -5, 4, 255, 255, 255, 255, 1, 0],
                 [5, 5, 4, 255, 255, 255, 255, 1, 1], [-5, 5, 4, 255, 255, 255, 255, 0, 1]],
    "indices": [0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2]}]
})";

class FollowCollideTest : public FollowTest
{
protected:
    void SetUp() override
    {
        FollowTest::SetUp();
        if (!fileskit::HaveTool("python3"))
            GTEST_SKIP() << "python3 writes the wall mesh";
        const std::string desc = dir / "wall.json", path = dir / "wall.msh";
        ASSERT_TRUE(fileskit::WriteFile(desc, kWall));
        ASSERT_TRUE(meshkit::Build({{desc, path}}));
        GL_CONTEXT_OR_SKIP(ctx, 32, 32);
        new CLog((dir / "log.txt").c_str(), 4);
        new CXFile("", ""); // the renderer's font and the mesh are read through the file layer
        ASSERT_TRUE(meshkit::StartMeshRenderer(32, 1.0f, VECTOR4{0, 0, -5, 1}));
        OSEnv.fAspect = 1.5f;
        bCollision = 1;
        pCollision = new CCollisionMeshes(); // builds the wall's collision trees
        wall = new CActor(path.c_str());
        ASSERT_NE(wall->pModel, nullptr);
        // The object at the origin, looked at from 10 units along -x (type 7).
        object->vPosition = VECTOR4{0, 0, 0, 1};
        pCamera->vLookOffset[1] = 0;
        pCamera->dwType = 7;
    }
    void TearDown() override
    {
        delete wall;
        wall = nullptr;
        delete pCollision;
        pCollision = nullptr;
        if (ctx.IsValid())
            ShutdownRenderer();
        delete pXFile;
        delete pLog;
        FollowTest::TearDown();
    }
    fileskit::TempDir dir;
    GLContext ctx;
    CActor* wall = nullptr;
};

TEST_F(FollowCollideTest, EyeStopsInFrontOfTheWall)
{
    const tagMSHNODE* node = ((tagMSHMESH*)wall->pModel)->pNodes;
    ASSERT_NE(node, nullptr);
    VECTOR3 centre;
    const VECTOR4 local{0, 0, 4, 1};
    Vec3TransformCoord(local, centre, node->Matrix.m);
    ASSERT_NEAR(centre.x, -4, 1e-4); // the wall stands at x = -4

    const struct
    {
        const char* name;
        float distance;
        u32 collision, notSolid;
        double eyeX;
    } cases[] = {
        {"wall inside the distance", 10, 1, 0, -4},
        {"wall beyond the distance", 3, 1, 0, -3},
        {"collision off", 10, 0, 0, -10},
        {"wall not solid", 10, 1, 1, -10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        bCollision = c.collision;
        wall->dwFlags = c.notSolid ? (u32)ACTOR_NOTSOLID : 0u;
        pCamera->fDistance = c.distance;
        set->bSnap = 1;
        set->FollowCollide(object, 0, 0); // the first update places exactly
        set->FollowCollide(object, 0, 0);
        EXPECT_NEAR(pCamera->vEye.x, c.eyeX, 1e-3);
        EXPECT_NEAR(pCamera->vEye.y, 0, 1e-4);
        EXPECT_NEAR(pCamera->vEye.z, 0, 1e-4);
    }
    bCollision = 1;
    // The plain follow update never looks at the wall.
    pCamera->fDistance = 10;
    set->Follow(object, 0, 0);
    EXPECT_NEAR(pCamera->vEye.x, -10, 1e-3);
}
} // namespace

