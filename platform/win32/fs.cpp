/*
 * Implements the platform's file and folder calls on the wide Win32 API. A UTF-8 path is converted
 * to UTF-16 first, and a path that cannot be converted makes the call fail rather than reach the
 * system. Opening goes through openFile except in the crash path, and the writers share writeAll,
 * so sharing rules and partial writes are handled in one place. Whole-file work closes its handle
 * before it returns, while AppendFile keeps one open between calls. Failure is reported by the
 * return value (false, -1, an empty string or list, or no value), not by an exception of this
 * code.
 */
#include "platform/fs.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwctype>

#include "platform/win32/Common.h"

namespace platform::fs {

namespace {

using win32::toWidePath;

// Owns one handle and closes it when the scope ends, so early returns don't leak it. Copying is
// deleted because two owners would close the same handle twice.
class File {
public:
    explicit File(HANDLE handle) : m_handle(handle) {}
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Closing explicitly gives the writers the result of CloseHandle, which the destructor drops.
    // The handle is reset afterwards, so the destructor's second close does nothing and returns
    // true.
    bool close() {
        if (m_handle == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool ok = CloseHandle(m_handle) != FALSE;
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

// Others may read, write, rename or delete a file while it is open here. Leaving out the delete
// share would make another replaceFile on the same path fail for as long as the handle is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The caller owns the returned handle. Failure is INVALID_HANDLE_VALUE, not null, and a refused
// path sets the last error itself because no system call has run that would set it.
HANDLE openFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    std::wstring wide;
    if (path.empty() || !toWidePath(path, wide)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

bool writeAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes a 32-bit length, so larger data goes out in pieces of at most 0x40000000
        // bytes: 3 GiB takes three full writes. Casting the whole size instead would cut it off
        // above 4 GiB.
        const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
        DWORD wrote = 0;
        // A write that succeeds with 0 bytes counts as failure, since the loop would otherwise
        // never end.
        if (!WriteFile(file, data.data(), chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        data.remove_prefix(wrote);
    }
    return true;
}

// The disposition decides what happens to an existing file: CREATE_NEW fails on it, CREATE_ALWAYS
// empties it. A failed write leaves the partial file behind, and cleaning up is the caller's job.
bool writeNew(const std::string& path, std::string_view data, DWORD disposition, bool flush) {
    File file(openFile(path, GENERIC_WRITE, disposition));
    if (!file.valid()) {
        return false;
    }
    bool ok = writeAll(file.get(), data);
    if (ok && flush) {
        ok = FlushFileBuffers(file.get()) != FALSE;
    }
    // The close comes first in the condition so that it also runs after a failed write; success
    // needs both.
    return file.close() && ok;
}

// A new file beside the target, moved over it: a reader never sees a half-written file.
bool replaceFile(const std::string& path, std::string_view data) {
    static std::atomic<unsigned> counter{0};
    // The process id separates processes and the counter separates calls and threads within one,
    // as in "a.txt.tmp-1234-0". The file lies in the target's own folder because the move below is
    // not allowed to copy across volumes.
    const std::string temporary =
        path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1));
    std::wstring wideTemporary;
    std::wstring widePath;
    if (!toWidePath(temporary, wideTemporary) || !toWidePath(path, widePath)) {
        return false;
    }
    // The data is flushed to disk before the move, so the target's name doesn't come to point at
    // content that is still only in the cache.
    if (!writeNew(temporary, data, CREATE_NEW, true)) {
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    // When the move fails, the target keeps its old content and only the temporary file is
    // removed.
    if (!MoveFileExW(wideTemporary.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}

struct Listing {
    std::string folder;
    std::string filter;  // empty: every entry
};

// The same patterns as on every system: "folder//*.*", "folder/*" and a
// plain folder list everything; "folder/*.dat" filters.
Listing parseListing(const std::string& pattern) {
    const size_t cut = pattern.find_last_of("/\\");
    const std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    // Without a wildcard in the last part, the whole text is the folder: "data/maps" lists maps
    // and does not look for that name inside data.
    if (last.find_first_of("*?") == std::string::npos) {
        return {pattern, {}};
    }
    Listing listing{".", last == "*" || last == "*.*" ? std::string() : last};
    if (cut != std::string::npos) {
        size_t end = cut;
        while (end > 0 && (pattern[end - 1] == '/' || pattern[end - 1] == '\\')) {
            --end;
        }
        listing.folder.assign(pattern, 0, end == 0 ? 1 : end);
    }
    return listing;
}

// '*' and '?' against a name, case-blind as the file system is.
bool matches(std::wstring_view pattern, std::wstring_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t star = std::wstring_view::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == L'?' || std::towlower(pattern[p]) == std::towlower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so the rest of the pattern may only be stars, which match nothing: "a*"
    // fits "a", but "a?" does not.
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

DWORD attributesOf(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !toWidePath(path, wide)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(wide.c_str());
}

}  // namespace

std::string nativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '/') {
            c = '\\';
        }
    }
    return native;
}

// An entry whose attributes can't be read, for whatever reason, counts as absent.
bool exists(const std::string& path) { return attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool isDirectory(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createDirectory(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !toWidePath(path, wide)) {
        return false;
    }
    if (CreateDirectoryW(wide.c_str(), nullptr)) {
        return true;
    }
    // A folder that is already there counts as success, also when another thread or process has
    // just created it. The system may answer "access denied" instead of "already exists", for a
    // drive root for example, so isDirectory decides; a plain file of that name still gives false.
    const DWORD error = GetLastError();
    return (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) && isDirectory(path);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    if (isDirectory(path)) {
        return true;
    }
    // Skip the root: "C:\", "\\server\share\" or a leading separator.
    size_t start = 1;
    if (path.size() >= 2 && path[1] == ':') {
        start = 3;
    } else if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
        // In "\\server\share\a\b" the separators are found at 8 and 14, so start is 15 and the
        // first folder tried is "\\server\share\a". Server and share can't be created as folders.
        // If the share has no separator after it, the loop is skipped.
        const size_t server = path.find_first_of("/\\", 2);
        const size_t share = server == std::string::npos ? server : path.find_first_of("/\\", server + 1);
        start = share == std::string::npos ? path.size() : share + 1;
    }
    for (size_t at = path.find_first_of("/\\", start); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1)) {
        const std::string prefix = path.substr(0, at);
        // Doubled separators give prefixes that end in one, such as "a/" in "a//b"; they are
        // skipped because "a" was handled just before.
        if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\' && !isDirectory(prefix) &&
            !createDirectory(prefix)) {
            return false;
        }
    }
    return createDirectory(path);
}

// Returns bare names, folders included, in the order the system gives them. A folder that can't be
// read gives an empty list, the same as an empty folder.
std::vector<std::string> listDirectory(const std::string& folderOrPattern) {
    std::vector<std::string> names;
    const Listing listing = parseListing(folderOrPattern);
    std::wstring folder;
    std::wstring filter;
    if (!toWidePath(listing.folder, folder) || !win32::toWide(listing.filter, filter)) {
        return names;
    }
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    WIN32_FIND_DATAW entry{};
    // Asks for every entry and filters with matches, since the system's own wildcard matching
    // would also consider short 8.3 names.
    HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L".." && (filter.empty() || matches(filter, name))) {
            names.push_back(win32::fromWide(name));
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

int64_t fileSize(const std::string& path) {
    // Read from the folder entry, never by opening: a file another program
    // holds without sharing still has a size, and the run log asks before
    // every line.
    std::wstring wide;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() || !toWidePath(path, wide) || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return -1;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// Reads until the system reports 0 bytes, so the size only reserves memory and a file that grows
// or shrinks meanwhile is still read to its end. There is no upper limit; readRegularFile has one.
std::optional<std::string> readFile(const std::string& path) {
    if (isDirectory(path)) {
        return std::nullopt;
    }
    File file(openFile(path, GENERIC_READ, OPEN_EXISTING));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::string content;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        content.reserve(static_cast<size_t>(size.QuadPart));
    }
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        content.append(chunk, got);
    }
    return content;
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    // Opening a pipe or a device does not wait; only a disk file is read.
    File file(openFile(path, GENERIC_READ, OPEN_EXISTING));
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The second test keeps size + 1 below from wrapping to 0 where size_t has 32 bits.
    if (size > maxBytes || size >= SIZE_MAX) {
        return std::nullopt;
    }
    // One byte more than the size tells a file that grew since the check.
    std::string content(static_cast<size_t>(size) + 1, '\0');
    size_t have = 0;
    for (;;) {
        // A full buffer means that the file grew. With maxBytes 100 and a size of 60 the buffer
        // starts at 61, then becomes 101 rather than 122; if that fills too, the file is over the
        // limit and refused. A file of exactly 100 bytes leaves one byte free and passes.
        if (have == content.size()) {
            if (content.size() > maxBytes) {
                return std::nullopt;
            }
            content.resize(content.size() * 2 > maxBytes + 1 ? maxBytes + 1 : content.size() * 2);
        }
        const size_t want = content.size() - have;
        DWORD got = 0;
        if (!ReadFile(file.get(), content.data() + have, want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want),
                      &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        have += got;
    }
    content.resize(have);
    return content;
}

bool writeFileAtomic(const std::string& path, std::string_view data) { return replaceFile(path, data); }

// Empties the target first and writes in place, without a flush: a reader can see it half-written
// and a failure loses the old content. Use writeFileAtomic where that matters.
bool writeFile(const std::string& path, std::string_view data) { return writeNew(path, data, CREATE_ALWAYS, false); }

bool appendToFile(const std::string& path, std::string_view data) {
    // With append access alone, the system puts each write at the current end of the file, even
    // when others append to it at the same time.
    File file(openFile(path, FILE_APPEND_DATA, OPEN_ALWAYS));
    if (!file.valid()) {
        return false;
    }
    const bool ok = writeAll(file.get(), data);
    return file.close() && ok;
}

bool AppendFile::open(const std::string& path) {
    close();
    const HANDLE handle = openFile(path, FILE_APPEND_DATA, OPEN_ALWAYS);
    // The closed state is stored as -1, which the other methods test before they use the handle.
    m_handle = handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
    return m_handle != -1;
}

int64_t AppendFile::size() const {
    LARGE_INTEGER size{};
    if (m_handle == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(m_handle), &size)) {
        return -1;
    }
    return static_cast<int64_t>(size.QuadPart);
}

bool AppendFile::write(std::string_view data) {
    return m_handle != -1 && writeAll(reinterpret_cast<HANDLE>(m_handle), data);
}

void AppendFile::close() {
    if (m_handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
    m_handle = -1;
}

bool appendFromCrashHandler(const char* path, const char* data, size_t size) {
    // No heap: the path is converted into a buffer of its own.
    wchar_t wide[MAX_PATH];
    // Length -1 converts up to and including the terminating 0. A path that is invalid UTF-8 or
    // doesn't fit in MAX_PATH units gives 0 and is refused, not cut short.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, MAX_PATH);
    if (length <= 0) {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        if (wide[i] == L'/') wide[i] = L'\\';
    }
    const HANDLE file = CreateFileW(wide, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = writeAll(file, std::string_view(data, size));
    return CloseHandle(file) != FALSE && ok;
}

// Removes a file or an empty folder; RemoveDirectoryW refuses one that still has entries.
bool removeFile(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !toWidePath(path, wide)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return RemoveDirectoryW(wide.c_str()) != FALSE;
    }
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    }
    return DeleteFileW(wide.c_str()) != FALSE;
}

bool copyFile(const std::string& from, const std::string& to) {
    if (isDirectory(from)) {
        return false;
    }
    const std::optional<std::string> content = readFile(from);
    if (!content) {
        return false;
    }
    // The whole content is held in memory and then moved into place, so a failed copy leaves the
    // target as it was. Only the data is copied, not times or attributes.
    return replaceFile(to, *content);
}

std::string canonicalPath(const std::string& path) {
    std::wstring wide;
    if (path.empty() || !toWidePath(path, wide) || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    // The first call returns the size with the terminating 0, the second the length without it. A
    // length of needed or more means that the path grew in between, and the result is empty.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return {};
    }
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0) {
        full.erase(0, 4);
    }
    std::string result = win32::fromWide(full);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

bool sameFile(const std::string& first, const std::string& second) {
    auto identify = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks only for metadata, so a file that others hold without sharing can still be
        // identified. The backup flag is what lets CreateFileW open a folder.
        File file(openFile(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
        return file.valid() && GetFileInformationByHandle(file.get(), &info) != FALSE;
    };
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // Volume serial number and file index together identify a file, so two hard links or two
    // spellings of one path compare equal. If either can't be opened, the answer is false.
    return identify(first, a) && identify(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string currentDirectory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring buffer(needed, L'\0');
    // Another thread may change the folder between the two calls; a longer path then no longer
    // fits and gives an empty result.
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed) {
        return {};
    }
    buffer.resize(length);
    return win32::fromWide(buffer);
}

bool setCurrentDirectory(const std::string& path) {
    std::wstring wide;
    // Uses toWide rather than toWidePath, so the path is passed on without the "\\?\" form. The
    // current folder belongs to the whole process: relative paths in other threads change their
    // meaning too.
    return !path.empty() && win32::toWide(path, wide) && SetCurrentDirectoryW(wide.c_str()) != FALSE;
}

}  // namespace platform::fs
