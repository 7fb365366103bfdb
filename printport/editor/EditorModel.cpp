/*
 * Backs the configuration editor: entered texts become checked values, which are stored in the
 * running controller state, sent to the boards and written to the configuration file. The model
 * refers to the state weakly and holds it for the length of an action, so the state can go while
 * an editor is open. Board work is queued for a worker thread, and a second thread watches
 * connection states and reports changes to a sink. Changes take their turn under the state's
 * m_csChange, with m_csModel held for short reads and assignments, not while a board is being
 * configured.
 */
#include "printport/editor/EditorModel.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/fs.h"
#include "platform/lock.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "printport/config/BoundedXml.h"
#include "printport/config/ConfigFile.h"
#include "printport/config/ParamData.h"
#include "printport/config/WaveformFile.h"
#include "printport/diag/RunLog.h"
#include "printport/editor/EditorTexts.h"
#include "printport/front/ControllerState.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"
#include "printport/link/Maintenance.h"
#include "printport/pipeline/PrintPage.h"

namespace printport::editor {
namespace {

using ParamRef = std::shared_ptr<CControllerState>;

// The editor's one reference to the state, shared with its add-head dialogs;
// ClearReferences empties it for all of them.
class StateReference {
public:
    // Takes the shared reference but stores it weakly, so creating an editor does not prolong the
    // life of the state.
    explicit StateReference(const ParamRef& pParam) : m_wpParam(pParam) {}
    // A reference for one action, or none once cleared or while releasing.
    ParamRef Acquire() const {
        // Guards the weak pointer itself: Attach and Clear may replace it from another thread
        // while an action turns it into a strong reference here.
        platform::LockGuard guard(m_Lock);
        ParamRef pParam = m_wpParam.lock();
        // A state that is being released counts as gone, although other owners may still hold it.
        // Callers therefore test for null and need no second check for releasing when they start.
        if (pParam && pParam->IsReleasing()) pParam.reset();
        return pParam;
    }
    void Clear() { Attach(nullptr); }
    void Attach(const ParamRef& pParam) {
        platform::LockGuard guard(m_Lock);
        m_wpParam = pParam;
    }

private:
    mutable platform::RecursiveLock m_Lock;
    // Weak, so between actions the editor owns nothing. An action that got its reference from
    // Acquire keeps the state alive until that reference goes out of scope, even if Clear runs
    // meanwhile.
    std::weak_ptr<CControllerState> m_wpParam GUARDED_BY(m_Lock);
};

// The fields are the result code, the message, the key of the refused field and the bank row. An
// empty key and row -1 mean that the failure belongs to no particular entry; FieldError fills both
// in later.
ActionResult Failed(const char* pMessage = "") { return {-1, pMessage, "", -1}; }
ActionResult Succeeded(const char* pMessage = "") { return {0, pMessage, "", -1}; }

// Strips spaces and tabs only, so a line break inside an entry still makes it invalid. The result
// is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whole-text integer within [nMin, nMax].
template <typename T>
bool ParseInteger(std::string_view text, T& value, int64_t nMin, int64_t nMax, ActionResult& error) {
    // value is written only on success, so a refused entry leaves the caller's variable as it was.
    text = Trimmed(text);
    int64_t n = 0;
    // from_chars ignores the locale, takes no leading '+' and stops at the first character that
    // does not fit. For "12a" the end pointer stands at the 'a', so the test below refuses the
    // text instead of taking 12.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        error = Failed(text::kNotAnInteger);
        return false;
    }
    // Digits beyond 64 bits are consumed to the end, so they pass the test above and are reported
    // here as out of range, not as a malformed number. The limits are inclusive, and they must fit
    // T because the cast below does not check again.
    if (ec == std::errc::result_out_of_range || n < nMin || n > nMax) {
        error = Failed(text::kOutOfRange);
        return false;
    }
    value = static_cast<T>(n);
    return true;
}

// Whole-text finite number within the range of a float.
bool ParseNumber(std::string_view text, double& value, ActionResult& error) {
    // Same scheme as ParseInteger: the whole trimmed text must be consumed, and value stays
    // untouched when the entry is refused.
    text = Trimmed(text);
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        error = Failed(text::kNotANumber);
        return false;
    }
    // from_chars also reads "inf" and "nan", which isfinite catches here. A text such as 1e39 is a
    // valid double but larger than the largest float (about 3.4e38), so it is refused before
    // ParseFloat narrows it.
    if (ec == std::errc::result_out_of_range || !std::isfinite(d) ||
        std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        error = Failed(text::kOutOfRange);
        return false;
    }
    value = d;
    return true;
}

// The narrowing is well defined because ParseNumber has already limited the magnitude to that of
// the largest float. Digits beyond float precision are rounded away.
bool ParseFloat(std::string_view text, float& value, ActionResult& error) {
    double d = 0;
    if (!ParseNumber(text, d, error)) return false;
    value = static_cast<float>(d);
    return true;
}

// An entry the model reads: its key, its caption and, for a bank cell, the
// bank row and name.
struct FieldRef {
    // Row -1 and an empty row name mark an entry of the page itself. The key and caption are kept
    // as bare pointers, so they must outlive the FieldRef; the callers pass constants.
    FieldRef(const char* pKeyOf, const char* pCaptionOf, int nRowOf = -1, std::string strRowNameOf = {})
        : pKey(pKeyOf), pCaption(pCaptionOf), nRow(nRowOf), strRowName(std::move(strRowNameOf)) {}
    const char* pKey;
    const char* pCaption;
    int nRow;
    std::string strRowName;
    // Puts the bank's name before the caption, so that the same column in two rows gives different
    // messages. Entries outside the bank table show the caption alone.
    std::string Caption() const { return strRowName.empty() ? pCaption : strRowName + " " + pCaption; }
};

// A refused entry names its field ("加热温度: 请输入一个数字").
ActionResult FieldError(const FieldRef& entry, const ActionResult& error) {
    // Starts from a copy of the parse error, so the result code is kept while the message gains
    // the caption. The key and row let the caller find the entry that was refused.
    ActionResult result = error;
    result.strMessage = entry.Caption() + ": " + error.strMessage;
    result.strField = entry.pKey;
    result.nRow = entry.nRow;
    return result;
}

template <typename T>
bool ParseIntegerField(const FieldRef& entry, std::string_view text, T& value, int64_t nMin, int64_t nMax,
                       ActionResult& error) {
    if (ParseInteger(text, value, nMin, nMax, error)) return true;
    error = FieldError(entry, error);
    return false;
}

bool ParseFloatField(const FieldRef& entry, std::string_view text, float& value, ActionResult& error) {
    if (ParseFloat(text, value, error)) return true;
    error = FieldError(entry, error);
    return false;
}

// A colour plane: a number, or a letter C, M, Y, K, or an item of ColorPlaneItems.
template <typename T>
bool ParseColorPlaneField(const FieldRef& entry, std::string_view text, T& value, int64_t nMin, int64_t nMax,
                          ActionResult& error) {
    // Letters and list items are tried before numbers and need no range check, since they can only
    // give 0 to 3. "m" gives 1, and " K " gives 3 after trimming. Other texts go to
    // ParseIntegerField with the caller's limits, so "-1" is taken for a head but "x" is refused.
    const std::string_view trimmed = Trimmed(text);
    const std::vector<std::string> items = ColorPlaneItems();
    static constexpr char kLetters[] = "CMYK";
    // The index is both the position in kLetters and the plane number, so ColorPlaneItems must
    // hold at least four items in the order C, M, Y, K. Adding 32 to an ASCII capital gives its
    // small letter.
    for (int i = 0; i < 4; ++i)
        if (trimmed == items[static_cast<size_t>(i)] || (trimmed.size() == 1 && (trimmed[0] == kLetters[i] ||
                                                                                 trimmed[0] == kLetters[i] + 32))) {
            value = static_cast<T>(i);
            return true;
        }
    return ParseIntegerField(entry, text, value, nMin, nMax, error);
}

// What a head or a board plausibly takes. Values outside are still taken,
// once the operator confirmed them. Voltages and temperatures are the widest
// limits of the head families the unit drives (GH2220, Gen5, Gen5I, KM).
struct PlausibleRange {
    // One row ties a field key to inclusive limits and to the text shown for them. The text is
    // written separately from the numbers, so both must be changed together.
    const char* pKey;
    double dMin, dMax;
    const char* pText;
};
// Fields without a row here, such as the ports and the Y step, are never asked about; their hard
// limits in the parse functions are the only check. The texts are GBK bytes like the other
// messages, which is why the degree sign is written as escapes.
constexpr PlausibleRange kPlausibleRanges[] = {
    {field::kDpi, 100, 10000, "100 - 10000"},
    {field::kInternalEncoderFrequency, 0, 100000, "0 - 100000 Hz"},
    {field::kTriggerInterval, 0, 10000, "0 - 10000 mm"},
    {field::kPrintInterval, 0, 10000, "0 - 10000 mm"},
    {field::kHeaterTemperature, 0, 60, "0 - 60 \xA1\xE6"},  // "℃"
    {field::kDecelerateJobNum, 0, 100000, "0 - 100000"},
    {field::kXMMTotalTarget, 0, 10000, "0 - 10000 mm"},
    {field::kHeadColorPane, 0, 3, "0 - 3 (C, M, Y, K)"},
    {field::kYPixelTotalTarget, 0, 100000, "0 - 100000"},
    {field::kYDisableCountL, 0, 5000, "0 - 5000"},
    {field::kYDisableCountR, 0, 5000, "0 - 5000"},
    {field::kBankOffset, 0, 1000, "0 - 1000 mm"},
    {field::kBankVoltage, 0, 40, "0 - 40 V"},
    {field::kBankColorPane, 0, 3, "0 - 3 (C, M, Y, K)"},
};

// Adds a question when a parsed value lies outside its field's plausible range.
void AskWhenImplausible(const FieldRef& entry, double dValue, std::string_view entered,
                        std::vector<Confirmation>& questions) {
    // Keys are compared by content, and the first row with the key decides. A value on a limit is
    // accepted without a question: 100 dpi passes, while 99 dpi asks.
    for (const PlausibleRange& range : kPlausibleRanges) {
        if (std::string_view(range.pKey) != entry.pKey) continue;
        if (dValue >= range.dMin && dValue <= range.dMax) return;
        Confirmation question;
        question.strField = entry.pKey;
        question.nRow = entry.nRow;
        question.strCaption = entry.Caption();
        // The question quotes the operator's own text instead of the parsed number, so rounding or
        // a colour letter does not change what is being confirmed.
        question.strValue = std::string(Trimmed(entered));
        question.strRange = range.pText;
        question.strQuestion = question.strCaption + ": " + question.strValue + " " + text::kConfirmOutOfRange + " " +
                               question.strRange + ", " + text::kConfirmApply;
        questions.push_back(std::move(question));
        return;
    }
}

// The largest float prints with "%f" as 39 digits, a point and six decimals, so values that come
// from floats fit into the buffer. snprintf cuts longer results instead of running past the end.
std::string Format(const char* pFormat, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pFormat, value);
    return buffer;
}
std::string Six(double value) { return Format("%f", value); }
// Board values arrive as whole tenths: 253 becomes "25.3".
std::string Tenths(uint32_t value) { return Format("%.1f", value / 10.0); }

// Reads one part per pass and then expects either the end of the text or a dot. "1.2.3" ends after
// three parts and "1.2.3." leaves an empty fourth one, so both are refused, as is a part above
// 255. Surrounding spaces are not skipped; callers that allow them trim first.
bool IsDottedIpv4(std::string_view text) {
    int nParts = 0;
    while (true) {
        size_t n = 0;
        // At most three digits are taken per part, which also keeps value from overflowing. In
        // "1.2.3.1660" the fourth part stops at 166, and the remaining "0" is not a dot, so the
        // address is refused.
        int value = 0;
        while (n < text.size() && text[n] >= '0' && text[n] <= '9' && n < 3) value = value * 10 + (text[n++] - '0');
        if (n == 0 || value > 255) return false;
        ++nParts;
        text.remove_prefix(n);
        if (text.empty()) return nParts == 4;
        if (text.front() != '.' || nParts == 4) return false;
        text.remove_prefix(1);
    }
}

// The head tree text: Name followed by the text of its connection state.
// A head whose board made the library stop the last job says so.
std::string HeadText(const PrintHeader& head, int32_t nState, bool bStoppedTheJob = false) {
    // The editor's own states are tested before the range check in the last branch, which turns a
    // number outside 0 to 14 into BoardState_InitFailed before BoardStateText is asked for a
    // label.
    std::string strState;
    if (nState == kStateConnecting) {
        strState = text::kStateConnecting;
    } else if (nState == kStateWaiting) {
        strState = text::kStateWaiting;
    } else if (nState == kStateAnswers) {
        strState = text::kStateAnswers;
    } else if (nState == kStateSilent) {
        strState = text::kStateSilent;
    } else {
        if (nState < 0 || nState > 14) nState = BoardState_InitFailed;
        platform::text::WideString label;
        BoardStateText(label, nState);
        strState = platform::text::wideToGbk(label);
    }
    return head.Name + strState + (bStoppedTheJob ? text::kJobStoppedSuffix : "");
}

