// A program that crashes on purpose after the engine's start-up, so the crash
// report can be checked from outside. Usage: zumr_crash <mode>
//   null      writes through a null pointer
//   div       divides an integer by zero
//   abort     calls abort()
//   throw     lets a C++ exception escape (std::terminate)
//   deep      writes through a null pointer 300 calls deep
//   overflow  recurses until the stack is exhausted
//   nullcall  calls through a null function pointer
//   datacall  calls through a pointer into a data page
//   threadoverflow  recurses until the stack of an engine thread is exhausted
//   none      no crash: shuts down and exits with 0
#include "Core/MemoryManager.h"
#include "System/OSWrap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The sanitizers of test builds would catch these faults before the processor
// does; the report under test is the one of a real fault.
#define CRASH_FN __attribute__((noinline, no_sanitize("undefined")))

int* volatile g_pNull = nullptr;
volatile int g_iZero = 0;
volatile int g_iSink = 0;

CRASH_FN void CrashNullWrite()
{
    *g_pNull = 42;
}

CRASH_FN int CrashDivide(int value)
{
    return value / g_iZero;
}

CRASH_FN void CrashAbort()
{
    abort();
}

CRASH_FN void CrashThrow()
{
    throw 42;
}

CRASH_FN void CrashDeep(int depth)
{
    if (depth > 0)
        CrashDeep(depth - 1);
    else
        CrashNullWrite();
    g_iSink = depth;
}

CRASH_FN void CrashOverflow(int depth)
{
    volatile char pad[256];
    pad[0] = (char)depth;
    if (g_iZero == 0) // always: keeps the compiler from calling the recursion endless
        CrashOverflow(depth + 1);
    g_iSink = pad[0];
}

typedef void (*PFNVOID)();
PFNVOID volatile g_pfnNull = nullptr;
// A data page: not executable.
unsigned char g_dataPage[64];

CRASH_FN void CrashNullCall()
{
    g_pfnNull();
    g_iSink = 1; // keeps the call from being a tail call
}

CRASH_FN void CrashDataCall()
{
    PFNVOID volatile fn = (PFNVOID)(void*)g_dataPage;
    fn();
    g_iSink = 2;
}

void* OverflowThread(void*)
{
    CrashOverflow(0);
    return nullptr;
}

CRASH_FN void CrashThreadOverflow()
{
    pthread_t t = StartThread(OverflowThread, nullptr);
    if (t)
        pthread_join(t, nullptr);
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "none";
    StartUp();
    if (!strcmp(mode, "null"))
        CrashNullWrite();
    else if (!strcmp(mode, "div"))
        g_iSink = CrashDivide(100);
    else if (!strcmp(mode, "abort"))
        CrashAbort();
    else if (!strcmp(mode, "throw"))
        CrashThrow();
    else if (!strcmp(mode, "deep"))
        CrashDeep(300);
    else if (!strcmp(mode, "overflow"))
        CrashOverflow(0);
    else if (!strcmp(mode, "nullcall"))
        CrashNullCall();
    else if (!strcmp(mode, "datacall"))
        CrashDataCall();
    else if (!strcmp(mode, "threadoverflow"))
        CrashThreadOverflow();
    else if (strcmp(mode, "none") != 0)
    {
        fprintf(stderr, "zumr_crash: unknown mode %s\n", mode);
        ShutDown();
        return 2;
    }
    ShutDown();
    return 0;
}
