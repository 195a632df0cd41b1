// The shader master without GL: creation by type code and the class each
// code makes, the flag hash against an independent djb2, bounded names and
// defines, the lookups and their flag normalisation, reload, the pass loop,
// the library and its INI list, the light flags, and the outside compiler
// run without a shell.
#include "FilesKit.h"
#include "RenderTestLog.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"
#include "Render/ShaderPost.h"
#include "Core/XFile.h"
#include "System/OSEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Walks every bucket chain of the master's hash and counts the nodes that point at the shader;
// each comparison adds 1 or 0, so a result of 1 means the shader is filed exactly once.
int CountHashNodes(const CShaderMaster& m, CShader* shader)
{
    int n = 0;
    for (const tagSHADERHASHNODE* head : m.ShaderHash)
        for (const tagSHADERHASHNODE* node = head; node; node = node->pNext)
            n += node->pShader == shader;
    return n;
}

// Same count over the single vertex list from pVertexHead: a pixel shader should give 0 here, a
// vertex shader 1.
int CountVertexNodes(const CShaderMaster& m, CShader* shader)
{
    int n = 0;
    for (const tagSHADERNODE* node = m.pVertexHead; node; node = node->pNext)
        n += node->pShader == shader;
    return n;
}

// Counts occurrences of what in text, resuming one character after each hit, so overlapping hits
// count: "aaa" holds "aa" twice.
size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// djb2 written out for the test: h = h x 33 + byte over the key's bytes as
// they lie in memory (lowest first on this machine).
u32 ReferenceDjb2(u32 key)
{
    unsigned char bytes[4];
    memcpy(bytes, &key, 4);
    // Copying the key's bytes, rather than shifting them out, makes the reference follow the
    // machine's byte order, as the hash under test is expected to.
    unsigned long long h = 5381;
    // The 64-bit accumulator is masked to 32 bits after each step, giving u32 wraparound; for key
    // 0 the four steps give 5381 x 33^4 = 6381440901, which is 0x7C5D0F85 modulo 2^32.
    for (unsigned char b : bytes)
        h = (h * 33 + b) & 0xFFFFFFFFull;
    return (u32)h;
}

class MasterTest : public ::testing::Test
{
protected:
    // Zeroing the global render state and shadow flag before each test, and again after it, keeps
    // one test's settings from reaching the next; only dwRenderAPI is set nonzero.
    void SetUp() override
    {
        memset(&RenderState, 0, sizeof(RenderState));
        RenderState.dwRenderAPI = 1;
        dwShadowFlag = 0;
    }
    void TearDown() override
    {
        memset(&RenderState, 0, sizeof(RenderState));
        dwShadowFlag = 0;
    }
    // log is declared before m, so m is built after it and destroyed before it, and log exists for
    // the whole of m's life.
    RenderTestLog log;
    CShaderMaster m;
};
} // namespace

TEST(ShaderMaster, HashOfFlagWords)
{
    EXPECT_EQ(CShaderMaster::HashFlags(0), 0x7C5D0F85u);
    EXPECT_EQ(CShaderMaster::HashFlags(0) & 0xFFF, 0xF85u);
    // SHADERF_PS differs from 0 only in the last byte fed in, and nothing multiplies after the
    // final add, so its hash is exactly 0x40 above 0x7C5D0F85.
    EXPECT_EQ(CShaderMaster::HashFlags(SHADERF_PS), 0x7C5D0FC5u);
    for (u32 flags : {0u, (u32)SHADERF_PS, (u32)(SHADERF_VS | SHADERF_INSTANCING), (u32)SHADERF_PSSHADOW,
                      0x12345678u, 0xFFFFFFFFu, (u32)(SHADERF_PS | SHADERF_SFXPASS3)})
        EXPECT_EQ(CShaderMaster::HashFlags(flags), ReferenceDjb2(flags)) << std::hex << flags;
}

