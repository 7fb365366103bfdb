/*
 * Reads the system clocks for a wrapping 32-bit millisecond counter and for local calendar time,
 * with a fixed fallback date when the latter cannot be had.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {

uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The cut to 32 bits wraps after about 49.7 days; unsigned subtraction still gives the elapsed
    // time: 5 - 4294967290 is 11.
    return static_cast<uint32_t>(ms);
}

bool tryLocalTime(LocalTime& out) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    tm parts{};
    const time_t seconds = now.tv_sec;
    if (localtime_r(&seconds, &parts) == nullptr) {
        return false;
    }
    out.year = static_cast<unsigned>(parts.tm_year + 1900);
    out.month = static_cast<unsigned>(parts.tm_mon + 1);
    out.day = static_cast<unsigned>(parts.tm_mday);
    out.hour = static_cast<unsigned>(parts.tm_hour);
    out.minute = static_cast<unsigned>(parts.tm_min);
    // A leap second arrives as 60 and is reported as 59.
    out.second = static_cast<unsigned>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    out.millisecond = static_cast<unsigned>(now.tv_nsec / 1000000);
    out.dayOfWeek = static_cast<unsigned>(parts.tm_wday);
    return true;
}

LocalTime localTime() {
    // Survives a failed lookup, because out is written only after both calls succeeded.
    LocalTime result{1970, 1, 1, 0, 0, 0, 0, 4};
    tryLocalTime(result);
    return result;
}

}  // namespace platform
