#pragma once
#include <cstdint>

namespace platform {

// Milliseconds from a monotonic clock as a wrapping 32-bit value (like GetTickCount).
uint32_t tickCount();

struct LocalTime {
    unsigned year;
    unsigned month;        // 1..12
    unsigned day;          // 1..31
    unsigned hour;         // 0..23
    unsigned minute;
    unsigned second;
    unsigned millisecond;  // 0..999
    unsigned dayOfWeek;    // 0 Sunday
};

LocalTime localTime();
// false when the conversion to local time failed (out is then untouched)
bool tryLocalTime(LocalTime& out);

}  // namespace platform
