// Page transfer on a board's link: the page is announced, sent in packets of
// whole lines and closed with its row checksums. The board paces every step
// with its busy flag; a step it has not taken is sent again every 100 ms for
// as long as m_bStop stays clear.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"

using printport::PrintLog;

namespace {

constexpr uint32_t kBusyRetryMs = 100;
constexpr uint32_t kFirstPageWaitMs = 10;
// Counted in resends of one packet. Each resend follows a 100 ms sleep, so a packet the board
// keeps refusing logs at most about once every 2 s.
constexpr int kPacketRetryLogEvery = 20;

// Narrowed to int because the log lines print it with %d.
int Tick()
{
    return static_cast<int>(platform::tickCount());
}

}  // namespace

// What tells the three page operations apart.
struct Cudp::PageFormat {
    const char* pName;       // in the log lines
    const char* pFailedLine; // "...发送第%d页数据失败(%s)" in the ANSI code page
    int nRows;
    int nBitsPerPixel;
    // Dividing the nozzle bits by this gives the bytes of one line summed over the rows. 1280
    // nozzle bits make 160 bytes at 8, or 40 in each of four rows; at 4 they make 320 bytes, or 80
    // in each row.
    int nBitsPerByte;        // nozzle bits per byte of a line over all rows: 8 or 4
    // Chosen together with nBitsPerByte so that a full packet stays within one datagram: with 1280
    // nozzle bits, 380 lines of 160 bytes and 190 lines of 320 bytes both come to 60800 data
    // bytes. Raising it lowers the widest head that SendPage accepts.
    int nLinesPerPacket;
    bool bFourRow;           // start-record extras and row checksums
};

int Cudp::OnSendDataGen5_New(uint32_t nPage, const uint8_t* pLineA, const uint8_t* pLineB, const uint8_t* pLineC,
                             const uint8_t* pLineD, int32_t nLines, int32_t nNozzleBits, uint32_t nXdpi,
                             uint32_t nLineChecksumA, uint32_t nLineChecksumB, uint32_t nLineChecksumC,
                             uint32_t nLineChecksumD, int32_t ImageStartFirePosition_nm,
                             uint8_t bCurrentPassForwardPrint, int32_t nEyeDelayPulses)
{
    static constexpr PageFormat kFormat{
        "OnSendDataGen5_New",
        "OnSendDataGen5_New(), \xb7\xa2\xcb\xcd\xb5\xda%d\xd2\xb3\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc(%s)", 4, 1, 8, 380,
        true};
    const uint8_t* rows[4] = {pLineA, pLineB, pLineC, pLineD};
    const uint32_t sums[4] = {nLineChecksumA, nLineChecksumB, nLineChecksumC, nLineChecksumD};
    return SendPage(kFormat, nPage, rows, nLines, nNozzleBits, nXdpi, sums, ImageStartFirePosition_nm,
                    bCurrentPassForwardPrint, nEyeDelayPulses);
}

int Cudp::OnSendDataGen5_New_2bit(uint32_t nPage, const uint8_t* pLineA, const uint8_t* pLineB,
                                  const uint8_t* pLineC, const uint8_t* pLineD, int32_t nLines,
                                  int32_t nNozzleBits, uint32_t nXdpi, uint32_t nLineChecksumA,
                                  uint32_t nLineChecksumB, uint32_t nLineChecksumC, uint32_t nLineChecksumD,
                                  int32_t ImageStartFirePosition_nm, uint8_t bCurrentPassForwardPrint,
                                  int32_t nEyeDelayPulses)
{
    static constexpr PageFormat kFormat{
        "OnSendDataGen5_New_2bit",
        "OnSendDataGen5_New_2bit(), \xb7\xa2\xcb\xcd\xb5\xda%d\xd2\xb3\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc(%s)", 4, 2, 4,
        190, true};
    const uint8_t* rows[4] = {pLineA, pLineB, pLineC, pLineD};
    const uint32_t sums[4] = {nLineChecksumA, nLineChecksumB, nLineChecksumC, nLineChecksumD};
    return SendPage(kFormat, nPage, rows, nLines, nNozzleBits, nXdpi, sums, ImageStartFirePosition_nm,
                    bCurrentPassForwardPrint, nEyeDelayPulses);
}

