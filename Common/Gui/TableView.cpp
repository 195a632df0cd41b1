/*
 * Keeps the rows in the linked list Items. Each row's texts are copied to the engine heap and
 * freed on removal or Clear, while its pictures are only referenced. RowTop derives a row's
 * position from the view, the cell offset, the scroll and the index, and both HandleInput and
 * DrawRows use it, so taps hit the rows as drawn. HandleInput, once per frame, clears every row's
 * action, scrolls by pointer 0's vertical velocity, and on a tap marks the row under the pointer
 * and runs its callback. DrawRows clips to the view and puts back the caller's scissor, font and
 * font scale.
 */
#include "Gui/TableView.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/Draw2D.h"
#include "Render/Font.h"
#include "Render/RenderDevice.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cmath>

namespace
{
// A heap copy of a text; null for an empty or missing one.
char* CopyText(const char* text)
{
    // An empty text also becomes null, so drawing skips it like a missing one.
    return text && *text ? MemStrDup(text) : nullptr;
}

bool Inside(i32 px, i32 py, i32 x, i32 y, i32 w, i32 h)
{
    // Half-open: the right and bottom edges are outside.
    return px >= x && px < x + w && py >= y && py < y + h;
}

u32 QuarterAlpha(u32 colour)
{
    // Only the alpha byte is divided, for example 0xFF becomes 0x3F, and the other 24 bits stay.
    return (colour & 0x00FFFFFFu) | (((colour >> 24) / 4) << 24);
}
} // namespace

// dwSelection -1 means no row is selected.
CTableView::CTableView()
    : fMargin(0.1f), fFontScale(1.0f), fTitleScale(1.0f), fScroll(0.0f), fScrollFactor(1.0f), dwSelection(-1), bMoving(0),
      bCentreRows(0)
{
    // The view is the middle 6/8 of the screen, for example (160, 90, 960, 540) on 1280 x 720,
    // with rows 540 / 8 = 67 pixels high.
    const i32 w = (i32)OSEnv.dwWidth, h = (i32)OSEnv.dwHeight;
    SetViewRect(w / 8, h / 8, 6 * w / 8, 6 * h / 8);
    SetCellRect(0, 0, rcView[2], rcView[3] / 8);
}

CTableView::~CTableView()
{
    Clear();
}

void CTableView::SetViewRect(i32 x, i32 y, i32 w, i32 h)
{
    rcView[0] = x;
    rcView[1] = y;
    rcView[2] = w;
    rcView[3] = h;
}

void CTableView::SetCellRect(i32 x, i32 y, i32 w, i32 h)
{
    rcCell[0] = x;
    rcCell[1] = y;
    rcCell[2] = w;
    rcCell[3] = h;
}

void CTableView::SetCellHeight(i32 h)
{
    rcCell[3] = h;
}

void CTableView::SetScroll(f32 offset)
{
    // Example: 20 rows of 60 in a 540 view allow at most 1200 - 540 = 660. A list shorter than the
    // view cannot scroll.
    f32 max = (f32)Items.dwCount * (f32)rcCell[3] - (f32)rcView[3];
    if (max < 0.0f)
        max = 0.0f;
    // Written as a negation so that a NaN offset also becomes 0.
    if (!(offset > 0.0f))
        offset = 0.0f;
    fScroll = offset > max ? max : offset;
}

void CTableView::FreeTexts(tagCTVITEM* item)
{
    MemFree(item->szText1);
    MemFree(item->szText2);
    item->szText1 = item->szText2 = nullptr;
}

tagCTVITEM* CTableView::AddItem(HTEX icon, HTEX back, const char* text1, const char* text2, u32 colour, u32 id,
                                PFNTVITEM callback)
{
    return InsertItem(nullptr, icon, back, text1, text2, colour, id, callback);
}

tagCTVITEM* CTableView::InsertItem(tagCTVITEM* before, HTEX icon, HTEX back, const char* text1, const char* text2,
                                   u32 colour, u32 id, PFNTVITEM callback)
{
    tagCTVITEM* item = new tagCTVITEM();
    if (!item)
        return nullptr;
    item->pIcon = icon;
    item->pBack = back;
    item->szText1 = CopyText(text1);
    item->szText2 = CopyText(text2);
    item->dwItemColour = colour;
    item->dwItemID = id;
    item->pfnItem = callback;
    item->dwAction = TV_ACTION_NONE;
    return Items.Insert(item, before);
}

tagCTVITEM* CTableView::GetItem(u32 index)
{
    // An index past the last row runs off the list and gives null.
    tagCTVITEM* item = Items.pHead;
    for (u32 i = 0; item && i < index; ++i)
        item = item->next;
    return item;
}

tagCTVITEM* CTableView::FindItem(u32 id)
{
    for (tagCTVITEM* item = Items.pHead; item; item = item->next)
        if (item->dwItemID == id)
            return item;
    return nullptr;
}

