// Helpers of the 2D and frame tests: a renderer started on a headless context
// of a given size, reading the frame buffer top row first, writing it as a
// PPM picture, and counting differing pixels against an ImageMagick
// reference with compare.
#pragma once
#include "GLContext.h"
#include "RenderTestLog.h"
#include "Core/Types.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace frametest
{
// Runs a shell command; true when it exits 0.
inline bool Shell(const std::string& cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// ImageMagick's own convert where Debian installed it.
inline std::string Convert()
{
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

inline bool HaveImageMagick()
{
    return Shell(Convert() + " -version") && Shell("command -v compare");
}

// The bound frame buffer's w x h pixels as RGBA, top row first.
inline std::vector<u8> ReadTopDown(int w, int h)
{
    std::vector<u8> px((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<u8> out(px.size());
    for (int y = 0; y < h; ++y)
        memcpy(&out[(size_t)y * w * 4], &px[(size_t)(h - 1 - y) * w * 4], (size_t)w * 4);
    return out;
}

// One pixel of the bound frame buffer, x from the left and y from the TOP,
// as 0xAABBGGRR.
inline u32 PixelTop(int x, int y, int h)
{
    u8 p[4] = {};
    glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

// RGBA rows (top first) as a binary PPM (alpha dropped).
inline bool WritePPM(const std::string& path, const std::vector<u8>& rgba, int w, int h)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<u8> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < (size_t)w * h; ++i)
        memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    bool ok = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return fclose(f) == 0 && ok;
}

// Pixels that differ between two pictures by more than fuzz percent
// (compare -metric AE); -1 when compare fails.
inline long DifferingPixels(const std::string& a, const std::string& b, double fuzzPercent)
{
    char cmd[2048];
    snprintf(cmd, sizeof(cmd), "compare -metric AE -fuzz %.2f%% '%s' '%s' null: 2>&1", fuzzPercent, a.c_str(),
             b.c_str());
    FILE* p = popen(cmd, "r");
    if (!p)
        return -1;
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, p);
    buf[n] = 0;
    int rc = pclose(p);
    // compare exits 1 when the pictures differ, 2 on errors.
    if (rc == -1 || WEXITSTATUS(rc) > 1)
        return -1;
    double v = -1;
    if (sscanf(buf, "%lf", &v) != 1)
        return -1;
    return (long)v;
}

// A temporary folder removed at the end.
class TempFolder
{
public:
    TempFolder()
    {
        char tmpl[] = "/tmp/zumr-frame-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempFolder()
    {
        if (!path.empty())
            Shell("rm -rf '" + path + "'");
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// The renderer on a headless context of w x h: OSEnv's screen is that size,
// colour depth 32 unless given.
class RendererFixture : public ::testing::Test
{
protected:
    void StartRenderer(int w, int h, u32 depth = 32)
    {
        if (!ctx.Create(w, h))
            GTEST_SKIP() << "no headless GL context: " << ctx.Error();
        memset(&RenderState, 0, sizeof(RenderState));
        OSEnv.dwWidth = (u32)w;
        OSEnv.dwHeight = (u32)h;
        OSEnv.fAspect = (f32)w / (f32)h;
        OSEnv.dwDepth = depth;
        OSEnv.dwDipSw = 0;
        OSEnv.dwPlatform = 0;
        InitRenderDefaults();
        ASSERT_EQ(InitRenderer(), 1);
        started = true;
    }
    void TearDown() override
    {
        if (started)
            ShutdownRenderer();
        started = false;
    }
    GLContext ctx;
    RenderTestLog log;
    bool started = false;
};
} // namespace frametest
