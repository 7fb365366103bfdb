// Board configuration: what OnFirmwareConfig and ReconfigureBoard send, in
// which order, and what they return.
#include <gtest/gtest.h>

#include <map>

#include "printport/link/BoardConfig.h"
#include "printport/link/Cudp.h"
#include "tests/link/FakeBoard.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using linktest::Bytes;
using linktest::Datagram;
using linktest::FakeBoard;
using linktest::StatusReply;

// Exercises the board configuration over loopback, judging it by the requests a scripted board
// records and by the result and link state left behind. The fixture holds the parameter model, and
// each added head gets a board listening at its own address, whose script picks the replies and so
// the path taken. The tests decode request bytes, pair misbehaving boards with result codes, and
// cover the abort broadcast, pulse packing, reconfiguration and row offsets. Links appear on a
// head only once OnFirmwareConfig has run for it, so tests of later steps configure first.
constexpr uint16_t kBoardPort = 6000;

// Comparing this map with an expected one also checks that every unlisted byte in the range is 0.
// The end is clamped to the request size, so a short request gives a smaller map instead of a read
// past its end.
std::map<size_t, uint8_t> NonZero(const Bytes& request, size_t from, size_t to)
{
    std::map<size_t, uint8_t> bytes;
    for (size_t i = from; i < to && i < request.size(); ++i)
        if (request[i])
            bytes[i] = request[i];
    return bytes;
}

// The result points into the caller's vector, which must stay alive while it is used. A code that
// was not sent gives nullptr; callers that dereference at once rely on having asserted the
// sequence of codes before.
const Bytes* Find(const std::vector<Bytes>& requests, uint8_t code)
{
    for (const Bytes& r : requests)
        if (r.size() > 1 && r[1] == code)
            return &r;
    return nullptr;
}

// The default waveform id matches the one the fixture constructor loads, so a bank resolves to a
// pulse unless a case names another id.
struct BankSpec {
    float voltage;
    bool enabled;
    uint8_t waveId = 1;
};

class BoardConfiguration : public ::testing::Test {
protected:
    BoardConfiguration()
    {
        param.Optocoupler1 = 1;
        param.Optocoupler2 = 2;
        param.Optocoupler4 = 4;
        param.Tkling = 3;
        param.PrintType = 1;
        param.EncoderResolution = 5000;
        param.InternalEncoderFrequencyHz = 5000;
        param.PrintInterval = 2.0f;
        param.TriggerInterval = 0.5f;
        AddWaveform(1, 1);
    }

    // Each pulse is marked with its origin: FallTime is the waveform id and RiseTime the position
    // in the waveform. The second pulse of waveform 3 therefore carries 3.0 and 1.0, which lets a
    // test recognise it in the packed bytes. The returned reference survives later additions
    // because the list holds pointers.
    Waveform& AddWaveform(int32_t nWaveId, int nPulses)
    {
        auto waveform = std::make_unique<Waveform>();
        waveform->WaveId = nWaveId;
        waveform->GrayBits = 1;
        for (int i = 0; i < nPulses; ++i) {
            Pulse pulse;
            pulse.FallTime = static_cast<float>(nWaveId);
            pulse.RiseTime = static_cast<float>(i);
            pulse.MN0enabled[0] = true;
            waveform->Pulses.push_back(pulse);
        }
        param.m_Waveforms.push_back(std::move(waveform));
        return *param.m_Waveforms.back();
    }

    // A head on its own loopback address, with a board answering there.
    PrintHeader& AddHead(int host, const std::vector<BankSpec>& banks, linktest::Script script = linktest::EchoReply)
    {
        auto head = std::make_unique<PrintHeader>();
        head->m_NetParam.LocalAddress = testsupport::loopbackAddress(1);
        // All heads share one local address, so the port keeps their sockets apart: host 10 binds
        // 7010, host 11 binds 7011.
        head->m_NetParam.LocalPort = 7000 + host;
        head->m_NetParam.RemoteAddress = testsupport::loopbackAddress(host);
        head->m_NetParam.RemotePort = kBoardPort;
        for (const BankSpec& wanted : banks) {
            PrintNozzleBank bank;
            bank.DrivePowerVoltage = wanted.voltage;
            bank.IsEnable = wanted.enabled;
            bank.WaveId = wanted.waveId;
            bank.XLocalMMTarget = 1.0f;
            head->Banks.push_back(bank);
        }
        head->XMMTotalTarget = 100.0f;
        // The board must exist before the configuration runs, since the connect is the first thing
        // that waits for its answer.
        boards.push_back(std::make_unique<FakeBoard>(head->m_NetParam.RemoteAddress, kBoardPort, script));
        param.m_PrintHeaders.push_back(std::move(head));
        return *param.m_PrintHeaders.back();
    }

