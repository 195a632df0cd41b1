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
    Atom atomPosted;     // message type of posted messages handed to the window procedure
    uint32_t bDestroyed; // the window no longer exists (destroyed from outside)
};

// A message posted to the main thread (ShellPostMessage). The window procedure
// receives it as a ClientMessage event of type atomPosted with data.l[0] =
// message, data.l[1] = wParam, data.l[2] = lParam.
struct ShellMessage
{
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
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
// The same tick widened to 64 bits: every wrap of the 32-bit count since the
// first call adds 2^32 (the tick must be read at least once per 49 days).
uint64_t ShellGetTime64();
// Replaces the millisecond source (tests); null restores the system clock.
// Also restarts the 64-bit widening of ShellGetTime64.
void ShellSetTimeSource(uint32_t (*pfn)());

// Application keys: the framework keeps only the last key reported; a query
// for key k is true once when k is pending, and clears it.
void ShellReportKey(int key);
bool ShellIsKeyPressed(int key);
// The key reported and not yet queried (SHELL_KEY_NONE when none).
int ShellPendingKey();

void ShellSetBoolPref(int index, bool value);
bool ShellGetBoolPref(int index);
void ShellSetTextPref(int index, const char* text);
const char* ShellGetTextPref(int index);

// Command line: words split at blanks and tabs, "=" between an option's name
// and value, a double quote toggles quoting.
void ShellSetCommandLine(const char* text);
// Puts text and one blank in front of the command line and parses it again;
// each text is split on its own (a quote it leaves open ends with it).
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
// The event gate: asked before each waiting X event is taken from the queue;
// false leaves the event (and every event behind it) waiting until the next
// frame has run. Null lets every event through.
typedef bool (*PFNSHELLEVENTGATE)(const XEvent* ev);
void ShellSetEventGate(PFNSHELLEVENTGATE gate);

ShellWindowRecord* ShellGetWindowRecord();
Display* ShellGetDisplay();
EGLDisplay ShellGetEGLDisplay();
EGLSurface ShellGetEGLSurface();
EGLContext ShellGetEGLContext();
EGLConfig ShellGetEGLConfig();
// Swaps the window surface's buffers.
bool ShellSwapBuffers();
// Dispatches every X event and posted message waiting, through the window
// procedure, up to the first event the gate holds back.
void ShellDispatchPending();
// Dispatches one waiting X event or posted message; false when none could be.
bool ShellDispatchOne();

// Posts a message to the main thread; any thread may call it. The run loop
// and ShellDispatchPending hand it to the window procedure. False when the
// queue is full (4096 messages).
bool ShellPostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// Takes the oldest posted message; false when none waits.
bool ShellTakePostedMessage(ShellMessage* out);
// Waits until an X event or a posted message waits, extraFd (when >= 0) is
// readable, or timeoutMs passes (-1: no limit). Returns a set of
// SHELL_WAIT_ bits, 0 on timeout.
enum
{
    SHELL_WAIT_MESSAGE = 1, // an X event or a posted message waits
    SHELL_WAIT_FD = 2       // extraFd is readable
};
int ShellWaitForEvents(int timeoutMs, int extraFd);

// Size of the screen that holds the window, in pixels. Before the run has
// opened the display this opens the connection the run then uses. False when
// no server answers (width and height then stay as they were).
bool ShellGetMonitorSize(int* width, int* height);

// An input-output window of the given visual and size at the origin of the
// root window, with its own colormap (freed with the window), the given
// background pixel, and the events the framework handles selected. 0 on
// failure. For window creators.
Window ShellCreateXWindow(ShellWindowRecord* rec, void* visual, int depth, int width, int height,
                          unsigned long background);
// Prints the EGL and GL information (vendors, versions, renderer) to standard
// error when boolean preference SHELL_PREF_INFO is set and a context exists;
// the application asks for it in InitView.
void ShellPrintInfo();
// The program's module handle held by the framework (null before ShellMain).
void* ShellGetAppInstance();
// Sets the exit code the run returns when it ends through the frame loop
// (0 unless set), so a start that fails late is not reported as success.
void ShellSetExitCode(int code);
// The exit code the run will return: 0 unless set, or 1 after the connection
// to the X server was lost.
int ShellGetExitCode();
// Ends the process with the given code after releasing the EGL context, the
// window and the display connection.
[[noreturn]] void ShellExit(int code);
// Handles one event through the window procedure.
void ShellDispatchEvent(XEvent* ev);
// The default handling of the framework: close requests, size, focus and the
// pointer into the window record.
void ShellDefaultWindowProc(ShellWindowRecord* rec, XEvent* ev);
