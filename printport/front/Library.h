#pragma once
// The process-wide items behind the exported interface: the one controller
// state, the library-closing flag, the host's board error code callback and
// the monitor thread.
#include <atomic>
#include <cstdint>

#include "platform/lock.h"
#include "printport/config/ParamData.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace printport {

// The controller state of the exports, or nullptr. Read without a lock (threads
// read it afresh on every use).
CParamData* CurrentParamData();

// Releases the current state (if any), then creates a new one and makes it
// current. nullptr (and no state) when the state cannot be created.
CParamData* CreateParamData();

// Releases the current state (if any): the pointer reads null first, then a
// monitor cycle that still uses the state is waited for, then the state's
// threads are stopped and it is destroyed.
void ReleaseParamData();

// Raised by every release; a reader that saw a state and a number can tell
// later whether that state was released meanwhile.
uint64_t StateGeneration();

// Marks the current state as complete (InitDevice has finished building it,
// whatever the result); only then does the monitor thread look at it.
void SettleParamData();

// The monitor thread's hold on the current state for one cycle: while an
// object of this class lives, ReleaseParamData waits before tearing the
// state down. State() is nullptr when there is no settled state.
class CMonitoredState {
public:
    CMonitoredState();
    CMonitoredState(const CMonitoredState&) = delete;
    CMonitoredState& operator=(const CMonitoredState&) = delete;
    CParamData* State() const { return m_pParam; }
    // false once the state was released, also by a host callback running on
    // this very thread (the lock is re-entrant, so that release did not wait).
    bool StillCurrent() const;

private:
    std::lock_guard<platform::RecursiveLock> m_guard;
    CParamData* m_pParam;
    uint64_t m_nGeneration;
};

// Set by UninitDevice, cleared by InitDevice; the monitor and heartbeat
// threads run until it is set.
extern std::atomic<bool> bLibraryClosing;

// Starts the monitor thread unless one is running already (a repeated
// InitDevice keeps the running one: there is never more than one).
void StartMonitorThread();
// Waits for the monitor thread to end; bLibraryClosing must be set.
void StopMonitorThread();

// Stores a non-null callback (replacing an earlier one) and logs it; null
// changes nothing. Kept across InitDevice / UninitDevice.
void SetBoardErrorCodeCallback(PfnBoardErrorCodeCallback callback);
PfnBoardErrorCodeCallback BoardErrorCodeCallback();

}  // namespace printport
