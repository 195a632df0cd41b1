/*
 * Provides small platform services through OSEnv and the shell: a status hook, a native message
 * box, fatal messages, a log of named and timed events, child processes and web or mail links. The
 * message box stores its result in OSEnv.dwMsgResult and passes it to an optional callback. It
 * runs between BeginMessageBoxSpan and EndMessageBoxSpan and then resets the frame clock. Running
 * timed events live in one linked list, keyed by product code and name. RunProcess checks that the
 * program path stays below the executable's folder, splits the arguments without a shell, hides
 * the main window and waits while handling window messages. OpenURL first collects earlier
 * xdg-open children that are still running, then starts a new one.
 */
#include "System/SysMsg.h"
#include "Core/Clock.h"
#include "Core/LinkList.h"
#include "Core/Log.h"
#include "MsgBox.h"
#include "MsgBoxText.h"
#include "Process.h"
#include "Shell/PVRShell.h"
#include "System/OSWrap.h"
#include "System/Product.h"
#include "System/Window.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{
const char* ProductCode()
{
    // A product code in OSEnv wins when its first character is nonzero; otherwise the built-in
    // szProductCode is used.
    return OSEnv.szCode[0] ? OSEnv.szCode : szProductCode;
}

unsigned long MainWindow()
{
    ShellWindowRecord* rec = ShellGetWindowRecord();
    // Gives 0 when the shell has no window record.
    return rec ? (unsigned long)rec->hWnd : 0;
}

void EventKey(const char* name, char* key, size_t keySize)
{
    // For example, product code "ABC" and name "Level" give "ABC_Level", and a null name gives
    // "ABC_"; SafePrintf bounds the key to keySize.
    SafePrintf(key, keySize, "%s_%s", ProductCode(), name ? name : "");
}

// The answer itself is ignored: any close of the fatal box ends the modal state and asks to quit.
void FatalAnswer(i32)
{
    OSEnv.bModal = 0;
    OSEnv.bQuit = 1;
}
} // namespace

// ---------------------------------------------------------------------------
// Messages

void ShowStatus(const char* text, u32)
{
    if (OSEnv.pfnStatus)
        OSEnv.pfnStatus("%s", text ? text : "");
}

i32 ShowOSMessageBox(const char* text, u32 icon, u32 buttons, PFNMSGBOXDONE callback, u32 show)
{
    OSEnv.pfnMsgBoxDone = callback;
    // The focus loss the box causes must not minimise a full-screen window.
    // The box holds the main thread, so the window procedure reads that loss
    // only after the box has closed: it knows it by the box's span.
    OSEnv.dwMsgResult = -1;
    // An unsupported button set shows no box: the callback gets -1, and dwMsgResult keeps the -1
    // set just above.
    if (buttons != MSGBOX_OK && buttons != MSGBOX_YESNO && buttons != MSGBOX_OKCANCEL)
    {
        if (callback)
            callback(-1);
    }
    else
    {
        // Question and error map to their platform icons; every other icon value, MSGBOX_ICON_INFO
        // included, shows the info icon.
        int platformIcon = icon == MSGBOX_ICON_QUESTION ? PLATFORM_MB_ICON_QUESTION
                           : icon == MSGBOX_ICON_ERROR  ? PLATFORM_MB_ICON_ERROR
                                                        : PLATFORM_MB_ICON_INFO;
        BeginMessageBoxSpan();
        int first = PlatformMessageBox(ProductCode(), text ? text : "", platformIcon, (int)buttons, MainWindow(),
                                       show == MSGBOX_SHOW_END ? MSGBOX_KEEP_END : MSGBOX_KEEP_START);
        EndMessageBoxSpan();
        // An OK box always gives 0. For Yes/No and OK/Cancel, a nonzero platform answer (the first
        // button) gives 1, so pressing Yes gives 1 and No or closing gives 0.
        i32 result = buttons == MSGBOX_OK ? 0 : (first ? 1 : 0);
        OSEnv.dwMsgResult = result;
        if (callback)
            callback(result);
    }
    // The box held the main thread for as long as it was open: the next
    // frame must not count that time as one long frame.
    ResetFrameClock();
    // Returning dwMsgResult, rather than a local value, lets the refused case return -1 as well.
    return OSEnv.dwMsgResult;
}

