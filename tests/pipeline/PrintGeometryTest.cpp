// The print parameters the geometry adjustments send, read back from the
// bytes an emulated board received.
#include "printport/pipeline/PrintGeometry.h"

#include <gtest/gtest.h>

#include <array>

#include "emulator/BoardServer.h"
#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"
#include "tests/support/TestSupport.h"
#include "platform/fs.h"

namespace {

constexpr uint16_t kBoardPort = 6400;
constexpr uint16_t kPcPort = 7400;

using Rows = std::array<int32_t, 4>;

// Gives each test a fresh board and a head with known values. A test fills the banks, calls
// Link(), runs an adjustment and reads the result back with Sent(). Members are destroyed in
// reverse order, so the head and its link go before the board.
class Geometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gate is opened before the new log file is started, so that RunLog() finds the lines
        // of this test. The gate is not a member of the fixture and would stay open for later
        // tests if TearDown() did not close it.
        printport::SetLogGate(true);
        printport::StartNewLogFile();
        board = std::make_unique<emulator::BoardServer>(strBoard, kBoardPort);
        ASSERT_TRUE(board->start()) << board->error();
        // The resolution acts as nanometres per pulse: a distance in millimetres times 1000000,
        // divided by 10583, gives the pulses the tests expect.
        param.EncoderResolution = 10583;
        param.InternalEncoderFrequencyHz = 8000;
        param.PrintInterval = 12.5f;
        param.TriggerInterval = 3.0f;
        param.PrintType = 0x101;
        param.Optocoupler1 = 2;
        head.XMMTotalTarget = 100.0f;
        head.HeaterTemperature = 45.7f;
        head.m_NetParam = {testsupport::loopbackAddress(1), kPcPort, strBoard, kBoardPort};
    }
    void TearDown() override { printport::SetLogGate(false); }
    // Replaces the whole bank list with one enabled bank per offset, in the order given. The 20 V
    // set here is 200 in the tenths of a volt the board receives.
    void Banks(std::initializer_list<float> offsets)
    {
        head.Banks.clear();
        for (const float f : offsets) {
            PrintNozzleBank bank;
            bank.IsEnable = true;
            bank.XLocalMMTarget = f;
            bank.DrivePowerVoltage = 20.0f;
            head.Banks.push_back(bank);
        }
    }
    // Until this is called the head has no link, which the last test relies on. A failed
    // ASSERT_TRUE in here leaves only this helper, not the test that called it.
    void Link()
    {
        head.pUdp = MakeCudp();
        ASSERT_TRUE(head.pUdp->Open(head.m_NetParam.LocalAddress, kPcPort, strBoard, kBoardPort, 0));
    }
    // Returns the calibration the board holds now, so after several sends it shows the latest.
    // ASSERT cannot be used in a function that returns a value; the default settings let the test
    // go on to report its failures when nothing arrived.
    emulator::CalibrationSettings Sent() const
    {
        const emulator::BoardSettings s = board->settings();
        EXPECT_TRUE(s.calibration.has_value());
        return s.calibration.value_or(emulator::CalibrationSettings{});
    }
    std::string RunLog() const { return testsupport::readText(printport::CurrentLogFilePath()); }

    testsupport::TempDir dir;
    const std::string strBoard = testsupport::loopbackAddress(2);
    std::unique_ptr<emulator::BoardServer> board;
    CParamData param;
    PrintHeader head;
};

TEST_F(Geometry, WorkedValuesOfAnAdjustment)
{
    Banks({0.5503f, 11.811f, 2.0f});
    head.Banks[0].DrivePowerVoltage = 12.7f;  // 12.69999981: 127 in single precision
    head.Banks[1].DrivePowerVoltage = 25.6f;  // 256, the low byte 0
    head.Banks[2].IsEnable = false;
    Link();
    // The 0.5 mm is added to the 100 mm target. The last four arguments are added to the rows in
    // turn, so 0.25 makes the third row 2.25 mm, while the 9 has no fourth bank and that row stays
    // 0.
    ASSERT_EQ(AdjustPrintHeaderParamValue(param, head, 0.5f, 0.0f, 0.0f, 0.25f, 9.0f), 0);
    const emulator::CalibrationSettings s = Sent();
    EXPECT_EQ(s.eyeDistancePulses, 9496) << "100.5 mm is 9496.36 pulses";
    // The value is cut to whole nanometres, not rounded: 11.811 has no exact single precision form
    // and comes out as 11810999.
    EXPECT_EQ(s.rowOffsetNm, (Rows{550300, 11810999, 2250000, 0}));
    EXPECT_EQ(s.bankVoltageTenths, (std::array<uint8_t, 4>{127, 0, 200, 0}));
    EXPECT_EQ(s.heaterTemperature, 45);
    EXPECT_EQ(s.internalEncoderFrequencyHz, 8000u);
    // Pulses are cut to whole numbers too: 12.5 mm is 1181.1 pulses and the 3 mm below is 283.5,
    // sent as 283.
    EXPECT_EQ(s.printIntervalPulses, 1181);
    EXPECT_EQ(s.triggerIntervalPulses, 283);
    // Only the low byte of the 0x101 set in SetUp() arrives.
    EXPECT_EQ(s.printType, 1);
    // Bit 2 stands for the third bank, the one switched off. Its voltage and row offset are still
    // sent, as the checks above show.
    EXPECT_EQ(s.bankDisabledMask, 0x04);
    EXPECT_EQ(s.optocoupler1, 2);
    EXPECT_EQ(board->counters().refused, 0u);
    EXPECT_NE(RunLog().find("AdjustPrintHeaderParamValue(), fXMMTotalTarget=100.000000, fXMMDelay=0.000000, "
                            "uiDelay=9496"),
              std::string::npos);
    EXPECT_EQ(head.XMMTotalTarget, 100.0f) << "the configuration is not changed";
}

