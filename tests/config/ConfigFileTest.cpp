/*
 * Tests how the printer configuration is read from XML, written back and re-read into a running
 * model. Most tests put a file into a temporary folder, pass it to ReadConfigFile or
 * RereadConfigFile and compare the resulting CParamData, its error list and the returned code; the
 * writer tests compare the bytes of the file. The builders at the top make the XML, and Loaded and
 * Reread hold the folder and the model together. The log gate and the image log switch lie outside
 * the model and are shared by the tests, so tests that depend on them set them first.
 */
#include "printport/config/ConfigFile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "printport/config/BoundedXml.h"
#include "printport/diag/RunLog.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

// The message as bytes, the form in which the run log holds it. The error list holds the same
// message as wide text and is compared separately.
const std::string kGbkReloadFailed = printport::ErrorText::kConfigReloadFailed;

// Attributes and children are pasted in unescaped, so a caller has to pass valid XML unless it
// wants a broken file.
std::string HeadXml(const std::string& attrs, const std::string& children = "")
{
    return "<PrintHeader " + attrs + ">" + children + "</PrintHeader>";
}

// The root name is a parameter because the reader treats an unexpected root differently from a
// missing SystemConfig.
std::string ConfigXml(const std::string& systemAttrs, const std::string& body,
                      const std::string& root = "PrintController")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!-- comment -->\n<" + root + "><SystemConfig " +
           systemAttrs + ">" + body + "</SystemConfig></" + root + ">";
}

// A file without a PrintHeader makes the reader return 1, so tests of other values add this head
// to get a 0.
const std::string kOneHead = HeadXml("Name=\"H\"");

// n attributes with distinct short names and empty values.
std::string ManyAttributes(size_t n)
{
    static const std::string kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // Writes i in base 52, lowest digit first, which keeps the names distinct: 0 is "a", 51 is
        // "Z", 52 is "ab" and 53 is "bb".
        for (size_t rest = i; ; rest /= kLetters.size()) {
            text += kLetters[rest % kLetters.size()];
            if (rest < kLetters.size())
                break;
        }
        // The trailing blank lets a caller append a further attribute directly.
        text += "='' ";
    }
    return text;
}

// A file in its own folder, read into a fresh controller state.
struct Loaded {
    // Declared before the model so that the folder is still there when the model is destroyed.
    TempDir dir;
    CParamData param;
    // -100 is none of the results the tests expect, so it cannot pass for one.
    int nResult = -100;

    explicit Loaded(const std::string& xml)
    {
        writeText(dir.file("PrintParam_G5.xml"), xml);
        nResult = ReadConfigFile(param, dir.file("PrintParam_G5.xml"));
    }
    // The reference points into param and is valid only as long as this object lives.
    const PrintHeader& Head(int n = 0) const { return *param.GetPrintHeader(n); }
};

size_t ErrorCount(const CParamData& param) { return param.m_pErrorInforList->CopyEntries().size(); }

// Requires exactly one entry, so it also proves that earlier entries are gone. The message names
// PrintParam_G5.xml whatever file was read; tests that read absent.xml, c.xml or lib.xml expect
// the same text.
void ExpectOnlyReloadFailure(const CParamData& param)
{
    const auto entries = param.m_pErrorInforList->CopyEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nType, 1);
    EXPECT_EQ(entries[0].strMessage, platform::text::utf8ToWide("配置文件PrintParam_G5.xml重新加载失败"));
}

// --- reading: system values ---

struct SystemCase {
    // One row of the system value table: the attributes put on SystemConfig and the checks made on
    // the model after a successful read.
    const char* pName;
    std::string attrs;
    std::function<void(const CParamData&)> check;
};

