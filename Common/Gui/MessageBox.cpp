/*
 * Shows one modal message box at a time from a single static record. ShowMessageBox fills the
 * record, makes the nine-patch panel and button, wraps the text with the style's font, installs
 * DrawMessageBox as the drawing hook and runs the modal loop. Each frame DrawMessageBox draws the
 * dimmed screen, panel, title, text and up to two buttons and reads the pointer and Enter/Esc only
 * once fully faded in. It answers through OSEnv.dwMsgResult and the callback, fades out, and then
 * Close frees the pictures and clears the flags.
 */
#include "Gui/MessageBox.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/Math.h"
#include "Gui/GuiWidgets.h"
#include "Gui/NinePatch.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/StatusInfo.h"
#include "System/Input.h"
#include "System/OSWrap.h"
#include "System/Product.h"

#include <cmath>
#include <cstring>

namespace
{
struct tagMSGBOX
{
    u32 dwType;
    u32 dwButtons;
    u32 bFirstPressed, bSecondPressed;
    // fFade steps toward fFadeTarget by FadeSpeed × fFI on each draw; 1 means fully shown.
    f32 fFade, fFadeTarget;
    CNinePatch* pPanel;
    CNinePatch* pButton;
    char szTitle[256];
    char szText[1024];
    // An empty second label means a box with one button, and an empty first one means no buttons.
    char szLabel[2][32];
    // Enter and Esc as seen last frame: only a press while the box is shown
    // answers it, never a key held when it opened.
    u8 bKeyWasDown[2];
};
// The style (font, colours, flags, wrap width) is MsgBoxStyle.
tagMSGBOX MsgBox = {0, 0, 0, 0, 0.0f, 0.0f, nullptr, nullptr, "", "", {"", ""}, {0, 0}};

// Screen fractions: a panel 40% wide and 30% tall, centred.
const RECTF kPanel = {0.3f, 0.35f, 0.7f, 0.65f};
const f32 kButtonW = 0.125f, kButtonH = 0.0625f;
const u8 kKeys[2] = {SC_ENTER, SC_ESCAPE};

u32 FadedAlpha(u32 colour, f32 fade)
{
    // Scales the alpha byte alone: 0xC0 alpha at fade 0.5 becomes 0x60.
    return (colour & 0x00FFFFFFu) | ((u32)((f32)(colour >> 24) * fade) << 24);
}

bool Swapped()
{
    // On the platforms in this mask the two buttons trade places.
    return (OSEnv.dwPlatform & MB_SWAP_PLATFORMS) != 0;
}

// The button rectangles (fractions of the screen); the count of buttons.
u32 ButtonRects(RECTF* rc)
{
    const u32 n = MsgBox.szLabel[1][0] ? 2 : (MsgBox.szLabel[0][0] ? 1 : 0);
    const f32 top = kPanel.bottom - 1.25f * kButtonH;
    const f32 pw = kPanel.right - kPanel.left;
    for (u32 i = 0; i < n; ++i)
    {
        // With the panel 0.4 wide, one button is centred at 0.5 and two at 0.4 and 0.6, all with
        // their top at 0.65 - 0.078125 = 0.571875.
        const f32 cx = kPanel.left + pw * (n == 1 ? 0.5f : (i == 0 ? 0.25f : 0.75f));
        rc[i] = RECTF{cx - kButtonW * 0.5f, top, cx + kButtonW * 0.5f, top + kButtonH};
    }
    return n;
}

void DrawCentred(const char* text, f32 cx, f32 y, u32 colour)
{
    f32 size[2];
    MeasureText(text, size, 0);
    DrawText(cx - size[0] * 0.5f, y, 0.0f, colour, text);
}

void Answer(u32 yes)
{
    // Stores the answer and calls the callback, then starts the fade-out; Close only runs once the
    // fade reaches 0.
    OSEnv.dwMsgResult = (i32)yes;
    if (OSEnv.pfnMsgBoxDone)
        OSEnv.pfnMsgBoxDone((i32)yes);
    MsgBox.bFirstPressed = MsgBox.bSecondPressed = 0;
    MsgBox.fFadeTarget = 0.0f;
}

void Close()
{
    delete MsgBox.pPanel;
    delete MsgBox.pButton;
    MsgBox.pPanel = MsgBox.pButton = nullptr;
    // Clearing bMsgBox lets the next ShowMessageBox open a box again.
    OSEnv.bMsgBox = 0;
    OSEnv.bModal = 0;
    pfnDrawMessageBox = nullptr;
    if (pLog)
        pLog->Printf(4, "ShowMessageBox: closed, answer %d", OSEnv.dwMsgResult);
}
} // namespace

