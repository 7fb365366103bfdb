#pragma once
// Finding the editor's windows from outside it (printport_editor.exe's
// pictures, the view's tests): a top-level window of this process by class,
// a control among a window's descendants by its id.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace printport::editor::win32 {

// A visible top-level window of this process of that class (nullptr: none).
inline HWND FindTopLevel(const wchar_t* pClass) {
    struct Find {
        const wchar_t* pClass;
        HWND hFound;
    } find{pClass, nullptr};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pFind = reinterpret_cast<Find*>(lParam);
            DWORD nProcess = 0;
            GetWindowThreadProcessId(hWnd, &nProcess);
            wchar_t name[64] = {};
            GetClassNameW(hWnd, name, 64);
            if (nProcess != GetCurrentProcessId() || !IsWindowVisible(hWnd) || lstrcmpW(name, pFind->pClass) != 0)
                return TRUE;
            pFind->hFound = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.hFound;
}

// The control of that id among the window's descendants (nullptr: none).
inline HWND FindControl(HWND hWindow, int nId) {
    struct Find {
        int nId;
        HWND hFound;
    } find{nId, nullptr};
    EnumChildWindows(
        hWindow,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pFind = reinterpret_cast<Find*>(lParam);
            if (GetDlgCtrlID(hWnd) != pFind->nId) return TRUE;
            pFind->hFound = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.hFound;
}

}  // namespace printport::editor::win32