// Each case reads a file with one head and checks the system values. The cases together separate
// four kinds of input: absent or empty text, text that is no number, numbers outside the range,
// and words that are not exactly "true".
TEST(ConfigRead, SystemValuesFollowTheLenientRules)
{
    const std::vector<SystemCase> cases = {
        {"defaults when absent", "",
         [](const CParamData& p) {
             // These five have defaults other than zero; the numbers after them fall back to 0
             // when the attribute is missing.
             EXPECT_EQ(p.BlackLabelCompensationDistance_um, 10000);
             EXPECT_EQ(p.BlackLabelCompensationMaxNum, 10);
             EXPECT_EQ(p.DetectedPdNumMaxDiffValueAmongAllBoards, 2);
             EXPECT_EQ(p.PrintedImageNumMaxDiffValueAmongAllBoards, 2);
             EXPECT_EQ(p.EncoderShakingValue, 10);
             EXPECT_EQ(p.EncoderResolution, 0);
             EXPECT_EQ(p.TimeOut, 0);
             EXPECT_EQ(p.PrintInterval, 0.0f);
             EXPECT_EQ(p.Name, "");
             EXPECT_FALSE(p.bOpenLog);
             EXPECT_EQ(p.SplitCode, 1);
         }},
        {"defaults when empty",
         "BlackLabelCompensationDistance_um=\"\" BlackLabelCompensationMaxNum=\"\" "
         "DetectedPdNumMaxDiffValueAmongAllBoards=\"\" PrintedImageNumMaxDiffValueAmongAllBoards=\"\" "
         "EncoderShakingValue=\"\"",
         [](const CParamData& p) {
             // An empty attribute counts as an absent one here, whereas text without digits reads
             // as 0 in the next case.
             EXPECT_EQ(p.BlackLabelCompensationDistance_um, 10000);
             EXPECT_EQ(p.BlackLabelCompensationMaxNum, 10);
             EXPECT_EQ(p.DetectedPdNumMaxDiffValueAmongAllBoards, 2);
             EXPECT_EQ(p.PrintedImageNumMaxDiffValueAmongAllBoards, 2);
             EXPECT_EQ(p.EncoderShakingValue, 10);
         }},
        {"zero for text that is not a number",
         "BlackLabelCompensationDistance_um=\"x\" BlackLabelCompensationMaxNum=\"ten\" "
         "DetectedPdNumMaxDiffValueAmongAllBoards=\" \" PrintedImageNumMaxDiffValueAmongAllBoards=\"-\" "
         "EncoderShakingValue=\"abc\" PrintInterval=\"mm\"",
         [](const CParamData& p) {
             // Text without a leading number gives 0 and not the default of 10000.
             EXPECT_EQ(p.BlackLabelCompensationDistance_um, 0);
             EXPECT_EQ(p.BlackLabelCompensationMaxNum, 0);
             // A spread of 0 would stop every job at once: it reads as the default.
             EXPECT_EQ(p.DetectedPdNumMaxDiffValueAmongAllBoards, 2);
             // A lone "-" has no digits, so it reads as 0 and then falls under the same rule as
             // the spread above.
             EXPECT_EQ(p.PrintedImageNumMaxDiffValueAmongAllBoards, 2);
             EXPECT_EQ(p.EncoderShakingValue, 0);
             EXPECT_EQ(p.PrintInterval, 0.0f);
         }},
        {"a spread of 0 is the default, others stay",
         "DetectedPdNumMaxDiffValueAmongAllBoards=\"0\" PrintedImageNumMaxDiffValueAmongAllBoards=\"1\"",
         [](const CParamData& p) {
             // Only 0 is replaced: the 1 in the other spread is kept although it is below the
             // default of 2.
             EXPECT_EQ(p.DetectedPdNumMaxDiffValueAmongAllBoards, 2);
             EXPECT_EQ(p.PrintedImageNumMaxDiffValueAmongAllBoards, 1);
         }},
        {"leading digits, sign, blanks and saturation",
         "Name=\"Line 1\" EncoderResolution=\"21167nm\" PrintType=\" -3\" TimeOut=\"99999999999999999999\" "
         "QueryStatusInterval=\"-99999999999\" InternalEncoderFrequencyHz=\"+12.9\" SplitHz=\"1000\" "
         "SplitCode=\"7\"",
         [](const CParamData& p) {
             EXPECT_EQ(p.Name, "Line 1");
             // Parsing stops at the first character that does not belong to the number, so the
             // unit "nm" is ignored.
             EXPECT_EQ(p.EncoderResolution, 21167);
             // A leading blank is skipped and the sign is kept.
             EXPECT_EQ(p.PrintType, -3);
             // Twenty digits do not fit 32 bits; the value stops at the limit instead of wrapping.
             // The negative number below stops at the lower limit.
             EXPECT_EQ(p.TimeOut, INT32_MAX);
             EXPECT_EQ(p.QueryStatusInterval, INT32_MIN);
             // An integer ends at the decimal point, so +12.9 becomes 12 and is not rounded to 13.
             EXPECT_EQ(p.InternalEncoderFrequencyHz, 12);
             EXPECT_EQ(p.SplitHz, 1000);
             EXPECT_EQ(p.SplitCode, 1);  // never read
         }},
        {"narrow fields keep the low bits",
         "EncoderResolution=\"70000\" Tkling=\"257\" BlackLabelCompensationMaxNum=\"-1\"",
         [](const CParamData& p) {
             // The number is read in 32 bits and then cut to the 16 bits of the field: 70000 -
             // 65536 = 4464.
             EXPECT_EQ(p.EncoderResolution, 70000 & 0xFFFF);
             // An 8-bit field: 257 - 256 = 1.
             EXPECT_EQ(p.Tkling, 1);
             // All bits of -1 are set, and the low 16 of them read as 65535.
             EXPECT_EQ(p.BlackLabelCompensationMaxNum, 65535);
         }},
        {"floats: decimals, exponents, out of range, not a number",
         "PrintInterval=\" 12.5mm\" TriggerInterval=\"1e999\"",
         [](const CParamData& p) {
             EXPECT_EQ(p.PrintInterval, 12.5f);
             // An exponent beyond the range gives the largest finite float, so no infinity gets
             // into the model.
             EXPECT_EQ(p.TriggerInterval, FLT_MAX);
         }},
        {"float underflow, NaN and negative overflow", "PrintInterval=\"-1e-999\" TriggerInterval=\"nan\"",
         [](const CParamData& p) {
             // Too small to represent, so it becomes zero; a negative zero would pass this
             // comparison as well.
             EXPECT_EQ(p.PrintInterval, 0.0f);
             // "nan" counts as text without a number, so no NaN enters the model.
             EXPECT_EQ(p.TriggerInterval, 0.0f);
         }},
        {"floats beyond a float saturate", "PrintInterval=\"-1e300\" TriggerInterval=\"2.5E1\"",
         [](const CParamData& p) {
             // -1e300 fits a double but not a float, so this tests the narrowing step rather than
             // the text conversion.
             EXPECT_EQ(p.PrintInterval, -FLT_MAX);
             EXPECT_EQ(p.TriggerInterval, 25.0f);
         }},
        {"bools only for the exact word",
         "bOpenLog=\"True\" bLogImage=\"true\" bNeedUseBlackLabelCompensation=\"TRUE\"",
         [](const CParamData& p) {
             // "True" is not "true". The next check shows that the log gate follows the parsed
             // value and not the mere presence of the attribute.
             EXPECT_FALSE(p.bOpenLog);
             EXPECT_FALSE(printport::IsLogGateOpen());
             EXPECT_TRUE(p.bLogImage);
             EXPECT_TRUE(IsImageLogOn());
             EXPECT_FALSE(p.bNeedUseBlackLabelCompensation);
         }},
        {"log switches follow the file", "bOpenLog=\"true\" bLogImage=\"false\" bNeedUseBlackLabelCompensation=\"true\"",
         [](const CParamData& p) {
             EXPECT_TRUE(p.bOpenLog);
             EXPECT_TRUE(printport::IsLogGateOpen());
             EXPECT_FALSE(IsImageLogOn());
             EXPECT_TRUE(p.bNeedUseBlackLabelCompensation);
         }},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.pName);
        // Both switches are closed before each case, so one found open was opened by the file just
        // read.
        printport::SetLogGate(false);
        SetImageLogSwitch(false);
        Loaded loaded(ConfigXml(c.attrs, kOneHead));
        EXPECT_EQ(loaded.nResult, 0);
        c.check(loaded.param);
    }
    // Closes the gate again so that the last case does not leave logging on for later tests.
    printport::SetLogGate(false);
}

// --- reading: heads, banks, network, hardware ---

