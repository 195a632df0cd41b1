// The main window: creation, window mode (windowed or full screen), the
// window procedure that turns X events into input state, activation changes,
// text entry and posted messages, and the screen size.
#pragma once
#include "Core/Types.h"
#include "Shell/PVRShell.h"

// Message posted by the media players' threads.
#define WM_GRAPHNOTIFY 5001

// Window creator of the framework: creates the main window with the given
// client size, visual and depth, then applies the window mode.
Window CreateMainWindow(ShellWindowRecord* rec, void* visual, int depth, int width, int height);
// Hands the window procedure and its event gate to the framework (the main
// window's class); CreateMainWindow does it before it creates the window.
void RegisterWindowClass();
// The program's module handle held by the framework.
void* GetAppInstance();
// The window procedure of the main window.
void MainWndProc(ShellWindowRecord* rec, XEvent* ev);
// Event gate of the framework: holds back a key or button event whose key or
// button changed since the last frame, so that a press and release arriving
// between two frames still give one frame with the key or button down.
bool WindowEventGate(const XEvent* ev);
// Marks every key and button change as seen by a frame (end of ProcessOS).
void WindowSampleInput();

// Window size and mode. A window of 0 means the main window.
// The client size of the window in windowed mode, kept for the whole run
// (a return from full screen comes back to it).
void SetWindowedSize(u32 width, u32 height);
// CalcWindowSize sets the requested size of the mode asked for (the screen's
// in full screen, the windowed size in a window; without either the
// requested size stays) and returns whether it is full screen.
bool CalcWindowSize(Window w);
void CalcOuterWindowSize(u32 clientWidth, u32 clientHeight);
// A windowed client size made to fit the screen (its work area, less the
// window manager's frame when known): scaled down whole, keeping its aspect,
// when it is larger. ApplyWindowMode places a windowed window so.
void FitWindowToScreen(u32* clientWidth, u32* clientHeight);
void ApplyWindowMode(Window w);
void ReapplyWindowMode();
// Writes to the log what was noted of the window before the log opened (the
// window manager's frame estimate, the first placement).
void LogWindowStartNotes();
void MinimiseWindow(u32 flag);
bool GetClientSize(u32* width, u32* height);
Window GetMainWindow();
void SetMainWindowTitle(const char* title);

// The span of a system message box. The box holds the main thread while it
// is open, so the focus it takes from the main window is read only after it
// has closed; the window procedure knows such a loss by the span and treats
// it as the box's own: the game is suspended, but a full-screen window is
// not minimised (a window manager would carry that out).
void BeginMessageBoxSpan();
void EndMessageBoxSpan();

// Screenshot request, consumed by the end of the next frame.
extern u32 bScreenshotRequest;
void RequestScreenshot();

// Raw input from the window procedure.
void OnKeyDown(u32 vk);
void OnKeyUp(u32 vk);
void OnMouseWheel(f32 step);

// Text entry into OSEnv.szText / wszText.
void StartTextInput(i32 x = 0, i32 y = 0, i32 width = 0, i32 height = 0, u32 flags = 0);
void StopTextInput();
void SetInputText(const char* text, u32 active);
// One typed character (a Unicode code point; 13 Enter, 8 Backspace, 27 Esc).
void OnCharInput(u32 ch);
