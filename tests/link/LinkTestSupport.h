#pragma once
// Small helpers shared by the link tests.
#include <string>

#include "platform/fs.h"
#include "printport/diag/RunLog.h"
#include "tests/support/TestSupport.h"

namespace linktest {

// Runs the test in a fresh folder with the run log open, and reads it back.
class LogCapture {
public:
    LogCapture()
    {
        printport::SetLogGate(true);
        printport::StartNewLogFile();
    }
    ~LogCapture() { printport::SetLogGate(false); }
    // Empty until the first line is written.
    std::string text() const
    {
        const std::string path = printport::CurrentLogFilePath();
        return platform::fs::exists(path) ? testsupport::readText(path) : std::string();
    }
    size_t count(const std::string& needle) const
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size()))
            ++n;
        return n;
    }

private:
    testsupport::TempDir m_dir;
};

}  // namespace linktest
