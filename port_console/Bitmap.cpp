#include "port_console/Bitmap.h"

#include <cstring>
#include <limits>

namespace port_console {

namespace {

template <typename T>
T readLittleEndian(std::string_view bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);  // the file and this machine are little-endian
    return value;
}

// Palette entries (4 bytes each) between the information header and the rows.
int32_t paletteEntries(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8: return 256;
        case 4: return 16;
        case 1: return 2;
        default: return 0;
    }
}

// The depths a bitmap can have. Any other (0 above all, which makes rows of no
// bytes that any height fits in) is no image.
bool isBitmapDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

}  // namespace

std::optional<BitmapHeader> readBitmapHeader(std::string_view file) {
    if (file.size() < kFileHeaderSize + kInfoHeaderSize) return std::nullopt;
    const size_t info = kFileHeaderSize;
    BitmapHeader header;
    header.width = readLittleEndian<int32_t>(file, info + 4);
    header.height = readLittleEndian<int32_t>(file, info + 8);
    header.bitsPerPixel = readLittleEndian<uint16_t>(file, info + 14);
    return header;
}

std::optional<int32_t> rowStride(int32_t width, int32_t bitsPerPixel) {
    if (width <= 0 || bitsPerPixel < 0) return std::nullopt;
    // In 64 bits the product cannot overflow (both factors fit in 31 bits).
    int64_t stride = (int64_t{bitsPerPixel} * width + 7) / 8;
    if (stride % 4 != 0) stride += 4 - stride % 4;
    if (stride > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(stride);
}

std::optional<Image> loadBitmap(std::string_view file) {
    const auto header = readBitmapHeader(file);
    if (!header || header->height <= 0 || !isBitmapDepth(header->bitsPerPixel)) return std::nullopt;
    const auto stride = rowStride(header->width, header->bitsPerPixel);
    if (!stride) return std::nullopt;

    // The rows follow the palette directly; the header's pixel-data offset is not consulted.
    const uint64_t rowsOffset = kFileHeaderSize + kInfoHeaderSize + 4 * uint64_t(paletteEntries(header->bitsPerPixel));
    const uint64_t size = uint64_t(*stride) * uint64_t(header->height);
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
    if (rowsOffset + size > file.size()) return std::nullopt;

    Image image;
    image.width = header->width;
    image.height = header->height;
    image.bitsPerPixel = header->bitsPerPixel;
    image.stride = *stride;
    image.pixels.assign(file.begin() + rowsOffset, file.begin() + rowsOffset + size);
    return image;
}

}  // namespace port_console