    linktest::LogCapture log;
    CParamData param;
    // Declared after the model, so the boards are destroyed before the heads. They also stay here
    // when a test clears the heads, which is why tests that do so use boards.back() and not an
    // index.
    std::vector<std::unique_ptr<FakeBoard>> boards;
};

// What a board receives from one successful OnFirmwareConfig when its head is the only one. The
// label goes out before the firmware configuration here, whereas ReconfigureBoard sends it after,
// and no abort follows there.
const Bytes kFullSequence = {BoardCmd_Connect, BoardCmd_BlackLabelConfig, BoardCmd_FirmwareConfig,
                             BoardCmd_RealTimeCalibration, BoardCmd_AbortPrint};

TEST_F(BoardConfiguration, RequestBytesOverHeadFamilies)
{
    // 12.7f lies slightly below 12.7, so ten times it is 126.99... and truncates to 126. In single
    // precision the product rounds to 127, which is what the 12.7 degC case expects of the
    // temperature. 0.05 V truncates to 0, so bytes 10 and 12 are both absent from the expected
    // maps.
    const std::vector<BankSpec> gen5 = {{12.7f, true}, {25.6f, false}, {10.0f, true}, {0.05f, false}};
    // Common bytes: optocouplers 1, 2, 4; Tkling 3; PrintType 1.
    const std::map<size_t, uint8_t> common = {{0, 0x0E}, {1, 0x02}, {2, 1}, {3, 2}, {5, 4}, {15, 3}, {16, 1}};
    // Encoder pulses at 5000 nm: 100 mm -> 20000, 2 mm -> 400, 0.5 mm -> 100.
    const std::map<size_t, uint8_t> pulses = {{7, 0x13}, {8, 0x88}, {19, 0x4E}, {20, 0x20},
                                              {23, 0x01}, {24, 0x90}, {28, 100}};
    // Byte 29 has one bit for each disabled bank, counted from 0: banks 1 and 3 off give 0x0A,
    // bank 0 off gives 0x01. In the six-bank case the disabled banks 4 and 5 lie beyond the four
    // that count, so the byte stays 0, while byte 30 still reports six pulses.
    struct Case {
        const char* name;
        std::vector<BankSpec> banks;
        uint16_t encoderResolution;
        bool inverted;
        bool heater;
        float temperature;
        std::map<size_t, uint8_t> bytes;  // besides the common ones
        uint8_t calibrationEyeBytes[4];
    } cases[] = {
        {"four banks, heater on",
         gen5, 5000, false, true, 45.5f,
         // 12.7 V -> 126, 25.6 V -> 256 (low byte 0), 10 V -> 100; 45.5 degC -> 455; banks 1 and 3 off
         {{4, 1}, {9, 126}, {11, 100}, {13, 0x01}, {14, 0xC7}, {29, 0x0A}, {30, 4}},
         {0, 0, 0x4E, 0x20}},
        {"four banks inverted sends the same settings",
         gen5, 5000, true, true, 45.5f,
         {{4, 1}, {9, 126}, {11, 100}, {13, 0x01}, {14, 0xC7}, {29, 0x0A}, {30, 4}},
         {0, 0, 0x4E, 0x20}},
        {"two banks, 12.7 degC in single precision",
         {{12.7f, false}, {20.0f, true}}, 5000, false, false, 12.7f,
         {{9, 126}, {10, 200}, {14, 127}, {29, 0x01}, {30, 2}},
         {0, 0, 0x4E, 0x20}},
        {"six banks: only the first four count",
         {{1.0f, true}, {2.0f, true}, {3.0f, true}, {4.0f, true}, {5.0f, false}, {6.0f, false}}, 5000, false, false, 0,
         {{9, 10}, {10, 20}, {11, 30}, {12, 40}, {30, 6}},
         {0, 0, 0x4E, 0x20}},
        {"encoder resolution 0 sends no distances",
         gen5, 0, false, true, 45.5f,
         {{4, 1}, {9, 126}, {11, 100}, {13, 0x01}, {14, 0xC7}, {29, 0x0A}, {30, 4}},
         {0, 0, 0, 0}},
    };
    // Each case gets a fresh address, 10 to 14, so the log line checked for address 10 after the
    // loop belongs to the first case alone.
    int host = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        param.EncoderResolution = c.encoderResolution;
        PrintHeader& head = AddHead(host++, c.banks);
        head.XInvertDirection = c.inverted;
        head.HeaterEnable = c.heater;
        head.HeaterTemperature = c.temperature;
        ASSERT_EQ(OnFirmwareConfig(param, 0), 0);
        FakeBoard& board = *boards.back();
        ASSERT_EQ(board.codes(), kFullSequence);
        const auto requests = board.requests();

        const Bytes& config = *Find(requests, BoardCmd_FirmwareConfig);
        EXPECT_EQ(config.size(), 2048u);
        std::map<size_t, uint8_t> expected = common;
        // Distances are divided by the resolution, so with 0 there is nothing to convert and all
        // these bytes, the resolution's own 7 and 8 included, must be 0.
        if (c.encoderResolution)
            expected.insert(pulses.begin(), pulses.end());
        expected.insert(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(NonZero(config, 0, 32), expected);
        // Pulses fill slots of 34 bytes from offset 32, and the last byte of a slot is the index.
        // With four banks of one pulse each, the last slot's index is at 32 + 34 * 3 + 33 = 167
        // and holds 3.
        EXPECT_EQ(config[32 + 34 * (c.banks.size() - 1) + 33], c.banks.size() - 1) << "board waveform index";

        const Bytes& connect = *Find(requests, BoardCmd_Connect);
        EXPECT_EQ(connect.size(), 1024u);
        // The port travels high byte first: 7010 is 0x1B62, sent as 0x1B, 0x62.
        const uint16_t localPort = static_cast<uint16_t>(head.m_NetParam.LocalPort);
        EXPECT_EQ(NonZero(connect, 0, connect.size()),
                  (std::map<size_t, uint8_t>{{0, 0x0E}, {1, 1}, {2, localPort >> 8}, {3, localPort & 0xFF}}));

        const Bytes& label = *Find(requests, BoardCmd_BlackLabelConfig);
        // Bytes 7 and 8 are 0x2710, the 10000 um that the log line below reports. The fixture does
        // not set this distance.
        EXPECT_EQ(NonZero(label, 0, label.size()),
                  (std::map<size_t, uint8_t>{{0, 0x0E}, {1, 0x0A}, {4, 10}, {7, 0x27}, {8, 0x10}}));

        const Bytes& calibration = *Find(requests, BoardCmd_RealTimeCalibration);
        EXPECT_EQ(calibration.size(), 2048u);
        // Bytes 14 and 15 hold 5000 from the internal encoder frequency, not from the encoder
        // resolution, so the case with resolution 0 still expects them.
        std::map<size_t, uint8_t> calibrationBytes = {{0, 0x0E}, {1, 3}, {14, 0x13}, {15, 0x88}, {42, 1}};
        // Zero bytes must not be entered, because NonZero leaves them out and the maps would
        // differ.
        for (size_t i = 0; i < 4; ++i)
            if (c.calibrationEyeBytes[i])
                calibrationBytes[8 + i] = c.calibrationEyeBytes[i];
        EXPECT_EQ(NonZero(calibration, 0, calibration.size()), calibrationBytes);

        EXPECT_EQ(head.pUdp->m_nBoardState, BoardState_Idle);
        EXPECT_EQ(head.pUdp->m_bStop, 1);
        // The next head must become index 0 again, and the abort at the end of its configuration
        // must not visit the finished one.
        param.m_PrintHeaders.clear();
    }
    EXPECT_EQ(log.count("BlackLabelCompensationDistance_um=10000"), 5u);
    EXPECT_EQ(log.count("OnFirmwareConfig(HeadBoard " + testsupport::loopbackAddress(10) +
                        "), bHeaterEnable=1, HeadTargetTemperature=455."),
              1u);
    EXPECT_EQ(log.count("\xca\xb5\xca\xb1\xd0\xa3\xd7\xbc\xc3\xfc\xc1\xee\xb7\xa2\xcb\xcd\xb3\xc9\xb9\xa6!"), 5u);
}

