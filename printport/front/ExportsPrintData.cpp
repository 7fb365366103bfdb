// Exports of page intake. Every one is guarded first: without a controller
// state, or while printing is stopped, it returns -1 and does nothing. Past the
// guard a page is refused with 4 (it could not be taken into a queue): this
// build queues no pages.
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"

using printport::GuardExport;
using printport::PrintDataTarget;
using printport::PrintLog;

namespace {
constexpr int kNotQueued = 4;
}  // namespace

extern "C" {

int WritePrtData(int nHeadId, const unsigned char* /*pData*/, int /*nBytePerLines*/, int /*nWidth*/,
                 int /*nHeight*/, int /*nBitsPerPixel*/) {
    return GuardExport(-1, [&] {
        if (PrintDataTarget() == nullptr) return -1;
        PrintLog("WritePrtData(nHeadId=%d) Start", nHeadId);
        return kNotQueued;
    });
}

int WritePrtData_Gen5I(int nHeadId, const unsigned char* /*pData*/, const unsigned char* /*pHeadData_LineBD*/,
                       int /*nBytePerLines*/, int /*nWidth*/, int /*nHeight*/, int /*nBitsPerPixel*/) {
    return GuardExport(-1, [&] {
        if (PrintDataTarget() == nullptr) return -1;
        PrintLog("WritePrtData_Gen5I(nHeadId=%d) Start", nHeadId);
        return kNotQueued;
    });
}

int WritePrtData_Scanning(int nHeadId, const unsigned char* /*pData*/, int /*nBytePerLines*/, int /*nWidth*/,
                          int /*nHeight*/, int /*nBitsPerPixel*/, int ImageStartFirePosition_nm,
                          unsigned char bCurrentPassForwardPrint, int EEyeDelayDistance_nm) {
    return GuardExport(-1, [&] {
        if (PrintDataTarget() == nullptr) return -1;
        PrintLog("WritePrtData_Scanning(nHeadId=%d) Start, ImageStartFirePosition_nm=%d, bCurrentPassForwardPrint=%d, "
                 "EEyeDelayDistance_nm=%d",
                 nHeadId, ImageStartFirePosition_nm, bCurrentPassForwardPrint != 0 ? 1 : 0, EEyeDelayDistance_nm);
        return kNotQueued;
    });
}

int WritePrtData_WithDiffXResolution(int nHeadId, const unsigned char* /*pData*/, int /*nBytePerLines*/,
                                     int /*nWidth*/, int /*nHeight*/, int /*nBitsPerPixel*/, int nXdpi) {
    return GuardExport(-1, [&] {
        if (PrintDataTarget() == nullptr) return -1;
        PrintLog("WritePrtData_WithDiffXResolution(nHeadId=%d, nXdpi=%d) Start", nHeadId, nXdpi);
        return kNotQueued;
    });
}

int WritePrtData_PerImage(const unsigned char* /*pData*/, int /*nBytePerLines*/, int /*nWidth*/, int /*nHeight*/,
                          int /*nBitsPerPixel*/) {
    return GuardExport(-1, [] { return PrintDataTarget() == nullptr ? -1 : kNotQueued; });
}

int WritePrtData_PerImage_Gen5I(const unsigned char* /*pData*/, const unsigned char* /*pHeadData_LineBD*/,
                                int /*nBytePerLines*/, int /*nWidth*/, int /*nHeight*/, int /*nBitsPerPixel*/) {
    return GuardExport(-1, [] { return PrintDataTarget() == nullptr ? -1 : kNotQueued; });
}

}  // extern "C"
