/*
 * Shared code for the .m2s, .m3s and .m5s loaders and drawers. The readers take a BoundedReader
 * placed after the format tag. Each array reader checks count × record size against the remaining
 * data before allocating and rejects out-of-range indices with a logged message. Nodes are linked
 * to their slices of one shared frame-matrix array. The bake helpers build a matrix from the axis
 * flag and scale and apply it to boxes and matrix arrays. Drawing starts with BeginMeshDraw saving
 * the front face; DrawMeshElements sets the face per material, and EndMeshDraw unbinds the buffers
 * and restores the saved face.
 */
#include "Scene/MeshCommon.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Render/Lighting.h"
#include "Render/RenderState.h"
#include "Render/Texture.h"
#include "Render/VertexBuffer.h"
#include "Scene/BoundedReader.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstring>

namespace
{
void SetFrontFace(u32 face)
{
    // Returning early when the face already matches avoids reading and reapplying the whole render
    // state for every part.
    if (face == RenderState.dwFrontFace)
        return;
    // The full state block is read back and reapplied with only the front face changed.
    tagRENDERSTATE b;
    GetRenderState(&b);
    b.dwFrontFace = face;
    ApplyRenderState(&b);
}
} // namespace

bool MeshReject(const char* name, const char* why)
{
    // Always returns false, so a reader can log and fail in one step with return MeshReject(...).
    if (pLog)
        pLog->Printf(3, "%s: NOT a valid mesh (%s)", name ? name : "mesh", why);
    return false;
}

bool ReadMeshHeader(BoundedReader* r, tagMESHBASE* base)
{
    tagMESHCOMMON& c = base->Common;
    // Single reads are not checked one by one; a short header leaves the reader failed, and the
    // final Failed test rejects it.
    r->Skip(12);
    r->ReadU32(&c.dwFlags);
    r->ReadF32(&c.fScale);
    r->Read(c.BoxMin, 12);
    r->Read(c.BoxMax, 12);
    r->ReadF32(&c.fAnimStart);
    r->ReadF32(&c.fAnimEnd);
    r->ReadF32(&c.fFrameTime);
    r->Skip(8); // buffer slots
    // These eight corners are replaced by BakeMeshBox, which rebuilds them from the baked box.
    r->ReadVectors(base->Corners, 8);
    r->Skip(128);
    r->ReadU32(&base->dwVertexCount);
    r->ReadU32(&base->dwIndexCount);
    r->Skip(4);
    r->ReadU32(&base->dwMaterialCount);
    r->ReadU32(&base->dwPartCount);
    return !r->Failed();
}

