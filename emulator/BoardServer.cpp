/*
 * Runs a UDP board emulator: one thread receives datagrams, passes each through a silence window
 * and a fault plan to the board model, records it, and sends whatever replies result. Printing
 * comes from other threads through trigger(), which takes a page under the lock, decodes it
 * outside and stores it under the lock again. Model, faults, logs and counters share one recursive
 * lock, while delays and sends happen without it. Waiting callers sleep on an event that each
 * served request and each trigger sets. A server has to be started before it receives, and
 * stopping joins the thread before the socket closes.
 */
#include "emulator/BoardServer.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "emulator/Protocol.h"
#include "platform/clock.h"

namespace emulator {

namespace {

constexpr uint32_t kWaitMicroseconds = 50000;  // how soon the loop sees its stop flag
constexpr size_t kReceiveCapacity = 65536 + 1;   // one more than the largest request, to see oversize ones
constexpr uint32_t kNapMs = 10;
constexpr size_t kRequestLogBytes = size_t(64) << 20;
constexpr size_t kKeptRefusals = 10;

// Compares through the signed difference, so it survives the wrap of the 32-bit tick: now
// 0xFFFFFFF0 and until 0x10 differ by 32, so now is before. Equal ticks give false. The two must
// lie less than 2^31 ms (about 24 days) apart.
bool tickBefore(uint32_t now, uint32_t until) { return static_cast<int32_t>(until - now) > 0; }

}  // namespace

const char* dispositionName(Disposition disposition) {
    switch (disposition) {
        case Disposition::Answered: return "answered";
        case Disposition::Dropped: return "dropped";
        case Disposition::Silenced: return "silenced";
        case Disposition::Refused: return "refused";
        case Disposition::ReplyLost: return "reply lost";
        case Disposition::Busy: return "busy";
    }
    return "?";
}

BoardServer::BoardServer(const platform::UdpEndpoint& local, const BoardIdentity& identity)
    : m_local(local), m_model(identity) {}

BoardServer::BoardServer(const std::string& address, uint16_t port, const BoardIdentity& identity)
    : m_local{0, port}, m_model(identity) {
    if (!platform::parseIPv4(address, m_local.address)) m_badAddress = address;
}

BoardServer::~BoardServer() { stop(); }

std::string BoardServer::address() const {
    return platform::formatIPv4(m_local.address) + ":" + std::to_string(m_local.port);
}

bool BoardServer::start() {
    if (m_running.load()) return true;
    if (!m_badAddress.empty()) {
        m_error = "not an IPv4 address: " + m_badAddress;
        return false;
    }
    m_error.clear();
    if (!m_socket.open() || !m_socket.bind(m_local)) {
        m_error = "cannot bind " + address() + " (error " + std::to_string(platform::UdpSocket::lastError()) + ")";
        m_socket.close();
        return false;
    }
    // When port 0 was asked for, the system chose one; reading it back makes endpoint() and
    // address() name the real port. A later start() then binds that same port again.
    m_local.port = m_socket.localPort();
    // Set before the thread exists, so the first advanceClock() counts from this start and not
    // from zero or from before a stop.
    m_lastTick = platform::tickCount();
    // stop() leaves the flag set; without this reset a restarted loop would leave at once.
    m_stop.store(false);
    if (!m_thread.start([this] { loop(); })) {
        m_error = "cannot start the thread of " + address();
        m_socket.close();
        return false;
    }
    m_running.store(true);
    return true;
}

// The order matters: the flag first, then the join, then the close, so the loop never works on a
// closed socket. An idle loop notices the flag within one 50 ms wait, a delayed reply within one
// 10 ms nap.
void BoardServer::stop() {
    m_stop.store(true);
    m_thread.join();
    m_socket.close();
    m_running.store(false);
}

void BoardServer::loop() {
    std::vector<uint8_t> buffer(kReceiveCapacity);
    while (!m_stop.load()) {
        const platform::UdpSocket::Wait wait = m_socket.waitReadable(kWaitMicroseconds);
        if (wait == platform::UdpSocket::Wait::Error) {
            // A lasting socket error would return at once each time; the nap keeps the loop from
            // spinning.
            platform::sleepMs(kNapMs);
            continue;
        }
        if (wait == platform::UdpSocket::Wait::Timeout) {
            // Without traffic this branch alone moves the clock, so temperatures keep changing on
            // a board nobody talks to.
            std::lock_guard<platform::RecursiveLock> guard(m_lock);
            advanceClock();
            continue;
        }
        const platform::UdpSocket::Received got = m_socket.receiveFrom(buffer.data(), buffer.size());
        if (got.length >= 0) {
            serve(buffer.data(), static_cast<size_t>(got.length), got.from);
        } else if (got.truncated) {
            serve(buffer.data(), buffer.size(), got.from);  // refused for its length
        }
    }
}

// Call with m_lock held. The unsigned subtraction gives the right elapsed time across a tick wrap
// too.
void BoardServer::advanceClock() {
    const uint32_t now = platform::tickCount();
    m_model.advance(now - m_lastTick);
    m_lastTick = now;
}

// Adds the share to a running credit and hits when a whole one is reached. With 0.4 the credit
// goes 0.4, 0.8, 1.2 (hit, 0.2 left), 0.6, 1.0 (hit): two in five. The small tolerance is for
// rounding: ten additions of 0.1 end just under 1.0 and would otherwise hit one request late. The
// clamp allows at most one hit a call and makes a share of 0 never hit.
bool BoardServer::Spread::take(double share) {
    credit += std::clamp(share, 0.0, 1.0);
    if (credit >= 1.0 - 1e-9) {
        credit -= 1.0;
        return true;
    }
    return false;
}

void BoardServer::serve(const uint8_t* data, size_t length, const platform::UdpEndpoint& from) {
    RecordedRequest request;
    request.code = length >= 2 ? data[1] : 0;
    constexpr size_t kPacketHeader = 32;
    const bool headerOnly = !m_recordPageData.load() && request.code == cmd::TransmissionData && length > kPacketHeader;
    request.bytes.assign(data, data + (headerOnly ? kPacketHeader : length));
    request.from = from;
    // Taken before the lock, so time spent waiting for it does not push a request into a silence
    // window that began after it arrived.
    request.tickMs = platform::tickCount();

    std::vector<std::vector<uint8_t>> datagrams;
    uint32_t delayMs = 0;
    std::shared_ptr<PacketCapture> capture;
    {
        std::lock_guard<platform::RecursiveLock> guard(m_lock);
        // The copy shares ownership, so the capture outlives a setCapture() during the delay
        // below, and a request and its replies land in the same one.
        capture = m_capture;
        if (capture) capture->datagram(from, m_local, data, length);
        // Brings the model up to the present before the request is handled, so the reply reports
        // current temperatures.
        advanceClock();
        ++m_counters.received;
        ++m_counters.byCommand[request.code];
        // The window includes its start and excludes its end: from 1000 for 500 ms, ticks 1000 to
        // 1499 are silent and 1500 is answered. A window that has passed is disarmed, since after
        // half a tick cycle it would look like a future one again.
        if (m_silenceArmed && !tickBefore(request.tickMs, m_silentUntil)) m_silenceArmed = false;
        if (m_silenceArmed && !tickBefore(request.tickMs, m_silentFrom)) {
            request.disposition = Disposition::Silenced;
            ++m_counters.silenced;
        } else if (m_drop.take(faultsFor(request.code).dropShare)) {
            request.disposition = Disposition::Dropped;
            ++m_counters.dropped;
        } else {
            answerWithFaults(data, length, request, datagrams, delayMs);
            // Follows the handling because that may have completed a page. The reply already built
            // still goes out; the silence meets the requests after it.
            armPageSilence();
        }
        record(std::move(request));
    }
    // Set once the request is recorded and the lock is free, and before the delay, so a waiter may
    // wake before the reply has left.
    m_requestArrived.set();

    // Sleeps without the lock, so triggers and snapshots go on, but later requests queue behind
    // this one in the socket. A delay of 25 ms is slept as 10, 10 and 5. stop() cuts it short, and
    // the replies are then sent early.
    for (uint32_t waited = 0; waited < delayMs && !m_stop.load(); waited += kNapMs)
        platform::sleepMs(std::min(kNapMs, delayMs - waited));
    for (const auto& datagram : datagrams) {
        // Written before it leaves, so whoever got the reply finds it in the capture.
        if (capture) capture->datagram(m_local, from, datagram.data(), datagram.size());
        m_socket.sendTo(datagram.data(), datagram.size(), from);
    }
}

void BoardServer::setCapture(std::shared_ptr<PacketCapture> capture) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_capture = std::move(capture);
}

