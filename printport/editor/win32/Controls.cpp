/*
 * Turns the raw Win32 API into the small set of pieces the editor's windows are built from: text
 * conversion, window objects, fonts, controls, list filling and message boxes. A CWindow passes
 * itself to CreateWindowExW, and Proc stores that pointer in the window and hands each later
 * message to Handle. Controls take their font from a CMetrics, start at a dummy size and are put
 * in place later. The per-thread counters at the top tie CNestedLoop, ShowMessage and
 * CloseWhenNoNestedLoop together: a close asked for during a message box is held back until the
 * last nested loop of that thread ends.
 */
#include "printport/editor/win32/Win32View.h"

#include <algorithm>
#include <memory>

#include "platform/dynlib.h"
#include "platform/text.h"

namespace printport::editor::win32 {

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one for one, surrogate pairs
// included; Gbk and Utf8 rely on the same in the other direction.
std::wstring Wide(const std::string& gbk) {
    const platform::text::WideString wide = platform::text::gbkToWide(gbk);
    return std::wstring(wide.begin(), wide.end());
}

std::string Gbk(const std::wstring& wide) {
    return platform::text::wideToGbk(std::u16string(wide.begin(), wide.end()));
}

std::string Utf8(const std::wstring& wide) {
    return platform::text::wideToUtf8(std::u16string(wide.begin(), wide.end()));
}

namespace {

// Finds the module through the address of this very function, so the answer is right in a DLL too,
// where GetModuleHandle(nullptr) would give the host's exe. The reference count stays as it is, so
// nobody has to free the handle.
HINSTANCE OwnModule() {
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnModule), &hModule);
    return hModule;
}

// Number of CNestedLoop objects alive on this thread; above zero, windows must not be destroyed.
thread_local int t_nNestedLoops = 0;
// Windows asked to close while a nested loop ran (plain data: a thread of the
// host may outlive the library, so nothing here has a destructor to run).
constexpr int kMaxPendingCloses = 8;
// The first t_nPendingCloses slots are in use, each with a different window.
thread_local HWND t_pendingCloses[kMaxPendingCloses] = {};
thread_local int t_nPendingCloses = 0;

// Null when this Windows version lacks the function, so callers test the result before use and
// fall back. They keep it in a static, which makes the lookup happen once per function and call
// site.
template <typename Fn>
Fn User32Entry(const char* pName) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), pName)));
}

// True when the font draws the editor's captions: Chinese and Latin letters
// alike (a fallback face of only Chinese glyphs leaves "(DPI)" blank).
bool DrawsCaptions(HFONT hFont) {
    static const wchar_t kSample[] = L"\u7CFB\u7EDF\u53C2\u6570(DPI) Kz09";
    // Less one for the terminating zero, which is not a character to draw.
    constexpr int nLength = static_cast<int>(std::size(kSample)) - 1;
    HDC hDc = GetDC(nullptr);
    HGDIOBJ hOld = SelectObject(hDc, hFont);
    WORD glyphs[nLength] = {};
    // With this flag a character the font lacks yields glyph index 0xFFFF instead of the default
    // box, which is what the test at the end looks for.
    const DWORD nGot = GetGlyphIndicesW(hDc, kSample, nLength, glyphs, GGI_MARK_NONEXISTING_GLYPHS);
    // The font has to leave the DC before the caller may delete it; GDI does not delete a font
    // that is still selected.
    SelectObject(hDc, hOld);
    ReleaseDC(nullptr, hDc);
    return nGot == static_cast<DWORD>(nLength) &&
           std::none_of(std::begin(glyphs), std::end(glyphs), [](WORD g) { return g == 0xFFFF; });
}

// Faces of the system with Chinese glyphs, in the system's order.
int CALLBACK AddChineseFace(const LOGFONTW* pFont, const TEXTMETRICW*, DWORD, LPARAM lParam) {
    if (pFont->lfFaceName[0] != L'@')  // not the vertical writing variants
        reinterpret_cast<std::vector<std::wstring>*>(lParam)->push_back(pFont->lfFaceName);
    // Nonzero asks for the next face; zero would end the enumeration.
    return 1;
}

}  // namespace

// Null when the library does not open or lacks the entry. The library object ends with this call
// while the address is kept by the caller, hence keepLoaded before the return.
void* SystemEntry(const char* pLibrary, const char* pName) {
    std::unique_ptr<platform::DynamicLibrary> pModule = platform::DynamicLibrary::open(pLibrary);
    if (!pModule) return nullptr;
    void* pEntry = pModule->symbol(pName);
    pModule->keepLoaded();
    return pEntry;
}

