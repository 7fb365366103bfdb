// The link against the head-board emulator: configuration, status and faults
// end to end.
#include <gtest/gtest.h>

#include "emulator/BoardServer.h"
#include "platform/thread.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/BoardStatusQueries.h"
#include "printport/link/Cudp.h"
#include "tests/link/LinkTestSupport.h"

namespace {

// Runs configuration and status queries against an emulated head board, which interprets the
// requests and keeps the resulting settings. The fixture starts the server and builds a model with
// one head, two banks and one waveform of two pulses. The head has no link until OnFirmwareConfig
// has run, so each test begins with that call. The tests then compare the board's settings with
// the model, bring changed board state back through a status query, or inject faults and check
// that the link recovers.
constexpr uint16_t kBoardPort = 6200;
constexpr uint16_t kPcPort = 7200;

class AgainstEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UdpEndpoint local{0, kBoardPort};
        ASSERT_TRUE(platform::parseIPv4(boardAddress, local.address));
        server = std::make_unique<emulator::BoardServer>(local);
        ASSERT_TRUE(server->start()) << server->error();

        param.EncoderResolution = 5000;
        param.InternalEncoderFrequencyHz = 8000;
        param.Optocoupler1 = 1;
        param.PrintInterval = 2.0f;
        param.TriggerInterval = 0.5f;
        param.TimeOut = 0;
        // Both banks select this waveform, so its two pulses are sent twice.
        auto waveform = std::make_unique<Waveform>();
        waveform->WaveId = 2;
        waveform->GrayBits = 1;
        for (float rise : {1.5f, 2.5f}) {
            Pulse pulse;
            pulse.RiseTime = rise;
            pulse.MN0enabled[1] = true;
            waveform->Pulses.push_back(pulse);
        }
        param.m_Waveforms.push_back(std::move(waveform));

        auto head = std::make_unique<PrintHeader>();
        head->m_NetParam = {testsupport::loopbackAddress(1), kPcPort, boardAddress, kBoardPort};
        head->XMMTotalTarget = 100.0f;
        head->HeaterEnable = true;
        head->HeaterTemperature = 40.0f;
        for (float volts : {12.7f, 20.0f}) {
            PrintNozzleBank bank;
            bank.IsEnable = true;
            bank.DrivePowerVoltage = volts;
            bank.WaveId = 2;
            head->Banks.push_back(bank);
        }
        param.m_PrintHeaders.push_back(std::move(head));
    }
    // Valid only after OnFirmwareConfig has attached a link to the head; before that there is no
    // object to refer to.
    Cudp& Link() { return *param.m_PrintHeaders[0]->pUdp; }

    linktest::LogCapture log;
    const std::string boardAddress = testsupport::loopbackAddress(2);
    // Declared before the model, so the heads and their links are destroyed while the server still
    // exists.
    std::unique_ptr<emulator::BoardServer> server;
    CParamData param;
};

TEST_F(AgainstEmulator, ConfigurationArrivesAsSent)
{
    ASSERT_EQ(OnFirmwareConfig(param, 0), 0);
    const emulator::BoardSettings s = server->settings();
    // Each part is set only once its request has arrived, so this must hold before the parts are
    // dereferenced below.
    ASSERT_TRUE(s.connectPort && s.firmware && s.calibration && s.blackLabel);
    EXPECT_EQ(*s.connectPort, kPcPort);
    EXPECT_EQ(s.firmware->encoderResolution, 5000);
    EXPECT_EQ(s.firmware->bankVoltageTenths, (std::array<uint8_t, 4>{126, 200, 0, 0}));
    EXPECT_EQ(s.firmware->heaterEnable, 1);
    EXPECT_EQ(s.firmware->heaterTemperatureTenths, 400);
    // 100 mm at 5000 nm a pulse is 20000 pulses; likewise 2 mm gives 400 and 0.5 mm gives 100.
    EXPECT_EQ(s.firmware->eyeDistancePulses, 20000);
    EXPECT_EQ(s.firmware->printIntervalPulses, 400);
    EXPECT_EQ(s.firmware->triggerIntervalPulses, 100);
    ASSERT_EQ(s.firmware->pulses.size(), 4u) << "the waveform once per bank";
    EXPECT_FLOAT_EQ(s.firmware->pulses[1].riseTime, 2.5f);
    EXPECT_EQ(s.firmware->pulses[1].mn0Enabled[1], 1);
    // Entries 0 and 1 are the first bank's copy, so entry 2 opens the second copy and has index 1.
    EXPECT_EQ(s.firmware->pulses[2].waveformIndex, 1);
    EXPECT_EQ(s.calibration->eyeDistancePulses, 20000);
    EXPECT_EQ(s.calibration->internalEncoderFrequencyHz, 8000u);
    EXPECT_EQ(s.calibration->optocoupler1, 1);
    EXPECT_EQ(s.blackLabel->distanceUm, 10000);
    EXPECT_EQ(s.job, emulator::JobState::Idle);
    EXPECT_EQ(server->counters().refused, 0u) << server->requests().back().problem;
    EXPECT_EQ(Link().m_nBoardState, BoardState_Idle);
    EXPECT_EQ(Link().m_bStop, 1);

    // A changed voltage reaches the board through the reconfiguration.
    param.m_PrintHeaders[0]->Banks[1].DrivePowerVoltage = 15.0f;
    EXPECT_EQ(ReconfigureBoard(param, 0), 0);
    EXPECT_EQ(server->settings().firmware->bankVoltageTenths[1], 150);
}

