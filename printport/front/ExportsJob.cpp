// Exports of job control.
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/JobControl.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::AcquireParamData;
using printport::CParamDataRef;
using printport::GuardExport;
using printport::PrintLog;

namespace {
constexpr unsigned char kByteOk = 0;
constexpr unsigned char kByteFailed = 1;

// Needed because a plain cast would keep only the low byte: -1 would become 255 and 256 would
// become 0, a false success. Here both become 1.
unsigned char ByteResult(int nResult) { return nResult != 0 ? kByteFailed : kByteOk; }
}  // namespace

extern "C" {

int StartJob(int nXResolution, int bNeedDetectPrintDataRunOutError) {
    return GuardExport(-1, [&] {
        // Logged before the state is looked up, so a call refused with -1 still leaves a trace.
        // The line is inside the guard: if logging throws, no job is started.
        PrintLog("---------StartJob(nXResolution=%d, bNeedDetectPrintDataRunOutError=%d)---------", nXResolution,
                 bNeedDetectPrintDataRunOutError);
        const CParamDataRef pParam = AcquireParamData();
        if (pParam == nullptr) return -1;
        // The final true is the only difference from StartJob_NoAutoStartPrint, which passes false
        // and leaves the start of printing to a separate StartPrint call.
        return printport::StartJob(*pParam, nXResolution, bNeedDetectPrintDataRunOutError, true);
    });
}

int StartJob_NoAutoStartPrint(int nXResolution, int bNeedDetectPrintDataRunOutError) {
    return GuardExport(-1, [&] {
        PrintLog("---------StartJob_NoAutoStartPrint(nXResolution=%d, bNeedDetectPrintDataRunOutError=%d)---------",
                 nXResolution, bNeedDetectPrintDataRunOutError);
        const CParamDataRef pParam = AcquireParamData();
        if (pParam == nullptr) return -1;
        return printport::StartJob(*pParam, nXResolution, bNeedDetectPrintDataRunOutError, false);
    });
}

int StartPrint(void) {
    return GuardExport(-1, [] {
        PrintLog("---------StartPrint()---------");
        const CParamDataRef pParam = AcquireParamData();
        // The library's result is passed on as it is, so a -1 can come from the missing state,
        // from an exception or from the call itself.
        return pParam == nullptr ? -1 : printport::StartPrint(*pParam);
    });
}

int SetPdEnableSignal(int PdEnableSignal) {
    return GuardExport(-1, [&] {
        PrintLog("---------SetPdEnableSignal(PdEnableSignal=%d)---------", PdEnableSignal);
        const CParamDataRef pParam = AcquireParamData();
        return pParam == nullptr ? -1 : printport::SetPdEnableSignal(*pParam, PdEnableSignal);
    });
}

int EndJob(void) {
    return GuardExport(-1, [] {
        PrintLog("---------EndJob()---------");
        const CParamDataRef pParam = AcquireParamData();
        // Ending a job goes through the library's stop routine, which runs on the caller's thread;
        // EndJob returns when it does.
        return pParam == nullptr ? -1 : printport::OnStopPrint(*pParam);
    });
}

unsigned char PausePrint(void) {
    return GuardExport(kByteFailed, [] {
        const CParamDataRef pParam = AcquireParamData();
        // Without a state there is nothing to pause, which counts as success (0); an exception
        // gives 1. This return precedes the log line, so such a call leaves no trace.
        if (pParam == nullptr) return kByteOk;
        PrintLog("---------PausePrint()---------");
        return ByteResult(printport::PausePrint(*pParam));
    });
}

unsigned char ResumesPrint(void) {
    return GuardExport(kByteFailed, [] {
        const CParamDataRef pParam = AcquireParamData();
        if (pParam == nullptr) return kByteOk;
        PrintLog("---------ResumesPrint()---------");
        return ByteResult(printport::ResumePrint(*pParam));
    });
}

unsigned char AbortPrint(void) {
    return GuardExport(kByteFailed, [] {
        // Logged before the state check, unlike PausePrint and ResumesPrint, so an abort without a
        // state is still recorded.
        PrintLog("---------AbortPrint()---------");
        const CParamDataRef pParam = AcquireParamData();
        if (pParam == nullptr) return kByteOk;
        return ByteResult(printport::AbortJob(*pParam));
    });
}

}  // extern "C"
