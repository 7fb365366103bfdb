#include "printport/link/Cudp.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"

using printport::PrintLog;

CudpPtr MakeCudp()
{
    // release() hands the object to the CudpPtr, whose destroy function has to match the plain new
    // behind make_unique.
    return CudpPtr(std::make_unique<Cudp>().release(), [](Cudp* p) { std::default_delete<Cudp>()(p); });
}

namespace {

constexpr uint32_t kRecvBufferSize = 10240;
// Capacity of the second read of an attempt. Eight bytes reach just to the end of the packet
// number echo; a longer datagram from the board counts as truncated there and gives -1.
constexpr uint32_t kFaultFrameSize = 8;
constexpr uint32_t kReceiveWaitMs = 50;
constexpr uint32_t kAttemptPauseMs = 10;
constexpr int32_t kQuerySkipLimit = 5;

}  // namespace

Cudp::Cudp()
    : m_QueryStatusRequest(BuildSimpleRequest(BoardCmd_QueryStatus)),
      m_ReadBoardLogRequest(BuildSimpleRequest(BoardCmd_ReadBoardLog)),
      m_pStatus(std::make_unique<HeadBoardStatus>())
{
}

Cudp::~Cudp()
{
    if (m_Socket.isOpen())
        m_Socket.close();
}

bool Cudp::Open(const std::string& localAddress, uint16_t localPort, const std::string& remoteAddress,
                uint16_t remotePort, uint32_t timeOut)
{
    // No exchange meets a socket half opened (MoveTo opens a shared link again).
    platform::LockGuard guard(m_Lock);
    {
        platform::LockGuard address(m_AddressLock);
        m_LocalAddress = localAddress;
        m_RemoteAddress = remoteAddress;
    }
    m_RemotePort = remotePort;
    dwRecTimeOut = timeOut;
    m_LocalPort = localPort;

    platform::UdpEndpoint local;
    platform::UdpEndpoint remote;
    remote.port = remotePort;
    local.port = localPort;
    if (!platform::parseIPv4(remoteAddress, remote.address) || !platform::parseIPv4(localAddress, local.address))
        return false;
    if (m_Socket.isOpen())
        m_Socket.close();
    if (!m_Socket.open()) {
        m_dwLastError = platform::UdpSocket::lastError();
        return false;
    }
    if (!m_Socket.bind(local)) {
        m_dwLastError = platform::UdpSocket::lastError();
        m_Socket.close();
        return false;
    }
    PrintLog("setsockopt(), dwRecTimeOut = %d", static_cast<int>(dwRecTimeOut.load()));
    if (!m_Socket.setNonBlocking(true)) {
        m_dwLastError = platform::UdpSocket::lastError();
        m_Socket.close();
        return false;
    }
    m_Remote = remote;
    return true;
}

bool Cudp::IsOpen() const
{
    platform::LockGuard guard(m_Lock);
    return m_Socket.isOpen();
}

void Cudp::NoteSocketFailure()
{
    m_dwLastError = platform::UdpSocket::lastError();
}

int Cudp::OnUdpSend(const std::vector<uint8_t>& request, BoardReply& reply, int32_t nDelayMs, bool bRetry)
{
    return OnUdpSend(request.data(), static_cast<uint32_t>(request.size()), reply, nDelayMs, bRetry);
}

