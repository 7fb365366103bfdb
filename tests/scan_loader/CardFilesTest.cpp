// The stand-in card's file parsers and load rules, with tables of good and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "scan_loader/card/Card.h"
#include "scan_loader/card/SampleFiles.h"
#include "tests/support/TestSupport.h"

namespace {

using scancard::CardResult;

// Lowest byte first, and higher bytes that do not fit are dropped: 0x0102 in two bytes becomes 02
// 01. At most four bytes may be asked for, since a shift by 32 or more is undefined for this type.
std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// Header and points as given, then a correct CRC.
std::string tableFile(std::uint16_t version, std::uint16_t gridSize, const std::string& points) {
    // The header takes 8 bytes and the checksum covers everything before it. A grid of 3 gives 8 +
    // 72 + 4 = 84 bytes. The grid size is not compared with the points, so a case can make the two
    // disagree and still carry a valid checksum.
    std::string out = "OCTB" + littleEndian(version, 2) + littleEndian(gridSize, 2) + points;
    return out + littleEndian(scancard::crc32(out), 4);
}

// Each point is two 4-byte values, so a grid of 129 needs 8 * 129 * 129 = 133128 bytes.
std::string zeroPoints(int gridSize) { return std::string(8 * static_cast<std::size_t>(gridSize * gridSize), '\0'); }

// Overwrites the first point and keeps the length right, so that the value is the only thing a
// case changes. Negative values go out in two's complement: -65535 is 0xFFFF0001, written as 01 00
// FF FF. The grid must have at least one point for substr to work.
std::string pointsWithFirst(std::int32_t dx, std::int32_t dy, int gridSize) {
    return littleEndian(static_cast<std::uint32_t>(dx), 4) + littleEndian(static_cast<std::uint32_t>(dy), 4) +
           zeroPoints(gridSize).substr(8);
}

// The bytes are a std::string because the files contain zero bytes; the name only labels a
// failure.
struct TableCase {
    const char* name;
    std::string bytes;
    CardResult expected;
};

TEST(ScanCorrectionTable, ParsesGoodFilesAndRefusesBrokenOnes) {
    const std::string good = tableFile(1, 3, zeroPoints(3));
    std::string flipped = good;
    // Offset 20 lies in the second value of the second point, past the 8-byte header. The value
    // becomes 1, which is well within range, so the checksum is the only fault left to report.
    flipped[20] ^= 1;
    // Cases made by tableFile carry a correct checksum, so the intended fault is what must be
    // reported. Grid 65535 without points must give BadGridSize, which means the size is judged
    // before the length. Corrections are accepted up to 65535 either way and refused at 65536.
    // Literals with zero bytes inside are given an explicit length, or they would end at the first
    // one.
    const TableCase cases[] = {
        {"1:1 sample", scancard::sampleCorrectionFile(), CardResult::Ok},
        {"smallest grid", tableFile(1, 2, zeroPoints(2)), CardResult::Ok},
        {"largest grid", tableFile(1, 129, zeroPoints(129)), CardResult::Ok},
        {"largest corrections", tableFile(1, 2, pointsWithFirst(-65535, 65535, 2)), CardResult::Ok},
        {"empty file", "", CardResult::TableTruncated},
        {"part of the magic", "OCT", CardResult::TableTruncated},
        {"magic only", "OCTB", CardResult::TableTruncated},
        {"other file", "GIF89a\x01\x02\x03\x04\x05\x06", CardResult::NotCorrectionTable},
        {"binary garbage", std::string("\xff\x00\x13\x37", 4) + std::string(5000, '\xa5'),
         CardResult::NotCorrectionTable},
        {"version 2", tableFile(2, 3, zeroPoints(3)), CardResult::UnsupportedVersion},
        {"grid 1", tableFile(1, 1, zeroPoints(1)), CardResult::BadGridSize},
        {"grid 130", tableFile(1, 130, zeroPoints(130)), CardResult::BadGridSize},
        {"grid 65535 with no points", tableFile(1, 65535, ""), CardResult::BadGridSize},
        {"one byte short", good.substr(0, good.size() - 1), CardResult::TableTruncated},
        {"header only", good.substr(0, 8), CardResult::TableTruncated},
        {"one byte more", good + "x", CardResult::TableTooLong},
        {"twice the points", tableFile(1, 3, zeroPoints(3) + zeroPoints(3)), CardResult::TableTooLong},
        {"changed byte", flipped, CardResult::TableChecksum},
        {"correction too large", tableFile(1, 2, pointsWithFirst(0, 65536, 2)), CardResult::CorrectionOutOfRange},
        {"most negative correction", tableFile(1, 2, pointsWithFirst(std::numeric_limits<std::int32_t>::min(), 0, 2)),
         CardResult::CorrectionOutOfRange},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh table for each case keeps an earlier result from leaking into the next.
        scancard::CorrectionTable table;
        EXPECT_EQ(scancard::parseCorrectionTable(c.bytes, table), c.expected);
    }
}

TEST(ScanCorrectionTable, KeepsTheGridAsWritten) {
    // The points all differ and include both signs and both limits, so a mixed-up order or a lost
    // sign on one side shows up in the comparison.
    scancard::CorrectionTable table{2, {{1, -2}, {3, -4}, {-65535, 65535}, {0, 7}}};
    scancard::CorrectionTable parsed;
    ASSERT_EQ(scancard::parseCorrectionTable(scancard::encodeCorrectionTable(table), parsed), CardResult::Ok);
    EXPECT_EQ(parsed, table);
    // The checksum is the common CRC-32: its check value.
    EXPECT_EQ(scancard::crc32("123456789"), 0xCBF43926u);
}

// One record with its checksum, upper-case digits.
std::string record(int type, int address, const std::string& data) {
    // Room for two hex digits and the terminating zero.
    char field[3];
    std::string out = ":";
    unsigned sum = 0;
    // Prints only the low byte but adds the whole value to the sum. That is harmless, because only
    // the low byte of the sum is used at the end. It lets the address be passed whole the second
    // time: 0x1234 prints 12, then 34.
    const auto put = [&](unsigned byte) {
        std::snprintf(field, sizeof field, "%02X", byte & 0xFF);
        out += field;
        sum += byte;
    };
    put(static_cast<unsigned>(data.size()));
    put(static_cast<unsigned>(address) >> 8);
    put(static_cast<unsigned>(address));
    put(static_cast<unsigned>(type));
    for (char byte : data) put(static_cast<std::uint8_t>(byte));
    // Makes all bytes of the record add up to 0 modulo 256. Four data bytes 1 to 4 at address 0x10
    // sum to 4 + 0x10 + 10 = 0x1E, so the checksum is E2. A sum ending in 00 gives 0x100, which
    // put prints as 00.
    put(0x100 - (sum & 0xFF));
    return out + "\n";
}

// No data, address 0, type 1; the checksum is 0x100 - 1 = FF.
const std::string kEnd = ":00000001FF\n";

struct HexCase {
    const char* name;
    std::string text;
    CardResult expected;
};

TEST(ScanProgramHex, ParsesGoodProgramsAndRefusesBrokenOnes) {
    const std::string data = record(0, 0x10, "\x01\x02\x03\x04");
    std::string lowerCrlf = data + kEnd;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lowerCrlf) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the first line end is replaced, so the text mixes CR LF after the data record with a
    // plain LF after the end record.
    lowerCrlf.replace(lowerCrlf.find('\n'), 1, "\r\n");
    std::string badChecksum = data;
    // The last character is the newline, so size() - 2 is the final checksum digit. It turns E2
    // into E0, still valid hex of the same length, which leaves the sum as the only fault.
    badChecksum[badChecksum.size() - 2] = badChecksum[badChecksum.size() - 2] == '0' ? '1' : '0';
    // With this record in front, data at 0xFFFF lands at 0x1FFFF, the last byte of memory. Upper
    // address 2 starts at 0x20000, the first byte outside.
    const std::string top = record(4, 0, std::string("\x00\x01", 2));  // upper address 0x0001
    // Segment records count in units of 16 bytes: 0x1000 means 0x10000, and 0xFFFF plus offset
    // 0xFFFF reaches 0x10FFEF, far outside. The three bytes from 0x1FFFE cross the end by one. In
    // "written twice" the first record fills 0x10 to 0x13 and the second starts at 0x13, so a
    // single shared byte must be enough for refusal.
    const HexCase cases[] = {
        {"sample", scancard::sampleProgramFile(), CardResult::Ok},
        {"lower case, CR LF, blank lines", "\n" + lowerCrlf + "\n\n", CardResult::Ok},
        {"last byte of memory", top + record(0, 0xFFFF, "x") + kEnd, CardResult::Ok},
        {"segment address", record(2, 0, std::string("\x10\x00", 2)) + record(0, 0, "x") + record(3, 0, std::string("\x00\x00\x00\x05", 4)) + kEnd,
         CardResult::Ok},
        {"empty file", "", CardResult::MissingEndRecord},
        {"no end record", data, CardResult::MissingEndRecord},
        {"end record only", kEnd, CardResult::EmptyProgram},
        {"record after the end", data + kEnd + data, CardResult::DataAfterEnd},
        {"bad record checksum", badChecksum + kEnd, CardResult::RecordChecksum},
        {"record longer than its line", ":10001000010203041A\n" + kEnd, CardResult::MalformedRecord},
        {"line longer than its record", data.substr(0, data.size() - 1) + "00\n" + kEnd, CardResult::MalformedRecord},
        {"no colon", data.substr(1) + kEnd, CardResult::MalformedRecord},
        {"not a hex digit", ":0400100001G2030400\n" + kEnd, CardResult::MalformedRecord},
        {"odd digit count", ":0400100001020304E\n" + kEnd, CardResult::MalformedRecord},
        {"too short", ":0000\n", CardResult::MalformedRecord},
        {"binary garbage", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00\x00", 11) + std::string(3000, '\x90'),
         CardResult::MalformedRecord},
        {"unknown record type", record(6, 0, "ab") + data + kEnd, CardResult::UnknownRecordType},
        {"beyond program memory", record(4, 0, std::string("\x00\x02", 2)) + record(0, 0, "x") + kEnd,
         CardResult::ProgramTooLarge},
        {"record across the end of memory", top + record(0, 0xFFFE, "xyz") + kEnd, CardResult::ProgramTooLarge},
        {"segment far out", record(2, 0, "\xff\xff") + record(0, 0xFFFF, "x") + kEnd, CardResult::ProgramTooLarge},
        {"written twice", data + record(0, 0x13, "zz") + kEnd, CardResult::OverlappingData},
        {"end record with data", data + record(1, 0, "x"), CardResult::BadAddressRecord},
        {"end record with an address", data + record(1, 1, ""), CardResult::BadAddressRecord},
        {"short address record", record(4, 0, "x") + data + kEnd, CardResult::BadAddressRecord},
        {"start outside memory", data + record(5, 0, std::string("\x00\x02\x00\x00", 4)) + kEnd,
         CardResult::BadAddressRecord},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh image for each case, since bytes left from an earlier one could look like
        // overlapping data.
        scancard::ProgramImage program;
        EXPECT_EQ(scancard::parseIntelHex(c.text, program), c.expected);
    }
}