int Cudp::OnSendDataGen4(uint32_t nPage, const uint8_t* pLineA, const uint8_t* pLineB, int32_t nLines,
                         int32_t nNozzleBits, uint32_t nXdpi)
{
    static constexpr PageFormat kFormat{
        "OnSendDataGen4", "OnSendDataGen4(), \xb7\xa2\xcb\xcd\xb5\xda%d\xd2\xb3\xca\xfd\xbe\xdd\xca\xa7\xb0\xdc(%s)",
        2, 1, 8, 1266, false};
    // The two null rows only fill the array: SendPage reads the first nRows entries, which is 2
    // here. The zero sums are still printed by OnEndData, but bFourRow tells it that this page has
    // no checksums.
    const uint8_t* rows[4] = {pLineA, pLineB, nullptr, nullptr};
    const uint32_t sums[4] = {0, 0, 0, 0};
    return SendPage(kFormat, nPage, rows, nLines, nNozzleBits, nXdpi, sums, 0, 0, 0);
}

int Cudp::SendPage(const PageFormat& format, uint32_t nPage, const uint8_t* const* pRows, int32_t nLines,
                   int32_t nNozzleBits, uint32_t nXdpi, const uint32_t lineChecksum[4],
                   int32_t ImageStartFirePosition_nm, uint8_t bCurrentPassForwardPrint, int32_t nEyeDelayPulses)
{
    const std::string strAddress = RemoteAddress();
    const char* pAddress = strAddress.c_str();
    const int nPageLog = static_cast<int>(nPage);
    PrintLog("Cudp::%s(%s) enter time is %d, nPageIndex=%d", format.pName, pAddress, Tick(), nPageLog);

    // A negative nozzle count becomes 0 bytes per line, so the size cannot wrap around to a huge
    // value when it is converted to size_t.
    const size_t nBytesPerLine = static_cast<size_t>(std::max(nNozzleBits, 0) / format.nBitsPerByte);
    const size_t nLinesPerPacket = static_cast<size_t>(format.nLinesPerPacket);
    const size_t nRows = static_cast<size_t>(format.nRows);
    // A full packet larger than one datagram can carry would have to be cut,
    // and a cut page prints wrong: refuse it whole.
    if (nLines < 0 || kTransmissionHeaderSize + nBytesPerLine * nLinesPerPacket / nRows * nRows > kMaxUdpDatagram) {
        // The size tested is that of a full packet, so even a page of a few lines is refused when
        // its lines are too wide. Nothing has been sent yet at this point, and m_nSendPageId keeps
        // its value.
        PrintLog("Cudp::%s(%s) refused, nPageIndex=%d: %d lines of %d nozzle bits do not fit one datagram per "
                 "packet",
                 format.pName, pAddress, nPageLog, static_cast<int>(nLines), static_cast<int>(nNozzleBits));
        PrintLog(format.pFailedLine, nPageLog, pAddress);
        return -1;
    }
    const size_t nTotalLines = static_cast<size_t>(nLines);
    // Rounds up, so a shorter last packet is counted: 1000 lines at 380 per packet give 1379 / 380
    // = 3. A page of 0 lines has 0 packets and goes straight from the start step to the end step.
    const size_t nPackets = (nTotalLines + nLinesPerPacket - 1) / nLinesPerPacket;

    BoardReply reply;
    int nResult = 0;
    if (m_bStop == 0) {
        StartDataParams start;
        start.nPageLabel = nPage;
        start.nPacketCount = static_cast<uint16_t>(nPackets);
        start.nBitsPerPixel = static_cast<uint8_t>(format.nBitsPerPixel);
        start.nXdpi = nXdpi;
        start.nLines = static_cast<uint32_t>(nLines);
        // A two-row page leaves these fields as StartDataParams initialises them. The direction is
        // reduced to 0 or 1, whatever non-zero value the caller passed.
        if (format.bFourRow) {
            start.ImageStartFirePosition_nm = ImageStartFirePosition_nm;
            start.bCurrentPassForwardPrint = bCurrentPassForwardPrint ? 1 : 0;
            start.nEyeDelayPulses = nEyeDelayPulses;
        }
        // OnStartData repeats until the board accepts, so a non-zero result here means that
        // m_bStop ended it. The return leaves m_nSendPageId at its earlier value.
        nResult = OnStartData(start, reply);
        if (nResult != 0)
            return nResult;
    }

    // One request buffer for the page; each packet's data is laid in behind the header.
    std::vector<uint8_t> request(kTransmissionBufferSize, 0);
    // Packet numbers start at 1, and the board's echo is compared with them. A packet that fails
    // ends the loop and also keeps OnEndData from being sent.
    for (size_t k = 1; k <= nPackets && nResult == 0; ++k) {
        const size_t nFirst = (k - 1) * nLinesPerPacket;
        const size_t nCount = std::min(nLinesPerPacket, nTotalLines - nFirst);
        const size_t nOffset = nBytesPerLine * nFirst / nRows;
        const size_t nSegment = nBytesPerLine * nCount / nRows;
        uint8_t* pData = request.data() + kTransmissionHeaderSize;
        // The packet carries the rows one after another, each with its share of the same lines;
        // they are not interleaved line by line.
        for (size_t r = 0; r < nRows; ++r, pData += nSegment) {
            // A missing row goes out blank. It has to be cleared for each packet because the
            // buffer is reused: in a shorter last packet the segments move forward, onto bytes
            // that another row left there.
            if (pRows[r] != nullptr)
                std::memcpy(pData, pRows[r] + nOffset, nSegment);
            else
                std::memset(pData, 0, nSegment);
        }
        nResult = OnTransmissionData(nPage, static_cast<uint16_t>(k), request.data(), nSegment * nRows, reply);
    }
    if (nResult == 0)
        nResult = OnEndData(nPage, format.bFourRow, lineChecksum, reply);

    PrintLog("Cudp::%s(%s) OnEndData finish, time is %d, nPageIndex=%d", format.pName, pAddress, Tick(), nPageLog);
    // OnStartData reads this to decide whether the next page waits for a cached busy state to
    // clear. It is also set when a packet or the end step failed.
    m_nSendPageId = static_cast<int32_t>(nPage);
    PrintLog("Cudp::%s(%s) leave, time is %d, result is %d, nPageIndex=%d", format.pName, pAddress, Tick(), nResult,
             nPageLog);
    if (nResult != 0)
        PrintLog(format.pFailedLine, nPageLog, pAddress);
    return nResult;
}

