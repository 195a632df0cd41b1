/*
 * Keeps a pool of fixed-size elements in one allocation, threaded through a free list and an
 * active list, and draws the elements queued each frame as camera-facing quads from one client
 * vertex buffer. Build sets bValid only when the pool, queue and vertex buffer all exist, and
 * every public call checks it first. Alloc and AllocCopy move an element from free to active, and
 * Free moves it back once IndexOf and bInUse confirm it. Draw writes the blended quads and then
 * the additive quads behind them in the same buffer, issues at most two indexed draws and empties
 * the queue.
 */
#include "Scene/Billboard.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstring>

u32 bBillboards = 1;

namespace
{
// One vertex of the quad buffer (24 bytes): position, colour, texture
// coordinates.
struct tagBBVERTEX
{
    f32 x, y, z;
    u32 dwColour;
    f32 u, v;
};
// The buffer is created with this size as its stride and with the offsets of u and dwColour, so
// the layout must match exactly.
static_assert(sizeof(tagBBVERTEX) == 24, "billboard vertices are 24 bytes");

// Elements keep pointers: their size is a multiple of the record's alignment.
u32 AlignedElementSize(u32 size)
{
    const u32 a = (u32)alignof(tagBBOARDINFO);
    // Rounds up to the next multiple of the alignment; with an alignment of 8, a size of 60
    // becomes (60 + 7) / 8 * 8 = 64.
    return (size + a - 1) / a * a;
}
} // namespace

void CameraFacingExtents(f32 width, f32 height, f32 angle, VECTOR4* r, VECTOR4* u)
{
    *r = vCamRight * (width * 0.5f);
    *u = vCamUp * (height * 0.5f);
    // With no rotation, the plain scaled camera axes are already the extents.
    if (angle == 0.0f)
        return;
    VECTOR4 axis = {0.0f, 0.0f, 0.0f, 1.0f};
    // The axis is the cross product of the two extents, normalised before the axis rotation turns
    // both extents about it.
    Vec3Cross(*r, *u, axis);
    Vec3Normalize(axis);
    MATRIX4 m;
    MatRotationAxis(m, axis, angle);
    Vec3TransformNormal(*r, m);
    Vec3TransformNormal(*u, m);
}

CBillboardSet::CBillboardSet(u32 elementSize, HTEX tex, u32 columns, u32 rows)
{
    // The set holds its own reference, which Build's failure path or the destructor releases.
    hTex = AddRefTexture(tex);
    Build(elementSize, columns, rows);
}

CBillboardSet::CBillboardSet(u32 elementSize, const char* texName, u32 columns, u32 rows, u32 texFlags)
{
    hTex = LoadTexture(texName, texFlags, nullptr);
    Build(elementSize, columns, rows);
}

void CBillboardSet::Build(u32 elementSize, u32 columns, u32 rows)
{
    // Every field is reset before the first early return, so the destructor always sees a
    // consistent state.
    bValid = 0;
    pPool = nullptr;
    pQueue = nullptr;
    pQuads = nullptr;
    dwQueued = 0;
    memset(bInUse, 0, sizeof(bInUse));
    // An atlas of no cells has no cell size: it is taken as one cell.
    dwColumns = columns ? columns : 1;
    dwRows = rows ? rows : 1;
    dwCells = dwColumns * dwRows;
    // With 4 columns each cell is 0.25 wide in texture coordinates.
    fCellWidth = 1.0f / (f32)dwColumns;
    fCellHeight = 1.0f / (f32)dwRows;
    dwElementSize = 0;
    // An element must at least hold the head. On failure bValid stays 0 and the texture reference
    // is dropped, so the destructor has nothing to free.
    if (elementSize < sizeof(tagBBOARDINFO) || elementSize > 0x100000u)
    {
        if (pLog)
            pLog->Printf(3, "CBillboardSet: element size %u NOT in %u..1048576", elementSize,
                         (u32)sizeof(tagBBOARDINFO));
        ReleaseTexture(hTex);
        hTex = nullptr;
        return;
    }
    dwElementSize = AlignedElementSize(elementSize);
    pPool = (u8*)MemAlloc((size_t)dwElementSize * BILLBOARD_POOL);
    pQueue = (tagBBOARDINFO**)MemAlloc(sizeof(tagBBOARDINFO*) * BILLBOARD_POOL);
    if (pPool && pQueue)
    {
        memset(pPool, 0, (size_t)dwElementSize * BILLBOARD_POOL);
        // The elements are added in pool order, so the first Alloc of a fresh set returns element
        // 0.
        for (u32 i = 0; i < BILLBOARD_POOL; ++i)
            FreeList.Add(Element(i));
        // Each element gets 4 vertices and 6 indices, so 1024 elements need 4096 vertices, which
        // 16-bit indices can address, and 6144 indices.
        pQuads = CreatePlainVertexBuffer(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0, nullptr, 0,
                                         offsetof(tagBBVERTEX, u), offsetof(tagBBVERTEX, dwColour),
                                         sizeof(tagBBVERTEX), 4 * BILLBOARD_POOL, nullptr, 6 * BILLBOARD_POOL,
                                         VBF_CLIENT | VBF_QUADS);
    }
    // pQuads is only created when both allocations succeeded, so this one test covers all three
    // failures.
    if (!pPool || !pQueue || !pQuads)
    {
        if (pLog)
            pLog->Printf(3, "CBillboardSet: NOT enough memory for %u elements", BILLBOARD_POOL);
        // The lists hold pool memory they must not delete.
        FreeList.pHead = FreeList.pTail = nullptr;
        FreeList.dwCount = 0;
        MemFree(pPool);
        MemFree(pQueue);
        pPool = nullptr;
        pQueue = nullptr;
        ReleaseTexture(hTex);
        hTex = nullptr;
        return;
    }
    bValid = 1;
}

