// The text of the message box laid out in rows: broken to the box's text
// width as the font the box draws with measures it, within the box's rows
// and bytes. Apart from the box so that it can be tried with any metrics.
#pragma once
#include <cstddef>

enum
{
    MSGBOX_TEXT_BYTES = 4096, // bytes of text shown, row ends included
    MSGBOX_TEXT_ROWS = 40,    // rows shown
    MSGBOX_TEXT_WIDTH = 520   // pixels of the widest row
};

// What the box keeps of a text longer than it shows.
enum
{
    // Its start: a row "..." closes it when rows are left out.
    MSGBOX_KEEP_START = 0,
    // Its end (a log): the last lines, as many as fit whole, tabs as spaces,
    // carriage returns before the line feeds dropped, a line longer than the
    // box shown by its end; a first row "..." when earlier text is left out.
    MSGBOX_KEEP_END = 1
};

// The width in pixels of len bytes of Latin-1 text drawn with the font.
typedef int (*PFNMSGBOXTEXTWIDTH)(const void* font, const char* text, int len);

struct MsgBoxRow
{
    int start, len; // into MsgBoxText::text
};

struct MsgBoxText
{
    char text[MSGBOX_TEXT_BYTES + 8]; // Latin-1 (the core font's characters)
    MsgBoxRow rows[MSGBOX_TEXT_ROWS];
    int rowCount;
};

// Lays out UTF-8 text (characters beyond Latin-1 and broken sequences become
// '?') in rows no wider than maxWidth pixels: at line feeds, else after the
// last blank that fits (the blanks at the break are dropped), else inside
// the word; a row holds at least one character. keep is MSGBOX_KEEP_START or
// MSGBOX_KEEP_END (any other value keeps the start). A null width measures 6
// pixels a character.
void LayoutMsgBoxText(const char* utf8, int keep, int maxWidth, PFNMSGBOXTEXTWIDTH width, const void* font,
                      MsgBoxText* out);

// The rows joined by line feeds, as UTF-8, into out (at most outSize - 1
// bytes, cut between characters).
void MsgBoxTextToUtf8(const MsgBoxText& laid, char* out, size_t outSize);
