#pragma once
// A private working folder for a fuzz target that reads files: created once,
// made the current folder, so nothing a target writes lands elsewhere.
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "platform/thread.h"

namespace fuzz {

inline const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/printport-fuzz-" +
                                 std::to_string(platform::currentProcessId());
        platform::fs::createDirectory(path);
        platform::fs::setCurrentDirectory(path);
        return path;
    }();
    return folder;
}

}  // namespace fuzz
