#pragma once
// Helpers shared by the Win32 backend's files.
#include <string>
#include <string_view>

namespace platform::win32 {

// True while the process ends: the system has stopped every other thread and
// runs the libraries' teardown.
bool processExiting();

// UTF-8 (the narrow text of the platform layer) to UTF-16 and back. A path
// that is not valid UTF-8 gives false: it is refused, never guessed at.
bool toWide(std::string_view utf8, std::wstring& wide);
std::string fromWide(std::wstring_view wide);

// A path for the wide file API: separators as the system writes them, and
// long paths (260 characters and more) in the "\\?\" form.
bool toWidePath(const std::string& path, std::wstring& wide);

// The system's text for an error code, UTF-8, without the line end.
std::string errorText(unsigned long code);

}  // namespace platform::win32
