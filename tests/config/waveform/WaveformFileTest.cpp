// Reading waveform data files: key stream, content rules, gray bits, presence check.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

#include "platform/fs.h"
#include "printport/config/BoundedXml.h"
#include "printport/config/ConfigFile.h"
#include "printport/config/WaveformFile.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::text::WideString;

// A document whose waves 1..n each name the pulse "A" (and whose PulseList also has "B").
std::string wavesUsingA(int nWaves) {
    // No wave names "B", so a successful parse drops it and keeps one pulse. With 0 waves the
    // TempList is empty, which makes the text unusable.
    std::string xml = "<W><PulseList><Pulse PulsName=\"A\" P1=\"1\"/><Pulse PulsName=\"B\"/></PulseList>"
                      "<WaveList><TempList>";
    for (int n = 1; n <= nWaves; ++n) xml += "<Wave><Pulse Name=\"A\"/></Wave>";
    return xml + "</TempList></WaveList></W>";
}

void writeDat(const std::string& path, const std::string& plain) {
    // Scrambling is its own inverse, so the function that decodes a file also produces one from
    // plain XML.
    testsupport::writeText(path, ScrambleWaveformBytes(plain));
}

TEST(WaveformKeyStream, StartsAtA5AndWraps) {
    EXPECT_EQ(kWaveformKeyStart, 0xA5);
    // Zero bytes come out as the key stream itself. 300 bytes are enough to see it wrap: 0xA5 is
    // 165, so the key at index 91 is 256, which is stored as 0.
    const std::string key = ScrambleWaveformBytes(std::string(300, '\0'));
    ASSERT_EQ(key.size(), 300u);
    for (size_t i = 0; i < key.size(); ++i) {
        ASSERT_EQ(static_cast<uint8_t>(key[i]), static_cast<uint8_t>(0xA5 + i)) << i;
    }
    EXPECT_EQ(ScrambleWaveformBytes(ScrambleWaveformBytes("<W/>")), "<W/>");
}

TEST(WaveformKeyStream, TextEndsAtTheFirstZeroByte) {
    // The length 9 (four characters, the zero byte, four more) is passed because a std::string
    // built from the bare literal would stop at the zero byte and leave nothing to cut off.
    EXPECT_EQ(UnscrambleWaveformText(ScrambleWaveformBytes(std::string("<W/>\0junk", 9))), "<W/>");
    EXPECT_EQ(UnscrambleWaveformText(ScrambleWaveformBytes("<W/>")), "<W/>");
}

TEST(WaveformGrayBits, FollowsTheHighestWaveUsed) {
    // The result is the number of bits that can number the waves, with at least one bit: 2 waves
    // need 1, 3 need 2, 5 need 3. Beyond 8 waves it falls back to 0, the same value as for no
    // wave, and the parse then fails.
    const struct {
        int nWaves;
        int32_t nGrayBits;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 0}, {12, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nWaves);
        EXPECT_EQ(GrayBitsForWaveCount(c.nWaves), c.nGrayBits);
        Waveform waveform;
        EXPECT_EQ(ParseWaveformText(wavesUsingA(c.nWaves), waveform), c.nGrayBits >= 1);
        EXPECT_EQ(waveform.GrayBits, c.nGrayBits);
    }
}