TEST_F(MasterTest, EachTypeCodeMakesItsClass)
{
    // The default override mask is 0xE000, the same mask the reload test passes.
    EXPECT_EQ(m.dwOverrideMask, 0xE000u);
    // Type 0x10000 needs a name.
    EXPECT_EQ(m.CreateShader(0x10000, SHADERF_PS, "", nullptr), nullptr);
    EXPECT_EQ(m.CreateShader(0x10000, SHADERF_PS, nullptr, nullptr), nullptr);
    EXPECT_EQ(m.dwShaderCount, 0u);

    // Each row gives the requested type, the dwType it must produce, bLoaded, and the failed loads
    // logged: types 0, 5, 11, 255 and 257 give dwType 0 with no attempt; 1, 2 and 0x10000 give a
    // material shader that fails once; 256 gives dwType 4 with two failures yet bLoaded 1.
    const struct
    {
        u32 type, dwType, loaded;
        int failures; // "Could NOT load shader" lines of the creation
    } cases[] = {
        {0, 0, 0, 0},         {5, 0, 0, 0},       {11, 0, 0, 0},  {255, 0, 0, 0},  {257, 0, 0, 0},
        {1, 0x10000, 0, 1},   {2, 0x10000, 0, 1}, {0x10000, 0x10000, 0, 1},        {3, 3, 1, 2},
        {6, 6, 1, 4},         {7, 7, 0, 0},       {8, 8, 0, 0},   {9, 9, 0, 0},    {10, 10, 0, 0},
        {256, 4, 1, 2},
    };
    for (const auto& c : cases)
    {
        log.Clear();
        // Measuring from this length makes the count cover only the lines that this creation adds.
        const std::string before = log.Text();
        CShader* s = m.CreateShader(c.type, SHADERF_PS, "Name", nullptr);
        ASSERT_NE(s, nullptr) << c.type;
        EXPECT_EQ(s->dwType, c.dwType) << c.type;
        EXPECT_EQ(s->bLoaded, c.loaded) << c.type;
        EXPECT_EQ((int)CountOf(log.Text().substr(before.size()), "Could NOT load shader"), c.failures) << c.type;
        // Each shader is found through the hash by the flags it ended up with, which for type 256
        // differ from those passed.
        EXPECT_EQ(m.FindInHash(s->dwFlags), s) << c.type;
        m.DestroyShader(s);
    }
    EXPECT_EQ(m.dwShaderCount, 0u);
    EXPECT_EQ(m.dwVertexCount, 0u);

    // The pipeline shader is a vertex shader whatever flags it was given, and
    // names its two programs after its own name.
    log.Clear();
    CShader* p = m.CreateShader(256, SHADERF_PS, "Water", nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(dynamic_cast<CShaderPipeline*>(p), nullptr);
    // Although SHADERF_PS was passed, the pipeline shader is stored and hashed as SHADERF_VS and
    // appears once in the vertex list.
    EXPECT_EQ(p->dwFlags, (u32)SHADERF_VS);
    EXPECT_EQ(CountVertexNodes(m, p), 1);
    EXPECT_EQ(m.FindInHash(SHADERF_VS), p);
    // The program names are the shader's name with VS.vpo and PS.fpo appended: "Water" gives
    // WaterVS.vpo and WaterPS.fpo.
    EXPECT_NE(log.Text().find("Could NOT load shader WaterVS.vpo (SHADERF_VS)!"), std::string::npos);
    EXPECT_NE(log.Text().find("Could NOT load shader WaterPS.fpo (SHADERF_PS)!"), std::string::npos);
    // Its locations are all absent: there is no program.
    EXPECT_EQ(p->Uniforms.mWorld, -1);
    EXPECT_EQ(p->Uniforms.fSampleStrength, -1);
    EXPECT_EQ(p->Uniforms.Unused0, 0) << "the words that are not fetched keep 0";

    // A material shader logs once more at each load.
    CShader* mat = m.CreateShader(2, SHADERF_PS | SHADERF_MATERIAL, "Mat.fpo", nullptr);
    ASSERT_NE(mat, nullptr);
    log.Clear();
    const std::string before = log.Text();
    // Load returns 0 on failure, and the material shader adds exactly one failure line naming its
    // file and its flags in words.
    EXPECT_EQ(mat->Load(), 0u);
    EXPECT_EQ(CountOf(log.Text().substr(before.size()),
                      "Could NOT load shader Mat.fpo (SHADERF_PS | SHADERF_MATERIAL)!"),
              1u);
}

TEST_F(MasterTest, ChainsListsAndShadowFlags)
{
    CShader* a = m.CreateShader(0, SHADERF_PS, "First", "#define _X");
    CShader* b = m.CreateShader(5, SHADERF_PS, "Second", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->szName, "First");
    // The flags' own define comes first with two blank lines, then the extra text and a trailing
    // CRLF pair; these 17 and 4 characters are what the size test reckons with.
    EXPECT_STREQ(a->szDefines, "#define _PS\r\n\r\n\r\n#define _X\r\n\r\n");
    EXPECT_EQ(a->dwPasses, 1u);
    // a and b share SHADERF_PS and so one bucket; new nodes go in front, so the later b is found
    // first, while the creation list keeps a at its head and b at its tail.
    EXPECT_EQ(m.FindInHash(SHADERF_PS), b) << "the shader created last comes first in its bucket";
    EXPECT_EQ(m.GetShader(SHADERF_PS), b);
    EXPECT_EQ(m.pShadersHead, a);
    EXPECT_EQ(m.pShadersTail, b);
    EXPECT_EQ(m.dwVertexCount, 0u) << "pixel shaders are not in the vertex list";

    CShader* v = m.CreateShader(11, SHADERF_VS | SHADERF_INSTANCING, "V", nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(CountVertexNodes(m, v), 1);

    // The shadow flags are replaced by the current shadow flag.
    RenderState.dwShadowMode = 2;
    // With dwShadowMode 2, SetShadowFlag sets the global flag to SHADERF_SHADOW2, which creation
    // then applies.
    SetShadowFlag();
    EXPECT_EQ(dwShadowFlag, (u32)SHADERF_SHADOW2);
    CShader* s = m.CreateShader(0, SHADERF_PS | SHADERF_SHADOW | SHADERF_SHADOW3, "S", nullptr);
    ASSERT_NE(s, nullptr);
    // Both requested shadow bits are dropped and the current SHADERF_SHADOW2 put in their place,
    // and the hash uses the result.
    EXPECT_EQ(s->dwFlags, (u32)(SHADERF_PS | SHADERF_SHADOW2));
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW2), s);

    m.DestroyShader(b);
    EXPECT_EQ(m.FindInHash(SHADERF_PS), a) << "the other shader of the chain stays reachable";
    m.DestroyShader(v);
    EXPECT_EQ(m.dwVertexCount, 0u);
    EXPECT_EQ(m.FindInHash(SHADERF_VS | SHADERF_INSTANCING), nullptr);

    // A shader whose flags changed after it was indexed leaves no node behind.
    s->dwFlags = SHADERF_VS;
    // Destroying s after its flags changed must still unlink the node filed under the old flags;
    // the checks below show it gone and a still filed once.
    m.DestroyShader(s);
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW2), nullptr);
    EXPECT_EQ(CountHashNodes(m, a), 1);
    EXPECT_EQ(m.dwShaderCount, 1u);
    // The destructor deletes what is left.
}

