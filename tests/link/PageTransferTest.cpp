// Page transfer against a scripted board: the bytes of the three steps, packet
// assembly and numbering, busy pacing, echo checks and the stop flag.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>

#include "platform/thread.h"
#include "printport/link/Cudp.h"
#include "tests/link/FakeBoard.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using linktest::Bytes;
using linktest::Datagram;
using linktest::FakeBoard;
using linktest::StatusReply;

constexpr uint16_t kPcPort = 7011;
constexpr uint16_t kBoardPort = 6011;

// A reply that acknowledges the request as a healthy board does.
Bytes Acknowledge(const Bytes& request, uint8_t busy = 0)
{
    Bytes reply = StatusReply(request[1]);
    // The page label is echoed at the offset it had in the request, bytes 2 to 5. The link
    // compares it with the label it sent and repeats the step on a mismatch.
    if (request[1] == BoardCmd_StartData || request[1] == BoardCmd_EndData)
        std::copy_n(request.begin() + 2, 4, reply.begin() + 2);
    // The packet number moves from bytes 2 and 3 of the request to bytes 6 and 7 of the reply.
    if (request[1] == BoardCmd_TransmissionData)
        std::copy_n(request.begin() + 2, 2, reply.begin() + 6);
    reply[109] = busy;
    return reply;
}

std::vector<Datagram> Healthy(const Bytes& request)
{
    return {Datagram{Acknowledge(request)}};
}

// Rows whose bytes tell row and offset apart.
struct Rows {
    explicit Rows(size_t nBytes)
    {
        // Row 1, byte 2 holds 14 + 61 + 3 = 78. The pattern repeats every 256 bytes, but a full
        // packet advances a row by 15200 bytes, which is 96 modulo 256, so data taken from the
        // neighbouring packet's offset would not compare equal.
        for (int r = 0; r < 4; ++r) {
            row[r].resize(nBytes);
            for (size_t i = 0; i < nBytes; ++i)
                row[r][i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(r) * 61 + 3);
            sum[r] = ByteSum(row[r].data(), nBytes);
        }
    }
    Bytes row[4];
    uint32_t sum[4] = {};
};

class PageTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The board is a fixture member, so it is already bound and answering when the link opens.
        ASSERT_TRUE(udp.Open(pc, kPcPort, boardAddress, kBoardPort, 0));
        udp.m_nSendPageId = 5;  // not the first page of a job
    }
    // Sends one four-row page with fixed values for the fields the tests do not vary: 600, -250, 3
    // and 77 reappear in the StartData checks. Both page functions need the same signature,
    // because the choice between them is one member pointer.
    int SendGen5(uint32_t nPage, const Rows& rows, int32_t nLines, bool bTwoBit = false, int32_t nW = 1280)
    {
        const auto send = bTwoBit ? &Cudp::OnSendDataGen5_New_2bit : &Cudp::OnSendDataGen5_New;
        return (udp.*send)(nPage, rows.row[0].data(), rows.row[1].data(), rows.row[2].data(), rows.row[3].data(),
                           nLines, nW, 600, rows.sum[0], rows.sum[1], rows.sum[2], rows.sum[3], -250, 3, 77);
    }
    // Filters the recorded requests by command and keeps their arrival order, so packet k of a
    // page is at index k. Reading byte 1 relies on requests of at least two bytes.
    std::vector<Bytes> Requests(uint8_t code) const
    {
        std::vector<Bytes> out;
        for (const Bytes& r : board.requests())
            if (r[1] == code)
                out.push_back(r);
        return out;
    }

    linktest::LogCapture log;
    const std::string pc = testsupport::loopbackAddress(1);
    const std::string boardAddress = testsupport::loopbackAddress(2);
    // Declared before the link, so the link is destroyed first, while its board is still running.
    FakeBoard board{boardAddress, kBoardPort, Healthy};
    Cudp udp;
};

