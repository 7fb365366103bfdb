// The configuration editor's model against emulated boards: shown values,
// the rules of every action and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "platform/fs.h"
#include "platform/thread.h"
#include "printport/config/ConfigFile.h"
#include "printport/config/ParamData.h"
#include "printport/editor/EditorTexts.h"
#include "printport/front/BoardErrorCodes.h"
#include "printport/front/JobControl.h"
#include "printport/front/Lifecycle.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/PrintDataIntake.h"
#include "tests/editor/EditorUnit.h"
#include "tests/front/DeployedLibrary.h"

namespace text = printport::editor::text;
using editortest::EditorUnit;
using editortest::Utf8;
using printport::editor::ActionResult;
using printport::editor::CAddHeadDialogModel;

namespace {

// Request codes as the emulated boards receive them. The tests count the requests of one code at
// one board to see whether an action reached it, and limit a fault to one code.
constexpr uint8_t kFirmwareConfig = 0x02;
constexpr uint8_t kCalibration = 0x03;
constexpr uint8_t kSpit = 0x05;

// Both sides go through Utf8 because the editor's texts are GBK and a failed check would otherwise
// print unreadable bytes. As a macro it reports the line of the test that used it.
#define EXPECT_MESSAGE(result, expected) EXPECT_EQ(Utf8((result).strMessage), Utf8(expected))

// Each test gets a unit of three configured heads, Head1 to Head3, on the emulated boards 0 to 2.
// Board 3 runs too but belongs to no head, which gives the tests a free board to add or to move a
// head to. Head n of the model has the tree value 100 + n, counted from 0.
class EditorModel : public ::testing::Test {
protected:
    EditorUnit m_unit;
    printport::editor::CEditorModel& Model() { return m_unit.Model(); }
    // Replaces the configuration file with a marker, so a later write shows.
    void MarkConfigFile() { testsupport::writeText(m_unit.ConfigPath(), "marker"); }
};

// The four fixed pages have the values 1 to 4 and the heads follow from 100, so a view can tell a
// page from a head by the value alone. Three heads make 4 + 3 = 7 items.
TEST_F(EditorModel, PageTreeListsPagesAndHeadsWithTheirBoardStates) {
    const auto items = Model().PageTree();
    ASSERT_EQ(items.size(), 7u);
    const std::pair<std::string, int> expected[] = {
        {text::kSystemParams, 1}, {text::kWaveSettings, 2}, {text::kSystemStatus, 3}, {text::kErrorList, 4},
        {"Head1->Ready", 100},    {"Head2->Ready", 101},    {"Head3->Ready", 102}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(Utf8(items[i].strText), Utf8(expected[i].first));
        EXPECT_EQ(items[i].nValue, expected[i].second);
    }
}

TEST_F(EditorModel, SystemPageStoresDotsPerInchAsResolutionAndReconfiguresEveryBoard) {
    auto values = Model().GetSystemValues();
    EXPECT_EQ(values.strDpi, "2400");  // 25400000 / 10583
    EXPECT_EQ(values.strTriggerInterval, "0.000000");
    values.strDpi = "600";
    // The boards were already configured when the unit started, so the count is taken first and
    // only the difference is checked. Board 2 belongs to the last head, so a request there shows
    // that the walk got to the end.
    const size_t nBefore = m_unit.Requests(2, kFirmwareConfig);
    const ActionResult result = Model().ApplySystemValues(values);
    EXPECT_EQ(result.nResult, 0);
    EXPECT_MESSAGE(result, text::kSystemApplied);
    // 25400000 / 600 is 42333.3 and is stored as 42333. Read back, 25400000 / 42333 is 600.005 and
    // is shown as 600, so an unchanged page does not drift.
    EXPECT_EQ(m_unit.State().EncoderResolution, 42333);
    EXPECT_EQ(Model().GetSystemValues().strDpi, "600");
    EXPECT_EQ(m_unit.Requests(2, kFirmwareConfig), nBefore + 1);
    EXPECT_EQ(m_unit.Boards().board(2).settings().firmware->encoderResolution, 42333);
    EXPECT_NE(m_unit.ConfigText().find("EncoderResolution=\"42333\""), std::string::npos);

    // The same values again, and an interval within one encoder step: no change.
    MarkConfigFile();
    // The other fields still hold what was applied above. With no real difference the apply
    // succeeds with an empty message, sends no request and leaves the marker in the file.
    values.strPrintInterval = "0.00004";
    const ActionResult same = Model().ApplySystemValues(values);
    EXPECT_EQ(same.nResult, 0);
    EXPECT_MESSAGE(same, "");
    EXPECT_EQ(m_unit.Requests(2, kFirmwareConfig), nBefore + 1);
    EXPECT_EQ(m_unit.ConfigText(), "marker");
}

// Each case spoils one field of otherwise valid values, so the refusal can come only from that
// field. The check and the apply have to agree, or a view could let through what the apply then
// rejects.
TEST_F(EditorModel, BadEntriesChangeNothing) {
    struct Case {
        const char* pName;
        // Edits a fresh copy of the shown values, so no case inherits the bad entry of the one
        // before.
        std::function<void(printport::editor::SystemValues&)> enter;
        const char* pMessage;
        const char* pField;  // the entry the message names (nullptr: none)
        const char* pCaption;
    };
    namespace field = printport::editor::field;
    // A dpi of 300 is refused for its result: 25400000 / 300 is 84666, above the 65535 that 16
    // bits hold. A comma is not taken as a decimal point, so "1,5" is no number. The print type
    // comes from a list and not from a typed entry, so its refusal names no field.
    const Case cases[] = {
        {"dpi not a number", [](auto& v) { v.strDpi = "6oo"; }, text::kNotAnInteger, field::kDpi, text::kCapDpi},
        {"dpi empty", [](auto& v) { v.strDpi = ""; }, text::kNotAnInteger, field::kDpi, text::kCapDpi},
        {"dpi zero", [](auto& v) { v.strDpi = "0"; }, text::kOutOfRange, field::kDpi, text::kCapDpi},
        {"resolution beyond 16 bits", [](auto& v) { v.strDpi = "300"; }, text::kOutOfRange, field::kDpi, text::kCapDpi},
        {"frequency beyond 32 bits", [](auto& v) { v.strInternalEncoderFrequencyHz = "99999999999"; },
         text::kOutOfRange, field::kInternalEncoderFrequency, text::kCapFrequency},
        {"interval not a number", [](auto& v) { v.strTriggerInterval = "1,5"; }, text::kNotANumber,
         field::kTriggerInterval, text::kCapTrigger},
        {"combo item outside the list", [](auto& v) { v.nPrintType = 2; }, text::kOutOfRange, nullptr, nullptr},
    };
    MarkConfigFile();
    const size_t nBefore = m_unit.Requests(0, kFirmwareConfig);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        auto values = Model().GetSystemValues();
        c.enter(values);
        const ActionResult result = Model().ApplySystemValues(values);
        EXPECT_NE(result.nResult, 0);
        // A refusal that belongs to an entry reads "caption: message", and strField lets the view
        // find the entry. Without a field the message stands alone and strField is empty.
        EXPECT_MESSAGE(result, c.pField ? std::string(c.pCaption) + ": " + c.pMessage : std::string(c.pMessage));
        EXPECT_EQ(result.strField, c.pField ? c.pField : "");
        EXPECT_TRUE(Model().CheckSystemValues(values).Refused()) << "the check refuses what the apply refuses";
        EXPECT_EQ(m_unit.State().EncoderResolution, 10583);
    }
    auto head = printport::editor::HeadValues{};
    ASSERT_TRUE(Model().GetHeadValues(0, head));
    // The port is above 65535 and the Y step beside it is valid. All entries have to be checked
    // before the first is stored, otherwise the step of 2 would already be in the model when the
    // port is refused.
    head.strLocalPort = "70000";
    head.strYStep = "2";
    const ActionResult port = Model().ApplyHeadValues(0, head);
    EXPECT_MESSAGE(port, std::string(text::kCapLocalPort) + ": " + text::kOutOfRange);
    EXPECT_EQ(port.strField, field::kLocalPort);
    EXPECT_EQ(m_unit.State().GetPrintHeader(0)->YStep, 1) << "nothing stored from a refused entry";
    EXPECT_EQ(m_unit.Requests(0, kFirmwareConfig), nBefore);
    EXPECT_EQ(m_unit.ConfigText(), "marker");
}

