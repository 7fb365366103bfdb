/*
 * Loads a DLL by its UTF-8 name and looks up its exported addresses. open returns an object that
 * owns the module handle, or null with the reason in the optional error string. The destructor
 * gives the handle back, so an address from symbol must not outlive the object unless something
 * else keeps the module loaded.
 */
#include "platform/dynlib.h"

#include <windows.h>

#include "platform/win32/Common.h"

namespace platform {

DynamicLibrary::DynamicLibrary(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

DynamicLibrary::~DynamicLibrary() {
    if (m_handle != nullptr) {
        FreeLibrary(static_cast<HMODULE>(m_handle));
    }
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& name, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<DynamicLibrary> {
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    };
    if (name.empty()) {
        return fail("empty library name");
    }
    std::wstring wide;
    if (!win32::toWidePath(name, wide)) {
        return fail("cannot load " + name + ": the name is not valid UTF-8");
    }
    // A name with a folder loads the libraries it needs from that folder too;
    // a bare name takes the ordinary search, which starts in the program's folder.
    const bool hasFolder = name.find_first_of("/\\") != std::string::npos;
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, hasFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
    if (module == nullptr) {
        return fail("cannot load " + name + ": " + win32::errorText(GetLastError()));
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length > 0 && length < path.size()) {
            path.resize(length);
            break;
        }
        // A length equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520, 1040 and so on. On failure, or when the largest buffer is still too small, the
        // converted name stands in, because the library is loaded and only its recorded path is
        // less exact.
        if (length == 0 || path.size() >= 32768) {
            path = wide;
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(module, win32::fromWide(path)));
}

void* DynamicLibrary::symbol(const char* name) const {
    if (m_handle == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

}  // namespace platform
