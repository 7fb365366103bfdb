// The parameter documents, spitting and geometry exports through the real
// shared library against emulated boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/thread.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::DeployedLibrary;

namespace {

// Request codes by which the tests pick out what a board received and choose which requests a
// fault plan hits.
constexpr uint8_t kFirmwareConfig = 0x02;
constexpr uint8_t kCalibration = 0x03;
constexpr uint8_t kSpit = 0x05;

// Goes on behind the inserted text, so a replacement may contain what it replaces, as when
// Ydpi="600" becomes Ydpi="600" XMMTotalTarget="100". Text without a match comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Requests other than the status poll's, since the last clear.
size_t Traffic(emulator::BoardServer& board) {
    size_t n = 0;
    // The status poll runs on its own interval, so counting its requests would make the checks for
    // no traffic depend on timing.
    for (const auto& request : board.requests())
        if (request.code != 0x04 && request.code != 0xA8) ++n;
    return n;
}

// Each test gets its own folder, boards and initialised library, so faults and changed settings do
// not carry over. If InitDevice fails, the assertion in SetUp keeps the test body from running.
class InitialisedLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0); }
    emulator::BoardServer& Board(size_t i) { return library.Boards().board(i); }
    void ClearRequests() {
        for (size_t i = 0; i < 2; ++i) Board(i).clearRequests();
    }
    std::string General() {
        char sz[2048] = {};
        EXPECT_EQ(EXPORT_OF(library, Tp_GetGeneralParam)(sz, sizeof sz), 0);
        return sz;
    }
    std::string Head(const char* pName) {
        char sz[4096] = {};
        EXPECT_EQ(EXPORT_OF(library, TP_GetPrintHeadParam)(pName, sz, sizeof sz), 0);
        return sz;
    }
    std::string ConfigFile() const { return testsupport::readText(library.Folder() + "/PrintParam_G5.xml"); }

    // Four boards are emulated but the configuration names two, which is why the tests loop over
    // boards 0 and 1 and use index 2 as the first invalid one.
    DeployedLibrary library{ConfigXml(2)};
};

TEST_F(InitialisedLibrary, GeneralDocumentRoundTripAndChange) {
    const std::string doc = General();
    // The file holds the resolution as 10583 nm per pulse, and the document shows it divided by
    // 1000.
    EXPECT_NE(doc.find("<EncoderResolution Value=\"10.583000\" Reset=\"False\"/>"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("EncoderInvert"), std::string::npos) << "Optocoupler1 is 0";
    const std::string fileBefore = ConfigFile();

    ClearRequests();
    EXPECT_EQ(EXPORT_OF(library, TP_SetGeneralParam)(doc.c_str()), 0);
    EXPECT_EQ(Traffic(Board(0)) + Traffic(Board(1)), 0u) << "an unchanged document sends nothing";
    EXPECT_EQ(ConfigFile(), fileBefore);

    const std::string changed = Replaced(doc, "<PrintMothed Value=\"0\"", "<PrintMothed Value=\"1\"");
    // Replaced returns its input when nothing matches; without this check a renamed element would
    // turn the rest into another unchanged round trip.
    ASSERT_NE(changed, doc);
    EXPECT_EQ(EXPORT_OF(library, TP_SetGeneralParam)(changed.c_str()), 0);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Board(i).requests(kFirmwareConfig).size(), 1u) << "board " << i;
        EXPECT_EQ(Board(i).settings().firmware->printType, 1);
    }
    // A change has to show in three places: the boards' settings, the document read back and the
    // configuration file.
    EXPECT_EQ(General(), changed);
    EXPECT_NE(ConfigFile().find(" PrintType=\"1\" "), std::string::npos);
}

TEST_F(InitialisedLibrary, ARefusedGeneralChangeIsUndone) {
    const std::string doc = General();
    const std::string fileBefore = ConfigFile();
    emulator::FaultPlan lost;
    lost.dropShare = 1.0;
    // Only calibration requests to board 1 are lost. Its firmware configuration still arrives, so
    // the change fails halfway, after board 0 has already accepted it.
    Board(1).setFaults(lost, kCalibration);
    ClearRequests();

    const std::string changed = Replaced(doc, "Value=\"10.583000\"", "Value=\"21.166000\"");
    EXPECT_EQ(EXPORT_OF(library, TP_SetGeneralParam)(changed.c_str()), 10);
    EXPECT_EQ(General(), doc);
    EXPECT_EQ(ConfigFile(), fileBefore);
    const auto configs = Board(0).requests(kFirmwareConfig);
    ASSERT_EQ(configs.size(), 2u) << "board 0 took the change and is given the old values again";
    EXPECT_EQ(Board(0).settings().firmware->encoderResolution, 10583);
    // Board 1 got the new values once and, unlike board 0, is not sent the old ones.
    EXPECT_EQ(Board(1).requests(kFirmwareConfig).size(), 1u);
}

