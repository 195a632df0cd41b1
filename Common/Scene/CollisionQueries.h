// The questions the 3D layer asks about its collision data: which .msh
// nodes are near an actor or a point (bounding spheres), whether an actor's
// body touches another actor or a node (tree against tree), where a ray
// meets a node, and which triangle of a node a sphere touches nearest or
// farthest. Every query reports no contact while bCollision is clear.
// Results are CONTACT_HIT (4, the collider's contact bit) or 0.
#pragma once
#include "Core/Math.h"
#include "Core/Types.h"

class CActor;
struct tagMSHNODE;

enum : u32
{
    CONTACT_HIT = 4,
    // Node result bits (tagMSHNODE::dwCollisionBits).
    NODEHIT_NEAR = 0x10000000, // passed the sphere pre-test
    NODEHIT_HIT = 0x20000000,  // touched by the last tree, ray or sphere query
};

// Actor against actor; also stored in other's contact field.
u32 CollideActors(CActor* mover, CActor* other);
// Nodes of the mesh actor's collidable list whose spheres reach the actor's.
u32 CollideBroadPhase(CActor* actor, CActor* meshActor, tagMSHNODE** out, u32 max);
// The same over a given list of count nodes.
u32 CollideBroadPhase(CActor* actor, u32 count, tagMSHNODE* const* nodes, tagMSHNODE** out, u32 max);
// Every collidable node of the mesh actor's model whose sphere reaches the
// point's sphere (squared radius).
u32 CollideBroadPhase(const VECTOR4* point, f32 radiusSq, CActor* meshActor, tagMSHNODE** out, u32 max);
// The actor's body against the mesh actor's nodes; the first hit wins.
u32 CollideActorMesh(CActor* actor, CActor* meshActor);
// The actor's body against one node: sets or clears the node's hit bit.
void CollideActorNode(CActor* actor, tagMSHNODE* node);
// Ray (origin, direction, any length) against one node placed by its matrix.
// distance: world units along the normalised direction to the nearest front
// face; triangle (three VECTOR4, w untouched): its corners in the node's own
// space.
u32 RayCastMeshes(const VECTOR4* origin, const VECTOR4* direction, tagMSHNODE* node, f32* distance,
                  VECTOR4* triangle);
// Sphere against one node: the touched face whose closest point to the
// centre is nearest (farthest); point: that closest point in the node's own
// space turned by the node matrix's upper 3 × 3 (no translation).
u32 SphereQueryNearest(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* distance, VECTOR4* point);
u32 SphereQueryFarthest(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* distance, VECTOR4* point);
u32 SphereQueryNearFar(const VECTOR4* centre, f32 radius, tagMSHNODE* node, f32* nearDistance, f32* farDistance,
                       VECTOR4* nearPoint, VECTOR4* farPoint);
