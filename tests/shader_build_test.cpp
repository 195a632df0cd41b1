// Shader build: the define texts, the option header, compiling and linking
// from source files with their error paths, and every built-in program and
// bloom pass linked on Mesa with every define combination the engine makes.
#include "GLContext.h"
#include "RenderTestLog.h"
#include "Render/RenderDevice.h"
#include "Render/RenderState.h"
#include "Render/ShaderBuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
// The options that reach the header, as the render state holds them.
void SetOptions(u32 bits)
{
    // Bits 2 and 4 are inverted, so bits 0 gives lighting and specular on with instancing,
    // Fresnel, fog and alpha test off; 2|4|16 (22) turns lighting and specular off and fog on.
    RenderState.bInstancing = (bits & 1) != 0;
    RenderState.bLighting = (bits & 2) == 0; // bit set: lighting off
    RenderState.bSpecular = (bits & 4) == 0; // bit set: specular off
    RenderState.bFresnel = (bits & 8) != 0;
    bFog = (bits & 16) != 0;
    RenderState.bAlphaTestAllowed = (bits & 32) != 0;
}

// A unique folder for one test's source files, removed with everything in it when the fixture
// goes.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/zumr-shader-XXXXXX";
        if (mkdtemp(tmpl))
            m_dir = tmpl;
    }
    ~TempDir()
    {
        // The path is single-quoted so the shell takes it as one word.
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", m_dir.c_str());
    }
    std::string Write(const std::string& name, const std::string& text) const
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed to the compiler.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string m_dir;
};

// Number of live GL shader objects among the first names.
int LiveShaders()
{
    int n = 0;
    // Probes GL names 1 to 1999 one by one; comparing the count before and after a build shows
    // whether failed or deleted programs left shader stages behind.
    for (GLuint i = 1; i < 2000; ++i)
        n += glIsShader(i) ? 1 : 0;
    return n;
}

// A minimal pair: the vertex stage feeds vPosition into vColour, and the pixel stage reads vColour
// and the uniform LightCtrl, so a link of the two has a LightCtrl location and no other engine
// uniform.
const char* kVS = "attribute vec4 vPosition;\nvarying vec4 vColour;\n"
                  "void main() { vColour = vPosition; gl_Position = vPosition; }\n";
const char* kPS = "precision mediump float;\nvarying vec4 vColour;\nuniform vec4 LightCtrl;\n"
                  "void main() { gl_FragColor = vColour * LightCtrl; }\n";

class ShaderBuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The 16 x 16 context is made before the render state is touched.
        GL_CONTEXT_OR_SKIP(ctx, 16, 16);
        // Zeroing and then re-applying the defaults gives every test the same render state,
        // whatever an earlier test left in it.
        memset(&RenderState, 0, sizeof(RenderState));
        InitRenderDefaults();
    }
    GLContext ctx;
    RenderTestLog log;
    TempDir dir;
};
} // namespace

TEST(ShaderDefines, TextsFromFlagWords)
{
    // Each define line ends in CR LF and the text always ends in two more, so even 0 gives the
    // blank tail.
    EXPECT_STREQ(BuildShaderDefines(SHADERF_PS | SHADERF_SFXPASS1),
                 "#define _PS\r\n#define _SFXPASS1\r\n\r\n\r\n");
    EXPECT_STREQ(BuildShaderDefines(0), "\r\n\r\n");
    EXPECT_STREQ(BuildShaderDefines(SHADERF_INSTANCING | SHADERF_LIGHTMAP | SHADERF_DETAILMAP),
                 "#define _DETAILMAP\r\n#define _LIGHTMAP\r\n#define _INSTANCING\r\n\r\n\r\n")
        << "descending table order, where LIGHTMAP stands before DETAILMAP";
    // Setting every bit takes in every table entry: 599 characters.
    EXPECT_EQ(strlen(BuildShaderDefines(0xFFFFFFFFu)), 599u) << "every flag of the table";
    EXPECT_STREQ(DescribeShaderFlags(SHADERF_PS | SHADERF_SFXPASS1), "SHADERF_PS | SHADERF_SFXPASS1");
    EXPECT_STREQ(DescribeShaderFlags(0), "");
    EXPECT_STREQ(DescribeShaderFlags(SHADERF_VS), "SHADERF_VS");
    // An entry whose mask is zero never matches, so no name is added for it even with all bits
    // set.
    EXPECT_EQ(strstr(DescribeShaderFlags(0xFFFFFFFFu), "LIGHT0"), nullptr) << "a zero mask never matches";
}

