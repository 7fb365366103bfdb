// The controller initialisation, the status query thread, the monitor thread
// and the teardown, in process against emulated boards.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/config/ConfigFile.h"
#include "printport/diag/RunLog.h"
#include "printport/front/BoardInit.h"
#include "printport/front/JobControl.h"
#include "printport/front/Library.h"
#include "printport/front/Lifecycle.h"
#include "printport/front/Monitor.h"
#include "printport/link/Cudp.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::CountOf;
using platform::text::WideString;

namespace {

// Starts emulated boards and the library in one process, then checks what the library publishes
// against what the boards received. The fixture writes a configuration, initialises, and hands the
// library two hooks, a board error code callback and a message box capture. Tests change a board's
// behaviour, wait until the published state, error list, captured boxes or board request counters
// show the reaction, and release the library afterwards. The hooks run on library threads, so
// their records are atomic or kept under a lock. Board state codes expected here are 0 not
// configured, 1 ready, 2 printing and 3 silent.
constexpr uint8_t kQueryStatus = 0x04;
constexpr uint8_t kAbortPrint = 0x15;

// Polls the condition before it looks at the limit, so a limit of 0 still gives one check. With
// the default 20000 the condition is tried at 0, 20, ... 20000, which is 1001 times. Time spent
// inside the condition is not counted, so a slow condition stretches the real wait.
bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 20000) {
    for (uint32_t waited = 0; !condition(); waited += 20) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(20);
    }
    return true;
}

// What the host callback saw; the callback runs on the monitor thread.
struct CallbackLog {
    std::atomic<int> nCalls{0};
    std::atomic<int> nLastCount{-1};
    std::atomic<uint32_t> nLastCodeOfBoard1{0};
    platform::RecursiveLock lock;
    std::set<uint32_t> threadIds;
    // The state published when the callback began (nullptr after it returned).
    std::atomic<CControllerState*> pInUse{nullptr};
    // Keeps the callback running this long, which makes it likelier that a release lands in the
    // middle of one.
    std::atomic<uint32_t> nHoldMs{0};
    std::atomic<bool> bUninitOnce{false};
};
CallbackLog g_callbacks;

int RecordingCallback(unsigned int* pCodes, int nCount) {
    ++g_callbacks.nCalls;
    // The acquired reference is a temporary that ends with this statement, so the callback does
    // not hold the state through it. What remains is an address that the tests compare with
    // nullptr and do not follow.
    g_callbacks.pInUse = printport::AcquireParamData().get();
    {
        std::lock_guard<platform::RecursiveLock> guard(g_callbacks.lock);
        g_callbacks.threadIds.insert(platform::currentThreadId());
    }
    g_callbacks.nLastCount = nCount;
    // With one board configured there is no second code to read, and the last recorded value
    // stays.
    if (nCount > 1) g_callbacks.nLastCodeOfBoard1 = pCodes[1];
    if (g_callbacks.nHoldMs > 0) platform::sleepMs(g_callbacks.nHoldMs);
    // The flag is cleared before the call, so callbacks that follow a later initialisation do not
    // release the library again.
    if (g_callbacks.bUninitOnce.exchange(false)) printport::OnUninitDevice();
    // Stays after the hold and the optional release, so nullptr tells a waiting test that the
    // callback has finished its work.
    g_callbacks.pInUse = nullptr;
    return 0;
}

// Message boxes the library shows, captured instead of shown.
struct BoxLog {
    platform::RecursiveLock lock;
    std::vector<std::pair<WideString, WideString>> boxes;
    size_t Count() {
        std::lock_guard<platform::RecursiveLock> guard(lock);
        return boxes.size();
    }
};

class StatusThreads : public ::testing::Test {
public:
    void SetUp() override {
        fronttest::CopySampleWaveform(m_folder.path());
        printport::StartNewLogFile();
        platform::setMessageBoxCapture([this](const WideString& title, const WideString& text) {
            std::lock_guard<platform::RecursiveLock> guard(m_boxes.lock);
            m_boxes.boxes.emplace_back(title, text);
        });
        if (WithCallback()) printport::SetBoardErrorCodeCallback(RecordingCallback);
    }
    virtual bool WithCallback() const { return true; }
    void TearDown() override {
        printport::OnUninitDevice();
        platform::setMessageBoxCapture({});
    }

