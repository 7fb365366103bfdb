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
// The same, written on the calling thread with every line before it unless
// the writer is writing: for a thread that wakes anyway (the heartbeat), so
// the writer thread need not wake for its lines.
void PrintLogTextAndWrite(const char* message);

// Starts a new log file (at every InitDevice): builds the path from the local
// time and creates the log folder.
void StartNewLogFile();

void SetLogGate(bool open);
bool IsLogGateOpen();
// The relative path of the file being written.
std::string CurrentLogFilePath();

// The writer thread. From StartLogWriter on, a line is handed to one thread
// that appends every pending line with one open, write and close a few
// milliseconds after the line was made (the file stays closed in between, so
// other programs may read, move or delete it); before it and after
// StopLogWriter each caller appends its own line. The lines, their order and
// their files are the same either way, and a crash handler writes what is
// pending. Started on a host's call (InitDevice), so a library unloaded right
// after it finds no thread still starting; StopLogWriter writes what is
// pending, joins the thread and keeps no heap block. Any thread; both may be
// called repeatedly.
void StartLogWriter();
void StopLogWriter();
// Returns once every line made before the call is in its file.
void FlushLog();
// For a process ending without its threads (Windows at exit): writes what is
// pending, waiting only a while for a lock another thread holds.
void WritePendingAtExit();

// The file size above which a new file is started (31457280 bytes).
constexpr long long kLogRotationLimit = 31457280;

}  // namespace printport
