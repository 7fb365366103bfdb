// The Win32 editor window opened through TP_OpenCfgEditor of the deployed
// library, driven through window messages with the pages' control ids, as an
// operator's clicks and keys reach it: from a console host (the view's own
// window thread) and from a host thread with its own message loop; closed by
// UninitDevice and by unloading the library. Runs under Wine on its null
// display driver (no desktop needed).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/editor/EditorModel.h"
#include "printport/editor/win32/ControlIds.h"
#include "printport/editor/win32/WindowLookup.h"
#include "tests/front/DeployedLibrary.h"

using namespace printport::editor::win32;
using fronttest::ConfigXml;
using fronttest::DeployedLibrary;

namespace {

bool WaitFor(const std::function<bool()>& condition, const std::function<void()>& pump = {}) {
    for (int i = 0; i < 2000; ++i) {  // 60 s at most: Wine on a loaded machine is slow
        if (condition()) return true;
        if (pump) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        platform::sleepMs(30);
    }
    return condition();
}

std::wstring Wide(const char* pUtf8) {
    const platform::text::WideString wide = platform::text::utf8ToWide(pUtf8);
    return std::wstring(wide.begin(), wide.end());
}

// The system thread ends (the library's join returns once the thread has left
// the library's code; the thread's exit from the system follows).
bool Ends(HANDLE hThread) {
    const bool bEnded = WaitForSingleObject(hThread, 60000) == WAIT_OBJECT_0;
    CloseHandle(hThread);
    return bEnded;
}

std::string Utf8(const std::wstring& wide) { return platform::text::wideToUtf8(std::u16string(wide.begin(), wide.end())); }

std::wstring ClassOf(HWND hWnd) {
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, 64);
    return name;
}

HWND Control(HWND hWindow, int nId) { return FindControl(hWindow, nId); }

// The click of a button, as the button reports it to its parent.
void Click(HWND hWindow, int nId) {
    HWND hButton = Control(hWindow, nId);
    ASSERT_NE(hButton, nullptr) << nId;
    PostMessageW(GetParent(hButton), WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(hButton));
}

void SetText(HWND hWindow, int nId, const char* pUtf8) {
    HWND hControl = Control(hWindow, nId);
    ASSERT_NE(hControl, nullptr) << nId;
    SendMessageW(hControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide(pUtf8).c_str()));
}

std::wstring TextOf(HWND hControl) {
    wchar_t text[512] = {};
    SendMessageW(hControl, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    return text;
}

void Key(HWND hControl, WPARAM nKey) {
    PostMessageW(hControl, WM_KEYDOWN, nKey, 1);
    PostMessageW(hControl, WM_KEYUP, nKey, 0xC0000001);
}

// The tree items: text and value.
std::vector<std::pair<std::wstring, int>> TreeItems(HWND hTree) {
    std::vector<std::pair<std::wstring, int>> items;
    for (auto hItem = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); hItem != nullptr;
         hItem = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(hItem)))) {
        wchar_t text[256] = {};
        TVITEMW item{};
        item.mask = TVIF_TEXT | TVIF_PARAM;
        item.hItem = hItem;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(hTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        items.emplace_back(text, static_cast<int>(item.lParam));
    }
    return items;
}

// Selects the tree item of that value, as the operator's click does.
void SelectPage(HWND hEditor, int nValue) {
    HWND hTree = Control(hEditor, kIdPageTree);
    for (auto hItem = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); hItem != nullptr;
         hItem = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(hItem)))) {
        TVITEMW item{};
        item.mask = TVIF_PARAM;
        item.hItem = hItem;
        SendMessageW(hTree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (item.lParam == nValue) {
            SendMessageW(hTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hItem));
            return;
        }
    }
    ADD_FAILURE() << "no tree item " << nValue;
}

