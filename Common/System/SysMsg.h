// Small platform services: the status text, the native message box, fatal
// messages, the timed-event log, child processes, web and mail links.
#pragma once
#include "Core/Types.h"
#include "System/OSEnv.h"

struct tagPROCESS;

// Message-box icons and button sets.
enum
{
    MSGBOX_ICON_INFO = 0,
    MSGBOX_ICON_QUESTION = 2,
    MSGBOX_ICON_ERROR = 3
};
enum
{
    MSGBOX_OK = 0,
    MSGBOX_YESNO = 1,
    MSGBOX_OKCANCEL = 2
};

// Hands text to the status hook (always as the argument of "%s"). The second
// argument is not used.
void ShowStatus(const char* text, u32 unused = 0);

// What a box shows of a text longer than it can: its start (closed by a row
// "..."), or its end, for a log: its last lines, as many as the box shows
// whole with its font, tabs as spaces, a longer line by its end, a first row
// "..." when earlier lines are left out.
enum
{
    MSGBOX_SHOW_START = 0,
    MSGBOX_SHOW_END = 1
};

// A modal box over the main window titled with the product code. Result: OK
// box 0; Yes/No box 1 for Yes, else 0; OK/Cancel box 1 for OK, else 0. Other
// button sets show nothing and give -1. The result goes to dwMsgResult and to
// the callback (when set); it is also returned.
i32 ShowOSMessageBox(const char* text, u32 icon, u32 buttons, PFNMSGBOXDONE callback, u32 show = MSGBOX_SHOW_START);

// fatal 0: the text becomes the status text. Otherwise an error box, after
// which the program ends at the next frame.
void ShowSystemMessage(const char* text, u32 fatal);

// Logs ">>> %s %s" at level 3 with the event key ("%s_%s" of the product code
// and name) and the formatted message (at most 1023 characters).
void LogEvent(const char* name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A running event, from StartTimedEvent to EndTimedEvent or process end.
struct tagTRKEVT
{
    f32 fStart;        // seconds of the framework clock at the start
    u32 dwStartTick;   // the millisecond tick at the start (durations use it)
    char szName[256];  // the event key
    tagTRKEVT* prev;
    tagTRKEVT* next;
};

// Starts (or restarts) the event of that name.
void StartTimedEvent(const char* name);
// Ends the event: ">>> %s (%.2f s) %s" with key, duration and message; an
// event that was not running logs ">>> %s %s" with key and message.
void EndTimedEvent(const char* name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The running events (for tests and the exit step).
u32 TimedEventCount();
const tagTRKEVT* FindTimedEvent(const char* name);
void ClearTimedEvents();

// Splits text into words in buf: blanks and tabs separate, a double quote
// toggles quoting. Returns the word count (at most max), or -1 when there
// are more words than that.
int SplitArguments(const char* text, char* buf, size_t bufSize, const char** words, int max);

// Starts program, a path relative to the executable's folder (it may not leave
// that folder), in the program's own folder, with arguments split at blanks
// (double quotes group), never through a shell. The main window is unmapped
// while the child runs; window messages keep flowing. Returns whether the
// child could be started; its exit code (minus the signal that ended it) goes
// to exitCode when given.
bool RunProcess(const char* program, const char* arguments, i32* exitCode = nullptr);
// Waits for the child and dispatches window messages meanwhile, one per
// wake-up; a close request ends the child and asks the program to quit.
// Returns the child's exit code (minus the signal that ended it).
i32 WaitProcess(tagPROCESS* process);
// The path RunProcess starts for program, and its folder (exposed for tests).
// False when program is empty, absolute, leaves the base folder or the result
// does not fit MAX_PATH_LEN.
bool ResolveProgramPath(const char* baseFolder, const char* program, char* path, size_t pathSize, char* folder,
                        size_t folderSize);

// Opens an http, https or mailto link with xdg-open (one argument, no shell).
// Other links are refused. True when the opener started and did not report a
// failure.
bool OpenURL(const char* url);
// True for the links OpenURL accepts.
bool IsOpenableURL(const char* url);
// Opens "mailto:%s?subject=%s&body=%s" with the characters that would change
// the link's meaning percent-encoded in each part.
bool SendMail(const char* address, const char* subject, const char* body);
// Builds that link (at most outSize - 1 characters; a body that does not fit
// is cut between characters). False when address and subject do not fit.
bool BuildMailLink(const char* address, const char* subject, const char* body, char* out, size_t outSize);
