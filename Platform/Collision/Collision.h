// The collision library: triangle meshes seen through a mesh interface,
// bounding-box trees over their triangles in four stored kinds (plain or
// quantized boxes, with or without leaf nodes), tree images that are saved
// to a file and adopted again in place, and three colliders: tree against
// tree (exact triangle-triangle overlap), ray (every touched face with its
// distance and barycentric u, v) and sphere (every face within the radius,
// with the distance and (u, v) of the face's closest point to the centre).
// No graphics and no engine code: plain C++ over float data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Set by the owner of cached trees around their builds and releases: 0 none,
// 1 building and saving, 2 loading (Model::Build then only makes an empty
// tree of the asked kind, which Load fills from an image).
extern uint32_t CollisionCacheMode;

namespace Coll
{

// Column-major 4 × 4 with the translation in m[12..14]: p' = M (p, 1).
struct Matrix4x4
{
    float m[16];
};

struct Point
{
    float x, y, z;
};

// Triangles as index triples into float × 3 vertices, with strides in bytes.
// The interface keeps the pointers: the caller keeps the arrays alive as
// long as any model built over them.
class MeshInterface
{
public:
    void SetTriangleCount(uint32_t n) { triCount = n; }
    void SetVertexCount(uint32_t n) { vertCount = n; }
    void SetPointers(const uint32_t* triangles, const float* vertices)
    {
        tris = triangles;
        verts = vertices;
    }
    // Strides of at least 12 bytes.
    bool SetStrides(uint32_t triangleStride = 12, uint32_t vertexStride = 12);
    uint32_t GetTriangleCount() const { return triCount; }
    uint32_t GetVertexCount() const { return vertCount; }
    // True when every index of every triangle names a vertex.
    bool IsValid() const;
    // The three corner indices and positions of a triangle.
    void GetIndices(uint32_t tri, uint32_t out[3]) const;
    void GetTriangle(uint32_t tri, Point out[3]) const;

private:
    uint32_t triCount = 0, vertCount = 0;
    const uint32_t* tris = nullptr;
    const float* verts = nullptr;
    uint32_t triStride = 12, vertStride = 12;
};

// Split rules of the tree builder (bits).
enum : uint32_t
{
    SPLIT_LARGEST_AXIS = 0x02,  // cut the box along its longest side
    SPLIT_CENTRE_MEAN = 0x20,   // at the mean of the triangle centres
};

struct BuildSettings
{
    const MeshInterface* mesh = nullptr;
    uint32_t limit = 1;       // triangles per leaf (only 1 is built)
    uint32_t rules = SPLIT_LARGEST_AXIS | SPLIT_CENTRE_MEAN;
    bool noLeaf = true;       // leaves folded into their parents
    bool quantized = true;    // 16-bit boxes with dequantization coefficients
    bool keepSource = false;  // the source tree is not kept (none is kept)
    bool canRemap = false;    // triangles are never renumbered
};

enum TreeKind : uint32_t
{
    TREE_PLAIN = 0,           // 28-byte nodes: f32 centre, f32 extents, child or leaf
    TREE_NOLEAF = 1,          // 32-byte nodes: f32 centre, f32 extents, two children
    TREE_QUANTIZED = 2,       // 16-byte nodes: i16 centre, u16 extents, child or leaf
    TREE_QUANTIZED_NOLEAF = 3 // 20-byte nodes: i16 centre, u16 extents, two children
};

// Bytes of one node of a kind.
uint32_t TreeNodeSize(TreeKind kind);

// A stored tree. Child values: odd = triangle index × 2 + 1; even = byte
// offset of the child node from the first node (for the kinds with one child
// value, the second child is the node right after the first). Offsets stay
// offsets in memory, so an adopted image is used exactly as it lies.
class Tree
{
public:
    explicit Tree(TreeKind kind) : kind(kind) {}
    virtual ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Builds over the mesh by the settings; false on a bad mesh or no memory.
    virtual bool Build(const BuildSettings& settings);
    // Adopts the image at data (at most size bytes) when it is a sound tree
    // over the mesh: node count, child offsets inside and forward, every
    // triangle and node referenced once, every node's box holding all of its
    // triangles. Returns the bytes consumed, 0 when the image is rejected
    // (the tree is then empty). A 4-byte aligned image is used in place and
    // must outlive the tree; any other is copied.
    virtual uint32_t Load(const void* data, size_t size, const MeshInterface& mesh);
    // Writes the image; false (nothing written) without a file or on a
    // write error.
    virtual bool Save(FILE* file) const;
    // The image appended to out.
    void AppendImage(std::vector<uint8_t>& out) const;
    virtual size_t GetUsedBytes() const;

    TreeKind GetKind() const { return kind; }
    uint32_t GetNodeCount() const { return count; }
    bool IsEmpty() const { return !hasRoot; }
    bool OwnsNodes() const { return owned; }

    // The walk interface of the colliders: a reference is a child value
    // (odd: triangle; even: node offset); Root is 0 for a node, 1 for the
    // single triangle of a one-triangle tree.
    uint32_t Root() const { return count ? 0u : 1u; }
    // Box of the node at an even reference and its children (one or two
    // references); returns the number of children.
    uint32_t GetNode(uint32_t ref, float centre[3], float extents[3], uint32_t children[2]) const;

private:
    void Clear();

