// Page intake, queues and the send thread's queue rules, in process on a
// controller state built by hand (heads without links).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "printport/diag/RunLog.h"
#include "printport/pipeline/PageSendThread.h"
#include "printport/pipeline/PrintDataIntake.h"
#include "tests/support/TestSupport.h"

using printport::ScanningPass;

namespace {

// The condition is tested before the time limit, so one that already holds costs no sleep, and it
// gets a last test after the final sleep. The limit counts the requested sleeps, not the real
// time, which may be longer.
bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 20000) {
    for (uint32_t waited = 0; !condition(); waited += 5) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(5);
    }
    return true;
}

// The seed shifts all the bytes by the same amount, so patterns with seeds 1 and 2 differ at each
// position and a swapped plane can't go unnoticed.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed = 1) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 31 + seed);
    return data;
}

class Intake : public ::testing::Test {
protected:
    // A state of nHeads heads of the family (nozzle count as InitDevice sets it).
    void Build(int nHeads, uint32_t nPrintHeadType = 1, uint32_t nNozzleNumber = 1280) {
        param.nPrintHeadType = nPrintHeadType;
        param.nNozzleNumber = nNozzleNumber;
        param.nXResolution = 600;
        for (int i = 0; i < nHeads; ++i) {
            auto pHead = std::make_unique<PrintHeader>();
            pHead->Name = "H" + std::to_string(i);
            pHead->m_NetParam.RemoteAddress = "10.0.0." + std::to_string(i + 1);
            // As in a running job; the cases that start send threads set it themselves.
            pHead->bSendThreadRunning = true;
            param.m_PrintHeaders.push_back(std::move(pHead));
        }
    }
    PrintHeader& Head(int i) { return *param.GetPrintHeader(i); }
    std::vector<int32_t> Labels(int i) {
        std::vector<int32_t> labels;
        if (!Head(i).m_pPageQueue) return labels;
        for (const PrintPage* p = Head(i).m_pPageQueue->Head(); p != nullptr; p = p->pNext.load()) labels.push_back(p->nPagelable);
        return labels;
    }
    int Write(int nHead, const uint8_t* pData, int nBytePerLines, int nWidth, int nHeight, int nBits,
              const uint8_t* pSecond = nullptr) {
        return printport::WritePrtData_Inner(param, nHead, pData, pSecond, nBytePerLines, nWidth, nHeight, nBits, 600,
                                             ScanningPass{});
    }
    std::string Log() { return testsupport::readText(printport::CurrentLogFilePath()); }

    testsupport::TempDir dir;
    CParamData param;
};

