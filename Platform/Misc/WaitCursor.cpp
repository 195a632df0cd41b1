// The wait cursor on X11: a font cursor defined on the main window while the
// operation runs, and the window's default cursor afterwards.
#include "WaitCursor.h"
#include "Shell/PVRShell.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace
{
struct tagWAITCURSOR
{
    Display* pDisplay;
    Window hWnd;
    Cursor hCursor;
};
tagWAITCURSOR s_Wait;
} // namespace

void* PlatformShowWaitCursor()
{
    ShellWindowRecord* w = ShellGetWindowRecord();
    if (!w || !w->pDisplay || !w->hWnd || w->bDestroyed || s_Wait.pDisplay)
        return nullptr;
    Cursor c = XCreateFontCursor(w->pDisplay, XC_watch);
    if (!c)
        return nullptr;
    XDefineCursor(w->pDisplay, w->hWnd, c);
    XFlush(w->pDisplay);
    s_Wait = {w->pDisplay, w->hWnd, c};
    return &s_Wait;
}

void PlatformRestoreCursor(void* token)
{
    if (token != &s_Wait || !s_Wait.pDisplay)
        return;
    ShellWindowRecord* w = ShellGetWindowRecord();
    // The window the cursor was set on is still the main window: give it its
    // default cursor back.
    if (w && w->pDisplay == s_Wait.pDisplay && w->hWnd == s_Wait.hWnd && !w->bDestroyed)
        XUndefineCursor(s_Wait.pDisplay, s_Wait.hWnd);
    XFreeCursor(s_Wait.pDisplay, s_Wait.hCursor);
    XFlush(s_Wait.pDisplay);
    s_Wait = {};
}
