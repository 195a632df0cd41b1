// A small modal message box of our own, drawn with Xlib over the main window.
#pragma once

// Icons.
enum
{
    PLATFORM_MB_ICON_INFO = 0,
    PLATFORM_MB_ICON_QUESTION = 2,
    PLATFORM_MB_ICON_ERROR = 3
};

// Button sets.
enum
{
    PLATFORM_MB_OK = 0,
    PLATFORM_MB_YESNO = 1,
    PLATFORM_MB_OKCANCEL = 2
};

// Name of the environment variable that presets the answer of every box
// ("1" the first button, "0" the second): the box is then only printed to
// standard error and never waits for a player.
#define PLATFORM_MB_ANSWER_ENV "ZUMR_MSGBOX_ANSWER"

// Shows text in a modal box titled title, with the icon and the button set
// asked for (an unknown icon shows the information icon; an unknown button set
// shows OK), placed over the window owner (0: centred on the screen).
// Returns 1 when the first button (OK, Yes) was chosen, 0 for the second (No,
// Cancel); closing the box or Esc chooses the second button, or OK when it is
// the only one. With no display, or with an answer preset through the
// environment, the box is printed to standard error and the preset answer (1
// when none is preset) is returned at once. keep (MsgBoxText.h) tells which
// part of a text longer than the box the box shows: its start, or its end
// (printed then as the box would show it with a font 6 pixels a character).
int PlatformMessageBox(const char* title, const char* text, int icon, int buttons, unsigned long owner,
                       int keep = 0);

// The preset answer: 0 or 1 from the environment, -1 when none is preset.
int PlatformMessageBoxPreset();