void ShowSystemMessage(const char* text, u32 fatal)
{
    if (!fatal)
    {
        ShowStatus(text);
        return;
    }
    // The box of this platform is answered before it returns, so no nested
    // frames are needed to wait for the answer.
    ShowOSMessageBox(text, MSGBOX_ICON_ERROR, MSGBOX_OK, FatalAnswer);
    // bQuit is set here too, so the quit request stands however the box ended.
    OSEnv.bQuit = 1;
}

// ---------------------------------------------------------------------------
// Event log

namespace
{
// The event's key from its name, and its message from the caller's format
// (empty without one).
void FormatEvent(const char* name, char (&key)[256], char (&message)[1024], const char* fmt, va_list ap)
{
    EventKey(name, key, sizeof(key));
    // vsnprintf cuts the message at 1023 characters; the key is cut at 255.
    if (fmt)
        vsnprintf(message, sizeof(message), fmt, ap);
    else
        message[0] = 0;
}
} // namespace

void LogEvent(const char* name, const char* fmt, ...)
{
    char key[256], message[1024];
    va_list ap;
    va_start(ap, fmt);
    FormatEvent(name, key, message, fmt, ap);
    va_end(ap);
    // Without a log the event is still formatted but goes nowhere.
    if (pLog)
        pLog->Printf(3, ">>> %s %s", key, message);
}

namespace
{
// The running events in start order; the list's exit step frees every event
// still running.
CLL<tagTRKEVT> g_Events;

tagTRKEVT* FindEvent(const char* key)
{
    // A linear scan that compares case-insensitively, so keys differing only in case share one
    // running event.
    for (tagTRKEVT* e = g_Events.pHead; e; e = e->next)
        if (!strcasecmp(e->szName, key))
            return e;
    return nullptr;
}
} // namespace

void StartTimedEvent(const char* name)
{
    char key[256];
    EventKey(name, key, sizeof(key));
    tagTRKEVT* e = FindEvent(key);
    // A new event is zeroed (its links included) and appended. An event that is already running is
    // restarted in place, so starting it twice keeps one entry with the later start.
    if (!e)
    {
        e = new tagTRKEVT;
        if (!e)
        {
            if (pLog)
                pLog->Printf(3, "StartTimedEvent: out of memory for %s", key);
            return;
        }
        memset(e, 0, sizeof(*e));
        g_Events.Add(e);
    }
    u32 tick = ShellGetTime();
    e->dwStartTick = tick;
    // The tick is in milliseconds, so a tick of 12345 gives fStart 12.345 seconds.
    e->fStart = (f32)((f64)tick / 1000.0);
    SafeCopy(e->szName, sizeof(e->szName), key);
}

void EndTimedEvent(const char* name, const char* fmt, ...)
{
    char key[256], message[1024];
    va_list ap;
    va_start(ap, fmt);
    FormatEvent(name, key, message, fmt, ap);
    va_end(ap);
    tagTRKEVT* e = FindEvent(key);
    if (e)
    {
        // The tick difference is exact and survives the tick's wrap-around.
        u32 elapsed = ShellGetTime() - e->dwStartTick;
        if (pLog)
            pLog->Printf(3, ">>> %s (%.2f s) %s", key, (f64)elapsed / 1000.0, message);
        // After logging, the event leaves the running list, so a second end of the same name logs
        // without a duration.
        g_Events.Remove(e);
    }
    else if (pLog)
        pLog->Printf(3, ">>> %s %s", key, message);
}

u32 TimedEventCount()
{
    return g_Events.dwCount;
}

const tagTRKEVT* FindTimedEvent(const char* name)
{
    char key[256];
    EventKey(name, key, sizeof(key));
    return FindEvent(key);
}

void ClearTimedEvents()
{
    g_Events.RemoveAll();
}

// ---------------------------------------------------------------------------
// Child processes

