/*
 * Supplies a tick counter, by default the monotonic clock in nanoseconds. PlatformSetCounterSource
 * swaps in another counter function with its frequency, and a null function or zero frequency puts
 * the clock back.
 */
#include "Counter.h"

#include <atomic>
#include <time.h>

namespace
{
// Nanoseconds of the monotonic clock.
const uint64_t kSystemFrequency = 1000000000u;

std::atomic<uint64_t (*)()> g_source{nullptr};
std::atomic<uint64_t> g_frequency{kSystemFrequency};

uint64_t SystemCounter()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 500 ns give 2,000,000,500 ticks.
    return (uint64_t)ts.tv_sec * kSystemFrequency + (uint64_t)ts.tv_nsec;
}
} // namespace

uint64_t PlatformQueryCounter()
{
    uint64_t (*pfn)() = g_source.load();
    return pfn ? pfn() : SystemCounter();
}

uint64_t PlatformCounterFrequency()
{
    return g_frequency.load();
}

void PlatformSetCounterSource(uint64_t (*pfn)(), uint64_t frequency)
{
    if (!pfn || !frequency)
    {
        g_source = nullptr;
        g_frequency = kSystemFrequency;
        return;
    }
    g_frequency = frequency;
    g_source = pfn;
}
