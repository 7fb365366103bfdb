#include "printport/front/JobControl.h"

#include <atomic>
#include <mutex>

#include "printport/diag/RunLog.h"
#include "printport/front/Library.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImageFileJob.h"
#include "printport/pipeline/ImageLog.h"
#include "printport/pipeline/PageSendThread.h"
#include "printport/pipeline/PrintDataIntake.h"

namespace printport {

namespace {

constexpr int kBoardFailed = 10;
constexpr int kWrongReply = 11;
constexpr int kNoLink = -1;
constexpr int kBusyChecks = 1000;
constexpr uint32_t kBusyCheckPauseMs = 20;
constexpr uint32_t kSettleAfterAbortMs = 1500;
constexpr uint32_t kPrintedCheckMs = 100;
constexpr int kPagesUnprinted = 15;

// The simple command to every board in board order, stopping at the first
// failure: 0 or that board's code.
int SendToEveryBoard(CControllerState& param, uint8_t nCmdCode)
{
    for (PrintHeader* pHead : param.PrintHeaders()) {
        if (!pHead->pUdp)
            continue;
        BoardReply reply;
        const int nResult = pHead->pUdp->SendCommand(BuildSimpleRequest(nCmdCode), reply);
        if (nResult != 0)
            return nResult;
    }
    return 0;
}

// Makes the board ready for a new job, then puts it into data mode.
int EnterDataMode(CControllerState& param, PrintHeader& head, int nXResolution)
{
    head.nJobXdpi = static_cast<uint16_t>(nXResolution);

    int32_t rowOffsetNm[4];
    bool bInvert = false;
    {
        // A document or the editor changes the banks meanwhile: one consistent copy.
        platform::LockGuard model(param.m_csModel);
        DataModelRowOffsets(param.nPrintHeadType, head, rowOffsetNm);
        bInvert = head.XInvertDirection;
    }

    if (!head.pUdp)
        return kNoLink;
    Cudp& udp = *head.pUdp;

    BoardReply reply;
    const int nResult =
        udp.SendCommand(BuildDataModelRequest(rowOffsetNm, bInvert), reply, kDataModelDelayMs);
    // The board counts again from data mode on; a status poll answered just
    // before it still carried the last job's count, which EndJob would take
    // for this job's pages.
    udp.ResetPrintImage();
    udp.m_nSendPageId = 1;
    udp.m_bStop = 0;
    return nResult;
}

// BoardCmd_StartPrint to one board unless its link is stopped: 0, or 10
// with the job stopped.
int StartPrintOn(CControllerState& param, PrintHeader& head)
{
    if (!head.pUdp || head.pUdp->m_bStop.load() != 0)
        return 0;
    StartPrintParams params;
    {
        platform::LockGuard model(param.m_csModel);
        params.EncoderShakingValue = param.EncoderShakingValue;
    }
    params.nPageBitsPerPixel = static_cast<uint8_t>(head.nPageBitsPerPixel.load());
    params.nXdpi = head.nJobXdpi.load();
    BoardReply reply;
    if (head.pUdp->SendCommand(BuildStartPrintRequest(params), reply) == 0)
        return 0;
    param.m_pErrorInforList->AddErrorInforAnsi(ErrorType_StartPrint, ErrorText::kStartPrintFailed);
    param.bPrintStopped = true;
    NoteMonitorInputChanged();
    param.m_evPageMemReleased.set();
    param.nDeviceStatus = DeviceStatus_Ready;
    return kBoardFailed;
}

// The automatic start of a job, on each send thread when it begins: its own
// board, which is in data mode by then, once. (Starting every board from
// every thread sent each board a start per thread, N² per job; one thread
// starting all boards would have to wait for the whole data-mode pass, while
// a host feeding pages meanwhile holds the intake that the pass needs.)
int AutoStartPrint(CControllerState& param, PrintHeader& head)
{
    PrintLog("CParamData::StartPrint().");
    const int nResult = StartPrintOn(param, head);
    if (nResult == 0)
        param.nDeviceStatus = DeviceStatus_Printing;
    return nResult;
}

}  // namespace

int StartJob(CControllerState& param, int nXResolution, int bNeedDetectPrintDataRunOutError, bool bAutoStartPrint)
{
    param.bNeedDetectPrintDataRunOutError = bNeedDetectPrintDataRunOutError;
    param.bAutoStartPrint = bAutoStartPrint ? 1 : 0;
    param.nSystemErrorStatus = 0;
    return OnDataModel(param, nXResolution);
}

int OnDataModel(CControllerState& param, int nXResolution)
{
    platform::LockGuard turn(param.m_csJobStart);
    param.nXResolution = nXResolution;

    StopSendThreads(param);  // those of an earlier job
    param.m_nJobStoppedByBoard = -1;
    RebuildColorList(param);
    PrepareJobFolder(param);
    // Every queue is emptied, and the budget reset, before any board's thread
    // starts: a page queued meanwhile for a started board stays counted.
    {
        platform::LockGuard guard(param.m_csPrtData);
        for (PrintHeader* pHead : param.PrintHeaders()) {
            // Printed counts start again on every board, also those a failing
            // board's data mode will not reach. The job flags go with them:
            // the monitor compares only boards with job data, and a board
            // still flagged with the last job's would be compared at 0 with
            // the last job's counts of boards not yet in data mode. Under the
            // page lock: an intake that found the last job's send thread
            // flags its heads before this, and none flags a head again until
            // its board is in data mode and its new thread runs.
            pHead->bHasJobData = false;
            if (pHead->pUdp)
                pHead->pUdp->ResetPrintImage();
            pHead->nQueuedPageCount = 0;
            pHead->nDroppedPageCount = 0;
            ReleaseQueuedPages(*pHead);
        }
        param.m_nUsedMemSize = 0;
    }
    param.bPrintStopped = false;  // the monitor compares again, the flags cleared
    NoteMonitorInputChanged();

    for (PrintHeader* pHead : param.PrintHeaders()) {
        PrintHeader& head = *pHead;
        const int nResult = EnterDataMode(param, head, nXResolution);
        if (nResult != 0) {
            if (nResult == kWrongReply)
                param.m_pErrorInforList->AddErrorInforAnsi(ErrorType_DataMode, ErrorText::kDataModeFailed);
            return nResult;
        }
        if (!StartPageSendThread(param, head, [&param, &head] { return AutoStartPrint(param, head); })) {
            PrintLog("OnDataModel(), the send thread of %s cannot be started", LinkAddressOf(head).c_str());
            return kBoardFailed;
        }
    }
    param.bJobActive = true;
    param.nDeviceStatus = DeviceStatus_JobStarted;
    return 0;
}

int StartPrint(CControllerState& param)
{
    PrintLog("CParamData::StartPrint().");
    for (PrintHeader* pHead : param.PrintHeaders()) {
        if (StartPrintOn(param, *pHead) != 0)
            return kBoardFailed;
        param.nDeviceStatus = DeviceStatus_Printing;
    }
    param.nDeviceStatus = DeviceStatus_Printing;
    return 0;
}

int SetPdEnableSignal(CControllerState& param, int nPdEnableSignal)
{
    for (PrintHeader* pHead : param.PrintHeaders()) {
        if (!pHead->pUdp)
            continue;
        BoardReply reply;
        if (pHead->pUdp->SendCommand(BuildPdEnableSignalRequest(nPdEnableSignal), reply) != 0) {
            param.nDeviceStatus = DeviceStatus_Ready;
            return kBoardFailed;
        }
    }
    param.nDeviceStatus = DeviceStatus_Printing;
    return 0;
}

int OnStopPrint(CControllerState& param)
{
    int nResult = 0;
    bool bUnprinted = false;
    const bool bOnQueryThread = platform::currentThreadId() == param.m_nQueryThreadId.load();
    for (PrintHeader* pHead : param.PrintHeaders()) {
        // No time limit: an abort (bPrintStopped), the end of the board's send
        // thread or the teardown ends the wait. Dropped pages never print.
        auto printed = [&pHead, bOnQueryThread] {
            if (!pHead->pUdp)
                return int64_t{0};
            if (bOnQueryThread) {
                BoardReply reply;
                pHead->pUdp->OnQueryStatus(reply);
            }
            return static_cast<int64_t>(pHead->pUdp->GetStatus().PrintImage);
        };
        auto expected = [&pHead] {
            return static_cast<int64_t>(pHead->nQueuedPageCount.load()) - pHead->nDroppedPageCount.load();
        };
        while (printed() < expected() && !param.bPrintStopped.load() && pHead->bSendThreadRunning.load() &&
               !param.WaitUnlessReleasing(kPrintedCheckMs)) {
        }
        if (printed() < expected()) {
            bUnprinted = true;
            PrintLog("OnStopPrint(), %s printed %d of %d pages", LinkAddressOf(*pHead).c_str(), static_cast<int>(printed()),
                     static_cast<int>(expected()));
        }

        if (!pHead->pUdp)
            continue;
        BoardReply reply;
        nResult = pHead->pUdp->SendCommand(BuildSimpleRequest(BoardCmd_StopPrint), reply);
        if (nResult != 0)
            break;
    }
    StopSendThreads(param);
    return nResult == 0 && bUnprinted ? kPagesUnprinted : nResult;
}

int PausePrint(CControllerState& param) { return SendToEveryBoard(param, BoardCmd_PausePrint); }

int ResumePrint(CControllerState& param) { return SendToEveryBoard(param, BoardCmd_ResumePrint); }

int AbortJob(CControllerState& param)
{
    param.bPrintStopped = true;
    NoteMonitorInputChanged();
    param.m_evPageMemReleased.set();  // an intake waiting for the budget returns

    int nResult = 0;
    for (PrintHeader* pHead : param.PrintHeaders()) {
        if (pHead->pUdp)
            nResult = pHead->pUdp->OnAbortPrint();  // sets the link's m_bStop first
    }
    param.nDeviceStatus = DeviceStatus_Aborting;
    ClearColorList(param);

    // A teardown of the state cuts the waits short (between boards and checks):
    // nobody is left to print for.
    for (PrintHeader* pHead : param.PrintHeaders()) {
        if (!pHead->pUdp)
            continue;
        Cudp& udp = *pHead->pUdp;
        for (int nCheck = 0; nCheck < kBusyChecks && !param.IsReleasing(); ++nCheck) {
            BoardReply reply;
            if (udp.OnQueryStatus(reply) != 0 || udp.GetStatus().bBoardBusy != 1)
                break;
            param.WaitUnlessReleasing(kBusyCheckPauseMs);
        }
    }

    param.bJobActive = false;
    param.nDeviceStatus = DeviceStatus_Ready;
    param.WaitUnlessReleasing(kSettleAfterAbortMs);
    for (PrintHeader* pHead : param.PrintHeaders())
        pHead->bHasJobData = false;
    NoteMonitorInputChanged();
    return nResult;
}

}  // namespace printport
