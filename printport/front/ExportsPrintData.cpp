// Exports of page intake. Every one is guarded first: without a controller
// state, or while printing is stopped, it returns -1 and does nothing.
#include "printport/diag/RunLog.h"
#include "printport/front/ExportGuard.h"
#include "printport/front/OrvanePrintPortDLL.h"
#include "printport/pipeline/PrintDataIntake.h"

using printport::GuardExport;
using printport::PrintDataTarget;
using printport::PrintLog;
using printport::ScanningPass;

extern "C" {

int WritePrtData(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth, int nHeight,
                 int nBitsPerPixel) {
    return GuardExport(-1, [&] {
        // The stop flag is read once, here. A stop that arrives after this line is not noticed by
        // this check, and the page goes on to the intake.
        const printport::CParamDataRef pParam = PrintDataTarget();
        if (pParam == nullptr) return -1;
        PrintLog("WritePrtData(nHeadId=%d) Start", nHeadId);
        // The null stands where WritePrtData_Gen5I passes its second data block, and the empty
        // ScanningPass marks a page without pass data. The resolution is read from the state at
        // the time of the call, so it must be set before pages are written.
        return printport::WritePrtData_Inner(*pParam, nHeadId, pData, nullptr, nBytePerLines, nWidth, nHeight,
                                             nBitsPerPixel, pParam->nXResolution.load(), ScanningPass{});
    });
}

int WritePrtData_Gen5I(int nHeadId, const unsigned char* pData, const unsigned char* pHeadData_LineBD,
                       int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel) {
    return GuardExport(-1, [&] {
        const printport::CParamDataRef pParam = PrintDataTarget();
        if (pParam == nullptr) return -1;
        PrintLog("WritePrtData_Gen5I(nHeadId=%d) Start", nHeadId);
        // Same path as WritePrtData, except that the second block goes along with the first. One
        // set of line, width and height values describes the page for both.
        return printport::WritePrtData_Inner(*pParam, nHeadId, pData, pHeadData_LineBD, nBytePerLines, nWidth,
                                             nHeight, nBitsPerPixel, pParam->nXResolution.load(), ScanningPass{});
    });
}

int WritePrtData_Scanning(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth, int nHeight,
                          int nBitsPerPixel, int ImageStartFirePosition_nm, unsigned char bCurrentPassForwardPrint,
                          int EEyeDelayDistance_nm) {
    return GuardExport(-1, [&] {
        const printport::CParamDataRef pParam = PrintDataTarget();
        if (pParam == nullptr) return -1;
        // The direction is logged as 0 or 1, but the raw byte goes into the pass: a value of 5 is
        // logged as 1 and handed on as 5.
        PrintLog("WritePrtData_Scanning(nHeadId=%d) Start, ImageStartFirePosition_nm=%d, bCurrentPassForwardPrint=%d, "
                 "EEyeDelayDistance_nm=%d",
                 nHeadId, ImageStartFirePosition_nm, bCurrentPassForwardPrint != 0 ? 1 : 0, EEyeDelayDistance_nm);
        // Set before the intake runs, so the page is already handled in scanning mode. None of the
        // page exports here clears it, so it remains set for later pages, including those from
        // WritePrtData.
        pParam->bScanningMode = true;
        // Filled by position. The first and last fields both take an int in nanometres, so
        // swapping them would still compile.
        const ScanningPass pass{ImageStartFirePosition_nm, bCurrentPassForwardPrint, EEyeDelayDistance_nm};
        return printport::WritePrtData_Inner(*pParam, nHeadId, pData, nullptr, nBytePerLines, nWidth, nHeight,
                                             nBitsPerPixel, pParam->nXResolution.load(), pass);
    });
}

int WritePrtData_WithDiffXResolution(int nHeadId, const unsigned char* pData, int nBytePerLines, int nWidth,
                                     int nHeight, int nBitsPerPixel, int nXdpi) {
    return GuardExport(-1, [&] {
        const printport::CParamDataRef pParam = PrintDataTarget();
        if (pParam == nullptr) return -1;
        PrintLog("WritePrtData_WithDiffXResolution(nHeadId=%d, nXdpi=%d) Start", nHeadId, nXdpi);
        // nXdpi takes the place of the state's nXResolution for this page only. The state is not
        // changed, and the next plain WritePrtData uses the job's resolution again.
        return printport::WritePrtData_Inner(*pParam, nHeadId, pData, nullptr, nBytePerLines, nWidth, nHeight,
                                             nBitsPerPixel, nXdpi, ScanningPass{});
    });
}

// Takes no head index: the whole image goes to the intake in one call. The resolution is not
// passed either, and this export writes no log line of its own.
int WritePrtData_PerImage(const unsigned char* pData, int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel) {
    return GuardExport(-1, [&] {
        const printport::CParamDataRef pParam = PrintDataTarget();
        if (pParam == nullptr) return -1;
        return printport::WritePrtData_PerImage(*pParam, pData, nBytePerLines, nWidth, nHeight, nBitsPerPixel);
    });
}

int WritePrtData_PerImage_Gen5I(const unsigned char* pData, const unsigned char* pHeadData_LineBD, int nBytePerLines,
                                int nWidth, int nHeight, int nBitsPerPixel) {
    return GuardExport(-1, [&] {
        const printport::CParamDataRef pParam = PrintDataTarget();
        if (pParam == nullptr) return -1;
        // The second block keeps its place right after the first, as in WritePrtData_Gen5I. Both
        // are const byte pointers, so a swap would go unnoticed by the compiler.
        return printport::WritePrtData_PerImage_Gen5I(*pParam, pData, pHeadData_LineBD, nBytePerLines, nWidth,
                                                      nHeight, nBitsPerPixel);
    });
}

}  // extern "C"
