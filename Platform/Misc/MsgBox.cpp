// The message box: its own X connection and window, a small event loop that
// returns when a button is chosen. Nothing here allocates through the engine.
#include "MsgBox.h"
#include "MsgBoxText.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Pixel sizes of the layout: margins and gaps, the icon disc, and each button's height and least
// width.
const int kMargin = 16;
const int kIconSize = 32;
const int kButtonHeight = 26;
const int kButtonMinWidth = 80;

// One button: its label, the value returned when it is chosen, and its rectangle in window pixels,
// filled in by Layout.
struct Button
{
    const char* label;
    int result;
    int x, y, w, h;
};

// All state of one box. PlatformMessageBox frees its X resources (gc, font, win) after RunBox
// returns.
struct Box
{
    Display* dpy = nullptr;
    Window win = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    // Pixels for the background, the text and frames, the button face, the icon disc and the
    // icon's sign.
    unsigned long bg = 0, fg = 0, face = 0, accent = 0, white = 0;
    int icon = 0;
    int keep = MSGBOX_KEEP_START;
    const char* source = nullptr; // the caller's text (UTF-8)
    MsgBoxText laid;
    Button buttons[2];
    int buttonCount = 0;
    // Index of the button that Enter or Space chooses.
    int focus = 0;
    // Index of the button under a held left press, or -1 for none.
    int pressed = -1;
    int width = 0, height = 0;
    // Keys already held when the box appeared: their presses (auto-repeat)
    // are ignored until they are released, so a key held down in the game
    // does not answer the box at once.
    char held[32] = {};
};

// Returning 0 discards the error, so the failing request is simply lost.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Used only in the console line; any other value reads as information, as any other button value
// reads as OK below.
const char* IconName(int icon)
{
    return icon == PLATFORM_MB_ICON_QUESTION ? "question" : icon == PLATFORM_MB_ICON_ERROR ? "error" : "information";
}

const char* ButtonsName(int buttons)
{
    return buttons == PLATFORM_MB_YESNO ? "Yes/No" : buttons == PLATFORM_MB_OKCANCEL ? "OK/Cancel" : "OK";
}

// Without a font, 6 pixels a byte are assumed, so "Cancel" measures 36.
int TextWidth(const Box& b, const char* s, int len)
{
    return b.font ? XTextWidth(b.font, s, len) : len * 6;
}

// Matches the measuring callback that LayoutMsgBoxText takes, with the font passed as an opaque
// pointer.
int FontTextWidth(const void* font, const char* s, int len)
{
    return XTextWidth((XFontStruct*)font, s, len);
}

// The text in rows as the box's own font measures it.
void WrapText(Box& b)
{
    LayoutMsgBoxText(b.source, b.keep, MSGBOX_TEXT_WIDTH, b.font ? FontTextWidth : nullptr, b.font, &b.laid);
}

unsigned long Colour(Display* dpy, const char* name, unsigned long fallback)
{
    XColor c, exact;
    Colormap cmap = DefaultColormap(dpy, DefaultScreen(dpy));
    if (XAllocNamedColor(dpy, cmap, name, &c, &exact))
        return c.pixel;
    return fallback;
}

