#include "CrashKit.h"
#include "SharedLib.h"

#include <elfutils/libdwfl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
const int kSignalCount = (int)(sizeof(kSignals) / sizeof(kSignals[0]));
// The symbol lookup of the full description may read debug information on
// this stack: give it room.
const size_t kAltStackSize = 512 * 1024;
const int kMaxFrames = 256;
const size_t kMaxMapsBytes = 1024 * 1024;
const size_t kMaxStackBytes = 64 * 1024;

PFNCRASHREPORT g_pfnReport = nullptr;
bool g_bInstalled = false;
struct sigaction g_oldActions[kSignalCount];
stack_t g_oldStack;
void* g_pAltStack = nullptr;
std::terminate_handler g_oldTerminate = nullptr;

// The thread that is reporting a crash (0: none). A second fault on that
// thread ends the process at once (or abandons a guarded step); a fault on
// another thread waits for the first report to end the process.
std::atomic<long> g_owner{0};
volatile sig_atomic_t g_bGuardActive = 0;
sigjmp_buf g_guardJump;
volatile sig_atomic_t g_deadlineSig = SIGABRT;

void* g_frames[kMaxFrames];
// The alternate stack a thread had before CrashKitThreadStackBegin.
thread_local stack_t t_oldThreadStack;
ucontext_t g_terminateContext;

long CurrentThreadId()
{
    return (long)syscall(SYS_gettid);
}

void ContextPcSp(void* context, uintptr_t* pc, uintptr_t* sp)
{
    *pc = 0;
    *sp = 0;
    if (!context)
        return;
    ucontext_t* uc = (ucontext_t*)context;
#if defined(__x86_64__)
    *pc = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
    *sp = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    *pc = (uintptr_t)uc->uc_mcontext.pc;
    *sp = (uintptr_t)uc->uc_mcontext.sp;
#else
    (void)uc;
#endif
}

// Claims the report for this thread; false when another fault is already
// being reported (and then does not return unless the caller may go on).
bool ClaimReport(int sig)
{
    long me = CurrentThreadId();
    long expected = 0;
    if (g_owner.compare_exchange_strong(expected, me))
        return true;
    if (expected == me)
    {
        // A fault inside the report itself.
        if (g_bGuardActive)
            siglongjmp(g_guardJump, 1);
        CrashKitEnd(sig);
    }
    // Another thread is reporting; it ends the process.
    for (;;)
        pause();
}

// A new alternate signal stack for the calling thread; the one it had goes
// into old. Null when none could be had.
void* BeginAltStack(stack_t* old)
{
    void* mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return nullptr;
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, old) != 0)
    {
        munmap(mem, kAltStackSize);
        return nullptr;
    }
    return mem;
}

// Puts the calling thread's earlier stack old back in place of stack (or
// none when old was disabled) and frees stack.
void EndAltStack(void* stack, const stack_t& old)
{
    if (!stack)
        return;
    stack_t cur;
    if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == stack)
    {
        stack_t prev = old;
        prev.ss_flags &= ~SS_ONSTACK;
        if ((prev.ss_flags & SS_DISABLE) || sigaltstack(&prev, nullptr) != 0)
        {
            stack_t off;
            memset(&off, 0, sizeof(off));
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
    }
    munmap(stack, kAltStackSize);
}

// Parses a hexadecimal number at *p, moving *p past it.
uintptr_t ParseHex(const char** p, const char* end)
{
    uintptr_t v = 0;
    for (; *p < end; ++*p)
    {
        char c = **p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            break;
        v = v * 16 + (uintptr_t)d;
    }
    return v;
}

// One line of /proc/self/maps ("start-end perms ..."): true when it covers
// addr with the permission.
bool MapsLineHas(const char* line, const char* end, uintptr_t addr, char perm)
{
    const char* p = line;
    uintptr_t lo = ParseHex(&p, end);
    if (p >= end || *p != '-')
        return false;
    ++p;
    uintptr_t hi = ParseHex(&p, end);
    if (addr < lo || addr >= hi || p + 4 >= end || *p != ' ')
        return false;
    ++p;
    int at = perm == 'r' ? 0 : perm == 'w' ? 1 : 2;
    return p[at] == perm;
}

