// Quads per second: DrawQuad2D against a raw GLES loop making the same draws
// (the same program, texture, client-side vertices and one strip per quad)
// in the same headless context. Each iteration draws 1000 quads of 16 x 16
// pixels and waits for them with glFinish; the driver renders on threads of
// its own, so wall time is measured.
#include "BenchKit.h"
#include "Core/XFile.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "System/OSEnv.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
const int kSide = 256;
const int kQuads = 1000;

BenchRenderer& GetRenderer()
{
    static BenchRenderer r(kSide);
    return r;
}

// Quad positions spread over the frame.
f32 QuadX(int i)
{
    return (f32)((i * 37) % (kSide - 16));
}
f32 QuadY(int i)
{
    return (f32)((i * 53) % (kSide - 16));
}

void QuadsDrawQuad2D(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    Begin2D(0, (f32)kSide, 0, (f32)kSide);
    for (auto _ : state)
    {
        for (int i = 0; i < kQuads; ++i)
            DrawQuad2D(htexWhite, QuadX(i), QuadY(i), 16, 16, 0, 0, 1, 1, 0x80FFFFFFu);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(QuadsDrawQuad2D)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct RawVertex
{
    f32 x, y, z, u, v;
    u32 colour;
};

void QuadsRawGLES(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    Begin2D(0, (f32)kSide, 0, (f32)kSide);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, htexWhite->dwGLTexture);
    const f32 top = (f32)kSide;
    for (auto _ : state)
    {
        for (int i = 0; i < kQuads; ++i)
        {
            const f32 x = QuadX(i), y = QuadY(i);
            RawVertex q[4] = {{x, top - y, 0, 0, 0, 0x80FFFFFFu},
                              {x + 16, top - y, 0, 1, 0, 0x80FFFFFFu},
                              {x, top - y - 16, 0, 0, 1, 0x80FFFFFFu},
                              {x + 16, top - y - 16, 0, 1, 1, 0x80FFFFFFu}};
            glVertexAttribPointer(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, sizeof(RawVertex), &q[0].x);
            glVertexAttribPointer(ATTR_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, sizeof(RawVertex), &q[0].u);
            glVertexAttribPointer(ATTR_COLOR0, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(RawVertex), &q[0].colour);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
    }
    // The bind cache does not know this bind.
    InvalidateTextureUnit(0);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(QuadsRawGLES)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
