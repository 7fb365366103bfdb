#include "printport/editor/win32/Pages.h"

#include <commdlg.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/lock.h"

namespace printport::editor::win32 {
namespace {

constexpr UINT_PTR kRefreshTimer = 1;

// Controls laid out on a grid of label and field cells: each cell of column
// c starts at c * (label + field + gap).
class CFormGrid {
public:
    explicit CFormGrid(const CMetrics& metrics) : m_metrics(metrics) {}
    void Add(HWND hLabel, HWND hField, int nRow, int nColumn, int nSpan = 1) {
        m_cells.push_back({hLabel, hField, nRow, nColumn, nSpan});
    }
    // Places the cells from the page's top left; returns the bottom of the last row.
    int Layout(int x0, int y0) const {
        const int nLabel = m_metrics.S(m_nLabel96), nField = m_metrics.S(m_nField96), nGap = m_metrics.S(16);
        const int nRowHeight = m_metrics.LineHeight(), nRowStep = m_metrics.S(31);
        int nBottom = y0;
        for (const Cell& cell : m_cells) {
            const int x = x0 + cell.nColumn * (nLabel + nField + nGap);
            const int y = y0 + cell.nRow * nRowStep;
            if (cell.hLabel != nullptr) Place(cell.hLabel, x, y, nLabel - m_metrics.S(6), nRowHeight);
            const int nWidth = nField * cell.nSpan + (cell.nSpan - 1) * (nLabel + nGap);
            // A drop-down list's height includes the list it opens.
            const bool bCombo = cell.hField != nullptr && IsCombo(cell.hField);
            if (cell.hField != nullptr) Place(cell.hField, x + nLabel, y, nWidth, bCombo ? m_metrics.S(200) : nRowHeight);
            nBottom = std::max(nBottom, y + nRowHeight);
        }
        return nBottom;
    }
    void SetWidths(int nLabel96, int nField96) {
        m_nLabel96 = nLabel96;
        m_nField96 = nField96;
    }

private:
    static bool IsCombo(HWND hControl) {
        wchar_t name[32] = {};
        GetClassNameW(hControl, name, 32);
        return lstrcmpiW(name, WC_COMBOBOXW) == 0;
    }
    struct Cell {
        HWND hLabel, hField;
        int nRow, nColumn, nSpan;
    };
    const CMetrics& m_metrics;
    std::vector<Cell> m_cells;
    int m_nLabel96 = 140, m_nField96 = 170;
};

int ComboIndex(HWND hCombo) { return static_cast<int>(SendMessageW(hCombo, CB_GETCURSEL, 0, 0)); }
void SetComboIndex(HWND hCombo, int nIndex) { SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(nIndex), 0); }
bool Checked(HWND hBox) { return SendMessageW(hBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void SetChecked(HWND hBox, bool bChecked) {
    SendMessageW(hBox, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Selected rows of a list view, in order.
std::vector<int> SelectedRows(HWND hList) {
    std::vector<int> rows;
    for (int r = ListView_GetNextItem(hList, -1, LVNI_SELECTED); r >= 0; r = ListView_GetNextItem(hList, r, LVNI_SELECTED))
        rows.push_back(r);
    return rows;
}

// The control of an entry field's key (0: none).
int ControlOfField(const std::string& strField) {
    static const std::pair<const char*, int> kFields[] = {
        {field::kDpi, kIdDpi},
        {field::kInternalEncoderFrequency, kIdInternalEncoderFrequency},
        {field::kTriggerInterval, kIdTriggerInterval},
        {field::kPrintInterval, kIdPrintInterval},
        {field::kSpitFrequency, kIdSpitFrequency},
        {field::kSpitSeconds, kIdSpitSeconds},
        {field::kShiftDistance, kIdShiftDistance},
        {field::kLocalAddress, kIdLocalAddress},
        {field::kLocalPort, kIdLocalPort},
        {field::kRemoteAddress, kIdRemoteAddress},
        {field::kRemotePort, kIdRemotePort},
        {field::kHeaterTemperature, kIdHeaterTemperature},
        {field::kDecelerateJobNum, kIdDecelerateJobNum},
        {field::kXMMTotalTarget, kIdXmmTotalTarget},
        {field::kHeadColorPane, kIdHeadColorPane},
        {field::kYPixelTotalTarget, kIdYPixelTotalTarget},
        {field::kYStep, kIdYStep},
        {field::kYDisableCountL, kIdYDisableCountL},
        {field::kYDisableCountR, kIdYDisableCountR},
    };
    for (const auto& [pKey, nId] : kFields)
        if (strField == pKey) return nId;
    return 0;
}

bool Ask(HWND hPage, const std::string& strQuestion) {
    HWND hTop = GetAncestor(hPage, GA_ROOT);
    CNestedLoop nested;
    CVisualStyleScope styles;
    return MessageBoxW(hTop, Wide(strQuestion).c_str(), TextOf(hTop).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

CPage* PageOf(HWND hPage) {
    return static_cast<CPage*>(reinterpret_cast<CWindow*>(GetWindowLongPtrW(hPage, GWLP_USERDATA)));
}

// --- System page (101) ---
class CSystemPage final : public CPage {
public:
    using CPage::CPage;

    void Load(int) override {
        const SystemValues values = m_model.GetSystemValues();
        SetGbkText(m_hDpi, values.strDpi);
        SetGbkText(m_hFrequency, values.strInternalEncoderFrequencyHz);
        SetComboIndex(m_hEncoder, values.nOptocoupler1);
        SetComboIndex(m_hEye, values.nOptocoupler2);
        SetComboIndex(m_hPrintType, values.nPrintType);
        SetGbkText(m_hTrigger, values.strTriggerInterval);
        SetGbkText(m_hPrint, values.strPrintInterval);
    }

    bool Apply() override {
        SystemValues values;
        values.strDpi = GbkTextOf(m_hDpi);
        values.strInternalEncoderFrequencyHz = GbkTextOf(m_hFrequency);
        values.nOptocoupler1 = ComboIndex(m_hEncoder);
        values.nOptocoupler2 = ComboIndex(m_hEye);
        values.nPrintType = ComboIndex(m_hPrintType);
        values.strTriggerInterval = GbkTextOf(m_hTrigger);
        values.strPrintInterval = GbkTextOf(m_hPrint);
        if (!IsWindowEnabled(GetDlgItem(m_hWnd, kIdApplySystem))) return true;  // board work runs
        if (!Confirmed(m_hWnd, m_model.CheckSystemValues(values))) return true;
        HWND hPage = m_hWnd;
        m_run(BoardAction::ApplySystem, [&model = m_model, values] { return model.ApplySystemValues(values); },
              [hPage](const ActionResult& result) { ShowResult(hPage, result); });
        return true;
    }

    void Layout(int, int) override {
        const int nMargin = m_metrics.S(12);
        const int nFormBottom = m_form.Layout(nMargin, nMargin);
        m_spit.Layout(nMargin, nFormBottom + m_metrics.S(28));
    }

protected:
    void Populate() override {
        auto pair = [this](CFormGrid& grid, const wchar_t* pLabel, HWND hField, int nRow, int nColumn) {
            grid.Add(pLabel != nullptr ? Label(m_hWnd, pLabel, m_metrics) : nullptr, hField, nRow, nColumn);
            return hField;
        };
        m_hDpi = pair(m_form, L"\u7F16\u7801\u5668\u5206\u8FA8\u7387(DPI)", Edit(m_hWnd, kIdDpi, m_metrics), 0, 0);
        m_hFrequency = pair(m_form, L"\u5185\u90E8\u7F16\u7801\u5668\u9891\u7387(Hz)",
                            Edit(m_hWnd, kIdInternalEncoderFrequency, m_metrics), 1, 0);
        m_hEncoder = pair(m_form, L"\u7F16\u7801\u5668\u8F93\u5165", Combo(m_hWnd, kIdEncoderInput, EncoderItems(), m_metrics), 2, 0);
        m_hEye = pair(m_form, L"\u7535\u773C\u89E6\u53D1", Combo(m_hWnd, kIdEyeTrigger, ElectricEyeItems(), m_metrics), 3, 0);
        m_hPrintType = pair(m_form, L"\u6253\u5370\u65B9\u5F0F", Combo(m_hWnd, kIdPrintType, PrintTypeItems(), m_metrics), 4, 0);
        m_hTrigger = pair(m_form, L"\u89E6\u53D1\u95F4\u9694(mm)", Edit(m_hWnd, kIdTriggerInterval, m_metrics), 5, 0);
        m_hPrint = pair(m_form, L"\u6253\u5370\u95F4\u9694(mm)", Edit(m_hWnd, kIdPrintInterval, m_metrics), 6, 0);
        pair(m_form, nullptr, Button(m_hWnd, kIdApplySystem, L"\u5E94\u7528", m_metrics), 7, 0);

        m_hSpitFrequency = pair(m_spit, L"\u95EA\u55B7\u9891\u7387(Hz)", Edit(m_hWnd, kIdSpitFrequency, m_metrics), 0, 0);
        m_hSpitSeconds = pair(m_spit, L"\u95EA\u55B7\u65F6\u95F4(s)", Edit(m_hWnd, kIdSpitSeconds, m_metrics), 0, 1);
        pair(m_spit, nullptr, Button(m_hWnd, kIdSpitAll, L"\u95EA\u55B7", m_metrics), 1, 0);
        pair(m_spit, nullptr, Button(m_hWnd, kIdStopSpit, L"\u505C\u6B62\u95EA\u55B7", m_metrics), 1, 1);
        m_hShift = pair(m_spit, L"\u7535\u773C\u8DDD\u79BB\u8C03\u6574(mm)", Edit(m_hWnd, kIdShiftDistance, m_metrics), 2, 0);
        pair(m_spit, nullptr, Button(m_hWnd, kIdShiftAll, L"\u52A8\u6001\u8C03\u6574", m_metrics), 2, 1);
        SetWindowTextW(m_hSpitFrequency, L"1000");
        SetWindowTextW(m_hSpitSeconds, L"1");
        SetWindowTextW(m_hShift, L"0");
    }

    void Command(int nId, int nCode, HWND) override {
        if (nCode != BN_CLICKED) return;
        HWND hPage = m_hWnd, hShift = m_hShift;
        const auto show = [hPage](const ActionResult& result) { ShowResult(hPage, result); };
        switch (nId) {
        case kIdApplySystem: Apply(); break;
        case kIdSpitAll:
            m_run(BoardAction::SpitAll,
                  [&model = m_model, strFrequency = GbkTextOf(m_hSpitFrequency), strSeconds = GbkTextOf(m_hSpitSeconds)] {
                      return model.SpitAllHeads(strFrequency, strSeconds);
                  },
                  show);
            break;
        case kIdStopSpit: m_run(BoardAction::StopSpitAll, [&model = m_model] { return model.StopSpitAll(); }, show); break;
        case kIdShiftAll:
            m_run(BoardAction::ShiftAll, [&model = m_model, strDistance = GbkTextOf(m_hShift)] { return model.ShiftAllHeads(strDistance); },
                  [hPage, hShift](const ActionResult& result) {
                      if (result.strField.empty()) SetWindowTextW(hShift, L"0");
                      ShowResult(hPage, result);
                  });
            break;
        default: break;
        }
    }

private:
    CFormGrid m_form{m_metrics}, m_spit{m_metrics};
    HWND m_hDpi = nullptr, m_hFrequency = nullptr, m_hEncoder = nullptr, m_hEye = nullptr, m_hPrintType = nullptr;
    HWND m_hTrigger = nullptr, m_hPrint = nullptr, m_hSpitFrequency = nullptr, m_hSpitSeconds = nullptr,
         m_hShift = nullptr;
};

// --- Head page (102) ---
enum BankColumn { kBankName, kBankOffset, kBankVoltage, kBankWave, kBankColor };

class CHeadPage final : public CPage {
public:
    using CPage::CPage;

    void Load(int nBoardIndex) override {
        EndCellEdit(false);
        m_nBoardIndex = nBoardIndex;
        HeadValues values;
        const bool bValid = m_model.GetHeadValues(nBoardIndex, values);
        // A head added since the start: its notice instead of the fields.
        const std::string strNotice = m_model.HeadPageNotice(nBoardIndex);
        SetGbkText(m_hNotice, strNotice);
        for (HWND hChild = GetWindow(m_hWnd, GW_CHILD); hChild != nullptr; hChild = GetWindow(hChild, GW_HWNDNEXT)) {
            const bool bNotice = hChild == m_hNotice;
            ShowWindow(hChild, bNotice == !strNotice.empty() ? SW_SHOWNA : SW_HIDE);
            if (!bNotice) EnableWindow(hChild, bValid);
        }
        Mark("", -1);
        SetGbkText(m_hLocalAddress, values.strLocalAddress);
        SetGbkText(m_hLocalPort, values.strLocalPort);
        SetGbkText(m_hRemoteAddress, values.strRemoteAddress);
        SetGbkText(m_hRemotePort, values.strRemotePort);
        SetChecked(m_hIsEnable, values.bIsEnable);
        SetChecked(m_hHeater, values.bHeaterEnable);
        SetChecked(m_hPageStart, values.bNeedOutputPageStartSignal);
        SetChecked(m_hInvert, values.bXInvertDirection);
        SetChecked(m_hMirror, values.bXMirrorSwathe);
        SetGbkText(m_hHeaterTemperature, values.strHeaterTemperature);
        SetGbkText(m_hDecelerate, values.strDecelerateJobNum);
        SetGbkText(m_hXmm, values.strXMMTotalTarget);
        SetGbkText(m_hColorPane, values.strColorPane);  // the edit part of the drop-down
        SetComboIndex(m_hOutputMode, values.nFirstOutputSignalOutputMode);
        SetGbkText(m_hYPixel, values.strYPixelTotalTarget);
        SetGbkText(m_hYStep, values.strYStep);
        SetGbkText(m_hYDisableL, values.strYDisableCountL);
        SetGbkText(m_hYDisableR, values.strYDisableCountR);

        m_choices = m_model.WaveformChoices();
        m_bankWaveIds.clear();
        Table rows;
        for (const BankRow& bank : values.Banks) {
            rows.Rows.push_back({bank.strName, bank.strXLocalMMTarget, bank.strDrivePowerVoltage,
                                 WaveName(bank.nWaveId), bank.strColorPane});
            m_bankWaveIds.push_back(bank.nWaveId);
        }
        FillList(m_hBanks, rows);
        for (size_t r = 0; r < values.Banks.size(); ++r)
            ListView_SetCheckState(m_hBanks, static_cast<int>(r), values.Banks[r].bIsEnable);
    }

    bool Apply() override {
        if (EndCellEdit(true)) return true;  // Enter in a cell ends its edit
        if (!IsWindowEnabled(m_hApply) || !IsWindowVisible(m_hApply)) return true;
        const HeadValues values = Entered();
        if (!Confirmed(m_hWnd, m_model.CheckHeadValues(m_nBoardIndex, values))) return true;
        HWND hPage = m_hWnd;
        m_run(BoardAction::ApplyHead,
              [&model = m_model, nBoard = m_nBoardIndex, values] { return model.ApplyHeadValues(nBoard, values); },
              [this, hPage, nBoard = m_nBoardIndex](const ActionResult& result) {
                  ShowResult(hPage, result);
                  // The page shows what the model holds now (an address not taken reverts).
                  if (result.nResult == 0 && nBoard == m_nBoardIndex) Load(nBoard);
              });
        return true;
    }
    bool Cancel() override { return EndCellEdit(false); }

    void Layout(int cx, int cy) override {
        EndCellEdit(true);
        const int nMargin = m_metrics.S(12);
        Place(m_hNotice, nMargin, nMargin, cx - 2 * nMargin, m_metrics.S(60));
        int y = m_grid.Layout(nMargin, nMargin) + m_metrics.S(8);
        int x = nMargin;
        for (HWND hBox : {m_hIsEnable, m_hHeater, m_hPageStart, m_hInvert, m_hMirror}) {
            const int nWidth = TextWidth(hBox) + m_metrics.S(28);
            Place(hBox, x, y, nWidth, m_metrics.LineHeight());
            x += nWidth + m_metrics.S(12);
        }
        y += m_metrics.LineHeight() + m_metrics.S(8);
        const int nButtonHeight = m_metrics.S(28), nButtonWidth = m_metrics.S(120);
        const int nButtonsTop = cy - nMargin - nButtonHeight;
        Place(m_hBanks, nMargin, y, cx - 2 * nMargin, nButtonsTop - m_metrics.S(8) - y);
        Place(m_hApply, cx - nMargin - nButtonWidth, nButtonsTop, nButtonWidth, nButtonHeight);
        Place(m_hEyeButton, cx - nMargin - 2 * nButtonWidth - m_metrics.S(8), nButtonsTop, nButtonWidth, nButtonHeight);
        FitColumns(m_hBanks);
    }

protected:
    void Populate() override {
        auto pair = [this](const wchar_t* pLabel, int nId, int nRow, int nColumn) {
            HWND hField = Edit(m_hWnd, nId, m_metrics);
            m_grid.Add(Label(m_hWnd, pLabel, m_metrics), hField, nRow, nColumn);
            return hField;
        };
        m_grid.SetWidths(110, 150);
        m_hLocalAddress = pair(L"PC IP", kIdLocalAddress, 0, 0);
        m_hLocalPort = pair(L"PC\u7AEF\u53E3", kIdLocalPort, 0, 1);
        m_hRemoteAddress = pair(L"\u677F\u5361IP", kIdRemoteAddress, 1, 0);
        m_hRemotePort = pair(L"\u677F\u5361\u7AEF\u53E3", kIdRemotePort, 1, 1);
        m_hHeaterTemperature = pair(L"\u52A0\u70ED\u6E29\u5EA6", kIdHeaterTemperature, 2, 0);
        m_hDecelerate = pair(L"\u51CF\u901F\u4F5C\u4E1A\u6570", kIdDecelerateJobNum, 2, 1);
        m_hXmm = pair(L"\u7535\u773C\u8DDD\u79BB(mm)", kIdXmmTotalTarget, 3, 0);
        m_hColorPane = Combo(m_hWnd, kIdHeadColorPane, ColorPlaneItems(), m_metrics, true);
        m_grid.Add(Label(m_hWnd, L"\u989C\u8272", m_metrics), m_hColorPane, 3, 1);
        m_hYPixel = pair(L"Y\u5411\u504F\u79FB\u50CF\u7D20", kIdYPixelTotalTarget, 4, 0);
        m_hYStep = pair(L"Y\u6B65\u8FDB", kIdYStep, 4, 1);
        m_hYDisableL = pair(L"\u5DE6\u4FA7\u5C4F\u853D\u55B7\u5B54", kIdYDisableCountL, 5, 0);
        m_hYDisableR = pair(L"\u53F3\u4FA7\u5C4F\u853D\u55B7\u5B54", kIdYDisableCountR, 5, 1);
        m_hOutputMode = Combo(m_hWnd, kIdOutputMode, OutputModeItems(), m_metrics);
        m_grid.Add(Label(m_hWnd, L"\u8F93\u51FA\u4FE1\u53F7\u6A21\u5F0F", m_metrics), m_hOutputMode, 6, 0);
        m_hIsEnable = CheckBox(m_hWnd, kIdIsEnable, L"\u542F\u7528", m_metrics);
        m_hHeater = CheckBox(m_hWnd, kIdHeaterEnable, L"\u52A0\u70ED", m_metrics);
        m_hPageStart = CheckBox(m_hWnd, kIdPageStartSignal, L"\u8F93\u51FA\u9875\u5F00\u59CB\u4FE1\u53F7", m_metrics);
        m_hInvert = CheckBox(m_hWnd, kIdXInvertDirection, L"X\u53CD\u5411", m_metrics);
        m_hMirror = CheckBox(m_hWnd, kIdXMirrorSwathe, L"X\u955C\u50CF", m_metrics);
        m_hBanks = ListView(m_hWnd, kIdBanks,
                            {text::kColChannel, text::kColOffset, text::kColVoltage, text::kColWaveName, text::kColColor},
                            m_metrics, LVS_EX_CHECKBOXES);
        m_hEyeButton = Button(m_hWnd, kIdSetEyeDistance, L"\u8BBE\u7F6E\u7535\u773C\u8DDD\u79BB", m_metrics);
        m_hApply = Button(m_hWnd, kIdApplyHead, L"\u5E94\u7528", m_metrics, true);
        m_hNotice = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 10, 10, m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdHeadNotice)), nullptr, nullptr);
        SendMessageW(m_hNotice, WM_SETFONT, reinterpret_cast<WPARAM>(m_metrics.Font()), FALSE);
    }

    void Command(int nId, int nCode, HWND) override {
        if (nId == kIdCellEdit && nCode == EN_KILLFOCUS) EndCellEdit(true);
        if (nId == kIdCellCombo && (nCode == CBN_KILLFOCUS || nCode == CBN_SELENDOK)) EndCellEdit(true);
        if (nCode != BN_CLICKED) return;
        if (nId == kIdApplyHead) Apply();
        if (nId == kIdSetEyeDistance) {
            HWND hPage = m_hWnd;
            m_run(BoardAction::SetHeadEyeDistance,
                  [&model = m_model, nBoard = m_nBoardIndex, strTarget = GbkTextOf(m_hXmm)] {
                      return model.SetHeadEyeDistance(nBoard, strTarget);
                  },
                  [hPage](const ActionResult& result) { ShowResult(hPage, result); });
        }
    }

    LRESULT Notify(NMHDR* pHeader) override {
        if (pHeader->idFrom != kIdBanks) return 0;
        if (pHeader->code == NM_DBLCLK) {
            const auto* pActivate = reinterpret_cast<NMITEMACTIVATE*>(pHeader);
            BeginCellEdit(pActivate->iItem, pActivate->iSubItem);
        } else if (pHeader->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(pHeader)->wVKey == VK_F2) {
            // F2 edits the focused row's offset; Tab moves on from there.
            BeginCellEdit(ListView_GetNextItem(m_hBanks, -1, LVNI_FOCUSED), kBankOffset);
        } else if (pHeader->code == LVN_BEGINSCROLL) {
            EndCellEdit(true);
        }
        return 0;
    }

private:
    std::string WaveName(int nWaveId) const {
        for (const WaveformChoice& choice : m_choices)
            if (choice.nWaveId == nWaveId) return choice.strWaveName;
        return "";
    }

    static int TextWidth(HWND hControl) {
        HDC hDc = GetDC(hControl);
        HGDIOBJ hOld = SelectObject(hDc, reinterpret_cast<HGDIOBJ>(SendMessageW(hControl, WM_GETFONT, 0, 0)));
        const std::wstring text = TextOf(hControl);
        SIZE size{};
        GetTextExtentPoint32W(hDc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(hDc, hOld);
        ReleaseDC(hControl, hDc);
        return size.cx;
    }

    // An edit box (or, for the waveform, a drop-down list) over the cell.
    void BeginCellEdit(int nRow, int nColumn) {
        EndCellEdit(true);
        if (nRow < 0 || nRow >= ListView_GetItemCount(m_hBanks) || nColumn == kBankName) return;
        RECT cell{};
        ListView_GetSubItemRect(m_hBanks, nRow, nColumn, LVIR_BOUNDS, &cell);
        MapWindowPoints(m_hBanks, m_hWnd, reinterpret_cast<POINT*>(&cell), 2);
        m_nEditRow = nRow;
        m_nEditColumn = nColumn;
        if (nColumn == kBankWave) {
            std::vector<std::string> names;
            for (const WaveformChoice& choice : m_choices) names.push_back(choice.strWaveName);
            m_hCellEditor = Combo(m_hWnd, kIdCellCombo, names, m_metrics);
            for (size_t i = 0; i < m_choices.size(); ++i)
                if (m_choices[i].nWaveId == m_bankWaveIds[static_cast<size_t>(nRow)]) SetComboIndex(m_hCellEditor, static_cast<int>(i));
            Place(m_hCellEditor, cell.left, cell.top, cell.right - cell.left, m_metrics.S(200));
        } else if (nColumn == kBankColor) {
            // The colour planes offered, any other number taken.
            m_hCellEditor = Combo(m_hWnd, kIdCellCombo, ColorPlaneItems(), m_metrics, true);
            SetWindowTextW(m_hCellEditor, CellText(m_hBanks, nRow, nColumn).c_str());
            Place(m_hCellEditor, cell.left, cell.top, std::max<int>(cell.right - cell.left, m_metrics.S(70)), m_metrics.S(200));
        } else {
            m_hCellEditor = Edit(m_hWnd, kIdCellEdit, m_metrics);
            SetWindowTextW(m_hCellEditor, CellText(m_hBanks, nRow, nColumn).c_str());
            Place(m_hCellEditor, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
            SendMessageW(m_hCellEditor, EM_SETSEL, 0, -1);
        }
        SetWindowPos(m_hCellEditor, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetFocus(m_hCellEditor);
    }

    // True when an edit ran; bCommit puts its text into the cell.
    bool EndCellEdit(bool bCommit) {
        if (m_hCellEditor == nullptr) return false;
        HWND hEditor = m_hCellEditor;
        m_hCellEditor = nullptr;  // its focus loss during destruction ends nothing more
        if (bCommit) {
            if (m_nEditColumn == kBankWave) {
                const int nIndex = ComboIndex(hEditor);
                if (nIndex >= 0 && static_cast<size_t>(nIndex) < m_choices.size()) {
                    m_bankWaveIds[static_cast<size_t>(m_nEditRow)] = m_choices[static_cast<size_t>(nIndex)].nWaveId;
                    SetCellText(m_hBanks, m_nEditRow, kBankWave, Wide(m_choices[static_cast<size_t>(nIndex)].strWaveName));
                }
            } else {
                SetCellText(m_hBanks, m_nEditRow, m_nEditColumn, TextOf(hEditor));
            }
        }
        const bool bHadFocus = GetFocus() == hEditor;
        DestroyWindow(hEditor);
        if (bHadFocus) SetFocus(m_hBanks);
        return true;
    }

    HeadValues Entered() {
        EndCellEdit(true);
        HeadValues values;
        values.strLocalAddress = GbkTextOf(m_hLocalAddress);
        values.strLocalPort = GbkTextOf(m_hLocalPort);
        values.strRemoteAddress = GbkTextOf(m_hRemoteAddress);
        values.strRemotePort = GbkTextOf(m_hRemotePort);
        values.bIsEnable = Checked(m_hIsEnable);
        values.bHeaterEnable = Checked(m_hHeater);
        values.bNeedOutputPageStartSignal = Checked(m_hPageStart);
        values.bXInvertDirection = Checked(m_hInvert);
        values.bXMirrorSwathe = Checked(m_hMirror);
        values.strHeaterTemperature = GbkTextOf(m_hHeaterTemperature);
        values.strDecelerateJobNum = GbkTextOf(m_hDecelerate);
        values.strXMMTotalTarget = GbkTextOf(m_hXmm);
        values.strColorPane = GbkTextOf(m_hColorPane);
        values.nFirstOutputSignalOutputMode = ComboIndex(m_hOutputMode);
        values.strYPixelTotalTarget = GbkTextOf(m_hYPixel);
        values.strYStep = GbkTextOf(m_hYStep);
        values.strYDisableCountL = GbkTextOf(m_hYDisableL);
        values.strYDisableCountR = GbkTextOf(m_hYDisableR);
        const int nRows = ListView_GetItemCount(m_hBanks);
        for (int r = 0; r < nRows; ++r) {
            BankRow bank;
            bank.strName = Gbk(CellText(m_hBanks, r, kBankName));
            bank.bIsEnable = ListView_GetCheckState(m_hBanks, r) != FALSE;
            bank.strXLocalMMTarget = Gbk(CellText(m_hBanks, r, kBankOffset));
            bank.strDrivePowerVoltage = Gbk(CellText(m_hBanks, r, kBankVoltage));
            bank.nWaveId = static_cast<size_t>(r) < m_bankWaveIds.size() ? m_bankWaveIds[static_cast<size_t>(r)] : 0;
            bank.strColorPane = Gbk(CellText(m_hBanks, r, kBankColor));
            values.Banks.push_back(bank);
        }
        return values;
    }

    CFormGrid m_grid{m_metrics};
    int m_nBoardIndex = -1;
    std::vector<WaveformChoice> m_choices;
    std::vector<int> m_bankWaveIds;  // per bank row: the waveform chosen
    HWND m_hLocalAddress = nullptr, m_hLocalPort = nullptr, m_hRemoteAddress = nullptr, m_hRemotePort = nullptr;
    HWND m_hHeaterTemperature = nullptr, m_hDecelerate = nullptr, m_hXmm = nullptr, m_hColorPane = nullptr;
    HWND m_hYPixel = nullptr, m_hYStep = nullptr, m_hYDisableL = nullptr, m_hYDisableR = nullptr;
    HWND m_hOutputMode = nullptr, m_hIsEnable = nullptr, m_hHeater = nullptr, m_hPageStart = nullptr;
    HWND m_hInvert = nullptr, m_hMirror = nullptr, m_hBanks = nullptr, m_hEyeButton = nullptr, m_hApply = nullptr;
    HWND m_hCellEditor = nullptr, m_hNotice = nullptr;
    int m_nEditRow = -1, m_nEditColumn = -1;
};

// --- Waveform page (111) ---
class CWaveformPage final : public CPage {
public:
    using CPage::CPage;

    void Load(int) override {
        FillList(m_hWaves, m_model.WaveformTable());
        FillList(m_hPlanes, m_model.ColorPlaneTable());
        SendMessageW(m_hWaveName, CB_RESETCONTENT, 0, 0);
        for (const WaveformChoice& choice : m_model.WaveformChoices())
            SendMessageW(m_hWaveName, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice.strWaveName).c_str()));
        SetComboIndex(m_hWaveName, 0);
    }

    void Layout(int cx, int cy) override {
        const int nMargin = m_metrics.S(12), nGap = m_metrics.S(8);
        const int nButtonHeight = m_metrics.S(28), nButtonWidth = m_metrics.S(110);
        const int nRowsHeight = cy - 2 * nMargin - 2 * (nButtonHeight + 2 * nGap);
        const int nWavesHeight = nRowsHeight * 3 / 5;
        int y = nMargin;
        Place(m_hWaves, nMargin, y, cx - 2 * nMargin, nWavesHeight);
        y += nWavesHeight + nGap;
        Place(m_hDelete, cx - nMargin - nButtonWidth, y, nButtonWidth, nButtonHeight);
        Place(m_hAdd, cx - nMargin - 2 * nButtonWidth - nGap, y, nButtonWidth, nButtonHeight);
        y += nButtonHeight + nGap;
        const int nPlanesHeight = nRowsHeight - nWavesHeight;
        Place(m_hPlanes, nMargin, y, cx - 2 * nMargin, nPlanesHeight);
        y += nPlanesHeight + nGap;
        const int nLabel = m_metrics.S(50);
        Place(m_hWaveLabel, nMargin, y, nLabel, nButtonHeight);
        Place(m_hWaveName, nMargin + nLabel, y, cx - 2 * nMargin - nLabel - nButtonWidth - nGap, m_metrics.S(200));
        Place(m_hAssign, cx - nMargin - nButtonWidth, y, nButtonWidth, nButtonHeight);
        FitColumns(m_hWaves);
        FitColumns(m_hPlanes);
    }

protected:
    void Populate() override {
        m_hWaves = ListView(m_hWnd, kIdWaveforms, {text::kColWaveName, text::kColGrayBits, text::kColInUse, text::kColWaveFile},
                            m_metrics);
        m_hAdd = Button(m_hWnd, kIdAddWaveform, L"\u6DFB\u52A0\u6CE2\u5F62", m_metrics);
        m_hDelete = Button(m_hWnd, kIdDeleteWaveforms, L"\u5220\u9664\u6CE2\u5F62", m_metrics);
        m_hPlanes = ListView(m_hWnd, kIdColorPlanes, {text::kColColorOrder, text::kColWave, text::kColGrayBits}, m_metrics);
        SetWindowLongPtrW(m_hPlanes, GWL_STYLE, GetWindowLongPtrW(m_hPlanes, GWL_STYLE) | LVS_SINGLESEL);
        m_hWaveLabel = Label(m_hWnd, L"\u6CE2\u5F62", m_metrics);
        m_hWaveName = Combo(m_hWnd, kIdAssignWaveName, {}, m_metrics);
        m_hAssign = Button(m_hWnd, kIdAssignWaveform, L"\u8BBE\u7F6E\u6CE2\u5F62", m_metrics);
    }

    void Command(int nId, int nCode, HWND) override {
        if (nCode != BN_CLICKED) return;
        if (nId == kIdAddWaveform) {
            const std::wstring path = AskForFile();
            if (path.empty()) return;
            const ActionResult result = m_model.AddWaveformFile(Gbk(path));
            Load(0);
            ShowResult(m_hWnd, result);
        } else if (nId == kIdDeleteWaveforms) {
            const std::vector<int> rows = SelectedRows(m_hWaves);
            if (!Confirmed(m_hWnd, m_model.CheckDeleteWaveforms(rows))) return;
            const ActionResult result = m_model.DeleteWaveforms(rows);
            Load(0);
            ShowResult(m_hWnd, result);
        } else if (nId == kIdAssignWaveform) {
            const int nRow = ListView_GetNextItem(m_hPlanes, -1, LVNI_SELECTED);
            m_run(BoardAction::AssignWaveform,
                  [&model = m_model, nRow, strName = GbkTextOf(m_hWaveName)] { return model.AssignWaveform(nRow, strName); },
                  [this](const ActionResult& result) {
                      const int nSelected = ListView_GetNextItem(m_hPlanes, -1, LVNI_SELECTED);
                      Load(0);
                      if (nSelected >= 0)
                          ListView_SetItemState(m_hPlanes, nSelected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                      ShowResult(m_hWnd, result);
                  });
        }
    }

private:
    // The system's file dialog for one waveform file; empty when cancelled.
    std::wstring AskForFile() {
        wchar_t path[MAX_PATH * 4] = {};
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = GetAncestor(m_hWnd, GA_ROOT);
        dialog.lpstrFilter = L"wave files (*.dat)\0*.dat\0";
        dialog.lpstrDefExt = L"dat";
        dialog.lpstrFile = path;
        dialog.nMaxFile = static_cast<DWORD>(std::size(path));
        dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        CNestedLoop nested;
        CVisualStyleScope styles;
        using OpenFn = BOOL(WINAPI*)(OPENFILENAMEW*);
        static const auto pOpen = SystemFunction<OpenFn>("comdlg32.dll", "GetOpenFileNameW");
        return pOpen != nullptr && pOpen(&dialog) ? std::wstring(path) : std::wstring();
    }

    HWND m_hWaves = nullptr, m_hAdd = nullptr, m_hDelete = nullptr, m_hPlanes = nullptr, m_hWaveLabel = nullptr;
    HWND m_hWaveName = nullptr, m_hAssign = nullptr;
};

// --- System status (112) and error list (128) ---
class CTablePage final : public CPage {
public:
    CTablePage(CEditorModel& model, const CMetrics& metrics, int nTableId, std::function<Table(CEditorModel&)> rows,
               UINT nIntervalMs)
        : CPage(model, metrics, {}), m_nTableId(nTableId), m_rows(std::move(rows)), m_nIntervalMs(nIntervalMs) {}

    void Load(int) override { FillList(m_hTable, m_rows(m_model)); }
    void Shown(bool bShown) override {
        if (bShown) {
            Load(0);
            SetTimer(m_hWnd, kRefreshTimer, m_nIntervalMs, nullptr);
        } else {
            KillTimer(m_hWnd, kRefreshTimer);
        }
    }
    void Layout(int cx, int cy) override {
        const int nMargin = m_metrics.S(12);
        Place(m_hTable, nMargin, nMargin, cx - 2 * nMargin, cy - 2 * nMargin);
        FitColumns(m_hTable);
    }

protected:
    void Populate() override { m_hTable = ListView(m_hWnd, m_nTableId, m_rows(m_model).Columns, m_metrics); }
    void Timer() override { Load(0); }

private:
    int m_nTableId;
    std::function<Table(CEditorModel&)> m_rows;
    UINT m_nIntervalMs;
    HWND m_hTable = nullptr;
};

}  // namespace

HWND CPage::CreatePage(HWND hParent, int nId) {
    return Create(kPageWindowClass, L"", WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, hParent, nId, false);
}

LRESULT CPage::Handle(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    switch (nMsg) {
    case WM_CREATE: Populate(); return 0;
    case WM_SIZE: Layout(LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_NOTIFY: return Notify(reinterpret_cast<NMHDR*>(lParam));
    case WM_TIMER: Timer(); return 0;
    case WM_CTLCOLOREDIT: return ColorOf(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default: return CWindow::Handle(nMsg, wParam, lParam);
    }
}

// A marked entry has a light red ground, as the Qt view marks it.
LRESULT CPage::ColorOf(HDC hDc, HWND hControl) {
    const int nId = GetDlgCtrlID(hControl);
    const bool bMarked = m_nMarkedId != 0 && (nId == m_nMarkedId || GetDlgCtrlID(GetParent(hControl)) == m_nMarkedId);
    if (!bMarked) return DefWindowProcW(m_hWnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hDc), reinterpret_cast<LPARAM>(hControl));
    constexpr COLORREF kMarked = RGB(255, 205, 205);
    if (m_hMarkBrush == nullptr) m_hMarkBrush = CreateSolidBrush(kMarked);
    SetBkColor(hDc, kMarked);
    return reinterpret_cast<LRESULT>(m_hMarkBrush);
}

void CPage::Mark(const std::string& strField, int nRow) {
    const int nOld = m_nMarkedId;
    m_nMarkedId = ControlOfField(strField);
    if (nOld != 0) InvalidateRect(GetDlgItem(m_hWnd, nOld), nullptr, TRUE);
    if (nRow >= 0) {
        // A bank cell: its row selected and focused.
        HWND hBanks = GetDlgItem(m_hWnd, kIdBanks);
        ListView_SetItemState(hBanks, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(hBanks, nRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SetFocus(hBanks);
        return;
    }
    if (HWND hField = m_nMarkedId != 0 ? GetDlgItem(m_hWnd, m_nMarkedId) : nullptr) {
        InvalidateRect(hField, nullptr, TRUE);
        SetFocus(hField);
        SendMessageW(hField, EM_SETSEL, 0, -1);
    }
}

void ShowResult(HWND hPage, const ActionResult& result) {
    if (CPage* pPage = PageOf(hPage)) pPage->Mark(result.strField, result.nRow);
    ShowMessage(hPage, result.strMessage);
}

bool Confirmed(HWND hPage, const Precheck& check) {
    if (check.Refused()) {
        ShowResult(hPage, check.refusal);
        return false;
    }
    CPage* pPage = PageOf(hPage);
    for (const Confirmation& question : check.questions) {
        if (pPage != nullptr) pPage->Mark(question.strField, question.nRow);
        if (!Ask(hPage, question.strQuestion)) return false;
    }
    if (pPage != nullptr) pPage->Mark("", -1);
    return true;
}

std::unique_ptr<CPage> CreateSystemPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run) {
    return std::make_unique<CSystemPage>(model, metrics, std::move(run));
}
std::unique_ptr<CPage> CreateHeadPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run) {
    return std::make_unique<CHeadPage>(model, metrics, std::move(run));
}
std::unique_ptr<CPage> CreateWaveformPage(CEditorModel& model, const CMetrics& metrics, RunBoardWork run) {
    return std::make_unique<CWaveformPage>(model, metrics, std::move(run));
}
std::unique_ptr<CPage> CreateTablePage(CEditorModel& model, const CMetrics& metrics, int nTableId,
                                       std::function<Table(CEditorModel&)> rows, UINT nIntervalMs) {
    return std::make_unique<CTablePage>(model, metrics, nTableId, std::move(rows), nIntervalMs);
}

// --- Add-head dialog (129) ---
namespace {

class CAddHeadDialog final : public CWindow {
public:
    CAddHeadDialog(CEditorModel& model, HWND hOwner, std::function<void(const std::string&)> onAdded)
        : m_pModel(model.CreateAddHeadDialog()), m_hOwner(hOwner), m_onAdded(std::move(onAdded)) {}

    HWND Open() {
        m_metrics.Update(CMetrics::DpiOf(m_hOwner));
        const DWORD dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | DS_MODALFRAME;
        if (Create(kAddHeadWindowClass, L"\u6DFB\u52A0\u55B7\u5934", dwStyle, WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME,
                   m_hOwner, 0, true) == nullptr)
            return nullptr;
        return m_hWnd;
    }

protected:
    LRESULT Handle(UINT nMsg, WPARAM wParam, LPARAM lParam) override {
        switch (nMsg) {
        case WM_CREATE: Populate(); return 0;
        case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return 0;
        case kMsgTestProgress: ShowProgress(); return 0;
        case WM_CLOSE:
        case kMsgCloseRequest: Close(); return 0;
        case WM_DESTROY:
            // The connection test ends before the window's parts go; its
            // later reports find no window.
            m_pModel.reset();
            EnableWindow(m_hOwner, TRUE);
            SetActiveWindow(m_hOwner);
            return 0;
        default: return CWindow::Handle(nMsg, wParam, lParam);
        }
    }

private:
    void Populate() {
        const CAddHeadDialogModel::Fields proposed = m_pModel->ProposedFields();
        CFormGrid grid(m_metrics);
        grid.SetWidths(90, 200);
        auto pair = [&](const wchar_t* pLabel, int nId, int nRow) {
            HWND hField = Edit(m_hWnd, nId, m_metrics);
            grid.Add(Label(m_hWnd, pLabel, m_metrics), hField, nRow, 0);
            return hField;
        };
        m_hName = pair(L"\u55B7\u5934\u540D\u79F0", kIdNewHeadName, 0);
        m_hLocalAddress = pair(L"PC IP", kIdNewLocalAddress, 1);
        m_hLocalPort = pair(L"PC\u7AEF\u53E3", kIdNewLocalPort, 2);
        m_hRemoteAddress = pair(L"\u677F\u5361IP", kIdNewRemoteAddress, 3);
        m_hRemotePort = pair(L"\u677F\u5361\u7AEF\u53E3", kIdNewRemotePort, 4);
        SetGbkText(m_hLocalAddress, proposed.strLocalAddress);
        SetGbkText(m_hLocalPort, proposed.strLocalPort);
        SetGbkText(m_hRemoteAddress, proposed.strRemoteAddress);
        SetGbkText(m_hRemotePort, proposed.strRemotePort);
        const int nMargin = m_metrics.S(12), nWidth = m_metrics.S(290);
        int y = grid.Layout(nMargin, nMargin) + m_metrics.S(10);
        m_hProgress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, nMargin, y, nWidth, m_metrics.S(18), m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTestProgress)), nullptr, nullptr);
        SendMessageW(m_hProgress, PBM_SETRANGE32, 0, 100);
        y += m_metrics.S(24);
        m_hStatus = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, nMargin, y, nWidth,
                                    m_metrics.S(20), m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdTestStatus)),
                                    nullptr, nullptr);
        SendMessageW(m_hStatus, WM_SETFONT, reinterpret_cast<WPARAM>(m_metrics.Font()), FALSE);
        y += m_metrics.S(30);
        const int nButtonWidth = m_metrics.S(100), nButtonHeight = m_metrics.S(28);
        HWND hTest = Button(m_hWnd, kIdConnectionTest, L"\u901A\u8BAF\u68C0\u6D4B", m_metrics);
        HWND hAdd = Button(m_hWnd, kIdAddHead, L"\u6DFB\u52A0", m_metrics, true);
        Place(hAdd, nMargin + nWidth - nButtonWidth, y, nButtonWidth, nButtonHeight);
        Place(hTest, nMargin + nWidth - 2 * nButtonWidth - m_metrics.S(8), y, nButtonWidth, nButtonHeight);
        y += nButtonHeight + nMargin;
        // Client size to window size, centred over the owner.
        RECT frame{0, 0, nMargin * 2 + nWidth, y};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)));
        RECT owner{};
        GetWindowRect(m_hOwner, &owner);
        const int cx = frame.right - frame.left, cy = frame.bottom - frame.top;
        SetWindowPos(m_hWnd, nullptr, (owner.left + owner.right - cx) / 2, (owner.top + owner.bottom - cy) / 2, cx, cy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        EnableWindow(m_hOwner, FALSE);
        ShowWindow(m_hWnd, SW_SHOW);
        SetFocus(m_hName);
    }

    CAddHeadDialogModel::Fields Entered() const {
        return {GbkTextOf(m_hName), GbkTextOf(m_hLocalAddress), GbkTextOf(m_hLocalPort), GbkTextOf(m_hRemoteAddress),
                GbkTextOf(m_hRemotePort)};
    }

    void Command(int nId, int nCode) {
        if (nCode != BN_CLICKED) return;
        if (nId == kIdConnectionTest) {
            CAddHeadDialogModel::Fields fields = Entered();
            std::string strMessage;
            HWND hWnd = m_hWnd;
            const bool bStarted = m_pModel->StartConnectionTest(
                fields,
                [this, hWnd](const CAddHeadDialogModel::Progress& progress) {
                    // From the test's thread; the window waits for the test before it goes.
                    {
                        std::lock_guard<platform::RecursiveLock> guard(m_ProgressLock);
                        m_progress.push_back(progress);
                    }
                    PostMessageW(hWnd, kMsgTestProgress, 0, 0);
                },
                &strMessage);
            SetGbkText(m_hName, fields.strName);
            if (!bStarted) ShowMessage(m_hWnd, strMessage);
        } else if (nId == kIdAddHead || nId == IDOK) {
            CAddHeadDialogModel::Fields fields = Entered();
            const ActionResult result = m_pModel->AddHead(fields);
            SetGbkText(m_hName, fields.strName);
            ShowMessage(m_hWnd, result.strMessage);
            if (result.nResult == 0 && m_hWnd != nullptr) {
                m_onAdded(fields.strName);
                Close();
            }
        } else if (nId == IDCANCEL) {
            Close();
        }
    }

    void Close() { CloseWhenNoNestedLoop(m_hWnd); }

    void ShowProgress() {
        std::deque<CAddHeadDialogModel::Progress> reports;
        {
            std::lock_guard<platform::RecursiveLock> guard(m_ProgressLock);
            reports.swap(m_progress);
        }
        for (const CAddHeadDialogModel::Progress& progress : reports) {
            SetGbkText(m_hStatus, progress.strStatus);
            ShowWindow(m_hProgress, progress.nPercent < 0 ? SW_HIDE : SW_SHOW);
            SendMessageW(m_hProgress, PBM_SETPOS, static_cast<WPARAM>(std::max(progress.nPercent, 0)), 0);
            if (progress.bDone) ShowMessage(m_hWnd, progress.strMessage);
        }
    }

    std::unique_ptr<CAddHeadDialogModel> m_pModel;
    HWND m_hOwner;
    std::function<void(const std::string&)> m_onAdded;
    CMetrics m_metrics;
    HWND m_hName = nullptr, m_hLocalAddress = nullptr, m_hLocalPort = nullptr, m_hRemoteAddress = nullptr,
         m_hRemotePort = nullptr, m_hProgress = nullptr, m_hStatus = nullptr;
    platform::RecursiveLock m_ProgressLock;  // guards m_progress
    std::deque<CAddHeadDialogModel::Progress> m_progress;
};

}  // namespace

HWND OpenAddHeadDialog(CEditorModel& model, HWND hOwner, std::function<void(const std::string&)> onAdded) {
    CDpiAwareScope dpi;
    CVisualStyleScope styles;
    auto pDialog = std::make_unique<CAddHeadDialog>(model, hOwner, std::move(onAdded));
    HWND hDialog = pDialog->Open();
    if (hDialog != nullptr) pDialog.release();  // the window owns it from now on
    return hDialog;
}

}  // namespace printport::editor::win32