// Must run after WrapText, since it measures the laid rows. The first button returns 1 and a
// second returns 0.
void Layout(Box& b, int buttons)
{
    if (buttons == PLATFORM_MB_YESNO)
    {
        b.buttons[0] = {"Yes", 1, 0, 0, 0, 0};
        b.buttons[1] = {"No", 0, 0, 0, 0, 0};
        b.buttonCount = 2;
    }
    else if (buttons == PLATFORM_MB_OKCANCEL)
    {
        b.buttons[0] = {"OK", 1, 0, 0, 0, 0};
        b.buttons[1] = {"Cancel", 0, 0, 0, 0, 0};
        b.buttonCount = 2;
    }
    else
    {
        b.buttons[0] = {"OK", 1, 0, 0, 0, 0};
        b.buttonCount = 1;
    }
    int ascent = b.font ? b.font->ascent : 10, descent = b.font ? b.font->descent : 3;
    int lineH = ascent + descent + 2;
    int textW = 0;
    for (int i = 0; i < b.laid.rowCount; ++i)
    {
        int w = TextWidth(b, b.laid.text + b.laid.rows[i].start, b.laid.rows[i].len);
        if (w > textW)
            textW = w;
    }
    int textH = b.laid.rowCount * lineH;
    int buttonsW = 0;
    for (int i = 0; i < b.buttonCount; ++i)
    {
        int w = TextWidth(b, b.buttons[i].label, (int)strlen(b.buttons[i].label)) + 24;
        b.buttons[i].w = w < kButtonMinWidth ? kButtonMinWidth : w;
        b.buttons[i].h = kButtonHeight;
        buttonsW += b.buttons[i].w + (i ? 8 : 0);
    }
    // With no font, a widest row of 100 bytes is 600 pixels, so contentW is 16+32+16+600+16 = 680.
    // A lone OK button is max(12+24, 80) = 80 wide, so the width is 680.
    int contentW = kMargin + kIconSize + kMargin + textW + kMargin;
    b.width = contentW > buttonsW + 2 * kMargin ? contentW : buttonsW + 2 * kMargin;
    if (b.width < 260)
        b.width = 260;
    // Two rows with no font are 2*15 = 30 high, under the 32 of the icon, so top is 32+32 = 64 and
    // the height is 64+26+16 = 106.
    int top = (textH > kIconSize ? textH : kIconSize) + 2 * kMargin;
    b.height = top + kButtonHeight + kMargin;
    // Buttons are right-aligned, each placed 8 pixels after the one before.
    int x = b.width - kMargin - buttonsW;
    for (int i = 0; i < b.buttonCount; ++i)
    {
        b.buttons[i].x = x;
        b.buttons[i].y = top;
        x += b.buttons[i].w + 8;
    }
}

// Repaints the whole window each time, so a change of focus or press is shown by calling it again.
void Draw(Box& b)
{
    Display* dpy = b.dpy;
    XSetForeground(dpy, b.gc, b.bg);
    XFillRectangle(dpy, b.win, b.gc, 0, 0, (unsigned)b.width, (unsigned)b.height);

    // The icon: a disc with its sign.
    int ix = kMargin, iy = kMargin;
    // The sign is drawn inside the 32-pixel disc: a cross for error, an arc with a stem and dot
    // for question, and a dot with a stem otherwise.
    XSetForeground(dpy, b.gc, b.accent);
    XFillArc(dpy, b.win, b.gc, ix, iy, kIconSize, kIconSize, 0, 360 * 64);
    XSetForeground(dpy, b.gc, b.white);
    XSetLineAttributes(dpy, b.gc, 4, LineSolid, CapRound, JoinRound);
    if (b.icon == PLATFORM_MB_ICON_ERROR)
    {
        XDrawLine(dpy, b.win, b.gc, ix + 10, iy + 10, ix + 22, iy + 22);
        XDrawLine(dpy, b.win, b.gc, ix + 22, iy + 10, ix + 10, iy + 22);
    }
    else if (b.icon == PLATFORM_MB_ICON_QUESTION)
    {
        XDrawArc(dpy, b.win, b.gc, ix + 10, iy + 6, 12, 11, -90 * 64, 270 * 64);
        XDrawLine(dpy, b.win, b.gc, ix + 16, iy + 17, ix + 16, iy + 20);
        XFillArc(dpy, b.win, b.gc, ix + 14, iy + 23, 4, 4, 0, 360 * 64);
    }
    else
    {
        XFillArc(dpy, b.win, b.gc, ix + 14, iy + 6, 4, 4, 0, 360 * 64);
        XDrawLine(dpy, b.win, b.gc, ix + 16, iy + 14, ix + 16, iy + 25);
    }
    // The line width goes back to 1 so that the button frames drawn below stay thin.
    XSetLineAttributes(dpy, b.gc, 1, LineSolid, CapButt, JoinMiter);

    // The text.
    int ascent = b.font ? b.font->ascent : 10, descent = b.font ? b.font->descent : 3;
    int lineH = ascent + descent + 2;
    XSetForeground(dpy, b.gc, b.fg);
    // Row baselines are lineH apart, and the first lies ascent below the top margin.
    int tx = kMargin + kIconSize + kMargin, ty = kMargin + ascent;
    for (int i = 0; i < b.laid.rowCount; ++i)
        XDrawString(dpy, b.win, b.gc, tx, ty + i * lineH, b.laid.text + b.laid.rows[i].start, b.laid.rows[i].len);

    // The buttons; the focused one has a double frame.
    for (int i = 0; i < b.buttonCount; ++i)
    {
        const Button& bt = b.buttons[i];
        // A pressed button is filled with the background instead of the face colour.
        XSetForeground(dpy, b.gc, i == b.pressed ? b.bg : b.face);
        XFillRectangle(dpy, b.win, b.gc, bt.x, bt.y, (unsigned)bt.w, (unsigned)bt.h);
        XSetForeground(dpy, b.gc, b.fg);
        XDrawRectangle(dpy, b.win, b.gc, bt.x, bt.y, (unsigned)bt.w - 1, (unsigned)bt.h - 1);
        if (i == b.focus)
            XDrawRectangle(dpy, b.win, b.gc, bt.x + 2, bt.y + 2, (unsigned)bt.w - 5, (unsigned)bt.h - 5);
        int len = (int)strlen(bt.label);
        int lx = bt.x + (bt.w - TextWidth(b, bt.label, len)) / 2;
        // Centres the baseline: a 26-pixel button with ascent 10 and descent 3 puts it at y+16.
        int ly = bt.y + (bt.h + ascent - descent) / 2;
        XDrawString(dpy, b.win, b.gc, lx, ly, bt.label, len);
    }
    XFlush(dpy);
}