TEST(ConfigRead, HeadsBanksAndNetwork)
{
    // Mixes values that must be read with ones that must be ignored: a second NetParam, a bank
    // below another element, a YStep attribute and an element whose name merely begins with
    // PrintHeader.
    const std::string xml = ConfigXml(
        "",
        "<Hardware Optocoupler1=\"1\" Optocoupler2=\"2\" Optocoupler3=\"259\" Optocoupler4=\"4\" />" +
            HeadXml("Name=\"K1\" ColorPane=\"-1\" Xdpi=\"65537\" Ydpi=\"600\" YPixelTotalTarget=\"-20\" "
                    "YDisableCountL=\"3\" YDisableCountR=\"4\" XMMTotalTarget=\"100.25\" HeaterTemperature=\"45.3\" "
                    "IsEnable=\"True\" HeaterEnable=\"true\" XInvertDirection=\"true\" XMirrorSwathe=\"false\" "
                    "WaveId=\"9\" DecelerateJobNum=\"5\" FirstOutputSignalOutputMode=\"258\" "
                    "bNeedOutputPageStartSignal=\"true\" YStep=\"4\"",
                    "<NetParam LocalAddress=\"127.0.0.1\" LocalPort=\"9001\" RemoteAddress=\"127.0.0.11\" "
                    "RemotePort=\"8000\" />"
                    "<NetParam LocalAddress=\"ignored\" />"
                    "<PrintNozzleBank Name=\"A\" IsEnable=\"true\" ColorPane=\"2\" DrivePowerVoltage=\"21.5\" "
                    "XLocalMMTarget=\"0.5\" XOffset=\"-7\" WaveId=\"257\" />"
                    "<Other><PrintNozzleBank Name=\"nested, not a bank\" /></Other>"
                    "<PrintNozzleBank Name=\"B\" IsEnable=\"True\" />") +
            HeadXml("Name=\"\xE5\x96\xB7\xE5\xA4\xB4\" ColorPane=\"200\"") + "<PrintHeaderX Name=\"no\" />");
    Loaded loaded(xml);
    ASSERT_EQ(loaded.nResult, 0);
    const CParamData& p = loaded.param;
    // A successful read ends in this status; failed reads end in DeviceStatus_NoPrintHead.
    EXPECT_EQ(p.nDeviceStatus.load(), DeviceStatus_LoadingConfig);
    EXPECT_EQ(p.Optocoupler1, 1);
    EXPECT_EQ(p.Optocoupler2, 2);
    // 259 is cut to the low 8 bits: 259 - 256 = 3.
    EXPECT_EQ(p.Optocoupler3, 3);
    EXPECT_EQ(p.Optocoupler4, 4);
    // PrintHeaderX is not counted, so element names have to match in full.
    ASSERT_EQ(p.GetPrintHeadCount(), 2);

    const PrintHeader& h = loaded.Head(0);
    EXPECT_EQ(h.Name, "K1");
    EXPECT_EQ(h.ColorPane, -1);
    // 65537 is one above the 16-bit range plus one, so the low bits leave 1.
    EXPECT_EQ(h.Xdpi, 1);
    EXPECT_EQ(h.Ydpi, 600);
    // The file says 4, but YStep is not taken from it and keeps its default of 1.
    EXPECT_EQ(h.YStep, 1);
    EXPECT_EQ(h.YPixelTotalTarget, -20);
    EXPECT_EQ(h.YDisableCountL, 3);
    EXPECT_EQ(h.YDisableCountR, 4);
    EXPECT_EQ(h.XMMTotalTarget, 100.25f);
    EXPECT_EQ(h.HeaterTemperature, 45.3f);
    // Heads follow the same rule as system values: "True" with a capital is false.
    EXPECT_FALSE(h.IsEnable);
    EXPECT_TRUE(h.HeaterEnable);
    EXPECT_TRUE(h.XInvertDirection);
    EXPECT_FALSE(h.XMirrorSwathe);
    EXPECT_EQ(h.WaveId, 9);
    EXPECT_EQ(h.DecelerateJobNum, 5);
    // Another 8-bit field: 258 - 256 = 2.
    EXPECT_EQ(h.FirstOutputSignalOutputMode, 2);
    EXPECT_TRUE(h.bNeedOutputPageStartSignal);
    // The first NetParam is used; the second one, with LocalAddress "ignored", changes nothing.
    EXPECT_EQ(h.m_NetParam.LocalAddress, "127.0.0.1");
    EXPECT_EQ(h.m_NetParam.LocalPort, 9001);
    EXPECT_EQ(h.m_NetParam.RemoteAddress, "127.0.0.11");
    EXPECT_EQ(h.m_NetParam.RemotePort, 8000);
    // Reading fills in the network values but leaves pUdp empty.
    EXPECT_FALSE(h.pUdp);
    // Banks are taken from the direct children of the head, so the one inside Other does not
    // count.
    ASSERT_EQ(h.Banks.size(), 2u);
    EXPECT_EQ(h.Banks[0].Name, "A");
    EXPECT_TRUE(h.Banks[0].IsEnable);
    EXPECT_EQ(h.Banks[0].ColorPane, 2);
    EXPECT_EQ(h.Banks[0].DrivePowerVoltage, 21.5f);
    EXPECT_EQ(h.Banks[0].XLocalMMTarget, 0.5f);
    EXPECT_EQ(h.Banks[0].XOffset, -7);
    // 257 is cut to 8 bits here as well, leaving 1.
    EXPECT_EQ(h.Banks[0].WaveId, 1);
    EXPECT_EQ(h.Banks[1].Name, "B");
    EXPECT_FALSE(h.Banks[1].IsEnable);

    const PrintHeader& g = loaded.Head(1);
    EXPECT_EQ(g.Name, "\xC5\xE7\xCD\xB7");  // the UTF-8 name of the file, held as GBK
    // Stored as a signed 8-bit number, so 200 comes back as -56.
    EXPECT_EQ(g.ColorPane, 200 - 256);
    // Without a NetParam element the address stays empty and the port 0, and the read still
    // succeeds.
    EXPECT_EQ(g.m_NetParam.RemoteAddress, "");
    EXPECT_EQ(g.m_NetParam.RemotePort, 0);
    EXPECT_TRUE(g.Banks.empty());
    EXPECT_EQ(ErrorCount(p), 0u);
}

// --- reading: failures ---

struct FailureCase {
    const char* pName;
    // Called with the folder of the running case, because the path cannot be known when the table
    // is built.
    std::function<std::string(const TempDir&)> prepare;  // returns the path to read
    size_t nErrors;
};

