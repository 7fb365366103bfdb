#include "emulator/PacketCapture.h"

#include <algorithm>
#include <mutex>

#include "platform/clock.h"
#include "platform/fs.h"

namespace emulator {

namespace {

constexpr uint32_t kLinkTypeRaw = 101;
constexpr size_t kIpHeader = 20;
constexpr size_t kUdpHeader = 8;
constexpr size_t kLargestPayload = 65535 - kIpHeader - kUdpHeader;
constexpr size_t kFlushBytes = size_t(1) << 20;

// pcap's own fields are in the writer's byte order (the magic number tells the
// reader); the synthesised IPv4 and UDP headers are in network order.
void little32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void big16(std::string& out, uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}
void big32(std::string& out, uint32_t value) {
    big16(out, value >> 16);
    big16(out, value & 0xFFFF);
}

// Seconds since 1970 of the local clock's civil date and time.
uint64_t secondsOf(const platform::LocalTime& t) {
    const int64_t year = static_cast<int64_t>(t.year) - (t.month <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t month = static_cast<int64_t>(t.month);
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<int64_t>(t.day) - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return static_cast<uint64_t>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
}

uint16_t ipChecksum(const std::string& header) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < header.size(); i += 2)
        sum += (static_cast<uint32_t>(static_cast<uint8_t>(header[i])) << 8) | static_cast<uint8_t>(header[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace

std::unique_ptr<PacketCapture> PacketCapture::create(const std::string& path, uint64_t maxDatagrams,
                                                     std::string& error) {
    std::string header;
    little32(header, 0xA1B2C3D4);  // microsecond timestamps
    header += '\x02';
    header += '\x00';
    header += '\x04';
    header += '\x00';              // version 2.4
    little32(header, 0);           // time zone
    little32(header, 0);           // accuracy
    little32(header, 65535);       // snapshot length
    little32(header, kLinkTypeRaw);
    if (!platform::fs::writeFile(path, header)) {
        error = "cannot write the capture " + path;
        return nullptr;
    }
    return std::unique_ptr<PacketCapture>(new PacketCapture(path, maxDatagrams));
}

PacketCapture::PacketCapture(std::string path, uint64_t maxDatagrams)
    : m_path(std::move(path)), m_maxDatagrams(maxDatagrams) {}

PacketCapture::~PacketCapture() { flush(); }

void PacketCapture::datagram(const platform::UdpEndpoint& from, const platform::UdpEndpoint& to,
                             const uint8_t* data, size_t length) {
    const platform::LocalTime now = platform::localTime();
    const size_t kept = std::min(length, kLargestPayload);
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    if (m_maxDatagrams != 0 && m_written >= m_maxDatagrams) return;
    ++m_written;

    std::string ip;
    ip += '\x45';  // version 4, 20-byte header
    ip += '\x00';
    big16(ip, static_cast<uint32_t>(kIpHeader + kUdpHeader + kept));
    big16(ip, m_ipId++);
    big16(ip, 0x4000);  // don't fragment
    ip += '\x40';       // time to live 64
    ip += '\x11';       // UDP
    big16(ip, 0);
    big32(ip, from.address);
    big32(ip, to.address);
    const uint16_t sum = ipChecksum(ip);
    ip[10] = static_cast<char>(sum >> 8);
    ip[11] = static_cast<char>(sum & 0xFF);
    big16(ip, from.port);
    big16(ip, to.port);
    big16(ip, static_cast<uint32_t>(kUdpHeader + kept));
    big16(ip, 0);  // no UDP checksum

    little32(m_pending, static_cast<uint32_t>(secondsOf(now)));
    little32(m_pending, now.millisecond * 1000u);
    little32(m_pending, static_cast<uint32_t>(ip.size() + kept));
    little32(m_pending, static_cast<uint32_t>(ip.size() + std::min<size_t>(length, 0xFFFFFFFFu - ip.size())));
    m_pending += ip;
    m_pending.append(reinterpret_cast<const char*>(data), kept);
    if (m_pending.size() >= kFlushBytes) flushLocked();
}

bool PacketCapture::flush() {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return flushLocked();
}

bool PacketCapture::flushLocked() {
    if (!m_pending.empty()) {
        if (!platform::fs::appendToFile(m_path, m_pending)) m_failed = true;
        m_pending.clear();
    }
    return !m_failed;
}

uint64_t PacketCapture::datagrams() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_written;
}

}  // namespace emulator
