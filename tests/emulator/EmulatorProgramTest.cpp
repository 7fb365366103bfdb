// The board set of a configuration file, and the program run as a process.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/PagePicture.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/fs.h"
#include "tests/emulator/PageBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using emutest::Pc;
using emutest::Request;

// Runs without --config depend on this folder: the tests write PrintParam_G5.xml into it, and the
// program picks the file up from its working directory. The other options keep their defaults.
platform::ProcessOptions inFolder(const std::string& folder) {
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    return options;
}

// The program run on a thread of its own. A test takes its first reply as the
// sign that the program is up and waits for it until the program has ended,
// not for a fixed time: under Wine on a loaded machine a start can take
// seconds.
class ProgramRun {
public:
    ProgramRun(const std::vector<std::string>& arguments, const platform::ProcessOptions& options = {}) {
        m_started = m_runner.start([this, arguments, options] {
            m_result = testsupport::runProgram(EMULATOR_PROGRAM, arguments, options);
            m_ended = true;
        });
        if (!m_started) m_ended = true;
    }
    bool started() const { return m_started; }
    // The reply of board to request, asked again every 100 ms until the
    // program answers; none when the program ended without answering.
    std::optional<std::vector<uint8_t>> firstReply(Pc& pc, const Request& request, const platform::UdpEndpoint& board) {
        std::optional<std::vector<uint8_t>> reply;
        while (!reply && !m_ended) reply = pc.exchange(request.bytes, board, 100);
        return reply;
    }
    // Waits for the program to end.
    const platform::ProcessResult& result() {
        m_runner.join();
        return m_result;
    }

private:
    platform::ProcessResult m_result;
    std::atomic<bool> m_ended{false};
    bool m_started = false;
    platform::Thread m_runner;  // last: joined before the rest goes
};

// Builds one PrintHeader element as text. The board's own endpoint is the RemoteAddress and
// RemotePort pair, because the file is written from the PC's side; LocalAddress is the same for
// each head. The strings go in unescaped, so a name must hold no quotes or markup.
std::string head(const std::string& name, const std::string& remote, int port) {
    return "\t\t<PrintHeader Name=\"" + name + "\" Xdpi=\"600\">\n\t\t\t<NetParam LocalAddress=\"" +
           testsupport::loopbackAddress(1) + "\" LocalPort=\"6001\" RemoteAddress=\"" + remote +
           "\" RemotePort=\"" + std::to_string(port) + "\" CheckConnect=\"true\" />\n" +
           "\t\t\t\t<PrintNozzleBank Name=\"RowA\" IsEnable=\"true\" />\n\t\t</PrintHeader>\n";
}

// Wraps the head elements in the rest of the document. An empty string still gives well-formed XML
// with a SystemConfig, which is how the case without a head is made.
std::string config(const std::string& heads) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PrintController>\n\t<SystemConfig Name=\"System\">\n"
           "\t\t<Hardware Optocoupler1=\"1\" />\n" +
           heads + "\n\t</SystemConfig>\n</PrintController>\n";
}

TEST(BoardConfigFile, NetParamOfEachHeadNamesABoard) {
    std::vector<emulator::ConfiguredBoard> boards;
    std::string error;
    ASSERT_TRUE(emulator::parseConfiguredBoards(config(head("K1", "127.0.0.5", 7001) + head("K2", "127.0.0.6", 70000)),
                                                boards, error))
        << error;
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].name, "K1");
    EXPECT_EQ(boards[0].address, "127.0.0.5");
    EXPECT_EQ(boards[0].port, 7001);
    // 70000 does not fit into 16 bits: 70000 - 65536 = 4464 is the port expected, and the file is
    // accepted all the same.
    EXPECT_EQ(boards[1].port, 70000 & 0xFFFF) << "ports keep their low 16 bits";

    // The list works inwards through the file: the markup, SystemConfig, the heads, NetParam and
    // then its values. Port 0 counts as no port, and an address of three parts is refused.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"not XML", "<PrintController>"},
        {"no SystemConfig", "<PrintController/>"},
        {"no head", config("")},
        {"no NetParam", config("<PrintHeader Name=\"A\"/>")},
        {"bad address", config(head("A", "127.0.0", 7001))},
        {"no port", config(head("A", "127.0.0.5", 0))},
    };
    for (const auto& [name, text] : bad) {
        SCOPED_TRACE(name);
        // Emptied for each round, or the reason left by the round before would satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(emulator::parseConfiguredBoards(text, boards, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(emulator::loadConfiguredBoards("/nonexistent/PrintParam_G5.xml", boards, error));
}

