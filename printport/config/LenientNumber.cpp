#include "printport/config/LenientNumber.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the first significant digit of a decimal number
// ("-0.00123e5" gives 2), read from its digits and exponent, so that a value
// too large or too small for a double is told apart however it is spelled.
// Counts saturate far beyond any double's range.
int64_t DecimalMagnitude(const char* p, const char* pEnd)
{
    constexpr int64_t kFar = int64_t{1} << 40;
    if (p < pEnd && *p == '-')
        ++p;
    int64_t nIntegerDigits = 0;
    int64_t nLeadingFractionZeros = 0;
    bool bSignificant = false;
    for (; p < pEnd && IsDigit(*p); ++p) {
        bSignificant = bSignificant || *p != '0';
        if (bSignificant && nIntegerDigits < kFar)
            ++nIntegerDigits;
    }
    if (p < pEnd && *p == '.') {
        for (++p; p < pEnd && IsDigit(*p); ++p) {
            if (!bSignificant && *p == '0' && nLeadingFractionZeros < kFar)
                ++nLeadingFractionZeros;
            bSignificant = bSignificant || *p != '0';
        }
    }
    int64_t nExponent = 0;
    if (p < pEnd && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool bNegative = p < pEnd && *p == '-';
        if (p < pEnd && (*p == '-' || *p == '+'))
            ++p;
        for (; p < pEnd && IsDigit(*p); ++p)
            nExponent = std::min(nExponent * 10 + (*p - '0'), kFar);
        if (bNegative)
            nExponent = -nExponent;
    }
    if (!bSignificant)
        return -kFar;
    return (nIntegerDigits > 0 ? nIntegerDigits - 1 : -(nLeadingFractionZeros + 1)) + nExponent;
}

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
        if (DecimalMagnitude(p, result.ptr) < 0)
            return 0.0f;
        return *p == '-' ? -FLT_MAX : FLT_MAX;
    }
    if (std::isnan(dValue))
        return 0.0f;
    return static_cast<float>(std::clamp(dValue, -double{FLT_MAX}, double{FLT_MAX}));
}
