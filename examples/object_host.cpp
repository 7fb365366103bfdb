// A sample host of the controller object: it links nothing but the print-port
// library and uses only its two public headers.
//
//   object_host CONFIG_FILE PLANES_PATH [PRINT_HEAD_TYPE]
//
// It creates a controller with a status listener that prints one line per
// head-status document, initialises it from a document naming CONFIG_FILE,
// prints one page per head from the colour planes PLANES_PATH names (for
// "planes/label.tif": planes/label_0.tif, planes/label_1.tif, ...), spits by
// document, ends the job and releases the controller.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "printport/front/OrvanePrintPortDLL.h"
#include "printport/front/PrintController.h"

namespace {

// "<n> heads, states 1 1 ..., <first head> <temperature> C": enough to see
// the boards answer and warm up.
class SummaryListener : public CPrintControllerListener {
public:
    void OnHeadStatus(const PrintControllerChar* pszDocument) override {
        // UTF-16 either way; wchar_t on Windows.
        const std::u16string text(pszDocument, pszDocument + std::char_traits<PrintControllerChar>::length(pszDocument));
        std::string states;
        std::string first;
        int heads = 0;
        for (size_t at = text.find(u"<HeadStatus "); at != std::u16string::npos;
             at = text.find(u"<HeadStatus ", at + 1)) {
            ++heads;
            states += " " + attribute(text, at, u"Status=\"");
            if (first.empty())
                first = attribute(text, at, u"Name=\"") + " " + attribute(text, at, u"CurrentHeadTemperature=\"") + " C";
        }
        const int n = ++m_documents;
        std::printf("status #%d: %d heads, states%s, %s\n", n, heads, states.c_str(), first.c_str());
        std::fflush(stdout);
    }
    int Documents() const { return m_documents.load(); }

private:
    // The ASCII value of the attribute after position at.
    static std::string attribute(const std::u16string& text, size_t at, const std::u16string& name) {
        const size_t start = text.find(name, at);
        if (start == std::u16string::npos) return "?";
        std::string value;
        for (size_t i = start + name.size(); i < text.size() && text[i] != u'"'; ++i)
            value += text[i] < 128 ? static_cast<char>(text[i]) : '?';
        return value;
    }
    std::atomic<int> m_documents{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: object_host CONFIG_FILE PLANES_PATH [PRINT_HEAD_TYPE]\n");
        return 2;
    }
    const std::string headType = argc > 3 ? argv[3] : "3";
    SummaryListener listener;
    CPrintControllerBase* pController = getPrintController();
    if (pController == nullptr) {
        std::fprintf(stderr, "no controller object\n");
        return 1;
    }

    const std::string init = std::string("<Init><ConfigFile DeviceConfigPath=\"") + argv[1] + "\" PrintHeadType=\"" +
                             headType + "\"/></Init>";
    const int initResult = pController->Initialize(init.c_str(), &listener);
    std::printf("Initialize: %d, device status %d\n", initResult, pController->GetDeviceStatus());
    if (initResult != 0) {
        delete pController;
        return 1;
    }
    while (listener.Documents() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const int jobResult = pController->PrintFromImageFiles(argv[2]);
    std::printf("PrintFromImageFiles(%s): %d, device status %d\n", argv[2], jobResult, pController->GetDeviceStatus());
    const int spitResult = pController->SpitByDocument(
        "<Spit><SpitParam SplitHz=\"1000\" SpitTime=\"0.5\" SpitGrayLevel=\"1\" SpitType=\"1\" Color=\"-1\"/></Spit>");
    std::printf("SpitByDocument (500 drops at 1000 Hz on every head): %d\n", spitResult);
    std::printf("StopSpit: %d\n", pController->StopSpit());
    if (jobResult == 0) {
        const int endResult = pController->EndJob();
        std::printf("EndJob: %d, pages printed by every board: %d\n", endResult, pController->GetPrintedPages());
    }
    delete pController;
    std::printf("controller released after %d status documents\n", listener.Documents());
    return jobResult == 0 ? 0 : 1;
}