// Reversing turns the banks round but leaves the adjustments with their rows: with four banks, row
// 1 is bank 4 plus LA, 4 + 0.001 mm. At most four rows are sent, so with five banks reversed they
// are banks 5 to 2 and the first bank drops out.
TEST_F(Geometry, RowOrders)
{
    struct Case {
        const char* pName;
        std::vector<float> banks;
        bool bInvert;
        Rows rows;
    };
    // Adjustments LA..LD are 0.001, 0.002, 0.003, 0.004 mm (1000..4000 nm, near enough in single precision).
    const std::vector<Case> cases = {
        {"four banks", {1, 2, 3, 4}, false, {1001000, 2002000, 3003000, 4004000}},
        {"four banks reversed: LA goes with bank 3", {1, 2, 3, 4}, true, {4001000, 3002000, 2003000, 1004000}},
        {"two banks", {1, 2}, false, {1001000, 2002000, 0, 0}},
        {"two banks reversed", {1, 2}, true, {2001000, 1002000, 0, 0}},
        {"five banks reversed", {1, 2, 3, 4, 5}, true, {5001000, 4002000, 3003000, 2004000}},
        {"no banks", {}, true, {0, 0, 0, 0}},
    };
    Link();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // The head is shared by the cases, so the old banks must go before the new ones are added.
        head.Banks.clear();
        for (const float f : c.banks) {
            PrintNozzleBank bank;
            bank.XLocalMMTarget = f;
            head.Banks.push_back(bank);
        }
        head.XInvertDirection = c.bInvert;
        ASSERT_EQ(AdjustPrintHeaderParamValue(param, head, 0.0f, 0.001f, 0.002f, 0.003f, 0.004f), 0);
        const Rows sent = Sent().rowOffsetNm;
        // Sums such as 4 + 0.001 are not exact in single precision, so each row may be 1 nm off.
        for (size_t r = 0; r < 4; ++r)
            EXPECT_NEAR(sent[r], c.rows[r], 1) << "row " << r + 1;
    }
}

TEST_F(Geometry, ScanningPassUsesItsOwnDistanceOrderAndOption)
{
    Banks({0.5f, 1.5f, 2.5f, 3.5f});
    head.XInvertDirection = true;
    Link();
    // The distance passed in replaces the 100 mm target and is not added to it; the sum of both
    // would be about 14197 pulses. The option 0x7F likewise takes the place of the 2 in the
    // parameters.
    ASSERT_EQ(AdjustPrintHeadParamsForScanning(param, head, 0x7F, false, 50.25f), 0);
    emulator::CalibrationSettings s = Sent();
    EXPECT_EQ(s.eyeDistancePulses, 4748) << "50.25 mm is 4748.17 pulses";
    EXPECT_EQ(s.rowOffsetNm, (Rows{500000, 1500000, 2500000, 3500000})) << "XInvertDirection is not used";
    EXPECT_EQ(s.optocoupler1, 0x7F);
    EXPECT_EQ(s.heaterTemperature, 45);

    // The head's setting is the opposite of the argument in both calls, so using the wrong one
    // would give the other order.
    head.XInvertDirection = false;
    ASSERT_EQ(AdjustPrintHeadParamsForScanning(param, head, 0, true, 50.25f), 0);
    s = Sent();
    EXPECT_EQ(s.rowOffsetNm, (Rows{3500000, 2500000, 1500000, 500000}));
    // An option of 0 is sent as it is and does not fall back to the 2 in the parameters.
    EXPECT_EQ(s.optocoupler1, 0);
}

TEST_F(Geometry, WithoutEncoderResolutionThePulseValuesAreZero)
{
    // The conversion to pulses has no divisor: every value in pulses is sent as 0.
    param.EncoderResolution = 0;
    Banks({0.5f});
    Link();
    ASSERT_EQ(AdjustPrintHeaderParamValue(param, head, 0.5f, 0.25f, 0, 0, 0), 0);
    const emulator::CalibrationSettings s = Sent();
    EXPECT_EQ(s.eyeDistancePulses, 0);
    EXPECT_EQ(s.printIntervalPulses, 0);
    EXPECT_EQ(s.triggerIntervalPulses, 0);
    EXPECT_EQ(s.rowOffsetNm[0], 750000) << "nanometres need no resolution";
}

TEST_F(Geometry, WithoutALinkNothingIsSentAndAFailedExchangeIsReported)
{
    Banks({0.5f});
    // A head without a link counts as success, so the 0 alone does not tell that anything was
    // sent; the empty request list shows that nothing was.
    EXPECT_EQ(AdjustPrintHeaderParamValue(param, head, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(AdjustPrintHeadParamsForScanning(param, head, 0, false, 1.0f), 0);
    EXPECT_TRUE(board->requests().empty());

    Link();
    emulator::FaultPlan lost;
    // A share of 1.0 loses everything, so the exchange cannot complete and both functions must
    // return -1.
    lost.dropShare = 1.0;
    board->setFaults(lost);
    EXPECT_EQ(AdjustPrintHeaderParamValue(param, head, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(AdjustPrintHeadParamsForScanning(param, head, 0, false, 1.0f), -1);
}

}  // namespace
