// Render targets on a headless context: drawing into a target and showing
// its texture, the 8-entry stack (refused pushes, pops below the bottom, a
// target deleted while stacked), incomplete frame buffers, the main target
// under an unavailable multisample request, the frame capture and the light
// texture.
#include "FrameTestUtil.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
const int W = 64, H = 48;

GLint Binding()
{
    GLint v = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &v);
    return v;
}

bool Listed(HTEX tex)
{
    for (tagLINKNODE* n = RenderTargetList.pHead; n; n = n->next)
        if (n->data == tex)
            return true;
    return false;
}

class RenderTargetTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        StartRenderer(W, H);
    }
    bool Logged(const std::string& text) const
    {
        return log.Text().find(text) != std::string::npos;
    }
};

TEST_F(RenderTargetTest, DrawsIntoItsTextureThroughTheStack)
{
    const struct
    {
        u32 format, depth;
        u32 colour;   // drawn into the target
        u32 expected; // read back through the texture
    } cases[] = {
        {GL_RGBA, 32, 0xFF20C040u, 0xFF20C040u},
        {GL_RGB, 32, 0xFF20C040u, 0xFF20C040u},
        // 5-6-5 storage on a 16-bit screen: each channel rounded to its bits.
        {GL_RGB, 16, 0xFF00FF00u, 0xFF00FF00u},
    };
    for (const auto& c : cases)
    {
        OSEnv.dwDepth = c.depth;
        HTEX rt = CreateRenderTarget(c.format, 32, 16, 0, "rt");
        ASSERT_NE(rt, nullptr);
        EXPECT_TRUE(IsRenderTargetComplete(rt));
        EXPECT_TRUE(Listed(rt));
        EXPECT_EQ(rt->dwFBO, rt->dwResolveFBO) << "single-sampled: resolve into itself";
        EXPECT_EQ(Binding(), 0) << "creation leaves the window bound";

        PushRenderTarget(rt);
        EXPECT_EQ(Binding(), (GLint)rt->dwFBO);
        EXPECT_EQ(GetCurrentRenderTarget(), rt);
        EXPECT_EQ(RenderState.bInRenderTarget, 1u);
        glViewport(0, 0, 32, 16);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        OSEnv.dwWidth = 32;
        OSEnv.dwHeight = 16;
        Begin2D(0, 32, 0, 16);
        // The left half coloured: rows of the texture run bottom-up.
        DrawQuad2D(nullptr, 0, 0, 16, 16, 0, 0, 1, 1, c.colour);
        PopRenderTarget(rt);
        EXPECT_EQ(Binding(), 0);
        EXPECT_EQ(GetCurrentRenderTarget(), nullptr);
        EXPECT_EQ(RenderState.bInRenderTarget, 0u);

        OSEnv.dwWidth = W;
        OSEnv.dwHeight = H;
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Begin2D(0, W, 0, H);
        DrawQuad2D(rt, 0, 0, 32, 16, 0, 1, 1, 0, 0xFFFFFFFFu);
        EXPECT_EQ(PixelTop(4, 8, H), c.expected) << "format 0x" << std::hex << c.format << " depth " << c.depth;
        EXPECT_EQ(PixelTop(28, 8, H), 0xFFFFFFFFu);
        DeleteRenderTarget(rt);
        EXPECT_FALSE(Listed(rt));
    }
}

