#pragma once
// The UDP link to one head board: one socket, one exchange at a time, and the
// board's latest status as its replies reported it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/udp.h"
#include "printport/config/ParamData.h"
#include "printport/link/BoardProtocol.h"

class Cudp {
public:
    Cudp();
    virtual ~Cudp();
    Cudp(const Cudp&) = delete;
    Cudp& operator=(const Cudp&) = delete;

    // Binds the socket to the PC side and remembers the board side. false when
    // an address is not dotted IPv4 or the socket cannot be created or bound.
    bool Open(const std::string& localAddress, uint16_t localPort, const std::string& remoteAddress,
              uint16_t remotePort, uint32_t timeOut);
    bool IsOpen() const;

    // One request/reply exchange: 0 when a reply repeating the command code
    // arrived (then parsed into reply and folded into the status), else -1.
    int OnUdpSend(const uint8_t* pRequest, uint32_t nLength, BoardReply& reply, int32_t nDelayMs, bool bRetry);
    int OnUdpSend(const std::vector<uint8_t>& request, BoardReply& reply, int32_t nDelayMs, bool bRetry);
    // One reply datagram from the board within two 50 ms waits: its length, or -1.
    int OnUdpRecv(uint8_t* pBuffer, uint32_t nCapacity) REQUIRES(m_Lock);

    // Reads the reply layout from the nLength bytes of pBuffer; bytes beyond
    // nLength read as 0.
    static void ParseReply(const uint8_t* pBuffer, size_t nLength, BoardReply& reply);
    // Folds a reply into the cached status and derives m_nBoardState.
    void UpdateStatus(const BoardReply& reply);

    // Rate-limited BoardCmd_QueryStatus: 0 (also when skipped), -1 or 11.
    int OnQueryStatus(BoardReply& reply);
    int OnReadBoardLog(BoardReply& reply);
    // BoardCmd_Connect with m_LocalPort: 0 when the board answered 0x01, else 11.
    int OnConnect();
    // Reopens the link at the given addresses when a board answers the
    // connection command there (true); otherwise it is reopened where it was.
    // Exchanges of other threads wait for it.
    bool MoveTo(const std::string& localAddress, uint16_t localPort, const std::string& remoteAddress,
                uint16_t remotePort);
    // Sets m_bStop, then sends BoardCmd_AbortPrint: 0, -1 or 11.
    int OnAbortPrint();
    // BoardCmd_Spit with a frequency and a drop count: 0, -1 or 11.
    int OnSpit(int32_t nFrequencyHz, int32_t nDropCount);
    // BoardCmd_StopSpit: 0, -1 or 11.
    int OnStopSpit();
    // Sends a request and checks the reply code: 0, -1 or 11.
    int SendCommand(const std::vector<uint8_t>& request, BoardReply& reply, int32_t nDelayMs = 0,
                    bool bRetry = true);

    // ---- page transfer: BoardCmd_StartData, BoardCmd_TransmissionData packets,
    // BoardCmd_EndData, each step repeated every 100 ms while the board is busy
    // until it takes it or m_bStop is set. The row buffers stay the caller's. ----

    // Four-row page, 1 bit per pixel: rows of nLines x nNozzleBits / 32 bytes each.
    // 0, or the failing step's result (-1 also when a packet would not fit one datagram).
    int OnSendDataGen5_New(uint32_t nPage, const uint8_t* pLineA, const uint8_t* pLineB, const uint8_t* pLineC,
                           const uint8_t* pLineD, int32_t nLines, int32_t nNozzleBits, uint32_t nXdpi,
                           uint32_t nLineChecksumA, uint32_t nLineChecksumB, uint32_t nLineChecksumC,
                           uint32_t nLineChecksumD, int32_t ImageStartFirePosition_nm,
                           uint8_t bCurrentPassForwardPrint, int32_t nEyeDelayPulses);
    // The same for 2 bits per pixel: rows of nLines x nNozzleBits / 16 bytes each.
    int OnSendDataGen5_New_2bit(uint32_t nPage, const uint8_t* pLineA, const uint8_t* pLineB,
                                const uint8_t* pLineC, const uint8_t* pLineD, int32_t nLines, int32_t nNozzleBits,
                                uint32_t nXdpi, uint32_t nLineChecksumA, uint32_t nLineChecksumB,
                                uint32_t nLineChecksumC, uint32_t nLineChecksumD, int32_t ImageStartFirePosition_nm,
                                uint8_t bCurrentPassForwardPrint, int32_t nEyeDelayPulses);
    // Two-row page, 1 bit per pixel, without checksums: rows of nLines x nNozzleBits / 16 bytes.
    int OnSendDataGen4(uint32_t nPage, const uint8_t* pLineA, const uint8_t* pLineB, int32_t nLines,
                       int32_t nNozzleBits, uint32_t nXdpi);

