// The message box's text in rows, measured with the box's font: its start
// kept (a row "..." closes a text with more rows than the box), or its end
// kept, as "Show Log" asks: the last lines as many as fit whole, "..." first
// when earlier lines are left out, tabs as spaces, a longer line by its end.
// Fonts of other widths stand in for the servers whose fixed font is wider
// or not fixed at all.
#include "MsgBoxText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The box's usual font: 6 pixels a character.
int Narrow(const void*, const char*, int len)
{
    return len * 6;
}
// A wider fixed font: 9 pixels a character.
int Wide(const void*, const char*, int len)
{
    return len * 9;
}
// A font that is not fixed: 'W' 12 pixels, everything else 6.
int Proportional(const void*, const char* s, int len)
{
    int w = 0;
    for (int i = 0; i < len; ++i)
        w += s[i] == 'W' ? 12 : 6;
    return w;
}

std::string Rows(const MsgBoxText& laid)
{
    std::string out;
    for (int i = 0; i < laid.rowCount; ++i)
        out += (i ? "\n" : "") + std::string(laid.text + laid.rows[i].start, (size_t)laid.rows[i].len);
    return out;
}

// What the box takes whole: its rows, bytes and width under the font.
void ExpectFits(const MsgBoxText& laid, PFNMSGBOXTEXTWIDTH width)
{
    EXPECT_GE(laid.rowCount, 1);
    EXPECT_LE(laid.rowCount, (int)MSGBOX_TEXT_ROWS);
    size_t bytes = 0;
    for (int i = 0; i < laid.rowCount; ++i)
    {
        const MsgBoxRow& r = laid.rows[i];
        ASSERT_GE(r.start, 0);
        ASSERT_LE(r.start + r.len, (int)sizeof(laid.text));
        const std::string row(laid.text + r.start, (size_t)r.len);
        EXPECT_LE(width(nullptr, row.data(), r.len), (int)MSGBOX_TEXT_WIDTH) << "row " << i << ": " << row;
        EXPECT_EQ(row.find('\t'), std::string::npos);
        EXPECT_EQ(row.find('\n'), std::string::npos);
        bytes += row.size() + (i ? 1 : 0);
    }
    EXPECT_LE(bytes, (size_t)MSGBOX_TEXT_BYTES);
}

// A text laid out in the box's width with a font, and the rows it shows.
struct LayoutCase
{
    const char* name;
    PFNMSGBOXTEXTWIDTH width;
    std::string text;
    std::string shown;
};

// Each case laid out keeping the text's start or end: the rows shown, and
// all of them within the box.
template <size_t N>
void ExpectLayouts(int keep, const LayoutCase (&cases)[N])
{
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MsgBoxText laid;
        LayoutMsgBoxText(c.text.c_str(), keep, MSGBOX_TEXT_WIDTH, c.width, nullptr, &laid);
        EXPECT_EQ(Rows(laid), c.shown);
        ExpectFits(laid, c.width);
    }
}

// The lines "<prefix>first" to "<prefix>last", each ended by a line feed.
std::string Numbered(const std::string& prefix, int first, int last)
{
    std::string out;
    for (int i = first; i <= last; ++i)
        out += prefix + std::to_string(i) + "\n";
    return out;
}

