// The rules of a hidden-object or spot-the-difference level: picking the
// items, taps on the picture, hits, quick series, misses and their penalty,
// bonus hints, the hint and pause buttons, the timer, the take animation and
// the won and failed states.
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/LinkList.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Game/Dialog.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Render/Draw2D.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"
#include "Render/RenderTarget.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
void PlayThroughManager(tagSNDBUFFER* sound, u32 flags, f32 gain)
{
    if (!pSoundManager || !sound)
        return;
    int ch = pSoundManager->Play(sound, flags);
    if (ch >= 0 && gain != 1.0f)
        pSoundManager->SetGain(ch, gain);
}

// Items of a spot-the-difference level are named A, B, ...; at most this many.
const u32 kMaxDifferences = 10;

// A tap of pointer 0 this frame: released within 16 pixels of its press.
bool TapOf(POINT* at)
{
    if (!pInput || !pInput->IsTap(0))
        return false;
    at->x = pInput->State[0].x;
    at->y = pInput->State[0].y;
    return true;
}

bool IsItem(const tagLEVELOBJ& o)
{
    return o.bChosen && !o.bBackground;
}
} // namespace

PFNLEVELSECONDS pfnLevelSeconds = GetSeconds;
PFNLEVELSOUND pfnLevelSound = PlayThroughManager;

void PlayLevelSound(tagSNDBUFFER* sound, u32 flags, f32 gain)
{
    if (pfnLevelSound)
        pfnLevelSound(sound, flags, gain);
}

static f32 LevelSeconds()
{
    return pfnLevelSeconds ? pfnLevelSeconds() : GetSeconds();
}

void SetScreenCamera(f32 inputZoom)
{
    cv.fPanSpeed = 8.0f;
    cv.bZoom = 1;
    cv.fZoomMin = 1.0f;
    cv.fZoomMax = 2.0f;
    cv.vOrigin[0] = cv.vOrigin[1] = 0.0f;
    cv.vTarget[0] = cv.vTarget[1] = 0.0f;
    for (f32& l : cv.rcCenterLimits)
        l = 0.5f;
    if (pInput)
    {
        pInput->fZoomMin = cv.fZoomMin;
        pInput->fZoomMax = cv.fZoomMax;
        pInput->fZoom = inputZoom;
    }
}

// A random object index for picking. Up to 32768 objects every index can
// come from one Rand15 draw, and a draw that hits a chosen object is simply
// repeated. Beyond that Rand15 alone reaches only the first 32768 objects:
// one of the free objects is drawn uniformly (from two draws) and its index
// returned; dwObjects when none is free.
u32 CLevel2D::PickFreeObject(u32 free) const
{
    if (dwObjects <= 32768u)
        return (u32)Rand15() % dwObjects;
    if (!free)
        return dwObjects;
    u32 k = (((u32)Rand15() << 15) | (u32)Rand15()) % free;
    for (u32 i = 0; i < dwObjects; i++)
        if (!pObjects[i].bChosen && k-- == 0)
            return i;
    return dwObjects;
}