// A head without a link reads as BoardState_InitFailed, so callers need not tell a missing link
// from a failed one.
int32_t LinkState(const PrintHeader& head) {
    return head.pUdp ? head.pUdp->m_nBoardState.load() : BoardState_InitFailed;
}

// While InitDevice configures the boards, the boards it has finished with
// (their links are readable from then on; the one after them is being made).
bool BoardsBeingConfigured(CControllerState& param, size_t& nConfigured) {
    // The unlocked read answers the usual case without touching m_csState. nConfigured means
    // something only when the result is true; on false callers must ignore it.
    if (!param.m_bBoardsBeingConfigured.load()) return false;
    platform::LockGuard guard(param.m_csState);
    nConfigured = param.m_CurrentBoardStates.size();
    // Read again under the lock: once it is clear, every link is the state's for good.
    return param.m_bBoardsBeingConfigured.load();
}

// The head's link where it may be read now (nullptr: none, or not yet).
const Cudp* ReadableLink(CControllerState& param, const PrintHeader& head, int nBoardIndex) {
    size_t nConfigured = 0;
    // The board at index nConfigured is just being given its link, so it is excluded along with
    // those after it. With two boards finished, heads 0 and 1 are readable and head 2 is not.
    if (BoardsBeingConfigured(param, nConfigured) && static_cast<size_t>(nBoardIndex) >= nConfigured) return nullptr;
    return head.pUdp.get();
}

// The state a head's item shows: its link state, or while InitDevice
// configures the boards, how far it got with this one.
int32_t ShownState(CControllerState& param, int nBoardIndex) {
    // With three boards of which one is finished, head 0 shows its link state, head 1 shows
    // kStateConnecting and head 2 shows kStateWaiting. The link of a head that is not finished is
    // not touched here.
    const PrintHeader* pHead = param.GetPrintHeader(nBoardIndex);
    if (pHead == nullptr) return BoardState_InitFailed;
    size_t nConfigured = 0;
    if (BoardsBeingConfigured(param, nConfigured)) {
        const auto nIndex = static_cast<size_t>(nBoardIndex);
        if (nIndex == nConfigured) return kStateConnecting;
        if (nIndex > nConfigured) return kStateWaiting;
    }
    return LinkState(*pHead);
}

// Refuses what would meet InitDevice configuring the boards (it reads the
// model and makes the links without locks meanwhile).
bool RefusedWhileConfiguring(CControllerState& param, ActionResult& refusal) {
    // refusal is written only when the result is true, so a caller can pass its error variable and
    // go on using it afterwards.
    size_t nConfigured = 0;
    if (!BoardsBeingConfigured(param, nConfigured)) return false;
    refusal = Failed(text::kBoardsBeingConfigured);
    return true;
}

// Takes no lock of its own: callers hold m_csModel or m_csChange while the heads and banks are
// walked. A single bank is enough to count as use, whether or not the bank is enabled.
bool WaveformInUse(const CParamData& param, int32_t nWaveId) {
    for (const auto& pHead : param.m_PrintHeaders)
        for (const PrintNozzleBank& bank : pHead->Banks)
            if (bank.WaveId == nWaveId) return true;
    return false;
}

// The page ids at the end of the head's send queue and at its front. The
// tail page stays while the intake lock is held; the front page may be freed
// by the send thread at any moment, so the page the link handed over last
// stands for it.
void SendQueuePageIds(CParamData& param, const PrintHeader& head, const Cudp* pLink, int& nEnd, int& nFront) {
    {
        // The tail's id is copied out while the lock is held, because the page pointer may not be
        // used after it. An empty or missing queue gives 0.
        platform::LockGuard guard(param.m_csPrtData);
        const PrintPage* pTail = head.m_pPageQueue ? head.m_pPageQueue->Tail() : nullptr;
        nEnd = pTail != nullptr ? pTail->nPagelable : 0;
    }
    nFront = pLink != nullptr ? pLink->m_nSendPageId.load() : 0;
}

// The PrintHeader elements of the configuration file (nullptr when it cannot be read).
tinyxml2::XMLElement* SystemConfigOf(tinyxml2::XMLDocument& doc, const std::string& strPath) {
    // Returns the SystemConfig element, the parent of the PrintHeader elements. It belongs to doc,
    // so doc must stay alive and unparsed for as long as the element is used. A missing file,
    // refused XML and a missing element all give nullptr.
    const auto bytes = ReadXmlFileBytes(strPath);
    if (!bytes || !ParseBoundedXml(doc, *bytes)) return nullptr;
    tinyxml2::XMLElement* pRoot = doc.RootElement();
    return pRoot != nullptr ? pRoot->FirstChildElement("SystemConfig") : nullptr;
}

// Adds a head to the configuration file, not to the running model, and can test its connection
// beforehand on a thread of its own. It shares the editor's StateReference, so once the editor
// lets go of the state the dialog cannot reach it either.
class CAddHeadDialog final : public CAddHeadDialogModel {
public:
    CAddHeadDialog(std::shared_ptr<StateReference> pRef, std::string strConfigPath)
        : m_pRef(std::move(pRef)), m_strConfigPath(std::move(strConfigPath)) {}
    // The test thread uses this object, so it must have ended before the members are destroyed.
    ~CAddHeadDialog() override { WaitForTest(); }

    // Proposes a further head from those in the file: the local port is one above the largest in
    // use, and the addresses and the remote port come from the last head that gives them. Local
    // ports 1026, 1028 and 1027 lead to 1029. With no readable file or no heads, the fixed
    // defaults stand.
    Fields ProposedFields() const override {
        Fields fields;
        fields.strLocalAddress = "127.0.0.1";
        fields.strLocalPort = "1026";
        fields.strRemoteAddress = "192.168.1.166";
        fields.strRemotePort = "5000";
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* pSystem = SystemConfigOf(doc, m_strConfigPath);
        if (pSystem == nullptr || pSystem->FirstChildElement("PrintHeader") == nullptr) return fields;
        int nLargestPort = 0;
        for (auto* pHead = pSystem->FirstChildElement("PrintHeader"); pHead != nullptr;
             pHead = pHead->NextSiblingElement("PrintHeader")) {
            const auto* pNet = pHead->FirstChildElement("NetParam");
            if (pNet == nullptr) continue;
            nLargestPort = std::max(nLargestPort, pNet->IntAttribute("LocalPort"));
            if (const char* pAddress = pNet->Attribute("RemoteAddress")) fields.strRemoteAddress = pAddress;
            if (const char* pAddress = pNet->Attribute("LocalAddress")) fields.strLocalAddress = pAddress;
            fields.strRemotePort = std::to_string(pNet->IntAttribute("RemotePort"));
        }
        fields.strLocalPort = std::to_string(nLargestPort + 1);
        return fields;
    }

    bool StartConnectionTest(Fields& fields, const ProgressSink& sink, std::string* pMessage) override {
        // One test at a time. false with an untouched pMessage means that a test is running or the
        // thread could not start; a refused entry also sets the message.
        if (m_bTesting.load()) return false;
        uint16_t nLocalPort = 0, nRemotePort = 0;
        const ActionResult check = Check(fields, nLocalPort, nRemotePort);
        if (check.nResult != 0) {
            if (pMessage != nullptr) *pMessage = check.strMessage;
            return false;
        }
        // The previous test has ended, since m_bTesting is clear, but its thread object still has
        // to be joined before it can be started again.
        m_Thread.join();
        // Set before the thread starts, because RunTest clears it at its end. Setting it
        // afterwards could overwrite that clear and leave the dialog testing for good.
        m_bTesting = true;
        // The entries and the sink are captured by value, so the caller may change or drop its own
        // while the test runs. Only this is shared, and the destructor waits for the thread.
        const bool bStarted = m_Thread.start(
            [this, fields, sink, nLocalPort, nRemotePort] { RunTest(fields, nLocalPort, nRemotePort, sink); });
        if (!bStarted) m_bTesting = false;
        return bStarted;
    }
    bool IsTesting() const override { return m_bTesting.load(); }
    void WaitForTest() override { m_Thread.join(); }

    ActionResult AddHead(Fields& fields) override {
        const ParamRef pParam = m_pRef->Acquire();
        // The file is read, checked and written in one change's turn, so no
        // rewrite of it from the model (a head removal) falls in between.
        std::unique_lock<platform::RecursiveLock> change;
        // Without a state there is no lock to take, but the entries are still checked first, so
        // the operator hears about a bad entry before the general failure.
        if (pParam) change = std::unique_lock<platform::RecursiveLock>(pParam->m_csChange);
        uint16_t nLocalPort = 0, nRemotePort = 0;
        ActionResult check = Check(fields, nLocalPort, nRemotePort);
        if (check.nResult != 0) return check;
        if (!pParam) return Failed();
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* pSystem = SystemConfigOf(doc, m_strConfigPath);
        if (pSystem == nullptr) return Failed(text::kConfigWriteFailed);
        // The banks of the new head get the id of the last loaded waveform, or 0 when none is
        // loaded. The caller can change it once the head is part of the model.
        const int nWaveId = pParam->m_Waveforms.empty() ? 0 : pParam->m_Waveforms.back()->WaveId;
        const tinyxml2::XMLElement* pHead = AppendPrintHeader(*pSystem, fields, nLocalPort, nRemotePort, nWaveId);
        // Prints the whole document, so elements of the file that the editor does not know are
        // written back along with the new head.
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        if (!platform::fs::writeFileAtomic(m_strConfigPath, std::string_view(printer.CStr())))
            return Failed(text::kConfigWriteFailed);
        // Later rewrites from the running model keep the head for the next start.
        tinyxml2::XMLPrinter element(nullptr, true);
        // pHead still points into doc, which is alive here. The compact text is kept only after
        // the file was written, so a failed write leaves no pending head behind for the tree or
        // later rewrites.
        pHead->Accept(&element);
        {
            platform::LockGuard model(pParam->m_csModel);
            pParam->m_HeadElementsForNextStart.emplace_back(element.CStr());
        }
        PrintLog("Editor: head %s (%s:%d) added to %s.", fields.strName.c_str(), fields.strRemoteAddress.c_str(),
                 nRemotePort, m_strConfigPath.c_str());
        return Succeeded(text::kHeadAdded);
    }

private:
    // Looks for an empty name, then for duplicates in the file, then at the addresses and last at
    // the ports, and returns the first objection. When the file cannot be read the duplicate
    // search is skipped; AddHead reads it again and fails there.
    ActionResult Check(Fields& fields, uint16_t& nLocalPort, uint16_t& nRemotePort) const {
        if (Trimmed(fields.strName).empty()) return Failed(text::kNameMissing);
        tinyxml2::XMLDocument doc;
        if (tinyxml2::XMLElement* pSystem = SystemConfigOf(doc, m_strConfigPath)) {
            for (auto* pHead = pSystem->FirstChildElement("PrintHeader"); pHead != nullptr;
                 pHead = pHead->NextSiblingElement("PrintHeader")) {
                // The file is UTF-8, the entered name GBK: compared as the reader takes it.
                const char* pName = pHead->Attribute("Name");
                if (pName != nullptr && fields.strName == platform::text::utf8ToGbk(pName)) {
                    // fields belongs to the caller, so the dialog finds the name entry emptied
                    // after this refusal.
                    fields.strName.clear();
                    return Failed(text::kNameExists);
                }
                const auto* pNet = pHead->FirstChildElement("NetParam");
                const char* pAddress = pNet != nullptr ? pNet->Attribute("RemoteAddress") : nullptr;
                // The remote address alone must be unique: a second head at the same address is
                // refused even with another port.
                if (pAddress != nullptr && fields.strRemoteAddress == pAddress) return Failed(text::kAddressExists);
            }
        }
        if (fields.strRemoteAddress == "0.0.0.0" || !IsDottedIpv4(fields.strRemoteAddress) ||
            !IsDottedIpv4(fields.strLocalAddress))
            return Failed(text::kAddressMissing);
        ActionResult error;
        // The limits keep both ports within 16 bits and exclude 0.
        if (!ParseInteger(fields.strLocalPort, nLocalPort, 1, 65535, error) ||
            !ParseInteger(fields.strRemotePort, nRemotePort, 1, 65535, error))
            return error;
        return Succeeded();
    }

    // Runs on the test thread, and so does each call of the sink. The steps from 10 to 40 are
    // reported before the link is opened; after that there is one final report, with 90 on success
    // and -1 on failure.
    void RunTest(const Fields& fields, uint16_t nLocalPort, uint16_t nRemotePort, const ProgressSink& sink) {
        Progress progress;
        progress.strStatus = text::kTesting;
        for (int n = 10; n <= 40; n += 10) {
            progress.nPercent = n;
            sink(progress);
        }
        const std::string strHead = std::string(text::kPrintHead) + fields.strName;
        CudpPtr pLink = MakeCudp();
        // Set once for whichever outcome follows, so the final report is the only one that carries
        // it.
        progress.bDone = true;
        if (!pLink->Open(fields.strLocalAddress, nLocalPort, fields.strRemoteAddress, nRemotePort, 500)) {
            AddError(ErrorType_SocketInit, text::kSocketInitFailed);
            progress.nPercent = -1;
            progress.strStatus = progress.strMessage = text::kSocketInitFailed;
        } else if (pLink->OnConnect() == 0) {
            progress.nPercent = 90;
            progress.bSucceeded = true;
            progress.strStatus = progress.strMessage = strHead + text::kTestSucceeded;
        } else {
            char entry[512];
            std::snprintf(entry, sizeof entry, ErrorText::kConnectTestFormat, text::kPrintHead, fields.strName.c_str(),
                          fields.strRemoteAddress.c_str(), fields.strLocalPort.c_str(), text::kTestFailed);
            AddError(ErrorType_BoardDisconnected, entry);
            progress.nPercent = -1;
            progress.strStatus = progress.strMessage = strHead + text::kTestFailed;
        }
        // The link is given up before m_bTesting clears, so whoever sees the test ended finds its
        // link gone as well. The flag clears before the last report, so a sink that asks IsTesting
        // on completion is told false.
        pLink.reset();
        m_bTesting = false;
        sink(progress);
    }

