/*
 * Holds one atlas texture cut into equal cells and draws the cell chosen by dwFrame as one quad.
 * Draw places it at a world point facing the camera and draws it as a triangle fan; DrawScreen and
 * DrawPart place it in screen units and draw it as a strip. Every draw binds the texture, fills
 * the one shared static quad and sends it at once, so the quad holds only the last sprite drawn.
 * Load, CopyFrom and Release keep one texture reference per sprite, which the destructor gives
 * back.
 */
#include "Scene/Sprite3D.h"
#include "Core/Log.h"
#include "Render/Draw2D.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Scene/Billboard.h"

#include <cmath>

namespace
{
// The unit's one quad and its index list.
tagSCREENVERTEX SpriteQuad[4] = {};
// Fan and strip both read the four vertices in stored order; only the corner order each draw
// writes differs.
const u16 kSpriteIndices[4] = {0, 1, 2, 3};

// Writes a vertex of the quad.
void SetQuadVertex(int i, f32 x, f32 y, f32 z, u32 colour, u32 colour2, f32 u, f32 v)
{
    // Every field is written, w always 1, so nothing of the previous sprite's quad survives.
    tagSCREENVERTEX& q = SpriteQuad[i];
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = 1.0f;
    q.dwColour = colour;
    q.dwColour2 = colour2;
    q.u = u;
    q.v = v;
}

// The bound texture's u/v scale (a padded texture uses part of its picture).
void TextureScale(HTEX tex, f32* us, f32* vs)
{
    *us = tex ? tex->fUScale : 1.0f;
    *vs = tex ? tex->fVScale : 1.0f;
}
} // namespace

CSprite3D::CSprite3D()
{
    hTex = nullptr;
    // SetDefaults nulls hTex without releasing it, so Reset releases first and the constructors
    // start from a null handle.
    SetDefaults();
}

CSprite3D::CSprite3D(const char* name, u32 columns, u32 rows, u32 texFlags) : CSprite3D()
{
    Load(name, columns, rows, texFlags);
}

CSprite3D::CSprite3D(const CSprite3D& other) : CSprite3D()
{
    CopyFrom(&other);
}

CSprite3D& CSprite3D::operator=(const CSprite3D& other)
{
    CopyFrom(&other);
    return *this;
}

CSprite3D::~CSprite3D()
{
    Release();
}

void CSprite3D::SetDefaults()
{
    vPosition = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    fAngle = 0.0f;
    fWidth = fHeight = 1.0f;
    dwFrame = 0;
    dwFrames = 1;
    hTex = nullptr;
    dwUnused = 0;
    dwColumns = 1;
    fUStep = fVStep = 1.0f;
}

bool CSprite3D::Load(const char* name, u32 columns, u32 rows, u32 texFlags)
{
    // Zero columns or rows would leave no cell and a division by zero in the steps; the 64-bit
    // product rejects cell counts that would not fit dwFrames.
    if (!columns || !rows || (u64)columns * rows > 0xFFFFFFFFu)
    {
        if (pLog)
            pLog->Printf(3, "CSprite3D: %s: an atlas of %u x %u cells is NOT allowed", name ? name : "(no name)",
                         columns, rows);
        return false;
    }
    // The new texture is had before the old one goes, so a failed load leaves the sprite as it
    // was.
    HTEX tex = LoadTexture(name, texFlags, nullptr);
    if (!tex)
        return false;
    ReleaseTexture(hTex);
    hTex = tex;
    dwColumns = columns;
    dwFrames = columns * rows;
    // Example: 4 columns and 2 rows give steps 0.25 and 0.5 and 8 frames.
    fUStep = 1.0f / (f32)columns;
    fVStep = 1.0f / (f32)rows;
    return true;
}

void CSprite3D::Release()
{
    ReleaseTexture(hTex);
    hTex = nullptr;
}

void CSprite3D::Reset()
{
    Release();
    SetDefaults();
}

void CSprite3D::CopyFrom(const CSprite3D* other)
{
    if (other == this)
        return;
    if (!other)
    {
        Reset();
        return;
    }
    // The reference is taken before the old one goes: the two may share it.
    HTEX tex = other->hTex;
    if (tex)
        IncTextureRef(tex);
    Release();
    vPosition = other->vPosition;
    fAngle = other->fAngle;
    fWidth = other->fWidth;
    fHeight = other->fHeight;
    dwFrame = other->dwFrame;
    dwFrames = other->dwFrames;
    hTex = tex;
    dwUnused = other->dwUnused;
    dwColumns = other->dwColumns;
    fUStep = other->fUStep;
    fVStep = other->fVStep;
}

void CSprite3D::CellRect(f32* u0, f32* v0, f32* u1, f32* v1) const
{
    // A zero column count is read as 1, so the modulo never divides by zero. Example: 4 columns,
    // steps 0.25 and 0.5, frame 5 is column 1, row 1: u 0.25 to 0.5, v 0.5 to 1.0.
    const u32 columns = dwColumns ? dwColumns : 1;
    *u0 = (f32)(dwFrame % columns) * fUStep;
    *v0 = (f32)(dwFrame / columns) * fVStep;
    *u1 = *u0 + fUStep;
    *v1 = *v0 + fVStep;
}

