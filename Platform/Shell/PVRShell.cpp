#include <EGL/egl.h>
#include <X11/Xlib.h>

#include "Shell/PVRShell.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>
#include <vector>

struct ShellData
{
    ShellWindowRecord window;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    EGLContext eglContext = EGL_NO_CONTEXT;
    EGLConfig eglConfig = nullptr;
    Colormap colormap = 0;
};

namespace
{
struct ShellState
{
    int pendingKey = SHELL_KEY_NONE;
    bool boolPrefs[SHELL_PREF_COUNT] = {};
    std::string textPrefs[4];
    std::string commandLine;
    // The sources of the command line in order: prepended texts, then the
    // process's own line.
    std::vector<std::string> sources;
    std::vector<std::pair<std::string, std::string>> options;
    int width = 1280, height = 720, depth = 16, swapInterval = 1;
    PFNSHELLWNDPROC wndProc = nullptr;
    PFNSHELLCREATEWINDOW createWindow = nullptr;
    PFNSHELLEVENTGATE eventGate = nullptr;
    uint32_t (*timeSource)() = nullptr;
    ShellData* data = nullptr;
    // The process's exit code when the run ends normally (a start that
    // failed after the window came up still quits through the frame loop).
    int exitCode = 0;
    // A connection opened before the window exists (ShellGetMonitorSize); the
    // run takes it over, so the server never sees its only client leave (an X
    // server without -noreset would reset then).
    Display* earlyDisplay = nullptr;
    // The connection to the X server broke: no X call is made on it again.
    bool displayLost = false;
    void* appInstance = nullptr; // the program's module handle
    // Widening of the 32-bit tick (ShellGetTime64).
    std::mutex timeMutex;
    bool timeStarted = false;
    uint32_t lastTick = 0;
    uint64_t tickHigh = 0;
};

ShellState& State()
{
    static ShellState s;
    return s;
}

// Messages posted from any thread, and the event counter that wakes a waiting
// main thread. Kept apart from ShellState so a worker never touches it.
struct PostQueue
{
    std::mutex mutex;
    std::deque<ShellMessage> messages;
    int wakeFd = -1;
};

const size_t kPostQueueMax = 4096;

PostQueue& Posted()
{
    static PostQueue q;
    return q;
}

int PostWakeFd()
{
    PostQueue& q = Posted();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.wakeFd < 0)
        q.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return q.wakeFd;
}

// Clears the wake-up counter once the queue is empty.
void DrainWakeFd(int fd)
{
    uint64_t v;
    while (read(fd, &v, sizeof(v)) > 0)
    {
    }
}

// Errors of the X server do not end the program: they are reported, and an
// error about the main window (destroyed from outside) marks it gone, which
// the frame loop treats as a close request.
int OnXError(Display* dpy, XErrorEvent* e)
{
    char text[160];
    text[0] = 0;
    XGetErrorText(dpy, e->error_code, text, sizeof(text));
    fprintf(stderr, "X11: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code, e->minor_code,
            (unsigned long)e->resourceid);
    ShellData* d = State().data;
    if (d && d->window.hWnd && e->resourceid == d->window.hWnd &&
        (e->error_code == BadWindow || e->error_code == BadDrawable))
    {
        d->window.bDestroyed = 1;
        d->window.bClose = 1;
    }
    return 0;
}

// Splits one source of options (a command file's line, the process command
// line) into the option list. Each source is split on its own, so a quote
// left open in one never swallows the options of the next.
void ParseSource(const std::string& line, std::vector<std::pair<std::string, std::string>>& options)
{
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
        {
            if (line[i] == '"')
                quoted = !quoted;
            else
                word += line[i];
            ++i;
        }
        size_t eq = word.find('=');
        if (eq == std::string::npos)
            options.emplace_back(word, std::string());
        else
            options.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
}

void ParseCommandLine()
{
    ShellState& s = State();
    s.options.clear();
    s.commandLine.clear();
    for (const std::string& source : s.sources)
    {
        if (&source != &s.sources.front())
            s.commandLine += ' ';
        s.commandLine += source;
        ParseSource(source, s.options);
    }
}

uint32_t SystemTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

} // namespace

