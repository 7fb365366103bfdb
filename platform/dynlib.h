#pragma once
#include <memory>
#include <string>

namespace platform {

// A shared library loaded by name.
//  - Windows: LoadLibraryExW on the name as given (a bare name through the
//    system's search, which starts in the executable's folder).
//  - POSIX: a name ending in ".dll" is tried as given, then as "lib<stem>.so",
//    then as "<stem>.so"; each first in the executable's own folder, then
//    through the ordinary search.
class DynamicLibrary {
public:
    ~DynamicLibrary();  // unloads
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // nullptr when it cannot be loaded; *error (if given) then says why.
    static std::unique_ptr<DynamicLibrary> open(const std::string& name, std::string* error = nullptr);
    // Address of an exported name, or nullptr.
    void* symbol(const char* name) const;
    const std::string& path() const { return m_path; }
    // Leaves the library loaded for the rest of the process: this object
    // forgets its handle and no longer unloads it (symbol() may not be
    // called after this).
    void keepLoaded() { m_handle = nullptr; }

private:
    DynamicLibrary(void* handle, std::string path);
    void* m_handle;
    std::string m_path;
};

}  // namespace platform
