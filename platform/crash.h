#pragma once
// Crash dumps: a handler of the fatal signals (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT). With a debugger attached it writes nothing; otherwise it
// writes "<tag>-YYYYMMDD-HHMMSS-pid-tid.dmp" in the current folder (signal,
// fault address, thread id, backtrace, memory map) with async-signal-safe
// calls only, then lets the process end with the same signal.
namespace platform {

// Installs (or re-installs) the handler; the tag names the dump ("v1.0").
void installCrashHandler(const char* versionTag);

}  // namespace platform
