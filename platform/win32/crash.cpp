#include "platform/crash.h"

#include <windows.h>
// dbghelp.h after windows.h
#include <dbghelp.h>

#include <atomic>
#include <csignal>
#include <cwchar>

// The unhandled-exception filter writes a minidump through MiniDumpWriteDump,
// loaded by name from DbgHelp.dll at the time of the crash.
namespace platform {

namespace {

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

wchar_t g_tag[96] = L"crash";
std::atomic<DWORD> g_dumpingThread{0};
std::atomic<bool> g_dumpDone{false};
std::atomic<CrashHook> g_crashHook{nullptr};

void writeDump(EXCEPTION_POINTERS* info) {
    HMODULE dbghelp = LoadLibraryW(L"DbgHelp.dll");
    if (dbghelp == nullptr) {
        return;
    }
    auto writeMiniDump =
        reinterpret_cast<MiniDumpWriteDumpFn>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
    if (writeMiniDump == nullptr) {
        FreeLibrary(dbghelp);
        return;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t name[MAX_PATH];
    swprintf(name, MAX_PATH, L"%ls-%04d%02d%02d-%02d%02d%02d-%ld-%ld.dmp", g_tag, now.wYear, now.wMonth, now.wDay,
             now.wHour, now.wMinute, now.wSecond, static_cast<long>(GetCurrentProcessId()),
             static_cast<long>(GetCurrentThreadId()));
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OutputDebugStringW(name);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION exception{};
        exception.ThreadId = GetCurrentThreadId();
        exception.ExceptionPointers = info;
        exception.ClientPointers = FALSE;  // the pointers belong to this very process
        writeMiniDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithDataSegs,
                      info != nullptr ? &exception : nullptr, nullptr, nullptr);
        CloseHandle(file);
    }
    FreeLibrary(dbghelp);
}

void runCrashHook() {
    if (const CrashHook hook = g_crashHook.load()) {
        hook();
    }
}

// One dump per process; a second faulting thread waits (a while) for it.
void dumpOnce(EXCEPTION_POINTERS* info) {
    DWORD expected = 0;
    const DWORD self = GetCurrentThreadId();
    if (g_dumpingThread.compare_exchange_strong(expected, self)) {
        runCrashHook();
        writeDump(info);
        g_dumpDone = true;
    } else if (expected != self) {
        for (int i = 0; i < 1000 && !g_dumpDone; ++i) {
            Sleep(10);
        }
    }
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    if (IsDebuggerPresent()) {
        runCrashHook();
        return EXCEPTION_CONTINUE_SEARCH;
    }
    dumpOnce(info);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (and std::terminate) end the process without an exception: the
// dump is written without exception information.
extern "C" void onAbort(int) {
    if (IsDebuggerPresent()) {
        runCrashHook();
    } else {
        dumpOnce(nullptr);
    }
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

}  // namespace

namespace {

using AbortHandler = void (*)(int);

// What was in force before our first install; valid while g_installed.
std::atomic<bool> g_installed{false};
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
AbortHandler g_previousAbort = SIG_DFL;

// A library unloaded without its own removal (no UninitDevice) removes the handler here.
struct RemovedAtUnload {
    ~RemovedAtUnload() { removeCrashHandler(); }
} g_removedAtUnload;

}  // namespace

void setCrashHook(CrashHook hook) { g_crashHook.store(hook); }

void installCrashHandler(const char* versionTag) {
    const char* tag = versionTag != nullptr && versionTag[0] != '\0' ? versionTag : "crash";
    size_t i = 0;
    for (; tag[i] != '\0' && i + 1 < sizeof g_tag / sizeof g_tag[0]; ++i) {
        const char c = tag[i];
        // The tag is part of a file name in the current folder.
        g_tag[i] = c == '/' || c == '\\' || c == ':' ? L'_' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    g_tag[i] = L'\0';
    const LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    const AbortHandler previousAbort = std::signal(SIGABRT, onAbort);
    if (!g_installed.exchange(true)) {
        g_previousFilter = previousFilter;
        g_previousAbort = previousAbort == SIG_ERR ? SIG_DFL : previousAbort;
    }
}

void removeCrashHandler() {
    if (!g_installed.exchange(false)) {
        return;
    }
    const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(g_previousFilter);
    if (current != onUnhandledException) {
        SetUnhandledExceptionFilter(current);  // installed after ours: it stays
    }
    const AbortHandler currentAbort = std::signal(SIGABRT, g_previousAbort);
    if (currentAbort != onAbort && currentAbort != SIG_ERR) {
        std::signal(SIGABRT, currentAbort);
    }
}

}  // namespace platform
