#include <gtest/gtest.h>

#include "platform/module.h"
#include "platform/process.h"

namespace {

TEST(Module, PathsOfThisProgram) {
    const std::string exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(exe.substr(exe.size() - std::string("/platform_tests").size()), "/platform_tests");
    static const int inThisProgram = 0;
    EXPECT_EQ(platform::modulePathOf(&inThisProgram), exe);
    EXPECT_EQ(platform::modulePathOf(nullptr), "");
    EXPECT_FALSE(platform::debuggerAttached());
    EXPECT_STREQ(platform::pathSeparator(), "/");
}

TEST(Module, ProgramStartedByARelativePathKnowsItsFullPath) {
    const std::string folder = platform::folderOf(platform::executablePath());
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    const platform::ProcessResult run = platform::runProcess("./platform_crash_helper", {"where"}, options);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput.substr(run.standardOutput.find('\n') + 1), folder + "/platform_crash_helper\n");
}

TEST(Module, FolderOf) {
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
