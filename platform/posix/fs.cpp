#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace platform::fs {

namespace {

bool writeAll(int fd, std::string_view data) {
    const char* at = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, at, left);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        at += wrote;
        left -= static_cast<size_t>(wrote);
    }
    return true;
}

bool writeNew(const std::string& path, std::string_view data, int flags, bool sync, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, data);
    if (ok && mode != 0644) {
        ok = ::fchmod(fd, mode) == 0;  // the umask must not strip an execute bit
    }
    if (ok && sync) {
        ok = ::fsync(fd) == 0;
    }
    return ::close(fd) == 0 && ok;
}

// A new file beside the target, renamed over it: a reader (or a process that
// has the old file mapped) never sees a half-written file.
bool replaceFile(const std::string& path, std::string_view data, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    if (!writeNew(temporary, data, O_TRUNC | O_EXCL, true, mode)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself survives a power cut only once the folder is flushed.
    const size_t cut = path.find_last_of('/');
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

struct Listing {
    std::string folder;
    std::string filter;  // empty: every entry
};

// "folder//*.*", "folder/*", "folder\\*.*" -> every entry of "folder" ("*.*"
// matches names without a dot too, as it does on Windows); "folder/*.dat"
// filters; a plain folder lists everything.
Listing parseListing(const std::string& pattern) {
    const size_t cut = pattern.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (last.find_first_of("*?") == std::string::npos) {
        return {pattern, {}};
    }
    Listing listing{".", last == "*" || last == "*.*" ? std::string() : last};
    if (cut != std::string::npos) {
        // "folder//*.*": the doubled separator belongs to no name.
        size_t end = cut;
        while (end > 0 && (pattern[end - 1] == '/' || pattern[end - 1] == '\\')) {
            --end;
        }
        listing.folder.assign(pattern, 0, end == 0 ? 1 : end);  // "/*" is the root
    }
    return listing;
}

}  // namespace

std::string nativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    return native;
}

bool exists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(nativePath(path).c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(nativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createDirectory(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (::mkdir(nativePath(path).c_str(), 0755) == 0) {
        return true;
    }
    return errno == EEXIST && isDirectory(path);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (isDirectory(path)) {
        return true;
    }
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
        const std::string prefix = path.substr(0, at);
        if (!prefix.empty() && prefix.back() != '/' && !isDirectory(prefix) && !createDirectory(prefix)) {
            return false;
        }
    }
    return createDirectory(path);
}

std::vector<std::string> listDirectory(const std::string& folderOrPattern) {
    std::vector<std::string> names;
    const Listing listing = parseListing(folderOrPattern);
    DIR* dir = ::opendir(listing.folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." &&
            (listing.filter.empty() || ::fnmatch(listing.filter.c_str(), name.c_str(), 0) == 0)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

std::string canonicalPath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    char resolved[PATH_MAX];
    return ::realpath(nativePath(path).c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return !first.empty() && !second.empty() && ::stat(nativePath(first).c_str(), &a) == 0 &&
           ::stat(nativePath(second).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int64_t fileSize(const std::string& path) {
    // One call, no open: the run log asks before every line.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
}

namespace {

// Reads fd to its end and closes it; nullopt on a read error or when there is
// more than maxBytes (it never reads more than one byte past that).
std::optional<std::string> readToEnd(int fd, size_t sizeHint, size_t maxBytes) {
    maxBytes = std::min<size_t>(maxBytes, SIZE_MAX - 1);
    // One byte more than expected tells a file that grew, or one past the limit.
    std::string content(std::min(sizeHint, maxBytes) + 1, '\0');
    size_t have = 0;
    for (;;) {
        if (have == content.size()) {
            if (content.size() > maxBytes) {
                ::close(fd);
                return std::nullopt;
            }
            content.resize(std::min(maxBytes + 1, std::max<size_t>(content.size() * 2, 65536)));
        }
        const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    content.resize(have);
    return content;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return readToEnd(fd, info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0, SIZE_MAX);
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    // Non-blocking, so that opening a pipe without a writer returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    return readToEnd(fd, static_cast<size_t>(info.st_size), maxBytes);
}

bool writeFileAtomic(const std::string& path, std::string_view data) {
    // A replaced file keeps its permissions.
    struct stat info {};
    const mode_t mode = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? (info.st_mode & 0777) : 0644;
    return replaceFile(path, data, mode);
}

bool writeFile(const std::string& path, std::string_view data) { return writeNew(path, data, O_TRUNC, false); }

bool appendToFile(const std::string& path, std::string_view data) { return writeNew(path, data, O_APPEND, false); }

bool AppendFile::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    m_handle = fd;
    return fd >= 0;
}

int64_t AppendFile::size() const {
    struct stat info {};
    if (m_handle < 0 || ::fstat(static_cast<int>(m_handle), &info) != 0) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

bool AppendFile::write(std::string_view data) { return m_handle >= 0 && writeAll(static_cast<int>(m_handle), data); }

void AppendFile::close() {
    if (m_handle >= 0) {
        ::close(static_cast<int>(m_handle));
    }
    m_handle = -1;
}

bool appendFromCrashHandler(const char* path, const char* data, size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = writeAll(fd, std::string_view(data, size));
    return ::close(fd) == 0 && ok;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || ((errno == EISDIR || errno == EPERM) && ::rmdir(path.c_str()) == 0);
}

bool copyFile(const std::string& from, const std::string& to) {
    struct stat info {};
    if (::stat(from.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    const std::optional<std::string> content = readFile(from);
    if (!content) {
        return false;
    }
    return replaceFile(to, *content, info.st_mode & 0777);
}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) {
        return {};
    }
    return buffer;
}

bool setCurrentDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace platform::fs
