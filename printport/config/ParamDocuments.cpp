#include "printport/config/ParamDocuments.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "printport/config/ConfigFile.h"
#include "printport/config/LenientNumber.h"
#include "printport/config/XmlDocument.h"

namespace {

// A document built element by element; one element over the limit spoils it.
class CDocumentText {
public:
    // The limit applies to each added piece, not to the whole document. The flag is never reset,
    // so one long piece makes Text() give nothing even if later pieces are short.
    void Add(const std::string& strElement)
    {
        if (strElement.size() > kDocumentElementLimit)
            m_bTooLong = true;
        m_strText += strElement;
    }
    std::optional<std::string> Text() const
    {
        return m_bTooLong ? std::nullopt : std::optional<std::string>(m_strText);
    }

private:
    std::string m_strText;
    bool m_bTooLong = false;
};

std::string Decimal(long long nValue)
{
    std::string s;
    AppendInt(s, nValue);
    return s;
}

std::string Fixed(double dValue, int nDecimals)
{
    std::string s;
    AppendFixed(s, dValue, nDecimals);
    return s;
}

// "<Name Value="v" Reset="False"/>"
std::string ValueElement(const char* pName, const std::string& strValue)
{
    std::string e = "<";
    e += pName;
    AppendAttribute(e, "Value", strValue);
    e += " Reset=\"False\"/>";
    return e;
}

// The six general values a change may touch, to tell a change and to undo it.
struct GeneralValues {
    uint16_t EncoderResolution;
    uint8_t Optocoupler1;
    uint8_t Optocoupler2;
    int32_t PrintType;
    float PrintInterval;
    float TriggerInterval;

