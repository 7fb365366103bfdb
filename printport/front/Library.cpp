#include "printport/front/Library.h"

#include <memory>
#include <mutex>
#include <utility>

#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardInit.h"
#include "printport/front/Monitor.h"

namespace printport {

std::atomic<bool> bLibraryClosing{false};

namespace {

// The lock-free view the exports and the library's threads read.
std::atomic<CParamData*> g_pParamData{nullptr};
// Raised whenever a state is released; tells a monitor cycle its state is gone.
std::atomic<uint64_t> g_nStateGeneration{0};
std::atomic<bool> g_bStateSettled{false};
std::atomic<PfnBoardErrorCodeCallback> g_pfnBoardErrorCode{nullptr};

// Everything that outlives a single export call. Its destruction (library
// unload, or process exit without UninitDevice) ends the monitor and the
// state's threads before their code and data go away.
struct CLibraryOwner {
    // Starting and stopping the monitor thread, and its decision to leave.
    platform::RecursiveLock csMonitor;
    platform::Thread monitorThread;
    std::atomic<bool> bMonitorRunning{false};  // changed under csMonitor
    std::atomic<uint32_t> nMonitorThreadId{0};

    // Held by the monitor thread for every cycle that uses the state.
    platform::RecursiveLock csStateUse;
    std::unique_ptr<CParamData> pOwnedParamData;

    CLibraryOwner() = default;
    CLibraryOwner(const CLibraryOwner&) = delete;
    CLibraryOwner& operator=(const CLibraryOwner&) = delete;
    ~CLibraryOwner() {
        bLibraryClosing = true;
        StopMonitorThread();
        ReleaseParamData();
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
        std::lock_guard<platform::RecursiveLock> guard(g_Owner.csMonitor);
        if (bLibraryClosing.load()) {
            g_Owner.bMonitorRunning = false;
            return;
        }
    }
}

}  // namespace

CParamData* CurrentParamData() { return g_pParamData.load(); }

CParamData* CreateParamData() {
    ReleaseParamData();
    std::unique_ptr<CParamData> pNew;
    try {
        pNew = std::make_unique<CParamData>();
    } catch (...) {
        return nullptr;
    }
    g_Owner.pOwnedParamData = std::move(pNew);
    g_pParamData.store(g_Owner.pOwnedParamData.get());
    return g_Owner.pOwnedParamData.get();
}

void ReleaseParamData() {
    g_bStateSettled = false;
    g_pParamData.store(nullptr);
    ++g_nStateGeneration;
    std::unique_ptr<CParamData> pOld;
    {
        // A monitor cycle that read the pointer before it went null ends first.
        std::lock_guard<platform::RecursiveLock> guard(g_Owner.csStateUse);
        pOld = std::move(g_Owner.pOwnedParamData);
    }
    if (pOld) StopStatusThreads(*pOld);
}

uint64_t StateGeneration() { return g_nStateGeneration.load(); }

void SettleParamData() { g_bStateSettled = g_pParamData.load() != nullptr; }

CMonitoredState::CMonitoredState()
    : m_guard(g_Owner.csStateUse), m_pParam(nullptr), m_nGeneration(g_nStateGeneration.load()) {
    if (g_bStateSettled.load()) m_pParam = g_pParamData.load();
}

bool CMonitoredState::StillCurrent() const {
    return m_pParam != nullptr && g_nStateGeneration.load() == m_nGeneration;
}

void StartMonitorThread() {
    std::lock_guard<platform::RecursiveLock> guard(g_Owner.csMonitor);
    if (g_Owner.bMonitorRunning) return;
    g_Owner.monitorThread.join();  // one that decided to leave, still returning
    g_Owner.bMonitorRunning = g_Owner.monitorThread.start(RunMonitor);
    if (!g_Owner.bMonitorRunning) PrintLog("StartMonitorThread(), the monitor thread cannot be started");
}

void StopMonitorThread() {
    // Not under csMonitor: the thread takes it to leave. Joining from the
    // monitor thread itself (a host callback calling UninitDevice) returns at
    // once and the thread ends after its cycle.
    g_Owner.monitorThread.join();
    // A monitor that was detached that way is waited for from any other thread.
    while (g_Owner.bMonitorRunning.load() && g_Owner.nMonitorThreadId.load() != platform::currentThreadId())
        platform::sleepMs(10);
}

void SetBoardErrorCodeCallback(PfnBoardErrorCodeCallback callback) {
    if (callback == nullptr) return;
    g_pfnBoardErrorCode.store(callback);
    PrintLog("SetCallBackFunc_GetBoardErrorCode()");
}

PfnBoardErrorCodeCallback BoardErrorCodeCallback() { return g_pfnBoardErrorCode.load(); }

}  // namespace printport