Window ShellCreateXWindow(ShellWindowRecord* rec, void* visual, int depth, int width, int height,
                          unsigned long background)
{
    Display* dpy = rec->pDisplay;
    Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof(attrs));
    attrs.colormap = XCreateColormap(dpy, root, (Visual*)visual, AllocNone);
    attrs.background_pixel = background;
    attrs.border_pixel = 0;
    attrs.event_mask = StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | ExposureMask;
    Window w = XCreateWindow(dpy, root, 0, 0, (unsigned)width, (unsigned)height, 0, depth, InputOutput,
                             (Visual*)visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    ShellData* d = State().data;
    if (!w)
        XFreeColormap(dpy, attrs.colormap);
    else if (d)
    {
        if (d->colormap)
            XFreeColormap(dpy, d->colormap);
        d->colormap = attrs.colormap; // freed with the window
    }
    return w;
}

namespace
{
Window DefaultCreateWindow(ShellWindowRecord* rec, void* visualPtr, int depth, int width, int height)
{
    Display* dpy = rec->pDisplay;
    Window w = ShellCreateXWindow(rec, visualPtr, depth, width, height, 0);
    if (!w)
        return 0;
    const char* title = ShellGetTextPref(0);
    XStoreName(dpy, w, title && *title ? title : "ZUMR");
    XSetWMProtocols(dpy, w, &rec->atomDelete, 1);
    XMapWindow(dpy, w);
    return w;
}

// Picks an EGL config for an ES 2 window of the requested colour depth:
// 5-6-5 for depth 16 where one exists, else 8-8-8.
bool ChooseConfig(EGLDisplay dpy, int depth, EGLConfig* out)
{
    const int sizes[2][3] = {{5, 6, 5}, {8, 8, 8}};
    for (int pass = depth <= 16 ? 0 : 1; pass < 2; ++pass)
    {
        EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                          EGL_RED_SIZE, sizes[pass][0], EGL_GREEN_SIZE, sizes[pass][1], EGL_BLUE_SIZE,
                          sizes[pass][2], EGL_DEPTH_SIZE, 16, EGL_NONE};
        EGLConfig configs[64];
        EGLint n = 0;
        if (!eglChooseConfig(dpy, attrs, configs, 64, &n) || n == 0)
            continue;
        for (EGLint i = 0; i < n; ++i)
        {
            EGLint r = 0, g = 0, b = 0, vid = 0;
            eglGetConfigAttrib(dpy, configs[i], EGL_RED_SIZE, &r);
            eglGetConfigAttrib(dpy, configs[i], EGL_GREEN_SIZE, &g);
            eglGetConfigAttrib(dpy, configs[i], EGL_BLUE_SIZE, &b);
            eglGetConfigAttrib(dpy, configs[i], EGL_NATIVE_VISUAL_ID, &vid);
            if (r == sizes[pass][0] && g == sizes[pass][1] && b == sizes[pass][2] && vid != 0)
            {
                *out = configs[i];
                return true;
            }
        }
    }
    return false;
}

