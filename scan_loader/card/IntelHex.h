#pragma once
// Intel HEX program files for the card's program memory (128 KiB at address 0).
// Records: 00 data, 01 end of file, 02 extended segment address, 03 start
// segment address, 04 extended linear address, 05 start linear address.
// Lines end in LF or CR LF; blank lines are skipped; hex digits in either case.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan_loader/card/CardResult.h"

namespace scancard {

inline constexpr std::uint32_t kProgramMemoryBytes = 128 * 1024;
// No well-formed program for that memory comes near this; larger files are refused unread.
inline constexpr std::int64_t kMaxProgramFileBytes = 4 * 1024 * 1024;

struct ProgramImage {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kProgramMemoryBytes, 0xFF);  // erased: 0xFF
    std::vector<bool> written = std::vector<bool>(kProgramMemoryBytes, false);
    std::size_t dataBytes = 0;
    std::optional<std::uint32_t> entryPoint;
};

struct HexBlock {
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};

CardResult parseIntelHex(std::string_view text, ProgramImage& program);
// The file form of a program: extended linear address records as needed,
// 16-byte data records, an optional start linear address, the end record.
std::string encodeIntelHex(const std::vector<HexBlock>& blocks, std::optional<std::uint32_t> entryPoint);

}  // namespace scancard
