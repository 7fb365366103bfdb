// Prepared pages sent to an emulated board: what the board receives is the
// page's rows, in whole-line packets, closed with the rows' checksums.
#include <gtest/gtest.h>

#include <random>

#include "emulator/BoardServer.h"
#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImagePreparation.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint16_t kBoardPort = 6300;
constexpr uint16_t kPcPort = 7300;

class PageToBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UdpEndpoint local{0, kBoardPort};
        ASSERT_TRUE(platform::parseIPv4(boardAddress, local.address));
        server = std::make_unique<emulator::BoardServer>(local);
        ASSERT_TRUE(server->start()) << server->error();
        ASSERT_TRUE(link.Open(testsupport::loopbackAddress(1), kPcPort, boardAddress, kBoardPort, 0));
        link.m_nSendPageId = 1;
    }

    testsupport::TempDir dir;
    const std::string boardAddress = testsupport::loopbackAddress(2);
    std::unique_ptr<emulator::BoardServer> server;
    Cudp link;
};

TEST_F(PageToBoard, TheBoardReceivesThePreparedRows)
{
    struct Case {
        int32_t nType;
        int nBits;
        int nWidth;
    };
    const Case cases[] = {
        {PrintHeadType_Gen5, 1, 1001}, {PrintHeadType_Gen5, 2, 400}, {PrintHeadType_GH2220, 1, 1300},
        {PrintHeadType_Gen4, 1, 20},   {PrintHeadType_Gen5I, 1, 390},
    };
    std::mt19937 random(5);
    int32_t nLabel = 0;
    for (const Case& c : cases) {
        const uint32_t nLines = c.nType == PrintHeadType_Gen5 ? 1280 : c.nType == PrintHeadType_Gen5I ? 640 : 384;
        PageImage page;
        page.nPrintHeadType = c.nType;
        page.nBitsPerPixel = static_cast<uint8_t>(c.nBits);
        page.nWidth = c.nWidth;
        page.nHeight = static_cast<int32_t>(nLines);
        page.nNozzleLines = nLines;
        page.nBytePerLines = (c.nWidth * c.nBits + 7) / 8;
        page.nDataSize = nLines * static_cast<uint32_t>(page.nBytePerLines);
        page.nPagelable = ++nLabel;
        std::vector<uint8_t> planes[2];
        for (auto& plane : planes) {
            plane.resize(page.nDataSize);
            for (auto& byte : plane)
                byte = static_cast<uint8_t>(random());
        }
        page.pData = planes[0].data();
        page.pHeadData_LineBD = planes[1].data();
        HeadPrepSettings head;
        head.Xdpi = 600;
        head.XMirrorSwathe = true;

        server->clearRequests();
        const auto send = c.nType == PrintHeadType_Gen5    ? &ProcessAndSendDataToHead_Gen5_New
                          : c.nType == PrintHeadType_Gen5I ? &ProcessAndSendDataToHead_Gen5I
                                                           : &ProcessAndSendDataToHead_Gen4;
        ASSERT_EQ(send(page, head, link), 0) << "type " << c.nType;
        EXPECT_EQ(link.m_nSendPageId, nLabel);

        PreparedRows rows;
        ASSERT_EQ(PreparePageRows(page, head, rows), PrepResult::Prepared);
        // Reassemble each row from the packets the board took.
        std::vector<std::vector<uint8_t>> received(static_cast<size_t>(rows.nRows));
        for (const auto& request : server->requests(BoardCmd_TransmissionData)) {
            const size_t nSegment = (request.bytes.size() - 32) / static_cast<size_t>(rows.nRows);
            for (size_t r = 0; r < received.size(); ++r)
                received[r].insert(received[r].end(), request.bytes.begin() + static_cast<long>(32 + r * nSegment),
                                   request.bytes.begin() + static_cast<long>(32 + (r + 1) * nSegment));
        }
        for (int r = 0; r < rows.nRows; ++r) {
            ASSERT_EQ(received[static_cast<size_t>(r)].size(), rows.Line[r].nBytes) << "type " << c.nType;
            EXPECT_TRUE(std::equal(received[static_cast<size_t>(r)].begin(), received[static_cast<size_t>(r)].end(),
                                   rows.Line[r].data()))
                << "type " << c.nType << ", row " << r;
        }
        const auto ends = server->requests(BoardCmd_EndData);
        ASSERT_EQ(ends.size(), 1u);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(GetBE32(&ends[0].bytes[7 + 4 * r]), rows.nRows == 4 ? rows.LineChecksum[r] : 0u);
    }
    EXPECT_EQ(server->counters().refused, 0u) << (server->counters().firstRefusals.empty()
                                                      ? std::string()
                                                      : server->counters().firstRefusals.front());
}

}  // namespace
