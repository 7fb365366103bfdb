#pragma once
// Helpers shared by the test binaries: a private folder per test, private
// loopback addresses per test process, and the deployment folder.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction. With enter set, it becomes the current folder for
// the object's lifetime (the run log is written into the current folder).
class TempDir {
public:
    explicit TempDir(bool enter = true);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const;

private:
    std::string m_path;
    std::string m_previous;
};

// "127.A.B." for this process, claimed on the whole machine for its lifetime,
// so test processes running side by side (from any build folder) never share
// an address. Append the host number (1..254).
std::string loopbackPrefix();
std::string loopbackAddress(int host);

// build/bin (the deployment folder with the programs and shared libraries).
std::string binDir();
// The source tree (for examples/).
std::string sourceDir();

void writeText(const std::string& path, const std::string& text);
// A named pipe (FIFO) at path, which no one writes.
void makeFifo(const std::string& path);
std::string readText(const std::string& path);

// True in the Windows build (the tests then run under Wine or on Windows).
constexpr bool kWindows =
#if defined(_WIN32)
    true;
#else
    false;
#endif

// The file of the shared library of that name: "lib<name>.so", or "<name>.dll" on Windows.
std::string sharedLibraryFile(const std::string& name);

// The file of the program of that name: "<name>", or "<name>.exe" on Windows.
std::string programFile(const std::string& name);

// Runs a console program and returns what it printed with the line ends of
// POSIX (a Windows program's text output ends its lines with CR LF) and its
// exit status as POSIX reports it (the low byte).
platform::ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                   const platform::ProcessOptions& options = {});

// Copies the print-port library from the deployment folder into folder (the
// library reads PrintParam_G5.xml beside itself), writes configXml there as
// PrintParam_G5.xml unless it is empty, and returns the library's new path.
std::string deployLibrary(const std::string& folder, const std::string& configXml);

}  // namespace testsupport