TEST_F(PageTransfer, FourRowPagesTravelInPacketsOfWholeLines)
{
    struct Case {
        const char* name;
        bool bTwoBit;
        int32_t nLines;
        std::vector<size_t> segments;  // bytes of each row per packet
    };
    // At 1280 nozzle bits each of the four rows takes 40 bytes a line, or 80 with two bits per
    // pixel. A packet of 380 or 190 lines thus carries 60800 bytes, and one line more opens a
    // second packet.
    const Case cases[] = {
        {"1 bit, 380 lines", false, 380, {380 * 40}},
        {"1 bit, 381 lines", false, 381, {380 * 40, 40}},
        {"1 bit, 10000 lines", false, 10000, std::vector<size_t>(26, 380 * 40)},
        {"2 bits, 191 lines", true, 191, {190 * 80, 80}},
    };
    for (const Case& c : cases) {
        // Drops the previous case's requests; otherwise the counts and the at(0) lookups below
        // would see old pages.
        board.clear();
        const size_t nLineBytes = c.bTwoBit ? 80 : 40;
        const Rows rows(static_cast<size_t>(c.nLines) * nLineBytes);
        ASSERT_EQ(SendGen5(42, rows, c.nLines, c.bTwoBit), 0) << c.name;
        std::vector<size_t> segments = c.segments;
        // 26 full packets cover 9880 lines; the remaining 120 lines give 4800 bytes per row in
        // packet 27.
        if (c.nLines == 10000)
            segments.push_back((10000 - 26 * 380) * 40);

        const Bytes codes = board.codes();
        ASSERT_EQ(codes.size(), segments.size() + 2) << c.name;
        EXPECT_EQ(codes.front(), BoardCmd_StartData);
        EXPECT_EQ(codes.back(), BoardCmd_EndData);

        const Bytes start = Requests(BoardCmd_StartData).at(0);
        ASSERT_EQ(start.size(), 27u);
        EXPECT_EQ(GetBE32(&start[2]), 42u);
        EXPECT_EQ(GetBE16(&start[6]), segments.size());
        EXPECT_EQ(start[8], c.bTwoBit ? 1 : 0);
        EXPECT_EQ(start[9], c.bTwoBit ? 2 : 1);
        EXPECT_EQ(GetBE32(&start[10]), 600u);
        EXPECT_EQ(GetBE32(&start[14]), static_cast<uint32_t>(c.nLines));
        // The position travels as two's complement, 0xFFFFFF06 for -250, so it is cast back to
        // signed before comparing.
        EXPECT_EQ(static_cast<int32_t>(GetBE32(&start[18])), -250);
        EXPECT_EQ(start[22], 1) << "a nonzero pass flag travels as 1";
        EXPECT_EQ(GetBE32(&start[23]), 77u);

        const std::vector<Bytes> packets = Requests(BoardCmd_TransmissionData);
        size_t nOffset = 0;
        for (size_t k = 0; k < packets.size(); ++k) {
            const Bytes& p = packets[k];
            const size_t n = segments[k];
            // A 32-byte header is followed by one segment of each row. The second packet of the
            // 381-line page is 32 + 4 x 40 = 192 bytes.
            ASSERT_EQ(p.size(), 32 + 4 * n) << c.name << ", packet " << k + 1;
            EXPECT_EQ(GetBE16(&p[2]), k + 1);
            EXPECT_EQ(p[4], 0x9A);
            // The sum covers the payload alone, not the header that carries it.
            EXPECT_EQ(GetBE32(&p[5]), ByteSum(&p[32], 4 * n));
            EXPECT_EQ(p[9], 0xCD);
            EXPECT_EQ(GetBE32(&p[10]), 42u);
            EXPECT_TRUE(std::all_of(p.begin() + 14, p.begin() + 32, [](uint8_t b) { return b == 0; }));
            // Rows lie one after another in the packet, not interleaved by line: with n = 40, row
            // 3 starts at byte 32 + 3 x 40 = 152. All four rows advance by the same nOffset from
            // packet to packet.
            for (size_t r = 0; r < 4; ++r)
                EXPECT_TRUE(std::equal(p.begin() + static_cast<long>(32 + r * n),
                                       p.begin() + static_cast<long>(32 + (r + 1) * n),
                                       rows.row[r].begin() + static_cast<long>(nOffset)))
                    << c.name << ", packet " << k + 1 << ", row " << r;
            nOffset += n;
        }
        // Together with the comparisons above this shows that no byte of a row was skipped or left
        // over.
        EXPECT_EQ(nOffset, rows.row[0].size());

        const Bytes end = Requests(BoardCmd_EndData).at(0);
        ASSERT_EQ(end.size(), 1024u);
        EXPECT_EQ(GetBE32(&end[2]), 42u);
        EXPECT_EQ(end[6], 0xAA);
        for (size_t r = 0; r < 4; ++r)
            EXPECT_EQ(GetBE32(&end[7 + 4 * r]), rows.sum[r]);
        EXPECT_EQ(udp.m_nSendPageId, 42);
    }
}

