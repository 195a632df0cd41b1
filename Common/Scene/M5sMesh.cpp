/*
 * Reads, bakes, uploads and draws .m5s skinned meshes. Parsing widens each 44-byte file vertex to
 * a 52-byte GPU vertex with a derived fourth weight and fixed palette slots. It then reads 64-byte
 * parts with bone indices, nodes with per-frame matrices, and per-bone frame and inverse-bind
 * matrices. Upload bakes the axis change and scale into the node and bone frame matrices, builds
 * one vertex buffer and frees the CPU arrays. Drawing picks the frame from time; each visible node
 * either loads a four-slot bone palette per part for the skinning program or is drawn rigidly.
 */
#include "Scene/M5sMesh.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"
#include "Render/VertexBuffer.h"

#include <cstring>

f32 ClampM5sWeight(f32 w)
{
    u32 bits;
    // Testing the bits lets negative zero and not-a-number with the sign bit set go to 0, and any
    // other not-a-number go to 1, where a float compare would pass them through.
    memcpy(&bits, &w, 4);
    if (bits & 0x80000000u)
        return 0.0f;
    if (bits > 0x3F800000u)
        return 1.0f;
    return w;
}

static bool ReadM5sVertices(const char* name, BoundedReader* r, tagM5SMESH* model)
{
    // Each file vertex is 44 bytes (11 floats), smaller than the 52-byte stored vertex.
    if (!r->Fits(model->dwVertexCount, 44))
        return MeshReject(name, "vertex count exceeds the data");
    if (!AllocZeroed(&model->pVertices, model->dwVertexCount))
        return false;
    for (u32 i = 0; i < model->dwVertexCount; ++i)
    {
        // Position, weights 1 to 3, normal, texture coordinate.
        f32 f[11];
        r->Read(f, 44);
        tagM5SVERTEX& v = model->pVertices[i];
        memcpy(v.Position, f, 12);
        memcpy(v.Normal, f + 6, 12);
        memcpy(v.TexCoord, f + 9, 8);
        v.Weights[0] = f[3];
        v.Weights[1] = f[4];
        v.Weights[2] = f[5];
        // The fourth weight makes the four sum to 1 before clamping; file weights 0.5, 0.3 and 0.3
        // give -0.1, which clamps to 0, so the stored weights then sum to 1.1.
        v.Weights[3] = 1.0f - (f[4] + f[3] + f[5]);
        for (int k = 0; k < 4; ++k)
        {
            v.Weights[k] = ClampM5sWeight(v.Weights[k]);
            // Weight k always uses palette slot k, which DrawSkinnedNode fills for each part.
            v.Bones[k] = (u8)k;
        }
    }
    return true;
}

static bool ReadM5sBones(const char* name, BoundedReader* r, tagM5SMESH* model)
{
    u64 frameMats = (u64)model->dwFrameCount * model->dwBoneCount;
    // The second check covers the frame matrices plus the inverse-bind matrices read right after
    // them, 64 bytes each.
    if (!r->Fits(frameMats, 64) || !r->Fits(frameMats + model->dwBoneCount, 64))
        return MeshReject(name, "bone matrices exceed the data");
    if (!AllocZeroed(&model->pFrameMatrices, frameMats) || !AllocZeroed(&model->pInvBind, model->dwBoneCount))
        return false;
    r->ReadMatrices(model->pFrameMatrices, (u32)frameMats);
    r->ReadMatrices(model->pInvBind, model->dwBoneCount);
    // A short read in either matrix block leaves the reader failed, and this rejects the mesh.
    return !r->Failed();
}

static bool ReadM5sHeader(BoundedReader* r, tagM5SMESH* model)
{
    return ReadMeshHeader(r, model) && r->ReadU32(&model->dwNodeCount) && r->ReadU32(&model->dwBoneCount) && r->ReadU32(&model->dwFrameCount) &&
           r->Skip(32 + 64);
}

static bool ReadM5sBody(const char* name, BoundedReader* r, tagM5SMESH* model)
{
    // Parts are 64 bytes here and carry bone indices, checked against the bone count from the
    // header; the bone matrices come last in the body.
    return ReadMeshMaterialsAndParts(name, r, model, 64, model->dwBoneCount) && ReadM5sVertices(name, r, model) &&
           ReadMeshIndices(name, r, model) && CheckMeshFrameCount(name, &model->Common, model->dwFrameCount) &&
           ReadMeshNodes(name, r, model->dwNodeCount, model->dwFrameCount, model->dwPartCount, &model->pNodes,
                         &model->pNodeFrames) &&
           ReadM5sBones(name, r, model);
}

tagM5SMESH* ParseM5sMesh(const char* name, const u8* data, u32 size)
{
    return ParseMeshWith(name, data, size, ReadM5sHeader, ReadM5sBody, FreeM5sMesh);
}

tagM5SMESH* LoadM5sMesh(const char* path)
{
    return LoadMeshFile(path, ParseM5sMesh, CreateM5sGpuMesh, FreeM5sMesh);
}