void CSprite3D::Draw(u32 colour)
{
    BindTexture(0, hTex);
    VECTOR4 r, u;
    CameraFacingExtents(fWidth, fHeight, fAngle, &r, &u);
    f32 u0, v0, u1, v1, us, vs;
    CellRect(&u0, &v0, &u1, &v1);
    TextureScale(hTex, &us, &vs);
    // The corners go -r+u, +r+u, +r-u, -r-u, around the quad as a triangle fan needs; tu and tv
    // give each corner the matching cell edge.
    const f32 signR[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const f32 signU[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const f32 tu[4] = {u0, u1, u1, u0};
    const f32 tv[4] = {v0, v0, v1, v1};
    // Corners in the stride ProjectVertices reads (eight floats).
    f32 corners[4][8] = {};
    for (int i = 0; i < 4; ++i)
    {
        corners[i][0] = vPosition.x + signR[i] * r.x + signU[i] * u.x;
        corners[i][1] = vPosition.y + signR[i] * r.y + signU[i] * u.y;
        corners[i][2] = vPosition.z + signR[i] * r.z + signU[i] * u.z;
        corners[i][3] = 1.0f;
    }
    tagSCREENVERTEX projected[4];
    // The quad is filled from the world corners below; the projection serves only the depth test
    // that follows.
    ProjectVertices(matMain, &corners[0][0], &projected[0].x, 4);
    if (!(projected[0].z > 0.0f && projected[0].z < 1.0f))
        return;
    for (int i = 0; i < 4; ++i)
        SetQuadVertex(i, corners[i][0], corners[i][1], corners[i][2], colour, 0, tu[i] * us, tv[i] * vs);
    // The corners are world points: drawn through the view and projection
    // alone.
    const MATRIX4 world = matWorld;
    // matWorld is copied first because SetWorld replaces it, and put back after the draw so later
    // drawing keeps the caller's world.
    SetWorld(&mIdentity);
    DrawTriangleFan(SpriteQuad, 0, kSpriteIndices, 4);
    SetWorld(&world);
}

void CSprite3D::DrawScreen(u32 colour, u32 flags)
{
    BindTexture(0, hTex);
    // The half-width vector (w/2, 0) and half-height vector (0, h/2) are turned by fAngle; at
    // angle 0 they stay on the axes.
    f32 rx = fWidth * 0.5f, ry = 0.0f, ux = 0.0f, uy = fHeight * 0.5f;
    if (!(flags & SPRITE_NOROTATE))
    {
        const f32 c = cosf(fAngle), s = sinf(fAngle);
        const f32 nrx = rx * c - ry * s, nry = rx * s + ry * c;
        const f32 nux = ux * c - uy * s, nuy = ux * s + uy * c;
        rx = nrx;
        ry = nry;
        ux = nux;
        uy = nuy;
    }
    f32 u0, v0, u1, v1, us, vs;
    CellRect(&u0, &v0, &u1, &v1);
    TextureScale(hTex, &us, &vs);
    const f32 cx = vPosition.x - 0.5f, cy = vPosition.y + 0.5f, z = vPosition.z;
    // Strip order -r-u, +r-u, -r+u, +r+u (a Z pattern), around a centre shifted by -0.5 in x and
    // +0.5 in y.
    SetQuadVertex(0, cx - rx - ux, cy - ry - uy, z, colour, 0xFF000000u, u0 * us, v0 * vs);
    SetQuadVertex(1, cx + rx - ux, cy + ry - uy, z, colour, 0xFF000000u, u1 * us, v0 * vs);
    SetQuadVertex(2, cx - rx + ux, cy - ry + uy, z, colour, 0xFF000000u, u0 * us, v1 * vs);
    SetQuadVertex(3, cx + rx + ux, cy + ry + uy, z, colour, 0xFF000000u, u1 * us, v1 * vs);
    DrawScreenStrip(SpriteQuad, 0, kSpriteIndices, 4);
}

void CSprite3D::DrawPart(u32 colour, f32 fx, f32 fy)
{
    BindTexture(0, hTex);
    f32 u0, v0, u1, v1, us, vs;
    CellRect(&u0, &v0, &u1, &v1);
    TextureScale(hTex, &us, &vs);
    // Moving u0 and v0 keeps the part at the cell's u1/v1 corner: fx 0.5 with step 0.25 and u0 0
    // gives u 0.125 to 0.25.
    u0 += (1.0f - fx) * fUStep;
    v0 += (1.0f - fy) * fVStep;
    // The part stays centred in x with width fx * fWidth; the edge at y + h/2 + 0.5 is fixed and
    // the other moves toward it: fy 0.5 with height 10 puts them 5 apart.
    const f32 left = vPosition.x - 0.5f - fx * fWidth * 0.5f;
    const f32 right = vPosition.x - 0.5f + fx * fWidth * 0.5f;
    const f32 bottom = vPosition.y + fHeight * 0.5f + 0.5f;
    const f32 top = bottom - fy * fHeight;
    const f32 z = vPosition.z;
    SetQuadVertex(0, left, top, z, colour, 0xFF000000u, u0 * us, v0 * vs);
    SetQuadVertex(1, right, top, z, colour, 0xFF000000u, u1 * us, v0 * vs);
    SetQuadVertex(2, left, bottom, z, colour, 0xFF000000u, u0 * us, v1 * vs);
    SetQuadVertex(3, right, bottom, z, colour, 0xFF000000u, u1 * us, v1 * vs);
    DrawScreenStrip(SpriteQuad, 0, kSpriteIndices, 4);
}
