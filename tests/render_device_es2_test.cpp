// The render device on a plain OpenGL ES 2.0 without extensions: Mesa made to
// report exactly that. The driver reads these settings once per process, so
// this check has an executable of its own.
#include "GLContext.h"
#include "RenderTestLog.h"
#include "Render/RenderDevice.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

static std::string LineStartingWith(const std::vector<std::string>& lines, const std::string& head)
{
    for (const std::string& l : lines)
        if (l.rfind(head, 0) == 0)
            return l;
    return "";
}

TEST(MesaDevice, Es20WithoutExtensions)
{
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    setenv("MESA_EXTENSION_MAX_YEAR", "1995", 1);
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 16, 16);
    RenderTestLog log;
    memset(&RenderState, 0, sizeof(RenderState));
    InitRenderDefaults();
    OSEnv.dwWidth = 1280;
    OSEnv.dwHeight = 720;
    DetectCaps();
    EXPECT_EQ(RenderState.dwGLMajor, 2u);
    EXPECT_EQ(RenderState.dwGLMinor, 0u);
    EXPECT_EQ(RenderState.dwCaps, (u32)(RCAPS_NONPOW2 | RCAPS_FBO));
    auto lines = log.Lines();
    EXPECT_EQ(LineStartingWith(lines, "Version "), "Version 2.0");
    EXPECT_EQ(LineStartingWith(lines, "Caps: "), "Caps: RCAPS_NONPOW2 RCAPS_FBO ");
    EXPECT_EQ(LineStartingWith(lines, "Textures: "), "Textures: quality 0, DDS off, PVR off, ATC off, ETC off");
    EXPECT_EQ(pfnDiscardFramebufferEXT, nullptr) << "a stub from eglGetProcAddress is not a capability";
    // The render target keeps the screen size: version 2 has non-power-of-two textures.
    dwRTXSize = dwRTYSize = 0;
    ChooseRenderTargetSize();
    EXPECT_EQ(dwRTXSize, 1280u);
    EXPECT_EQ(dwRTYSize, 720u);
}
