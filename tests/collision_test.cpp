// The collision library against a brute-force double-precision oracle
// written here: random triangle soups of 100 to 20 000 triangles in every
// tree kind, ray hit sets with their distances, sphere overlap sets with
// nearest and farthest faces, tree-against-tree contact pairs, all away
// from boundaries. Then the tree images: save and load byte for byte, the
// bytes a tree consumes, images that must be rejected, every single-bit
// flip of a small image, and an image made by a separate Python builder.
#include "FilesKit.h"
#include "Collision/Collision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Coll;

namespace
{
// Points and vectors in double precision for the oracle, so the library's float answers are
// checked against arithmetic that carries more digits than they do.
struct D3
{
    double x, y, z;
};
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Len(D3 a) { return std::sqrt(Dot(a, a)); }

// A triangle soup that owns its floats and indices; mesh is the library's view of them, and the
// trees are built from that view.
struct Soup
{
    std::vector<float> verts;
    std::vector<uint32_t> tris;
    MeshInterface mesh;

    // Hands the vectors' data() pointers to mesh, so it is called again after the vectors change
    // size and on a copied Soup, as `moved` and `fewer` do, to give the mesh this Soup's own
    // arrays.
    void Bind()
    {
        mesh.SetTriangleCount((uint32_t)(tris.size() / 3));
        mesh.SetVertexCount((uint32_t)(verts.size() / 3));
        mesh.SetPointers(tris.data(), verts.data());
    }
    uint32_t Count() const { return (uint32_t)(tris.size() / 3); }
    // Corner k (0 to 2) of triangle tri, read through the index array and widened to double.
    D3 V(uint32_t tri, int k) const
    {
        const float* p = &verts[tris[tri * 3 + k] * 3];
        return {p[0], p[1], p[2]};
    }
};

// Triangles of about size s scattered in a cube of half side h.
void MakeSoup(Soup& s, uint32_t n, uint32_t seed, float h = 10.0f, float size = 1.5f)
{
    // A fixed seed makes each soup the same on every run. Each triangle gets three vertices of its
    // own (indices t*3+k), so no vertex is shared and moving one vertex touches exactly one
    // triangle.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-h, h), off(-size, size);
    s.verts.clear();
    s.tris.clear();
    for (uint32_t t = 0; t < n; ++t)
    {
        float c[3] = {pos(rng), pos(rng), pos(rng)};
        for (int k = 0; k < 3; ++k)
        {
            for (int a = 0; a < 3; ++a)
                s.verts.push_back(c[a] + off(rng));
            s.tris.push_back(t * 3 + k);
        }
    }
    s.Bind();
}

// Maps a tree kind to the two build flags; TREE_PLAIN clears both.
BuildSettings Settings(const MeshInterface& mesh, TreeKind kind)
{
    BuildSettings b;
    b.mesh = &mesh;
    b.noLeaf = kind == TREE_NOLEAF || kind == TREE_QUANTIZED_NOLEAF;
    b.quantized = kind == TREE_QUANTIZED || kind == TREE_QUANTIZED_NOLEAF;
    return b;
}

// A turn about a tilted axis, a uniform scale and a shift.
Matrix4x4 Placement(double angle, double scale, D3 shift)
{
    // The axis is normalized first so the rotation part is a pure turn; scale then multiplies
    // every entry of it.
    D3 ax = {0.3, 0.8, -0.5};
    ax = ax * (1.0 / Len(ax));
    double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // The rotation about the unit axis, held column by column: r[col*3+row], to match the
    // Matrix4x4 layout below.
    double r[9] = {t * ax.x * ax.x + c,        t * ax.x * ax.y + s * ax.z, t * ax.x * ax.z - s * ax.y,
                   t * ax.x * ax.y - s * ax.z, t * ax.y * ax.y + c,        t * ax.y * ax.z + s * ax.x,
                   t * ax.x * ax.z + s * ax.y, t * ax.y * ax.z - s * ax.x, t * ax.z * ax.z + c};
    // Column-major storage: m[col*4+row], with the translation in m[12..14] and m[15] set to 1,
    // the layout Apply reads.
    Matrix4x4 m{};
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            m.m[col * 4 + row] = (float)(r[col * 3 + row] * scale);
    m.m[12] = (float)shift.x;
    m.m[13] = (float)shift.y;
    m.m[14] = (float)shift.z;
    m.m[15] = 1.0f;
    return m;
}

// Transforms point p by m in the column-major layout that Placement writes, using the translation
// in m[12..14].
D3 Apply(const Matrix4x4& m, D3 p)
{
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

// Tolerance, in barycentric and distance units, below which an oracle case counts as too near a
// boundary to judge in float.
const double kEdge = 1e-5;

// ---- Oracle: rays. The ray meets the triangle's plane at t; the
// barycentric coordinates of that point decide. Returns false when the ray
// passes too near an edge, a corner or the origin, or too flat to the plane,
// to decide in float; *cosine is the cosine of the angle to the normal.
bool OracleRay(D3 o, D3 d, D3 a, D3 b, D3 c, bool* hit, double* t, double* cosine)
{
    // n is the unnormalized normal of a, b, c; d is a unit vector in every call here, so cosT is a
    // true cosine.
    D3 e1 = b - a, e2 = c - a, n = Cross(e1, e2);
    double nn = Dot(n, n), nl = std::sqrt(nn);
    double cosT = -Dot(d, n) / nl; // > 0: the front face
    *hit = false;
    *cosine = std::fabs(cosT);
    // Nearly parallel to the plane: decidable, as a miss, only when the origin lies clearly off
    // the plane; otherwise the case is dropped.
    if (std::fabs(cosT) < 1e-9)
        return std::fabs(Dot(o - a, n)) / nl > 1e-4;
    double tt = Dot(a - o, n) / Dot(d, n);
    D3 x = o + d * tt;
    // u and v are the weights of b and c. With x = a + αe1 + βe2, the cross product gives (x-a)×e2
    // = αn, so u = α; w is the weight of a.
    double u = Dot(Cross(x - a, e2), n) / nn, v = Dot(Cross(e1, x - a), n) / nn, w = 1 - u - v;
    // The margin grows as the ray turns flat to the plane, because float error in the crossing
    // point grows with it. At a cosine of 0.5 it is 2e-5.
    double margin = kEdge / std::max(std::fabs(cosT), 1e-3);
    double lo = std::min(u, std::min(v, w));
    // One weight clearly negative: the point is outside the triangle, a decidable miss.
    if (lo < -margin)
        return true;
    // Near an edge or corner, an origin on the plane, or a grazing ray: the answer is left to no
    // one. Past this point only a front face ahead of the origin counts as a hit, as with the
    // library's default culling.
    if (lo < margin || std::fabs(tt) < kEdge || std::fabs(cosT) < 1e-3)
        return false;
    *hit = cosT > 0 && tt > 0;
    *t = tt;
    return true;
}

// ---- Oracle: the distance from p to a triangle: inside the projection the
// plane distance, else the nearest of the three edges.
double SegmentDist(D3 p, D3 a, D3 b)
{
    // Projects p onto the segment and clamps the projection to [0, 1]. A segment of zero length
    // gives the distance to a.
    D3 ab = b - a;
    double l = Dot(ab, ab);
    double s = l > 0 ? std::clamp(Dot(p - a, ab) / l, 0.0, 1.0) : 0.0;
    return Len(p - (a + ab * s));
}

double TriangleDist(D3 p, D3 a, D3 b, D3 c)
{
    // A degenerate triangle (zero normal) skips the plane test and falls through to the edge
    // distances.
    D3 n = Cross(b - a, c - a);
    double nl = Len(n);
    if (nl > 0)
    {
        n = n * (1.0 / nl);
        D3 q = p - n * Dot(p - a, n);
        // Inside the triangle when q is on the inner side of all three edges. The >= lets a point
        // on an edge count as inside.
        bool in = Dot(Cross(b - a, q - a), n) >= 0 && Dot(Cross(c - b, q - b), n) >= 0 && Dot(Cross(a - c, q - c), n) >= 0;
        if (in)
            return std::fabs(Dot(p - a, n));
    }
    return std::min(SegmentDist(p, a, b), std::min(SegmentDist(p, b, c), SegmentDist(p, c, a)));
}

// ---- Oracle: two triangles in general position meet exactly when an edge
// of one crosses the other. False when an edge comes too near to decide.
bool EdgeCrosses(D3 p, D3 q, D3 a, D3 b, D3 c, bool* crosses)
{
    // dp and dq are the ends' signed plane distances scaled by |n|, so tol carries the same |n|
    // factor and scales with the edge length.
    D3 n = Cross(b - a, c - a);
    double nn = Dot(n, n);
    double dp = Dot(p - a, n), dq = Dot(q - a, n);
    double tol = 1e-6 * std::sqrt(nn) * Len(q - p);
    *crosses = false;
    if ((dp > tol && dq > tol) || (dp < -tol && dq < -tol))
        return true; // both ends clearly on one side
    // The point where the edge's line meets the plane, kept on the edge.
    if (std::fabs(dp - dq) <= tol)
        return false; // along the plane: not a case of general position
    // The clamp keeps x on the edge when an end lies within tol of the plane.
    D3 x = p + (q - p) * std::clamp(dp / (dp - dq), 0.0, 1.0);
    double u = Dot(Cross(x - a, c - a), n) / nn, v = Dot(Cross(b - a, x - a), n) / nn, w = 1 - u - v;
    double lo = std::min(u, std::min(v, w));
    // The crossing point is clearly outside the other triangle: decidable, no crossing.
    if (lo < -10 * kEdge)
        return true;
    // The crossing is near the other triangle's boundary, or an end is nearly on its plane:
    // undecidable.
    if (lo < 10 * kEdge || std::fabs(dp) <= tol || std::fabs(dq) <= tol)
        return false;
    *crosses = true;
    return true;
}

bool OracleTriTri(const D3 a[3], const D3 b[3], bool* meet)
{
    *meet = false;
    // Every edge of both triangles is tested. A single undecidable edge makes the whole pair
    // unsure, even if another edge clearly crosses.
    for (int k = 0; k < 3; ++k)
    {
        bool x, y;
        if (!EdgeCrosses(a[k], a[(k + 1) % 3], b[0], b[1], b[2], &x) ||
            !EdgeCrosses(b[k], b[(k + 1) % 3], a[0], a[1], a[2], &y))
            return false;
        *meet = *meet || x || y;
    }
    return true;
}

struct KindCase
{
    TreeKind kind;
    const char* name;
};
// The order matters: the tree-against-tree test pairs kind k with kind 3-k, so quantized no-leaf
// meets plain and no-leaf meets quantized.
const KindCase kKinds[] = {{TREE_QUANTIZED_NOLEAF, "quantized no-leaf"},
                           {TREE_NOLEAF, "no-leaf"},
                           {TREE_QUANTIZED, "quantized"},
                           {TREE_PLAIN, "plain"}};

// A query with the oracle's answer: (distance, triangle) nearest first.
struct Query
{
    D3 o, d; // ray origin and direction, or sphere centre and (radius, 0, 0)
    // The expected faces as (distance, triangle index), sorted nearest first.
    std::vector<std::pair<double, uint32_t>> want;
};

// With no world matrix the corner stays in model space.
D3 Corner(const Soup& s, const Matrix4x4* world, uint32_t t, int k) { return world ? Apply(*world, s.V(t, k)) : s.V(t, k); }

// Random rays through a soup of half side h with their brute-force hit
// sets; rays too near an edge to decide in float are left out.
std::vector<Query> OracleRays(const Soup& s, const Matrix4x4* world, uint32_t seed, int rays, double h)
{
    std::mt19937 rng(seed);
    // From anywhere around the soup towards a point inside it.
    std::uniform_real_distribution<double> pos(-1.6 * h, 1.6 * h), aim(-0.8 * h, 0.8 * h);
    std::vector<Query> out;
    for (int r = 0; r < rays; ++r)
    {
        Query q{{pos(rng), pos(rng), pos(rng)}, {}, {}};
        q.d = D3{aim(rng), aim(rng), aim(rng)} - q.o;
        // A near-zero direction is skipped before it is normalized.
        if (Len(q.d) < 0.1)
            continue;
        q.d = q.d * (1.0 / Len(q.d));
        // A single undecidable triangle drops the whole ray, so every kept query has a complete
        // hit set.
        bool decidable = true;
        for (uint32_t t = 0; t < s.Count() && decidable; ++t)
        {
            bool hit;
            double tt, cosine;
            decidable = OracleRay(q.o, q.d, Corner(s, world, t, 0), Corner(s, world, t, 1), Corner(s, world, t, 2), &hit,
                                  &tt, &cosine);
            if (decidable && hit)
                q.want.push_back({tt, t});
        }
        if (!decidable)
            continue;
        // Pairs sort by distance first and then by triangle index.
        std::sort(q.want.begin(), q.want.end());
        out.push_back(q);
    }
    return out;
}

std::vector<Query> OracleSpheres(const Soup& s, const Matrix4x4* world, uint32_t seed, int spheres, double h)
{
    std::mt19937 rng(seed);
    // Centres lie somewhat beyond the soup and radii run from 0.2 to 3, so some spheres touch
    // nothing and others touch many faces.
    std::uniform_real_distribution<double> pos(-1.2 * h, 1.2 * h), rad(0.2, 3.0);
    std::vector<Query> out;
    for (int n = 0; n < spheres; ++n)
    {
        Query q{{pos(rng), pos(rng), pos(rng)}, {rad(rng), 0, 0}, {}};
        double r = q.d.x;
        bool decidable = true;
        for (uint32_t t = 0; t < s.Count() && decidable; ++t)
        {
            double dist = TriangleDist(q.o, Corner(s, world, t, 0), Corner(s, world, t, 1), Corner(s, world, t, 2));
            // A triangle whose distance lies within kEdge·max(1, r) of the radius could fall on
            // either side in float, so it drops the sphere.
            decidable = std::fabs(dist - r) > kEdge * std::max(1.0, r);
            // A distance equal to the radius counts as touching.
            if (dist <= r)
                q.want.push_back({dist, t});
        }
        if (!decidable)
            continue;
        // Sorts by distance only; being stable, it keeps faces of equal distance in rising index
        // order.
        std::stable_sort(q.want.begin(), q.want.end(),
                         [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
                             return a.first < b.first;
                         });
        out.push_back(q);
    }
    return out;
}

// The model's ray answers against the oracle's.
void CompareRays(const Soup& s, const Model& model, const Matrix4x4* world, const std::vector<Query>& queries,
                 const std::string& what)
{
    // One container is reused by every query; each Collide call refills it.
    FaceContainer faces;
    RayCollider rc;
    rc.SetDestination(&faces);
    int hits = 0;
    for (size_t r = 0; r < queries.size(); ++r)
    {
        const Query& q = queries[r];
        Ray ray{{(float)q.o.x, (float)q.o.y, (float)q.o.z}, {(float)q.d.x, (float)q.d.y, (float)q.d.z}};
        // Collide reports whether the query ran, not whether it hit; the hit itself is read from
        // GetContactStatus.
        EXPECT_TRUE(rc.Collide(ray, model, world)) << what;
        EXPECT_EQ(rc.GetContactStatus(), !q.want.empty()) << what << " ray " << r;
        // ASSERT rather than EXPECT, so that q.want[i] below stays in range.
        ASSERT_EQ(faces.GetFaceCount(), q.want.size()) << what << " ray " << r;
        // Indices are compared as sets, so faces at nearly equal distances may come in either
        // order, while each distance is checked by position.
        std::set<uint32_t> got, exp;
        for (uint32_t i = 0; i < faces.GetFaceCount(); ++i)
        {
            Face f = faces.GetFace(i);
            got.insert(f.index);
            exp.insert(q.want[i].second);
            // Nearest first, each distance within 1e-5 of the oracle's.
            EXPECT_NEAR(f.distance, q.want[i].first, 1e-5 * std::max(1.0, q.want[i].first)) << what << " ray " << r;
        }
        EXPECT_EQ(got, exp) << what << " ray " << r;
        hits += !q.want.empty();
    }
    (void)s;
    // More than a tenth of the rays must hit, or the comparison would pass while saying little.
    EXPECT_GT(hits, (int)queries.size() / 10) << what << ": too few rays hit to mean anything";
}

void CompareSpheres(const Soup& s, const Model& model, const Matrix4x4* world, const std::vector<Query>& queries,
                    const std::string& what)
{
    FaceContainer faces;
    SphereCollider sc;
    sc.SetDestination(&faces);
    // The same cache is passed to every query of the set.
    SphereCache cache;
    int hits = 0;
    for (size_t n = 0; n < queries.size(); ++n)
    {
        const Query& q = queries[n];
        const double r = q.d.x;
        Sphere sp{{(float)q.o.x, (float)q.o.y, (float)q.o.z}, (float)r};
        EXPECT_TRUE(sc.Collide(cache, sp, model, nullptr, world)) << what;
        ASSERT_EQ(faces.GetFaceCount(), q.want.size()) << what << " sphere " << n;
        std::set<uint32_t> got, exp;
        for (uint32_t i = 0; i < faces.GetFaceCount(); ++i)
        {
            Face f = faces.GetFace(i);
            got.insert(f.index);
            exp.insert(q.want[i].second);
            EXPECT_NEAR(f.distance, q.want[i].first, 1e-5 * std::max(1.0, r)) << what;
            // The (u, v) point lies at that distance.
            D3 v0 = Corner(s, world, f.index, 0), v1 = Corner(s, world, f.index, 1), v2 = Corner(s, world, f.index, 2);
            // f.u and f.v weight corners 1 and 2 from corner 0, taken in world space, so the
            // reported point can be checked against the sphere's centre.
            D3 p = v0 + (v1 - v0) * f.u + (v2 - v0) * f.v;
            EXPECT_NEAR(Len(p - q.o), f.distance, 1e-4 * std::max(1.0, r)) << what;
        }
        EXPECT_EQ(got, exp) << what << " sphere " << n;
        // The faces come nearest first, so the first and last entries must match the oracle's
        // nearest and farthest.
        if (!q.want.empty())
        {
            // Nearest and farthest distances equal brute force.
            EXPECT_NEAR(faces.GetFace(0).distance, q.want.front().first, 1e-5 * std::max(1.0, r));
            EXPECT_NEAR(faces.GetFace(faces.GetFaceCount() - 1).distance, q.want.back().first, 1e-5 * std::max(1.0, r));
            ++hits;
        }
    }
    EXPECT_GT(hits, (int)queries.size() / 10) << what << ": too few spheres touched anything";
}

// Half side of a soup's cube: about the same density at every size.
float SoupSide(uint32_t n) { return std::max(3.0f, 10.0f * std::cbrt(n / 2000.0f)); }

class CollisionOracle : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(CollisionOracle, RaysAndSpheresMatchBruteForceInEveryTreeKind)
{
    const uint32_t n = GetParam();
    const float h = SoupSide(n);
    Soup s;
    MakeSoup(s, n, 1000 + n, h);
    const Matrix4x4 world = Placement(0.7, 1.25, {1.5, -2.0, 0.5});
    // The oracle costs triangles times queries, so the largest soup gets fewer queries.
    const int count = n > 5000 ? 60 : 150;
    struct Set
    {
        const Matrix4x4* world;
        const char* name;
        std::vector<Query> rays, spheres;
    } sets[] = {{nullptr, " identity", OracleRays(s, nullptr, 7 + n, count, h), OracleSpheres(s, nullptr, 9 + n, count, h)},
                {&world, " placed", OracleRays(s, &world, 8 + n, count, h), OracleSpheres(s, &world, 10 + n, count, h)}};
    for (const Set& set : sets)
    {
        // At least 80% of the queries must survive the oracle's decidability filter.
        EXPECT_GT(set.rays.size(), count * 8u / 10) << "most rays are decidable";
        EXPECT_GT(set.spheres.size(), count * 8u / 10) << "most spheres are decidable";
    }
    for (const KindCase& k : kKinds)
    {
        // Each tree kind is built once and then faces both query sets, in model space and placed.
        Model model;
        ASSERT_TRUE(model.Build(Settings(s.mesh, k.kind))) << k.name;
        ASSERT_EQ(model.GetTree()->GetKind(), k.kind);
        for (const Set& set : sets)
        {
            std::string what = std::string(k.name) + " " + std::to_string(n) + set.name;
            CompareRays(s, model, set.world, set.rays, what);
            CompareSpheres(s, model, set.world, set.spheres, what);
        }
    }
}

TEST_P(CollisionOracle, TreeAgainstTreeFindsExactlyTheOverlappingPairs)
{
    const uint32_t n = GetParam();
    // The second soup is small enough for the brute force to stay quick.
    const uint32_t m = n >= 20000 ? 40 : n >= 2000 ? 200 : 100;
    const float h = SoupSide(n);
    Soup a, b;
    MakeSoup(a, n, 31 + n, h, 1.5f);
    // The second soup is packed closer in and uses larger triangles, so many pairs meet.
    MakeSoup(b, m, 37 + n, h * 0.8f, 2.0f);
    const Matrix4x4 w0 = Placement(0.3, 1.0, {0.2, 0.1, -0.3});
    const Matrix4x4 w1 = Placement(-1.1, 1.0, {-0.5, 0.7, 0.4});
    // Pairs that meet, and pairs too near to call (left out of the
    // comparison; there are very few).
    std::set<std::pair<uint32_t, uint32_t>> want, unsure;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < m; ++j)
        {
            D3 ta[3], tb[3];
            for (int k = 0; k < 3; ++k)
            {
                ta[k] = Apply(w0, a.V(i, k));
                tb[k] = Apply(w1, b.V(j, k));
            }
            bool meet;
            if (!OracleTriTri(ta, tb, &meet))
                unsure.insert({i, j});
            else if (meet)
                want.insert({i, j});
        }
    // At most three pairs may go unjudged, and at least four must meet, or the comparison would
    // prove little.
    EXPECT_LE(unsure.size(), 3u);
    ASSERT_GT(want.size(), 3u);
    for (int kind = 0; kind < 4; ++kind)
    {
        Model ma, mb;
        ASSERT_TRUE(ma.Build(Settings(a.mesh, kKinds[kind].kind)));
        // Each kind meets a different kind, so the walks over mixed trees are tested.
        ASSERT_TRUE(mb.Build(Settings(b.mesh, kKinds[3 - kind].kind)));
        // The full and the cheaper box tests must find exactly the same pairs.
        for (bool full : {true, false})
        {
            TreeCollider tc;
            tc.SetFullBoxBoxTest(full);
            tc.SetFullPrimBoxTest(full);
            PairCache cache;
            cache.model0 = &ma;
            cache.model1 = &mb;
            ASSERT_TRUE(tc.Collide(cache, &w0, &w1));
            std::set<std::pair<uint32_t, uint32_t>> got;
            // Pairs come flat, two entries each: the triangle of model0 and then that of model1.
            // Unsure pairs are left out of both sides.
            for (size_t p = 0; p < tc.GetPairs().size(); p += 2)
                if (!unsure.count({tc.GetPairs()[p], tc.GetPairs()[p + 1]}))
                    got.insert({tc.GetPairs()[p], tc.GetPairs()[p + 1]});
            EXPECT_EQ(got, want) << kKinds[kind].name << " full " << full;
            EXPECT_TRUE(tc.GetContactStatus());
            // First contact: one pair, one that meets.
            tc.SetFirstContact(true);
            ASSERT_TRUE(tc.Collide(cache, &w0, &w1));
            ASSERT_EQ(tc.GetPairs().size(), 2u);
            std::pair<uint32_t, uint32_t> one{tc.GetPairs()[0], tc.GetPairs()[1]};
            EXPECT_TRUE(want.count(one) || unsure.count(one));
            // Moved apart: no contact.
            Matrix4x4 far = w1;
            // A shift of 100 along x puts the second soup beyond reach of the first at every size.
            far.m[12] += 100.0f;
            ASSERT_TRUE(tc.Collide(cache, &w0, &far));
            EXPECT_FALSE(tc.GetContactStatus());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Soups, CollisionOracle, ::testing::Values(100u, 2000u, 20000u));

// Coplanar and touching cases lie outside the oracle's general position, so they are fixed by
// hand. Both argument orders must agree.
TEST(CollisionGeometry, TriangleOverlapCases)
{
    struct Case
    {
        const char* name;
        Point a[3], b[3];
        bool overlap;
    } cases[] = {
        {"crossing", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, -1}, {0.5, 0.5, 1}, {1.5, 1.5, 0.2}}, true},
        {"above", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, false},
        {"coplanar overlapping", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5, 0.5, 0}, {3, 0.5, 0}, {0.5, 3, 0}}, true},
        {"coplanar apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}, false},
        {"coplanar inside", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0.5, 0.5, 0}, {1, 0.5, 0}, {0.5, 1, 0}}, true},
        {"edge through face", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{1, 1, -1}, {1, 1, 1}, {9, 9, 9}}, true},
        {"near miss beside", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0.6, 0.6, -1}, {0.6, 0.6, 1}, {3, 3, 0}}, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(TrianglesOverlap(c.a, c.b), c.overlap) << c.name;
        EXPECT_EQ(TrianglesOverlap(c.b, c.a), c.overlap) << c.name << " swapped";
    }
}

