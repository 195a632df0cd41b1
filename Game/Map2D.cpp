/*
 * Runs the scene map screen: a CLevel2D loaded from the "Map" level, whose scene buttons carry
 * names that SceneOf reads a scene number from. LoadMapScreen loads and starts it once. On
 * entering the map state, UpdateMapState swaps the map's camera into cv, restarts the buttons and
 * fades in, then runs Update each frame until a fade-out finishes. At that point RestoreView puts
 * the game's camera back and the next state takes over. Start hides buttons past the next playable
 * scene and pulses that one; Update turns taps into playing or replaying a scene.
 */
#include "Game/Map2D.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/TextFormat.h"
#include "Gui/MessageBox.h"
#include "Render/Draw2D.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSUtil.h"
#include "System/Product.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CMap2D* pMap;

namespace
{
const f32 kTwoPi = 6.28318530718f;
// Whether this visit of the map has said in the log that it takes taps.
bool s_bReadyLogged = false;

f32 Clamp(f32 v, f32 lo, f32 hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

void PlaySelect(i32)
{
    PlayLevelSound(sndSelect);
}

u32 AskWithMessageBox(const char* text)
{
    ShowMessageBox(text, MB_QUESTION, MB_YESNO, PlaySelect);
    // The answer is read from OSEnv.dwMsgResult right after the box returns; 1 means yes, and any
    // other value means no.
    return OSEnv.dwMsgResult == 1 ? 1 : 0;
}

// The part of the view block the map makes its own: the camera. The scene
// and menu sizes, the safe frame and the resolution folder stay as the
// window last set them, also when it changed while the map was shown.
void CopyCamera(tagCAMVIEW& to, const tagCAMVIEW& from)
{
    to.bZoom = from.bZoom;
    to.fPanSpeed = from.fPanSpeed;
    to.fZoomMin = from.fZoomMin;
    to.fZoomMax = from.fZoomMax;
    to.fScale = from.fScale;
    memcpy(to.vCenter, from.vCenter, sizeof(to.vCenter));
    memcpy(to.vOrigin, from.vOrigin, sizeof(to.vOrigin));
    memcpy(to.vTarget, from.vTarget, sizeof(to.vTarget));
    memcpy(to.rcCenterLimits, from.rcCenterLimits, sizeof(to.rcCenterLimits));
}

// The level of the map's scene is played: the map fades out to it.
void PlayScene(u32 scene)
{
    // The argument is already 0-based, as OSEnv.dwMapScene is.
    OSEnv.dwLvlNo = scene;
    OSEnv.dwNextGameState = GS_LOAD_LEVEL;
    StartFadeOut();
}
} // namespace

// A null pointer here makes Update treat every replay question as answered no.
PFNMAPASK pfnMapAsk = AskWithMessageBox;

// The zeroed cvMap has bZoom 0, which SaveView takes as a map camera not yet made.
CMap2D::CMap2D() : bMapInit(0), bOwnView(0), cvMap{}, cvSaved{}
{
}

u32 CMap2D::SceneOf(const tagLEVELOBJ& obj)
{
    const char* file = obj.szFile;
    const char* at = strstr(file, "map_");
    // Only completed buttons count: "map_12_completed" gives 12, "map_12_not_completed" gives 0,
    // and a name without "completed" gives 0.
    if (!at || !strstr(file, "completed") || strstr(file, "not_completed"))
        return 0;
    char* end = nullptr;
    const long n = strtol(at + 4, &end, 10);
    // The digits must follow "map_" directly and lie in 1..99999, so "map_x_completed" gives 0.
    return end != at + 4 && n > 0 && n < 100000 ? (u32)n : 0;
}

void CMap2D::SaveView()
{
    CopyCamera(cvSaved, cv);
    // On the first visit, the map camera starts as a copy of the game's; afterwards, the camera
    // that RestoreView kept is installed.
    if (!cvMap.bZoom)
        CopyCamera(cvMap, cv);
    else
        CopyCamera(cv, cvMap);
    bOwnView = 1;
}

void CMap2D::RestoreView()
{
    // The player's panned and zoomed map camera is kept first, so the next visit resumes it.
    CopyCamera(cvMap, cv);
    CopyCamera(cv, cvSaved);
    if (pInput)
    {
        // The input's wheel zoom follows the restored camera, so the map's zoom does not carry
        // into the game.
        pInput->fZoom = cv.fScale;
        pInput->fZoomMin = cv.fZoomMin;
        pInput->fZoomMax = cv.fZoomMax;
    }
    bOwnView = 0;
}

void CMap2D::Start()
{
    // A map that did not load has nothing to show or to aim at.
    if (!pObjects || !dwObjects)
        return;
    // The screens' camera, at a slower pan and a zoom of 1.5; the centre
    // limits follow from that zoom below.
    SetScreenCamera(1.5f);
    cv.fPanSpeed = 4.0f;
    cv.fScale = 1.5f;

    // Example: with fZoomMin 1, z is 0.5 and the horizontal limits are 0.5 ± 0.5·0.5/1.5, about
    // 0.333 to 0.667.
    const f32 S = cv.fScale, z = S - cv.fZoomMin;
    const f32 gw = (f32)cv.dwGameWidth, gh = (f32)cv.dwGameHeight;
    f32* lim = cv.rcCenterLimits;
    lim[0] = lim[2] = 0.5f - 0.5f * z / S;
    lim[1] = 0.5f + 0.5f * z / S;
    // The lower vertical limit follows object 0's bottom edge: a bottom at twice the scene height
    // gives 0.5 + 1.5·0.5/1.5 = 1.0.
    lim[3] = gh > 0.0f ? 0.5f + ((f32)pObjects[0].rc.bottom / gh - 0.5f) * z / S : lim[1];

    // next is the 1-based number of the next playable scene, one past dwMaxLvlNo.
    const u32 next = OSEnv.dwMaxLvlNo + 1;
    for (u32 i = 0; i < dwObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        o.bFound = 0;
        o.bHinted = 0;
        o.fHint = 0.0f;
        const u32 scene = SceneOf(o);
        if (!scene)
            continue;
        // Buttons past the next scene get bFound, which Update and Render both treat as hidden.
        if (scene > next)
            o.bFound = 1;
        else if (scene == next)
        {
            o.bHinted = 1;
            // Only when zoomed in does the camera aim at the next scene's top-left corner, given
            // as a fraction of the scene size.
            if (S > 1.0f && gw > 0.0f && gh > 0.0f)
            {
                cv.vTarget[0] = (f32)o.rc.left / gw;
                cv.vTarget[1] = (f32)o.rc.top / gh;
            }
        }
    }
    if (!bMapInit)
    {
        // The first view shows the next scene at once; later visits glide.
        bMapInit = 1;
        if (cv.vTarget[0] != 0.0f || cv.vTarget[1] != 0.0f)
        {
            cv.vCenter[0] = cv.vTarget[0];
            cv.vCenter[1] = cv.vTarget[1];
        }
        cv.vCenter[0] = Clamp(cv.vCenter[0], lim[0], lim[1]);
        cv.vCenter[1] = Clamp(cv.vCenter[1], lim[2], lim[3]);
        // The origin is the view's top-left corner: at a scale of 1.5 it lies 0.333 left of and
        // above the centre.
        cv.vOrigin[0] = cv.vCenter[0] - 0.5f / S;
        cv.vOrigin[1] = cv.vCenter[1] - 0.5f / S;
        // Clearing the target stops any glide on this first view.
        cv.vTarget[0] = cv.vTarget[1] = 0.0f;
    }
}

void CMap2D::Update()
{
    UpdateCamera();
    if (pInput && pInput->IsTap(0))
    {
        // For the code KOPA, any tap on the map loads the level without hit testing.
        if (!strncmp(OSEnv.szCode, "KOPA", 4))
        {
            OSEnv.dwNextGameState = GS_LOAD_LEVEL;
            StartFadeOut();
        }
        else
        {
            const POINT at = {pInput->State[0].x, pInput->State[0].y};
            for (u32 i = 0; i < dwObjects && pObjects; i++)
            {
                // A hidden button (a scene beyond the next) is not there to
                // be tapped.
                const u32 scene = SceneOf(pObjects[i]);
                if (!scene || pObjects[i].bFound || !HitTestSceneRect(&at, &pObjects[i].rc))
                    continue;
                PlayLevelSound(sndSelect);
                OSEnv.dwMapScene = scene - 1;
                if (pLog)
                    pLog->Printf(4, "Map: scene %u tapped", scene);
                // A dwMapScene equal to dwMaxLvlNo is the next scene and plays at once, and a
                // lower one asks first. Higher scenes are hidden and never get here.
                if (OSEnv.dwMapScene == OSEnv.dwMaxLvlNo)
                    PlayScene(OSEnv.dwMapScene);
                else if (OSEnv.dwMapScene < OSEnv.dwMaxLvlNo)
                {
                    char text[512];
                    FormatTextInt(text, sizeof(text), "Do you want to replay scene %d?",
                                  (int)OSEnv.dwMapScene + 1);
                    if (pfnMapAsk && pfnMapAsk(text))
                        PlayScene(OSEnv.dwMapScene);
                }
                // Only the first hit button is handled per tap.
                break;
            }
        }
    }
    // The back key is consumed by resetting it to 0, and it leads back to the menu.
    if (OSEnv.dwKeyBack == 1)
    {
        OSEnv.dwKeyBack = 0;
        PlayLevelSound(sndClick);
        OSEnv.dwNextGameState = GS_MENU;
        StartFadeOut();
    }
}

void CMap2D::Render()
{
    const f32 W = (f32)OSEnv.dwWidth, H = (f32)OSEnv.dwHeight;
    BeginPostEffect();
    Begin2D(0.0f, W, 0.0f, H);
    tagRENDERSTATE entry, blended;
    BeginAlphaBlend(&entry);
    GetRenderState(&blended);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    const f32 fade = std::fabs(fFade);
    // The frame behind the map is dimmed by up to 192 of 255 alpha; a fade of 0.5 gives alpha 96.
    DrawQuad2D(nullptr, 0.0f, 0.0f, W, H, 0.0f, 0.0f, 1.0f, 1.0f, (u32)std::lround(fade * 192.0f) << 24);
    SetView2D(cv.vCenter[0], cv.vCenter[1], cv.fScale, cv.fScale);
    // Buttons take the fade, clamped to 0..1, as their alpha, so a fade of 1 gives 0xFFFFFFFF.
    const u32 white = 0x00FFFFFFu | ((u32)std::lround(Clamp(fade, 0.0f, 1.0f) * 255.0f) << 24);
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        // Hidden scenes and dummies (no picture) are not drawn.
        if (o.bFound || !o.htex)
            continue;
        u32 colour = white;
        if (o.bHinted)
        {
            f32 c[4];
            memcpy(c, GameCfg.Hint.c, sizeof(c));
            // The hint alpha swings between 0 and 1 with the sine of fHint, which grows by fFI
            // times the configured speed each drawn frame.
            c[3] = 0.5f + 0.5f * sinf(fmodf(o.fHint, kTwoPi));
            ColorPackRGBA(c, (u8*)&colour);
            o.fHint += fFI * GameCfg.Hint.fSpeed;
        }
        if (i == 0)
        {
            // Object 0 is drawn with blending off; the blended state is then put back for the
            // rest.
            tagRENDERSTATE opaque = blended;
            opaque.dwBlendMode = 0;
            ApplyRenderState(&opaque);
        }
        // Sizes go through i64, so right minus left cannot overflow 32 bits.
        DrawQuad2D(o.htex, (f32)o.rc.left, (f32)o.rc.top, (f32)((i64)o.rc.right - o.rc.left),
                   (f32)((i64)o.rc.bottom - o.rc.top), 0.0f, 0.0f, 1.0f, 1.0f, colour);
        if (i == 0)
            ApplyRenderState(&blended);
    }
    ApplyRenderState(&entry);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    End2D();
    EndPostEffect();
    // The fade moves toward its target once per drawn frame, after drawing.
    MoveFade(&fFade, fFadeTarget);
}

