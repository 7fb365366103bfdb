#include "printport/front/Library.h"

#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardErrorCodes.h"
#include "printport/front/BoardInit.h"
#include "printport/front/Monitor.h"

namespace printport {

std::atomic<bool> bLibraryClosing{false};

namespace {

constexpr uint32_t kStateGoneCheckMs = 100;
constexpr uint32_t kMonitorCheckMs = 50;

std::atomic<PfnBoardErrorCodeCallback> g_pfnBoardErrorCode{nullptr};

// Everything that outlives a single export call. Its destruction (library
// unload, or process exit without UninitDevice) ends the monitor and releases
// the state before their code and data go away. Declared in this one file
// with everything it uses, so no static of another file can be destroyed
// under it: the run log and the message boxes keep theirs for good, and the
// board error-code table is created before the owner is complete, so it is
// destroyed after it.
struct CLibraryOwner {
    platform::RecursiveLock csLifecycle;

    // Held only to copy or swap the two references.
    platform::RecursiveLock csPublished;
    CParamDataRef pPublished GUARDED_BY(csPublished);
    CParamDataRef pBuilding GUARDED_BY(csPublished);
    // States of the exports not yet destroyed; each destruction sets evStateGone.
    std::atomic<int> nLiveStates{0};
    platform::Event evStateGone;

    // Set while bLibraryClosing is: the monitor and heartbeat wait on it.
    platform::Event evClosing{true, false};

    // Notes of a changed monitor input, and the closing (the monitor is the only waiter).
    std::atomic<uint64_t> nMonitorInputs{0};
    platform::Event evMonitorInput;

    // Starting and stopping the monitor thread, and its decision to leave.
    platform::RecursiveLock csMonitor;
    platform::Thread monitorThread;
    std::atomic<bool> bMonitorRunning{false};  // changed under csMonitor
    std::atomic<uint32_t> nMonitorThreadId{0};
    std::atomic<bool> bMonitorInHostCall{false};
    platform::Event evMonitorChanged;  // the monitor or the heartbeat ended, or the monitor entered a host call
    platform::Thread heartbeatThread;
    std::atomic<bool> bHeartbeatRunning{false};  // changed under csMonitor

