// A board server on a real loopback socket: replies go back to the sender,
// requests are recorded, settings are kept, and every fault does what it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/BoardServer.h"
#include "tests/emulator/RequestBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using emulator::BoardServer;
using emulator::Disposition;
using emulator::FaultPlan;
using emutest::be32At;
using emutest::Pc;
using emutest::Request;

// Shared by the tests as a neutral request: it carries no settings, so it can be repeated freely
// to see whether the board answers.
const Request kQuery(0x04, 1024);

// Each test gets a new fixture, so faults, recorded requests and counters do not carry over. The
// board and the PC side use separate loopback addresses.
class BoardServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        board = std::make_unique<BoardServer>(testsupport::loopbackAddress(2));
        // A fatal failure in `SetUp` makes gtest skip the test body, so the tests can use the
        // board's endpoint without checking that it started.
        ASSERT_TRUE(board->start()) << board->error();
        ASSERT_TRUE(pc.ok);
    }
    // Answered replies to count queries (each waited for at most waitMs).
    int answeredOf(int count, uint32_t waitMs = 150) {
        // Queries go out one after another, and each unanswered one costs the full `waitMs`. Keep
        // the count small in tests that drop many.
        int answered = 0;
        for (int i = 0; i < count; ++i)
            if (pc.exchange(kQuery.bytes, board->endpoint(), waitMs)) ++answered;
        return answered;
    }

    Pc pc{testsupport::loopbackAddress(1)};
    std::unique_ptr<BoardServer> board;
};

TEST_F(BoardServerTest, RepliesToTheSenderAndRecordsEveryRequest) {
    const Request connect = Request(0x01, 1024).be16(2, pc.port);
    const auto reply = pc.exchange(connect.bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 0x01);
    EXPECT_EQ(reply->size(), 381u);
    // The reply must come from the port the request was sent to, or a PC that checks the sender
    // would not accept it.
    EXPECT_EQ(pc.from.port, board->endpoint().port);
    EXPECT_EQ(board->settings().connectPort, pc.port);

    ASSERT_TRUE(pc.exchange(Request(0x0A, 2048).be16(3, 9).bytes, board->endpoint()));
    // Ten bytes is the wrong length for a query. No reply is sent, so the exchange runs out its
    // 200 ms and returns nothing.
    ASSERT_TRUE(pc.exchange(Request(0x04, 10).bytes, board->endpoint(), 200) == std::nullopt) << "refused";

    const auto requests = board->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, 0x01);
    EXPECT_EQ(requests[0].bytes, connect.bytes);
    EXPECT_EQ(requests[0].from.port, pc.port);
    EXPECT_EQ(requests[1].code, 0x0A);
    EXPECT_EQ(requests[2].disposition, Disposition::Refused);
    // The problem text names the command, so a refusal in the log can be traced to its request.
    EXPECT_NE(requests[2].problem.find("QueryStatus"), std::string::npos);
    EXPECT_EQ(board->requests(0x0A).size(), 1u);
    EXPECT_EQ(board->settings().blackLabel->maxNum, 9);
    const auto counters = board->counters();
    EXPECT_EQ(counters.received, 3u);
    EXPECT_EQ(counters.answered, 2u);
    EXPECT_EQ(counters.refused, 1u);

    board->clearRequests();
    EXPECT_TRUE(board->requests().empty());
    // Sent without waiting for a reply. The board handles it in its own time, so the test has to
    // wait for the record instead of reading it at once.
    pc.send(kQuery.bytes, board->endpoint());
    EXPECT_TRUE(board->waitForRequests(1, 2000));
}