// The static runs its initializer once per process, so later calls just repeat the first outcome,
// a failure included.
bool CWindow::RegisterClasses() {
    static const bool bRegistered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &CWindow::Proc;
        wc.hInstance = OwnModule();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        bool bOk = true;
        for (const wchar_t* pClass : {kMainWindowClass, kAddHeadWindowClass, kPageWindowClass}) {
            wc.lpszClassName = pClass;
            // The registration stands left of && so that it is tried for each class, even after an
            // earlier one has failed.
            bOk = RegisterClassExW(&wc) != 0 && bOk;
        }
        return bOk;
    }();
    return bRegistered;
}

// Returns null on failure, and the caller then still owns the object. With bOwnedByWindow the
// object deletes itself at WM_NCDESTROY, so after success the caller must give up its own
// ownership. The id counts for child windows alone, as the same parameter means a menu for
// top-level ones.
HWND CWindow::Create(const wchar_t* pClass, const wchar_t* pTitle, DWORD dwStyle, DWORD dwExStyle, HWND hParent,
                     int nId, bool bOwnedByWindow) {
    if (!RegisterClasses()) return nullptr;
    // A window that fails during its creation leaves the object to the caller.
    m_bOwnedByWindow = false;
    HMENU hMenu = (dwStyle & WS_CHILD) != 0 ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)) : nullptr;
    // Handle already runs inside this call, for WM_CREATE among others, so a derived class must be
    // ready for messages before Create returns.
    HWND hWnd = CreateWindowExW(dwExStyle, pClass, pTitle, dwStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, hParent, hMenu, OwnModule(), this);
    if (hWnd != nullptr) m_bOwnedByWindow = bOwnedByWindow;
    return hWnd;
}

LRESULT CWindow::Handle(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(m_hWnd, nMsg, wParam, lParam);
}

// Links the window to its object at WM_NCCREATE and cuts the link at WM_NCDESTROY, the last
// message. Messages that come before WM_NCCREATE, such as the first WM_GETMINMAXINFO of a
// top-level window, find no object and get the default handling.
LRESULT CALLBACK CWindow::Proc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    auto* pWindow = reinterpret_cast<CWindow*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (nMsg == WM_NCCREATE) {
        pWindow = static_cast<CWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        pWindow->m_hWnd = hWnd;
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pWindow));
    }
    if (pWindow == nullptr) return DefWindowProcW(hWnd, nMsg, wParam, lParam);
    const LRESULT nResult = pWindow->Handle(nMsg, wParam, lParam);
    // Done after Handle has returned, because the object may be deleted here; from then on just
    // the local nResult is used.
    if (nMsg == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        pWindow->m_hWnd = nullptr;
        if (pWindow->m_bOwnedByWindow) delete pWindow;
    }
    return nResult;
}

// Asks the window first, then the screen, then settles for 96, so the result is never zero and can
// be used as a divisor. A null window gives the screen's DPI.
UINT CMetrics::DpiOf(HWND hWnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto pGetDpiForWindow = User32Entry<GetDpiForWindowFn>("GetDpiForWindow");
    if (pGetDpiForWindow != nullptr && hWnd != nullptr) {
        if (const UINT nDpi = pGetDpiForWindow(hWnd); nDpi != 0) return nDpi;
    }
    HDC hDc = GetDC(nullptr);
    const int nDpi = GetDeviceCaps(hDc, LOGPIXELSY);
    ReleaseDC(nullptr, hDc);
    return nDpi > 0 ? static_cast<UINT>(nDpi) : 96;
}

