// Paints a window's whole client area with one colour from outside, the way
// another X client can. Usage: zumr_paint <window id> <RRGGBB>
// (the window must have a true-colour visual).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: zumr_paint <window id> <RRGGBB>\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    Window w = (Window)strtoul(argv[1], nullptr, 0);
    unsigned long rgb = strtoul(argv[2], nullptr, 16);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || !a.visual)
        return 1;
    // The pixel value of the colour in the window's true-colour visual.
    auto place = [](unsigned long value8, unsigned long mask) {
        int shift = 0, bits = 0;
        while (mask && !(mask & 1))
        {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1)
        {
            mask >>= 1;
            ++bits;
        }
        unsigned long v = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
        return v << shift;
    };
    unsigned long pixel = place((rgb >> 16) & 0xFF, a.visual->red_mask) | place((rgb >> 8) & 0xFF, a.visual->green_mask) |
                          place(rgb & 0xFF, a.visual->blue_mask);
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    XSetForeground(dpy, gc, pixel);
    XFillRectangle(dpy, w, gc, 0, 0, (unsigned)a.width, (unsigned)a.height);
    XFreeGC(dpy, gc);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