TEST_F(BoardServerTest, LargestPageDatagramIsTaken) {
    // 65507 is the most one IPv4 datagram carries.
    Request packet(0x09, 65507);
    packet.be16(2, 1).u8(4, 0x9A).u8(9, 0xCD).be32(10, 3);
    uint32_t sum = 0;
    // The inner assignment yields the stored byte, so the sum adds the value after it is cut to 8
    // bits: at 37 the product 259 is stored and added as 3. Starting at 32 keeps the header out of
    // the sum.
    for (size_t i = 32; i < packet.bytes.size(); ++i) sum += packet.bytes[i] = uint8_t(i * 7);
    packet.be32(5, sum);
    const auto reply = pc.exchange(packet.bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ(emutest::be16At(*reply, 6), 1);
    EXPECT_EQ(board->requests(0x09).back().bytes.size(), 65507u);
    // Only the record is shortened. The datagram is still received whole and answered.
    board->setRecordPageData(false);
    ASSERT_TRUE(pc.exchange(packet.bytes, board->endpoint()));
    EXPECT_EQ(board->requests(0x09).back().bytes.size(), 32u) << "the header only";
}

TEST_F(BoardServerTest, DropShareLosesThatShareOfRequests) {
    struct Case {
        double share;
        int answered;
    };
    // The counts are exact, so the loss must follow a fixed pattern and not chance: of 8 queries a
    // share of 0.25 loses 2 and leaves 6. The share of 1.0 comes last because the check after the
    // loop expects the latest request to be dropped.
    for (const Case c : {Case{0.5, 4}, Case{0.25, 6}, Case{1.0, 0}}) {
        SCOPED_TRACE(c.share);
        FaultPlan faults;
        faults.dropShare = c.share;
        board->setFaults(faults);
        board->clearRequests();
        EXPECT_EQ(answeredOf(8), c.answered);
    }
    EXPECT_GT(board->counters().dropped, 0u);
    EXPECT_EQ(board->requests().back().disposition, Disposition::Dropped) << "a lost request is still recorded";
    EXPECT_FALSE(board->settings().connectPort);
}

TEST_F(BoardServerTest, ReplyCodeAndFaultFramesBendTheReply) {
    FaultPlan faults;
    faults.replyCode = 0x55;
    board->setFaults(faults);
    auto reply = pc.exchange(kQuery.bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 0x55);
    EXPECT_EQ(reply->size(), 381u);

    // Clears the reply code, so the fault frame is tested by itself.
    faults = {};
    faults.faultFrame = FaultPlan::FaultFrame::Instead;
    board->setFaults(faults);
    reply = pc.exchange(Request(0x08, 27).be32(2, 0x01020304).u8(9, 1).bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 8u);
    // The frame starts like the normal reply, with marker, code and the echoed page label, and
    // ends after two more bytes.
    EXPECT_EQ(*reply, (std::vector<uint8_t>{0x0E, 0x08, 1, 2, 3, 4, 0, 0}));

    faults.replyCode = 0x44;
    faults.faultFrame = FaultPlan::FaultFrame::AfterReply;
    board->setFaults(faults);
    reply = pc.exchange(kQuery.bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 381u);
    EXPECT_EQ((*reply)[1], 0x44);
    // Nothing is sent here: this is the second datagram caused by the one query above.
    const auto frame = pc.receive();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 8u);
    EXPECT_EQ((*frame)[1], 0x04) << "the frame after a wrong reply carries the request's code";

    faults = {};
    faults.faultFrame = FaultPlan::FaultFrame::Instead;
    board->setFaults(faults);
    reply = pc.exchange(Request(0xA8, 1024).bytes, board->endpoint());  // an empty log reply is 6 bytes long
    ASSERT_TRUE(reply);
    // The normal reply has only 6 bytes, so the frame has to be filled with zeros up to 8 instead
    // of reading past its end.
    EXPECT_EQ(*reply, (std::vector<uint8_t>{0x0E, 0xA8, 0, 0, 0, 0, 0, 0}));
}

TEST_F(BoardServerTest, FaultsMayTouchOneCommandOnly) {
    FaultPlan faults;
    faults.dropShare = 1.0;
    board->setFaults(faults, 0x03);
    EXPECT_EQ(answeredOf(3), 3) << "status queries are answered";
    EXPECT_FALSE(pc.exchange(Request(0x03, 2048).bytes, board->endpoint(), 200)) << "the calibration is lost";
    // The drop has to be switched off, or no reply would arrive to show the wrong code.
    faults.dropShare = 0.0;
    faults.replyCode = 0x55;
    board->setFaults(faults, 0x03);
    const auto reply = pc.exchange(Request(0x03, 2048).bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[1], 0x55);
    EXPECT_EQ(answeredOf(1), 1);
}

