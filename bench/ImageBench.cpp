// What the image log adds to an intake (one TIFF file per page, on the host's
// thread), and reading a colour plane back through the TIFF reader library.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "printport/pipeline/ImageFileJob.h"
#include "printport/pipeline/ImageLog.h"
#include "tests/support/TestSupport.h"

namespace {

// A Gen5 page: 1280 nozzle lines of 100 bytes (800 columns), a mixed pattern.
std::vector<uint8_t> Page(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 131) >> 5);
    return data;
}

void BM_WriteDataToTifFile(benchmark::State& state) {
    testsupport::TempDir dir;
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const int32_t bytesPerRow = 100 * bits;
    const std::vector<uint8_t> page = Page(static_cast<size_t>(bytesPerRow) * 1280);
    const printport::ImageLogRecord record{page.data(), page.size(), 800, bytesPerRow, 1280, bits};
    for (auto _ : state) benchmark::DoNotOptimize(printport::WriteDataToTifFile(dir.file("page.tif"), record));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_WriteDataToTifFile)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

// Reading needs the reader beside the executable (build/bin): run from there.
void BM_ReadTiffFileData(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> page = Page(100 * 1280);
    printport::WriteDataToTifFile(dir.file("plane.tif"), {page.data(), page.size(), 800, 100, 1280, 1});
    CParamData param;
    for (auto _ : state) {
        printport::ColourPlane plane;
        if (printport::ReadTiffFileData(param, dir.file("plane.tif"), plane) != 0) {
            state.SkipWithError("the TIFF reader library is not beside this program");
            break;
        }
        benchmark::DoNotOptimize(plane.data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_ReadTiffFileData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
