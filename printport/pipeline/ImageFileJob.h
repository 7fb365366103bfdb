#pragma once
// Jobs printed from image files: one TIFF file per colour plane in use, read
// through the outside TIFF reader library, and one page per head assembled
// from the planes that feed its nozzle rows. Also the list of colour planes
// in use, which every job start rebuilds.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "printport/config/ParamData.h"

namespace printport {

// The list is read and replaced under the intake lock: a job start or an
// abort may come from another thread while an image-file job reads it.
// Rebuilt by every job start: per head in index order, its ColorPane, or for
// a head whose ColorPane is -1 the ColorPane of each of its banks; as
// unsigned bytes, without repeats, in order of first appearance.
void RebuildColorList(CParamData& param);
// Emptied by an abort.
void ClearColorList(CParamData& param);

// One colour plane read from a file: rows top to bottom, bytes per row each.
struct ColourPlane {
    uint8_t nColor = 0;
    std::vector<uint8_t> data;
    int32_t nWidth = 0;
    int32_t nBytesPerRow = 0;
    int32_t nRows = 0;
    int32_t nBitsPerPixel = 0;  // bytes per row * 8 / width
};

// The reader library's name; loaded from the host executable's folder.
inline constexpr char kTiffReaderLibraryName[] = "KestoTiffOpretor.dll";
// Results of ReadTiffFileData besides 0: -1 (no property block, no memory, a
// path too long), 7 (fewer rows than announced, or sizes that do not describe
// an image), 1001 (library missing), 1002 (an entry point missing), 1003 (no
// handle), 1004 (the reader refused the file). Every code but -1 is also added
// to the error information list.
int ReadTiffFileData(CParamData& param, const std::string& strPath, ColourPlane& plane);

// The page of one head (nNozzleNumber rows of the planes' bytes per row) from
// the planes of its phases: nozzle line i belongs to phase i mod 4, whose
// colour is the head's ColorPane, or with ColorPane -1 that of bank i mod 4
// (0 without such a bank). Each colour's plane is consumed from row
// YPixelTotalTarget on, YStep rows per enabled line of its colours (rows
// before the first are blank lines); disabled nozzles (YDisableCountL/R) stay
// blank and consume nothing. pPage must hold nNozzleNumber * bytes per row.
void FillHeadPage(const PrintHeader& head, uint32_t nNozzleNumber, const std::vector<ColourPlane>& planes,
                  uint8_t* pPage);

// Queues one page per head from the planes (all of the first plane's
// geometry), then waits while more than 20 MiB of pages wait to be sent.
// 0, 10 (no head), 11 (no memory for a page).
int SendPerColData(CParamData& param, const std::vector<ColourPlane>& planes);

// The image-file job for the path of one of its files: 0 (pages queued for
// every head, or no colour in use), 3 (the planes were read but could not be
// queued, or do not share one geometry), 8 (the path has no '.'), or the
// first failing file's ReadTiffFileData code.
int RunImageFileJob(CParamData& param, const char* pPath);

}  // namespace printport
