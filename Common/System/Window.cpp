#include "System/Window.h"
#include "Audio/WMFile.h"
#include "Core/Log.h"
#include "Shell/VirtualKeys.h"
#include "System/Input.h"
#include "System/OSEnv.h"
#include "System/OSWrap.h"
#include "System/Product.h"
#include "Render/RenderTarget.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <clocale>
#include <cstring>
#include <poll.h>

u32 bScreenshotRequest = 0;

namespace
{
// Window sizes of the window-mode functions.
bool g_bWindowedKnown = false;
u32 g_dwWindowedW = 0, g_dwWindowedH = 0; // remembered windowed client size
u32 g_dwOuterW = 0, g_dwOuterH = 0;       // outer size the mode applies
// The X window has no frame of its own (the window manager draws any frame
// outside it), so the outer size is the client size.
const u32 kFrameW = 0, kFrameH = 0;

// Client size as the last configure event gave it.
u32 g_dwClientW = 0, g_dwClientH = 0;
bool g_bMapped = false;

XIM g_im = nullptr;
XIC g_ic = nullptr;
// The window whose input method is still to be opened: opening one reads
// the locale's compose table, so it waits for the first key press or the
// start of text entry, whichever comes first.
Display* g_pImDisplay = nullptr;
Window g_imWindow = 0;

// The requests of the main connection around the last system message box
// (see BeginMessageBoxSpan): events the server sent while the box was open
// carry a serial in [first, last].
bool g_bBoxSpan = false;
unsigned long g_boxFirstSerial = 0, g_boxLastSerial = 0;

// Key and button changes not yet seen by a frame (see WindowEventGate).
u8 g_bKeyChanged[256];
u32 g_dwButtonChanged = 0; // bit per X button 1 to 3
// Key codes whose press the window procedure took and whose release it has
// not: a further press of one is the key's auto-repeat (detectable
// auto-repeat is on, so repeats come without releases in between).
u8 g_bKeyHeld[256];

bool IsRepeatPress(const XKeyEvent* k)
{
    return g_bKeyHeld[k->keycode & 0xFF] != 0;
}

ShellWindowRecord* Record()
{
    return ShellGetWindowRecord();
}

Display* Dpy()
{
    return ShellGetDisplay();
}

Window Resolve(Window w)
{
    return w ? w : GetMainWindow();
}

// A running window manager: the root names a supporting window, and that
// window itself carries the property (not a stale id).
bool HasWindowManager(Display* dpy)
{
    Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    // The supporting window named by w's property, or 0.
    auto supporting = [&](Window w) -> Window {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window named = 0;
        if (XGetWindowProperty(dpy, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            named = (Window)((unsigned long*)data)[0];
        if (data)
            XFree(data);
        return named;
    };
    Window wm = supporting(DefaultRootWindow(dpy));
    return wm && supporting(wm);
}

// A window manager that supports the named feature: the root names a live
// supporting window and lists the feature's atom among the supported ones.
bool WmSupports(Display* dpy, const char* feature)
{
    if (!HasWindowManager(dpy))
        return false;
    Window root = DefaultRootWindow(dpy);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom supported = XInternAtom(dpy, "_NET_SUPPORTED", False);
    Atom wanted = XInternAtom(dpy, feature, False);
    bool found = false;
    if (XGetWindowProperty(dpy, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
    {
        for (unsigned long i = 0; i < count; ++i)
            if ((Atom)((unsigned long*)data)[i] == wanted)
                found = true;
    }
    if (data)
        XFree(data);
    return found;
}

// A window manager that supports full-screen windows.
bool WmSupportsFullscreen(Display* dpy)
{
    return WmSupports(dpy, "_NET_WM_STATE_FULLSCREEN");
}

// Sends the window manager a client message about window w, with up to
// four values (the rest 0).
void SendWmMessage(Display* dpy, Window w, const char* type, long l0 = 0, long l1 = 0, long l2 = 0, long l3 = 0)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

// Asks the window manager to add (1) or remove (0) the full-screen state
// (the last value: from a normal application).
void SendFullscreenState(Display* dpy, Window w, long action)
{
    SendWmMessage(dpy, w, "_NET_WM_STATE", action, (long)XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False), 0, 1);
}

// Reads up to `count` 32-bit values of a cardinal property from index
// `first` on; the number read (0 without the property).
u32 ReadCardinals(Display* dpy, Window w, const char* name, long first, long* out, u32 count)
{
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    u32 got = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), first, (long)count, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32)
    {
        got = n < count ? (u32)n : count;
        for (u32 i = 0; i < got; ++i)
            out[i] = ((long*)data)[i];
    }
    if (data)
        XFree(data);
    return got;
}

// The frame a window manager draws around the window (left, right, top,
// bottom), as it last said so for our window: the full-screen window has
// none, so the frame of an earlier windowed spell is kept for the next one.
long g_frameExtents[4] = {0, 0, 0, 0};
// The extents the windowed window was last placed with.
long g_placedExtents[4] = {0, 0, 0, 0};

// Takes the window manager's frame extents of window w when it gives any:
// each side at most a quarter of the screen, else the values are not used.
void ReadFrameExtents(Display* dpy, Window w, int screenW, int screenH)
{
    if (!dpy || !w || !HasWindowManager(dpy))
        return;
    long e[4] = {0, 0, 0, 0};
    if (ReadCardinals(dpy, w, "_NET_FRAME_EXTENTS", 0, e, 4) != 4)
        return;
    if (!(e[0] || e[1] || e[2] || e[3]))
        return; // no frame now (full screen): the last one seen stays
    for (int i = 0; i < 4; ++i)
        if (e[i] < 0 || e[i] > (i < 2 ? screenW : screenH) / 4)
            return;
    memcpy(g_frameExtents, e, sizeof(e));
}

// Lines about the window from before the log opened (the window is made and
// first placed before the engine starts); LogWindowStartNotes writes them.
char g_startNotes[4][160];
u32 g_dwStartNotes = 0;

// A line of the window's log: kept for later while there is no log yet (the
// newest kept in the last slot when they are more than it holds).
void WindowNote(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void WindowNote(const char* fmt, ...)
{
    char line[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    if (pLog)
    {
        pLog->Printf(4, "%s", line);
        return;
    }
    const u32 slot = std::min(g_dwStartNotes, 3u);
    memcpy(g_startNotes[slot], line, sizeof(line));
    g_dwStartNotes = slot + 1;
}

// How long a start waits for the window manager's estimate of the frame:
// a manager answers at once; one that does not leaves the frame to be
// learnt when it frames the window (which is placed again then).
const int kFrameEstimateWaitMs = 400;

// Asks the window manager, before the window is mapped, for the frame it
// will draw around it (_NET_REQUEST_FRAME_EXTENTS), and waits a bounded time
// for the answer, a change of the window's _NET_FRAME_EXTENTS, on the event
// stream (other events stay queued in order). The first placement then fits
// window and frame to the screen, with no passing placement whose frame
// lies past its edge. Without a manager, or one that does not take the
// request, nothing is asked. Needs PropertyChangeMask on the window.
void RequestFrameExtents(Display* dpy, Window w)
{
    if (!dpy || !w || !WmSupports(dpy, "_NET_REQUEST_FRAME_EXTENTS"))
        return;
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    SendWmMessage(dpy, w, "_NET_REQUEST_FRAME_EXTENTS");
    XFlush(dpy);

    struct Wanted
    {
        Window w;
        Atom a;
    } wanted = {w, extents};
    auto isAnswer = [](Display*, XEvent* e, XPointer arg) -> Bool {
        const Wanted* q = (const Wanted*)arg;
        return e->type == PropertyNotify && e->xproperty.window == q->w && e->xproperty.atom == q->a;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameEstimateWaitMs);
    XEvent ev;
    bool answered = false;
    while (!answered)
    {
        if (XCheckIfEvent(dpy, &ev, isAnswer, (XPointer)&wanted))
        {
            answered = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, (int)left) < 0 && errno != EINTR)
            break;
        if (p.revents & (POLLHUP | POLLERR))
            break;
    }
    int sw = 0, sh = 0;
    if (answered && ShellGetMonitorSize(&sw, &sh) && sw > 0 && sh > 0)
        ReadFrameExtents(dpy, w, sw, sh);
    if (answered)
        WindowNote("Window: the window manager's frame will be %ld,%ld,%ld,%ld", g_frameExtents[0],
                   g_frameExtents[1], g_frameExtents[2], g_frameExtents[3]);
    else
        WindowNote("Window: no frame estimate from the window manager within %d ms", kFrameEstimateWaitMs);
}

// The part of the screen a window may cover: the window manager's work area
// of the current desktop (the screen less its panels) when it names one
// inside the screen, else the whole screen.
void WorkArea(Display* dpy, int screenW, int screenH, int* x, int* y, int* w, int* h)
{
    *x = 0;
    *y = 0;
    *w = screenW;
    *h = screenH;
    if (!dpy || !HasWindowManager(dpy))
        return;
    Window root = DefaultRootWindow(dpy);
    long desktop = 0;
    if (!ReadCardinals(dpy, root, "_NET_CURRENT_DESKTOP", 0, &desktop, 1) || desktop < 0 || desktop > 1024)
        desktop = 0;
    long a[4];
    if (ReadCardinals(dpy, root, "_NET_WORKAREA", desktop * 4, a, 4) != 4)
        return;
    if (a[0] < 0 || a[1] < 0 || a[2] <= 0 || a[3] <= 0 || a[0] + a[2] > screenW || a[1] + a[3] > screenH)
        return;
    *x = (int)a[0];
    *y = (int)a[1];
    *w = (int)a[2];
    *h = (int)a[3];
}

// A window of client size (w, h) made to fit, with its frame, into an area
// of (areaW, areaH): scaled down whole, keeping its aspect, when it does not.
void FitInto(u32* w, u32* h, long areaW, long areaH)
{
    if (!*w || !*h || areaW <= 0 || areaH <= 0)
        return;
    if ((long)*w <= areaW && (long)*h <= areaH)
        return;
    const double scale = std::min((double)areaW / (double)*w, (double)areaH / (double)*h);
    *w = std::max(1u, (u32)((double)*w * scale));
    *h = std::max(1u, (u32)((double)*h * scale));
}

// Asks the window manager to place the window where we put it.
void SetPositionHints(Display* dpy, Window w, int x, int y, u32 width, u32 height)
{
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = USPosition | USSize;
    hints->x = x;
    hints->y = y;
    hints->width = (int)width;
    hints->height = (int)height;
    XSetWMNormalHints(dpy, w, hints);
    XFree(hints);
}

// Decodes one UTF-8 sequence at s (n bytes left); returns its length (0 on
// an invalid sequence, which the caller skips by one byte).
u32 DecodeUtf8(const unsigned char* s, size_t n, u32* cp)
{
    if (!n)
        return 0;
    u32 c = s[0];
    u32 len, min;
    if (c < 0x80)
    {
        *cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0)
        len = 2, c &= 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
        len = 3, c &= 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
        len = 4, c &= 0x07, min = 0x10000;
    else
        return 0;
    if (len > n)
        return 0;
    for (u32 i = 1; i < len; ++i)
    {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *cp = c;
    return len;
}

// Calls take(code point) for each well-formed character of n bytes of UTF-8,
// skipping bytes that start none; take returns false to stop.
template <class Take>
void ForEachCodePoint(const char* text, size_t n, Take take)
{
    const unsigned char* s = (const unsigned char*)text;
    size_t i = 0;
    while (i < n)
    {
        u32 cp;
        u32 len = DecodeUtf8(s + i, n - i, &cp);
        if (!len)
        {
            ++i;
            continue;
        }
        i += len;
        if (!take(cp))
            return;
    }
}

// UTF-8 text into at most maxUnits UTF-16 units (terminator not counted;
// out holds maxUnits + 1). A character that does not fit whole ends the text.
u32 EntryUtf8ToUnits(const char* text, u16* out, u32 maxUnits)
{
    if (!text)
        text = "";
    u32 units = 0;
    ForEachCodePoint(text, strlen(text), [&](u32 cp) {
        if (cp >= 0x10000)
        {
            if (units + 2 > maxUnits)
                return false;
            cp -= 0x10000;
            out[units++] = (u16)(0xD800 + (cp >> 10));
            out[units++] = (u16)(0xDC00 + (cp & 0x3FF));
        }
        else
        {
            if (units + 1 > maxUnits)
                return false;
            out[units++] = (u16)cp;
        }
        return true;
    });
    out[units] = 0;
    return units;
}

// UTF-16 units into at most maxBytes bytes of UTF-8 (terminator not counted;
// out holds maxBytes + 1). Unpaired surrogates are dropped; a character that
// does not fit whole ends the text.
void EntryUnitsToUtf8(const u16* in, u32 units, char* out, u32 maxBytes)
{
    u32 bytes = 0;
    for (u32 i = 0; i < units; ++i)
    {
        u32 cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF)
        {
            if (i + 1 < units && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
            else
                continue;
        }
        else if (cp >= 0xDC00 && cp <= 0xDFFF)
            continue;
        char buf[4];
        u32 len;
        if (cp < 0x80)
            buf[0] = (char)cp, len = 1;
        else if (cp < 0x800)
            buf[0] = (char)(0xC0 | (cp >> 6)), buf[1] = (char)(0x80 | (cp & 0x3F)), len = 2;
        else if (cp < 0x10000)
            buf[0] = (char)(0xE0 | (cp >> 12)), buf[1] = (char)(0x80 | ((cp >> 6) & 0x3F)),
            buf[2] = (char)(0x80 | (cp & 0x3F)), len = 3;
        else
            buf[0] = (char)(0xF0 | (cp >> 18)), buf[1] = (char)(0x80 | ((cp >> 12) & 0x3F)),
            buf[2] = (char)(0x80 | ((cp >> 6) & 0x3F)), buf[3] = (char)(0x80 | (cp & 0x3F)), len = 4;
        if (bytes + len > maxBytes)
            break;
        memcpy(out + bytes, buf, len);
        bytes += len;
    }
    out[bytes] = 0;
}

// The text-entry buffers hold at most 255 units / bytes and a terminator.
const u32 kTextMax = 255;

// Set once a typed character did not fit: the entry is full and takes no
// later character until Backspace has made room, so that what it keeps is
// always the typed text or its beginning, never a text with a hole in it.
bool g_bTextFull = false;

u32 Utf8Length(u32 cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Re-derives both texts from the UTF-16 buffer, with the UTF-8 text cut to
// the entry's byte limit, and hands the result to the text hook.
void SyncTextEntry()
{
    u32 limit = OSEnv.dwTextMax < kTextMax ? OSEnv.dwTextMax : kTextMax;
    u32 len = OSEnv.dwTextLen < kTextMax ? OSEnv.dwTextLen : kTextMax;
    EntryUnitsToUtf8(OSEnv.wszText, len, OSEnv.szText, limit);
    OSEnv.dwTextLen = EntryUtf8ToUnits(OSEnv.szText, OSEnv.wszText, kTextMax);
    if (OSEnv.pfnTextInput)
        OSEnv.pfnTextInput(OSEnv.szText);
}

// Characters of a key press, through the input method when there is one.
void KeyCharacters(XKeyEvent* k)
{
    if (!k->display)
        return; // an event made up without a connection has no key symbols
    char buf[64];
    KeySym sym = 0;
    int n;
    if (g_ic)
    {
        Status status = 0;
        n = Xutf8LookupString(g_ic, k, buf, (int)sizeof(buf) - 1, &sym, &status);
        if (status != XLookupChars && status != XLookupBoth)
            n = 0;
        if (n < 0)
            n = 0;
        buf[n] = 0;
        ForEachCodePoint(buf, (size_t)n, [](u32 cp) {
            OnCharInput(cp);
            return true;
        });
        return;
    }
    // Without an input method the characters come as Latin-1.
    n = XLookupString(k, buf, (int)sizeof(buf) - 1, &sym, nullptr);
    for (int i = 0; i < n; ++i)
        OnCharInput((unsigned char)buf[i]);
}

void OpenInputMethod(Display* dpy, Window w)
{
    // The input method needs the user's character type locale.
    const char* ctype = setlocale(LC_CTYPE, nullptr);
    if (ctype && !strcmp(ctype, "C"))
    {
        if (!setlocale(LC_CTYPE, "") || !XSupportsLocale())
            setlocale(LC_CTYPE, "C");
    }
    XSetLocaleModifiers("");
    g_im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!g_im)
    {
        XSetLocaleModifiers("@im=none");
        g_im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
    if (g_im)
        g_ic = XCreateIC(g_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w, XNFocusWindow,
                         w, nullptr);
    if (!g_ic && pLog)
        pLog->Printf(3, "Window: no input method, characters come as Latin-1");
}

// Opens the window's input method when it is still to be opened; a window
// that has the focus gives it to the input context.
void EnsureInputMethod()
{
    if (!g_pImDisplay)
        return;
    Display* dpy = g_pImDisplay;
    Window w = g_imWindow;
    g_pImDisplay = nullptr;
    g_imWindow = 0;
    // Only while that window is still the shell's (not after its shutdown).
    ShellWindowRecord* rec = Record();
    if (!rec || rec->pDisplay != dpy || rec->hWnd != w || rec->bDestroyed)
        return;
    OpenInputMethod(dpy, w);
    if (g_ic && rec->bFocus)
        XSetICFocus(g_ic);
}

void UpdatePointer(ShellWindowRecord* rec, int x, int y)
{
    // A client area of 0 (a minimised window) leaves the position as it was.
    if (!g_dwClientW || !g_dwClientH)
        return;
    rec->fPointerX = (f32)x / (f32)g_dwClientW;
    rec->fPointerY = (f32)y / (f32)g_dwClientH;
}

bool PointerInside(const ShellWindowRecord* rec)
{
    return rec->fPointerX >= 0.0f && rec->fPointerX <= 1.0f && rec->fPointerY >= 0.0f && rec->fPointerY <= 1.0f;
}

u32 ButtonBit(unsigned button)
{
    switch (button)
    {
    case Button1: return 1; // left
    case Button3: return 2; // right
    case Button2: return 4; // middle
    default: return 0;
    }
}

// Focus changes from grabs, between our own windows and of the pointer-root
// focus (which follows the pointer, not the window) are not activation
// changes.
bool IsActivationChange(const XFocusChangeEvent* f)
{
    return f->mode != NotifyGrab && f->mode != NotifyUngrab && f->detail != NotifyInferior &&
           f->detail != NotifyPointer;
}

// A focus loss the server sent while a system message box was open.
bool LostToMessageBox(const XFocusChangeEvent* f)
{
    return g_bBoxSpan && f->serial >= g_boxFirstSerial && f->serial <= g_boxLastSerial;
}

// Keys that take the system-key path: everything with Alt held, Alt itself
// and F10. They never reach the key table.
bool IsSystemKey(const XKeyEvent* k, u32 vk)
{
    return (k->state & Mod1Mask) || vk == VK_MENU || vk == VK_F10;
}

void OnPostedMessage(const XClientMessageEvent* c)
{
    OSEnv.msg.message = (u32)c->data.l[0];
    OSEnv.msg.wParam = (uintptr_t)c->data.l[1];
    OSEnv.msg.lParam = (intptr_t)c->data.l[2];
    if (OSEnv.msg.message == WM_GRAPHNOTIFY)
        OnGraphNotify(OSEnv.msg.wParam, OSEnv.msg.lParam);
}
} // namespace

Window GetMainWindow()
{
    ShellWindowRecord* rec = Record();
    return rec && !rec->bDestroyed ? rec->hWnd : 0;
}

bool GetClientSize(u32* width, u32* height)
{
    Display* dpy = Dpy();
    Window w = GetMainWindow();
    XWindowAttributes attrs;
    if (!dpy || !w || !XGetWindowAttributes(dpy, w, &attrs))
        return false;
    if (width)
        *width = (u32)attrs.width;
    if (height)
        *height = (u32)attrs.height;
    return true;
}

void SetMainWindowTitle(const char* title)
{
    Display* dpy = Dpy();
    Window w = GetMainWindow();
    if (!dpy || !w || !title)
        return;
    XStoreName(dpy, w, title);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    (const unsigned char*)title, (int)strlen(title));
    XFlush(dpy);
}

void BeginMessageBoxSpan()
{
    Display* dpy = Dpy();
    g_bBoxSpan = false;
    if (!dpy)
        return;
    // Everything the server sent before the box is in the queue, with a
    // serial below the span's; an event of the server carries the serial of
    // the last request it had read from this connection, and the main
    // thread sends none while the box is open.
    XSync(dpy, False);
    g_boxFirstSerial = NextRequest(dpy) - 1;
    g_boxLastSerial = (unsigned long)-1; // open until the box ends
    g_bBoxSpan = true;
}

void EndMessageBoxSpan()
{
    Display* dpy = Dpy();
    if (g_bBoxSpan && dpy)
        g_boxLastSerial = NextRequest(dpy) - 1;
}

void CalcOuterWindowSize(u32 clientWidth, u32 clientHeight)
{
    g_dwOuterW = clientWidth + kFrameW;
    g_dwOuterH = clientHeight + kFrameH;
}

void SetWindowedSize(u32 width, u32 height)
{
    if (!width || !height)
        return;
    g_dwWindowedW = width;
    g_dwWindowedH = height;
    g_bWindowedKnown = true;
}

bool CalcWindowSize(Window w)
{
    (void)w; // one screen: the monitor of any window is the screen
    if (OSEnv.bFullscreen)
    {
        int mw = 0, mh = 0;
        if (ShellGetMonitorSize(&mw, &mh) && mw > 0 && mh > 0)
        {
            dwReqWidth = (u32)mw;
            dwReqHeight = (u32)mh;
        }
        else if (g_bWindowedKnown)
        {
            // No screen to measure (no display yet): the window's size.
            dwReqWidth = g_dwWindowedW;
            dwReqHeight = g_dwWindowedH;
        }
        g_dwOuterW = dwReqWidth;
        g_dwOuterH = dwReqHeight;
    }
    else
    {
        if (g_bWindowedKnown)
        {
            dwReqWidth = g_dwWindowedW;
            dwReqHeight = g_dwWindowedH;
        }
        CalcOuterWindowSize(dwReqWidth, dwReqHeight);
    }
    OSEnv.bFullscreenApplied = OSEnv.bFullscreen;
    return OSEnv.bFullscreen != 0;
}

namespace
{
// The one fit of a windowed window: its client size (w, h) scaled down
// whole, keeping its aspect, until it fits with the window manager's frame
// (as last known) into the work area of the screen, which is handed back in
// (ax, ay, aw, ah). False, with nothing changed, without the screen's size.
bool FitToWorkArea(Display* dpy, u32* w, u32* h, int* ax, int* ay, int* aw, int* ah)
{
    int sw = 0, sh = 0;
    if (!ShellGetMonitorSize(&sw, &sh) || sw <= 0 || sh <= 0)
        return false;
    WorkArea(dpy, sw, sh, ax, ay, aw, ah);
    const long* e = g_frameExtents;
    FitInto(w, h, *aw - e[0] - e[1], *ah - e[2] - e[3]);
    return true;
}
} // namespace

void FitWindowToScreen(u32* clientWidth, u32* clientHeight)
{
    int ax, ay, aw, ah;
    if (clientWidth && clientHeight)
        FitToWorkArea(Dpy(), clientWidth, clientHeight, &ax, &ay, &aw, &ah);
}

namespace
{
// Places the windowed main window: its wanted client size (the outer size
// of the mode) fitted to the screen with the window manager's frame, and
// centred there with the frame. The position is that of the frame's corner
// (the window manager keeps the client inside it).
void PlaceWindowed(Display* dpy, Window w, int* x, int* y, u32* width, u32* height)
{
    int sw = (int)g_dwOuterW, sh = (int)g_dwOuterH;
    ShellGetMonitorSize(&sw, &sh);
    ReadFrameExtents(dpy, w, sw, sh);
    memcpy(g_placedExtents, g_frameExtents, sizeof(g_placedExtents));
    *width = g_dwOuterW;
    *height = g_dwOuterH;
    // Without the screen's size the window keeps its size, at the corner.
    const long* e = g_frameExtents;
    int ax = 0, ay = 0, aw = (int)(*width + e[0] + e[1]), ah = (int)(*height + e[2] + e[3]);
    FitToWorkArea(dpy, width, height, &ax, &ay, &aw, &ah);
    *x = ax + (aw - (int)(*width + e[0] + e[1])) / 2;
    *y = ay + (ah - (int)(*height + e[2] + e[3])) / 2;
}

// Logs where the windowed window was placed and the frame it was placed
// for: a window that shows that frame has been placed for it.
void LogPlacement(int x, int y, u32 width, u32 height)
{
    WindowNote("Window: placed at %d,%d, %ux%u, in a frame of %ld,%ld,%ld,%ld", x, y, width, height,
               g_placedExtents[0], g_placedExtents[1], g_placedExtents[2], g_placedExtents[3]);
}

// The window manager has framed the windowed window anew (its frame
// extents changed since it was placed): placed again, so that window and
// frame lie on the screen.
void OnFrameExtents(ShellWindowRecord* rec)
{
    // The manager frames the window before it maps it: the placement is
    // mended then already.
    if (OSEnv.bFullscreenApplied || rec->bDestroyed || !g_dwOuterW || !g_dwOuterH)
        return;
    Display* dpy = rec->pDisplay;
    int sw = 0, sh = 0;
    if (!ShellGetMonitorSize(&sw, &sh))
        return;
    ReadFrameExtents(dpy, rec->hWnd, sw, sh);
    if (!memcmp(g_frameExtents, g_placedExtents, sizeof(g_placedExtents)))
        return;
    int x, y;
    u32 width, height;
    PlaceWindowed(dpy, rec->hWnd, &x, &y, &width, &height);
    SetPositionHints(dpy, rec->hWnd, x, y, width, height);
    XMoveResizeWindow(dpy, rec->hWnd, x, y, width, height);
    XFlush(dpy);
    LogPlacement(x, y, width, height);
}
} // namespace

void ApplyWindowMode(Window w)
{
    Display* dpy = Dpy();
    w = Resolve(w);
    if (!dpy || !w)
        return;
    if (!g_dwOuterW || !g_dwOuterH)
        CalcOuterWindowSize(OSEnv.dwWidth, OSEnv.dwHeight);
    const bool wm = WmSupportsFullscreen(dpy);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    int x, y;
    u32 width = g_dwOuterW, height = g_dwOuterH;
    if (OSEnv.bFullscreenApplied)
    {
        x = 0;
        y = 0;
        if (wm)
        {
            if (g_bMapped)
                SendFullscreenState(dpy, w, 1);
            else
            {
                Atom fs = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
                XChangeProperty(dpy, w, state, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&fs, 1);
            }
        }
    }
    else
    {
        // A window never gets larger than the screen, nor lies off it.
        PlaceWindowed(dpy, w, &x, &y, &width, &height);
        LogPlacement(x, y, width, height);
        if (wm)
        {
            if (g_bMapped)
                SendFullscreenState(dpy, w, 0);
            else
                XDeleteProperty(dpy, w, state);
        }
    }
    // Without a window manager the window itself covers the screen.
    SetPositionHints(dpy, w, x, y, width, height);
    XMoveResizeWindow(dpy, w, x, y, width, height);
    XMapRaised(dpy, w);
    XFlush(dpy);
    ShellWindowRecord* rec = Record();
    if (rec && w == rec->hWnd)
    {
        rec->iClientX = x;
        rec->iClientY = y;
    }
}

void LogWindowStartNotes()
{
    if (!pLog)
        return;
    for (u32 i = 0; i < g_dwStartNotes && i < 4; ++i)
        pLog->Printf(4, "%s", g_startNotes[i]);
    g_dwStartNotes = 0;
}

void ReapplyWindowMode()
{
    ApplyWindowMode(0);
}

void MinimiseWindow(u32 flag)
{
    Display* dpy = Dpy();
    Window w = GetMainWindow();
    if (!flag || !dpy || !w)
        return;
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XFlush(dpy);
}

void SetScreenSize(u32 width, u32 height)
{
    if (width == 0 || height == 0)
        return;
    OSEnv.dwWidth = width;
    OSEnv.dwHeight = height;
    OSEnv.fAspect = (f32)width / (f32)height;
    OSEnv.bPortrait = width <= height;
    NoteScreenMotion();
    OnResize(width, height, OSEnv.fAspect);
}

void RequestScreenshot()
{
    bScreenshotRequest = 1;
}

// A key's table entry (0x80 down, 0 up) and the back and menu keys' state
// (1 pressed, 2 released).
static void SetKeyState(u32 vk, bool down)
{
    if (pInput)
    {
        pInput->bKeys[VirtualKeyToScanCode(vk) & 0xFF] = down ? 0x80 : 0;
        pInput->bKeyEvent = 1;
    }
    if (vk == 1)
        OSEnv.dwKeyBack = down ? 1 : 2;
    else if (vk == 2)
        OSEnv.dwKeyMenu = down ? 1 : 2;
}

void OnKeyDown(u32 vk)
{
    SetKeyState(vk, true);
}

void OnKeyUp(u32 vk)
{
    SetKeyState(vk, false);
}

void OnMouseWheel(f32 step)
{
    if (!pInput)
        return;
    f32 z = pInput->fZoom + step * 0.1f;
    if (z < pInput->fZoomMin)
        z = pInput->fZoomMin;
    else if (z >= pInput->fZoomMax)
        z = pInput->fZoomMax;
    pInput->fZoom = z;
}

void StartTextInput(i32, i32, i32, i32, u32)
{
    EnsureInputMethod();
    OSEnv.bTextInput = 1;
    g_bTextFull = false;
    OSEnv.szText[sizeof(OSEnv.szText) - 1] = 0;
    OSEnv.dwTextLen = EntryUtf8ToUnits(OSEnv.szText, OSEnv.wszText, kTextMax);
}

void StopTextInput()
{
    OSEnv.bTextInput = 0;
}

void SetInputText(const char* text, u32 active)
{
    SafeCopy(OSEnv.szText, sizeof(OSEnv.szText), text ? text : "");
    OSEnv.bTextInput = active;
    g_bTextFull = false;
}

void OnCharInput(u32 ch)
{
    if (!OSEnv.bTextInput)
        return;
    if (OSEnv.dwTextLen > kTextMax)
        OSEnv.dwTextLen = kTextMax;
    if (ch == 13)
        OSEnv.bTextInput = 0;
    else if (ch == 8)
    {
        // One unit: of a pair of them the half left behind is no character,
        // and the UTF-8 text loses the whole character.
        if (OSEnv.dwTextLen > 0)
            OSEnv.wszText[--OSEnv.dwTextLen] = 0;
        g_bTextFull = false;
    }
    else if (ch == 27)
    {
    }
    else if (ch >= 0x20 && ch != 0x7F && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF))
    {
        // Other control characters are not text. A character takes room in
        // both texts: units here, bytes of UTF-8 within the entry's limit.
        const u32 need = ch >= 0x10000 ? 2 : 1;
        const u32 limit = OSEnv.dwTextMax < kTextMax ? OSEnv.dwTextMax : kTextMax;
        if (g_bTextFull || OSEnv.dwTextLen + need > kTextMax ||
            strnlen(OSEnv.szText, sizeof(OSEnv.szText)) + Utf8Length(ch) > limit)
            g_bTextFull = true;
        else
        {
            if (need == 2)
            {
                u32 v = ch - 0x10000;
                OSEnv.wszText[OSEnv.dwTextLen++] = (u16)(0xD800 + (v >> 10));
                OSEnv.wszText[OSEnv.dwTextLen++] = (u16)(0xDC00 + (v & 0x3FF));
            }
            else
                OSEnv.wszText[OSEnv.dwTextLen++] = (u16)ch;
            OSEnv.wszText[OSEnv.dwTextLen] = 0;
        }
    }
    SyncTextEntry();
}

void RegisterWindowClass()
{
    ShellSetWindowProc(MainWndProc);
    ShellSetEventGate(WindowEventGate);
}

void* GetAppInstance()
{
    return ShellGetAppInstance();
}

Window CreateMainWindow(ShellWindowRecord* rec, void* visualPtr, int depth, int width, int height)
{
    if (!rec || !rec->pDisplay)
        return 0;
    RegisterWindowClass();
    Display* dpy = rec->pDisplay;
    Window w = ShellCreateXWindow(rec, visualPtr, depth, width, height, BlackPixel(dpy, DefaultScreen(dpy)));
    if (!w)
        return 0;
    rec->hWnd = w;
    rec->bDestroyed = 0;
    g_dwClientW = (u32)width;
    g_dwClientH = (u32)height;
    g_bMapped = false;

    const char* title = ShellGetTextPref(0);
    XStoreName(dpy, w, title && *title ? title : szProductCode);
    XClassHint* cls = XAllocClassHint();
    if (cls)
    {
        char name[] = "ZUMR";
        char className[] = "PVRShellClass";
        cls->res_name = name;
        cls->res_class = className;
        XSetClassHint(dpy, w, cls);
        XFree(cls);
    }
    XSetWMProtocols(dpy, w, &rec->atomDelete, 1);
    // The window manager's frame extents arrive as a property change.
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, w, &attrs))
        XSelectInput(dpy, w, attrs.your_event_mask | PropertyChangeMask);
    // Held keys repeat as presses without releases in between.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(dpy, True, &detectable);
    if (!detectable && pLog)
        pLog->Printf(3, "Window: the X server sends held keys' repeats as releases and presses");
    memset(g_bKeyHeld, 0, sizeof(g_bKeyHeld));
    g_pImDisplay = dpy;
    g_imWindow = w;

