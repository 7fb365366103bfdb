// One status exchange with an emulated board on loopback, and the reply conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "emulator/BoardServer.h"
#include "printport/link/Cudp.h"

namespace {

// Far from the test addresses (127.16.x.x to 127.239.x.x), so benches and tests may run together.
constexpr const char* kPcAddress = "127.250.0.1";
constexpr const char* kBoardAddress = "127.250.0.2";
constexpr uint16_t kBoardPort = 6100;
constexpr uint16_t kPcPort = 7100;

void BM_StatusExchange(benchmark::State& state)
{
    emulator::BoardServer board(kBoardAddress, kBoardPort);
    board.setRequestLogLimit(16);  // measure the exchange, not the emulator's bookkeeping
    Cudp udp;
    if (!board.start() || !udp.Open(kPcAddress, kPcPort, kBoardAddress, kBoardPort, 0)) {
        state.SkipWithError("cannot bind the loopback addresses");
        return;
    }
    BoardReply reply;
    int failures = 0;
    for (auto _ : state) {
        failures += udp.OnQueryStatus(reply) != 0;
        benchmark::DoNotOptimize(reply);
    }
    state.counters["failures"] = failures;
    board.stop();
}
BENCHMARK(BM_StatusExchange)->UseRealTime();

void BM_ParseReply(benchmark::State& state)
{
    std::vector<uint8_t> raw(381);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i * 7);
    BoardReply reply;
    for (auto _ : state) {
        Cudp::ParseReply(raw.data(), raw.size(), reply);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ParseReply);

void BM_UpdateStatus(benchmark::State& state)
{
    std::vector<uint8_t> raw(381, 0);
    BoardReply reply;
    Cudp::ParseReply(raw.data(), raw.size(), reply);
    Cudp udp;
    for (auto _ : state) {
        udp.UpdateStatus(reply);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateStatus);

}  // namespace

BENCHMARK_MAIN();
