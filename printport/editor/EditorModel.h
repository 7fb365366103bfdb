#pragma once
// The configuration editor without a toolkit: what each page shows and what
// each of its actions does. A view (the Qt plugin) only displays these values
// and forwards the operator's actions.
//
// The view is a separate shared library, so it reaches the model only through
// the virtual functions below (no link-time dependency on the core). All
// narrow texts are GBK.
//
// The model holds no strong reference to the controller state: every action
// takes one for its own duration, and after ClearReferences (UninitDevice) or
// once the state is gone an action does nothing and reports failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printport/editor/EditorTexts.h"

class CControllerState;

namespace printport::editor {

// Item values of the page tree.
constexpr int kTreeSystem = 1;
constexpr int kTreeWaveforms = 2;
constexpr int kTreeStatus = 3;
constexpr int kTreeErrors = 4;
constexpr int kTreeHeadBase = 100;  // + board index

// Combo box items; the item index is the stored value.
inline std::vector<std::string> EncoderItems() { return {text::kEncInternal, text::kEncForward, text::kEncReverse}; }
inline std::vector<std::string> ElectricEyeItems() { return {text::kEyeInternal, text::kEyeRising, text::kEyeFalling}; }
inline std::vector<std::string> PrintTypeItems() { return {text::kPrintContinuous, text::kPrintPaged}; }
inline std::vector<std::string> OutputModeItems() {
    return {text::kOutInkOrEye, text::kOutPrinting, text::kOutPagePulse, text::kOutDropWatcher};
}

struct TreeItem {
    std::string strText;
    int nValue = 0;
};

// The outcome of an action: nResult 0 on success; strMessage the message box
// text to show (empty: none).
struct ActionResult {
    int nResult = 0;
    std::string strMessage;
};

// Values as the page's fields show them (entry fields as text).
struct SystemValues {
    std::string strDpi;
    std::string strInternalEncoderFrequencyHz;
    int nOptocoupler1 = 0;
    int nOptocoupler2 = 0;
    int nPrintType = 0;
    std::string strTriggerInterval;
    std::string strPrintInterval;
};

struct BankRow {
    std::string strName;
    bool bIsEnable = false;
    std::string strXLocalMMTarget;
    std::string strDrivePowerVoltage;
    int nWaveId = 0;  // picked from the loaded waveforms
    std::string strColorPane;
};

struct HeadValues {
    std::string strLocalAddress, strLocalPort, strRemoteAddress, strRemotePort;
    bool bIsEnable = false, bHeaterEnable = false, bNeedOutputPageStartSignal = false;
    bool bXInvertDirection = false, bXMirrorSwathe = false;
    std::string strHeaterTemperature, strDecelerateJobNum, strXMMTotalTarget, strColorPane;
    int nFirstOutputSignalOutputMode = 0;
    std::string strYPixelTotalTarget, strYStep, strYDisableCountL, strYDisableCountR;
    std::vector<BankRow> Banks;
};

struct WaveformChoice {
    int nWaveId = 0;
    std::string strWaveName;
};

// One table: column titles and rows of cells.
struct Table {
    std::vector<std::string> Columns;
    std::vector<std::vector<std::string>> Rows;
};

// The add-head dialog (window 129).
class CAddHeadDialogModel {
public:
    virtual ~CAddHeadDialogModel() = default;  // waits for a running connection test

    struct Fields {
        std::string strName, strLocalAddress, strLocalPort, strRemoteAddress, strRemotePort;
    };
    virtual Fields ProposedFields() const = 0;

    // Progress of the connection test, reported from its thread: percent
    // (-1: hide and reset the bar), the status text, and at the end the
    // message to show (empty while running).
    struct Progress {
        int nPercent = 0;
        std::string strStatus;
        bool bDone = false;
        bool bSucceeded = false;
        std::string strMessage;
    };
    using ProgressSink = std::function<void(const Progress&)>;

    // Starts the connection test on its own thread (once at a time: false when
    // one runs or a check failed, with the check's message in pMessage).
    // The sink is called from that thread, never after the dialog is destroyed.
    virtual bool StartConnectionTest(Fields& fields, const ProgressSink& sink, std::string* pMessage) = 0;
    virtual bool IsTesting() const = 0;
    // Waits for a running test to end.
    virtual void WaitForTest() = 0;
    // Checks and appends the head to the configuration file; nResult 0 means
    // the dialog closes. The name field is cleared by a duplicate name.
    virtual ActionResult AddHead(Fields& fields) = 0;
};

// The main window (103) and its pages.
class CEditorModel {
public:
    virtual ~CEditorModel() = default;

    // False once the controller state reference is gone.
    virtual bool IsAttached() const = 0;
    virtual std::vector<TreeItem> PageTree() const = 0;
    // The tree text of a head item: its name and the text of nState ("" when
    // the index is not valid).
    virtual std::string HeadTreeText(int nBoardIndex, int nState) const = 0;

    // --- main window ---
    // Removes the head of the tree item value; the view renumbers following items.
    virtual ActionResult RemoveHead(int nTreeValue) = 0;
    virtual std::unique_ptr<CAddHeadDialogModel> CreateAddHeadDialog() = 0;

    // --- system page ---
    virtual SystemValues GetSystemValues() const = 0;
    virtual ActionResult ApplySystemValues(const SystemValues& values) = 0;
    virtual ActionResult SpitAllHeads(const std::string& strFrequencyHz, const std::string& strSeconds) = 0;
    virtual ActionResult StopSpitAll() = 0;
    // On success the entered distance is to be reset to 0 by the view.
    virtual ActionResult ShiftAllHeads(const std::string& strDistanceMM) = 0;

    // --- head page ---
    virtual bool GetHeadValues(int nBoardIndex, HeadValues& values) const = 0;
    virtual std::vector<WaveformChoice> WaveformChoices() const = 0;
    virtual ActionResult ApplyHeadValues(int nBoardIndex, const HeadValues& values) = 0;
    virtual ActionResult SetHeadEyeDistance(int nBoardIndex, const std::string& strXMMTotalTarget) = 0;
    virtual Table BankTable(int nBoardIndex) const = 0;

    // --- waveform page ---
    virtual Table WaveformTable() const = 0;  // one row per waveform, in list order
    virtual Table ColorPlaneTable() const = 0;
    virtual ActionResult AddWaveformFile(const std::string& strPath) = 0;
    // Rows of WaveformTable.
    virtual ActionResult DeleteWaveforms(const std::vector<int>& rows) = 0;
    virtual ActionResult AssignWaveform(int nColorPlaneRow, const std::string& strWaveName) = 0;

    // --- system status and error list pages ---
    virtual Table StatusTable() const = 0;
    virtual Table ErrorTable() const = 0;

    // The status watcher: while set and the state is initialised, a thread
    // checks every 10 ms and calls the sink (from that thread) once for each
    // head whose board connection state changed. An empty sink stops it.
    using StateChangeSink = std::function<void(int nBoardIndex, int nState)>;
    virtual void SetStateChangeSink(StateChangeSink sink) = 0;

    // UninitDevice: forget the state and stop the watcher (joined on return).
    virtual void ClearReferences() = 0;
    // A later TP_OpenCfgEditor: the model works on this state from now on.
    virtual void Attach(const std::shared_ptr<CControllerState>& pParam) = 0;
};

// A model over the state. strConfigPath is the configuration file the
// add-head dialog reads and extends (the one beside the library).
std::unique_ptr<CEditorModel> CreateEditorModel(const std::shared_ptr<CControllerState>& pParam,
                                                std::string strConfigPath);

}  // namespace printport::editor
