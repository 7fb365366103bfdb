/*
 * Checks the XML documents through which a caller reads and changes the print parameters. The get
 * functions render the model into a caller's buffer; the set functions parse a document, change
 * the model, hand the affected board indices to a callback and save the configuration file. A
 * helper model records those callback calls and lets a test choose the answer, so that accepted
 * and refused changes can both be followed. Of the results, 0 also covers documents that change
 * nothing, 1 is an unknown head in a get call, 10 is an unusable buffer, an oversized element or
 * missing head input, and a refusing board's own code is passed on.
 */
#include "printport/config/ParamDocuments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/fs.h"
#include "printport/config/ConfigFile.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

struct BankSpec {
    const char* pName;
    bool bEnable;
    float fXLocal;
    float fVoltage;
};

// A head with the values every document shows; the banks as given.
std::unique_ptr<PrintHeader> MakeHead(const std::string& strName, int8_t nColor, std::vector<BankSpec> banks)
{
    auto pHead = std::make_unique<PrintHeader>();
    pHead->Name = strName;
    pHead->ColorPane = nColor;
    // The second value is the local port, shown in the head document as PMBPort, and the third is
    // shown as HIBName. The first and the last do not appear in that document.
    pHead->m_NetParam = {"127.0.0.1", 6001, "192.168.1.20", 5000};
    pHead->Ydpi = 600;
    for (const BankSpec& b : banks) {
        PrintNozzleBank bank;
        bank.Name = b.pName;
        bank.IsEnable = b.bEnable;
        bank.XLocalMMTarget = b.fXLocal;
        bank.DrivePowerVoltage = b.fVoltage;
        pHead->Banks.push_back(bank);
    }
    return pHead;
}

// A model whose configuration file lives in a private folder.
struct Model {
    // Declared first, so it is constructed before the path is taken from it and destroyed after
    // the other members.
    TempDir dir;
    CParamData param;
    std::vector<int> configured;  // board indices handed to the reconfiguration, in order
    // Accepts each board unless a test replaces it.
    std::function<int(int)> answer = [](int) { return 0; };

    // The starting values differ from those the tests send, so both a change and its undoing can
    // be seen. The resolution is in nanometres.
    Model()
    {
        param.ConfigFilePath = dir.file("PrintParam_G5.xml");
        param.EncoderResolution = 10583;
        param.PrintType = 1;
        param.PrintInterval = 12.5f;
        param.TriggerInterval = 3.0f;
    }
    // The callable holds a pointer to this model, so the model must stay in place and outlive it.
    // The index is recorded before the answer is given, so refused calls are listed too, and a
    // later change of answer takes effect even for a callable already handed out.
    ReconfigureBoardFn Reconfigure()
    {
        return [this](int nIndex) {
            configured.push_back(nIndex);
            return answer(nIndex);
        };
    }
    // Tells only that the file exists, so a second save cannot be told from the first.
    bool FileWritten() const { return platform::fs::exists(param.ConfigFilePath); }
    std::string File() const { return testsupport::readText(param.ConfigFilePath); }
};

// The buffer starts zeroed and the check does not stop the test, so a failed get yields an empty
// string rather than garbage.
std::string GeneralDocument(const CParamData& param)
{
    char sz[4096] = {};
    EXPECT_EQ(GetGeneralParam(param, sz, sizeof sz), 0);
    return sz;
}

std::string HeadDocument(const CParamData& param, const char* pName)
{
    char sz[8192] = {};
    EXPECT_EQ(GetPrintHeadParam(param, pName, sz, sizeof sz), 0);
    return sz;
}

// The part that does not depend on the model. It is a std::string so that the + chains built on it
// also accept plain character pointers.
const std::string kGeneralHead = "<PrintController><SystemParam>"
                                 "<EncoderSource Value=\"2\" HaveMaster=\"True\" Reset=\"False\"/>";

// --- the texts ---

TEST(ParamDocumentText, GeneralDocumentFollowsTheHardwareValues)
{
    struct Case {
        uint16_t nResolution;
        uint8_t nOpto1;
        uint8_t nOpto2;
        const char* pResolution;
        const char* pInvert;  // "" when left out
        const char* pEdge;
    };
    // The resolution is held in nanometres and shown in micrometres: 10583 becomes 10.583000. For
    // the first optocoupler 1 gives False and 2 gives True; for the second 1 gives edge 1 and 2
    // gives edge 0. With other values, here 0, 3 and 7, the element is left out.
    const Case cases[] = {
        {600, 0, 0, "0.600000", "", ""},
        {10583, 1, 1, "10.583000", "<EncoderInvert Value=\"False\" Reset=\"False\"/>",
         "<PrintGoSignalEdge Value=\"1\" Reset=\"False\"/>"},
        {65535, 2, 2, "65.535000", "<EncoderInvert Value=\"True\" Reset=\"False\"/>",
         "<PrintGoSignalEdge Value=\"0\" Reset=\"False\"/>"},
        {0, 3, 7, "0.000000", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pResolution);
        CParamData param;
        param.EncoderResolution = c.nResolution;
        param.Optocoupler1 = c.nOpto1;
        param.Optocoupler2 = c.nOpto2;
        param.PrintType = -2;
        param.PrintInterval = 12.5f;
        param.TriggerInterval = 0.1f;
        // The document shows 1000 whatever is stored here, so 5000 proves that the field is not
        // rendered.
        param.InternalEncoderFrequencyHz = 5000;
        EXPECT_EQ(GeneralDocument(param),
                  kGeneralHead + "<EncoderResolution Value=\"" + c.pResolution + "\" Reset=\"False\"/>" +
                      "<EncoderSignalPhase Value=\"2\" Reset=\"False\"/>"
                      "<EncoderSignalEdge Value=\"2\" Reset=\"False\"/>" +
                      c.pInvert + "<InternalEncoderFrequency Value=\"1000\" Reset=\"False\"/>" +
                      "<PrintGoSource Value=\"4\" Reset=\"False\"/>" + c.pEdge +
                      "<PrintMothed Value=\"-2\" Reset=\"False\"/>"
                      "<PrintInterval Value=\"12.500000\" Reset=\"False\"/>"
                      "<ProtectDistance Value=\"0.100000\" Reset=\"False\"/>"
                      "</SystemParam></PrintController>");
    }
}