TEST(WaveformParse, PulseParametersAndWaveFlags) {
    // The first pulse name is given as UTF-8 bytes and must come out as the two UTF-16 characters
    // checked below. In the first wave "Missing" and "b" match no pulse, since names are compared
    // with exact case, and they are passed over without failing the parse. The second TempList is
    // not read, which leaves "Unused" without a wave.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AnyRoot><Other/><PulseList>"
        "<Pulse PulsName=\"\xE8\x84\x89\xE5\x86\xB2\" P1=\"0.5\" P2=\"-2\" P3=\" 3.25\" P4=\"4e1\" P5=\"x\"/>"
        "<Pulse PulsName=\"B\" P6=\"6\"/>"
        "<Pulse PulsName=\"Unused\" P1=\"9\"/>"
        "<Pulse PulsName=\"B\" P1=\"7\"/>"  // a repeated name: the first one wins, this one is unused
        "</PulseList><WaveList><TempList>"
        "<Wave><Pulse Name=\"B\"/><Pulse Name=\"Missing\"/><Pulse Name=\"b\"/></Wave>"
        "<Wave/><Wave/><Wave/>"
        "<Wave><Pulse Name=\"\xE8\x84\x89\xE5\x86\xB2\"/><Pulse Name=\"B\"/></Wave>"
        "</TempList><TempList><Wave><Pulse Name=\"Unused\"/></Wave></TempList></WaveList></AnyRoot>";
    Waveform waveform;
    std::vector<WideString> dropped;
    ASSERT_TRUE(ParseWaveformText(xml, waveform, &dropped));
    // The empty waves 2 to 4 still count towards the number: the position of the last used wave
    // decides, not how many waves have pulses. Five waves need 3 bits.
    EXPECT_EQ(waveform.GrayBits, 3);  // wave 5 is the highest used
    ASSERT_EQ(waveform.Pulses.size(), 2u);

    const Pulse& first = waveform.Pulses[0];
    EXPECT_EQ(first.Name, u"\u8109\u51B2");
    // P1 to P6 fill the six float fields in a fixed order, beginning with FallTime and ending with
    // PulseWaitInterval. Blanks before a number and exponents are accepted ("4e1" gives 40), while
    // text without a number ("x") and an absent attribute both give 0.
    EXPECT_FLOAT_EQ(first.FallTime, 0.5f);
    EXPECT_FLOAT_EQ(first.LowVoltageScaling, -2.0f);
    EXPECT_FLOAT_EQ(first.LowVoltagePulseWidth, 3.25f);
    EXPECT_FLOAT_EQ(first.RiseTime, 40.0f);
    EXPECT_FLOAT_EQ(first.HighVoltageScaling, 0.0f);
    EXPECT_FLOAT_EQ(first.PulseWaitInterval, 0.0f);
    EXPECT_EQ(first.VoltageFormat, 0);
    // Index k stands for wave k + 1, so wave 5 sets element 4.
    const bool onlyWave5[8] = {false, false, false, false, true, false, false, false};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(first.MN0enabled[k], onlyWave5[k]) << k;

    const Pulse& second = waveform.Pulses[1];
    EXPECT_EQ(second.Name, u"B");
    EXPECT_FLOAT_EQ(second.FallTime, 0.0f);
    EXPECT_FLOAT_EQ(second.PulseWaitInterval, 6.0f);
    const bool waves1And5[8] = {true, false, false, false, true, false, false, false};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(second.MN0enabled[k], waves1And5[k]) << k;

    // Dropped names keep the order of the PulseList. The "B" here is the repeated entry; the first
    // "B" is in use and stays in Pulses.
    EXPECT_EQ(dropped, (std::vector<WideString>{u"Unused", u"B"}));
}

TEST(WaveformParse, UnusableTextsFail) {
    // The structural rules shown by these texts: PulseList is a direct child of the root and comes
    // before WaveList, waves sit inside a TempList, and at least one wave names a listed pulse
    // with the same case.
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"not well-formed", "<W><PulseList><Pulse PulsName=\"A\"/></PulseList><WaveList>"},
        {"truncated", wavesUsingA(2).substr(0, 60)},
        {"no root element", "<?xml version=\"1.0\"?><!-- nothing -->"},
        {"no PulseList", "<W><WaveList><TempList><Wave><Pulse Name=\"A\"/></Wave></TempList></WaveList></W>"},
        {"PulseList below the root only", "<W><X><PulseList><Pulse PulsName=\"A\"/></PulseList></X>"
                                          "<WaveList><TempList><Wave><Pulse Name=\"A\"/></Wave></TempList></WaveList></W>"},
        {"WaveList before PulseList", "<W><WaveList><TempList><Wave><Pulse Name=\"A\"/></Wave></TempList></WaveList>"
                                      "<PulseList><Pulse PulsName=\"A\"/></PulseList></W>"},
        {"no TempList", "<W><PulseList><Pulse PulsName=\"A\"/></PulseList><WaveList><Wave><Pulse Name=\"A\"/></Wave>"
                        "</WaveList></W>"},
        {"no wave names a known pulse", "<W><PulseList><Pulse PulsName=\"A\"/></PulseList><WaveList><TempList>"
                                        "<Wave><Pulse Name=\"a\"/></Wave></TempList></WaveList></W>"},
        {"a ninth wave uses a pulse", wavesUsingA(9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Waveform waveform;
        EXPECT_FALSE(ParseWaveformText(c.xml, waveform));
        // A failed parse leaves 0 gray bits, so the return value and this field agree.
        EXPECT_EQ(waveform.GrayBits, 0);
    }
}