bool ResolveProgramPath(const char* baseFolder, const char* program, char* path, size_t pathSize, char* folder,
                        size_t folderSize)
{
    // Null pointers and an empty program are refused before any copying.
    if (!baseFolder || !program || !*program || !path || !folder)
        return false;
    char rel[MAX_PATH_LEN];
    if (!SafeCopy(rel, sizeof(rel), program))
        return false;
    // Paths written in data may use either separator.
    for (char* p = rel; *p; ++p)
        if (*p == '\\')
            *p = '/';
    // Absolute paths are refused, such as "/bin/sh", as are paths with a drive letter, such as
    // "C:/x".
    if (rel[0] == '/' || (rel[0] && rel[1] == ':'))
        return false;
    // Rebuild the path from its parts: empty and "." parts drop out, ".."
    // is refused (the program must stay below the base folder).
    char clean[MAX_PATH_LEN];
    size_t len = 0;
    clean[0] = 0;
    const char* p = rel;
    while (*p)
    {
        const char* end = strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        // For example, "bin//./tool" splits into "bin", "", "." and "tool" and becomes "bin/tool",
        // while "a/../b" is refused here.
        if (n == 2 && p[0] == '.' && p[1] == '.')
            return false;
        if (n && !(n == 1 && p[0] == '.'))
        {
            // There must be room for a separator (except before the first part), the part and the
            // terminator.
            if (len + (len ? 1 : 0) + n + 1 > sizeof(clean))
                return false;
            if (len)
                clean[len++] = '/';
            memcpy(clean + len, p, n);
            len += n;
            clean[len] = 0;
        }
        p += n;
        if (*p == '/')
            ++p;
    }
    // A path that leaves nothing (such as "." or "./") or that ends in a separator (naming a
    // folder) is refused.
    if (!len || rel[strlen(rel) - 1] == '/')
        return false;
    size_t baseLen = strlen(baseFolder);
    // No second separator is added when the base folder already ends in '/'.
    const char* sep = baseLen && baseFolder[baseLen - 1] == '/' ? "" : "/";
    if (!SafePrintf(path, pathSize, "%s%s%s", baseFolder, sep, clean))
        return false;
    char* slash = strrchr(path, '/');
    // The folder keeps its trailing slash: base "/opt/game" and "bin/tool" give path
    // "/opt/game/bin/tool" and folder "/opt/game/bin/".
    size_t folderLen = slash ? (size_t)(slash - path) + 1 : 0;
    if (folderLen + 1 > folderSize)
        return false;
    memcpy(folder, path, folderLen);
    folder[folderLen] = 0;
    return true;
}

namespace
{
// Argument words after the program; argv also needs one slot for the program and one for the null
// terminator.
const int kMaxArgs = 32;
} // namespace

int SplitArguments(const char* text, char* buf, size_t bufSize, const char** words, int max)
{
    int count = 0;
    size_t out = 0;
    const char* p = text ? text : "";
    while (*p)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        // The limit is checked before a word is stored, so words never receives more than max
        // entries.
        if (count == max)
            return -1;
        words[count++] = buf + out;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t')))
        {
            // Quotes are dropped and do not end a word: a "b c"d splits into "a" and "b cd".
            if (*p == '"')
                quoted = !quoted;
            else if (out + 1 < bufSize)
                buf[out++] = *p;
            ++p;
        }
        if (out >= bufSize)
            return -1;
        buf[out++] = 0;
    }
    return count;
}

i32 WaitProcess(tagPROCESS* process)
{
    // A null process gives -1 without waiting.
    if (!process)
        return -1;
    for (;;)
    {
        unsigned type = 0;
        int r = PlatformWaitProcessOrMessage(process, &type);
        // Only a wake-up for window messages keeps the loop going; after each one the close and
        // quit flags are checked.
        if (r != PLATFORM_WAIT_FD)
            break; // ended, or the wait failed: collect the child below
        OSEnv.msg.message = type;
        ShellWindowRecord* rec = ShellGetWindowRecord();
        if ((rec && rec->bClose) || OSEnv.bQuit)
        {
            // The player closed the window: the child goes, and so do we.
            if (pLog)
                pLog->Printf(3, "RunProcess: close request, ending the child process");
            // The child gets SIGTERM, then 2000 ms to end, and SIGKILL after that.
            PlatformSignalProcess(process, SIGTERM);
            if (PlatformWaitProcessOrFd(process, -1, 2000) != PLATFORM_WAIT_ENDED)
                PlatformSignalProcess(process, SIGKILL);
            RequestQuit();
            break;
        }
    }
    int code = -1;
    // This is a blocking reap of the ended or killed child; code stays -1 when the reap reports
    // none.
    PlatformReapProcess(process, true, &code);
    return code;
}

