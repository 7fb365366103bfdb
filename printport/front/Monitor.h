#pragma once
// The library-wide threads that watch the boards while the library is initialised.

namespace printport {

// Starts the monitor thread after a successful InitDevice.
void StartMonitor();

// Heartbeat thread procedure: one run-log line twice a second until the
// library is closing (at least one line).
void CheckIsDLLAlive();

}  // namespace printport
