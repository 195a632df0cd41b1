// Clocks: wall-clock seconds and microseconds over the framework's
// millisecond tick, the frame clock (frame rate, frame factor, optional frame
// cap) over the platform counter, and the pausable game clock.
#pragma once
#include "Core/Types.h"

// Framework tick × 1000 and × 1,000,000, in 64 bits; they keep increasing
// when the framework's 32-bit tick wraps.
u64 GetMicroseconds();
u64 GetNanoseconds();
f32 GetSeconds();
// The platform's high-resolution counter.
void QueryCounter(u64* out);
// The system-wide monotonic clock in milliseconds: comparable between
// processes, so that another program can time this one from its own start.
f64 GetMonotonicMs();
// Milliseconds since this process started (the kernel's start time, at its
// 10 ms resolution); negative when it cannot be read.
f64 GetProcessAgeMs();

// Game time in ticks of 1/dwRate s. It advances only when a frame ends
// (TickFrameClock) and stands still while paused.
class CGameClock
{
public:
    CGameClock();
    ~CGameClock();
    void Pause();
    void Resume();
    void SetRate(u32 rate);

    u32 dwTime;   // game time in ticks
    u64 dwAccum;  // running time while not paused, in units of 1000 counter counts
    u32 dwRate;   // ticks per second: 120
    u32 bPaused;
};

extern CGameClock* pGameClock;

extern f32 fFrameRate; // nominal frame rate
extern f32 fFPS;       // measured frames per second (averaged)
extern f32 fFI;        // frame factor: nominal rate / measured rate (averaged over 15 frames)
extern u32 bFrameCap;  // hold every frame to at least 1/30 s

// Restarts the frame measurement: the next frame counts as nominal.
void ResetFrameClock();
// Ends a frame: measures it, applies the frame cap, updates fFPS and fFI and
// advances the game clock.
void TickFrameClock();
// The game clock's time, 0 without a game clock.
u32 GetGameTime();