// Makes the signal context look as if the bad call had returned at once: the
// pc becomes the return address the call left (at the stack pointer on
// x86-64, in the link register on AArch64). The unwinder reads the context
// from the signal frame, so the walk then starts in the calling function.
// False when that address is not code either.
bool RedirectToCaller(void* context, uintptr_t pc, uintptr_t sp)
{
    ucontext_t* uc = (ucontext_t*)context;
#if defined(__x86_64__)
    (void)pc;
    if (!sp || !CrashKitAddressHas(sp, 'r') || !CrashKitAddressHas(sp + sizeof(uintptr_t) - 1, 'r'))
        return false;
    uintptr_t ret;
    memcpy(&ret, (const void*)sp, sizeof(ret));
    if (!ret || !CrashKitAddressHas(ret, 'x'))
        return false;
    uc->uc_mcontext.gregs[REG_RIP] = (greg_t)ret;
    uc->uc_mcontext.gregs[REG_RSP] = (greg_t)(sp + sizeof(uintptr_t));
    return true;
#elif defined(__aarch64__)
    (void)sp;
    uintptr_t ret = (uintptr_t)uc->uc_mcontext.regs[30];
    if (!ret || ret == pc || !CrashKitAddressHas(ret, 'x'))
        return false;
    uc->uc_mcontext.pc = ret;
    return true;
#else
    (void)uc;
    (void)pc;
    (void)sp;
    return false;
#endif
}

void RestoreContext(void* context, uintptr_t pc, uintptr_t sp)
{
    ucontext_t* uc = (ucontext_t*)context;
#if defined(__x86_64__)
    uc->uc_mcontext.gregs[REG_RIP] = (greg_t)pc;
    uc->uc_mcontext.gregs[REG_RSP] = (greg_t)sp;
#elif defined(__aarch64__)
    (void)sp;
    uc->uc_mcontext.pc = pc;
#else
    (void)uc;
    (void)pc;
    (void)sp;
#endif
}

void OnSignal(int sig, siginfo_t* si, void* context)
{
    ClaimReport(sig);
    tagCRASHINFO info;
    memset(&info, 0, sizeof(info));
    info.sig = sig;
    if (si)
    {
        info.code = si->si_code;
        // Only faults of the processor carry an address; a signal sent by
        // kill or abort has the sender's identity in that place.
        if (si->si_code > 0 && sig != SIGABRT)
            info.faultAddr = (uintptr_t)si->si_addr;
    }
    info.context = context;
    ContextPcSp(context, &info.pc, &info.sp);
    info.frames = g_frames;
    // A call through a null or non-code pointer faults at that pointer,
    // where no unwind information exists: walk from the caller instead.
    if (context && (info.pc == 0 || !CrashKitAddressHas(info.pc, 'x')))
        info.bFromCaller = RedirectToCaller(context, info.pc, info.sp);
    info.frameCount = CrashKitWalk(context, g_frames, kMaxFrames, 0);
    if (info.bFromCaller)
        RestoreContext(context, info.pc, info.sp); // the dump shows the fault as it was
    if (g_pfnReport)
        g_pfnReport(&info);
    CrashKitEnd(sig);
}

void OnTerminate()
{
    ClaimReport(SIGABRT);
    tagCRASHINFO info;
    memset(&info, 0, sizeof(info));
    info.sig = SIGABRT;
    info.bTerminate = true;
    if (getcontext(&g_terminateContext) == 0)
    {
        info.context = &g_terminateContext;
        ContextPcSp(&g_terminateContext, &info.pc, &info.sp);
    }
    info.frames = g_frames;
    // Starts at the run-time library's terminate, which names the throw.
    info.frameCount = CrashKitWalk(nullptr, g_frames, kMaxFrames, 1);
    if (info.frameCount > 0)
        info.pc = (uintptr_t)g_frames[0];
    if (g_pfnReport)
        g_pfnReport(&info);
    CrashKitEnd(SIGABRT);
}

