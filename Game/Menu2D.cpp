#include "Game/Menu2D.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Game/GameConfig.h"
#include "Game/MainMenu.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderState.h"
#include "System/CamView.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/Product.h"
#include "Render/RenderTarget.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

CMenu2D* pMenu;
CHowTo* pHowTo;

namespace
{
// A tap: the release of pointer 0 within this many pixels of its press.
const i32 kTapPixels = 16;

u32 Alpha(f32 fade, f32 scale)
{
    f32 a = std::fabs(fade);
    if (!(a <= 1.0f))
        a = 1.0f;
    return (u32)std::lround(a * scale);
}


// Alpha blending for the drawing that follows; the state on entry into *entry.
void BeginBlend(tagRENDERSTATE* entry)
{
    GetRenderState(entry);
    tagRENDERSTATE b = *entry;
    b.dwBlendMode = 1;
    b.bTexturing = 1;
    ApplyRenderState(&b);
}

// The screen in pixels, y down, for the overlays.
void BeginScreen2D()
{
    Begin2D(0.0f, (f32)OSEnv.dwWidth, 0.0f, (f32)OSEnv.dwHeight);
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
}

void DrawBackdrop(f32 fade)
{
    DrawQuad2D(nullptr, 0.0f, 0.0f, (f32)OSEnv.dwWidth, (f32)OSEnv.dwHeight, 0.0f, 0.0f, 1.0f, 1.0f,
               WithAlphaByte(0x00000000u, Alpha(fade, 192.0f)));
}

// text centred horizontally in [left, left + width) with its top at y.
void DrawCentred(const char* text, f32 left, f32 width, f32 y, u32 colour)
{
    f32 size[2] = {0.0f, 0.0f};
    MeasureText(text, size, 0);
    DrawText(left + 0.5f * (width - size[0]), y, 0.0f, colour, text);
}

// A label is drawn no smaller than this share of the menu font's size; one
// that would need less is cut with an ellipsis instead.
const f32 kLabelMinScale = 0.5f;
// Room kept free at each side of a label's area, as a share of its height.
const f32 kLabelPadding = 0.125f;

// The label as it fits the width at the font scale it gets: the scale that
// makes it fit (not above 1, not below kLabelMinScale, and no taller than
// height), and for a label still too wide at the smallest scale, its longest
// start that fits with "..." after it, in out. The current font's scale is
// left at 1.
f32 FitLabel(const char* text, f32 width, f32 height, char* out, size_t outSize)
{
    SafeCopy(out, outSize, text);
    f32 size[2] = {0.0f, 0.0f};
    MeasureText(out, size, 1);
    f32 scale = 1.0f;
    if (size[0] > width && size[0] > 0.0f)
        scale = width / size[0];
    if (size[1] > height && size[1] > 0.0f && height / size[1] < scale)
        scale = height / size[1];
    if (scale >= kLabelMinScale)
        return scale;
    scale = kLabelMinScale;
    SetFontScale(scale);
    FitTextWidth(out, outSize, width, 0);
    SetFontScale(1.0f);
    return scale;
}

// The button state of a file name: the first digit 2, else 1, else 0, plus
// one; 0 for a name without such a digit.
u32 StateFromDigit(const char* file)
{
    for (char d : {'2', '1', '0'})
        if (strchr(file, d))
            return (u32)(d - '0') + 1;
    return BTN_NONE;
}
// A menu file that gave no object: the log names the file and why, as the
// screen shows nothing to press.
void LogEmptyMenu(const char* path)
{
    if (!pLog)
        return;
    const char* why = "no object line could be read";
    CIniFile ini;
    if (!path || !ini.LoadPlain(path))
        why = "file not found or empty";
    else if (!ini.FindSection("Level"))
        why = "no section Level";
    else if (ini.GetInt("Level", "NumFiles", 0) <= 0)
        why = "NumFiles missing or not above 0";
    pLog->Printf(3, "Menu: %s has no buttons (%s), the menu shows nothing to press", path ? path : "(none)", why);
}
} // namespace

