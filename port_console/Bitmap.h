#pragma once
// The nozzle-check bitmap as the console reads it: a Windows bitmap whose
// header values and pixel rows are kept as they are in the file (bottom row
// first). A 1-bit bitmap whose first palette entry is the light one is stored
// complemented, so that in every image a clear bit is a dark pixel (a drop).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace port_console {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
// The largest bitmap file read: far above any nozzle-check image.
constexpr size_t kMaxBitmapFileBytes = 256u << 20;

struct BitmapHeader {
    int32_t width = 0;         // pixels per row
    int32_t height = 0;        // rows
    uint16_t bitsPerPixel = 0;
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t stride = 0;               // bytes per row, a multiple of 4
    std::vector<unsigned char> pixels;  // stride * height bytes, file row order
};

// The two headers at the start of the file; nullopt when the file is shorter.
std::optional<BitmapHeader> readBitmapHeader(std::string_view file);

// Bytes per row: the bits of one row rounded up to whole bytes, then to a
// multiple of 4. nullopt for a non-positive width or a row too long for 32 bits.
std::optional<int32_t> rowStride(int32_t width, int32_t bitsPerPixel);

struct LoadResult {
    std::optional<Image> image;
    std::string refusal;  // why there is no image
};

// The whole image, or a refusal: not a bitmap, an information header other
// than 40, 108 or 124 bytes, top-down rows, compression other than none (or
// bit fields with the plain masks), a width or height below 1, a bit depth
// other than 1, 4, 8, 16, 24 or 32, a palette longer than its depth allows or
// (1 bit) whose two entries are both dark or both light, a size past 32 bits,
// or pixel rows the file does not hold. The rows are taken at the file
// header's data offset.
LoadResult loadBitmap(std::string_view file);

}  // namespace port_console
