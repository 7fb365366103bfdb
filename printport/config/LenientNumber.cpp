#include "printport/config/LenientNumber.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int32_t ParseLenientInt(const char* p)
{
    if (p == nullptr)
        return 0;
    while (IsSpace(*p))
        ++p;
    bool bNegative = false;
    if (*p == '+' || *p == '-')
        bNegative = *p++ == '-';
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    int64_t nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        nValue = std::min<int64_t>(nValue * 10 + (*p - '0'), kLimit);
    if (bNegative)
        return static_cast<int32_t>(-nValue);
    return static_cast<int32_t>(std::min<int64_t>(nValue, INT32_MAX));
}

float ParseLenientFloat(const char* p)
{
    if (p == nullptr)
        return 0.0f;
    while (IsSpace(*p))
        ++p;
    const bool bPlus = *p == '+';
    if (bPlus)
        ++p;
    const char* pEnd = p + std::strlen(p);
    double dValue = 0.0;
    const std::from_chars_result result = std::from_chars(p, pEnd, dValue);
    if (result.ec == std::errc::invalid_argument || (bPlus && *p == '-'))
        return 0.0f;
    if (result.ec == std::errc::result_out_of_range) {
        // Too small for a double is 0, too large saturates.
        const char* pExponent = std::find_if(p, result.ptr, [](char c) { return c == 'e' || c == 'E'; });
        const bool bTiny = (pExponent != result.ptr && pExponent + 1 < result.ptr && pExponent[1] == '-') ||
                           std::find_if(p, pExponent, [](char c) { return c >= '1' && c <= '9'; }) == pExponent;
        if (bTiny)
            return 0.0f;
        return *p == '-' ? -FLT_MAX : FLT_MAX;
    }
    if (std::isnan(dValue))
        return 0.0f;
    return static_cast<float>(std::clamp(dValue, -double{FLT_MAX}, double{FLT_MAX}));
}
