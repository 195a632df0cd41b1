// The least a program does to show a frame here: it opens an X11 window,
// makes an OpenGL ES 2.0 context on it through EGL (as the game's shell
// does), clears it and presents that one frame. It prints the monotonic
// clock at the moment the swap returned, in milliseconds, and exits: the
// start-up benchmark's yardstick.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <time.h>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
    {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    EGLDisplay egl = eglGetDisplay((EGLNativeDisplayType)dpy);
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr))
    {
        fprintf(stderr, "EGL: cannot initialise the display\n");
        return 1;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(egl, attrs, &config, 1, &n) || n < 1)
    {
        fprintf(stderr, "EGL: no config\n");
        return 1;
    }
    EGLint vid = 0;
    eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &vid);
    XVisualInfo tmpl;
    memset(&tmpl, 0, sizeof(tmpl));
    tmpl.visualid = (VisualID)vid;
    int nvis = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &nvis);
    if (!vi)
    {
        fprintf(stderr, "X11: no visual for the EGL config\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes wa;
    memset(&wa, 0, sizeof(wa));
    wa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    wa.event_mask = StructureNotifyMask | ExposureMask;
    Window win = XCreateWindow(dpy, root, 0, 0, 1280, 720, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &wa);
    XFree(vi);
    XStoreName(dpy, win, "bare");
    XMapWindow(dpy, win);
    EGLSurface surf = eglCreateWindowSurface(egl, config, (EGLNativeWindowType)win, nullptr);
    const EGLint ca[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(egl, config, EGL_NO_CONTEXT, ca);
    if (surf == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT || !eglMakeCurrent(egl, surf, surf, ctx))
    {
        fprintf(stderr, "EGL: no window surface or context\n");
        return 1;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!eglSwapBuffers(egl, surf))
        return 1;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    printf("presented %.3f\n", (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6);
    fflush(stdout);
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl, ctx);
    eglDestroySurface(egl, surf);
    eglTerminate(egl);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return 0;
}
