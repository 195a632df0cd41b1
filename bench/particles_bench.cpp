// Particles per frame: 4096 take-sparkle particles stepped by the emitter
// manager and drawn by it (two passes, one draw call) against a raw loop
// that moves 4096 plain particles and fills the same quad buffer, drawn with
// one glDrawElements in the same headless context. Each iteration is one
// frame and waits for the driver with glFinish, so wall time is measured.
// The quads are 2 x 2 pixels, so that the software rasteriser's fill time
// does not hide the work around it.
#include "BenchKit.h"
#include "Core/Clock.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Render/Draw2D.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace
{
const int kSide = 256;

BenchRenderer& GetRenderer()
{
    static BenchRenderer r(kSide);
    return r;
}

// A manager with one screen-space emitter holding all 4096 particles;
// they neither fade nor leave the frame during a run.
CEmitterManager* MakeManager()
{
    InitMathConstants();
    fFI = 1.0f;
    SetRandSeed(7);
    CEmitterManager* m = new CEmitterManager();
    CSingleEmitter* e = m->AddSingleEmitter(m->hTextures[5]);
    e->bScreenSpace = 1;
    e->vPos = VECTOR4{kSide / 2.0f, kSide / 2.0f, 0.0f, 1.0f};
    e->vSpread = VECTOR4{200.0f, 200.0f, 0.0f, 1.0f};
    e->vSpeed = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    e->fSize = 2.0f;
    e->fDecay = 0.0f;
    e->cBeg[3] = e->cEnd[3] = 1.0f;
    e->fRate = PARTICLE_MAX_SINGLE;
    e->Update();
    e->bEmit = 0;
    return m;
}

void ParticlesManager(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    Begin2D(0, (f32)kSide, 0, (f32)kSide);
    CEmitterManager* m = MakeManager();
    for (auto _ : state)
    {
        m->Update();
        m->RenderAll();
        glFinish();
    }
    state.counters["quads"] = (double)m->iQuadCursor;
    delete m;
    End2D();
    state.SetItemsProcessed(state.iterations() * PARTICLE_MAX_SINGLE);
}
BENCHMARK(ParticlesManager)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct RawParticle
{
    f32 x, y, vx, vy;
    u32 colour;
};

void ParticlesRawLoop(benchmark::State& state)
{
    if (!GetRenderer().ok)
    {
        state.SkipWithError("no headless GL context or renderer");
        return;
    }
    Begin2D(0, (f32)kSide, 0, (f32)kSide);
    CEmitterManager* m = MakeManager(); // for its buffer and texture
    std::vector<RawParticle> parts(PARTICLE_MAX_SINGLE);
    for (RawParticle& p : parts)
        p = RawParticle{(f32)(Rand15() % 200) + 28.0f, (f32)(Rand15() % 200) + 28.0f, 0.0f, 0.0f, 0xFFFFFFFFu};
    tagVBINFO* vb = m->pQuads;
    tagPARTICLEVERTEX* v = (tagPARTICLEVERTEX*)vb->pVertices;
    tagRENDERSTATE rs;
    GetRenderState(&rs);
    rs.dwBlendMode = 2;
    rs.bDepthWrite = 0;
    ApplyRenderState(&rs);
    BindTexture(0, m->hTextures[5]);
    EnableVertexArrays(vb->dwAttribs, 0);
    BindVertexBuffer(vb);
    const f32 top = (f32)kSide;
    for (auto _ : state)
    {
        tagPARTICLEVERTEX* q = v;
        for (RawParticle& p : parts)
        {
            p.x += p.vx;
            p.y += p.vy;
            const f32 gy = top - p.y;
            q[0] = {p.x - 1, gy + 1, 0, p.colour, 0, 0};
            q[1] = {p.x + 1, gy + 1, 0, p.colour, 1, 0};
            q[2] = {p.x + 1, gy - 1, 0, p.colour, 1, 1};
            q[3] = {p.x - 1, gy - 1, 0, p.colour, 0, 1};
            q += 4;
        }
        glDrawElements(GL_TRIANGLES, 6 * PARTICLE_MAX_SINGLE, GL_UNSIGNED_SHORT, vb->pIndices);
        glFinish();
    }
    delete m;
    End2D();
    state.SetItemsProcessed(state.iterations() * PARTICLE_MAX_SINGLE);
}
BENCHMARK(ParticlesRawLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
