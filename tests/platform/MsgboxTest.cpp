/*
 * Checks where platform::messageBox sends its text: to a sink as one UTF-8 line "title: text", or
 * to a capture, which receives title and text as UTF-16 and keeps the box from the sink. Both
 * hooks are process-wide, so each test resets them to nullptr.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/msgbox.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::text::WideString;

TEST(MessageBox, GoesToTheSinkAsOneUtf8Line) {
    if (testsupport::kWindows) GTEST_SKIP() << "a Windows box waits for the operator";
    std::vector<std::string> lines;
    platform::setMessageBoxSink([&](const std::string& line) { lines.push_back(line); });
    platform::messageBox(platform::text::utf8ToWide("错误"), platform::text::utf8ToWide("喷头板 1 未连接"));
    // The sink holds a reference to the local vector and must be gone before that is destroyed.
    // The next box then has to leave the vector at one line.
    platform::setMessageBoxSink(nullptr);
    platform::messageBox(u"after", u"no sink");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "错误: 喷头板 1 未连接");
}

TEST(MessageBox, CaptureTakesTheBoxInstead) {
    std::vector<std::string> sunk;
    std::vector<std::pair<WideString, WideString>> captured;
    // Both hooks are set at once to show that the capture wins.
    platform::setMessageBoxSink([&](const std::string& line) { sunk.push_back(line); });
    platform::setMessageBoxCapture([&](const WideString& title, const WideString& text) {
        captured.emplace_back(title, text);
    });
    platform::messageBox(u"Title", u"Text");
    platform::setMessageBoxCapture(nullptr);
    platform::setMessageBoxSink(nullptr);
    EXPECT_TRUE(sunk.empty());
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0], (std::pair<WideString, WideString>{u"Title", u"Text"}));
}

}  // namespace
