// The board model alone: requests built byte by byte from the protocol
// tables go in, settings and reply bytes are checked at their positions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/BoardModel.h"
#include "tests/emulator/RequestBytes.h"

namespace {

using emulator::BoardModel;
using emulator::BoardSettings;
using emulator::BoardStatus;
using emulator::JobState;
using emutest::be16At;
using emutest::be32At;
using emutest::Request;

// Hands the model exactly the bytes of the request, so the length it checks is the length the test
// built. The outcome carries `answered`, the reply bytes and, for a refusal, the problem text.
BoardModel::Outcome send(BoardModel& model, const Request& request) {
    return model.handle(request.bytes.data(), request.bytes.size());
}

// A complete configuration that several tests share, so changing a value here changes what they
// expect. The heater switch at 4 is on and the target at 13 is 405, which the temperature checks
// rely on.
Request firmwareConfig() {
    Request r(0x02, 2048);
    // The `be16` at 7 takes bytes 7 and 8, so the bank voltages start at 9, one byte per bank.
    r.u8(2, 1).u8(3, 2).u8(4, 1).u8(5, 4).u8(6, 1).be16(7, 21167);
    r.u8(9, 165).u8(10, 170).u8(11, 0).u8(12, 126);  // bank voltages x10
    r.be16(13, 405).u8(15, 9).u8(16, 3);
    // 0x01020304 has four different bytes, so a swapped byte order or a shifted offset shows up in
    // the decoded value.
    r.be32(17, 0x01020304).be32(21, 1890).be32(25, 0xFFFFFFF6);  // -10 pulses
    // Byte 30 is the number of pulse slots in use. It must agree with the slots filled below,
    // because a slot filled beyond the count gets the request refused.
    r.u8(29, 0x04).u8(30, 2);
    // Pulse slot 0 at 32, slot 1 at 66.
    r.u8(32, 1).leFloat(33, 1.5f).leFloat(37, 0.25f).leFloat(41, 3.0f).leFloat(45, 0.75f).leFloat(49, 1.0f)
        .leFloat(53, 12.5f);
    // A slot is 34 bytes: one format byte, six floats (33 to 56), eight enable bytes (57 to 64)
    // and the waveform index at 65. Only the first and last enable bytes are set here, which pins
    // both ends of that range.
    r.u8(57, 1).u8(64, 1).u8(65, 0);
    // The same layout shifted by 34: the fall time moves from 33 to 67 and the waveform index from
    // 65 to 99.
    r.u8(66, 2).leFloat(67, -2.0f).u8(99, 1);
    return r;
}

// One request together with the check to run on the model once it has accepted that request. The
// check sees both settings and status because some commands change both.
struct DecodeCase {
    const char* name;
    Request request;
    std::function<void(const BoardSettings&, const BoardStatus&)> check;
};

TEST(BoardModelRequests, EachCommandKeepsWhatItCarries) {
    // The bytes add up to 255 + 1 + 128 + 255 = 639, more than one byte can hold, so the sum field
    // at 5 needs its full width.
    std::vector<uint8_t> packetData = {0xFF, 0x01, 0x80, 0xFF};
    Request packet(0x09, 32 + packetData.size());
    // Bytes 4 and 9 hold the packet markers, and another value at 4 is refused. The payload starts
    // after the 32-byte header.
    packet.be16(2, 3).u8(4, 0x9A).be32(5, 0xFF + 0x01 + 0x80 + 0xFF).u8(9, 0xCD).be32(10, 7);
    for (size_t i = 0; i < packetData.size(); ++i) packet.u8(32 + i, packetData[i]);

    const std::vector<DecodeCase> cases = {
        {"Connect", Request(0x01, 1024).be16(2, 6001),
         [](const BoardSettings& s, const BoardStatus&) { EXPECT_EQ(s.connectPort, 6001); }},
        {"FirmwareConfig", firmwareConfig(),
         [](const BoardSettings& s, const BoardStatus& status) {
             // A failed ASSERT inside a lambda returns from that lambda only. It keeps the next
             // line from dereferencing an empty optional, and the loop still goes on to the next
             // case.
             ASSERT_TRUE(s.firmware);
             const auto& f = *s.firmware;
             EXPECT_EQ(f.optocoupler1, 1);
             EXPECT_EQ(f.optocoupler2, 2);
             EXPECT_EQ(f.heaterEnable, 1);
             EXPECT_EQ(f.optocoupler4, 4);
             EXPECT_EQ(f.outputPageStartSignal, 1);
             EXPECT_EQ(f.encoderResolution, 21167);
             EXPECT_EQ(f.bankVoltageTenths, (std::array<uint8_t, 4>{165, 170, 0, 126}));
             EXPECT_EQ(f.heaterTemperatureTenths, 405);
             EXPECT_EQ(f.tkling, 9);
             EXPECT_EQ(f.printType, 3);
             EXPECT_EQ(f.eyeDistancePulses, 0x01020304);
             EXPECT_EQ(f.printIntervalPulses, 1890);
             // 0xFFFFFFF6 must come back as a signed value; read as unsigned it would be
             // 4294967286.
             EXPECT_EQ(f.triggerIntervalPulses, -10);
             EXPECT_EQ(f.bankDisabledMask, 0x04);
             // Has to be fatal, since the lines below index slots 0 and 1.
             ASSERT_EQ(f.pulses.size(), 2u);
             EXPECT_EQ(f.pulses[0].voltageFormat, 1);
             EXPECT_FLOAT_EQ(f.pulses[0].fallTime, 1.5f);
             EXPECT_FLOAT_EQ(f.pulses[0].lowVoltageScaling, 0.25f);
             EXPECT_FLOAT_EQ(f.pulses[0].lowVoltagePulseWidth, 3.0f);
             EXPECT_FLOAT_EQ(f.pulses[0].riseTime, 0.75f);
             EXPECT_FLOAT_EQ(f.pulses[0].highVoltageScaling, 1.0f);
             EXPECT_FLOAT_EQ(f.pulses[0].pulseWaitInterval, 12.5f);
             EXPECT_EQ(f.pulses[0].mn0Enabled, (std::array<uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 1}));
             EXPECT_EQ(f.pulses[0].waveformIndex, 0);
             EXPECT_EQ(f.pulses[1].voltageFormat, 2);
             EXPECT_FLOAT_EQ(f.pulses[1].fallTime, -2.0f);
             EXPECT_EQ(f.pulses[1].waveformIndex, 1);
             // Accepting the configuration also sets the reported voltages, converted from tenths
             // of a volt to millivolts: 165 * 100 = 16500. A bank configured as 0 reports 0.
             EXPECT_EQ(status.bankVoltageMv, (std::array<uint16_t, 4>{16500, 17000, 0, 12600}));
         }},
        {"RealTimeCalibration", Request(0x03, 2048).u8(2, 180).be16(6, 45).be32(8, 4724).be32(12, 20000)
             .be32(16, 3).be32(20, 4).u8(24, 2).u8(25, 0x09).be32(26, 0).be32(30, 550300).be32(34, 0xFFFFFC18)
             .be32(38, 12361300).u8(42, 1),
         [](const BoardSettings& s, const BoardStatus& status) {
             ASSERT_TRUE(s.calibration);
             const auto& c = *s.calibration;
             EXPECT_EQ(c.bankVoltageTenths[0], 180);
             EXPECT_EQ(c.heaterTemperature, 45);
             EXPECT_EQ(c.eyeDistancePulses, 4724);
             EXPECT_EQ(c.internalEncoderFrequencyHz, 20000u);
             EXPECT_EQ(c.printIntervalPulses, 3);
             EXPECT_EQ(c.triggerIntervalPulses, 4);
             EXPECT_EQ(c.printType, 2);
             EXPECT_EQ(c.bankDisabledMask, 0x09);
             // The four offsets are read from 26, 30, 34 and 38 as signed numbers, so 0xFFFFFC18
             // becomes -1000.
             EXPECT_EQ(c.rowOffsetNm, (std::array<int32_t, 4>{0, 550300, -1000, 12361300}));
             EXPECT_EQ(c.optocoupler1, 1);
             // A non-zero calibration voltage replaces the reported one, 180 * 100 = 18000. A zero
             // leaves a configured voltage alone, as the next test shows.
             EXPECT_EQ(status.bankVoltageMv[0], 18000);
         }},
        {"Spit", Request(0x05, 1024).be32(2, 1000).be32(6, 500).u8(14, 1),
         [](const BoardSettings& s, const BoardStatus&) {
             ASSERT_TRUE(s.spit);
             EXPECT_EQ(s.spit->frequencyHz, 1000u);
             EXPECT_EQ(s.spit->drops, 500u);
         }},
        {"DataModel", Request(0x07, 2048).be16(2, 200).be32(4, 12361300).be32(8, 11811000).be32(12, 550300)
             .be32(16, 0).u8(21, 1),
         [](const BoardSettings& s, const BoardStatus& status) {
             ASSERT_TRUE(s.dataModel);
             EXPECT_EQ(s.dataModel->rowOffsetNm, (std::array<int32_t, 4>{12361300, 11811000, 550300, 0}));
             EXPECT_EQ(s.dataModel->invertDirection, 1);
             EXPECT_EQ(s.job, JobState::DataMode);
             // The loop sets this counter to 9 before sending, so 0 here means that entering data
             // mode reset it.
             EXPECT_EQ(status.printImage, 0u);
         }},
        {"BlackLabelConfig", Request(0x0A, 2048).u8(2, 1).be16(3, 5).be32(5, 3000).be32(18, 7).u8(22, 2),
         [](const BoardSettings& s, const BoardStatus&) {
             ASSERT_TRUE(s.blackLabel);
             EXPECT_EQ(s.blackLabel->useCompensation, 1);
             EXPECT_EQ(s.blackLabel->maxNum, 5);
             EXPECT_EQ(s.blackLabel->distanceUm, 3000);
             EXPECT_EQ(s.blackLabel->decelerateJobNum, 7);
             EXPECT_EQ(s.blackLabel->firstOutputSignalOutputMode, 2);
         }},
        {"StartPrint", Request(0x11, 2048).be32(2, 1).be32(11, 12).u8(16, 0x33).u8(17, 2).be32(18, 600),
         [](const BoardSettings& s, const BoardStatus&) {
             ASSERT_TRUE(s.startPrint);
             EXPECT_EQ(s.startPrint->encoderShakingValue, 12);
             EXPECT_EQ(s.startPrint->bitsPerPixel, 2);
             EXPECT_EQ(s.startPrint->xdpi, 600u);
             // The model starts this case idle, so a start is accepted without a data model
             // request before it.
             EXPECT_EQ(s.job, JobState::Printing);
         }},
        {"StartData", Request(0x08, 27).be32(2, 7).be16(6, 27).u8(8, 0).u8(9, 1).be32(10, 600).be32(14, 10000)
             .be32(18, 0xFFFFFF9C).u8(22, 1).be32(23, 47),
         [](const BoardSettings& s, const BoardStatus&) {
             ASSERT_TRUE(s.lastPage);
             EXPECT_EQ(s.lastPage->label, 7u);
             EXPECT_EQ(s.lastPage->packets, 27);
             EXPECT_EQ(s.lastPage->bitsPerPixel, 1);
             EXPECT_EQ(s.lastPage->xdpi, 600u);
             EXPECT_EQ(s.lastPage->lines, 10000u);
             // 0xFFFFFF9C read as a signed 32-bit number is -100.
             EXPECT_EQ(s.lastPage->startFirePositionNm, -100);
             EXPECT_EQ(s.lastPage->forwardPass, 1);
             EXPECT_EQ(s.lastPage->eyeDelayPulses, 47);
         }},
        {"TransmissionData", packet,
         [](const BoardSettings& s, const BoardStatus&) { EXPECT_EQ(s.lastPacket, 3); }},
        {"PdEnableSignal", Request(0xA9, 3).u8(2, 1),
         [](const BoardSettings& s, const BoardStatus&) { EXPECT_EQ(s.pdEnable, 1); }},
    };
    emulator::BoardIdentity gen5;
    gen5.family = emulator::HeadFamily::Gen5;  // the page announced is a Gen5 page
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps settings from one request out of the checks of the next.
        BoardModel model(gen5);
        // A non-zero starting value, without which the reset checked in the DataModel case would
        // pass even if nothing happened.
        model.status().printImage = 9;
        const auto outcome = send(model, c.request);
        // This ASSERT sits in the test body itself, so a refused request ends the whole test and
        // prints the model's reason.
        ASSERT_TRUE(outcome.answered) << outcome.problem;
        c.check(model.settings(), model.status());
    }
}

