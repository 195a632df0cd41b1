// The real program against a bare X11 + EGL program (bench/tools/
// bare_present.cpp), both started on one private virtual X server that a
// client of the benchmark holds open (without one the server resets after
// every program's exit, and the next start waits for it).
//
// Startup: from the fork to the game's first menu frame presented, against
// the bare program that draws the menu's background picture (decoded,
// uploaded, drawn with one shader program). Both report the monotonic clock
// at the swap (the game in its log line "Frame presented: first menu
// frame"). The two are started one after the other in every iteration; the
// ratio is that of the best times (the machine may be shared), the means are
// given too, and the ratio of the CPU times the two programs' threads used
// (cpu_ratio), which a busy machine sways less.
//
// PlayMemory: resident memory of the game playing the 40-object demo level
// H03 (picked in the level list and started with Play, as a player does),
// against the bare program drawing that level's background plus the RGBA
// bytes of the level folder's other pictures.
//
// The game runs on the demo data with a temporary HOME and data folder, no
// profile (every start is a first start; it is ended with SIGKILL) and the
// null sound output. ZUMR_BENCH_DISPLAY=:N puts the X server on display N.
// PlayMemory clicks through xdotool.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
double MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

struct StartupSetup
{
    bool ok = false;
    std::string error;
    pid_t xvfb = -1;
    Display* keeper = nullptr; // holds the server open between the programs
    fs::path work, game, log;
    fs::path menuPicture, levelPicture;
    std::vector<std::string> levelPictures; // the level's other pictures

