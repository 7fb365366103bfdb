// ReadTiffFileData with a reader library that is missing, lacks an entry
// point, or misbehaves on purpose (tests/pipeline/FakeTiffReader.cpp). Each
// kind runs as its own program in a folder holding that library, since the
// reader is looked for beside the executable.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "printport/pipeline/ImageFileJob.h"
#include "tests/support/TestSupport.h"

namespace {

using printport::ColourPlane;

// The one error list entry a read left: its type, or 0 without an entry.
int32_t LastEntryType(const CParamData& param, platform::text::WideString* pText = nullptr) {
    const auto entries = param.m_pErrorInforList->CopyEntries();
    if (entries.empty()) return 0;
    if (pText != nullptr) *pText = entries.back().strMessage;
    return entries.back().nType;
}

class TiffReaderFaultTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    CParamData param;
    ColourPlane plane;
};

#if READER_KIND == 0
TEST_F(TiffReaderFaultTest, MissingReaderLibraryIs1001) {
    platform::text::WideString text;
    EXPECT_EQ(printport::ReadTiffFileData(param, dir.file("a.tif"), plane), 1001);
    EXPECT_EQ(LastEntryType(param, &text), 1001);
    EXPECT_EQ(text, u"KestoTiffOpretor.dll动态库加载失败");

    // The job stops at its first plane with the same code.
    param.m_ColorList = {0, 1};
    EXPECT_EQ(printport::RunImageFileJob(param, "job.tif"), 1001);
}
#elif READER_KIND == 1
TEST_F(TiffReaderFaultTest, ReaderWithoutAnEntryPointIs1002) {
    platform::text::WideString text;
    EXPECT_EQ(printport::ReadTiffFileData(param, dir.file("a.tif"), plane), 1002);
    EXPECT_EQ(LastEntryType(param, &text), 1002);
    EXPECT_EQ(text, u"获取KestoTiffOpretor.dll动态库接口地址失败");
}
#else
TEST_F(TiffReaderFaultTest, EveryFailureOfTheReaderHasItsCode) {
    struct Case {
        const char* file;
        int result;
        int32_t entry;  // 0: no entry
        const char16_t* text;
    };
    const Case cases[] = {
        {"nohandle.tif", 1003, 1003, u"创建KestoTiffOpretor.dll动态库句柄失败"},
        {"noini.tif", 1004, 1004, u"初始化Tiff文件失败"},
        {"noprops.tif", -1, 0, u""},
        {"short.tif", 7, 7, u"读取Tif文件数据错误"},
        {"zerowidth.tif", 7, 7, u"读取Tif文件数据错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CParamData state;
        ColourPlane read;
        platform::text::WideString text;
        EXPECT_EQ(printport::ReadTiffFileData(state, c.file, read), c.result);
        EXPECT_EQ(LastEntryType(state, &text), c.entry);
        if (c.entry != 0) {
            EXPECT_EQ(text, c.text);
        }
    }

    // 13 GB claimed, two rows given: the plane holds what came, not what was claimed.
    {
        CParamData state;
        ColourPlane claimed;
        EXPECT_EQ(printport::ReadTiffFileData(state, "claims.tif", claimed), 7);
        EXPECT_LE(claimed.data.capacity(), size_t{16} << 20);
    }

    ASSERT_EQ(printport::ReadTiffFileData(param, "plane.tif", plane), 0);
    EXPECT_EQ(plane.nWidth, 8);
    EXPECT_EQ(plane.nRows, 4);
    EXPECT_EQ(plane.nBytesPerRow, 1);
    EXPECT_EQ(plane.nBitsPerPixel, 1);
    EXPECT_EQ(plane.data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(LastEntryType(param), 0);
}
#endif

}  // namespace