    void AddError(int32_t nType, const char* pGbk) const {
        // Without a state or an error list the entry is dropped; the dialog still shows the
        // failure through the sink.
        if (const ParamRef pParam = m_pRef->Acquire())
            if (pParam->m_pErrorInforList) pParam->m_pErrorInforList->AddErrorInforAnsi(nType, pGbk);
    }

    static const tinyxml2::XMLElement* AppendPrintHeader(tinyxml2::XMLElement& system, const Fields& fields,
                                                         uint16_t nLocalPort, uint16_t nRemotePort, int nWaveId) {
        // The element is appended behind the existing children, so the new head comes last in the
        // file. Its attributes start from fixed values: the head is disabled with its heater off,
        // while the banks are enabled.
        tinyxml2::XMLElement* pHead = system.InsertNewChildElement("PrintHeader");
        // The entered name is GBK and the file is UTF-8. The addresses need no conversion because
        // Check admits only digits and dots.
        pHead->SetAttribute("Name", platform::text::gbkToUtf8(fields.strName).c_str());
        for (const char* pName : {"ColorPane"}) pHead->SetAttribute(pName, 0);
        pHead->SetAttribute("Xdpi", 600);
        pHead->SetAttribute("Ydpi", 600);
        for (const char* pName : {"YPixelTotalTarget", "YDisableCountL", "YDisableCountR", "XMMTotalTarget",
                                  "HeaterTemperature"})
            pHead->SetAttribute(pName, 0);
        for (const char* pName :
             {"IsEnable", "HeaterEnable", "bNeedOutputPageStartSignal", "XInvertDirection", "XMirrorSwathe"})
            pHead->SetAttribute(pName, "false");
        pHead->SetAttribute("WaveId", 0);
        tinyxml2::XMLElement* pNet = pHead->InsertNewChildElement("NetParam");
        pNet->SetAttribute("LocalAddress", fields.strLocalAddress.c_str());
        pNet->SetAttribute("LocalPort", nLocalPort);
        pNet->SetAttribute("RemoteAddress", fields.strRemoteAddress.c_str());
        pNet->SetAttribute("RemotePort", nRemotePort);
        pNet->SetAttribute("CheckConnect", "true");
        // Each row gives a bank's name and its XLocalMMTarget. The offsets are kept as text so
        // that they reach the file with exactly these decimals and do not pass through a float.
        static constexpr const char* kBanks[4][2] = {
            {"RowA", "0.000000"}, {"RowB", "0.550300"}, {"RowC", "11.811000"}, {"RowD", "12.361300"}};
        for (const auto& bankText : kBanks) {
            tinyxml2::XMLElement* pBank = pHead->InsertNewChildElement("PrintNozzleBank");
            pBank->SetAttribute("Name", bankText[0]);
            pBank->SetAttribute("IsEnable", "true");
            pBank->SetAttribute("ColorPane", 0);
            pBank->SetAttribute("DrivePowerVoltage", "16.5");
            pBank->SetAttribute("XLocalMMTarget", bankText[1]);
            pBank->SetAttribute("XOffset", 0);
            pBank->SetAttribute("WaveId", nWaveId);
        }
        return pHead;
    }

    std::shared_ptr<StateReference> m_pRef;
    std::string m_strConfigPath;
    std::atomic<bool> m_bTesting{false};
    platform::Thread m_Thread;
};

// Holds the parsed system page until every entry is accepted, so a refusal halfway has changed
// nothing in the model. nResolution is in nanometres per dot, not in dpi.
struct ParsedSystem {
    uint16_t nResolution = 0;
    int32_t nFrequency = 0;
    float fTrigger = 0, fPrint = 0;
};

// The system page's entries; with pQuestions, the values outside their
// plausible range are asked about.
bool ParseSystemValues(const SystemValues& values, ParsedSystem& parsed, ActionResult& error,
                       std::vector<Confirmation>* pQuestions) {
    // Parses in page order and stops at the first refused entry, which alone is named in error.
    // The check before an apply passes pQuestions; the apply itself passes nullptr and takes
    // implausible values without asking again.
    const FieldRef dpi{field::kDpi, text::kCapDpi}, frequency{field::kInternalEncoderFrequency, text::kCapFrequency},
        trigger{field::kTriggerInterval, text::kCapTrigger}, print{field::kPrintInterval, text::kCapPrintInterval};
    int32_t nDpi = 0;
    if (!ParseIntegerField(dpi, values.strDpi, nDpi, 1, std::numeric_limits<int32_t>::max(), error) ||
        !ParseIntegerField(frequency, values.strInternalEncoderFrequencyHz, parsed.nFrequency,
                           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), error) ||
        !ParseFloatField(trigger, values.strTriggerInterval, parsed.fTrigger, error) ||
        !ParseFloatField(print, values.strPrintInterval, parsed.fPrint, error))
        return false;
    // These are choices and not typed texts, so the error carries no field key. The limits make
    // the later casts of the optocoupler values to 8 bits lossless.
    if (values.nOptocoupler1 < 0 || values.nOptocoupler1 > 2 || values.nOptocoupler2 < 0 || values.nOptocoupler2 > 2 ||
        values.nPrintType < 0 || values.nPrintType > 1) {
        error = Failed(text::kOutOfRange);
        return false;
    }
    // A resolution of 0 nm (or beyond 16 bits) would make every distance undefined.
    const double dResolution = std::trunc(25.4 / nDpi * 1000000.0);
    // 600 dpi gives 25.4 / 600 * 1000000 = 42333.3, cut to 42333. At the coarse end 388 dpi gives
    // 65463 and fits, while 387 dpi gives 65633 and is refused.
    if (dResolution < 1 || dResolution > 65535) {
        error = FieldError(dpi, Failed(text::kOutOfRange));
        return false;
    }
    parsed.nResolution = static_cast<uint16_t>(dResolution);
    // Reached only when every entry was accepted, so a refused system page never comes with
    // questions.
    if (pQuestions != nullptr) {
        AskWhenImplausible(dpi, nDpi, values.strDpi, *pQuestions);
        AskWhenImplausible(frequency, parsed.nFrequency, values.strInternalEncoderFrequencyHz, *pQuestions);
        AskWhenImplausible(trigger, parsed.fTrigger, values.strTriggerInterval, *pQuestions);
        AskWhenImplausible(print, parsed.fPrint, values.strPrintInterval, *pQuestions);
    }
    return true;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string strText;
    for (const std::string& part : parts) strText += (strText.empty() ? "" : ", ") + part;
    return strText;
}

// "喷头Head2 (127.0.0.12:5000)": how a message names a board.
std::string HeadLabelOf(const PrintHeader& head) {
    // Takes no lock itself: the caller must keep the head and its address from changing meanwhile.
    // HeadLabel does so with m_csModel.
    return std::string(text::kPrintHead) + head.Name + " (" + head.m_NetParam.RemoteAddress + ":" +
           std::to_string(head.m_NetParam.RemotePort) + ")";
}

std::string HeadLabel(const CParamData& param, int nBoardIndex) {
    // Covers the lookup as well as the reading, so the head cannot be altered under this lock
    // between the two. An index without a head gives an empty label.
    platform::LockGuard model(param.m_csModel);
    const PrintHeader* pHead = param.GetPrintHeader(nBoardIndex);
    return pHead != nullptr ? HeadLabelOf(*pHead) : std::string();
}

// The head page's entries into entered and banks; with pQuestions, the values
// outside their plausible range are asked about.
bool ParseHeadValues(const HeadValues& values, PrintHeader& entered, std::vector<PrintNozzleBank>& banks,
                     ActionResult& error, std::vector<Confirmation>* pQuestions) {
    // Fills entered and banks with the parsed values and leaves the model alone. The names of the
    // head and of the banks are not set, so callers must copy single fields and never assign the
    // whole objects.
    constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min(), kMax32 = std::numeric_limits<int32_t>::max();
    const FieldRef localPort{field::kLocalPort, text::kCapLocalPort}, remotePort{field::kRemotePort, text::kCapRemotePort},
        heater{field::kHeaterTemperature, text::kCapHeaterTemperature},
        decelerate{field::kDecelerateJobNum, text::kCapDecelerate}, xmm{field::kXMMTotalTarget, text::kCapXMM},
        colorPane{field::kHeadColorPane, text::kCapColorPane}, yPixel{field::kYPixelTotalTarget, text::kCapYPixel},
        yStep{field::kYStep, text::kCapYStep}, yLeft{field::kYDisableCountL, text::kCapYDisableL},
        yRight{field::kYDisableCountR, text::kCapYDisableR};
    // IsDottedIpv4 accepts no blanks, so the address is trimmed for the check and trimmed again
    // where it is stored.
    if (!IsDottedIpv4(Trimmed(values.strLocalAddress))) {
        error = FieldError({field::kLocalAddress, text::kCapLocalAddress}, Failed(text::kAddressMissing));
        return false;
    }
    if (!IsDottedIpv4(Trimmed(values.strRemoteAddress))) {
        error = FieldError({field::kRemoteAddress, text::kCapRemoteAddress}, Failed(text::kAddressMissing));
        return false;
    }
    entered.m_NetParam.LocalAddress = std::string(Trimmed(values.strLocalAddress));
    entered.m_NetParam.RemoteAddress = std::string(Trimmed(values.strRemoteAddress));
    // The chain stops at the first entry that fails, so error names one field and later entries
    // may be unparsed. Callers must not use entered after a false result.
    if (!ParseIntegerField(localPort, values.strLocalPort, entered.m_NetParam.LocalPort, 1, 65535, error) ||
        !ParseIntegerField(remotePort, values.strRemotePort, entered.m_NetParam.RemotePort, 1, 65535, error) ||
        !ParseFloatField(heater, values.strHeaterTemperature, entered.HeaterTemperature, error) ||
        !ParseIntegerField(decelerate, values.strDecelerateJobNum, entered.DecelerateJobNum, kMin32, kMax32, error) ||
        !ParseFloatField(xmm, values.strXMMTotalTarget, entered.XMMTotalTarget, error) ||
        !ParseColorPlaneField(colorPane, values.strColorPane, entered.ColorPane, -1, 127, error) ||
        !ParseIntegerField(yPixel, values.strYPixelTotalTarget, entered.YPixelTotalTarget, kMin32, kMax32, error) ||
        !ParseIntegerField(yStep, values.strYStep, entered.YStep, 1, 65535, error) ||
        !ParseIntegerField(yLeft, values.strYDisableCountL, entered.YDisableCountL, kMin32, kMax32, error) ||
        !ParseIntegerField(yRight, values.strYDisableCountR, entered.YDisableCountR, kMin32, kMax32, error))
        return false;
    if (values.nFirstOutputSignalOutputMode < 0 || values.nFirstOutputSignalOutputMode > 3) {
        error = Failed(text::kOutOfRange);
        return false;
    }
    // The rows are parsed in page order, so banks[i] belongs to row i. ApplyHeadValues relies on
    // this when it pairs them with the head's banks by index.
    banks.clear();
    for (size_t i = 0; i < values.Banks.size(); ++i) {
        const BankRow& row = values.Banks[i];
        const int nRow = static_cast<int>(i);
        const FieldRef offset{field::kBankOffset, text::kCapBankOffset, nRow, row.strName},
            voltage{field::kBankVoltage, text::kCapBankVoltage, nRow, row.strName},
            bankPlane{field::kBankColorPane, text::kCapBankColor, nRow, row.strName};
        PrintNozzleBank bank;
        bank.IsEnable = row.bIsEnable;
        if (!ParseFloatField(offset, row.strXLocalMMTarget, bank.XLocalMMTarget, error) ||
            !ParseFloatField(voltage, row.strDrivePowerVoltage, bank.DrivePowerVoltage, error) ||
            !ParseColorPlaneField(bankPlane, row.strColorPane, bank.ColorPane, kMin32, kMax32, error))
            return false;
        // The id is stored in 8 bits, so it is checked before the cast. Whether a waveform with
        // that id exists is not checked here.
        if (row.nWaveId < 0 || row.nWaveId > 255) {
            error = Failed(text::kOutOfRange);
            return false;
        }
        bank.WaveId = static_cast<uint8_t>(row.nWaveId);
        if (pQuestions != nullptr) {
            AskWhenImplausible(offset, bank.XLocalMMTarget, row.strXLocalMMTarget, *pQuestions);
            AskWhenImplausible(voltage, bank.DrivePowerVoltage, row.strDrivePowerVoltage, *pQuestions);
            AskWhenImplausible(bankPlane, bank.ColorPane, row.strColorPane, *pQuestions);
        }
        banks.push_back(bank);
    }
    if (pQuestions != nullptr) {
        // The head's questions are gathered separately because the bank loop has already filled
        // pQuestions; they are then inserted in front.
        std::vector<Confirmation> head;
        AskWhenImplausible(heater, entered.HeaterTemperature, values.strHeaterTemperature, head);
        AskWhenImplausible(decelerate, entered.DecelerateJobNum, values.strDecelerateJobNum, head);
        AskWhenImplausible(xmm, entered.XMMTotalTarget, values.strXMMTotalTarget, head);
        AskWhenImplausible(colorPane, entered.ColorPane, values.strColorPane, head);
        AskWhenImplausible(yPixel, entered.YPixelTotalTarget, values.strYPixelTotalTarget, head);
        AskWhenImplausible(yLeft, entered.YDisableCountL, values.strYDisableCountL, head);
        AskWhenImplausible(yRight, entered.YDisableCountR, values.strYDisableCountR, head);
        // The head's fields first, in page order, then the bank cells.
        pQuestions->insert(pQuestions->begin(), head.begin(), head.end());
    }
    return true;
}

