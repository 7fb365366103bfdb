// Exports of the parameter documents and of the configuration editor.
#include "platform/msgbox.h"
#include "printport/config/ParamDocuments.h"
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"
#include "printport/link/BoardConfig.h"

using printport::AcquireParamData;
using printport::CParamDataRef;
using printport::GuardExport;

namespace {
constexpr int kFailed = 10;

// "创建对话框失败" in the ANSI code page.
constexpr char kCreateDialogFailedGbk[] = "\xb4\xb4\xbd\xa8\xb6\xd4\xbb\xb0\xbf\xf2\xca\xa7\xb0\xdc";

// A get export: -1 without a state, else the operation's result.
template <typename Get>
int GetWithState(Get&& get) {
    return GuardExport(-1, [&] {
        const CParamDataRef pParam = AcquireParamData();
        return pParam ? get(*pParam) : -1;
    });
}

// A set export: 10 without a state or when the operation failed.
template <typename Set>
int SetWithState(Set&& set) {
    return GuardExport(kFailed, [&] {
        const CParamDataRef pParam = AcquireParamData();
        return pParam && set(*pParam) == 0 ? 0 : kFailed;
    });
}
}  // namespace

extern "C" {

// The configuration editor is not part of this build: with initialised boards
// the export takes the path of a window that cannot be created.
int TP_OpenCfgEditor(void) {
    return GuardExport(-1, [] {
        {
            // Not held across the message box.
            const CParamDataRef pParam = AcquireParamData();
            if (!pParam || !pParam->m_bInitialized.load()) return -1;
        }
        printport::PrintLog("%s, GetLastError=%d", kCreateDialogFailedGbk, 0);
        platform::messageBox(u"Error", platform::text::gbkToWide(kCreateDialogFailedGbk));
        return 0;
    });
}

int Tp_GetGeneralParam(char* pBuffer, int nBufferSize) {
    return GetWithState([&](const CParamData& param) { return GetGeneralParam(param, pBuffer, nBufferSize); });
}

int TP_SetGeneralParam(const char* pDocument) {
    return SetWithState(
        [&](CParamData& param) { return SetGeneralParam(param, pDocument, ReconfigureBoardOf(param)); });
}

int TP_GetPrintHeadList(char* pBuffer, int nBufferSize) {
    return GetWithState([&](const CParamData& param) { return GetPrintHeadList(param, pBuffer, nBufferSize); });
}

int TP_GetPrintHeadParam(const char* pHeadName, char* pBuffer, int nBufferSize) {
    return GetWithState(
        [&](const CParamData& param) { return GetPrintHeadParam(param, pHeadName, pBuffer, nBufferSize); });
}

int TP_SetHeadParam(const char* pDocument) {
    return SetWithState([&](CParamData& param) { return SetHeadParam(param, pDocument, ReconfigureBoardOf(param)); });
}

}  // extern "C"