// Zero voltage and temperature fields in a calibration must not overwrite what the configuration
// set. Otherwise sending the short form after a configuration would switch the banks to 0 and drop
// the heater target.
TEST(BoardModelRequests, ConfigurationCalibrationKeepsConfiguredVoltagesAndTarget) {
    BoardModel model;
    ASSERT_TRUE(send(model, firmwareConfig()).answered);
    // The form sent by the board configuration: distance, frequency and optocoupler only.
    ASSERT_TRUE(send(model, Request(0x03, 2048).be32(8, 4724).be32(12, 20000).u8(42, 1)).answered);
    EXPECT_EQ(model.status().bankVoltageMv, (std::array<uint16_t, 4>{16500, 17000, 0, 12600}));
    // Long enough for the head to reach its target. Arriving at 405 shows that the target from the
    // configuration is still in force.
    model.advance(60000);
    EXPECT_EQ(model.status().headTemperatureTenths, 405);
}

TEST(BoardModelRequests, JobCommandsMoveTheJobStateAndRepeatHarmlessly) {
    BoardModel model;
    // Carries the two constants a start needs, 1 at byte 2 and 0x33 at byte 16; with 0x33 missing
    // it is refused.
    const Request start = Request(0x11, 2048).be32(2, 1).u8(16, 0x33);
    struct Step {
        Request request;
        JobState expected;
    };
    // The steps run on one model in this order, so each expected state depends on the steps before
    // it. Inserting or moving a step means checking the ones that follow.
    const std::vector<Step> steps = {
        {Request(0x12, 1024), JobState::Idle},  // pause while idle does nothing
        {Request(0x07, 2048).be16(2, 200), JobState::DataMode},
        {Request(0x07, 2048).be16(2, 200), JobState::DataMode},
        {start, JobState::Printing},
        {Request(0x12, 1024), JobState::Paused},
        {Request(0x12, 1024), JobState::Paused},
        {Request(0x13, 1024), JobState::Printing},
        {Request(0x14, 1024), JobState::Idle},
        {start, JobState::Printing},
        {Request(0x15, 1024), JobState::Idle},
        {Request(0x15, 1024), JobState::Idle},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // A command that changes nothing, such as a pause while idle or a second abort, must still
        // be answered.
        ASSERT_TRUE(send(model, steps[i].request).answered);
        EXPECT_EQ(model.settings().job, steps[i].expected);
    }
    // A spit is kept apart from the job state. Both the abort (0x15) and the spit's own stop
    // command (0x06) must clear it, so it is started again before the second check.
    ASSERT_TRUE(send(model, Request(0x05, 1024).be32(2, 10).u8(14, 1)).answered);
    ASSERT_TRUE(send(model, Request(0x15, 1024)).answered);
    EXPECT_FALSE(model.settings().spit) << "an abort ends a spit";
    ASSERT_TRUE(send(model, Request(0x05, 1024).be32(2, 10).u8(14, 1)).answered);
    ASSERT_TRUE(send(model, Request(0x06, 1024)).answered);
    EXPECT_FALSE(model.settings().spit);
}

