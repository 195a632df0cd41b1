// .m5s meshes: GPU-skinned parts that follow up to four bones each, and
// rigid nodes animated by per-frame matrices. The parse step (CPU only)
// turns the 44-byte file vertices into 52-byte GPU vertices with four
// clamped weights; the upload step bakes the axis change and scale into the
// node and bone frame matrices and makes the vertex buffer.
#pragma once
#include "Scene/MeshCommon.h"

struct tagVBINFO;

// The GPU vertex (52 bytes).
struct tagM5SVERTEX
{
    f32 Position[3];
    f32 Normal[3];
    f32 TexCoord[2];
    f32 Weights[4];
    u8 Bones[4]; // palette slots 0, 1, 2, 3
};
static_assert(sizeof(tagM5SVERTEX) == 52, "GPU vertices are 52 bytes");

struct tagM5SMESH : tagMESHBASE
{
    u32 dwNodeCount;
    u32 dwBoneCount;
    u32 dwFrameCount;
    tagM5SNODE* pNodes;        // linked in file order
    MATRIX4* pNodeFrames;      // node count × frame count
    MATRIX4* pFrameMatrices;   // frame-major: frame f, bone b at f × bone count + b
    MATRIX4* pInvBind;         // bone count
    tagM5SVERTEX* pVertices;   // only while loading
    tagVBINFO* pMesh;
};

// A weight clamped to [0, 1] by its bit pattern: a set sign bit gives 0, a
// pattern above that of 1.0 (larger values, infinity, not-a-number) 1.0.
f32 ClampM5sWeight(f32 w);

tagM5SMESH* ParseM5sMesh(const char* name, const u8* data, u32 size);
tagM5SMESH* LoadM5sMesh(const char* path);
void FreeM5sMesh(tagM5SMESH* model);
// Axis change and scale into the node and bone frame matrices and the box
// (once); vertices and inverse-bind matrices stay.
void BakeM5sMesh(tagM5SMESH* model);
bool CreateM5sGpuMesh(tagM5SMESH* model);
// Rigid nodes with the basic program, skinned nodes with the skinning
// program and a four-slot bone palette per part.
void DrawM5sMesh(tagM5SMESH* model, f32 time, const MATRIX4* world);
MESH_CALLBACKS_DECLARE(M5s, tagM5SMESH);
