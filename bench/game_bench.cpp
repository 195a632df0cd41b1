// The game's own figures on a headless 1280 x 720 context with the demo data,
// driven through the state machine as the frame loop drives it:
//
// LevelLoad: from the level load a press of Play starts (the state after the
// menu's fade) to the level's first frame finished (glFinish), against
// decoding the same level's pictures with libjpeg-turbo, libpng and libwebp
// alone into heap buffers. Both are timed in every iteration; the counters
// give the two in milliseconds and their ratio.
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
#include <webp/decode.h>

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

// RGB(A) pixels of a picture with the reference libraries; the pixel count.
size_t DecodeJpeg(const std::vector<unsigned char>& data)
{
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    unsigned char* pixels = nullptr;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&info);
        free(pixels);
        return 0;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), (unsigned long)data.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = (size_t)info.output_width * info.output_components;
    pixels = (unsigned char*)malloc(stride * info.output_height);
    while (pixels && info.output_scanline < info.output_height)
    {
        unsigned char* row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    const size_t n = (size_t)info.output_width * info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    free(pixels);
    return n;
}

size_t DecodePng(const std::vector<unsigned char>& data)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        return 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    png_image_free(&image);
    return ok ? (size_t)image.width * image.height : 0;
}

size_t DecodeWebp(const std::vector<unsigned char>& data)
{
    int w = 0, h = 0;
    uint8_t* pixels = WebPDecodeRGBA(data.data(), data.size(), &w, &h);
    WebPFree(pixels);
    return pixels ? (size_t)w * h : 0;
}

size_t DecodeFile(const std::string& path)
{
    const std::vector<unsigned char> data = ReadFile(path);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8)
        return DecodeJpeg(data);
    if (data.size() >= 8 && !png_sig_cmp(data.data(), 0, 8))
        return DecodePng(data);
    if (data.size() >= 12 && !memcmp(data.data(), "RIFF", 4) && !memcmp(data.data() + 8, "WEBP", 4))
        return DecodeWebp(data);
    return 0;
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
    double game = 0.0, decode = 0.0;
    size_t pixels = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        const bool loaded = s.LoadLevel();
        auto t1 = std::chrono::steady_clock::now();
        s.LeaveLevel();
        if (!loaded)
        {
            state.SkipWithError("the level did not load");
            return;
        }
        pixels = 0;
        auto t2 = std::chrono::steady_clock::now();
        for (const std::string& f : s.files)
            pixels += DecodeFile(f);
        auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pixels);
        game += Ms(t1 - t0);
        decode += Ms(t3 - t2);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = (double)state.iterations();
    state.counters["game_ms"] = game / n;
    state.counters["decode_ms"] = decode / n;
    state.counters["ratio"] = decode > 0.0 ? game / decode : 0.0;
    state.counters["files"] = (double)s.files.size();
    state.counters["Mpixels"] = (double)pixels / 1e6;
}
BENCHMARK(LevelLoad)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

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