// One valid request per command of the table.
std::vector<Request> oneOfEach() {
    // Beyond the full configuration, these set little more than the constants and markers without
    // which the model would refuse them. The end request leaves its marker at 0, which is accepted
    // as long as its checksums are 0 too.
    return {Request(0x01, 1024), firmwareConfig(), Request(0x03, 2048), Request(0x04, 1024),
            Request(0x05, 1024).u8(14, 1), Request(0x06, 1024), Request(0x07, 2048).be16(2, 200),
            Request(0x08, 27).be32(2, 5).u8(9, 1), Request(0x09, 32).be16(2, 4).u8(4, 0x9A).u8(9, 0xCD).be32(10, 5),
            Request(0x0A, 2048), Request(0x10, 1024).be32(2, 5), Request(0x11, 2048).be32(2, 1).u8(16, 0x33),
            Request(0x12, 1024), Request(0x13, 1024), Request(0x14, 1024), Request(0x15, 1024), Request(0xA8, 1024),
            Request(0xA9, 3)};
}

TEST(BoardModelReplies, EveryCommandGetsAFullReplyEchoingItsCode) {
    BoardModel model;
    // Guards the list itself: a command added to or removed from it must be matched here.
    ASSERT_EQ(oneOfEach().size(), 18u) << "one request per command of the table";
    for (const Request& request : oneOfEach()) {
        // Byte 0 is the frame marker and byte 1 the command code, in requests and replies alike.
        const uint8_t code = request.bytes[1];
        SCOPED_TRACE(int(code));
        const auto outcome = send(model, request);
        ASSERT_TRUE(outcome.answered) << outcome.problem;
        EXPECT_EQ(outcome.reply[0], 0x0E);
        EXPECT_EQ(outcome.reply[1], code);
        // The log reply has a length of its own, a 6-byte header plus the text, so with an empty
        // log it is far shorter than 381 bytes.
        if (code != 0xA8) {
            EXPECT_GE(outcome.reply.size(), 381u);
        }
    }
}