tagCTVITEM* CTableView::RemoveItem(tagCTVITEM* item)
{
    if (!item)
        return nullptr;
    // The texts are freed before the row leaves the list.
    FreeTexts(item);
    return Items.Remove(item);
}

void CTableView::Clear()
{
    // All texts are freed while the list is still linked, before RemoveAll drops the rows.
    for (tagCTVITEM* item = Items.pHead; item; item = item->next)
        FreeTexts(item);
    Items.RemoveAll();
}

void CTableView::SetItemText(tagCTVITEM* item, const char* text)
{
    if (!item)
        return;
    // The old text is freed first; an empty new text leaves null.
    MemFree(item->szText1);
    item->szText1 = CopyText(text);
}

void CTableView::SetItemText2(tagCTVITEM* item, const char* text)
{
    if (!item)
        return;
    MemFree(item->szText2);
    item->szText2 = CopyText(text);
}

void CTableView::SetItemImage(tagCTVITEM* item, HTEX icon)
{
    if (item)
        item->pIcon = icon;
}

i32 CTableView::RowTop(u32 index) const
{
    // Example: view top 90, cell offset 0, scroll 30.7 (floored to 30), row 2 of height 60 gives
    // 90 - 30 + 120 = 180.
    return rcView[1] + rcCell[1] - (i32)std::floor(fScroll) + (i32)index * rcCell[3];
}

tagCTVITEM* CTableView::HandleInput(u32* callbackResult)
{
    // Actions are cleared on every call, so dwAction shows only this frame's tap.
    if (callbackResult)
        *callbackResult = 0;
    for (tagCTVITEM* item = Items.pHead; item; item = item->next)
        item->dwAction = TV_ACTION_NONE;
    if (!pInput)
        return nullptr;
    const tagPOINTERSTATE& p = pInput->State[0];
    // A drag (and the glide after it) only scrolls the view it started in.
    if (!Inside(p.sx, p.sy, rcView[0], rcView[1], rcView[2], rcView[3]))
        return nullptr;
    // A press in the view and the scroll where a drag's motion stopped are
    // logged: a drag that ends its motion before the release does not glide.
    if (p.bPressedNow && pLog)
        pLog->Printf(4, "Table view: press at %d %d", p.sx, p.sy);
    // Velocity scaled by fScrollFactor moves the list, for example scroll 100 with vy 5 and factor
    // 1 gives 95, clamped by SetScroll.
    SetScroll(fScroll - p.vy * fScrollFactor);
    // bMoving stays set while the velocity is non-zero. The first still frame clears it and logs
    // the final scroll once.
    if (p.vy != 0.0f)
        bMoving = 1;
    else if (bMoving)
    {
        bMoving = 0;
        if (pLog)
            pLog->Printf(4, "Table view: scroll %.0f", (double)fScroll);
    }
    if (!pInput->IsTap(0))
        return nullptr;
    // Rows are hit-tested with the cell's x offset and width, not the whole view.
    const i32 x = rcView[0] + rcCell[0], w = rcCell[2], h = rcCell[3];
    u32 i = 0;
    for (tagCTVITEM* item = Items.pHead; item; item = item->next, ++i)
    {
        const i32 y = RowTop(i);
        if (!Inside(p.sx, p.sy, x, y, w, h))
            continue;
        // The row's midpoint decides, for example x 160 and width 960 split at 640.
        item->dwAction = (f32)p.sx < (f32)x + (f32)w * 0.5f ? TV_ACTION_LEFT : TV_ACTION_RIGHT;
        // The selection follows the tap even when the callback returns 0.
        dwSelection = (i32)i;
        if (!item->pfnItem)
            return item;
        // The callback may remove rows after this one, never this one.
        u32 r = item->pfnItem(item);
        // A zero result goes on with the loop, so the call ends with null when no other row takes
        // the tap.
        if (r)
        {
            if (callbackResult)
                *callbackResult = r;
            return item;
        }
    }
    return nullptr;
}

void CTableView::Draw(HFNT font, u32 background, u32 dim)
{
    DrawRows(font, background, dim, false);
}

void CTableView::DrawFitted(HFNT font, u32 background, u32 dim)
{
    DrawRows(font, background, dim, true);
}

