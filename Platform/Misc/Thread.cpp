/*
 * Starts a pthread that runs fn(arg) between the crash kit's stack begin and end calls. The start
 * record lives on the heap. The trampoline copies and frees it, and the creator frees it only when
 * pthread_create fails.
 */
#include "Thread.h"
#include "CrashKit.h"

#include <new>

namespace
{
struct ThreadStart
{
    PFNPLATFORMTHREAD fn;
    void* arg;
};

void* ThreadTrampoline(void* p)
{
    ThreadStart start = *(ThreadStart*)p;
    delete (ThreadStart*)p;
    void* stack = CrashKitThreadStackBegin();
    void* result = start.fn(start.arg);
    CrashKitThreadStackEnd(stack);
    return result;
}
} // namespace

bool PlatformStartThread(pthread_t* thread, PFNPLATFORMTHREAD fn, void* arg)
{
    if (!thread || !fn)
        return false;
    ThreadStart* start = new (std::nothrow) ThreadStart{fn, arg};
    if (!start)
        return false;
    if (pthread_create(thread, nullptr, ThreadTrampoline, start) != 0)
    {
        delete start;
        return false;
    }
    return true;
}
