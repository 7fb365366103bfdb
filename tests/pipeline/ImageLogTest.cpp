/*
 * Writes page images as TIFF files through ImageLog, then checks them by reading the files back
 * with libtiff or by looking at the folders they land in. The first fixture calls
 * WriteDataToTifFile directly, with valid and with odd records, and ReadTags turns a written file
 * back into tags and rows. The second derives from it and goes through PrepareJobFolder and
 * LogPageImage, with CParamData carrying the job folder and the per-head counts from call to call.
 * The log switch lives outside the fixture, so the folder tests turn it on first and off at the
 * end.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "printport/config/ConfigFile.h"
#include "printport/pipeline/ImageLog.h"
#include "tests/support/TestSupport.h"

namespace {

using printport::ImageLogRecord;

// TIFFGetField stores through untyped pointers, so the field sizes must be those libtiff uses for
// each tag: 32 bits for the first four, 16 for the rest. A tag the file lacks leaves its zero
// here.
struct Tags {
    uint32_t width = 0, rows = 0, rowsPerStrip = 0, subfile = 0;
    uint16_t bits = 0, compression = 0, photometric = 0, samples = 0, planar = 0, predictor = 0, page = 0, pages = 0;
};

// Appends the decoded rows without clearing the vector, so callers pass an empty one. A file that
// does not open gives all-zero tags and no rows.
Tags ReadTags(const std::string& path, std::vector<uint8_t>* rows) {
    Tags t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.rows);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &t.subfile);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &t.predictor);
    TIFFGetField(tif, TIFFTAG_PAGENUMBER, &t.page, &t.pages);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    std::vector<uint8_t> row(static_cast<size_t>(scanline));
    for (uint32_t r = 0; r < t.rows; ++r) {
        // Stopping at the first unreadable row leaves the vector short, while t.rows still holds
        // the count from the tag.
        if (TIFFReadScanline(tif, row.data(), r, 0) != 1) break;
        rows->insert(rows->end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    return t;
}

// The i / 13 term keeps the bytes from repeating after 256, as i * 7 alone would: byte 256 is 1792
// + 19, cut to 19, while byte 0 is 0. Swapped or repeated rows therefore show up in the
// comparison.
std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return data;
}

class ImageLogTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    CParamData param;
};

TEST_F(ImageLogTest, WritesTheTagsAndRowsOfEveryDepth) {
    struct Case {
        int32_t width, bytesPerRow, rows, bits;
        uint16_t compression, predictor;
        uint32_t rowsPerStrip;
    };
    const Case cases[] = {
        {800, 100, 1280, 1, COMPRESSION_NONE, 0, 81},   // 8192 / 100
        {800, 101, 384, 1, COMPRESSION_NONE, 0, 81},    // padded rows: only the image bytes are written
        {400, 100, 100, 2, COMPRESSION_NONE, 0, 81},
        {64, 64, 300, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 128},
        {20000, 2500, 3, 1, COMPRESSION_NONE, 0, 3},    // one row above 8192 bytes: still 1, capped by rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.bits);
        const std::vector<uint8_t> data = Pattern(static_cast<size_t>(c.bytesPerRow) * static_cast<size_t>(c.rows));
        const ImageLogRecord record{data.data(), data.size(), c.width, c.bytesPerRow, c.rows, c.bits};
        // The path is the same for all cases, so from the second case on the write must also
        // replace an older file.
        ASSERT_EQ(printport::WriteDataToTifFile(dir.file("page.tif"), record), 0);
        std::vector<uint8_t> rows;
        const Tags t = ReadTags(dir.file("page.tif"), &rows);
        EXPECT_EQ(t.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(t.rows, static_cast<uint32_t>(c.rows));
        EXPECT_EQ(t.bits, c.bits);
        EXPECT_EQ(t.compression, c.compression);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISWHITE);
        EXPECT_EQ(t.samples, 1);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.rowsPerStrip, c.rowsPerStrip);
        EXPECT_EQ(t.subfile, static_cast<uint32_t>(FILETYPE_PAGE));
        EXPECT_EQ(t.page, 1);
        EXPECT_EQ(t.pages, 1);
        // Zero in the table means that the predictor is not checked for this case, not that the
        // tag must be absent.
        if (c.predictor != 0) {
            EXPECT_EQ(t.predictor, c.predictor);
        }
        // Bytes that hold pixels, rounded up: 800 pixels of 1 bit give 807 / 8 = 100. With 101
        // bytes per row, row 1 is then expected from offsets 101 to 200, without its padding byte.
        const size_t scanline = (static_cast<size_t>(c.width) * static_cast<size_t>(c.bits) + 7) / 8;
        std::vector<uint8_t> expected;
        for (int32_t r = 0; r < c.rows; ++r)
            expected.insert(expected.end(), data.begin() + r * c.bytesPerRow, data.begin() + r * c.bytesPerRow + static_cast<long>(scanline));
        EXPECT_EQ(rows, expected);
    }
}

TEST_F(ImageLogTest, BadRecordsNeverFailThePage) {
    // Exactly 10 rows of 10 bytes, which fits 80 pixels of 1 bit. Each record below departs from
    // that good shape in one respect, such as 1000 rows claimed over the same 100 bytes.
    const std::vector<uint8_t> data = Pattern(100);
    // The file cannot be created.
    EXPECT_EQ(printport::WriteDataToTifFile(dir.file("no/such/folder/page.tif"), {data.data(), 100, 80, 10, 10, 1}), 1);
    // Nothing libtiff could describe, or less data than the rows claim: written as far as it goes, never over-read.
    const ImageLogRecord records[] = {
        {data.data(), 100, 0, 10, 10, 1},
        {data.data(), 100, 80, 10, 0, 1},
        {data.data(), 100, -5, 10, 10, 1},
        {data.data(), 100, 80, 10, 10, 0},
        {data.data(), 100, 80, 10, 10, 3},
        {data.data(), 100, 80, 10, 1000, 1},
        {nullptr, 0, 80, 10, 10, 1},
    };
    for (const ImageLogRecord& record : records) EXPECT_EQ(printport::WriteDataToTifFile(dir.file("bad.tif"), record), 0);
    std::vector<uint8_t> rows;
    // All the records went to the same path, so this reads the file of the null record; its length
    // tag still says 10.
    EXPECT_EQ(ReadTags(dir.file("bad.tif"), &rows).rows, 10u);  // the last one: zero rows out of nothing
}

class ImageLogFolderTest : public ImageLogTest {
protected:
    void SetUp() override {
        param.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        param.m_PrintHeaders.push_back(std::make_unique<PrintHeader>());
        SetImageLogSwitch(true);
    }
    // GoogleTest also calls this after a failed ASSERT, so the switch does not stay on for later
    // tests.
    void TearDown() override { SetImageLogSwitch(false); }
    void LogPages(int nHead, int nCount) {
        for (int i = 0; i < nCount; ++i) printport::LogPageImage(param, nHead, {page.data(), page.size(), 800, 100, 4, 1});
    }
    std::vector<uint8_t> page = Pattern(400);
};

TEST_F(ImageLogFolderTest, TwentyImagesPerSubFolderUnderTheJobFolder) {
    ASSERT_TRUE(platform::fs::createDirectories("D:/Job"));
    printport::PrepareJobFolder(param);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(param.m_strJobFolder.rfind("D:/Job\\", 0), 0u);
    ASSERT_EQ(param.m_strJobFolder.back(), '\\');
    const std::string folder = platform::fs::nativePath(param.m_strJobFolder);
    EXPECT_TRUE(platform::fs::isDirectory(folder));

    // Image numbers start at 0 and the subfolder is the number divided by 20, so the 21st image,
    // number 20, is the first to reach folder 1. Head 1 has its own count and starts in folder 0.
    LogPages(0, 21);
    LogPages(1, 1);
    EXPECT_EQ(platform::fs::listDirectory(folder + "0").size(), 21u);  // 20 of head 0, 1 of head 1
    EXPECT_TRUE(platform::fs::exists(folder + "1/Head0_Image20.tif"));
    EXPECT_TRUE(platform::fs::exists(folder + "0/Head1_Image0.tif"));
    EXPECT_EQ(param.nLoggedImageCount[0], 21u);

    // A new job starts the counts again.
    printport::PrepareJobFolder(param);
    EXPECT_EQ(param.nLoggedImageCount[0], 0u);
}

TEST_F(ImageLogFolderTest, NothingIsWrittenWithoutTheRootOrTheSwitch) {
    printport::PrepareJobFolder(param);
    EXPECT_TRUE(param.m_strJobFolder.empty());
    LogPages(0, 2);
    EXPECT_TRUE(platform::fs::listDirectory(dir.path()).empty());

    // The root appearing in mid-job gives no job folder to write to.
    ASSERT_TRUE(platform::fs::createDirectories("D:/Job"));
    // PrepareJobFolder has not run since the root was created, so m_strJobFolder is still empty.
    LogPages(0, 1);
    EXPECT_TRUE(platform::fs::listDirectory("D:/Job").empty());

    // Now a job folder is set, which leaves the switch as the one reason for writing nothing.
    printport::PrepareJobFolder(param);
    SetImageLogSwitch(false);
    LogPages(0, 1);
    EXPECT_TRUE(platform::fs::listDirectory(platform::fs::nativePath(param.m_strJobFolder)).empty());
}

}  // namespace