TEST_F(InitialisedLibrary, HeadDocumentsAndAHeadChange) {
    char sz[1024] = {};
    ASSERT_EQ(EXPORT_OF(library, TP_GetPrintHeadList)(sz, sizeof sz), 0);
    EXPECT_STREQ(sz,
                 "<PrintController><HeadList><PhysicalPrintHead Name=\"Head1\" ColourPlane=\"0\" Enable=\"True\" "
                 "HeaterEnable=\"False\" DisableNozzleCountLeft=\"0\" DisableNozzleCountRight=\"0\" "
                 "bNeedOutputPageStartSignal=\"False\" > <PrintHeadBank Name=\"A\" /></PhysicalPrintHead>"
                 "<PhysicalPrintHead Name=\"Head2\" ColourPlane=\"0\" Enable=\"True\" HeaterEnable=\"False\" "
                 "DisableNozzleCountLeft=\"0\" DisableNozzleCountRight=\"0\" bNeedOutputPageStartSignal=\"False\" > "
                 "<PrintHeadBank Name=\"A\" /></PhysicalPrintHead></HeadList></PrintController>");
    // The two failures differ: an unknown head gives 1, a missing buffer gives 10.
    EXPECT_EQ(EXPORT_OF(library, TP_GetPrintHeadParam)("Head3", sz, sizeof sz), 1);
    EXPECT_EQ(EXPORT_OF(library, TP_GetPrintHeadParam)("Head2", nullptr, 0), 10);

    const std::string doc = Head("Head2");
    const std::string changed = Replaced(Replaced(doc, "HeaterEnable=\"False\"", "HeaterEnable=\"True\""),
                                         "TargetTemperature=\"0.0\"", "TargetTemperature=\"38.5\"");
    ClearRequests();
    EXPECT_EQ(EXPORT_OF(library, TP_SetHeadParam)(changed.c_str()), 0);
    // Only the board of the head named in the document is addressed.
    EXPECT_EQ(Traffic(Board(0)), 0u);
    EXPECT_EQ(Board(1).settings().firmware->heaterEnable, 1);
    // The board takes tenths of a degree: 38.5 becomes 385.
    EXPECT_EQ(Board(1).settings().firmware->heaterTemperatureTenths, 385);
    EXPECT_EQ(Head("Head2"), changed);
    EXPECT_NE(ConfigFile().find("HeaterTemperature=\"38.5\" IsEnable=\"true\" HeaterEnable=\"true\""),
              std::string::npos);

    // Refused: the head gets its values back, and they are what the file holds.
    emulator::FaultPlan lost;
    lost.dropShare = 1.0;
    Board(1).setFaults(lost, kCalibration);
    const std::string cooled = Replaced(changed, "TargetTemperature=\"38.5\"", "TargetTemperature=\"20.0\"");
    EXPECT_EQ(EXPORT_OF(library, TP_SetHeadParam)(cooled.c_str()), 10);
    EXPECT_EQ(Head("Head2"), changed);
    EXPECT_NE(ConfigFile().find("HeaterTemperature=\"38.5\""), std::string::npos);

    EXPECT_EQ(EXPORT_OF(library, TP_SetHeadParam)(""), 10);
    // The fault on board 1 is still set, yet the result is 0: a document whose head is not
    // configured changes nothing and is not reported as an error.
    EXPECT_EQ(EXPORT_OF(library, TP_SetHeadParam)(Replaced(cooled, "Head2", "Head9").c_str()), 0);
}