void FreeM5sMesh(tagM5SMESH* model)
{
    if (!model)
        return;
    // When the model's generation differs from the renderer's, the buffer handles are zeroed so
    // DeleteVertexBuffer is not given names from an older renderer generation.
    if (model->pMesh && !MeshGpuAlive(&model->Common))
        model->pMesh->dwVBO = model->pMesh->dwIBO = 0;
    DeleteVertexBuffer(model->pMesh);
    FreeMeshBase(model);
    MemFree(model->pNodes);
    MemFree(model->pNodeFrames);
    MemFree(model->pFrameMatrices);
    MemFree(model->pInvBind);
    MemFree(model->pVertices);
    MemFree(model);
}

void BakeM5sMesh(tagM5SMESH* model)
{
    if (!model || (model->Common.dwFlags & MESHF_BAKED))
        return;
    MATRIX4 m;
    MeshBakeMatrix(&model->Common, &m);
    BakeMatrices(model->pNodeFrames, (u64)model->dwNodeCount * model->dwFrameCount, &m);
    // Bone frame matrices are baked but inverse-bind matrices are not, so in the palette product
    // frame × inverse-bind the bake sits only on the left.
    BakeMatrices(model->pFrameMatrices, (u64)model->dwFrameCount * model->dwBoneCount, &m);
    BakeMeshBox(model, &m);
    model->Common.dwFlags |= MESHF_BAKED;
}

bool CreateM5sGpuMesh(tagM5SMESH* model)
{
    BakeM5sMesh(model);
    // Position 0, weights 32, palette 48, normal 12, texture coordinate 24.
    model->pMesh = CreateVertexBuffer(0x6B, model->pVertices, 0, 32, 48, 12, 24, 0, 0, 0, 52, model->dwVertexCount,
                                      model->pIndices, model->dwIndexCount, 0);
    // The CPU arrays are freed and nulled once the buffer is made, so FreeM5sMesh does not free
    // them again.
    MemFree(model->pVertices);
    MemFree(model->pIndices);
    model->pVertices = nullptr;
    model->pIndices = nullptr;
    // A null buffer makes the load fail; the CPU arrays are already gone either way.
    return model->pMesh != nullptr;
}

// The skinned parts: the skinning program applies the world-view matrix
// after the bone palette, so the palette holds the model-space pose (frame
// matrix of the bone × its inverse bind matrix) and the world goes in
// through SetWorld. Slots without a bone take the node's own matrix.
static void DrawSkinnedNode(const tagMESHDRAW* d, const tagM5SMESH* model, const tagM5SNODE* node,
                            const MATRIX4* world, u32 frame)
{
    SelectSkinning(1);
    SetWorld(world);
    const MATRIX4* rigid = MeshNodeFrame(node, frame);
    for (u32 i = 0; i < node->dwPartCount; ++i)
    {
        const tagM5SPART& p = model->pParts[node->dwFirstPart + i];
        if (!MaterialInPass(p.pMaterial->dwFlags, dwRenderPass))
            continue;
        for (u32 s = 0; s < 4; ++s)
        {
            // Slots past the part's bone count and slots holding -1 both take the node's rigid
            // matrix.
            i32 b = s < p.dwBoneCount ? p.BoneIndex[s] : -1;
            if (b < 0)
            {
                SetBoneMatrix(s, rigid);
                continue;
            }
            MATRIX4 bone;
            // Frame-major lookup: with 10 bones, frame 2 and bone 3 give entry 23. With no frame
            // matrices the inverse-bind matrix alone is the palette entry.
            if (model->pFrameMatrices)
                MatMultiply(model->pFrameMatrices[(size_t)frame * model->dwBoneCount + (u32)b].m,
                            model->pInvBind[b].m, bone.m);
            else
                bone = model->pInvBind[b];
            SetBoneMatrix(s, &bone);
        }
        DrawMeshPart(d, &p);
    }
}

void DrawM5sMesh(tagM5SMESH* model, f32 time, const MATRIX4* world)
{
    if (!model || !world || !model->pMesh)
        return;
    // This format owns its vertex buffer object, so it binds that buffer instead of calling
    // BindMeshBuffers like the other formats.
    BindVertexBuffer(model->pMesh);
    EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_NORMAL | VTX_ATTR_TEXCOORD0, 0);
    u32 frame = MeshFrameIndex(time, model->Common.fFrameTime, model->dwFrameCount);
    tagMESHDRAW d;
    BeginMeshDraw(&d);
    for (const tagM5SNODE* n = model->pNodes; n; n = n->pNext)
    {
        if (n->dwFlags & MESHNODE_HIDDEN)
            continue;
        if (n->dwFlags & MESHNODE_SKINNED)
            DrawSkinnedNode(&d, model, n, world, frame);
        else
        {
            // Skinning is switched off for each rigid node because a preceding skinned node leaves
            // it on.
            SelectSkinning(0);
            DrawRigidMeshNode(&d, model, n, world, frame);
        }
    }
    // Reset after the loop so whatever draws next starts with the basic program.
    SelectSkinning(0);
    EndMeshDraw(&d);
}

MESH_CALLBACKS_DEFINE(M5s, tagM5SMESH)