// ---- CMenu2D ----

CMenu2D::CMenu2D() : dwOverlay(OVERLAY_NONE), dwFindNext(0)
{
}

CMenu2D::~CMenu2D() = default;

u32 CMenu2D::Load(u32 type, const char* path, const char* name)
{
    (void)name;
    dwFindNext = 0;
    const u32 loaded = CLevel2D::Load(type, path, nullptr);
    dwFindNext = 0;
    if (!loaded)
    {
        LogEmptyMenu(path);
        return 0;
    }
    // The set-up of an object may look at its own menu (a dummy's label
    // area): the objects are this menu's while it runs.
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        tagLEVELOBJ* o = &pObjects[i];
        o->dwButtonState = StateFromDigit(o->szFile);
        o->szName[0] = 0;
        MenuSetupOwner(this);
        MenuButtonHandler(MENUEV_SETUP, o);
    }
    MenuSetupOwner(nullptr);
    if (pLog)
        pLog->Printf(4, "Menu: %s, %u objects", path ? path : "(none)", dwObjects);
    return loaded;
}

void CMenu2D::Start()
{
    SetScreenCamera(cv.fScale);
}

void CMenu2D::Update()
{
    if (!pObjects)
        return;
    for (u32 i = 0; i < dwObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        if (o.dwButtonState == BTN_NORMAL || o.dwButtonState == BTN_ALWAYS)
            o.bFound = 0;
        else if (o.dwButtonState == BTN_PRESSED || o.dwButtonState == BTN_NEVER)
            o.bFound = 1;
    }
    if (!pInput)
        return;
    const tagPOINTERSTATE& p = pInput->State[0];
    if (p.bPressed)
    {
        const POINT at = {p.x, p.y};
        for (u32 i = 0; i < dwObjects; i++)
        {
            tagLEVELOBJ& o = pObjects[i];
            if (!PtInRectI(&at, &o.rcLoad))
                continue;
            if (o.dwButtonState == BTN_NORMAL)
                o.bFound = 1;
            else if (o.dwButtonState == BTN_PRESSED)
                o.bFound = 0;
        }
    }
    if (!p.bReleased || dwObjects < 2 || std::abs(p.x - p.sx) > kTapPixels || std::abs(p.y - p.sy) > kTapPixels)
        return;
    const POINT at = {p.x, p.y};
    tagLEVELOBJ* const objects = pObjects;
    const u32 count = dwObjects;
    bool handled = false;
    // The later object in the file lies on top; the first is the background.
    for (u32 i = count - 1; i >= 1; i--)
    {
        tagLEVELOBJ* o = &objects[i];
        const u32 s = o->dwButtonState;
        if (o->bFound || s == BTN_NONE || s == BTN_PRESSED || s == BTN_NEVER || !PtInRectI(&at, &o->rcLoad))
            continue;
        PlaySelectSound();
        const u32 r = MenuButtonHandler(MENUEV_CLICK, o);
        // A button may have reloaded or unloaded this menu.
        if (pObjects != objects || dwObjects != count)
            return;
        if (r == 0)
        {
            handled = true;
            break;
        }
    }
    if (handled)
        for (u32 i = 0; i < dwObjects; i++)
            MenuButtonHandler(MENUEV_LOOK, &pObjects[i]);
}

tagLEVELOBJ* CMenu2D::FindObject(const char* name)
{
    static char s_szLast[LEVELOBJ_LABEL_LEN];
    u32 from = 0;
    if (name)
        SafeCopy(s_szLast, sizeof(s_szLast), name);
    else
        from = dwFindNext;
    if (!pObjects || from >= dwObjects)
        return nullptr;
    for (u32 i = from; i < dwObjects; i++)
    {
        if (!strcasecmp(pObjects[i].szLabel, s_szLast))
        {
            dwFindNext = i + 1;
            return &pObjects[i];
        }
    }
    dwFindNext = dwObjects;
    return nullptr;
}

