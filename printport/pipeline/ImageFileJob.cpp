#include "printport/pipeline/ImageFileJob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/dynlib.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/pipeline/PrintDataIntake.h"
#include "printport/pipeline/PrintPage.h"

namespace printport {

namespace {

// Paths are built in a buffer of this size; a longer plane path is not read.
constexpr size_t kPathBufferSize = 2048;

// The reader's entry points as it exports them.
using PfnTiffOpretorHandle = intptr_t (*)(uint8_t nMode, const char* pPath);
using PfnTiffOpretorIni = int32_t (*)(intptr_t hHandle);
using PfnGetTiffOpretorProperty = const void* (*)(intptr_t hHandle);
using PfnTiffOpretorProcessLine = const uint8_t* (*)(intptr_t hHandle, int32_t nReserved, int32_t* pReserved1,
                                                     int32_t* pReserved2);
using PfnTiffOpretorFinish = int32_t (*)(intptr_t hHandle);

// Queued page bytes above which an image-file job waits before it returns.
constexpr uint32_t kImageJobMemoryBudget = 0x1400000;
constexpr uint32_t kImageJobBudgetPollMs = 10;

constexpr uint8_t kReaderModeRead = 1;
constexpr int32_t kReaderReady = 1;
// Byte offsets of the values read from the reader's property block.
constexpr size_t kPropertyWidth = 8;
constexpr size_t kPropertyRows = 12;
constexpr size_t kPropertyBytesPerRow = 24;

// The loaded reader for one file: unloaded when it goes.
struct TiffOpretorLib {
    std::unique_ptr<platform::DynamicLibrary> pModule;
    // Zero means that no file is open. It is set only after BindAll has succeeded, so a nonzero
    // handle also guarantees that pfnFinish is bound.
    intptr_t hHandle = 0;
    PfnTiffOpretorHandle pfnHandle = nullptr;
    PfnTiffOpretorIni pfnIni = nullptr;
    PfnGetTiffOpretorProperty pfnGetProperty = nullptr;
    PfnTiffOpretorProcessLine pfnProcessLine = nullptr;
    PfnTiffOpretorFinish pfnFinish = nullptr;

