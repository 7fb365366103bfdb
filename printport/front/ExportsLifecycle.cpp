// Exports of the library lifecycle.
#include "printport/front/CPrintController.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/Lifecycle.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::GuardExport;

extern "C" {

// Both initialisation exports run the same routine and differ only in the name they hand it. The
// two pointers are accepted and ignored, so a host may pass null.
int InitDevice(void* /*pReserved1*/, void* /*pReserved2*/, int PrintHeadType) {
    return GuardExport(1, [&] { return printport::OnInitDevice("InitDevice", PrintHeadType); });
}

int InitDev_WithOutDlg(void* /*pReserved1*/, void* /*pReserved2*/, int PrintHeadType) {
    return GuardExport(1, [&] { return printport::OnInitDevice("InitDev_WithOutDlg", PrintHeadType); });
}

void UninitDevice(void) {
    // Exceptions are swallowed and there is no result, so the host cannot learn of a failed
    // teardown.
    GuardExport([] { printport::OnUninitDevice(); });
}

int GetPrintHeadCount(void) {
    return GuardExport(-1, [] { return printport::OnGetPrintHeadCount(); });
}

int GetPrintHeadPhysicalInfo(int* pYDpi, int* pPrintHeadHeight, int* pNozzleNumber) {
    return GuardExport(1, [&] { return printport::OnGetPrintHeadPhysicalInfo(pYDpi, pPrintHeadHeight, pNozzleNumber); });
}

int GetDeviceStatus(void) {
    return GuardExport(0, [] { return printport::OnGetDeviceStatus(); });
}

int SetCallBackFunc_GetBoardErrorCode(PfnBoardErrorCodeCallback callback) {
    return GuardExport(0, [&] {
        printport::SetBoardErrorCodeCallback(callback);
        return 0;
    });
}

// The host releases the object with delete (its virtual destructor).
CPrintControllerBase* getPrintController(void) {
    // The cast fixes the guard's result type; a bare nullptr would deduce a type the object
    // pointer does not convert to. Every call makes a new object with its own state, and a failed
    // allocation returns null, which the host must test for.
    return GuardExport(static_cast<CPrintControllerBase*>(nullptr),
                       [] { return static_cast<CPrintControllerBase*>(new printport::CPrintController()); });
}

}  // extern "C"