TEST_F(InitialisedLibrary, SpitCountsAndResults) {
    ClearRequests();
    EXPECT_EQ(EXPORT_OF(library, Spit)(1000, 0.5f), 0);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(Board(i).settings().spit) << "board " << i;
        EXPECT_EQ(Board(i).settings().spit->frequencyHz, 1000u);
        // Drops are frequency times seconds: 1000 Hz for 0.5 s makes 500.
        EXPECT_EQ(Board(i).settings().spit->drops, 500u);
    }
    const auto single = EXPORT_OF(library, SinglePrintHeadSpit);
    EXPECT_EQ(single(1, 3, 0.7f), 0);
    // 3 Hz for 0.7 s is 2.1 drops, sent as 2. Board 0 keeps its 500, as only the indexed head is
    // addressed.
    EXPECT_EQ(Board(1).settings().spit->drops, 2u);
    EXPECT_EQ(Board(0).settings().spit->drops, 500u);
    EXPECT_EQ(single(-1, 1000, 1.0f), 10);
    EXPECT_EQ(single(2, 1000, 1.0f), 10);
    // Two requests from Spit, one for each board, and one from the valid single call; the calls
    // with index -1 and 2 sent nothing.
    EXPECT_EQ(Board(0).requests(kSpit).size() + Board(1).requests(kSpit).size(), 3u);

    emulator::FaultPlan lost;
    lost.dropShare = 1.0;
    Board(0).setFaults(lost, kSpit);
    // A lost request is reported as -1 by Spit but as 10 by SinglePrintHeadSpit.
    EXPECT_EQ(EXPORT_OF(library, Spit)(1000, 0.0f), -1) << "the first head fails";
    EXPECT_EQ(Board(1).settings().spit->drops, 2u) << "and the second is not reached";
    EXPECT_EQ(single(0, 1000, 1.0f), 10);
    // A duration of zero is still sent, as 0 drops; the count going from 2 to 0 shows that the
    // request reached board 1.
    EXPECT_EQ(single(1, 1000, 0.0f), 0);
    EXPECT_EQ(Board(1).settings().spit->drops, 0u);
}

TEST_F(InitialisedLibrary, GeometryAdjustmentsReachTheBoard) {
    // The worked values: 100.5 mm at 10583 nm per pulse is 9496 pulses, 0.5503 mm is 550300 nm.
    library.WriteConfig(Replaced(Replaced(ConfigXml(2), "XLocalMMTarget=\"0.000000\"", "XLocalMMTarget=\"0.5503\""),
                                 "Ydpi=\"600\"", "Ydpi=\"600\" XMMTotalTarget=\"100\""));
    // Writing the file alone does not touch the boards; this call reads it again and sends the
    // result. 100 mm at 10583 nm per pulse gives the 9449 pulses checked below.
    ASSERT_EQ(EXPORT_OF(library, SetPrintHeadParamValue)(), 0);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Board(i).settings().calibration->eyeDistancePulses, 9449) << "the re-read reached board " << i;

    const auto adjust = EXPORT_OF(library, AdjustHeaderParamValues);
    // The first value is added to the configured eye distance of 100 mm. The second, zero here, is
    // the change to the row offset, so the configured 0.5503 mm stays.
    EXPECT_EQ(adjust(1, 0.5f, 0.0f, 1.0f, 1.0f, 1.0f), 0);
    const emulator::CalibrationSettings s = Board(1).settings().calibration.value();
    EXPECT_EQ(s.eyeDistancePulses, 9496);
    EXPECT_EQ(s.rowOffsetNm, (std::array<int32_t, 4>{550300, 0, 0, 0})) << "one bank: one row";
    // The configured 20.0 V in tenths.
    EXPECT_EQ(s.bankVoltageTenths[0], 200);

    EXPECT_EQ(adjust(2, 0.5f, 0, 0, 0, 0), 10);
    EXPECT_EQ(adjust(-1, 0.5f, 0, 0, 0, 0), 10);
    EXPECT_EQ(fronttest::CountOf(library.RunLog(), "AdjustHeaderParamValues(nHeadId=2), ElcEyeDistAdjustValue=0.500000"),
              1u)
        << "logged before the index is checked";

    const auto scanning = EXPORT_OF(library, AdjustPrintHeadParamsForScanning);
    EXPECT_EQ(scanning(0, 0x105, 1, 50.25f), 0);
    // The distance given here stands alone and is not added to the configured 100 mm: 50.25 mm is
    // 4748 pulses.
    EXPECT_EQ(Board(0).settings().calibration->eyeDistancePulses, 4748);
    EXPECT_EQ(Board(0).settings().calibration->optocoupler1, 5) << "the low 8 bits of the option";
    EXPECT_EQ(scanning(2, 0, 0, 1.0f), 10);

    emulator::FaultPlan lost;
    lost.dropShare = 1.0;
    Board(0).setFaults(lost, kCalibration);
    // The index is valid this time, so the 10 comes from the lost calibration request.
    EXPECT_EQ(adjust(0, 0, 0, 0, 0, 0), 10);
    EXPECT_EQ(scanning(0, 0, 0, 1.0f), 10);
}

