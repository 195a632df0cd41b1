// The growable vector, the skyline packing of the glyph atlas (best fit,
// border, no overlap, full atlas), the upload into a GL texture (whole, then
// only changed rows, read back by drawing the texture), and the atlas cache
// file (round trip, damaged files refused without changing the atlas).
#include "FilesKit.h"
#include "GLContext.h"
#include "Core/Log.h"
#include "Core/XFile.h"
#include "Render/GlyphAtlas.h"
#include "Render/TextMemory.h"
#include "Render/Vector.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <random>
#include <vector>

// The texture uploads, recorded and passed on.
namespace
{
// One record per intercepted texture upload. bSub tells a sub-image update from a whole-texture
// upload, y is the first row sent (0 for a whole upload), and w and h are the size of the
// rectangle sent.
struct Upload
{
    bool bSub;
    GLint y;
    GLsizei w, h;
};
// Grows across calls and is never trimmed by the hooks. Each test clears it just before the upload
// it checks, so its size counts exactly the GL uploads of that one call.
std::vector<Upload> g_uploads;
// dlsym with RTLD_NEXT finds the next definition of the name after this module in lookup order.
// That lets the hooks below forward to the GL library's own entry point instead of calling
// themselves.
template <typename F> F Real(const char* name)
{
    return (F)dlsym(RTLD_NEXT, name);
}
} // namespace

extern "C" {
// The pointer is resolved once, on the first call, through the function-local static. Every call
// then records a whole upload with y 0 and forwards all arguments unchanged.
void GL_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                              GLint border, GLenum format, GLenum type, const void* pixels)
{
    static auto f = Real<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D");
    g_uploads.push_back({false, 0, width, height});
    f(target, level, internalformat, width, height, border, format, type, pixels);
}
// Records the row offset and the size of the rectangle; xoffset is not kept, because the tests
// judge incremental uploads by rows alone. The real call follows the record.
void GL_APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                 GLsizei height, GLenum format, GLenum type, const void* pixels)
{
    static auto f = Real<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage2D");
    g_uploads.push_back({true, yoffset, width, height});
    f(target, level, xoffset, yoffset, width, height, format, type, pixels);
}
}

namespace
{
// The element used by the vector tests. a is the only key the comparator and Values look at; b is
// filled but never compared.
struct Item
{
    u32 a;
    u16 b;
};

// A qsort-style comparator returning -1, 0 or 1 from explicit tests. Subtracting two u32 keys
// would wrap instead of going negative.
int CompareItems(const void* x, const void* y)
{
    const Item* p = (const Item*)x;
    const Item* q = (const Item*)y;
    return p->a < q->a ? -1 : p->a > q->a ? 1 : 0;
}

// Copies the keys out in index order, so a whole vector's contents can be checked with one
// EXPECT_EQ against a list.
std::vector<u32> Values(const Vector* v)
{
    std::vector<u32> out;
    for (u32 i = 0; i < VectorSize(v); ++i)
        out.push_back(((const Item*)VectorGet(v, i))->a);
    return out;
}

// Pushes one item at a time, so capacity grows exactly as repeated VectorPushBack makes it; three
// pushes give capacity 4 (1, 2, 4). b holds the key cut to 16 bits.
Vector* Filled(std::initializer_list<u32> values)
{
    Vector* v = VectorNew(sizeof(Item));
    for (u32 a : values)
    {
        Item it = {a, (u16)a};
        VectorPushBack(v, &it);
    }
    return v;
}
} // namespace

