#pragma once
// The image log: while image logging is on and the log root exists, every page
// given to an intake is also written as a TIFF file into the job's folder,
// 20 images per sub-folder. It never fails a page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "printport/config/ParamData.h"

namespace printport {

// The log root, relative to the current folder on this platform.
inline constexpr char kImageLogRoot[] = "D:/Job";
inline constexpr uint32_t kImagesPerLogFolder = 20;

// One page image as the log writes it; the data is the page's own copy.
struct ImageLogRecord {
    const uint8_t* pData = nullptr;
    size_t nDataSize = 0;
    int32_t nWidth = 0;
    int32_t nBytesPerRow = 0;
    int32_t nRows = 0;
    int32_t nBitsPerSample = 0;
};

// Writes the image as a single-page TIFF file (min-is-white, so a set bit
// shows black; LZW with horizontal predictor above 2 bits). 1 when the file
// cannot be created; 0 otherwise, also when a tag or a row could not be
// written (the file is then left as libtiff closed it).
int WriteDataToTifFile(const std::string& strPath, const ImageLogRecord& record);

// At every job start: the job's folder under the log root (when the root is a
// folder) and the per-head image counts back to 0.
void PrepareJobFolder(CParamData& param);

// Called by the intakes for every accepted page before it is queued; logs it
// when image logging is on and the log root exists.
void LogPageImage(CParamData& param, int nHeadIndex, const ImageLogRecord& record);

}  // namespace printport