    CLibraryOwner() { CreateBoardErrorCodeTable(); }
    CLibraryOwner(const CLibraryOwner&) = delete;
    CLibraryOwner& operator=(const CLibraryOwner&) = delete;
    ~CLibraryOwner() {
        if (platform::processExiting()) {
            // Windows at process exit: the system has ended every other thread
            // already, so what they held stays held. Nothing is waited for;
            // the states go with the process.
            new CParamDataRef(std::move(pPublished));
            new CParamDataRef(std::move(pBuilding));
            WritePendingAtExit();
            return;
        }
        SetLibraryClosing(true);
        platform::LockGuard turn(csLifecycle);
        ReleaseParamData();
        // Unloading the code under a monitor thread is not an option: here it
        // is waited for also when it sits in a host callback.
        monitorThread.join();
        heartbeatThread.join();
        StopLogWriter();
    }
};

CLibraryOwner g_Owner;

void RunMonitor() {
    g_Owner.nMonitorThreadId = platform::currentThreadId();
    for (;;) {
        MonitorThread();
        // Leaving is decided under the lock StartMonitorThread takes, so an
        // InitDevice that cleared the flag meanwhile never counts on a
        // thread that is about to end.
        platform::LockGuard guard(g_Owner.csMonitor);
        if (bLibraryClosing.load()) {
            g_Owner.bMonitorRunning = false;
            g_Owner.evMonitorChanged.set();
            return;
        }
    }
}

void RunHeartbeat() {
    for (;;) {
        CheckIsDLLAlive();
        platform::LockGuard guard(g_Owner.csMonitor);
        if (bLibraryClosing.load()) {
            g_Owner.bHeartbeatRunning = false;
            g_Owner.evMonitorChanged.set();
            return;
        }
    }
}

// Destroys a state of the exports and tells a release waiting for it.
struct CStateDeleter {
    void operator()(CControllerState* p) const {
        delete p;
        --g_Owner.nLiveStates;
        g_Owner.evStateGone.set();
    }
};

bool OnMonitorThread() {
    return g_Owner.bMonitorRunning.load() && g_Owner.nMonitorThreadId.load() == platform::currentThreadId();
}

}  // namespace

CParamDataRef AcquireParamData() {
    platform::LockGuard guard(g_Owner.csPublished);
    return g_Owner.pPublished;
}

CParamDataRef AcquireParamDataForStatus() {
    platform::LockGuard guard(g_Owner.csPublished);
    return g_Owner.pPublished ? g_Owner.pPublished : g_Owner.pBuilding;
}

CLifecycleTurn::CLifecycleTurn() { g_Owner.csLifecycle.lock(); }
CLifecycleTurn::~CLifecycleTurn() { g_Owner.csLifecycle.unlock(); }

CParamDataRef CreateParamData() {
    ReleaseParamData();
    CParamDataRef pNew;
    try {
        std::unique_ptr<CControllerState, CStateDeleter> pFresh(new CControllerState());
        ++g_Owner.nLiveStates;
        pNew = std::move(pFresh);
    } catch (...) {
        return nullptr;
    }
    platform::LockGuard guard(g_Owner.csPublished);
    g_Owner.pBuilding = pNew;
    return pNew;
}

void PublishParamData() {
    platform::LockGuard guard(g_Owner.csPublished);
    g_Owner.pPublished = std::move(g_Owner.pBuilding);
    g_Owner.pBuilding.reset();
    NoteMonitorInputChanged();
}

void ReleaseParamData() {
    CParamDataRef pOld;
    {
        platform::LockGuard guard(g_Owner.csPublished);
        pOld = g_Owner.pPublished ? std::move(g_Owner.pPublished) : std::move(g_Owner.pBuilding);
        g_Owner.pPublished.reset();
        g_Owner.pBuilding.reset();
    }
    if (!pOld) return;
    StopStatusThreads(*pOld);
    pOld.reset();
    // Exports in flight and a monitor cycle finish with it; none of them waits
    // for the host, and their long waits end on IsReleasing().
    while (g_Owner.nLiveStates.load() > 0) g_Owner.evStateGone.wait(kStateGoneCheckMs);
}

void SetLibraryClosing(bool bClosing) {
    bLibraryClosing = bClosing;
    if (bClosing) {
        g_Owner.evClosing.set();
        g_Owner.evMonitorInput.set();
    } else {
        g_Owner.evClosing.reset();
    }
}

bool WaitForLibraryClosing(uint32_t ms) { return bLibraryClosing.load() || g_Owner.evClosing.wait(ms); }

void NoteMonitorInputChanged() {
    ++g_Owner.nMonitorInputs;
    g_Owner.evMonitorInput.set();
}

uint64_t MonitorInputGeneration() { return g_Owner.nMonitorInputs.load(); }

bool WaitForMonitorInput(uint64_t nSeen, uint32_t ms) {
    const uint32_t nStart = platform::tickCount();
    for (;;) {
        if (bLibraryClosing.load() || g_Owner.nMonitorInputs.load() != nSeen) return true;
        const uint32_t nWaited = platform::tickCount() - nStart;
        // A set left over from a note the monitor has seen already ends one wait early.
        if (nWaited >= ms || !g_Owner.evMonitorInput.wait(ms - nWaited)) return false;
    }
}

void StartMonitorThread() {
    // The heartbeat is started here too, on the host's call, not by the
    // monitor: a thread started by a thread of the library could still be in
    // the system's thread start-up when the host unloads the library, and on
    // Windows the teardown would then wait for it under the loader lock forever.
    // The run log's writer likewise.
    StartLogWriter();
    platform::LockGuard guard(g_Owner.csMonitor);
    if (!g_Owner.bMonitorRunning) {
        g_Owner.monitorThread.join();  // one that decided to leave, still returning
        g_Owner.bMonitorRunning = g_Owner.monitorThread.start(RunMonitor);
        if (!g_Owner.bMonitorRunning) PrintLog("StartMonitorThread(), the monitor thread cannot be started");
    }
    if (g_Owner.bMonitorRunning && !g_Owner.bHeartbeatRunning) {
        g_Owner.heartbeatThread.join();
        g_Owner.bHeartbeatRunning = g_Owner.heartbeatThread.start(RunHeartbeat);
        if (!g_Owner.bHeartbeatRunning) PrintLog("MonitorThread(), the heartbeat thread cannot be started");
    }
}

void StopMonitorThread() {
    // The heartbeat never waits for the host: it ends on the closing flag.
    while (g_Owner.bHeartbeatRunning.load()) g_Owner.evMonitorChanged.wait(kMonitorCheckMs);
    g_Owner.heartbeatThread.join();
    // A host callback calling UninitDevice runs on the monitor thread itself:
    // the thread ends after its cycle and is joined later.
    while (g_Owner.bMonitorRunning.load() && !OnMonitorThread()) {
        if (g_Owner.bMonitorInHostCall.load()) return;
        g_Owner.evMonitorChanged.wait(kMonitorCheckMs);
    }
    if (!g_Owner.bMonitorRunning.load()) g_Owner.monitorThread.join();
}

bool RunWithoutState(CParamDataRef& ref, const std::function<void()>& body) {
    const std::weak_ptr<CControllerState> pHeld = ref;
    ref.reset();
    g_Owner.bMonitorInHostCall = true;
    g_Owner.evMonitorChanged.set();
    try {
        body();
    } catch (...) {
        g_Owner.bMonitorInHostCall = false;
        throw;
    }
    g_Owner.bMonitorInHostCall = false;
    ref = AcquireParamData();
    return ref != nullptr && ref == pHeld.lock();
}

void SetBoardErrorCodeCallback(PfnBoardErrorCodeCallback callback) {
    if (callback == nullptr) return;
    g_pfnBoardErrorCode.store(callback);
    NoteMonitorInputChanged();  // it is due every cycle from now on
    PrintLog("SetCallBackFunc_GetBoardErrorCode()");
}

PfnBoardErrorCodeCallback BoardErrorCodeCallback() { return g_pfnBoardErrorCode.load(); }

}  // namespace printport