TEST(VectorTest, GrowInsertEraseAndSort)
{
    Vector* v = VectorNew(sizeof(Item));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(VectorCapacity(v), 1u);
    EXPECT_TRUE(VectorEmpty(v));
    EXPECT_EQ(VectorBack(v), nullptr);
    // An item size of 0 makes no vector at all.
    EXPECT_EQ(VectorNew(0), nullptr);

    // A full vector of capacity 4 doubles to 8.
    for (u32 a : {10u, 20u, 30u, 40u})
    {
        Item it = {a, 0};
        ASSERT_TRUE(VectorPushBack(v, &it));
    }
    // Four pushes from capacity 1 double it twice: 1 to 2 to 4.
    EXPECT_EQ(VectorCapacity(v), 4u);
    Item five = {50, 0};
    // Inserting into the full vector doubles capacity to 8, and the items at index 2 and above (30
    // and 40) move up one place.
    VectorInsert(v, 2, &five);
    EXPECT_EQ(VectorCapacity(v), 8u);
    EXPECT_EQ(Values(v), (std::vector<u32>{10, 20, 50, 30, 40}));
    Item far = {99, 0};
    // Index 7 is past the size of 5 and is refused; an index equal to the size appends, as the
    // insert at 6 further down shows.
    EXPECT_FALSE(VectorInsert(v, 7, &far)) << "an index beyond the size is refused";
    EXPECT_EQ(VectorSize(v), 5u);

    // An item of the vector itself, inserted while the storage grows.
    VectorShrink(v);
    // After shrinking, capacity equals the size of 5. The next insert must therefore reallocate
    // while its source pointer, VectorGet(v, 4), still points into the old storage; the expected
    // 40 at the front shows the item is copied correctly.
    EXPECT_EQ(VectorCapacity(v), 5u);
    VectorInsert(v, 0, VectorGet(v, 4));
    EXPECT_EQ(Values(v), (std::vector<u32>{40, 10, 20, 50, 30, 40}));
    // Index 1 now holds 10, and index 6 equals the size, so the copy is appended at the end.
    VectorInsert(v, 6, VectorGet(v, 1));
    EXPECT_EQ(Values(v), (std::vector<u32>{40, 10, 20, 50, 30, 40, 10}));

    // After erasing index 0 the vector is 10,20,50,30,40,10. EraseRange(1,3) then removes indices
    // 1 and 2, the 20 and the 50, which shows the end of the range is excluded.
    VectorErase(v, 0);
    VectorEraseRange(v, 1, 3);
    EXPECT_EQ(Values(v), (std::vector<u32>{10, 30, 40, 10}));
    // The range 3 to 9 runs past the size, 2 to 1 ends before it starts, and index 4 equals the
    // size. All three are ignored, so the size stays 4.
    VectorEraseRange(v, 3, 9);
    VectorEraseRange(v, 2, 1);
    VectorErase(v, 4);
    EXPECT_EQ(VectorSize(v), 4u) << "ranges beyond the size are ignored";

    // Equal keys stay side by side after sorting. VectorContains finds items through the same
    // comparator, so only a counts.
    VectorSort(v, CompareItems);
    EXPECT_EQ(Values(v), (std::vector<u32>{10, 10, 30, 40}));
    Item probe = {30, 0};
    EXPECT_TRUE(VectorContains(v, &probe, CompareItems));
    probe.a = 31;
    EXPECT_FALSE(VectorContains(v, &probe, CompareItems));
    EXPECT_EQ(((Item*)VectorBack(v))->a, 40u);

    // Growing from 4 to 6 appends two zeroed items. PopBack on the vector emptied by VectorClear
    // leaves the size at 0 rather than wrapping it.
    VectorResize(v, 6);
    EXPECT_EQ(((Item*)VectorGet(v, 5))->a, 0u) << "new items are zeroed";
    VectorPopBack(v);
    VectorClear(v);
    VectorPopBack(v);
    EXPECT_EQ(VectorSize(v), 0u);
    VectorDelete(v);
}

TEST(VectorTest, InsertDataGrowsToTheExactSize)
{
    // 2 items at index 1 of a 3-item vector: 0, the two new, then 1 and 2.
    Vector* v = Filled({0, 1, 2});
    // Three single pushes leave capacity 4 (1, 2, 4).
    ASSERT_EQ(VectorCapacity(v), 4u);
    Item two[2] = {{100, 0}, {101, 0}};
    // Two items into 3 need 5 slots. Capacity grows to exactly 5, not doubled to 8.
    ASSERT_TRUE(VectorInsertData(v, 1, two, 2));
    EXPECT_EQ(Values(v), (std::vector<u32>{0, 100, 101, 1, 2}));
    EXPECT_EQ(VectorCapacity(v), 5u);

    // Its own items, appended.
    ASSERT_TRUE(VectorPushBackData(v, VectorGet(v, 1), 3));
    EXPECT_EQ(Values(v), (std::vector<u32>{0, 100, 101, 1, 2, 100, 101, 1}));
    EXPECT_EQ(VectorCapacity(v), 8u);
    // Index 9 is past the size of 8 and is refused. Reserve then grows capacity to exactly 20, and
    // a request below the current capacity leaves it unchanged.
    EXPECT_FALSE(VectorInsertData(v, 9, two, 2));
    EXPECT_TRUE(VectorReserve(v, 20));
    EXPECT_EQ(VectorCapacity(v), 20u);
    EXPECT_TRUE(VectorReserve(v, 3));
    EXPECT_EQ(VectorCapacity(v), 20u);
    VectorDelete(v);
}

