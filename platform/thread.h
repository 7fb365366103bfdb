#pragma once
// Threads with cooperative stop: a thread is never killed, its owner asks it to
// leave (through its own std::atomic flag) and joins it.
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Thread {
public:
    Thread();
    ~Thread();  // joins a thread that is still joinable
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;  // joins the thread it replaces
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread; false when the system refuses a thread
    // (or this object already runs one). A body that has returned but was not
    // joined yet is joined first. Windows: returns once the new thread has
    // passed the system's thread start-up (it takes the loader lock), so a
    // library unloaded after the call never waits for a thread held there;
    // hence never call it under the loader lock.
    bool start(std::function<void()> body);
    // Waits for the thread to end; a no-op when none runs or when called from
    // the thread itself (which then is detached so it can finish).
    void join();
    // Waits at most timeoutMs for the thread to end; true when it ended and was joined.
    bool joinFor(uint32_t timeoutMs);
    bool joinable() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Called on the ending thread when a body leaves by an exception; what is the
// exception's text ("unknown exception" for one that is no std::exception).
// The thread then ends as if its body had returned: no exception leaves a
// thread. Only the runtime's own unwind that ends a thread (POSIX: thread
// exit or cancellation) goes on, so the thread ends as the runtime asks.
using ThreadExceptionHook = void (*)(const char* what);
// Sets the hook for every thread started from now on (nullptr: none).
void setThreadExceptionHook(ThreadExceptionHook hook);

void sleepMs(uint32_t ms);
uint32_t currentThreadId();
uint32_t currentProcessId();

}  // namespace platform
