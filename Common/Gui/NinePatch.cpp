/*
 * Draws a texture as a resizable panel by refilling a client-side buffer with up to nine quads at
 * each Draw, using the borders and corner UVs that SetSplit derives from the texture's pixel size
 * and used-area scale. Every constructor calls Create first, which makes the buffer and clears the
 * state. Both SetTexture overloads go through Reset and then Adopt, which clamps the texture's
 * wrapping and applies the default quarter split. Draw maps y down from View2D.fTop and binds the
 * white texture when the panel has none.
 */
#include "Gui/NinePatch.h"
#include "Render/Draw2D.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

namespace
{
// Four corners, four edges and the middle, so the buffer holds 36 vertices and 54 indices.
const u32 kQuads = 9;
const u32 kArrays = VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0;

// One vertex of the buffer, in whatever layout the buffer has.
void PutVertex(tagVBINFO* vb, u32 index, f32 x, f32 y, f32 u, f32 v, u32 colour)
{
    // The attribute offsets are read as addresses inside the vertex array, so subtracting the
    // array's base gives each attribute's byte offset within one vertex.
    u8* vtx = vb->pVertices + (size_t)index * vb->dwStride;
    const uintptr_t base = (uintptr_t)vb->pVertices;
    const tagVBATTR& ap = vb->Attr[VBA_POSITION];
    const tagVBATTR& at = vb->Attr[VBA_TEXCOORD0];
    const tagVBATTR& ac = vb->Attr[VBA_COLOR0];
    const f32 p[3] = {x, y, 0.0f}, uv[2] = {u, v};
    // The last argument tells WriteAttribFloats whether the attribute is stored as something other
    // than floats.
    WriteAttribFloats(vtx + (ap.dwOffset - base), p, 3, ap.dwType != GL_FLOAT);
    WriteAttribFloats(vtx + (at.dwOffset - base), uv, 2, at.dwType != GL_FLOAT);
    // The colour's four bytes are copied as they are, in memory order.
    memcpy(vtx + (ac.dwOffset - base), &colour, 4);
}
} // namespace

CNinePatch::CNinePatch()
{
    Create();
}

CNinePatch::CNinePatch(const char* path)
{
    Create();
    if (path)
        SetTexture(path);
}

CNinePatch::CNinePatch(HTEX tex)
{
    Create();
    if (tex)
        SetTexture(tex);
}

void CNinePatch::Create()
{
    // htex is cleared before Reset so that Reset starts from no texture.
    htex = nullptr;
    // Draw relies on pIndices holding six 16-bit indices per quad, for 9 x 6 = 54 in all.
    pVB = CreateVertexBuffer(0x0C, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, kQuads * 4, nullptr, kQuads * 6,
                             VBF_CLIENT | VBF_QUADS);
    Reset();
}

CNinePatch::~CNinePatch()
{
    Reset();
    DeleteVertexBuffer(pVB);
}

void CNinePatch::Reset()
{
    ReleaseTexture(htex);
    htex = nullptr;
    // After Reset there is no texture and every border and UV is 0, so Draw takes the nine-quad
    // path and the middle quad covers the whole rectangle with the white texture.
    rcSplit[0] = rcSplit[1] = 0.0f;
    rcSplit[2] = rcSplit[3] = 1.0f;
    memset(fBorders, 0, sizeof(fBorders));
    rcUVTopLeft = RECTF{0, 0, 0, 0};
    rcUVBottomRight = RECTF{0, 0, 0, 0};
}

bool CNinePatch::SetTexture(const char* path)
{
    Reset();
    return Adopt(path ? LoadTexture(path, 0, nullptr) : nullptr);
}

bool CNinePatch::SetTexture(HTEX tex)
{
    // The new reference is taken before Reset releases the current texture, so passing the panel's
    // own texture keeps it alive.
    HTEX ref = tex ? AddRefTexture(tex) : nullptr;
    Reset();
    return Adopt(ref);
}

bool CNinePatch::Adopt(HTEX tex)
{
    htex = tex;
    if (!htex)
        return false;
    SetTextureWrapS(htex, GL_CLAMP_TO_EDGE);
    SetTextureWrapT(htex, GL_CLAMP_TO_EDGE);
    SetSplit(0.25f, 0.25f, 0.5f, 0.5f);
    return true;
}

