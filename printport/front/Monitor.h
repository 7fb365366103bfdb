#pragma once
// The library-wide threads that watch the boards while the library is
// initialised: the monitor thread and its heartbeat.
#include <cstdint>
#include <vector>

#include "printport/config/ParamData.h"

namespace printport {

// System error status values (nSystemErrorStatus).
enum SystemError : uint32_t {
    SystemError_ElecEyeCountDiff = 0xA001,
    SystemError_PrintedImageCountDiff = 0xA002,
};

// What a monitor cycle reads: every board's error code, trigger and printed
// counts and job flag, in board order (a board without a link counts 0 in
// each), and the spread limits. Read with the state's model lock held, in
// place, so an idle read allocates nothing. The query thread compares each
// pass's reading with the last to tell an idle monitor of a change.
struct CMonitorInputs {
    std::vector<unsigned int> codes;
    std::vector<uint32_t> elecEyes;
    std::vector<uint32_t> printed;
    std::vector<uint32_t> hasJobData;
    uint32_t nEyeLimit = 0;
    uint32_t nPrintedLimit = 0;

    void Read(const CParamData& param);
    bool operator==(const CMonitorInputs&) const = default;
};

// Monitor thread procedure: every cycle reads every board's error code and
// counters from the current controller state, calls the host callback,
// handles the codes and stops the job when the boards' electric-eye or
// printed page counts spread too far. Cycles every 100 ms while a host
// callback is registered or what it reads changes; otherwise it waits for a
// change (see NoteMonitorInputChanged). Runs until the library is closing.
void MonitorThread();
// How long a monitor with nothing to watch waits before it looks anyway
// (5000 ms; a test makes it longer to show that every change is noted).
void SetMonitorQuietCheckMs(uint32_t ms);

// Heartbeat thread procedure: one run-log line twice a second until the
// library is closing (at least one line). It runs beside the monitor thread
// and is started with it.
void CheckIsDLLAlive();

}  // namespace printport