bool ReadMeshMaterialsAndParts(const char* name, BoundedReader* r, tagMESHBASE* base, u32 partSize, u32 boneCount)
{
    // Count × record size is tested against the remaining bytes before allocating, so a huge count
    // is rejected without a huge allocation.
    if (!r->Fits(base->dwMaterialCount, MESH_FILE_MATERIAL_SIZE))
        return MeshReject(name, "material count exceeds the data");
    if (!AllocZeroed(&base->pMaterials, base->dwMaterialCount))
        return false;
    for (u32 i = 0; i < base->dwMaterialCount; ++i)
        ReadMeshMaterial(r, i, &base->pMaterials[i]);

    if (!r->Fits(base->dwPartCount, partSize))
        return MeshReject(name, "part count exceeds the data");
    if (!AllocZeroed(&base->pParts, base->dwPartCount))
        return false;
    for (u32 i = 0; i < base->dwPartCount; ++i)
    {
        // Sized for the largest part record; partSize is 32 or 64 at the shown call sites.
        u8 raw[64];
        r->Read(raw, partSize);
        tagMESHPART& p = base->pParts[i];
        u32 material = MeshU32At(raw);
        // A material index at or past the count would point outside pMaterials.
        if (material >= base->dwMaterialCount)
            return MeshReject(name, "part material out of range");
        p.pMaterial = &base->pMaterials[material];
        p.dwType = MeshU32At(raw + 4);
        p.dwFirstIndex = MeshU32At(raw + 16);
        p.dwIndexCount = MeshU32At(raw + 20);
        p.dwPrimCount = MeshU32At(raw + 24);
        p.dwTriCount = MeshU32At(raw + 28);
        // Type 4 parts take their counts from the index count: 30 indices give 10 primitives and
        // 10 triangles.
        if (p.dwType == 4)
            p.dwPrimCount = p.dwTriCount = p.dwIndexCount / 3;
        // Every part is drawn as a list of primitive count × 3 indices.
        if ((u64)p.dwFirstIndex + (u64)p.dwPrimCount * 3u > base->dwIndexCount)
            return MeshReject(name, "part indices out of range");
        // All four slots default to -1, so parts with no bone data leave every palette slot to the
        // node's rigid matrix.
        for (int b = 0; b < 4; ++b)
            p.BoneIndex[b] = -1;
        if (partSize < 64)
            continue;
        // In a 64-byte part the bone count sits at offset 32 and four i32 bone indices at offset
        // 48.
        p.dwBoneCount = MeshU32At(raw + 32);
        if (p.dwBoneCount > 4)
            return MeshReject(name, "part with more than 4 bones");
        memcpy(p.BoneIndex, raw + 48, 16);
        // Only the first dwBoneCount indices are checked; -1 is allowed and means the slot has no
        // bone.
        for (u32 b = 0; b < p.dwBoneCount; ++b)
            if (p.BoneIndex[b] != -1 && (p.BoneIndex[b] < 0 || (u32)p.BoneIndex[b] >= boneCount))
                return MeshReject(name, "part bone out of range");
    }
    return true;
}

bool ReadMeshVertices(const char* name, BoundedReader* r, tagMESHBASE* base, tagMESHVERTEX** out)
{
    // The records are copied in one block, so the file stride is taken as sizeof(tagMESHVERTEX).
    if (!r->Fits(base->dwVertexCount, sizeof(tagMESHVERTEX)))
        return MeshReject(name, "vertex count exceeds the data");
    if (!AllocZeroed(out, base->dwVertexCount))
        return false;
    r->Read(*out, base->dwVertexCount * (u32)sizeof(tagMESHVERTEX));
    return true;
}

bool ReadMeshIndices(const char* name, BoundedReader* r, tagMESHBASE* base)
{
    if (!r->Fits(base->dwIndexCount, 2))
        return MeshReject(name, "index count exceeds the data");
    if (!AllocZeroed(&base->pIndices, base->dwIndexCount))
        return false;
    r->Read(base->pIndices, base->dwIndexCount * 2u);
    // Each 16-bit index is checked against the vertex count from the header.
    for (u32 i = 0; i < base->dwIndexCount; ++i)
        if (base->pIndices[i] >= base->dwVertexCount)
            return MeshReject(name, "vertex index out of range");
    return true;
}

bool CheckMeshFrameCount(const char* name, const tagMESHCOMMON* c, u32 frameCount)
{
    // With no animation (frame time or end not positive) the expected count is 0.
    u32 frames = 0;
    if (c->fFrameTime > 0.0f && c->fAnimEnd > 0.0f)
    {
        // End 2.0 with frame time 0.25 gives 8 frames; end 1.0 with frame time 0.3 gives
        // floor(3.33) = 3.
        f32 q = c->fAnimEnd / c->fFrameTime;
        // The negated compare also rejects not-a-number and quotients too large for u32.
        if (!(q < 4294967296.0f))
            return MeshReject(name, "frame count out of range");
        frames = (u32)floorf(q);
    }
    if (frames != frameCount)
        return MeshReject(name, "frame count differs from animation end / frame time");
    return true;
}

