/*
 * Writes page images as single-page TIFF files into a folder made for each job. PrepareJobFolder
 * must run at job start: it resets the image counts and sets the folder that LogPageImage later
 * builds its file names from. LogPageImage numbers the pages per head and passes each one to
 * WriteDataToTifFile, whose result it ignores, so a failed log write does not reach its caller.
 */
#include "printport/pipeline/ImageLog.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "printport/config/ConfigFile.h"
#include "printport/diag/RunLog.h"

namespace printport {

namespace {

// Paths are built in a buffer of this size; a longer one is not logged.
constexpr size_t kPathBufferSize = 2048;
constexpr int64_t kStripTargetBytes = 8192;

// libtiff's messages would go to the host's standard error.
int QuietTiffHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* OpenForWriting(const std::string& strPath) {
    TIFFOpenOptions* pOptions = TIFFOpenOptionsAlloc();
    if (pOptions == nullptr) return nullptr;
    // The handlers belong to this one open file, so libtiff's process-wide handlers stay as the
    // host set them. Their return value of 1 marks a message as handled, which stops it from being
    // passed on to those.
    TIFFOpenOptionsSetErrorHandlerExtR(pOptions, QuietTiffHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(pOptions, QuietTiffHandler, nullptr);
    TIFF* pTiff = TIFFOpenExt(platform::fs::nativePath(strPath).c_str(), "w", pOptions);
    TIFFOpenOptionsFree(pOptions);
    return pTiff;
}

bool SetTags(TIFF* pTiff, const ImageLogRecord& record) {
    // A page that names no pixels has nothing libtiff could describe.
    if (record.nWidth <= 0 || record.nRows <= 0 || record.nBitsPerSample <= 0 || record.nBitsPerSample > 0xFFFF)
        return false;
    const bool bCompress = record.nBitsPerSample > 2;
    const int64_t nRowBytes =
        std::max<int64_t>(1, (static_cast<int64_t>(record.nWidth) * record.nBitsPerSample + 7) / 8);
    // Aims at strips of about 8 KiB. A 1-bit row of 1000 pixels takes 125 bytes, giving 8192 / 125
    // = 65 rows per strip; a row wider than the target gives 0, raised to 1. An image with fewer
    // rows becomes a single strip.
    const uint32_t nRowsPerStrip = static_cast<uint32_t>(
        std::min<int64_t>(std::max<int64_t>(1, kStripTargetBytes / nRowBytes), record.nRows));
    bool bOk = TIFFSetField(pTiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(record.nWidth)) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(record.nRows)) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(record.nBitsPerSample)) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_COMPRESSION, bCompress ? COMPRESSION_LZW : COMPRESSION_NONE) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1}) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_ROWSPERSTRIP, nRowsPerStrip) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_SUBFILETYPE, uint32_t{FILETYPE_PAGE}) == 1 &&
               TIFFSetField(pTiff, TIFFTAG_PAGENUMBER, uint16_t{1}, uint16_t{1}) == 1;
    // The predictor tag belongs to the LZW codec and is known to libtiff only once the compression
    // has been set, so it has to come after the chain above.
    if (bOk && bCompress) bOk = TIFFSetField(pTiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
    return bOk;
}

// Needs the tags set first, because libtiff works out the scanline size from them. Rows go through
// a scratch buffer, since horizontal differencing changes the buffer it is given and the page data
// is const.
bool WriteRows(TIFF* pTiff, const ImageLogRecord& record) {
    const tmsize_t nScanline = TIFFScanlineSize(pTiff);
    if (nScanline <= 0) return false;
    std::vector<uint8_t> scratch(static_cast<size_t>(nScanline));
    const size_t nStride = static_cast<size_t>(std::max(record.nBytesPerRow, 0));
    for (int32_t r = 0; r < record.nRows; ++r) {
        // Never read past the page: a short last row is padded with zeros.
        const size_t nOffset = static_cast<size_t>(r) * nStride;
        // With a stride and scanline of 100 bytes and 250 bytes of data, row 2 starts at 200, so
        // 50 bytes are copied and 50 stay zero. A row starting beyond the data is written blank.
        const size_t nAvailable = nOffset < record.nDataSize ? record.nDataSize - nOffset : 0;
        const size_t nCopy = std::min(scratch.size(), nAvailable);
        std::fill(scratch.begin(), scratch.end(), uint8_t{0});
        if (nCopy != 0) std::memcpy(scratch.data(), record.pData + nOffset, nCopy);
        if (TIFFWriteScanline(pTiff, scratch.data(), static_cast<uint32_t>(r), 0) != 1) return false;
    }
    return true;
}

