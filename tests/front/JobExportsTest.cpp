// Job control, page intake and board error codes through the real shared
// library against emulated boards.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/thread.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::CountOf;
using fronttest::DeployedLibrary;
using fronttest::WideSpreadConfig;

namespace {

constexpr uint8_t kStartPrint = 0x11;
constexpr uint8_t kStopPrint = 0x14;
constexpr uint8_t kPausePrint = 0x12;
constexpr uint8_t kResumePrint = 0x13;

bool WaitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 20000) {
    for (uint32_t waited = 0; !condition(); waited += 10) {
        if (waited >= timeoutMs) return false;
        platform::sleepMs(10);
    }
    return true;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Heads with banks A at 10.5 mm and B at 20.25 mm; the second head inverted.
std::string TwoBankConfig(int nHeads) {
    std::string xml = Replaced(ConfigXml(nHeads), "XLocalMMTarget=\"0.000000\" XOffset=\"0\" WaveId=\"1\" />",
                               "XLocalMMTarget=\"10.5\" XOffset=\"0\" WaveId=\"1\" />\n\t\t\t<PrintNozzleBank Name=\"B\" "
                               "IsEnable=\"true\" ColorPane=\"0\" DrivePowerVoltage=\"20.0\" XLocalMMTarget=\"20.25\" "
                               "XOffset=\"0\" WaveId=\"1\" />");
    return Replaced(xml, "Name=\"Head2\" ", "Name=\"Head2\" XInvertDirection=\"true\" ");
}

// An initialised unit of GH2220 heads (384 nozzles).
class Unit {
public:
    explicit Unit(int nBoards, const std::string& xml = "", int nEmulated = fronttest::kEmulatedBoards)
        : library(xml.empty() ? ConfigXml(nBoards) : xml, nEmulated), nHeads(nBoards) {
        if (EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3) != 0) throw std::runtime_error("InitDevice failed");
    }
    ~Unit() { EXPORT_OF(library, UninitDevice)(); }
    emulator::BoardServer& Board(size_t i) { return library.Boards().board(i); }
    size_t Requests(size_t i, uint8_t code) { return Board(i).requests(code).size(); }
    int Status() { return EXPORT_OF(library, GetDeviceStatus)(); }
    // A page for WritePrtData: 384 lines of 4 bytes, 32 columns.
    int WritePage(int nHead, int nHeight = 384) {
        return EXPORT_OF(library, WritePrtData)(nHead, page.data(), 4, 32, nHeight, 1);
    }

    DeployedLibrary library;
    int nHeads;
    std::vector<unsigned char> page = std::vector<unsigned char>(384 * 4, 0x5A);
};

}  // namespace

TEST(JobControl, StartJobPutsEveryBoardIntoDataModeAndStartsPrinting) {
    Unit unit(2, TwoBankConfig(2));
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(720, 1), 0);
    const int nStatus = unit.Status();
    EXPECT_TRUE(nStatus == 16 || nStatus == 12) << nStatus;

    const auto first = unit.Board(0).settings().dataModel, second = unit.Board(1).settings().dataModel;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->rowOffsetNm, (std::array<int32_t, 4>{10500000, 20250000, 0, 0}));
    EXPECT_EQ(first->invertDirection, 0);
    EXPECT_EQ(second->rowOffsetNm, (std::array<int32_t, 4>{20250000, 10500000, 0, 0}));
    EXPECT_EQ(second->invertDirection, 1);

    // Each head's send thread starts printing on its own board, once.
    ASSERT_TRUE(WaitFor([&] { return unit.Requests(0, kStartPrint) == 1 && unit.Requests(1, kStartPrint) == 1; }));
    const auto start = unit.Board(1).settings().startPrint;
    ASSERT_TRUE(start);
    EXPECT_EQ(start->xdpi, 720u);
    EXPECT_EQ(start->encoderShakingValue, 10);
    ASSERT_TRUE(WaitFor([&] { return unit.Status() == 12; }));
    EXPECT_EQ(unit.Board(0).settings().job, emulator::JobState::Printing);

    EXPECT_EQ(EXPORT_OF(unit.library, PausePrint)(), 0);
    EXPECT_EQ(unit.Board(1).settings().job, emulator::JobState::Paused);
    EXPECT_EQ(EXPORT_OF(unit.library, ResumesPrint)(), 0);
    EXPECT_EQ(unit.Board(1).settings().job, emulator::JobState::Printing);

    // Nothing was given: the job ends at once.
    EXPECT_EQ(EXPORT_OF(unit.library, EndJob)(), 0);
    EXPECT_EQ(unit.Requests(0, kStopPrint), 1u);
    EXPECT_EQ(unit.Requests(1, kStopPrint), 1u);
    EXPECT_EQ(unit.Status(), 12) << "EndJob leaves the status to the poll";

    const std::string log = unit.library.RunLog();
    EXPECT_EQ(CountOf(log, "---------StartJob(nXResolution=720, bNeedDetectPrintDataRunOutError=1)---------"), 1u);
    EXPECT_EQ(CountOf(log, "CParamData::StartPrint()."), 2u) << "one per send thread";
    EXPECT_EQ(CountOf(log, "---------EndJob()---------"), 1u);
}

