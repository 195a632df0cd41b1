// A vertically scrolling list of rows, each with up to two pictures and two
// texts, in screen pixels (y down from the top), drawn clipped to its view
// rectangle. Dragging pointer 0 from inside the view scrolls it (and the
// pointer's decaying velocity lets it glide on after the release); a tap
// selects the row under it.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;
struct tagFONTINFO;
typedef tagFONTINFO* HFNT;
struct tagCTVITEM;

typedef u32 (*PFNTVITEM)(tagCTVITEM* item);

// Tap actions of a row.
enum : u32
{
    TV_ACTION_NONE = 0,
    TV_ACTION_LEFT = 3, // the left half of the row
    TV_ACTION_RIGHT = 4 // the right half
};

struct tagCTVITEM
{
    HTEX pIcon;       // picture at the left of the row (not owned)
    HTEX pBack;       // picture across the row (not owned)
    char* szText1;    // first text (engine allocator), or null
    char* szText2;    // second text, or null
    u32 dwItemColour; // colour of the texts and the icon
    u32 dwItemID;
    PFNTVITEM pfnItem;
    u32 dwAction;     // last tap, cleared at every input pass
    tagCTVITEM* prev;
    tagCTVITEM* next;
};

class CTableView
{
public:
    CTableView();
    ~CTableView();
    CTableView(const CTableView&) = delete;
    CTableView& operator=(const CTableView&) = delete;

    void SetViewRect(i32 x, i32 y, i32 w, i32 h);
    void SetCellRect(i32 x, i32 y, i32 w, i32 h);
    void SetCellHeight(i32 h);
    i32 GetCellHeight() const { return rcCell[3]; }

    void SetMargin(f32 m) { fMargin = m; }
    void SetFontScale(f32 s) { fFontScale = s; }
    void SetTitleScale(f32 s) { fTitleScale = s; }

    // Clamped to 0 .. max(0, rows x row height - view height).
    void SetScroll(f32 offset);
    f32 GetScroll() const { return fScroll; }
    void SetScrollFactor(f32 f) { fScrollFactor = f; }

    void SetSelection(i32 index) { dwSelection = index; }
    i32 GetSelection() const { return dwSelection; }
    u32 GetItemCount() const { return Items.dwCount; }

    // The new row at the end; 0 when out of memory.
    tagCTVITEM* AddItem(HTEX icon, HTEX back, const char* text1, const char* text2, u32 colour, u32 id,
                        PFNTVITEM callback);
    // Before a row (at the end for null).
    tagCTVITEM* InsertItem(tagCTVITEM* before, HTEX icon, HTEX back, const char* text1, const char* text2, u32 colour,
                           u32 id, PFNTVITEM callback);
    tagCTVITEM* GetItem(u32 index);
    tagCTVITEM* FindItem(u32 id);
    // Frees the row and returns the next one.
    tagCTVITEM* RemoveItem(tagCTVITEM* item);
    void Clear();
    void SetItemText(tagCTVITEM* item, const char* text);
    void SetItemText2(tagCTVITEM* item, const char* text);
    void SetItemImage(tagCTVITEM* item, HTEX icon);

    // Once per frame: scrolling and taps. Returns the tapped row (one
    // without a callback, or whose callback gave non-zero), else 0;
    // callbackResult (when given) gets that callback's result, 0 when no
    // callback ran for the returned row.
    tagCTVITEM* HandleInput(u32* callbackResult = nullptr);

    // font 0 keeps the current one; background: black 192 over the view;
    // dim: rows other than the selected one at a quarter alpha.
    void Draw(HFNT font, u32 background, u32 dim);
    // The same with the icon fitted into the row and the scissor not moved
    // by the virtual-resolution offset.
    void DrawFitted(HFNT font, u32 background, u32 dim);

    // The top of row i in pixels.
    i32 RowTop(u32 index) const;

    i32 rcView[4];     // x, y, width, height
    i32 rcCell[4];     // offset of the rows, row width, row height
    f32 fMargin;
    f32 fFontScale;
    f32 fTitleScale;
    f32 fScroll;
    f32 fScrollFactor;
    i32 dwSelection;
    CLL<tagCTVITEM> Items;
    u8 bMoving; // a drag or its glide moved the view in the last frame
    // Rows without pictures show their texts centred in the row's height
    // (else at the row's top).
    u8 bCentreRows;

private:
    void DrawRows(HFNT font, u32 background, u32 dim, bool fitted);
    static void FreeTexts(tagCTVITEM* item);
};
