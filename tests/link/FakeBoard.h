#pragma once
// A scripted stand-in for a head board on a loopback address: it records every
// request and answers with whatever the test's script returns.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/thread.h"
#include "platform/udp.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

struct Datagram {
    Bytes bytes;
    uint32_t delayMs = 0;       // sent this long after the request arrived
    bool fromStranger = false;  // sent from another address than the board's
};

// The answers to one request (none: the board stays silent).
using Script = std::function<std::vector<Datagram>(const Bytes& request)>;

// A status reply of the given length repeating code.
Bytes StatusReply(uint8_t code, size_t length = 381);
// Answers every request with a plain status reply repeating its code.
std::vector<Datagram> EchoReply(const Bytes& request);

class FakeBoard {
public:
    FakeBoard(const std::string& address, uint16_t port, Script script = EchoReply);
    ~FakeBoard();

    void setScript(Script script);
    std::vector<Bytes> requests() const;
    // Command codes (byte 1) of the requests in arrival order.
    Bytes codes() const;
    size_t count(uint8_t code) const;
    void clear();

private:
    struct Pending {
        Datagram datagram;
        uint32_t due = 0;
        platform::UdpEndpoint to;
    };
    void run();

    platform::UdpSocket m_socket;
    platform::UdpSocket m_stranger;
    mutable platform::RecursiveLock m_lock;
    Script m_script;
    std::vector<Bytes> m_requests;
    std::vector<Pending> m_pending;
    std::atomic<bool> m_stop{false};
    platform::Thread m_thread;
};

}  // namespace linktest