TEST(ShaderDefines, OptionHeader)
{
    memset(&RenderState, 0, sizeof(RenderState));
    char header[SHADER_HEADER_SIZE];
    // 2|4|16: lighting off, specular off, fog on; the other options stay off.
    SetOptions(2 | 4 | 16); // lighting off, specular off, fog on
    ASSERT_TRUE(BuildShaderHeader(nullptr, header, sizeof(header)));
    EXPECT_STREQ(header, "#define _NOLIGHT\n#define _NOSPECULAR\n#define _FOG\n");
    SetOptions(1 | 8 | 32); // instancing, Fresnel, alpha kill; lighting and specular on
    ASSERT_TRUE(BuildShaderHeader("#define _VSL", header, sizeof(header)));
    EXPECT_STREQ(header, "#define _VSL\n#define _INSTANCING\n#define _FRESNEL\n#define _ALPHAKILL\n");
    // Every flag and every option fit the header.
    SetOptions(1 | 2 | 4 | 8 | 16 | 32);
    std::string all = BuildShaderDefines(0xFFFFFFFFu);
    ASSERT_TRUE(BuildShaderHeader(all.c_str(), header, sizeof(header)));
    // With all six bits every option line appears: 17 + 20 + 13 + 20 + 17 + 19 = 106 characters of
    // option lines, plus the line feed after the define text, gives 107.
    EXPECT_EQ(strlen(header), all.size() + 107) << "a line feed and the six option lines";
    // Too long: refused, nothing written past the buffer.
    std::string huge(1100, 'x');
    // 1100 characters cannot fit SHADER_HEADER_SIZE; the header must come back as an empty string
    // rather than a cut one.
    EXPECT_FALSE(BuildShaderHeader(huge.c_str(), header, sizeof(header)));
    EXPECT_STREQ(header, "");
    // bFog lives outside RenderState, so the memset above never clears it; it is reset here for
    // the tests that follow.
    bFog = 0;
}

TEST_F(ShaderBuild, SourceEndings)
{
    // The last character stays when the file has no line break; a trailing
    // "\n" or "\r\n" goes.
    const std::string body = "attribute vec4 vPosition;\nvoid main() { gl_Position = vPosition; }";
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
    };
    // A file with no text, or only a line feed, must fail the compile and log an error.
    const Case cases[] = {
        {"nolf.gl", body, true},
        {"lf.gl", body + "\n", true},
        {"crlf.gl", body + "\r\n", true},
        {"empty.gl", "", false},
        {"lfonly.gl", "\n", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        // No define text is passed, so only the option header precedes the file.
        GLuint s = CompileShaderSource(GL_VERTEX_SHADER, dir.Write(c.name, c.text).c_str(), nullptr);
        EXPECT_EQ(s != 0, c.ok);
        EXPECT_EQ(log.Errors().empty(), c.ok);
        if (s)
            glDeleteShader(s);
    }
}

TEST_F(ShaderBuild, CompileErrorsAreLoggedAtLevelZero)
{
    std::string bad = dir.Write("bad.gl", "void main() { gl_Position = undefined_thing; }\n");
    GLuint s = CompileShaderSource(GL_VERTEX_SHADER, bad.c_str(), "#define _VSL");
    EXPECT_EQ(s, 0u);
    ASSERT_EQ(log.Errors().size(), 1u);
    const std::string& msg = log.Errors()[0];
    // An error message starts with a line feed, "Shader error!", the file path and the define
    // text, each on its own line, and the GL info log comes after.
    const std::string head = "\nShader error!\n" + bad + "\n#define _VSL\n";
    EXPECT_EQ(msg.rfind(head, 0), 0u) << msg;
    EXPECT_GT(msg.size(), head.size()) << "the GL info log follows";
    EXPECT_NE(log.Text().find("Shader error!"), std::string::npos);

    log.Clear();
    EXPECT_EQ(CompileShaderSource(GL_VERTEX_SHADER, "Data/Shaders/NoSuchFile.gl", nullptr), 0u);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0], "\nShader error!\nData/Shaders/NoSuchFile.gl\nCould NOT load file!");

    // A define text the header cannot hold fails the compile.
    log.Clear();
    std::string good = dir.Write("good.gl", kVS);
    std::string huge = "#define _X " + std::string(1100, '1');
    EXPECT_EQ(CompileShaderSource(GL_VERTEX_SHADER, good.c_str(), huge.c_str()), 0u);
    EXPECT_EQ(log.Errors().size(), 1u);

    // Text from the file or GL is never a format.
    log.Clear();
    // Format specifiers in the file name, its text and the define text must come out literally in
    // the message.
    std::string fmt = dir.Write("fmt%s%n.gl", "%s%n%s\n");
    EXPECT_EQ(CompileShaderSource(GL_VERTEX_SHADER, fmt.c_str(), "%s%n"), 0u);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("fmt%s%n.gl\n%s%n\n"), std::string::npos);
}

