#pragma once
// Results of the card library's two calls. Positive codes are about the call
// and the file's surroundings, negative ones about the file's content.
// scan_loader/README.md lists them for people.
#include <cstdint>

namespace scancard {

enum class CardResult : std::int16_t {
    Ok = 0,
    FileMissing = 1,           // no name, or no file of that name
    FileUnreadable = 2,        // exists but cannot be read (a folder, no permission)
    WrongTableNumber = 3,      // the card has tables 1..4
    BadCorrectionSetting = 4,  // scale, rotation or offset not finite or out of range
    ProgramTooLarge = 5,       // data beyond the program memory, or a file larger than any program
    EmptyProgram = 6,          // an end record but no data
    InternalFailure = 7,       // the load could not be completed (out of memory)

    NotCorrectionTable = -1,   // wrong magic
    UnsupportedVersion = -2,
    BadGridSize = -3,
    TableTruncated = -4,
    TableTooLong = -5,         // bytes after the checksum
    TableChecksum = -6,
    CorrectionOutOfRange = -7,

    MalformedRecord = -11,     // no ':', a non-hex digit, or a length that does not match the line
    RecordChecksum = -12,
    UnknownRecordType = -13,
    MissingEndRecord = -14,
    DataAfterEnd = -15,
    OverlappingData = -16,     // a program byte written twice
    BadAddressRecord = -17,    // an end/address/start record of the wrong shape, or a start outside memory
};

constexpr std::int16_t toCode(CardResult result) { return static_cast<std::int16_t>(result); }

}  // namespace scancard
