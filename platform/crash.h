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
void installCrashHandler(const char* versionTag);

}  // namespace platform
