/*
 * Answers collision questions about actors and the nodes of .msh models: actor against actor,
 * sphere broad phase over nodes, actor against a mesh's node trees, and ray and sphere queries
 * against one node's tree. Every narrow test goes through the shared collider and caches declared
 * with the collision registry, so the queries are not reentrant. Each query returns CONTACT_HIT or
 * 0 and leaves its verdict in the node's bits: the broad phase sets or clears NODEHIT_NEAR, and
 * the narrow tests set or clear NODEHIT_HIT. Nothing is tested while bCollision is clear, and a
 * node without a usable tree is treated as not hit.
 */
#include "Scene/CollisionQueries.h"
#include "Scene/Actor.h"
#include "Scene/CollisionMeshes.h"
#include "Scene/M3sMesh.h"
#include "Scene/MshMesh.h"

#include <cmath>
#include <cstring>

namespace
{
// The cast copies nothing; the assert checks only the size, so both types must also keep the same
// element order.
const Coll::Matrix4x4* AsColl(const MATRIX4* m)
{
    static_assert(sizeof(MATRIX4) == sizeof(Coll::Matrix4x4), "both are 16 floats, column-major");
    return reinterpret_cast<const Coll::Matrix4x4*>(m);
}

// The w components are ignored, and callers compare the result against squared radii so that no
// square root is needed.
f32 DistSq(const VECTOR4& a, const VECTOR4& b)
{
    f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The collision record of an actor's model (only .msh models carry one).
tagCDMESHINFO* ActorRecord(const CActor* a)
{
    if (!a || !a->pModel || a->dwKind != MESHKIND_MSH)
        return nullptr;
    return (tagCDMESHINFO*)((tagMSHMESH*)a->pModel)->pCollision;
}

tagMSHMESH* MeshOf(const CActor* a)
{
    return a && a->pModel && a->dwKind == MESHKIND_MSH ? (tagMSHMESH*)a->pModel : nullptr;
}

// Null for nodes flagged MSHNODE_NOCOLLISION, which MakeNodeModels sets for nodes under 4 vertices
// and for trees that could not be made.
const Coll::Model* NodeModel(const tagMSHNODE* n)
{
    return n && n->pCollision && !(n->dwFlags & MSHNODE_NOCOLLISION) ? (const Coll::Model*)(CNodeCollision*)n->pCollision
                                                                      : nullptr;
}

void SetHit(tagMSHNODE* n, bool hit)
{
    if (hit)
        n->dwCollisionBits |= NODEHIT_HIT;
    else
        n->dwCollisionBits &= ~NODEHIT_HIT;
}

// The collider is in first-contact mode, so it stops at the first overlapping pair and reports
// only hit or not hit, with no contact list.
u32 RunTreeCollider(const Coll::Model* a, const MATRIX4* wa, const Coll::Model* b, const MATRIX4* wb)
{
    CollisionPairCache.model0 = a;
    CollisionPairCache.model1 = b;
    CollisionTreeCollider.Collide(CollisionPairCache, AsColl(wa), AsColl(wb));
    return CollisionTreeCollider.GetContactStatus() ? (u32)CONTACT_HIT : 0u;
}

// Sphere broad phase over a list of nodes; test says whether a node passes.
template <class Test>
u32 BroadPhase(u32 count, tagMSHNODE* const* nodes, tagMSHNODE** out, u32 max, Test test)
{
    u32 found = 0;
    for (u32 i = 0; i < count; ++i)
    {
        // Once out is full, the remaining nodes keep their previous NODEHIT_NEAR bit. For example,
        // with max 2 and three passing nodes, the third is neither listed nor updated.
        if (found >= max)
            break;
        tagMSHNODE* n = nodes[i];
        if (!n)
            continue;
        if (test(n))
        {
            n->dwCollisionBits |= NODEHIT_NEAR;
            out[found++] = n;
        }
        else
            n->dwCollisionBits &= ~NODEHIT_NEAR;
    }
    return found;
}

// The touched faces of a sphere query: index of the nearest and farthest
// (first of equals for both) and whether any face was touched.
bool SphereFaces(const VECTOR4* centre, f32 radius, tagMSHNODE* node, Coll::FaceContainer& faces)
{
    if (!node)
        return false;
    // With collision off or no tree, the node's hit bit is cleared so that an earlier hit does not
    // linger.
    const Coll::Model* model = bCollision ? NodeModel(node) : nullptr;
    if (!model || !centre)
    {
        SetHit(node, false);
        return false;
    }
    Coll::SphereCollider sc;
    sc.SetDestination(&faces);
    Coll::Sphere s{{centre->x, centre->y, centre->z}, radius};
    // The sphere is given in world space, so its matrix is the identity, while the node's tree is
    // placed by the node matrix.
    sc.Collide(CollisionSphereCache, s, *model, AsColl(&mIdentity), AsColl(&node->Matrix));
    if (!sc.GetContactStatus())
    {
        SetHit(node, false);
        return false;
    }
    SetHit(node, true);
    return true;
}

// The face's point v0 + u (v1 - v0) + v (v2 - v0), turned by the node
// matrix's upper 3 × 3.
void FacePoint(const tagMSHNODE* node, const Coll::Face& f, VECTOR4* out)
{
    if (!out)
        return;
    // This assumes the node has a tree; it is reached only after SphereFaces has succeeded on the
    // same node.
    const Coll::Model* model = NodeModel(node);
    Coll::Point p[3];
    model->GetMesh()->GetTriangle(f.index, p);
    f32 v[3];
    for (int a = 0; a < 3; ++a)
    {
        const f32 *c0 = &p[0].x, *c1 = &p[1].x, *c2 = &p[2].x;
        // This is barycentric interpolation. For example, u 0.5 and v 0 give the midpoint of
        // vertices 0 and 1.
        v[a] = c0[a] + f.u * (c1[a] - c0[a]) + f.v * (c2[a] - c0[a]);
    }
    // The node's translation is not added, so the result is an offset from the node origin in
    // world axes, not a world position.
    Vec3TransformNormal(v, node->Matrix.m);
    out->x = v[0];
    out->y = v[1];
    out->z = v[2];
}

u32 SphereQuery(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* nearD, f32* farD, VECTOR4* nearP,
                VECTOR4* farP)
{
    Coll::FaceContainer faces;
    if (!SphereFaces(centre, radius, node, faces))
        return 0;
    // The scan starts from the largest float, and the strict comparisons keep the first of equal
    // distances. For example, the distances 3, 1, 1, 5 give iLo 1 and iHi 3, and a single face
    // gives the same face for both.
    const f32 big = 3.402823466e38f;
    f32 lo = big, hi = -big;
    u32 iLo = 0, iHi = 0;
    for (u32 i = 0; i < faces.GetFaceCount(); ++i)
    {
        f32 d = faces.GetFace(i).distance;
        if (d < lo)
        {
            lo = d;
            iLo = i;
        }
        if (d > hi)
        {
            hi = d;
            iHi = i;
        }
    }
    if (nearD)
        *nearD = lo;
    if (farD)
        *farD = hi;
    // FacePoint returns at once for a null out, so a point that was not asked for costs no
    // triangle lookup.
    FacePoint(node, faces.GetFace(iLo), nearP);
    FacePoint(node, faces.GetFace(iHi), farP);
    return CONTACT_HIT;
}
} // namespace

u32 CollideActors(CActor* mover, CActor* other)
{
    if (!bCollision || !mover || !other || (other->dwFlags & ACTOR_NOTSOLID))
        return 0;
    // The spheres are rejected when the squared distance exceeds the sum of the squared radii.
    if (DistSq(mover->vPosition, other->vPosition) > mover->fRadiusSq + other->fRadiusSq)
        return 0;
    tagCDMESHINFO* rm = ActorRecord(mover);
    tagCDMESHINFO* ro = ActorRecord(other);
    if (!rm || !rm->pBody || !ro)
        return 0;
    u32 result = 0;
    // For a node-animated body, each node object is placed at the actor's world matrix times that
    // node's matrix for the current frame. The loop ends at the first object that hits.
    if (ro->dwKind == CDMESH_NODES)
    {
        const tagM3SMESH* owner = other->dwKind == MESHKIND_M3S ? (const tagM3SMESH*)other->pModel : nullptr;
        if (!owner || !ro->pNodeObjects)
            return 0;
        u32 frame = MeshFrameIndex(other->fTime, owner->Common.fFrameTime, owner->dwFrameCount);
        for (tagCDMS3OBJECT* o = ro->pNodeObjects->pHead; o && !result; o = o->next)
        {
            if (!o->pObject)
                continue;
            MATRIX4 world = other->matWorld;
            // A node object without frames, or a model without frames, uses the actor's world
            // matrix unchanged.
            if (o->pFrames && owner->dwFrameCount)
                MatMultiply(other->matWorld.m, o->pFrames[frame].m, world.m);
            result = RunTreeCollider(rm->pBody, &mover->matWorld, o->pObject, &world);
        }
    }
    else
    {
        if (!ro->pBody)
            return 0;
        result = RunTreeCollider(rm->pBody, &mover->matWorld, ro->pBody, &other->matWorld);
    }
    // The contact is stored on other, and 0 clears an earlier contact. The early returns above
    // leave dwContact as it was.
    other->dwContact = result;
    return result;
}

u32 CollideBroadPhase(CActor* actor, CActor* meshActor, tagMSHNODE** out, u32 max)
{
    tagMSHMESH* m = MeshOf(meshActor);
    if (!bCollision || !actor || !m || !m->pCollidable || !out)
        return 0;
    return CollideBroadPhase(actor, m->dwCollidableCount, m->pCollidable, out, max);
}

// The actor must have a model, although only its position and squared radius are compared.
u32 CollideBroadPhase(CActor* actor, u32 count, tagMSHNODE* const* nodes, tagMSHNODE** out, u32 max)
{
    if (!bCollision || !actor || !actor->pModel || !nodes || !out)
        return 0;
    return BroadPhase(count, nodes, out, max, [&](const tagMSHNODE* n) {
        return DistSq(actor->vPosition, n->Centre) <= actor->fRadiusSq + n->fRadiusSq;
    });
}

u32 CollideBroadPhase(const VECTOR4* point, f32 radiusSq, CActor* meshActor, tagMSHNODE** out, u32 max)
{
    tagMSHMESH* m = MeshOf(meshActor);
    if (!bCollision || !point || !m || !out)
        return 0;
    u32 found = 0;
    // All nodes are walked through pNext, not the collidable list. Each node with a tree goes
    // through BroadPhase alone, so its NODEHIT_NEAR bit is set or cleared by the same rule.
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        if (found >= max)
            break;
        if (!NodeModel(n))
        {
            n->dwCollisionBits &= ~NODEHIT_NEAR;
            continue;
        }
        tagMSHNODE* one[1] = {n};
        found += BroadPhase(1, one, out + found, 1, [&](const tagMSHNODE* k) {
            return DistSq(*point, k->Centre) <= k->fRadiusSq + radiusSq;
        });
    }
    return found;
}

