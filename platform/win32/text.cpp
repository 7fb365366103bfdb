#include "platform/text.h"

#include <windows.h>

// Code page 936 by number, not the ANSI page of the host: a European Windows
// still reads the library's GBK texts right.
namespace platform::text {

namespace {

constexpr UINT kGbk = 936;
constexpr char16_t kReplacement = 0xFFFD;

// The length of the character that starts at in, as the converters cut it.
size_t characterLength(UINT codePage, const unsigned char* in, size_t left) {
    if (codePage == kGbk) {
        return left >= 2 && in[0] >= 0x81 && in[0] <= 0xFE && in[1] >= 0x40 && in[1] <= 0xFE && in[1] != 0x7F ? 2 : 1;
    }
    size_t length = 1;
    if (in[0] >= 0xC2 && in[0] <= 0xDF) {
        length = 2;
    } else if (in[0] >= 0xE0 && in[0] <= 0xEF) {
        length = 3;
    } else if (in[0] >= 0xF0 && in[0] <= 0xF4) {
        length = 4;
    }
    if (length > left) {
        // A sequence cut short by the end of the text is one bad character.
        for (size_t i = 1; i < left; ++i) {
            if ((in[i] & 0xC0) != 0x80) {
                return 1;
            }
        }
        return left;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((in[i] & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

bool strictToWide(UINT codePage, const char* data, size_t size, std::wstring& out) {
    const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, static_cast<int>(size), nullptr, 0);
    if (count <= 0) {
        return false;
    }
    const size_t used = out.size();
    out.resize(used + static_cast<size_t>(count));
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, static_cast<int>(size), out.data() + used, count);
    return true;
}

// Never fails: a character that cannot be converted becomes U+FFFD.
WideString toWide(UINT codePage, std::string_view bytes) {
    std::wstring wide;
    if (bytes.empty()) {
        return {};
    }
    if (bytes.size() > 0x7FFFFFFF || !strictToWide(codePage, bytes.data(), bytes.size(), wide)) {
        wide.clear();
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        size_t left = bytes.size();
        while (left > 0) {
            const size_t length = characterLength(codePage, in, left);
            if (in[0] < 0x80) {
                wide.push_back(static_cast<wchar_t>(in[0]));
            } else if (!strictToWide(codePage, reinterpret_cast<const char*>(in), length, wide)) {
                wide.push_back(static_cast<wchar_t>(kReplacement));
            }
            in += length;
            left -= length;
        }
    }
    return WideString(wide.begin(), wide.end());
}

bool strictFromWide(UINT codePage, const wchar_t* data, size_t size, std::string& out) {
    // Code page 936 knows no "invalid character" flag; a character without a
    // mapping shows up as the default character instead.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int count =
        WideCharToMultiByte(codePage, flags, data, static_cast<int>(size), nullptr, 0, nullptr, usedDefaultOut);
    if (count <= 0 || usedDefault) {
        return false;
    }
    const size_t used = out.size();
    out.resize(used + static_cast<size_t>(count));
    WideCharToMultiByte(codePage, flags, data, static_cast<int>(size), out.data() + used, count, nullptr, nullptr);
    return true;
}

std::string fromWide(UINT codePage, std::u16string_view text) {
    std::string out;
    if (text.empty()) {
        return out;
    }
    const std::wstring wide(text.begin(), text.end());
    if (wide.size() <= 0x7FFFFFFF && strictFromWide(codePage, wide.data(), wide.size(), out)) {
        return out;
    }
    out.clear();
    for (size_t i = 0; i < wide.size();) {
        size_t length = 1;
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            length = 2;
        }
        const bool lone = length == 1 && wide[i] >= 0xD800 && wide[i] <= 0xDFFF;
        if (lone || !strictFromWide(codePage, wide.data() + i, length, out)) {
            out += codePage == CP_UTF8 ? "\xEF\xBF\xBD" : "?";
        }
        i += length;
    }
    return out;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
    const WideString wide = toWide(kGbk, gbk);
    return fromWide(CP_UTF8, wide);
}

std::string utf8ToGbk(std::string_view utf8) {
    const WideString wide = toWide(CP_UTF8, utf8);
    // What UTF-8 could not carry is already U+FFFD, which GBK lacks: "?".
    return fromWide(kGbk, wide);
}

WideString gbkToWide(std::string_view gbk) { return toWide(kGbk, gbk); }

std::string wideToGbk(std::u16string_view wide) { return fromWide(kGbk, wide); }

WideString utf8ToWide(std::string_view utf8) { return toWide(CP_UTF8, utf8); }

std::string wideToUtf8(std::u16string_view wide) { return fromWide(CP_UTF8, wide); }

}  // namespace platform::text
