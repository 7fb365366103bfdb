#pragma once
// One emulated board on its own UDP socket: a receive loop on a thread of its
// own that hands every request to a BoardModel and sends the reply back to
// the sender, bent by the faults a test or the operator asked for.
#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/BoardModel.h"
#include "emulator/PacketCapture.h"
#include "emulator/PageDecoder.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "platform/udp.h"

namespace emulator {

// How the board misbehaves; the default is a healthy board. Every share
// (0..1) is spread evenly, not by chance: 0.25 hits every fourth request.
struct FaultPlan {
    double dropShare = 0.0;  // requests lost before the board sees them
    uint32_t delayMs = 0;    // replies leave this much later (the share of them: lateShare)
    std::optional<uint8_t> replyCode;  // the full reply carries this code instead of the request's
    enum class FaultFrame {
        None,
        Instead,     // an 8-byte fault frame replaces the full reply
        AfterReply,  // the full reply, then an 8-byte frame with the request's own code
    };
    FaultFrame faultFrame = FaultFrame::None;
    double lateShare = 1.0;       // share of replies delayMs late
    double lostReplyShare = 0.0;  // requests the board handles whose reply is lost (the PC sends again)
    double duplicateShare = 0.0;  // replies sent twice (the second copy is read by the PC's next exchange)
    double busyShare = 0.0;       // page packets and page ends answered busy and not taken
};

enum class Disposition { Answered, Dropped, Silenced, Refused, ReplyLost, Busy };
const char* dispositionName(Disposition disposition);

struct RecordedRequest {
    uint8_t code = 0;  // byte 1 (0 for a datagram shorter than 2 bytes)
    std::vector<uint8_t> bytes;
    platform::UdpEndpoint from;
    uint32_t tickMs = 0;
    Disposition disposition = Disposition::Answered;
    std::string problem;  // why a request was refused
};

struct ServerCounters {
    uint64_t received = 0;
    uint64_t answered = 0;
    uint64_t dropped = 0;
    uint64_t silenced = 0;
    uint64_t refused = 0;
    uint64_t repliesLost = 0;  // handled, reply lost by the fault plan
    uint64_t busy = 0;         // page steps answered busy by the fault plan
    uint64_t late = 0;
    uint64_t duplicated = 0;
    std::map<uint8_t, uint64_t> byCommand;  // every received request by its code
    std::vector<std::string> firstRefusals;  // why the first few refused requests were refused
};

// The page path of a board at one moment.
struct PagePathState {
    HeadFamily family = kDefaultFamily;
    JobState job = JobState::Idle;
    size_t held = 0;      // whole pages waiting for a trigger
    size_t capacity = 0;  // pages the buffer holds; busy while full
    PageCounters counters;
    std::vector<PageFault> faults;  // the first few found
    std::vector<uint32_t> skippedLabels;  // the first few labels the PC left out
    uint32_t lastPrintedLabel = 0;  // 0 before the first page printed in the job
};

// In-process use (tests, benches): construct, configure faults and the page
// path, start(), talk to endpoint() over UDP, read snapshots. Every member is
// safe from any thread. The board prints a page only on trigger() (or on the
// triggers of an Emulator) while it is printing (after StartPrint, not paused).
class BoardServer {
public:
    // port 0 binds any free port (see endpoint() after start()).
    explicit BoardServer(const platform::UdpEndpoint& local, const BoardIdentity& identity = {});
    // A dotted address that does not parse makes start() fail.
    explicit BoardServer(const std::string& address, uint16_t port = 0, const BoardIdentity& identity = {});
    ~BoardServer();  // stops
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Binds the socket and starts the receive loop; false with error() set.
    bool start();
    // Asks the loop to leave and joins it; the socket is closed.
    void stop();
    bool running() const { return m_running.load(); }
    const std::string& error() const { return m_error; }
    platform::UdpEndpoint endpoint() const { return m_local; }
    std::string address() const;  // "a.b.c.d:port"

    // With onlyFor the faults touch only requests of that command code.
    void setFaults(const FaultPlan& faults, std::optional<uint8_t> onlyFor = std::nullopt);
    FaultPlan faults() const;
    // No reply to anything for durationMs, starting startInMs from now
    // (requests are still recorded; pages held are still printed).
    void silenceFor(uint32_t durationMs, uint32_t startInMs = 0);
    // The same, starting once the board has taken `pages` whole pages (counted
    // over its life); once.
    void silenceAfterPages(uint64_t pages, uint32_t durationMs);