TEST_F(MasterTest, NamesAndDefinesMustFit)
{
    // 259 characters is the longest name accepted; one more is refused with a log line giving the
    // length.
    const std::string longest(259, 'n'), tooLong(260, 'n');
    CShader* s = m.CreateShader(0, SHADERF_PS, longest.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->szName), longest);
    EXPECT_EQ(m.CreateShader(0, SHADERF_PS, tooLong.c_str(), nullptr), nullptr);
    EXPECT_NE(log.Text().find("shader name of 260 characters NOT accepted"), std::string::npos);

    // The flags' own defines plus extra defines: what exceeds the 1024-byte
    // field, or even the define buffer, is refused and logged.
    const std::string defines1k(1010, 'd'), defines5k(5000, 'd');
    // 1010 extra characters plus the 17 of the PS define and the 4 trailing ones make 1031, past
    // the 1023 the field holds; 5000 also overruns the define buffer and is logged by another
    // message.
    EXPECT_EQ(m.CreateShader(0, SHADERF_PS, "D", defines1k.c_str()), nullptr);
    EXPECT_NE(log.Text().find("define text of"), std::string::npos);
    EXPECT_EQ(m.CreateShader(0, SHADERF_PS, "D", defines5k.c_str()), nullptr);
    EXPECT_NE(log.Text().find("CreateShader: define text NOT accepted"), std::string::npos);
    // 1024 - 1 - 17 - 4 = 1002 characters, so the full text is exactly 1023 characters and the
    // terminator fills the last byte.
    const std::string fits(1024 - 1 - strlen("#define _PS\r\n\r\n\r\n") - 4, 'd');
    CShader* f = m.CreateShader(0, SHADERF_PS, "F", fits.c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(strlen(f->szDefines), 1023u);
    // Only s and f exist: the three refused calls left nothing in the master.
    EXPECT_EQ(m.dwShaderCount, 2u);
}