    // The three steps; each returns its last exchange's result (0 or -1).
    int OnStartData(const StartDataParams& params, BoardReply& reply);
    // pRequest holds the 32-byte header room and nLength data bytes behind it;
    // the header is filled here.
    int OnTransmissionData(uint32_t nPage, uint16_t nPacketNumber, uint8_t* pRequest, size_t nLength,
                           BoardReply& reply);
    int OnEndData(uint32_t nPage, bool bWithChecksums, const uint32_t lineChecksum[4], BoardReply& reply);

    // A consistent copy of the cached status.
    HeadBoardStatus GetStatus() const;
    // What the monitor compares every cycle, read consistently without copying the rest.
    struct Counters {
        uint32_t nBoardErrorCode = 0;  // as GetBoardErrorCode reports it
        int32_t ElecEyeRectimes = 0;
        uint32_t PrintImage = 0;
    };
    Counters GetCounters() const;
    // Job start: the printed page count starts again from 0.
    void ResetPrintImage();
    // The board's error code, or 9001 while socket operations keep failing.
    uint32_t GetBoardErrorCode() const;

    // The board's address as this link has it, for log lines: the editor moves
    // a link to another board (MoveTo) while other threads log.
    std::string RemoteAddress() const;

    // Both ends, set by Open (MoveTo opens again while threads read them).
    mutable platform::RecursiveLock m_AddressLock;
    std::string m_LocalAddress GUARDED_BY(m_AddressLock);
    std::string m_RemoteAddress GUARDED_BY(m_AddressLock);
    std::atomic<uint16_t> m_LocalPort{0};
    std::atomic<uint16_t> m_RemotePort{0};
    int32_t m_RetryCnt = 5;
    std::atomic<int32_t> m_nSendPageId{0};
    std::atomic<uint32_t> dwRecTimeOut{0};
    std::atomic<int32_t> m_nQuerySkipCount{0};
    // Tick count after the last status query exchange.
    std::atomic<uint32_t> m_dwLastQueryTime{0};
    std::atomic<uint8_t> m_bStop{0};
    std::atomic<int32_t> m_nStatusLogCount{0};
    std::atomic<int32_t> m_nBoardState{BoardState_InitFailed};
    std::atomic<int32_t> m_ErrorCntFromUDPSocket{0};
    std::atomic<uint32_t> m_dwLastError{0};

private:
    struct PageFormat;
    int SendPage(const PageFormat& format, uint32_t nPage, const uint8_t* const* pRows, int32_t nLines,
                 int32_t nNozzleBits, uint32_t nXdpi, const uint32_t lineChecksum[4],
                 int32_t ImageStartFirePosition_nm, uint8_t bCurrentPassForwardPrint, int32_t nEyeDelayPulses);
    void HandleBoardLog(const uint8_t* pBuffer, size_t nLength);
    void NoteSocketFailure();

    // The requests the status query sends all the time, built once per link.
    const std::vector<uint8_t> m_QueryStatusRequest;
    const std::vector<uint8_t> m_ReadBoardLogRequest;
    platform::UdpSocket m_Socket GUARDED_BY(m_Lock);
    platform::UdpEndpoint m_Remote GUARDED_BY(m_Lock);
    // Held for a whole exchange, and while Open (re)opens the socket.
    mutable platform::RecursiveLock m_Lock;
    // Guards m_pStatus, so readers never see a half-written update.
    mutable platform::RecursiveLock m_StatusLock;
    const std::unique_ptr<HeadBoardStatus> m_pStatus PT_GUARDED_BY(m_StatusLock);
};

// The board's address as its link keeps it, for log lines ("" without a
// link): the head's configured address may change under the editor meanwhile.
inline std::string LinkAddressOf(const PrintHeader& head)
{
    return head.pUdp ? head.pUdp->RemoteAddress() : std::string();
}

// Creates a link (the head record owns it through CudpPtr, with its destroy function).
CudpPtr MakeCudp();

// Above this many failed socket operations in a row a board reports 9001.
constexpr int32_t kSocketFailureLimit = 30;
constexpr uint32_t kBoardErrorCode_LinkLost = 9001;
