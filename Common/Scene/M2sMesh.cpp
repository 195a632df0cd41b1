#include "Scene/M2sMesh.h"
#include "Core/MemoryManager.h"
#include "Render/RenderState.h"
#include "Scene/BoundedReader.h"

tagM2SMESH* ParseM2sMesh(const char* name, const u8* data, u32 size)
{
    tagM2SMESH* model = (tagM2SMESH*)AllocMeshModel(sizeof(tagM2SMESH));
    if (!model)
        return nullptr;
    BoundedReader r;
    r.View(size, data);
    bool ok = ReadMeshHeader(&r, model) && r.Skip(44);
    if (!ok)
        MeshReject(name, "header too short");
    ok = ok && ReadMeshMaterialsAndParts(name, &r, model, 32, 0) && ReadMeshVertices(name, &r, model, &model->pVertices) &&
         ReadMeshIndices(name, &r, model);
    if (!ok)
    {
        FreeM2sMesh(model);
        return nullptr;
    }
    return model;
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
    if (!model || (model->Common.dwFlags & MESHF_BAKED))
        return;
    MATRIX4 m;
    MeshBakeMatrix(&model->Common, &m);
    for (u32 i = 0; model->pVertices && i < model->dwVertexCount; ++i)
    {
        tagMESHVERTEX& v = model->pVertices[i];
        Vec3TransformNormal(v.Position, m.m);
        Vec3TransformNormal(v.Normal, m.m);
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