int Cudp::OnStartData(const StartDataParams& params, BoardReply& reply)
{
    const std::string strAddress = RemoteAddress();
    const char* pAddress = strAddress.c_str();
    const int nPageLog = static_cast<int>(params.nPageLabel);
    // The first page of a job waits until the board has left its busy state.
    while (m_nSendPageId <= 1 && GetStatus().bBoardBusy != 0 && m_bStop == 0) {
        // Refreshes the cached status that the loop condition reads; without it the busy flag
        // might not change. The query limits its own rate and returns 0 when skipped, so polling
        // every 10 ms does not mean a datagram every time.
        OnQueryStatus(reply);
        platform::sleepMs(kFirstPageWaitMs);
    }
    PrintLog("OnStartData(%s, nPagelable=%d) Start.", pAddress, nPageLog);
    const std::vector<uint8_t> request = BuildStartDataRequest(params);
    int nResult = OnUdpSend(request, reply, 0, true);
    // The request has already gone out once before m_bStop is looked at. When the stop flag ends
    // the loop, a result of 0 says only that a reply came, not that the board took the page.
    for (int nRetry = 0; m_bStop == 0; ++nRetry) {
        // The start step is accepted by its page label echo alone; the busy flag is not tested
        // here, unlike in the packet and end steps.
        if (nResult == 0 && reply.PageLabelEcho == params.nPageLabel)
            break;
        platform::sleepMs(kBusyRetryMs);
        nResult = OnUdpSend(request, reply, 0, true);
        // Written after the resend but before its reply is judged, so the last of these lines can
        // belong to the attempt that succeeded.
        PrintLog("OnStartData(%s, nPageIndex=%d), Failed!!! RetryCnt=%d", pAddress, nPageLog, nRetry);
    }
    PrintLog("OnStartData(%s, nPagelable=%d) Finished.", pAddress, nPageLog);
    return nResult;
}

