// Host threads calling the exports while other host threads initialise,
// release and reconfigure the library, run jobs or remove heads in the
// editor, against emulated boards. Only what a host can observe is checked:
// no crash, every result from its allowed set, no thread of the library left
// after UninitDevice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "printport/editor/EditorModel.h"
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

// A host that may find fewer heads than configured (the editor removed some)
// gets the results of a missing head as well.
using Results = std::set<long long>;
Results Widened(Results results, bool bWiden, const Results& more) {
    if (bWiden) results.insert(more.begin(), more.end());
    return results;
}

// One page of a GH2220 head (384 nozzle lines, 1 bit per pixel), and a second plane.
constexpr int kBytePerLine = 16;
constexpr int kPageWidth = 128;
constexpr int kPageHeight = 384;
const std::vector<unsigned char>& Page() {
    static const std::vector<unsigned char> page(kBytePerLine * kPageHeight, 0x5A);
    return page;
}

// The job exports other than the starts and EndJob: each walks the boards.
// (EndJob waits without a limit until the pages of the job are printed; two
// hosts ending one job stop each other's send threads and wait for good, so
// only the job's own thread ends it.)
std::vector<ExportCall> JobControlCalls(const DeployedLibrary& library) {
    const auto startPrint = EXPORT_OF(library, StartPrint);
    const auto setPdEnableSignal = EXPORT_OF(library, SetPdEnableSignal);
    const auto pausePrint = EXPORT_OF(library, PausePrint);
    const auto resumesPrint = EXPORT_OF(library, ResumesPrint);
    const auto abortPrint = EXPORT_OF(library, AbortPrint);
    return {
        // without a state -1; a board that does not answer (its state going) 10
        {"StartPrint", {0, 10, -1}, [=] { return startPrint(); }},
        {"SetPdEnableSignal", {0, 10, -1}, [=] { return setPdEnableSignal(1); }},
        {"PausePrint", {0, 1}, [=] { return pausePrint(); }},
        {"ResumesPrint", {0, 1}, [=] { return resumesPrint(); }},
        {"AbortPrint", {0, 1}, [=] { return abortPrint(); }},
    };
}

std::vector<ExportCall> JobStartCalls(const DeployedLibrary& library) {
    const auto startJob = EXPORT_OF(library, StartJob);
    const auto startJobNoAutoStart = EXPORT_OF(library, StartJob_NoAutoStartPrint);
    return {
        // -1 without a state or from a board that no longer answers; 10 when
        // the state goes before its send threads could start
        {"StartJob", {0, -1, 10}, [=] { return startJob(600, 0); }},
        {"StartJob_NoAutoStartPrint", {0, -1, 10}, [=] { return startJobNoAutoStart(600, 1); }},
    };
}

// The page intakes and the page counters: -1 without a state or while
// printing is stopped; 1 for a head that is not there (any more).
std::vector<ExportCall> IntakeCalls(const DeployedLibrary& library, bool bHeadsMayGo) {
    const auto writePrtData = EXPORT_OF(library, WritePrtData);
    const auto writePrtDataGen5I = EXPORT_OF(library, WritePrtData_Gen5I);
    const auto writePrtDataScanning = EXPORT_OF(library, WritePrtData_Scanning);
    const auto writePrtDataDiffX = EXPORT_OF(library, WritePrtData_WithDiffXResolution);
    const auto writePrtDataPerImage = EXPORT_OF(library, WritePrtData_PerImage);
    const auto writePrtDataPerImageGen5I = EXPORT_OF(library, WritePrtData_PerImage_Gen5I);
    const auto getSendPageId = EXPORT_OF(library, TP_GetSendPageId);
    const auto getPrintedLabel = EXPORT_OF(library, TP_GetPrintedLabel);
    const unsigned char* pPage = Page().data();
    const Results queued = Widened({0, -1}, bHeadsMayGo, {1});
    return {
        {"WritePrtData", queued,
         [=] { return writePrtData(kHeads - 1, pPage, kBytePerLine, kPageWidth, kPageHeight, 1); }},
        // the second plane is ignored for a GH2220 head
        {"WritePrtData_Gen5I", queued,
         [=] { return writePrtDataGen5I(0, pPage, pPage, kBytePerLine, kPageWidth, kPageHeight, 1); }},
        {"WritePrtData_Scanning", queued,
         [=] { return writePrtDataScanning(0, pPage, kBytePerLine, kPageWidth, kPageHeight, 1, 1000, 1, 2000); }},
        {"WritePrtData_WithDiffXResolution", queued,
         [=] { return writePrtDataDiffX(kHeads - 1, pPage, kBytePerLine, kPageWidth, kPageHeight, 1, 300); }},
        {"WritePrtData_PerImage", queued,
         [=] { return writePrtDataPerImage(pPage, kBytePerLine, kPageWidth, kPageHeight, 1); }},
        // 4: the heads are no Gen5I heads
        {"WritePrtData_PerImage_Gen5I", Widened({4, -1}, bHeadsMayGo, {1}),
         [=] { return writePrtDataPerImageGen5I(pPage, pPage, kBytePerLine, kPageWidth, kPageHeight, 1); }},
        // page labels and printed counts of a short job
        {"TP_GetSendPageId", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         [=] { return std::min(getSendPageId(kHeads - 1), 10); }},
        {"TP_GetPrintedLabel", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         [=] { return std::min(getPrintedLabel(-1), 10); }},
    };
}

