/*
 * Parses a node-hierarchy mesh file into materials (equal ones merged), parts, nodes with optional
 * frame matrices, per-node vertex ranges and indices, and collision arrays. It then uploads one
 * vertex buffer and one index buffer per node, and sizes a render queue per material. Loading runs
 * parse, textures, upload, then InitMshModel, and FreeMshMesh undoes any partial result. In each
 * frame AnimateMshMesh advances node times and UpdateMshMesh poses animated nodes, tests each
 * node's box and refills the queues. The draw entry points then walk either the queues or the node
 * list, and the highlight node is drawn apart with a bobbing offset and a sparkle texture.
 */
#include "Scene/MshMesh.h"
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Scene/CollisionMeshes.h"
#include "Scene/Sky.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>
#include <strings.h>

// When 0, ReadMshBody stops before the collision block, so the collision arrays stay null.
u32 bCollision = 1;
// Shared by every model: the sparkle's current water-texture slot and the game-clock time of its
// last step.
u32 dwSparkleFrame = 0, dwSparkleTime = 0;

namespace
{
// Byte sizes of the file header, of one node record and of one part record.
const u32 kHeaderSize = 288, kNodeSize = 352, kPartSize = 32;

// Same flags and texture names equal ignoring case; the colours do not count.
bool IsSameMaterial(const tagMESHMATERIAL& a, const tagMESHMATERIAL& b)
{
    // Because colours are ignored, two materials that differ only in colour merge, and
    // ReadMaterials keeps the later one's colour.
    return a.dwFlags == b.dwFlags && strcasecmp(a.szTexture, b.szTexture) == 0;
}

// Indices a part draws: a list of primitive count × 3 or a strip of
// primitive count + 2.
u64 PartIndexCount(const tagMSHPART& p)
{
    // A strip (type 5) of 10 primitives draws 12 indices; any other type with 10 primitives draws
    // 30.
    return p.dwType == 5 ? (u64)p.dwPrimCount + 2u : (u64)p.dwPrimCount * 3u;
}

bool ReadHeader(BoundedReader* r, tagMSHMESH* m)
{
    u8 h[kHeaderSize];
    // Reading all 288 bytes first means a short file fails before any field is set.
    if (!r->Read(h, sizeof(h)))
        return false;
    tagMESHCOMMON& c = m->Common;
    c.dwFlags = MeshU32At(h + 12);
    c.fScale = MeshF32At(h + 16);
    memcpy(c.BoxMin, h + 20, 12);
    memcpy(c.BoxMax, h + 32, 12);
    c.fAnimStart = MeshF32At(h + 44);
    c.fAnimEnd = MeshF32At(h + 48);
    c.fFrameTime = MeshF32At(h + 52);
    // Eight corners of 16 bytes each fill bytes 64 to 191.
    memcpy(m->Corners, h + 64, 128);
    m->dwNodeCount = MeshU32At(h + 192);
    m->dwAnimatedCount = MeshU32At(h + 200);
    m->dwFrameCount = MeshU32At(h + 204);
    m->dwFileMaterialCount = MeshU32At(h + 208);
    m->dwPartCount = MeshU32At(h + 212);
    m->dwCollisionIndexCount = MeshU32At(h + 220);
    m->dwVertexCount = MeshU32At(h + 224);
    m->dwStride = MeshU32At(h + 232);
    m->fHighlightPhase = MeshF32At(h + 236);
    m->dwHighlightColour = MeshU32At(h + 264);
    return true;
}

// Reads the file's materials and merges equal ones: material i takes the
// number of the first earlier equal one, else the next free number; of
// several equal materials the last one is stored. remap[i] gets the number.
bool ReadMaterials(const char* name, BoundedReader* r, tagMSHMESH* m, u32** remap)
{
    u32 n = m->dwFileMaterialCount;
    // This check makes the unchecked ReadMeshMaterial calls in the loop below always find their
    // 140 bytes.
    if (!r->Fits(n, MESH_FILE_MATERIAL_SIZE))
        return MeshReject(name, "material count exceeds the data");
    tagMESHMATERIAL* file = nullptr;
    if (!AllocZeroed(&file, n) || !AllocZeroed(remap, n))
    {
        // If only the remap allocation failed, file is freed here; remap is freed by ReadMshBody
        // in every case.
        MemFree(file);
        return false;
    }
    u32 unique = 0;
    for (u32 i = 0; i < n; ++i)
    {
        ReadMeshMaterial(r, 0, &file[i]);
        // Example: file materials A, B, A2, C with A2 equal to A give remap 0, 1, 0, 2 and unique
        // 3. Slot 0 ends up holding A2, because later copies overwrite earlier ones.
        u32 slot = unique;
        for (u32 j = 0; j < i; ++j)
            if (IsSameMaterial(file[i], file[j]))
            {
                slot = (*remap)[j];
                break;
            }
        // A match always gives a slot below unique, so unique grows only when no earlier material
        // was equal.
        if (slot == unique)
            ++unique;
        (*remap)[i] = slot;
        // dwIndex holds the merged number, not the position in the file.
        file[i].dwIndex = slot;
    }
    bool ok = AllocZeroed(&m->pMaterials, unique);
    if (ok)
        for (u32 i = 0; i < n; ++i)
            m->pMaterials[(*remap)[i]] = file[i];
    MemFree(file);
    m->dwMaterialCount = unique;
    // The saved figure is (file count − merged count) × 160, e.g. 5 materials merged to 3 report
    // 320.
    if (ok && pLog)
        pLog->Printf(3, "  %s: Remapped materials %d -> %d (saved %d bytes)", name, (int)n, (int)unique,
                     (int)((n - unique) * 160u));
    return ok;
}

bool ReadParts(const char* name, BoundedReader* r, tagMSHMESH* m, const u32* remap)
{
    // After this check, the unchecked Read in the loop always finds its 32 bytes.
    if (!r->Fits(m->dwPartCount, kPartSize))
        return MeshReject(name, "part count exceeds the data");
    if (!AllocZeroed(&m->pParts, m->dwPartCount))
        return false;
    for (u32 i = 0; i < m->dwPartCount; ++i)
    {
        u8 raw[kPartSize];
        r->Read(raw, sizeof(raw));
        u32 material = MeshU32At(raw);
        // The part's index is checked against the file's material count and only then mapped
        // through remap into the merged array.
        if (material >= m->dwFileMaterialCount)
            return MeshReject(name, "part material out of range");
        tagMSHPART& p = m->pParts[i];
        // Parts point into pMaterials; InitMshModel recovers the merged number by subtracting the
        // array start from this pointer.
        p.pMaterial = &m->pMaterials[remap[material]];
        p.dwPrimCount = MeshU32At(raw + 4);
        p.dwTriCount = MeshU32At(raw + 8);
        p.dwType = MeshU32At(raw + 12);
        // dwIndexCount stays zero; drawing and range checks use PartIndexCount instead.
        p.dwFirstIndex = MeshU32At(raw + 24);
    }
    return true;
}

// Node records; animated nodes carry their frames right behind them. The
// frame block is sized by the header's animated node count, which the file
// must not exceed.
bool ReadNodes(const char* name, BoundedReader* r, tagMSHMESH* m)
{
    if (!r->Fits(m->dwNodeCount, kNodeSize))
        return MeshReject(name, "node count exceeds the data");
    // Both checks run before allocating, so a huge animated × frame product is rejected instead of
    // being allocated.
    if (m->dwAnimatedCount > m->dwNodeCount)
        return MeshReject(name, "more animated nodes than nodes");
    if (!r->Fits((u64)m->dwAnimatedCount * m->dwFrameCount, 64))
        return MeshReject(name, "frame count exceeds the data");
    if (!AllocZeroed(&m->pNodes, m->dwNodeCount) || !AllocZeroed(&m->pFrames, (u64)m->dwAnimatedCount * m->dwFrameCount))
        return false;
    u32 animated = 0;
    u64 vertices = 0;
    for (u32 i = 0; i < m->dwNodeCount; ++i)
    {
        u8 raw[kNodeSize];
        if (!r->Read(raw, sizeof(raw)))
            return MeshReject(name, "node records exceed the data");
        tagMSHNODE& n = m->pNodes[i];
        n.dwFlags = n.dwInitialFlags = MeshU32At(raw);
        memcpy(&n.iVisibility, raw + 4, 4);
        n.fTime = MeshF32At(raw + 8);
        n.fLength = MeshF32At(raw + 12);
        memcpy(n.Corners, raw + 16, 128);
        n.dwVertexCount = MeshU32At(raw + 144);
        n.dwIndexCount = MeshU32At(raw + 148);
        n.dwFirstPart = MeshU32At(raw + 152);
        n.dwPartCount = MeshU32At(raw + 156);
        memcpy(&n.Centre, raw + 160, 16);
        n.fRadius = MeshF32At(raw + 176);
        n.fRadiusSq = MeshF32At(raw + 180);
        memcpy(n.Matrix.m, raw + 192, 64);
        n.dwCollisionBits = MeshU32At(raw + 284);
        memcpy(n.szName, raw + 288, MESH_NAME_LEN);
        n.szName[MESH_NAME_LEN] = 0;
        // Nodes are linked in array order, and every later walk over the nodes follows pNext.
        n.pNext = i + 1 < m->dwNodeCount ? &m->pNodes[i + 1] : nullptr;
        // The sum is taken in 64 bits so that a first part near 0xFFFFFFFF cannot wrap past the
        // check.
        if ((u64)n.dwFirstPart + n.dwPartCount > m->dwPartCount)
            return MeshReject(name, "node parts out of range");
        // Indices belong to the node, so each part must fit inside the node's own index count. A
        // strip starting at 10 with 4 primitives needs 16 indices, so the node needs at least 16.
        for (u32 k = 0; k < n.dwPartCount; ++k)
            if ((u64)m->pParts[n.dwFirstPart + k].dwFirstIndex + PartIndexCount(m->pParts[n.dwFirstPart + k]) >
                n.dwIndexCount)
                return MeshReject(name, "part indices out of range");
        // ReadGeometry hands nodes consecutive vertex ranges, so their running total must stay
        // within the header's vertex count.
        vertices += n.dwVertexCount;
        if (vertices > m->dwVertexCount)
            return MeshReject(name, "node vertices exceed the vertex count");
        if (!(n.dwFlags & MSHNODE_ANIMATED))
            continue;
        // More animated nodes than the header declares are rejected; fewer leaves the trailing
        // frame blocks zero.
        if (animated >= m->dwAnimatedCount)
            return MeshReject(name, "more animated nodes than the header says");
        // The k-th animated node takes frames k × frameCount onward. Its matrices follow its
        // record directly, so they are read before the next node.
        n.pFrames = m->pFrames + (size_t)animated++ * m->dwFrameCount;
        if (!r->ReadMatrices(n.pFrames, m->dwFrameCount))
            return MeshReject(name, "node frames exceed the data");
    }
    return true;
}

bool ReadGeometry(const char* name, BoundedReader* r, tagMSHMESH* m)
{
    // BindNode reads position at 0, colour at 12 and texture coordinates at 16, so both strides
    // share that first 24-byte layout.
    if (m->dwStride != 24 && m->dwStride != 32)
        return MeshReject(name, "vertex stride is neither 24 nor 32");
    if (!r->Fits(m->dwVertexCount, m->dwStride))
        return MeshReject(name, "vertex count exceeds the data");
    if (!AllocZeroed(&m->pVertices, (u64)m->dwVertexCount * m->dwStride))
        return false;
    // The Fits check above guarantees these bytes, and the product cannot overflow because it fits
    // in the data.
    r->Read(m->pVertices, m->dwVertexCount * m->dwStride);
    u32 offset = 0;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        // A byte offset into the one array buffer; BindNode passes it as the attribute offset.
        // With stride 32 and nodes of 10 and 4 vertices the offsets are 0 and 320.
        n->dwVertexOffset = offset;
        offset += n->dwVertexCount * m->dwStride;
    }
    // Colours B, G, R, A in the file, R, G, B, A in memory.
    for (u32 i = 0; i < m->dwVertexCount; ++i)
    {
        // Swaps bytes 0 and 2 of the four colour bytes at offset 12 of each vertex.
        u8* c = m->pVertices + (size_t)i * m->dwStride + 12;
        u8 t = c[0];
        c[0] = c[2];
        c[2] = t;
    }
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        if (!n->dwIndexCount)
            continue;
        // Each node's indices follow in node order and are checked against the node's own vertex
        // count, because its draws start at its own vertex offset.
        if (!r->Fits(n->dwIndexCount, 2))
            return MeshReject(name, "index count exceeds the data");
        if (!AllocZeroed(&n->pIndices, n->dwIndexCount))
            return false;
        r->Read(n->pIndices, n->dwIndexCount * 2u);
        for (u32 i = 0; i < n->dwIndexCount; ++i)
            if (n->pIndices[i] >= n->dwVertexCount)
                return MeshReject(name, "vertex index out of range");
    }
    return true;
}

