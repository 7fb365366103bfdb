// Loads the print-port library at the path of the first argument, initialises
// it (which arms its crash dump) and dies of an invalid write, in the current
// folder, where the dump is to be written.
#include <cstdio>
#include <string>

#include "platform/dynlib.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

int* volatile g_nowhere = nullptr;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string error;
    const auto library = platform::DynamicLibrary::open(argv[1], &error);
    const auto initDevice = library ? reinterpret_cast<decltype(&InitDevice)>(library->symbol("InitDevice")) : nullptr;
    if (initDevice == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
        return 3;
    }
    initDevice(nullptr, nullptr, 1);
    *g_nowhere = 0;
    return 0;
}
