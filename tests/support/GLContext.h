// A headless OpenGL ES 2.0 context for the render tests: Mesa's surfaceless
// EGL platform with a small pbuffer, so GL tests run without an X server.
#pragma once
#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

class GLContext
{
public:
    GLContext() = default;
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Creates the display, a pbuffer of the given size (RGBA8 with a 16-bit
    // depth buffer) and an ES 2 context, and makes it current. False when
    // any step fails; Error() then says which.
    bool Create(int width = 64, int height = 64);
    // Makes the context current again (or releases it with false).
    bool MakeCurrent(bool on = true);
    // Releases and destroys everything; safe to call twice.
    void Destroy();

    bool IsValid() const { return m_ctx != nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const char* Error() const { return m_error; }

    // Reads the whole surface as RGBA bytes, bottom row first (as glReadPixels).
    std::vector<uint8_t> ReadPixels() const;
    // The RGBA bytes of one pixel (x from the left, y from the bottom) as
    // 0xAABBGGRR (R in the lowest byte, as the engine's colour words).
    uint32_t Pixel(int x, int y) const;

private:
    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_ctx = nullptr;
    int m_width = 0, m_height = 0;
    const char* m_error = "not created";
};

// Skips the current test when no headless context can be made.
#define GL_CONTEXT_OR_SKIP(ctx, w, h)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(ctx).Create((w), (h)))                                                                                   \
            GTEST_SKIP() << "no headless GL context: " << (ctx).Error();                                               \
    } while (0)
