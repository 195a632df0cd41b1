// .msh models: named nodes with their own vertices (stride 24 or 32, colours
// stored B, G, R, A), index buffers and parts; animated nodes follow the
// actor's world by per-frame matrices (optionally interpolated), locators
// mark points, one highlight node sparkles. Materials that differ only in
// their colours are merged. The parse step (bytes in, checked model out)
// is apart from the upload (GL buffers) and the set-up of transforms and
// render queues.
#pragma once
#include "Scene/MeshCommon.h"

// Node flags.
enum : u32
{
    MSHNODE_ANIMATED = 0x10000,
    MSHNODE_ONCE = 0x20000,
    MSHNODE_LOOP = 0x40000,
    MSHNODE_FINISHED = 0x80000,
    MSHNODE_LOCATOR = 0x100000,
    MSHNODE_HIGHLIGHT = 0x200000,
    MSHNODE_PLACED = 0x800000,
    MSHNODE_NEVERVISIBLE = 0x1000000,
    MSHNODE_BRIGHT = 0x2000000,
    MSHNODE_SLERP = 0x10000000,
    MSHNODE_LERP = 0x20000000,
    MSHNODE_NOCOLLISION = 0x80000000,
};

struct tagMSHPART
{
    tagMESHMATERIAL* pMaterial; // the merged record
    u32 dwPrimCount;
    u32 dwTriCount;
    u32 dwType; // 4 triangles, 5 strip
    u32 dwFirstIndex;
};

struct tagMSHNODE
{
    u32 dwFlags;
    i32 iVisibility; // -1, 0, 2
    f32 fTime;
    f32 fLength;
    VECTOR4 Corners[8];
    u32 dwVertexCount;
    u32 dwIndexCount;
    u32 dwFirstPart;
    u32 dwPartCount;
    VECTOR4 Centre;
    f32 fRadius;
    f32 fRadiusSq;
    u32 dwInitialFlags;
    MATRIX4 Matrix;
    MATRIX4* pFrames; // animated nodes: frame count matrices
    void* pCollision; // collision model (CNodeCollision) or null
    f32* pCollisionVertices;
    u32* pCollisionIndices;
    u32 dwVertexOffset; // byte offset in the array buffer
    u32 dwElementBuffer;
    tagMSHNODE* pNext;
    u32 dwCollisionBits;
    char szName[MESH_NAME_LEN + 1];
    u16* pIndices; // only while loading
};

struct tagMSHMESH
{
    tagMESHCOMMON Common; // array buffer name in dwArrayBuffer
    VECTOR4 Corners[8];
    u32 dwNodeCount;
    u32 dwAnimatedCount;
    u32 dwFrameCount;
    u32 dwFileMaterialCount;
    u32 dwMaterialCount; // after the merge
    u32 dwPartCount;
    u32 dwCollisionIndexCount;
    u32 dwVertexCount;
    u32 dwStride;
    f32 fHighlightPhase;
    u32 dwHighlightColour; // 0: vertex colours
    u32 dwUseCount;
    tagMSHNODE* pNodes;
    tagMSHNODE* pHighlight;
    tagMESHMATERIAL* pMaterials;
    tagMSHPART* pParts;
    MATRIX4* pFrames;          // animated nodes' frames
    u8* pVertices;             // only while loading
    f32* pCollisionVertices;   // vertex count positions (with bCollision)
    u32* pCollisionIndices;    // collision index count
    void* pCollision;          // the collision registry's record
    u32 dwCollidableCount;
    tagMSHNODE** pCollidable;  // nodes with a collision model
    MATRIX4 RootMatrix;
};

// Collision data of .msh files is read while this is set.
extern u32 bCollision;
// Sparkle frame of the highlight draws and the game-clock time of its last
// step; the number of sparkle textures (from the sky; none yet).
extern u32 dwSparkleFrame, dwSparkleTime;

tagMSHMESH* ParseMshMesh(const char* name, const u8* data, u32 size);
// Parse, textures, GL buffers, transforms and render queues.
tagMSHMESH* LoadMshMesh(const char* path);
void FreeMshMesh(tagMSHMESH* model);
// GL buffers from the CPU arrays, which are freed.
bool CreateMshBuffers(tagMSHMESH* model);
// Root and node matrices, bounds and the highlight node; then the list of
// collidable nodes and the render queues (made anew on a second call).
bool InitMshModel(const char* name, tagMSHMESH* model);

void UpdateMshMesh(tagMSHMESH* model, f32 time, const MATRIX4* world);
void AnimateMshMesh(tagMSHMESH* model);
// The matrix of an animated node at time: frame f, rotation slerped towards
// frame f + 1 (flag 0x10000000) or taken from f, translation interpolated.
void InterpolateMshFrame(const tagMSHMESH* model, const tagMSHNODE* node, f32 time, MATRIX4* out, u32 flags);
void PlaceMshNode(tagMSHMESH* model, tagMSHNODE* node, const MATRIX4* parent);
void PlaceMshNodeAt(tagMSHMESH* model, tagMSHNODE* node, const MATRIX4* parent, const f32* target,
                    const f32* angles);
void ResetMshNodeFlags(tagMSHMESH* model);
i32 IsMshNodeVisible(const tagMSHNODE* node, const MATRIX4* m);
i32 IsMshMeshVisible(const tagMSHMESH* model, const MATRIX4* world);
// The first node of that name (case-insensitive), or null.
tagMSHNODE* FindMshNode(const tagMSHMESH* model, const char* name);

// The five draw callbacks (model, time, world, colour, flags); only the
// model is used except by the highlight draw.
void DrawMshNodes(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
void DrawMshOpaqueQueue(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
void DrawMshQueueBit2(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
void DrawMshHighlight(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
void DrawMshNodesBit2(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
