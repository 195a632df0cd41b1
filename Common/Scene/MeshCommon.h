// What the .m2s, .m3s and .m5s meshes share: the 64-byte block every model
// begins with, the header fields up to the counts, part and node records,
// the checks that keep every count, index and range inside the file's data,
// the frame index, the bake of the axis change and scale, the visibility
// test on the box corners and the per-part draw.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"
#include "Render/RenderDevice.h"
#include "Scene/BoundedReader.h"
#include "Scene/MeshMaterial.h"

// Model flags of the common block.
enum : u32
{
    MESHF_HIGHLIGHT = 0x2,    // has pass-2 content
    MESHF_PASS1 = 0x4,        // takes part in render pass 1
    MESHF_BAKED = 0x40000000, // axis change and scale are in the data
    MESHF_AXISY90 = 0x80000000, // the axis change is a quarter turn about y
};

// The block every model kind begins with (the actor reads only this).
struct tagMESHCOMMON
{
    u32 dwGeneration; // the renderer generation its GL objects belong to
    u32 dwReserved[2];
    u32 dwFlags;
    f32 fScale;
    f32 BoxMin[3];
    f32 BoxMax[3];
    f32 fAnimStart;
    f32 fAnimEnd;
    f32 fFrameTime;
    // .m2s and .m3s: the GL array and element buffer names.
    u32 dwArrayBuffer;
    u32 dwElementBuffer;
};
static_assert(sizeof(tagMESHCOMMON) == 64, "the common block is 64 bytes");

// Header fields every format has, through the counts at 320 to 339.
struct tagMESHBASE
{
    tagMESHCOMMON Common;
    VECTOR4 Corners[8];
    u32 dwVertexCount;
    u32 dwIndexCount;
    u32 dwMaterialCount;
    u32 dwPartCount;
    tagMESHMATERIAL* pMaterials;
    struct tagMESHPART* pParts;
    u16* pIndices; // only while loading
    u32 dwUseCount;
};

// A part (32 bytes in .m2s and .m3s files, 64 in .m5s).
struct tagMESHPART
{
    tagMESHMATERIAL* pMaterial;
    u32 dwType;       // 4 triangles, 5 strip (drawn as a list all the same)
    u32 dwFirstIndex;
    u32 dwIndexCount;
    u32 dwPrimCount;
    u32 dwTriCount;
    u32 dwBoneCount;  // .m5s: 0 to 4
    i32 BoneIndex[4]; // .m5s: -1 = none
};
typedef tagMESHPART tagM5SPART;

// Node flags.
enum : u32
{
    MESHNODE_ATTACHMENT = 0x10,
    MESHNODE_HIDDEN = 0x20,
    MESHNODE_SKINNED = 0xF0000,
};

// A node of the node-animated formats with its frame matrices.
struct tagMESHNODE
{
    u32 dwFlags;
    u32 dwFirstPart;
    u32 dwPartCount;
    MATRIX4* pFrames; // frame count matrices (none when the count is 0)
    tagMESHNODE* pNext;
    char szName[MESH_NAME_LEN + 1]; // always terminated
};
typedef tagMESHNODE tagM3SNODE;
typedef tagMESHNODE tagM5SNODE;

// File vertex of .m2s and .m3s (32 bytes).
struct tagMESHVERTEX
{
    f32 Position[3];
    f32 Normal[3];
    f32 TexCoord[2];
};
static_assert(sizeof(tagMESHVERTEX) == 32, "mesh vertices are 32 bytes");

// The draw callbacks' signature (model, time, world, colour, flags).
typedef void (*PFNMESHDRAW)(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);

// Logs why a file is rejected (level 3) and returns false.
bool MeshReject(const char* name, const char* why);

