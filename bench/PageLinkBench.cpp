// Whole Gen5 pages through one board link to an emulated board on loopback,
// beside a raw UDP request/reply loop of the same datagrams against a plain
// echo board in the same run. bytes_per_second counts the page's row bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "emulator/BoardServer.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "printport/link/Cudp.h"

namespace {

// Away from the test addresses and the other benches.
constexpr const char* kPcAddress = "127.250.1.1";
constexpr const char* kBoardAddress = "127.250.1.2";
constexpr const char* kEchoAddress = "127.250.1.3";
constexpr uint16_t kBoardPort = 6110;
constexpr uint16_t kPcPort = 7110;
constexpr uint16_t kEchoPort = 6111;
constexpr uint16_t kRawPort = 7111;

constexpr size_t kLineBytes = 40;  // one row of a 1-bit Gen5 column
// With 4 rows of 40 bytes a column, a full packet carries 380 x 160 = 60800 row bytes, which
// leaves 4707 bytes for headers out of the 65507 an IPv4 UDP datagram can hold.
constexpr size_t kLinesPerPacket = 380;

// The datagram sizes of one page: start, packets, end.
std::vector<size_t> PageDatagrams(size_t nColumns)
{
    std::vector<size_t> sizes{kStartDataSize};
    // The last packet carries only the columns left over: 1000 columns give packets of 380, 380
    // and 240, so five datagrams with start and end; 10000 columns give 27 packets, the last with
    // 120 columns.
    for (size_t first = 0; first < nColumns; first += kLinesPerPacket)
        sizes.push_back(kTransmissionHeaderSize + 4 * kLineBytes * std::min(kLinesPerPacket, nColumns - first));
    sizes.push_back(kShortRequestSize);
    return sizes;
}

// A board that answers every datagram at once with a status-sized reply.
class EchoBoard {
public:
    // Binds before the thread starts, so a request sent once this has returned true is held by the
    // socket until the thread reads it.
    bool start()
    {
        platform::UdpEndpoint local{0, kEchoPort};
        if (!platform::parseIPv4(kEchoAddress, local.address) || !m_socket.open() || !m_socket.bind(local))
            return false;
        m_thread.start([this] { run(); });
        return true;
    }
    ~EchoBoard()
    {
        // The thread uses the socket and this flag, so it has to end before the members are
        // destroyed. With no traffic it sees the flag after at most 100 ms, when its current wait
        // runs out.
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        // Larger than the biggest UDP datagram, so a request is not cut short.
        std::vector<uint8_t> buffer(70000);
        // Kept from one request to the next. A start or end writes bytes 2 to 5 and a packet bytes
        // 6 and 7, so a packet's reply still holds the label of the start before it; the bytes
        // after these stay zero.
        std::vector<uint8_t> reply(kReplyMinLength, 0);
        while (!m_stop) {
            // The timeout is in microseconds; when it passes without a request, the loop goes back
            // to test the stop flag.
            if (m_socket.waitReadable(100000) != platform::UdpSocket::Wait::Readable)
                continue;
            const auto received = m_socket.receiveFrom(buffer.data(), buffer.size());
            // Byte 1 is the command that selects the form of the acknowledgement, so a shorter
            // datagram gets no answer.
            if (received.length < 2)
                continue;
            // Acknowledged as a board does: the label of a start or end, the number of a packet.
            reply[1] = buffer[1];
            if (buffer[1] == BoardCmd_TransmissionData)
                std::copy_n(buffer.begin() + 2, 2, reply.begin() + 6);
            else
                std::copy_n(buffer.begin() + 2, 4, reply.begin() + 2);
            m_socket.sendTo(reply.data(), reply.size(), received.from);
        }
    }
    platform::UdpSocket m_socket;
    platform::Thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Google Benchmark may call this several times while it settles the iteration count, so each call
// sets up its own board, link and job, and page numbers begin again at 1. A failed page is counted
// and the run goes on; read the rates together with the failures and board_faults counters.
void PagesThroughLink(benchmark::State& state)
{
    const size_t nColumns = static_cast<size_t>(state.range(0));
    emulator::BoardIdentity identity;
    identity.family = emulator::HeadFamily::Gen5;
    emulator::BoardServer board(kBoardAddress, kBoardPort, identity);
    board.setRequestLogLimit(0);
    board.setRecordPageData(false);  // measure the transfer, not the emulator's request log
    board.keepPrintedPages(0);
    Cudp udp;
    if (!board.start() || !udp.Open(kPcAddress, kPcPort, kBoardAddress, kBoardPort, 0)) {
        state.SkipWithError("cannot bind the loopback addresses");
        return;
    }
    // A job in print mode, so every page is printed by a trigger and the buffer never fills.
    BoardReply reply;
    const int32_t offsets[4] = {0, 0, 0, 0};
    StartPrintParams print;
    print.nPageBitsPerPixel = 1;
    // Both requests have to succeed before the first page goes out; if the first is refused, the
    // second is not sent.
    if (udp.SendCommand(BuildDataModelRequest(offsets, false), reply) != 0 ||
        udp.SendCommand(BuildStartPrintRequest(print), reply) != 0) {
        state.SkipWithError("the board did not take the job");
        return;
    }
    udp.m_nSendPageId = 1;
    std::vector<uint8_t> rows[4];
    uint32_t sums[4];
    for (int r = 0; r < 4; ++r) {
        rows[r].assign(nColumns * kLineBytes, static_cast<uint8_t>(0x5A + r));
        // The rows are the same for every page, so they are summed once, outside the timing. Each
        // row has its own fill byte, 0x5A to 0x5D, and therefore its own sum.
        sums[r] = ByteSum(rows[r].data(), rows[r].size());
    }
    uint32_t nPage = 0;
    int failures = 0;
    for (auto _ : state) {
        failures += udp.OnSendDataGen5_New(++nPage, rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                           static_cast<int32_t>(nColumns), 1280, 600, sums[0], sums[1], sums[2],
                                           sums[3], 0, 1, 0) != 0;
        // Inside the timed loop, so the cost of this call is part of each page's figure.
        board.trigger();
    }
    state.counters["failures"] = failures;
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.counters["board_faults"] = static_cast<double>(board.pagePath().counters.faults);
    // Row bytes only: 1000 columns make 4 x 40000 = 160000 bytes a page. Headers and the start and
    // end datagrams are left out in all three benchmarks, which keeps their rates comparable.
    state.SetBytesProcessed(state.iterations() * 4 * static_cast<int64_t>(rows[0].size()));
    board.stop();
}
// Wall time, because the CPU time of the benchmark's own thread would leave out the waits for
// replies.
BENCHMARK(PagesThroughLink)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same link against the echo board: the link's own cost beside the raw loop.
void PagesThroughLinkToEchoBoard(benchmark::State& state)
{
    const size_t nColumns = static_cast<size_t>(state.range(0));
    EchoBoard echo;
    Cudp udp;
    if (!echo.start() || !udp.Open(kPcAddress, kPcPort, kEchoAddress, kEchoPort, 0)) {
        state.SkipWithError("cannot bind the loopback addresses");
        return;
    }
    udp.m_nSendPageId = 2;
    // One buffer stands for all four rows and the sums are passed as 0, since the echo board looks
    // at neither. It keeps no job state either, so no job is started and no trigger given.
    std::vector<uint8_t> rows(nColumns * kLineBytes, 0x5A);
    uint32_t nPage = 0;
    int failures = 0;
    for (auto _ : state)
        failures += udp.OnSendDataGen5_New(++nPage, rows.data(), rows.data(), rows.data(), rows.data(),
                                           static_cast<int32_t>(nColumns), 1280, 600, 0, 0, 0, 0, 0, 1, 0) != 0;
    state.counters["failures"] = failures;
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * 4 * static_cast<int64_t>(rows.size()));
}
BENCHMARK(PagesThroughLinkToEchoBoard)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Works in lock step: each datagram is answered, or given up after 100 ms, before the next is
// sent. The request buffer is filled once and only its command byte changes, so the loop times
// little beyond the socket calls and the echo.
void RawRequestReply(benchmark::State& state)
{
    const size_t nColumns = static_cast<size_t>(state.range(0));
    EchoBoard echo;
    platform::UdpSocket socket;
    platform::UdpEndpoint local{0, kRawPort};
    platform::UdpEndpoint remote{0, kEchoPort};
    if (!platform::parseIPv4(kPcAddress, local.address) || !platform::parseIPv4(kEchoAddress, remote.address) ||
        !echo.start() || !socket.open() || !socket.bind(local)) {
        state.SkipWithError("cannot bind the loopback addresses");
        return;
    }
    const std::vector<size_t> sizes = PageDatagrams(nColumns);
    std::vector<uint8_t> request(kTransmissionBufferSize, 0x5A);
    std::vector<uint8_t> reply(10240);
    request[0] = kFrameMarker;
    int failures = 0;
    for (auto _ : state) {
        for (size_t n : sizes) {
            // The command is derived from the size alone, which holds only while the start and
            // short request sizes differ from each other and from every packet size. The echo
            // board needs it to choose which bytes to copy.
            request[1] = n == kStartDataSize ? BoardCmd_StartData
                         : n == kShortRequestSize ? BoardCmd_EndData
                                                  : BoardCmd_TransmissionData;
            socket.sendTo(request.data(), n, remote);
            // Counts datagrams, not pages: a page of 1000 columns can add up to five here, but at
            // most one in the link benchmarks.
            if (socket.waitReadable(100000) != platform::UdpSocket::Wait::Readable ||
                socket.receiveFrom(reply.data(), reply.size()).length < 2)
                ++failures;
        }
    }
    state.counters["failures"] = failures;
    state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * 4 * static_cast<int64_t>(nColumns * kLineBytes));
}
BENCHMARK(RawRequestReply)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
