#include "printport/front/BoardInit.h"

#include <algorithm>
#include <mutex>

#include "printport/diag/RunLog.h"
#include "printport/front/StatusQuery.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/BoardProtocol.h"
#include "printport/pipeline/PageSendThread.h"

namespace printport {

int InitializeBoards(CControllerState& param, const std::function<void(int nBoard, int nResult)>& onBoardConfigured) {
    param.nDeviceStatus = DeviceStatus_Initializing;
    PrintLog("CParamData::Initialize(). PrintHeadType=%d", static_cast<int>(param.nPrintHeadType));

    for (int nBoard = 0; nBoard < param.GetPrintHeadCount(); ++nBoard) {
        const int nResult = OnFirmwareConfig(param, nBoard);
        {
            platform::LockGuard guard(param.m_csState);
            const int32_t nState = nResult == 0 ? BoardState_Idle : BoardState_InitFailed;
            param.m_CurrentBoardStates.push_back(nState);
            param.m_PreviousBoardStates.push_back(nState);
        }
        if (onBoardConfigured) onBoardConfigured(nBoard, nResult);
        if (nResult != 0) {
            param.nDeviceStatus = DeviceStatus_InitFailed;
            return nResult;
        }
    }
    param.m_bInitialized = true;

    if (!param.m_QueryThread.start([&param] { QueryThread(param); })) {
        param.m_pErrorInforList->AddErrorInforAnsi(ErrorType_QueryThread, ErrorText::kQueryThreadFailed);
        param.nDeviceStatus = DeviceStatus_InitFailed;
        return ErrorType_QueryThread;
    }
    param.nDeviceStatus = DeviceStatus_Ready;
    return 0;
}

void StopStatusThreads(CControllerState& param) {
    param.BeginRelease();
    StopSendThreads(param);
    // The colour planes of an image-file job live only inside that job's call.

    int32_t nWaitMs = 0;
    {
        platform::LockGuard model(param.m_csModel);
        nWaitMs = std::max(param.QueryStatusInterval, 0);
    }
    if (param.m_QueryThread.joinable() && !param.m_QueryThread.joinFor(static_cast<uint32_t>(nWaitMs))) {
        // Still inside a poll cycle (an exchange with a silent board can take
        // a while). The thread is never killed: it checks the running flag
        // between boards and after the cycle, so the wait is for that cycle
        // only, and the state is released after it has left.
        PrintLog("StopStatusThreads(), the query thread did not end within %d ms, waiting for its cycle", nWaitMs);
        param.m_QueryThread.join();
    }
    // The boards (closing their links) and the waveform records go with the
    // state itself, once no export in flight reads them any more.
}

}  // namespace printport
