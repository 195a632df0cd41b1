// Set-up shared by the benchmarks: a headless renderer on a surfaceless EGL
// context, and the character set of the glyph benchmarks.
#pragma once
#include "../tests/support/FtReference.h"
#include "Core/XFile.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

// A width x height (or side x side) pbuffer with an ES 2.0 context and the renderer started on
// it (which also makes the engine font). ok says whether all of it worked.
struct BenchRenderer
{
    bool ok = false;
    CXFile* files = nullptr;

    explicit BenchRenderer(int side) : BenchRenderer(side, side) {}

    BenchRenderer(int width, int height)
    {
        // The shader sources and the engine font come from the source tree's
        // Data folder.
        if (access("Data/Shaders/BasicVS.gl", R_OK) != 0)
        {
            std::string dir = __FILE__;
            dir = dir.substr(0, dir.rfind('/')) + "/..";
            if (chdir(dir.c_str()) != 0)
                return;
        }
        EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, nullptr, nullptr))
            return;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint n = 0;
        if (!eglChooseConfig(dpy, attrs, &config, 1, &n) || n < 1)
            return;
        const EGLint pb[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        EGLSurface surf = eglCreatePbufferSurface(dpy, config, pb);
        const EGLint ca[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ca);
        if (surf == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, surf, surf, ctx))
            return;
        files = new CXFile("", "");
        memset(&RenderState, 0, sizeof(RenderState));
        OSEnv.dwWidth = (u32)width;
        OSEnv.dwHeight = (u32)height;
        OSEnv.fAspect = (f32)width / (f32)height;
        OSEnv.dwDepth = 32;
        InitRenderDefaults();
        ok = InitRenderer() == 1 && htexWhite;
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
    }
};

// The first count characters the font file has, from Latin, Greek and
// Cyrillic, zero-terminated.
inline std::vector<u16> FontCharacters(const char* file, float size, size_t count)
{
    std::vector<u16> text;
    FtReference ref(file, size, 0, 0, 1);
    const u16 ranges[][2] = {{0x21, 0x7E}, {0xA1, 0x24F}, {0x370, 0x3FF}, {0x400, 0x52F}};
    for (const auto& r : ranges)
        for (u32 c = r[0]; c <= r[1] && text.size() < count; ++c)
            if (ref.Ok() && FT_Get_Char_Index(ref.Face(), c))
                text.push_back((u16)c);
    text.push_back(0);
    return text;
}