CBillboardSet::~CBillboardSet()
{
    // The elements live in the pool: the lists let go of them unfreed.
    FreeList.pHead = FreeList.pTail = nullptr;
    FreeList.dwCount = 0;
    ActiveList.pHead = ActiveList.pTail = nullptr;
    ActiveList.dwCount = 0;
    // An invalid set has already freed or never made its buffers and texture reference.
    if (!bValid)
        return;
    DeleteVertexBuffer(pQuads);
    MemFree(pQueue);
    MemFree(pPool);
    ReleaseTexture(hTex);
    pQuads = nullptr;
    pQueue = nullptr;
    pPool = nullptr;
    hTex = nullptr;
    bValid = 0;
}

int CBillboardSet::IndexOf(const tagBBOARDINFO* e) const
{
    if (!e || !pPool)
        return -1;
    const uintptr_t at = (uintptr_t)e, base = (uintptr_t)pPool;
    if (at < base)
        return -1;
    const uintptr_t off = at - base;
    // A pointer inside an element or past the pool is rejected. With 64-byte elements, base + 128
    // is index 2 and base + 130 is -1.
    if (off % dwElementSize || off / dwElementSize >= BILLBOARD_POOL)
        return -1;
    return (int)(off / dwElementSize);
}

// Takes the first free element onto the active list.
static tagBBOARDINFO* TakeFree(CLL<tagBBOARDINFO>* freeList, CLL<tagBBOARDINFO>* active)
{
    tagBBOARDINFO* e = freeList->pHead;
    if (!e)
        return nullptr;
    // An element's prev and next serve one list at a time, so it is unlinked before being added to
    // the other list.
    freeList->Unlink(e);
    return active->Add(e);
}

tagBBOARDINFO* CBillboardSet::Alloc()
{
    if (!bValid)
        return nullptr;
    tagBBOARDINFO* e = TakeFree(&FreeList, &ActiveList);
    if (!e)
        return nullptr;
    // An element taken from the free list always lies in the pool, so the index is valid here.
    bInUse[IndexOf(e)] = 1;
    e->vPos[0] = e->vPos[1] = e->vPos[2] = 0.0f;
    e->fWidth = e->fHeight = 1.0f;
    e->fRotation = 0.0f;
    e->dwColour = 0xFFFFFFFFu;
    e->dwCell = 1;
    e->dwMode = BBMODE_BLEND;
    return e;
}

tagBBOARDINFO* CBillboardSet::AllocCopy(const tagBBOARDINFO* src)
{
    if (!bValid || !src)
        return nullptr;
    tagBBOARDINFO* e = TakeFree(&FreeList, &ActiveList);
    if (!e)
        return nullptr;
    bInUse[IndexOf(e)] = 1;
    // The source can be the free head itself, which is then e, and copying onto itself is skipped.
    if (e != src)
    {
        // memcpy brings over the source's links, which belong to the source's list. Restoring e's
        // own links keeps the active list intact while the user data behind the head is copied
        // too.
        tagBBOARDINFO* prev = e->prev;
        tagBBOARDINFO* next = e->next;
        memcpy((void*)e, (const void*)src, dwElementSize);
        e->prev = prev;
        e->next = next;
    }
    return e;
}