TEST(CollisionGeometry, RayCullingClosestHitAndDistanceLimit)
{
    // Two parallel squares facing -z (towards a ray going +z), at z 5 and 8,
    // and one facing +z at z 3 (its back seen by the ray).
    Soup s;
    // One square at height z as two triangles; front squares face -z, toward a ray going +z.
    auto quad = [&](float z, bool front) {
        uint32_t base = (uint32_t)s.verts.size() / 3;
        float v[4][3] = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
        for (auto& p : v)
            s.verts.insert(s.verts.end(), p, p + 3);
        uint32_t t[6] = {0, 2, 1, 0, 3, 2};
        if (!front)
            t[1] = 1, t[2] = 2, t[4] = 2, t[5] = 3;
        for (uint32_t i : t)
            s.tris.push_back(base + i);
    };
    quad(8, true);
    quad(3, false);
    quad(5, true);
    s.Bind();
    Model model;
    ASSERT_TRUE(model.Build(Settings(s.mesh, TREE_QUANTIZED_NOLEAF)));
    FaceContainer faces;
    RayCollider rc;
    rc.SetDestination(&faces);
    Ray ray{{0.1f, 0.2f, 0}, {0, 0, 2}}; // any length
    ASSERT_TRUE(rc.Collide(ray, model));
    ASSERT_EQ(faces.GetFaceCount(), 2u);
    // The distances are 5 and 8 although the direction has length 2, so distances are in world
    // units, not in multiples of the direction. The back face at 3 is culled.
    EXPECT_FLOAT_EQ(faces.GetFace(0).distance, 5.0f);
    EXPECT_FLOAT_EQ(faces.GetFace(1).distance, 8.0f);
    rc.SetCulling(false);
    ASSERT_TRUE(rc.Collide(ray, model));
    // With culling off, the back face at 3 is found as well and comes first.
    ASSERT_EQ(faces.GetFaceCount(), 3u);
    EXPECT_FLOAT_EQ(faces.GetFace(0).distance, 3.0f);
    rc.SetClosestHit(true);
    ASSERT_TRUE(rc.Collide(ray, model));
    ASSERT_EQ(faces.GetFaceCount(), 1u);
    EXPECT_FLOAT_EQ(faces.GetFace(0).distance, 3.0f);
    rc.SetClosestHit(false);
    // Closest hit is off again and culling is still off, so only the face at 3 lies within
    // distance 4.
    rc.SetMaxDistance(4.0f);
    ASSERT_TRUE(rc.Collide(ray, model));
    EXPECT_EQ(faces.GetFaceCount(), 1u);
    // A mirrored placement turns the faces round: culling follows.
    rc.SetCulling(true);
    rc.SetMaxDistance(100.0f);
    Matrix4x4 mirror{};
    mirror.m[0] = mirror.m[5] = mirror.m[15] = 1.0f;
    mirror.m[10] = -1.0f;
    // The squares now lie at z -8, -3 and -5; the one at -3 turns its front
    // to a ray going -z, the other two their backs.
    Ray back{{0.1f, 0.2f, 0}, {0, 0, -1}};
    ASSERT_TRUE(rc.Collide(back, model, &mirror));
    ASSERT_EQ(faces.GetFaceCount(), 1u);
    EXPECT_FLOAT_EQ(faces.GetFace(0).distance, 3.0f);
    // A zero direction is no query.
    Ray none{{0, 0, 0}, {0, 0, 0}};
    // A zero direction makes Collide return false and clears the contact status.
    EXPECT_FALSE(rc.Collide(none, model));
    EXPECT_FALSE(rc.GetContactStatus());
}