void CLevel2D::Start()
{
    if (dwType < LT_MATCH3)
    {
        StartTimedEvent("Level");
        dwTries++;
        dwStartScore = OSEnv.dwScore;
        dwLevelScore = 0;
        LevelResult = LR_NONE;
    }

    // The camera of a play: unzoomed and centred.
    cv.fScale = 1.0f;
    cv.vCenter[0] = cv.vCenter[1] = 0.5f;
    SetScreenCamera(1.0f);

    iHudSlide = 0;
    iHudSlideTarget = 0;

    u32 candidates = 0;
    for (u32 i = 0; i < dwObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        // A take of the last play that still runs is let go first.
        if (o.pTakeEmitter[0] || o.pTakeEmitter[1])
            StopTakeEffect(i);
        o.bChosen = o.bBackground;
        o.bFound = 0;
        o.fTake = 0.0f;
        o.bHinted = 0;
        o.fTakeAlpha = 0.0f;
        if (!o.bChosen)
            candidates++;
    }
    u32 want = dwItemsPerPlay < candidates ? dwItemsPerPlay : candidates;
    if (dwType == LT_DIFFERENCES && want > kMaxDifferences)
        want = kMaxDifferences;

    // Items are drawn uniformly from the objects still free; the letters of
    // a spot-the-difference level follow the order of picking.
    u32 picked = 0;
    while (picked < want)
    {
        u32 r = PickFreeObject(candidates - picked);
        if (r >= dwObjects)
            break;
        tagLEVELOBJ& o = pObjects[r];
        if (o.bChosen)
            continue;
        o.bChosen = 1;
        if (dwType == LT_DIFFERENCES)
        {
            o.szName[0] = (char)('A' + picked);
            o.szName[1] = 0;
        }
        picked++;
    }
    dwItemsLeft = picked;
    if (dwType == LT_DIFFERENCES)
        for (u32 i = 0; i < dwObjects; i++)
            pObjects[i].bFound = pObjects[i].bChosen ? 0 : 1;
    // Listed items show at full size from the first frame; what counts as
    // found from the start has no take to run.
    for (u32 i = 0; i < dwObjects; i++)
        pObjects[i].fTakeAlpha = pObjects[i].bFound ? 0.0f : 1.0f;

    dwBadClicks = dwBadClickSeries = dwCombo = dwBonusCount = 0;
    fLastHitTime = 0.0f;
    fTimeLeft = fTimeLimit;
    dwShownScore = OSEnv.dwScore;
}

u32 CLevel2D::TimeZone() const
{
    const u32 n = OSEnv.dwLvlNo + 1;
    u32 zone = 0;
    for (u32 z = 0; z < 4; z++)
        if (GameCfg.dwZones[z] && n >= GameCfg.dwZones[z])
            zone = z;
    return zone;
}

void CLevel2D::StepHudSlide()
{
    while (iHudSlide > iHudSlideTarget)
    {
        NoteScreenMotion();
        const i32 gap = iHudSlide - iHudSlideTarget;
        const i32 d = gap < 2 ? gap : 2;
        for (u32 i = 0; i < dwHudObjects; i++)
        {
            if (i == iHudMenu || i == iHudText)
                continue;
            pHudObjects[i].rc.top -= d;
            pHudObjects[i].rc.bottom -= d;
        }
        rcPoints.top -= d;
        rcPoints.bottom -= d;
        iHudSlide -= d;
        break; // one step per frame
    }
}

void CLevel2D::SlideHud(i32 target)
{
    iHudSlide = 0;
    iHudSlideTarget = target;
}

void CLevel2D::AddSplash(f32 x, f32 y, const f32* colour, const char* text)
{
    if (!pSplashes)
        return;
    tagSPLASH* s = pSplashes->New();
    if (!s)
        return;
    s->vPos = VECTOR4{x, y, 0.0f, 1.0f};
    const f32* v = GameCfg.Splash.v;
    s->vEase = VECTOR4{v[0], v[1], v[2], v[3] * fFrameRate};
    ColorPackRGBA(colour, (u8*)&s->dwColour);
    SafeCopy(s->szText, sizeof(s->szText), text);
}

