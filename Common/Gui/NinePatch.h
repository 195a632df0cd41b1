// A texture drawn as a resizable panel: the four corners keep their pixel
// size, the edges stretch in one direction and the middle in both. The split
// gives the middle area as fractions of the used part of the texture. The
// panel owns a client-side buffer of nine quads refilled at every draw.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

struct tagITEXINFO;
typedef tagITEXINFO* HTEX;
struct tagVBINFO;

class CNinePatch
{
public:
    CNinePatch();
    explicit CNinePatch(const char* path);
    explicit CNinePatch(HTEX tex);
    ~CNinePatch();
    CNinePatch(const CNinePatch&) = delete;
    CNinePatch& operator=(const CNinePatch&) = delete;

    // Releases the texture and clears the split, borders and corner UVs.
    void Reset();
    // Loads the picture (clamped to its edges) with the split (0.25, 0.25,
    // 0.5, 0.5); true when it loaded.
    bool SetTexture(const char* path);
    // The same with a new reference to tex.
    bool SetTexture(HTEX tex);
    // The middle area (x, y, w, h) as fractions of the used texture.
    void SetSplit(f32 x, f32 y, f32 w, f32 h);
    // The middle area in texture pixels; nothing without a texture.
    void SetSplitPixels(f32 x, f32 y, f32 w, f32 h);
    HTEX GetTexture() const { return htex; }

    // In 2D pixels, y from the top, inside a 2D pass.
    void Draw(f32 x, f32 y, f32 w, f32 h, u32 colour);
    // A rectangle (left, top, right, bottom) in fractions of the screen.
    void DrawRect(const RECTF* rc, u32 colour);

    tagVBINFO* pVB;
    HTEX htex;
    f32 rcSplit[4];      // x, y, width, height
    f32 fBorders[8];     // start x, y, left width, top height, end x, y, right width, bottom height
    RECTF rcUVTopLeft;     // (0, 0, uL, vT)
    RECTF rcUVBottomRight; // (uR, vB, u, v)

private:
    void Create();
    // Takes a reference as the picture: clamped, default split.
    bool Adopt(HTEX tex);
};
