// Prepared pages sent to an emulated board of each family: the board takes
// them without a fault and decodes them back into the image the host drew
// (mirrored where the head mirrors).
#include <gtest/gtest.h>

#include <random>

#include "emulator/BoardServer.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImagePreparation.h"
#include "tests/support/TestSupport.h"

namespace {

// The two ports lie in a range of their own for this file; the board listens on the first and the
// host link opens on the second.
constexpr uint16_t kBoardPort = 6300;
constexpr uint16_t kPcPort = 7300;

// Reads one pixel of a packed plane, 0 or 1 at one bit and 0 to 3 at two bits. The leftmost pixel
// sits in the highest bits of its byte: at one bit, column 10 is byte 1 shifted right by 5; at two
// bits, column 5 is byte 1 shifted right by 4.
unsigned PixelOf(const std::vector<uint8_t>& plane, int nBytePerLines, int nBits, size_t line, size_t column)
{
    const uint8_t* p = plane.data() + line * static_cast<size_t>(nBytePerLines);
    if (nBits == 1)
        return (p[column / 8] >> (7 - column % 8)) & 1u;
    return (p[column / 4] >> (6 - 2 * (column % 4))) & 3u;
}

TEST(PageToBoard, BoardsDecodeThePreparedPagesIntoTheHostsImage)
{
    testsupport::TempDir dir;
    struct Case {
        int32_t nType;
        int nBits;
        int nWidth;
        bool bMirror;
    };
    const Case cases[] = {
        {PrintHeadType_Gen5, 1, 1001, false}, {PrintHeadType_Gen5, 2, 400, true},
        {PrintHeadType_GH2220, 1, 1300, true}, {PrintHeadType_Gen4, 1, 20, false},
        {PrintHeadType_Gen5I, 1, 390, true},
    };
    // The fixed seed gives the same page bytes on every run, so a failure can be repeated. The
    // generator is not reseeded between cases, so the result of a case depends on the ones before
    // it.
    std::mt19937 random(5);
    for (const Case& c : cases) {
        const std::string name = "type " + std::to_string(c.nType) + ", bits " + std::to_string(c.nBits);
        const std::string boardAddress = testsupport::loopbackAddress(2);
        platform::UdpEndpoint local{0, kBoardPort};
        ASSERT_TRUE(platform::parseIPv4(boardAddress, local.address));
        emulator::BoardIdentity identity;
        identity.family = static_cast<emulator::HeadFamily>(c.nType);
        // Server and link live for one pass of the loop. Both are destroyed before the next case
        // opens the same two ports.
        emulator::BoardServer server(local, identity);
        ASSERT_TRUE(server.start()) << server.error();
        Cudp link;
        ASSERT_TRUE(link.Open(testsupport::loopbackAddress(1), kPcPort, boardAddress, kBoardPort, 0));
        link.m_nSendPageId = 1;

        const uint32_t nLines = c.nType == PrintHeadType_Gen5 ? 1280 : c.nType == PrintHeadType_Gen5I ? 640 : 384;
        PageImage page;
        page.nPrintHeadType = c.nType;
        page.nBitsPerPixel = static_cast<uint8_t>(c.nBits);
        page.nWidth = c.nWidth;
        page.nHeight = static_cast<int32_t>(nLines);
        page.nNozzleLines = nLines;
        // The row length is rounded up to whole bytes and then made one byte longer: 1001 columns
        // at one bit take 126 bytes, so the stride is 127. Code that worked out the stride from
        // the width would read shifted rows and fail the comparison.
        page.nBytePerLines = (c.nWidth * c.nBits + 7) / 8 + 1;
        page.nDataSize = nLines * static_cast<uint32_t>(page.nBytePerLines);
        page.nPagelable = 1;
        std::vector<uint8_t> planes[2];
        for (auto& plane : planes) {
            plane.resize(page.nDataSize);
            for (auto& byte : plane)
                byte = static_cast<uint8_t>(random());
        }
        // The page takes the addresses of the plane buffers, so the vectors must keep their
        // storage until the send returns.
        page.pData = planes[0].data();
        page.pHeadData_LineBD = planes[1].data();
        HeadPrepSettings head;
        head.Xdpi = 600;
        head.XMirrorSwathe = c.bMirror;

        const auto send = c.nType == PrintHeadType_Gen5    ? &ProcessAndSendDataToHead_Gen5_New
                          : c.nType == PrintHeadType_Gen5I ? &ProcessAndSendDataToHead_Gen5I
                                                           : &ProcessAndSendDataToHead_Gen4;
        ASSERT_EQ(send(page, head, link), 0) << name;
        EXPECT_EQ(link.m_nSendPageId, 1);

        const emulator::PagePathState path = server.pagePath();
        EXPECT_EQ(path.counters.received, 1u) << name;
        EXPECT_TRUE(path.faults.empty()) << name << ": " << (path.faults.empty() ? "" : path.faults[0].text);
        const std::vector<emulator::DecodedPage> held = server.heldPages();
        ASSERT_EQ(held.size(), 1u) << name;
        const emulator::DecodedPage& got = held[0];
        ASSERT_EQ(got.columns, static_cast<size_t>(c.nWidth)) << name;
        // Only Gen5I carries the second plane to the board. The other types get one filled as
        // well, but it is not compared.
        ASSERT_EQ(got.planes.size(), c.nType == PrintHeadType_Gen5I ? 2u : 1u) << name;
        // Differences are counted, so a wrong page gives one failure with a total and not one for
        // each pixel.
        size_t nDifferent = 0;
        for (size_t p = 0; p < got.planes.size(); ++p)
            for (size_t line = 0; line < nLines; ++line)
                for (size_t col = 0; col < got.columns; ++col) {
                    // With mirroring, decoded column 0 of a 400 column page must equal source
                    // column 399.
                    const size_t source = c.bMirror ? got.columns - 1 - col : col;
                    nDifferent += got.pixel(p, line, col) !=
                                  PixelOf(planes[p], page.nBytePerLines, c.nBits, line, source);
                }
        EXPECT_EQ(nDifferent, 0u) << name;
        EXPECT_EQ(server.counters().refused, 0u) << name;
    }
}

}  // namespace
