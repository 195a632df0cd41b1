/*
 * Holds what the emitters share. BuildQuad writes four vertices per quad into the shared buffer,
 * ParticleQuadRoom and ParticleQuadAt find free quads in that buffer, and DrawParticleQuads draws
 * the quads written at the cursor in one draw call and moves the cursor on. The rest turns colours
 * into vertex words and game-clock ticks into seconds, for Update and Render in the derived
 * emitters.
 */
#include "Fx/Emitter.h"
#include "Core/Clock.h"
#include "Render/Draw2D.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"

#include <GLES2/gl2.h>

#include <cmath>

// New emitters start active and are removed once they finish; the rest of the flags start clear.
CEmitter::CEmitter()
    : bActive(1), bAutoRemove(1), bScreenSpace(0), bManualRender(0), dwBlendPass(0), prev(nullptr), next(nullptr)
{
}

CEmitter::~CEmitter() = default;

u32 CEmitter::Init(tagVBINFO*, HTEX, CActor*, u32)
{
    return 1;
}

u32 CEmitter::Init(tagVBINFO*, HTEX, u32, u32)
{
    return 1;
}

u32 CEmitter::Init(tagVBINFO*, HTEX, const VECTOR4&)
{
    return 1;
}

u32 CEmitter::Init(tagVBINFO*, HTEX)
{
    return 1;
}

namespace
{
// Corner signs of the four vertices along R and U, and their texture
// coordinates.
const f32 kCornerR[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
const f32 kCornerU[4] = {1.0f, 1.0f, -1.0f, -1.0f};
const f32 kCornerTex[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
} // namespace

// Example: p (0,0,0), r (1,0,0), u (0,1,0) gives vertex 0 at (-1,1,0) with texture (0,0) and
// vertex 2 at (1,-1,0) with texture (1,1).
void CEmitter::BuildQuad(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour)
{
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = p.x + kCornerR[i] * r.x + kCornerU[i] * u.x;
        v[i].y = p.y + kCornerR[i] * r.y + kCornerU[i] * u.y;
        v[i].z = p.z + kCornerR[i] * r.z + kCornerU[i] * u.z;
        v[i].dwColour = colour;
        v[i].u = kCornerTex[i][0];
        v[i].v = kCornerTex[i][1];
    }
}

void BuildQuadCentred(tagPARTICLEVERTEX* v, const VECTOR4& p, const VECTOR4& r, const VECTOR4& u, u32 colour)
{
    // The middle of the view for the views the game sets (bottom 0).
    const f32 cx = View2D.fLeft + (View2D.fRight - View2D.fLeft) * 0.5f;
    // With fBottom 0 and fTop 480 this gives 240, the vertical middle.
    const f32 cy = 1.5f * View2D.fBottom + 0.5f * View2D.fTop;
    for (int i = 0; i < 4; ++i)
    {
        v[i].x = cx + p.x + kCornerR[i] * r.x + kCornerU[i] * u.x;
        // Subtracting makes a larger p.y give a smaller view y.
        v[i].y = cy - (p.y + kCornerR[i] * r.y + kCornerU[i] * u.y);
        v[i].z = p.z + kCornerR[i] * r.z + kCornerU[i] * u.z;
        v[i].dwColour = colour;
        v[i].u = kCornerTex[i][0];
        v[i].v = kCornerTex[i][1];
    }
}

// Room is bounded by whichever of vertices and indices runs out first. Example: 16384 vertices and
// 24576 indices give 4096 quads, so cursor 4000 leaves 96.
int ParticleQuadRoom(const tagVBINFO* quads, int cursor)
{
    if (!quads || !quads->pVertices || cursor < 0)
        return 0;
    // Every quad needs four vertices and six indices.
    u32 byVertices = quads->dwVertexCount / 4u;
    u32 byIndices = quads->dwIndexCount / 6u;
    // A buffer with another vertex layout reports no room, so nothing is written into it.
    if (quads->dwStride != sizeof(tagPARTICLEVERTEX))
        return 0;
    int capacity = (int)(byVertices < byIndices ? byVertices : byIndices);
    return cursor < capacity ? capacity - cursor : 0;
}

tagPARTICLEVERTEX* ParticleQuadAt(const tagVBINFO* quads, int cursor)
{
    // No bounds check is made here; callers check ParticleQuadRoom before writing.
    return (tagPARTICLEVERTEX*)(quads->pVertices + (size_t)cursor * 4u * sizeof(tagPARTICLEVERTEX));
}

void DrawParticleQuads(const tagVBINFO* quads, HTEX tex, int* cursor, int count, bool advance)
{
    if (!quads || !cursor || count <= 0)
        return;
    ResetWorld();
    PushLighting(0);
    SetCullMode(1);
    BindTexture(0, tex);
    // The quads were written with texture coordinates 0..1: a padded
    // texture uses only part of its stored picture.
    HTEX bound = RenderState.BoundTextures[0];
    // The texture coordinates are scaled in place, once per draw. Example: an fUScale of 0.5 turns
    // u 1 into 0.5.
    if (bound && bound != HTEX_UNKNOWN && (bound->fUScale != 1.0f || bound->fVScale != 1.0f))
    {
        tagPARTICLEVERTEX* v = ParticleQuadAt(quads, *cursor);
        for (int i = 0; i < 4 * count; ++i)
        {
            v[i].u *= bound->fUScale;
            v[i].v *= bound->fVScale;
        }
    }
    EnableVertexArrays(quads->dwAttribs, 0);
    BindVertexBuffer(quads);
    const size_t first = (size_t)*cursor * 6u;
    // With an index buffer the pointer is a byte offset into it. Example: cursor 10 gives index
    // 60, which is 120 bytes in.
    const void* indices = quads->dwIBO ? (const void*)(first * sizeof(u16)) : (const void*)(quads->pIndices + first);
    glDrawElements(GL_TRIANGLES, (GLsizei)(6 * count), GL_UNSIGNED_SHORT, indices);
    // Each quad is two triangles.
    RenderState.dwTriangles += 2u * (u32)count;
    PopLighting();
    // Culling goes back to what the render state block records (drawing in
    // 2D keeps it off).
    if (RenderState.dwFrontFace)
        SetCullMode(RenderState.dwFrontFace);
    if (advance)
        *cursor += count;
}

u32 PackParticleColour(f32 r, f32 g, f32 b, f32 a)
{
    const f32 c[4] = {r, g, b, a};
    u32 out = 0;
    for (int i = 0; i < 4; ++i)
    {
        // Channel i goes to byte 8*i. Example: (1, 0.5, 0, 1) packs to 0xFF0080FF, because 127.5
        // rounds to 128.
        f32 v = c[i] > 0.0f ? (c[i] < 1.0f ? c[i] : 1.0f) : 0.0f; // NaN becomes 0
        out |= (u32)lroundf(255.0f * v) << (8 * i);
    }
    return out;
}

u32 ParticleClockRate()
{
    // Without a clock, or with a rate of 0, 120 ticks count as one second.
    return pGameClock && pGameClock->dwRate ? pGameClock->dwRate : 120u;
}

f32 ParticleAge(u32 birth)
{
    // Example: 60 ticks at rate 120 give an age of 0.5 seconds.
    return (f32)(GetGameTime() - birth) / (f32)ParticleClockRate();
}
