// Tree building, the four node layouts, image load (with its checks) and save.
#include "Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Model::Build reads this: at 2 it makes the tree but does not build it, leaving it empty for Load
// to fill from an image; at any other value it builds the tree.
uint32_t CollisionCacheMode = 0;

namespace Coll
{
namespace
{
// An axis-aligned box with its low and high corner on x, y, z.
struct Box
{
    float lo[3], hi[3];

    // Sets lo to the largest float and hi to its negative. The first Add then takes the added
    // box's bounds unchanged, and a box nothing was added to keeps lo above hi.
    void Empty()
    {
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = 3.402823466e38f;
            hi[a] = -3.402823466e38f;
        }
    }
    void Add(const Box& b)
    {
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = std::min(lo[a], b.lo[a]);
            hi[a] = std::max(hi[a], b.hi[a]);
        }
    }
};

// Takes the per-axis minimum and maximum of the three corners. Each corner is read as three floats
// from &p[k].x, matching the 12 bytes that GetTriangle copies per corner.
Box TriangleBox(const MeshInterface& mesh, uint32_t tri)
{
    Point p[3];
    mesh.GetTriangle(tri, p);
    Box b;
    const float* f[3] = {&p[0].x, &p[1].x, &p[2].x};
    for (int a = 0; a < 3; ++a)
    {
        b.lo[a] = std::min(f[0][a], std::min(f[1][a], f[2][a]));
        b.hi[a] = std::max(f[0][a], std::max(f[1][a], f[2][a]));
    }
    // A triangle with a corner that is not finite is never touched by any
    // query; it stands at the origin so that it spoils no box.
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(b.lo[a]) || !std::isfinite(b.hi[a]) || !std::isfinite(f[0][a]) ||
            !std::isfinite(f[1][a]) || !std::isfinite(f[2][a]))
        {
            // A bad value on any one axis clears all three axes, not only that axis.
            for (int k = 0; k < 3; ++k)
                b.lo[k] = b.hi[k] = 0.0f;
            break;
        }
    return b;
}

// A node of the build: an inner node with two children or a leaf.
struct BuildNode
{
    Box box;
    int32_t child[2]; // -1 for a leaf
    // Only meaningful for a leaf: the triangle it holds.
    uint32_t tri;
};

// Make permutes order in place and appends to nodes. Each node comes before its subtree, the root
// is node 0, and a left subtree ends before its right sibling starts.
struct Builder
{
    const MeshInterface* mesh;
    uint32_t rules;
    std::vector<Box> boxes;
    std::vector<float> centres; // 3 per triangle
    std::vector<uint32_t> order;
    std::vector<BuildNode> nodes;

