// The tree, ray and sphere colliders and the geometric tests under them.
#include "Collision.h"

#include <algorithm>
#include <cmath>

namespace Coll
{
namespace
{
typedef float V3[3];

inline void Sub(const float* a, const float* b, float* o)
{
    o[0] = a[0] - b[0];
    o[1] = a[1] - b[1];
    o[2] = a[2] - b[2];
}
inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Cross(const float* a, const float* b, float* o)
{
    // The three results are held in locals before any store, so o may be the same array as a or b.
    float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    o[0] = x;
    o[1] = y;
    o[2] = z;
}

// An affine transform: p' = A p + t with A column-major in a[9].
struct Affine
{
    float a[9];
    float t[3];

    static Affine From(const Matrix4x4* m)
    {
        Affine r;
        // A null matrix gives the identity, which is how the colliders read null world matrices.
        if (!m)
        {
            const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(id, id + 9, r.a);
            r.t[0] = r.t[1] = r.t[2] = 0.0f;
            return r;
        }
        // Only the upper-left 3 × 3 and m[12..14] are read, and the bottom row is ignored. Column
        // c, row k lands at a[c * 3 + k], keeping the column-major order.
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                r.a[c * 3 + k] = m->m[c * 4 + k];
        r.t[0] = m->m[12];
        r.t[1] = m->m[13];
        r.t[2] = m->m[14];
        return r;
    }
    void Linear(const float* v, float* o) const
    {
        // The input is copied first so o may be v itself; output row k sums a[k], a[3 + k], a[6 +
        // k] weighted by x, y, z.
        float x = v[0], y = v[1], z = v[2];
        for (int k = 0; k < 3; ++k)
            o[k] = a[k] * x + a[3 + k] * y + a[6 + k] * z;
    }
    void Apply(const float* v, float* o) const
    {
        Linear(v, o);
        o[0] += t[0];
        o[1] += t[1];
        o[2] += t[2];
    }
    float Det() const
    {
        // Determinant of the 3 × 3 part, expanded along row 0 (a[0], a[3], a[6]). A negative sign
        // means a mirroring transform, and the magnitude is the volume scale; the colliders use
        // both.
        return a[0] * (a[4] * a[8] - a[7] * a[5]) - a[3] * (a[1] * a[8] - a[7] * a[2]) +
               a[6] * (a[1] * a[5] - a[4] * a[2]);
    }
    // False for a singular transform.
    bool Inverse(Affine& r) const
    {
        double d = Det();
        // The float determinant is widened to double for the divisions. A zero or non-finite one
        // returns false and leaves r unchanged. r must be another object than this, because m
        // keeps reading a while r.a is written.
        if (d == 0.0 || !std::isfinite(d))
            return false;
        const float* m = a;
        // Column-major cofactor inverse.
        r.a[0] = (float)((m[4] * m[8] - m[5] * m[7]) / d);
        r.a[1] = (float)((m[2] * m[7] - m[1] * m[8]) / d);
        r.a[2] = (float)((m[1] * m[5] - m[2] * m[4]) / d);
        r.a[3] = (float)((m[5] * m[6] - m[3] * m[8]) / d);
        r.a[4] = (float)((m[0] * m[8] - m[2] * m[6]) / d);
        r.a[5] = (float)((m[2] * m[3] - m[0] * m[5]) / d);
        r.a[6] = (float)((m[3] * m[7] - m[4] * m[6]) / d);
        r.a[7] = (float)((m[1] * m[6] - m[0] * m[7]) / d);
        r.a[8] = (float)((m[0] * m[4] - m[1] * m[3]) / d);
        float nt[3];
        // The inverse of p' = A p + t is p = inv(A) p' − inv(A) t, so the new translation is the
        // new linear part applied to t, negated. r.a must be filled first.
        r.Linear(t, nt);
        r.t[0] = -nt[0];
        r.t[1] = -nt[1];
        r.t[2] = -nt[2];
        return true;
    }
    // this ∘ o (o applied first).
    Affine Then(const Affine& o) const
    {
        // Each result column is this linear part applied to o's column, and the translation is
        // this whole transform applied to o.t. Example: this = shift by (1, 0, 0) and o = scale by
        // 2 map p to 2p + (1, 0, 0).
        Affine r;
        for (int c = 0; c < 3; ++c)
            Linear(&o.a[c * 3], &r.a[c * 3]);
        Apply(o.t, r.t);
        return r;
    }
};

void TriBox(const Point t[3], float c[3], float e[3])
{
    const float* p[3] = {&t[0].x, &t[1].x, &t[2].x};
    for (int a = 0; a < 3; ++a)
    {
        // The centre is the midpoint of the corner range. The extent takes the larger half, so a
        // rounded midpoint never leaves a corner outside. Corners at x = 1, 2, 3 give centre 2 and
        // extent 1.
        float lo = std::min(p[0][a], std::min(p[1][a], p[2][a]));
        float hi = std::max(p[0][a], std::max(p[1][a], p[2][a]));
        c[a] = 0.5f * (lo + hi);
        e[a] = std::max(c[a] - lo, hi - c[a]);
    }
}

// Interval of a triangle's corners on an axis.
inline void Project(const float* axis, const Point t[3], float& lo, float& hi)
{
    float a = Dot(axis, &t[0].x), b = Dot(axis, &t[1].x), c = Dot(axis, &t[2].x);
    lo = std::min(a, std::min(b, c));
    hi = std::max(a, std::max(b, c));
}

inline bool Separates(const float* axis, const Point a[3], const Point b[3])
{
    float alo, ahi, blo, bhi;
    Project(axis, a, alo, ahi);
    Project(axis, b, blo, bhi);
    // The comparisons are strict, so intervals that only touch do not separate. A zero axis, which
    // comes from parallel edges, projects everything to 0 and never separates.
    return ahi < blo || bhi < alo;
}

// Box (c0, e0) in its own frame against box (c1, e1) whose frame maps into
// the first by m: separating axes of the first box's faces, the second
// box's faces and (full) the nine edge pairs.
struct BoxPairTest
{
    Affine m;
    float u[3][3];  // the second box's edge directions (columns of m)
    float n[3][3];  // its face normals
    float au[3][3]; // |u[j][i]|
    float an[3][3]; // |n[j][i]|
    float det;
    float edge[9][3];
    float aedge[9][3];
    float edgeU[9][3]; // |edge_k · u_j|
    bool full;

