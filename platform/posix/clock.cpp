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

// The conversion takes the C library's process-wide time zone lock: a thread
// that asks again within the same second reuses its last one (the run log asks
// for every line, from every send thread at once).
namespace {
struct CachedSecond {
    time_t seconds;
    bool valid;
    LocalTime parts;
};
thread_local CachedSecond t_lastSecond{};
}  // namespace

bool tryLocalTime(LocalTime& out) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return false;
    }
    CachedSecond& cached = t_lastSecond;
    if (!cached.valid || cached.seconds != now.tv_sec) {
        tm parts{};
        const time_t seconds = now.tv_sec;
        if (localtime_r(&seconds, &parts) == nullptr) {
            return false;
        }
        cached.parts.year = static_cast<unsigned>(parts.tm_year + 1900);
        cached.parts.month = static_cast<unsigned>(parts.tm_mon + 1);
        cached.parts.day = static_cast<unsigned>(parts.tm_mday);
        cached.parts.hour = static_cast<unsigned>(parts.tm_hour);
        cached.parts.minute = static_cast<unsigned>(parts.tm_min);
        cached.parts.second = static_cast<unsigned>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
        cached.parts.dayOfWeek = static_cast<unsigned>(parts.tm_wday);
        cached.seconds = seconds;
        cached.valid = true;
    }
    out = cached.parts;
    out.millisecond = static_cast<unsigned>(now.tv_nsec / 1000000);
    return true;
}

LocalTime localTime() {
    // Survives a failed lookup, because out is written only after both calls succeeded.
    LocalTime result{1970, 1, 1, 0, 0, 0, 0, 4};
    tryLocalTime(result);
    return result;
}

}  // namespace platform