TEST_F(BoardServerTest, DelayedReplyArrivesLate) {
    FaultPlan faults;
    faults.delayMs = 300;
    board->setFaults(faults);
    // Sending and receiving are separate so that one reply can be waited for twice: 50 ms falls
    // inside the 300 ms delay, 3000 ms well beyond it.
    pc.send(kQuery.bytes, board->endpoint());
    EXPECT_FALSE(pc.receive(50)) << "not within the first 50 ms";
    EXPECT_TRUE(pc.receive(3000));
}

TEST_F(BoardServerTest, SilenceSwallowsRequestsForItsTimeOnly) {
    board->silenceFor(400);
    EXPECT_FALSE(pc.exchange(kQuery.bytes, board->endpoint(), 100));
    EXPECT_EQ(board->requests().back().disposition, Disposition::Silenced);
    // Sleeps the full 400 ms although part of the silence has already passed, so the next query is
    // sure to fall after it.
    platform::sleepMs(400);
    EXPECT_TRUE(pc.exchange(kQuery.bytes, board->endpoint()));

    // The second argument puts off the start by 5000 ms, so a query sent now is still answered.
    board->silenceFor(300, 5000);  // later
    EXPECT_TRUE(pc.exchange(kQuery.bytes, board->endpoint()));
}

TEST_F(BoardServerTest, ReportedErrorCodeSelfCheckAndLogFollowTheApi) {
    board->setErrorCode(1008);
    board->setSelfCheckFault(emulator::SelfCheck::Ddr, true);
    board->appendLog("board says hi");
    board->updateStatus([](emulator::BoardStatus& s) { s.elecEyeRecTimes = 42; });
    auto reply = pc.exchange(kQuery.bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ(be32At(*reply, 160), 1008u);
    // The self-check bytes start at 26, which puts this fault, third in the row, at 28.
    EXPECT_EQ((*reply)[28], 1);
    EXPECT_EQ(be32At(*reply, 152), 42u);
    EXPECT_EQ(emutest::be16At(*reply, 304), 0x0020);
    reply = pc.exchange(Request(0xA8, 1024).bytes, board->endpoint());
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(reply->begin() + 6, reply->end()), "board says hi");
    // Reading the log over the network empties it on the board as well.
    EXPECT_TRUE(board->pendingLog().empty());
}

TEST_F(BoardServerTest, RequestLogKeepsTheNewest) {
    board->setRequestLogLimit(2);
    for (uint16_t port : {uint16_t{1}, uint16_t{2}, uint16_t{3}}) ASSERT_TRUE(pc.exchange(Request(0x01, 1024).be16(2, port).bytes, board->endpoint()));
    const auto requests = board->requests();
    ASSERT_EQ(requests.size(), 2u);
    // The port is big-endian at 2, so its low byte is at 3. Ports 2 and 3 remain, and the oldest
    // request was discarded.
    EXPECT_EQ(requests[0].bytes[3], 2);
    EXPECT_EQ(requests[1].bytes[3], 3);
    // The counter covers the discarded request too, since the limit applies only to the record.
    EXPECT_EQ(board->counters().received, 3u);
}

TEST_F(BoardServerTest, StopJoinsAndFreesThePort) {
    // Taken before the stop, so that the next server can be given exactly the same address and
    // port.
    const platform::UdpEndpoint endpoint = board->endpoint();
    board->stop();
    EXPECT_FALSE(board->running());
    BoardServer again(endpoint);
    EXPECT_TRUE(again.start()) << again.error();
    EXPECT_TRUE(pc.exchange(kQuery.bytes, again.endpoint()));
    // `again` still holds the port, so this start must fail and report it through `error()`.
    BoardServer clash(endpoint);
    EXPECT_FALSE(clash.start());
    EXPECT_FALSE(clash.error().empty());
    // An address with only three parts is accepted by the constructor; the failure shows up in
    // `start()`.
    BoardServer nowhere("127.0.0");
    EXPECT_FALSE(nowhere.start());
    EXPECT_FALSE(nowhere.error().empty());
}

}  // namespace
