/*
 * Checks how a program finds its own path, the module an address belongs to and the folder part of
 * a path. Expected values branch on kWindows where the path syntax differs; folderOf accepts both
 * separators on either platform.
 */
#include <gtest/gtest.h>

#include "platform/module.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(Module, PathsOfThisProgram) {
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    // The leading separator makes the suffix check below cover the complete file name, so
    // "other_platform_tests" would not pass.
    const std::string name = std::string(platform::pathSeparator()) + testsupport::programFile("platform_tests");
    if (testsupport::kWindows) {
        EXPECT_EQ(exe.substr(1, 2), ":\\");
    } else {
        EXPECT_EQ(exe.front(), '/');
    }
    EXPECT_EQ(exe.substr(exe.size() - name.size()), name);
    // Static, so that its address lies in the program's own image; a stack variable would belong
    // to no module.
    static const int inThisProgram = 0;
    EXPECT_EQ(platform::modulePathOf(&inThisProgram), exe);
    EXPECT_EQ(platform::modulePathOf(nullptr), "");
    EXPECT_FALSE(platform::debuggerAttached());
    EXPECT_STREQ(platform::pathSeparator(), testsupport::kWindows ? "\\" : "/");
}

TEST(Module, ProgramStartedByARelativePathKnowsItsFullPath) {
    const std::string folder = platform::folderOf(platform::executablePath());
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    const platform::ProcessResult run = testsupport::runProgram("./platform_crash_helper", {"where"}, options);
    ASSERT_EQ(run.exitCode, 0);
    // Drops the first output line and compares the rest. Without a line break, npos + 1 wraps to 0
    // and the whole output is compared.
    EXPECT_EQ(run.standardOutput.substr(run.standardOutput.find('\n') + 1),
              folder + platform::pathSeparator() + testsupport::programFile("platform_crash_helper") + "\n");
}

TEST(Module, FolderOf) {
    // A path without a separator has the folder "", not ".".
    const std::pair<const char*, const char*> cases[] = {
        {"/work/bin/libOrvanePrintPortDLL.so", "/work/bin"},
        {"D:\\Print\\OrvanePrintPortDLL.dll", "D:\\Print"},
        {"Log_OrvanePrintPort/Log_1.txt", "Log_OrvanePrintPort"},
        {"plain.txt", ""},
        {"", ""},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(platform::folderOf(path), folder) << path;
    }
}

}  // namespace