TEST(ParamDocumentText, HeadListAndHeadParameters)
{
    CParamData param;
    param.m_PrintHeaders.push_back(MakeHead("K1", 3, {{"A", true, 0.5503f, 21.5f}, {"B", false, 11.811f, 12.7f}}));
    param.m_PrintHeaders.push_back(MakeHead("All", -1, {}));
    PrintHeader& k1 = *param.m_PrintHeaders[0];
    k1.IsEnable = true;
    k1.HeaterEnable = true;
    // The two disable counts are signed, and a negative one is shown with its sign.
    k1.YDisableCountL = 3;
    k1.YDisableCountR = -4;
    k1.XInvertDirection = true;
    k1.XMMTotalTarget = 100.0f;
    // Temperatures are shown with one decimal, so 45.27 appears as 45.3, while the distances carry
    // six.
    k1.HeaterTemperature = 45.27f;
    k1.YPixelTotalTarget = 128;
    k1.YStep = 2;
    param.m_PrintHeaders[1]->bNeedOutputPageStartSignal = true;
    param.m_PrintHeaders[1]->XMirrorSwathe = true;

    char sz[2048] = {};
    ASSERT_EQ(GetPrintHeadList(param, sz, sizeof sz), 0);
    // The comparison is exact, so the blanks around the closing bracket of a head element belong
    // to the expected text, as does the element order.
    EXPECT_STREQ(sz,
                 "<PrintController><HeadList>"
                 "<PhysicalPrintHead Name=\"K1\" ColourPlane=\"3\" Enable=\"True\" HeaterEnable=\"True\" "
                 "DisableNozzleCountLeft=\"3\" DisableNozzleCountRight=\"-4\" bNeedOutputPageStartSignal=\"False\" > "
                 "<PrintHeadBank Name=\"A\" /><PrintHeadBank Name=\"B\" /></PhysicalPrintHead>"
                 "<PhysicalPrintHead Name=\"All\" ColourPlane=\"-1\" Enable=\"False\" HeaterEnable=\"False\" "
                 "DisableNozzleCountLeft=\"0\" DisableNozzleCountRight=\"0\" bNeedOutputPageStartSignal=\"True\" > "
                 "</PhysicalPrintHead></HeadList></PrintController>");

    // Some attributes are derived. YResolution is 1200 from 600 dpi and a YStep of 2, and
    // XRotaionAngle is 1 because XInvertDirection is set. The head's XMMTotalTarget appears as
    // XLocalMMTarget, the name the banks use for their own distance.
    EXPECT_EQ(HeadDocument(param, "K1"),
              "<PrintController><PhysicalPrintHeadParam HIBName=\"192.168.1.20\" PMBPort=\"6001\" "
              "MirrorSwathe=\"False\" HeatersOnNow=\"True\" HighBoardTemperature=\"50\" "
              "HighPrintHeadTemperature=\"65\" HeaterEnable=\"True\" bNeedOutputPageStartSignal=\"False\" "
              "TargetTemperature=\"45.3\" HeadName=\"K1\" IsEnabled=\"True\" ColourPlane=\"3\" "
              "XLocalMMTarget=\"100.000000\" XInvertDirection=\"True\" XMirrorSwathe=\"False\" XRotaionAngle=\"1\" "
              "XPixelOffset=\"0\" YResolution=\"1200\" YTotalPixelTarget=\"128\" DisableNozzleCountLeft=\"3\" "
              "DisableNozzleCountRight=\"-4\" >"
              "<PrintNozzleBank BankName=\"A\"  BankIsEnabled=\"True\" XLocalMMTarget=\"0.550300\" Voltage=\"21.5\" />"
              "<PrintNozzleBank BankName=\"B\"  BankIsEnabled=\"False\" XLocalMMTarget=\"11.811000\" Voltage=\"12.7\" />"
              "</PhysicalPrintHeadParam></PrintController>");
    // HeatersOnNow stays True although this head's heater is off, and MirrorSwathe stays False
    // although XMirrorSwathe is set: neither follows the field its name suggests.
    EXPECT_EQ(HeadDocument(param, "All"),
              "<PrintController><PhysicalPrintHeadParam HIBName=\"192.168.1.20\" PMBPort=\"6001\" "
              "MirrorSwathe=\"False\" HeatersOnNow=\"True\" HighBoardTemperature=\"50\" "
              "HighPrintHeadTemperature=\"65\" HeaterEnable=\"False\" bNeedOutputPageStartSignal=\"True\" "
              "TargetTemperature=\"0.0\" HeadName=\"All\" IsEnabled=\"False\" ColourPlane=\"-1\" "
              "XLocalMMTarget=\"0.000000\" XInvertDirection=\"False\" XMirrorSwathe=\"True\" XRotaionAngle=\"0\" "
              "XPixelOffset=\"0\" YResolution=\"600\" YTotalPixelTarget=\"0\" DisableNozzleCountLeft=\"0\" "
              "DisableNozzleCountRight=\"0\" ></PhysicalPrintHeadParam></PrintController>");

    // A model without heads is no error; the list element is simply empty.
    CParamData empty;
    ASSERT_EQ(GetPrintHeadList(empty, sz, sizeof sz), 0);
    EXPECT_STREQ(sz, "<PrintController><HeadList></HeadList></PrintController>");
}