// Adjustments and spits fall between the page steps of a running job; no page is lost.
TEST_F(InitialisedLibrary, AdjustmentsAndSpitsDuringAJob) {
    // The job's counts spread under load: with the default limit of 2 the
    // monitor stopped the job (on two loaded cores), and pages were missing.
    EXPORT_OF(library, UninitDevice)();
    // The fixture has already initialised the library with the default limits, so it is shut down
    // first and started again on the new file.
    library.WriteConfig(fronttest::WideSpreadConfig(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    ASSERT_EQ(EXPORT_OF(library, StartJob)(600, 0), 0);
    ASSERT_TRUE(library.Boards().startTriggers(500.0));  // one eye for all boards, when each holds a page
    // The size follows from the 4 and 384 passed to WritePrtData: 384 rows of 4 bytes, 1536 in
    // all.
    const std::vector<unsigned char> page(384 * 4, 0x5A);
    constexpr size_t kPages = 12;
    for (size_t n = 0; n < kPages; ++n) {
        for (int head = 0; head < 2; ++head)
            ASSERT_EQ(EXPORT_OF(library, WritePrtData)(head, page.data(), 4, 32, 384, 1), 0);
        // Head 0 is adjusted while head 1 spits, after both have been given page n, so each kind
        // of request falls into the job of a different board.
        EXPECT_EQ(EXPORT_OF(library, AdjustHeaderParamValues)(0, 0.5f, 0.001f * static_cast<float>(n), 0, 0, 0), 0);
        EXPECT_EQ(EXPORT_OF(library, SinglePrintHeadSpit)(1, 1000, 0.01f), 0);
    }
    for (size_t i = 0; i < 2; ++i) {
        // Waits up to about 20 seconds for each board. The pages are counted before EndJob, so the
        // result does not depend on how a job is ended with pages pending.
        for (int waited = 0; Board(i).printedLabels().size() < kPages && waited < 20000; waited += 10)
            platform::sleepMs(10);
        EXPECT_EQ(Board(i).printedLabels().size(), kPages) << "board " << i;
        EXPECT_EQ(Board(i).pagePath().counters.faults, 0u);
    }
    EXPECT_EQ(EXPORT_OF(library, EndJob)(), 0);
    // Each adjustment replaces the one before. The last is 0.001 mm times 11, or 11000 nm, where
    // adding them up would give 66000; the tolerance of 1 allows for float rounding.
    EXPECT_NEAR(Board(0).settings().calibration->rowOffsetNm[0], 11000, 1);
    // One spit request for each page, so none was dropped or repeated while the job ran.
    EXPECT_EQ(Board(1).requests(kSpit).size(), kPages);
}

TEST_F(InitialisedLibrary, TheEditorWindowCannotBeCreatedWithoutItsWindowLibrary) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows library carries its window (EditorHost tests)";
#endif
    // The deployment folder holds no window library: the window cannot be created.
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    // The first failure is not remembered: a second call tries again, which is why the message is
    // expected twice in the log. Both calls return 0 all the same.
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    // "创建对话框失败" in GBK, as the run log holds narrow text.
    EXPECT_EQ(fronttest::CountOf(library.RunLog(), "\xb4\xb4\xbd\xa8\xb6\xd4\xbb\xb0\xbf\xf2\xca\xa7\xb0\xdc, GetLastError=2"),
              2u);
    EXPORT_OF(library, UninitDevice)();
}

// Does not use the fixture, whose SetUp demands that InitDevice succeeds.
TEST(DocumentExports, WithoutInitialisedBoards) {
    DeployedLibrary library(ConfigXml(2));
    // Board 1 has to fall silent before InitDevice, so that initialising fails with one board
    // answering and one not.
    library.Boards().board(1).silenceFor(60000);
    ASSERT_NE(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    // The editor opens on it too, so the configuration can be mended (here
    // without its window library: logged and told).
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    // The documents work on the state all the same; the board that does not answer refuses a change.
    char sz[2048] = {};
    EXPECT_EQ(EXPORT_OF(library, Tp_GetGeneralParam)(sz, sizeof sz), 0);
    const std::string changed = Replaced(sz, "<PrintMothed Value=\"0\"", "<PrintMothed Value=\"1\"");
    EXPECT_EQ(EXPORT_OF(library, TP_SetGeneralParam)(changed.c_str()), 10);
    // Reuses the buffer, which is possible because Replaced worked on a copy. The value read back
    // is 0 again, so the refused change was undone in the library's state too.
    EXPECT_EQ(EXPORT_OF(library, Tp_GetGeneralParam)(sz, sizeof sz), 0);
    EXPECT_NE(std::string(sz).find("<PrintMothed Value=\"0\""), std::string::npos);
}

}  // namespace
