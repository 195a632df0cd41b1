// Threads of the engine and the platform layer. Every thread started here has
// an alternate signal stack of its own, so a fault on it (a stack overflow
// too) reaches the crash handlers.
#pragma once
#include <pthread.h>

typedef void* (*PFNPLATFORMTHREAD)(void* arg);

// Starts fn(arg) on a new joinable thread; false when it could not be started.
bool PlatformStartThread(pthread_t* thread, PFNPLATFORMTHREAD fn, void* arg);