// The message box of a window's thread (nullptr while none is up).
HWND FindMessageBox(DWORD nThread) {
    struct Find {
        HWND hBox;
    } find{nullptr};
    EnumThreadWindows(
        nThread,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            if (ClassOf(hWnd) != L"#32770" || !IsWindowVisible(hWnd) || GetDlgItem(hWnd, 0xFFFF) == nullptr) return TRUE;
            reinterpret_cast<Find*>(lParam)->hBox = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.hBox;
}

// Waits for the editor's next message box, answers it with nAnswer (OK, or
// Yes / No of a question), waits until it is gone and returns its text.
std::string AnswerMessageBox(HWND hEditor, const std::function<void()>& pump = {}, int nAnswer = IDOK) {
    const DWORD nThread = GetWindowThreadProcessId(hEditor, nullptr);
    HWND hBox = nullptr;
    if (!WaitFor([&] { return (hBox = FindMessageBox(nThread)) != nullptr; }, pump)) return "";
    const std::wstring text = TextOf(GetDlgItem(hBox, 0xFFFF));
    PostMessageW(hBox, WM_COMMAND, static_cast<WPARAM>(nAnswer), 0);
    WaitFor([&] { return !IsWindow(hBox); }, pump);
    return Utf8(text);
}

struct EditorHost : ::testing::Test {
    DeployedLibrary library{ConfigXml(2)};
    HWND hEditor = nullptr;

    std::string ConfigText() const { return testsupport::readText(library.Folder() + "/PrintParam_G5.xml"); }
    size_t Requests(size_t nBoard, uint8_t code) const { return library.Boards().board(nBoard).requests(code).size(); }

    void Open() {
        ASSERT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), 0);
        hEditor = FindTopLevel(kMainWindowClass);
        ASSERT_NE(hEditor, nullptr);
    }
};

constexpr uint8_t kFirmwareConfig = 0x02;