TEST_F(PageTransfer, TwoRowPagesCarryNoChecksums)
{
    // 384 nozzle bits in two rows make 24 bytes per row and line. 2532 lines split evenly into two
    // packets of 1266 lines, each 32 + 48 x 1266 = 60800 bytes.
    const Rows rows(2532 * 24);
    ASSERT_EQ(udp.OnSendDataGen4(9, rows.row[0].data(), rows.row[1].data(), 2532, 384, 300), 0);
    const Bytes start = Requests(BoardCmd_StartData).at(0);
    EXPECT_EQ(GetBE16(&start[6]), 2u);
    EXPECT_EQ(start[9], 1);
    // Bytes 18 to 26 hold the fire position, the pass flag and the eye delay, which this kind of
    // page does not pass and which must stay 0.
    EXPECT_TRUE(std::all_of(start.begin() + 18, start.end(), [](uint8_t b) { return b == 0; }));
    const std::vector<Bytes> packets = Requests(BoardCmd_TransmissionData);
    ASSERT_EQ(packets.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(packets[k].size(), 32u + 48 * 1266);
        EXPECT_TRUE(std::equal(packets[k].begin() + 32, packets[k].begin() + 32 + 24 * 1266,
                               rows.row[0].begin() + static_cast<long>(k * 24 * 1266)));
        EXPECT_TRUE(std::equal(packets[k].begin() + 32 + 24 * 1266, packets[k].end(),
                               rows.row[1].begin() + static_cast<long>(k * 24 * 1266)));
    }
    const Bytes end = Requests(BoardCmd_EndData).at(0);
    // Byte 6 is 0xAA only when row sums follow; here both it and the four sum fields stay 0.
    EXPECT_EQ(end[6], 0x00);
    EXPECT_TRUE(std::all_of(end.begin() + 7, end.begin() + 23, [](uint8_t b) { return b == 0; }));
}

TEST_F(PageTransfer, AnEmptyPageIsAnnouncedAndClosed)
{
    const Rows rows(0);
    ASSERT_EQ(SendGen5(3, rows, 0), 0);
    EXPECT_EQ(board.codes(), (Bytes{BoardCmd_StartData, BoardCmd_EndData}));
    EXPECT_EQ(GetBE16(&Requests(BoardCmd_StartData).at(0)[6]), 0u);
}

TEST_F(PageTransfer, PacketsThatWouldNotFitOneDatagramFailThePage)
{
    // 1400 nozzle bits: 175 bytes a line, 380 lines a packet: 66532 bytes.
    const Rows rows(400 * 44);
    // The size check comes before any traffic, so the board does not even see a StartData.
    EXPECT_EQ(SendGen5(4, rows, 400, false, 1400), -1);
    EXPECT_TRUE(board.requests().empty());
    EXPECT_EQ(log.count("do not fit one datagram per packet"), 1u);
    // The literal is split before the 4 because a hex escape takes in every hex digit that follows
    // it. The log is matched byte for byte, so these bytes must not be re-encoded.
    EXPECT_EQ(log.count("OnSendDataGen5_New(), \xb7\xa2\xcb\xcd\xb5\xda" "4\xd2\xb3\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc("),
              1u);
    EXPECT_EQ(udp.m_nSendPageId, 5) << "no page was handed over";
    // The widest that fits: 1380 bits, 172 bytes a line, 65392-byte datagrams.
    const Rows wide(400 * 43);
    EXPECT_EQ(SendGen5(5, wide, 400, false, 1380), 0);
    EXPECT_EQ(Requests(BoardCmd_TransmissionData).at(0).size(), 32u + 172 * 380);
}