// Every case must return 1, leave no heads and set the status, but the error list tells them
// apart: a file that cannot be used adds the reload message, while a sound file without heads adds
// none.
TEST(ConfigRead, UnusableFilesFailWithStatusNoPrintHead)
{
    const auto file = [](const std::string& text) {
        // The text is captured by value because the returned function runs later, when the
        // argument of file is gone.
        return [text](const TempDir& dir) {
            writeText(dir.file("PrintParam_G5.xml"), text);
            return dir.file("PrintParam_G5.xml");
        };
    };
    const std::vector<FailureCase> cases = {
        {"missing file", [](const TempDir& dir) { return dir.file("absent.xml"); }, 1},
        {"a folder, not a file",
         [](const TempDir& dir) {
             platform::fs::createDirectory(dir.file("folder.xml"));
             return dir.file("folder.xml");
         },
         1},
        {"empty file", file(""), 1},
        {"not XML", file("PrintController SystemConfig"), 1},
        {"broken XML", file("<PrintController><SystemConfig>"), 1},
        {"too deeply nested", file(std::string(5000, '<')), 1},
        {"no SystemConfig", file("<PrintController><Other/></PrintController>"), 1},
        {"SystemConfig below another element", file("<PrintController><A><SystemConfig/></A></PrintController>"),
         1},
        {"wrong root and no SystemConfig", file("<Controller/>"), 1},
        {"no PrintHeader", file(ConfigXml("EncoderShakingValue=\"33\"", "<Hardware/>")), 0},
        // What is no small regular file counts as missing, and none of them blocks or fills the memory.
        {"a pipe nobody writes",
         [](const TempDir& dir) {
             testsupport::makeFifo(dir.file("PrintParam_G5.xml"));
             return dir.file("PrintParam_G5.xml");
         },
         1},
        {"a device without end", [](const TempDir&) { return std::string("/dev/zero"); }, 1},
        {"larger than the limit",
         file(ConfigXml("", kOneHead + "<!--" + std::string(kMaxXmlFileBytes, '-') + "-->")), 1},
        {"too many attributes on one element", file(ConfigXml(ManyAttributes(kMaxXmlAttributesPerElement + 1), kOneHead)),
         1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.pName);
        TempDir dir;
        CParamData param;
        const std::string strPath = c.prepare(dir);
        EXPECT_EQ(ReadConfigFile(param, strPath), 1);
        EXPECT_EQ(param.nDeviceStatus.load(), DeviceStatus_NoPrintHead);
        // The path is remembered even when the read fails.
        EXPECT_EQ(param.ConfigFilePath, strPath);
        EXPECT_EQ(param.GetPrintHeadCount(), 0);
        // Zero entries are expected just for the file without a PrintHeader: its result is 1, but
        // the file itself was readable.
        if (c.nErrors == 1)
            ExpectOnlyReloadFailure(param);
        else
            EXPECT_EQ(ErrorCount(param), 0u);
    }
}

// System and hardware values are applied even though the missing heads make the result 1, so a
// failed result does not mean an untouched model.
TEST(ConfigRead, NoPrintHeaderKeepsTheSystemValues)
{
    Loaded loaded(ConfigXml("EncoderShakingValue=\"33\"", "<Hardware Optocoupler2=\"2\"/>"));
    EXPECT_EQ(loaded.nResult, 1);
    EXPECT_EQ(loaded.param.EncoderShakingValue, 33);
    EXPECT_EQ(loaded.param.Optocoupler2, 2);
}

// A root of another name is reported but does not stop the read: the result is 0 and both heads
// are loaded. The message also replaces the older entry of type 7, as the list must hold one entry
// afterwards.
TEST(ConfigRead, WrongRootLoadsHeadsAndLeavesTheMessage)
{
    TempDir dir;
    CParamData param;
    param.m_pErrorInforList->AddErrorInfor(7, u"older entry");
    writeText(dir.file("c.xml"), ConfigXml("", kOneHead + kOneHead, "Controller"));
    EXPECT_EQ(ReadConfigFile(param, dir.file("c.xml")), 0);
    EXPECT_EQ(param.GetPrintHeadCount(), 2);
    EXPECT_EQ(param.nDeviceStatus.load(), DeviceStatus_LoadingConfig);
    ExpectOnlyReloadFailure(param);
}

// Starts a fresh log and opens the gate before reading, so that the message is written and can be
// found in the current file.
TEST(ConfigRead, FailureMessageGoesToTheRunLog)
{
    TempDir dir;
    printport::StartNewLogFile();
    printport::SetLogGate(true);
    CParamData param;
    EXPECT_EQ(ReadConfigFile(param, dir.file("absent.xml")), 1);
    const std::string strLog = readText(printport::CurrentLogFilePath());
    // The log line has six blanks before the message and ends in CR LF.
    EXPECT_NE(strLog.find("      " + kGbkReloadFailed + "\r\n"), std::string::npos);
}

// The fillers plus EncoderShakingValue make exactly the limit. The real attribute comes last, so
// its value shows that the whole element was read.
TEST(ConfigRead, AsManyAttributesAsAllowedStillLoad)
{
    Loaded loaded(ConfigXml(ManyAttributes(kMaxXmlAttributesPerElement - 1) + "EncoderShakingValue=\"33\"", kOneHead));
    EXPECT_EQ(loaded.nResult, 0);
    EXPECT_EQ(loaded.param.EncoderShakingValue, 33);
}

TEST(ConfigRead, MillionsOfAttributesAreRefusedAtOnce)
{
    // The parser's attribute handling grows with the square of their number:
    // the 140000 that fit within the size limit took over a minute to parse before
    // they were counted first, two million hours.
    for (const size_t n : {size_t{140000}, size_t{2000000}}) {
        SCOPED_TRACE(n);
        const std::string xml = ConfigXml(ManyAttributes(n), kOneHead);
        if (n == 140000) {
            // Names have at most three letters here, since 52 * 52 * 52 = 140608, so an attribute
            // takes up to 7 bytes and all of them a little under 980,000. Above the size limit the
            // case would no longer test the count.
            ASSERT_LE(xml.size(), kMaxXmlFileBytes) << "refused by its count, not its size";
        }
        Loaded loaded(xml);
        EXPECT_EQ(loaded.nResult, 1);
        ExpectOnlyReloadFailure(loaded.param);
    }
}

TEST(ConfigRead, HostileSizesDoNotBreakTheReader)
{
    // Within the size limit: a name of half of it, then many heads with numbers far too long.
    const std::string strLongName(kMaxXmlFileBytes / 2, 'n');
    // The long name goes first, so the heads after it show that the reader carries on behind it.
    std::string strHeads = HeadXml("Name=\"" + strLongName + "\"");
    for (int i = 0; i < 500; ++i)
        strHeads += HeadXml("Name=\"H" + std::to_string(i) + "\" Xdpi=\"" + std::string(500, '9') + "\"",
                            "<PrintNozzleBank Name=\"A\" DrivePowerVoltage=\"" + std::string(400, '7') + "\"/>");
    Loaded loaded(ConfigXml("", strHeads));
    ASSERT_EQ(loaded.nResult, 0);
    // The head with the long name plus the 500 from the loop.
    ASSERT_EQ(loaded.param.GetPrintHeadCount(), 501);
    EXPECT_EQ(loaded.Head(0).Name, strLongName);
    EXPECT_EQ(loaded.Head(500).Name, "H499");
    // 500 nines stop at INT32_MAX, 0x7FFFFFFF, whose low 16 bits are 0xFFFF.
    EXPECT_EQ(loaded.Head(500).Xdpi, 0xFFFF);  // saturated at INT32_MAX, then the low bits
    // 400 digits are beyond a float, whose largest value has 39, so the voltage stops at the
    // limit.
    EXPECT_EQ(loaded.Head(500).Banks[0].DrivePowerVoltage, FLT_MAX);
    // The reader stored the path, so this writes back into the temporary folder.
    EXPECT_TRUE(WriteConfigFile(loaded.param));
}

