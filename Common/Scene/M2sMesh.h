// .m2s meshes: a static mesh of one vertex and one index buffer in parts,
// lit by the scene's lights. Loading is split into a parse step (bytes in,
// checked model with CPU arrays out, no GL) and the upload step, which bakes
// the axis change and scale into the vertices and moves them to GL buffers.
#pragma once
#include "Scene/MeshCommon.h"

struct tagM2SMESH : tagMESHBASE
{
    tagMESHVERTEX* pVertices; // only while loading
};

// Parses a whole file (name for the log); null when the data is not a valid
// mesh (logged) or memory runs out.
tagM2SMESH* ParseM2sMesh(const char* name, const u8* data, u32 size);
tagM2SMESH* LoadM2sMesh(const char* path);
void FreeM2sMesh(tagM2SMESH* model);
// Axis change and scale into the CPU vertices and the box (once).
void BakeM2sMesh(tagM2SMESH* model);
// Bake, then the GL buffers; the CPU arrays are freed.
bool CreateM2sBuffers(tagM2SMESH* model);
void DrawM2sMesh(tagM2SMESH* model, f32 time, const MATRIX4* world);
MESH_CALLBACKS_DECLARE(M2s, tagM2SMESH);
