// Drawing of a hidden-object or spot-the-difference level: the picture
// objects through the zoomed view with their planes, the hint glows, the
// weather, the safe-frame bands, and the HUD (panel, hint counter, time bar,
// score, item list, take animations, splash texts, level-end screen). What
// changes from frame to frame is advanced by TickHud, which the drawing calls
// once per drawn frame after it has drawn.
#include "Audio/SoundManager.h"
#include "Core/Clock.h"
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Game/GameConfig.h"
#include "Game/TextFormat.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <GLES2/gl2.h>

// Draws one frame of a level and advances what the HUD animates. Render draws the scene objects
// through the camera view in two passes, plain and then hinted with a glow, followed by the
// weather emitter, any bonus level and the safe-frame bands, and then hands over to DrawHud or
// DrawBonusHud. Both HUD paths draw in screen pixels, restore the render state they found and end
// with TickHud, so each frame is drawn with the state from before that frame's update. pWeather is
// the one weather emitter, shared by Render, StartWeather and StopLevelEffects.
CEmitter* pWeather;

namespace
{
const f32 kTwoPi = 6.28318530718f;

// Packs a four-float RGBA array into a u32 by letting ColorPackRGBA write the bytes of the local.
u32 Pack(const f32* c)
{
    u32 colour;
    ColorPackRGBA(c, (u8*)&colour);
    return colour;
}

// Replaces the top byte with alpha clamped to 0..1; the negated test also turns NaN into 0. For
// example, alpha 0.5 gives 127 after truncation, so 0xFFFFFFFF becomes 0x7FFFFFFF.
u32 WithAlpha(u32 colour, f32 alpha)
{
    if (!(alpha > 0.0f))
        alpha = 0.0f;
    if (alpha > 1.0f)
        alpha = 1.0f;
    return (colour & 0x00FFFFFFu) | ((u32)(alpha * 255.0f) << 24);
}

// Subtracts in i64 so a very wide rectangle cannot overflow i32.
f32 Width(const RECT& r)
{
    return (f32)((i64)r.right - r.left);
}

f32 Height(const RECT& r)
{
    return (f32)((i64)r.bottom - r.top);
}

// Pulse of a phase: sin(phase mod 2 pi).
f32 Pulse(f32 phase)
{
    return sinf(fmodf(phase, kTwoPi));
}

// The blending of the hint glow.
void SetGlowBlend(i32 mode)
{
    // Mode 0 is normal alpha blending, 1 is additive and 2 weights by source colour; any other
    // mode leaves the current blend function as it is.
    switch (mode)
    {
    case 0:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case 1:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case 2:
        glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    default:
        break;
    }
}

// The blending the render-state block believes in, set again after a direct
// change.
void RestoreBlend()
{
    // Needed after SetGlowBlend because glBlendFunc bypasses the render-state block; without it,
    // later draws in the pass would keep the glow's blending.
    switch (RenderState.dwBlendMode)
    {
    case 2:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
    case 4:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        break;
    default:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

} // namespace

// Alpha blending for the drawing that follows; the state on entry goes into *entry.
void BeginAlphaBlend(tagRENDERSTATE* entry)
{
    // Only the blend mode changes in the copy, so the caller can later restore exactly the entry
    // state with ApplyRenderState.
    GetRenderState(entry);
    tagRENDERSTATE b = *entry;
    b.dwBlendMode = 1;
    ApplyRenderState(&b);
}

void BeginScreen2D(tagRENDERSTATE* entry)
{
    // A pixel projection of the whole screen with the identity view, which is what all HUD
    // coordinates assume.
    Begin2D(0.0f, (f32)OSEnv.dwWidth, 0.0f, (f32)OSEnv.dwHeight);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    BeginAlphaBlend(entry);
}

// Moves a fade value towards its target by the fade speed, stopping there.
void MoveFade(f32* fade, f32 target)
{
    // The step scales with fFI, so fading keeps the same speed at any frame rate. For example,
    // fade 0.9, target 1 and step 0.25 stop at 1. Any pending change calls NoteScreenMotion.
    const f32 step = RenderState.FadeSpeed * fFI;
    if (*fade != target)
        NoteScreenMotion();
    if (*fade < target)
        *fade = *fade + step < target ? *fade + step : target;
    else if (*fade > target)
        *fade = *fade - step > target ? *fade - step : target;
}

// ---- Objects

// An object's picture at its plane's zoom, centred on its rectangle and
// scaled by factor; the scene's view afterwards.
static void DrawObjectAtPlane(const tagLEVELOBJ* obj, HTEX tex, f32 factor, u32 colour)
{
    const f32 S = cv.fScale;
    // Zoom for the object's plane: with S 2 and fParallax 0.5, z is 1.5. Parallax 0 stays unzoomed
    // and 1 follows the camera fully.
    const f32 z = (S - 1.0f) * obj->fParallax + 1.0f;
    SetView2D(cv.vCenter[0], cv.vCenter[1], z, z);
    const f32 w = Width(obj->rc) * factor, h = Height(obj->rc) * factor;
    const f32 cx = 0.5f * (f32)(obj->rc.left + obj->rc.right), cy = 0.5f * (f32)(obj->rc.top + obj->rc.bottom);
    DrawQuad2D(tex, cx - 0.5f * w, cy - 0.5f * h, w, h, 0.0f, 0.0f, 1.0f, 1.0f, colour);
    // Puts back the scene's full zoom, which later draws in Render rely on.
    SetView2D(cv.vCenter[0], cv.vCenter[1], S, S);
}

void DrawLevelObject(const tagLEVELOBJ* obj, u32 colour)
{
    DrawObjectAtPlane(obj, obj->htex, obj->fPlaneScale, colour);
}

// The glow starts Hint.fMaxScale times as large as the object and shrinks to
// its size.
void DrawLevelObjectGlow(const tagLEVELOBJ* obj, u32 colour)
{
    // With fHint 0 the glow is fMaxScale times the size, and it shrinks as fHint rises, never
    // below 1. For example, fMaxScale 1.5 and fHint 0.4 give 0.8 × 1.5 = 1.2.
    f32 grow = (1.0f - 0.5f * obj->fHint) * GameCfg.Hint.fMaxScale;
    if (!(grow > 1.0f))
        grow = 1.0f;
    DrawObjectAtPlane(obj, obj->htexB ? obj->htexB : obj->htex, obj->fPlaneScale * grow, colour);
}

// The colour of an object in the object passes.
static u32 ObjectColour(const CLevel2D* level, const tagLEVELOBJ& o)
{
    // While the safe-frame overlay is on, objects with a safe or small warning are drawn black so
    // they stand out. Objects on the darken plane take fDarken as their alpha.
    u32 colour = level->bShowSafeFrame && (o.dwWarnings & (LVLWARN_SAFE | LVLWARN_SMALL)) ? 0xFF000000u : 0xFFFFFFFFu;
    if (o.dwPlane == PLANE_DARKEN)
        colour = WithAlpha(colour, o.fDarken);
    return colour;
}

void CLevel2D::Render()
{
    const f32 W = (f32)OSEnv.dwWidth, H = (f32)OSEnv.dwHeight;
    const f32 S = cv.fScale;
    // Only the scene goes through the post effect; the HUD is drawn after EndPostEffect.
    BeginPostEffect();
    Begin2D(0.0f, W, 0.0f, H);
    SetView2D(cv.vCenter[0], cv.vCenter[1], S, S);
    tagRENDERSTATE entry, blended;
    BeginAlphaBlend(&entry);
    // Keeps the blended state so it can be restored after the opaque draw.
    GetRenderState(&blended);

    for (u32 i = 0; i < dwObjects; i++)
    {
        const tagLEVELOBJ& o = pObjects[i];
        if (o.bFound || o.bHinted)
            continue;
        // The first object, when it is on the normal plane, is drawn with blend mode 0, and the
        // blended state is restored straight after.
        const bool opaque = i == 0 && o.dwPlane == PLANE_NORMAL;
        if (opaque)
        {
            tagRENDERSTATE b = blended;
            b.dwBlendMode = 0;
            ApplyRenderState(&b);
        }
        DrawLevelObject(&o, ObjectColour(this, o));
        if (opaque)
            ApplyRenderState(&blended);
    }

    // This pass runs second so hinted objects and their glows lie above every unhinted object.
    for (u32 i = 0; i < dwObjects; i++)
    {
        const tagLEVELOBJ& o = pObjects[i];
        if (o.bFound || !o.bHinted)
            continue;
        DrawLevelObject(&o, ObjectColour(this, o));
        f32 c[4];
        memcpy(c, GameCfg.Hint.c, sizeof(c));
        // The glow alpha pulses between 0 and 1 with the hint phase; on the darken plane it
        // follows fDarken instead.
        c[3] = o.dwPlane == PLANE_DARKEN ? o.fDarken : 0.5f * Pulse(o.fHint) + 0.5f;
        SetGlowBlend(GameCfg.Hint.iMode);
        DrawLevelObjectGlow(&o, Pack(c));
        RestoreBlend();
    }

    // The emitter is drawn only while the manager still lists it.
    if (pWeather && pEmitterManager && pEmitterManager->Contains(pWeather))
        pEmitterManager->RenderOne(pWeather);

    if (pBonusLevel)
        pBonusLevel->Render();

    // The bands cover everything left of rcSafe[0] and right of rcSafe[2] in half-transparent
    // blue, drawn while the camera view is still set.
    if (bShowSafeFrame)
    {
        const f32 left = (f32)cv.rcSafe[0], right = (f32)cv.rcSafe[2];
        DrawQuad2D(nullptr, 0.0f, 0.0f, left, H, 0.0f, 0.0f, 1.0f, 1.0f, 0x800000FFu);
        DrawQuad2D(nullptr, right, 0.0f, W - right, H, 0.0f, 0.0f, 1.0f, 1.0f, 0x800000FFu);
    }

    // Restores the entry state and identity view before any HUD drawing.
    ApplyRenderState(&entry);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    End2D();
    EndPostEffect();

    if (pBonusLevel)
        DrawBonusHud();
    else
        DrawHud();
}

// ---- HUD

// A HUD object's picture over its rectangle.
static void DrawHudPicture(const tagLEVELOBJ& o, u32 colour)
{
    DrawQuad2D(o.htex, (f32)o.rc.left, (f32)o.rc.top, Width(o.rc), Height(o.rc), 0.0f, 0.0f, 1.0f, 1.0f, colour);
}

// Called after the time bar, so icons lie over it.
void CLevel2D::DrawHudIcons()
{
    for (u32 i = 0; i < dwHudObjects; i++)
        if (pHudObjects[i].bIcon && !pHudObjects[i].bDummy)
            DrawHudPicture(pHudObjects[i], 0xFFFFFFFFu);
}

void CLevel2D::DrawHudObjects(bool panel)
{
    // drawn counts every HUD object, including skipped ones, so the dark fallback panel appears
    // only when there are no HUD objects and panel is true.
    u32 drawn = 0;
    for (u32 i = 0; i < dwHudObjects; i++)
    {
        const tagLEVELOBJ& o = pHudObjects[i];
        drawn++;
        if (o.bDummy || o.bIcon || o.bText)
            continue;
        // The hint counter and the time bar have passes of their own.
        if (i == iHudTime && iHudTime)
            continue;
        bool counter = false;
        // Hint counter slots run from 1 to 5; a zero entry is an unused slot.
        for (u32 k = 1; k <= 5; k++)
            counter = counter || (iHudHint[k] && i == iHudHint[k]);
        if (counter)
            continue;
        DrawHudPicture(o, 0xFFFFFFFFu);
    }
    if (!drawn && panel)
        DrawQuad2DZ(nullptr, (f32)rcHud.left, (f32)rcHud.top, 0.0f, Width(rcHud), Height(rcHud), 0.0f, 0.0f, 1.0f,
                    1.0f, 0xC0000000u);
}

f32 CLevel2D::TimeRatio(f32 left, f32 limit)
{
    // Without a positive limit there is no timer: the bar stays full.
    if (!(limit > 0.0f))
        return 1.0f;
    // For example, 15 seconds left of 60 gives 0.25; a negative time left clamps to 0.
    f32 r = left / limit;
    return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

void CLevel2D::DrawTimeBar(f32 r)
{
    // Index 0 or an index past the list means there is no time bar.
    if (!iHudTime || iHudTime >= dwHudObjects)
        return;
    const tagLEVELOBJ& t = pHudObjects[iHudTime];
    f32 alpha = 1.0f;
    // At or below the warning limit, alpha swings with Pulse of fTake, which TickHud advances.
    // With fAlpha 0.6 it runs from 0.2 to 1.0.
    if (r <= GameCfg.Time.Warning.fLimit)
        alpha = GameCfg.Time.fAlpha + (1.0f - GameCfg.Time.fAlpha) * Pulse(t.fTake);
    // Width and the right texture coordinate both scale by r, so the bar is cropped rather than
    // squeezed: r 0.5 shows the left half of the texture over half the width.
    DrawQuad2D(t.htex, (f32)t.rc.left, (f32)t.rc.top, Width(t.rc) * r, Height(t.rc), 0.0f, 0.0f, r, 1.0f,
               WithAlpha(0xFFFFFFFFu, alpha));
}

// Centres the number on rcPoints; with centreOffset it is moved up by the offset MeasureText
// returns.
void CLevel2D::DrawScore(u32 shown, bool centreOffset)
{
    SelectFont(hfntScore);
    char text[16];
    snprintf(text, sizeof(text), "%d", (int)shown);
    f32 size[2] = {0.0f, 0.0f};
    const f32 offset = MeasureText(text, size, 1);
    f32 x = 0.5f * (f32)(rcPoints.left + rcPoints.right) - 0.5f * size[0];
    f32 y = 0.5f * (f32)(rcPoints.top + rcPoints.bottom) - 0.5f * size[1];
    if (centreOffset)
        y -= offset;
    DrawText(x, y, 0.0f, 0xFFFFFFFFu, text);
}

// The colour of an item in the list.
static u32 ItemColour(const tagLEVELOBJ& o)
{
    // The order matters: an item shrunk to nothing is dim whatever its state, a hinted item pulses
    // between alpha 0.5 and 1, and a found one pulses between 0 and 1 with its take phase.
    if (o.fTakeAlpha == 0.0f)
        return 0x40FFFFFFu;
    if (o.bHinted)
        return WithAlpha(0xFFFFFFFFu, 0.25f * Pulse(o.fHint) + 0.75f);
    if (o.bFound)
        return WithAlpha(0xFFFFFFFFu, 0.5f * Pulse(o.fTake) + 0.5f);
    return 0xFFFFFFFFu;
}

void CLevel2D::DrawItemList()
{
    if (!pObjects)
        return;
    const f32 listW = Width(rcItems), listH = Height(rcItems);
    if (!(listW > 0.0f) || !(listH > 0.0f))
        return;
    SelectFont(hfntHud);
    GLint box[4];
    // Saves the scissor enable and box so they can be restored after clipping to rcItems.
    const GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glEnable(GL_SCISSOR_TEST);
    // GL's scissor origin is bottom-left, so y is the screen height minus bottom: with height 768
    // and bottom 740, y is 28.
    SetScissor(1, rcItems.left, (i32)OSEnv.dwHeight - rcItems.bottom, (i32)listW, (i32)listH);

    // fItemsWidth is rebuilt on each draw, and TickHud uses it to clamp fItemScroll.
    f32 x = (f32)rcItems.left - fItemScroll;
    fItemsWidth = 0.0f;
    const bool words = dwType == LT_WORDS || dwType == LT_DIFFERENCES;
    // Walks from the last object down to index 1, so object 0 never appears in the list.
    for (u32 i = dwObjects; i-- > 1;)
    {
        const tagLEVELOBJ& o = pObjects[i];
        if (!o.bChosen || o.bBackground)
            continue;
        // A found item stays listed while its take animation shrinks fTakeAlpha, and drops out at
        // 0.
        if (o.bFound && o.fTakeAlpha == 0.0f)
            continue;
        const u32 colour = ItemColour(o);
        if (words)
        {
            // Words shrink with fTakeAlpha, and each advances by its width plus four spaces.
            SetFontScale(o.fTakeAlpha);
            f32 size[2] = {0.0f, 0.0f};
            MeasureText(o.szName, size, 0);
            DrawText(x, (f32)rcItems.top + 0.5f * (listH - size[1]), 0.0f, colour, o.szName);
            f32 blanks[2] = {0.0f, 0.0f};
            MeasureText("    ", blanks, 0);
            x += size[0] + blanks[0];
            fItemsWidth += size[0] + blanks[0];
            SetFontScale(1.0f);
            continue;
        }
        f32 w = 0.0f, h = 0.0f, slot = 0.0f;
        ItemPictureSize(o, &w, &h, &slot);
        const f32 px = x + 0.5f * (slot - w), py = (f32)rcItems.top + 0.5f * (listH - h);
        HTEX tex = dwType == LT_SHAPES && o.htexB ? o.htexB : o.htex;
        // A drop shadow at half-opacity black, offset by 2 pixels.
        DrawQuad2D(tex, px + 2.0f, py + 2.0f, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0x80000000u);
        DrawQuad2D(tex, px, py, w, h, 0.0f, 0.0f, 1.0f, 1.0f, colour);
        // The advance scales with fTakeAlpha, so neighbours close in as an item shrinks.
        x += slot * o.fTakeAlpha;
        fItemsWidth += slot * o.fTakeAlpha;
    }

    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissorOn)
        glDisable(GL_SCISSOR_TEST);
    SelectDefaultFont(1);
}

// Size comes from the texture times its UV scale, else the rectangle, else 1×1. Height is capped
// at 90% of the list, width at a sixth of it, and the slot is 1.25 × width but at least a twelfth.
// Example: list 600×80 and picture 200×100 give 144×72, capped to 100×50, with slot 125.
void CLevel2D::ItemPictureSize(const tagLEVELOBJ& o, f32* w, f32* h, f32* slot) const
{
    const f32 listW = Width(rcItems), listH = Height(rcItems);
    f32 pw = o.htex ? (f32)o.htex->dwWidth * o.fUScale : 0.0f;
    f32 ph = o.htex ? (f32)o.htex->dwHeight * o.fVScale : 0.0f;
    // Without a picture the object's own rectangle gives the shape.
    if (!(pw > 0.0f) || !(ph > 0.0f))
    {
        pw = Width(o.rc);
        ph = Height(o.rc);
    }
    if (!(pw > 0.0f) || !(ph > 0.0f))
        pw = ph = 1.0f;
    const f32 a = pw / ph;
    const f32 ph2 = ph < 0.9f * listH ? ph : 0.9f * listH;
    const f32 pw2 = ph2 * a;
    *w = pw2 * o.fTakeAlpha;
    *h = ph2 * o.fTakeAlpha;
    const f32 sixth = (f32)((i32)listW / 6);
    if (*w > sixth)
    {
        *w = sixth;
        *h = *w / a;
    }
    const f32 twelfth = (f32)((i32)listW / 12);
    *slot = 1.25f * *w > twelfth ? 1.25f * *w : twelfth;
}

// Whether a splash text has had its time: its easing grew past 1, or it
// does not rise at all (Splash.v ending at or below its start, which never
// grows past 1) and its time has passed the duration.
static bool SplashSpent(const tagSPLASH* s, f32 eased)
{
    // A NaN easing also counts as spent.
    if (!(eased <= 1.0f))
        return true;
    return s->vEase.y <= s->vEase.x && !(s->vEase.z <= s->vEase.w);
}

void CLevel2D::DrawSplashes()
{
    if (!pSplashes)
        return;
    SelectFont(hfntSplash);
    SetTextPixelSnap(0);
    for (tagSPLASH* s = pSplashes->pHead; s; s = s->next)
    {
        const f32 e = Ease(s->vEase, EASE_CUBIC | EASE_OUT);
        // Splashes past full size are skipped here; TickHud removes them.
        if (!(e <= 1.0f))
            continue;
        SetFontScale(e);
        u32 colour = s->dwColour;
        // Over the last quarter the alpha fades from its own value to 0; at e 0.875 it is half the
        // original alpha.
        if (e >= 0.75f)
            colour = WithAlpha(colour, RemapClamped(e, 0.75f, 1.0f, 1.0f, 0.0f) * (f32)(colour >> 24) / 255.0f);
        f32 size[2] = {0.0f, 0.0f};
        MeasureText(s->szText, size, 0);
        DrawText(s->vPos.x - 0.5f * size[0], s->vPos.y - 0.5f * size[1], 0.0f, colour, s->szText);
        SetFontScale(1.0f);
    }
    SetTextPixelSnap(1);
}

void CLevel2D::DrawHud()
{
    tagRENDERSTATE entry;
    BeginScreen2D(&entry);
    // Draw order is panel, hint counters, time bar, icons, score, list, take effects, particles,
    // splashes and end screen, with each drawn over the ones before.
    DrawHudObjects(true);

    // One counter picture is drawn for each hint left, up to five.
    for (u32 k = 1; k <= OSEnv.dwHints && k <= 5; k++)
    {
        if (!iHudHint[k] || iHudHint[k] >= dwHudObjects)
            continue;
        DrawHudPicture(pHudObjects[iHudHint[k]], 0xFFFFFFFFu);
    }

    DrawTimeBar(TimeRatio(fTimeLeft, fTimeLimit));
    DrawHudIcons();
    DrawScore(dwShownScore, true);
    DrawItemList();

    for (u32 i = 0; i < dwObjects; i++)
        if (pObjects[i].bFound && pObjects[i].fTakeAlpha != 0.0f)
            DrawTakeEffect(i);
    if (pEmitterManager)
        pEmitterManager->RenderAll();

    DrawSplashes();
    DrawLevelEnd(fFade, fFadeTarget);
    ApplyRenderState(&entry);
    SelectDefaultFont(1);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    End2D();
    TickHud();
}

// Time, score, skip button and fade come from the bonus level, while HUD objects and fonts are
// this level's.
void CLevel2D::DrawBonusHud()
{
    CLevel2D* r = pBonusLevel;
    if (!r)
    {
        DrawHud();
        return;
    }
    tagRENDERSTATE entry;
    BeginScreen2D(&entry);
    DrawHudObjects(false);
    DrawTimeBar(TimeRatio(r->fTimeLeft, r->fTimeLimit));
    DrawHudIcons();
    DrawScore(r->dwShownScore, false);

    if (r->htexSkip && r->htexSkipDown)
    {
        // Copies the skip rectangle into this level's rcSkip.
        rcSkip = r->rcSkip;
        bool down = false;
        // The button shows pressed only during play while pointer 0 is down inside it; its label
        // then shrinks to 0.9 and shifts by 5% of its size.
        if (OSEnv.dwGameState == GS_PLAY && pInput && pInput->State[0].bPressed)
        {
            POINT p = {pInput->State[0].x, pInput->State[0].y};
            down = PtInRectI(&p, &rcSkip);
        }
        HTEX tex = down ? r->htexSkipDown : r->htexSkip;
        const u32 colour = WithAlpha(0xFFFFFFFFu, r->fFade);
        DrawQuad2D(tex, (f32)rcSkip.left, (f32)rcSkip.top, Width(rcSkip), Height(rcSkip), 0.0f, 0.0f, 1.0f, 1.0f,
                   colour);
        SelectFont(hfntDialog);
        const char* label = GetText("Skip", 1);
        if (down)
            SetFontScale(0.9f);
        f32 size[2] = {0.0f, 0.0f};
        MeasureText(label, size, 0);
        f32 x = 0.5f * (f32)(rcSkip.left + rcSkip.right) - 0.5f * size[0];
        f32 y = 0.5f * (f32)(rcSkip.top + rcSkip.bottom) - 0.5f * size[1];
        if (down)
        {
            x += 0.05f * size[0];
            y += 0.05f * size[1];
        }
        DrawText(x, y, 0.0f, colour, label);
        SetFontScale(1.0f);
    }
    DrawLevelEnd(r->fFade, r->fFadeTarget);
    ApplyRenderState(&entry);
    SelectDefaultFont(1);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
    End2D();
    TickHud();
}

void CLevel2D::DrawLevelEnd(f32 fade, f32 target)
{
    (void)target;
    const u32 state = OSEnv.dwGameState;
    if (state != GS_WON && state != GS_FAILED)
        return;
    const f32 W = (f32)OSEnv.dwWidth, H = (f32)OSEnv.dwHeight;
    SelectFont(hfntSplash);
    // Dims the screen up to alpha 192 with the fade; for example, fade 0.5 gives 0x60000000.
    DrawQuad2DZ(nullptr, 0.0f, 0.0f, 0.0f, W, H, 0.0f, 0.0f, 1.0f, 1.0f, (u32)(i32)(fade * 192.0f) << 24);

    const bool panel = iHudText && iHudText < dwHudObjects;
    if (panel)
    {
        DrawHudPicture(pHudObjects[iHudText], WithAlpha(0xFFFFFFFFu, fade));
    }

    char message[1024];
    bool own = false;
    // own is true only when the level's own won text was used.
    if (state == GS_WON)
        own = LevelWonText(message, sizeof(message));
    else
        SafeCopy(message, sizeof(message), GetText("You failed!", 1));
    const u32 colour = WithAlpha(0xFFFFFFFFu, fade);
    f32 size[2] = {0.0f, 0.0f};
    const f32 textW = Width(rcText), textH = Height(rcText);
    // There are three layouts: a panel with the generic text, shadowed near the top of rcText; a
    // panel with the level's own text, in the dialog font at a 0.585 wrap; and no panel, centred
    // at 60% of screen width.
    if (panel && !own)
    {
        const u32 flags = SetFontFlags(FONT_SHADOW);
        f32 wrap = 0.9f * textW;
        // For one product code the wrap is narrowed by a quarter.
        if (!strcmp(OSEnv.szCode, "KOPA"))
            wrap *= 0.75f;
        WordWrap(message, wrap);
        MeasureText(message, size, 0);
        DrawText(0.5f * (f32)(rcText.left + rcText.right) - 0.5f * size[0], (f32)rcText.top + 0.125f * textH, 0.0f,
                 colour, message);
        SetFontFlags(flags);
    }
    else if (panel)
    {
        SelectFont(hfntDialog);
        WordWrap(message, 0.9f * 0.65f * textW);
        MeasureText(message, size, 0);
        DrawText(0.5f * (f32)(rcText.left + rcText.right) - 0.5f * size[0], (f32)rcText.top + 0.125f * textH, 0.0f,
                 colour, message);
        SelectFont(hfntSplash);
    }
    else
    {
        WordWrap(message, 0.6f * W);
        MeasureText(message, size, 0);
        DrawText(0.5f * W - 0.5f * size[0], 0.5f * H - size[1], 0.0f, colour, message);
    }

    SelectFont(hfntDialog);
    char tap[1024];
    SafeCopy(tap, sizeof(tap), GetText("Tap to continue...", 1));
    // Wraps to 90% of rcText's width, or of the screen when rcText has no width, and sits at the
    // bottom of the screen.
    WordWrap(tap, 0.9f * (textW > 0.0f ? textW : W));
    MeasureText(tap, size, 0);
    DrawText(0.5f * W - 0.5f * size[0], H - 1.25f * size[1], 0.0f, colour, tap);
    SetFontScale(1.0f);
}

bool CLevel2D::LevelWonText(char* out, size_t size) const
{
    char key[32];
    // Builds the key from the 1-based level number: dwLvlNo 4 gives "Level05Won". A lookup that
    // returns the key itself counts as missing.
    snprintf(key, sizeof(key), "Level%02dWon", (int)(OSEnv.dwLvlNo + 1));
    const char* text = GetText(key, 1);
    if (text && strcmp(text, key))
    {
        if (!strstr(text, "%d"))
        {
            SafeCopy(out, size, text);
            return true;
        }
        // Text with a %d is used only if IsOneConversionFormat accepts it; otherwise the generic
        // text is used and false is returned.
        if (IsOneConversionFormat(text, 'd'))
        {
            snprintf(out, size, text, (int)OSEnv.dwScore);
            return true;
        }
    }
    SafeCopy(out, size, GetText("Well done!", 1));
    return false;
}

// ---- The per-frame state of the drawing

void CLevel2D::TickHud()
{
    // Unfound objects reset fTakeAlpha to 1, and hinted ones advance their hint phase.
    for (u32 i = 0; i < dwObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        if (o.bFound)
            continue;
        o.fTakeAlpha = 1.0f;
        if (o.bHinted)
            o.fHint += fFI * GameCfg.Hint.fSpeed;
    }

    // The time bar blinks with the time of the round while it runs.
    CLevel2D* r = pBonusLevel;
    const CLevel2D* timed = r ? r : this;
    if (iHudTime && iHudTime < dwHudObjects)
    {
        const f32 ratio = TimeRatio(timed->fTimeLeft, timed->fTimeLimit);
        // Below the critical limit the blink uses the faster critical speed.
        if (ratio <= GameCfg.Time.Warning.fLimit)
            pHudObjects[iHudTime].fTake += fFI * (ratio <= GameCfg.Time.Critical.fLimit ? GameCfg.Time.Critical.fSpeed
                                                                                        : GameCfg.Time.Warning.fSpeed);
    }
    // The score shown counts towards the total: the round's own while it
    // runs, so that its points count up as they come.
    CountShownScore(r ? &r->dwShownScore : &dwShownScore);
    // During a bonus round, scrolling, take effects, splashes and the level's own fade are not
    // advanced.
    if (r)
    {
        // The end screen after the round still turns the level's seconds
        // left into points, one a frame.
        ConvertTimeLeft();
        MoveFade(&r->fFade, r->fFadeTarget);
        return;
    }

    if (pInput)
    {
        POINT p = {pInput->State[0].x, pInput->State[0].y};
        // Dragging inside the list scrolls against the pointer's velocity.
        if (PtInRectI(&p, &rcItems))
            fItemScroll -= pInput->State[0].vx;
    }
    // The upper clamp runs first, so when the list fits and most is negative, the lower clamp pins
    // the scroll at 0.
    const f32 most = fItemsWidth - Width(rcItems);
    if (fItemScroll > most)
        fItemScroll = most;
    if (!(fItemScroll >= 0.0f))
        fItemScroll = 0.0f;

    // Counts the take animations still running this frame.
    dwTakesRunning = 0;
    for (u32 i = 0; i < dwObjects; i++)
    {
        if (!pObjects[i].bFound || pObjects[i].fTakeAlpha == 0.0f)
            continue;
        UpdateTakeEffect(i);
        dwTakesRunning++;
    }

    if (pSplashes)
    {
        tagSPLASH* s = pSplashes->pHead;
        while (s)
        {
            const f32 e = Ease(s->vEase, EASE_CUBIC | EASE_OUT);
            // Spent is judged from the easing before the time advances; Remove returns the next
            // splash.
            const bool spent = SplashSpent(s, e);
            s->vEase.z += fFI;
            if (spent)
            {
                s = pSplashes->Remove(s);
                continue;
            }
            // In the second half of the easing, the splash rises by e × fFI each frame.
            if (e > 0.5f)
                s->vPos.y -= e * fFI;
            s = s->next;
        }
    }

    ConvertTimeLeft();
    MoveFade(&fFade, fFadeTarget);
}

// Ten points a frame towards the total, onto it when less than ten away.
void CLevel2D::CountShownScore(u32* shown)
{
    // The gap is signed in i64, so a score that fell counts down too. For example, a total of 1234
    // from 1200 shows 1210, 1220, 1230 and then 1234.
    const i64 gap = (i64)OSEnv.dwScore - (i64)*shown;
    if (gap >= 10)
        *shown += 10;
    else if (gap <= -10)
        *shown -= 10;
    else
        *shown = OSEnv.dwScore;
}

// On the won screen each drawn frame turns one second left into points.
void CLevel2D::ConvertTimeLeft()
{
    // For example, with dwScorePerItem 100, each second left adds 10 points through AddScore.
    if (OSEnv.dwGameState == GS_WON && fTimeLeft > 0.0f)
    {
        fTimeLeft = fTimeLeft > 1.0f ? fTimeLeft - 1.0f : 0.0f;
        OSEnv.dwScore = AddScore(OSEnv.dwScore, GameCfg.dwScorePerItem / 10);
    }
}

// ---- Weather

void CLevel2D::StartWeather(u32 code)
{
    // Removes any earlier weather first, so there is at most one. Codes outside 1..7 leave no
    // weather.
    if (pWeather && pEmitterManager)
        pEmitterManager->Remove(pWeather);
    pWeather = nullptr;
    // Codes 1–3 are snow, 4–5 rain and 6–7 fog.
    if (!pEmitterManager || code < 1 || code > 7)
        return;
    CEmitterManager* m = pEmitterManager;
    // Indexed by code; entry 0 is never read because code 0 returns early.
    static const u32 kColours[8] = {0, 0x40FFFFFFu, 0x80FFFFFFu, 0xFFFFFFFFu, 0xFF808080u,
                                    0xFFFFFFFFu, 0xC0FFFFFFu, 0xC0202020u};
    CEmitter* e = nullptr;
    if (code <= 3)
    {
        CSnow* s = m->AddSnow(m->hTextures[0]);
        if (s)
            s->dwColour = kColours[code];
        e = s;
    }
    else if (code <= 5)
    {
        CRain* r = m->AddRain(m->hTextures[6]);
        if (r)
            r->dwColour = kColours[code];
        e = r;
        // Starts the rain loop, at half the volume for code 4.
        PlayLevelSound(sndRain, SNDCH_LOOP, code == 4 ? 0.125f : 0.25f);
    }
    else
    {
        CFog* f = m->AddFog(m->hTextures[7]);
        if (f)
            f->dwColour = kColours[code];
        e = f;
    }
    if (e)
    {
        // Flagged for screen space and manual rendering; Render draws it through RenderOne.
        e->bScreenSpace = 1;
        e->bManualRender = 1;
    }
    pWeather = e;
}

// Stops all sounds, removes the weather and then every emitter, and clears pWeather so Render and
// StartWeather stop using it.
void StopLevelEffects()
{
    if (pSoundManager)
        pSoundManager->StopAll();
    if (pEmitterManager)
    {
        if (pWeather)
            pEmitterManager->Remove(pWeather);
        pEmitterManager->RemoveAll();
    }
    pWeather = nullptr;
}
