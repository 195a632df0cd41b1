// The profile dialog: three player slots, each with a name field, a button
// that selects the player (or starts typing a new one's name) and a delete
// button, and a close button. It runs modally over the menu in nested
// frames until it has faded out; closing it saves the slot and the names.
#pragma once
#include "Core/Types.h"

class CGuiDialog;
class CImage;

// The dialog file.
#define PROFILE_DIALOG_FILE "Data/DlgProfile/DlgProfile.ini"

// Widget ids: slot s has the name field 3s, the select-or-create button
// 3s + 1 and the delete button 3s + 2; the close button is 9.
enum : u32
{
    PROFILE_ID_CLOSE = 9
};

// The longest player name in bytes of UTF-8.
#define PROFILE_NAME_MAX 31

extern CGuiDialog* pProfileDlg;
extern u32 dwProfileSel;
extern u32 dwProfileUsed;
extern f32 fProfileFade, fProfileFadeStep, fProfileFadeTarget;

// Shows the dialog and runs the nested frames until it has faded out: 1;
// 0 (and nothing shown) without the dialog file. The caller then closes it.
u32 OpenProfileDialog();
// Destroys the dialog (which saves the slot and the names) and gives the
// menu its input back.
void CloseProfileDialog();
// Makes the dialog anew from its file (a menu rebuild while it is open).
void RebuildProfileDialog();
u32 ProfileDialogProc(CGuiDialog* dialog, CImage* widget, u32 message, u32 param, u32 reserved);
// The nested frames' hooks.
void UpdateProfileDialog();
void RenderProfileDialog();
// Labels and enables the slot controls from the names.
void RefreshProfileDialog();
// 1 when the slot has a name (its controls labelled).
u32 SetProfileSlotLabels(u32 slot);
// The slot's three controls enabled (state 0) or disabled (2).
void EnableProfileSlot(u32 slot, u32 enable);
// Whether the dialog file exists.
bool HasProfileDialog();
void BeginProfileNameEntry(u32 slot);
// The text-entry callback of a name being typed.
void OnProfileNameEntry(const char* text = nullptr);
// Asks, then frees the slot; the current player moves to the first named slot.
void DeleteProfileSlot(u32 slot);
// Starts the fade-out, unless no player exists.
void FadeOutProfileDialog();
// The slot's progress from the profile becomes the current one (slot, name
// section, level, score, hints; the tutorial flags read again when needed),
// and its sound and music volumes are applied. The player who was current
// keeps the volumes they had into their own slot first.
void SelectProfileSlot(u32 slot);
// A new player of that name in the slot (a name of nothing but spaces makes
// none: 0), with a fresh progress and the default volumes, saved; the player
// who was current keeps their volumes first. 1 when the player was made.
u32 CreateProfilePlayer(u32 slot, const char* name);
// Drops '|' (a line break in the profile) and control characters from a
// typed name, in place; true when something was dropped.
bool CleanProfileName(char* name);
