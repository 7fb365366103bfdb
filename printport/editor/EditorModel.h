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

// Head states beyond the board states 0..14 (HeadTreeText, the state change
// sink): while InitDevice configures the boards, the board it works on and
// those after it.
constexpr int kStateConnecting = -2;
constexpr int kStateWaiting = -3;
// A board InitDevice did not configure (it stopped at a failing board), as a
// connection test of the editor found it.
constexpr int kStateAnswers = -4;
constexpr int kStateSilent = -5;

// Combo box items; the item index is the stored value. The colour plane
// fields offer ColorPlaneItems as choices and still take any other number.
inline std::vector<std::string> ColorPlaneItems() { return {"0 C", "1 M", "2 Y", "3 K"}; }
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

// Keys of the entry fields, so that a message or a question can name the entry
// it is about and a view can mark it (the Qt view uses them as object names).
namespace field {
inline constexpr char kDpi[] = "dpi";
inline constexpr char kInternalEncoderFrequency[] = "internalEncoderFrequency";
inline constexpr char kTriggerInterval[] = "triggerInterval";
inline constexpr char kPrintInterval[] = "printInterval";
inline constexpr char kSpitFrequency[] = "spitFrequency";
inline constexpr char kSpitSeconds[] = "spitSeconds";
inline constexpr char kShiftDistance[] = "shiftDistance";
inline constexpr char kLocalAddress[] = "localAddress";
inline constexpr char kLocalPort[] = "localPort";
inline constexpr char kRemoteAddress[] = "remoteAddress";
inline constexpr char kRemotePort[] = "remotePort";
inline constexpr char kHeaterTemperature[] = "heaterTemperature";
inline constexpr char kDecelerateJobNum[] = "decelerateJobNum";
inline constexpr char kXMMTotalTarget[] = "xmmTotalTarget";
inline constexpr char kHeadColorPane[] = "headColorPane";
inline constexpr char kYPixelTotalTarget[] = "yPixelTotalTarget";
inline constexpr char kYStep[] = "yStep";
inline constexpr char kYDisableCountL[] = "yDisableCountL";
inline constexpr char kYDisableCountR[] = "yDisableCountR";
// Cells of the bank table (with ActionResult::nRow / Confirmation::nRow).
inline constexpr char kBankOffset[] = "bankOffset";
inline constexpr char kBankVoltage[] = "bankVoltage";
inline constexpr char kBankColorPane[] = "bankColorPane";
}  // namespace field

// The outcome of an action: nResult 0 on success; strMessage the message box
// text to show (empty: none; several lines, '\n' apart, when it names boards).
// A refused entry names its field: strField is its key (empty: none) and
// nRow the bank row of a bank cell (-1 otherwise); the view marks it.
struct ActionResult {
    int nResult = 0;
    std::string strMessage;
    std::string strField;
    int nRow = -1;
};

// A question the model asks before an action, e.g. a value outside what a
// head or a board plausibly takes (values are still taken as entered once
// the operator confirms). strQuestion is the whole text to show; the other
// members name its parts for a view that lays them out itself.
struct Confirmation {
    std::string strField;    // field key (empty: the action as a whole)
    int nRow = -1;           // bank row of a bank cell
    std::string strCaption;  // the field's caption
    std::string strValue;    // as entered
    std::string strRange;    // the plausible range, e.g. "0 - 40"
    std::string strQuestion;
};

// What a view asks the model before it starts an action: when refused, show
// refusal.strMessage (and mark refusal.strField) and do nothing; otherwise ask
// every question in order (yes/no) and start the action only when the
// operator confirmed all of them.
struct Precheck {
    ActionResult refusal;
    std::vector<Confirmation> questions;
    bool Refused() const { return refusal.nResult != 0; }
};

