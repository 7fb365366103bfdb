// The idle cost of an initialised library beside a plain poller that sends
// the same status requests at the same cadence, measured in one run. Eight
// boards are emulated in this process; only the CPU time of the threads the
// library (or the poller) starts is counted, the emulator's threads are not.
// Each round measures the library, then the poller; the figures are medians
// over the rounds. The library's busiest thread is its status query thread,
// the poller's counterpart (the monitor and heartbeat threads have none).
// PRINTPORT_IDLE_WINDOW_S sets the length of each window (default 10 s),
// PRINTPORT_IDLE_ROUNDS the number of rounds (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "emulator/BoardConfig.h"
#include "emulator/Emulator.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "printport/diag/RunLog.h"
#include "printport/front/Lifecycle.h"
#include "printport/link/BoardProtocol.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kQueryCycleMs = 50;        // the query thread's pause between passes
constexpr uint32_t kReplyWaitMs = 50;         // the link's wait for a reply
constexpr uint8_t kQueryStatus = 0x04;

int PositiveFromEnvironment(const char* pName, int nDefault) {
    const char* pText = std::getenv(pName);
    const int nValue = pText != nullptr ? std::atoi(pText) : 0;
    return nValue > 0 ? nValue : nDefault;
}

// The sample configuration's eight boards, moved to this process's own addresses.
std::string Config() {
    std::string xml = testsupport::readText(testsupport::sourceDir() + "/examples/PrintParam_G5.xml");
    const std::string prefix = testsupport::loopbackPrefix();
    for (size_t at = xml.find("\"127.0.0."); at != std::string::npos; at = xml.find("\"127.0.0.", at + 1))
        xml.replace(at + 1, 8, prefix);
    return xml;
}

uint64_t StatusRequests(const emulator::Emulator& boards) {
    uint64_t n = 0;
    for (size_t i = 0; i < boards.size(); ++i) {
        const auto counters = boards.board(i).counters();
        const auto it = counters.byCommand.find(kQueryStatus);
        n += it == counters.byCommand.end() ? 0 : it->second;
    }
    return n;
}

// CPU time so far of each thread that is not in `known`, in nanoseconds.
std::map<uint32_t, uint64_t> CpuOfOthers(const std::set<uint32_t>& known) {
    std::map<uint32_t, uint64_t> cpu;
    for (const platform::ThreadCpu& t : platform::threadCpuTimes())
        if (known.count(t.threadId) == 0) cpu[t.threadId] = t.cpuNanoseconds;
    return cpu;
}

std::set<uint32_t> ThreadsNow() {
    std::set<uint32_t> ids;
    for (const platform::ThreadCpu& t : platform::threadCpuTimes()) ids.insert(t.threadId);
    return ids;
}

struct Window {
    double cpuPercent = 0;
    double busiestThreadCpuPercent = 0;
    double requestsPerSecond = 0;
};

// Measures what the threads started after `known` use over one window.
Window Measure(const std::set<uint32_t>& known, const emulator::Emulator& boards, uint32_t windowMs) {
    const std::map<uint32_t, uint64_t> cpuStart = CpuOfOthers(known);
    const uint64_t requestsStart = StatusRequests(boards);
    const uint32_t wallStart = platform::tickCount();
    platform::sleepMs(windowMs);
    const double wallNs = static_cast<double>(platform::tickCount() - wallStart) * 1e6;
    const uint64_t requestsEnd = StatusRequests(boards);
    uint64_t nTotal = 0;
    uint64_t nBusiest = 0;
    for (const auto& [id, ns] : CpuOfOthers(known)) {
        const auto start = cpuStart.find(id);
        const uint64_t nUsed = ns - (start == cpuStart.end() ? 0 : start->second);
        nTotal += nUsed;
        nBusiest = std::max(nBusiest, nUsed);
    }
    Window w;
    w.cpuPercent = 100.0 * static_cast<double>(nTotal) / wallNs;
    w.busiestThreadCpuPercent = 100.0 * static_cast<double>(nBusiest) / wallNs;
    w.requestsPerSecond = static_cast<double>(requestsEnd - requestsStart) * 1e9 / wallNs;
    return w;
}

