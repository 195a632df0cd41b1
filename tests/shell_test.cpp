// The framework's services that need no window: the command line, the
// application keys and the preferences.
#include "Shell/PVRShell.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// Collects every parsed option in parse order as name/value pairs, so a whole parse can be checked
// against one expected vector.
std::vector<std::pair<std::string, std::string>> Options()
{
    std::vector<std::pair<std::string, std::string>> o;
    for (int i = 0; i < ShellOptionCount(); ++i)
        o.emplace_back(ShellOptionName(i), ShellOptionValue(i));
    return o;
}
} // namespace

TEST(ShellCommandLine, Parsing)
{
    using Opts = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        const char* line;
        Opts expect;
    };
    // Worked cases: only the first '=' splits name from value, so "-x==1" gives "=1"; quotes group
    // text and are dropped, so "\"-a=x y\"=z" gives -a with "x y=z"; a repeated option keeps both
    // entries; no '=' means an empty value; an unclosed quote runs to the end.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"-w=800 -h=600", {{"-w", "800"}, {"-h", "600"}}},
        {"-w=640\t-w=800", {{"-w", "640"}, {"-w", "800"}}},
        {"-title=\"two words\" -f", {{"-title", "two words"}, {"-f", ""}}},
        {"\"-a=x y\"=z", {{"-a", "x y=z"}}},
        {"-dipsw=80000000 -x==1", {{"-dipsw", "80000000"}, {"-x", "=1"}}},
        {"-open=\"unterminated quote", {{"-open", "unterminated quote"}}},
    };
    for (const Case& c : cases)
    {
        ShellSetCommandLine(c.line);
        EXPECT_EQ(Options(), c.expect) << c.line;
    }
}

TEST(ShellCommandLine, PrependedTextComesFirstSoTheProcessLineWins)
{
    ShellSetCommandLine("-w=1024");
    // The prepended text goes before the current line with one space between, so the later -w=1024
    // comes after -w=640 and wins for any reader that takes the last value.
    ShellPrependCommandLine("-f=1 -w=640");
    EXPECT_EQ(std::string(ShellGetCommandLine()), "-f=1 -w=640 -w=1024");
    auto o = Options();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].first, "-f");
    EXPECT_EQ(o[2].second, "1024");
}

TEST(ShellCommandLine, AnOpenQuoteInThePrependedTextEndsWithIt)
{
    ShellSetCommandLine("-w=1024 -h=600");
    // The quote left open here closes at the end of the prepended text, so the process line still
    // parses as its own options.
    ShellPrependCommandLine("-f=\"1");
    EXPECT_EQ(Options(), (std::vector<std::pair<std::string, std::string>>{{"-f", "1"}, {"-w", "1024"}, {"-h", "600"}}));
}

TEST(ShellKeys, AKeyIsReportedOnceAndOnlyTheLastOneIsKept)
{
    ShellReportKey(SHELL_KEY_BACK);
    EXPECT_FALSE(ShellIsKeyPressed(SHELL_KEY_MENU));
    EXPECT_TRUE(ShellIsKeyPressed(SHELL_KEY_BACK));
    EXPECT_FALSE(ShellIsKeyPressed(SHELL_KEY_BACK)) << "a query clears the key";
    // Only one pending key is held: the second report replaces BACK, so BACK is gone before it is
    // queried.
    ShellReportKey(SHELL_KEY_BACK);
    ShellReportKey(SHELL_KEY_FULLSCREEN);
    EXPECT_FALSE(ShellIsKeyPressed(SHELL_KEY_BACK));
    EXPECT_TRUE(ShellIsKeyPressed(SHELL_KEY_FULLSCREEN));
}

TEST(ShellPrefs, BoolAndTextPreferences)
{
    ShellSetBoolPref(SHELL_PREF_NOSWAP, true);
    EXPECT_TRUE(ShellGetBoolPref(SHELL_PREF_NOSWAP));
    ShellSetBoolPref(SHELL_PREF_NOSWAP, false);
    EXPECT_FALSE(ShellGetBoolPref(SHELL_PREF_NOSWAP));
    EXPECT_FALSE(ShellGetBoolPref(99)) << "out of range reads false";
    ShellSetTextPref(0, "ZUMR");
    EXPECT_STREQ(ShellGetTextPref(0), "ZUMR");
    EXPECT_STREQ(ShellGetTextPref(42), "");
}

namespace
{
uint32_t g_fakeMs = 0;
uint32_t FakeTime()
{
    return g_fakeMs;
}
} // namespace

TEST(ShellTime, InjectedSourceAndMonotonicDefault)
{
    ShellSetTimeSource(FakeTime);
    // Near the 32-bit top, to show the injected source's value comes back as is.
    g_fakeMs = 0xFFFFFFF0u;
    EXPECT_EQ(ShellGetTime(), 0xFFFFFFF0u);
    ShellSetTimeSource(nullptr);
    uint32_t a = ShellGetTime();
    uint32_t b = ShellGetTime();
    // Unsigned subtraction keeps b - a small even if the default clock wraps between the two
    // reads.
    EXPECT_LE(b - a, 1000u);
}
