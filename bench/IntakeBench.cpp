// Page intake: one 1280-line page of 10000 columns handed to WritePrtData's
// intake, beside a memcpy of the same bytes. A job in progress keeps a queue
// of pages; the oldest is released (as its send thread would) outside the
// timing, so memory is reused as in a running job.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "printport/pipeline/PrintDataIntake.h"

namespace {

constexpr int kNozzles = 1280;
constexpr int kColumns = 10000;
constexpr int kBytePerLines = kColumns / 8;
constexpr size_t kPageBytes = size_t{kNozzles} * kBytePerLines;
constexpr int kQueuedPages = 16;

std::vector<uint8_t> Page()
{
    std::vector<uint8_t> page(kPageBytes);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 131 + 7);
    return page;
}

void BM_WritePrtDataIntake(benchmark::State& state)
{
    CParamData param;
    param.nPrintHeadType = 1;
    param.nNozzleNumber = kNozzles;
    param.nXResolution = 600;
    param.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
    PrintHeader& head = *param.m_PrintHeaders.back();
    const std::vector<uint8_t> page = Page();
    auto write = [&] {
        return printport::WritePrtData_Inner(param, 0, page.data(), nullptr, kBytePerLines, kColumns, kNozzles, 1,
                                             600, printport::ScanningPass{});
    };
    for (int i = 0; i < kQueuedPages; ++i)
        write();
    CPageQueue& queue = printport::PageQueueOf(head);
    int failures = 0;
    for (auto _ : state) {
        failures += write() != 0;
        state.PauseTiming();
        queue.RemoveHead();
        param.m_nUsedMemSize -= static_cast<uint32_t>(kPageBytes);
        state.ResumeTiming();
    }
    state.counters["failures"] = failures;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPageBytes));
}
BENCHMARK(BM_WritePrtDataIntake)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied into buffers that already exist, in turn.
void BM_MemcpyOfThePage(benchmark::State& state)
{
    const std::vector<uint8_t> page = Page();
    std::vector<std::vector<uint8_t>> copies(kQueuedPages, std::vector<uint8_t>(kPageBytes));
    size_t nNext = 0;
    for (auto _ : state) {
        std::memcpy(copies[nNext].data(), page.data(), kPageBytes);
        benchmark::DoNotOptimize(copies[nNext].data());
        benchmark::ClobberMemory();
        nNext = (nNext + 1) % copies.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPageBytes));
}
BENCHMARK(BM_MemcpyOfThePage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
