/*
 * Draws quads, lines and strips for 2D overlays. Most of it works in a y-down pixel space whose
 * bounds Begin2D stores in View2D, turning each y into GL y = View2D.fTop - y. Begin2D turns off
 * culling and depth, pushes unlit lighting and sets the projection through SetView2D; End2D turns
 * culling and depth back on and pops the lighting. Quads are built in stack arrays with the GL
 * buffers unbound, and their u/v are multiplied by the texture's scale so that 0..1 covers only
 * the used part. Turned quads load a temporary world-view matrix and put matWorldView back; the
 * screen-quad and strip helpers set up their own matrices.
 */
#include "Render/Draw2D.h"
#include "Render/Lighting.h"
#include "Core/Math.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Render/VirtualRes.h"
#include "System/OSEnv.h"

#include <GLES2/gl2.h>

#include <cmath>

// Shared with other 2D code (CNinePatch reads fTop) and updated by Begin2D and SetView2D.
tagVIEW2D View2D;

namespace
{
// Position, colour and texture coordinates: the arrays of every quad.
const u32 kQuadArrays = VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0;

// One interleaved 2D quad vertex.
struct tagQUADVERTEX
{
    f32 x, y, z;
    f32 u, v;
    u32 dwColour;
};
// Three position floats, two UV floats and a 4-byte colour; the attribute strides depend on this
// layout.
static_assert(sizeof(tagQUADVERTEX) == 24, "2D quad vertices are 24 bytes");

// The u/v scale of a texture record; 1 for none (or a unit whose texture the
// bind cache does not know).
void TexScale(HTEX tex, f32* su, f32* sv)
{
    bool known = tex && tex != HTEX_UNKNOWN;
    *su = known ? tex->fUScale : 1.0f;
    *sv = known ? tex->fVScale : 1.0f;
}

// The scale of what unit 0 holds.
void BoundScale(f32* su, f32* sv)
{
    TexScale(RenderState.BoundTextures[0], su, sv);
}

void UnbindBuffers()
{
    // With no buffers bound, the attribute pointers below are client memory addresses, not buffer
    // offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Three tightly packed arrays of one strip quad, drawn as they are.
void DrawSeparateQuad(const f32* pos, const f32* uv, const u32* colours)
{
    // Stride 0 means tightly packed; the colour bytes are normalised to 0..1.
    glVertexAttribPointer(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, 0, pos);
    glVertexAttribPointer(ATTR_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, 0, uv);
    glVertexAttribPointer(ATTR_COLOR0, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, colours);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    RenderState.dwTriangles += 2;
}

// The four strip corners (x, y) (x + w, y) (x, y + h) (x + w, y + h) with GL
// y = yBase − y, and their scaled texture coordinates.
void QuadArrays(f32 x, f32 y, f32 z, f32 w, f32 h, f32 yBase, f32 u0, f32 v0, f32 u1, f32 v1, f32 su, f32 sv,
                f32* pos, f32* uv)
{
    // Strip order is top-left, top-right, bottom-left, bottom-right. For example, x 10, y 20, w
    // 30, h 40 with yBase 720 gives GL y 700 for the top and 660 for the bottom.
    const f32 xs[4] = {x, x + w, x, x + w};
    const f32 ys[4] = {y, y, y + h, y + h};
    const f32 us[4] = {u0, u1, u0, u1};
    const f32 vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i)
    {
        pos[i * 3 + 0] = xs[i];
        pos[i * 3 + 1] = yBase - ys[i];
        pos[i * 3 + 2] = z;
        uv[i * 2 + 0] = us[i] * su;
        uv[i * 2 + 1] = vs[i] * sv;
    }
}

// Draws a unit quad (corners ±0.5) with the given world-view matrix in the
// current program, then loads the module's world-view back.
void DrawTransformedQuad(HTEX tex, const MATRIX4& wv, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    BindTexture(0, tex);
    f32 su, sv;
    TexScale(tex, &su, &sv);
    f32 pos[12], uv[8];
    QuadArrays(-0.5f, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f, u0, v0, u1, v1, su, sv, pos, uv);
    const u32 colours[4] = {colour, colour, colour, colour};
    // Location -1 means the current program has no world-view uniform, so it is neither set nor
    // restored.
    bool program = pglpCurrent && pglpCurrent->dwProgram && pglpCurrent->mWorldView != -1;
    if (program)
        glUniformMatrix4fv(pglpCurrent->mWorldView, 1, GL_FALSE, wv.m);
    DrawSeparateQuad(pos, uv, colours);
    if (program)
        glUniformMatrix4fv(pglpCurrent->mWorldView, 1, GL_FALSE, matWorldView.m);
}

// Strip and fan draws over projected screen vertices.
void DrawScreenVertices(GLenum mode, const tagSCREENVERTEX* verts, const u16* indices, u32 count)
{
    EnableVertexArrays(kQuadArrays, 0);
    UnbindBuffers();
    const GLsizei stride = (GLsizei)sizeof(tagSCREENVERTEX);
    glVertexAttribPointer(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, stride, &verts->x);
    glVertexAttribPointer(ATTR_COLOR0, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, &verts->dwColour);
    glVertexAttribPointer(ATTR_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, stride, &verts->u);
    glDrawElements(mode, (GLsizei)count, GL_UNSIGNED_SHORT, indices);
    // A strip or fan of n indices makes n - 2 triangles.
    RenderState.dwTriangles += count - 2;
}
} // namespace

