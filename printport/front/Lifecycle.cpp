#include "printport/front/Lifecycle.h"

#include <atomic>

#include "platform/crash.h"
#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "printport/Version.h"
#include "printport/config/ConfigFile.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardInit.h"
#include "printport/front/Library.h"
#include "printport/front/Monitor.h"

namespace printport {

namespace {

constexpr int32_t HeightInMicrometres(float fHeightMM) {
    return static_cast<int32_t>(static_cast<double>(fHeightMM) * 1000.0);
}

constexpr HeadFamily kHeadFamilies[] = {
    {1, "Gen5", 1280, 600, 54.187f, HeightInMicrometres(54.187f)},
    {2, "Gen4", 384, 300, 32.512f, HeightInMicrometres(32.512f)},
    {3, "GH2220", 384, 300, 32.512f, HeightInMicrometres(32.512f)},
    {4, "Gen5I", 640, 600, 27.093f, HeightInMicrometres(27.093f)},
};
static_assert(kHeadFamilies[0].nHeightUM == 54187 && kHeadFamilies[1].nHeightUM == 32512 &&
              kHeadFamilies[3].nHeightUM == 27093);

// An unrecognised family reports the Gen5 geometry.
constexpr const HeadFamily& kFallbackFamily = kHeadFamilies[0];

// Message boxes have no desktop on this platform; their text goes into the
// run log as the library's other narrow (GBK) text does.
void LogMessageBoxLine(const std::string& strUtf8Line) {
    PrintLog("%s", platform::text::utf8ToGbk(strUtf8Line).c_str());
}

}  // namespace

const HeadFamily* FindHeadFamily(uint32_t nPrintHeadType) {
    for (const HeadFamily& family : kHeadFamilies) {
        if (family.nPrintHeadType == nPrintHeadType) return &family;
    }
    return nullptr;
}

namespace {

std::string ModulePath() {
    // Any function of this file lies inside the library's own module.
    return platform::modulePathOf(reinterpret_cast<const void*>(&ModulePath));
}

std::string FolderOf(const std::string& strModulePath) {
    size_t nCut = strModulePath.rfind('\\');
    if (nCut == std::string::npos) nCut = strModulePath.rfind('/');
    return nCut == std::string::npos ? std::string() : strModulePath.substr(0, nCut);
}

std::string ConfigPathIn(const std::string& strFolder) {
    return strFolder + platform::pathSeparator() + kConfigFileName;
}

}  // namespace

std::string ModuleFolder() {
    const std::string strModulePath = ModulePath();
    const std::string strFolder = FolderOf(strModulePath);

    const bool bGate = IsLogGateOpen();
    SetLogGate(true);
    PrintLog("GetModuleFileNameA path is : %s", strModulePath.c_str());
    PrintLog("dll path is : %s", strFolder.c_str());
    SetLogGate(bGate);
    return strFolder;
}

std::string LibraryConfigPath() { return ConfigPathIn(FolderOf(ModulePath())); }

int OnInitDevice(const char* pExportName, int PrintHeadType) {
    // Two InitDevice calls at once take turns from the first step on.
    const CLifecycleTurn turn;
    StartNewLogFile();
    platform::installCrashHandler("v1.0");
    platform::setMessageBoxSink(LogMessageBoxLine);
    PrintLog("---------%s()---------, PrintHeadType=%d", pExportName, PrintHeadType);
    PrintLog("OrvanePrintPort version %s", ORVANE_PRINTPORT_VERSION);
    // The run log creates its lock before its first line and keeps it for the
    // life of the process, so nothing is left to create here.
    return InitControllerState(PrintHeadType, [] { return ConfigPathIn(ModuleFolder()); });
}

namespace {
std::atomic<void (*)(const CControllerState*, int, int)> g_pfnEditorInitHook{nullptr};

void TellEditor(const CControllerState* pState, int nBoard, int nResult) {
    if (auto* pfnHook = g_pfnEditorInitHook.load()) pfnHook(pState, nBoard, nResult);
}
}  // namespace

void SetEditorInitHook(void (*pfnHook)(const CControllerState* pState, int nBoard, int nResult)) {
    g_pfnEditorInitHook = pfnHook;
}

int InitControllerState(int PrintHeadType, const std::function<std::string()>& configPath) {
    const CLifecycleTurn turn;
    SetLibraryClosing(false);
    // Before the earlier state's boards are contacted again from here.
    TellEditor(nullptr, -1, 0);
    // Releases an earlier state first. Until it is published below, only
    // GetDeviceStatus sees the new state (11, then 2).
    const CParamDataRef pParam = CreateParamData();
    if (!pParam) return 1;
    const std::string strConfigPath = configPath();

    // Another head type leaves both at 0, which reads as an unrecognised family.
    if (const HeadFamily* pFamily = FindHeadFamily(static_cast<uint32_t>(PrintHeadType))) {
        pParam->nNozzleNumber = pFamily->nNozzleNumber;
        pParam->nPrintHeadType = pFamily->nPrintHeadType;
    }

    int nRet = ReadConfigFile(*pParam, strConfigPath);
    if (nRet == 0) {
        // An editor may open on the heads now and follow the boards as they answer.
        pParam->m_bBoardsBeingConfigured = true;
        nRet = InitializeBoards(*pParam, [&pParam](int nBoard, int nResult) { TellEditor(pParam.get(), nBoard, nResult); });
        pParam->m_bBoardsBeingConfigured = false;
    }
    // Built (or failed) for good: from here on every export sees it.
    PublishParamData();
    TellEditor(pParam.get(), -1, nRet);
    if (nRet != 0) return nRet;
    StartMonitorThread();
    return 0;
}

namespace {
std::atomic<void (*)()> g_pfnEditorReleaseHook{nullptr};
}

void SetEditorReleaseHook(void (*pfnHook)()) { g_pfnEditorReleaseHook = pfnHook; }

void OnUninitDevice() {
    PrintLog("---------UninitDevice()---------");
    // Under the turn: an InitDevice on another thread clears the flag.
    const CLifecycleTurn turn;
    SetLibraryClosing(true);
    if (void (*pfnHook)() = g_pfnEditorReleaseHook.load()) pfnHook();
    ReleaseParamData();
    StopMonitorThread();
    // The writer stops with the library's other threads, after their last lines.
    StopLogWriter();
    // The host's own filter and handlers are in force again, also once it unloads the library.
    platform::removeCrashHandler();
}

int OnGetPrintHeadPhysicalInfo(int* pYDpi, int* pPrintHeadHeight, int* pNozzleNumber) {
    PrintLog("\n\r\n\r");
    const CParamDataRef pParam = AcquireParamData();
    const uint32_t nPrintHeadType = pParam ? pParam->nPrintHeadType : 0;
    const HeadFamily* pFamily = FindHeadFamily(nPrintHeadType);
    if (pFamily != nullptr) {
        PrintLog("PrintHeadType : %s", pFamily->pName);
    } else {
        PrintLog("PrintHeadType : Unknow(%d)", static_cast<int>(nPrintHeadType));
    }

    const HeadFamily& reported = pFamily != nullptr ? *pFamily : kFallbackFamily;
    if (pYDpi != nullptr) *pYDpi = reported.nYDpi;
    if (pPrintHeadHeight != nullptr) *pPrintHeadHeight = reported.nHeightUM;
    if (pNozzleNumber != nullptr) *pNozzleNumber = static_cast<int>(reported.nNozzleNumber);
    PrintLog("YDpi=%d, PrintHeadHeight=%d(%f), NozzleNumber=%d", reported.nYDpi, reported.nHeightUM,
             static_cast<double>(reported.fHeightMM), static_cast<int>(reported.nNozzleNumber));
    return pFamily != nullptr ? 0 : 1;
}

int OnGetPrintHeadCount() {
    const CParamDataRef pParam = AcquireParamData();
    return pParam ? pParam->GetPrintHeadCount() : -1;
}

int OnGetDeviceStatus() {
    const CParamDataRef pParam = AcquireParamDataForStatus();
    return pParam ? pParam->nDeviceStatus.load() : 0;
}

}  // namespace printport
