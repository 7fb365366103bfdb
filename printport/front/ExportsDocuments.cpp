// Exports of the parameter documents.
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

// A get export: -1 without a state, else the operation's result.
template <typename Get>
int GetWithState(Get&& get) {
    // An exception and a missing state both give -1. In either case the host must not rely on the
    // buffer; without a state it is not written at all.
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
        // The && keeps the operation from running on an empty reference. Its detailed code is
        // lost: a result of 2 reaches the host as 10.
        return pParam && set(*pParam) == 0 ? 0 : kFailed;
    });
}
}  // namespace

extern "C" {

int Tp_GetGeneralParam(char* pBuffer, int nBufferSize) {
    return GetWithState([&](const CParamData& param) { return GetGeneralParam(param, pBuffer, nBufferSize); });
}

int TP_SetGeneralParam(const char* pDocument) {
    // The reconfigure function is taken from the same state that is being changed, so new settings
    // go to that state's boards.
    return SetWithState(
        [&](CParamData& param) { return SetGeneralParam(param, pDocument, ReconfigureBoardOf(param)); });
}

int TP_GetPrintHeadList(char* pBuffer, int nBufferSize) {
    return GetWithState([&](const CParamData& param) { return GetPrintHeadList(param, pBuffer, nBufferSize); });
}

// The head is picked by name, not by index as in the board exports.
int TP_GetPrintHeadParam(const char* pHeadName, char* pBuffer, int nBufferSize) {
    return GetWithState(
        [&](const CParamData& param) { return GetPrintHeadParam(param, pHeadName, pBuffer, nBufferSize); });
}

int TP_SetHeadParam(const char* pDocument) {
    return SetWithState([&](CParamData& param) { return SetHeadParam(param, pDocument, ReconfigureBoardOf(param)); });
}

}  // extern "C"