// A board that answers the listed commands with the given datagrams (none: silence) and echoes the rest.
linktest::Script Answering(std::map<uint8_t, std::vector<Datagram>> special)
{
    // The map is captured by copy because the script is called long after this function has
    // returned. A listed command with an empty answer means silence, while an unlisted one is
    // echoed.
    return [special](const Bytes& request) {
        const auto it = special.find(request[1]);
        return it != special.end() ? it->second : linktest::EchoReply(request);
    };
}

// A board with a bad head file says so in every reply.
std::vector<Datagram> HeadFileFault(const Bytes& request)
{
    Bytes reply = StatusReply(request[1]);
    // This one byte drives the link into the head file fault state, yet the configuration still
    // returns 0.
    reply[29] = 1;
    return {{reply}};
}

// One case per test, so CTest runs them side by side.
struct ResultCase {
    const char* name;
    std::string remote;  // empty: the board's own address
    std::vector<BankSpec> banks;
    linktest::Script script;
    int result;
    Bytes codes;
    // In these cases the state follows the reply to the configuration request: 0 when that reply
    // never came, although other commands were answered, 1 when it was good even if calibration
    // failed afterwards, and the fault value when it reported one.
    int32_t boardState;
};

// An unanswered connect or calibration is sent five times, but the firmware configuration goes out
// once and its silence does not change the result. A failed calibration returns -1, yet the
// closing abort is still sent. Without a usable waveform the sequence stops after the connect with
// 5.
const ResultCase kResultCases[] = {
    {"RemoteAddressNotDotted", "board-7", {{10, true}}, linktest::EchoReply, 2, {}, 0},
    {"BoardNeverAnswers", "", {{10, true}}, Answering({{BoardCmd_Connect, {}}}), 3, Bytes(5, BoardCmd_Connect), 0},
    {"ConnectAnsweredWithAnotherCode", "", {{10, true}}, Answering({{BoardCmd_Connect, {{StatusReply(0x04)}}}}), 3,
     Bytes(5, BoardCmd_Connect), 0},
    {"NoBankNamesALoadedWaveform", "", {{10, true, 9}}, linktest::EchoReply, 5, {BoardCmd_Connect}, 0},
    {"NoBanks", "", {}, linktest::EchoReply, 5, {BoardCmd_Connect}, 0},
    {"CalibrationAnsweredWithAnotherCode", "", {{10, true}},
     Answering({{BoardCmd_RealTimeCalibration, {{StatusReply(0x15)}}}}), -1, {1, 0x0A, 2, 3, 3, 3, 3, 3, 0x15}, 1},
    {"CalibrationUnanswered", "", {{10, true}}, Answering({{BoardCmd_RealTimeCalibration, {}}}), -1,
     {1, 0x0A, 2, 3, 3, 3, 3, 3, 0x15}, 1},
    {"ConfigurationUnanswered", "", {{10, true}}, Answering({{BoardCmd_FirmwareConfig, {}}}), 0, kFullSequence, 0},
    {"ConfigurationReportsAHeadFileFault", "", {{10, true}}, HeadFileFault, 0, kFullSequence,
     BoardState_PrintHeaderConfigFileCheckFailed},
};

