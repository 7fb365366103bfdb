/*
 * Opens libraries under different spellings of their names and checks which file was really
 * loaded. A small probe library beside the test program serves most cases: its path is compared,
 * its one known function is called, and the address of that function is traced back to a file. The
 * rules for names differ between Windows and other systems, so each has its own test that skips
 * itself on the other. The remaining tests cover failed loads and a library of the system.
 */
#include <gtest/gtest.h>

#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::DynamicLibrary;

const std::string kTestFolder = platform::folderOf(platform::executablePath());
// Built from kTestFolder, which must stay defined above it: globals of one file are initialised in
// the order they are written.
const std::string kProbe = kTestFolder + platform::pathSeparator() + testsupport::sharedLibraryFile("platform_probe");

// Gives -1 when the symbol is missing, which cannot be mistaken for the expected 42. The library
// must stay open during the call, as the code that runs belongs to it.
int callProbe(const DynamicLibrary& library) {
    auto* answer = reinterpret_cast<int (*)()>(library.symbol("platform_probe_answer"));
    return answer == nullptr ? -1 : answer();
}

TEST(DynamicLibrary, WindowsNamesAsGiven) {
    if (!testsupport::kWindows) GTEST_SKIP() << "POSIX maps the name: NamesResolveThroughTheLoaderRule";
    const std::pair<std::string, std::string> cases[] = {
        {"platform_probe.dll", kProbe},  // the executable's folder comes first in the search
        {"platform_probe", kProbe},      // ".dll" is implied
        {kTestFolder + "/platform_probe.dll", kProbe},
    };
    for (const auto& [name, expectedPath] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::open(name, &error);
        ASSERT_NE(library, nullptr) << error;
        EXPECT_EQ(library->path(), expectedPath);
        EXPECT_EQ(callProbe(*library), 42);
        EXPECT_EQ(library->symbol("no_such_export"), nullptr);
        // Asks where the function's code lies, which checks the reported path against the module
        // actually loaded.
        EXPECT_EQ(platform::modulePathOf(library->symbol("platform_probe_answer")), expectedPath);
    }
}

TEST(DynamicLibrary, NamesResolveThroughTheLoaderRule) {
    if (testsupport::kWindows) GTEST_SKIP() << "Windows loads the name as given: WindowsNamesAsGiven";
    testsupport::TempDir dir;
    // A copy in another folder shows that a name with a folder is resolved there. Its different
    // file name also tells it apart from the probe beside the program.
    ASSERT_TRUE(platform::fs::copyFile(kProbe, dir.file("probe_copy.so")));
    const std::pair<std::string, std::string> cases[] = {
        {"platform_probe.dll", kProbe},          // lib<stem>.so in the executable's folder
        {"PLATFORM_PROBE.DLL", ""},              // the file system is case-sensitive
        {"libplatform_probe.so", kProbe},        // not a .dll name: as given, executable's folder first
        {kTestFolder + "/platform_probe.dll", kProbe},
        {dir.file("probe_copy.dll"), dir.file("probe_copy.so")},  // <stem>.so
        {dir.file("probe_copy.so"), dir.file("probe_copy.so")},
    };
    for (const auto& [name, expectedPath] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::open(name, &error);
        // An empty expected path marks a name that must not load, so there is nothing further to
        // check.
        if (expectedPath.empty()) {
            EXPECT_EQ(library, nullptr);
            continue;
        }
        ASSERT_NE(library, nullptr) << error;
        EXPECT_EQ(library->path(), expectedPath);
        EXPECT_EQ(callProbe(*library), 42);
        EXPECT_EQ(library->symbol("no_such_export"), nullptr);
        EXPECT_EQ(platform::modulePathOf(library->symbol("platform_probe_answer")), expectedPath);
    }
}

TEST(DynamicLibrary, MissingLibraryGivesNullAndReason) {
    // Covers a bare name, a full path and an empty name; each must fail with a reason and not with
    // a crash.
    for (const std::string name : {"KestoTiffOpretor_absent.dll", "/nowhere/libx.so", ""}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(DynamicLibrary::open(name, &error), nullptr);
        EXPECT_FALSE(error.empty());
        // The error argument may be left out, and a failure must then still return null.
        EXPECT_EQ(DynamicLibrary::open(name), nullptr);  // no error text wanted
    }
}

TEST(DynamicLibrary, SystemLibraryThroughOrdinarySearch) {
    std::string error;
    // Neither library is expected beside the test program, so this reaches the system's own
    // search.
    const auto library = DynamicLibrary::open(testsupport::kWindows ? "msvcrt.dll" : "libm.so.6", &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_NE(library->symbol("cos"), nullptr);
    if (testsupport::kWindows) {
        // The reported path must be a full one even though a bare name was given: on Windows a
        // drive letter followed by ":\", elsewhere a leading slash.
        EXPECT_EQ(library->path().substr(1, 2), ":\\");
    } else {
        EXPECT_EQ(library->path().front(), '/');
    }
}

}  // namespace
