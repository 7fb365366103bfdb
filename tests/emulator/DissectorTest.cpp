// The emulator's capture read back by tshark with the project's dissector:
// every request the test sent and the replies it got, decoded field by field.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/BoardServer.h"
#include "emulator/PacketCapture.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/emulator/PageBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using emutest::Family;
using emutest::Request;

// One list gives both the -e options and the column order in which decode reads tshark's output,
// so a field added anywhere stays in step. A field that is only listed is printed but not compared
// until expected() or a test names it.
const std::vector<std::string> kFields = {
    "orvhb.direction", "orvhb.cmd", "orvhb.label", "orvhb.packet", "orvhb.data.checksum",
    "orvhb.data.checksum_status", "orvhb.data.length", "orvhb.start.packets", "orvhb.start.lines",
    "orvhb.end.row_checksum", "orvhb.connect.local_port", "orvhb.reply.label", "orvhb.reply.packet",
    "orvhb.reply.firmware", "orvhb.reply.error_code", "orvhb.reply.head_sn", "orvhb.spit.frequency",
    "orvhb.spit.drops", "orvhb.reply.log_pending", "orvhb.log.text", "orvhb.cfg.encoder_resolution",
    "orvhb.cfg.pulse_records", "orvhb.pulse.fall_time", "orvhb.pulse.waveform", "orvhb.pd_enable",
};

using Row = std::map<std::string, std::string>;

// Runs tshark twice over the same capture: once for the columns of kFields, from which the rows
// are built, and once for the full tree, which is only searched for error text. Rows come back in
// frame order, one per frame. The checks are EXPECTs, so a failed run still returns its rows,
// possibly none, and the caller has to check their number.
std::vector<Row> decode(const std::string& capture, const std::string& home) {
    // The second run reuses the first five arguments by index, so the capture, -n and the script
    // must stay in front. A field that occurs several times in a frame is joined by commas, as in
    // "1.5,0.25", hence the semicolon between columns.
    std::vector<std::string> arguments = {"-r", capture, "-n", "-X",
                                          "lua_script:" + testsupport::sourceDir() + "/tools/wireshark/orvane_headboard.lua",
                                          "-T", "fields", "-E", "separator=;", "-E", "occurrence=a", "-E", "aggregator=,"};
    for (const std::string& field : kFields) {
        arguments.push_back("-e");
        arguments.push_back(field);
    }
    platform::ProcessOptions options;
    options.environment["HOME"] = home;  // no profile of the machine's user
    const platform::ProcessResult result = platform::runProcess(TSHARK_PROGRAM, arguments, options);
    EXPECT_TRUE(result.started) << TSHARK_PROGRAM;
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    // Every frame's whole tree too: a script error in any branch shows there.
    const platform::ProcessResult tree = platform::runProcess(
        TSHARK_PROGRAM, {arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], "-V"}, options);
    EXPECT_EQ(tree.exitCode, 0) << tree.standardError;
    // The tree text is searched as well as the exit code, since a failing script can leave its
    // message in the tree.
    EXPECT_EQ(tree.standardOutput.find("Lua Error"), std::string::npos) << tree.standardOutput;
    EXPECT_EQ(tree.standardOutput.find("Malformed"), std::string::npos) << tree.standardOutput;
    // Without this, the two searches above would also pass on a capture the dissector never picked
    // up.
    EXPECT_NE(tree.standardOutput.find("Pulse records"), std::string::npos) << "no request decoded";
    std::vector<Row> rows;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        Row row;
        std::istringstream values(line);
        std::string value;
        for (const std::string& field : kFields) {
            // Once the line is used up, getline leaves the previous value in place; clearing it
            // keeps that value out of the remaining columns. Every row thus holds every key of
            // kFields, which the at() calls in the test rely on.
            if (!std::getline(values, value, ';')) value.clear();
            row[field] = value;
        }
        rows.push_back(row);
    }
    return rows;
}

