// The laser card's program file (Intel HEX) parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan_loader/card/IntelHex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scancard::ProgramImage program;
    scancard::parseIntelHex(std::string_view(reinterpret_cast<const char*>(data), size), program);
    return 0;
}
