#pragma once
// What the boards receive and send, written as a classic pcap file with raw
// IPv4 frames (link type 101) and synthesised IPv4 and UDP headers, so the
// traffic of a run can be opened in Wireshark without capture rights.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/lock.h"
#include "platform/udp.h"

namespace emulator {

class PacketCapture {
public:
    // Creates (replaces) the file and writes its header; null with error set
    // when it cannot be written. maxDatagrams 0 keeps every datagram.
    static std::unique_ptr<PacketCapture> create(const std::string& path, uint64_t maxDatagrams, std::string& error);
    ~PacketCapture();  // flushes
    PacketCapture(const PacketCapture&) = delete;
    PacketCapture& operator=(const PacketCapture&) = delete;

    // One datagram; safe from any thread. A datagram larger than one IPv4
    // datagram can carry is kept up to that size (its original length stays
    // in the record).
    void datagram(const platform::UdpEndpoint& from, const platform::UdpEndpoint& to, const uint8_t* data,
                  size_t length);
    // Writes what is buffered; false when the file could not be written.
    bool flush();
    uint64_t datagrams() const;

private:
    PacketCapture(std::string path, uint64_t maxDatagrams);
    bool flushLocked();

    const std::string m_path;
    const uint64_t m_maxDatagrams;
    mutable platform::RecursiveLock m_lock;  // everything below
    std::string m_pending;
    uint64_t m_written = 0;
    uint16_t m_ipId = 0;
    bool m_failed = false;
};

}  // namespace emulator
