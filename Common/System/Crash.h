// Crash reports: when a fatal signal or an unhandled C++ exception reaches a
// thread, the report (the exception's name and the call stack) goes to the
// log, a dump file goes next to it, the player is asked to send both to the
// support address, and the process ends as the signal would have ended it.
#pragma once
#include "Core/Types.h"

struct tagCRASHINFO;

// The report text: at most 8191 characters (stack lines that do not fit are
// dropped).
extern char szReport[8192];
// The dump written by the last report ("%s%s.dmp" of the local data folder
// and the product code); empty while none was written.
extern char szDumpPath[MAX_PATH_LEN];

// Installs the handlers (StartUp) unless the environment variable
// ZUMR_CRASH_HANDLER is "0"; in sanitizer builds only when it is "1" (the
// sanitizers report faults themselves). True when installed.
bool InstallCrashHandler();
// Restores the previous handlers (ShutDown).
void RestoreCrashHandler();

// The exception name of a signal and its si_code; terminate: std::terminate.
const char* CrashExceptionName(int sig, int code, bool terminate);

// Builds the report for info into szReport: the header, then one line per
// frame, named from the symbols and line tables read when the handlers were
// installed. full: names demangled and modules loaded since then read too
// (allocates).
void BuildCrashReport(const tagCRASHINFO* info, bool full);

// Writes the dump file for info; sets szDumpPath and logs it on success.
bool WriteMiniDump(const tagCRASHINFO* info);

// The handler: report, log, dump, the player's box. The caller ends the
// process.
void CrashHandler(const tagCRASHINFO* info);
