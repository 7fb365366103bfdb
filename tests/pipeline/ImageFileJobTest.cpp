// Image-file jobs in process: colour planes written as TIFF files by the image
// log's writer, read back through the real TIFF reader beside this program,
// and the pages queued per head (no board takes them here).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/thread.h"
#include "printport/config/ConfigFile.h"
#include "printport/pipeline/ImageFileJob.h"
#include "printport/pipeline/ImageLog.h"
#include "printport/pipeline/PrintDataIntake.h"
#include "printport/pipeline/PrintPage.h"
#include "tests/support/TestSupport.h"

namespace {

using printport::ColourPlane;

constexpr int32_t kBytesPerRow = 10;  // 80 pixels, 1 bit
// A page has one row of 10 bytes per nozzle, so 3840 bytes.
constexpr uint32_t kNozzles = 384;

// Row r of colour c: every byte r + 1 + 64 c (so planes and rows are told apart).
std::vector<uint8_t> PlaneRows(int nColor, int32_t nRows) {
    // The marks are single bytes and wrap: row 2 of colour 1 holds 67, but row 255 of colour 0
    // holds 0 and looks like a blank line. Expected marks beyond that point need the same cast.
    std::vector<uint8_t> data(static_cast<size_t>(kBytesPerRow) * static_cast<size_t>(nRows));
    for (int32_t r = 0; r < nRows; ++r)
        std::fill_n(data.begin() + r * kBytesPerRow, kBytesPerRow, static_cast<uint8_t>(r + 1 + 64 * nColor));
    return data;
}

ColourPlane Plane(int nColor, int32_t nRows) {
    // The width is given in pixels, 8 x 10 = 80, and the stride in bytes; at 1 bit per pixel the
    // two describe the same row.
    return {static_cast<uint8_t>(nColor), PlaneRows(nColor, nRows), 8 * kBytesPerRow, kBytesPerRow, nRows, 1};
}

PrintNozzleBank Bank(int nColorPane) {
    PrintNozzleBank bank;
    bank.ColorPane = nColorPane;
    return bank;
}

void WritePlaneFile(const std::string& path, const std::vector<uint8_t>& rows, int32_t nRows) {
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on without
    // the file.
    ASSERT_EQ(printport::WriteDataToTifFile(path, {rows.data(), rows.size(), 8 * kBytesPerRow, kBytesPerRow, nRows, 1}),
              0);
}

// The first byte of every nozzle line of a page (0 for a blank line).
std::vector<int> LineMarks(const std::vector<uint8_t>& page) {
    std::vector<int> marks;
    // Only the first byte of each line is looked at, so damage further along a line needs a
    // comparison of the whole page.
    for (size_t i = 0; i < page.size(); i += kBytesPerRow) marks.push_back(page[i]);
    return marks;
}

class ImageFileJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        param.nPrintHeadType = 3;
        param.nNozzleNumber = kNozzles;
    }
    PrintHeader& AddHead(int8_t nColorPane) {
        param.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        PrintHeader& head = *param.m_PrintHeaders.back();
        head.ColorPane = nColorPane;
        return head;
    }
    // The pages queued for a head, oldest first.
    std::vector<std::vector<uint8_t>> Queued(PrintHeader& head) {
        std::vector<std::vector<uint8_t>> pages;
        // The walk copies the pages and leaves them queued, so a test can call this and still
        // inspect the queue's head afterwards.
        for (PrintPage* p = printport::PageQueueOf(head).Head(); p != nullptr; p = p->pNext.load())
            pages.emplace_back(p->pData.get(), p->pData.get() + p->nDataSize);
        return pages;
    }
    testsupport::TempDir dir;
    CParamData param;
};

TEST_F(ImageFileJobTest, ColourListFollowsHeadsThenBanksWithoutRepeats) {
    AddHead(3);
    PrintHeader& perBank = AddHead(-1);
    // A head with ColorPane -1 contributes the colours of its banks instead of its own. The list
    // grows 3, then 1, 0 and 254 from the banks, where the second 3 is dropped, and the last
    // head's 1 is already there. The bank value -2 is not filtered out: stored as a byte it
    // becomes 254.
    for (int c : {1, 3, 0, -2}) perBank.Banks.push_back(Bank(c));
    AddHead(1);
    printport::RebuildColorList(param);
    EXPECT_EQ(param.m_ColorList, (std::vector<uint8_t>{3, 1, 0, 254}));
    printport::ClearColorList(param);
    EXPECT_TRUE(param.m_ColorList.empty());
}