TEST_F(AgainstEmulator, StatusQueryFillsTheCacheAndFetchesTheLog)
{
    ASSERT_EQ(OnFirmwareConfig(param, 0), 0);
    server->updateStatus([](emulator::BoardStatus& s) {
        s.elecEyeRecTimes = 17;
        s.runSpeedTenths = 125;
        s.errorCode = 0x2002;
    });
    // Waiting log text makes the next status query fetch it as well, and reading it empties the
    // board's log.
    server->appendLog("fpga ready");
    BoardReply reply;
    ASSERT_EQ(Link().OnQueryStatus(reply), 0);
    EXPECT_EQ(reply.ElecEyeRectimes, 17);
    int eyes[1] = {};
    ASSERT_EQ(printport::GetElecEyeRectimes(param, eyes, 1u), 0);
    EXPECT_EQ(eyes[0], 17);
    // The board reports the speed in tenths, so 125 reads as 12.5.
    EXPECT_FLOAT_EQ(printport::GetRunSpd(param, -1), 12.5f);
    unsigned int codes[1] = {};
    ASSERT_EQ(printport::GetBoardErrorCode(param, codes, 1u), 0);
    EXPECT_EQ(codes[0], 0x2002u);
    unsigned short versions[1] = {};
    ASSERT_EQ(printport::GetFirmwareVersion(param, versions, 1u), 0);
    EXPECT_NE(versions[0], 0);
    EXPECT_EQ(log.count("HeadBoardLog(" + boardAddress + ") fpga ready "), 1u);
    EXPECT_TRUE(server->pendingLog().empty());

    server->setSelfCheckFault(emulator::SelfCheck::Ddr, true);
    ASSERT_EQ(Link().OnQueryStatus(reply), 0);
    EXPECT_EQ(Link().m_nBoardState, BoardState_DdrSelfCheckFailed);
    // The state follows each status reply, so it returns to idle without a new configuration once
    // the fault is gone.
    server->setSelfCheckFault(emulator::SelfCheck::Ddr, false);
    ASSERT_EQ(Link().OnQueryStatus(reply), 0);
    EXPECT_EQ(Link().m_nBoardState, BoardState_Idle);
}

TEST_F(AgainstEmulator, FaultsOfTheBoard)
{
    ASSERT_EQ(OnFirmwareConfig(param, 0), 0);
    using Frame = emulator::FaultPlan::FaultFrame;
    struct Case {
        const char* name;
        emulator::FaultPlan faults;
        int result;
        // Counts only lost exchanges: a wrong code fails the query but adds nothing, while losing
        // every request adds one for each of the five attempts.
        int32_t failureCount;
    } cases[] = {
        {"another code", {0.0, 0, 0x55, Frame::None}, -1, 0},
        {"fault frame after a wrong reply", {0.0, 0, 0x55, Frame::AfterReply}, 0, 0},
        {"fault frame alone", {0.0, 0, std::nullopt, Frame::Instead}, 0, 0},
        {"every request lost", {1.0, 0, std::nullopt, Frame::None}, -1, 5},
        {"healthy again", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->setFaults(c.faults);
        BoardReply reply;
        EXPECT_EQ(Link().OnQueryStatus(reply), c.result);
        EXPECT_EQ(Link().m_ErrorCntFromUDPSocket, c.failureCount);
        server->setFaults({});
        // Gives replies still under way time to arrive. The successful connect that follows also
        // resets the counter, so each case starts from 0.
        platform::sleepMs(30);
        ASSERT_EQ(Link().OnConnect(), 0) << "the link recovers";
    }
    // A silent board: the configuration of a second link gives up at the connect.
    server->silenceFor(5000);
    param.m_PrintHeaders[0]->m_NetParam.LocalPort = kPcPort + 1;
    EXPECT_EQ(OnFirmwareConfig(param, 0), 3);
}

}  // namespace
