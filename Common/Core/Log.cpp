/*
 * The CLog methods plus small time and output helpers. The constructor makes the new log the
 * global pLog, deletes any earlier file at szPath and writes a start line. Printf and ErrorPrintf
 * format into the shared szBuffer and hand it to Emit, which appends the line feed and sends the
 * line out. Write takes its own text and uses neither szBuffer nor Emit.
 */
#include "Core/Log.h"
#include "System/OSEnv.h"
#include "System/SysMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

CLog* pLog = nullptr;

i64 LogGetTime()
{
    return (i64)time(nullptr);
}

void LogTimeText(i64 t, char* out, size_t outSize)
{
    time_t tt = (time_t)t;
    struct tm tmv;
    char buf[64];
    // asctime_r needs a buffer of at least 26 bytes and ends its text with a line feed, which is
    // cut off below; on failure out gets an empty string.
    if (!localtime_r(&tt, &tmv) || !asctime_r(&tmv, buf))
    {
        SafeCopy(out, outSize, "");
        return;
    }
    size_t n = strlen(buf);
    if (n && buf[n - 1] == '\n')
        buf[n - 1] = 0;
    SafeCopy(out, outSize, buf);
}

void DebugOutput(const char* text)
{
    fputs(text, stderr);
}

CLog::CLog(const char* path, i32 level)
{
    pLog = this;
    bEnabled = 1;
    // bFileOk is false for a null path or one SafeCopy could not fit, and szPath is then emptied.
    bFileOk = path && SafeCopy(szPath, sizeof(szPath), path);
    if (!bFileOk)
        szPath[0] = 0;
    // Lines are later appended, so deleting the old file is what makes each run start a fresh log.
    if (bFileOk)
        unlink(szPath);
    dwLevel = level;
    szStamp[0] = 0;
    szBuffer[0] = 0;
    LogTimeText(LogGetTime(), szStamp, sizeof(szStamp));
    // Written at the log's own level, which always passes the level test in Printf.
    Printf(level, "--- Log started on %s ---", szStamp);
    if (!bFileOk)
        Printf(3, "Log: path does NOT fit, the log goes to standard error only");
}

CLog::~CLog()
{
    LogTimeText(LogGetTime(), szStamp, sizeof(szStamp));
    Printf(dwLevel, "--- Log stopped on %s ---", szStamp);
    // Clears the global only while it still points here, so a log that took over pLog keeps it.
    if (pLog == this)
        pLog = nullptr;
}

// Adds the line end, sends the line to standard error and the file, and shows
// level-0 lines as the status text.
void CLog::Emit(i32 level)
{
    // strnlen caps n at 4094, so the line feed at n and the terminator at n + 1 stay inside the
    // 4096-byte szBuffer.
    size_t n = strnlen(szBuffer, 4094);
    szBuffer[n] = '\n';
    szBuffer[n + 1] = 0;
    DebugOutput(szBuffer);
    if (bFileOk)
    {
        // One open and close per line, so the file is complete at any crash.
        FILE* f = fopen(szPath, "a");
        if (f)
        {
            fputs(szBuffer, f);
            fclose(f);
        }
    }
    if (level == 0)
        ShowSystemMessage(szBuffer, 0);
}

void CLog::Printf(i32 level, const char* fmt, ...)
{
    // Higher levels are less important: a message passes only when its level is at most dwLevel.
    if (level > dwLevel)
        return;
    va_list ap;
    va_start(ap, fmt);
    // At most 4094 characters, so the line feed and the terminator still fit.
    vsnprintf(szBuffer, 4095, fmt, ap);
    va_end(ap);
    Emit(level);
}

void CLog::ErrorPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(szBuffer, 4095, fmt, ap);
    va_end(ap);
    // Emitted as level 1 whatever dwLevel is; the message box then shows szBuffer with the line
    // feed Emit appended.
    Emit(1);
    ShowOSMessageBox(szBuffer, MSGBOX_ICON_ERROR, MSGBOX_OK, nullptr);
}

void CLog::Write(const char* text)
{
    if (!text)
        return;
    DebugOutput(text);
    if (bFileOk)
    {
        FILE* f = fopen(szPath, "a");
        if (f)
        {
            fputs(text, f);
            fclose(f);
        }
    }
}

void LogText(const char* text)
{
    // A null text logs as an empty line.
    if (pLog)
        pLog->Printf(3, "%s", text ? text : "");
}