// Returns at the first node whose tree touches the actor's body. Nodes after that node, and nodes
// whose bounding spheres miss, keep their previous hit bits.
u32 CollideActorMesh(CActor* actor, CActor* meshActor)
{
    tagMSHMESH* m = MeshOf(meshActor);
    if (!bCollision || !actor || !m || (meshActor->dwFlags & ACTOR_NOTSOLID) || !m->pCollision)
        return 0;
    tagCDMESHINFO* ra = ActorRecord(actor);
    if (!ra || !ra->pBody)
        return 0;
    for (tagMSHNODE* n = m->pNodes; n; n = n->pNext)
    {
        const Coll::Model* model = NodeModel(n);
        if (!model)
        {
            SetHit(n, false);
            continue;
        }
        f32 d = sqrtf(DistSq(actor->vPosition, n->Centre));
        // This test uses true distances against the sum of the radii, unlike the squared-radius
        // sum in the broad phases.
        if (!(d <= n->fRadius + actor->fRadius))
            continue;
        if (RunTreeCollider(ra->pBody, &actor->matWorld, model, &n->Matrix))
        {
            SetHit(n, true);
            return CONTACT_HIT;
        }
        SetHit(n, false);
    }
    return 0;
}

void CollideActorNode(CActor* actor, tagMSHNODE* node)
{
    if (!node)
        return;
    const Coll::Model* model = bCollision ? NodeModel(node) : nullptr;
    tagCDMESHINFO* ra = ActorRecord(actor);
    // The hit bit is always rewritten, so it is cleared when there is no tree, no actor record or
    // no body.
    bool hit = model && ra && ra->pBody && RunTreeCollider(ra->pBody, &actor->matWorld, model, &node->Matrix);
    SetHit(node, hit);
}