    // Splits order[begin, end) and returns its node. The recursion depth
    // stays logarithmic: a cut that leaves less than an eighth on one side
    // falls back to the median.
    int32_t Make(uint32_t begin, uint32_t end)
    {
        // The node is held by index rather than by reference. The recursive calls push_back and
        // may move the vector, so a reference would go stale.
        int32_t self = (int32_t)nodes.size();
        nodes.push_back(BuildNode{});
        Box box;
        box.Empty();
        for (uint32_t i = begin; i < end; ++i)
            box.Add(boxes[order[i]]);
        nodes[self].box = box;
        // Each side of a split keeps at least one triangle, so Make never sees an empty range.
        // Every leaf holds exactly one triangle, which gives 2 * triangles - 1 nodes.
        if (end - begin == 1)
        {
            nodes[self].child[0] = nodes[self].child[1] = -1;
            nodes[self].tri = order[begin];
            return self;
        }
        // The axis: the longest side of the box of the centres (or x, y, z
        // in turn without the largest-axis rule).
        float clo[3] = {3.402823466e38f, 3.402823466e38f, 3.402823466e38f}, chi[3] = {-clo[0], -clo[0], -clo[0]};
        double mean[3] = {0, 0, 0};
        for (uint32_t i = begin; i < end; ++i)
            for (int a = 0; a < 3; ++a)
            {
                float c = centres[order[i] * 3 + a];
                clo[a] = std::min(clo[a], c);
                chi[a] = std::max(chi[a], c);
                mean[a] += c;
            }
        int axis = 0;
        if (rules & SPLIT_LARGEST_AXIS)
        {
            for (int a = 1; a < 3; ++a)
                if (chi[a] - clo[a] > chi[axis] - clo[axis])
                    axis = a;
        }
        else
            axis = (int)((end - begin) % 3);
        // The cut is either the mean of the centres on the axis or the midpoint of their range.
        float cut = (rules & SPLIT_CENTRE_MEAN) ? (float)(mean[axis] / (end - begin)) : 0.5f * (clo[axis] + chi[axis]);
        uint32_t* first = order.data() + begin;
        uint32_t* last = order.data() + end;
        const float* cs = centres.data();
        // Triangles whose centre lies below the cut move to the front. The order within each side
        // is unspecified.
        uint32_t* mid = std::partition(first, last, [&](uint32_t t) { return cs[t * 3 + axis] < cut; });
        uint32_t n = end - begin, left = (uint32_t)(mid - first);
        // Example: with n = 20 the bound is 20/8 + 1 = 3, so a cut leaving 2 on either side falls
        // back to a median split of 10 and 10. If all centres are equal, partition leaves 0 on the
        // left and the fallback takes over.
        if (left < n / 8 + 1 || n - left < n / 8 + 1)
        {
            mid = first + n / 2;
            // Breaking ties by triangle index makes the comparison a strict total order even among
            // equal centres.
            std::nth_element(first, mid, last, [&](uint32_t a, uint32_t b) {
                return cs[a * 3 + axis] < cs[b * 3 + axis] || (cs[a * 3 + axis] == cs[b * 3 + axis] && a < b);
            });
            left = n / 2;
        }
        // The left subtree is built first, so its nodes directly follow self in nodes.
        int32_t l = Make(begin, begin + left);
        int32_t r = Make(begin + left, end);
        nodes[self].child[0] = l;
        nodes[self].child[1] = r;
        return self;
    }
};

// Copies through memcpy, so p needs no alignment. The bytes are in host order.
void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t GetU32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

bool IsQuantized(TreeKind k) { return k == TREE_QUANTIZED || k == TREE_QUANTIZED_NOLEAF; }
bool IsNoLeaf(TreeKind k) { return k == TREE_NOLEAF || k == TREE_QUANTIZED_NOLEAF; }

// Centre and extents that hold the box even after float rounding.
void CentreExtents(const Box& b, float c[3], float e[3])
{
    for (int a = 0; a < 3; ++a)
    {
        c[a] = 0.5f * (b.lo[a] + b.hi[a]);
        float ext = std::max(c[a] - b.lo[a], b.hi[a] - c[a]);
        // Adds a margin relative to the magnitude, so the stored box still covers lo and hi after
        // rounding. Example: lo = 1, hi = 3 gives c = 2 and e = 1 + 3 * 4e-7.
        e[a] = ext + (std::fabs(c[a]) + ext) * 4e-7f;
    }
}
} // namespace

// ---- Mesh interface

bool MeshInterface::SetStrides(uint32_t triangleStride, uint32_t vertexStride)
{
    // Each triangle is read as three 32-bit indices and each vertex as three floats, 12 bytes
    // either way. A smaller stride would overlap the next element.
    if (triangleStride < 12 || vertexStride < 12)
        return false;
    triStride = triangleStride;
    vertStride = vertexStride;
    return true;
}

bool MeshInterface::IsValid() const
{
    // A mesh with no triangles passes even with null pointers.
    if (triCount && (!tris || !verts))
        return false;
    for (uint32_t t = 0; t < triCount; ++t)
    {
        uint32_t idx[3];
        GetIndices(t, idx);
        if (idx[0] >= vertCount || idx[1] >= vertCount || idx[2] >= vertCount)
            return false;
    }
    return true;
}

void MeshInterface::GetIndices(uint32_t tri, uint32_t out[3]) const
{
    // The size_t cast keeps tri * triStride from wrapping at 32 bits.
    memcpy(out, (const uint8_t*)tris + (size_t)tri * triStride, 12);
}

void MeshInterface::GetTriangle(uint32_t tri, Point out[3]) const
{
    uint32_t idx[3];
    GetIndices(tri, idx);
    for (int k = 0; k < 3; ++k)
        memcpy(&out[k], (const uint8_t*)verts + (size_t)idx[k] * vertStride, 12);
}

// ---- Trees

