// The game's own figures on a headless 1280 x 720 context with the demo data,
// driven through the state machine as the frame loop drives it:
//
// LevelLoad: from the level load a press of Play starts (the state after the
// menu's fade) to the level's first frame finished (glFinish), against
// decoding the same level's pictures with libjpeg-turbo, libpng and libwebp,
// uploading each with one glTexImage2D and drawing them in one frame (one
// shader program, glFinish). Both are timed in every iteration, one after
// the other; the ratio is that of the best times (the machine may be
// shared), the means and the decoding alone are given too, and the ratio of
// the CPU times of all the process's threads (cpu_ratio), which a busy
// machine sways less.
//
// Frame: CPU time of the main thread per frame (update, drawing, glFinish)
// on the 40-object demo level (H03) and on the level-select list. The
// software renderer rasterises on threads of its own, so the CPU column is
// the game's own work and the time column the frame's wall time.
#include "BenchKit.h"
#include "Core/Clock.h"
#include "Core/IniFile.h"
#include "Core/Math.h"
#include "Fx/EmitterManager.h"
#include "Game/GameConfig.h"
#include "Game/GameStates.h"
#include "Game/Level2D.h"
#include "Game/LevelTable.h"
#include "Game/MainMenu.h"
#include "Game/Profile.h"
#include "Render/Jpeg.h"
#include "Render/RenderTarget.h"
#include "System/CamView.h"
#include "System/Input.h"

#include <benchmark/benchmark.h>
#include <csetjmp>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <time.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
const int W = 1280, H = 720;
const char* const kLevel = "H03"; // the 40-object level

struct GameSetup
{
    bool ok = false;
    u32 level = 0;                   // H03's row in the level table
    std::vector<std::string> files;  // the picture files its load reads

    GameSetup()
    {
        static BenchRenderer r(W, H);
        if (!r.ok || access("Data/GUI/DlgMainMenu.ini", R_OK) != 0)
            return;
        InitMathConstants();
        SafeCopy(OSEnv.szCode, sizeof(OSEnv.szCode), "ZUMR");
        SafeCopy(OSEnv.szLangID, sizeof(OSEnv.szLangID), "en");
        SafeCopy(OSEnv.szSlot, sizeof(OSEnv.szSlot), "0");
        SafeCopy(cv.szResFolder, sizeof(cv.szResFolder), "0720");
        cv.dwGameWidth = cv.dwMenuWidth = W;
        cv.dwGameHeight = cv.dwMenuHeight = H;
        cv.rcSafe[0] = 160;
        cv.rcSafe[2] = 1120;
        cv.rcSafe[3] = H;
        fFI = 1.0f;
        fFrameRate = 60.0f;
        bJpegAlpha = true;
        OSEnv.dwHints = 3;
        pGameClock = new CGameClock();
        pGameClock->dwTime = 1000;
        pInput = new CInput();
        pEmitterManager = new CEmitterManager();
        pTextsIni = new CIniFile();
        pProfile = new CIniFile();
        szProfilePath[0] = 0; // saves go nowhere
        LoadGameConfig("ZUMR");
        pLevel = new CLevel2D();
        BuildLevelTable();
        for (u32 i = 0; i < OSEnv.dwLevels && i < LEVEL_TABLE_SIZE; i++)
            if (strstr(LevelTable[i].szPath, kLevel))
                level = i;
        if (!strstr(LevelTable[level].szPath, kLevel))
            return;
        // The textures the load makes, found by their names.
        const u32 before = TextureList.dwCount;
        std::set<std::string> old;
        for (HTEX t = TextureList.pHead; t; t = t->next)
            old.insert(t->szName);
        if (!LoadLevel())
            return;
        for (HTEX t = TextureList.pHead; t; t = t->next)
            if (t->szName[0] && !old.count(t->szName))
                AddFiles(t->szName);
        ok = TextureList.dwCount > before && !files.empty();
        LeaveLevel();
    }
    // The picture files behind a texture name: the name itself when it has
    // an extension, else each of the readers' extensions that exists, and
    // the JPEG's alpha companion.
    void AddFiles(const std::string& name)
    {
        for (const char* ext : {"", ".jpg", ".png", ".wep", "_a.jpg"})
        {
            const std::string path = name + ext;
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                files.push_back(path);
        }
    }
    void Tick()
    {
        pGameClock->dwTime += 2;
        pInput->Update();
    }
    // The frame loop's turn: the update, then the frame.
    void Frame()
    {
        Tick();
        GameUpdate();
        GameRender();
        glFinish();
    }
    bool LoadLevel()
    {
        OSEnv.dwLvlNo = level;
        OSEnv.dwGameState = GS_LOAD_LEVEL;
        Frame();
        return OSEnv.dwGameState == GS_PLAY;
    }
    void LeaveLevel()
    {
        OSEnv.dwGameState = GS_QUIT_LEVEL;
        GameUpdate();
    }
};

