// Product identity, the manifest values, the command file, the resolution
// choice, the full-screen toggle, the asset set-up and the string-table
// lookup.
#pragma once
#include "Core/Types.h"

extern char szMakerFolder[256];
extern char szProductCode[256];
extern char szSupportAddress[256];
extern char szWindowTitle[256];
extern char szAssetsFolder[256];

// Requested window values, written by the options and by ChooseResolution.
extern u32 dwReqWidth;
extern u32 dwReqHeight;
extern u32 dwReqDepth;

struct tagRESOLUTION
{
    u32 bEnabled;
    u32 dwWidth;
    u32 dwHeight;
    char szFolder[8];
};
#define RESOLUTION_ROWS 7
extern tagRESOLUTION ResolutionTable[RESOLUTION_ROWS];

// Name of the manifest's fallback text file in the working folder.
#define META_FALLBACK_FILE "ZUMR.mta.txt"

// The manifest value of name, or null. The text lives in a shared 1024-byte
// buffer until the next call; values from the fallback file keep their line
// end (see MetaValueLine).
const char* GetMetaData(const char* name);
// The manifest value with its line end removed, into out; false when absent.
bool GetMetaLine(const char* name, char* out, size_t outSize);
// Forgets the executable-name check of the first GetMetaData call (tests).
void ResetMetaData();

void ReadAppId();
// The first line of the command file, or null when the platform is not a
// desktop one. A missing file yields "-f=1\r\n".
const char* ReadCommandFile();
// The product's resolution row for a window of width x height (the enabled
// row nearest to its height) and, into reqW and reqH, the size
// ChooseResolution would request for it. Chooses nothing: the scene in cv,
// the requested size and bResChosen stay as they are.
const tagRESOLUTION* PickResolution(u32 width, u32 height, f32 aspect, u32* reqW, u32* reqH);
// The game's resolution for a window of width x height, once (until
// bResChosen is cleared): the scene's size and folder and the safe frame in
// cv, the requested size and the menu scene.
void SelectResolution(u32 width, u32 height, f32 aspect);
void ChooseResolution(u32 width, u32 height, f32 aspect);
// Fits the requested size and the menu scene to a window of that size (the
// resolution row stays) and makes it the frame the virtual area is drawn
// into. True when the menu scene changed.
bool FitToWindow(u32 width, u32 height, f32 aspect);
void OnResize(u32 width, u32 height, f32 aspect);
void ToggleFullscreen();
u32 SetupAssets();
// The text of key in the current language; utf8 asks for UTF-8 instead of
// the language's code page. Shared 1024-byte buffers.
const char* GetText(const char* key, u32 utf8);

// The local data folder as StartUp works it out (created when missing), with
// a trailing slash, into OSEnv.szLocalDir.
void ComputeLocalDir();
// What the last ComputeLocalDir fell back from, as a log line; null when the
// first folder was usable.
const char* LocalDirFallbackNote();
