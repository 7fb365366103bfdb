/*
 * Answers questions about the running process: which file an address or the program itself was
 * loaded from, and whether a tracer is attached. Lookups that fail give an empty string or false,
 * so callers must check for an empty path.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

namespace platform {

std::string modulePathOf(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    if (addressInModule == nullptr ||
        dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    // The main program has no name of its own in the link map (dladdr then
    // reports argv[0], which may be relative to a folder left long ago).
    if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) {
        return executablePath();
    }
    // Without a link map entry, the name dladdr1 filled in is the fallback.
    const char* name = map != nullptr ? map->l_name : info.dli_fname;
    if (name == nullptr || name[0] == '\0') {
        return {};
    }
    char resolved[PATH_MAX];
    // If the path cannot be resolved, for example because the file was removed after loading, the
    // loader's name is returned unchanged.
    return realpath(name, resolved) != nullptr ? std::string(resolved) : std::string(name);
}

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    // readlink adds no terminating zero, so the length must be passed on.
    return std::string(buffer, static_cast<size_t>(length));
}

std::string folderOf(const std::string& path) {
    // "/opt/app/run" gives "/opt/app"; both "run" and "/run" give an empty string.
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        return {};
    }
    return path.substr(0, cut);
}

bool debuggerAttached() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::string status;
    char chunk[1024];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        status.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    const size_t at = status.find("TracerPid:");
    if (at == std::string::npos) {
        return false;
    }
    // atoi skips the tab after the colon; the kernel reports 0 when nothing traces the process.
    return atoi(status.c_str() + at + std::strlen("TracerPid:")) != 0;
}

bool processExiting() { return false; }

const char* pathSeparator() { return "/"; }

}  // namespace platform
