// The text log: one file in the local data folder, recreated at every start,
// one line per message, each line also written to standard error. Messages
// above the log's level are dropped; level-0 lines are also shown to the
// player as the status text.
#pragma once
#include "Core/Types.h"
#include <ctime>

class CLog
{
public:
    CLog(const char* path, i32 level);
    ~CLog();

    void Printf(i32 level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // Like Printf without the level test; also shows the line in a message box.
    void ErrorPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Writes text unchanged (no line end added).
    void Write(const char* text);

    u32 bEnabled;
    i32 dwLevel;
    char szPath[MAX_PATH_LEN];
    char szStamp[256];
    char szBuffer[4096];

private:
    void Emit(i32 level);
    bool bFileOk; // false when the path did not fit: lines go to standard error only
};

extern CLog* pLog;

// Writes text unchanged as one line at level 3 (never used as a format).
void LogText(const char* text);

// The current calendar time in seconds, and its standard text (weekday, month,
// day, time, year) without a line end.
i64 LogGetTime();
void LogTimeText(i64 t, char* out, size_t outSize);

// Sends text to the debugger output (standard error).
void DebugOutput(const char* text);
