// Text conversions between UTF-8, UTF-16LE and code pages, checked against
// the iconv command-line tool.
#include "Core/TextEncoding.h"
#include "System/OSEnv.h"
#include "System/OSUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
// Runs the iconv tool on text and returns its output ("-c" drops what the
// target lacks).
std::string IconvTool(const std::string& text, const char* from, const char* to, bool dropMissing)
{
    // mkstemp replaces the trailing XXXXXX in place, so the template must be a writable array; the
    // resulting path is the input file handed to iconv.
    char in[] = "/tmp/zumr-iconv-XXXXXX";
    int fd = mkstemp(in);
    // A failure comes back as marker text in place of output, so the comparing assertion fails and
    // shows a readable value.
    if (fd < 0)
        return "<mkstemp failed>";
    if (write(fd, text.data(), text.size()) != (ssize_t)text.size())
        return "<write failed>";
    close(fd);
    // Without "-c" iconv stops at the first character the target cannot hold; with it such
    // characters are left out and conversion goes on.
    std::string cmd = std::string("iconv ") + (dropMissing ? "-c " : "") + "-f " + from + " -t " + to + " " + in;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    // Output is read in 256-byte chunks until end of stream; if popen failed, out stays empty.
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    if (p)
        pclose(p);
    // pclose has already waited for iconv to finish, so the input file can be removed here.
    unlink(in);
    return out;
}

class CodepageTest : public ::testing::Test
{
protected:
    // The encoding setting is shared by the whole process, so each test's changes are undone; the
    // copy spans as many bytes as saved holds.
    void SetUp() override { memcpy(saved, OSEnv.szEncoding, sizeof(saved)); }
    void TearDown() override { memcpy(OSEnv.szEncoding, saved, sizeof(saved)); }
    // Use picks the code page that Utf8ToCodepage and CodepageToUtf8 read; SafeCopy is bounded by
    // the size of szEncoding.
    void Use(const char* cp) { SafeCopy(OSEnv.szEncoding, sizeof(OSEnv.szEncoding), cp); }
    char saved[16];
};
} // namespace

TEST(Utf16, TwoByteLetterIsOneUnitAndOutputStaysTerminated)
{
    u16 out[8];
    // The size argument is in bytes (16 here), not units; the result counts units written, without
    // the terminator.
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9", out, sizeof(out)), 1u);
    EXPECT_EQ(out[0], 0x00E9);
    EXPECT_EQ(out[1], 0);
    // Room for one unit only: the terminator wins, nothing is written.
    u16 tiny[1] = {0xFFFF};
    // tiny is two bytes, one unit; it starts at 0xFFFF so the check proves the terminator was
    // written.
    EXPECT_EQ(Utf8ToUtf16("\xC3\xA9", tiny, sizeof(tiny)), 0u);
    EXPECT_EQ(tiny[0], 0);
}

TEST(Utf16, RoundTripsAndSurrogates)
{
    // The texts span the empty string, plain ASCII and UTF-8 sequences of two, three and four
    // bytes.
    const char* texts[] = {"", "plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE4\xB8\xAD\xE6\x96\x87",
                           "\xF0\x9F\x98\x80 smile"};
    for (const char* t : texts)
    {
        u16 wide[64];
        char back[128];
        Utf8ToUtf16(t, wide, sizeof(wide));
        // Utf16ToUtf8 returns a byte count, so a round trip must give back strlen of the original.
        EXPECT_EQ(Utf16ToUtf8(wide, back, sizeof(back)), strlen(t));
        EXPECT_STREQ(back, t);
    }
    u16 wide[8];
    // A four-byte sequence lies above 0xFFFF, so it takes two units.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80", wide, sizeof(wide)), 2u) << "a surrogate pair";
}

// Walking UTF-16 by character: a pair is one code above 0xFFFF, a half
// without its partner (or whose partner lies beyond the count) is itself.
TEST(Utf16, NextCodePointJoinsPairsOnly)
{
    struct Case
    {
        const char* what;
        std::vector<u16> units;
        u32 count;
        std::vector<u32> codes;
    };
    // all is passed as the count to mean no limit; the walk then ends at the terminator instead.
    const u32 all = 0xFFFFFFFFu;
    const Case cases[] = {
        {"a pair between letters", {'a', 0xD83D, 0xDE00, 'b', 0}, all, {'a', 0x1F600, 'b'}},
        {"the last plane's last code", {0xDBFF, 0xDFFF, 0}, all, {0x10FFFF}},
        {"a high half before the terminator", {'a', 0xD83D, 0}, all, {'a', 0xD83D}},
        {"a low half first", {0xDE00, 0xD83D, 0xDE00, 0}, all, {0xDE00, 0x1F600}},
        {"a high half before a letter", {0xD83D, 'x', 0}, all, {0xD83D, 'x'}},
        {"the partner beyond the count", {'a', 0xD83D, 0xDE00}, 2, {'a', 0xD83D}},
    };
    for (const Case& c : cases)
    {
        std::vector<u32> got;
        // For example, the last case walks 2 of 3 units, so the 0xDE00 at index 2 is never read
        // and 0xD83D comes back alone.
        const u32 n = c.count == all ? (u32)c.units.size() - 1 : c.count;
        for (u32 i = 0; i < n;)
            got.push_back(NextCodePoint(c.units.data(), c.count, &i));
        EXPECT_EQ(got, c.codes) << c.what;
    }
}

