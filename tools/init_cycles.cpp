// init_cycles: InitDevice / UninitDevice, N times (default 1000), against
// emulated boards in this process, through the deployed library loaded by
// name. Reports what the process holds more at the end than after ten
// warm-up cycles: heap bytes in use, threads, sockets and other handles (all should
// be 0). Exit code 0 when nothing leaked and every InitDevice returned 0.
//
//   init_cycles [--cycles N] [--boards B] [--folder DIR] [--unload]
//
// --unload loads the library for every cycle and unloads it afterwards, as a
// host's LoadLibrary / FreeLibrary does; the two calls then run on a thread of
// their own that ends before the unload, so no per-thread data of the library
// keeps it loaded.
//
// DIR (default: "init_cycles_run" in the current folder) receives a copy of
// the library, its configuration and the sample waveform; the run log goes there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

constexpr uint16_t kBoardPort = 5000;

std::string BoardAddress(int n) { return "127.77.0." + std::to_string(10 + n); }

std::string ConfigXml(int nBoards) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PrintController>\n"
                      "\t<SystemConfig Name=\"System\" EncoderResolution=\"10583\" TimeOut=\"50\" "
                      "QueryStatusInterval=\"50\" bOpenLog=\"true\" >\n"
                      "\t\t<Waveforms>\n\t\t\t<Waveform WaveName=\"GH2220_2bit\" WaveId=\"1\" ColorPane=\"0\" "
                      "WaveformFile=\"waveforms/GH2220_2bit.dat\" />\n\t\t</Waveforms>\n";
    for (int i = 0; i < nBoards; ++i) {
        const std::string n = std::to_string(i + 1);
        xml += "\t\t<PrintHeader Name=\"Head" + n + "\" ColorPane=\"0\" Xdpi=\"600\" Ydpi=\"600\" IsEnable=\"true\" >\n"
               "\t\t\t<NetParam LocalAddress=\"127.77.0.1\" LocalPort=\"" + std::to_string(6000 + i) +
               "\" RemoteAddress=\"" + BoardAddress(i) + "\" RemotePort=\"" + std::to_string(kBoardPort) +
               "\" CheckConnect=\"true\" />\n"
               "\t\t\t<PrintNozzleBank Name=\"A\" IsEnable=\"true\" ColorPane=\"0\" DrivePowerVoltage=\"20.0\" "
               "XLocalMMTarget=\"0.000000\" XOffset=\"0\" WaveId=\"1\" />\n\t\t</PrintHeader>\n";
    }
    return xml + " \t</SystemConfig>\n</PrintController>\n";
}

int Usage() {
    std::fprintf(stderr, "usage: init_cycles [--cycles N] [--boards B] [--folder DIR] [--unload]\n");
    return 2;
}

void Print(const char* pWhat, const platform::ResourceCounts& c) {
    std::printf("%s: heap %lld bytes, %lld threads, %lld sockets, %lld handles, %lld TLS slots\n", pWhat,
                static_cast<long long>(c.heapBytesInUse), static_cast<long long>(c.threads),
                static_cast<long long>(c.sockets), static_cast<long long>(c.handles),
                static_cast<long long>(c.tlsSlots));
}

}  // namespace

