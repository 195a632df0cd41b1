// The bloom post effect on a headless context: the post-effect shader the
// renderer makes, its blur taps, the blur pass read back from its target
// against ImageMagick's convolution with the 9-tap kernel the taps make
// through bilinear filtering, the half-size targets made once and again
// after a resize, every bloom mode with every blur mode without a GL error,
// the glow around a bright square, a target that cannot be made switching
// bloom off, and a reload that keeps the shader object.
#include "FrameTestUtil.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/RenderTarget.h"
#include "Render/ShaderMaster.h"
#include "Render/ShaderPost.h"
#include "Render/Texture.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace frametest;

namespace
{
// Rasterising on the test's own thread: with llvmpipe's worker threads of
// seven contexts started and stopped, the leak checker's thread tracer at
// exit crashes now and then.
const int kOneThread = setenv("LP_NUM_THREADS", "0", 0);

const u32 kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

class BloomTest : public RendererFixture
{
protected:
    void Start(int w, int h)
    {
        StartRenderer(w, h, 32);
        if (IsSkipped() || !started)
            return;
        bloom = dynamic_cast<CShaderBloom*>(pPostEffectShader);
        ASSERT_NE(bloom, nullptr);
    }
    // One frame of the given bloom and blur modes; draw() paints the scene.
    template <typename F> void Frame(u32 bloomMode, u32 blurMode, F draw)
    {
        RenderState.dwBloom = bloomMode;
        RenderState.dwBlur = blurMode;
        BeginFrame(0);
        BeginScene();
        draw();
        EndScene();
        EndFrame();
    }
    // The w x h pixels of a target, top row first.
    std::vector<u8> ReadTarget(HTEX t)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, t->dwFBO);
        std::vector<u8> px = ReadTopDown((int)t->dwWidth, (int)t->dwHeight);
        glBindFramebuffer(GL_FRAMEBUFFER, RenderState.dwDefaultFBO);
        return px;
    }
    CShaderBloom* bloom = nullptr;
};

// A picture of the bound target replaced by pixels (RGBA, top row first).
void UploadIntoTarget(HTEX target, const std::vector<u8>& topDown, int w, int h)
{
    std::vector<u8> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[((size_t)(h - 1 - y) * w + x) * 3 + c] = topDown[((size_t)y * w + x) * 4 + c];
    glBindTexture(GL_TEXTURE_2D, target->dwGLTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    InvalidateTextureUnit(RenderState.dwActiveUnit);
}

std::vector<u8> ReadRaw(const std::string& path, size_t size)
{
    std::vector<u8> out(size);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return {};
    size_t n = fread(out.data(), 1, size, f);
    fclose(f);
    if (n != size)
        return {};
    return out;
}
} // namespace

TEST_F(BloomTest, ThePostEffectShaderAndItsTaps)
{
    Start(64, 48);
    if (!started)
        return;
    EXPECT_EQ(bloom->dwType, 4u);
    EXPECT_EQ(bloom->bLoaded, 1u);
    EXPECT_EQ(bloom->fBloomThreshold, 0.85f);
    EXPECT_EQ(bloom->fBloomIntensity, 2.0f);
    EXPECT_EQ(bloom->fBloomSaturation, 0.125f);
    // Each pass program is linked when first used, and has the inputs of
    // its pass.
    for (tagGLPROGRAM& p : bloom->Programs)
    {
        EXPECT_EQ(p.dwProgram, 0u) << "not linked before its pass runs";
        EXPECT_EQ(p.fBloomThreshold, -1);
        EXPECT_TRUE(LinkPendingProgram(&p));
        EXPECT_NE(p.dwProgram, 0u);
    }
    EXPECT_NE(bloom->Programs[0].fBloomThreshold, -1);
    EXPECT_NE(bloom->Programs[1].BlurSampleInfo, -1);
    EXPECT_NE(bloom->Programs[2].fBloomIntensity, -1);
    EXPECT_NE(bloom->Programs[3].fBaseIntensity, -1);
    EXPECT_EQ(bloom->Programs[0].BlurSampleInfo, -1);

    f32 c, i, o;
    bloom->GetBlurWeights(&c, &i, &o);
    EXPECT_NEAR(c, 0.4026f, 5e-5f);
    EXPECT_NEAR(i, 0.2442f, 5e-5f);
    EXPECT_NEAR(o, 0.0545f, 5e-5f);

    // The taps as the pass program gets them: between texels at 1.5 and 3.5 steps.
    SetCurrentProgram(&bloom->Programs[1]);
    bloom->SetBlurTaps(0.25f, 0.0f);
    const f32 want[5][4] = {{0, 0, c, 1}, {0.375f, 0, i, 1}, {-0.375f, 0, i, 1}, {0.875f, 0, o, 1},
                            {-0.875f, 0, o, 1}};
    for (int k = 0; k < 5; ++k)
    {
        char name[32];
        snprintf(name, sizeof(name), "BlurSampleInfo[%d]", k);
        GLint loc = glGetUniformLocation(bloom->Programs[1].dwProgram, name);
        ASSERT_NE(loc, -1);
        f32 v[4] = {};
        glGetUniformfv(bloom->Programs[1].dwProgram, loc, v);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(v[j], want[k][j], 1e-6f) << "tap " << k << " component " << j;
    }
    SetCurrentProgram(&glpBasic);
    EXPECT_EQ(bloom->GetBloomTexture(3), nullptr);
}