GameSetup& Setup()
{
    static GameSetup s;
    return s;
}

std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct JpegError
{
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void JpegFail(j_common_ptr info)
{
    longjmp(((JpegError*)info->err)->jump, 1);
}

// RGBA pixels of a picture with the reference libraries.
struct Picture
{
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

bool DecodeJpeg(const std::vector<unsigned char>& data, Picture* p)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), (unsigned long)data.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    p->w = (int)info.output_width;
    p->h = (int)info.output_height;
    const size_t stride = (size_t)p->w * 4;
    p->rgba.resize(stride * p->h);
    while (info.output_scanline < info.output_height)
    {
        unsigned char* row = p->rgba.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodePng(const std::vector<unsigned char>& data, Picture* p)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    p->rgba.resize(PNG_IMAGE_SIZE(image));
    p->w = (int)image.width;
    p->h = (int)image.height;
    const bool ok = png_image_finish_read(&image, nullptr, p->rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

bool DecodeWebp(const std::vector<unsigned char>& data, Picture* p)
{
    uint8_t* pixels = WebPDecodeRGBA(data.data(), data.size(), &p->w, &p->h);
    if (!pixels)
        return false;
    p->rgba.assign(pixels, pixels + (size_t)p->w * p->h * 4);
    WebPFree(pixels);
    return true;
}

bool DecodeFile(const std::string& path, Picture* p)
{
    const std::vector<unsigned char> data = ReadFile(path);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        return DecodeJpeg(data, p);
    if (data.size() >= 8 && !png_sig_cmp(data.data(), 0, 8))
        return DecodePng(data, p);
    if (data.size() >= 12 && !memcmp(data.data(), "RIFF", 4) && !memcmp(data.data() + 8, "WEBP", 4))
        return DecodeWebp(data, p);
    return false;
}

// The reference's one program: a textured quad.
GLuint QuadProgram()
{
    static GLuint prog = 0;
    if (prog)
        return prog;
    auto compile = [](GLenum type, const char* src) {
        GLuint sh = glCreateShader(type);
        glShaderSource(sh, 1, &src, nullptr);
        glCompileShader(sh);
        return sh;
    };
    prog = glCreateProgram();
    glAttachShader(prog, compile(GL_VERTEX_SHADER, "attribute vec2 p; uniform vec4 r; varying vec2 uv;\n"
                                                   "void main() { uv = p; gl_Position = vec4(r.xy + p * r.zw, 0.0, 1.0); }\n"));
    glAttachShader(prog, compile(GL_FRAGMENT_SHADER, "precision mediump float; varying vec2 uv; uniform sampler2D t;\n"
                                                     "void main() { gl_FragColor = texture2D(t, uv); }\n"));
    glBindAttribLocation(prog, 0, "p");
    glLinkProgram(prog);
    return prog;
}

// Decodes, uploads and draws the pictures (the first over the frame, the
// others as small quads) in one frame; the textures are deleted after it.
// Returns the pixels decoded; *decodeMs gets the decoding's share.
size_t DecodeUploadDraw(const std::vector<std::string>& files, double* decodeMs)
{
    // The engine's GL state, put back at the end (it caches bindings).
    GLint unit = 0, boundTex = 0, program = 0, buffer = 0, attribOn = 0, blendSrc = 0, blendDst = 0;
    GLint viewport[4];
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTex);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribOn);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDst);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST),
                    scissor = glIsEnabled(GL_SCISSOR_TEST);

    size_t pixels = 0;
    std::vector<GLuint> textures;
    double decode = 0.0;
    for (const std::string& f : files)
    {
        Picture p;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = DecodeFile(f, &p);
        decode += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!ok)
            continue;
        pixels += (size_t)p.w * p.h;
        // A JPEG's alpha companion goes into its picture's texture.
        if (f.size() > 6 && f.compare(f.size() - 6, 6, "_a.jpg") == 0)
            continue;
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p.w, p.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
        textures.push_back(tex);
    }
    const GLuint prog = QuadProgram();
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "t"), 0);
    const GLint rect = glGetUniformLocation(prog, "r");
    static const GLfloat quad[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    glViewport(0, 0, W, H);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClear(GL_COLOR_BUFFER_BIT);
    for (size_t i = 0; i < textures.size(); i++)
    {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        if (i == 0)
            glUniform4f(rect, -1.0f, -1.0f, 2.0f, 2.0f);
        else
            glUniform4f(rect, -1.0f + 0.1f * (float)(i % 20), -1.0f + 0.2f * (float)(i / 20 % 10), 0.25f, 0.25f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glFinish();
    glDeleteTextures((GLsizei)textures.size(), textures.data());

    glUseProgram((GLuint)program);
    glBindTexture(GL_TEXTURE_2D, (GLuint)boundTex);
    glActiveTexture((GLenum)unit);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)buffer);
    if (!attribOn)
        glDisableVertexAttribArray(0);
    glBlendFunc((GLenum)blendSrc, (GLenum)blendDst);
    (blend ? glEnable : glDisable)(GL_BLEND);
    (depth ? glEnable : glDisable)(GL_DEPTH_TEST);
    (scissor ? glEnable : glDisable)(GL_SCISSOR_TEST);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    *decodeMs = decode;
    return pixels;
}