TEST(WaveformParse, DataFilesOnDisk) {
    testsupport::TempDir dir;
    // The 15 characters begin with a zero byte. The text ends there, so bytes behind it do not
    // spoil a file.
    writeDat(dir.file("good.dat"), wavesUsingA(3) + std::string("\0trailing bytes", 15));
    const std::string scrambled = ScrambleWaveformBytes(wavesUsingA(3));
    // The key depends on the position from the start of the file, so this half still decodes
    // correctly; it fails because the XML is unfinished.
    testsupport::writeText(dir.file("cut.dat"), scrambled.substr(0, scrambled.size() / 2));
    testsupport::writeText(dir.file("plain.dat"), wavesUsingA(3));  // never scrambled
    // Usable text, but the file is larger than any waveform file: it is not read at all.
    writeDat(dir.file("large.dat"), wavesUsingA(3) + std::string(kMaxXmlFileBytes, '\0'));
    // Opening a pipe that has no writer would block, and /dev/zero never ends. If the reader did
    // not turn such paths away before reading, this test would hang instead of failing.
    testsupport::makeFifo(dir.file("pipe.dat"));

    const struct {
        const char* file;
        int32_t nGrayBits;
    } cases[] = {{"good.dat", 2}, {"cut.dat", 0},  {"plain.dat", 0},    {"absent.dat", 0},
                 {".", 0},        {"large.dat", 0}, {"pipe.dat", 0}, {"/dev/zero", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Waveform waveform;
        // "/dev/zero" is kept as it is, and the other names are placed in the temporary folder, so
        // "." becomes the folder itself.
        waveform.WaveformFile = c.file[0] == '/' ? std::string(c.file) : dir.file(c.file);
        EXPECT_EQ(ParseWaveformDataFile(waveform), c.nGrayBits >= 1);
        EXPECT_EQ(waveform.GrayBits, c.nGrayBits);
    }
}

TEST(WaveformParse, CommittedSamples) {
    const struct {
        const char* file;
        int32_t nGrayBits;
        size_t nPulses;
    } cases[] = {{"GH2220_1bit.dat", 1, 2}, {"GH2220_2bit.dat", 2, 4}, {"GH2220_3bit.dat", 3, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Waveform waveform;
        waveform.WaveformFile = testsupport::sourceDir() + "/examples/waveforms/" + c.file;
        ASSERT_TRUE(ParseWaveformDataFile(waveform));
        EXPECT_EQ(waveform.GrayBits, c.nGrayBits);
        EXPECT_EQ(waveform.Pulses.size(), c.nPulses);
    }
}

// The document is gone when this returns, so the loaded waveform must not point into it. EXPECT is
// used because ASSERT needs a function that returns void.
std::unique_ptr<Waveform> loadEntry(const std::string& elementXml) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(elementXml.c_str()), tinyxml2::XML_SUCCESS);
    return LoadWaveformEntry(*doc.RootElement());
}

TEST(WaveformEntry, PresenceCheckUsesTheLastSlashAndExactCase) {
    testsupport::TempDir dir;  // the current folder while the test runs
    ASSERT_TRUE(platform::fs::createDirectories(dir.file("waves/sub")));
    writeDat(dir.file("waves/sub/Wave_A.dat"), wavesUsingA(1));
    writeDat(dir.file("Top.dat"), wavesUsingA(1));
    writeDat(dir.file("waves/Broken.dat"), "<W>");

    // The path is split at its last "/": the part before it is the folder to list, the part after
    // it the name that must appear in that listing. "waves/sub/" leaves an empty name, which no
    // entry has. A file that passes this check must still parse.
    const struct {
        std::string path;
        bool bLoads;
    } cases[] = {
        {"waves/sub/Wave_A.dat", true},
        {dir.file("waves/sub/Wave_A.dat"), true},
        {"waves/sub/wave_a.dat", false},     // case differs
        {"waves\\sub\\Wave_A.dat", false},   // no "/"
        {"waves/sub\\Wave_A.dat", false},    // the folder "waves" lists no such name
        {"Top.dat", false},                  // no "/" although the file is in the current folder
        {"./Top.dat", true},
        {"waves/sub/", false},
        {"waves/Broken.dat", false},         // present but not usable
        {"/dev/zero", false},                // present, but no file to read
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(loadEntry("<Waveform WaveName=\"n\" WaveId=\"3\" WaveformFile=\"" + c.path + "\"/>") != nullptr,
                  c.bLoads);
    }
}