// Replaces the font and deletes the old one, so controls that were given the old handle must get
// the new one right after, as SetFontOfChildren does for WM_DPICHANGED.
void CMetrics::Update(UINT nDpi) {
    m_nDpi = nDpi != 0 ? nDpi : 96;
    // The system's message font at this DPI; where it draws no Chinese (a
    // Western system without font linking) a face of the system that does.
    using ParametersForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto pForDpi = User32Entry<ParametersForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (pForDpi != nullptr && pForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, m_nDpi)) {
        font = metrics.lfMessageFont;
    } else if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
        // This older call answers for the system's DPI, so the height is scaled to the wanted one:
        // -12 at a system DPI of 96 becomes -18 for 144.
        font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(m_nDpi), static_cast<int>(DpiOf(nullptr)));
    } else {
        font.lfHeight = -S(12);
        lstrcpynW(font.lfFaceName, L"Segoe UI", LF_FACESIZE);
    }
    if (font.lfHeight == 0) font.lfHeight = -S(12);
    HFONT hFont = CreateFontIndirectW(&font);
    if (hFont != nullptr && !DrawsCaptions(hFont)) {
        // Preferred faces come first, and the enumeration below appends the rest. Creating a font
        // succeeds even for a face that is not installed, since GDI substitutes another, so each
        // candidate has to pass DrawsCaptions. If none does, the message font stays.
        std::vector<std::wstring> faces = {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun"};
        LOGFONTW query{};
        query.lfCharSet = GB2312_CHARSET;
        HDC hDc = GetDC(nullptr);
        // An empty face name with a given character set lists the faces of all families that
        // support that set.
        EnumFontFamiliesExW(hDc, &query, &AddChineseFace, reinterpret_cast<LPARAM>(&faces), 0);
        ReleaseDC(nullptr, hDc);
        for (const std::wstring& face : faces) {
            LOGFONTW candidate = font;
            lstrcpynW(candidate.lfFaceName, face.c_str(), LF_FACESIZE);
            candidate.lfCharSet = DEFAULT_CHARSET;
            HFONT hCandidate = CreateFontIndirectW(&candidate);
            if (hCandidate != nullptr && DrawsCaptions(hCandidate)) {
                DeleteObject(hFont);
                hFont = hCandidate;
                break;
            }
            if (hCandidate != nullptr) DeleteObject(hCandidate);
        }
    }
    if (m_hFont != nullptr) DeleteObject(m_hFont);
    m_hFont = hFont;
}

// Controls do not own a font set by WM_SETFONT, so it is deleted here, and the metrics must
// outlive the controls that use it.
CMetrics::~CMetrics() {
    if (m_hFont != nullptr) DeleteObject(m_hFont);
}

// Changes the DPI awareness of the calling thread until the scope ends; windows created meanwhile
// keep it for their lifetime. A null result means that the context was refused, and if both are,
// nothing is restored later.
CDpiAwareScope::CDpiAwareScope() {
    using SetContextFn = void*(WINAPI*)(void*);
    static const auto pSet = User32Entry<SetContextFn>("SetThreadDpiAwarenessContext");
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, else V1 (Windows 10 1607 and 1703).
    if (pSet != nullptr) {
        m_pPrevious = pSet(reinterpret_cast<void*>(static_cast<INT_PTR>(-4)));
        if (m_pPrevious == nullptr) m_pPrevious = pSet(reinterpret_cast<void*>(static_cast<INT_PTR>(-3)));
    }
}

CDpiAwareScope::~CDpiAwareScope() {
    using SetContextFn = void*(WINAPI*)(void*);
    static const auto pSet = User32Entry<SetContextFn>("SetThreadDpiAwarenessContext");
    if (pSet != nullptr && m_pPrevious != nullptr) pSet(m_pPrevious);
}

// Activates the context for the calling thread, so controls and boxes created within the scope get
// the themed look. If the context cannot be created, the scope does nothing. The handle is made
// once and kept.
CVisualStyleScope::CVisualStyleScope() {
    // The manifest (resource 3) of this module asks for comctl32 version 6.
    static HANDLE hContext = [] {
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.hModule = OwnModule();
        context.lpResourceName = MAKEINTRESOURCEW(3);
        return CreateActCtxW(&context);
    }();
    if (hContext != INVALID_HANDLE_VALUE) m_bActive = ActivateActCtx(hContext, &m_nCookie) != FALSE;
}

// Activations form a stack per thread, so scopes must end on their own thread in reverse order, as
// local variables do.
CVisualStyleScope::~CVisualStyleScope() {
    if (m_bActive) DeactivateActCtx(0, m_nCookie);
}

namespace {

// The 10 by 10 size is a placeholder until the parent's layout calls Place. The control borrows
// the font from metrics, and the result is null when creation fails.
HWND Child(const wchar_t* pClass, const wchar_t* pText, DWORD dwStyle, DWORD dwExStyle, HWND hParent, int nId,
           const CMetrics& metrics) {
    HWND hControl = CreateWindowExW(dwExStyle, pClass, pText, WS_CHILD | WS_VISIBLE | dwStyle, 0, 0, 10, 10, hParent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), OwnModule(), nullptr);
    if (hControl != nullptr) SendMessageW(hControl, WM_SETFONT, reinterpret_cast<WPARAM>(metrics.Font()), FALSE);
    return hControl;
}

}  // namespace

// Id -1 marks a control nobody looks up. SS_NOPREFIX shows an ampersand as it is instead of
// underlining the next letter, and SS_CENTERIMAGE centres the line vertically.
HWND Label(HWND hParent, const wchar_t* pText, const CMetrics& metrics) {
    return Child(L"STATIC", pText, SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, 0, hParent, -1, metrics);
}