u32 RayCastMeshes(const VECTOR4* origin, const VECTOR4* direction, tagMSHNODE* node, f32* distance,
                  VECTOR4* triangle)
{
    if (!node)
        return 0;
    const Coll::Model* model = bCollision ? NodeModel(node) : nullptr;
    if (!model || !origin || !direction)
    {
        SetHit(node, false);
        return 0;
    }
    Coll::FaceContainer faces;
    Coll::RayCollider rc;
    rc.SetDestination(&faces);
    Coll::Ray ray{{origin->x, origin->y, origin->z}, {direction->x, direction->y, direction->z}};
    rc.Collide(ray, *model, AsColl(&node->Matrix));
    if (!rc.GetContactStatus() || !faces.GetFaceCount())
    {
        SetHit(node, false);
        return 0;
    }
    // Faces come nearest first: the first is the nearest.
    Coll::Face f = faces.GetFace(0);
    if (distance)
        *distance = f.distance;
    // triangle needs room for three vectors. The corners are the mesh's own vertices, not moved by
    // the node matrix, and their w components are not written.
    if (triangle)
    {
        Coll::Point p[3];
        model->GetMesh()->GetTriangle(f.index, p);
        for (int k = 0; k < 3; ++k)
        {
            triangle[k].x = p[k].x;
            triangle[k].y = p[k].y;
            triangle[k].z = p[k].z;
        }
    }
    SetHit(node, true);
    return CONTACT_HIT;
}

u32 SphereQueryNearest(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* distance, VECTOR4* point)
{
    // All three wrappers run the same scan, which finds both ends; each one hands back only the
    // outputs it names.
    return SphereQuery(centre, radius, node, distance, nullptr, point, nullptr);
}

u32 SphereQueryFarthest(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* distance, VECTOR4* point)
{
    return SphereQuery(centre, radius, node, nullptr, distance, nullptr, point);
}

u32 SphereQueryNearFar(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* nearDistance, f32* farDistance,
                       VECTOR4* nearPoint, VECTOR4* farPoint)
{
    return SphereQuery(centre, radius, node, nearDistance, farDistance, nearPoint, farPoint);
}