// The configuration is read with the library's bounds: what the library
// refuses at once is refused here too, and nothing is waited on or read whole.
TEST(BoardConfigFile, ReadWithTheLibrarysBounds) {
    testsupport::TempDir dir;
    const std::string good = config(head("K1", "127.0.0.5", 7001));
    std::string attributes;
    for (int i = 0; i < 60000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    std::string crowded = good;
    crowded.insert(crowded.find("<PrintController") + 16, attributes);
    std::string large = good;
    large.insert(large.find("<PrintController"), "<!--" + std::string(1 << 20, '-') + "-->");
    testsupport::writeText(dir.file("good.xml"), good);
    testsupport::writeText(dir.file("crowded.xml"), crowded);
    testsupport::writeText(dir.file("large.xml"), large);
    testsupport::makeFifo(dir.file("pipe.xml"));  // nobody writes it
    const struct {
        const char* name;
        std::string path;
        bool read;
    } cases[] = {
        {"a plain file", dir.file("good.xml"), true},
        {"60000 attributes on one element", dir.file("crowded.xml"), false},
        {"larger than the library reads", dir.file("large.xml"), false},
        {"a pipe", dir.file("pipe.xml"), false},
        {"an endless device", "/dev/zero", false},
        {"a folder", dir.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<emulator::ConfiguredBoard> boards;
        std::string error;
        EXPECT_EQ(emulator::loadConfiguredBoards(c.path, boards, error), c.read) << error;
        EXPECT_EQ(error.empty(), c.read);
    }
}

TEST(EmulatorBoards, EveryBoardAnswersOnItsOwnEndpoint) {
    // Port 0 leaves the choice to the system, so the test does not depend on a fixed port being
    // free. The real port is known only after start() and is read through endpoint().
    emulator::Emulator boards({{"K1", testsupport::loopbackAddress(2), 0}, {"K2", testsupport::loopbackAddress(3), 0}},
                              0x0304);
    ASSERT_TRUE(boards.start()) << boards.error();
    Pc pc(testsupport::loopbackAddress(1));
    for (size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(i);
        const auto reply = pc.exchange(Request(0x04, 1024).bytes, boards.board(i).endpoint());
        ASSERT_TRUE(reply);
        // The second constructor argument comes back big-endian at byte 8 of the status reply.
        EXPECT_EQ(emutest::be16At(*reply, 8), 0x0304);
        // The twelve characters from byte 39 end in the board's index, so board 1 must answer
        // EMU-HEAD-001. An answer from the wrong board would show up here.
        EXPECT_EQ(std::string(reply->begin() + 39, reply->begin() + 51), "EMU-HEAD-00" + std::to_string(i));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->data()) + 238, 10), "EMU-BOARD-");
    }
    EXPECT_NE(boards.statusLine().find(boards.board(1).address()), std::string::npos);
    // The run time goes in as milliseconds: 1500 is shown as 1.5 s.
    const std::string summary = boards.summary(1500);
    EXPECT_NE(summary.find("ran 1.5 s"), std::string::npos) << summary;
    // Each board was sent one query in the loop, so the count looked for belongs to a single
    // board; a sum over both would read 2.
    EXPECT_NE(summary.find("QueryStatus 1"), std::string::npos) << summary;

    // The first set is still alive and holds this address and port, so a second set that asks for
    // the same pair has to fail and name the address in its error.
    emulator::Emulator clash({{"K1", testsupport::loopbackAddress(2), boards.board(0).endpoint().port}});
    EXPECT_FALSE(clash.start());
    EXPECT_NE(clash.error().find(testsupport::loopbackAddress(2)), std::string::npos);
}

TEST(EmulatorProgram, RunsForGivenSecondsWithStatusLineAndSummary) {
    testsupport::TempDir dir;
    testsupport::writeText(dir.file("PrintParam_G5.xml"), config(head("K1", testsupport::loopbackAddress(2), 7101) +
                                                                 head("K2", testsupport::loopbackAddress(3), 7102)));
    const auto result = testsupport::runProgram(EMULATOR_PROGRAM, {"--seconds", "1"}, inFolder(dir.path()));
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const std::string& out = result.standardOutput;
    EXPECT_NE(out.find("board 0 (K1) on " + testsupport::loopbackAddress(2) + ":7101"), std::string::npos) << out;
    EXPECT_NE(out.find("[1 s] 2 boards"), std::string::npos) << out;
    // The text stops after the decimal point because the fraction depends on how promptly the run
    // ends.
    EXPECT_NE(out.find("summary: 2 boards, ran 1."), std::string::npos) << out;
}