// Keeps the GL driver's modules loaded to the end of the process: the driver
// keeps a few allocations of the window surface after eglTerminate, and the
// leak checker of the sanitizer builds can name them only while their module
// is still mapped.
int PinDriverModule(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name && (strstr(name, "_dri.so") || strstr(name, "libEGL_mesa") || strstr(name, "libgallium") ||
                 strstr(name, "libglapi")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

bool CreateWindowAndContext(ShellData* d)
{
    ShellState& s = State();
    ShellWindowRecord* rec = &d->window;
    Display* dpy = rec->pDisplay;

    d->eglDisplay = eglGetDisplay((EGLNativeDisplayType)dpy);
    EGLint major = 0, minor = 0;
    if (d->eglDisplay == EGL_NO_DISPLAY || !eglInitialize(d->eglDisplay, &major, &minor))
    {
        fprintf(stderr, "EGL: cannot initialise the display\n");
        return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    if (!ChooseConfig(d->eglDisplay, s.depth, &d->eglConfig))
    {
        fprintf(stderr, "EGL: no config for an OpenGL ES 2.0 window\n");
        return false;
    }
    EGLint vid = 0;
    eglGetConfigAttrib(d->eglDisplay, d->eglConfig, EGL_NATIVE_VISUAL_ID, &vid);
    XVisualInfo tmpl;
    memset(&tmpl, 0, sizeof(tmpl));
    tmpl.visualid = (VisualID)vid;
    int nvis = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &nvis);
    if (!vi)
    {
        fprintf(stderr, "X11: no visual for the EGL config\n");
        return false;
    }
    PFNSHELLCREATEWINDOW create = s.createWindow ? s.createWindow : DefaultCreateWindow;
    rec->hWnd = create(rec, (void*)vi->visual, vi->depth, s.width, s.height);
    XFree(vi);
    if (!rec->hWnd)
    {
        fprintf(stderr, "X11: cannot create the window\n");
        return false;
    }
    d->eglSurface = eglCreateWindowSurface(d->eglDisplay, d->eglConfig, (EGLNativeWindowType)rec->hWnd, nullptr);
    if (d->eglSurface == EGL_NO_SURFACE)
    {
        fprintf(stderr, "EGL: cannot create the window surface (0x%x)\n", eglGetError());
        return false;
    }
    EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    d->eglContext = eglCreateContext(d->eglDisplay, d->eglConfig, EGL_NO_CONTEXT, ctxAttrs);
    if (d->eglContext == EGL_NO_CONTEXT ||
        !eglMakeCurrent(d->eglDisplay, d->eglSurface, d->eglSurface, d->eglContext))
    {
        fprintf(stderr, "EGL: cannot create the OpenGL ES 2.0 context (0x%x)\n", eglGetError());
        return false;
    }
    eglSwapInterval(d->eglDisplay, s.swapInterval);
    dl_iterate_phdr(PinDriverModule, nullptr);
    XFlush(dpy);
    return true;
}

// The X server went away (killed, or the connection broke). Xlib would end
// the process here; instead the main window is marked gone, which the frame
// loop takes as a close request, so the program ends through its normal
// shutdown (the configuration is saved) with a failure exit code.
int OnXIOError(Display*)
{
    ShellState& s = State();
    if (!s.displayLost)
        fprintf(stderr, "X11: the connection to the display was lost\n");
    s.displayLost = true;
    if (s.data)
    {
        s.data->window.bDestroyed = 1;
        s.data->window.bClose = 1;
    }
    if (s.exitCode == 0)
        s.exitCode = 1;
    return 0;
}

// Returning from the exit handler keeps the process alive; Xlib then fails
// every call on the broken connection at once.
void OnXIOErrorExit(Display*, void*)
{
}

// The display of the run, null once its connection is lost.
Display* LiveDisplay(ShellData* d)
{
    return d && !State().displayLost ? d->window.pDisplay : nullptr;
}

// Looks, without waiting, whether the server has hung up before the frame is
// sent to it: the window system's put-image path of the EGL library never
// ends once its connection has broken, so no swap may start after that.
bool ServerStillThere(ShellData* d)
{
    Display* dpy = LiveDisplay(d);
    if (!dpy)
        return !State().displayLost;
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
    {
        XPending(dpy); // lets Xlib see the broken connection
        if (!State().displayLost)
            OnXIOError(dpy);
    }
    return !State().displayLost;
}

void DestroyWindowAndContext(ShellData* d)
{
    if (d->eglDisplay != EGL_NO_DISPLAY)
    {
        eglMakeCurrent(d->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (d->eglContext != EGL_NO_CONTEXT)
            eglDestroyContext(d->eglDisplay, d->eglContext);
        if (d->eglSurface != EGL_NO_SURFACE)
            eglDestroySurface(d->eglDisplay, d->eglSurface);
        eglTerminate(d->eglDisplay);
    }
    d->eglDisplay = EGL_NO_DISPLAY;
    d->eglContext = EGL_NO_CONTEXT;
    d->eglSurface = EGL_NO_SURFACE;
    Display* dpy = d->window.pDisplay;
    if (dpy)
    {
        // After a lost connection only the client side is freed.
        if (d->window.hWnd && !d->window.bDestroyed && !State().displayLost)
            XDestroyWindow(dpy, d->window.hWnd);
        if (d->colormap && !State().displayLost)
            XFreeColormap(dpy, d->colormap);
        XCloseDisplay(dpy);
    }
    d->window.pDisplay = nullptr;
    d->window.hWnd = 0;
}

void PrintInfo(ShellData* d)
{
    if (!d || d->eglDisplay == EGL_NO_DISPLAY)
        return;
    fprintf(stderr, "EGL vendor: %s\nEGL version: %s\n", eglQueryString(d->eglDisplay, EGL_VENDOR),
            eglQueryString(d->eglDisplay, EGL_VERSION));
    fprintf(stderr, "GL vendor: %s\nGL renderer: %s\nGL version: %s\n", (const char*)glGetString(GL_VENDOR),
            (const char*)glGetString(GL_RENDERER), (const char*)glGetString(GL_VERSION));
}
} // namespace

PVRShell::PVRShell() : m_pShellData(nullptr), m_pWindow(nullptr)
{
}

PVRShell::~PVRShell()
{
}

uint32_t ShellGetTime()
{
    ShellState& s = State();
    return s.timeSource ? s.timeSource() : SystemTime();
}

uint64_t ShellGetTime64()
{
    ShellState& s = State();
    uint32_t tick = ShellGetTime();
    std::lock_guard<std::mutex> lock(s.timeMutex);
    if (s.timeStarted && tick < s.lastTick)
        s.tickHigh += (uint64_t)1 << 32;
    s.timeStarted = true;
    s.lastTick = tick;
    return s.tickHigh | tick;
}

void ShellSetTimeSource(uint32_t (*pfn)())
{
    ShellState& s = State();
    std::lock_guard<std::mutex> lock(s.timeMutex);
    s.timeSource = pfn;
    s.timeStarted = false;
    s.tickHigh = 0;
    s.lastTick = 0;
}

void ShellReportKey(int key)
{
    State().pendingKey = key;
}

int ShellPendingKey()
{
    return State().pendingKey;
}

bool ShellIsKeyPressed(int key)
{
    ShellState& s = State();
    if (key != SHELL_KEY_NONE && s.pendingKey == key)
    {
        s.pendingKey = SHELL_KEY_NONE;
        return true;
    }
    return false;
}

void ShellSetBoolPref(int index, bool value)
{
    if (index >= 0 && index < SHELL_PREF_COUNT)
        State().boolPrefs[index] = value;
}

bool ShellGetBoolPref(int index)
{
    return index >= 0 && index < SHELL_PREF_COUNT && State().boolPrefs[index];
}

void ShellSetTextPref(int index, const char* text)
{
    if (index >= 0 && index < 4)
        State().textPrefs[index] = text ? text : "";
}

const char* ShellGetTextPref(int index)
{
    return index >= 0 && index < 4 ? State().textPrefs[index].c_str() : "";
}

void ShellSetCommandLine(const char* text)
{
    ShellState& s = State();
    s.sources.assign(1, text ? text : "");
    ParseCommandLine();
}

void ShellPrependCommandLine(const char* text)
{
    ShellState& s = State();
    s.sources.insert(s.sources.begin(), text ? text : "");
    ParseCommandLine();
}

const char* ShellGetCommandLine()
{
    return State().commandLine.c_str();
}

int ShellOptionCount()
{
    return (int)State().options.size();
}

const char* ShellOptionName(int i)
{
    const auto& o = State().options;
    return i >= 0 && i < (int)o.size() ? o[i].first.c_str() : "";
}

const char* ShellOptionValue(int i)
{
    const auto& o = State().options;
    return i >= 0 && i < (int)o.size() ? o[i].second.c_str() : "";
}

void ShellSetWindowParams(int width, int height, int depth, int swapInterval)
{
    ShellState& s = State();
    s.width = width > 0 ? width : 1;
    s.height = height > 0 ? height : 1;
    s.depth = depth;
    s.swapInterval = swapInterval;
}

void ShellGetWindowParams(int* width, int* height, int* depth, int* swapInterval)
{
    ShellState& s = State();
    if (width)
        *width = s.width;
    if (height)
        *height = s.height;
    if (depth)
        *depth = s.depth;
    if (swapInterval)
        *swapInterval = s.swapInterval;
}

void ShellSetWindowProc(PFNSHELLWNDPROC proc)
{
    State().wndProc = proc;
}

void ShellSetWindowCreator(PFNSHELLCREATEWINDOW creator)
{
    State().createWindow = creator;
}

void ShellSetEventGate(PFNSHELLEVENTGATE gate)
{
    State().eventGate = gate;
}

ShellWindowRecord* ShellGetWindowRecord()
{
    ShellData* d = State().data;
    return d ? &d->window : nullptr;
}

Display* ShellGetDisplay()
{
    return LiveDisplay(State().data);
}

EGLDisplay ShellGetEGLDisplay()
{
    ShellData* d = State().data;
    return d ? d->eglDisplay : EGL_NO_DISPLAY;
}

EGLSurface ShellGetEGLSurface()
{
    ShellData* d = State().data;
    return d ? d->eglSurface : EGL_NO_SURFACE;
}

EGLContext ShellGetEGLContext()
{
    ShellData* d = State().data;
    return d ? d->eglContext : EGL_NO_CONTEXT;
}

EGLConfig ShellGetEGLConfig()
{
    ShellData* d = State().data;
    return d ? d->eglConfig : nullptr;
}

bool ShellSwapBuffers()
{
    ShellData* d = State().data;
    if (!d || d->eglSurface == EGL_NO_SURFACE || !ServerStillThere(d))
        return false;
    return eglSwapBuffers(d->eglDisplay, d->eglSurface) == EGL_TRUE;
}

void ShellDefaultWindowProc(ShellWindowRecord* rec, XEvent* ev)
{
    switch (ev->type)
    {
    case ClientMessage:
        if (ev->xclient.message_type != rec->atomPosted && (Atom)ev->xclient.data.l[0] == rec->atomDelete)
            rec->bClose = 1;
        break;
    case DestroyNotify:
        if (ev->xdestroywindow.window == rec->hWnd)
        {
            rec->bDestroyed = 1;
            rec->bClose = 1;
        }
        break;
    case FocusIn:
        rec->bFocus = 1;
        break;
    case FocusOut:
        rec->bFocus = 0;
        break;
    default:
        break;
    }
}

void ShellDispatchEvent(XEvent* ev)
{
    ShellData* d = State().data;
    if (!d)
        return;
    PFNSHELLWNDPROC proc = State().wndProc ? State().wndProc : ShellDefaultWindowProc;
    proc(&d->window, ev);
}

bool ShellPostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    int fd = PostWakeFd();
    PostQueue& q = Posted();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.messages.size() >= kPostQueueMax)
            return false;
        q.messages.push_back(ShellMessage{message, wParam, lParam});
    }
    if (fd >= 0)
    {
        uint64_t one = 1;
        ssize_t r = write(fd, &one, sizeof(one));
        (void)r; // a full counter still wakes the reader
    }
    return true;
}