// An apply that fails is not rolled back. The model and the file keep the new value, and the
// message tells which boards do not have it yet.
TEST_F(EditorModel, RefusedConfigurationOrUnwritableFileShowsFailureAndKeepsTheValues) {
    // Board 1 answers the calibration that ends its configuration with another code.
    emulator::FaultPlan refuse;
    // The fault is tied to the calibration code, so board 1 still accepts the firmware
    // configuration before it and the refusal comes at the last step.
    refuse.replyCode = 0x7F;
    m_unit.Boards().board(1).setFaults(refuse, kCalibration);
    auto values = Model().GetSystemValues();
    values.strInternalEncoderFrequencyHz = "7000";
    const ActionResult refused = Model().ApplySystemValues(values);
    // The refusing board is named, and the boards that took the change.
    const std::string strHead1 = std::string(text::kPrintHead) + "Head1 (" + fronttest::BoardAddress(0) + ":5000)";
    const std::string strHead2 = std::string(text::kPrintHead) + "Head2 (" + fronttest::BoardAddress(1) + ":5000)";
    const std::string strHead3 = std::string(text::kPrintHead) + "Head3 (" + fronttest::BoardAddress(2) + ":5000)";
    EXPECT_MESSAGE(refused, std::string(text::kApplyFailed) + "\n" + text::kBoardRefused + strHead2 + "\n" +
                                text::kBoardsTook + strHead1 + ", " + strHead3);
    EXPECT_EQ(m_unit.State().InternalEncoderFrequencyHz, 7000);
    // One request came from the start of the unit and one from this apply.
    EXPECT_EQ(m_unit.Requests(2, kFirmwareConfig), 2u) << "a refusing board does not keep the others from the change";
    EXPECT_NE(m_unit.ConfigText().find("InternalEncoderFrequencyHz=\"7000\""), std::string::npos);
    // The fault is removed so that the next failure can come only from the file.
    m_unit.Boards().board(1).setFaults({});

    // The file cannot be replaced: the old one stays whole.
    const std::string strOld = m_unit.ConfigText();
    // The folder "missing" does not exist, so the write has to fail. All three boards take the
    // value all the same, and the message lists them after the write failure.
    m_unit.State().ConfigFilePath = m_unit.Folder().file("missing/PrintParam_G5.xml");
    values.strInternalEncoderFrequencyHz = "8000";
    EXPECT_MESSAGE(Model().ApplySystemValues(values), std::string(text::kApplyFailed) + "\n" + text::kConfigWriteFailed +
                                                          "\n" + text::kBoardsTook + strHead1 + ", " + strHead2 +
                                                          ", " + strHead3);
    EXPECT_EQ(m_unit.ConfigText(), strOld);
}

// The page compares each entry with the stored value and sends the board its configuration only if
// a value the board itself holds has changed. The Y step and a bank's colour plane live in the
// model and the file alone, so the request count must stand still for them.
TEST_F(EditorModel, HeadPageSendsTheBoardOnlyForValuesTheBoardHolds) {
    printport::editor::HeadValues head;
    ASSERT_TRUE(Model().GetHeadValues(1, head));
    ASSERT_EQ(head.Banks.size(), 1u);
    EXPECT_EQ(head.Banks[0].strDrivePowerVoltage, "20.000000");

    // Only stored: Y step and the bank's colour plane.
    head.strYStep = "2";
    head.Banks[0].strColorPane = "3";
    const size_t nBefore = m_unit.Requests(1, kFirmwareConfig);
    EXPECT_MESSAGE(Model().ApplyHeadValues(1, head), text::kApplySucceeded);
    EXPECT_EQ(m_unit.State().GetPrintHeader(1)->YStep, 2);
    EXPECT_EQ(m_unit.State().GetPrintHeader(1)->Banks[0].ColorPane, 3);
    EXPECT_EQ(m_unit.Requests(1, kFirmwareConfig), nBefore);

    // A voltage change within 0.001 V is none; beyond it the board is sent.
    head.Banks[0].strDrivePowerVoltage = "20.0005";
    Model().ApplyHeadValues(1, head);
    EXPECT_EQ(m_unit.Requests(1, kFirmwareConfig), nBefore);
    head.Banks[0].strDrivePowerVoltage = "21.5";
    EXPECT_MESSAGE(Model().ApplyHeadValues(1, head), text::kApplySucceeded);
    EXPECT_EQ(m_unit.Requests(1, kFirmwareConfig), nBefore + 1);
    EXPECT_EQ(m_unit.Boards().board(1).settings().firmware->bankVoltageTenths[0], 215);
    EXPECT_NE(m_unit.ConfigText().find("DrivePowerVoltage=\"21.5"), std::string::npos);

    // There is no head 7: the result is -1 and no head is touched.
    EXPECT_EQ(Model().ApplyHeadValues(7, head).nResult, -1);

    // The electric-eye distance of one head at once.
    const size_t nCalibrations = m_unit.Requests(1, kCalibration);
    EXPECT_MESSAGE(Model().SetHeadEyeDistance(1, "12.5"), text::kShiftSucceeded);
    EXPECT_FLOAT_EQ(m_unit.State().GetPrintHeader(1)->XMMTotalTarget, 12.5f);
    EXPECT_EQ(m_unit.Requests(1, kCalibration), nCalibrations + 1);
}