// The names of the heads added to the file since the unit started.
std::vector<std::string> PendingHeadNames(const CParamData& param) {
    // The stored elements are copied under the lock and parsed after it, so the model is not held
    // up by XML work.
    std::vector<std::string> elements;
    {
        platform::LockGuard model(param.m_csModel);
        elements = param.m_HeadElementsForNextStart;
    }
    std::vector<std::string> names;
    for (const std::string& element : elements) {
        tinyxml2::XMLDocument doc;
        // Stays null when an element cannot be parsed or has no Name. An empty name is then added
        // all the same, so the position in the result keeps matching the stored element and the
        // tree value derived from it.
        const char* pName = nullptr;
        if (ParseBoundedXml(doc, element) && doc.RootElement() != nullptr) pName = doc.RootElement()->Attribute("Name");
        // The file holds GBK nowhere: names are converted as the reader does.
        names.push_back(pName != nullptr ? platform::text::utf8ToGbk(pName) : std::string());
    }
    return names;
}

// The editor's model. Three kinds of threads meet here: the callers, the worker that runs board
// tasks and the watcher that reports connection states. The work queue, the sinks, the live boards
// and the starting of the watcher have separate locks, so that a slow sink or a board does not
// block the rest.
class CPrintControllerParams final : public CEditorModel {
public:
    CPrintControllerParams(const ParamRef& pParam, std::string strConfigPath)
        : m_pRef(std::make_shared<StateReference>(pParam)), m_strConfigPath(std::move(strConfigPath)) {}
    // Ends the threads while the members they use still exist: first the watcher, then the sinks
    // are emptied, and last the worker is told to stop and joined.
    ~CPrintControllerParams() override {
        {
            platform::LockGuard guard(m_WatcherLock);
            StopWatcher();
        }
        SetBoardWorkSinks({}, {});
        {
            platform::LockGuard guard(m_WorkLock);
            // The worker looks at this flag only when its queue is empty, so tasks already queued
            // still run before the join returns. Their results go nowhere, because the sinks were
            // emptied above.
            m_bWorkerStop = true;
        }
        m_evWork.set();
        m_Worker.join();
    }

    // Queues a task and returns its ticket, counted from 1. The same number comes back with the
    // result, so the caller can match the two.
    int StartBoardWork(BoardAction action, BoardTask task) override {
        int nTicket = 0;
        {
            platform::LockGuard guard(m_WorkLock);
            nTicket = ++m_nLastTicket;
            m_Work.push_back({action, nTicket, std::move(task)});
            ++m_nWorkPending;
            // The thread is created with the first task and kept from then on. It may start at
            // once, but it waits for m_WorkLock, which is held here until the task and its
            // counters are in place.
            if (!m_bWorkerStarted) m_bWorkerStarted = m_Worker.start([this] { RunWorker(); });
            if (!m_bWorkerStarted) {
                // No thread to be had: the work runs here, so nothing is lost.
                PendingWork work = std::move(m_Work.back());
                // The task is still the last one, because the lock has been held since it was
                // pushed. On this path its result reaches the done sink before the caller has
                // received the ticket.
                m_Work.pop_back();
                --m_nWorkPending;
                const ActionResult result = work.task();
                DeliverDone({work.action, work.nTicket, result});
                return nTicket;
            }
        }
        m_evWork.set();
        return nTicket;
    }

    BusyState GetBusyState() const override {
        BusyState busy;
        // InitDevice configuring the boards takes precedence over a queued task, since the worker
        // holds tasks back during that time.
        if (ConfiguringBusy(busy)) return busy;
        platform::LockGuard guard(m_WorkLock);
        return m_Busy;
    }

    void OnInitProgress(const CControllerState* pState, int nBoard, int nResult) override {
        // A null state is the sign to close the editor's own links, before InitDevice binds the
        // same ports again.
        if (pState == nullptr) {
            DropLiveBoards();
            return;
        }
        const ParamRef pParam = m_pRef->Acquire();
        // A report about a state the editor is not attached to is ignored. The same happens when
        // the reference was cleared or the state is releasing, because Acquire then gives null.
        if (pParam.get() != pState) return;
        // Wakes the worker, which may be holding a task back until InitDevice is through.
        m_evInitStep.set();
        // A negative board number with a failing result starts the test of the boards left over,
        // but only when a window has set a sink to show what it finds.
        if (nBoard < 0 && nResult != 0 && Watching()) StartLiveBoardTest();
        // The busy state is read under the sink lock, so a task the worker
        // starts meanwhile is never shown as ended by this report.
        platform::LockGuard guard(m_WorkSinkLock);
        if (m_BusySink) m_BusySink(GetBusyState());
    }

    void SetBoardWorkSinks(BusySink busy, DoneSink done) override {
        // Waits for a sink call in progress, so after the return the old sinks are not called
        // again and what they refer to may be destroyed.
        platform::LockGuard guard(m_WorkSinkLock);
        m_BusySink = std::move(busy);
        m_DoneSink = std::move(done);
    }

    void WaitForBoardWork() override {
        while (true) {
            {
                platform::LockGuard guard(m_WorkLock);
                // The count covers the running task too and drops only after its result was
                // delivered, so on return the done sink has been called. A task must not call this
                // itself: it would wait for its own end.
                if (m_nWorkPending == 0) return;
            }
            // The timeout has the count read again after at most about 100 ms, so a signal taken
            // by another waiter costs a delay and not a hang.
            m_evIdle.wait(100);
        }
    }

    bool IsAttached() const override { return static_cast<bool>(m_pRef->Acquire()); }

    // Without a state the tree holds just the system page. Head items carry kTreeHeadBase plus
    // their index, which RemoveHead and the page functions turn back into the head.
    std::vector<TreeItem> PageTree() const override {
        std::vector<TreeItem> items{{text::kSystemParams, kTreeSystem}};
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return items;
        items.push_back({text::kWaveSettings, kTreeWaveforms});
        items.push_back({text::kSystemStatus, kTreeStatus});
        items.push_back({text::kErrorList, kTreeErrors});
        const std::vector<PrintHeader*> heads = pParam->PrintHeaders();
        const int32_t nStopper = pParam->m_nJobStoppedByBoard.load();
        for (size_t i = 0; i < heads.size(); ++i)
            items.push_back({HeadText(*heads[i], ShownStateOf(*pParam, static_cast<int>(i)), nStopper == static_cast<int32_t>(i)),
                             kTreeHeadBase + static_cast<int>(i)});
        // Heads added since the start follow; they are loaded at the next start.
        int nValue = kTreeHeadBase + static_cast<int>(heads.size());
        for (const std::string& strName : PendingHeadNames(*pParam))
            items.push_back({strName + text::kNextStartSuffix, nValue++});
        return items;
    }

    // Takes the state from the caller, for a sink that was just told of it. The overload without a
    // state looks it up itself.
    std::string HeadTreeText(int nBoardIndex, int nState) const override {
        const ParamRef pParam = m_pRef->Acquire();
        const PrintHeader* pHead = pParam ? pParam->GetPrintHeader(nBoardIndex) : nullptr;
        return pHead != nullptr ? HeadText(*pHead, nState, pParam->m_nJobStoppedByBoard.load() == nBoardIndex)
                                : std::string();
    }

