#include "printport/front/JobControl.h"

#include "printport/link/Cudp.h"

namespace printport {

namespace {
constexpr int kBusyChecks = 1000;
constexpr uint32_t kBusyCheckPauseMs = 20;
constexpr uint32_t kSettleAfterAbortMs = 1500;
}  // namespace

// Not yet here: the colour planes of an image-file job, which the image-file
// jobs release when they exist; the send threads end on bPrintStopped.
int AbortJob(CParamData& param) {
    param.bPrintStopped = true;

    int nResult = 0;
    for (const auto& pHead : param.m_PrintHeaders) {
        if (pHead->pUdp) nResult = pHead->pUdp->OnAbortPrint();  // sets the link's m_bStop first
    }
    param.nDeviceStatus = DeviceStatus_Aborting;

    // A teardown of the state cuts the waits short (between boards and checks):
    // nobody is left to print for.
    for (const auto& pHead : param.m_PrintHeaders) {
        if (!pHead->pUdp) continue;
        Cudp& udp = *pHead->pUdp;
        for (int nCheck = 0; nCheck < kBusyChecks && !param.IsReleasing(); ++nCheck) {
            BoardReply reply;
            if (udp.OnQueryStatus(reply) != 0 || udp.GetStatus().bBoardBusy != 1) break;
            param.WaitUnlessReleasing(kBusyCheckPauseMs);
        }
    }

    param.bJobActive = false;
    param.nDeviceStatus = DeviceStatus_Ready;
    param.WaitUnlessReleasing(kSettleAfterAbortMs);
    for (const auto& pHead : param.m_PrintHeaders) pHead->bHasJobData = false;
    return nResult;
}

}  // namespace printport