    void Init(const Affine& map, bool fullTest)
    {
        m = map;
        full = fullTest;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
            {
                // The second box's axes, seen in the first frame, are the columns of m's linear
                // part: u[j][i] is component i of column j.
                u[j][i] = m.a[j * 3 + i];
                au[j][i] = std::fabs(u[j][i]);
            }
        // Each n[j] is the cross product of the other two columns. It is orthogonal to them, and
        // n[j] · u[j] is the determinant, so the face test holds for scaled or sheared maps too.
        Cross(u[1], u[2], n[0]);
        Cross(u[2], u[0], n[1]);
        Cross(u[0], u[1], n[2]);
        // det = |det A|, so the second box's half-width along n[j] is e1[j] × det, as Overlap uses
        // it.
        det = std::fabs(Dot(n[0], u[0]));
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                an[j][i] = std::fabs(n[j][i]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                float ax[3] = {0, 0, 0};
                ax[i] = 1.0f;
                float* ed = edge[i * 3 + j];
                // Axis i * 3 + j is the first box's axis i crossed with the second box's edge j.
                // aedge gives the first box's radius along it, and edgeU gives the second box's
                // radius.
                Cross(ax, u[j], ed);
                for (int k = 0; k < 3; ++k)
                {
                    aedge[i * 3 + j][k] = std::fabs(ed[k]);
                    edgeU[i * 3 + j][k] = std::fabs(Dot(ed, u[k]));
                }
            }
    }

