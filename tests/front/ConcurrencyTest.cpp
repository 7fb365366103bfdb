// Host threads calling the exports while other host threads initialise,
// release and reconfigure the library, against emulated boards. Only what a
// host can observe is checked: no crash, every result from its allowed set,
// no thread of the library left after UninitDevice.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::DeployedLibrary;

namespace {

constexpr int kHeads = 2;

bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 30000) {
    for (uint32_t waited = 0; !condition(); waited += 20) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(20);
    }
    return true;
}

// Results that fell outside their allowed sets, as "<export> gave <result>".
class Violations {
public:
    void Check(const char* pName, long long nResult, const std::set<long long>& allowed) {
        ++m_nCalls;
        if (allowed.count(nResult) != 0) return;
        std::lock_guard<platform::RecursiveLock> guard(m_lock);
        m_texts.insert(std::string(pName) + " gave " + std::to_string(nResult));
    }
    std::set<std::string> Texts() {
        std::lock_guard<platform::RecursiveLock> guard(m_lock);
        return m_texts;
    }
    long long Calls() const { return m_nCalls.load(); }

private:
    platform::RecursiveLock m_lock;
    std::set<std::string> m_texts;
    std::atomic<long long> m_nCalls{0};
};

// One export call with the results it may give, with a state or without.
struct ExportCall {
    const char* pName;
    std::set<long long> allowed;
    std::function<long long()> call;
};

std::vector<ExportCall> StatusCalls(const DeployedLibrary& library) {
    const auto getPrintHeadCount = EXPORT_OF(library, GetPrintHeadCount);
    const auto getDeviceStatus = EXPORT_OF(library, GetDeviceStatus);
    const auto getBoardErrorCode = EXPORT_OF(library, GetBoardErrorCode);
    const auto getElecEyeRectimes = EXPORT_OF(library, GetElecEyeRectimes);
    const auto getPrintHeadTemp = EXPORT_OF(library, TP_GetPrintHeadTemp);
    const auto getBoardSN = EXPORT_OF(library, GetBoardSN);
    const auto getPrintedLabel = EXPORT_OF(library, TP_GetPrintedLabel);
    const auto getSendPageId = EXPORT_OF(library, TP_GetSendPageId);
    const auto getRunSpd = EXPORT_OF(library, GetRunSpd);
    const auto getModuleGrayBits = EXPORT_OF(library, GetModuleGrayBits);
    const auto getSystemErrorStatus = EXPORT_OF(library, GetSystemErrorStatus);
    return {
        {"GetPrintHeadCount", {-1, kHeads}, [=] { return getPrintHeadCount(); }},
        // no state or a board lost, ready, initialising, reading the configuration
        {"GetDeviceStatus", {0, 1, 2, 11}, [=] { return getDeviceStatus(); }},
        {"GetBoardErrorCode", {0, 10},
         [=] {
             unsigned int codes[4] = {};
             return getBoardErrorCode(codes, 4);
         }},
        {"GetElecEyeRectimes", {0, 10},
         [=] {
             int values[4] = {};
             return getElecEyeRectimes(values, 4);
         }},
        {"TP_GetPrintHeadTemp", {0, 10},
         [=] {
             float values[4] = {};
             return getPrintHeadTemp(values, 4);
         }},
        {"GetBoardSN", {0, 10},
         [=] {
             unsigned char sn[4][32] = {};
             return getBoardSN(sn, 4);
         }},
        {"TP_GetPrintedLabel", {0}, [=] { return getPrintedLabel(-1); }},
        {"TP_GetSendPageId", {0}, [=] { return getSendPageId(1); }},
        {"GetRunSpd", {0}, [=] { return static_cast<long long>(getRunSpd(-1)); }},
        // no state, or the sample waveform's 2 bits
        {"GetModuleGrayBits", {0, 2}, [=] { return getModuleGrayBits(0); }},
        {"GetSystemErrorStatus", {0}, [=] { return getSystemErrorStatus(); }},
    };
}

