/*
 * Builds a drawable terrain from a square 16-bit heightmap. Load checks the scales, patch size and
 * picture, then BuildPatches fills one shared strip index buffer and, per patch, a vertex buffer
 * of sample-space positions with its bounding box. GetMatrix maps sample space to the world;
 * UpdateVisibility clips every box through that matrix and the current world and matMain, and
 * DrawPatch skips the boxes it marked culled. GetHeight samples the heightmap on the CPU, so the
 * picture is kept after loading while the normal map is freed. Reset returns GL buffers, textures
 * and pictures and runs on every failed load.
 */
#include "Scene/Terrain.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cmath>
#include <cstring>

CTerrain* pTerrain = nullptr;

namespace
{
// The largest 16-bit sample; dividing by it maps the full sample range onto fVScale.
const f32 kMaxSample = 65535.0f;

bool UsableScale(f32 s)
{
    // Rejects 0, infinities and NaN; the horizontal scale is a divisor in GetHeight.
    return s != 0.0f && std::isfinite(s);
}
} // namespace

CTerrain::CTerrain()
    : dwSize(0), fMinHeight(0.0f), fMaxHeight(0.0f), dwUnused(), fHScale(1.0f), fVScale(1.0f), fInvSize(0.0f),
      fTexScale(16.0f), vPosition{0.0f, 0.0f, 0.0f, 1.0f}, Textures(), dwIndexBuffer(0), dwPatchIndices(0)
{
}

CTerrain::~CTerrain()
{
    Reset();
}

void CTerrain::FreePatches()
{
    // The index buffer is deleted once for all patches; each patch's vertex buffer is its own.
    if (dwIndexBuffer)
    {
        GLuint ib = dwIndexBuffer;
        glDeleteBuffers(1, &ib);
        dwIndexBuffer = 0;
    }
    for (tagCTSNODE* n = Patches.pHead; n; n = n->next)
    {
        DeleteVertexBuffer(n->pVB);
        n->pVB = nullptr;
    }
    Patches.RemoveAll();
    dwPatchIndices = 0;
}

void CTerrain::Reset()
{
    fHScale = 1.0f;
    fVScale = 1.0f;
    fTexScale = 16.0f;
    vPosition = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    Heightmap.Free();
    NormalMap.Free();
    for (HTEX& t : Textures)
    {
        ReleaseTexture(t);
        t = nullptr;
    }
    FreePatches();
    dwSize = 0;
    fInvSize = 0.0f;
}

bool CTerrain::Load(const char* heightmap, const char* normalmap, const char* const* textures, f32 hScale,
                    f32 vScale, f32 texScale, u32 patchSize)
{
    // Reset comes first, so a failure at any step below leaves an empty terrain, not a mix of old
    // and new.
    Reset();
    const char* name = heightmap ? heightmap : "(no name)";
    // texScale is only checked for being finite, so 0 passes; the two other scales must also be
    // nonzero.
    if (!UsableScale(hScale) || !UsableScale(vScale) || !std::isfinite(texScale))
    {
        if (pLog)
            pLog->Printf(3, "CTerrain: %s: scales %g, %g, %g NOT usable", name, hScale, vScale, texScale);
        return false;
    }
    if (patchSize < 1 || patchSize > TERRAIN_MAX_PATCH)
    {
        if (pLog)
            pLog->Printf(3, "CTerrain: %s: patch size %u NOT in 1..%u", name, patchSize, TERRAIN_MAX_PATCH);
        return false;
    }
    if (!heightmap || !Heightmap.LoadPNG(heightmap))
        return false;
    if (Heightmap.bitsPerPixel != 16)
    {
        if (pLog)
            pLog->Printf(3, "CTerrain: %s is NOT a 16-bit grey picture", name);
        Heightmap.Free();
        return false;
    }
    // The grid takes its size from the width; any other shape would build
    // patches from samples that are not there.
    if (Heightmap.width != Heightmap.height)
    {
        if (pLog)
            pLog->Printf(3, "CTerrain: %s is %u x %u, NOT square", name, Heightmap.width, Heightmap.height);
        Heightmap.Free();
        return false;
    }
    dwSize = Heightmap.width;
    // A missing or unreadable normal map does not fail the load.
    if (normalmap && *normalmap)
        NormalMap.LoadPNG(normalmap);
    // A null textures array loads none; a null or empty name leaves its unit null.
    for (int i = 0; i < 8 && textures; ++i)
        if (textures[i] && *textures[i])
            Textures[i] = LoadTexture(textures[i], 0, nullptr);
    fHScale = hScale;
    fVScale = vScale;
    fTexScale = texScale;
    fInvSize = 1.0f / (f32)dwSize;
    vPosition = VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    const bool built = BuildPatches(patchSize);
    // The normal map is freed whether or not the build succeeded; GetHeight keeps using the
    // heightmap.
    NormalMap.Free();
    if (!built)
        Reset();
    return built;
}

