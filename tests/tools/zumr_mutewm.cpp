// A window manager that announces itself and answers nothing: it names its
// supporting window on the root (and on that window), lists
// _NET_REQUEST_FRAME_EXTENTS among the supported features, and then only
// waits until it is killed. It redirects nothing, so windows map as with no
// manager. A program that asks it for the frame gets no answer.
// Usage: zumr_mutewm (prints the supporting window's id once it is set up)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <unistd.h>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    Window root = DefaultRootWindow(dpy);
    Window check = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
    Atom checkAtom = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(dpy, check, checkAtom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
    XChangeProperty(dpy, root, checkAtom, XA_WINDOW, 32, PropModeReplace, (unsigned char*)&check, 1);
    Atom supported[] = {XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False),
                        XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False)};
    XChangeProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    (unsigned char*)supported, 2);
    XSync(dpy, False);
    printf("0x%lx\n", (unsigned long)check);
    fflush(stdout);
    for (;;)
        pause();
}
