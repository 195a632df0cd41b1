// The fixture of the texture tests on the headless GL context: the renderer
// started as the program starts it (default textures included, read from
// the project's Data folder), a temporary folder for fixture files made by
// the image tools, the log with its level-0 lines caught, and pixel helpers.
#pragma once
#include "GLContext.h"
#include "RenderTestLog.h"
#include "TexReadback.h"
#include "TexTestUtil.h"
#include "Render/RenderDevice.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace textest
{
class TexGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ctx.Create(64, 64))
            GTEST_SKIP() << "no headless GL context: " << ctx.Error();
        char tmpl[] = "/tmp/zumr-texgl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        log = new RenderTestLog();
        memset(&RenderState, 0, sizeof(RenderState));
        OSEnv.dwWidth = 64;
        OSEnv.dwHeight = 64;
        OSEnv.dwDepth = 32;
        InitRenderDefaults();
        ASSERT_EQ(InitRenderer(), 1);
        ASSERT_NE(htexWhite, nullptr) << "Data/Res/Tex/White.png is missing";
        deviceCaps = RenderState.dwCaps;
        deviceSoftwareDXT = bSoftwareDXT;
    }
    void TearDown() override
    {
        if (!ctx.IsValid())
            return;
        ShutdownRenderer();
        bSoftwareDXT = deviceSoftwareDXT;
        delete log;
        Shell("rm -rf '" + dir + "'");
    }
    std::string Path(const std::string& name) const
    {
        return dir + "/" + name;
    }
    // The level-0 log lines since the test began.
    const std::vector<std::string>& Errors() const
    {
        return log->Errors();
    }
    // The unit-0 2D binding as GL has it.
    static GLuint Bound2D(u32 unit)
    {
        glActiveTexture(GL_TEXTURE0 + unit);
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return (GLuint)name;
    }
    static GLint TexParam(GLenum target, GLuint tex, GLenum pname)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, tex);
        GLint v = 0;
        glGetTexParameteriv(target, pname, &v);
        InvalidateTextureUnit(0);
        return v;
    }
    // A solid-colour picture file written by ImageMagick (`spec` is the
    // output, e.g. "PNG32:x.png").
    static void Solid(const std::string& colour, u32 w, u32 h, const std::string& spec)
    {
        ASSERT_TRUE(Shell(Convert() + " -size " + std::to_string(w) + "x" + std::to_string(h) + " xc:'" + colour +
                          "' -alpha off -depth 8 '" + spec + "'"))
            << spec;
    }
    // A seeded colourful picture with or without an alpha ramp, as PNG32.
    std::string Picture(const std::string& name, u32 w, u32 h, bool alpha)
    {
        std::string png = Path(name + "_src.png");
        EXPECT_TRUE(MakePlasma("PNG32:" + png, w, h, alpha, 11, "-alpha opaque"));
        return png;
    }

    GLContext ctx;
    RenderTestLog* log = nullptr;
    std::string dir;
    u32 deviceCaps = 0;
    u32 deviceSoftwareDXT = 1;
};

// The w x h picture at the top-left of a stored x stored readback (4 bytes a
// pixel), and whether every texel outside it is zero.
inline Bytes Crop(const Bytes& rgba, u32 stride, u32 w, u32 h)
{
    Bytes out;
    for (u32 y = 0; y < h; y++)
        out.insert(out.end(), rgba.begin() + (long)(y * stride * 4), rgba.begin() + (long)((y * stride + w) * 4));
    return out;
}

inline bool PaddingIsZero(const Bytes& rgba, u32 stride, u32 rows, u32 w, u32 h)
{
    for (u32 y = 0; y < rows; y++)
        for (u32 x = 0; x < stride; x++)
            if ((x >= w || y >= h) && (rgba[(y * stride + x) * 4] | rgba[(y * stride + x) * 4 + 1] |
                                       rgba[(y * stride + x) * 4 + 2] | rgba[(y * stride + x) * 4 + 3]))
                return false;
    return true;
}

inline int MaxDiff(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++)
        worst = std::max(worst, std::abs((int)a[i] - (int)b[i]));
    return worst;
}

// RGB to RGBA with alpha 255.
inline Bytes Opaque(const Bytes& rgb)
{
    Bytes out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    {
        out.insert(out.end(), rgb.begin() + (long)i, rgb.begin() + (long)i + 3);
        out.push_back(255);
    }
    return out;
}
} // namespace textest