// Call with m_lock held, since it changes the model, the counters and the credits. False means
// nothing is to be sent, and the disposition says why.
bool BoardServer::answerWithFaults(const uint8_t* data, size_t length, RecordedRequest& request,
                                   std::vector<std::vector<uint8_t>>& datagrams, uint32_t& delayMs) {
    const FaultPlan& plan = faultsFor(request.code);
    const bool pageStep = request.code == cmd::TransmissionData || request.code == cmd::EndData;
    BoardModel::Outcome outcome;
    // The model does not handle a step answered busy, so its page state stays as it was and the PC
    // has to send the step again. Such a step counts as both busy and answered.
    if (pageStep && plan.busyShare > 0 && m_busy.take(plan.busyShare)) {
        request.disposition = Disposition::Busy;
        ++m_counters.busy;
        outcome.answered = true;
        outcome.reply = m_model.busyReply(data, length);
    } else {
        outcome = m_model.handle(data, length);
        if (!outcome.answered) {
            request.disposition = Disposition::Refused;
            request.problem = outcome.problem;
            ++m_counters.refused;
            if (m_counters.firstRefusals.size() < kKeptRefusals) m_counters.firstRefusals.push_back(outcome.problem);
            return false;
        }
        // The model has already applied the request here; only the reply is withheld, so a repeat
        // from the PC reaches the model a second time.
        if (m_lostReply.take(plan.lostReplyShare)) {
            request.disposition = Disposition::ReplyLost;
            ++m_counters.repliesLost;
            return false;
        }
    }
    ++m_counters.answered;
    // The fault frame holds the reply's first bytes: code, label and packet echo.
    std::vector<uint8_t> frame(reply::kFaultFrameLength, 0);
    // Copied before the reply code is replaced, so the frame of AfterReply keeps the original
    // code, while Instead shortens the altered reply and carries replyCode.
    std::copy_n(outcome.reply.begin(), std::min(frame.size(), outcome.reply.size()), frame.begin());
    if (plan.replyCode) outcome.reply[reply::Command] = *plan.replyCode;
    const bool twice = m_duplicate.take(plan.duplicateShare);
    switch (plan.faultFrame) {
        case FaultPlan::FaultFrame::None: datagrams.push_back(std::move(outcome.reply)); break;
        case FaultPlan::FaultFrame::Instead:
            outcome.reply.resize(reply::kFaultFrameLength);
            datagrams.push_back(std::move(outcome.reply));
            break;
        case FaultPlan::FaultFrame::AfterReply:
            datagrams.push_back(std::move(outcome.reply));
            datagrams.push_back(frame);
            break;
    }
    if (twice) {
        ++m_counters.duplicated;
        // The copy goes last: with AfterReply the order is reply, fault frame, reply. It repeats
        // the first datagram, not the fault frame that follows a reply.
        datagrams.push_back(datagrams.front());
    }
    if (plan.delayMs > 0 && m_late.take(plan.lateShare)) {
        ++m_counters.late;
        delayMs = plan.delayMs;
    }
    return true;
}

