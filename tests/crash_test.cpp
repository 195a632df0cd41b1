// Crash reports: a program that really crashes (null write, division by zero,
// abort, an escaping exception, stack overflow, a deep stack) must write the
// report into its log and a dump file, show the player's box and end as the
// signal ends a process; the top frame must agree with gdb's. Plus the name
// table, the report's size bound, the handler's installation rules and the
// allocator in crash mode.
#include "Core/MemoryManager.h"
#include "CrashKit.h"
#include "System/Crash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
const std::string kTool = std::string(ZUMR_BINARY_DIR) + "/tests/tools/zumr_crash";

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct TempDir
{
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/zumr-crash-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        if (!path.empty())
        {
            std::string cmd = "rm -rf '" + path + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "cannot remove %s\n", path.c_str());
        }
    }
};

// Runs argv with the environment changed by env ("NAME=value"; "NAME=" with
// nothing after removes it), standard output and error into outPath. Returns
// the wait status.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath)
{
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
    {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& o : env)
            if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0)
                replaced = true;
        if (!replaced)
            envs.push_back(entry);
    }
    for (const std::string& o : env)
        if (o.back() != '=')
            envs.push_back(o);
    std::vector<char*> envp, args;
    for (std::string& e : envs)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& a : argCopy)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

struct CrashRun
{
    int status = 0;
    std::string log, output, dump;
    std::string logPath, dumpPath;
};

CrashRun RunCrash(const TempDir& home, const char* mode, const std::vector<std::string>& extraEnv = {})
{
    CrashRun r;
    std::string out = home.path + "/output.txt";
    std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path, "ZUMR_MSGBOX_ANSWER=1", "ZUMR_CRASH_HANDLER=1"};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    r.status = RunProgram({kTool, mode}, env, out);
    r.logPath = home.path + "/VBQ/ZUMR/ZUMR.log.txt";
    r.dumpPath = home.path + "/VBQ/ZUMR/ZUMR.dmp";
    r.log = ReadFile(r.logPath);
    r.output = ReadFile(out);
    r.dump = ReadFile(r.dumpPath);
    return r;
}

