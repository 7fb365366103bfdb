#pragma once
// The board's page memory: it takes a page in three steps (start, packets,
// end), checks everything a board can check (order of labels and packets,
// packet and row checksums, sizes), keeps one copy of a step that arrives
// twice, and holds finished pages until the electric eye prints them. A
// fault is reported with the board error code it maps to; the page it hits
// is never printed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "emulator/HeadFamily.h"

namespace emulator {

// Board error codes of the page path.
namespace errc {
constexpr uint32_t RunOutOfData = 1004;        // a trigger found no page (reported when asked)
constexpr uint32_t LabelOutOfOrder = 1009;     // labels, packet numbers or steps out of order
constexpr uint32_t RowChecksum = 1011;         // a row does not sum to the checksum of the page end
constexpr uint32_t PacketChecksum = 1012;      // packet data does not sum to its checksum, or has the wrong size
}  // namespace errc

struct PageAnnouncement {
    uint32_t label = 0;
    uint16_t packets = 0;
    uint8_t bitsPerPixel = 0;
    uint32_t xdpi = 0;
    uint32_t lines = 0;  // image columns of the page
    int32_t startFirePositionNm = 0;
    uint8_t forwardPass = 0;
    int32_t eyeDelayPulses = 0;
};

// One whole page as the board holds it.
struct ReceivedPage {
    PageAnnouncement announcement;
    uint8_t invertDirection = 0;             // of the job the page belongs to
    std::vector<std::vector<uint8_t>> rows;  // one buffer per nozzle row, row A first
    std::array<uint32_t, 4> rowChecksums{};  // as the page end gave them
};

struct PageFault {
    uint32_t code = 0;
    std::string text;
};

struct PageCounters {
    uint64_t received = 0;          // pages taken whole into the buffer
    uint64_t printed = 0;           // pages printed on a trigger
    uint64_t repeatedSteps = 0;     // starts, packets and ends that arrived again (kept once)
    uint64_t busyAnswers = 0;       // page steps not taken because the buffer was full
    uint64_t shortages = 0;         // triggers while printing that found no page
    uint64_t discarded = 0;         // held or open pages dropped by a stop, an abort or a new job
    uint64_t ignoredSteps = 0;      // page steps after a stop or abort, answered and dropped
    uint64_t faults = 0;            // faults found (all of them; faults() keeps the first few)
    uint64_t skippedLabels = 0;     // labels the PC left out (pages it dropped); skipped() keeps the first few
};

// How a page step went; the reply says it to the PC.
struct StepAnswer {
    uint32_t labelEcho = 0;
    uint16_t packetEcho = 0;
    bool busy = false;       // not taken: the buffer is full
    std::string refusal;     // the request breaks the layout and gets no reply
};

class PageReceiver {
public:
    explicit PageReceiver(HeadFamily family = kDefaultFamily, size_t capacity = kDefaultCapacity);

    static constexpr size_t kDefaultCapacity = 16;
    static constexpr size_t kKeptFaults = 20;
    static constexpr size_t kKeptSkippedLabels = 20;

    HeadFamily family() const { return m_family; }
    size_t capacity() const { return m_capacity; }
    void setCapacity(size_t pages);  // at least 1

    // A new job: nothing held, and its first page is label 1.
    void startJob(uint8_t invertDirection);
    // Stop or abort: held pages are dropped and page steps are answered but
    // dropped until the next job.
    void stop();

    StepAnswer onStart(const PageAnnouncement& page);
    StepAnswer onPacket(uint16_t number, uint32_t label, uint32_t checksum, const uint8_t* data, size_t length);
    StepAnswer onEnd(uint32_t label, bool withChecksums, const std::array<uint32_t, 4>& checksums);

    bool full() const { return m_held.size() >= m_capacity; }
    const std::deque<ReceivedPage>& held() const { return m_held; }
    // The oldest held page, taken out for printing.
    std::optional<ReceivedPage> takeOldest();
    // Gives the rows of a page printed back for the pages to come: fresh
    // memory costs more than the data it holds.
    void recycle(ReceivedPage&& page);

    // Counted by the printer.
    void countShortage() { ++m_counters.shortages; }
    // Records a fault found outside the page steps (the first of a job is reported).
    void fault(uint32_t code, const std::string& text);

    const PageCounters& counters() const { return m_counters; }
    const std::vector<PageFault>& faults() const { return m_faults; }
    // Labels a page start jumped over in this run (the first few): the PC
    // dropped those pages, which is not a fault; a label that goes back or
    // repeats is one.
    const std::vector<uint32_t>& skippedLabels() const { return m_skippedLabels; }
    // The first fault of the current job (0: none); the board reports it.
    uint32_t jobFaultCode() const { return m_jobFaultCode; }

private:
    struct OpenPage {
        ReceivedPage page;
        uint16_t packetsTaken = 0;
        std::array<uint32_t, 4> sums{};
        bool broken = false;  // a fault hit it: it is dropped at its end
    };
    void pageFault(uint32_t code, const std::string& text);  // and the open page is not printed
    void dropAll();
    std::vector<uint8_t> spareRow(size_t bytes);
    size_t packetDataBytes(const OpenPage& open, uint16_t number) const;
    bool sameAsTaken(const OpenPage& open, uint16_t number, const uint8_t* data, size_t length) const;
    std::string pageName(uint32_t label) const;

    HeadFamily m_family;
    size_t m_capacity;
    bool m_stopped = false;
    uint8_t m_invertDirection = 0;
    std::optional<uint32_t> m_expectedLabel;  // none on a board no job was started on: any label starts
    std::optional<uint32_t> m_lastEnded;
    uint16_t m_lastEndedPackets = 0;
    std::optional<OpenPage> m_open;
    std::deque<ReceivedPage> m_held;
    std::vector<std::vector<uint8_t>> m_spareRows;
    PageCounters m_counters;
    std::vector<PageFault> m_faults;
    std::vector<uint32_t> m_skippedLabels;
    uint32_t m_jobFaultCode = 0;
};

}  // namespace emulator
