// The message box's text in rows. Nothing here allocates: the box also
// serves the crash report.
#include "MsgBoxText.h"

#include <cstring>

namespace
{
const char kMore[] = "...";
const int kTabWidth = 8;
// Bytes of one line that keeping the end takes: more would not fit anyway.
const int kLongLine = MSGBOX_TEXT_BYTES;

struct Measure
{
    PFNMSGBOXTEXTWIDTH width;
    const void* font;
    int maxWidth;
    int operator()(const char* s, int len) const
    {
        return width ? width(font, s, len) : len * 6;
    }
};

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The core font draws Latin-1: UTF-8 text is decoded, characters beyond
// Latin-1 and broken sequences become '?'. Reads at most inLen bytes and
// writes at most outSize - 1 bytes and a terminator; the length written.
int Utf8ToLatin1(const char* in, size_t inLen, char* out, size_t outSize)
{
    const unsigned char* p = (const unsigned char*)in;
    const unsigned char* end = p + inLen;
    size_t n = 0;
    while (p < end && *p && n + 1 < outSize)
    {
        unsigned c = *p;
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0)
        {
            out[n++] = '?';
            ++p;
            continue;
        }
        unsigned cp = extra == 0 ? c : c & (0x3F >> extra);
        int i = 1;
        for (; i <= extra && p + i < end && IsContinuation(p[i]); ++i)
            cp = (cp << 6) | (p[i] & 0x3F);
        if (i <= extra)
        {
            out[n++] = '?'; // a sequence cut short
            p += i;
            continue;
        }
        out[n++] = cp < 0x100 ? (char)cp : '?';
        p += extra + 1;
    }
    out[n] = 0;
    return (int)n;
}

// The length of the first row of s[0, len): the most characters that fit
// (one at least), then back to the last blank among them, when there is one.
// The font has no kerning: a text is as wide as its characters.
int RowLength(const char* s, int len, const Measure& m)
{
    int fit = 0, w = 0;
    while (fit < len)
    {
        const int cw = m(s + fit, 1);
        if (fit > 0 && w + cw > m.maxWidth)
            break;
        w += cw;
        ++fit;
    }
    if (fit == len)
        return len;
    int cut = fit;
    while (cut > 0 && s[cut] != ' ')
        --cut;
    return cut > 0 ? cut : fit;
}

// The next row of the paragraph s[*start, len): its start and length; *start
// moves past it and the blanks after it.
MsgBoxRow NextRow(const char* s, int len, int* start, const Measure& m)
{
    MsgBoxRow row = {*start, RowLength(s + *start, len - *start, m)};
    *start += row.len;
    while (*start < len && s[*start] == ' ')
        ++*start;
    return row;
}

void KeepStart(const char* utf8, const Measure& m, MsgBoxText* out)
{
    int n = Utf8ToLatin1(utf8, strlen(utf8), out->text, MSGBOX_TEXT_BYTES + 1);
    const char* text = out->text;
    // Line feeds at the end make no rows: a text of as many lines as the box
    // has rows is shown whole.
    while (n > 0 && text[n - 1] == '\n')
        --n;
    int pos = 0;
    bool truncated = false;
    out->rowCount = 0;
    while (pos <= n && !truncated)
    {
        int end = pos;
        while (end < n && text[end] != '\n')
            ++end;
        // The paragraph [pos, end), rows relative to the text's start.
        int start = pos;
        do
        {
            if (out->rowCount == MSGBOX_TEXT_ROWS)
            {
                truncated = true;
                break;
            }
            out->rows[out->rowCount++] = NextRow(text, end, &start, m);
        } while (start < end);
        pos = end + 1;
    }
    if (truncated)
    {
        // More text than rows: the last row says so.
        MsgBoxRow& last = out->rows[MSGBOX_TEXT_ROWS - 1];
        last.start = n + 1;
        last.len = (int)sizeof(kMore) - 1;
        memcpy(out->text + last.start, kMore, sizeof(kMore) - 1);
    }
}

// One line's last kLongLine bytes (from the start of a character), as Latin-1
// with its tabs as spaces, into out (kLongLine * kTabWidth bytes); the
// length written. *shortened tells whether the line was longer.
int ExpandLine(const char* line, int len, char* out, bool* shortened)
{
    *shortened = len > kLongLine;
    if (*shortened)
    {
        line += len - kLongLine;
        len = kLongLine;
        while (len && IsContinuation((unsigned char)*line))
            ++line, --len;
    }
    char latin[kLongLine + 1];
    const int n = Utf8ToLatin1(line, (size_t)len, latin, sizeof(latin));
    int w = 0;
    for (int i = 0; i < n; ++i)
    {
        if (latin[i] != '\t')
        {
            out[w++] = latin[i];
            continue;
        }
        do
            out[w++] = ' ';
        while (w % kTabWidth);
    }
    return w;
}

