/*
 * Builds the two sample card files in memory by filling a table or program blocks from fixed rules
 * and passing them to the encoders, so repeated calls give the same bytes.
 */
#include "scan_loader/card/SampleFiles.h"

#include <cstring>

#include "scan_loader/card/CorrectionTable.h"
#include "scan_loader/card/IntelHex.h"

namespace scancard {

std::string sampleCorrectionFile() {
    CorrectionTable table;
    table.gridSize = 65;
    table.points.resize(65 * 65);
    return encodeCorrectionTable(table);
}

std::string sampleProgramFile() {
    static constexpr char kIdentification[] = "Orvane scan card program 1.0";
    HexBlock code{0x0000, std::vector<std::uint8_t>(4096)};
    for (std::size_t i = 0; i < code.data.size(); ++i) code.data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // The size includes the terminating zero, which separates the text from the pattern that
    // resumes after it.
    std::memcpy(code.data.data(), kIdentification, sizeof kIdentification);
    HexBlock tables{0x10000, std::vector<std::uint8_t>(256)};
    for (std::size_t i = 0; i < tables.data.size(); ++i) tables.data[i] = static_cast<std::uint8_t>(i);
    return encodeIntelHex({code, tables}, 0x100);
}

}  // namespace scancard
