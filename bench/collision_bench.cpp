// The collision library on a soup of 100 000 triangles: tree builds of the
// cached kind and the plain kind, adoption of a saved image, ray queries
// (every hit, and the nearest only) and sphere queries through the tree,
// against a brute-force loop over every triangle.
#include "Collision/Collision.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Benchmarks the collision library on one soup of 100 000 random triangles, built on first use by
// TheSoup and shared by every benchmark. The build benchmarks run Model::Build with both flags on
// and with both off. The adoption benchmark takes the image of the model CachedKind built once and
// times a build plus a Load of that image. Ray and sphere queries run against that cached model,
// cycling through the soup's 256 rays, and a brute-force loop over all triangles reports the same
// hits-per-ray counter for comparison.
const uint32_t kTriangles = 100000;

struct Soup
{
    std::vector<float> verts;
    std::vector<uint32_t> tris;
    Coll::MeshInterface mesh;
    std::vector<Coll::Ray> rays;

    Soup()
    {
        // Triangles of about one unit in a cube of half side 40.
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> pos(-40, 40), off(-1, 1);
        for (uint32_t t = 0; t < kTriangles; ++t)
        {
            float c[3] = {pos(rng), pos(rng), pos(rng)};
            for (int k = 0; k < 3; ++k)
            {
                for (int a = 0; a < 3; ++a)
                    verts.push_back(c[a] + off(rng));
                // Triangle t uses vertices 3t, 3t+1 and 3t+2, so no vertex is shared and the
                // indices run 0 to 299 999 in order.
                tris.push_back(t * 3 + k);
            }
        }
        mesh.SetTriangleCount(kTriangles);
        mesh.SetVertexCount(kTriangles * 3);
        mesh.SetPointers(tris.data(), verts.data());
        // Rays from outside towards points inside.
        for (int i = 0; i < 256; ++i)
        {
            // Origins lie within ±60 per axis and targets within ±20. The direction is the target
            // minus the origin, so its length is the distance to the target, not one.
            float o[3] = {pos(rng) * 1.5f, pos(rng) * 1.5f, pos(rng) * 1.5f};
            float t[3] = {pos(rng) * 0.5f, pos(rng) * 0.5f, pos(rng) * 0.5f};
            rays.push_back({{o[0], o[1], o[2]}, {t[0] - o[0], t[1] - o[1], t[2] - o[2]}});
        }
    }
};

Soup& TheSoup()
{
    static Soup s;
    return s;
}

Coll::BuildSettings Settings(bool quantizedNoLeaf)
{
    Coll::BuildSettings b;
    b.mesh = &TheSoup().mesh;
    // One flag sets both noLeaf and quantized, so only two of the four combinations are ever
    // built.
    b.noLeaf = b.quantized = quantizedNoLeaf;
    return b;
}

const Coll::Model& CachedKind()
{
    static Coll::Model m;
    // A function-local static, so the build runs once, on the first call, and its result is
    // ignored.
    static bool built = m.Build(Settings(true));
    (void)built;
    return m;
}

