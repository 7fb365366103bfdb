// Pictures of printed pages: drops dark on white, one pixel per nozzle and
// column, in either file format the emulator writes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "emulator/PagePicture.h"
#include "platform/fs.h"
#include "tests/support/TestSupport.h"

namespace {

using emulator::DecodedPage;
using emulator::PictureFormat;

// A Gen5I page of 3 columns, 2 bits: plane 1, line 5, column 2 holds 3; plane 0, line 0, column 0 holds 1.
DecodedPage twoPlanePage() {
    DecodedPage page;
    page.family = emulator::HeadFamily::Gen5I;
    page.bitsPerPixel = 2;
    page.columns = 3;
    // Three columns of 2 bits are 6 bits, so one byte holds a line.
    page.bytesPerLine = 1;
    page.linesPerPlane = 640;
    page.planes.assign(2, std::vector<uint8_t>(640));
    // The first column has the top two bits, so column 2 sits at shift 6 - 2 * 2 = 2, and column 0
    // in the next line at shift 6.
    page.planes[1][5] = 0x03 << 2;
    page.planes[0][0] = 0x01 << 6;
    return page;
}

TEST(PagePicture, TiffShowsEveryPlaneWithDropsDark) {
    const DecodedPage page = twoPlanePage();
    const auto bytes = emulator::pagePicture(page, PictureFormat::Tiff);
    ASSERT_TRUE(bytes);
    testsupport::TempDir dir;
    // TIFFOpen takes a path, so the picture goes through a file and is read back by libtiff
    // instead of the emulator's own code.
    ASSERT_TRUE(platform::fs::writeFile(dir.file("page.tif"), *bytes));
    TIFF* tiff = TIFFOpen(dir.file("page.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 1280u) << "plane 0 above plane 1";
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(size_t(TIFFScanlineSize(tiff))));
    for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFReadScanline(tiff, rows[y].data(), y, 0), 1);
    struct Pixel {
        uint32_t y, x;
        uint8_t gray;
    };
    for (const Pixel p : {Pixel{0, 0, 170}, Pixel{0, 1, 255}, Pixel{645, 2, 0}, Pixel{645, 1, 255}, Pixel{5, 2, 255}})
        EXPECT_EQ(rows[p.y][p.x], p.gray) << p.y << "," << p.x;
    TIFFClose(tiff);

    DecodedPage empty = page;
    empty.columns = 0;
    EXPECT_FALSE(emulator::pagePicture(empty, PictureFormat::Tiff)) << "no picture of an empty page";
}

TEST(PagePicture, PngHeaderGivesTheSize) {
    // PNG support depends on the build, so a build without it skips the test instead of failing.
    if (!emulator::pictureFormatBuilt(PictureFormat::Png)) GTEST_SKIP() << "built without libpng";
    EXPECT_EQ(emulator::defaultPictureFormat(), PictureFormat::Png);
    const auto bytes = emulator::pagePicture(twoPlanePage(), PictureFormat::Png);
    ASSERT_TRUE(bytes);
    // The checks below read up to byte 23: 8 bytes of signature, 4 of chunk length, 4 of chunk
    // type, then width and height with 4 each.
    ASSERT_GT(bytes->size(), 24u);
    EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto be32 = [&](size_t at) {
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is
        // signed.
        return uint32_t(uint8_t((*bytes)[at])) << 24 | uint32_t(uint8_t((*bytes)[at + 1])) << 16 |
               uint32_t(uint8_t((*bytes)[at + 2])) << 8 | uint8_t((*bytes)[at + 3]);
    };
    EXPECT_EQ(be32(16), 3u);
    // Two planes of 640 lines, one above the other as in the TIFF.
    EXPECT_EQ(be32(20), 1280u);
    DecodedPage empty = twoPlanePage();
    empty.columns = 0;
    EXPECT_FALSE(emulator::pagePicture(empty, PictureFormat::Png));
}

}  // namespace
