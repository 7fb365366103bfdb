// The image-file job from the reader's property block to the head pages: the
// planes (one geometry, as the job checks) filled into one head's page by its
// phases, band and step. Input: nozzles (2 bytes), width (2 bytes), rows
// (2 bytes), head ColorPane, bank colours (4), target (2 bytes), left, right,
// step, plane colours (3), then the rows' bytes (repeated to fill the planes).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "printport/pipeline/ImageFileJob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 22) return 0;
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(data[at] | data[at + 1] << 8); };
    const uint32_t nNozzles = u16(0) % 2049;
    const int32_t nWidth = static_cast<int32_t>(1 + u16(2) % 1024);  // planes of at most 1 MiB: fast per input
    const int32_t nRows = static_cast<int32_t>(1 + u16(4) % 1024);
    PrintHeader head;
    head.ColorPane = static_cast<int8_t>(data[6] % 9) - 1;  // -1: the banks' colours
    for (size_t k = 0; k < data[7] % 5; ++k) {
        PrintNozzleBank bank;
        bank.ColorPane = data[8 + k] % 8;
        head.Banks.push_back(bank);
    }
    head.YPixelTotalTarget = static_cast<int16_t>(u16(12));
    head.YDisableCountL = data[14];
    head.YDisableCountR = data[15];
    head.YStep = static_cast<uint16_t>(data[16] % 5);
    // The bits per pixel the job derives from the block: 1, 2 or 8.
    const int32_t nBits = data[17] % 3 == 0 ? 1 : data[17] % 3 == 1 ? 2 : 8;
    const int32_t nBytesPerRow = (nWidth * nBits + 7) / 8;
    const uint8_t* pBytes = data + 21;
    const size_t nBytes = size - 21;
    std::vector<printport::ColourPlane> planes;
    for (size_t p = 0; p < 1 + data[18] % 3; ++p) {
        printport::ColourPlane plane;
        plane.nColor = static_cast<uint8_t>(data[19 + p % 2] % 8);
        plane.nWidth = nWidth;
        plane.nRows = nRows;
        plane.nBytesPerRow = nBytesPerRow;
        plane.nBitsPerPixel = nBytesPerRow * 8 / nWidth;
        plane.data.resize(static_cast<size_t>(nBytesPerRow) * static_cast<size_t>(nRows));
        for (size_t i = 0; i < plane.data.size(); ++i) plane.data[i] = pBytes[(i + p * 3) % nBytes];
        planes.push_back(std::move(plane));
    }
    std::vector<uint8_t> page(static_cast<size_t>(nBytesPerRow) * nNozzles + 1);
    page.back() = 0xA5;  // a guard the fill must not reach
    printport::FillHeadPage(head, nNozzles, planes, page.data());
    if (page.back() != 0xA5) __builtin_trap();
    return 0;
}