TEST_F(EditorHost, AConsoleHostGetsAWindowThreadThatAppliesThroughThePages) {
    EXPECT_EQ(EXPORT_OF(library, TP_OpenCfgEditor)(), -1) << "no state yet";
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    Open();
    const DWORD nWindowThread = GetWindowThreadProcessId(hEditor, nullptr);
    EXPECT_NE(nWindowThread, GetCurrentThreadId());
    EXPECT_EQ(Utf8(TextOf(hEditor)), "打印控制器参数");

    // The page tree: the four pages, then one item per head with its board state.
    const auto items = TreeItems(Control(hEditor, kIdPageTree));
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(Utf8(items[0].first), "系统参数");
    EXPECT_EQ(Utf8(items[3].first), "错误列表");
    EXPECT_EQ(items[4].second, printport::editor::kTreeHeadBase);
    EXPECT_EQ(Utf8(items[4].first).rfind("Head1", 0), 0u) << Utf8(items[4].first);

    // System page: a changed frequency reaches every board and the file.
    const size_t nConfigs = Requests(1, kFirmwareConfig);
    SetText(hEditor, kIdInternalEncoderFrequency, "7000");
    Click(hEditor, kIdApplySystem);
    EXPECT_EQ(AnswerMessageBox(hEditor), "系统参数设置成功!");
    EXPECT_EQ(Requests(1, kFirmwareConfig), nConfigs + 1);
    EXPECT_NE(ConfigText().find("InternalEncoderFrequencyHz=\"7000\""), std::string::npos);

    // Head page: a bank voltage edited in its cell (double click, type, Enter), then 应用.
    SelectPage(hEditor, printport::editor::kTreeHeadBase + 1);
    HWND hBanks = Control(hEditor, kIdBanks);
    ASSERT_EQ(SendMessageW(hBanks, LVM_GETITEMCOUNT, 0, 0), 1);
    NMITEMACTIVATE activate{};
    activate.hdr = {hBanks, static_cast<UINT_PTR>(kIdBanks), static_cast<UINT>(NM_DBLCLK)};
    activate.iItem = 0;
    activate.iSubItem = 2;
    SendMessageW(GetParent(hBanks), WM_NOTIFY, kIdBanks, reinterpret_cast<LPARAM>(&activate));
    HWND hCell = Control(hEditor, kIdCellEdit);
    ASSERT_NE(hCell, nullptr);
    EXPECT_EQ(Utf8(TextOf(hCell)), "20.000000");
    SendMessageW(hCell, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"21.5"));
    Key(hCell, VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return Control(hEditor, kIdCellEdit) == nullptr; }));
    const size_t nHeadConfigs = Requests(1, kFirmwareConfig);
    Click(hEditor, kIdApplyHead);
    EXPECT_EQ(AnswerMessageBox(hEditor), "应用参数成功");
    EXPECT_EQ(Requests(1, kFirmwareConfig), nHeadConfigs + 1);
    EXPECT_EQ(library.Boards().board(1).settings().firmware->bankVoltageTenths[0], 215);
    EXPECT_NE(ConfigText().find("DrivePowerVoltage=\"21.5"), std::string::npos);
    // An entry that is no number is refused, names its field and sends nothing.
    SetText(hEditor, kIdHeaterTemperature, "warm");
    Click(hEditor, kIdApplyHead);
    EXPECT_NE(AnswerMessageBox(hEditor).find("请输入一个数字"), std::string::npos);
    EXPECT_EQ(Requests(1, kFirmwareConfig), nHeadConfigs + 1);
    // A value beyond what a head takes is asked about first: No sends nothing, Yes sends it.
    SetText(hEditor, kIdHeaterTemperature, "500");
    Click(hEditor, kIdApplyHead);
    EXPECT_NE(AnswerMessageBox(hEditor, {}, IDNO).find("500"), std::string::npos);
    SetText(hEditor, kIdHeaterTemperature, "500");
    Click(hEditor, kIdApplyHead);
    EXPECT_NE(AnswerMessageBox(hEditor, {}, IDYES).find("500"), std::string::npos);
    EXPECT_EQ(AnswerMessageBox(hEditor), "应用参数成功");
    EXPECT_EQ(Requests(1, kFirmwareConfig), nHeadConfigs + 2) << "only the confirmed apply";
    EXPECT_NE(ConfigText().find("HeaterTemperature=\"500.0\""), std::string::npos);

    // A second open replaces the window on a new window thread.
    HANDLE hOldThread = OpenThread(SYNCHRONIZE, FALSE, nWindowThread);
    Open();
    EXPECT_TRUE(Ends(hOldThread)) << "the first window's thread";
    EXPECT_EQ(TreeItems(Control(hEditor, kIdPageTree)).size(), 6u);

    // UninitDevice closes it and ends its thread.
    HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(hEditor, nullptr));
    EXPORT_OF(library, UninitDevice)();
    EXPECT_TRUE(Ends(hThread));
    EXPECT_EQ(FindTopLevel(kMainWindowClass), nullptr);
}