void CLevel2D::Click(const POINT& at)
{
    u32 hit = 0;
    for (u32 i = dwObjects; i-- > 1;)
    {
        const tagLEVELOBJ& o = pObjects[i];
        if (!IsItem(o) || o.bFound)
            continue;
        if (HitTest(&at, &o))
        {
            hit = i;
            break;
        }
    }
    char text[32];
    if (hit)
    {
        const f32 now = LevelSeconds();
        if (dwCombo == 0)
            dwCombo = 1;
        else if (now - fLastHitTime <= GameCfg.fComboSpeed)
            dwCombo++;
        else
            dwCombo = 0;
        fLastHitTime = now;

        u64 points = GameCfg.dwScorePerItem;
        if (dwCombo >= GameCfg.dwComboHits)
            points *= (u64)(dwCombo - GameCfg.dwComboHits) + 2;
        if (points > SCORE_MAX)
            points = SCORE_MAX;

        StartTakeEffect(hit);
        if (pLog)
            pLog->Printf(4, "Level: item %u found", hit);
        OSEnv.dwScore = AddScore(OSEnv.dwScore, points);
        snprintf(text, sizeof(text), "+%u", (u32)points);
        AddSplash((f32)at.x, (f32)at.y, GameCfg.Splash.cGood, text);

        if (TimeZone() != 3)
        {
            dwBonusCount++;
            if (dwBonusCount >= GameCfg.dwBonusHits && OSEnv.dwHints < dwMaxHints)
            {
                dwBonusCount = 0;
                OSEnv.dwHints++;
                AddSplash(0.5f * (f32)(rcHint.left + rcHint.right), 0.5f * (f32)(rcHint.top + rcHint.bottom),
                          GameCfg.Splash.cGood, "+1");
                PlayLevelSound(sndHint);
            }
        }

        if (dwBadClickSeries < GameCfg.dwMaxBadClickSeries)
            dwBadClicks = 0;
        else
            dwBadClicks = GameCfg.dwMaxBadClicks ? GameCfg.dwMaxBadClicks - 1 : 0;
        PlayLevelSound(sndClick);
        return;
    }

    dwBadClicks++;
    if (dwBadClicks >= GameCfg.dwMaxBadClicks)
    {
        const u32 cost = GameCfg.dwScoreBadClick;
        OSEnv.dwScore = OSEnv.dwScore > cost ? OSEnv.dwScore - cost : 0;
        snprintf(text, sizeof(text), "-%u", cost);
        AddSplash((f32)at.x, (f32)at.y, GameCfg.Splash.cBad, text);
        fTimeLeft -= GameCfg.fTimeBadClick;
    }
    if (dwBadClicks == 1)
        dwBadClickSeries++;
    fLastHitTime = 0.0f;
    dwCombo = 0;
    dwBonusCount = 0;
    PlayLevelSound(sndBad);
}

void CLevel2D::Update()
{
    StepHudSlide();

    if (pBonusLevel)
    {
        pBonusLevel->Update();
        HandleBonusHudInput();
        return;
    }

    if (dwType != LT_DIFFERENCES)
        UpdateCamera();

    const u32 zone = TimeZone();

    POINT at;
    if (TapOf(&at) && !PtInRectI(&at, &rcHud))
        Click(at);

    HandleHudInput();

    if (dwItemsLeft == 0 && dwTakesRunning == 0)
    {
        // The story's won dialog comes first when the level has one; its end
        // makes the level won.
        if (pDialog)
            pDialog->StartWon();
        if (pDialog && pDialog->dwOverlay)
            return;
        OSEnv.dwGameState = GS_WON;
        fFade = 0.0f;
        fFadeTarget = 1.0f;
        LevelResult = LR_WON;
    }

    // A level without a positive time limit has no timer: it cannot run out.
    if (fTimeLimit > 0.0f)
    {
        if (zone && fFrameRate > 0.0f)
            fTimeLeft -= (f32)zone * fFI / fFrameRate;
        if (fTimeLeft <= 0.0f)
        {
            fTimeLeft = 0.0f;
            OSEnv.dwGameState = GS_FAILED;
            fFade = 0.0f;
            fFadeTarget = 1.0f;
            LevelResult = LR_FAILED;
        }
    }
}