// --- writing ---

// A small model with one of everything.
void FillSmallModel(CParamData& p)
{
    // The values here and kSmallModelText belong together: a change to one needs the matching
    // change in the other, except for fields the writer does not take from the model.
    p.EncoderResolution = 21167;
    p.InternalEncoderFrequencyHz = 2000;
    p.PrintType = 1;
    // These three differ on purpose from what is written: the file gets 135000, 10 and 67500
    // whatever the model holds.
    p.SplitHz = 1000;
    p.SplitTimes = 3;
    p.SplitKeepTime = 4;
    p.TimeOut = 50;
    p.QueryStatusInterval = 3000;
    p.Tkling = 200;
    p.PrintInterval = 12.5f;
    p.TriggerInterval = 0.25f;
    p.EncoderShakingValue = 10;
    p.bNeedUseBlackLabelCompensation = true;
    p.BlackLabelCompensationDistance_um = 10000;
    p.BlackLabelCompensationMaxNum = 65535;
    p.DetectedPdNumMaxDiffValueAmongAllBoards = 2;
    p.PrintedImageNumMaxDiffValueAmongAllBoards = 3;
    p.bOpenLog = true;
    p.bLogImage = false;
    p.Optocoupler1 = 1;
    p.Optocoupler2 = 2;
    p.Optocoupler3 = 255;
    p.Optocoupler4 = 0;

    auto pWave = std::make_unique<Waveform>();
    // The ampersand makes the writer escape the name as "W&amp;1".
    pWave->WaveName = "W&1";
    pWave->WaveId = 1;
    pWave->ColorPane = 3;
    pWave->WaveformFile = "wave/GH2220.dat";
    pWave->GrayBits = 1;
    Pulse pulse;
    pulse.Name = u"P1";
    pulse.FallTime = 0.5f;
    pulse.LowVoltageScaling = 1.0f;
    pulse.LowVoltagePulseWidth = 2.25f;
    // 0.1 has no exact float; with 18 decimals the file shows the stored value,
    // 0.100000001490116119.
    pulse.RiseTime = 0.1f;
    pulse.HighVoltageScaling = 1.0f;
    pulse.PulseWaitInterval = 3.0f;
    // The first and last of the eight flags are set, so a shifted index shows up in the text. Flag
    // 0 is written as MN0enabled without a digit.
    pulse.MN0enabled[0] = true;
    pulse.MN0enabled[7] = true;
    pWave->Pulses.push_back(pulse);
    p.m_Waveforms.push_back(std::move(pWave));

    auto pHead = std::make_unique<PrintHeader>();
    pHead->Name = "K";
    pHead->ColorPane = -1;
    pHead->Xdpi = 600;
    pHead->Ydpi = 1200;
    // Has no attribute in the expected text, so it is lost when the file is read again.
    pHead->YStep = 2;
    pHead->YPixelTotalTarget = -5;
    pHead->YDisableCountL = 1;
    pHead->YDisableCountR = 2;
    pHead->XMMTotalTarget = 100.0f;
    // Written with one decimal, so 45.27 becomes "45.3".
    pHead->HeaterTemperature = 45.27f;
    pHead->IsEnable = true;
    pHead->XInvertDirection = true;
    pHead->WaveId = 7;
    pHead->DecelerateJobNum = 4;
    pHead->FirstOutputSignalOutputMode = 3;
    pHead->m_NetParam = NetParam{"127.0.0.1", 9001, "127.0.0.11", 8000};
    // 21.25 is exact in binary and lies halfway between two decimals; the expected text has it
    // rounded to the even digit, "21.2".
    pHead->Banks.push_back(PrintNozzleBank{"A", true, 3, 21.25f, 0.0f, 0, 1});
    // 255 is the top of the 8-bit WaveId, and the disabled bank shows how false is written for
    // banks.
    pHead->Banks.push_back(PrintNozzleBank{"B", false, 2, 20.0f, 1.5f, -3, 255});
    p.m_PrintHeaders.push_back(std::move(pHead));
}

