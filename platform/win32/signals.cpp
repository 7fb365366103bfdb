#include "platform/signals.h"

#include <windows.h>

#include <atomic>

// Ctrl+C, Ctrl+Break and the closing of the console window.
namespace platform {

namespace {

std::atomic<bool> g_requested{false};
HANDLE g_event = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            g_requested = true;
            SetEvent(g_event);
            if (event == CTRL_CLOSE_EVENT) {
                // The system ends the process when this returns: give the
                // program a moment to finish its summary.
                Sleep(2000);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void watchTerminationSignals() {
    static const bool installed = [] {
        g_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(onConsoleControl, TRUE);
        return true;
    }();
    (void)installed;
}

bool terminationRequested() { return g_requested.load(); }

bool waitForTerminationSignal(uint32_t timeoutMs) {
    watchTerminationSignals();
    if (g_requested.load()) {
        return true;
    }
    if (g_event == nullptr) {
        Sleep(timeoutMs);
    } else {
        WaitForSingleObject(g_event, timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs);
    }
    return g_requested.load();
}

}  // namespace platform
