#include <EGL/egl.h>
#include <X11/Xlib.h>

#include "Shell/PVRShell.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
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
    std::vector<std::pair<std::string, std::string>> options;
    int width = 1280, height = 720, depth = 16, swapInterval = 1;
    PFNSHELLWNDPROC wndProc = nullptr;
    PFNSHELLCREATEWINDOW createWindow = nullptr;
    uint32_t (*timeSource)() = nullptr;
    ShellData* data = nullptr;
};

ShellState& State()
{
    static ShellState s;
    return s;
}

void ParseCommandLine()
{
    ShellState& s = State();
    s.options.clear();
    const std::string& line = s.commandLine;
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
            s.options.emplace_back(word, std::string());
        else
            s.options.emplace_back(word.substr(0, eq), word.substr(eq + 1));
    }
}

uint32_t SystemTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

Window DefaultCreateWindow(ShellWindowRecord* rec, void* visualPtr, int depth, int width, int height)
{
    Visual* visual = (Visual*)visualPtr;
    Display* dpy = rec->pDisplay;
    int screen = DefaultScreen(dpy);
    Window root = RootWindow(dpy, screen);
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof(attrs));
    attrs.colormap = XCreateColormap(dpy, root, visual, AllocNone);
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.event_mask = StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                       ButtonReleaseMask | PointerMotionMask | ExposureMask;
    Window w = XCreateWindow(dpy, root, 0, 0, (unsigned)width, (unsigned)height, 0, depth, InputOutput, visual,
                             CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    if (!w)
        return 0;
    State().data->colormap = attrs.colormap;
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
    XFlush(dpy);
    return true;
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
        if (d->window.hWnd)
            XDestroyWindow(dpy, d->window.hWnd);
        if (d->colormap)
            XFreeColormap(dpy, d->colormap);
        XCloseDisplay(dpy);
    }
    d->window.pDisplay = nullptr;
    d->window.hWnd = 0;
}

void PrintInfo(ShellData* d)
{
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

void ShellSetTimeSource(uint32_t (*pfn)())
{
    State().timeSource = pfn;
}

void ShellReportKey(int key)
{
    State().pendingKey = key;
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
    State().commandLine = text ? text : "";
    ParseCommandLine();
}

void ShellPrependCommandLine(const char* text)
{
    ShellState& s = State();
    s.commandLine = std::string(text ? text : "") + " " + s.commandLine;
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

ShellWindowRecord* ShellGetWindowRecord()
{
    ShellData* d = State().data;
    return d ? &d->window : nullptr;
}

Display* ShellGetDisplay()
{
    ShellData* d = State().data;
    return d ? d->window.pDisplay : nullptr;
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
    if (!d || d->eglSurface == EGL_NO_SURFACE)
        return false;
    return eglSwapBuffers(d->eglDisplay, d->eglSurface) == EGL_TRUE;
}

void ShellDefaultWindowProc(ShellWindowRecord* rec, XEvent* ev)
{
    switch (ev->type)
    {
    case ClientMessage:
        if ((Atom)ev->xclient.data.l[0] == rec->atomDelete)
            rec->bClose = 1;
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

void ShellDispatchPending()
{
    ShellData* d = State().data;
    if (!d || !d->window.pDisplay)
        return;
    while (XPending(d->window.pDisplay))
    {
        XEvent ev;
        XNextEvent(d->window.pDisplay, &ev);
        ShellDispatchEvent(&ev);
    }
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
        d->window.pDisplay = XOpenDisplay(nullptr);
        if (!d->window.pDisplay)
        {
            fprintf(stderr, "X11: cannot open the display (is DISPLAY set?)\n");
            code = 1;
        }
        else
        {
            d->window.atomDelete = XInternAtom(d->window.pDisplay, "WM_DELETE_WINDOW", False);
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
                if (ShellGetBoolPref(SHELL_PREF_INFO))
                    PrintInfo(d);
                // One waiting event per turn, else one frame.
                for (;;)
                {
                    if (XPending(d->window.pDisplay))
                    {
                        XEvent ev;
                        XNextEvent(d->window.pDisplay, &ev);
                        ShellDispatchEvent(&ev);
                        continue;
                    }
                    if (!app->RenderScene())
                        break;
                    if (!ShellGetBoolPref(SHELL_PREF_NOSWAP))
                        ShellSwapBuffers();
                }
                app->ReleaseView();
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