u32 CLevel2D::HitTest(const POINT* point, const tagLEVELOBJ* obj)
{
    if (!point || !obj)
        return 0;
    if (dwType != LT_DIFFERENCES)
        return HitTestSceneRect(point, &obj->rc);

    const i32 half = (i32)(OSEnv.dwWidth / 2);
    RECT boxes[2] = {obj->rc, obj->rc};
    const i32 shift = obj->rc.left < half ? half : -half;
    boxes[1].left += shift;
    boxes[1].right += shift;
    for (RECT& b : boxes)
    {
        const i64 w = (i64)b.right - b.left, h = (i64)b.bottom - b.top;
        RECT grown = {(i32)(b.left - w), (i32)(b.top - h), (i32)(b.right + w), (i32)(b.bottom + h)};
        if (PtInRectI(point, &grown))
            return 1;
    }
    return 0;
}

void CLevel2D::UseHint()
{
    PlayLevelSound(sndHint);
    for (u32 i = dwObjects; i-- > 1;)
    {
        tagLEVELOBJ& o = pObjects[i];
        if (!IsItem(o) || o.bFound || o.bHinted)
            continue;
        o.bHinted = 1;
        o.fHint = 0.0f;
        if (cv.fScale > 1.0f && cv.dwGameWidth && cv.dwGameHeight)
        {
            cv.vTarget[0] = (f32)o.rc.left / (f32)cv.dwGameWidth;
            cv.vTarget[1] = (f32)o.rc.top / (f32)cv.dwGameHeight;
        }
        OSEnv.dwHints--;
        return;
    }
}

// The back key opens the pause state.
static bool BackKey()
{
    if (OSEnv.dwKeyBack != 1)
        return false;
    OSEnv.dwKeyBack = 0;
    PlayLevelSound(sndPause);
    OSEnv.dwGameState = GS_PAUSE;
    return true;
}

void CLevel2D::HandleHudInput()
{
    POINT at;
    if (TapOf(&at) && PtInRectI(&at, &rcHud))
    {
        if (PtInRectI(&at, &rcMenu))
        {
            PlayLevelSound(sndPause);
            OSEnv.dwGameState = GS_PAUSE;
        }
        else if (PtInRectI(&at, &rcHint) && OSEnv.dwHints > 0)
            UseHint();
    }
    BackKey();
}

void CLevel2D::HandleBonusHudInput()
{
    POINT at;
    const bool tap = TapOf(&at);
    if (tap && PtInRectI(&at, &rcHud) && PtInRectI(&at, &rcMenu))
    {
        PlayLevelSound(sndPause);
        OSEnv.dwGameState = GS_PAUSE;
    }
    BackKey();
    CLevel2D* r = pBonusLevel;
    if (r && r->htexSkip && r->htexSkipDown)
    {
        rcSkip = r->rcSkip;
        if (tap && PtInRectI(&at, &rcSkip))
        {
            PlayLevelSound(sndSelect);
            r->fTimeLeft = 0.0f;
            LevelResult = LR_SKIPPED;
        }
    }
}

// ---- The take animation

void CLevel2D::StartTakeEffect(u32 index)
{
    if (index >= dwObjects)
        return;
    tagLEVELOBJ& o = pObjects[index];
    o.bFound = 1;
    o.fTake = 0.0f;
    o.bHinted = 0;
    o.fTakeAlpha = 1.0f;
    const u32 emitters = dwType == LT_DIFFERENCES ? 2 : 1;
    for (u32 k = 0; k < emitters; k++)
    {
        CSingleEmitter* e = pEmitterManager ? pEmitterManager->AddSingleEmitter(htexParticle) : nullptr;
        if (e)
        {
            e->bActive = 1;
            e->bAutoRemove = 0;
            e->bScreenSpace = 1;
            e->bEmit = 0;
        }
        o.pTakeEmitter[k] = e;
    }
    const f32 S = cv.fScale;
    o.vTake = VECTOR4{(0.5f * (f32)(o.rc.left + o.rc.right) - (f32)OSEnv.dwWidth * cv.vOrigin[0]) * S,
                      (0.5f * (f32)(o.rc.top + o.rc.bottom) - (f32)OSEnv.dwHeight * cv.vOrigin[1]) * S, 0.0f,
                      1.0f};
}

