#pragma once
// Running a program and collecting what it printed (tools and tests use it to
// drive the console programs).
#include <map>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;  // false when the program could not be run
    int exitCode = -1;     // exit status when it exited normally
    // POSIX: the fatal signal that ended it (0 otherwise). Windows has no
    // signals: 9 when the timeout ended it, else 0 (an unhandled exception's
    // code is then the exit code).
    int signal = 0;
    std::string standardOutput;
    std::string standardError;
};

struct ProcessOptions {
    std::string workingDirectory;              // empty: the current one
    std::string standardInput;                 // written to the program, then closed
    std::map<std::string, std::string> environment;  // added to (or replacing in) the current environment
    unsigned timeoutMs = 60000;                // the program is killed after this
};

// program is a path; arguments exclude the program name.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace platform
