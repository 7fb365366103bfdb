// The idle cost of an initialised library: eight boards emulated by the
// emulator program in a process of its own, the library initialised in this
// one (status query, monitor and heartbeat threads), no job. Reports the CPU
// time this process uses per second of wall time, in percent of one core.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/Lifecycle.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int kBoards = 8;
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kWindowMs = 10000;

// The sample configuration's eight GH2220 boards, moved to addresses of this
// bench's own (far from the tests'), with the run log open as shipped.
std::string Config()
{
    std::string xml = testsupport::readText(testsupport::sourceDir() + "/examples/PrintParam_G5.xml");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"127.0.0.1\"", "\"127.251.0.1\""},
                                   {"\"127.0.0.1", "\"127.251.0.1"}}) {
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
    }
    return xml;
}

void BM_IdleLibraryWithEightBoards(benchmark::State& state)
{
    const std::string emulator = platform::folderOf(platform::executablePath()) + "/headboard_emulator";
    const std::string source = testsupport::sourceDir();
    testsupport::TempDir dir;
    testsupport::writeText(dir.file("PrintParam_G5.xml"), Config());
    platform::fs::createDirectory(dir.file("waveforms"));
    platform::fs::copyFile(source + "/examples/waveforms/GH2220_2bit.dat", dir.file("waveforms/GH2220_2bit.dat"));

    for (auto _ : state) {
        const uint32_t nEmulatorSeconds = (kBoards * 1500 + kSettleMs + kWindowMs) / 1000 + 2;
        platform::ProcessResult boards;
        platform::Thread emulatorThread;
        platform::ProcessOptions options;
        options.timeoutMs = (nEmulatorSeconds + 10) * 1000;
        emulatorThread.start([&] {
            boards = platform::runProcess(emulator,
                                          {"--config", dir.file("PrintParam_G5.xml"), "--seconds",
                                           std::to_string(nEmulatorSeconds)},
                                          options);
        });
        platform::sleepMs(500);
        // As InitDevice does: a new log file in the folder it creates, so the lines are really written.
        printport::StartNewLogFile();
        const int nInit = printport::InitControllerState(3, [&] { return dir.file("PrintParam_G5.xml"); });
        if (nInit != 0) {
            printport::OnUninitDevice();
            emulatorThread.join();
            state.SkipWithError(("InitDevice failed with " + std::to_string(nInit)).c_str());
            return;
        }
        platform::sleepMs(kSettleMs);
        const std::clock_t cpuStart = std::clock();
        const uint32_t wallStart = platform::tickCount();
        platform::sleepMs(kWindowMs);
        const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        const double wallSeconds = static_cast<double>(platform::tickCount() - wallStart) / 1000.0;
        printport::OnUninitDevice();
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpuSeconds / wallSeconds;
        emulatorThread.join();
    }
}
BENCHMARK(BM_IdleLibraryWithEightBoards)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