void CMenu2D::DrawObject(const tagLEVELOBJ& o, f32 alpha)
{
    const u32 a = Alpha(alpha, 255.0f);
    if (o.htex)
        DrawQuad2D(o.htex, (f32)o.rc.left, (f32)o.rc.top, RectWidthF(o.rc), RectHeightF(o.rc), 0.0f, 0.0f, 1.0f, 1.0f,
                   WithAlphaByte(0x00FFFFFFu, a));
    const u32 colour = WithAlphaByte(GameCfg.Colors.Menu, (u32)std::lround((f32)(GameCfg.Colors.Menu >> 24) * a / 255.0f));
    f32 labelBottom = (f32)o.rcLoad.top;
    if (o.szName[0])
    {
        // The label fits its area: a long one (a long player name, a longer
        // language) is drawn smaller, and one too long even so is cut.
        const f32 areaW = RectWidthF(o.rcLoad), areaH = RectHeightF(o.rcLoad);
        char text[LEVELOBJ_FILE_LEN + 4];
        const f32 scale = FitLabel(o.szName, areaW - 2.0f * kLabelPadding * areaH, areaH, text, sizeof(text));
        SetFontScale(scale);
        f32 size[2] = {0.0f, 0.0f};
        const f32 offset = MeasureText(text, size, 1) * scale;
        const f32 top = (f32)o.rcLoad.top + 0.5f * (areaH - size[1]);
        labelBottom = top + size[1];
        DrawText((f32)o.rcLoad.left + 0.5f * (areaW - size[0]), top - offset, 0.0f, colour, text);
        SetFontScale(1.0f);
    }
    if (o.dwButtonState != BTN_WELCOME)
        return;
    // The hint line below the label and below the label's panel, on a dark
    // box.
    HFNT menuFont = GetCurrentFont();
    SelectFont(hfntDialog ? hfntDialog : menuFont);
    const char* hint = GetText("Tap above to change player...", 1);
    f32 size[2] = {0.0f, 0.0f};
    MeasureText(hint, size, 0);
    const f32 x = (f32)o.rcLoad.left + 0.5f * (RectWidthF(o.rcLoad) - size[0]);
    f32 y = labelBottom;
    if (o.htex && (f32)o.rc.bottom > y)
        y = (f32)o.rc.bottom;
    DrawQuad2D(nullptr, x, y, size[0], size[1], 0.0f, 0.0f, 1.0f, 1.0f, WithAlphaByte(0, Alpha(alpha, 192.0f)));
    DrawText(x, y, 0.0f, colour, hint);
    SelectFont(menuFont);
}

void CMenu2D::StepFade()
{
    if (fFade < fFadeTarget)
        NoteScreenMotion();
    fFade += RenderState.FadeSpeed * fFI;
    if (fFade > fFadeTarget)
        fFade = fFadeTarget;
}

void CMenu2D::Render()
{
    tagRENDERSTATE entry;
    BeginBlend(&entry);
    BeginScreen2D();
    if (dwOverlay == OVERLAY_PAUSE)
        DrawBackdrop(fFade);
    SelectFont(hfntMenu ? hfntMenu : GetCurrentFont());
    for (u32 i = 0; i < dwObjects && pObjects; i++)
        if (!pObjects[i].bFound)
            DrawObject(pObjects[i], fFade);
    SelectDefaultFont(1);
    End2D();
    ApplyRenderState(&entry);
    StepFade();
}

// ---- CHowTo ----

CHowTo::CHowTo() : dwPage(0), dwPages(0)
{
}

CHowTo::~CHowTo() = default;

