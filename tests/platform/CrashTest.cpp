/*
 * Runs a helper program that dies in a chosen way and checks the dump it leaves behind. Each crash
 * test creates its temporary folder first, notes the time, runs the helper with the way to die as
 * its argument, and notes the time again. The dump's name is then split into time, process id and
 * thread id, which are compared with those two times and with the process id the helper printed.
 * Signals are tested outside Windows and exceptions on it, each test skipping itself on the other
 * system.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

// The helper is looked for beside the test program, whatever the current folder is.
const std::string kHelper = platform::folderOf(platform::executablePath()) + "/platform_crash_helper";

// "YYYYMMDD-HHMMSS" of the local time, as the dump name carries it.
std::string stamp() {
    const platform::LocalTime t = platform::localTime();
    char text[32];
    // Every field is padded with zeros to a fixed width, so comparing two stamps as text also
    // orders them by time: "20300109-070502" comes before "20300110-000000".
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// The parts of a dump name as text. The stamp is the date and time fields joined again, in the
// form stamp() returns.
struct DumpName {
    std::string stamp;  // YYYYMMDD-HHMMSS
    std::string pid;
    std::string tid;
};

// A count of 0 accepts any length except an empty text, which suits ids; any other count must
// match exactly.
bool digits(const std::string& text, size_t count) {
    return !text.empty() && (count == 0 || text.size() == count) &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// "v1.0-YYYYMMDD-HHMMSS-pid-tid.dmp", nothing else.
std::optional<DumpName> parseDumpName(const std::string& name) {
    const std::string prefix = "v1.0-";
    const std::string suffix = ".dmp";
    // The length is tested first. For a name shorter than the 9 characters of prefix and suffix
    // together, the unsigned subtractions below would wrap round.
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    // Starts with one empty field, so back() is valid before the first dash. Two dashes in a row
    // leave an empty field, which digits() refuses, and a further dash makes a fifth field, which
    // the count refuses.
    std::vector<std::string> fields{""};
    for (char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) {
        if (c == '-') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    if (fields.size() != 4 || !digits(fields[0], 8) || !digits(fields[1], 6) || !digits(fields[2], 0) ||
        !digits(fields[3], 0)) {
        return std::nullopt;
    }
    return DumpName{fields[0] + "-" + fields[1], fields[2], fields[3]};
}

// One way to die: the helper's argument, the signal that must end the process, and the signal's
// name as the dump writes it.
struct Crash {
    const char* how;
    int signal;
    const char* name;
};

TEST(CrashDump, FatalSignalLeavesOneDumpAndEndsTheProcessWithIt) {
    if (testsupport::kWindows) GTEST_SKIP() << "Windows has no signals: UnhandledExceptionLeavesOneMinidump";
    const Crash crashes[] = {
        {"null", SIGSEGV, "SIGSEGV"},
        {"abort", SIGABRT, "SIGABRT"},
        {"divide", SIGFPE, "SIGFPE"},
        {"overflow", SIGSEGV, "SIGSEGV"},  // needs the alternate stack
        {"thread", SIGSEGV, "SIGSEGV"},    // on a thread other than the installing one
    };
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.how);
        testsupport::TempDir dir;
        // The stamps taken before and after the run bracket the moment of the crash. Both ends are
        // allowed, since the whole run may fit within one second.
        const std::string before = stamp();
        const platform::ProcessResult run = platform::runProcess(kHelper, {crash.how});
        const std::string after = stamp();
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.signal, crash.signal);
        // The helper prints its process id and flushes it before it dies, so the first line is
        // there even after a crash.
        const std::string pid = run.standardOutput.substr(0, run.standardOutput.find('\n'));

        // Only dumps count: the system may leave a core file beside them.
        const std::vector<std::string> files = platform::fs::listDirectory(dir.file("*.dmp"));
        ASSERT_EQ(files.size(), 1u);
        const std::optional<DumpName> name = parseDumpName(files[0]);
        ASSERT_TRUE(name) << files[0];
        EXPECT_LE(before, name->stamp);
        EXPECT_LE(name->stamp, after);
        EXPECT_EQ(name->pid, pid);
        // On Linux the main thread's id equals the process id. Only the "thread" case crashes
        // elsewhere, so only there must the two differ.
        EXPECT_EQ(name->tid == pid, std::string(crash.how) != "thread");

        const std::string dump = testsupport::readText(dir.file(files[0]));
        EXPECT_NE(dump.find("signal: " + std::to_string(crash.signal) + " " + crash.name), std::string::npos);
        EXPECT_NE(dump.find("thread id: " + name->tid), std::string::npos);
        EXPECT_NE(dump.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(dump.find("memory map (/proc/self/maps):\n"), std::string::npos);
        EXPECT_NE(dump.find("platform_crash_helper\n"), std::string::npos);  // a mapping of the program
        // Only this case has a fault address known beforehand.
        if (std::string(crash.how) == "null") {
            EXPECT_NE(dump.find("fault address: 0x0\n"), std::string::npos);
        }
    }
}

// The expected values are low bytes: an access violation is 0xC0000005, giving 0x05, and an
// integer division by zero is 0xC0000094, giving 0x94.
TEST(CrashDump, UnhandledExceptionLeavesOneMinidump) {
    if (!testsupport::kWindows) GTEST_SKIP() << "a text dump elsewhere: FatalSignalLeavesOneDumpAndEndsTheProcessWithIt";
    // The exit status is the exception's code (low byte as the test support reports it); abort() exits with 3.
    const struct {
        const char* how;
        int exitCode;
    } crashes[] = {{"null", 0x05}, {"divide", 0x94}, {"abort", 3}, {"thread", 0x05}};
    for (const auto& crash : crashes) {
        SCOPED_TRACE(crash.how);
        testsupport::TempDir dir;
        const std::string before = stamp();
        const platform::ProcessResult run = testsupport::runProgram(kHelper, {crash.how});
        const std::string after = stamp();
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, crash.exitCode);
        const std::string pid = run.standardOutput.substr(0, run.standardOutput.find('\n'));

        const std::vector<std::string> files = platform::fs::listDirectory(dir.file("*.dmp"));
        ASSERT_EQ(files.size(), 1u);
        const std::optional<DumpName> name = parseDumpName(files[0]);
        ASSERT_TRUE(name) << files[0];
        EXPECT_LE(before, name->stamp);
        EXPECT_LE(name->stamp, after);
        EXPECT_EQ(name->pid, pid);
        const std::string dump = testsupport::readText(dir.file(files[0]));
        // A minidump file begins with these four characters.
        EXPECT_EQ(dump.substr(0, 4), "MDMP") << "a minidump";
    }
}

TEST(CrashDump, NormalExitWritesNothing) {
    testsupport::TempDir dir;
    const platform::ProcessResult run = platform::runProcess(kHelper, {"exit"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(platform::fs::listDirectory(dir.path()).empty());
}

TEST(CrashDump, NothingIsWrittenUnderADebugger) {
    const std::string gdb = "/usr/bin/gdb";
    if (!platform::fs::exists(gdb)) {
        GTEST_SKIP() << "no debugger installed";
    }
    testsupport::TempDir dir;
    // The debugger passes the signal on, so the handler runs while traced.
    const platform::ProcessResult run = platform::runProcess(
        gdb, {"-nx", "-batch", "-ex", "handle SIGSEGV nostop noprint pass", "-ex", "run", "--args", kHelper, "null"});
    // An empty folder proves something only if the helper really ran under the debugger and died
    // there. Without this message the test is skipped, not passed.
    if (run.standardOutput.find("terminated with signal SIGSEGV") == std::string::npos) {
        GTEST_SKIP() << "the debugger cannot trace here: " << run.standardOutput << run.standardError;
    }
    EXPECT_TRUE(platform::fs::listDirectory(dir.file("*.dmp")).empty());
}

}  // namespace
