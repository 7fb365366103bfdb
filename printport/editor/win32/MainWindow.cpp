/*
 * Runs the editor's main window: a tree on the left chooses which of five pages is visible on the
 * right, and a line below shows running board work. Pages hand work to Run, which starts it in the
 * model under a ticket. Reports come back from the model's worker through a locked queue and a
 * posted message, so controls are touched on the window's thread alone. The window owns its object
 * and its pages, and clears the model's sinks before they go. A host calls CreateMainWindow,
 * passes its messages through TranslateEditorMessage, and uses DetachWindowsForUnload if the code
 * must leave before the window.
 */
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/lock.h"

#include "printport/editor/win32/Pages.h"
#include "printport/editor/win32/Win32View.h"

namespace printport::editor::win32 {
namespace {

// The main window (103): the page tree with the head buttons on the left, the
// selected page on the right.
class CMainWindow final : public CWindow {
public:
    // The model is kept by reference and must outlive the window. onGone may be empty; otherwise
    // it gets the handle while the window is being destroyed.
    CMainWindow(CEditorModel& model, std::function<void(HWND)> onGone) : m_model(model), m_onGone(std::move(onGone)) {}

    // The last argument makes the window own this object. On null the caller still owns it.
    HWND Open() {
        const DWORD dwStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
        if (Create(kMainWindowClass, kEditorTitle, dwStyle, WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, nullptr, 0, true) ==
            nullptr)
            return nullptr;
        return m_hWnd;
    }

protected:
    LRESULT Handle(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        switch (nMsg) {
        case WM_CREATE: Populate(); return 0;
        case WM_SIZE: Layout(); return 0;
        case WM_GETMINMAXINFO: {
            auto* pInfo = reinterpret_cast<MINMAXINFO*>(lParam);
            pInfo->ptMinTrackSize = {m_metrics.S(760), m_metrics.S(480)};
            return 0;
        }
        case WM_DPICHANGED: {
            // The metrics come first, as the fonts and the layout are taken from them. The old
            // font is deleted in Update, so the controls get the new one before anything else
            // happens.
            m_metrics.Update(HIWORD(wParam));
            SetFontOfChildren(m_hWnd, m_metrics.Font());
            const RECT* pSuggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(m_hWnd, nullptr, pSuggested->left, pSuggested->top, pSuggested->right - pSuggested->left,
                         pSuggested->bottom - pSuggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // Called directly because SetWindowPos sends WM_SIZE just when the size really
            // changes.
            Layout();
            return 0;
        }
        case WM_NOTIFY: {
            const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
            // Arrives for clicks, keys and selections made by code alike, so ShowPage is the one
            // place where pages change.
            if (pHeader->idFrom == kIdPageTree && pHeader->code == TVN_SELCHANGEDW)
                ShowPage(reinterpret_cast<const NMTREEVIEWW*>(lParam)->itemNew.hItem);
            return 0;
        }
        case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return 0;
        case kMsgStateChanged: StateChanged(static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
        case kMsgBoardWork: BoardWorkReported(); return 0;
        // Both ways in are the same: a close during a message box is noted, and comes back as
        // kMsgCloseRequest when the box has ended.
        case WM_CLOSE:
        case kMsgCloseRequest: CloseWhenNoNestedLoop(m_hWnd); return 0;
        case WM_DESTROY:
            // The watcher is stopped (joined) before the window's parts go;
            // what it posted meanwhile finds no window.
            m_model.SetStateChangeSink({});
            // Work started here runs to its end; its result is no longer shown.
            m_model.SetBoardWorkSinks({}, {});
            // WM_DESTROY reaches the parent before its children are destroyed, so the page windows
            // still exist here.
            for (auto& pPage : m_pages) KillTimer(pPage->Hwnd(), 1);
            return 0;
        // The default handling goes first. When m_onGone is called, m_hWnd is still set; Proc
        // clears it and deletes this object after the return, so the callback must not keep a
        // pointer to it.
        case WM_NCDESTROY: {
            const LRESULT nResult = CWindow::Handle(nMsg, wParam, lParam);
            if (m_onGone) m_onGone(m_hWnd);
            return nResult;
        }
        default: return CWindow::Handle(nMsg, wParam, lParam);
        }
    }

private:
    // Indexes m_pages, so the order must match the push_back calls and the ids array in Populate.
    enum PageIndex { kSystem, kHead, kWaves, kStatus, kErrors };

    // Builds the window during WM_CREATE in an order that matters: the font before the controls,
    // the pages before the first layout and before ShowBusy, the tree items before the first
    // selection. The sinks are set when the controls they lead to exist.
    void Populate() {
        m_metrics.Update(CMetrics::DpiOf(m_hWnd));
        m_hTree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, L"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT, 0, 0, 10,
                                  10, m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdPageTree)), nullptr, nullptr);
        SendMessageW(m_hTree, WM_SETFONT, reinterpret_cast<WPARAM>(m_metrics.Font()), FALSE);
        m_hAdd = Button(m_hWnd, kIdOpenAddHead, L"\u6DFB\u52A0\u55B7\u5934", m_metrics);
        m_hRemove = Button(m_hWnd, kIdRemoveHead, L"\u5220\u9664\u55B7\u5934", m_metrics);

