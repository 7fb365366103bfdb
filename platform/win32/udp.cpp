/*
 * Sends and receives IPv4 datagrams through Winsock, with addresses and ports in host byte order
 * on the caller's side. A socket is opened, then bound or made non-blocking; non-blocking mode
 * also ties an arrival event to it, and receiveWithin waits on that event, or through select when
 * there is none. The socket and its event form a pair that is moved and closed together. Failures
 * are reported by return value, with the error code kept per thread for lastError.
 */
#include "platform/udp.h"

// winsock2.h before windows.h
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace platform {

namespace {

// Per thread, so a failure on one thread does not replace the code another is about to read.
thread_local uint32_t t_lastError = 0;

void remember() { t_lastError = static_cast<uint32_t>(WSAGetLastError()); }

constexpr int kBufferBytes = 1 << 20;  // page data datagrams are large

// Windows Sockets 2.2, started once for the process and left to the system
// to release at exit (WSACleanup is not allowed in a library's teardown).
bool startSockets() {
    // The static runs the start-up once even when several threads open sockets together. Its
    // outcome is kept, so a failure is not tried again; the code is copied below for whichever
    // thread asks, as t_lastError is separate for each.
    static const int started = [] {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            return WSASYSNOTREADY;
        }
        if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
            WSACleanup();
            return WSAVERNOTSUPPORTED;
        }
        return 0;
    }();
    if (started != 0) {
        t_lastError = static_cast<uint32_t>(started);
    }
    return started == 0;
}

SOCKET socketOf(intptr_t handle) { return static_cast<SOCKET>(handle); }

sockaddr_in toSockaddr(const UdpEndpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

}  // namespace

bool parseIPv4(const std::string& dotted, uint32_t& hostOrderAddress) {
    // Four decimal parts of 0..255, nothing else (as inet_pton takes them).
    uint32_t value = 0;
    int parts = 0;
    size_t at = 0;
    while (parts < 4) {
        if (at >= dotted.size() || dotted[at] < '0' || dotted[at] > '9') {
            return false;
        }
        unsigned part = 0;
        const size_t begin = at;
        while (at < dotted.size() && dotted[at] >= '0' && dotted[at] <= '9') {
            part = part * 10 + static_cast<unsigned>(dotted[at] - '0');
            // The length test catches what the range test lets through, such as 0001, and the two
            // together keep part from overflowing.
            if (part > 255 || at - begin >= 3) {
                return false;
            }
            ++at;
        }
        if (at - begin > 1 && dotted[begin] == '0') {
            return false;  // no octal-looking parts
        }
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (at >= dotted.size() || dotted[at] != '.') {
                return false;
            }
            ++at;
        }
    }
    // Refuses anything after the fourth part, as in 1.2.3.4.5. The output is written only after
    // this, so a failed parse leaves it unchanged.
    if (at != dotted.size()) {
        return false;
    }
    hostOrderAddress = value;
    return true;
}

std::string formatIPv4(uint32_t hostOrderAddress) {
    return std::to_string(hostOrderAddress >> 24) + "." + std::to_string((hostOrderAddress >> 16) & 0xFF) + "." +
           std::to_string((hostOrderAddress >> 8) & 0xFF) + "." + std::to_string(hostOrderAddress & 0xFF);
}

UdpSocket::UdpSocket() : m_socket(kNoSocket) {}

UdpSocket::~UdpSocket() { close(); }

// The source is emptied so that its destructor does not close the socket and event that now belong
// here.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : m_socket(other.m_socket), m_arrival(other.m_arrival) {
    other.m_socket = kNoSocket;
    other.m_arrival = 0;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test, assigning a socket to itself would close it.
    if (this != &other) {
        close();
        m_socket = other.m_socket;
        m_arrival = other.m_arrival;
        other.m_socket = kNoSocket;
        other.m_arrival = 0;
    }
    return *this;
}