void KeepEnd(const char* utf8, const Measure& m, MsgBoxText* out)
{
    // Built from the back; kept free at the front: room for the first row.
    char built[MSGBOX_TEXT_BYTES + 1];
    char line[kLongLine * kTabWidth];
    const int reserve = (int)sizeof(kMore); // "..." and its line feed
    int pos = MSGBOX_TEXT_BYTES;
    built[pos] = 0;
    int rowsUsed = 0;
    bool cut = false;
    const char* begin = utf8;
    const char* end = utf8 + strlen(utf8);
    // A text that ends with a line feed ends with its last line.
    if (end > begin && end[-1] == '\n')
        --end;
    while (!cut)
    {
        const char* lineStart = end;
        while (lineStart > begin && lineStart[-1] != '\n')
            --lineStart;
        int len = (int)(end - lineStart);
        if (len && lineStart[len - 1] == '\r')
            --len;
        bool shortened = false;
        const int n = ExpandLine(lineStart, len, line, &shortened);
        // The line's rows; the last MSGBOX_TEXT_ROWS of them are kept.
        MsgBoxRow ring[MSGBOX_TEXT_ROWS];
        int count = 0, start = 0;
        do
        {
            ring[count % MSGBOX_TEXT_ROWS] = NextRow(line, n, &start, m);
            ++count;
        } while (start < n);
        const int kept = count < MSGBOX_TEXT_ROWS ? count : MSGBOX_TEXT_ROWS;
        cut = shortened || count > kept;
        for (int i = kept; i-- > 0;)
        {
            const MsgBoxRow& row = ring[(count - kept + i) % MSGBOX_TEXT_ROWS];
            const int need = row.len + (rowsUsed ? 1 : 0);
            if (rowsUsed == MSGBOX_TEXT_ROWS || need + reserve > pos)
            {
                cut = true;
                break;
            }
            if (rowsUsed)
                built[--pos] = '\n';
            pos -= row.len;
            memcpy(built + pos, line + row.start, (size_t)row.len);
            ++rowsUsed;
        }
        if (lineStart == begin)
            break;
        end = lineStart - 1;
        cut = cut || rowsUsed == MSGBOX_TEXT_ROWS;
    }
    if (cut)
    {
        // The first row gives way to the mark of what is left out.
        if (rowsUsed == MSGBOX_TEXT_ROWS)
        {
            while (built[pos] && built[pos] != '\n')
                ++pos;
            if (built[pos])
                ++pos;
        }
        built[--pos] = '\n';
        pos -= (int)sizeof(kMore) - 1;
        memcpy(built + pos, kMore, sizeof(kMore) - 1);
    }
    const int n = MSGBOX_TEXT_BYTES - pos;
    memcpy(out->text, built + pos, (size_t)n + 1);
    out->rowCount = 0;
    int rowStart = 0;
    for (int i = 0; i <= n; ++i)
        if (i == n || out->text[i] == '\n')
        {
            if (out->rowCount < MSGBOX_TEXT_ROWS)
                out->rows[out->rowCount++] = {rowStart, i - rowStart};
            rowStart = i + 1;
        }
}
} // namespace

void LayoutMsgBoxText(const char* utf8, int keep, int maxWidth, PFNMSGBOXTEXTWIDTH width, const void* font,
                      MsgBoxText* out)
{
    const Measure m = {width, font, maxWidth};
    if (!utf8)
        utf8 = "";
    if (keep == MSGBOX_KEEP_END)
        KeepEnd(utf8, m, out);
    else
        KeepStart(utf8, m, out);
}

void MsgBoxTextToUtf8(const MsgBoxText& laid, char* out, size_t outSize)
{
    if (!outSize)
        return;
    size_t n = 0;
    for (int r = 0; r < laid.rowCount; ++r)
    {
        if (r)
        {
            if (n + 1 >= outSize)
                break;
            out[n++] = '\n';
        }
        const MsgBoxRow& row = laid.rows[r];
        for (int i = 0; i < row.len; ++i)
        {
            const unsigned char c = (unsigned char)laid.text[row.start + i];
            const size_t need = c < 0x80 ? 1 : 2;
            if (n + need >= outSize)
            {
                out[n] = 0;
                return;
            }
            if (c < 0x80)
                out[n++] = (char)c;
            else
            {
                out[n++] = (char)(0xC0 | (c >> 6));
                out[n++] = (char)(0x80 | (c & 0x3F));
            }
        }
    }
    out[n] = 0;
}