TEST_F(MasterTest, FindShaderNormalisesTheFlags)
{
    // The rows show the normalisation: a pixel shadow shader is found whatever else is asked; with
    // the normal-map switch at 0 the normal-map bit is ignored, so a shader stored with it is
    // missed; with the switch at 1 a material bit without light bits is ignored, but with
    // SHADERF_LIGHT1 the plain shader is not found.
    const struct
    {
        u32 stored;     // flags the shader is indexed with
        u32 asked;      // flags asked for
        u32 normalMaps; // render state's normal-map switch
        bool found;
    } cases[] = {
        {SHADERF_PSSHADOW, SHADERF_PSSHADOW | SHADERF_MATERIAL | SHADERF_LIGHT1, 0, true},
        {SHADERF_PSSHADOW, 0x80000001u, 1, true},
        {SHADERF_PS, SHADERF_PS | SHADERF_NORMALMAP, 0, true},
        {SHADERF_PS | SHADERF_MATERIAL, SHADERF_PS | SHADERF_MATERIAL | SHADERF_NORMALMAP, 0, true},
        {SHADERF_PS | SHADERF_NORMALMAP, SHADERF_PS | SHADERF_NORMALMAP | SHADERF_MATERIAL, 1, true},
        {SHADERF_PS | SHADERF_NORMALMAP | SHADERF_MATERIAL | SHADERF_LIGHT2,
         SHADERF_PS | SHADERF_NORMALMAP | SHADERF_MATERIAL | SHADERF_LIGHT2, 1, true},
        {SHADERF_PS | SHADERF_NORMALMAP, SHADERF_PS | SHADERF_NORMALMAP, 0, false},
        {SHADERF_PS, SHADERF_PS | SHADERF_MATERIAL, 1, true},
        {SHADERF_PS, SHADERF_PS | SHADERF_MATERIAL | SHADERF_LIGHT1, 1, false},
    };
    for (const auto& c : cases)
    {
        RenderState.dwNormalMaps = c.normalMaps;
        CShader* s = m.CreateShader(0, c.stored, "Lit", nullptr);
        ASSERT_NE(s, nullptr);
        const u32 count = m.dwShaderCount;
        CShader* found = m.FindShader(c.asked, "Lit", nullptr);
        EXPECT_EQ(found == s, c.found) << std::hex << c.stored << " " << c.asked;
        EXPECT_EQ(m.GetShader(c.asked) == s, c.found) << std::hex << c.stored << " " << c.asked;
        // A miss makes a material shader, which does not load and is given back.
        EXPECT_EQ(m.dwShaderCount, count);
        m.DestroyShader(s);
    }
    // Names are compared exactly.
    CShader* s = m.CreateShader(0, SHADERF_PS, "First", nullptr);
    EXPECT_EQ(m.FindShader(SHADERF_PS, "First", nullptr), s);
    EXPECT_EQ(m.FindShader(SHADERF_PS, "first", nullptr), nullptr) << "the fallback shader";
    EXPECT_EQ(m.dwShaderCount, 1u);
}

TEST_F(MasterTest, ReloadKeepsTheObjectsAndReindexes)
{
    // Setting the shadow flag before creation lets s keep SHADERF_SHADOW in its flags and its hash
    // node.
    dwShadowFlag = SHADERF_SHADOW;
    CShader* s = m.CreateShader(0, SHADERF_PS | SHADERF_SHADOW, "Shadowed", "#define _EXTRA");
    CShader* other = m.CreateShader(0, SHADERF_VS, "Other", nullptr);
    ASSERT_NE(s, nullptr);
    dwShadowFlag = SHADERF_SHADOW3;
    // Reloading under mask 0xE000 swaps the shadow bit for the now current SHADERF_SHADOW3 and
    // refiles s, leaving no node under the old flags.
    m.ReloadShaders(0, 0xE000);
    EXPECT_EQ(s->dwFlags, (u32)(SHADERF_PS | SHADERF_SHADOW3));
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW3), s);
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW), nullptr);
    EXPECT_EQ(CountHashNodes(m, s), 1);
    // The defines are rebuilt from the new flags alone.
    EXPECT_STREQ(s->szDefines, BuildShaderDefines(SHADERF_PS | SHADERF_SHADOW3)) << "extra defines are not kept";
    EXPECT_EQ(other->dwFlags, (u32)SHADERF_VS) << "outside the mask";
    EXPECT_EQ(m.FindInHash(SHADERF_VS), other);
    m.ResetShaders();
    EXPECT_EQ(m.FindInHash(SHADERF_PS | SHADERF_SHADOW3), s);
}