// A head action that meets the removal of its head works on the head then at
// its index and sends that head's board, never a removed head's values to the
// board that took its index.
TEST_F(EditorModel, AHeadActionMeetingARemovalWorksOnTheHeadNowAtItsIndex) {
    // Read before any removal, so these are Head3's own values with its own address. They are
    // right for either case because Head3 is the head that moves into the freed index.
    printport::editor::HeadValues head3;
    ASSERT_TRUE(Model().GetHeadValues(2, head3));
    head3.strXMMTotalTarget = "42.5";
    struct Case {
        int nIndex;
        uint8_t code;
        std::function<ActionResult(int)> act;
    };
    // The order matters, as the cases share one unit. The first removes Head2 at index 1 and
    // leaves Head1 and Head3; the second removes Head1 at index 0 and leaves Head3 there. Board 2
    // is therefore the expected target both times.
    const Case cases[] = {
        {1, kFirmwareConfig, [&](int n) { return Model().ApplyHeadValues(n, head3); }},
        {0, kCalibration, [&](int n) { return Model().SetHeadEyeDistance(n, "42.5"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nIndex);
        const size_t nBefore = m_unit.Requests(2, c.code);  // Head3's board, at the index after the removal
        ActionResult result;
        platform::Thread action;
        {
            // The removal takes its turn while the action waits for its own.
            std::lock_guard<platform::RecursiveLock> change(m_unit.State().m_csChange);
            ASSERT_TRUE(action.start([&] { result = c.act(c.nIndex); }));
            platform::sleepMs(50);  // lets the action reach its wait; the outcome does not depend on it
            // This thread already holds m_csChange and can enter it again, since the lock is
            // recursive. The removal is therefore complete before the action gets its turn.
            EXPECT_EQ(Model().RemoveHead(printport::editor::kTreeHeadBase + c.nIndex).nResult, 0);
        }
        // The lock has to be released by the end of the block above, otherwise the action could
        // never finish and the join would hang. The join also makes it safe to read the result
        // that the other thread wrote.
        action.join();
        EXPECT_EQ(result.nResult, 0);
        printport::editor::HeadValues now;
        ASSERT_TRUE(Model().GetHeadValues(c.nIndex, now));
        EXPECT_EQ(now.strRemoteAddress, fronttest::BoardAddress(2));
        EXPECT_EQ(now.strXMMTotalTarget, "42.500000");
        EXPECT_GT(m_unit.Requests(2, c.code), nBefore);
    }
}

TEST_F(EditorModel, SpitAndShiftReachEveryBoard) {
    EXPECT_MESSAGE(Model().SpitAllHeads("1000", "2"), text::kSpitSucceeded);
    for (size_t i = 0; i < 3; ++i) {
        const auto spit = m_unit.Boards().board(i).settings().spit;
        ASSERT_TRUE(spit.has_value()) << i;
        EXPECT_EQ(spit->frequencyHz, 1000u);
        // The drop count is the frequency times the second entry: 1000 * 2 = 2000.
        EXPECT_EQ(spit->drops, 2000u);
    }
    EXPECT_MESSAGE(Model().StopSpitAll(), text::kStopSpitSucceeded);
    EXPECT_FALSE(m_unit.Boards().board(0).settings().spit.has_value());
    // With one board silent the others are still sent their spit, and the failure names only the
    // head that did not answer.
    m_unit.Boards().board(1).stop();
    EXPECT_MESSAGE(Model().SpitAllHeads("1000", "2"), std::string(text::kSpitFailed) + "\n" + text::kPrintHead +
                                                          "Head2 (" + fronttest::BoardAddress(1) + ":5000)");
    EXPECT_MESSAGE(Model().SpitAllHeads("fast", "2"), std::string(text::kCapSpitFrequency) + ": " + text::kNotAnInteger);

    // Shift: every head moves; the last head (board 2) answers.
    EXPECT_MESSAGE(Model().ShiftAllHeads("1.5"), text::kShiftSucceeded);
    // Board 1 is still stopped, yet the shift reports success: the result is that of the last
    // head. Once board 2 is stopped as well, the same action reports failure.
    EXPECT_FLOAT_EQ(m_unit.State().GetPrintHeader(0)->XMMTotalTarget, 1.5f);
    EXPECT_FLOAT_EQ(m_unit.State().GetPrintHeader(2)->XMMTotalTarget, 1.5f);
    m_unit.Boards().board(2).stop();
    EXPECT_MESSAGE(Model().ShiftAllHeads("1"), text::kShiftFailed);
}

TEST_F(EditorModel, WaveformsAreAddedDeletedAndAssignedByTheirRules) {
    // The stored path of the loaded waveform. Adding it again has to be refused as existing before
    // a second record is made.
    const std::string strLoaded = m_unit.State().m_Waveforms[0]->WaveformFile;
    EXPECT_MESSAGE(Model().AddWaveformFile(strLoaded), text::kWaveExists);
    testsupport::writeText(m_unit.Folder().file("broken.dat"), "no waveform");
    EXPECT_MESSAGE(Model().AddWaveformFile(m_unit.Folder().file("broken.dat")), text::kWaveAddFailed);
    ASSERT_TRUE(platform::fs::copyFile(m_unit.Folder().file("waveforms/GH2220_2bit.dat"),
                                       m_unit.Folder().file("waveforms/Second.dat")));
    EXPECT_EQ(Model().AddWaveformFile(m_unit.Folder().file("waveforms/Second.dat")).nResult, 0);

    auto table = Model().WaveformTable();
    ASSERT_EQ(table.Rows.size(), 2u);
    // The columns are name, gray bits, in use and file. A new waveform takes its name from its
    // file, so Second.dat appears as "Second", and it is not in use until a bank points at it.
    EXPECT_EQ(table.Rows[0], (std::vector<std::string>{"GH2220_2bit", "2", text::kYes, strLoaded}));
    EXPECT_EQ(table.Rows[1][0], "Second");
    EXPECT_EQ(table.Rows[1][2], text::kNo);
    EXPECT_NE(m_unit.ConfigText().find("WaveName=\"Second\""), std::string::npos);

    // A selection that holds a waveform in use deletes nothing.
    EXPECT_MESSAGE(Model().DeleteWaveforms({0, 1}), text::kWaveInUse);
    EXPECT_EQ(Model().WaveformTable().Rows.size(), 2u);

    // Assign: banks of plane C now use "Second", so the first is free.
    const size_t nBefore = m_unit.Requests(0, kFirmwareConfig);
    // A waveform is assigned by colour plane and name, and the board that prints the plane is
    // configured once. A name that is not in the table fails without a change.
    EXPECT_MESSAGE(Model().AssignWaveform(0, "Second"), text::kWaveAssigned);
    EXPECT_EQ(m_unit.Requests(0, kFirmwareConfig), nBefore + 1);
    EXPECT_EQ(Model().ColorPlaneTable().Rows[0], (std::vector<std::string>{"C", "Second", "2"}));
    EXPECT_MESSAGE(Model().AssignWaveform(1, "Unknown"), text::kWaveAssignFailed);
    // The argument is a row of the table and not a waveform id. Row 0 was refused above and is
    // free now that no bank uses it; after the deletion "Second" moves up to row 0.
    EXPECT_EQ(Model().DeleteWaveforms({0}).nResult, 0);
    table = Model().WaveformTable();
    ASSERT_EQ(table.Rows.size(), 1u);
    EXPECT_EQ(table.Rows[0][0], "Second");
    EXPECT_EQ(m_unit.ConfigText().find("WaveName=\"GH2220_2bit\""), std::string::npos);
}

// Tree values follow the position of a head, so Head3 changes from 102 to 101 when Head2 goes. A
// view has to read the tree again after a removal, since an old value may now mean another head.
// The head keeps its own board: index 1 now shows the address of board 2.
TEST_F(EditorModel, RemovingTheSecondOfThreeHeadsRenumbersTheThird) {
    EXPECT_EQ(Model().RemoveHead(101).nResult, 0);
    const auto items = Model().PageTree();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[5].nValue, 101);
    EXPECT_EQ(items[5].strText, "Head3->Ready");
    printport::editor::HeadValues head;
    ASSERT_TRUE(Model().GetHeadValues(items[5].nValue - 100, head));
    EXPECT_EQ(head.strRemoteAddress, fronttest::BoardAddress(2));
    EXPECT_EQ(m_unit.ConfigText().find("Name=\"Head2\""), std::string::npos);
}

// The poll's board states go with their head: the watcher never reads a
// removed head's state under the index of the head after it.
TEST_F(EditorModel, RemovingAHeadTakesItsBoardStatesAlong) {
    m_unit.Boards().board(2).stop();
    // Board 2 is stopped so that its state, 3, differs from the 1 of the others. If the removal
    // dropped the wrong entry, the list would read {1, 1} instead of {1, 3}.
    ASSERT_TRUE(editortest::WaitFor([&] { return m_unit.BoardStates()[2] == 3; }));
    ASSERT_EQ(Model().RemoveHead(101).nResult, 0);
    // The poll writes these lists from its own thread, so they may be read only under m_csState.
    std::lock_guard<platform::RecursiveLock> guard(m_unit.State().m_csState);
    EXPECT_EQ(m_unit.State().m_CurrentBoardStates, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(m_unit.State().m_PreviousBoardStates.size(), 2u);
    EXPECT_EQ(m_unit.State().m_PreviousBoardStates[0], 1);
}

// A running job's send threads hold their heads: the head stays until the job has ended.
TEST_F(EditorModel, AHeadIsNotRemovedWhileAJobRuns) {
    // The removal is refused while the job runs and the count stays 3. The same call succeeds once
    // OnStopPrint has returned, because by then the job has let go of its heads.
    ASSERT_EQ(printport::StartJob(m_unit.State(), 600, 0, true), 0);
    EXPECT_NE(Model().RemoveHead(101).nResult, 0);
    EXPECT_EQ(m_unit.State().GetPrintHeadCount(), 3);
    ASSERT_EQ(printport::OnStopPrint(m_unit.State()), 0);
    EXPECT_EQ(Model().RemoveHead(101).nResult, 0);
    EXPECT_EQ(m_unit.State().GetPrintHeadCount(), 2);
}

TEST_F(EditorModel, StatusAndErrorTablesShowTheBoardsAndTheList) {
    // An unheated head cools toward the room, a tenth per 100 ms: the head is
    // held at its own room temperature, which the table shows at any time.
    m_unit.Boards().board(0).setAmbientTemperature(456);
    m_unit.Boards().board(0).updateStatus([](emulator::BoardStatus& s) {
        s.runSpeedTenths = 12;
        s.printImage = 7;
    });
    // Every answered exchange refreshes the link's status, as the poll does.
    ASSERT_EQ(Model().SetHeadEyeDistance(0, "0").nResult, 0);
    // The board reports tenths and the table shows units: 456 becomes 45.6 and a speed of 12
    // becomes 1.2. The image count of 7 is the last of the three numbers in column 6.
    const auto row = Model().StatusTable().Rows[0];
    EXPECT_EQ(row[1], "45.6");
    EXPECT_EQ(row[5], "1.2");
    EXPECT_EQ(row[6], "0 , 0, 7");
    EXPECT_EQ(Utf8(row[8]), Utf8(std::string(text::kPrintHead) + "Head1" + text::kConnected));
    EXPECT_EQ(Model().StatusTable().Columns.size(), 9u);

    // Entries 0 to 204 are added and the page shows 200, so it runs from 204 down to 5 and the
    // five oldest of them drop out.
    for (int i = 0; i < 205; ++i) m_unit.State().m_pErrorInforList->AddErrorInforAnsi(i, "x");
    const auto errors = Model().ErrorTable();
    ASSERT_EQ(errors.Rows.size(), 200u);
    EXPECT_EQ(errors.Rows[0][0], "204") << "newest first";
}

// The dialog is made after the unit of the base class and destroyed before it, so its model is
// there for its whole life. It works on the configuration file, while the running unit keeps its
// three heads.
class AddHeadDialog : public EditorModel {
protected:
    std::unique_ptr<CAddHeadDialogModel> m_pDialog = Model().CreateAddHeadDialog();
    // Starts from the dialog's own proposal and replaces the address with that of board 3, which
    // runs without a head. The proposed address belongs to an existing head and would be refused.
    CAddHeadDialogModel::Fields NewHead(const std::string& strName = "Head4") const {
        CAddHeadDialogModel::Fields fields = m_pDialog->ProposedFields();
        fields.strName = strName;
        fields.strRemoteAddress = fronttest::BoardAddress(3);
        return fields;
    }
    // Runs a test to its end; the last progress report.
    CAddHeadDialogModel::Progress Test(CAddHeadDialogModel::Fields fields, std::vector<int>* pSteps = nullptr) {
        platform::RecursiveLock lock;
        CAddHeadDialogModel::Progress last;
        std::string strMessage;
        EXPECT_TRUE(m_pDialog->StartConnectionTest(
            fields,
            [&](const CAddHeadDialogModel::Progress& progress) {
                std::lock_guard<platform::RecursiveLock> guard(lock);
                last = progress;
                if (pSteps != nullptr) pSteps->push_back(progress.nPercent);
            },
            &strMessage));
        m_pDialog->WaitForTest();
        return last;
    }
};

TEST_F(AddHeadDialog, ProposesThePortAfterTheLargestAndTheLastBoardAddress) {
    const auto fields = m_pDialog->ProposedFields();
    // The heads of the unit use local ports up to 6002, so the next free one is 6003.
    EXPECT_EQ(fields.strLocalPort, "6003");
    EXPECT_EQ(fields.strRemoteAddress, fronttest::BoardAddress(2));
    // A file without heads.
    testsupport::writeText(m_unit.ConfigPath(), fronttest::ConfigXml(0));
    // The file now has no head while the running model still has three. That the proposal falls
    // back to its defaults shows that it is worked out from the file on each call.
    const auto empty = m_pDialog->ProposedFields();
    EXPECT_EQ(empty.strLocalPort, "1026");
    EXPECT_EQ(empty.strRemoteAddress, "192.168.1.166");
}

// Every case must be stopped by both ways in, the connection test and the add, with the same
// message. The file is compared at the end, because a refused add must not leave even a partial
// element behind.
TEST_F(AddHeadDialog, ChecksNamesAndAddressesBeforeATestOrAnAdd) {
    struct Case {
        const char* pName;
        std::function<void(CAddHeadDialogModel::Fields&)> enter;
        const char* pMessage;
    };
    const Case cases[] = {
        {"empty name", [](auto& f) { f.strName = ""; }, text::kNameMissing},
        {"existing name", [](auto& f) { f.strName = "Head2"; }, text::kNameExists},
        {"existing board address", [](auto& f) { f.strRemoteAddress = fronttest::BoardAddress(0); }, text::kAddressExists},
        {"no board address", [](auto& f) { f.strRemoteAddress = "0.0.0.0"; }, text::kAddressMissing},
        {"port not a number", [](auto& f) { f.strLocalPort = "60o1"; }, text::kNotAnInteger},
    };
    const std::string strBefore = m_unit.ConfigText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        auto fields = NewHead();
        c.enter(fields);
        // AddHead may change the fields it is given, so it gets its own copy.
        auto forAdd = fields;
        std::string strMessage;
        EXPECT_FALSE(m_pDialog->StartConnectionTest(fields, [](const auto&) {}, &strMessage));
        EXPECT_EQ(Utf8(strMessage), Utf8(c.pMessage));
        EXPECT_MESSAGE(m_pDialog->AddHead(forAdd), c.pMessage);
        // This compares pointers and not text, which works because the table holds the constant
        // itself.
        if (c.pMessage == text::kNameExists) {
            EXPECT_EQ(forAdd.strName, "") << "the name is cleared";
        }
    }
    EXPECT_EQ(m_unit.ConfigText(), strBefore);
}

TEST_F(AddHeadDialog, AddAppendsThePrintHeaderElementToTheFileOnly) {
    // Differs from "Head1" only in case.
    auto fields = NewHead("head1");
    const ActionResult result = m_pDialog->AddHead(fields);
    EXPECT_EQ(result.nResult, 0);
    EXPECT_MESSAGE(result, text::kHeadAdded);
    EXPECT_EQ(m_unit.State().GetPrintHeadCount(), 3) << "the running model gets the head at the next start";
    const std::string strText = m_unit.ConfigText();
    const std::string strExpected =
        "<PrintHeader Name=\"head1\" ColorPane=\"0\" Xdpi=\"600\" Ydpi=\"600\" YPixelTotalTarget=\"0\" "
        "YDisableCountL=\"0\" YDisableCountR=\"0\" XMMTotalTarget=\"0\" HeaterTemperature=\"0\" IsEnable=\"false\" "
        "HeaterEnable=\"false\" bNeedOutputPageStartSignal=\"false\" XInvertDirection=\"false\" "
        "XMirrorSwathe=\"false\" WaveId=\"0\">";
    // The search covers the whole opening tag, so a changed default, a missing attribute or
    // another order of attributes fails here. The head starts disabled, at 600 dpi and with plane
    // 0.
    const size_t nAt = strText.find(strExpected);
    ASSERT_NE(nAt, std::string::npos) << strText;
    EXPECT_GT(nAt, strText.find("Name=\"Head3\"")) << "appended after the last head";
    EXPECT_NE(strText.find("<NetParam LocalAddress=\"" + fields.strLocalAddress + "\" LocalPort=\"6003\" RemoteAddress=\"" +
                           fronttest::BoardAddress(3) + "\" RemotePort=\"5000\" CheckConnect=\"true\"/>"),
              std::string::npos);
    // The first and the last of the four banks are checked. They share the voltage of 16.5 and
    // waveform 1, and differ in their X target, which goes from 0 for RowA to 12.3613 for RowD.
    for (const char* pBank : {"Name=\"RowA\" IsEnable=\"true\" ColorPane=\"0\" DrivePowerVoltage=\"16.5\" "
                              "XLocalMMTarget=\"0.000000\" XOffset=\"0\" WaveId=\"1\"",
                              "Name=\"RowD\" IsEnable=\"true\" ColorPane=\"0\" DrivePowerVoltage=\"16.5\" "
                              "XLocalMMTarget=\"12.361300\" XOffset=\"0\" WaveId=\"1\""})
        EXPECT_NE(strText.find(pBank), std::string::npos) << pBank;

    // The file read at the next start holds four heads.
    CParamData reread;
    EXPECT_EQ(ReadConfigFile(reread, m_unit.ConfigPath()), 0);
    ASSERT_EQ(reread.GetPrintHeadCount(), 4);
    EXPECT_EQ(reread.GetPrintHeader(3)->Banks.size(), 4u);
}

// The entered name is GBK, the file UTF-8: the element holds the UTF-8 name,
// the next start reads it back, and the same name entered again is refused.
TEST_F(AddHeadDialog, ANonAsciiNameGoesIntoTheFileAsUtf8) {
    const std::string strUtf8 = "\xE5\x96\xB7\xE5\xA4\xB4\xE4\xBA\x94";  // "喷头五"
    const std::string strGbk = platform::text::utf8ToGbk(strUtf8);
    // If the conversion left the text as it was, the search for GBK bytes below would look for the
    // UTF-8 name and prove nothing.
    ASSERT_NE(strGbk, strUtf8);
    auto fields = NewHead(strGbk);
    ASSERT_EQ(m_pDialog->AddHead(fields).nResult, 0);
    const std::string strText = m_unit.ConfigText();
    EXPECT_NE(strText.find("<PrintHeader Name=\"" + strUtf8 + "\""), std::string::npos) << strText;
    EXPECT_EQ(strText.find(strGbk), std::string::npos) << "no GBK bytes in the UTF-8 file";

    CParamData reread;
    ASSERT_EQ(ReadConfigFile(reread, m_unit.ConfigPath()), 0);
    ASSERT_EQ(reread.GetPrintHeadCount(), 4);
    EXPECT_EQ(reread.GetPrintHeader(3)->Name, strGbk);
    // Index 3 is beyond the running model's three heads. Its text comes from the file and ends
    // with the suffix that says it loads at the next start.
    EXPECT_EQ(Utf8(Model().HeadTreeText(3)), strUtf8 + Utf8(text::kNextStartSuffix));

    auto again = NewHead(strGbk);
    // A different address, so that only the name can be the cause of the refusal.
    again.strRemoteAddress = "127.0.0.99";
    EXPECT_MESSAGE(m_pDialog->AddHead(again), text::kNameExists);
    EXPECT_EQ(again.strName, "");
}

// The added head waits in the file for the next start: the changes that
// rewrite the file from the running model meanwhile keep it.
TEST_F(AddHeadDialog, AnAddedHeadOutlivesLaterRewritesOfTheFile) {
    // Head4 exists only in the file when Head2 is removed and Head1's distance is changed. Both
    // actions write the file from a model that does not know Head4, so they have to carry it over
    // or it would be lost.
    auto fields = NewHead();
    ASSERT_EQ(m_pDialog->AddHead(fields).nResult, 0);
    ASSERT_EQ(Model().RemoveHead(101).nResult, 0);
    EXPECT_MESSAGE(Model().SetHeadEyeDistance(0, "3.5"), text::kShiftSucceeded);
    auto another = NewHead("Head5");
    // Head4 already holds the address of board 3 in the file, and a second head with the same
    // address would be refused.
    another.strRemoteAddress = "127.0.0.99";
    ASSERT_EQ(m_pDialog->AddHead(another).nResult, 0);
    EXPECT_EQ(m_unit.State().GetPrintHeadCount(), 2);

    CParamData reread;
    ASSERT_EQ(ReadConfigFile(reread, m_unit.ConfigPath()), 0);
    std::vector<std::string> names;
    for (const PrintHeader* pHead : reread.PrintHeaders()) names.push_back(pHead->Name);
    // The running heads come first in their own order, then the added ones in the order they were
    // added. Head4 keeps its four banks and its address through the rewrites.
    EXPECT_EQ(names, (std::vector<std::string>{"Head1", "Head3", "Head4", "Head5"}));
    EXPECT_FLOAT_EQ(reread.GetPrintHeader(0)->XMMTotalTarget, 3.5f);
    EXPECT_EQ(reread.GetPrintHeader(2)->Banks.size(), 4u);
    EXPECT_EQ(reread.GetPrintHeader(2)->m_NetParam.RemoteAddress, fields.strRemoteAddress);
}

TEST_F(AddHeadDialog, ConnectionTestReportsItsStepsAndFailuresGoToTheErrorList) {
    std::vector<int> steps;
    const auto good = Test(NewHead(), &steps);
    EXPECT_TRUE(good.bSucceeded);
    EXPECT_EQ(steps, (std::vector<int>{10, 20, 30, 40, 90}));
    EXPECT_EQ(Utf8(good.strMessage), Utf8(std::string(text::kPrintHead) + "Head4" + text::kTestSucceeded));
    // The board itself saw the connect, so the success rests on a real exchange and not only on
    // the reports.
    EXPECT_TRUE(m_unit.Boards().board(3).settings().connectPort.has_value());

    m_unit.Boards().board(3).stop();
    const auto silent = Test(NewHead());
    EXPECT_FALSE(silent.bSucceeded);
    EXPECT_EQ(silent.nPercent, -1) << "progress hidden and reset";
    EXPECT_EQ(Utf8(silent.strMessage), Utf8(std::string(text::kPrintHead) + "Head4" + text::kTestFailed));

    auto unbindable = NewHead();
    // An address of the range reserved for documentation, which no interface of the test machine
    // should have. Binding fails before anything is sent, so the message is about the socket and
    // not about the board.
    unbindable.strLocalAddress = "192.0.2.1";
    EXPECT_EQ(Utf8(Test(unbindable).strMessage), Utf8(text::kSocketInitFailed));

    const auto entries = m_unit.State().m_pErrorInforList->CopyEntries();
    ASSERT_GE(entries.size(), 2u);
    // CopyEntries returns the oldest entry first, the reverse of the error page. The silent board
    // is therefore the last but one, with type 3, and the failed bind is the last, with type 2.
    const auto& failed = entries[entries.size() - 2];
    EXPECT_EQ(failed.nType, 3);
    EXPECT_EQ(platform::text::wideToUtf8(failed.strMessage),
              "喷头Head4 板卡ip:" + fronttest::BoardAddress(3) + ",端口号:6003,通信检测失败");
    EXPECT_EQ(entries.back().nType, 2);
}

TEST_F(AddHeadDialog, ClosingDuringATestWaitsForItsThread) {
    m_unit.Boards().board(3).stop();
    // The reports count into this local, so the dialog and its thread must be gone before the test
    // returns. The fixture would destroy the dialog only after this variable had ended.
    std::atomic<int> nReports{0};
    auto fields = NewHead();
    ASSERT_TRUE(m_pDialog->StartConnectionTest(fields, [&](const auto&) { ++nReports; }, nullptr));
    // A null message pointer is allowed, also when the start is refused.
    EXPECT_FALSE(m_pDialog->StartConnectionTest(fields, [](const auto&) {}, nullptr)) << "one test at a time";
    m_pDialog.reset();
    const int nAtClose = nReports.load();
    EXPECT_EQ(nAtClose, 5) << "the test ran to its end before the dialog went";
}

// The watcher tells a state when it changes and not on each poll. After board 1 is lost the test
// lets more than five polls pass and still expects the single notice {1, 3}.
TEST_F(EditorModel, WatcherNoticesEachChangeOnceAndStopsWithTheReferences) {
    platform::RecursiveLock lock;
    std::vector<std::pair<int, int>> notices;
    Model().SetStateChangeSink([&](int nBoard, int nState) {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        notices.emplace_back(nBoard, nState);
    });
    // The sink is called from the watcher's thread, so the list is read under the same lock here
    // as in the sink.
    auto noticeCount = [&] {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        return notices.size();
    };
    m_unit.Boards().board(1).stop();
    ASSERT_TRUE(editortest::WaitFor([&] { return noticeCount() > 0; }));
    // Several more poll passes see the board lost.
    const uint64_t nPolls = m_unit.Polls(0);
    ASSERT_TRUE(editortest::WaitFor([&] { return m_unit.BoardStates()[1] == 3 && m_unit.Polls(0) > nPolls + 5; }));
    {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        EXPECT_EQ(notices, (std::vector<std::pair<int, int>>{{1, 3}}));
    }
    EXPECT_EQ(Model().HeadTreeText(1, 3), "Head2->DisConnect");

    // UninitDevice: the model lets go of the state; its pages do nothing.
    Model().ClearReferences();
    printport::OnUninitDevice();
    EXPECT_FALSE(Model().IsAttached());
    EXPECT_EQ(Model().PageTree().size(), 1u);
    EXPECT_MESSAGE(Model().ApplySystemValues(Model().GetSystemValues()), text::kApplyFailed);
    printport::editor::HeadValues head;
    EXPECT_FALSE(Model().GetHeadValues(0, head));
    EXPECT_NE(Model().RemoveHead(100).nResult, 0);
    EXPECT_TRUE(Model().StatusTable().Rows.empty());
}

// The model does not keep the state alive. When the unit is closed without ClearReferences, the
// model finds the state gone and refuses, as it would after clearing.
TEST_F(EditorModel, StateReleasedWithoutClearingIsNotTouched) {
    printport::OnUninitDevice();
    EXPECT_FALSE(Model().IsAttached());
    EXPECT_MESSAGE(Model().ShiftAllHeads("1"), text::kShiftFailed);
    EXPECT_MESSAGE(Model().AddWaveformFile("x.dat"), text::kWaveAddFailed);
    Model().SetStateChangeSink([](int, int) {});  // ends at once without a state
}

}  // namespace

