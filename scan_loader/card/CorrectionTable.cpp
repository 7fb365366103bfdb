/*
 * Turns the bytes of a correction table file into a CorrectionTable and back. The parser checks
 * magic, header, the exact size the grid size implies and the checksum before it decodes a point,
 * so each read touches bytes an earlier check has proved present. The caller's table is assigned
 * last and keeps its old content on failure. The encoder takes gridSize and points as they are;
 * they must agree.
 */
#include "scan_loader/card/CorrectionTable.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace scancard {

namespace {

// The cast to an unsigned byte stops a char above 0x7F from sign-extending over the bytes already
// gathered. Bytes 01 02 00 00 give 0x201.
std::uint32_t readU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

std::uint16_t readU16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Entry n is the CRC register after the eight bits of n are shifted out, so crc32 can take a whole
// byte per step.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
    static constexpr auto table = makeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (char byte : bytes) c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

CardResult parseCorrectionTable(std::string_view bytes, CorrectionTable& table) {
    // A file shorter than the magic is compared with as much of it as it has: "OC" counts as
    // truncated, "XY" as no table, and an empty file as truncated.
    const std::size_t magicBytes = std::min(bytes.size(), sizeof kTableMagic);
    if (bytes.substr(0, magicBytes) != std::string_view(kTableMagic, magicBytes)) return CardResult::NotCorrectionTable;
    if (bytes.size() < kTableHeaderBytes) return CardResult::TableTruncated;
    if (readU16(bytes, 4) != kTableVersion) return CardResult::UnsupportedVersion;
    const int gridSize = readU16(bytes, 6);
    if (gridSize < kMinGridSize || gridSize > kMaxGridSize) return CardResult::BadGridSize;

    // For N = 2 this is 8 + 8 * 4 + 4 = 44 bytes; any other size is refused.
    const std::size_t expected = correctionFileBytes(gridSize);
    if (bytes.size() < expected) return CardResult::TableTruncated;
    if (bytes.size() > expected) return CardResult::TableTooLong;
    const std::size_t checksumAt = expected - kTableChecksumBytes;
    if (crc32(bytes.substr(0, checksumAt)) != readU32(bytes, checksumAt)) return CardResult::TableChecksum;

    CorrectionTable parsed;
    parsed.gridSize = gridSize;
    parsed.points.resize(static_cast<std::size_t>(gridSize) * static_cast<std::size_t>(gridSize));
    std::size_t at = kTableHeaderBytes;
    for (Correction& point : parsed.points) {
        point.dx = static_cast<std::int32_t>(readU32(bytes, at));
        point.dy = static_cast<std::int32_t>(readU32(bytes, at + 4));
        at += 8;
        // Compare as 64-bit: negating INT32_MIN would overflow.
        if (std::llabs(point.dx) > kMaxCorrection || std::llabs(point.dy) > kMaxCorrection)
            return CardResult::CorrectionOutOfRange;
    }
    table = std::move(parsed);
    return CardResult::Ok;
}

std::string encodeCorrectionTable(const CorrectionTable& table) {
    std::string out(kTableMagic, sizeof kTableMagic);
    appendLittleEndian(out, kTableVersion, 2);
    appendLittleEndian(out, static_cast<std::uint32_t>(table.gridSize), 2);
    for (const Correction& point : table.points) {
        appendLittleEndian(out, static_cast<std::uint32_t>(point.dx), 4);
        appendLittleEndian(out, static_cast<std::uint32_t>(point.dy), 4);
    }
    // The checksum is computed before the call starts to append, so it covers the header and
    // points but not itself.
    appendLittleEndian(out, crc32(out), 4);
    return out;
}

}  // namespace scancard
