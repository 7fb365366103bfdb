#pragma once
// The boards a PrintParam_G5.xml names: one per PrintHeader, at the board
// side of its NetParam.
#include <cstdint>
#include <string>
#include <vector>

namespace emulator {

struct ConfiguredBoard {
    std::string name;     // the PrintHeader's Name
    std::string address;  // RemoteAddress
    uint16_t port = 0;    // RemotePort
};

// false with error set when the text is no configuration or a head names no
// usable board address or port.
bool parseConfiguredBoards(const std::string& xmlText, std::vector<ConfiguredBoard>& boards, std::string& error);
bool loadConfiguredBoards(const std::string& path, std::vector<ConfiguredBoard>& boards, std::string& error);

}  // namespace emulator
