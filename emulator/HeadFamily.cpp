/*
 * Holds the fixed facts about each head family and keeps no state. geometryOf() is the base: the
 * bytes per row and the packet size are worked out from its rows and slots.
 */
#include "emulator/HeadFamily.h"

#include <algorithm>
#include <cctype>

namespace emulator {

const char* familyName(HeadFamily family) {
    switch (family) {
        case HeadFamily::Gen5: return "Gen5";
        case HeadFamily::Gen4: return "Gen4";
        case HeadFamily::GH2220: return "GH2220";
        case HeadFamily::Gen5I: return "Gen5I";
    }
    return "?";
}

std::optional<HeadFamily> familyNamed(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "gen5" || lower == "1") return HeadFamily::Gen5;
    if (lower == "gen4" || lower == "2") return HeadFamily::Gen4;
    if (lower == "gh2220" || lower == "3") return HeadFamily::GH2220;
    if (lower == "gen5i" || lower == "4") return HeadFamily::Gen5I;
    return std::nullopt;
}

HeadGeometry geometryOf(HeadFamily family) {
    switch (family) {
        case HeadFamily::Gen5: return {4, 320, 1280, 1, true};
        case HeadFamily::Gen5I: return {4, 320, 640, 2, true};
        case HeadFamily::Gen4:
        case HeadFamily::GH2220: return {2, 192, 384, 1, false};
    }
    return {};
}

bool takesBitsPerPixel(HeadFamily family, unsigned bitsPerPixel) {
    return bitsPerPixel == 1 || (bitsPerPixel == 2 && family == HeadFamily::Gen5);
}

size_t rowBytesPerColumn(HeadFamily family, unsigned bitsPerPixel) {
    // A slot takes bitsPerPixel bits: 192 x 1 / 8 = 24 bytes on a GH2220, 320 x 2 / 8 = 80 on a
    // Gen5 at two bits.
    return geometryOf(family).slotsPerColumn * bitsPerPixel / 8;
}

size_t columnsPerPacket(HeadFamily family, unsigned bitsPerPixel) {
    // About 60 KB of data per packet.
    if (geometryOf(family).rows == 2) return 1266;
    // Two bits double the bytes of a column, so half as many columns fit: 190 x 80 x 4 rows and
    // 380 x 40 x 4 rows both make 60800 bytes.
    return bitsPerPixel == 2 ? 190 : 380;
}

}  // namespace emulator
