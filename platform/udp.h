#pragma once
// IPv4 datagram sockets.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Parses a dotted IPv4 address ("127.0.0.1"); false for anything else.
bool parseIPv4(const std::string& dotted, uint32_t& hostOrderAddress);
std::string formatIPv4(uint32_t hostOrderAddress);

struct UdpEndpoint {
    uint32_t address = 0;  // host byte order
    uint16_t port = 0;
};

class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();  // closes
    UdpSocket(UdpSocket&&) noexcept;
    UdpSocket& operator=(UdpSocket&&) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket (with send and receive buffers large enough for
    // 64 KiB datagrams). false on failure; lastError() says why.
    bool open();
    bool bind(const UdpEndpoint& local);
    bool setNonBlocking(bool on);
    bool isOpen() const;
    void close();
    // The port the socket is bound to (0 when unbound).
    uint16_t localPort() const;

    // Bytes sent, or -1.
    int sendTo(const void* data, size_t length, const UdpEndpoint& to);

    enum class Wait { Readable, Timeout, Error };
    Wait waitReadable(uint32_t timeoutMicroseconds);

    struct Received {
        int length = -1;         // bytes stored, -1 on failure
        bool truncated = false;  // the datagram was longer than the buffer (and was consumed)
        bool timedOut = false;   // receiveWithin: no datagram came in time
        UdpEndpoint from;
    };
    // Reads one datagram. A datagram longer than capacity is consumed and
    // reported with length -1 and truncated set (its first capacity bytes
    // are in the buffer all the same).
    Received receiveFrom(void* buffer, size_t capacity);
    // waitReadable and receiveFrom in one step, the cheaper form for a
    // non-blocking socket that waits for replies (Windows: one wait on an
    // event the socket sets, instead of a poll of its own per wait).
    Received receiveWithin(void* buffer, size_t capacity, uint32_t timeoutMicroseconds);

    // The platform error code of the last failed operation of this thread.
    static uint32_t lastError();

private:
    // The system's socket handle (a descriptor, or a Winsock SOCKET); kNoSocket when closed.
    static constexpr intptr_t kNoSocket = -1;
    intptr_t m_socket;
    // Windows: the event a non-blocking socket sets when a datagram arrives
    // (0 when there is none, and on POSIX).
    intptr_t m_arrival = 0;
};

}  // namespace platform