// Starts the announced silence once enough pages were received, then clears the duration so it
// happens once. If the count was already reached when it was set up, the next handled request
// starts it. silenceFor() takes m_lock again, which works because the lock is recursive.
void BoardServer::armPageSilence() {
    if (m_pageSilenceMs == 0 || m_model.pages().counters().received < m_silenceAfterPages) return;
    silenceFor(m_pageSilenceMs, 0);
    m_pageSilenceMs = 0;
}

void BoardServer::record(RecordedRequest request) {
    // Not lowered by trimming, so waitForRequests() can wait for more requests than the log holds.
    ++m_requestsSinceClear;
    m_requestBytes += request.bytes.size();
    m_requests.push_back(std::move(request));
    trimRequestLog();
}

void BoardServer::trimRequestLog() {
    // Drops the oldest until both limits hold; with a limit of 0 even the newest goes.
    // m_requestBytes must stay the sum over the stored entries, hence the subtraction before the
    // pop.
    while (!m_requests.empty() && (m_requests.size() > m_requestLogLimit || m_requestBytes > kRequestLogBytes)) {
        m_requestBytes -= m_requests.front().bytes.size();
        m_requests.pop_front();
    }
}

void BoardServer::setFaults(const FaultPlan& faults, std::optional<uint8_t> onlyFor) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_faults = faults;
    m_faultsOnlyFor = onlyFor;
    // A new plan starts with no credit: with a dropShare of 0.25 the first three requests pass and
    // the fourth is dropped.
    m_drop = m_lostReply = m_late = m_duplicate = m_busy = Spread{};
}