// Geometry, maintenance, further board status, and the parameter documents.
std::vector<ExportCall> BoardAndDocumentCalls(const DeployedLibrary& library, bool bHeadsMayGo) {
    const auto adjustForScanning = EXPORT_OF(library, AdjustPrintHeadParamsForScanning);
    const auto adjustHeader = EXPORT_OF(library, AdjustHeaderParamValues);
    const auto spit = EXPORT_OF(library, Spit);
    const auto singleSpit = EXPORT_OF(library, SinglePrintHeadSpit);
    const auto setWaveForm = EXPORT_OF(library, TP_SetPrintHeadWaveForm);
    const auto getChipTemprature = EXPORT_OF(library, TP_GetChipTemprature);
    const auto getEncoderCountValue = EXPORT_OF(library, GetEncoderCountValue);
    const auto getPowerDown = EXPORT_OF(library, GetPrintedNumWhenLastTimePowerDown);
    const auto getPausedEyes = EXPORT_OF(library, GetE_Eye_Trigger_TimesForPausingOrNoPrint);
    const auto getPrintHeadSN = EXPORT_OF(library, GetPrintHeadSN);
    const auto getFirmwareVersion = EXPORT_OF(library, GetFirmwareVersion);
    const auto getGeneralParam = EXPORT_OF(library, Tp_GetGeneralParam);
    const auto setGeneralParam = EXPORT_OF(library, TP_SetGeneralParam);
    const auto getPrintHeadList = EXPORT_OF(library, TP_GetPrintHeadList);
    const auto getPrintHeadParam = EXPORT_OF(library, TP_GetPrintHeadParam);
    const auto setHeadParam = EXPORT_OF(library, TP_SetHeadParam);
    // Each set flips a value, so that every other call reconfigures the boards.
    auto flip = std::make_shared<std::atomic<int>>(0);
    return {
        {"AdjustPrintHeadParamsForScanning", {0, 10}, [=] { return adjustForScanning(0, 1, 0, 10.0f); }},
        {"AdjustHeaderParamValues", {0, 10}, [=] { return adjustHeader(kHeads - 1, 0.5f, 0.1f, 0, 0, 0); }},
        // without a state -1; a board that does not answer -1
        {"Spit", {0, -1}, [=] { return spit(100, 0.01f); }},
        {"SinglePrintHeadSpit", {0, 10}, [=] { return singleSpit(0, 100, 0.01f); }},
        // without a state 0; no such head -1; else the board's reconfiguration (-1 no answer)
        {"TP_SetPrintHeadWaveForm", {0, -1}, [=] { return setWaveForm(0, "waveforms/GH2220_2bit.dat"); }},
        {"TP_GetChipTemprature", {0, 10},
         [=] {
             float values[4] = {};
             return getChipTemprature(values, 4);
         }},
        {"GetEncoderCountValue", {0, 10},
         [=] {
             int values[4] = {};
             return getEncoderCountValue(values, 4);
         }},
        {"GetPrintedNumWhenLastTimePowerDown", {0, 10},
         [=] {
             unsigned char detected[4] = {};
             int printed[4] = {};
             return getPowerDown(detected, printed, 4);
         }},
        {"GetE_Eye_Trigger_TimesForPausingOrNoPrint", {0, 10},
         [=] {
             int values[4] = {};
             return getPausedEyes(values, 4);
         }},
        {"GetPrintHeadSN", {0, 10},
         [=] {
             unsigned char sn[4][12] = {};
             return getPrintHeadSN(sn, 4);
         }},
        {"GetFirmwareVersion", {0, 10},
         [=] {
             unsigned short versions[4] = {};
             return getFirmwareVersion(versions, 4);
         }},
        {"Tp_GetGeneralParam", {0, -1},
         [=] {
             std::vector<char> buffer(4096);
             return getGeneralParam(buffer.data(), static_cast<int>(buffer.size()));
         }},
        // 10 without a state or when a board refused the change
        {"TP_SetGeneralParam", {0, 10},
         [=] {
             const std::string document = "<PrintController><SystemParam><PrintMothed Value=\"" +
                                          std::to_string(++*flip % 2) + "\"/></SystemParam></PrintController>";
             return setGeneralParam(document.c_str());
         }},
        {"TP_GetPrintHeadList", {0, -1},
         [=] {
             std::vector<char> buffer(4096);
             return getPrintHeadList(buffer.data(), static_cast<int>(buffer.size()));
         }},
        {"TP_GetPrintHeadParam", Widened({0, -1}, bHeadsMayGo, {1}),
         [=] {
             std::vector<char> buffer(4096);
             return getPrintHeadParam("Head1", buffer.data(), static_cast<int>(buffer.size()));
         }},
        {"TP_SetHeadParam", {0, 10},
         [=] {
             const std::string document = std::string("<PrintController><PhysicalPrintHeadParam HeadName=\"Head") +
                                          std::to_string(kHeads) + "\" HeaterEnable=\"" +
                                          (++*flip % 2 != 0 ? "True" : "False") +
                                          "\" /></PrintController>";
             return setHeadParam(document.c_str());
         }},
    };
}