// Collision positions and indices, each node pointing at its share.
bool ReadCollision(const char* name, BoundedReader* r, tagMSHMESH* m)
{
    // The block holds vertexCount × 3 floats of positions, then dwCollisionIndexCount 4-byte
    // indices. The second check covers both together in 4-byte words.
    if (!r->Fits(m->dwVertexCount, 12) || !r->Fits((u64)m->dwVertexCount * 3u + m->dwCollisionIndexCount, 4))
        return MeshReject(name, "collision data exceeds the data");
    if (!AllocZeroed(&m->pCollisionVertices, (u64)m->dwVertexCount * 3u) ||
        !AllocZeroed(&m->pCollisionIndices, m->dwCollisionIndexCount))
        return false;
    r->Read(m->pCollisionVertices, m->dwVertexCount * 12u);
    r->Read(m->pCollisionIndices, m->dwCollisionIndexCount * 4u);
    u64 vertex = 0, index = 0;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        // Nodes take consecutive shares of the collision indices sized by their render index
        // count, and shares of the positions sized by their vertex count.
        if (index + n->dwIndexCount > m->dwCollisionIndexCount)
            return MeshReject(name, "collision indices exceed their count");
        n->pCollisionVertices = m->pCollisionVertices + vertex * 3u;
        n->pCollisionIndices = m->pCollisionIndices + index;
        // Collision indices are relative to the node's own share of positions.
        for (u32 i = 0; i < n->dwIndexCount; ++i)
            if (n->pCollisionIndices[i] >= n->dwVertexCount)
                return MeshReject(name, "collision index out of range");
        vertex += n->dwVertexCount;
        index += n->dwIndexCount;
    }
    return true;
}