void CBillboardSet::Free(tagBBOARDINFO* e)
{
    const int i = IndexOf(e);
    if (!bValid || i < 0 || !bInUse[i])
        return;
    bInUse[i] = 0;
    ActiveList.Unlink(e);
    FreeList.Add(e);
}

void CBillboardSet::Queue(tagBBOARDINFO* e)
{
    // The queue holds as many entries as the pool. The same element queued twice is drawn twice.
    if (!bValid || !e || dwQueued >= BILLBOARD_POOL)
        return;
    pQueue[dwQueued++] = e;
}

u32 CBillboardSet::WriteQuads(u32 mode, u32 first)
{
    // Padded atlases use only part of their stored picture.
    f32 us = 1.0f, vs = 1.0f;
    if (hTex)
    {
        us = hTex->fUScale;
        vs = hTex->fVScale;
    }
    // Writing begins at quad `first`, so the additive quads land right after the blended ones.
    tagBBVERTEX* v = (tagBBVERTEX*)pQuads->pVertices + 4u * first;
    u32 n = 0;
    for (u32 q = 0; q < dwQueued; ++q)
    {
        const tagBBOARDINFO* e = pQueue[q];
        if (e->dwMode != mode)
            continue;
        VECTOR4 r, u;
        CameraFacingExtents(e->fWidth, e->fHeight, e->fRotation, &r, &u);
        // In a 4 × 4 atlas, cell 6 is column 2, row 1, which gives s0 = 0.5 and t0 = 0.25.
        const u32 column = e->dwCell % dwColumns, row = e->dwCell / dwColumns;
        const f32 s0 = (f32)column * fCellWidth, t0 = (f32)row * fCellHeight;
        const f32 s1 = s0 + fCellWidth, t1 = t0 + fCellHeight;
        // The corners go top-left, top-right, bottom-right, bottom-left, with the texture
        // coordinates in the same order.
        const f32 signR[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
        const f32 signU[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        const f32 s[4] = {s0, s1, s1, s0};
        const f32 t[4] = {t0, t0, t1, t1};
        for (int k = 0; k < 4; ++k, ++v)
        {
            v->x = e->vPos[0] + signR[k] * r.x + signU[k] * u.x;
            v->y = e->vPos[1] + signR[k] * r.y + signU[k] * u.y;
            v->z = e->vPos[2] + signR[k] * r.z + signU[k] * u.z;
            v->dwColour = e->dwColour;
            v->u = s[k] * us;
            v->v = t[k] * vs;
        }
        ++n;
    }
    return n;
}

void CBillboardSet::Draw()
{
    // Returning here while bBillboards is clear skips the reset at the end, so the queue is kept.
    if (!bValid || !bBillboards || !dwQueued)
        return;
    // Blended quads fill the buffer from quad 0 and additive quads follow from quad n1. Both
    // batches then share the buffer's quad indices.
    const u32 n1 = WriteQuads(BBMODE_BLEND, 0);
    const u32 n2 = WriteQuads(BBMODE_ADD, n1);
    if (n1 || n2)
    {
        // The vertices are already placed in the world, so the world transform is reset before
        // drawing.
        ResetWorld();
        BindTexture(0, hTex);
        PushLighting(0);
        SetCullMode(1);
        EnableVertexArrays(pQuads->dwAttribs, 0);
        BindVertexBuffer(pQuads);
        tagRENDERSTATE saved;
        // The state is saved so that each batch changes only its blend mode and all of it can be
        // restored afterwards.
        GetRenderState(&saved);
        if (n1)
        {
            tagRENDERSTATE blend = saved;
            blend.dwBlendMode = 1;
            ApplyRenderState(&blend);
            // Each quad is two triangles, which is six indices.
            glDrawElements(GL_TRIANGLES, (GLsizei)(6 * n1), GL_UNSIGNED_SHORT, pQuads->pIndices);
            RenderState.dwTriangles += 2 * n1;
        }
        if (n2)
        {
            tagRENDERSTATE add = saved;
            add.dwBlendMode = 2;
            ApplyRenderState(&add);
            // Fog is off only for the additive batch and is set back to bFog afterwards.
            SetFog(0);
            glDrawElements(GL_TRIANGLES, (GLsizei)(6 * n2), GL_UNSIGNED_SHORT, pQuads->pIndices + 6 * n1);
            RenderState.dwTriangles += 2 * n2;
            SetFog(bFog);
        }
        ApplyRenderState(&saved);
        PopLighting();
        // Culling goes back to what the render state block records.
        if (RenderState.dwFrontFace)
            SetCullMode(RenderState.dwFrontFace);
    }
    // The queue is emptied even when no queued element had a drawable mode.
    dwQueued = 0;
}
