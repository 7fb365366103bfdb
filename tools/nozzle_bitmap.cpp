// make_nozzle_bitmap: writes the nozzle-check bitmap "CheckNozzle_G4_384_8H.bmp"
// that port_console prints.
//
// Rows are the nozzle lines of 8 heads of 384 nozzles (3072 rows, nozzle line 0
// at the top), columns run along the media. Nozzle n of a head prints one dash
// in step n % 16 of a 16-step staircase, so neighbouring nozzles never share a
// column and a missing nozzle leaves a gap in its stair at a glance.
//
// port_console complements every byte before printing, and in a page a set bit
// is a drop: so a drop is a 0 bit here, palette index 0, black. The file is the
// picture of the print.
//
// Usage: make_nozzle_bitmap [output path]
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/fs.h"

namespace {

constexpr int kHeads = 8;
constexpr int kNozzlesPerHead = 384;
constexpr int kRows = kHeads * kNozzlesPerHead;
constexpr int kSteps = 16;
constexpr int kStepColumns = 24;  // 1 mm at 600 dpi
constexpr int kDashStart = 4;     // blank columns before the dash within its step
constexpr int kDashColumns = 16;
constexpr int kWidth = kSteps * kStepColumns;  // 384 columns
constexpr int kStride = (kWidth + 31) / 32 * 4;
constexpr int kPaletteSize = 2 * 4;
constexpr int kPixelOffset = 14 + 40 + kPaletteSize;
constexpr int kPixelsPerMetre600Dpi = 23622;
constexpr int kPixelsPerMetre300Dpi = 11811;

void put16(std::string& out, uint16_t value) {
    out += char(value & 0xFF);
    out += char(value >> 8);
}

void put32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xFF);
}

std::string nozzleCheckBitmap() {
    const uint32_t pixelBytes = uint32_t(kStride) * kRows;
    std::string out;
    out.reserve(kPixelOffset + pixelBytes);
    // BITMAPFILEHEADER
    out += "BM";
    put32(out, kPixelOffset + pixelBytes);
    put32(out, 0);
    put32(out, kPixelOffset);
    // BITMAPINFOHEADER: bottom-up rows, 1 bit per pixel, uncompressed
    put32(out, 40);
    put32(out, kWidth);
    put32(out, kRows);
    put16(out, 1);
    put16(out, 1);
    put32(out, 0);
    put32(out, pixelBytes);
    put32(out, kPixelsPerMetre600Dpi);  // along the media
    put32(out, kPixelsPerMetre300Dpi);  // nozzle pitch of the heads
    put32(out, 2);
    put32(out, 2);
    // Palette: 0 black (a drop), 1 white
    put32(out, 0x00000000);
    put32(out, 0x00FFFFFF);

    for (int fileRow = 0; fileRow < kRows; ++fileRow) {
        const int nozzleLine = kRows - 1 - fileRow;  // the bottom row comes first
        std::string row(kStride, char(0xFF));
        const int first = (nozzleLine % kNozzlesPerHead % kSteps) * kStepColumns + kDashStart;
        for (int column = first; column < first + kDashColumns; ++column)
            row[static_cast<size_t>(column / 8)] = char(row[static_cast<size_t>(column / 8)] & ~(0x80 >> (column % 8)));
        out += row;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "CheckNozzle_G4_384_8H.bmp";
    if (!platform::fs::writeFile(path, nozzleCheckBitmap())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
