#pragma once
// Correction table files (".ctb"): a grid of X/Y corrections over the scan
// field. Layout, all integers little-endian:
//   offset 0   4 bytes   magic "OCTB"
//   offset 4   u16       version, 1
//   offset 6   u16       grid size N, 2..129
//   offset 8   N*N points, row by row (y outer, x inner), each two int32:
//              dx then dy in card bits, |value| <= 65535
//   then       u32       CRC-32 (the zlib/IEEE one) of every byte before it
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan_loader/card/CardResult.h"

namespace scancard {

inline constexpr char kTableMagic[4] = {'O', 'C', 'T', 'B'};
inline constexpr std::uint16_t kTableVersion = 1;
inline constexpr int kMinGridSize = 2;
inline constexpr int kMaxGridSize = 129;
inline constexpr std::int32_t kMaxCorrection = 65535;
inline constexpr std::size_t kTableHeaderBytes = 8;
inline constexpr std::size_t kTableChecksumBytes = 4;

struct Correction {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool operator==(const Correction&) const = default;
};

struct CorrectionTable {
    int gridSize = 0;
    std::vector<Correction> points;  // gridSize * gridSize, row by row
    bool operator==(const CorrectionTable&) const = default;
};

constexpr std::size_t correctionFileBytes(int gridSize) {
    return kTableHeaderBytes + 8 * static_cast<std::size_t>(gridSize) * static_cast<std::size_t>(gridSize) + kTableChecksumBytes;
}

std::uint32_t crc32(std::string_view bytes);

CardResult parseCorrectionTable(std::string_view bytes, CorrectionTable& table);
// The file form of a table (for the sample writer and tests).
std::string encodeCorrectionTable(const CorrectionTable& table);

}  // namespace scancard