u32 CHowTo::Load(u32 type, const char* path, const char* name)
{
    const u32 loaded = CMenu2D::Load(type, path, name);
    dwPage = 0;
    dwPages = 0;
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        if (strstr(o.szFile, "text"))
            rcText = o.rc;
        if (strstr(o.szFile, "_picture"))
            dwPages++;
        if (strstr(o.szFile, "_body"))
            o.bText = 1;
    }
    if (pLog)
        pLog->Printf(4, "HowTo: %u pages", dwPages);
    return loaded;
}

bool CHowTo::Open(u32 page)
{
    if (!dwPages)
    {
        if (pLog)
            pLog->Printf(3, "HowTo: no tutorial pages, NOT opened");
        return false;
    }
    dwOverlay = OVERLAY_HOWTO;
    dwPage = page < dwPages ? page : dwPages - 1;
    fFade = RenderState.FadeSpeed * fFI;
    fFadeTarget = 1.0f;
    if (pLog)
        pLog->Printf(4, "HowTo: page %u of %u", dwPage + 1, dwPages);
    return true;
}

void CHowTo::Turn(i32 step)
{
    if (!dwPages)
    {
        Close();
        return;
    }
    if (dwPage >= dwPages)
        dwPage = dwPages - 1;
    if (step < 0)
        dwPage = dwPage ? dwPage - 1 : dwPages - 1;
    else
        dwPage = dwPage + 1 < dwPages ? dwPage + 1 : 0;
    if (pLog)
        pLog->Printf(4, "HowTo: page %u of %u", dwPage + 1, dwPages);
}

void CHowTo::Close()
{
    fFade = -1.0f;
    fFadeTarget = 0.0f;
}

void CHowTo::Update()
{
    // Without pages (a missing folder) the overlay closes at once: the state
    // machine sees the fade at 0.
    if (!dwPages)
    {
        fFade = fFadeTarget = 0.0f;
        return;
    }
    if (dwPage >= dwPages)
        dwPage = dwPages - 1;
    CMenu2D::Update();
    u32 number = dwPages;
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        tagLEVELOBJ& o = pObjects[i];
        if (!strstr(o.szFile, "_picture") || !number)
            continue;
        number--;
        o.bFound = number == dwPage ? 0 : 1;
    }
}

void CHowTo::Render()
{
    tagRENDERSTATE entry;
    BeginBlend(&entry);
    BeginScreen2D();
    DrawBackdrop(fFade);
    SelectFont(hfntDialog ? hfntDialog : GetCurrentFont());
    const u32 white = WithAlphaByte(0x00FFFFFFu, Alpha(fFade, 255.0f));
    const tagLEVELOBJ* page = nullptr;
    for (u32 i = 0; i < dwObjects && pObjects; i++)
    {
        const tagLEVELOBJ& o = pObjects[i];
        if (o.bDummy || o.bFound)
            continue;
        if (!o.bText && o.htex)
            DrawQuad2D(o.htex, (f32)o.rc.left, (f32)o.rc.top, RectWidthF(o.rc), RectHeightF(o.rc), 0.0f, 0.0f, 1.0f,
                       1.0f, white);
        if (!page && strstr(o.szFile, "_picture"))
            page = &o;
    }
    if (page)
    {
        char key[32], text[1024];
        snprintf(key, sizeof(key), "IDS_HOWTO%u", dwPage + 1);
        SafeCopy(text, sizeof(text), GetText(key, 1));
        WordWrap(text, 0.9f * RectWidthF(rcText));
        f32 top = (f32)rcText.top + 0.125f * RectHeightF(rcText);
        DrawCentred(text, (f32)rcText.left, RectWidthF(rcText), top, white);
        if (page->bText)
        {
            snprintf(key, sizeof(key), "IDS_HOWTO%uBODY", dwPage + 1);
            SafeCopy(text, sizeof(text), GetText(key, 1));
            WordWrap(text, 0.9f * RectWidthF(page->rc));
            DrawCentred(text, (f32)page->rc.left, RectWidthF(page->rc), (f32)page->rc.top, white);
        }
    }
    SelectDefaultFont(1);
    End2D();
    ApplyRenderState(&entry);
    StepFade();
}