// Reads the header from offset 0 to 339 into base (the reader stands at
// 340 after it).
bool ReadMeshHeader(BoundedReader* r, tagMESHBASE* base);
// Reads the materials, then partCount parts of partSize bytes (32 or 64)
// with their material indices and index ranges checked; .m5s parts also
// have their bones checked against boneCount. Arrays are zeroed MemAlloc
// blocks owned by base.
bool ReadMeshMaterialsAndParts(const char* name, BoundedReader* r, tagMESHBASE* base, u32 partSize, u32 boneCount);
// Reads the 16-bit indices; each must name one of the vertices.
bool ReadMeshIndices(const char* name, BoundedReader* r, tagMESHBASE* base);
// Reads vertices of 32 bytes.
bool ReadMeshVertices(const char* name, BoundedReader* r, tagMESHBASE* base, tagMESHVERTEX** out);
// The frame count of the node records: the whole part of animation end /
// frame time (0 for a non-positive frame time or end). False when it cannot
// be counted in 32 bits or differs from the header's frame count.
bool CheckMeshFrameCount(const char* name, const tagMESHCOMMON* c, u32 frameCount);
// Reads nodeCount nodes, each followed by frameCount matrices, into a node
// array and a matrix array (zeroed MemAlloc blocks); nodes are linked in
// order and their parts checked against partCount.
bool ReadMeshNodes(const char* name, BoundedReader* r, u32 nodeCount, u32 frameCount, u32 partCount,
                   tagMESHNODE** nodesOut, MATRIX4** framesOut);
// Frees what the readers above allocated in base.
void FreeMeshBase(tagMESHBASE* base);

// The whole part of time / frame time modulo the count; 0 for a count of
// 0, a frame time that is not positive and a negative or undefined time.
u32 MeshFrameIndex(f32 time, f32 frameTime, u32 frameCount);
// A node's matrix of a frame; the identity when the node has no frames.
const MATRIX4* MeshNodeFrame(const tagMESHNODE* node, u32 frame);

// The bake matrix of the model: the axis change with its first three
// columns times the uniform scale.
void MeshBakeMatrix(const tagMESHCOMMON* c, MATRIX4* out);
// Turns the box by m, sorts it per axis and rebuilds the eight corners.
void BakeMeshBox(tagMESHBASE* base, const MATRIX4* m);
// m × each of count matrices, in place.
void BakeMatrices(MATRIX4* mats, u64 count, const MATRIX4* m);

// -1 when the eight corners after Main × world all lie outside one plane, 0
// when some lie outside, 2 when all lie inside.
i32 IsMeshBoxVisible(const tagMESHBASE* base, const MATRIX4* world);
// The same for any eight corners seen through m.
i32 ClipMeshCorners(const VECTOR4* corners, const MATRIX4* m);

// Per-part drawing: the front face at the start of a draw is kept; a
// two-sided material turns culling off, any other one back to that face.
struct tagMESHDRAW
{
    u32 dwStartFace;
};
void BeginMeshDraw(tagMESHDRAW* d);
// Draws the part when its material passes the filter of dwRenderPass.
void DrawMeshPart(const tagMESHDRAW* d, const tagMESHPART* part);
// Draws count 16-bit indices from first of the bound element buffer as
// mode with the material's faces and texture; counts the triangles.
void DrawMeshElements(const tagMESHDRAW* d, const tagMESHMATERIAL* m, u32 mode, u32 count, u32 first, u32 triangles);
// Front face back to the start value; both buffers unbound.
void EndMeshDraw(const tagMESHDRAW* d);
// Sets up the position, normal and texture arrays of a 32-byte vertex
// buffer with both buffers bound.
void BindMeshBuffers(const tagMESHCOMMON* c);
// The tinted draw: colour as the diffuse colour around draw, the previous
// colour block re-applied afterwards (unless flags hold 0x20000).
void DrawMeshTinted(PFNMESHDRAW draw, void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);
// Creates the array and element buffers of a 32-byte-vertex model and frees
// its CPU vertices and indices. False when GL gives no buffer.
bool UploadMeshBuffers(tagMESHBASE* base, tagMESHVERTEX** vertices);

// False once the renderer that made the model's GL objects and textures was
// shut down: freeing the model then hands none of them back.
bool MeshGpuAlive(const tagMESHCOMMON* c);

