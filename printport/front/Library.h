#pragma once
// The process-wide items behind the exported interface: the one controller
// state, the library-closing flag, the host's board error code callback and
// the monitor thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "printport/front/ControllerState.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace printport {

// ---------------------------------------------------------------------------
// Reaching the controller state
//
// The state of the exports is shared-owned. Every export, and every cycle of
// a library thread, that uses it holds a reference for exactly that long:
//
//     CParamDataRef ref = AcquireParamData();
//     if (!ref) return -1;  // no state: the export's no-state result
//     ... use *ref ...
//
// UninitDevice (and a new InitDevice) first unpublishes the state, so later
// acquisitions get none, then stops its threads (ref->IsReleasing() turns
// true) and waits until the last reference is gone. Hence a reference is
// never held across a host callback, a message box, or a wait that does not
// end once IsReleasing() is true. A state is published only when it is built
// (InitDevice has finished with it, whatever the result).
// ---------------------------------------------------------------------------
using CParamDataRef = std::shared_ptr<CControllerState>;

// The published state, or an empty reference.
CParamDataRef AcquireParamData();

// For GetDeviceStatus: the published state or, while InitDevice builds one,
// that state (whose status and counters are atomics). The configuration
// editor opens on it too once its boards are being configured (see
// CControllerState::m_bBoardsBeingConfigured for what it may read then).
CParamDataRef AcquireParamDataForStatus();

// InitDevice and UninitDevice take turns: the building, publishing and
// releasing below run under this lock (never taken by anything else).
class CLifecycleTurn {
public:
    CLifecycleTurn();
    ~CLifecycleTurn();
    CLifecycleTurn(const CLifecycleTurn&) = delete;
    CLifecycleTurn& operator=(const CLifecycleTurn&) = delete;
};

// Releases the current state (if any), then creates a new one that status
// reads can see but the other exports cannot yet. Empty when the state cannot
// be created. Caller holds a CLifecycleTurn.
CParamDataRef CreateParamData();

// Makes the state CreateParamData returned the published one.
void PublishParamData();

// Unpublishes the state (if any), stops its threads and waits until every
// reference to it is gone, so its boards and links are closed on return.
// Caller holds a CLifecycleTurn.
void ReleaseParamData();

// Set by UninitDevice, cleared by InitDevice; the monitor and heartbeat
// threads run until it is set.
extern std::atomic<bool> bLibraryClosing;
void SetLibraryClosing(bool bClosing);
// Waits up to ms; true as soon as the library is closing.
bool WaitForLibraryClosing(uint32_t ms);

// What wakes a monitor that has nothing to watch. Its cycle is a function of
// the boards' codes and counts, their job flags, the stop flag, the spread
// limits and the host callback: while none of them changes (no callback is
// registered, so none is due every cycle) a cycle would do what the last one
// did, so the monitor waits for a change instead of waking ten times a second.
// Everything that changes one of them notes it: the query thread after each
// pass in which one changed, the job start and abort, a new callback, a new
// state. A change is never lost: a note after MonitorInputGeneration() was
// read ends the wait at once.
void NoteMonitorInputChanged();
uint64_t MonitorInputGeneration();
// Waits up to ms for a note later than nSeen; true as soon as there is one or
// the library is closing.
bool WaitForMonitorInput(uint64_t nSeen, uint32_t ms);

// Starts the monitor thread and its heartbeat unless they run already (a
// repeated InitDevice keeps the running ones: there is never more than one).
// Both are started here, on the host's call, so a host that unloads the
// library right after InitDevice never finds a thread still being started
// (on Windows its unload could not wait for one).
void StartMonitorThread();
// Ends the monitor thread and the heartbeat and joins them (bLibraryClosing must be set). A
// monitor that is inside a host callback or a message box is not waited for:
// it ends after that call and is joined by the next start or at unload.
void StopMonitorThread();

// For the monitor thread: gives up ref while body runs (a host callback, a
// message box), so that a teardown never waits for the host or an operator.
// true when ref then holds the same state again; false (ref may be empty or
// another state) when it was released meanwhile.
bool RunWithoutState(CParamDataRef& ref, const std::function<void()>& body);

// Stores a non-null callback (replacing an earlier one) and logs it; null
// changes nothing. Kept across InitDevice / UninitDevice.
void SetBoardErrorCodeCallback(PfnBoardErrorCodeCallback callback);
PfnBoardErrorCodeCallback BoardErrorCodeCallback();

}  // namespace printport