// ---- Tree images

struct ImageCase
{
    // Bytes per node in this kind's image, and the bytes that follow the nodes. The image is the
    // 4-byte node count, then the nodes, then that tail.
    TreeKind kind;
    uint32_t nodeSize;
    uint32_t extra;
};

std::vector<uint8_t> ImageOf(const Model& m)
{
    std::vector<uint8_t> img;
    m.GetTree()->AppendImage(img);
    return img;
}

// Every query answer of a model over a fixed set of rays and spheres.
std::vector<float> Answers(const Model& m)
{
    // The fixed seed gives both models the same rays and spheres. The -1 and -2 markers keep the
    // per-query face counts visible, so a missing or extra face makes the two vectors differ.
    std::vector<float> out;
    FaceContainer faces;
    RayCollider rc;
    rc.SetDestination(&faces);
    // Culling is off so back faces count too and more of the tree is exercised.
    rc.SetCulling(false);
    SphereCollider sc;
    sc.SetDestination(&faces);
    SphereCache cache;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-4, 4);
    for (int i = 0; i < 16; ++i)
    {
        Ray r{{pos(rng), pos(rng), pos(rng)}, {pos(rng), pos(rng), pos(rng)}};
        rc.Collide(r, m);
        for (uint32_t k = 0; k < faces.GetFaceCount(); ++k)
            out.push_back((float)faces.GetFace(k).index), out.push_back(faces.GetFace(k).distance);
        out.push_back(-1);
        Sphere s{{pos(rng), pos(rng), pos(rng)}, 1.5f};
        sc.Collide(cache, s, m, nullptr, nullptr);
        for (uint32_t k = 0; k < faces.GetFaceCount(); ++k)
            out.push_back((float)faces.GetFace(k).index), out.push_back(faces.GetFace(k).distance);
        out.push_back(-2);
    }
    return out;
}

