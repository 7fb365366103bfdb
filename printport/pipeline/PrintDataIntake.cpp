#include "printport/pipeline/PrintDataIntake.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImageLog.h"

namespace printport {

namespace {

// The longest a waiting host goes before it checks the stop conditions again, even if no page
// memory is released.
constexpr uint32_t kBudgetCheckMs = 20;
// Must stay equal to PrintHeadType_Gen5I in ImagePreparation.h: it decides here whether a page
// gets a second plane, and there which transfer reads that plane.
constexpr int32_t kHeadType_Gen5I = 4;

enum IntakeResult : int {
    Intake_NoSendThread = -1,
    Intake_Queued = 0,
    Intake_BadHead = 1,
    Intake_BadHeight = 2,
    Intake_BadBits = 3,
    Intake_NoCopy = 4,
    Intake_NoSecondPlane = 6,
};

double Megabytes(uint32_t nBytes) { return static_cast<double>(nBytes) / 1048576.0; }

// A copy per log line: the editor may move the link meanwhile.
std::string AddressOf(const PrintHeader& head) { return LinkAddressOf(head); }

// The bits per pixel a line of nBytePerLines bytes gives nWidth columns. A
// width that is not positive has none (it must not reach the division).
bool BitsMatch(int nBytePerLines, int nWidth, int nBitsPerPixel)
{
    // Runs before the division, so a zero width is refused instead of dividing by zero.
    if (nWidth <= 0)
        return false;
    // The division truncates, so padding at the end of a line is accepted while it adds fewer than
    // nWidth bits. With 100 columns at 1 bit, 16 bytes give 128 / 100 = 1 and match; 25 bytes give
    // 200 / 100 = 2 and do not. The 64-bit product keeps nBytePerLines * 8 from overflowing.
    return static_cast<int64_t>(nBytePerLines) * 8 / nWidth == nBitsPerPixel;
}

// Bytes of a plane of nLines lines, or nothing when that is negative or too
// large for the 32-bit budget to count.
bool PlaneBytes(int64_t nLines, int nBytePerLines, uint32_t& nBytes)
{
    // Multiplied in 64 bits so that the range check sees the true size. For example, 1280 lines of
    // 2,000,000 bytes are 2,560,000,000, above the limit of 2,147,483,647, and are refused; nBytes
    // is then left unchanged.
    const int64_t n = nLines * nBytePerLines;
    if (n < 0 || n > std::numeric_limits<int32_t>::max())
        return false;
    nBytes = static_cast<uint32_t>(n);
    return true;
}

// A copy of nBytes host bytes, or nothing when it cannot be made.
std::unique_ptr<uint8_t[]> CopyOf(const uint8_t* pSource, uint32_t nBytes)
{
    // A null source is an error only when there are bytes to copy. With nBytes 0 the result is a
    // non-null empty array, so callers can take null to mean failure.
    if (pSource == nullptr && nBytes > 0)
        return nullptr;
    try {
        // The array starts uninitialised, which is enough because memcpy then writes every byte of
        // it.
        auto pCopy = std::make_unique_for_overwrite<uint8_t[]>(nBytes);
        if (nBytes > 0)
            std::memcpy(pCopy.get(), pSource, nBytes);
        return pCopy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The geometry shared by all copies of one host image. The plane's byte size travels separately
// because the intakes derive it from different line counts.
struct PageShape {
    int nBytePerLines;
    int nWidth;
    int nHeight;
    int nBitsPerPixel;
    uint16_t nXdpi;
    ScanningPass pass;
};

// A page record with its copies, or nothing when a copy could not be made.
// pSecondPlane is copied only for Gen5I heads.
std::unique_ptr<PrintPage> MakePage(const CParamData& param, const PageShape& shape, uint32_t nDataSize,
                                    const uint8_t* pData, const uint8_t* pSecondPlane)
{
    std::unique_ptr<PrintPage> pPage;
    try {
        pPage = std::make_unique<PrintPage>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    pPage->nDataSize = nDataSize;
    // The printed line count comes from the configured nozzle number, not from shape.nHeight; the
    // two can differ for pages from the per-image intakes, which do not compare them.
    pPage->nNozzleLines = param.nNozzleNumber;
    pPage->nNozzleBytes = param.nNozzleNumber / 8;
    pPage->nPrintHeadType = static_cast<int32_t>(param.nPrintHeadType);
    pPage->nBytePerLines = shape.nBytePerLines;
    pPage->nWidth = shape.nWidth;
    pPage->nHeight = shape.nHeight;
    pPage->nBitsPerPixel = static_cast<uint8_t>(shape.nBitsPerPixel);
    pPage->nXdpi = shape.nXdpi;
    pPage->ImageStartFirePosition_nm = shape.pass.ImageStartFirePosition_nm;
    pPage->bCurrentPassForwardPrint = shape.pass.bCurrentPassForwardPrint;
    pPage->EEyeDelayDistance_nm = shape.pass.EEyeDelayDistance_nm;
    // The page owns its pixels from here on, so the send thread never reads the host's buffer. A
    // failure in either copy drops the whole record, and no half-filled page reaches a queue.
    pPage->pData = CopyOf(pData, nDataSize);
    if (!pPage->pData)
        return nullptr;
    // The second plane has the same geometry, so it is read with the same nDataSize. A null
    // pSecondPlane with bytes to copy makes the page fail.
    if (pPage->nPrintHeadType == kHeadType_Gen5I) {
        pPage->pHeadData_LineBD = CopyOf(pSecondPlane, nDataSize);
        if (!pPage->pHeadData_LineBD)
            return nullptr;
    }
    return pPage;
}

// The image log (when it is on) gets the page's own copy before it is queued.
void LogPage(CParamData& param, int nHeadId, const PrintPage& page)
{
    ImageLogRecord record;
    record.pData = page.pData.get();
    record.nDataSize = page.nDataSize;
    record.nWidth = page.nWidth;
    record.nBytesPerRow = page.nBytePerLines;
    // Rows are derived from the bytes really copied, so the log cannot run past the buffer. The
    // max with 1 keeps a zero line size from dividing by zero.
    record.nRows = static_cast<int32_t>(page.nDataSize / static_cast<uint32_t>(std::max(page.nBytePerLines, 1)));
    record.nBitsPerSample = page.nBitsPerPixel;
    LogPageImage(param, nHeadId, record);
}

// Logs the image (when the log is on), queues the page and counts it: its label.
int32_t QueuePage(CParamData& param, int nHeadId, PrintHeader& head, std::unique_ptr<PrintPage> pPage)
    REQUIRES(param.m_csPrtData)
{
    LogPage(param, nHeadId, *pPage);
    PrintPage& page = *pPage;
    EnqueuePage(param, head, std::move(pPage));
    return page.nPagelable;
}

// Back-pressure: while too much page data waits, the host waits (with the
// intake lock held). An abort ends the wait, and so does the end of the
// job's send threads or of the state, after which nobody would free memory.
void WaitForPageMemory(CParamData& param)
{
    // The page that exceeds the budget is already queued, so even one page larger than the budget
    // gets through: the wait ends once it has been sent. With no send thread running there is no
    // wait, which lets a host queue pages before the threads start.
    while (param.m_nUsedMemSize.load() > kPageMemoryBudget && !param.bPrintStopped.load() &&
           param.m_nActiveSendThreads.load() > 0 && !param.IsReleasing())
        param.m_evPageMemReleased.wait(kBudgetCheckMs);
}

void SetHeadXdpi(PrintHeader& head, int nXdpi) { head.nJobXdpi = static_cast<uint16_t>(nXdpi); }

uint16_t HeadXdpi(const PrintHeader& head) { return head.nJobXdpi.load(); }

// A head whose send thread is not running (no job, after EndJob, a head a
// failed job start did not reach) would keep its pages queued for ever.
bool HasSendThread(const PrintHeader& head, int nHeadId, const char* pExport)
{
    if (head.bSendThreadRunning.load())
        return true;
    PrintLog("%s(nHeadId=%d, %s) Failed! No send thread runs for the head, nRet=%d", pExport, nHeadId,
             AddressOf(head).c_str(), Intake_NoSendThread);
    return false;
}

// The per-image intakes queue a page for every head or for none.
bool EveryHeadHasSendThread(const std::vector<PrintHeader*>& heads, const char* pExport)
{
    for (size_t i = 0; i < heads.size(); ++i) {
        if (!HasSendThread(*heads[i], static_cast<int>(i), pExport))
            return false;
    }
    return true;
}

}  // namespace

// Creates the queue on first use without locking; the intakes and StartPageSendThread call it
// under m_csPrtData, so two callers cannot both create one.
CPageQueue& PageQueueOf(PrintHeader& head)
{
    if (!head.m_pPageQueue)
        head.m_pPageQueue = std::make_shared<CPageQueue>();
    return *head.m_pPageQueue;
}

void EnqueuePage(CParamData& param, PrintHeader& head, std::unique_ptr<PrintPage> pPage)
{
    // Labels rise by one per head, starting above the current count. The send thread compares a
    // page's label with the tail's to tell whether a newer page exists.
    pPage->nPagelable = ++head.nQueuedPageCount;
    pPage->bSent = false;
    // Counted before the send thread can see it, so its return never comes first.
    param.m_nUsedMemSize += pPage->nDataSize;
    // Must stay last: from here the send thread may read, send and free the page's data.
    PageQueueOf(head).Append(std::move(pPage));
}

// Does nothing for a head that never had a queue. The emptied queue object stays attached to the
// head.
void ReleaseQueuedPages(PrintHeader& head)
{
    if (head.m_pPageQueue)
        head.m_pPageQueue->ReleaseAll();
}

int WritePrtData_Inner(CParamData& param, int nHeadId, const uint8_t* pData, const uint8_t* pHeadData_LineBD,
                       int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel, int nXdpi,
                       const ScanningPass& pass)
{
    platform::LockGuard guard(param.m_csPrtData);
    auto fail = [&](int nRet) {
        PrintLog("WritePrtData_Inner(nHeadId=%d) Failed! nRet=%d, nBytePerLines=%d, nWidth=%d, nHeight=%d, "
                 "nBitsPerPixel=%d",
                 nHeadId, nRet, nBytePerLines, nWidth, nHeight, nBitsPerPixel);
        return nRet;
    };

    PrintHeader* pHead = param.GetPrintHeader(nHeadId);
    if (pHead == nullptr)
        return fail(Intake_BadHead);
    PrintHeader& head = *pHead;
    PrintLog("WritePrtData_Inner(nHeadId=%d, %s) Start", nHeadId, AddressOf(head).c_str());
    if (!HasSendThread(head, nHeadId, "WritePrtData_Inner"))
        return Intake_NoSendThread;

    // These stay even when the checks below refuse the page.
    SetHeadXdpi(head, nXdpi);
    head.nPageBitsPerPixel = static_cast<uint16_t>(nBitsPerPixel);
    head.bHasJobData = true;

    if (static_cast<int64_t>(nHeight) != static_cast<int64_t>(param.nNozzleNumber))
        return fail(Intake_BadHeight);
    if (!BitsMatch(nBytePerLines, nWidth, nBitsPerPixel))
        return fail(Intake_BadBits);
    if (param.nPrintHeadType == kHeadType_Gen5I && pHeadData_LineBD == nullptr) {
        fail(Intake_NoSecondPlane);
        PrintLog("WritePrtData_Inner(nHeadId=%d) Failed! There is no data in pHeadData_LineBD for Gen5I", nHeadId);
        return Intake_NoSecondPlane;
    }

    uint32_t nDataSize = 0;
    std::unique_ptr<PrintPage> pPage;
    if (PlaneBytes(param.nNozzleNumber, nBytePerLines, nDataSize)) {
        const PageShape shape{nBytePerLines, nWidth, nHeight, nBitsPerPixel, static_cast<uint16_t>(nXdpi), pass};
        pPage = MakePage(param, shape, nDataSize, pData, pHeadData_LineBD);
    }
    if (!pPage)
        return fail(Intake_NoCopy);

    const int32_t nLabel = QueuePage(param, nHeadId, head, std::move(pPage));

    const uint32_t nUsed = param.m_nUsedMemSize.load();
    PrintLog("WritePrtData_Inner(nHeadId=%d, nPagelable=%d, %s) Wait m_nUsedMemSize=%d(%4.3fM)", nHeadId, nLabel,
             AddressOf(head).c_str(), static_cast<int>(nUsed), Megabytes(nUsed));
    WaitForPageMemory(param);
    PrintLog("WritePrtData_Inner(nHeadId=%d, nPagelable=%d, %s) Success, nRet=%d, nBytePerLines=%d, nWidth=%d, "
             "nHeight=%d, nBitsPerPixel=%d, nXdpi=%d",
             nHeadId, nLabel, AddressOf(head).c_str(), Intake_Queued, nBytePerLines, nWidth, nHeight, nBitsPerPixel,
             static_cast<int>(HeadXdpi(head)));
    return Intake_Queued;
}

int WritePrtData_PerImage(CParamData& param, const uint8_t* pData, int nBytePerLines, int nWidth, int nHeight,
                          int nBitsPerPixel)
{
    platform::LockGuard guard(param.m_csPrtData);
    PrintLog("WritePrtData_PerImage() Start");
    auto fail = [&](int nRet) {
        PrintLog("WritePrtData_PerImage() Failed! nRet=%d, nBytePerLines=%d, nWidth=%d, nHeight=%d, nBitsPerPixel=%d",
                 nRet, nBytePerLines, nWidth, nHeight, nBitsPerPixel);
        return nRet;
    };
    if (!BitsMatch(nBytePerLines, nWidth, nBitsPerPixel))
        return fail(Intake_BadBits);
    const std::vector<PrintHeader*> heads = param.PrintHeaders();
    if (heads.empty())
        return Intake_BadHead;
    if (!EveryHeadHasSendThread(heads, "WritePrtData_PerImage"))
        return Intake_NoSendThread;

    const int nXdpi = param.nXResolution.load();
    uint32_t nDataSize = 0;
    const bool bSizeFits = PlaneBytes(nHeight, nBytePerLines, nDataSize);
    const PageShape shape{nBytePerLines, nWidth, nHeight, nBitsPerPixel, static_cast<uint16_t>(nXdpi), {}};
    for (int nHeadId = 0; nHeadId < static_cast<int>(heads.size()); ++nHeadId) {
        PrintHeader& head = *heads[static_cast<size_t>(nHeadId)];
        SetHeadXdpi(head, nXdpi);
        head.bHasJobData = true;
        head.bShiftImageData = true;

        std::unique_ptr<PrintPage> pPage = bSizeFits ? MakePage(param, shape, nDataSize, pData, nullptr) : nullptr;
        // A Gen5I page needs its second plane, which this intake has not.
        if (!pPage)
            return fail(Intake_NoCopy);
        const int32_t nLabel = QueuePage(param, nHeadId, head, std::move(pPage));
        const uint32_t nUsed = param.m_nUsedMemSize.load();
        PrintLog("WritePrtData_PerImage(nHeadId=%d, nPagelable=%d) Wait m_nUsedMemSize=%d(%4.3fM)", nHeadId, nLabel,
                 static_cast<int>(nUsed), Megabytes(nUsed));
        WaitForPageMemory(param);
        PrintLog("WritePrtData_PerImage(nPagelable=%d) Success, nRet=%d, nBytePerLines=%d, nWidth=%d, nHeight=%d, "
                 "nBitsPerPixel=%d, nXdpi=%d",
                 nLabel, Intake_Queued, nBytePerLines, nWidth, nHeight, nBitsPerPixel, nXdpi);
    }
    return Intake_Queued;
}

int WritePrtData_PerImage_Gen5I(CParamData& param, const uint8_t* pData, const uint8_t* pHeadData_LineBD,
                                int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel)
{
    platform::LockGuard guard(param.m_csPrtData);
    PrintLog("WritePrtData_PerImage_Gen5I() Start");
    auto fail = [&](int nRet) {
        PrintLog("WritePrtData_PerImage_Gen5I() Failed! nRet=%d, nBytePerLines=%d, nWidth=%d, nHeight=%d, "
                 "nBitsPerPixel=%d",
                 nRet, nBytePerLines, nWidth, nHeight, nBitsPerPixel);
        return nRet;
    };
    const int nXdpi = param.nXResolution.load();
    auto finish = [&](int nRet) {
        PrintLog("WritePrtData_PerImage_Gen5I() Success, nRet=%d, nBytePerLines=%d, nWidth=%d, nHeight=%d, "
                 "nBitsPerPixel=%d, nXdpi=%d",
                 nRet, nBytePerLines, nWidth, nHeight, nBitsPerPixel, nXdpi);
        return nRet;
    };
    if (!BitsMatch(nBytePerLines, nWidth, nBitsPerPixel))
        return fail(Intake_BadBits);
    if (param.nPrintHeadType == kHeadType_Gen5I && pHeadData_LineBD == nullptr) {
        fail(Intake_NoSecondPlane);
        PrintLog("WritePrtData_PerImage_Gen5I() Failed! There is no data in pHeadData_LineBD for Gen5I");
        return Intake_NoSecondPlane;
    }
    const std::vector<PrintHeader*> heads = param.PrintHeaders();
    if (heads.empty())
        return finish(Intake_BadHead);
    if (!EveryHeadHasSendThread(heads, "WritePrtData_PerImage_Gen5I"))
        return Intake_NoSendThread;

    uint32_t nDataSize = 0;
    const bool bSizeFits = PlaneBytes(nHeight, nBytePerLines, nDataSize);
    const PageShape shape{nBytePerLines, nWidth, nHeight, nBitsPerPixel, static_cast<uint16_t>(nXdpi), {}};
    for (int nHeadId = 0; nHeadId < static_cast<int>(heads.size()); ++nHeadId) {
        PrintHeader& head = *heads[static_cast<size_t>(nHeadId)];
        SetHeadXdpi(head, nXdpi);
        head.bHasJobData = true;
        head.bShiftImageData = true;

        // Only a Gen5I page carries both planes; any other family is refused.
        std::unique_ptr<PrintPage> pPage;
        if (bSizeFits && param.nPrintHeadType == kHeadType_Gen5I)
            pPage = MakePage(param, shape, nDataSize, pData, pHeadData_LineBD);
        if (!pPage) {
            PrintLog("WritePrtData_PerImage_Gen5I(nHeadId=%d) Failed! nRet=%d, nBytePerLines=%d, nWidth=%d, "
                     "nHeight=%d, nBitsPerPixel=%d",
                     nHeadId, Intake_NoCopy, nBytePerLines, nWidth, nHeight, nBitsPerPixel);
            return Intake_NoCopy;
        }
        QueuePage(param, nHeadId, head, std::move(pPage));
        const uint32_t nUsed = param.m_nUsedMemSize.load();
        PrintLog("WritePrtData_PerImage_Gen5I(nHeadId=%d) Wait m_nUsedMemSize=%d(%4.3fM)", nHeadId,
                 static_cast<int>(nUsed), Megabytes(nUsed));
        WaitForPageMemory(param);
    }
    return finish(Intake_Queued);
}

}  // namespace printport