TEST(ParamDocumentText, NamesAreEscapedAndGbkKept)
{
    CParamData param;
    // "喷头" in GBK, and the XML specials.
    param.m_PrintHeaders.push_back(MakeHead("\xC5\xE7\xCD\xB7 <\"&>", 0, {{"a\"b", true, 0, 0}}));
    char sz[2048] = {};
    ASSERT_EQ(GetPrintHeadList(param, sz, sizeof sz), 0);
    // The GBK bytes pass through unchanged and only the markup characters become entities. A GBK
    // trail byte is 0x40 or higher, so it can never equal one of those characters.
    EXPECT_NE(std::string(sz).find("Name=\"\xC5\xE7\xCD\xB7 &lt;&quot;&amp;&gt;\""), std::string::npos) << sz;
    EXPECT_NE(std::string(sz).find("<PrintHeadBank Name=\"a&quot;b\" />"), std::string::npos) << sz;
    // The lookup takes the name as stored, not in its escaped form.
    EXPECT_EQ(GetPrintHeadParam(param, "\xC5\xE7\xCD\xB7 <\"&>", sz, sizeof sz), 0);
}

// --- the buffer rule and the element limit ---

TEST(ParamDocumentBuffer, CopiedOnlyWhenShorterThanTheBuffer)
{
    CParamData param;
    param.m_PrintHeaders.push_back(MakeHead("H", 0, {{"A", true, 0, 0}}));
    // Gives the three get functions one signature, so that the same size cases run against each.
    // The expected text comes from the matching build function, which has no buffer to fit.
    struct Getter {
        const char* pName;
        std::string document;
        std::function<int(char*, int)> get;
    };
    const Getter getters[] = {
        {"general", *BuildGeneralParamDocument(param), [&](char* p, int n) { return GetGeneralParam(param, p, n); }},
        {"head list", *BuildPrintHeadListDocument(param), [&](char* p, int n) { return GetPrintHeadList(param, p, n); }},
        {"head", *BuildPrintHeadParamDocument(*param.m_PrintHeaders[0]),
         [&](char* p, int n) { return GetPrintHeadParam(param, "H", p, n); }},
    };
    struct Case {
        const char* pName;
        bool bBuffer;
        int nExtra;  // size minus the document length
        int nResult;
    };
    // The length must be less than the size, because the closing zero needs a place. For a
    // document of 100 characters a size of 101 works, while 100 and 99 give 10.
    const Case cases[] = {
        {"room for the zero", true, 1, 0}, {"exactly the length", true, 0, 10}, {"one short", true, -1, 10},
        {"null buffer", false, 100, 10},
    };
    for (const Getter& g : getters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(g.pName) + ", " + c.pName);
            // The memory is 16 bytes longer than the document whatever size is claimed, so a write
            // past the claimed size lands on a '#' and is noticed instead of corrupting the test.
            std::vector<char> buffer(g.document.size() + 16, '#');
            const int nSize = static_cast<int>(g.document.size()) + c.nExtra;
            ASSERT_EQ(g.get(c.bBuffer ? buffer.data() : nullptr, nSize), c.nResult);
            // On success the document, one zero and 15 untouched bytes fill the buffer exactly. On
            // failure not a single byte may change, so a caller never sees a partial document.
            const std::string strExpected =
                c.nResult == 0 ? g.document + '\0' + std::string(15, '#') : std::string(buffer.size(), '#');
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), strExpected);
        }
        char sz[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(g.get(sz, 0), 10);
        // A negative size must not be turned into a huge unsigned one.
        EXPECT_EQ(g.get(sz, -5), 10);
        EXPECT_EQ(sz[0], '#');
    }
    char sz[16];
    EXPECT_EQ(GetPrintHeadParam(param, "h", sz, sizeof sz), 1) << "names compare exactly";
    EXPECT_EQ(GetPrintHeadParam(param, nullptr, sz, sizeof sz), 1);
    EXPECT_EQ(GetPrintHeadParam(param, "nobody", nullptr, 0), 1) << "the head is looked for first";
}