// The plain poller: one thread, one socket per board, the link's status
// request to every board in turn, each reply awaited, then the query
// thread's pause.
class PlainPoller {
public:
    explicit PlainPoller(const std::vector<emulator::ConfiguredBoard>& boards) {
        for (const auto& board : boards) {
            platform::UdpEndpoint remote;
            platform::parseIPv4(board.address, remote.address);
            remote.port = board.port;
            platform::UdpSocket socket;
            platform::UdpEndpoint local;
            platform::parseIPv4(testsupport::loopbackAddress(1), local.address);
            if (!socket.open() || !socket.bind(local)) continue;
            m_links.push_back({std::move(socket), remote});
        }
        m_thread.start([this] { Run(); });
    }
    ~PlainPoller() {
        m_bStop = true;
        m_thread.join();
    }

private:
    void Run() {
        const std::vector<uint8_t> request = BuildSimpleRequest(BoardCmd_QueryStatus);
        std::vector<uint8_t> reply(2048);
        while (!m_bStop.load()) {
            for (auto& link : m_links) {
                link.socket.sendTo(request.data(), request.size(), link.remote);
                if (link.socket.waitReadable(kReplyWaitMs * 1000) == platform::UdpSocket::Wait::Readable)
                    link.socket.receiveFrom(reply.data(), reply.size());
            }
            platform::sleepMs(kQueryCycleMs);
        }
    }

    struct Link {
        platform::UdpSocket socket;
        platform::UdpEndpoint remote;
    };
    std::vector<Link> m_links;
    std::atomic<bool> m_bStop{false};
    platform::Thread m_thread;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_IdleLibraryBesidePlainPoller(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::string xml = Config();
    testsupport::writeText(dir.file("PrintParam_G5.xml"), xml);
    platform::fs::createDirectory(dir.file("waveforms"));
    platform::fs::copyFile(testsupport::sourceDir() + "/examples/waveforms/GH2220_2bit.dat",
                           dir.file("waveforms/GH2220_2bit.dat"));
    std::vector<emulator::ConfiguredBoard> configured;
    std::string error;
    if (!emulator::parseConfiguredBoards(xml, configured, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    emulator::Emulator boards(configured);
    if (!boards.start()) {
        state.SkipWithError(boards.error().c_str());
        return;
    }
    const uint32_t windowMs = static_cast<uint32_t>(PositiveFromEnvironment("PRINTPORT_IDLE_WINDOW_S", 10)) * 1000u;
    const int nRounds = PositiveFromEnvironment("PRINTPORT_IDLE_ROUNDS", 5);

    for (auto _ : state) {
        std::vector<double> library, poller, libraryRate, pollerRate, ratio, queryThread, queryRatio;
        for (int nRound = 0; nRound < nRounds; ++nRound) {
            const std::set<uint32_t> known = ThreadsNow();
            // As InitDevice does: a new log file in the folder it creates, so the lines are really written.
            printport::StartNewLogFile();
            const int nInit = printport::InitControllerState(3, [&] { return dir.file("PrintParam_G5.xml"); });
            if (nInit != 0) {
                printport::OnUninitDevice();
                state.SkipWithError(("InitDevice failed with " + std::to_string(nInit)).c_str());
                return;
            }
            platform::sleepMs(kSettleMs);
            const Window withLibrary = Measure(known, boards, windowMs);
            printport::OnUninitDevice();

            Window withPoller;
            {
                PlainPoller plain(configured);
                platform::sleepMs(kSettleMs);
                withPoller = Measure(known, boards, windowMs);
            }
            library.push_back(withLibrary.cpuPercent);
            poller.push_back(withPoller.cpuPercent);
            libraryRate.push_back(withLibrary.requestsPerSecond);
            pollerRate.push_back(withPoller.requestsPerSecond);
            ratio.push_back(withLibrary.cpuPercent / withPoller.cpuPercent);
            queryThread.push_back(withLibrary.busiestThreadCpuPercent);
            queryRatio.push_back(withLibrary.busiestThreadCpuPercent / withPoller.cpuPercent);
        }
        state.counters["library_cpu_percent"] = Median(library);
        state.counters["poller_cpu_percent"] = Median(poller);
        state.counters["library_over_poller"] = Median(ratio);
        state.counters["query_thread_cpu_percent"] = Median(queryThread);
        state.counters["query_thread_over_poller"] = Median(queryRatio);
        state.counters["library_requests_per_s"] = Median(libraryRate);
        state.counters["poller_requests_per_s"] = Median(pollerRate);
    }
}
BENCHMARK(BM_IdleLibraryBesidePlainPoller)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