    template <typename Fn>
    bool Bind(Fn& pfn, const char* pName) {
        pfn = reinterpret_cast<Fn>(pModule->symbol(pName));
        return pfn != nullptr;
    }
    bool BindAll() {
        // The single & evaluates each lookup even after one has failed; one missing name makes the
        // whole result false. SetTiffOpretorProperty is not called here, but a library without it
        // is refused as well.
        return Bind(pfnHandle, "TiffOpretorHandle") & Bind(pfnIni, "TiffOpretorIni") &
               Bind(pfnGetProperty, "GetTiffOpretorProperty") & Bind(pfnProcessLine, "TiffOpretorProcessLine") &
               Bind(pfnFinish, "TiffOpretorFinish") & (pModule->symbol("SetTiffOpretorProperty") != nullptr);
    }
    // The body runs before the members are destroyed, so the library is still loaded while
    // pfnFinish closes the handle. Code added here must keep that order.
    ~TiffOpretorLib() {
        if (hHandle != 0) pfnFinish(hHandle);
    }
};

// Copies four bytes instead of casting the pointer, so the block needs no particular alignment.
// The highest offset in use is 24, so the block must be readable for at least 28 bytes.
int32_t PropertyValue(const void* pBlock, size_t nOffset) {
    int32_t nValue;
    std::memcpy(&nValue, static_cast<const uint8_t*>(pBlock) + nOffset, sizeof nValue);
    return nValue;
}

// Common exit for a failed read: it logs the code and returns it, so callers can write it as one
// return statement. A null text keeps the failure out of the error information list, as the -1
// cases do.
int Refuse(CParamData& param, int nCode, const char* pGbkText, const std::string& strPath) {
    PrintLog("ReadTiffFileData(%s) Failed! nRet=%d", strPath.c_str(), nCode);
    if (pGbkText != nullptr) param.m_pErrorInforList->AddErrorInforAnsi(nCode, pGbkText);
    return nCode;
}

// The comparison is made after narrowing to a byte, so two values that differ only above the low
// eight bits count as one colour. Appending at the end keeps the order of first appearance.
void AddColor(std::vector<uint8_t>& colors, int nColor) {
    const uint8_t nByte = static_cast<uint8_t>(nColor);
    if (std::find(colors.begin(), colors.end(), nByte) == colors.end()) colors.push_back(nByte);
}

bool SameGeometry(const ColourPlane& a, const ColourPlane& b) {
    return a.nWidth == b.nWidth && a.nBytesPerRow == b.nBytesPerRow && a.nRows == b.nRows &&
           a.nBitsPerPixel == b.nBitsPerPixel;
}

}  // namespace

void RebuildColorList(CParamData& param) {
    std::vector<uint8_t> colors;
    for (const auto& pHead : param.m_PrintHeaders) {
        if (pHead->ColorPane == -1) {
            for (const PrintNozzleBank& bank : pHead->Banks) AddColor(colors, bank.ColorPane);
        } else {
            AddColor(colors, pHead->ColorPane);
        }
    }
    platform::LockGuard guard(param.m_csPrtData);
    param.m_ColorList = std::move(colors);
}

void ClearColorList(CParamData& param) {
    platform::LockGuard guard(param.m_csPrtData);
    param.m_ColorList.clear();
}

namespace {

std::vector<uint8_t> ColorListOf(CParamData& param) {
    platform::LockGuard guard(param.m_csPrtData);
    return param.m_ColorList;
}

}  // namespace

int ReadTiffFileData(CParamData& param, const std::string& strPath, ColourPlane& plane) {
    TiffOpretorLib lib;
    // Beside the host executable, not beside this library.
    const std::string strLibrary =
        platform::folderOf(platform::executablePath()) + platform::pathSeparator() + kTiffReaderLibraryName;
    lib.pModule = platform::DynamicLibrary::open(strLibrary);
    if (!lib.pModule) return Refuse(param, ErrorType_TiffLibLoad, ErrorText::kTiffLibLoadFailed, strPath);
    if (!lib.BindAll()) return Refuse(param, ErrorType_TiffLibEntry, ErrorText::kTiffLibEntryFailed, strPath);

    lib.hHandle = lib.pfnHandle(kReaderModeRead, strPath.c_str());
    if (lib.hHandle == 0) return Refuse(param, ErrorType_TiffLibHandle, ErrorText::kTiffLibHandleFailed, strPath);
    if (lib.pfnIni(lib.hHandle) != kReaderReady)
        return Refuse(param, ErrorType_TiffInit, ErrorText::kTiffInitFailed, strPath);
    const void* pProperty = lib.pfnGetProperty(lib.hHandle);
    if (pProperty == nullptr) return Refuse(param, -1, nullptr, strPath);

    plane.nWidth = PropertyValue(pProperty, kPropertyWidth);
    plane.nRows = PropertyValue(pProperty, kPropertyRows);
    plane.nBytesPerRow = PropertyValue(pProperty, kPropertyBytesPerRow);
    // Sizes that describe no image (a zero width above all, which would reach
    // the division) are treated as a file whose rows cannot be read.
    if (plane.nWidth <= 0 || plane.nRows <= 0 || plane.nBytesPerRow <= 0 ||
        static_cast<int64_t>(plane.nBytesPerRow) * 8 < plane.nWidth)
        return Refuse(param, ErrorType_TifRead, ErrorText::kTifReadFailed, strPath);
    plane.nBitsPerPixel = static_cast<int32_t>(static_cast<int64_t>(plane.nBytesPerRow) * 8 / plane.nWidth);

    const size_t nBytesPerRow = static_cast<size_t>(plane.nBytesPerRow);
    const size_t nRows = static_cast<size_t>(plane.nRows);
    // The plane grows as rows arrive: a file that claims more rows than it
    // holds costs no more memory than the rows it gives.
    size_t nRead = 0;
    try {
        for (; nRead < nRows; ++nRead) {
            int32_t nReserved1 = 0;
            int32_t nReserved2 = 0;
            const uint8_t* pRow = lib.pfnProcessLine(lib.hHandle, 0, &nReserved1, &nReserved2);
            if (pRow == nullptr) break;
            if (plane.data.size() == plane.data.capacity())
                plane.data.reserve(std::min(nRows * nBytesPerRow, std::max<size_t>(2 * plane.data.size(), 1 << 20)));
            plane.data.insert(plane.data.end(), pRow, pRow + nBytesPerRow);
        }
    } catch (const std::bad_alloc&) {
        return Refuse(param, -1, nullptr, strPath);
    }
    if (nRead < nRows) return Refuse(param, ErrorType_TifRead, ErrorText::kTifReadFailed, strPath);
    return 0;
}

// The planes must share one geometry, because the row size of the first is used to copy from all
// of them. If two planes carry the same colour, the later one is used.
void FillHeadPage(const PrintHeader& head, uint32_t nNozzleNumber, const std::vector<ColourPlane>& planes,
                  uint8_t* pPage) {
    if (planes.empty()) return;
    const size_t nBytesPerRow = static_cast<size_t>(planes.front().nBytesPerRow);
    std::memset(pPage, 0, nBytesPerRow * nNozzleNumber);

    uint8_t phaseColor[4];
    for (size_t k = 0; k < 4; ++k) {
        const int nColor = head.ColorPane != -1 ? head.ColorPane : (k < head.Banks.size() ? head.Banks[k].ColorPane : 0);
        phaseColor[k] = static_cast<uint8_t>(nColor);
    }
    // Read position per colour; it starts at YPixelTotalTarget, and positions
    // before row 0 give blank lines, as the band selection leaves nozzle lines
    // without a source line blank.
    std::map<uint8_t, int64_t> position;
    std::map<uint8_t, const ColourPlane*> planeOf;
    for (const ColourPlane& plane : planes) {
        planeOf[plane.nColor] = &plane;
        position[plane.nColor] = head.YPixelTotalTarget;
    }
    // Signed 64-bit bounds let a disable count larger than the nozzle count give an empty range
    // instead of wrapping round.
    const int64_t nFirst = head.YDisableCountL;
    const int64_t nEnd = static_cast<int64_t>(nNozzleNumber) - head.YDisableCountR;
    for (uint32_t i = 0; i < nNozzleNumber; ++i) {
        const auto it = planeOf.find(phaseColor[i % 4]);
        if (it == planeOf.end() || i < nFirst || i >= nEnd) continue;
        int64_t& nPosition = position[it->first];
        const ColourPlane& plane = *it->second;
        // Past the last row the position no longer moves, so the remaining lines of this colour
        // keep the zeros set at the start.
        if (nPosition >= plane.nRows) continue;
        if (nPosition >= 0)
            std::memcpy(pPage + i * nBytesPerRow, plane.data.data() + static_cast<size_t>(nPosition) * nBytesPerRow,
                        nBytesPerRow);
        nPosition += head.YStep;
    }
}

namespace {

// One page per head in index order, filled from the planes; 0, or 11 when a
// page cannot be had. Under the intake lock, so that each queue keeps one
// producer at a time (two image-file jobs of one object, or an intake).
int QueuePagePerHead(CParamData& param, const std::vector<ColourPlane>& planes) {
    const ColourPlane& geometry = planes.front();
    const uint32_t nNozzles = param.nNozzleNumber;
    const uint64_t nDataSize = static_cast<uint64_t>(geometry.nBytesPerRow) * nNozzles;
    if (nDataSize > UINT32_MAX) return 11;
    platform::LockGuard guard(param.m_csPrtData);
    for (const auto& pHead : param.m_PrintHeaders) {
        std::unique_ptr<PrintPage> pPage(new (std::nothrow) PrintPage);
        if (!pPage) return 11;
        pPage->pData.reset(new (std::nothrow) uint8_t[nDataSize == 0 ? 1 : nDataSize]);
        if (!pPage->pData) return 11;
        pPage->nDataSize = static_cast<uint32_t>(nDataSize);
        pPage->nNozzleLines = nNozzles;
        pPage->nNozzleBytes = nNozzles / 8;
        pPage->nBitsPerPixel = static_cast<uint8_t>(geometry.nBitsPerPixel);
        pPage->nPrintHeadType = static_cast<int32_t>(param.nPrintHeadType);
        pPage->nBytePerLines = geometry.nBytesPerRow;
        pPage->nWidth = geometry.nWidth;
        pPage->nHeight = static_cast<int32_t>(nNozzles);
        pPage->nXdpi = pHead->Xdpi;
        FillHeadPage(*pHead, nNozzles, planes, pPage->pData.get());
        EnqueuePage(param, *pHead, std::move(pPage));
    }
    return 0;
}

}  // namespace

int SendPerColData(CParamData& param, const std::vector<ColourPlane>& planes) {
    if (param.m_PrintHeaders.empty()) return 10;
    if (planes.empty()) return 0;
    // Returns with the intake lock released, so the wait below does not block other users of that
    // lock.
    const int nResult = QueuePagePerHead(param, planes);
    if (nResult != 0) return nResult;
    // Nobody frees the memory once every send thread has left.
    while (param.m_nUsedMemSize.load() > kImageJobMemoryBudget && !param.bPrintStopped.load() &&
           param.m_nActiveSendThreads.load() > 0 && !param.IsReleasing()) {
        param.WaitUnlessReleasing(kImageJobBudgetPollMs);
    }
    // A stop or a release ends the wait early and still gives 0, since the pages were queued
    // before it began.
    return 0;
}

int RunImageFileJob(CParamData& param, const char* pPath) {
    const std::string strPath = pPath;
    const size_t nDot = strPath.rfind('.');
    if (nDot == std::string::npos) return 8;
    // The extension of the given path is dropped and plays no further part: "job.tif" with colours
    // 0 and 2 reads "job_0.tif" and "job_2.tif".
    const std::string strBase = strPath.substr(0, nDot);

    std::vector<ColourPlane> planes;
    for (const uint8_t nColor : ColorListOf(param)) {
        char szFile[kPathBufferSize];
        const int nLength = std::snprintf(szFile, sizeof szFile, "%s_%d.tif", strBase.c_str(), nColor);
        // snprintf returns the length it needed, so a value at or above the buffer size means that
        // the name was cut off and could point to another file.
        if (nLength < 0 || static_cast<size_t>(nLength) >= sizeof szFile) return -1;
        ColourPlane plane;
        plane.nColor = nColor;
        const int nResult = ReadTiffFileData(param, szFile, plane);
        // Nothing has been queued yet, so one unreadable colour stops the whole job instead of
        // printing it with a colour missing.
        if (nResult != 0) return nResult;
        planes.push_back(std::move(plane));
    }
    if (planes.empty()) return 0;
    // Every head's page takes the first plane's geometry; a plane of another
    // would be copied out of its bounds.
    for (const ColourPlane& plane : planes) {
        if (!SameGeometry(plane, planes.front())) {
            PrintLog("RunImageFileJob(%s) Failed! the colour planes differ in size", strPath.c_str());
            return 3;
        }
    }
    return SendPerColData(param, planes) != 0 ? 3 : 0;
}

}  // namespace printport
