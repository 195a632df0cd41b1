#include "System/Crash.h"
#include "Core/Log.h"
#include "Core/MemoryManager.h"
#include "CrashKit.h"
#include "MsgBox.h"
#include "Shell/PVRShell.h"
#include "System/OSEnv.h"
#include "System/Product.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char szReport[8192];
char szDumpPath[MAX_PATH_LEN];

namespace
{
size_t g_reportLen = 0;

// Seconds the report with demangled names may take before the one from the
// tables read at start-up is used (a crash inside an allocation leaves the
// heap locked, and demangling allocates).
const unsigned kSymbolSeconds = 10;
// Seconds the report from the tables read at start-up may take. It neither
// allocates nor waits for a lock: only a fault abandons it early; the time
// is a bound for a process that a busy machine hardly lets run.
const unsigned kTableSeconds = 60;
// Seconds the player's box may stay before the process ends anyway.
const unsigned kBoxSeconds = 600;

bool SanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

void ReportAppend(const char* text)
{
    size_t n = strlen(text);
    if (g_reportLen + n >= sizeof(szReport))
        return; // a line that does not fit is dropped
    memcpy(szReport + g_reportLen, text, n + 1);
    g_reportLen += n;
}

struct SymbolJob
{
    const tagCRASHINFO* info;
    bool full;
};

void BuildReportJob(void* arg)
{
    SymbolJob* job = (SymbolJob*)arg;
    BuildCrashReport(job->info, job->full);
}

const char* LogPathForCrash()
{
    // The report goes where the log's level 3 lines go.
    return pLog && pLog->dwLevel >= 3 ? pLog->szPath : nullptr;
}
} // namespace

const char* CrashExceptionName(int sig, int code, bool terminate)
{
    if (terminate)
        return "Unhandled C++ Exception";
    switch (sig)
    {
    case SIGSEGV:
        return "Access Violation";
    case SIGBUS:
        return code == BUS_ADRALN ? "Data Type Misalignment" : "Access Violation";
    case SIGTRAP:
        return "Breakpoint";
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? "Privileged Instruction" : "Illegal Instruction";
    case SIGFPE:
        switch (code)
        {
        case FPE_INTDIV:
            return "Integer Divide-by-Zero";
        case FPE_INTOVF:
            return "Integer Overflow";
        case FPE_FLTDIV:
            return "Floating Point Divide-by-Zero";
        case FPE_FLTOVF:
            return "Floating Point Overflow";
        case FPE_FLTUND:
            return "Floating Point Underflow";
        case FPE_FLTINV:
            return "Floating Point Invalid Operation";
        case FPE_FLTSUB:
            return "Array Bounds Exceeded";
        default:
            return "Unknown";
        }
    default:
        return "Unknown";
    }
}

void BuildCrashReport(const tagCRASHINFO* info, bool full)
{
    szReport[0] = 0;
    g_reportLen = 0;
    ReportAppend("*** CRASH ***\nSignal ");
    ReportAppend(CrashExceptionName(info->sig, info->code, info->bTerminate));
    ReportAppend("\nTrace:\n");
    char line[1024];
    for (int i = 0; i < info->frameCount; ++i)
    {
        // The first frame of a fault is the faulting instruction itself; the
        // others are return addresses (all of them after a bad call).
        bool top = i == 0 && !info->bTerminate && !info->bFromCaller;
        CrashKitDescribeFrame(info->frames[i], top, full, line, sizeof(line));
        ReportAppend(line);
    }
}

bool WriteMiniDump(const tagCRASHINFO* info)
{
    szDumpPath[0] = 0;
    const char* code = OSEnv.szCode[0] ? OSEnv.szCode : szProductCode;
    if (!OSEnv.szLocalDir[0])
        return false;
    char path[MAX_PATH_LEN];
    if (snprintf(path, sizeof(path), "%s%s.dmp", OSEnv.szLocalDir, code) >= (int)sizeof(path))
        return false;
    if (!CrashKitWriteDump(path, info, szReport))
        return false;
    memcpy(szDumpPath, path, sizeof(path));
    char line[MAX_PATH_LEN + 64];
    snprintf(line, sizeof(line), "Mini-dump written to %s\n", szDumpPath);
    CrashKitWriteText(LogPathForCrash(), line);
    return true;
}

void CrashHandler(const tagCRASHINFO* info)
{
    // The crash may have happened inside an allocation.
    MemEnterCrashMode();

    // The report with demangled names needs the heap; should that hang or
    // fault, the names, files and lines come from the tables read at
    // start-up with nothing allocated any more; should even that fault, the
    // loader's symbols alone name the frames.
    SymbolJob job = {info, true};
    bool heapUsable = CrashKitGuarded(BuildReportJob, &job, kSymbolSeconds);
    if (!heapUsable)
    {
        job.full = false;
        if (!CrashKitGuarded(BuildReportJob, &job, kTableSeconds))
        {
            CrashKitDropPreparedSymbols();
            BuildCrashReport(info, false);
        }
    }

    // Into the log as one level-3 entry "\n%s". Written whole and with system
    // calls only: the log's own line limit would cut the report in half.
    const char* logPath = LogPathForCrash();
    CrashKitWriteText(logPath, "\n");
    CrashKitWriteText(logPath, szReport);
    CrashKitWriteText(logPath, "\n");

    WriteMiniDump(info);

    snprintf(szReport, sizeof(szReport),
             "Sorry! Application has stopped unexpectedly, please send files:\n%s\n%s\nto: %s\nThank you.",
             OSEnv.szLogPath, szDumpPath, szSupportAddress);
    // The player's box, with the answer pending (-1) and no callback while
    // it is up, and 0 once it is closed. It runs on its own X connection
    // under a deadline of kBoxSeconds, after which the process ends as the
    // crash would have ended it. Without a usable heap no box can be made:
    // the message goes to standard error instead.
    OSEnv.dwMsgResult = -1;
    OSEnv.pfnMsgBoxDone = nullptr;
    if (heapUsable)
    {
        CrashKitArmDeadline(kBoxSeconds, info->sig);
        ShellWindowRecord* rec = ShellGetWindowRecord();
        PlatformMessageBox(OSEnv.szCode[0] ? OSEnv.szCode : szProductCode, szReport, PLATFORM_MB_ICON_INFO,
                           PLATFORM_MB_OK, rec ? (unsigned long)rec->hWnd : 0);
    }
    else
    {
        CrashKitWriteText(nullptr, szReport);
        CrashKitWriteText(nullptr, "\n");
    }
    OSEnv.dwMsgResult = 0;
}

bool InstallCrashHandler()
{
    const char* want = getenv("ZUMR_CRASH_HANDLER");
    bool install = want && *want ? atoi(want) != 0 : !SanitizerBuild();
    if (!install)
        return false;
    return CrashKitInstall(CrashHandler);
}

void RestoreCrashHandler()
{
    CrashKitRestore();
}