TEST(EmulatorProgram, TerminationSignalEndsItWithTheSummary) {
    testsupport::TempDir dir;
    testsupport::writeText(dir.file("PrintParam_G5.xml"), config(head("K1", testsupport::loopbackAddress(2), 7401)));
    platform::ProcessOptions options = inFolder(dir.path());
    options.timeoutMs = 20000;  // far below the run time asked for
    // The shell takes the argument after its script as $0, so the program path need not be written
    // into the script. The emulator runs in the background, gets a second to start and is then
    // sent TERM; wait hands its exit status on as the shell's own.
    const auto result = testsupport::runProgram(
        "/bin/sh", {"-c", "\"$0\" --seconds 600 & pid=$!; sleep 1; kill -TERM $pid; wait $pid", EMULATOR_PROGRAM},
        options);
    ASSERT_TRUE(result.started);
    // This is the signal of the shell itself. An emulator killed by TERM would show in the exit
    // code instead, as 128 + 15 = 143.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardOutput.find("summary: 1 board, ran "), std::string::npos) << result.standardOutput;
}

TEST(EmulatorProgram, CommandLineFaultsReachTheChosenBoard) {
    testsupport::TempDir dir;
    const std::string file = dir.file("heads.xml");
    testsupport::writeText(file, config(head("K1", testsupport::loopbackAddress(2), 7201) +
                                        head("K2", testsupport::loopbackAddress(3), 7202)));
    ProgramRun run({"--config", file, "--seconds", "3", "--board", "1", "--error-code", "1013", "--self-check", "adc",
                    "--reply-code", "0x44"});
    ASSERT_TRUE(run.started());
    Pc pc(testsupport::loopbackAddress(1));
    platform::UdpEndpoint second{0, 7202};
    platform::parseIPv4(testsupport::loopbackAddress(3), second.address);
    const auto reply = run.firstReply(pc, Request(0x04, 1024), second);
    platform::UdpEndpoint first = second;
    platform::parseIPv4(testsupport::loopbackAddress(2), first.address);
    first.port = 7201;
    const auto healthy = pc.exchange(Request(0x04, 1024).bytes, first, 1000);
    const platform::ProcessResult& result = run.result();

    ASSERT_TRUE(reply) << result.standardError;
    EXPECT_EQ((*reply)[1], 0x44);
    EXPECT_EQ(emutest::be32At(*reply, 160), 1013u);
    EXPECT_EQ((*reply)[26], 1);
    ASSERT_TRUE(healthy);
    EXPECT_EQ((*healthy)[1], 0x04);
    EXPECT_EQ(emutest::be32At(*healthy, 160), 0u);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
}

TEST(EmulatorProgram, PrintsThePagesItIsSentAndSavesTheFirst) {
    testsupport::TempDir dir;
    testsupport::writeText(dir.file("PrintParam_G5.xml"), config(head("K1", testsupport::loopbackAddress(2), 7501)));
    ProgramRun run({"--seconds", "3", "--family", "gen5", "--trigger-hz", "100", "--save-pages", "pages", "--busy",
                    "0.5"},
                   inFolder(dir.path()));
    ASSERT_TRUE(run.started());
    Pc pc(testsupport::loopbackAddress(1));
    platform::UdpEndpoint board{0, 7501};
    platform::parseIPv4(testsupport::loopbackAddress(2), board.address);
    auto reply = run.firstReply(pc, emutest::dataModel(), board);
    ASSERT_TRUE(reply) << run.result().standardError;
    ASSERT_TRUE(pc.exchange(emutest::startPrint().bytes, board));
    const emutest::Image image = emutest::randomImage(emutest::Family::Gen5, 10, 1, 3);
    const emutest::PageRequests page = emutest::pageRequests(emutest::Family::Gen5, false, 1, image);
    ASSERT_TRUE(pc.exchange(page.start.bytes, board));
    for (const Request* step : {&page.packets[0], &page.end}) {
        for (int attempt = 0; attempt < 10; ++attempt) {  // every second page step is answered busy
            reply = pc.exchange(step->bytes, board);
            ASSERT_TRUE(reply);
            if ((*reply)[109] == 0) break;
        }
    }
    const platform::ProcessResult& result = run.result();

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    const std::string& out = result.standardOutput;
    EXPECT_NE(out.find("1 pages received, 1 printed, 0 faults | "), std::string::npos) << out;
    EXPECT_NE(out.find("Gen5 pages: 1 received, 1 printed"), std::string::npos) << out;
    EXPECT_NE(out.find("answered busy"), std::string::npos) << out;
    const std::string picture =
        std::string("pages/board0_K1_page1") + emulator::pictureExtension(emulator::defaultPictureFormat());
    EXPECT_NE(out.find("saved " + picture), std::string::npos) << out;
    EXPECT_NE(out.find("faults found: none"), std::string::npos) << out;
    EXPECT_TRUE(platform::fs::exists(dir.file(picture)));
}

