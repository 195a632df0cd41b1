// Fuzz target: tree images (.ccd) adopted over a fixed 4 × 4 grid mesh. The
// first byte picks the tree kind, the rest is the image. An image that is
// taken must answer ray, sphere and tree-against-tree queries safely.
#include "Collision/Collision.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
struct Grid
{
    float verts[25 * 3];
    uint32_t tris[32 * 3];
    Coll::MeshInterface mesh;

    Grid()
    {
        for (int i = 0; i < 25; ++i)
        {
            verts[i * 3] = (float)(i % 5);
            verts[i * 3 + 1] = (float)(i / 5);
            verts[i * 3 + 2] = (float)((i * 7) % 3) * 0.25f;
        }
        int k = 0;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                uint32_t a = y * 5 + x;
                const uint32_t t[6] = {a, a + 1, a + 6, a, a + 6, a + 5};
                for (uint32_t v : t)
                    tris[k++] = v;
            }
        mesh.SetTriangleCount(32);
        mesh.SetVertexCount(25);
        mesh.SetPointers(tris, verts);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Grid grid;
    if (size < 1)
        return 0;
    Coll::BuildSettings s;
    s.mesh = &grid.mesh;
    s.noLeaf = (data[0] & 1) != 0;
    s.quantized = (data[0] & 2) != 0;
    // An aligned copy, as the cache file is read into.
    std::vector<uint32_t> image((size - 1 + 3) / 4 + 1);
    memcpy(image.data(), data + 1, size - 1);
    CollisionCacheMode = 2;
    Coll::Model model;
    bool made = model.Build(s);
    CollisionCacheMode = 0;
    if (!made || !model.Load(image.data(), size - 1))
        return 0;
    Coll::FaceContainer faces;
    Coll::RayCollider rc;
    rc.SetDestination(&faces);
    for (int i = 0; i < 4; ++i)
    {
        Coll::Ray ray{{0.5f + i, 1.5f, -3.0f}, {0.1f * i, 0.2f, 1.0f}};
        rc.Collide(ray, model);
    }
    Coll::SphereCollider sc;
    sc.SetDestination(&faces);
    Coll::SphereCache cache;
    Coll::Sphere sphere{{2.0f, 2.0f, 0.2f}, 1.5f};
    sc.Collide(cache, sphere, model, nullptr, nullptr);
    Coll::Model other;
    Coll::BuildSettings os;
    os.mesh = &grid.mesh;
    if (other.Build(os))
    {
        Coll::TreeCollider tc;
        Coll::PairCache pairs;
        pairs.model0 = &model;
        pairs.model1 = &other;
        tc.Collide(pairs, nullptr, nullptr);
    }
    std::vector<uint8_t> out;
    model.GetTree()->AppendImage(out);
    return 0;
}
