// The cached board status: folding replies, board states, consistent copies,
// and the status and counter queries over all boards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/thread.h"
#include "printport/link/BoardStatusQueries.h"
#include "printport/link/Cudp.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A reply record built the way the link builds it, from raw reply bytes.
struct ReplyBytes {
    // The record ends at byte 380: the 16-bit value at 379 fills its last two bytes. Every byte
    // starts at zero, so a test sets just the values it checks and the rest parse as a reply
    // without flags.
    Bytes raw = Bytes(381, 0);
    ReplyBytes& flag(int index)
    {
        // Flags are single bytes from offset 26 on, so flag(2) sets byte 28. The value has to be
        // exactly 1: a step below puts 2 in byte 26 and expects no fault.
        raw[static_cast<size_t>(26 + index)] = 1;
        return *this;
    }
    ReplyBytes& be32(size_t at, uint32_t value)
    {
        // The offset is not checked against the record, so four bytes must fit from it on: 377 is
        // the highest usable value here, and 379 in be16.
        PutBE32(raw.data() + at, value);
        return *this;
    }
    ReplyBytes& be16(size_t at, uint16_t value)
    {
        PutBE16(raw.data() + at, value);
        return *this;
    }
    ReplyBytes& byte(size_t at, uint8_t value)
    {
        raw[at] = value;
        return *this;
    }
    BoardReply reply() const
    {
        // Going through Cudp::ParseReply means the offsets used in these tests are tested against
        // the parser itself. The record is returned by value, so it outlives the temporary builder
        // it is chained from.
        BoardReply r;
        Cudp::ParseReply(raw.data(), raw.size(), r);
        return r;
    }
};

TEST(StatusCache, PrintImageNeverGoesBackDuringAJob)
{
    linktest::LogCapture log;
    Cudp udp;
    // Each pair is the value sent and the value the cache holds afterwards. 7 does not replace 9.
    // 0xFFFFFFF0 does, which holds only for an unsigned comparison, since as a signed number it
    // would be -16. The 3 that follows is refused too, so a small value after a huge one is not
    // taken as a wrapped counter.
    const uint32_t sequence[][2] = {{9, 9}, {7, 9}, {0xFFFFFFF0u, 0xFFFFFFF0u}, {3, 0xFFFFFFF0u}};
    for (const auto& [sent, kept] : sequence) {
        udp.UpdateStatus(ReplyBytes().be32(101, sent).reply());
        EXPECT_EQ(udp.GetStatus().PrintImage, kept) << sent;
    }
    // Without the reset the 2 would be refused, because the cache still holds 0xFFFFFFF0.
    udp.ResetPrintImage();
    udp.UpdateStatus(ReplyBytes().be32(101, 2).reply());
    EXPECT_EQ(udp.GetStatus().PrintImage, 2u) << "after a job start any value is taken";
}