int Cudp::OnUdpSend(const uint8_t* pRequest, uint32_t nLength, BoardReply& reply, int32_t nDelayMs, bool bRetry)
{
    if (pRequest == nullptr || nLength < 2)
        return -1;
    // Only the bytes a datagram delivered are read, and byte 1 (in a log line)
    // also before any did: clearing it stands for clearing the whole buffer.
    uint8_t buffer[kRecvBufferSize];
    buffer[0] = 0;
    buffer[1] = 0;
    const int nAttempts = bRetry ? m_RetryCnt : 1;
    const unsigned nCmd = pRequest[1];
    const std::string strAddress = RemoteAddress();
    const char* pAddress = strAddress.c_str();
    int nReplyLength = -1;
    {
        platform::LockGuard guard(m_Lock);
        // Under the lock: MoveTo reopens the socket.
        if (!m_Socket.isOpen())
            return -1;
        for (int nAttempt = 1; nAttempt <= nAttempts && nReplyLength < 0; ++nAttempt) {
            if (m_Socket.sendTo(pRequest, nLength, m_Remote) <= 0) {
                NoteSocketFailure();
                PrintLog("%s: OnUdpSend(), sendto(), Send Cmd 0x%2X fail, time is %d, getlasterror is %d", pAddress,
                         nCmd, static_cast<int>(platform::tickCount()), static_cast<int>(m_dwLastError.load()));
                ++m_ErrorCntFromUDPSocket;
                platform::sleepMs(kAttemptPauseMs);
                continue;
            }
            if (nDelayMs > 0)
                platform::sleepMs(static_cast<uint32_t>(nDelayMs));
            const int nLen = OnUdpRecv(buffer, kRecvBufferSize);
            if (nLen < 1) {
                NoteSocketFailure();
                PrintLog("%s: OnUdpRecv(), recvfrom(), nLen=%d, Finish Receive Cmd 0x%2X fail, RetryTimes is %d, "
                         "getlasterror is %d, m_ErrorCntFromUDPSocket=%d",
                         pAddress, nLen, nCmd, nAttempt, static_cast<int>(m_dwLastError.load()),
                         static_cast<int>(m_ErrorCntFromUDPSocket.load()));
                ++m_ErrorCntFromUDPSocket;
            }
            // Byte 1 counts only when this datagram carried it.
            if (nLen >= 2 && buffer[1] == nCmd) {
                nReplyLength = nLen;
                break;
            }
            PrintLog("OnUdpSend(), Failed, nLen=%d, ReplyCmd=0x%2X(ShouldBe 0x%2X)", nLen,
                     static_cast<unsigned>(buffer[1]), nCmd);
            const int nFaultLen = OnUdpRecv(buffer, kFaultFrameSize);
            PrintLog("nLen=%d, Recvd Fault Cmd 0x%4X, %s", nFaultLen, static_cast<unsigned>(buffer[1]), pAddress);
            if (nFaultLen >= 2 && buffer[1] == nCmd) {
                nReplyLength = nFaultLen;
                break;
            }
            platform::sleepMs(kAttemptPauseMs);
        }
        if (nReplyLength >= 0)
            m_ErrorCntFromUDPSocket = 0;
    }
    if (nReplyLength < 0)
        return -1;

    const size_t nUsed = static_cast<size_t>(nReplyLength);
    if (buffer[1] == BoardCmd_ReadBoardLog) {
        HandleBoardLog(buffer, nUsed);
        return 0;
    }
    ParseReply(buffer, nUsed, reply);
    // A fault frame or a truncated reply carries no status; the cache keeps the last full one.
    if (nUsed >= kReplyMinLength)
        UpdateStatus(reply);
    return 0;
}

int Cudp::OnUdpRecv(uint8_t* pBuffer, uint32_t nCapacity)
{
    if (!m_Socket.isOpen() || pBuffer == nullptr)
        return -1;
    // Datagrams land here first so that a stranger's bytes never reach the caller's buffer.
    uint8_t scratch[kRecvBufferSize];
    const bool bUseScratch = nCapacity <= kRecvBufferSize;
    uint8_t* pTarget = bUseScratch ? scratch : pBuffer;

    // The second wait starts with a fresh 50 ms, giving about 100 ms in all. A timeout moves on to
    // it, but a socket error returns at once.
    for (int nWait = 0; nWait < 2; ++nWait) {
        const uint32_t dwStart = platform::tickCount();
        uint32_t nRemainingUs = kReceiveWaitMs * 1000;
        for (;;) {
            const auto received = m_Socket.receiveWithin(pTarget, nCapacity, nRemainingUs);
            if (received.timedOut)
                break;
            if (received.length < 0 && !received.truncated)
                return -1;
            // The sender is matched by address alone; its port is not compared.
            if (received.from.address == m_Remote.address) {
                if (received.truncated)
                    return -1;
                if (bUseScratch)
                    std::memcpy(pBuffer, scratch, static_cast<size_t>(received.length));
                return received.length;
            }
            // Not from the board: dropped, the wait goes on.
            const uint32_t nElapsed = platform::tickCount() - dwStart;
            if (nElapsed >= kReceiveWaitMs)
                break;
            nRemainingUs = (kReceiveWaitMs - nElapsed) * 1000;
        }
    }
    return -1;
}

