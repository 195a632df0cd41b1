/*
 * Reads GL textures back as RGBA bytes. A 2D texture or one cube face is drawn through a small
 * shader program, built and deleted per call, onto a full-screen quad in a scratch framebuffer,
 * then read with glReadPixels; a 2D texture can also be read by attaching it directly.
 * NearestFilters holds the texture on unit 0 with point sampling during the draw, and DrawAndRead
 * restores the framebuffer, program, viewport and enables afterwards. Units 0 and 1 change behind
 * the engine's cache, so the paths that bind them call InvalidateTextureUnit.
 */
#include "TexReadback.h"
#include "Render/Texture.h"

#include <GLES2/gl2ext.h>

namespace
{
// Maps the quad's corners in [-1, 1] to coordinates in [0, 1], so (-1, -1) gives (0, 0) and (1, 1)
// gives (1, 1); with a target the texture's size, each pixel centre samples one texel centre.
const char* kVertex = "attribute vec2 aPos;\n"
                      "varying vec2 vUV;\n"
                      "void main() { vUV = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }\n";
const char* kFrag2D = "precision highp float;\n"
                      "varying vec2 vUV;\n"
                      "uniform sampler2D uTex;\n"
                      "void main() { gl_FragColor = texture2D(uTex, vUV); }\n";
// The face's direction from the face coordinates, by the cube-map face
// selection rules: dir = major axis + sc * S axis + tc * T axis.
const char* kFragCube = "precision highp float;\n"
                        "varying vec2 vUV;\n"
                        "uniform samplerCube uTex;\n"
                        "uniform vec3 uMa, uS, uT;\n"
                        "void main() {\n"
                        "  vec2 c = vUV * 2.0 - 1.0;\n"
                        "  gl_FragColor = textureCube(uTex, uMa + c.x * uS + c.y * uT);\n"
                        "}\n";

// Returns the shader name, or 0 after deleting it when compiling fails; the info log is not read.
GLuint Compile(GLenum type, const char* src)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

GLuint Program(const char* frag)
{
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertex), fs = Compile(GL_FRAGMENT_SHADER, frag);
    if (!vs || !fs)
        return 0;
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute 0 must be bound before linking, since DrawAndRead feeds the quad's positions
    // through attribute 0.
    glBindAttribLocation(p, 0, "aPos");
    glLinkProgram(p);
    // The shaders stay attached until the program is deleted, so their names can go now.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Draws a full-screen quad with the program into a new w x h RGBA target and
// reads it; the caller has set the program's uniforms and bound the texture.
std::vector<uint8_t> DrawAndRead(GLuint program, int w, int h)
{
    std::vector<uint8_t> out;
    // Everything changed below is saved first, so the GL state the engine set is back after the
    // readback.
    GLint oldFbo = 0, oldProgram = 0, vp[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
    glGetIntegerv(GL_VIEWPORT, vp);
    GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
    GLint attrib0 = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attrib0);

    // The target is made on unit 1 so that unit 0 keeps the texture being read, which
    // NearestFilters bound there.
    glActiveTexture(GL_TEXTURE1);
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // An incomplete framebuffer leaves out empty, so the caller gets an empty vector.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        glViewport(0, 0, w, h);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glUseProgram(program);
        static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        GLuint vbo = 0;
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &vbo);
        if (!attrib0)
            glDisableVertexAttribArray(0);
        // Rows come back packed, bottom row first: a 3 x 2 target gives 24 bytes.
        out.resize((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)oldFbo);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    // Unit 1 held the target for a moment: its binding is gone.
    InvalidateTextureUnit(1);
    glUseProgram((GLuint)oldProgram);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    if (blend)
        glEnable(GL_BLEND);
    if (depth)
        glEnable(GL_DEPTH_TEST);
    if (cull)
        glEnable(GL_CULL_FACE);
    return out;
}

// Nearest sampling of the base level while drawing; the texture's own
// filters come back afterwards.
struct NearestFilters
{
    // Saves the texture's filters before forcing nearest, so the destructor can put them back.
    NearestFilters(GLenum target, GLuint tex) : target(target)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, tex);
        glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(target, GL_TEXTURE_MAG_FILTER, &magFilter);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Mesa's software rasteriser filters anisotropically whatever the
        // filters say: one sample per texel needs a level of 1.
        glGetTexParameterfv(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        // Without the anisotropy extension these calls raise GL_INVALID_ENUM and leave anisotropy
        // at 1; draining keeps that error from reaching a later glGetError check in a test.
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }
    ~NearestFilters()
    {
        // Restoring relies on tex still being bound on unit 0, and DrawAndRead never rebinds that
        // unit.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
        while (glGetError() != GL_NO_ERROR)
        {
        }
        // The unit's binding changed behind the registry's cache.
        InvalidateTextureUnit(0);
    }
    GLenum target;
    GLint minFilter = GL_LINEAR, magFilter = GL_LINEAR;
    GLfloat anisotropy = 1.0f;
};
} // namespace

std::vector<uint8_t> ReadTexture2D(GLuint tex, int w, int h)
{
    GLuint p = Program(kFrag2D);
    if (!p)
        return {};
    // Holds tex on unit 0 with point sampling until the function returns, after the program is
    // deleted.
    NearestFilters nearest(GL_TEXTURE_2D, tex);
    glUseProgram(p);
    // uTex samples unit 0, where the texture is bound; the program must be current for glUniform
    // to reach it.
    glUniform1i(glGetUniformLocation(p, "uTex"), 0);
    std::vector<uint8_t> out = DrawAndRead(p, w, h);
    glDeleteProgram(p);
    return out;
}

std::vector<uint8_t> ReadCubeFace(GLuint tex, int face, int size)
{
    // Rows hold the major, S and T axes of faces 0 to 5 (+X, -X, +Y, -Y, +Z, -Z); for face 0 the
    // corner c = (1, 1) samples (1, 0, 0) + (0, 0, -1) + (0, -1, 0) = (1, -1, -1).
    static const float axes[6][3][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    if (face < 0 || face > 5)
        return {};
    GLuint p = Program(kFragCube);
    if (!p)
        return {};
    NearestFilters nearest(GL_TEXTURE_CUBE_MAP, tex);
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "uTex"), 0);
    glUniform3fv(glGetUniformLocation(p, "uMa"), 1, axes[face][0]);
    glUniform3fv(glGetUniformLocation(p, "uS"), 1, axes[face][1]);
    glUniform3fv(glGetUniformLocation(p, "uT"), 1, axes[face][2]);
    std::vector<uint8_t> out = DrawAndRead(p, size, size);
    glDeleteProgram(p);
    return out;
}

// Reads level 0 of a 2D texture as a framebuffer's colour attachment, with no shader or filtering;
// a texture GL cannot render to gives an empty result, and no texture unit is touched.
std::vector<uint8_t> ReadAttachedTexture(GLuint tex, int w, int h)
{
    std::vector<uint8_t> out;
    GLint oldFbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFbo);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        out.resize((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)oldFbo);
    glDeleteFramebuffers(1, &fbo);
    return out;
}
