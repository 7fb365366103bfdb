// The lenient number readers of the configuration and waveform files: out of
// range values are decided by their value, however long their spelling.
#include "printport/config/LenientNumber.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(LenientFloat, SaturatesByValueNotBySpelling)
{
    const struct {
        std::string text;
        float expected;
    } cases[] = {
        {"1" + Repeat('0', 310) + "e-1", FLT_MAX},           // 1e309
        {"-1" + Repeat('0', 310) + "e-1", -FLT_MAX},
        {"0." + Repeat('0', 400) + "1", 0.0f},               // 1e-401
        {"-0." + Repeat('0', 400) + "1", 0.0f},
        {"0." + Repeat('0', 400) + "1e800", FLT_MAX},        // 1e399
        {"1" + Repeat('0', 400) + "e-500", 0.0f},            // 1e-100: fits a double, not a float
        {"1" + Repeat('0', 400) + "e-395", 1e5f},
        {"0." + Repeat('0', 10) + "25e12", 25.0f},
        {"1e99999999999999999999999999", FLT_MAX},
        {"1e-99999999999999999999999999", 0.0f},
        {"000000" + Repeat('0', 400) + "1e309", FLT_MAX},
        {"1e309", FLT_MAX},
        {"1e-400", 0.0f},
        {"-1e999", -FLT_MAX},
        {"3.5e38", FLT_MAX},
        {"12.5mm", 12.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + " characters)");
        EXPECT_EQ(ParseLenientFloat(c.text.c_str()), c.expected);
    }
}

}  // namespace