namespace {

namespace field = printport::editor::field;
using printport::editor::BoardAction;
using printport::editor::BoardWorkResult;
using printport::editor::BusyState;

// Board work through the worker, as a view starts it; the sinks' calls kept.
class BoardWork : public EditorModel {
protected:
    void SetUp() override {
        Model().SetBoardWorkSinks(
            [this](const BusyState& busy) {
                std::lock_guard<platform::RecursiveLock> guard(m_Lock);
                m_Busy.push_back(busy);
            },
            [this](const BoardWorkResult& done) {
                std::lock_guard<platform::RecursiveLock> guard(m_Lock);
                m_Done.push_back(done);
            });
    }
    // The sinks refer to members of this class, which are destroyed before the model in the base
    // class. They have to be taken out here, or a late call would write to lists that no longer
    // exist.
    void TearDown() override { Model().SetBoardWorkSinks({}, {}); }
    std::vector<BusyState> Busy() const {
        std::lock_guard<platform::RecursiveLock> guard(m_Lock);
        return m_Busy;
    }
    std::vector<BoardWorkResult> Done() const {
        std::lock_guard<platform::RecursiveLock> guard(m_Lock);
        return m_Done;
    }

    mutable platform::RecursiveLock m_Lock;
    std::vector<BusyState> m_Busy;
    std::vector<BoardWorkResult> m_Done;
};

TEST_F(BoardWork, RunsOffTheCallersThreadInOrderWithProgressAndLosesNothing) {
    auto values = Model().GetSystemValues();
    values.strInternalEncoderFrequencyHz = "7000";
    // Held: the apply waits for its turn on the worker while more is started.
    std::unique_lock<platform::RecursiveLock> change(m_unit.State().m_csChange);
    const int nApply = Model().StartBoardWork(BoardAction::ApplySystem,
                                              [this, values] { return Model().ApplySystemValues(values); });
    // Queued behind the apply, which cannot proceed as long as the test holds m_csChange. Each
    // start returns a ticket, and the busy state and the results are matched to their action by
    // it.
    const int nSpit = Model().StartBoardWork(BoardAction::SpitAll, [this] { return Model().SpitAllHeads("100", "1"); });
    ASSERT_TRUE(editortest::WaitFor([&] { return Model().GetBusyState().bBusy; }));
    EXPECT_EQ(Model().GetBusyState().nTicket, nApply);
    EXPECT_TRUE(Done().empty()) << "the caller's thread is free while the boards are worked on";
    // The lock must be released before the wait, since the worker needs it: waiting while still
    // holding it would never end.
    change.unlock();
    Model().WaitForBoardWork();

    const auto done = Done();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].nTicket, nApply);
    EXPECT_MESSAGE(done[0].result, text::kSystemApplied);
    EXPECT_EQ(done[1].nTicket, nSpit);
    EXPECT_MESSAGE(done[1].result, text::kSpitSucceeded);
    EXPECT_TRUE(m_unit.Boards().board(2).settings().spit.has_value()) << "the spit started during the apply ran";

    // Board k of n for every board, then idle.
    std::vector<int> steps;
    for (const BusyState& busy : Busy())
        if (busy.bBusy && busy.nTicket == nApply && busy.nBoard > 0) {
            EXPECT_EQ(busy.nBoards, 3);
            steps.push_back(busy.nBoard);
        }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    const auto busy = Busy();
    ASSERT_FALSE(busy.empty());
    EXPECT_FALSE(busy.back().bBusy);
    EXPECT_FALSE(Model().GetBusyState().bBusy);
    EXPECT_NE(Utf8(busy[1].strText).find("Head1"), std::string::npos) << Utf8(busy[1].strText);
}

