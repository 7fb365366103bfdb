#include "platform/crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

// Everything the handler touches is prepared at install time; the handler
// itself uses only async-signal-safe calls (open, read, write, close,
// clock_gettime, nanosleep, getpid, syscall, sigaction, sigprocmask, raise) plus
// backtrace, whose lazy loading of libgcc is done before any fault.
namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

char g_tag[96] = "crash";
long g_utcOffsetSeconds = 0;
// Lock-free atomics, so safe in a handler.
std::atomic<long> g_dumpingThread{0};
std::atomic<bool> g_dumpDone{false};
alignas(16) char g_alternateStack[256 * 1024];

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// A small fixed buffer text builder; never allocates.
struct Text {
    char data[512];
    size_t used = 0;

    void add(const char* s) {
        while (*s != '\0' && used + 1 < sizeof data) {
            data[used++] = *s++;
        }
        data[used] = '\0';
    }
    void addUnsigned(uint64_t value, unsigned width = 0, unsigned base = 10) {
        char digits[24];
        unsigned count = 0;
        do {
            const unsigned digit = static_cast<unsigned>(value % base);
            digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0 && count < sizeof digits);
        while (count < width && count < sizeof digits) {
            digits[count++] = '0';
        }
        while (count > 0 && used + 1 < sizeof data) {
            data[used++] = digits[--count];
        }
        data[used] = '\0';
    }
};

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t wrote = ::write(fd, data, length);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        data += wrote;
        length -= static_cast<size_t>(wrote);
    }
}

void writeText(int fd, const Text& text) { writeAll(fd, text.data, text.used); }

void copyFile(int toFd, const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        writeAll(toFd, chunk, static_cast<size_t>(got));
    }
    ::close(fd);
}

bool tracerAttached() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char status[8192];
    size_t used = 0;
    for (;;) {
        const ssize_t got = ::read(fd, status + used, sizeof status - 1 - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        used += static_cast<size_t>(got);
        if (used + 1 >= sizeof status) {
            break;
        }
    }
    ::close(fd);
    status[used] = '\0';
    const char* at = std::strstr(status, "TracerPid:");
    if (at == nullptr) {
        return false;
    }
    at += std::strlen("TracerPid:");
    while (*at == ' ' || *at == '\t') {
        ++at;
    }
    return *at >= '1' && *at <= '9';
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

void addTimestamp(Text& name) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = static_cast<int64_t>(now.tv_sec) + g_utcOffsetSeconds;
    int64_t days = local / 86400;
    int64_t secondsOfDay = local % 86400;
    if (secondsOfDay < 0) {
        secondsOfDay += 86400;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, year, month, day);
    name.addUnsigned(static_cast<uint64_t>(year < 0 ? 0 : year), 4);
    name.addUnsigned(month, 2);
    name.addUnsigned(day, 2);
    name.add("-");
    name.addUnsigned(static_cast<uint64_t>(secondsOfDay / 3600), 2);
    name.addUnsigned(static_cast<uint64_t>(secondsOfDay / 60 % 60), 2);
    name.addUnsigned(static_cast<uint64_t>(secondsOfDay % 60), 2);
}

