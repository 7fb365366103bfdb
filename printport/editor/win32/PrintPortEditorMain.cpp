// printport_editor.exe: initialises the unit of a deployment folder (the
// print-port library and its PrintParam_G5.xml) and opens the configuration
// editor on it, so a machine's configuration can be edited without a host.
// It is a console-less host: the editor runs on the library's own window
// thread, and the program ends when the operator closes the window.
//
// Usage: printport_editor [DEPLOYMENT_FOLDER] [--pictures OUT_FOLDER]
//   --pictures  draws every page of the editor into OUT_FOLDER as BMP files
//               and exits.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/editor/win32/ControlIds.h"
#include "printport/editor/win32/WindowLookup.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

using namespace printport::editor::win32;

std::string Utf8(const wchar_t* pWide) {
    const std::wstring wide(pWide);
    return platform::text::wideToUtf8(std::u16string(wide.begin(), wide.end()));
}

struct PrintPort {
    std::unique_ptr<platform::DynamicLibrary> pLibrary;
    decltype(&InitDevice) pInitDevice = nullptr;
    decltype(&TP_OpenCfgEditor) pOpenCfgEditor = nullptr;
    decltype(&UninitDevice) pUninitDevice = nullptr;
};

bool Load(const std::string& strFolder, PrintPort& port) {
    std::string strError;
    port.pLibrary = platform::DynamicLibrary::open(strFolder + "/OrvanePrintPortDLL.dll", &strError);
    if (!port.pLibrary) {
        std::fprintf(stderr, "printport_editor: cannot load the print-port library in %s: %s\n", strFolder.c_str(),
                     strError.c_str());
        return false;
    }
    port.pInitDevice = reinterpret_cast<decltype(&InitDevice)>(port.pLibrary->symbol("InitDevice"));
    port.pOpenCfgEditor = reinterpret_cast<decltype(&TP_OpenCfgEditor)>(port.pLibrary->symbol("TP_OpenCfgEditor"));
    port.pUninitDevice = reinterpret_cast<decltype(&UninitDevice)>(port.pLibrary->symbol("UninitDevice"));
    return port.pInitDevice != nullptr && port.pOpenCfgEditor != nullptr && port.pUninitDevice != nullptr;
}