namespace
{
// With dwPasses 2 and each BeginPass setting three sub-passes, a run should call the draw callback
// 2 x 3 = 6 times, with BeginPass and EndPass twice each.
class PassCounter : public CShader
{
public:
    PassCounter() : CShader(nullptr, 0, "passes", nullptr) { dwPasses = 2; }
    void BeginPass() override
    {
        dwSubPasses = 3;
        // The sub-pass index restarts at 0 for each pass; the pass index itself is left to the
        // master.
        dwSubPass = 0;
        ++begins;
    }
    void EndPass() override { ++ends; }
    int begins = 0, ends = 0;
};

// a counts calls and b gains 10 per call, so six calls leave 6 and 60, showing both pointers are
// passed through unchanged.
void CountCall(void* a, void* b)
{
    ++*(int*)a;
    *(int*)b += 10;
}
} // namespace

TEST_F(MasterTest, PassLoopAndCurrentShader)
{
    PassCounter* p = new PassCounter();
    // A type-0 shader needs no name; created first, it heads the list and is what GetCurrentShader
    // and FindShaderByType return when nothing else matches.
    CShader* base = m.CreateShader(0, 0, nullptr, nullptr);
    // The master owns what it lists: put the counter in through the hash
    // and list by destroying a stand-in would be clumsy; run it directly.
    int calls = 0, sum = 0;
    // p is never listed in the master, so the test deletes it itself; the run returns 0 and leaves
    // no current shader.
    EXPECT_EQ(m.RunShader(p, CountCall, &calls, &sum), 0u);
    EXPECT_EQ(p->begins, 2);
    EXPECT_EQ(p->ends, 2);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(sum, 60);
    EXPECT_EQ(m.pCurrent, nullptr);
    // The pass index is not reset: a second run draws nothing.
    m.RunShader(p, CountCall, &calls, &sum);
    EXPECT_EQ(calls, 6);
    delete p;

    EXPECT_EQ(m.GetCurrentShader(), base) << "the first shader when none is current";
    CShader* blur = m.CreateShader(6, SHADERF_PS, "Blur", nullptr);
    m.SetCurrentShader(blur);
    EXPECT_EQ(m.GetCurrentShader(), blur);
    m.ClearCurrentShader();
    EXPECT_EQ(m.FindShaderByType(6), blur);
    EXPECT_EQ(m.FindShaderByType(42), base);
    // FindShaderByType also accepts a listed shader's address in place of a type code; an unlisted
    // address gives the first shader.
    EXPECT_EQ(m.FindShaderByType((uintptr_t)blur), blur);
    int notAShader = 0;
    EXPECT_EQ(m.FindShaderByType((uintptr_t)&notAShader), base) << "an address that is no shader is not used";
    EXPECT_EQ(CShaderMaster::GetShaderFlags(blur), (u32)SHADERF_PS);
    EXPECT_EQ(CShaderMaster::GetShaderFlags(nullptr), 0u);
    // RunShader(0) runs the first shader; its EndPass does nothing.
    EXPECT_EQ(m.RunShader(nullptr, nullptr, nullptr, nullptr), 0u);
    // The base shader has one pass, so one run leaves its pass index at 1.
    EXPECT_EQ(base->dwPass, 1u);
    // Uniform updates of a shader without a program write nothing.
    EXPECT_EQ(m.UpdateShaderMatrices(nullptr), SHADER_E_FAIL);
    EXPECT_EQ(m.UpdateShaderMatrices(blur), 0u);
}