    StartupSetup()
    {
        const fs::path src = ZUMR_SOURCE_DIR;
        if (!fs::exists(src / "Data/GUI/DlgMainMenu.ini"))
        {
            error = "the demo data set is missing (tools/make_demo_data.py)";
            return;
        }
        if (!StartXvfb())
            return;
        char tmpl[] = "/tmp/zumr-startup-XXXXXX";
        if (!mkdtemp(tmpl))
        {
            error = "no temporary folder";
            return;
        }
        work = tmpl;
        game = work / "game";
        const fs::path home = work / "home", share = home / "share", local = share / "VBQ/ZUMR";
        fs::create_directories(game / "ZUMR");
        fs::create_directories(local);
        fs::create_directory_symlink(src / "Data", game / "Data");
        if (fs::exists(src / "ZUMR/Assets"))
            fs::create_directory_symlink(src / "ZUMR/Assets", game / "ZUMR/Assets");
        fs::copy_file(src / "ZUMR.mta.txt", game / "ZUMR.mta.txt");
        std::ofstream(local / "ZUMR.cmd.txt") << "-f=0\r\n";
        log = local / "ZUMR.log.txt";
        menuPicture = src / "Data/GUI/MenuBkgd.jpg";
        const fs::path level = src / "Data/H03/0720";
        levelPicture = level / "Bkgd.jpg";
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(level, ec))
        {
            const std::string name = e.path().filename().string(), ext = e.path().extension().string();
            // A JPEG's alpha companion is part of its picture's texture.
            if (e.path() != levelPicture && (ext == ".jpg" || ext == ".png" || ext == ".wep") &&
                name.find("_a.jpg") == std::string::npos)
                levelPictures.push_back(e.path().string());
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", share.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        ok = true;
    }
    ~StartupSetup()
    {
        if (keeper)
            XCloseDisplay(keeper);
        if (xvfb > 0)
        {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        if (!work.empty())
        {
            std::error_code ec;
            fs::remove_all(work, ec);
        }
    }
    bool StartXvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const char* want = getenv("ZUMR_BENCH_DISPLAY");
        xvfb = fork();
        if (xvfb == 0)
        {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            if (want && *want)
                execlp("Xvfb", "Xvfb", want, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                       (char*)nullptr);
            else
            {
                dup2(fds[1], 3);
                execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                       "-noreset", (char*)nullptr);
            }
            _exit(127);
        }
        close(fds[1]);
        std::string display;
        if (want && *want)
            display = want;
        else
        {
            char buf[32] = {};
            const ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
            if (n > 0)
                display = ":" + std::to_string(atoi(buf));
        }
        close(fds[0]);
        if (xvfb < 0 || display.empty())
        {
            error = "Xvfb did not start";
            return false;
        }
        setenv("DISPLAY", display.c_str(), 1);
        // The server takes connections once its socket exists.
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 1200 && !fs::exists(socket); i++)
            usleep(50000);
        for (int i = 0; i < 1200 && !keeper; i++)
        {
            keeper = XOpenDisplay(display.c_str());
            if (!keeper)
                usleep(50000);
        }
        if (!keeper)
        {
            error = "no connection to Xvfb";
            return false;
        }
        return true;
    }

    pid_t StartGame()
    {
        std::error_code ec;
        fs::remove(log, ec);
        const pid_t pid = fork();
        if (pid == 0)
        {
            if (chdir(game.c_str()) != 0)
                _exit(127);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(ZUMR_EXE, ZUMR_EXE, "-f=0", "-w=1280", "-h=720", (char*)nullptr);
            _exit(127);
        }
        return pid;
    }
    // The monotonic time in a log line that holds key (after from), or < 0
    // when it did not come within the deadline or the program ended.
    double WaitLog(pid_t pid, const char* key, double deadlineMs, const char* from = nullptr)
    {
        const double t0 = MonotonicMs();
        while (MonotonicMs() - t0 < deadlineMs)
        {
            std::ifstream f(log);
            std::string line;
            bool after = from == nullptr;
            while (std::getline(f, line))
            {
                if (!after)
                {
                    after = line.find(from) != std::string::npos;
                    continue;
                }
                const size_t mono = line.find("(monotonic ");
                if (line.find(key) != std::string::npos)
                    return mono != std::string::npos ? atof(line.c_str() + mono + 11) : MonotonicMs();
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                exited = pid;
                NoteFailure("the program ended (status " + std::to_string(status) + ")");
                return -1.0;
            }
            usleep(2000);
        }
        NoteFailure(std::string("no \"") + key + "\" within the deadline");
        return -1.0;
    }
    // Why the last run failed: the reason and the log's last line.
    std::string failure;
    pid_t exited = -1;
    void NoteFailure(const std::string& why)
    {
        std::ifstream f(log);
        std::string line, last;
        while (std::getline(f, line))
            if (!line.empty())
                last = line;
        failure = why + "; log: " + last;
    }
    // Ends the program; the CPU time its threads used, in milliseconds.
    double EndGame(pid_t pid)
    {
        if (exited == pid)
            return 0.0; // already reaped
        kill(pid, SIGKILL);
        return WaitCpu(pid);
    }
    static double WaitCpu(pid_t pid, int* status = nullptr)
    {
        struct rusage ru = {};
        int st = 0;
        wait4(pid, &st, 0, &ru);
        if (status)
            *status = st;
        return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
               (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    }

    // Milliseconds from the fork to the game's first menu frame; < 0 when
    // it did not come within a minute.
    // *cpuMs gets the CPU time it used (to a little past that frame).
    double Game(double* cpuMs)
    {
        const double t0 = MonotonicMs();
        const pid_t pid = StartGame();
        const double shown = WaitLog(pid, "Frame presented: first menu frame", 60000.0);
        *cpuMs = EndGame(pid);
        return shown < 0.0 ? -1.0 : shown - t0;
    }

    // The game's resident kilobytes while it plays H03 (the third row of
    // the level list); < 0 when it did not get there.
    double GameMemory()
    {
        const pid_t pid = StartGame();
        double rss = -1.0;
        if (WaitLog(pid, "Frame presented: first menu frame", 60000.0) >= 0.0 &&
            WaitLog(pid, "Level select: ", 60000.0) >= 0.0)
        {
            // The menu's places in design pixels (1280 x 720 = window
            // pixels): rows 96 pixels apart from y 198, Play on the right.
            // The program's window is the only one on this server.
            const std::string cmd = "w=$(xdotool search --onlyvisible --name '^(ZUMR|Demo Level Viewer)$' "
                                    "2>/dev/null | head -n 1); [ -n \"$w\" ] && "
                                    "xdotool mousemove --window $w 300 438 click 1 && sleep 0.3 && "
                                    "xdotool mousemove --window $w 1040 190 click 1";
            for (int i = 0; i < 20 && rss < 0.0; i++)
            {
                if (system(cmd.c_str()) != 0)
                {
                    usleep(200000);
                    continue;
                }
                if (WaitLog(pid, "Frame presented: level's first frame", 5000.0, "Level 3: Data/H03") < 0.0)
                    continue;
                // A second of play for the frames' buffers to settle.
                usleep(1000000);
                rss = ResidentKb(pid);
            }
        }
        EndGame(pid);
        return rss;
    }

    static double ResidentKb(pid_t pid)
    {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.compare(0, 6, "VmRSS:") == 0)
                return atof(line.c_str() + 6);
        return -1.0;
    }

    // The bare program on its pictures; when hold, it stays until its
    // standard input closes and *rssKb gets its resident memory. Returns
    // its output, empty on failure.
    std::string Bare(const std::vector<std::string>& pictures, bool hold, double* rssKb, double* cpuMs = nullptr)
    {
        int out[2], in[2];
        if (pipe(out) != 0)
            return "";
        if (pipe(in) != 0)
        {
            close(out[0]);
            close(out[1]);
            return "";
        }
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(out[0]);
            close(in[1]);
            dup2(out[1], 1);
            dup2(in[0], 0);
            std::vector<char*> argv;
            argv.push_back((char*)BARE_EXE);
            if (hold)
                argv.push_back((char*)"--hold");
            for (const std::string& p : pictures)
                argv.push_back((char*)p.c_str());
            argv.push_back(nullptr);
            execv(BARE_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        std::string text;
        char buf[256];
        ssize_t n;
        // Held, it has said all it says once "texbytes" came.
        while ((n = read(out[0], buf, sizeof(buf))) > 0)
        {
            text.append(buf, (size_t)n);
            if (hold && text.find("texbytes") != std::string::npos && text.back() == '\n')
                break;
        }
        if (hold && rssKb)
            *rssKb = ResidentKb(pid);
        close(in[1]);
        while (read(out[0], buf, sizeof(buf)) > 0)
        {
        }
        close(out[0]);
        int status = 0;
        const double cpu = WaitCpu(pid, &status);
        if (cpuMs)
            *cpuMs = cpu;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "";
        return text;
    }

    // Milliseconds from the fork to the bare program's presented frame.
    double BarePresent(double* cpuMs)
    {
        const double t0 = MonotonicMs();
        const std::string out = Bare({menuPicture.string()}, false, nullptr, cpuMs);
        double shown = -1.0;
        if (sscanf(out.c_str(), "presented %lf", &shown) != 1)
            return -1.0;
        return shown - t0;
    }

    // The bare program's resident kilobytes drawing the level's background,
    // and the RGBA kilobytes of the level's other pictures.
    bool BareMemory(double* rssKb, double* texKb)
    {
        std::vector<std::string> pictures = {levelPicture.string()};
        pictures.insert(pictures.end(), levelPictures.begin(), levelPictures.end());
        const std::string out = Bare(pictures, true, rssKb);
        const size_t at = out.find("texbytes ");
        if (at == std::string::npos || *rssKb <= 0.0)
            return false;
        *texKb = atof(out.c_str() + at + 9) / 1024.0;
        return true;
    }
};

