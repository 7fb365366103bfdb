#include "platform/lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

struct RecursiveLock::Impl {
    std::recursive_mutex mutex;
};

RecursiveLock::RecursiveLock() {
    static_assert(sizeof(Impl) <= sizeof m_storage && alignof(Impl) <= alignof(std::max_align_t));
    new (m_storage) Impl();
}
RecursiveLock::~RecursiveLock() { impl().~Impl(); }
RecursiveLock::Impl& RecursiveLock::impl() { return *std::launder(reinterpret_cast<Impl*>(m_storage)); }
void RecursiveLock::lock() { impl().mutex.lock(); }
void RecursiveLock::unlock() { impl().mutex.unlock(); }
bool RecursiveLock::try_lock() { return impl().mutex.try_lock(); }

struct Event::Impl {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset;
    bool set;
};

Event::Event(bool manualReset, bool initiallySet) : m_impl(std::make_unique<Impl>()) {
    m_impl->manualReset = manualReset;
    m_impl->set = initiallySet;
}

Event::~Event() = default;

void Event::set() {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->set = true;
    if (m_impl->manualReset) {
        m_impl->changed.notify_all();
    } else {
        m_impl->changed.notify_one();
    }
}

void Event::reset() {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->set = false;
}

bool Event::wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_impl->mutex);
    if (!m_impl->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_impl->set; })) {
        return false;
    }
    if (!m_impl->manualReset) {
        m_impl->set = false;
    }
    return true;
}

}  // namespace platform
