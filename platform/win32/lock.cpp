#include "platform/lock.h"

#include <windows.h>

#include <new>

namespace platform {

struct RecursiveLock::Impl {
    CRITICAL_SECTION section;
};

RecursiveLock::RecursiveLock() {
    static_assert(sizeof(Impl) <= sizeof m_storage && alignof(Impl) <= alignof(std::max_align_t));
    // Without the debug block the system would put on the heap: a lock a
    // library keeps until the process ends is never deleted, and each load
    // of the library would leave one such block behind.
    InitializeCriticalSectionEx(&(new (m_storage) Impl())->section, 0, CRITICAL_SECTION_NO_DEBUG_INFO);
}
RecursiveLock::~RecursiveLock() {
    DeleteCriticalSection(&impl().section);
    impl().~Impl();
}
RecursiveLock::Impl& RecursiveLock::impl() { return *std::launder(reinterpret_cast<Impl*>(m_storage)); }
void RecursiveLock::lock() { EnterCriticalSection(&impl().section); }
void RecursiveLock::unlock() { LeaveCriticalSection(&impl().section); }
bool RecursiveLock::try_lock() { return TryEnterCriticalSection(&impl().section) != FALSE; }

struct Event::Impl {
    HANDLE handle = nullptr;
};

Event::Event(bool manualReset, bool initiallySet) : m_impl(std::make_unique<Impl>()) {
    // An auto-reset event releases one waiter per set and clears itself; a manual one stays set
    // until reset.
    m_impl->handle = CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr);
    if (m_impl->handle == nullptr) throw std::bad_alloc();
}

Event::~Event() { CloseHandle(m_impl->handle); }
void Event::set() { SetEvent(m_impl->handle); }
void Event::reset() { ResetEvent(m_impl->handle); }
bool Event::wait(uint32_t timeoutMs) {
    // INFINITE is 0xFFFFFFFF: a caller's longest finite wait stays finite.
    const DWORD wait = timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs;
    // A timeout and a failed wait both give false.
    return WaitForSingleObject(m_impl->handle, wait) == WAIT_OBJECT_0;
}

}  // namespace platform