bool ReadMeshNodes(const char* name, BoundedReader* r, u32 nodeCount, u32 frameCount, u32 partCount,
                   tagMESHNODE** nodesOut, MATRIX4** framesOut)
{
    // Each node record is 96 bytes followed by its frame matrices at 64 bytes each; the u64 keeps
    // the per-node size from wrapping.
    if (!r->Fits(nodeCount, 96u + (u64)frameCount * 64u))
        return MeshReject(name, "node count exceeds the data");
    if (!AllocZeroed(nodesOut, nodeCount) || !AllocZeroed(framesOut, (u64)nodeCount * frameCount))
        return false;
    for (u32 i = 0; i < nodeCount; ++i)
    {
        u8 raw[96];
        r->Read(raw, sizeof(raw));
        tagMESHNODE& n = (*nodesOut)[i];
        n.dwFlags = MeshU32At(raw);
        n.dwFirstPart = MeshU32At(raw + 4);
        n.dwPartCount = MeshU32At(raw + 8);
        // The name is copied at fixed length and then terminated, so szName must hold
        // MESH_NAME_LEN + 1 bytes.
        memcpy(n.szName, raw + 32, MESH_NAME_LEN);
        n.szName[MESH_NAME_LEN] = 0;
        // The sum is taken in u64 so first part + count cannot wrap below the part count.
        if ((u64)n.dwFirstPart + n.dwPartCount > partCount)
            return MeshReject(name, "node parts out of range");
        // Without frames pFrames stays null, and MeshNodeFrame then returns the identity.
        if (frameCount)
        {
            // Node i owns matrices i × frameCount onward in the shared array, so one BakeMatrices
            // call covers every node.
            n.pFrames = *framesOut + (size_t)i * frameCount;
            r->ReadMatrices(n.pFrames, frameCount);
        }
        // Nodes are chained in file order; the null pNext on the last one ends the draw loops.
        n.pNext = i + 1 < nodeCount ? &(*nodesOut)[i + 1] : nullptr;
    }
    return true;
}

bool MeshGpuAlive(const tagMESHCOMMON* c)
{
    // AllocMeshModel stamps the generation; a mismatch means the model's GL objects belong to an
    // earlier renderer generation.
    return c->dwGeneration == dwRendererGeneration;
}

void FreeMeshBase(tagMESHBASE* base)
{
    // Buffer names from an earlier generation are zeroed so glDeleteBuffers never sees them;
    // textures are released only while the generation matches.
    if (!MeshGpuAlive(&base->Common))
        base->Common.dwArrayBuffer = base->Common.dwElementBuffer = 0;
    else
        ReleaseMeshTextures(base->pMaterials, base->dwMaterialCount);
    if (base->Common.dwArrayBuffer)
        glDeleteBuffers(1, &base->Common.dwArrayBuffer);
    if (base->Common.dwElementBuffer)
        glDeleteBuffers(1, &base->Common.dwElementBuffer);
    // Handles and pointers are zeroed afterwards, so a second call finds no buffers to delete.
    base->Common.dwArrayBuffer = base->Common.dwElementBuffer = 0;
    MemFree(base->pMaterials);
    MemFree(base->pParts);
    MemFree(base->pIndices);
    base->pMaterials = nullptr;
    base->pParts = nullptr;
    base->pIndices = nullptr;
}

u32 MeshFrameIndex(f32 time, f32 frameTime, u32 frameCount)
{
    // Zero frames, or a frame time that is not positive or is not-a-number, select frame 0.
    if (!frameCount || !(frameTime > 0.0f))
        return 0;
    f32 q = time / frameTime;
    // Negative, not-a-number and infinite quotients also select frame 0.
    if (!(q >= 0.0f) || std::isinf(q))
        return 0;
    // Frames wrap: time 1.0, frame time 0.25 and 3 frames give floor(4) mod 3 = 1. The fmod runs
    // in f64, so quotients beyond u32 range wrap before the cast.
    return (u32)fmod(floor((f64)q), (f64)frameCount);
}

const MATRIX4* MeshNodeFrame(const tagMESHNODE* node, u32 frame)
{
    static const MATRIX4 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    return node->pFrames ? &node->pFrames[frame] : &identity;
}

