// The exchange of a link against a scripted board on loopback: attempts,
// failure counts, late and foreign datagrams, the rate limit and the board log.
#include <gtest/gtest.h>

#include <memory>

#include "platform/thread.h"
#include "printport/link/Cudp.h"
#include "tests/link/FakeBoard.h"
#include "tests/link/LinkTestSupport.h"

namespace {

using linktest::Bytes;
using linktest::Datagram;
using linktest::FakeBoard;
using linktest::StatusReply;

// Checks how the link sends a request, matches the reply and counts failures, with a scripted
// board at the other end. The fixture opens the link; a test then swaps the board's script, runs
// an exchange and looks at the result, the requests that arrived, the failure counter and the log.
// The counter, the cached status and unread datagrams carry over from one exchange to the next, so
// the order of steps within a test matters. Opening with bad arguments is tested without the
// fixture.
constexpr uint16_t kPcPort = 7001;
constexpr uint16_t kBoardPort = 6001;

std::vector<Datagram> Silent(const Bytes&)
{
    return {};
}

class LinkExchange : public ::testing::Test {
protected:
    // The board is a member and already exists when this runs. A failed open is fatal here, so the
    // test body is then skipped.
    void SetUp() override
    {
        ASSERT_TRUE(udp.Open(pc, kPcPort, boardAddress, kBoardPort, 0));
    }
    // Goes straight to OnUdpSend, because OnQueryStatus may skip a call to limit the rate. With
    // bRetry the link makes up to five attempts, without it one.
    int Query(bool bRetry = true)
    {
        BoardReply reply;
        return udp.OnUdpSend(BuildSimpleRequest(BoardCmd_QueryStatus), reply, 0, bRetry);
    }

