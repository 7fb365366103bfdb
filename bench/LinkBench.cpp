// One status exchange with a board on loopback, and the reply conversion.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "platform/thread.h"
#include "platform/udp.h"
#include "printport/link/Cudp.h"

namespace {

// Far from the test addresses (127.16.x.x to 127.239.x.x), so benches and tests may run together.
constexpr const char* kPcAddress = "127.250.0.1";
constexpr const char* kBoardAddress = "127.250.0.2";
constexpr uint16_t kBoardPort = 6100;
constexpr uint16_t kPcPort = 7100;

// Answers every request with a status reply repeating its code.
class EchoBoard {
public:
    EchoBoard()
    {
        platform::UdpEndpoint local{0, kBoardPort};
        platform::parseIPv4(kBoardAddress, local.address);
        m_ok = m_socket.open() && m_socket.bind(local);
        if (m_ok)
            m_thread.start([this] { run(); });
    }
    ~EchoBoard()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ok() const { return m_ok; }

private:
    void run()
    {
        std::vector<uint8_t> request(70000);
        std::vector<uint8_t> reply(381, 0);
        reply[0] = 0x0E;
        while (!m_stop) {
            if (m_socket.waitReadable(10000) != platform::UdpSocket::Wait::Readable)
                continue;
            const auto received = m_socket.receiveFrom(request.data(), request.size());
            if (received.length < 2)
                continue;
            reply[1] = request[1];
            m_socket.sendTo(reply.data(), reply.size(), received.from);
        }
    }

    platform::UdpSocket m_socket;
    std::atomic<bool> m_stop{false};
    bool m_ok = false;
    platform::Thread m_thread;
};

void BM_StatusExchange(benchmark::State& state)
{
    EchoBoard board;
    Cudp udp;
    if (!board.ok() || !udp.Open(kPcAddress, kPcPort, kBoardAddress, kBoardPort, 0)) {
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