TEST(StatusCache, BoardStateFollowsTheReplies)
{
    linktest::LogCapture log;
    struct Step {
        const char* name;
        ReplyBytes reply;
        // Byte 114 set to 1 gives state 14 only with a page id above zero and no stop: id 3 with
        // stop 0 ends in 14, while id 0, or id 3 with stop 1, ends in 1.
        int32_t sendPageId;
        uint8_t stop;
        // The steps share one Cudp, so with -1 their order matters: "flash" starts from the 5 left
        // by the ADC step, and the ordinary reply has to clear the 7 left by "DDR".
        int32_t stateBefore;  // -1: keep what the last step left
        // When several conditions hold at once, the first step shows flag 0 winning over flag 2
        // and byte 114, and the second shows flag 1 winning over flag 4. An ordinary reply turns
        // fault states and 13 into 1, but leaves 0, 3 and 4 alone.
        int32_t stateAfter;
    } steps[] = {
        {"ADC first of all", ReplyBytes().flag(0).flag(2).byte(114, 1), 1, 0, 1, 5},
        {"flash", ReplyBytes().flag(1).flag(4), 1, 0, -1, 6},
        {"DDR", ReplyBytes().flag(2), 1, 0, -1, 7},
        {"ordinary reply clears a fault", ReplyBytes(), 1, 0, -1, 1},
        {"head configuration file", ReplyBytes().flag(3), 0, 0, -1, 8},
        {"head disconnected", ReplyBytes().flag(4), 0, 0, -1, 9},
        {"data short before any page", ReplyBytes().byte(114, 1), 0, 0, -1, 1},
        {"data short during a job", ReplyBytes().byte(114, 1), 3, 0, -1, 14},
        {"data short while stopped", ReplyBytes().byte(114, 1), 3, 1, -1, 1},
        {"lost stays lost", ReplyBytes(), 3, 0, 3, 3},
        {"fault flag other than 1 is no fault", ReplyBytes().byte(26, 2), 0, 0, 0, 0},
        {"code 4 stays", ReplyBytes(), 0, 0, 4, 4},
        {"code 13 returns to ready", ReplyBytes(), 0, 0, 13, 1},
    };
    Cudp udp;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        udp.m_nSendPageId = s.sendPageId;
        udp.m_bStop = s.stop;
        if (s.stateBefore >= 0)
            udp.m_nBoardState = s.stateBefore;
        udp.UpdateStatus(s.reply.reply());
        EXPECT_EQ(udp.m_nBoardState, s.stateAfter);
    }
    // Fault updates neither log nor count.
    EXPECT_EQ(udp.m_nStatusLogCount, 7);
    // The one line comes from the first counted update. The next would be due at the 21st, which
    // seven updates do not reach.
    EXPECT_EQ(log.count("BoardIPAddr="), 1u);
}

TEST(StatusCache, StatusLineShowsTheReplyValues)
{
    linktest::LogCapture log;
    Cudp udp;
    // Set before the first update, because that update already writes the line with the address in
    // it.
    udp.m_RemoteAddress = "10.0.0.7";
    udp.UpdateStatus(ReplyBytes()
                         .be32(101, 12)
                         .be32(152, 13)
                         .be32(168, 14)
                         .be16(83, 415)
                         .byte(65, 0x31)
                         .be16(61, 1000)
                         .be16(63, 2000)
                         .be16(379, 333)
                         .reply());
    // The line shows the raw reply value: 415 stays 415 here, while TP_GetPrintHeadTemp reports
    // the same value as 41.5. Byte 65 supplies the three heating bits: 0x31 has bits 0, 4 and 5
    // set and gives three ones.
    EXPECT_EQ(log.count("BoardIPAddr=10.0.0.7, PrintImage=12, ElecEyeRectimes=13, BlackLabelNumber=14, "
                        "HeadActualTemperature=415(HeatEn FromPC:1, ARM:1, FPGA:1), TempratureGetFromAD=1000, "
                        "TempratureVoltageGetFromAD=2000, ChipTemprature=333."),
              1u);
    // With the first update these make 20, and still only one line has been written.
    for (int i = 0; i < 19; ++i)
        udp.UpdateStatus(ReplyBytes().reply());
    EXPECT_EQ(log.count("BoardIPAddr="), 1u);
    // 0x10 leaves only bit 4 set, which ties that bit to ARM. The differing text also tells this
    // second line from the first.
    udp.UpdateStatus(ReplyBytes().byte(65, 0x10).reply());
    EXPECT_EQ(log.count("(HeatEn FromPC:0, ARM:1, FPGA:0)"), 1u) << "the 21st update logs";
}

