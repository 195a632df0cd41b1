/*
 * Loads, bakes, uploads and draws .m2s meshes by plugging format-specific header and body readers
 * into the shared mesh helpers. ParseM2sMesh yields a model holding CPU vertex and index arrays.
 * CreateM2sBuffers bakes the axis change and scale into those vertices once, then hands them to
 * UploadMeshBuffers, which frees them. DrawM2sMesh binds the GL buffers made by that upload step
 * and draws every part in order.
 */
#include "Scene/M2sMesh.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"

static bool ReadM2sHeader(BoundedReader* r, tagM2SMESH* model)
{
    // The 44 bytes after the common header are not read by this format; skipping them puts the
    // reader at the materials.
    return ReadMeshHeader(r, model) && r->Skip(44);
}

static bool ReadM2sBody(const char* name, BoundedReader* r, tagM2SMESH* model)
{
    // Parts are 32 bytes and carry no bone indices, hence the bone count of 0.
    return ReadMeshMaterialsAndParts(name, r, model, 32, 0) && ReadMeshVertices(name, r, model, &model->pVertices) &&
           ReadMeshIndices(name, r, model);
}

tagM2SMESH* ParseM2sMesh(const char* name, const u8* data, u32 size)
{
    return ParseMeshWith(name, data, size, ReadM2sHeader, ReadM2sBody, FreeM2sMesh);
}

tagM2SMESH* LoadM2sMesh(const char* path)
{
    return LoadMeshFile(path, ParseM2sMesh, CreateM2sBuffers, FreeM2sMesh);
}

void FreeM2sMesh(tagM2SMESH* model)
{
    if (!model)
        return;
    FreeMeshBase(model);
    MemFree(model->pVertices);
    MemFree(model);
}

void BakeM2sMesh(tagM2SMESH* model)
{
    // MESHF_BAKED stops a second bake, which would rotate and scale the vertices and box twice.
    if (!model || (model->Common.dwFlags & MESHF_BAKED))
        return;
    MATRIX4 m;
    MeshBakeMatrix(&model->Common, &m);
    for (u32 i = 0; model->pVertices && i < model->dwVertexCount; ++i)
    {
        tagMESHVERTEX& v = model->pVertices[i];
        Vec3TransformNormal(v.Position, m.m);
        Vec3TransformNormal(v.Normal, m.m);
        // Normals are renormalised because the bake matrix carries the model scale, which changes
        // their length.
        Vec3Normalize(v.Normal);
    }
    BakeMeshBox(model, &m);
    model->Common.dwFlags |= MESHF_BAKED;
}

bool CreateM2sBuffers(tagM2SMESH* model)
{
    BakeM2sMesh(model);
    return UploadMeshBuffers(model, &model->pVertices);
}

void DrawM2sMesh(tagM2SMESH* model, f32, const MATRIX4* world)
{
    if (!model || !world)
        return;
    BindMeshBuffers(&model->Common);
    SetWorld(world);
    tagMESHDRAW d;
    BeginMeshDraw(&d);
    for (u32 i = 0; i < model->dwPartCount; ++i)
        DrawMeshPart(&d, &model->pParts[i]);
    EndMeshDraw(&d);
}

MESH_CALLBACKS_DEFINE(M2s, tagM2SMESH)
