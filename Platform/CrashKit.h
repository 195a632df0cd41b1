// Crash catching of the platform layer: handlers for the fatal signals on an
// alternate signal stack and for std::terminate, the stack walk and its
// symbols, the dump file, and the end of the process.
//
// Dump file format (all numbers little-endian, as this platform writes them):
//   header, 64 bytes:
//     0  char[8] magic "ZUMRDMP" and a zero byte
//     8  u32     format version (1)
//     12 u32     header size in bytes (64)
//     16 u32     signal number (SIGABRT for std::terminate)
//     20 i32     the signal's si_code (0 without one)
//     24 u64     fault address (si_addr; 0 without one)
//     32 u64     instruction pointer at the fault
//     40 u64     stack pointer at the fault
//     48 u32     process id
//     52 u32     thread id of the crashing thread
//     56 u64     time of the crash in seconds since 1970
//   then sections until the end of the file, each a u32 type, a u32 size in
//   bytes and that many bytes:
//     1 registers (x86-64): the 23 general registers of the signal context
//       as u64 in the order of <sys/ucontext.h> (REG_R8 ... REG_CR2)
//     6 registers (other processors): the raw mcontext_t of the context
//     2 stack walk: one u64 return address per frame, innermost first
//     3 memory map: the text of /proc/self/maps (at most 1 MB)
//     4 top of the stack: a u64 start address, then the bytes from there
//       upwards, ending at the first page that cannot be read; the start is
//       the stack pointer, or after a stack overflow the first readable page
//       above it; at most 64 KB above the stack pointer
//     5 report: the crash report text as logged
// With the memory map and the executable, the frames and registers can be
// symbolised offline (addr2line, gdb).
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

struct tagCRASHINFO
{
    int sig;            // the signal (SIGABRT for std::terminate)
    int code;           // its si_code, 0 without one
    uintptr_t faultAddr;
    uintptr_t pc;       // instruction pointer, 0 when unknown
    uintptr_t sp;       // stack pointer, 0 when unknown
    void* context;      // the ucontext_t of the fault (or of the terminate call), may be null
    void** frames;      // the stack walk, innermost first: frames[0] is the faulting instruction
                        // (a return address when bFromCaller is set)
    int frameCount;
    bool bTerminate;    // std::terminate rather than a signal
    // The faulting pc was 0 or outside executable code (a call through a bad
    // function pointer): the walk starts at the return address the call
    // left, so frames[0] is the calling function.
    bool bFromCaller;
};

// Called on the crashing thread with everything known about the crash. When
// it returns, the process ends as the signal would have ended it.
typedef void (*PFNCRASHREPORT)(const tagCRASHINFO* info);

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and
// SIGABRT on an alternate signal stack of this thread, and a std::terminate
// handler, keeping the previous ones. Loads the unwinder beforehand, and
// starts a thread that loads libdw and reads the symbols and line tables of
// the program's own module, so that the walk and the naming of the program's
// frames at crash time do not allocate. False when already installed or the
// stack could not be had.
bool CrashKitInstall(PFNCRASHREPORT report);
// Restores the previous handlers and signal stack; waits for the thread that
// reads the tables (the tables stay for a later install).
void CrashKitRestore();
bool CrashKitIsInstalled();
// True once the tables of the program's own module are read (never, when
// libdw could not be loaded).
bool CrashKitSymbolsReady();

// Gives the calling thread an alternate signal stack of its own, so that a
// stack overflow on it still reaches the handlers. Returns the stack for
// CrashKitThreadStackEnd (null when none could be had). For threads the
// engine starts (PlatformStartThread does both steps).
void* CrashKitThreadStackBegin();
// Removes the calling thread's alternate stack given by CrashKitThreadStackBegin
// and frees it.
void CrashKitThreadStackEnd(void* stack);

// True when addr lies in a mapping of this process with the permission
// perm ('r', 'w' or 'x'). Uses system calls only.
bool CrashKitAddressHas(uintptr_t addr, char perm);

// Walks the current thread's stack into frames. With a signal context the walk
// starts at the faulting instruction; otherwise at the caller of the walk,
// with skip more frames left out.
int CrashKitWalk(void* context, void** frames, int maxFrames, int skip);

// One text line (with its line feed) for a frame: "%s (%d): %s\n" (file, line,
// function) when the debug information gives a source position, else
// "%p (%s): %s: %s\n" (address, module, file, function) with fillers for what
// is unknown. The program's names and lines come from the tables read after
// CrashKitInstall, which are only searched (no allocation, no file read);
// with full clear the names stay as the symbol table has them, and libraries
// (and the program, before its tables are ready) are named from the loader's
// table alone; with full set the names are demangled and those modules are
// read at the time of the call, which allocates.
// top: the frame is the faulting instruction itself (the others are return
// addresses, looked up one byte earlier).
void CrashKitDescribeFrame(void* addr, bool top, bool full, char* out, size_t outSize);
// Stops CrashKitDescribeFrame from using the tables read at install (after a
// lookup in them was abandoned by a fault): the loader's table alone names
// frames then.
void CrashKitDropPreparedSymbols();

// Runs fn(arg) guarded: a fault inside it or more than seconds of run time
// abandons it. Returns false when it was abandoned (the heap may then be
// left locked: allocate no more).
bool CrashKitGuarded(void (*fn)(void*), void* arg, unsigned seconds);

// After seconds the process ends as sig would end it (a box nobody answers
// does not keep a crashed process alive for ever).
void CrashKitArmDeadline(unsigned seconds, int sig);

// Writes the dump file described above. report may be null. Uses only system
// calls. False when the file could not be created.
bool CrashKitWriteDump(const char* path, const tagCRASHINFO* info, const char* report);

// Appends text to the file at path and writes it to standard error, with
// system calls only.
void CrashKitWriteText(const char* path, const char* text);

// Ends the process as sig would: the default action, raised again; should the
// process survive that, it exits with code 128 + sig.
[[noreturn]] void CrashKitEnd(int sig);