// The start and end replies carry the page label at 2, while the packet reply carries the packet
// number at 6. The values use different bytes so that a wrong order or offset cannot pass.
TEST(BoardModelReplies, PageStepsAreEchoed) {
    BoardModel model;
    auto start = send(model, Request(0x08, 27).be32(2, 0x01020304).u8(9, 1)).reply;
    EXPECT_EQ(be32At(start, 2), 0x01020304u);
    auto packet = send(model, Request(0x09, 32).be16(2, 0xBEEF).u8(4, 0x9A).u8(9, 0xCD).be32(10, 0x01020304)).reply;
    EXPECT_EQ(be16At(packet, 6), 0xBEEF);
    // Checksums are sent here together with the 0xAA marker. Without that marker, non-zero
    // checksums get the request refused.
    auto end = send(model, Request(0x10, 1024).be32(2, 0x0A0B0C0D).u8(6, 0xAA).be32(7, 1)).reply;
    EXPECT_EQ(be32At(end, 2), 0x0A0B0C0Du);
}

// The status is filled by hand with distinct values and read back through a single query. Time is
// not advanced in between, so the temperatures stay as set.
TEST(BoardModelReplies, StatusFieldsSitAtTheirPositionsBigEndian) {
    emulator::BoardIdentity identity;
    identity.firmwareVersion = 0x0A0B;
    // The serial number field runs from 238 to 269. The zero expected at 270 shows that the eight
    // surplus characters did not spill over.
    identity.boardSn = std::string(40, 'B');  // cut to 32
    identity.headSn = "HEAD-SN";
    BoardModel model(identity);
    BoardStatus& s = model.status();
    s.selfCheck = {1, 0, 1, 0, 1};
    s.headTemperatureTenths = 0x0191;
    s.chipTemperatureTenths = 0x01C2;
    s.bankVoltageMv = {0x1111, 0x2222, 0x3333, 0x4444};
    s.printImage = 0x01020304;
    s.busy = 2;
    s.runSpeedTenths = 0x05060708;
    s.dataDeficient = 1;
    s.elecEyeRecTimes = -2;
    s.encoderCount = 0x090A0B0C;
    // 1013 is 0x03F5, which gives the bytes 00 00 03 F5 at 160.
    s.errorCode = 1013;
    s.blackLabelNumber = 0x0D0E0F10;
    s.powerDownDetected = 1;
    s.printedAtPowerDown = 0x11121314;
    s.eyeTriggersWhileIdle = 0x15161718;
    // Any waiting text is enough to raise the log flag, 0x0020 at 304.
    model.appendLog("x");
    const std::vector<uint8_t> r = send(model, Request(0x04, 1024)).reply;
    // Fatal because the slices below assume this size; the last field ends exactly there, at 379 +
    // 2 = 381.
    ASSERT_EQ(r.size(), 381u);
    struct Field {
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Field> fields = {
        {8, {0x0A, 0x0B}},
        {26, {1, 0, 1, 0, 1}},
        {39, {'H', 'E', 'A', 'D', '-', 'S', 'N', 0, 0, 0, 0, 0}},
        {83, {0x01, 0x91}},
        {93, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}},
        {101, {1, 2, 3, 4}},
        {109, {2}},
        {110, {5, 6, 7, 8}},
        {114, {1}},
        {152, {0xFF, 0xFF, 0xFF, 0xFE}},
        {156, {9, 10, 11, 12}},
        {160, {0x00, 0x00, 0x03, 0xF5}},
        {168, {13, 14, 15, 16}},
        {238, std::vector<uint8_t>(32, 'B')},
        {270, {0}},
        {304, {0x00, 0x20}},
        {306, {1}},
        {307, {0x11, 0x12, 0x13, 0x14}},
        {311, {0x15, 0x16, 0x17, 0x18}},
        {379, {0x01, 0xC2}},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.at);
        const auto from = r.begin() + static_cast<std::ptrdiff_t>(field.at);
        // Compares the slice as a whole vector, so a failure prints both byte sequences.
        EXPECT_EQ(std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(field.bytes.size())), field.bytes);
    }
}