// The actions that talk to boards; they run off the window's thread
// (CEditorModel::StartBoardWork).
enum class BoardAction {
    ApplySystem,
    SpitAll,
    StopSpitAll,
    ShiftAll,
    ApplyHead,
    SetHeadEyeDistance,
    AssignWaveform,
    // Not started by a view: InitDevice configuring the boards of the state
    // the editor opened on (its busy state only; board work waits for it),
    // and the connection test of the boards of a unit InitDevice stopped at
    // a failing board (started by the model when it opens on such a unit).
    Initialise,
    TestBoards,
};

// Board work as a view shows it (also InitDevice configuring the boards of a
// state the editor opened on meanwhile). While bBusy, the view shows strText (e.g.
// "应用参数: 喷头 Head2 (127.0.0.12) 2/8") and a progress of nBoard of
// nBoards, and disables every action that starts board work; its pages stay
// usable (the tree, reading pages).
struct BusyState {
    bool bBusy = false;
    BoardAction action = BoardAction::ApplySystem;
    int nTicket = 0;   // of StartBoardWork
    int nBoard = 0;    // 1-based board being worked on (0 before the first)
    int nBoards = 0;   // boards the action works on
    std::string strBoard;  // that board's head name and address
    std::string strText;   // the whole line to show
};

// The end of one piece of board work.
struct BoardWorkResult {
    BoardAction action = BoardAction::ApplySystem;
    int nTicket = 0;
    ActionResult result;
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
    // the index is not valid). The tree lists, after the running heads, the
    // heads added since the unit started (loaded at the next start), with
    // values following on; their text says so.
    virtual std::string HeadTreeText(int nBoardIndex, int nState) const = 0;
    // The tree text of a head item with the head's current board state (its
    // link state, or the state that made the library stop a job).
    virtual std::string HeadTreeText(int nBoardIndex) const = 0;
    // Non-empty for a head page that has no running head to show (a head
    // added since the start): the notice the page shows instead.
    virtual std::string HeadPageNotice(int nBoardIndex) const = 0;

    // --- board work off the window's thread ---
    // Every action that talks to boards may be given to StartBoardWork as a
    // task (a call of the action below). Tasks run on the model's own worker
    // thread one at a time, in the order given; none is dropped, also one
    // started while another runs (it waits its turn). Returns the ticket.
    using BoardTask = std::function<ActionResult()>;
    virtual int StartBoardWork(BoardAction action, BoardTask task) = 0;
    // The busy state now (from any thread).
    virtual BusyState GetBusyState() const = 0;
    // Called from the worker thread: busy on every progress step (board k of
    // n) and not busy when the queue is empty; done once per task, after its
    // last progress and before the next task starts. Never called after the
    // setter returned with other sinks, nor with a lock of the model held
    // that an action takes. A view posts both to its own thread.
    using BusySink = std::function<void(const BusyState&)>;
    using DoneSink = std::function<void(const BoardWorkResult&)>;
    virtual void SetBoardWorkSinks(BusySink busy, DoneSink done) = 0;
    // Waits until no task runs or waits (tests, pictures).
    virtual void WaitForBoardWork() = 0;

    // --- checks before an action (see Precheck) ---
    virtual Precheck CheckSystemValues(const SystemValues& values) const = 0;
    virtual Precheck CheckHeadValues(int nBoardIndex, const HeadValues& values) const = 0;
    // Refused for a head added since the start (it exists from the next
    // start) and while a job holds its send threads; otherwise asks.
    virtual Precheck CheckRemoveHead(int nTreeValue) const = 0;
    // Refused when a selected waveform is in use; otherwise asks.
    virtual Precheck CheckDeleteWaveforms(const std::vector<int>& rows) const = 0;

    // --- main window ---
    // Removes the head of the tree item value; the view renumbers following items.
    virtual ActionResult RemoveHead(int nTreeValue) = 0;
    virtual std::unique_ptr<CAddHeadDialogModel> CreateAddHeadDialog() = 0;