TEST(StatusCache, ReadersNeverSeeAHalfWrittenStatus)
{
    Cudp udp;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    platform::Thread reader;
    reader.start([&] {
        while (!stop) {
            // One copy is taken and all comparisons use it; separate GetStatus calls could
            // straddle an update and differ without any tearing. The reader may also run before
            // the first update, so the initial status has to pass the same comparisons.
            const HeadBoardStatus s = udp.GetStatus();
            if (static_cast<uint32_t>(s.ElecEyeRectimes) != s.BoardErrorCode ||
                static_cast<uint32_t>(s.EncoderCountValue) != s.RunSpd || s.BoardSN[31] != (s.RunSpd & 0xFF))
                ++torn;
        }
    });
    for (uint32_t k = 1; k <= 20000; ++k) {
        ReplyBytes r;
        // Every compared field carries the same k, so a copy mixing two updates shows up as a
        // mismatch. Byte 269 is BoardSN[31], as the serial number starts at 238, and it holds only
        // the low byte: k = 300 gives 44, hence the mask in the reader.
        r.be32(152, k).be32(160, k).be32(156, k).be32(110, k).byte(269, static_cast<uint8_t>(k));
        udp.UpdateStatus(r.reply());
    }
    // The reader loops until this is set, so it must come before the join, and the count is final
    // only after the join.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

// A controller state with heads whose links hold given replies.
class StatusQueries : public ::testing::Test {
protected:
    PrintHeader& AddHead(bool bWithLink)
    {
        // The vector holds pointers, so a returned head reference stays valid when later heads are
        // added.
        param.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        if (bWithLink)
            param.m_PrintHeaders.back()->pUdp = MakeCudp();
        return *param.m_PrintHeaders.back();
    }
    // The index must name a head that was added with a link.
    void Feed(int index, const ReplyBytes& reply) { param.m_PrintHeaders[static_cast<size_t>(index)]->pUdp->UpdateStatus(reply.reply()); }

    linktest::LogCapture log;
    CParamData param;
};

TEST_F(StatusQueries, ArrayQueriesCheckTheCountAndSkipBoardsWithoutLink)
{
    AddHead(true);
    AddHead(false);
    AddHead(true);
    Feed(0, ReplyBytes().be16(83, 415).be16(379, 501).be32(152, 7).be32(156, 8).be32(311, 9).be16(8, 0x0102)
                .be32(160, 0x33).byte(306, 1).be32(307, 44).byte(238, 'B').byte(39, 'H'));
    Feed(2, ReplyBytes().be16(83, 200).be32(152, 70));

    // -1 marks elements that were not written, which a zero could not do, since zero is also a
    // possible result.
    float temps[3] = {-1, -1, -1};
    // Three boards need at least three elements, and the board without a link counts as well. A
    // count of 2 or -1 and a null array all return 10.
    EXPECT_EQ(printport::TP_GetPrintHeadTemp(param, temps, 2), 10);
    EXPECT_EQ(temps[0], -1.0f) << "nothing written on a short array";
    EXPECT_EQ(printport::TP_GetPrintHeadTemp(param, temps, -1), 10);
    EXPECT_EQ(printport::TP_GetPrintHeadTemp(param, nullptr, 3), 10);
    ASSERT_EQ(printport::TP_GetPrintHeadTemp(param, temps, 3), 0);
    EXPECT_FLOAT_EQ(temps[0], 41.5f);
    EXPECT_EQ(temps[1], -1.0f) << "a board without a link keeps its element";
    EXPECT_FLOAT_EQ(temps[2], 20.0f);

    float chips[3] = {};
    ASSERT_EQ(printport::TP_GetChipTemprature(param, chips, 3), 0);
    EXPECT_FLOAT_EQ(chips[0], 50.1f);

    int values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(printport::GetElecEyeRectimes(param, values, 2u), 10);
    EXPECT_EQ(values[0], -1);
    // A count above the number of boards is accepted, and elements past the last board keep their
    // value, here values[3].
    ASSERT_EQ(printport::GetElecEyeRectimes(param, values, 4u), 0);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], 70);
    EXPECT_EQ(values[3], -1);
    ASSERT_EQ(printport::GetEncoderCountValue(param, values, 3u), 0);
    EXPECT_EQ(values[0], 8);
    ASSERT_EQ(printport::GetE_Eye_Trigger_TimesForPausingOrNoPrint(param, values, 3u), 0);
    EXPECT_EQ(values[0], 9);

    unsigned short versions[3] = {};
    ASSERT_EQ(printport::GetFirmwareVersion(param, versions, 3u), 0);
    EXPECT_EQ(versions[0], 0x0102);

    unsigned char boardSN[3][32] = {};
    unsigned char headSN[3][12] = {};
    ASSERT_EQ(printport::GetBoardSN(param, boardSN, 3u), 0);
    ASSERT_EQ(printport::GetPrintHeadSN(param, headSN, 3u), 0);
    EXPECT_EQ(boardSN[0][0], 'B');
    EXPECT_EQ(headSN[0][0], 'H');

    unsigned char powerDown[3] = {};
    int printed[3] = {};
    ASSERT_EQ(printport::GetPrintedNumWhenLastTimePowerDown(param, powerDown, printed, 3u), 0);
    EXPECT_EQ(powerDown[0], 1);
    EXPECT_EQ(printed[0], 44);
    // Both output arrays are required: a null second one gives 10 even though the first is usable.
    EXPECT_EQ(printport::GetPrintedNumWhenLastTimePowerDown(param, powerDown, nullptr, 3u), 10);
}