TEST(BoardModelReplies, SelfCheckFaultsAndErrorCodeAreReported) {
    BoardModel model;
    model.setSelfCheckFault(emulator::SelfCheck::HeadConfigFile, true);
    model.status().errorCode = 1006;
    auto r = send(model, firmwareConfig()).reply;
    // The self-check bytes start at 26, so the head configuration file, fourth in that row, is at
    // 29.
    EXPECT_EQ(r[29], 1) << "the configuration reply carries the head configuration file fault";
    EXPECT_EQ(be32At(r, 160), 1006u);
    model.setSelfCheckFault(emulator::SelfCheck::HeadConfigFile, false);
    EXPECT_EQ(send(model, Request(0x04, 1024)).reply[29], 0);
}

TEST(BoardModelLog, TextIsOfferedByFlagAndReadInPiecesThePcCanTake) {
    BoardModel model;
    EXPECT_EQ(be16At(send(model, Request(0x04, 1024)).reply, 304), 0);
    // 10234 is the 10240-byte buffer less the 6-byte header, so the first reply is exactly full
    // and the four letters of "tail" are left for the second.
    const std::string text = std::string(10234, 'a') + "tail";
    model.appendLog(text);
    EXPECT_EQ(be16At(send(model, Request(0x04, 1024)).reply, 304), 0x0020);

    // Reading takes the delivered text out of the log, so the order of the reads and queries from
    // here on matters.
    auto first = send(model, Request(0xA8, 1024)).reply;
    ASSERT_EQ(first.size(), 10240u) << "a reply the PC's 10240-byte buffer takes whole";
    EXPECT_EQ(first[1], 0xA8);
    // The length at 2 counts the text in this reply, not the text still waiting.
    EXPECT_EQ(be32At(first, 2), 10234u);
    EXPECT_EQ(std::string(first.begin() + 6, first.end()), text.substr(0, 10234));
    EXPECT_EQ(be16At(send(model, Request(0x04, 1024)).reply, 304), 0x0020) << "the rest is still offered";

    auto second = send(model, Request(0xA8, 1024)).reply;
    EXPECT_EQ(be32At(second, 2), 4u);
    EXPECT_EQ(std::string(second.begin() + 6, second.end()), "tail");
    EXPECT_EQ(be16At(send(model, Request(0x04, 1024)).reply, 304), 0);
    // Reading an empty log is not an error: it is answered with length 0.
    EXPECT_EQ(be32At(send(model, Request(0xA8, 1024)).reply, 2), 0u);
}

