// The main window under a virtual X server (Xvfb), driven by xdotool and by a
// small X client of the test's own: key table, pointer, wheel, focus, the
// full-screen key, text entry, posted messages, closing and destroying the
// window. Each test starts the engine in a child process whose game hooks
// write the input state of every frame that changed to a file.
#include <gtest/gtest.h>

#include "Core/Clock.h"
#include "Core/Log.h"
#include "Render/RenderTarget.h"
#include "Render/VirtualRes.h"
#include "System/Input.h"
#include "System/OSWrap.h"
#include "System/Window.h"

#include <GLES2/gl2.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <sys/prctl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------
// The engine side: runs in the child process.

FILE* g_dump = nullptr;
std::string g_lastState;
u32 g_frame = 0;
u32 g_fullscreenKeys = 0;
int g_frameSleepMs = 0;

std::string Hex(const char* s)
{
    std::string out;
    char buf[4];
    for (; *s; ++s)
    {
        snprintf(buf, sizeof(buf), "%02x", (unsigned char)*s);
        out += buf;
    }
    return out;
}

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void DumpFrame()
{
    // The window layer's view: pointer positions in screen pixels, as they
    // are outside the game's virtual resolution, and the window's own size.
    LeaveVirtualResolution();
    u32 clientW = 0, clientH = 0;
    GetClientSize(&clientW, &clientH);
    ShellWindowRecord* rec = ShellGetWindowRecord();
    std::string keys;
    for (int i = 0; i < 256; ++i)
        if (pInput && (pInput->bKeys[i] & 0x80))
        {
            char buf[8];
            snprintf(buf, sizeof(buf), "%s%02x", keys.empty() ? "" : ",", i);
            keys += buf;
        }
    if (keys.empty())
        keys = "-";
    const tagPOINTERSTATE* p = pInput ? pInput->State : nullptr;
    char line[1024];
    snprintf(line, sizeof(line),
             "st=%u susp=%u paused=%u keys=%s p0=%u,%d,%d rel0=%u p1=%u,%d,%d fx=%.5f fy=%.5f zoom=%.2f w=%u "
             "h=%u fs=%u fsk=%u shot=%u msg=%u,%lu,%ld back=%u menu=%u hint=%u focus=%u ti=%u text=%s",
             OSEnv.dwGameState, OSEnv.bSuspended, pGameClock ? pGameClock->bPaused : 9, keys.c_str(),
             p ? p[0].bPressed : 0, p ? p[0].x : 0, p ? p[0].y : 0, p ? p[0].bReleased : 0, p ? p[1].bPressed : 0,
             p ? p[1].x : 0, p ? p[1].y : 0, rec ? rec->fPointerX : 0.0f, rec ? rec->fPointerY : 0.0f,
             pInput ? pInput->fZoom : 0.0f, clientW, clientH, OSEnv.bFullscreen, g_fullscreenKeys,
             bScreenshotRequest, OSEnv.msg.message, (unsigned long)OSEnv.msg.wParam, (long)OSEnv.msg.lParam,
             OSEnv.dwKeyBack, OSEnv.dwKeyMenu, OSEnv.bBackHintShown, rec ? rec->bFocus : 0, OSEnv.bTextInput,
             Hex(OSEnv.szText).c_str());
    EnterVirtualResolution();
    ++g_frame;
    if (g_lastState == line)
        return;
    g_lastState = line;
    fprintf(g_dump, "F=%u %s\n", g_frame, line);
    fflush(g_dump);
}

