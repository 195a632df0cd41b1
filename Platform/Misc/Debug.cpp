/*
 * Detects a tracing debugger by reading the TracerPid field of /proc/self/status, and raises
 * SIGTRAP only when one is attached; PlatformDebugMessage does nothing.
 */
#include "Debug.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool IsDebuggerAttached()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return false;
    char line[256];
    bool attached = false;
    while (fgets(line, sizeof(line), f))
    {
        if (strncmp(line, "TracerPid:", 10) == 0)
        {
            attached = atoi(line + 10) != 0;
            break;
        }
    }
    fclose(f);
    return attached;
}

void DebugBreakIfAttached()
{
    if (IsDebuggerAttached())
        raise(SIGTRAP);
}

void PlatformDebugMessage(const char*)
{
}