TEST(ScanProgramHex, PlacesTheSampleProgramInMemory) {
    scancard::ProgramImage program;
    ASSERT_EQ(scancard::parseIntelHex(scancard::sampleProgramFile(), program), CardResult::Ok);
    // Counts the bytes that records supplied, 4352 in all, not the span of addresses, which
    // reaches past 0x10000.
    EXPECT_EQ(program.dataBytes, 4096u + 256u);
    EXPECT_EQ(program.entryPoint, 0x100u);
    // Reads up to the first zero byte, so the sample must keep a zero after its text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program.memory.data())), "Orvane scan card program 1.0");
    // The pattern is cut to one byte: 4095 * 37 + 11 = 151526, which leaves 230.
    EXPECT_EQ(program.memory[4095], static_cast<std::uint8_t>(4095 * 37 + 11));
    EXPECT_EQ(program.memory[4096], 0xFF);  // erased
    // Data may itself be 0xFF, so the value alone cannot show that a byte is unused; the written
    // flag can.
    EXPECT_FALSE(program.written[4096]);
    // This address does not fit in the 16 bits of a data record, so the check also covers the
    // upper part of the address.
    EXPECT_EQ(program.memory[0x10000 + 200], 200);
}

TEST(ScanCard, LoadsFilesIntoTablesAndProgramMemory) {
    testsupport::TempDir folder;
    testsupport::writeText("table.ctb", scancard::sampleCorrectionFile());
    testsupport::writeText("program.hex", scancard::sampleProgramFile());
    scancard::Card card;

    // The settings are two scales, a rotation and two offsets, in that order. The negative scale
    // must be accepted and stored with its sign.
    EXPECT_EQ(card.loadCorrectionFile("table.ctb", 4, {-1.0, 2.0, 90.0, 100.0, -100.0}), CardResult::Ok);
    ASSERT_NE(card.table(4), nullptr);
    EXPECT_EQ(card.table(4)->table.gridSize, 65);
    EXPECT_EQ(card.table(4)->settings.scaleX, -1.0);
    EXPECT_EQ(card.table(4)->settings.offsetY, -100.0);
    // Loading table 4 must leave the other numbers empty; a table that was never loaded is
    // reported as null.
    EXPECT_EQ(card.table(1), nullptr);

    EXPECT_EQ(card.loadProgramFile("program.hex"), CardResult::Ok);
    ASSERT_NE(card.program(), nullptr);
    EXPECT_EQ(card.program()->dataBytes, 4096u + 256u);
}

