// The image preparation of an accepted page: every kernel this processor runs
// must give the bit-by-bit reference's rows and checksums byte for byte.
// Input: family, bits, width (2 bytes), line padding, flags, band selection
// (target, left, right), then the page's bytes (repeated to fill both planes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "printport/pipeline/ImagePreparation.h"

namespace {

uint32_t NozzleLinesOf(int32_t nType) {
    return nType == PrintHeadType_Gen5 ? 1280 : nType == PrintHeadType_Gen5I ? 640 : 384;
}

constexpr PrepKernel kKernels[] = {PrepKernel::Optimised, PrepKernel::Portable, PrepKernel::Sse2, PrepKernel::Avx2,
                                   PrepKernel::Avx512};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    PageImage page;
    page.nPrintHeadType = 1 + data[0] % 4;
    page.nBitsPerPixel = static_cast<uint8_t>(1 + data[1] % 2);
    page.nWidth = (data[2] | data[3] << 8) % 640;  // several 16-byte steps, fast per input
    page.nBytePerLines = (page.nWidth * page.nBitsPerPixel + 7) / 8 + data[4] % 4;
    page.nNozzleLines = NozzleLinesOf(page.nPrintHeadType);
    page.nHeight = static_cast<int32_t>(page.nNozzleLines);
    page.nDataSize = static_cast<uint32_t>(page.nBytePerLines * page.nHeight);
    page.bCurrentPassForwardPrint = data[5] >> 3 & 1;
    HeadPrepSettings head;
    head.XMirrorSwathe = data[5] & 1;
    head.XInvertDirection = data[5] >> 1 & 1;
    head.bShiftImageData = data[5] >> 2 & 1;
    head.bScanningMode = data[5] >> 4 & 1;
    head.YPixelTotalTarget = static_cast<int8_t>(data[6]) * 4;
    head.YDisableCountL = data[7] % 64;
    head.YDisableCountR = data[8] % 64;
    const uint8_t* pBytes = data + 9;
    const size_t nBytes = size - 9;
    std::vector<uint8_t> planes[2];
    for (auto& plane : planes) {
        plane.resize(page.nDataSize);
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = pBytes[(i + static_cast<size_t>(&plane - planes) * 7) % nBytes];
    }
    page.pData = planes[0].data();
    page.pHeadData_LineBD = page.nPrintHeadType == PrintHeadType_Gen5I ? planes[1].data() : nullptr;

    PreparedRows want;
    const PrepResult wanted = PreparePageRows(page, head, want, PrepKernel::Reference);
    for (PrepKernel kernel : kKernels) {
        PreparedRows got;
        if (PreparePageRows(page, head, got, kernel) != wanted) __builtin_trap();
        if (wanted != PrepResult::Prepared) continue;
        if (got.nRows != want.nRows || got.bXMirrorSwathe != want.bXMirrorSwathe) __builtin_trap();
        for (int r = 0; r < want.nRows; ++r) {
            if (got.Line[r].nBytes != want.Line[r].nBytes || got.LineChecksum[r] != want.LineChecksum[r] ||
                std::memcmp(got.Line[r].data(), want.Line[r].data(), want.Line[r].nBytes) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
