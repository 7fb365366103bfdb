#pragma once
// The Win32 editor window's shared parts: text conversion, the window base,
// fonts and DPI, controls and message boxes. Windows-only GUI code: it calls
// the Win32 API directly, as the Qt view calls Qt.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "printport/editor/EditorModel.h"
#include "printport/editor/win32/ControlIds.h"

namespace printport::editor::win32 {

// Messages of the window's own (posted from other threads or to itself).
enum : UINT {
    kMsgStateChanged = WM_APP + 1,  // wParam board index, lParam board state
    kMsgCloseRequest,               // close as soon as no nested loop runs
    kMsgTestProgress,               // the add-head dialog's connection test reported
    kMsgBoardWork,                  // the model's worker reported busy state or a result
};

// The model's GBK text as UTF-16, converted through code page 936 (never
// the thread's ANSI page), and back.
std::wstring Wide(const std::string& gbk);
std::string Gbk(const std::wstring& wide);
std::string Utf8(const std::wstring& wide);

// A C++ object behind a window of a class registered here: the object lives
// as long as the window (it is deleted after WM_NCDESTROY unless bOwnedByWindow
// is false).
class CWindow {
public:
    virtual ~CWindow() = default;
    HWND Hwnd() const { return m_hWnd; }

    // Registers the classes of the editor once per process.
    static bool RegisterClasses();
    // Makes the window that this object stands behind.
    HWND Create(const wchar_t* pClass, const wchar_t* pTitle, DWORD dwStyle, DWORD dwExStyle, HWND hParent,
                int nId, bool bOwnedByWindow);

protected:
    virtual LRESULT Handle(UINT nMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
    bool m_bOwnedByWindow = true;
};

// Pixel sizes for the window's DPI and the font of its texts.
class CMetrics {
public:
    // The DPI of the window (of the system when the system cannot say).
    static UINT DpiOf(HWND hWnd);
    void Update(UINT nDpi);
    ~CMetrics();
    int S(int n96) const { return MulDiv(n96, static_cast<int>(m_nDpi), 96); }
    HFONT Font() const { return m_hFont; }
    UINT Dpi() const { return m_nDpi; }
    int LineHeight() const { return S(23); }

private:
    UINT m_nDpi = 96;
    HFONT m_hFont = nullptr;
};

// Windows whose windows are created per-monitor DPI aware while it lives
// (the thread's context is put back afterwards; a host's own windows keep theirs).
class CDpiAwareScope {
public:
    CDpiAwareScope();
    ~CDpiAwareScope();
    CDpiAwareScope(const CDpiAwareScope&) = delete;
    CDpiAwareScope& operator=(const CDpiAwareScope&) = delete;

private:
    void* m_pPrevious = nullptr;
};

// The comctl32 version 6 controls of the library's manifest, active while it lives.
class CVisualStyleScope {
public:
    CVisualStyleScope();
    ~CVisualStyleScope();
    CVisualStyleScope(const CVisualStyleScope&) = delete;
    CVisualStyleScope& operator=(const CVisualStyleScope&) = delete;

private:
    ULONG_PTR m_nCookie = 0;
    bool m_bActive = false;
};

// An entry of a system DLL the editor needs only while it shows (common
// controls, the file dialog, COM), loaded on first use and kept: imported,
// those DLLs would be loaded and unloaded with the library every time a host
// loads it, editor or not (under Wine that left a handle behind each time).
void* SystemEntry(const char* pLibrary, const char* pName);
template <typename Fn>
Fn SystemFunction(const char* pLibrary, const char* pName) {
    return reinterpret_cast<Fn>(SystemEntry(pLibrary, pName));
}

// Controls, created as children of hParent with the window's font.
HWND Label(HWND hParent, const wchar_t* pText, const CMetrics& metrics);
HWND Edit(HWND hParent, int nId, const CMetrics& metrics);
HWND Button(HWND hParent, int nId, const wchar_t* pText, const CMetrics& metrics, bool bDefault = false);
HWND CheckBox(HWND hParent, int nId, const wchar_t* pText, const CMetrics& metrics);
HWND Combo(HWND hParent, int nId, const std::vector<std::string>& items, const CMetrics& metrics, bool bEditable = false);
HWND ListView(HWND hParent, int nId, const std::vector<std::string>& columns, const CMetrics& metrics, DWORD dwExtra = 0);

std::wstring TextOf(HWND hControl);
std::string GbkTextOf(HWND hControl);
void SetGbkText(HWND hControl, const std::string& gbk);
void SetFontOfChildren(HWND hParent, HFONT hFont);
void Place(HWND hControl, int x, int y, int cx, int cy);

// Rows of a model table into a list view (kept selection and scroll position),
// columns sized to their content and titles.
void FillList(HWND hList, const Table& rows);
void FitColumns(HWND hList);
std::wstring CellText(HWND hList, int nRow, int nColumn);
void SetCellText(HWND hList, int nRow, int nColumn, const std::wstring& text);

// Message boxes of the window, modal to its top-level window; while one is up
// the window counts a nested loop (see CNestedLoop).
void ShowMessage(HWND hOwner, const std::string& gbk);

// Counts the nested message loops of a window's thread (message boxes, the
// file dialog): a window asked to close during one closes once it has ended.
class CNestedLoop {
public:
    CNestedLoop();
    ~CNestedLoop();
    static bool Active();
};
// Destroys the window now, or, while a nested loop runs on its thread, ends
// that loop (its boxes are cancelled) and destroys the window afterwards.
void CloseWhenNoNestedLoop(HWND hWnd);

// The window title of the editor (打印控制器参数).
inline constexpr wchar_t kEditorTitle[] = L"\u6253\u5370\u63A7\u5236\u5668\u53C2\u6570";

// The main window over the model, shown; nullptr when it cannot be made.
// onGone is called on the window's thread once the window is destroyed.
HWND CreateMainWindow(CEditorModel& model, std::function<void(HWND)> onGone);
// For a message loop of the window's thread: keyboard navigation of the
// editor's windows (Tab, Enter, Esc). True when the message was taken.
bool TranslateEditorMessage(MSG& msg);
// Unload from a thread other than the window's: the editor's windows stop
// reaching the library's code and close by themselves on their thread.
void DetachWindowsForUnload(HWND hMain);

}  // namespace printport::editor::win32