TEST(ScanCard, RefusesBadCallsAndFilesAndKeepsWhatItHad) {
    testsupport::TempDir folder;
    testsupport::writeText("table.ctb", scancard::sampleCorrectionFile());
    testsupport::writeText("program.hex", scancard::sampleProgramFile());
    testsupport::writeText("broken.ctb", "OCTB");
    testsupport::writeText("huge.ctb", "OCTB" + std::string(scancard::correctionFileBytes(129), '\0'));
    testsupport::writeText("huge.hex", std::string(scancard::kMaxProgramFileBytes + 1, '\n'));
    testsupport::makeFifo(folder.file("pipe"));  // nobody writes it: a blocking read would never return
    // Windows sees no file in a pipe or a device of the POSIX side: refused as missing.
    const CardResult notRegular = testsupport::kWindows ? CardResult::FileMissing : CardResult::FileUnreadable;
    scancard::Card card;
    ASSERT_EQ(card.loadCorrectionFile("table.ctb", 1, {}), CardResult::Ok);
    ASSERT_EQ(card.loadProgramFile("program.hex"), CardResult::Ok);

    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        const char* file;
        int tableNumber;
        scancard::CorrectionSettings settings;
        CardResult expected;
    } tableCases[] = {
        {"no name", nullptr, 1, {}, CardResult::FileMissing},
        {"empty name", "", 1, {}, CardResult::FileMissing},
        {"no such file", "missing.ctb", 1, {}, CardResult::FileMissing},
        {"a folder", ".", 1, {}, CardResult::FileUnreadable},
        {"a pipe", "pipe", 1, {}, notRegular},
        {"an endless device", "/dev/zero", 1, {}, notRegular},
        {"table 0", "table.ctb", 0, {}, CardResult::WrongTableNumber},
        {"table 5", "table.ctb", 5, {}, CardResult::WrongTableNumber},
        {"table -1", "table.ctb", -1, {}, CardResult::WrongTableNumber},
        {"zero scale", "table.ctb", 1, {0.0, 1.0, 0.0, 0.0, 0.0}, CardResult::BadCorrectionSetting},
        {"scale 17", "table.ctb", 1, {1.0, 17.0, 0.0, 0.0, 0.0}, CardResult::BadCorrectionSetting},
        {"NaN rotation", "table.ctb", 1, {1.0, 1.0, nan, 0.0, 0.0}, CardResult::BadCorrectionSetting},
        {"rotation 361", "table.ctb", 1, {1.0, 1.0, -361.0, 0.0, 0.0}, CardResult::BadCorrectionSetting},
        {"infinite offset", "table.ctb", 1, {1.0, 1.0, 0.0, inf, 0.0}, CardResult::BadCorrectionSetting},
        {"offset beyond the field", "table.ctb", 1, {1.0, 1.0, 0.0, 0.0, 32768.0}, CardResult::BadCorrectionSetting},
        {"broken table", "broken.ctb", 1, {}, CardResult::TableTruncated},
        {"larger than any table", "huge.ctb", 1, {}, CardResult::TableTooLong},
    };
    for (const auto& c : tableCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(card.loadCorrectionFile(c.file, c.tableNumber, c.settings), c.expected);
    }

    const struct {
        const char* file;
        CardResult expected;
    } programCases[] = {
        {nullptr, CardResult::FileMissing},
        {"missing.hex", CardResult::FileMissing},
        {".", CardResult::FileUnreadable},
        {"pipe", notRegular},
        {"/dev/zero", notRegular},
        {"table.ctb", CardResult::MalformedRecord},
        {"huge.hex", CardResult::ProgramTooLarge},
    };
    for (const auto& c : programCases) {
        SCOPED_TRACE(c.file ? c.file : "no name");
        EXPECT_EQ(card.loadProgramFile(c.file), c.expected);
    }

    ASSERT_NE(card.table(1), nullptr);
    EXPECT_EQ(card.table(1)->table.gridSize, 65);
    ASSERT_NE(card.program(), nullptr);
    EXPECT_EQ(card.program()->dataBytes, 4096u + 256u);
}

// Compares the stored example files with freshly generated ones. A change to the sample generator
// therefore needs the files in the examples folder written anew, or this test fails.
TEST(ScanSampleFiles, ExamplesAreWhatTheSampleWriterMakes) {
    const std::string examples = testsupport::sourceDir() + "/examples/";
    EXPECT_EQ(testsupport::readText(examples + scancard::kSampleCorrectionName), scancard::sampleCorrectionFile());
    EXPECT_EQ(testsupport::readText(examples + scancard::kSampleProgramName), scancard::sampleProgramFile());
}

}  // namespace