// Zero-padded to eight digits to compare equal as text with the dissector's output: 1012 gives
// 0x000003f4.
std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// What the dissector must show of a request the test sent.
Row expected(const Request& request) {
    const auto& b = request.bytes;
    // The caller compares only the keys set here, so a code without a case below is checked for
    // direction and command alone.
    Row row{{"orvhb.direction", "request"}};
    char code[8];
    std::snprintf(code, sizeof code, "0x%02x", b[1]);
    row["orvhb.cmd"] = code;
    switch (b[1]) {
        case 0x01: row["orvhb.connect.local_port"] = std::to_string(emutest::be16At(b, 2)); break;
        case 0x02:
            row["orvhb.cfg.encoder_resolution"] = std::to_string(emutest::be16At(b, 7));
            row["orvhb.cfg.pulse_records"] = std::to_string(b[30]);
            // Fixed texts for the two pulse records that the test writes into its 0x02 request;
            // they must change together with that request.
            row["orvhb.pulse.fall_time"] = "1.5,0.25";
            row["orvhb.pulse.waveform"] = "0,1";
            break;
        case 0xA9: row["orvhb.pd_enable"] = std::to_string(b[2]); break;
        case 0x05:
            row["orvhb.spit.frequency"] = std::to_string(emutest::be32At(b, 2));
            row["orvhb.spit.drops"] = std::to_string(emutest::be32At(b, 6));
            break;
        case 0x08:
            row["orvhb.label"] = std::to_string(emutest::be32At(b, 2));
            row["orvhb.start.packets"] = std::to_string(emutest::be16At(b, 6));
            row["orvhb.start.lines"] = std::to_string(emutest::be32At(b, 14));
            break;
        case 0x09: {
            // The payload starts at byte 32. The status is worked out from the bytes as sent, so
            // the packet the test damages comes out as "bad" without a case of its own.
            const uint32_t sum = emutest::byteSum(b.data() + 32, b.size() - 32);
            row["orvhb.label"] = std::to_string(emutest::be32At(b, 10));
            row["orvhb.packet"] = std::to_string(emutest::be16At(b, 2));
            row["orvhb.data.checksum"] = hex32(emutest::be32At(b, 5));
            row["orvhb.data.checksum_status"] = sum == emutest::be32At(b, 5) ? "good" : "bad";
            row["orvhb.data.length"] = std::to_string(b.size() - 32);
            break;
        }
        case 0x10: {
            row["orvhb.label"] = std::to_string(emutest::be32At(b, 2));
            std::string sums;
            // Four big-endian sums at bytes 7, 11, 15 and 19, joined by commas as tshark joins
            // repeated fields.
            for (size_t r = 0; r < 4; ++r) sums += (r ? "," : "") + hex32(emutest::be32At(b, 7 + 4 * r));
            row["orvhb.end.row_checksum"] = sums;
            break;
        }
        default: break;
    }
    return row;
}