// A value outside its plausible range is not an error: the check does not refuse it but returns a
// question for the user. The apply itself never asks, so a view has to run the check first and
// call the apply after a yes.
TEST_F(EditorModel, ValuesOutsideTheirPlausibleRangeAreAskedAboutNamingFieldValueAndRange) {
    struct Case {
        const char* pName;
        std::function<void(printport::editor::HeadValues&)> enter;
        const char* pField;
        const char* pValue;
        const char* pRange;
    };
    const Case cases[] = {
        {"drive voltage 500", [](auto& v) { v.Banks[0].strDrivePowerVoltage = "500"; }, field::kBankVoltage, "500",
         "0 - 40 V"},
        {"heater temperature 500", [](auto& v) { v.strHeaterTemperature = "500"; }, field::kHeaterTemperature, "500",
         "0 - 60 \xA1\xE6"},
        {"colour plane 9", [](auto& v) { v.strColorPane = "9"; }, field::kHeadColorPane, "9", "0 - 3 (C, M, Y, K)"},
        {"negative count", [](auto& v) { v.strYDisableCountL = "-4"; }, field::kYDisableCountL, "-4", "0 - 5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        printport::editor::HeadValues head;
        ASSERT_TRUE(Model().GetHeadValues(0, head));
        // The untouched values raise no question, so the single question found below comes from
        // the one field the case changed.
        EXPECT_TRUE(Model().CheckHeadValues(0, head).questions.empty()) << "the shown values are plausible";
        c.enter(head);
        const auto check = Model().CheckHeadValues(0, head);
        EXPECT_FALSE(check.Refused());
        ASSERT_EQ(check.questions.size(), 1u);
        const auto& question = check.questions[0];
        EXPECT_EQ(question.strField, c.pField);
        EXPECT_EQ(question.strValue, c.pValue);
        EXPECT_EQ(Utf8(question.strRange), Utf8(c.pRange));
        EXPECT_NE(question.strQuestion.find(question.strCaption), std::string::npos);
        EXPECT_NE(question.strQuestion.find(c.pRange), std::string::npos);
    }
    auto system = Model().GetSystemValues();
    system.strInternalEncoderFrequencyHz = "-5";
    system.strPrintInterval = "-3";
    const auto check = Model().CheckSystemValues(system);
    // Two doubtful fields give two questions, each naming its own field, so the view can ask about
    // all of them in one go.
    ASSERT_EQ(check.questions.size(), 2u);
    EXPECT_EQ(check.questions[0].strField, field::kInternalEncoderFrequency);
    EXPECT_EQ(check.questions[1].strField, field::kPrintInterval);
    // Once confirmed, the value is taken as entered.
    EXPECT_EQ(Model().ApplySystemValues(system).nResult, 0);
    EXPECT_EQ(m_unit.State().InternalEncoderFrequencyHz, -5);
}

// A head page has one entry per field and a table of banks. For a bank cell the field name alone
// is not enough, so the result also carries the row and the message names the bank.
TEST_F(EditorModel, AnEntryThatIsNotANumberNamesItsFieldAndABankCellItsRow) {
    printport::editor::HeadValues head;
    ASSERT_TRUE(Model().GetHeadValues(0, head));
    head.strHeaterTemperature = "warm";
    const ActionResult heater = Model().ApplyHeadValues(0, head);
    EXPECT_MESSAGE(heater, std::string(text::kCapHeaterTemperature) + ": " + text::kNotANumber);
    EXPECT_EQ(heater.strField, field::kHeaterTemperature);
    // Set back to a number, so that the next refusal can come only from the bank's voltage.
    head.strHeaterTemperature = "40";
    head.Banks[0].strDrivePowerVoltage = "x";
    const ActionResult bank = Model().ApplyHeadValues(0, head);
    EXPECT_EQ(bank.strField, field::kBankVoltage);
    EXPECT_EQ(bank.nRow, 0);
    EXPECT_NE(Utf8(bank.strMessage).find(head.Banks[0].strName), std::string::npos);
    // The colour plane takes its letter as well as any number.
    head.Banks[0].strDrivePowerVoltage = "20";
    // The letters C, M, Y and K stand for the planes 0 to 3, so K is stored as 3.
    head.strColorPane = "K";
    EXPECT_EQ(Model().ApplyHeadValues(0, head).nResult, 0);
    EXPECT_EQ(m_unit.State().GetPrintHeader(0)->ColorPane, 3);
}

// A new address is tried before it is stored. If nothing answers there, the model, the file and
// the link must all keep the old one, or the head would lose a board that still works.
TEST_F(EditorModel, ANewBoardAddressIsTakenOnlyWhereABoardAnswers) {
    printport::editor::HeadValues head;
    ASSERT_TRUE(Model().GetHeadValues(2, head));
    const std::string strOld = head.strRemoteAddress;

    // No board at this port: refused, naming the address; model, file and link keep the old one.
    head.strRemotePort = "5999";
    const ActionResult refused = Model().ApplyHeadValues(2, head);
    EXPECT_EQ(refused.nResult, -1);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the general failure text. The details follow it.
    EXPECT_EQ(Utf8(refused.strMessage).rfind(Utf8(text::kApplyFailed), 0), 0u);
    EXPECT_NE(refused.strMessage.find(strOld + ":5999"), std::string::npos) << Utf8(refused.strMessage);
    EXPECT_EQ(m_unit.State().GetPrintHeader(2)->m_NetParam.RemotePort, 5000);
    EXPECT_EQ(m_unit.ConfigText().find("RemotePort=\"5999\""), std::string::npos);
    EXPECT_EQ(m_unit.State().GetPrintHeader(2)->pUdp->OnConnect(), 0) << "the link still reaches its board";

    // Board 3 answers: the link moves there and that board is configured.
    head.strRemotePort = "5000";
    head.strRemoteAddress = fronttest::BoardAddress(3);
    // Board 3 had no head until now. The new request there shows that the move ends with the board
    // being configured, and not just with a changed address.
    const size_t nBefore = m_unit.Requests(3, kFirmwareConfig);
    EXPECT_MESSAGE(Model().ApplyHeadValues(2, head), text::kApplySucceeded);
    EXPECT_EQ(m_unit.State().GetPrintHeader(2)->m_NetParam.RemoteAddress, fronttest::BoardAddress(3));
    EXPECT_EQ(m_unit.Requests(3, kFirmwareConfig), nBefore + 1);
    EXPECT_NE(m_unit.ConfigText().find("RemoteAddress=\"" + fronttest::BoardAddress(3) + "\""), std::string::npos);
}

// The check has two outcomes: a question the user may confirm, or a refusal that no answer can
// lift. Removing a head gives a question, deleting a waveform in use gives a refusal.
TEST_F(EditorModel, RemovalsAndDeletionsAskFirstAndRefusalsSayWhy) {
    const auto removal = Model().CheckRemoveHead(printport::editor::kTreeHeadBase + 1);
    EXPECT_FALSE(removal.Refused());
    ASSERT_EQ(removal.questions.size(), 1u);
    EXPECT_NE(removal.questions[0].strQuestion.find("Head2"), std::string::npos);
    const auto deletion = Model().CheckDeleteWaveforms({0});
    EXPECT_TRUE(deletion.Refused()) << "the waveform is in use";
    EXPECT_MESSAGE(deletion.refusal, text::kWaveInUse);

    // A head added since the start: listed, its page says why it is empty, not removable.
    auto pDialog = Model().CreateAddHeadDialog();
    auto fields = pDialog->ProposedFields();
    fields.strName = "Head4";
    fields.strRemoteAddress = fronttest::BoardAddress(3);
    ASSERT_EQ(pDialog->AddHead(fields).nResult, 0);
    const auto items = Model().PageTree();
    // Four pages, three running heads and the pending one. It gets the next value, 103, although
    // the running model has no head at index 3, so a view must expect values beyond the model's
    // head count.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[7].nValue, printport::editor::kTreeHeadBase + 3);
    EXPECT_EQ(Utf8(items[7].strText), Utf8(std::string("Head4") + text::kNextStartSuffix));
    EXPECT_EQ(Utf8(Model().HeadPageNotice(3)), Utf8(text::kLoadedAtNextStart));
    EXPECT_EQ(Model().HeadPageNotice(0), "");
    EXPECT_MESSAGE(Model().RemoveHead(items[7].nValue), text::kRemovePendingRefused);

    // While a job holds its send threads.
    ASSERT_EQ(printport::StartJob(m_unit.State(), 600, 0, true), 0);
    EXPECT_MESSAGE(Model().CheckRemoveHead(printport::editor::kTreeHeadBase).refusal, text::kRemoveDuringJob);
    // The removal repeats the check's refusal on its own, as a job may start between the question
    // and the answer.
    EXPECT_MESSAGE(Model().RemoveHead(printport::editor::kTreeHeadBase), text::kRemoveDuringJob);
    ASSERT_EQ(printport::OnStopPrint(m_unit.State()), 0);
}

// A path is brought to one form before it is compared: "waveforms/../waveforms//Second.dat" and
// "waveforms/Second.dat" are the same file. Storing it relative to the configuration's folder lets
// the folder be moved as a whole.
TEST_F(EditorModel, TheSameWaveformFileByAnotherSpellingIsOneFileAndIsStoredRelativeToTheFolder) {
    ASSERT_TRUE(platform::fs::copyFile(m_unit.Folder().file("waveforms/GH2220_2bit.dat"),
                                       m_unit.Folder().file("waveforms/Second.dat")));
    EXPECT_MESSAGE(Model().AddWaveformFile(m_unit.Folder().file("waveforms/Second.dat")), text::kWaveAdded);
    EXPECT_NE(m_unit.ConfigText().find("WaveformFile=\"waveforms/Second.dat\""), std::string::npos)
        << m_unit.ConfigText();
    EXPECT_MESSAGE(Model().AddWaveformFile(m_unit.Folder().file("waveforms/../waveforms//Second.dat")),
                   text::kWaveExists);
    const std::string strLoaded = m_unit.State().m_Waveforms[0]->WaveformFile;
    EXPECT_MESSAGE(Model().AddWaveformFile(m_unit.Folder().file("./waveforms/GH2220_2bit.dat")), text::kWaveExists)
        << strLoaded;
    EXPECT_EQ(Model().WaveformTable().Rows.size(), 2u);
}

}  // namespace

