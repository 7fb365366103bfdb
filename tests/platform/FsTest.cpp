/*
 * Exercises the file functions of platform::fs on real files, each test inside its own TempDir,
 * whose folder also becomes the current directory, so relative names land there too. The functions
 * report failure through their results (false, -1, an empty list or nullopt), and the tests check
 * those results together with what is left on disk. Steps within a test build on each other: a
 * file written early is read, listed or removed later. Setup steps use ASSERT so that a failed one
 * stops the test before later checks mislead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/fs.h"
#include "platform/module.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = platform::fs;

// Takes its argument by value, so sorting never touches the caller's list. Listings go through it
// where several names are expected, which keeps the tests independent of the order listDirectory
// returns.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Fs, WriteFileAtomicReplacesContentAndLeavesNoTemporaryFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("PrintParam_G5.xml");
    ASSERT_TRUE(fs::writeFileAtomic(path, "first version, rather long"));
    // The explicit length 6 keeps the zero byte in the middle; built from the bare literal, the
    // string would end after "sec". The second content is also shorter than the first, so leftover
    // bytes of the old file would show.
    ASSERT_TRUE(fs::writeFileAtomic(path, std::string("sec\0nd", 6)));
    EXPECT_EQ(fs::readFile(path), std::string("sec\0nd", 6));
    // Listing the whole folder, not just testing the target, is what reveals a temporary file
    // under whatever name.
    EXPECT_EQ(fs::listDirectory(dir.path()), std::vector<std::string>{"PrintParam_G5.xml"});
    // The parent folder does not exist, so the write must fail, and the listing after it must be
    // unchanged.
    EXPECT_FALSE(fs::writeFileAtomic(dir.file("missing/file.xml"), "x"));
    EXPECT_EQ(fs::listDirectory(dir.path()), std::vector<std::string>{"PrintParam_G5.xml"});
}

TEST(Fs, ListDirectoryAcceptsWindowsPatterns) {
    testsupport::TempDir dir;
    ASSERT_TRUE(fs::createDirectory(dir.file("Wave")));
    ASSERT_TRUE(fs::createDirectory(dir.file("Wave/sub")));
    ASSERT_TRUE(fs::writeFile(dir.file("Wave/a.dat"), "a"));
    ASSERT_TRUE(fs::writeFile(dir.file("Wave/noext"), ""));
    const std::vector<std::string> all{"a.dat", "noext", "sub"};
    // Every spelling must give the same three names: doubled, trailing and backward slashes, and
    // the bare folder. As on Windows, *.* also matches "noext", which has no dot, and the folder
    // "sub". The last two are relative and resolve only because TempDir made its folder current.
    for (const std::string& pattern : {dir.file("Wave//*.*"), dir.file("Wave/*.*"), dir.file("Wave/*"),
                                       dir.file("Wave\\*.*"), dir.file("Wave"), dir.file("Wave/"),
                                       std::string("Wave//*.*"), std::string("Wave")}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(sorted(fs::listDirectory(pattern)), all);
    }
    EXPECT_EQ(fs::listDirectory(dir.file("Wave/*.dat")), std::vector<std::string>{"a.dat"});
    // The question mark stands for exactly one character, here the "e" of "noext".
    EXPECT_EQ(fs::listDirectory(dir.file("Wave//no?xt")), std::vector<std::string>{"noext"});
    EXPECT_TRUE(fs::listDirectory(dir.file("Wave/*.txt")).empty());
    EXPECT_TRUE(fs::listDirectory(dir.file("absent//*.*")).empty());
    // A path naming a file instead of a folder lists nothing, not the file itself.
    EXPECT_TRUE(fs::listDirectory(dir.file("Wave/a.dat")).empty());
}

TEST(Fs, FoldersAndExistence) {
    testsupport::TempDir dir;
    const std::string deep = dir.file("a/b/c");
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_FALSE(fs::createDirectory(deep));  // one level only
    ASSERT_TRUE(fs::createDirectories(deep));
    // Repeating the call on an existing path succeeds, so callers need not test for the folder
    // first.
    EXPECT_TRUE(fs::createDirectories(deep));
    EXPECT_TRUE(fs::createDirectory(deep));  // an existing folder is no error
    EXPECT_TRUE(fs::isDirectory(deep));
    ASSERT_TRUE(fs::writeFile(dir.file("a/file"), "x"));
    EXPECT_TRUE(fs::exists(dir.file("a/file")));
    EXPECT_FALSE(fs::isDirectory(dir.file("a/file")));
    // The name is taken by a file, so this fails, unlike the call on an existing folder above.
    EXPECT_FALSE(fs::createDirectory(dir.file("a/file")));
    EXPECT_TRUE(fs::removeFile(deep));  // an empty folder
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_FALSE(fs::removeFile(dir.file("a")));  // not empty
}

TEST(Fs, ReadSizeAndAppend) {
    testsupport::TempDir dir;
    const std::string log = dir.file("log.txt");
    // An absent file gives -1, which keeps it apart from an empty one of size 0.
    EXPECT_EQ(fs::fileSize(log), -1);
    EXPECT_EQ(fs::readFile(log), std::nullopt);
    EXPECT_EQ(fs::readFile(dir.path()), std::nullopt);
    ASSERT_TRUE(fs::appendToFile(log, "line 1\r\n"));
    // Zero, 0xFF, CR and LF must pass unchanged: 8 bytes of the first line plus these 4 make the
    // 12 expected below.
    ASSERT_TRUE(fs::appendToFile(log, std::string("\0\xFF\r\n", 4)));
    EXPECT_EQ(fs::fileSize(log), 12);
    EXPECT_EQ(fs::readFile(log), std::string("line 1\r\n\0\xFF\r\n", 12));
    EXPECT_FALSE(fs::appendToFile(dir.file("missing/log.txt"), "x"));
    // writeFile replaces instead of appending: the 12 bytes shrink to 3.
    ASSERT_TRUE(fs::writeFile(log, "new"));
    EXPECT_EQ(fs::readFile(log), "new");
    EXPECT_TRUE(fs::removeFile(log));
    EXPECT_FALSE(fs::removeFile(log));
}

TEST(Fs, ReadRegularFileRefusesAnythingElseAndLargerFiles) {
    testsupport::TempDir dir;
    ASSERT_TRUE(fs::writeFile(dir.file("small"), std::string("ab\0c", 4)));
    ASSERT_TRUE(fs::writeFile(dir.file("empty"), ""));
    ASSERT_TRUE(fs::createDirectory(dir.file("folder")));
    testsupport::makeFifo(dir.file("pipe"));  // nobody writes it: a blocking read would never return
    // The limit is inclusive: 4 bytes pass at limit 4 and are refused whole, not cut, at limit 3.
    // An empty regular file gives an empty string, while /dev/null gives nullopt because it is no
    // regular file. With SIZE_MAX, a reader computing limit + 1 would wrap to 0 and refuse
    // everything.
    const struct {
        std::string path;
        size_t limit;
        std::optional<std::string> expected;
    } cases[] = {
        {dir.file("small"), 4, std::string("ab\0c", 4)},
        {dir.file("small"), 3, std::nullopt},
        {dir.file("empty"), 0, std::string()},
        {dir.file("absent"), 100, std::nullopt},
        {dir.file("folder"), 100, std::nullopt},
        {dir.file("pipe"), 100, std::nullopt},
        {"/dev/zero", 100, std::nullopt},
        {"/dev/null", 100, std::nullopt},
        {dir.file("small"), SIZE_MAX, std::string("ab\0c", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
        EXPECT_EQ(fs::readRegularFile(c.path, c.limit), c.expected);
    }
}

TEST(Fs, CopiedAndReplacedProgramStillRuns) {
    testsupport::TempDir dir;
    // The helper program has to lie in the same folder as this test program.
    const std::string helper = platform::folderOf(platform::executablePath()) + "/platform_crash_helper";
    const std::string copy = dir.file("helper_copy");
    ASSERT_TRUE(fs::copyFile(helper, copy));
    EXPECT_EQ(fs::fileSize(copy), fs::fileSize(helper));
    // Running the copy shows that copyFile carried over the execute permission as well as the
    // bytes.
    EXPECT_EQ(platform::runProcess(copy, {"exit"}).exitCode, 0);
    // Replacing a file keeps its permissions, so the program stays runnable.
    ASSERT_TRUE(fs::writeFileAtomic(copy, fs::readFile(copy).value()));
    const platform::ProcessResult run = platform::runProcess(copy, {"exit"});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(fs::copyFile(dir.file("absent"), dir.file("other")));
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(dir.file("other")));
}

TEST(Fs, CurrentDirectoryFollowsTempDir) {
    testsupport::TempDir dir;
    EXPECT_EQ(fs::currentDirectory(), dir.path());
    // A relative name is resolved against the current directory, so this creates the folder inside
    // the TempDir.
    ASSERT_TRUE(fs::createDirectory("inner"));
    ASSERT_TRUE(fs::setCurrentDirectory("inner"));
    EXPECT_EQ(fs::currentDirectory(), dir.file("inner"));
    EXPECT_FALSE(fs::setCurrentDirectory(dir.file("absent")));
}

}  // namespace
