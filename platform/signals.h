#pragma once
// Termination requests for console programs that run until they are told to
// end: SIGINT and SIGTERM on POSIX; Ctrl+C, Ctrl+Break and the console's
// close, logoff and shutdown events on Windows.
#include <cstdint>

namespace platform {

// Installs the handlers for the interrupt and termination signals (once per
// process). Call it early: a signal that arrives before it ends the process.
void watchTerminationSignals();
// true once an interrupt or termination signal has arrived.
bool terminationRequested();
// Waits at most timeoutMs for such a signal; true when one has arrived (also
// before the call). Installs the handlers if needed.
bool waitForTerminationSignal(uint32_t timeoutMs);

}  // namespace platform
