// Exports of page counters, print geometry, board status and maintenance.
// The status queries and page counters read the boards' links; geometry and
// spitting send to the boards.
#include <algorithm>
#include <mutex>

#include "printport/config/ConfigFile.h"
#include "printport/config/WaveformFile.h"
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/Lifecycle.h"
#include "printport/front/OrvanePrintPortDLL.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/BoardStatusQueries.h"
#include "printport/link/Cudp.h"
#include "printport/link/Maintenance.h"
#include "printport/pipeline/PrintGeometry.h"

using printport::AcquireParamData;
using printport::CParamDataRef;
using printport::GuardExport;
using printport::PrintLog;

namespace {
// Also returned when an exception is caught, so a host cannot tell that case from a missing state.
constexpr int kFailed = 10;

// A per-head operation whose every failure (no state, an index outside the
// board list, a failed exchange) the export folds into 10.
template <typename Operation>
int OnHeadFolded(int nHeadIndex, Operation&& operation) {
    // The state reference lives until the lambda returns. It has to cover the operation as well as
    // the lookup, because pHead is a plain pointer obtained from that state.
    return GuardExport(kFailed, [&] {
        const CParamDataRef pParam = AcquireParamData();
        const PrintHeader* pHead = pParam ? pParam->GetPrintHeader(nHeadIndex) : nullptr;
        // The && binds tighter than the ?:, so the operation runs only on a head that was found.
        // An operation result of 3 comes out as 10, and only 0 stays 0.
        return pHead != nullptr && operation(*pParam, *pHead) == 0 ? 0 : kFailed;
    });
}

// A status query export: 10 without a state, else the query on the state.
template <typename Query>
int QueryWithState(Query&& query) {
    // Unlike OnHeadFolded, this passes the query's own result on unchanged: a query that returns 1
    // gives the host 1, not 10.
    return GuardExport(kFailed, [&] {
        const CParamDataRef pParam = AcquireParamData();
        return pParam ? query(*pParam) : kFailed;
    });
}
}  // namespace

extern "C" {

/* Pages and geometry */

int TP_GetSendPageId(int nHeadIndex) {
    // A 0 is ambiguous: it stands for no state, no such head, a head without a link or an
    // exception, as well as for a counter that is at 0.
    return GuardExport(0, [&] {
        const CParamDataRef pParam = AcquireParamData();
        const PrintHeader* pHead = pParam ? pParam->GetPrintHeader(nHeadIndex) : nullptr;
        return pHead != nullptr && pHead->pUdp ? pHead->pUdp->m_nSendPageId.load() : 0;
    });
}

// A negative index asks for the fewest pages any board has printed.
int TP_GetPrintedLabel(int nHeadIndex) {
    // With boards at 12, 9 and 10 printed pages, index 0 returns 12 and index -1 returns 9. An
    // index past the last head returns 0, as does a head without a link.
    return GuardExport(0, [&] {
        const CParamDataRef pParam = AcquireParamData();
        if (!pParam) return 0;
        if (nHeadIndex >= 0) {
            const PrintHeader* pHead = pParam->GetPrintHeader(nHeadIndex);
            return pHead != nullptr && pHead->pUdp ? static_cast<int>(pHead->pUdp->GetStatus().PrintImage) : 0;
        }
        // Only negative indexes get here, since the branch above returns for all others.
        return printport::FewestPrintedPages(*pParam);
    });
}

// The re-read reports its own failures (error list, run log); the export succeeds once a state exists.
int SetPrintHeadParamValue(void) {
    return GuardExport(kFailed, [] {
        const CParamDataRef pParam = AcquireParamData();
        if (!pParam) return kFailed;
        // Reads again from the library's own configuration path. The reconfigure function is
        // handed in so that the re-read can send changed settings to the boards.
        RereadConfigFile(*pParam, printport::LibraryConfigPath(), ReconfigureBoardOf(*pParam));
        return 0;
    });
}

// The inner call takes the state and the head, so overload resolution picks the library function
// and not this export again. Both int switches are cut to their low byte first: bReverseRows of 1
// is true, 256 is false.
int AdjustPrintHeadParamsForScanning(int nHeadIndex, int nOption, int bReverseRows, float ElcEyeDistance) {
    return OnHeadFolded(nHeadIndex, [&](const CParamData& param, const PrintHeader& head) {
        return AdjustPrintHeadParamsForScanning(param, head, static_cast<uint8_t>(nOption),
                                                static_cast<uint8_t>(bReverseRows) != 0, ElcEyeDistance);
    });
}

int AdjustHeaderParamValues(int nHeadIndex, float ElcEyeDistAdjustValue, float LAAdjustValue, float LBAdjustValue,
                            float LCAdjustValue, float LDAdjustValue) {
    // The log line has a guard of its own, so an exception while logging does not keep the
    // adjustment from running. It is written before the state is looked up, and so also appears
    // for calls that then return 10.
    GuardExport([&] {
        PrintLog("AdjustHeaderParamValues(nHeadId=%d), ElcEyeDistAdjustValue=%f, LAAdjustValue=%f, LBAdjustValue=%f, "
                 "LCAdjustValue=%f, LDAdjustValue=%f",
                 nHeadIndex, static_cast<double>(ElcEyeDistAdjustValue), static_cast<double>(LAAdjustValue),
                 static_cast<double>(LBAdjustValue), static_cast<double>(LCAdjustValue),
                 static_cast<double>(LDAdjustValue));
    });
    return OnHeadFolded(nHeadIndex, [&](const CParamData& param, const PrintHeader& head) {
        return AdjustPrintHeaderParamValue(param, head, ElcEyeDistAdjustValue, LAAdjustValue, LBAdjustValue,
                                           LCAdjustValue, LDAdjustValue);
    });
}

/* Board status and counters */

float GetRunSpd(int nHeadIndex) {
    return GuardExport(0.0f, [&] {
        const CParamDataRef pParam = AcquireParamData();
        if (!pParam) return 0.0f;
        platform::LockGuard model(pParam->m_csModel);
        return printport::GetRunSpd(*pParam, nHeadIndex);
    });
}

int GetModuleGrayBits(int nHeadIndex) {
    return GuardExport(-1, [&] {
        const CParamDataRef pParam = AcquireParamData();
        if (!pParam) return 0;
        platform::LockGuard model(pParam->m_csModel);
        return printport::GetModuleGrayBits(*pParam, nHeadIndex);
    });
}

// As with the other array queries below, a missing state returns 10 before the query is called,
// and the host's array keeps its old contents. The host must check the result before it reads the
// values.
int TP_GetPrintHeadTemp(float* pTemperatures, int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::TP_GetPrintHeadTemp(param, pTemperatures, nCount); });
}

