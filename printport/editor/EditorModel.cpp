#include "printport/editor/EditorModel.h"

#include <tinyxml2.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/fs.h"
#include "platform/lock.h"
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
    explicit StateReference(const ParamRef& pParam) : m_wpParam(pParam) {}
    // A reference for one action, or none once cleared or while releasing.
    ParamRef Acquire() const {
        platform::LockGuard guard(m_Lock);
        ParamRef pParam = m_wpParam.lock();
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
    std::weak_ptr<CControllerState> m_wpParam GUARDED_BY(m_Lock);
};

ActionResult Failed(const char* pMessage = "") { return {-1, pMessage}; }
ActionResult Succeeded(const char* pMessage = "") { return {0, pMessage}; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Whole-text integer within [nMin, nMax].
template <typename T>
bool ParseInteger(std::string_view text, T& value, int64_t nMin, int64_t nMax, ActionResult& error) {
    text = Trimmed(text);
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        error = Failed(text::kNotAnInteger);
        return false;
    }
    if (ec == std::errc::result_out_of_range || n < nMin || n > nMax) {
        error = Failed(text::kOutOfRange);
        return false;
    }
    value = static_cast<T>(n);
    return true;
}

// Whole-text finite number within the range of a float.
bool ParseNumber(std::string_view text, double& value, ActionResult& error) {
    text = Trimmed(text);
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        error = Failed(text::kNotANumber);
        return false;
    }
    if (ec == std::errc::result_out_of_range || !std::isfinite(d) ||
        std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        error = Failed(text::kOutOfRange);
        return false;
    }
    value = d;
    return true;
}

bool ParseFloat(std::string_view text, float& value, ActionResult& error) {
    double d = 0;
    if (!ParseNumber(text, d, error)) return false;
    value = static_cast<float>(d);
    return true;
}

std::string Format(const char* pFormat, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pFormat, value);
    return buffer;
}
std::string Six(double value) { return Format("%f", value); }
std::string Tenths(uint32_t value) { return Format("%.1f", value / 10.0); }