bool ReadMshBody(const char* name, BoundedReader* r, tagMSHMESH* m)
{
    u32* remap = nullptr;
    // The reader is sequential, so the order is fixed: materials, parts, nodes with frames,
    // vertices, indices, then collision. The first failure stops the chain, and ParseMeshWith then
    // frees the model.
    bool ok = ReadMaterials(name, r, m, &remap) && ReadParts(name, r, m, remap) && ReadNodes(name, r, m) &&
              ReadGeometry(name, r, m) && (!bCollision || ReadCollision(name, r, m));
    MemFree(remap);
    return ok;
}

void FreeCpuArrays(tagMSHMESH* m)
{
    // Called after upload and again by FreeMshMesh; the pointers are cleared so the second call
    // frees nothing twice.
    MemFree(m->pVertices);
    m->pVertices = nullptr;
    for (u32 i = 0; m->pNodes && i < m->dwNodeCount; ++i)
    {
        MemFree(m->pNodes[i].pIndices);
        m->pNodes[i].pIndices = nullptr;
    }
}

// Corners 0 and 4 through the node matrix: the box as it comes (not
// re-sorted), its centre and, when asked, its radius.
void UpdateNodeBounds(tagMSHNODE* n, bool radius)
{
    f32 lo[3], hi[3];
    // Corners 0 and 4 are taken as opposite box corners. For lo (0,0,0) and hi (2,4,4) the centre
    // is (1,2,2), the squared radius 1+4+4 = 9 and the radius 3. A flipped axis makes half
    // negative but leaves the centre and squares unchanged.
    Vec3TransformCoord(&n->Corners[0].x, lo, n->Matrix.m);
    Vec3TransformCoord(&n->Corners[4].x, hi, n->Matrix.m);
    f32 half[3];
    for (int i = 0; i < 3; ++i)
    {
        half[i] = (hi[i] - lo[i]) * 0.5f;
        (&n->Centre.x)[i] = lo[i] + half[i];
    }
    n->Centre.w = 1.0f;
    if (radius)
    {
        n->fRadiusSq = half[0] * half[0] + half[1] * half[1] + half[2] * half[2];
        n->fRadius = sqrtf(n->fRadiusSq);
    }
}