bool RunProcess(const char* program, const char* arguments, i32* exitCode)
{
    // -1 stays in exitCode on every path that starts no child.
    if (exitCode)
        *exitCode = -1;
    char base[MAX_PATH_LEN], path[MAX_PATH_LEN], folder[MAX_PATH_LEN];
    if (!PlatformGetExeFolder(base, sizeof(base)))
    {
        if (pLog)
            pLog->Printf(3, "RunProcess: the program folder is unknown");
        return false;
    }
    if (!ResolveProgramPath(base, program, path, sizeof(path), folder, sizeof(folder)))
    {
        if (pLog)
            pLog->Printf(3, "RunProcess: refused program path %s", program ? program : "");
        return false;
    }
    // The command line (program and arguments) is bounded as a whole.
    char line[MAX_PATH_LEN];
    bool hasArgs = arguments && *arguments;
    // The joined line is only checked for length and logged; the child's argv is built separately
    // below.
    if (!SafePrintf(line, sizeof(line), "%s%s%s", path, hasArgs ? " " : "", hasArgs ? arguments : ""))
    {
        if (pLog)
            pLog->Printf(3, "RunProcess: command line of %s is too long", path);
        return false;
    }
    char argBuf[MAX_PATH_LEN];
    const char* argv[kMaxArgs + 2];
    argv[0] = path;
    int n = SplitArguments(arguments, argBuf, sizeof(argBuf), argv + 1, kMaxArgs);
    if (n < 0)
    {
        if (pLog)
            pLog->Printf(3, "RunProcess: too many arguments for %s", path);
        return false;
    }
    // After n words, argv holds the program at 0, the words at 1..n and the terminator at n + 1.
    argv[n + 1] = nullptr;

    if (pLog)
        pLog->Printf(3, "RunProcess: %s", line);
    // The window is hidden during the child's run and shown again below, whether or not the spawn
    // succeeded.
    PlatformShowMainWindow(false);
    tagPROCESS proc;
    bool ok = PlatformSpawn(path, argv, folder, false, &proc);
    if (ok)
    {
        i32 code = WaitProcess(&proc);
        PlatformCloseProcess(&proc);
        if (exitCode)
            *exitCode = code;
        if (pLog)
            pLog->Printf(3, "RunProcess: %s ended with exit code %d", path, code);
    }
    else if (pLog)
        pLog->Printf(3, "RunProcess: cannot start %s (%s)", path, strerror(errno));
    PlatformShowMainWindow(true);
    return ok;
}

// ---------------------------------------------------------------------------
// Links

namespace
{
// Openers still running when OpenURL returned; collected later.
tagPROCESS g_Openers[8];

void CollectOpeners()
{
    // This is a non-blocking reap of each slot with a live pid; only children that have ended are
    // closed.
    for (tagPROCESS& p : g_Openers)
        if (p.pid > 0 && PlatformReapProcess(&p, false, nullptr))
            PlatformCloseProcess(&p);
}

bool HasScheme(const char* url, const char* scheme)
{
    size_t n = strlen(scheme);
    return !strncasecmp(url, scheme, n) && url[n];
}
} // namespace

