#include "printport/diag/RunLog.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/thread.h"

namespace printport {

namespace {

constexpr const char* kLogFolder = "Log_OrvanePrintPort";
constexpr size_t kFormatBufferSize = 65535;
// The writer waits this long after the first pending line, so the lines made
// meanwhile go out with it in one open, write and close.
constexpr uint32_t kGatherMs = 2;
// Only a safeguard: a line and the stop both set the event.
constexpr uint32_t kWriterCheckMs = 5000;
// How long a crash waits for a lock held by a thread that goes on running.
constexpr int kCrashLockTries = 100;

std::atomic<bool> g_bLogGate{false};

// "Log_OrvanePrintPort/Log_" and seven 32-bit numbers with their separators fit.
constexpr size_t kPathCapacity = 128;

// The writer thread: exists from StartLogWriter to StopLogWriter.
struct CLogWriter {
    platform::Event evLinePending;  // auto-reset: the first line after a write
    std::atomic<bool> bStop{false};
    platform::Thread thread;
};

struct LogState {
    // Starting and stopping the writer.
    platform::RecursiveLock csWriter;
    // The file: held by whoever appends lines to it (the writer or, while none
    // runs, the line's own caller) and by a change of the path. Taken before csLog.
    platform::RecursiveLock csFile;
    // The lines made and not written yet, and the path; held only to copy.
    platform::RecursiveLock csLog;
    char szPath[kPathCapacity] GUARDED_BY(csLog) = "Log_OrvanePrintPort/Log_2019_09_10_02_40_01.txt";
    std::string strPending GUARDED_BY(csLog);
    std::vector<size_t> pendingEnds GUARDED_BY(csLog);  // where each pending line ends
    CLogWriter* pWriter GUARDED_BY(csLog) = nullptr;
    platform::LocalTime lastTime GUARDED_BY(csLog) = {};
    // The lines being appended now, and how much of them is in the file, for
    // a crash meanwhile.
    std::string strWriting GUARDED_BY(csFile);
    std::vector<size_t> writingEnds GUARDED_BY(csFile);
    std::atomic<size_t> nWritten{0};
};

// Created on first use and never destroyed: threads of the host may still log
// while static objects are torn down at process exit. While no writer runs it
// holds no heap block, so unloading the library leaves nothing behind.
LogState& State()
{
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    static LogState* const s_pState = new (s_storage) LogState();
    return *s_pState;
}

// Set once a writer has started: the crash hook and StopLogWriter use the state only then.
std::atomic<LogState*> g_pCrashState{nullptr};

void BuildLogFilePath(char (&szPath)[kPathCapacity])
{
    const platform::LocalTime t = platform::localTime();
    std::snprintf(szPath, sizeof szPath, "%s/Log_%u_%u_%u_%u_%u_%u_%u.txt", kLogFolder, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
}

// "2019-9-10 2:40:1:5      ": a line's time, then six spaces.
constexpr size_t kPrefixCapacity = 96;
size_t FormatPrefix(char (&szPrefix)[kPrefixCapacity], const platform::LocalTime& t)
{
    const int nPrefix = std::snprintf(szPrefix, sizeof szPrefix, "%u-%u-%u %u:%u:%u:%u      ", t.year, t.month,
                                      t.day, t.hour, t.minute, t.second, t.millisecond);
    return nPrefix > 0 ? std::min(static_cast<size_t>(nPrefix), sizeof szPrefix - 1) : 0;
}

// A line's bytes as a text-mode stream writes them (every line feed a CR LF,
// the line closed by one), built before the lines' lock is taken so that the
// send threads hold it for a copy only. Short lines stay on the stack.
class CLineBytes {
public:
    CLineBytes(std::string_view text, const platform::LocalTime& t) : m_Time(t)
    {
        char szPrefix[kPrefixCapacity];
        m_nPrefix = FormatPrefix(szPrefix, t);
        const size_t nFeeds = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        m_nLength = m_nPrefix + text.size() + nFeeds + 2;
        if (m_nLength > sizeof m_szShort) {
            m_strLong.resize(m_nLength);
            m_pBytes = m_strLong.data();
        }
        char* p = m_pBytes;
        std::memcpy(p, szPrefix, m_nPrefix);
        p += m_nPrefix;
        for (size_t at = 0;;) {
            const size_t nFeed = text.find('\n', at);
            const size_t nPart = (nFeed == std::string_view::npos ? text.size() : nFeed) - at;
            std::memcpy(p, text.data() + at, nPart);
            p += nPart;
            *p++ = '\r';
            *p++ = '\n';
            if (nFeed == std::string_view::npos)
                break;
            at = nFeed + 1;
        }
    }
    CLineBytes(const CLineBytes&) = delete;
    CLineBytes& operator=(const CLineBytes&) = delete;

    const platform::LocalTime& Time() const { return m_Time; }
    std::string_view Bytes() const { return {m_pBytes, m_nLength}; }
    // The line without its time prefix.
    std::string_view Body() const { return Bytes().substr(m_nPrefix); }

private:
    platform::LocalTime m_Time;
    size_t m_nPrefix = 0;
    size_t m_nLength = 0;
    char m_szShort[1280];
    std::string m_strLong;
    char* m_pBytes = m_szShort;
};

bool Earlier(const platform::LocalTime& a, const platform::LocalTime& b)
{
    const unsigned left[] = {a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond};
    const unsigned right[] = {b.year, b.month, b.day, b.hour, b.minute, b.second, b.millisecond};
    return std::lexicographical_compare(std::begin(left), std::end(left), std::begin(right), std::end(right));
}

// The time is read before the lock (the system's local time conversion is
// slow); a line that took the lock after a later one gets that line's time,
// so the times never fall in file order.
void AppendLine(LogState& state, const CLineBytes& line, bool bWakeWriter = true) REQUIRES(state.csLog)
{
    const bool bWasEmpty = state.strPending.empty();
    if (Earlier(line.Time(), state.lastTime)) {
        char szPrefix[kPrefixCapacity];
        state.strPending.append(szPrefix, FormatPrefix(szPrefix, state.lastTime));
        state.strPending.append(line.Body());
    } else {
        state.lastTime = line.Time();
        state.strPending.append(line.Bytes());
    }
    state.pendingEnds.push_back(state.strPending.size());
    if (bWasEmpty && bWakeWriter && state.pWriter != nullptr)
        state.pWriter->evLinePending.set();
}

// Appends strWriting: the file is opened once, its size read from the open
// file; a file past the rotation limit before a line is left behind and the
// line starts a new one. A file that cannot be opened is skipped silently.
void AppendWriting(LogState& state) REQUIRES(state.csFile)
{
    char szPath[kPathCapacity];
    {
        platform::LockGuard guard(state.csLog);
        std::memcpy(szPath, state.szPath, sizeof szPath);
    }
    platform::fs::AppendFile file;
    if (!file.open(szPath))
        return;
    int64_t nSize = std::max<int64_t>(file.size(), 0);
    size_t nFrom = 0;
    size_t nLineStart = 0;
    const std::string_view text(state.strWriting);
    for (const size_t nEnd : state.writingEnds) {
        if (nSize > kLogRotationLimit) {
            file.write(text.substr(nFrom, nLineStart - nFrom));
            state.nWritten = nFrom = nLineStart;
            file.close();
            {
                platform::LockGuard guard(state.csLog);
                BuildLogFilePath(state.szPath);
                std::memcpy(szPath, state.szPath, sizeof szPath);
            }
            if (!file.open(szPath))
                return;
            nSize = std::max<int64_t>(file.size(), 0);
        }
        nSize += static_cast<int64_t>(nEnd - nLineStart);
        nLineStart = nEnd;
    }
    file.write(text.substr(nFrom, nLineStart - nFrom));
    state.nWritten = nLineStart;
}

// Writes every pending line, in order.
void WritePending(LogState& state) REQUIRES(state.csFile)
{
    {
        platform::LockGuard guard(state.csLog);
        if (state.strPending.empty())
            return;
        state.nWritten = 0;
        state.strWriting.swap(state.strPending);
        state.writingEnds.swap(state.pendingEnds);
    }
    AppendWriting(state);
    state.strWriting.clear();
    state.writingEnds.clear();
    state.nWritten = 0;
}

// Without a writer nothing keeps a buffer (see State()).
void ReleaseBuffers(LogState& state) REQUIRES(state.csFile)
{
    platform::LockGuard guard(state.csLog);
    if (state.pWriter != nullptr)
        return;
    std::string().swap(state.strPending);
    std::vector<size_t>().swap(state.pendingEnds);
    std::string().swap(state.strWriting);
    std::vector<size_t>().swap(state.writingEnds);
}

void RunWriter(CLogWriter& writer)
{
    LogState& state = State();
    while (!writer.bStop.load()) {
        if (!writer.evLinePending.wait(kWriterCheckMs))
            continue;
        if (!writer.bStop.load())
            platform::sleepMs(kGatherMs);
        platform::LockGuard file(state.csFile);
        WritePending(state);
    }
    platform::LockGuard file(state.csFile);
    WritePending(state);
}

// A crash (or a process ending without its threads) writes what is pending,
// lines the writer holds included, with no heap and no lock it cannot have.
// Another thread that holds a lock goes on running meanwhile: it is waited
// for a while; a writer still inside its write after that has its unwritten
// part written here.
void WritePendingWithoutLocks() NO_THREAD_SAFETY_ANALYSIS
{
    LogState* pState = g_pCrashState.load();
    if (pState == nullptr)
        return;
    LogState& state = *pState;
    bool bFile = false;
    for (int i = 0; i < kCrashLockTries && !(bFile = state.csFile.try_lock()); ++i)
        platform::sleepMs(1);
    bool bLog = false;
    for (int i = 0; i < kCrashLockTries && !(bLog = state.csLog.try_lock()); ++i)
        platform::sleepMs(1);
    if (!bFile) {
        const size_t nWritten = state.nWritten.load();
        if (nWritten < state.strWriting.size())
            platform::fs::appendFromCrashHandler(state.szPath, state.strWriting.data() + nWritten,
                                                 state.strWriting.size() - nWritten);
    }
    if (!state.strPending.empty())
        platform::fs::appendFromCrashHandler(state.szPath, state.strPending.data(), state.strPending.size());
    state.strPending.clear();  // no allocation; nothing is written twice by a second call
    if (bLog)
        state.csLog.unlock();
    if (bFile)
        state.csFile.unlock();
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
            // Lines made before belong to the file they were made for.
            platform::LockGuard file(state.csFile);
            WritePending(state);
            platform::LockGuard guard(state.csLog);
            BuildLogFilePath(state.szPath);
        }
        platform::fs::createDirectory(kLogFolder);
    } catch (...) {
        // Logging never fails its caller.
    }
}

namespace {

// Writing here while the writer is busy would wait for it: then the writer
// takes the line. false when no writer runs.
bool AppendForWriterOrWriteHere(LogState& state, const CLineBytes& line)
{
    if (!state.csFile.try_lock()) {
        platform::LockGuard guard(state.csLog);
        AppendLine(state, line);
        return true;
    }
    bool bAppended = false;
    {
        platform::LockGuard guard(state.csLog);
        if (state.pWriter != nullptr) {
            // Lines appended after this one and before the write below go with
            // it; those after the write find nothing pending and wake the writer.
            AppendLine(state, line, false);
            bAppended = true;
        }
    }
    try {
        if (bAppended)
            WritePending(state);
    } catch (...) {
        state.csFile.unlock();
        throw;
    }
    state.csFile.unlock();
    return bAppended;
}

void LogText(const char* message, bool bWriteHere)
{
    if (!g_bLogGate.load() || message == nullptr)
        return;
    try {
        LogState& state = State();
        const CLineBytes line(message, platform::localTime());
        if (bWriteHere) {
            if (AppendForWriterOrWriteHere(state, line))
                return;
        } else {
            platform::LockGuard guard(state.csLog);
            if (state.pWriter != nullptr) {
                AppendLine(state, line);
                return;
            }
        }
        // No writer: the caller appends its line (after any left pending).
        platform::LockGuard file(state.csFile);
        {
            platform::LockGuard guard(state.csLog);
            if (!g_bLogGate.load())
                return;
            AppendLine(state, line);
        }
        WritePending(state);
        ReleaseBuffers(state);
    } catch (...) {
        // Logging never fails its caller.
    }
}

}  // namespace

void PrintLogText(const char* message) { LogText(message, false); }

void PrintLogTextAndWrite(const char* message) { LogText(message, true); }

void StartLogWriter()
{
    try {
        LogState& state = State();
        platform::LockGuard turn(state.csWriter);
        {
            platform::LockGuard guard(state.csLog);
            if (state.pWriter != nullptr)
                return;
        }
        auto pWriter = std::make_unique<CLogWriter>();
        CLogWriter& writer = *pWriter;
        if (!writer.thread.start([&writer] { RunWriter(writer); }))
            return;  // each caller keeps writing its own lines
        g_pCrashState = &state;
        platform::setCrashHook(WritePendingWithoutLocks);
        platform::LockGuard guard(state.csLog);
        state.pWriter = pWriter.release();
        if (!state.strPending.empty())
            state.pWriter->evLinePending.set();
    } catch (...) {
        // Logging never fails its caller.
    }
}

void StopLogWriter()
{
    // Nothing to stop, and the state is not made here: a library loaded and
    // unloaded without a line keeps no lock behind.
    if (g_pCrashState.load() == nullptr)
        return;
    try {
        LogState& state = State();
        platform::LockGuard turn(state.csWriter);
        std::unique_ptr<CLogWriter> pWriter;
        {
            platform::LockGuard guard(state.csLog);
            pWriter.reset(state.pWriter);
            state.pWriter = nullptr;
        }
        if (!pWriter)
            return;
        pWriter->bStop = true;
        pWriter->evLinePending.set();
        pWriter->thread.join();  // it writes what is pending first
        pWriter.reset();
        platform::LockGuard file(state.csFile);
        WritePending(state);
        ReleaseBuffers(state);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void WritePendingAtExit() { WritePendingWithoutLocks(); }

void FlushLog()
{
    try {
        LogState& state = State();
        platform::LockGuard file(state.csFile);
        WritePending(state);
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
