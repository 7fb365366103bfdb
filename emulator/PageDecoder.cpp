#include "emulator/PageDecoder.h"

#include <utility>

namespace emulator {

namespace {

enum Row { A, B, C, D };

struct Target {
    uint8_t plane = 0;
    uint16_t line = 0;
};

// Slot s of each row back to the image line it carries: the head's wiring
// read from the row side. invert: the head is mounted the other way round.
std::vector<Target> slotTargets(HeadFamily family, bool invert) {
    const HeadGeometry g = geometryOf(family);
    const size_t S = g.slotsPerColumn;
    std::vector<Target> map(g.rows * S);
    auto set = [&](int row, size_t slot, size_t plane, size_t line) {
        map[size_t(row) * S + slot] = {uint8_t(plane), uint16_t(line)};
    };
    for (size_t s = 0; s < S; ++s) {
        switch (family) {
            case HeadFamily::Gen5:
                // Rows A and C count their slots from the far end, B and D from the near one.
                set(invert ? D : A, s, 0, 4 * (319 - s));
                set(invert ? B : C, s, 0, 4 * (319 - s) + 1);
                set(invert ? C : B, s, 0, 4 * s + 2);
                set(invert ? A : D, s, 0, 4 * s + 3);
                break;
            case HeadFamily::Gen4:
                set(invert ? B : A, s, 0, 2 * (191 - s));
                set(invert ? A : B, s, 0, 2 * s + 1);
                break;
            case HeadFamily::GH2220: {
                // Odd slots carry the first half of a row's nozzles, even slots the second.
                const size_t k = s % 2 == 1 ? (s - 1) / 2 : s / 2 + 96;
                set(invert ? B : A, s, 0, 2 * (191 - k));
                set(invert ? A : B, s, 0, 2 * k + 1);
                break;
            }
            case HeadFamily::Gen5I: {
                // Byte order reversed within a 40-byte column block, bit order kept.
                const size_t k = 8 * (39 - s / 8) + s % 8;
                const size_t m = invert ? 319 - k : k;
                set(invert ? A : C, s, 0, 2 * m);
                set(invert ? C : A, s, 0, 2 * m + 1);
                set(invert ? B : D, s, 1, 2 * m);
                set(invert ? D : B, s, 1, 2 * m + 1);
                break;
            }
        }
    }
    return map;
}

}  // namespace

unsigned DecodedPage::pixel(size_t plane, size_t line, size_t column) const {
    const uint8_t byte = planes.at(plane).at(line * bytesPerLine + column * bitsPerPixel / 8);
    if (bitsPerPixel == 2) return (byte >> (6 - 2 * (column % 4))) & 3u;
    return (byte >> (7 - column % 8)) & 1u;
}

DecodedPage decodePage(HeadFamily family, const ReceivedPage& page) {
    const HeadGeometry g = geometryOf(family);
    DecodedPage out;
    out.label = page.announcement.label;
    out.family = family;
    out.bitsPerPixel = page.announcement.bitsPerPixel;
    out.columns = page.announcement.lines;
    out.bytesPerLine = (out.columns * out.bitsPerPixel + 7) / 8;
    out.linesPerPlane = g.nozzleLines;
    out.planes.assign(g.planes, std::vector<uint8_t>(out.linesPerPlane * out.bytesPerLine));
    if (page.rows.size() != g.rows) return out;

    const std::vector<Target> map = slotTargets(family, page.invertDirection != 0);
    const size_t S = g.slotsPerColumn;
    const unsigned b = out.bitsPerPixel;
    const unsigned valueMask = (1u << b) - 1;
    for (size_t r = 0; r < g.rows; ++r) {
        const std::vector<uint8_t>& row = page.rows[r];
        if (row.size() * 8 < out.columns * S * b) continue;
        for (size_t c = 0; c < out.columns; ++c) {
            // Where column c's pixel sits within a host line, and how to shift it there.
            const size_t pixelByte = c * b / 8;
            const unsigned shift = b == 2 ? 6 - 2 * unsigned(c % 4) : 7 - unsigned(c % 8);
            for (size_t s = 0; s < S; ++s) {
                const size_t bit = (c * S + s) * b;
                const unsigned value = (unsigned(row[bit / 8]) >> (bit % 8)) & valueMask;
                if (value == 0) continue;
                const Target t = map[r * S + s];
                out.planes[t.plane][size_t(t.line) * out.bytesPerLine + pixelByte] |= uint8_t(value << shift);
            }
        }
    }
    return out;
}

}  // namespace emulator
