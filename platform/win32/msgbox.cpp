#include "platform/msgbox.h"

#include <windows.h>

#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
std::function<void(const text::WideString&, const text::WideString&)> g_capture;

std::wstring toWide(const text::WideString& text) { return std::wstring(text.begin(), text.end()); }

void writeToStandardError(const std::string& line) {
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

}  // namespace

void messageBox(const text::WideString& title, const text::WideString& message) {
    std::function<void(const std::string&)> sink;
    std::function<void(const text::WideString&, const text::WideString&)> capture;
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        sink = g_sink;
        capture = g_capture;
    }
    if (capture) {
        capture(title, message);
        return;
    }
    // The run log keeps the text whatever the operator does with the box.
    if (sink) {
        sink(text::wideToUtf8(title) + ": " + text::wideToUtf8(message));
    }
    // Modal over whatever window the operator works in. Without a desktop to
    // show it on (a service, a session without one) the box fails at once (0,
    // or -1 from Wine without a display): the text then goes to standard
    // error, as on a system without boxes.
    if (MessageBoxW(GetForegroundWindow(), toWide(message).c_str(), toWide(title).c_str(),
                    MB_OK | MB_ICONWARNING | MB_SETFOREGROUND) <= 0) {
        writeToStandardError(text::wideToUtf8(title) + ": " + text::wideToUtf8(message) + "\n");
    }
}

void setMessageBoxSink(std::function<void(const std::string& utf8Line)> sink) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_sink = std::move(sink);
}

void setMessageBoxCapture(std::function<void(const text::WideString& title, const text::WideString& message)> capture) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_capture = std::move(capture);
}

}  // namespace platform
