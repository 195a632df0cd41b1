// Child processes of the platform layer: started with an argument vector
// (never through a shell), watched through a process file descriptor so that a
// caller can wait for the child and for other descriptors together.
#pragma once
#include <cstddef>

struct tagPROCESS
{
    int pid;   // 0 when none
    int pidfd; // -1 when the kernel offers none: waits then poll the child
};

// Starts path with the argument vector argv (argv[0] first, null-terminated)
// and the current environment, in the folder workDir (null: this process's
// folder). With search set, a path without a slash is looked up on PATH.
// Returns false with errno set when the child could not be started.
bool PlatformSpawn(const char* path, const char* const* argv, const char* workDir, bool search, tagPROCESS* out);

// What PlatformWaitProcessOrFd saw.
enum
{
    PLATFORM_WAIT_ERROR = -1,
    PLATFORM_WAIT_TIMEOUT = 0,
    PLATFORM_WAIT_ENDED = 1, // the child has ended (not yet collected)
    PLATFORM_WAIT_FD = 2     // fd is readable
};
// Waits until the child ends, fd (-1: none) becomes readable or timeoutMs
// (-1: no limit) passes. The child's end wins when both are ready.
int PlatformWaitProcessOrFd(const tagPROCESS* proc, int fd, int timeoutMs);

// Collects an ended child (blocking when block is set): *code receives its
// exit code, or minus the signal that ended it. False while it still runs.
bool PlatformReapProcess(tagPROCESS* proc, bool block, int* code);

// Sends sig to the child (nothing once it has been collected).
void PlatformSignalProcess(const tagPROCESS* proc, int sig);

// Releases the descriptor of a collected child.
void PlatformCloseProcess(tagPROCESS* proc);

// The folder of the running executable with a trailing slash; false when it
// cannot be had or does not fit.
bool PlatformGetExeFolder(char* out, size_t outSize);

// The main window of the framework while a child runs: unmapped (show false)
// or mapped again. Nothing without a window.
void PlatformShowMainWindow(bool show);

// Waits, without a time limit, until the child ends or a window message of the
// framework's X connection arrives; a message is taken and dispatched through
// ShellDispatchEvent, one per call, its X event type stored in *msgType.
// Returns PLATFORM_WAIT_ENDED, PLATFORM_WAIT_FD (a message was dispatched) or
// PLATFORM_WAIT_ERROR. Without a window only the child is waited for.
int PlatformWaitProcessOrMessage(const tagPROCESS* proc, unsigned* msgType);