// The blur pass against ImageMagick: the frame halved by 2 x 2 averages (the
// bilinear sample between four texels) and convolved horizontally and then
// vertically with the 9-tap kernel the five taps make: the centre, and each
// tap's weight halved over the two texels it falls between.
TEST_F(BloomTest, BlurPassMatchesImageMagick)
{
    const int w = 64, h = 48;
    Start(w, h);
    if (!started)
        return;
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick missing";
    TempFolder tmp;
    // Noise with a few flat areas and hard edges.
    std::vector<u8> pic((size_t)w * h * 4);
    unsigned seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k)
            {
                seed = seed * 1664525u + 1013904223u;
                u8 v = (u8)(seed >> 24);
                if (x >= 40 && y < 20)
                    v = k == 1 ? 20 : 230;
                pic[((size_t)y * w + x) * 4 + k] = k == 3 ? 255 : v;
            }
    ASSERT_TRUE(WritePPM(tmp / "frame.ppm", pic, w, h));

    for (f32 sigma : {1.0f, 2.0f})
    {
        bloom->fSigma = sigma;
        bloom->fBloomThreshold = 0.0f; // the bright pass passes everything
        Frame(2, 0, [&] {
            ASSERT_NE(htexRTMain, nullptr);
            UploadIntoTarget(htexRTMain, pic, w, h);
        });
        ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        HTEX rt1 = bloom->GetBloomTexture(1);
        ASSERT_NE(rt1, nullptr);
        EXPECT_EQ(rt1->dwWidth, (u32)w / 2) << "half the frame";
        EXPECT_EQ(rt1->dwHeight, (u32)h / 2);
        std::vector<u8> got = ReadTarget(rt1);

        f32 c, i, o;
        bloom->GetBlurWeights(&c, &i, &o);
        char k[512];
        snprintf(k, sizeof(k), "%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f,%.7f", o / 2, o / 2, i / 2, i / 2, c, i / 2,
                 i / 2, o / 2, o / 2);
        const std::string ref = tmp / "ref.rgb";
        ASSERT_TRUE(Shell(Convert() + " '" + (tmp / "frame.ppm") + "' -scale 50% -virtual-pixel edge -morphology " +
                          "Convolve '9x1: " + k + "' -morphology Convolve '1x9: " + k + "' -depth 8 'rgb:" + ref +
                          "'"));
        std::vector<u8> want = ReadRaw(ref, (size_t)(w / 2) * (h / 2) * 3);
        ASSERT_FALSE(want.empty());
        int worst = 0, wx = 0, wy = 0;
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                for (int ch = 0; ch < 3; ++ch)
                {
                    int d = std::abs((int)got[((size_t)y * (w / 2) + x) * 4 + ch] -
                                     (int)want[((size_t)y * (w / 2) + x) * 3 + ch]);
                    if (d > worst)
                    {
                        worst = d;
                        wx = x;
                        wy = y;
                    }
                }
        EXPECT_LE(worst, 2) << "sigma " << sigma << ": largest difference at " << wx << "," << wy;
    }
}