TEST_F(ShaderBuild, LinkPathsAndRecord)
{
    std::string vs = dir.Write("vs.gl", kVS);
    std::string ps = dir.Write("ps.gl", kPS);
    std::string badPs = dir.Write("badps.gl", "precision mediump float;\nvoid main() { gl_FragColor = nope; }\n");
    // Reads a varying the vertex stage never declares: compiles, fails to link.
    std::string unlinkable =
        dir.Write("unlinkable.gl", "precision mediump float;\nvarying vec4 vOther;\nvoid main() { gl_FragColor = vOther; }\n");

    // The count before any build, which every failed or deleted link must return to.
    int before = LiveShaders();
    tagGLPROGRAM p;
    memset(&p, 0, sizeof(p));
    // A sentinel location: a failed link must leave the record's locations as they were.
    p.LightCtrl = 12345;
    LinkShaderProgram(&p, vs.c_str(), badPs.c_str(), nullptr);
    EXPECT_EQ(p.dwProgram, 0u);
    EXPECT_EQ(p.LightCtrl, 12345) << "locations are kept without a program";
    EXPECT_EQ(LiveShaders(), before) << "the vertex stage is deleted";
    ASSERT_EQ(log.Errors().size(), 1u);

    log.Clear();
    LinkShaderProgram(&p, vs.c_str(), unlinkable.c_str(), "#define _VSL");
    EXPECT_EQ(p.dwProgram, 0u);
    EXPECT_EQ(LiveShaders(), before);
    ASSERT_EQ(log.Errors().size(), 1u);
    // A link error names both stage files and the define text before GL's log.
    const std::string head = "\nProgram error!\n" + vs + "\n" + unlinkable + "\n#define _VSL\n";
    EXPECT_EQ(log.Errors()[0].rfind(head, 0), 0u) << log.Errors()[0];

    log.Clear();
    // The current program is read before and after a good link, so the two can be compared.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    LinkShaderProgram(&p, vs.c_str(), ps.c_str(), nullptr);
    ASSERT_NE(p.dwProgram, 0u);
    EXPECT_TRUE(log.Errors().empty());
    GLint after = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &after);
    EXPECT_EQ(after, current) << "linking does not make the program current";
    EXPECT_EQ(p.LightCtrl, glGetUniformLocation(p.dwProgram, "LightCtrl"));
    EXPECT_NE(p.LightCtrl, -1);
    // Uniforms the source never declares keep location -1.
    EXPECT_EQ(p.mWorldView, -1);
    EXPECT_EQ(p.LightInfo[7].Attenuation, -1);
    // vPosition gets slot 0 from the fixed attribute slots.
    EXPECT_EQ(glGetAttribLocation(p.dwProgram, "vPosition"), 0);

    // Rebuilding the record gives its previous program back.
    GLuint old = p.dwProgram;
    // Linking into a record that already holds a program deletes the old one.
    LinkShaderProgram(&p, vs.c_str(), ps.c_str(), nullptr);
    EXPECT_NE(p.dwProgram, 0u);
    EXPECT_FALSE(glIsProgram(old));
    DeleteShaderProgram(&p);
    EXPECT_EQ(p.dwProgram, 0u);
    EXPECT_EQ(LiveShaders(), before) << "the stages went with the program";
}

namespace
{
// Active attributes must sit in their fixed slots.
void ExpectAttribSlots(GLuint program, const std::string& what)
{
    // Slot table by attribute name; every active attribute must be in it and must sit at its slot.
    std::map<std::string, GLint> table;
    for (const tagATTRIBSLOT& a : ShaderAttribSlots)
        table[a.szName] = (GLint)a.dwSlot;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    EXPECT_GT(count, 0) << what;
    for (GLint i = 0; i < count; ++i)
    {
        char name[64];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        // Names are read into a 64-character buffer.
        glGetActiveAttrib(program, (GLuint)i, sizeof(name), &len, &size, &type, name);
        auto it = table.find(name);
        ASSERT_NE(it, table.end()) << what << ": attribute " << name << " is not in the slot table";
        EXPECT_EQ(glGetAttribLocation(program, name), it->second) << what << ": " << name;
    }
}
} // namespace