TEST_F(Intake, RefusedPagesGiveTheirCodeAndQueueNothing) {
    Build(2);
    const std::vector<uint8_t> page = Pattern(1280 * 200);
    struct Case {
        const char* pName;
        int nHead, nBytePerLines, nWidth, nHeight, nBits;
        const uint8_t* pData;
        int nExpected;
    };
    const Case cases[] = {
        {"negative head", -1, 100, 800, 1280, 1, page.data(), 1},
        {"head past the list", 2, 100, 800, 1280, 1, page.data(), 1},
        {"one line short", 0, 100, 800, 1279, 1, page.data(), 2},
        {"bits do not match", 0, 100, 400, 1280, 1, page.data(), 3},
        {"zero width", 0, 100, 0, 1280, 1, page.data(), 3},
        {"negative width", 0, -100, -800, 1280, 1, page.data(), 3},
        {"negative line length", 0, -1, 8, 1280, -1, page.data(), 4},
        {"no data", 0, 100, 800, 1280, 1, nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_EQ(Write(c.nHead, c.pData, c.nBytePerLines, c.nWidth, c.nHeight, c.nBits), c.nExpected);
        EXPECT_TRUE(Labels(0).empty());
        EXPECT_EQ(Head(0).nQueuedPageCount.load(), 0);
        EXPECT_EQ(param.m_nUsedMemSize.load(), 0u);
    }
    // The head's settings of the page take effect even when it is refused.
    EXPECT_TRUE(Head(0).bHasJobData.load());
    EXPECT_FALSE(Head(1).bHasJobData.load());
    // The job's resolution goes with the head's pages, never into its configured value.
    EXPECT_EQ(Head(0).nJobXdpi.load(), 600);
    EXPECT_EQ(Head(0).Xdpi, 0);
}

// A head whose send thread is not running (no job, after EndJob, a head a
// failed job start did not reach) would keep a page queued for ever, and
// EndJob would wait for its print.
TEST_F(Intake, AHeadWithoutARunningSendThreadIsRefused) {
    printport::StartNewLogFile();
    printport::SetLogGate(true);
    Build(2);
    Head(1).bSendThreadRunning = false;
    const std::vector<uint8_t> page = Pattern(1280 * 100);
    EXPECT_EQ(Write(1, page.data(), 100, 800, 1280, 1), -1);
    // The per-image intakes queue for every head or for none.
    EXPECT_EQ(printport::WritePrtData_PerImage(param, page.data(), 100, 800, 1280, 1), -1);
    param.nPrintHeadType = 4;
    EXPECT_EQ(printport::WritePrtData_PerImage_Gen5I(param, page.data(), page.data(), 100, 800, 1280, 1), -1);
    printport::SetLogGate(false);
    EXPECT_TRUE(Labels(0).empty());
    EXPECT_TRUE(Labels(1).empty());
    EXPECT_EQ(Head(0).nQueuedPageCount.load() + Head(1).nQueuedPageCount.load(), 0);
    EXPECT_EQ(param.m_nUsedMemSize.load(), 0u);
    EXPECT_NE(Log().find("WritePrtData_Inner(nHeadId=1, ) Failed! No send thread runs for the head, nRet=-1"),
              std::string::npos);
}

TEST_F(Intake, AcceptedPagesAreCopiedLabelledAndCounted) {
    printport::StartNewLogFile();
    printport::SetLogGate(true);
    Build(2);
    std::vector<uint8_t> page = Pattern(1280 * 101);
    // 808 / 800 = 1: padding is allowed while the quotient holds.
    ASSERT_EQ(Write(0, page.data(), 101, 800, 1280, 1), 0);
    const std::vector<uint8_t> first = page;
    page.assign(page.size(), 0xEE);  // the host's buffer is free once the call returns
    ASSERT_EQ(printport::WritePrtData_Inner(param, 0, page.data(), nullptr, 101, 800, 1280, 1, 300,
                                            ScanningPass{5, 1, 7}),
              0);
    ASSERT_EQ(Write(1, page.data(), 101, 800, 1280, 1), 0);
    printport::SetLogGate(false);

    EXPECT_EQ(Labels(0), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Labels(1), (std::vector<int32_t>{1}));
    EXPECT_EQ(Head(0).nQueuedPageCount.load(), 2);
    EXPECT_EQ(param.m_nUsedMemSize.load(), 3u * 1280 * 101);

    const PrintPage& p1 = *Head(0).m_pPageQueue->Head();
    const PrintPage& p2 = *p1.pNext.load();
    EXPECT_EQ(std::vector<uint8_t>(p1.pData.get(), p1.pData.get() + p1.nDataSize), first);
    EXPECT_EQ(p1.nDataSize, 1280u * 101);
    EXPECT_EQ(p1.nNozzleLines, 1280u);
    EXPECT_EQ(p1.nNozzleBytes, 160u);
    EXPECT_EQ(p1.nPrintHeadType, 1);
    EXPECT_EQ(p1.nXdpi, 600);
    EXPECT_FALSE(p1.pHeadData_LineBD);
    EXPECT_EQ(p2.nXdpi, 300);
    EXPECT_EQ(p2.ImageStartFirePosition_nm, 5);
    EXPECT_EQ(p2.bCurrentPassForwardPrint, 1);
    EXPECT_EQ(p2.EEyeDelayDistance_nm, 7);
    EXPECT_EQ(Head(0).nJobXdpi.load(), 300);
    EXPECT_EQ(Head(0).nPageBitsPerPixel.load(), 1);

    // Log lines name the link's own address; these heads have no link.
    const std::string log = Log();
    EXPECT_NE(log.find("WritePrtData_Inner(nHeadId=0, ) Start"), std::string::npos);
    EXPECT_NE(log.find("WritePrtData_Inner(nHeadId=0, nPagelable=2, ) Wait m_nUsedMemSize=258560(0.247M)"),
              std::string::npos);
    EXPECT_NE(log.find("WritePrtData_Inner(nHeadId=0, nPagelable=2, ) Success, nRet=0, nBytePerLines=101, "
                       "nWidth=800, nHeight=1280, nBitsPerPixel=1, nXdpi=300"),
              std::string::npos);
}

TEST_F(Intake, Gen5IPagesCarryTheirSecondPlane) {
    printport::StartNewLogFile();
    printport::SetLogGate(true);
    Build(1, 4, 640);
    const std::vector<uint8_t> planeA = Pattern(640 * 10, 1), planeB = Pattern(640 * 10, 2);
    // The same call without a second plane is refused for this family, and the label list stays
    // empty; with planeB it is accepted below.
    EXPECT_EQ(Write(0, planeA.data(), 10, 80, 640, 1), 6);
    EXPECT_TRUE(Labels(0).empty());
    EXPECT_NE(Log().find("WritePrtData_Inner(nHeadId=0) Failed! nRet=6, nBytePerLines=10, nWidth=80, nHeight=640, "
                         "nBitsPerPixel=1"),
              std::string::npos);
    EXPECT_NE(Log().find("WritePrtData_Inner(nHeadId=0) Failed! There is no data in pHeadData_LineBD for Gen5I"),
              std::string::npos);

    ASSERT_EQ(Write(0, planeA.data(), 10, 80, 640, 1, planeB.data()), 0);
    const PrintPage& page = *Head(0).m_pPageQueue->Head();
    ASSERT_TRUE(page.pHeadData_LineBD);
    EXPECT_EQ(std::vector<uint8_t>(page.pHeadData_LineBD.get(), page.pHeadData_LineBD.get() + page.nDataSize), planeB);
    EXPECT_EQ(param.m_nUsedMemSize.load(), 6400u) << "the budget counts the first plane only";
    printport::SetLogGate(false);
}

TEST_F(Intake, PerImagePagesGoToEveryHead) {
    Build(3);
    // 3000 lines are more than the 1280 nozzles, which the per-image call accepts. Each head
    // receives the full image, and bShiftImageData is set so that preparation picks the head's own
    // band from it.
    const std::vector<uint8_t> image = Pattern(48 * 3000);
    ASSERT_EQ(printport::WritePrtData_PerImage(param, image.data(), 48, 384, 3000, 1), 0);
    ASSERT_EQ(printport::WritePrtData_PerImage(param, image.data(), 48, 384, 3000, 1), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Labels(i), (std::vector<int32_t>{1, 2}));
        EXPECT_TRUE(Head(i).bShiftImageData.load());
        EXPECT_EQ(Head(i).m_pPageQueue->Head()->nDataSize, 48u * 3000);
    }
    // Two images for three heads are six copies, counted once per head although they come from the
    // same buffer.
    EXPECT_EQ(param.m_nUsedMemSize.load(), 6u * 48 * 3000);
    EXPECT_EQ(printport::WritePrtData_PerImage(param, image.data(), 48, 0, 3000, 1), 3);
    // The second plane belongs to Gen5I heads only.
    EXPECT_EQ(printport::WritePrtData_PerImage_Gen5I(param, image.data(), image.data(), 48, 384, 3000, 1), 4);
    // The two refusals above must not have queued anything, not even for the first head.
    EXPECT_EQ(Labels(0).size(), 2u);

    CParamData empty;
    EXPECT_EQ(printport::WritePrtData_PerImage(empty, image.data(), 48, 384, 3000, 1), 1);
    EXPECT_EQ(printport::WritePrtData_PerImage_Gen5I(empty, image.data(), image.data(), 48, 384, 3000, 1), 1);
}

