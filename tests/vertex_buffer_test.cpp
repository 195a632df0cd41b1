// Vertex buffers: layouts and their offsets, copied and generated data,
// half-float packing, the size limits, the array cache, and the same quad
// drawn from a static, a dynamic and a client-side buffer read back from GL.
#include "GLContext.h"
#include "RenderTestLog.h"
#include "Render/Lighting.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/VertexBuffer.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <GLES2/gl2ext.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <vector>

// The attribute-array entry points, counted and passed on.
namespace
{
int g_arrayCalls = 0;
}

extern "C" {
// Defined in the test program, this entry wins the dynamic link for the renderer's calls.
// RTLD_NEXT then finds the library's own entry, looked up once on the first call and kept in the
// static pointer.
void GL_APIENTRY glEnableVertexAttribArray(GLuint index)
{
    static auto f = (void (*)(GLuint))dlsym(RTLD_NEXT, "glEnableVertexAttribArray");
    ++g_arrayCalls;
    f(index);
}
void GL_APIENTRY glDisableVertexAttribArray(GLuint index)
{
    static auto f = (void (*)(GLuint))dlsym(RTLD_NEXT, "glDisableVertexAttribArray");
    ++g_arrayCalls;
    f(index);
}
}

namespace
{
// Every attribute the creator can read sits at a fixed place here; Create passes offsetof for each
// field and the struct's size as the source stride.
struct SrcVertex
{
    f32 pos[3];
    f32 weights[4];
    u8 indices[4];
    f32 normal[3];
    u32 colour;
    f32 uv0[2];
    f32 uv1[2];
    f32 extra[3];
};

// When withNormal is false, the normal's source offset is passed as 0, and the creator leaves the
// normal absent: CopiedAndPackedData finds those 12 bytes still zero.
tagVBINFO* Create(u32 attribs, const SrcVertex* src, u32 count, u32 flags, const u16* indices = nullptr,
                  u32 indexCount = 0, bool withNormal = true)
{
    return CreateVertexBuffer(attribs, src, offsetof(SrcVertex, pos), offsetof(SrcVertex, weights),
                              offsetof(SrcVertex, indices), withNormal ? offsetof(SrcVertex, normal) : 0,
                              offsetof(SrcVertex, uv0), offsetof(SrcVertex, uv1), offsetof(SrcVertex, colour),
                              offsetof(SrcVertex, extra), sizeof(SrcVertex), count, indices, indexCount, flags);
}

// Offset of an attribute inside a vertex (client-side records hold addresses).
uintptr_t Off(const tagVBINFO* vb, int slot)
{
    uintptr_t o = vb->Attr[slot].dwOffset;
    // A client buffer stores absolute addresses, so an offset kept as pVertices+16 comes back as
    // 16. That lets the cases compare the same numbers for every kind of buffer.
    return (vb->dwFlags & VBF_CLIENT) ? o - (uintptr_t)vb->pVertices : o;
}

class VertexBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        memset(&RenderState, 0, sizeof(RenderState));
        InitRenderDefaults();
    }
    RenderTestLog log;
};
} // namespace

