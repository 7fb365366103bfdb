#include "platform/msgbox.h"

#include <new>

#include "platform/common/msgbox_backend.h"
#include "platform/lock.h"

namespace platform {

namespace {

struct Registry {
    platform::RecursiveLock lock;
    std::function<void(const std::string&)> sink GUARDED_BY(lock);
    std::function<void(const text::WideString&, const text::WideString&)> capture GUARDED_BY(lock);
};

// Created on first use and never destroyed: the library owner's teardown (at
// unload or exit) joins a monitor that may still show a box after the statics
// of this file would be gone. In static storage, so an unloaded library leaves
// no heap block behind.
Registry& registry() {
    alignas(Registry) static unsigned char s_storage[sizeof(Registry)];
    static Registry* const s_registry = new (s_storage) Registry();
    return *s_registry;
}

}  // namespace

void messageBox(const text::WideString& title, const text::WideString& message,
                const std::atomic<bool>* stopWaiting) {
    std::function<void(const std::string&)> sink;
    std::function<void(const text::WideString&, const text::WideString&)> capture;
    {
        Registry& r = registry();
        const LockGuard guard(r.lock);
        sink = r.sink;
        capture = r.capture;
    }
    // Called outside the lock: a sink or capture may itself show a box.
    if (capture) {
        capture(title, message);
        return;
    }
    // The run log keeps the text whatever the operator does with the box.
    const std::string line = text::wideToUtf8(title) + ": " + text::wideToUtf8(message);
    if (sink) {
        sink(line);
    }
    if (!detail::showSystemMessageBox(title, message, stopWaiting)) {
        detail::writeToStandardError(line + "\n");
    }
}

void setMessageBoxSink(std::function<void(const std::string& utf8Line)> sink) {
    Registry& r = registry();
    const LockGuard guard(r.lock);
    r.sink = std::move(sink);
}

void setMessageBoxCapture(std::function<void(const text::WideString& title, const text::WideString& message)> capture) {
    Registry& r = registry();
    const LockGuard guard(r.lock);
    r.capture = std::move(capture);
}

}  // namespace platform
