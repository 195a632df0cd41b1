// The collision registry: one collision model (a quantized no-leaf tree over
// the node's collision triangles) per .msh node with at least 4 vertices,
// one record per registered model, and the ".ccd" cache beside each mesh
// that holds the finished trees so that later loads adopt them instead of
// building. A cache image is checked against the mesh before any tree is
// taken from it; a bad, short or stale one is rebuilt and written anew.
#pragma once
#include "Collision/Collision.h"
#include "Core/LinkList.h"
#include "Core/Math.h"
#include "Core/Types.h"

struct tagMSHMESH;
struct tagMSHNODE;

// Use the .ccd cache (the developer menu's "CCD Optimize" item toggles it).
extern u32 bCcdCache;
// bCollision (collision on) lives with the .msh reader, which skips the
// collision data while it is clear. CollisionCacheMode comes from the
// collision library: 0 none, 1 building and saving, 2 loading.

// A per-node object of a node-animated (kind 5) body.
struct tagCDMS3OBJECT
{
    Coll::Model* pObject = nullptr;
    const MATRIX4* pFrames = nullptr; // the node's frame matrices
    void* pBuffer = nullptr;
    tagCDMS3OBJECT* prev = nullptr;
    tagCDMS3OBJECT* next = nullptr;
};

enum : u32
{
    CDMESH_STATIC = 0,
    CDMESH_NODES = 5, // node-animated body
};

// A record per registered model.
struct tagCDMESHINFO
{
    Coll::Model* pBody = nullptr; // the model as a moving body (kind 5)
    void* pOwner = nullptr;       // the model the record belongs to
    void* pBuffers[2] = {nullptr, nullptr};
    u32 dwKind = CDMESH_STATIC;
    u8* pCacheImage = nullptr;    // the .ccd image while its trees are in use
    CLL<tagCDMS3OBJECT>* pNodeObjects = nullptr;
    tagCDMESHINFO* prev = nullptr;
    tagCDMESHINFO* next = nullptr;
};

// A node's collision model together with its mesh interface.
struct CNodeCollision : Coll::Model
{
    Coll::MeshInterface Mesh;
};

class CCollisionMeshes
{
public:
    // Sets the shared tree collider to first-contact mode, coherence off,
    // both full-overlap tests off.
    CCollisionMeshes();
    // Deletes the remaining records (not their trees).
    ~CCollisionMeshes();
    CCollisionMeshes(const CCollisionMeshes&) = delete;
    CCollisionMeshes& operator=(const CCollisionMeshes&) = delete;

    tagCDMESHINFO* NewMesh();
    // Builds or adopts the node trees of a .msh model; null while collision
    // is off, without a model or out of memory.
    tagCDMESHINFO* Build(const char* path, tagMSHMESH* model);
    // Releases the trees of the record's model and the record.
    void Free(tagCDMESHINFO* record);
    // Unlinks and deletes the record; returns the next one.
    tagCDMESHINFO* RemoveMesh(tagCDMESHINFO* record);
    // Kind 5 bodies are not built: null while collision is on, else a record
    // that only names the model.
    tagCDMESHINFO* AddNodeModel(void* model, u32 kind);
    void FreeNodeModel(tagCDMESHINFO* record);

    u32 Count() const { return pMeshes ? pMeshes->dwCount : 0; }

    CLL<tagCDMESHINFO>* pMeshes;
};

extern CCollisionMeshes* pCollision;

// The cache path: the mesh path with its extension (from the last '.' after
// the last '/' or '\') replaced by ".ccd", or ".ccd" appended without one.
// False when out is too small.
bool CcdCachePath(const char* meshPath, char* out, u32 outSize);

// The shared colliders and caches of the queries.
extern Coll::TreeCollider CollisionTreeCollider;
extern Coll::PairCache CollisionPairCache;
extern Coll::SphereCache CollisionSphereCache;