u32 NodeFrame(const tagMSHMESH* m, const tagMSHNODE* n)
{
    // The frame comes from the node's own time, not the time passed to the draw.
    return MeshFrameIndex(n->fTime, m->Common.fFrameTime, m->dwFrameCount);
}

void AppendToQueues(tagMSHMESH* m, tagMSHNODE* n)
{
    // Animated nodes go to queue B and are drawn under their own matrix; all others go to queue A.
    bool animated = (n->dwFlags & MSHNODE_ANIMATED) != 0;
    for (u32 k = 0; k < n->dwPartCount; ++k)
    {
        tagMESHMATERIAL* mat = m->pParts[n->dwFirstPart + k].pMaterial;
        u32& count = animated ? mat->dwQueueBCount : mat->dwQueueACount;
        tagMSHNODE** queue = animated ? mat->pQueueB : mat->pQueueA;
        // A node goes into a queue once, however many of its parts share
        // the material.
        if (!queue || (count && queue[count - 1] == n) || count >= mat->dwQueueCapacity)
            continue;
        queue[count++] = n;
    }
}

// ---- Drawing

void BindNode(const tagMSHMESH* m, const tagMSHNODE* n)
{
    // With an array buffer bound, the pointer argument is a byte offset into it, so the node's
    // offset is passed as a pointer.
    const u8* base = (const u8*)(uintptr_t)n->dwVertexOffset;
    GLsizei stride = (GLsizei)m->dwStride;
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, base);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + 12);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, base + 16);
    // Each node has its own element buffer, so this binding changes with every node drawn.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, n->dwElementBuffer);
}

struct tagMSHDRAW
{
    tagMESHDRAW Faces;
    const tagMSHMESH* pModel;
};

bool BeginDraw(tagMSHDRAW* d, void* model)
{
    d->pModel = (const tagMSHMESH*)model;
    // A model with no array buffer draws nothing. Lighting is not pushed in that case, so EndDraw
    // must follow only a true result.
    if (!d->pModel || !d->pModel->Common.dwArrayBuffer)
        return false;
    // Paired with PopLighting in EndDraw.
    PushLighting(0);
    glBindBuffer(GL_ARRAY_BUFFER, d->pModel->Common.dwArrayBuffer);
    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0, 0);
    BeginMeshDraw(&d->Faces);
    return true;
}

void EndDraw(tagMSHDRAW* d)
{
    EndMeshDraw(&d->Faces);
    PopLighting();
}

// The node's parts whose material matches (any material for null), each
// with its material's texture or, when given, with the texture instead.
void DrawNodeParts(const tagMSHDRAW* d, const tagMSHNODE* n, const tagMESHMATERIAL* only, u32 needFlags,
                   HTEX texture = nullptr)
{
    BindNode(d->pModel, n);
    for (u32 k = 0; k < n->dwPartCount; ++k)
    {
        const tagMSHPART& p = d->pModel->pParts[n->dwFirstPart + k];
        if ((only && p.pMaterial != only) || (needFlags && !(p.pMaterial->dwFlags & needFlags)))
            continue;
        // A stack copy carries the substitute texture, so the shared material is never changed.
        tagMESHMATERIAL retextured;
        const tagMESHMATERIAL* mat = p.pMaterial;
        if (texture)
        {
            retextured = *mat;
            retextured.hTex = texture;
            mat = &retextured;
        }
        DrawMeshElements(&d->Faces, mat, p.dwType == 5 ? GL_TRIANGLE_STRIP : GL_TRIANGLES, (u32)PartIndexCount(p),
                         p.dwFirstIndex, p.dwTriCount);
    }
}

// The number of the sky's water textures the sparkle steps through (1 to
// 32; 1 without a sky).
u32 SparkleFrameCount()
{
    if (!pSky || !pSky->dwWaterCount)
        return 1;
    // Clamped to the size of the sky's water texture array, so that the modulo in DrawMshHighlight
    // keeps the slot inside it.
    return pSky->dwWaterCount < SKY_WATER_TEXTURES ? pSky->dwWaterCount : SKY_WATER_TEXTURES;
}

// The sky's water texture at the sparkle frame; null without one.
HTEX SparkleTexture()
{
    // The bounds check guards against a slot left from a sky that had more water textures.
    return pSky && dwSparkleFrame < SKY_WATER_TEXTURES ? pSky->WaterTextures[dwSparkleFrame] : nullptr;
}

