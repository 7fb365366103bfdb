#pragma once
// Locks behave like the critical sections the library was designed for:
// re-entrant for the thread that holds them. They meet BasicLockable, so
// std::lock_guard / std::unique_lock / std::scoped_lock apply.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class RecursiveLock {
public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    void lock();
    void unlock();
    bool try_lock();

private:
    // The system's lock lives inside the object: a lock allocates nothing, so
    // one in static storage leaves no heap block behind when a library unloads.
    struct Impl;
    Impl& impl();
    alignas(std::max_align_t) unsigned char m_storage[64];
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
