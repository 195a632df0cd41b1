#include "Game/Credits.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Game/GameStates.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <cmath>
#include <cstring>

CCreditsScroller* pCredits;

CCreditsScroller::CCreditsScroller()
    : fMaxWidth(0.0f), fTotalHeight(0.0f), fX(0.0f), fY(0.0f), fLineHeight(0.0f), fStartTime(0.0f), hFont(nullptr),
      fScale(GameProduct() == PRODUCT_QEFA ? 0.8f : 1.0f), fShift(0.0f), fCenter(CREDITS_CENTER),
      fRange(CREDITS_RANGE), fCurve(CREDITS_CURVE), bRunning(0), dwVisible(0), pText(nullptr), dwTextSize(0)
{
}

CCreditsScroller::~CCreditsScroller()
{
    FreeText();
}

void CCreditsScroller::FreeText()
{
    Lines.RemoveAll();
    MemFree(pText);
    pText = nullptr;
    dwTextSize = 0;
    fMaxWidth = fTotalHeight = fLineHeight = 0.0f;
}

void CCreditsScroller::LoadConfig(HFNT font)
{
    hFont = font;
    EnterVirtualResolution();
    CIniFile ini;
    ApplyConfig(ini.LoadPlain(CREDITS_CONFIG_FILE) ? &ini : nullptr);
    LeaveVirtualResolution();
}

void CCreditsScroller::ApplyConfig(CIniFile* ini)
{
    const f32 height = (f32)OSEnv.dwHeight;
    // Band and gain are kept in pixels once read: a second reading starts
    // from the built-in fractions again.
    f32 scale = fScale, shift = fShift, center = CREDITS_CENTER, range = CREDITS_RANGE, curve = CREDITS_CURVE;
    if (ini)
    {
        scale = ini->GetFloat(CREDITS_SECTION, "fScale", scale);
        shift = ini->GetFloat(CREDITS_SECTION, "fShift", shift);
        center = ini->GetFloat(CREDITS_SECTION, "fCenter", center);
        range = ini->GetFloat(CREDITS_SECTION, "fRange", range);
        curve = ini->GetFloat(CREDITS_SECTION, "fCurve", curve);
    }
    // A band that no line ever enters would keep the start from finding the
    // first visible place: such a look is replaced by the built-in one.
    if (!(range > 0.0f) || !(curve > 0.0f) || !(center >= 0.0f && center <= 1.0f) || !std::isfinite(range) ||
        !std::isfinite(curve))
    {
        if (pLog)
            pLog->Printf(3, "Credits: fCenter %g, fRange %g, fCurve %g show no line, the defaults are used",
                         (double)center, (double)range, (double)curve);
        center = CREDITS_CENTER;
        range = CREDITS_RANGE;
        curve = CREDITS_CURVE;
    }
    // A scale or shift that puts the text off the screen or makes it vanish
    // keeps the value the scroller has.
    if (!(scale > 0.0f && scale <= CREDITS_MAX_SCALE))
    {
        if (pLog)
            pLog->Printf(3, "Credits: fScale %g is out of range (above 0 to %g), %g kept", (double)scale,
                         (double)CREDITS_MAX_SCALE, (double)fScale);
        scale = fScale;
    }
    if (!(shift >= -1.0f && shift <= 1.0f))
    {
        if (pLog)
            pLog->Printf(3, "Credits: fShift %g is out of range (-1 to 1), %g kept", (double)shift, (double)fShift);
        shift = fShift;
    }
    fScale = scale;
    fShift = shift;
    fCenter = center * height;
    fRange = range * height;
    fCurve = curve;
}

void CCreditsScroller::MeasureLine(const char* line, f32* size) const
{
    size[0] = size[1] = 0.0f;
    HFNT old = GetCurrentFont();
    if (hFont)
        SelectFont(hFont);
    if (!GetCurrentFont())
        return;
    SetFontScale(fScale);
    // An empty line keeps the height of a line, so that it spaces the text.
    MeasureText(line[0] ? line : " ", size, 0);
    if (!line[0])
        size[0] = 0.0f;
    SetFontScale(1.0f);
    SelectFont(old);
}