// However many boards: each board's own commands once, in its own order
// (the initialisation's abort, data mode, the start of printing, its pages,
// the stop), not once per board of the unit.
TEST(JobControl, EveryBoardGetsItsJobCommandsOnceHoweverManyBoards) {
    constexpr int kBoards = 12;
    constexpr uint8_t kDataModel = 0x07, kAbortPrint = 0x15, kPageStart = 0x08;
    Unit unit(kBoards, WideSpreadConfig(kBoards), kBoards);
    for (size_t i = 0; i < kBoards; ++i) EXPECT_EQ(unit.Requests(i, kAbortPrint), 1u) << "board " << i;
    for (int nJob = 0; nJob < 2; ++nJob) {
        SCOPED_TRACE(nJob);
        for (size_t i = 0; i < kBoards; ++i) unit.Board(i).clearRequests();
        ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 1), 0);
        for (int nHead = 0; nHead < kBoards; ++nHead) ASSERT_EQ(unit.WritePage(nHead), 0);
        ASSERT_TRUE(WaitFor([&] {
            for (size_t i = 0; i < kBoards; ++i)
                if (unit.Board(i).pagePath().held < 1) return false;
            return true;
        }));
        ASSERT_EQ(unit.library.Boards().trigger(), static_cast<size_t>(kBoards));
        EXPECT_EQ(EXPORT_OF(unit.library, EndJob)(), 0);
        for (size_t i = 0; i < kBoards; ++i) {
            std::vector<uint8_t> sequence;
            for (const auto& request : unit.Board(i).requests()) {
                const uint8_t code = request.code;
                if (code != kAbortPrint && code != kDataModel && code != kStartPrint && code != kStopPrint &&
                    code != kPageStart)
                    continue;
                if (sequence.empty() || sequence.back() != code || code != kPageStart) sequence.push_back(code);
            }
            EXPECT_EQ(sequence, (std::vector<uint8_t>{kDataModel, kStartPrint, kPageStart, kStopPrint})) << "board " << i;
        }
    }
    const std::string log = unit.library.RunLog();
    EXPECT_EQ(CountOf(log, "CParamData::StartPrint()."), 2u * kBoards) << "one per send thread";
}

TEST(JobControl, WithoutAutomaticStartThePrintWaitsForStartPrint) {
    Unit unit(2);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob_NoAutoStartPrint)(600, 0), 0);
    // 16 until the next status poll sees the active job and sets 12.
    const int nStatus = unit.Status();
    EXPECT_TRUE(nStatus == 16 || nStatus == 12) << nStatus;
    EXPECT_EQ(unit.Requests(0, kStartPrint), 0u);
    EXPECT_EQ(EXPORT_OF(unit.library, SetPdEnableSignal)(0x1FF), 0);
    EXPECT_EQ(unit.Board(1).settings().pdEnable, std::optional<uint8_t>(0xFF));
    EXPECT_EQ(unit.Status(), 12);
    EXPECT_EQ(EXPORT_OF(unit.library, StartPrint)(), 0);
    EXPECT_EQ(unit.Requests(0, kStartPrint), 1u);
    EXPECT_EQ(unit.Requests(1, kStartPrint), 1u);
    EXPECT_EQ(EXPORT_OF(unit.library, EndJob)(), 0);  // the send threads are gone after it
    EXPECT_EQ(unit.Requests(0, kStartPrint), 1u) << "no automatic start";
    EXPECT_EQ(CountOf(unit.library.RunLog(),
                      "---------StartJob_NoAutoStartPrint(nXResolution=600, bNeedDetectPrintDataRunOutError=0)---------"),
              1u);
}

