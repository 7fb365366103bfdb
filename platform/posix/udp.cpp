/*
 * Wraps one IPv4 UDP socket descriptor, which a single object owns and closes. Callers use host
 * byte order for addresses and ports; they are swapped to network order on the way to the kernel
 * and back on the way in. A socket must be opened before it is bound or used, and waiting is
 * separate from receiving, with one method joining the two. A failed open, bind, send, wait or
 * receive leaves its error code in a per-thread variable that later successes do not clear, so
 * read it right after a failure.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

thread_local uint32_t t_lastError = 0;

// Must run directly after the failed call, before another call can change errno.
void remember() { t_lastError = static_cast<uint32_t>(errno); }

constexpr int kBufferBytes = 1 << 20;  // page data datagrams are large

sockaddr_in toSockaddr(const UdpEndpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

}  // namespace

// Text that is not four decimal parts returns false and leaves hostOrderAddress as it was.
bool parseIPv4(const std::string& dotted, uint32_t& hostOrderAddress) {
    in_addr parsed{};
    if (inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) {
        return false;
    }
    hostOrderAddress = ntohl(parsed.s_addr);
    return true;
}

// Takes the highest byte first: 0x01020304 gives the parts 1, 2, 3 and 4.
std::string formatIPv4(uint32_t hostOrderAddress) {
    return std::to_string(hostOrderAddress >> 24) + "." + std::to_string((hostOrderAddress >> 16) & 0xFF) + "." +
           std::to_string((hostOrderAddress >> 8) & 0xFF) + "." + std::to_string(hostOrderAddress & 0xFF);
}

UdpSocket::UdpSocket() : m_socket(kNoSocket) {}

UdpSocket::~UdpSocket() { close(); }

// Empties other, whose destructor would otherwise close the descriptor under its new owner.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : m_socket(other.m_socket) { other.m_socket = kNoSocket; }

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        close();
        m_socket = other.m_socket;
        other.m_socket = kNoSocket;
    }
    return *this;
}

// Drops an earlier socket first, so a failed open leaves the object closed. The binding and the
// non-blocking mode go with the old descriptor and must be set again.
bool UdpSocket::open() {
    close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        remember();
        return false;
    }
    // The FORCE forms pass the system maximum when the process may; otherwise
    // the kernel caps the plain forms at its maximum, which is no failure.
    int size = kBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    m_socket = fd;
    return true;
}

bool UdpSocket::bind(const UdpEndpoint& local) {
    const sockaddr_in address = toSockaddr(local);
    if (::bind(static_cast<int>(m_socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        remember();
        return false;
    }
    return true;
}

bool UdpSocket::setNonBlocking(bool on) {
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(static_cast<int>(m_socket), F_GETFL, 0);
    if (flags < 0) {
        remember();
        return false;
    }
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(static_cast<int>(m_socket), F_SETFL, wanted) != 0) {
        remember();
        return false;
    }
    return true;
}

bool UdpSocket::isOpen() const { return m_socket != kNoSocket; }

void UdpSocket::close() {
    if (m_socket != kNoSocket) {
        ::close(static_cast<int>(m_socket));
        // The system reuses descriptor numbers, so a second close with the old one could hit
        // something opened elsewhere.
        m_socket = kNoSocket;
    }
}

// After a bind to port 0 this tells the port the system chose. 0 means no socket, a failed query
// or a socket not yet bound.
uint16_t UdpSocket::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_socket == kNoSocket || ::getsockname(static_cast<int>(m_socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

int UdpSocket::sendTo(const void* data, size_t length, const UdpEndpoint& to) {
    const sockaddr_in address = toSockaddr(to);
    for (;;) {
        const ssize_t sent =
            ::sendto(static_cast<int>(m_socket), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent >= 0) {
            return static_cast<int>(sent);
        }
        // Only an interrupting signal leads to another try; a full send buffer on a non-blocking
        // socket comes back as -1.
        if (errno != EINTR) {
            remember();
            return -1;
        }
    }
}

UdpSocket::Wait UdpSocket::waitReadable(uint32_t timeoutMicroseconds) {
    if (m_socket == kNoSocket) {
        t_lastError = EBADF;
        return Wait::Error;
    }
    pollfd watch{static_cast<int>(m_socket), POLLIN, 0};
    // ppoll keeps the microseconds that poll's milliseconds would lose; a
    // signal does not cut the wait short.
    timespec deadline{};
    // A fixed end time on a clock that setting the system time does not move; waits restarted
    // after signals therefore do not add up.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMicroseconds / 1000000u);
    deadline.tv_nsec += static_cast<long>(timeoutMicroseconds % 1000000u) * 1000L;
    // Both parts are below one second, so one carry is enough: 700000000 plus 500000000 becomes
    // 200000000 and one more second.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    int rc;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        // Borrows a second: 12 s 100000000 ns less 11 s 900000000 ns is first 1 and -800000000,
        // then 0 and 200000000.
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        // Past the end time a zero timeout still checks the socket once; ppoll would reject a
        // negative one.
        if (left.tv_sec < 0) {
            left = timespec{0, 0};
        }
        rc = ::ppoll(&watch, 1, &left, nullptr);
        if (rc >= 0 || errno != EINTR) {
            break;
        }
    }
    if (rc < 0) {
        remember();
        return Wait::Error;
    }
    if (rc == 0) {
        return Wait::Timeout;
    }
    // Tested before the error bits, so waiting data is reported even when an error is flagged too.
    if ((watch.revents & POLLIN) != 0) {
        return Wait::Readable;
    }
    t_lastError = (watch.revents & POLLNVAL) != 0 ? EBADF : EIO;
    return Wait::Error;
}

UdpSocket::Received UdpSocket::receiveFrom(void* buffer, size_t capacity) {
    Received result;
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    ssize_t got;
    do {
        // MSG_TRUNC makes recvfrom return the datagram's full length, not just the part copied:
        // 1500 for a capacity of 1000 shows that it did not fit.
        got = ::recvfrom(static_cast<int>(m_socket), buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &addressLength);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        remember();
        return result;
    }
    result.from.address = ntohl(address.sin_addr.s_addr);
    result.from.port = ntohs(address.sin_port);
    // The bytes beyond capacity are lost. The sender is already filled in, but length is not set
    // from this datagram.
    if (static_cast<size_t>(got) > capacity) {
        result.truncated = true;
        t_lastError = EMSGSIZE;
        return result;
    }
    result.length = static_cast<int>(got);
    return result;
}

UdpSocket::Received UdpSocket::receiveWithin(void* buffer, size_t capacity, uint32_t timeoutMicroseconds) {
    const Wait wait = waitReadable(timeoutMicroseconds);
    if (wait == Wait::Readable) {
        return receiveFrom(buffer, capacity);
    }
    Received result;
    // Tells a quiet socket from a failed wait, whose code lastError returns.
    result.timedOut = wait == Wait::Timeout;
    return result;
}

uint32_t UdpSocket::lastError() { return t_lastError; }

}  // namespace platform