namespace
{
// Copies the skyline nodes in order. Each node spans width texels from x, and everything below its
// y is taken.
std::vector<AtlasNode> Skyline(const GlyphAtlas* a)
{
    std::vector<AtlasNode> out;
    for (u32 i = 0; i < VectorSize(a->pNodes); ++i)
        out.push_back(*(const AtlasNode*)VectorGet(a->pNodes, i));
    return out;
}

// Regions are half-open rectangles, so two that only touch along an edge do not count as
// overlapping.
bool Overlap(const AtlasRegion& a, const AtlasRegion& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
} // namespace

TEST(GlyphAtlasTest, FirstRegionAndSkyline)
{
    // With a one-texel border, the first node spans the inside of the atlas: it starts at x 1 and
    // is 512 - 2 = 510 wide.
    GlyphAtlas* a = CreateGlyphAtlas(512, 512, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(Skyline(a).size(), 1u);
    EXPECT_EQ(Skyline(a)[0].x, 1);
    EXPECT_EQ(Skyline(a)[0].width, 510);

    // A 5x5 region goes at (1,1). The node splits into (x 1, y 6, width 5) and (x 6, y 1, width
    // 505), and dwUsed counts 25 texels.
    AtlasRegion r = GetAtlasRegion(a, 5, 5);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 1);
    std::vector<AtlasNode> s = Skyline(a);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x, 1);
    EXPECT_EQ(s[0].y, 6);
    EXPECT_EQ(s[0].width, 5);
    EXPECT_EQ(s[1].x, 6);
    EXPECT_EQ(s[1].y, 1);
    EXPECT_EQ(s[1].width, 505);
    EXPECT_EQ(a->dwUsed, 25u);

    // Best fit: the lowest place wins, here beside the first region.
    r = GetAtlasRegion(a, 5, 3);
    EXPECT_EQ(r.x, 6);
    EXPECT_EQ(r.y, 1);
    // The rest of the bottom row: the node it covers goes, and the two
    // nodes of height 4 merge.
    r = GetAtlasRegion(a, 500, 3);
    EXPECT_EQ(r.x, 11);
    EXPECT_EQ(r.y, 1);
    s = Skyline(a);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].x, 6);
    EXPECT_EQ(s[1].y, 4);
    EXPECT_EQ(s[1].width, 505);
    DeleteGlyphAtlas(a);
}

TEST(GlyphAtlasTest, WidestRegionAndBadSizes)
{
    GlyphAtlas* a = CreateGlyphAtlas(512, 512, 1);
    // The inside is only 510 wide. A failed request returns x -1, y -1 and size 0.
    AtlasRegion r = GetAtlasRegion(a, 511, 1);
    EXPECT_EQ(r.x, -1) << "one texel wider than the inside never fits";
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(GetAtlasRegion(a, 1, 511).y, -1);
    // A zero width and a negative height are refused as well, and none of these failures changes
    // dwUsed.
    EXPECT_EQ(GetAtlasRegion(a, 0, 4).x, -1);
    EXPECT_EQ(GetAtlasRegion(a, 4, -1).x, -1);
    EXPECT_EQ(a->dwUsed, 0u);
    // A 510x2 region fills the bottom row; the next one stacks on top of it at y 3.
    r = GetAtlasRegion(a, 510, 2);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 1);
    EXPECT_EQ(GetAtlasRegion(a, 510, 2).y, 3);
    DeleteGlyphAtlas(a);

    // Depths other than 1, 3 and 4 and sides below 3 make no atlas.
    EXPECT_EQ(CreateGlyphAtlas(64, 64, 2), nullptr);
    EXPECT_EQ(CreateGlyphAtlas(64, 64, 0), nullptr);
    EXPECT_EQ(CreateGlyphAtlas(2, 64, 1), nullptr);
    EXPECT_EQ(CreateGlyphAtlas(64, 0x40000, 1), nullptr);
    for (u32 d : {1u, 3u, 4u})
    {
        // A 3x3 atlas has one inside texel, at (1,1). The first 1x1 region takes it and the second
        // finds nothing.
        GlyphAtlas* b = CreateGlyphAtlas(3, 3, d);
        ASSERT_NE(b, nullptr) << d;
        EXPECT_EQ(GetAtlasRegion(b, 1, 1).x, 1) << "the single inside texel";
        EXPECT_EQ(GetAtlasRegion(b, 1, 1).x, -1);
        DeleteGlyphAtlas(b);
    }
    // The depth picks the GL pixel format: 1 gives alpha only, 3 gives RGB and 4 gives RGBA.
    EXPECT_EQ(GlyphAtlasFormat(1), (GLenum)GL_ALPHA);
    EXPECT_EQ(GlyphAtlasFormat(3), (GLenum)GL_RGB);
    EXPECT_EQ(GlyphAtlasFormat(4), (GLenum)GL_RGBA);
}