    ActionResult RemoveHead(int nTreeValue) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam || nTreeValue < kTreeHeadBase) return Failed(text::kRemoveFailed);
        ActionResult refusal;
        if (RefusedWhileConfiguring(*pParam, refusal)) return refusal;
        // The check runs again, so a job or an InitDevice that began after the operator was asked
        // is still noticed. The question it returns is not needed here.
        const Precheck check = CheckRemoveHead(nTreeValue);
        if (check.Refused()) return check.refusal;
        const int nIndex = nTreeValue - kTreeHeadBase;
        // The removal itself can still refuse, although the check passed a moment ago; that is
        // reported like a running job.
        if (!pParam->RemovePrintHeader(nIndex)) return Failed(text::kRemoveDuringJob);
        {
            // What the connection test found follows its head.
            platform::LockGuard guard(m_LiveLock);
            // Both lists are indexed by head, so they must shrink together with the heads. When
            // head 1 of three is removed, what was found for head 2 moves to index 1; without this
            // it would be shown for the wrong head.
            if (m_Live.pState == pParam.get() && static_cast<size_t>(nIndex) < m_Live.states.size()) {
                m_Live.states.erase(m_Live.states.begin() + nIndex);
                m_Live.links.erase(m_Live.links.begin() + nIndex);
            }
        }
        return Succeeded();
    }

    Precheck CheckRemoveHead(int nTreeValue) const override {
        Precheck check;
        const ParamRef pParam = m_pRef->Acquire();
        const int nIndex = nTreeValue - kTreeHeadBase;
        // An index below 0 comes from a tree value under kTreeHeadBase, such as the system or
        // status page, where there is nothing to remove.
        if (!pParam || nIndex < 0) {
            check.refusal = Failed(text::kRemoveFailed);
            return check;
        }
        if (RefusedWhileConfiguring(*pParam, check.refusal)) return check;
        const PrintHeader* pHead = pParam->GetPrintHeader(nIndex);
        if (pHead == nullptr) {
            // An index behind the loaded heads may still name a pending one, and it gets a refusal
            // of its own. With two loaded heads and one pending, index 2 is pending and index 3
            // does not exist.
            check.refusal = Failed(nIndex < pParam->GetPrintHeadCount() + static_cast<int>(PendingHeadNames(*pParam).size())
                                       ? text::kRemovePendingRefused
                                       : text::kRemoveFailed);
            return check;
        }
        {
            platform::LockGuard threads(pParam->m_csSendThreads);
            // Send threads in the list count as a running job, during which the head must stay.
            if (!pParam->m_SendThreads.empty()) {
                check.refusal = Failed(text::kRemoveDuringJob);
                return check;
            }
        }
        Confirmation question;
        question.strValue = HeadLabel(*pParam, nIndex);
        question.strQuestion = std::string(text::kRemoveHeadQuestion) + question.strValue + " " + text::kQuestionEnd;
        check.questions.push_back(question);
        return check;
    }

    // One waveform in use refuses the whole selection, so the operator is not asked about a
    // deletion that could only be done in part. Rows outside the list are skipped.
    Precheck CheckDeleteWaveforms(const std::vector<int>& rows) const override {
        Precheck check;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) {
            check.refusal = Failed();
            return check;
        }
        platform::LockGuard model(pParam->m_csModel);
        std::vector<std::string> names;
        for (int nRow : rows) {
            if (nRow < 0 || static_cast<size_t>(nRow) >= pParam->m_Waveforms.size()) continue;
            const Waveform& wave = *pParam->m_Waveforms[static_cast<size_t>(nRow)];
            if (WaveformInUse(*pParam, wave.WaveId)) {
                check.refusal = Failed(text::kWaveInUse);
                return check;
            }
            names.push_back(wave.WaveName);
        }
        // With no valid row there is neither a refusal nor a question.
        if (names.empty()) return check;
        Confirmation question;
        question.strValue = Joined(names);
        question.strQuestion = std::string(text::kDeleteWavesQuestion) + question.strValue + " " + text::kQuestionEnd;
        check.questions.push_back(question);
        return check;
    }

    std::string HeadTreeText(int nBoardIndex) const override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return std::string();
        if (const PrintHeader* pHead = pParam->GetPrintHeader(nBoardIndex))
            return HeadText(*pHead, ShownStateOf(*pParam, nBoardIndex), pParam->m_nJobStoppedByBoard.load() == nBoardIndex);
        const std::vector<std::string> pending = PendingHeadNames(*pParam);
        // Tree positions behind the loaded heads belong to the pending ones: with two loaded
        // heads, index 2 is the first pending entry. Positions beyond both give an empty text.
        const int nPending = nBoardIndex - pParam->GetPrintHeadCount();
        if (nPending < 0 || static_cast<size_t>(nPending) >= pending.size()) return std::string();
        return pending[static_cast<size_t>(nPending)] + text::kNextStartSuffix;
    }

    // Returns a text only for a head that is in the file but not loaded; loaded heads and unknown
    // indexes give an empty one.
    std::string HeadPageNotice(int nBoardIndex) const override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam || pParam->GetPrintHeader(nBoardIndex) != nullptr) return std::string();
        const int nPending = nBoardIndex - pParam->GetPrintHeadCount();
        return nPending >= 0 && static_cast<size_t>(nPending) < PendingHeadNames(*pParam).size()
                   ? text::kLoadedAtNextStart
                   : std::string();
    }

    std::unique_ptr<CAddHeadDialogModel> CreateAddHeadDialog() override {
        return std::make_unique<CAddHeadDialog>(m_pRef, m_strConfigPath);
    }

    SystemValues GetSystemValues() const override {
        SystemValues values;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return values;
        platform::LockGuard model(pParam->m_csModel);
        const CParamData& param = *pParam;
        // Turns nanometres per dot back into dpi with whole numbers: 25400000 / 42333 gives 600. A
        // resolution of 0 is shown as 0 and not divided by.
        values.strDpi = std::to_string(param.EncoderResolution == 0 ? 0 : 25400000 / param.EncoderResolution);
        values.strInternalEncoderFrequencyHz = std::to_string(param.InternalEncoderFrequencyHz);
        values.nOptocoupler1 = param.Optocoupler1;
        values.nOptocoupler2 = param.Optocoupler2;
        values.nPrintType = param.PrintType;
        values.strTriggerInterval = Six(param.TriggerInterval);
        values.strPrintInterval = Six(param.PrintInterval);
        return values;
    }

    // Goes through parsing, storing, configuring the boards and writing the file. A refused entry
    // ends it before the model is touched.
    ActionResult ApplySystemValues(const SystemValues& values) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kApplyFailed);
        ActionResult error;
        if (RefusedWhileConfiguring(*pParam, error)) return error;
        CParamData& param = *pParam;
        ParsedSystem parsed;
        if (!ParseSystemValues(values, parsed, error, nullptr)) return error;
        const uint16_t nResolution = parsed.nResolution;
        const int32_t nFrequency = parsed.nFrequency;
        const float fTrigger = parsed.fTrigger, fPrint = parsed.fPrint;

        // One change at a time; the values are assigned under the model lock.
        platform::LockGuard change(param.m_csChange);
        std::unique_lock<platform::RecursiveLock> model(param.m_csModel);
        // One dot in millimetres, since the resolution is in nanometres: 42333 gives about 0.0423
        // mm. An interval that moved by less than this is treated as unchanged, which also absorbs
        // rounding from the text form.
        const double dTolerance = nResolution / 1000000.0;
        bool bChanged = false;
        // Assigns only on a difference and remembers that there was one. The flag decides below
        // whether the boards and the file are touched.
        auto update = [&bChanged](auto& field, auto value) {
            if (field != value) {
                field = value;
                bChanged = true;
            }
        };
        auto updateWithin = [&bChanged, dTolerance](float& field, float value) {
            if (std::fabs(static_cast<double>(field) - value) > dTolerance) {
                field = value;
                bChanged = true;
            }
        };
        update(param.EncoderResolution, nResolution);
        update(param.InternalEncoderFrequencyHz, nFrequency);
        update(param.Optocoupler1, static_cast<uint8_t>(values.nOptocoupler1));
        update(param.Optocoupler2, static_cast<uint8_t>(values.nOptocoupler2));
        update(param.PrintType, values.nPrintType);
        updateWithin(param.PrintInterval, fPrint);
        updateWithin(param.TriggerInterval, fTrigger);
        // Released before the boards are contacted, so readers of the model do not wait for the
        // network. m_csChange stays held, which keeps other changes out until the file is written.
        model.unlock();
        // Pressing apply without a change sends nothing, writes nothing and succeeds without a
        // message.
        if (!bChanged) return Succeeded();

        // Every board in turn: one that does not take the change does not keep
        // the others from it, and the message says which took it.
        std::vector<std::string> took, refused;
        const int nBoards = param.GetPrintHeadCount();
        for (int i = 0; i < nBoards; ++i) {
            const std::string strHead = HeadLabel(param, i);
            ReportProgress(i + 1, nBoards, strHead);
            // Kept as a shared pointer for the length of the pass: the editor may drop its live
            // boards meanwhile, and pLink would otherwise point to a closed link. The head's own
            // link is preferred when it has one.
            const std::shared_ptr<Cudp> pEditorLink = EditorLinkOf(*pParam, i);
            const PrintHeader* pHead = param.GetPrintHeader(i);
            Cudp* pLink = pHead != nullptr && pHead->pUdp ? pHead->pUdp.get() : pEditorLink.get();
            (ReconfigureBoardThrough(param, i, pLink) == 0 ? took : refused).push_back(strHead);
        }
        // The file is written even when a board refused, because the model already holds the new
        // values and the file is to agree with it.
        const bool bWritten = WriteConfigFile(param);
        if (refused.empty() && bWritten) return Succeeded(text::kSystemApplied);
        std::string strMessage = text::kApplyFailed;
        if (!bWritten) strMessage += std::string("\n") + text::kConfigWriteFailed;
        if (!refused.empty()) strMessage += std::string("\n") + text::kBoardRefused + Joined(refused);
        if (!took.empty()) strMessage += std::string("\n") + text::kBoardsTook + Joined(took);
        // One refusing board or a failed write makes the whole result a failure, but the model,
        // the file and the boards listed as having taken it keep the new values.
        return {-1, strMessage, "", -1};
    }

    Precheck CheckSystemValues(const SystemValues& values) const override {
        Precheck check;
        ParsedSystem parsed;
        // The return value is not needed: a refusal is in check.refusal, and otherwise
        // check.questions lists the values to confirm. No state is read, so this also works while
        // none is attached.
        ParseSystemValues(values, parsed, check.refusal, &check.questions);
        return check;
    }

    ActionResult SpitAllHeads(const std::string& strFrequencyHz, const std::string& strSeconds) override {
        ActionResult error;
        int32_t nFrequency = 0, nSeconds = 0;
        if (!ParseIntegerField({field::kSpitFrequency, text::kCapSpitFrequency}, strFrequencyHz, nFrequency, 0,
                               std::numeric_limits<int32_t>::max(), error) ||
            !ParseIntegerField({field::kSpitSeconds, text::kCapSpitSeconds}, strSeconds, nSeconds, 0,
                               std::numeric_limits<int32_t>::max(), error))
            return error;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kSpitFailed);
        if (RefusedWhileConfiguring(*pParam, error)) return error;
        // The count is the frequency times the duration: 1000 Hz for 5 s gives 5000.
        const auto nCount = static_cast<int32_t>(static_cast<int64_t>(nFrequency) * nSeconds);
        const std::vector<PrintHeader*> heads = pParam->PrintHeaders();
        for (size_t i = 0; i < heads.size(); ++i) {
            const PrintHeader* pHead = heads[i];
            // Heads without a link are passed over, not counted as failures.
            if (!pHead->pUdp) continue;
            const std::string strHead = HeadLabel(*pParam, static_cast<int>(i));
            ReportProgress(static_cast<int>(i) + 1, static_cast<int>(heads.size()), strHead);
            // Stops at the first head that fails and names it. Heads before it have already
            // received the command, and those after it have not.
            if (SpitOneHead(pHead, nFrequency, nCount) != 0)
                return {-1, std::string(text::kSpitFailed) + "\n" + strHead, "", -1};
        }
        return Succeeded(text::kSpitSucceeded);
    }

    ActionResult StopSpitAll() override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kStopSpitFailed);
        if (ActionResult refusal; RefusedWhileConfiguring(*pParam, refusal)) return refusal;
        const int nResult = StopSpit(*pParam);
        return {nResult, nResult == 0 ? text::kStopSpitSucceeded : text::kStopSpitFailed, "", -1};
    }

    // The distance is added to each head's present target, so calls add up: 2.5 on a target of 100
    // gives 102.5, and a second call 105. A negative distance shifts back.
    ActionResult ShiftAllHeads(const std::string& strDistanceMM) override {
        ActionResult error;
        float fDistance = 0;
        if (!ParseFloatField({field::kShiftDistance, text::kCapShift}, strDistanceMM, fDistance, error)) return error;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kShiftFailed);
        if (RefusedWhileConfiguring(*pParam, error)) return error;
        // Keeps the list of heads in place while the loop walks it and talks to the boards, since
        // removals take their turn under the same lock.
        platform::LockGuard change(pParam->m_csChange);
        int nResult = -1;
        int nBoard = 0;
        const int nBoards = static_cast<int>(pParam->m_PrintHeaders.size());
        for (const auto& pHead : pParam->m_PrintHeaders) {
            ReportProgress(++nBoard, nBoards, HeadLabelOf(*pHead));
            {
                // Held for the addition only, not while the calibration is sent.
                platform::LockGuard model(pParam->m_csModel);
                pHead->XMMTotalTarget += fDistance;
            }
            nResult = SendBaseCalibration(*pParam, pHead.get());
        }
        WriteConfigFile(*pParam);
        return nResult == 0 ? Succeeded(text::kShiftSucceeded) : Failed(text::kShiftFailed);
    }

    bool GetHeadValues(int nBoardIndex, HeadValues& values) const override {
        const ParamRef pParam = m_pRef->Acquire();
        const PrintHeader* pHead = pParam ? pParam->GetPrintHeader(nBoardIndex) : nullptr;
        if (pHead == nullptr) return false;
        platform::LockGuard model(pParam->m_csModel);
        const PrintHeader& head = *pHead;
        // Clears what the caller passed in. The bank rows are appended below, so rows left from an
        // earlier head would otherwise stay in front of them.
        values = HeadValues{};
        values.strLocalAddress = head.m_NetParam.LocalAddress;
        values.strLocalPort = std::to_string(head.m_NetParam.LocalPort);
        values.strRemoteAddress = head.m_NetParam.RemoteAddress;
        values.strRemotePort = std::to_string(head.m_NetParam.RemotePort);
        values.bIsEnable = head.IsEnable;
        values.bHeaterEnable = head.HeaterEnable;
        values.bNeedOutputPageStartSignal = head.bNeedOutputPageStartSignal;
        values.bXInvertDirection = head.XInvertDirection;
        values.bXMirrorSwathe = head.XMirrorSwathe;
        values.strHeaterTemperature = Six(head.HeaterTemperature);
        values.strDecelerateJobNum = std::to_string(head.DecelerateJobNum);
        values.strXMMTotalTarget = Six(head.XMMTotalTarget);
        values.strColorPane = std::to_string(head.ColorPane);
        values.nFirstOutputSignalOutputMode = head.FirstOutputSignalOutputMode;
        values.strYPixelTotalTarget = std::to_string(head.YPixelTotalTarget);
        values.strYStep = std::to_string(head.YStep);
        values.strYDisableCountL = std::to_string(head.YDisableCountL);
        values.strYDisableCountR = std::to_string(head.YDisableCountR);
        // The rows follow the order of the head's banks. The page must hand them back in the same
        // order, because ApplyHeadValues matches them by position and not by name.
        for (const PrintNozzleBank& bank : head.Banks)
            values.Banks.push_back({bank.Name, bank.IsEnable, Six(bank.XLocalMMTarget), Six(bank.DrivePowerVoltage),
                                    bank.WaveId, std::to_string(bank.ColorPane)});
        return true;
    }

    std::vector<WaveformChoice> WaveformChoices() const override {
        std::vector<WaveformChoice> choices;
        if (const ParamRef pParam = m_pRef->Acquire()) {
            platform::LockGuard model(pParam->m_csModel);
            for (const auto& pWave : pParam->m_Waveforms) choices.push_back({pWave->WaveId, pWave->WaveName});
        }
        return choices;
    }

    // The order matters: parse everything, move the link to a new address, store the values,
    // configure the board, write the file. A failure in the first two steps leaves the model as it
    // was.
    ActionResult ApplyHeadValues(int nBoardIndex, const HeadValues& values) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kApplyFailed);
        // Everything is parsed before anything is stored: bad input changes nothing.
        PrintHeader entered;
        std::vector<PrintNozzleBank> banks;
        ActionResult error;
        if (RefusedWhileConfiguring(*pParam, error)) return error;
        if (!ParseHeadValues(values, entered, banks, error, nullptr)) return error;

        // The head is looked up in this change's turn: a removal before it
        // renumbers the heads, never between the lookup and the board sent.
        platform::LockGuard change(pParam->m_csChange);
        PrintHeader* pHead = pParam->GetPrintHeader(nBoardIndex);
        if (pHead == nullptr) return Failed(text::kApplyFailed);
        const std::string strHead = HeadLabel(*pParam, nBoardIndex);
        ReportProgress(1, 1, strHead);
        // A new address is taken only where a board answers; the link moves there.
        const NetParam& net = pHead->m_NetParam;
        const NetParam& wanted = entered.m_NetParam;
        // A board InitDevice never reached has the link the editor opened to it.
        const std::shared_ptr<Cudp> pEditorLink = EditorLinkOf(*pParam, nBoardIndex);
        // Uses the head's own link, or else the one the editor opened; pEditorLink keeps the
        // latter alive until the end. Null means that the board was never reached.
        Cudp* pLink = pHead->pUdp ? pHead->pUdp.get() : pEditorLink.get();
        // Asked before the link is moved. A board that answers but was never configured needs its
        // whole configuration, even if the operator changed nothing on the page.
        bool bConfigureAnyway = AnswersUnconfigured(*pParam, nBoardIndex);
        if (wanted.LocalAddress != net.LocalAddress || wanted.LocalPort != net.LocalPort ||
            wanted.RemoteAddress != net.RemoteAddress || wanted.RemotePort != net.RemotePort) {
            // The link is moved before the model takes the address, so when it fails the stored
            // address and the link still agree. A head without a link counts as not moved.
            const bool bMoved = pLink != nullptr && pLink->MoveTo(wanted.LocalAddress, static_cast<uint16_t>(wanted.LocalPort),
                                                                  wanted.RemoteAddress,
                                                                  static_cast<uint16_t>(wanted.RemotePort));
            if (!bMoved) {
                PrintLog("Editor: no board answers at %s:%d (head %s); its address stays %s:%d.",
                         wanted.RemoteAddress.c_str(), wanted.RemotePort, pHead->Name.c_str(),
                         net.RemoteAddress.c_str(), net.RemotePort);
                return {-1, std::string(text::kApplyFailed) + "\n" + strHead + "\n" + text::kNoAnswerAt +
                                wanted.RemoteAddress + ":" + std::to_string(wanted.RemotePort),
                        field::kRemoteAddress, -1};
            }
            // InitDevice failed on this unit and the board is not idle, but it has just answered
            // at its new address. It is marked as answering and gets the configuration below.
            if (StoppedAtAFailingBoard(*pParam) && LinkState(*pHead) != BoardState_Idle) {
                SetLiveState(*pParam, nBoardIndex, kStateAnswers);
                bConfigureAnyway = true;
            }
        }
        // Taken only now, because moving the link may wait for a board. The lookup and the
        // comparison of addresses above are covered by m_csChange.
        std::unique_lock<platform::RecursiveLock> model(pParam->m_csModel);
        PrintHeader& head = *pHead;
        bool bChanged = false, bReconfigure = false;
        // bSendsConfig tells whether the field is part of what the board is sent. A changed field
        // without it is stored and written to the file but does not by itself cause a
        // reconfiguration.
        auto copy = [&](auto& field, auto value, bool bSendsConfig) {
            if (field != value) {
                field = value;
                bChanged = true;
                bReconfigure = bReconfigure || bSendsConfig;
            }
        };
        // For fields whose small differences do not matter. The field keeps its old value inside
        // the tolerance, so the rounded text from GetHeadValues does not look like a change.
        auto copyWithin = [&](float& field, float value, double dTolerance, bool bSendsConfig) {
            if (std::fabs(static_cast<double>(field) - value) > dTolerance) {
                field = value;
                bChanged = true;
                bReconfigure = bReconfigure || bSendsConfig;
            }
        };
        // One dot in millimetres, used as the tolerance for the distance, as in ApplySystemValues.
        const double dResolution = pParam->EncoderResolution / 1000000.0;
        copy(head.m_NetParam.LocalAddress, entered.m_NetParam.LocalAddress, true);
        copy(head.m_NetParam.LocalPort, entered.m_NetParam.LocalPort, true);
        copy(head.m_NetParam.RemoteAddress, entered.m_NetParam.RemoteAddress, true);
        copy(head.m_NetParam.RemotePort, entered.m_NetParam.RemotePort, true);
        copy(head.HeaterEnable, values.bHeaterEnable, true);
        copy(head.bNeedOutputPageStartSignal, values.bNeedOutputPageStartSignal, true);
        copyWithin(head.XMMTotalTarget, entered.XMMTotalTarget, dResolution, true);
        copyWithin(head.HeaterTemperature, entered.HeaterTemperature, 0.01, true);
        copy(head.DecelerateJobNum, entered.DecelerateJobNum, true);
        copy(head.FirstOutputSignalOutputMode, static_cast<uint8_t>(values.nFirstOutputSignalOutputMode), true);
        // From here to YDisableCountR the fields go to the model and the file without making the
        // board be configured again.
        copy(head.IsEnable, values.bIsEnable, false);
        copy(head.XInvertDirection, values.bXInvertDirection, false);
        copy(head.XMirrorSwathe, values.bXMirrorSwathe, false);
        copy(head.ColorPane, entered.ColorPane, false);
        copy(head.YPixelTotalTarget, entered.YPixelTotalTarget, false);
        copy(head.YStep, entered.YStep, false);
        copy(head.YDisableCountL, entered.YDisableCountL, false);
        copy(head.YDisableCountR, entered.YDisableCountR, false);
        // Stops at the shorter list, so a page with too few rows leaves the remaining banks alone
        // and extra rows are ignored. The names of the banks are never changed.
        for (size_t i = 0; i < banks.size() && i < head.Banks.size(); ++i) {
            PrintNozzleBank& bank = head.Banks[i];
            copy(bank.IsEnable, banks[i].IsEnable, true);
            copyWithin(bank.DrivePowerVoltage, banks[i].DrivePowerVoltage, 0.001, true);
            copy(bank.WaveId, banks[i].WaveId, true);
            copy(bank.ColorPane, banks[i].ColorPane, false);
            copy(bank.XLocalMMTarget, banks[i].XLocalMMTarget, false);
        }
        model.unlock();
        // Uses the link chosen above, the one that may just have been moved. When neither flag is
        // set the board is not contacted and the result counts as 0.
        const int nResult = bReconfigure || bConfigureAnyway ? ReconfigureBoardThrough(*pParam, nBoardIndex, pLink) : 0;
        // A reconfiguration without a changed value leaves the file alone and counts as written.
        const bool bWritten = !bChanged || WriteConfigFile(*pParam);
        if (nResult == 0 && bWritten) return Succeeded(text::kApplySucceeded);
        return {-1, std::string(text::kApplyFailed) + "\n" + (bWritten ? strHead : text::kConfigWriteFailed), "", -1};
    }

    Precheck CheckHeadValues(int nBoardIndex, const HeadValues& values) const override {
        (void)nBoardIndex;
        Precheck check;
        PrintHeader entered;
        std::vector<PrintNozzleBank> banks;
        // Parses into local objects that are thrown away; only the refusal and the questions are
        // kept. ApplyHeadValues parses the same entries again.
        ParseHeadValues(values, entered, banks, check.refusal, &check.questions);
        return check;
    }

    ActionResult SetHeadEyeDistance(int nBoardIndex, const std::string& strXMMTotalTarget) override {
        ActionResult error;
        float fTarget = 0;
        if (!ParseFloatField({field::kXMMTotalTarget, text::kCapXMM}, strXMMTotalTarget, fTarget, error)) return error;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kShiftFailed);
        if (RefusedWhileConfiguring(*pParam, error)) return error;
        platform::LockGuard change(pParam->m_csChange);
        PrintHeader* pHead = pParam->GetPrintHeader(nBoardIndex);
        if (pHead == nullptr) return Failed(text::kShiftFailed);
        {
            platform::LockGuard model(pParam->m_csModel);
            // Sets the target itself, where ShiftAllHeads adds to it.
            pHead->XMMTotalTarget = fTarget;
        }
        const int nResult = SendBaseCalibration(*pParam, pHead);
        WriteConfigFile(*pParam);
        return nResult == 0 ? Succeeded(text::kShiftSucceeded) : Failed(text::kShiftFailed);
    }

    Table BankTable(int nBoardIndex) const override {
        Table table{{text::kColChannel, text::kColOffset, text::kColVoltage, text::kColWaveName, text::kColColor}, {}};
        const ParamRef pParam = m_pRef->Acquire();
        const PrintHeader* pHead = pParam ? pParam->GetPrintHeader(nBoardIndex) : nullptr;
        if (pHead == nullptr) return table;
        platform::LockGuard model(pParam->m_csModel);
        for (const PrintNozzleBank& bank : pHead->Banks) {
            // A bank can refer to an id that no loaded waveform has. The name then stays empty and
            // the row is still shown.
            const Waveform* pWave = pParam->FindWaveformById(bank.WaveId);
            table.Rows.push_back({bank.Name, Six(bank.XLocalMMTarget), Six(bank.DrivePowerVoltage),
                                  pWave != nullptr ? pWave->WaveName : std::string(), std::to_string(bank.ColorPane)});
        }
        return table;
    }

    Table WaveformTable() const override {
        Table table{{text::kColWaveName, text::kColGrayBits, text::kColInUse, text::kColWaveFile}, {}};
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return table;
        platform::LockGuard model(pParam->m_csModel);
        for (const auto& pWave : pParam->m_Waveforms)
            table.Rows.push_back({pWave->WaveName, std::to_string(pWave->GrayBits),
                                  WaveformInUse(*pParam, pWave->WaveId) ? text::kYes : text::kNo, pWave->WaveformFile});
        return table;
    }

    // Gives four rows in the order C, M, Y, K, also without a state, so a row number is the plane
    // number that AssignWaveform expects. A plane that no bank uses keeps empty cells.
    Table ColorPlaneTable() const override {
        Table table{{text::kColColorOrder, text::kColWave, text::kColGrayBits}, {}};
        const ParamRef pParam = m_pRef->Acquire();
        static constexpr const char* kPlanes[] = {"C", "M", "Y", "K"};
        for (int nPlane = 0; nPlane < 4; ++nPlane) {
            std::vector<std::string> row{kPlanes[nPlane], "", ""};
            if (pParam) {
                platform::LockGuard model(pParam->m_csModel);
                if (const Waveform* pWave = PlaneWaveform(*pParam, nPlane)) {
                    row[1] = pWave->WaveName;
                    row[2] = std::to_string(pWave->GrayBits);
                }
            }
            table.Rows.push_back(row);
        }
        return table;
    }

    ActionResult AddWaveformFile(const std::string& strPath) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kWaveAddFailed);
        if (ActionResult refusal; RefusedWhileConfiguring(*pParam, refusal)) return refusal;
        // The resolved path makes different spellings of the same file comparable. An empty result
        // means it could not be resolved, and nothing is added.
        const std::string strFull = platform::fs::canonicalPath(strPath);
        if (strFull.empty()) return Failed(text::kWaveAddFailed);
        platform::LockGuard change(pParam->m_csChange);
        // The same file under another spelling of its path is the same waveform.
        for (const auto& pWave : pParam->m_Waveforms)
            if (IsFile(pWave->WaveformFile, strFull)) return Failed(text::kWaveExists);
        Waveform tmpl;
        tmpl.WaveformFile = strFull;
        tmpl.ColorPane = 0;
        // The name is the part after the last slash or backslash, without its last extension:
        // "waves/Gen5.v2.xml" becomes "Gen5.v2". It is taken from the path as given, not from the
        // resolved one.
        const size_t nSlash = strPath.find_last_of("/\\");
        std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
        if (const size_t nDot = strName.rfind('.'); nDot != std::string::npos) strName.resize(nDot);
        tmpl.WaveName = strName;
        // The leading "::" is needed, because the plain name would find this member function.
        const AddWaveformResult result = ::AddWaveformFile(*pParam, tmpl, false);
        if (result.pWaveform == nullptr) return Failed(text::kWaveAddFailed);
        // The function may hand back an entry that was already there; its stored path is then left
        // untouched.
        if (!result.bNew) return Failed(text::kWaveExists);
        {
            // Stored relative to the configuration's folder when inside it, so
            // a deployment folder can be moved.
            platform::LockGuard model(pParam->m_csModel);
            result.pWaveform->WaveformFile = StoredWaveformPath(strFull);
        }
        if (!WriteConfigFile(*pParam)) return Failed(text::kConfigWriteFailed);
        return Succeeded(text::kWaveAdded);
    }

    ActionResult DeleteWaveforms(const std::vector<int>& rows) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed();
        if (ActionResult refusal; RefusedWhileConfiguring(*pParam, refusal)) return refusal;
        platform::LockGuard change(pParam->m_csChange);
        // The rows are turned into ids first, since each removal shifts the rows behind it: after
        // row 1 is gone, the former row 2 would be row 1.
        std::vector<int32_t> ids;
        for (int nRow : rows) {
            if (nRow < 0 || static_cast<size_t>(nRow) >= pParam->m_Waveforms.size()) continue;
            ids.push_back(pParam->m_Waveforms[static_cast<size_t>(nRow)]->WaveId);
        }
        // All ids are checked before the first one is removed, so a waveform in use leaves the
        // list complete.
        for (int32_t nId : ids)
            if (WaveformInUse(*pParam, nId)) return Failed(text::kWaveInUse);
        for (int32_t nId : ids) pParam->RemoveWaveformById(nId);
        return Succeeded();
    }

    ActionResult AssignWaveform(int nColorPlaneRow, const std::string& strWaveName) override {
        const ParamRef pParam = m_pRef->Acquire();
        // The row is the plane number of ColorPlaneTable, 0 to 3 for C, M, Y and K.
        if (!pParam || nColorPlaneRow < 0 || nColorPlaneRow > 3) return Failed(text::kWaveAssignFailed);
        if (ActionResult refusal; RefusedWhileConfiguring(*pParam, refusal)) return refusal;
        platform::LockGuard change(pParam->m_csChange);
        // The loop does not stop at a match, so among waveforms with the same name the last one is
        // taken.
        const Waveform* pWave = nullptr;
        for (const auto& pCandidate : pParam->m_Waveforms)
            if (pCandidate->WaveName == strWaveName) pWave = pCandidate.get();
        if (pWave == nullptr) return Failed(text::kWaveAssignFailed);
        const int nResult = SetBankWaveformByColorPane(*pParam, pWave->WaveId, nColorPlaneRow, ReconfigureBoardOf(*pParam));
        return nResult == 0 ? Succeeded(text::kWaveAssigned) : Failed(text::kWaveAssignFailed);
    }

    Table StatusTable() const override {
        Table table{{text::kColHeadName, text::kColHeadTemp, text::kColChipTemp, text::kColEyeCount,
                     text::kColEncoderCount, text::kColSpeed, text::kColPrintedPages, text::kColValidEye,
                     text::kColLinkState},
                    {}};
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return table;
        const std::vector<PrintHeader*> heads = pParam->PrintHeaders();
        for (size_t i = 0; i < heads.size(); ++i) {
            const PrintHeader* pHead = heads[i];
            // Null while InitDevice has not finished with this board. The row is shown all the
            // same, with the values of a default status and the text for not connected.
            const Cudp* pLink = ReadableLink(*pParam, *pHead, static_cast<int>(i));
            const HeadBoardStatus status = pLink != nullptr ? pLink->GetStatus() : HeadBoardStatus{};
            const bool bLinked = pLink != nullptr && pLink->m_nBoardState.load() == BoardState_Idle;
            int nEnd = 0, nFront = 0;
            SendQueuePageIds(*pParam, *pHead, pLink, nEnd, nFront);
            char pages[64];
            // The cell holds three numbers: the page id at the end of the send queue, the one
            // handed over last and the printed pages the board reports.
            std::snprintf(pages, sizeof pages, "%d , %d, %d", nEnd, nFront, static_cast<int>(status.PrintImage));
            table.Rows.push_back({pHead->Name, Tenths(status.HeadActualTemperature), Tenths(status.ChipTemprature),
                                  std::to_string(status.ElecEyeRectimes), std::to_string(status.EncoderCountValue),
                                  Tenths(status.RunSpd), pages,
                                  std::to_string(status.ElecEyeRectimes - status.E_Eye_Trigger_TimesForPausingOrNoPrint),
                                  std::string(text::kPrintHead) + pHead->Name +
                                      (bLinked ? text::kConnected : text::kNotConnected)});
        }
        return table;
    }

    Table ErrorTable() const override {
        Table table{{text::kColErrorType, text::kColErrorMessage, text::kColTime}, {}};
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam || !pParam->m_pErrorInforList) return table;
        const std::vector<ErrorInfor> entries = pParam->m_pErrorInforList->CopyEntries();
        // Newest first, at most 200 rows.
        for (auto it = entries.rbegin(); it != entries.rend() && table.Rows.size() < 200; ++it)
            table.Rows.push_back({std::to_string(it->nType), platform::text::wideToGbk(it->strMessage),
                                  platform::text::wideToGbk(it->strTime)});
        return table;
    }

    void SetStateChangeSink(StateChangeSink sink) override {
        platform::LockGuard guard(m_WatcherLock);
        // Ends the previous watcher before a new sink is stored, so the old and the new sink never
        // run side by side. A sink called on the watcher's thread must not come here, as
        // StopWatcher waits for that thread.
        StopWatcher();
        if (!sink) return;
        {
            platform::LockGuard sinkGuard(m_SinkLock);
            m_Sink = std::move(sink);
        }
        // Must be true before the thread starts, since Watch leaves its loop as soon as it reads
        // false.
        m_bWatching = true;
        if (!m_Watcher.start([this] { Watch(); })) m_bWatching = false;
    }

    void ClearReferences() override {
        {
            platform::LockGuard guard(m_WatcherLock);
            // Cleared before the watcher is stopped, so a pass that begins meanwhile finds no
            // state and ends by itself.
            m_pRef->Clear();
            StopWatcher();
        }
        DropLiveBoards();
    }

    void Attach(const ParamRef& pParam) override {
        {
            platform::LockGuard guard(m_WatcherLock);
            // This also drops the sink, and no new watcher is started here. A window that wants
            // reports about the new state has to call SetStateChangeSink again.
            StopWatcher();
            m_pRef->Attach(pParam);
        }
        DropLiveBoards();
    }

