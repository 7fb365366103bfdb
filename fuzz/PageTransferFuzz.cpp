// A page's round trip: prepared, sent over the real transfer to an emulated
// board of its family on loopback, decoded there; the board's lines must be
// the host's lines after band selection and mirroring. Input: family, bits,
// width, line padding, flags (mirror, band selection), target, left, right,
// then the page's bytes (repeated to fill both planes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/BoardServer.h"
#include "platform/udp.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImagePreparation.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint16_t kBoardPort = 6300;
constexpr uint16_t kPcPort = 7300;

unsigned PixelOf(const uint8_t* pLine, int nBits, size_t column) {
    if (nBits == 1) return (pLine[column / 8] >> (7 - column % 8)) & 1u;
    return (pLine[column / 4] >> (6 - 2 * (column % 4))) & 3u;
}

// The link, opened once on this process's own loopback addresses.
Cudp& Link() {
    static Cudp* const link = [] {
        auto* opened = new Cudp;  // lives as long as the process
        if (!opened->Open(testsupport::loopbackAddress(1), kPcPort, testsupport::loopbackAddress(2), kBoardPort, 0))
            __builtin_trap();
        return opened;
    }();
    return *link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    PageImage page;
    page.nPrintHeadType = 1 + data[0] % 4;
    page.nBitsPerPixel = static_cast<uint8_t>(page.nPrintHeadType == PrintHeadType_Gen5 ? 1 + data[1] % 2 : 1);
    page.nWidth = 1 + (data[2] | data[3] << 8) % 256;  // a few datagrams per page
    page.nBytePerLines = (page.nWidth * page.nBitsPerPixel + 7) / 8 + data[4] % 3;
    page.nNozzleLines = page.nPrintHeadType == PrintHeadType_Gen5 ? 1280 : page.nPrintHeadType == PrintHeadType_Gen5I ? 640 : 384;
    page.nHeight = static_cast<int32_t>(page.nNozzleLines);
    page.nDataSize = static_cast<uint32_t>(page.nBytePerLines * page.nHeight);
    page.nPagelable = 1;
    HeadPrepSettings head;
    head.Xdpi = 600;
    head.XMirrorSwathe = data[5] & 1;
    head.bShiftImageData = data[5] >> 1 & 1;
    head.YPixelTotalTarget = static_cast<int8_t>(data[6]) * 4;
    head.YDisableCountL = data[7] % 64;
    head.YDisableCountR = data[8] % 64;
    const uint8_t* pBytes = data + 9;
    const size_t nBytes = size - 9;
    std::vector<uint8_t> planes[2];
    for (size_t p = 0; p < 2; ++p) {
        planes[p].resize(page.nDataSize);
        for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = pBytes[(i + p * 5) % nBytes];
    }
    page.pData = planes[0].data();
    page.pHeadData_LineBD = page.nPrintHeadType == PrintHeadType_Gen5I ? planes[1].data() : nullptr;

    Cudp& link = Link();
    platform::UdpEndpoint local{0, kBoardPort};
    if (!platform::parseIPv4(testsupport::loopbackAddress(2), local.address)) __builtin_trap();
    emulator::BoardIdentity identity;
    identity.family = static_cast<emulator::HeadFamily>(page.nPrintHeadType);
    emulator::BoardServer server(local, identity);
    if (!server.start()) __builtin_trap();
    link.m_nSendPageId = 1;
    const auto send = page.nPrintHeadType == PrintHeadType_Gen5    ? &ProcessAndSendDataToHead_Gen5_New
                      : page.nPrintHeadType == PrintHeadType_Gen5I ? &ProcessAndSendDataToHead_Gen5I
                                                                   : &ProcessAndSendDataToHead_Gen4;
    if (send(page, head, link) != 0) __builtin_trap();
    const std::vector<emulator::DecodedPage> held = server.heldPages();
    if (held.size() != 1 || !server.pagePath().faults.empty()) __builtin_trap();
    const emulator::DecodedPage& got = held[0];
    if (got.columns != static_cast<size_t>(page.nWidth)) __builtin_trap();
    const int64_t N = page.nNozzleLines;
    for (size_t p = 0; p < got.planes.size(); ++p)
        for (int64_t line = 0; line < static_cast<int64_t>(got.linesPerPlane); ++line) {
            // The source line of nozzle line `line`, or none (blank).
            int64_t source = line;
            if (head.bShiftImageData) {
                source = head.YPixelTotalTarget + line;
                if (line < head.YDisableCountL || line >= N - head.YDisableCountR) source = -1;
            }
            const bool blank = source < 0 || source >= page.nHeight || line >= N;
            for (size_t col = 0; col < got.columns; ++col) {
                const size_t from = head.XMirrorSwathe ? got.columns - 1 - col : col;
                const unsigned want =
                    blank ? 0u : PixelOf(planes[p].data() + source * page.nBytePerLines, page.nBitsPerPixel, from);
                if (got.pixel(p, static_cast<size_t>(line), col) != want) __builtin_trap();
            }
        }
    return 0;
}
