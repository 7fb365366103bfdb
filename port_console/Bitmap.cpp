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

// The depths a bitmap can have. Any other (0 above all, which makes rows of no
// bytes that any height fits in) is no image.
bool isBitmapDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;

// Bit fields that say what a plain bitmap of the depth holds anyway (red,
// green, blue); other masks would need the pixels converted.
bool arePlainMasks(uint16_t bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue) {
    if (bitsPerPixel == 16) return red == 0x7C00 && green == 0x03E0 && blue == 0x001F;
    if (bitsPerPixel == 32) return red == 0x00FF0000 && green == 0x0000FF00 && blue == 0x000000FF;
    return false;
}

// A palette entry (blue, green, red, reserved) seen as light.
bool isLight(std::string_view file, size_t entry) {
    const auto b = static_cast<unsigned char>(file[entry]);
    const auto g = static_cast<unsigned char>(file[entry + 1]);
    const auto r = static_cast<unsigned char>(file[entry + 2]);
    return 299u * r + 587u * g + 114u * b >= 128u * 1000u;
}

LoadResult refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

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

LoadResult loadBitmap(std::string_view file) {
    const auto header = readBitmapHeader(file);
    if (!header || file.substr(0, 2) != "BM") return refused("not a bitmap file");
    const uint32_t dataOffset = readLittleEndian<uint32_t>(file, 10);
    const uint32_t infoSize = readLittleEndian<uint32_t>(file, kFileHeaderSize);
    if (infoSize != 40 && infoSize != 108 && infoSize != 124)
        return refused("information header of " + std::to_string(infoSize) + " bytes");
    if (header->height < 0) return refused("top-down rows");
    if (header->width <= 0 || header->height == 0) return refused("no pixels");
    if (!isBitmapDepth(header->bitsPerPixel)) return refused(std::to_string(header->bitsPerPixel) + " bits per pixel");
    const auto stride = rowStride(header->width, header->bitsPerPixel);
    if (!stride) return refused("rows too long");

    // The masks of bit fields follow a 40-byte header, or are in a longer one.
    const uint32_t compression = readLittleEndian<uint32_t>(file, kFileHeaderSize + 16);
    uint64_t paletteAt = kFileHeaderSize + uint64_t{infoSize};
    if (compression == kBitFields) {
        if (file.size() < kFileHeaderSize + 40 + 12) return refused("bit fields cut short");
        const size_t masks = kFileHeaderSize + 40;
        if (!arePlainMasks(header->bitsPerPixel, readLittleEndian<uint32_t>(file, masks),
                           readLittleEndian<uint32_t>(file, masks + 4), readLittleEndian<uint32_t>(file, masks + 8)))
            return refused("bit fields other than the plain ones");
        if (infoSize == 40) paletteAt += 12;
    } else if (compression != kRgb) {
        return refused("compressed (" + std::to_string(compression) + ")");
    }

    // A palette of its stated count, else the full one of the depth.
    const uint64_t fullPalette = header->bitsPerPixel <= 8 ? uint64_t{1} << header->bitsPerPixel : 0;
    const uint32_t stated = readLittleEndian<uint32_t>(file, kFileHeaderSize + 32);
    const uint64_t paletteEntries = stated != 0 && header->bitsPerPixel <= 8 ? stated : fullPalette;
    if (paletteEntries > fullPalette) return refused("palette of " + std::to_string(stated) + " entries");
    if (paletteAt + 4 * paletteEntries > file.size()) return refused("palette cut short");
    bool complement = false;
    if (header->bitsPerPixel == 1) {
        // A set bit must come out as a drop whichever entry is the dark one.
        const bool firstLight = isLight(file, paletteAt);
        const bool secondLight = paletteEntries > 1 ? isLight(file, paletteAt + 4) : !firstLight;
        if (firstLight == secondLight) return refused("palette of two equal shades");
        complement = firstLight;
    }

    const uint64_t size = uint64_t(*stride) * uint64_t(header->height);
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) return refused("image too large");
    if (dataOffset < paletteAt + 4 * paletteEntries || dataOffset + size > file.size()) return refused("rows cut short");

    Image image;
    image.width = header->width;
    image.height = header->height;
    image.bitsPerPixel = header->bitsPerPixel;
    image.stride = *stride;
    image.pixels.assign(file.begin() + dataOffset, file.begin() + dataOffset + size);
    if (complement)
        for (unsigned char& byte : image.pixels) byte = static_cast<unsigned char>(~byte);
    return {std::move(image), {}};
}

}  // namespace port_console
