#pragma once
// What the head printed: the row buffers of a page turned back into image
// lines, through the inverse of the head's nozzle wiring. Lines and pixels
// are laid out as the host draws a page: line after line, a 1-bit pixel i
// in bit 7 - (i mod 8) of byte i / 8, a 2-bit pixel i in bits
// 7 - 2(i mod 4) (high) and 6 - 2(i mod 4) (low) of byte i / 4. Columns keep
// the order in which the head printed them (a mirrored page stays mirrored).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/HeadFamily.h"
#include "emulator/PageReceiver.h"

namespace emulator {

struct DecodedPage {
    uint32_t label = 0;
    HeadFamily family = kDefaultFamily;
    unsigned bitsPerPixel = 1;
    size_t columns = 0;        // image columns printed (the page's lines on the wire)
    size_t bytesPerLine = 0;   // (columns x bits per pixel + 7) / 8
    size_t linesPerPlane = 0;  // 1280, 384, 640
    std::vector<std::vector<uint8_t>> planes;  // one image, two for Gen5I (plane 0, plane 1)

    // The b-bit value of image line `line`, column `column` of a plane.
    unsigned pixel(size_t plane, size_t line, size_t column) const;
};

DecodedPage decodePage(HeadFamily family, const ReceivedPage& page);

}  // namespace emulator