namespace {

struct FailureCase {
    const char* pName;
    int (*act)(Unit&);  // the call that fails; returns its result
    int nExpected;
    bool bIntakeStopped;
};

void AnswerWithAnotherCode(Unit& unit) {
    emulator::FaultPlan faults;
    faults.replyCode = 0x01;
    unit.Board(1).setFaults(faults);
}

const FailureCase kFailureCases[] = {
    {"DataModeRefused", [](Unit& u) { AnswerWithAnotherCode(u); return EXPORT_OF(u.library, StartJob)(600, 0); }, -1,
     false},
    {"DataModeUnanswered", [](Unit& u) { u.Board(1).stop(); return EXPORT_OF(u.library, StartJob)(600, 0); }, -1,
     false},
    {"StartPrintFails",
     [](Unit& u) {
         EXPORT_OF(u.library, StartJob_NoAutoStartPrint)(600, 0);
         AnswerWithAnotherCode(u);
         return EXPORT_OF(u.library, StartPrint)();
     },
     10, true},
    {"PdEnableFails",
     [](Unit& u) {
         EXPORT_OF(u.library, StartJob_NoAutoStartPrint)(600, 0);
         AnswerWithAnotherCode(u);
         return EXPORT_OF(u.library, SetPdEnableSignal)(1);
     },
     10, false},
    {"PauseFails",
     [](Unit& u) {
         EXPORT_OF(u.library, StartJob_NoAutoStartPrint)(600, 0);
         AnswerWithAnotherCode(u);
         return int{EXPORT_OF(u.library, PausePrint)()};
     },
     1, false},
    {"ResumeFails",
     [](Unit& u) {
         EXPORT_OF(u.library, StartJob_NoAutoStartPrint)(600, 0);
         AnswerWithAnotherCode(u);
         return int{EXPORT_OF(u.library, ResumesPrint)()};
     },
     1, false},
    {"StopFails",
     [](Unit& u) {
         EXPORT_OF(u.library, StartJob_NoAutoStartPrint)(600, 0);
         AnswerWithAnotherCode(u);
         return EXPORT_OF(u.library, EndJob)();
     },
     -1, true},  // the send threads are gone
};

class FailingBoard : public ::testing::TestWithParam<FailureCase> {};

}  // namespace

TEST_P(FailingBoard, GivesItsCode) {
    const FailureCase& c = GetParam();
    Unit unit(2);
    EXPECT_EQ(c.act(unit), c.nExpected);
    EXPECT_EQ(unit.WritePage(0) == -1, c.bIntakeStopped);
}

INSTANTIATE_TEST_SUITE_P(JobControl, FailingBoard, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.pName; });

TEST(JobControl, AbortStopsTheJobUntilTheNextStart) {
    Unit unit(2);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    EXPECT_EQ(unit.WritePage(1), 0);
    EXPECT_EQ(EXPORT_OF(unit.library, AbortPrint)(), 0);
    EXPECT_EQ(unit.Status(), 1);
    EXPECT_EQ(unit.WritePage(1), -1);
    EXPECT_EQ(EXPORT_OF(unit.library, WritePrtData_PerImage)(unit.page.data(), 4, 32, 384, 1), -1);
    EXPECT_EQ(unit.Board(0).settings().job, emulator::JobState::Idle);

    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    EXPECT_EQ(unit.WritePage(1), 0) << "a new job takes pages again";
    EXPECT_EQ(EXPORT_OF(unit.library, WritePrtData)(1, unit.page.data(), 4, 32, 383, 1), 2);
    EXPECT_EQ(EXPORT_OF(unit.library, WritePrtData)(2, unit.page.data(), 4, 32, 384, 1), 1);
    EXPECT_EQ(EXPORT_OF(unit.library, WritePrtData)(0, unit.page.data(), 4, 0, 384, 1), 3)
        << "a width of 0 is refused before any division";
    EXPORT_OF(unit.library, AbortPrint)();
}