bool CCreditsScroller::AddLine(char** cursor)
{
    char* start = cursor ? *cursor : nullptr;
    if (!start || !*start)
        return false;
    char* end = start + strcspn(start, "\r\n");
    char* next = end;
    if (*next == '\r')
        next++;
    if (*next == '\n')
        next++;
    *end = 0;
    *cursor = next;
    _CLLE<char*>* node = Lines.New();
    if (!node)
        return false;
    node->data = start;
    f32 size[2];
    MeasureLine(start, size);
    if (size[0] > fMaxWidth)
        fMaxWidth = size[0];
    fTotalHeight += size[1];
    fLineHeight = size[1];
    return true;
}

bool CCreditsScroller::LoadText(const char* base)
{
    FreeText();
    if (!base || !pXFile)
        return false;
    char name[MAX_PATH_LEN];
    u32 size = 0;
    u8* data = nullptr;
    if (SafePrintf(name, sizeof(name), "%s%s.txt", base, OSEnv.szLangID))
        data = pXFile->ReadAll(name, &size);
    if (!data && SafePrintf(name, sizeof(name), "%s.txt", base))
        data = pXFile->ReadAll(name, &size);
    if (!data)
    {
        if (pLog)
            pLog->Printf(3, "Credits: %s NOT found", name);
        return false;
    }
    if (size > CREDITS_MAX_BYTES)
    {
        if (pLog)
            pLog->Printf(3, "Credits: %s has %u bytes, more than %u: NOT read", name, size, CREDITS_MAX_BYTES);
        MemFree(data);
        return false;
    }
    // The lines point into a terminated copy of the file.
    pText = (char*)MemAlloc((size_t)size + 1);
    if (!pText)
    {
        MemFree(data);
        return false;
    }
    memcpy(pText, data, size);
    pText[size] = 0;
    dwTextSize = size;
    MemFree(data);
    // A zero byte is no text: each one is read as a space, so that the whole
    // file is shown and the lines keep their places.
    u32 zeros = 0, firstZero = 0;
    for (u32 i = 0; i < size; ++i)
        if (!pText[i])
        {
            if (!zeros++)
                firstZero = i;
            pText[i] = ' ';
        }
    if (zeros && pLog)
        pLog->Printf(3, "Credits: %s has %u zero bytes (the first at byte %u), read as spaces", name, zeros,
                     firstZero);
    char* cursor = pText;
    if ((u8)cursor[0] == 0xEF && (u8)cursor[1] == 0xBB && (u8)cursor[2] == 0xBF)
        cursor += 3;
    while (AddLine(&cursor))
    {
    }
    if (pLog)
        pLog->Printf(4, "Credits: %s, %u lines", name, Lines.dwCount);
    return Lines.dwCount > 0;
}

f32 CCreditsScroller::RawAlpha(f32 y) const
{
    return SmoothFalloff(y, fCenter, fRange) * fCurve;
}

f32 CCreditsScroller::Alpha(f32 y) const
{
    const f32 a = RawAlpha(y);
    return a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
}

void CCreditsScroller::Start(u32 run)
{
    bRunning = run;
    dwVisible = 0;
    if (!run)
        return;
    const f32 w = (f32)OSEnv.dwWidth, h = (f32)OSEnv.dwHeight;
    fX = (w - fMaxWidth) * (fShift + 0.5f);
    // The first line starts where it becomes visible; the walk ends at minus
    // the screen height whatever the band.
    fY = h;
    while (RawAlpha(fY) <= 0.0f && fY > -h)
        fY -= 1.0f;
    fStartTime = GetSeconds();
}

void CCreditsScroller::Advance()
{
    if (bRunning)
        fY -= fFI;
}

void CCreditsScroller::Render(u32 colour)
{
    if (!bRunning)
        return;
    if (hFont)
        SelectFont(hFont);
    SetFontScale(fScale);
    SetTextPixelSnap(0);
    dwVisible = 0;
    f32 y = fY;
    for (_CLLE<char*>* line = Lines.pHead; line; line = line->next, y += fLineHeight)
    {
        const u32 alpha = (u32)std::lround(Alpha(y) * 255.0f);
        // A line without alpha adds nothing to the frame.
        if (!alpha)
            continue;
        DrawText(fX, y, 0.0f, (colour & 0x00FFFFFFu) | (alpha << 24), line->data);
        dwVisible++;
    }
    SetTextPixelSnap(1);
    SetFontScale(1.0f);
    SelectDefaultFont(1);
}