void CNinePatch::SetSplit(f32 x, f32 y, f32 w, f32 h)
{
    rcSplit[0] = x;
    rcSplit[1] = y;
    rcSplit[2] = w;
    rcSplit[3] = h;
    // Example: a 64 x 64 texture with u = v = 1 and split (0.25, 0.25, 0.5, 0.5) gives left and
    // top borders of 16, a right part starting at 48, and a right border of 16. If fUScale is
    // 0.75, the left border is 0.25 x 0.75 x 64 = 12.
    const f32 W = htex ? (f32)htex->dwWidth : 0.0f, H = htex ? (f32)htex->dwHeight : 0.0f;
    const f32 u = htex ? htex->fUScale : 1.0f, v = htex ? htex->fVScale : 1.0f;
    rcUVTopLeft = RECTF{0.0f, 0.0f, x * u, y * v};
    rcUVBottomRight = RECTF{(x + w) * u, (y + h) * v, u, v};
    fBorders[0] = fBorders[1] = 0.0f;
    fBorders[2] = x * u * W;
    fBorders[3] = y * v * H;
    fBorders[4] = (x + w) * u * W;
    fBorders[5] = (y + h) * v * H;
    fBorders[6] = (1.0f - x - w) * u * W;
    fBorders[7] = (1.0f - y - h) * v * H;
}

void CNinePatch::SetSplitPixels(f32 x, f32 y, f32 w, f32 h)
{
    // The fractions are of the used texture: nothing to divide by without one.
    if (!htex || !htex->dwWidth || !htex->dwHeight || !(htex->fUScale > 0.0f) || !(htex->fVScale > 0.0f))
        return;
    // The used size in pixels, for example 64 x 0.75 = 48, so a pixel split of 12 becomes the
    // fraction 0.25.
    const f32 uw = (f32)htex->dwWidth * htex->fUScale, vh = (f32)htex->dwHeight * htex->fVScale;
    SetSplit(x / uw, y / vh, w / uw, h / vh);
}

void CNinePatch::Draw(f32 x, f32 y, f32 w, f32 h, u32 colour)
{
    if (!pVB)
        return;
    const f32 L = fBorders[2], T = fBorders[3], R = fBorders[6], B = fBorders[7];
    const f32 uL = rcUVTopLeft.right, vT = rcUVTopLeft.bottom;
    const f32 uR = rcUVBottomRight.left, vB = rcUVBottomRight.top;
    const f32 u = rcUVBottomRight.right, v = rcUVBottomRight.bottom;
    const f32 top = View2D.fTop;
    u32 quads = 0;
    auto quad = [&](f32 qx, f32 qy, f32 qw, f32 qh, f32 u0, f32 v0, f32 u1, f32 v1) {
        // The first of the quad's four vertices; quads counts up to 1 or 9.
        const u32 i = quads++ * 4;
        PutVertex(pVB, i + 0, qx, top - qy, u0, v0, colour);
        PutVertex(pVB, i + 1, qx + qw, top - qy, u1, v0, colour);
        PutVertex(pVB, i + 2, qx + qw, top - (qy + qh), u1, v1, colour);
        PutVertex(pVB, i + 3, qx, top - (qy + qh), u0, v1, colour);
    };
    // Too small for the borders: the whole picture (the used part of a
    // padded texture, not its padding) squeezed into one quad.
    if (w < L + R || h < T + B)
        quad(x, y, w, h, 0.0f, 0.0f, u, v);
    else
    {
        // The stretched middle, for example w = 100 with L = R = 16 gives mw = 68.
        const f32 mw = w - L - R, mh = h - T - B;
        // Corners first, then the top and bottom edges, then the left and right edges, then the
        // middle. All of them share the border UVs, so neighbouring quads meet without gaps.
        quad(x, y, L, T, 0.0f, 0.0f, uL, vT);
        quad(x + w - R, y, R, T, uR, 0.0f, u, vT);
        quad(x, y + h - B, L, B, 0.0f, vB, uL, v);
        quad(x + w - R, y + h - B, R, B, uR, vB, u, v);
        quad(x + L, y, mw, T, uL, 0.0f, uR, vT);
        quad(x + L, y + h - B, mw, B, uL, vB, uR, v);
        quad(x, y + T, L, mh, 0.0f, vT, uL, vB);
        quad(x + w - R, y + T, R, mh, uR, vT, u, vB);
        quad(x + L, y + T, mw, mh, uL, vT, uR, vB);
    }
    BindTexture(0, htex ? htex : htexWhite);
    EnableVertexArrays(kArrays, 0);
    BindVertexBuffer(pVB);
    // 6 indices for the squeezed single quad, 54 for the full panel.
    glDrawElements(GL_TRIANGLES, (GLsizei)(quads * 6), GL_UNSIGNED_SHORT, pVB->pIndices);
    RenderState.dwTriangles += quads * 2;
}

void CNinePatch::DrawRect(const RECTF* rc, u32 colour)
{
    if (!rc)
        return;
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    // Each value is rounded to the nearest pixel, for example 0.25 of 1280 gives 320.
    Draw(std::floor(rc->left * sw + 0.5f), std::floor(rc->top * sh + 0.5f),
         std::floor((rc->right - rc->left) * sw + 0.5f), std::floor((rc->bottom - rc->top) * sh + 0.5f), colour);
}