TEST_F(EditorHost, TheAddHeadDialogTestsTheConnectionAndAddsTheHeadToTheFile) {
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    Open();
    Click(hEditor, kIdOpenAddHead);
    HWND hDialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (hDialog = FindTopLevel(kAddHeadWindowClass)) != nullptr; }));
    EXPECT_FALSE(IsWindowEnabled(hEditor)) << "modal to the editor";
    // Esc closes it.
    Key(Control(hDialog, kIdNewHeadName), VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hDialog); }));
    EXPECT_TRUE(IsWindowEnabled(hEditor));

    Click(hEditor, kIdOpenAddHead);
    ASSERT_TRUE(WaitFor([&] { return (hDialog = FindTopLevel(kAddHeadWindowClass)) != nullptr; }));
    SetText(hDialog, kIdNewHeadName, "HeadNew");
    SetText(hDialog, kIdNewRemoteAddress, fronttest::BoardAddress(2).c_str());
    SetText(hDialog, kIdNewRemotePort, std::to_string(fronttest::kBoardPort).c_str());
    Click(hDialog, kIdConnectionTest);
    EXPECT_EQ(AnswerMessageBox(hEditor), "喷头HeadNew通讯检测成功");
    EXPECT_EQ(Utf8(TextOf(Control(hDialog, kIdTestStatus))), "喷头HeadNew通讯检测成功");
    // Enter adds it.
    Key(Control(hDialog, kIdNewHeadName), VK_RETURN);
    EXPECT_EQ(AnswerMessageBox(hEditor), "喷头添加成功,请重启软件");
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(hDialog); }));
    EXPECT_NE(ConfigText().find("HeadNew"), std::string::npos);
    const auto items = TreeItems(Control(hEditor, kIdPageTree));
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(Utf8(items[6].first), "HeadNew(下次启动时加载)");
    // Its page says it is loaded at the next start instead of showing empty fields.
    SelectPage(hEditor, items[6].second);
    HWND hNotice = Control(hEditor, kIdHeadNotice);
    EXPECT_TRUE(IsWindowVisible(hNotice));
    EXPECT_FALSE(TextOf(hNotice).empty());
    EXPECT_FALSE(IsWindowVisible(Control(hEditor, kIdApplyHead)));
    EXPORT_OF(library, UninitDevice)();
}