// Uneven blanks, the deeper indent of the banks and "False" with a capital for banks are part of
// the format the writer must reproduce byte by byte. The reader accepts "False" because any word
// other than "true" counts as false.
const char* const kSmallModelText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<PrintController>\n"
    "\t<SystemConfig Name=\"System\" EncoderResolution=\"21167\" InternalEncoderFrequencyHz=\"2000\" PrintType=\"1\" "
    "SplitHz=\"135000\" SplitTimes=\"10\" SplitKeepTime=\"67500\" SplitCode=\"1\" TimeOut=\"50\" "
    "QueryStatusInterval=\"3000\" Tkling=\"200\" PrintInterval=\"12.500000\" TriggerInterval=\"0.250000\" "
    "EncoderShakingValue=\"10\" bNeedUseBlackLabelCompensation=\"true\" BlackLabelCompensationDistance_um=\"10000\" "
    "BlackLabelCompensationMaxNum=\"65535\" DetectedPdNumMaxDiffValueAmongAllBoards=\"2\" "
    "PrintedImageNumMaxDiffValueAmongAllBoards=\"3\" bOpenLog=\"true\" bLogImage=\"false\" >\n"
    "\t\t<Waveforms>\n"
    "\t\t\t<Waveform WaveName=\"W&amp;1\" WaveId=\"1\" ColorPane=\"3\" WaveformFile=\"wave/GH2220.dat\">\n"
    "\t\t\t\t<PulseManager Name=\"Pulse Manager\">\n"
    "\t\t\t\t\t<Pulse Name=\"P1\" FallTime =\"0.500000000000000000\" LowVoltageScaling =\"1.000000000000000000\" "
    "LowVoltage =\"18.000000000000000000\" LowVoltagePulseWidth =\"2.250000000000000000\" "
    "RiseTime =\"0.100000001490116119\" HighVoltageScaling =\"1.000000000000000000\" "
    "HighVoltage=\"18.000000000000000000\" PulseWaitInterval=\"3.000000000000000000\" MN0enabled= \"true\" "
    "MN0enabled1=\"false\"  MN0enabled2=\"false\" MN0enabled3=\"false\" MN0enabled4=\"false\" "
    "MN0enabled5=\"false\" MN0enabled6=\"false\" MN0enabled7=\"true\" VoltageFormat=\"0\" />\n"
    "\t\t\t\t</PulseManager>\n"
    "\t\t\t</Waveform>\n"
    "\t\t</Waveforms>\n"
    "\t\t<Hardware Optocoupler1=\"1\" Optocoupler2=\"2\" Optocoupler3=\"255\" Optocoupler4=\"0\" />\n"
    "\t\t<PrintHeader Name=\"K\" ColorPane=\"-1\" Xdpi=\"600\" Ydpi=\"1200\" YPixelTotalTarget=\"-5\" "
    "YDisableCountL=\"1\" YDisableCountR=\"2\" XMMTotalTarget=\"100.000000\" HeaterTemperature=\"45.3\" "
    "IsEnable=\"true\" HeaterEnable=\"false\" XInvertDirection=\"true\" XMirrorSwathe=\"false\" WaveId=\"7\" "
    "DecelerateJobNum=\"4\" FirstOutputSignalOutputMode=\"3\" bNeedOutputPageStartSignal=\"false\" >\n"
    "\t\t\t<NetParam LocalAddress=\"127.0.0.1\" LocalPort=\"9001\" RemoteAddress=\"127.0.0.11\" RemotePort=\"8000\" "
    "CheckConnect=\"true\" />\n"
    "\t\t\t\t<PrintNozzleBank Name=\"A\" IsEnable=\"true\" ColorPane=\"3\" DrivePowerVoltage=\"21.2\" "
    "XLocalMMTarget=\"0.000000\" XOffset=\"0\" WaveId=\"1\" />\n"
    "\t\t\t\t<PrintNozzleBank Name=\"B\" IsEnable=\"False\" ColorPane=\"2\" DrivePowerVoltage=\"20.0\" "
    "XLocalMMTarget=\"1.500000\" XOffset=\"-3\" WaveId=\"255\" />\n"
    "\t\t</PrintHeader>\n"
    " \t</SystemConfig>\n"
    "</PrintController>\n";

TEST(ConfigWrite, SmallModelGivesTheExactLines)
{
    TempDir dir;
    CParamData param;
    FillSmallModel(param);
    param.ConfigFilePath = dir.file("PrintParam_G5.xml");
    ASSERT_TRUE(WriteConfigFile(param));
    EXPECT_EQ(readText(param.ConfigFilePath), kSmallModelText);
}

// Without waveforms there is no Waveforms element, while Hardware is still written. The numbers
// also show that a new model holds the defaults 10, 10000, 10, 2 and 2 before any file is read. As
// it has no head, reading this file back would return 1.
TEST(ConfigWrite, EmptyModelWritesOnlyTheFrame)
{
    TempDir dir;
    CParamData param;
    param.ConfigFilePath = dir.file("PrintParam_G5.xml");
    ASSERT_TRUE(WriteConfigFile(param));
    EXPECT_EQ(readText(param.ConfigFilePath),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<PrintController>\n"
              "\t<SystemConfig Name=\"System\" EncoderResolution=\"0\" InternalEncoderFrequencyHz=\"0\" "
              "PrintType=\"0\" SplitHz=\"135000\" SplitTimes=\"10\" SplitKeepTime=\"67500\" SplitCode=\"1\" "
              "TimeOut=\"0\" QueryStatusInterval=\"0\" Tkling=\"0\" PrintInterval=\"0.000000\" "
              "TriggerInterval=\"0.000000\" EncoderShakingValue=\"10\" bNeedUseBlackLabelCompensation=\"false\" "
              "BlackLabelCompensationDistance_um=\"10000\" BlackLabelCompensationMaxNum=\"10\" "
              "DetectedPdNumMaxDiffValueAmongAllBoards=\"2\" PrintedImageNumMaxDiffValueAmongAllBoards=\"2\" "
              "bOpenLog=\"false\" bLogImage=\"false\" >\n"
              "\t\t<Hardware Optocoupler1=\"0\" Optocoupler2=\"0\" Optocoupler3=\"0\" Optocoupler4=\"0\" />\n"
              " \t</SystemConfig>\n"
              "</PrintController>\n");
}

// Some values change on the first write, such as temperatures rounded to one decimal, so the test
// compares single fields first and then requires a second write to repeat the first file exactly.
TEST(ConfigWrite, RoundTripKeepsTheModel)
{
    TempDir dir;
    CParamData param;
    FillSmallModel(param);
    param.m_PrintHeaders[0]->Name = "\xC5\xE7\xCD\xB7 \"<1&2>\"";  // GBK text and XML specials
    // XML readers turn raw line ends in attributes into other characters, so this name survives
    // only if the writer escapes them.
    param.m_PrintHeaders[0]->Banks[0].Name = "tab\tline\r\nend";
    param.m_PrintHeaders[0]->m_NetParam.LocalAddress = "\xC5\xE7";
    param.ConfigFilePath = dir.file("PrintParam_G5.xml");
    ASSERT_TRUE(WriteConfigFile(param));
    const std::string strFirst = readText(param.ConfigFilePath);
    // The six bytes are the UTF-8 form of the four GBK bytes set above: names are converted when
    // written, and back again when read.
    EXPECT_NE(strFirst.find("Name=\"\xE5\x96\xB7\xE5\xA4\xB4 &quot;&lt;1&amp;2&gt;&quot;\""), std::string::npos);

    CParamData again;
    ASSERT_EQ(ReadConfigFile(again, param.ConfigFilePath), 0);
    const PrintHeader& h = *again.GetPrintHeader(0);
    EXPECT_EQ(h.Name, param.m_PrintHeaders[0]->Name);
    EXPECT_EQ(h.m_NetParam.LocalAddress, "\xC5\xE7");
    EXPECT_EQ(h.Banks[0].Name, "tab\tline\r\nend");
    EXPECT_EQ(h.ColorPane, -1);
    EXPECT_EQ(h.YStep, 1);  // not stored in the file
    // 45.27 went out as "45.3", and this is what comes back.
    EXPECT_EQ(h.HeaterTemperature, 45.3f);
    EXPECT_FALSE(h.Banks[1].IsEnable);
    EXPECT_EQ(h.Banks[1].WaveId, 255);
    // The fixed value from the file replaces the 1000 set in the model.
    EXPECT_EQ(again.SplitHz, 135000);
    EXPECT_EQ(again.Tkling, 200);
    EXPECT_EQ(again.BlackLabelCompensationMaxNum, 65535);

    // The waveform list comes from the data files, not from this file; with the
    // same waveforms the second write gives the same text.
    again.m_Waveforms.clear();
    // Copies are needed because the list owns its waveforms and param keeps its own.
    for (const auto& pWave : param.m_Waveforms)
        again.m_Waveforms.push_back(std::make_unique<Waveform>(*pWave));
    // The path came from the read, so this overwrites the first file; its text was saved in
    // strFirst for the comparison.
    ASSERT_TRUE(WriteConfigFile(again));
    EXPECT_EQ(readText(param.ConfigFilePath), strFirst);
}