TEST_F(MasterTest, LibraryOfTheBuiltinTable)
{
    m.bInitialised = 1;
    EXPECT_EQ(m.BuildLibrary(), 1u);
    // Four built-in entries: two instanced vertex shaders, plain and shadow, then the pixel and
    // pixel-shadow shaders, which is why two land in the vertex list.
    ASSERT_EQ(m.dwLibraryCount, 4u);
    EXPECT_NE(log.Text().find("Building shader library (4 entries)..."), std::string::npos);
    const u32 flags[4] = {SHADERF_VS | SHADERF_INSTANCING, SHADERF_VSSHADOW | SHADERF_INSTANCING, SHADERF_PS,
                          SHADERF_PSSHADOW};
    for (u32 i = 0; i < 4; ++i)
    {
        const tagSHADERLIBENTRY& e = pShaderLibrary[i];
        EXPECT_EQ(e.dwFlags, flags[i]);
        EXPECT_STREQ(e.szName, i < 2 ? "BasicVS.vpo" : "BasicPS.fpo");
        ASSERT_NE(e.pShader, nullptr);
        EXPECT_EQ(e.pShader->dwType, 0x10000u) << "a material shader";
        EXPECT_EQ(e.pShader->bLoaded, 0u);
    }
    EXPECT_EQ(m.dwShaderCount, 4u);
    EXPECT_EQ(m.dwVertexCount, 2u);
    m.Release();
    EXPECT_EQ(pShaderLibrary, nullptr);
    EXPECT_EQ(m.dwLibraryCount, 0u);
}

TEST_F(MasterTest, LibraryOfEveryPermutation)
{
    m.bInitialised = 1;
    m.dwLibraryMode = 1;
    m.BuildLibrary();
    // 64 vertex variants (six option bits, all set at index 63), 4 vertex-shadow variants (two
    // bits, both set at index 67), one pixel, one pixel-shadow, then 1024 more: 1094 in all.
    ASSERT_EQ(m.dwLibraryCount, 64u + 4u + 1u + 1u + 1024u);
    EXPECT_NE(log.Text().find("Building shader library (1094 entries)..."), std::string::npos);
    EXPECT_EQ(pShaderLibrary[0].dwFlags, (u32)SHADERF_VS);
    EXPECT_EQ(pShaderLibrary[1].dwFlags, (u32)(SHADERF_VS | SHADERF_INSTANCING));
    EXPECT_EQ(pShaderLibrary[63].dwFlags, (u32)(SHADERF_VS | SHADERF_INSTANCING | SHADERF_SKINNINGINV |
                                               SHADERF_LIGHTMAP | SHADERF_NORMALMAP | SHADERF_TEXCOORDSGEN |
                                               SHADERF_REFRACTION));
    EXPECT_EQ(pShaderLibrary[64].dwFlags, (u32)SHADERF_VSSHADOW);
    EXPECT_EQ(pShaderLibrary[67].dwFlags, (u32)(SHADERF_VSSHADOW | SHADERF_INSTANCING | SHADERF_SKINNINGINV));
    EXPECT_EQ(pShaderLibrary[68].dwFlags, (u32)SHADERF_PS);
    EXPECT_EQ(pShaderLibrary[69].dwFlags, (u32)SHADERF_PSSHADOW);
    ASSERT_NE(pShaderLibrary[1093].pShader, nullptr);
    // The entry records SHADERF_SHADOW, but its shader takes the current shadow flag, which SetUp
    // left at 0.
    EXPECT_EQ(pShaderLibrary[1093].dwFlags & SHADERF_SHADOW, (u32)SHADERF_SHADOW);
    EXPECT_EQ(pShaderLibrary[1093].pShader->dwFlags & SHADERF_SHADOW, 0u)
        << "the shadow flag gives way to the current one";
    EXPECT_EQ(m.dwShaderCount, 1094u);
    for (const tagSHADERPERMS& l : ShaderPermutations)
    {
        EXPECT_EQ(l.dwCount, 0u) << "the flag arrays are freed";
        EXPECT_EQ(l.pFlags, nullptr);
    }
}