namespace {

// A job the library stops for a board's report: the error page says why, with
// the head and the time, and the head's tree item is marked until the next job.
TEST_F(EditorModel, AJobTheLibraryStoppedShowsWhyAndMarksTheHead) {
    ASSERT_EQ(printport::StartJob(m_unit.State(), 600, 0, true), 0);
    printport::CParamDataRef ref = printport::AcquireParamData();
    // The second argument is the index of the reporting head, here Head2. The call stops the job
    // and adds the entry of type 13 that the error page shows on top.
    printport::HandleBoardErrorCode(1008, 1, ref);  // the board lost the host
    const auto errors = Model().ErrorTable();
    ASSERT_FALSE(errors.Rows.empty());
    const auto& newest = errors.Rows[0];
    EXPECT_EQ(newest[0], "13");
    EXPECT_EQ(Utf8(newest[1]).rfind(Utf8(printport::ErrorText::kJobStopped), 0), 0u) << Utf8(newest[1]);
    EXPECT_NE(newest[1].find("Head2 (" + fronttest::BoardAddress(1) + ":5000)"), std::string::npos) << Utf8(newest[1]);
    EXPECT_FALSE(newest[2].empty()) << "with its time";
    const auto items = Model().PageTree();
    // Item 5 is the head at index 1, after the four pages and Head1. The mark is added to the
    // normal state text and only to the head that reported.
    EXPECT_EQ(Utf8(items[5].strText), Utf8(std::string("Head2->Ready") + text::kJobStoppedSuffix));
    EXPECT_EQ(Utf8(items[4].strText), "Head1->Ready");
    printport::OnStopPrint(m_unit.State());
    ASSERT_EQ(printport::StartJob(m_unit.State(), 600, 0, true), 0);
    EXPECT_EQ(Utf8(Model().HeadTreeText(1)), "Head2->Ready") << "the next job clears the mark";
    printport::OnStopPrint(m_unit.State());
}

}  // namespace