TEST(ConfigWrite, FailedWriteLeavesTheOldFile)
{
    TempDir dir;
    CParamData param;
    FillSmallModel(param);
    // A name the folder can hold but its temporary sibling cannot: the write
    // fails at the temporary file even for a privileged user.
    param.ConfigFilePath = dir.file(std::string(250, 'c'));
    // The old content makes it visible if a failed write has truncated or replaced the file.
    writeText(param.ConfigFilePath, "old");
    EXPECT_FALSE(WriteConfigFile(param));
    EXPECT_EQ(readText(param.ConfigFilePath), "old");
    // A single entry means that no temporary file was left beside the old one.
    EXPECT_EQ(platform::fs::listDirectory(dir.path()).size(), 1u);

    // The writer does not create a missing folder; it reports failure. An empty path fails in the
    // same way.
    param.ConfigFilePath = dir.file("missing/PrintParam_G5.xml");
    EXPECT_FALSE(WriteConfigFile(param));
    param.ConfigFilePath.clear();
    EXPECT_FALSE(WriteConfigFile(param));
}

// The sample waveform files, where the sample configuration names them.
void CopySampleWaveforms(const TempDir& dir)
{
    // Copies the .dat files alone. The length check comes first, as taking 4 from a shorter name's
    // size would wrap.
    const std::string strFrom = testsupport::sourceDir() + "/examples/waveforms";
    platform::fs::createDirectory(dir.file("waveforms"));
    for (const std::string& strName : platform::fs::listDirectory(strFrom))
        if (strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".dat") == 0)
            platform::fs::copyFile(strFrom + "/" + strName, dir.file("waveforms/" + strName));
}

// The entries 9, 1, 2, 3 and 4 test one rule each. Entry 9 stands outside SystemConfig and is
// ignored, entry 2 names a file that does not exist and is dropped without failing the read, and
// entry 3 is found although it lies deep inside a head. What remains is 1, 3, 4, in the order of
// the text.
TEST(ConfigRead, WaveformEntriesBelowSystemConfigInDocumentOrder)
{
    TempDir dir;
    CopySampleWaveforms(dir);
    const auto entry = [](const char* pId, const char* pFile) {
        return std::string("<Waveform WaveName=\"w") + pId + "\" WaveId=\"" + pId + "\" ColorPane=\"1\" WaveformFile=\"" +
               pFile + "\"/>";
    };
    writeText(dir.file("c.xml"),
              "<PrintController>" + entry("9", "waveforms/GH2220_3bit.dat") + "<SystemConfig>" +
                  "<Waveforms>" + entry("1", "waveforms/GH2220_2bit.dat") + entry("2", "waveforms/absent.dat") +
                  "</Waveforms>" + HeadXml("Name=\"H\"", "<Deep><Deeper>" + entry("3", "waveforms/GH2220_1bit.dat") +
                                                             "</Deeper></Deep>") +
                  entry("4", "waveforms/GH2220_3bit.dat") + "</SystemConfig></PrintController>");
    CParamData param;
    ASSERT_EQ(ReadConfigFile(param, dir.file("c.xml")), 0);
    ASSERT_EQ(param.m_Waveforms.size(), 3u);
    EXPECT_EQ(param.m_Waveforms[0]->WaveId, 1);
    // The entries carry no GrayBits, so the 2, 1 and 3 checked here have to come from the data
    // files.
    EXPECT_EQ(param.m_Waveforms[0]->GrayBits, 2);
    EXPECT_EQ(param.m_Waveforms[1]->WaveId, 3);
    EXPECT_EQ(param.m_Waveforms[1]->GrayBits, 1);
    EXPECT_EQ(param.m_Waveforms[2]->WaveId, 4);
    EXPECT_EQ(param.m_Waveforms[2]->GrayBits, 3);
}

// The waveform files are copied first because the writer puts out the waveforms held by the model,
// and an entry whose data file is missing would not be loaded and so would vanish from the text.
TEST(ConfigWrite, ExampleFileRoundTripsUnchanged)
{
    TempDir dir;
    CopySampleWaveforms(dir);
    const std::string strExample = readText(testsupport::sourceDir() + "/examples/PrintParam_G5.xml");
    // Works on a copy, so the write below does not touch the example in the source folder.
    writeText(dir.file("PrintParam_G5.xml"), strExample);
    CParamData param;
    ASSERT_EQ(ReadConfigFile(param, dir.file("PrintParam_G5.xml")), 0);
    ASSERT_EQ(param.GetPrintHeadCount(), 8);
    EXPECT_TRUE(param.bOpenLog);
    for (int i = 0; i < 8; ++i) {
        const PrintHeader& h = *param.GetPrintHeader(i);
        EXPECT_EQ(h.m_NetParam.RemoteAddress, "127.0.0." + std::to_string(11 + i));
        EXPECT_EQ(h.m_NetParam.LocalPort, 9001 + i);
        EXPECT_EQ(h.Banks.size(), 2u);
    }
    ASSERT_TRUE(WriteConfigFile(param));
    EXPECT_EQ(readText(dir.file("PrintParam_G5.xml")), strExample);
}

// --- re-reading ---

struct Reread : ::testing::Test {
    TempDir dir;
    CParamData param;
    std::vector<int> boards;
    // Stands in for setting up a board again. It records the index it is given, and its 0 lets the
    // re-read go on to the next head. It refers to this fixture, so it must not outlive it.
    std::function<int(int)> reconfigure = [this](int n) {
        boards.push_back(n);
        return 0;
    };