    TreeKind kind;
    const uint8_t* nodes = nullptr;
    uint8_t* ownedBlock = nullptr;
    uint32_t count = 0;
    bool owned = false;
    bool hasRoot = false;
    float centreCoeff[3] = {0, 0, 0};
    float extentsCoeff[3] = {0, 0, 0};
};

// A mesh with its tree.
class Model
{
public:
    Model() = default;
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Builds the tree of the kind the settings ask for. While
    // CollisionCacheMode is 2 the tree is only created, empty, for Load.
    bool Build(const BuildSettings& settings);
    // Forward to the tree.
    uint32_t Load(const void* data, size_t size);
    bool Save(FILE* file) const;
    size_t GetUsedBytes() const;

    const MeshInterface* GetMesh() const { return mesh; }
    const Tree* GetTree() const { return tree; }

private:
    const MeshInterface* mesh = nullptr;
    Tree* tree = nullptr;
};

// Status bits of the colliders.
enum : uint32_t
{
    STATUS_FIRST_CONTACT = 1,  // stop at the first contact
    STATUS_COHERENCE = 2,      // test the cached contact first
    STATUS_CONTACT = 4,        // the last query found a contact
};

// A touched face: index, distance, barycentric u and v (position =
// v0 + u (v1 - v0) + v (v2 - v0)).
struct Face
{
    uint32_t index;
    float distance;
    float u, v;
};
static_assert(sizeof(Face) == 16, "a face is four 32-bit words");

// A growable array of 32-bit words; faces take four words each.
class FaceContainer
{
public:
    void Reset() { words.clear(); }
    void Add(const Face& f);
    uint32_t GetWordCount() const { return (uint32_t)words.size(); }
    const uint32_t* GetEntries() const { return words.data(); }
    uint32_t GetFaceCount() const { return (uint32_t)(words.size() / 4); }
    Face GetFace(uint32_t i) const;
    // Stable sort of the faces by distance, nearest first.
    void SortByDistance();

private:
    std::vector<uint32_t> words;
};

class Collider
{
public:
    void SetFirstContact(bool on) { SetFlag(STATUS_FIRST_CONTACT, on); }
    void SetTemporalCoherence(bool on) { SetFlag(STATUS_COHERENCE, on); }
    uint32_t GetStatus() const { return flags; }
    bool GetContactStatus() const { return (flags & STATUS_CONTACT) != 0; }

protected:
    void SetFlag(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    uint32_t flags = 0;
};

// Two models for the tree collider, with the pair that touched last.
struct PairCache
{
    const Model* model0 = nullptr;
    const Model* model1 = nullptr;
    uint32_t tri0 = 0, tri1 = 0;
    bool valid = false;
};

// Tree against tree: does any triangle of model 0 (placed by world0) overlap
// any triangle of model 1 (placed by world1)? Outside first-contact mode
// every overlapping pair is listed.
class TreeCollider : public Collider
{
public:
    // Box-box tests on all fifteen axes; off: the six face axes (coarser,
    // never misses a contact).
    void SetFullBoxBoxTest(bool on) { fullBoxBox = on; }
    // Triangle-box tests before the exact triangle-triangle tests.
    void SetFullPrimBoxTest(bool on) { fullPrimBox = on; }
    // Null world matrices are the identity. False when a model is missing
    // or has no tree.
    bool Collide(PairCache& cache, const Matrix4x4* world0, const Matrix4x4* world1);
    // Pairs (triangle of model 0, triangle of model 1) of the last query.
    const std::vector<uint32_t>& GetPairs() const { return pairs; }

private:
    bool fullBoxBox = true, fullPrimBox = true;
    std::vector<uint32_t> pairs;
};

struct Ray
{
    Point origin;
    Point dir; // normalised by the collider
};

// Ray against one model: every face the ray touches within the distance
// limit (front faces only while culling), nearest first.
class RayCollider : public Collider
{
public:
    void SetMaxDistance(float d) { maxDist = d; }
    // Only the nearest face is kept.
    void SetClosestHit(bool on) { closest = on; }
    void SetCulling(bool on) { culling = on; }
    void SetDestination(FaceContainer* faces) { dest = faces; }
    // Distances are in world units along the normalised direction. The
    // cache, when given, holds the last touched face, tried first in
    // first-contact mode with coherence on. False without a destination,
    // a model, a tree or with a zero direction.
    bool Collide(const Ray& ray, const Model& model, const Matrix4x4* world = nullptr, uint32_t* cache = nullptr);
    uint32_t GetHitCount() const { return dest ? dest->GetFaceCount() : 0; }

private:
    float maxDist = 3.402823466e38f;
    bool closest = false, culling = true;
    FaceContainer* dest = nullptr;
};

struct Sphere
{
    Point centre;
    float radius;
};

// The faces a sphere query touched and the sphere it asked with.
struct SphereCache
{
    std::vector<uint32_t> faces;
    const Model* model = nullptr;
    Sphere last{{0, 0, 0}, -1.0f};
};

// Sphere against one model: every face whose closest point to the centre is
// within the radius, with that point's distance and (u, v), nearest first.
class SphereCollider : public Collider
{
public:
    void SetDestination(FaceContainer* faces) { dest = faces; }
    // Null matrices are the identity. In first-contact mode with coherence
    // on, the face the cache touched last is tried first.
    bool Collide(SphereCache& cache, const Sphere& sphere, const Model& model, const Matrix4x4* worldSphere,
                 const Matrix4x4* worldModel);

private:
    FaceContainer* dest = nullptr;
};

// ---- Geometry shared by the colliders (also used by tests and tools)

// Exact-in-float separating-axis test; touching counts as overlap.
bool TrianglesOverlap(const Point a[3], const Point b[3]);
// The point of the triangle closest to p as barycentric (u, v) of corners 1
// and 2.
void ClosestPointOnTriangle(const Point& p, const Point t[3], float* u, float* v);

} // namespace Coll
