// The platform's high-resolution counter: a monotonic count and its
// frequency in counts per second. Tests may put a source of their own in its
// place.
#pragma once
#include <cstdint>

uint64_t PlatformQueryCounter();
uint64_t PlatformCounterFrequency();
// Replaces the counter by pfn counting at frequency counts per second; a null
// pfn (or a zero frequency) restores the system counter.
void PlatformSetCounterSource(uint64_t (*pfn)(), uint64_t frequency);