    // The frame is known before the window is first placed (in a window
    // now, or when Alt+Enter leaves full screen).
    RequestFrameExtents(dpy, w);
    ApplyWindowMode(w);
    return w;
}

bool WindowEventGate(const XEvent* ev)
{
    switch (ev->type)
    {
    case ButtonPress:
    case ButtonRelease:
    {
        unsigned b = ev->xbutton.button;
        return !(b >= 1 && b <= 3 && (g_dwButtonChanged & (1u << b)));
    }
    case KeyPress:
    {
        // A repeat of a held key changes no key state the frame must see
        // first and reports no application key, so it never waits: a key
        // held over slow frames queues nothing ahead of clicks, focus and
        // close.
        if (IsRepeatPress(&ev->xkey))
            return true;
        if (g_bKeyChanged[ev->xkey.keycode & 0xFF])
            return false;
        // The framework keeps one application key: the next waits until the
        // frame has taken it.
        int pending = ShellPendingKey();
        return !(pending == SHELL_KEY_BACK || pending == SHELL_KEY_MENU || pending == SHELL_KEY_FULLSCREEN);
    }
    case KeyRelease:
        return !g_bKeyChanged[ev->xkey.keycode & 0xFF];
    default:
        return true;
    }
}

void WindowSampleInput()
{
    memset(g_bKeyChanged, 0, sizeof(g_bKeyChanged));
    g_dwButtonChanged = 0;
}

