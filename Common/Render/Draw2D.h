// 2D drawing: the 2D view (a rectangle in the caller's units and a camera
// that pans and zooms inside it), entering and leaving 2D drawing, textured
// and coloured quads, scissor rectangles in view fractions, screen-pixel
// quads of the frame overlays, and strips and fans over projected screen
// vertices. Every quad is one 4-vertex triangle strip from client arrays.
//
// 2D coordinates: x from 0 to (right − left) to the right, y from 0 to
// (top − bottom) down from the top edge; a point (x, y) is drawn at GL
// y = top − y. Colours are 32-bit words with bytes R, G, B, A in memory.
// Every drawer multiplies its texture coordinates by the texture's u/v scale
// once: callers give coordinates within the picture, 0 to 1 for the whole of
// it, never coordinates already scaled to a padded texture.
#pragma once
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

struct tagVIEW2D
{
    f32 fLeft, fTop, fRight, fBottom; // the 2D view rectangle
    f32 fCornerX, fCornerY;           // camera corner (view fractions, y from the top)
    f32 fCenterX, fCenterY;           // camera centre
    f32 fZoomX, fZoomY;               // camera zoom
};
extern tagVIEW2D View2D;

// A projected vertex as ProjectVertices writes it (48 bytes).
struct tagSCREENVERTEX
{
    f32 x, y, z, w;
    u32 dwColour;
    u32 dwColour2;
    f32 u, v;
    f32 fExtra[4];
};
static_assert(sizeof(tagSCREENVERTEX) == 48, "screen vertices are 48 bytes");

void Begin2D(f32 left, f32 right, f32 bottom, f32 top);
void End2D();
// Camera centre (fractions of the view, y from the top) and zoom; a zoom of 0
// is ignored.
void SetView2D(f32 cx, f32 cy, f32 zx, f32 zy);
// The rectangle as (left, top, right, bottom).
const f32* GetView2DRect();
void GetView2D(f32* left, f32* right, f32* bottom, f32* top);
void View2DToCamera(f32* x, f32* y);
void ScreenToCamera(i32* x, i32* y);
// A scissor rectangle in view fractions (y from the top) through the 2D
// camera, moved by the centring offsets; only glScissor is called.
void SetScissor2D(u32 ignored, f32 x, f32 y, f32 w, f32 h);

// Quads in 2D coordinates; the texture goes to unit 0 (0 binds White).
void DrawQuad2D(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
void DrawQuad2DZ(HTEX tex, f32 x, f32 y, f32 z, f32 w, f32 h, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
// As DrawQuad2DZ with the texture already bound on unit 0.
void DrawQuad2DZNoBind(f32 x, f32 y, f32 z, f32 w, f32 h, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
// A quad turned by angle (radians) in the view plane about its centre.
void DrawQuad2DRotated(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 angle, f32 u0, f32 v0, f32 u1, f32 v1,
                       u32 colour);
// A quad turned about its vertical axis, like a card.
void DrawQuad2DFlip(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 angle, f32 u0, f32 v0, f32 u1, f32 v1, u32 colour);
// Screen pixels, y from the top of the screen; the corners turned by angle
// about the pivot.
void DrawQuad2DPivot(HTEX tex, f32 x, f32 y, f32 w, f32 h, f32 px, f32 py, f32 angle, f32 u0, f32 v0, f32 u1,
                     f32 v1, u32 colour);

void DrawLine2D(const f32* p0, const f32* p1, u32 colour);
// Depth modes of the screen quads: 0 depth test off during the draw, 1 depth
// writes off, anything else leaves depth alone.
void DrawScreenQuad(f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour, u32 depthMode);
void DrawScreenQuadEx(u32 ignored0, u32 ignored1, f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1,
                      u32 colour, u32 depthMode);
// DrawScreenQuad with the screen size given instead of OSEnv's.
void DrawScreenQuadSized(u32 screenWidth, u32 screenHeight, f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0,
                         const f32* uv1, u32 colour, u32 depthMode);
void DrawNormalisedQuad(f32 x, f32 y, f32 z, f32 w, f32 h, const f32* uv0, const f32* uv1, u32 colour,
                        u32 depthMode);
void DrawTextureGrid(HTEX t0, HTEX t1, HTEX t2, HTEX t3);
void DrawBarOverlay(u32 mode, u32 colour);
void DrawLine3D(HTEX tex, f32 width, const f32* p0, const f32* p1, u32 colour0, u32 colour1, u32 flipUV);
void DrawScreenStrip(const tagSCREENVERTEX* verts, u32 ignored, const u16* indices, u32 count);
void DrawTriangleFan(const tagSCREENVERTEX* verts, u32 ignored, const u16* indices, u32 count);