void MeshBakeMatrix(const tagMESHCOMMON* c, MATRIX4* out)
{
    // MESHF_AXISY90 models need only a quarter turn about Y; the others get the product of a −90°
    // turn about Y and a +90° turn about X.
    if (c->dwFlags & MESHF_AXISY90)
        MatRotationY(out->m, MATH_HALF_PI);
    else
    {
        MATRIX4 ry, rx;
        MatRotationY(ry.m, -MATH_HALF_PI);
        MatRotationX(rx.m, MATH_HALF_PI);
        MatMultiply(ry.m, rx.m, out->m);
    }
    // Only the first 12 of the 16 entries take the scale; the last four stay as the rotation built
    // them.
    for (int i = 0; i < 12; ++i)
        out->m[i] *= c->fScale;
}

void BakeMeshBox(tagMESHBASE* base, const MATRIX4* m)
{
    f32* lo = base->Common.BoxMin;
    f32* hi = base->Common.BoxMax;
    // Both box corners are turned and then min and max are taken again per axis, because the turn
    // can flip an axis: an axis whose min -1 and max 2 come out as 1 and -2 is stored as -2 and 1.
    f32 a[3] = {lo[0], lo[1], lo[2]}, b[3] = {hi[0], hi[1], hi[2]};
    Vec3TransformNormal(a, m->m);
    Vec3TransformNormal(b, m->m);
    for (int i = 0; i < 3; ++i)
    {
        lo[i] = fminf(a[i], b[i]);
        hi[i] = fmaxf(a[i], b[i]);
    }
    // Corner order: which of min (0) or max (1) each corner takes per axis.
    static const u8 pick[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                                  {1, 1, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}};
    // The corners are rebuilt from the baked box, replacing the ones read from the file; their w
    // is not touched.
    for (int c = 0; c < 8; ++c)
    {
        VECTOR4& v = base->Corners[c];
        v.x = pick[c][0] ? hi[0] : lo[0];
        v.y = pick[c][1] ? hi[1] : lo[1];
        v.z = pick[c][2] ? hi[2] : lo[2];
    }
}

void BakeMatrices(MATRIX4* mats, u64 count, const MATRIX4* m)
{
    // m is the left factor, so each stored matrix becomes m × matrix.
    for (u64 i = 0; i < count; ++i)
        MatMultiply(m->m, mats[i].m, mats[i].m);
}

i32 ClipMeshCorners(const VECTOR4* corners, const MATRIX4* m)
{
    // Any bit in dwClipAnd means all eight corners are outside one plane (-1); any bit in dwClipOr
    // means the box crosses a plane (0); otherwise it is fully inside (2).
    ClipOutcodes(m->m, &corners[0].x, 8);
    if (dwClipAnd)
        return -1;
    return dwClipOr ? 0 : 2;
}

i32 IsMeshBoxVisible(const tagMESHBASE* base, const MATRIX4* world)
{
    // Null arguments count as not visible.
    if (!base || !world)
        return -1;
    MATRIX4 mw;
    MatMultiply(matMain.m, world->m, mw.m);
    return ClipMeshCorners(base->Corners, &mw);
}

void BeginMeshDraw(tagMESHDRAW* d)
{
    // The face in effect at the start is saved so parts after a two-sided one, and EndMeshDraw,
    // can return to it.
    d->dwStartFace = RenderState.dwFrontFace;
}

void DrawMeshElements(const tagMESHDRAW* d, const tagMESHMATERIAL* m, u32 mode, u32 count, u32 first, u32 triangles)
{
    // Two-sided materials set front face 0; every other part sets the saved face, so one part's
    // face setting does not carry into the next.
    SetFrontFace((m->dwFlags & MESHMAT_TWOSIDED) ? 0u : d->dwStartFace);
    BindTexture(0, m->hTex);
    // The offset is in bytes: with 16-bit indices, first index 10 starts at byte 20.
    glDrawElements(mode, (GLsizei)count, GL_UNSIGNED_SHORT, (const void*)((uintptr_t)first * 2u));
    RenderState.dwTriangles += triangles;
}

