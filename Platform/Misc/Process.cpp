/*
 * Starts child processes and manages them through their lifetime. PlatformSpawn runs a program
 * with clean signal settings and opens a process descriptor when the kernel offers one.
 * PlatformWaitProcessOrFd waits for the child to end, a descriptor to become readable, or a
 * timeout. PlatformReapProcess collects the exit code and clears pid. PlatformSignalProcess and
 * PlatformCloseProcess act on the pid or descriptor kept in tagPROCESS. Until the reap, the child
 * stays a zombie, so its pid stays valid for waiting and signalling.
 */
#include "Process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The descriptor becomes readable once the child ends. It is -1 when the call is missing or fails,
// and waiting then falls back to checking the child.
int OpenPidFd(int pid)
{
#ifdef SYS_pidfd_open
    int fd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
    {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
    }
#else
    (void)pid;
#endif
    return -1;
}

// True when the child has ended, without collecting it.
bool HasEnded(const tagPROCESS* proc)
{
    siginfo_t si;
    memset(&si, 0, sizeof(si));
    // WNOWAIT leaves the child for PlatformReapProcess to collect. ECHILD means there is no such
    // child left to wait for, so it counts as ended.
    if (waitid(P_PID, (id_t)proc->pid, &si, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return si.si_pid == proc->pid;
}

long long NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The clock is monotonic, so clock changes do not move deadlines. For example, 2 s and
    // 500000000 ns give 2500.
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

bool PlatformSpawn(const char* path, const char* const* argv, const char* workDir, bool search, tagPROCESS* out)
{
    out->pid = 0;
    out->pidfd = -1;
    if (!path || !argv || !argv[0])
    {
        errno = EINVAL;
        return false;
    }
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // The directory change happens in the child only.
    if (workDir && *workDir && posix_spawn_file_actions_addchdir_np(&actions, workDir) != 0)
    {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The child starts with every signal at its default action and none
    // blocked, whatever the engine changed for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The spawn calls return an error number and do not set errno, so it is copied below.
    int rc = search ? posix_spawnp(&pid, path, &actions, &attr, (char* const*)argv, environ)
                    : posix_spawn(&pid, path, &actions, &attr, (char* const*)argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        errno = rc;
        return false;
    }
    out->pid = (int)pid;
    // The child stays our zombie until collected, so its number cannot be
    // reused before the descriptor is opened.
    out->pidfd = OpenPidFd(out->pid);
    return true;
}

int PlatformWaitProcessOrFd(const tagPROCESS* proc, int fd, int timeoutMs)
{
    if (!proc || proc->pid <= 0)
        return PLATFORM_WAIT_ERROR;
    long long deadline = timeoutMs >= 0 ? NowMs() + timeoutMs : -1;
    for (;;)
    {
        struct pollfd fds[2];
        int n = 0;
        if (proc->pidfd >= 0)
            fds[n++] = {proc->pidfd, POLLIN, 0};
        if (fd >= 0)
            fds[n++] = {fd, POLLIN, 0};
        // Without a process descriptor the child is looked at every 20 ms.
        int slice = timeoutMs >= 0 ? (int)(deadline - NowMs()) : -1;
        if (timeoutMs >= 0 && slice < 0)
            slice = 0;
        // With 1000 ms left, a wait with a process descriptor polls for 1000 ms, and one without
        // polls for 20 ms.
        if (proc->pidfd < 0 && (slice < 0 || slice > 20))
            slice = 20;
        int r = poll(fds, (nfds_t)n, slice);
        if (r < 0 && errno != EINTR)
            return PLATFORM_WAIT_ERROR;
        // The process descriptor is always fds[0] and the caller's fd is always the last entry.
        // When both are ready, the child's end is reported first.
        if (proc->pidfd >= 0 ? (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) : HasEnded(proc))
            return PLATFORM_WAIT_ENDED;
        if (fd >= 0 && r > 0 && (fds[n - 1].revents & (POLLIN | POLLHUP | POLLERR)))
            return PLATFORM_WAIT_FD;
        // EINTR and short slices loop back with the slice recomputed from the deadline.
        if (timeoutMs >= 0 && NowMs() >= deadline)
            return PLATFORM_WAIT_TIMEOUT;
    }
}

bool PlatformReapProcess(tagPROCESS* proc, bool block, int* code)
{
    if (!proc || proc->pid <= 0)
        return false;
    int status = 0;
    pid_t r;
    do
        r = waitpid((pid_t)proc->pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // A result of 0 happens only without blocking while the child runs. Other failures still
    // return true, with code -1.
    if (r == 0)
        return false;
    int c = -1;
    if (r == (pid_t)proc->pid)
    {
        if (WIFEXITED(status))
            c = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            c = -WTERMSIG(status);
    }
    if (code)
        *code = c;
    // With pid 0, later wait, signal and reap calls return at once. The descriptor stays open
    // until PlatformCloseProcess.
    proc->pid = 0;
    return true;
}

void PlatformSignalProcess(const tagPROCESS* proc, int sig)
{
    if (!proc || proc->pid <= 0)
        return;
#ifdef SYS_pidfd_send_signal
    // Signalling by descriptor reaches exactly this child. If it fails, the signal goes by pid.
    if (proc->pidfd >= 0 && syscall(SYS_pidfd_send_signal, proc->pidfd, sig, nullptr, 0) == 0)
        return;
#endif
    kill((pid_t)proc->pid, sig);
}

void PlatformCloseProcess(tagPROCESS* proc)
{
    if (!proc)
        return;
    if (proc->pidfd >= 0)
        close(proc->pidfd);
    proc->pidfd = -1;
}

bool PlatformGetExeFolder(char* out, size_t outSize)
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte is kept for it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return false;
    buf[n] = 0;
    char* slash = strrchr(buf, '/');
    if (!slash)
        return false;
    // The trailing slash is kept, so "/opt/app/bin/game" becomes "/opt/app/bin/". out needs len +
    // 1 bytes.
    slash[1] = 0;
    size_t len = (size_t)(slash + 1 - buf);
    if (len + 1 > outSize)
        return false;
    memcpy(out, buf, len + 1);
    return true;
}
