// Request bytes, conversions, reply positions and board-log limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a request that are not 0, by position.
std::map<size_t, uint8_t> NonZero(const Bytes& request)
{
    // Compared together with the size, this map pins every byte of a request: a stray nonzero byte
    // shows up as an extra entry, a misplaced one as a wrong position.
    std::map<size_t, uint8_t> bytes;
    for (size_t i = 0; i < request.size(); ++i)
        if (request[i])
            bytes[i] = request[i];
    return bytes;
}

struct RequestCase {
    const char* name;
    Bytes request;
    size_t size;
    std::map<size_t, uint8_t> nonZero;
};

TEST(BoardRequests, BytesOfEveryBuilder)
{
    // 10500000 is 0x00A037A0 and 20250000 is 0x0134FD90, sent high byte first. The zero row leaves
    // a gap at bytes 12 to 15, and -1 fills four bytes with 0xFF.
    const int32_t rows[4] = {10500000, 20250000, 0, -1};
    const uint32_t sums[4] = {0x01020304, 0, 0xFFFFFFFF, 5};
    StartDataParams start;
    // Four different bytes, so a swapped byte order or a shifted field cannot pass unnoticed.
    start.nPageLabel = 0x01020304;
    start.nPacketCount = 0x0506;
    start.nBitsPerPixel = 2;
    start.nXdpi = 600;
    start.nLines = 0x00010000;
    start.ImageStartFirePosition_nm = -2;
    // A value other than 0 and 1 shows that the flag is reduced to 1 on the wire.
    start.bCurrentPassForwardPrint = 7;
    start.nEyeDelayPulses = 0x11223344;
    StartPrintParams print;
    print.EncoderShakingValue = 10;
    print.nPageBitsPerPixel = 2;
    print.nXdpi = 0x0102;
    BlackLabelConfig label;
    label.bNeedUseBlackLabelCompensation = 1;
    label.BlackLabelCompensationMaxNum = 0x0A0B;
    // 10000 is 0x2710 and appears as 0x27 and 0x10 at bytes 7 and 8.
    label.BlackLabelCompensationDistance_um = 10000;
    label.DecelerateJobNum = 3;
    label.FirstOutputSignalOutputMode = 2;
    RealTimeCalibration cal;
    cal.BankVoltage[0] = 127;
    cal.BankVoltage[3] = 1;
    cal.HeadTemperature = 45;
    cal.ElecEyeDistancePulses = 0x01000002;
    cal.InternalEncoderFrequencyHz = 5000;
    cal.PrintIntervalPulses = 1;
    cal.TriggerIntervalPulses = 2;
    cal.PrintType = 1;
    cal.BankDisabledMask = 0x0A;
    cal.RowOffsetNm[0] = 1;
    // Only the top byte is nonzero, so its place at byte 38 fixes where the fourth offset starts.
    cal.RowOffsetNm[3] = 0x7F000000;
    cal.Optocoupler1 = 2;

    // Positions count from the start of the request, and zero bytes are left out. In the spit
    // request 1000 (0x03E8) shows at bytes 4 and 5, and 0x00020003 at bytes 7 and 9. The pd enable
    // request is three bytes long and keeps only the low byte of 0x1234.
    const RequestCase cases[] = {
        {"query", BuildSimpleRequest(BoardCmd_QueryStatus), 1024, {{0, 0x0E}, {1, 0x04}}},
        {"abort", BuildSimpleRequest(BoardCmd_AbortPrint), 1024, {{0, 0x0E}, {1, 0x15}}},
        {"log", BuildSimpleRequest(BoardCmd_ReadBoardLog), 1024, {{0, 0x0E}, {1, 0xA8}}},
        {"connect", BuildConnectRequest(0x1F90), 1024, {{0, 0x0E}, {1, 0x01}, {2, 0x1F}, {3, 0x90}}},
        {"spit", BuildSpitRequest(1000, 0x00020003), 1024,
         {{0, 0x0E}, {1, 0x05}, {4, 0x03}, {5, 0xE8}, {7, 0x02}, {9, 0x03}, {14, 1}}},
        {"data model", BuildDataModelRequest(rows, true), 2048,
         {{0, 0x0E}, {1, 0x07}, {3, 0xC8}, {5, 0xA0}, {6, 0x37}, {7, 0xA0}, {8, 0x01}, {9, 0x34},
          {10, 0xFD}, {11, 0x90}, {16, 0xFF}, {17, 0xFF}, {18, 0xFF}, {19, 0xFF}, {21, 1}}},
        {"start data", BuildStartDataRequest(start), 27,
         {{0, 0x0E}, {1, 0x08}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 1}, {9, 2},
          {12, 0x02}, {13, 0x58}, {15, 1}, {18, 0xFF}, {19, 0xFF}, {20, 0xFF}, {21, 0xFE}, {22, 1},
          {23, 0x11}, {24, 0x22}, {25, 0x33}, {26, 0x44}}},
        {"end data with sums", BuildEndDataRequest(9, true, sums), 1024,
         {{0, 0x0E}, {1, 0x10}, {5, 9}, {6, 0xAA}, {7, 1}, {8, 2}, {9, 3}, {10, 4},
          {15, 0xFF}, {16, 0xFF}, {17, 0xFF}, {18, 0xFF}, {22, 5}}},
        {"end data two rows", BuildEndDataRequest(9, false, sums), 1024, {{0, 0x0E}, {1, 0x10}, {5, 9}}},
        {"start print", BuildStartPrintRequest(print), 2048,
         {{0, 0x0E}, {1, 0x11}, {5, 1}, {14, 10}, {16, 0x33}, {17, 2}, {20, 1}, {21, 2}}},
        {"pd enable", BuildPdEnableSignalRequest(0x1234), 3, {{0, 0x0E}, {1, 0xA9}, {2, 0x34}}},
        {"black label", BuildBlackLabelConfigRequest(label), 2048,
         {{0, 0x0E}, {1, 0x0A}, {2, 1}, {3, 0x0A}, {4, 0x0B}, {7, 0x27}, {8, 0x10}, {21, 3}, {22, 2}}},
        {"calibration", BuildRealTimeCalibrationRequest(cal), 2048,
         {{0, 0x0E}, {1, 0x03}, {2, 127}, {5, 1}, {7, 45}, {8, 1}, {11, 2}, {14, 0x13}, {15, 0x88},
          {19, 1}, {23, 2}, {24, 1}, {25, 0x0A}, {29, 1}, {38, 0x7F}, {42, 2}}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.size(), c.size);
        EXPECT_EQ(NonZero(c.request), c.nonZero);
    }
}

