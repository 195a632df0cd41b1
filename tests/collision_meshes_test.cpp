// The collision registry and its .ccd cache (first load writes, later loads
// adopt, bad or stale caches are rebuilt through a temporary file, the
// cache switch, collision off, the cache path) and the collision queries on
// .msh nodes and actors: broad phases and their two sphere rules, tree
// tests of actor bodies, the ray cast (nearest face first), the sphere
// queries, and the near and hit bits.
#include "FilesKit.h"
#include "MeshKit.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Scene/Actor.h"
#include "Scene/CollisionMeshes.h"
#include "Scene/CollisionQueries.h"
#include "Scene/MshMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <list>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using fileskit::TempDir;

namespace
{
// A .msh model made by hand: only what the registry and the queries read.
struct HandMesh
{
    tagMSHMESH m;
    std::vector<tagMSHNODE> nodes;
    std::vector<std::vector<f32>> verts;
    std::vector<std::vector<u32>> idx;

    HandMesh() { memset((void*)&m, 0, sizeof(m)); }
    // A node from positions (x, y, z each) and triangles.
    void Add(std::vector<f32> v, std::vector<u32> t)
    {
        verts.push_back(std::move(v));
        idx.push_back(std::move(t));
    }
    void Link()
    {
        nodes.assign(verts.size(), tagMSHNODE{});
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            tagMSHNODE& n = nodes[i];
            memset((void*)&n, 0, sizeof(n));
            n.dwVertexCount = (u32)(verts[i].size() / 3);
            n.dwIndexCount = (u32)idx[i].size();
            n.pCollisionVertices = verts[i].data();
            n.pCollisionIndices = idx[i].data();
            MatIdentity(n.Matrix.m);
            // The bounding sphere of the vertices about their mean.
            f32 c[3] = {0, 0, 0};
            for (u32 k = 0; k < n.dwVertexCount; ++k)
                for (int a = 0; a < 3; ++a)
                    c[a] += verts[i][k * 3 + a] / (f32)std::max(1u, n.dwVertexCount);
            f32 r2 = 0;
            for (u32 k = 0; k < n.dwVertexCount; ++k)
            {
                f32 d2 = 0;
                for (int a = 0; a < 3; ++a)
                    d2 += (verts[i][k * 3 + a] - c[a]) * (verts[i][k * 3 + a] - c[a]);
                r2 = std::max(r2, d2);
            }
            n.Centre = {c[0], c[1], c[2], 1.0f};
            n.fRadiusSq = r2;
            n.fRadius = sqrtf(r2);
            n.pNext = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
        }
        m.pNodes = nodes.data();
        m.dwNodeCount = (u32)nodes.size();
    }
    // The collidable list as the .msh loader makes it.
    std::vector<tagMSHNODE*> collidable;
    void MakeCollidable()
    {
        collidable.clear();
        for (tagMSHNODE& n : nodes)
            if (n.pCollision && !(n.dwFlags & MSHNODE_NOCOLLISION))
                collidable.push_back(&n);
        m.pCollidable = collidable.data();
        m.dwCollidableCount = (u32)collidable.size();
    }
};

// An n × n grid of squares in the plane z (two triangles each, facing -z).
void Grid(HandMesh& h, u32 n, f32 z, f32 size = 1.0f)
{
    std::vector<f32> v;
    std::vector<u32> t;
    for (u32 y = 0; y <= n; ++y)
        for (u32 x = 0; x <= n; ++x)
            v.insert(v.end(), {x * size, y * size, z + 0.05f * (f32)((x * 7 + y * 3) % 4)});
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x)
        {
            u32 a = y * (n + 1) + x;
            t.insert(t.end(), {a, a + n + 2, a + 1, a, a + n + 1, a + n + 2});
        }
    h.Add(v, t);
}

// A box of half side s about c (twelve triangles facing out).
void Cube(HandMesh& h, const f32 c[3], f32 s)
{
    std::vector<f32> v;
    for (int i = 0; i < 8; ++i)
        v.insert(v.end(), {c[0] + ((i & 1) ? s : -s), c[1] + ((i & 2) ? s : -s), c[2] + ((i & 4) ? s : -s)});
    h.Add(v, {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5});
}

std::string Slurp(const std::string& p) { return fileskit::ReadFileOr(p, "<missing>"); }

