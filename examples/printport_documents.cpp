// A small host program for the parameter documents: initialises the unit
// through the exported interface (loaded by name, like a real host), prints
// the general and head documents, raises the first head's target temperature
// by one degree and sets the document back.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

// Works on the parameter documents as plain text: attribute() reads a value and withAttribute()
// replaces one, with no XML parser. main() binds the exports it needs, reads each document through
// one shared buffer, and compares what the library reports after a change and after the restore.
// Once initDevice has been called, every way out passes through uninitDevice.
template <typename Fn>
Fn bind(const platform::DynamicLibrary& library, const char* name) {
    auto fn = reinterpret_cast<Fn>(library.symbol(name));
    // A missing export is reported here but stops nothing yet, so main() can list all missing
    // names before it gives up.
    if (!fn) std::fprintf(stderr, "missing export %s\n", name);
    return fn;
}

// The text of attribute name in the first element that has it; empty when none.
std::string attribute(const std::string& document, const std::string& name) {
    // The leading space and the =" keep "Name" from matching inside a longer attribute such as
    // HeadName.
    const std::string key = " " + name + "=\"";
    const size_t at = document.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    // In <Head Name="H1"> the key is found at 5, the value starts at 12 and the closing quote is
    // at 14, so 2 characters are taken.
    return document.substr(from, document.find('"', from) - from);
}

// Works on its own copy, so the caller's document stays as read and can be sent back later.
// Without the attribute the text comes back unchanged. The value goes in as it is, with no XML
// escaping.
std::string withAttribute(std::string document, const std::string& name, const std::string& value) {
    const std::string key = " " + name + "=\"";
    const size_t at = document.find(key);
    if (at == std::string::npos) return document;
    const size_t from = at + key.size();
    return document.replace(from, document.find('"', from) - from, value);
}

}  // namespace

int main(int argc, char** argv) {
    const int headType = argc > 1 ? std::atoi(argv[1]) : 3;

    std::string error;
    auto library = platform::DynamicLibrary::open("OrvanePrintPortDLL.dll", &error);
    if (!library) {
        std::fprintf(stderr, "cannot load OrvanePrintPortDLL: %s\n", error.c_str());
        return 1;
    }
    auto initDevice = bind<decltype(&InitDevice)>(*library, "InitDevice");
    auto uninitDevice = bind<decltype(&UninitDevice)>(*library, "UninitDevice");
    auto getGeneral = bind<decltype(&Tp_GetGeneralParam)>(*library, "Tp_GetGeneralParam");
    auto setGeneral = bind<decltype(&TP_SetGeneralParam)>(*library, "TP_SetGeneralParam");
    auto getHeadList = bind<decltype(&TP_GetPrintHeadList)>(*library, "TP_GetPrintHeadList");
    auto getHead = bind<decltype(&TP_GetPrintHeadParam)>(*library, "TP_GetPrintHeadParam");
    auto setHead = bind<decltype(&TP_SetHeadParam)>(*library, "TP_SetHeadParam");
    if (!initDevice || !uninitDevice || !getGeneral || !setGeneral || !getHeadList || !getHead || !setHead) return 1;

    const int init = initDevice(nullptr, nullptr, headType);
    std::printf("InitDevice(0, 0, %d) = %d\n", headType, init);
    if (init != 0) {
        uninitDevice();
        return 1;
    }
    std::vector<char> buffer(64 * 1024);
    const int size = static_cast<int>(buffer.size());
    // Copies the text out of the shared buffer before the next call overwrites it. A non-zero
    // result gives an empty string, which attribute() then treats as having no attributes.
    auto document = [&](int result) { return result == 0 ? std::string(buffer.data()) : std::string(); };

    const std::string general = document(getGeneral(buffer.data(), size));
    std::printf("Tp_GetGeneralParam:\n  %s\n", general.c_str());
    // Sent back unchanged it counts as no change: nothing goes to the boards.
    std::printf("TP_SetGeneralParam(unchanged) = %d\n", setGeneral(general.c_str()));

    const std::string list = document(getHeadList(buffer.data(), size));
    std::printf("TP_GetPrintHeadList:\n  %s\n", list.c_str());
    const std::string name = attribute(list, "Name");
    const std::string head = document(getHead(name.c_str(), buffer.data(), size));
    std::printf("TP_GetPrintHeadParam(%s):\n  %s\n", name.c_str(), head.c_str());
    const std::string before = attribute(head, "TargetTemperature");
    // Leaves before anything was changed, so there is nothing to restore. An empty value means the
    // read failed or the attribute is missing or blank.
    if (before.empty()) {
        uninitDevice();
        return 1;
    }
    char raised[32];
    // One decimal place: "40" becomes "41.0". The check below compares text, so a head reporting
    // "41.00" would count as a failure.
    std::snprintf(raised, sizeof raised, "%.1f", std::atof(before.c_str()) + 1.0);

    int failures = 0;
    const int changed = setHead(withAttribute(head, "TargetTemperature", raised).c_str());
    const std::string now = attribute(document(getHead(name.c_str(), buffer.data(), size)), "TargetTemperature");
    std::printf("TP_SetHeadParam(TargetTemperature %s -> %s) = %d, the head now reports %s\n", before.c_str(), raised,
                changed, now.c_str());
    failures += changed != 0 || now != raised;

    // Sent even if the change failed, and with the whole document, so the head isn't left with the
    // raised value by an early exit.
    const int restored = setHead(head.c_str());
    const std::string after = document(getHead(name.c_str(), buffer.data(), size));
    std::printf("TP_SetHeadParam(the document as read) = %d, TargetTemperature %s, document %s\n", restored,
                attribute(after, "TargetTemperature").c_str(), after == head ? "as before" : "differs");
    // Compares the complete document, so a side effect on another attribute counts as a failure
    // too.
    failures += restored != 0 || after != head;

    uninitDevice();
    return failures == 0 ? 0 : 1;
}
