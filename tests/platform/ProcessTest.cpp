/*
 * Runs real child programs through runProcess and checks the outcome it reports: started, exit
 * code, signal and the two output streams. The harder cases concern pipes and waiting: large data
 * in both directions, a child that reads nothing, a grandchild that keeps the pipes open, and a
 * timeout.
 */
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::ProcessOptions;
using platform::runProcess;

TEST(Process, CollectsOutputAndExitCode) {
    const platform::ProcessResult run = runProcess("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.standardOutput, "out\n");
    EXPECT_EQ(run.standardError, "err\n");
}

TEST(Process, LargeInputAndOutputDoNotDeadlock) {
    std::string input;
    // Builds 2,288,890 bytes, far more than a pipe holds. If the caller wrote all input before
    // reading, cat would block on its full output and both sides would wait forever.
    for (int i = 0; i < 200000; ++i) {
        input += "line " + std::to_string(i) + "\n";
    }
    ProcessOptions options;
    options.standardInput = input;
    const platform::ProcessResult run = runProcess("/bin/sh", {"-c", "cat; cat /dev/null >&2"}, options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput.size(), input.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(run.standardOutput == input);
}

TEST(Process, WorkingDirectoryAndEnvironment) {
    testsupport::TempDir dir(false);
    ProcessOptions options;
    options.workingDirectory = dir.path();
    options.environment = {{"PRINTPORT_PROBE", "a b"}, {"HOME", "/nowhere"}};
    const platform::ProcessResult run =
        runProcess("/bin/sh", {"-c", "pwd; echo \"$PRINTPORT_PROBE\"; echo \"$HOME\""}, options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, dir.path() + "\na b\n/nowhere\n");
}

TEST(Process, ChildThatIgnoresItsInputStillEnds) {
    ProcessOptions options;
    // The child exits with most of these 4 MiB unread. Writing to the closed pipe then fails,
    // which must neither kill the caller nor count as an error of the run.
    options.standardInput = std::string(4 << 20, 'x');
    const platform::ProcessResult run = runProcess("/bin/sh", {"-c", "exit 0"}, options);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(Process, ProgramLeftBehindDoesNotHoldTheCallerUp) {
    testsupport::TempDir dir;
    // The shell takes the argument after the script as $0, so the marker path needs no quoting
    // inside the script. The background subshell inherits the output pipe, so waiting for end of
    // file would take the full 20 seconds.
    const std::string marker = dir.file("background-ended");
    // The program left behind marks its end; the call must return before it.
    const platform::ProcessResult run =
        runProcess("/bin/sh", {"-c", "(sleep 20; touch \"$0\") & echo done", marker});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, "done\n");
    EXPECT_FALSE(platform::fs::exists(marker)) << "not until the background program ends";
}

TEST(Process, TimeoutKillsTheProgram) {
    ProcessOptions options;
    options.timeoutMs = 200;
    const platform::ProcessResult run = runProcess("/bin/sleep", {"30"}, options);
    EXPECT_TRUE(run.started);
    // A killed program has no exit code of its own: the signal is set and exitCode stays -1.
    EXPECT_NE(run.signal, 0);
    EXPECT_EQ(run.exitCode, -1);
}

TEST(Process, MissingProgramDoesNotStart) {
    // The second path normally exists but is not executable, so the failure comes from the exec
    // step, not from a missing file.
    for (const std::string program : {"/nowhere/program", "/etc/hostname"}) {
        EXPECT_FALSE(runProcess(program, {}).started) << program;
    }
    ProcessOptions options;
    options.workingDirectory = "/nowhere";
    EXPECT_FALSE(runProcess("/bin/sh", {"-c", "true"}, options).started);
}

}  // namespace