void DrawMeshPart(const tagMESHDRAW* d, const tagMESHPART* part)
{
    // Parts whose material is not in the current render pass are skipped.
    if (MaterialInPass(part->pMaterial->dwFlags, dwRenderPass))
        DrawMeshElements(d, part->pMaterial, GL_TRIANGLES, part->dwPrimCount * 3u, part->dwFirstIndex,
                         part->dwTriCount);
}

void EndMeshDraw(const tagMESHDRAW* d)
{
    // Both bindings are cleared so later draws do not source vertices or indices from this mesh's
    // buffers.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    SetFrontFace(d->dwStartFace);
}

void BindMeshBuffers(const tagMESHCOMMON* c)
{
    glBindBuffer(GL_ARRAY_BUFFER, c->dwArrayBuffer);
    // Stride 32: position at byte 0, normal at 12 and texture coordinate at 24, on attribute slots
    // 0, 1 and 3.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, (const void*)0);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, (const void*)12);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 32, (const void*)24);
    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_NORMAL | VTX_ATTR_TEXCOORD0, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c->dwElementBuffer);
}

void DrawMeshTinted(PFNMESHDRAW draw, void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags)
{
    // With bit 0x20000 set in flags the colour is neither applied nor reset.
    bool tint = !(flags & 0x20000);
    if (tint)
        SetColourPacked(colour);
    draw(model, time, world, colour, flags);
    // The colour is reset after the draw so it does not carry into later draws.
    if (tint)
        SetColour(nullptr);
}

bool UploadMeshBuffers(tagMESHBASE* base, tagMESHVERTEX** vertices)
{
    tagMESHCOMMON& c = base->Common;
    glGenBuffers(1, &c.dwArrayBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, c.dwArrayBuffer);
    // 32-byte vertices and 16-bit indices, matching the strides used by BindMeshBuffers and
    // DrawMeshElements.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)base->dwVertexCount * 32, *vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenBuffers(1, &c.dwElementBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.dwElementBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)base->dwIndexCount * 2, base->pIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The CPU arrays are freed and nulled whether or not GL returned names, so the model's free
    // function does not free them again.
    MemFree(*vertices);
    MemFree(base->pIndices);
    *vertices = nullptr;
    base->pIndices = nullptr;
    // Success needs both buffer names to be non-zero.
    return c.dwArrayBuffer && c.dwElementBuffer;
}

void* AllocMeshZeroed(size_t size)
{
    return MemCalloc(size);
}

u32 MeshU32At(const u8* p)
{
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

f32 MeshF32At(const u8* p)
{
    f32 v;
    memcpy(&v, p, 4);
    return v;
}

void* AllocMeshModel(size_t size)
{
    void* p = MemAllocAligned(16, size);
    if (p)
    {
        memset(p, 0, size);
        // Every model begins with the common block.
        ((tagMESHCOMMON*)p)->dwGeneration = dwRendererGeneration;
    }
    return p;
}

u8* ReadMeshFile(const char* path, u32* size)
{
    *size = 0;
    // The size is zeroed first, so callers see 0 when there is no file layer or no path.
    return (pXFile && path) ? pXFile->ReadAll(path, size) : nullptr;
}

void FreeMeshFile(u8* data)
{
    MemFree(data);
}

void DrawRigidMeshNode(const tagMESHDRAW* d, const tagMESHBASE* base, const tagMESHNODE* node,
                       const MATRIX4* world, u32 frame)
{
    MATRIX4 w;
    // World × the node's frame matrix places the node, and SetWorld applies that to every part of
    // the node.
    MatMultiply(world->m, MeshNodeFrame(node, frame)->m, w.m);
    SetWorld(&w);
    for (u32 i = 0; i < node->dwPartCount; ++i)
        DrawMeshPart(d, &base->pParts[node->dwFirstPart + i]);
}
