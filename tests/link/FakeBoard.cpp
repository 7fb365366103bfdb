/*
 * Runs a UDP endpoint on its own thread that records each datagram it receives, passes it to a
 * replaceable script and sends back what the script returns, at once or after a delay. The
 * constructor binds both sockets before it starts the thread, and the destructor raises the stop
 * flag and then joins. Script and recorded requests are shared with the test's thread under one
 * lock, so a test can swap the script or read the requests while the loop runs.
 */
#include "tests/link/FakeBoard.h"

#include <mutex>
#include <stdexcept>

#include "platform/clock.h"

namespace linktest {

Bytes StatusReply(uint8_t code, size_t length)
{
    Bytes reply(length, 0);
    if (length > 0)
        reply[0] = 0x0E;
    if (length > 1)
        reply[1] = code;
    return reply;
}

std::vector<Datagram> EchoReply(const Bytes& request)
{
    return {Datagram{StatusReply(request.size() > 1 ? request[1] : 0)}};
}

FakeBoard::FakeBoard(const std::string& address, uint16_t port, Script script) : m_script(std::move(script))
{
    platform::UdpEndpoint local;
    if (!platform::parseIPv4(address, local.address))
        throw std::runtime_error("bad board address");
    local.port = port;
    if (!m_socket.open() || !m_socket.bind(local))
        throw std::runtime_error("cannot bind the fake board");
    // The stranger sits next door: same prefix, another host number.
    platform::UdpEndpoint stranger{local.address + 100, 0};
    if (!m_stranger.open() || !m_stranger.bind(stranger))
        throw std::runtime_error("cannot bind the stranger");
    m_thread.start([this] { run(); });
}

FakeBoard::~FakeBoard()
{
    m_stop = true;
    // Joining here keeps the sockets, lock and script alive until the loop has left them.
    m_thread.join();
}

void FakeBoard::setScript(Script script)
{
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_script = std::move(script);
}

std::vector<Bytes> FakeBoard::requests() const
{
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_requests;
}

Bytes FakeBoard::codes() const
{
    Bytes codes;
    // Walks a copy taken under the lock, so the loop can go on recording meanwhile.
    for (const Bytes& request : requests())
        codes.push_back(request.size() > 1 ? request[1] : 0);
    return codes;
}

size_t FakeBoard::count(uint8_t code) const
{
    size_t n = 0;
    for (uint8_t c : codes())
        n += c == code;
    return n;
}

void FakeBoard::clear()
{
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_requests.clear();
}

void FakeBoard::run()
{
    Bytes buffer(70000);
    while (!m_stop) {
        if (m_socket.waitReadable(2000) == platform::UdpSocket::Wait::Readable) {
            const auto received = m_socket.receiveFrom(buffer.data(), buffer.size());
            if (received.length >= 0) {
                Bytes request(buffer.begin(), buffer.begin() + received.length);
                std::lock_guard<platform::RecursiveLock> guard(m_lock);
                m_requests.push_back(request);
                const uint32_t now = platform::tickCount();
                // The script runs on the board's thread with the lock held.
                for (Datagram& datagram : m_script(request)) {
                    const uint32_t due = now + datagram.delayMs;
                    m_pending.push_back({std::move(datagram), due, received.from});
                }
            }
        }
        std::lock_guard<platform::RecursiveLock> guard(m_lock);
        const uint32_t now = platform::tickCount();
        for (size_t i = 0; i < m_pending.size();) {
            Pending& p = m_pending[i];
            // The signed difference survives a wrap of the tick counter: with now 0xFFFFFFFE and
            // due 5 it is -7, so the reply waits.
            if (static_cast<int32_t>(now - p.due) >= 0) {
                auto& socket = p.datagram.fromStranger ? m_stranger : m_socket;
                socket.sendTo(p.datagram.bytes.data(), p.datagram.bytes.size(), p.to);
                // The index stays put, because erasing moves the next entry into this slot.
                m_pending.erase(m_pending.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
}

}  // namespace linktest
