// The log: banners, the level filter, the line buffer's cut, the level-0
// status hook, and that text from data never acts as a format.
#include "Core/Log.h"
#include "System/OSEnv.h"

#include "StatusCatcher.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Reads with getline, which drops each line's newline. A file that cannot be opened gives an empty
// vector, so a size check then fails rather than crashing.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream f(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line))
        lines.push_back(line);
    return lines;
}

// The status hook formats its arguments, as the renderer's status text does.

class LogTest : public ::testing::Test
{
protected:
    // Each test gets its own folder from mkdtemp, so the log path never collides with another run.
    // Status catching starts before any log exists.
    void SetUp() override
    {
        char tmpl[] = "/tmp/zumr-log-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/test.log.txt";
        CatchStatus(true);
    }
    // Only the log file and its folder are removed. rmdir fails quietly if anything else is left
    // in the folder.
    void TearDown() override
    {
        CatchStatus(false);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, path;
};
} // namespace

TEST_F(LogTest, BannersFrameTheFileAndReplaceTheOldLog)
{
    {
        std::ofstream old(path);
        old << "previous run\n";
    }
    {
        // Opening the log truncates the old file: only three lines remain afterwards. The log is
        // also reachable through pLog for as long as it lives.
        CLog log(path.c_str(), 4);
        EXPECT_EQ(pLog, &log);
        log.Printf(3, "middle %d", 7);
    }
    EXPECT_EQ(pLog, nullptr);
    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("--- Log started on ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "middle 7");
    EXPECT_EQ(lines[2].rfind("--- Log stopped on ", 0), 0u) << lines[2];
    // "Www Mmm dd hh:mm:ss yyyy" between the dashes.
    EXPECT_EQ(lines[0].size(), strlen("--- Log started on  ---") + 24) << lines[0];
}

TEST_F(LogTest, LevelFilter)
{
    struct Case
    {
        int level;
        bool written;
    };
    {
        CLog log(path.c_str(), 4);
        // With threshold 4, levels 5 and 9 are dropped and levels 4, 3 and 2 are written. With the
        // two banners that makes five lines.
        for (Case c : {Case{5, false}, Case{4, true}, Case{3, true}, Case{9, false}, Case{2, true}})
            log.Printf(c.level, "level %d", c.level);
    }
    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "level 4");
    EXPECT_EQ(lines[2], "level 3");
    EXPECT_EQ(lines[3], "level 2");
}

TEST_F(LogTest, LongLinesAreCutTo4094Characters)
{
    std::string big(10000, 'x');
    {
        CLog log(path.c_str(), 4);
        // The 10000 characters are cut to 4094. A line of exactly 4094 then passes unchanged,
        // which pins the cut at that length.
        log.Printf(3, "%s", big.c_str());
        log.Printf(3, "%s", std::string(4094, 'y').c_str());
    }
    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].size(), 4094u);
    EXPECT_EQ(lines[2].size(), 4094u);
}

TEST_F(LogTest, LevelZeroGoesToTheStatusHook)
{
    CLog log(path.c_str(), 4);
    log.Printf(3, "quiet");
    EXPECT_TRUE(LastStatusRaw().empty());
    // Only level 0 reaches the hook, which receives the formatted text with a newline added.
    log.Printf(0, "player sees %s", "this");
    EXPECT_EQ(LastStatusRaw(), "player sees this\n");
}

TEST_F(LogTest, LogTextIsNeverAFormat)
{
    {
        CLog log(path.c_str(), 4);
        // The percent signs must reach the file verbatim, so LogText may not pass its text to
        // Printf as a format.
        LogText("100%s %n %x done");
    }
    auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "100%s %n %x done");
    // With no log alive, pLog is null; the call must return without writing anywhere.
    LogText("no log: nothing happens");
}

TEST_F(LogTest, PathTooLongKeepsLoggingToStandardError)
{
    // A 400-character file name makes the path too long. szPath stays empty, and no file is
    // created at that path.
    std::string longPath = dir + "/" + std::string(400, 'p') + ".txt";
    CLog log(longPath.c_str(), 4);
    EXPECT_STREQ(log.szPath, "");
    log.Printf(3, "still fine");
    EXPECT_EQ(access(longPath.c_str(), F_OK), -1);
}
