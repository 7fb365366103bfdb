// Image preparation of a full-height page of 10000 columns per family and bit
// depth, optimised and reference, beside memcpy of the same page bytes.
// bytes_per_second counts the page's image bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "printport/pipeline/ImagePreparation.h"

namespace {

// A multiple of 8, so a row fills its bytes exactly: 1250 at 1 bit per pixel, 2500 at 2.
constexpr int kColumns = 10000;

// The page image holds raw pointers into the planes, so this object has to outlive every use of
// it. Do not copy it: the pointers in a copy would still lead to the first object's buffers.
struct BenchPage {
    BenchPage(int32_t nType, int nBits)
    {
        const uint32_t nLines = nType == PrintHeadType_Gen5 ? 1280 : nType == PrintHeadType_Gen5I ? 640 : 384;
        page.nPrintHeadType = nType;
        page.nBitsPerPixel = static_cast<uint8_t>(nBits);
        page.nWidth = kColumns;
        page.nHeight = static_cast<int32_t>(nLines);
        page.nNozzleLines = nLines;
        page.nBytePerLines = kColumns * nBits / 8;
        // A 1-bit Gen5 page has 1280 x 1250 = 1600000 bytes; a Gen5I plane has 640 x 1250 =
        // 800000, and its two planes together reach the same total.
        page.nDataSize = nLines * static_cast<uint32_t>(page.nBytePerLines);
        // The fixed seed gives every kernel, and every run, the same image bytes to work on.
        std::mt19937 random(1);
        for (auto& plane : planes) {
            plane.resize(page.nDataSize);
            for (auto& byte : plane)
                byte = static_cast<uint8_t>(random());
        }
        page.pData = planes[0].data();
        // Null marks a page of one plane; the byte count and the memcpy benchmark both go by this
        // pointer.
        page.pHeadData_LineBD = nType == PrintHeadType_Gen5I ? planes[1].data() : nullptr;
    }
    // Both planes of a Gen5I page are its data.
    int64_t bytes() const { return int64_t{page.nDataSize} * (page.pHeadData_LineBD ? 2 : 1); }
    PageImage page;
    std::vector<uint8_t> planes[2];
};

void Prepare(benchmark::State& state, int32_t nType, int nBits, PrepKernel kernel)
{
    const BenchPage bench(nType, nBits);
    HeadPrepSettings head;
    for (auto _ : state) {
        // Made anew for each page, so building and destroying the rows is timed with the
        // preparation, whereas the memcpy benchmark reuses one target.
        PreparedRows rows;
        PreparePageRows(bench.page, head, rows, kernel);
        benchmark::DoNotOptimize(rows.LineChecksum);
    }
    state.SetBytesProcessed(state.iterations() * bench.bytes());
}

void Memcpy(benchmark::State& state, int32_t nType, int nBits)
{
    const BenchPage bench(nType, nBits);
    std::vector<uint8_t> target(static_cast<size_t>(bench.bytes()));
    for (auto _ : state) {
        std::memcpy(target.data(), bench.planes[0].data(), bench.page.nDataSize);
        // The second plane goes right behind the first, in a target that was sized for both.
        if (bench.page.pHeadData_LineBD)
            std::memcpy(target.data() + bench.page.nDataSize, bench.planes[1].data(), bench.page.nDataSize);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bench.bytes());
}

// Registers the memcpy baseline and the three kernels for one family and depth. The unit at the
// end applies to the reference kernel alone, and the line that uses the macro supplies the last
// semicolon.
#define PREP_FAMILY(name, type, bits)                                                                 \
    BENCHMARK_CAPTURE(Memcpy, name, type, bits);                                                       \
    BENCHMARK_CAPTURE(Prepare, name##_optimised, type, bits, PrepKernel::Optimised);                   \
    BENCHMARK_CAPTURE(Prepare, name##_portable, type, bits, PrepKernel::Portable);                     \
    BENCHMARK_CAPTURE(Prepare, name##_reference, type, bits, PrepKernel::Reference)->Unit(benchmark::kMillisecond)

PREP_FAMILY(Gen5_1bit, PrintHeadType_Gen5, 1);
PREP_FAMILY(Gen5_2bit, PrintHeadType_Gen5, 2);
PREP_FAMILY(Gen5I_1bit, PrintHeadType_Gen5I, 1);
PREP_FAMILY(Gen4_1bit, PrintHeadType_Gen4, 1);
PREP_FAMILY(GH2220_1bit, PrintHeadType_GH2220, 1);

}  // namespace

BENCHMARK_MAIN();