void SetMessageBoxStyle(HFNT font, u32 panelColour, u32 textColour, u32 fontFlags, f32 widthFraction)
{
    MsgBoxStyle.hFont = font;
    // The status toast is written in the box's font.
    SetStatusFont(font);
    MsgBoxStyle.dwPanelColour = panelColour;
    MsgBoxStyle.dwTextColour = textColour;
    MsgBoxStyle.dwFontFlags = fontFlags;
    MsgBoxStyle.fWidth = widthFraction;
}

void ShowMessageBox(const char* text, u32 type, u32 buttons, PFNMSGBOXDONE callback)
{
    // A second box while one is open is refused, not queued.
    if (OSEnv.bMsgBox)
    {
        if (pLog)
            pLog->Printf(3, "ShowMessageBox: a box is open, the new one is NOT shown");
        return;
    }
    tagMSGBOX& b = MsgBox;
    b.dwType = type;
    b.dwButtons = buttons;
    b.fFade = 0.0f;
    b.fFadeTarget = 1.0f;
    OSEnv.bMsgBox = 1;
    // -1 until the box is answered.
    OSEnv.dwMsgResult = -1;
    OSEnv.pfnMsgBoxDone = callback;
    b.bFirstPressed = b.bSecondPressed = 0;
    // Made per box and deleted in Close.
    b.pPanel = new CNinePatch("Data/Res/Tex/Msg");
    b.pButton = new CNinePatch("Data/Res/Tex/Btn");

    CopyUtf8(b.szText, sizeof(b.szText), text);
    HFNT oldFont = GetCurrentFont();
    SelectFont(MsgBoxStyle.hFont);
    u32 oldFlags = SetFontFlags(MsgBoxStyle.dwFontFlags);
    // The wrap width is a fraction of the screen width in pixels, measured with the box's font and
    // flags; the caller's font and flags are restored afterward.
    WordWrap(b.szText, (f32)OSEnv.dwWidth * MsgBoxStyle.fWidth);
    SetFontFlags(oldFlags);
    SelectFont(oldFont);

    static const char* const titles[] = {nullptr, "Info", "Question", "Error!"};
    // A notice or an unknown type gets the product code as its title; the other types index
    // titles.
    if (type == MB_NOTICE || type > MB_ERROR)
        CopyUtf8(b.szTitle, sizeof(b.szTitle), szProductCode);
    else
        CopyUtf8(b.szTitle, sizeof(b.szTitle), GetText(titles[type], 1));
    const char* first = "OK";
    // Yes/No and OK/Cancel give two buttons; any other value gives a single OK.
    const char* second = buttons == MB_YESNO ? "No" : (buttons == MB_OKCANCEL ? "Cancel" : nullptr);
    if (buttons == MB_YESNO)
        first = "Yes";
    if (second && Swapped())
    {
        const char* t = first;
        first = second;
        second = t;
    }
    CopyUtf8(b.szLabel[0], sizeof(b.szLabel[0]), GetText(first, 1));
    CopyUtf8(b.szLabel[1], sizeof(b.szLabel[1]), second ? GetText(second, 1) : "");
    // Keys already held now are recorded, so that they do not answer the box at once.
    for (int k = 0; k < 2; ++k)
        b.bKeyWasDown[k] = pInput && (pInput->bKeys[kKeys[k]] & 0x80) ? 1 : 0;

    // The modal loop's drawing reaches the box through this hook.
    pfnDrawMessageBox = DrawMessageBox;
    ResetFrameClock();
    ModalLoop(OSEnv.pfnUpdate, OSEnv.pfnRender, 1);
    // A quit request ends the loop with the box still open.
    if (OSEnv.bMsgBox)
        Close();
}

bool MessageBoxShown()
{
    // True only when fully faded in and not fading out.
    return OSEnv.bMsgBox && MsgBox.fFade == 1.0f && MsgBox.fFadeTarget == 1.0f;
}