// Random regions until the atlas is full: none overlaps another or the
// border, the texels outside them stay 0, and a full atlas says so.
TEST(GlyphAtlasTest, FillsUpWithoutOverlap)
{
    for (u32 depth : {1u, 3u, 4u})
    {
        GlyphAtlas* a = CreateGlyphAtlas(128, 96, depth);
        ASSERT_NE(a, nullptr);
        // Seeding with the depth makes each run repeatable.
        std::mt19937 rng(depth);
        std::vector<AtlasRegion> regions;
        u32 used = 0, fails = 0;
        // 40*40*4 bytes is more than the largest request needs (20x20 at depth 4). The value 0xAB
        // marks texels that were written.
        std::vector<u8> fill(40 * 40 * 4, 0xAB);
        // fails is never reset, so the loop ends after 200 failures in total, not 200 in a row.
        while (fails < 200)
        {
            i32 w = 1 + (i32)(rng() % 20), h = 1 + (i32)(rng() % 20);
            AtlasRegion r = GetAtlasRegion(a, w, h);
            if (r.x < 0)
            {
                ++fails;
                EXPECT_EQ(r.y, -1);
                EXPECT_EQ(r.width, 0);
                EXPECT_EQ(r.height, 0);
                continue;
            }
            EXPECT_EQ(r.width, w);
            EXPECT_EQ(r.height, h);
            EXPECT_GE(r.x, 1);
            EXPECT_GE(r.y, 1);
            // Regions must stay inside the border: their right and bottom edges end at 127 and 95
            // at most.
            EXPECT_LE(r.x + w, 127);
            EXPECT_LE(r.y + h, 95);
            for (const AtlasRegion& o : regions)
                ASSERT_FALSE(Overlap(r, o)) << "depth " << depth;
            regions.push_back(r);
            used += (u32)(w * h);
            // The stride is one packed row of the source, w * depth bytes.
            ASSERT_TRUE(SetAtlasRegion(a, r.x, r.y, w, h, fill.data(), w * depth));
        }
        EXPECT_EQ(a->dwUsed, used);
        EXPECT_GT(used, 128u * 96u / 2) << "the skyline packs reasonably";
        // A 1 x 1 region fits nowhere once nothing fits any more.
        while (GetAtlasRegion(a, 1, 1).x >= 0)
            ;
        EXPECT_EQ(GetAtlasRegion(a, 1, 1).x, -1);

        // Texels outside the regions (border included) are 0.
        std::vector<u8> inside(128 * 96, 0);
        for (const AtlasRegion& r : regions)
            for (i32 y = r.y; y < r.y + r.height; ++y)
                for (i32 x = r.x; x < r.x + r.width; ++x)
                    inside[y * 128 + x] = 1;
        u32 stray = 0;
        for (u32 y = 0; y < 96; ++y)
            for (u32 x = 0; x < 128; ++x)
                for (u32 c = 0; c < depth; ++c)
                {
                    u8 v = a->pData[(y * 128 + x) * depth + c];
                    if (inside[y * 128 + x] ? v != 0xAB : v != 0)
                        ++stray;
                }
        EXPECT_EQ(stray, 0u) << "depth " << depth;

        // The skyline stays sorted, adjacent and merged.
        std::vector<AtlasNode> s = Skyline(a);
        EXPECT_EQ(s.front().x, 1);
        for (size_t i = 1; i < s.size(); ++i)
        {
            EXPECT_EQ(s[i].x, s[i - 1].x + s[i - 1].width);
            EXPECT_NE(s[i].y, s[i - 1].y);
        }
        EXPECT_EQ(s.back().x + s.back().width, 127);

        // Clearing zeroes the texels and leaves a single node, so the whole 126x94 inside fits
        // again.
        ClearGlyphAtlas(a);
        EXPECT_EQ(a->dwUsed, 0u);
        EXPECT_EQ(Skyline(a).size(), 1u);
        for (size_t i = 0; i < 128u * 96u * depth; ++i)
            ASSERT_EQ(a->pData[i], 0);
        EXPECT_EQ(GetAtlasRegion(a, 126, 94).x, 1);
        DeleteGlyphAtlas(a);
    }
}

