// System messages, the timed-event log, child processes and links: the
// message box's preset answers and result codes, the status text that never
// acts as a format, fatal messages, event lines on an injected clock, child
// programs started from their own folder with an argument vector, and links
// handed to a stand-in xdg-open that records its arguments.
#include "Core/Clock.h"
#include "Core/Log.h"
#include "Counter.h"
#include "Process.h"
#include "Shell/PVRShell.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include "StatusCatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Reads the whole file into a string. A file that cannot be opened reads as an empty string, which
// Opened() relies on when no record was written.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Splits at newlines without keeping them, and a final newline adds no empty entry: "a\nb\n" gives
// {"a", "b"}. The line counts checked on the child's out.txt depend on this.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The stream is closed before chmod, so the whole script is on disk and executable before any
// child runs it.
void WriteScript(const std::string& path, const std::string& body)
{
    std::ofstream f(path);
    f << "#!/bin/sh\n" << body;
    f.close();
    chmod(path.c_str(), 0755);
}

// Gives the path with symbolic links resolved, or the path unchanged if realpath fails. This makes
// it comparable with the child's `pwd -P`, which prints the physical folder.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}


// The millisecond tick FakeNow reports once SetUp installs it as the time source. Tests set it
// before each start and end of an event.
u32 g_now = 0;
u32 FakeNow()
{
    return g_now;
}

// A temporary folder (optionally below a given one), a log in it, and the
// engine state the messages touch, restored afterwards.
class SysMsgTest : public ::testing::Test
{
protected:
    // The folder comes first because the log file lives in it. OSEnv is copied before szCode is
    // changed, so TearDown can put back the whole struct.
    void SetUp() override
    {
        char tmpl[] = "/tmp/zumr-sysmsg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        logPath = dir + "/test.log.txt";
        log = new CLog(logPath.c_str(), 4);
        savedEnv = OSEnv;
        // This code shows up in the "[ZUMR]" box lines and as the "ZUMR_" prefix of event keys.
        strcpy(OSEnv.szCode, "ZUMR");
        CatchStatus(true);
        ShellSetTimeSource(FakeNow);
        // A preset answer lets each message box return at once instead of waiting for a user.
        setenv("ZUMR_MSGBOX_ANSWER", "1", 1);
    }
    void TearDown() override
    {
        // Drops any event a test left running, such as "A" in EndingAnEventThatIsNotRunning,
        // before the time source goes away. Otherwise it would carry into the next test.
        ClearTimedEvents();
        ShellSetTimeSource(nullptr);
        delete log;
        OSEnv = savedEnv;
        // Cases change the preset, so it is reset to the same "1" that SetUp gives.
        setenv("ZUMR_MSGBOX_ANSWER", "1", 1);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string LogText() { return ReadFile(logPath); }
    // Rereads the log file on every call and matches whole lines only. A line that merely contains
    // the text does not count.
    bool LogHasLine(const std::string& line)
    {
        for (const std::string& l : Lines(LogText()))
            if (l == line)
                return true;
        return false;
    }

    std::string dir, logPath;
    CLog* log = nullptr;
    tagOSENV savedEnv;
};

// Sentinels that no result code uses. If a case leaves them unchanged, the callback never ran.
i32 g_callbackResult = -100;
u32 g_appliedInCallback = 99;
void BoxCallback(i32 result)
{
    g_callbackResult = result;
    // Records the window mode at the moment the callback runs, that is, while the box is still
    // being answered.
    g_appliedInCallback = OSEnv.bFullscreenApplied;
}
} // namespace

// ---------------------------------------------------------------------------
// Messages