bool CTerrain::BuildPatches(u32 patchSize)
{
    // Old buffers go first, so a rebuild with another size never mixes strips.
    FreePatches();
    if (patchSize < 1 || patchSize > TERRAIN_MAX_PATCH)
    {
        if (pLog)
            pLog->Printf(3, "CTerrain: patch size %u NOT in 1..%u", patchSize, TERRAIN_MAX_PATCH);
        return false;
    }
    // n is vertices per side: patchSize 2 gives n 3.
    const u32 n = patchSize + 1;
    // One strip over the n x n grid: rows alternate direction, and each
    // row's last vertex is repeated so that the turn is made of degenerate
    // triangles.
    const u32 count = (n - 1) * (2 * n + 1);
    // Each of the n - 1 rows takes 2n indices plus one repeat: n 3 gives 2 * 7 = 14. With
    // patchSize 255 the highest index, 256 * 256 - 1 = 65535, still fits u16.
    u16* idx = (u16*)MemAlloc(sizeof(u16) * count);
    if (!idx)
        return false;
    u32 k = 0;
    for (u32 r = 0; r + 1 < n; ++r)
    {
        // Traced for n 3: row 0 gives 0,3,1,4,2,5 and repeats 5; row 1 runs back 5,8,4,7,3,6 and
        // repeats 6; 14 indices in all.
        if (!(r & 1))
        {
            for (u32 c = 0; c < n; ++c)
            {
                idx[k++] = (u16)(r * n + c);
                idx[k++] = (u16)((r + 1) * n + c);
            }
            idx[k++] = (u16)((r + 2) * n - 1);
        }
        else
        {
            for (u32 c = n; c-- > 0;)
            {
                idx[k++] = (u16)(r * n + c);
                idx[k++] = (u16)((r + 1) * n + c);
            }
            idx[k++] = (u16)((r + 1) * n);
        }
    }
    GLuint ib = 0;
    glGenBuffers(1, &ib);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(sizeof(u16) * count), idx, GL_STATIC_DRAW);
    // Left unbound for other drawing; Draw binds it again before the patches.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    MemFree(idx);
    dwIndexBuffer = ib;
    dwPatchIndices = count;

    // The height range is gathered afresh, in raw samples, over every patch vertex built below.
    fMinHeight = FLT_MAX;
    fMaxHeight = -FLT_MAX;
    // Example: dwSize 256 and patchSize 64 give 4 x 4 = 16 patches of 65 x 65 vertices; each
    // shares its last row and column with the next, and the last reaches grid index 256, past the
    // picture's last column, where GetSample supplies the value.
    for (u32 z0 = 0; z0 < dwSize; z0 += patchSize)
        for (u32 x0 = 0; x0 < dwSize; x0 += patchSize)
        {
            tagCTSNODE* node = Patches.New();
            if (!node || !BuildPatch(node, x0, z0, n))
            {
                if (pLog)
                    pLog->Printf(3, "CTerrain: NOT enough memory for the patch at %u, %u", x0, z0);
                // One failure frees every patch built so far and the index buffer, so no partial
                // terrain remains.
                FreePatches();
                return false;
            }
        }
    return true;
}