TEST(EmulatorProgram, BadInvocationsFailWithAReason) {
    testsupport::TempDir dir;
    // A good file with one head is in place, so a failure comes from the arguments. It also puts
    // --board 1 out of range, as index 0 is the only board.
    testsupport::writeText(dir.file("PrintParam_G5.xml"), config(head("K1", testsupport::loopbackAddress(2), 7301)));
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // Exit code 1 stands for arguments that cannot be used, 2 for a configuration file that cannot
    // be loaded. The cases cover values out of range, unknown words, an unknown option and an
    // option without its value.
    const std::vector<Case> cases = {
        {{"--drop", "2"}, 1},
        {{"--fault-frame", "sometimes"}, 1},
        {{"--self-check", "kidney"}, 1},
        {{"--board", "1"}, 1},
        {{"--bogus", "1"}, 1},
        {{"--seconds"}, 1},
        {{"--config", "missing.xml"}, 2},
        {{"--family", "gen6"}, 1},
        {{"--trigger-mode", "sometimes"}, 1},
        {{"--buffer", "0"}, 1},
        {{"--board", "0", "--busy", "1.5"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        const auto result = testsupport::runProgram(EMULATOR_PROGRAM, c.arguments, inFolder(dir.path()));
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_FALSE(result.standardError.empty());
    }
}

}  // namespace

TEST(EmulatorProgram, CaptureKeepsTheFirstDatagramsOfTheRun) {
    testsupport::TempDir dir;
    const std::string file = dir.file("heads.xml");
    const std::string capture = dir.file("boards.pcap");
    testsupport::writeText(file, config(head("K1", testsupport::loopbackAddress(2), 7301)));
    ProgramRun run({"--config", file, "--seconds", "3", "--capture", capture, "--capture-first", "3"});
    ASSERT_TRUE(run.started());
    Pc pc(testsupport::loopbackAddress(1));
    platform::UdpEndpoint board{0, 7301};
    platform::parseIPv4(testsupport::loopbackAddress(2), board.address);
    ASSERT_TRUE(run.firstReply(pc, Request(0x04, 1024), board)) << run.result().standardError;
    EXPECT_TRUE(pc.exchange(Request(0x12, 1024).bytes, board, 1000));
    EXPECT_TRUE(pc.exchange(Request(0x13, 1024).bytes, board, 1000));
    const platform::ProcessResult& result = run.result();

    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardOutput.find("capture: 3 datagrams in " + capture), std::string::npos)
        << result.standardOutput;
    // The file header, then three records: 16 bytes of record header, 28 of IPv4 and
    // UDP headers and the datagram. The first is a status request as it was sent.
    const auto bytes = platform::fs::readFile(capture);
    ASSERT_TRUE(bytes);
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t((*bytes)[at])) | uint32_t(uint8_t((*bytes)[at + 1])) << 8 |
               uint32_t(uint8_t((*bytes)[at + 2])) << 16 | uint32_t(uint8_t((*bytes)[at + 3])) << 24;
    };
    ASSERT_GE(bytes->size(), 24u);
    EXPECT_EQ(le32(0), 0xA1B2C3D4u);
    EXPECT_EQ(le32(20), 101u) << "raw IPv4";
    std::vector<std::pair<uint8_t, uint32_t>> records;  // command code, datagram length
    for (size_t at = 24; at + 16 <= bytes->size();) {
        const uint32_t length = le32(at + 8);
        ASSERT_LE(at + 16 + length, bytes->size());
        ASSERT_GE(length, 30u);
        records.emplace_back(uint8_t((*bytes)[at + 16 + 28 + 1]), length - 28);
        at += 16 + length;
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], std::make_pair(uint8_t(0x04), uint32_t(1024)));
}