StartupSetup& Setup()
{
    static StartupSetup s;
    return s;
}

void Startup(benchmark::State& state)
{
    StartupSetup& s = Setup();
    if (!s.ok)
    {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double game = 0.0, bare = 0.0, gameMin = 1e30, bareMin = 1e30, gameCpuMin = 1e30, bareCpuMin = 1e30;
    for (auto _ : state)
    {
        double gc = 0.0, bc = 0.0;
        const double g = s.Game(&gc);
        const double b = s.BarePresent(&bc);
        gameCpuMin = std::min(gameCpuMin, gc);
        bareCpuMin = std::min(bareCpuMin, bc);
        if (g < 0.0 || b < 0.0)
        {
            const std::string why = g < 0.0 ? "the game showed no menu frame: " + s.failure
                                            : std::string("the bare program presented no frame");
            state.SkipWithError(why.c_str());
            return;
        }
        game += g;
        bare += b;
        gameMin = std::min(gameMin, g);
        bareMin = std::min(bareMin, b);
        state.SetIterationTime(g / 1000.0);
    }
    const double n = (double)state.iterations();
    state.counters["game_ms"] = game / n;
    state.counters["bare_ms"] = bare / n;
    state.counters["game_min_ms"] = gameMin;
    state.counters["bare_min_ms"] = bareMin;
    state.counters["ratio"] = gameMin / bareMin;
    // CPU time of all the program's threads, less swayed by a busy machine
    // than the wall time (the game's runs a little past its frame).
    state.counters["game_cpu_ms"] = gameCpuMin;
    state.counters["bare_cpu_ms"] = bareCpuMin;
    state.counters["cpu_ratio"] = gameCpuMin / bareCpuMin;
}
BENCHMARK(Startup)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void PlayMemory(benchmark::State& state)
{
    StartupSetup& s = Setup();
    if (!s.ok)
    {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double gameMin = 1e30, bareMin = 1e30, texKb = 0.0;
    for (auto _ : state)
    {
        const double g = s.GameMemory();
        double b = 0.0;
        if (g < 0.0 || !s.BareMemory(&b, &texKb))
        {
            const std::string why = g < 0.0 ? "the game did not play H03: " + s.failure
                                            : std::string("the bare program did not draw the level");
            state.SkipWithError(why.c_str());
            return;
        }
        gameMin = std::min(gameMin, g);
        bareMin = std::min(bareMin, b);
        state.SetIterationTime(1.0);
    }
    state.counters["game_MB"] = gameMin / 1024.0;
    state.counters["bare_MB"] = bareMin / 1024.0;
    state.counters["texture_MB"] = texKb / 1024.0;
    state.counters["ratio"] = gameMin / (bareMin + texKb);
}
BENCHMARK(PlayMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