void SetBrightness(f32 level)
{
    // Sets the second component of LightCtrl; with no current program nothing happens.
    if (pglpCurrent)
        SetUniformVec4(&pglpCurrent->LightCtrl, 0.0f, level, 0.0f, 1.0f);
}

void DrawQueueNode(const tagMSHDRAW* d, const tagMSHNODE* n, const tagMESHMATERIAL* mat)
{
    bool bright = (n->dwFlags & MSHNODE_BRIGHT) != 0;
    // The level is set back to 1.0 afterwards, not to the value it had before.
    if (bright)
        SetBrightness(2.0f);
    DrawNodeParts(d, n, mat, 0);
    if (bright)
        SetBrightness(1.0f);
}

// The queue pass over materials that match: static nodes under the root
// matrix, then animated nodes under their own.
void DrawQueues(void* model, bool (*select)(u32 flags))
{
    tagMSHDRAW d;
    if (!BeginDraw(&d, model))
        return;
    const tagMSHMESH* m = d.pModel;
    // The root matrix is set once for all of queue A; every queue A node of every selected
    // material is drawn before any queue B node.
    SetWorld(&m->RootMatrix);
    for (u32 i = 0; i < m->dwMaterialCount; ++i)
        if (select(m->pMaterials[i].dwFlags))
            for (u32 q = 0; q < m->pMaterials[i].dwQueueACount; ++q)
                DrawQueueNode(&d, m->pMaterials[i].pQueueA[q], &m->pMaterials[i]);
    for (u32 i = 0; i < m->dwMaterialCount; ++i)
        if (select(m->pMaterials[i].dwFlags))
            for (u32 q = 0; q < m->pMaterials[i].dwQueueBCount; ++q)
            {
                const tagMSHNODE* n = m->pMaterials[i].pQueueB[q];
                SetWorld(&n->Matrix);
                DrawQueueNode(&d, n, &m->pMaterials[i]);
            }
    EndDraw(&d);
}

void DrawVisibleNodes(void* model, u32 needFlags)
{
    tagMSHDRAW d;
    if (!BeginDraw(&d, model))
        return;
    for (const tagMSHNODE* n = d.pModel->pNodes; n; n = n->pNext)
    {
        // Culled nodes (-1 from the last update or placement) are skipped. The highlight node is
        // skipped because DrawMshHighlight draws it.
        if (n->iVisibility == -1 || n == d.pModel->pHighlight)
            continue;
        SetWorld(&n->Matrix);
        DrawNodeParts(&d, n, nullptr, needFlags);
    }
    EndDraw(&d);
}
} // namespace

tagMSHMESH* ParseMshMesh(const char* name, const u8* data, u32 size)
{
    // CPU only: no GL object exists yet when this returns.
    return ParseMeshWith(name, data, size, ReadHeader, ReadMshBody, FreeMshMesh);
}

bool CreateMshBuffers(tagMSHMESH* m)
{
    glGenBuffers(1, &m->Common.dwArrayBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m->Common.dwArrayBuffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)m->dwVertexCount * m->dwStride, m->pVertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // A name of 0 means GL gave no buffer. The loop still creates the other buffers, and
    // FreeMshMesh deletes whatever was made.
    bool ok = m->Common.dwArrayBuffer != 0;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        if (!n->dwIndexCount)
            continue;
        glGenBuffers(1, &n->dwElementBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, n->dwElementBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)n->dwIndexCount * 2, n->pIndices, GL_STATIC_DRAW);
        ok = ok && n->dwElementBuffer;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // CPU vertices and indices are freed even when a buffer failed; from here on the geometry
    // lives only in GL.
    FreeCpuArrays(m);
    return ok;
}

