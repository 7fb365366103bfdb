#include "emulator/Emulator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "emulator/PagePicture.h"
#include "emulator/Protocol.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace emulator {

namespace {

// The longest single sleep of the eye thread, and its polling step while no board is in a job.
constexpr uint32_t kLongestEyeWaitMs = 50;
// The least lag a paced eye may still make up, so that at short periods one coarse clock step does
// not cost triggers.
constexpr double kPacedCatchUpMs = 5;

// Integer arithmetic only: 365 gives "36.5" and 7 gives "0.7".
std::string tenthsText(uint16_t tenths) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u", tenths / 10u, tenths % 10u);
    return text;
}

std::string boardsText(size_t count) { return std::to_string(count) + (count == 1 ? " board" : " boards"); }

// byCommand and firstRefusals stay empty in the total; countersText() reads neither, and summary()
// takes them from each board's own counters.
ServerCounters sum(const std::vector<std::unique_ptr<BoardServer>>& boards) {
    ServerCounters total;
    for (const auto& board : boards) {
        const ServerCounters c = board->counters();
        total.received += c.received;
        total.answered += c.answered;
        total.dropped += c.dropped;
        total.silenced += c.silenced;
        total.refused += c.refused;
        total.repliesLost += c.repliesLost;
        total.busy += c.busy;
        total.late += c.late;
        total.duplicated += c.duplicated;
    }
    return total;
}

std::string countersText(const ServerCounters& c) {
    std::string text = std::to_string(c.received) + " requests, " + std::to_string(c.answered) + " answered, " +
                       std::to_string(c.dropped) + " dropped, " + std::to_string(c.silenced) + " silenced, " +
                       std::to_string(c.refused) + " refused";
    // The faults of a fault plan, only when there were any.
    const std::pair<const char*, uint64_t> extra[] = {
        {" replies lost", c.repliesLost}, {" late", c.late}, {" duplicated", c.duplicated}, {" answered busy", c.busy}};
    for (const auto& [name, count] : extra)
        if (count > 0) text += ", " + std::to_string(count) + name;
    return text;
}

std::string pagesText(const PageCounters& p) {
    return std::to_string(p.received) + " pages received, " + std::to_string(p.printed) + " printed, " +
           std::to_string(p.faults) + " faults";
}

// Board names come from a configuration file; keep file names plain.
std::string plainName(const std::string& name) {
    // The cast matters: isalnum is undefined for a negative char, as bytes above 127 can be. "Head
    // 1/A" becomes "Head_1_A", so different names can turn out equal; savePages() puts the board
    // index in front to keep the files apart.
    std::string out;
    for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out;
}

}  // namespace

// The body must read m_configured, since boards has already been moved from.
Emulator::Emulator(std::vector<ConfiguredBoard> boards, uint16_t firmwareVersion, HeadFamily family)
    : m_configured(std::move(boards)) {
    for (size_t i = 0; i < m_configured.size(); ++i) {
        platform::UdpEndpoint endpoint;
        platform::parseIPv4(m_configured[i].address, endpoint.address);
        endpoint.port = m_configured[i].port;
        BoardIdentity identity;
        identity.firmwareVersion = firmwareVersion;
        identity.family = family;
        identity.boardSn = "EMU-BOARD-" + m_configured[i].address + ":" + std::to_string(m_configured[i].port);
        char head[16];
        // The remainder keeps the number at three digits, so the text always fits head; board 1000
        // gets 000 again.
        std::snprintf(head, sizeof head, "EMU-HEAD-%03u", static_cast<unsigned>(i % 1000));
        identity.headSn = head;
        m_boards.push_back(std::make_unique<BoardServer>(endpoint, identity));
    }
}

Emulator::~Emulator() { stop(); }

// All or nothing: the first board that fails leaves its error in m_error, and the boards already
// started are stopped again.
bool Emulator::start() {
    for (auto& board : m_boards) {
        if (!board->start()) {
            m_error = board->error();
            stop();
            return false;
        }
    }
    return true;
}

// The eye thread calls into the boards, so it is joined before any of them stops.
void Emulator::stop() {
    stopTriggers();
    for (auto& board : m_boards) board->stop();
}

void Emulator::forEach(const std::function<void(BoardServer&)>& action) {
    for (auto& board : m_boards) action(*board);
}