TEST(CollisionImage, SaveThenLoadIsByteIdenticalInEveryKind)
{
    // The quantized kinds carry 24 extra bytes after their nodes.
    const ImageCase cases[] = {{TREE_QUANTIZED_NOLEAF, 20, 24}, {TREE_NOLEAF, 32, 0}, {TREE_QUANTIZED, 16, 24},
                               {TREE_PLAIN, 28, 0}};
    Soup s;
    MakeSoup(s, 300, 77, 4.0f, 1.0f);
    for (const ImageCase& c : cases)
    {
        Model built;
        ASSERT_TRUE(built.Build(Settings(s.mesh, c.kind)));
        std::vector<uint8_t> img = ImageOf(built);
        uint32_t n = built.GetTree()->GetNodeCount();
        // For 300 triangles, no-leaf trees have N-1 = 299 nodes and the other kinds 2N-1 = 599. A
        // quantized no-leaf image is then 4 + 299·20 + 24 = 6008 bytes.
        EXPECT_EQ(n, (c.kind == TREE_NOLEAF || c.kind == TREE_QUANTIZED_NOLEAF) ? 299u : 599u);
        ASSERT_EQ(img.size(), 4 + (size_t)n * c.nodeSize + c.extra);
        // Written through a file, too.
        FILE* f = tmpfile();
        ASSERT_TRUE(f);
        ASSERT_TRUE(built.Save(f));
        // Save refuses a null file.
        EXPECT_FALSE(built.Save(nullptr));
        // Save writes exactly the image bytes, no more.
        ASSERT_EQ((size_t)ftell(f), img.size());
        rewind(f);
        std::vector<uint8_t> fromFile(img.size());
        ASSERT_EQ(fread(fromFile.data(), 1, fromFile.size(), f), img.size());
        fclose(f);
        EXPECT_EQ(fromFile, img);
        // Adopted in place (aligned) and copied (not aligned): same bytes
        // out, same answers.
        for (size_t shift : {0, 1})
        {
            std::vector<uint8_t> buf(img.size() + 8 + 4);
            // `at` is the first 4-aligned address in buf plus shift. The offset is at most 3 and
            // shift at most 1, so the image and the four spare bytes passed to Load still fit in
            // the 12 extra bytes.
            uint8_t* at = buf.data() + (4 - ((uintptr_t)buf.data() & 3)) % 4 + shift;
            memcpy(at, img.data(), img.size());
            // With mode 2, Build succeeds but leaves the tree empty, as checked just below, so
            // Load can fill it. The mode is reset at once so later builds are unaffected.
            CollisionCacheMode = 2;
            Model loaded;
            ASSERT_TRUE(loaded.Build(Settings(s.mesh, c.kind)));
            CollisionCacheMode = 0;
            EXPECT_TRUE(loaded.GetTree()->IsEmpty());
            // Load returns the bytes the image takes, not the length it was given; the four
            // trailing bytes stay unread.
            ASSERT_EQ(loaded.Load(at, img.size() + 4), img.size()) << "bytes consumed";
            // The aligned image is used in place without the tree owning its nodes; the shifted
            // one is copied into storage the tree owns.
            EXPECT_EQ(loaded.GetTree()->OwnsNodes(), shift != 0);
            EXPECT_EQ(ImageOf(loaded), img);
            EXPECT_EQ(Answers(loaded), Answers(built));
        }
    }
}