// Returns the index of the button whose half-open rectangle holds the point, or -1.
int HitButton(const Box& b, int x, int y)
{
    for (int i = 0; i < b.buttonCount; ++i)
    {
        const Button& bt = b.buttons[i];
        if (x >= bt.x && x < bt.x + bt.w && y >= bt.y && y < bt.y + bt.h)
            return i;
    }
    return -1;
}

// Where the box goes: centred over the owner when it has one, else over the
// screen.
void Place(Box& b, Window owner, int* x, int* y)
{
    int screen = DefaultScreen(b.dpy);
    int cx = DisplayWidth(b.dpy, screen) / 2, cy = DisplayHeight(b.dpy, screen) / 2;
    XWindowAttributes wa;
    if (owner && XGetWindowAttributes(b.dpy, owner, &wa))
    {
        int rx = 0, ry = 0;
        Window child;
        // The centre moves to the owner only when its attributes and its root position are both
        // read.
        if (XTranslateCoordinates(b.dpy, owner, RootWindow(b.dpy, screen), 0, 0, &rx, &ry, &child))
        {
            cx = rx + wa.width / 2;
            cy = ry + wa.height / 2;
        }
    }
    *x = cx - b.width / 2;
    *y = cy - b.height / 2;
    if (*x < 0)
        *x = 0;
    if (*y < 0)
        *y = 0;
}

// A modal box hands the keyboard back to its owner when it closes. Without
// a window manager nobody else would: the focus would fall to the root
// window and the owner would never hear that it has it again. Only a box
// that still holds the focus gives it away, and only to an owner that can
// take it (mapped and viewable).
void GiveFocusBack(Box& b, Window owner)
{
    if (!owner || !b.win)
        return;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(b.dpy, &focus, &revert);
    if (focus != b.win)
        return;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(b.dpy, owner, &wa) || wa.map_state != IsViewable)
        return;
    XSetInputFocus(b.dpy, owner, RevertToParent, CurrentTime);
}

