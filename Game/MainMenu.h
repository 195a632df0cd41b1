// The GUI main menus: the level-select dialog of the level viewer (a table of
// every level, play, item-list mode, rebuild and quit), the main menu of the
// products with a title picture, and the launcher of sibling programs.
#pragma once
#include "Core/Types.h"

class CGuiDialog;
class CImage;

// Widget ids of the menu dialogs.
enum : u32
{
    MENU_ID_TABLE = 9001,  // level table; the launcher's first program
    MENU_ID_PLAY = 9002,
    MENU_ID_MODE = 9003,   // item-list mode
    MENU_ID_REBUILD = 9004, // rebuild the level table; the store page in the main menu
    MENU_ID_QUIT = 9009
};

// True for the products whose main menu is a GUI dialog.
bool HasGuiMainMenu();
// Makes pMainDialog for the product (in the menu scene's virtual
// resolution), activates it and starts a fade-in.
void OpenMainDialog();
// Destroys pMainDialog (when it exists) and ends the "MainMenu" event.
void CloseMainDialog();

u32 LevelSelectDialogProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32 reserved);
u32 MainMenuDialogProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32 reserved);
u32 LauncherMenuProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32 reserved);
// Opens the web page of the product setting key (a manifest value such as
// "ShopPage" or "StoreSearch"); false when the product has none or the
// link cannot be opened.
bool OpenProductPage(const char* key);
// Plays the Select sound; the callback of the menus' message boxes.
void PlaySelectSound(i32 result = 0);

// The level table into the dialog's table widget (one row per level, the
// current level selected and scrolled to) and the enable states of the
// table, play and mode buttons.
void FillLevelList(CGuiDialog* dialog);
// The text key of an item-list mode's label.
const char* ModeLabelKey(u32 type);