// A pass in which any board failed its status query reads "board lost", also
// when the silent board is polled first and the others answer after it.
TEST(DevicePoll, OneSilentBoardKeepsTheStatusAtBoardLost) {
    Unit unit(3);
    ASSERT_TRUE(WaitFor([&] { return unit.Status() == 1; }));
    unit.Board(0).stop();
    ASSERT_TRUE(WaitFor([&] { return unit.Status() == 0; }));
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(unit.Status(), 0) << "sample " << i;
        platform::sleepMs(10);
    }
}

TEST(BoardErrorCodes, EachChangeIsLoggedAndStoppingCodesAbortTheJob) {
    Unit unit(2);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    // A refused page still marks the board as holding job data: its codes are handled.
    EXPECT_EQ(unit.WritePage(0, 1), 2);
    EXPECT_EQ(unit.WritePage(1, 1), 2);

    auto logHas = [&](const std::string& line, size_t n = 1) {
        return WaitFor([&] { return CountOf(unit.library.RunLog(), line) >= n; });
    };
    // Without run-out detection 1004 is only logged; 1005 has no action.
    unit.Board(0).setErrorCode(1004);
    ASSERT_TRUE(logHas("ErrorCode from Board, HeadBoardIndex=0, ErrorCode = 1004(0x 3EC)"));
    unit.Board(0).setErrorCode(1005);
    ASSERT_TRUE(logHas("ErrorCode from Board, HeadBoardIndex=0, ErrorCode = 1005(0x 3ED)"));
    EXPECT_EQ(unit.WritePage(0), 0) << "no abort";

    unit.Board(1).setErrorCode(1007);
    ASSERT_TRUE(logHas("Error: BoardStatus_ErrCode_EEyeBufferReachedMaxNumError !!!"));
    // The operator message (a line of the run log on this platform).
    const std::string box = std::string("Error: ") +
        "\xB5\xE7\xD1\xDB\xB4\xA5\xB7\xA2\xB4\xCE\xCA\xFD\xB4\xEF\xB5\xBD\xC9\xCF\xCF\xDE\xD6\xB5\xA3\xAC\xB4\xF2\xD3\xA1"
        "\xCD\xA3\xD6\xB9\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9\xB5\xE7\xD1\xDB\xB4\xA5\xB7\xA2\xA3\xA1";
    ASSERT_TRUE(logHas(box));
    ASSERT_TRUE(WaitFor([&] { return unit.WritePage(0) == -1; })) << "the job is aborted";
    ASSERT_TRUE(WaitFor([&] { return unit.Status() == 1; }));
    platform::sleepMs(400);  // several monitor cycles with the same code
    const std::string log = unit.library.RunLog();
    EXPECT_EQ(CountOf(log, "ErrorCode from Board, HeadBoardIndex=1, ErrorCode = 1007(0x 3EF)"), 1u)
        << "a code is handled once per change";
    EXPECT_EQ(CountOf(log, "Error: BoardStatus_ErrCode_EEyeBufferReachedMaxNumError !!!"), 1u);

    // Back to 0 and again: handled again (after the abort every board's code is looked at).
    unit.Board(1).setErrorCode(0);
    ASSERT_TRUE(logHas("ErrorCode from Board, HeadBoardIndex=1, ErrorCode = 0(0x   0)"));
    unit.Board(1).setErrorCode(1007);
    ASSERT_TRUE(logHas("Error: BoardStatus_ErrCode_EEyeBufferReachedMaxNumError !!!", 2));
}

