// UninitDevice against a monitor that is with the host: inside the board
// error code callback, inside a message box, inside an abort; and the
// library's teardown at process exit. In process against emulated boards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/lock.h"
#include "platform/msgbox.h"
#include "platform/thread.h"
#include "printport/front/Library.h"
#include "printport/front/Lifecycle.h"
#include "printport/link/Cudp.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using platform::text::WideString;

namespace {

constexpr uint8_t kQueryStatus = 0x04;
constexpr uint8_t kAbortPrint = 0x15;
// Long enough for any teardown that does not wait for the host; a teardown
// that does, waits this long and the test sees it.
constexpr uint32_t kHostPatienceMs = 8000;

bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 20000) {
    for (uint32_t waited = 0; !condition(); waited += 20) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(20);
    }
    return true;
}

// A host that, once armed, blocks in the callback or a message box until
// UninitDevice on another thread has returned.
struct BlockingHost {
    std::atomic<bool> bArmed{false};
    std::atomic<bool> bBlocking{false};
    std::atomic<bool> bGaveUp{false};  // waited kHostPatienceMs in vain
    platform::Event uninitReturned{true};

    void Block() {
        if (!bArmed.exchange(false)) return;
        bBlocking = true;
        bGaveUp = !uninitReturned.wait(kHostPatienceMs);
        bBlocking = false;
    }
};
BlockingHost g_host;

int BlockingCallback(unsigned int*, int) {
    g_host.Block();
    return 0;
}

class Lifetime : public ::testing::Test {
protected:
    void SetUp() override {
        fronttest::CopySampleWaveform(m_folder.path());
        platform::setMessageBoxCapture([](const WideString&, const WideString&) { g_host.Block(); });
    }
    void TearDown() override {
        printport::OnUninitDevice();
        ASSERT_TRUE(WaitFor([] { return !g_host.bBlocking.load(); }));
        platform::setMessageBoxCapture({});
    }
    int Init(int nHeads) {
        testsupport::writeText(m_folder.file("PrintParam_G5.xml"), ConfigXml(nHeads));
        return printport::InitControllerState(3, [this] { return m_folder.file("PrintParam_G5.xml"); });
    }
    uint64_t Requests(size_t nBoard, uint8_t code) const {
        const auto counters = m_boards->board(nBoard).counters();
        const auto it = counters.byCommand.find(code);
        return it == counters.byCommand.end() ? 0 : it->second;
    }
    // Lets the boards' trigger counts spread while both have job data, so
    // the next monitor cycle aborts the job and shows its box.
    void SpreadTheTriggerCounts() {
        m_boards->board(1).updateStatus([](emulator::BoardStatus& s) { s.elecEyeRecTimes = 10; });
        ASSERT_TRUE(WaitFor([] {
            return printport::AcquireParamData()->m_PrintHeaders[1]->pUdp->GetStatus().ElecEyeRectimes == 10;
        }));
        const printport::CParamDataRef pParam = printport::AcquireParamData();
        pParam->bJobActive = true;
        for (const auto& pHead : pParam->m_PrintHeaders) pHead->bHasJobData = true;
    }
    // UninitDevice on this thread once the host blocks; tells the host when it returned.
    void UninitWhileTheHostBlocks() {
        ASSERT_TRUE(WaitFor([] { return g_host.bBlocking.load(); }));
        printport::OnUninitDevice();
        g_host.uninitReturned.set();
        ASSERT_TRUE(WaitFor([] { return !g_host.bBlocking.load(); }, kHostPatienceMs * 2));
        EXPECT_FALSE(g_host.bGaveUp.load()) << "UninitDevice waited for the host";
        EXPECT_FALSE(printport::AcquireParamData());
    }

    testsupport::TempDir m_folder;
    std::unique_ptr<emulator::Emulator> m_boards = fronttest::StartEmulatedBoards();
};

}  // namespace

TEST_F(Lifetime, CallbackMayWaitForAThreadInsideUninitDevice) {
    printport::SetBoardErrorCodeCallback(BlockingCallback);
    ASSERT_EQ(Init(1), 0);
    g_host.bArmed = true;
    UninitWhileTheHostBlocks();
}

TEST_F(Lifetime, UninitDeviceDoesNotWaitForTheOperatorToCloseABox) {
    ASSERT_EQ(Init(2), 0);
    g_host.bArmed = true;
    SpreadTheTriggerCounts();
    UninitWhileTheHostBlocks();
}

// The abort waits while a board is busy (up to a thousand checks); a
// teardown cuts it short between two checks.
TEST_F(Lifetime, AbortInProgressEndsOnTheTeardown) {
    ASSERT_EQ(Init(2), 0);
    for (size_t i = 0; i < 2; ++i) m_boards->board(i).updateStatus([](emulator::BoardStatus& s) { s.busy = 1; });
    const uint64_t nAborts = Requests(1, kAbortPrint);  // the configuration sends one too
    SpreadTheTriggerCounts();
    ASSERT_TRUE(WaitFor([&] { return Requests(1, kAbortPrint) == nAborts + 1; }));
    const uint64_t nBefore = Requests(0, kQueryStatus);
    ASSERT_TRUE(WaitFor([&] { return Requests(0, kQueryStatus) >= nBefore + 3; })) << "the abort checks the busy board";

    printport::OnUninitDevice();
    const uint64_t nDuringRelease = Requests(0, kQueryStatus) - nBefore;
    EXPECT_LT(nDuringRelease, 100u) << "the release waited for the abort's busy checks";
    const uint64_t nAfter = Requests(0, kQueryStatus);
    platform::sleepMs(300);
    EXPECT_EQ(Requests(0, kQueryStatus), nAfter) << "nothing polls the board any more";
}

// The process ends while the monitor is about to show a box: the library's
// teardown at exit runs after the message-box statics would have been
// destroyed (they are set up after the library's own), so they must not be.
TEST(LifetimeAtExit, TeardownAtExitMayShowABox) {
    const testsupport::TempDir folder;
    EXPECT_EXIT(
        {
            // exit() destroys no local object: the boards stay up during the teardown.
            fronttest::CopySampleWaveform(folder.path());
            auto boards = fronttest::StartEmulatedBoards();
            for (size_t i = 0; i < 2; ++i) boards->board(i).updateStatus([](emulator::BoardStatus& s) { s.busy = 1; });
            // A capture that owns heap memory, as a host's closure would.
            const std::string strNote(200, 'x');
            platform::setMessageBoxCapture([strNote](const WideString&, const WideString&) {
                if (strNote.size() != 200) std::abort();
            });
            testsupport::writeText(folder.file("PrintParam_G5.xml"), ConfigXml(2));
            if (printport::InitControllerState(3, [&] { return folder.file("PrintParam_G5.xml"); }) != 0) std::abort();
            boards->board(1).updateStatus([](emulator::BoardStatus& s) { s.elecEyeRecTimes = 10; });
            while (printport::AcquireParamData()->m_PrintHeaders[1]->pUdp->GetStatus().ElecEyeRectimes != 10)
                platform::sleepMs(20);
            const size_t nAborts = boards->board(1).requests(kAbortPrint).size();  // the configuration sends one
            {
                const printport::CParamDataRef pParam = printport::AcquireParamData();
                pParam->bJobActive = true;
                for (const auto& pHead : pParam->m_PrintHeaders) pHead->bHasJobData = true;
            }
            // The monitor is inside the abort (a board stays busy) when the process ends.
            while (boards->board(1).requests(kAbortPrint).size() == nAborts) platform::sleepMs(20);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
