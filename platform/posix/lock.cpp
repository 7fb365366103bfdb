#include "platform/lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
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

// The event is one futex word: 1 set, 0 clear. A waiter sleeps only while the
// word still reads 0, so a set() between its check and its sleep is never
// missed, and a wait costs one system call, as a plain sleep does.
struct Event::Impl {
    std::atomic<uint32_t> state;
    bool manualReset;

    uint32_t* word() { return reinterpret_cast<uint32_t*>(&state); }
    // Takes the event when it is set (clearing an auto-reset one).
    bool take() {
        if (manualReset) {
            return state.load() == 1;
        }
        uint32_t expected = 1;
        return state.compare_exchange_strong(expected, 0);
    }
};
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

Event::Event(bool manualReset, bool initiallySet) : m_impl(std::make_unique<Impl>()) {
    m_impl->state = initiallySet ? 1 : 0;
    m_impl->manualReset = manualReset;
}

Event::~Event() = default;

// Touches nothing of the event after the store but its address: a waiter may
// return and destroy the event as soon as it sees the word set.
void Event::set() {
    uint32_t* const word = m_impl->word();
    const int wake = m_impl->manualReset ? INT_MAX : 1;
    m_impl->state.store(1);
    ::syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, wake, nullptr, nullptr, 0);
}

void Event::reset() { m_impl->state.store(0); }

bool Event::wait(uint32_t timeoutMs) {
    Impl& event = *m_impl;
    if (event.take()) {
        return true;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    for (;;) {
        // An absolute deadline: a signal or a spurious wake-up does not stretch the wait.
        const long rc = ::syscall(SYS_futex, event.word(), FUTEX_WAIT_BITSET_PRIVATE, 0u, &deadline, nullptr,
                                  FUTEX_BITSET_MATCH_ANY);
        const int error = errno;
        if (event.take()) {
            return true;
        }
        if (rc != 0 && error == ETIMEDOUT) {
            return false;
        }
    }
}

}  // namespace platform
