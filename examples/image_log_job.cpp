// A short job through the exported interface with the image log on: a few
// per-image pages, of which every head's copy is logged as a TIFF file in the
// job's folder under "D:/Job".
//
//   image_log_job [PAGES]
//
// Run it in a deployment folder whose PrintParam_G5.xml sets bLogImage="true"
// and that holds a folder "D:/Job"; the boards (or the emulator) print.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "printport/front/OrvanePrintPortDLL.h"

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 3;
    const int initResult = InitDevice(nullptr, nullptr, 3);
    std::printf("InitDevice(0, 0, 3) = %d\n", initResult);
    int yDpi = 0, headHeight = 0, nozzles = 0;
    if (initResult != 0 || GetPrintHeadPhysicalInfo(&yDpi, &headHeight, &nozzles) != 0 || nozzles <= 0) {
        UninitDevice();
        return 1;
    }
    // One image for all heads, stacked along the nozzles: a diagonal line
    // that moves with the page number, so every logged file differs.
    const int rows = GetPrintHeadCount() * nozzles;
    constexpr int kColumns = 256;
    constexpr int kBytesPerLine = kColumns / 8;
    int failures = 0;
    const int startResult = StartJob(600, 0);
    std::printf("StartJob(600, 0) = %d\n", startResult);
    failures += startResult != 0;
    for (int page = 0; page < pages && startResult == 0; ++page) {
        std::vector<unsigned char> image(static_cast<size_t>(rows) * kBytesPerLine, 0);
        for (int row = 0; row < rows; ++row) {
            const int column = (row + page * 16) % kColumns;
            image[static_cast<size_t>(row) * kBytesPerLine + static_cast<size_t>(column / 8)] |=
                static_cast<unsigned char>(0x80 >> (column % 8));
        }
        const int result = WritePrtData_PerImage(image.data(), kBytesPerLine, kColumns, rows, 1);
        std::printf("WritePrtData_PerImage(page %d, %d x %d) = %d\n", page + 1, kColumns, rows, result);
        failures += result != 0;
    }
    const int endResult = EndJob();
    std::printf("EndJob() = %d\n", endResult);
    failures += endResult != 0;
    UninitDevice();
    return failures == 0 ? 0 : 1;
}