TEST_F(ImageFileJobTest, FillTakesEachPhaseFromItsPlane) {
    // All planes have fewer rows than the page has nozzles, and plane 3 has just three, so the
    // fill has to run past the end of each plane it uses or stop short of it by the start row and
    // step.
    const std::vector<ColourPlane> planes = {Plane(0, 200), Plane(1, 200), Plane(2, 200), Plane(3, 3)};
    struct Case {
        const char* name;
        int8_t nColorPane;
        int32_t s0, L, R;
        uint16_t y;
        std::vector<int> firstMarks;  // marks of nozzle lines 0..11
    };
    const Case cases[] = {
        {"banks 0..3", -1, 0, 0, 0, 1, {1, 65, 129, 193, 2, 66, 130, 194, 3, 67, 131, 195}},
        {"one colour", 1, 5, 0, 0, 1, {70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81}},
        {"disabled nozzles consume nothing", 0, 0, 2, 380, 2, {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative start blanks the first lines", -1, -2, 0, 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 1, 65, 129, 193}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintHeader head;
        head.ColorPane = c.nColorPane;
        // The banks are added in the one-colour cases too, which shows that a head with its own
        // ColorPane ignores them.
        for (int k = 0; k < 4; ++k) head.Banks.push_back(Bank(k));
        head.YPixelTotalTarget = c.s0;
        head.YDisableCountL = c.L;
        head.YDisableCountR = c.R;
        head.YStep = c.y;
        // The filler is neither zero nor an expected mark, so a line that FillHeadPage failed to
        // write cannot pass for a blank one.
        std::vector<uint8_t> page(static_cast<size_t>(kBytesPerRow) * kNozzles, 0xEE);
        printport::FillHeadPage(head, kNozzles, planes, page.data());
        const std::vector<int> marks = LineMarks(page);
        EXPECT_EQ(std::vector<int>(marks.begin(), marks.begin() + 12), c.firstMarks);
        if (c.nColorPane == -1 && c.s0 == 0) {
            // Plane 3 has 3 rows: its lines from the fourth on stay blank; plane 0 runs to row 96.
            EXPECT_EQ(marks[380], 96);
            EXPECT_EQ(marks[383], 0);
            EXPECT_EQ(marks[15], 0);
        }
        if (c.nColorPane == 1) {
            // Rows 5..199 of the plane, then blank lines.
            EXPECT_EQ(marks[194], static_cast<uint8_t>(199 + 1 + 64));
            EXPECT_EQ(marks[195], 0);
        }
    }
}

TEST_F(ImageFileJobTest, PlanesAreReadByColourFromTheBaseBeforeTheLastDot) {
    PrintHeader& k = AddHead(0);
    PrintHeader& c = AddHead(3);
    // The job reads its colours from this list, so a test that skips RebuildColorList has to fill
    // it.
    param.m_ColorList = {0, 3};
    WritePlaneFile(dir.file("label.a_0.tif"), PlaneRows(0, kNozzles), kNozzles);
    WritePlaneFile(dir.file("label.a_3.tif"), PlaneRows(3, kNozzles), kNozzles);

    // "label.a.tif" is cut at its last dot and "_0.tif" or "_3.tif" is added. Cutting at the first
    // dot would look for "label_0.tif", which does not exist.
    ASSERT_EQ(printport::RunImageFileJob(param, dir.file("label.a.tif").c_str()), 0);
    const auto pagesK = Queued(k);
    const auto pagesC = Queued(c);
    ASSERT_EQ(pagesK.size(), 1u);
    ASSERT_EQ(pagesC.size(), 1u);
    // Each head prints its own colour's plane, row for row: the round trip of
    // a page the image log wrote.
    EXPECT_EQ(pagesK[0], PlaneRows(0, kNozzles));
    EXPECT_EQ(pagesC[0], PlaneRows(3, kNozzles));
    // Both queued pages count towards the memory in use: 2 x 3840 = 7680 bytes.
    EXPECT_EQ(param.m_nUsedMemSize.load(), 2u * kBytesPerRow * kNozzles);
    EXPECT_EQ(printport::PageQueueOf(k).Head()->nPagelable, 1);
}

TEST_F(ImageFileJobTest, APageOfTheImageLogPrintsBackAsItWas) {
    PrintHeader& head = AddHead(2);
    param.m_ColorList = {2};
    ASSERT_TRUE(platform::fs::createDirectories(printport::kImageLogRoot));
    printport::PrepareJobFolder(param);
    SetImageLogSwitch(true);
    std::vector<uint8_t> page = PlaneRows(1, kNozzles);
    // Every third byte is changed, and as 3 does not divide the row length of 10, the pattern
    // shifts from row to row. A page with bytes moved within a row would therefore not compare
    // equal.
    for (size_t i = 0; i < page.size(); i += 3) page[i] = static_cast<uint8_t>(page[i] ^ 0x5A);
    printport::LogPageImage(param, 0, {page.data(), page.size(), 8 * kBytesPerRow, kBytesPerRow, kNozzles, 1});
    // The switch is not part of param, so it would stay on for whatever runs next, beginning with
    // the job below.
    SetImageLogSwitch(false);

    const std::string logged = platform::fs::nativePath(param.m_strJobFolder) + "0/Head0_Image0.tif";
    // The job builds its file names from a base and a colour, so the logged page has to be renamed
    // to end in "_2". The rows were made with PlaneRows(1), but the suffix alone decides the
    // colour.
    ASSERT_TRUE(platform::fs::copyFile(logged, dir.file("again_2.tif")));
    ASSERT_EQ(printport::RunImageFileJob(param, dir.file("again.tif").c_str()), 0);
    const auto pages = Queued(head);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], page);
}