    // The page path. One electric-eye trigger (see BoardModel::trigger).
    BoardModel::TriggerResult trigger();
    PagePathState pagePath() const;
    // What an electric eye shared by several boards needs to know, cheaply.
    struct Readiness {
        JobState job = JobState::Idle;
        size_t held = 0;
    };
    Readiness readiness() const;
    // Labels printed in the current job, oldest first.
    std::vector<uint32_t> printedLabels() const;
    void setPageBufferCapacity(size_t pages);
    // A trigger that finds no page also reports error 1004.
    void setReportRunOut(bool on);
    // The pages held now, decoded into the image lines the head will print.
    std::vector<DecodedPage> heldPages() const;
    // Decoded copies of the first `count` pages printed since the last
    // clearPrintedPages() (default 8).
    void keepPrintedPages(size_t count);
    std::vector<DecodedPage> printedPages() const;
    void clearPrintedPages();
    // Called with each of the first `count` pages printed from now on, decoded,
    // on the thread that triggered, outside the board's lock.
    using PageSink = std::function<void(const DecodedPage&)>;
    void setPageSink(size_t count, PageSink sink);
    // Waits until done(pagePath()) holds, re-checked on every request and
    // trigger; true when it did within timeoutMs.
    bool waitFor(const std::function<bool(const PagePathState&)>& done, uint32_t timeoutMs) const;

    // Snapshots, safe from any thread.
    BoardSettings settings() const;
    BoardStatus status() const;
    ServerCounters counters() const;
    std::string pendingLog() const;
    // Changes the reported status under the board's lock.
    void updateStatus(const std::function<void(BoardStatus&)>& change);
    void setErrorCode(uint32_t code);
    void setSelfCheckFault(SelfCheck check, bool fault);
    // The unheated head settles there, and is held there from now on (a test
    // reading a temperature that drifts would race the clock).
    void setAmbientTemperature(uint16_t tenths);
    void appendLog(const std::string& text);

    // The requests received, oldest first: the newest requestLogLimit of them,
    // fewer when their bytes would pass 64 MiB (page data is large).
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(uint8_t code) const;
    void clearRequests();
    void setRequestLogLimit(size_t limit);
    // With false, page packets are recorded by their 32-byte header only
    // (benchmarks: the copy of every packet costs time).
    void setRecordPageData(bool on);
    // Every request received and every reply sent from now on is written to
    // the capture (shared by the boards of a unit); null ends it.
    void setCapture(std::shared_ptr<PacketCapture> capture);

    // Waits until at least count requests were received since the last
    // clearRequests(); true when they were.
    bool waitForRequests(size_t count, uint32_t timeoutMs) const;

private:
    void loop();
    void serve(const uint8_t* data, size_t length, const platform::UdpEndpoint& from);
    void record(RecordedRequest request);
    void trimRequestLog();
    void advanceClock();
    // An even spread of a share over the requests it is applied to.
    struct Spread {
        double credit = 0.0;
        bool take(double share);
    };
    bool answerWithFaults(const uint8_t* data, size_t length, RecordedRequest& request,
                          std::vector<std::vector<uint8_t>>& datagrams, uint32_t& delayMs);
    void armPageSilence();
    // m_faults, or a healthy plan for a code the faults do not touch.
    const FaultPlan& faultsFor(uint8_t code) const;

    platform::UdpEndpoint m_local;
    platform::UdpSocket m_socket;
    platform::Thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::string m_error;
    std::string m_badAddress;  // the text given when it was no IPv4 address

    mutable platform::RecursiveLock m_lock;  // everything below
    mutable platform::Event m_requestArrived{true};
    BoardModel m_model;
    FaultPlan m_faults;
    std::optional<uint8_t> m_faultsOnlyFor;
    Spread m_drop, m_lostReply, m_late, m_duplicate, m_busy;
    uint64_t m_silenceAfterPages = 0;
    uint32_t m_pageSilenceMs = 0;
    size_t m_keepPrinted = 8;
    std::vector<DecodedPage> m_printed;
    size_t m_decoding = 0;  // kept pages printed and not decoded yet
    uint64_t m_printedGeneration = 0;  // counts clearPrintedPages()
    PageSink m_sink;
    std::shared_ptr<PacketCapture> m_capture;
    size_t m_sinkLeft = 0;
    uint32_t m_silentFrom = 0;
    uint32_t m_silentUntil = 0;
    bool m_silenceArmed = false;
    uint32_t m_lastTick = 0;
    ServerCounters m_counters;
    std::deque<RecordedRequest> m_requests;
    size_t m_requestBytes = 0;
    size_t m_requestsSinceClear = 0;
    size_t m_requestLogLimit = 4096;
    std::atomic<bool> m_recordPageData{true};
};

}  // namespace emulator