void Begin2D(f32 left, f32 right, f32 bottom, f32 top)
{
    View2D.fLeft = left;
    View2D.fRight = right;
    View2D.fBottom = bottom;
    View2D.fTop = top;
    SetScreenOrtho(-1000.0f, 1000.0f);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // The cached render state is kept in step with the GL calls just made.
    RenderState.dwFrontFace = 0;
    RenderState.bDepthTest = 0;
    PushLighting(0);
    EnableVertexArrays(kQuadArrays, 0);
    UnbindBuffers();
    // Centre (0.5, 0.5) at zoom 1 shows exactly the Begin2D rectangle.
    SetView2D(0.5f, 0.5f, 1.0f, 1.0f);
}

void End2D()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    RenderState.dwFrontFace = GL_CW;
    RenderState.bDepthTest = 1;
    PopLighting();
}

void SetView2D(f32 cx, f32 cy, f32 zx, f32 zy)
{
    // A zoom of 0 would make the projection infinite.
    if (zx == 0.0f || zy == 0.0f)
        return;
    // The visible window's corner in view fractions, for example centre 0.5 at zoom 2 gives 0.25.
    View2D.fCornerX = cx - 0.5f / zx;
    View2D.fCornerY = cy - 0.5f / zy;
    View2D.fCenterX = cx;
    View2D.fCenterY = cy;
    View2D.fZoomX = zx;
    View2D.fZoomY = zy;
    // Example: a 1280 x 720 rectangle at zoom 1 and centre 0.5 gives vw 1280 and ox 0, so the
    // projection is 0..1280 by 0..720. At zoom 2, vw is 640 and ox is 640 x (1 - 0.5) = 320,
    // giving 320..960.
    f32 vw = (View2D.fRight - View2D.fLeft) / zx;
    f32 vh = (View2D.fTop - View2D.fBottom) / zy;
    f32 ox = vw * (zx * cx - 0.5f);
    f32 oy = vh * (zy * (1.0f - cy) - 0.5f);
    MATRIX4 m;
    MatOrtho(m.m, ox, ox + vw, oy, oy + vh, -1000.0f, 1000.0f);
    SetProjection(&m);
}

const f32* GetView2DRect()
{
    return &View2D.fLeft;
}

void GetView2D(f32* left, f32* right, f32* bottom, f32* top)
{
    if (left)
        *left = View2D.fLeft;
    if (right)
        *right = View2D.fRight;
    if (bottom)
        *bottom = View2D.fBottom;
    if (top)
        *top = View2D.fTop;
}