TEST_F(SysMsgTest, MessageBoxPresetAnswersAndResultCodes)
{
    struct Case
    {
        u32 buttons;
        const char* preset;
        i32 result;
        bool shown;
    };
    // OK gives 0 whatever the preset. YESNO and OKCANCEL give 1 for preset "1" and 0 for "0". The
    // button values 3 and 77 give -1 and print nothing.
    const Case cases[] = {
        {MSGBOX_OK, "1", 0, true},       {MSGBOX_OK, "0", 0, true},       {MSGBOX_YESNO, "1", 1, true},
        {MSGBOX_YESNO, "0", 0, true},    {MSGBOX_OKCANCEL, "1", 1, true}, {MSGBOX_OKCANCEL, "0", 0, true},
        {3, "1", -1, false},             {77, "0", -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << " preset " << c.preset);
        setenv("ZUMR_MSGBOX_ANSWER", c.preset, 1);
        // Both fullscreen flags start at 1, so any change the box made to the window mode would
        // show.
        OSEnv.bFullscreen = 1;
        OSEnv.bFullscreenApplied = 1;
        g_callbackResult = -100;
        g_appliedInCallback = 99;
        testing::internal::CaptureStderr();
        // The text holds "%" and "%s". Finding it unchanged on stderr shows it was printed, not
        // used as a format.
        i32 r = ShowOSMessageBox("Save 100% of %s?", MSGBOX_ICON_QUESTION, c.buttons, BoxCallback);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(OSEnv.dwMsgResult, c.result);
        EXPECT_EQ(g_callbackResult, c.result);
        EXPECT_EQ(OSEnv.pfnMsgBoxDone, &BoxCallback);
        // The box leaves the window mode alone (its own focus loss is known
        // by the box's span, and suspends the game without minimising).
        EXPECT_EQ(g_appliedInCallback, 1u);
        EXPECT_EQ(OSEnv.bFullscreenApplied, 1u);
        if (c.shown)
        {
            EXPECT_NE(err.find("[ZUMR] message box (question, "), std::string::npos) << err;
            EXPECT_NE(err.find("Save 100% of %s?"), std::string::npos) << err;
        }
        else
        {
            EXPECT_TRUE(err.empty()) << err;
        }
    }
}

namespace
{
// A counter the test moves by hand: the box "stays open" for as long as its
// answer callback moves it on.
const uint64_t kCounterFreq = 1000000u;
// The hand counter runs at kCounterFreq = 1,000,000 ticks a second. HeldOpenFiveSeconds adds
// 5,000,000 ticks while the box is open.
uint64_t g_counter = 0;
uint64_t HandCounter()
{
    return g_counter;
}
void HeldOpenFiveSeconds(i32)
{
    g_counter += 5 * kCounterFreq;
}
} // namespace

TEST_F(SysMsgTest, MessageBoxRestartsTheFrameClock)
{
    PlatformSetCounterSource(HandCounter, kCounterFreq);
    // The frame-rate and cap globals and pGameClock are saved here and restored at the end, since
    // other tests share them.
    const f32 savedRate = fFrameRate;
    const u32 savedCap = bFrameCap;
    fFrameRate = 60.0f;
    bFrameCap = 0;
    CGameClock clock;
    CGameClock* savedClock = pGameClock;
    pGameClock = &clock;
    // One 60 fps frame in counter ticks: 1,000,000 / 60 = 16,666 after integer division.
    const uint64_t frame = kCounterFreq / 60;
    // Boxes with buttons and the one without any: each ends by restarting
    // the frame clock, so the seconds it was open neither become one huge
    // frame factor nor pass on the game clock.
    for (u32 buttons : {(u32)MSGBOX_OK, (u32)MSGBOX_YESNO, 7u})
    {
        SCOPED_TRACE(testing::Message() << "buttons " << buttons);
        // Each case starts the counter from the same nonzero value, and ResetFrameClock then takes
        // it as the base.
        g_counter = 1000 * kCounterFreq;
        ResetFrameClock();
        // Twenty frames of exactly one 60 fps step settle the frame factor fFI near 1.0.
        for (int i = 0; i < 20; i++)
        {
            g_counter += frame;
            TickFrameClock();
        }
        EXPECT_NEAR(fFI, 1.0f, 0.01f);
        const u32 before = clock.dwTime;
        testing::internal::CaptureStderr();
        ShowOSMessageBox("Held open", MSGBOX_ICON_INFO, buttons, HeldOpenFiveSeconds);
        testing::internal::GetCapturedStderr();
        // One frame after the box: fFI is exactly 1 only if the five seconds the callback added
        // were not counted as frame time.
        g_counter += frame;
        TickFrameClock();
        EXPECT_FLOAT_EQ(fFI, 1.0f);
        // Allows the small advance of the one following frame, but not the five seconds.
        EXPECT_LE(clock.dwTime - before, 3u) << "the box's five seconds passed on the game clock";
    }
    pGameClock = savedClock;
    fFrameRate = savedRate;
    bFrameCap = savedCap;
    // A null source with frequency 0 removes the hand counter for later tests.
    PlatformSetCounterSource(nullptr, 0);
}