    int Init(int nHeads, const std::string& xml = "") {
        testsupport::writeText(ConfigPath(), xml.empty() ? ConfigXml(nHeads) : xml);
        return printport::InitControllerState(3, [this] { return ConfigPath(); });
    }
    std::string ConfigPath() const { return m_folder.file("PrintParam_G5.xml"); }
    static CControllerState& State() { return *printport::AcquireParamData(); }
    static std::vector<int32_t> BoardStates() {
        std::lock_guard<platform::RecursiveLock> guard(State().m_csState);
        return State().m_CurrentBoardStates;
    }
    static std::vector<printport::ErrorInfor> Errors() { return State().m_pErrorInforList->CopyEntries(); }
    uint64_t Requests(size_t nBoard, uint8_t code) const {
        const auto counters = m_boards->board(nBoard).counters();
        const auto it = counters.byCommand.find(code);
        return it == counters.byCommand.end() ? 0 : it->second;
    }
    // Waits until every board was polled n more times.
    void WaitForPolls(size_t nBoards, uint64_t n) const {
        std::vector<uint64_t> start;
        for (size_t i = 0; i < nBoards; ++i) start.push_back(Requests(i, kQueryStatus));
        ASSERT_TRUE(WaitFor([&] {
            for (size_t i = 0; i < nBoards; ++i)
                if (Requests(i, kQueryStatus) < start[i] + n) return false;
            return true;
        }));
    }
    // The last job's count on every board, once the poll has read it from each.
    void SetPrintedOnEveryBoard(size_t nBoards, uint32_t nPrinted) const {
        for (size_t i = 0; i < nBoards; ++i)
            m_boards->board(i).updateStatus([&](emulator::BoardStatus& s) { s.printImage = nPrinted; });
        ASSERT_TRUE(WaitFor([&] {
            for (size_t i = 0; i < nBoards; ++i)
                if (State().m_PrintHeaders[i]->pUdp->GetStatus().PrintImage != nPrinted) return false;
            return true;
        }));
    }
    static void WaitForCallbacks(int n) {
        const int nStart = g_callbacks.nCalls;
        ASSERT_TRUE(WaitFor([&] { return g_callbacks.nCalls >= nStart + n; }));
    }

    testsupport::TempDir m_folder;
    // Started during construction, before SetUp, and destroyed after TearDown, so the boards are
    // still up while the library is released.
    std::unique_ptr<emulator::Emulator> m_boards = fronttest::StartEmulatedBoards();
    BoxLog m_boxes;
};

// The pieces are joined as GBK bytes and converted once, giving the wide text that error list
// entries are compared with.
WideString LostBoardText(const std::string& strName) {
    return platform::text::gbkToWide(std::string(printport::ErrorText::kPrintHead) + strName +
                                     printport::ErrorText::kDisconnected);
}

// Both the type and the exact text must match, so entries about other boards or other errors do
// not count. Each match adds 1 through the bool.
size_t LostBoardEntries(const std::vector<printport::ErrorInfor>& entries, const std::string& strName) {
    size_t n = 0;
    for (const auto& entry : entries) n += entry.nType == 3 && entry.strMessage == LostBoardText(strName);
    return n;
}

}  // namespace