private:
    // The first bank in head order that has the plane decides. When its waveform id is unknown the
    // result is null, even if a later bank of the plane has a known one.
    static const Waveform* PlaneWaveform(const CParamData& param, int nPlane) {
        for (const auto& pHead : param.m_PrintHeaders)
            for (const PrintNozzleBank& bank : pHead->Banks)
                if (bank.ColorPane == nPlane) return param.FindWaveformById(bank.WaveId);
        return nullptr;
    }

    // The caller holds m_WatcherLock. Calling it without a running watcher is allowed, since
    // setters use it before the first start.
    void StopWatcher() {
        m_bWatching = false;
        m_evStop.set();
        // Joined before m_SinkLock is taken: the watcher may be waiting for that lock to deliver a
        // change and could then never end.
        m_Watcher.join();
        // Reset after the join and not before, so the old thread cannot miss the signal and the
        // next one does not end at its first wait.
        m_evStop.reset();
        platform::LockGuard guard(m_SinkLock);
        m_Sink = nullptr;
    }

    // Every 10 ms: the boards whose connection state the status poll saw
    // change, each noticed once per change. While InitDevice configures the
    // boards, and on a unit it did not initialise: every head whose shown
    // state changed (all of them on the first pass).
    void Watch() {
        std::vector<int32_t> notified;
        int32_t nNotifiedStopper = -1;
        bool bShownStates = false;
        while (m_bWatching.load()) {
            std::vector<std::pair<int, int>> changes;
            bool bLast = false;
            {
                // The reference lives only in this block, so the watcher does not hold the state
                // while the sink runs or while it waits.
                const ParamRef pParam = m_pRef->Acquire();
                if (!pParam) break;
                size_t nConfigured = 0;
                if (BoardsBeingConfigured(*pParam, nConfigured) || !pParam->m_bInitialized.load()) {
                    // A unit InitDevice did not initialise: its states once;
                    // the connection test tells what it finds itself.
                    bLast = !pParam->m_bBoardsBeingConfigured.load();
                    // Every head starts with a value that is not a state, so the first pass
                    // reports all of them. Later passes keep the list and report only differences.
                    if (!bShownStates) notified.assign(static_cast<size_t>(pParam->GetPrintHeadCount()), kUnknownState);
                    bShownStates = true;
                    for (size_t i = 0; i < notified.size(); ++i) {
                        const int32_t nState = ShownStateOf(*pParam, static_cast<int>(i));
                        if (nState == notified[i]) continue;
                        notified[i] = nState;
                        changes.emplace_back(static_cast<int>(i), nState);
                    }
                } else {
                    CollectPollChanges(*pParam, notified, nNotifiedStopper, changes);
                }
            }
            if (!changes.empty()) {
                // The lock is held during the calls, so a sink cannot be removed while it is
                // running. The sink is tested for each change because it may have been emptied
                // before the lock was taken.
                platform::LockGuard guard(m_SinkLock);
                for (const auto& [nBoard, nState] : changes)
                    if (m_Sink) m_Sink(nBoard, nState);
            }
            // The wait is the 10 ms pause between two passes; true means that StopWatcher set the
            // event.
            if (bLast || m_evStop.wait(10)) break;
        }
    }

    static constexpr int32_t kUnknownState = -100;

    // The heads whose board state the status poll changed since notified.
    static void CollectPollChanges(CControllerState& state, std::vector<int32_t>& notified, int32_t& nNotifiedStopper,
                                   std::vector<std::pair<int, int>>& changes) {
        // Held for the whole comparison, so the two state lists and the list of heads are seen as
        // they belong together. Nothing is sent to the sink from here; the changes are only
        // collected.
        platform::LockGuard guard(state.m_csState);
        const std::vector<int32_t> current = state.m_CurrentBoardStates;
        const std::vector<int32_t> previous = state.m_PreviousBoardStates;
        // A change is noticed once, also when the next poll pass has
        // already copied it into the previous states.
        if (notified.size() != current.size()) notified = previous.size() == current.size() ? previous : current;
        // The head whose board stopped a job is marked, its mark goes with the next job.
        const int32_t nStopper = state.m_nJobStoppedByBoard.load();
        for (size_t i = 0; i < current.size() && i < state.m_PrintHeaders.size(); ++i) {
            if (!state.m_PrintHeaders[i]->pUdp) continue;
            const auto nIndex = static_cast<int32_t>(i);
            // When the mark moves from head 1 to head 3, both are reported although their states
            // are the same: one text loses the suffix and the other gains it. With -1 as the new
            // stopper only the old head is reported.
            const bool bMarkChanged = nStopper != nNotifiedStopper && (nIndex == nStopper || nIndex == nNotifiedStopper);
            if (current[i] != notified[i] || bMarkChanged) {
                notified[i] = current[i];
                changes.emplace_back(static_cast<int>(i), current[i]);
            }
        }
        nNotifiedStopper = nStopper;
    }

    // The configuration's folder, resolved.
    std::string ConfigFolder() const { return platform::fs::canonicalPath(platform::folderOf(m_strConfigPath)); }

    // Whether a waveform's stored path names strFull: as given (from the
    // current folder), or relative to the configuration's folder.
    bool IsFile(const std::string& strStored, const std::string& strFull) const {
        if (platform::fs::sameFile(strStored, strFull)) return true;
        const std::string strFolder = platform::folderOf(m_strConfigPath);
        return !strFolder.empty() && platform::fs::sameFile(strFolder + "/" + strStored, strFull);
    }

    // With the folder "/cfg", "/cfg/waves/a.xml" is stored as "waves/a.xml". "/cfg2/a.xml" starts
    // with the same letters but has no slash at that place, so it keeps its full path.
    std::string StoredWaveformPath(const std::string& strFull) const {
        const std::string strFolder = ConfigFolder();
        if (!strFolder.empty() && strFull.size() > strFolder.size() + 1 && strFull.compare(0, strFolder.size(), strFolder) == 0 &&
            strFull[strFolder.size()] == '/')
            return strFull.substr(strFolder.size() + 1);
        return strFull;
    }

    // The ticket and the action travel with the task, so that the busy state and the result can
    // name it after it has left the queue.
    struct PendingWork {
        BoardAction action;
        int nTicket;
        BoardTask task;
    };

    static const char* ActionCaption(BoardAction action) {
        switch (action) {
        case BoardAction::ApplySystem:
        case BoardAction::ApplyHead: return text::kBusyApply;
        case BoardAction::SpitAll: return text::kBusySpit;
        case BoardAction::StopSpitAll: return text::kBusyStopSpit;
        case BoardAction::ShiftAll: return text::kBusyShift;
        case BoardAction::SetHeadEyeDistance: return text::kBusyEyeDistance;
        case BoardAction::AssignWaveform: return text::kBusyAssign;
        case BoardAction::Initialise: return text::kBusyInitialise;
        case BoardAction::TestBoards: return text::kBusyProbe;
        }
        return "";
    }

    // The worker: tasks in order, the busy state around each.
    void RunWorker() {
        while (true) {
            PendingWork work;
            {
                platform::LockGuard guard(m_WorkLock);
                // The stop flag counts only once the queue is empty, so work accepted before the
                // destructor ran is still done.
                if (m_Work.empty()) {
                    if (m_bWorkerStop) return;
                } else {
                    work = std::move(m_Work.front());
                    m_Work.pop_front();
                }
            }
            // No task was taken. The wait ends with the next signal or after a second, and then
            // the queue is looked at again. It happens outside m_WorkLock, so new work can be
            // queued meanwhile.
            if (!work.task) {
                m_evWork.wait(1000);
                continue;
            }
            // Board work waits while InitDevice configures the boards.
            while (ConfiguringNow() && !WorkerStopping()) m_evInitStep.wait(50);
            BusyState busy;
            // Published before the task runs, so a view sees which ticket is active.
            // ReportProgress later takes this state and adds the board numbers.
            busy.bBusy = true;
            busy.action = work.action;
            busy.nTicket = work.nTicket;
            busy.strText = ActionCaption(work.action);
            PublishBusy(busy);
            // Set only around the task, so ReportProgress knows that it was called from board work
            // of this model.
            t_pWorkingModel = this;
            const ActionResult result = work.task();
            t_pWorkingModel = nullptr;
            DeliverDone({work.action, work.nTicket, result});
            bool bIdle = false;
            {
                platform::LockGuard guard(m_WorkLock);
                // The queue is checked and the busy state cleared under one lock. When another
                // task is waiting the old state stays until that one publishes its own, so the
                // view does not flicker to idle in between.
                bIdle = m_Work.empty();
                if (bIdle) m_Busy = BusyState{};
            }
            if (bIdle) PublishBusy(BusyState{});
            {
                platform::LockGuard guard(m_WorkLock);
                // Counted down last, after the result and the idle state were passed on;
                // WaitForBoardWork relies on this order.
                --m_nWorkPending;
            }
            m_evIdle.set();
        }
    }

    void PublishBusy(const BusyState& busy) {
        {
            // Released before the sink lock is taken. OnInitProgress holds the sink lock while it
            // reads the busy state under this one, so nesting them the other way round here could
            // deadlock.
            platform::LockGuard guard(m_WorkLock);
            m_Busy = busy;
        }
        platform::LockGuard guard(m_WorkSinkLock);
        if (m_BusySink) m_BusySink(busy);
    }

    void DeliverDone(const BoardWorkResult& done) {
        platform::LockGuard guard(m_WorkSinkLock);
        if (m_DoneSink) m_DoneSink(done);
    }

    // --- boards InitDevice did not reach or could not configure ---

    // A unit InitDevice stopped at a failing board while a window showed it
    // (a state change sink was set): its heads are shown by what a
    // connection test finds, and the boards that answer can be configured
    // through their links (InitDevice's result stays).
    static bool StoppedAtAFailingBoard(CControllerState& param) {
        size_t nConfigured = 0;
        // All three must hold: no configuring under way, the unit not initialised and at least one
        // head present. A unit that initialised properly never takes the paths of the live boards.
        return !BoardsBeingConfigured(param, nConfigured) && !param.m_bInitialized.load() &&
               param.GetPrintHeadCount() > 0;
    }

    int32_t ShownStateOf(CControllerState& param, int nBoardIndex) const {
        {
            platform::LockGuard guard(m_LiveLock);
            // What the connection test found goes before the link state. 0 means that the head was
            // not tested, and an entry for another state does not count; both fall through to
            // ShownState.
            if (m_Live.pState == &param && nBoardIndex >= 0 && static_cast<size_t>(nBoardIndex) < m_Live.states.size() &&
                m_Live.states[static_cast<size_t>(nBoardIndex)] != 0)
                return m_Live.states[static_cast<size_t>(nBoardIndex)];
        }
        return ShownState(param, nBoardIndex);
    }

    // Sets what the connection test found and tells the window (the watcher
    // has ended on such a unit).
    void SetLiveState(const CControllerState& param, int nBoardIndex, int32_t nState) {
        {
            platform::LockGuard guard(m_LiveLock);
            // Findings about a state the editor has left, or about a head that is no longer in the
            // list, are dropped without telling the sink.
            if (m_Live.pState != &param || static_cast<size_t>(nBoardIndex) >= m_Live.states.size()) return;
            m_Live.states[static_cast<size_t>(nBoardIndex)] = nState;
        }
        platform::LockGuard guard(m_SinkLock);
        if (m_Sink) m_Sink(nBoardIndex, nState);
    }

    // The link the editor opened to a head's board (none: nullptr).
    std::shared_ptr<Cudp> EditorLinkOf(const CControllerState& param, int nBoardIndex) const {
        // Returns a shared pointer, so a link in use stays open for its user even when
        // DropLiveBoards empties the list at the same time.
        platform::LockGuard guard(m_LiveLock);
        if (m_Live.pState != &param || static_cast<size_t>(nBoardIndex) >= m_Live.links.size()) return nullptr;
        return m_Live.links[static_cast<size_t>(nBoardIndex)];
    }

    // Whether an apply configures the head's board whatever changed: one that
    // InitDevice did not configure and that answers now.
    bool AnswersUnconfigured(CControllerState& param, int nBoardIndex) const {
        return StoppedAtAFailingBoard(param) && ShownStateOf(param, nBoardIndex) == kStateAnswers;
    }

    void DropLiveBoards() {
        LiveBoards dropped;
        {
            // The contents are swapped out under the lock and destroyed after it, when the
            // function returns. Closing the links thus does not keep others waiting for
            // m_LiveLock.
            platform::LockGuard guard(m_LiveLock);
            std::swap(dropped, m_Live);
        }
        // The links close here (a test running on one closes it when it ends).
    }

    void StartLiveBoardTest() {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam || !StoppedAtAFailingBoard(*pParam)) return;
        StartBoardWork(BoardAction::TestBoards, [this] { return TestLiveBoards(); });
    }

    // A connection test of every head whose board InitDevice did not
    // configure: the failed board through its own link, the boards it never
    // reached through links the editor opens to them and keeps for applies.
    ActionResult TestLiveBoards() {
        const ParamRef pParam = m_pRef->Acquire();
        // Checked again, because the task may have waited in the queue while a new InitDevice ran.
        // There is nothing left to test then, which is not a failure.
        if (!pParam || !StoppedAtAFailingBoard(*pParam)) return Succeeded();
        std::vector<int> heads;
        const std::vector<PrintHeader*> all = pParam->PrintHeaders();
        for (size_t i = 0; i < all.size(); ++i)
            if (LinkState(*all[i]) != BoardState_Idle) heads.push_back(static_cast<int>(i));
        {
            platform::LockGuard guard(m_LiveLock);
            // Findings and links from an earlier test of the same state are kept and reused. For
            // another state the lists start afresh, with one entry per head.
            if (m_Live.pState != pParam.get()) {
                m_Live = LiveBoards{};
                m_Live.pState = pParam.get();
                m_Live.states.assign(all.size(), 0);
                m_Live.links.resize(all.size());
            }
        }
        // A unit being released ends the round between two boards instead of making it wait for
        // all of them.
        for (size_t k = 0; k < heads.size() && !pParam->IsReleasing(); ++k) {
            const int nIndex = heads[k];
            PrintHeader& head = *all[static_cast<size_t>(nIndex)];
            ReportProgress(static_cast<int>(k) + 1, static_cast<int>(heads.size()), HeadLabel(*pParam, nIndex));
            SetLiveState(*pParam, nIndex, kStateConnecting);
            std::shared_ptr<Cudp> pLink = EditorLinkOf(*pParam, nIndex);
            // Opens a link only when neither the head nor an earlier test has one, so repeating
            // the test does not bind the same port twice.
            if (!head.pUdp && !pLink) pLink = OpenEditorLink(*pParam, head);
            Cudp* pTested = head.pUdp ? head.pUdp.get() : pLink.get();
            const bool bAnswers = pTested != nullptr && pTested->OnConnect() == 0;
            PrintLog("Editor: board of head %s (%s) %s.", head.Name.c_str(), HeadLabel(*pParam, nIndex).c_str(),
                     bAnswers ? "answers" : "does not answer");
            {
                platform::LockGuard guard(m_LiveLock);
                // The list may have been dropped or replaced while the board was being asked. The
                // link is then not stored and closes at the end of this pass.
                if (m_Live.pState == pParam.get() && static_cast<size_t>(nIndex) < m_Live.links.size() && !head.pUdp)
                    m_Live.links[static_cast<size_t>(nIndex)] = pLink;
            }
            SetLiveState(*pParam, nIndex, bAnswers ? kStateAnswers : kStateSilent);
        }
        return Succeeded();
    }

    static std::shared_ptr<Cudp> OpenEditorLink(const CControllerState& param, const PrintHeader& head) {
        NetParam net;
        uint32_t nTimeOut = 0;
        {
            // The address and the timeout are copied under the lock, and the link is opened after
            // it, so opening does not hold up the model.
            platform::LockGuard model(param.m_csModel);
            net = head.m_NetParam;
            nTimeOut = static_cast<uint32_t>(param.TimeOut);
        }
        // The stored ports are wider than 16 bits. Without this check 70000 would be cut to 4464
        // by the casts below and another port would be opened.
        if (net.LocalPort < 1 || net.LocalPort > 65535 || net.RemotePort < 1 || net.RemotePort > 65535) return nullptr;
        std::shared_ptr<Cudp> pLink = MakeCudp();
        if (!pLink->Open(net.LocalAddress, static_cast<uint16_t>(net.LocalPort), net.RemoteAddress,
                         static_cast<uint16_t>(net.RemotePort), nTimeOut))
            return nullptr;
        return pLink;
    }

    bool Watching() const {
        // Looks at the sink and not at the thread: the watcher ends by itself on a unit that was
        // not initialised, while the sink stays set and still receives what the test finds.
        platform::LockGuard guard(m_SinkLock);
        return static_cast<bool>(m_Sink);
    }

    bool WorkerStopping() const {
        platform::LockGuard guard(m_WorkLock);
        return m_bWorkerStop;
    }

    bool ConfiguringNow() const {
        const ParamRef pParam = m_pRef->Acquire();
        size_t nConfigured = 0;
        return pParam && BoardsBeingConfigured(*pParam, nConfigured);
    }

    // InitDevice configuring the boards, as busy state: board k of n.
    bool ConfiguringBusy(BusyState& busy) const {
        const ParamRef pParam = m_pRef->Acquire();
        size_t nConfigured = 0;
        if (!pParam || !BoardsBeingConfigured(*pParam, nConfigured)) return false;
        const int nBoards = pParam->GetPrintHeadCount();
        // The board in work is the one after those finished: with two of four done it is board 3,
        // whose label has index 2. The limit covers the moment when all four are done and the flag
        // is still set, which would otherwise give 5.
        const int nBoard = std::min(static_cast<int>(nConfigured) + 1, nBoards);
        busy.bBusy = true;
        busy.action = BoardAction::Initialise;
        busy.nBoard = nBoard;
        busy.nBoards = nBoards;
        busy.strBoard = HeadLabel(*pParam, nBoard - 1);
        busy.strText = std::string(text::kBusyInitialise) + ": " + busy.strBoard + " " + std::to_string(nBoard) + "/" +
                       std::to_string(nBoards);
        return true;
    }

    // An action's progress (board k of n), shown while it runs as board work.
    void ReportProgress(int nBoard, int nBoards, const std::string& strBoard) {
        // Calls from outside a worker task report nothing, so the same action can be called
        // directly without changing the busy state.
        if (t_pWorkingModel != this) return;
        // Starts from the state the worker published, which keeps the action and the ticket.
        BusyState busy = GetBusyState();
        busy.nBoard = nBoard;
        busy.nBoards = nBoards;
        busy.strBoard = strBoard;
        busy.strText = std::string(ActionCaption(busy.action)) + ": " + strBoard + " " + std::to_string(nBoard) + "/" +
                       std::to_string(nBoards);
        PublishBusy(busy);
    }

    // The model whose task this thread runs (progress goes to its view).
    static thread_local CPrintControllerParams* t_pWorkingModel;

    // The board work queue, its busy state and counters.
    mutable platform::RecursiveLock m_WorkLock;
    std::deque<PendingWork> m_Work GUARDED_BY(m_WorkLock);
    BusyState m_Busy GUARDED_BY(m_WorkLock);
    int m_nLastTicket GUARDED_BY(m_WorkLock) = 0;
    int m_nWorkPending GUARDED_BY(m_WorkLock) = 0;  // queued or running
    bool m_bWorkerStarted GUARDED_BY(m_WorkLock) = false;
    bool m_bWorkerStop GUARDED_BY(m_WorkLock) = false;
    platform::Event m_evWork{false, false};
    platform::Event m_evIdle{false, false};
    // Set on every step of InitDevice configuring the boards.
    platform::Event m_evInitStep{false, false};

    // The boards of a unit InitDevice stopped at a failing board, as the
    // editor's connection test found them: per head its state (0: not
    // tested) and the link the editor opened to a board InitDevice never
    // reached. Let go of when the editor lets go of the state, and when a new
    // InitDevice begins (its boards' ports are bound again).
    struct LiveBoards {
        // Compared as an identity only and never followed, so it may outlast the state it names.
        const CControllerState* pState = nullptr;
        std::vector<int32_t> states;
        std::vector<std::shared_ptr<Cudp>> links;
    };
    mutable platform::RecursiveLock m_LiveLock;
    LiveBoards m_Live GUARDED_BY(m_LiveLock);
    // The sinks of board work; held while one is called, so a setter that
    // returned is never followed by a call of the old sinks.
    platform::RecursiveLock m_WorkSinkLock;
    BusySink m_BusySink GUARDED_BY(m_WorkSinkLock);
    DoneSink m_DoneSink GUARDED_BY(m_WorkSinkLock);
    platform::Thread m_Worker;

    // Shared with the add-head dialogs, so clearing or attaching here takes effect for dialogs
    // that are already open.
    std::shared_ptr<StateReference> m_pRef;
    std::string m_strConfigPath;
    // Starting and stopping the watcher (the view's thread, UninitDevice's thread).
    platform::RecursiveLock m_WatcherLock;
    std::atomic<bool> m_bWatching{false};
    platform::Event m_evStop{true, false};
    mutable platform::RecursiveLock m_SinkLock;
    StateChangeSink m_Sink GUARDED_BY(m_SinkLock);
    platform::Thread m_Watcher;
};

thread_local CPrintControllerParams* CPrintControllerParams::t_pWorkingModel = nullptr;

}  // namespace

// Starts no thread: the worker begins with the first board task and the watcher with the first
// sink. The caller stays the owner of the state.
std::unique_ptr<CEditorModel> CreateEditorModel(const std::shared_ptr<CControllerState>& pParam, std::string strConfigPath) {
    return std::make_unique<CPrintControllerParams>(pParam, std::move(strConfigPath));
}

}  // namespace printport::editor