        // Created without WS_VISIBLE, as is the progress bar; ShowBusy shows them when work runs.
        m_hBusyText = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, 0, 10, 10,
                                      m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdBusyText)), nullptr, nullptr);
        SendMessageW(m_hBusyText, WM_SETFONT, reinterpret_cast<WPARAM>(m_metrics.Font()), FALSE);
        m_hBusyBar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 10, 10, m_hWnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdBusyProgress)), nullptr, nullptr);
        // Each page gets this to start board work. It captures the window's object, which holds
        // for the pages' whole life because the window owns them.
        const RunBoardWork run = [this](BoardAction action, CEditorModel::BoardTask task, ResultFn onDone) {
            Run(action, std::move(task), std::move(onDone));
        };
        m_pages.push_back(CreateSystemPage(m_model, m_metrics, run));
        m_pages.push_back(CreateHeadPage(m_model, m_metrics, run));
        m_pages.push_back(CreateWaveformPage(m_model, m_metrics, run));
        m_pages.push_back(CreateTablePage(m_model, m_metrics, kIdStatusTable,
                                          [](CEditorModel& model) { return model.StatusTable(); }, 200));
        m_pages.push_back(CreateTablePage(m_model, m_metrics, kIdErrorTable,
                                          [](CEditorModel& model) { return model.ErrorTable(); }, 500));
        // Same order as m_pages, as the loop pairs them by index.
        const int ids[] = {kIdSystemPage, kIdHeadPage, kIdWaveformPage, kIdStatusPage, kIdErrorPage};
        for (size_t i = 0; i < m_pages.size(); ++i) m_pages[i]->CreatePage(m_hWnd, ids[i]);

        for (const TreeItem& item : m_model.PageTree()) AddTreeItem(Wide(item.strText), item.nValue);

        // Sized for the screen it opens on (a 1366 x 768 one included), centred.
        HMONITOR hMonitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(hMonitor, &monitor);
        const RECT& work = monitor.rcWork;
        // Capped at the work area, which leaves out the taskbar. A width of 1180 on a work area of
        // 1366 starts 93 pixels from its left edge.
        const int cx = std::min<int>(m_metrics.S(1180), work.right - work.left);
        const int cy = std::min<int>(m_metrics.S(660), work.bottom - work.top);
        // The WM_SIZE that follows from this runs Layout, which needs all controls and pages to
        // exist.
        SetWindowPos(m_hWnd, nullptr, work.left + (work.right - work.left - cx) / 2,
                     work.top + (work.bottom - work.top - cy) / 2, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);

        // The sinks run on other threads, so they post to this copy of the handle instead of
        // reading m_hWnd, which Proc clears on the window's thread.
        HWND hThis = m_hWnd;
        // The message carries no data; the report goes into the queue first, so the handler finds
        // it there. Both kinds share one queue, which keeps progress and results in the order they
        // were reported.
        m_model.SetBoardWorkSinks(
            [this, hThis](const BusyState& busy) {
                // From the model's worker; the window clears the sinks before it goes.
                Report(Reported{true, busy, {}});
                PostMessageW(hThis, kMsgBoardWork, 0, 0);
            },
            [this, hThis](const BoardWorkResult& done) {
                Report(Reported{false, {}, done});
                PostMessageW(hThis, kMsgBoardWork, 0, 0);
            });
        // The model can be busy already when the window opens, so its present state is shown
        // without waiting for a report.
        ShowBusy(m_model.GetBusyState());
        // Board index and state fit into the message's two parameters, so this path needs no queue
        // and no lock.
        m_model.SetStateChangeSink([hThis](int nBoardIndex, int nState) {
            // From the watcher's thread.
            PostMessageW(hThis, kMsgStateChanged, static_cast<WPARAM>(nBoardIndex), static_cast<LPARAM>(nState));
        });
        HTREEITEM hFirst = TreeView_GetRoot(m_hTree);
        TreeView_SelectItem(m_hTree, hFirst);
        // Selecting normally leads here through TVN_SELCHANGED as well; the direct call makes sure
        // that a page is shown even without that notification.
        ShowPage(hFirst);
    }

    // With a client height of 600, a margin of 8 and buttons 28 high, the tree gets 600 - 24 - 28
    // = 548. The buttons then start at 564 and end at 592, one margin above the bottom.
    void Layout() {
        RECT client{};
        GetClientRect(m_hWnd, &client);
        const int nMargin = m_metrics.S(8), nTreeWidth = m_metrics.S(230), nButtonHeight = m_metrics.S(28);
        const int nButtonWidth = (nTreeWidth - nMargin) / 2;
        const int nTreeHeight = client.bottom - 3 * nMargin - nButtonHeight;
        Place(m_hTree, nMargin, nMargin, nTreeWidth, nTreeHeight);
        Place(m_hAdd, nMargin, 2 * nMargin + nTreeHeight, nButtonWidth, nButtonHeight);
        // With a tree width of 230 and a margin of 8 each button is 111 wide; this one runs from
        // 127 to 238, the tree's right edge.
        Place(m_hRemove, 2 * nMargin + nButtonWidth, 2 * nMargin + nTreeHeight, nButtonWidth, nButtonHeight);
        const int x = 2 * nMargin + nTreeWidth;
        // The busy line under the pages, its progress at its right.
        const int nBusyHeight = m_metrics.S(26), nBarWidth = m_metrics.S(200);
        const int nPagesHeight = client.bottom - nBusyHeight - nMargin;
        // All pages share one rectangle; ShowPage leaves one of them visible. Hidden pages are
        // sized too, so they are ready when chosen.
        for (auto& pPage : m_pages) Place(pPage->Hwnd(), x, 0, client.right - x, nPagesHeight);
        Place(m_hBusyText, x + m_metrics.S(12), nPagesHeight, client.right - x - nBarWidth - m_metrics.S(36), nBusyHeight);
        Place(m_hBusyBar, client.right - nBarWidth - m_metrics.S(12), nPagesHeight + m_metrics.S(5), nBarWidth,
              nBusyHeight - m_metrics.S(10));
    }

    // --- board work ---
    struct Reported {
        // Tells which member counts: busy when true, done when false.
        bool bBusy;
        BusyState busy;
        BoardWorkResult done;
    };
    // Called from the model's worker. The lock covers just the push, and the message is posted
    // after it is released.
    void Report(Reported report) {
        std::lock_guard<platform::RecursiveLock> guard(m_ReportLock);
        m_reports.push_back(std::move(report));
    }

    // Must run on the window's thread. Even if the work ends before its ticket is stored, the
    // result waits in the queue until the message loop handles kMsgBoardWork, and by then the
    // ticket is in m_pending.
    void Run(BoardAction action, CEditorModel::BoardTask task, ResultFn onDone) {
        const int nTicket = m_model.StartBoardWork(action, std::move(task));
        m_pending.emplace_back(nTicket, std::move(onDone));
        // Shown at once; the worker's own report follows.
        BusyState busy = m_model.GetBusyState();
        // The model may not report the new work as busy yet; the local copy is then marked so,
        // which disables the buttons before a second click can come.
        if (!busy.bBusy) {
            busy.bBusy = true;
            busy.action = action;
        }
        ShowBusy(busy);
    }

    // Takes the whole queue in one swap, so the worker is not held up while controls change and
    // callbacks run. If three reports are queued before the first message is handled, that message
    // deals with all three and the next two find nothing.
    void BoardWorkReported() {
        std::deque<Reported> reports;
        {
            std::lock_guard<platform::RecursiveLock> guard(m_ReportLock);
            reports.swap(m_reports);
        }
        for (const Reported& report : reports) {
            if (report.bBusy) {
                ShowBusy(report.busy);
                continue;
            }
            // A ticket that is not in the list, such as that of work begun before this window
            // opened, is passed over.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->first != report.done.nTicket) continue;
                // Moved out and erased before the call, because onDone may start new work, and the
                // emplace_back in Run would make the iterator invalid. The break below leaves the
                // loop for the same reason.
                const ResultFn onDone = std::move(it->second);
                m_pending.erase(it);
                // The buttons are released before the callback, so that work which the callback
                // starts can disable them again. While other tickets wait, the busy display stays.
                if (m_pending.empty()) ShowBusy(m_model.GetBusyState());
                if (onDone) onDone(report.done.result);
                break;
            }
        }
    }

    // Counts as busy while the model works or a ticket of this window is open. In the second case
    // alone, text and progress keep their last values, so the line does not flicker between two
    // pieces of work.
    void ShowBusy(const BusyState& busy) {
        const bool bBusy = busy.bBusy || !m_pending.empty();
        if (busy.bBusy) {
            SetGbkText(m_hBusyText, busy.strText);
            // The upper end is at least 1, since a range from 0 to 0 is no range. Board 2 of 4
            // fills half the bar; without a board count the bar stays hidden.
            SendMessageW(m_hBusyBar, PBM_SETRANGE32, 0, std::max(busy.nBoards, 1));
            SendMessageW(m_hBusyBar, PBM_SETPOS, static_cast<WPARAM>(busy.nBoard), 0);
        }
        ShowWindow(m_hBusyText, bBusy ? SW_SHOWNA : SW_HIDE);
        ShowWindow(m_hBusyBar, bBusy && busy.nBoards > 0 ? SW_SHOWNA : SW_HIDE);
        // Other board work waits until this ends; the pages stay usable.
        for (int nId : {kIdApplySystem, kIdSpitAll, kIdStopSpit, kIdShiftAll, kIdApplyHead, kIdSetEyeDistance,
                        kIdAssignWaveform})
            if (HWND hButton = FindDescendant(nId)) EnableWindow(hButton, !bBusy);
    }

    // GetDlgItem looks at direct children alone, so each page is asked in turn. Unique ids make
    // the first hit the right one; null when no page has the control.
    HWND FindDescendant(int nId) const {
        for (const auto& pPage : m_pages)
            if (HWND hControl = GetDlgItem(pPage->Hwnd(), nId)) return hControl;
        return nullptr;
    }

    // Appends at the end of the top level. The value kept in the item says what it stands for: a
    // page constant, or kTreeHeadBase plus the head's index.
    void AddTreeItem(const std::wstring& text, int nValue) {
        std::wstring copy = text;
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM;
        insert.item.pszText = copy.data();
        insert.item.lParam = nValue;
        TreeView_InsertItem(m_hTree, &insert);
    }

    // Gives 0 when the item cannot be read.
    static int ValueOf(HWND hTree, HTREEITEM hItem) {
        TVITEMW item{};
        item.mask = TVIF_PARAM;
        item.hItem = hItem;
        return TreeView_GetItem(hTree, &item) ? static_cast<int>(item.lParam) : 0;
    }
    // The mask names the value alone, so the item's text stays.
    void SetValue(HTREEITEM hItem, int nValue) {
        TVITEMW item{};
        item.mask = TVIF_PARAM;
        item.hItem = hItem;
        item.lParam = nValue;
        TreeView_SetItem(m_hTree, &item);
    }
    // All items are at the top level, so walking the siblings of the root item finds every head.
    // The comparison adds 1 or 0.
    int HeadItemCount() const {
        int n = 0;
        for (HTREEITEM h = TreeView_GetRoot(m_hTree); h != nullptr; h = TreeView_GetNextSibling(m_hTree, h))
            n += ValueOf(m_hTree, h) >= kTreeHeadBase;
        return n;
    }

    // Values other than the four page constants lead to the head page. A null item, as after a
    // failed selection, changes nothing.
    void ShowPage(HTREEITEM hItem) {
        if (hItem == nullptr) return;
        const int nValue = ValueOf(m_hTree, hItem);
        PageIndex nPage = kHead;
        switch (nValue) {
        case kTreeSystem: nPage = kSystem; break;
        case kTreeWaveforms: nPage = kWaves; break;
        case kTreeStatus: nPage = kStatus; break;
        case kTreeErrors: nPage = kErrors; break;
        default: break;
        }
        CPage& page = *m_pages[nPage];
        // Loaded before it is shown, so the page does not appear with the fields of the head
        // chosen before. The argument is a head index for head items; the two table pages are not
        // loaded here.
        if (nPage != kStatus && nPage != kErrors) page.Load(nValue - kTreeHeadBase);
        for (size_t i = 0; i < m_pages.size(); ++i) {
            const bool bShown = i == static_cast<size_t>(nPage);
            // Also false while the main window itself is hidden, so during Populate the chosen
            // page counts as newly shown each time and can get Shown(true) more than once.
            const bool bWasShown = IsWindowVisible(m_pages[i]->Hwnd()) != FALSE;
            ShowWindow(m_pages[i]->Hwnd(), bShown ? SW_SHOWNA : SW_HIDE);
            if (bShown != bWasShown) m_pages[i]->Shown(bShown);
        }
        m_pCurrent = &page;
    }

    void Command(int nId, int nCode) {
        switch (nId) {
        case IDOK:
            // Enter: the current page's apply (or the end of its cell edit).
            if (m_pCurrent != nullptr) m_pCurrent->Apply();
            break;
        case IDCANCEL:
            if (m_pCurrent != nullptr) m_pCurrent->Cancel();
            break;
        case kIdOpenAddHead:
            if (nCode == BN_CLICKED)
                OpenAddHeadDialog(m_model, m_hWnd, [this](const std::string&) {
                    // Read before the item is added, so the count is the new head's index: with
                    // two heads in the tree it is 2, and the item gets kTreeHeadBase + 2.
                    const int nIndex = HeadItemCount();
                    AddTreeItem(Wide(m_model.HeadTreeText(nIndex)), kTreeHeadBase + nIndex);
                });
            break;
        case kIdRemoveHead:
            if (nCode == BN_CLICKED) RemoveSelectedHead();
            break;
        default: break;
        }
    }

    // Asks the model whether the head may go, lets the user confirm, and changes the tree just
    // when the model has removed the head. Items below kTreeHeadBase are pages and are ignored.
    // The result's message is shown for success and failure alike.
    void RemoveSelectedHead() {
        HTREEITEM hItem = TreeView_GetSelection(m_hTree);
        if (hItem == nullptr) return;
        const int nValue = ValueOf(m_hTree, hItem);
        if (nValue < kTreeHeadBase) return;
        if (!Confirmed(m_pages[kHead]->Hwnd(), m_model.CheckRemoveHead(nValue))) return;
        const ActionResult result = m_model.RemoveHead(nValue);
        if (result.nResult == 0) {
            // Deleting the selected item makes the tree select another, which can call ShowPage
            // while the values are still the old ones.
            TreeView_DeleteItem(m_hTree, hItem);
            // Closes the gap in the numbering. After removing head 1 of heads 0, 1 and 2, the item
            // of head 2 gets index 1, so that StateChanged and ShowPage keep finding the right
            // head.
            for (HTREEITEM h = TreeView_GetRoot(m_hTree); h != nullptr; h = TreeView_GetNextSibling(m_hTree, h))
                if (const int nOther = ValueOf(m_hTree, h); nOther > nValue) SetValue(h, nOther - 1);
            // Loads the page again with the corrected index.
            ShowPage(TreeView_GetSelection(m_hTree));
        }
        ShowMessage(m_hWnd, result.strMessage);
    }

    // Runs on the window's thread from the watcher's posted message. The board may have been
    // removed since; with an empty text or no matching item the tree stays as it is.
    void StateChanged(int nBoardIndex, int nState) {
        const std::string strText = m_model.HeadTreeText(nBoardIndex, nState);
        if (strText.empty()) return;
        for (HTREEITEM h = TreeView_GetRoot(m_hTree); h != nullptr; h = TreeView_GetNextSibling(m_hTree, h)) {
            if (ValueOf(m_hTree, h) != kTreeHeadBase + nBoardIndex) continue;
            std::wstring text = Wide(strText);
            TVITEMW item{};
            item.mask = TVIF_TEXT;
            item.hItem = h;
            item.pszText = text.data();
            TreeView_SetItem(m_hTree, &item);
        }
    }

    CEditorModel& m_model;
    std::function<void(HWND)> m_onGone;
    CMetrics m_metrics;
    HWND m_hTree = nullptr, m_hAdd = nullptr, m_hRemove = nullptr, m_hBusyText = nullptr, m_hBusyBar = nullptr;
    // Declared after m_metrics and so destroyed before it, as the pages were created with a
    // reference to it.
    std::vector<std::unique_ptr<CPage>> m_pages;
    // Points into m_pages, which keeps its size after Populate. Null until the first ShowPage,
    // hence the tests in Command.
    CPage* m_pCurrent = nullptr;
    // Board work started from this window, oldest first: ticket and what follows its end.
    std::vector<std::pair<int, ResultFn>> m_pending;
    platform::RecursiveLock m_ReportLock;  // guards m_reports
    std::deque<Reported> m_reports;        // from the worker, for the window's thread
};