bool FolderHasTemporaries(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = readdir(d))
        found = found || strstr(e->d_name, ".tmp");
    closedir(d);
    return found;
}

class CollisionMeshesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(T.path.empty());
        ASSERT_EQ(chdir(T.path.c_str()), 0);
        new CLog((T / "log.txt").c_str(), 4);
        new CXFile(nullptr, nullptr);
        pCollision = new CCollisionMeshes();
        InitMathConstants();
        bCollision = 1;
        bCcdCache = 1;
    }
    void TearDown() override
    {
        delete pCollision;
        pCollision = nullptr;
        delete pXFile;
        delete pLog;
        bCollision = 1;
        bCcdCache = 1;
        ASSERT_EQ(chdir("/"), 0);
    }
    // The mesh of the cache tests: a grid (32 triangles), a node of three
    // vertices and a cube (12 triangles).
    static void Scene(HandMesh& h, f32 shift = 0.0f)
    {
        Grid(h, 4, 2.0f + shift);
        h.Add({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
        const f32 c[3] = {8, 8, 8};
        Cube(h, c, 1.0f);
        h.Link();
    }
    // The image a fresh build of the nodes gives.
    static std::string FreshImage(HandMesh& h)
    {
        std::vector<u8> img;
        for (tagMSHNODE& n : h.nodes)
            if (n.pCollision)
                ((CNodeCollision*)n.pCollision)->GetTree()->AppendImage(img);
        return std::string(img.begin(), img.end());
    }
    static bool AllAdopted(HandMesh& h, bool adopted)
    {
        for (tagMSHNODE& n : h.nodes)
            if (n.pCollision && ((CNodeCollision*)n.pCollision)->GetTree()->OwnsNodes() == adopted)
                return false;
        return true;
    }
    TempDir T;
};

TEST(CollisionCachePath, ExtensionFromTheLastDotOfTheLastName)
{
    const struct
    {
        const char* mesh;
        const char* ccd;
    } cases[] = {
        {"Data/Meshes/house.msh", "Data/Meshes/house.ccd"},
        {"Data/v1.2/house", "Data/v1.2/house.ccd"},
        {"Data\\v1.2\\house", "Data\\v1.2\\house.ccd"},
        {"a.b.msh", "a.b.ccd"},
        {"house", "house.ccd"},
        {".msh", ".ccd"},
        {"dir.x/", "dir.x/.ccd"},
    };
    for (const auto& c : cases)
    {
        char out[64];
        ASSERT_TRUE(CcdCachePath(c.mesh, out, sizeof(out))) << c.mesh;
        EXPECT_STREQ(out, c.ccd) << c.mesh;
    }
    char small[8];
    EXPECT_FALSE(CcdCachePath("Data/house.msh", small, sizeof(small)));
    EXPECT_TRUE(CcdCachePath("ab.msh", small, sizeof(small)));
    EXPECT_STREQ(small, "ab.ccd");
}

TEST_F(CollisionMeshesTest, FirstLoadWritesTheCacheLaterLoadsAdoptIt)
{
    HandMesh h;
    Scene(h);
    const std::string ccd = "Sub/Deeper/level.ccd";
    tagCDMESHINFO* r = pCollision->Build("Sub/Deeper/level.msh", &h.m);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pOwner, &h.m);
    EXPECT_FALSE(r->pCacheImage);
    EXPECT_EQ(CollisionCacheMode, 0u);
    ASSERT_TRUE(h.nodes[0].pCollision && h.nodes[2].pCollision);
    EXPECT_FALSE(h.nodes[1].pCollision);
    EXPECT_TRUE(h.nodes[1].dwFlags & MSHNODE_NOCOLLISION);
    EXPECT_FALSE(h.nodes[0].dwFlags & MSHNODE_NOCOLLISION);
    EXPECT_TRUE(AllAdopted(h, false));
    // One quantized no-leaf tree per node of 4 or more vertices, in order:
    // 4 + 20 N + 24 bytes each.
    const std::string first = Slurp(ccd);
    ASSERT_EQ(first.size(), (4 + 20u * 31 + 24) + (4 + 20u * 11 + 24));
    EXPECT_EQ(first, FreshImage(h));
    EXPECT_FALSE(FolderHasTemporaries("Sub/Deeper"));
    h.MakeCollidable();
    VECTOR4 o = {1.3f, 1.6f, -5, 1}, d = {0, 0, 1, 0};
    f32 dist = 0;
    ASSERT_EQ(RayCastMeshes(&o, &d, &h.nodes[0], &dist, nullptr), (u32)CONTACT_HIT);
    const f32 builtDist = dist;
    pCollision->Free(r);
    EXPECT_EQ(pCollision->Count(), 0u);
    EXPECT_FALSE(h.nodes[0].pCollision);

    // The second load builds nothing: its trees live in the cache image.
    r = pCollision->Build("Sub/Deeper/level.msh", &h.m);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->pCacheImage);
    EXPECT_TRUE(AllAdopted(h, true));
    EXPECT_EQ(FreshImage(h), first);
    ASSERT_EQ(RayCastMeshes(&o, &d, &h.nodes[0], &dist, nullptr), (u32)CONTACT_HIT);
    EXPECT_EQ(dist, builtDist);
    EXPECT_EQ(Slurp(ccd), first);
    pCollision->Free(r);
    EXPECT_EQ(CollisionCacheMode, 0u);
}