TEST(GlyphAtlasTest, MergeAndCopy)
{
    GlyphAtlas* a = CreateGlyphAtlas(16, 8, 3);
    // A hand-made skyline with equal neighbours.
    VectorClear(a->pNodes);
    // Each node is {x, y, width}. (1,2,3) and (4,2,2) merge into (1,2,5), and the three nodes at y
    // 3 from x 6 merge into (6,3,9).
    const AtlasNode nodes[] = {{1, 2, 3}, {4, 2, 2}, {6, 3, 4}, {10, 3, 1}, {11, 3, 4}};
    VectorPushBackData(a->pNodes, nodes, 5);
    MergeAtlasNodes(a);
    std::vector<AtlasNode> s = Skyline(a);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].width, 5);
    EXPECT_EQ(s[1].x, 6);
    EXPECT_EQ(s[1].width, 9);

    // A stride of 0 repeats the first row; rectangles outside are refused.
    const u8 row[6] = {1, 2, 3, 4, 5, 6};
    // With stride 0, each of rows 5 to 7 gets the same 6 bytes, two texels of depth 3, at x 14 and
    // 15.
    ASSERT_TRUE(SetAtlasRegion(a, 14, 5, 2, 3, row, 0));
    for (u32 y = 5; y < 8; ++y)
        EXPECT_EQ(memcmp(a->pData + (y * 16 + 14) * 3, row, 6), 0);
    // x 15 plus width 2 passes 16, and y 8 is past the last row. An x of 0xFFFFFFFF, whose 32-bit
    // sum with width 2 wraps to 1, is refused as well.
    EXPECT_FALSE(SetAtlasRegion(a, 15, 0, 2, 1, row, 0));
    EXPECT_FALSE(SetAtlasRegion(a, 0, 8, 1, 1, row, 0));
    EXPECT_FALSE(SetAtlasRegion(a, 0xFFFFFFFFu, 0, 2, 1, row, 0));
    DeleteGlyphAtlas(a);

    // A skyline that stops short of the right border has no room past it.
    GlyphAtlas* b = CreateGlyphAtlas(16, 16, 1);
    // The single node is cut to width 4, so the skyline covers only x 1 to 5.
    AtlasNode* n = (AtlasNode*)VectorGet(b->pNodes, 0);
    n->width = 4;
    // From node 0, a 4x2 region sits at y 1. A width of 8 runs past x 5 and gets -1, as does
    // starting at 3 on a one-node skyline.
    EXPECT_EQ(FitAtlasNode(b, 0, 4, 2), 1);
    EXPECT_EQ(FitAtlasNode(b, 0, 8, 2), -1);
    EXPECT_EQ(FitAtlasNode(b, 3, 1, 1), -1);
    DeleteGlyphAtlas(b);
}

// ---------------------------------------------------------------------------
// Upload into a GL texture, read back by drawing it texel for texel.