bool ShellTakePostedMessage(ShellMessage* out)
{
    PostQueue& q = Posted();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.messages.empty())
        return false;
    if (out)
        *out = q.messages.front();
    q.messages.pop_front();
    if (q.messages.empty() && q.wakeFd >= 0)
        DrainWakeFd(q.wakeFd);
    return true;
}

static bool PostedWaiting()
{
    PostQueue& q = Posted();
    std::lock_guard<std::mutex> lock(q.mutex);
    return !q.messages.empty();
}

bool ShellDispatchOne()
{
    ShellState& s = State();
    ShellData* d = s.data;
    Display* dpy = LiveDisplay(d);
    if (dpy && XPending(dpy))
    {
        XEvent ev;
        XPeekEvent(dpy, &ev);
        if (!s.eventGate || s.eventGate(&ev))
        {
            XNextEvent(dpy, &ev);
            ShellDispatchEvent(&ev);
            return true;
        }
    }
    ShellMessage m;
    if (!ShellTakePostedMessage(&m))
        return false;
    if (!d)
        return true; // no window to hand it to: dropped
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = d->window.hWnd;
    ev.xclient.message_type = d->window.atomPosted;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)m.message;
    ev.xclient.data.l[1] = (long)m.wParam;
    ev.xclient.data.l[2] = (long)m.lParam;
    ShellDispatchEvent(&ev);
    return true;
}

