#pragma once
// Code pages. The library's narrow Chinese texts are GBK (code page 936),
// whatever the ANSI code page of the host is. Wide text is UTF-16.
#include <string>
#include <string_view>

namespace platform::text {

using WideString = std::u16string;

// Invalid input is replaced ("?" / U+FFFD) rather than dropped; never throws.
std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);
WideString gbkToWide(std::string_view gbk);
std::string wideToGbk(std::u16string_view wide);
WideString utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::u16string_view wide);

}  // namespace platform::text
