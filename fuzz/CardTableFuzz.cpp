// The laser card's correction table parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan_loader/card/CorrectionTable.h"

// Parses each input into a fresh table and ignores the result, so only a crash or sanitizer report
// counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scancard::CorrectionTable table;
    scancard::parseCorrectionTable(std::string_view(reinterpret_cast<const char*>(data), size), table);
    return 0;
}
