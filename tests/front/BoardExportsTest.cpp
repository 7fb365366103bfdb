// The status, counter and reconfiguration exports, through the real shared
// library against emulated boards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::DeployedLibrary;

namespace {

// The condition is tried before the first sleep and once more after the last, so one that already
// holds costs no time. With 10000 ms that is 500 sleeps and 501 tries; time spent inside the
// condition is not counted.
bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 10000) {
    for (uint32_t waited = 0; !condition(); waited += 20) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(20);
    }
    return true;
}

// The field may be full and lack a terminating zero: "EMU-HEAD-000" takes all 12 bytes of a head
// serial number, so the length is bounded by the field size.
std::string Text(const unsigned char* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that is found at every position.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(BoardStatusExports, ReportWhatTheBoardsSaid) {
    DeployedLibrary library(ConfigXml(2));
    for (size_t i = 0; i < 2; ++i) {
        // Nearly every value depends on the board index, so an export that mixed up the boards
        // would be noticed: board 0 has 17 eye triggers, board 1 has 18.
        library.Boards().board(i).updateStatus([i](emulator::BoardStatus& s) {
            s.elecEyeRecTimes = static_cast<int32_t>(17 + i);
            // The index is unsigned; the cast keeps the subtraction signed, giving -5 and -6.
            s.encoderCount = static_cast<int32_t>(-5 - static_cast<int32_t>(i));
            s.eyeTriggersWhileIdle = static_cast<int32_t>(3 + i);
            s.runSpeedTenths = static_cast<uint32_t>(125 - 20 * i);
            s.powerDownDetected = static_cast<uint8_t>(i);
            s.printedAtPowerDown = static_cast<int32_t>(40 + i);
        });
    }
    library.Boards().board(1).setErrorCode(1007);
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);

    // The 7 is a code neither board reports, so an element that still holds it was not written.
    unsigned int codes[3] = {7, 7, 7};
    // The getters further down do not wait for a poll, so this wait has to come before them.
    ASSERT_TRUE(WaitFor([&] {
        return EXPORT_OF(library, GetBoardErrorCode)(codes, 3) == 0 && codes[1] == 1007;
    })) << "the status poll refreshes the cached status";
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(codes[2], 7u) << "beyond the boards nothing is written";

    float heads[2] = {};
    float chips[2] = {};
    ASSERT_EQ(EXPORT_OF(library, TP_GetPrintHeadTemp)(heads, 2), 0);
    ASSERT_EQ(EXPORT_OF(library, TP_GetChipTemprature)(chips, 2), 0);
    int eyes[2] = {};
    int encoders[2] = {};
    int idleEyes[2] = {};
    ASSERT_EQ(EXPORT_OF(library, GetElecEyeRectimes)(eyes, 2), 0);
    ASSERT_EQ(EXPORT_OF(library, GetEncoderCountValue)(encoders, 2), 0);
    ASSERT_EQ(EXPORT_OF(library, GetE_Eye_Trigger_TimesForPausingOrNoPrint)(idleEyes, 2), 0);
    unsigned char powerDown[2] = {};
    int printedAtPowerDown[2] = {};
    ASSERT_EQ(EXPORT_OF(library, GetPrintedNumWhenLastTimePowerDown)(powerDown, printedAtPowerDown, 2), 0);
    unsigned short versions[2] = {};
    unsigned char boardSN[2][32] = {};
    unsigned char headSN[2][12] = {};
    ASSERT_EQ(EXPORT_OF(library, GetFirmwareVersion)(versions, 2), 0);
    ASSERT_EQ(EXPORT_OF(library, GetBoardSN)(boardSN, 2), 0);
    ASSERT_EQ(EXPORT_OF(library, GetPrintHeadSN)(headSN, 2), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        // The emulated temperatures move by a few tenths between two polls.
        const emulator::BoardStatus now = library.Boards().board(static_cast<size_t>(i)).status();
        // The boards count in tenths of a degree, the export gives whole degrees as a float.
        EXPECT_NEAR(heads[i], now.headTemperatureTenths / 10.0f, 0.6f);
        EXPECT_NEAR(chips[i], now.chipTemperatureTenths / 10.0f, 0.6f);
        EXPECT_NE(heads[i], 0.0f);
        EXPECT_EQ(eyes[i], 17 + i);
        EXPECT_EQ(encoders[i], -5 - i);
        EXPECT_EQ(idleEyes[i], 3 + i);
        EXPECT_EQ(powerDown[i], i);
        EXPECT_EQ(printedAtPowerDown[i], 40 + i);
        EXPECT_EQ(versions[i], emulator::BoardIdentity{}.firmwareVersion);
        EXPECT_EQ(Text(boardSN[i], 32), "EMU-BOARD-" + fronttest::BoardAddress(i) + ":5000");
        EXPECT_EQ(Text(headSN[i], 12), "EMU-HEAD-00" + std::to_string(i));
    }
    // Index -1 asks for the minimum over the boards: 125 and 105 tenths are 12.5 and 10.5, so 10.5
    // comes back. Index 2 is past the last board and gives 0.
    const auto runSpd = EXPORT_OF(library, GetRunSpd);
    EXPECT_FLOAT_EQ(runSpd(-1), 10.5f) << "the slowest board";
    EXPECT_FLOAT_EQ(runSpd(0), 12.5f);
    EXPECT_FLOAT_EQ(runSpd(2), 0.0f);
    // The 1007 of board 1 is a board matter: the system status stays 0 and the device still counts
    // as ready.
    EXPECT_EQ(EXPORT_OF(library, GetSystemErrorStatus)(), 0u);
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 1);

    // An array shorter than the board list is refused and left alone.
    float shortArray[1] = {-1.0f};
    // The result 10 is the refusal.
    EXPECT_EQ(EXPORT_OF(library, TP_GetPrintHeadTemp)(shortArray, 1), 10);
    EXPECT_FLOAT_EQ(shortArray[0], -1.0f);
    EXPECT_EQ(EXPORT_OF(library, GetFirmwareVersion)(versions, 1u), 10);
}