TEST_F(RenderTargetTest, StackHoldsSevenTargetsAndRefusesMore)
{
    std::vector<HTEX> rts;
    for (int i = 0; i < RT_STACK_SIZE; ++i)
    {
        rts.push_back(CreateRenderTarget(GL_RGBA, 8, 8, 0, nullptr));
        ASSERT_NE(rts.back(), nullptr);
    }
    for (int i = 0; i < RT_STACK_SIZE - 1; ++i)
    {
        PushRenderTarget(rts[i]);
        EXPECT_EQ(iRTStackPtr, i + 1);
        EXPECT_EQ(Binding(), (GLint)rts[i]->dwFBO);
    }
    // The eighth target has no room: refused, and its pop does nothing.
    PushRenderTarget(rts[7]);
    EXPECT_EQ(iRTStackPtr, 7);
    EXPECT_EQ(Binding(), (GLint)rts[6]->dwFBO);
    EXPECT_TRUE(Logged("PushRenderTarget: stack full"));
    PopRenderTarget(rts[7]);
    EXPECT_EQ(iRTStackPtr, 7);
    EXPECT_EQ(Binding(), (GLint)rts[6]->dwFBO);
    // Unwinding binds each target below in turn, the window at the bottom.
    for (int i = RT_STACK_SIZE - 2; i >= 0; --i)
    {
        PopRenderTarget(rts[i]);
        EXPECT_EQ(iRTStackPtr, i);
        EXPECT_EQ(Binding(), i > 0 ? (GLint)rts[i - 1]->dwFBO : 0);
    }
    EXPECT_FALSE(Logged("iRTStackPtr < 0"));
    // One pop too many: logged, the window stays bound, the stack at 0.
    PopRenderTarget(rts[0]);
    EXPECT_TRUE(Logged("iRTStackPtr < 0"));
    EXPECT_EQ(iRTStackPtr, 0);
    EXPECT_EQ(Binding(), 0);
    PushRenderTarget(rts[1]);
    EXPECT_EQ(iRTStackPtr, 1) << "the stack works on after an empty pop";
    PopRenderTarget(rts[1]);
    // A zero handle is neither pushed nor popped.
    PushRenderTarget(nullptr);
    EXPECT_EQ(iRTStackPtr, 0);
    for (HTEX t : rts)
        DeleteRenderTarget(t);
}

TEST_F(RenderTargetTest, TargetDeletedWhileStackedIsTakenOff)
{
    HTEX a = CreateRenderTarget(GL_RGBA, 8, 8, 0, "a");
    HTEX b = CreateRenderTarget(GL_RGBA, 8, 8, 0, "b");
    HTEX c = CreateRenderTarget(GL_RGBA, 8, 8, 0, "c");
    ASSERT_TRUE(a && b && c);
    PushRenderTarget(a);
    PushRenderTarget(b);
    PushRenderTarget(c);
    DeleteRenderTarget(b);
    EXPECT_EQ(iRTStackPtr, 2);
    EXPECT_EQ(RTStack[1], a);
    EXPECT_EQ(RTStack[2], c);
    EXPECT_EQ(Binding(), (GLint)c->dwFBO);
    // The bound target goes: the one below it is bound.
    GLuint cfbo = c->dwFBO;
    DeleteRenderTarget(c);
    EXPECT_EQ(iRTStackPtr, 1);
    EXPECT_EQ(Binding(), (GLint)a->dwFBO);
    EXPECT_EQ(GetCurrentRenderTarget(), a);
    EXPECT_FALSE(glIsFramebuffer(cfbo));
    PopRenderTarget(a);
    EXPECT_EQ(Binding(), 0);
    // Released through the registry, a target's frame buffers go with it.
    GLuint afbo = a->dwFBO, arb = a->dwDepthRB;
    PushRenderTarget(a);
    ReleaseTexture(a);
    EXPECT_FALSE(Listed(a));
    EXPECT_EQ(iRTStackPtr, 0);
    EXPECT_EQ(Binding(), 0);
    EXPECT_FALSE(glIsFramebuffer(afbo));
    EXPECT_FALSE(glIsRenderbuffer(arb));
}

TEST_F(RenderTargetTest, IncompleteFrameBufferIsRefused)
{
    u32 textures = GetTextureCount();
    u32 listed = RenderTargetList.dwCount;
    // Luminance is not colour-renderable.
    HTEX rt = CreateRenderTarget(GL_LUMINANCE, 16, 16, 0, "lum");
    EXPECT_EQ(rt, nullptr);
    EXPECT_TRUE(Logged("CreateRenderTarget: 16x16 frame buffer NOT complete"));
    EXPECT_EQ(GetTextureCount(), textures);
    EXPECT_EQ(RenderTargetList.dwCount, listed);
    EXPECT_EQ(Binding(), 0);
    // Nothing to push: the stack is untouched.
    PushRenderTarget(rt);
    EXPECT_EQ(iRTStackPtr, 0);
}