// The window as the screen shows it, frame included, as a 24-bit BMP file.
bool SavePicture(HWND hWnd, const std::string& strPath) {
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SendMessageW(hWnd, WM_NULL, 0, 0);
    platform::sleepMs(300);  // the window's thread paints what was invalidated
    RECT frame{};
    GetWindowRect(hWnd, &frame);
    const int cx = frame.right - frame.left, cy = frame.bottom - frame.top;
    if (cx <= 0 || cy <= 0) return false;
    // From the screen: the frame as the desktop composed it, and the
    // window's children; the window is in front (the editor raises itself).
    HDC hScreenDc = GetDC(nullptr);
    HDC hMemory = CreateCompatibleDC(hScreenDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = cx;
    info.bmiHeader.biHeight = cy;  // bottom-up, as the file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* pBits = nullptr;
    HBITMAP hBitmap = CreateDIBSection(hMemory, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    HGDIOBJ hOld = SelectObject(hMemory, hBitmap);
    const bool bCopied = BitBlt(hMemory, 0, 0, cx, cy, hScreenDc, frame.left, frame.top, SRCCOPY) != FALSE;
    GdiFlush();
    const size_t nStride = (static_cast<size_t>(cx) * 3 + 3) & ~static_cast<size_t>(3);
    const size_t nImage = nStride * static_cast<size_t>(cy);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + nImage);
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    bytes.append(static_cast<const char*>(pBits), nImage);
    SelectObject(hMemory, hOld);
    DeleteObject(hBitmap);
    DeleteDC(hMemory);
    ReleaseDC(nullptr, hScreenDc);
    return bCopied && platform::fs::writeFile(strPath, bytes);
}

// One picture per tree page (the first two heads), one of the busy state of a
// system apply and of its result, and one of the add-head dialog.
int SavePictures(HWND hEditor, const std::string& strFolder) {
    platform::fs::createDirectories(strFolder);
    HWND hTree = FindControl(hEditor, kIdPageTree);
    static const char* kNames[] = {"system", "waveforms", "status", "errors"};
    int nItem = 0, nHead = 0;
    for (auto hItem = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); hItem != nullptr;
         hItem = reinterpret_cast<HTREEITEM>(SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(hItem)))) {
        SendMessageW(hTree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(hItem));
        platform::sleepMs(400);  // the status page refreshes every 200 ms
        char name[64];
        if (nItem < 4)
            std::snprintf(name, sizeof name, "editor_%02d_%s.bmp", nItem + 1, kNames[nItem]);
        else
            std::snprintf(name, sizeof name, "editor_%02d_head%d.bmp", nItem + 1, ++nHead);
        const std::string strPath = strFolder + "/" + name;
        if (!SavePicture(hEditor, strPath)) return 1;
        std::printf("  %s\n", strPath.c_str());
        ++nItem;
        if (nHead >= 2) break;
    }
    // The busy state of a system apply (every board configured in turn), and its result.
    SendMessageW(hTree, TVM_SELECTITEM, TVGN_CARET,
                 SendMessageW(hTree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HWND hApply = FindControl(hEditor, kIdApplySystem);
    PostMessageW(GetParent(hApply), WM_COMMAND, MAKEWPARAM(kIdApplySystem, BN_CLICKED), reinterpret_cast<LPARAM>(hApply));
    HWND hBusy = FindControl(hEditor, kIdBusyText);
    for (int i = 0; i < 100 && !IsWindowVisible(hBusy); ++i) platform::sleepMs(50);
    platform::sleepMs(300);
    if (IsWindowVisible(hBusy)) {
        const std::string strPath = strFolder + "/editor_07_busy.bmp";
        if (!SavePicture(hEditor, strPath)) return 1;
        std::printf("  %s\n", strPath.c_str());
    }
    const DWORD nThread = GetWindowThreadProcessId(hEditor, nullptr);
    HWND hBox = nullptr;
    for (int i = 0; i < 600 && hBox == nullptr; ++i) {
        platform::sleepMs(50);
        EnumThreadWindows(
            nThread,
            [](HWND hWnd, LPARAM lParam) -> BOOL {
                wchar_t name[16] = {};
                GetClassNameW(hWnd, name, 16);
                if (lstrcmpW(name, L"#32770") != 0 || !IsWindowVisible(hWnd)) return TRUE;
                *reinterpret_cast<HWND*>(lParam) = hWnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&hBox));
    }
    if (hBox != nullptr) {
        const std::string strPath = strFolder + "/editor_08_applied.bmp";
        if (!SavePicture(hBox, strPath)) return 1;
        std::printf("  %s\n", strPath.c_str());
        PostMessageW(hBox, WM_COMMAND, IDOK, 0);
        for (int i = 0; i < 100 && IsWindow(hBox); ++i) platform::sleepMs(50);
    }

    HWND hPage = GetParent(FindControl(hEditor, kIdOpenAddHead));
    PostMessageW(hPage, WM_COMMAND, MAKEWPARAM(kIdOpenAddHead, BN_CLICKED),
                 reinterpret_cast<LPARAM>(FindControl(hEditor, kIdOpenAddHead)));
    HWND hDialog = nullptr;
    for (int i = 0; i < 100 && hDialog == nullptr; ++i) {
        platform::sleepMs(50);
        hDialog = FindTopLevel(kAddHeadWindowClass);
    }
    if (hDialog != nullptr) {
        const std::string strPath = strFolder + "/editor_add_head.bmp";
        if (!SavePicture(hDialog, strPath)) return 1;
        std::printf("  %s\n", strPath.c_str());
        PostMessageW(hDialog, WM_CLOSE, 0, 0);
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Started from a console: its output goes there.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
    std::string strFolder = platform::folderOf(platform::executablePath());
    std::string strPictures;
    for (int i = 1; i < __argc; ++i) {
        const std::string arg = Utf8(__wargv[i]);
        if (arg == "--pictures" && i + 1 < __argc) {
            strPictures = Utf8(__wargv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            std::printf("Usage: printport_editor [DEPLOYMENT_FOLDER] [--pictures OUT_FOLDER]\n");
            return 0;
        } else {
            strFolder = arg;
        }
    }
    PrintPort port;
    if (!Load(strFolder, port)) return 2;
    // InitDevice configures the boards (a second each) on a thread of its own;
    // the editor opens as soon as the heads are known and fills as they answer.
    std::atomic<int> nInitResult{0};
    std::atomic<bool> bInitDone{false};
    platform::Thread init;
    int nOpen = -1;
    if (init.start([&] {
            nInitResult = port.pInitDevice(nullptr, nullptr, 3);
            bInitDone = true;
        })) {
        while (!bInitDone.load() && nOpen != 0) {
            nOpen = port.pOpenCfgEditor();  // -1 at once until the heads are known
            if (nOpen != 0) platform::sleepMs(20);
        }
        init.join();
    } else {
        nInitResult = port.pInitDevice(nullptr, nullptr, 3);
    }
    const int nInit = nInitResult.load();
    if (nInit != 0) std::fprintf(stderr, "printport_editor: InitDevice returned %d\n", nInit);
    if (nOpen != 0) nOpen = port.pOpenCfgEditor();
    HWND hEditor = FindTopLevel(kMainWindowClass);
    if (nOpen != 0 || hEditor == nullptr) {
        std::fprintf(stderr, "printport_editor: the editor did not open (TP_OpenCfgEditor returned %d)\n", nOpen);
        port.pUninitDevice();
        return 3;
    }
    int nResult = 0;
    if (!strPictures.empty()) {
        nResult = SavePictures(hEditor, strPictures);
    } else if (HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(hEditor, nullptr))) {
        // The window's thread ends when the operator closes the window.
        WaitForSingleObject(hThread, INFINITE);
        CloseHandle(hThread);
    }
    port.pUninitDevice();
    std::fflush(stdout);
    return nResult;
}
