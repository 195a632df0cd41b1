/*
 * Reads, bakes, uploads and draws .m3s models: the .m2s vertex and index path plus rigid nodes,
 * each with one matrix per animation frame. The header reader takes the node and frame counts that
 * size the node read. The body reader checks that the frame count equals animation end over frame
 * time before reading nodes and matrices. Baking changes only the node matrices and the box.
 * Drawing picks one frame from time and places each visible node by world times its matrix for
 * that frame.
 */
#include "Scene/M3sMesh.h"
#include "Core/MemoryManager.h"

static bool ReadM3sHeader(BoundedReader* r, tagM3SMESH* model)
{
    // The node and frame counts must come from the header because ReadM3sBody sizes the node
    // records and the shared matrix array by them.
    return ReadMeshHeader(r, model) && r->ReadU32(&model->dwNodeCount) && r->ReadU32(&model->dwFrameCount) && r->Skip(36);
}

static bool ReadM3sBody(const char* name, BoundedReader* r, tagM3SMESH* model)
{
    // The frame count is checked before the nodes, so a header whose count disagrees with its
    // timing is rejected before any node memory is taken.
    return ReadMeshMaterialsAndParts(name, r, model, 32, 0) && ReadMeshVertices(name, r, model, &model->pVertices) &&
           ReadMeshIndices(name, r, model) && CheckMeshFrameCount(name, &model->Common, model->dwFrameCount) &&
           ReadMeshNodes(name, r, model->dwNodeCount, model->dwFrameCount, model->dwPartCount, &model->pNodes,
                         &model->pNodeFrames);
}

tagM3SMESH* ParseM3sMesh(const char* name, const u8* data, u32 size)
{
    return ParseMeshWith(name, data, size, ReadM3sHeader, ReadM3sBody, FreeM3sMesh);
}

tagM3SMESH* LoadM3sMesh(const char* path)
{
    return LoadMeshFile(path, ParseM3sMesh, CreateM3sBuffers, FreeM3sMesh);
}

void FreeM3sMesh(tagM3SMESH* model)
{
    if (!model)
        return;
    FreeMeshBase(model);
    MemFree(model->pVertices);
    MemFree(model->pNodes);
    MemFree(model->pNodeFrames);
    MemFree(model);
}

void BakeM3sMesh(tagM3SMESH* model)
{
    if (!model || (model->Common.dwFlags & MESHF_BAKED))
        return;
    MATRIX4 m;
    MeshBakeMatrix(&model->Common, &m);
    // The product is taken in u64 so node count × frame count cannot wrap in 32 bits.
    BakeMatrices(model->pNodeFrames, (u64)model->dwNodeCount * model->dwFrameCount, &m);
    BakeMeshBox(model, &m);
    model->Common.dwFlags |= MESHF_BAKED;
}

bool CreateM3sBuffers(tagM3SMESH* model)
{
    BakeM3sMesh(model);
    return UploadMeshBuffers(model, &model->pVertices);
}

void DrawM3sMesh(tagM3SMESH* model, f32 time, const MATRIX4* world)
{
    if (!model || !world)
        return;
    BindMeshBuffers(&model->Common);
    // The frame index wraps over the frame count; a model with no frames always draws frame 0.
    u32 frame = MeshFrameIndex(time, model->Common.fFrameTime, model->dwFrameCount);
    tagMESHDRAW d;
    BeginMeshDraw(&d);
    for (const tagM3SNODE* n = model->pNodes; n; n = n->pNext)
        if (!(n->dwFlags & MESHNODE_HIDDEN))
            DrawRigidMeshNode(&d, model, n, world, frame);
    EndMeshDraw(&d);
}

MESH_CALLBACKS_DEFINE(M3s, tagM3SMESH)