class BoardConfigurationResult : public BoardConfiguration, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(BoardConfigurationResult, ResultsAndWhatReachesTheBoard)
{
    const ResultCase& c = GetParam();
    PrintHeader& head = AddHead(20, c.banks, c.script);
    // The address is replaced after the board has started at the valid one, so an empty list of
    // codes shows that nothing was sent there.
    if (!c.remote.empty())
        head.m_NetParam.RemoteAddress = c.remote;
    EXPECT_EQ(OnFirmwareConfig(param, 0), c.result);
    EXPECT_EQ(boards.back()->codes(), c.codes);
    ASSERT_TRUE(head.pUdp) << "the link stays attached";
    EXPECT_EQ(head.pUdp->m_nBoardState, c.boardState);
    // Only result 2 means that the socket was not opened; the later failures keep the link open.
    EXPECT_EQ(head.pUdp->IsOpen(), c.result != 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardConfigurationResult, ::testing::ValuesIn(kResultCases),
                         [](const ::testing::TestParamInfo<ResultCase>& param) { return param.param.name; });

// The model has no heads at all here, and the index is refused with the same result as a link that
// cannot be opened.
TEST_F(BoardConfiguration, NoSuchHeadIsRefused)
{
    EXPECT_EQ(OnFirmwareConfig(param, 5), 2);
}

TEST_F(BoardConfiguration, PortsOutsideSixteenBitsAreRefusedWithALogLine)
{
    // 70000 would otherwise bind 4464, and -1 port 65535.
    const struct {
        int32_t local;
        int32_t remote;
    } cases[] = {{70000, kBoardPort}, {-1, kBoardPort}, {7100, 65536}, {7101, -5}};
    int host = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.local << " " << c.remote);
        param.m_PrintHeaders.clear();
        PrintHeader& head = AddHead(host++, {{10, true}});
        // Set after AddHead, so the board still listens on its normal port and would record a
        // stray request.
        head.m_NetParam.LocalPort = c.local;
        head.m_NetParam.RemotePort = c.remote;
        EXPECT_EQ(OnFirmwareConfig(param, 0), 2);
        EXPECT_TRUE(boards.back()->codes().empty());
        ASSERT_TRUE(head.pUdp);
        EXPECT_FALSE(head.pUdp->IsOpen());
        EXPECT_EQ(log.count(head.m_NetParam.RemoteAddress + ": OnFirmwareConfig(), LocalPort " +
                            std::to_string(c.local) + " or RemotePort " + std::to_string(c.remote) +
                            " is outside 0..65535, the link is not opened"),
                  1u);
    }
}

