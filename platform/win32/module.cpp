/*
 * Converts text and paths between UTF-8 and UTF-16, words system errors, and finds where modules
 * lie on disk. The conversions run twice, first to count and then to fill. toWidePath builds on
 * toWide and adds the long-path form where needed; moduleFileName takes that form off again before
 * a path goes back to callers. The shutdown query is fetched during static initialization, so
 * processExiting is false before that or if the function is not found.
 */
#include "platform/module.h"

#include <windows.h>

#include "platform/win32/Common.h"

namespace platform {

namespace win32 {

namespace {

using ShutdownQuery = BOOLEAN(NTAPI*)();

// Looked up while the module is loaded, not from its teardown.
const ShutdownQuery g_shutdownInProgress = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<ShutdownQuery>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
}();

}  // namespace

bool processExiting() { return g_shutdownInProgress != nullptr && g_shutdownInProgress() != FALSE; }

bool toWide(std::string_view utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) {
        return true;
    }
    if (utf8.size() > 0x7FFFFFFF) {
        return false;
    }
    const int size = static_cast<int>(utf8.size());
    // MB_ERR_INVALID_CHARS makes malformed UTF-8 fail; without it bad bytes would be replaced and
    // the path could name another file.
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0) {
        return false;
    }
    wide.resize(static_cast<size_t>(count));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), count) == count;
}

std::string fromWide(std::wstring_view wide) {
    std::string utf8;
    if (wide.empty() || wide.size() > 0x7FFFFFFF) {
        return utf8;
    }
    const int size = static_cast<int>(wide.size());
    // There is no such strictness here: an unpaired surrogate becomes U+FFFD, so such a file name
    // does not convert back to itself.
    const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0) {
        return utf8;
    }
    utf8.resize(static_cast<size_t>(count));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

bool toWidePath(const std::string& path, std::wstring& wide) {
    if (!toWide(path, wide)) {
        return false;
    }
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    // CreateDirectoryW stops at 248 characters, the other calls at 260.
    if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) {
        return true;
    }
    // The prefix turns off the system's own parsing, so relative paths and ".." must be resolved
    // first. If that fails, the plain path stays and the file call that follows reports the error.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return true;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return true;
    }
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) {
        // "\\srv\share\x" becomes "\\?\UNC\srv\share\x": the two leading backslashes are dropped.
        wide = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        wide = L"\\\\?\\" + full;
    }
    return true;
}

std::string errorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = fromWide(std::wstring_view(buffer, length));
    }
    // FormatMessageW allocated the buffer with LocalAlloc; after a failure it is still null, which
    // LocalFree accepts.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace win32

namespace {

// Full path of a module, however long.
std::string moduleFileName(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    // "\\?\C:\app" becomes "C:\app". The UNC form keeps its prefix, because cutting four
    // characters would leave "UNC\srv", a relative path.
    if (buffer.rfind(L"\\\\?\\", 0) == 0 && buffer.rfind(L"\\\\?\\UNC\\", 0) != 0) {
        buffer.erase(0, 4);
    }
    return win32::fromWide(buffer);
}

}  // namespace

std::string modulePathOf(const void* addressInModule) {
    HMODULE module = nullptr;
    if (addressInModule == nullptr ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInModule), &module)) {
        return {};
    }
    return moduleFileName(module);
}

std::string executablePath() { return moduleFileName(nullptr); }

std::string folderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        return {};
    }
    return path.substr(0, cut);
}

bool debuggerAttached() { return IsDebuggerPresent() != FALSE; }

bool processExiting() { return win32::processExiting(); }

const char* pathSeparator() { return "\\"; }

}  // namespace platform