void View2DToCamera(f32* x, f32* y)
{
    // Maps a view fraction into the zoomed window, for example x 0.5 with corner 0.25 and zoom 2
    // gives 0.5.
    if (x)
        *x = (*x - View2D.fCornerX) * View2D.fZoomX;
    if (y)
        *y = (*y - View2D.fCornerY) * View2D.fZoomY;
}

void ScreenToCamera(i32* x, i32* y)
{
    // The same as View2DToCamera, but in screen pixels, with the corner converted to pixels first.
    if (x)
        *x = (i32)((f32)(*x - (i32)((f32)OSEnv.dwWidth * View2D.fCornerX)) * View2D.fZoomX);
    if (y)
        *y = (i32)((f32)(*y - (i32)((f32)OSEnv.dwHeight * View2D.fCornerY)) * View2D.fZoomY);
}

void SetScissor2D(u32, f32 x, f32 y, f32 w, f32 h)
{
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    const tagVIEW2D& v = View2D;
    // x, y, w and h are screen fractions. y is flipped to GL's bottom origin, and the
    // virtual-resolution offset is added only to the position.
    i32 gx = (i32)(sw * (x - v.fCornerX) * v.fZoomX) + VirtualRes.iOffsetX;
    i32 gy = (i32)(sh * (1.0f - (h * v.fZoomY + (y - v.fCornerY) * v.fZoomY))) + VirtualRes.iOffsetY;
    i32 gw = (i32)(v.fZoomX * w * sw);
    i32 gh = (i32)(sh * v.fZoomY * h);
    glScissor(gx, gy, gw, gh);
}

void DrawQuad2D(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    BindTexture(0, tex);
    f32 su, sv;
    TexScale(tex, &su, &sv);
    const f32 top = View2D.fTop;
    tagQUADVERTEX q[4] = {
        {x, top - y, 0.0f, u0 * su, v0 * sv, colour},
        {x + w, top - y, 0.0f, u1 * su, v0 * sv, colour},
        {x, top - (y + h), 0.0f, u0 * su, v1 * sv, colour},
        {x + w, top - (y + h), 0.0f, u1 * su, v1 * sv, colour},
    };
    const GLsizei stride = (GLsizei)sizeof(tagQUADVERTEX);
    glVertexAttribPointer(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, stride, &q[0].x);
    glVertexAttribPointer(ATTR_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, stride, &q[0].u);
    glVertexAttribPointer(ATTR_COLOR0, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, &q[0].dwColour);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    RenderState.dwTriangles += 2;
}

void DrawQuad2DZ(HTEX tex, f32 x, f32 y, f32 z, f32 w, f32 h, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    BindTexture(0, tex);
    f32 su, sv;
    TexScale(tex, &su, &sv);
    f32 pos[12], uv[8];
    QuadArrays(x, y, z, w, h, View2D.fTop, u0, v0, u1, v1, su, sv, pos, uv);
    const u32 colours[4] = {colour, colour, colour, colour};
    DrawSeparateQuad(pos, uv, colours);
}

// Uses the scale the bind cache records for unit 0, so the caller must bind the texture first.
void DrawQuad2DZNoBind(f32 x, f32 y, f32 z, f32 w, f32 h, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    f32 su, sv;
    BoundScale(&su, &sv);
    f32 pos[12], uv[8];
    QuadArrays(x, y, z, w, h, View2D.fTop, u0, v0, u1, v1, su, sv, pos, uv);
    const u32 colours[4] = {colour, colour, colour, colour};
    DrawSeparateQuad(pos, uv, colours);
}