// Every board gets the trigger, whatever the others answer; the result counts only those that
// printed a page.
size_t Emulator::trigger() {
    size_t printed = 0;
    for (auto& board : m_boards)
        if (board->trigger() == BoardModel::TriggerResult::Printed) ++printed;
    return printed;
}

// Idle boards do not hold up the unit, but one board in a job that is not printing or holds no
// page does. With one board idle, one printing with 2 pages held and one printing with 0, the
// answer is Waiting.
Emulator::Readiness Emulator::unitReadiness() const {
    bool anyInJob = false;
    bool waiting = false;
    for (const auto& board : m_boards) {
        const BoardServer::Readiness r = board->readiness();
        if (r.job == JobState::Idle) continue;
        anyInJob = true;
        if (r.job != JobState::Printing || r.held == 0) waiting = true;
    }
    return !anyInJob ? Readiness::NoJob : waiting ? Readiness::Waiting : Readiness::Ready;
}

// Any running eye is stopped first, even when hz is then rejected. The negated test also turns
// away NaN, which hz <= 0 would let through.
bool Emulator::startTriggers(double hz, EyeMode mode) {
    stopTriggers();
    if (!(hz > 0)) return false;
    // Cleared only after the old thread is joined: earlier, that thread could miss its stop; left
    // set, the new loop would end at once.
    m_eyeStop.store(false);
    return m_eye.start([this, hz, mode] { runTriggers(hz, mode); });
}

// The flag is set before the wake, so a thread woken from its wait finds it. Not to be called from
// a page sink running on the eye thread, which would then join itself.
void Emulator::stopTriggers() {
    m_eyeStop.store(true);
    m_eyeWake.set();
    m_eye.join();
}

void Emulator::runTriggers(double hz, EyeMode mode) {
    const uint32_t start = platform::tickCount();
    const double periodMs = 1000.0 / hz;
    double nextMs = 0;  // when the next trigger is due, from start
    while (!m_eyeStop.load()) {
        const double elapsed = double(platform::tickCount() - start);
        if (elapsed >= nextMs) {
            // A free eye never asks the boards, so its triggers also reach boards without a page.
            const Readiness readiness = mode == EyeMode::Free ? Readiness::Ready : unitReadiness();
            if (readiness == Readiness::Ready) {
                trigger();
                // Counted from the due time, not from now, so late wake-ups do not add up: at 40
                // Hz a trigger due at 25 and fired at 31 is followed by one due at 50, not 56.
                nextMs += periodMs;
                // A free eye keeps its rate; a paced one makes up for the clock's
                // coarse steps, never for the time it waited for pages.
                if (mode == EyeMode::Paced && nextMs < elapsed - std::max(periodMs, kPacedCatchUpMs)) nextMs = elapsed;
                // No wait here: if the next trigger is already due, it fires at once.
                continue;
            }
            // Drops the time spent waiting but leaves the trigger due, so it fires on the first
            // pass that finds the unit ready.
            nextMs = elapsed;
            // Pages come fast during a job; between jobs nothing hurries.
            m_eyeWake.wait(readiness == Readiness::Waiting ? 1 : kLongestEyeWaitMs);
            continue;
        }
        // Rounded up so as not to wake just short of the due time, and at least 1 to avoid
        // spinning. The upper bound also keeps the cast in range at very low rates; 980 ms to go
        // is slept in steps of 50.
        m_eyeWake.wait(uint32_t(std::clamp(std::ceil(nextMs - elapsed), 1.0, double(kLongestEyeWaitMs))));
    }
}

// count applies to each board: with 3 boards and a count of 5, up to 15 pictures are written.
bool Emulator::savePages(const std::string& folder, size_t count) {
    if (!platform::fs::createDirectories(folder)) {
        std::lock_guard<platform::RecursiveLock> guard(m_savedLock);
        m_saved.push_back("cannot create " + folder);
        return false;
    }
    for (size_t i = 0; i < m_boards.size(); ++i) {
        const std::string prefix = folder + "/board" + std::to_string(i) + "_" + plainName(m_configured[i].name) + "_page";
        // The sink holds this, so the Emulator must outlive its use. It runs inside trigger(), so
        // a slow disk delays the eye.
        m_boards[i]->setPageSink(count, [this, prefix](const DecodedPage& page) {
            const std::string path = prefix + std::to_string(page.label) + pictureExtension(defaultPictureFormat());
            std::string error;
            const bool ok = savePagePicture(page, path, error);
            // Taken after the picture is written, so savedFiles() does not wait for the disk.
            std::lock_guard<platform::RecursiveLock> guard(m_savedLock);
            m_saved.push_back(ok ? path : error);
        });
    }
    return true;
}

