#include "printport/front/CPrintController.h"

#include "printport/config/ConfigFile.h"
#include "printport/config/ParamDocuments.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardInit.h"
#include "printport/front/ControllerDocuments.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/JobControl.h"
#include "printport/front/Lifecycle.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/BoardStatusQueries.h"
#include "printport/link/Maintenance.h"
#include "printport/pipeline/ImageFileJob.h"

namespace printport {

namespace {

// Also the direct answer of PrintFromImageFiles for a head family it cannot print with.
constexpr int kFailed = 10;

// Pause and resume answer -1 when every board accepted, 0 when one failed.
int AcceptedByAll(int nResult) { return nResult == 0 ? -1 : 0; }

// A job whose send threads are gone (never started, ended, aborted, failed)
// would leave queued pages unsent.
bool NeedsJobStart(const CControllerState& param) {
    // Any one condition is enough: a job still marked active and not stopped, but with 0 send
    // threads left, has to be started again.
    return !param.bJobActive.load() || param.bPrintStopped.load() || param.m_nActiveSendThreads.load() == 0;
}

}  // namespace

CPrintController::~CPrintController() {
    // The listener is called only by the query thread, which ends here.
    m_Param.m_pStatusListener = nullptr;
    // The query thread holds a reference to m_Param, so it must be joined here, before the members
    // are destroyed.
    StopStatusThreads(m_Param);
}

int CPrintController::Initialize(const char* pszInitDocument, CPrintControllerListener* pListener) {
    return GuardExport(1, [&] {
        // The exchange tests and sets the flag in one step, so of two simultaneous calls only one
        // passes. Initialize does not reset it on failure, so a call that fails on the
        // configuration has still used up the attempt.
        if (m_bInitializeCalled.exchange(true)) {
            PrintLog("CPrintController::Initialize() called again, refused");
            return kControllerAlreadyInitialised;
        }
        // Set before InitializeBoards starts the query thread, so the listener is in place from
        // its first cycle.
        m_Param.m_pStatusListener = pListener;
        const InitDocument doc = ReadInitDocument(pszInitDocument);
        // The family of InitDevice's argument; unknown (0) without the attribute.
        if (const HeadFamily* pFamily = FindHeadFamily(doc.nPrintHeadType)) {
            m_Param.nPrintHeadType = pFamily->nPrintHeadType;
            m_Param.nNozzleNumber = pFamily->nNozzleNumber;
        }
        // A configuration that cannot be read ends the call before any board is configured or the
        // query thread is started.
        const int nResult = ReadConfigFile(m_Param, doc.strConfigPath);
        if (nResult != 0) return nResult;
        return InitializeBoards(m_Param);
    });
}

float CPrintController::GetRunSpeed() {
    return GuardExport(0.0f, [&] { return printport::GetRunSpd(m_Param, -1); });
}

int CPrintController::PrintFromImageFiles(const char* pszPath) {
    return GuardExport(-1, [&] {
        if (pszPath == nullptr) return -1;
        PrintLog("CPrintController::PrintFromImageFiles(%s)", pszPath);
        // Pages need a family to be prepared for; Gen5I heads need a second
        // plane that image files do not give.
        const HeadFamily* pFamily = FindHeadFamily(m_Param.nPrintHeadType);
        if (pFamily == nullptr || pFamily->nPrintHeadType == 4) return kFailed;
        if (NeedsJobStart(m_Param)) {
            const PrintHeader* pFirst = m_Param.GetPrintHeader(0);
            int nXdpi = 0;
            if (pFirst != nullptr) {
                platform::LockGuard model(m_Param.m_csModel);
                nXdpi = pFirst->Xdpi;
            }
            const int nResult = printport::StartJob(m_Param, nXdpi, 0, true);
            if (nResult != 0) return nResult;
        }
        return RunImageFileJob(m_Param, pszPath);
    });
}

int CPrintController::EndJob() {
    return GuardExport(kFailed, [&] { return OnStopPrint(m_Param); });
}

int CPrintController::PausePrint() {
    // The answers are turned round: 0 from the free function becomes -1, and any other code, 12
    // for instance, becomes 0. The qualified name is needed because a bare PausePrint would find
    // this method.
    return GuardExport(0, [&] { return AcceptedByAll(printport::PausePrint(m_Param)); });
}

int CPrintController::ResumePrint() {
    return GuardExport(0, [&] { return AcceptedByAll(printport::ResumePrint(m_Param)); });
}

int CPrintController::AbortPrint() {
    return GuardExport(kFailed, [&] { return AbortJob(m_Param); });
}

// A single atomic read, made without GuardExport.
int CPrintController::GetDeviceStatus() { return m_Param.nDeviceStatus.load(); }

int CPrintController::GetPrintedPages() {
    return GuardExport(0, [&] { return FewestPrintedPages(m_Param); });
}

int CPrintController::GetGeneralParam(char* pBuffer, int nBufferSize) {
    // The leading :: picks the global function; the bare name would find this two-argument method
    // and not compile.
    return GuardExport(kFailed, [&] { return ::GetGeneralParam(m_Param, pBuffer, nBufferSize); });
}

int CPrintController::GetPrintHeadList(char* pBuffer, int nBufferSize) {
    return GuardExport(kFailed, [&] { return ::GetPrintHeadList(m_Param, pBuffer, nBufferSize); });
}

int CPrintController::GetPrintHeadParam(const char* pszHeadName, char* pBuffer, int nBufferSize) {
    return GuardExport(kFailed, [&] { return ::GetPrintHeadParam(m_Param, pszHeadName, pBuffer, nBufferSize); });
}

int CPrintController::SetGeneralParam(const char* pszDocument) {
    return GuardExport(kFailed, [&] { return ::SetGeneralParam(m_Param, pszDocument, ReconfigureBoardOf(m_Param)); });
}

int CPrintController::SetHeadParam(const char* pszDocument) {
    return GuardExport(kFailed, [&] { return ::SetHeadParam(m_Param, pszDocument, ReconfigureBoardOf(m_Param)); });
}

int CPrintController::SpitByDocument(const char* pszDocument) {
    return GuardExport(kFailed, [&] { return SpitDocument(m_Param, pszDocument); });
}

int CPrintController::StopSpit() {
    // As with the parameter calls, the :: keeps the name from resolving to this method, which
    // takes no arguments.
    return GuardExport(kFailed, [&] { return ::StopSpit(m_Param); });
}

int CPrintController::ApplyWaveformsByDocument(const char* pszDocument) {
    return GuardExport(kFailed, [&] { return ApplyWaveformDocument(m_Param, pszDocument); });
}

}  // namespace printport