// Drops any socket already held, so the object can be opened again. The new one starts out
// unbound, blocking and without an arrival event. The buffer sizes are requests: if the system
// refuses them, the socket opens all the same.
bool UdpSocket::open() {
    close();
    if (!startSockets()) {
        return false;
    }
    // Not inheritable, so a child process started with inherited handles does not hold the socket,
    // and with it the port, open after close().
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        remember();
        return false;
    }
    int size = kBufferBytes;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    // An ICMP port-unreachable (a board that is not listening yet) must not
    // fail the next receive with WSAECONNRESET.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr, nullptr);
    m_socket = static_cast<intptr_t>(s);
    return true;
}

// Port 0 lets the system choose a port, which localPort then reports.
bool UdpSocket::bind(const UdpEndpoint& local) {
    const sockaddr_in address = toSockaddr(local);
    if (::bind(socketOf(m_socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        remember();
        return false;
    }
    return true;
}

// The result tells only whether the mode was changed. Failing to set up the arrival event is no
// error, and repeating a call with on set keeps the event already there.
bool UdpSocket::setNonBlocking(bool on) {
    if (!on && m_arrival != 0) {
        // The event keeps the socket non-blocking: it goes first.
        WSAEventSelect(socketOf(m_socket), nullptr, 0);
        CloseHandle(reinterpret_cast<HANDLE>(m_arrival));
        m_arrival = 0;
    }
    u_long mode = on ? 1 : 0;
    if (ioctlsocket(socketOf(m_socket), static_cast<long>(FIONBIO), &mode) != 0) {
        remember();
        return false;
    }
    // A non-blocking socket reports arrivals on an event (which keeps it
    // non-blocking): receiveWithin waits on it alone. Without it the
    // socket still works, through select.
    if (on && m_arrival == 0) {
        // Auto-reset: a wait that succeeds also clears the event, so the next wait needs a new
        // signal.
        const HANDLE arrival = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (arrival != nullptr && WSAEventSelect(socketOf(m_socket), arrival, FD_READ) == 0) {
            m_arrival = reinterpret_cast<intptr_t>(arrival);
        } else if (arrival != nullptr) {
            CloseHandle(arrival);
        }
    }
    return true;
}


bool UdpSocket::isOpen() const { return m_socket != kNoSocket; }

// Closes the socket before the event it signals. Both fields are reset, so a second call does
// nothing; the destructor, open and move assignment rely on that.
void UdpSocket::close() {
    if (m_socket != kNoSocket) {
        closesocket(socketOf(m_socket));
        m_socket = kNoSocket;
    }
    if (m_arrival != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(m_arrival));
        m_arrival = 0;
    }
}

// Returns 0 when there is no socket or it has no local address yet; lastError is not updated for
// this.
uint16_t UdpSocket::localPort() const {
    sockaddr_in address{};
    int length = sizeof address;
    if (m_socket == kNoSocket ||
        getsockname(socketOf(m_socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

int UdpSocket::sendTo(const void* data, size_t length, const UdpEndpoint& to) {
    if (length > 0x7FFFFFFF) {
        t_lastError = WSAEMSGSIZE;
        return -1;
    }
    const sockaddr_in address = toSockaddr(to);
    const int sent = ::sendto(socketOf(m_socket), static_cast<const char*>(data), static_cast<int>(length), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == SOCKET_ERROR) {
        remember();
        return -1;
    }
    return sent;
}

UdpSocket::Wait UdpSocket::waitReadable(uint32_t timeoutMicroseconds) {
    if (m_socket == kNoSocket) {
        t_lastError = WSAENOTSOCK;
        return Wait::Error;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socketOf(m_socket), &readable);
    timeval timeout{};
    // Split into whole seconds and the rest: 2500000 becomes 2 s and 500000 microseconds. A
    // timeout of 0 only polls.
    timeout.tv_sec = static_cast<long>(timeoutMicroseconds / 1000000u);
    timeout.tv_usec = static_cast<long>(timeoutMicroseconds % 1000000u);
    const int rc = select(0, &readable, nullptr, nullptr, &timeout);
    if (rc == SOCKET_ERROR) {
        remember();
        return Wait::Error;
    }
    return rc == 0 ? Wait::Timeout : Wait::Readable;
}

// Sets length only when a whole datagram was delivered; an empty datagram has length 0 and still
// counts as received.
UdpSocket::Received UdpSocket::receiveFrom(void* buffer, size_t capacity) {
    Received result;
    sockaddr_in address{};
    int addressLength = sizeof address;
    const int size = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    for (;;) {
        const int got = ::recvfrom(socketOf(m_socket), static_cast<char*>(buffer), size, 0,
                                   reinterpret_cast<sockaddr*>(&address), &addressLength);
        if (got != SOCKET_ERROR) {
            result.from.address = ntohl(address.sin_addr.s_addr);
            result.from.port = ntohs(address.sin_port);
            result.length = got;
            return result;
        }
        const int error = WSAGetLastError();
        // The sender is still known here, so it is returned with the truncated flag, while length
        // stays unset.
        if (error == WSAEMSGSIZE) {
            // The datagram was longer than the buffer; the rest of it is gone.
            result.from.address = ntohl(address.sin_addr.s_addr);
            result.from.port = ntohs(address.sin_port);
            result.truncated = true;
            t_lastError = WSAEMSGSIZE;
            return result;
        }
        if (error == WSAECONNRESET) {
            continue;  // a port-unreachable report of an older send, should one still arrive
        }
        t_lastError = static_cast<uint32_t>(error);
        return result;
    }
}

UdpSocket::Received UdpSocket::receiveWithin(void* buffer, size_t capacity, uint32_t timeoutMicroseconds) {
    if (m_socket == kNoSocket || m_arrival == 0) {
        const Wait wait = waitReadable(timeoutMicroseconds);
        if (wait == Wait::Readable) {
            return receiveFrom(buffer, capacity);
        }
        Received result;
        result.timedOut = wait == Wait::Timeout;
        return result;
    }
    // The event is set once per arrival and again by a receive that leaves
    // datagrams behind. A datagram read without this wait can leave it set
    // with nothing queued: that receive finds nothing and the wait goes on.
    const HANDLE arrival = reinterpret_cast<HANDLE>(m_arrival);
    // Rounded up to whole milliseconds: 1500 microseconds wait 2 ms, and 1 waits 1 ms where
    // rounding down would turn it into a mere poll.
    const uint32_t timeoutMs = timeoutMicroseconds / 1000u + (timeoutMicroseconds % 1000u != 0 ? 1u : 0u);
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        // The timeout covers the loop as a whole: if a stale signal ends a 20 ms wait after 5 ms,
        // 15 ms are left. Once the time is used up, a wait of 0 still checks the event a last
        // time.
        const ULONGLONG elapsed = GetTickCount64() - start;
        const DWORD left = elapsed >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - elapsed);
        const DWORD wait = WaitForSingleObject(arrival, left);
        if (wait == WAIT_TIMEOUT) {
            Received result;
            result.timedOut = true;
            return result;
        }
        if (wait != WAIT_OBJECT_0) {
            t_lastError = static_cast<uint32_t>(GetLastError());
            return Received{};
        }
        const Received got = receiveFrom(buffer, capacity);
        // The order matters: t_lastError is fresh only when receiveFrom failed, so the received
        // and truncated cases are settled first. Only an empty queue goes round again.
        if (got.length >= 0 || got.truncated || t_lastError != WSAEWOULDBLOCK) {
            return got;
        }
    }
}

// Success does not clear the code, so it means something only right after a failed call on the
// same thread.
uint32_t UdpSocket::lastError() { return t_lastError; }

}  // namespace platform
