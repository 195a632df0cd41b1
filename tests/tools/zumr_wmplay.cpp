// The engine with a window and the media players, for the script tests.
// Media files are found under "ZUMR/Assets/" of the working folder. Prints
// what it sees on standard output, one line each.
//
//   zumr_wmplay music      plays "Short" (1 s) on player 0 without looping
//                          and "Loop" (0.3 s) on player 1 looping; once the
//                          short one finished and the loop has played 0.9 s
//                          prints "final ..." with both players' flags and
//                          when player 0 was first seen open ("open0=MS")
//   zumr_wmplay video      plays the video "Intro" (PlayVideo); prints
//                          "playing win=0x..." once it shows, then "ended
//                          ..." with the game clock's state during and after
//   zumr_wmplay open PATH  opens PATH with OpenVideo over the window and
//                          waits for its completion event ("completed ...")
#include "Audio/WMFile.h"
#include "Core/Clock.h"
#include "Render/RenderTarget.h"
#include "System/OSWrap.h"
#include "System/Window.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>

namespace
{
std::string g_mode;
std::string g_path;
u32 g_frame = 0;
std::chrono::steady_clock::time_point g_t0;

// While the video plays: whether the game clock stood still at every look.
bool g_inVideo = false;
bool g_reported = false;
bool g_pausedThroughout = true;

int Ms()
{
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_t0)
        .count();
}

void Line(const char* text)
{
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// When the video first showed (ms), -1 before.
int g_shownAt = -1;

void ReportPlaying()
{
    if (g_reported)
        return;
    g_reported = true;
    g_shownAt = Ms();
    char line[96];
    snprintf(line, sizeof(line), "playing win=0x%lx", (unsigned long)GetMainWindow());
    Line(line);
}

// Player 0's open spell is watched from a thread of its own, every few
// milliseconds: a frame of a loaded machine may take longer than the spell.
std::atomic<int> g_open0At{-1};
std::atomic<bool> g_watching{false};
std::thread g_watcher;

void StartWatcher()
{
    g_watching = true;
    g_watcher = std::thread([] {
        while (g_watching.load())
        {
            if (g_open0At.load() < 0 && pMusic[0] && pMusic[0]->bOpened.load())
                g_open0At = Ms();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

void StopWatcher()
{
    g_watching = false;
    if (g_watcher.joinable())
        g_watcher.join();
}

class WMPlayApp : public OSWrap
{
public:
    // The video's wait pumps the window messages through here.
    void ProcessOS() override
    {
        OSWrap::ProcessOS();
        if (g_inVideo && pVideo && pVideo->bOpened.load())
        {
            if (!pGameClock || !pGameClock->bPaused)
                g_pausedThroughout = false;
            ReportPlaying();
        }
    }
};

PVRShell* CreateWMPlayApp()
{
    pApp = new WMPlayApp();
    return pApp;
}

u32 GameInit()
{
    g_t0 = std::chrono::steady_clock::now();
    if (g_mode == "music")
    {
        if (!pMusic[0] || !pMusic[1])
            return 0;
        StartWatcher();
        pMusic[0]->PlayMusic("Short", 0);
        pMusic[1]->PlayMusic("Loop", 1);
    }
    return 1;
}

void GameExit()
{
    StopWatcher();
}

void MusicFrame()
{
    static std::string last;
    char line[160];
    snprintf(line, sizeof(line), "m0 opening=%u opened=%u finished=%u m1 opening=%u opened=%u finished=%u",
             pMusic[0]->bOpening.load(), pMusic[0]->bOpened.load(), pMusic[0]->bFinished,
             pMusic[1]->bOpening.load(), pMusic[1]->bOpened.load(), pMusic[1]->bFinished);
    if (last != line)
    {
        last = line;
        char timed[200];
        snprintf(timed, sizeof(timed), "t=%d %s", Ms(), line);
        Line(timed);
    }
    // Three times the looping track's length after it opened.
    static int loopOpenedAt = -1;
    if (loopOpenedAt < 0 && pMusic[1]->bOpened.load())
        loopOpenedAt = Ms();
    if ((loopOpenedAt >= 0 && Ms() - loopOpenedAt > 900 && pMusic[0]->bFinished) || Ms() > 10000)
    {
        StopWatcher();
        char fin[200];
        snprintf(fin, sizeof(fin), "final %s open0=%d", line, g_open0At.load());
        Line(fin);
        RequestQuit();
    }
}

void VideoFrame()
{
    if (g_frame == 3)
    {
        u32 before = GetGameTime();
        int t0 = Ms();
        g_inVideo = true;
        PlayVideo("Intro");
        g_inVideo = false;
        char line[160];
        // The video's own time: from its first shown frame (its decoders
        // load with the first video, before that).
        snprintf(line, sizeof(line), "ended ms=%d shown=%u paused_during=%u paused_after=%u video=%s time=%u",
                 Ms() - (g_shownAt >= 0 ? g_shownAt : t0), g_reported ? 1u : 0u, g_pausedThroughout ? 1u : 0u,
                 pGameClock ? pGameClock->bPaused : 9u, pVideo ? "left" : "null", GetGameTime() - before);
        Line(line);
    }
    if (g_frame == 40)
    {
        // The clock runs again once the video is over.
        char line[64];
        snprintf(line, sizeof(line), "later time=%u", GetGameTime());
        Line(line);
        RequestQuit();
    }
}

void OpenFrame()
{
    if (g_frame != 3)
        return;
    CWMFile v(3);
    int t0 = Ms();
    // Over the whole window (inside the update the screen size is the
    // game's design size).
    u32 w = OSEnv.dwWidth, h = OSEnv.dwHeight;
    GetClientSize(&w, &h);
    if (!v.OpenVideo(g_path.c_str(), 0, 0, (i32)w, (i32)h))
    {
        Line("open failed");
        RequestQuit();
        return;
    }
    g_reported = false;
    ReportPlaying();
    while (!OSEnv.bQuit && Ms() - t0 < 60000)
    {
        PumpMessages();
        if (!v.PollVideo())
            break;
        SleepMs(5);
    }
    char line[64];
    snprintf(line, sizeof(line), "completed ms=%d", Ms() - t0);
    Line(line);
    v.CloseVideo();
    RequestQuit();
}

void GameUpdate()
{
    ++g_frame;
    if (g_mode == "music")
        MusicFrame();
    else if (g_mode == "video")
        VideoFrame();
    else
        OpenFrame();
}

void GameRender()
{
    BeginFrame(0);
    BeginScene();
    EndScene();
    EndFrame();
    SleepMs(5);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || (strcmp(argv[1], "music") && strcmp(argv[1], "video") && strcmp(argv[1], "open")) ||
        (!strcmp(argv[1], "open") && argc < 3))
    {
        fprintf(stderr, "usage: %s music|video|open PATH\n", argv[0]);
        return 2;
    }
    g_mode = argv[1];
    if (argc > 2)
        g_path = argv[2];
    static const tagGAMEHOOKS hooks = {GameInit, GameExit, GameUpdate, GameRender};
    SetGameHooks(&hooks);
    char arg0[] = "ZUMR", arg1[] = "-w=640", arg2[] = "-h=480";
    char* args[] = {arg0, arg1, arg2, nullptr};
    return ShellMain(3, args, CreateWMPlayApp);
}
