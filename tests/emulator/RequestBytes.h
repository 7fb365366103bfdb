#pragma once
// Requests put together byte by byte from the protocol tables, and a PC-side
// socket to send them, independent of the library and of the emulator's own code.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/udp.h"

namespace emutest {

struct Request {
    std::vector<uint8_t> bytes;
    // The length must be at least 2, since these two writes are unchecked; the setters go through
    // at() and throw beyond the end.
    Request(uint8_t code, size_t length) : bytes(length, 0) {
        bytes[0] = 0x0E;
        bytes[1] = code;
    }
    Request& u8(size_t at, uint8_t v) {
        bytes.at(at) = v;
        return *this;
    }
    Request& be16(size_t at, uint16_t v) { return u8(at, uint8_t(v >> 8)).u8(at + 1, uint8_t(v)); }
    Request& be32(size_t at, uint32_t v) { return be16(at, uint16_t(v >> 16)).be16(at + 2, uint16_t(v)); }
    Request& le32(size_t at, uint32_t v) {
        return u8(at, uint8_t(v)).u8(at + 1, uint8_t(v >> 8)).u8(at + 2, uint8_t(v >> 16)).u8(at + 3, uint8_t(v >> 24));
    }
    // The bit pattern is copied, not the value converted: 1.0f is 0x3F800000 and goes out as 00 00
    // 80 3F.
    Request& leFloat(size_t at, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return le32(at, bits);
    }
};

inline uint16_t be16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) << 8 | b.at(at + 1)); }
inline uint32_t be32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(be16At(b, at)) << 16 | be16At(b, at + 2);
}

// The PC end: a socket on its own loopback address.
class Pc {
public:
    explicit Pc(const std::string& address, uint16_t localPort = 0) {
        platform::UdpEndpoint local;
        platform::parseIPv4(address, local.address);
        local.port = localPort;
        ok = m_socket.open() && m_socket.bind(local);
        port = m_socket.localPort();
    }
    void send(const std::vector<uint8_t>& bytes, const platform::UdpEndpoint& to) {
        m_socket.sendTo(bytes.data(), bytes.size(), to);
    }
    // The next datagram within timeoutMs.
    std::optional<std::vector<uint8_t>> receive(uint32_t timeoutMs = 2000) {
        if (m_socket.waitReadable(timeoutMs * 1000) != platform::UdpSocket::Wait::Readable) return std::nullopt;
        std::vector<uint8_t> buffer(70000);
        const auto got = m_socket.receiveFrom(buffer.data(), buffer.size());
        if (got.length < 0) return std::nullopt;
        buffer.resize(size_t(got.length));
        from = got.from;
        return buffer;
    }
    std::optional<std::vector<uint8_t>> exchange(const std::vector<uint8_t>& bytes, const platform::UdpEndpoint& to,
                                                 uint32_t timeoutMs = 2000) {
        send(bytes, to);
        return receive(timeoutMs);
    }
    bool ok = false;
    uint16_t port = 0;
    platform::UdpEndpoint from;

private:
    platform::UdpSocket m_socket;
};

}  // namespace emutest