int TP_GetChipTemprature(float* pTemperatures, int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::TP_GetChipTemprature(param, pTemperatures, nCount); });
}

int GetElecEyeRectimes(int* pValues, unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::GetElecEyeRectimes(param, pValues, nCount); });
}

int GetEncoderCountValue(int* pValues, unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::GetEncoderCountValue(param, pValues, nCount); });
}

int GetBoardErrorCode(unsigned int* pCodes, unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::GetBoardErrorCode(param, pCodes, nCount); });
}

// The two arrays are parallel and share nCount, so each must have room for that many entries.
int GetPrintedNumWhenLastTimePowerDown(unsigned char* pPowerDownDetected, int* pPrintedNum, unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) {
        return printport::GetPrintedNumWhenLastTimePowerDown(param, pPowerDownDetected, pPrintedNum, nCount);
    });
}

int GetE_Eye_Trigger_TimesForPausingOrNoPrint(int* pValues, unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) {
        return printport::GetE_Eye_Trigger_TimesForPausingOrNoPrint(param, pValues, nCount);
    });
}

// nCount counts rows of 32 bytes, not bytes: a count of 4 needs a buffer of 128 bytes.
int GetBoardSN(unsigned char (*pBoardSN)[32], unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::GetBoardSN(param, pBoardSN, nCount); });
}

// The rows are 12 bytes here, so a count of 4 needs 48 bytes; a buffer laid out for GetBoardSN has
// the wrong row step.
int GetPrintHeadSN(unsigned char (*pPrintHeadSN)[12], unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::GetPrintHeadSN(param, pPrintHeadSN, nCount); });
}

int GetFirmwareVersion(unsigned short* pVersions, unsigned int nCount) {
    return QueryWithState([&](const CParamData& param) { return printport::GetFirmwareVersion(param, pVersions, nCount); });
}

// Without a state, or after an exception, this returns 0, the same value as a query that yields 0.
unsigned int GetSystemErrorStatus(void) {
    return GuardExport(0u, [] {
        const CParamDataRef pParam = AcquireParamData();
        return pParam ? printport::GetSystemErrorStatus(*pParam) : 0u;
    });
}

/* Maintenance */

int Spit(int nFrequencyHz, float fDurationSeconds) {
    return GuardExport(-1, [&] {
        const CParamDataRef pParam = AcquireParamData();
        if (!pParam) return -1;
        // The drop count is worked out from frequency and duration first, because the spit
        // commands take drops, not seconds. The result comes back unfolded, in contrast to
        // SinglePrintHeadSpit.
        return SpitByColourPlane(*pParam, nFrequencyHz, SpitDropCount(nFrequencyHz, fDurationSeconds), -1);
    });
}

int SinglePrintHeadSpit(int nHeadIndex, int nFrequencyHz, float fDurationSeconds) {
    return OnHeadFolded(nHeadIndex, [&](const CParamData&, const PrintHeader& head) {
        // A head without a link makes SpitOneHead return 1, which the host sees as 10.
        return SpitOneHead(&head, nFrequencyHz, SpitDropCount(nFrequencyHz, fDurationSeconds));
    });
}

int TP_SetPrintHeadWaveForm(int nHeadIndex, const char* pWaveformFilePath) {
    return GuardExport(-1, [&] {
        const CParamDataRef pParam = AcquireParamData();
        // No state counts as success here, while an exception returns -1.
        if (!pParam) return 0;
        return SetPrintHeadWaveForm(*pParam, nHeadIndex, pWaveformFilePath, ReconfigureBoardOf(*pParam));
    });
}

}  // extern "C"
