// Pages over UDP: a PC end that retries like the library does, boards that
// lose, double and delay replies or answer busy, and the shared electric eye
// that prints what the boards hold; decoded pages and PNG files come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/PagePicture.h"
#include "platform/fs.h"
#include "tests/emulator/PageBytes.h"
#include "tests/support/TestSupport.h"

namespace {

using emulator::BoardServer;
using emutest::be16At;
using emutest::be32At;
using emutest::Family;
using emutest::Request;

// Sends until a reply repeats the code and the echo and is not busy; a reply
// of another exchange (a late or second copy) is read and passed over.
bool step(emutest::Pc& pc, const Request& request, const platform::UdpEndpoint& to) {
    // Byte 1 holds the code in requests and replies alike.
    const uint8_t code = request.bytes[1];
    // A board that never answers costs 100 sends with 150 ms of silence after each, so about 15 s
    // pass before the failure is recorded.
    for (int attempt = 0; attempt < 100; ++attempt) {
        pc.send(request.bytes, to);
        // The 150 ms start afresh with every datagram read, passed over or not. Only a full quiet
        // interval ends this loop and sends the request again.
        while (const auto reply = pc.receive(150)) {
            // The length comes first because byte 109 is read without a bounds check below.
            if (reply->size() < 110 || (*reply)[1] != code) continue;
            if (code == 0x08 && be32At(*reply, 2) != be32At(request.bytes, 2)) continue;
            // The reply to 0x09 carries the 16-bit echo at offset 6, while the request has it at
            // offset 2; 0x08 and 0x10 echo 32 bits at the same offset. Other codes are matched by
            // the code alone.
            if (code == 0x09 && be16At(*reply, 6) != be16At(request.bytes, 2)) continue;
            if (code == 0x10 && be32At(*reply, 2) != be32At(request.bytes, 2)) continue;
            // The break leaves only the inner loop, so a busy answer uses up one of the 100
            // attempts and the same bytes go out again.
            if ((code == 0x09 || code == 0x10) && (*reply)[109] != 0) {  // busy: again a little later
                platform::sleepMs(10);
                break;
            }
            return true;
        }
    }
    // This marks the test as failed but does not leave it; the callers stop on the false that
    // follows.
    ADD_FAILURE() << "no answer to code " << int(code);
    return false;
}

// Start, packets and end go out strictly in turn, each one answered before the next is sent. The
// first step without an answer ends the page, and the rest of it is not sent.
bool sendPage(emutest::Pc& pc, const emutest::PageRequests& page, const platform::UdpEndpoint& to) {
    if (!step(pc, page.start, to)) return false;
    for (const Request& packet : page.packets)
        if (!step(pc, packet, to)) return false;
    return step(pc, page.end, to);
}

// The label alone fixes the picture. The tests rely on this: they call the function again for the
// expected planes instead of keeping what they sent.
emutest::Image pageImage(uint32_t label) { return emutest::randomImage(Family::GH2220, 1267, 1, label); }

// No eye is started in this test, so nothing is printed and the pages that were received are still
// held at the end.
TEST(PagesOverUdp, LostAndDoubledRepliesStillLeaveOneCopyOfEveryPage) {
    emulator::BoardIdentity identity;
    identity.family = emulator::HeadFamily::GH2220;
    BoardServer board(testsupport::loopbackAddress(2), 0, identity);
    emulator::FaultPlan faults;
    faults.lostReplyShare = 0.3;
    faults.duplicateShare = 0.3;
    // 200 ms outlasts the 150 ms of quiet that step waits for, so the request has normally gone
    // out again by the time a late reply comes in, and the board sees the same step twice.
    faults.delayMs = 200;  // after the PC has given up on them
    faults.lateShare = 0.2;
    board.setFaults(faults);
    ASSERT_TRUE(board.start()) << board.error();
    emutest::Pc pc(testsupport::loopbackAddress(1));

    ASSERT_TRUE(step(pc, emutest::dataModel(), board.endpoint()));
    ASSERT_TRUE(step(pc, emutest::startPrint(), board.endpoint()));
    for (uint32_t label = 1; label <= 4; ++label)
        ASSERT_TRUE(sendPage(pc, emutest::pageRequests(Family::GH2220, false, label, pageImage(label)), board.endpoint()));

    const emulator::PagePathState path = board.pagePath();
    // Pages are counted here, not datagrams: four pages stay four although single steps arrived
    // more than once.
    EXPECT_EQ(path.counters.received, 4u);
    EXPECT_EQ(path.held, 4u);
    // Without at least one repeated step the counts above would say nothing about repeats.
    EXPECT_GT(path.counters.repeatedSteps, 0u);
    EXPECT_EQ(path.counters.faults, 0u);
    const auto counters = board.counters();
    // Each kind of fault must have struck at least once, or the test would pass on an undisturbed
    // line.
    EXPECT_GT(counters.repliesLost, 0u);
    EXPECT_GT(counters.duplicated, 0u);
    EXPECT_GT(counters.late, 0u);
    const auto held = board.heldPages();
    ASSERT_EQ(held.size(), 4u);
    // Held pages are in sending order, so label 1 is at index 0.
    for (uint32_t label = 1; label <= 4; ++label) {
        SCOPED_TRACE(label);
        EXPECT_EQ(held[label - 1].label, label);
        EXPECT_EQ(held[label - 1].planes, pageImage(label).planes);
    }
}

TEST(PagesOverUdp, SharedEyePrintsEveryPageOfEveryBoardAndSavesTheFirst) {
    testsupport::TempDir dir;
    emulator::Emulator boards({{"K 1", testsupport::loopbackAddress(2), 0}, {"K2", testsupport::loopbackAddress(3), 0}},
                              0x0203, emulator::HeadFamily::GH2220);
    emulator::FaultPlan busy;
    busy.busyShare = 0.5;
    // Only the second board answers busy; the first shows the same job undisturbed.
    boards.board(1).setFaults(busy);
    boards.forEach([](BoardServer& board) { board.setPageBufferCapacity(2); });
    // The 1 limits saving to the first page of each board, which makes two files for two boards at
    // the end.
    ASSERT_TRUE(boards.savePages(dir.file("pages"), 1));
    ASSERT_TRUE(boards.start()) << boards.error();
    // The eye runs before any page is sent. A board has room for 2 of the 6 pages, so it must
    // print while it is still receiving, or the sender would be kept waiting by a full buffer.
    ASSERT_TRUE(boards.startTriggers(500));
    emutest::Pc pc(testsupport::loopbackAddress(1));

    constexpr uint32_t kPages = 6;
    for (size_t i = 0; i < boards.size(); ++i) {
        ASSERT_TRUE(step(pc, emutest::dataModel(), boards.board(i).endpoint()));
        ASSERT_TRUE(step(pc, emutest::startPrint(), boards.board(i).endpoint()));
    }
    // The boards take turns, page by page, as the send threads would; with a
    // buffer of 2 they may have to wait for the eye.
    for (uint32_t label = 1; label <= kPages; ++label)
        for (size_t i = 0; i < boards.size(); ++i)
            ASSERT_TRUE(sendPage(pc, emutest::pageRequests(Family::GH2220, false, label, pageImage(label)),
                                 boards.board(i).endpoint()));
    for (size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(i);
        BoardServer& board = boards.board(i);
        // The last pages may still be in the buffer when sendPage returns, so the printed count is
        // waited for before labels and planes are read. kPages needs no capture, as it is
        // constexpr and only its value is used.
        EXPECT_TRUE(board.waitFor([](const emulator::PagePathState& p) { return p.counters.printed == kPages; }, 10000));
        EXPECT_EQ(board.printedLabels(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(board.status().printImage, kPages);
        const auto printed = board.printedPages();
        ASSERT_EQ(printed.size(), kPages);
        for (uint32_t label = 1; label <= kPages; ++label)
            EXPECT_EQ(printed[label - 1].planes, pageImage(label).planes) << "page " << label;
        EXPECT_EQ(board.pagePath().counters.shortages, 0u) << "a paced eye waits for the pages";
    }
    // The eye stops before the trigger counts of the two boards are compared; a trigger between
    // the two reads could make them differ.
    boards.stopTriggers();
    EXPECT_GT(boards.board(1).counters().busy, 0u);
    EXPECT_EQ(boards.faultsFound(), 0u);
    EXPECT_NE(boards.summary(1000).find("faults found: none"), std::string::npos) << boards.summary(1000);
    // Both boards hang on the one eye, so they must have counted the same triggers.
    EXPECT_EQ(boards.board(0).status().elecEyeRecTimes, boards.board(1).status().elecEyeRecTimes);

    // One picture per board, the same as the page decoded: 1267 columns wide, 384 nozzles high.
    const emulator::PictureFormat format = emulator::defaultPictureFormat();
    // Board 0's first page serves as the expected picture for both files, because both boards were
    // sent the same image under label 1.
    const auto expected = emulator::pagePicture(boards.board(0).printedPages()[0], format);
    ASSERT_TRUE(expected);
    // A PNG file has its width at byte 16 and its height at byte 20, both big-endian, after the
    // 8-byte signature and the length and type of the first chunk. The first 24 bytes therefore
    // suffice. Other formats skip this check.
    if (format == emulator::PictureFormat::Png) {
        const std::vector<uint8_t> head(expected->begin(), expected->begin() + 24);
        EXPECT_EQ(be32At(head, 16), 1267u);
        EXPECT_EQ(be32At(head, 20), 384u);
    }
    // The space in the board name "K 1" comes out as an underscore in the file name.
    for (const std::string name : {"pages/board0_K_1_page1", "pages/board1_K2_page1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::fs::readFile(dir.file(name + emulator::pictureExtension(format))), expected);
    }
    EXPECT_EQ(boards.savedFiles().size(), 2u);
}

TEST(PagesOverUdp, FreeEyeRunsShortAndSilenceAfterPagesComesMidJob) {
    emulator::Emulator boards({{"K1", testsupport::loopbackAddress(2), 0}});
    BoardServer& board = boards.board(0);
    board.setReportRunOut(true);
    // The silence begins only after the first page is complete: its end request is still answered,
    // otherwise sendPage below would fail.
    board.silenceAfterPages(1, 400);
    ASSERT_TRUE(boards.start());
    emutest::Pc pc(testsupport::loopbackAddress(1));
    ASSERT_TRUE(step(pc, emutest::dataModel(), board.endpoint()));
    ASSERT_TRUE(step(pc, emutest::startPrint(), board.endpoint()));
    const emutest::PageRequests page = emutest::pageRequests(Family::GH2220, false, 1, pageImage(1));
    ASSERT_TRUE(sendPage(pc, page, board.endpoint()));
    // The wait of 100 ms is kept well below the 400 of the silence, so that a missing reply is due
    // to the silence.
    EXPECT_FALSE(pc.exchange(Request(0x04, 1024).bytes, board.endpoint(), 100)) << "silent after its first page";

    // A free eye does not wait for pages. The board holds one, so the first trigger prints it and
    // a later one finds nothing, which counts as a shortage.
    ASSERT_TRUE(boards.startTriggers(200, emulator::EyeMode::Free));
    EXPECT_TRUE(board.waitFor([](const emulator::PagePathState& p) { return p.counters.shortages > 0; }, 5000));
    boards.stopTriggers();
    EXPECT_EQ(board.printedLabels(), std::vector<uint32_t>{1}) << "printed while silent";
    // Another 400 ms from here outlast the silence, however quickly the steps before went.
    platform::sleepMs(400);
    const auto reply = pc.exchange(Request(0x04, 1024).bytes, board.endpoint(), 1000);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[114], 1);
    // The big-endian word at offset 160 carries the error code, the same 1004 that the summary
    // names.
    EXPECT_EQ(be32At(*reply, 160), 1004u);
    EXPECT_NE(boards.summary(1000).find("fault 1004"), std::string::npos);
}

}  // namespace
