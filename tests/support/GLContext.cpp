/*
 * Creates a headless OpenGL ES 2 context through EGL's surfaceless platform, rendering into a
 * pbuffer of the requested size. Create calls Destroy first, so one object can be recreated. Any
 * failure after eglInitialize goes back through Destroy, and m_error names the failing step.
 * ReadPixels and Pixel read whatever framebuffer is bound, bottom row first as GL stores it.
 */
#include "GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
// Only defined when the EGL headers lack it.
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// Keeps the GL driver's modules loaded to the end of the process: the
// driver keeps a few allocations after eglTerminate, and the leak checker can
// match them to its suppressions only while their module is still mapped.
static int PinDriverModule(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    // RTLD_NOLOAD only touches modules already mapped, and RTLD_NODELETE keeps them mapped after
    // eglTerminate; returning 0 continues the walk.
    if (name && (strstr(name, "_dri.so") || strstr(name, "libEGL_mesa") || strstr(name, "libgallium") ||
                 strstr(name, "libglapi")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

GLContext::~GLContext()
{
    Destroy();
}

bool GLContext::Create(int width, int height)
{
    Destroy();
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay dpy = EGL_NO_DISPLAY;
    // Client extensions are queried without a display. The core eglGetPlatformDisplay is used when
    // the surfaceless platform is advertised, otherwise the EXT entry point is tried.
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The surfaceless platform needs no window system at all.
    if (clientExt && strstr(clientExt, "EGL_MESA_platform_surfaceless"))
        dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    else if (getPlatformDisplay)
        dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY)
    {
        m_error = "no surfaceless EGL display";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(dpy, &major, &minor))
    {
        m_error = "eglInitialize failed";
        return false;
    }
    // Stored right away so every later failure path can terminate the display in Destroy.
    m_display = dpy;
    // Runs after eglInitialize, once the driver modules have been loaded.
    dl_iterate_phdr(PinDriverModule, nullptr);
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                            EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    // Only the first matching config is taken.
    if (!eglChooseConfig(dpy, attrs, &config, 1, &n) || n < 1)
    {
        m_error = "no pbuffer config";
        Destroy();
        return false;
    }
    const EGLint pbAttrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surf = eglCreatePbufferSurface(dpy, config, pbAttrs);
    if (surf == EGL_NO_SURFACE)
    {
        m_error = "eglCreatePbufferSurface failed";
        Destroy();
        return false;
    }
    m_surface = surf;
    const EGLint ctxAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctxAttrs);
    if (ctx == EGL_NO_CONTEXT)
    {
        m_error = "eglCreateContext failed";
        Destroy();
        return false;
    }
    m_ctx = ctx;
    m_width = width;
    m_height = height;
    // MakeCurrent(true) also requires m_ctx to be set.
    if (!MakeCurrent(true))
    {
        m_error = "eglMakeCurrent failed";
        Destroy();
        return false;
    }
    glViewport(0, 0, width, height);
    m_error = "";
    return true;
}

bool GLContext::MakeCurrent(bool on)
{
    if (!m_display)
        return false;
    if (on)
        return m_ctx && eglMakeCurrent(m_display, m_surface, m_surface, m_ctx);
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GLContext::Destroy()
{
    if (!m_display)
        return;
    // Released from the thread before destruction, so nothing still current is destroyed.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_ctx)
        eglDestroyContext(m_display, m_ctx);
    if (m_surface)
        eglDestroySurface(m_display, m_surface);
    eglTerminate(m_display);
    eglReleaseThread();
    m_display = m_surface = m_ctx = nullptr;
    m_width = m_height = 0;
    m_error = "destroyed";
}

std::vector<uint8_t> GLContext::ReadPixels() const
{
    // A destroyed or never-created context has size 0, so no GL call is made and the vector is
    // empty.
    std::vector<uint8_t> px((size_t)m_width * (size_t)m_height * 4u);
    if (!px.empty())
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    return px;
}

// y counts from the bottom row; red 0x11, green 0x22, blue 0x33, alpha 0xFF pack as 0xFF332211.
uint32_t GLContext::Pixel(int x, int y) const
{
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