TEST(Utf16, NullPointersWriteNothing)
{
    u16 w[4] = {1, 1, 1, 1};
    char c[4] = "ab";
    // Each null argument gives 0 and leaves the other buffer untouched.
    EXPECT_EQ(Utf8ToUtf16(nullptr, w, sizeof(w)), 0u);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(Utf16ToUtf8(nullptr, c, sizeof(c)), 0u);
    EXPECT_STREQ(c, "ab");
    EXPECT_EQ(Utf8ToUtf16("x", nullptr, 4), 0u);
}

TEST(Utf8, InvalidInputStopsAndKeepsWhatWasWritten)
{
    u16 w[16];
    // Byte 0xFF stops the conversion: the two units before it stay and are terminated, and "cd" is
    // not converted.
    EXPECT_EQ(Utf8ToUtf16("ab\xFF" "cd", w, sizeof(w)), 2u);
    EXPECT_EQ(w[2], 0);
}

TEST_F(CodepageTest, CodepagesMatchTheIconvTool)
{
    struct Case
    {
        const char* codepage;
        const char* utf8;
    };
    const Case cases[] = {
        {"windows-1250", "\xC5\xBB\xC3\xB3\xC5\x82w \xC5\xBC\xC3\xB3\xC5\x82ty"},
        {"windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80"},
        {"windows-1252", "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC"},
        {"gb2312", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
    };
    for (const Case& c : cases)
    {
        Use(c.codepage);
        // iconv's output is taken as the expected code-page bytes; converting them back must yield
        // the original UTF-8.
        std::string cp = IconvTool(c.utf8, "UTF-8", c.codepage, false);
        ASSERT_FALSE(cp.empty()) << c.codepage;
        char out[256];
        // out is read as a C string, which relies on the converted bytes holding no zero.
        EXPECT_EQ(Utf8ToCodepage(c.utf8, out, sizeof(out)), cp.size()) << c.codepage;
        EXPECT_EQ(std::string(out), cp) << c.codepage;
        char back[256];
        EXPECT_EQ(CodepageToUtf8(cp.c_str(), back, sizeof(back)), strlen(c.utf8)) << c.codepage;
        EXPECT_STREQ(back, c.utf8) << c.codepage;
    }
}

TEST_F(CodepageTest, MissingLettersAreDroppedLikeIconvC)
{
    Use("windows-1251");
    // The text mixes letters the code page has with letters it may lack; the find check below
    // shows byte 0xE9 is absent from the output.
    const char* mixed = "caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80 na\xC3\xAF" "ve";
    char out[64];
    Utf8ToCodepage(mixed, out, sizeof(out));
    EXPECT_EQ(std::string(out), IconvTool(mixed, "UTF-8", "windows-1251", true));
    EXPECT_EQ(std::string(out).find('\xE9'), std::string::npos);
}

TEST_F(CodepageTest, EmptyEncodingMeansWindows1252)
{
    // An empty setting is read as windows-1252, and that name is written back into szEncoding, as
    // the last check shows.
    OSEnv.szEncoding[0] = 0;
    char out[16];
    EXPECT_EQ(CodepageToUtf8("\xE9", out, sizeof(out)), 2u);
    EXPECT_STREQ(out, "\xC3\xA9");
    EXPECT_STREQ(OSEnv.szEncoding, "windows-1252");
}

TEST_F(CodepageTest, LongTextsConvertWhatFits)
{
    Use("windows-1252");
    std::string text(600, 'a');
    text[0] = '\xE9';
    char out[1024];
    // 2 x 600 + 1 would not fit: what fits is still converted.
    u32 n = CodepageToUtf8(text.c_str(), out, sizeof(out));
    // One leading 0xE9 becomes two UTF-8 bytes and each of the 599 'a' one byte: 2 + 599 = 601.
    EXPECT_EQ(n, 601u);
    EXPECT_EQ(strlen(out), 601u);
    char small[20];
    EXPECT_EQ(CodepageToUtf8("0123456789", small, sizeof(small)), 10u);
    EXPECT_STREQ(small, "0123456789");
    char tight[5];
    // tight holds 5 bytes: two 2-byte characters use 4 and the terminator the fifth, so the third
    // character is not split.
    EXPECT_EQ(CodepageToUtf8("\xE9\xE9\xE9", tight, sizeof(tight)), 4u) << "whole characters only";
}

TEST(ConvertEncoding, UnknownEncodingFails)
{
    char out[16] = "x";
    // An unknown encoding name returns 0 and leaves out as an empty string.
    EXPECT_EQ(ConvertEncoding("abc", 3, "no-such-encoding", out, sizeof(out), "UTF-8"), 0u);
    EXPECT_STREQ(out, "");
    // Even with a length of 0 the call returns 6: three ASCII letters at two bytes each in
    // UTF-16LE.
    EXPECT_EQ(ConvertEncoding("abc", 0, "ASCII", out, sizeof(out), "UTF-16LE"), 6u);
}

TEST(WideHelpers, LengthAndNarrowing)
{
    const u16 w[] = {'a', 0x1E9E, 'c', 0};
    EXPECT_EQ(WStrLen(w), 3u);
    char out[3];
    // out has 3 bytes, so two characters fit before the terminator; 0x1E9E keeps only its low
    // byte, 0x9E.
    EXPECT_EQ(WideToNarrow(w, out, sizeof(out)), 2u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ((unsigned char)out[1], 0x9E);
    EXPECT_EQ(out[2], 0);
}

TEST(CpuCores, PhysicalCoresAtMostLogicalProcessors)
{
    u32 cores = GetCpuCoreCount();
    EXPECT_GE(cores, 1u);
    // sysconf gives the online logical processors as a signed long, hence the cast on cores.
    EXPECT_LE((long)cores, sysconf(_SC_NPROCESSORS_ONLN));
}