TEST_F(VertexBufferTest, Layouts)
{
    struct Case
    {
        u32 request, layout, stride;
        int offsets[VBA_COUNT]; // -1: absent
    };
    // Worked case: request 0x0C gives a 12-byte slot 0 at 0, a 4-byte slot 6 at 12 and slot 4 at
    // 16, ending at the stride of 24. Every layout has bit 0x01 set even when it was not asked
    // for, so 0x00 becomes 0x01 with a stride of 12.
    const Case cases[] = {
        {0x0C, 0x0D, 24, {0, -1, -1, -1, 16, -1, 12, -1}},
        {0x2A, 0x6B, 52, {0, 12, 28, 32, 44, -1, -1, -1}},
        {0x18, 0x09, 20, {0, -1, -1, -1, 12, -1, -1, -1}},
        {0x10, 0x19, 28, {0, -1, -1, -1, 12, 20, -1, -1}},
        {0x40, 0x61, 32, {0, 12, 28, -1, -1, -1, -1, -1}},
        {0x00, 0x01, 12, {0, -1, -1, -1, -1, -1, -1, -1}},
        {0x7E, 0x6F, 56, {0, 12, 28, 32, 48, -1, 44, -1}},
    };
    // One zeroed vertex is enough because only the layout is checked here, not the copied values.
    SrcVertex v = {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        tagVBINFO* vb = Create(c.request, &v, 1, VBF_CLIENT);
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ(vb->dwAttribs, c.layout);
        EXPECT_EQ(vb->dwStride, c.stride);
        for (int s = 0; s < VBA_COUNT; ++s)
        {
            if (c.offsets[s] < 0)
            {
                // A slot missing from the layout must report type 0, whatever its offset field
                // holds.
                EXPECT_EQ(vb->Attr[s].dwType, 0u) << "slot " << s;
            }
            else
            {
                EXPECT_EQ(Off(vb, s), (uintptr_t)c.offsets[s]) << "slot " << s;
                u32 type = (s == VBA_BLENDINDICES || s == VBA_COLOR0) ? GL_UNSIGNED_BYTE : GL_FLOAT;
                EXPECT_EQ(vb->Attr[s].dwType, type) << "slot " << s;
            }
        }
        DeleteVertexBuffer(vb);
    }
    // The extra vector: only with its flag, texture coordinates and the allowed bit.
    tagVBINFO* vb = Create(0x08, &v, 1, VBF_CLIENT | VBF_EXTRA);
    EXPECT_EQ(vb->dwAttribs, 0x09u) << "0x6F does not admit the extra vector";
    DeleteVertexBuffer(vb);
    // With bit 0x80 allowed, the extra vector gets a place at 20 and runs 12 bytes to the stride
    // of 32.
    RenderState.dwAllowedAttribs = 0xEF;
    vb = Create(0x08, &v, 1, VBF_CLIENT | VBF_EXTRA);
    EXPECT_EQ(vb->dwAttribs, 0x89u);
    EXPECT_EQ(vb->dwStride, 32u);
    EXPECT_EQ(Off(vb, VBA_EXTRA), 20u);
    DeleteVertexBuffer(vb);
    // Alignment of the stride.
    RenderState.dwVertexAlign = 16;
    vb = Create(0x0C, &v, 1, VBF_CLIENT);
    EXPECT_EQ(vb->dwStride, 32u);
    DeleteVertexBuffer(vb);
}

TEST_F(VertexBufferTest, CopiedAndPackedData)
{
    SrcVertex v[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        v[i].pos[0] = 1.0f + i;
        v[i].pos[1] = 2.0f;
        v[i].pos[2] = 3.0f;
        v[i].normal[0] = 0.0f;
        v[i].normal[1] = 1.0f;
        v[i].colour = 0x11223344u + i;
        v[i].uv0[0] = 0.5f;
        v[i].weights[0] = 0.5f;
        v[i].weights[1] = 0.25f;
        v[i].weights[2] = 0.125f;
        v[i].weights[3] = 0.0625f;
        v[i].indices[0] = 1;
        v[i].indices[3] = 200;
    }
    // Two vertices are used, so that reading the second one checks both the stride step and the
    // values of each vertex: x is 2.0 and the colour is 0x11223344+1.
    tagVBINFO* vb = Create(0x2E, v, 2, VBF_CLIENT);
    ASSERT_NE(vb, nullptr);
    const u8* second = vb->pVertices + vb->dwStride;
    f32 f;
    memcpy(&f, second + Off(vb, VBA_POSITION), 4);
    EXPECT_EQ(f, 2.0f);
    u32 c;
    memcpy(&c, second + Off(vb, VBA_COLOR0), 4);
    EXPECT_EQ(c, 0x11223345u);
    EXPECT_EQ(second[Off(vb, VBA_BLENDINDICES) + 3], 200);
    // The +4 skips the normal's x to reach its y.
    memcpy(&f, second + Off(vb, VBA_NORMAL) + 4, 4);
    EXPECT_EQ(f, 1.0f);
    DeleteVertexBuffer(vb);

    // A normal whose source offset is 0 stays zero.
    vb = Create(0x02, v, 2, VBF_CLIENT, nullptr, 0, false);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(vb->pVertices[Off(vb, VBA_NORMAL) + k], 0);
    DeleteVertexBuffer(vb);

    // Packed weights are four halves; packed positions three halves and padding.
    RenderState.dwPackedAttribs = 0x21;
    vb = Create(0x20, v, 2, VBF_CLIENT);
    EXPECT_EQ(vb->dwStride, 8u + 8u + 4u);
    EXPECT_EQ(vb->Attr[VBA_BLENDWEIGHT].dwType, (u32)GL_HALF_FLOAT_OES);
    u16 h[4];
    memcpy(h, vb->pVertices + Off(vb, VBA_BLENDWEIGHT), 8);
    // The weights 0.5, 0.25, 0.125 and 0.0625 are exact halves, with exponent fields one apart:
    // 0x3800, 0x3400, 0x3000 and 0x2C00.
    EXPECT_EQ(h[0], 0x3800);
    EXPECT_EQ(h[1], 0x3400);
    EXPECT_EQ(h[2], 0x3000);
    EXPECT_EQ(h[3], 0x2C00);
    memcpy(h, vb->pVertices + Off(vb, VBA_POSITION), 8);
    // These are the first vertex's 1, 2 and 3 as halves.
    EXPECT_EQ(h[0], 0x3C00);
    EXPECT_EQ(h[1], 0x4000);
    EXPECT_EQ(h[2], 0x4200);
    EXPECT_EQ(h[3], 0) << "padding";
    DeleteVertexBuffer(vb);
}