bool InitMshModel(const char* name, tagMSHMESH* m)
{
    // The scale read from the header is replaced by 1 here.
    m->Common.fScale = 1.0f;
    const f32 zero[4] = {0, 0, 0, 1};
    // RootMatrix is built at the origin with unit scale; every node's matrix below derives from
    // it.
    MatWorldRotY90(m->RootMatrix.m, zero, zero, 1.0f, 1.0f, 1.0f);
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        if (n->dwFlags & MSHNODE_ANIMATED)
        {
            // Animated nodes run until the header's animation end and start at root × frame 0, or
            // at the root alone when they have no frames.
            n->fLength = m->Common.fAnimEnd;
            n->Matrix = m->RootMatrix;
            if (n->pFrames && m->dwFrameCount)
                MatMultiply(m->RootMatrix.m, n->pFrames[0].m, n->Matrix.m);
        }
        else if ((n->dwFlags & MSHNODE_LOCATOR) && !n->dwVertexCount)
        {
            // A locator without vertices keeps its file matrix under the root, and its centre
            // becomes that matrix's translation.
            MatMultiply(m->RootMatrix.m, n->Matrix.m, n->Matrix.m);
            n->Centre = {n->Matrix.m[12], n->Matrix.m[13], n->Matrix.m[14], 1.0f};
        }
        else
            n->Matrix = m->RootMatrix;
        // Such locators skip UpdateNodeBounds so the centre set from the translation stays.
        if (!((n->dwFlags & MSHNODE_LOCATOR) && !n->dwVertexCount))
            UpdateNodeBounds(n, true);
        if (n->dwFlags & MSHNODE_HIGHLIGHT)
        {
            // With several highlight nodes the last one wins. Its centre height replaces the phase
            // read from the header.
            m->Common.dwFlags |= MESHF_HIGHLIGHT;
            m->pHighlight = n;
            m->fHighlightPhase = n->Centre.y;
        }
    }
    // The collision registry builds (or adopts from the cache) the node trees
    // once per model.
    if (!m->pCollision && pCollision)
        m->pCollision = pCollision->Build(name, m);
    // Collidable nodes: those the collision registry built a model for.
    MemFree(m->pCollidable);
    m->pCollidable = nullptr;
    m->dwCollidableCount = 0;
    if (!AllocZeroed(&m->pCollidable, m->dwNodeCount))
        return false;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
        if (n->pCollision && !(n->dwFlags & MSHNODE_NOCOLLISION))
            m->pCollidable[m->dwCollidableCount++] = n;
    // Render queues: a material's queue holds each node with a part of that
    // material once, so it needs as many entries as such nodes.
    u32* seen = nullptr;
    // seen[mat] holds n + 1 for the last node counted with that material, so 0 means none yet.
    // Node 0 with parts of materials 2, 2 and 5 adds one to the capacities of 2 and 5, and 2 to
    // entries.
    if (!AllocZeroed(&seen, m->dwMaterialCount))
        return false;
    for (u32 i = 0; i < m->dwMaterialCount; ++i)
    {
        tagMESHMATERIAL& mat = m->pMaterials[i];
        // Old queues are freed so a repeated call can rebuild them.
        MemFree(mat.pQueueA);
        MemFree(mat.pQueueB);
        mat.pQueueA = mat.pQueueB = nullptr;
        mat.dwQueueACount = mat.dwQueueBCount = mat.dwQueueCapacity = 0;
    }
    u64 entries = 0;
    for (u32 n = 0; n < m->dwNodeCount; ++n)
        for (u32 k = 0; k < m->pNodes[n].dwPartCount; ++k)
        {
            u32 mat = (u32)(m->pParts[m->pNodes[n].dwFirstPart + k].pMaterial - m->pMaterials);
            if (seen[mat] == n + 1)
                continue;
            seen[mat] = n + 1;
            ++m->pMaterials[mat].dwQueueCapacity;
            ++entries;
        }
    MemFree(seen);
    for (u32 i = 0; i < m->dwMaterialCount; ++i)
    {
        tagMESHMATERIAL& mat = m->pMaterials[i];
        // A node goes into A or B depending on its flags, so each queue gets the full capacity.
        if (!AllocZeroed(&mat.pQueueA, mat.dwQueueCapacity) || !AllocZeroed(&mat.pQueueB, mat.dwQueueCapacity))
            return false;
    }
    if (pLog)
        pLog->Printf(3, "  %s: Allocated %d bytes for render queues", name, (int)(entries * 2u * sizeof(void*)));
    return true;
}

static bool UploadMsh(tagMSHMESH* m)
{
    // Adapts the buffer creation to the upload slot of LoadMeshFile.
    return CreateMshBuffers(m);
}

tagMSHMESH* LoadMshMesh(const char* path)
{
    tagMSHMESH* m = LoadMeshFile(path, ParseMshMesh, UploadMsh, FreeMshMesh);
    // InitMshModel needs the model uploaded first; if it fails, the whole model is freed.
    if (m && !InitMshModel(path, m))
    {
        FreeMshMesh(m);
        return nullptr;
    }
    return m;
}

void FreeMshMesh(tagMSHMESH* m)
{
    if (!m)
        return;
    // GL buffers and textures are given back only while the renderer that made them is alive;
    // otherwise only memory is freed.
    bool alive = MeshGpuAlive(&m->Common);
    if (alive)
        ReleaseMeshTextures(m->pMaterials, m->dwMaterialCount);
    if (alive && m->Common.dwArrayBuffer)
        glDeleteBuffers(1, &m->Common.dwArrayBuffer);
    // Covers a model freed before upload, when the CPU arrays still exist.
    FreeCpuArrays(m);
    // The trees go before the collision arrays they were built over.
    if (m->pCollision && pCollision)
        pCollision->Free((tagCDMESHINFO*)m->pCollision);
    m->pCollision = nullptr;
    // Each node's element buffer is deleted only under the same liveness test.
    for (u32 i = 0; m->pNodes && i < m->dwNodeCount; ++i)
        if (alive && m->pNodes[i].dwElementBuffer)
            glDeleteBuffers(1, &m->pNodes[i].dwElementBuffer);
    for (u32 i = 0; m->pMaterials && i < m->dwMaterialCount; ++i)
    {
        MemFree(m->pMaterials[i].pQueueA);
        MemFree(m->pMaterials[i].pQueueB);
    }
    MemFree(m->pMaterials);
    MemFree(m->pParts);
    MemFree(m->pNodes);
    MemFree(m->pFrames);
    MemFree(m->pCollisionVertices);
    MemFree(m->pCollisionIndices);
    MemFree(m->pCollidable);
    MemFree(m);
}

