/*
 * Converts text between GBK, UTF-8 and UTF-16 with iconv. The public functions all run through one
 * loop over bytes, and the wide ones only view code units as bytes before it or regroup bytes into
 * code units after it. The loop takes its converter from a per-thread cache, grows the output when
 * iconv runs out of room, and puts a mark where input cannot be converted.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <utility>

namespace platform::text {

namespace {

// The values index the rows and columns of Converters::m_cd, so a new encoding needs a larger
// table too.
enum class Encoding { Gbk, Utf8, Utf16 };

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Naming the byte order outright keeps iconv from adding a byte order mark, which toWide would
// pass on as a character.
const char* const kUtf16Name =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    "UTF-16BE";
#else
    "UTF-16LE";
#endif

// Tries each name of the target with each name of the source, since iconv implementations differ
// in the names they know: GBK to UTF-8 tries "GBK", then "CP936". Returns kNoConverter when no
// pair opens.
iconv_t openConverter(Encoding to, Encoding from) {
    auto names = [](Encoding e) -> std::pair<const char*, const char*> {
        switch (e) {
            case Encoding::Gbk: return {"GBK", "CP936"};
            case Encoding::Utf8: return {"UTF-8", nullptr};
            case Encoding::Utf16: return {kUtf16Name, nullptr};
        }
        return {"UTF-8", nullptr};
    };
    const auto [toName, toAlt] = names(to);
    const auto [fromName, fromAlt] = names(from);
    for (const char* t : {toName, toAlt}) {
        for (const char* f : {fromName, fromAlt}) {
            if (t == nullptr || f == nullptr) {
                continue;
            }
            iconv_t cd = iconv_open(t, f);
            if (cd != kNoConverter) {
                return cd;
            }
        }
    }
    return kNoConverter;
}

// One converter per direction per thread: iconv_t keeps shift state and is
// not safe to share, and opening one per call costs more than the conversion.
class Converters {
public:
    ~Converters() {
        for (auto& row : m_cd) {
            for (iconv_t& cd : row) {
                if (cd != kNoConverter) {
                    iconv_close(cd);
                }
            }
        }
    }
    iconv_t get(Encoding to, Encoding from) {
        // A reference, so that a newly opened converter stays in the table. A failed open leaves
        // kNoConverter there, and the next call tries again.
        iconv_t& cd = m_cd[static_cast<int>(to)][static_cast<int>(from)];
        if (cd == kNoConverter) {
            cd = openConverter(to, from);
        } else {
            // A cached converter may still hold state from an earlier text; a call without buffers
            // resets it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        return cd;
    }

private:
    iconv_t m_cd[3][3] = {{kNoConverter, kNoConverter, kNoConverter},
                          {kNoConverter, kNoConverter, kNoConverter},
                          {kNoConverter, kNoConverter, kNoConverter}};
};

// Destroyed when its thread ends, which closes that thread's converters.
thread_local Converters t_converters;

// Bytes of the one input character that could not be converted, so it is
// replaced as a whole (a valid four-byte UTF-8 character GBK lacks gives one "?").
size_t unconvertibleLength(Encoding from, const unsigned char* in, size_t left) {
    switch (from) {
        case Encoding::Gbk:
            // Without a valid second byte only the lead byte goes: in 81 31 the 81 is replaced and
            // the digit 1 survives.
            if (left >= 2 && in[0] >= 0x81 && in[0] <= 0xFE && in[1] >= 0x40 && in[1] <= 0xFE && in[1] != 0x7F) {
                return 2;
            }
            return 1;
        case Encoding::Utf8: {
            // The lead byte tells the length: E4 announces three bytes. C0, C1 and F5 upwards
            // start no character and stay at one.
            size_t length = 1;
            if (in[0] >= 0xC2 && in[0] <= 0xDF) {
                length = 2;
            } else if (in[0] >= 0xE0 && in[0] <= 0xEF) {
                length = 3;
            } else if (in[0] >= 0xF0 && in[0] <= 0xF4) {
                length = 4;
            }
            if (length > left) {
                return 1;
            }
            // Each byte after the lead must have the form 10xxxxxx; E4 41 42 skips only E4, so A
            // and B are still converted.
            for (size_t i = 1; i < length; ++i) {
                if ((in[i] & 0xC0) != 0x80) {
                    return 1;
                }
            }
            return length;
        }
        case Encoding::Utf16: {
            if (left < 2) {
                return left;
            }
            const auto first = static_cast<unsigned>(in[0] | (in[1] << 8));
            if (first >= 0xD800 && first <= 0xDBFF && left >= 4) {
                const auto second = static_cast<unsigned>(in[2] | (in[3] << 8));
                if (second >= 0xDC00 && second <= 0xDFFF) {
                    return 4;
                }
            }
            return 2;
        }
    }
    return 1;
}

// The mark is copied straight into converted output, so it must be in the target's own bytes. GBK
// has no U+FFFD and gets "?" instead.
std::string_view replacement(Encoding to) {
    using namespace std::string_view_literals;
    switch (to) {
        case Encoding::Gbk: return "?"sv;
        case Encoding::Utf8: return "\xEF\xBF\xBD"sv;
        case Encoding::Utf16:
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            return "\xFF\xFD"sv;
#else
            return "\xFD\xFF"sv;
#endif
    }
    return "?"sv;
}

// Converts bytes; never fails: what cannot be converted becomes the
// replacement of the target encoding, and every step consumes input.
std::string convert(Encoding to, Encoding from, const char* data, size_t size) {
    std::string out;
    if (size == 0) {
        return out;
    }
    iconv_t cd = t_converters.get(to, from);
    if (cd == kNoConverter) {
        // No converter: keep the ASCII and replace the rest.
        for (size_t i = 0; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (c < 0x80 && from != Encoding::Utf16 && to != Encoding::Utf16) {
                out.push_back(static_cast<char>(c));
            } else {
                out.append(replacement(to));
            }
        }
        return out;
    }
    // A first guess that gives 3 input bytes room for 22. A GBK pair grows to three bytes in UTF-8
    // and ASCII doubles in UTF-16; if the guess is too small, the loop enlarges it.
    out.resize(size * 2 + 16);
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    size_t used = 0;
    while (inLeft > 0) {
        // Taken anew in each round, since a resize may move the buffer; the offset in used stays
        // valid.
        char* outAt = out.data() + used;
        size_t outLeft = out.size() - used;
        // Even when it fails, iconv moves in and inLeft past what it has converted, so the next
        // round goes on from there and repeats nothing.
        const size_t rc = iconv(cd, &in, &inLeft, &outAt, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ (invalid or unrepresentable) or EINVAL (cut short at the end).
        const size_t skip = errno == EINVAL
                                ? inLeft
                                : unconvertibleLength(from, reinterpret_cast<const unsigned char*>(in), inLeft);
        // After EINVAL the whole rest is skipped, so a text cut inside its last character ends in
        // a single mark.
        const std::string_view mark = replacement(to);
        if (out.size() - used < mark.size()) {
            out.resize(out.size() * 2 + mark.size());
        }
        // Overwrites bytes already inside out, so its size stays the same and used alone tells
        // where the real text ends.
        out.replace(used, mark.size(), mark);
        used += mark.size();
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state (none for these encodings, but cheap).
    for (;;) {
        char* outAt = out.data() + used;
        size_t outLeft = out.size() - used;
        if (iconv(cd, nullptr, nullptr, &outAt, &outLeft) != static_cast<size_t>(-1)) {
            used = out.size() - outLeft;
            break;
        }
        if (errno != E2BIG) {
            break;
        }
        out.resize(out.size() * 2 + 16);
    }
    out.resize(used);
    return out;
}

// Joins two bytes at a time in the machine's order: on a little-endian host 2D 4E becomes 0x4E2D.
// The division drops an odd last byte.
WideString toWide(const std::string& bytes) {
    WideString wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        const unsigned char lo = static_cast<unsigned char>(bytes[2 * i]);
        const unsigned char hi = static_cast<unsigned char>(bytes[2 * i + 1]);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        wide[i] = static_cast<char16_t>((lo << 8) | hi);
#else
        wide[i] = static_cast<char16_t>((hi << 8) | lo);
#endif
    }
    return wide;
}

// The length is given in bytes, as convert counts them: 3 code units are 6 bytes.
std::string fromWide(std::u16string_view wide, Encoding to) {
    return convert(to, Encoding::Utf16, reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) { return convert(Encoding::Utf8, Encoding::Gbk, gbk.data(), gbk.size()); }

std::string utf8ToGbk(std::string_view utf8) {
    return convert(Encoding::Gbk, Encoding::Utf8, utf8.data(), utf8.size());
}

WideString gbkToWide(std::string_view gbk) {
    return toWide(convert(Encoding::Utf16, Encoding::Gbk, gbk.data(), gbk.size()));
}

std::string wideToGbk(std::u16string_view wide) { return fromWide(wide, Encoding::Gbk); }

WideString utf8ToWide(std::string_view utf8) {
    return toWide(convert(Encoding::Utf16, Encoding::Utf8, utf8.data(), utf8.size()));
}

std::string wideToUtf8(std::u16string_view wide) { return fromWide(wide, Encoding::Utf8); }

}  // namespace platform::text