bool CTerrain::BuildPatch(tagCTSNODE* node, u32 x0, u32 z0, u32 n)
{
    // n above 256 could not be addressed with the 16-bit indices.
    if (!node || !n || n > TERRAIN_MAX_PATCH + 1)
        return false;
    node->pVB = nullptr;
    node->iVisibility = TERRAIN_VISIBLE;
    // Three floats per vertex, x and z the grid point and y the raw sample, matching the 12-byte
    // stride below.
    f32* v = (f32*)MemAlloc(sizeof(f32) * 3 * n * n);
    if (!v)
        return false;
    f32 lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    f32* p = v;
    for (u32 z = z0; z < z0 + n; ++z)
        for (u32 x = x0; x < x0 + n; ++x, p += 3)
        {
            const f32 h = GetSampleF((i32)x, (i32)z);
            p[0] = (f32)x;
            p[1] = h;
            p[2] = (f32)z;
            for (int a = 0; a < 3; ++a)
            {
                lo[a] = p[a] < lo[a] ? p[a] : lo[a];
                hi[a] = p[a] > hi[a] ? p[a] : hi[a];
            }
            fMinHeight = h < fMinHeight ? h : fMinHeight;
            fMaxHeight = h > fMaxHeight ? h : fMaxHeight;
        }
    // Corner order follows tagCTSNODE's list; PatchVisible tests all eight.
    const f32 corners[8][3] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], lo[1], hi[2]},
                               {lo[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]},
                               {lo[0], hi[1], lo[2]}, {hi[0], hi[1], lo[2]}};
    for (int i = 0; i < 8; ++i)
        node->Corners[i] = VECTOR4{corners[i][0], corners[i][1], corners[i][2], 1.0f};
    // Heights up to 65535 need whole floats: half floats end at 65504.
    node->pVB = CreatePlainVertexBuffer(VTX_ATTR_POSITION, v, 0, 0, 0, 12, n * n, nullptr, 0, 0);
    MemFree(v);
    if (!node->pVB)
        return false;
    // Same count as the shared strip: (2n + 1)(n - 1).
    node->pVB->dwIndexCount = (2 * n + 1) * (n - 1);
    return true;
}

u32 CTerrain::GetSample(i32 x, i32 z) const
{
    // Big-endian samples: GetPixel gives the first byte in bits 8 to 15.
    return Heightmap.GetPixel(x, z) & 0xFFFFu;
}

void CTerrain::GetNormal(i32 x, i32 z, VECTOR4* out) const
{
    if (!out)
        return;
    const u32 px = NormalMap.GetPixel(x, z);
    // Red is the low byte, green the next, blue the third. Each maps 0..255 onto -1..1: 255 gives
    // 1, 0 gives -1, 128 about 0.004.
    const f32 r = (f32)(px & 0xFF), g = (f32)((px >> 8) & 0xFF), b = (f32)((px >> 16) & 0xFF);
    out->x = 2.0f * r / 255.0f - 1.0f;
    out->y = 2.0f * b / 255.0f - 1.0f;
    out->z = 2.0f * g / 255.0f - 1.0f;
    out->w = 0.0f;
}

f32 CTerrain::GetHeight(VECTOR4* position) const
{
    if (!position)
        return 0.0f;
    // World to grid: hScale 1024, dwSize 256, position 0 and x 0 give (0 + 512) * 256 / 1024 =
    // 128, the grid's centre.
    const f32 gx = (position->x + fHScale * 0.5f - vPosition.x) * (f32)dwSize / fHScale;
    const f32 gz = (position->z + fHScale * 0.5f - vPosition.z) * (f32)dwSize / fHScale;
    f32 h = 0.0f;
    // Far outside the grid (or not a number) every sample reads 0.
    if (std::fabs(gx) < 1e9f && std::fabs(gz) < 1e9f)
    {
        // Inside the bound the casts to i32 cannot overflow; ix and fx split the coordinate into a
        // cell and the fraction across it, and the four samples go in as (ix, iz), (ix+1, iz),
        // (ix, iz+1), (ix+1, iz+1).
        const i32 ix = (i32)gx, iz = (i32)gz;
        const f32 fx = gx - (f32)ix, fz = gz - (f32)iz;
        // The result is sample * fVScale / 65535: a sample of 65535 with fVScale 100 gives 100.
        h = Bilerp(GetSampleF(ix, iz), GetSampleF(ix + 1, iz), GetSampleF(ix, iz + 1), GetSampleF(ix + 1, iz + 1),
                   fx, fz) *
            fVScale / kMaxSample;
    }
    position->y = h;
    return h;
}