// The editor's system and head applies while a job prints through the
// emulated boards: every page accepted is printed once and in order, the
// boards find no fault, and the job ends (a bounded wait aborts it instead of
// hanging the suite).
TEST(EditorModelDuringAJob, AppliesWhileAJobPrintsLoseNoPage) {
    std::string xml = fronttest::ConfigXml(2);
    const std::string interval = "QueryStatusInterval=\"50\"";
    // The two limits are inserted right behind an attribute that the generated XML already
    // contains. That text must be there exactly once as written: if find fails, replace throws.
    xml.replace(xml.find(interval), interval.size(),
                interval + " DetectedPdNumMaxDiffValueAmongAllBoards=\"1000\" PrintedImageNumMaxDiffValueAmongAllBoards=\"1000\"");
    EditorUnit unit(2, xml);
    printport::editor::CEditorModel& model = unit.Model();
    ASSERT_TRUE(unit.Boards().startTriggers(400));
    std::atomic<bool> bDone{false};
    std::atomic<int> nRefused{0};
    platform::Thread editor;
    ASSERT_TRUE(editor.start([&] {
        for (int n = 0; !bDone.load(); ++n) {
            auto system = model.GetSystemValues();
            // The value alternates between 12 and 10 because an apply without a change sends
            // nothing. This way every pass makes real traffic to the boards while they print.
            system.strPrintInterval = n % 2 == 0 ? "12.000000" : "10.000000";
            if (model.ApplySystemValues(system).nResult != 0) ++nRefused;
            printport::editor::HeadValues head;
            if (model.GetHeadValues(1, head)) {
                head.strHeaterTemperature = n % 2 == 0 ? "41.0" : "40.0";
                if (model.ApplyHeadValues(1, head).nResult != 0) ++nRefused;
            }
            model.WaitForBoardWork();
        }
    }));
    constexpr int kPages = 40;
    // Each line has 16 bytes, which is 128 pixels at one bit, and there are 384 * 2 = 768 lines:
    // 12288 bytes per page.
    const std::vector<uint8_t> image(16 * 384 * 2, 0x5A);
    // -9 stands for "not ended yet". It also remains if StartJob fails, since the thread then
    // returns early; the wait below runs out and the test fails.
    std::atomic<int> nEnd{-9};
    platform::Thread job;
    ASSERT_TRUE(job.start([&] {
        if (printport::StartJob(unit.State(), 600, 0, true) != 0) return;
        for (int nPage = 0; nPage < kPages; ++nPage)
            EXPECT_EQ(printport::WritePrtData_PerImage(unit.State(), image.data(), 16, 128, 384 * 2, 1), 0);
        nEnd = printport::OnStopPrint(unit.State());
    }));
    const bool bEnded = editortest::WaitFor([&] { return nEnd.load() != -9; }, 120000);
    if (!bEnded) printport::AbortJob(unit.State());  // fail instead of hanging the suite
    job.join();
    // Set only after the job has ended, so the editor keeps applying over the whole job, including
    // its last pages.
    bDone = true;
    editor.join();
    unit.Boards().stopTriggers();
    EXPECT_TRUE(bEnded) << "the job did not end";
    EXPECT_EQ(nEnd.load(), 0);
    EXPECT_EQ(nRefused.load(), 0);
    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i <= kPages; ++i) expected.push_back(i);
    // Every board must have printed the labels 1 to 40 exactly. Comparing the whole list catches a
    // lost page, one printed twice and two in the wrong order alike.
    for (size_t b = 0; b < 2; ++b) EXPECT_EQ(unit.Boards().board(b).printedLabels(), expected) << "board " << b;
    EXPECT_EQ(unit.Boards().faultsFound(), 0u) << unit.Boards().summary(0);
}

namespace {

using printport::editor::BoardAction;
using printport::editor::BoardWorkResult;
using printport::editor::BusyState;

// What the sinks of a model were told, in order.
struct Told {
    mutable platform::RecursiveLock lock;
    std::vector<std::pair<int, int>> states;  // (board, state) from the state change sink
    std::vector<BusyState> busy;
    std::vector<BoardWorkResult> done;

