// The emulator's --config reader: the boards a configuration file names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/BoardConfig.h"
#include "platform/udp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<emulator::ConfiguredBoard> boards;
    std::string error;
    if (emulator::parseConfiguredBoards(text, boards, error)) {
        // What the emulator relies on: every board has an address and a port.
        uint32_t parsed = 0;
        for (const auto& board : boards)
            if (board.port == 0 || !platform::parseIPv4(board.address, parsed)) __builtin_trap();
        if (boards.empty() || !error.empty()) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
