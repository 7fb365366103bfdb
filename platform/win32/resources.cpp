/*
 * Measures the process's own use of system resources: its thread and handle counts, and the CPU
 * time of each thread. Both queries walk the same thread listing, and whatever cannot be read is
 * left out instead of failing the call.
 */
#include "platform/resources.h"

#include <windows.h>
// tlhelp32.h after windows.h
#include <tlhelp32.h>

namespace platform {

namespace {

// Calls visit for every thread of this process; false when they cannot be listed.
template <typename Visit>
bool forEachThread(Visit visit) {
    // The snapshot holds the threads of the whole system whatever process id is passed, hence the
    // owner check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD self = GetCurrentProcessId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) {
            visit(entry.th32ThreadID);
        }
    }
    CloseHandle(snapshot);
    return true;
}

}  // namespace

ResourceCounts currentResourceCounts() {
    ResourceCounts counts;
    int64_t threads = 0;
    if (forEachThread([&](DWORD) { ++threads; })) {
        counts.threads = threads;
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) {
        counts.handles = handles;
    }
    return counts;
}

std::vector<ThreadCpu> threadCpuTimes() {
    std::vector<ThreadCpu> times;
    forEachThread([&](DWORD id) {
        // A thread may have ended since the snapshot; it is then skipped.
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (thread == nullptr) {
            return;
        }
        FILETIME created{}, exited{}, kernel{}, user{};
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
            auto ticks = [](const FILETIME& t) {
                return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
            };
            // FILETIME counts in units of 100 ns, so 30000 kernel and 20000 user ticks give
            // 5000000 ns.
            times.push_back({id, (ticks(kernel) + ticks(user)) * 100u});
        }
        CloseHandle(thread);
    });
    return times;
}

}  // namespace platform