HWND Edit(HWND hParent, int nId, const CMetrics& metrics) {
    return Child(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, hParent, nId, metrics);
}

HWND Button(HWND hParent, int nId, const wchar_t* pText, const CMetrics& metrics, bool bDefault) {
    return Child(L"BUTTON", pText, WS_TABSTOP | (bDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0, hParent, nId, metrics);
}

HWND CheckBox(HWND hParent, int nId, const wchar_t* pText, const CMetrics& metrics) {
    return Child(L"BUTTON", pText, WS_TABSTOP | BS_AUTOCHECKBOX, 0, hParent, nId, metrics);
}

// Without CBS_SORT the entries keep the order of items, so a selection index is also an index into
// items. The box copies each string during the call, so the temporary may go afterwards.
HWND Combo(HWND hParent, int nId, const std::vector<std::string>& items, const CMetrics& metrics, bool bEditable) {
    HWND hCombo = Child(WC_COMBOBOXW, L"", WS_TABSTOP | WS_VSCROLL | (bEditable ? CBS_DROPDOWN : CBS_DROPDOWNLIST),
                        0, hParent, nId, metrics);
    for (const std::string& item : items)
        SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    return hCombo;
}

// The column width is provisional; FitColumns sets the real one from titles and cells.
HWND ListView(HWND hParent, int nId, const std::vector<std::string>& columns, const CMetrics& metrics, DWORD dwExtra) {
    HWND hList = Child(WC_LISTVIEWW, L"", WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE, hParent, nId,
                       metrics);
    ListView_SetExtendedListViewStyle(hList, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_LABELTIP |
                                                 LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER | dwExtra);
    for (size_t c = 0; c < columns.size(); ++c) {
        std::wstring title = Wide(columns[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = metrics.S(80);
        column.pszText = title.data();
        ListView_InsertColumn(hList, static_cast<int>(c), &column);
    }
    return hList;
}

// The reported length can exceed the real one, so the text is cut to what was copied. For "300"
// the buffer has 4 characters, one for the terminating zero, and shrinks to 3.
std::wstring TextOf(HWND hControl) {
    const int nLength = GetWindowTextLengthW(hControl);
    std::wstring text(static_cast<size_t>(nLength) + 1, L'\0');
    const int nGot = GetWindowTextW(hControl, text.data(), nLength + 1);
    text.resize(static_cast<size_t>(std::max(nGot, 0)));
    return text;
}

std::string GbkTextOf(HWND hControl) { return Gbk(TextOf(hControl)); }

void SetGbkText(HWND hControl, const std::string& gbk) { SetWindowTextW(hControl, Wide(gbk).c_str()); }

// EnumChildWindows also visits children of children, so one call on the main window reaches the
// controls inside the pages.
void SetFontOfChildren(HWND hParent, HFONT hFont) {
    EnumChildWindows(
        hParent,
        [](HWND hChild, LPARAM lParam) -> BOOL {
            SendMessageW(hChild, WM_SETFONT, static_cast<WPARAM>(lParam), TRUE);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(hFont));
}

// Negative sizes, which a layout computes when the window is very small, become zero.
void Place(HWND hControl, int x, int y, int cx, int cy) {
    SetWindowPos(hControl, nullptr, x, y, std::max(cx, 0), std::max(cy, 0), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Reads at most 1023 characters; longer text is cut.
std::wstring CellText(HWND hList, int nRow, int nColumn) {
    wchar_t buffer[1024] = {};
    ListView_GetItemText(hList, nRow, nColumn, buffer, static_cast<int>(std::size(buffer)));
    return buffer;
}

// The list view's structure wants a writable pointer, hence the copy.
void SetCellText(HWND hList, int nRow, int nColumn, const std::wstring& text) {
    std::wstring copy = text;
    ListView_SetItemText(hList, nRow, nColumn, copy.data());
}

// Changes the list in place instead of clearing it, so a periodic refresh keeps selection and
// scroll position. Surplus rows go from the end: with 5 rows shown and 3 wanted, rows 4 and 3 are
// deleted. Missing rows are inserted empty and then filled like the others, and cells whose text
// is unchanged are not written. The columns must exist already.
void FillList(HWND hList, const Table& rows) {
    SendMessageW(hList, WM_SETREDRAW, FALSE, 0);
    const int nCount = static_cast<int>(rows.Rows.size());
    while (ListView_GetItemCount(hList) > nCount) ListView_DeleteItem(hList, ListView_GetItemCount(hList) - 1);
    for (int r = 0; r < nCount; ++r) {
        const std::vector<std::string>& cells = rows.Rows[static_cast<size_t>(r)];
        if (r >= ListView_GetItemCount(hList)) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = r;
            item.pszText = const_cast<wchar_t*>(L"");
            ListView_InsertItem(hList, &item);
        }
        for (size_t c = 0; c < cells.size(); ++c) {
            const std::wstring text = Wide(cells[c]);
            if (CellText(hList, r, static_cast<int>(c)) != text) SetCellText(hList, r, static_cast<int>(c), text);
        }
    }
    FitColumns(hList);
    SendMessageW(hList, WM_SETREDRAW, TRUE, 0);
    // Nothing was painted while redraw was off, so the whole list is painted now.
    InvalidateRect(hList, nullptr, FALSE);
}

void FitColumns(HWND hList) {
    // Each column as wide as its widest cell or its title, the last one
    // also taking what is left of the list's width.
    HWND hHeader = ListView_GetHeader(hList);
    const int nColumns = Header_GetItemCount(hHeader);
    // Room beside the title text: 16 pixels at 96 DPI, 24 at 144.
    const int nPadding = MulDiv(16, static_cast<int>(CMetrics::DpiOf(hList)), 96);
    int nTotal = 0;
    for (int c = 0; c < nColumns; ++c) {
        wchar_t title[256] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = title;
        column.cchTextMax = static_cast<int>(std::size(title));
        ListView_GetColumn(hList, c, &column);
        // Autosize fits the cells and ignores the title, so the resulting width is read back and
        // compared with the title's.
        ListView_SetColumnWidth(hList, c, LVSCW_AUTOSIZE);
        const int nWidth = std::max(ListView_GetColumnWidth(hList, c), ListView_GetStringWidth(hList, title) + nPadding);
        ListView_SetColumnWidth(hList, c, nWidth);
        nTotal += nWidth;
    }
    RECT client{};
    GetClientRect(hList, &client);
    // With columns of 600 in total in a client width of 800, a last column of 120 grows to 320.
    // Without spare room the widths stay and the list scrolls sideways.
    if (nColumns > 0 && nTotal < client.right)
        ListView_SetColumnWidth(hList, nColumns - 1, ListView_GetColumnWidth(hList, nColumns - 1) + client.right - nTotal);
}

// Goes around each call that runs its own message loop, such as MessageBoxW, on the thread that
// owns the windows.
CNestedLoop::CNestedLoop() { ++t_nNestedLoops; }
CNestedLoop::~CNestedLoop() {
    if (--t_nNestedLoops > 0) return;
    // Posted rather than destroyed here, because code of the window may still be on the stack
    // below this scope; it returns to the message loop first.
    for (int i = 0; i < t_nPendingCloses; ++i) PostMessageW(t_pendingCloses[i], kMsgCloseRequest, 0, 0);
    t_nPendingCloses = 0;
}
bool CNestedLoop::Active() { return t_nNestedLoops > 0; }

// Destroys the window at once when no nested loop runs. Otherwise the window is noted, once
// however often it is asked for and up to kMaxPendingCloses, and the open boxes are told to end.
// The last CNestedLoop then posts kMsgCloseRequest, which leads back here.
void CloseWhenNoNestedLoop(HWND hWnd) {
    if (!CNestedLoop::Active()) {
        DestroyWindow(hWnd);
        return;
    }
    if (std::find(t_pendingCloses, t_pendingCloses + t_nPendingCloses, hWnd) == t_pendingCloses + t_nPendingCloses &&
        t_nPendingCloses < kMaxPendingCloses)
        t_pendingCloses[t_nPendingCloses++] = hWnd;
    // The boxes and the file dialog of this thread end as if cancelled.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hOther, LPARAM) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(hOther, name, 16);
            // #32770 is the system's dialog class. The command is posted, so the dialog takes it
            // in its own loop.
            if (lstrcmpW(name, L"#32770") == 0) PostMessageW(hOther, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        },
        0);
}

// Empty text shows nothing, so callers can pass a result's message without testing it. The owner
// is the top-level window, since a box disables just its owner, and a page alone would leave the
// tree and buttons usable.
void ShowMessage(HWND hOwner, const std::string& gbk) {
    if (gbk.empty()) return;
    HWND hTop = hOwner != nullptr ? GetAncestor(hOwner, GA_ROOT) : nullptr;
    const std::wstring title = hTop != nullptr ? TextOf(hTop) : std::wstring(kEditorTitle);
    // Declared before the styles and so destroyed after them: held back closes are posted when the
    // box is gone and the context is restored.
    CNestedLoop nested;
    CVisualStyleScope styles;
    MessageBoxW(hTop, Wide(gbk).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace printport::editor::win32