namespace
{
// Holds a 64x64 context, a program that draws a texture over the whole viewport, and one texture
// with nearest filtering and clamping. Each read-back pixel therefore equals exactly one texel.
class AtlasUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skips the test when no context can be made; TearDown checks IsValid for that same case.
        GL_CONTEXT_OR_SKIP(ctx, 64, 64);
        const char* vs = "attribute vec2 p; varying vec2 uv;\n"
                         "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
        // A depth-1 atlas is uploaded as alpha only, so its colour channels do not carry the data.
        // alphaOnly copies alpha into red, where ReadBack reads it.
        const char* fs = "precision mediump float; uniform sampler2D t; uniform float alphaOnly; varying vec2 uv;\n"
                         "void main() { vec4 c = texture2D(t, uv);\n"
                         "  gl_FragColor = alphaOnly > 0.5 ? vec4(c.a, 0.0, 0.0, 1.0) : vec4(c.rgb, c.a); }\n";
        prog = glCreateProgram();
        for (int i = 0; i < 2; ++i)
        {
            GLuint s = glCreateShader(i ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
            const char* src = i ? fs : vs;
            glShaderSource(s, 1, &src, nullptr);
            glCompileShader(s);
            glAttachShader(prog, s);
            // A shader deleted while attached lives on until the program is deleted.
            glDeleteShader(s);
        }
        // Binding p to location 0 before linking matches the glVertexAttribPointer(0, ...) call in
        // ReadBack.
        glBindAttribLocation(prog, 0, "p");
        glLinkProgram(prog);
        GLint ok = 0;
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        ASSERT_TRUE(ok);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    void TearDown() override
    {
        if (!ctx.IsValid())
            return;
        glDeleteTextures(1, &tex);
        glDeleteProgram(prog);
    }

    // The texture as the GPU holds it, texel (x, y) at index y * 64 + x:
    // the alpha channel for depth 1, R, G, B otherwise (A for depth 4).
    std::vector<u8> ReadBack(u32 depth)
    {
        // Blending is off, so texel alpha cannot mix with what was already drawn.
        glViewport(0, 0, 64, 64);
        glDisable(GL_BLEND);
        glUseProgram(prog);
        glUniform1i(glGetUniformLocation(prog, "t"), 0);
        glUniform1f(glGetUniformLocation(prog, "alphaOnly"), depth == 1 ? 1.0f : 0.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Four corners drawn as a strip cover the viewport. With uv = p*0.5+0.5, each pixel centre
        // lands on a texel centre, and since both the texture's rows and glReadPixels start at the
        // bottom, rows come back in pData order.
        const f32 quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // A client-side vertex array needs array buffer 0 bound.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The read gives 4 bytes per pixel. Only the first depth channels are kept, so the result
        // lines up byte for byte with pData.
        std::vector<u8> px = ctx.ReadPixels();
        std::vector<u8> out;
        for (size_t i = 0; i < 64u * 64u; ++i)
            for (u32 c = 0; c < depth; ++c)
                out.push_back(px[i * 4 + c]);
        return out;
    }

    GLContext ctx;
    GLuint prog = 0, tex = 0;
};
} // namespace

// Incremental uploads send the changed rows only and give the same texture
// as the CPU copy, for every depth.
TEST_F(AtlasUploadTest, ChangedRowsOnlyAndSameTexture)
{
    for (u32 depth : {1u, 3u, 4u})
    {
        GlyphAtlas* a = CreateGlyphAtlas(64, 64, depth);
        ASSERT_NE(a, nullptr);
        g_uploads.clear();
        // The first upload of a fresh atlas sends the whole 64x64 image.
        ASSERT_TRUE(UploadGlyphAtlasTexels(a, tex));
        ASSERT_EQ(g_uploads.size(), 1u);
        EXPECT_FALSE(g_uploads[0].bSub) << "the first upload sends the whole atlas";
        EXPECT_EQ(g_uploads[0].w, 64);
        EXPECT_EQ(g_uploads[0].h, 64);

        std::mt19937 rng(7 * depth);
        for (int round = 0; round < 12; ++round)
        {
            g_uploads.clear();
            i32 w = 1 + (i32)(rng() % 9), h = 1 + (i32)(rng() % 9);
            AtlasRegion r = GetAtlasRegion(a, w, h);
            ASSERT_GE(r.x, 0);
            std::vector<u8> bits((size_t)w * h * depth);
            // Values from 1 to 255 keep every written texel distinct from the zero background.
            for (u8& b : bits)
                b = (u8)(1 + rng() % 255);
            SetAtlasRegion(a, r.x, r.y, w, h, bits.data(), w * depth);
            ASSERT_TRUE(UploadGlyphAtlasTexels(a, tex));
            ASSERT_EQ(g_uploads.size(), 1u);
            EXPECT_TRUE(g_uploads[0].bSub);
            // Only the rows written since the last upload are sent: the sub-upload starts at the
            // region's y and is exactly h rows tall.
            EXPECT_EQ(g_uploads[0].y, r.y);
            EXPECT_EQ(g_uploads[0].h, h) << "only the rows of the new region";
            std::vector<u8> gpu = ReadBack(depth);
            ASSERT_EQ(gpu.size(), (size_t)64 * 64 * depth);
            ASSERT_TRUE(memcmp(gpu.data(), a->pData, gpu.size()) == 0) << "depth " << depth << " round " << round;
        }
        // Nothing changed: nothing is sent.
        g_uploads.clear();
        // Nothing was written since the last upload, so no GL upload is made.
        UploadGlyphAtlasTexels(a, tex);
        EXPECT_TRUE(g_uploads.empty());
        // Another texture gets the whole atlas.
        GLuint other = 0;
        glGenTextures(1, &other);
        // A texture other than the last one uploaded gets the whole atlas; texture name 0 is
        // refused.
        UploadGlyphAtlasTexels(a, other);
        ASSERT_EQ(g_uploads.size(), 1u);
        EXPECT_FALSE(g_uploads[0].bSub);
        glDeleteTextures(1, &other);
        EXPECT_FALSE(UploadGlyphAtlasTexels(a, 0));
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        DeleteGlyphAtlas(a);
    }
}

// ---------------------------------------------------------------------------
// The atlas cache file.

namespace
{
class AtlasCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An earlier log is deleted before a new one writes into this test's temporary directory;
        // DamagedFilesAreRefused reads that file back.
        delete pLog;
        new CLog((T / "atlas.log.txt").c_str(), 4);
        files = new CXFile("", "");
    }
    void TearDown() override
    {
        delete files;
        delete pLog;
        pLog = nullptr;
    }

    // An atlas with a few regions of patterned texels.
    GlyphAtlas* Sample(u32 depth)
    {
        // 32x16 with a border leaves a 30x14 inside. The six requests are 3 to 8 wide and 2 to 4
        // tall.
        GlyphAtlas* a = CreateGlyphAtlas(32, 16, depth);
        std::mt19937 rng(depth);
        for (int i = 0; i < 6; ++i)
        {
            AtlasRegion r = GetAtlasRegion(a, 3 + i, 2 + i % 3);
            std::vector<u8> bits((size_t)r.width * r.height * depth);
            for (u8& b : bits)
                b = (u8)rng();
            SetAtlasRegion(a, r.x, r.y, r.width, r.height, bits.data(), r.width * depth);
        }
        return a;
    }

