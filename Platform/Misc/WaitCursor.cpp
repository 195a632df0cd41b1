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
// The arrow set by PlatformSetArrowCursor: the cursor the window goes back to.
tagWAITCURSOR s_Arrow;
} // namespace

bool PlatformSetArrowCursor()
{
    ShellWindowRecord* w = ShellGetWindowRecord();
    if (!w || !w->pDisplay || !w->hWnd || w->bDestroyed)
        return false;
    if (s_Arrow.pDisplay != w->pDisplay || s_Arrow.hWnd != w->hWnd)
    {
        // A cursor of an earlier window belonged to that window's display,
        // which is gone with it.
        Cursor c = XCreateFontCursor(w->pDisplay, XC_left_ptr);
        if (!c)
            return false;
        s_Arrow = {w->pDisplay, w->hWnd, c};
    }
    XDefineCursor(w->pDisplay, w->hWnd, s_Arrow.hCursor);
    XFlush(w->pDisplay);
    return true;
}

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
    // cursor back.
    if (w && w->pDisplay == s_Wait.pDisplay && w->hWnd == s_Wait.hWnd && !w->bDestroyed)
    {
        if (s_Arrow.pDisplay == s_Wait.pDisplay && s_Arrow.hWnd == s_Wait.hWnd)
            XDefineCursor(s_Wait.pDisplay, s_Wait.hWnd, s_Arrow.hCursor);
        else
            XUndefineCursor(s_Wait.pDisplay, s_Wait.hWnd);
    }
    XFreeCursor(s_Wait.pDisplay, s_Wait.hCursor);
    XFlush(s_Wait.pDisplay);
    s_Wait = {};
}