// CPU time of all the process's threads (the renderer's too), milliseconds.
double ProcessCpuMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void LevelLoad(benchmark::State& state)
{
    GameSetup& s = Setup();
    if (!s.ok)
    {
        state.SkipWithError("no headless GL context or no demo data");
        return;
    }
    double game = 0.0, ref = 0.0, decode = 0.0, gameMin = 1e30, refMin = 1e30, gameCpuMin = 1e30, refCpuMin = 1e30;
    size_t pixels = 0;
    for (auto _ : state)
    {
        const double c0 = ProcessCpuMs();
        auto t0 = std::chrono::steady_clock::now();
        const bool loaded = s.LoadLevel();
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = ProcessCpuMs();
        s.LeaveLevel();
        if (!loaded)
        {
            state.SkipWithError("the level did not load");
            return;
        }
        // The engine's state is left as it was: the reference uses its own
        // program, buffers and textures and leaves them unbound.
        double decodeMs = 0.0;
        const double c2 = ProcessCpuMs();
        auto t2 = std::chrono::steady_clock::now();
        pixels = DecodeUploadDraw(s.files, &decodeMs);
        auto t3 = std::chrono::steady_clock::now();
        const double c3 = ProcessCpuMs();
        gameCpuMin = std::min(gameCpuMin, c1 - c0);
        refCpuMin = std::min(refCpuMin, c3 - c2);
        benchmark::DoNotOptimize(pixels);
        game += Ms(t1 - t0);
        ref += Ms(t3 - t2);
        decode += decodeMs;
        gameMin = std::min(gameMin, Ms(t1 - t0));
        refMin = std::min(refMin, Ms(t3 - t2));
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = (double)state.iterations();
    state.counters["game_ms"] = game / n;
    state.counters["reference_ms"] = ref / n;
    state.counters["decode_ms"] = decode / n;
    state.counters["game_min_ms"] = gameMin;
    state.counters["reference_min_ms"] = refMin;
    state.counters["ratio"] = gameMin / refMin;
    // CPU time of all threads, which a busy machine sways less.
    state.counters["game_cpu_ms"] = gameCpuMin;
    state.counters["reference_cpu_ms"] = refCpuMin;
    state.counters["cpu_ratio"] = gameCpuMin / refCpuMin;
    state.counters["files"] = (double)s.files.size();
    state.counters["Mpixels"] = (double)pixels / 1e6;
}
BENCHMARK(LevelLoad)->UseManualTime()->Iterations(12)->Unit(benchmark::kMillisecond);

void LevelFrame(benchmark::State& state)
{
    GameSetup& s = Setup();
    if (!s.ok || !s.LoadLevel())
    {
        state.SkipWithError("no headless GL context, no demo data or the level did not load");
        return;
    }
    // Past the fade-in: the frames of play.
    for (int i = 0; i < 60 && RenderState.FadePhase != FADE_IDLE; i++)
        s.Frame();
    for (auto _ : state)
    {
        pLevel->fTimeLeft = pLevel->fTimeLimit; // the end screen stays away
        s.Frame();
    }
    state.counters["objects"] = (double)pLevel->dwObjects;
    s.LeaveLevel();
}
BENCHMARK(LevelFrame)->Unit(benchmark::kMicrosecond);

void MenuFrame(benchmark::State& state)
{
    GameSetup& s = Setup();
    if (!s.ok)
    {
        state.SkipWithError("no headless GL context or no demo data");
        return;
    }
    OSEnv.dwGameState = GS_MENU;
    for (int i = 0; i < 60 && (!pMainDialog || RenderState.FadePhase != FADE_IDLE); i++)
        s.Frame();
    if (!pMainDialog)
    {
        state.SkipWithError("the menu did not open");
        return;
    }
    for (auto _ : state)
        s.Frame();
    state.counters["levels"] = (double)OSEnv.dwLevels;
}
BENCHMARK(MenuFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