TEST(BoardStatusExports, PageCountersReadTheLinks) {
    DeployedLibrary library(ConfigXml(3));
    // Board 2 reports a count above the signed range: it reads as negative,
    // and as 0 when the fewest printed pages are asked for.
    const uint32_t printed[3] = {9, 7, 0xFFFFFFF0u};
    for (size_t i = 0; i < 3; ++i)
        library.Boards().board(i).updateStatus([&](emulator::BoardStatus& s) { s.printImage = printed[i]; });
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    const auto printedLabel = EXPORT_OF(library, TP_GetPrintedLabel);
    // 0xFFFFFFF0 is 16 below 2^32, so as a signed 32-bit number it reads -16.
    ASSERT_TRUE(WaitFor([&] { return printedLabel(2) == -16; })) << "the status poll refreshes the cached status";

    struct Case {
        int nHeadIndex;
        int nPrinted;
    };
    // Heads 0 and 1 give their own counts and head 3 does not exist. For -1 the minimum of 9, 7
    // and -16 would be negative and is given as 0; -7 gives 0 too.
    const Case cases[] = {{0, 9}, {1, 7}, {3, 0}, {-1, 0}, {-7, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(printedLabel(c.nHeadIndex), c.nPrinted) << "head " << c.nHeadIndex;
        EXPECT_EQ(EXPORT_OF(library, TP_GetSendPageId)(c.nHeadIndex), 0) << "no page was handed over";
    }

    // Without the board whose count reads negative, the fewest pages decide.
    library.WriteConfig(ConfigXml(2));
    // InitDevice over a running state takes up the new file with its two boards. The counts come
    // from a poll again, so they are waited for once more.
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    ASSERT_TRUE(WaitFor([&] { return printedLabel(1) == 7; }));
    // The smaller of 9 and 7.
    EXPECT_EQ(printedLabel(-1), 7);
}

TEST(BoardReconfiguration, SetPrintHeadParamValueSendsTheRereadSettings) {
    DeployedLibrary library(ConfigXml(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    // The file gives volts, the board gets tenths: 20.0 becomes 200, and 18.5 below becomes 185.
    ASSERT_EQ(library.Boards().board(1).settings().firmware->bankVoltageTenths[0], 200);

    // Replaced changes every occurrence, so both heads get the new voltage.
    library.WriteConfig(Replaced(ConfigXml(2), "DrivePowerVoltage=\"20.0\"", "DrivePowerVoltage=\"18.5\""));
    EXPECT_EQ(EXPORT_OF(library, SetPrintHeadParamValue)(), 0);
    // There is no wait here: the boards must have the new settings by the time the export returns.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(library.Boards().board(i).settings().firmware->bankVoltageTenths[0], 185) << "board " << i;

    // A file that cannot be re-read changes nothing, and the export still succeeds.
    library.WriteConfig("not xml");
    EXPECT_EQ(EXPORT_OF(library, SetPrintHeadParamValue)(), 0);
    // Both heads of the earlier configuration are still there.
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 2);
}

TEST(BoardReconfiguration, WaveformAssignedToAHeadReachesItsBoard) {
    DeployedLibrary library(ConfigXml(2));
    // The file goes into the library's own folder, because the path passed to the export below is
    // relative to it.
    platform::fs::copyFile(testsupport::sourceDir() + "/examples/waveforms/GH2220_1bit.dat",
                           library.Folder() + "/waveforms/GH2220_1bit.dat");
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    const auto grayBits = EXPORT_OF(library, GetModuleGrayBits);
    const auto setWaveform = EXPORT_OF(library, TP_SetPrintHeadWaveForm);
    ASSERT_EQ(grayBits(1), 2);
    // Taken after InitDevice, which configures the boards too, so that only the sending caused by
    // the new waveform is counted.
    const uint64_t nConfigsBefore = library.Boards().board(1).counters().byCommand[0x02];

    EXPECT_EQ(setWaveform(1, "waveforms/GH2220_1bit.dat"), 0);
    EXPECT_EQ(grayBits(1), 1);
    EXPECT_EQ(grayBits(0), 2) << "the other head keeps its waveform";
    EXPECT_EQ(library.Boards().board(1).counters().byCommand[0x02], nConfigsBefore + 1) << "sent again";

    // The heads are numbered 0 and 1, so 2 is the first index without one. A waveform file that is
    // absent gives the same -1.
    EXPECT_EQ(setWaveform(2, "waveforms/GH2220_1bit.dat"), -1) << "no such head";
    EXPECT_EQ(setWaveform(0, "waveforms/absent.dat"), -1);
}

TEST(BoardJobExports, AbortPrintAbortsEveryBoard) {
    DeployedLibrary library(ConfigXml(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    // Compared as a difference below, so an abort counted before this point does no harm.
    uint64_t abortsBefore[2];
    for (size_t i = 0; i < 2; ++i) abortsBefore[i] = library.Boards().board(i).counters().byCommand[0x15];

    EXPECT_EQ(EXPORT_OF(library, AbortPrint)(), 0);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(library.Boards().board(i).counters().byCommand[0x15], abortsBefore[i] + 1) << "board " << i;
    // An abort does not take the unit down; it reads as ready again.
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 1);
    // 32 pixels at 1 bit make 4 bytes per line, for 384 lines. The sizes fit together, so the
    // refusal comes from the abort and not from the page.
    static const unsigned char page[384 * 4] = {};
    EXPECT_EQ(EXPORT_OF(library, WritePrtData)(0, page, 4, 32, 384, 1), -1) << "intake stops after an abort";

    // Stopping the board comes last, since it answers nothing from then on. The other board still
    // runs, yet one silent board is enough for the result 1.
    library.Boards().board(1).stop();
    EXPECT_EQ(EXPORT_OF(library, AbortPrint)(), 1) << "the last board did not answer";
}
