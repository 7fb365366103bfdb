// Exports of job control. With a controller state they report failure: the
// boards cannot be put into a job by this build, so no call claims success.
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::CurrentParamData;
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
        return CurrentParamData() == nullptr ? -1 : kJobFailed;
    });
}

int StartJob_NoAutoStartPrint(int nXResolution, int bNeedDetectPrintDataRunOutError) {
    return GuardExport(-1, [&] {
        PrintLog("---------StartJob_NoAutoStartPrint(nXResolution=%d, bNeedDetectPrintDataRunOutError=%d)---------",
                 nXResolution, bNeedDetectPrintDataRunOutError);
        return CurrentParamData() == nullptr ? -1 : kJobFailed;
    });
}

int StartPrint(void) {
    return GuardExport(-1, [] {
        PrintLog("---------StartPrint()---------");
        return CurrentParamData() == nullptr ? -1 : kJobFailed;
    });
}

int SetPdEnableSignal(int PdEnableSignal) {
    return GuardExport(-1, [&] {
        PrintLog("---------SetPdEnableSignal(PdEnableSignal=%d)---------", PdEnableSignal);
        return CurrentParamData() == nullptr ? -1 : kJobFailed;
    });
}

int EndJob(void) {
    return GuardExport(-1, [] {
        PrintLog("---------EndJob()---------");
        return CurrentParamData() == nullptr ? -1 : kJobFailed;
    });
}

unsigned char PausePrint(void) {
    return GuardExport(kByteFailed, [] {
        if (CurrentParamData() == nullptr) return static_cast<unsigned char>(0);
        PrintLog("---------PausePrint()---------");
        return kByteFailed;
    });
}

unsigned char ResumesPrint(void) {
    return GuardExport(kByteFailed, [] {
        if (CurrentParamData() == nullptr) return static_cast<unsigned char>(0);
        PrintLog("---------ResumesPrint()---------");
        return kByteFailed;
    });
}

unsigned char AbortPrint(void) {
    return GuardExport(kByteFailed, [] {
        PrintLog("---------AbortPrint()---------");
        return CurrentParamData() == nullptr ? static_cast<unsigned char>(0) : kByteFailed;
    });
}

}  // extern "C"