TEST(CollisionImage, SmallMeshes)
{
    // One triangle: no nodes; no triangles: an empty tree that hits nothing.
    float v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    uint32_t t[3] = {0, 1, 2};
    MeshInterface one, none;
    one.SetTriangleCount(1);
    one.SetVertexCount(4);
    one.SetPointers(t, v);
    // No triangle count is set for `none`, so it has no triangles.
    none.SetVertexCount(4);
    none.SetPointers(t, v);
    Model m1, m0;
    ASSERT_TRUE(m1.Build(Settings(one, TREE_QUANTIZED_NOLEAF)));
    ASSERT_TRUE(m0.Build(Settings(none, TREE_QUANTIZED_NOLEAF)));
    // Both images are 28 bytes: the 4-byte count, zero nodes, and the 24-byte tail.
    EXPECT_EQ(ImageOf(m1).size(), 28u);
    EXPECT_EQ(ImageOf(m0).size(), 28u);
    FaceContainer faces;
    RayCollider rc;
    rc.SetDestination(&faces);
    Ray r{{0.2f, 0.2f, 1}, {0, 0, -1}};
    ASSERT_TRUE(rc.Collide(r, m1));
    EXPECT_EQ(faces.GetFaceCount(), 1u);
    EXPECT_FALSE(rc.Collide(r, m0));
    EXPECT_FALSE(rc.GetContactStatus());
    std::vector<uint8_t> img = ImageOf(m1);
    Tree back(TREE_QUANTIZED_NOLEAF);
    // This Load checks the image against the given mesh and returns the bytes it used.
    EXPECT_EQ(back.Load(img.data(), img.size(), one), 28u);
    EXPECT_FALSE(back.IsEmpty());
    // An index past the vertices makes the mesh unusable.
    uint32_t bad[3] = {0, 1, 4};
    MeshInterface broken;
    broken.SetTriangleCount(1);
    broken.SetVertexCount(4);
    broken.SetPointers(bad, v);
    Model mb;
    EXPECT_FALSE(mb.Build(Settings(broken, TREE_QUANTIZED_NOLEAF)));
}