// The system's file dialog of the editor's thread (nullptr while none is up).
HWND FindFileDialog(DWORD nThread) {
    struct Find {
        HWND hDialog;
    } find{nullptr};
    EnumThreadWindows(
        nThread,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            if (ClassOf(hWnd) != L"#32770" || !IsWindowVisible(hWnd) || GetDlgItem(hWnd, 0xFFFF) != nullptr) return TRUE;
            reinterpret_cast<Find*>(lParam)->hDialog = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.hDialog;
}

void SelectRow(HWND hList, int nRow) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    SendMessageW(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
}

TEST_F(EditorHost, WaveformsHeadsAndTheReadingPages) {
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    Open();
    const DWORD nThread = GetWindowThreadProcessId(hEditor, nullptr);

    // Waveform page: a file picked in the system's file dialog is added.
    SelectPage(hEditor, printport::editor::kTreeWaveforms);
    HWND hWaves = Control(hEditor, kIdWaveforms);
    ASSERT_EQ(SendMessageW(hWaves, LVM_GETITEMCOUNT, 0, 0), 1);
    platform::fs::copyFile(library.Folder() + "/waveforms/GH2220_2bit.dat", library.Folder() + "/waveforms/Second.dat");
    Click(hEditor, kIdAddWaveform);
    HWND hFiles = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (hFiles = FindFileDialog(nThread)) != nullptr; }));
    HWND hName = GetDlgItem(hFiles, 0x47C);  // the file name box (cmb13)
    if (hName == nullptr) hName = GetDlgItem(hFiles, 0x480);  // (edt1)
    ASSERT_NE(hName, nullptr);
    // By its path from the root of the drive of the test's folder (Wine's file
    // dialog takes no drive letter typed in the name box).
    std::wstring path = Wide((library.Folder() + "/waveforms/Second.dat").c_str());
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.size() > 1 && path[1] == L':') path.erase(0, 2);
    SendMessageW(hName, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(hFiles, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(AnswerMessageBox(hEditor), "添加波形成功");
    ASSERT_EQ(SendMessageW(hWaves, LVM_GETITEMCOUNT, 0, 0), 2);
    // The waveform in use is refused; the new one is asked about and deleted.
    SelectRow(hWaves, 0);
    Click(hEditor, kIdDeleteWaveforms);
    EXPECT_NE(AnswerMessageBox(hEditor).find("不能被删除"), std::string::npos);
    SelectRow(hWaves, 1);
    Click(hEditor, kIdDeleteWaveforms);
    AnswerMessageBox(hEditor, {}, IDYES);  // a deletion that succeeds says nothing more
    EXPECT_TRUE(WaitFor([&] { return SendMessageW(hWaves, LVM_GETITEMCOUNT, 0, 0) == 1; }));
    // A colour plane's waveform set.
    SelectRow(Control(hEditor, kIdColorPlanes), 0);
    Click(hEditor, kIdAssignWaveform);
    EXPECT_EQ(AnswerMessageBox(hEditor), "喷头波形文件设置成功!");

    // The status page lists every head, refreshed while shown; the error page opens.
    SelectPage(hEditor, printport::editor::kTreeStatus);
    EXPECT_EQ(SendMessageW(Control(hEditor, kIdStatusTable), LVM_GETITEMCOUNT, 0, 0), 2);
    SelectPage(hEditor, printport::editor::kTreeErrors);
    EXPECT_TRUE(IsWindowVisible(Control(hEditor, kIdErrorTable)));

    // Removing a head asks first; No keeps it, Yes removes it from the tree and the file.
    SelectPage(hEditor, printport::editor::kTreeHeadBase + 1);
    Click(hEditor, kIdRemoveHead);
    AnswerMessageBox(hEditor, {}, IDNO);
    EXPECT_EQ(TreeItems(Control(hEditor, kIdPageTree)).size(), 6u);
    Click(hEditor, kIdRemoveHead);
    AnswerMessageBox(hEditor, {}, IDYES);  // a removal that succeeds says nothing more
    EXPECT_TRUE(WaitFor([&] { return TreeItems(Control(hEditor, kIdPageTree)).size() == 5u; }));
    EXPECT_EQ(ConfigText().find("Name=\"Head2\""), std::string::npos);
    EXPORT_OF(library, UninitDevice)();
}

TEST_F(EditorHost, AHostThreadWithItsOwnLoopDrivesTheWindow) {
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    // The host's own window, as a WinForms or MFC program has one.
    HWND hHost = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(hHost, nullptr);
    Open();
    EXPECT_EQ(GetWindowThreadProcessId(hEditor, nullptr), GetCurrentThreadId());

    // The operator's boxes come up inside this thread's dispatch: another
    // thread answers them while this one runs the host's loop.
    const auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    std::string strAnswered;
    platform::Thread answerer;
    ASSERT_TRUE(answerer.start([&] { strAnswered = AnswerMessageBox(hEditor); }));
    // Enter in a field of the system page goes through the host's loop to the page's apply.
    SetText(hEditor, kIdInternalEncoderFrequency, "6500");
    HWND hField = Control(hEditor, kIdInternalEncoderFrequency);
    SetFocus(hField);
    Key(hField, VK_RETURN);
    WaitFor([&] { return !answerer.joinable() || !strAnswered.empty(); }, pump);
    answerer.join();
    EXPECT_EQ(strAnswered, "系统参数设置成功!");
    EXPECT_NE(ConfigText().find("InternalEncoderFrequencyHz=\"6500\""), std::string::npos);

    // UninitDevice on this thread closes the window at once.
    EXPORT_OF(library, UninitDevice)();
    EXPECT_FALSE(IsWindow(hEditor));

    // Unloading the library without UninitDevice leaves no window that calls into it.
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    Open();
    library.Unload();
    EXPECT_FALSE(IsWindow(hEditor));
    pump();
    DestroyWindow(hHost);
}

TEST_F(EditorHost, UnloadingWithoutUninitDeviceEndsTheWindowThread) {
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    Open();
    HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(hEditor, nullptr));
    // With a page's table refreshing, the status watcher running and a box of the window up.
    SelectPage(hEditor, printport::editor::kTreeStatus);
    SelectPage(hEditor, printport::editor::kTreeSystem);
    SetText(hEditor, kIdSpitFrequency, "fast");
    Click(hEditor, kIdSpitAll);
    ASSERT_TRUE(WaitFor([&] { return FindMessageBox(GetWindowThreadProcessId(hEditor, nullptr)) != nullptr; }));
    library.Unload();
    EXPECT_TRUE(Ends(hThread));
    EXPECT_EQ(FindTopLevel(kMainWindowClass), nullptr);
}

}  // namespace