void writeDump(int sig, const siginfo_t* info) {
    const uint64_t pid = static_cast<uint64_t>(::getpid());
    const uint64_t tid = static_cast<uint64_t>(::syscall(SYS_gettid));

    Text name;
    name.add(g_tag);
    name.add("-");
    addTimestamp(name);
    name.add("-");
    name.addUnsigned(pid);
    name.add("-");
    name.addUnsigned(tid);
    name.add(".dmp");

    const int fd = ::open(name.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    Text head;
    head.add("crash dump ");
    head.add(g_tag);
    head.add("\nsignal: ");
    head.addUnsigned(static_cast<uint64_t>(sig));
    head.add(" ");
    head.add(signalName(sig));
    head.add("\nsignal code: ");
    head.addUnsigned(static_cast<uint64_t>(static_cast<unsigned>(info != nullptr ? info->si_code : 0)));
    head.add("\nfault address: 0x");
    head.addUnsigned(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 0, 16);
    head.add("\nprocess id: ");
    head.addUnsigned(pid);
    head.add("\nthread id: ");
    head.addUnsigned(tid);
    head.add("\n\nbacktrace:\n");
    writeText(fd, head);

    void* frames[128];
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char kMaps[] = "\nmemory map (/proc/self/maps):\n";
    writeAll(fd, kMaps, sizeof kMaps - 1);
    copyFile(fd, "/proc/self/maps");
    ::close(fd);
}

std::atomic<CrashHook> g_crashHook{nullptr};

void onFatalSignal(int sig, siginfo_t* info, void*) {
    // One dump per process. A fault inside this handler goes straight to the
    // default action; another thread faulting meanwhile waits (a while) for
    // the dump to be complete before it ends the process.
    const long tid = ::syscall(SYS_gettid);
    long expected = 0;
    if (g_dumpingThread.compare_exchange_strong(expected, tid)) {
        if (const CrashHook hook = g_crashHook.load()) {
            hook();
        }
        if (!tracerAttached()) {
            writeDump(sig, info);
        }
        g_dumpDone = true;
    } else if (expected != tid) {
        for (int i = 0; i < 1000 && !g_dumpDone; ++i) {
            timespec pause{0, 10000000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // End with the same signal, as if no handler had been there.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
}

// What was in force before our first install; valid while g_installed.
std::atomic<bool> g_installed{false};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

bool isOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == onFatalSignal;
}

// A library unloaded without its own removal removes the handler here.
struct RemovedAtUnload {
    ~RemovedAtUnload() { removeCrashHandler(); }
} g_removedAtUnload;

}  // namespace

void setCrashHook(CrashHook hook) { g_crashHook.store(hook); }

void installCrashHandler(const char* versionTag) {
    const char* tag = versionTag != nullptr && versionTag[0] != '\0' ? versionTag : "crash";
    size_t i = 0;
    for (; tag[i] != '\0' && i + 1 < sizeof g_tag; ++i) {
        // The tag is part of a file name in the current folder.
        g_tag[i] = tag[i] == '/' ? '_' : tag[i];
    }
    g_tag[i] = '\0';

    const time_t now = ::time(nullptr);
    tm local{};
    if (::localtime_r(&now, &local) != nullptr) {
        g_utcOffsetSeconds = local.tm_gmtoff;
    }

    // Load libgcc's unwinder now: its first use allocates.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // The alternate stack belongs to the calling thread (a stack overflow
    // there can still be reported). Each installing thread gets its own; the
    // first uses the static one, later ones a block kept for the process life.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        static std::atomic<bool> staticStackTaken{false};
        stack_t stack{};
        stack.ss_size = sizeof g_alternateStack;
        stack.ss_sp = staticStackTaken.exchange(true) ? new char[sizeof g_alternateStack] : g_alternateStack;
        ::sigaltstack(&stack, nullptr);
    }

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    const bool first = !g_installed.exchange(true);
    for (size_t n = 0; n < sizeof kSignals / sizeof kSignals[0]; ++n) {
        struct sigaction previous {};
        ::sigaction(kSignals[n], &action, &previous);
        if (first) {
            g_previous[n] = previous;
        }
    }
}

void removeCrashHandler() {
    if (!g_installed.exchange(false)) {
        return;
    }
    for (size_t n = 0; n < sizeof kSignals / sizeof kSignals[0]; ++n) {
        struct sigaction current {};
        ::sigaction(kSignals[n], &g_previous[n], &current);
        if (!isOurs(current)) {
            ::sigaction(kSignals[n], &current, nullptr);  // installed after ours: it stays
        }
    }
}

}  // namespace platform
