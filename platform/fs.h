#pragma once
// Files and folders. Paths are narrow UTF-8 text, and a backslash is a folder
// separator as well as a slash. POSIX uses them as given otherwise; Windows
// converts them to UTF-16 for the wide API (long paths work), and a path that
// is not valid UTF-8 fails like a missing file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// The path as the system's own file calls take it (here: backslashes become
// slashes), for the few libraries that open files themselves.
std::string nativePath(const std::string& path);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
// Creates one folder; true when it exists afterwards (an existing folder is no error).
bool createDirectory(const std::string& path);
// Creates the folder and its missing parents.
bool createDirectories(const std::string& path);
// Names (not paths) of the entries of a folder, "." and ".." excluded; empty
// when the folder cannot be listed. A Windows-style pattern such as
// "folder//*.*" or "folder/*" lists every entry of "folder"; another wildcard
// pattern ("folder/*.dat") lists the entries whose names match it.
std::vector<std::string> listDirectory(const std::string& folderOrPattern);
// The absolute path of an existing file or folder, "." and ".." resolved
// (POSIX also follows links), folders apart by '/'; empty when it does not
// exist or cannot be resolved.
std::string canonicalPath(const std::string& path);
// True when both paths name one existing file, however each is spelled.
bool sameFile(const std::string& first, const std::string& second);
// Size in bytes, or -1 when there is no such file; the file is not opened.
int64_t fileSize(const std::string& path);
// Whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
// Whole file as bytes when it is a regular file of at most maxBytes; nullopt
// for anything else: a file that cannot be opened or read, a folder, a device
// or a pipe (never waited on), or a larger file (never read past the limit).
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);
// Replaces the file atomically: writes a temporary file in the same folder,
// flushes it and renames it over the target. false leaves the old file as it was.
bool writeFileAtomic(const std::string& path, std::string_view data);
// Writes (replacing) without the atomic dance.
bool writeFile(const std::string& path, std::string_view data);
// Opens for appending (creating the file), writes, closes. false when it cannot be opened.
bool appendToFile(const std::string& path, std::string_view data);
// A file held open for appending, so a writer of many pieces opens it once:
// created when missing, its size read from the open file, closed by close()
// or the destructor. Other programs may read, move or delete it meanwhile.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // false when the file cannot be opened (a missing folder, no right).
    bool open(const std::string& path);
    bool isOpen() const { return m_handle != -1; }
    // The file's size now, -1 when it is not open or cannot be sized.
    int64_t size() const;
    bool write(std::string_view data);
    void close();

private:
    intptr_t m_handle = -1;  // the system's descriptor or handle
};
// Appends with one open, write and close, using no heap and, on POSIX, only
// async-signal-safe calls: for a crash handler. The path is used as given.
bool appendFromCrashHandler(const char* path, const char* data, size_t size);
// Removes a file, or an empty folder.
bool removeFile(const std::string& path);
bool copyFile(const std::string& from, const std::string& to);
std::string currentDirectory();
bool setCurrentDirectory(const std::string& path);

}  // namespace platform::fs