TEST_F(StatusThreads, InitialisationConfiguresEveryBoardAndStartsPolling) {
    ASSERT_EQ(Init(2), 0);
    EXPECT_EQ(State().nDeviceStatus.load(), DeviceStatus_Ready);
    EXPECT_TRUE(State().m_bInitialized.load());
    EXPECT_EQ(BoardStates(), (std::vector<int32_t>{1, 1}));
    for (size_t i = 0; i < 2; ++i) {
        const auto settings = m_boards->board(i).settings();
        EXPECT_TRUE(settings.connectPort && settings.firmware && settings.calibration) << "board " << i;
    }
    WaitForPolls(2, 3);
    EXPECT_EQ(Requests(2, kQueryStatus), 0u) << "a board outside the configuration";
    EXPECT_EQ(BoardStates(), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(State().nDeviceStatus.load(), DeviceStatus_Ready);

    // A job in progress shows in the board states and the device status.
    State().bJobActive = true;
    ASSERT_TRUE(WaitFor([] { return BoardStates() == std::vector<int32_t>{2, 2}; }));
    // Read without another wait, so the device status has to be stored no later than the board
    // states.
    EXPECT_EQ(State().nDeviceStatus.load(), DeviceStatus_Printing);
    EXPECT_NE(CountOf(testsupport::readText(printport::CurrentLogFilePath()),
                      "    CParamData::Initialize(). PrintHeadType=3\r\n"),
              0u);
}

TEST_F(StatusThreads, BoardThatFailsToConfigureEndsTheInitialisation) {
    struct Case {
        const char* pName;
        std::function<void(StatusThreads&)> spoil;
        int nExpected;
        // The list ends at the board that failed. For {1, 0} the first board was configured, the
        // second failed and the third got no entry; for {0} the first board already failed.
        std::vector<int32_t> states;
    };
    const Case cases[] = {
        {"second board silent", [](StatusThreads& t) { t.m_boards->board(1).stop(); }, 3, {1, 0}},
        {"no waveform file", [](StatusThreads& t) { testsupport::writeText(t.m_folder.file("waveforms/GH2220_2bit.dat"), ""); },
         5, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        // Assignment alone would start the new boards while the old ones still exist, since the
        // right side is evaluated first.
        m_boards.reset();
        m_boards = fronttest::StartEmulatedBoards();
        // Restores the waveform an earlier case may have emptied. It has to precede spoil, or it
        // would undo the damage the case wants.
        fronttest::CopySampleWaveform(m_folder.path());
        c.spoil(*this);
        EXPECT_EQ(Init(3), c.nExpected);
        EXPECT_EQ(State().nDeviceStatus.load(), DeviceStatus_InitFailed);
        EXPECT_EQ(BoardStates(), c.states);
        EXPECT_FALSE(State().m_bInitialized.load());
        EXPECT_FALSE(m_boards->board(2).settings().connectPort) << "later boards are not configured";
        EXPECT_FALSE(State().m_QueryThread.joinable());
    }
}

TEST_F(StatusThreads, QueryThreadThatCannotStartFailsWith12) {
    testsupport::writeText(ConfigPath(), ConfigXml(1));
    // A state built by hand instead of through InitControllerState, so that its query thread can
    // be occupied before the boards are initialised.
    CControllerState param;
    ASSERT_EQ(ReadConfigFile(param, ConfigPath()), 0);
    // The thread object already runs a body, so it refuses another.
    platform::Event release(true);
    ASSERT_TRUE(param.m_QueryThread.start([&] { release.wait(60000); }));

    EXPECT_EQ(printport::InitializeBoards(param), 12);
    EXPECT_EQ(param.nDeviceStatus.load(), DeviceStatus_InitFailed);
    const auto entries = param.m_pErrorInforList->CopyEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().nType, 12);
    EXPECT_EQ(entries.back().strMessage, platform::text::gbkToWide(printport::ErrorText::kQueryThreadFailed));
    // Set before the join, which would otherwise last until the body's own 60000 wait runs out.
    // The body refers to the local event, so it must have ended before this scope does.
    release.set();
    param.m_QueryThread.join();
    printport::StopStatusThreads(param);
}

TEST_F(StatusThreads, SilentBoardAmongAnsweringOnesIsReportedEveryCycle) {
    ASSERT_EQ(Init(2), 0);
    // The long period stands for silence until the test ends; silenceFor(0) ends it early.
    m_boards->board(1).silenceFor(600000);
    // Three entries for the same board show that the report repeats as long as another board
    // answers. If no board answers, the next test expects a single entry per board.
    ASSERT_TRUE(WaitFor([] { return LostBoardEntries(Errors(), "Head2") >= 3; }));
    EXPECT_EQ(LostBoardEntries(Errors(), "Head1"), 0u);
    const auto states = BoardStates();
    EXPECT_EQ(states, (std::vector<int32_t>{1, 3}));
}

TEST_F(StatusThreads, BoardsThatAllStaySilentAreReportedOnceEach) {
    ASSERT_EQ(Init(2), 0);
    m_boards->board(0).silenceFor(600000);
    m_boards->board(1).silenceFor(600000);
    ASSERT_TRUE(WaitFor([] { return LostBoardEntries(Errors(), "Head2") == 1; }));
    WaitForPolls(2, 15);  // three more cycles (each query of a silent board is sent five times)
    EXPECT_EQ(LostBoardEntries(Errors(), "Head1"), 1u);
    EXPECT_EQ(LostBoardEntries(Errors(), "Head2"), 1u);
    EXPECT_EQ(BoardStates(), (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(State().nDeviceStatus.load(), DeviceStatus_BoardLost);
}

TEST_F(StatusThreads, BoardThatAnswersAgainIsReportedAgainWhenItFallsSilent) {
    ASSERT_EQ(Init(1), 0);
    m_boards->board(0).silenceFor(600000);
    ASSERT_TRUE(WaitFor([] { return LostBoardEntries(Errors(), "Head1") == 1; }));
    // At five sends per query this covers about two more cycles, in which a repeated report would
    // have appeared.
    WaitForPolls(1, 10);
    EXPECT_EQ(LostBoardEntries(Errors(), "Head1"), 1u);

    m_boards->board(0).silenceFor(0);
    // The library must have noticed the answer before the board falls silent again. Otherwise both
    // silences could look like one and no second entry would follow.
    ASSERT_TRUE(WaitFor([] { return BoardStates() == std::vector<int32_t>{1}; }));
    EXPECT_EQ(State().nDeviceStatus.load(), DeviceStatus_Ready);
    m_boards->board(0).silenceFor(600000);
    ASSERT_TRUE(WaitFor([] { return LostBoardEntries(Errors(), "Head1") == 2; }));
}

TEST_F(StatusThreads, CallbackGetsEveryBoardsCodeEveryCycle) {
    ASSERT_EQ(Init(2), 0);
    m_boards->board(1).setErrorCode(0x2002);
    ASSERT_TRUE(WaitFor([] { return g_callbacks.nLastCodeOfBoard1 == 0x2002u; }));
    // The callback stores the count before the code, so once the code has been seen the count is
    // valid too.
    EXPECT_EQ(g_callbacks.nLastCount.load(), 2);
    WaitForCallbacks(10);  // nothing changes, the calls go on
    EXPECT_EQ(g_callbacks.nLastCodeOfBoard1.load(), 0x2002u);
}

// One case per test, so CTest runs them side by side.
struct SpreadCase {
    const char* pName;
    std::vector<int32_t> eyes;
    std::vector<uint32_t> printed;
    std::vector<bool> hasJobData;
    uint32_t nSystemError;  // 0: the job goes on
    const char* pGbkText;
    const char* pLogLine;
};

const char kEyeSpreadText[] =
    "\xB8\xF7\xB0\xE5\xBF\xA8\xB5\xE7\xD1\xDB\xB4\xA5\xB7\xA2\xB4\xCE\xCA\xFD\xB2\xBB\xCD\xAC\xA3\xAC\xB4\xF2\xD3"
    "\xA1\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1";
const char kPrintedSpreadText[] =
    "\xB8\xF7\xB0\xE5\xBF\xA8\xD2\xD1\xB4\xF2\xD3\xA1\xD2\xB3\xCA\xFD\xB2\xBB\xCD\xAC\xA3\xAC\xB4\xF2\xD3\xA1\xCD"
    "\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xC1\xAA\xCF\xB5\xB9\xA9\xD3\xA6\xC9\xCC\xA3\xA1";

// The limit of 2 is itself an error: 102 - 100 = 2 stops the job, 101 - 100 = 1 does not. Boards
// without job data are left out, or the third board's 0 in the first case would be the minimum. In
// the 9, 7, 9 case the log names index 0 as the maximum, so the first of equal values wins.
const SpreadCase kSpreadCases[] = {
    {"TriggerCounts100And102", {100, 102, 0}, {5, 5, 0}, {true, true, false}, 0xA001, kEyeSpreadText,
     "    ElecEyeRectimes diff Error, Stop Print!! MaxAllowedDiffValue=2, MinValueBoardIndex=0(100), "
     "MaxValueBoardIndex=1(102)\r\n"},
    {"TriggerCounts100And101", {100, 101, 0}, {5, 5, 0}, {true, true, false}, 0, nullptr, nullptr},
    {"PrintedCounts9And7And9", {100, 100, 100}, {9, 7, 9}, {true, true, true}, 0xA002, kPrintedSpreadText,
     "    Printed Image Number diff Error, Stop Print!! MaxAllowedDiffValue=2, MinValueBoardIndex=1(7), "
     "MaxValueBoardIndex=0(9)\r\n"},
    {"SpreadOnlyTowardsABoardWithoutJobData", {100, 100, 300}, {5, 5, 50}, {true, true, false}, 0, nullptr,
     nullptr},
    {"NoBoardHasJobData", {100, 300, 0}, {5, 50, 0}, {false, false, false}, 0, nullptr, nullptr},
};

class StatusThreadsSpread : public StatusThreads, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(StatusThreadsSpread, SpreadOfCountsAmongBoardsWithJobDataStopsTheJob) {
    const SpreadCase& c = GetParam();
    ASSERT_EQ(Init(3), 0);
    for (size_t i = 0; i < 3; ++i) {
        m_boards->board(i).updateStatus([&](emulator::BoardStatus& s) {
            s.elecEyeRecTimes = c.eyes[i];
            s.printImage = c.printed[i];
        });
    }
    // The counts must have reached the library before the job starts. Otherwise the monitor could
    // compare one board's new value with another's old one, such as 100 with 0, and stop a job
    // that should go on.
    ASSERT_TRUE(WaitFor([&] {
        for (size_t i = 0; i < 3; ++i) {
            const HeadBoardStatus s = State().m_PrintHeaders[i]->pUdp->GetStatus();
            if (s.ElecEyeRectimes != c.eyes[i] || s.PrintImage != c.printed[i]) return false;
        }
        return true;
    }));
    State().bJobActive = true;
    for (size_t i = 0; i < 3; ++i) State().m_PrintHeaders[i]->bHasJobData = c.hasJobData[i];
    const size_t nBoxesBefore = m_boxes.Count();
    std::vector<uint64_t> abortsBefore;
    // Configuration sends an abort as well, so the checks below look at the increase and not the
    // total.
    for (size_t i = 0; i < 3; ++i) abortsBefore.push_back(Requests(i, kAbortPrint));

    if (c.nSystemError != 0) {
        ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() > nBoxesBefore; }));
        // Gives the monitor further cycles in which a second box would show up if the comparisons
        // went on.
        WaitForCallbacks(3);
        EXPECT_EQ(m_boxes.Count(), nBoxesBefore + 1) << "one box, the abort ends the comparisons";
        EXPECT_EQ(m_boxes.boxes.back().first, u"Error");
        EXPECT_EQ(m_boxes.boxes.back().second, platform::text::gbkToWide(c.pGbkText));
        EXPECT_EQ(State().nSystemErrorStatus.load(), c.nSystemError);
        EXPECT_TRUE(State().bPrintStopped.load());
        EXPECT_FALSE(State().bJobActive.load());
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Requests(i, kAbortPrint), abortsBefore[i] + 1) << "board " << i;
            EXPECT_FALSE(State().m_PrintHeaders[i]->bHasJobData.load());
        }
        const std::string log = testsupport::readText(printport::CurrentLogFilePath());
        EXPECT_EQ(CountOf(log, c.pLogLine), 1u);
        EXPECT_EQ(CountOf(log, "    ---------AbortPrint()---------\r\n"), 1u);
    } else {
        // Nothing signals that a job was left alone, so the test lets five more callbacks begin
        // before it checks that nothing happened.
        WaitForCallbacks(5);
        EXPECT_EQ(m_boxes.Count(), nBoxesBefore);
        EXPECT_EQ(State().nSystemErrorStatus.load(), 0u);
        EXPECT_FALSE(State().bPrintStopped.load());
    }
}