namespace {

// A page of 384 lines of 4 bytes whose bytes tell its number and position.
std::vector<unsigned char> NumberedPage(int nPage) {
    std::vector<unsigned char> page(384 * 4);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<unsigned char>(i * 7 + static_cast<size_t>(nPage) * 13);
    return page;
}

// Triggers the board until it has printed n pages of the job.
bool PrintOn(emulator::BoardServer& board, size_t n) {
    return WaitFor([&] {
        board.trigger();
        return board.printedLabels().size() >= n;
    });
}

std::vector<uint32_t> OneTo(uint32_t n) {
    std::vector<uint32_t> labels;
    for (uint32_t i = 1; i <= n; ++i) labels.push_back(i);
    return labels;
}

// A job of numbered pages on both heads of a two-board unit, printed by the
// emulator's eye: every board prints each page once, in order, finding no fault.
void PrintNumberedJob(Unit& unit, uint32_t nPages) {
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    unit.library.Boards().startTriggers(200);
    for (uint32_t n = 1; n <= nPages; ++n) {
        const std::vector<unsigned char> page = NumberedPage(static_cast<int>(n));
        for (int head = 0; head < 2; ++head)
            ASSERT_EQ(EXPORT_OF(unit.library, WritePrtData)(head, page.data(), 4, 32, 384, 1), 0);
    }
    EXPECT_EQ(EXPORT_OF(unit.library, EndJob)(), 0);
    unit.library.Boards().stopTriggers();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(unit.Board(i).printedLabels(), OneTo(nPages)) << "board " << i;
        EXPECT_EQ(unit.Board(i).pagePath().counters.faults, 0u) << "board " << i;
    }
}

}  // namespace

TEST(PagesEndToEnd, PagesArriveDecodedAsSentAndTheCountersFollow) {
    Unit unit(2, WideSpreadConfig(2));
    for (size_t i = 0; i < 2; ++i) unit.Board(i).keepPrintedPages(8);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    std::vector<std::vector<unsigned char>> sent;
    for (int n = 1; n <= 3; ++n) {
        sent.push_back(NumberedPage(n));
        for (int head = 0; head < 2; ++head)
            ASSERT_EQ(EXPORT_OF(unit.library, WritePrtData)(head, sent.back().data(), 4, 32, 384, 1), 0);
    }
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(PrintOn(unit.Board(i), 3)) << "board " << i;
        EXPECT_EQ(unit.Board(i).printedLabels(), OneTo(3));
        const auto pages = unit.Board(i).printedPages();
        ASSERT_EQ(pages.size(), 3u);
        for (size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(pages[n].columns, 32u);
            EXPECT_EQ(pages[n].planes.at(0), std::vector<uint8_t>(sent[n].begin(), sent[n].end())) << "page " << n + 1;
        }
    }
    // A board prints a page as soon as it has it, which may be before the
    // send thread has read the board's answer to the page's end.
    EXPECT_TRUE(WaitFor([&] { return EXPORT_OF(unit.library, TP_GetSendPageId)(1) == 3; }));
    ASSERT_TRUE(WaitFor([&] { return EXPORT_OF(unit.library, TP_GetPrintedLabel)(-1) == 3; }));
    EXPECT_EQ(EXPORT_OF(unit.library, TP_GetPrintedLabel)(0), 3);
    EXPECT_EQ(EXPORT_OF(unit.library, EndJob)(), 0);
    EXPECT_EQ(unit.Requests(1, kStopPrint), 1u);
    EXPECT_EQ(unit.Board(0).pagePath().counters.faults, 0u);
}

// Every head takes its own band of a per-image page: the second head's
// lines start at its YPixelTotalTarget.
TEST(PagesEndToEnd, PerImagePagesGiveEveryHeadItsBand) {
    // PrintOn fires one board's eye at a time: the counts spread.
    Unit unit(2, Replaced(WideSpreadConfig(2), "Name=\"Head2\" ", "Name=\"Head2\" YPixelTotalTarget=\"384\" "));
    unit.Board(1).keepPrintedPages(1);
    unit.Board(0).keepPrintedPages(1);
    std::vector<unsigned char> image(768 * 4);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i / 4 * 3 + i % 4);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    ASSERT_EQ(EXPORT_OF(unit.library, WritePrtData_PerImage)(image.data(), 4, 32, 768, 1), 0);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(PrintOn(unit.Board(i), 1));
        const auto pages = unit.Board(i).printedPages();
        ASSERT_EQ(pages.size(), 1u);
        const auto band = image.begin() + static_cast<long>(i * 384 * 4);
        EXPECT_EQ(pages[0].planes.at(0), std::vector<uint8_t>(band, band + 384 * 4)) << "head " << i;
    }
    EXPECT_EQ(EXPORT_OF(unit.library, EndJob)(), 0);
}