// A w x h quad turned by -angle about its centre with the given axis rotation.
static void DrawQuad2DTurned(float* (*rotation)(float*, float), HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 angle,
                             f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    // The unit quad is scaled to w x h, turned, and moved to the quad's centre in GL y.
    MATRIX4 r, s, m;
    MatIdentity(s.m);
    s.m[0] = w;
    s.m[5] = h;
    rotation(r.m, -angle);
    MatMultiply(r.m, s.m, m.m);
    m.m[12] = x + w * 0.5f;
    m.m[13] = View2D.fTop - (y + h * 0.5f);
    DrawTransformedQuad(tex, m, u0, v0, u1, v1, colour);
}

void DrawQuad2DRotated(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 angle, f32 u0, f32 v0, f32 u1, f32 v1,
                       u32 colour)
{
    DrawQuad2DTurned(MatRotationZ, tex, x, y, w, h, angle, u0, v0, u1, v1, colour);
}

void DrawQuad2DFlip(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 angle, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour)
{
    // Turning about the y axis narrows the quad, as with a card being flipped.
    DrawQuad2DTurned(MatRotationY, tex, x, y, w, h, angle, u0, v0, u1, v1, colour);
}

void DrawQuad2DPivot(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 px, f32 py, f32 angle, f32 u0, f32 v0, f32 u1,
                     f32 v1, u32 colour)
{
    BindTexture(0, tex);
    f32 su, sv;
    TexScale(tex, &su, &sv);
    // Positions are based on the screen height instead of View2D.fTop, and are turned on the CPU
    // about the pivot (px, py) in y-down pixels.
    const f32 sh = (f32)OSEnv.dwHeight;
    f32 pos[12], uv[8];
    QuadArrays(x, y, 0.0f, w, h, sh, u0, v0, u1, v1, su, sv, pos, uv);
    MATRIX4 r;
    MatRotationZ(r.m, -angle);
    const f32 cx = px, cy = sh - py;
    for (int i = 0; i < 4; ++i)
    {
        f32 dx = pos[i * 3] - cx, dy = pos[i * 3 + 1] - cy;
        pos[i * 3] = cx + r.m[0] * dx + r.m[4] * dy;
        pos[i * 3 + 1] = cy + r.m[1] * dx + r.m[5] * dy;
    }
    const u32 colours[4] = {colour, colour, colour, colour};
    MATRIX4 id;
    MatIdentity(id.m);
    bool program = pglpCurrent && pglpCurrent->dwProgram && pglpCurrent->mWorldView != -1;
    // An identity world-view matrix is used while drawing, because the rotation is already applied
    // to the positions.
    if (program)
        glUniformMatrix4fv(pglpCurrent->mWorldView, 1, GL_FALSE, id.m);
    DrawSeparateQuad(pos, uv, colours);
    if (program)
        glUniformMatrix4fv(pglpCurrent->mWorldView, 1, GL_FALSE, matWorldView.m);
}

