// The front's process-wide items and the heartbeat thread, linked from the front layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/Library.h"
#include "printport/front/Monitor.h"
#include "tests/support/TestSupport.h"

namespace {

// Returns a different value from SecondSink, so the two stay distinct functions. The callback test
// compares them by address and doesn't call either itself.
int FirstSink(unsigned int*, int) { return 1; }
int SecondSink(unsigned int*, int) { return 2; }

// An unreadable file counts as 0, so a caller may poll before the first line is written. The text
// searched for includes the line end, so a half-written line isn't counted.
size_t HeartbeatLines() {
    const auto text = platform::fs::readFile(printport::CurrentLogFilePath());
    if (!text) return 0;
    size_t count = 0;
    const std::string line = "    CheckIsDLLAlive().\r\n";
    for (size_t at = text->find(line); at != std::string::npos; at = text->find(line, at + 1)) ++count;
    return count;
}

class Heartbeat : public ::testing::Test {
protected:
    // The new log file comes before the gate opens, because the tests compare exact line counts
    // and lines of an earlier test would be added to them.
    void SetUp() override {
        printport::StartNewLogFile();
        printport::SetLogGate(true);
    }
    void TearDown() override { printport::SetLogGate(false); }
    testsupport::TempDir m_folder;
};

}  // namespace

TEST(ControllerState, HeadRemovalThroughTheModelReleasesTheStateLock) {
    testsupport::TempDir dir;
    CControllerState state;
    state.ConfigFilePath = dir.file("PrintParam_G5.xml");
    for (const char* pName : {"K", "C"}) {
        state.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        state.m_PrintHeaders.back()->Name = pName;
    }
    // The call goes through the base class reference, as the model's own code would make it.
    // Removing index 0 drops K, so C moves up to index 0.
    CParamData& model = state;
    ASSERT_TRUE(model.RemovePrintHeader(0));
    ASSERT_EQ(state.GetPrintHeadCount(), 1);
    EXPECT_EQ(state.GetPrintHeader(0)->Name, "C");
    bool bFree = false;
    platform::Thread other;
    // The lock is tried from a second thread, since a try on the thread that did the removal
    // couldn't reliably show a lock it still holds. bFree is read only after the join, so the two
    // threads don't race on it.
    ASSERT_TRUE(other.start([&] {
        bFree = state.m_csState.try_lock();
        if (bFree) state.m_csState.unlock();
    }));
    other.join();
    EXPECT_TRUE(bFree) << "the state lock is released";
}

TEST(BoardErrorCodeCallback, NullKeepsTheRegisteredCallback) {
    // Expects that nothing in this process has registered a callback before this test.
    EXPECT_EQ(printport::BoardErrorCodeCallback(), nullptr);
    printport::SetBoardErrorCodeCallback(FirstSink);
    EXPECT_EQ(printport::BoardErrorCodeCallback(), &FirstSink);
    printport::SetBoardErrorCodeCallback(nullptr);
    EXPECT_EQ(printport::BoardErrorCodeCallback(), &FirstSink);
    printport::SetBoardErrorCodeCallback(SecondSink);
    EXPECT_EQ(printport::BoardErrorCodeCallback(), &SecondSink);
}

TEST(ControllerState, OnlyAPublishedStateIsSeenAndAReleaseWaitsForItsReferences) {
    const printport::CLifecycleTurn turn;
    EXPECT_FALSE(printport::AcquireParamData());
    // Held weakly, because a shared pointer kept here would be one more reference for the release
    // to wait for. The lock() results below are temporaries that end with their statement.
    std::weak_ptr<CParamData> pFirst = printport::CreateParamData();
    ASSERT_FALSE(pFirst.expired());
    EXPECT_FALSE(printport::AcquireParamData()) << "not published while it is built";
    EXPECT_EQ(printport::AcquireParamDataForStatus(), pFirst.lock()) << "its status is";
    printport::PublishParamData();
    EXPECT_EQ(printport::AcquireParamData(), pFirst.lock());
    // One head marks the first state: the export must still count 1 in it, while the second state
    // must count 0.
    printport::AcquireParamData()->m_PrintHeaders.push_back(std::make_unique<PrintHeader>());

    // An export in flight keeps the released state whole until it is done.
    platform::Event held(true);
    platform::Thread exportInFlight;
    // The reference is taken on this thread before the new one starts, so it surely exists when
    // the release begins. The short sleep after the event lets the main thread get into
    // CreateParamData first.
    ASSERT_TRUE(exportInFlight.start([&held, pHeld = printport::AcquireParamData()]() mutable {
        held.wait(60000);
        platform::sleepMs(50);
        EXPECT_EQ(pHeld->GetPrintHeadCount(), 1);
        EXPECT_TRUE(pHeld->IsReleasing());
        pHeld.reset();
    }));
    // Must come before CreateParamData, which doesn't return while the export holds its reference;
    // set afterwards, the export would sit out its 60 second wait.
    held.set();
    std::weak_ptr<CParamData> pSecond = printport::CreateParamData();  // releases the first
    EXPECT_TRUE(pFirst.expired()) << "destroyed before the next one is built";
    ASSERT_FALSE(pSecond.expired());
    printport::PublishParamData();
    EXPECT_EQ(printport::AcquireParamData(), pSecond.lock());
    EXPECT_EQ(printport::AcquireParamData()->GetPrintHeadCount(), 0) << "a fresh state, not the earlier one";
    EXPECT_EQ(printport::AcquireParamData()->nDeviceStatus.load(), DeviceStatus_LoadingConfig);
    exportInFlight.join();

    printport::ReleaseParamData();
    EXPECT_TRUE(pSecond.expired());
    EXPECT_FALSE(printport::AcquireParamData());
    EXPECT_FALSE(printport::AcquireParamDataForStatus());
    printport::ReleaseParamData();  // nothing left to release
}

TEST_F(Heartbeat, WritesOneLineWhenTheLibraryIsAlreadyClosing) {
    // Set before the thread starts, so the one expected line shows that a beat is written before
    // the flag ends the loop.
    printport::SetLibraryClosing(true);
    platform::Thread heartbeat;
    ASSERT_TRUE(heartbeat.start(printport::CheckIsDLLAlive));
    heartbeat.join();
    EXPECT_EQ(HeartbeatLines(), 1u);
}

TEST_F(Heartbeat, BeatsUntilTheLibraryCloses) {
    printport::SetLibraryClosing(false);
    platform::Thread heartbeat;
    ASSERT_TRUE(heartbeat.start(printport::CheckIsDLLAlive));
    // Waits for three beats but gives up after 400 sleeps of 50 ms, about 20 seconds, so a silent
    // heartbeat fails the last check instead of hanging the test.
    for (int waited = 0; HeartbeatLines() < 3 && waited < 20000; waited += 50) platform::sleepMs(50);
    printport::SetLibraryClosing(true);
    EXPECT_TRUE(heartbeat.joinFor(5000)) << "the heartbeat ends on the closing flag";
    EXPECT_GE(HeartbeatLines(), 3u);
}
