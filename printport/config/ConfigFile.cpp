#include "printport/config/ConfigFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/fs.h"
#include "platform/module.h"
#include "platform/text.h"
#include "printport/config/BoundedXml.h"
#include "printport/config/LenientNumber.h"
#include "printport/config/WaveformFile.h"
#include "printport/config/XmlDocument.h"
#include "printport/diag/RunLog.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// Process-wide copy of the model's bLogImage, atomic so that it can be asked from any thread
// without m_csModel.
std::atomic<bool> g_bImageLog{false};

// BuildConfigText spells the same name out in its own text, so a change here has to be made there
// too.
constexpr const char* kRootName = "PrintController";

// ASCII text has the same bytes in UTF-8 and GBK, so the callers skip the conversion for it.
// Without the cast, a byte from 0x80 up would be negative where char is signed and would pass as
// ASCII.
bool IsAscii(const char* p)
{
    for (; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// Attribute access with the reader's rules; the file is UTF-8, the model keeps GBK.
class CAttributes {
public:
    explicit CAttributes(const XMLElement& element) : m_Element(element) {}

    std::string Text(const char* pName) const
    {
        // An absent attribute and an empty one both come out as the empty string.
        const char* p = m_Element.Attribute(pName);
        if (p == nullptr)
            return std::string();
        return IsAscii(p) ? std::string(p) : platform::text::utf8ToGbk(p);
    }
    int32_t Int(const char* pName) const
    {
        const char* p = m_Element.Attribute(pName);
        return p != nullptr ? ParseLenientInt(p) : 0;
    }
    // Absent or empty attributes take the default.
    int32_t IntOr(const char* pName, int32_t nDefault) const
    {
        const char* p = m_Element.Attribute(pName);
        // Only missing text takes the default: "0" is a value and goes to the parser, which is why
        // SpreadLimit tests for 0 itself.
        return p != nullptr && *p != '\0' ? ParseLenientInt(p) : nDefault;
    }
    // A spread of counts among the boards at which a job stops: 0 would stop
    // every job at once, so it takes the default like an absent value.
    int32_t SpreadLimit(const char* pName) const
    {
        constexpr int32_t nDefault = 2;
        const int32_t nLimit = IntOr(pName, nDefault);
        // Text that parses to 0 is caught here as well as a plain 0; a negative limit is passed on
        // as read.
        if (nLimit != 0)
            return nLimit;
        printport::PrintLog("%s is 0, which stops every job at once; taking %d", pName, nDefault);
        return nDefault;
    }
    // Narrow fields keep the low bits of the value read.
    template <typename T>
    T Narrow(const char* pName) const
    {
        // For example, 70000 read into a uint16_t becomes 70000 - 65536 = 4464, and 200 read into
        // an int8_t becomes -56.
        return static_cast<T>(Int(pName));
    }
    float Float(const char* pName) const
    {
        const char* p = m_Element.Attribute(pName);
        return p != nullptr ? ParseLenientFloat(p) : 0.0f;
    }
    bool Bool(const char* pName) const
    {
        const char* p = m_Element.Attribute(pName);
        // The match is exact and case-sensitive: "True", "1" and an absent attribute are all
        // false.
        return p != nullptr && std::strcmp(p, "true") == 0;
    }

private:
    // Refers into the XMLDocument, which must outlive this object.
    const XMLElement& m_Element;
};

void ReportLoadFailure(CParamData& param)
{
    using printport::ErrorText::kConfigReloadFailed;
    // The error list is optional. It takes wide text, while the log call below gets the GBK text
    // as it is.
    if (param.m_pErrorInforList)
        param.m_pErrorInforList->ResetWithOneEntry(printport::ErrorType_ConfigReload,
                                                   platform::text::gbkToWide(kConfigReloadFailed));
    printport::PrintLogText(kConfigReloadFailed);
}

// The first element of the file, or nullptr when the file cannot be read or is not XML.
const XMLElement* LoadRoot(const std::string& strPath, XMLDocument& doc)
{
    // A file that is no regular file of a sensible size counts as missing.
    const std::optional<std::string> content = ReadXmlFileBytes(strPath);
    if (!content || !ParseBoundedXml(doc, *content))
        return nullptr;
    // The element belongs to doc, so the pointer is good only as long as the caller keeps doc. It
    // is nullptr when the document has no element.
    return doc.RootElement();
}

// Loads the file and finds the first SystemConfig below its root. A root of
// another name, or no file, root or SystemConfig at all, is reported once.
// nullptr when there is no SystemConfig; bRootNamed tells whether the root was right.
const XMLElement* LoadSystemConfig(CParamData& param, const std::string& strPath, XMLDocument& doc, bool& bRootNamed)
{
    const XMLElement* pRoot = LoadRoot(strPath, doc);
    // The null test must come first, since LoadRoot gives nullptr for a missing or malformed file.
    bRootNamed = pRoot != nullptr && std::strcmp(pRoot->Name(), kRootName) == 0;
    const XMLElement* pSystem = pRoot != nullptr ? pRoot->FirstChildElement("SystemConfig") : nullptr;
    // A SystemConfig under a root of another name is reported and still returned, so its values
    // are read; RereadConfigFileUnguarded looks at bRootNamed again later.
    if (!bRootNamed || pSystem == nullptr)
        ReportLoadFailure(param);
    return pSystem;
}

// Visits the elements below top in document order.
template <typename Visit>
void ForEachElementBelow(const tinyxml2::XMLNode& top, Visit visit)
{
    // The walk follows the parent links instead of recursing, so its stack use does not grow with
    // the nesting. The visitor returns false to end the whole walk. The top node itself is not
    // visited.
    const XMLElement* pAt = top.FirstChildElement();
    while (pAt != nullptr) {
        if (!visit(*pAt))
            return;
        // Children come before siblings, which gives document order.
        if (const XMLElement* pChild = pAt->FirstChildElement()) {
            pAt = pChild;
            continue;
        }
        // Climbs from a last child until an ancestor has a next sibling. With A holding B, B
        // holding C, and D after A, the walk goes from C up to B and A and then on to D.
        while (pAt != nullptr && pAt->NextSiblingElement() == nullptr) {
            const tinyxml2::XMLNode* pParent = pAt->Parent();
            // Reaching top ends the walk; climbing past it would continue with the siblings of
            // top, which are not below it.
            pAt = pParent != &top && pParent != nullptr ? pParent->ToElement() : nullptr;
        }
        if (pAt != nullptr)
            pAt = pAt->NextSiblingElement();
    }
}

void ReadSystemValues(const XMLElement& system, CParamData& param)
{
    // Every field below is overwritten. On a re-read an attribute that has gone from the file
    // therefore sets its field to 0, empty, false or the stated default; the earlier value is not
    // kept.
    const CAttributes a(system);
    param.Name = a.Text("Name");
    param.EncoderResolution = a.Narrow<uint16_t>("EncoderResolution");
    param.PrintType = a.Int("PrintType");
    param.InternalEncoderFrequencyHz = a.Int("InternalEncoderFrequencyHz");
    param.SplitHz = a.Int("SplitHz");
    param.SplitTimes = a.Int("SplitTimes");
    param.SplitKeepTime = a.Int("SplitKeepTime");
    param.TimeOut = a.Int("TimeOut");
    param.QueryStatusInterval = a.Int("QueryStatusInterval");
    param.PrintInterval = a.Float("PrintInterval");
    param.TriggerInterval = a.Float("TriggerInterval");
    param.Tkling = a.Narrow<uint8_t>("Tkling");
    param.bNeedUseBlackLabelCompensation = a.Bool("bNeedUseBlackLabelCompensation");
    param.bOpenLog = a.Bool("bOpenLog");
    param.bLogImage = a.Bool("bLogImage");
    // Narrow has no default, so the cast is written out here; it keeps the low 16 bits in the same
    // way.
    param.BlackLabelCompensationMaxNum = static_cast<uint16_t>(a.IntOr("BlackLabelCompensationMaxNum", 10));
    param.DetectedPdNumMaxDiffValueAmongAllBoards = a.SpreadLimit("DetectedPdNumMaxDiffValueAmongAllBoards");
    param.PrintedImageNumMaxDiffValueAmongAllBoards = a.SpreadLimit("PrintedImageNumMaxDiffValueAmongAllBoards");
    param.BlackLabelCompensationDistance_um = a.IntOr("BlackLabelCompensationDistance_um", 10000);
    param.EncoderShakingValue = a.IntOr("EncoderShakingValue", 10);

    // These two act on the whole process, so a first read and a re-read both switch the logs at
    // once.
    printport::SetLogGate(param.bOpenLog);
    SetImageLogSwitch(param.bLogImage);
}

// The head values that both the reader and the re-reader take.
void ReadHeadSettings(const XMLElement& element, PrintHeader& head)
{
    // Name, WaveId, YStep and the NetParam values are left out on purpose of this shared part:
    // only ReadPrintHeader sets them, so a re-read leaves them as they were at the first read.
    const CAttributes a(element);
    head.ColorPane = a.Narrow<int8_t>("ColorPane");
    head.Xdpi = a.Narrow<uint16_t>("Xdpi");
    head.Ydpi = a.Narrow<uint16_t>("Ydpi");
    head.YPixelTotalTarget = a.Int("YPixelTotalTarget");
    head.YDisableCountL = a.Int("YDisableCountL");
    head.YDisableCountR = a.Int("YDisableCountR");
    head.XMMTotalTarget = a.Float("XMMTotalTarget");
    head.HeaterTemperature = a.Float("HeaterTemperature");
    head.IsEnable = a.Bool("IsEnable");
    head.HeaterEnable = a.Bool("HeaterEnable");
    head.bNeedOutputPageStartSignal = a.Bool("bNeedOutputPageStartSignal");
    head.XInvertDirection = a.Bool("XInvertDirection");
    head.XMirrorSwathe = a.Bool("XMirrorSwathe");
    head.DecelerateJobNum = a.Int("DecelerateJobNum");
    head.FirstOutputSignalOutputMode = a.Narrow<uint8_t>("FirstOutputSignalOutputMode");
}

// The bank values that both the reader and the re-reader take (all but Name).
void ReadBankSettings(const XMLElement& element, PrintNozzleBank& bank)
{
    const CAttributes a(element);
    bank.IsEnable = a.Bool("IsEnable");
    // Kept as a full int, whereas the head's ColorPane is cut to int8_t: 200 stays 200 here and
    // becomes -56 there.
    bank.ColorPane = a.Int("ColorPane");
    bank.DrivePowerVoltage = a.Float("DrivePowerVoltage");
    bank.XLocalMMTarget = a.Float("XLocalMMTarget");
    bank.XOffset = a.Int("XOffset");
    bank.WaveId = a.Narrow<uint8_t>("WaveId");
}

std::unique_ptr<PrintHeader> ReadPrintHeader(const XMLElement& element)
{
    auto pHead = std::make_unique<PrintHeader>();
    const CAttributes a(element);
    pHead->Name = a.Text("Name");
    pHead->WaveId = a.Int("WaveId");
    ReadHeadSettings(element, *pHead);
    // Fixed, neither read from the file nor written to it.
    pHead->YStep = 1;
    // Without a NetParam element the head keeps the values that m_NetParam is constructed with.
    if (const XMLElement* pNet = element.FirstChildElement("NetParam")) {
        const CAttributes net(*pNet);
        pHead->m_NetParam.LocalAddress = net.Text("LocalAddress");
        pHead->m_NetParam.LocalPort = net.Int("LocalPort");
        pHead->m_NetParam.RemoteAddress = net.Text("RemoteAddress");
        pHead->m_NetParam.RemotePort = net.Int("RemotePort");
    }
    // Takes direct children only and steps over elements of other names. The banks keep the order
    // of the file, on which the re-read relies when it pairs them by position.
    for (const XMLElement* pBank = element.FirstChildElement("PrintNozzleBank"); pBank != nullptr;
         pBank = pBank->NextSiblingElement("PrintNozzleBank")) {
        PrintNozzleBank bank;
        bank.Name = CAttributes(*pBank).Text("Name");
        ReadBankSettings(*pBank, bank);
        pHead->Banks.push_back(std::move(bank));
    }
    return pHead;
}

void LogWaveformNotLoaded(const char* pUtf8Path, const std::vector<std::string>& tried)
{
    const std::string strPath = pUtf8Path != nullptr ? pUtf8Path : "";
    if (tried.empty()) {
        printport::PrintLog("Waveform file not loaded: the path is not text (bytes %s).", HexBytes(strPath).c_str());
        return;
    }
    std::string strTried;
    for (const std::string& strOne : tried)
        strTried += (strTried.empty() ? "" : ", ") + strOne;
    printport::PrintLog("Waveform file %s not loaded (missing or unusable); tried %s.", strPath.c_str(),
                        strTried.c_str());
}

void LoadWaveforms(const XMLDocument& doc, CParamData& param)
{
    const XMLElement* pSystem = nullptr;
    ForEachElementBelow(doc, [&pSystem](const XMLElement& e) {
        if (std::strcmp(e.Name(), "SystemConfig") != 0)
            return true;
        pSystem = &e;
        return false;
    });
    if (pSystem == nullptr)
        return;
    // A relative waveform path is found from the host's current folder, else
    // beside the configuration file (a host started elsewhere).
    const std::string strConfigFolder = platform::folderOf(param.ConfigFilePath);
    ForEachElementBelow(*pSystem, [&param, &strConfigFolder](const XMLElement& e) {
        if (std::strcmp(e.Name(), "Waveform") != 0)
            return true;
        std::vector<std::string> tried;
        if (std::unique_ptr<Waveform> pWave = LoadWaveformEntry(e, strConfigFolder, &tried))
            param.m_Waveforms.push_back(std::move(pWave));
        else
            LogWaveformNotLoaded(e.Attribute("WaveformFile"), tried);
        return true;
    });
}

int ReadConfigFileUnguarded(CParamData& param, const std::string& strPath)
{
    // Set before anything can fail, so the path is known even after a failed read. WriteConfigFile
    // writes to this path.
    param.ConfigFilePath = strPath;
    // Stays in place when the read succeeds; the failure paths replace it with
    // DeviceStatus_NoPrintHead.
    param.nDeviceStatus = DeviceStatus_LoadingConfig;

    // Owns every element used below, so it has to live until the end of the function.
    XMLDocument doc;
    bool bRootNamed = false;
    const XMLElement* pSystem = LoadSystemConfig(param, strPath, doc, bRootNamed);
    if (pSystem == nullptr) {
        param.nDeviceStatus = DeviceStatus_NoPrintHead;
        return 1;
    }
    ReadSystemValues(*pSystem, param);
    LoadWaveforms(doc, param);

    // Without a Hardware element the four values stay as they were in param.
    if (const XMLElement* pHardware = pSystem->FirstChildElement("Hardware")) {
        const CAttributes a(*pHardware);
        param.Optocoupler1 = a.Narrow<uint8_t>("Optocoupler1");
        param.Optocoupler2 = a.Narrow<uint8_t>("Optocoupler2");
        param.Optocoupler3 = a.Narrow<uint8_t>("Optocoupler3");
        param.Optocoupler4 = a.Narrow<uint8_t>("Optocoupler4");
    }

    bool bAnyHead = false;
    for (const XMLElement* pHead = pSystem->FirstChildElement("PrintHeader"); pHead != nullptr;
         pHead = pHead->NextSiblingElement("PrintHeader")) {
        // Heads are appended, as the waveforms are above, so a second call on the same param would
        // add the file's heads again. RereadConfigFile is the way to refresh a filled model.
        param.m_PrintHeaders.push_back(ReadPrintHeader(*pHead));
        bAnyHead = true;
    }
    // The result is 1, but the system values, waveforms and hardware values read so far remain in
    // param.
    if (!bAnyHead) {
        param.nDeviceStatus = DeviceStatus_NoPrintHead;
        return 1;
    }
    return 0;
}

// --- writing ---

void AppendFormat(std::string& out, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

void AppendFormat(std::string& out, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy.
    va_copy(again, args);
    char szShort[512];
    const int n = std::vsnprintf(szShort, sizeof szShort, pFormat, args);
    va_end(args);
    // n does not count the terminating zero: 511 characters fit into the 512 bytes, while 512 take
    // the second pass. A negative n, a formatting error, appends nothing.
    if (n >= 0 && static_cast<size_t>(n) < sizeof szShort) {
        out.append(szShort, static_cast<size_t>(n));
    } else if (n > 0) {
        const size_t nAt = out.size();
        // One byte more than the text, because vsnprintf writes a terminating zero; the second
        // resize cuts it off again.
        out.resize(nAt + static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[nAt], static_cast<size_t>(n) + 1, pFormat, again);
        out.resize(nAt + static_cast<size_t>(n));
    }
    va_end(again);
}

// nTabs must not be negative, as the cast would turn it into a huge count.
void Tabs(std::string& out, int nTabs) { out.append(static_cast<size_t>(nTabs), '\t'); }

// Attribute text: GBK to UTF-8, escaped so that no name can change the structure of the file.
std::string XmlGbk(const std::string& strGbk)
{
    // Converted first and escaped afterwards, so that XmlEscape works on the UTF-8 text that goes
    // into the file.
    return XmlEscape(IsAscii(strGbk.c_str()) ? strGbk : platform::text::gbkToUtf8(strGbk));
}

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

void AppendWaveform(std::string& out, const Waveform& wave)
{
    Tabs(out, 3);
    // The strings made by XmlGbk live until the end of the whole call, so their c_str() pointers
    // are valid while AppendFormat runs. The same holds for the calls below.
    AppendFormat(out, "<Waveform WaveName=\"%s\" WaveId=\"%d\" ColorPane=\"%d\" WaveformFile=\"%s\">\n",
                 XmlGbk(wave.WaveName).c_str(), wave.WaveId, wave.ColorPane, XmlGbk(wave.WaveformFile).c_str());
    Tabs(out, 4);
    out += "<PulseManager Name=\"Pulse Manager\">\n";
    // Written as both LowVoltage and HighVoltage of every pulse.
    constexpr double kVoltage = 18.0;
    for (const Pulse& pulse : wave.Pulses) {
        // Element 0 goes out as MN0enabled without a number, elements 1 to 7 as MN0enabled1 to
        // MN0enabled7.
        const bool* f = pulse.MN0enabled;
        Tabs(out, 5);
        // The arguments must stay in the order of the format. Braces such as double{...} do not
        // compile if a field's type would be narrowed, which keeps the arguments fitting their
        // conversions. The pulse name is wide text and so does not go through XmlGbk.
        AppendFormat(out,
                     "<Pulse Name=\"%s\" FallTime =\"%.18lf\" LowVoltageScaling =\"%.18lf\" LowVoltage =\"%.18f\" "
                     "LowVoltagePulseWidth =\"%.18lf\" RiseTime =\"%.18lf\" HighVoltageScaling =\"%.18lf\" "
                     "HighVoltage=\"%.18lf\" PulseWaitInterval=\"%.18lf\" MN0enabled= \"%s\" MN0enabled1=\"%s\"  "
                     "MN0enabled2=\"%s\" MN0enabled3=\"%s\" MN0enabled4=\"%s\" MN0enabled5=\"%s\" "
                     "MN0enabled6=\"%s\" MN0enabled7=\"%s\" VoltageFormat=\"%d\" />\n",
                     XmlEscape(platform::text::wideToUtf8(pulse.Name)).c_str(), double{pulse.FallTime},
                     double{pulse.LowVoltageScaling}, kVoltage, double{pulse.LowVoltagePulseWidth},
                     double{pulse.RiseTime}, double{pulse.HighVoltageScaling}, kVoltage,
                     double{pulse.PulseWaitInterval}, TrueFalse(f[0]), TrueFalse(f[1]), TrueFalse(f[2]),
                     TrueFalse(f[3]), TrueFalse(f[4]), TrueFalse(f[5]), TrueFalse(f[6]), TrueFalse(f[7]),
                     int{pulse.VoltageFormat});
    }
    Tabs(out, 4);
    out += "</PulseManager>\n";
    Tabs(out, 3);
    out += "</Waveform>\n";
}

void AppendPrintHeader(std::string& out, const PrintHeader& head)
{
    Tabs(out, 2);
    // The attribute names have to match those in ReadPrintHeader and ReadHeadSettings.
    // HeaterTemperature keeps one decimal, so 40.26 is written as 40.3 and read back as that.
    AppendFormat(out,
                 "<PrintHeader Name=\"%s\" ColorPane=\"%d\" Xdpi=\"%d\" Ydpi=\"%d\" YPixelTotalTarget=\"%d\" "
                 "YDisableCountL=\"%d\" YDisableCountR=\"%d\" XMMTotalTarget=\"%f\" HeaterTemperature=\"%.1f\" "
                 "IsEnable=\"%s\" HeaterEnable=\"%s\" XInvertDirection=\"%s\" XMirrorSwathe=\"%s\" WaveId=\"%d\" "
                 "DecelerateJobNum=\"%d\" FirstOutputSignalOutputMode=\"%d\" bNeedOutputPageStartSignal=\"%s\" >\n",
                 XmlGbk(head.Name).c_str(), int{head.ColorPane}, int{head.Xdpi}, int{head.Ydpi},
                 head.YPixelTotalTarget, head.YDisableCountL, head.YDisableCountR, double{head.XMMTotalTarget},
                 double{head.HeaterTemperature}, TrueFalse(head.IsEnable), TrueFalse(head.HeaterEnable),
                 TrueFalse(head.XInvertDirection), TrueFalse(head.XMirrorSwathe), head.WaveId, head.DecelerateJobNum,
                 int{head.FirstOutputSignalOutputMode}, TrueFalse(head.bNeedOutputPageStartSignal));
    const NetParam& net = head.m_NetParam;
    Tabs(out, 3);
    // CheckConnect is constant text with no field in the model behind it; ReadPrintHeader does not
    // read it.
    AppendFormat(out,
                 "<NetParam LocalAddress=\"%s\" LocalPort=\"%d\" RemoteAddress=\"%s\" RemotePort=\"%d\" "
                 "CheckConnect=\"true\" />\n",
                 XmlGbk(net.LocalAddress).c_str(), net.LocalPort, XmlGbk(net.RemoteAddress).c_str(), net.RemotePort);
    for (const PrintNozzleBank& bank : head.Banks) {
        Tabs(out, 4);
        // A disabled bank is written as "False" with a capital. CAttributes::Bool accepts only
        // "true", so it still reads back as false.
        AppendFormat(out,
                     "<PrintNozzleBank Name=\"%s\" IsEnable=\"%s\" ColorPane=\"%d\" DrivePowerVoltage=\"%.1f\" "
                     "XLocalMMTarget=\"%f\" XOffset=\"%d\" WaveId=\"%d\" />\n",
                     XmlGbk(bank.Name).c_str(), bank.IsEnable ? "true" : "False", bank.ColorPane,
                     double{bank.DrivePowerVoltage}, double{bank.XLocalMMTarget}, bank.XOffset, int{bank.WaveId});
    }
    Tabs(out, 2);
    out += "</PrintHeader>\n";
}

std::string BuildConfigText(const CParamData& param)
{
    std::string out;
    // Only an estimate to save reallocations; the string grows as needed when waveforms or many
    // banks make the text longer.
    out.reserve(2048 + param.m_PrintHeaders.size() * 1024);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    out += "<PrintController>\n";
    Tabs(out, 1);
    // SplitHz, SplitTimes, SplitKeepTime and SplitCode are constant text here; the split values
    // held in param do not go into the file.
    AppendFormat(out,
                 "<SystemConfig Name=\"System\" EncoderResolution=\"%d\" InternalEncoderFrequencyHz=\"%d\" "
                 "PrintType=\"%d\" SplitHz=\"135000\" SplitTimes=\"10\" SplitKeepTime=\"67500\" SplitCode=\"1\" "
                 "TimeOut=\"%d\" QueryStatusInterval=\"%d\" Tkling=\"%d\" PrintInterval=\"%f\" "
                 "TriggerInterval=\"%f\" EncoderShakingValue=\"%d\" bNeedUseBlackLabelCompensation=\"%s\" "
                 "BlackLabelCompensationDistance_um=\"%d\" BlackLabelCompensationMaxNum=\"%d\" "
                 "DetectedPdNumMaxDiffValueAmongAllBoards=\"%d\" PrintedImageNumMaxDiffValueAmongAllBoards=\"%d\" "
                 "bOpenLog=\"%s\" bLogImage=\"%s\" >\n",
                 int{param.EncoderResolution}, param.InternalEncoderFrequencyHz, param.PrintType, param.TimeOut,
                 param.QueryStatusInterval, int{param.Tkling}, double{param.PrintInterval},
                 double{param.TriggerInterval}, param.EncoderShakingValue,
                 TrueFalse(param.bNeedUseBlackLabelCompensation), param.BlackLabelCompensationDistance_um,
                 int{param.BlackLabelCompensationMaxNum}, param.DetectedPdNumMaxDiffValueAmongAllBoards,
                 param.PrintedImageNumMaxDiffValueAmongAllBoards, TrueFalse(param.bOpenLog),
                 TrueFalse(param.bLogImage));
    // The Waveforms element is written only when there is something to put in it.
    if (!param.m_Waveforms.empty()) {
        Tabs(out, 2);
        out += "<Waveforms>\n";
        for (const auto& pWave : param.m_Waveforms)
            AppendWaveform(out, *pWave);
        Tabs(out, 2);
        out += "</Waveforms>\n";
    }
    Tabs(out, 2);
    AppendFormat(out, "<Hardware Optocoupler1=\"%d\" Optocoupler2=\"%d\" Optocoupler3=\"%d\" Optocoupler4=\"%d\" />\n",
                 int{param.Optocoupler1}, int{param.Optocoupler2}, int{param.Optocoupler3}, int{param.Optocoupler4});
    for (const auto& pHead : param.m_PrintHeaders)
        AppendPrintHeader(out, *pHead);
    // These strings are complete XML elements and go in unescaped, after the heads of the model.
    // IsWellFormed checks the outcome before the file is touched.
    for (const std::string& strElement : param.m_HeadElementsForNextStart) {
        Tabs(out, 2);
        out += strElement;
        out += "\n";
    }
    out += " \t</SystemConfig>\n";
    out += "</PrintController>\n";
    return out;
}

bool IsWellFormed(const std::string& strText)
{
    XMLDocument doc;
    if (doc.Parse(strText.data(), strText.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const XMLElement* pRoot = doc.RootElement();
    // TinyXML-2 parses a text with several top-level elements without an error, so a second one,
    // such as an inserted element that closes its parents early could cause, has to be looked for.
    return pRoot != nullptr && pRoot->NextSiblingElement() == nullptr;
}

int RereadConfigFileUnguarded(CParamData& param, const std::string& strPath,
                              const std::function<int(int nBoardIndex)>& reconfigureBoard)
{
    XMLDocument doc;
    bool bRootNamed = false;
    const XMLElement* pSystem = LoadSystemConfig(param, strPath, doc, bRootNamed);
    if (pSystem == nullptr)
        return 1;
    const XMLElement* pHeadElement = pSystem->FirstChildElement("PrintHeader");
    const bool bAnyHead = pHeadElement != nullptr;
    {
        // The threads see the values from before or after, never a mix.
        platform::LockGuard model(param.m_csModel);
        ReadSystemValues(*pSystem, param);
        for (const auto& pHead : param.m_PrintHeaders) {
            if (pHeadElement == nullptr)
                break;
            ReadHeadSettings(*pHeadElement, *pHead);
            const XMLElement* pBankElement = pHeadElement->FirstChildElement("PrintNozzleBank");
            for (PrintNozzleBank& bank : pHead->Banks) {
                if (pBankElement == nullptr)
                    break;
                ReadBankSettings(*pBankElement, bank);
                pBankElement = pBankElement->NextSiblingElement("PrintNozzleBank");
            }
            pHeadElement = pHeadElement->NextSiblingElement("PrintHeader");
        }
    }
    if (!bRootNamed && !bAnyHead)
        return 1;

    for (int nIndex = 0; nIndex < param.GetPrintHeadCount(); ++nIndex) {
        const int nResult = reconfigureBoard ? reconfigureBoard(nIndex) : 0;
        if (nResult != 0)
            return nResult;
    }
    return 0;
}

}  // namespace

void SetImageLogSwitch(bool bOn) { g_bImageLog.store(bOn); }

bool IsImageLogOn() { return g_bImageLog.load(); }

int ReadConfigFile(CParamData& param, const std::string& strPath)
{
    try {
        return ReadConfigFileUnguarded(param, strPath);
    } catch (...) {
        // Out of memory on a monstrous file: what was read so far stays.
        param.nDeviceStatus = DeviceStatus_NoPrintHead;
        return 1;
    }
}

bool WriteConfigFile(const CParamData& param)
{
    try {
        // No lock is taken here, so the caller must see to it that param does not change during
        // the call.
        const std::string strText = BuildConfigText(param);
        // Checked before the write, so a text that does not parse leaves the existing file as it
        // is.
        if (!IsWellFormed(strText)) {
            printport::PrintLog("WriteConfigFile(): the text is not well-formed, %s is left unchanged.",
                                param.ConfigFilePath.c_str());
            return false;
        }
        // The path is the one ReadConfigFile stored; an empty one counts as a failed write.
        if (param.ConfigFilePath.empty() || !platform::fs::writeFileAtomic(param.ConfigFilePath, strText)) {
            printport::PrintLog("WriteConfigFile(): cannot write %s.", param.ConfigFilePath.c_str());
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

int RereadConfigFile(CParamData& param, const std::string& strLibraryConfigPath,
                     const std::function<int(int nBoardIndex)>& reconfigureBoard)
{
    try {
        platform::LockGuard change(param.m_csChange);
        return RereadConfigFileUnguarded(param, strLibraryConfigPath, reconfigureBoard);
    } catch (...) {
        return 1;
    }
}
