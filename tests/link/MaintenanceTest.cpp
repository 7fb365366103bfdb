// Spitting and the head status document against emulated boards.
#include "printport/link/Maintenance.h"

#include <gtest/gtest.h>

#include "emulator/BoardServer.h"
#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"
#include "printport/link/HeadStatusDocument.h"
#include "tests/link/LinkTestSupport.h"

namespace {

constexpr uint16_t kBoardPort = 6300;
constexpr uint16_t kPcPort = 7300;

// Heads on their own emulated boards, with open links (no configuration sent).
class EmulatedHeads : public ::testing::Test {
protected:
    void AddHead(int8_t nColorPane, bool bLink = true)
    {
        // The count before the push numbers the head, its address and its PC port, so head i
        // always faces boards[i]. The third head gets n = 2: name Head2, address argument 12 and
        // PC port 7302.
        const int n = static_cast<int>(param.m_PrintHeaders.size());
        const std::string strBoard = testsupport::loopbackAddress(10 + n);
        auto server = std::make_unique<emulator::BoardServer>(strBoard, kBoardPort);
        ASSERT_TRUE(server->start()) << server->error();
        auto pHead = std::make_unique<PrintHeader>();
        pHead->Name = "Head" + std::to_string(n);
        pHead->ColorPane = nColorPane;
        pHead->m_NetParam = {testsupport::loopbackAddress(1), kPcPort + n, strBoard, kBoardPort};
        // A head without a link still gets a running board, so a test can prove that nothing was
        // sent to it.
        if (bLink) {
            pHead->pUdp = MakeCudp();
            ASSERT_TRUE(pHead->pUdp->Open(pHead->m_NetParam.LocalAddress, static_cast<uint16_t>(kPcPort + n),
                                          strBoard, kBoardPort, 0));
        }
        param.m_PrintHeaders.push_back(std::move(pHead));
        boards.push_back(std::move(server));
    }
    emulator::BoardServer& Board(size_t i) { return *boards[i]; }
    size_t Spits(size_t i) { return Board(i).requests(BoardCmd_Spit).size(); }

