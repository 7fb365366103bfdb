#pragma once
// Locks behave like the critical sections the library was designed for:
// re-entrant for the thread that holds them. They meet BasicLockable, so
// std::lock_guard / std::unique_lock / std::scoped_lock apply; LockGuard and
// UniqueLock below are the same made visible to the thread-safety analysis.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("lock") RecursiveLock {
public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    void lock() ACQUIRE();
    void unlock() RELEASE();
    bool try_lock() TRY_ACQUIRE(true);

private:
    // The system's lock lives inside the object: a lock allocates nothing, so
    // one in static storage leaves no heap block behind when a library unloads.
    struct Impl;
    Impl& impl();
    alignas(std::max_align_t) unsigned char m_storage[64];
};

// Holds the lock for its scope.
class SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(RecursiveLock& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~LockGuard() RELEASE() { m_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    RecursiveLock& m_lock;
};

// Holds the lock from its construction until unlock() or its scope's end.
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(RecursiveLock& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~UniqueLock() RELEASE() {
        if (m_bOwned) m_lock.unlock();
    }
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;
    void unlock() RELEASE() {
        m_lock.unlock();
        m_bOwned = false;
    }
    void lock() ACQUIRE() {
        m_lock.lock();
        m_bOwned = true;
    }

private:
    RecursiveLock& m_lock;
    bool m_bOwned = true;
};

// A manual- or auto-reset event with timed waits.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void set();
    void reset();
    // true when the event was set within timeoutMs (an auto-reset event is then cleared).
    bool wait(uint32_t timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
