#pragma once
// The nozzle-check bitmap as the console reads it: a Windows bitmap whose
// header values and pixel rows are kept as they are in the file (bottom row
// first); the palette is skipped.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace port_console {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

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

// The whole image, or nullopt when the file cannot supply it: headers or
// pixel rows cut short, a width or height below 1, a bit depth other than
// 1, 4, 8, 16, 24 or 32, or a size past 32 bits.
std::optional<Image> loadBitmap(std::string_view file);

}  // namespace port_console
