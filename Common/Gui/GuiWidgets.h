// The widgets of the INI-described dialogs: pictures, buttons, check boxes,
// radio buttons, progress bars and tables. A widget is drawn from up to three
// pictures (normal, pressed or checked, disabled) and may carry a label.
// Positions and sizes are normalised screen units (0 to 1 in both
// directions, y down from the top); the dialog draws its widgets inside
// Begin2D (0, 1, 0, 1). Input comes from the two pointer blocks of CInput.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;
class CGuiDialog;
class CTableView;

// Copies src into dst (size bytes with the terminator), cut at a UTF-8
// character boundary when it does not fit. Returns false when it was cut.
bool CopyUtf8(char* dst, size_t size, const char* src);

// One picture slot.
struct tagGUIIMAGE
{
    f32 x, y;          // top-left position
    f32 width, height; // size
    HTEX htex;         // 0 = empty slot
    f32 u, v;          // the used part of a padded texture
};

// Widget kinds.
enum : u32
{
    GUI_PICTURE = 0, // also the table widget
    GUI_BUTTON = 1,
    GUI_CHECK = 2,
    GUI_RADIO = 3,
    GUI_PROGRESS = 4
};

// Widget states.
enum : u32
{
    GUI_NORMAL = 0,
    GUI_PRESSED = 1,
    GUI_DISABLED = 2
};

// Flag bits of dwFlags.
enum : u32
{
    GUIF_NO_ASPECT = 0x1,         // no aspect correction of the pictures (unless GUIF_ASPECT)
    GUIF_ASPECT = 0x2,            // aspect correction even with GUIF_NO_ASPECT
    GUIF_ASPECT_POS = 0x10,       // buttons: positions also scaled by the aspect factor
    GUIF_ANCHOR_BR = 0x20,        // buttons: bottom-right corner at the file's x + w, y + h
    GUIF_CENTRE_X = 0x100,        // text centred horizontally in its area
    GUIF_CENTRE_Y = 0x200,        // text centred vertically
    GUIF_NO_WRAP = 0x8000,        // no word wrap
    GUIF_SHADOW = 0x100000,       // drop shadow of picture and text (not when disabled)
    GUIF_CARET = 0x200000,        // blinking caret after the text
    GUIF_HIDDEN = 0x800000,       // not drawn and no input
    GUIF_POPIN = 0x1000000,       // the picture grows in with a pulse
    GUIF_SCROLL = 0x2000000,      // the texture scrolls horizontally
    GUIF_RADIO_GROUP = 0xF0000000 // radio group number
};

// Input event bits of a button, check box or radio button.
enum : u32
{
    GUIE_DOWN0 = 0x1,     // pointer 0 down over it
    GUIE_CLICK0 = 0x2,    // pointer 0 released over it
    GUIE_DOWN1 = 0x4,     // pointer 1 down over it
    GUIE_CLICK1 = 0x8,    // pointer 1 released over it
    GUIE_DOUBLETAP = 0x10 // a double tap over it
};

#define GUI_CAPTION_LEN 256

// Animation step of fAnimTime per drawn frame (times fFI).
extern f32 GuiAnimSpeed;

class CImage
{
public:
    CImage();
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Copies the values and the label (cut to 255 bytes at a character
    // boundary); each non-empty picture name is loaded, clamped to its edges.
    virtual void Init(u32 id, u32 flags, u32 kind, f32 textX, f32 textY, f32 textScale, const char* text,
                      const char* pic1, const char* pic2, const char* pic3);
    // Releases the textures and resets every field to the constructor's
    // values except the animation clock and the links.
    virtual void Release();
    // 0 stops the dialog's input pass for this frame.
    virtual u32 HandleInput(CGuiDialog* dialog);
    // colour: packed RGBA whose alpha scales the widget (fades).
    virtual void Draw(u32 colour);

    // x, y already divided by the design size.
    void Layout(f32 x, f32 y, f32 aspect);
    void FitAspect(f32 aspect);
    void Move(f32 dx, f32 dy);
    void Scale(f32 s);
    void SetAnimTime(f32 t) { fAnimTime = t; }
    // The picture slot of the current look.
    tagGUIIMAGE* GetImage();
    void GetImageRect(RECTF* out);
    // The label, cut to 255 bytes at a character boundary.
    void SetCaption(const char* text);

    u32 dwID;
    u32 dwKind;
    u32 dwFlags;
    u32 dwState;
    u32 bChecked;
    u32 bHeld;
    RECTF rc;             // hit rectangle
    f32 fTextX, fTextY;   // text offset as fractions of the picture size
    f32 fTextScale;
    u32 dwColour;         // text colour
    char szCaption[GUI_CAPTION_LEN];
    f32 fAnimTime;
    CImage* prev;
    CImage* next;
    tagGUIIMAGE Images[3]; // normal (unchecked), pressed (checked), disabled

protected:
    // The drawn rectangle of a slot with the pop-in size factor; returns it.
    f32 DrawnRect(const tagGUIIMAGE* img, f32* x, f32* y, f32* w, f32* h);
    void DrawCaption(u32 colour, f32 x, f32 y, f32 w, f32 h, f32 s);
    void ResetFields();
};

// Buttons, check boxes and radio buttons.
class CImageButton : public CImage
{
public:
    u32 HandleInput(CGuiDialog* dialog) override;
};

class CImageProgress : public CImage
{
public:
    CImageProgress();
    void Release() override;
    void Draw(u32 colour) override;
    // The filled part, 0 to 1 (0 when dwMax is 0).
    f32 Fraction() const;

    u32 dwValue;
    u32 dwMax;
    u32 dwBarColour;
};

// A picture holding a table view.
class CImageTable : public CImage
{
public:
    CImageTable();
    ~CImageTable() override;
    void Init(u32 id, u32 flags, u32 kind, f32 textX, f32 textY, f32 textScale, const char* text, const char* pic1,
              const char* pic2, const char* pic3) override;
    void Release() override;
    u32 HandleInput(CGuiDialog* dialog) override;
    void Draw(u32 colour) override;

    CTableView* pTable;
};

// Aspect correction of a pair: the first divided by the aspect when it is at
// least 1, else the second multiplied by it.
void FitAspectPair(f32* pair, f32 aspect);
// The same on a rectangle's width and height (x, y, w, h).
void FitAspectSize(f32* rect, f32 aspect);
