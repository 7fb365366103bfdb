#pragma once
// What the running process holds, for leak checks of long runs.
#include <cstdint>
#include <vector>

namespace platform {

struct ResourceCounts {
    int64_t threads = -1;        // threads of this process
    int64_t sockets = -1;        // open sockets
    int64_t handles = -1;        // open files, sockets and other handles
    int64_t heapBytesInUse = -1; // bytes handed out by the heap and not yet freed
    int64_t tlsSlots = -1;       // thread-local slots (keys) taken below the first free one
};

// -1 in a field the system cannot tell. Windows: where the system gives no
// handle count (Wine), handles is the size of the handle table up to its first
// free entry, which a leak of handles makes grow as well.
ResourceCounts currentResourceCounts();

struct ThreadCpu {
    uint32_t threadId = 0;
    uint64_t cpuNanoseconds = 0;  // run time of the thread so far
};

// Every thread of this process with the CPU time it has used.
std::vector<ThreadCpu> threadCpuTimes();

}  // namespace platform