TEST_F(SysMsgTest, MessageBoxWithoutDisplayTakesTheFirstButton)
{
    // Without a preset the box really tries to reach the display.
    unsetenv("ZUMR_MSGBOX_ANSWER");
    const char* oldDisplay = getenv("DISPLAY");
    std::string saved = oldDisplay ? oldDisplay : "";
    // The box cannot open here and takes its first button, which gives 1 for YESNO and for
    // OKCANCEL. The text still goes to stderr.
    setenv("DISPLAY", ":65000", 1); // no server there
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowOSMessageBox("Quit?", MSGBOX_ICON_QUESTION, MSGBOX_YESNO, nullptr), 1);
    EXPECT_EQ(ShowOSMessageBox("Go on?", MSGBOX_ICON_INFO, MSGBOX_OKCANCEL, nullptr), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Quit?"), std::string::npos);
    if (oldDisplay)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST_F(SysMsgTest, StatusTextIsNeverAFormat)
{
    // The extra argument 123 and the "%s %n %d" in the text show that ShowStatus stores the text
    // raw instead of formatting it.
    ShowStatus("50% done %s %n %d", 123);
    EXPECT_EQ(LastStatusRaw(), "50% done %s %n %d");
    // A second argument of 0 is the non-fatal case: the text goes to the status and bQuit stays 0.
    ShowSystemMessage("config error in %s", 0);
    EXPECT_EQ(LastStatusRaw(), "config error in %s");
    EXPECT_EQ(OSEnv.bQuit, 0u);
    // Log level 0 reaches the status text the same way.
    pLog->Printf(0, "%s", "shader %n failed");
    EXPECT_EQ(LastStatusRaw(), "shader %n failed\n");
    // With the hook removed, ShowStatus is still called, to run the path where no status catcher
    // is set.
    CatchStatus(false);
    ShowStatus("no hook: nothing happens");
}

TEST_F(SysMsgTest, FatalMessageShowsAnErrorBoxAndQuits)
{
    // bModal is set first so that its drop to 0 proves the answer callback ran.
    OSEnv.bModal = 1;
    testing::internal::CaptureStderr();
    ShowSystemMessage("Critical error during initialization, application has to quit!", 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZUMR] message box (error, OK): Critical error during initialization"), std::string::npos)
        << err;
    EXPECT_EQ(OSEnv.bQuit, 1u);
    EXPECT_EQ(OSEnv.bModal, 0u) << "the answer callback ends the modal wait";
    EXPECT_EQ(OSEnv.dwMsgResult, 0);
    // A fatal message goes only into the error box, not into the status text.
    EXPECT_TRUE(LastStatusRaw().empty());
}

TEST_F(SysMsgTest, ErrorPrintfLogsAndShowsABox)
{
    testing::internal::CaptureStderr();
    // The arguments are formatted once. The same text then appears as a whole log line and in the
    // error box.
    pLog->ErrorPrintf("cannot open %s", "Data/Levels.ini");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[ZUMR] message box (error, OK): cannot open Data/Levels.ini"), std::string::npos) << err;
    EXPECT_TRUE(LogHasLine("cannot open Data/Levels.ini"));
}

// ---------------------------------------------------------------------------
// Event log

TEST_F(SysMsgTest, LogEventLine)
{
    // The line is ">>> " followed by the code, "_", the name, a space and the formatted text.
    // "100%" passes through "%s" unchanged.
    LogEvent("LevelStart", "level=%d name=%s", 3, "100%");
    EXPECT_TRUE(LogHasLine(">>> ZUMR_LevelStart level=3 name=100%"));
    OSEnv.szCode[0] = 0; // before start-up the product code comes from the product set-up
    // An empty text still leaves the space after the name, so the expected line ends in "Boot ".
    LogEvent("Boot", "%s", "");
    EXPECT_TRUE(LogHasLine(">>> ZUMR_Boot "));
}

TEST_F(SysMsgTest, TimedEventsOnAnInjectedClock)
{
    struct Case
    {
        const char* name;
        u32 start, end;
        const char* expect;
    };
    // Durations are end minus start in ms, shown in seconds with two decimals. 3500 - 1000 = 2.50
    // s, 4 ms shows as 0.00 and 1235 ms as 1.24. 0xFFFFF830 is 2000 below the wrap, so unsigned
    // subtraction gives 1000 + 2000 = 3000 ms.
    const Case cases[] = {
        {"Level", 1000, 3500, ">>> ZUMR_Level (2.50 s) won 3"},
        {"Short", 5000, 5004, ">>> ZUMR_Short (0.00 s) won 3"},
        {"Rounded", 0, 1235, ">>> ZUMR_Rounded (1.24 s) won 3"},
        // The millisecond tick wraps after 49.7 days; the duration does not.
        {"Wrap", 0xFFFFF830u, 1000, ">>> ZUMR_Wrap (3.00 s) won 3"},
        // A day and more of uptime keeps the milliseconds.
        {"Uptime", 3000000000u, 3000000010u, ">>> ZUMR_Uptime (0.01 s) won 3"},
    };
    for (const Case& c : cases)
    {
        g_now = c.start;
        StartTimedEvent(c.name);
        // Ending an event removes it, so the count goes from 1 back to 0 in each case.
        EXPECT_EQ(TimedEventCount(), 1u);
        g_now = c.end;
        EndTimedEvent(c.name, "won %d", 3);
        EXPECT_TRUE(LogHasLine(c.expect)) << c.expect << "\n" << LogText();
        EXPECT_EQ(TimedEventCount(), 0u);
    }
}

TEST_F(SysMsgTest, RestartingAnEventKeepsOneWithTheLaterStart)
{
    g_now = 1000;
    StartTimedEvent("Dialog");
    g_now = 2000;
    // The second start replaces the first, keeping the start at 2000 (fStart 2.0 s) and the key
    // spelled as in the later call.
    StartTimedEvent("DIALOG"); // keys compare without case
    EXPECT_EQ(TimedEventCount(), 1u);
    const tagTRKEVT* e = FindTimedEvent("dialog");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dwStartTick, 2000u);
    EXPECT_FLOAT_EQ(e->fStart, 2.0f);
    EXPECT_STREQ(e->szName, "ZUMR_DIALOG") << "the key of the later start is stored";
    g_now = 2750;
    // Ending at 2750 gives 750 ms. The logged line uses the name given to EndTimedEvent, not the
    // stored key.
    EndTimedEvent("Dialog", "%s", "closed");
    EXPECT_TRUE(LogHasLine(">>> ZUMR_Dialog (0.75 s) closed")) << LogText();
    EXPECT_EQ(TimedEventCount(), 0u);
}

