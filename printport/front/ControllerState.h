#pragma once
// The state of the exports and of a controller object: the configuration
// model plus what the front's threads keep beside it.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/lock.h"
#include "platform/thread.h"
#include "printport/config/ParamData.h"

class CPrintControllerListener;  // printport/front/PrintController.h

class CControllerState : public CParamData {
public:
    CControllerState() = default;
    // Joins the query thread, for a state destroyed without its teardown.
    ~CControllerState() override;

    // Takes the job-start turn and the state lock as well, so no job start
    // begins and no poll pass walks the heads meanwhile; the head's board
    // states go with it.
    bool RemovePrintHeader(int nIndex) override;

    // state lock: status poll cycle, initialisation, head removal, editor watcher
    platform::RecursiveLock m_csState;

    // Set once every board is configured.
    std::atomic<bool> m_bInitialized{false};
    // While InitDevice configures the boards of its new state (from the
    // configuration read until just before it is published): the board being
    // configured is the one after the last entry of m_CurrentBoardStates, and
    // a head's link may be read only once its entry is there.
    std::atomic<bool> m_bBoardsBeingConfigured{false};
    // Connection state per configured board (BoardState_InitFailed/Idle/InJob/Lost),
    // and the copy taken at the start of each poll pass.
    std::vector<int32_t> m_CurrentBoardStates GUARDED_BY(m_csState);
    std::vector<int32_t> m_PreviousBoardStates GUARDED_BY(m_csState);
    // The status query thread; started by the initialisation, joined by the teardown.
    platform::Thread m_QueryThread;
    // Its thread id once it runs (0 before): EndJob called there, from a
    // status listener, reads the boards itself, as nobody else refreshes them.
    std::atomic<uint32_t> m_nQueryThreadId{0};

    // --- job ---
    // Job starts take turns: one start's queue release never meets the send
    // threads another start has begun. Aborts and EndJob's wait never take it.
    platform::RecursiveLock m_csJobStart;
    // Shared with the library's threads without locks.
    std::atomic<int32_t> bNeedDetectPrintDataRunOutError{0};
    std::atomic<bool> bJobActive{false};

    // The status listener of a controller object (borrowed, never released);
    // the query thread hands it every cycle's head-status document.
    std::atomic<CPrintControllerListener*> m_pStatusListener{nullptr};
};
