#include "platform/thread.h"

#include <cxxabi.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace platform {

// The "finished" flag lives in a block shared with the running body, so a
// detached thread can still finish safely after its owner is gone.
struct Finish {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

std::atomic<ThreadExceptionHook> g_exceptionHook{nullptr};

void report(const char* what) noexcept {
    if (const ThreadExceptionHook hook = g_exceptionHook.load()) {
        try {
            hook(what);
        } catch (...) {  // the hook's own failure ends nothing either
        }
    }
}

// Runs a thread's body; whatever it throws ends here, except the unwind by
// which the runtime ends a thread (pthread_exit, or an interpreter ending a
// thread that comes back into it at process exit): swallowed, it aborts the
// process ("exception not rethrown"), so it goes on to end the thread.
void runGuarded(const std::function<void()>& body) {
    try {
        body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown exception");
    }
}

// Marks the thread finished however it ends, so that a join returns also
// after the runtime ended the thread.
class FinishOnExit {
public:
    explicit FinishOnExit(Finish& finish) : m_finish(finish) {}
    ~FinishOnExit() {
        std::lock_guard<std::mutex> guard(m_finish.mutex);
        m_finish.done = true;
        m_finish.ended.notify_all();
    }
    FinishOnExit(const FinishOnExit&) = delete;
    FinishOnExit& operator=(const FinishOnExit&) = delete;

private:
    Finish& m_finish;
};

}  // namespace

struct Thread::State {
    std::thread thread;
    std::shared_ptr<Finish> finish;
};

Thread::Thread() = default;

Thread::~Thread() { join(); }

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        m_state = std::move(other.m_state);
    }
    return *this;
}

bool Thread::start(std::function<void()> body) {
    if (!body) {
        return false;
    }
    if (joinable()) {
        // A body that has already returned is joined so the object can run the next one.
        if (m_state->thread.get_id() == std::this_thread::get_id() || !joinFor(0)) {
            return false;
        }
    }
    std::unique_ptr<State> state;
    try {
        state = std::make_unique<State>();
        state->finish = std::make_shared<Finish>();
        state->thread = std::thread([finish = state->finish, body = std::move(body)]() {
            const FinishOnExit finished(*finish);
            runGuarded(body);
        });
    } catch (const std::exception&) {  // std::system_error: no thread for us; std::bad_alloc
        return false;
    }
    m_state = std::move(state);
    return true;
}

void Thread::join() {
    if (!joinable()) {
        return;
    }
    if (m_state->thread.get_id() == std::this_thread::get_id()) {
        m_state->thread.detach();
    } else {
        m_state->thread.join();
    }
    m_state.reset();
}

bool Thread::joinFor(uint32_t timeoutMs) {
    if (!joinable()) {
        return true;
    }
    if (m_state->thread.get_id() == std::this_thread::get_id()) {
        return false;
    }
    {
        std::unique_lock<std::mutex> guard(m_state->finish->mutex);
        Finish& finish = *m_state->finish;
        if (!finish.ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return finish.done; })) {
            return false;
        }
    }
    m_state->thread.join();
    m_state.reset();
    return true;
}

bool Thread::joinable() const { return m_state && m_state->thread.joinable(); }

void setThreadExceptionHook(ThreadExceptionHook hook) { g_exceptionHook.store(hook); }

void sleepMs(uint32_t ms) {
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

uint32_t currentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t currentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