// The take's size at its time: rises to Take.fMaxScale and falls after it.
static f32 TakeSize(f32 take)
{
    const f32 factor = GameCfg.Take.fFactor;
    const f32 r = Impulse(take, factor);
    const bool rising = factor > 0.0f ? take * factor <= 1.0f : true;
    const f32 s = rising ? 1.0f + r * (GameCfg.Take.fMaxScale - 1.0f) : r * GameCfg.Take.fMaxScale;
    return s * cv.fScale;
}

void CLevel2D::DrawTakeEffect(u32 index)
{
    const tagLEVELOBJ& o = pObjects[index];
    const f32 S = TakeSize(o.fTake);
    const f32 w = (f32)(o.rc.right - o.rc.left) * S, h = (f32)(o.rc.bottom - o.rc.top) * S;
    f32 c[4] = {1.0f, 1.0f, 1.0f, S < 1.0f ? S : 1.0f};
    u32 colour;
    ColorPackRGBA(c, (u8*)&colour);
    DrawQuad2D(o.htex, o.vTake.x - 0.5f * w, o.vTake.y - 0.5f * h, w, h, 0.0f, 0.0f, 1.0f, 1.0f, colour);
}

void CLevel2D::UpdateTakeEffect(u32 index)
{
    if (index >= dwObjects)
        return;
    tagLEVELOBJ& o = pObjects[index];
    const f32 S = TakeSize(o.fTake);
    const f32 w = (f32)(o.rc.right - o.rc.left) * S, h = (f32)(o.rc.bottom - o.rc.top) * S;

    tagPARTICLESETTINGS p = GameCfg.Particles;
    // A density that is no positive number gives no particles, not a rate
    // divided by zero.
    const f32 speed = p.fDensity > 0.0f ? GameCfg.Take.fSpeed : 0.0f;
    if (!(p.fDensity > 0.0f))
        p.fDensity = 1.0f;
    const f32 base = ParticleSizeBase(p, (f32)(o.rc.right - o.rc.left), (f32)(o.rc.bottom - o.rc.top));
    const i32 half = (i32)(OSEnv.dwWidth / 2);
    for (u32 k = 0; k < 2; k++)
    {
        CSingleEmitter* e = o.pTakeEmitter[k];
        if (!e || !pEmitterManager || !pEmitterManager->Contains(e))
            continue;
        e->bEmit = 1;
        e->bFrozen = 1;
        e->vPos = o.vTake;
        if (k == 1)
            e->vPos.x += o.vTake.x < (f32)half ? (f32)half : -(f32)half;
        e->ApplySettings(p, w, h, base * S, speed);
        e->Update();
        e->bEmit = 0;
        e->bFrozen = 0;
    }

    const f32 alpha = S < 1.0f ? S : 1.0f;
    o.fTake += fFI * GameCfg.Take.fSpeed;
    // A take that has shrunk to nothing ends as well, whatever the smallest
    // size configured: its item must still be counted down.
    if (!(alpha > 0.0f) || alpha < GameCfg.Take.fMinScale || o.fTake >= GameCfg.Take.fDuration)
        StopTakeEffect(index);
    else
        o.fTakeAlpha = alpha;
}

void CLevel2D::StopTakeEffect(u32 index)
{
    if (index >= dwObjects)
        return;
    tagLEVELOBJ& o = pObjects[index];
    // The item counts down once, whether or not the manager still holds its
    // emitters (a take without particles must end as well).
    if (o.fTakeAlpha != 0.0f && o.bFound && dwItemsLeft)
        dwItemsLeft--;
    o.fTakeAlpha = 0.0f;
    for (u32 k = 0; k < 2; k++)
    {
        CSingleEmitter* e = o.pTakeEmitter[k];
        o.pTakeEmitter[k] = nullptr;
        if (!e || !pEmitterManager || !pEmitterManager->Contains(e))
            continue;
        e->bEmit = 0;
        e->bActive = 1;
        e->bAutoRemove = 1;
        e->fDecay *= GameCfg.Particles.fDecayBoost;
    }
}