void DrawMessageBox()
{
    if (!OSEnv.bMsgBox)
        return;
    tagMSGBOX& b = MsgBox;
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    const bool shown = b.fFade == 1.0f;
    const u32 panel = FadedAlpha(MsgBoxStyle.dwPanelColour, b.fFade);
    const u32 textColour = FadedAlpha(MsgBoxStyle.dwTextColour, b.fFade);

    tagRENDERSTATE saved, state;
    GetRenderState(&saved);
    state = saved;
    // Blending on and depth off for the overlay; the caller's state is restored after the text.
    state.dwBlendMode = 1;
    state.bDepthTest = 0;
    state.bDepthWrite = 0;
    state.bTexturing = 1;
    ApplyRenderState(&state);
    Begin2D(0.0f, sw, 0.0f, sh);
    // A black veil whose alpha grows with the fade, up to 192: half faded in gives 96.
    DrawQuad2D(htexWhite, 0.0f, 0.0f, sw, sh, 0.0f, 0.0f, 1.0f, 1.0f, (u32)std::lround(b.fFade * 192.0f) << 24);
    if (b.pPanel)
        b.pPanel->DrawRect(&kPanel, panel);

    RECTF rc[2];
    const u32 n = ButtonRects(rc);
    f32 labelScale[2] = {1.0f, 1.0f};
    const tagPOINTERSTATE* p = pInput ? &pInput->State[0] : nullptr;
    for (u32 i = 0; i < n; ++i)
    {
        const f32 pt[2] = {p ? p->fx : -1.0f, p ? p->fy : -1.0f};
        const bool inside = PtInRectF(pt, &rc[i]);
        RECTF r = rc[i];
        // Once shown, a press inside a button shrinks it by 1/512 on each side and draws its label
        // at 0.9.
        if (shown && p && p->bPressed && inside)
        {
            InflateRectF(&r, -1.0f / 512.0f, -1.0f / 512.0f);
            labelScale[i] = 0.9f;
        }
        // A release sets each button's flag from whether the pointer was inside it, so releasing
        // outside clears it.
        if (shown && p && p->bReleased)
            (i == 0 ? b.bFirstPressed : b.bSecondPressed) = inside ? 1 : 0;
        if (b.pButton)
            b.pButton->DrawRect(&r, panel);
    }
    End2D();

    HFNT oldFont = GetCurrentFont();
    SelectFont(MsgBoxStyle.hFont);
    u32 oldFlags = SetFontFlags(MsgBoxStyle.dwFontFlags);
    const f32 cx = sw * (kPanel.left + kPanel.right) * 0.5f;
    // At a height of 720 pixels the title's top is at 0.35 × 1.025 × 720 ≈ 258 pixels.
    DrawCentred(b.szTitle, cx, sh * kPanel.top * 1.025f, textColour);
    f32 size[2];
    const f32 offset = MeasureText(b.szText, size, 0);
    // The text block is centred on 40% of the panel's height, at 0.47 of the screen height.
    DrawText(cx - size[0] * 0.5f, sh * (kPanel.top + 0.4f * (kPanel.bottom - kPanel.top)) - size[1] * 0.5f - offset,
             0.0f, textColour, b.szText);
    for (u32 i = 0; i < n; ++i)
    {
        SetFontScale(labelScale[i]);
        f32 ls[2];
        const f32 lo = MeasureText(b.szLabel[i], ls, 0);
        DrawText(sw * (rc[i].left + rc[i].right) * 0.5f - ls[0] * 0.5f,
                 sh * (rc[i].top + rc[i].bottom) * 0.5f - ls[1] * 0.5f - lo, 0.0f, textColour, b.szLabel[i]);
    }
    SetFontScale(1.0f);
    SetFontFlags(oldFlags);
    SelectFont(oldFont);
    ApplyRenderState(&saved);

    // Enter answers as the yes or OK button, Esc as no or cancel.
    u32 keyAnswer = 0; // 1 Enter, 2 Esc
    for (int k = 0; k < 2; ++k)
    {
        const u8 down = pInput && (pInput->bKeys[kKeys[k]] & 0x80) ? 1 : 0;
        // A key counts only on the frame it goes down, and only once shown; Enter is checked
        // first, so it wins when both go down together.
        if (down && !b.bKeyWasDown[k] && shown && !keyAnswer)
            keyAnswer = (u32)k + 1;
        b.bKeyWasDown[k] = down;
    }
    if (keyAnswer == 2)
        OSEnv.dwKeyBack = 0; // the back key went to the box
    // Only while not already fading out, so the box answers only once.
    if (b.fFadeTarget == 1.0f && (b.bFirstPressed || b.bSecondPressed || keyAnswer))
    {
        // A single button always answers 0; with two, Enter is 1 and Esc 0, and a release on the
        // left button answers 1 unless the buttons are swapped, in which case the right button's
        // flag gives the answer.
        if (n < 2)
            Answer(0);
        else if (keyAnswer)
            Answer(keyAnswer == 1);
        else
            Answer(Swapped() ? b.bSecondPressed : b.bFirstPressed);
    }

    // The same step serves fading in and fading out.
    const f32 step = RenderState.FadeSpeed * fFI;
    if (b.fFade < b.fFadeTarget)
    {
        b.fFade = std::fmin(b.fFade + step, b.fFadeTarget);
        // From the next frame on the box takes answers: said in the log, for
        // whoever drives the program from outside.
        if (b.fFade == 1.0f && pLog)
            pLog->Printf(4, "ShowMessageBox: shown, takes answers");
    }
    else if (b.fFade > b.fFadeTarget)
        b.fFade = std::fmax(b.fFade - step, b.fFadeTarget);
    // Close runs on the frame the fade-out reaches 0 and clears bMsgBox, which ShowMessageBox
    // checks after its loop.
    if (b.fFadeTarget == 0.0f && b.fFade == 0.0f)
        Close();
}