TEST(PagesEndToEnd, EndJobWaitsForThePrintOrAnAbort) {
    Unit unit(2, WideSpreadConfig(2));  // PrintOn: one board's eye at a time
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    for (int head = 0; head < 2; ++head) ASSERT_EQ(unit.WritePage(head), 0);
    ASSERT_TRUE(unit.Board(1).waitFor([](const emulator::PagePathState& p) { return p.held == 1; }, 20000));

    std::atomic<int> nEnd{-9};
    platform::Thread ending;
    ending.start([&] { nEnd = EXPORT_OF(unit.library, EndJob)(); });
    platform::sleepMs(300);
    EXPECT_EQ(nEnd.load(), -9) << "a page is not printed yet";
    EXPECT_EQ(unit.Requests(0, kStopPrint), 0u);
    ASSERT_TRUE(PrintOn(unit.Board(0), 1));
    ASSERT_TRUE(PrintOn(unit.Board(1), 1));
    ending.join();
    EXPECT_EQ(nEnd.load(), 0);
    EXPECT_EQ(unit.Requests(1, kStopPrint), 1u);

    // An abort ends the wait.
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    ASSERT_EQ(unit.WritePage(0), 0);
    nEnd = -9;
    ending.start([&] { nEnd = EXPORT_OF(unit.library, EndJob)(); });
    platform::sleepMs(300);
    EXPECT_EQ(nEnd.load(), -9);
    EXPECT_EQ(EXPORT_OF(unit.library, AbortPrint)(), 0);
    ending.join();
    EXPECT_EQ(nEnd.load(), 15) << "the page given was never printed";
}

// A 2-bit page on GH2220 heads cannot be sent: it is dropped with its log
// line and counts as sent, the job goes on with the next page, and EndJob
// waits only for the pages the boards were given.
TEST(PagesEndToEnd, APageTheHeadsCannotTakeIsDroppedAndTheJobGoesOn) {
    Unit unit(1);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    const std::vector<unsigned char> twoBit(384 * 8, 0x1B);
    const std::vector<unsigned char> eightBit(384 * 32, 0x80);
    ASSERT_EQ(unit.WritePage(0), 0);
    ASSERT_EQ(EXPORT_OF(unit.library, WritePrtData)(0, twoBit.data(), 8, 32, 384, 2), 0);
    ASSERT_EQ(EXPORT_OF(unit.library, WritePrtData)(0, eightBit.data(), 32, 32, 384, 8), 0);
    ASSERT_EQ(unit.WritePage(0), 0) << "the job goes on after a dropped page";
    ASSERT_TRUE(WaitFor([&] { return EXPORT_OF(unit.library, TP_GetSendPageId)(0) == 4; }));
    ASSERT_TRUE(PrintOn(unit.Board(0), 2));

    std::atomic<int> nEnd{-9};
    platform::Thread ending;
    ending.start([&] { nEnd = EXPORT_OF(unit.library, EndJob)(); });
    const bool bEnded = WaitFor([&] { return nEnd.load() != -9; });
    if (!bEnded) EXPORT_OF(unit.library, AbortPrint)();
    ending.join();
    EXPECT_TRUE(bEnded) << "EndJob waited for the dropped pages";
    EXPECT_EQ(nEnd.load(), 0);
    EXPECT_EQ(unit.Board(0).printedLabels(), (std::vector<uint32_t>{1, 4}));
    const emulator::PagePathState path = unit.Board(0).pagePath();
    EXPECT_EQ(path.counters.faults, 0u);
    EXPECT_EQ(path.skippedLabels, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(CountOf(unit.library.RunLog(), "OnSendDataGen4() Finished. nRet=1"), 2u);
}

// Pages for a head without a running send thread would wait for ever: after
// EndJob, and for the boards a failed StartJob did not reach. They are
// refused, and EndJob returns at once however often it is called.
TEST(PagesEndToEnd, PagesNoSendThreadWouldSendAreRefused) {
    Unit unit(2);
    unit.Board(1).stop();
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), -1);
    EXPECT_EQ(unit.WritePage(1), -1) << "board 1 got no send thread";
    EXPECT_EQ(EXPORT_OF(unit.library, WritePrtData_PerImage)(unit.page.data(), 4, 32, 768, 1), -1);

    for (int nCall = 0; nCall < 2; ++nCall) {
        SCOPED_TRACE(nCall);
        std::atomic<int> nEnd{-9};
        platform::Thread ending;
        ending.start([&] { nEnd = EXPORT_OF(unit.library, EndJob)(); });
        const bool bEnded = WaitFor([&] { return nEnd.load() != -9; });
        if (!bEnded) EXPORT_OF(unit.library, AbortPrint)();
        ending.join();
        EXPECT_TRUE(bEnded) << "EndJob waited for a page nobody sends";
        EXPECT_EQ(unit.WritePage(0), -1) << "no send thread after EndJob";
    }
    EXPECT_NE(unit.library.RunLog().find("Failed! No send thread runs for the head, nRet=-1"), std::string::npos);
}