// Host threads that call the given exports in turn until stopped.
class HostThreads {
public:
    HostThreads(int nThreads, std::vector<ExportCall> calls, Violations& violations)
        : m_calls(std::move(calls)), m_violations(violations), m_threads(static_cast<size_t>(nThreads)) {
        for (size_t i = 0; i < m_threads.size(); ++i) {
            m_threads[i].start([this, i] {
                for (size_t n = i; !m_bStop.load(); ++n) {
                    const ExportCall& c = m_calls[n % m_calls.size()];
                    m_violations.Check(c.pName, c.call(), c.allowed);
                    if (n % 16 == 0) platform::sleepMs(1);  // leaves the machine to the others now and then
                }
            });
        }
    }
    ~HostThreads() { Stop(); }
    void Stop() {
        m_bStop = true;
        for (platform::Thread& thread : m_threads) thread.join();
    }

private:
    std::vector<ExportCall> m_calls;
    Violations& m_violations;
    std::atomic<bool> m_bStop{false};
    std::vector<platform::Thread> m_threads;
};

// The host callback, which itself calls exports, as a host may.
struct CallbackUse {
    const DeployedLibrary* pLibrary = nullptr;
    Violations* pViolations = nullptr;
    std::atomic<int> nCalls{0};
    std::atomic<int> nInside{0};  // its decrement orders the callback's reads before the teardown
};
CallbackUse g_callback;

int CallingCallback(unsigned int* pCodes, int nCount) {
    ++g_callback.nCalls;
    ++g_callback.nInside;
    g_callback.pViolations->Check("callback count", nCount, {kHeads});
    if (nCount > 0) pCodes[0] = 0xFFFF;  // the host's own copy
    g_callback.pViolations->Check("GetPrintHeadCount in the callback",
                                  EXPORT_OF(*g_callback.pLibrary, GetPrintHeadCount)(), {-1, kHeads});
    unsigned int codes[4] = {};
    g_callback.pViolations->Check("GetBoardErrorCode in the callback",
                                  EXPORT_OF(*g_callback.pLibrary, GetBoardErrorCode)(codes, 4), {0, 10});
    --g_callback.nInside;
    return 0;
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        g_callback.pLibrary = &m_library;
        g_callback.pViolations = &m_violations;
        EXPORT_OF(m_library, SetCallBackFunc_GetBoardErrorCode)(CallingCallback);
        // GoogleTest on Windows gives a thread that first records a trace a
        // watcher thread for its lifetime: this thread's is started before the count.
        { SCOPED_TRACE("the threads before"); }
        m_nThreadsBefore = platform::currentResourceCounts().threads;
    }
    void TearDown() override {
        EXPORT_OF(m_library, UninitDevice)();
        // A monitor still inside the callback ends right after it.
        EXPECT_TRUE(WaitFor([&] { return platform::currentResourceCounts().threads == m_nThreadsBefore; }))
            << platform::currentResourceCounts().threads << " threads, " << m_nThreadsBefore << " before";
        // The library is unloaded after this: no callback may still read it.
        EXPECT_TRUE(WaitFor([] { return g_callback.nInside.load() == 0; }));
        EXPECT_EQ(m_violations.Texts(), std::set<std::string>());
    }
    int Init() { return EXPORT_OF(m_library, InitDevice)(nullptr, nullptr, 3); }

    DeployedLibrary m_library{ConfigXml(kHeads)};
    Violations m_violations;
    int64_t m_nThreadsBefore = 0;
};

}  // namespace