u32 TestGameInit()
{
    OSEnv.dwGameState = 5;
    OSEnv.bMenuInput = getenv("ZUMR_TEST_MENU_INPUT") ? 1 : 0;
    if (const char* text = getenv("ZUMR_TEST_TEXT"))
    {
        OSEnv.dwTextMax = 31;
        OSEnv.szText[0] = 0;
        // "active": the entry is on without having been started, so the
        // first key press is what opens the input method.
        if (!strcmp(text, "active"))
            SetInputText("", 1);
        else
            StartTextInput();
    }
    ShellWindowRecord* rec = ShellGetWindowRecord();
    fprintf(g_dump, "win=0x%lx\n", rec ? (unsigned long)rec->hWnd : 0ul);
    fprintf(g_dump, "instance=%d\n", GetAppInstance() != nullptr);
    fflush(g_dump);
    // A media event from another thread.
    std::thread([] {
        SleepMs(100);
        ShellPostMessage(WM_GRAPHNOTIFY, 7, 9);
    }).detach();
    return 1;
}

void TestGameExit()
{
}

void TestGameUpdate()
{
    DumpFrame();
    // This product waits for a touch after a suspension.
    if (OSEnv.dwGameState == GS_SUSPENDED)
        OSEnv.dwGameState = GS_WAIT_TOUCH;
}

// One engine frame: cleared, presented and timed by the frame sequence.
void TestGameRender()
{
    BeginFrame(0);
    BeginScene();
    EndScene();
    EndFrame();
    if (g_frameSleepMs)
        SleepMs((u32)g_frameSleepMs);
}

// The application of the tests: the full-screen key is counted before the
// frame hands it to the product's full-screen toggle.
class WindowTestApp : public OSWrap
{
public:
    void ProcessOS() override
    {
        OSWrap::ProcessOS();
        if (OSEnv.dwKeyFullscreen == 1)
            ++g_fullscreenKeys;
    }
};

PVRShell* CreateWindowTestApp()
{
    pApp = new WindowTestApp();
    return pApp;
}

[[noreturn]] void RunChildApp(const std::string& dir)
{
    // A desktop product whose only resolution row is 480 lines high, started
    // windowed by its command file.
    if (chdir(dir.c_str()) != 0)
        _exit(72);
    FILE* meta = fopen("ZUMR.mta.txt", "w");
    if (!meta)
        _exit(73);
    fputs("Platform 1\nResolutions 480\n", meta);
    fclose(meta);
    if (system(("mkdir -p '" + dir + "/VBQ/ZUMR' && printf -- '-f=0\\r\\n' > '" + dir + "/VBQ/ZUMR/ZUMR.cmd.txt'").c_str()) != 0)
        _exit(74);
    // The engine font, without which the renderer does not start.
    if (system(("mkdir -p '" + dir + "/Data/Res/Fnt' && ln -s '" ZUMR_SOURCE_DIR "/Data/Res/Fnt/Mini.ttf' '" + dir +
                "/Data/Res/Fnt/Mini.ttf'").c_str()) != 0)
        _exit(75);
    std::string err = dir + "/stderr.txt";
    if (!freopen(err.c_str(), "w", stderr))
        _exit(70);
    g_dump = fopen((dir + "/dump.txt").c_str(), "w");
    if (!g_dump)
        _exit(71);
    const char* sleep = getenv("ZUMR_TEST_FRAME_MS");
    g_frameSleepMs = sleep ? atoi(sleep) : 0;
    static const tagGAMEHOOKS hooks = {TestGameInit, TestGameExit, TestGameUpdate, TestGameRender};
    SetGameHooks(&hooks);
    char arg0[] = "ZUMR", arg1[] = "-w=640", arg2[] = "-h=480";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    int code = ShellMain(3, argv, CreateWindowTestApp);
    fflush(nullptr);
    _exit(code);
}

// ---------------------------------------------------------------------------
// The test side.

pid_t g_xvfb = -1;
std::string g_display;