TEST_F(StatusQueries, ErrorCodeIs9001WhileTheSocketKeepsFailing)
{
    AddHead(true);
    AddHead(true);
    Feed(0, ReplyBytes().be32(160, 0x1001));
    Feed(1, ReplyBytes().be32(160, 0x1002));
    unsigned int codes[2] = {5, 5};
    EXPECT_EQ(printport::GetBoardErrorCode(param, codes, 1u), 10);
    EXPECT_EQ(codes[0], 5u);
    // 30 failures are still tolerated and the code from the last reply is reported. From 31 on,
    // 9001 takes its place in the output.
    param.m_PrintHeaders[1]->pUdp->m_ErrorCntFromUDPSocket = 30;
    ASSERT_EQ(printport::GetBoardErrorCode(param, codes, 2u), 0);
    EXPECT_EQ(codes[0], 0x1001u);
    EXPECT_EQ(codes[1], 0x1002u);
    param.m_PrintHeaders[1]->pUdp->m_ErrorCntFromUDPSocket = 31;
    ASSERT_EQ(printport::GetBoardErrorCode(param, codes, 2u), 0);
    EXPECT_EQ(codes[1], 9001u);
}

TEST_F(StatusQueries, RunSpeedGrayBitsAndSystemError)
{
    EXPECT_EQ(printport::GetRunSpd(param, -1), 0.0f) << "no boards";
    AddHead(true);
    AddHead(false);
    AddHead(true);
    Feed(0, ReplyBytes().be32(110, 125));
    Feed(2, ReplyBytes().be32(110, 80));
    // Speeds are tenths: 125 becomes 12.5. Index -1 is a special request, answered here with the
    // 8.0 of board 2 rather than the 12.5 of board 0. Board 1 has no link, and 3 and -2 name no
    // board, so all three give 0.
    const std::pair<int, float> speeds[] = {{-1, 8.0f}, {0, 12.5f}, {1, 0.0f}, {2, 8.0f}, {3, 0.0f}, {-2, 0.0f}};
    for (const auto& [index, speed] : speeds)
        EXPECT_FLOAT_EQ(printport::GetRunSpd(param, index), speed) << index;
    // A signed reading of this value would give -0.1.
    Feed(0, ReplyBytes().be32(110, 0xFFFFFFFFu));
    EXPECT_FLOAT_EQ(printport::GetRunSpd(param, 0), 429496729.5f) << "unsigned";

    EXPECT_EQ(printport::GetModuleGrayBits(param, 3), -1);
    // Unlike in GetRunSpd, -1 has no special meaning here and is refused like an index past the
    // end.
    EXPECT_EQ(printport::GetModuleGrayBits(param, -1), -1);
    auto waveform = std::make_unique<Waveform>();
    waveform->WaveId = 4;
    waveform->GrayBits = 2;
    param.m_Waveforms.push_back(std::move(waveform));
    param.m_PrintHeaders[1]->Banks.resize(1);
    // The result is found by way of the bank: its WaveId 4 selects the waveform with the same id,
    // whose GrayBits is 2. Head 1 has no link, so this query does not depend on one.
    param.m_PrintHeaders[1]->Banks[0].WaveId = 4;
    EXPECT_EQ(printport::GetModuleGrayBits(param, 1), 2);

    param.nSystemErrorStatus = 0xA001;
    EXPECT_EQ(printport::GetSystemErrorStatus(param), 0xA001u);
}

}  // namespace