// The case name replaces the default index, so a failing case can be recognised and selected by
// name.
INSTANTIATE_TEST_SUITE_P(Cases, StatusThreadsSpread, ::testing::ValuesIn(kSpreadCases),
                         [](const ::testing::TestParamInfo<SpreadCase>& param) { return param.param.pName; });

// Without a host callback nothing is due every cycle, so the monitor waits
// for what it reads to change. Its safeguard look is stretched past the test
// here: every change below reaches it only because somebody noted it.
class QuietMonitor : public StatusThreads {
public:
    bool WithCallback() const override { return false; }
    void SetUp() override {
        StatusThreads::SetUp();
        printport::SetMonitorQuietCheckMs(3600 * 1000);
    }
};

TEST_F(QuietMonitor, EveryChangeOfWhatItReadsWakesIt) {
    ASSERT_EQ(Init(3), 0);
    // Counts the boards report, then job flags set without any note (as an
    // intake sets them): the query thread's pass sees both.
    for (size_t i = 0; i < 3; ++i)
        m_boards->board(i).updateStatus([&](emulator::BoardStatus& s) { s.elecEyeRecTimes = i == 1 ? 102 : 100; });
    ASSERT_TRUE(WaitFor([&] { return State().m_PrintHeaders[1]->pUdp->GetStatus().ElecEyeRectimes == 102; }));
    platform::sleepMs(300);  // the monitor has looked at the counts and gone quiet: no board has job data
    EXPECT_EQ(m_boxes.Count(), 0u);
    State().bJobActive = true;
    for (size_t i = 0; i < 3; ++i) State().m_PrintHeaders[i]->bHasJobData = true;
    ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() == 1; })) << "the spread stops the job";
    EXPECT_EQ(State().nSystemErrorStatus.load(), 0xA001u);
    ASSERT_TRUE(State().bPrintStopped.load());

    // Stopped: every board's code is handled, each change once.
    m_boards->board(2).setErrorCode(1007);
    ASSERT_TRUE(WaitFor([&] { return m_boxes.Count() == 2; })) << "a board's new code";
    EXPECT_EQ(m_boxes.boxes.back().first, u"Error");

    // A callback registered now is called every cycle.
    printport::SetBoardErrorCodeCallback(RecordingCallback);
    WaitForCallbacks(5);
    EXPECT_EQ(g_callbacks.nLastCount.load(), 3);
}

