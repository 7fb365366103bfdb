#include "printport/front/Monitor.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardErrorCodes.h"
#include "printport/front/JobControl.h"
#include "printport/front/Library.h"
#include "printport/pipeline/PageSendThread.h"
#include "printport/link/Cudp.h"

namespace printport {

namespace {

constexpr uint32_t kCycleMs = 100;
constexpr uint32_t kNoStateMs = 200;
// With nothing to watch the monitor waits for a noted change; this is only a
// safeguard against a change nobody noted.
std::atomic<uint32_t> g_nQuietCheckMs{5000};
constexpr uint32_t kHeartbeatMs = 500;

// Operator texts, GBK.
constexpr char kElecEyeCountDiffText[] =
    "\xB8\xF7\xB0\xE5\xBF\xA8\xB5\xE7\xD1\xDB\xB4\xA5\xB7\xA2\xB4\xCE\xCA\xFD\xB2\xBB\xCD\xAC\xA3\xAC\xB4\xF2\xD3\xA1"
    "\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1";  // "各板卡电眼触发次数不同，打印停止，请联系供应商！"
constexpr char kPrintedImageCountDiffText[] =
    "\xB8\xF7\xB0\xE5\xBF\xA8\xD2\xD1\xB4\xF2\xD3\xA1\xD2\xB3\xCA\xFD\xB2\xBB\xCD\xAC\xA3\xAC\xB4\xF2\xD3\xA1\xCD\xA3"
    "\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1";  // "各板卡已打印页数不同，打印停止，请联系供应商！"

// Smallest and largest value among the boards with job data, each with the
// first board that has it.
struct Spread {
    int nMinIndex = -1;
    uint32_t nMin = 0;
    int nMaxIndex = -1;
    uint32_t nMax = 0;
    uint32_t Width() const { return nMax - nMin; }
};

Spread SpreadOf(const std::vector<uint32_t>& values, const std::vector<uint32_t>& hasJobData) {
    Spread spread;
    for (size_t i = 0; i < values.size(); ++i) {
        if (hasJobData[i] != 1) continue;
        const int nIndex = static_cast<int>(i);
        if (spread.nMinIndex < 0 || values[i] < spread.nMin) {
            spread.nMinIndex = nIndex;
            spread.nMin = values[i];
        }
        if (spread.nMaxIndex < 0 || values[i] > spread.nMax) {
            spread.nMaxIndex = nIndex;
            spread.nMax = values[i];
        }
    }
    return spread;
}

// The boards disagree: the job is stopped and the operator told (the thread
// waits until the box is closed or the library closes, without holding the
// state). false when the state was released meanwhile.
bool StopForSpread(CParamDataRef& ref, uint32_t nSystemError, const char* pGbkText, int nLaggingBoard) {
    ref->nSystemErrorStatus = nSystemError;
    PrintLog("---------AbortPrint()---------");
    AbortJob(*ref);
    NoteJobStopped(*ref, nLaggingBoard, pGbkText);
    return RunWithoutState(ref, [pGbkText] {
        platform::messageBox(u"Error", platform::text::gbkToWide(pGbkText), &bLibraryClosing);
    });
}

enum class Cycle { NoState, CallbackDue, Quiet };

// One cycle over the published state. hostCodes: the host's copy of the
// codes, which it may write into (kept, so an idle cycle allocates nothing).
Cycle MonitorCycle(CMonitorInputs& counts, std::vector<unsigned int>& hostCodes) {
    CParamDataRef ref = AcquireParamData();
    if (!ref) return Cycle::NoState;
    // One consistent view per cycle: a re-read may change the limits meanwhile.
    platform::UniqueLock model(ref->m_csModel);
    counts.Read(*ref);
    model.unlock();
    const uint32_t nEyeLimit = counts.nEyeLimit;
    const uint32_t nPrintedLimit = counts.nPrintedLimit;
    const int nBoards = static_cast<int>(counts.codes.size());

    const PfnBoardErrorCodeCallback callback = BoardErrorCodeCallback();
    const Cycle result = callback != nullptr ? Cycle::CallbackDue : Cycle::Quiet;
    if (callback != nullptr) {
        hostCodes = counts.codes;
        if (!RunWithoutState(ref, [&] { callback(hostCodes.data(), nBoards); })) return result;
    }

    if (ref->bPrintStopped.load()) {
        for (int i = 0; i < nBoards; ++i)
            if (!HandleBoardErrorCode(counts.codes[static_cast<size_t>(i)], i, ref)) return result;
        return result;
    }
    for (int i = 0; i < nBoards; ++i) {
        if (counts.hasJobData[static_cast<size_t>(i)] == 1 &&
            !HandleBoardErrorCode(counts.codes[static_cast<size_t>(i)], i, ref))
            return result;
    }

    const Spread eyes = SpreadOf(counts.elecEyes, counts.hasJobData);
    if (eyes.nMinIndex < 0) return result;  // no board has job data
    const Spread printed = SpreadOf(counts.printed, counts.hasJobData);

    if (eyes.Width() >= nEyeLimit) {
        PrintLog("ElecEyeRectimes diff Error, Stop Print!! MaxAllowedDiffValue=%d, MinValueBoardIndex=%d(%d), "
                 "MaxValueBoardIndex=%d(%d)",
                 static_cast<int>(nEyeLimit), eyes.nMinIndex, static_cast<int>(eyes.nMin), eyes.nMaxIndex,
                 static_cast<int>(eyes.nMax));
        if (!StopForSpread(ref, SystemError_ElecEyeCountDiff, kElecEyeCountDiffText, eyes.nMinIndex)) return result;
    }
    if (printed.Width() >= nPrintedLimit) {
        PrintLog("Printed Image Number diff Error, Stop Print!! MaxAllowedDiffValue=%d, MinValueBoardIndex=%d(%d), "
                 "MaxValueBoardIndex=%d(%d)",
                 static_cast<int>(nPrintedLimit), printed.nMinIndex, static_cast<int>(printed.nMin),
                 printed.nMaxIndex, static_cast<int>(printed.nMax));
        StopForSpread(ref, SystemError_PrintedImageCountDiff, kPrintedImageCountDiffText, printed.nMinIndex);
    }
    return result;
}

}  // namespace

void CMonitorInputs::Read(const CParamData& param) {
    const size_t nBoards = param.m_PrintHeaders.size();
    codes.assign(nBoards, 0);
    elecEyes.assign(nBoards, 0);
    printed.assign(nBoards, 0);
    hasJobData.assign(nBoards, 0);
    for (size_t i = 0; i < nBoards; ++i) {
        const PrintHeader& head = *param.m_PrintHeaders[i];
        if (!head.pUdp) continue;
        const Cudp::Counters counters = head.pUdp->GetCounters();
        codes[i] = counters.nBoardErrorCode;
        elecEyes[i] = static_cast<uint32_t>(counters.ElecEyeRectimes);
        printed[i] = counters.PrintImage;
        hasJobData[i] = head.bHasJobData.load() ? 1 : 0;
    }
    nEyeLimit = static_cast<uint32_t>(param.DetectedPdNumMaxDiffValueAmongAllBoards);
    nPrintedLimit = static_cast<uint32_t>(param.PrintedImageNumMaxDiffValueAmongAllBoards);
}

void MonitorThread() {
    CMonitorInputs counts;
    std::vector<unsigned int> hostCodes;
    while (!bLibraryClosing.load()) {
        const uint64_t nInputs = MonitorInputGeneration();  // before the cycle reads them
        const Cycle cycle = MonitorCycle(counts, hostCodes);
        if (WaitForLibraryClosing(cycle == Cycle::NoState ? kNoStateMs : kCycleMs)) break;
        if (cycle != Cycle::CallbackDue) WaitForMonitorInput(nInputs, g_nQuietCheckMs.load());
    }
}

void SetMonitorQuietCheckMs(uint32_t ms) { g_nQuietCheckMs = ms; }

void CheckIsDLLAlive() {
    do {
        PrintLogTextAndWrite("CheckIsDLLAlive().");
    } while (!WaitForLibraryClosing(kHeartbeatMs));
}

}  // namespace printport