TEST_F(BloomTest, EveryBloomModeWithEveryBlurModeDrawsWithoutError)
{
    Start(64, 48);
    if (!started)
        return;
    HTEX rt1 = nullptr, rt2 = nullptr, main = nullptr;
    for (u32 mode : {1u, 2u})
        for (u32 blur = 0; blur <= 4; ++blur)
        {
            Frame(mode, blur, [] {
                Begin2D(0, (f32)OSEnv.dwWidth, 0, (f32)OSEnv.dwHeight);
                DrawQuad2D(nullptr, 8, 8, 20, 20, 0, 0, 1, 1, kWhite);
                End2D();
            });
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "bloom " << mode << " blur " << blur;
            EXPECT_EQ(iRTStackPtr, 0);
            EXPECT_EQ(RenderState.dwBloom, mode) << "still on";
            ASSERT_NE(bloom->htexRT1, nullptr);
            ASSERT_NE(bloom->htexRT2, nullptr);
            if (!rt1)
            {
                rt1 = bloom->htexRT1;
                rt2 = bloom->htexRT2;
                EXPECT_STREQ(rt1->szName, "CShaderBloom_1");
                EXPECT_STREQ(rt2->szName, "CShaderBloom_2");
                EXPECT_EQ(rt2->dwWidth, 32u);
                EXPECT_EQ(rt2->dwHeight, 24u);
            }
            EXPECT_EQ(bloom->htexRT1, rt1) << "made once";
            EXPECT_EQ(bloom->htexRT2, rt2);
            EXPECT_EQ(bloom->GetBloomTexture(0), mode == 2 ? htexRTMain : htexFrame);
            if (mode == 2)
            {
                if (!main)
                    main = htexRTMain;
                EXPECT_EQ(htexRTMain, main) << "the main target is kept from frame to frame";
            }
        }
    // Off: nothing of the bloom runs.
    Frame(0, 0, [] {});
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Bright parts glow into their dark surroundings; dark parts far from them
// stay dark.
TEST_F(BloomTest, BrightSquareGlows)
{
    const int w = 64, h = 48;
    Start(w, h);
    if (!started)
        return;
    for (u32 mode : {1u, 2u})
    {
        Frame(mode, 0, [] {
            Begin2D(0, (f32)OSEnv.dwWidth, 0, (f32)OSEnv.dwHeight);
            DrawQuad2D(nullptr, 0, 0, 64, 48, 0, 0, 1, 1, kBlack);
            DrawQuad2D(nullptr, 24, 16, 16, 16, 0, 0, 1, 1, kWhite);
            End2D();
        });
        glDisable(GL_SCISSOR_TEST);
        const u32 inside = PixelTop(32, 24, h), near = PixelTop(21, 24, h), far = PixelTop(2, 2, h);
        EXPECT_EQ(inside & 0xFFFFFF, 0xFFFFFFu) << "mode " << mode;
        EXPECT_GT(near & 0xFF, 8u) << "mode " << mode << ": glow 3 pixels beside the square";
        EXPECT_EQ(far & 0xFFFFFF, 0u) << "mode " << mode;
    }
}

// A half-size target that cannot be made switches bloom off instead of
// composing the White texture over the frame.
TEST_F(BloomTest, TargetThatCannotBeMadeSwitchesBloomOff)
{
    const int w = 64, h = 48;
    Start(w, h);
    if (!started)
        return;
    dwRTXSize = dwRTYSize = 1; // halves of 0
    Frame(1, 0, [] {
        Begin2D(0, (f32)OSEnv.dwWidth, 0, (f32)OSEnv.dwHeight);
        DrawQuad2D(nullptr, 0, 0, 64, 48, 0, 0, 1, 1, 0xFF00FF00u);
        End2D();
    });
    EXPECT_EQ(RenderState.dwBloom, 0u);
    EXPECT_NE(log.Text().find("CShaderBloom: render targets NOT available, bloom switched off"), std::string::npos);
    EXPECT_EQ(bloom->htexRT1, nullptr);
    EXPECT_EQ(bloom->htexRT2, nullptr);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(PixelTop(32, 24, h), 0xFF00FF00u) << "the frame as drawn";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    dwRTXSize = w;
    dwRTYSize = h;
}

// A window resize releases the main and half-size targets; the next frame
// makes them at the new size.
TEST_F(BloomTest, TargetsFollowAResize)
{
    Start(64, 48);
    if (!started)
        return;
    const struct
    {
        bool letterbox;
        u32 w, h;
    } cases[] = {{false, 40, 30}, {true, 50, 36}, {false, 64, 48}};
    for (const auto& c : cases)
    {
        Frame(2, 2, [] {});
        ASSERT_NE(bloom->htexRT1, nullptr);
        ASSERT_NE(htexRTMain, nullptr);
        OSEnv.dwDipSw = c.letterbox ? DIPSW_LETTERBOX : 0;
        OSEnv.dwWidth = c.w;
        OSEnv.dwHeight = c.h;
        OSEnv.fAspect = (f32)c.w / (f32)c.h;
        SetRealResolution(c.w, c.h);
        EXPECT_EQ(bloom->htexRT1, nullptr) << c.w << ": released with the old size";
        EXPECT_EQ(htexRTMain, nullptr);
        EXPECT_EQ(dwRTXSize, c.w);
        EXPECT_EQ(dwRTYSize, c.h);
        Frame(2, 2, [] {});
        ASSERT_NE(bloom->htexRT1, nullptr);
        EXPECT_EQ(bloom->htexRT1->dwWidth, c.w / 2);
        EXPECT_EQ(bloom->htexRT1->dwHeight, c.h / 2);
        EXPECT_EQ(bloom->htexRT2->dwWidth, c.w / 2);
        ASSERT_NE(htexRTMain, nullptr);
        EXPECT_EQ(htexRTMain->dwWidth, c.w);
        EXPECT_EQ(iRTStackPtr, 0);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    OSEnv.dwDipSw = 0;
}

TEST_F(BloomTest, ReloadKeepsTheShader)
{
    Start(64, 48);
    if (!started)
        return;
    GLuint before = bloom->Programs[2].dwProgram;
    ASSERT_NE(pShaderMaster, nullptr);
    pShaderMaster->ReloadShaders(0, SHADERF_PS);
    EXPECT_EQ(pPostEffectShader, bloom);
    EXPECT_EQ(pShaderMaster->FindInHash(SHADERF_PS), bloom);
    EXPECT_EQ(bloom->bLoaded, 1u);
    for (const tagGLPROGRAM& p : bloom->Programs)
        EXPECT_EQ(p.dwProgram, 0u) << "linked again when next used";
    (void)before;
    Frame(1, 3, [] {});
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_NE(bloom->Programs[0].dwProgram, 0u) << "the bright pass is linked by the frame that runs it";
    EXPECT_NE(bloom->htexRT1, nullptr);
}