TEST_F(BoardConfiguration, EachBoardIsAbortedOnceByItsOwnConfiguration)
{
    AddHead(30, {{10, true}});
    AddHead(31, {{10, true}});
    AddHead(32, {{10, true}});
    ASSERT_EQ(OnFirmwareConfig(param, 0), 0);
    ASSERT_EQ(OnFirmwareConfig(param, 1), 0);
    ASSERT_EQ(OnFirmwareConfig(param, 2), 0);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boards[i]->count(BoardCmd_AbortPrint), 1u) << "board " << i;
        EXPECT_EQ(boards[i]->codes().back(), BoardCmd_AbortPrint) << "the abort ends the board's configuration";
        EXPECT_EQ(param.m_PrintHeaders[i]->pUdp->m_bStop, 1);
    }
}

TEST_F(BoardConfiguration, PulsesOfEverySelectedWaveformInOrder)
{
    AddWaveform(3, 2);
    // Waveform 7 is not loaded. Its bank is passed over without using up an index, so the copy for
    // the third bank gets index 1, not 2.
    PrintHeader& head = AddHead(40, {{10, true, 3}, {10, true, 7}, {10, true, 3}});
    FirmwareConfigBlock block;
    ASSERT_TRUE(PackWaveformPulses(block, param, head));
    const Bytes r = BuildFirmwareConfigRequest(block);
    EXPECT_EQ(r[30], 4) << "waveform 3 twice, two pulses each";
    const uint8_t indices[] = {r[32 + 33], r[66 + 33], r[100 + 33], r[134 + 33]};
    EXPECT_EQ(Bytes(std::begin(indices), std::end(indices)), (Bytes{0, 0, 1, 1}));
    // Within a slot FallTime ends at byte 4 and RiseTime covers bytes 13 to 16. The most
    // significant byte comes last, so one byte tells the expected values apart.
    EXPECT_EQ(r[32 + 4], 0x40) << "FallTime 3.0f little-endian (0x40400000)";
    EXPECT_EQ(r[66 + 16], 0x3F) << "RiseTime 1.0f of the second pulse";
    EXPECT_EQ(r[168 + 4], 0) << "fifth slot empty";
    // Both copies come from the same Pulse objects, so packing stores 0 in them first and then
    // overwrites it with 1.
    EXPECT_EQ(param.FindWaveformById(3)->Pulses[0].nBoardWaveformIndex, 1) << "the last position is kept";

    // 40 pulses do not fit: the first 32 go out and the count says 32.
    AddWaveform(5, 20);
    PrintHeader& many = AddHead(41, {{10, true, 5}, {10, true, 5}});
    FirmwareConfigBlock full;
    ASSERT_TRUE(PackWaveformPulses(full, param, many));
    const Bytes f = BuildFirmwareConfigRequest(full);
    EXPECT_EQ(f[30], 32);
    // Slots count from 0 in the offset: slot 31 minus the 20 pulses of the first copy is position
    // 11, hence index 1 and RiseTime 11.0.
    EXPECT_EQ(f[32 + 31 * 34 + 33], 1) << "slot 32 holds pulse 12 of the second copy";
    EXPECT_EQ(f[32 + 31 * 34 + 13 + 3], 0x41) << "RiseTime 11.0f (0x41300000)";
    EXPECT_EQ(log.count("40 pulses selected, only the first 32 are sent."), 1u);

    // The 9 is a marker: when no bank selects a loaded waveform, packing fails and must leave the
    // block as it was.
    FirmwareConfigBlock untouched;
    untouched.nPulseCount = 9;
    PrintHeader& none = AddHead(42, {{10, true, 8}});
    EXPECT_FALSE(PackWaveformPulses(untouched, param, none));
    EXPECT_EQ(untouched.nPulseCount, 9);
}