    // Declared first and therefore destroyed last: the log stays open until the boards and the
    // links are gone.
    linktest::LogCapture log;
    CParamData param;
    std::vector<std::unique_ptr<emulator::BoardServer>> boards;
};

TEST(SpitDropCount, SinglePrecisionProductTruncated)
{
    struct Case {
        int32_t nFrequency;
        float fSeconds;
        int32_t nDrops;
    };
    // The product is formed in single precision and cut toward zero, so -7 x 0.5 = -3.5 gives -3.
    // The last row exceeds 32 bits: 6000000000 - 4294967296 leaves 1705032704.
    const Case cases[] = {
        {1000, 0.5f, 500},
        {3, 0.7f, 2},  // 2.1 in single precision
        {1000, 0.0f, 0},
        {135000, 10.0f, 1350000},
        {16777217, 1.0f, 16777216},  // the frequency itself is rounded to single precision
        {1000, -0.5f, -500},
        {-7, 0.5f, -3},
        {2000000000, 3.0f, static_cast<int32_t>(6000000000LL & 0xFFFFFFFF)},  // the low 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nFrequency) + " Hz, " + std::to_string(c.fSeconds) + " s");
        EXPECT_EQ(SpitDropCount(c.nFrequency, c.fSeconds), c.nDrops);
    }
}

TEST_F(EmulatedHeads, SpitByColourPlaneReachesTheHeadsOfThatPlane)
{
    AddHead(0);
    AddHead(2);
    AddHead(2, false);
    AddHead(-1);
    struct Case {
        int32_t nColour;
        std::vector<size_t> spat;
    };
    // Colour -1 selects every linked head, whatever its plane; board 2 shares plane 2 but has no
    // link and stays silent. The value 255 must match nothing, although narrowed to eight bits it
    // would equal the -1 of the last head.
    const Case cases[] = {{-1, {0, 1, 3}}, {2, {1}}, {0, {0}}, {-1 + 256, {}}, {5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nColour);
        for (auto& board : boards)
            board->clearRequests();
        EXPECT_EQ(SpitByColourPlane(param, 1000, 500, c.nColour), 0);
        for (size_t i = 0; i < boards.size(); ++i) {
            const bool bSpat = std::find(c.spat.begin(), c.spat.end(), i) != c.spat.end();
            EXPECT_EQ(Spits(i), bSpat ? 1u : 0u) << "board " << i;
        }
    }
    const emulator::BoardSettings s = Board(1).settings();
    ASSERT_TRUE(s.spit);
    EXPECT_EQ(s.spit->frequencyHz, 1000u);
    EXPECT_EQ(s.spit->drops, 500u);
    // The streamed text is evaluated only when the check fails, so at(0) does not touch an empty
    // list in a passing run.
    EXPECT_EQ(Board(1).counters().refused, 0u) << Board(1).counters().firstRefusals.at(0);
}

TEST_F(EmulatedHeads, TheFirstFailingHeadEndsSpitAndStop)
{
    AddHead(0);
    AddHead(0);
    AddHead(0);
    emulator::FaultPlan lost;
    // With every exchange dropped the board still records the requests but the link gets no
    // answer, which is why the attempts can be counted below.
    lost.dropShare = 1.0;
    Board(1).setFaults(lost);

    EXPECT_EQ(SpitByColourPlane(param, 800, 80, -1), -1);
    EXPECT_EQ(Spits(0), 1u);
    EXPECT_EQ(Spits(1), 5u) << "every attempt of the link";
    EXPECT_EQ(Spits(2), 0u) << "heads after the failing one receive nothing";

    EXPECT_EQ(StopSpit(param), -1);
    EXPECT_FALSE(Board(0).settings().spit) << "stopped";
    EXPECT_TRUE(Board(2).requests(BoardCmd_StopSpit).empty());

    Board(1).setFaults({});
    EXPECT_EQ(StopSpit(param), 0);
    // These are totals over both stops: the first gave 1, 5 and 0 requests, the second adds one to
    // each board.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Board(i).requests(BoardCmd_StopSpit).size(), std::vector<size_t>({2, 6, 1})[i]);

    // A missing head or link returns 1, which keeps it apart from the -1 of a head that was tried
    // and did not answer.
    EXPECT_EQ(SpitOneHead(nullptr, 1, 1), 1);
    AddHead(0, false);
    EXPECT_EQ(SpitOneHead(param.m_PrintHeaders[3].get(), 1, 1), 1) << "a head without a link";
    EXPECT_EQ(SpitOneHead(param.m_PrintHeaders[0].get(), 3, SpitDropCount(3, 0.7f)), 0);
    EXPECT_EQ(Board(0).settings().spit->drops, 2u);
}

TEST_F(EmulatedHeads, HeadStatusDocumentFromTheCachedStatus)
{
    AddHead(0);
    AddHead(0, false);
    AddHead(0);
    PrintHeader& head = *param.m_PrintHeaders[0];
    head.Name = "K<1>";
    // Five banks against four reported voltages: bank E has no value of its own and must show
    // 0.000000.
    for (const char* pBank : {"A", "B", "C", "D", "E"}) {
        PrintNozzleBank bank;
        bank.Name = pBank;
        head.Banks.push_back(bank);
    }
    Board(0).updateStatus([](emulator::BoardStatus& s) {
        s.headTemperatureTenths = 253;
        s.bankVoltageMv = {20000, 12345, 1, 65535};
    });
    BoardReply reply;
    // The document is built from the status the link cached, so this query has to come first.
    // Head2 is never queried and therefore shows a temperature of 0.0.
    ASSERT_EQ(head.pUdp->OnQueryStatus(reply), 0);
    head.pUdp->m_nBoardState = BoardState_InJob;
    param.m_PrintHeaders[2]->pUdp->m_nBoardState = BoardState_Lost;

    const std::string strBoard0 = param.m_PrintHeaders[0]->m_NetParam.RemoteAddress;
    const std::string strBoard2 = param.m_PrintHeaders[2]->m_NetParam.RemoteAddress;
    // Head1 has no link and gets no element at all. The name is escaped, 253 tenths become 25.3,
    // and 12345 mV become 12.345000. The states set above appear as the numbers 2 and 3.
    const std::string expected =
        "<PrintController>"
        "<HeadStatus Name=\"K&lt;1&gt;\" HIBName=\"" + strBoard0 +
        "\" HIBTemperature=\"-----\" Status=\"2\" CurrentHeadTemperature=\"25.3\">"
        "<PrintNozzleBank BankName=\"A\" Voltage=\"20.000000\" />"
        "<PrintNozzleBank BankName=\"B\" Voltage=\"12.345000\" />"
        "<PrintNozzleBank BankName=\"C\" Voltage=\"0.001000\" />"
        "<PrintNozzleBank BankName=\"D\" Voltage=\"65.535000\" />"
        "<PrintNozzleBank BankName=\"E\" Voltage=\"0.000000\" />"
        "</HeadStatus>"
        "<HeadStatus Name=\"Head2\" HIBName=\"" + strBoard2 +
        "\" HIBTemperature=\"-----\" Status=\"3\" CurrentHeadTemperature=\"0.0\"></HeadStatus>"
        "</PrintController>";
    EXPECT_EQ(platform::text::wideToUtf8(BuildHeadStatusDocument(param)), expected);

    CParamData empty;
    EXPECT_EQ(BuildHeadStatusDocument(empty), u"<PrintController></PrintController>");
}

}  // namespace
