#include "platform/common/msgbox_backend.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

constexpr DWORD kStopCheckMs = 50;

// One box on a thread of its own. The thread starts in the system's
// MessageBoxIndirectW and runs no code of this module, so a library may be
// unloaded while its box is still up; the block it reads is on the process
// heap and outlives the library too.
struct BoxBlock {
    MSGBOXPARAMSW params;
    wchar_t text[1];  // caption, then message, each ending in 0
};

// Shows the box; the result of MessageBoxIndirectW (0 or -1: it could not be
// shown), or 1 when stopWaiting turned true first (the box is left to the operator).
int showOnItsOwnThread(const text::WideString& title, const text::WideString& message,
                       const std::atomic<bool>* stopWaiting) {
    const size_t chars = title.size() + 1 + message.size() + 1;
    auto* block = static_cast<BoxBlock*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(BoxBlock) + chars * sizeof(wchar_t)));
    if (block == nullptr) {
        return 0;
    }
    wchar_t* caption = block->text;
    std::copy(title.begin(), title.end(), caption);
    wchar_t* text = caption + title.size() + 1;
    std::copy(message.begin(), message.end(), text);
    block->params.cbSize = sizeof block->params;
    block->params.hwndOwner = GetForegroundWindow();  // modal over whatever window the operator works in
    block->params.lpszText = text;
    block->params.lpszCaption = caption;
    block->params.dwStyle = MB_OK | MB_ICONWARNING | MB_SETFOREGROUND;
    const auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(&MessageBoxIndirectW));
    HANDLE thread = CreateThread(nullptr, 0, start, &block->params, 0, nullptr);
    if (thread == nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
        return 0;
    }
    DWORD result = 0;
    while (WaitForSingleObject(thread, kStopCheckMs) == WAIT_TIMEOUT) {
        if (stopWaiting != nullptr && stopWaiting->load()) {
            CloseHandle(thread);
            return 1;
        }
    }
    GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    HeapFree(GetProcessHeap(), 0, block);
    return static_cast<int>(result);
}

}  // namespace

void detail::writeToStandardError(const std::string& line) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    const char* at = line.data();
    DWORD left = static_cast<DWORD>(line.size());
    DWORD wrote = 0;
    while (left > 0 && error != nullptr && error != INVALID_HANDLE_VALUE && WriteFile(error, at, left, &wrote, nullptr) &&
           wrote > 0) {
        at += wrote;
        left -= wrote;
    }
}

bool detail::showSystemMessageBox(const text::WideString& title, const text::WideString& message,
                                  const std::atomic<bool>* stopWaiting) {
    // Without a desktop to show it on (a service, a session without one) the
    // box fails at once (0, or -1 from Wine without a display).
    return showOnItsOwnThread(title, message, stopWaiting) > 0;
}

}  // namespace platform