std::vector<std::string> Emulator::savedFiles() const {
    std::lock_guard<platform::RecursiveLock> guard(m_savedLock);
    return m_saved;
}

// Page faults and refused requests together; summary() says "none" only when both are zero on
// every board.
uint64_t Emulator::faultsFound() const {
    uint64_t faults = 0;
    for (const auto& board : m_boards) faults += board->pagePath().counters.faults + board->counters().refused;
    return faults;
}

std::string Emulator::statusLine() const {
    PageCounters pages;
    std::string boards;
    for (const auto& board : m_boards) {
        const BoardStatus status = board->status();
        const PagePathState path = board->pagePath();
        // Only the three counters that pagesText() prints are added up.
        pages.received += path.counters.received;
        pages.printed += path.counters.printed;
        pages.faults += path.counters.faults;
        boards += " | " + board->address() + " " + jobStateName(path.job) + " pages " +
                  std::to_string(path.counters.received) + " held " + std::to_string(path.held) + " printed " +
                  std::to_string(status.printImage) + " faults " + std::to_string(path.counters.faults) + " error " +
                  std::to_string(status.errorCode) + " head " + tenthsText(status.headTemperatureTenths) + " C chip " +
                  tenthsText(status.chipTemperatureTenths) + " C";
    }
    return boardsText(m_boards.size()) + ", " + countersText(sum(m_boards)) + "; " + pagesText(pages) + boards;
}

std::string Emulator::summary(uint32_t ranMs) const {
    char ran[32];
    std::snprintf(ran, sizeof ran, "%u.%u s", ranMs / 1000u, ranMs % 1000u / 100u);
    std::string text = "summary: " + boardsText(m_boards.size()) + ", ran " + ran + ", " +
                       countersText(sum(m_boards)) + "\n";
    for (size_t i = 0; i < m_boards.size(); ++i) {
        const BoardServer& board = *m_boards[i];
        const ServerCounters c = board.counters();
        const PagePathState path = board.pagePath();
        const PageCounters& p = path.counters;
        text += "  " + board.address() + " (" + m_configured[i].name + "): " + countersText(c);
        for (const auto& [code, count] : c.byCommand)
            text += std::string(", ") + commandName(code) + " " + std::to_string(count);
        text += "\n    " + std::string(familyName(path.family)) + " pages: " + std::to_string(p.received) + " received, " +
                std::to_string(p.printed) + " printed, " + std::to_string(p.repeatedSteps) + " steps repeated, " +
                std::to_string(p.busyAnswers) + " answered busy (buffer of " + std::to_string(path.capacity) + "), " +
                std::to_string(p.shortages) + " data shortages, " + std::to_string(p.discarded) + " discarded, " +
                std::to_string(p.faults) + " faults\n";
        for (const PageFault& fault : path.faults) text += "    fault " + std::to_string(fault.code) + ": " + fault.text + "\n";
        if (p.skippedLabels > 0) {
            text += "    skipped labels (pages the PC dropped):";
            for (const uint32_t label : path.skippedLabels) text += " " + std::to_string(label);
            if (p.skippedLabels > path.skippedLabels.size())
                text += " ... and " + std::to_string(p.skippedLabels - path.skippedLabels.size()) + " more";
            text += "\n";
        }
        if (p.faults > path.faults.size())
            text += "    ... and " + std::to_string(p.faults - path.faults.size()) + " more faults\n";
        for (const std::string& problem : c.firstRefusals) text += "    refused: " + problem + "\n";
        if (c.refused > c.firstRefusals.size())
            text += "    ... and " + std::to_string(c.refused - c.firstRefusals.size()) + " more refused\n";
    }
    for (const std::string& saved : savedFiles()) text += "  saved " + saved + "\n";
    const uint64_t faults = faultsFound();
    text += "faults found: " + (faults == 0 ? std::string("none") : std::to_string(faults)) + "\n";
    return text;
}

}  // namespace emulator