    std::string Save(const GlyphAtlas* a, const std::string& name)
    {
        // Saves through a memory file, then returns the file's bytes as read back from disk after
        // closing.
        std::string path = T / name;
        tagXF* f = files->CreateMemFile(path.c_str(), 0);
        EXPECT_TRUE(SaveGlyphAtlas(a, f));
        files->Close(f, 0);
        return fileskit::ReadFileOr(path);
    }

    u32 Load(GlyphAtlas* a, const std::string& bytes)
    {
        // Every load goes through the same file name. If the file cannot be opened, the result is
        // 0, as for a refusal.
        std::string path = T / "in.cache";
        fileskit::WriteFile(path, bytes);
        tagXF* f = files->Open(path.c_str(), 1);
        if (!f)
            return 0;
        u32 ok = LoadGlyphAtlas(a, f);
        files->Close(f, 1);
        return ok;
    }

    fileskit::TempDir T;
    CXFile* files = nullptr;
};

// Writes v little-endian, low byte first, over four existing bytes; s must already hold at + 4
// bytes.
void PutU32(std::string& s, size_t at, u32 v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = (char)(v >> (8 * i));
}
} // namespace

TEST_F(AtlasCacheTest, RoundTrip)
{
    for (u32 depth : {1u, 3u, 4u})
    {
        GlyphAtlas* a = Sample(depth);
        std::string bytes = Save(a, "atlas.cache");
        u32 nodes = VectorSize(a->pNodes);
        // The file is a 32-byte header, 12 bytes per node, then the texels. For example, depth 3
        // with 5 nodes gives 32 + 60 + 1536 = 1628 bytes.
        ASSERT_EQ(bytes.size(), 32u + 12u * nodes + 32u * 16u * depth);
        // The layout: seven words with the pointer slots 0, then the nodes.
        EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
        EXPECT_EQ((u8)bytes[4], 32);
        EXPECT_EQ((u8)bytes[12], depth);
        // Comparing one byte is enough while the node count stays below 256.
        EXPECT_EQ((u8)bytes[28], nodes);

        // b starts as 8x8 at depth 1 with a texture of 77. Loading replaces size, depth, texels
        // and nodes, and resets the texture to 0.
        GlyphAtlas* b = CreateGlyphAtlas(8, 8, 1);
        b->dwTexture = 77;
        ASSERT_TRUE(Load(b, bytes));
        EXPECT_EQ(b->dwWidth, 32u);
        EXPECT_EQ(b->dwHeight, 16u);
        EXPECT_EQ(b->dwDepth, depth);
        EXPECT_EQ(b->dwUsed, a->dwUsed);
        EXPECT_EQ(b->dwTexture, 0u) << "the next upload sends the loaded atlas whole";
        EXPECT_EQ(memcmp(b->pData, a->pData, 32u * 16u * depth), 0);
        ASSERT_EQ(VectorSize(b->pNodes), nodes);
        EXPECT_EQ(memcmp(b->pNodes->pItems, a->pNodes->pItems, nodes * sizeof(AtlasNode)), 0);
        // Packing goes on where it stopped.
        AtlasRegion ra = GetAtlasRegion(a, 4, 4), rb = GetAtlasRegion(b, 4, 4);
        EXPECT_EQ(ra.x, rb.x);
        EXPECT_EQ(ra.y, rb.y);
        DeleteGlyphAtlas(a);
        DeleteGlyphAtlas(b);
    }
    EXPECT_FALSE(SaveGlyphAtlas(nullptr, nullptr));
}