TEST_F(VertexBufferTest, GeneratedIndices)
{
    struct Case
    {
        u32 count, flags;
        std::vector<u16> expect;
    };
    const Case cases[] = {
        {12, VBF_QUADS, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        {8, VBF_QUADS, {0, 1, 2, 0, 2, 3, 0, 0}},
        {5, 0, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        // A null source with 8 vertices still builds a buffer; only its indices are checked.
        tagVBINFO* vb = Create(0, nullptr, 8, VBF_CLIENT | c.flags, nullptr, c.count);
        ASSERT_NE(vb, nullptr);
        ASSERT_EQ(vb->dwIndexCount, c.count);
        EXPECT_EQ(vb->dwIndexBytes, 2 * c.count);
        EXPECT_EQ(std::vector<u16>(vb->pIndices, vb->pIndices + c.count), c.expect);
        DeleteVertexBuffer(vb);
    }
    const u16 given[3] = {2, 0, 1};
    // Given indices are copied unchanged, even with VBF_QUADS set.
    tagVBINFO* vb = Create(0, nullptr, 3, VBF_CLIENT | VBF_QUADS, given, 3);
    EXPECT_EQ(std::vector<u16>(vb->pIndices, vb->pIndices + 3), std::vector<u16>({2, 0, 1}));
    DeleteVertexBuffer(vb);
}

TEST_F(VertexBufferTest, SizeLimits)
{
    // Every vertex must be reachable with a 16-bit index.
    tagVBINFO* vb = Create(0x0C, nullptr, 65536, VBF_CLIENT);
    ASSERT_NE(vb, nullptr);
    DeleteVertexBuffer(vb);
    EXPECT_EQ(Create(0x0C, nullptr, 65537, VBF_CLIENT), nullptr);
    // The largest 32-bit count is refused as well.
    EXPECT_EQ(Create(0x0C, nullptr, 0xFFFFFFFFu, VBF_CLIENT), nullptr);
    // Generated indices beyond the range.
    EXPECT_EQ(Create(0, nullptr, 4, VBF_CLIENT, nullptr, 65537), nullptr);
    // 16385 quads would need vertex 4*16384+3 = 65539, so they are refused. 16384 quads end at
    // 4*16383+3 = 65535, the value checked below.
    EXPECT_EQ(Create(0, nullptr, 4, VBF_CLIENT | VBF_QUADS, nullptr, 6 * 16385), nullptr);
    vb = Create(0, nullptr, 4, VBF_CLIENT | VBF_QUADS, nullptr, 6 * 16384);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->pIndices[6 * 16384 - 1], 65535);
    DeleteVertexBuffer(vb);
    // At least one of the refusals above writes this text to the log.
    EXPECT_NE(log.Text().find("NOT addressable"), std::string::npos);
    // Given indices may be many (they are 16-bit already).
    std::vector<u16> many(100000, 0);
    // 100000 given indices pass even though they exceed 65536: the limit applies only to generated
    // ones.
    vb = Create(0, nullptr, 1, VBF_CLIENT, many.data(), (u32)many.size());
    EXPECT_NE(vb, nullptr);
    DeleteVertexBuffer(vb);
    // A null buffer is accepted here.
    DeleteVertexBuffer(nullptr);
}

TEST_F(VertexBufferTest, ArrayCache)
{
    GLContext ctx;
    GL_CONTEXT_OR_SKIP(ctx, 8, 8);
    // A forced call sets the cache to 11, which is bits 0, 1 and 3.
    EnableVertexArrays(11, 1);
    EXPECT_EQ(RenderState.dwEnabledArrays, 11u);
    g_arrayCalls = 0;
    // 11 and 13 differ only in bits 1 and 2, so the change needs one disable and one enable.
    EnableVertexArrays(13, 0);
    EXPECT_EQ(g_arrayCalls, 2) << "location 1 off and location 2 on, nothing else";
    EXPECT_EQ(RenderState.dwEnabledArrays, 13u);
    GLint on = -1;
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 0);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 1);
    g_arrayCalls = 0;
    // The same mask without forcing lets the cache skip every call.
    EnableVertexArrays(13, 0);
    EXPECT_EQ(g_arrayCalls, 0);
    EnableVertexArrays(13, 1);
    // Forcing issues a call for each array, whether or not its state changes.
    EXPECT_EQ(g_arrayCalls, 6) << "forced: all six arrays";

    // Client-state names and locations.
    RenderState.dwClientTexUnit = 1;
    // A client-state name maps to a location bit; with unit 1 this one lands on location 4 (0x10),
    // which is also checked through GL.
    EnableClientArray(nullptr, 0x8078, 1);
    glGetVertexAttribiv(4, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(RenderState.dwEnabledArrays & 0x10u);
    EnableClientArray(nullptr, 0x8075, 1);
    EXPECT_TRUE(RenderState.dwEnabledArrays & 0x02u);
    EnableClientArray(nullptr, 0x8844, 0);
    EXPECT_FALSE(RenderState.dwEnabledArrays & 0x40u);
    // A number below 16 is taken as the location itself, so 7 sets bit 0x80.
    EnableClientArray(nullptr, 7, 1);
    EXPECT_TRUE(RenderState.dwEnabledArrays & 0x80u);
    g_arrayCalls = 0;
    EnableClientArray(nullptr, 16, 1);
    EnableClientArray(nullptr, 0x9999, 1);
    EXPECT_EQ(g_arrayCalls, 0) << "locations of 16 and above are ignored";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

namespace
{
class DrawTest : public ::testing::Test
{
protected:
    RenderTestLog log; // and the file layer the shader sources come through
    void SetUp() override
    {
        // A skip leaves ctx invalid, which is why TearDown checks it before releasing anything.
        GL_CONTEXT_OR_SKIP(ctx, 64, 64);
        memset(&RenderState, 0, sizeof(RenderState));
        OSEnv.dwWidth = OSEnv.dwHeight = 64;
        OSEnv.dwDepth = 32;
        InitRenderDefaults();
        ASSERT_EQ(InitRenderer(), 1);
        ASSERT_NE(glpBasic.dwProgram, 0u);
        // A white texture on unit 0: the vertex colours come through as they are.
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        const u32 px = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        MATRIX4 id;
        MatIdentity(id.m);
        SetCurrentProgram(&glpBasic);
        SetWorld(&id);
        SetView(&id);
        SetProjection(&id);
        SetCullMode(1);
        // Drawn unlit, as 2D drawing is: the vertex colours come through.
        PushLighting(0);
        tagRENDERSTATE b;
        GetRenderState(&b);
        b.bDepthTest = 0;
        ApplyRenderState(&b);
    }
    void TearDown() override
    {
        if (!ctx.IsValid())
            return;
        glDeleteTextures(1, &white);
        ShutdownRenderer();
    }

    // One quad over most of the surface: red, green, blue and white corners.
    std::vector<u8> DrawQuad(u32 flags)
    {
        SrcVertex v[4] = {};
        // With identity matrices, corners at ±0.75 cover pixels 8 to 56 of the 64.
        const f32 xy[4][2] = {{-0.75f, -0.75f}, {0.75f, -0.75f}, {0.75f, 0.75f}, {-0.75f, 0.75f}};
        // Stored low byte first, 0xFF0000FFu is red with full alpha, the byte order At() unpacks.
        const u32 colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        for (int i = 0; i < 4; ++i)
        {
            v[i].pos[0] = xy[i][0];
            v[i].pos[1] = xy[i][1];
            v[i].colour = colours[i];
            v[i].uv0[0] = v[i].uv0[1] = 0.5f;
        }
        // Four vertices with six generated quad indices make two triangles.
        tagVBINFO* vb = Create(0x0C, v, 4, flags | VBF_QUADS, nullptr, 6);
        EXPECT_NE(vb, nullptr);
        if (!vb)
            return {};
        if (flags & VBF_DYNAMIC)
        {
            EXPECT_NE(vb->pVertices, nullptr) << "a dynamic buffer keeps its copy";
        }
        else if (!(flags & VBF_CLIENT))
        {
            EXPECT_EQ(vb->pVertices, nullptr) << "a static buffer frees it";
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        EnableVertexArrays(VTX_ATTR_POSITION | VTX_ATTR_COLOR0 | VTX_ATTR_TEXCOORD0, 0);
        BindVertexBuffer(vb);
        // A client buffer passes the address of its index array; the others pass offset 0 into the
        // element buffer that BindVertexBuffer bound.
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (flags & VBF_CLIENT) ? vb->pIndices : nullptr);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        std::vector<u8> px = ctx.ReadPixels();
        // Unbinding means attribute pointers set later are read as client addresses, not as
        // offsets into a buffer that is about to be deleted.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        DeleteVertexBuffer(vb);
        return px;
    }

    GLContext ctx;
    GLuint white = 0;
};

u32 At(const std::vector<u8>& px, int x, int y, int w = 64)
{
    // Rows are w pixels of 4 bytes each; byte 0 becomes the lowest byte of the result.
    const u8* p = &px[(size_t)(y * w + x) * 4];
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}
} // namespace

TEST_F(DrawTest, SamePixelsFromEveryKindOfBuffer)
{
    std::vector<u8> staticPx = DrawQuad(0);
    ASSERT_EQ(staticPx.size(), 64u * 64u * 4u);
    // Corners: each vertex colour dominates near its vertex; outside, the clear colour.
    u32 nearRed = At(staticPx, 10, 10), nearGreen = At(staticPx, 53, 10), nearBlue = At(staticPx, 53, 53),
        nearWhite = At(staticPx, 10, 53);
    EXPECT_GT(nearRed & 0xFF, 0xC0u);
    EXPECT_LT((nearRed >> 16) & 0xFF, 0x40u);
    EXPECT_GT((nearGreen >> 8) & 0xFF, 0xC0u);
    EXPECT_GT((nearBlue >> 16) & 0xFF, 0xC0u);
    EXPECT_LT(nearBlue & 0xFF, 0x40u);
    EXPECT_GT(nearWhite & 0xFF, 0xC0u);
    EXPECT_GT((nearWhite >> 16) & 0xFF, 0xC0u);
    // Pixels (1,1) and (62,62) lie outside 8 to 56, so they hold the clear colour: black with full
    // alpha.
    EXPECT_EQ(At(staticPx, 1, 1), 0xFF000000u);
    EXPECT_EQ(At(staticPx, 62, 62), 0xFF000000u);

    std::vector<u8> dynamicPx = DrawQuad(VBF_DYNAMIC);
    std::vector<u8> clientPx = DrawQuad(VBF_CLIENT);
    // The pixels must match byte for byte, not just come close.
    EXPECT_TRUE(dynamicPx == staticPx) << "dynamic buffer";
    EXPECT_TRUE(clientPx == staticPx) << "client-side buffer";
}

TEST_F(DrawTest, ClientIndicesAfterAnElementBuffer)
{
    // A static buffer leaves its element buffer bound; a client-side draw
    // right after must still read its indices from memory.
    SrcVertex v[4] = {};
    tagVBINFO* other = Create(0x0C, v, 4, VBF_QUADS, nullptr, 6);
    ASSERT_NE(other, nullptr);
    // This leaves another buffer's element buffer bound, which the client draw that follows must
    // not use.
    BindVertexBuffer(other);
    std::vector<u8> client = DrawQuad(VBF_CLIENT);
    DeleteVertexBuffer(other);
    // The reference is drawn after the other buffer is gone, so nothing is left bound from it.
    std::vector<u8> reference = DrawQuad(0);
    EXPECT_TRUE(client == reference);
}