void DrawLine2D(const f32* p0, const f32* p1, u32 colour)
{
    if (!p0 || !p1)
        return;
    const f32 pos[6] = {p0[0], View2D.fTop - p0[1], p0[2], p1[0], View2D.fTop - p1[1], p1[2]};
    EnableVertexArrays(VTX_ATTR_POSITION, 1);
    glVertexAttribPointer(ATTR_POSITION, 3, GL_FLOAT, GL_FALSE, 0, pos);
    // The colour is applied as a constant attribute, taken from its bytes in memory order.
    const u8* c = (const u8*)&colour;
    glVertexAttrib4f(ATTR_COLOR0, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
    glDrawArrays(GL_LINES, 0, 2);
    // Puts back the quad arrays that other 2D draws expect.
    EnableVertexArrays(kQuadArrays, 1);
}

// One single-colour quad of the bound texture for the screen and normalised
// quads (uv0/uv1 null: the whole texture), in the projection the caller set
// up. depthMode 0 draws without the depth test, 1 without depth writes; the
// depth state is restored afterwards.
static void DrawFlatQuad(f32 x, f32 y, f32 z, f32 w, f32 h, f32 top, const f32* uv0, const f32* uv1, u32 colour,
                         u32 depthMode)
{
    static const f32 kUV0[2] = {0.0f, 0.0f}, kUV1[2] = {1.0f, 1.0f};
    if (!uv0)
        uv0 = kUV0;
    if (!uv1)
        uv1 = kUV1;
    // Any depthMode other than 0 or 1 leaves the depth state as it is.
    if (depthMode == 0)
        glDisable(GL_DEPTH_TEST);
    else if (depthMode == 1)
        glDepthMask(GL_FALSE);
    f32 su, sv;
    BoundScale(&su, &sv);
    f32 pos[12], uv[8];
    QuadArrays(x, y, z, w, h, top, uv0[0], uv0[1], uv1[0], uv1[1], su, sv, pos, uv);
    const u32 colours[4] = {colour, colour, colour, colour};
    DrawSeparateQuad(pos, uv, colours);
    if (depthMode == 0)
        glEnable(GL_DEPTH_TEST);
    else if (depthMode == 1)
        glDepthMask(GL_TRUE);
}

void DrawScreenQuadSized(u32 screenWidth, u32 screenHeight, f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0,
                         const f32* uv1, u32 colour, u32 depthMode)
{
    EnableVertexArrays(kQuadArrays, 0);
    UnbindBuffers();
    PushLighting(0);
    MATRIX4 id, ortho;
    MatIdentity(id.m);
    SetWorld(&id);
    SetView(&id);
    MatOrtho(ortho.m, 0.0f, (f32)screenWidth, 0.0f, (f32)screenHeight, -1.0f, 1.0f);
    SetProjection(&ortho);
    DrawFlatQuad(x, y, z, w, h, (f32)screenHeight, uv0, uv1, colour, depthMode);
    PopLighting();
}

void DrawScreenQuad(f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour, u32 depthMode)
{
    DrawScreenQuadSized(OSEnv.dwWidth, OSEnv.dwHeight, x, y, z, w, h, uv0, uv1, colour, depthMode);
}

// The two size arguments are ignored, and the current screen size is used.
void DrawScreenQuadEx(u32, u32, f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour,
                      u32 depthMode)
{
    DrawScreenQuad(x, y, z, w, h, uv0, uv1, colour, depthMode);
}

void DrawNormalisedQuad(f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour,
                        u32 depthMode)
{
    EnableVertexArrays(kQuadArrays, 0);
    UnbindBuffers();
    PushLighting(0);
    SetScreenOrtho(-1.0f, 1.0f);
    glDisable(GL_CULL_FACE);
    DrawFlatQuad(x, y, z, w, h, 1.0f, uv0, uv1, colour, depthMode);
    glEnable(GL_CULL_FACE);
    PopLighting();
}

void DrawTextureGrid(HTEX t0, HTEX t1, HTEX t2, HTEX t3)
{
    static const f32 uv0[2] = {0.0f, 0.0f}, uv1[2] = {1.0f, 1.0f};
    const f32 sh = (f32)OSEnv.dwHeight;
    const struct
    {
        HTEX tex;
        f32 x, y, w, h;
    } cells[4] = {
        {t0, 0.0f, sh, 512.0f, 256.0f},
        {t1, 512.0f, sh, 128.0f, 256.0f},
        {t2, 0.0f, sh - 256.0f, 512.0f, 256.0f},
        {t3, 512.0f, sh - 256.0f, 128.0f, 256.0f},
    };
    // Each cell binds its texture and then draws opaque white with the depth test off.
    for (const auto& c : cells)
    {
        BindTexture(0, c.tex);
        DrawScreenQuad(c.x, c.y, 0.1f, c.w, c.h, uv0, uv1, 0xFFFFFFFFu, 0);
    }
}

void DrawBarOverlay(u32 mode, u32 colour)
{
    // DrawNormalisedQuad puts the quad's top edge at GL y = 1 − y.
    const f32 sw = (f32)OSEnv.dwWidth, sh = (f32)OSEnv.dwHeight;
    static const f32 uv0[2] = {0.0f, 0.0f}, uv1[2] = {1.0f, 1.0f};
    static const f32 fuv0[2] = {0.0f, 1.0f}, fuv1[2] = {1.0f, 0.0f};
    // Mode 1 draws two bands of sh / 16 (45 on a 720 screen). Modes 0 and 2 cover the screen, and
    // any other mode draws nothing.
    if (mode == 1)
    {
        const f32 band = sh / 16.0f;
        BindTexture(0, htexWhite);
        // Bottom band: GL y 0 to band; top band: sh − band to sh, flipped.
        DrawNormalisedQuad(0.0f, 1.0f - band, 0.1f, sw, band, uv0, uv1, colour, 0);
        // The top band uses v flipped.
        DrawNormalisedQuad(0.0f, 1.0f - sh, 0.1f, sw, band, fuv0, fuv1, colour, 0);
    }
    else if (mode == 0 || mode == 2)
    {
        BindTexture(0, htexWhite);
        DrawNormalisedQuad(0.0f, 1.0f - sh, 0.1f, sw, sh, uv0, uv1, colour, 0);
    }
}

void DrawLine3D(HTEX tex, f32 width, const f32* p0, const f32* p1, u32 colour0, u32 colour1, u32 flipUV)
{
    if (!p0 || !p1)
        return;
    // Input vertices of 32 bytes, position first.
    f32 in[4][8] = {};
    // Only x is widened, by half the width on each side of both ends, for example an end at x 0
    // with width 2 gives -1 and +1.
    const f32 hw = width * 0.5f;
    const f32* ends[4] = {p0, p0, p1, p1};
    for (int i = 0; i < 4; ++i)
    {
        in[i][0] = ends[i][0] + ((i & 1) ? hw : -hw);
        in[i][1] = ends[i][1];
        in[i][2] = ends[i][2];
    }
    tagSCREENVERTEX v[4] = {};
    ProjectVertices(matMain.m, &in[0][0], (f32*)v, 4);
    // The second set swaps v, so flipUV mirrors the texture across the line.
    static const f32 uvs[2][4][2] = {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}};
    const f32(*uv)[2] = uvs[flipUV ? 1 : 0];
    f32 su, sv;
    TexScale(tex, &su, &sv);
    for (int i = 0; i < 4; ++i)
    {
        // The colour blends from colour0 at p0 to colour1 at p1.
        v[i].dwColour = i < 2 ? colour0 : colour1;
        v[i].dwColour2 = 0xFF000000u;
        v[i].u = uv[i][0] * su;
        v[i].v = uv[i][1] * sv;
    }
    BindTexture(0, tex);
    static const u16 idx[4] = {0, 1, 2, 3};
    DrawScreenStrip(v, 0, idx, 4);
}

