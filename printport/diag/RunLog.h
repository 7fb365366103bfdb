#pragma once
// The run log: one printf-style call used by every layer of the library.
// Lines go to "Log_OrvanePrintPort/Log_<stamp>.txt" in the current folder
// while the gate (the configuration's bOpenLog) is open.
#include <string>

namespace printport {

// Log a formatted message (nothing is formatted while the gate is closed).
void PrintLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Log a preformatted message.
void PrintLogText(const char* message);

// Starts a new log file (at every InitDevice): builds the path from the local
// time and creates the log folder.
void StartNewLogFile();

void SetLogGate(bool open);
bool IsLogGateOpen();
// The relative path of the file being written.
std::string CurrentLogFilePath();

// The file size above which a new file is started (31457280 bytes).
constexpr long long kLogRotationLimit = 31457280;

}  // namespace printport
