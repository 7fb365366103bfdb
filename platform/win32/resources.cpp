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
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) {
        counts.handles = handles;
    } else if (HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        // Entries are four apart, and a new handle takes the first free one.
        counts.handles = static_cast<int64_t>(reinterpret_cast<uintptr_t>(probe) / 4);
        CloseHandle(probe);
    }
    HANDLE heaps[256];
    const DWORD heapCount = GetProcessHeaps(256, heaps);
    if (heapCount > 0 && heapCount <= 256) {
        int64_t inUse = 0;
        for (DWORD i = 0; i < heapCount; ++i) {
            if (!HeapLock(heaps[i])) {
                continue;
            }
            PROCESS_HEAP_ENTRY entry{};
            while (HeapWalk(heaps[i], &entry)) {
                if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                    inUse += static_cast<int64_t>(entry.cbData);
                }
            }
            HeapUnlock(heaps[i]);
        }
        counts.heapBytesInUse = inUse;
    }
    // A new slot is the lowest free one.
    const DWORD slot = TlsAlloc();
    if (slot != TLS_OUT_OF_INDEXES) {
        counts.tlsSlots = slot;
        TlsFree(slot);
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