    linktest::LogCapture log;
    const std::string pc = testsupport::loopbackAddress(1);
    const std::string boardAddress = testsupport::loopbackAddress(2);
    // Built from boardAddress, so it has to be declared after it: members are initialised in order
    // of declaration.
    FakeBoard board{boardAddress, kBoardPort};
    Cudp udp;
};

TEST(LinkOpen, BadAddressesLeaveAnUnusableLink)
{
    linktest::LogCapture log;
    const std::string pc = testsupport::loopbackAddress(1);
    // Holds the port that the last case asks for.
    platform::UdpSocket holder;
    platform::UdpEndpoint held{0, 7100};
    ASSERT_TRUE(platform::parseIPv4(pc, held.address));
    ASSERT_TRUE(holder.open() && holder.bind(held));

    struct Case {
        const char* name;
        std::string local;
        uint16_t localPort;
        std::string remote;
    } cases[] = {
        {"remote not an address", pc, 7101, "board-1"},
        {"remote out of range", pc, 7102, "300.1.1.1"},
        {"remote too short", pc, 7103, "10.0.0"},
        {"remote empty", pc, 7104, ""},
        {"local not an address", "pc", 7105, "127.0.0.1"},
        {"local not on this machine", "192.0.2.1", 7106, "127.0.0.1"},
        {"local port taken", pc, 7100, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cudp udp;
        EXPECT_FALSE(udp.Open(c.local, c.localPort, c.remote, 6000, 0));
        EXPECT_FALSE(udp.IsOpen());
        BoardReply reply;
        EXPECT_EQ(udp.OnUdpSend(BuildSimpleRequest(BoardCmd_QueryStatus), reply, 0, true), -1);
        EXPECT_EQ(udp.OnQueryStatus(reply), -1);
        // A link that never opened returns -1 without counting a socket failure, so its counter
        // cannot climb towards the 9001 report.
        EXPECT_EQ(udp.m_ErrorCntFromUDPSocket, 0);
        EXPECT_EQ(log.count("OnUdp"), 0u) << "returns at once: no send, no receive";
    }
    EXPECT_EQ(log.count("OnUdp"), 0u);
}

TEST_F(LinkExchange, SilentBoardUsesEveryAttemptAndCountsFailures)
{
    board.setScript(Silent);
    struct Case {
        bool bRetry;
        int sends;
    } cases[] = {{true, 5}, {false, 1}};
    // Runs on across the cases, since nothing resets the link's counter without a matching reply:
    // 5 after the first case, 6 after the second.
    int nExpectedCount = 0;
    for (const Case& c : cases) {
        board.clear();
        EXPECT_EQ(Query(c.bRetry), -1);
        nExpectedCount += c.sends;
        EXPECT_EQ(board.count(BoardCmd_QueryStatus), static_cast<size_t>(c.sends));
        EXPECT_EQ(udp.m_ErrorCntFromUDPSocket, nExpectedCount);
    }
    const std::string recvFail = boardAddress + ": OnUdpRecv(), recvfrom(), nLen=-1, Finish Receive Cmd 0x 4 fail, ";
    EXPECT_EQ(log.count(recvFail), 6u);
    EXPECT_EQ(log.count("OnUdpSend(), Failed, nLen=-1, ReplyCmd=0x 0(ShouldBe 0x 4)"), 6u);
    EXPECT_EQ(log.count("nLen=-1, Recvd Fault Cmd 0x   0, " + boardAddress), 6u);
    EXPECT_EQ(log.count("RetryTimes is 5, getlasterror is "), 1u);
    // The line shows the counter before the current failure is added, so the five attempts log 0
    // to 4 and the single one after them logs 5.
    EXPECT_EQ(log.count("m_ErrorCntFromUDPSocket=4"), 1u);
    EXPECT_EQ(log.count("m_ErrorCntFromUDPSocket=5"), 1u) << "the single attempt after the five";
}

TEST_F(LinkExchange, FailedSendsAreCountedWithoutWaitingForAReply)
{
    // Larger than any IPv4 datagram: every send fails.
    Bytes request = BuildSimpleRequest(BoardCmd_StopSpit);
    request.resize(70000);
    BoardReply reply;
    // A failed send uses up an attempt and adds one to the counter, just like a reply that never
    // comes.
    EXPECT_EQ(udp.OnUdpSend(request, reply, 500, true), -1);
    EXPECT_EQ(udp.m_ErrorCntFromUDPSocket, 5);
    EXPECT_NE(udp.m_dwLastError, 0u);
    EXPECT_EQ(log.count(boardAddress + ": OnUdpSend(), sendto(), Send Cmd 0x 6 fail, time is "), 5u);
    EXPECT_EQ(log.count("OnUdpRecv()"), 0u) << "no delay and no receive after a failed send";
    EXPECT_TRUE(board.requests().empty());
}

TEST_F(LinkExchange, ReplyWithAnotherCodeNeverCompletes)
{
    board.setScript([](const Bytes&) { return std::vector<Datagram>{{StatusReply(0x99)}}; });
    // A start value other than 0 shows both that a wrong code adds nothing and that it does not
    // reset the counter, as a matching reply would.
    udp.m_ErrorCntFromUDPSocket = 3;
    EXPECT_EQ(Query(), -1);
    EXPECT_EQ(board.count(BoardCmd_QueryStatus), 5u);
    EXPECT_EQ(udp.m_ErrorCntFromUDPSocket, 3) << "a wrong code is no socket failure";
    EXPECT_EQ(log.count("OnUdpSend(), Failed, nLen=381, ReplyCmd=0x99(ShouldBe 0x 4)"), 5u);
}

TEST_F(LinkExchange, LateOrDuplicatedReplyIsAMismatchForTheNextExchange)
{
    struct Case {
        const char* name;
        std::vector<Datagram> answer;
        int firstResult;
    } cases[] = {
        {"late", {{StatusReply(BoardCmd_QueryStatus), 250}}, -1},
        {"duplicated", {{StatusReply(BoardCmd_QueryStatus)}, {StatusReply(BoardCmd_QueryStatus), 5}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear();
        board.setScript([answer = c.answer](const Bytes&) { return answer; });
        // One attempt only, so one stray reply is left over. The late one arrives after the link
        // has given up, the duplicate after the link has already accepted the first.
        EXPECT_EQ(Query(false), c.firstResult);
        platform::sleepMs(150);  // the stray reply is now queued on the link's socket
        board.setScript(linktest::EchoReply);
        BoardReply reply;
        // The first receive finds the stray status reply and takes it for the answer to the
        // connect, which costs one attempt.
        EXPECT_EQ(udp.OnConnect(), 0);
        EXPECT_EQ(board.count(BoardCmd_Connect), 2u) << "sent again after the mismatch";
    }
    EXPECT_EQ(log.count("OnUdpSend(), Failed, nLen=381, ReplyCmd=0x 4(ShouldBe 0x 1)"), 2u);
}

TEST_F(LinkExchange, DatagramsFromOtherAddressesAreDropped)
{
    struct Case {
        const char* name;
        std::vector<Datagram> answer;
        int result;
        // The stranger's reply has the right code and still does not count. In the second case a
        // single send is enough, so a dropped datagram does not end the wait: the board's own
        // reply 20 ms later completes the same attempt.
        size_t sends;
    } cases[] = {
        {"only a stranger answers", {{StatusReply(BoardCmd_QueryStatus), 0, true}}, -1, 5},
        {"a stranger before the board",
         {{StatusReply(BoardCmd_QueryStatus), 0, true}, {StatusReply(BoardCmd_QueryStatus), 20}},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.clear();
        board.setScript([answer = c.answer](const Bytes&) { return answer; });
        EXPECT_EQ(Query(), c.result);
        EXPECT_EQ(board.count(BoardCmd_QueryStatus), c.sends);
    }
}

TEST_F(LinkExchange, ShortOversizedAndFaultFrames)
{
    // A full reply fills the cache first; nothing below may overwrite it.
    board.setScript([](const Bytes& request) {
        Bytes reply = StatusReply(request[1]);
        reply[9] = 0x42;  // FirmwareVersion
        return std::vector<Datagram>{{reply}};
    });
    ASSERT_EQ(Query(), 0);

    // Only 8 bytes long, so it carries the code and the page label but ends before the firmware
    // version at byte 9.
    Bytes fault = StatusReply(BoardCmd_StartData, 8);
    fault[5] = 7;  // page label echo
    struct Case {
        const char* name;
        uint8_t command;
        std::vector<Datagram> answer;
        int result;
        uint32_t label;
    } cases[] = {
        {"fault frame after a mismatch", BoardCmd_StartData, {{StatusReply(0x77)}, {fault}}, 0, 7},
        {"short reply", BoardCmd_StartData, {{fault}}, 0, 7},
        {"one byte", BoardCmd_QueryStatus, {{Bytes{0x0E}}}, -1, 0},
        {"longer than the receive buffer", BoardCmd_QueryStatus, {{StatusReply(BoardCmd_QueryStatus, 20000)}}, -1, 0},
        {"empty datagram", BoardCmd_QueryStatus, {{Bytes{}}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.setScript([answer = c.answer](const Bytes&) { return answer; });
        BoardReply reply;
        Bytes request = BuildSimpleRequest(c.command);
        // Retries are off, so the first case can succeed only because the link reads another
        // datagram after the mismatch within the same attempt.
        EXPECT_EQ(udp.OnUdpSend(request, reply, 0, false), c.result);
        if (c.result == 0) {
            EXPECT_EQ(reply.CmdCode, c.command);
            EXPECT_EQ(reply.PageLabelEcho, c.label);
            EXPECT_EQ(reply.FirmwareVersion, 0) << "bytes the frame did not carry read as 0";
        }
        // The short frames complete their exchange and fill the caller's reply, yet the cached
        // status keeps the version from the full reply.
        EXPECT_EQ(udp.GetStatus().FirmwareVersion, 0x42);
        platform::sleepMs(20);
    }
}

TEST_F(LinkExchange, BoardReports9001AfterMoreThan30Failures)
{
    board.setScript([](const Bytes& request) {
        Bytes reply = StatusReply(request[1]);
        reply[163] = 0x21;  // BoardErrorCode
        return std::vector<Datagram>{{reply}};
    });
    ASSERT_EQ(Query(), 0);
    board.setScript(Silent);
    // The limit itself is still tolerated: at 30 the board's own code is returned, and one more
    // failure makes it 9001. A matching reply sets the counter back to 0 and the board's code
    // shows again.
    udp.m_ErrorCntFromUDPSocket = 30;
    EXPECT_EQ(udp.GetBoardErrorCode(), 0x21u);
    EXPECT_EQ(Query(false), -1);
    EXPECT_EQ(udp.m_ErrorCntFromUDPSocket, 31);
    EXPECT_EQ(udp.GetBoardErrorCode(), 9001u);
    board.setScript(linktest::EchoReply);
    EXPECT_EQ(Query(), 0);
    EXPECT_EQ(udp.m_ErrorCntFromUDPSocket, 0);
    EXPECT_EQ(udp.GetBoardErrorCode(), 0u);
}

TEST_F(LinkExchange, StatusQueriesAreRateLimited)
{
    // Far longer than the test runs, so after the first query only the count of skipped calls can
    // let another one out.
    udp.dwRecTimeOut = 60000;
    BoardReply reply;
    // The first query goes out at the latest on the fifth call.
    for (int i = 0; i < 5 && board.count(BoardCmd_QueryStatus) == 0; ++i)
        ASSERT_EQ(udp.OnQueryStatus(reply), 0);
    ASSERT_EQ(board.count(BoardCmd_QueryStatus), 1u);
    for (int i = 0; i < 4; ++i) {
        BoardReply untouched;
        untouched.CmdCode = 0x5A;
        // A skipped call also returns 0 and leaves the reply untouched, so the result alone does
        // not tell a caller that fresh data arrived.
        EXPECT_EQ(udp.OnQueryStatus(untouched), 0);
        EXPECT_EQ(untouched.CmdCode, 0x5A);
        EXPECT_EQ(udp.m_nQuerySkipCount, i + 1);
    }
    EXPECT_EQ(board.count(BoardCmd_QueryStatus), 1u);
    EXPECT_EQ(udp.OnQueryStatus(reply), 0);
    EXPECT_EQ(board.count(BoardCmd_QueryStatus), 2u) << "the fifth skipped call sends";
    EXPECT_EQ(udp.m_nQuerySkipCount, 0);

    // With no interval to wait for, each call sends: the two queries so far plus three make five.
    udp.dwRecTimeOut = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(udp.OnQueryStatus(reply), 0);
    EXPECT_EQ(board.count(BoardCmd_QueryStatus), 5u);

    board.setScript(Silent);
    EXPECT_EQ(udp.OnQueryStatus(reply), -1);
}

TEST_F(LinkExchange, QueryFetchesTheBoardLogWithinTheDatagram)
{
    board.setScript([](const Bytes& request) {
        if (request[1] == BoardCmd_ReadBoardLog) {
            Bytes reply(400, 'x');
            reply[0] = 0x0E;
            reply[1] = BoardCmd_ReadBoardLog;
            // The announced length of 50000 is far more than the datagram holds. After the 6
            // header bytes only 394 of its 400 remain, and just those may reach the log.
            PutBE32(reply.data() + 2, 50000);
            return std::vector<Datagram>{{reply}};
        }
        Bytes reply = StatusReply(request[1]);
        reply[305] = 0x20;  // BoardFlags: log text waiting
        return std::vector<Datagram>{{reply}};
    });
    BoardReply reply;
    EXPECT_EQ(udp.OnQueryStatus(reply), 0);
    EXPECT_EQ(board.codes(), (Bytes{BoardCmd_QueryStatus, BoardCmd_ReadBoardLog}));
    EXPECT_EQ(reply.CmdCode, BoardCmd_QueryStatus) << "the log reply leaves the reply alone";
    EXPECT_EQ(log.count("HeadBoardLog(" + boardAddress + ") " + std::string(394, 'x') + " "), 1u);
}

TEST_F(LinkExchange, StatusLineEveryTwentiethUpdate)
{
    // The first update writes a line and then every twentieth after it: updates 1, 21 and 41 give
    // three lines.
    for (int i = 0; i < 41; ++i)
        ASSERT_EQ(Query(), 0);
    EXPECT_EQ(log.count("BoardIPAddr=" + boardAddress + ", PrintImage=0, "), 3u);
}

}  // namespace