TEST_F(CollisionMeshesTest, BadOrStaleCachesAreRebuiltAndRewritten)
{
    HandMesh h;
    Scene(h);
    tagCDMESHINFO* r = pCollision->Build("level.msh", &h.m);
    ASSERT_TRUE(r);
    const std::string good = Slurp("level.ccd");
    pCollision->Free(r);
    // The same mesh moved: the cache of the old one is stale.
    HandMesh moved;
    Scene(moved, 3.0f);
    r = pCollision->Build("moved.msh", &moved.m);
    const std::string movedImage = Slurp("moved.ccd");
    pCollision->Free(r);
    ASSERT_NE(movedImage, good);

    struct Case
    {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[4 + 12] ^= 0x40; // a link of the first node
    std::string zeroed = good;
    memset(&zeroed[4], 0, 40);
    const Case cases[] = {
        {"truncated by one byte", good.substr(0, good.size() - 1)},
        {"cut after the first tree", good.substr(0, 4 + 20 * 31 + 24)},
        {"four bytes too many", good + std::string(4, '\0')},
        {"link flipped", flipped},
        {"nodes zeroed", zeroed},
        {"another mesh's cache", movedImage},
        {"garbage", fileskit::RandomBytes(good.size(), 9)},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(fileskit::WriteFile(T / "level.ccd", c.bytes)) << c.name;
        r = pCollision->Build("level.msh", &h.m);
        ASSERT_TRUE(r) << c.name;
        EXPECT_FALSE(r->pCacheImage) << c.name;
        EXPECT_TRUE(AllAdopted(h, false)) << c.name;
        EXPECT_EQ(Slurp("level.ccd"), good) << c.name << ": rewritten";
        EXPECT_FALSE(FolderHasTemporaries(T.path)) << c.name;
        pCollision->Free(r);
        // And adopted on the next load.
        r = pCollision->Build("level.msh", &h.m);
        EXPECT_TRUE(r->pCacheImage) << c.name;
        pCollision->Free(r);
    }
    EXPECT_NE(Slurp("log.txt").find("level.ccd: collision cache does not fit the mesh, rebuilt"), std::string::npos);
}

TEST_F(CollisionMeshesTest, SmallNodesCacheOffAndCollisionOff)
{
    // Every node under 4 vertices: an empty cache file, every node flagged.
    HandMesh small;
    small.Add({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    small.Add({}, {});
    small.Link();
    tagCDMESHINFO* r = pCollision->Build("small.msh", &small.m);
    ASSERT_TRUE(r);
    EXPECT_EQ(Slurp("small.ccd"), "");
    for (tagMSHNODE& n : small.nodes)
    {
        EXPECT_TRUE(n.dwFlags & MSHNODE_NOCOLLISION);
        EXPECT_FALSE(n.pCollision);
    }
    pCollision->Free(r);

    // Cache off: nothing read or written, the trees own their nodes.
    bCcdCache = 0;
    HandMesh h;
    Scene(h);
    ASSERT_TRUE(fileskit::WriteFile(T / "off.ccd", "not a cache"));
    r = pCollision->Build("off.msh", &h.m);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->pCacheImage);
    EXPECT_TRUE(AllAdopted(h, false));
    EXPECT_EQ(Slurp("off.ccd"), "not a cache");
    EXPECT_EQ(Slurp("level.ccd"), "<missing>");
    pCollision->Free(r);

    // Collision off: no record, no trees; AddNodeModel only names the model.
    bCollision = 0;
    EXPECT_FALSE(pCollision->Build("off.msh", &h.m));
    EXPECT_FALSE(h.nodes[0].pCollision);
    tagCDMESHINFO* named = pCollision->AddNodeModel(&h.m, CDMESH_NODES);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->pOwner, &h.m);
    EXPECT_EQ(named->dwKind, (u32)CDMESH_NODES);
    EXPECT_FALSE(named->pBody);
    EXPECT_EQ(pCollision->Count(), 1u);
    pCollision->FreeNodeModel(named);
    EXPECT_EQ(pCollision->Count(), 0u);
    bCollision = 1;
    EXPECT_FALSE(pCollision->AddNodeModel(&h.m, CDMESH_NODES));
    EXPECT_FALSE(pCollision->Build("none.msh", nullptr));
}

TEST_F(CollisionMeshesTest, MshModelsGetTheirRecordOnLoadAndReleaseItOnFree)
{
    if (!fileskit::HaveTool("python3"))
        GTEST_SKIP() << "python3 is needed for the fixture";
    ASSERT_EQ(mkdir("Meshes", 0755), 0);
    ASSERT_TRUE(meshkit::Build({{meshkit::Desc("nodes.msh.json"), T / "Meshes/nodes.msh"}}));
    const std::string bytes = Slurp("Meshes/nodes.msh");
    for (int load = 0; load < 2; ++load)
    {
        tagMSHMESH* m = ParseMshMesh("Meshes/nodes.msh", (const u8*)bytes.data(), (u32)bytes.size());
        ASSERT_TRUE(m);
        ASSERT_TRUE(InitMshModel("Meshes/nodes.msh", m));
        ASSERT_TRUE(m->pCollision);
        EXPECT_EQ(pCollision->Count(), 1u);
        EXPECT_EQ(((tagCDMESHINFO*)m->pCollision)->pCacheImage != nullptr, load == 1);
        // Trees for the nodes of 4 or more vertices, the others flagged; the
        // collidable list holds exactly the nodes with trees.
        size_t want = 0;
        u32 collidable = 0;
        for (u32 i = 0; i < m->dwNodeCount; ++i)
        {
            const tagMSHNODE& n = m->pNodes[i];
            EXPECT_EQ(n.pCollision != nullptr, n.dwVertexCount >= 4) << n.szName;
            EXPECT_EQ((n.dwFlags & MSHNODE_NOCOLLISION) != 0, n.dwVertexCount < 4) << n.szName;
            if (n.pCollision)
            {
                u32 tris = n.dwIndexCount / 3;
                want += 4 + 20u * (tris ? tris - 1 : 0) + 24;
                ASSERT_LT(collidable, m->dwCollidableCount);
                EXPECT_EQ(m->pCollidable[collidable++], &n);
            }
        }
        EXPECT_EQ(collidable, m->dwCollidableCount);
        EXPECT_GT(collidable, 0u);
        EXPECT_EQ(Slurp("Meshes/nodes.ccd").size(), want);
        FreeMshMesh(m);
        EXPECT_EQ(pCollision->Count(), 0u);
    }
}

// ---- Queries

class CollisionQueryTest : public CollisionMeshesTest
{
protected:
    void SetUp() override
    {
        CollisionMeshesTest::SetUp();
        bCcdCache = 0;
    }
    void TearDown() override
    {
        for (auto& a : actors)
        {
            a->pModel = nullptr;
            a->dwKind = 0;
        }
        actors.clear();
        for (tagCDMESHINFO* r : records)
        {
            delete r->pBody;
            r->pBody = nullptr;
            pCollision->Free(r);
        }
        records.clear();
        CollisionMeshesTest::TearDown();
    }
    // Builds the node trees of h and registers it as an actor's model at pos
    // with radius r; with a body, the model's record carries one (a cube of
    // half side 0.8 about the origin).
    CActor* Actor(HandMesh& h, VECTOR4 pos, f32 radius, bool body)
    {
        tagCDMESHINFO* r = pCollision->Build("q.msh", &h.m);
        if (!r)
            return nullptr;
        records.push_back(r);
        h.m.pCollision = r;
        h.MakeCollidable();
        if (body)
        {
            auto* b = new CNodeCollision();
            bodyMeshes.emplace_back();
            HandMesh& bm = bodyMeshes.back();
            const f32 c[3] = {0, 0, 0};
            Cube(bm, c, 0.8f);
            bm.Link();
            b->Mesh.SetTriangleCount(12);
            b->Mesh.SetVertexCount(8);
            b->Mesh.SetPointers(bm.idx[0].data(), bm.verts[0].data());
            Coll::BuildSettings s;
            s.mesh = &b->Mesh;
            b->Build(s);
            r->pBody = b;
        }
        actors.emplace_back(new CActor());
        CActor* a = actors.back().get();
        a->pModel = &h.m;
        a->dwKind = MESHKIND_MSH;
        a->vPosition = pos;
        a->fRadius = radius;
        a->fRadiusSq = radius * radius;
        MatIdentity(a->matWorld.m);
        a->matWorld.m[12] = pos.x;
        a->matWorld.m[13] = pos.y;
        a->matWorld.m[14] = pos.z;
        return a;
    }
    std::vector<std::unique_ptr<CActor>> actors;
    std::vector<tagCDMESHINFO*> records;
    std::list<HandMesh> bodyMeshes;
    // The tests' models, alive until after TearDown.
    HandMesh& Mesh() { return meshes.emplace_back(); }
    std::list<HandMesh> meshes;
};

TEST_F(CollisionQueryTest, ActorsMeetBySumOfSquaredRadiiThenByTheirBodies)
{
    const struct
    {
        f32 apart;
        u32 want;
    } cases[] = {
        {1.5f, 0},          // 2.25 > 1 + 1: the sphere test fails
        {1.4f, CONTACT_HIT}, // 1.96 <= 2, and the two bodies overlap
        {0.9f, CONTACT_HIT},
    };
    for (const auto& c : cases)
    {
        HandMesh& a = Mesh();
        HandMesh& b = Mesh();
        Grid(a, 1, 50.0f);
        a.Link();
        Grid(b, 1, 50.0f);
        b.Link();
        CActor* mover = Actor(a, {0, 0, 0, 1}, 1.0f, true);
        CActor* other = Actor(b, {c.apart, 0, 0, 1}, 1.0f, true);
        ASSERT_TRUE(mover && other);
        other->dwContact = 77;
        EXPECT_EQ(CollideActors(mover, other), c.want) << c.apart;
        EXPECT_EQ(other->dwContact, c.want ? c.want : 77u) << "written only after the tests passed";
        // Bodies within the spheres that do not touch.
        other->vPosition.x = 1.7f;
        other->matWorld.m[12] = 1.7f;
        other->fRadiusSq = 4.0f;
        EXPECT_EQ(CollideActors(mover, other), 0u);
        EXPECT_EQ(other->dwContact, 0u);
        // Not solid, no body on the other side, collision off.
        other->matWorld.m[12] = other->vPosition.x = 0.5f;
        other->dwFlags |= ACTOR_NOTSOLID;
        EXPECT_EQ(CollideActors(mover, other), 0u);
        other->dwFlags &= ~ACTOR_NOTSOLID;
        EXPECT_EQ(CollideActors(mover, other), (u32)CONTACT_HIT);
        bCollision = 0;
        EXPECT_EQ(CollideActors(mover, other), 0u);
        bCollision = 1;
        Coll::Model* keep = ((tagCDMESHINFO*)b.m.pCollision)->pBody;
        ((tagCDMESHINFO*)b.m.pCollision)->pBody = nullptr;
        EXPECT_EQ(CollideActors(mover, other), 0u);
        ((tagCDMESHINFO*)b.m.pCollision)->pBody = keep;
        TearDown();
        SetUp();
    }
}

TEST_F(CollisionQueryTest, BroadPhasesSetAndClearTheNearBit)
{
    HandMesh& h = Mesh();
    const f32 c0[3] = {0, 0, 0}, c1[3] = {10, 0, 0}, c2[3] = {20, 0, 0};
    Cube(h, c0, 1.0f); // sphere radius² 3
    Cube(h, c1, 1.0f);
    h.Add({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}); // no collision
    Cube(h, c2, 1.0f);
    h.Link();
    CActor* mesh = Actor(h, {0, 0, 0, 1}, 1.0f, false);
    HandMesh& probe = Mesh();
    Grid(probe, 1, 0.0f);
    probe.Link();
    // At x 11.5 with radius² 1: the node at 10 passes (2.25 <= 1 + 3), the
    // one at 20 does not (72.25 > 4) and the one at 0 neither.
    CActor* actor = Actor(probe, {11.5f, 0, 0, 1}, 1.0f, false);
    ASSERT_TRUE(mesh && actor);
    ASSERT_EQ(h.m.dwCollidableCount, 3u);
    tagMSHNODE* out[4] = {};
    for (tagMSHNODE& n : h.nodes)
        n.dwCollisionBits = NODEHIT_NEAR;
    EXPECT_EQ(CollideBroadPhase(actor, mesh, out, 0), 0u);
    for (tagMSHNODE& n : h.nodes)
        EXPECT_EQ(n.dwCollisionBits, (u32)NODEHIT_NEAR) << "max 0 changes no bits";
    ASSERT_EQ(CollideBroadPhase(actor, mesh, out, 4), 1u);
    EXPECT_EQ(out[0], &h.nodes[1]);
    EXPECT_FALSE(h.nodes[0].dwCollisionBits & NODEHIT_NEAR);
    EXPECT_TRUE(h.nodes[1].dwCollisionBits & NODEHIT_NEAR);
    EXPECT_FALSE(h.nodes[3].dwCollisionBits & NODEHIT_NEAR);
    // Squared radii add: at radius² 110 the node at 0 (132.25 > 110 + 3)
    // stays out though the summed radii (about 12.2) would reach it; the
    // node at 20 comes in (72.25 <= 113).
    actor->fRadiusSq = 110.0f;
    ASSERT_EQ(CollideBroadPhase(actor, mesh, out, 4), 2u);
    EXPECT_EQ(out[0], &h.nodes[1]);
    EXPECT_EQ(out[1], &h.nodes[3]);
    // The walk stops at max.
    EXPECT_EQ(CollideBroadPhase(actor, mesh, out, 1), 1u);
    EXPECT_TRUE(h.nodes[3].dwCollisionBits & NODEHIT_NEAR) << "not reached: kept";
    // The list form over a given list.
    tagMSHNODE* list[2] = {&h.nodes[3], &h.nodes[1]};
    actor->fRadiusSq = 1.0f;
    ASSERT_EQ(CollideBroadPhase(actor, 2, list, out, 4), 1u);
    EXPECT_EQ(out[0], &h.nodes[1]);
    // The point form: node radius² plus the given one; the flagged node is
    // skipped and loses its bit.
    h.nodes[2].dwCollisionBits = NODEHIT_NEAR;
    VECTOR4 p = {20, 2.5f, 0, 1};
    ASSERT_EQ(CollideBroadPhase(&p, 3.26f, mesh, out, 4), 1u); // 6.25 <= 3 + 3.26
    EXPECT_EQ(out[0], &h.nodes[3]);
    EXPECT_FALSE(h.nodes[2].dwCollisionBits & NODEHIT_NEAR);
    EXPECT_EQ(CollideBroadPhase(&p, 3.24f, mesh, out, 4), 0u);
    bCollision = 0;
    EXPECT_EQ(CollideBroadPhase(&p, 100.0f, mesh, out, 4), 0u);
    EXPECT_EQ(CollideBroadPhase(actor, mesh, out, 4), 0u);
}

TEST_F(CollisionQueryTest, ActorBodyAgainstMeshNodes)
{
    HandMesh& h = Mesh();
    const f32 c0[3] = {0, 0, 0}, c1[3] = {5, 0, 0};
    Cube(h, c0, 1.0f);
    Cube(h, c1, 1.0f);
    h.Link();
    CActor* mesh = Actor(h, {0, 0, 0, 1}, 1.0f, false);
    HandMesh& probe = Mesh();
    Grid(probe, 1, 0.0f);
    probe.Link();
    // The body (half side 0.8) at x 5.9 crosses the second cube's face.
    CActor* actor = Actor(probe, {5.9f, 0, 0, 1}, 1.0f, true);
    ASSERT_TRUE(mesh && actor);
    h.nodes[0].dwCollisionBits = NODEHIT_HIT; // its sphere test fails: kept
    EXPECT_EQ(CollideActorMesh(actor, mesh), (u32)CONTACT_HIT);
    EXPECT_TRUE(h.nodes[1].dwCollisionBits & NODEHIT_HIT);
    EXPECT_TRUE(h.nodes[0].dwCollisionBits & NODEHIT_HIT);
    CollideActorNode(actor, &h.nodes[0]);
    EXPECT_FALSE(h.nodes[0].dwCollisionBits & NODEHIT_HIT);
    CollideActorNode(actor, &h.nodes[1]);
    EXPECT_TRUE(h.nodes[1].dwCollisionBits & NODEHIT_HIT);
    // Inside the cube without touching a face: no contact (surfaces only).
    actor->matWorld.m[12] = actor->vPosition.x = 5.0f;
    EXPECT_EQ(CollideActorMesh(actor, mesh), 0u);
    EXPECT_FALSE(h.nodes[1].dwCollisionBits & NODEHIT_HIT);
    actor->matWorld.m[12] = actor->vPosition.x = 5.9f;
    // A flagged node is never reported and loses its hit bit.
    h.nodes[1].dwFlags |= MSHNODE_NOCOLLISION;
    h.nodes[1].dwCollisionBits = NODEHIT_HIT;
    EXPECT_EQ(CollideActorMesh(actor, mesh), 0u);
    EXPECT_FALSE(h.nodes[1].dwCollisionBits & NODEHIT_HIT);
    h.nodes[1].dwFlags &= ~MSHNODE_NOCOLLISION;
    mesh->dwFlags |= ACTOR_NOTSOLID;
    EXPECT_EQ(CollideActorMesh(actor, mesh), 0u);
}

TEST_F(CollisionQueryTest, RayCastReportsTheNearestFace)
{
    // Two grids facing -z at z 9 and z 3, the far one first in node order
    // and in one node, so the tree walk meets both.
    HandMesh& h = Mesh();
    std::vector<f32> v;
    std::vector<u32> t;
    for (f32 z : {9.0f, 3.0f})
    {
        u32 base = (u32)v.size() / 3;
        v.insert(v.end(), {-2, -2, z, 2, -2, z, 2, 2, z, -2, 2, z});
        t.insert(t.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    h.Add(v, t);
    h.Add({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    h.Link();
    CActor* mesh = Actor(h, {0, 0, 0, 1}, 1.0f, false);
    ASSERT_TRUE(mesh);
    tagMSHNODE* n = &h.nodes[0];
    // The node placed 1 along x and 10 along z.
    n->Matrix.m[12] = 1.0f;
    n->Matrix.m[14] = 10.0f;
    VECTOR4 o = {1.5f, 0.25f, 0, 1}, d = {0, 0, 3, 0};
    f32 dist = -1;
    VECTOR4 tri[3];
    for (VECTOR4& c : tri)
        c.w = 42.0f;
    ASSERT_EQ(RayCastMeshes(&o, &d, n, &dist, tri), (u32)CONTACT_HIT);
    EXPECT_FLOAT_EQ(dist, 13.0f);
    for (const VECTOR4& c : tri)
    {
        EXPECT_EQ(c.z, 3.0f) << "corners in the node's own space";
        EXPECT_EQ(c.w, 42.0f) << "the fourth word is left alone";
    }
    EXPECT_TRUE(n->dwCollisionBits & NODEHIT_HIT);
    // Missing, and the back faces seen from behind.
    VECTOR4 away = {0, 0, -1, 0};
    EXPECT_EQ(RayCastMeshes(&o, &away, n, &dist, nullptr), 0u);
    EXPECT_FALSE(n->dwCollisionBits & NODEHIT_HIT);
    VECTOR4 behind = {1.5f, 0.25f, 30, 1};
    EXPECT_EQ(RayCastMeshes(&behind, &away, n, &dist, nullptr), 0u);
    // Flagged node, node without a model, collision off.
    n->dwCollisionBits = NODEHIT_HIT;
    n->dwFlags |= MSHNODE_NOCOLLISION;
    EXPECT_EQ(RayCastMeshes(&o, &d, n, &dist, nullptr), 0u);
    EXPECT_FALSE(n->dwCollisionBits & NODEHIT_HIT);
    n->dwFlags &= ~MSHNODE_NOCOLLISION;
    h.nodes[1].dwCollisionBits = NODEHIT_HIT;
    EXPECT_EQ(RayCastMeshes(&o, &d, &h.nodes[1], &dist, nullptr), 0u);
    EXPECT_FALSE(h.nodes[1].dwCollisionBits & NODEHIT_HIT);
    bCollision = 0;
    EXPECT_EQ(RayCastMeshes(&o, &d, n, &dist, nullptr), 0u);
}

TEST_F(CollisionQueryTest, SphereQueriesNearestFarthestAndBoth)
{
    // Three small triangles around the centre (0, 0, 0): one 0.5 above it,
    // two 0.2 to the sides.
    HandMesh& h = Mesh();
    h.Add({-0.1f, -0.1f, 0.5f, 0.1f, -0.1f, 0.5f, 0, 0.1f, 0.5f,  //
           0.2f, -0.1f, -0.1f, 0.2f, 0.1f, -0.1f, 0.2f, 0, 0.1f,   //
           -0.2f, -0.1f, -0.1f, -0.2f, 0, 0.1f, -0.2f, 0.1f, -0.1f},
          {0, 1, 2, 3, 4, 5, 6, 7, 8});
    h.Link();
    CActor* mesh = Actor(h, {0, 0, 0, 1}, 1.0f, false);
    ASSERT_TRUE(mesh);
    tagMSHNODE* n = &h.nodes[0];
    // The node turned a quarter about z and moved: its translation moves
    // the geometry but not the reported points.
    MatRotationZ(n->Matrix.m, 1.5707964f);
    n->Matrix.m[12] = 100.0f;
    VECTOR4 centre = {100, 0, 0, 1};
    f32 nearD = 0, farD = 0;
    VECTOR4 nearP{}, farP{};
    ASSERT_EQ(SphereQueryNearFar(&centre, 0.6f, n, &nearD, &farD, &nearP, &farP), (u32)CONTACT_HIT);
    EXPECT_NEAR(nearD, 0.2f, 1e-6);
    EXPECT_NEAR(farD, 0.5f, 1e-6);
    // The far point: (0, 0, 0.5) in the node, turned: still (0, 0, 0.5).
    EXPECT_NEAR(farP.x, 0.0f, 1e-6);
    EXPECT_NEAR(farP.y, 0.0f, 1e-6);
    EXPECT_NEAR(farP.z, 0.5f, 1e-6);
    // The near point: (±0.2, 0, 0) turned to (0, ±0.2, 0).
    EXPECT_NEAR(nearP.x, 0.0f, 1e-6);
    EXPECT_NEAR(std::fabs(nearP.y), 0.2f, 1e-6);
    f32 d1 = 0, d2 = 0;
    VECTOR4 p1{}, p2{};
    ASSERT_EQ(SphereQueryNearest(&centre, 0.6f, n, &d1, &p1), (u32)CONTACT_HIT);
    ASSERT_EQ(SphereQueryFarthest(&centre, 0.6f, n, &d2, &p2), (u32)CONTACT_HIT);
    EXPECT_EQ(d1, nearD);
    EXPECT_EQ(d2, farD);
    EXPECT_EQ(p1.y, nearP.y) << "the first of the two equal faces both times";
    EXPECT_TRUE(n->dwCollisionBits & NODEHIT_HIT);
    // Too small to reach anything; flagged; collision off.
    EXPECT_EQ(SphereQueryNearest(&centre, 0.1f, n, &d1, nullptr), 0u);
    EXPECT_FALSE(n->dwCollisionBits & NODEHIT_HIT);
    ASSERT_EQ(SphereQueryNearest(&centre, 0.3f, n, &d1, nullptr), (u32)CONTACT_HIT);
    n->dwFlags |= MSHNODE_NOCOLLISION;
    EXPECT_EQ(SphereQueryFarthest(&centre, 0.6f, n, &d2, nullptr), 0u);
    EXPECT_FALSE(n->dwCollisionBits & NODEHIT_HIT);
    n->dwFlags &= ~MSHNODE_NOCOLLISION;
    bCollision = 0;
    EXPECT_EQ(SphereQueryNearFar(&centre, 0.6f, n, &d1, &d2, nullptr, nullptr), 0u);
}
} // namespace