void Cudp::ParseReply(const uint8_t* pBuffer, size_t nLength, BoardReply& reply)
{
    // The zeroed copy lets the fixed offsets below be read whatever the datagram's length.
    // kReplyMinLength must therefore cover the highest one, the two bytes at 379, so at least 381.
    // An 8-byte frame yields the command code, page label and packet number, and everything after
    // them reads as 0, bBoardBusy included.
    uint8_t raw[kReplyMinLength] = {};
    std::memcpy(raw, pBuffer, std::min(nLength, sizeof raw));
    const uint8_t* p = raw;

    reply = BoardReply{};
    reply.Marker = kFrameMarker;
    reply.CmdCode = p[1];
    reply.PageLabelEcho = GetBE32(p + 2);
    reply.PacketNumberEcho = GetBE16(p + 6);
    reply.FirmwareVersion = GetBE16(p + 8);
    std::memcpy(reply.Reserved10, p + 10, sizeof reply.Reserved10);
    std::memcpy(reply.SelfCheckFlags, p + 26, sizeof reply.SelfCheckFlags);
    std::memcpy(reply.Reserved31, p + 31, sizeof reply.Reserved31);
    std::memcpy(reply.PrintHeadSN, p + 39, sizeof reply.PrintHeadSN);
    reply.TempratureGetFromAD = GetBE16(p + 61);
    reply.TempratureVoltageGetFromAD = GetBE16(p + 63);
    reply.HeatEnableBits = p[65];
    reply.HeadActualTemperature = GetBE16(p + 83);
    // Four consecutive 16-bit values: i = 3 reads bytes 99 and 100, right before PrintImage.
    for (int i = 0; i < 4; ++i)
        reply.NozzleBankVoltage[i] = GetBE16(p + 93 + 2 * i);
    reply.PrintImage = GetBE32(p + 101);
    reply.Value105 = GetBE32(p + 105);
    reply.bBoardBusy = p[109];
    reply.RunSpd = GetBE32(p + 110);
    reply.bDataDeficient = p[114];
    // The counters cast here are signed, so 0xFFFFFFFF arrives as -1.
    reply.ElecEyeRectimes = static_cast<int32_t>(GetBE32(p + 152));
    reply.EncoderCountValue = static_cast<int32_t>(GetBE32(p + 156));
    reply.BoardErrorCode = GetBE32(p + 160);
    reply.Value164 = GetBE32(p + 164);
    reply.BlackLabelNumber = static_cast<int32_t>(GetBE32(p + 168));
    std::memcpy(reply.BoardSN, p + 238, sizeof reply.BoardSN);
    reply.BoardFlags = GetBE16(p + 304);
    reply.bPowerDownDetected = p[306];
    reply.PrintedNumWhenLastTimePowerDown = static_cast<int32_t>(GetBE32(p + 307));
    reply.E_Eye_Trigger_TimesForPausingOrNoPrint = static_cast<int32_t>(GetBE32(p + 311));
    reply.ChipTemprature = GetBE16(p + 379);
    // The received length, not the padded one, so a short frame can still be told from a full
    // reply.
    reply.nLength = static_cast<uint32_t>(nLength);
}

