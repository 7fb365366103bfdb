// The front's process-wide items and the heartbeat thread, from the core archive.
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/front/Library.h"
#include "printport/front/Monitor.h"
#include "tests/support/TestSupport.h"

namespace {

int FirstSink(unsigned int*, int) { return 1; }
int SecondSink(unsigned int*, int) { return 2; }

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
    void SetUp() override {
        printport::StartNewLogFile();
        printport::SetLogGate(true);
    }
    void TearDown() override { printport::SetLogGate(false); }
    testsupport::TempDir m_folder;
};

}  // namespace

TEST(BoardErrorCodeCallback, NullKeepsTheRegisteredCallback) {
    EXPECT_EQ(printport::BoardErrorCodeCallback(), nullptr);
    printport::SetBoardErrorCodeCallback(FirstSink);
    EXPECT_EQ(printport::BoardErrorCodeCallback(), &FirstSink);
    printport::SetBoardErrorCodeCallback(nullptr);
    EXPECT_EQ(printport::BoardErrorCodeCallback(), &FirstSink);
    printport::SetBoardErrorCodeCallback(SecondSink);
    EXPECT_EQ(printport::BoardErrorCodeCallback(), &SecondSink);
}

TEST(ControllerState, CreateReplacesAndReleaseClears) {
    EXPECT_EQ(printport::CurrentParamData(), nullptr);
    CParamData* pFirst = printport::CreateParamData();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(printport::CurrentParamData(), pFirst);
    pFirst->m_PrintHeaders.push_back(std::make_unique<PrintHeader>());

    CParamData* pSecond = printport::CreateParamData();
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(printport::CurrentParamData(), pSecond);
    EXPECT_EQ(pSecond->GetPrintHeadCount(), 0) << "a fresh state, not the earlier one";
    EXPECT_EQ(pSecond->nDeviceStatus.load(), DeviceStatus_LoadingConfig);

    printport::ReleaseParamData();
    EXPECT_EQ(printport::CurrentParamData(), nullptr);
    printport::ReleaseParamData();  // nothing left to release
}

TEST_F(Heartbeat, WritesOneLineWhenTheLibraryIsAlreadyClosing) {
    printport::bLibraryClosing = true;
    platform::Thread heartbeat;
    ASSERT_TRUE(heartbeat.start(printport::CheckIsDLLAlive));
    heartbeat.join();
    EXPECT_EQ(HeartbeatLines(), 1u);
}

TEST_F(Heartbeat, BeatsUntilTheLibraryCloses) {
    printport::bLibraryClosing = false;
    platform::Thread heartbeat;
    ASSERT_TRUE(heartbeat.start(printport::CheckIsDLLAlive));
    for (int waited = 0; HeartbeatLines() < 3 && waited < 20000; waited += 50) platform::sleepMs(50);
    printport::bLibraryClosing = true;
    EXPECT_TRUE(heartbeat.joinFor(5000)) << "the heartbeat ends on the closing flag";
    EXPECT_GE(HeartbeatLines(), 3u);
}