bool HaveTool(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Starts Xvfb on a free display, which it reports through -displayfd.
bool StartXvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        // The X server goes with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0)
        {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-noreset", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        struct pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    g_xvfb = pid;
    g_display = ":" + number;
    setenv("DISPLAY", g_display.c_str(), 1);
    return true;
}

typedef std::map<std::string, std::string> Fields;

Fields Parse(const std::string& line)
{
    Fields f;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
    {
        size_t eq = word.find('=');
        if (eq != std::string::npos)
            f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return f;
}

bool HasKey(const Fields& f, const char* scanCode)
{
    auto it = f.find("keys");
    if (it == f.end())
        return false;
    std::string keys = "," + it->second + ",";
    return keys.find(std::string(",") + scanCode + ",") != std::string::npos;
}

class WindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!HaveTool("Xvfb") || !HaveTool("xdotool"))
            return;
        StartXvfb();
    }
    static void TearDownTestSuite()
    {
        if (g_xvfb > 0)
        {
            kill(g_xvfb, SIGTERM);
            waitpid(g_xvfb, nullptr, 0);
            g_xvfb = -1;
        }
    }

    void SetUp() override
    {
        if (g_xvfb <= 0)
            GTEST_SKIP() << "Xvfb or xdotool is missing";
        char tmpl[] = "/tmp/zumr-window-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        dpy = XOpenDisplay(g_display.c_str());
        ASSERT_NE(dpy, nullptr);
    }

    void TearDown() override
    {
        if (child > 0)
        {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            child = -1;
        }
        if (HasFailure() && !dir.empty())
        {
            std::ifstream err(dir + "/stderr.txt");
            std::stringstream ss;
            ss << err.rdbuf();
            printf("--- engine output ---\n%s\n--- frames ---\n", ss.str().c_str());
            for (const std::string& l : Lines())
                printf("%s\n", l.c_str());
        }
        if (other && dpy)
            XDestroyWindow(dpy, other);
        if (dpy)
            XCloseDisplay(dpy);
        if (!dir.empty())
        {
            std::string cmd = "rm -rf '" + dir + "'";
            int r = system(cmd.c_str());
            (void)r;
        }
    }

    // Starts the engine with the given extra environment ("NAME=value").
    void Launch(std::vector<std::string> env = {})
    {
        fflush(nullptr);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // An engine left running by a killed test would spin for ever.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("XDG_DATA_HOME", dir.c_str(), 1);
            for (const std::string& e : env)
            {
                size_t eq = e.find('=');
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            RunChildApp(dir);
        }
        // The window id comes first, then the frame with the focus.
        ASSERT_TRUE(WaitLine([](const std::string& l) { return l.rfind("win=", 0) == 0; }, 0));
        for (const std::string& l : Lines())
            if (l.rfind("win=", 0) == 0)
                win = (Window)strtoul(l.c_str() + 4, nullptr, 16);
        ASSERT_NE(win, 0u);
        ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("focus") == "1"; }));
    }

    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        std::ifstream in(dir + "/dump.txt");
        std::string l;
        while (std::getline(in, l))
            lines.push_back(l);
        return lines;
    }

    // Waits until a line from index `from` on matches; returns its index + 1
    // through `next` so a following wait starts after it.
    bool WaitLine(const std::function<bool(const std::string&)>& match, size_t from, size_t* next = nullptr,
                  int timeoutMs = 60000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do
        {
            std::vector<std::string> lines = Lines();
            for (size_t i = from; i < lines.size(); ++i)
                if (match(lines[i]))
                {
                    if (next)
                        *next = i + 1;
                    return true;
                }
            int status;
            if (child > 0 && waitpid(child, &status, WNOHANG) == child)
            {
                child = -1;
                ADD_FAILURE() << "the engine ended early with status " << status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Waits for a frame line (from the current position on) whose fields match.
    bool WaitFrame(const std::function<bool(const Fields&)>& match, int timeoutMs = 60000)
    {
        return WaitLine(
            [&](const std::string& l) {
                if (l.rfind("F=", 0) != 0)
                    return false;
                return match(Parse(l));
            },
            pos, &pos, timeoutMs);
    }

    static void Run(const std::string& cmd)
    {
        int r = system(cmd.c_str());
        ASSERT_EQ(r, 0) << cmd;
    }

    std::string WinArg() const
    {
        char buf[32];
        snprintf(buf, sizeof(buf), "%lu", (unsigned long)win);
        return buf;
    }

    // Waits for the engine to end; returns its exit code (-1 on a signal or timeout).
    int WaitExit(int timeoutMs = 60000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            int status;
            if (waitpid(child, &status, WNOHANG) == child)
            {
                child = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string LastLogLine()
    {
        std::ifstream in(dir + "/VBQ/ZUMR/ZUMR.log.txt");
        std::string l, last;
        while (std::getline(in, l))
            if (!l.empty())
                last = l;
        return last;
    }

    void SendDeleteWindow()
    {
        XEvent ev;
        memset(&ev, 0, sizeof(ev));
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, win, False, NoEventMask, &ev);
        XFlush(dpy);
    }

    void Geometry(int* x, int* y, int* w, int* h)
    {
        XWindowAttributes a;
        XSync(dpy, False);
        ASSERT_TRUE(XGetWindowAttributes(dpy, win, &a));
        *x = a.x;
        *y = a.y;
        *w = a.width;
        *h = a.height;
    }

    std::string dir;
    pid_t child = -1;
    Display* dpy = nullptr;
    Window win = 0;
    Window other = 0;
    size_t pos = 0;
};

TEST_F(WindowTest, KeysReachTheKeyTableWithTheirScanCodes)
{
    // Slow frames: a press and a release sent together still give one frame
    // with the key down.
    Launch({"ZUMR_TEST_FRAME_MS=120"});
    struct
    {
        const char* keysym;
        const char* scanCode;
    } table[] = {
        {"Shift_L", "2a"}, {"Shift_R", "2a"}, {"Control_L", "1d"}, {"Control_R", "1d"}, {"Up", "c8"},
        {"Down", "d0"},    {"Left", "cb"},    {"Right", "cd"},     {"Escape", "01"},    {"Tab", "0f"},
        {"F4", "3e"},      {"1", "02"},       {"0", "0b"},         {"a", "1e"},         {"space", "39"},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.keysym);
        Run("xdotool keydown " + std::string(row.keysym));
        ASSERT_TRUE(WaitFrame([&](const Fields& f) { return HasKey(f, row.scanCode); }));
        Run("xdotool keyup " + std::string(row.keysym));
        ASSERT_TRUE(WaitFrame([&](const Fields& f) { return !HasKey(f, row.scanCode); }));
        // Press and release at once.
        Run("xdotool key " + std::string(row.keysym));
        ASSERT_TRUE(WaitFrame([&](const Fields& f) { return HasKey(f, row.scanCode); }));
        ASSERT_TRUE(WaitFrame([&](const Fields& f) { return !HasKey(f, row.scanCode); }));
    }
    // F10 takes the system-key path: it never reaches the key table, the key
    // after it does.
    Run("xdotool keydown F10");
    Run("xdotool key b");
    ASSERT_TRUE(WaitFrame([&](const Fields& f) { return HasKey(f, "30"); }));
    Run("xdotool keyup F10");
    for (const std::string& l : Lines())
        EXPECT_FALSE(HasKey(Parse(l), "44")) << l;

    // Esc and Tab are the back and menu keys; F4 asks for a screenshot.
    std::vector<std::string> lines = Lines();
    bool instance = false;
    for (const std::string& l : lines)
        instance = instance || l == "instance=1";
    EXPECT_TRUE(instance) << "the framework holds the program's module handle";
    Fields last = Parse(lines.back());
    EXPECT_EQ(last["back"], "1"); // left for the game: no menu input here
    EXPECT_EQ(last["menu"], "1");
    // The request is seen by the frame's update; its end writes the picture.
    bool shot = false;
    for (const std::string& l : lines)
        shot = shot || Parse(l)["shot"] == "1";
    EXPECT_TRUE(shot);
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

// An event of the test's own client straight into the engine's window, as
// the X server would put it there: a key (auto-repeat included, presses
// without releases as the window asks for) or a button at (x, y).
void SendInput(Display* dpy, Window win, int type, unsigned code, int x = 0, int y = 0)
{
    XEvent ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = type;
    if (type == KeyPress || type == KeyRelease)
    {
        ev.xkey.display = dpy;
        ev.xkey.window = win;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.time = CurrentTime;
        ev.xkey.keycode = code;
        ev.xkey.same_screen = True;
        XSendEvent(dpy, win, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    else
    {
        ev.xbutton.display = dpy;
        ev.xbutton.window = win;
        ev.xbutton.root = DefaultRootWindow(dpy);
        ev.xbutton.time = CurrentTime;
        ev.xbutton.button = code;
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.same_screen = True;
        XSendEvent(dpy, win, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
}

int FrameOf(const std::string& line)
{
    return atoi(line.c_str() + 2);
}

// A key held down: its press and the repeats X sends for it (each a press),
// and then a click at x,y behind them all.
const int kHeldRepeats = 20;
void SendHeldKeyThenClick(Display* dpy, Window win, KeyCode key, int x, int y)
{
    for (int i = 0; i <= kHeldRepeats; ++i)
        SendInput(dpy, win, KeyPress, key);
    SendInput(dpy, win, ButtonPress, 1, x, y);
    SendInput(dpy, win, ButtonRelease, 1, x, y);
    XFlush(dpy);
}

// A key held over slow frames repeats faster than the frames run: the
// repeats type their characters, keep the key down and hold nothing up, so a
// click behind twenty of them is seen within a frame or two of the key, not
// one frame per repeat. A held back key is one press: with menu input its
// repeats show the hint and do not quit (AHeldBackKeyIsOnePress).
TEST_F(WindowTest, AHeldKeysRepeatsTypeButHoldNothingUp)
{
    Launch({"ZUMR_TEST_FRAME_MS=120", "ZUMR_TEST_TEXT=1"});
    const KeyCode a = XKeysymToKeycode(dpy, XStringToKeysym("a"));
    ASSERT_NE(a, 0);
    SendHeldKeyThenClick(dpy, win, a, 100, 50);
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0") == "1,100,50"; }));
    const int clickFrame = FrameOf(Lines()[pos - 1]);
    int keyFrame = -1;
    for (const std::string& l : Lines())
        if (keyFrame < 0 && l.rfind("F=", 0) == 0 && HasKey(Parse(l), "1e"))
            keyFrame = FrameOf(l);
    ASSERT_GE(keyFrame, 0);
    EXPECT_LE(clickFrame - keyFrame, 3) << "the click waited behind the repeats";
    EXPECT_TRUE(HasKey(Parse(Lines()[pos - 1]), "1e")) << "the key is still down";
    const std::string typed = Hex(std::string(kHeldRepeats + 1, 'a').c_str());
    ASSERT_TRUE(WaitFrame([&](const Fields& f) { return f.at("text") == typed; }));
    SendInput(dpy, win, KeyRelease, a);
    XFlush(dpy);
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return !HasKey(f, "1e"); }));
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, AHeldBackKeyIsOnePress)
{
    Launch({"ZUMR_TEST_FRAME_MS=120", "ZUMR_TEST_MENU_INPUT=1"});
    const KeyCode esc = XKeysymToKeycode(dpy, XStringToKeysym("Escape"));
    ASSERT_NE(esc, 0);
    SendHeldKeyThenClick(dpy, win, esc, 200, 60);
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0") == "1,200,60"; }));
    EXPECT_EQ(Parse(Lines()[pos - 1])["hint"], "1") << "the first press shows the hint";
    SendInput(dpy, win, KeyRelease, esc);
    SendInput(dpy, win, ButtonPress, 1, 300, 70);
    XFlush(dpy);
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0") == "1,300,70"; })) << "the repeats quit the game";
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, ClicksGivePointerPositionsAndNoTapIsLost)
{
    Launch({"ZUMR_TEST_FRAME_MS=120"});
    Run("xdotool mousemove --window " + WinArg() + " 100 50 click 1");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0").rfind("1,", 0) == 0; }));
    Fields down = Parse(Lines()[pos - 1]);
    EXPECT_EQ(down["p0"], "1,100,50");
    EXPECT_EQ(down["fx"], "0.15625");
    EXPECT_EQ(down["fy"], "0.10417");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("rel0") == "1"; }));
    EXPECT_EQ(Parse(Lines()[pos - 1])["p0"], "0,100,50");

    // The right button is pointer 1.
    Run("xdotool mousemove --window " + WinArg() + " 320 240 click 3");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p1") == "1,320,240"; }));
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p1").rfind("0,", 0) == 0; }));

    // Dragged out of the window the pointer stays captured while the button
    // is held, and its position follows outside the client area.
    Run("xdotool mousemove --window " + WinArg() + " 600 50 mousedown 1");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0") == "1,600,50"; }));
    Run("xdotool mousemove --window " + WinArg() + " 700 60");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0") == "1,700,60"; }));
    EXPECT_EQ(Parse(Lines()[pos - 1])["fx"], "1.09375");
    Run("xdotool mouseup 1");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("rel0") == "1"; }));
    EXPECT_EQ(Parse(Lines()[pos - 1])["p0"], "0,700,60");

    // A double click quicker than a frame still gives two presses.
    size_t start = pos;
    Run("xdotool mousemove --window " + WinArg() + " 600 400 click --repeat 2 --delay 20 1");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("rel0") == "1"; }));
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("p0").rfind("1,", 0) == 0; }));
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("rel0") == "1"; }));
    int presses = 0;
    std::string prev = "0";
    std::vector<std::string> lines = Lines();
    for (size_t i = start; i < lines.size(); ++i)
    {
        std::string p = Parse(lines[i])["p0"].substr(0, 1);
        if (p == "1" && prev == "0")
            ++presses;
        prev = p;
    }
    EXPECT_EQ(presses, 2);
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, WheelMovesTheZoom)
{
    Launch();
    Run("xdotool mousemove --window " + WinArg() + " 10 10 click 4");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("zoom") == "1.10"; }));
    Run("xdotool click --repeat 3 --delay 10 4");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("zoom") == "1.40"; }));
    Run("xdotool click --repeat 20 --delay 5 4");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("zoom") == "2.00"; }));
    Run("xdotool click --repeat 30 --delay 5 5");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("zoom") == "1.00"; }));
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, FocusLostSuspendsAndFocusRegainedResumes)
{
    Launch();
    // A second window takes the focus.
    XSetWindowAttributes attrs;
    memset(&attrs, 0, sizeof(attrs));
    attrs.event_mask = StructureNotifyMask;
    other = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 100, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWEventMask, &attrs);
    XMapWindow(dpy, other);
    XEvent ev;
    XWindowEvent(dpy, other, StructureNotifyMask, &ev);
    while (ev.type != MapNotify)
        XWindowEvent(dpy, other, StructureNotifyMask, &ev);
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    XFlush(dpy);
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("st") == "32"; }));
    Fields suspended = Parse(Lines()[pos - 1]);
    EXPECT_EQ(suspended["susp"], "1");
    EXPECT_EQ(suspended["paused"], "1");
    EXPECT_EQ(suspended["focus"], "0");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("st") == "33"; }));

    // The focus comes back: the waiting state resumes the saved one.
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XFlush(dpy);
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("st") == "5"; }));
    Fields resumed = Parse(Lines()[pos - 1]);
    EXPECT_EQ(resumed["susp"], "0");
    EXPECT_EQ(resumed["paused"], "0");
    EXPECT_EQ(resumed["focus"], "1");
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, AltEnterSwitchesTheWindowModeAndRewritesTheCommandFile)
{
    Launch();
    int x, y, w, h;
    Geometry(&x, &y, &w, &h);
    // Windowed: centred on the 1024 x 768 screen.
    EXPECT_EQ(x, (1024 - 640) / 2);
    EXPECT_EQ(y, (768 - 480) / 2);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    Run("xdotool key alt+Return");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("fsk") == "1" && f.at("w") == "1024"; }));
    Fields fs = Parse(Lines()[pos - 1]);
    EXPECT_EQ(fs["h"], "768");
    EXPECT_EQ(fs["fs"], "1");
    Geometry(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);

    EXPECT_EQ(ReadText(dir + "/VBQ/ZUMR/ZUMR.cmd.txt"), "-f=1\r\n");

    Run("xdotool key alt+Return");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("fsk") == "2" && f.at("w") == "640"; }));
    EXPECT_EQ(ReadText(dir + "/VBQ/ZUMR/ZUMR.cmd.txt"), "-f=0\r\n");
    Geometry(&x, &y, &w, &h);
    EXPECT_EQ(x, 192);
    EXPECT_EQ(y, 144);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);

    // Alt+Enter takes the system-key path: Enter never reached the key table.
    for (const std::string& l : Lines())
    {
        if (l.rfind("F=", 0) == 0)
        {
            EXPECT_FALSE(HasKey(Parse(l), "1c")) << l;
        }
    }
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