// Returns a reference into the board's state, so hold m_lock for as long as it is used.
const FaultPlan& BoardServer::faultsFor(uint8_t code) const {
    static const FaultPlan kHealthy;
    return !m_faultsOnlyFor || *m_faultsOnlyFor == code ? m_faults : kHealthy;
}

FaultPlan BoardServer::faults() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_faults;
}

// Replaces any earlier window; a duration of 0 cancels it.
void BoardServer::silenceFor(uint32_t durationMs, uint32_t startInMs) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_silenceArmed = durationMs > 0;
    m_silentFrom = platform::tickCount() + startInMs;
    m_silentUntil = m_silentFrom + durationMs;
}

void BoardServer::silenceAfterPages(uint64_t pages, uint32_t durationMs) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_silenceAfterPages = pages;
    m_pageSilenceMs = durationMs;
}

BoardModel::TriggerResult BoardServer::trigger() {
    std::optional<ReceivedPage> page;
    PageSink sink;
    std::optional<size_t> keptAt;
    uint64_t keptGeneration = 0;
    HeadFamily family;
    BoardModel::TriggerResult result;
    {
        std::lock_guard<platform::RecursiveLock> guard(m_lock);
        BoardModel::Trigger t = m_model.trigger();
        result = t.result;
        family = m_model.family();
        if (t.page) {
            if (m_printed.size() < m_keepPrinted) {
                // Its place is taken now, so the kept pages stay in print order.
                keptAt = m_printed.size();
                keptGeneration = m_printedGeneration;
                m_printed.emplace_back();
                ++m_decoding;
            }
            if (m_sink && m_sinkLeft > 0) {
                --m_sinkLeft;
                sink = m_sink;
            }
            // A page nobody wants decoded gives its rows back right away, which keeps such
            // triggers cheap.
            if (keptAt || sink) page = std::move(t.page);
            else m_model.recycle(std::move(*t.page));
        }
    }
    if (page) {
        // Decoding takes a while for long pages; the board goes on meanwhile.
        DecodedPage decoded = decodePage(family, *page);
        // Must come before the move below empties the decoded page. m_decoding is lowered only
        // afterwards, so for a kept page printedPages() waits for the sink too.
        if (sink) sink(decoded);
        std::lock_guard<platform::RecursiveLock> guard(m_lock);
        if (keptAt) {
            // After a clear the reserved index may be gone or belong to a newer page, so the
            // result is thrown away. The count is lowered either way, or printedPages() would wait
            // forever.
            if (keptGeneration == m_printedGeneration) m_printed[*keptAt] = std::move(decoded);
            --m_decoding;
        }
        // Only now, since decoding reads the page's rows.
        m_model.recycle(std::move(*page));
    }
    m_requestArrived.set();
    return result;
}

PagePathState BoardServer::pagePath() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    PagePathState state;
    const PageReceiver& pages = m_model.pages();
    state.family = pages.family();
    state.job = m_model.settings().job;
    state.held = pages.held().size();
    state.capacity = pages.capacity();
    state.counters = pages.counters();
    state.faults = pages.faults();
    state.skippedLabels = pages.skippedLabels();
    state.lastPrintedLabel = m_model.printedLabels().empty() ? 0 : m_model.printedLabels().back();
    return state;
}

BoardServer::Readiness BoardServer::readiness() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return {m_model.settings().job, m_model.pages().held().size()};
}

std::vector<uint32_t> BoardServer::printedLabels() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_model.printedLabels();
}

void BoardServer::setPageBufferCapacity(size_t pages) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_model.setPageBufferCapacity(pages);
}

void BoardServer::setReportRunOut(bool on) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_model.setReportRunOut(on);
}

