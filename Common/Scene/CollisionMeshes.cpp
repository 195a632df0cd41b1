#include "Scene/CollisionMeshes.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "Scene/MshMesh.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

u32 bCcdCache = 1;
CCollisionMeshes* pCollision = nullptr;
Coll::TreeCollider CollisionTreeCollider;
Coll::PairCache CollisionPairCache;
Coll::SphereCache CollisionSphereCache;

bool CcdCachePath(const char* path, char* out, u32 outSize)
{
    if (!path || !out || !outSize)
        return false;
    size_t len = strlen(path);
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    if (back && (!slash || back > slash))
        slash = back;
    const char* dot = strrchr(path, '.');
    if (dot && slash && dot < slash)
        dot = nullptr;
    size_t stem = dot ? (size_t)(dot - path) : len;
    if (stem + 5 > outSize)
        return false;
    memcpy(out, path, stem);
    memcpy(out + stem, ".ccd", 5);
    return true;
}

namespace
{
// Deletes every node's collision model (the trees free their node arrays
// unless they live in the cache image).
void FreeNodeModels(tagMSHMESH* m)
{
    for (u32 i = 0; m->pNodes && i < m->dwNodeCount; ++i)
    {
        tagMSHNODE& n = m->pNodes[i];
        delete (CNodeCollision*)n.pCollision;
        n.pCollision = nullptr;
    }
}

// Makes the node models. Mode 2 adopts the trees from the image and fails
// (models freed) when any tree image is rejected or bytes are left over;
// the other modes build and, with out, append each tree's image.
bool MakeNodeModels(tagMSHMESH* m, u32 mode, const u8* image, u32 size, std::vector<u8>* out)
{
    u32 cursor = 0;
    bool ok = true;
    for (u32 i = 0; i < m->dwNodeCount && ok; ++i)
    {
        tagMSHNODE& n = m->pNodes[i];
        if (n.dwVertexCount < 4)
        {
            n.dwFlags |= MSHNODE_NOCOLLISION;
            continue;
        }
        CNodeCollision* c = new CNodeCollision();
        if (!c)
        {
            ok = false;
            break;
        }
        c->Mesh.SetTriangleCount(n.dwIndexCount / 3);
        c->Mesh.SetVertexCount(n.dwVertexCount);
        c->Mesh.SetPointers(n.pCollisionIndices, n.pCollisionVertices);
        c->Mesh.SetStrides(12, 12);
        Coll::BuildSettings s;
        s.mesh = &c->Mesh;
        CollisionCacheMode = mode;
        bool built = c->Build(s);
        CollisionCacheMode = 0;
        if (built && mode == 2)
        {
            u32 used = c->Load(image + cursor, size - cursor);
            built = used != 0;
            cursor += used;
        }
        if (!built)
        {
            delete c;
            if (mode == 2)
            {
                ok = false;
                break;
            }
            // A tree that cannot be made: no collision for this node (the
            // same mesh fails the same way on every load, so the cache
            // stays in step).
            n.dwFlags |= MSHNODE_NOCOLLISION;
            continue;
        }
        n.pCollision = c;
        if (out)
            c->GetTree()->AppendImage(*out);
    }
    if (ok && mode == 2 && cursor != size)
        ok = false;
    if (!ok)
        FreeNodeModels(m);
    return ok;
}

// Writes the cache so that a reader sees the whole file or none.
void WriteCache(const char* path, const std::vector<u8>& bytes)
{
    MakeDirs(path);
    if (bytes.size() <= 0xFFFFFFFFu)
        SaveFile(path, bytes.data(), (u32)bytes.size());
}
} // namespace

CCollisionMeshes::CCollisionMeshes()
{
    pMeshes = new CLL<tagCDMESHINFO>();
    CollisionTreeCollider.SetFirstContact(true);
    CollisionTreeCollider.SetTemporalCoherence(false);
    CollisionTreeCollider.SetFullBoxBoxTest(false);
    CollisionTreeCollider.SetFullPrimBoxTest(false);
}

CCollisionMeshes::~CCollisionMeshes()
{
    if (!pMeshes)
        return;
    for (tagCDMESHINFO* r = pMeshes->pHead; r;)
        r = RemoveMesh(r);
    delete pMeshes;
    pMeshes = nullptr;
}

tagCDMESHINFO* CCollisionMeshes::NewMesh() { return pMeshes ? pMeshes->New() : nullptr; }

tagCDMESHINFO* CCollisionMeshes::RemoveMesh(tagCDMESHINFO* r)
{
    if (!r || !pMeshes)
        return nullptr;
    delete r->pNodeObjects;
    r->pNodeObjects = nullptr;
    return pMeshes->Remove(r);
}

tagCDMESHINFO* CCollisionMeshes::Build(const char* path, tagMSHMESH* m)
{
    if (!bCollision || !m)
        return nullptr;
    tagCDMESHINFO* r = NewMesh();
    if (!r)
        return nullptr;
    r->pCacheImage = nullptr;
    char ccd[1024];
    const bool cache = bCcdCache && path && CcdCachePath(path, ccd, sizeof(ccd));
    if (cache && pXFile)
    {
        u32 size = 0;
        u8* image = pXFile->ReadAll(ccd, &size);
        if (image && MakeNodeModels(m, 2, image, size, nullptr))
            r->pCacheImage = image;
        else if (image)
        {
            if (pLog)
                pLog->Printf(1, "%s: collision cache does not fit the mesh, rebuilt", ccd);
            MemFree(image);
        }
    }
    if (!r->pCacheImage)
    {
        std::vector<u8> bytes;
        MakeNodeModels(m, cache ? 1 : 0, nullptr, 0, cache ? &bytes : nullptr);
        if (cache)
            WriteCache(ccd, bytes);
    }
    CollisionCacheMode = 0;
    r->pOwner = m;
    return r;
}

// Also while collision is off: a record only exists when trees were made,
// and they are released with it.
void CCollisionMeshes::Free(tagCDMESHINFO* r)
{
    if (!r)
        return;
    if (r->pCacheImage)
        CollisionCacheMode = 2;
    if (r->pOwner && r->dwKind == CDMESH_STATIC)
        FreeNodeModels((tagMSHMESH*)r->pOwner);
    MemFree(r->pCacheImage);
    r->pCacheImage = nullptr;
    CollisionCacheMode = 0;
    RemoveMesh(r);
}

tagCDMESHINFO* CCollisionMeshes::AddNodeModel(void* model, u32 kind)
{
    if (bCollision)
        return nullptr;
    tagCDMESHINFO* r = NewMesh();
    if (r)
    {
        r->pOwner = model;
        r->dwKind = kind;
    }
    return r;
}

void CCollisionMeshes::FreeNodeModel(tagCDMESHINFO* r)
{
    if (!r)
        return;
    if (r->pNodeObjects)
        for (tagCDMS3OBJECT* o = r->pNodeObjects->pHead; o; o = o->next)
        {
            delete o->pObject;
            o->pObject = nullptr;
            MemFree(o->pBuffer);
            o->pBuffer = nullptr;
        }
    delete r->pBody;
    r->pBody = nullptr;
    MemFree(r->pBuffers[0]);
    MemFree(r->pBuffers[1]);
    r->pBuffers[0] = r->pBuffers[1] = nullptr;
    RemoveMesh(r);
}
