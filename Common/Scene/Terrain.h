// Heightmap terrain: a square 16-bit grey picture gives one height sample per
// grid point; the grid is cut into square patches, each an indexed triangle
// strip in a vertex buffer of its own with its bounding box. All patches
// share one strip index buffer; patches outside the view are skipped; eight
// textures are bound for the terrain program.
//
// Sample space: grid point (x, z) is the vertex (x, h, z) with h the raw
// sample 0 to 65535. The terrain matrix maps it to the world: the terrain
// spans the horizontal scale, centred on its position, and the full sample
// range is the vertical scale high.
#pragma once
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"
#include "Render/RawImage.h"

struct tagVBINFO;
struct tagITEXINFO;
typedef tagITEXINFO* HTEX;

// Largest patch side in quads: an n x n vertex patch is addressed with 16-bit
// indices.
#define TERRAIN_MAX_PATCH 255

// Visibility of a patch.
enum : i32
{
    TERRAIN_CULLED = -1,
    TERRAIN_PARTLY = 0,
    TERRAIN_VISIBLE = 2,
};

struct tagCTSNODE
{
    tagVBINFO* pVB;
    i32 iVisibility;
    // (min x, min y, min z), (max x, min y, min z), (max x, min y, max z),
    // (min x, min y, max z), (max x, max y, max z), (min x, max y, max z),
    // (min x, max y, min z), (max x, max y, min z); w = 1.
    VECTOR4 Corners[8];
    tagCTSNODE* prev;
    tagCTSNODE* next;
};

class CTerrain
{
public:
    CTerrain();
    ~CTerrain();
    CTerrain(const CTerrain&) = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    // Scales and position back to their defaults; pictures, textures, index
    // buffer and patches freed.
    void Reset();
    // Reads the 16-bit grey heightmap (and a normal map when named), loads
    // the eight textures (names may be null or empty) and builds the
    // patches. False, with an empty terrain, when the heightmap cannot be
    // read or is no 16-bit grey picture, a scale is 0 or not finite, or the
    // patch size is outside 1..255.
    bool Load(const char* heightmap, const char* normalmap, const char* const* textures, f32 hScale, f32 vScale,
              f32 texScale, u32 patchSize);
    // Rebuilds the index buffer and every patch of P x P quads. False (with
    // no patches) for a size outside 1..255 or when memory or GL buffers
    // run out.
    bool BuildPatches(u32 patchSize);
    bool BuildPatch(tagCTSNODE* node, u32 x0, u32 z0, u32 n);

    // The height under the position (bilinear between the four samples
    // around it), written into its y and returned.
    f32 GetHeight(VECTOR4* position) const;
    // The raw sample at a grid point; 0 outside the heightmap.
    u32 GetSample(i32 x, i32 z) const;
    f32 GetSampleF(i32 x, i32 z) const { return (f32)GetSample(x, z); }
    // The normal-map pixel as a unit-range vector (red x, blue y, green z);
    // only while loading.
    void GetNormal(i32 x, i32 z, VECTOR4* out) const;

    // Sample space to world space.
    void GetMatrix(MATRIX4* out) const;
    // Clip tests of every patch box against the current world, view and
    // projection.
    void UpdateVisibility();
    i32 PatchVisible(tagCTSNODE* node, const MATRIX4* m) const;
    // Draws every patch that is not culled with the terrain program.
    void Draw();
    void DrawPatch(const tagCTSNODE* node);

    u32 dwSize;
    f32 fMinHeight, fMaxHeight;
    u32 dwUnused[3];
    f32 fHScale;
    f32 fVScale;
    f32 fInvSize;
    f32 fTexScale;
    VECTOR4 vPosition;
    CRawImage Heightmap;
    CRawImage NormalMap;
    HTEX Textures[8];
    u32 dwIndexBuffer;
    u32 dwPatchIndices; // indices of one patch strip
    CLL<tagCTSNODE> Patches;

private:
    void FreePatches();
};

extern CTerrain* pTerrain;
