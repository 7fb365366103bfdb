/*
 * Sends real datagrams between sockets on loopback addresses reserved for this test process, and
 * checks what the receiver learns: length, sender, truncation and timeout. The Pair fixture
 * supplies two bound, non-blocking sockets and their endpoints; data goes out with sendTo and is
 * picked up either by waitReadable followed by receiveFrom, or by receiveWithin, which joins both
 * steps. The remaining tests cover bind errors, closed and moved sockets, and the text form of
 * addresses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/udp.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::UdpEndpoint;
using platform::UdpSocket;

// Builds an address on the test's loopback prefix; port 0 leaves the choice to the system when
// binding. It uses EXPECT because ASSERT needs a function returning void.
UdpEndpoint endpoint(int host, uint16_t port = 0) {
    UdpEndpoint result;
    EXPECT_TRUE(platform::parseIPv4(testsupport::loopbackAddress(host), result.address));
    result.port = port;
    return result;
}

// Two sockets on this process's own loopback addresses.
struct Pair : ::testing::Test {
    void SetUp() override {
        // Each socket is opened, then bound, then made non-blocking; a failure at any step skips
        // the test body.
        for (auto [socket, host] : {std::pair{&pc, 1}, std::pair{&board, 2}}) {
            ASSERT_TRUE(socket->open()) << UdpSocket::lastError();
            ASSERT_TRUE(socket->bind(endpoint(host))) << UdpSocket::lastError();
            ASSERT_TRUE(socket->setNonBlocking(true));
        }
        // The system chose the ports during bind, so the endpoints can only be completed
        // afterwards.
        boardAt = endpoint(2, board.localPort());
        pcAt = endpoint(1, pc.localPort());
        ASSERT_NE(boardAt.port, 0);
    }
    UdpSocket pc;
    UdpSocket board;
    UdpEndpoint boardAt;
    UdpEndpoint pcAt;
};

TEST_F(Pair, DatagramTravelsBothWays) {
    const unsigned char request[] = {0x0E, 0x01, 0x00, 0x10};
    ASSERT_EQ(pc.sendTo(request, sizeof request, boardAt), 4);
    // The socket does not block, so the test waits for arrival first; reading straight after the
    // send could find nothing.
    ASSERT_EQ(board.waitReadable(2000000), UdpSocket::Wait::Readable);
    unsigned char buffer[10240] = {};
    const UdpSocket::Received got = board.receiveFrom(buffer, sizeof buffer);
    EXPECT_EQ(got.length, 4);
    EXPECT_FALSE(got.truncated);
    EXPECT_EQ(got.from.address, pcAt.address);
    EXPECT_EQ(got.from.port, pcAt.port);
    EXPECT_EQ(buffer[1], 0x01);

    // Answers to the sender that receiveFrom reported, which shows that this endpoint is usable as
    // a destination.
    ASSERT_EQ(board.sendTo(buffer, 2, got.from), 2);
    ASSERT_EQ(pc.waitReadable(2000000), UdpSocket::Wait::Readable);
    EXPECT_EQ(pc.receiveFrom(buffer, sizeof buffer).length, 2);
}

TEST_F(Pair, PageSizedDatagramTravels) {
    // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
    // header.
    for (size_t size : {size_t{60000}, size_t{65507}}) {
        std::vector<unsigned char> page(size);
        for (size_t i = 0; i < page.size(); ++i) {
            // Since 7 is odd, the pattern repeats only every 256 bytes, so shifted or exchanged
            // pieces are noticed.
            page[i] = static_cast<unsigned char>(i * 7);
        }
        ASSERT_EQ(pc.sendTo(page.data(), page.size(), boardAt), static_cast<int>(size)) << UdpSocket::lastError();
        ASSERT_EQ(board.waitReadable(2000000), UdpSocket::Wait::Readable);
        std::vector<unsigned char> received(70000);
        const UdpSocket::Received got = board.receiveFrom(received.data(), received.size());
        ASSERT_EQ(got.length, static_cast<int>(size));
        // The buffer is larger than any datagram, so it is cut to the received length before the
        // vectors are compared.
        received.resize(size);
        EXPECT_EQ(received, page);
    }
}

TEST_F(Pair, LongerDatagramThanBufferIsReportedAndConsumed) {
    const std::string longReply(100, 'r');
    ASSERT_EQ(pc.sendTo(longReply.data(), longReply.size(), boardAt), 100);
    ASSERT_EQ(pc.sendTo("next", 4, boardAt), 4);
    ASSERT_EQ(board.waitReadable(2000000), UdpSocket::Wait::Readable);
    char small[8] = {};
    // The first 8 bytes are delivered, but the length is -1, so a caller cannot take the fragment
    // for a whole message. The other 92 bytes are dropped, and the next read gets "next", not the
    // rest.
    const UdpSocket::Received cut = board.receiveFrom(small, sizeof small);
    EXPECT_EQ(cut.length, -1);
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(std::string(small, 8), "rrrrrrrr");
    ASSERT_EQ(board.waitReadable(2000000), UdpSocket::Wait::Readable);
    const UdpSocket::Received next = board.receiveFrom(small, sizeof small);
    EXPECT_EQ(next.length, 4);
    EXPECT_FALSE(next.truncated);
}

TEST_F(Pair, ReceiveWithinTakesEveryQueuedDatagramThenTimesOut) {
    // All three are queued before the first read, so one arrival signal may stand for several
    // datagrams; none may be forgotten.
    for (const std::string& datagram : {std::string("one"), std::string("two"), std::string(100, 'r')}) {
        ASSERT_EQ(pc.sendTo(datagram.data(), datagram.size(), boardAt), static_cast<int>(datagram.size()));
    }
    char small[8] = {};
    for (const char* expected : {"one", "two"}) {
        const UdpSocket::Received got = board.receiveWithin(small, sizeof small, 2000000);
        ASSERT_EQ(got.length, 3);
        EXPECT_EQ(std::string(small, 3), expected);
        EXPECT_EQ(got.from.port, pcAt.port);
    }
    const UdpSocket::Received cut = board.receiveWithin(small, sizeof small, 2000000);
    EXPECT_TRUE(cut.truncated);
    // Truncation and timeout both come with length -1; only the flags tell them apart.
    EXPECT_FALSE(cut.timedOut);
    const UdpSocket::Received none = board.receiveWithin(small, sizeof small, 50000);
    EXPECT_TRUE(none.timedOut);
    EXPECT_EQ(none.length, -1);
}

TEST_F(Pair, ReceiveWithinWakesForALateDatagramAndIgnoresOnesReadBeforeIt) {
    // Read without receiveWithin: its arrival must not be reported again.
    ASSERT_EQ(pc.sendTo("early", 5, boardAt), 5);
    ASSERT_EQ(board.waitReadable(2000000), UdpSocket::Wait::Readable);
    char buffer[16] = {};
    ASSERT_EQ(board.receiveFrom(buffer, sizeof buffer).length, 5);
    // The socket is empty again, so a wake-up left over from "early" must lead to more waiting,
    // not to a failed read.
    const UdpSocket::Received stale = board.receiveWithin(buffer, sizeof buffer, 50000);
    EXPECT_TRUE(stale.timedOut);

    platform::Thread late;
    ASSERT_TRUE(late.start([this] {
        // The delay lets receiveWithin start waiting first, so that it has to be woken by the
        // arrival.
        platform::sleepMs(20);
        pc.sendTo("late", 4, boardAt);
    }));
    const UdpSocket::Received got = board.receiveWithin(buffer, sizeof buffer, 5000000);
    late.join();
    ASSERT_EQ(got.length, 4);
    EXPECT_EQ(std::string(buffer, 4), "late");
}

TEST_F(Pair, SilentPeerTimesOutAndEmptyReceiveFails) {
    EXPECT_EQ(board.waitReadable(50000), UdpSocket::Wait::Timeout);
    EXPECT_EQ(board.waitReadable(0), UdpSocket::Wait::Timeout);
    char buffer[16];
    // Returns at once only because SetUp made the socket non-blocking; otherwise it would wait for
    // a datagram that never comes.
    const UdpSocket::Received none = board.receiveFrom(buffer, sizeof buffer);
    EXPECT_EQ(none.length, -1);
    EXPECT_FALSE(none.truncated);
    EXPECT_NE(UdpSocket::lastError(), 0u);  // would block
}

TEST(Udp, BindFailuresAndClosedSockets) {
    UdpSocket first;
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(first.bind(endpoint(3)));
    UdpSocket second;
    ASSERT_TRUE(second.open());
    EXPECT_FALSE(second.bind(endpoint(3, first.localPort())));  // address in use
    EXPECT_NE(UdpSocket::lastError(), 0u);
    UdpSocket foreign;
    ASSERT_TRUE(foreign.open());
    UdpEndpoint notHere;
    ASSERT_TRUE(platform::parseIPv4("192.0.2.77", notHere.address));  // documentation range, not local
    EXPECT_FALSE(foreign.bind(notHere));

    // Moving hands over the socket and leaves the source closed.
    UdpSocket moved = std::move(first);
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(first.isOpen());
    moved.close();
    EXPECT_FALSE(moved.isOpen());
    // A closed socket answers each call with its failure value (port 0, length -1, Wait::Error)
    // instead of crashing.
    EXPECT_EQ(moved.localPort(), 0);
    EXPECT_EQ(moved.sendTo("x", 1, endpoint(2, 9)), -1);
    EXPECT_EQ(moved.waitReadable(1000), UdpSocket::Wait::Error);
    char buffer[4];
    EXPECT_EQ(moved.receiveFrom(buffer, sizeof buffer).length, -1);
}

TEST(Udp, TestLoopbackPrefixIsClaimedForTheWholeProcess) {
    const std::string prefix = testsupport::loopbackPrefix();
    EXPECT_EQ(testsupport::loopbackPrefix(), prefix);
    // rfind with position 0 looks only at the start of the string, so this tests for a beginning.
    EXPECT_EQ(prefix.rfind("127.", 0), 0u);
    EXPECT_NE(prefix, "127.0.0.");
    // The claim is a socket on host 255 of the prefix: a second process cannot take it.
    uint32_t claimAddress = 0;
    ASSERT_TRUE(platform::parseIPv4(prefix + "255", claimAddress));
    platform::UdpSocket second;
    ASSERT_TRUE(second.open());
    EXPECT_FALSE(second.bind({claimAddress, 65000}));
}

TEST(Udp, ParseAndFormatIPv4) {
    const std::pair<const char*, uint32_t> good[] = {
        {"127.0.0.1", 0x7F000001u}, {"192.168.0.10", 0xC0A8000Au}, {"0.0.0.0", 0u}, {"255.255.255.255", 0xFFFFFFFFu}};
    for (const auto& [text, value] : good) {
        uint32_t parsed = 0;
        EXPECT_TRUE(platform::parseIPv4(text, parsed)) << text;
        EXPECT_EQ(parsed, value) << text;
        EXPECT_EQ(platform::formatIPv4(value), text);
    }
    // Only four plain decimal parts count. Short forms such as "1.2.3" and hex parts, which
    // inet_aton accepts, are refused, and so are blanks at either end.
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "abc", "", " 1.2.3.4", "1.2.3.4 ", "0x7f.0.0.1"}) {
        // A marker value: a failed parse must leave the caller's variable as it was.
        uint32_t parsed = 123;
        EXPECT_FALSE(platform::parseIPv4(bad, parsed)) << bad;
        EXPECT_EQ(parsed, 123u) << bad;
    }
}

}  // namespace