TEST(BoardRequests, TransmissionDataCarriesWrappedByteSum)
{
    // Longer than the 65504 bytes that remain behind a 32-byte header in a 65536-byte request,
    // which makes the same buffer usable for the cut-off check.
    const Bytes data(70000, 0xFF);
    const Bytes packet = BuildTransmissionDataRequest(3, 0x0A0B0C0D, data.data(), 1000);
    ASSERT_EQ(packet.size(), 1032u);
    const Bytes header(packet.begin(), packet.begin() + 32);
    // 1000 x 255 = 255000 = 0x0003E418
    const Bytes expected = {0x0E, 0x09, 0, 3, 0x9A, 0x00, 0x03, 0xE4, 0x18, 0xCD, 0x0A, 0x0B, 0x0C, 0x0D,
                            0,    0,    0, 0, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                            0,    0,    0, 0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(packet[1031], 0xFF);

    // The largest payload fits one datagram; more is cut, never overrun.
    EXPECT_EQ(BuildTransmissionDataRequest(1, 1, data.data(), data.size()).size(), 65536u);
    // The sum runs modulo 2^32, so only the 254 above the wrap remains.
    const Bytes many(16843010, 0xFF);  // 16843010 x 255 = 2^32 + 254
    EXPECT_EQ(ByteSum(many.data(), many.size()), 254u);
}

TEST(BoardRequests, FirmwareConfigLayoutAndPulseRecords)
{
    FirmwareConfigBlock block;
    block.Optocoupler1 = 1;
    block.Optocoupler2 = 2;
    block.bHeaterEnable = 1;
    block.Optocoupler4 = 4;
    block.bNeedOutputPageStartSignal = 1;
    block.EncoderResolution = 0x2A30;
    block.BankVoltage[0] = 126;
    block.BankVoltage[3] = 0;
    block.HeadTargetTemperature = 450;
    block.Tkling = 9;
    block.PrintType = 1;
    block.XMMTotalTargetPulses = 0x01020304;
    block.PrintIntervalPulses = -1;
    block.TriggerIntervalPulses = 7;
    block.BankDisabledMask = 0x05;
    block.nPulseCount = 40;  // more than the slots: only 32 are written
    // Each record carries its own number, so the index byte of a slot tells which record was
    // written there.
    for (size_t i = 0; i < kMaxPulseRecords; ++i)
        block.Pulses[i].nBoardWaveformIndex = static_cast<uint8_t>(i + 1);
    block.Pulses[0].VoltageFormat = 3;
    block.Pulses[0].FallTime = 1.0f;  // 0x3F800000
    block.Pulses[0].PulseWaitInterval = -2.5f;  // 0xC0200000
    block.Pulses[0].MN0enabled[0] = true;
    block.Pulses[0].MN0enabled[7] = true;

    // Every slot takes 34 bytes from byte 32 on. The count at byte 30 is the limited 32, not the
    // 40 asked for, so the board is not told of records that were not sent.
    const Bytes r = BuildFirmwareConfigRequest(block);
    ASSERT_EQ(r.size(), 2048u);
    const Bytes head(r.begin(), r.begin() + 32);
    const Bytes expected = {0x0E, 0x02, 1, 2, 1, 4, 1, 0x2A, 0x30, 126, 0, 0, 0, 0x01, 0xC2, 9,
                            1,    1,    2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7, 0x05, 32, 0};
    EXPECT_EQ(head, expected);
    // Floats in a pulse record go low byte first, unlike the integers of the header: 1.0,
    // 0x3F800000, appears as 00 00 80 3F.
    const Bytes first(r.begin() + 32, r.begin() + 66);
    const Bytes expectedFirst = {3,                                // VoltageFormat
                                 0,    0,    0x80, 0x3F,           // FallTime 1.0
                                 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0,    0,    0x20, 0xC0,           // PulseWaitInterval -2.5
                                 1,    0,    0,    0,    0, 0, 0, 1,  // MN0enabled ... MN0enabled7
                                 1};                               // board waveform index
    EXPECT_EQ(first, expectedFirst);
    // The last slot starts at 32 + 31 x 34 = 1086 and its index is its final byte, 1119.
    EXPECT_EQ(r[32 + 31 * 34 + 33], 32) << "last slot holds record 32";
    // From byte 1120 on nothing may be written; a 33rd record would begin exactly here.
    for (size_t i = 1120; i < r.size(); ++i)
        ASSERT_EQ(r[i], 0) << i;
}

TEST(WireConversions, TruncationTowardZeroInTheStatedPrecision)
{
    // The resolution is in nanometres per pulse: 0.0129 mm is 12900 nm, and divided by 10000 that
    // is 1.29, cut to 1. A resolution of 0 gives 0 pulses instead of a division by zero.
    struct Case {
        float mm;
        uint16_t resolution;
        int32_t pulses;
    } pulses[] = {
        {100.0f, 0, 0}, {100.0f, 5000, 20000}, {0.0129f, 10000, 1}, {-0.0129f, 10000, -1}, {1.5f, 3, 500000},
    };
    for (const Case& c : pulses)
        EXPECT_EQ(MmToEncoderPulses(c.mm, c.resolution), c.pulses) << c.mm << " / " << c.resolution;

    EXPECT_EQ(MmToNanometres(10.5f), 10500000);
    EXPECT_EQ(MmToNanometres(20.25f), 20250000);
    EXPECT_EQ(MmToNanometres(-0.0000015f), -1);

    // 12.7 V is 12.69999981 in single precision: 126 in double, 127 in single.
    const float v = 12.7f;
    EXPECT_EQ(TruncToInt32(static_cast<double>(v) * 10.0), 126);
    EXPECT_EQ(TruncToInt32(v * 10.0f), 127);
    EXPECT_EQ(static_cast<uint8_t>(TruncToInt32(static_cast<double>(25.6f) * 10.0)), 0) << "256, low byte 0";

    // Beyond 32 bits the field still gets the low 32 bits of the whole part.
    struct Wide {
        double value;
        uint32_t bits;
    } wide[] = {
        {2147483647.9, 0x7FFFFFFFu},
        {-2147483648.9, 0x80000000u},
        {3e9, 0xB2D05E00u},
        {4294967296.5, 0u},
        {1e12, 0xD4A51000u},
        {-1e12, 0x2B5AF000u},
        {-3e9, 0x4D2FA200u},
        {std::numeric_limits<double>::quiet_NaN(), 0x80000000u},
        {std::numeric_limits<double>::infinity(), 0x80000000u},
    };
    for (const Wide& c : wide)
        EXPECT_EQ(static_cast<uint32_t>(TruncToInt32(c.value)), c.bits) << c.value;
    // 3000 mm at 1000 nm per pulse is 3000000 pulses; at 1 nm it no longer fits 31 bits.
    EXPECT_EQ(static_cast<uint32_t>(MmToEncoderPulses(3000.0f, 1)), 0xB2D05E00u);
    EXPECT_EQ(MmToEncoderPulses(3000.0f, 1000), 3000000);
}

TEST(ReplyParsing, EveryFieldFromItsPosition)
{
    Bytes raw(400, 0);
    // Each byte holds its position (mod 256), so every field shows where it was read.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<uint8_t>(i);
    BoardReply r;
    Cudp::ParseReply(raw.data(), raw.size(), r);
    // Byte 0 of this buffer is 0, yet the marker reads 0x0E: it is not copied from the reply.
    EXPECT_EQ(r.Marker, 0x0E);
    EXPECT_EQ(r.CmdCode, 1);
    EXPECT_EQ(r.PageLabelEcho, 0x02030405u);
    EXPECT_EQ(r.PacketNumberEcho, 0x0607);
    EXPECT_EQ(r.FirmwareVersion, 0x0809);
    EXPECT_EQ(r.Reserved10[0], 10);
    EXPECT_EQ(r.Reserved10[15], 25);
    EXPECT_EQ(r.SelfCheckFlags[0], 26);
    EXPECT_EQ(r.SelfCheckFlags[4], 30);
    EXPECT_EQ(r.Reserved31[7], 38);
    EXPECT_EQ(r.PrintHeadSN[0], 39);
    EXPECT_EQ(r.PrintHeadSN[11], 50);
    EXPECT_EQ(r.TempratureGetFromAD, 0x3D3E);
    EXPECT_EQ(r.TempratureVoltageGetFromAD, 0x3F40);
    EXPECT_EQ(r.HeatEnableBits, 65);
    EXPECT_EQ(r.HeadActualTemperature, 0x5354);
    EXPECT_EQ(r.NozzleBankVoltage[0], 0x5D5E);
    EXPECT_EQ(r.NozzleBankVoltage[3], 0x6364);
    EXPECT_EQ(r.PrintImage, 0x65666768u);
    EXPECT_EQ(r.Value105, 0x696A6B6Cu);
    EXPECT_EQ(r.bBoardBusy, 109);
    EXPECT_EQ(r.RunSpd, 0x6E6F7071u);
    EXPECT_EQ(r.bDataDeficient, 114);
    // These bytes set the top bit, so the signed fields come out negative and the expected
    // constant needs the same cast.
    EXPECT_EQ(r.ElecEyeRectimes, static_cast<int32_t>(0x98999A9Bu));
    EXPECT_EQ(r.EncoderCountValue, static_cast<int32_t>(0x9C9D9E9Fu));
    EXPECT_EQ(r.BoardErrorCode, 0xA0A1A2A3u);
    EXPECT_EQ(r.Value164, 0xA4A5A6A7u);
    EXPECT_EQ(r.BlackLabelNumber, static_cast<int32_t>(0xA8A9AAABu));
    EXPECT_EQ(r.BoardSN[0], 238);
    // Beyond byte 255 the pattern starts again, so position 269 holds 13.
    EXPECT_EQ(r.BoardSN[31], 269 % 256);
    EXPECT_EQ(r.BoardFlags, 0x3031);
    EXPECT_EQ(r.bPowerDownDetected, 306 % 256);
    EXPECT_EQ(r.PrintedNumWhenLastTimePowerDown, 0x33343536);
    EXPECT_EQ(r.E_Eye_Trigger_TimesForPausingOrNoPrint, 0x3738393A);
    EXPECT_EQ(r.ChipTemprature, 0x7B7C);
    EXPECT_EQ(r.nLength, 400u);
}

TEST(ReplyParsing, ShortReplyReadsMissingBytesAsZero)
{
    // The bytes behind the stated length are nonzero on purpose: a parser that read past it would
    // bring 0xEE into the later fields.
    Bytes raw(400, 0xEE);
    raw[1] = 0x08;
    BoardReply r;
    Cudp::ParseReply(raw.data(), 8, r);  // a fault frame: only its 8 bytes count
    EXPECT_EQ(r.CmdCode, 0x08);
    EXPECT_EQ(r.PageLabelEcho, 0xEEEEEEEEu);
    EXPECT_EQ(r.PacketNumberEcho, 0xEEEE);
    // The version sits at bytes 8 and 9, the first ones outside the eight that count.
    EXPECT_EQ(r.FirmwareVersion, 0);
    EXPECT_EQ(r.ChipTemprature, 0);
    EXPECT_EQ(r.nLength, 8u);

    // The same reply object is parsed into again, so this also shows that an empty reply clears
    // the earlier command code 0x08.
    Cudp::ParseReply(raw.data(), 0, r);
    EXPECT_EQ(r.Marker, 0x0E);
    EXPECT_EQ(r.CmdCode, 0);
}

TEST(BoardLog, TextIsLimitedToTheDatagramAndTheBuffer)
{
    // The text follows a six-byte header and is cut to the smallest of three limits: the declared
    // length, the bytes that arrived, and 19994. A 400-byte datagram declaring 50000 yields 400 -
    // 6 = 394. With 20050 bytes, 20044 are present but 19994 are kept.
    struct Case {
        const char* name;
        uint32_t declared;
        size_t datagram;
        size_t expected;
    } cases[] = {
        {"fits", 10, 400, 10},
        {"declares more than arrived", 50000, 400, 394},
        {"longer than the buffer", 30000, 20050, 19994},
        {"no text bytes", 5, 6, 0},
        {"header cut short", 5, 4, 0},
        {"zero length", 0, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes reply(c.datagram, 'a');
        // The length field fills bytes 2 to 5, so writing it into the four-byte case would run
        // past the end of the vector.
        if (c.datagram >= 6)
            PutBE32(reply.data() + 2, c.declared);
        EXPECT_EQ(BoardLogText(reply.data(), reply.size()).size(), c.expected);
    }
}

TEST(BoardStates, DisplayTexts)
{
    // Code 4 leaves the label without a suffix. Codes outside the table, on either side, get the
    // same text as 0.
    const std::pair<int32_t, const char16_t*> cases[] = {
        {0, u"H->Ununited"},
        {1, u"H->Ready"},
        {2, u"H->Print"},
        {3, u"H->DisConnect"},
        {4, u"H"},
        {5, u"H->ADC Self Check Failed"},
        {6, u"H->Flash Self Check Failed"},
        {7, u"H->DDR Self Check Failed"},
        {8, u"H->PrintHeader Config File Check Failed"},
        {9, u"H->PrintHeader With Board Card DisConnect"},
        {10, u"H->Driving Theory Voltage Alarm"},
        {11, u"H->OverVoltage Protection"},
        {12, u"H->PrintHeader IC Card OverHeat"},
        {13, u"H->Ink OverHeat"},
        {14, u"H->Data Deficient"},
        {15, u"H->Ununited"},
        {-1, u"H->Ununited"},
    };
    for (const auto& [code, text] : cases) {
        // The text is appended to what the label already holds, so each case starts again from a
        // plain H.
        platform::text::WideString label = u"H";
        BoardStateText(label, code);
        EXPECT_EQ(label, text) << code;
    }
}

}  // namespace
