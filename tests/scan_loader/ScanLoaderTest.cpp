// scan_loader run as a process: against the stand-in card library (real
// files, real results), against a recording card (exact calls, any result),
// and with no card library at all.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/process.h"
#include "scan_loader/card/SampleFiles.h"
#include "tests/support/TestSupport.h"

namespace {

const std::string kBanner = "Polygon Marking with a CO2 laser\n\n";
// The parent sees only the low byte of the status, so -1 arrives as 255.
constexpr int kFailureStatus = 255;  // exit(-1)

// The loader names its files without a folder, so the working folder decides which inputs it finds
// and where the recording card writes its log. A hanging loader is stopped after 20 seconds.
platform::ProcessResult runLoader(const std::string& program, const std::string& folder) {
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    options.timeoutMs = 20000;
    return testsupport::runProgram(program, {}, options);
}

// A file left out of the map is simply missing from the folder, which is how the "no ... file"
// cases are made.
struct StandInCase {
    const char* name;
    std::map<std::string, std::string> files;  // written into the working folder
    std::string output;                        // after the banner
    int exitCode;
};

// Changes the last hex digit of the first line, the low digit of that record's checksum: '0'
// becomes '1' and anything else becomes '0', so the digit always differs and stays valid hex. The
// text needs a line feed directly after that digit.
std::string withBadRecordChecksum(std::string hex) {
    const std::size_t lineEnd = hex.find('\n');
    hex[lineEnd - 1] = hex[lineEnd - 1] == '0' ? '1' : '0';
    return hex;
}

// Cuts from the last ':' on, which drops the final record whole and leaves the records before it
// untouched. The text must contain a ':'.
std::string withoutEndRecord(std::string hex) {
    hex.resize(hex.rfind(':'));
    return hex;
}

// Flips one bit and keeps the length, so only a check of the content can notice it. The table must
// be longer than 100 bytes.
std::string withFlippedByte(std::string table) {
    table[100] = static_cast<char>(table[100] ^ 0x40);
    return table;
}

// Each failing case spoils one file and keeps the other good, so the printed number can come only
// from the spoiled one. A program file error also shows that the correction file was accepted
// first.
TEST(ScanLoader, ReportsEachOutcomeOfTheStandInCard) {
    const std::string table = scancard::sampleCorrectionFile();
    const std::string program = scancard::sampleProgramFile();
    const StandInCase cases[] = {
        {"both load", {{"cor_1to1.ctb", table}, {"RTC4D2.hex", program}}, "", 0},
        {"no correction file", {{"RTC4D2.hex", program}}, "Correction file loading error: 1", kFailureStatus},
        {"damaged table", {{"cor_1to1.ctb", withFlippedByte(table)}, {"RTC4D2.hex", program}},
         "Correction file loading error: -6", kFailureStatus},
        {"not a table", {{"cor_1to1.ctb", program}, {"RTC4D2.hex", program}},
         "Correction file loading error: -1", kFailureStatus},
        {"no program file", {{"cor_1to1.ctb", table}}, "Program file loading error: 1", kFailureStatus},
        {"record checksum", {{"cor_1to1.ctb", table}, {"RTC4D2.hex", withBadRecordChecksum(program)}},
         "Program file loading error: -12", kFailureStatus},
        {"no end record", {{"cor_1to1.ctb", table}, {"RTC4D2.hex", withoutEndRecord(program)}},
         "Program file loading error: -14", kFailureStatus},
    };
    for (const StandInCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case keeps files of one case out of the next. With false the test's own
        // current folder stays as it is; only the child runs in the new one.
        testsupport::TempDir folder(false);
        for (const auto& [name, content] : c.files) testsupport::writeText(folder.file(name), content);
        const auto result = runLoader(testsupport::binDir() + "/scan_loader", folder.path());
        ASSERT_TRUE(result.started);
        // Checked apart from the exit code, so that a crash is reported as a crash.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.standardOutput, kBanner + c.output);
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

struct RecordedCase {
    const char* name;
    std::string results;  // card_results.txt
    std::string output;
    int exitCode;
    std::string calls;    // card_calls.log
};

// The numbers are the table number 1, both scales 1, then rotation and both offsets 0, in the form
// the recording card's %.17g gives them.
const std::string kCorrectionCall = "load_correction_file(cor_1to1.ctb, 1, 1, 1, 0, 0, 0)\n";
const std::string kProgramCall = "load_program_file(RTC4D2.hex)\n";

// The results reach both ends of the 16-bit range, so a loader that printed them unsigned would
// show 32768 instead of -32768. When both calls would fail, the log must hold the correction call
// alone: the loader stops at the first error.
TEST(ScanLoader, CallsTheCardInOrderAndPrintsSignedResults) {
    const RecordedCase cases[] = {
        {"both succeed", "", "", 0, kCorrectionCall + kProgramCall},
        {"correction fails negative", "correction -32768\n", "Correction file loading error: -32768",
         kFailureStatus, kCorrectionCall},
        {"correction fails positive", "correction 32767\n", "Correction file loading error: 32767", kFailureStatus,
         kCorrectionCall},
        {"program fails negative", "program -5\n", "Program file loading error: -5", kFailureStatus,
         kCorrectionCall + kProgramCall},
        {"both would fail", "correction 9\nprogram 4\n", "Correction file loading error: 9", kFailureStatus,
         kCorrectionCall},
    };
    for (const RecordedCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder(false);
        // Without this file the recording card answers 0 to both calls, which is the success case.
        if (!c.results.empty()) testsupport::writeText(folder.file("card_results.txt"), c.results);
        const auto result = runLoader(std::string(SCAN_RECORDING_DIR) + "/scan_loader", folder.path());
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.standardOutput, kBanner + c.output);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // The whole log is compared, so an extra, repeated or reordered call fails too. If no call
        // was made there is no log, and readText throws.
        EXPECT_EQ(testsupport::readText(folder.file("card_calls.log")), c.calls);
    }
}

// Both input files are present and valid, so the missing library is the only reason left to fail.
// Not even the banner may appear, since the system refuses the program before its main runs.
TEST(ScanLoader, DoesNotStartWithoutTheCardLibrary) {
    testsupport::TempDir folder(false);
    testsupport::writeText(folder.file("cor_1to1.ctb"), scancard::sampleCorrectionFile());
    testsupport::writeText(folder.file("RTC4D2.hex"), scancard::sampleProgramFile());
    const auto result = runLoader(std::string(SCAN_NO_CARD_DIR) + "/scan_loader", folder.path());
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    if (testsupport::kWindows) {
        // runProgram keeps only the low byte of the status on Windows, so 0xC0000135 becomes 0x35.
        EXPECT_EQ(result.exitCode, 0x35) << "STATUS_DLL_NOT_FOUND (0xC0000135)";
    } else {
        EXPECT_NE(result.standardError.find("RTC4DLLx64"), std::string::npos) << result.standardError;
    }
}

}  // namespace