TEST(ParamDocumentBuffer, AnElementBeyondTheLimitIsRefusedNotCut)
{
    // <PrintHeadBank Name="..." /> is 25 characters around the name.
    const std::string strAtLimit(kDocumentElementLimit - 25, 'n');
    CParamData param;
    param.m_PrintHeaders.push_back(MakeHead("H", 0, {{strAtLimit.c_str(), true, 0, 0}}));
    // Large enough for the whole document, so a result of 10 further down can come only from the
    // element limit and not from the buffer rule.
    std::vector<char> buffer(1 << 16, '#');
    EXPECT_EQ(GetPrintHeadList(param, buffer.data(), static_cast<int>(buffer.size())), 0);

    // One character more makes the element one longer than the limit. The buffer is refilled
    // because the successful call above left its document there.
    param.m_PrintHeaders[0]->Banks[0].Name += "n";
    std::fill(buffer.begin(), buffer.end(), '#');
    EXPECT_EQ(GetPrintHeadList(param, buffer.data(), static_cast<int>(buffer.size())), 10);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(GetPrintHeadParam(param, "H", buffer.data(), static_cast<int>(buffer.size())), 10);

    // Escaping counts: one '&' is five characters in the element.
    param.m_PrintHeaders[0]->Banks[0].Name = strAtLimit.substr(5) + "&";
    // Five characters were dropped and the added '&' takes five as an entity, so the element is
    // exactly at the limit again. The second '&' below puts it five over.
    EXPECT_EQ(GetPrintHeadList(param, buffer.data(), static_cast<int>(buffer.size())), 0);
    param.m_PrintHeaders[0]->Banks[0].Name += "&";
    EXPECT_EQ(GetPrintHeadList(param, buffer.data(), static_cast<int>(buffer.size())), 10);
}

// --- setting the general parameters ---

std::string GeneralDocumentWith(const std::string& strChildren, const std::string& strRoot = "Any")
{
    // The root's name does not matter to the set functions, which is why the default is not the
    // one the get functions write.
    return "<" + strRoot + "><SystemParam>" + strChildren + "</SystemParam></" + strRoot + ">";
}

TEST(SetGeneralParam, AnUnchangedDocumentSendsAndWritesNothing)
{
    for (const uint16_t nResolution : {uint16_t{600}, uint16_t{251}, uint16_t{10583}, uint16_t{65535}}) {
        SCOPED_TRACE(nResolution);
        Model m;
        m.param.EncoderResolution = nResolution;
        m.param.Optocoupler1 = 2;
        m.param.Optocoupler2 = 1;
        // Printing with six decimals loses the last digits, so the value read back may differ
        // slightly. That is far less than one encoder pulse, even the 0.000251 mm of the finest
        // resolution here, and does not count as a change.
        m.param.PrintInterval = 12.3456789f;
        // Without a head there would be no board to configure, and the check for an empty call
        // list would prove nothing.
        m.param.m_PrintHeaders.push_back(MakeHead("H", 0, {}));
        EXPECT_EQ(SetGeneralParam(m.param, GeneralDocument(m.param).c_str(), m.Reconfigure()), 0);
        EXPECT_TRUE(m.configured.empty());
        EXPECT_FALSE(m.FileWritten());
        EXPECT_EQ(m.param.EncoderResolution, nResolution);
    }
}

TEST(SetGeneralParam, EveryEncoderResolutionSurvivesItsDocument)
{
    // 0.251 um is 250.99998 nm in single precision: truncating would lose a nanometre.
    // One state for all values (a state holds system objects, slow to make under Wine).
    CParamData param;
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and the loop would
    // never end.
    for (int n = 0; n <= 65535; ++n) {
        param.EncoderResolution = static_cast<uint16_t>(n);
        const std::string doc = *BuildGeneralParamDocument(param);
        // 26 is the length of the searched text, so the position is that of the first digit;
        // strtof then stops at the closing quote.
        const size_t at = doc.find("<EncoderResolution Value=\"") + 26;
        const float fMicrometres = std::strtof(doc.c_str() + at, nullptr);
        ASSERT_EQ(EncoderResolutionFromMicrometres(fMicrometres), n) << doc.substr(at, 12);
    }
    // 65.536 is 65536 nm, one more than 16 bits can hold, and wraps to 0 instead of being clamped
    // or refused.
    EXPECT_EQ(EncoderResolutionFromMicrometres(65.536f), 0) << "low 16 bits";
    EXPECT_EQ(EncoderResolutionFromMicrometres(0.2514f), 251);
}

