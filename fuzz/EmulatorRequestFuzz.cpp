// The emulator's request decoding: a sequence of datagrams, each preceded by its
// length (2 bytes, little-endian), handled by one board with time passing between.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "emulator/BoardModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    emulator::BoardModel board;
    size_t at = 0;
    while (size - at >= 2) {
        const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
        at += 2;
        static_cast<void>(board.handle(data + at, length));
        at += length;
        board.advance(10);
        static_cast<void>(board.trigger());
    }
    return 0;
}
