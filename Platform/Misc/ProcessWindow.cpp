// The window side of waiting for a child: Xlib stays in this file.
#include <X11/Xlib.h>

#include "Process.h"
#include "Shell/PVRShell.h"

void PlatformShowMainWindow(bool show)
{
    Display* dpy = ShellGetDisplay();
    ShellWindowRecord* rec = ShellGetWindowRecord();
    if (!dpy || !rec || !rec->hWnd)
        return;
    if (show)
        XMapWindow(dpy, rec->hWnd);
    else
        XUnmapWindow(dpy, rec->hWnd);
    XFlush(dpy);
}

int PlatformWaitProcessOrMessage(const tagPROCESS* proc, unsigned* msgType)
{
    Display* dpy = ShellGetDisplay();
    int r;
    // Events may already have been read from the socket (into Xlib's queue or
    // the queue of the protocol library beneath it, during any earlier reply
    // wait): those would never wake the wait. XPending flushes, takes them in
    // and reads what the socket holds, without blocking.
    if (dpy && XPending(dpy) > 0)
        r = PLATFORM_WAIT_FD;
    else
        r = PlatformWaitProcessOrFd(proc, dpy ? ConnectionNumber(dpy) : -1, -1);
    if (r != PLATFORM_WAIT_FD)
        return r;
    // The socket may hold replies rather than events: then nothing is taken.
    if (!XPending(dpy))
    {
        if (msgType)
            *msgType = 0;
        return PLATFORM_WAIT_FD;
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (msgType)
        *msgType = (unsigned)ev.type;
    ShellDispatchEvent(&ev);
    return PLATFORM_WAIT_FD;
}
