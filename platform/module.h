#pragma once
#include <string>

namespace platform {

// Full path of the loaded module (shared library or executable) that contains
// the given address; empty when it cannot be found.
std::string modulePathOf(const void* addressInModule);
// Full path of the host executable; empty when unknown.
std::string executablePath();
// Folder of a path: the text before the last '/' (or '\\'), empty when there is none.
std::string folderOf(const std::string& path);
// True when a debugger (tracer) is attached to this process.
bool debuggerAttached();
// True while the process is ending and the system has already stopped every
// other thread (Windows runs a library's teardown then); nothing may wait for
// a thread or a lock another thread held. Always false on POSIX, whose exit
// runs the teardown while the threads still live.
bool processExiting();
// The platform's path separator as text ("/" here, "\\" on Windows).
const char* pathSeparator();

}  // namespace platform
