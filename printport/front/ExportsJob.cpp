// Exports of job control. Apart from the abort they report failure with a
// controller state: the boards cannot be put into a job by this build yet,
// so no call claims success.
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/JobControl.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::AcquireParamData;
using printport::CParamDataRef;
using printport::GuardExport;
using printport::PrintLog;

namespace {
constexpr int kJobFailed = 10;
constexpr unsigned char kByteFailed = 1;
}  // namespace

extern "C" {

int StartJob(int nXResolution, int bNeedDetectPrintDataRunOutError) {
    return GuardExport(-1, [&] {
        PrintLog("---------StartJob(nXResolution=%d, bNeedDetectPrintDataRunOutError=%d)---------", nXResolution,
                 bNeedDetectPrintDataRunOutError);
        return AcquireParamData() ? kJobFailed : -1;
    });
}

int StartJob_NoAutoStartPrint(int nXResolution, int bNeedDetectPrintDataRunOutError) {
    return GuardExport(-1, [&] {
        PrintLog("---------StartJob_NoAutoStartPrint(nXResolution=%d, bNeedDetectPrintDataRunOutError=%d)---------",
                 nXResolution, bNeedDetectPrintDataRunOutError);
        return AcquireParamData() ? kJobFailed : -1;
    });
}

int StartPrint(void) {
    return GuardExport(-1, [] {
        PrintLog("---------StartPrint()---------");
        return AcquireParamData() ? kJobFailed : -1;
    });
}

int SetPdEnableSignal(int PdEnableSignal) {
    return GuardExport(-1, [&] {
        PrintLog("---------SetPdEnableSignal(PdEnableSignal=%d)---------", PdEnableSignal);
        return AcquireParamData() ? kJobFailed : -1;
    });
}

int EndJob(void) {
    return GuardExport(-1, [] {
        PrintLog("---------EndJob()---------");
        return AcquireParamData() ? kJobFailed : -1;
    });
}

unsigned char PausePrint(void) {
    return GuardExport(kByteFailed, [] {
        if (!AcquireParamData()) return static_cast<unsigned char>(0);
        PrintLog("---------PausePrint()---------");
        return kByteFailed;
    });
}

unsigned char ResumesPrint(void) {
    return GuardExport(kByteFailed, [] {
        if (!AcquireParamData()) return static_cast<unsigned char>(0);
        PrintLog("---------ResumesPrint()---------");
        return kByteFailed;
    });
}

unsigned char AbortPrint(void) {
    return GuardExport(kByteFailed, [] {
        PrintLog("---------AbortPrint()---------");
        const CParamDataRef pParam = AcquireParamData();
        if (!pParam) return static_cast<unsigned char>(0);
        return printport::AbortJob(*pParam) != 0 ? kByteFailed : static_cast<unsigned char>(0);
    });
}

}  // extern "C"
