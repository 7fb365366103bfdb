#pragma once
// Page intake: the host's page images are checked, copied once, labelled,
// queued per head and counted against the memory budget, which holds the
// host back while too much page data waits for transfer.
#include <cstdint>
#include <memory>

#include "printport/config/ParamData.h"
#include "printport/pipeline/PrintPage.h"

namespace printport {

// Queued page bytes above which an intake waits (256 MiB).
constexpr uint32_t kPageMemoryBudget = 0x10000000;

// The scanning fields of a page (0 for every intake but WritePrtData_Scanning).
struct ScanningPass {
    int32_t ImageStartFirePosition_nm = 0;
    uint8_t bCurrentPassForwardPrint = 0;
    int32_t EEyeDelayDistance_nm = 0;
};

// The single-head intake behind WritePrtData, WritePrtData_Gen5I,
// WritePrtData_Scanning and WritePrtData_WithDiffXResolution: 0 queued,
// 1 head index out of range, 2 height is not the nozzle count, 3 bits per
// pixel do not match the line length and width (also for a width or line
// length that is not positive), 4 the page could not be copied, 6 Gen5I
// without a second plane.
int WritePrtData_Inner(CParamData& param, int nHeadId, const uint8_t* pData, const uint8_t* pHeadData_LineBD,
                       int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel, int nXdpi,
                       const ScanningPass& pass);

// One tall image for every head (each gets its own copy and later picks its
// band of lines): 0, 1 (no head), 3, 4.
int WritePrtData_PerImage(CParamData& param, const uint8_t* pData, int nBytePerLines, int nWidth, int nHeight,
                          int nBitsPerPixel);
// The same with a second plane for Gen5I heads: 0, 1, 3, 4 (also: the heads
// are not Gen5I), 6.
int WritePrtData_PerImage_Gen5I(CParamData& param, const uint8_t* pData, const uint8_t* pHeadData_LineBD,
                                int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel);

// The head's queue, created on first use (under m_csPrtData, or before the
// head's send thread starts).
CPageQueue& PageQueueOf(PrintHeader& head);

// Gives the page the head's next label, counts its bytes in the budget and
// appends it to the head's queue.
void EnqueuePage(CParamData& param, PrintHeader& head, std::unique_ptr<PrintPage> pPage) REQUIRES(param.m_csPrtData);

// Frees every page queued for the head (no send thread may run for it).
void ReleaseQueuedPages(PrintHeader& head);

}  // namespace printport
