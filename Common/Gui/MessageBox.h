// The in-game message box: a question or notice over the running frame (a
// dimmed screen, a nine-patch panel with a title and a wrapped text, one or
// two nine-patch buttons). ShowMessageBox runs nested frames until the box
// has been answered and has faded out; the answer is in OSEnv.dwMsgResult.
// The box is drawn and answered by DrawMessageBox at the end of every scene.
#pragma once
#include "Core/Types.h"
#include "System/OSEnv.h"

struct tagFONTINFO;
typedef tagFONTINFO* HFNT;

// Kinds of box (the title) and of buttons.
enum : u32
{
    MB_NOTICE = 0,   // titled with the product code
    MB_INFO = 1,     // "Info"
    MB_QUESTION = 2, // "Question"
    MB_ERROR = 3     // "Error!"
};
enum : u32
{
    MB_OK = 0,      // one button "OK"
    MB_YESNO = 1,   // "Yes" and "No"
    MB_OKCANCEL = 2 // "OK" and "Cancel"
};

// Platform bits on which the two buttons swap places.
#define MB_SWAP_PLATFORMS 0x3000010u

void SetMessageBoxStyle(HFNT font, u32 panelColour, u32 textColour, u32 fontFlags, f32 widthFraction);
// Modal; nothing when a box is already open (logged).
void ShowMessageBox(const char* text, u32 type, u32 buttons, PFNMSGBOXDONE callback);
// Whether a box is open and fully faded in, so that it takes answers.
bool MessageBoxShown();
// Once per frame from EndScene; nothing without an open box.
void DrawMessageBox();