TEST(CollisionGeometry, CornersThatAreNotFiniteSpoilNothingElse)
{
    // Some corners infinite or not a number: those triangles are never hit,
    // every other one is found as the oracle finds it, and the image
    // round-trips.
    Soup s;
    MakeSoup(s, 800, 515, 5.0f, 1.2f);
    const float bad[3] = {std::nanf(""), INFINITY, -INFINITY};
    // Spreads 30 non-finite coordinates across the 2400 floats (800 triangles × 9) with a stride
    // of 67, cycling NaN, +inf and -inf.
    for (int i = 0; i < 30; ++i)
        s.verts[(i * 67) % s.verts.size()] = bad[i % 3];
    const std::vector<Query> rays = OracleRays(s, nullptr, 3, 150, 5.0);
    for (const KindCase& k : kKinds)
    {
        Model m;
        ASSERT_TRUE(m.Build(Settings(s.mesh, k.kind))) << k.name;
        CompareRays(s, m, nullptr, rays, k.name);
        std::vector<uint8_t> img = ImageOf(m);
        Tree back(k.kind);
        // Even with such corners, the image loads in full against the same mesh.
        EXPECT_EQ(back.Load(img.data(), img.size(), s.mesh), img.size()) << k.name;
    }
}

// Writes a u32 into an image.
void Poke(std::vector<uint8_t>& img, size_t at, uint32_t v) { memcpy(&img[at], &v, 4); }
// Reads a u32 at any offset; memcpy avoids an unaligned load. Both Poke and Peek use the machine's
// byte order.
uint32_t Peek(const std::vector<uint8_t>& img, size_t at)
{
    uint32_t v;
    memcpy(&v, &img[at], 4);
    return v;
}

