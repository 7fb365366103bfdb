/*
 * Reads Intel HEX text into a program image and writes blocks of bytes as such text. The parser
 * takes one line at a time: decodeRecord proves its shape and checksum, then the record type
 * decides whether it stores bytes, moves the base address, sets the entry point or ends the file.
 * The image is built in a local object and handed over only after an end record and at least one
 * data byte were seen, so a failed parse leaves the caller's image alone.
 */
#include "scan_loader/card/IntelHex.h"

#include <algorithm>
#include <cstdio>

namespace scancard {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Removes the CR of a CR LF line end along with trailing blanks. Leading blanks stay, so an
// indented record is refused for not starting with ':'.
std::string_view trimEnd(std::string_view line) {
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

struct Record {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

// One line without its line end. The declared length is checked against the
// line before anything else is decoded, so a short or overlong line is refused as it is.
CardResult decodeRecord(std::string_view line, Record& record) {
    if (line.empty() || line.front() != ':') return CardResult::MalformedRecord;
    const std::string_view digits = line.substr(1);
    // Ten digits are the smallest record: length, two address bytes, type and checksum. The end
    // record ":00000001FF" is exactly that.
    if (digits.size() < 10 || digits.size() % 2 != 0) return CardResult::MalformedRecord;
    const auto byteAt = [&](std::size_t i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    };
    const int length = byteAt(0);
    // Five bytes of frame plus the declared data must fill the line exactly; a length of 16 needs
    // 42 digits.
    if (length < 0 || digits.size() != 2 * (5 + static_cast<std::size_t>(length))) return CardResult::MalformedRecord;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
        const int value = byteAt(i);
        if (value < 0) return CardResult::MalformedRecord;
        bytes.push_back(static_cast<std::uint8_t>(value));
        sum = static_cast<std::uint8_t>(sum + value);
    }
    // The checksum byte brings the sum of the whole record to 0 modulo 256: 00 + 00 + 00 + 01 + FF
    // = 0x100.
    if (sum != 0) return CardResult::RecordChecksum;
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return CardResult::Ok;
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& data) {
    std::uint32_t value = 0;
    for (std::uint8_t byte : data) value = value << 8 | byte;
    return value;
}

// The length is written as one byte, so it must not exceed 255; the callers here pass at most 16.
void appendRecord(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t length) {
    char field[3];
    std::uint8_t sum = 0;
    out.push_back(':');
    const auto put = [&](std::uint8_t byte) {
        std::snprintf(field, sizeof field, "%02X", byte);
        out.append(field, 2);
        sum = static_cast<std::uint8_t>(sum + byte);
    };
    put(static_cast<std::uint8_t>(length));
    put(static_cast<std::uint8_t>(address >> 8));
    put(static_cast<std::uint8_t>(address & 0xFF));
    put(type);
    for (std::size_t i = 0; i < length; ++i) put(data[i]);
    // With a sum of 0 this is 0x100, which the cast turns into the needed 0.
    put(static_cast<std::uint8_t>(0x100 - sum));
    out.push_back('\n');
}

}  // namespace

CardResult parseIntelHex(std::string_view text, ProgramImage& program) {
    ProgramImage parsed;
    // Held in 64 bits so that a base of 0xFFFF0000 plus address and index cannot wrap round to low
    // memory and pass the range check.
    std::uint64_t base = 0;
    bool ended = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimEnd(text.substr(0, end));
        // The last line may lack a line end. npos + 1 would wrap to 0 and remove nothing, so the
        // loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        // Blank lines after the end record were skipped above; anything else there is an error,
        // even a second end record.
        if (ended) return CardResult::DataAfterEnd;

        Record record;
        if (const CardResult result = decodeRecord(line, record); result != CardResult::Ok) return result;
        const std::size_t length = record.data.size();
        const bool addressless = record.address == 0;
        switch (record.type) {
        case 0x00:
            for (std::size_t i = 0; i < length; ++i) {
                // The index is added to the full address, so a record that starts at 0xFFFF goes
                // on at 0x10000 instead of wrapping within its segment.
                const std::uint64_t at = base + record.address + i;
                if (at >= kProgramMemoryBytes) return CardResult::ProgramTooLarge;
                if (parsed.written[at]) return CardResult::OverlappingData;
                parsed.written[at] = true;
                parsed.memory[at] = record.data[i];
            }
            parsed.dataBytes += length;
            break;
        case 0x01:
            if (length != 0 || !addressless) return CardResult::BadAddressRecord;
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (length != 2 || !addressless) return CardResult::BadAddressRecord;
            // The new base replaces the old one. Segment 0x1000 shifted by 4 and linear 0x0001
            // shifted by 16 both give 0x10000.
            base = static_cast<std::uint64_t>(bigEndian(record.data)) << (record.type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05: {
            if (length != 4 || !addressless) return CardResult::BadAddressRecord;
            const std::uint32_t value = bigEndian(record.data);
            // Type 03 holds a segment in the upper half and an offset in the lower: 0x10000010
            // gives 0x10000 + 0x10 = 0x10010.
            const std::uint64_t entry =
                record.type == 0x05 ? value : (static_cast<std::uint64_t>(value >> 16) << 4) + (value & 0xFFFF);
            if (entry >= kProgramMemoryBytes) return CardResult::BadAddressRecord;
            parsed.entryPoint = static_cast<std::uint32_t>(entry);
            break;
        }
        default:
            return CardResult::UnknownRecordType;
        }
    }
    if (!ended) return CardResult::MissingEndRecord;
    // Also reached when the file has data records but all of them have length 0.
    if (parsed.dataBytes == 0) return CardResult::EmptyProgram;
    program = std::move(parsed);
    return CardResult::Ok;
}

std::string encodeIntelHex(const std::vector<HexBlock>& blocks, std::optional<std::uint32_t> entryPoint) {
    std::string out;
    // Empty at first, so it differs from any address and even a block at 0 gets an address record.
    // Later blocks in the same 64 KiB share the record.
    std::optional<std::uint32_t> upper;
    for (const HexBlock& block : blocks) {
        for (std::size_t offset = 0; offset < block.data.size();) {
            const std::uint32_t address = block.address + static_cast<std::uint32_t>(offset);
            if (upper != address >> 16) {
                upper = address >> 16;
                const std::uint8_t value[2] = {static_cast<std::uint8_t>(*upper >> 8),
                                               static_cast<std::uint8_t>(*upper & 0xFF)};
                appendRecord(out, 0x04, 0, value, 2);
            }
            // A record stays inside its 64 KiB segment.
            std::size_t length = std::min<std::size_t>(16, block.data.size() - offset);
            // At 0xFFF8 only 8 bytes are left in the segment, so 16 bytes become two records of 8
            // with a new address record between them.
            length = std::min<std::size_t>(length, 0x10000 - (address & 0xFFFF));
            appendRecord(out, 0x00, static_cast<std::uint16_t>(address & 0xFFFF), block.data.data() + offset, length);
            offset += length;
        }
    }
    if (entryPoint) {
        const std::uint8_t value[4] = {static_cast<std::uint8_t>(*entryPoint >> 24),
                                       static_cast<std::uint8_t>(*entryPoint >> 16),
                                       static_cast<std::uint8_t>(*entryPoint >> 8),
                                       static_cast<std::uint8_t>(*entryPoint)};
        appendRecord(out, 0x05, 0, value, 4);
    }
    appendRecord(out, 0x01, 0, nullptr, 0);
    return out;
}

}  // namespace scancard