void DrawScreenStrip(const tagSCREENVERTEX* verts, u32, const u16* indices, u32 count)
{
    // A strip needs three vertices for its first triangle.
    if (!verts || !indices || count < 3)
        return;
    // The world, view and projection matrices are saved here and loaded back after the draw.
    MATRIX4 world = matWorld, view = matView, proj = matProjection, id, ortho;
    MatIdentity(id.m);
    SetWorld(&id);
    SetView(&id);
    // Bottom is the screen height and top is 0, so the vertices are in y-down pixels.
    MatOrtho(ortho.m, 0.0f, (f32)OSEnv.dwWidth, (f32)OSEnv.dwHeight, 0.0f, -1000.0f, 1000.0f);
    SetProjection(&ortho);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    PushLighting(0);
    DrawScreenVertices(GL_TRIANGLE_STRIP, verts, indices, count);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    PopLighting();
    SetWorld(&world);
    SetView(&view);
    SetProjection(&proj);
}

// Unlike the strip, the fan sets up no matrices or render state and uses whatever the caller has
// set.
void DrawTriangleFan(const tagSCREENVERTEX* verts, u32, const u16* indices, u32 count)
{
    if (!verts || !indices || count < 3)
        return;
    DrawScreenVertices(GL_TRIANGLE_FAN, verts, indices, count);
}