    void Listen(printport::editor::CEditorModel& model) {
        model.SetBoardWorkSinks(
            [this](const BusyState& state) {
                std::lock_guard<platform::RecursiveLock> guard(lock);
                busy.push_back(state);
            },
            [this](const BoardWorkResult& result) {
                std::lock_guard<platform::RecursiveLock> guard(lock);
                done.push_back(result);
            });
        model.SetStateChangeSink([this](int nBoard, int nState) {
            std::lock_guard<platform::RecursiveLock> guard(lock);
            states.emplace_back(nBoard, nState);
        });
    }
    bool Saw(int nBoard, int nState) const {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        return std::find(states.begin(), states.end(), std::make_pair(nBoard, nState)) != states.end();
    }
    std::string Text() const {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        std::string strText;
        for (const auto& [nBoard, nState] : states) strText += std::to_string(nBoard) + ":" + std::to_string(nState) + " ";
        return strText;
    }
    // Index of the first (board, state) told (-1: never).
    int IndexOf(int nBoard, int nState) const {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        const auto it = std::find(states.begin(), states.end(), std::make_pair(nBoard, nState));
        return it == states.end() ? -1 : static_cast<int>(it - states.begin());
    }
};

std::string TreeText(printport::editor::CEditorModel& model, int nValue) {
    for (const auto& item : model.PageTree())
        if (item.nValue == nValue) return Utf8(item.strText);
    // Returned when no item has this value, for example after a head was removed. It equals no
    // real tree text, so a comparison with it fails visibly.
    return "(none)";
}

// An editor opened while InitDevice configures three boards (a second each):
// head 1 is shown configured while the boards after it are still being
// configured, each head connecting before it is ready; the busy state says
// board k of n; what would meet the configuration waits or is refused.
TEST(EditorDuringInitDevice, EachHeadShowsConfiguredWhileLaterBoardsAreStillBeingConfigured) {
    editortest::InitialisingUnit unit(3);
    auto& model = unit.Model();
    Told told;
    told.Listen(model);
    const std::string strConnecting = Utf8(text::kStateConnecting), strWaiting = Utf8(text::kStateWaiting);

    ASSERT_TRUE(editortest::WaitFor([&] { return told.Saw(0, BoardState_Idle); }));
    // Checked right after head 1 became ready: if InitDevice were already done, the checks below
    // would not show a unit in the middle of its configuration.
    ASSERT_FALSE(unit.InitDone()) << "two boards take two more seconds";
    EXPECT_EQ(TreeText(model, 100), "Head1->Ready");
    const std::string strThird = TreeText(model, 102);
    // Two texts are allowed, as the configuration goes on while the test looks: head 3 is either
    // still waiting or just connecting.
    EXPECT_TRUE(strThird == "Head3" + strWaiting || strThird == "Head3" + strConnecting) << strThird;
    const BusyState busy = model.GetBusyState();
    EXPECT_TRUE(busy.bBusy);
    EXPECT_EQ(busy.action, BoardAction::Initialise);
    EXPECT_EQ(busy.nBoards, 3);
    // Board 1 is finished, so the progress stands at board 2 or later out of 3.
    EXPECT_GE(busy.nBoard, 2);
    EXPECT_NE(Utf8(busy.strText).find(Utf8(text::kBusyInitialise)), std::string::npos) << Utf8(busy.strText);

    // The pages read the configuration; changes are refused or wait for the boards.
    printport::editor::HeadValues values;
    ASSERT_TRUE(model.GetHeadValues(2, values));
    EXPECT_EQ(values.strRemoteAddress, fronttest::BoardAddress(2));
    // Head actions are refused at once during the configuration. The system apply started below
    // through the worker is treated differently: it waits its turn and runs once the boards are
    // done.
    EXPECT_MESSAGE(model.ApplyHeadValues(0, values), text::kBoardsBeingConfigured);
    EXPECT_MESSAGE(model.RemoveHead(101), text::kBoardsBeingConfigured);
    EXPECT_EQ(model.StatusTable().Rows.size(), 3u);
    auto system = model.GetSystemValues();
    system.strInternalEncoderFrequencyHz = "7000";
    // Starts as true so that work which never ran fails the check as well; only a run after the
    // configuration sets it to false.
    std::atomic<bool> bRanWhileConfiguring{true};
    const CControllerState* pState = unit.StateRef().get();  // lives to the unit's end
    ASSERT_NE(pState, nullptr);
    model.StartBoardWork(BoardAction::ApplySystem, [&] {
        bRanWhileConfiguring = pState->m_bBoardsBeingConfigured.load();
        return model.ApplySystemValues(system);
    });

    ASSERT_EQ(unit.Join(), 0);
    model.WaitForBoardWork();
    EXPECT_FALSE(bRanWhileConfiguring.load());
    {
        std::lock_guard<platform::RecursiveLock> guard(told.lock);
        // One result, for the apply. The configuration by InitDevice shows up in the busy states
        // but is not reported as finished board work.
        ASSERT_EQ(told.done.size(), 1u);
        EXPECT_MESSAGE(told.done[0].result, text::kSystemApplied);
    }
    for (int nHead = 0; nHead < 3; ++nHead) {
        SCOPED_TRACE(nHead);
        EXPECT_EQ(TreeText(model, 100 + nHead), "Head" + std::to_string(nHead + 1) + "->Ready");
        // Head 1 is left out because the model was opened while its board was already being
        // configured, so its connecting state may never have been told.
        if (nHead > 0) {
            EXPECT_GE(told.IndexOf(nHead, printport::editor::kStateConnecting), 0);
            EXPECT_LT(told.IndexOf(nHead, printport::editor::kStateConnecting), told.IndexOf(nHead, BoardState_Idle));
            // The boards are configured one after the other: head 2 must not become ready before
            // head 1, nor head 3 before head 2.
            EXPECT_LT(told.IndexOf(nHead - 1, BoardState_Idle), told.IndexOf(nHead, BoardState_Idle));
        }
    }
    // Board k of n as InitDevice went on, then the apply's own progress.
    std::vector<int> steps;
    {
        std::lock_guard<platform::RecursiveLock> guard(told.lock);
        // The same board can be reported several times in a row, so repeats are joined: 2, 2, 3
        // becomes 2, 3. The list may start later than 1 but must not go back, and it ends at 3.
        for (const BusyState& state : told.busy)
            if (state.bBusy && state.action == BoardAction::Initialise &&
                (steps.empty() || steps.back() != state.nBoard))
                steps.push_back(state.nBoard);
        ASSERT_FALSE(told.busy.empty());
        EXPECT_FALSE(told.busy.back().bBusy);
    }
    // Told from board 1's end on (the model opened while board 1 was being configured).
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), 3);
    model.SetStateChangeSink({});
    model.SetBoardWorkSinks({}, {});
}

}  // namespace

namespace {

// Board 2 of 4 does not answer: InitDevice stops there and never contacts
// boards 3 and 4. The editor tests every board InitDevice did not configure
// and shows each by what it found; an apply configures a board that answers
// through its link, InitDevice's result and the unit's state stay; a new
// InitDevice finds the boards' ports free again.
TEST(EditorOnAUnitStoppedAtAFailingBoard, ShowsWhichBoardsAnswerAndConfiguresThoseThatDo) {
    // The second argument lists the boards that stay silent, counted from 0, so {1} is the board
    // of Head2.
    editortest::InitialisingUnit unit(4, {1});
    auto& model = unit.Model();
    Told told;
    told.Listen(model);
    ASSERT_EQ(unit.Join(), 3) << "no connect reply from board 2";

    const std::string strAnswers = Utf8(text::kStateAnswers), strSilent = Utf8(text::kStateSilent);
    // Head4 is waited for because InitDevice never got that far: an answer shown there can come
    // only from the editor's own test of the boards.
    ASSERT_TRUE(editortest::WaitFor([&] { return TreeText(model, 103) == "Head4" + strAnswers; }))
        << TreeText(model, 103);
    EXPECT_EQ(TreeText(model, 100), "Head1->Ready");
    EXPECT_EQ(TreeText(model, 101), "Head2" + strSilent);
    EXPECT_EQ(TreeText(model, 102), "Head3" + strAnswers);
    // The tree and the sink are served separately, so a text in the tree does not yet mean that
    // the sink was told. This has to be waited for too.
    EXPECT_TRUE(editortest::WaitFor([&] { return told.Saw(2, printport::editor::kStateAnswers); })) << told.Text();
    EXPECT_TRUE(told.Saw(1, printport::editor::kStateSilent)) << told.Text();
    model.WaitForBoardWork();

    // Head 3 answers: an apply without a change configures its board.
    printport::editor::HeadValues values;
    ASSERT_TRUE(model.GetHeadValues(2, values));
    // On a configured unit unchanged values send nothing. Here the board was never configured, so
    // even an unchanged page has to send it one request.
    const size_t nBefore = unit.Boards().board(2).requests(kFirmwareConfig).size();
    EXPECT_MESSAGE(model.ApplyHeadValues(2, values), text::kApplySucceeded);
    EXPECT_EQ(unit.Boards().board(2).requests(kFirmwareConfig).size(), nBefore + 1);
    // Head 2 does not: a changed value is refused, naming the head.
    ASSERT_TRUE(model.GetHeadValues(1, values));
    values.strHeaterTemperature = "33";
    const ActionResult silent = model.ApplyHeadValues(1, values);
    EXPECT_NE(silent.nResult, 0);
    EXPECT_NE(Utf8(silent.strMessage).find("Head2"), std::string::npos) << Utf8(silent.strMessage);
    // Configuring a single board from the editor does not turn a failed start into a successful
    // one. The head too keeps the text "answers" and does not change to ready.
    EXPECT_EQ(printport::OnGetDeviceStatus(), DeviceStatus_InitFailed) << "the unit needs a new start to print";
    EXPECT_EQ(TreeText(model, 102), "Head3" + strAnswers);
    // What the test found follows its head when one before it goes.
    ASSERT_EQ(model.RemoveHead(101).nResult, 0);
    // The results move with their heads: 102 becomes 101 and 103 becomes 102. Had they stayed at
    // their index, Head3 would now show the silence of the removed Head2.
    EXPECT_EQ(TreeText(model, 101), "Head3" + strAnswers);
    EXPECT_EQ(TreeText(model, 102), "Head4" + strAnswers);

    // A new InitDevice (board 2 answering now) binds every board's port again.
    unit.Boards().board(1).silenceFor(0);
    const std::string strConfig = unit.ConfigPath();
    EXPECT_EQ(printport::InitControllerState(3, [&] { return strConfig; }), 0);
    // The sinks refer to told, which is destroyed before the unit, so they are cleared while both
    // still exist.
    model.SetStateChangeSink({});
    model.SetBoardWorkSinks({}, {});
}

}  // namespace
