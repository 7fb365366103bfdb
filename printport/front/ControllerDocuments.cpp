/*
 * Turns the host's three documents into settings or into calls on the controller state. Each
 * function parses the text, finds its one element below the root and reads the attributes as
 * lenient numbers. A text that does not parse or lacks that element is no error: the caller gets 0
 * or the default InitDocument. Child elements are handled in order up to the first failure, and
 * what earlier children did stays in effect.
 */
#include "printport/front/ControllerDocuments.h"

#include "printport/config/ConfigFile.h"
#include "printport/config/LenientNumber.h"
#include "printport/config/WaveformFile.h"
#include "printport/config/XmlDocument.h"
#include "printport/link/BoardConfig.h"
#include "printport/link/Maintenance.h"

namespace printport {

namespace {

constexpr int kApplyModeMissing = 1;
constexpr int kWaveformNotLoaded = 2;
// An ApplyMode that reads as any other number skips the WaveForm loop and only writes the
// configuration file.
constexpr int32_t kApplyModeApply = 1;

}  // namespace

InitDocument ReadInitDocument(const char* pDocument) {
    InitDocument result;
    CHostDocument doc;
    if (!doc.Parse(pDocument)) return result;
    const tinyxml2::XMLElement* pConfigFile = doc.RootChild("ConfigFile");
    if (pConfigFile == nullptr) return result;
    result.strConfigPath = AttributeText(*pConfigFile, "DeviceConfigPath");
    const std::string strType = AttributeText(*pConfigFile, "PrintHeadType");
    const int32_t nType = ParseLenientInt(strType.c_str());
    // The range is tested on the signed value, so a negative number cannot wrap into a large type.
    // For example 3 is kept, while 0, 5 and -1 leave the default 0.
    if (nType >= 1 && nType <= 4) result.nPrintHeadType = static_cast<uint32_t>(nType);
    return result;
}

int ApplyWaveformDocument(CParamData& param, const char* pDocument) {
    CHostDocument doc;
    if (!doc.Parse(pDocument)) return 0;
    const tinyxml2::XMLElement* pApply = doc.RootChild("WaveApply");
    if (pApply == nullptr) return 0;
    const std::string strMode = AttributeText(*pApply, "ApplyMode");
    // Returns before WriteConfigFile, so without an ApplyMode the file stays untouched.
    if (strMode.empty()) return kApplyModeMissing;

    int nResult = 0;
    if (ParseLenientInt(strMode.c_str()) == kApplyModeApply) {
        const ReconfigureBoardFn reconfigure = ReconfigureBoardOf(param);
        CChildCursor cursor(pApply);
        while (const tinyxml2::XMLElement* pWave = cursor.FindChild("WaveForm")) {
            Waveform tmpl;
            tmpl.WaveformFile = AttributeText(*pWave, "FilePath");
            tmpl.ColorPane = ParseLenientInt(AttributeText(*pWave, "Color").c_str());
            const AddWaveformResult added = AddWaveformFile(param, tmpl, false);
            if (added.pWaveform == nullptr) {
                nResult = kWaveformNotLoaded;
                // Leaves the loop instead of returning, so that WriteConfigFile below still runs
                // and stores what earlier WaveForm elements changed.
                break;
            }
            nResult = ApplyWaveformToColorPane(param, tmpl.ColorPane, *added.pWaveform, reconfigure);
            if (nResult != 0) break;
        }
    }
    WriteConfigFile(param);
    return nResult;
}

int SpitDocument(CParamData& param, const char* pDocument) {
    CHostDocument doc;
    if (!doc.Parse(pDocument)) return 0;
    const tinyxml2::XMLElement* pSpit = doc.RootChild("SpitParam");
    if (pSpit == nullptr) return 0;
    const int32_t nFrequency = ParseLenientInt(AttributeText(*pSpit, "SplitHz").c_str());
    const float fSeconds = ParseLenientFloat(AttributeText(*pSpit, "SpitTime").c_str());
    const int32_t nDrops = SpitDropCount(nFrequency, fSeconds);
    // With a nonzero SpitType the Color attribute picks the target and PrintHead children are not
    // read; with 0 the named heads are used and Color is ignored.
    if (ParseLenientInt(AttributeText(*pSpit, "SpitType").c_str()) != 0)
        return SpitByColourPlane(param, nFrequency, nDrops, ParseLenientInt(AttributeText(*pSpit, "Color").c_str()));

    CChildCursor cursor(pSpit);
    while (const tinyxml2::XMLElement* pHead = cursor.FindChild("PrintHead")) {
        const PrintHeader* pTarget = param.FindPrintHeaderByName(AttributeText(*pHead, "Name"));
        if (pTarget == nullptr) continue;  // a name no head has is skipped
        const int nResult = SpitOneHead(pTarget, nFrequency, nDrops);
        // Stops at the first failure. If the second of three heads returns 1, the first has
        // already had its command, the third gets none, and the result is 1.
        if (nResult != 0) return nResult;
    }
    return 0;
}

}  // namespace printport