uint32_t TreeNodeSize(TreeKind kind)
{
    // The sizes are 24 float bytes or 12 quantized bytes, followed by one 4-byte link (28, 16) or
    // two (32, 20).
    static const uint32_t sizes[4] = {28, 32, 16, 20};
    return sizes[kind & 3];
}

Tree::~Tree() { Clear(); }

void Tree::Clear()
{
    // Only a block this tree allocated is freed. Nodes that point into a loaded image are just
    // dropped. kind is kept.
    free(ownedBlock);
    ownedBlock = nullptr;
    nodes = nullptr;
    count = 0;
    owned = false;
    hasRoot = false;
    for (int a = 0; a < 3; ++a)
        centreCoeff[a] = extentsCoeff[a] = 0.0f;
}

bool Tree::Build(const BuildSettings& s)
{
    // Clearing first means any failure below leaves an empty tree.
    Clear();
    if (!s.mesh || !s.mesh->IsValid())
        return false;
    const MeshInterface& mesh = *s.mesh;
    uint32_t tris = mesh.GetTriangleCount();
    if (!tris)
        return true; // an empty tree over an empty mesh
    Builder b;
    b.mesh = &mesh;
    b.rules = s.rules;
    b.boxes.resize(tris);
    b.centres.resize((size_t)tris * 3);
    b.order.resize(tris);
    for (uint32_t t = 0; t < tris; ++t)
    {
        b.boxes[t] = TriangleBox(mesh, t);
        for (int a = 0; a < 3; ++a)
            b.centres[t * 3 + a] = 0.5f * (b.boxes[t].lo[a] + b.boxes[t].hi[a]);
        b.order[t] = t;
    }
    b.nodes.reserve((size_t)tris * 2);
    b.Make(0, tris);

    // The stored order: build node -> stored node index (-1: folded leaf).
    const bool noLeaf = IsNoLeaf(kind);
    const uint32_t ns = TreeNodeSize(kind);
    // A no-leaf tree stores inner nodes only: 4 triangles give 3 stored nodes instead of 7, and 1
    // triangle gives none.
    uint32_t n = noLeaf ? tris - 1 : tris * 2 - 1;
    std::vector<int32_t> slot(b.nodes.size(), -1);
    std::vector<int32_t> stored; // stored index -> build node
    stored.reserve(n);
    if (noLeaf)
    {
        // Depth first, parents before children.
        std::vector<int32_t> stack;
        // A root that is a leaf (one triangle) stores nothing.
        if (b.nodes[0].child[0] >= 0)
            stack.push_back(0);
        while (!stack.empty())
        {
            int32_t i = stack.back();
            stack.pop_back();
            slot[i] = (int32_t)stored.size();
            stored.push_back(i);
            // The right child is pushed first, so the left one pops next and is stored right after
            // its parent.
            for (int k = 1; k >= 0; --k)
            {
                int32_t c = b.nodes[i].child[k];
                // Leaf children are never stored; they are folded into the parent's link as a
                // triangle code.
                if (b.nodes[c].child[0] >= 0)
                    stack.push_back(c);
            }
        }
    }
    else
    {
        // Breadth first: each inner node's children side by side.
        stored.push_back(0);
        slot[0] = 0;
        // Each inner node's two children are appended as an adjacent pair. GetNode relies on this,
        // deriving the second child as the first child's offset plus the node size.
        for (size_t q = 0; q < stored.size(); ++q)
        {
            const BuildNode& bn = b.nodes[stored[q]];
            if (bn.child[0] < 0)
                continue;
            for (int k = 0; k < 2; ++k)
            {
                slot[bn.child[k]] = (int32_t)stored.size();
                stored.push_back(bn.child[k]);
            }
        }
    }
    if (stored.size() != n)
        return false;

    // calloc zeroes the block. The n ? n : 1 keeps the request non-zero when a single-triangle
    // no-leaf tree stores no node.
    ownedBlock = (uint8_t*)calloc(n ? n : 1, ns);
    if (!ownedBlock)
        return false;
    owned = true;
    nodes = ownedBlock;
    count = n;
    hasRoot = true;

    // Six floats per stored node: centre x, y, z, then extents x, y, z.
    std::vector<float> ce((size_t)n * 6);
    for (uint32_t i = 0; i < n; ++i)
        CentreExtents(b.nodes[stored[i]].box, &ce[i * 6], &ce[i * 6 + 3]);
    if (IsQuantized(kind))
    {
        // Centres round to the nearest step; the extents then grow by that
        // error and round up, so every stored box holds its triangles.
        float maxC[3] = {0, 0, 0}, maxE[3] = {0, 0, 0};
        for (uint32_t i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a)
            {
                maxC[a] = std::max(maxC[a], std::fabs(ce[i * 6 + a]));
                maxE[a] = std::max(maxE[a], ce[i * 6 + 3 + a]);
            }
        for (int a = 0; a < 3; ++a)
        {
            // The largest centre magnitude maps to ±32767. Example: a largest centre of 100 gives
            // a step of about 0.00305.
            centreCoeff[a] = maxC[a] / 32767.0f;
            // The extents range adds one centre step to cover the rounding error of a centre, plus
            // a 1.0001 slack, spread over 65535 steps.
            extentsCoeff[a] = (maxE[a] + centreCoeff[a]) * 1.0001f / 65535.0f;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        uint8_t* p = ownedBlock + (size_t)i * ns;
        const float* c = &ce[i * 6];
        const float* e = c + 3;
        if (IsQuantized(kind))
        {
            int16_t qc[3];
            uint16_t qe[3];
            for (int a = 0; a < 3; ++a)
            {
                // If every centre on this axis is 0, the step is 0 and 0 is stored.
                float q = centreCoeff[a] > 0.0f ? std::round(c[a] / centreCoeff[a]) : 0.0f;
                qc[a] = (int16_t)std::max(-32767.0f, std::min(32767.0f, q));
                float err = std::fabs(c[a] - (float)qc[a] * centreCoeff[a]);
                float need = e[a] + err;
                uint32_t k = extentsCoeff[a] > 0.0f ? (uint32_t)std::min(65535.0f, std::ceil(need / extentsCoeff[a])) : 0;
                // ceil can still fall short after float rounding, so k rises until k * step covers
                // need, capped at 65535.
                while (k < 65535 && (float)k * extentsCoeff[a] < need)
                    ++k;
                qe[a] = (uint16_t)k;
            }
            // The quantized layout is 6 bytes of centres, 6 bytes of extents, then the link at 12.
            memcpy(p, qc, 6);
            memcpy(p + 6, qe, 6);
        }
        else
        {
            memcpy(p, c, 12);
            memcpy(p + 12, e, 12);
        }
        const BuildNode& bn = b.nodes[stored[i]];
        uint32_t link = IsQuantized(kind) ? 12 : 24;
        if (noLeaf)
            for (int k = 0; k < 2; ++k)
            {
                const BuildNode& cn = b.nodes[bn.child[k]];
                // A link is odd for a triangle (tri * 2 + 1: triangle 5 becomes 11) and even for a
                // node, given as its byte offset (stored node 3 with 28-byte nodes becomes 84).
                // All node sizes are even, so the low bit tells the two apart.
                uint32_t v = cn.child[0] < 0 ? cn.tri * 2 + 1 : (uint32_t)slot[bn.child[k]] * ns;
                PutU32(p + link + 4 * k, v);
            }
        else
            PutU32(p + link, bn.child[0] < 0 ? bn.tri * 2 + 1 : (uint32_t)slot[bn.child[0]] * ns);
    }
    return true;
}

// ref is a byte offset into nodes. Returns how many entries of children are set. In a layout with
// leaves, a return of 1 means this node is a leaf and children[0] is its triangle code.
uint32_t Tree::GetNode(uint32_t ref, float c[3], float e[3], uint32_t children[2]) const
{
    const uint8_t* p = nodes + ref;
    uint32_t link;
    if (IsQuantized(kind))
    {
        int16_t qc[3];
        uint16_t qe[3];
        memcpy(qc, p, 6);
        memcpy(qe, p + 6, 6);
        for (int a = 0; a < 3; ++a)
        {
            c[a] = (float)qc[a] * centreCoeff[a];
            e[a] = (float)qe[a] * extentsCoeff[a];
        }
        link = 12;
    }
    else
    {
        memcpy(c, p, 12);
        memcpy(e, p + 12, 12);
        link = 24;
    }
    children[0] = GetU32(p + link);
    if (IsNoLeaf(kind))
    {
        children[1] = GetU32(p + link + 4);
        return 2;
    }
    if (children[0] & 1)
        return 1;
    children[1] = children[0] + TreeNodeSize(kind);
    return 2;
}

uint32_t Tree::Load(const void* data, size_t size, const MeshInterface& mesh)
{
    Clear();
    if (!data || size < 4 || !mesh.IsValid())
        return 0;
    const uint8_t* img = (const uint8_t*)data;
    const uint32_t n = GetU32(img);
    const uint32_t tris = mesh.GetTriangleCount();
    const bool noLeaf = IsNoLeaf(kind), quant = IsQuantized(kind);
    // The same count Build produces for this kind over this mesh; an empty mesh expects 0.
    const uint64_t expect = tris == 0 ? 0 : (noLeaf ? (uint64_t)tris - 1 : (uint64_t)tris * 2 - 1);
    const uint32_t ns = TreeNodeSize(kind);
    // The size is the 4-byte count, the nodes, and for quantized kinds the six coefficient floats.
    // The upper limit keeps the returned size within uint32_t.
    const uint64_t need = 4 + (uint64_t)n * ns + (quant ? 24 : 0);
    if (n != expect || need > size || need > 0xFFFFFFF0u)
        return 0;
    if (quant)
    {
        // The coefficients follow the nodes: centres first, extents 12 bytes later.
        memcpy(centreCoeff, img + 4 + (size_t)n * ns, 12);
        memcpy(extentsCoeff, img + 16 + (size_t)n * ns, 12);
        for (int a = 0; a < 3; ++a)
            if (!(std::isfinite(centreCoeff[a]) && std::isfinite(extentsCoeff[a]) && extentsCoeff[a] >= 0.0f))
            {
                Clear();
                return 0;
            }
    }
    // If the node array is 4-byte aligned it is used in place, so the tree keeps reading the
    // caller's buffer. Otherwise it is copied into an owned block.
    if (((uintptr_t)(img + 4) & 3) == 0)
        nodes = img + 4;
    else
    {
        ownedBlock = (uint8_t*)malloc(n ? (size_t)n * ns : 1);
        if (!ownedBlock)
        {
            Clear();
            return 0;
        }
        memcpy(ownedBlock, img + 4, (size_t)n * ns);
        nodes = ownedBlock;
        owned = true;
    }
    count = n;

    // Structure: every child inside the array and after its parent, every
    // node and triangle named once.
    std::vector<uint8_t> seenTri(tris, 0), seenNode(n, 0);
    // The root is never named as a child, so it is marked seen beforehand.
    if (n)
        seenNode[0] = 1;
    std::vector<float> box((size_t)n * 6);
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i)
    {
        float c[3], e[3];
        uint32_t ch[2];
        uint32_t k = GetNode(i * ns, c, e, ch);
        if (k == 2 && !noLeaf)
        {
            // One stored value: the first child's offset; the pair must fit.
            if (ch[0] % ns || ch[0] / ns <= i || (uint64_t)ch[0] / ns + 1 >= n)
                ok = false;
        }
        for (uint32_t j = 0; j < k && ok; ++j)
        {
            if (ch[j] & 1)
            {
                uint32_t t = ch[j] >> 1;
                if (t >= tris || seenTri[t])
                    ok = false;
                else
                    seenTri[t] = 1;
            }
            else
            {
                uint32_t at = ch[j] / ns;
                // Requiring each child to lie after its parent rules out cycles. It also lets the
                // backward pass below find children already gathered.
                if (ch[j] % ns || at <= i || at >= n || seenNode[at])
                    ok = false;
                else
                    seenNode[at] = 1;
            }
        }
    }
    for (uint32_t t = 0; t < tris && ok; ++t)
        ok = seenTri[t] || (n == 0 && t == 0);
    for (uint32_t i = 0; i < n && ok; ++i)
        ok = seenNode[i];

    // Geometry: every node's box holds all the triangles below it (children
    // come after their parents, so one backward pass gathers them).
    if (ok && n)
    {
        Box all;
        all.Empty();
        std::vector<Box> sub(n);
        for (uint32_t t = 0; t < tris; ++t)
            all.Add(TriangleBox(mesh, t));
        float scale = 0.0f;
        for (int a = 0; a < 3; ++a)
            scale = std::max(scale, std::max(std::fabs(all.lo[a]), std::fabs(all.hi[a])));
        // The tolerance is relative to the largest coordinate: a scale of 1000 gives 0.01. The
        // tiny constant keeps it positive for a mesh at the origin.
        const float tol = scale * 1e-5f + 1e-30f;
        // The pass runs from the last node to the first, so every sub entry a node reads was
        // filled earlier in the pass.
        for (uint32_t i = n; i-- > 0 && ok;)
        {
            float c[3], e[3];
            uint32_t ch[2];
            uint32_t k = GetNode(i * ns, c, e, ch);
            Box s;
            s.Empty();
            for (uint32_t j = 0; j < k; ++j)
                s.Add((ch[j] & 1) ? TriangleBox(mesh, ch[j] >> 1) : sub[ch[j] / ns]);
            sub[i] = s;
            for (int a = 0; a < 3 && ok; ++a)
                ok = (c[a] - e[a] <= s.lo[a] + tol) && (c[a] + e[a] >= s.hi[a] - tol);
        }
    }
    if (!ok)
    {
        Clear();
        return 0;
    }
    // An empty mesh loads as a valid tree with no root.
    hasRoot = tris > 0;
    return (uint32_t)need;
}

