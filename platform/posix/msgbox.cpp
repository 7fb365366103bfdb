#include "platform/msgbox.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>

namespace platform {

namespace {

struct Registry {
    std::mutex mutex;
    std::function<void(const std::string&)> sink;
    std::function<void(const text::WideString&, const text::WideString&)> capture;
};

// Created on first use and never destroyed: a library's teardown at process
// exit may still show a box after the statics of this file would be gone. In
// static storage, so unloading a library that holds this file leaves no heap
// block behind.
Registry& registry() {
    alignas(Registry) static unsigned char s_storage[sizeof(Registry)];
    static Registry* const s_registry = new (s_storage) Registry();
    return *s_registry;
}

void writeToStandardError(const std::string& line) {
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t wrote = ::write(STDERR_FILENO, at, left);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return;
        }
        at += wrote;
        left -= static_cast<size_t>(wrote);
    }
}

}  // namespace

void messageBox(const text::WideString& title, const text::WideString& message, const std::atomic<bool>*) {
    std::function<void(const std::string&)> sink;
    std::function<void(const text::WideString&, const text::WideString&)> capture;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        sink = r.sink;
        capture = r.capture;
    }
    // Called outside the lock: a sink or capture may itself show a box.
    if (capture) {
        capture(title, message);
        return;
    }
    const std::string line = text::wideToUtf8(title) + ": " + text::wideToUtf8(message);
    writeToStandardError(line + "\n");
    if (sink) {
        sink(line);
    }
}

void setMessageBoxSink(std::function<void(const std::string& utf8Line)> sink) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.sink = std::move(sink);
}

void setMessageBoxCapture(std::function<void(const text::WideString& title, const text::WideString& message)> capture) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.capture = std::move(capture);
}

}  // namespace platform
