// A controller object printing one page per colour plane from image files.
#include <cstdio>

#include "printport/front/OrvanePrintPortDLL.h"
#include "printport/front/PrintController.h"

namespace {

class StatusPrinter : public CPrintControllerListener {
public:
    // Called on the object's query thread once per poll cycle; the document is UTF-16.
    void OnHeadStatus(const PrintControllerChar* pszDocument) override {
        size_t nLength = 0;
        while (pszDocument[nLength] != 0) ++nLength;
        std::printf("head status, %lu characters\n", static_cast<unsigned long>(nLength));
    }
};

}  // namespace

int ExampleController(const char* pszConfigPath, const char* pszImage) {
    char szInit[2300];
    std::snprintf(szInit, sizeof szInit,
                  "<Init><ConfigFile DeviceConfigPath=\"%s\" PrintHeadType=\"3\"/></Init>", pszConfigPath);
    StatusPrinter listener;  // must outlive the object
    CPrintControllerBase* pController = getPrintController();
    if (!pController) return -1;
    int nResult = pController->Initialize(szInit, &listener);
    if (nResult == 0) nResult = pController->PrintFromImageFiles(pszImage);  // reads <name>_<colour>.tif
    if (nResult == 0) nResult = pController->EndJob();
    delete pController;  // stops its threads; no listener call after this
    return nResult;
}