void ShellDispatchPending()
{
    while (ShellDispatchOne())
    {
    }
}

int ShellWaitForEvents(int timeoutMs, int extraFd)
{
    ShellData* d = State().data;
    Display* dpy = LiveDisplay(d);
    int result = 0;
    // A lost display is news for the pump: its dispatch turns it into a
    // close request.
    if ((dpy && XPending(dpy)) || PostedWaiting() || State().displayLost)
        result |= SHELL_WAIT_MESSAGE;
    struct pollfd fds[3];
    int n = 0, xIndex = -1, postIndex = -1, extraIndex = -1;
    if (dpy)
    {
        xIndex = n;
        fds[n++] = pollfd{ConnectionNumber(dpy), POLLIN, 0};
    }
    int wake = PostWakeFd();
    if (wake >= 0)
    {
        postIndex = n;
        fds[n++] = pollfd{wake, POLLIN, 0};
    }
    if (extraFd >= 0)
    {
        extraIndex = n;
        fds[n++] = pollfd{extraFd, POLLIN, 0};
    }
    // Something already waits: only look whether the extra descriptor is ready too.
    int r = poll(fds, (nfds_t)n, result ? 0 : timeoutMs);
    if (r <= 0)
        return result;
    if (xIndex >= 0 && (fds[xIndex].revents & (POLLIN | POLLHUP | POLLERR)) && (XPending(dpy) || State().displayLost))
        result |= SHELL_WAIT_MESSAGE;
    if (postIndex >= 0 && (fds[postIndex].revents & POLLIN) && PostedWaiting())
        result |= SHELL_WAIT_MESSAGE;
    if (extraIndex >= 0 && (fds[extraIndex].revents & (POLLIN | POLLHUP | POLLERR)))
        result |= SHELL_WAIT_FD;
    return result;
}

