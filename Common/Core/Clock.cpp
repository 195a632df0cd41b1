#include "Core/Clock.h"
#include "Counter.h"
#include "Shell/PVRShell.h"

#include <cstdio>
#include <cstring>
#include <time.h>
#include <unistd.h>

CGameClock* pGameClock = nullptr;

f32 fFrameRate = 30.0f;
f32 fFPS = 30.0f;
f32 fFI = 1.0f;
u32 bFrameCap = 0;

namespace
{
const u32 kRingSize = 15;

u64 g_qwFrequency = 0; // counter counts per second
u64 g_qwNow = 0;
u64 g_qwLast = 0;
f32 g_fRing[kRingSize];
u32 g_dwFrames = 0; // frames since ResetFrameClock; the ring slot is this mod 15

u64 Frequency()
{
    if (!g_qwFrequency)
        g_qwFrequency = PlatformCounterFrequency();
    return g_qwFrequency;
}
} // namespace

u64 GetMicroseconds()
{
    return ShellGetTime64() * 1000u;
}

u64 GetNanoseconds()
{
    return ShellGetTime64() * 1000000u;
}

f64 GetMonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (f64)ts.tv_sec * 1000.0 + (f64)ts.tv_nsec / 1e6;
}

f64 GetProcessAgeMs()
{
    // Field 22 of /proc/self/stat: the start in clock ticks since boot. The
    // command name (field 2) may hold spaces and parentheses; the fields
    // after it start behind its last ')'.
    char buf[1024];
    FILE* f = fopen("/proc/self/stat", "r");
    if (!f)
        return -1.0;
    const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* p = strrchr(buf, ')');
    unsigned long long start = 0;
    // After ')': state (3) ... starttime (22), the 20th field from there.
    if (!p || sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                     &start) != 1)
        return -1.0;
    const long hz = sysconf(_SC_CLK_TCK);
    struct timespec ts;
    if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return -1.0;
    return (f64)ts.tv_sec * 1000.0 + (f64)ts.tv_nsec / 1e6 - (f64)start * 1000.0 / (f64)hz;
}

f32 GetSeconds()
{
    return (f32)((f64)GetMicroseconds() / 1000000.0);
}

void QueryCounter(u64* out)
{
    if (out)
        *out = PlatformQueryCounter();
}

CGameClock::CGameClock()
{
    g_qwFrequency = PlatformCounterFrequency();
    dwTime = 0;
    dwAccum = 0;
    dwRate = 120;
    bPaused = 0;
}

CGameClock::~CGameClock()
{
    if (pGameClock == this)
        pGameClock = nullptr;
}

void CGameClock::Pause()
{
    bPaused = 1;
}

void CGameClock::Resume()
{
    bPaused = 0;
}

void CGameClock::SetRate(u32 rate)
{
    dwTime = 0;
    dwAccum = 0;
    dwRate = rate;
}

u32 GetGameTime()
{
    return pGameClock ? pGameClock->dwTime : 0;
}

void ResetFrameClock()
{
    QueryCounter(&g_qwLast);
    QueryCounter(&g_qwNow);
    fFPS = fFrameRate;
    g_dwFrames = 0;
    fFI = 1.0f;
}

void TickFrameClock()
{
    const u64 freq = Frequency();
    QueryCounter(&g_qwNow);

    // The cap waits on the counter without sleeping.
    if (bFrameCap)
    {
        const f64 minCounts = (f64)freq / 30.0;
        while ((f64)(g_qwNow - g_qwLast) < minCounts)
            QueryCounter(&g_qwNow);
    }

    u64 elapsed = g_qwNow - g_qwLast;
    if (g_dwFrames == 0)
        fFPS = fFrameRate;
    else
        // A frame shorter than one count counts as one count.
        fFPS = (f32)((f64)freq / (f64)(elapsed ? elapsed : 1));
    fFI = fFrameRate / fFPS;
    g_fRing[g_dwFrames % kRingSize] = fFI;

    ++g_dwFrames;
    u32 count = g_dwFrames < kRingSize ? g_dwFrames : kRingSize;
    f32 sum = 0.0f;
    for (u32 i = 0; i < count; ++i)
        sum += g_fRing[(g_dwFrames - 1 - i) % kRingSize];
    fFI = sum / (f32)count;
    fFPS = fFrameRate / fFI;

    if (pGameClock && !pGameClock->bPaused)
    {
        // 64-bit accumulator: 32 bits of microseconds would wrap after about
        // 71 minutes and send game time back.
        pGameClock->dwAccum += elapsed / 1000u;
        u64 rate = pGameClock->dwRate ? pGameClock->dwRate : 1;
        u64 unitsPerTick = (freq / rate) / 1000u;
        if (!unitsPerTick)
            unitsPerTick = 1;
        pGameClock->dwTime = (u32)(pGameClock->dwAccum / unitsPerTick);
    }

    QueryCounter(&g_qwLast);
}
