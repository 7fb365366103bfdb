#include "printport/pipeline/PageSendThread.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImagePreparation.h"
#include "printport/pipeline/PrintDataIntake.h"

namespace printport {

namespace {

// The longest an idle thread goes without looking at its stop conditions.
constexpr uint32_t kIdleCheckMs = 20;
constexpr uint32_t kStopWaitMs = 100;
constexpr char kTransferFailedText[] = "\xD2\xB3\xC3\xE6\xB4\xAB\xCA\xE4\xCA\xA7\xB0\xDC";  // "页面传输失败"

int Tick() { return static_cast<int>(platform::tickCount()); }

// Hands the page's memory back to the budget; the record stays in the queue
// (with its Gen5I second plane) until a newer page exists.
void ReturnPageMemory(CParamData& param, PrintPage& page)
{
    page.pData.reset();
    param.m_nUsedMemSize -= page.nDataSize;
    page.nDataSize = 0;
    page.bSent = true;  // last: whoever sees it sent sees its memory returned
    param.m_evPageMemReleased.set();
}

bool Stopping(const CParamData& param)
{
    return param.bPrintStopped.load() || param.m_bStopSendThreads.load() || param.IsReleasing();
}

void PageSendThread(CParamData& param, PrintHeader& head, const std::function<int()>& startPrint)
{
    if (param.bAutoStartPrint.load() != 0 && startPrint)
        startPrint();

    CPageQueue& queue = *head.m_pPageQueue;
    while (!Stopping(param)) {
        PrintPage* pPage = queue.Head();
        if (pPage == nullptr) {
            queue.PageQueued().wait(kIdleCheckMs);
            continue;
        }
        const bool bHasNext = pPage->pNext.load(std::memory_order_acquire) != nullptr;
        if (pPage->bSent.load()) {
            // A sent page leaves once a newer one is behind it; the last page
            // stays, since the intake appends behind it.
            if (bHasNext)
                queue.RemoveHead();
            else
                queue.PageQueued().wait(kIdleCheckMs);
            continue;
        }

        PrintLog("ProcessAndSendDataToHead start(%s), time is %d, pageIndex is %d", LinkAddressOf(head).c_str(), Tick(),
                 pPage->nPagelable);
        if (ProcessAndSendDataToHead(param, head, *pPage) != 0) {
            // The page stays queued unsent; the whole job stops.
            param.bPrintStopped = true;
            const std::vector<PrintHeader*> heads = param.PrintHeaders();
            const auto it = std::find(heads.begin(), heads.end(), &head);
            NoteJobStopped(param, it != heads.end() ? static_cast<int>(it - heads.begin()) : -1, kTransferFailedText);
            break;
        }
        if (head.pUdp)
            head.pUdp->m_nSendPageId = pPage->nPagelable;
        PrintLog("ProcessAndSendDataToHead finish(%s), time is %d, pageIndex is %d", LinkAddressOf(head).c_str(), Tick(),
                 pPage->nPagelable);
        ReturnPageMemory(param, *pPage);
        const PrintPage* pTail = queue.Tail();
        if (pTail != nullptr && pPage->nPagelable < pTail->nPagelable)
            queue.RemoveHead();
    }
    head.bSendThreadRunning = false;
    --param.m_nActiveSendThreads;
    param.m_evPageMemReleased.set();  // an intake waiting for the budget looks again
}

}  // namespace

PageImage ImageOf(const PrintPage& page)
{
    PageImage image;
    image.pData = page.pData.get();
    image.pHeadData_LineBD = page.pHeadData_LineBD.get();
    image.nDataSize = page.nDataSize;
    image.nNozzleLines = page.nNozzleLines;
    image.nPrintHeadType = page.nPrintHeadType;
    image.nBytePerLines = page.nBytePerLines;
    image.nWidth = page.nWidth;
    image.nHeight = page.nHeight;
    image.nBitsPerPixel = page.nBitsPerPixel;
    image.nPagelable = page.nPagelable;
    image.ImageStartFirePosition_nm = page.ImageStartFirePosition_nm;
    image.bCurrentPassForwardPrint = page.bCurrentPassForwardPrint;
    image.EEyeDelayDistance_nm = page.EEyeDelayDistance_nm;
    return image;
}

// The page travels with the x resolution it was given with: the head's
// Xdpi is the latest intake's, which an earlier queued page need not share.
HeadPrepSettings PrepSettingsOf(CParamData& param, const PrintHeader& head, const PrintPage& page)
{
    // A document export changes these meanwhile: one consistent copy per page.
    platform::LockGuard model(param.m_csModel);
    HeadPrepSettings settings;
    settings.bShiftImageData = head.bShiftImageData.load();
    settings.YPixelTotalTarget = head.YPixelTotalTarget;
    settings.YDisableCountL = head.YDisableCountL;
    settings.YDisableCountR = head.YDisableCountR;
    settings.XInvertDirection = head.XInvertDirection;
    settings.XMirrorSwathe = head.XMirrorSwathe;
    settings.Xdpi = page.nXdpi;
    settings.bScanningMode = param.bScanningMode.load();
    settings.EncoderResolution = param.EncoderResolution;
    return settings;
}

int ProcessAndSendDataToHead(CParamData& param, PrintHeader& head, PrintPage& page)
{
    const PageImage image = ImageOf(page);
    const HeadPrepSettings settings = PrepSettingsOf(param, head, page);
    switch (page.nPrintHeadType) {
    case PrintHeadType_Gen5:
    case PrintHeadType_Gen4:
    case PrintHeadType_GH2220:
    case PrintHeadType_Gen5I:
        break;
    default:
        return 0;  // no family, no transfer: counts as sent
    }
    if (!head.pUdp)
        return -1;
    Cudp& link = *head.pUdp;
    int32_t nResult = 0;
    if (page.nPrintHeadType == PrintHeadType_Gen5)
        nResult = ProcessAndSendDataToHead_Gen5_New(image, settings, link);
    else if (page.nPrintHeadType == PrintHeadType_Gen5I)
        nResult = ProcessAndSendDataToHead_Gen5I(image, settings, link);
    else
        nResult = ProcessAndSendDataToHead_Gen4(image, settings, link);
    if (nResult != kPageDropped)
        return nResult;
    // The board never sees it: EndJob does not wait for its print, and the
    // next page's label skips it.
    ++head.nDroppedPageCount;
    return 0;
}

bool StartPageSendThread(CParamData& param, PrintHeader& head, std::function<int()> startPrint)
{
    {
        platform::LockGuard guard(param.m_csPrtData);
        PageQueueOf(head);  // the thread reads the queue without the lock
    }
    platform::LockGuard guard(param.m_csSendThreads);
    // A teardown stops the send threads once, under this lock: none may start after it.
    if (param.IsReleasing())
        return false;
    CParamData::SendThreadHandle handle;
    handle.pHead = &head;
    ++param.m_nActiveSendThreads;
    head.bSendThreadRunning = true;
    const bool bStarted = handle.thread.start(
        [&param, &head, startPrint = std::move(startPrint)] { PageSendThread(param, head, startPrint); });
    if (!bStarted) {
        head.bSendThreadRunning = false;
        --param.m_nActiveSendThreads;
        return false;
    }
    param.m_SendThreads.push_back(std::move(handle));
    return true;
}

void NoteJobStopped(CParamData& param, int nBoardIndex, const char* pGbkReason)
{
    std::string strName, strAddress;
    int32_t nPort = 0;
    {
        platform::LockGuard model(param.m_csModel);
        if (const PrintHeader* pHead = param.GetPrintHeader(nBoardIndex)) {
            strName = pHead->Name;
            strAddress = pHead->m_NetParam.RemoteAddress;
            nPort = pHead->m_NetParam.RemotePort;
        }
    }
    char entry[512];
    std::snprintf(entry, sizeof entry, ErrorText::kJobStoppedFormat, ErrorText::kJobStopped,
                  pGbkReason, ErrorText::kPrintHead, strName.c_str(), strAddress.c_str(),
                  static_cast<int>(nPort));
    if (param.m_pErrorInforList)
        param.m_pErrorInforList->AddErrorInforAnsi(ErrorType_JobStopped, entry);
    param.m_nJobStoppedByBoard = nBoardIndex;
}

void StopSendThreads(CParamData& param)
{
    platform::LockGuard guard(param.m_csSendThreads);
    param.m_bStopSendThreads = true;
    for (auto& handle : param.m_SendThreads) {
        if (handle.pHead->m_pPageQueue)
            handle.pHead->m_pPageQueue->PageQueued().set();
    }
    for (auto& handle : param.m_SendThreads) {
        if (handle.thread.joinFor(kStopWaitMs))
            continue;
        // Inside a transfer: it ends after the current exchange once the
        // link's stop flag is set, and the thread leaves then.
        PrintLog("StopSendThreads(), the send thread of %s did not end within %d ms, stopping its transfer",
                 LinkAddressOf(*handle.pHead).c_str(), static_cast<int>(kStopWaitMs));
        if (handle.pHead->pUdp)
            handle.pHead->pUdp->m_bStop = 1;
        handle.thread.join();
    }
    param.m_SendThreads.clear();
    param.m_bStopSendThreads = false;
}

}  // namespace printport