// A board that keeps answering busy holds its head's first page in transfer;
// the pages behind it fill the budget and the host waits, until an abort.
TEST(PagesEndToEnd, AbortEndsATransferAndTheBudgetWait) {
    Unit unit(2);
    emulator::FaultPlan busy;
    busy.busyShare = 1.0;
    unit.Board(1).setFaults(busy);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    ASSERT_EQ(unit.WritePage(1), 0);
    ASSERT_TRUE(WaitFor([&] { return unit.Requests(1, 0x09) >= 2; })) << "the first page's packet repeats";

    // 384 lines of 100 KiB: eight pages are 300 MiB, above the 256 MiB budget.
    constexpr int kBytePerLines = 100 * 1024;
    const std::vector<unsigned char> big(384 * static_cast<size_t>(kBytePerLines), 0x11);
    std::atomic<int> nWritten{0}, nLast{-9};
    platform::Thread host;
    host.start([&] {
        for (int i = 0; i < 8; ++i) {
            nLast = EXPORT_OF(unit.library, WritePrtData)(1, big.data(), kBytePerLines, kBytePerLines * 8, 384, 1);
            if (nLast != 0) return;
            ++nWritten;
        }
    });
    ASSERT_TRUE(WaitFor([&] { return nWritten.load() == 6; }));
    platform::sleepMs(300);
    EXPECT_EQ(nWritten.load(), 6) << "the seventh page waits for the budget";

    EXPECT_EQ(EXPORT_OF(unit.library, AbortPrint)(), 0);
    host.join();
    EXPECT_EQ(nWritten.load(), 7) << "the waiting page was queued and its call returned 0";
    EXPECT_EQ(nLast.load(), -1) << "the next call finds printing stopped";
    EXPECT_EQ(unit.Status(), 1);

    // The next job starts clean and sends again.
    unit.Board(1).setFaults({});
    unit.Board(1).keepPrintedPages(1);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    ASSERT_EQ(unit.WritePage(1), 0);
    ASSERT_TRUE(PrintOn(unit.Board(1), 1));
    EXPECT_EQ(unit.Board(1).printedLabels(), OneTo(1));
    EXPORT_OF(unit.library, AbortPrint)();
}