// Decodes under the lock, unlike trigger(), because it reads the pages inside the model, which a
// trigger could take away. Requests wait meanwhile.
std::vector<DecodedPage> BoardServer::heldPages() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    std::vector<DecodedPage> out;
    for (const ReceivedPage& page : m_model.pages().held()) out.push_back(decodePage(m_model.family(), page));
    return out;
}

void BoardServer::keepPrintedPages(size_t count) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    // A smaller count does not remove pages already kept; it only stops further ones from being
    // added.
    m_keepPrinted = count;
}

std::vector<DecodedPage> BoardServer::printedPages() const {
    for (;;) {
        {
            std::lock_guard<platform::RecursiveLock> guard(m_lock);
            // While the count is above zero, m_printed contains empty placeholders. The lock is
            // released between tries so the decoding thread can fill them.
            if (m_decoding == 0) return m_printed;
        }
        platform::sleepMs(1);  // a page printed a moment ago is still being decoded
    }
}

void BoardServer::clearPrintedPages() {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_printed.clear();
    ++m_printedGeneration;  // a page still being decoded finds its place gone
}

void BoardServer::setPageSink(size_t count, PageSink sink) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_sink = std::move(sink);
    m_sinkLeft = count;
}

bool BoardServer::waitFor(const std::function<bool(const PagePathState&)>& done, uint32_t timeoutMs) const {
    const uint32_t start = platform::tickCount();
    for (;;) {
        // Reset before the check: a signal that comes between check and wait then still ends the
        // wait. The wait is cut to 20 ms because another waiter's reset can swallow a signal, and
        // because some changes, such as a new buffer capacity, set no event. The condition is
        // checked at least once, even with a timeout of 0.
        m_requestArrived.reset();
        if (done(pagePath())) return true;
        const uint32_t waited = platform::tickCount() - start;
        if (waited >= timeoutMs) return false;
        m_requestArrived.wait(std::min<uint32_t>(timeoutMs - waited, 20));
    }
}

BoardSettings BoardServer::settings() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_model.settings();
}

BoardStatus BoardServer::status() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_model.status();
}

ServerCounters BoardServer::counters() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_counters;
}

std::string BoardServer::pendingLog() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return m_model.pendingLog();
}

void BoardServer::updateStatus(const std::function<void(BoardStatus&)>& change) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    change(m_model.status());
}

void BoardServer::setErrorCode(uint32_t code) {
    updateStatus([code](BoardStatus& status) { status.errorCode = code; });
}

void BoardServer::setSelfCheckFault(SelfCheck check, bool fault) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_model.setSelfCheckFault(check, fault);
}

void BoardServer::setAmbientTemperature(uint16_t tenths) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    advanceClock();  // the time so far passes at the old ambient
    m_model.setAmbientTenths(tenths);
    m_model.status().headTemperatureTenths = tenths;
}

void BoardServer::appendLog(const std::string& text) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_model.appendLog(text);
}

std::vector<RecordedRequest> BoardServer::requests() const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    return {m_requests.begin(), m_requests.end()};
}

std::vector<RecordedRequest> BoardServer::requests(uint8_t code) const {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    std::vector<RecordedRequest> out;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(out),
                 [code](const RecordedRequest& request) { return request.code == code; });
    return out;
}

void BoardServer::clearRequests() {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_requests.clear();
    m_requestBytes = 0;
    // Log, byte sum and count go to zero together; the totals in m_counters run on.
    m_requestsSinceClear = 0;
}

// Atomic because serve() reads it before taking the lock.
void BoardServer::setRecordPageData(bool on) { m_recordPageData.store(on); }

void BoardServer::setRequestLogLimit(size_t limit) {
    std::lock_guard<platform::RecursiveLock> guard(m_lock);
    m_requestLogLimit = limit;
    trimRequestLog();
}

bool BoardServer::waitForRequests(size_t count, uint32_t timeoutMs) const {
    const uint32_t start = platform::tickCount();
    for (;;) {
        m_requestArrived.reset();
        {
            std::lock_guard<platform::RecursiveLock> guard(m_lock);
            // Counts dropped, silenced and refused requests as well, so reaching the count does
            // not mean that many were answered.
            if (m_requestsSinceClear >= count) return true;
        }
        const uint32_t waited = platform::tickCount() - start;
        if (waited >= timeoutMs) return false;
        m_requestArrived.wait(std::min<uint32_t>(timeoutMs - waited, 20));
    }
}

}  // namespace emulator
