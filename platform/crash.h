#pragma once
// Crash dumps. When the process dies of a fault nobody handles, a handler
// writes "<tag>-YYYYMMDD-HHMMSS-pid-tid.dmp" in the current folder, unless a
// debugger is attached, and the process ends.
//  - Windows: the process's unhandled-exception filter (and abort()) writes a
//    minidump with MiniDumpWriteDump from DbgHelp.dll, loaded by name.
//  - POSIX: a handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT writes a
//    text dump (signal, fault address, thread id, backtrace, memory map) with
//    async-signal-safe calls only, then lets the process end with the same signal.
namespace platform {

// Installs (or re-installs) the handler; the tag names the dump ("v1.0").
// What was in force before (an unhandled-exception filter, signal handlers) is
// kept for removeCrashHandler.
void installCrashHandler(const char* versionTag);
// Puts back what was in force before the first install since the last
// removal, where the handler is still ours: a handler somebody installed after
// ours stays. A library calls it before it is unloaded, so nothing in force
// points into code that is gone. The two take turns with each other by the
// caller (no lock inside: a fault may come at any time).
void removeCrashHandler();

// Run by the handler once, on the first crashing thread, before the dump (with
// a debugger attached too): a log writes what it still holds. On POSIX it runs
// inside a signal handler: async-signal-safe calls only, no heap. nullptr: none.
using CrashHook = void (*)();
void setCrashHook(CrashHook hook);

}  // namespace platform