// Lost requests, lost, late and doubled replies and a board that is silent
// for a while: every page is printed once, in order.
TEST(PagesEndToEnd, FaultsOfTheBoardsLoseNoPage) {
    Unit unit(2, WideSpreadConfig(2));
    emulator::FaultPlan faults;
    faults.dropShare = 0.05;
    faults.lostReplyShare = 0.05;
    faults.delayMs = 30;
    faults.lateShare = 0.05;
    faults.duplicateShare = 0.05;
    for (size_t i = 0; i < 2; ++i) unit.Board(i).setFaults(faults);
    unit.Board(1).silenceAfterPages(10, 1500);
    PrintNumberedJob(unit, 40);
    EXPECT_GT(unit.Board(1).counters().silenced, 0u);
}

// Job starts from several host threads while pages keep coming: each start
// empties the queues only once the send threads of the other are stopped, so
// no queue is freed under a thread reading it and each has one reader. The
// job after the storm prints every page once, in order.
TEST(PagesEndToEnd, ConcurrentJobStartsLeaveOneJobThatPrintsEverything) {
    Unit unit(2, WideSpreadConfig(2));
    std::atomic<bool> bStorm{true};
    platform::Thread writer;
    ASSERT_TRUE(writer.start([&] {
        const std::vector<unsigned char> page = NumberedPage(0);
        while (bStorm.load())
            for (int head = 0; head < 2; ++head) EXPORT_OF(unit.library, WritePrtData)(head, page.data(), 4, 32, 384, 1);
    }));
    std::vector<platform::Thread> starters(3);
    for (platform::Thread& starter : starters)
        ASSERT_TRUE(starter.start([&] {
            for (int n = 0; n < 4; ++n) EXPECT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
        }));
    for (platform::Thread& starter : starters) starter.join();
    bStorm = false;
    writer.join();

    PrintNumberedJob(unit, 10);
}

// Releasing the unit while a page is held in transfer by a board that keeps
// answering busy: the transfer is stopped after its exchange, nothing hangs.
TEST(PagesEndToEnd, UninitDeviceEndsATransferInProgress) {
    Unit unit(2);
    emulator::FaultPlan busy;
    busy.busyShare = 1.0;
    unit.Board(0).setFaults(busy);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(600, 0), 0);
    ASSERT_EQ(unit.WritePage(0), 0);
    ASSERT_TRUE(WaitFor([&] { return unit.Requests(0, 0x09) >= 2; })) << "the packet repeats";
    EXPORT_OF(unit.library, UninitDevice)();
    EXPECT_EQ(unit.WritePage(0), -1);
    EXPECT_EQ(CountOf(unit.library.RunLog(), "StopSendThreads(), the send thread of " + fronttest::BoardAddress(0) +
                                                  " did not end within 100 ms, stopping its transfer"),
              1u);
}

// The job's x resolution travels with its pages; a rewrite of the
// configuration file during the job (here a head document) keeps the
// configured one.
TEST(JobControl, AJobsXResolutionNeverReachesTheConfigurationFile) {
    Unit unit(1);
    ASSERT_EQ(EXPORT_OF(unit.library, StartJob)(300, 0), 0);
    ASSERT_EQ(EXPORT_OF(unit.library, WritePrtData_WithDiffXResolution)(0, unit.page.data(), 4, 32, 384, 1, 150), 0);
    ASSERT_EQ(EXPORT_OF(unit.library, TP_SetHeadParam)(
                  "<PrintController><PhysicalPrintHeadParam HeadName=\"Head1\" TargetTemperature=\"41.0\"/>"
                  "</PrintController>"),
              0);
    const std::string file = testsupport::readText(unit.library.Folder() + "/PrintParam_G5.xml");
    EXPECT_NE(file.find("HeaterTemperature=\"41.0\""), std::string::npos) << "the file was rewritten";
    EXPECT_NE(file.find("Xdpi=\"600\""), std::string::npos);
    EXPECT_EQ(file.find("Xdpi=\"150\""), std::string::npos);
    EXPECT_EQ(file.find("Xdpi=\"300\""), std::string::npos);
    // The job's values still go to the board (start print carries the latest intake's).
    ASSERT_TRUE(WaitFor([&] { return unit.Board(0).settings().startPrint.has_value(); }));
    const uint32_t nSent = unit.Board(0).settings().startPrint->xdpi;
    EXPECT_TRUE(nSent == 300u || nSent == 150u) << nSent;
}
