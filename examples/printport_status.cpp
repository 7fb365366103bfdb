// A small host program: initialises the unit through the exported interface
// (loaded by name, like a real host) and prints what the library reads from
// every head board.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/thread.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

// Loads the print port library by name, resolves the exports it needs, then initialises the unit,
// queries it and uninitialises it. The per-head queries fill parallel arrays sized by the reported
// head count, and one index is printed as one head across all of them. Exit code 1 means the
// library or an export is missing, 2 that InitDevice returned nonzero, 0 success.
template <typename Fn>
Fn bind(const platform::DynamicLibrary& library, const char* name) {
    // The pointer type comes from the header's declaration, so nothing here checks that the loaded
    // library was built with the same signature.
    auto fn = reinterpret_cast<Fn>(library.symbol(name));
    if (!fn) std::fprintf(stderr, "missing export %s\n", name);
    return fn;
}

// Ends at the first zero or at size, so a serial number that fills its whole field needs no
// terminator. Bytes outside 32..126 become dots: 41 07 42 00 gives "A.B".
std::string text(const unsigned char* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && bytes[i] != 0; ++i) out += (bytes[i] >= 32 && bytes[i] < 127) ? char(bytes[i]) : '.';
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int headType = argc > 1 ? std::stoi(argv[1]) : 3;
    const unsigned waitMs = argc > 2 ? unsigned(std::stoul(argv[2])) : 500;

    std::string error;
    auto library = platform::DynamicLibrary::open("OrvanePrintPortDLL.dll", &error);
    if (!library) {
        std::fprintf(stderr, "cannot load OrvanePrintPortDLL: %s\n", error.c_str());
        return 1;
    }
    auto initDevice = bind<decltype(&InitDevice)>(*library, "InitDevice");
    auto uninitDevice = bind<decltype(&UninitDevice)>(*library, "UninitDevice");
    auto headCount = bind<decltype(&GetPrintHeadCount)>(*library, "GetPrintHeadCount");
    auto deviceStatus = bind<decltype(&GetDeviceStatus)>(*library, "GetDeviceStatus");
    auto physicalInfo = bind<decltype(&GetPrintHeadPhysicalInfo)>(*library, "GetPrintHeadPhysicalInfo");
    auto headTemp = bind<decltype(&TP_GetPrintHeadTemp)>(*library, "TP_GetPrintHeadTemp");
    auto chipTemp = bind<decltype(&TP_GetChipTemprature)>(*library, "TP_GetChipTemprature");
    auto firmware = bind<decltype(&GetFirmwareVersion)>(*library, "GetFirmwareVersion");
    auto boardSn = bind<decltype(&GetBoardSN)>(*library, "GetBoardSN");
    auto headSn = bind<decltype(&GetPrintHeadSN)>(*library, "GetPrintHeadSN");
    auto errorCodes = bind<decltype(&GetBoardErrorCode)>(*library, "GetBoardErrorCode");
    auto grayBits = bind<decltype(&GetModuleGrayBits)>(*library, "GetModuleGrayBits");
    // Tested only after all the binds, so one run reports each missing export instead of stopping
    // at the first.
    if (!initDevice || !uninitDevice || !headCount || !deviceStatus || !physicalInfo || !headTemp || !chipTemp ||
        !firmware || !boardSn || !headSn || !errorCodes || !grayBits)
        return 1;

    const int result = initDevice(nullptr, nullptr, headType);
    std::printf("InitDevice(0, 0, %d) = %d, device status %d\n", headType, result, deviceStatus());
    int dpi = 0, height = 0, nozzles = 0;
    physicalInfo(&dpi, &height, &nozzles);
    const int count = headCount();
    std::printf("heads: %d, %d dpi, head height %d um, %d nozzles\n", count, dpi, height, nozzles);
    // A positive count also keeps the conversions to size_t and unsigned below from wrapping.
    if (result == 0 && count > 0) {
        platform::sleepMs(waitMs);  // let the status poll refresh the cache
        const auto n = static_cast<std::size_t>(count);
        std::vector<float> temps(n), chips(n);
        std::vector<unsigned short> versions(n);
        std::vector<std::array<unsigned char, 32>> boardSns(n);
        std::vector<std::array<unsigned char, 12>> headSns(n);
        std::vector<unsigned int> codes(n);
        headTemp(temps.data(), count);
        chipTemp(chips.data(), count);
        firmware(versions.data(), unsigned(count));
        // The vector holds its 32-byte arrays back to back, which is the row layout the export's
        // parameter type expects.
        boardSn(reinterpret_cast<unsigned char(*)[32]>(boardSns.data()), unsigned(count));
        headSn(reinterpret_cast<unsigned char(*)[12]>(headSns.data()), unsigned(count));
        errorCodes(codes.data(), unsigned(count));
        for (std::size_t i = 0; i < n; ++i) {
            std::printf("head %d: firmware 0x%04X, board SN %s, head SN %s, head %.1f C, chip %.1f C, gray bits %d, "
                        "error code %u\n",
                        static_cast<int>(i), versions[i], text(boardSns[i].data(), 32).c_str(),
                        text(headSns[i].data(), 12).c_str(), temps[i], chips[i], grayBits(static_cast<int>(i)), codes[i]);
        }
        std::printf("device status %d\n", deviceStatus());
    }
    // Runs after a failed InitDevice too. It must come before main returns, because destroying
    // library unloads the code these pointers refer to.
    uninitDevice();
    return result == 0 ? 0 : 2;
}
