// INI files: parsing edge cases, lookups, typed reads, changes, saving, the
// index against the plain walk, files from Python's configparser, and the
// encrypted form against openssl.
#include "Core/IniFile.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "Core/XFile.h"
#include "FilesKit.h"
#include "System/OSEnv.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace fileskit;

namespace
{
class IniTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below is built from this directory, so the test stops here if it could not be
        // made.
        ASSERT_FALSE(T.path.empty());
        logPath = T / "log.txt";
        // Neither object is kept in a local; TearDown frees them through the globals pLog and
        // pXFile.
        new CLog(logPath.c_str(), 4);
        new CXFile("", "");
        // With the switch cleared, Save and Load take the enciphered form; only
        // PlainSavesWithTheDipSwitch sets DIPSW_PLAIN_SAVES.
        OSEnv.dwDipSw = 0;
    }
    void TearDown() override
    {
        // Freed in the reverse order of creation.
        delete pXFile;
        delete pLog;
        OSEnv.dwDipSw = 0;
    }
    // The whole log as text, or empty if it cannot be read; tests search it for messages that must
    // or must not appear.
    std::string Log() { return ReadFileOr(logPath, ""); }
    // Loads text as a file.
    void Load(CIniFile& ini, const std::string& text)
    {
        // The counter gives each input a new name (in1.ini, in2.ini, ...), so a later load never
        // overwrites an earlier file in the same test.
        std::string path = T / ("in" + std::to_string(++files) + ".ini");
        WriteFile(path, text);
        // An ASSERT in a void helper returns only from the helper, so the caller goes on after a
        // failed load and its own checks then fail.
        ASSERT_EQ(ini.LoadPlain(path.c_str()), 1u);
    }
    // The plain save's bytes.
    std::string Saved(CIniFile& ini)
    {
        // Shares the counter with Load, so output names never clash with input names.
        std::string path = T / ("out" + std::to_string(++files) + ".ini");
        // The marker is something no real save writes, so a failed save never equals expected
        // bytes; WrongPassphraseKeepsTheProfile also checks for it directly.
        if (!ini.SavePlain(path.c_str()))
            return "<not saved>";
        return ReadFileOr(path);
    }
    std::string Get(CIniFile& ini, const char* section, const char* key, u32 size = 256)
    {
        // The buffer is one byte longer than the size passed and filled with '#', so a missing
        // terminator or a write past the size shows up as stray '#' characters or a length
        // mismatch.
        std::vector<char> buf(size + 1, '#');
        u32 n = ini.GetString(section, key, "<def>", buf.data(), size);
        // On every lookup the returned count must equal the length written. For example, size 4 on
        // "abcdef" returns 3 with "abc".
        EXPECT_EQ(n, strlen(buf.data()));
        return buf.data();
    }

    TempDir T;
    std::string logPath;
    int files = 0;
};

// Text in, the plain save out (CR LF line ends, an empty line before every
// header but the first line).
struct ParseCase
{
    // Readable case name; the name generator below turns it into the test suffix.
    const char* name;
    const char* text;
    // The exact bytes SavePlain must write. They must also be a fixed point: loading them and
    // saving again gives the same bytes.
    const char* saved;
};

