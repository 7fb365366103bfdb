#pragma once
// The head family a board drives: how many nozzle rows, how the rows are
// filled, and how many lines travel in one page packet. A board knows its
// head; the PC never says it on the wire.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace emulator {

// Numbered as the PC numbers the families.
enum class HeadFamily { Gen5 = 1, Gen4 = 2, GH2220 = 3, Gen5I = 4 };

// GH2220 unless told otherwise: the family of the sample unit.
constexpr HeadFamily kDefaultFamily = HeadFamily::GH2220;

const char* familyName(HeadFamily family);  // "Gen5", "Gen4", "GH2220", "Gen5I"
// "gen5", "gen4", "gh2220", "gen5i" (any case) or the numbers 1..4.
std::optional<HeadFamily> familyNamed(const std::string& name);

struct HeadGeometry {
    size_t rows = 0;            // nozzle rows: 4 or 2
    size_t slotsPerColumn = 0;  // nozzle slots of one row per image column
    size_t nozzleLines = 0;     // image lines of one plane
    size_t planes = 1;          // Gen5I takes two planes of lines
    bool rowChecksums = false;  // the end of a page carries one checksum per row
};
HeadGeometry geometryOf(HeadFamily family);

// Whether the head takes pages of this many bits per pixel.
bool takesBitsPerPixel(HeadFamily family, unsigned bitsPerPixel);
// Bytes of one image column in one row buffer.
size_t rowBytesPerColumn(HeadFamily family, unsigned bitsPerPixel);
// Image columns (the protocol's "lines") one page packet carries.
size_t columnsPerPacket(HeadFamily family, unsigned bitsPerPixel);

}  // namespace emulator