// The server's keymap has no key for letters beyond ASCII. Without one,
// xdotool maps a spare key only for the moment of its press, and a program
// busy at that moment reads the key after the mapping is gone. So a spare key
// gets the letter (lower and upper case) for good before the program starts.
static void MapSpareKey(Display* dpy, const char* lower, const char* upper)
{
    int minKey = 0, maxKey = 0, perKey = 0;
    XDisplayKeycodes(dpy, &minKey, &maxKey);
    KeySym* map = XGetKeyboardMapping(dpy, (KeyCode)minKey, maxKey - minKey + 1, &perKey);
    ASSERT_NE(map, nullptr);
    int spare = 0;
    for (int kc = maxKey; kc >= minKey && !spare; --kc)
    {
        bool empty = true;
        for (int i = 0; i < perKey; ++i)
            empty = empty && map[(kc - minKey) * perKey + i] == NoSymbol;
        if (empty)
            spare = kc;
    }
    XFree(map);
    ASSERT_NE(spare, 0);
    KeySym syms[2] = {XStringToKeysym(lower), XStringToKeysym(upper)};
    XChangeKeyboardMapping(dpy, spare, 2, syms, 1);
    XSync(dpy, False);
}

TEST_F(WindowTest, TypedCharactersGoIntoTheTextEntry)
{
    ASSERT_NO_FATAL_FAILURE(MapSpareKey(dpy, "eacute", "Eacute"));
    Launch({"ZUMR_TEST_TEXT=1"});
    // xdotool reads its text in the locale's encoding: UTF-8, whatever the caller's.
    Run("LC_ALL=C.UTF-8 xdotool type --delay 30 'h\xC3\xA9llo'");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("text") == Hex("h\xC3\xA9llo"); }));
    Run("xdotool key BackSpace");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("text") == Hex("h\xC3\xA9ll"); }));
    Run("xdotool key Return");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("ti") == "0"; }));
    EXPECT_EQ(Parse(Lines()[pos - 1])["text"], Hex("h\xC3\xA9ll"));
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

