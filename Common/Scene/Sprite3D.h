// 3D sprites: one textured quad cut from an atlas of equal cells, drawn in
// the 3D scene facing the camera (the sky's sun and moon) or in screen
// pixels, whole or in part. Drawing writes into one static quad of four
// vertices, so it allocates nothing.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// DrawScreen flag: the quad is not turned by the angle.
#define SPRITE_NOROTATE 0x1u

class CSprite3D
{
public:
    CSprite3D();
    CSprite3D(const char* name, u32 columns, u32 rows, u32 texFlags);
    // Takes its own reference on the other's texture.
    CSprite3D(const CSprite3D& other);
    CSprite3D& operator=(const CSprite3D& other);
    ~CSprite3D();

    // Loads the atlas texture (the old one is released) and cuts it into
    // columns x rows cells. False, with the sprite unchanged, when the
    // texture cannot be had or a side has no cells.
    bool Load(const char* name, u32 columns, u32 rows, u32 texFlags);
    // Releases the texture.
    void Release();
    // The constructor's defaults; the texture is released.
    void Reset();
    // Every field of other, with a reference of its own on its texture;
    // null gives the defaults.
    void CopyFrom(const CSprite3D* other);

    // Facing the camera of the last look-at, turned by the angle about the
    // view axis, drawn only while the first corner's depth after the
    // current view and projection lies strictly between 0 and 1.
    void Draw(u32 colour);
    // In screen pixels centred on the position.
    void DrawScreen(u32 colour, u32 flags);
    // The part fx x fy of the cell nearest its far corner, in screen pixels.
    void DrawPart(u32 colour, f32 fx, f32 fy);

    // The texture coordinates of the current cell (before the texture's
    // u/v scale).
    void CellRect(f32* u0, f32* v0, f32* u1, f32* v1) const;

    VECTOR4 vPosition;
    f32 fAngle;
    f32 fWidth, fHeight;
    u32 dwFrame;
    u32 dwFrames;
    HTEX hTex;
    u32 dwUnused;
    u32 dwColumns;
    f32 fUStep, fVStep;

private:
    void SetDefaults();
};