void CTableView::DrawRows(HFNT font, u32 background, u32 dim, bool fitted)
{
    if (font)
        SelectFont(font);
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    if (background)
    {
        Begin2D(0.0f, sw, 0.0f, sh);
        DrawQuad2D(htexWhite, (f32)rcView[0], (f32)rcView[1], (f32)rcView[2], (f32)rcView[3], 0.0f, 0.0f, 1.0f,
                   1.0f, 0xC0000000u);
        End2D();
    }

    // The caller's scissor comes back afterwards.
    GLint savedBox[4];
    // The scissor box and enable state are saved here and put back after the rows.
    glGetIntegerv(GL_SCISSOR_BOX, savedBox);
    const GLboolean savedTest = glIsEnabled(GL_SCISSOR_TEST);
    i32 offset[2] = {0, 0};
    // Only the plain draw shifts the scissor by the virtual-resolution offset.
    if (!fitted)
        GetVirtualOffset(offset);
    // GL counts scissor y from the bottom, for example a 720 screen with view y 90 and height 540
    // gives 720 - 630 = 90.
    glScissor(rcView[0] + offset[0], (i32)OSEnv.dwHeight - (rcView[1] + rcView[3]) + offset[1], rcView[2],
              rcView[3]);
    glEnable(GL_SCISSOR_TEST);

    const f32 x = (f32)(rcView[0] + rcCell[0]), w = (f32)rcCell[2], h = (f32)rcCell[3];
    u32 i = 0;
    for (tagCTVITEM* item = Items.pHead; item; item = item->next, ++i)
    {
        const f32 y = (f32)RowTop(i);
        u32 colour = item->dwItemColour;
        if (dim && (i32)i != dwSelection)
            colour = QuarterAlpha(colour);
        // The last picture measured decides the texts' top margin.
        f32 picH = 0.0f, picV = 0.0f;
        // With no icon, the text starts 8 pixels into the row.
        f32 textX = x + 8.0f, textY;
        // Each row opens its own 2D pass for its pictures and closes it before its texts are
        // drawn.
        Begin2D(0.0f, sw, 0.0f, sh);
        if (item->pBack)
        {
            // The back picture fills the row in opaque white and is never dimmed.
            DrawQuad2D(item->pBack, x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu);
            picH = (f32)item->pBack->dwHeight;
            picV = item->pBack->fVScale;
        }
        if (item->pIcon)
        {
            const f32 iw = (f32)item->pIcon->dwWidth, ih = (f32)item->pIcon->dwHeight;
            const f32 u = item->pIcon->fUScale, v = item->pIcon->fVScale;
            if (fitted)
            {
                // Example: h 60 and margin 0.1 give m 6 and fh 48. A 32 x 16 icon then gets fw 96,
                // and the text starts 1.2 x 96 past the icon's left edge.
                const f32 m = h * fMargin;
                const f32 fh = h - 2.0f * m, fw = ih > 0.0f ? fh * iw / ih : 0.0f;
                DrawQuad2D(item->pIcon, x + m, y + m, fw, fh, 0.0f, 0.0f, 1.0f, 1.0f, colour);
                textX = x + m + 1.2f * fw;
            }
            else
            {
                // The icon keeps its used pixel size, inset by the margin fraction of that size.
                DrawQuad2D(item->pIcon, x + u * fMargin * iw, y + ih * fMargin * v, iw * u, ih * v, 0.0f, 0.0f,
                           1.0f, 1.0f, colour);
                textX = x + iw * u * fMargin + 1.2f * u * iw;
            }
            // An icon overrides the back picture as the size that sets the text's top margin.
            picH = ih;
            picV = v;
        }
        End2D();
        textY = fitted ? y + h * fMargin : y + fMargin * picH * picV;
        // The current font's scale (the view's own SetFontScale would
        // overwrite the view's scale and leave the letters unscaled).
        ::SetFontScale(fFontScale * fTitleScale);
        if (bCentreRows && !item->pBack && !item->pIcon && (item->szText1 || item->szText2))
        {
            // The texts as one block, centred in the row by their glyphs.
            f32 size[2] = {0.0f, 0.0f};
            const f32 offset = item->szText1 ? MeasureText(item->szText1, size, 1) * fFontScale * fTitleScale : 0.0f;
            f32 block = item->szText1 ? size[1] : 0.0f;
            if (item->szText2)
            {
                const f32 lineH = GetFontLineHeight(nullptr);
                ::SetFontScale(fFontScale);
                MeasureText(item->szText2, size, 1);
                block = lineH + size[1];
                ::SetFontScale(fFontScale * fTitleScale);
            }
            // The block's height is split evenly above and below it in the row, less the measured
            // offset of the first text.
            textY = y + 0.5f * (h - block) - offset;
        }
        if (item->szText1)
            DrawText(textX, textY, 0.0f, colour, item->szText1);
        // The second text sits one line height lower even when there is no first text.
        textY += GetFontLineHeight(nullptr);
        if (item->szText2)
        {
            ::SetFontScale(fFontScale);
            DrawText(textX, textY, 0.0f, colour, item->szText2);
        }
        ::SetFontScale(1.0f);
    }

    // The caller's scissor box and test state come back, then the default font if one was
    // selected.
    glScissor(savedBox[0], savedBox[1], savedBox[2], savedBox[3]);
    if (savedTest)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    if (font)
        SelectDefaultFont(1);
}
