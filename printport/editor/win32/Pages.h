#pragma once
// The pages of the Win32 editor window and the add-head dialog.
#include <functional>
#include <memory>

#include "printport/editor/win32/Win32View.h"

namespace printport::editor::win32 {

// Starts board work on the model's worker; onDone runs on the window's thread
// with its result (the main window shows the busy state meanwhile).
using ResultFn = std::function<void(const ActionResult&)>;
using RunBoardWork = std::function<void(BoardAction, CEditorModel::BoardTask, ResultFn)>;

// The message box of a result, after marking the field it names.
void ShowResult(HWND hPage, const ActionResult& result);
// A refusal shown, or every question asked (yes/no): true when the action may start.
bool Confirmed(HWND hPage, const Precheck& check);

// A page: a child window of the main window, shown when its tree item is selected.
class CPage : public CWindow {
public:
    CPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run)
        : m_model(model), m_metrics(metrics), m_run(std::move(run)) {}
    ~CPage() override {
        if (m_hMarkBrush != nullptr) DeleteObject(m_hMarkBrush);
    }
    HWND CreatePage(HWND hParent, int nId);
    // Places the page's controls for its client size.
    virtual void Layout(int cx, int cy) = 0;
    // Reads the model's values into the page (nBoardIndex for the head page).
    virtual void Load(int /*nBoardIndex*/) {}
    virtual void Shown(bool /*bShown*/) {}
    // Enter in the page: its apply (false when the page has none).
    virtual bool Apply() { return false; }
    // Esc in the page: ends an in-place edit (false when none ran).
    virtual bool Cancel() { return false; }

protected:
    LRESULT Handle(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    virtual void Command(int /*nId*/, int /*nCode*/, HWND /*hControl*/) {}
    virtual LRESULT Notify(NMHDR* /*pHeader*/) { return 0; }
    virtual void Timer() {}
    virtual void Populate() = 0;  // creates the controls (WM_CREATE)

    LRESULT ColorOf(HDC hDc, HWND hControl);

    CEditorModel& m_model;
    const CMetrics& m_metrics;
    RunBoardWork m_run;

public:
    // The entry a refusal or question names (marked until the next mark).
    void Mark(const std::string& strField, int nRow);

private:
    int m_nMarkedId = 0;
    HBRUSH m_hMarkBrush = nullptr;
};

std::unique_ptr<CPage> CreateSystemPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run);
std::unique_ptr<CPage> CreateHeadPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run);
std::unique_ptr<CPage> CreateWaveformPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run);
// A page of one read-only table refreshed every nIntervalMs while it is shown.
std::unique_ptr<CPage> CreateTablePage(CEditorModel& model, const CMetrics& metrics, int nTableId,
                                       std::function<Table(CEditorModel&)> rows, UINT nIntervalMs);

// The add-head dialog (129), owned by hOwner and modal to it while it is open.
// onAdded gets the new head's name (GBK). nullptr when it cannot be made.
HWND OpenAddHeadDialog(CEditorModel& model, HWND hOwner, std::function<void(const std::string&)> onAdded);

}  // namespace printport::editor::win32