void LoadMapScreen()
{
    // Only the first call loads; bMapInit stops later calls even when no Map level was found.
    if (!pMap || pMap->bMapInit)
        return;
    char path[MAX_PATH_LEN] = "Map";
    if (FindLevelFile(path, sizeof(path)))
    {
        // Loading inside the map's view lets Start set up the map camera, which RestoreView then
        // keeps in cvMap while the game's camera returns.
        pMap->SaveView();
        pMap->Load(LT_MAP, path, nullptr);
        pMap->Start();
        pMap->RestoreView();
    }
    pMap->bMapInit = 1;
}

void UpdateMapState()
{
    // Without a map, or with a map that has no objects, the map state goes straight to loading the
    // level.
    if (!pMap || !pMap->dwObjects)
    {
        OSEnv.dwGameState = GS_LOAD_LEVEL;
        return;
    }
    // The first frame of a visit installs the map camera, restarts the buttons and fades in; the
    // next frames run the fade.
    if (!pMap->bOwnView)
    {
        if (OSEnv.dwDipSw & 0x1u)
            PlatformNotifyMenu();
        pMap->SaveView();
        pMap->Start();
        StartFadeIn();
        if (pLog)
            pLog->Printf(4, "Map: next scene %u of %u levels", OSEnv.dwMaxLvlNo + 1, OSEnv.dwLevels);
        s_bReadyLogged = false;
        return;
    }
    const u32 phase = SettleFadePhase();
    if (phase == FADE_IDLE)
    {
        pMap->Update();
        // Faded in and the glide to the next scene over: the scene buttons
        // stay where they are drawn.
        if (!s_bReadyLogged && GetFadePhase() == FADE_IDLE && cv.vTarget[0] == 0.0f && cv.vTarget[1] == 0.0f)
        {
            s_bReadyLogged = true;
            if (pLog)
                pLog->Printf(4, "Map: scene %u in view, the map takes taps", OSEnv.dwMaxLvlNo + 1);
        }
    }
    else if (phase == FADE_OUT_DONE)
    {
        // The game's camera comes back before the state changes, so the next state starts with it.
        pMap->RestoreView();
        OSEnv.dwGameState = OSEnv.dwNextGameState;
    }
}

void RenderMapState()
{
    // Nothing is drawn until the map's camera is installed.
    if (pMap && pMap->bOwnView)
        pMap->Render();
}