// True for the two top-level classes; a page is a child window and is found by its own class where
// needed.
bool IsEditorClass(HWND hWnd) {
    wchar_t name[64] = {};
    GetClassNameW(hWnd, name, 64);
    return lstrcmpW(name, kMainWindowClass) == 0 || lstrcmpW(name, kAddHeadWindowClass) == 0;
}

}  // namespace

// Returns null when the common controls or the window cannot be created. The calling thread must
// run a message loop afterwards, as the window gets its messages there.
HWND CreateMainWindow(CEditorModel& model, std::function<void(HWND)> onGone) {
    // Done once per process; a failure is remembered, and later calls return null too.
    static const bool bControls = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                                           ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
        const auto pInit = SystemFunction<InitFn>("comctl32.dll", "InitCommonControlsEx");
        return pInit != nullptr && pInit(&controls) != FALSE;
    }();
    if (!bControls) return nullptr;
    // Both scopes end with this function. The window keeps the DPI awareness it was created with,
    // while the host's thread gets its own settings back.
    CDpiAwareScope dpi;
    CVisualStyleScope styles;
    auto pWindow = std::make_unique<CMainWindow>(model, std::move(onGone));
    HWND hWnd = pWindow->Open();
    // The unique_ptr still owns the object here and deletes it; Create has left m_bOwnedByWindow
    // false, so it is not deleted twice.
    if (hWnd == nullptr) return nullptr;
    pWindow.release();  // the window owns it from now on
    ShowWindow(hWnd, SW_SHOW);
    UpdateWindow(hWnd);
    SetForegroundWindow(hWnd);
    return hWnd;
}