TEST_F(MasterTest, LibraryReadsTheShadersSection)
{
    m.bInitialised = 1;
    const std::string longName(300, 'x');
    // Foo.VPO, with an upper-case extension, and Bar.fpo are accepted; Baz.txt, the 304-character
    // name and the line without a flag word are not; the hex word becomes the flags, 40000000
    // giving SHADERF_PS.
    const std::string ini = "[Shaders]\r\nA=Foo.VPO 10000001\r\nB=Bar.fpo 40000000\r\nC=Baz.txt 40000000\r\n"
                            "D=" + longName + ".vpo 10000000\r\nE=NoFlags.fpo\r\n";
    m.Ini.ParseText((const u8*)ini.data(), (u32)ini.size());
    // The announced total is the parsed line count plus the four built-in entries, whether or not
    // a line yields a shader.
    const u32 lines = m.Ini.pLines->dwCount;
    m.BuildLibrary();
    EXPECT_NE(log.Text().find("Building shader library (" + std::to_string(lines + 4) + " entries)..."),
              std::string::npos);
    // The .vpo and .fpo names make material shaders of types 1 and 2, which
    // do not load but stay listed; the other name, the line without flags
    // and a name too long for its field make none.
    std::vector<std::string> names;
    for (CShader* sh = m.pShadersHead; sh; sh = sh->pNext)
        names.push_back(sh->szName);
    // The four built-in shaders come first, then Foo.VPO and Bar.fpo in file order.
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[4], "Foo.VPO");
    EXPECT_EQ(names[5], "Bar.fpo");
    EXPECT_EQ(m.pShadersTail->dwFlags, (u32)SHADERF_PS);
    EXPECT_EQ(log.Text().find(longName.substr(0, 100)), std::string::npos);
}

TEST_F(MasterTest, LightFlags)
{
    const struct
    {
        // The rows show the rules: with per-pixel lighting the count is capped at max and the
        // pixel flag further at two (5 of 5 gives SHADERF_LIGHT5 and SHADERF_LIGHT2); without it
        // both follow max; zero lights or a max of 0 give no flag.
        u32 count, max, perPixel, vs, ps;
    } cases[] = {
        {0, 4, 1, 0, 0},
        {1, 4, 1, SHADERF_LIGHT1, SHADERF_LIGHT1},
        {5, 5, 1, SHADERF_LIGHT5, SHADERF_LIGHT2},
        {3, 2, 1, SHADERF_LIGHT2, SHADERF_LIGHT2},
        {1, 4, 0, SHADERF_LIGHT4, SHADERF_LIGHT4},
        {2, 0, 1, 0, 0},
    };
    for (const auto& c : cases)
    {
        RenderState.dwLightCount = c.count;
        RenderState.dwMaxLights = c.max;
        RenderState.bPixelLighting = c.perPixel;
        // Both outputs start at 1, so the rows show they are always written, zero included.
        u32 vs = 1, ps = 1;
        CShaderMaster::GetLightFlags(&vs, &ps);
        EXPECT_EQ(vs, c.vs) << c.count << " of " << c.max << " pp " << c.perPixel;
        EXPECT_EQ(ps, c.ps) << c.count << " of " << c.max << " pp " << c.perPixel;
    }
}

TEST_F(MasterTest, OutsideCompilerRunsWithoutAShell)
{
    fileskit::TempDir dir;
    // The compiler runs in Data/Shaders below the application directory, so that folder is made
    // and szAppDir is pointed at the temporary directory, with a trailing slash.
    const std::string shaders = dir.path + "/Data/Shaders";
    ASSERT_TRUE(MakeDirs((shaders + "/").c_str()));
    SafeCopy(OSEnv.szAppDir, sizeof(OSEnv.szAppDir), (dir.path + "/").c_str());
    // The words go to the tool as they are: the semicolon is no shell's.
    EXPECT_EQ(CShaderMaster::RunShaderCompiler("echo \"one two\";three"), 0);
    EXPECT_NE(log.Text().find("one two;three"), std::string::npos);
    EXPECT_EQ(CShaderMaster::RunShaderCompiler("pwd"), 0);
    EXPECT_NE(log.Text().find(shaders), std::string::npos) << "it runs in Data/Shaders";
    // The tool's exit code is returned as it is, and its error output is logged with its standard
    // output.
    EXPECT_EQ(CShaderMaster::RunShaderCompiler("sh -c \"echo to-error >&2; exit 3\""), 3);
    EXPECT_NE(log.Text().find("to-error"), std::string::npos) << "the error output is logged too";
    // A program that cannot be started and an empty command both give 2.
    EXPECT_EQ(CShaderMaster::RunShaderCompiler("/nonexistent/compiler -x"), 2);
    EXPECT_EQ(CShaderMaster::RunShaderCompiler(""), 2);
    // Clearing szAppDir keeps the temporary path from reaching later tests.
    OSEnv.szAppDir[0] = 0;
}
