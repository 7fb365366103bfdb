// Exports of page counters, print geometry, board status and maintenance.
// Board values come from the boards' links, which this build does not open:
// with a controller state the queries that need a board report failure, and
// the counters report 0 as for a board without a link.
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::CurrentParamData;
using printport::GuardExport;
using printport::PrintLog;

namespace {
constexpr int kFailed = 10;

bool HasState() { return CurrentParamData() != nullptr; }
}  // namespace

extern "C" {

/* Pages and geometry */

int TP_GetSendPageId(int /*nHeadIndex*/) { return 0; }

int TP_GetPrintedLabel(int /*nHeadIndex*/) { return 0; }

int SetPrintHeadParamValue(void) { return kFailed; }

int AdjustPrintHeadParamsForScanning(int /*nHeadIndex*/, int /*nOption*/, int /*bReverseRows*/,
                                     float /*ElcEyeDistance*/) {
    return kFailed;
}

int AdjustHeaderParamValues(int nHeadIndex, float ElcEyeDistAdjustValue, float LAAdjustValue, float LBAdjustValue,
                            float LCAdjustValue, float LDAdjustValue) {
    return GuardExport(kFailed, [&] {
        PrintLog("AdjustHeaderParamValues(nHeadId=%d), ElcEyeDistAdjustValue=%f, LAAdjustValue=%f, LBAdjustValue=%f, "
                 "LCAdjustValue=%f, LDAdjustValue=%f",
                 nHeadIndex, static_cast<double>(ElcEyeDistAdjustValue), static_cast<double>(LAAdjustValue),
                 static_cast<double>(LBAdjustValue), static_cast<double>(LCAdjustValue),
                 static_cast<double>(LDAdjustValue));
        return kFailed;
    });
}

/* Board status and counters */

float GetRunSpd(int /*nHeadIndex*/) { return 0.0f; }

int GetModuleGrayBits(int nHeadIndex) {
    return GuardExport(-1, [&] {
        const CParamData* pParam = CurrentParamData();
        if (pParam == nullptr) return 0;
        const PrintHeader* pHead = pParam->GetPrintHeader(nHeadIndex);
        return pHead != nullptr ? pParam->GetHeadGrayBits(*pHead) : -1;
    });
}

int TP_GetPrintHeadTemp(float* /*pTemperatures*/, int /*nCount*/) { return kFailed; }

int TP_GetChipTemprature(float* /*pTemperatures*/, int /*nCount*/) { return kFailed; }

int GetElecEyeRectimes(int* /*pValues*/, unsigned int /*nCount*/) { return kFailed; }

int GetEncoderCountValue(int* /*pValues*/, unsigned int /*nCount*/) { return kFailed; }

int GetBoardErrorCode(unsigned int* /*pCodes*/, unsigned int /*nCount*/) { return kFailed; }

int GetPrintedNumWhenLastTimePowerDown(unsigned char* /*pPowerDownDetected*/, int* /*pPrintedNum*/,
                                       unsigned int /*nCount*/) {
    return kFailed;
}

int GetE_Eye_Trigger_TimesForPausingOrNoPrint(int* /*pValues*/, unsigned int /*nCount*/) { return kFailed; }

int GetBoardSN(unsigned char (* /*pBoardSN*/)[32], unsigned int /*nCount*/) { return kFailed; }

int GetPrintHeadSN(unsigned char (* /*pPrintHeadSN*/)[12], unsigned int /*nCount*/) { return kFailed; }

int GetFirmwareVersion(unsigned short* /*pVersions*/, unsigned int /*nCount*/) { return kFailed; }

unsigned int GetSystemErrorStatus(void) {
    const CParamData* pParam = CurrentParamData();
    return pParam != nullptr ? pParam->nSystemErrorStatus.load() : 0u;
}

/* Maintenance */

int Spit(int /*nFrequencyHz*/, float /*fDurationSeconds*/) {
    return GuardExport(-1, [] { return HasState() ? kFailed : -1; });
}

int SinglePrintHeadSpit(int /*nHeadIndex*/, int /*nFrequencyHz*/, float /*fDurationSeconds*/) { return kFailed; }

// Waveform files cannot be assigned yet: 0 without a state, -1 with one.
int TP_SetPrintHeadWaveForm(int /*nHeadIndex*/, const char* /*pWaveformFilePath*/) {
    return GuardExport(-1, [] { return HasState() ? -1 : 0; });
}

}  // extern "C"