// The input method is opened by the first key press when no text entry was
// started before it: that key already comes through it. A character outside
// Latin-1 shows it (without the input method the key would give nothing).
TEST_F(WindowTest, FirstKeyPressComesThroughTheInputMethod)
{
    ASSERT_NO_FATAL_FAILURE(MapSpareKey(dpy, "EuroSign", "EuroSign"));
    Launch({"ZUMR_TEST_TEXT=active"});
    Run("LC_ALL=C.UTF-8 xdotool type --delay 30 '\xE2\x82\xAC" "ab'");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("text") == Hex("\xE2\x82\xAC" "ab"); }));
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, MessagesPostedFromAnotherThreadReachTheWindowProcedure)
{
    Launch();
    // The message may arrive before the frame Launch waits for: look at
    // every frame from the first.
    pos = 0;
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("msg") == "5001,7,9"; }));
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
}

TEST_F(WindowTest, ClosingTheWindowExitsWithTheLogStopped)
{
    Launch();
    SendDeleteWindow();
    EXPECT_EQ(WaitExit(), 0);
    EXPECT_EQ(LastLogLine().rfind("--- Log stopped on ", 0), 0u) << LastLogLine();
}

TEST_F(WindowTest, DestroyingTheWindowFromOutsideQuitsCleanly)
{
    Launch({"ZUMR_TEST_FRAME_MS=20"});
    XDestroyWindow(dpy, win);
    XFlush(dpy);
    EXPECT_EQ(WaitExit(), 0);
    EXPECT_EQ(LastLogLine().rfind("--- Log stopped on ", 0), 0u) << LastLogLine();
}