    void SetUp() override
    {
        writeText(dir.file("PrintParam_G5.xml"),
                  ConfigXml("EncoderShakingValue=\"5\"",
                            HeadXml("Name=\"H0\" WaveId=\"3\" Xdpi=\"300\"",
                                    "<NetParam RemoteAddress=\"127.0.0.11\"/><PrintNozzleBank Name=\"A\"/>"
                                    "<PrintNozzleBank Name=\"B\" XOffset=\"9\"/>") +
                                HeadXml("Name=\"H1\" Xdpi=\"300\"")));
        ASSERT_EQ(ReadConfigFile(param, dir.file("PrintParam_G5.xml")), 0);
        // Not stored in the file, so it can be set only here; the value 2 later shows that a
        // re-read updates the existing head instead of making a new one.
        param.GetPrintHeader(0)->YStep = 2;
    }
};

// Heads and banks are matched by their position, not by name. The identity of a head, meaning its
// name, WaveId, YStep and network values, stays, while print settings are taken over. A third head
// in the file has no partner and is ignored.
TEST_F(Reread, UpdatesByPositionAndIgnoresExtraHeads)
{
    writeText(dir.file("lib.xml"),
              ConfigXml("EncoderShakingValue=\"6\" bOpenLog=\"true\"",
                        HeadXml("Name=\"other\" WaveId=\"8\" Xdpi=\"600\" ColorPane=\"-1\" IsEnable=\"true\" "
                                "HeaterTemperature=\"40\"",
                                "<NetParam RemoteAddress=\"10.0.0.1\"/>"
                                "<PrintNozzleBank Name=\"Z\" XOffset=\"4\" WaveId=\"2\" IsEnable=\"true\"/>") +
                            HeadXml("Xdpi=\"1200\"") + HeadXml("Name=\"third\" Xdpi=\"99\"")));
    EXPECT_EQ(RereadConfigFile(param, dir.file("lib.xml"), reconfigure), 0);
    // One call for each head of the model, in order, and none for the third head in the file.
    EXPECT_EQ(boards, (std::vector<int>{0, 1}));
    ASSERT_EQ(param.GetPrintHeadCount(), 2);
    const PrintHeader& h = *param.GetPrintHeader(0);
    EXPECT_EQ(h.Name, "H0");
    EXPECT_EQ(h.WaveId, 3);
    EXPECT_EQ(h.YStep, 2);
    EXPECT_EQ(h.m_NetParam.RemoteAddress, "127.0.0.11");
    EXPECT_EQ(h.Xdpi, 600);
    EXPECT_EQ(h.ColorPane, -1);
    EXPECT_TRUE(h.IsEnable);
    EXPECT_EQ(h.HeaterTemperature, 40.0f);
    EXPECT_EQ(h.Banks[0].Name, "A");
    EXPECT_EQ(h.Banks[0].XOffset, 4);
    // Unlike the WaveId of a head, that of a bank is taken from the file; the name of the bank is
    // kept.
    EXPECT_EQ(h.Banks[0].WaveId, 2);
    EXPECT_TRUE(h.Banks[0].IsEnable);
    EXPECT_EQ(h.Banks[1].XOffset, 9);  // no counterpart in the file
    EXPECT_EQ(param.GetPrintHeader(1)->Xdpi, 1200);
    EXPECT_EQ(param.EncoderShakingValue, 6);
    EXPECT_TRUE(printport::IsLogGateOpen());
    // The model still belongs to the file it was first read from, so a later write does not go to
    // lib.xml.
    EXPECT_EQ(param.ConfigFilePath, dir.file("PrintParam_G5.xml"));
    printport::SetLogGate(false);
}

// The code of the failing board is passed on unchanged as the result, and the boards after it are
// not configured.
TEST_F(Reread, StopsAtTheFirstFailingBoard)
{
    reconfigure = [this](int n) {
        boards.push_back(n);
        return n == 0 ? 10 : 0;
    };
    EXPECT_EQ(RereadConfigFile(param, dir.file("PrintParam_G5.xml"), reconfigure), 10);
    EXPECT_EQ(boards, (std::vector<int>{0}));
}

// One file for the re-read and what must hold afterwards: the result, the number of boards
// configured, whether the reload message replaced the list, and the resolution of head 0.
struct RereadCase {
    const char* pName;
    std::string text;  // empty: no file
    int nResult;
    size_t nBoardsConfigured;
    bool bMessage;
    int nHead0Xdpi;  // the cases run one after the other on the same model
};

TEST_F(Reread, UnusableFilesLeaveTheModel)
{
    // The order matters. The first four files are refused and leave 300, the fifth sets head 0 to
    // 75 despite its wrong root, and the last has no heads, so the 75 stays while both boards are
    // still configured.
    const std::vector<RereadCase> cases = {
        {"missing file", "", 1, 0, true, 300},
        {"not XML", "garbage", 1, 0, true, 300},
        {"no SystemConfig", "<PrintController/>", 1, 0, true, 300},
        {"wrong root without heads", ConfigXml("EncoderShakingValue=\"1\"", "", "Other"), 1, 0, true, 300},
        {"wrong root with heads", ConfigXml("", HeadXml("Xdpi=\"75\""), "Other"), 0, 2, true, 75},
        {"right root without heads", ConfigXml("EncoderShakingValue=\"1\"", ""), 0, 2, false, 75},
    };
    for (const RereadCase& c : cases) {
        SCOPED_TRACE(c.pName);
        boards.clear();
        // The marker tells the outcomes apart: a reported failure must replace it, and a silent
        // re-read must leave it in place.
        param.m_pErrorInforList->ResetWithOneEntry(99, u"marker");
        const std::string strPath = dir.file("lib.xml");
        // Removes the file of the previous case, without which a case with empty text would read
        // that one instead of a missing file.
        platform::fs::removeFile(strPath);
        if (!c.text.empty())
            writeText(strPath, c.text);
        EXPECT_EQ(RereadConfigFile(param, strPath, reconfigure), c.nResult);
        EXPECT_EQ(boards.size(), c.nBoardsConfigured);
        EXPECT_EQ(param.GetPrintHeadCount(), 2);
        EXPECT_EQ(param.GetPrintHeader(0)->Xdpi, c.nHead0Xdpi);
        // No file in the table has a second head, so head 1 keeps the 300 from SetUp throughout.
        EXPECT_EQ(param.GetPrintHeader(1)->Xdpi, 300);
        if (c.bMessage)
            ExpectOnlyReloadFailure(param);
        else
            EXPECT_EQ(param.m_pErrorInforList->CopyEntries()[0].nType, 99);
    }
}

}  // namespace