// The counts of every board start again together with the job start, but the
// boards enter data mode one after the other (300 ms each): a board still
// flagged with the last job's data would be compared at 0 with the last job's
// counts the poll reads again from boards not yet in data mode.
TEST_F(StatusThreads, JobStartClearsEveryBoardsJobDataBeforeTheFirstDataMode) {
    constexpr int kBoards = 10;
    constexpr uint8_t kDataModel = 0x07;
    m_boards.reset();
    m_boards = fronttest::StartEmulatedBoards(kBoards);
    ASSERT_EQ(Init(kBoards), 0);
    // The last job ended with every board's count polled: flagging a board
    // before the poll has read its 200 would make a spread of its own.
    SetPrintedOnEveryBoard(kBoards, 200);
    for (size_t i = 0; i < kBoards; ++i) State().m_PrintHeaders[i]->bHasJobData = true;  // the last job's pages
    std::atomic<int> nResult{-100};
    platform::Thread start;
    ASSERT_TRUE(start.start([&] { nResult = printport::StartJob(State(), 600, 0, true); }));
    ASSERT_TRUE(WaitFor([&] { return Requests(0, kDataModel) == 1; }));
    for (size_t i = 0; i < kBoards; ++i)
        EXPECT_FALSE(State().m_PrintHeaders[i]->bHasJobData.load()) << "board " << i;
    start.join();
    EXPECT_EQ(nResult.load(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(State().bPrintStopped.load());
    EXPECT_EQ(CountOf(testsupport::readText(printport::CurrentLogFilePath()), "diff Error"), 0u);
}

// An intake that found the last job's send threads still flags its heads
// while the job start stops those threads: the page lock it holds keeps the
// start's clearing after it, so no board outside data mode keeps a flag.
TEST_F(StatusThreads, AnIntakeDuringTheJobStartLeavesNoBoardFlaggedBeforeItsDataMode) {
    constexpr int kBoards = 3;
    constexpr uint8_t kDataModel = 0x07;
    ASSERT_EQ(Init(kBoards), 0);
    SetPrintedOnEveryBoard(kBoards, 200);
    State().m_nJobStoppedByBoard = 1;  // the last job's, which the start forgets first
    std::atomic<int> nResult{-100};
    platform::Thread start;
    {
        std::lock_guard<platform::RecursiveLock> intake(State().m_csPrtData);
        ASSERT_TRUE(start.start([&] { nResult = printport::StartJob(State(), 600, 0, true); }));
        ASSERT_TRUE(WaitFor([&] { return State().m_nJobStoppedByBoard.load() == -1; }));
        for (size_t i = 0; i < kBoards; ++i) State().m_PrintHeaders[i]->bHasJobData = true;
    }
    ASSERT_TRUE(WaitFor([&] { return Requests(0, kDataModel) == 1; }));
    for (size_t i = 0; i < kBoards; ++i)
        EXPECT_FALSE(State().m_PrintHeaders[i]->bHasJobData.load()) << "board " << i;
    start.join();
    EXPECT_EQ(nResult.load(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(CountOf(testsupport::readText(printport::CurrentLogFilePath()), "diff Error"), 0u);
}

TEST_F(StatusThreads, ReleaseNeverLeavesAThreadOnTheReleasedState) {
    g_callbacks.nHoldMs = 80;  // widens the part of a cycle a release may fall into
    for (int nRound = 0; nRound < 4; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        ASSERT_EQ(Init(1), 0);
        WaitForCallbacks(2);
        // A second InitDevice keeps the running monitor and releases the first state under it.
        ASSERT_EQ(Init(1), 0);
        WaitForCallbacks(2);

        printport::OnUninitDevice();
        EXPECT_FALSE(printport::AcquireParamData());
        // The release does not wait for a callback in progress; the monitor ends after it.
        ASSERT_TRUE(WaitFor([] { return g_callbacks.pInUse.load() == nullptr; }));
        // Taken after the last callback has finished, so that call cannot be mistaken for a new
        // one.
        const int nCalls = g_callbacks.nCalls;
        const uint64_t nPolls = Requests(0, kQueryStatus);
        // Well above the 80 ms hold, so a monitor still alive would have time to call again.
        platform::sleepMs(300);
        EXPECT_EQ(g_callbacks.nCalls.load(), nCalls) << "the monitor has ended";
        EXPECT_EQ(Requests(0, kQueryStatus), nPolls) << "the query thread has ended";
    }
    std::lock_guard<platform::RecursiveLock> guard(g_callbacks.lock);
    EXPECT_EQ(g_callbacks.threadIds.size(), 4u) << "one monitor thread per InitDevice..UninitDevice span";
}

TEST_F(StatusThreads, HostCallbackMayUninitialiseTheLibrary) {
    ASSERT_EQ(Init(2), 0);
    // The next callback releases the library from the monitor thread itself. The teardown
    // therefore cannot join that thread, as a thread waiting for its own end would not return.
    g_callbacks.bUninitOnce = true;
    ASSERT_TRUE(WaitFor([] { return !printport::AcquireParamData(); }));
    const int nCalls = g_callbacks.nCalls;
    platform::sleepMs(300);
    EXPECT_EQ(g_callbacks.nCalls.load(), nCalls);

    // The library starts again afterwards.
    ASSERT_EQ(Init(1), 0);
    WaitForCallbacks(2);
}

// The process ends with the library still initialised and the boards gone:
// the library's own teardown at exit joins its threads.
TEST(StatusThreadsAtExit, ProcessEndsWithoutUninitDevice) {
    testsupport::TempDir folder;
    fronttest::CopySampleWaveform(folder.path());
    auto boards = fronttest::StartEmulatedBoards();
    testsupport::writeText(folder.file("PrintParam_G5.xml"), ConfigXml(2));
    ASSERT_EQ(printport::InitControllerState(3, [&] { return folder.file("PrintParam_G5.xml"); }), 0);
    // Lets the library's threads get going, so the exit meets them at work.
    platform::sleepMs(200);
}