    static GeneralValues Of(const CParamData& param)
    {
        return {param.EncoderResolution, param.Optocoupler1, param.Optocoupler2,
                param.PrintType,         param.PrintInterval, param.TriggerInterval};
    }
    // Must cover the same fields as Of(), otherwise a refused change would leave part of itself in
    // the model. The caller holds m_csModel.
    void RestoreTo(CParamData& param) const
    {
        param.EncoderResolution = EncoderResolution;
        param.Optocoupler1 = Optocoupler1;
        param.Optocoupler2 = Optocoupler2;
        param.PrintType = PrintType;
        param.PrintInterval = PrintInterval;
        param.TriggerInterval = TriggerInterval;
    }
    // Distances count as changed only beyond one encoder pulse (of the new resolution).
    bool DiffersFrom(const GeneralValues& other) const
    {
        // Call this on the new values, since the tolerance comes from this object's resolution.
        // With EncoderResolution 251 it is 0.000251, so a PrintInterval moved by 0.0002 counts as
        // unchanged and one moved by 0.001 as changed.
        const float fOnePulseMM = static_cast<float>(EncoderResolution) / 1000000.0f;
        return EncoderResolution != other.EncoderResolution || Optocoupler1 != other.Optocoupler1 ||
               Optocoupler2 != other.Optocoupler2 || PrintType != other.PrintType ||
               std::fabs(PrintInterval - other.PrintInterval) > fOnePulseMM ||
               std::fabs(TriggerInterval - other.TriggerInterval) > fOnePulseMM;
    }
};

// The Value of the next child of that name, searched from after the one found last.
std::optional<std::string> NextValue(CChildCursor& cursor, const char* pName)
{
    const tinyxml2::XMLElement* pElement = cursor.FindChild(pName);
    if (pElement == nullptr)
        return std::nullopt;
    return AttributeText(*pElement, "Value");
}

// Reads the children in the order BuildGeneralParamDocument writes them, as the cursor moves
// forward with each find. Calls whose result is dropped only step past elements the model does not
// take. A missing element leaves its field as it was.
void ApplyGeneralDocument(CChildCursor& system, CParamData& param)
{
    NextValue(system, "EncoderSource");
    if (const auto v = NextValue(system, "EncoderResolution"))
        param.EncoderResolution = EncoderResolutionFromMicrometres(ParseLenientFloat(v->c_str()));
    NextValue(system, "EncoderSignalPhase");
    NextValue(system, "EncoderSignalEdge");
    // Only the exact text True gives 2; other text gives 1.
    if (const auto v = NextValue(system, "EncoderInvert"))
        param.Optocoupler1 = *v == "True" ? 2 : 1;
    NextValue(system, "InternalEncoderFrequency");
    NextValue(system, "PrintGoSource");
    // The codes are crossed: edge 0 is stored as 2 and edge 1 as 1, the reverse of what
    // BuildGeneralParamDocument writes. Other numbers change nothing, but text that is not a
    // number parses as 0 and therefore stores 2.
    if (const auto v = NextValue(system, "PrintGoSignalEdge")) {
        const int32_t nEdge = ParseLenientInt(v->c_str());
        if (nEdge == 0)
            param.Optocoupler2 = 2;
        else if (nEdge == 1)
            param.Optocoupler2 = 1;
    }
    if (const auto v = NextValue(system, "PrintMothed"))
        param.PrintType = ParseLenientInt(v->c_str());
    if (const auto v = NextValue(system, "PrintInterval"))
        param.PrintInterval = ParseLenientFloat(v->c_str());
    if (const auto v = NextValue(system, "ProtectDistance"))
        param.TriggerInterval = ParseLenientFloat(v->c_str());
}

// An attribute that is present and not empty.
std::optional<std::string> Given(const tinyxml2::XMLElement& element, const char* pName)
{
    std::string strText = AttributeText(element, pName);
    if (strText.empty())
        return std::nullopt;
    return strText;
}

// An absent or empty attribute keeps the field. The comparison is case-sensitive, so "true" or "1"
// switches the flag off.
void ApplyFlag(const tinyxml2::XMLElement& element, const char* pName, bool& bField)
{
    if (const auto v = Given(element, pName))
        bField = *v == "True";
}

// Applies a partial document: attributes left out keep their settings. The caller holds m_csModel,
// because the head's send thread reads the same fields.
void ApplyHeadAttributes(const tinyxml2::XMLElement& element, PrintHeader& head)
{
    if (const auto v = Given(element, "TargetTemperature"))
        head.HeaterTemperature = ParseLenientFloat(v->c_str());
    ApplyFlag(element, "HeaterEnable", head.HeaterEnable);
    ApplyFlag(element, "bNeedOutputPageStartSignal", head.bNeedOutputPageStartSignal);
    ApplyFlag(element, "IsEnabled", head.IsEnable);
    ApplyFlag(element, "XInvertDirection", head.XInvertDirection);
    ApplyFlag(element, "XMirrorSwathe", head.XMirrorSwathe);
    if (const auto v = Given(element, "XLocalMMTarget"))
        head.XMMTotalTarget = ParseLenientFloat(v->c_str());
    // Comes after XInvertDirection and sets the same field, so it wins when the two disagree:
    // XInvertDirection "True" with XRotaionAngle "0" ends as false. Values other than 0 and 1
    // leave the flag alone.
    if (const auto v = Given(element, "XRotaionAngle")) {
        if (*v == "0")
            head.XInvertDirection = false;
        else if (*v == "1")
            head.XInvertDirection = true;
    }
    if (const auto v = Given(element, "YTotalPixelTarget"))
        head.YPixelTotalTarget = ParseLenientInt(v->c_str());
    if (const auto v = Given(element, "DisableNozzleCountLeft"))
        head.YDisableCountL = ParseLenientInt(v->c_str());
    if (const auto v = Given(element, "DisableNozzleCountRight"))
        head.YDisableCountR = ParseLenientInt(v->c_str());
    if (const auto v = Given(element, "DecelerateJobNum"))
        head.DecelerateJobNum = ParseLenientInt(v->c_str());
    // The cast keeps the low eight bits, so 257 is stored as 1.
    if (const auto v = Given(element, "FirstOutputSignalOutputMode"))
        head.FirstOutputSignalOutputMode = static_cast<uint8_t>(ParseLenientInt(v->c_str()));
}

void ApplyBankAttributes(const tinyxml2::XMLElement& element, PrintNozzleBank& bank)
{
    ApplyFlag(element, "BankIsEnabled", bank.IsEnable);
    if (const auto v = Given(element, "XLocalMMTarget")) {
        const float fTarget = ParseLenientFloat(v->c_str());
        // Small differences keep the stored position: with 12.34 stored, 12.3405 is ignored and
        // 12.342 is taken.
        if (std::fabs(fTarget - bank.XLocalMMTarget) > 0.001f)
            bank.XLocalMMTarget = fTarget;
    }
    if (const auto v = Given(element, "Voltage"))
        bank.DrivePowerVoltage = ParseLenientFloat(v->c_str());
}

// Gives the position rather than a pointer because the reconfigure callback takes a board index.
// It locks nothing; SetHeadParam holds m_csChange, so the list cannot shift before the index is
// used. With duplicate names the first head is found.
int HeadIndexByName(const CParamData& param, const std::string& strName)
{
    for (size_t i = 0; i < param.m_PrintHeaders.size(); ++i)
        if (param.m_PrintHeaders[i]->Name == strName)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

std::optional<std::string> BuildGeneralParamDocument(const CParamData& param)
{
    CDocumentText doc;
    doc.Add("<PrintController><SystemParam>");
    doc.Add("<EncoderSource Value=\"2\" HaveMaster=\"True\" Reset=\"False\"/>");
    // The model holds thousandths of the document's unit: 251 is written as 0.251000, and
    // EncoderResolutionFromMicrometres turns that back into 251.
    doc.Add(ValueElement("EncoderResolution", Fixed(param.EncoderResolution / 1000.0, 6)));
    doc.Add("<EncoderSignalPhase Value=\"2\" Reset=\"False\"/>");
    doc.Add("<EncoderSignalEdge Value=\"2\" Reset=\"False\"/>");
    // Any value other than 1 or 2 has no text form here. Leaving the element out means that a
    // document sent back unchanged does not overwrite it.
    if (param.Optocoupler1 == 1 || param.Optocoupler1 == 2)
        doc.Add(ValueElement("EncoderInvert", param.Optocoupler1 == 2 ? "True" : "False"));
    doc.Add("<InternalEncoderFrequency Value=\"1000\" Reset=\"False\"/>");
    doc.Add("<PrintGoSource Value=\"4\" Reset=\"False\"/>");
    if (param.Optocoupler2 == 1 || param.Optocoupler2 == 2)
        doc.Add(ValueElement("PrintGoSignalEdge", param.Optocoupler2 == 1 ? "1" : "0"));
    doc.Add(ValueElement("PrintMothed", Decimal(param.PrintType)));
    doc.Add(ValueElement("PrintInterval", Fixed(double{param.PrintInterval}, 6)));
    doc.Add(ValueElement("ProtectDistance", Fixed(double{param.TriggerInterval}, 6)));
    doc.Add("</SystemParam></PrintController>");
    return doc.Text();
}

std::optional<std::string> BuildPrintHeadListDocument(const CParamData& param)
{
    CDocumentText doc;
    doc.Add("<PrintController><HeadList>");
    for (const auto& pHead : param.m_PrintHeaders) {
        std::string e = "<PhysicalPrintHead";
        AppendAttribute(e, "Name", pHead->Name);
        AppendAttribute(e, "ColourPlane", Decimal(pHead->ColorPane));
        AppendAttribute(e, "Enable", TrueFalseText(pHead->IsEnable));
        AppendAttribute(e, "HeaterEnable", TrueFalseText(pHead->HeaterEnable));
        AppendAttribute(e, "DisableNozzleCountLeft", Decimal(pHead->YDisableCountL));
        AppendAttribute(e, "DisableNozzleCountRight", Decimal(pHead->YDisableCountR));
        AppendAttribute(e, "bNeedOutputPageStartSignal", TrueFalseText(pHead->bNeedOutputPageStartSignal));
        e += " > ";
        // The opening tag and each bank are added separately, so the element limit is measured on
        // each of them and a head with many banks does not exceed it by their sum.
        doc.Add(e);
        for (const PrintNozzleBank& bank : pHead->Banks) {
            std::string b = "<PrintHeadBank";
            AppendAttribute(b, "Name", bank.Name);
            b += " />";
            doc.Add(b);
        }
        doc.Add("</PhysicalPrintHead>");
    }
    doc.Add("</HeadList></PrintController>");
    return doc.Text();
}

// Several attributes, such as MirrorSwathe and HighBoardTemperature, are fixed text and not model
// values; ApplyHeadAttributes does not read them, so changing them in a returned document has no
// effect.
std::optional<std::string> BuildPrintHeadParamDocument(const PrintHeader& head)
{
    CDocumentText doc;
    doc.Add("<PrintController>");
    std::string e = "<PhysicalPrintHeadParam";
    AppendAttribute(e, "HIBName", head.m_NetParam.RemoteAddress);
    AppendAttribute(e, "PMBPort", Decimal(head.m_NetParam.LocalPort));
    AppendAttribute(e, "MirrorSwathe", "False");
    AppendAttribute(e, "HeatersOnNow", "True");
    AppendAttribute(e, "HighBoardTemperature", "50");
    AppendAttribute(e, "HighPrintHeadTemperature", "65");
    AppendAttribute(e, "HeaterEnable", TrueFalseText(head.HeaterEnable));
    AppendAttribute(e, "bNeedOutputPageStartSignal", TrueFalseText(head.bNeedOutputPageStartSignal));
    // Written with one decimal, like the bank voltage below, so a finer stored value loses its
    // further digits when the document is sent back.
    AppendAttribute(e, "TargetTemperature", Fixed(double{head.HeaterTemperature}, 1));
    AppendAttribute(e, "HeadName", head.Name);
    AppendAttribute(e, "IsEnabled", TrueFalseText(head.IsEnable));
    AppendAttribute(e, "ColourPlane", Decimal(head.ColorPane));
    AppendAttribute(e, "XLocalMMTarget", Fixed(double{head.XMMTotalTarget}, 6));
    AppendAttribute(e, "XInvertDirection", TrueFalseText(head.XInvertDirection));
    AppendAttribute(e, "XMirrorSwathe", TrueFalseText(head.XMirrorSwathe));
    AppendAttribute(e, "XRotaionAngle", head.XInvertDirection ? "1" : "0");
    AppendAttribute(e, "XPixelOffset", "0");
    // Widened before multiplying, since two 16-bit factors can exceed an int: 65535 times 65535 is
    // 4294836225.
    AppendAttribute(e, "YResolution", Decimal(static_cast<long long>(head.YStep) * head.Ydpi));
    AppendAttribute(e, "YTotalPixelTarget", Decimal(head.YPixelTotalTarget));
    AppendAttribute(e, "DisableNozzleCountLeft", Decimal(head.YDisableCountL));
    AppendAttribute(e, "DisableNozzleCountRight", Decimal(head.YDisableCountR));
    e += " >";
    doc.Add(e);
    for (const PrintNozzleBank& bank : head.Banks) {
        std::string b = "<PrintNozzleBank";
        AppendAttribute(b, "BankName", bank.Name);
        b += ' ';  // two blanks before BankIsEnabled
        AppendAttribute(b, "BankIsEnabled", TrueFalseText(bank.IsEnable));
        AppendAttribute(b, "XLocalMMTarget", Fixed(double{bank.XLocalMMTarget}, 6));
        AppendAttribute(b, "Voltage", Fixed(double{bank.DrivePowerVoltage}, 1));
        b += " />";
        doc.Add(b);
    }
    doc.Add("</PhysicalPrintHeadParam></PrintController>");
    return doc.Text();
}

int CopyDocument(const std::string& strDocument, char* pBuffer, int nBufferSize)
{
    // One byte is needed for the terminator, so a text of 100 characters needs a buffer of 101.
    // The size is checked for being positive before the cast, which would make a negative size
    // look huge. On failure the buffer is left untouched.
    if (pBuffer == nullptr || nBufferSize <= 0 || strDocument.size() >= static_cast<size_t>(nBufferSize))
        return kDocumentBufferTooSmall;
    std::memcpy(pBuffer, strDocument.c_str(), strDocument.size() + 1);
    return kDocumentCopied;
}

namespace {
// A document spoiled by an over-long element gives the same code as a short buffer, so a larger
// buffer does not cure every such result.
int CopyBuilt(const std::optional<std::string>& document, char* pBuffer, int nBufferSize)
{
    return document ? CopyDocument(*document, pBuffer, nBufferSize) : kDocumentBufferTooSmall;
}
}  // namespace

// A change elsewhere (a re-read, a set document, the editor) assigns under
// the model lock: each document is built from one consistent set of values.
int GetGeneralParam(const CParamData& param, char* pBuffer, int nBufferSize)
{
    platform::UniqueLock model(param.m_csModel);
    const std::optional<std::string> document = BuildGeneralParamDocument(param);
    model.unlock();
    return CopyBuilt(document, pBuffer, nBufferSize);
}

int GetPrintHeadList(const CParamData& param, char* pBuffer, int nBufferSize)
{
    platform::UniqueLock model(param.m_csModel);
    const std::optional<std::string> document = BuildPrintHeadListDocument(param);
    model.unlock();
    return CopyBuilt(document, pBuffer, nBufferSize);
}

int GetPrintHeadParam(const CParamData& param, const char* pHeadName, char* pBuffer, int nBufferSize)
{
    platform::UniqueLock model(param.m_csModel);
    const PrintHeader* pHead = pHeadName != nullptr ? param.FindPrintHeaderByName(pHeadName) : nullptr;
    if (pHead == nullptr)
        return kDocumentNoHead;
    const std::optional<std::string> document = BuildPrintHeadParamDocument(*pHead);
    model.unlock();
    return CopyBuilt(document, pBuffer, nBufferSize);
}

uint16_t EncoderResolutionFromMicrometres(float fMicrometres)
{
    // Rounded, not truncated: 0.251 um is 250.99998 nm in single precision, and
    // a document sent back unchanged must keep 251.
    const float fNanometres = fMicrometres * 1000.0f;
    // ParseLenientFloat saturates at the largest float, and times 1000 that becomes infinity,
    // which has no integer form; it gives 0 here.
    if (!std::isfinite(fNanometres))
        return 0;
    // Values beyond 16 bits wrap: 70 um is 70000 nm and gives 4464. The step through int32_t keeps
    // negative input defined, as converting a negative double straight to an unsigned type is not;
    // -0.001 um gives 65535.
    const double dWhole = std::fmod(std::round(double{fNanometres}), 65536.0);
    return static_cast<uint16_t>(static_cast<int32_t>(dWhole));
}

int SetGeneralParam(CParamData& param, const char* pDocument, const ReconfigureBoardFn& reconfigureBoard)
{
    CHostDocument doc;
    const tinyxml2::XMLElement* pSystem = doc.Parse(pDocument) ? doc.RootChild("SystemParam") : nullptr;
    if (pSystem == nullptr)
        return 0;

    // One change at a time: no other change reconfigures the boards meanwhile
    // or walks a head list that changes under it.
    platform::LockGuard change(param.m_csChange);
    const GeneralValues before = GeneralValues::Of(param);
    CChildCursor system(pSystem);
    {
        // The send threads copy these once per page.
        platform::LockGuard model(param.m_csModel);
        ApplyGeneralDocument(system, param);
    }
    if (!GeneralValues::Of(param).DiffersFrom(before))
        return 0;

    const auto configure = [&reconfigureBoard](int nIndex) { return reconfigureBoard ? reconfigureBoard(nIndex) : 0; };
    const int nBoards = param.GetPrintHeadCount();
    for (int i = 0; i < nBoards; ++i) {
        // A state being released does not wait for the rest of the boards.
        const int nResult = param.IsReleasing() ? -1 : configure(i);
        if (nResult == 0)
            continue;
        // The boards before this one took the change: give them the old values again.
        {
            platform::LockGuard model(param.m_csModel);
            before.RestoreTo(param);
        }
        for (int j = 0; j < i && !param.IsReleasing(); ++j)
            configure(j);
        return nResult;
    }
    WriteConfigFile(param);
    return 0;
}

int SetHeadParam(CParamData& param, const char* pDocument, const ReconfigureBoardFn& reconfigureBoard)
{
    if (pDocument == nullptr || *pDocument == '\0')
        return kDocumentEmpty;
    CHostDocument doc;
    const tinyxml2::XMLElement* pHeadElement = doc.Parse(pDocument) ? doc.RootChild("PhysicalPrintHeadParam") : nullptr;
    if (pHeadElement == nullptr)
        return 0;
    platform::LockGuard change(param.m_csChange);
    const std::optional<std::string> strHeadName = Given(*pHeadElement, "HeadName");
    const int nIndex = strHeadName ? HeadIndexByName(param, *strHeadName) : -1;
    if (nIndex < 0)
        return 0;
    PrintHeader& head = *param.m_PrintHeaders[static_cast<size_t>(nIndex)];

    PrintHeader snapshot;
    CParamData::CopyPrintHeaderSettings(head, snapshot, CParamData::BankCopyMode::Append);

    {
        // The head's send thread copies its settings once per page.
        platform::LockGuard model(param.m_csModel);
        ApplyHeadAttributes(*pHeadElement, head);
        CChildCursor banks(pHeadElement);
        while (const tinyxml2::XMLElement* pBankElement = banks.FindChild("PrintNozzleBank")) {
            const std::string strBankName = AttributeText(*pBankElement, "BankName");
            if (PrintNozzleBank* pBank = CParamData::FindBankByName(head, strBankName))
                ApplyBankAttributes(*pBankElement, *pBank);
        }
    }

    const int nResult = reconfigureBoard ? reconfigureBoard(nIndex) : 0;
    if (nResult != 0) {
        platform::LockGuard model(param.m_csModel);
        CParamData::CopyPrintHeaderSettings(snapshot, head, CParamData::BankCopyMode::Update);
    }
    WriteConfigFile(param);
    return nResult;
}
