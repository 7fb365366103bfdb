// A host that links nothing but the installed library and its two headers.
#include <cstdio>

#include "OrvanePrintPortDLL.h"
#include "PrintController.h"

int main() {
    if (GetPrintHeadCount() != -1 || GetDeviceStatus() != 0) {
        std::puts("unexpected state before InitDevice");
        return 1;
    }
    CPrintControllerBase* pController = getPrintController();
    if (pController == nullptr || pController->GetReservedConstant() != 2 || pController->Reserved13() != 0 ||
        pController->PrintFromImageFiles(nullptr) != -1) {
        std::puts("controller object");
        return 1;
    }
    delete pController;
    std::puts("host OK");
    return 0;
}
