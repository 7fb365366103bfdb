#pragma once
// The TIFF reader library's C interface, as the print-port library calls it:
// a handle per file, prepared once, then read row by row.
//
// Results of TiffOpretorIni (1 means ready; everything else is a refusal):
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  define KESTO_TIFF_API extern "C" __declspec(dllexport)
#else
#  define KESTO_TIFF_API extern "C" __attribute__((visibility("default")))
#endif

namespace kestotiff {

enum IniResult : int32_t {
    Ini_Ready = 1,
    Ini_BadHandle = 0,          // null handle, or a handle not opened for reading
    Ini_CannotOpen = -1,        // the file is missing, unreadable or not a TIFF file
    Ini_Unsupported = -2,       // not one sample of 1, 2 or 8 bits, min-is-white/black, strips or tiles
    Ini_BadDimensions = -3,     // zero width or rows, or beyond the limits below
    Ini_AlreadyPrepared = -4,   // TiffOpretorIni was called before on this handle
    Ini_Oriented = -5,          // an Orientation tag other than 1 (rows top to bottom, left to right)
};

// Property block: 32-bit signed values at fixed byte offsets.
struct Property {
    int32_t nBlockSize;       // 0: sizeof(Property)
    int32_t nBitsPerSample;   // 4: 1, 2 or 8
    int32_t nWidth;           // 8: pixels per row
    int32_t nRows;            // 12
    int32_t nPhotometric;     // 16: as in the file (0 min-is-white, 1 min-is-black)
    int32_t nCompression;     // 20: as in the file
    int32_t nBytesPerRow;     // 24: (width * bits + 7) / 8
    int32_t bTiled;           // 28: 1 tiles, 0 strips
};
static_assert(offsetof(Property, nWidth) == 8 && offsetof(Property, nRows) == 12 &&
              offsetof(Property, nBytesPerRow) == 24);

// Images beyond these are refused (Ini_BadDimensions): a label plane is a few
// megabytes, and a plane is held whole by the image-file job.
constexpr int64_t kMaxBytesPerRow = 16 * 1024 * 1024;
constexpr int64_t kMaxImageBytes = 256LL * 1024 * 1024;
// Larger files are not read (Ini_CannotOpen): room for the largest image and its tags.
constexpr int64_t kMaxFileBytes = kMaxImageBytes + 16LL * 1024 * 1024;

// Mode of TiffOpretorHandle: the only one offered.
constexpr uint8_t kModeRead = 1;

}  // namespace kestotiff

// A handle for the file (narrow text, used as given); 0 for another mode, a
// null path or no memory. Nothing is opened yet.
KESTO_TIFF_API intptr_t TiffOpretorHandle(uint8_t nMode, const char* pPath);
// Opens and checks the file; an IniResult.
KESTO_TIFF_API int32_t TiffOpretorIni(intptr_t hHandle);
// The property block of a prepared handle (valid until TiffOpretorFinish), else null.
KESTO_TIFF_API const kestotiff::Property* GetTiffOpretorProperty(intptr_t hHandle);
// Properties cannot be changed; always 0 (refused).
KESTO_TIFF_API int32_t SetTiffOpretorProperty(intptr_t hHandle, const kestotiff::Property* pProperty);
// The next row (nBytesPerRow bytes, valid until the next call), a set bit (or
// a higher value) meaning a drop whatever the file's photometric reading;
// null when every row was read, the file fails to decode, or the handle is
// not prepared. nReserved and the two counters are not used (the counters are
// left as they are).
KESTO_TIFF_API const uint8_t* TiffOpretorProcessLine(intptr_t hHandle, int32_t nReserved, int32_t* pReserved1,
                                                     int32_t* pReserved2);
// Closes the file and frees the handle; 1 done, 0 for a null handle.
KESTO_TIFF_API int32_t TiffOpretorFinish(intptr_t hHandle);