TEST(SetGeneralParam, ValuesAndTheSearchOrder)
{
    struct Case {
        const char* pName;
        std::string children;
        std::function<void(const CParamData&)> check;
    };
    // The children are looked up in the order in which the get function writes them, and each
    // search goes on behind the last element found. A missing element does not move that position,
    // so documents may leave elements out but may not reorder them. Each case starts from the
    // helper model: resolution 10583, print type 1, both optocouplers 0.
    const std::vector<Case> cases = {
        {"each value",
         "<EncoderSource Value=\"9\"/><EncoderResolution Value=\"21.167\"/><EncoderSignalPhase Value=\"9\"/>"
         "<EncoderSignalEdge Value=\"9\"/><EncoderInvert Value=\"True\"/><InternalEncoderFrequency Value=\"77\"/>"
         "<PrintGoSource Value=\"9\"/><PrintGoSignalEdge Value=\"0\"/><PrintMothed Value=\"0\"/>"
         "<PrintInterval Value=\"5.25\"/><ProtectDistance Value=\"1.5\"/>",
         [](const CParamData& p) {
             EXPECT_EQ(p.EncoderResolution, 21167);
             // True is stored as 2, and edge 0 in the next check as 2 as well: the same coding the
             // get function reads back.
             EXPECT_EQ(p.Optocoupler1, 2);
             EXPECT_EQ(p.Optocoupler2, 2);
             EXPECT_EQ(p.PrintType, 0);
             EXPECT_EQ(p.PrintInterval, 5.25f);
             EXPECT_EQ(p.TriggerInterval, 1.5f);
             EXPECT_EQ(p.InternalEncoderFrequencyHz, 0) << "read and ignored";
         }},
        {"an element before one already found is not seen",
         "<PrintMothed Value=\"7\"/><EncoderResolution Value=\"5.0\"/>",
         [](const CParamData& p) {
             EXPECT_EQ(p.EncoderResolution, 5000);
             // The search already stood behind EncoderResolution, so the earlier PrintMothed was
             // missed and the starting value stays.
             EXPECT_EQ(p.PrintType, 1);
         }},
        {"an ignored element moves the search too",
         "<EncoderResolution Value=\"5.0\"/><EncoderSource Value=\"2\"/><PrintMothed Value=\"3\"/>",
         [](const CParamData& p) {
             // EncoderSource is searched first although its value is not used. Finding it puts the
             // position behind the resolution, which then keeps its old value.
             EXPECT_EQ(p.EncoderResolution, 10583);
             EXPECT_EQ(p.PrintType, 3);
         }},
        {"a second element of a name is not seen", "<PrintMothed Value=\"4\"/><PrintMothed Value=\"5\"/>",
         [](const CParamData& p) { EXPECT_EQ(p.PrintType, 4); }},
        {"only the exact True inverts", "<EncoderInvert Value=\"true\"/><PrintGoSignalEdge Value=\"1\"/>",
         [](const CParamData& p) {
             // Text other than the exact True is stored as 1, not left alone: the field started at
             // 0.
             EXPECT_EQ(p.Optocoupler1, 1);
             EXPECT_EQ(p.Optocoupler2, 1);
         }},
        {"another edge leaves it; text that is no number is 0",
         "<EncoderInvert/><PrintGoSignalEdge Value=\"5\"/><PrintMothed Value=\"x\"/><PrintInterval Value=\"mm\"/>",
         [](const CParamData& p) {
             // An element without a Value still counts as present and not inverted, whereas an
             // edge other than 0 or 1 changes nothing.
             EXPECT_EQ(p.Optocoupler1, 1);
             EXPECT_EQ(p.Optocoupler2, 0);
             EXPECT_EQ(p.PrintType, 0);
             EXPECT_EQ(p.PrintInterval, 0.0f);
         }},
        {"elements nested deeper are not children", "<X><PrintMothed Value=\"9\"/></X>",
         [](const CParamData& p) { EXPECT_EQ(p.PrintType, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        Model m;
        m.param.m_PrintHeaders.push_back(MakeHead("H", 0, {}));
        EXPECT_EQ(SetGeneralParam(m.param, GeneralDocumentWith(c.children).c_str(), m.Reconfigure()), 0);
        c.check(m.param);
    }
}

TEST(SetGeneralParam, DistancesChangeBeyondOneEncoderPulse)
{
    // One pulse of 10583 nm is 0.010583 mm.
    struct Case {
        const char* pInterval;
        bool bChange;
    };
    // Around the stored 12.5 the limits are 12.489417 and 12.510583. So 12.51 and 12.4896 lie
    // inside and are ignored, while 12.511 and 12.4894 lie outside and are taken.
    const Case cases[] = {{"12.51", false}, {"12.4896", false}, {"12.511", true}, {"12.4894", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pInterval);
        Model m;
        m.param.m_PrintHeaders.push_back(MakeHead("H", 0, {}));
        m.param.m_PrintHeaders.push_back(MakeHead("I", 0, {}));
        const std::string docPrint = GeneralDocumentWith(std::string("<PrintInterval Value=\"") + c.pInterval + "\"/>");
        EXPECT_EQ(SetGeneralParam(m.param, docPrint.c_str(), m.Reconfigure()), 0);
        // A general change concerns each head, so both boards are configured, in index order. An
        // ignored difference reaches neither a board nor the file.
        EXPECT_EQ(m.configured, c.bChange ? std::vector<int>({0, 1}) : std::vector<int>());
        EXPECT_EQ(m.FileWritten(), c.bChange);
    }
}

TEST(SetGeneralParam, ARefusedChangeIsUndone)
{
    Model m;
    for (const char* pName : {"H0", "H1", "H2"})
        m.param.m_PrintHeaders.push_back(MakeHead(pName, 0, {}));
    // The document below asks for the opposite of both values, 2 and 1, so that a forgotten
    // restore of either one would show.
    m.param.Optocoupler1 = 1;
    m.param.Optocoupler2 = 2;
    // The middle one of three boards refuses: one board has already taken the change, and one must
    // never be asked.
    m.answer = [](int nIndex) { return nIndex == 1 ? 11 : 0; };
    const std::string doc = GeneralDocumentWith(
        "<EncoderResolution Value=\"5\"/><EncoderInvert Value=\"True\"/><PrintGoSignalEdge Value=\"1\"/>"
        "<PrintMothed Value=\"0\"/><PrintInterval Value=\"40\"/><ProtectDistance Value=\"9\"/>");
    // The code of the refusing board is handed through to the caller unchanged.
    EXPECT_EQ(SetGeneralParam(m.param, doc.c_str(), m.Reconfigure()), 11);
    EXPECT_EQ(m.param.EncoderResolution, 10583);
    EXPECT_EQ(m.param.Optocoupler1, 1);
    EXPECT_EQ(m.param.Optocoupler2, 2);
    EXPECT_EQ(m.param.PrintType, 1);
    EXPECT_EQ(m.param.PrintInterval, 12.5f);
    EXPECT_EQ(m.param.TriggerInterval, 3.0f);
    EXPECT_FALSE(m.FileWritten());
    EXPECT_EQ(m.configured, (std::vector<int>{0, 1, 0})) << "board 0 took the change and gets the old values back";

    // A change of PrintMothed alone, refused by the first board, leaves the rest as it was too.
    m.configured.clear();
    m.answer = [](int) { return -1; };
    EXPECT_EQ(SetGeneralParam(m.param, GeneralDocumentWith("<PrintMothed Value=\"0\"/>").c_str(), m.Reconfigure()), -1);
    EXPECT_EQ(m.param.PrintType, 1);
    // No board had accepted before the refusal, so none needs the old values again.
    EXPECT_EQ(m.configured, std::vector<int>{0});
}

TEST(SetGeneralParam, AnAcceptedChangeIsWritten)
{
    Model m;
    m.param.m_PrintHeaders.push_back(MakeHead("H", 0, {}));
    EXPECT_EQ(SetGeneralParam(m.param, GeneralDocumentWith("<PrintMothed Value=\"0\"/>").c_str(), m.Reconfigure()), 0);
    EXPECT_EQ(m.configured, std::vector<int>{0});
    ASSERT_TRUE(m.FileWritten());
    // PrintMothed in the document is PrintType in the file. The blanks on both sides make sure
    // that a whole attribute is matched.
    EXPECT_NE(m.File().find(" PrintType=\"0\" "), std::string::npos);
}

// --- setting the parameters of one head ---

std::string HeadDocumentWith(const std::string& strAttributes, const std::string& strBanks = "")
{
    return "<R><PhysicalPrintHeadParam " + strAttributes + ">" + strBanks + "</PhysicalPrintHeadParam></R>";
}

// The head under test is the second one, so a configured index of 1 shows that the matching board
// was picked rather than the first. The other head also has a bank "A", which reveals a change
// that goes to the wrong head.
struct HeadModel : Model {
    HeadModel()
    {
        param.m_PrintHeaders.push_back(MakeHead("Other", 0, {{"A", true, 1.0f, 20.0f}}));
        param.m_PrintHeaders.push_back(
            MakeHead("K", 0, {{"A", true, 1.0f, 20.0f}, {"B", true, 2.0f, 20.0f}, {"C", false, 3.0f, 20.0f}}));
    }
    PrintHeader& K() { return *param.m_PrintHeaders[1]; }
    PrintNozzleBank& Bank(size_t i) { return K().Banks[i]; }
};

TEST(SetHeadParam, AttributesAndBanks)
{
    HeadModel m;
    // Both flags start opposite to their expected end or to the value first sent, so the outcome
    // comes from the document: the inversion is switched on by one attribute and off again by the
    // next.
    m.K().XInvertDirection = false;
    m.K().HeaterEnable = true;
    const std::string doc = HeadDocumentWith(
        "HeadName=\"K\" PMBPort=\"1\" TargetTemperature=\"42.5\" HeaterEnable=\"true\" IsEnabled=\"True\" "
        "bNeedOutputPageStartSignal=\"True\" XMirrorSwathe=\"True\" XLocalMMTarget=\"150.25\" "
        "XInvertDirection=\"True\" XRotaionAngle=\"0\" YTotalPixelTarget=\"-8\" DisableNozzleCountLeft=\"5\" "
        "DisableNozzleCountRight=\"6\" DecelerateJobNum=\"7\" FirstOutputSignalOutputMode=\"258\" YResolution=\"1\"",
        "<PrintNozzleBank BankName=\"A\" BankIsEnabled=\"False\" XLocalMMTarget=\"1.0009\" Voltage=\"22.5\"/>"
        "<PrintNozzleBank BankName=\"X\" BankIsEnabled=\"False\" Voltage=\"1\"/>"
        "<Other/>"
        "<PrintNozzleBank BankName=\"C\" BankIsEnabled=\"True\" XLocalMMTarget=\"3.0011\" Voltage=\"\"/>");
    EXPECT_EQ(SetHeadParam(m.param, doc.c_str(), m.Reconfigure()), 0);
    // Several changes in one document still lead to a single configuration of that board.
    EXPECT_EQ(m.configured, std::vector<int>{1});
    const PrintHeader& k = m.K();
    EXPECT_EQ(k.HeaterTemperature, 42.5f);
    EXPECT_FALSE(k.HeaterEnable) << "only the exact True sets a flag";
    EXPECT_TRUE(k.IsEnable);
    EXPECT_TRUE(k.bNeedOutputPageStartSignal);
    EXPECT_TRUE(k.XMirrorSwathe);
    // On the head XLocalMMTarget sets the total distance; the bank attribute of the same name sets
    // the bank's own.
    EXPECT_EQ(k.XMMTotalTarget, 150.25f);
    EXPECT_FALSE(k.XInvertDirection) << "XRotaionAngle comes after XInvertDirection";
    EXPECT_EQ(k.YPixelTotalTarget, -8);
    EXPECT_EQ(k.YDisableCountL, 5);
    EXPECT_EQ(k.YDisableCountR, 6);
    EXPECT_EQ(k.DecelerateJobNum, 7);
    // The value is cut to 8 bits: 258 is 256 + 2, so 2 remains.
    EXPECT_EQ(k.FirstOutputSignalOutputMode, 2);
    // YResolution and PMBPort are written by the get function but ignored here, so sending a
    // document back cannot change the resolution or the port.
    EXPECT_EQ(k.Ydpi, 600);
    EXPECT_EQ(k.m_NetParam.LocalPort, 6001);
    EXPECT_FALSE(m.Bank(0).IsEnable);
    EXPECT_EQ(m.Bank(0).XLocalMMTarget, 1.0f) << "0.0009 is within the tolerance";
    EXPECT_EQ(m.Bank(0).DrivePowerVoltage, 22.5f);
    EXPECT_TRUE(m.Bank(1).IsEnable) << "X names no bank; B is not in the document";
    EXPECT_TRUE(m.Bank(2).IsEnable);
    // A difference of 0.0011 is beyond the tolerance and is applied, while the 0.0009 of bank "A"
    // was not.
    EXPECT_EQ(m.Bank(2).XLocalMMTarget, 3.0011f);
    EXPECT_EQ(m.Bank(2).DrivePowerVoltage, 20.0f) << "an empty attribute is not applied";
    EXPECT_EQ(m.param.m_PrintHeaders[0]->Banks[0].IsEnable, true) << "the other head is untouched";
    ASSERT_TRUE(m.FileWritten());
    EXPECT_NE(m.File().find("HeaterTemperature=\"42.5\""), std::string::npos);
}

TEST(SetHeadParam, NamesInTheAnsiCodePageAndEscaped)
{
    HeadModel m;
    m.K().Name = "\xC5\xE7\xCD\xB7 <1>";  // "喷头 <1>" in GBK
    m.Bank(1).Name = "\xC0\xB6&";       // "蓝&"
    const std::string doc = HeadDocumentWith("HeadName=\"\xC5\xE7\xCD\xB7 &lt;1&gt;\" IsEnabled=\"True\"",
                                             "<PrintNozzleBank BankName=\"\xC0\xB6&amp;\" BankIsEnabled=\"False\"/>");
    // Entities are decoded before names are compared, and the GBK bytes must match the stored
    // ones.
    EXPECT_EQ(SetHeadParam(m.param, doc.c_str(), m.Reconfigure()), 0);
    EXPECT_TRUE(m.K().IsEnable);
    EXPECT_FALSE(m.Bank(1).IsEnable);
    // What the get operation writes, the set operation reads back.
    m.K().IsEnable = false;
    std::string produced = HeadDocument(m.param, "\xC5\xE7\xCD\xB7 <1>");
    // 17 is the length of the replaced text. The banks' BankIsEnabled contains it too, but the
    // head's attribute comes earlier, so the first hit is the right one.
    produced.replace(produced.find("IsEnabled=\"False\""), 17, "IsEnabled=\"True\"");
    EXPECT_EQ(SetHeadParam(m.param, produced.c_str(), m.Reconfigure()), 0);
    EXPECT_TRUE(m.K().IsEnable);
}

TEST(SetHeadParam, RotationAngleAndMissingAttributes)
{
    struct Case {
        const char* pAttributes;
        bool bStartInverted;
        bool bInverted;
    };
    // The angle is compared as text: "1" inverts, "0" does not, and others such as "2" or "01"
    // leave the flag as it was. When both attributes are given the angle decides. An empty
    // XInvertDirection is skipped, but a filled one other than True clears the flag.
    const Case cases[] = {
        {"XRotaionAngle=\"1\"", false, true},          {"XRotaionAngle=\"0\"", true, false},
        {"XRotaionAngle=\"2\"", true, true},            {"XRotaionAngle=\"01\"", false, false},
        {"XInvertDirection=\"False\" XRotaionAngle=\"1\"", true, true},
        {"XInvertDirection=\"\"", true, true},          {"XInvertDirection=\"yes\"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pAttributes);
        HeadModel m;
        m.K().XInvertDirection = c.bStartInverted;
        EXPECT_EQ(SetHeadParam(m.param, HeadDocumentWith(std::string("HeadName=\"K\" ") + c.pAttributes).c_str(),
                               m.Reconfigure()),
                  0);
        EXPECT_EQ(m.K().XInvertDirection, c.bInverted);
    }
}

TEST(SetHeadParam, ARefusedChangeIsRestoredAndWritten)
{
    HeadModel m;
    m.K().HeaterTemperature = 30.0f;
    m.answer = [](int) { return 11; };
    const std::string doc = HeadDocumentWith("HeadName=\"K\" TargetTemperature=\"55\" IsEnabled=\"True\"",
                                             "<PrintNozzleBank BankName=\"B\" BankIsEnabled=\"False\" Voltage=\"9\"/>");
    // The board's code is returned and head and bank values go back together. Unlike a refused
    // general change, this one still saves the file.
    EXPECT_EQ(SetHeadParam(m.param, doc.c_str(), m.Reconfigure()), 11);
    EXPECT_EQ(m.K().HeaterTemperature, 30.0f);
    EXPECT_FALSE(m.K().IsEnable);
    EXPECT_TRUE(m.Bank(1).IsEnable);
    EXPECT_EQ(m.Bank(1).DrivePowerVoltage, 20.0f);
    ASSERT_TRUE(m.FileWritten()) << "the file is written with the restored values";
    EXPECT_NE(m.File().find("HeaterTemperature=\"30.0\""), std::string::npos);
}

TEST(SetHeadParam, NothingToApply)
{
    struct Case {
        const char* pName;
        const char* pDocument;
        int nResult;
    };
    // Only a null or empty document is an error. Malformed text, a missing element and an unknown
    // head give 0, so 0 does not tell a caller that anything was applied; a get call for an
    // unknown head gives 1 instead.
    const Case cases[] = {
        {"null", nullptr, 10},
        {"empty", "", 10},
        {"not well-formed", "<R><PhysicalPrintHeadParam HeadName=\"K\" IsEnabled=\"True\"></R>", 0},
        {"no PhysicalPrintHeadParam", "<R><PhysicalPrintHead HeadName=\"K\" /></R>", 0},
        {"deeper than a child", "<R><X><PhysicalPrintHeadParam HeadName=\"K\" IsEnabled=\"True\"/></X></R>", 0},
        {"no HeadName", "<R><PhysicalPrintHeadParam IsEnabled=\"True\"/></R>", 0},
        {"empty HeadName", "<R><PhysicalPrintHeadParam HeadName=\"\" IsEnabled=\"True\"/></R>", 0},
        {"a name in another case", "<R><PhysicalPrintHeadParam HeadName=\"k\" IsEnabled=\"True\"/></R>", 0},
        {"text only", "PhysicalPrintHeadParam", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        HeadModel m;
        EXPECT_EQ(SetHeadParam(m.param, c.pDocument, m.Reconfigure()), c.nResult);
        EXPECT_FALSE(m.K().IsEnable);
        EXPECT_TRUE(m.configured.empty());
        EXPECT_FALSE(m.FileWritten());
    }
}

TEST(ParamDocumentInput, BadDocumentsChangeNothing)
{
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    // About 3.8 million characters of well-formed XML with a valid change at the very end, so its
    // size is the one reason to ignore it.
    std::string huge = "<R><SystemParam>";
    for (int i = 0; i < 200000; ++i)
        huge += "<Filler Value=\"0\"/>";
    huge += "<PrintMothed Value=\"0\"/></SystemParam></R>";
    // Where a change is asked for, it is PrintMothed 0 against the model's 1, so a document read
    // in part would show at once. A valid beginning is not enough: an error or a second root after
    // it makes the whole text ineffective.
    const std::string cases[] = {
        "",
        "   ",
        "<R><SystemParam><PrintMothed Value=\"0\"/></SystemParam>",  // not closed
        "<R><SystemParam><PrintMothed Value=\"0\"/></SystemParam></R><Second/>",
        "<R/><R><SystemParam><PrintMothed Value=\"0\"/></SystemParam></R>",
        "<R><SystemParam><PrintMothed Value=\"0\"></SystemParam></R>",
        "<R><SystemParam><PrintMothed Value=0/></SystemParam></R>",
        "<R><SystemParam><PrintMothed Value=\"0\"/></SystemParam></R>\xff\xfe",
        deep,
        "<SystemParam><PrintMothed Value=\"0\"/></SystemParam>",  // SystemParam must be below the root
    };
    for (const std::string& doc : cases) {
        SCOPED_TRACE(doc.substr(0, 60));
        Model m;
        m.param.m_PrintHeaders.push_back(MakeHead("H", 0, {}));
        EXPECT_EQ(SetGeneralParam(m.param, doc.c_str(), m.Reconfigure()), 0);
        // The two set functions differ on empty input: the head version reports 10, the general
        // one 0.
        EXPECT_EQ(SetHeadParam(m.param, doc.c_str(), m.Reconfigure()), doc.empty() ? 10 : 0);
        EXPECT_EQ(m.param.PrintType, 1);
        EXPECT_TRUE(m.configured.empty());
    }
    // One model serves the remaining inputs, since none of them may change it.
    Model m;
    m.param.m_PrintHeaders.push_back(MakeHead("H", 0, {}));
    EXPECT_EQ(SetGeneralParam(m.param, nullptr, m.Reconfigure()), 0);
    EXPECT_EQ(SetGeneralParam(m.param, huge.c_str(), m.Reconfigure()), 0) << "more than 1 MiB is not read";
    EXPECT_EQ(m.param.PrintType, 1);
    std::string manyAttributes = "<R><SystemParam><PrintMothed Value=\"0\"";
    // The names are all different, so the element stays well-formed and its 301 attributes are the
    // one unusual thing. The whole document is then ignored, including the valid Value in front.
    for (int i = 0; i < 300; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"\"";
    manyAttributes += "/></SystemParam></R>";
    EXPECT_EQ(SetGeneralParam(m.param, manyAttributes.c_str(), m.Reconfigure()), 0);
    EXPECT_EQ(m.param.PrintType, 1);
    EXPECT_TRUE(m.configured.empty());
}

}  // namespace