TEST_F(ImageFileJobTest, FailuresStopTheJobWithTheirCode) {
    PrintHeader& head = AddHead(0);
    WritePlaneFile(dir.file("p_0.tif"), PlaneRows(0, 20), 20);
    // Ten rows more than p_0.tif, for the case of planes that do not match in size.
    WritePlaneFile(dir.file("p_1.tif"), PlaneRows(1, 30), 30);
    const std::string good = testsupport::readText(dir.file("p_0.tif"));
    testsupport::writeText(dir.file("cut_0.tif"), good.substr(0, good.size() / 2));
    testsupport::writeText(dir.file("junk_0.tif"), "not a tiff");

    struct Case {
        const char* name;
        std::vector<uint8_t> colors;
        std::string path;
        int result;
        // 0 stands for no entry in the error list. Only the unreadable planes leave one, with the
        // same number as the result.
        int32_t entry;
    };
    // In the missing-plane case p_0.tif is readable and only p_2.tif is absent, yet no page may be
    // queued: the job reads all its planes before it queues anything.
    const Case cases[] = {
        {"no dot", {0}, dir.path() + "/p", 8, 0},
        {"no colour in use", {}, dir.file("p.tif"), 0, 0},
        {"missing plane", {0, 2}, dir.file("p.tif"), 1004, 1004},
        {"not a TIFF file", {0}, dir.file("junk.tif"), 1004, 1004},
        {"truncated", {0}, dir.file("cut.tif"), 1004, 1004},
        {"planes of two sizes", {0, 1}, dir.file("p.tif"), 3, 0},
        {"path beyond the buffer", {0}, std::string(3000, 'x') + ".tif", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each case keeps error entries and queued pages of one case out of the
        // next.
        CParamData state;
        state.nNozzleNumber = kNozzles;
        state.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        state.m_ColorList = c.colors;
        EXPECT_EQ(printport::RunImageFileJob(state, c.path.c_str()), c.result);
        const auto entries = state.m_pErrorInforList->CopyEntries();
        EXPECT_EQ(entries.empty() ? 0 : entries.back().nType, c.entry);
        EXPECT_EQ(printport::PageQueueOf(*state.m_PrintHeaders[0]).Head(), nullptr);
    }

    // No head to queue for: the planes were read, the job could not send them.
    CParamData none;
    none.m_ColorList = {0};
    // The result is the same 3 as for planes of two sizes, so the code alone does not tell these
    // two failures apart.
    EXPECT_EQ(printport::RunImageFileJob(none, dir.file("p.tif").c_str()), 3);
    EXPECT_TRUE(Queued(head).empty());
}

// An abort and a job start replace the colour list while an image-file job
// of another thread reads it (the sanitizer builds see a race here).
TEST_F(ImageFileJobTest, AJobReadsTheColourListWhileAnotherThreadReplacesIt) {
    AddHead(0);
    AddHead(2);
    const std::string path = dir.file("none.tif");
    std::atomic<bool> bDone{false};
    platform::Thread jobs;
    // If the thread did not start, bDone would never be set and the loop below would not end, so
    // the test has to stop here.
    ASSERT_TRUE(jobs.start([&] {
        for (int i = 0; i < 200; ++i) {
            // The files for none_0.tif and none_2.tif do not exist. A job that finds the list
            // empty returns 0, and one that finds a colour in it returns 1004, so both results are
            // right whichever way the threads interleave.
            const int nResult = printport::RunImageFileJob(param, path.c_str());
            EXPECT_TRUE(nResult == 0 || nResult == 1004) << nResult;
        }
        bDone = true;
    }));
    while (!bDone.load()) {
        printport::RebuildColorList(param);
        printport::ClearColorList(param);
    }
    // The thread uses param, path and bDone by reference, so it must have ended before they go out
    // of scope.
    jobs.join();
}

}  // namespace
