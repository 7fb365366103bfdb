#include "printport/front/Library.h"

#include <memory>
#include <utility>

#include "printport/diag/RunLog.h"
#include "printport/front/BoardInit.h"

namespace printport {

std::atomic<bool> bLibraryClosing{false};

namespace {
// The owner of the state; g_pParamData is the lock-free view the exports and
// the library's threads read.
std::unique_ptr<CParamData> g_pOwnedParamData;
std::atomic<CParamData*> g_pParamData{nullptr};
std::atomic<PfnBoardErrorCodeCallback> g_pfnBoardErrorCode{nullptr};
}  // namespace

CParamData* CurrentParamData() { return g_pParamData.load(); }

CParamData* CreateParamData() {
    ReleaseParamData();
    std::unique_ptr<CParamData> pNew;
    try {
        pNew = std::make_unique<CParamData>();
    } catch (...) {
        return nullptr;
    }
    g_pOwnedParamData = std::move(pNew);
    g_pParamData.store(g_pOwnedParamData.get());
    return g_pOwnedParamData.get();
}

void ReleaseParamData() {
    g_pParamData.store(nullptr);
    std::unique_ptr<CParamData> pOld = std::move(g_pOwnedParamData);
    if (pOld) StopStatusThreads(*pOld);
}

void SetBoardErrorCodeCallback(PfnBoardErrorCodeCallback callback) {
    if (callback == nullptr) return;
    g_pfnBoardErrorCode.store(callback);
    PrintLog("SetCallBackFunc_GetBoardErrorCode()");
}

PfnBoardErrorCodeCallback BoardErrorCodeCallback() { return g_pfnBoardErrorCode.load(); }

}  // namespace printport