void BM_BuildQuantizedNoLeaf(benchmark::State& state)
{
    for (auto _ : state)
    {
        Coll::Model m;
        benchmark::DoNotOptimize(m.Build(Settings(true)));
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_BuildQuantizedNoLeaf)->Unit(benchmark::kMillisecond);

void BM_BuildPlain(benchmark::State& state)
{
    for (auto _ : state)
    {
        Coll::Model m;
        benchmark::DoNotOptimize(m.Build(Settings(false)));
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_BuildPlain)->Unit(benchmark::kMillisecond);

// What a cached load costs instead of the build: the checked adoption.
void BM_AdoptImage(benchmark::State& state)
{
    std::vector<uint8_t> img;
    CachedKind().GetTree()->AppendImage(img);
    // Copying into uint32_t words gives Load 4-byte-aligned data. The extra word covers a size
    // that is not a multiple of four: 10 bytes becomes 3 words, which is 12 bytes.
    std::vector<uint32_t> aligned(img.size() / 4 + 1);
    memcpy(aligned.data(), img.data(), img.size());
    for (auto _ : state)
    {
        CollisionCacheMode = 2;
        Coll::Model m;
        m.Build(Settings(true));
        CollisionCacheMode = 0;
        benchmark::DoNotOptimize(m.Load(aligned.data(), img.size()));
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_AdoptImage)->Unit(benchmark::kMillisecond);

void RayTree(benchmark::State& state, bool closest)
{
    const Coll::Model& m = CachedKind();
    Coll::FaceContainer faces;
    Coll::RayCollider rc;
    rc.SetDestination(&faces);
    rc.SetClosestHit(closest);
    size_t i = 0, hits = 0;
    for (auto _ : state)
    {
        rc.Collide(TheSoup().rays[i++ & 255], m);
        hits += faces.GetFaceCount();
    }
    state.counters["hits/ray"] = (double)hits / (double)state.iterations();
    state.SetItemsProcessed(state.iterations());
}
void BM_RayTreeAllHits(benchmark::State& state) { RayTree(state, false); }
void BM_RayTreeClosest(benchmark::State& state) { RayTree(state, true); }
BENCHMARK(BM_RayTreeAllHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayTreeClosest)->Unit(benchmark::kMicrosecond);

// Every triangle with the same front-face test the collider makes.
void BM_RayBruteForce(benchmark::State& state)
{
    const Soup& s = TheSoup();
    size_t i = 0, hits = 0;
    for (auto _ : state)
    {
        const Coll::Ray& r = s.rays[i++ & 255];
        // The direction is normalized inside the timed loop, once per ray.
        float d[3] = {r.dir.x, r.dir.y, r.dir.z};
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& c : d)
            c /= l;
        for (uint32_t t = 0; t < kTriangles; ++t)
        {
            const float* a = &s.verts[s.tris[t * 3] * 3];
            const float* b = &s.verts[s.tris[t * 3 + 1] * 3];
            const float* c = &s.verts[s.tris[t * 3 + 2] * 3];
            float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
            float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            // Only triangles with a positive determinant are tested further. This drops edge-on
            // triangles and those wound the other way.
            if (det <= 0.0f)
                continue;
            float sv[3] = {r.origin.x - a[0], r.origin.y - a[1], r.origin.z - a[2]};
            float u = sv[0] * p[0] + sv[1] * p[1] + sv[2] * p[2];
            // u and v are barycentric coordinates scaled by det, so the bounds compare against det
            // instead of dividing. For example, with det 2, u 0.5 and v 1: u + v is 1.5, which is
            // at most 2, so the point lies inside.
            if (u < 0.0f || u > det)
                continue;
            float q[3] = {sv[1] * e1[2] - sv[2] * e1[1], sv[2] * e1[0] - sv[0] * e1[2], sv[0] * e1[1] - sv[1] * e1[0]};
            float v = d[0] * q[0] + d[1] * q[1] + d[2] * q[2];
            if (v < 0.0f || u + v > det)
                continue;
            // The last dot product is the hit distance times det. Only hits at or ahead of the
            // origin count, with no upper limit.
            hits += (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) >= 0.0f;
        }
    }
    state.counters["hits/ray"] = (double)hits / (double)state.iterations();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayBruteForce)->Unit(benchmark::kMicrosecond);

void BM_SphereTree(benchmark::State& state)
{
    const Coll::Model& m = CachedKind();
    Coll::FaceContainer faces;
    Coll::SphereCollider sc;
    sc.SetDestination(&faces);
    Coll::SphereCache cache;
    size_t i = 0;
    for (auto _ : state)
    {
        const Coll::Ray& r = TheSoup().rays[i++ & 255];
        // Each sphere has radius 3 and is centred at half its ray's origin, so the centres fall
        // within ±30 per axis.
        Coll::Sphere s{{r.origin.x * 0.5f, r.origin.y * 0.5f, r.origin.z * 0.5f}, 3.0f};
        sc.Collide(cache, s, m, nullptr, nullptr);
        benchmark::DoNotOptimize(faces.GetFaceCount());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SphereTree)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
