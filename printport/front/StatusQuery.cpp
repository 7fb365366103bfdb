#include "printport/front/StatusQuery.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "printport/front/Library.h"
#include "printport/front/Monitor.h"
#include "printport/front/PrintController.h"
#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"
#include "printport/link/HeadStatusDocument.h"

namespace printport {

namespace {

constexpr uint32_t kQueryCycleSleepMs = 50;

// Shared by all boards (and all controller states): any answering board
// resets it, so a single silent board among answering ones is reported on
// every cycle while boards that all stay silent are reported once each.
std::atomic<int32_t> g_nLostBoardMessageCount{0};

void ReportLostBoard(CParamData& param, const PrintHeader& head) {
    std::string strText(ErrorText::kPrintHead);
    strText += head.Name;
    strText += ErrorText::kDisconnected;
    param.m_pErrorInforList->AddErrorInforAnsi(ErrorType_BoardDisconnected, strText.c_str());
}

// What the monitor reads, as the last pass left it, and the stop flag: a pass
// that finds any of it changed (whoever changed it: a reply, a send thread,
// an intake, the editor) wakes a monitor that has nothing to watch.
class CMonitorInputsSeen {
public:
    bool Changed(CControllerState& param) REQUIRES(param.m_csState) {
        const bool bStopped = param.bPrintStopped.load();
        {
            platform::LockGuard model(param.m_csModel);  // the editor removes heads meanwhile
            m_Now.Read(param);
        }
        if (m_bSeen && bStopped == m_bStopped && m_Now == m_Seen) return false;
        std::swap(m_Seen, m_Now);  // both kept, so an idle pass allocates nothing
        m_bStopped = bStopped;
        m_bSeen = true;
        return true;
    }

private:
    CMonitorInputs m_Seen;
    CMonitorInputs m_Now;
    bool m_bStopped = false;
    bool m_bSeen = false;
};

}  // namespace

void QueryThread(CControllerState& param) {
    param.m_nQueryThreadId = platform::currentThreadId();
    CMonitorInputsSeen monitorInputs;
    while (param.m_nRunning.load() == 1) {
        platform::text::WideString strDocument;
        CPrintControllerListener* pListener = nullptr;
        {
            platform::LockGuard guard(param.m_csState);
            PollBoardStatus(param);
            if (monitorInputs.Changed(param)) NoteMonitorInputChanged();
            pListener = param.m_pStatusListener.load();
            if (pListener != nullptr) {
                // Names, addresses and banks change under the editor and the documents meanwhile.
                platform::LockGuard model(param.m_csModel);
                strDocument = BuildHeadStatusDocument(param);
            }
        }
        // The host's listener runs without the state lock; the teardown
        // joins this thread, so no call can follow the object's destruction.
        if (pListener != nullptr && param.m_nRunning.load() == 1) PublishHeadStatus(*pListener, strDocument);
        param.WaitUnlessReleasing(kQueryCycleSleepMs);
    }
}

void PollBoardStatus(CControllerState& param) {
    param.m_PreviousBoardStates = param.m_CurrentBoardStates;
    const int32_t nBoards = param.GetPrintHeadCount();
    // One device status per pass, written when the pass is done: a pass in
    // which any board failed reads "board lost", whatever the others said.
    bool bAnyLost = false;
    bool bAnyAnswered = false;
    for (int32_t i = 0; i < nBoards; ++i) {
        // A teardown waiting for this pass need not wait for every silent board.
        if (param.m_nRunning.load() != 1) return;
        PrintHeader& head = *param.m_PrintHeaders[static_cast<size_t>(i)];
        if (!head.pUdp) continue;

        BoardReply reply;
        const bool bAnswered = head.pUdp->OnQueryStatus(reply) == 0;
        int32_t nState;
        if (!bAnswered) {
            nState = BoardState_Lost;
            bAnyLost = true;
            if (g_nLostBoardMessageCount.load() < nBoards) {
                ReportLostBoard(param, head);
                ++g_nLostBoardMessageCount;
            }
        } else {
            const bool bJobActive = param.bJobActive.load();
            bAnyAnswered = true;
            nState = bJobActive ? BoardState_InJob : BoardState_Idle;
            g_nLostBoardMessageCount = 0;
        }
        // Only the boards that initialisation reached have a state entry.
        if (static_cast<size_t>(i) < param.m_CurrentBoardStates.size())
            param.m_CurrentBoardStates[static_cast<size_t>(i)] = nState;
    }
    if (bAnyLost)
        param.nDeviceStatus = DeviceStatus_BoardLost;
    else if (bAnyAnswered)
        param.nDeviceStatus = param.bJobActive.load() ? DeviceStatus_Printing : DeviceStatus_Ready;
}

void PublishHeadStatus(CPrintControllerListener& listener, const platform::text::WideString& strDocument) {
    static_assert(sizeof(PrintControllerChar) == sizeof(char16_t), "the document is handed over as UTF-16");
    listener.OnHeadStatus(reinterpret_cast<const PrintControllerChar*>(strDocument.c_str()));
}

}  // namespace printport
