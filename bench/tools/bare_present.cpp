// The least a program does to show a picture here: it opens an X11 window,
// makes an OpenGL ES 2.0 context on it through EGL (as the game's shell
// does), decodes one picture (JPEG, PNG or WebP) with libjpeg-turbo, libpng
// or libwebp, uploads it with one glTexImage2D, draws it over the window
// with one shader program and presents that frame. It prints the monotonic
// clock at the moment the swap returned, in milliseconds: the start-up
// benchmark's yardstick.
//
//   bare_present [--hold] picture [more pictures...]
//
// The further pictures are only decoded for their size: the program prints
// "texbytes N", the RGBA bytes they would take as textures. With --hold it
// stays, window and texture alive, until its standard input closes, so that
// its resident memory can be read.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <webp/decode.h>

namespace
{
// Reads the whole file in 64 KiB chunks. A file that cannot be opened gives an empty vector, which
// Decode rejects because no signature test matches it. A read error part way through gives the
// bytes read so far.
std::vector<unsigned char> ReadFile(const char* path)
{
    std::vector<unsigned char> data;
    FILE* f = fopen(path, "rb");
    if (!f)
        return data;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

// mgr must stay the first member: libjpeg keeps only the jpeg_error_mgr pointer in info->err, and
// JpegFail casts that pointer back to the whole JpegError to reach jump.
struct JpegError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Stands in for libjpeg's error_exit, which would otherwise end the process. It jumps back to the
// setjmp in Decode instead, and that call then returns nonzero.
void JpegFail(j_common_ptr info)
{
    longjmp(((JpegError*)info->err)->jump, 1);
}

// RGBA pixels of a picture; sizeOnly decodes the header alone.
bool Decode(const char* path, bool sizeOnly, int* w, int* h, std::vector<unsigned char>* rgba)
{
    // data must outlive every decoder call below, because the JPEG, PNG and WebP readers all read
    // straight from its buffer.
    const std::vector<unsigned char> data = ReadFile(path);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8)
    {
        jpeg_decompress_struct info;
        JpegError err;
        // The error handler is in place before jpeg_create_decompress, so a failure during
        // creation also lands in the setjmp branch.
        info.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = JpegFail;
        // A longjmp from any libjpeg call below arrives here. The decompressor is destroyed and
        // false is returned, and rgba may be left partly filled.
        if (setjmp(err.jump))
        {
            jpeg_destroy_decompress(&info);
            return false;
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, data.data(), (unsigned long)data.size());
        jpeg_read_header(&info, TRUE);
        *w = (int)info.image_width;
        *h = (int)info.image_height;
        if (!sizeOnly)
        {
            // JCS_EXT_RGBA is a libjpeg-turbo extension that writes 4 bytes per pixel, which
            // matches the factor of 4 in the resize and the row offset.
            info.out_color_space = JCS_EXT_RGBA;
            jpeg_start_decompress(&info);
            rgba->resize((size_t)*w * *h * 4);
            while (info.output_scanline < info.output_height)
            {
                // Each row is written at its own offset in the buffer. For a width of 1280 at
                // scanline 10 that offset is 1280 * 4 * 10 = 51200 bytes.
                unsigned char* row = rgba->data() + (size_t)*w * 4 * info.output_scanline;
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
        }
        jpeg_destroy_decompress(&info);
        return true;
    }
    if (data.size() >= 8 && !png_sig_cmp(data.data(), 0, 8))
    {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        // The simplified libpng API needs the zeroed struct with its version set, as done above.
        if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
            return false;
        *w = (int)image.width;
        *h = (int)image.height;
        if (sizeOnly)
        {
            png_image_free(&image);
            return true;
        }
        image.format = PNG_FORMAT_RGBA;
        // PNG_IMAGE_SIZE uses the RGBA format just set. The row stride of 0 in the next call means
        // tightly packed rows, so the buffer size and the layout agree.
        rgba->resize(PNG_IMAGE_SIZE(image));
        return png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
    }
    // The four bytes between the RIFF and WEBP tags are skipped and not checked.
    if (data.size() >= 12 && !memcmp(data.data(), "RIFF", 4) && !memcmp(data.data() + 8, "WEBP", 4))
    {
        // WebPGetInfo reads only the header, so nothing is allocated for a picture that is only
        // being sized.
        if (sizeOnly)
            return WebPGetInfo(data.data(), data.size(), w, h) != 0;
        uint8_t* pixels = WebPDecodeRGBA(data.data(), data.size(), w, h);
        if (!pixels)
            return false;
        // The pixels are copied out, because the decoder's buffer must be released with WebPFree
        // and not by the vector.
        rgba->assign(pixels, pixels + (size_t)*w * *h * 4);
        WebPFree(pixels);
        return true;
    }
    // Any other content ends here, including an empty or unreadable file.
    return false;
}

// The compile status is not read here, so a shader that fails to compile shows up only as the link
// failure in main.
GLuint Compile(GLenum type, const char* source)
{
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
}
} // namespace

int main(int argc, char** argv)
{
    bool hold = false;
    int first = 1;
    // --hold is recognised only as the very first argument.
    if (first < argc && !strcmp(argv[first], "--hold"))
    {
        hold = true;
        first++;
    }
    if (first >= argc)
    {
        fprintf(stderr, "usage: bare_present [--hold] picture [more pictures...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
    {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    EGLDisplay egl = eglGetDisplay((EGLNativeDisplayType)dpy);
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr))
    {
        fprintf(stderr, "EGL: cannot initialise the display\n");
        return 1;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8,
                            EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(egl, attrs, &config, 1, &n) || n < 1)
    {
        fprintf(stderr, "EGL: no config\n");
        return 1;
    }
    EGLint vid = 0;
    // The window is created with the X visual that the chosen EGL config names. This keeps the
    // window surface and the window in the same pixel format.
    eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &vid);
    XVisualInfo tmpl;
    memset(&tmpl, 0, sizeof(tmpl));
    tmpl.visualid = (VisualID)vid;
    int nvis = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &nvis);
    if (!vi)
    {
        fprintf(stderr, "X11: no visual for the EGL config\n");
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes wa;
    memset(&wa, 0, sizeof(wa));
    // A visual other than the root's default needs its own colormap. Giving a border pixel (0,
    // from the memset) avoids the BadMatch error X raises when the window's depth differs from the
    // root's.
    wa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    wa.event_mask = StructureNotifyMask | ExposureMask;
    const int W = 1280, H = 720;
    Window win = XCreateWindow(dpy, root, 0, 0, W, H, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &wa);
    XFree(vi);
    XStoreName(dpy, win, "bare");
    XMapWindow(dpy, win);
    EGLSurface surf = eglCreateWindowSurface(egl, config, (EGLNativeWindowType)win, nullptr);
    const EGLint ca[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(egl, config, EGL_NO_CONTEXT, ca);
    if (surf == EGL_NO_SURFACE || ctx == EGL_NO_CONTEXT || !eglMakeCurrent(egl, surf, surf, ctx))
    {
        fprintf(stderr, "EGL: no window surface or context\n");
        return 1;
    }

    // The picture, as one texture.
    int pw = 0, ph = 0;
    std::vector<unsigned char> rgba;
    if (!Decode(argv[first], false, &pw, &ph, &rgba))
    {
        fprintf(stderr, "%s: cannot decode\n", argv[first]);
        return 1;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // ES 2.0 treats a texture with one level and the default mipmapped minification filter as
    // incomplete, and it needs CLAMP_TO_EDGE for sizes that are not powers of two. Without these
    // four settings a picture of any size might sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Swapping with an empty vector frees the CPU copy's storage, which clear() would keep. Under
    // --hold the resident memory then holds no decoded pixels.
    std::vector<unsigned char>().swap(rgba);

    // One program: a textured quad over the window.
    const GLuint vs = Compile(GL_VERTEX_SHADER, "attribute vec2 p; varying vec2 uv;\n"
                                                "void main() { uv = vec2(p.x, -p.y) * 0.5 + 0.5; "
                                                "gl_Position = vec4(p, 0.0, 1.0); }\n");
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, "precision mediump float; varying vec2 uv; uniform sampler2D t;\n"
                                                  "void main() { gl_FragColor = texture2D(t, uv); }\n");
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    // The attribute is bound to location 0 before linking, so the glVertexAttribPointer(0, ...)
    // call below feeds p.
    glBindAttribLocation(prog, 0, "p");
    glLinkProgram(prog);
    GLint linked = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        fprintf(stderr, "the program did not link\n");
        return 1;
    }
    glUseProgram(prog);
    // The sampler reads unit 0, which is the active unit when tex was bound.
    glUniform1i(glGetUniformLocation(prog, "t"), 0);
    // In strip order the corners (-1,-1), (1,-1), (-1,1), (1,1) form two triangles that cover all
    // of clip space.
    static const GLfloat quad[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glViewport(0, 0, W, H);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The vertices come from a client-side array, with no buffer object bound, which ES 2.0
    // allows.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (!eglSwapBuffers(egl, surf))
        return 1;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The time is printed in milliseconds with three decimals. For example, tv_sec 12 and tv_nsec
    // 345678901 print as 12345.679.
    printf("presented %.3f\n", (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6);

    // The other pictures' RGBA bytes.
    unsigned long long bytes = 0;
    for (int i = first + 1; i < argc; i++)
    {
        int w = 0, h = 0;
        // Pictures that fail to decode add nothing to the total and are not reported.
        if (Decode(argv[i], true, &w, &h, nullptr))
            bytes += (unsigned long long)w * h * 4;
    }
    // For example, a single extra 1024 × 512 picture prints texbytes 2097152.
    if (argc > first + 1)
        printf("texbytes %llu\n", bytes);
    // The output is flushed so that a reader on a pipe sees it before --hold blocks.
    fflush(stdout);
    if (hold)
    {
        char c;
        // Blocks until standard input reaches end of file or a read fails.
        while (read(0, &c, 1) > 0)
        {
        }
    }
    // GL objects are deleted while the context is still current. The EGL surface is destroyed
    // before the X window it was made on.
    glDeleteProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteTextures(1, &tex);
    eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(egl, ctx);
    eglDestroySurface(egl, surf);
    eglTerminate(egl);
    XDestroyWindow(dpy, win);
    XCloseDisplay(dpy);
    return 0;
}
