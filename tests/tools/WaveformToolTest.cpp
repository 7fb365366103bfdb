// waveform_tool as its users run it: encode, decode, info, and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks here that the program started, so the tests need to look only at exit code and output.
// Line ends arrive as LF on Windows too, which lets one expected text serve both platforms.
platform::ProcessResult runTool(const std::vector<std::string>& arguments) {
    platform::ProcessResult result = testsupport::runProgram(WAVEFORM_TOOL_PROGRAM, arguments);
    EXPECT_TRUE(result.started);
    return result;
}

// Three pulses and two waves: A is used by both waves, B only by the second and gives just P1, and
// Spare by none. Pulses are defined under PulsName but referred to under Name.
const char* const kTwoWaves =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<W><PulseList>"
    "<Pulse PulsName=\"A\" P1=\"1.5\" P2=\"2\" P3=\"3\" P4=\"4\" P5=\"5\" P6=\"6.25\"/>"
    "<Pulse PulsName=\"B\" P1=\"1\"/>"
    "<Pulse PulsName=\"Spare\"/>"
    "</PulseList><WaveList><TempList>"
    "<Wave><Pulse Name=\"A\"/></Wave>"
    "<Wave><Pulse Name=\"A\"/><Pulse Name=\"B\"/></Wave>"
    "</TempList></WaveList></W>\n";

std::string samplePath(const std::string& name) {
    return testsupport::sourceDir() + "/examples/waveforms/" + name;
}

TEST(WaveformTool, EncodeThenDecodeGivesTheSameText) {
    testsupport::TempDir dir;
    testsupport::writeText(dir.file("plain.xml"), kTwoWaves);

    ASSERT_EQ(runTool({"encode", dir.file("plain.xml"), dir.file("w.dat")}).exitCode, 0);
    const std::string scrambled = testsupport::readText(dir.file("w.dat"));
    // Scrambling works byte by byte and adds no header, so the size stays the same and the first
    // byte is '<' ^ 0xA5 = 0x99.
    ASSERT_EQ(scrambled.size(), std::string(kTwoWaves).size());
    EXPECT_EQ(static_cast<unsigned char>(scrambled[0]), '<' ^ 0xA5);

    ASSERT_EQ(runTool({"decode", dir.file("w.dat"), dir.file("back.xml")}).exitCode, 0);
    EXPECT_EQ(testsupport::readText(dir.file("back.xml")), kTwoWaves);
}

TEST(WaveformTool, InfoListsPulsesWavesAndGrayBits) {
    testsupport::TempDir dir;
    testsupport::writeText(dir.file("plain.xml"), kTwoWaves);
    ASSERT_EQ(runTool({"encode", dir.file("plain.xml"), dir.file("w.dat")}).exitCode, 0);

    const platform::ProcessResult info = runTool({"info", dir.file("w.dat")});
    ASSERT_EQ(info.exitCode, 0) << info.standardError;
    const std::string& out = info.standardOutput;
    // Spare is not counted, as no wave uses it.
    EXPECT_NE(out.find("gray bits 1, 2 pulses"), std::string::npos) << out;
    // P1 to P6 appear in this order under their printed names, from P1 as FallTime to P6 as
    // PulseWaitInterval. Waves are numbered from 1.
    EXPECT_NE(out.find("pulse \"A\": FallTime=1.5 LowVoltageScaling=2 LowVoltagePulseWidth=3 RiseTime=4 "
                       "HighVoltageScaling=5 PulseWaitInterval=6.25; waves 1 2"),
              std::string::npos)
        << out;
    // The space after the 1 matters: without it a value such as 1.5 would match as well.
    EXPECT_NE(out.find("pulse \"B\": FallTime=1 "), std::string::npos) << out;
    EXPECT_NE(out.find("pulse \"Spare\": used by no wave, not loaded"), std::string::npos) << out;
}

