// The shader master: creation by type code, the flag hash, the vertex-shader
// list, destruction and release (leaks show under the sanitizer build).
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
int CountHashNodes(const CShaderMaster& m, CShader* shader)
{
    int n = 0;
    for (const tagSHADERHASHNODE* head : m.ShaderHash)
        for (const tagSHADERHASHNODE* node = head; node; node = node->pNext)
            n += node->pShader == shader;
    return n;
}

int CountVertexNodes(const CShaderMaster& m, CShader* shader)
{
    int n = 0;
    for (const tagSHADERNODE* node = m.pVertexHead; node; node = node->pNext)
        n += node->pShader == shader;
    return n;
}
} // namespace

TEST(ShaderMaster, HashOfFlagWords)
{
    EXPECT_EQ(CShaderMaster::HashFlags(0), 2086473605u);
    EXPECT_EQ(CShaderMaster::HashFlags(0) & 0xFFF, 0xF85u);
    EXPECT_EQ(CShaderMaster::HashFlags(SHADERF_PS), 0x7C5D0FC5u);
}

TEST(ShaderMaster, CreateIndexAndDestroy)
{
    CShaderMaster m;
    EXPECT_EQ(m.dwOverrideMask, 0xE000u);
    // Type 0x10000 needs a name.
    EXPECT_EQ(m.CreateShader(0x10000, SHADERF_PS, "", nullptr), nullptr);
    EXPECT_EQ(m.CreateShader(0x10000, SHADERF_PS, nullptr, nullptr), nullptr);
    EXPECT_EQ(m.dwShaderCount, 0u);

    CShader* a = m.CreateShader(0, SHADERF_PS, "First", "#define _X");
    CShader* b = m.CreateShader(5, SHADERF_PS, "Second", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->szName, "First");
    EXPECT_STREQ(a->szDefines, "#define _PS\r\n\r\n\r\n#define _X\r\n\r\n");
    EXPECT_EQ(a->dwPasses, 1u);
    EXPECT_EQ(m.FindInHash(SHADERF_PS), b) << "the shader created last comes first in its bucket";
    EXPECT_EQ(m.dwShaderCount, 2u);
    EXPECT_EQ(m.pShadersHead, a);
    EXPECT_EQ(m.pShadersTail, b);
    EXPECT_EQ(m.dwVertexCount, 0u) << "pixel shaders are not in the vertex list";

    CShader* v = m.CreateShader(11, SHADERF_VS | SHADERF_INSTANCING, "V", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(CountVertexNodes(m, v), 1);

    // The shadow flags are replaced by the current shadow flag.
    dwShadowFlag = SHADERF_SHADOW2;
    CShader* s = m.CreateShader(0, SHADERF_PS | SHADERF_SHADOW | SHADERF_SHADOW3, "S", nullptr);
    dwShadowFlag = 0;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dwFlags, (u32)(SHADERF_PS | SHADERF_SHADOW2));
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW2), s);

    m.DestroyShader(b);
    EXPECT_EQ(m.FindInHash(SHADERF_PS), a) << "the other shader of the chain stays reachable";
    m.DestroyShader(v);
    EXPECT_EQ(m.dwVertexCount, 0u);
    EXPECT_EQ(m.FindInHash(SHADERF_VS | SHADERF_INSTANCING), nullptr);

    // A shader whose flags changed after it was indexed leaves no node behind.
    s->dwFlags = SHADERF_VS;
    m.DestroyShader(s);
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW2), nullptr);
    EXPECT_EQ(CountHashNodes(m, a), 1);
    EXPECT_EQ(m.dwShaderCount, 1u);
    // The classes that are not part of the renderer core are not made.
    for (u32 type : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 256u})
        EXPECT_EQ(m.CreateShader(type, SHADERF_PS, "X", nullptr), nullptr) << type;
    EXPECT_EQ(m.dwShaderCount, 1u);
    // The destructor deletes what is left.
}

TEST(ShaderMaster, ReleaseEmptiesListsAndHash)
{
    CShaderMaster m;
    m.bInitialised = 1;
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(m.CreateShader(0, i % 2 ? SHADERF_VS : SHADERF_PS, "X", nullptr), nullptr);
    m.Release();
    EXPECT_EQ(m.bInitialised, 0u);
    EXPECT_EQ(m.pShadersHead, nullptr);
    EXPECT_EQ(m.dwShaderCount, 0u);
    EXPECT_EQ(m.pVertexHead, nullptr);
    EXPECT_EQ(m.FindInHash(SHADERF_PS), nullptr) << "no node points at a deleted shader";
    EXPECT_EQ(m.FindInHash(SHADERF_VS), nullptr);
}