void InterpolateMshFrame(const tagMSHMESH* m, const tagMSHNODE* n, f32 time, MATRIX4* out, u32 flags)
{
    u32 count = m->dwFrameCount;
    if (!n->pFrames || !count)
    {
        MatIdentity(out->m);
        return;
    }
    f32 ft = m->Common.fFrameTime;
    // The next frame wraps to 0 after the last one. Frame time 0.5 and time 1.2 with 4 frames give
    // q 2.4, f 2, g 3 and t 0.4; time 1.9 gives f 3, g 0 and t 0.8.
    u32 f = MeshFrameIndex(time, ft, count), g = (f + 1) % count;
    // The fraction of the way from frame f to g; 0 outside the frames.
    f32 q = ft > 0.0f ? time / ft : 0.0f;
    f32 t = (q >= 0.0f && std::isfinite(q)) ? q - floorf(q) : 0.0f;
    const MATRIX4& a = n->pFrames[f];
    const MATRIX4& b = n->pFrames[g];
    // With the slerp flag the rotation is blended between the frames; otherwise frame f's rotation
    // is used as it stands.
    if (flags & MSHNODE_SLERP)
    {
        QUATERNION qa, qb, qt;
        MatrixToQuat(qa, a.m);
        MatrixToQuat(qb, b.m);
        QuatSlerp(qt, qa, qb, t);
        QuatToMatrix(out->m, qt);
    }
    else
        *out = a;
    // The translation (elements 12 to 14) is always blended linearly.
    for (int i = 12; i < 15; ++i)
        out->m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
}

void UpdateMshMesh(tagMSHMESH* m, f32, const MATRIX4* world)
{
    if (!m || !world)
        return;
    // The queues are emptied and refilled on each update, so the queue draws show the state from
    // the last update.
    for (u32 i = 0; i < m->dwMaterialCount; ++i)
        m->pMaterials[i].dwQueueACount = m->pMaterials[i].dwQueueBCount = 0;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        // Placed nodes keep the matrix set by PlaceMshNodeAt; nodes without frames keep their
        // matrix too.
        if ((n->dwFlags & MSHNODE_ANIMATED) && !(n->dwFlags & MSHNODE_PLACED) && n->pFrames && m->dwFrameCount)
        {
            if (n->dwFlags & (MSHNODE_SLERP | MSHNODE_LERP))
            {
                MATRIX4 f;
                InterpolateMshFrame(m, n, n->fTime, &f, n->dwFlags);
                MatMultiply(world->m, f.m, n->Matrix.m);
            }
            else
                MatMultiply(world->m, n->pFrames[NodeFrame(m, n)].m, n->Matrix.m);
            // The centre follows the new pose, while the radius from InitMshModel is kept.
            UpdateNodeBounds(n, false);
        }
        // Every node is retested, including static ones, with its corners seen through its current
        // matrix.
        n->iVisibility = (n->dwFlags & MSHNODE_NEVERVISIBLE) ? -1 : IsMshNodeVisible(n, &n->Matrix);
        // The highlight node never enters a queue; DrawMshHighlight draws it separately.
        if (n->iVisibility != -1 && n != m->pHighlight)
            AppendToQueues(m, n);
    }
    // The phase grows by 0.1 × fFI and wraps after one full turn in radians.
    m->fHighlightPhase = fmodf(m->fHighlightPhase + 0.1f * fFI, 6.2831853f);
}

void AnimateMshMesh(tagMSHMESH* m)
{
    if (!m)
        return;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        // Only animated nodes that are not placed and play once or in a loop advance.
        if (!(n->dwFlags & MSHNODE_ANIMATED) || (n->dwFlags & MSHNODE_PLACED) ||
            !(n->dwFlags & (MSHNODE_ONCE | MSHNODE_LOOP)))
            continue;
        n->fTime += m->Common.fFrameTime * fFI;
        // Written as a negated comparison, so a NaN time counts as not yet at the end.
        if (!(n->fTime >= n->fLength))
            continue;
        if (n->dwFlags & MSHNODE_ONCE)
        {
            n->fTime = n->fLength;
            // A once-through animation stops at its last time and is marked finished, so it is
            // skipped from then on.
            n->dwFlags = (n->dwFlags & ~MSHNODE_ONCE) | MSHNODE_FINISHED;
        }
        else
            n->fTime = n->fLength > 0.0f ? fmodf(n->fTime, n->fLength) : 0.0f;
    }
}

i32 IsMshNodeVisible(const tagMSHNODE* n, const MATRIX4* m)
{
    MATRIX4 mm;
    // The node's corners are taken through matMain × the node matrix, the same way as the
    // whole-model test.
    MatMultiply(matMain.m, m->m, mm.m);
    return ClipMeshCorners(n->Corners, &mm);
}

i32 IsMshMeshVisible(const tagMSHMESH* m, const MATRIX4* world)
{
    // A null model or world counts as culled.
    if (!m || !world)
        return -1;
    MATRIX4 mw;
    MatMultiply(matMain.m, world->m, mw.m);
    return ClipMeshCorners(m->Corners, &mw);
}

