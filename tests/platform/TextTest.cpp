/*
 * Checks the conversions between GBK, UTF-8 and UTF-16. Valid text must survive each route and
 * give the same result by either path; invalid input must become a replacement character, U+FFFD
 * in Unicode output and "?" in GBK, without swallowing the valid characters next to it.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using namespace platform::text;

struct RoundTrip {
    const char* utf8;
    const char* gbk;  // nullptr: not checked byte for byte
};

const RoundTrip kTexts[] = {
    {"", ""},
    {"plain ASCII 0123 ~!@#", "plain ASCII 0123 ~!@#"},
    {"失败", "\xCA\xA7\xB0\xDC"},
    {"初始化套接字失败", nullptr},
    {"加载 OrvanePrintPortDLL.dll 失败", nullptr},
    {"喷头板 192.168.0.10 未连接，错误码 9001。", nullptr},
};

TEST(Text, RoundTripsBetweenGbkUtf8AndUtf16) {
    for (const RoundTrip& text : kTexts) {
        SCOPED_TRACE(text.utf8);
        const std::string gbk = utf8ToGbk(text.utf8);
        if (text.gbk != nullptr) {
            EXPECT_EQ(gbk, text.gbk);
        }
        EXPECT_EQ(gbkToUtf8(gbk), text.utf8);
        // GBK and UTF-8 must lead to the same UTF-16 text, so an error in one direction cannot be
        // hidden by its inverse.
        const WideString wide = utf8ToWide(text.utf8);
        EXPECT_EQ(wideToUtf8(wide), text.utf8);
        EXPECT_EQ(gbkToWide(gbk), wide);
        EXPECT_EQ(wideToGbk(wide), gbk);
    }
}

TEST(Text, WideTextIsUtf16CodeUnits) {
    EXPECT_EQ(utf8ToWide("失败"), (WideString{0x5931, 0x8D25}));
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give 0xD83D, its lower ten bits
    // 0x200 give 0xDE00.
    EXPECT_EQ(utf8ToWide("\xF0\x9F\x98\x80"), (WideString{0xD83D, 0xDE00}));  // outside the BMP: a surrogate pair
}

struct Invalid {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Text, InvalidInputIsReplaced) {
    // 0x81 opens a two-byte character, but a blank cannot complete it, so only the lead byte is
    // replaced and the blank stays.
    const Invalid gbkToUtf8Cases[] = {
        {"lone lead byte at the end", "ab\xCA", "ab\xEF\xBF\xBD"},
        {"0xFF and a lead byte before a blank", "\xFFx\x81 y", "\xEF\xBF\xBDx\xEF\xBF\xBD y"},
        {"0x80 is the euro sign of code page 936", "\x80", "\xE2\x82\xAC"},
    };
    for (const Invalid& c : gbkToUtf8Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gbkToUtf8(c.input), c.expected);
    }
    // A broken sequence gives one "?" for the whole, not one per byte: the cut E5 A4 and the
    // three-byte surrogate each yield a single mark. The literal "a\x80" "b" is split because "b"
    // would otherwise be read as another hex digit.
    const Invalid utf8ToGbkCases[] = {
        {"stray continuation byte", "a\x80" "b", "a?b"},
        {"cut sequence at the end", "a\xE5\xA4", "a?"},
        {"character GBK lacks", "x\xF0\x9F\x98\x80y", "x?y"},
        {"encoded surrogate", "\xED\xA0\x80z", "?z"},
    };
    for (const Invalid& c : utf8ToGbkCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToGbk(c.input), c.expected);
    }
    EXPECT_EQ(wideToUtf8(WideString{u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b");  // lone surrogate
    EXPECT_EQ(utf8ToWide("a\xFF"), (WideString{u'a', 0xFFFD}));
}

TEST(Text, LongTextConvertsWhole) {
    std::string utf8;
    for (int i = 0; i < 5000; ++i) {
        utf8 += "失败a";
    }
    const std::string gbk = utf8ToGbk(utf8);
    // Each round is two bytes per Chinese character plus one for "a", 5 in GBK against 7 in UTF-8.
    EXPECT_EQ(gbk.size(), 5000u * 5);
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
}

}  // namespace