    bool Overlap(const float* c0, const float* e0, const float* c1, const float* e1) const
    {
        float mc[3], d[3];
        // d is the centre offset in the first box's frame. Every test compares |d · axis| with the
        // sum of both half-widths along that axis.
        m.Apply(c1, mc);
        Sub(mc, c0, d);
        for (int i = 0; i < 3; ++i)
        {
            float rb = e1[0] * au[0][i] + e1[1] * au[1][i] + e1[2] * au[2][i];
            if (std::fabs(d[i]) > e0[i] + rb)
                return false;
        }
        for (int j = 0; j < 3; ++j)
        {
            float ra = e0[0] * an[j][0] + e0[1] * an[j][1] + e0[2] * an[j][2];
            if (std::fabs(Dot(d, n[j])) > ra + e1[j] * det)
                return false;
        }
        // The nine edge axes are optional, and skipping them only reports overlap more often. A
        // zero edge axis gives 0 > 0 and never separates.
        if (full)
            for (int k = 0; k < 9; ++k)
            {
                float ra = e0[0] * aedge[k][0] + e0[1] * aedge[k][1] + e0[2] * aedge[k][2];
                float rb = e1[0] * edgeU[k][0] + e1[1] * edgeU[k][1] + e1[2] * edgeU[k][2];
                if (std::fabs(Dot(d, edge[k])) > ra + rb)
                    return false;
            }
        return true;
    }
};

// Does the triangle overlap the box (centre, extents)? The box's three
// axes, the triangle's normal and the nine edge cross products.
bool TriangleBoxOverlap(const Point t[3], const float* c, const float* e)
{
    float v[3][3];
    // The triangle is shifted so the box centre is the origin. Each axis test then compares a
    // projection range with ± the box radius.
    for (int k = 0; k < 3; ++k)
        Sub(&t[k].x, c, v[k]);
    for (int a = 0; a < 3; ++a)
    {
        float lo = std::min(v[0][a], std::min(v[1][a], v[2][a]));
        float hi = std::max(v[0][a], std::max(v[1][a], v[2][a]));
        if (lo > e[a] || hi < -e[a])
            return false;
    }
    float f[3][3];
    Sub(v[1], v[0], f[0]);
    Sub(v[2], v[1], f[1]);
    Sub(v[0], v[2], f[2]);
    float nrm[3];
    Cross(f[0], f[1], nrm);
    {
        // This is the box radius along the triangle normal. A degenerate triangle has a zero
        // normal, so it passes here and the edge axes decide.
        float r = e[0] * std::fabs(nrm[0]) + e[1] * std::fabs(nrm[1]) + e[2] * std::fabs(nrm[2]);
        if (std::fabs(Dot(nrm, v[0])) > r)
            return false;
    }
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k)
        {
            float ax[3] = {0, 0, 0}, axis[3];
            ax[a] = 1.0f;
            // An edge parallel to axis a gives a zero axis with r = 0 and all projections 0, so it
            // never separates.
            Cross(ax, f[k], axis);
            float p0 = Dot(axis, v[0]), p1 = Dot(axis, v[1]), p2 = Dot(axis, v[2]);
            float r = e[0] * std::fabs(axis[0]) + e[1] * std::fabs(axis[1]) + e[2] * std::fabs(axis[2]);
            if (std::min(p0, std::min(p1, p2)) > r || std::max(p0, std::max(p1, p2)) < -r)
                return false;
        }
    return true;
}

bool RayBox(const float* o, const float* d, const float* c, const float* e, float tmax)
{
    // t0 and t1 hold the parameter range inside every slab so far, starting from [0, tmax]. Boxes
    // wholly behind the origin or beyond tmax therefore fail. Example: c = 5, e = 1, o = 0, d = 1
    // gives lo = 4, hi = 6, so t is in [4, 6].
    float t0 = 0.0f, t1 = tmax;
    for (int a = 0; a < 3; ++a)
    {
        float lo = c[a] - e[a] - o[a], hi = c[a] + e[a] - o[a];
        // A ray parallel to this slab must start inside it. Because lo and hi are relative to the
        // origin, inside means lo <= 0 <= hi.
        if (d[a] == 0.0f)
        {
            if (lo > 0.0f || hi < 0.0f)
                return false;
            continue;
        }
        float inv = 1.0f / d[a];
        float ta = lo * inv, tb = hi * inv;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// Ray against a triangle: distance t and barycentric (u, v). cull > 0 keeps
// only faces whose corners turn anticlockwise seen from the ray, cull < 0
// only the others, 0 both.
bool RayTriangle(const float* o, const float* d, const Point tri[3], float cull, float* t, float* u, float* v)
{
    float e1[3], e2[3], p[3], s[3], q[3];
    Sub(&tri[1].x, &tri[0].x, e1);
    Sub(&tri[2].x, &tri[0].x, e2);
    Cross(d, e2, p);
    // det = e1 · (d × e2). Zero means the ray runs parallel to the plane; the sign of det times
    // cull picks the kept winding.
    float det = Dot(e1, p);
    if (det == 0.0f || !std::isfinite(det) || det * cull < 0.0f)
        return false;
    float inv = 1.0f / det;
    Sub(o, &tri[0].x, s);
    // u weights corner 1 and v weights corner 2. The hit lies in the triangle only when both are
    // non-negative and u + v <= 1.
    float uu = Dot(s, p) * inv;
    if (uu < 0.0f || uu > 1.0f)
        return false;
    Cross(s, e1, q);
    float vv = Dot(d, q) * inv;
    if (vv < 0.0f || uu + vv > 1.0f)
        return false;
    float tt = Dot(e2, q) * inv;
    // The negated form rejects a NaN distance as well as hits behind the origin.
    if (!(tt >= 0.0f))
        return false;
    *t = tt;
    *u = uu;
    *v = vv;
    return true;
}

// A small explicit stack for the tree walks (trees loaded from files can be
// deep chains).
template <class T>
struct WalkStack
{
    std::vector<T> items;
    void Push(const T& t) { items.push_back(t); }
    bool Pop(T& t)
    {
        if (items.empty())
            return false;
        t = items.back();
        items.pop_back();
        return true;
    }
};

// The colliders return false for a model without a mesh or tree, or with an empty tree.
bool Usable(const Model* m) { return m && m->GetMesh() && m->GetTree() && !m->GetTree()->IsEmpty(); }

// Depth-first walk of one tree: nodes whose box passes boxTest are opened
// (first child first), triangles go to triTest; with first set the walk
// ends at the first triangle that triTest takes.
template <class BoxTest, class TriTest>
void WalkTree(const Tree& tree, bool first, BoxTest boxTest, TriTest triTest)
{
    WalkStack<uint32_t> stack;
    // Root is 1 for a one-triangle tree, so a lone triangle goes through the odd branch; reference
    // 7, for example, is triangle 3.
    stack.Push(tree.Root());
    uint32_t ref;
    while (stack.Pop(ref))
    {
        if (ref & 1)
        {
            if (triTest(ref >> 1) && first)
                return;
            continue;
        }
        float c[3], e[3];
        uint32_t ch[2];
        uint32_t k = tree.GetNode(ref, c, e, ch);
        if (!boxTest(c, e))
            continue;
        // Children are pushed last-first, so ch[0] is popped first.
        while (k-- > 0)
            stack.Push(ch[k]);
    }
}
} // namespace

// ---- Geometry

bool TrianglesOverlap(const Point a[3], const Point b[3])
{
    float ea[3][3], eb[3][3], na[3], nb[3], axis[3];
    for (int k = 0; k < 3; ++k)
    {
        Sub(&a[(k + 1) % 3].x, &a[k].x, ea[k]);
        Sub(&b[(k + 1) % 3].x, &b[k].x, eb[k]);
    }
    Cross(ea[0], ea[1], na);
    Cross(eb[0], eb[1], nb);
    // The two plane normals are tried first, then the nine edge-pair crosses. Parallel edges give
    // a zero axis, which never separates.
    if (Separates(na, a, b) || Separates(nb, a, b))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            Cross(ea[i], eb[j], axis);
            if (Separates(axis, a, b))
                return false;
        }
    // In-plane axes, which decide for coplanar triangles.
    for (int i = 0; i < 3; ++i)
    {
        // For coplanar triangles every axis above lies along the shared normal, so only these
        // in-plane axes can separate them.
        Cross(na, ea[i], axis);
        if (Separates(axis, a, b))
            return false;
        Cross(nb, eb[i], axis);
        if (Separates(axis, a, b))
            return false;
    }
    return true;
}

void ClosestPointOnTriangle(const Point& pt, const Point t[3], float* u, float* v)
{
    const float* p = &pt.x;
    const float *a = &t[0].x, *b = &t[1].x, *c = &t[2].x;
    float ab[3], ac[3], ap[3], bp[3], cp[3];
    Sub(b, a, ab);
    Sub(c, a, ac);
    Sub(p, a, ap);
    // Voronoi regions are tried in order: corner 0, corner 1, edge 01, corner 2, edge 02, edge 12,
    // then the interior. Example: corners (0,0,0), (1,0,0), (0,1,0) with p = (2, −1, 0) give d1 =
    // 2, d2 = −1, d3 = 1, d4 = −1, which is corner 1, so (u, v) = (1, 0).
    float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
    {
        *u = *v = 0.0f;
        return;
    }
    Sub(p, b, bp);
    float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
    {
        *u = 1.0f;
        *v = 0.0f;
        return;
    }
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    {
        *u = d1 / (d1 - d3);
        *v = 0.0f;
        return;
    }
    Sub(p, c, cp);
    float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
    {
        *u = 0.0f;
        *v = 1.0f;
        return;
    }
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    {
        *u = 0.0f;
        *v = d2 / (d2 - d6);
        return;
    }
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    {
        // On edge 12, w is the fraction from corner 1 towards corner 2, so u = 1 − w and v = w.
        float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        *u = 1.0f - w;
        *v = w;
        return;
    }
    // In the interior, u and v are the shares vb and vc of the total. For p = (0.25, 0.25, 5) over
    // the triangle above, va = 0.5 and vb = vc = 0.25, giving (0.25, 0.25).
    float den = va + vb + vc;
    if (den == 0.0f || !std::isfinite(den))
    {
        // A degenerate triangle: its first corner.
        *u = *v = 0.0f;
        return;
    }
    float inv = 1.0f / den;
    *u = vb * inv;
    *v = vc * inv;
}

// ---- Tree collider

bool TreeCollider::Collide(PairCache& cache, const Matrix4x4* world0, const Matrix4x4* world1)
{
    // The status and pair list are cleared before any early return, so a failure or a miss leaves
    // nothing from the previous query. A singular world0 also returns false.
    flags &= ~STATUS_CONTACT;
    pairs.clear();
    if (!Usable(cache.model0) || !Usable(cache.model1))
        return false;
    Affine w0 = Affine::From(world0), w1 = Affine::From(world1), inv0;
    if (!w0.Inverse(inv0))
        return false;
    // Model 1's space into model 0's.
    const Affine m = inv0.Then(w1);
    BoxPairTest boxes;
    boxes.Init(m, fullBoxBox);
    const MeshInterface& mesh0 = *cache.model0->GetMesh();
    const MeshInterface& mesh1 = *cache.model1->GetMesh();
    const Tree& tree0 = *cache.model0->GetTree();
    const Tree& tree1 = *cache.model1->GetTree();
    const bool first = (flags & STATUS_FIRST_CONTACT) != 0;

    // All tests run in model 0's local space; model 1's triangles are carried there through m.
    auto triangle1 = [&](uint32_t t, Point out[3]) {
        Point p[3];
        mesh1.GetTriangle(t, p);
        for (int k = 0; k < 3; ++k)
            m.Apply(&p[k].x, &out[k].x);
    };
    // A touching pair is recorded in the list and the cache, and the next coherent query tries it
    // first.
    auto pair = [&](uint32_t t0, uint32_t t1) {
        Point a[3], b[3];
        mesh0.GetTriangle(t0, a);
        triangle1(t1, b);
        if (!TrianglesOverlap(a, b))
            return false;
        flags |= STATUS_CONTACT;
        pairs.push_back(t0);
        pairs.push_back(t1);
        cache.tri0 = t0;
        cache.tri1 = t1;
        cache.valid = true;
        return true;
    };

    // Coherence works only in first-contact mode. The cached indices are checked against the
    // current meshes, and a miss falls through to the full walk.
    if (first && (flags & STATUS_COHERENCE) && cache.valid && cache.tri0 < mesh0.GetTriangleCount() &&
        cache.tri1 < mesh1.GetTriangleCount() && pair(cache.tri0, cache.tri1))
        return true;

    struct Item
    {
        uint32_t r0, r1;
    };
    WalkStack<Item> stack;
    // Each item pairs one reference from each tree. A triangle side uses its own bounding box in
    // its model's frame, so any mix of node and triangle can be box-tested.
    stack.Push({tree0.Root(), tree1.Root()});
    Item it;
    while (stack.Pop(it))
    {
        float c0[3], e0[3], c1[3], e1[3];
        uint32_t ch0[2], ch1[2], k0 = 0, k1 = 0;
        Point t0[3], t1[3];
        if (it.r0 & 1)
        {
            mesh0.GetTriangle(it.r0 >> 1, t0);
            TriBox(t0, c0, e0);
        }
        else
            k0 = tree0.GetNode(it.r0, c0, e0, ch0);
        if (it.r1 & 1)
        {
            mesh1.GetTriangle(it.r1 >> 1, t1);
            TriBox(t1, c1, e1);
        }
        else
            k1 = tree1.GetNode(it.r1, c1, e1, ch1);
        if (!boxes.Overlap(c0, e0, c1, e1))
            continue;
        if ((it.r0 & 1) && (it.r1 & 1))
        {
            if (pair(it.r0 >> 1, it.r1 >> 1) && first)
                return true;
            continue;
        }
        if (fullPrimBox && (it.r1 & 1) && !(it.r0 & 1))
        {
            Point b[3];
            triangle1(it.r1 >> 1, b);
            if (!TriangleBoxOverlap(b, c0, e0))
                continue;
        }
        if (fullPrimBox && (it.r0 & 1) && !(it.r1 & 1) && m.Det() != 0.0f)
        {
            // The triangle of model 0 in model 1's space against its box.
            Affine back;
            // A nonzero determinant can still fail to invert when a value is non-finite. The
            // triangle-box test is then skipped and the walk continues, which costs only time.
            if (m.Inverse(back))
            {
                Point a[3];
                for (int k = 0; k < 3; ++k)
                    back.Apply(&t0[k].x, &a[k].x);
                if (!TriangleBoxOverlap(a, c1, e1))
                    continue;
            }
        }
        // Descend the side that is a node; of two nodes the larger box.
        bool down0 = !(it.r0 & 1);
        if (down0 && !(it.r1 & 1))
        {
            float s0 = e0[0] + e0[1] + e0[2];
            // Box 1's extents are in model 1's units, and the cube root of |det m| converts them
            // for a uniform scale: scale 2 gives det 8, factor 2. Ties descend model 0.
            float s1 = (e1[0] + e1[1] + e1[2]) * std::cbrt(std::fabs(m.Det()));
            down0 = s0 >= s1;
        }
        if (down0)
            for (uint32_t k = k0; k-- > 0;)
                stack.Push({ch0[k], it.r1});
        else
            for (uint32_t k = k1; k-- > 0;)
                stack.Push({it.r0, ch1[k]});
    }
    // True only means the query ran; contact is reported by the status bit and the pair list.
    return true;
}

// ---- Ray collider

bool RayCollider::Collide(const Ray& ray, const Model& model, const Matrix4x4* world, uint32_t* cache)
{
    flags &= ~STATUS_CONTACT;
    if (!dest)
        return false;
    // The destination is emptied before any other check can fail.
    dest->Reset();
    if (!Usable(&model))
        return false;
    float dir[3] = {ray.dir.x, ray.dir.y, ray.dir.z};
    float len = std::sqrt(Dot(dir, dir));
    if (!(len > 0.0f) || !std::isfinite(len))
        return false;
    for (float& c : dir)
        c /= len;
    Affine w = Affine::From(world), inv;
    if (!w.Inverse(inv))
        return false;
    // The local ray keeps the parameter: a local t is the world distance.
    float o[3], d[3];
    // The origin goes through the full inverse and the direction through the linear part only,
    // without renormalising. Local t therefore stays a world distance, and limit and maxDist are
    // world units.
    inv.Apply(&ray.origin.x, o);
    inv.Linear(dir, d);
    // A mirroring world matrix reverses the winding seen in local space, so the cull sign flips.
    const float cull = culling ? (w.Det() < 0.0f ? -1.0f : 1.0f) : 0.0f;
    const MeshInterface& mesh = *model.GetMesh();
    const Tree& tree = *model.GetTree();
    const bool first = (flags & STATUS_FIRST_CONTACT) != 0;
    float limit = maxDist;
    Face best{0, 0, 0, 0};
    bool any = false;

    // Hits beyond limit are dropped. In closest mode limit shrinks to each accepted hit, so only
    // nearer or equal hits replace best; otherwise every hit is added. The cache holds the last
    // accepted face.
    auto test = [&](uint32_t tri) {
        Point p[3];
        mesh.GetTriangle(tri, p);
        float t, u, v;
        if (!RayTriangle(o, d, p, cull, &t, &u, &v) || t > limit)
            return false;
        Face f{tri, t, u, v};
        any = true;
        if (cache)
            *cache = tri;
        if (closest)
        {
            best = f;
            limit = t;
        }
        else
            dest->Add(f);
        return true;
    };

    // The cached face is tried alone if its index still fits the mesh. Outside closest mode, test
    // has already added it.
    if (first && (flags & STATUS_COHERENCE) && cache && *cache < mesh.GetTriangleCount() && test(*cache))
    {
        if (closest)
            dest->Add(best);
        flags |= STATUS_CONTACT;
        return true;
    }
    // The box lambda reads limit by reference, so in closest mode the pruning tightens as hits
    // come in.
    WalkTree(tree, first, [&](const float* c, const float* e) { return RayBox(o, d, c, e, limit); }, test);
    if (closest && any)
        dest->Add(best);
    dest->SortByDistance();
    if (any)
        flags |= STATUS_CONTACT;
    return true;
}

// ---- Sphere collider

bool SphereCollider::Collide(SphereCache& cache, const Sphere& sphere, const Model& model,
                             const Matrix4x4* worldSphere, const Matrix4x4* worldModel)
{
    flags &= ~STATUS_CONTACT;
    if (!dest)
        return false;
    dest->Reset();
    // The negated test rejects a NaN radius as well as a negative one.
    if (!Usable(&model) || !(sphere.radius >= 0.0f))
        return false;
    Affine ws = Affine::From(worldSphere), wm = Affine::From(worldModel), inv;
    if (!wm.Inverse(inv))
        return false;
    float centre[3], local[3];
    // The centre goes to world space for the distance tests, then to model space for the box
    // tests.
    ws.Apply(&sphere.centre.x, centre);
    inv.Apply(centre, local);
    // A local radius that is never too small: the Frobenius norm bounds the
    // inverse's stretch.
    float fro = 0.0f;
    for (float x : inv.a)
        fro += x * x;
    const float r = sphere.radius, r2 = r * r, rl = r * std::sqrt(fro) * 1.0001f;
    const MeshInterface& mesh = *model.GetMesh();
    const Tree& tree = *model.GetTree();
    const bool first = (flags & STATUS_FIRST_CONTACT) != 0;
    // This is read before cache.model is overwritten. The old face list is moved out so this query
    // refills cache.faces from empty.
    const bool sameModel = cache.model == &model;
    std::vector<uint32_t> previous;
    previous.swap(cache.faces);
    cache.model = &model;
    cache.last = sphere;

    // Each triangle is carried to world space, so distances compare with the world radius. The
    // closest point is rebuilt from (u, v).
    auto test = [&](uint32_t tri) {
        Point p[3], q[3];
        mesh.GetTriangle(tri, p);
        for (int k = 0; k < 3; ++k)
            wm.Apply(&p[k].x, &q[k].x);
        float u, v;
        Point pc{centre[0], centre[1], centre[2]};
        ClosestPointOnTriangle(pc, q, &u, &v);
        float cp[3], d[3];
        for (int a = 0; a < 3; ++a)
            cp[a] = (&q[0].x)[a] + u * ((&q[1].x)[a] - (&q[0].x)[a]) + v * ((&q[2].x)[a] - (&q[0].x)[a]);
        Sub(cp, centre, d);
        float d2 = Dot(d, d);
        if (!(d2 <= r2))
            return false;
        dest->Add(Face{tri, std::sqrt(d2), u, v});
        cache.faces.push_back(tri);
        return true;
    };

    // Coherence tries the first face the previous query on the same model touched.
    if (first && (flags & STATUS_COHERENCE) && sameModel && !previous.empty() &&
        previous[0] < mesh.GetTriangleCount() && test(previous[0]))
    {
        flags |= STATUS_CONTACT;
        return true;
    }
    WalkTree(
        tree, first,
        [&](const float* c, const float* e) {
            // Squared distance from the local centre to the box counts only the excess beyond each
            // extent. Example: local x = 3, centre 0, extent 1 gives 4, so the node opens only
            // when rl >= 2.
            float dd = 0.0f;
            for (int a = 0; a < 3; ++a)
            {
                float x = std::fabs(local[a] - c[a]) - e[a];
                if (x > 0.0f)
                    dd += x * x;
            }
            return dd <= rl * rl;
        },
        test);
    dest->SortByDistance();
    if (dest->GetFaceCount())
        flags |= STATUS_CONTACT;
    return true;
}

} // namespace Coll
