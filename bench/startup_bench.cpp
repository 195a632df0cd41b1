// Start-up time under a private virtual X server: from the moment the
// process is started to the game's first menu frame presented, against a
// bare X11 + EGL program (bench/tools/bare_present.cpp) that opens a window,
// makes an OpenGL ES 2.0 context and presents one cleared frame. Both report
// the monotonic clock at the swap (the game in its log line "Frame
// presented: first menu frame"), so the time is measured from just before
// the fork. Every iteration starts both, one after the other; the counters
// give the two in milliseconds and their ratio.
//
// The game runs on the demo data with a temporary HOME and data folder, no
// profile (every start is a first start; it is ended with SIGKILL) and the
// null sound output. ZUMR_BENCH_DISPLAY=:N puts the X server on display N.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    fs::path work, game, log;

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
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", share.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        ok = true;
    }
    ~StartupSetup()
    {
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
        for (int i = 0; i < 200 && !fs::exists(socket); i++)
            usleep(50000);
        usleep(200000);
        return true;
    }

    // Milliseconds from the fork to the game's first menu frame; < 0 when
    // it did not come within a minute.
    double Game()
    {
        std::error_code ec;
        fs::remove(log, ec);
        const double t0 = MonotonicMs();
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
        double shown = -1.0;
        while (shown < 0.0 && MonotonicMs() - t0 < 60000.0)
        {
            std::ifstream f(log);
            std::string line;
            while (std::getline(f, line))
            {
                const size_t at = line.find("Frame presented: first menu frame");
                const size_t mono = line.find("(monotonic ");
                if (at != std::string::npos && mono != std::string::npos)
                    shown = atof(line.c_str() + mono + 11);
            }
            if (shown < 0.0)
            {
                if (waitpid(pid, nullptr, WNOHANG) == pid)
                    return -1.0;
                usleep(2000);
            }
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return shown < 0.0 ? -1.0 : shown - t0;
    }

    // Milliseconds from the fork to the bare program's presented frame.
    double Bare()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1.0;
        const double t0 = MonotonicMs();
        const pid_t pid = fork();
        if (pid == 0)
        {
            close(fds[0]);
            dup2(fds[1], 1);
            execl(BARE_EXE, BARE_EXE, (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0)
            out.append(buf, (size_t)n);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        double shown = -1.0;
        if (sscanf(out.c_str(), "presented %lf", &shown) != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1.0;
        return shown - t0;
    }
};

void Startup(benchmark::State& state)
{
    static StartupSetup s;
    if (!s.ok)
    {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double game = 0.0, bare = 0.0, gameMin = 1e30, bareMin = 1e30;
    for (auto _ : state)
    {
        const double g = s.Game();
        const double b = s.Bare();
        if (g < 0.0 || b < 0.0)
        {
            state.SkipWithError(g < 0.0 ? "the game showed no menu frame" : "the bare program presented no frame");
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
    state.counters["ratio"] = game / bare;
    state.counters["game_min_ms"] = gameMin;
    state.counters["bare_min_ms"] = bareMin;
}
BENCHMARK(Startup)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