void OnGuardAlarm(int)
{
    if (g_bGuardActive)
        siglongjmp(g_guardJump, 2);
}

void OnDeadline(int)
{
    CrashKitEnd(g_deadlineSig);
}

// Writes with the system call itself: the bytes may come from anywhere on a
// stack that the address checker of a test build keeps poisoned.
bool RawWrite(int fd, const void* data, size_t size)
{
    const char* p = (const char*)data;
    while (size)
    {
        long n = syscall(SYS_write, fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

bool WriteSection(int fd, uint32_t type, const void* data, uint32_t size)
{
    uint32_t head[2] = {type, size};
    return RawWrite(fd, head, sizeof(head)) && RawWrite(fd, data, size);
}

// A section whose size is known only after writing it: the header is written
// first and its size patched in.
off_t BeginSection(int fd, uint32_t type)
{
    off_t at = lseek(fd, 0, SEEK_CUR);
    uint32_t head[2] = {type, 0};
    if (at < 0 || !RawWrite(fd, head, sizeof(head)))
        return -1;
    return at;
}

void EndSection(int fd, off_t at)
{
    if (at < 0)
        return;
    off_t end = lseek(fd, 0, SEEK_CUR);
    if (end < at + 8)
        return;
    uint32_t size = (uint32_t)(end - at - 8);
    pwrite(fd, &size, sizeof(size), at + 4);
}

void WriteMaps(int fd)
{
    int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    off_t at = BeginSection(fd, 3);
    char buf[4096];
    size_t total = 0;
    while (total < kMaxMapsBytes)
    {
        ssize_t n = read(in, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (total + (size_t)n > kMaxMapsBytes)
            n = (ssize_t)(kMaxMapsBytes - total);
        if (!RawWrite(fd, buf, (size_t)n))
            break;
        total += (size_t)n;
    }
    close(in);
    EndSection(fd, at);
}

// The bytes above the stack pointer, page by page, until a page cannot be
// read: the kernel refuses to copy from an unmapped page instead of faulting.
// Pages that cannot be read before the first one that can (the guard page
// that a stack overflow runs into) are skipped; the section's start address
// is that of the first byte written.
void WriteStack(int fd, uintptr_t sp)
{
    if (!sp)
        return;
    off_t at = BeginSection(fd, 4);
    if (at < 0)
        return;
    uint64_t start = 0;
    RawWrite(fd, &start, sizeof(start));
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (page == 0 || page > 65536)
        page = 4096;
    uintptr_t p = sp, end = sp + kMaxStackBytes;
    bool started = false;
    while (p < end)
    {
        uintptr_t next = (p / page + 1) * page;
        if (next > end)
            next = end;
        long n = syscall(SYS_write, fd, (const void*)p, (size_t)(next - p));
        if (n > 0 && !started)
        {
            started = true;
            start = p;
        }
        if (n != (long)(next - p))
        {
            if (started)
                break;
            if (n > 0)
                break;
        }
        p = next;
    }
    EndSection(fd, at);
    pwrite(fd, &start, sizeof(start), at + 8);
}

const char* BaseName(const char* path)
{
    if (!path)
        return "";
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The few functions of libdw the reports use. The library is loaded with
// dlopen into a scope of its own, off the main thread: linked into the
// program it and the libraries it needs would join the global scope that
// every later library load (the GL driver's above all) searches.
#define DW_FUNCTIONS(X)                                                                                        \
    X(begin, dwfl_begin)                                                                                       \
    X(end, dwfl_end)                                                                                           \
    X(procReport, dwfl_linux_proc_report)                                                                      \
    X(reportEnd, dwfl_report_end)                                                                              \
    X(addrModule, dwfl_addrmodule)                                                                             \
    X(getSymtab, dwfl_module_getsymtab)                                                                        \
    X(getDwarf, dwfl_module_getdwarf)                                                                          \
    X(addrDie, dwfl_module_addrdie)                                                                            \
    X(nextCu, dwfl_module_nextcu)                                                                              \
    X(getSrcLines, dwfl_getsrclines)                                                                           \
    X(moduleInfo, dwfl_module_info)                                                                            \
    X(addrName, dwfl_module_addrname)                                                                          \
    X(getSrc, dwfl_module_getsrc)                                                                              \
    X(lineInfo, dwfl_lineinfo)                                                                                 \
    X(findElf, dwfl_linux_proc_find_elf)

struct DwApi
{
    Dwfl_Callbacks callbacks;
#define DW_MEMBER(member, function) decltype(&function) member;
    DW_FUNCTIONS(DW_MEMBER)
#undef DW_MEMBER
};

const char kDwLibrary[] = "libdw.so.1";
// Set once the missing library was reported, so that it is said only once.
std::atomic<bool> g_bDwMissingSaid{false};

// No separate debug files: a module's names and lines come from its own
// file. A system library's separate debug file (the C library's, where its
// debug package is installed) holds tens of megabytes of line tables that
// took a fifth of a second and 45 MB to read at every start; its exported
// names are enough for a report, and the program's own code carries its
// debug information in the executable when it is built with it.
int NoSeparateDebugFile(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word,
                        char**)
{
    return -1;
}

// Loads libdw and fills api; false (and a line on standard error, once per
// process) when the library or one of its functions is missing: frames are
// then named from the loader's table alone.
bool LoadDwApi(DwApi* api)
{
    memset(api, 0, sizeof(*api));
    static const char* const names[] = {
#define DW_NAME(member, function) #function,
        DW_FUNCTIONS(DW_NAME)
#undef DW_NAME
    };
    const size_t count = sizeof(names) / sizeof(names[0]);
    void* addrs[count];
    char why[256];
    if (!LoadSharedLib(kDwLibrary, names, addrs, count, why, sizeof(why)))
    {
        if (!g_bDwMissingSaid.exchange(true))
        {
            char line[512];
            int n = snprintf(line, sizeof(line),
                             "crash reports: %s could not be loaded (%s); frames are named from the loader's "
                             "table only\n",
                             kDwLibrary, why[0] ? why : "unknown error");
            if (n > 0)
                RawWrite(2, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
        }
        return false;
    }
    size_t i = 0;
#define DW_TAKE(member, function) api->member = (decltype(api->member))addrs[i++];
    DW_FUNCTIONS(DW_TAKE)
#undef DW_TAKE
    api->callbacks.find_elf = api->findElf;
    api->callbacks.find_debuginfo = NoSeparateDebugFile;
    return true;
}

// A symbol session over the modules of this process as they are now.
Dwfl* OpenSession(const DwApi* api)
{
    Dwfl* dwfl = api->begin(&api->callbacks);
    if (!dwfl)
        return nullptr;
    if (api->procReport(dwfl, getpid()) != 0 || api->reportEnd(dwfl, nullptr, nullptr) != 0)
    {
        api->end(dwfl);
        return nullptr;
    }
    return dwfl;
}

// Reads a module's symbol table, its debug information, the address ranges
// of its compilation units and every unit's line table, so that later
// lookups in it only search what is already in memory.
void PrepareModule(const DwApi* api, Dwfl_Module* mod)
{
    api->getSymtab(mod);
    Dwarf_Addr bias = 0;
    if (!api->getDwarf(mod, &bias))
        return;
    Dwarf_Addr low = 0;
    api->moduleInfo(mod, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
    api->addrDie(mod, low, &bias); // the units' address ranges
    for (Dwarf_Die* cu = nullptr; (cu = api->nextCu(mod, cu, &bias)) != nullptr;)
    {
        size_t lines = 0;
        api->getSrcLines(cu, &lines);
    }
}

// The symbols and line tables of the program's own module, read on a thread
// of their own after the handlers are installed. A crash then looks the
// program's names and source lines up in memory: no file is read, nothing is
// allocated and no time limit of the crash report can cut the lookup short
// on a busy machine. Published whole once complete and never changed after,
// so the report may use it even after a step that was abandoned half-way.
// Frames in libraries are named by a session made at crash time, or by the
// loader's table.
struct Prepared
{
    DwApi api;
    Dwfl* dwfl;
    Dwfl_Module* mod; // the only module whose tables were read
};
Prepared g_prepared;
std::atomic<const Prepared*> g_pPrepared{nullptr};
// True once a lookup in the prepared session faulted: it is not used again.
volatile sig_atomic_t g_bPreparedDropped = 0;
// The functions and the session of a crash report made at crash time
// (allocates); only the thread that reports a crash uses them.
DwApi g_lateApi;
bool g_bLateApiTried = false;
Dwfl* g_pLate = nullptr;

// The thread reading the tables.
pthread_t g_preparer;
bool g_bPreparerStarted = false;

void* PrepareSymbols(void*)
{
    Prepared* p = &g_prepared;
    if (!LoadDwApi(&p->api))
        return nullptr;
    Dwfl* dwfl = OpenSession(&p->api);
    if (!dwfl)
        return nullptr;
    // This file is part of the program itself.
    Dwfl_Module* mod = p->api.addrModule(dwfl, (Dwarf_Addr)(uintptr_t)&CrashKitInstall);
    if (!mod)
    {
        p->api.end(dwfl);
        return nullptr;
    }
    PrepareModule(&p->api, mod);
    p->dwfl = dwfl;
    p->mod = mod;
    g_pPrepared.store(p, std::memory_order_release);
    return nullptr;
}

// Starts the thread that reads the tables. It takes none of the signals
// that are meant for other threads (the alarm of a guarded report step
// above all); faults of its own still reach the handlers.
void StartPreparer()
{
    if (g_bPreparerStarted || g_pPrepared.load(std::memory_order_acquire))
        return;
    // Never reach out to a symbol server.
    unsetenv("DEBUGINFOD_URLS");
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : kSignals)
        sigdelset(&all, sig);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    g_bPreparerStarted = pthread_create(&g_preparer, nullptr, PrepareSymbols, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void JoinPreparer()
{
    if (!g_bPreparerStarted)
        return;
    pthread_join(g_preparer, nullptr);
    g_bPreparerStarted = false;
}

// Module, function, file and line of addr from a session (only in module
// only, when it is given); false when no module of it covers the address.
bool LookUp(const DwApi* api, Dwfl* dwfl, Dwfl_Module* only, uintptr_t addr, const char** module,
            const char** function, const char** file, int* line)
{
    Dwfl_Module* mod = dwfl ? api->addrModule(dwfl, (Dwarf_Addr)addr) : nullptr;
    if (!mod || (only && mod != only))
        return false;
    const char* modName = api->moduleInfo(mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (modName)
        *module = BaseName(modName);
    if (const char* name = api->addrName(mod, (Dwarf_Addr)addr))
        *function = name;
    if (Dwfl_Line* dl = api->getSrc(mod, (Dwarf_Addr)addr))
        *file = api->lineInfo(dl, nullptr, line, nullptr, nullptr, nullptr);
    return true;
}
} // namespace

__attribute__((noinline)) int CrashKitWalk(void* context, void** frames, int maxFrames, int skip)
{
    if (!frames || maxFrames <= 0)
        return 0;
    void* raw[kMaxFrames + 16];
    int n = backtrace(raw, kMaxFrames + 16);
    int start = 1 + (skip > 0 ? skip : 0); // raw[0] is this function
    int count = 0;
    uintptr_t pc = 0, sp = 0;
    ContextPcSp(context, &pc, &sp);
    if (pc)
    {
        // The unwinder passes through the signal frame: the walk proper
        // starts at the faulting instruction.
        int at = -1;
        for (int i = 0; i < n; ++i)
            if ((uintptr_t)raw[i] == pc)
            {
                at = i;
                break;
            }
        if (at >= 0)
            start = at;
        else
        {
            frames[count++] = (void*)pc;
            start = 1;
        }
    }
    for (int i = start; i < n && count < maxFrames; ++i)
        frames[count++] = raw[i];
    return count;
}

void CrashKitDescribeFrame(void* addr, bool top, bool full, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return;
    uintptr_t lookup = (uintptr_t)addr;
    if (!top && lookup)
        lookup -= 1; // a return address: the call is the byte before
    const char* module = "";
    const char* function = nullptr;
    const char* file = nullptr;
    int line = 0;
    const Prepared* prepared = g_bPreparedDropped ? nullptr : g_pPrepared.load(std::memory_order_acquire);
    bool known = prepared && LookUp(&prepared->api, prepared->dwfl, prepared->mod, lookup, &module, &function,
                                    &file, &line);
    if (!known && full)
    {
        // A library, or the program itself before its tables were ready.
        if (!g_bLateApiTried)
        {
            g_bLateApiTried = true;
            if (prepared)
                g_lateApi = prepared->api;
            else
                LoadDwApi(&g_lateApi);
        }
        if (!g_pLate && g_lateApi.begin)
            g_pLate = OpenSession(&g_lateApi);
        known = LookUp(&g_lateApi, g_pLate, nullptr, lookup, &module, &function, &file, &line);
    }
    if (!known)
    {
        // The loader's own table of dynamic symbols.
        Dl_info di;
        memset(&di, 0, sizeof(di));
        if (dladdr((void*)lookup, &di) != 0)
        {
            if (di.dli_fname)
                module = BaseName(di.dli_fname);
            function = di.dli_sname;
        }
    }
    char* demangled = nullptr;
    if (full && function)
    {
        int status = 0;
        demangled = abi::__cxa_demangle(function, nullptr, nullptr, &status);
        if (demangled && status == 0)
            function = demangled;
    }
    if (!function)
        function = "(function-name not available)";
    if (!module || !*module)
        module = "(module-name not available)";
    if (file && line > 0)
        snprintf(out, outSize, "%s (%d): %s\n", file, line, function);
    else
        snprintf(out, outSize, "%p (%s): %s: %s\n", addr, module, "(filename not available)", function);
    free(demangled);
}

void CrashKitDropPreparedSymbols()
{
    g_bPreparedDropped = 1;
}

bool CrashKitAddressHas(uintptr_t addr, char perm)
{
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Lines are taken whole from a buffer refilled behind the last one.
    char buf[4096];
    size_t have = 0;
    bool found = false, eof = false;
    while (!found)
    {
        if (!eof && have < sizeof(buf))
        {
            ssize_t n = read(fd, buf + have, sizeof(buf) - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                eof = true;
            else
                have += (size_t)n;
        }
        char* nl = (char*)memchr(buf, '\n', have);
        if (!nl)
        {
            if (eof || have == sizeof(buf))
            {
                // The last line, or one longer than the buffer (a long
                // path): its start is all that is needed.
                if (have)
                    found = MapsLineHas(buf, buf + have, addr, perm);
                break;
            }
            continue;
        }
        found = MapsLineHas(buf, nl, addr, perm);
        size_t used = (size_t)(nl + 1 - buf);
        memmove(buf, nl + 1, have - used);
        have -= used;
    }
    close(fd);
    return found;
}

void* CrashKitThreadStackBegin()
{
    return BeginAltStack(&t_oldThreadStack);
}

void CrashKitThreadStackEnd(void* stack)
{
    // Whatever stack the thread had before (a run-time checker may give every
    // thread one) is put back.
    EndAltStack(stack, t_oldThreadStack);
}

bool CrashKitGuarded(void (*fn)(void*), void* arg, unsigned seconds)
{
    struct sigaction sa, old;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnGuardAlarm;
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    bool ok = false;
    if (sigsetjmp(g_guardJump, 1) == 0)
    {
        g_bGuardActive = 1;
        alarm(seconds);
        fn(arg);
        ok = true;
    }
    alarm(0);
    g_bGuardActive = 0;
    sigaction(SIGALRM, &old, nullptr);
    return ok;
}

void CrashKitArmDeadline(unsigned seconds, int sig)
{
    g_deadlineSig = sig;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnDeadline;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(seconds);
}

bool CrashKitWriteDump(const char* path, const tagCRASHINFO* info, const char* report)
{
    if (!path || !*path || !info)
        return false;
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    unsigned char head[64];
    memset(head, 0, sizeof(head));
    memcpy(head, "ZUMRDMP", 8);
    uint32_t u32v;
    int32_t i32v;
    uint64_t u64v;
    u32v = 1;
    memcpy(head + 8, &u32v, 4);
    u32v = 64;
    memcpy(head + 12, &u32v, 4);
    u32v = (uint32_t)info->sig;
    memcpy(head + 16, &u32v, 4);
    i32v = info->code;
    memcpy(head + 20, &i32v, 4);
    u64v = info->faultAddr;
    memcpy(head + 24, &u64v, 8);
    u64v = info->pc;
    memcpy(head + 32, &u64v, 8);
    u64v = info->sp;
    memcpy(head + 40, &u64v, 8);
    u32v = (uint32_t)getpid();
    memcpy(head + 48, &u32v, 4);
    u32v = (uint32_t)CurrentThreadId();
    memcpy(head + 52, &u32v, 4);
    u64v = (uint64_t)time(nullptr);
    memcpy(head + 56, &u64v, 8);
    bool ok = RawWrite(fd, head, sizeof(head));

    if (ok && info->context)
    {
        ucontext_t* uc = (ucontext_t*)info->context;
#if defined(__x86_64__)
        uint64_t regs[NGREG];
        for (int i = 0; i < NGREG; ++i)
            regs[i] = (uint64_t)uc->uc_mcontext.gregs[i];
        ok = WriteSection(fd, 1, regs, sizeof(regs));
#else
        ok = WriteSection(fd, 6, &uc->uc_mcontext, (uint32_t)sizeof(uc->uc_mcontext));
#endif
    }
    if (ok && info->frames && info->frameCount > 0)
    {
        uint64_t addrs[kMaxFrames];
        int n = info->frameCount < kMaxFrames ? info->frameCount : kMaxFrames;
        for (int i = 0; i < n; ++i)
            addrs[i] = (uint64_t)(uintptr_t)info->frames[i];
        ok = WriteSection(fd, 2, addrs, (uint32_t)(n * sizeof(uint64_t)));
    }
    if (ok)
        WriteMaps(fd);
    if (ok)
        WriteStack(fd, info->sp);
    if (ok && report)
        WriteSection(fd, 5, report, (uint32_t)strlen(report));
    close(fd);
    return ok;
}

void CrashKitWriteText(const char* path, const char* text)
{
    if (!text)
        return;
    size_t n = strlen(text);
    RawWrite(2, text, n);
    if (!path || !*path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    RawWrite(fd, text, n);
    close(fd);
}

void CrashKitEnd(int sig)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

bool CrashKitInstall(PFNCRASHREPORT report)
{
    if (g_bInstalled)
        return false;
    // The first walk loads the unwinder (an allocation): do it now; and read
    // the symbols and line tables the report will name frames with.
    void* warm[4];
    backtrace(warm, 4);
    StartPreparer();

    void* mem = BeginAltStack(&g_oldStack);
    if (!mem)
        return false;
    g_pAltStack = mem;
    g_pfnReport = report;
    g_owner.store(0);

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = OnSignal;
    // On the spare stack (a stack overflow leaves none other), and re-entrant
    // so that a fault inside the report is seen.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &sa, &g_oldActions[i]);
    g_oldTerminate = std::set_terminate(OnTerminate);
    g_bInstalled = true;
    return true;
}

void CrashKitRestore()
{
    if (!g_bInstalled)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_oldActions[i], nullptr);
    std::set_terminate(g_oldTerminate);
    g_oldTerminate = nullptr;
    EndAltStack(g_pAltStack, g_oldStack);
    g_pAltStack = nullptr;
    g_pfnReport = nullptr;
    g_bInstalled = false;
    // The tables stay for a later install; the thread reading them is done
    // before the caller goes on to shut down.
    JoinPreparer();
}

bool CrashKitIsInstalled()
{
    return g_bInstalled;
}

bool CrashKitSymbolsReady()
{
    return g_pPrepared.load(std::memory_order_acquire) != nullptr;
}
