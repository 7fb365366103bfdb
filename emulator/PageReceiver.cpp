/*
 * Builds pages out of start, packet and end requests and queues the intact ones, oldest first, for
 * takeOldest(). onStart() opens the one page in reception, onPacket() copies data into its rows in
 * packet order, and onEnd() moves it to m_held or drops it. A fault does not close the open page:
 * it sets the broken flag, and steps go on being answered until the end discards the page. A full
 * buffer holds the PC back at packet 1 and at the end. Row buffers circulate through recycle() and
 * spareRow().
 */
#include "emulator/PageReceiver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace emulator {

namespace {

const char kRowNames[] = "ABCD";
// The longest page a board holds; the PC's pages are far shorter.
constexpr uint32_t kMostLines = 200000;

// The wrapping byte sum, eight bytes at a time: the board sums every byte it
// is sent, so this runs at wire speed.
uint32_t byteSum(const uint8_t* data, size_t length) {
    // A word is split into its even and odd bytes, which are added as four 16-bit lanes. The byte
    // order of the machine does not matter, since only the total counts.
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    constexpr uint64_t kEvenWords = 0x0000FFFF0000FFFFull;
    constexpr size_t kWordsPerBlock = 128;  // 16-bit lanes: 128 x 2 x 255 stays below 65536
    uint64_t total = 0;
    size_t i = 0;
    while (length - i >= 8) {
        uint64_t lanes = 0;
        const size_t words = std::min((length - i) / 8, kWordsPerBlock);
        for (size_t k = 0; k < words; ++k, i += 8) {
            uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            lanes += (word & kEvenBytes) + ((word >> 8) & kEvenBytes);
        }
        // Folds the four 16-bit lanes into two of 32 bits, which the next line adds. Lanes 1, 2, 3
        // and 4 become 1 + 2 = 3 and 3 + 4 = 7, so total grows by 10.
        lanes = (lanes & kEvenWords) + ((lanes >> 16) & kEvenWords);
        total += (lanes & 0xFFFFFFFFu) + (lanes >> 32);
    }
    for (; i < length; ++i) total += data[i];
    return uint32_t(total);
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

// A capacity of 0 is raised to 1, since full() would otherwise be true with nothing held and no
// page could get in.
PageReceiver::PageReceiver(HeadFamily family, size_t capacity) : m_family(family), m_capacity(std::max<size_t>(1, capacity)) {}

void PageReceiver::setCapacity(size_t pages) { m_capacity = std::max<size_t>(1, pages); }

void PageReceiver::dropAll() {
    m_counters.discarded += m_held.size() + (m_open ? 1 : 0);
    while (!m_held.empty()) {
        recycle(std::move(m_held.front()));
        m_held.pop_front();
    }
    if (m_open) recycle(std::move(m_open->page));
    m_open.reset();
}

void PageReceiver::recycle(ReceivedPage&& page) {
    // Enough for the buffer, the page in reception and one being printed.
    const size_t most = (m_capacity + 2) * 4;
    // Rows beyond the limit stay in the page and are freed by the clear() below. With the default
    // capacity of 16 the limit is (16 + 2) x 4 = 72 rows.
    for (auto& row : page.rows)
        if (m_spareRows.size() < most && row.capacity() > 0) m_spareRows.push_back(std::move(row));
    page.rows.clear();
}

// The search runs backwards from the row returned last and takes the first one large enough, so
// resize() needs no new memory.
std::vector<uint8_t> PageReceiver::spareRow(size_t bytes) {
    // Every byte of a row is written by the packets before the page is held,
    // so a recycled row keeps its old bytes until then.
    for (size_t i = m_spareRows.size(); i-- > 0;) {
        if (m_spareRows[i].capacity() < bytes) continue;
        std::vector<uint8_t> row = std::move(m_spareRows[i]);
        m_spareRows.erase(m_spareRows.begin() + std::ptrdiff_t(i));
        row.resize(bytes);
        return row;
    }
    return std::vector<uint8_t>(bytes);
}

// m_lastEnded is cleared so that label 1 of the new job is not taken for a repeat of an earlier
// page 1. Counters, fault texts and skipped labels run on across jobs.
void PageReceiver::startJob(uint8_t invertDirection) {
    dropAll();
    m_stopped = false;
    m_invertDirection = invertDirection;
    m_expectedLabel = 1;
    m_lastEnded.reset();
    m_jobFaultCode = 0;
}

void PageReceiver::stop() {
    dropAll();
    m_stopped = true;
}

std::string PageReceiver::pageName(uint32_t label) const { return "page " + std::to_string(label); }

// The kept texts are the first 20 since this receiver was made, while the job code starts afresh
// with startJob().
void PageReceiver::fault(uint32_t code, const std::string& text) {
    ++m_counters.faults;
    if (m_faults.size() < kKeptFaults) m_faults.push_back({code, text});
    if (m_jobFaultCode == 0) m_jobFaultCode = code;
}

void PageReceiver::pageFault(uint32_t code, const std::string& text) {
    fault(code, text);
    if (m_open) m_open->broken = true;
}

// The layout checks come before the stopped check, so a malformed start is refused even between
// jobs. busy only reports here: the page is opened although the buffer is full, and packet 1 is
// what has to wait.
StepAnswer PageReceiver::onStart(const PageAnnouncement& page) {
    StepAnswer answer;
    answer.labelEcho = page.label;
    answer.busy = full();
    if (!takesBitsPerPixel(m_family, page.bitsPerPixel)) {
        answer.refusal = std::string("a ") + familyName(m_family) + " head takes no " +
                         std::to_string(page.bitsPerPixel) + "-bit pages";
        return answer;
    }
    if (page.lines > kMostLines) {
        answer.refusal = "a page of " + std::to_string(page.lines) + " lines, more than the board holds";
        return answer;
    }
    const size_t perPacket = columnsPerPacket(m_family, page.bitsPerPixel);
    // Rounded up, so a short last packet counts: with 100 columns a packet, 250 lines need (250 +
    // 99) / 100 = 3 packets. A page of 0 lines must announce 0 packets.
    const size_t packets = (size_t(page.lines) + perPacket - 1) / perPacket;
    if (packets != page.packets) {
        answer.refusal = std::to_string(page.packets) + " packets announced for " + std::to_string(page.lines) +
                         " lines of " + std::to_string(perPacket) + " a packet";
        return answer;
    }
    if (geometryOf(m_family).rows == 2 && (page.startFirePositionNm != 0 || page.forwardPass != 0 || page.eyeDelayPulses != 0)) {
        answer.refusal = "scanning fields on a two-row head's page";
        return answer;
    }
    if (m_stopped) {
        ++m_counters.ignoredSteps;
        return answer;
    }
    if ((m_open && m_open->page.announcement.label == page.label) || (!m_open && m_lastEnded == page.label)) {
        ++m_counters.repeatedSteps;  // a retry after a lost reply
        return answer;
    }
    if (m_open) {
        ++m_counters.discarded;  // never ended: the label check below tells
        recycle(std::move(m_open->page));
        m_open.reset();
    }
    const bool outOfOrder = m_expectedLabel && page.label < *m_expectedLabel;
    // A jump forward is counted but is no fault: with 4 due and 7 started, labels 4, 5 and 6 are
    // skipped.
    if (m_expectedLabel && page.label > *m_expectedLabel) {
        for (uint32_t skipped = *m_expectedLabel; skipped < page.label; ++skipped) {
            ++m_counters.skippedLabels;
            if (m_skippedLabels.size() < kKeptSkippedLabels) m_skippedLabels.push_back(skipped);
        }
    }
    const std::string due = m_expectedLabel ? std::to_string(*m_expectedLabel) : std::string();
    OpenPage open;
    open.page.announcement = page;
    open.page.invertDirection = m_invertDirection;
    const size_t rowBytes = size_t(page.lines) * rowBytesPerColumn(m_family, page.bitsPerPixel);
    for (size_t r = 0; r < geometryOf(m_family).rows; ++r) open.page.rows.push_back(spareRow(rowBytes));
    m_open = std::move(open);
    // Raised only after m_open is set, so that the fault marks the new page as broken. The next
    // due label follows this page even when it went backwards.
    if (outOfOrder) pageFault(errc::LabelOutOfOrder, pageName(page.label) + " started where page " + due + " was due");
    m_expectedLabel = page.label + 1;
    return answer;
}

// number must lie in 1..packets, which onPacket() checks beforehand; 0 would wrap to a huge
// column. The last packet carries what remains: of 250 lines at 100 a packet, packet 3 starts at
// column 200 and has 50.
size_t PageReceiver::packetDataBytes(const OpenPage& open, uint16_t number) const {
    const PageAnnouncement& page = open.page.announcement;
    const size_t perPacket = columnsPerPacket(m_family, page.bitsPerPixel);
    const size_t first = size_t(number - 1) * perPacket;
    const size_t columns = std::min(perPacket, size_t(page.lines) - first);
    return columns * rowBytesPerColumn(m_family, page.bitsPerPixel) * open.page.rows.size();
}

// The length is compared first, which keeps the reads below inside data. A packet carries one
// segment per nozzle row, one after the other, and each is compared with the place it was stored
// at.
bool PageReceiver::sameAsTaken(const OpenPage& open, uint16_t number, const uint8_t* data, size_t length) const {
    if (length != packetDataBytes(open, number)) return false;
    const PageAnnouncement& page = open.page.announcement;
    const size_t rowBytes = rowBytesPerColumn(m_family, page.bitsPerPixel);
    const size_t offset = size_t(number - 1) * columnsPerPacket(m_family, page.bitsPerPixel) * rowBytes;
    const size_t segment = length / open.page.rows.size();
    for (size_t r = 0; r < open.page.rows.size(); ++r)
        if (std::memcmp(open.page.rows[r].data() + offset, data + r * segment, segment) != 0) return false;
    return true;
}

StepAnswer PageReceiver::onPacket(uint16_t number, uint32_t label, uint32_t checksum, const uint8_t* data, size_t length) {
    StepAnswer answer;
    answer.labelEcho = label;
    answer.packetEcho = number;
    if (m_stopped) {
        ++m_counters.ignoredSteps;
        return answer;
    }
    // Checked before the open page is looked at: a late copy that arrives while the next page is
    // open would otherwise mark that page broken.
    if (m_lastEnded == label && (!m_open || m_open->page.announcement.label != label) && number >= 1 &&
        number <= m_lastEndedPackets) {
        ++m_counters.repeatedSteps;  // a late copy of a page already ended
        return answer;
    }
    if (!m_open) {
        pageFault(errc::LabelOutOfOrder, "packet " + std::to_string(number) + " of " + pageName(label) + " that was not started");
        return answer;
    }
    OpenPage& open = *m_open;
    const PageAnnouncement& page = open.page.announcement;
    const std::string where = "packet " + std::to_string(number) + " of " + pageName(label);
    if (label != page.label) {
        pageFault(errc::LabelOutOfOrder, where + " while page " + std::to_string(page.label) + " was open");
        return answer;
    }
    if (number == 0 || number > page.packets) {
        pageFault(errc::LabelOutOfOrder, where + " outside 1.." + std::to_string(page.packets));
        return answer;
    }
    if (number <= open.packetsTaken) {
        ++m_counters.repeatedSteps;
        if (!sameAsTaken(open, number, data, length)) pageFault(errc::PacketChecksum, where + " arrived again with other data");
        return answer;
    }
    // packetsTaken stays put after a gap: with 2 taken and 4 arriving, packet 3 remains due, but
    // the page is already broken.
    if (number != open.packetsTaken + 1) {
        pageFault(errc::LabelOutOfOrder, where + " where packet " + std::to_string(open.packetsTaken + 1) + " was due");
        return answer;
    }
    // Nothing is taken here, so the same packet 1 can come again once a page has left the buffer.
    // Later packets are not held back.
    if (number == 1 && full()) {
        ++m_counters.busyAnswers;
        answer.busy = true;
        return answer;
    }
    // Advanced before the size and checksum tests, so a bad packet counts as taken and the number
    // after it is still in order.
    open.packetsTaken = number;
    const size_t expected = packetDataBytes(open, number);
    if (length != expected) {
        pageFault(errc::PacketChecksum, where + " carries " + std::to_string(length) + " data bytes, not " + std::to_string(expected));
        return answer;
    }
    const size_t rowBytes = rowBytesPerColumn(m_family, page.bitsPerPixel);
    const size_t offset = size_t(number - 1) * columnsPerPacket(m_family, page.bitsPerPixel) * rowBytes;
    const size_t segment = length / open.page.rows.size();
    uint32_t sum = 0;
    // The row sums serve twice: added together they check the packet, and once it has passed they
    // go into open.sums for the check at the page end.
    std::array<uint32_t, 4> segmentSums{};
    for (size_t r = 0; r < open.page.rows.size(); ++r) {
        const uint8_t* from = data + r * segment;
        std::memcpy(open.page.rows[r].data() + offset, from, segment);
        segmentSums[r] = byteSum(from, segment);
        sum += segmentSums[r];
    }
    if (sum != checksum) {
        pageFault(errc::PacketChecksum, where + " sums to " + hex(sum) + ", its checksum says " + hex(checksum));
        return answer;
    }
    for (size_t r = 0; r < open.page.rows.size(); ++r) open.sums[r] += segmentSums[r];
    return answer;
}

StepAnswer PageReceiver::onEnd(uint32_t label, bool withChecksums, const std::array<uint32_t, 4>& checksums) {
    StepAnswer answer;
    answer.labelEcho = label;
    if (m_stopped) {
        ++m_counters.ignoredSteps;
        return answer;
    }
    if (m_lastEnded == label && (!m_open || m_open->page.announcement.label != label)) {
        ++m_counters.repeatedSteps;
        return answer;
    }
    if (!m_open) {
        pageFault(errc::LabelOutOfOrder, "end of " + pageName(label) + " that was not started");
        return answer;
    }
    OpenPage& open = *m_open;
    const PageAnnouncement& page = open.page.announcement;
    if (label != page.label) {
        pageFault(errc::LabelOutOfOrder, "end of " + pageName(label) + " while page " + std::to_string(page.label) + " was open");
        return answer;
    }
    if (full()) {
        ++m_counters.busyAnswers;
        answer.busy = true;
        return answer;
    }
    // There is no return here: a page with missing packets runs on to the end of the method and is
    // closed as broken.
    if (open.packetsTaken != page.packets)
        pageFault(errc::LabelOutOfOrder, "end of " + pageName(label) + " after " + std::to_string(open.packetsTaken) + " of " +
                                         std::to_string(page.packets) + " packets");
    const bool wantsChecksums = geometryOf(m_family).rowChecksums;
    if (withChecksums != wantsChecksums) {
        pageFault(errc::RowChecksum, "end of " + pageName(label) + (wantsChecksums ? " without" : " with") + " row checksums");
    } else if (wantsChecksums && !open.broken) {
        for (size_t r = 0; r < open.page.rows.size(); ++r)
            if (open.sums[r] != checksums[r])
                pageFault(errc::RowChecksum, "row " + std::string(1, kRowNames[r]) + " of " + pageName(label) + " sums to " +
                                             hex(open.sums[r]) + ", the page end says " + hex(checksums[r]));
    }
    // Recorded for a broken page as well, so late copies of its packets or its end do not raise
    // new faults.
    m_lastEnded = label;
    m_lastEndedPackets = page.packets;
    if (open.broken) {
        ++m_counters.discarded;
        recycle(std::move(open.page));
    } else {
        open.page.rowChecksums = checksums;
        m_held.push_back(std::move(open.page));
        ++m_counters.received;
    }
    // This comes last because open and page refer into m_open.
    m_open.reset();
    return answer;
}

// The page counts as printed as soon as it is taken. Its rows come back only if the caller passes
// it to recycle(); an empty buffer changes no counter.
std::optional<ReceivedPage> PageReceiver::takeOldest() {
    if (m_held.empty()) return std::nullopt;
    ReceivedPage page = std::move(m_held.front());
    m_held.pop_front();
    ++m_counters.printed;
    return page;
}

}  // namespace emulator