TEST(WaveformTool, RefusesUnusableFilesWithAReason) {
    struct Case {
        const char* plain;
        const char* reason;
    };
    // In order: elements left open, a missing PulseList, and a wave that refers to a pulse Z
    // nobody defined. The reason is only a part of the message looked for on standard error.
    const Case cases[] = {
        {"<W><PulseList>", "not well-formed"},
        {"<W><WaveList/></W>", "no PulseList"},
        {"<W><PulseList><Pulse PulsName=\"A\"/></PulseList>"
         "<WaveList><TempList><Wave><Pulse Name=\"Z\"/></Wave></TempList></WaveList></W>",
         "no usable wave"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        testsupport::writeText(dir.file("bad.xml"), c.plain);
        const platform::ProcessResult encoded = runTool({"encode", dir.file("bad.xml"), dir.file("bad.dat")});
        EXPECT_EQ(encoded.exitCode, 1);
        EXPECT_NE(encoded.standardError.find(c.reason), std::string::npos) << encoded.standardError;
        // A refused encode must leave no output file behind.
        EXPECT_FALSE(platform::fs::exists(dir.file("bad.dat")));

        // The same text scrambled by hand is refused by decode and info.
        std::string scrambled = c.plain;
        // The key starts at 0xA5 and rises by one per byte, wrapping at 256: 'W' at offset 1
        // becomes 0x57 ^ 0xA6 = 0xF1. Doing it here gets the bad text past encode, which would
        // refuse to write it.
        for (size_t i = 0; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(static_cast<unsigned char>(scrambled[i]) ^ static_cast<unsigned char>(0xA5 + i));
        testsupport::writeText(dir.file("bad.dat"), scrambled);
        EXPECT_EQ(runTool({"decode", dir.file("bad.dat"), dir.file("out.xml")}).exitCode, 1);
        EXPECT_FALSE(platform::fs::exists(dir.file("out.xml")));
        EXPECT_EQ(runTool({"info", dir.file("bad.dat")}).exitCode, 1);
        // Without this, the next round's check that encode wrote no bad.dat would find the one
        // left from this round.
        platform::fs::removeFile(dir.file("bad.dat"));
    }
}

TEST(WaveformTool, MissingInputAndBadUsage) {
    testsupport::TempDir dir;
    const platform::ProcessResult missing = runTool({"info", dir.file("none.dat")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.standardError.find("cannot read"), std::string::npos);
    testsupport::makeFifo(dir.file("pipe.dat"));  // nobody writes it
    // Neither input has an end to read to, so the tool must refuse them by kind; otherwise the
    // test would hang.
    for (const std::string& input : {dir.file("pipe.dat"), std::string("/dev/zero")}) {
        SCOPED_TRACE(input);
        const platform::ProcessResult refused = runTool({"info", input});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.standardError.find("cannot read"), std::string::npos);
    }
    // Exit code 2 stands for wrong usage, here no command, a missing argument and an unknown
    // command, and 1 for input that was refused.
    EXPECT_EQ(runTool({}).exitCode, 2);
    EXPECT_EQ(runTool({"encode", "only-one"}).exitCode, 2);
    EXPECT_EQ(runTool({"pack", "a", "b"}).exitCode, 2);
}

// The committed sample files must stay what their plain sources say.
TEST(WaveformTool, CommittedSamplesDecodeToTheirSources) {
    testsupport::TempDir dir;
    // Whoever changes one of these .xml sources must encode its .dat again, or the comparison
    // below fails.
    for (const char* name : {"GH2220_1bit", "GH2220_2bit", "GH2220_3bit"}) {
        SCOPED_TRACE(name);
        const std::string decoded = dir.file(std::string(name) + ".xml");
        ASSERT_EQ(runTool({"decode", samplePath(std::string(name) + ".dat"), decoded}).exitCode, 0);
        EXPECT_EQ(testsupport::readText(decoded), testsupport::readText(samplePath(std::string(name) + ".xml")));
    }
}

}  // namespace