void MainWndProc(ShellWindowRecord* rec, XEvent* ev)
{
    if (ev->type == KeyPress)
        EnsureInputMethod();
    // Events the input method takes for itself (composition).
    if (g_im && ev->xany.display && XFilterEvent(ev, None))
        return;
    switch (ev->type)
    {
    case ConfigureNotify:
        if (ev->xconfigure.window == rec->hWnd)
        {
            g_dwClientW = (u32)ev->xconfigure.width;
            g_dwClientH = (u32)ev->xconfigure.height;
            if (ev->xconfigure.send_event)
            {
                rec->iClientX = ev->xconfigure.x;
                rec->iClientY = ev->xconfigure.y;
            }
            SetScreenSize(g_dwClientW, g_dwClientH);
        }
        break;
    case MapNotify:
        if (ev->xmap.window == rec->hWnd)
        {
            g_bMapped = true;
            // Without a window manager nobody gives the window the focus.
            if (!HasWindowManager(rec->pDisplay))
                XSetInputFocus(rec->pDisplay, rec->hWnd, RevertToParent, CurrentTime);
        }
        break;
    case UnmapNotify:
        if (ev->xunmap.window == rec->hWnd)
            g_bMapped = false;
        break;
    case PropertyNotify:
        if (ev->xproperty.window == rec->hWnd &&
            ev->xproperty.atom == XInternAtom(rec->pDisplay, "_NET_FRAME_EXTENTS", False))
            OnFrameExtents(rec);
        break;
    case MappingNotify:
        // The keyboard map changed: key symbols are looked up afresh.
        if (ev->xmapping.request == MappingKeyboard || ev->xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&ev->xmapping);
        break;
    case DestroyNotify:
        if (ev->xdestroywindow.window == rec->hWnd)
        {
            rec->bDestroyed = 1;
            rec->bClose = 1;
            g_ic = nullptr; // destroyed with its window
            g_pImDisplay = nullptr;
            g_imWindow = 0;
            RequestQuit();
        }
        break;
    case FocusIn:
    case FocusOut:
        // Keys released while the focus is elsewhere send us no release: a
        // key's next press after that is a new press, not a repeat.
        if (ev->type == FocusOut)
            memset(g_bKeyHeld, 0, sizeof(g_bKeyHeld));
        if (IsActivationChange(&ev->xfocus))
        {
            // Gaining the focus resumes sound and the game; losing it pauses.
            const bool in = ev->type == FocusIn;
            rec->bFocus = in ? 1 : 0;
            if (g_ic)
                (in ? XSetICFocus : XUnsetICFocus)(g_ic);
            if (in)
                OnResume();
            else
            {
                // The box's own focus loss suspends the game in place, as the
                // box found the window: a full-screen window is not minimised.
                OnDeactivate(1, !LostToMessageBox(&ev->xfocus));
            }
        }
        break;
    case ClientMessage:
        if (ev->xclient.message_type == rec->atomPosted)
            OnPostedMessage(&ev->xclient);
        else if (ev->xclient.format == 32 && (Atom)ev->xclient.data.l[0] == rec->atomDelete)
        {
            // Closing asks to quit; the window stays until shutdown.
            rec->bClose = 1;
            RequestQuit();
        }
        break;
    case KeyPress:
    {
        XKeyEvent* k = &ev->xkey;
        // A repeat is no new press: the key table already holds the key and
        // no application key (back, menu, full screen) or screenshot is asked
        // again; its characters still go to the text entry.
        const bool repeat = IsRepeatPress(k);
        g_bKeyHeld[k->keycode & 0xFF] = 1;
        if (!repeat)
            g_bKeyChanged[k->keycode & 0xFF] = 1;
        u32 vk = ShellKeyEventToVirtualKey(k);
        if (IsSystemKey(k, vk))
        {
            // With Alt held keys are system keys, and so is F10 (the key that
            // opens a window's menu): only Alt+Enter means something.
            if (vk == VK_RETURN && (k->state & Mod1Mask) && !repeat)
                ShellReportKey(SHELL_KEY_FULLSCREEN);
            break;
        }
        if (repeat)
        {
            OnKeyDown(vk);
            KeyCharacters(k);
            break;
        }
        switch (vk)
        {
        case VK_ESCAPE: ShellReportKey(SHELL_KEY_BACK); break;
        case VK_TAB: ShellReportKey(SHELL_KEY_MENU); break;
        case '1': ShellReportKey(SHELL_KEY_ACTION1); break;
        case '2': ShellReportKey(SHELL_KEY_ACTION2); break;
        case VK_UP: ShellReportKey(SHELL_KEY_UP); break;
        case VK_DOWN: ShellReportKey(SHELL_KEY_DOWN); break;
        case VK_LEFT: ShellReportKey(SHELL_KEY_LEFT); break;
        case VK_RIGHT: ShellReportKey(SHELL_KEY_RIGHT); break;
        case VK_F4: RequestScreenshot(); break;
        default: break;
        }
        OnKeyDown(vk);
        KeyCharacters(k);
        break;
    }
    case KeyRelease:
    {
        g_bKeyChanged[ev->xkey.keycode & 0xFF] = 1;
        g_bKeyHeld[ev->xkey.keycode & 0xFF] = 0;
        u32 vk = ShellKeyEventToVirtualKey(&ev->xkey);
        if (vk != VK_F10) // a system key: its press never reached the table
            OnKeyUp(vk);
        break;
    }
    case MotionNotify:
        // While a button is held the pointer stays captured: X grabs it for
        // the window until the last button is released.
        UpdatePointer(rec, ev->xmotion.x, ev->xmotion.y);
        rec->bInside = PointerInside(rec) ? 1 : 0;
        break;
    case ButtonPress:
    {
        unsigned b = ev->xbutton.button;
        if (b == Button4 || b == Button5)
        {
            // Wheel: one notch is one step, away from the user positive.
            rec->fWheel = b == Button4 ? 1.0f : -1.0f;
            OnMouseWheel(rec->fWheel);
            break;
        }
        u32 bit = ButtonBit(b);
        if (!bit)
            break;
        // A click activates the window. Without a window manager nobody
        // else hands it the focus (after another window took it, or a box
        // closed and left it to the root window); the click goes on to the
        // game as well.
        if (!rec->bFocus && rec->pDisplay && rec->hWnd && !HasWindowManager(rec->pDisplay))
            XSetInputFocus(rec->pDisplay, rec->hWnd, RevertToParent, ev->xbutton.time);
        g_dwButtonChanged |= 1u << b;
        UpdatePointer(rec, ev->xbutton.x, ev->xbutton.y);
        rec->dwButtons |= bit;
        rec->bInside = 1;
        break;
    }
    case ButtonRelease:
    {
        u32 bit = ButtonBit(ev->xbutton.button);
        if (!bit)
            break;
        g_dwButtonChanged |= 1u << ev->xbutton.button;
        rec->dwButtons &= ~bit;
        bool inside = g_dwClientW && g_dwClientH && ev->xbutton.x >= 0 && ev->xbutton.y >= 0 &&
                      (u32)ev->xbutton.x <= g_dwClientW && (u32)ev->xbutton.y <= g_dwClientH;
        if (!inside)
            rec->bInside = 0;
        break;
    }
    default:
        break;
    }
}
