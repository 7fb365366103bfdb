/*
 * Reads the system's millisecond tick counter and the wall clock in local time.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

// Wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two readings still gives the
// span across one wrap.
uint32_t tickCount() { return static_cast<uint32_t>(GetTickCount64()); }

bool tryLocalTime(LocalTime& out) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    out.year = now.wYear;
    out.month = now.wMonth;
    out.day = now.wDay;
    out.hour = now.wHour;
    out.minute = now.wMinute;
    out.second = now.wSecond > 59 ? 59u : now.wSecond;
    out.millisecond = now.wMilliseconds;
    out.dayOfWeek = now.wDayOfWeek;
    return true;
}

LocalTime localTime() {
    LocalTime result{1970, 1, 1, 0, 0, 0, 0, 4};
    tryLocalTime(result);
    return result;
}

}  // namespace platform