TEST_F(RenderTargetTest, MainTargetStaysWhenMultisamplingCannotBeHad)
{
    ASSERT_EQ(RenderState.dwCaps & RCAPS_FBO_MSAA, 0u);
    RenderState.dwMultisample = 4;
    HTEX first = GetMainRenderTarget();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dwFlags & RTF_MULTISAMPLE, 0u);
    EXPECT_STREQ(first->szName, "htexRTMain");
    GLuint fbo = first->dwFBO;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetMainRenderTarget(), first);
    EXPECT_TRUE(glIsFramebuffer(fbo));
    EXPECT_EQ(first->dwWidth, dwRTXSize);
    EXPECT_EQ(first->dwHeight, dwRTYSize);
    RenderState.dwMultisample = 0;
    // Nothing to resolve without multisampling.
    ResolveRenderTarget(first);
    EXPECT_EQ(Binding(), 0);
}

TEST_F(RenderTargetTest, FrameCaptureHoldsTheScreen)
{
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Begin2D(0, W, 0, H);
    DrawQuad2D(nullptr, 0, 0, 16, 12, 0, 0, 1, 1, 0xFF0000FFu);
    HTEX cap = CaptureFrameTexture(1);
    ASSERT_NE(cap, nullptr);
    EXPECT_STREQ(cap->szName, "htexFrame");
    EXPECT_EQ(cap->dwFlags, 0x1000u);
    EXPECT_EQ(cap->dwWidth, (u32)W);
    EXPECT_FLOAT_EQ(cap->fUScale, 1.0f);
    EXPECT_EQ(CaptureFrameTexture(0), cap) << "made once";

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Begin2D(0, W, 0, H);
    DrawQuad2D(cap, 0, 0, W, H, 0, 1, 1, 0, 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(4, 4, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(40, 30, H), 0xFFFF0000u);

    // Without non-power-of-two textures the capture is padded and scaled.
    ReleaseTexture(htexFrame);
    htexFrame = nullptr;
    RenderState.dwCaps &= ~RCAPS_NONPOW2;
    cap = CaptureFrameTexture(1);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->dwWidth, 64u);
    EXPECT_EQ(cap->dwHeight, 64u);
    EXPECT_FLOAT_EQ(cap->fVScale, 48.0f / 64.0f);
    Begin2D(0, W, 0, H);
    DrawQuad2D(cap, 0, 0, W, H, 0, 1, 1, 0, 0xFFFFFFFFu);
    EXPECT_EQ(PixelTop(4, 4, H), 0xFF0000FFu);
    EXPECT_EQ(PixelTop(40, 30, H), 0xFFFF0000u);

    // A screen of another size gets a capture of its own.
    OSEnv.dwWidth = 32;
    HTEX other = CaptureFrameTexture(0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->dwWidth, 32u);
    OSEnv.dwWidth = W;
}

TEST_F(RenderTargetTest, LightTextureGradients)
{
    const u32 w = 8, h = 4;
    HTEX t = CreateLightTexture(w, h, 1.0f, 0.5f, 0.25f, 2.0f);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->szName, "htexLight");
    EXPECT_EQ(t->dwMemSize, w * h * 4);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->dwGLTexture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    std::vector<u8> px(w * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    const f32 col[3] = {1.0f, 0.5f, 0.25f};
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
        {
            const u8* p = &px[(y * w + x) * 4];
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p[c], (u8)(col[c] * ((f32)x / w) * 255.0f)) << x << "," << y << " channel " << c;
            EXPECT_EQ(p[3], (u8)(std::pow((f32)y / h, 2.0f) * 255.0f)) << x << "," << y;
        }
    // Made again: the old one goes.
    HTEX again = CreateLightTexture(4, 4, 1, 1, 1, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(htexLight, again);
    EXPECT_EQ(CreateLightTexture(0, 4, 1, 1, 1, 1), nullptr);
}
} // namespace