// Exports in flight while UninitDevice releases the state they read, and a
// new InitDevice builds the next one.
TEST_F(Concurrency, ExportsFromHostThreadsDuringInitAndUninitCycles) {
    HostThreads hosts(4, StatusCalls(m_library), m_violations);
    for (int nCycle = 0; nCycle < 4; ++nCycle) {
        m_violations.Check("InitDevice", Init(), {0});
        const int nCalls = g_callback.nCalls;
        ASSERT_TRUE(WaitFor([&] { return g_callback.nCalls >= nCalls + 2; }));
        EXPORT_OF(m_library, UninitDevice)();
        if (nCycle % 2 == 1) m_violations.Check("InitDevice", Init(), {0});  // InitDevice over a running state
    }
    hosts.Stop();
    EXPECT_GT(m_violations.Calls(), 100);
}

// InitDevice and UninitDevice from two host threads at once, with exports
// running beside them: they take turns, and the last call decides.
TEST_F(Concurrency, InitDeviceAndUninitDeviceFromTwoHostThreads) {
    HostThreads hosts(2, StatusCalls(m_library), m_violations);
    platform::Thread other;
    ASSERT_TRUE(other.start([&] {
        for (int n = 0; n < 3; ++n) {
            m_violations.Check("InitDevice (other thread)", Init(), {0});
            EXPORT_OF(m_library, UninitDevice)();
        }
    }));
    for (int n = 0; n < 3; ++n) {
        EXPORT_OF(m_library, UninitDevice)();
        m_violations.Check("InitDevice", Init(), {0});
    }
    other.join();
    EXPORT_OF(m_library, UninitDevice)();
    EXPECT_EQ(EXPORT_OF(m_library, GetPrintHeadCount)(), -1);
    hosts.Stop();
}

// Configuration re-reads while the monitor, the query thread and other
// exports read the settings they change.
TEST_F(Concurrency, ConfigurationRereadsWhileThreadsReadTheSettings) {
    ASSERT_EQ(Init(), 0);
    HostThreads hosts(3, StatusCalls(m_library), m_violations);
    platform::Thread rereads;
    std::atomic<int> nRereads{0};
    ASSERT_TRUE(rereads.start([&] {
        for (int n = 0; n < 3; ++n) {
            m_violations.Check("SetPrintHeadParamValue", EXPORT_OF(m_library, SetPrintHeadParamValue)(), {0, 10});
            ++nRereads;
        }
    }));
    // A release in the middle of the re-reads: they finish on the state they began with, or find none.
    ASSERT_TRUE(WaitFor([&] { return nRereads >= 1; }));
    EXPORT_OF(m_library, UninitDevice)();
    m_violations.Check("InitDevice", Init(), {0});
    rereads.join();
    hosts.Stop();
}

// While InitDevice builds the state, a host sees no state except for its
// status (11, then 2); once it sees the board list, it is the whole list of
// an initialised unit.
TEST_F(Concurrency, StateIsSeenOnlyOnceBuilt) {
    std::atomic<bool> bDone{false};
    platform::RecursiveLock lock;
    std::set<std::pair<int, int>> seen;  // (GetPrintHeadCount, GetDeviceStatus)
    platform::Thread poller;
    ASSERT_TRUE(poller.start([&] {
        while (!bDone.load()) {
            const int nCount = EXPORT_OF(m_library, GetPrintHeadCount)();
            const int nStatus = EXPORT_OF(m_library, GetDeviceStatus)();
            std::lock_guard<platform::RecursiveLock> guard(lock);
            seen.insert({nCount, nStatus});
        }
    }));
    ASSERT_EQ(Init(), 0);
    bDone = true;
    poller.join();

    for (const auto& [nCount, nStatus] : seen) {
        SCOPED_TRACE("count " + std::to_string(nCount) + ", status " + std::to_string(nStatus));
        EXPECT_TRUE(nCount == -1 || nCount == kHeads);
        if (nCount == kHeads) {
            EXPECT_TRUE(nStatus == 1 || nStatus == 0) << "a published state is initialised";
        }
    }
    EXPECT_EQ(seen.count({-1, 2}), 1u) << "the status reads 2 while the boards are configured";
}
