/*
 * Collects status texts through a hook installed as OSEnv.pfnStatus into one shared list, and
 * keeps the last text unstripped beside it.
 */
#include "StatusCatcher.h"
#include "System/OSEnv.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string>& CaughtStatus()
{
    static std::vector<std::string> lines;
    return lines;
}

static std::string g_lastRaw;

const std::string& LastStatusRaw()
{
    return g_lastRaw;
}

static void StatusHook(const char* fmt, ...)
{
    char text[8192];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    std::string s(text);
    g_lastRaw = s;
    // Only trailing line ends go: "Saved\r\n" is listed as "Saved", while g_lastRaw keeps it as
    // shown.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    CaughtStatus().push_back(s);
}

void CatchStatus(bool on)
{
    CaughtStatus().clear();
    g_lastRaw.clear();
    OSEnv.pfnStatus = on ? StatusHook : nullptr;
}
