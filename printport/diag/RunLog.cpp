#include "printport/diag/RunLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace printport {

namespace {

constexpr const char* kLogFolder = "Log_OrvanePrintPort";
constexpr size_t kFormatBufferSize = 65535;

std::atomic<bool> g_bLogGate{false};

// "Log_OrvanePrintPort/Log_" and seven 32-bit numbers with their separators fit.
constexpr size_t kPathCapacity = 128;

struct LogState {
    platform::RecursiveLock csLog;
    char szPath[kPathCapacity] GUARDED_BY(csLog) = "Log_OrvanePrintPort/Log_2019_09_10_02_40_01.txt";
};

// Created on first use and never destroyed: threads of the host may still log
// while static objects are torn down at process exit. It holds no heap block,
// so unloading the library leaves nothing behind.
LogState& State()
{
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    static LogState* const s_pState = new (s_storage) LogState();
    return *s_pState;
}

void BuildLogFilePath(char (&szPath)[kPathCapacity])
{
    const platform::LocalTime t = platform::localTime();
    std::snprintf(szPath, sizeof szPath, "%s/Log_%u_%u_%u_%u_%u_%u_%u.txt", kLogFolder, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
}

// The line as a text-mode stream writes it: every line feed becomes CR LF.
void AppendTextMode(std::string& strLine, std::string_view text)
{
    for (size_t at = 0;;) {
        const size_t nFeed = text.find('\n', at);
        if (nFeed == std::string_view::npos) {
            strLine.append(text.substr(at));
            return;
        }
        strLine.append(text.substr(at, nFeed - at));
        strLine += "\r\n";
        at = nFeed + 1;
    }
}

// A thread of the library that ends by an exception leaves its reason here
// instead of ending the host process.
void LogThreadException(const char* pWhat)
{
    PrintLog("Thread %u ended by an exception: %s", platform::currentThreadId(), pWhat);
}

[[maybe_unused]] const bool g_bThreadHookSet = (platform::setThreadExceptionHook(LogThreadException), true);

}  // namespace

void SetLogGate(bool open) { g_bLogGate.store(open); }

bool IsLogGateOpen() { return g_bLogGate.load(); }

std::string CurrentLogFilePath()
{
    try {
        LogState& state = State();
        platform::LockGuard guard(state.csLog);
        return state.szPath;
    } catch (...) {
        return std::string();
    }
}

void StartNewLogFile()
{
    try {
        LogState& state = State();
        {
            platform::LockGuard guard(state.csLog);
            BuildLogFilePath(state.szPath);
        }
        platform::fs::createDirectory(kLogFolder);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void PrintLogText(const char* message)
{
    if (!g_bLogGate.load() || message == nullptr)
        return;
    try {
        LogState& state = State();
        platform::LockGuard guard(state.csLog);
        if (platform::fs::fileSize(state.szPath) > kLogRotationLimit)
            BuildLogFilePath(state.szPath);

        const platform::LocalTime t = platform::localTime();
        char szPrefix[128];
        std::snprintf(szPrefix, sizeof szPrefix, "%u-%u-%u %u:%u:%u:%u  ", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, t.millisecond);
        if (!g_bLogGate.load())
            return;
        const std::string_view text(message);
        std::string strLine;
        strLine.reserve(sizeof szPrefix + 4 + text.size() + 2);
        strLine += szPrefix;
        strLine += "    ";
        AppendTextMode(strLine, text);
        strLine += "\r\n";
        platform::fs::appendToFile(state.szPath, strLine);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void PrintLog(const char* format, ...)
{
    if (!g_bLogGate.load() || format == nullptr)
        return;
    // Most lines are short: format on the stack first, on the heap only when needed.
    char szShort[1024];
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int nLength = std::vsnprintf(szShort, sizeof szShort, format, args);
    va_end(args);
    if (nLength < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(nLength) < sizeof szShort) {
        va_end(copy);
        PrintLogText(szShort);
        return;
    }
    std::string strLong;
    try {
        strLong.resize(kFormatBufferSize);
    } catch (...) {
        strLong.clear();
    }
    if (!strLong.empty())
        std::vsnprintf(strLong.data(), kFormatBufferSize, format, copy);  // cut to 65534 characters
    va_end(copy);
    if (!strLong.empty())
        PrintLogText(strLong.c_str());
}

}  // namespace printport
