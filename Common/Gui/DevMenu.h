// The developer menu: a table of switches and commands over the running
// game, opened and closed with the menu key (Tab) when the DIP-switch word
// allows it. While it is open the game state word holds GS_DEVMENU and the
// game draws the state it stands over. The game adds its own rows first
// through OSEnv.pfnDevMenu.
#pragma once
#include "Core/Types.h"

class CTableView;
struct tagCTVITEM;

// DIP-switch bit that allows the menu.
#define DIPSW_DEVMENU 0x80000000u

// The open menu's table view, 0 while closed.
extern CTableView* pDevMenu;
// Selection and scroll offset kept from one opening to the next.
extern i32 iDevMenuSelection;
extern f32 fDevMenuScroll;
// Switch words of the 3D layer the menu flips (rows "Camera Mode" and "CCD
// Optimize"); null while that layer offers none: the rows then show the off
// label and change nothing.
extern u32* pDevMenuCameraMode;
extern u32* pDevMenuCcdCache;

// Once per frame from the frame loop's application keys: opens and closes
// the menu on the menu key and feeds it input.
void ToggleDevMenu();
// Applies a tapped row by its id: 0 asks the menu to close, any other value
// keeps it open.
u32 DevMenuCommand(tagCTVITEM* row);
// The row's label for the current value of its setting; false for ids
// without a label of their own.
bool DevMenuLabel(u32 id, char* out, size_t outSize);
// Draws the open menu (the frame's overlay hook).
void DrawDevMenu();
// Installs the menu in the frame loop and the frame's overlays.
void InstallDevMenu();