int main(int argc, char** argv) {
    int nCycles = 1000;
    int nBoards = 1;
    std::string folder;
    bool bUnload = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--unload") {
            bUnload = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (flag == "--cycles") {
            nCycles = std::atoi(value.c_str());
        } else if (flag == "--boards") {
            nBoards = std::atoi(value.c_str());
        } else if (flag == "--folder") {
            folder = value;
        } else {
            return Usage();
        }
    }
    if (nCycles < 1 || nBoards < 1 || nBoards > 8) return Usage();

    const std::string bin = platform::folderOf(platform::executablePath());
    if (folder.empty()) folder = platform::fs::currentDirectory() + "/init_cycles_run";
    platform::fs::createDirectories(folder + "/waveforms");
    if (!platform::fs::copyFile(bin + "/libOrvanePrintPortDLL.so", folder + "/libOrvanePrintPortDLL.so") ||
        !platform::fs::copyFile(bin + "/waveforms/GH2220_2bit.dat", folder + "/waveforms/GH2220_2bit.dat") ||
        !platform::fs::writeFile(folder + "/PrintParam_G5.xml", ConfigXml(nBoards)) ||
        !platform::fs::setCurrentDirectory(folder)) {
        std::fprintf(stderr, "init_cycles: cannot prepare %s\n", folder.c_str());
        return 1;
    }

    std::vector<emulator::ConfiguredBoard> configured;
    for (int i = 0; i < nBoards; ++i) configured.push_back({"Head" + std::to_string(i + 1), BoardAddress(i), kBoardPort});
    emulator::Emulator boards(configured);
    // The boards keep no request log, so their memory stays as it is.
    boards.forEach([](emulator::BoardServer& board) { board.setRequestLogLimit(0); });
    if (!boards.start()) {
        std::fprintf(stderr, "init_cycles: %s\n", boards.error().c_str());
        return 1;
    }
    const std::string libraryPath = folder + "/libOrvanePrintPortDLL.so";
    std::string error;
    std::unique_ptr<platform::DynamicLibrary> library;
    decltype(&InitDevice) initDevice = nullptr;
    decltype(&UninitDevice) uninitDevice = nullptr;
    const auto load = [&] {
        library = platform::DynamicLibrary::open(libraryPath, &error);
        if (!library) return false;
        initDevice = reinterpret_cast<decltype(&InitDevice)>(library->symbol("InitDevice"));
        uninitDevice = reinterpret_cast<decltype(&UninitDevice)>(library->symbol("UninitDevice"));
        return initDevice != nullptr && uninitDevice != nullptr;
    };
    const auto cannotLoad = [&] {
        std::fprintf(stderr, "init_cycles: cannot load the library: %s\n", error.c_str());
        return 1;
    };
    if (!bUnload && !load()) return cannotLoad();

    int nFailed = 0;
    const auto initAndUninit = [&] {
        nFailed += initDevice(nullptr, nullptr, 3) != 0;
        uninitDevice();
    };
    const auto cycle = [&] {
        if (!bUnload) {
            initAndUninit();
            return true;
        }
        if (!load()) return false;
        platform::Thread host;
        host.start(initAndUninit);
        host.join();
        library.reset();
        return true;
    };
    // The first cycles set up what the library and the C library keep for good
    // (run-log state, crash handler, the heap's per-thread caches).
    const int nWarmUp = std::min(10, nCycles / 2);
    for (int n = 0; n < nWarmUp; ++n)
        if (!cycle()) return cannotLoad();
    const platform::ResourceCounts before = platform::currentResourceCounts();
    for (int n = nWarmUp; n < nCycles; ++n) {
        if (!cycle()) return cannotLoad();
        if (n % 100 == 0) std::printf("%d cycles\n", n), std::fflush(stdout);
    }
    const platform::ResourceCounts after = platform::currentResourceCounts();

    Print("after the warm-up cycles", before);
    Print("after the last cycle", after);
    const long long nHeap = after.heapBytesInUse - before.heapBytesInUse;
    const long long nThreads = after.threads - before.threads;
    const long long nSockets = after.sockets - before.sockets;
    const long long nHandles = after.handles - before.handles;
    const long long nTlsSlots = after.tlsSlots - before.tlsSlots;
    std::printf("%d InitDevice/UninitDevice cycles%s with %d boards: %d InitDevice failed; leaked %lld heap bytes, "
                "%lld threads, %lld sockets, %lld handles, %lld TLS slots\n",
                nCycles, bUnload ? " (each with its own load and unload)" : "", nBoards, nFailed, nHeap, nThreads,
                nSockets, nHandles, nTlsSlots);
    return nFailed == 0 && nHeap <= 0 && nThreads == 0 && nSockets == 0 && nHandles == 0 && nTlsSlots == 0 ? 0 : 1;
}