// Builds and maps the window, then loops until a button result is set. It returns -1 only when the
// window cannot be created; the font loaded before that is still freed by the caller.
int RunBox(Box& b, const char* title, int buttons, Window owner)
{
    Display* dpy = b.dpy;
    int screen = DefaultScreen(dpy);
    // Auto-repeat without the fake releases between repeats, so a held key
    // sends one release, when it is let go.
    XkbSetDetectableAutoRepeat(dpy, True, nullptr);
    // Falls back from "fixed" to any font. With neither, the text is measured at 6 pixels a byte
    // and drawn in the gc's default font.
    b.font = XLoadQueryFont(dpy, "fixed");
    if (!b.font)
        b.font = XLoadQueryFont(dpy, "*");
    WrapText(b);
    Layout(b, buttons);

    unsigned long black = BlackPixel(dpy, screen), white = WhitePixel(dpy, screen);
    b.fg = black;
    b.white = white;
    b.bg = Colour(dpy, "#ececec", white);
    b.face = Colour(dpy, "#d8d8d8", white);
    b.accent = Colour(dpy, b.icon == PLATFORM_MB_ICON_ERROR ? "#c83232" : "#2a6fd6", black);

    int x = 0, y = 0;
    Place(b, owner, &x, &y);
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof(attrs));
    attrs.background_pixel = b.bg;
    // KeyRelease is needed to clear held keys, and StructureNotify delivers the MapNotify that
    // records them.
    attrs.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    b.win = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, (unsigned)b.width, (unsigned)b.height, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    if (!b.win)
        return -1;
    XStoreName(dpy, b.win, title);
    XClassHint cls;
    char resName[] = "zumr-msgbox", resClass[] = "ZUMRMsgBox";
    cls.res_name = resName;
    cls.res_class = resClass;
    XSetClassHint(dpy, b.win, &cls);
    if (owner)
        XSetTransientForHint(dpy, b.win, owner);
    XSizeHints hints;
    memset(&hints, 0, sizeof(hints));
    // Equal minimum and maximum sizes ask for a fixed-size box at the chosen position.
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.x = x;
    hints.y = y;
    hints.min_width = hints.max_width = b.width;
    hints.min_height = hints.max_height = b.height;
    XSetWMNormalHints(dpy, b.win, &hints);
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(dpy, b.win, type, XA_ATOM, 32, PropModeReplace, (unsigned char*)&dialog, 1);
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom modal = XInternAtom(dpy, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(dpy, b.win, state, XA_ATOM, 32, PropModeReplace, (unsigned char*)&modal, 1);
    // With WM_DELETE_WINDOW subscribed, closing arrives as a ClientMessage, which is handled below
    // as cancel.
    Atom wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, b.win, &wmDelete, 1);
    b.gc = XCreateGC(dpy, b.win, 0, nullptr);
    if (b.font)
        XSetFont(dpy, b.gc, b.font->fid);
    XMapRaised(dpy, b.win);

    // The answer for Esc and for closing the box.
    int cancel = b.buttonCount == 2 ? b.buttons[1].result : b.buttons[0].result;
    int result = -1;
    while (result < 0)
    {
        XEvent ev;
        XNextEvent(dpy, &ev);
        switch (ev.type)
        {
        case MapNotify:
            // Held keys are read when the window maps, before it takes focus, so a key that is
            // already down stays ignored until its release clears the bit.
            XQueryKeymap(dpy, b.held);
            XSetInputFocus(dpy, b.win, RevertToParent, CurrentTime);
            break;
        case Expose:
            // Only the last Expose of a series repaints, since Draw covers the whole window.
            if (ev.xexpose.count == 0)
                Draw(b);
            break;
        case KeyRelease:
        {
            const unsigned code = ev.xkey.keycode;
            // Bit code%8 of byte code/8, the layout XQueryKeymap fills: keycode 36 is bit 4 of
            // byte 4.
            if (code < 256)
                b.held[code / 8] &= (char)~(1 << (code % 8));
            break;
        }
        case KeyPress:
        {
            const unsigned code = ev.xkey.keycode;
            if (code < 256 && (b.held[code / 8] & (1 << (code % 8))))
                break;
            // Index 0 takes the unshifted keysym, so modifiers do not change which key answers.
            KeySym sym = XLookupKeysym(&ev.xkey, 0);
            if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_space)
                result = b.buttons[b.focus].result;
            else if (sym == XK_Escape)
                result = cancel;
            else if ((sym == XK_Tab || sym == XK_Left || sym == XK_Right) && b.buttonCount == 2)
            {
                // Toggles between 0 and 1; with one button these keys do nothing.
                b.focus ^= 1;
                Draw(b);
            }
            break;
        }
        case ButtonPress:
            if (ev.xbutton.button == Button1)
            {
                // A press outside every button sets pressed to -1 and only repaints.
                b.pressed = HitButton(b, ev.xbutton.x, ev.xbutton.y);
                if (b.pressed >= 0)
                    b.focus = b.pressed;
                Draw(b);
            }
            break;
        case ButtonRelease:
            if (ev.xbutton.button == Button1 && b.pressed >= 0)
            {
                // A click counts when it is released over the button it began on.
                if (HitButton(b, ev.xbutton.x, ev.xbutton.y) == b.pressed)
                    result = b.buttons[b.pressed].result;
                b.pressed = -1;
                Draw(b);
            }
            break;
        case ClientMessage:
            if ((Atom)ev.xclient.data.l[0] == wmDelete)
                result = cancel;
            break;
        default:
            break;
        }
    }
    // Focus is handed back before the caller destroys the window.
    GiveFocusBack(b, owner);
    return result;
}
} // namespace