TEST_F(AtlasCacheTest, DamagedFilesAreRefused)
{
    GlyphAtlas* a = Sample(1);
    std::string good = Save(a, "atlas.cache");
    u32 nodes = VectorSize(a->pNodes);
    // Nodes follow the 32-byte header; in each 12-byte node, x is at +0, y at +4 and width at +8.
    size_t nodeAt = 32;
    struct Damage
    {
        const char* what;
        std::string bytes;
    };
    std::vector<Damage> cases;
    auto with = [&](size_t at, u32 v) {
        std::string s = good;
        PutU32(s, at, v);
        return s;
    };
    cases.push_back({"empty", ""});
    cases.push_back({"header only", good.substr(0, 20)});
    cases.push_back({"one texel short", good.substr(0, good.size() - 1)});
    cases.push_back({"nodes cut", good.substr(0, nodeAt + 12 * nodes - 2)});
    cases.push_back({"depth 2", with(12, 2)});
    cases.push_back({"depth 0", with(12, 0)});
    cases.push_back({"width 0", with(4, 0)});
    cases.push_back({"width huge", with(4, 0x7FFFFFFF)});
    cases.push_back({"height beyond the texture limit", with(8, 20000)});
    cases.push_back({"more used than held", with(16, 32 * 16 + 1)});
    cases.push_back({"no nodes", with(28, 0)});
    // 0x20000000 nodes of 12 bytes each would need more bytes than 32 bits can count.
    cases.push_back({"node count beyond the file", with(28, 0x20000000)});
    cases.push_back({"negative node x", with(nodeAt, 0xFFFFFFFF)});
    // y 17 lies above the 16-texel height.
    cases.push_back({"node y below the atlas", with(nodeAt + 4, 17)});
    cases.push_back({"node width 0", with(nodeAt + 8, 0)});
    cases.push_back({"node past the right edge", with(nodeAt + 12 * (nodes - 1) + 8, 1000)});
    ASSERT_GE(nodes, 2u);
    const AtlasNode* n0 = (const AtlasNode*)VectorGet(a->pNodes, 0);
    // Starting the second node one texel past the end of the first leaves a gap in the skyline.
    cases.push_back({"gap between nodes", with(nodeAt + 12, (u32)(n0->x + n0->width + 1))});
    // A bigger atlas claimed than the texels that follow.
    std::string taller = with(8, 32);
    cases.push_back({"texels missing for the size", taller});

    // b has depth 4 and every damaged file has depth 1, so any partial load would show in its
    // depth or texels.
    GlyphAtlas* b = Sample(4);
    std::vector<u8> before(b->pData, b->pData + 32 * 16 * 4);
    std::vector<AtlasNode> skyline = Skyline(b);
    for (const Damage& d : cases)
    {
        // Every refusal must leave depth, width, texels and node count exactly as they were.
        EXPECT_FALSE(Load(b, d.bytes)) << d.what;
        EXPECT_EQ(b->dwDepth, 4u) << d.what;
        EXPECT_EQ(b->dwWidth, 32u) << d.what;
        ASSERT_EQ(memcmp(b->pData, before.data(), before.size()), 0) << d.what;
        ASSERT_EQ(Skyline(b).size(), skyline.size()) << d.what;
    }
    std::string log = fileskit::ReadFileOr(T / "atlas.log.txt");
    // At least one of the refusals must have been logged with this text.
    EXPECT_NE(log.find("LoadGlyphAtlas: NOT an atlas cache"), std::string::npos);
    // After all the refusals, the intact file still loads into b.
    EXPECT_TRUE(Load(b, good));
    EXPECT_FALSE(LoadGlyphAtlas(b, nullptr));
    DeleteGlyphAtlas(a);
    DeleteGlyphAtlas(b);
}

// With the text pool in place, atlases and vectors live in it.
TEST(TextMemoryTest, PoolServesTheAtlas)
{
    ASSERT_EQ(GetTextPool(), nullptr);
    // The pool is created with 0x100000 bytes.
    ASSERT_TRUE(TextPoolCreate(0x100000));
    size_t before = PoolGetStats(GetTextPool())->dwInUseBytes;
    GlyphAtlas* a = CreateGlyphAtlas(256, 256, 1);
    ASSERT_NE(a, nullptr);
    // The texels alone of a 256x256 atlas at depth 1 take at least 65536 bytes of the pool.
    EXPECT_GE(PoolGetStats(GetTextPool())->dwInUseBytes, before + 256u * 256u);
    // Beyond the pool's block it takes more segments.
    GlyphAtlas* big = CreateGlyphAtlas(1024, 1024, 1);
    ASSERT_NE(big, nullptr);
    // The 1022x1022 inside of the large atlas packs whole from (1,1).
    EXPECT_EQ(GetAtlasRegion(big, 1022, 1022).x, 1);
    DeleteGlyphAtlas(big);
    DeleteGlyphAtlas(a);
    // Deleting both atlases returns the pool's in-use bytes to where they started.
    EXPECT_EQ(PoolGetStats(GetTextPool())->dwInUseBytes, before);
    TextPoolDestroy();
    EXPECT_EQ(GetTextPool(), nullptr);
    // A pool of size 0 is refused.
    EXPECT_FALSE(TextPoolCreate(0));
    // Without a pool the engine allocator serves.
    void* p = TextAlloc(100);
    ASSERT_NE(p, nullptr);
    p = TextRealloc(p, 1000);
    ASSERT_NE(p, nullptr);
    TextFree(p);
    // TextFree accepts a null pointer.
    TextFree(nullptr);
}
