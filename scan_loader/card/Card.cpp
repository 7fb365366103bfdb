/*
 * Loads correction tables and the program from files into the modelled card. Each load runs
 * through readCardFile, which bounds the size and fetches the bytes, then through a parser that
 * fills a local object, and only a complete result is moved into the card. An early return at any
 * step therefore leaves the card's contents untouched. The class takes no lock itself; the
 * exported functions serialise their calls.
 */
#include "scan_loader/card/Card.h"

#include <cmath>
#include <string>

#include "platform/fs.h"

namespace scancard {

namespace {

// Files larger than maxBytes are refused before they are read.
CardResult readCardFile(const char* fileName, std::int64_t maxBytes, CardResult tooLarge, std::string& content) {
    if (fileName == nullptr || *fileName == '\0' || !platform::fs::exists(fileName)) return CardResult::FileMissing;
    if (platform::fs::isDirectory(fileName)) return CardResult::FileUnreadable;
    const std::int64_t size = platform::fs::fileSize(fileName);
    if (size < 0) return CardResult::FileUnreadable;
    if (size > maxBytes) return tooLarge;
    // Regular files only, never waited on: a pipe or device (whose size says
    // nothing) is unreadable, and no more than maxBytes is ever read.
    auto bytes = platform::fs::readRegularFile(fileName, static_cast<std::size_t>(maxBytes));
    // The size is asked again to tell the causes apart: a file that grew past the limit since the
    // first check is reported as too large, any other failure as unreadable.
    if (!bytes) return platform::fs::fileSize(fileName) > maxBytes ? tooLarge : CardResult::FileUnreadable;
    content = std::move(*bytes);
    return CardResult::Ok;
}

// The limit itself passes, so a rotation of 360 or -360 is accepted, while NaN and infinities are
// refused.
bool within(double value, double limit) { return std::isfinite(value) && std::fabs(value) <= limit; }

bool saneSettings(const CorrectionSettings& s) {
    return within(s.scaleX, kMaxScale) && s.scaleX != 0.0 && within(s.scaleY, kMaxScale) && s.scaleY != 0.0 &&
           within(s.rotation, kMaxRotation) && within(s.offsetX, kMaxOffset) && within(s.offsetY, kMaxOffset);
}

}  // namespace

CardResult Card::loadCorrectionFile(const char* fileName, int tableNumber, const CorrectionSettings& settings) {
    if (tableNumber < 1 || tableNumber > kTableCount) return CardResult::WrongTableNumber;
    if (!saneSettings(settings)) return CardResult::BadCorrectionSetting;
    std::string bytes;
    // For the largest grid, 129 points a side, this is 8 + 8 * 129 * 129 + 4 = 133140 bytes.
    const auto largest = static_cast<std::int64_t>(correctionFileBytes(kMaxGridSize));
    if (const CardResult result = readCardFile(fileName, largest, CardResult::TableTooLong, bytes);
        result != CardResult::Ok)
        return result;
    LoadedTable loaded;
    if (const CardResult result = parseCorrectionTable(bytes, loaded.table); result != CardResult::Ok) return result;
    loaded.settings = settings;
    // Tables are numbered from 1 and slots from 0; the table and its settings are replaced
    // together, so they always belong to the same load.
    m_tables[static_cast<std::size_t>(tableNumber - 1)] = std::move(loaded);
    return CardResult::Ok;
}

CardResult Card::loadProgramFile(const char* fileName) {
    std::string text;
    if (const CardResult result = readCardFile(fileName, kMaxProgramFileBytes, CardResult::ProgramTooLarge, text);
        result != CardResult::Ok)
        return result;
    ProgramImage program;
    if (const CardResult result = parseIntelHex(text, program); result != CardResult::Ok) return result;
    m_program = std::move(program);
    return CardResult::Ok;
}

const LoadedTable* Card::table(int tableNumber) const {
    // The range is tested before the slot is indexed. The pointer returned refers into the card,
    // so a later successful load of the same table changes what it shows.
    if (tableNumber < 1 || tableNumber > kTableCount || !m_tables[static_cast<std::size_t>(tableNumber - 1)]) return nullptr;
    return &*m_tables[static_cast<std::size_t>(tableNumber - 1)];
}

}  // namespace scancard