TEST_F(PageTransfer, StepsRepeatUntilTheBoardTakesThem)
{
    // First StartData answered with another label, first packet with the previous
    // packet's number, the next with busy 2; EndData busy 2 counts as taken.
    std::atomic<int> nStarts{0};
    // The script runs on the board's thread, hence the atomic counters.
    std::atomic<int> nPackets{0};
    board.setScript([&](const Bytes& request) -> std::vector<Datagram> {
        Bytes reply = Acknowledge(request);
        // The command is tested first, so the counter moves only on a StartData and exactly the
        // first one gets label 41 instead of 42.
        if (request[1] == BoardCmd_StartData && nStarts++ == 0)
            PutBE32(&reply[2], 41);
        if (request[1] == BoardCmd_TransmissionData) {
            const int n = nPackets++;
            if (n == 0)
                PutBE16(&reply[6], 0);
            if (n == 1)
                reply[109] = 2;
        }
        if (request[1] == BoardCmd_EndData)
            reply[109] = 2;
        return {Datagram{reply}};
    });
    const Rows rows(10 * 40);
    ASSERT_EQ(SendGen5(42, rows, 10), 0);
    // Three packet requests for a one-packet page: wrong number, busy 2, then accepted.
    EXPECT_EQ(board.codes(), (Bytes{BoardCmd_StartData, BoardCmd_StartData, BoardCmd_TransmissionData,
                                    BoardCmd_TransmissionData, BoardCmd_TransmissionData, BoardCmd_EndData}));
    EXPECT_EQ(log.count("OnStartData(" + boardAddress + ", nPageIndex=42), Failed!!! RetryCnt=0"), 1u);
    EXPECT_EQ(log.count("OnEndData(" + boardAddress + ", nPagelable=42), Finished, RetryCnt=0"), 1u);
}

TEST_F(PageTransfer, EndDataRepeatsWhileTheBoardAnswersBusyOne)
{
    std::atomic<int> nEnds{0};
    board.setScript([&](const Bytes& request) -> std::vector<Datagram> {
        // The first two EndData requests are answered with busy 1 and the third with 0, which
        // gives three requests and a retry count of 2 in the log.
        const bool bBusy = request[1] == BoardCmd_EndData && nEnds++ < 2;
        return {Datagram{Acknowledge(request, bBusy ? 1 : 0)}};
    });
    const Rows rows(40);
    ASSERT_EQ(SendGen5(8, rows, 1), 0);
    EXPECT_EQ(board.count(BoardCmd_EndData), 3u);
    EXPECT_EQ(log.count("OnEndData(" + boardAddress + ", nPagelable=8), Finished, RetryCnt=2"), 1u);
}

TEST_F(PageTransfer, AStoppedLinkSendsNoStartAndEveryOtherStepOnce)
{
    board.setScript([](const Bytes& request) -> std::vector<Datagram> {
        return {Datagram{Acknowledge(request, 1)}};  // busy forever
    });
    udp.m_bStop = 1;
    const Rows rows(800 * 40);
    // 800 lines make packets of 380, 380 and 40 lines. Busy 1 would normally bring a repeat, but
    // with the stop flag set each step is sent once and the page still returns 0 and is recorded
    // as sent.
    EXPECT_EQ(SendGen5(6, rows, 800), 0);
    EXPECT_EQ(board.codes(), (Bytes{BoardCmd_TransmissionData, BoardCmd_TransmissionData,
                                    BoardCmd_TransmissionData, BoardCmd_EndData}));
    EXPECT_EQ(udp.m_nSendPageId, 6);
}