TEST_F(ShaderBuild, EveryBuiltinProgramWithEveryOption)
{
    struct Prog
    {
        const char *name, *vs, *ps;
    };
    const Prog progs[] = {
        {"Basic", "Data/Shaders/BasicVS.gl", "Data/Shaders/BasicPS.gl"},
        {"Skinning", "Data/Shaders/SkinningVS.gl", "Data/Shaders/BasicPS.gl"},
        {"Terrain", "Data/Shaders/TerrainVS.gl", "Data/Shaders/TerrainPS.gl"},
        {"Sprite", "Data/Shaders/SpriteVS.gl", "Data/Shaders/SpritePS.gl"},
    };
    // Both stage defines, all 64 option combinations and the four programs: 512 links.
    for (int psl = 0; psl < 2; ++psl)
        for (u32 bits = 0; bits < 64; ++bits)
        {
            SetOptions(bits);
            // Bit 2 set means lighting off, so unlit is true when lights are off.
            const bool instancing = bits & 1, unlit = bits & 2, fog = bits & 16;
            for (const Prog& pr : progs)
            {
                const std::string what = std::string(pr.name) + (psl ? " _PSL" : " _VSL") + " options " +
                                         std::to_string(bits);
                tagGLPROGRAM p;
                memset(&p, 0, sizeof(p));
                LinkShaderProgram(&p, pr.vs, pr.ps, psl ? "#define _PSL" : "#define _VSL");
                ASSERT_NE(p.dwProgram, 0u) << what << (log.Errors().empty() ? "" : log.Errors().back());
                ExpectAttribSlots(p.dwProgram, what);
                EXPECT_NE(p.mProjection, -1) << what;
                // Instanced builds drop the mWorldView uniform and take vTexCoord2 instead.
                EXPECT_EQ(p.mWorldView != -1, !instancing) << what;
                if (instancing)
                {
                    EXPECT_NE(glGetAttribLocation(p.dwProgram, "vTexCoord2"), -1) << what;
                }
                EXPECT_EQ(p.vFogData != -1, fog) << what;
                EXPECT_EQ(p.vFogColor != -1, fog) << what;
                const std::string name = pr.name;
                if (name == "Basic" || name == "Skinning")
                {
                    EXPECT_NE(p.sDiffuse, -1) << what;
                    EXPECT_EQ(p.LightInfo[0].Direction != -1, !unlit) << what;
                    // LightCtrl stays active when lighting is on or the alpha-kill bit 32 is set.
                    EXPECT_EQ(p.LightCtrl != -1, !unlit || (bits & 32)) << what;
                }
                if (name == "Skinning")
                {
                    EXPECT_NE(p.mBones, -1) << what;
                    for (int b = 0; b < 16; ++b)
                        EXPECT_NE(p.mBonesAt[b], -1) << what << " bone " << b;
                }
                if (name == "Terrain")
                {
                    for (GLint loc : {p.vFeatures, p.sRoughColor, p.sRoughLightMap, p.sRoughSplatMap, p.sDetail1,
                                      p.sDetail2, p.sDetail3, p.sDetail4})
                        EXPECT_NE(loc, -1) << what;
                    // The terrain normal map is used only with _PSL and with lighting on.
                    EXPECT_EQ(p.sRoughNormalMap != -1, psl && !unlit) << what;
                }
                if (name == "Sprite")
                {
                    EXPECT_NE(p.sDiffuse, -1) << what;
                }
                DeleteShaderProgram(&p);
            }
        }
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    // Back to the default options, so later tests build with lighting and specular on and fog off.
    SetOptions(0);
}

TEST_F(ShaderBuild, EveryBloomPassWithEveryOption)
{
    // The four bloom passes, each linked with all 64 option combinations: 256 links.
    const u32 passes[] = {SHADERF_SFXPASS1, SHADERF_SFXPASS2, SHADERF_SFXPASS3, SHADERF_SFXPASS4};
    for (u32 bits = 0; bits < 64; ++bits)
    {
        SetOptions(bits);
        for (int n = 0; n < 4; ++n)
        {
            // As the bloom shader builds them: its own flags' defines, then the pass's.
            std::string defines = BuildShaderDefines(SHADERF_PS);
            // The two define texts are joined as they are, each with its own blank tail.
            defines += BuildShaderDefines(passes[n]);
            const std::string what = "pass " + std::to_string(n + 1) + " options " + std::to_string(bits);
            tagGLPROGRAM p;
            memset(&p, 0, sizeof(p));
            LinkShaderProgram(&p, "Data/Shaders/BloomVS.gl", "Data/Shaders/BloomPS.gl", defines.c_str());
            ASSERT_NE(p.dwProgram, 0u) << what << (log.Errors().empty() ? "" : log.Errors().back());
            ExpectAttribSlots(p.dwProgram, what);
            EXPECT_NE(p.sDiffuse, -1) << what;
            // Only pass 1 reads the threshold, only pass 2 the blur taps and only pass 3 the bloom
            // intensity; passes 3 and 4 both sample sDetail and read fBaseIntensity.
            EXPECT_EQ(p.fBloomThreshold != -1, n == 0) << what;
            EXPECT_EQ(p.BlurSampleInfo != -1, n == 1) << what;
            EXPECT_EQ(p.fBloomIntensity != -1, n == 2) << what;
            EXPECT_EQ(p.sDetail != -1, n >= 2) << what;
            EXPECT_EQ(p.fBaseIntensity != -1, n >= 2) << what;
            DeleteShaderProgram(&p);
        }
    }
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    SetOptions(0);
}
