#include "platform/thread.h"

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <utility>

#include "platform/win32/Common.h"

// A thread that ends needs the loader lock, so a join from DllMain (a
// library's static destructors when the host unloads it) must not wait for the
// thread handle: it would wait forever. The thread signals an event of its own
// first, and signalling is its last act in this module: the start routine
// jumps to SetEvent (or CloseHandle for a detached thread), which returns
// straight into the system's thread start-up code. Once the event is set the
// module may be unloaded under the thread.
// A new thread needs the loader lock too before it runs any code of ours, so
// start returns only once the thread runs: a host that unloads the library
// right after a call that started threads never has the unload wait for a
// thread the loader lock keeps from starting.
namespace platform {

namespace win32 {

// Shared by the owner and the running thread; freed by the owner after the
// event was set, or by a detached thread itself.
struct Worker {
    HANDLE thread = nullptr;
    HANDLE finished = nullptr;  // manual-reset event the thread sets when its body is over
    HANDLE running = nullptr;   // set by the thread first, then closed by start
    DWORD id = 0;
    std::function<void()> body;
    std::atomic<bool> detached{false};
};

}  // namespace win32

struct Thread::State {
    win32::Worker* worker = nullptr;
};

}  // namespace platform

namespace {

std::atomic<platform::ThreadExceptionHook> g_exceptionHook{nullptr};

void report(const char* what) noexcept {
    if (const platform::ThreadExceptionHook hook = g_exceptionHook.load()) {
        try {
            hook(what);
        } catch (...) {  // the hook's own failure ends nothing either
        }
    }
}

}  // namespace

// Runs the body; returns the handle the start routine passes to SetEvent, or
// that handle with bit 0 set when nobody waits any more and it is only to be closed.
extern "C" uintptr_t orvaneRunThreadBody(void* parameter) {
    auto* state = static_cast<platform::win32::Worker*>(parameter);
    SetEvent(state->running);
    // No exception leaves a thread: it would end the process.
    try {
        state->body();
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown exception");
    }
    state->body = nullptr;  // the body's captures die on its own thread, as with std::thread
    const uintptr_t finished = reinterpret_cast<uintptr_t>(state->finished);
    if (state->detached.load()) {
        delete state;
        return finished | 1u;
    }
    return finished;
}

extern "C" DWORD WINAPI orvaneThreadStart(void*);
asm(R"(
    .text
    .p2align 4
    .def orvaneThreadStart; .scl 3; .type 32; .endef
orvaneThreadStart:
    .seh_proc orvaneThreadStart
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    call orvaneRunThreadBody
    addq $40, %rsp
    movq %rax, %rcx
    btrq $0, %rcx
    jc 1f
    jmp *__imp_SetEvent(%rip)
1:
    jmp *__imp_CloseHandle(%rip)
    .seh_endproc
)");

namespace platform {

namespace {

using win32::Worker;

bool isCurrent(const Worker* worker) { return worker != nullptr && worker->id == GetCurrentThreadId(); }

// Frees what the owner holds of a thread whose event was set (or, at process
// exit, of a thread the system ended).
void release(Worker* worker) {
    CloseHandle(worker->finished);
    CloseHandle(worker->thread);
    delete worker;
}

}  // namespace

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
        if (isCurrent(m_state->worker) || !joinFor(0)) {
            return false;
        }
    }
    std::unique_ptr<State> state;
    auto worker = std::make_unique<Worker>();
    try {
        state = std::make_unique<State>();
        worker->body = std::move(body);
    } catch (const std::exception&) {
        return false;
    }
    worker->finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker->running = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (worker->finished != nullptr && worker->running != nullptr) {
        worker->thread = CreateThread(nullptr, 0, orvaneThreadStart, worker.get(), CREATE_SUSPENDED, &worker->id);
    }
    if (worker->thread == nullptr) {
        for (HANDLE event : {worker->finished, worker->running}) {
            if (event != nullptr) {
                CloseHandle(event);
            }
        }
        return false;
    }
    state->worker = worker.release();
    m_state = std::move(state);
    ResumeThread(m_state->worker->thread);
    WaitForSingleObject(m_state->worker->running, INFINITE);
    CloseHandle(m_state->worker->running);
    m_state->worker->running = nullptr;
    return true;
}

void Thread::join() {
    if (!joinable()) {
        return;
    }
    Worker* worker = m_state->worker;
    m_state.reset();
    if (isCurrent(worker)) {
        // Called from the thread itself: it finishes on its own and frees the worker.
        CloseHandle(worker->thread);
        worker->thread = nullptr;
        worker->detached = true;
        return;
    }
    // At process exit the system has ended every other thread already; none
    // sets its event any more.
    if (!win32::processExiting()) {
        WaitForSingleObject(worker->finished, INFINITE);
    }
    release(worker);
}

bool Thread::joinFor(uint32_t timeoutMs) {
    if (!joinable()) {
        return true;
    }
    Worker* worker = m_state->worker;
    if (isCurrent(worker)) {
        return false;
    }
    const DWORD wait = timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs;
    if (!win32::processExiting() && WaitForSingleObject(worker->finished, wait) != WAIT_OBJECT_0) {
        return false;
    }
    m_state.reset();
    release(worker);
    return true;
}

bool Thread::joinable() const { return m_state != nullptr; }

void setThreadExceptionHook(ThreadExceptionHook hook) { g_exceptionHook.store(hook); }

void sleepMs(uint32_t ms) { Sleep(ms == INFINITE ? INFINITE - 1 : ms); }

uint32_t currentThreadId() { return GetCurrentThreadId(); }

uint32_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace platform