bool LogRootExists() { return platform::fs::isDirectory(kImageLogRoot); }

}  // namespace

int WriteDataToTifFile(const std::string& strPath, const ImageLogRecord& record) {
    PrintLog("WriteDataToTifFile(%s) Start", strPath.c_str());
    PrintLog("nWidth=%d, nHeight=%d, nBitsPerPixel=%d, nBytesPerRow=%d", record.nWidth, record.nRows,
             record.nBitsPerSample, record.nBytesPerRow);
    TIFF* pTiff = OpenForWriting(strPath);
    if (pTiff == nullptr) return 1;
    // The order matters: WriteRows relies on the tags, and is skipped when they could not be set.
    // The file is closed on this path too, so the handle does not leak.
    if (!SetTags(pTiff, record) || !WriteRows(pTiff, record)) {
        TIFFClose(pTiff);
        return 0;
    }
    TIFFWriteDirectory(pTiff);
    TIFFClose(pTiff);
    PrintLog("WriteDataToTifFile(%s) Finished", strPath.c_str());
    return 0;
}

void PrepareJobFolder(CParamData& param) {
    // Done before the check of the log root, so the counts start again at 0 even when no folder is
    // made.
    param.nLoggedImageCount.assign(static_cast<size_t>(param.GetPrintHeadCount()), 0);
    if (!LogRootExists()) return;
    const platform::LocalTime now = platform::localTime();
    char szFolder[kPathBufferSize];
    // The name ends in a separator because LogPageImage appends the sub-folder number directly to
    // it.
    std::snprintf(szFolder, sizeof szFolder, "%s\\%u_%u_%u_%u_%u_%u\\", kImageLogRoot, now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    param.m_strJobFolder = szFolder;
    platform::fs::createDirectory(param.m_strJobFolder);
}

void LogPageImage(CParamData& param, int nHeadIndex, const ImageLogRecord& record) {
    // No job folder (the root appeared after the job started): there is
    // nowhere in the log this page belongs.
    if (!IsImageLogOn() || nHeadIndex < 0 || param.m_strJobFolder.empty() || !LogRootExists()) return;
    const size_t nHead = static_cast<size_t>(nHeadIndex);
    // Grows the list for a head beyond those counted at job start; the counts of the other heads
    // are kept.
    if (param.nLoggedImageCount.size() <= nHead) param.nLoggedImageCount.resize(nHead + 1, 0);
    const uint32_t nImage = param.nLoggedImageCount[nHead];

    char szFolder[kPathBufferSize];
    char szFile[kPathBufferSize];
    // The sub-folder follows the head's own count: image 45 gives 45 / 20 = 2, so head 0 writes
    // "2\Head0_Image45.tif". Heads share the sub-folders, and the head number keeps their files
    // apart.
    const int nFolderLength = std::snprintf(szFolder, sizeof szFolder, "%s%u\\", param.m_strJobFolder.c_str(),
                                            nImage / kImagesPerLogFolder);
    const int nFileLength = std::snprintf(szFile, sizeof szFile, "%sHead%d_Image%u.tif", szFolder, nHeadIndex, nImage);
    // Checking the file length covers a cut-off folder as well: such a folder fills its buffer, so
    // the longer file path built on it cannot fit either.
    if (nFolderLength < 0 || nFileLength < 0 || static_cast<size_t>(nFileLength) >= sizeof szFile) return;
    platform::fs::createDirectory(szFolder);
    // Counted before the write, so a failed write uses up its number and the next page gets a new
    // name.
    ++param.nLoggedImageCount[nHead];
    WriteDataToTifFile(szFile, record);
}

}  // namespace printport