// For the host's message loop: on true the message has been dealt with and must not be translated
// or dispatched again. IsDialogMessageW provides Tab, Enter and Esc, the last two arriving in
// Command as IDOK and IDCANCEL.
bool TranslateEditorMessage(MSG& msg) {
    // Keyboard messages alone are looked at, so all others go through the host's loop untouched.
    if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST || msg.hwnd == nullptr) return false;
    HWND hRoot = GetAncestor(msg.hwnd, GA_ROOT);
    return hRoot != nullptr && IsEditorClass(hRoot) && IsDialogMessageW(hRoot, &msg) != FALSE;
}

void DetachWindowsForUnload(HWND hMain) {
    // Every window of the editor (the main window, its pages, an add-head
    // dialog) now runs the system's default procedure: the host's loop never
    // calls into the unloaded code, and the default procedure destroys the
    // window on the close posted to it. The objects behind them are left.
    auto detach = [](HWND hWnd) {
        // The object pointer is cleared first, so that Proc, if it still gets a message between
        // the two calls, falls back to the default handling.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
    };
    struct Walk {
        HWND hMain;
        void (*pDetach)(HWND);
    };
    // The plus turns the lambda, which captures nothing, into a plain function pointer that can
    // travel through an LPARAM.
    Walk walk{hMain, +detach};
    // The windows are looked for on the thread that created the main window, which need not be the
    // calling one.
    const DWORD nThread = GetWindowThreadProcessId(hMain, nullptr);
    EnumThreadWindows(
        nThread,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            const auto* pWalk = reinterpret_cast<const Walk*>(lParam);
            // The owner is compared too, so that the add-head dialog of another main window on the
            // same thread is left alone.
            if (hWnd == pWalk->hMain || (IsEditorClass(hWnd) && GetWindow(hWnd, GW_OWNER) == pWalk->hMain)) {
                EnumChildWindows(
                    hWnd,
                    [](HWND hChild, LPARAM lDetach) -> BOOL {
                        wchar_t name[64] = {};
                        GetClassNameW(hChild, name, 64);
                        // Just page windows are changed; the system's own controls inside them run
                        // system code already and keep their procedures.
                        if (lstrcmpW(name, kPageWindowClass) == 0) reinterpret_cast<void (*)(HWND)>(lDetach)(hChild);
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(pWalk->pDetach));
                pWalk->pDetach(hWnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    PostMessageW(hMain, WM_CLOSE, 0, 0);
}

}  // namespace printport::editor::win32