TEST_F(Intake, PerImageGen5IChecksTheSecondPlane) {
    Build(2, 4, 640);
    const std::vector<uint8_t> image = Pattern(10 * 700);
    EXPECT_EQ(printport::WritePrtData_PerImage_Gen5I(param, image.data(), nullptr, 10, 80, 700, 1), 6);
    ASSERT_EQ(printport::WritePrtData_PerImage_Gen5I(param, image.data(), image.data(), 10, 80, 700, 1), 0);
    // The refused call used up no label, so the first accepted page is number 1, here checked on
    // the last head.
    EXPECT_EQ(Labels(1), (std::vector<int32_t>{1}));
    EXPECT_TRUE(Head(1).m_pPageQueue->Head()->pHeadData_LineBD);
}

// Over the budget the intake waits, holding the intake lock, until memory is
// returned, the job is aborted, or no send thread is left to return memory.
TEST_F(Intake, BudgetWaitEndsOnReleaseAbortOrTheEndOfTheSendThreads) {
    Build(1);
    const std::vector<uint8_t> page = Pattern(1280 * 10);
    struct Case {
        const char* pName;
        std::function<void(CParamData&)> release;
    };
    const Case cases[] = {
        {"memory returned", [](CParamData& p) { p.m_nUsedMemSize -= printport::kPageMemoryBudget; }},
        {"abort", [](CParamData& p) { p.bPrintStopped = true; }},
        {"no send thread left", [](CParamData& p) { p.m_nActiveSendThreads = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        param.bPrintStopped = false;
        // No thread is running; the count is set by hand because the wait would end at once with
        // no active send thread.
        param.m_nActiveSendThreads = 1;
        // Usage starts exactly at the budget, so the 12800 bytes of the first page take it over
        // the limit.
        param.m_nUsedMemSize = printport::kPageMemoryBudget;
        const int32_t nBefore = Head(0).nQueuedPageCount;
        // -9 is not a code the intake returns, so it marks a call that has not come back yet.
        std::atomic<int> nFirst{-9}, nSecond{-9};
        platform::Thread first, second;
        first.start([&] { nFirst = Write(0, page.data(), 10, 80, 1280, 1); });
        // The page is queued before the wait begins, so the count rises while the call is still
        // held up. Starting the second intake only after this fixes which of the two holds the
        // lock.
        ASSERT_TRUE(WaitFor([&] { return Head(0).nQueuedPageCount.load() == nBefore + 1; }));
        second.start([&] { nSecond = Write(0, page.data(), 10, 80, 1280, 1); });
        platform::sleepMs(100);
        EXPECT_EQ(nFirst.load(), -9) << "the first intake waits";
        EXPECT_EQ(Head(0).nQueuedPageCount.load(), nBefore + 1) << "the second waits for the intake lock";
        c.release(param);
        // The event wakes the waiting intake so that it looks at the changed state; changing the
        // state first ensures that it sees the new values.
        param.m_evPageMemReleased.set();
        first.join();
        EXPECT_EQ(nFirst.load(), 0) << "its page stays queued";
        // After an abort or the loss of the send threads the usage is still over the budget.
        // Clearing it and setting the event once more lets the second intake finish in all three
        // cases.
        param.m_nUsedMemSize = 0;
        param.m_evPageMemReleased.set();
        second.join();
        EXPECT_EQ(nSecond.load(), 0);
    }
}

// Pages of the family 7 have no preparation: they count as sent at once,
// which shows the send thread's queue rules without a board.
TEST_F(Intake, SendThreadSendsInLabelOrderAndKeepsTheLastPage) {
    Build(1, 7, 1280);
    param.bAutoStartPrint = 1;
    const std::vector<uint8_t> page = Pattern(1280 * 10);
    // All three pages are queued before the thread starts, so it begins with a backlog and has to
    // work through it in order.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(0, page.data(), 10, 80, 1280, 1), 0);
    std::atomic<int> nStarts{0};
    // The comma expression counts the call and then returns 0 as the result of the start.
    ASSERT_TRUE(printport::StartPageSendThread(param, Head(0), [&] { return ++nStarts, 0; }));

    CPageQueue& queue = *Head(0).m_pPageQueue;
    // Both halves are needed: the tail may be sent while older pages are still in the list, and a
    // single page in the list may still be waiting.
    ASSERT_TRUE(WaitFor([&] { return queue.Tail()->bSent.load() && queue.Head() == queue.Tail(); }));
    EXPECT_EQ(queue.Head()->nPagelable, 3);
    EXPECT_FALSE(queue.Head()->pData) << "page memory is returned right after the transfer";
    EXPECT_EQ(param.m_nUsedMemSize.load(), 0u);

    // A newer page is sent next and the old one leaves.
    ASSERT_EQ(Write(0, page.data(), 10, 80, 1280, 1), 0);
    // The new page is the tail as soon as the write returns, so this can't pass on the state left
    // by page 3.
    ASSERT_TRUE(WaitFor([&] { return queue.Tail()->bSent.load() && queue.Head() == queue.Tail(); }));
    EXPECT_EQ(queue.Head()->nPagelable, 4);

    // Stopping has to clear the stop flag again after the threads have gone, because the second
    // half starts a new thread on the same state.
    printport::StopSendThreads(param);
    EXPECT_EQ(nStarts.load(), 1) << "the automatic start runs once";
    EXPECT_TRUE(param.m_SendThreads.empty());
    EXPECT_EQ(param.m_nActiveSendThreads.load(), 0);
    EXPECT_FALSE(param.m_bStopSendThreads.load());

    // Without the automatic start, and a thread that leaves on bPrintStopped.
    param.bAutoStartPrint = 0;
    ASSERT_TRUE(printport::StartPageSendThread(param, Head(0), [&] { return ++nStarts, 0; }));
    param.bPrintStopped = true;
    ASSERT_TRUE(WaitFor([&] { return param.m_nActiveSendThreads.load() == 0; }));
    // The thread has already left on its own, but its entry is still collected here before the
    // fixture is destroyed.
    printport::StopSendThreads(param);
    EXPECT_EQ(nStarts.load(), 1);
}

// A transfer that fails (here: a Gen5 head without a link) stops the whole
// job; the page stays queued unsent and its memory counted.
TEST_F(Intake, FailedTransferStopsPrinting) {
    Build(2);
    const std::vector<uint8_t> page = Pattern(1280 * 10);
    ASSERT_EQ(Write(0, page.data(), 10, 80, 1280, 1), 0);
    ASSERT_TRUE(printport::StartPageSendThread(param, Head(0), {}));
    ASSERT_TRUE(printport::StartPageSendThread(param, Head(1), {}));
    ASSERT_TRUE(WaitFor([&] { return param.m_nActiveSendThreads.load() == 0; })) << "both threads leave";
    EXPECT_TRUE(param.bPrintStopped.load());
    const PrintPage& p = *Head(0).m_pPageQueue->Head();
    EXPECT_FALSE(p.bSent.load());
    EXPECT_TRUE(p.pData);
    EXPECT_EQ(param.m_nUsedMemSize.load(), 12800u);
    // The operator sees why, with the head: an error-list entry, the head kept for the editor.
    EXPECT_EQ(param.m_nJobStoppedByBoard.load(), 0);
    if (param.m_pErrorInforList) {
        const auto entries = param.m_pErrorInforList->CopyEntries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().nType, printport::ErrorType_JobStopped);
    }
    printport::StopSendThreads(param);
}

}  // namespace