void Tree::AppendImage(std::vector<uint8_t>& out) const
{
    const uint32_t ns = TreeNodeSize(kind);
    size_t at = out.size();
    // The same layout Load reads: count, node array, then coefficients for quantized kinds.
    out.resize(at + 4 + (size_t)count * ns + (IsQuantized(kind) ? 24 : 0));
    PutU32(&out[at], count);
    if (count)
        memcpy(&out[at + 4], nodes, (size_t)count * ns);
    if (IsQuantized(kind))
    {
        memcpy(&out[at + 4 + (size_t)count * ns], centreCoeff, 12);
        memcpy(&out[at + 16 + (size_t)count * ns], extentsCoeff, 12);
    }
}

bool Tree::Save(FILE* file) const
{
    if (!file)
        return false;
    std::vector<uint8_t> img;
    AppendImage(img);
    // The image is written in host byte order. Returns true only when every byte was written.
    return fwrite(img.data(), 1, img.size(), file) == img.size();
}

// The 4-byte count of the image is not included.
size_t Tree::GetUsedBytes() const { return (size_t)count * TreeNodeSize(kind) + (IsQuantized(kind) ? 24 : 0); }

// ---- Model

Model::~Model() { delete tree; }

bool Model::Build(const BuildSettings& s)
{
    delete tree;
    tree = nullptr;
    mesh = s.mesh;
    // The mesh pointer is kept even when the build is refused. Only a limit of 1 is accepted.
    if (!mesh || s.limit != 1)
        return false;
    TreeKind kind = s.noLeaf ? (s.quantized ? TREE_QUANTIZED_NOLEAF : TREE_NOLEAF)
                             : (s.quantized ? TREE_QUANTIZED : TREE_PLAIN);
    tree = new Tree(kind);
    if (!tree)
        return false;
    // Trees about to be adopted from an image are not built.
    if (CollisionCacheMode == 2)
        return mesh->IsValid();
    return tree->Build(s);
}

// Returns 0 until a Build has made the tree and set the mesh.
uint32_t Model::Load(const void* data, size_t size) { return tree && mesh ? tree->Load(data, size, *mesh) : 0; }

bool Model::Save(FILE* file) const { return tree && tree->Save(file); }

size_t Model::GetUsedBytes() const { return tree ? tree->GetUsedBytes() : 0; }

// ---- Faces

void FaceContainer::Add(const Face& f)
{
    uint32_t w[4];
    // A face is kept as four 32-bit words, and GetFace copies the same 16 bytes back.
    memcpy(w, &f, 16);
    words.insert(words.end(), w, w + 4);
}

Face FaceContainer::GetFace(uint32_t i) const
{
    Face f;
    memcpy(&f, &words[(size_t)i * 4], 16);
    return f;
}

void FaceContainer::SortByDistance()
{
    uint32_t n = GetFaceCount();
    std::vector<Face> faces(n);
    if (!n)
        return;
    memcpy(faces.data(), words.data(), (size_t)n * 16);
    // A stable sort keeps faces of equal distance in the order they were added.
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.distance < b.distance; });
    memcpy(words.data(), faces.data(), (size_t)n * 16);
}

} // namespace Coll