TEST_F(WindowTest, SecondBackPressQuits)
{
    Launch({"ZUMR_TEST_MENU_INPUT=1"});
    // The first press only shows the hint, even this early after start.
    Run("xdotool key Escape");
    ASSERT_TRUE(WaitFrame([](const Fields& f) { return f.at("hint") == "1"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_GT(child, 0); // still running
    Run("xdotool key Escape");
    EXPECT_EQ(WaitExit(), 0);
    EXPECT_EQ(LastLogLine().rfind("--- Log stopped on ", 0), 0u) << LastLogLine();
}

TEST_F(WindowTest, TheProgramOpensItsWindowAndClosesWithExitCodeZero)
{
    // The real executable, windowed and full screen, found by its window title.
    struct
    {
        const char* option;
        int x, y, w, h;
    } table[] = {
        // The product's rows are 720 and 1080 lines high: a 4:3 request
        // becomes 960 x 720.
        {"-f=0", (1024 - 960) / 2, (768 - 720) / 2, 960, 720},
        {"-f=1", 0, 0, 1024, 768},
    };
    std::string exe = std::string(ZUMR_BINARY_DIR) + "/ZUMR";
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.option);
        std::string home = dir + "/" + row.option;
        fflush(nullptr);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // An engine left running by a killed test would spin for ever.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0)
                dup2(devnull, 2);
            execl(exe.c_str(), exe.c_str(), "-w=320", "-h=240", row.option, (char*)nullptr);
            _exit(127);
        }
        win = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!win && std::chrono::steady_clock::now() < deadline)
        {
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
            {
                for (unsigned i = 0; i < n; ++i)
                {
                    char* name = nullptr;
                    XWindowAttributes a;
                    if (XFetchName(dpy, children[i], &name) && name)
                    {
                        // Titled by the manifest's AppId, or by the product code without one.
                        bool ours = !strcmp(name, "ZUMR") || !strcmp(name, "Demo Level Viewer");
                        if (ours && XGetWindowAttributes(dpy, children[i], &a) &&
                            a.map_state == IsViewable)
                            win = children[i];
                        XFree(name);
                    }
                }
                if (children)
                    XFree(children);
            }
            if (!win)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(win, 0u);
        int x = -1, y = -1, w = 0, h = 0;
        auto sized = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((w != row.w || h != row.h) && std::chrono::steady_clock::now() < sized)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Geometry(&x, &y, &w, &h);
        }
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        EXPECT_EQ(w, row.w);
        EXPECT_EQ(h, row.h);
        SendDeleteWindow();
        EXPECT_EQ(WaitExit(), 0);
        std::ifstream in(home + "/VBQ/ZUMR/ZUMR.log.txt");
        std::string l, last;
        while (std::getline(in, l))
            if (!l.empty())
                last = l;
        EXPECT_EQ(last.rfind("--- Log stopped on ", 0), 0u) << last;
    }
}
} // namespace