void Cudp::UpdateStatus(const BoardReply& reply)
{
    uint8_t flags[5];
    {
        platform::LockGuard guard(m_StatusLock);
        HeadBoardStatus& s = *m_pStatus;
        s.FirmwareVersion = reply.FirmwareVersion;
        std::memcpy(s.Reserved10, reply.Reserved10, sizeof s.Reserved10);
        std::memcpy(s.SelfCheckFlags, reply.SelfCheckFlags, sizeof s.SelfCheckFlags);
        std::memcpy(s.Reserved31, reply.Reserved31, sizeof s.Reserved31);
        std::memcpy(s.PrintHeadSN, reply.PrintHeadSN, sizeof s.PrintHeadSN);
        s.HeadActualTemperature = reply.HeadActualTemperature;
        std::memcpy(s.NozzleBankVoltage, reply.NozzleBankVoltage, sizeof s.NozzleBankVoltage);
        if (reply.PrintImage > s.PrintImage)
            s.PrintImage = reply.PrintImage;
        s.Value105 = reply.Value105;
        s.bBoardBusy = reply.bBoardBusy;
        s.RunSpd = reply.RunSpd;
        s.bDataDeficient = reply.bDataDeficient;
        s.ElecEyeRectimes = reply.ElecEyeRectimes;
        s.EncoderCountValue = reply.EncoderCountValue;
        s.BoardErrorCode = reply.BoardErrorCode;
        s.Value164 = reply.Value164;
        s.BlackLabelNumber = reply.BlackLabelNumber;
        std::memcpy(s.BoardSN, reply.BoardSN, sizeof s.BoardSN);
        s.BoardFlags = reply.BoardFlags;
        s.bPowerDownDetected = reply.bPowerDownDetected;
        s.PrintedNumWhenLastTimePowerDown = reply.PrintedNumWhenLastTimePowerDown;
        s.E_Eye_Trigger_TimesForPausingOrNoPrint = reply.E_Eye_Trigger_TimesForPausingOrNoPrint;
        s.ChipTemprature = reply.ChipTemprature;
        std::memcpy(flags, s.SelfCheckFlags, sizeof flags);
    }

    static constexpr int32_t kFaultStates[5] = {
        BoardState_AdcSelfCheckFailed, BoardState_FlashSelfCheckFailed, BoardState_DdrSelfCheckFailed,
        BoardState_PrintHeaderConfigFileCheckFailed, BoardState_PrintHeaderDisconnected};
    for (int i = 0; i < 5; ++i) {
        if (flags[i] == 1) {
            m_nBoardState = kFaultStates[i];
            return;
        }
    }
    if (reply.bDataDeficient == 1 && m_nSendPageId > 0 && m_bStop == 0) {
        m_nBoardState = BoardState_DataDeficient;
        return;
    }
    if (m_nBoardState >= BoardState_AdcSelfCheckFailed)
        m_nBoardState = BoardState_Idle;
    if (m_nStatusLogCount.fetch_add(1) % 20 == 0) {
        PrintLog("BoardIPAddr=%s, PrintImage=%d, ElecEyeRectimes=%d, BlackLabelNumber=%d, "
                 "HeadActualTemperature=%d(HeatEn FromPC:%d, ARM:%d, FPGA:%d), TempratureGetFromAD=%d, "
                 "TempratureVoltageGetFromAD=%d, ChipTemprature=%d.",
                 RemoteAddress().c_str(), static_cast<int>(reply.PrintImage), reply.ElecEyeRectimes,
                 reply.BlackLabelNumber, reply.HeadActualTemperature, reply.HeatEnableBits & 1,
                 (reply.HeatEnableBits >> 4) & 1, (reply.HeatEnableBits >> 5) & 1, reply.TempratureGetFromAD,
                 reply.TempratureVoltageGetFromAD, reply.ChipTemprature);
    }
}

int Cudp::OnQueryStatus(BoardReply& reply)
{
    // Within dwRecTimeOut of the last successful query four calls return 0 without sending and
    // without filling reply; the fifth raises the count to 5 and goes out. A failed query resets
    // neither time nor count, so the next call tries again at once.
    if (platform::tickCount() - m_dwLastQueryTime.load() < dwRecTimeOut) {
        if (++m_nQuerySkipCount < kQuerySkipLimit)
            return 0;
    }
    const int nSend = OnUdpSend(m_QueryStatusRequest, reply, 0, true);
    if (nSend != 0)
        return nSend;
    const int nResult = reply.CmdCode == BoardCmd_QueryStatus ? 0 : 11;
    // The result of fetching the log is ignored, so a lost log entry does not fail the query. The
    // log reply leaves reply alone, and the caller still gets the status.
    if (reply.BoardFlags & kBoardFlagHasLog)
        OnReadBoardLog(reply);
    m_dwLastQueryTime = platform::tickCount();
    m_nQuerySkipCount = 0;
    return nResult;
}

