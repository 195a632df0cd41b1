// Every GL object the renderer makes is given back: textures, frame buffers,
// render buffers, buffers, programs and shaders made over start-up, 100
// frames with the letterbox target, the post effect's main target, the fade,
// a window resize, captures and extra targets, and shutdown are all deleted
// by the end. The GL entry points are counted by stand-ins that pass on.
#include "GLContext.h"
#include "GLIntercept.h"
#include "RenderTestLog.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>


#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{
bool g_counting = false;
std::map<std::string, std::set<GLuint>> g_live;
std::map<std::string, int> g_made;

void Made(const char* kind, GLsizei n, const GLuint* names)
{
    if (!g_counting || !names)
        return;
    for (GLsizei i = 0; i < n; ++i)
        if (names[i])
        {
            g_live[kind].insert(names[i]);
            ++g_made[kind];
        }
}

void Gone(const char* kind, GLsizei n, const GLuint* names)
{
    if (!g_counting || !names)
        return;
    for (GLsizei i = 0; i < n; ++i)
        g_live[kind].erase(names[i]);
}
} // namespace

extern "C" {
#define GEN_DELETE(Kind, GenName, DelName)                                                                              \
    void GL_APIENTRY GenName(GLsizei n, GLuint* names)                                                                 \
    {                                                                                                                  \
        static auto f = RealGL<void (*)(GLsizei, GLuint*)>(#GenName);                                                  \
        f(n, names);                                                                                                   \
        Made(Kind, n, names);                                                                                          \
    }                                                                                                                  \
    void GL_APIENTRY DelName(GLsizei n, const GLuint* names)                                                           \
    {                                                                                                                  \
        static auto f = RealGL<void (*)(GLsizei, const GLuint*)>(#DelName);                                            \
        Gone(Kind, n, names);                                                                                          \
        f(n, names);                                                                                                   \
    }
GEN_DELETE("texture", glGenTextures, glDeleteTextures)
GEN_DELETE("framebuffer", glGenFramebuffers, glDeleteFramebuffers)
GEN_DELETE("renderbuffer", glGenRenderbuffers, glDeleteRenderbuffers)
GEN_DELETE("buffer", glGenBuffers, glDeleteBuffers)

GLuint GL_APIENTRY glCreateProgram()
{
    static auto f = RealGL<GLuint (*)()>("glCreateProgram");
    GLuint p = f();
    Made("program", 1, &p);
    return p;
}
void GL_APIENTRY glDeleteProgram(GLuint p)
{
    static auto f = RealGL<void (*)(GLuint)>("glDeleteProgram");
    Gone("program", 1, &p);
    f(p);
}
GLuint GL_APIENTRY glCreateShader(GLenum type)
{
    static auto f = RealGL<GLuint (*)(GLenum)>("glCreateShader");
    GLuint s = f(type);
    Made("shader", 1, &s);
    return s;
}
void GL_APIENTRY glDeleteShader(GLuint s)
{
    static auto f = RealGL<void (*)(GLuint)>("glDeleteShader");
    Gone("shader", 1, &s);
    f(s);
}
}

namespace
{
// The renderer started on the current context with a screen of w x h, the
// counting of GL objects begun.
bool StartCounting(u32 w, u32 h, u32 depth, u32 platform)
{
    memset(&RenderState, 0, sizeof(RenderState));
    OSEnv.dwWidth = w;
    OSEnv.dwHeight = h;
    OSEnv.fAspect = (f32)w / (f32)h;
    OSEnv.dwDepth = depth;
    OSEnv.dwPlatform = platform;
    OSEnv.dwDipSw = 0;
    g_live.clear();
    g_made.clear();
    g_counting = true;
    InitRenderDefaults();
    return InitRenderer() == 1;
}

TEST(GLObjects, StartHundredFramesAndShutdownGiveEverythingBack)
{
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 320, 200);
    RenderTestLog log;
    ASSERT_TRUE(StartCounting(320, 200, 16, 0x10)); // a desktop: letterbox mode
    HTEX border = LoadTexture("Data/Res/Tex/Red", 0, nullptr);
    ASSERT_NE(border, nullptr);
    SetVirtualResolution(1, 256, 160, border, 0, 0, 1, 1, 0xFFFFFFFFu);
    SetRealResolution(320, 200);
    RenderState.dwBloom = 2;
    RenderState.FadePhase = 1;
    RenderState.FadeValue = 0.0f;
    for (int frame = 0; frame < 100; ++frame)
    {
        if (frame == 40)
            SetRealResolution(300, 180); // a window resize
        if (frame == 60)
            RenderState.dwMultisample = 4; // asked for, not to be had
        EnterVirtualResolution();
        BeginFrame(0);
        BeginScene();
        Begin2D(0, (f32)OSEnv.dwWidth, 0, (f32)OSEnv.dwHeight);
        DrawQuad2D(nullptr, 10, 10, 100, 50, 0, 0, 1, 1, 0xFF00FF00u);
        DrawQuad2D(border, 120, 10, 30, 30, 0, 0, 1, 1, 0xFFFFFFFFu);
        if (frame % 10 == 5)
        {
            HTEX extra = CreateRenderTarget(GL_RGBA, 32, 32, 0, nullptr);
            PushRenderTarget(extra);
            PopRenderTarget(extra);
            // Every other one goes through the registry rather than DeleteRenderTarget.
            if (frame % 20 == 5)
                ReleaseTexture(extra);
            else
                DeleteRenderTarget(extra);
            CaptureFrameTexture(1);
        }
        if (frame == 70)
            CreateLightTexture(16, 16, 1, 1, 1, 2);
        EndScene();
        EndFrame();
    }
    EXPECT_EQ(iRTStackPtr, 0);
    ReleaseTexture(border);
    ShutdownRenderer();
    g_counting = false;

    for (const char* kind : {"texture", "framebuffer", "renderbuffer", "program", "shader"})
        EXPECT_GT(g_made[kind], 0) << kind << " objects were made";
    for (const auto& k : g_live)
    {
        std::string names;
        for (GLuint n : k.second)
            names += " " + std::to_string(n);
        EXPECT_TRUE(k.second.empty()) << k.first << " objects left:" << names << " (of " << g_made[k.first]
                                      << " made)";
    }
    OSEnv.dwPlatform = 0;
    OSEnv.dwDipSw = 0;
}

std::map<std::string, size_t> LiveCounts()
{
    std::map<std::string, size_t> n;
    for (const auto& k : g_live)
        n[k.first] = k.second.size();
    return n;
}

std::string Describe(const std::map<std::string, size_t>& counts)
{
    std::string s;
    for (const auto& k : counts)
        s += " " + k.first + "=" + std::to_string(k.second);
    return s;
}

// The bloom's objects over frames: once its targets, the frame capture and
// the main target exist, switching bloom and blur modes on and off makes and
// deletes nothing; a resize deletes the targets of the old size and the next
// frames make as many again; shutdown gives everything back.
TEST(GLObjects, BloomOnOffAndResizeStayBalanced)
{
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 128, 96);
    RenderTestLog log;
    ASSERT_TRUE(StartCounting(128, 96, 32, 0));
    auto frame = [](u32 bloom, u32 blur) {
        RenderState.dwBloom = bloom;
        RenderState.dwBlur = blur;
        BeginFrame(0);
        BeginScene();
        Begin2D(0, (f32)OSEnv.dwWidth, 0, (f32)OSEnv.dwHeight);
        DrawQuad2D(nullptr, 10, 10, 40, 30, 0, 0, 1, 1, 0xFFFFFFFFu);
        End2D();
        EndScene();
        EndFrame();
    };
    frame(1, 0);
    frame(2, 2);
    const auto baseline = LiveCounts();
    for (int i = 0; i < 30; ++i)
    {
        frame((u32)i % 3, (u32)i % 5);
        EXPECT_EQ(LiveCounts(), baseline) << "frame " << i << ":" << Describe(LiveCounts()) << " against"
                                          << Describe(baseline);
    }
    // A resize: the targets of the old size go, the frames after it make
    // the same set at the new size.
    const size_t fboBefore = baseline.count("framebuffer") ? baseline.at("framebuffer") : 0;
    OSEnv.dwWidth = 100;
    OSEnv.dwHeight = 80;
    OSEnv.fAspect = 1.25f;
    SetRealResolution(100, 80);
    const auto afterResize = LiveCounts();
    EXPECT_EQ(afterResize.at("framebuffer"), fboBefore - 3) << "main target and both half-size targets released";
    frame(1, 0);
    frame(2, 2);
    EXPECT_EQ(LiveCounts(), baseline) << Describe(LiveCounts()) << " against" << Describe(baseline);
    for (int i = 0; i < 10; ++i)
        frame(0, 0);
    EXPECT_EQ(LiveCounts(), baseline) << "off: nothing made, nothing lost";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    ShutdownRenderer();
    g_counting = false;
    for (const auto& k : g_live)
        EXPECT_TRUE(k.second.empty()) << k.first << " objects left: " << k.second.size();
}
} // namespace