bool IsOpenableURL(const char* url)
{
    // Null links and links over 4095 characters are refused; the loop below refuses control
    // characters and DEL.
    if (!url || strlen(url) > 4095)
        return false;
    for (const unsigned char* p = (const unsigned char*)url; *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return false;
    return HasScheme(url, "http://") || HasScheme(url, "https://") || HasScheme(url, "mailto:");
}

bool OpenURL(const char* url)
{
    CollectOpeners();
    if (!IsOpenableURL(url))
    {
        if (pLog)
            pLog->Printf(3, "OpenURL: refused link %s", url ? url : "");
        return false;
    }
    if (pLog)
        pLog->Printf(3, "OpenURL: %s", url);
    // The link is a single argv element, so spaces or quotes in it cannot split it.
    const char* argv[] = {"xdg-open", url, nullptr};
    tagPROCESS proc;
    if (!PlatformSpawn("xdg-open", argv, nullptr, true, &proc))
    {
        if (pLog)
            pLog->Printf(3, "OpenURL: cannot start xdg-open (%s)", strerror(errno));
        return false;
    }
    // The opener usually hands the link on and ends at once; one that keeps
    // running (a browser in the foreground) is collected later.
    if (PlatformWaitProcessOrFd(&proc, -1, 1000) == PLATFORM_WAIT_ENDED)
    {
        int code = -1;
        PlatformReapProcess(&proc, true, &code);
        PlatformCloseProcess(&proc);
        if (code != 0 && pLog)
            pLog->Printf(3, "OpenURL: xdg-open failed with exit code %d", code);
        // Success only when xdg-open exited with code 0.
        return code == 0;
    }
    // An opener still running after 1000 ms takes the first free slot (pid <= 0) and counts as
    // success.
    for (tagPROCESS& p : g_Openers)
        if (p.pid <= 0)
        {
            p = proc;
            return true;
        }
    PlatformCloseProcess(&proc); // no room: it stays a zombie until it is collected at exit
    return true;
}

namespace
{
bool NeedsEscape(unsigned char c)
{
    // These bytes could end or change a query value; other bytes, non-ASCII ones included, pass
    // unchanged.
    return c < 0x20 || c == 0x7F || c == ' ' || c == '&' || c == '#' || c == '?' || c == '%';
}

// Appends text percent-encoded. With whole set, false when it does not all
// fit (out unchanged); otherwise as much as fits, never half an escape.
bool AppendEncoded(char* out, size_t outSize, size_t* len, const char* text, bool whole)
{
    // For example, '&' (0x26) becomes "%26": the high nibble is 2 and the low nibble 6.
    static const char kHex[] = "0123456789ABCDEF";
    size_t at = *len;
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p)
    {
        size_t need = NeedsEscape(*p) ? 3 : 1;
        if (at + need + 1 > outSize)
        {
            if (whole)
            {
                // With whole set, the terminator is put back at the old length, so a part that
                // does not fit leaves no partial copy.
                out[*len] = 0;
                return false;
            }
            break;
        }
        if (need == 3)
        {
            out[at++] = '%';
            out[at++] = kHex[*p >> 4];
            out[at++] = kHex[*p & 15];
        }
        else
            out[at++] = (char)*p;
    }
    out[at] = 0;
    *len = at;
    return true;
}

bool AppendPlain(char* out, size_t outSize, size_t* len, const char* text)
{
    size_t n = strlen(text);
    if (*len + n + 1 > outSize)
        return false;
    // The copy includes the terminator, so out stays a string after each step.
    memcpy(out + *len, text, n + 1);
    *len += n;
    return true;
}
} // namespace

bool BuildMailLink(const char* address, const char* subject, const char* body, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    size_t len = 0;
    // The chain stops at the first part that does not fit. The address and subject must fit whole,
    // while the body is cut between characters.
    return AppendPlain(out, outSize, &len, "mailto:") && AppendEncoded(out, outSize, &len, address, true) &&
           AppendPlain(out, outSize, &len, "?subject=") && AppendEncoded(out, outSize, &len, subject, true) &&
           AppendPlain(out, outSize, &len, "&body=") && AppendEncoded(out, outSize, &len, body, false);
}

bool SendMail(const char* address, const char* subject, const char* body)
{
    // 4096 bytes hold the longest link IsOpenableURL accepts (4095 characters) plus its
    // terminator.
    char link[4096];
    if (!BuildMailLink(address, subject, body, link, sizeof(link)))
    {
        if (pLog)
            pLog->Printf(3, "SendMail: the mail link does not fit");
        return false;
    }
    return OpenURL(link);
}