int Cudp::OnTransmissionData(uint32_t nPage, uint16_t nPacketNumber, uint8_t* pRequest, size_t nLength,
                             BoardReply& reply)
{
    // The header is filled once and resends repeat the same bytes, so pRequest must stay unchanged
    // until this returns.
    FillTransmissionDataHeader(pRequest, nPacketNumber, nPage, nLength);
    const uint32_t nDatagram = static_cast<uint32_t>(kTransmissionHeaderSize + nLength);
    int nResult = OnUdpSend(pRequest, nDatagram, reply, 0, true);
    int nRetry = 0;
    while (m_bStop == 0) {
        // Comparing the packet number keeps a reply that echoes another packet from confirming
        // this one, which would leave a gap in the page.
        if (nResult == 0 && reply.bBoardBusy == 0 && reply.PacketNumberEcho == nPacketNumber)
            break;
        platform::sleepMs(kBusyRetryMs);
        nResult = OnUdpSend(pRequest, nDatagram, reply, 0, true);
        if (++nRetry % kPacketRetryLogEvery == 0)
            PrintLog("OnTransmissionData(%s), RetryCnt=%d", RemoteAddress().c_str(), nRetry);
    }
    return nResult;
}

int Cudp::OnEndData(uint32_t nPage, bool bWithChecksums, const uint32_t lineChecksum[4], BoardReply& reply)
{
    const std::string strAddress = RemoteAddress();
    const char* pAddress = strAddress.c_str();
    const int nPageLog = static_cast<int>(nPage);
    const std::vector<uint8_t> request = BuildEndDataRequest(nPage, bWithChecksums, lineChecksum);
    int nResult = OnUdpSend(request, reply, 0, true);
    PrintLog("OnEndData(%s, nPagelable=%d), Start, ImageDataChecksum LineA:0x%8X, LineB:0x%8X, LineC:0x%8X, "
             "LineD:0x%8X",
             pAddress, nPageLog, lineChecksum[0], lineChecksum[1], lineChecksum[2], lineChecksum[3]);
    int nRetry = 0;
    while (m_bStop == 0) {
        // The caller's reply may still hold the last packet's fields, so they count only together
        // with nResult == 0. Any busy value other than 1 passes here, while a packet needs exactly
        // 0.
        if (reply.bBoardBusy != 1 && nResult == 0 && reply.PageLabelEcho == nPage)
            break;
        platform::sleepMs(kBusyRetryMs);
        nResult = OnUdpSend(request, reply, 0, true);
        PrintLog("OnEndData(%s, nPagelable=%d), Failed!!! RetryCnt=%d", pAddress, nPageLog, nRetry);
        ++nRetry;
    }
    PrintLog("OnEndData(%s, nPagelable=%d), Finished, RetryCnt=%d", pAddress, nPageLog, nRetry);
    return nResult;
}