// A zeroed 16-byte aligned model record of the current renderer
// generation; null when memory runs out.
void* AllocMeshModel(size_t size);
void* AllocMeshZeroed(size_t size);
// A zeroed block of count records, or null for none; false when memory
// runs out. The caller checked count against the file's bytes.
template <typename T> bool AllocZeroed(T** out, u64 count)
{
    *out = nullptr;
    if (!count)
        return true;
    *out = (T*)AllocMeshZeroed((size_t)(count * sizeof(T)));
    return *out != nullptr;
}
// A little-endian word of a file record.
u32 MeshU32At(const u8* p);
f32 MeshF32At(const u8* p);
// The whole file through the file layer (MemFree it), or null.
u8* ReadMeshFile(const char* path, u32* size);
void FreeMeshFile(u8* data);

// The parse step every format shares (CPU only): a zeroed model, the
// format's header, then its blocks; a failure frees what was made and gives
// null.
template <typename T>
T* ParseMeshWith(const char* name, const u8* data, u32 size, bool (*readHeader)(BoundedReader*, T*),
                 bool (*readBody)(const char*, BoundedReader*, T*), void (*release)(T*))
{
    T* model = (T*)AllocMeshModel(sizeof(T));
    if (!model)
        return nullptr;
    BoundedReader r;
    r.View(size, data);
    bool ok = readHeader(&r, model);
    if (!ok)
        MeshReject(name, "header too short");
    if (!ok || !readBody(name, &r, model))
    {
        release(model);
        return nullptr;
    }
    return model;
}

// The load path every format shares: whole file, parse (CPU only), material
// textures, upload (GL); any failure frees what was made and gives null.
template <typename T>
T* LoadMeshFile(const char* path, T* (*parse)(const char*, const u8*, u32), bool (*upload)(T*), void (*release)(T*))
{
    u32 size = 0;
    u8* data = ReadMeshFile(path, &size);
    if (!data)
        return nullptr;
    T* model = parse(path, data, size);
    FreeMeshFile(data);
    if (!model)
        return nullptr;
    LoadMeshTextures(path, model->pMaterials, model->dwMaterialCount);
    if (!upload(model))
    {
        release(model);
        return nullptr;
    }
    return model;
}

// The actor's per-kind entry points that forward to a format's plain draw
// (Pass1, Pass2 and Secondary slots), its tinted draw (Pass0) and its
// visibility test.
#define MESH_CALLBACKS_DECLARE(Kind, Type)                                                                            \
    void Draw##Kind##MeshSlot4(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);                  \
    void Draw##Kind##MeshSlot5(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);                  \
    void Draw##Kind##MeshSlot6(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);                  \
    void Draw##Kind##MeshTinted(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags);                 \
    i32 Is##Kind##MeshVisible(const Type* model, const MATRIX4* world)

#define MESH_CALLBACKS_DEFINE(Kind, Type)                                                                             \
    void Draw##Kind##MeshSlot4(void* model, f32 time, const MATRIX4* world, u32, u32)                                \
    {                                                                                                                  \
        Draw##Kind##Mesh((Type*)model, time, world);                                                                   \
    }                                                                                                                  \
    void Draw##Kind##MeshSlot5(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags)                   \
    {                                                                                                                  \
        Draw##Kind##MeshSlot4(model, time, world, colour, flags);                                                      \
    }                                                                                                                  \
    void Draw##Kind##MeshSlot6(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags)                   \
    {                                                                                                                  \
        Draw##Kind##MeshSlot4(model, time, world, colour, flags);                                                      \
    }                                                                                                                  \
    void Draw##Kind##MeshTinted(void* model, f32 time, const MATRIX4* world, u32 colour, u32 flags)                  \
    {                                                                                                                  \
        DrawMeshTinted(Draw##Kind##MeshSlot4, model, time, world, colour, flags);                                      \
    }                                                                                                                  \
    i32 Is##Kind##MeshVisible(const Type* model, const MATRIX4* world)                                                \
    {                                                                                                                  \
        return IsMeshBoxVisible(model, world);                                                                         \
    }

// A rigid node: world := world × its frame matrix, then its parts.
void DrawRigidMeshNode(const tagMESHDRAW* d, const tagMESHBASE* base, const tagMESHNODE* node,
                       const MATRIX4* world, u32 frame);