// Unset or empty gives -1. A value that atoi reads as non-zero gives 1, and anything else,
// including text, gives 0.
int PlatformMessageBoxPreset()
{
    const char* preset = getenv(PLATFORM_MB_ANSWER_ENV);
    if (!preset || !*preset)
        return -1;
    return atoi(preset) != 0 ? 1 : 0;
}

// Returns 1 for OK or Yes and 0 for No or Cancel. With a preset, no display is opened. With a
// preset or no display, the text goes to stderr and the preset (or 1) is returned.
int PlatformMessageBox(const char* title, const char* text, int icon, int buttons, unsigned long owner, int keep)
{
    if (!title)
        title = "";
    if (!text)
        text = "";
    int preset = PlatformMessageBoxPreset();
    Display* dpy = preset < 0 ? XOpenDisplay(nullptr) : nullptr;
    if (!dpy)
    {
        // An OK-only box returns 1 even with preset 0.
        int answer = preset < 0 ? 1 : preset;
        if (buttons != PLATFORM_MB_YESNO && buttons != PLATFORM_MB_OKCANCEL)
            answer = 1; // OK is the only choice
        fprintf(stderr, "[%s] message box (%s, %s): ", title, IconName(icon), ButtonsName(buttons));
        if (keep == MSGBOX_KEEP_END)
        {
            // What the box would show, measured at the width of its usual
            // font (6 pixels a character).
            MsgBoxText laid;
            char shown[2 * MSGBOX_TEXT_BYTES + 1];
            // The null measurer makes the layout use the fixed 6-pixel width.
            LayoutMsgBoxText(text, keep, MSGBOX_TEXT_WIDTH, nullptr, nullptr, &laid);
            MsgBoxTextToUtf8(laid, shown, sizeof(shown));
            fputs(shown, stderr);
        }
        else
            fputs(text, stderr);
        fprintf(stderr, "\n[%s] message box answer: %d\n", title, answer);
        return answer;
    }

    // Errors of our own requests (an owner window that is already gone) must
    // not end the program through Xlib's default handler.
    XErrorHandler old = XSetErrorHandler(IgnoreXError);
    Box b;
    b.dpy = dpy;
    b.icon = icon;
    b.keep = keep;
    b.source = text;
    int result = RunBox(b, title, buttons, (Window)owner);
    // A window that could not be created counts as OK.
    if (result < 0)
        result = 1;
    if (b.gc)
        XFreeGC(dpy, b.gc);
    if (b.font)
        XFreeFont(dpy, b.font);
    if (b.win)
        XDestroyWindow(dpy, b.win);
    XCloseDisplay(dpy);
    // The old handler comes back only after the display is closed, so errors during teardown are
    // ignored too.
    XSetErrorHandler(old);
    return result;
}
