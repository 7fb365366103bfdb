// A page through the real intake and then the image preparation: a page the
// intake refuses queues nothing; an accepted page is queued as an exact copy,
// and every kernel this processor runs must give the bit-by-bit reference's
// rows and checksums byte for byte for it.
// Input: family, bits and intake variant, width (2 bytes), line padding,
// flags, band selection (target, left, right), then the page's bytes
// (repeated to fill both planes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "printport/config/ParamData.h"
#include "printport/pipeline/ImagePreparation.h"
#include "printport/pipeline/PageSendThread.h"
#include "printport/pipeline/PrintDataIntake.h"

namespace {

uint32_t NozzleLinesOf(int32_t nType) {
    return nType == PrintHeadType_Gen5 ? 1280 : nType == PrintHeadType_Gen5I ? 640 : 384;
}

constexpr PrepKernel kKernels[] = {PrepKernel::Optimised, PrepKernel::Portable, PrepKernel::Sse2, PrepKernel::Avx2,
                                   PrepKernel::Avx512};

// How the host hands the page over: as it should, or one of the refusals.
enum Variant { Fitting, HeightOneOff, NoSecondPlane, BitsOverstated };

void CheckKernelsAgree(const PageImage& page, const HeadPrepSettings& head) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    const int32_t nType = 1 + data[0] % 4;
    const int nBits = 1 + data[1] % 2;
    const auto variant = static_cast<Variant>(data[1] >> 2 & 3);
    const int nWidth = (data[2] | data[3] << 8) % 640;  // several 16-byte steps, fast per input
    const int nBytePerLines = (nWidth * nBits + 7) / 8 + data[4] % 4;
    const int nNozzleLines = static_cast<int>(NozzleLinesOf(nType));
    const int nHeight = variant == HeightOneOff ? nNozzleLines - 1 + 2 * (data[4] >> 7) : nNozzleLines;

    CParamData param;
    param.nPrintHeadType = static_cast<uint32_t>(nType);
    param.nNozzleNumber = static_cast<uint32_t>(nNozzleLines);
    param.bScanningMode = data[5] >> 4 & 1;
    auto pOwned = std::make_unique<PrintHeader>();
    PrintHeader& head = *pOwned;
    head.bSendThreadRunning = true;  // as in a running job; nothing sends here
    head.XMirrorSwathe = data[5] & 1;
    head.XInvertDirection = data[5] >> 1 & 1;
    head.bShiftImageData = data[5] >> 2 & 1;
    head.YPixelTotalTarget = static_cast<int8_t>(data[6]) * 4;
    head.YDisableCountL = data[7] % 64;
    head.YDisableCountR = data[8] % 64;
    param.m_PrintHeaders.push_back(std::move(pOwned));

    const uint8_t* pBytes = data + 9;
    const size_t nBytes = size - 9;
    std::vector<uint8_t> planes[2];
    for (auto& plane : planes) {
        plane.resize(static_cast<size_t>(nBytePerLines) * static_cast<size_t>(nHeight));
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = pBytes[(i + static_cast<size_t>(&plane - planes) * 7) % nBytes];
    }
    const uint8_t* pSecond = variant == NoSecondPlane ? nullptr : planes[1].data();
    const int nGivenBits = variant == BitsOverstated ? nBits + 2 : nBits;
    printport::ScanningPass pass;
    pass.bCurrentPassForwardPrint = data[5] >> 3 & 1;
    const int nRet = printport::WritePrtData_Inner(param, 0, planes[0].data(), pSecond, nBytePerLines, nWidth, nHeight,
                                                   nGivenBits, 600, pass);

    const PrintPage* pPage = head.m_pPageQueue ? head.m_pPageQueue->Head() : nullptr;
    const bool bFits = nWidth > 0 && nBytePerLines * 8 / nWidth == nGivenBits && nHeight == nNozzleLines &&
                       (nType != PrintHeadType_Gen5I || pSecond != nullptr);
    if ((nRet == 0) != bFits || (nRet == 0) != (pPage != nullptr)) __builtin_trap();
    if (pPage == nullptr) return 0;

    // The queued page is the host's page, byte for byte, in its own copy.
    const size_t nDataSize = planes[0].size();
    if (pPage->pNext.load() != nullptr || pPage->nDataSize != nDataSize || pPage->pData.get() == planes[0].data() ||
        std::memcmp(pPage->pData.get(), planes[0].data(), nDataSize) != 0)
        __builtin_trap();
    if (nType == PrintHeadType_Gen5I &&
        (!pPage->pHeadData_LineBD || std::memcmp(pPage->pHeadData_LineBD.get(), planes[1].data(), nDataSize) != 0))
        __builtin_trap();
    if (param.m_nUsedMemSize.load() != nDataSize) __builtin_trap();

    CheckKernelsAgree(printport::ImageOf(*pPage), printport::PrepSettingsOf(param, head, *pPage));
    printport::ReleaseQueuedPages(head);
    return 0;
}
