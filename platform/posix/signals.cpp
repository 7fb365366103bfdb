/*
 * Turns SIGINT and SIGTERM into a flag that the program polls. The handler only stores the signal
 * number, and nothing here clears it, so once a signal has arrived each later check and wait
 * reports it at once.
 */
#include "platform/signals.h"

#include <signal.h>
#include <time.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free flag");

extern "C" void onTerminationSignal(int sig) { g_signal.store(sig); }

}  // namespace

void watchTerminationSignals() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        return true;
    }();
    (void)installed;
}

bool terminationRequested() { return g_signal.load() != 0; }

bool waitForTerminationSignal(uint32_t timeoutMs) {
    watchTerminationSignals();
    // Short naps keep the reaction quick without a pipe or a blocked signal mask.
    constexpr uint32_t kStepMs = 10;
    uint32_t waited = 0;
    // The flag is tested before the timeout, so a timeout of 0 still reports an earlier signal.
    while (!terminationRequested()) {
        if (waited >= timeoutMs) return false;
        // The last nap is cut to what is left: a timeout of 25 makes naps of 10, 10 and 5.
        const uint32_t step = timeoutMs - waited < kStepMs ? timeoutMs - waited : kStepMs;
        const timespec nap{0, static_cast<long>(step) * 1000000L};
        nanosleep(&nap, nullptr);
        waited += step;
    }
    return true;
}

}  // namespace platform
