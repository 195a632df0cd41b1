// Small services at the end of every frame: the status toast (a one-line
// text fading in and out near the bottom of the screen), the
// engine-information overlay with its texture viewer, and the screenshot
// writer.
#pragma once
#include "Core/Types.h"

struct tagFONTINFO;
typedef tagFONTINFO* HFNT;

// The status text, whether it is shown and GetSeconds when it was set.
extern char szStatusText[1024];
extern u32 bStatusActive;
extern f32 fStatusStart;
// Text buffer of the overlay (shared by the loading screen).
extern char szInfoText[1024];

// Formats the status text (cut at 1023 characters) and restarts its display.
void SetStatusMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Draws the toast: 5 seconds (held while text entry runs), alpha rising and
// falling as Impulse(t, 2).
void DrawStatusMessage();
// The toast's font: the in-game message box's (0 = the default font).
void SetStatusFont(HFNT font);

// The in-game message box's style: font of all its texts, panel and text
// colours (bytes R, G, B, A), font flags while it draws, and the wrap width
// of its text as a fraction of the screen width. The renderer's start
// writes the defaults; the game sets its own after its configuration.
struct tagMSGBOXSTYLE
{
    HFNT hFont;
    u32 dwPanelColour;
    u32 dwTextColour;
    u32 dwFontFlags;
    f32 fWidth;
};
extern tagMSGBOXSTYLE MsgBoxStyle;
// The defaults: the default font (also for the toast), a white panel, black
// text, no font flags, 0.32 of the screen width.
void SetMessageBoxStyleDefaults();
// The overlay of OSEnv.dwShowInfo (1 input and timing, 2 and 3 renderer
// statistics) and the texture viewer of OSEnv.dwShowTexture.
void DrawEngineInfo();
// The overlay's text for the given mode (1, 2 or 3) as DrawEngineInfo draws
// it; an empty text for other modes.
void FormatEngineInfo(u32 mode, char* out, size_t outSize);
// Reads the frame buffer and writes it as an opaque RGBA PNG of the given
// size into path (its folders are made), then restarts the frame timing.
// False without memory or when it cannot be written.
bool Screenshot(const char* path, u32 width, u32 height);
// The F4 screenshot: the local data folder + the time-stamp name + ".png" at
// the screen size.
void TakeScreenshot();
