// TP_OpenCfgEditor with the window library beside the print-port library, in
// a host without a Qt application: the window runs on the library's own
// window thread, a second open replaces it, and the unload ends the thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/process.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::CountOf;
using fronttest::DeployedLibrary;

namespace {

// "创建对话框失败" in GBK, as the run log holds narrow text.
constexpr char kCreateDialogFailed[] = "\xb4\xb4\xbd\xa8\xb6\xd4\xbb\xb0\xbf\xf2\xca\xa7\xb0\xdc";

struct EditorLibrary : DeployedLibrary {
    EditorLibrary() : DeployedLibrary(ConfigXml(2)) {
        platform::fs::copyFile(testsupport::binDir() + "/libOrvanePrintPortEditor.so",
                               Folder() + "/libOrvanePrintPortEditor.so");
    }
};

TEST(EditorPlugin, OpensOnItsOwnWindowThreadAndReplacesTheWindow) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EditorLibrary library;
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), -1) << "no state yet";
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    EXPORT_OF(library, UninitDevice)();
    // Opened again over a new state.
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    EXPORT_OF(library, UninitDevice)();
    EXPECT_EQ(CountOf(library.RunLog(), kCreateDialogFailed), 0u);
}

// Reopened after UninitDevice, the window comes on the same window thread and
// Qt application: a second application on a new thread is what Qt warns of.
TEST(EditorPlugin, OneApplicationAndOneWindowThreadForTheLifeOfTheProcess) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EditorLibrary library;
    testing::internal::CaptureStderr();
    for (int nRound = 0; nRound < 3; ++nRound) {
        ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
        EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
        EXPORT_OF(library, UninitDevice)();
    }
    const std::string strErrors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(strErrors.find("not created in the main() thread"), std::string::npos) << strErrors;
    EXPECT_EQ(strErrors.find("QApplication"), std::string::npos) << strErrors;
}

TEST(EditorPlugin, WithoutADisplayTheWindowCannotBeCreated) {
    for (const char* pName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(pName);
    EditorLibrary library;
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
    EXPECT_EQ(CountOf(library.RunLog(), std::string(kCreateDialogFailed) + ", GetLastError=6"), 1u);
    EXPORT_OF(library, UninitDevice)();
}

}  // namespace

namespace {

std::string EditorProgram() { return testsupport::binDir() + "/printport_editor"; }

// A board that does not answer leaves a configuration to mend: the editor opens.
TEST(EditorProgram, OpensWhenABoardDoesNotAnswer) {
    EditorLibrary library;
    library.Boards().board(1).silenceFor(60000);
    const std::string strPictures = library.Folder() + "/pictures";
    platform::ProcessOptions options;
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    const auto result = platform::runProcess(EditorProgram(), {library.Folder(), "--pictures", strPictures}, options);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.signal, 0) << result.standardError;
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("InitDevice returned"), std::string::npos) << result.standardError;
    EXPECT_TRUE(platform::fs::exists(strPictures + "/editor_01_system.png"));
}

// Without a display: one clear line, never Qt's abort.
TEST(EditorProgram, WithoutADisplaySaysSoOnOneLine) {
    EditorLibrary library;
    platform::ProcessOptions options;
    for (const char* pName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) options.environment[pName] = "";
    const auto result = platform::runProcess(EditorProgram(), {library.Folder()}, options);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.standardError.find("printport_editor: no display"), std::string::npos) << result.standardError;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1) << result.standardError;
}

}  // namespace
