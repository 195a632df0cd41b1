/*
 * Implements the dialog widgets. CImage lays out up to three picture slots from their texture
 * sizes over the design size, picks the slot for its current state and draws it with the shadow,
 * pop-in and scroll effects. It draws its caption in pixels between End2D and Begin2D.
 * CImageButton turns pointer presses and releases over its hit rectangle into event bits for the
 * dialog's callback, CImageProgress draws a bar over its picture, and CImageTable owns a table
 * view and sends it the table's row actions. Layout sets the slots and rc, which FitAspect, Move
 * and Scale then adjust, and each Draw advances the widget's fAnimTime.
 */
#include "Gui/GuiWidgets.h"
#include "Core/Clock.h"
#include "Gui/GuiDialog.h"
#include "Gui/TableView.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderDevice.h"
#include "Render/Texture.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "Render/RenderTarget.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

// Draw adds fFI times this to fAnimTime, so with fFI at 1 a widget's clock reaches 1 after 20
// draws.
f32 GuiAnimSpeed = 0.05f;

namespace
{
// The pop-in pulse: period and amplitude.
const f32 kPulsePeriod = 1.0f;
// DrawnRect multiplies Impulse's value by this to get the picture's size factor.
const f32 kPulseAmplitude = 1.1f;

u32 Alpha(u32 colour)
{
    return colour >> 24;
}

// Keeps the colour's low 24 bits and puts alpha in the top byte: WithAlpha(0xFF336699, 0x80) gives
// 0x80336699.
u32 WithAlpha(u32 colour, u32 alpha)
{
    return (colour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}

// The wrapped caption fitted to the width of its area, into out: a line
// wider than the area is cut at its end with "...". While text is typed
// (caretW above 0) the last line, where the caret stands, shows its end
// instead, with room for the caret after it. lastW gets the last line's
// width, lines the number of lines.
void FitCaptionLines(const char* text, char* out, size_t outSize, f32 areaW, f32 caretW, f32* lastW, u32* lines)
{
    // Bytes written to out so far, not counting the terminator.
    size_t used = 0;
    *lines = 0;
    *lastW = 0.0f;
    out[0] = 0;
    for (const char* line = text;;)
    {
        const char* end = strchr(line, '\n');
        const size_t len = end ? (size_t)(end - line) : strlen(line);
        // A cut line is at most three bytes longer than the line.
        char fitted[GUI_CAPTION_LEN + 4];
        // A line of 256 bytes or more is cut to 255 bytes, and fitted has four bytes beyond the
        // caption length for FitTextWidth's "...".
        const size_t keep = len < GUI_CAPTION_LEN ? len : GUI_CAPTION_LEN - 1;
        memcpy(fitted, line, keep);
        fitted[keep] = 0;
        // Only the line with no newline after it, the last one, gets the caret's room taken from
        // its width.
        const bool typing = caretW > 0.0f && !end;
        *lastW = FitTextWidth(fitted, sizeof(fitted), typing ? areaW - caretW : areaW, typing ? 1 : 0);
        const size_t n = strlen(fitted);
        // The 2 covers the separating newline and the terminator; once a line does not fit, it and
        // all later lines are dropped.
        if (used + n + 2 > outSize)
            break;
        if (*lines)
            out[used++] = '\n';
        // Copies the line's terminator too, so out stays terminated after each line.
        memcpy(out + used, fitted, n + 1);
        used += n;
        ++*lines;
        if (!end)
            break;
        line = end + 1;
    }
}

HTEX LoadPicture(const char* name)
{
    // A missing or empty name leaves the slot empty (null handle).
    if (!name || !*name)
        return nullptr;
    HTEX t = LoadTexture(name, 0, nullptr);
    if (t)
    {
        SetTextureWrapS(t, GL_CLAMP_TO_EDGE);
        SetTextureWrapT(t, GL_CLAMP_TO_EDGE);
    }
    return t;
}

// Tests the pointer's fx, fy against rc directly, so both must be in the same normalised units.
bool PointerIn(u32 pointer, const RECTF& rc)
{
    const tagPOINTERSTATE& p = pInput->State[pointer];
    const f32 pt[2] = {p.fx, p.fy};
    return PtInRectF(pt, &rc);
}
} // namespace

bool CopyUtf8(char* dst, size_t size, const char* src)
{
    if (!dst || size == 0)
        return false;
    if (!src)
        src = "";
    size_t n = strlen(src);
    // True only when the whole string and its terminator fit.
    bool fits = n < size;
    if (!fits)
    {
        n = size - 1;
        // Back over continuation bytes to the start of the cut character, so
        // that no partial sequence remains.
        size_t start = n;
        // src[n] is the first byte left out; if it is a continuation byte, the character it
        // belongs to began earlier and is dropped whole. With "é" (two bytes) and size 2, n goes
        // from 1 back to 0 and dst is empty.
        while (start > 0 && ((u8)src[start] & 0xC0) == 0x80)
            --start;
        n = start;
    }
    memcpy(dst, src, n);
    dst[n] = 0;
    return fits;
}

void FitAspectPair(f32* pair, f32 aspect)
{
    if (!pair)
        return;
    // With aspect 1.5 the pair (0.3, 0.2) becomes (0.2, 0.2); with aspect 0.75 it becomes (0.3,
    // 0.15). A null pair is left alone.
    if (aspect >= 1.0f)
        pair[0] /= aspect;
    else
        pair[1] *= aspect;
}

void FitAspectSize(f32* rect, f32 aspect)
{
    // rect + 2 is the width and height of (x, y, w, h).
    if (rect)
        FitAspectPair(rect + 2, aspect);
}

// ---------------------------------------------------------------------------
// CImage

CImage::CImage() : fAnimTime(0.0f), prev(nullptr), next(nullptr)
{
    // fAnimTime and the links are set only here, since ResetFields leaves them.
    ResetFields();
}

CImage::~CImage()
{
    CImage::Release();
}

void CImage::ResetFields()
{
    dwID = dwKind = dwFlags = dwState = bChecked = bHeld = 0;
    rc = RECTF{0, 0, 0, 0};
    fTextX = fTextY = 0.0f;
    fTextScale = 1.0f;
    dwColour = 0xFFFFFFFFu;
    szCaption[0] = 0;
    // A zero handle marks an empty slot, which Layout skips.
    memset(Images, 0, sizeof(Images));
}

void CImage::Init(u32 id, u32 flags, u32 kind, f32 textX, f32 textY, f32 textScale, const char* text,
                  const char* pic1, const char* pic2, const char* pic3)
{
    dwID = id;
    dwFlags = flags;
    dwKind = kind;
    fTextX = textX;
    fTextY = textY;
    fTextScale = textScale;
    SetCaption(text);
    const char* pics[3] = {pic1, pic2, pic3};
    // Slots whose name is missing stay empty.
    for (int i = 0; i < 3; ++i)
        Images[i].htex = LoadPicture(pics[i]);
}

void CImage::Release()
{
    for (tagGUIIMAGE& img : Images)
        ReleaseTexture(img.htex);
    ResetFields();
}

void CImage::SetCaption(const char* text)
{
    CopyUtf8(szCaption, sizeof(szCaption), text);
}

u32 CImage::HandleInput(CGuiDialog*)
{
    // Plain pictures and progress bars always let the input pass go on.
    return 1;
}

void CImage::Layout(f32 x, f32 y, f32 aspect)
{
    // The hit rectangle spans the largest of the filled slots, all placed with their top-left at
    // x, y.
    f32 w = 0.0f, h = 0.0f;
    for (tagGUIIMAGE& img : Images)
    {
        if (!img.htex)
            continue;
        img.x = x;
        img.y = y;
        img.u = img.htex->fUScale;
        img.v = img.htex->fVScale;
        // A 512 x 256 texture with u 0.75 and v 1 at a design size of 1280 x 720 gets width 0.3
        // and height about 0.356; at aspect 1.5 the width becomes 0.2.
        img.width = (f32)img.htex->dwWidth * img.u / fGuiDesignWidth;
        img.height = (f32)img.htex->dwHeight * img.v / fGuiDesignHeight;
        if (aspect < 1.0f)
            img.height *= aspect;
        else
            img.width /= aspect;
        if (img.width > w)
            w = img.width;
        if (img.height > h)
            h = img.height;
    }
    SetRectF(&rc, x, y, x + w, y + h);
}

void CImage::FitAspect(f32 aspect)
{
    // Moves every slot's position, empty ones included; rc keeps its values.
    for (tagGUIIMAGE& img : Images)
    {
        if (aspect >= 1.0f)
            img.x /= aspect;
        else
            img.y *= aspect;
    }
}

void CImage::Move(f32 dx, f32 dy)
{
    // Shifts the hit rectangle and every slot by the same amount, so they stay together.
    OffsetRectF(&rc, dx, dy);
    for (tagGUIIMAGE& img : Images)
    {
        img.x += dx;
        img.y += dy;
    }
}

void CImage::Scale(f32 s)
{
    // Grows or shrinks from the top-left corner, which stays put for both rc and the slots.
    rc.right = rc.left + (rc.right - rc.left) * s;
    rc.bottom = rc.top + (rc.bottom - rc.top) * s;
    for (tagGUIIMAGE& img : Images)
    {
        img.width *= s;
        img.height *= s;
    }
}

tagGUIIMAGE* CImage::GetImage()
{
    // Disabled always shows the third slot, whatever the kind or check state.
    if (dwState == GUI_DISABLED)
        return &Images[2];
    if (dwKind != GUI_CHECK && dwKind != GUI_RADIO)
        return &Images[dwState == GUI_PRESSED ? 1 : 0];
    // Check boxes and radio buttons show their check state; while bHeld is set and the widget is
    // pressed, they show the opposite slot, the look a release would give.
    if (!bHeld)
        return &Images[bChecked ? 1 : 0];
    // The toggled look while the pointer is down over it.
    if (bChecked)
        return &Images[dwState == GUI_PRESSED ? 0 : 1];
    return &Images[dwState == GUI_PRESSED ? 1 : 0];
}

void CImage::GetImageRect(RECTF* out)
{
    if (!out)
        return;
    const tagGUIIMAGE* img = GetImage();
    SetRectF(out, img->x, img->y, img->x + img->width, img->y + img->height);
}

f32 CImage::DrawnRect(const tagGUIIMAGE* img, f32* x, f32* y, f32* w, f32* h)
{
    f32 s = 1.0f;
    // The factor is 1 unless the widget pops in.
    if (dwFlags & GUIF_POPIN)
    {
        s = Impulse(fAnimTime, kPulsePeriod) * kPulseAmplitude;
        // A negative factor, or a NaN, is clamped to 0.
        if (!(s > 0.0f))
            s = 0.0f;
        // Overshoots to the amplitude and settles at full size.
        if (fAnimTime >= 1.0f / kPulsePeriod && s <= 1.0f)
            s = 1.0f;
        else
            NoteScreenMotion();
    }
    *w = img->width * s;
    *h = img->height * s;
    *x = img->x + (img->width - *w) * 0.5f;
    *y = img->y + (img->height - *h) * 0.5f;
    // The scaled rectangle stays centred on the slot: a width of 0.2 at factor 0.5 draws 0.1 wide,
    // starting 0.05 to the right.
    return s;
}

void CImage::Draw(u32 colour)
{
    const u32 alpha = Alpha(colour);
    const u32 shadow = WithAlpha(0, alpha / 2);
    const bool disabled = dwState == GUI_DISABLED;
    if (disabled)
        colour = WithAlpha((colour & 0x00FEFEFEu) >> 1, alpha);
    const tagGUIIMAGE* img = GetImage();
    f32 x, y, w, h;
    const f32 s = DrawnRect(img, &x, &y, &w, &h);

    if (img->htex)
    {
        if ((dwFlags & GUIF_SHADOW) && !disabled)
        {
            const bool pressed = dwState == GUI_PRESSED;
            // The shadow sits 2% of the width right and 3% of the height down, half as far while
            // pressed.
            const f32 ox = (pressed ? 0.01f : 0.02f) * w, oy = (pressed ? 0.015f : 0.03f) * h;
            DrawQuad2D(img->htex, x + ox, y + oy, w, h, 0.0f, 0.0f, 1.0f, 1.0f, shadow);
        }
        // DrawQuad2D scales the coordinates by the texture's u/v itself, so
        // the used part of the picture is 0..1 here.
        f32 u0 = 0.0f, u1 = 1.0f;
        if ((dwFlags & GUIF_SCROLL) && img->u > 0.0f)
        {
            // The offset is divided by u because DrawQuad2D multiplies by it again; u1 stays one
            // full used width past u0.
            u0 = std::fmod(fAnimTime * 0.005f, 1.0f) / img->u;
            u1 = u0 + 1.0f;
        }
        DrawQuad2D(img->htex, x, y, w, h, u0, 0.0f, u1, 1.0f, colour);
    }

    // An empty caption is still drawn when a caret is shown, so an empty field shows the caret.
    if (szCaption[0] || (dwFlags & GUIF_CARET))
        DrawCaption(colour, x, y, w, h, s);
    // The clock advances only when the widget is drawn.
    fAnimTime += fFI * GuiAnimSpeed;
}

void CImage::DrawCaption(u32 colour, f32 x, f32 y, f32 w, f32 h, f32 s)
{
    // The caption is drawn in pixels, so the 0..1 batch is ended here and begun again at the end.
    End2D();
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    f32 left = sw * (x + w * fTextX);
    f32 top = sh * (y + h * fTextY);
    // A label beside its picture (fTextX above 1) has no area of its own:
    // it is neither wrapped nor centred across.
    const f32 areaW = (1.0f - fTextX) * w * sw;
    // With w 0.2, fTextX 0.1 and a 1280-pixel screen, areaW is 0.9 × 0.2 × 1280 = 230.4 pixels.
    const f32 areaH = (1.0f - fTextY) * h * sh;
    // The per-widget scale, the pop-in factor and the global text scale together set the letter
    // size.
    SetFontScale(fTextScale * s * GuiTextScale);

    char wrapped[GUI_CAPTION_LEN];
    memcpy(wrapped, szCaption, sizeof(wrapped));
    // Forces a terminator into the working copy so that WordWrap sees a terminated string.
    wrapped[sizeof(wrapped) - 1] = 0;
    if (!(dwFlags & GUIF_NO_WRAP) && areaW > 0.0f)
        WordWrap(wrapped, areaW);
    // The text stays inside its area: a word or a line without a break that
    // is wider is cut, and while text is typed its end shows, where the
    // caret stands. The caret is part of the text then: centred with it.
    const bool caret = (dwFlags & GUIF_CARET) != 0;
    f32 caretW = 0.0f, size[2];
    if (caret)
    {
        MeasureText("_", size, 0);
        caretW = size[0];
    }
    // Each fitted line can be up to three bytes longer than its source line, so the buffer has
    // room to spare.
    char text[GUI_CAPTION_LEN * 4];
    f32 lastW = 0.0f;
    u32 lines = 1;
    if (areaW > 0.0f)
        FitCaptionLines(wrapped, text, sizeof(text), areaW, caretW, &lastW, &lines);
    else
    {
        memcpy(text, wrapped, sizeof(wrapped));
        MeasureText(text, size, 0);
        lastW = size[0];
    }
    // An empty result becomes one empty line, so that MeasureText and the caret row have one line
    // to work with.
    if (!text[0])
    {
        strcpy(text, "\n");
        lines = 1;
        lastW = 0.0f;
    }
    const f32 offset = MeasureText(text, size, 0);
    f32 blockW = size[0];
    // The caret counts toward the block's width when the last line plus the caret is the widest
    // part, so centring leaves room for it.
    if (caret && lastW + caretW > blockW)
        blockW = lastW + caretW;
    if ((dwFlags & GUIF_CENTRE_X) && areaW > 0.0f)
        left += (areaW - blockW) * 0.5f;
    if ((dwFlags & GUIF_CENTRE_Y) && areaH > 0.0f)
        top += (areaH - size[1]) * 0.5f;
    const bool disabled = dwState == GUI_DISABLED;
    u32 alpha = Alpha(colour);
    if (disabled)
        alpha /= 4;
    const u32 textColour = WithAlpha(dwColour, alpha);
    const u32 savedFlags = GetFontFlags();
    if (dwFlags & GUIF_SHADOW)
        SetFontFlags(savedFlags | FONT_SHADOW);
    if (dwState == GUI_PRESSED)
    {
        // Pressed text shifts one pixel right and down.
        left += 1.0f;
        top += 1.0f;
    }
    DrawText(left, top - offset, 0.0f, textColour, text);
    if (caret)
    {
        // Right after the last line's text.
        const f32 blink = 0.5f + 0.5f * std::sin(std::fmod(fAnimTime, 6.2831853f));
        const u32 caretAlpha = (u32)((f32)Alpha(textColour) * blink);
        // The caret sits lines - 1 line heights below the first line, after the last line's width.
        const f32 caretY = top - offset + (f32)(lines - 1) * GetFontLineHeight(nullptr);
        DrawText(left + lastW, caretY, 0.0f, WithAlpha(textColour, caretAlpha), "_");
    }
    if (dwFlags & GUIF_SHADOW)
        SetFontFlags(savedFlags);
    SetFontScale(1.0f);
    // Restores the 0..1 batch the dialog draws its other widgets in.
    Begin2D(0.0f, 1.0f, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------
// CImageButton

u32 CImageButton::HandleInput(CGuiDialog* dialog)
{
    // The state is reset on every pass and is pressed only in a frame whose pointer press lands
    // inside rc.
    dwState = GUI_NORMAL;
    if (!pInput)
        return 1;
    // Pointer 0 gives the bits 0x1, 0x2 (and the double tap), pointer 1 0x4
    // and 0x8; a pointer down over the widget presses it, a release over it
    // toggles its check.
    u32 bits = 0;
    for (u32 p = 0; p < 2; ++p)
    {
        if (!PointerIn(p, rc))
            continue;
        if (pInput->State[p].bPressed)
        {
            dwState = GUI_PRESSED;
            bHeld = 1;
            bits |= p ? GUIE_DOWN1 : GUIE_DOWN0;
        }
        if (pInput->State[p].bReleased)
        {
            bits |= p ? GUIE_CLICK1 : GUIE_CLICK0;
            // Each release over the widget flips bChecked, whatever its kind.
            bChecked = !bChecked;
        }
        if (!p && pInput->bDoubleTap)
            bits |= GUIE_DOUBLETAP;
    }
    if (!bits)
        return 1;
    // Cleared before the callback: it may delete the dialog and this widget.
    bHeld = 0;
    // The callback's result goes back to the input pass, where 0 stops it; without a dialog the
    // pass goes on.
    return dialog ? dialog->Send(this, GUIMSG_WIDGET, bits) : 1;
}

// ---------------------------------------------------------------------------
// CImageProgress

CImageProgress::CImageProgress() : dwValue(0), dwMax(100), dwBarColour(0xFFFFFFFFu)
{
}

void CImageProgress::Release()
{
    CImage::Release();
    // Back to the constructor's values after the base fields reset.
    dwValue = 0;
    dwMax = 100;
    dwBarColour = 0xFFFFFFFFu;
}

f32 CImageProgress::Fraction() const
{
    if (dwMax == 0)
        return 0.0f;
    f32 f = (f32)dwValue / (f32)dwMax;
    // 30 of 120 gives 0.25; a value past the maximum, such as 150 of 100, gives 1.
    return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

void CImageProgress::Draw(u32 colour)
{
    const bool disabled = dwState == GUI_DISABLED;
    const u32 alpha = Alpha(colour);
    // Only the picture is dimmed when disabled; the bar keeps the full alpha, and no pop-in,
    // caption or clock step applies here.
    const u32 picColour = disabled ? WithAlpha(colour, alpha / 4) : colour;
    const tagGUIIMAGE* img = GetImage();
    if (img->htex)
        DrawQuad2D(img->htex, img->x, img->y, img->width, img->height, 0.0f, 0.0f, 1.0f, 1.0f, picColour);
    const f32 w = img->width, h = img->height;
    // The bar keeps the same inset on the left and right and the same inset at top and bottom; its
    // width is that inner width times Fraction.
    DrawQuad2D(htexWhite, img->x + 0.008908686f * w, img->y + 0.13333334f * h, Fraction() * (w - 0.017817372f * w),
               h - 0.26666668f * h, 0.0f, 0.0f, 1.0f, 1.0f, WithAlpha(dwBarColour, alpha));
}

// ---------------------------------------------------------------------------
// CImageTable

CImageTable::CImageTable() : pTable(nullptr)
{
}

CImageTable::~CImageTable()
{
    // Deletes the table view and releases the textures when the widget is destroyed.
    CImageTable::Release();
}

void CImageTable::Init(u32 id, u32 flags, u32 kind, f32 textX, f32 textY, f32 textScale, const char* text,
                       const char* pic1, const char* pic2, const char* pic3)
{
    CImage::Init(id, flags, kind, textX, textY, textScale, text, pic1, pic2, pic3);
    // The table view is created only once; Init after Release makes a new one, since Release
    // deletes it.
    if (!pTable)
        pTable = new CTableView();
}

void CImageTable::Release()
{
    CImage::Release();
    delete pTable;
    pTable = nullptr;
}

u32 CImageTable::HandleInput(CGuiDialog* dialog)
{
    if (!pTable)
        return 1;
    // A row returned by the table has its action sent to the callback as the param of a widget
    // message.
    tagCTVITEM* row = pTable->HandleInput(nullptr);
    if (row && dialog && dialog->pfnCallback)
        return dialog->Send(this, GUIMSG_WIDGET, row->dwAction);
    return 1;
}

void CImageTable::Draw(u32 colour)
{
    CImage::Draw(colour);
    if (!pTable)
        return;
    // The table draws outside the 0..1 batch, which is begun again afterward for the remaining
    // widgets.
    End2D();
    pTable->Draw(nullptr, 0, 1);
    Begin2D(0.0f, 1.0f, 0.0f, 1.0f);
}
