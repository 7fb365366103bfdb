#include "platform/resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Entries of a /proc folder that visit accepts ("." and ".." left out);
// skipOwn leaves out the handle the listing itself holds.
template <typename Visit>
int64_t countEntries(const char* folder, bool skipOwn, Visit visit) {
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    // An open directory is itself a descriptor, so a walk of the fd folder meets its own number,
    // say 5, as an entry named "5".
    const std::string own = std::to_string(::dirfd(dir));
    int64_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (skipOwn && name == own)) {
            continue;
        }
        count += visit(name) ? 1 : 0;
    }
    ::closedir(dir);
    return count;
}

bool isSocket(const std::string& fdName) {
    const std::string link = "/proc/self/fd/" + fdName;
    char target[64] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it. A
    // descriptor closed meanwhile gives -1 and is not counted.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 && std::strncmp(target, "socket:", 7) == 0;
}

}  // namespace

ResourceCounts currentResourceCounts() {
    ResourceCounts counts;
    const auto any = [](const std::string&) { return true; };
    counts.threads = countEntries("/proc/self/task", false, any);
    counts.handles = countEntries("/proc/self/fd", true, any);
    counts.sockets = countEntries("/proc/self/fd", true, isSocket);
    const struct mallinfo2 info = ::mallinfo2();
    counts.heapBytesInUse = static_cast<int64_t>(info.uordblks + info.hblkhd);
    // A new key is the lowest free one.
    pthread_key_t key{};
    if (::pthread_key_create(&key, nullptr) == 0) {
        counts.tlsSlots = static_cast<int64_t>(key);
        ::pthread_key_delete(key);
    }
    return counts;
}

std::vector<ThreadCpu> threadCpuTimes() {
    std::vector<ThreadCpu> threads;
    countEntries("/proc/self/task", false, [&threads](const std::string& name) {
        ThreadCpu t;
        t.threadId = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
        // schedstat starts with the run time in nanoseconds.
        const std::string path = "/proc/self/task/" + name + "/schedstat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A thread that ended after it was listed stays in the result, with a time of 0.
        if (fd >= 0) {
            char text[128] = {};
            if (::read(fd, text, sizeof text - 1) > 0) t.cpuNanoseconds = std::strtoull(text, nullptr, 10);
            ::close(fd);
        }
        threads.push_back(t);
        return true;
    });
    return threads;
}

}  // namespace platform