TEST(BoardModelRefusals, MalformedRequestsGetNoReply) {
    // Most cases spoil one thing in a request. Byte 1120 is the first after the 32 pulse slots (32
    // + 32 * 34), and 33 is one slot too many. In the empty slot case the count is 1 but slot 1,
    // at 66, holds data.
    const std::vector<std::pair<const char*, Request>> cases = {
        {"frame marker", Request(0x04, 1024).u8(0, 0x0F)},
        {"unknown command", Request(0x30, 1024)},
        {"length", Request(0x04, 1023)},
        {"length", Request(0x02, 1024)},
        {"length", Request(0x09, 31)},
        {"padding", Request(0x04, 1024).u8(1023, 1)},
        {"padding", Request(0x02, 2048).u8(1120, 1)},
        {"pulse count", Request(0x02, 2048).u8(30, 33)},
        {"empty pulse slot", Request(0x02, 2048).u8(30, 1).u8(66, 1)},
        {"heater switch", Request(0x02, 2048).u8(4, 2)},
        {"packet marker", Request(0x09, 32).u8(4, 0x9B).u8(9, 0xCD)},
        {"end marker", Request(0x10, 1024).u8(6, 0x55)},
        {"end checksums without marker", Request(0x10, 1024).be32(7, 5)},
        {"spit constant", Request(0x05, 1024)},
        {"data model constant", Request(0x07, 2048).be16(2, 100)},
        {"start print constant", Request(0x11, 2048).be32(2, 1)},
        {"bits per pixel", Request(0x08, 27).u8(9, 3)},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        BoardModel model;
        const auto outcome = send(model, request);
        EXPECT_FALSE(outcome.answered);
        EXPECT_FALSE(outcome.problem.empty());
        // Several cases are configuration requests, so this shows that a refused one leaves no
        // partly decoded settings behind.
        EXPECT_FALSE(model.settings().firmware);
    }
    BoardModel model;
    // With no bytes at all the length has to be checked before the frame marker is read.
    EXPECT_FALSE(model.handle(nullptr, 0).answered);
}

