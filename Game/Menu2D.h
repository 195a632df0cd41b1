// Picture menus: a screen of picture buttons read from a level folder like
// any level (the main menu, the pause menu over a level and, through CHowTo,
// the tutorial pages). Each button is two picture objects, normal and
// pressed, told apart by a digit in the file name; MenuButtonHandler gives
// the buttons their meaning by keywords in their file names.
#pragma once
#include "Game/Level2D.h"

// Button states of a menu object (dwButtonState).
enum : u32
{
    BTN_NONE = 0,       // not a button: background, pictures
    BTN_NORMAL = 1,     // normal picture (file name digit 0)
    BTN_PRESSED = 2,    // pressed picture (digit 1)
    BTN_NEVER = 3,      // digit 2: never shown
    BTN_ALWAYS = 4,     // always shown
    BTN_TOGGLE_ON = 5,  // the on picture of a toggle
    BTN_TOGGLE_OFF = 6, // the off picture of a toggle
    BTN_WELCOME = 256,  // a label with the hint line below it
    BTN_OFF = 0xFFFFFFFFu // never shown, never a button
};

// What a menu object shows (dwOverlay).
enum : u32
{
    OVERLAY_NONE = 0,
    OVERLAY_MENU = 1,  // the main menu
    OVERLAY_PAUSE = 2, // the pause menu over a level
    OVERLAY_HOWTO = 3  // the tutorial pages
};

// Events of MenuButtonHandler.
enum : u32
{
    MENUEV_SETUP = 0,  // one object after loading
    MENUEV_CLICK = 1,  // a click: 0 = handled
    MENUEV_LOOK = 2,   // the toggles' looks
    MENUEV_ADJUST = 3  // the wide-screen adjustment
};

// Wide-screen adjustment bits of dwWarnings.
#define MENU_ADJUST_LEFT 0x1u
#define MENU_ADJUST_RIGHT 0x2u

class CMenu2D : public CLevel2D
{
public:
    CMenu2D();
    ~CMenu2D() override;

    // The level file of path; then each object's button state from the digit
    // in its file name and its set-up by MenuButtonHandler.
    u32 Load(u32 type, const char* path, const char* name) override;
    // The menu camera: zoom from 1 to 2, centred.
    void Start() override;
    // Pressed looks, and a tap on the topmost button under it.
    void Update() override;
    void Render() override;

    // The first object whose key (szLabel) is name, compared without regard
    // to case; with no name the next one after the last match. 0 when none.
    tagLEVELOBJ* FindObject(const char* name);

    u32 dwOverlay;

protected:
    // The last object FindObject returned plus one; reset by every load.
    u32 dwFindNext;
    // The menu's label font and colour, and the drawing of one object.
    void DrawObject(const tagLEVELOBJ& o, f32 alpha);
    // fFade one step towards fFadeTarget.
    void StepFade();
};

// The tutorial pages: the objects whose file name holds "_picture" are the
// pages, the one named "text" gives the title area, "_body" marks a page
// that shows its text instead of its picture.
class CHowTo : public CMenu2D
{
public:
    CHowTo();
    ~CHowTo() override;

    u32 Load(u32 type, const char* path, const char* name) override;
    // The buttons, then only the current page shown.
    void Update() override;
    void Render() override;

    // Opens the pages at page (clamped); false when there is no page.
    bool Open(u32 page);
    // The page after or before the current one, wrapping at both ends.
    void Turn(i32 step);
    // Starts the fade-out after which the state machine closes the pages.
    void Close();

    u32 dwPage;
    u32 dwPages;
};

extern CMenu2D* pMenu;
extern CHowTo* pHowTo;

// The callback of the menus' objects: event MENUEV_*, the object. For a
// click the result is 0 when a known button was handled, else 1.
u32 MenuButtonHandler(u32 event, tagLEVELOBJ* obj);
// Loads the main menu (GS_MENU) or the pause menu (a level's states) into
// pMenu when it shows nothing or a rebuild is requested.
void LoadMenuScreens();
// The menu whose objects MenuButtonHandler sets up (a dummy's label area is
// found among them); pMenu when none is given.
void MenuSetupOwner(CMenu2D* menu);
// The "Welcome, %s!" label with the current player's name.
void WelcomeLabel(char* out, size_t size);