TEST(CollisionImage, BadImagesAreRejected)
{
    Soup s;
    MakeSoup(s, 64, 91, 3.0f, 1.0f);
    Model m;
    ASSERT_TRUE(m.Build(Settings(s.mesh, TREE_QUANTIZED_NOLEAF)));
    const std::vector<uint8_t> good = ImageOf(m);
    // 64 triangles make 63 nodes, so the image is 4 + 1260 + 24 = 1288 bytes.
    const uint32_t n = 63;
    ASSERT_EQ(good.size(), 4 + 20u * n + 24);
    // Offsets of node k's two links.
    auto pos = [](uint32_t k) { return 4 + 20 * (size_t)k + 12; };
    auto neg = [](uint32_t k) { return 4 + 20 * (size_t)k + 16; };
    // The last node's links are two leaves; node 0 has a node child.
    uint32_t firstNodeLink = (Peek(good, pos(0)) & 1) ? neg(0) : pos(0);
    ASSERT_EQ(Peek(good, firstNodeLink) & 1, 0u);
    uint32_t leafLink = (Peek(good, pos(n - 1)) & 1) ? pos(n - 1) : neg(n - 1);
    ASSERT_EQ(Peek(good, leafLink) & 1, 1u);
    // The last node's other leaf link, used to make one triangle appear twice.
    uint32_t otherLeaf = Peek(good, leafLink == pos(n - 1) ? neg(n - 1) : pos(n - 1));

    struct Case
    {
        const char* name;
        std::vector<uint8_t> img;
        size_t size;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::vector<uint8_t> img) {
        size_t sz = img.size();
        cases.push_back({name, std::move(img), sz});
    };
    // These cases keep the good bytes but pass a shorter size: empty, inside the count, the count
    // alone, 24 bytes, the tail cut off, and one byte short.
    for (size_t cut : {(size_t)0, (size_t)3, (size_t)4, (size_t)24, good.size() - 24, good.size() - 1})
        cases.push_back({"truncated", good, cut});
    auto img = good;
    Poke(img, 0, n + 1);
    add("one node too many", img);
    img = good;
    Poke(img, 0, n - 1);
    add("one node too few", img);
    img = good;
    Poke(img, 0, 0xFFFFFFFFu);
    add("huge node count", img);
    img = good;
    Poke(img, firstNodeLink, 0);
    add("link to itself", img);
    img = good;
    // Node links here take the values 0, 20·n and odd offsets, so 20·n names the slot just past
    // the last of the n nodes.
    Poke(img, firstNodeLink, 20 * n);
    add("link past the end", img);
    img = good;
    // Adding 2 keeps the low bit clear, so the link still reads as a node link but no longer lands
    // on a node's start.
    Poke(img, firstNodeLink, Peek(good, firstNodeLink) + 2);
    add("link between nodes", img);
    img = good;
    Poke(img, leafLink, otherLeaf);
    add("triangle twice", img);
    img = good;
    // As leaf links go, 64·2+1 names triangle 64, one past the 64 triangles of the mesh.
    Poke(img, leafLink, 64 * 2 + 1);
    add("triangle past the mesh", img);
    img = good;
    {
        float nan = std::nanf("");
        // Puts a NaN in the fourth of the six floats that follow the nodes.
        memcpy(&img[4 + 20 * n + 12], &nan, 4);
    }
    add("NaN coefficient", img);
    img = good;
    // Zeroes the 12 box bytes of the last node, whose children are both leaves.
    memset(&img[4 + 20 * (n - 1)], 0, 12);
    add("leaf box shrunk to nothing", img);
    img = good;
    memset(&img[4 + 20 * n], 0, 24);
    add("coefficients zeroed", img);
    for (const Case& c : cases)
    {
        Tree t(TREE_QUANTIZED_NOLEAF);
        // Every rejected image gives 0 and leaves the tree empty.
        EXPECT_EQ(t.Load(c.img.data(), c.size, s.mesh), 0u) << c.name << " size " << c.size;
        EXPECT_TRUE(t.IsEmpty()) << c.name;
    }
    // A changed mesh makes the image stale: a vertex far outside its box.
    Soup moved = s;
    moved.Bind();
    // Vertex 30 belongs only to triangle 10, because no vertex is shared, so only that triangle's
    // box goes stale.
    moved.verts[30 * 3 + 1] += 2.0f;
    Tree t(TREE_QUANTIZED_NOLEAF);
    EXPECT_EQ(t.Load(good.data(), good.size(), moved.mesh), 0u) << "stale";
    // Fewer triangles: the node count no longer fits.
    Soup fewer = s;
    // With 63 triangles a no-leaf tree has 62 nodes, not the 63 the image holds.
    fewer.tris.resize(fewer.tris.size() - 3);
    fewer.Bind();
    EXPECT_EQ(t.Load(good.data(), good.size(), fewer.mesh), 0u) << "fewer triangles";
    // The good image still loads.
    EXPECT_EQ(t.Load(good.data(), good.size(), s.mesh), good.size());
}

