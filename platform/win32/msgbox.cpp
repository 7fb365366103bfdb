#include "platform/msgbox.h"

#include <windows.h>

#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;
std::function<void(const text::WideString&, const text::WideString&)> g_capture;

std::wstring toWide(const text::WideString& text) { return std::wstring(text.begin(), text.end()); }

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
    // Modal over whatever window the operator works in.
    MessageBoxW(GetForegroundWindow(), toWide(message).c_str(), toWide(title).c_str(),
                MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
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
