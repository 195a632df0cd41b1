// Our application framework on X11 and EGL: process entry, the main window,
// the EGL display, surface and context, the outer run loop, and the small set
// of services the application class relies on (time, application keys,
// preferences, command line, window record).
#pragma once
#include <cstdint>

// Xlib and EGL stay out of this header (their macros clash with ordinary
// names); these are the same types.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
typedef unsigned long Window;
typedef unsigned long Atom;
typedef void* EGLDisplay;
typedef void* EGLSurface;
typedef void* EGLContext;
typedef void* EGLConfig;

class PVRShell;

// The framework's window record; the window procedure writes into it.
struct ShellWindowRecord
{
    Display* pDisplay;
    Window hWnd;
    Atom atomDelete;     // WM_DELETE_WINDOW
    float fPointerX;     // pointer position as fractions of the client area
    float fPointerY;
    uint32_t dwButtons;  // 1 left, 2 right, 4 middle
    uint32_t bInside;    // pointer inside the client area or captured
    float fWheel;        // last wheel step
    uint32_t bFocus;
    uint32_t bClose;
    int iClientX;        // screen position of the client origin
    int iClientY;
};

// Boolean preferences.
enum
{
    SHELL_PREF_FULLSCREEN = 0,
    SHELL_PREF_INFO = 13,   // print GL and EGL information at InitView
    SHELL_PREF_NOSWAP = 14, // the application swaps buffers itself
    SHELL_PREF_COUNT = 16
};

// Application keys as the window procedure reports them.
enum
{
    SHELL_KEY_NONE = 0,
    SHELL_KEY_BACK = 1,       // Esc
    SHELL_KEY_MENU = 2,       // Tab
    SHELL_KEY_FULLSCREEN = 3, // Alt+Enter
    SHELL_KEY_ACTION1 = 4,    // digit 1
    SHELL_KEY_ACTION2 = 5,    // digit 2
    SHELL_KEY_UP = 6,
    SHELL_KEY_DOWN = 7,
    SHELL_KEY_LEFT = 8,
    SHELL_KEY_RIGHT = 9
};

class PVRShell
{
public:
    PVRShell();
    virtual ~PVRShell();
    virtual bool InitApplication() = 0;
    virtual bool QuitApplication() = 0;
    virtual bool InitView() = 0;
    virtual bool ReleaseView() = 0;
    virtual bool RenderScene() = 0;

    struct ShellData* m_pShellData;
    ShellWindowRecord* m_pWindow;
};

typedef PVRShell* (*PFNCREATEAPPLICATION)();
// The window procedure: handles one X event for the window of the record.
typedef void (*PFNSHELLWNDPROC)(ShellWindowRecord* rec, XEvent* ev);
// Creates the main window of the given client size with the given visual and
// depth; returns 0 on failure.
// visual is the Xlib Visual* of the EGL config.
typedef Window (*PFNSHELLCREATEWINDOW)(ShellWindowRecord* rec, void* visual, int depth, int width, int height);

// Runs the program: creates the application through factory (null: exit code
// 1), then InitApplication, the window and EGL context, InitView, the run loop,
// ReleaseView, QuitApplication and the destructor. Returns the exit code.
int ShellMain(int argc, char** argv, PFNCREATEAPPLICATION factory);

// Milliseconds since the system started (32 bits, wraps).
uint32_t ShellGetTime();
// Replaces the millisecond source (tests); null restores the system clock.
void ShellSetTimeSource(uint32_t (*pfn)());

// Application keys: the framework keeps only the last key reported; a query
// for key k is true once when k is pending, and clears it.
void ShellReportKey(int key);
bool ShellIsKeyPressed(int key);

void ShellSetBoolPref(int index, bool value);
bool ShellGetBoolPref(int index);
void ShellSetTextPref(int index, const char* text);
const char* ShellGetTextPref(int index);

// Command line: words split at blanks and tabs, "=" between an option's name
// and value, a double quote toggles quoting.
void ShellSetCommandLine(const char* text);
// Puts text and one blank in front of the command line and parses it again.
void ShellPrependCommandLine(const char* text);
const char* ShellGetCommandLine();
int ShellOptionCount();
const char* ShellOptionName(int i);
const char* ShellOptionValue(int i);

// Window parameters used when the window is created.
void ShellSetWindowParams(int width, int height, int depth, int swapInterval);
void ShellGetWindowParams(int* width, int* height, int* depth, int* swapInterval);
void ShellSetWindowProc(PFNSHELLWNDPROC proc);
void ShellSetWindowCreator(PFNSHELLCREATEWINDOW creator);

ShellWindowRecord* ShellGetWindowRecord();
Display* ShellGetDisplay();
EGLDisplay ShellGetEGLDisplay();
EGLSurface ShellGetEGLSurface();
EGLContext ShellGetEGLContext();
EGLConfig ShellGetEGLConfig();
// Swaps the window surface's buffers.
bool ShellSwapBuffers();
// Dispatches every X event waiting, through the window procedure.
void ShellDispatchPending();
// Handles one event through the window procedure.
void ShellDispatchEvent(XEvent* ev);
// The default handling of the framework: close requests, size, focus and the
// pointer into the window record.
void ShellDefaultWindowProc(ShellWindowRecord* rec, XEvent* ev);