bool ShellGetMonitorSize(int* width, int* height)
{
    ShellState& s = State();
    Display* dpy = ShellGetDisplay();
    if (!dpy)
    {
        if (!s.earlyDisplay)
            s.earlyDisplay = XOpenDisplay(nullptr);
        dpy = s.earlyDisplay;
    }
    if (!dpy)
        return false;
    int screen = DefaultScreen(dpy);
    if (width)
        *width = DisplayWidth(dpy, screen);
    if (height)
        *height = DisplayHeight(dpy, screen);
    return true;
}

void ShellSetExitCode(int code)
{
    State().exitCode = code;
}

int ShellGetExitCode()
{
    return State().exitCode;
}

void ShellPrintInfo()
{
    if (ShellGetBoolPref(SHELL_PREF_INFO))
        PrintInfo(State().data);
}

void* ShellGetAppInstance()
{
    return State().appInstance;
}

void ShellExit(int code)
{
    ShellData* d = State().data;
    if (d)
        DestroyWindowAndContext(d);
    fflush(nullptr);
    exit(code);
}

int ShellMain(int argc, char** argv, PFNCREATEAPPLICATION factory)
{
    ShellState& s = State();
    // The process command line, each argument quoted where it holds a blank.
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            line += ' ';
        bool quote = strpbrk(argv[i], " \t") != nullptr;
        if (quote)
            line += '"';
        line += argv[i];
        if (quote)
            line += '"';
    }
    ShellSetCommandLine(line.c_str());
    // The program's own module: the handle the framework keeps for it.
    s.appInstance = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);

    PVRShell* app = factory ? factory() : nullptr;
    if (!app)
        return 1;

    ShellData* d = new ShellData();
    if (!d)
    {
        delete app;
        return 1;
    }
    memset(&d->window, 0, sizeof(d->window));
    s.data = d;
    app->m_pShellData = d;
    app->m_pWindow = &d->window;

    int code = 0;
    if (!app->InitApplication())
    {
        fprintf(stderr, "InitApplication failed!\n");
        code = 1;
    }
    else
    {
        d->window.pDisplay = s.earlyDisplay ? s.earlyDisplay : XOpenDisplay(nullptr);
        s.earlyDisplay = nullptr;
        if (!d->window.pDisplay)
        {
            fprintf(stderr, "X11: cannot open the display (is DISPLAY set?)\n");
            code = 1;
        }
        else
        {
            XSetErrorHandler(OnXError);
            XSetIOErrorHandler(OnXIOError);
            XSetIOErrorExitHandler(d->window.pDisplay, OnXIOErrorExit, nullptr);
            d->window.atomDelete = XInternAtom(d->window.pDisplay, "WM_DELETE_WINDOW", False);
            d->window.atomPosted = XInternAtom(d->window.pDisplay, "_ZUMR_POSTED_MESSAGE", False);
            if (!CreateWindowAndContext(d))
                code = 1;
        }
        if (code == 0)
        {
            if (!app->InitView())
            {
                fprintf(stderr, "InitView failed!\n");
                code = 1;
            }
            else
            {
                // One waiting event or posted message per turn, else one frame.
                for (;;)
                {
                    if (ShellDispatchOne())
                        continue;
                    if (!app->RenderScene())
                        break;
                    if (!ShellGetBoolPref(SHELL_PREF_NOSWAP))
                        ShellSwapBuffers();
                }
                app->ReleaseView();
                code = s.exitCode;
            }
        }
        DestroyWindowAndContext(d);
    }
    app->QuitApplication();
    delete app;
    s.data = nullptr;
    delete d;
    return code;
}