TEST(WaveformEntry, AttributesAreReadLeniently) {
    testsupport::TempDir dir;
    writeDat(dir.file("w.dat"), wavesUsingA(4));
    // Leading digits count and the rest is ignored, so "12abc" gives 12. Text without digits, an
    // empty value and an absent attribute all give 0, and none of them keeps the entry from
    // loading.
    const struct {
        const char* attributes;
        int32_t nWaveId;
        int32_t nColorPane;
        const char* pName;
    } cases[] = {
        {"WaveName=\"Small\" WaveId=\"7\" ColorPane=\"2\"", 7, 2, "Small"},
        {"WaveId=\"12abc\" ColorPane=\"-1\"", 12, -1, ""},
        {"WaveId=\"x\" ColorPane=\"\"", 0, 0, ""},
        {"", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto pWaveform = loadEntry(std::string("<Waveform ") + c.attributes + " WaveformFile=\"./w.dat\"/>");
        ASSERT_NE(pWaveform, nullptr);
        EXPECT_EQ(pWaveform->WaveId, c.nWaveId);
        EXPECT_EQ(pWaveform->ColorPane, c.nColorPane);
        EXPECT_EQ(pWaveform->WaveName, c.pName);
        EXPECT_EQ(pWaveform->WaveformFile, "./w.dat");
        EXPECT_EQ(pWaveform->GrayBits, 2);
        EXPECT_EQ(pWaveform->Pulses.size(), 1u);
    }
}

// The model holds narrow text as GBK; the configuration file and the folder names are UTF-8.
TEST(WaveformEntry, ChineseNameAndPathSurviveAWriteAndARead) {
    testsupport::TempDir dir;
    // The same two characters take six bytes in UTF-8 and four in GBK, so a conversion that is
    // left out or done twice changes the strings compared below.
    const std::string folderUtf8 = "\xE6\xB3\xA2\xE5\xBD\xA2", folderGbk = "\xB2\xA8\xD0\xCE";  // 波形
    const std::string nameUtf8 = "\xE9\xBB\x91", nameGbk = "\xBA\xDA";                        // 黑
    ASSERT_TRUE(platform::fs::createDirectory(dir.file(folderUtf8)));
    writeDat(dir.file(folderUtf8 + "/w.dat"), wavesUsingA(2));
    testsupport::writeText(dir.file("PrintParam_G5.xml"),
                           "<PrintController><SystemConfig><Waveforms><Waveform WaveName=\"" + nameUtf8 +
                               "\" WaveId=\"1\" WaveformFile=\"" + folderUtf8 +
                               "/w.dat\"/></Waveforms><PrintHeader Name=\"H\"/></SystemConfig></PrintController>");
    for (int pass = 1; pass <= 2; ++pass) {  // the file as given, then as written back
        SCOPED_TRACE(pass);
        CParamData param;
        ASSERT_EQ(ReadConfigFile(param, dir.file("PrintParam_G5.xml")), 0);
        ASSERT_EQ(param.m_Waveforms.size(), 1u);
        EXPECT_EQ(param.m_Waveforms[0]->WaveName, nameGbk);
        EXPECT_EQ(param.m_Waveforms[0]->WaveformFile, folderGbk + "/w.dat");
        ASSERT_TRUE(WriteConfigFile(param));
        // The input has no ColorPane attribute, so finding ColorPane="0" shows that the file was
        // really written anew and not left as it was.
        EXPECT_NE(testsupport::readText(dir.file("PrintParam_G5.xml"))
                      .find("WaveName=\"" + nameUtf8 + "\" WaveId=\"1\" ColorPane=\"0\" WaveformFile=\"" + folderUtf8 +
                            "/w.dat\""),
                  std::string::npos);
    }
}

// The example configuration names its waveform relative to the current folder of the program.
TEST(WaveformEntry, ExampleConfigurationLoadsItsSampleWaveform) {
    // This must come before the configuration is read: it makes the temporary folder current, and
    // the relative waveform path is looked up from there.
    testsupport::TempDir dir;
    ASSERT_TRUE(platform::fs::createDirectory(dir.file("waveforms")));
    ASSERT_TRUE(platform::fs::copyFile(testsupport::sourceDir() + "/examples/waveforms/GH2220_2bit.dat",
                                       dir.file("waveforms/GH2220_2bit.dat")));
    CParamData param;
    ASSERT_EQ(ReadConfigFile(param, testsupport::sourceDir() + "/examples/PrintParam_G5.xml"), 0);
    ASSERT_EQ(param.m_Waveforms.size(), 1u);
    const Waveform& waveform = *param.m_Waveforms[0];
    EXPECT_EQ(waveform.WaveId, 1);
    EXPECT_EQ(waveform.WaveformFile, "waveforms/GH2220_2bit.dat");
    EXPECT_EQ(waveform.GrayBits, 2);
    EXPECT_EQ(waveform.Pulses.size(), 4u);
    for (const auto& pHead : param.m_PrintHeaders) {
        EXPECT_EQ(param.GetHeadGrayBits(*pHead), 2) << pHead->Name;
    }
}

}  // namespace