void PlaceMshNodeAt(tagMSHMESH* m, tagMSHNODE* n, const MATRIX4* parent, const f32* target, const f32* angles)
{
    if (!m || !n || !parent)
        return;
    // The local matrix is the node's current frame, or identity without frames.
    const MATRIX4* frame = (n->pFrames && m->dwFrameCount) ? &n->pFrames[NodeFrame(m, n)] : nullptr;
    MATRIX4 local;
    MatIdentity(local.m);
    if (frame)
        local = *frame;
    if (angles)
    {
        const f32 zero[4] = {0, 0, 0, 1};
        MATRIX4 turn;
        MatWorldRotY90(turn.m, zero, angles, 1.0f, 1.0f, 1.0f);
        // The turn is applied before the frame (turn × frame), so the parent matrix comes outside
        // both.
        MatMultiply(turn.m, local.m, local.m);
    }
    MatMultiply(parent->m, local.m, n->Matrix.m);
    UpdateNodeBounds(n, false);
    if (target)
    {
        f32 lo[3], hi[3];
        Vec3TransformCoord(&n->Corners[0].x, lo, n->Matrix.m);
        Vec3TransformCoord(&n->Corners[4].x, hi, n->Matrix.m);
        // The centre moves to the target in x and z and sits half the box height above it in y.
        // For target y 5 and height 4 the centre ends at 7, so the box bottom rests on 5.
        n->Matrix.m[12] += target[0] - n->Centre.x;
        n->Matrix.m[13] += target[1] - n->Centre.y + fabsf(hi[1] - lo[1]) * 0.5f;
        n->Matrix.m[14] += target[2] - n->Centre.z;
        UpdateNodeBounds(n, false);
    }
    // MSHNODE_PLACED is not set here; UpdateMshMesh re-poses an animated node unless that flag is
    // set.
    n->iVisibility = (n->dwFlags & MSHNODE_NEVERVISIBLE) ? -1 : IsMshNodeVisible(n, &n->Matrix);
}

void PlaceMshNode(tagMSHMESH* m, tagMSHNODE* n, const MATRIX4* parent)
{
    PlaceMshNodeAt(m, n, parent, nullptr, nullptr);
}

void ResetMshNodeFlags(tagMSHMESH* m)
{
    // Restores the flags read from the file, undoing changes such as once → finished.
    for (tagMSHNODE* n = m ? m->pNodes : nullptr; n; n = n->pNext)
        n->dwFlags = n->dwInitialFlags;
}

tagMSHNODE* FindMshNode(const tagMSHMESH* m, const char* name)
{
    // Names compare ignoring case; the first match in list order wins. A null model or name gives
    // null.
    for (tagMSHNODE* n = m && name ? m->pNodes : nullptr; n; n = n->pNext)
        if (strcasecmp(n->szName, name) == 0)
            return n;
    return nullptr;
}

static bool OpaqueMaterial(u32 flags)
{
    // Picks the same materials as MaterialInPass with pass 0.
    return !(flags & (MESHMAT_PASS1 | MESHMAT_PASS2));
}

static bool SecondPassMaterial(u32 flags)
{
    // Picks the same materials as MaterialInPass with pass 1.
    return (flags & MESHMAT_PASS1) != 0;
}

void DrawMshNodes(void* model, f32, const MATRIX4*, u32, u32)
{
    // No flag filter: every part of each visible, non-highlight node.
    DrawVisibleNodes(model, 0);
}

void DrawMshNodesBit2(void* model, f32, const MATRIX4*, u32, u32)
{
    // Only parts whose material has the pass-1 bit.
    DrawVisibleNodes(model, MESHMAT_PASS1);
}

void DrawMshOpaqueQueue(void* model, f32, const MATRIX4*, u32, u32)
{
    DrawQueues(model, OpaqueMaterial);
}

void DrawMshQueueBit2(void* model, f32, const MATRIX4*, u32, u32)
{
    DrawQueues(model, SecondPassMaterial);
}

void DrawMshHighlight(void* model, f32, const MATRIX4*, u32, u32)
{
    tagMSHMESH* m = (tagMSHMESH*)model;
    if (!m || !m->pHighlight)
        return;
    tagMSHNODE* n = m->pHighlight;
    tagMSHDRAW d;
    if (n->iVisibility != -1 && BeginDraw(&d, model))
    {
        // With a highlight colour the per-vertex colour array is switched off and one constant
        // colour is used, with its bytes taken in memory order.
        if (m->dwHighlightColour)
        {
            EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_TEXCOORD0, 0);
            const u8* c = (const u8*)&m->dwHighlightColour;
            glVertexAttrib4f(ATTR_COLOR0, c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
        }
        tagRENDERSTATE saved, b;
        GetRenderState(&saved);
        b = saved;
        // Blend mode 1 with depth writes off; the saved state is re-applied after the draw.
        b.dwBlendMode = 1;
        b.bDepthWrite = 0;
        ApplyRenderState(&b);
        // The y translation is replaced, not offset, by a bob between −0.1 and 0.1.
        n->Matrix.m[13] = sinf(m->fHighlightPhase) * 0.1f;
        SetWorld(&n->Matrix);
        // The sparkle is the sky's water texture at the sparkle frame;
        // without a sky, or without a water texture in that slot, the parts
        // keep their own textures.
        DrawNodeParts(&d, n, nullptr, 0, SparkleTexture());
        ApplyRenderState(&saved);
        EndDraw(&d);
    }
    // The frame steps on the seventh game-clock tick after the last step.
    u32 now = pGameClock ? pGameClock->dwTime : 0;
    // A clock that went back below the stamp resets it, so stepping resumes instead of stalling.
    if (now < dwSparkleTime)
        dwSparkleTime = 0;
    if (now > dwSparkleTime + 6)
    {
        dwSparkleTime = now;
        // The modulo uses the current sky's count, which can change between calls; SparkleTexture
        // checks the slot again.
        dwSparkleFrame = (dwSparkleFrame + 1) % SparkleFrameCount();
    }
}