// The report block of a log: from "*** CRASH ***" to the blank line after
// the trace.
std::string ReportOf(const std::string& log)
{
    size_t at = log.find("*** CRASH ***\n");
    if (at == std::string::npos)
        return "";
    size_t end = log.find("\n\n", at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

std::vector<std::string> TraceLines(const std::string& report)
{
    std::vector<std::string> lines;
    size_t at = report.find("Trace:\n");
    if (at == std::string::npos)
        return lines;
    std::istringstream in(report.substr(at + 7));
    std::string line;
    while (std::getline(in, line) && !line.empty())
        lines.push_back(line);
    return lines;
}

// A run that ended on an access violation: its report opens as one and has
// a trace (the report and the trace lines are handed back).
void ExpectAccessViolationReport(const CrashRun& r, std::string* report, std::vector<std::string>* trace)
{
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.output;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    *report = ReportOf(r.log);
    ASSERT_FALSE(report->empty()) << r.output;
    EXPECT_EQ(report->rfind("*** CRASH ***\nSignal Access Violation\nTrace:\n", 0), 0u) << *report;
    *trace = TraceLines(*report);
    ASSERT_FALSE(trace->empty()) << *report;
}

// Every trace line has one of the two forms: "file (line): function" or
// "address (module): file: function".
bool WellFormed(const std::string& line)
{
    static const std::regex withSource(R"(^.+ \(\d+\): .+$)");
    static const std::regex withoutSource(R"(^0x[0-9a-f]+ \(.+\): .+: .+$)");
    return std::regex_match(line, withSource) || std::regex_match(line, withoutSource);
}

// The dump file's sections.
struct Dump
{
    bool ok = false;
    uint32_t version = 0, headerSize = 0, sig = 0;
    int32_t code = 0;
    uint64_t fault = 0, pc = 0, sp = 0;
    std::vector<uint64_t> regs, frames;
    std::string maps, report;
    uint64_t stackStart = 0;
    size_t stackBytes = 0;
};

Dump ParseDump(const std::string& d)
{
    Dump out;
    if (d.size() < 64 || memcmp(d.data(), "ZUMRDMP", 8) != 0)
        return out;
    memcpy(&out.version, d.data() + 8, 4);
    memcpy(&out.headerSize, d.data() + 12, 4);
    memcpy(&out.sig, d.data() + 16, 4);
    memcpy(&out.code, d.data() + 20, 4);
    memcpy(&out.fault, d.data() + 24, 8);
    memcpy(&out.pc, d.data() + 32, 8);
    memcpy(&out.sp, d.data() + 40, 8);
    size_t at = out.headerSize;
    while (at + 8 <= d.size())
    {
        uint32_t type, size;
        memcpy(&type, d.data() + at, 4);
        memcpy(&size, d.data() + at + 4, 4);
        at += 8;
        if (size > d.size() - at)
            return out; // a section that runs past the end
        const char* p = d.data() + at;
        if (type == 1 || type == 2)
        {
            std::vector<uint64_t>& v = type == 1 ? out.regs : out.frames;
            v.resize(size / 8);
            memcpy(v.data(), p, v.size() * 8);
        }
        else if (type == 3)
            out.maps.assign(p, size);
        else if (type == 4 && size >= 8)
        {
            memcpy(&out.stackStart, p, 8);
            out.stackBytes = size - 8;
        }
        else if (type == 5)
            out.report.assign(p, size);
        at += size;
    }
    out.ok = at == d.size();
    return out;
}

std::string BaseFunction(const std::string& text)
{
    size_t paren = text.find('(');
    std::string f = text.substr(0, paren);
    while (!f.empty() && f.back() == ' ')
        f.pop_back();
    return f;
}
} // namespace

TEST(CrashReport, RealCrashesWriteReportDumpAndEndAsTheSignal)
{
    struct Case
    {
        const char* mode;
        int sig;
        const char* name;
        const char* function;
        int within; // the function is among the first frames
    };
    const Case cases[] = {
        {"null", SIGSEGV, "Access Violation", "CrashNullWrite", 1},
        {"div", SIGFPE, "Integer Divide-by-Zero", "CrashDivide", 1},
        {"abort", SIGABRT, "Unknown", "CrashAbort", 6},
        {"throw", SIGABRT, "Unhandled C++ Exception", "CrashThrow", 6},
        {"overflow", SIGSEGV, "Access Violation", "CrashOverflow", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TempDir home;
        ASSERT_FALSE(home.path.empty());
        CrashRun r = RunCrash(home, c.mode);

        // A crash never reports success: the process ends as the signal ends it.
        ASSERT_TRUE(WIFSIGNALED(r.status)) << "status " << r.status << "\n" << r.output;
        EXPECT_EQ(WTERMSIG(r.status), c.sig);

        std::string report = ReportOf(r.log);
        ASSERT_FALSE(report.empty()) << r.log;
        EXPECT_EQ(report.rfind(std::string("*** CRASH ***\nSignal ") + c.name + "\nTrace:\n", 0), 0u) << report;
        EXPECT_NE(r.log.find("\n\n*** CRASH ***\n"), std::string::npos) << "logged as \"\\n%s\"";
        std::vector<std::string> trace = TraceLines(report);
        ASSERT_FALSE(trace.empty());
        bool found = false;
        for (int i = 0; i < c.within && i < (int)trace.size(); ++i)
            found = found || trace[i].find(c.function) != std::string::npos;
        EXPECT_TRUE(found) << report;
        for (const std::string& line : trace)
            EXPECT_TRUE(WellFormed(line)) << line;
        // Debug builds name the source of the crashing function.
        bool withFile = false;
        for (const std::string& line : trace)
            if (line.find(c.function) != std::string::npos)
                withFile = line.find("zumr_crash.cpp (") != std::string::npos;
        EXPECT_TRUE(withFile) << report;

        EXPECT_NE(r.log.find("Mini-dump written to " + r.dumpPath + "\n"), std::string::npos) << r.log;
        std::string box = "Sorry! Application has stopped unexpectedly, please send files:\n" + r.logPath + "\n" +
                          r.dumpPath + "\nto: ";
        EXPECT_NE(r.output.find(box), std::string::npos) << r.output;

        Dump d = ParseDump(r.dump);
        ASSERT_TRUE(d.ok) << "dump of " << r.dump.size() << " bytes";
        EXPECT_EQ(d.version, 1u);
        EXPECT_EQ(d.headerSize, 64u);
        EXPECT_EQ(d.sig, (uint32_t)c.sig);
        ASSERT_FALSE(d.frames.empty());
        if (d.frames.size() < 40)
        {
            EXPECT_EQ(d.frames.size(), trace.size()) << "every frame fits this report";
        }
        EXPECT_EQ(d.frames[0], d.pc);
        EXPECT_NE(d.maps.find("zumr_crash"), std::string::npos);
        EXPECT_GT(d.stackBytes, 0u);
        if (!strcmp(c.mode, "overflow"))
        {
            // The stack pointer may be in the guard page: the copy then starts
            // at the first readable page above it.
            EXPECT_GE(d.stackStart, d.sp);
            EXPECT_LT(d.stackStart - d.sp, 65536u);
        }
        else
        {
            EXPECT_EQ(d.stackStart, d.sp);
        }
        EXPECT_TRUE(d.report == report) << "the dump holds the logged report: " << d.report.size() << " vs "
                                        << report.size() << " bytes";
#if defined(__x86_64__)
        ASSERT_EQ(d.regs.size(), (size_t)NGREG);
        if (!strcmp(c.mode, "throw"))
            EXPECT_NE(d.regs[REG_RSP], 0u);
        else
            EXPECT_EQ(d.regs[REG_RIP], d.pc);
#endif
        if (!strcmp(c.mode, "null"))
        {
            EXPECT_EQ(d.fault, 0u) << "the null write faults at address 0";
        }
        if (!strcmp(c.mode, "overflow"))
        {
            EXPECT_NE(d.fault, 0u);
        }
    }
}

TEST(CrashReport, DeepStackStaysWithinTheReportBuffer)
{
    TempDir home;
    CrashRun r = RunCrash(home, "deep");
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    std::string report = ReportOf(r.log);
    ASSERT_FALSE(report.empty());
    EXPECT_LE(report.size(), 8191u);
    std::vector<std::string> trace = TraceLines(report);
    for (const std::string& line : trace)
        EXPECT_TRUE(WellFormed(line)) << line;
    Dump d = ParseDump(r.dump);
    ASSERT_TRUE(d.ok);
    EXPECT_GT(d.frames.size(), trace.size()) << "lines that do not fit are dropped, the dump keeps every frame";
    EXPECT_NE(trace[0].find("CrashNullWrite"), std::string::npos);
    EXPECT_NE(r.output.find("Sorry! Application has stopped unexpectedly"), std::string::npos);
}

TEST(CrashReport, BadCallsAndThreadOverflowsNameTheirCallers)
{
    // The address checker of test builds gives every thread a signal stack of
    // its own; the release build has only the engine's.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string noAltStack = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":use_sigaltstack=0";
    struct Case
    {
        const char* mode;
        const char* first; // the function of the first trace line
        const char* caller; // a function further down, or null
    };
    const Case cases[] = {
        {"nullcall", "CrashNullCall", "main"},
        {"datacall", "CrashDataCall", "main"},
        {"threadoverflow", "CrashOverflow", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TempDir home;
        CrashRun r = RunCrash(home, c.mode, {noAltStack});
        std::string report;
        std::vector<std::string> trace;
        ASSERT_NO_FATAL_FAILURE(ExpectAccessViolationReport(r, &report, &trace));
        EXPECT_NE(trace[0].find(c.first), std::string::npos) << report;
        EXPECT_NE(trace[0].find("zumr_crash.cpp ("), std::string::npos) << "the caller's own source line: " << report;
        if (c.caller)
        {
            bool found = false;
            for (const std::string& line : trace)
                found = found || line.find(std::string(": ") + c.caller) != std::string::npos;
            EXPECT_TRUE(found) << report;
        }
        for (const std::string& line : trace)
            EXPECT_TRUE(WellFormed(line)) << line;
        EXPECT_NE(r.output.find("Sorry! Application has stopped unexpectedly"), std::string::npos) << r.output;
    }
}

// Without a usable libdw (here a library of that name without its
// functions) a crash still writes its report, dump and box; frames are named
// by module and address, and the missing library is said once.
TEST(CrashReport, WithoutLibdwFramesAreNamedByModuleAndAddress)
{
    TempDir home;
    std::string lib = std::string(ZUMR_BINARY_DIR) + "/tests/nodw";
    ASSERT_EQ(access((lib + "/libdw.so.1").c_str(), R_OK), 0);
    const char* old = getenv("LD_LIBRARY_PATH");
    CrashRun r = RunCrash(home, "null", {"LD_LIBRARY_PATH=" + lib + (old && *old ? ":" + std::string(old) : "")});
    std::string report;
    std::vector<std::string> trace;
    ASSERT_NO_FATAL_FAILURE(ExpectAccessViolationReport(r, &report, &trace));
    EXPECT_TRUE(std::regex_match(trace[0], std::regex(R"(^0x[0-9a-f]+ \(zumr_crash\): .+$)"))) << report;
    for (const std::string& line : trace)
        EXPECT_TRUE(WellFormed(line)) << line;
    const std::string said = "crash reports: libdw.so.1 could not be loaded";
    size_t at = r.output.find(said);
    EXPECT_NE(at, std::string::npos) << r.output;
    if (at != std::string::npos)
    {
        EXPECT_EQ(r.output.find(said, at + 1), std::string::npos) << "said once: " << r.output;
    }
    EXPECT_NE(r.log.find("Mini-dump written to " + r.dumpPath + "\n"), std::string::npos) << r.log;
    EXPECT_NE(r.output.find("Sorry! Application has stopped unexpectedly"), std::string::npos) << r.output;
}

TEST(CrashReport, TopFrameAgreesWithGdb)
{
    if (access("/usr/bin/gdb", X_OK) != 0)
        GTEST_SKIP() << "gdb is not installed";
    for (const char* mode : {"null", "div"})
    {
        SCOPED_TRACE(mode);
        TempDir home;
        CrashRun r = RunCrash(home, mode);
        std::vector<std::string> trace = TraceLines(ReportOf(r.log));
        ASSERT_FALSE(trace.empty());
        // Ours: "file (line): function".
        std::smatch ours;
        ASSERT_TRUE(std::regex_match(trace[0], ours, std::regex(R"(^(.+) \((\d+)\): (.+)$)"))) << trace[0];

        std::string out = home.path + "/gdb.txt";
        RunProgram({"/usr/bin/gdb", "-batch", "-nx", "-ex", "run", "-ex", "bt", "--args", kTool, mode},
            {"XDG_DATA_HOME=" + home.path, "ZUMR_MSGBOX_ANSWER=1", "ZUMR_CRASH_HANDLER=0"}, out);
        std::string gdb = ReadFile(out);
        std::smatch theirs;
        ASSERT_TRUE(std::regex_search(gdb, theirs,
                                      std::regex(R"(#0\s+(?:0x[0-9a-f]+ in )?(\S+) \(.*\) at (\S+):(\d+))")))
            << gdb;
        EXPECT_EQ(BaseFunction(ours[3]), theirs[1].str());
        std::string ourFile = ours[1], gdbFile = theirs[2];
        EXPECT_EQ(ourFile.substr(ourFile.rfind('/') + 1), gdbFile.substr(gdbFile.rfind('/') + 1));
        EXPECT_EQ(ours[2].str(), theirs[3].str());
    }
}

TEST(CrashReport, ExceptionNames)
{
    struct Case
    {
        int sig, code;
        bool terminate;
        const char* name;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, "Access Violation"},
        {SIGSEGV, SEGV_ACCERR, false, "Access Violation"},
        {SIGBUS, BUS_ADRALN, false, "Data Type Misalignment"},
        {SIGBUS, BUS_ADRERR, false, "Access Violation"},
        {SIGTRAP, TRAP_BRKPT, false, "Breakpoint"},
        {SIGILL, ILL_ILLOPC, false, "Illegal Instruction"},
        {SIGILL, ILL_PRVOPC, false, "Privileged Instruction"},
        {SIGFPE, FPE_INTDIV, false, "Integer Divide-by-Zero"},
        {SIGFPE, FPE_INTOVF, false, "Integer Overflow"},
        {SIGFPE, FPE_FLTDIV, false, "Floating Point Divide-by-Zero"},
        {SIGFPE, FPE_FLTOVF, false, "Floating Point Overflow"},
        {SIGFPE, FPE_FLTUND, false, "Floating Point Underflow"},
        {SIGFPE, FPE_FLTINV, false, "Floating Point Invalid Operation"},
        {SIGFPE, FPE_FLTSUB, false, "Array Bounds Exceeded"},
        {SIGFPE, FPE_FLTRES, false, "Unknown"}, // inexact result
        {SIGFPE, SI_USER, false, "Unknown"},    // sent by kill: no fault
        {SIGABRT, SI_TKILL, false, "Unknown"},
        {SIGABRT, 0, true, "Unhandled C++ Exception"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CrashExceptionName(c.sig, c.code, c.terminate), c.name) << c.sig << "/" << c.code;
}

static void SomeFunction()
{
}

TEST(CrashReport, ReportDropsWholeLinesBeyond8191Characters)
{
    void* frames[256];
    for (int i = 0; i < 256; ++i)
        frames[i] = (void*)((uintptr_t)&SomeFunction + 1);
    tagCRASHINFO info;
    memset(&info, 0, sizeof(info));
    info.sig = SIGSEGV;
    info.code = SEGV_MAPERR;
    info.frames = frames;
    info.frameCount = 256;
    for (bool full : {false, true})
    {
        BuildCrashReport(&info, full);
        size_t n = strlen(szReport);
        EXPECT_LE(n, 8191u);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(szReport[n - 1], '\n') << "no line is cut";
        std::string report = szReport;
        EXPECT_EQ(report.rfind("*** CRASH ***\nSignal Access Violation\nTrace:\n", 0), 0u);
        std::vector<std::string> trace = TraceLines(report);
        EXPECT_LT(trace.size(), 256u);
        EXPECT_GT(trace.size(), 10u);
        for (const std::string& line : trace)
            EXPECT_TRUE(WellFormed(line)) << line;
    }
}

// Once the handlers are installed and the tables read (on a thread of their
// own), the report that neither allocates nor reads a file (the one left when
// the full one is abandoned: a heap locked by the crash, or a machine too
// busy to finish it in time) still names the function and its source line.
TEST(CrashReport, TablesReadAtInstallNameFramesWithoutTheFullLookup)
{
    setenv("ZUMR_CRASH_HANDLER", "1", 1);
    bool installed = InstallCrashHandler();
    unsetenv("ZUMR_CRASH_HANDLER");
    ASSERT_TRUE(installed);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!CrashKitSymbolsReady() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(CrashKitSymbolsReady());
    void* frames[2] = {(void*)((uintptr_t)&SomeFunction + 1), (void*)((uintptr_t)&SomeFunction + 1)};
    tagCRASHINFO info;
    memset(&info, 0, sizeof(info));
    info.sig = SIGSEGV;
    info.code = SEGV_MAPERR;
    info.frames = frames;
    info.frameCount = 2;
    BuildCrashReport(&info, false);
    RestoreCrashHandler();
    std::vector<std::string> trace = TraceLines(szReport);
    ASSERT_EQ(trace.size(), 2u) << szReport;
    for (const std::string& line : trace)
    {
        EXPECT_NE(line.find("crash_test.cpp ("), std::string::npos) << line;
        EXPECT_NE(line.find("SomeFunction"), std::string::npos) << line;
        EXPECT_TRUE(WellFormed(line)) << line;
    }
}

TEST(CrashHandler, InstalledAsTheEnvironmentAndTheBuildSay)
{
    struct sigaction before;
    sigaction(SIGSEGV, nullptr, &before);

    setenv("ZUMR_CRASH_HANDLER", "0", 1);
    EXPECT_FALSE(InstallCrashHandler());
    EXPECT_FALSE(CrashKitIsInstalled());

    setenv("ZUMR_CRASH_HANDLER", "1", 1);
    ASSERT_TRUE(InstallCrashHandler());
    struct sigaction during;
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE((void*)during.sa_sigaction, (void*)before.sa_sigaction);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    stack_t alt;
    ASSERT_EQ(sigaltstack(nullptr, &alt), 0);
    EXPECT_FALSE(alt.ss_flags & SS_DISABLE);
    EXPECT_FALSE(InstallCrashHandler()) << "a second install does nothing";
    RestoreCrashHandler();
    struct sigaction after;
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ((void*)after.sa_sigaction, (void*)before.sa_sigaction);

    // Without the variable: installed in plain builds, left to the
    // sanitizers in theirs.
    unsetenv("ZUMR_CRASH_HANDLER");
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(InstallCrashHandler());
#else
    EXPECT_TRUE(InstallCrashHandler());
    RestoreCrashHandler();
#endif
    EXPECT_FALSE(CrashKitIsInstalled());
}

static void QuickStep(void* arg)
{
    *(int*)arg = 1;
}

static void HangingStep(void* arg)
{
    *(int*)arg = 1;
    for (;;)
        pause(); // a symbol lookup stuck on a lock the crash left held
}

TEST(CrashHandler, GuardedStepIsAbandonedAfterItsTime)
{
    int ran = 0;
    EXPECT_TRUE(CrashKitGuarded(QuickStep, &ran, 5));
    EXPECT_EQ(ran, 1);
    ran = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(CrashKitGuarded(HangingStep, &ran, 1));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ran, 1);
    EXPECT_GE(s, 0.5);
    // Abandoned by its alarm rather than never: the bound leaves room for a
    // machine too busy to run the process on time.
    EXPECT_LT(s, 60.0);
    struct sigaction sa;
    sigaction(SIGALRM, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_DFL) << "the alarm's previous action is back";
}

// Runs last: crash mode stays on for the rest of the process.
TEST(CrashHandler, AllocatorInCrashModeDoesNotWaitForItsMutex)
{
    GetMemoryManager()->hMutex.lock(); // a crash inside an allocation holds it
    MemEnterCrashMode();
    std::atomic<bool> done{false};
    std::thread t([&] {
        void* p = MemAlloc(64);
        MemFree(p);
        done = true;
    });
    // A thread that waited for the mutex would never finish; one that does
    // not finishes as soon as the machine lets it run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done.load());
    GetMemoryManager()->hMutex.unlock();
    t.join();
}