// A log's end as the box shows it (the developer menu's "Show Log").
TEST(MsgBoxText, KeepingTheEndShowsTheNewestLinesWhole)
{
    const std::string w86(86, 'w');
    std::string twoRowLines; // 39 lines of two rows each
    std::string lastTwoRowLines = "...\n20";
    for (int i = 1; i <= 39; ++i)
    {
        twoRowLines += w86 + " " + std::to_string(i) + "\n";
        if (i > 20)
            lastTwoRowLines += "\n" + w86 + "\n" + std::to_string(i);
    }
    std::string longLineEnd = "...\n";
    for (int i = 0; i < 38; ++i)
        longLineEnd += std::string(86, 'y') + "\n";
    longLineEnd += std::string(46, 'y') + " THE END";
    // Lines of 80 characters: one row each in the usual font, two in the
    // wider one, where the last 19 lines and the end of the one before are
    // what fits.
    std::string eighty, eightyWideEnd = "...\n" + std::string(23, 'x');
    for (int i = 1; i <= 60; ++i)
    {
        const std::string head = std::to_string(i) + ":";
        const std::string line = head + std::string(80 - head.size(), 'x');
        eighty += line + "\n";
        if (i > 41)
            eightyWideEnd += "\n" + head + std::string(57 - head.size(), 'x') + "\n" + std::string(23, 'x');
    }
    const LayoutCase cases[] = {
        {"empty", Narrow, "", ""},
        {"two lines", Narrow, "first line\nlast line", "first line\nlast line"},
        {"forty lines", Narrow, Numbered("line ", 1, 40), Numbered("line ", 1, 39) + "line 40"},
        {"a hundred lines", Narrow, Numbered("line ", 1, 100), "...\n" + Numbered("line ", 62, 99) + "line 100"},
        {"tabs", Narrow, "a\tb\n\tc\n12345678\td\n", "a       b\n        c\n12345678        d"},
        {"carriage returns", Narrow, "one\r\ntwo\r\n", "one\ntwo"},
        {"a long word", Narrow, std::string(200, 'x') + "\n",
         std::string(86, 'x') + "\n" + std::string(86, 'x') + "\n" + std::string(28, 'x')},
        {"words break at a blank", Narrow,
         "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau\n",
         "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi\nrho sigma tau"},
        // Rows count, not lines: the last 20 two-row lines fill the box, and
        // the first row gives way to the mark.
        {"lines of two rows", Narrow, twoRowLines, lastTwoRowLines},
        {"one line longer than the box", Narrow, "start " + std::string(5000, 'y') + " THE END\n", longLineEnd},
        {"beyond Latin-1", Narrow, "caf\xc3\xa9 \xe2\x82\xac\n", "caf\xe9 ?"},
        // The font the box really draws with measures the rows.
        {"a wider font", Wide, eighty, eightyWideEnd},
        {"a wider font, a hundred lines", Wide, Numbered("line ", 1, 100),
         "...\n" + Numbered("line ", 62, 99) + "line 100"},
        {"a font that is not fixed", Proportional, std::string(50, 'W') + " end\n",
         std::string(43, 'W') + "\n" + std::string(7, 'W') + " end"},
    };
    ExpectLayouts(MSGBOX_KEEP_END, cases);
}

// Without a font the box measures 6 pixels a character, as "fixed" does.
TEST(MsgBoxText, WithoutAFontACharacterIsSixPixels)
{
    const std::string text = Numbered("a log line of some length, numbered ", 1, 300);
    for (int keep : {MSGBOX_KEEP_START, MSGBOX_KEEP_END})
    {
        MsgBoxText withNull, withSix;
        LayoutMsgBoxText(text.c_str(), keep, MSGBOX_TEXT_WIDTH, nullptr, nullptr, &withNull);
        LayoutMsgBoxText(text.c_str(), keep, MSGBOX_TEXT_WIDTH, Narrow, nullptr, &withSix);
        EXPECT_EQ(Rows(withNull), Rows(withSix)) << keep;
    }
}

// The start of a text kept (every other box): rows broken as above, at most
// 40 of them with "..." as the last when more are left out, the text's first
// 4096 bytes, trailing empty rows dropped.
TEST(MsgBoxText, KeepingTheStartShowsTheFirstRows)
{
    std::string first39, zRows; // zRows: 4096 bytes are 48 rows of 86, the first 39 and the mark
    for (int i = 1; i <= 39; ++i)
    {
        first39 += "line " + std::to_string(i) + "\n";
        zRows += std::string(86, 'z') + "\n";
    }
    zRows += "...";
    const LayoutCase cases[] = {
        {"one line", Narrow, "Level 3 could not be loaded.", "Level 3 could not be loaded."},
        {"trailing line feeds", Narrow, "two\nlines\n\n", "two\nlines"},
        {"forty lines", Narrow, Numbered("line ", 1, 40), Numbered("line ", 1, 39) + "line 40"},
        {"a hundred lines", Narrow, Numbered("line ", 1, 100), first39 + "..."},
        {"a long word", Narrow, std::string(100, 'x'), std::string(86, 'x') + "\n" + std::string(14, 'x')},
        {"a wider font", Wide, std::string(60, 'x') + " end", std::string(57, 'x') + "\nxxx end"},
        {"more than the box's bytes", Narrow, std::string(5000, 'z'), zRows},
    };
    ExpectLayouts(MSGBOX_KEEP_START, cases);
}

// The rows as the box prints them without a display: Latin-1 back to UTF-8,
// cut between characters when the room runs out.
TEST(MsgBoxText, RowsPrintAsUtf8)
{
    MsgBoxText laid;
    LayoutMsgBoxText("caf\xc3\xa9\nna\xc3\xafve", MSGBOX_KEEP_END, MSGBOX_TEXT_WIDTH, Narrow, nullptr, &laid);
    char out[64];
    MsgBoxTextToUtf8(laid, out, sizeof(out));
    EXPECT_STREQ(out, "caf\xc3\xa9\nna\xc3\xafve");
    char small[5]; // "caf" and then no room for both bytes of the e acute
    MsgBoxTextToUtf8(laid, small, sizeof(small));
    EXPECT_STREQ(small, "caf");
}
} // namespace
