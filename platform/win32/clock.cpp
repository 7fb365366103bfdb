#include "platform/clock.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace platform {

// The performance counter, not GetTickCount64: the tick count moves in steps of
// 10-16 ms on Windows, and under Wine it stands still for longer while the
// wineserver is idle, so waits measured with it end early or late.
uint32_t tickCount() {
    // Fixed at boot; a plain atomic rather than a guarded static, which would reach the thread emulation.
    static std::atomic<int64_t> s_frequency{0};
    int64_t frequency = s_frequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        frequency = f.QuadPart > 0 ? f.QuadPart : int64_t{1000};
        s_frequency.store(frequency, std::memory_order_relaxed);
    }
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart: the product of the raw count and 1000 overflows after days.
    const int64_t count = now.QuadPart;
    const int64_t ms = count / frequency * 1000 + count % frequency * 1000 / frequency;
    return static_cast<uint32_t>(ms);
}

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