TEST_F(PageTransfer, AFailedPacketSkipsTheEndAndIsReported)
{
    // The board stops answering packets; an abort sets the stop flag meanwhile.
    board.setScript([](const Bytes& request) -> std::vector<Datagram> {
        if (request[1] == BoardCmd_TransmissionData)
            return {};
        return {Datagram{Acknowledge(request)}};
    });
    platform::Thread abort;
    // The send blocks the test body, so the stop flag has to be raised from a second thread.
    abort.start([&] {
        platform::sleepMs(300);
        udp.m_bStop = 1;
    });
    const Rows rows(40);
    EXPECT_EQ(SendGen5(12, rows, 1), -1);
    abort.join();
    EXPECT_EQ(board.count(BoardCmd_EndData), 0u);
    // StartData was acknowledged, so the page id moves to 12 even though the page failed; a failed
    // StartData leaves the old id in place.
    EXPECT_EQ(udp.m_nSendPageId, 12);
    EXPECT_EQ(log.count("Cudp::OnSendDataGen5_New(" + boardAddress + ") leave"), 1u);
    EXPECT_EQ(log.count("result is -1, nPageIndex=12"), 1u);
    EXPECT_EQ(log.count("OnSendDataGen5_New(), \xb7\xa2\xcb\xcd\xb5\xda" "12"), 1u);
}

TEST_F(PageTransfer, AFailedStartReturnsAtOnce)
{
    board.setScript([](const Bytes&) -> std::vector<Datagram> { return {}; });
    platform::Thread abort;
    abort.start([&] {
        platform::sleepMs(300);
        udp.m_bStop = 1;
    });
    const Rows rows(40);
    EXPECT_EQ(SendGen5(13, rows, 1), -1);
    abort.join();
    EXPECT_EQ(board.count(BoardCmd_TransmissionData), 0u);
    EXPECT_EQ(udp.m_nSendPageId, 5);
    // This early return does not reach the closing log line that a failed packet still writes.
    EXPECT_EQ(log.count(") leave"), 0u);
}

TEST_F(PageTransfer, TheFirstPageWaitsForABusyBoard)
{
    std::atomic<int> nQueries{0};
    board.setScript([&](const Bytes& request) -> std::vector<Datagram> {
        const bool bBusy = request[1] == BoardCmd_QueryStatus && nQueries++ < 3;
        return {Datagram{Acknowledge(request, bBusy ? 1 : 0)}};
    });
    BoardReply reply;
    // Uses up the first busy answer and puts the busy flag into the cached status that the send
    // then finds.
    ASSERT_EQ(udp.OnQueryStatus(reply), 0);
    ASSERT_EQ(udp.GetStatus().bBoardBusy, 1);
    // Page id 1 marks the first page of a job, the case in which the send polls a busy board
    // before StartData.
    udp.m_nSendPageId = 1;
    const Rows rows(40);
    ASSERT_EQ(SendGen5(1, rows, 1), 0);
    // One query comes from the test and three from the send: two answered busy, the last one free.
    EXPECT_EQ(board.codes(), (Bytes{BoardCmd_QueryStatus, BoardCmd_QueryStatus, BoardCmd_QueryStatus,
                                    BoardCmd_QueryStatus, BoardCmd_StartData, BoardCmd_TransmissionData,
                                    BoardCmd_EndData}));
}

TEST(RowChecksum, EveryLengthAndAlignmentSumsLikeAPlainLoop)
{
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(255 - i * 13);
    // Forty start offsets move the data through the alignments that a sum working on blocks of
    // bytes would treat differently.
    for (size_t nFrom = 0; nFrom < 40; ++nFrom) {
        uint32_t expected = 0;
        for (size_t nLength = 0; nFrom + nLength <= data.size(); ++nLength) {
            ASSERT_EQ(ByteSum(data.data() + nFrom, nLength), expected) << nFrom << " + " << nLength;
            // Adds the next byte after the check, so expected always matches the length at the top
            // of the loop: 0, 255, then 255 + 242 = 497 from offset 0. The condition keeps the
            // last round from reading past the buffer.
            if (nFrom + nLength < data.size())
                expected += data[nFrom + nLength];
        }
    }
}

}  // namespace