int Cudp::OnReadBoardLog(BoardReply& reply)
{
    return OnUdpSend(m_ReadBoardLogRequest, reply, 0, true);
}

void Cudp::HandleBoardLog(const uint8_t* pBuffer, size_t nLength)
{
    const std::string text = BoardLogText(pBuffer, nLength);
    if (!text.empty())
        PrintLog("HeadBoardLog(%s) %s ", RemoteAddress().c_str(), text.c_str());
}

int Cudp::SendCommand(const std::vector<uint8_t>& request, BoardReply& reply, int32_t nDelayMs, bool bRetry)
{
    const int nSend = OnUdpSend(request, reply, nDelayMs, bRetry);
    if (nSend != 0)
        return nSend;
    // request[1] exists here, because OnUdpSend has already turned away anything shorter than two
    // bytes.
    return reply.CmdCode == request[1] ? 0 : 11;
}

int Cudp::OnConnect()
{
    BoardReply reply;
    // Turns a silent board's -1 into 11 as well. The port sent is the one Open stored, so Open has
    // to come first.
    return SendCommand(BuildConnectRequest(m_LocalPort), reply) == 0 ? 0 : 11;
}

bool Cudp::MoveTo(const std::string& localAddress, uint16_t localPort, const std::string& remoteAddress,
                  uint16_t remotePort)
{
    platform::LockGuard guard(m_Lock);
    std::string oldLocal, oldRemote;
    {
        platform::LockGuard address(m_AddressLock);
        oldLocal = m_LocalAddress;
        oldRemote = m_RemoteAddress;
    }
    const uint16_t oldLocalPort = m_LocalPort, oldRemotePort = m_RemotePort;
    if (Open(localAddress, localPort, remoteAddress, remotePort, dwRecTimeOut) && OnConnect() == 0)
        return true;
    Open(oldLocal, oldLocalPort, oldRemote, oldRemotePort, dwRecTimeOut);
    return false;
}

std::string Cudp::RemoteAddress() const
{
    platform::LockGuard address(m_AddressLock);
    return m_RemoteAddress;
}

int Cudp::OnAbortPrint()
{
    // Set before sending, because the command must wait for m_Lock and the page transfer keeps
    // repeating a step until it sees this flag.
    m_bStop = 1;
    const std::vector<uint8_t> kAbortPrint = BuildSimpleRequest(BoardCmd_AbortPrint);
    BoardReply reply;
    return SendCommand(kAbortPrint, reply);
}

int Cudp::OnSpit(int32_t nFrequencyHz, int32_t nDropCount)
{
    BoardReply reply;
    return SendCommand(BuildSpitRequest(nFrequencyHz, nDropCount), reply);
}

int Cudp::OnStopSpit()
{
    BoardReply reply;
    return SendCommand(BuildSimpleRequest(BoardCmd_StopSpit), reply);
}

HeadBoardStatus Cudp::GetStatus() const
{
    platform::LockGuard guard(m_StatusLock);
    return *m_pStatus;
}

void Cudp::ResetPrintImage()
{
    platform::LockGuard guard(m_StatusLock);
    m_pStatus->PrintImage = 0;
}

Cudp::Counters Cudp::GetCounters() const
{
    const bool bLinkLost = m_ErrorCntFromUDPSocket > kSocketFailureLimit;
    platform::LockGuard guard(m_StatusLock);
    return {bLinkLost ? kBoardErrorCode_LinkLost : m_pStatus->BoardErrorCode, m_pStatus->ElecEyeRectimes,
            m_pStatus->PrintImage};
}

uint32_t Cudp::GetBoardErrorCode() const
{
    return GetCounters().nBoardErrorCode;
}