TEST_F(BoardConfiguration, ReconfigureSendsConfigurationLabelAndCalibration)
{
    auto entries = [&] { return param.m_pErrorInforList->CopyEntries(); };
    PrintHeader& head = AddHead(50, {{10, true}});
    ASSERT_EQ(OnFirmwareConfig(param, 0), 0);
    boards[0]->clear();
    head.pUdp->m_bStop = 0;
    // Both fields get values the configuration would not leave. The stop flag must survive, as no
    // abort is sent, while the state must be refreshed from the reply.
    head.pUdp->m_nBoardState = 3;
    EXPECT_EQ(ReconfigureBoard(param, 0), 0);
    EXPECT_EQ(boards[0]->codes(),
              (Bytes{BoardCmd_FirmwareConfig, BoardCmd_BlackLabelConfig, BoardCmd_RealTimeCalibration}));
    EXPECT_EQ(head.pUdp->m_bStop, 0);
    EXPECT_EQ(head.pUdp->m_nBoardState, 1);

    boards[0]->setScript([](const Bytes& request) {
        return std::vector<Datagram>{{StatusReply(request[1] == BoardCmd_RealTimeCalibration ? 0x33 : request[1])}};
    });
    EXPECT_EQ(ReconfigureBoard(param, 0), -1) << "a reply with another code never completes the exchange";
    EXPECT_TRUE(entries().empty());

    PrintHeader& unlinked = AddHead(51, {{10, true}});
    // This head was never configured and so has no link. The failure is also entered in the error
    // list, which keeps growing through the rest of the test.
    EXPECT_EQ(ReconfigureBoard(param, 1), 6);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].nType, 6);
    EXPECT_EQ(entries()[0].strMessage, u"UDP对象没有初始化");
    EXPECT_TRUE(boards[1]->codes().empty());

    unlinked.Banks[0].WaveId = 9;
    EXPECT_EQ(ReconfigureBoard(param, 1), 5) << "the waveform is checked before the link";
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries()[1].nType, 5);
    EXPECT_EQ(entries()[1].strMessage, u"读取波形文件失败");

    // An index outside the list gives -1 here, whereas OnFirmwareConfig answers 2.
    EXPECT_EQ(ReconfigureBoard(param, 2), -1);
    EXPECT_EQ(ReconfigureBoard(param, -1), -1);
    EXPECT_EQ(SendBaseCalibration(param, nullptr), -1);
}

TEST(DataModelRows, OffsetsByHeadFamilyAndDirection)
{
    PrintHeader head;
    for (float mm : {10.5f, 20.25f, 30.0f, 40.0f}) {
        PrintNozzleBank bank;
        bank.XLocalMMTarget = mm;
        head.Banks.push_back(bank);
    }
    // Rows are in nanometres: 10.5 mm becomes 10500000. Types 1 and 4 fill four rows, 2 and 3 fill
    // two, and 5 fills none. Inversion mirrors all rows of the type, not just those with a bank:
    // two banks under type 1 land in rows 3 and 2, and rows 0 and 1 are 0.
    struct Case {
        uint32_t type;
        size_t banks;
        bool inverted;
        int32_t rows[4];
    } cases[] = {
        {1, 4, false, {10500000, 20250000, 30000000, 40000000}},
        {4, 4, true, {40000000, 30000000, 20250000, 10500000}},
        {1, 2, false, {10500000, 20250000, 0, 0}},
        {1, 2, true, {0, 0, 20250000, 10500000}},
        {2, 4, false, {10500000, 20250000, 0, 0}},
        {3, 2, true, {20250000, 10500000, 0, 0}},
        {2, 1, true, {0, 10500000, 0, 0}},
        {5, 4, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PrintHeader h;
        h.Banks.assign(head.Banks.begin(), head.Banks.begin() + static_cast<long>(c.banks));
        h.XInvertDirection = c.inverted;
        // Starting from -1 shows that rows without a bank are actively written as 0.
        int32_t rows[4] = {-1, -1, -1, -1};
        DataModelRowOffsets(c.type, h, rows);
        EXPECT_EQ(std::vector<int32_t>(rows, rows + 4), std::vector<int32_t>(c.rows, c.rows + 4))
            << "type " << c.type << ", banks " << c.banks << ", inverted " << c.inverted;
    }
}

}  // namespace