// For example, "only line ends" turns two CR LF pairs into a single CR LF, because a run of line
// ends collapses into one empty line.
const ParseCase kParse[] = {
    {"simple", "[A]\na=1\n", "[A]\r\na=1\r\n"},
    {"two sections", "[A]\na=1\n[B]\nb=2", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"},
    {"runs of line ends vanish", "[A]\r\n\r\n\n\ra=1\r\r\n\n[B]", "[A]\r\na=1\r\n\r\n[B]\r\n"},
    {"leading line end gives one empty line", "\n\n[A]\na=1", "\r\n\r\n[A]\r\na=1\r\n"},
    {"BOM skipped and not written", "\xEF\xBB\xBF[A]\na=1\n", "[A]\r\na=1\r\n"},
    {"lone CR ends lines", "[A]\ra=1\rb=2", "[A]\r\na=1\r\nb=2\r\n"},
    {"comments and junk kept", "; note\n[A]\n# c\nno equals\n=empty key\n[\n]\n",
     "; note\r\n\r\n[A]\r\n# c\r\nno equals\r\n=empty key\r\n[\r\n]\r\n"},
    {"spaces kept", "[A]\n  a = 1  \n", "[A]\r\n  a = 1  \r\n"},
    {"empty section name", "[]\na=1", "[]\r\na=1\r\n"},
    {"only line ends", "\r\n\r\n", "\r\n"},
};

// Each ParseCase runs in its own fixture, with its own temp directory and log.
class IniParse : public IniTest, public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(IniParse, SavesAsExpected)
{
    CIniFile ini;
    Load(ini, GetParam().text);
    EXPECT_EQ(Saved(ini), GetParam().saved);
    // The saved form loads and saves to the same bytes.
    CIniFile again;
    Load(again, GetParam().saved);
    EXPECT_EQ(Saved(again), GetParam().saved);
}

// The generator maps every character that is not a letter or digit to '_', because gtest names
// allow nothing else; "two sections" becomes "two_sections".
INSTANTIATE_TEST_SUITE_P(Cases, IniParse, ::testing::ValuesIn(kParse),
                         [](const ::testing::TestParamInfo<ParseCase>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p; ++p)
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

// Lookups on one file: section, key, expected value ("<def>" = default).
struct LookupCase
{
    const char* section;
    const char* key;
    const char* expected;
};

// A single file full of traps: a duplicate key, a second [main] that differs only in case, a line
// starting with '[' that has no closing bracket, keys that are prefixes of one another, and a key
// line before any header.
const char kLookupText[] = "top=outside\n"
                           "[Main]\n"
                           "Name=Value\n"
                           "spaced = both\n"
                           "Multi=A|B||C\n"
                           "dup=first\n"
                           "dup=second\n"
                           "eq=a=b=c\n"
                           "empty=\n"
                           "=anon\n"
                           "abc=long\n"
                           "ab=short\n"
                           "1_Numbered=one\n"
                           "[bogus line\n"
                           "hidden=after bogus\n"
                           "[main]\n"
                           "Name=second section\n"
                           "only2=in second\n"
                           "[Other]\n"
                           "Name=other\n";

// Each row names a section, a key and the text GetString must give; "<def>" means the default
// passed by Get came back.
const LookupCase kLookups[] = {
    {"Main", "Name", "Value"},
    {"MAIN", "NAME", "Value"},         // case-insensitive both
    {"Main", "spaced", "<def>"},       // the space belongs to the key
    {"Main", "spaced ", " both"},
    {"Main", "Multi", "A\nB\n\nC"},    // '|' reads as LF
    {"Main", "dup", "first"},          // first line wins
    {"Main", "eq", "a=b=c"},           // the value is everything after the first '='
    {"Main", "eq=a", "b=c"},           // a key holding '=' matches on the text
    {"Main", "empty", ""},
    {"Main", "", "anon"},
    {"Main", "ab", "short"},           // no prefix matches
    {"Main", "a", "<def>"},
    {"Main", "Numbered", "<def>"},     // only the numbered lookup strips the prefix
    {"Main", "1_Numbered", "one"},
    {"Main", "hidden", "<def>"},       // a line starting with '[' ends the section
    {"Main", "only2", "<def>"},        // the first [Main] is the one found
    {"Other", "Name", "other"},
    {"Missing", "Name", "<def>"},
    {"", "top", "<def>"},              // lines before the first header belong to no section
    {"Main]", "Name", "<def>"},
    {"Mai", "Name", "<def>"},
};

// Runs the same table against the index (bLinearLookup 0) and the plain walk (1). Both must give
// every expected value.
TEST_F(IniTest, LookupsIndexedAndLinear)
{
    for (u32 linear = 0; linear < 2; ++linear)
    {
        CIniFile ini;
        ini.bLinearLookup = linear;
        Load(ini, kLookupText);
        for (const LookupCase& c : kLookups)
            EXPECT_EQ(Get(ini, c.section, c.key), c.expected) << c.section << "/" << c.key << " linear " << linear;
        // Repeated in reverse, so the section cache meets every order.
        for (size_t i = sizeof(kLookups) / sizeof(kLookups[0]); i-- > 0;)
            EXPECT_EQ(Get(ini, kLookups[i].section, kLookups[i].key), kLookups[i].expected);
        // HasSection ignores case, so "other" finds [Other]. A line with no closing bracket never
        // counts as a header.
        EXPECT_EQ(ini.HasSection("other"), 1u);
        EXPECT_EQ(ini.HasSection("bogus line"), 0u);
        // A null section with a null buffer of size 0 returns 0.
        EXPECT_EQ(ini.GetString(nullptr, "a", "d", nullptr, 0), 0u);
    }
}

// The size counts the terminator. Size 4 on "abcdef" keeps three characters, and size 1 keeps only
// the terminator. For "pipes", size 3 keeps two '|' characters, each read as LF.
TEST_F(IniTest, GetStringBoundsAndDefaults)
{
    CIniFile ini;
    Load(ini, "[S]\nsix=abcdef\npipes=||||||\n");
    EXPECT_EQ(Get(ini, "S", "six", 4), "abc");
    EXPECT_EQ(Get(ini, "S", "six", 1), "");
    EXPECT_EQ(Get(ini, "S", "pipes", 3), "\n\n");
    char out[8];
    // The default is cut the same way and keeps its '|'.
    EXPECT_EQ(ini.GetString("S", "none", "x|yz12345", out, 4), 3u);
    EXPECT_STREQ(out, "x|y");
    // A null default writes an empty string and returns 0.
    EXPECT_EQ(ini.GetString("S", "none", nullptr, out, 8), 0u);
    EXPECT_STREQ(out, "");
    // With size 0 nothing can be written, and the return is 0.
    EXPECT_EQ(ini.GetString("S", "six", "d", out, 0), 0u);
}

// Typed reads: value, GetInt, GetFloat (default 7 and 0.5).
struct TypedCase
{
    // The raw value text written after "kN=".
    const char* value;
    // Expected GetInt result with default 7.
    i32 i;
    // Expected GetFloat result with default 0.5.
    f32 f;
};

TEST_F(IniTest, TypedGetters)
{
    // GetInt stops at the first character that is not a digit, so "3.75" gives 3, "1e3" gives 1
    // and "0x10" gives 0, while GetFloat reads the exponent and hex forms. Integers out of range
    // clamp to INT_MAX or INT_MIN. Text with no leading number ("abc", "", "- 1") gives both
    // defaults. In "12|3" the '|' is read as LF, and both reads stop there.
    const TypedCase cases[] = {
        {"12", 12, 12.0f},          {" -7", -7, -7.0f},         {"+3", 3, 3.0f},
        {"3.75", 3, 3.75f},         {"abc", 7, 0.5f},           {"", 7, 0.5f},
        {"0x10", 0, 16.0f},         {"1e3", 1, 1000.0f},        {"-0.25xyz", 0, -0.25f},
        {"99999999999", INT_MAX, 99999999999.0f}, {"-99999999999", INT_MIN, -99999999999.0f},
        {"\t42", 42, 42.0f},        {"- 1", 7, 0.5f},           {"12|3", 12, 12.0f},
    };
    // Key kN holds cases[N], so a failing case's index names its key.
    std::string text = "[T]\n";
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    CIniFile ini;
    Load(ini, text);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        std::string k = "k" + std::to_string(i);
        EXPECT_EQ(ini.GetInt("T", k.c_str(), 7), cases[i].i) << cases[i].value;
        EXPECT_FLOAT_EQ(ini.GetFloat("T", k.c_str(), 0.5f), cases[i].f) << cases[i].value;
    }
    EXPECT_EQ(ini.GetInt("T", "missing", -3), -3);
    EXPECT_FLOAT_EQ(ini.GetFloat("Nope", "k0", 2.5f), 2.5f);

    // SetInt writes plain decimal and SetFloat writes six decimals ("1.500000"). GetInt then reads
    // the set value back.
    ini.SetInt("T", "i", -42);
    ini.SetFloat("T", "f", 1.5f);
    EXPECT_EQ(Get(ini, "T", "i"), "-42");
    EXPECT_EQ(Get(ini, "T", "f"), "1.500000");
    EXPECT_EQ(ini.GetInt("T", "i", 0), -42);
}

TEST_F(IniTest, SetStringSemantics)
{
    CIniFile ini;
    Load(ini, "[S]\n");
    // New keys go right behind the header: reversed order.
    ini.SetString("S", "a", "1");
    ini.SetString("S", "b", "2");
    EXPECT_EQ(Saved(ini), "[S]\r\nb=2\r\na=1\r\n");
    // An existing key keeps its place; a value with LF is stored unchanged.
    ini.SetString("s", "A", "x\ny");
    // The key line now carries the spelling passed ("A"), while the header keeps "[S]" even though
    // "s" was passed.
    EXPECT_EQ(Saved(ini), "[S]\r\nb=2\r\nA=x\ny\r\n");
    // A new section goes at the end.
    ini.SetString("T", "k", "v");
    EXPECT_EQ(Saved(ini), "[S]\r\nb=2\r\nA=x\ny\r\n\r\n[T]\r\nk=v\r\n");
    // Value null deletes the key, key null the section.
    ini.SetString("S", "b", nullptr);
    ini.SetString("T", nullptr, nullptr);
    EXPECT_EQ(Saved(ini), "[S]\r\nA=x\ny\r\n");
    EXPECT_EQ(ini.HasSection("T"), 0u);
    // A null section, and deleting a key that does not exist, both leave the lines unchanged, as
    // the next save shows.
    ini.SetString(nullptr, "k", "v");
    ini.SetString("S", "none", nullptr);
    EXPECT_EQ(Saved(ini), "[S]\r\nA=x\ny\r\n");

    // AppendString puts new keys last in the file, in order.
    CIniFile app;
    Load(app, "[Cfg]\nfirst=0\n");
    app.AppendString("Cfg", "a", "1");
    app.AppendString("Cfg", "b", "2");
    // For a key that already exists, AppendString updates the value in place, so "first=9" stays
    // first.
    app.AppendString("Cfg", "first", "9");
    // A section that does not exist is created at the end of the file, after which its keys are
    // appended.
    app.AppendString("New", "c", "3");
    EXPECT_EQ(Saved(app), "[Cfg]\r\nfirst=9\r\na=1\r\nb=2\r\n\r\n[New]\r\nc=3\r\n");
    EXPECT_EQ(Get(app, "Cfg", "b"), "2");
    EXPECT_EQ(Get(app, "New", "c"), "3");
    // Appended at the file's end, a key lands in the last section.
    app.AppendString("Cfg", "late", "x");
    // The new line sits after the [New] header, so a lookup in Cfg cannot find it.
    EXPECT_EQ(Get(app, "Cfg", "late"), "<def>");
    EXPECT_EQ(Get(app, "New", "late"), "x");

    // An empty object saves nothing and leaves the file alone.
    CIniFile empty;
    WriteFile(T / "keep.ini", "keep");
    // With no lines, SavePlain returns 0 and keep.ini keeps its old bytes.
    EXPECT_EQ(empty.SavePlain((T / "keep.ini").c_str()), 0u);
    EXPECT_EQ(ReadFileOr(T / "keep.ini"), "keep");
    // A missing directory makes the save fail both for the empty object and for one with lines.
    EXPECT_EQ(empty.SavePlain((T / "no/such/dir/x.ini").c_str()), 0u);
    EXPECT_EQ(ini.SavePlain((T / "no/such/dir/x.ini").c_str()), 0u);
}

TEST_F(IniTest, DeleteSectionAndEntries)
{
    CIniFile ini;
    Load(ini, "[A]\na=1\n[B]\nb=2\n; c\n[x\nafter=1\n[C]\nc=3\n");
    // The match ignores case. Everything from [B] up to the next real header [C] goes, including
    // the comment, the "[x" line and "after=1".
    ini.DeleteSection("b");
    EXPECT_EQ(Saved(ini), "[A]\r\na=1\r\n\r\n[C]\r\nc=3\r\n");
    EXPECT_EQ(Get(ini, "C", "c"), "3");
    ini.DeleteKey("A", "a");
    // Deleting the last key of a section leaves its header and the empty line before the next
    // header.
    EXPECT_EQ(Saved(ini), "[A]\r\n\r\n[C]\r\nc=3\r\n");
    // Deleting a section that does not exist changes nothing.
    ini.DeleteSection("Nothing");

    CIniFile e;
    Load(e, "[S]\na=1\nb=\nc=3\nplain line\nd=x|y\n[T]\nt=1\n");
    char key[8], value[8];
    std::vector<std::string> seen;
    // The return is the number of lines in the section (5: a, b, c, the plain line and d). The
    // callback sees only lines with a key and a non-empty value, so "b=" and the line without '='
    // are skipped, and '|' in d's value comes back as LF.
    u32 n = e.EnumSection("S", key, sizeof(key), value, sizeof(value), &seen,
                          [](const char* k, const char* v, void* user) {
                              ((std::vector<std::string>*)user)->push_back(std::string(k) + ":" + v);
                          });
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:1", "c:3", "d:x\ny"}));
    // Past the end: empty key, the default as value.
    EXPECT_EQ(e.GetEntry("S", key, sizeof(key), 5, "dflt", value, sizeof(value)), 4u);
    EXPECT_STREQ(key, "");
    EXPECT_STREQ(value, "dflt");
    // Keys are cut to the buffer.
    e.GetEntry("S", key, 3, 3, "", value, sizeof(value));
    EXPECT_STREQ(key, "pl");
    EXPECT_STREQ(value, "");
    EXPECT_EQ(e.EnumSection("Missing", key, sizeof(key), value, sizeof(value), nullptr, nullptr), 0u);
    // A line that is just "=" (empty key and value) does not end the walk:
    // only the section's end does.
    CIniFile q;
    // Lines that are just "=" sit between and after real keys.
    Load(q, "[S]\na=1\n=\nb=2\n=\n[T]\nt=1\n");
    seen.clear();
    n = q.EnumSection("S", key, sizeof(key), value, sizeof(value), &seen,
                      [](const char* k, const char* v, void* user) {
                          ((std::vector<std::string>*)user)->push_back(std::string(k) + ":" + v);
                      });
    // The count includes both "=" lines, but the callback skips them.
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:1", "b:2"}));
    // GetLine counts from 0 across every line of the section, so entry 2 is "c=3". Index 5 equals
    // the line count and gives null, as does any larger index.
    ASSERT_NE(e.GetLine("S", 2), nullptr);
    EXPECT_STREQ((const char*)e.GetLine("S", 2)->data, "c=3");
    EXPECT_EQ(e.GetLine("S", 5), nullptr);
    EXPECT_EQ(e.GetLine("S", 1000), nullptr);
    EXPECT_STREQ((const char*)e.GetLine("S", 0)->data, "a=1");
}

// A numbered lookup strips the digits and the first underscore after them before comparing,
// ignoring case: "title" finds "12_Title", "" finds "7_", and "a_b" finds "3_a_b". A key with no
// leading digits is compared as written, so "Thing" misses "Other_Thing", which only matches in
// full.
TEST_F(IniTest, NumberedKeys)
{
    CIniFile ini;
    Load(ini, "[Texts]\n12_Title=numbered\n1x=nounderscore\nTitle=plain\n7_=empty key\n_x=lead\n3_a_b=two\n"
              "Other_Thing=not a number\n");
    char out[64];
    for (u32 linear = 0; linear < 2; ++linear)
    {
        ini.bLinearLookup = linear;
        ini.GetStringNumbered("Texts", "title", "d", out, sizeof(out));
        EXPECT_STREQ(out, "numbered");
        ini.GetStringNumbered("Texts", "1x", "d", out, sizeof(out));
        EXPECT_STREQ(out, "nounderscore");
        ini.GetStringNumbered("Texts", "", "d", out, sizeof(out));
        EXPECT_STREQ(out, "empty key");
        ini.GetStringNumbered("Texts", "_x", "d", out, sizeof(out));
        EXPECT_STREQ(out, "lead");
        ini.GetStringNumbered("Texts", "a_b", "d", out, sizeof(out));
        EXPECT_STREQ(out, "two");
        ini.GetStringNumbered("Texts", "Thing", "d", out, sizeof(out));
        EXPECT_STREQ(out, "d");
        ini.GetStringNumbered("Texts", "Other_Thing", "d", out, sizeof(out));
        EXPECT_STREQ(out, "not a number");
    }
    // Key parts longer than 255 characters never match.
    std::string longKey(300, 'k');
    CIniFile big;
    // A key of exactly 255 characters still matches, ignoring case, while a part of 300 characters
    // after the "1_" prefix never does.
    Load(big, "[S]\n1_" + longKey + "=v\n" + std::string(255, 'q') + "=w\n");
    for (u32 linear = 0; linear < 2; ++linear)
    {
        big.bLinearLookup = linear;
        EXPECT_EQ(big.FindKeyNumbered("S", longKey.c_str()), nullptr);
        EXPECT_NE(big.FindKeyNumbered("S", std::string(255, 'Q').c_str()), nullptr);
    }
}

TEST_F(IniTest, PairTablesTranslate)
{
    CIniFile ini;
    // Table values are read as character pairs: "aAbBaZ" gives aA, bB, aZ (3 pairs), and "x1y2"
    // gives x1, y2 (2 pairs).
    Load(ini, "[Lang]\nTable=aAbBaZ\nTable2=x1y2\nword=abc\n");
    char out[32];
    ini.GetText("Lang", "word", "", out, sizeof(out));
    EXPECT_STREQ(out, "abc"); // no table yet
    ini.LoadTable("Lang");
    ini.LoadTable2("Lang");
    EXPECT_EQ(ini.nTable, 3);
    EXPECT_EQ(ini.nTable2, 2);
    ini.GetText("Lang", "word", "", out, sizeof(out));
    // The pair aZ never applies to 'a', because aA comes first. Each character is translated once,
    // so 'A' is not translated again.
    EXPECT_STREQ(out, "ABc"); // the first pair wins, each character once
    ini.GetText("Lang", "none", "ba", out, sizeof(out));
    // The default passes through the table too: "ba" becomes "BA".
    EXPECT_STREQ(out, "BA");
    char t[] = "xyz";
    ini.Translate2(t);
    EXPECT_STREQ(t, "12z");
    // TranslateBack2 maps each second character of a pair back to the first, undoing Translate2.
    ini.TranslateBack2(t);
    EXPECT_STREQ(t, "xyz");
    // Reset drops the tables and every line.
    ini.Reset();
    EXPECT_EQ(ini.pTable, nullptr);
    EXPECT_EQ(ini.pLines->dwCount, 0u);
}

TEST_F(IniTest, LoadFailuresAndAppending)
{
    CIniFile ini;
    // Both a missing file and an empty file return 0.
    EXPECT_EQ(ini.LoadPlain((T / "missing.ini").c_str()), 0u);
    WriteFile(T / "empty.ini", "");
    EXPECT_EQ(ini.LoadPlain((T / "empty.ini").c_str()), 0u);
    // The length 8 is given explicitly because the text holds NUL bytes that would otherwise end
    // the string.
    WriteFile(T / "utf16.ini", std::string("\xFF\xFE[\0S\0]\0", 8));
    // A UTF-16 file is refused with a log message, and nothing is added to the lines.
    EXPECT_EQ(ini.LoadPlain((T / "utf16.ini").c_str()), 0u);
    EXPECT_EQ(ini.pLines->dwCount, 0u);
    EXPECT_NE(Log().find("UTF-16"), std::string::npos);
    // A BOM is noted.
    WriteFile(T / "bom.ini", "\xEF\xBB\xBF[S]\na=1\n");
    EXPECT_EQ(ini.LoadPlain((T / "bom.ini").c_str()), 1u);
    EXPECT_EQ(ini.bHasBom, 1u);
    // A second load appends.
    WriteFile(T / "more.ini", "[T]\nb=2\n");
    // A second successful load appends its lines to the ones already loaded, so sections from both
    // files are found.
    EXPECT_EQ(ini.LoadPlain((T / "more.ini").c_str()), 1u);
    EXPECT_EQ(Get(ini, "S", "a"), "1");
    EXPECT_EQ(Get(ini, "T", "b"), "2");
    // The constructor that takes a path loads the file.
    CIniFile byName((T / "more.ini").c_str());
    EXPECT_EQ(Get(byName, "t", "B"), "2");
}

TEST_F(IniTest, HugeLinesAreBounded)
{
    std::string huge(100000, 'v');
    CIniFile ini;
    // The value line is 100004 characters and is followed by a line of 50000 '[' characters, so
    // both a long key line and a long header-like line meet the bound.
    Load(ini, "[S]\nbig=" + huge + "\nafter=1\n" + std::string(50000, '[') + "\n");
    // The line is cut to the bound; the lines after it are intact.
    std::string got = Get(ini, "S", "big", 10000);
    // The whole line is cut to INI_MAX_LINE characters, so the value keeps INI_MAX_LINE - 4, as
    // "big=" takes 4.
    EXPECT_EQ(got.size(), (size_t)INI_MAX_LINE - 4);
    EXPECT_EQ(Get(ini, "S", "after"), "1");
    EXPECT_NE(Log().find("longer than 4095 characters cut"), std::string::npos);
    // Sets are bounded the same way.
    ini.SetString("S", "set", huge.c_str());
    // Here too the line "set=..." is cut, so the value is 4 characters short of INI_MAX_LINE.
    EXPECT_EQ(Get(ini, "S", "set", 10000).size(), (size_t)INI_MAX_LINE - 4);
    // A huge section name is also cut, so no saved line is longer than the bound.
    ini.SetString(huge.c_str(), "k", "v");
    std::string saved = Saved(ini);
    size_t longest = 0;
    // Every saved line ends in CR LF, including the last, so jumping past each pair ends the loop
    // exactly at the end of the text.
    for (size_t a = 0, b; a < saved.size(); a = b + 2)
    {
        b = saved.find("\r\n", a);
        longest = std::max(longest, b - a);
    }
    // The longest line is exactly INI_MAX_LINE, with the CR LF not counted.
    EXPECT_EQ(longest, (size_t)INI_MAX_LINE);
}

// Malformed and random text: every operation must stay within bounds.
TEST_F(IniTest, RandomTextNeverCrashes)
{
    // Characters that matter to the parser (brackets, '=', '|', '_', digits, line ends and BOM
    // bytes); on every third round raw bytes are used instead.
    const char alphabet[] = "[]=|_0123abcABC \r\n\t;\xEF\xBB\xBF\xFF\xFE";
    unsigned x = 99;
    for (int round = 0; round < 300; ++round)
    {
        std::string text;
        // Lengths grow 0, 37, 74, ... wrapping below 2000, so empty and long texts both occur.
        size_t len = (size_t)(round * 37 % 2000);
        for (size_t i = 0; i < len; ++i)
        {
            // A fixed-seed linear congruential step, so any failure repeats on every run.
            x = x * 1103515245u + 12345u;
            text += (round % 3) ? alphabet[(x >> 16) % (sizeof(alphabet) - 1)] : (char)(x >> 16);
        }
        CIniFile ini;
        // Parses straight from memory, without a file.
        ini.ParseText((const u8*)text.data(), (u32)text.size());
        char k[16], v[16];
        for (const char* s : {"a", "A", "", "0_a", "]", "["})
        {
            ini.GetString(s, "a", "", v, sizeof(v));
            ini.GetStringNumbered(s, "a", "", v, sizeof(v));
            ini.GetInt(s, "", 0);
            ini.EnumSection(s, k, sizeof(k), v, sizeof(v), nullptr, nullptr);
            ini.SetString(s, "b", "c");
            ini.AppendString(s, "[", "]");
        }
        ini.DeleteSection("a");
        u32 size = 0;
        std::string path = T / "fuzz.ini";
        // The save and reload only have to run without crashing; their results are not compared.
        ini.SavePlain(path.c_str());
        CIniFile back;
        back.LoadPlain(path.c_str());
        (void)size;
    }
    SUCCEED();
}

// The index must give what the plain walk gives, whatever the changes: two
// objects, one walking, take the same random operations.
TEST_F(IniTest, IndexMatchesLinearWalk)
{
    // The section names include a case pair, names with a bracket, and the empty name.
    const char* sections[] = {"S", "s", "T", "U", "[x", "x]", ""};
    const char* keys[] = {"a", "A", "b", "1_b", "b_1", "2_a", "", "=", "a=1", "[k", "c"};
    // A null value makes SetString delete the key.
    const char* values[] = {"1", "", "x|y", "[z]", "=", nullptr};
    // The start text has a line before any header, a "[x" line inside [S], and [S] twice.
    std::string text = "lead=0\n[S]\na=1\nA=2\n1_b=3\n[x\nb=4\n[T]\n2_a=5\nb=6\n[S]\na=7\nc=8\n[U]\n";
    CIniFile fast, slow;
    slow.bLinearLookup = 1;
    Load(fast, text);
    Load(slow, text);
    unsigned x = 7;
    // Returns a number from 0 to n-1 from the same generator, so the whole sequence of operations
    // repeats on every run.
    auto pick = [&](unsigned n) {
        x = x * 1103515245u + 12345u;
        return (x >> 16) % n;
    };
    for (int step = 0; step < 3000; ++step)
    {
        const char* s = sections[pick(7)];
        const char* k = keys[pick(11)];
        const char* v = values[pick(6)];
        // Of eight outcomes only four act, so half the steps just compare. DeleteSection runs only
        // once in ten of its picks, so sections do not vanish too quickly.
        switch (pick(8))
        {
        case 0: fast.SetString(s, k, v); slow.SetString(s, k, v); break;
        case 1: fast.AppendString(s, k, v); slow.AppendString(s, k, v); break;
        case 2: fast.DeleteKey(s, k); slow.DeleteKey(s, k); break;
        case 3:
            if (pick(10) == 0)
            {
                fast.DeleteSection(s);
                slow.DeleteSection(s);
            }
            break;
        default: break;
        }
        // After every step, each section and key is looked up in both objects, through
        // FindSection, FindKey, FindKeyNumbered and the first four GetEntry indexes.
        for (const char* qs : sections)
        {
            tagLINKNODE* fs = fast.FindSection(qs);
            tagLINKNODE* ss = slow.FindSection(qs);
            ASSERT_EQ(fs != nullptr, ss != nullptr) << "step " << step << " section " << qs;
            for (const char* qk : keys)
            {
                tagLINKNODE* fk = fast.FindKey(qs, qk);
                tagLINKNODE* sk = slow.FindKey(qs, qk);
                ASSERT_EQ(fk ? (const char*)fk->data : "<none>", std::string(sk ? (const char*)sk->data : "<none>"))
                    << "step " << step << " " << qs << "/" << qk;
                tagLINKNODE* fn = fast.FindKeyNumbered(qs, qk);
                tagLINKNODE* sn = slow.FindKeyNumbered(qs, qk);
                ASSERT_EQ(fn ? (const char*)fn->data : "<none>", std::string(sn ? (const char*)sn->data : "<none>"))
                    << "step " << step << " numbered " << qs << "/" << qk;
            }
            char k1[32], v1[32], k2[32], v2[32];
            for (u32 i = 0; i < 4; ++i)
            {
                fast.GetEntry(qs, k1, sizeof(k1), i, "d", v1, sizeof(v1));
                slow.GetEntry(qs, k2, sizeof(k2), i, "d", v2, sizeof(v2));
                ASSERT_STREQ(k1, k2);
                ASSERT_STREQ(v1, v2);
            }
        }
        // Every 100 steps the full saved bytes are compared as well. Each Saved call writes a new
        // file under the counter.
        if (step % 100 == 0)
        {
            ASSERT_EQ(Saved(fast), Saved(slow));
        }
    }
    EXPECT_EQ(Saved(fast), Saved(slow));
}

// ---------------------------------------------------------------------------
// Files of another INI writer and reader.

TEST_F(IniTest, ConfigParserFilesReadTheSame)
{
    if (!HaveTool("python3"))
        GTEST_SKIP();
    // optionxform=str keeps the key case, and space_around_delimiters=False writes "Width=1280"
    // with no spaces, which is the form the lookups below expect.
    std::string script =
        "import configparser,sys\n"
        "c=configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform=str\n"
        "c['Engine']={'Width':'1280','Height':'720','Scale':'0.75','Title':'Hidden Things'}\n"
        "c['Sound']={'Volume':'80','Music':'off'}\n"
        "c['Texts']={'IDS_OK':'OK','IDS_LONG':'first|second|third','IDS_EMPTY':''}\n"
        "with open(sys.argv[1],'w') as f: c.write(f, space_around_delimiters=False)\n";
    WriteFile(T / "w.py", script);
    std::string path = T / "cp.ini";
    // Paths are wrapped in single quotes for the shell.
    ASSERT_EQ(Shell("python3 '" + (T / "w.py") + "' '" + path + "'"), 0);
    CIniFile ini;
    ASSERT_EQ(ini.LoadPlain(path.c_str()), 1u);
    EXPECT_EQ(ini.GetInt("Engine", "width", 0), 1280);
    EXPECT_EQ(ini.GetInt("engine", "Height", 0), 720);
    EXPECT_FLOAT_EQ(ini.GetFloat("Engine", "Scale", 0), 0.75f);
    EXPECT_EQ(Get(ini, "Engine", "Title"), "Hidden Things");
    EXPECT_EQ(Get(ini, "Sound", "Music"), "off");
    // '|' written by configparser is read as LF here.
    EXPECT_EQ(Get(ini, "Texts", "IDS_LONG"), "first\nsecond\nthird");
    EXPECT_EQ(Get(ini, "Texts", "IDS_EMPTY"), "");

    // Our save reads back the same in configparser.
    ini.SetString("Sound", "Volume", "55");
    ini.SetString("Extra", "Key", "with = sign");
    std::string out = T / "ours.ini";
    ASSERT_EQ(ini.SavePlain(out.c_str()), 1u);
    // configparser reads '|' as a literal character, and it lists sections and keys in file order.
    std::string dump = RunOut("python3 -c \"import configparser,sys\n"
                              "c=configparser.ConfigParser(interpolation=None)\n"
                              "c.optionxform=str\n"
                              "c.read(sys.argv[1])\n"
                              "for s in c.sections():\n"
                              "  for k,v in c[s].items(): print(s+'/'+k+'='+v)\" '" +
                              out + "'");
    // The section set last comes out last, and "with = sign" stays whole because only the first
    // '=' splits a line.
    EXPECT_EQ(dump, "Engine/Width=1280\nEngine/Height=720\nEngine/Scale=0.75\nEngine/Title=Hidden Things\n"
                    "Sound/Volume=55\nSound/Music=off\n"
                    "Texts/IDS_OK=OK\nTexts/IDS_LONG=first|second|third\nTexts/IDS_EMPTY=\n"
                    "Extra/Key=with = sign\n");
}

TEST_F(IniTest, RoundTripIsByteForByte)
{
    std::string text = "\xEF\xBB\xBF; header comment\r\n\r\n[Profile]\r\nName=Player|One\r\nScore=12345\r\n"
                       "\r\n[Level]\r\n1_Done=1\r\nweird line\r\n\r\n[Empty]\r\n";
    CIniFile ini;
    Load(ini, text);
    std::string once = Saved(ini);
    EXPECT_EQ(once, text.substr(3)); // the BOM is not written back
    CIniFile again;
    Load(again, once);
    EXPECT_EQ(Saved(again), once);
}

// ---------------------------------------------------------------------------
// The encrypted form.

TEST_F(IniTest, PlainSavesWithTheDipSwitch)
{
    // With DIPSW_PLAIN_SAVES set, Save writes plain CR LF text even though a passphrase is given,
    // and Load reads it whatever passphrase is passed.
    OSEnv.dwDipSw = DIPSW_PLAIN_SAVES;
    CIniFile ini;
    ini.SetString("Profile", "Name", "Ann");
    std::string path = T / "p.sav";
    EXPECT_EQ(ini.Save(path.c_str(), "secret"), 1u);
    EXPECT_EQ(ReadFileOr(path), "[Profile]\r\nName=Ann\r\n");
    CIniFile back;
    EXPECT_EQ(back.Load(path.c_str(), "other"), 1u);
    EXPECT_EQ(Get(back, "Profile", "Name"), "Ann");
}

// md5sum prints 32 hex digits before the file name, and the first 32 characters are kept.
std::string Md5Hex(const std::string& data, const TempDir& T)
{
    WriteFile(T / "md5in", data);
    std::string out = RunOut("md5sum '" + (T / "md5in") + "'");
    return out.substr(0, 32);
}

// Two hex digits make each byte; an odd trailing digit is dropped.
std::string HexToBytes(const std::string& hex)
{
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        s += (char)strtol(hex.substr(i, 2).c_str(), nullptr, 16);
    return s;
}

// Checks the cipher against openssl: the key is the MD5 of the passphrase, and the IV is the MD5
// of the key's 16 raw bytes, used for AES-128-CBC with no padding.
TEST_F(IniTest, EncryptedFilesMatchOpenssl)
{
    if (!HaveTool("openssl") || !HaveTool("md5sum"))
        GTEST_SKIP();
    const std::string pass = "ZUMR-profile-key";
    std::string key = Md5Hex(pass, T);
    std::string iv = Md5Hex(HexToBytes(key), T);
    CIniFile ini;
    ini.SetString("Profile", "Name", "Ann");
    ini.SetString("Level", "Reached", "12");
    std::string path = T / "p.sav";
    ASSERT_EQ(ini.Save(path.c_str(), pass.c_str()), 1u);
    std::string cipher = ReadFileOr(path);
    ASSERT_EQ(cipher.size() % 16, 0u);
    // The enciphered text uses LF line ends, with an empty line before every header except the
    // first.
    std::string plain = "[Profile]\nName=Ann\n\n[Level]\nReached=12\n";
    // The plain text is 39 bytes; 39 % 16 = 7, so 9 zero bytes fill it to 48. The outer % 16 adds
    // nothing when the length is already a multiple of 16.
    std::string filled = plain + std::string((16 - plain.size() % 16) % 16, '\0');
    int rc = 0;
    // -nopad makes openssl keep the zero fill, so it can be compared.
    std::string dec = RunOut("openssl enc -d -aes-128-cbc -nopad -K " + key + " -iv " + iv + " -in '" + path + "'", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(dec, filled);

    // A file enciphered by openssl loads.
    std::string text = "[Profile]\nName=Bob|Two\nScore=99\n";
    // This text is exactly 32 bytes, so (16 - 0) % 16 adds no fill.
    std::string padded = text + std::string((16 - text.size() % 16) % 16, '\0');
    WriteFile(T / "plain.bin", padded);
    ASSERT_EQ(Shell("openssl enc -aes-128-cbc -nopad -K " + key + " -iv " + iv + " -in '" + (T / "plain.bin") +
                    "' -out '" + (T / "o.sav") + "'"),
              0);
    CIniFile back;
    ASSERT_EQ(back.Load((T / "o.sav").c_str(), pass.c_str()), 1u);
    // The '|' in the deciphered text is read as LF.
    EXPECT_EQ(Get(back, "Profile", "Name"), "Bob\nTwo");
    EXPECT_EQ(back.GetInt("Profile", "Score", 0), 99);
    // The zero fill is not kept as a line.
    EXPECT_EQ(Saved(back), "[Profile]\r\nName=Bob|Two\r\nScore=99\r\n");
}

TEST_F(IniTest, WrongPassphraseKeepsTheProfile)
{
    // A failed Load must keep the object's own lines, leave the file's bytes as they were, and
    // write neither passphrase to the log.
    CIniFile ini;
    ini.SetString("Profile", "Name", "Ann");
    std::string path = T / "p.sav";
    ASSERT_EQ(ini.Save(path.c_str(), "right"), 1u);
    std::string before = ReadFileOr(path);
    CIniFile other;
    other.SetString("Keep", "k", "v");
    EXPECT_EQ(other.Load(path.c_str(), "wrong"), 0u);
    EXPECT_EQ(Saved(other), "[Keep]\r\nk=v\r\n");
    EXPECT_EQ(ReadFileOr(path), before);
    EXPECT_EQ(Log().find("wrong"), std::string::npos); // passphrases never reach the log
    EXPECT_EQ(Log().find("right"), std::string::npos);
    // Not a multiple of 16 bytes, or plain text: refused.
    WriteFile(T / "odd.sav", before + "x");
    EXPECT_EQ(other.Load((T / "odd.sav").c_str(), "right"), 0u);
    WriteFile(T / "plain.sav", "[Profile]\r\nName=Plain!!\r\n\r\n\r\n");
    // The plain text, even with CR LF line ends, is refused as a profile.
    EXPECT_EQ(other.Load((T / "plain.sav").c_str(), "right"), 0u);
    CIniFile good;
    EXPECT_EQ(good.Load(path.c_str(), "right"), 1u);
    EXPECT_EQ(Get(good, "Profile", "Name"), "Ann");
    // A one-block profile decrypted with wrong passphrases: about one in
    // eight gives 16 bytes without a control byte, which only the rule that
    // the text starts with a section header tells apart from a profile.
    CIniFile small;
    small.SetString("P", "N", "A");
    std::string smallPath = T / "small.sav";
    ASSERT_EQ(small.Save(smallPath.c_str(), "right"), 1u);
    // "[P]\nN=A\n" is 8 bytes, which the zero fill brings to a single 16-byte block.
    ASSERT_EQ(ReadFileOr(smallPath).size(), 16u);
    for (int i = 0; i < 64; ++i)
    {
        std::string pass = "guess" + std::to_string(i);
        CIniFile c;
        EXPECT_EQ(c.Load(smallPath.c_str(), pass.c_str()), 0u) << pass;
        // Each refused load leaves the fresh object empty, so Saved gives the marker.
        EXPECT_EQ(Saved(c), "<not saved>") << pass;
    }
    // Truncated and damaged ciphertexts fail or load, never crash.
    for (size_t cut = 0; cut <= before.size(); cut += 16)
    {
        WriteFile(T / "cut.sav", before.substr(0, cut));
        CIniFile c;
        c.Load((T / "cut.sav").c_str(), "right");
    }
    for (int i = 0; i < 64; ++i)
    {
        std::string bad = before;
        // Each round flips bits with a different mask at a position that wraps around the file's
        // size.
        bad[(size_t)i % bad.size()] ^= (char)(1 + i);
        WriteFile(T / "bad.sav", bad);
        CIniFile c;
        c.Load((T / "bad.sav").c_str(), "right");
    }
}
} // namespace
