// The Win32 view's entry points, built into the library. In a host whose
// calling thread shows windows of its own (WinForms, MFC, a Win32 program)
// the editor window belongs to that thread and the host's loop drives it; in
// a console host the view runs the window on a thread of its own.
#include <atomic>

#include "platform/lock.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "printport/editor/EditorPlugin.h"
#include "printport/editor/win32/Win32View.h"

namespace printport::editor::win32 {
namespace {

// The window cannot be created (as the Qt view reports a missing display).
constexpr int kNoWindow = 6;

// True when the calling thread shows a top-level window other than the
// editor's: it runs a message loop that can drive the editor too. (A console
// host has none; one that is wrongly taken for it still gets a working
// window on the view's own thread.)
bool CallerRunsMessageLoop() {
    BOOL bFound = FALSE;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(hWnd, name, 64);
            if (IsWindowVisible(hWnd) && lstrcmpW(name, kMainWindowClass) != 0 && lstrcmpW(name, kAddHeadWindowClass) != 0) {
                *reinterpret_cast<BOOL*>(lParam) = TRUE;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&bFound));
    return bFound != FALSE;
}

// Keyboard navigation in a host's loop, which knows nothing of the editor.
LRESULT CALLBACK KeyboardHook(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode == HC_ACTION && wParam == PM_REMOVE) {
        MSG& msg = *reinterpret_cast<MSG*>(lParam);
        if (TranslateEditorMessage(msg)) msg.message = WM_NULL;
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

std::atomic<bool> g_bHostGone{false};

class CViewHost {
public:
    ~CViewHost() {
        g_bHostGone = true;
        // Process exit: the system has ended the window's thread already.
        if (!platform::processExiting()) Close(true);
    }

    int Open(CEditorModel& model) {
        std::lock_guard<platform::RecursiveLock> guard(m_Lock);
        Close(false);
        m_pModel = &model;
        if (CallerRunsMessageLoop()) {
            HWND hWnd = CreateMainWindow(model, [this](HWND hGone) { Gone(hGone); });
            if (hWnd == nullptr) return Error();
            m_hWindow = hWnd;
            HookThread(GetCurrentThreadId());
            return 0;
        }
        platform::Event ready(true, false);
        std::atomic<int> nResult{0};
        const bool bStarted = m_thread.start([this, &model, &ready, &nResult] {
            HWND hWnd = CreateMainWindow(model, [this](HWND hGone) {
                Gone(hGone);
                PostQuitMessage(0);
            });
            m_hWindow = hWnd;
            nResult = hWnd != nullptr ? 0 : Error();
            ready.set();
            MSG msg;
            while (hWnd != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (TranslateEditorMessage(msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        if (!bStarted) return kNoWindow;
        while (!ready.wait(1000)) {
        }
        if (nResult != 0) {
            m_thread.join();
            return nResult;
        }
        m_bOwnThread = true;
        return 0;
    }

    // UninitDevice (and the library's unload): the window goes, and with it
    // the view's own window thread.
    void Close(bool bUnloading) {
        std::lock_guard<platform::RecursiveLock> guard(m_Lock);
        HWND hWnd = m_hWindow.exchange(nullptr);
        // Unloading: the model's threads are stopped here, under the loader
        // lock, where a join does not wait for a thread's exit from the
        // process (which needs that lock); the window's own teardown, on its
        // thread, would wait for it.
        if (bUnloading && m_pModel != nullptr && hWnd != nullptr) {
            m_pModel->SetStateChangeSink({});
            m_pModel->SetBoardWorkSinks({}, {});
        }
        if (m_bOwnThread) {
            if (hWnd != nullptr) PostMessageW(hWnd, kMsgCloseRequest, 0, 0);
            m_thread.join();
            m_bOwnThread = false;
        } else if (hWnd != nullptr) {
            if (GetWindowThreadProcessId(hWnd, nullptr) == GetCurrentThreadId())
                CloseWhenNoNestedLoop(hWnd);
            else if (bUnloading)
                DetachWindowsForUnload(hWnd);
            else
                PostMessageW(hWnd, kMsgCloseRequest, 0, 0);  // its thread closes it
        }
        if (bUnloading) HookThread(0);
    }

private:
    static int Error() {
        const DWORD nError = GetLastError();
        return nError != 0 ? static_cast<int>(nError) : kNoWindow;
    }

    // Called on the window's thread when the window is gone (the operator closed it).
    void Gone(HWND hWnd) {
        HWND hExpected = hWnd;
        m_hWindow.compare_exchange_strong(hExpected, nullptr);
    }

    // The keyboard hook on the host's thread nThread (0: none).
    void HookThread(DWORD nThread) {
        if (m_nHookThread == nThread) return;
        if (m_hHook != nullptr) UnhookWindowsHookEx(m_hHook);
        m_hHook = nThread != 0 ? SetWindowsHookExW(WH_GETMESSAGE, &KeyboardHook, nullptr, nThread) : nullptr;
        m_nHookThread = m_hHook != nullptr ? nThread : 0;
    }

    platform::RecursiveLock m_Lock;  // guards the calls of the library (one at a time) and what follows
    std::atomic<HWND> m_hWindow{nullptr};  // also cleared by the window's thread when it goes
    bool m_bOwnThread = false;
    CEditorModel* m_pModel = nullptr;  // the model of the window (it outlives every window)
    platform::Thread m_thread;
    HHOOK m_hHook = nullptr;
    DWORD m_nHookThread = 0;
};

CViewHost& Host() {
    static CViewHost host;
    return host;
}

}  // namespace
}  // namespace printport::editor::win32

extern "C" {

int OrvaneEditor_Open(printport::editor::CEditorModel* pModel) {
    try {
        return pModel != nullptr ? printport::editor::win32::Host().Open(*pModel) : 6;
    } catch (...) {
        return 6;
    }
}

void OrvaneEditor_Close() {
    using printport::editor::win32::g_bHostGone;
    try {
        if (!g_bHostGone.load()) printport::editor::win32::Host().Close(false);
    } catch (...) {
    }
}

}  // extern "C"
