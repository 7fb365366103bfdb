// Exports of the parameter documents. Without a controller state they give
// their no-state codes; with one they report failure, as this build neither
// produces nor applies documents, and it opens no editor.
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::AcquireParamData;
using printport::GuardExport;

namespace {
constexpr int kFailed = 10;

int NoStateOr(int nWithState) { return AcquireParamData() ? nWithState : -1; }
}  // namespace

extern "C" {

// The boards of a state are never initialised by this build, so the editor
// has nothing to work on.
int TP_OpenCfgEditor(void) { return -1; }

int Tp_GetGeneralParam(char* /*pBuffer*/, int /*nBufferSize*/) {
    return GuardExport(-1, [] { return NoStateOr(kFailed); });
}

int TP_SetGeneralParam(const char* /*pDocument*/) { return kFailed; }

int TP_GetPrintHeadList(char* /*pBuffer*/, int /*nBufferSize*/) {
    return GuardExport(-1, [] { return NoStateOr(kFailed); });
}

int TP_GetPrintHeadParam(const char* /*pHeadName*/, char* /*pBuffer*/, int /*nBufferSize*/) {
    return GuardExport(-1, [] { return NoStateOr(kFailed); });
}

int TP_SetHeadParam(const char* /*pDocument*/) { return kFailed; }

}  // extern "C"