TEST(CollisionImage, EveryBitFlipIsRejectedOrStillAnswersExactly)
{
    Soup s;
    // Twelve triangles keep the number of flips small: a 248-byte quantized no-leaf image gives
    // 1984 flips.
    MakeSoup(s, 12, 13, 2.0f, 1.2f);
    for (TreeKind kind : {TREE_QUANTIZED_NOLEAF, TREE_PLAIN})
    {
        Model m;
        ASSERT_TRUE(m.Build(Settings(s.mesh, kind)));
        const std::vector<uint8_t> good = ImageOf(m);
        const std::vector<float> want = Answers(m);
        int rejected = 0, accepted = 0;
        for (size_t byte = 0; byte < good.size(); ++byte)
            for (int bit = 0; bit < 8; ++bit)
            {
                std::vector<uint8_t> img = good;
                img[byte] ^= (uint8_t)(1u << bit);
                CollisionCacheMode = 2;
                Model loaded;
                ASSERT_TRUE(loaded.Build(Settings(s.mesh, kind)));
                CollisionCacheMode = 0;
                // This Load takes no mesh and returns 0 for a refused image.
                if (!loaded.Load(img.data(), img.size()))
                {
                    ++rejected;
                    continue;
                }
                ++accepted;
                // Only flips that keep every box around its triangles pass;
                // the answers stay those of the true tree.
                ASSERT_EQ(Answers(loaded), want) << "byte " << byte << " bit " << bit;
            }
        // More than a quarter as many flips must be refused as accepted.
        EXPECT_GT(rejected, accepted / 4) << kind;
    }
}

TEST(CollisionImage, ImageFromASeparateBuilderLoadsAndAnswersLikeTheOracle)
{
    if (!fileskit::HaveTool("python3"))
        GTEST_SKIP() << "python3 is needed";
    fileskit::TempDir dir;
    Soup s;
    MakeSoup(s, 1500, 4242);
    std::string soup;
    // soup.bin holds the triangle and vertex counts as two u32, then the floats, then the indices,
    // all in the machine's byte order.
    uint32_t head[2] = {s.Count(), (uint32_t)(s.verts.size() / 3)};
    soup.append((const char*)head, 8);
    soup.append((const char*)s.verts.data(), s.verts.size() * 4);
    soup.append((const char*)s.tris.data(), s.tris.size() * 4);
    ASSERT_TRUE(fileskit::WriteFile(dir / "soup.bin", soup));
    ASSERT_EQ(fileskit::Shell("python3 '" ZUMR_SOURCE_DIR "/tests/ccd_tree.py' soup '" + (dir / "soup.bin") + "' '" +
                              (dir / "tree.ccd") + "'"),
              0);
    std::string bytes;
    ASSERT_TRUE(fileskit::ReadFile(dir / "tree.ccd", &bytes));
    // 1500 triangles give 1499 no-leaf nodes.
    ASSERT_EQ(bytes.size(), 4 + 20u * 1499 + 24);
    std::vector<uint8_t> img(bytes.begin(), bytes.end());
    CollisionCacheMode = 2;
    Model m;
    ASSERT_TRUE(m.Build(Settings(s.mesh, TREE_QUANTIZED_NOLEAF)));
    CollisionCacheMode = 0;
    ASSERT_EQ(m.Load(img.data(), img.size()), img.size());
    // The two images must differ, so passing this test shows the loader accepts a valid tree laid
    // out by another builder, not only its own bytes.
    EXPECT_NE(ImageOf(m), [&] {
        Model own;
        own.Build(Settings(s.mesh, TREE_QUANTIZED_NOLEAF));
        return ImageOf(own);
    }()) << "the two builders should not agree byte for byte";
    const Matrix4x4 world = Placement(-0.4, 0.8, {0, 1, 2});
    // The rays use h 10, the default half side of MakeSoup.
    CompareRays(s, m, &world, OracleRays(s, &world, 55, 150, 10.0), "python image");
    CompareSpheres(s, m, &world, OracleSpheres(s, &world, 56, 150, 10.0), "python image");
}

TEST(CollisionCache, SphereCacheTriesTheLastFaceFirst)
{
    Soup s;
    MakeSoup(s, 200, 3, 3.0f, 1.0f);
    Model m;
    ASSERT_TRUE(m.Build(Settings(s.mesh, TREE_QUANTIZED_NOLEAF)));
    FaceContainer faces;
    SphereCollider sc;
    sc.SetDestination(&faces);
    SphereCache cache;
    Sphere sp{{0, 0, 0}, 2.0f};
    ASSERT_TRUE(sc.Collide(cache, sp, m, nullptr, nullptr));
    ASSERT_GT(faces.GetFaceCount(), 1u);
    // After a full query the cache names the model and lists every face the sphere touched.
    EXPECT_EQ(cache.model, &m);
    EXPECT_EQ(cache.faces.size(), faces.GetFaceCount());
    uint32_t remembered = cache.faces[0];
    sc.SetFirstContact(true);
    sc.SetTemporalCoherence(true);
    // With first contact and temporal coherence on, the same sphere yields one face, the first one
    // the cache remembered.
    ASSERT_TRUE(sc.Collide(cache, sp, m, nullptr, nullptr));
    ASSERT_EQ(faces.GetFaceCount(), 1u);
    EXPECT_EQ(faces.GetFace(0).index, remembered);
    EXPECT_TRUE(sc.GetContactStatus());
}
} // namespace