    // --- system page ---
    virtual SystemValues GetSystemValues() const = 0;
    // Every board is configured in turn (progress board k of n); a board that
    // does not take the change does not stop the others. The message names
    // the boards that refused (head name and address) and, when some did, the
    // ones that took the change.
    virtual ActionResult ApplySystemValues(const SystemValues& values) = 0;
    // Success says so ("闪喷成功", "停止闪喷成功").
    virtual ActionResult SpitAllHeads(const std::string& strFrequencyHz, const std::string& strSeconds) = 0;
    virtual ActionResult StopSpitAll() = 0;
    // On success the entered distance is to be reset to 0 by the view.
    virtual ActionResult ShiftAllHeads(const std::string& strDistanceMM) = 0;

    // --- head page ---
    virtual bool GetHeadValues(int nBoardIndex, HeadValues& values) const = 0;
    virtual std::vector<WaveformChoice> WaveformChoices() const = 0;
    // A new board address or port takes effect only when a board answers a
    // connection test there: the head's link then moves to it and the board
    // is configured. Otherwise "应用参数失败" with a line naming the address
    // that did not answer, and the model and the file keep the old address.
    // A refusal names the head (name and address).
    virtual ActionResult ApplyHeadValues(int nBoardIndex, const HeadValues& values) = 0;
    virtual ActionResult SetHeadEyeDistance(int nBoardIndex, const std::string& strXMMTotalTarget) = 0;
    virtual Table BankTable(int nBoardIndex) const = 0;

    // --- waveform page ---
    virtual Table WaveformTable() const = 0;  // one row per waveform, in list order
    virtual Table ColorPlaneTable() const = 0;
    // A file inside the configuration's folder is stored relative to it; a
    // file already loaded under another spelling of its path is the same
    // waveform ("波形已存在"). Success says so.
    virtual ActionResult AddWaveformFile(const std::string& strPath) = 0;
    // Rows of WaveformTable.
    virtual ActionResult DeleteWaveforms(const std::vector<int>& rows) = 0;
    virtual ActionResult AssignWaveform(int nColorPlaneRow, const std::string& strWaveName) = 0;

    // --- system status and error list pages ---
    virtual Table StatusTable() const = 0;
    // Newest first; a job the library stopped (counts apart, a board lost, a
    // transfer failed) has its entry with the reason, the head and the time.
    virtual Table ErrorTable() const = 0;

    // The status watcher: while set and the state is initialised, a thread
    // checks every 10 ms and calls the sink (from that thread) once for each
    // head whose board connection state changed. While InitDevice configures
    // the boards it reports each head as it goes (kStateConnecting, then the
    // board's state), and on a unit InitDevice stopped at a failing board
    // its states once and then what the model's connection test finds
    // (kStateAnswers, kStateSilent; from the worker's thread): when
    // InitDevice stops at a failing board while a sink is set, the model
    // starts that test as board work (BoardAction::TestBoards). An empty sink
    // stops it.
    using StateChangeSink = std::function<void(int nBoardIndex, int nState)>;
    virtual void SetStateChangeSink(StateChangeSink sink) = 0;

    // UninitDevice: forget the state and stop the watcher (joined on return).
    virtual void ClearReferences() = 0;
    // A later TP_OpenCfgEditor: the model works on this state from now on.
    virtual void Attach(const std::shared_ptr<CControllerState>& pParam) = 0;
    // The library's own (InitDevice's thread, no lock of the state held): a
    // board of pState was configured (nBoard, its result), or the state was
    // published (nBoard -1); pState nullptr: a new InitDevice begins, the
    // links the editor opened to the boards go. Returns at once.
    virtual void OnInitProgress(const CControllerState* pState, int nBoard, int nResult) = 0;
};

// A model over the state. strConfigPath is the configuration file the
// add-head dialog reads and extends (the one beside the library).
std::unique_ptr<CEditorModel> CreateEditorModel(const std::shared_ptr<CControllerState>& pParam,
                                                std::string strConfigPath);

}  // namespace printport::editor
