// Loads the print-port library at the path of the first argument, initialises
// it (which arms its crash dump), logs a burst of lines (most of them still
// pending in the run log's writer) and dies of an invalid write, in the
// current folder, where the dump is to be written. A second argument makes it
// a host that first lets the library go again:
//   uninit-free        UninitDevice, unload, then the invalid write
//   free               unload without UninitDevice, then the invalid write
//   uninit-free-abort  UninitDevice, unload, then abort()
//   own-handler        arms a crash dump of its own ("host-...") after
//                      InitDevice, then as uninit-free
// With "-" for the path the host does the same without any library: how it
// ends on its own.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/crash.h"
#include "platform/dynlib.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

int* volatile g_nowhere = nullptr;
// Each call logs three lines; the test counts them.
constexpr int kLoggedCalls = 200;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const std::string mode = argc == 3 ? argv[2] : "";
    if (std::string(argv[1]) != "-") {
        std::string error;
        auto library = platform::DynamicLibrary::open(argv[1], &error);
        const auto initDevice =
            library ? reinterpret_cast<decltype(&InitDevice)>(library->symbol("InitDevice")) : nullptr;
        const auto uninitDevice =
            library ? reinterpret_cast<decltype(&UninitDevice)>(library->symbol("UninitDevice")) : nullptr;
        if (initDevice == nullptr || uninitDevice == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
            return 4;  // abort's code is 3 on Windows
        }
        initDevice(nullptr, nullptr, 1);
        if (mode.empty()) {
            const auto physicalInfo =
                reinterpret_cast<decltype(&GetPrintHeadPhysicalInfo)>(library->symbol("GetPrintHeadPhysicalInfo"));
            if (physicalInfo == nullptr) return 4;
            for (int i = 0; i < kLoggedCalls; ++i) physicalInfo(nullptr, nullptr, nullptr);
        }
        if (mode == "own-handler") platform::installCrashHandler("host");
        if (!mode.empty() && mode != "free") uninitDevice();
        if (mode.empty()) (void)library.release();  // still loaded when the process dies
    } else if (mode == "own-handler") {
        platform::installCrashHandler("host");
    }
    if (mode == "uninit-free-abort") std::abort();
    *g_nowhere = 0;
    return 0;
}
