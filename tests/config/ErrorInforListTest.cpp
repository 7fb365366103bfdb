/*
 * Checks the error list through its public calls: entries go in as wide or GBK text with a type
 * number, and come back out through CopyEntries for comparison. One test also checks the GBK bytes
 * of the predefined texts against UTF-8 literals. The last one adds from several threads at once
 * and looks for lost or reordered entries.
 */
#include "printport/diag/ErrorInforList.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/thread.h"

namespace {

using printport::CErrorInforList;

std::string Narrow(const platform::text::WideString& s) { return platform::text::wideToUtf8(s); }

TEST(ErrorInforList, EntriesKeepTheirOrderTypeAndTime)
{
    CErrorInforList list;
    EXPECT_FALSE(list.IsChanged());
    EXPECT_TRUE(list.CopyEntries().empty());
    list.AddErrorInfor(3, u"first");
    list.AddErrorInforAnsi(5, printport::ErrorText::kWaveformReadFailed);
    // A null text must still add an entry, with an empty message, so the size expected below is
    // three.
    list.AddErrorInforAnsi(1001, nullptr);
    EXPECT_TRUE(list.IsChanged());

    const auto entries = list.CopyEntries();
    // A fatal check, because the indexing below would run past the end of a shorter copy.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].nType, 3);
    EXPECT_EQ(entries[0].strMessage, u"first");
    EXPECT_EQ(entries[1].nType, 5);
    EXPECT_EQ(Narrow(entries[1].strMessage), "读取波形文件失败");
    EXPECT_EQ(entries[2].strMessage, u"");
    // The clock time varies from run to run, so only its shape is checked. The whole string has to
    // match: 09:05:07 passes, 9:05:07 does not.
    for (const auto& entry : entries)
        EXPECT_TRUE(std::regex_match(Narrow(entry.strTime), std::regex(R"([0-2]\d:[0-5]\d:[0-5]\d)")));
}

TEST(ErrorInforList, ResetLeavesOneEntry)
{
    CErrorInforList list;
    list.AddErrorInfor(3, u"a");
    list.AddErrorInfor(3, u"b");
    list.ResetWithOneEntry(1, platform::text::gbkToWide(printport::ErrorText::kConfigReloadFailed));
    const auto entries = list.CopyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nType, 1);
    EXPECT_EQ(Narrow(entries[0].strMessage), "配置文件PrintParam_G5.xml重新加载失败");
    EXPECT_TRUE(list.IsChanged());
}

TEST(ErrorInforList, TextsOfTheTypesAreGbk)
{
    const std::vector<std::pair<const char*, const char*>> texts = {
        {printport::ErrorText::kSocketInitFailed, "初始化套接字失败"},
        {printport::ErrorText::kPrintHead, "喷头"},
        {printport::ErrorText::kDisconnected, "断开连接!"},
        {printport::ErrorText::kConnectTestFormat, "%s%s 板卡ip:%s,端口号:%s,%s"},
        {printport::ErrorText::kUdpNotInitialised, "UDP对象没有初始化"},
        {printport::ErrorText::kTifReadFailed, "读取Tif文件数据错误"},
        {printport::ErrorText::kStartPrintFailed, "开始打印失败"},
        {printport::ErrorText::kDataModeFailed, "数据模式失败"},
        {printport::ErrorText::kQueryThreadFailed, "创建查询线程失败"},
        {printport::ErrorText::kTiffLibLoadFailed, "KestoTiffOpretor.dll动态库加载失败"},
        {printport::ErrorText::kTiffLibEntryFailed, "获取KestoTiffOpretor.dll动态库接口地址失败"},
        {printport::ErrorText::kTiffLibHandleFailed, "创建KestoTiffOpretor.dll动态库句柄失败"},
        {printport::ErrorText::kTiffInitFailed, "初始化Tiff文件失败"},
    };
    for (const auto& [pGbk, pUtf8] : texts)
        EXPECT_EQ(platform::text::gbkToUtf8(pGbk), pUtf8);
}

TEST(ErrorInforList, ConcurrentAdditionsAllArrive)
{
    CErrorInforList list;
    constexpr int kThreads = 4, kEach = 250;
    std::vector<platform::Thread> threads(kThreads);
    for (int t = 0; t < kThreads; ++t)
        ASSERT_TRUE(threads[static_cast<size_t>(t)].start([&list, t] {
            // The type carries the thread number and the message its running count, so an entry
            // shows who added it and when in that thread's sequence.
            for (int i = 0; i < kEach; ++i)
                list.AddErrorInfor(t, platform::text::utf8ToWide(std::to_string(i)));
        }));
    // Joining first means all 4 * 250 = 1000 additions are finished before the copy is taken.
    for (auto& thread : threads)
        thread.join();
    const auto entries = list.CopyEntries();
    ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEach));
    // Holds the count expected next from each thread. Threads may interleave freely: (0,"0"),
    // (2,"0"), (0,"1") passes, but (0,"1") ahead of (0,"0") fails.
    std::vector<int> next(kThreads, 0);
    for (const auto& entry : entries) {
        // The type indexes next below, so its range is asserted first.
        ASSERT_GE(entry.nType, 0);
        ASSERT_LT(entry.nType, kThreads);
        EXPECT_EQ(Narrow(entry.strMessage), std::to_string(next[static_cast<size_t>(entry.nType)]++)) << "each thread in its own order";
    }
}

}  // namespace
