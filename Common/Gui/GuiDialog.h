// Dialogs described by INI files: a design size (section "Canvas") and one
// line per widget (section "Dialog"). Exactly one dialog is active at a time
// (OSEnv.pGuiDialog); the game updates and draws it and hears of its events
// through the dialog's callback.
#pragma once
#include "Core/LinkList.h"
#include "Core/Types.h"
#include "Gui/GuiWidgets.h"

// callback(dialog, widget, message, param, reserved): widget 0 for messages
// not from a widget; reserved is 0; only the low 16 bits of message count.
typedef u32 (*PFNGUICALLBACK)(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32 reserved);

// Callback messages.
enum : u32
{
    GUIMSG_ACTIVATE = 1,   // the dialog became active
    GUIMSG_WIDGET = 2,     // a widget event: the event bits, or a table row's action
    GUIMSG_BACK = 4,       // the back key while the dialog is updated
    GUIMSG_DEACTIVATE = 5  // the dialog stops being the active one
};

// Canvas values of the last loaded file.
extern i32 GuiDesignWidth, GuiDesignHeight;
extern f32 fGuiDesignWidth, fGuiDesignHeight;
// Screen aspect / design aspect.
extern f32 GuiAspectFix;
// min(screen height / design height, screen width / design width), at least 1;
// in a GUI menu's scene (SetGuiMenuScene) the menu's design size stands for
// the screen and the scene's letter scale is applied on top.
extern f32 GuiTextScale;

// The GUI menus' scene: the 16:9 part of the frame a menu is drawn into (the
// whole frame at 16:9, a band of it in a narrower frame), which shows the
// menu of the game's design size scaled down. The engine font is sized once
// for the frame's height (InitFonts); a dialog loaded while a menu scene is
// set letters for the scene's height instead, at the text scale of the menu
// at its design size, and so does the developer menu over it. A height of 0
// sets none: dialogs then letter for the frame's height, as the levels and
// the picture menus do.
void SetGuiMenuScene(u32 height, u32 designWidth, u32 designHeight);
// The menu scene's letters against the engine font's size: the scene's
// height over the height the font was sized for, at most 1; 1 without one.
f32 GetGuiMenuLetterScale();

class CGuiDialog
{
public:
    // Loads the file when a path is given; not active yet.
    CGuiDialog(const char* path, PFNGUICALLBACK callback);
    ~CGuiDialog();
    CGuiDialog(const CGuiDialog&) = delete;
    CGuiDialog& operator=(const CGuiDialog&) = delete;

    void Activate();
    void Deactivate();
    void Update();
    void Draw(u32 colour);

    CImage* Find(u32 id);
    CImage* GetFirst() { return Widgets.pHead; }
    void SetState(u32 id, u32 state);
    void SetText(u32 id, const char* text);
    void SetFlags(u32 id, u32 bits);
    void ClearFlags(u32 id, u32 bits);
    void SetChecked(u32 id, u32 checked);
    u32 GetChecked(u32 id);
    void SetTextColour(u32 id, u32 colour, const char* text);
    void SetTextLayout(u32 id, f32 textX, f32 textY, f32 textScale, u32 colour, const char* text);
    void SetColour(u32 id, u8 r, u8 g, u8 b, u8 a);
    void SetProgress(u32 id, u32 value, u32 max);
    void SetProgressColour(u32 id, u32 value, u32 max, u32 colour);
    // Buttons in list order get fAnimTime start, start + step, ...
    void StaggerButtons(f32 start, f32 step);

    // Appends the widgets of a dialog file; false when it cannot be read.
    bool LoadDialogFile(const char* path);

    // The callback's result, 1 without a callback.
    u32 Send(CImage* widget, u32 message, u32 param);

    PFNGUICALLBACK pfnCallback;
    CLL<CImage> Widgets;
    CGuiDialog* pPrevDialog;

private:
    // Every live dialog, so that a destroyed one is taken out of the others'
    // previous-dialog links.
    CGuiDialog* pNextLive;
    CGuiDialog* pPrevLive;
    // Set while Update runs: cleared by the destructor, so that an input
    // pass whose callback deleted the dialog stops at once.
    bool* pAlive;
};

// The active dialog.
CGuiDialog* GetActiveDialog();