bool IsDottedIpv4(std::string_view text) {
    int nParts = 0;
    while (true) {
        size_t n = 0;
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

// The head tree text: Name followed by the text of its board connection state.
std::string HeadText(const PrintHeader& head, int32_t nState) {
    if (!head.pUdp || nState < 0 || nState > 14) nState = BoardState_InitFailed;
    platform::text::WideString label;
    BoardStateText(label, nState);
    return head.Name + platform::text::wideToGbk(label);
}

int32_t LinkState(const PrintHeader& head) {
    return head.pUdp ? head.pUdp->m_nBoardState.load() : BoardState_InitFailed;
}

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
void SendQueuePageIds(CParamData& param, const PrintHeader& head, int& nEnd, int& nFront) {
    {
        platform::LockGuard guard(param.m_csPrtData);
        const PrintPage* pTail = head.m_pPageQueue ? head.m_pPageQueue->Tail() : nullptr;
        nEnd = pTail != nullptr ? pTail->nPagelable : 0;
    }
    nFront = head.pUdp ? head.pUdp->m_nSendPageId.load() : 0;
}

// The PrintHeader elements of the configuration file (nullptr when it cannot be read).
tinyxml2::XMLElement* SystemConfigOf(tinyxml2::XMLDocument& doc, const std::string& strPath) {
    const auto bytes = ReadXmlFileBytes(strPath);
    if (!bytes || !ParseBoundedXml(doc, *bytes)) return nullptr;
    tinyxml2::XMLElement* pRoot = doc.RootElement();
    return pRoot != nullptr ? pRoot->FirstChildElement("SystemConfig") : nullptr;
}

class CAddHeadDialog final : public CAddHeadDialogModel {
public:
    CAddHeadDialog(std::shared_ptr<StateReference> pRef, std::string strConfigPath)
        : m_pRef(std::move(pRef)), m_strConfigPath(std::move(strConfigPath)) {}
    ~CAddHeadDialog() override { WaitForTest(); }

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
        if (m_bTesting.load()) return false;
        uint16_t nLocalPort = 0, nRemotePort = 0;
        const ActionResult check = Check(fields, nLocalPort, nRemotePort);
        if (check.nResult != 0) {
            if (pMessage != nullptr) *pMessage = check.strMessage;
            return false;
        }
        m_Thread.join();
        m_bTesting = true;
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
        if (pParam) change = std::unique_lock<platform::RecursiveLock>(pParam->m_csChange);
        uint16_t nLocalPort = 0, nRemotePort = 0;
        ActionResult check = Check(fields, nLocalPort, nRemotePort);
        if (check.nResult != 0) return check;
        if (!pParam) return Failed();
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* pSystem = SystemConfigOf(doc, m_strConfigPath);
        if (pSystem == nullptr) return Failed(text::kConfigWriteFailed);
        const int nWaveId = pParam->m_Waveforms.empty() ? 0 : pParam->m_Waveforms.back()->WaveId;
        const tinyxml2::XMLElement* pHead = AppendPrintHeader(*pSystem, fields, nLocalPort, nRemotePort, nWaveId);
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        if (!platform::fs::writeFileAtomic(m_strConfigPath, std::string_view(printer.CStr())))
            return Failed(text::kConfigWriteFailed);
        // Later rewrites from the running model keep the head for the next start.
        tinyxml2::XMLPrinter element(nullptr, true);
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
    ActionResult Check(Fields& fields, uint16_t& nLocalPort, uint16_t& nRemotePort) const {
        if (Trimmed(fields.strName).empty()) return Failed(text::kNameMissing);
        tinyxml2::XMLDocument doc;
        if (tinyxml2::XMLElement* pSystem = SystemConfigOf(doc, m_strConfigPath)) {
            for (auto* pHead = pSystem->FirstChildElement("PrintHeader"); pHead != nullptr;
                 pHead = pHead->NextSiblingElement("PrintHeader")) {
                const char* pName = pHead->Attribute("Name");
                if (pName != nullptr && fields.strName == pName) {
                    fields.strName.clear();
                    return Failed(text::kNameExists);
                }
                const auto* pNet = pHead->FirstChildElement("NetParam");
                const char* pAddress = pNet != nullptr ? pNet->Attribute("RemoteAddress") : nullptr;
                if (pAddress != nullptr && fields.strRemoteAddress == pAddress) return Failed(text::kAddressExists);
            }
        }
        if (fields.strRemoteAddress == "0.0.0.0" || !IsDottedIpv4(fields.strRemoteAddress) ||
            !IsDottedIpv4(fields.strLocalAddress))
            return Failed(text::kAddressMissing);
        ActionResult error;
        if (!ParseInteger(fields.strLocalPort, nLocalPort, 1, 65535, error) ||
            !ParseInteger(fields.strRemotePort, nRemotePort, 1, 65535, error))
            return error;
        return Succeeded();
    }

    void RunTest(const Fields& fields, uint16_t nLocalPort, uint16_t nRemotePort, const ProgressSink& sink) {
        Progress progress;
        progress.strStatus = text::kTesting;
        for (int n = 10; n <= 40; n += 10) {
            progress.nPercent = n;
            sink(progress);
        }
        const std::string strHead = std::string(text::kPrintHead) + fields.strName;
        CudpPtr pLink = MakeCudp();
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
        pLink.reset();
        m_bTesting = false;
        sink(progress);
    }

    void AddError(int32_t nType, const char* pGbk) const {
        if (const ParamRef pParam = m_pRef->Acquire())
            if (pParam->m_pErrorInforList) pParam->m_pErrorInforList->AddErrorInforAnsi(nType, pGbk);
    }

    static const tinyxml2::XMLElement* AppendPrintHeader(tinyxml2::XMLElement& system, const Fields& fields,
                                                         uint16_t nLocalPort, uint16_t nRemotePort, int nWaveId) {
        tinyxml2::XMLElement* pHead = system.InsertNewChildElement("PrintHeader");
        pHead->SetAttribute("Name", fields.strName.c_str());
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

class CPrintControllerParams final : public CEditorModel {
public:
    CPrintControllerParams(const ParamRef& pParam, std::string strConfigPath)
        : m_pRef(std::make_shared<StateReference>(pParam)), m_strConfigPath(std::move(strConfigPath)) {}
    ~CPrintControllerParams() override {
        platform::LockGuard guard(m_WatcherLock);
        StopWatcher();
    }

    bool IsAttached() const override { return static_cast<bool>(m_pRef->Acquire()); }

    std::vector<TreeItem> PageTree() const override {
        std::vector<TreeItem> items{{text::kSystemParams, kTreeSystem}};
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return items;
        items.push_back({text::kWaveSettings, kTreeWaveforms});
        items.push_back({text::kSystemStatus, kTreeStatus});
        items.push_back({text::kErrorList, kTreeErrors});
        const std::vector<PrintHeader*> heads = pParam->PrintHeaders();
        for (size_t i = 0; i < heads.size(); ++i)
            items.push_back({HeadText(*heads[i], LinkState(*heads[i])), kTreeHeadBase + static_cast<int>(i)});
        return items;
    }

    std::string HeadTreeText(int nBoardIndex, int nState) const override {
        const ParamRef pParam = m_pRef->Acquire();
        const PrintHeader* pHead = pParam ? pParam->GetPrintHeader(nBoardIndex) : nullptr;
        return pHead != nullptr ? HeadText(*pHead, nState) : std::string();
    }

    ActionResult RemoveHead(int nTreeValue) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam || nTreeValue < kTreeHeadBase) return Failed();
        return pParam->RemovePrintHeader(nTreeValue - kTreeHeadBase) ? Succeeded() : Failed();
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
        values.strDpi = std::to_string(param.EncoderResolution == 0 ? 0 : 25400000 / param.EncoderResolution);
        values.strInternalEncoderFrequencyHz = std::to_string(param.InternalEncoderFrequencyHz);
        values.nOptocoupler1 = param.Optocoupler1;
        values.nOptocoupler2 = param.Optocoupler2;
        values.nPrintType = param.PrintType;
        values.strTriggerInterval = Six(param.TriggerInterval);
        values.strPrintInterval = Six(param.PrintInterval);
        return values;
    }

    ActionResult ApplySystemValues(const SystemValues& values) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kApplyFailed);
        CParamData& param = *pParam;
        ActionResult error;
        int32_t nDpi = 0, nFrequency = 0;
        float fTrigger = 0, fPrint = 0;
        if (!ParseInteger(values.strDpi, nDpi, 1, std::numeric_limits<int32_t>::max(), error) ||
            !ParseInteger(values.strInternalEncoderFrequencyHz, nFrequency, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), error) ||
            !ParseFloat(values.strTriggerInterval, fTrigger, error) || !ParseFloat(values.strPrintInterval, fPrint, error))
            return error;
        if (values.nOptocoupler1 < 0 || values.nOptocoupler1 > 2 || values.nOptocoupler2 < 0 ||
            values.nOptocoupler2 > 2 || values.nPrintType < 0 || values.nPrintType > 1)
            return Failed(text::kOutOfRange);
        // A resolution of 0 nm (or beyond 16 bits) would make every distance undefined.
        const double dResolution = std::trunc(25.4 / nDpi * 1000000.0);
        if (dResolution < 1 || dResolution > 65535) return Failed(text::kOutOfRange);
        const auto nResolution = static_cast<uint16_t>(dResolution);

        // One change at a time; the values are assigned under the model lock.
        platform::LockGuard change(param.m_csChange);
        std::unique_lock<platform::RecursiveLock> model(param.m_csModel);
        const double dTolerance = nResolution / 1000000.0;
        bool bChanged = false;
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
        model.unlock();
        if (!bChanged) return Succeeded();

        int nResult = 0;
        for (int i = 0; i < param.GetPrintHeadCount() && nResult == 0; ++i) nResult = ReconfigureBoard(param, i);
        const bool bWritten = WriteConfigFile(param);
        return nResult == 0 && bWritten ? Succeeded(text::kSystemApplied) : Failed(text::kApplyFailed);
    }

    ActionResult SpitAllHeads(const std::string& strFrequencyHz, const std::string& strSeconds) override {
        ActionResult error;
        int32_t nFrequency = 0, nSeconds = 0;
        if (!ParseInteger(strFrequencyHz, nFrequency, 0, std::numeric_limits<int32_t>::max(), error) ||
            !ParseInteger(strSeconds, nSeconds, 0, std::numeric_limits<int32_t>::max(), error))
            return error;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kSpitFailed);
        const auto nCount = static_cast<int32_t>(static_cast<int64_t>(nFrequency) * nSeconds);
        for (const PrintHeader* pHead : pParam->PrintHeaders()) {
            if (!pHead->pUdp) continue;
            if (SpitOneHead(pHead, nFrequency, nCount) != 0) return Failed(text::kSpitFailed);
        }
        return Succeeded();
    }

    ActionResult StopSpitAll() override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed();
        return {StopSpit(*pParam), ""};
    }

    ActionResult ShiftAllHeads(const std::string& strDistanceMM) override {
        ActionResult error;
        float fDistance = 0;
        if (!ParseFloat(strDistanceMM, fDistance, error)) return error;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kShiftFailed);
        platform::LockGuard change(pParam->m_csChange);
        int nResult = -1;
        for (const auto& pHead : pParam->m_PrintHeaders) {
            {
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

    ActionResult ApplyHeadValues(int nBoardIndex, const HeadValues& values) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kApplyFailed);
        // Everything is parsed before anything is stored: bad input changes nothing.
        PrintHeader entered;
        ActionResult error;
        constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min(), kMax32 = std::numeric_limits<int32_t>::max();
        if (!ParseInteger(values.strLocalPort, entered.m_NetParam.LocalPort, 1, 65535, error) ||
            !ParseInteger(values.strRemotePort, entered.m_NetParam.RemotePort, 1, 65535, error) ||
            !ParseFloat(values.strHeaterTemperature, entered.HeaterTemperature, error) ||
            !ParseInteger(values.strDecelerateJobNum, entered.DecelerateJobNum, kMin32, kMax32, error) ||
            !ParseFloat(values.strXMMTotalTarget, entered.XMMTotalTarget, error) ||
            !ParseInteger(values.strColorPane, entered.ColorPane, -1, 127, error) ||
            !ParseInteger(values.strYPixelTotalTarget, entered.YPixelTotalTarget, kMin32, kMax32, error) ||
            !ParseInteger(values.strYStep, entered.YStep, 1, 65535, error) ||
            !ParseInteger(values.strYDisableCountL, entered.YDisableCountL, kMin32, kMax32, error) ||
            !ParseInteger(values.strYDisableCountR, entered.YDisableCountR, kMin32, kMax32, error))
            return error;
        if (!IsDottedIpv4(values.strLocalAddress) || !IsDottedIpv4(values.strRemoteAddress))
            return Failed(text::kAddressMissing);
        if (values.nFirstOutputSignalOutputMode < 0 || values.nFirstOutputSignalOutputMode > 3)
            return Failed(text::kOutOfRange);
        std::vector<PrintNozzleBank> banks;
        for (const BankRow& row : values.Banks) {
            PrintNozzleBank bank;
            bank.IsEnable = row.bIsEnable;
            if (!ParseFloat(row.strXLocalMMTarget, bank.XLocalMMTarget, error) ||
                !ParseFloat(row.strDrivePowerVoltage, bank.DrivePowerVoltage, error) ||
                !ParseInteger(row.strColorPane, bank.ColorPane, kMin32, kMax32, error))
                return error;
            if (row.nWaveId < 0 || row.nWaveId > 255) return Failed(text::kOutOfRange);
            bank.WaveId = static_cast<uint8_t>(row.nWaveId);
            banks.push_back(bank);
        }

        // The head is looked up in this change's turn: a removal before it
        // renumbers the heads, never between the lookup and the board sent.
        platform::LockGuard change(pParam->m_csChange);
        PrintHeader* pHead = pParam->GetPrintHeader(nBoardIndex);
        if (pHead == nullptr) return Failed(text::kApplyFailed);
        std::unique_lock<platform::RecursiveLock> model(pParam->m_csModel);
        PrintHeader& head = *pHead;
        bool bChanged = false, bReconfigure = false;
        auto copy = [&](auto& field, auto value, bool bSendsConfig) {
            if (field != value) {
                field = value;
                bChanged = true;
                bReconfigure = bReconfigure || bSendsConfig;
            }
        };
        auto copyWithin = [&](float& field, float value, double dTolerance, bool bSendsConfig) {
            if (std::fabs(static_cast<double>(field) - value) > dTolerance) {
                field = value;
                bChanged = true;
                bReconfigure = bReconfigure || bSendsConfig;
            }
        };
        const double dResolution = pParam->EncoderResolution / 1000000.0;
        copy(head.m_NetParam.LocalAddress, values.strLocalAddress, true);
        copy(head.m_NetParam.LocalPort, entered.m_NetParam.LocalPort, true);
        copy(head.m_NetParam.RemoteAddress, values.strRemoteAddress, true);
        copy(head.m_NetParam.RemotePort, entered.m_NetParam.RemotePort, true);
        copy(head.HeaterEnable, values.bHeaterEnable, true);
        copy(head.bNeedOutputPageStartSignal, values.bNeedOutputPageStartSignal, true);
        copyWithin(head.XMMTotalTarget, entered.XMMTotalTarget, dResolution, true);
        copyWithin(head.HeaterTemperature, entered.HeaterTemperature, 0.01, true);
        copy(head.DecelerateJobNum, entered.DecelerateJobNum, true);
        copy(head.FirstOutputSignalOutputMode, static_cast<uint8_t>(values.nFirstOutputSignalOutputMode), true);
        copy(head.IsEnable, values.bIsEnable, false);
        copy(head.XInvertDirection, values.bXInvertDirection, false);
        copy(head.XMirrorSwathe, values.bXMirrorSwathe, false);
        copy(head.ColorPane, entered.ColorPane, false);
        copy(head.YPixelTotalTarget, entered.YPixelTotalTarget, false);
        copy(head.YStep, entered.YStep, false);
        copy(head.YDisableCountL, entered.YDisableCountL, false);
        copy(head.YDisableCountR, entered.YDisableCountR, false);
        for (size_t i = 0; i < banks.size() && i < head.Banks.size(); ++i) {
            PrintNozzleBank& bank = head.Banks[i];
            copy(bank.IsEnable, banks[i].IsEnable, true);
            copyWithin(bank.DrivePowerVoltage, banks[i].DrivePowerVoltage, 0.001, true);
            copy(bank.WaveId, banks[i].WaveId, true);
            copy(bank.ColorPane, banks[i].ColorPane, false);
            copy(bank.XLocalMMTarget, banks[i].XLocalMMTarget, false);
        }
        model.unlock();
        const int nResult = bReconfigure ? ReconfigureBoard(*pParam, nBoardIndex) : 0;
        const bool bWritten = !bChanged || WriteConfigFile(*pParam);
        return nResult == 0 && bWritten ? Succeeded(text::kApplySucceeded) : Failed(text::kApplyFailed);
    }

    ActionResult SetHeadEyeDistance(int nBoardIndex, const std::string& strXMMTotalTarget) override {
        ActionResult error;
        float fTarget = 0;
        if (!ParseFloat(strXMMTotalTarget, fTarget, error)) return error;
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed(text::kShiftFailed);
        platform::LockGuard change(pParam->m_csChange);
        PrintHeader* pHead = pParam->GetPrintHeader(nBoardIndex);
        if (pHead == nullptr) return Failed(text::kShiftFailed);
        {
            platform::LockGuard model(pParam->m_csModel);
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
        Waveform tmpl;
        tmpl.WaveformFile = strPath;
        tmpl.ColorPane = 0;
        const size_t nSlash = strPath.find_last_of("/\\");
        std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
        if (const size_t nDot = strName.rfind('.'); nDot != std::string::npos) strName.resize(nDot);
        tmpl.WaveName = strName;
        const AddWaveformResult result = ::AddWaveformFile(*pParam, tmpl, true);
        if (result.pWaveform == nullptr) return Failed(text::kWaveAddFailed);
        if (!result.bNew) return Failed(text::kWaveExists);
        return Succeeded();
    }

    ActionResult DeleteWaveforms(const std::vector<int>& rows) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam) return Failed();
        platform::LockGuard change(pParam->m_csChange);
        std::vector<int32_t> ids;
        for (int nRow : rows) {
            if (nRow < 0 || static_cast<size_t>(nRow) >= pParam->m_Waveforms.size()) continue;
            ids.push_back(pParam->m_Waveforms[static_cast<size_t>(nRow)]->WaveId);
        }
        for (int32_t nId : ids)
            if (WaveformInUse(*pParam, nId)) return Failed(text::kWaveInUse);
        for (int32_t nId : ids) pParam->RemoveWaveformById(nId);
        return Succeeded();
    }

    ActionResult AssignWaveform(int nColorPlaneRow, const std::string& strWaveName) override {
        const ParamRef pParam = m_pRef->Acquire();
        if (!pParam || nColorPlaneRow < 0 || nColorPlaneRow > 3) return Failed(text::kWaveAssignFailed);
        platform::LockGuard change(pParam->m_csChange);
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
        for (const PrintHeader* pHead : pParam->PrintHeaders()) {
            const HeadBoardStatus status = pHead->pUdp ? pHead->pUdp->GetStatus() : HeadBoardStatus{};
            const bool bLinked = pHead->pUdp && pHead->pUdp->m_nBoardState.load() == BoardState_Idle;
            int nEnd = 0, nFront = 0;
            SendQueuePageIds(*pParam, *pHead, nEnd, nFront);
            char pages[64];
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
        StopWatcher();
        if (!sink) return;
        {
            platform::LockGuard sinkGuard(m_SinkLock);
            m_Sink = std::move(sink);
        }
        m_bWatching = true;
        if (!m_Watcher.start([this] { Watch(); })) m_bWatching = false;
    }

    void ClearReferences() override {
        platform::LockGuard guard(m_WatcherLock);
        m_pRef->Clear();
        StopWatcher();
    }

    void Attach(const ParamRef& pParam) override {
        platform::LockGuard guard(m_WatcherLock);
        StopWatcher();
        m_pRef->Attach(pParam);
    }

private:
    static const Waveform* PlaneWaveform(const CParamData& param, int nPlane) {
        for (const auto& pHead : param.m_PrintHeaders)
            for (const PrintNozzleBank& bank : pHead->Banks)
                if (bank.ColorPane == nPlane) return param.FindWaveformById(bank.WaveId);
        return nullptr;
    }

    void StopWatcher() {
        m_bWatching = false;
        m_evStop.set();
        m_Watcher.join();
        m_evStop.reset();
        platform::LockGuard guard(m_SinkLock);
        m_Sink = nullptr;
    }

    // Every 10 ms: the boards whose connection state the status poll saw
    // change, each noticed once per change.
    void Watch() {
        std::vector<int32_t> notified;
        while (m_bWatching.load()) {
            std::vector<std::pair<int, int>> changes;
            {
                const ParamRef pParam = m_pRef->Acquire();
                if (!pParam || !pParam->m_bInitialized.load()) break;
                auto& state = *pParam;
                platform::LockGuard guard(state.m_csState);
                const std::vector<int32_t> current = state.m_CurrentBoardStates;
                const std::vector<int32_t> previous = state.m_PreviousBoardStates;
                // A change is noticed once, also when the next poll pass has
                // already copied it into the previous states.
                if (notified.size() != current.size()) notified = previous.size() == current.size() ? previous : current;
                for (size_t i = 0; i < current.size() && i < pParam->m_PrintHeaders.size(); ++i) {
                    if (!pParam->m_PrintHeaders[i]->pUdp) continue;
                    if (current[i] != notified[i]) {
                        notified[i] = current[i];
                        changes.emplace_back(static_cast<int>(i), current[i]);
                    }
                }
            }
            if (!changes.empty()) {
                platform::LockGuard guard(m_SinkLock);
                for (const auto& [nBoard, nState] : changes)
                    if (m_Sink) m_Sink(nBoard, nState);
            }
            if (m_evStop.wait(10)) break;
        }
    }

    std::shared_ptr<StateReference> m_pRef;
    std::string m_strConfigPath;
    // Starting and stopping the watcher (the view's thread, UninitDevice's thread).
    platform::RecursiveLock m_WatcherLock;
    std::atomic<bool> m_bWatching{false};
    platform::Event m_evStop{true, false};
    platform::RecursiveLock m_SinkLock;
    StateChangeSink m_Sink GUARDED_BY(m_SinkLock);
    platform::Thread m_Watcher;
};

}  // namespace

std::unique_ptr<CEditorModel> CreateEditorModel(const std::shared_ptr<CControllerState>& pParam, std::string strConfigPath) {
    return std::make_unique<CPrintControllerParams>(pParam, std::move(strConfigPath));
}

}  // namespace printport::editor