std::vector<ExportCall> Joined(std::vector<std::vector<ExportCall>> tables) {
    std::vector<ExportCall> calls;
    for (auto& table : tables)
        for (auto& call : table) calls.push_back(std::move(call));
    return calls;
}

// Host threads that call the given exports in turn until stopped.
class HostThreads {
public:
    HostThreads(int nThreads, std::vector<ExportCall> calls, Violations& violations)
        : m_calls(std::move(calls)), m_violations(violations), m_threads(static_cast<size_t>(nThreads)) {
        for (size_t i = 0; i < m_threads.size(); ++i) {
            m_threads[i].start([this, i] {
                // Each thread starts at its own place in the table.
                for (size_t n = i * m_calls.size() / m_threads.size(); !m_bStop.load(); ++n) {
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

// The host callback, which itself calls exports, as a host may. It reaches
// the library only through entry points taken before InitDevice, and its
// record lives for the whole process: a monitor may still be inside it when
// UninitDevice has returned.
struct CallbackUse {
    decltype(&GetPrintHeadCount) pfnGetPrintHeadCount = nullptr;
    decltype(&GetBoardErrorCode) pfnGetBoardErrorCode = nullptr;
    Violations violations;
    std::atomic<int> nCalls{0};
    std::atomic<int> nInside{0};  // its decrement orders the callback's reads before the teardown
    std::atomic<bool> bHeadsMayGo{false};
};
CallbackUse g_callback;

int CallingCallback(unsigned int* pCodes, int nCount) {
    ++g_callback.nCalls;
    ++g_callback.nInside;
    const bool bHeadsMayGo = g_callback.bHeadsMayGo.load();
    g_callback.violations.Check("callback count", nCount, Widened({kHeads}, bHeadsMayGo, {0, 1}));
    if (nCount > 0) pCodes[0] = 0xFFFF;  // the host's own copy
    g_callback.violations.Check("GetPrintHeadCount in the callback", g_callback.pfnGetPrintHeadCount(),
                                Widened({-1, kHeads}, bHeadsMayGo, {0, 1}));
    unsigned int codes[4] = {};
    g_callback.violations.Check("GetBoardErrorCode in the callback", g_callback.pfnGetBoardErrorCode(codes, 4),
                                {0, 10});
    --g_callback.nInside;
    return 0;
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        g_callback.pfnGetPrintHeadCount = EXPORT_OF(m_library, GetPrintHeadCount);
        g_callback.pfnGetBoardErrorCode = EXPORT_OF(m_library, GetBoardErrorCode);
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
    Violations& m_violations = g_callback.violations;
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

// A job runs (start, pages, end) while host threads call the job and page
// exports, and the unit is released and initialised again under all of them.
TEST_F(Concurrency, JobAndPageExportsDuringInitAndUninitCycles) {
    HostThreads hosts(4, Joined({JobControlCalls(m_library), JobStartCalls(m_library), IntakeCalls(m_library, false)}),
                      m_violations);
    std::atomic<bool> bStop{false};
    std::atomic<int> nJobs{0};
    platform::Thread job;
    ASSERT_TRUE(job.start([&] {
        const auto startJob = EXPORT_OF(m_library, StartJob);
        const auto writePerImage = EXPORT_OF(m_library, WritePrtData_PerImage);
        const auto endJob = EXPORT_OF(m_library, EndJob);
        while (!bStop.load()) {
            m_violations.Check("StartJob (job)", startJob(600, 0), {0, -1, 10});
            for (int nPage = 0; nPage < 4; ++nPage)
                m_violations.Check("WritePrtData_PerImage (job)",
                                   writePerImage(Page().data(), kBytePerLine, kPageWidth, kPageHeight, 1), {0, -1});
            m_violations.Check("EndJob (job)", endJob(), {0, -1, 15});  // 15: an abort beside it left pages unprinted
            ++nJobs;
            platform::sleepMs(1);
        }
    }));
    for (int nCycle = 0; nCycle < 2; ++nCycle) {
        m_violations.Check("InitDevice", Init(), {0});
        const int nJobsBefore = nJobs;
        EXPECT_TRUE(WaitFor([&] { return nJobs >= nJobsBefore + 2; }));  // and the release ends a job that is stuck
        EXPORT_OF(m_library, UninitDevice)();
    }
    bStop = true;
    job.join();
    hosts.Stop();
}

// Geometry, maintenance, status and document exports, several of which
// reconfigure the boards, while the unit is released and initialised again.
TEST_F(Concurrency, BoardAndDocumentExportsDuringInitAndUninitCycles) {
    HostThreads hosts(4, Joined({BoardAndDocumentCalls(m_library, false), StatusCalls(m_library)}), m_violations);
    for (int nCycle = 0; nCycle < 2; ++nCycle) {
        m_violations.Check("InitDevice", Init(), {0});
        const long long nCalls = m_violations.Calls();
        EXPECT_TRUE(WaitFor([&] { return m_violations.Calls() >= nCalls + 60; }));
        EXPORT_OF(m_library, UninitDevice)();
    }
    hosts.Stop();
}

// The editor (through a stand-in window that acts as the operator) removes
// every head and adds new ones to the file while host threads call the
// exports that walk the heads; the second cycle starts from the full
// configuration again, with a state the editor is attached to anew.
TEST_F(Concurrency, EditorRemovesHeadsWhileExportsWalkThem) {
    platform::fs::copyFile(platform::folderOf(platform::executablePath()) + "/" +
                               testsupport::sharedLibraryFile("editor_window_standin"),
                           m_library.Folder() + "/" + testsupport::sharedLibraryFile("OrvanePrintPortEditor"));
    g_callback.bHeadsMayGo = true;
    const auto getPrintHeadCount = EXPORT_OF(m_library, GetPrintHeadCount);
    const auto openCfgEditor = EXPORT_OF(m_library, TP_OpenCfgEditor);
    std::vector<ExportCall> calls = Joined(
        {JobControlCalls(m_library), IntakeCalls(m_library, true), BoardAndDocumentCalls(m_library, true)});
    calls.push_back({"GetPrintHeadCount", {-1, 0, 1, kHeads}, [=] { return getPrintHeadCount(); }});
    HostThreads hosts(4, std::move(calls), m_violations);

    for (int nCycle = 0; nCycle < 2; ++nCycle) {
        m_library.WriteConfig(ConfigXml(kHeads));
        m_violations.Check("InitDevice", Init(), {0});
        m_violations.Check("TP_OpenCfgEditor", openCfgEditor(), {0});
        // The same window library the library loaded: the model it was given.
        std::string strError;
        const auto pWindow = platform::DynamicLibrary::open(
            m_library.Folder() + "/" + testsupport::sharedLibraryFile("OrvanePrintPortEditor"), &strError);
        ASSERT_TRUE(pWindow) << strError;
        using PfnModel = printport::editor::CEditorModel* (*)();
        auto* pModel = reinterpret_cast<PfnModel>(pWindow->symbol("EditorWindowStandIn_Model"))();
        ASSERT_NE(pModel, nullptr);

        std::unique_ptr<printport::editor::CAddHeadDialogModel> pAdd = pModel->CreateAddHeadDialog();
        for (int nHead = kHeads - 1; nHead >= 0; --nHead) {
            platform::sleepMs(100);  // the hosts are at work on every head meanwhile
            m_violations.Check("RemoveHead", pModel->RemoveHead(printport::editor::kTreeHeadBase + nHead).nResult, {0});
            printport::editor::CAddHeadDialogModel::Fields fields{"Added" + std::to_string(nHead),
                                                                 testsupport::loopbackAddress(1), "7000",
                                                                 fronttest::BoardAddress(kHeads + nHead), "5000"};
            m_violations.Check("AddHead", pAdd->AddHead(fields).nResult, {0});
        }
        m_violations.Check("GetPrintHeadCount", getPrintHeadCount(), {0});
        platform::sleepMs(200);
        pAdd.reset();
        EXPORT_OF(m_library, UninitDevice)();
    }
    hosts.Stop();
}

// Settings change while a job runs with pages flowing through the boards:
// general and head documents, configuration re-reads and waveform changes
// from host threads. What counts is the outcome: every page the intake
// accepted is printed once and in order on every board, the boards found no
// fault, every change succeeded, and nothing hangs (a bounded wait fails the
// case and aborts the job instead of hanging the suite).
TEST_F(Concurrency, EveryAcceptedPageIsPrintedOnceInOrderWhileSettingsChange) {
    std::string xml = ConfigXml(kHeads);
    const std::string interval = "QueryStatusInterval=\"50\"";
    // The eye fires board after board and the poll reads the counts at
    // different moments: they may spread more than the default 2.
    xml.replace(xml.find(interval), interval.size(),
                interval + " DetectedPdNumMaxDiffValueAmongAllBoards=\"1000\" PrintedImageNumMaxDiffValueAmongAllBoards=\"1000\"");
    m_library.WriteConfig(xml);
    ASSERT_EQ(Init(), 0);
    const std::string waveform = m_library.Folder() + "/waveforms/GH2220_2bit.dat";
    const auto setGeneral = EXPORT_OF(m_library, TP_SetGeneralParam);
    const auto setHead = EXPORT_OF(m_library, TP_SetHeadParam);
    const auto reread = EXPORT_OF(m_library, SetPrintHeadParamValue);
    const auto setWaveform = EXPORT_OF(m_library, TP_SetPrintHeadWaveForm);
    std::atomic<int> nSwitch{0};
    std::vector<ExportCall> changes = {
        // An interval that moves by more than a pulse reconfigures every board.
        {"TP_SetGeneralParam", {0},
         [=, &nSwitch] {
             const char* pValue = (++nSwitch % 2) != 0 ? "12.000000" : "10.000000";
             return setGeneral((std::string("<PrintController><SystemParam><PrintInterval Value=\"") + pValue +
                                "\"/></SystemParam></PrintController>")
                                   .c_str());
         }},
        {"TP_SetHeadParam", {0},
         [=] {
             return setHead("<PrintController><PhysicalPrintHeadParam HeadName=\"Head2\" TargetTemperature=\"41.0\"/>"
                            "</PrintController>");
         }},
        {"SetPrintHeadParamValue", {0}, [=] { return reread(); }},
        {"TP_SetPrintHeadWaveForm", {0}, [=] { return setWaveform(0, waveform.c_str()); }},
    };
    ASSERT_TRUE(m_library.Boards().startTriggers(400));

    constexpr int kPages = 40;
    std::atomic<int> nAccepted{0};
    std::atomic<int> nEndJob{-9};
    platform::Thread job;
    ASSERT_TRUE(job.start([&] {
        const auto writePerImage = EXPORT_OF(m_library, WritePrtData_PerImage);
        // One band of lines per head.
        const std::vector<unsigned char> image(static_cast<size_t>(kBytePerLine) * kPageHeight * kHeads, 0x5A);
        m_violations.Check("StartJob", EXPORT_OF(m_library, StartJob)(600, 0), {0});
        for (int nPage = 0; nPage < kPages; ++nPage) {
            const int nResult = writePerImage(image.data(), kBytePerLine, kPageWidth, kPageHeight * kHeads, 1);
            m_violations.Check("WritePrtData_PerImage", nResult, {0});
            if (nResult == 0) ++nAccepted;
        }
        nEndJob = EXPORT_OF(m_library, EndJob)();
    }));
    {
        HostThreads hosts(2, std::move(changes), m_violations);
        const bool bEnded = WaitFor([&] { return nEndJob.load() != -9; }, 120000);
        if (!bEnded) EXPORT_OF(m_library, AbortPrint)();  // fail instead of hanging the suite
        EXPECT_TRUE(bEnded) << "the job did not end";
    }
    job.join();
    m_library.Boards().stopTriggers();
    EXPECT_EQ(nEndJob.load(), 0);
    EXPECT_EQ(nAccepted.load(), kPages);
    std::vector<uint32_t> expected;
    for (int i = 1; i <= nAccepted.load(); ++i) expected.push_back(static_cast<uint32_t>(i));
    for (size_t b = 0; b < kHeads; ++b) EXPECT_EQ(m_library.Boards().board(b).printedLabels(), expected) << "board " << b;
    EXPECT_EQ(m_library.Boards().faultsFound(), 0u) << m_library.Boards().summary(0);
}