TEST(BoardModelTemperature, HeadHeatsTowardTargetAndCoolsTowardAmbient) {
    emulator::BoardIdentity identity;
    identity.ambientTenths = 200;
    BoardModel model(identity);
    EXPECT_EQ(model.status().headTemperatureTenths, 200);
    model.advance(10000);
    EXPECT_EQ(model.status().headTemperatureTenths, 200) << "no heating before a configuration";

    ASSERT_TRUE(send(model, firmwareConfig()).answered);  // heater on, target 40.5
    model.advance(1000);
    const uint16_t warmer = model.status().headTemperatureTenths;
    // Strictly between ambient and target: the head must warm gradually and not jump to 405.
    EXPECT_GT(warmer, 200);
    EXPECT_LT(warmer, 405);
    // The 100 steps add up to 25000. If a step lost its fraction of a tenth to rounding, many
    // small steps would fall behind one large one.
    for (int i = 0; i < 100; ++i) model.advance(250);  // small steps add up
    EXPECT_EQ(model.status().headTemperatureTenths, 405);
    EXPECT_GT(model.status().chipTemperatureTenths, 405);
    EXPECT_EQ(be16At(send(model, Request(0x04, 1024)).reply, 83), 405);
    // 0x31 selects bits 0, 4 and 5. These must be set at temperature, and the other bits are
    // ignored here. After cooling, the whole byte must be 0.
    EXPECT_EQ(send(model, Request(0x04, 1024)).reply[65] & 0x31, 0x31);

    // Only the switch byte is overwritten. The target stays 405, so the cooling that follows comes
    // from the switch alone.
    ASSERT_TRUE(send(model, firmwareConfig().u8(4, 0)).answered);  // heater off
    model.advance(1000);
    EXPECT_LT(model.status().headTemperatureTenths, 405);
    model.advance(600000);
    // However long the time advanced, cooling ends at ambient and does not go below it.
    EXPECT_EQ(model.status().headTemperatureTenths, 200);
    EXPECT_EQ(send(model, Request(0x04, 1024)).reply[65], 0);
}

}  // namespace
