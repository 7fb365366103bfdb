// The parameter document readers on the fuzzer's bytes as a host document,
// with the promises they keep checked after every input: a refused change
// leaves the model as it was, a document produced from the model reads back
// as one well-formed document, and the general document sent back unchanged
// counts as no change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "printport/config/ParamDocuments.h"
#include "printport/config/XmlDocument.h"

namespace {

std::unique_ptr<PrintHeader> Head(const char* pName, std::initializer_list<const char*> banks)
{
    auto pHead = std::make_unique<PrintHeader>();
    pHead->Name = pName;
    pHead->Ydpi = 300;
    pHead->m_NetParam = {"127.0.0.1", 9001, "127.0.0.11", 8000};
    for (const char* pBank : banks) {
        PrintNozzleBank bank;
        bank.Name = pBank;
        bank.IsEnable = true;
        bank.DrivePowerVoltage = 22.0f;
        pHead->Banks.push_back(bank);
    }
    return pHead;
}

void Check(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

bool SameGeneral(const CParamData& a, const CParamData& b)
{
    return a.EncoderResolution == b.EncoderResolution && a.Optocoupler1 == b.Optocoupler1 &&
           a.Optocoupler2 == b.Optocoupler2 && a.PrintType == b.PrintType && a.PrintInterval == b.PrintInterval &&
           a.TriggerInterval == b.TriggerInterval;
}

bool SameHead(const PrintHeader& a, const PrintHeader& b)
{
    if (a.Banks.size() != b.Banks.size())
        return false;
    for (size_t i = 0; i < a.Banks.size(); ++i)
        if (a.Banks[i].IsEnable != b.Banks[i].IsEnable || a.Banks[i].XLocalMMTarget != b.Banks[i].XLocalMMTarget ||
            a.Banks[i].DrivePowerVoltage != b.Banks[i].DrivePowerVoltage)
            return false;
    return a.HeaterTemperature == b.HeaterTemperature && a.HeaterEnable == b.HeaterEnable &&
           a.IsEnable == b.IsEnable && a.XMMTotalTarget == b.XMMTotalTarget &&
           a.XInvertDirection == b.XInvertDirection && a.XMirrorSwathe == b.XMirrorSwathe &&
           a.bNeedOutputPageStartSignal == b.bNeedOutputPageStartSignal && a.YPixelTotalTarget == b.YPixelTotalTarget &&
           a.YDisableCountL == b.YDisableCountL && a.YDisableCountR == b.YDisableCountR &&
           a.DecelerateJobNum == b.DecelerateJobNum && a.FirstOutputSignalOutputMode == b.FirstOutputSignalOutputMode;
}

// A produced document reads back as one well-formed element (or is refused as too long).
void CheckReadsBack(const std::optional<std::string>& document)
{
    CHostDocument doc;
    Check(!document || doc.Parse(document->c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string strDocument(reinterpret_cast<const char*>(data), size);  // cut at the first zero below

    CParamData param;  // no ConfigFilePath: the writes are built and checked, then refused; nothing touches a file
    param.EncoderResolution = 21167;
    param.PrintInterval = 10.0f;
    param.m_PrintHeaders.push_back(Head("K1", {"A", "B", "C"}));
    param.m_PrintHeaders.push_back(Head("\xC5\xE7\xCD\xB7 <&\">", {"A"}));
    // Odd sizes have a board refuse: the second one or, every other time, the first.
    const bool bRefuse = (size & 1) != 0;
    const int nRefusing = static_cast<int>((size >> 1) & 1) ^ 1;
    int nCalls = 0;
    const ReconfigureBoardFn reconfigure = [&](int nIndex) {
        ++nCalls;
        return bRefuse && nIndex == nRefusing ? 11 : 0;
    };

    CParamData before;
    before.EncoderResolution = param.EncoderResolution;
    before.PrintInterval = param.PrintInterval;
    const int nGeneral = SetGeneralParam(param, strDocument.c_str(), reconfigure);
    Check(nGeneral == 0 || nGeneral == 11);
    if (nGeneral != 0)
        Check(SameGeneral(param, before));

    PrintHeader snapshots[2];
    for (size_t i = 0; i < 2; ++i)
        CParamData::CopyPrintHeaderSettings(*param.m_PrintHeaders[i], snapshots[i], CParamData::BankCopyMode::Append);
    const int nHead = SetHeadParam(param, strDocument.c_str(), reconfigure);
    Check(nHead == 0 || nHead == 10 || nHead == 11);
    if (nHead == 11)
        for (size_t i = 0; i < 2; ++i)
            Check(SameHead(*param.m_PrintHeaders[i], snapshots[i]));

    const std::optional<std::string> general = BuildGeneralParamDocument(param);
    CheckReadsBack(general);
    CheckReadsBack(BuildPrintHeadListDocument(param));
    for (const auto& pHead : param.m_PrintHeaders)
        CheckReadsBack(BuildPrintHeadParamDocument(*pHead));

    // Without an encoder resolution one pulse is 0 mm: a distance that six decimals do not
    // hold exactly counts as changed on every round trip.
    nCalls = 0;
    Check(SetGeneralParam(param, general->c_str(), reconfigure) == 0 && (nCalls == 0 || param.EncoderResolution == 0));
    return 0;
}