void CTerrain::GetMatrix(MATRIX4* out) const
{
    // dwSize 0 falls back to the whole scale, so no division by zero; hScale 1024 over 256 samples
    // gives 4 units per sample.
    const f32 s = dwSize ? fHScale / (f32)dwSize : fHScale;
    MatIdentity(out->m);
    out->m[0] = s;
    out->m[5] = fVScale / kMaxSample;
    out->m[10] = s;
    // The translation centres the grid: with hScale 1024, sample 0 sits at vPosition.x - 512 and
    // sample 256 at vPosition.x + 512.
    out->m[12] = vPosition.x - fHScale * 0.5f;
    out->m[13] = vPosition.y;
    out->m[14] = vPosition.z - fHScale * 0.5f;
}

i32 CTerrain::PatchVisible(tagCTSNODE* node, const MATRIX4* m) const
{
    if (!node || !m)
        return TERRAIN_CULLED;
    ClipOutcodes(m->m, &node->Corners[0].x, 8);
    // ClipOutcodes leaves dwClipAnd and dwClipOr for the eight corners: a nonzero AND culls,
    // otherwise a nonzero OR marks the patch partly visible.
    node->iVisibility = dwClipAnd ? TERRAIN_CULLED : (dwClipOr ? TERRAIN_PARTLY : TERRAIN_VISIBLE);
    return node->iVisibility;
}

void CTerrain::UpdateVisibility()
{
    MATRIX4 t, world, m;
    GetMatrix(&t);
    // The boxes are in sample space, so the chain is matMain * matWorld * terrain matrix, the same
    // world Draw sets.
    MatMultiply(matWorld.m, t.m, world.m);
    MatMultiply(matMain.m, world.m, m.m);
    for (tagCTSNODE* n = Patches.pHead; n; n = n->next)
        PatchVisible(n, &m);
}

void CTerrain::DrawPatch(const tagCTSNODE* node)
{
    // A patch stays drawable until UpdateVisibility marks it; BuildPatch starts each one at
    // TERRAIN_VISIBLE.
    if (!node || !node->pVB || node->iVisibility == TERRAIN_CULLED)
        return;
    EnableVertexArrays(node->pVB->dwAttribs, 0);
    BindVertexBuffer(node->pVB);
    const u32 count = node->pVB->dwIndexCount;
    // The null offset reads the shared strip, bound by Draw, from its start.
    glDrawElements(GL_TRIANGLE_STRIP, (GLsizei)count, GL_UNSIGNED_SHORT, nullptr);
    // The count includes the degenerate turn triangles.
    RenderState.dwTriangles += count - 2;
}

void CTerrain::Draw()
{
    SetCurrentProgram(&glpTerrain);
    // One vec4 carries the horizontal scale, vertical scale, 1/dwSize and texture scale.
    SetUniformVec4(&glpTerrain.vFeatures, fHScale, fVScale, fInvSize, fTexScale);
    const MATRIX4 saved = matWorld;
    MATRIX4 t, world;
    GetMatrix(&t);
    MatMultiply(saved.m, t.m, world.m);
    SetWorld(&world);
    SetProjection(&matProjection);
    // Units 0 to 7 each get a texture, null ones included, and the matching sampler is set to its
    // unit number.
    for (u32 i = 0; i < 8; ++i)
        BindTexture(i, Textures[i]);
    const GLint samplers[8] = {glpTerrain.sRoughColor, glpTerrain.sRoughLightMap, glpTerrain.sRoughNormalMap,
                               glpTerrain.sRoughSplatMap, glpTerrain.sDetail1,     glpTerrain.sDetail2,
                               glpTerrain.sDetail3,      glpTerrain.sDetail4};
    for (int i = 0; i < 8; ++i)
        SetUniformInt(samplers[i], i);
    // With no index buffer (nothing loaded) no patch is drawn, but world and program are still
    // restored.
    if (dwIndexBuffer)
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, dwIndexBuffer);
        for (const tagCTSNODE* n = Patches.pHead; n; n = n->next)
            DrawPatch(n);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // The world goes back to what the caller set: the terrain matrix is the
    // terrain's own.
    SetWorld(&saved);
    SetCurrentProgram(&glpBasic);
}
