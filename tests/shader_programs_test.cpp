// Every program the shader master builds (the built-in programs and the
// bloom's four passes that its Init makes), under each render option that
// changes the text: the texts exactly as the engine hands them to GL are
// taken on their way in and checked by the reference compiler as GLSL ES
// 1.00, and every program links on Mesa.
#include "FrameTestUtil.h"
#include "GLIntercept.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"
#include "Render/ShaderMaster.h"
#include "Render/ShaderPost.h"

#include <gtest/gtest.h>


#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

using namespace frametest;

namespace
{
bool g_capture = false;
std::map<GLuint, GLenum> g_stage;
std::set<std::pair<GLenum, std::string>> g_texts;
} // namespace

extern "C" {
GLuint GL_APIENTRY glCreateShader(GLenum type)
{
    static auto f = RealGL<GLuint (*)(GLenum)>("glCreateShader");
    GLuint s = f(type);
    g_stage[s] = type;
    return s;
}

void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths)
{
    static auto f = RealGL<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    if (g_capture && strings)
    {
        std::string text;
        for (GLsizei i = 0; i < count; ++i)
            text += lengths && lengths[i] >= 0 ? std::string(strings[i], (size_t)lengths[i]) : std::string(strings[i]);
        g_texts.insert({g_stage[shader], text});
    }
    f(shader, count, strings, lengths);
}
}

namespace
{
class ProgramsTest : public RendererFixture
{
};

struct tagOPTIONS
{
    u32 instancing, lighting, specular, fresnel, fog, alphaKill, pixelLighting;
};

void ApplyOptions(const tagOPTIONS& o)
{
    RenderState.bInstancing = o.instancing;
    RenderState.bLighting = o.lighting;
    RenderState.bSpecular = o.specular;
    RenderState.bFresnel = o.fresnel;
    bFog = o.fog;
    RenderState.bAlphaTestAllowed = o.alphaKill;
    RenderState.bPixelLighting = o.pixelLighting;
}
} // namespace

TEST_F(ProgramsTest, EveryProgramCompilesAsEs100AndLinks)
{
    StartRenderer(32, 32);
    if (!started)
        return;
    if (system("command -v glslangValidator >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "glslangValidator missing (glslang-tools)";
    const tagRENDERSTATE saved = RenderState;
    const u32 savedFog = bFog;
    // The defaults, each option turned over alone, everything off and on.
    const tagOPTIONS base = {0, 1, 0, 0, 0, 0, 0};
    std::vector<tagOPTIONS> sets = {base, {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0}};
    for (int i = 0; i < 7; ++i)
    {
        tagOPTIONS o = base;
        u32* fields = &o.instancing;
        fields[i] ^= 1;
        sets.push_back(o);
    }
    g_texts.clear();
    g_capture = true;
    for (const tagOPTIONS& o : sets)
    {
        ApplyOptions(o);
        log.Clear();
        ASSERT_EQ(pShaderMaster->Init(nullptr), 1u);
        // The 3D world's programs link when first used: here at once.
        EXPECT_EQ(glpSkinning.dwProgram, 0u) << "skinning linked before it was used";
        EXPECT_EQ(glpTerrain.dwProgram, 0u) << "terrain linked before it was used";
        for (tagGLPROGRAM* p : {&glpBasic, &glpSkinning, &glpTerrain, &glpSprite})
            EXPECT_TRUE(LinkPendingProgram(p)) << "options " << o.instancing << o.lighting << o.specular << o.fresnel
                                               << o.fog << o.alphaKill << o.pixelLighting;
        CShaderBloom* bloom = dynamic_cast<CShaderBloom*>(pPostEffectShader);
        ASSERT_NE(bloom, nullptr);
        // The passes link when they first run: here at once.
        for (tagGLPROGRAM& p : bloom->Programs)
        {
            EXPECT_EQ(p.dwProgram, 0u) << "bloom pass linked before it ran";
            EXPECT_TRUE(LinkPendingProgram(&p)) << "bloom pass";
        }
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    }
    g_capture = false;
    RenderState = saved;
    bFog = savedFog;
    EXPECT_EQ(pShaderMaster->dwShaderCount, 2u) << "the base shader and one bloom: a rebuild replaces the bloom";

    // Each distinct text once, as its own file.
    TempFolder tmp;
    std::string files;
    int n = 0;
    for (const auto& t : g_texts)
    {
        const std::string path = tmp / ("s" + std::to_string(++n) + (t.first == GL_VERTEX_SHADER ? ".vert" : ".frag"));
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fprintf(f, "#version 100\n%s\n", t.second.c_str());
        fclose(f);
        files += " '" + path + "'";
    }
    // 4 programs' stages of two lighting defines and the bloom's 4 passes,
    // with the option headers: far more than a handful.
    EXPECT_GE(n, 40);
    const std::string out = tmp / "glslang.out";
    int rc = system(("glslangValidator" + files + " >'" + out + "' 2>&1").c_str());
    std::string report;
    if (FILE* f = fopen(out.c_str(), "rb"))
    {
        char buf[4096];
        size_t got = fread(buf, 1, sizeof(buf) - 1, f);
        buf[got] = 0;
        report = buf;
        fclose(f);
    }
    EXPECT_EQ(rc, 0) << report;
}
