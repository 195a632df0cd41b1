// The blocking loading screen for long loads outside the frame loop: every
// call draws and presents one whole frame with a logo picture, a progress bar
// and the localised text "IDS_LOADING". Also two empty frames on request.
#pragma once
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// The bar picture (0 while the screen is closed: nothing is drawn), the logo
// (0: no logo) and the fill of the bar, 0.0 after opening, 1.0 when closing.
extern HTEX htexLoadBar;
extern HTEX htexLoadLogo;
extern f32 fLoadProgress;

// Opens the screen with the default logo ("loadn" for a non-zero variant,
// else "loadm") and presents its first frame.
void LoadingScreenBegin(u32 variant);
// The same with the caller's logo file.
void LoadingScreenBeginNamed(const char* logo);
// One loading frame, presented; nothing while the screen is closed.
void LoadingScreenDraw();
// The last frame with a full bar; then the pictures are released (the screen
// keeps a reference of its own to the last ones, so that the next opening
// finds them in the texture registry instead of reading the files again).
void LoadingScreenEnd();
// Gives the kept pictures back (renderer shutdown).
void ReleaseLoadingScreenPictures();
// Two frames with nothing drawn (cleared unless bit 0 of flags is set), fog
// off while they run.
void DrawEmptyFrames(u32 flags);
// Forgets the pictures, the kept ones too, without releasing them (renderer
// start: the texture registry is new).
void ResetLoadingScreen();