TEST_F(SysMsgTest, EndingAnEventThatIsNotRunning)
{
    g_now = 10;
    StartTimedEvent("A");
    // An event that was never started logs its line with no duration. The "%d" argument appears
    // literally.
    EndTimedEvent("B", "lost %s", "%d"); // text arguments are never formats
    EXPECT_TRUE(LogHasLine(">>> ZUMR_B lost %d"));
    EXPECT_EQ(TimedEventCount(), 1u) << "other events keep running";
    // Long names are cut to the key's 255 characters, on both ends alike.
    std::string longName(400, 'n');
    // 400 'n' after "ZUMR_" is cut to 255 characters at start and end alike, so the end finds the
    // start. 1010 - 10 gives 1.00 s.
    StartTimedEvent(longName.c_str());
    g_now = 1010;
    EndTimedEvent(longName.c_str(), "done");
    std::string key = ("ZUMR_" + longName).substr(0, 255);
    EXPECT_TRUE(LogHasLine(">>> " + key + " (1.00 s) done"));
    // "A" from the start of the test is still running.
    EXPECT_EQ(TimedEventCount(), 1u);
    ClearTimedEvents();
    EXPECT_EQ(TimedEventCount(), 0u);
}

// ---------------------------------------------------------------------------
// Child processes

TEST(ResolveProgramPath, StaysBelowTheProgramFolder)
{
    struct Case
    {
        const char* program;
        const char* path;   // null: refused
        const char* folder;
    };
    // Backslashes count as slashes, and "." and doubled slashes collapse. The folder is the
    // resolved path up to its last slash. Anything climbing out with "..", absolute paths, drive
    // letters, an empty name, a bare folder and "." are refused.
    const Case cases[] = {
        {"Games/Puzzle/puzzle", "/opt/zumr/Games/Puzzle/puzzle", "/opt/zumr/Games/Puzzle/"},
        {"Games\\Puzzle\\puzzle", "/opt/zumr/Games/Puzzle/puzzle", "/opt/zumr/Games/Puzzle/"},
        {"./tool", "/opt/zumr/tool", "/opt/zumr/"},
        {"a//./b", "/opt/zumr/a/b", "/opt/zumr/a/"},
        {"../outside", nullptr, nullptr},
        {"Games/../../outside", nullptr, nullptr},
        {"Games\\..\\x", nullptr, nullptr},
        {"/bin/sh", nullptr, nullptr},
        {"C:\\Games\\x.exe", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"Games/", nullptr, nullptr},
        {".", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        char path[MAX_PATH_LEN], folder[MAX_PATH_LEN];
        bool ok = ResolveProgramPath("/opt/zumr/", c.program, path, sizeof(path), folder, sizeof(folder));
        EXPECT_EQ(ok, c.path != nullptr) << c.program;
        // Outputs are compared only when the call accepted the path.
        if (ok && c.path)
        {
            EXPECT_STREQ(path, c.path);
            EXPECT_STREQ(folder, c.folder);
        }
    }
    // A path that does not fit is refused, not cut.
    std::string longName(250, 'p');
    char path[MAX_PATH_LEN], folder[MAX_PATH_LEN];
    EXPECT_FALSE(ResolveProgramPath("/opt/zumr/", longName.c_str(), path, sizeof(path), folder, sizeof(folder)));
}

class RunProcessTest : public SysMsgTest
{
protected:
    // The child's folder is made below the program folder, because RunProcess accepts only
    // programs resolved under it. mkdtemp needs a writable buffer, hence the vector.
    void SetUp() override
    {
        SysMsgTest::SetUp();
        char base[MAX_PATH_LEN];
        ASSERT_TRUE(PlatformGetExeFolder(base, sizeof(base)));
        std::string tmpl = std::string(base) + "rp-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        childDir = buf.data();
        // rel is the folder's name relative to the program folder, e.g. "rp-" and six random
        // characters.
        rel = childDir.substr(strlen(base));
    }
    void TearDown() override
    {
        // The child folder is removed before the base TearDown removes its own folder and log.
        std::string cmd = "rm -rf '" + childDir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        SysMsgTest::TearDown();
    }
    std::string childDir, rel; // the child's folder, absolute and below the program folder
};

TEST_F(RunProcessTest, ChildStartsInItsFolderWithAnArgumentVector)
{
    // The script writes its physical working folder, then each argument on its own line, and exits
    // with code 3.
    WriteScript(childDir + "/child.sh",
                "pwd -P > out.txt\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> out.txt; done\nexit 3\n");
    i32 code = -100;
    // Quotes group "two words" into one argument. "$(...)", ";", "|" and backquotes stay literal
    // text, so a shell running the line would have created "pwned" in the child folder.
    ASSERT_TRUE(RunProcess((rel + "/child.sh").c_str(), "one \"two words\" \"$(touch pwned)\" ;x|y`id`", &code));
    EXPECT_EQ(code, 3);
    std::vector<std::string> out = Lines(ReadFile(childDir + "/out.txt"));
    // One line for pwd plus one for each of the four arguments.
    ASSERT_EQ(out.size(), 5u) << ReadFile(childDir + "/out.txt");
    EXPECT_EQ(out[0], RealPath(childDir));
    EXPECT_EQ(out[1], "one");
    EXPECT_EQ(out[2], "two words");
    EXPECT_EQ(out[3], "$(touch pwned)");
    EXPECT_EQ(out[4], ";x|y`id`");
    EXPECT_NE(access((childDir + "/pwned").c_str(), F_OK), 0) << "no shell saw the arguments";
    EXPECT_NE(LogText().find("child.sh ended with exit code 3"), std::string::npos) << LogText();

    // Separators of the other platform, and no arguments at all.
    code = -100;
    std::string backslashed = rel + "\\child.sh";
    // A backslash separator still resolves. A null argument string gives no arguments, so out.txt,
    // which `pwd -P >` rewrites, holds only the folder line.
    ASSERT_TRUE(RunProcess(backslashed.c_str(), nullptr, &code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Lines(ReadFile(childDir + "/out.txt")).size(), 1u);
}

TEST_F(RunProcessTest, FailuresAndSignals)
{
    // The shell kills itself with SIGKILL, which RunProcess reports as -9.
    WriteScript(childDir + "/killed.sh", "kill -9 $$\n");
    i32 code = 0;
    ASSERT_TRUE(RunProcess((rel + "/killed.sh").c_str(), "", &code));
    EXPECT_EQ(code, -9) << "a child ended by a signal reports minus the signal";

    code = 0;
    // A program that does not exist fails to start, leaves -1 in the code and logs "cannot start".
    EXPECT_FALSE(RunProcess((rel + "/missing").c_str(), "", &code));
    EXPECT_EQ(code, -1);
    EXPECT_NE(LogText().find("cannot start"), std::string::npos);

    std::ofstream(childDir + "/plain.txt") << "not a program\n";
    // A file without the execute bit is refused, and a null code pointer is accepted.
    EXPECT_FALSE(RunProcess((rel + "/plain.txt").c_str(), "", nullptr));

    WriteScript(childDir + "/marker.sh", "touch ran\n");
    // Neither the overlong argument string nor the "../" path may run the script. The missing
    // "ran" file proves it was not started, and the last call shows it does run otherwise.
    std::string longArgs(300, 'a');
    EXPECT_FALSE(RunProcess((rel + "/marker.sh").c_str(), longArgs.c_str(), nullptr))
        << "a command line that does not fit is refused, not cut";
    EXPECT_FALSE(RunProcess(("../" + rel + "/marker.sh").c_str(), "", nullptr));
    EXPECT_NE(access((childDir + "/ran").c_str(), F_OK), 0);
    EXPECT_TRUE(RunProcess((rel + "/marker.sh").c_str(), "", nullptr));
    EXPECT_EQ(access((childDir + "/ran").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------------------
// Links

class LinkTest : public SysMsgTest
{
protected:
    void SetUp() override
    {
        SysMsgTest::SetUp();
        record = dir + "/opened.bin";
        // A stand-in opener that records each argument, NUL-terminated.
        WriteScript(dir + "/xdg-open", "out=\"$ZUMR_TEST_OPEN_LOG\"\n: > \"$out.tmp\"\n"
                                       "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
                                       "mv \"$out.tmp\" \"$out\"\nexit ${ZUMR_TEST_OPEN_EXIT:-0}\n");
        const char* path = getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
        setenv("ZUMR_TEST_OPEN_LOG", record.c_str(), 1);
        unsetenv("ZUMR_TEST_OPEN_EXIT");
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("ZUMR_TEST_OPEN_LOG");
        unsetenv("ZUMR_TEST_OPEN_EXIT");
        SysMsgTest::TearDown();
    }
    // OpenURL waits a second for the opener and counts one still running
    // then as handed on: on a loaded machine the stand-in may write its
    // record after OpenURL returned. This waits for the record (up to 60 s),
    // so that a late opener neither misses a check nor writes into the next.
    bool RecordWritten()
    {
        // Polls every 10 ms until the record exists or 60 s have passed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (access(record.c_str(), F_OK) != 0)
        {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Splits the record at each NUL. A trailing piece without a NUL is dropped, and a missing
    // record gives no arguments.
    std::vector<std::string> Opened()
    {
        std::string data = ReadFile(record);
        std::vector<std::string> args;
        size_t at = 0;
        while (at < data.size())
        {
            size_t end = data.find('\0', at);
            if (end == std::string::npos)
                break;
            args.push_back(data.substr(at, end - at));
            at = end + 1;
        }
        return args;
    }
    std::string record, oldPath;
};

TEST_F(LinkTest, OnlyWebAndMailLinksReachTheOpenerAsOneArgument)
{
    struct Case
    {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.invalid/a?b=1&c=$(touch pwned);rm -rf ~ `id` |cat", true},
        {"http://example.invalid/", true},
        {"HTTPS://EXAMPLE.INVALID/", true},
        {"mailto:someone@example.invalid?subject=x", true},
        {"file:///etc/passwd", false},
        {"$(touch pwned)", false},
        {"; touch pwned", false},
        {"javascript:alert(1)", false},
        {"ftp://example.invalid/", false},
        {"https://example.invalid/\nsecond", false},
        {"http://", false},
        {"", false},
        {"-e http://example.invalid/", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        // Removing the record keeps an earlier case's arguments from being read for this one.
        unlink(record.c_str());
        EXPECT_EQ(OpenURL(c.url), c.opened);
        if (c.opened)
        {
            EXPECT_TRUE(RecordWritten());
            std::vector<std::string> args = Opened();
            ASSERT_EQ(args.size(), 1u);
            EXPECT_EQ(args[0], c.url);
            EXPECT_NE(LogText().find(std::string("OpenURL: ") + c.url), std::string::npos);
        }
        else
        {
            EXPECT_TRUE(Opened().empty());
        }
    }
    // Checks both the test's working folder and the fixture folder for a file a shell would have
    // made.
    EXPECT_NE(access("pwned", F_OK), 0);
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
    EXPECT_FALSE(OpenURL(nullptr));
}

TEST_F(LinkTest, OpenerFailureIsReported)
{
    setenv("ZUMR_TEST_OPEN_EXIT", "4", 1);
    // Only an opener that ends within OpenURL's wait gives its failure; one
    // a loaded machine holds up past it counts as handed on. Such a try is
    // let finish and made again, until one opener ends in time (up to 60 s).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // When OpenURL reports success because the opener was still running after its wait, the record
    // is awaited so that opener finishes, and the call is tried again.
    bool opened = true;
    do
    {
        unlink(record.c_str());
        opened = OpenURL("https://example.invalid/");
        if (opened)
        {
            ASSERT_TRUE(RecordWritten());
        }
    } while (opened && std::chrono::steady_clock::now() < end);
    EXPECT_FALSE(opened);
    EXPECT_NE(LogText().find("xdg-open failed with exit code 4"), std::string::npos);
}

TEST_F(LinkTest, MailLinkEncodesWhatWouldChangeItsMeaning)
{
    char link[4096];
    // Space, "&", "?", "#", CR, LF and "%" become %20, %26, %3F, %23, %0D, %0A and %25. The "?"
    // and "&" that split subject from body stay literal.
    ASSERT_TRUE(BuildMailLink("help@example.invalid", "Level 3 & 4? #1", "line one\r\nline two 100%", link,
                              sizeof(link)));
    EXPECT_STREQ(link, "mailto:help@example.invalid?subject=Level%203%20%26%204%3F%20%231"
                       "&body=line%20one%0D%0Aline%20two%20100%25");

    // SendMail builds the same link and hands it to the opener as a single argument.
    ASSERT_TRUE(SendMail("help@example.invalid", "Crash", "see log\r\n&more"));
    ASSERT_TRUE(RecordWritten());
    std::vector<std::string> args = Opened();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], "mailto:help@example.invalid?subject=Crash&body=see%20log%0D%0A%26more");
}

TEST_F(LinkTest, MailLinkLimits)
{
    char link[4096];
    // A long body is cut between characters, never inside an escape.
    std::string body(3000, '&');
    ASSERT_TRUE(BuildMailLink("a@b.invalid", "s", body.c_str(), link, sizeof(link)));
    std::string s = link;
    EXPECT_LE(s.size(), 4095u);
    EXPECT_EQ(s.substr(s.size() - 3), "%26");
    // Plain characters need no escape, so the link fills all 4095 characters.
    std::string plain(5000, 'x');
    ASSERT_TRUE(BuildMailLink("a@b.invalid", "s", plain.c_str(), link, sizeof(link)));
    EXPECT_EQ(strlen(link), 4095u);
    // An address or subject that does not fit gives no link at all.
    EXPECT_FALSE(BuildMailLink("a@b.invalid", plain.c_str(), "", link, sizeof(link)));
    EXPECT_FALSE(SendMail("a@b.invalid", plain.c_str(), ""));
    // The record was never written in this test, so no opener ran for the refused subject.
    EXPECT_TRUE(Opened().empty());
}