TEST(Dissector, DecodesEveryRequestAndReplyOfACapturedRun) {
    testsupport::TempDir temp;
    const std::string capturePath = temp.file("run.pcap");
    emulator::BoardIdentity identity;
    identity.family = emulator::HeadFamily::Gen5;
    identity.firmwareVersion = 0x0203;
    // Ports above the ephemeral range that no Wireshark dissector claims: a
    // port picked by the system may be one another dissector owns (44818,
    // 47808, ...), which then decodes the frames in place of the heuristic.
    constexpr uint16_t kBoardPort = 65001, kPcPort = 65002;
    emulator::BoardServer board(testsupport::loopbackAddress(2), kBoardPort, identity);
    std::string error;
    std::shared_ptr<emulator::PacketCapture> capture = emulator::PacketCapture::create(capturePath, 0, error);
    ASSERT_TRUE(capture) << error;
    // Attached before the first exchange, because the frame numbers used below count from the
    // first request.
    board.setCapture(capture);
    ASSERT_TRUE(board.start()) << board.error();
    emutest::Pc pc(testsupport::loopbackAddress(1), kPcPort);
    ASSERT_TRUE(pc.ok);

    // Configure, ask the status, spit, start a job, two pages, then a page whose
    // second packet carries a wrong checksum: the board reports 1012 from then on.
    Request config = Request(0x02, 2048).u8(2, 1).be16(7, 21167).u8(9, 220).be16(13, 400).be32(17, 4724).u8(30, 2);
    // The pulse records start at bytes 32 and 66, 34 bytes apart, each with its fall time at
    // offset 1 and its waveform at offset 33.
    config.leFloat(32 + 1, 1.5f).u8(32 + 33, 0).leFloat(66 + 1, 0.25f).u8(66 + 33, 1);
    std::vector<Request> sent = {Request(0x01, 1024).be16(2, pc.port),
                                 Request(0x0A, 2048).u8(2, 1).be16(3, 5),
                                 config,
                                 Request(0x03, 2048).be32(8, 4724).u8(42, 1),
                                 Request(0x15, 1024),
                                 Request(0x04, 1024),
                                 Request(0x05, 1024).be32(2, 2000).be32(6, 1000).u8(14, 1),
                                 Request(0x06, 1024),
                                 Request(0xA9, 3).u8(2, 1),
                                 emutest::dataModel(),
                                 emutest::startPrint()};
    // This is 11. Each page then adds four requests (start, two packets, end), so the third page
    // begins at 19 and its second packet is firstPage + 10 = 21.
    const size_t firstPage = sent.size();
    for (uint32_t label = 1; label <= 3; ++label) {
        emutest::PageRequests page =
            emutest::pageRequests(Family::Gen5, false, label, emutest::randomImage(Family::Gen5, 500, 1, label));
        // A different packet count would shift the fixed offsets used at the end of the test.
        ASSERT_EQ(page.packets.size(), 2u);
        // Byte 40 lies in the payload, and flipping its lowest bit moves the byte sum by one while
        // the carried checksum stays as it was.
        if (label == 3) page.packets[1].bytes[40] ^= 0x01;
        sent.push_back(page.start);
        for (const Request& packet : page.packets) sent.push_back(packet);
        sent.push_back(page.end);
    }
    sent.push_back(Request(0x04, 1024));
    // Index 24, the second of the two closing status requests. The log line is appended just
    // before it goes out, so request 23 shows no log pending and request 24 shows one.
    const size_t logQuery = sent.size();
    sent.push_back(Request(0x04, 1024));
    sent.push_back(Request(0xA8, 1024));

    std::vector<std::vector<uint8_t>> replies;
    for (size_t i = 0; i < sent.size(); ++i) {
        const Request& request = sent[i];
        if (i == logQuery) board.appendLog("head 1 warm");
        // Each request waits for its reply before the next is sent, which puts request i in frame
        // 2i and its reply in frame 2i + 1.
        const auto reply = pc.exchange(request.bytes, board.endpoint());
        ASSERT_TRUE(reply) << "no reply to code " << int(request.bytes[1]);
        replies.push_back(*reply);
    }
    board.setCapture(nullptr);
    // The file has to be written out before tshark opens it.
    ASSERT_TRUE(capture->flush());
    // One datagram too many or too few would break the pairing of frames with requests.
    ASSERT_EQ(capture->datagrams(), 2 * sent.size());

    const std::vector<Row> rows = decode(capturePath, temp.path());
    ASSERT_EQ(rows.size(), 2 * sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const Row& request = rows[2 * i];
        for (const auto& [field, value] : expected(sent[i]))
            EXPECT_EQ(request.at(field), value) << "request " << i << ", " << field;
        const Row& reply = rows[2 * i + 1];
        const auto& r = replies[i];
        if (sent[i].bytes[1] == 0xA8) continue;  // the log reply has a layout of its own
        EXPECT_EQ(reply.at("orvhb.direction"), "reply") << i;
        EXPECT_EQ(reply.at("orvhb.cmd"), request.at("orvhb.cmd")) << i;
        EXPECT_EQ(reply.at("orvhb.reply.label"), std::to_string(emutest::be32At(r, 2))) << i;
        EXPECT_EQ(reply.at("orvhb.reply.packet"), std::to_string(emutest::be16At(r, 6))) << i;
        // Compared in decimal: 0x0203 reads as "515".
        EXPECT_EQ(reply.at("orvhb.reply.firmware"), std::to_string(identity.firmwareVersion)) << i;
        EXPECT_EQ(reply.at("orvhb.reply.error_code"), std::to_string(emutest::be32At(r, 160))) << i;
    }
    // The page steps' echoes and the fault as the dissector shows them.
    EXPECT_EQ(rows[2 * firstPage + 1].at("orvhb.reply.label"), "1");
    EXPECT_EQ(rows[2 * (firstPage + 1) + 1].at("orvhb.reply.packet"), "1");
    // Frame 42, the damaged packet itself; the error code is read from the reply to request 23, in
    // frame 47.
    EXPECT_EQ(rows[2 * (firstPage + 10)].at("orvhb.data.checksum_status"), "bad");
    EXPECT_EQ(rows[2 * (logQuery - 1) + 1].at("orvhb.reply.error_code"), "1012");
    EXPECT_EQ(rows[2 * (logQuery - 1) + 1].at("orvhb.reply.log_pending"), "0");
    EXPECT_EQ(rows[2 * logQuery + 1].at("orvhb.reply.log_pending"), "1");
    EXPECT_EQ(rows.back().at("orvhb.log.text"), "head 1 warm");
    // Request 5 is the status query sent before the job, so the 1012 above was not there from the
    // start.
    EXPECT_EQ(rows[2 * 5 + 1].at("orvhb.reply.error_code"), "0");
}

TEST(PacketCapture, KeepsTheFirstDatagramsItIsAskedFor) {
    testsupport::TempDir temp;
    const std::string path = temp.file("first.pcap");
    std::string error;
    auto capture = emulator::PacketCapture::create(path, 2, error);
    ASSERT_TRUE(capture) << error;
    const std::vector<uint8_t> payload(100, 7);
    const platform::UdpEndpoint a{0x7F000001, 9001}, b{0x7F00000B, 8000};
    // Five datagrams are offered against a limit of two; the count and the file size must both
    // show just two.
    for (int i = 0; i < 5; ++i) capture->datagram(a, b, payload.data(), payload.size());
    EXPECT_EQ(capture->datagrams(), 2u);
    ASSERT_TRUE(capture->flush());
    const auto bytes = platform::fs::readFile(path);
    ASSERT_TRUE(bytes);
    // The file header, then two records of 16 bytes, 28 of IPv4 and UDP headers and the payload.
    EXPECT_EQ(bytes->size(), 24u + 2 * (16 + 28 + 100));
}

}  // namespace
