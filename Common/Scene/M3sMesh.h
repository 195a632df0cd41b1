// .m3s models: one vertex and one index buffer like .m2s, divided into rigid
// nodes that move by per-frame matrices. Parse step (CPU only) and upload
// step (bake of the node matrices and the box, GL buffers) are separate.
#pragma once
#include "Scene/MeshCommon.h"

struct tagM3SMESH : tagMESHBASE
{
    tagMESHVERTEX* pVertices; // only while loading
    u32 dwNodeCount;
    u32 dwFrameCount;
    tagM3SNODE* pNodes;     // linked in file order
    MATRIX4* pNodeFrames;   // node count × frame count
};

tagM3SMESH* ParseM3sMesh(const char* name, const u8* data, u32 size);
tagM3SMESH* LoadM3sMesh(const char* path);
void FreeM3sMesh(tagM3SMESH* model);
// Axis change and scale into the node matrices and the box (once); the
// vertices stay.
void BakeM3sMesh(tagM3SMESH* model);
bool CreateM3sBuffers(tagM3SMESH* model);
// Every node that is not hidden with world × its matrix of the frame of time.
void DrawM3sMesh(tagM3SMESH* model, f32 time, const MATRIX4* world);
MESH_CALLBACKS_DECLARE(M3s, tagM3SMESH);
