// The page path of one board model: pages built here from the wire layout
// go in, the board takes, refuses, holds, prints and decodes them as a head
// board would, and reports what it finds with the board error codes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator/BoardModel.h"
#include "emulator/PageDecoder.h"
#include "tests/emulator/PageBytes.h"

namespace {

using emulator::BoardModel;
using emulator::HeadFamily;
using emutest::be16At;
using emutest::be32At;
using emutest::Family;
using emutest::Request;

// The family is carried over by its number, so both enums must agree. The default of 16 pages is
// more than the tests that rely on it send, which keeps busy answers out of them.
std::unique_ptr<BoardModel> boardOf(Family family, size_t buffer = 16) {
    emulator::BoardIdentity identity;
    identity.family = HeadFamily(int(family));
    identity.pageBuffer = buffer;
    return std::make_unique<BoardModel>(identity);
}

// For steps that must be answered: silence is reported with the model's reason, but the test goes
// on with whatever reply is there. Steps that should be refused call handle() directly.
std::vector<uint8_t> send(BoardModel& model, const Request& request) {
    const auto outcome = model.handle(request.bytes.data(), request.bytes.size());
    EXPECT_TRUE(outcome.answered) << outcome.problem;
    return outcome.reply;
}

// Does not look at the replies, so a step answered busy would be lost; callers see to it that
// there is room for the page.
void sendPage(BoardModel& model, const emutest::PageRequests& page) {
    send(model, page.start);
    for (const Request& packet : page.packets) send(model, packet);
    send(model, page.end);
}

// Reads the code as a PC would, from a status reply, and not from the model's own records.
uint32_t errorCode(BoardModel& model) { return be32At(send(model, Request(0x04, 1024)), 160); }

// One column more than a packet takes gives two packets: 381 columns for Gen5, 1267 for GH2220.
// Another seed changes the pixels and keeps the shape.
emutest::PageRequests smallPage(Family family, uint32_t label, unsigned seed = 1) {
    const emutest::Shape s = emutest::shapeOf(family);
    return emutest::pageRequests(family, false, label, emutest::randomImage(family, s.perPacket1 + 1, 1, seed));
}

TEST(PageDecoding, EveryFamilyGivesBackThePageItWasSent) {
    struct Case {
        Family family;
        bool invert;
        unsigned bits;
    };
    // Two bits are tried on Gen5 alone, the one family whose shape has a 2-bit packet size.
    const std::vector<Case> cases = {
        {Family::Gen5, false, 1}, {Family::Gen5, true, 1},  {Family::Gen5, false, 2}, {Family::Gen5, true, 2},
        {Family::Gen4, false, 1}, {Family::Gen4, true, 1},  {Family::GH2220, false, 1}, {Family::GH2220, true, 1},
        {Family::Gen5I, false, 1}, {Family::Gen5I, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.family)) + (c.invert ? " inverted " : " ") + std::to_string(c.bits) + " bit");
        const emutest::Shape s = emutest::shapeOf(c.family);
        // Two packets, the second carrying one column.
        const size_t columns = (c.bits == 2 ? s.perPacket2 : s.perPacket1) + 1;
        const emutest::Image image = emutest::randomImage(c.family, columns, c.bits, 7);
        auto model = boardOf(c.family);
        // The board hears of the inversion only here, as the page requests carry no such flag.
        // Sent after the page, it would come too late for the rows to be read the right way round.
        send(*model, emutest::dataModel(c.invert));
        sendPage(*model, emutest::pageRequests(c.family, c.invert, 1, image));
        // No StartPrint was sent and no trigger came, so the page must still be held.
        ASSERT_EQ(model->pages().held().size(), 1u);
        EXPECT_EQ(errorCode(*model), 0u);
        const emulator::DecodedPage page = emulator::decodePage(model->family(), model->pages().held().front());
        EXPECT_EQ(page.label, 1u);
        EXPECT_EQ(page.columns, columns);
        EXPECT_EQ(page.bitsPerPixel, c.bits);
        EXPECT_EQ(page.bytesPerLine, image.bytesPerLine);
        // Whole planes can be compared because randomImage clears the bits past the last column.
        EXPECT_EQ(page.planes, image.planes);
    }
}

TEST(PageDecoding, WorkedAnchorsOfTheSlotTables) {
    // The test's own encoder against the tables' examples: column 0, 1 bit.
    struct Anchor {
        Family family;
        // plane and line place a single drop in the image; row, byte and bit say where rowsOf has
        // to put it.
        size_t plane, line, row, byte, bit;
    };
    const std::vector<Anchor> anchors = {
        {Family::Gen5, 0, 0, 0, 39, 7},    {Family::Gen5, 0, 2, 1, 0, 0},  {Family::Gen5, 0, 1277, 2, 0, 0},
        {Family::Gen5, 0, 1279, 3, 39, 7}, {Family::Gen5I, 0, 1, 0, 39, 0}, {Family::Gen5I, 1, 0, 3, 39, 0},
        {Family::GH2220, 0, 1, 1, 0, 1},   {Family::GH2220, 0, 193, 1, 0, 0},
    };
    for (const Anchor& a : anchors) {
        SCOPED_TRACE(std::to_string(int(a.family)) + " line " + std::to_string(a.line));
        emutest::Image image = emutest::blankImage(a.family, 1, 1);
        image.set(a.plane, a.line, 0, 1);
        const auto rows = emutest::rowsOf(a.family, false, image);
        // Equality, unlike a test of the one bit, also shows that no other slot of that byte is
        // set.
        EXPECT_EQ(rows[a.row][a.byte], 1u << a.bit);
        // And the board puts the drop back where it was.
        auto model = boardOf(a.family);
        // No data model request comes first, so a newly made board must already take label 1 and
        // read the rows as not inverted.
        sendPage(*model, emutest::pageRequests(a.family, false, 1, image));
        ASSERT_EQ(model->pages().held().size(), 1u);
        EXPECT_EQ(emulator::decodePage(model->family(), model->pages().held().front()).planes, image.planes);
    }
}

TEST(PageChecks, FaultsAreReportedWithTheirBoardErrorCodes) {
    struct Case {
        const char* name;
        std::function<void(emutest::PageRequests&)> spoil;
        uint32_t code;
    };
    const std::vector<Case> cases = {
        {"clean page", [](emutest::PageRequests&) {}, 0},
        {"packet checksum", [](emutest::PageRequests& p) { p.packets[0].bytes[40] ^= 1; }, 1012},
        {"packet data size", [](emutest::PageRequests& p) { p.packets[1].bytes.push_back(0); }, 1012},
        {"row checksum", [](emutest::PageRequests& p) { p.end.be32(11, p.rowSums[1] + 1); }, 1011},
        {"row checksums missing", [](emutest::PageRequests& p) { p.end = Request(0x10, 1024).be32(2, 1); }, 1011},
        {"label that goes back", [](emutest::PageRequests& p) { p = smallPage(Family::Gen5, 0); }, 1009},
        {"packet label", [](emutest::PageRequests& p) { p.packets[1].be32(10, 5); }, 1009},
        {"packet skipped", [](emutest::PageRequests& p) { p.packets.erase(p.packets.begin()); }, 1009},
        {"end before the last packet", [](emutest::PageRequests& p) { p.packets.pop_back(); }, 1009},
        {"packet number beyond the page", [](emutest::PageRequests& p) { p.packets[1].be16(2, 3); }, 1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = boardOf(Family::Gen5);
        send(*model, emutest::dataModel());
        emutest::PageRequests page = smallPage(Family::Gen5, 1);
        c.spoil(page);
        sendPage(*model, page);
        EXPECT_EQ(errorCode(*model), c.code);
        EXPECT_EQ(model->pages().held().size(), c.code == 0 ? 1u : 0u) << "a faulty page is never printed";
        EXPECT_EQ(model->pages().counters().faults > 0, c.code != 0);
        if (c.code != 0) {
            ASSERT_FALSE(model->pages().faults().empty());
            EXPECT_EQ(model->pages().faults().front().code, c.code);
        }
        // The next job starts clean.
        send(*model, emutest::dataModel());
        EXPECT_EQ(errorCode(*model), 0u);
    }
}

// The PC drops a page its family cannot transfer and gives the next page the
// label after it: a label that rises by more than one is taken and listed,
// one that goes back or repeats an earlier page stays a fault.
TEST(PageChecks, SkippedLabelsAreListedAndLabelsGoingBackAreFaults) {
    auto model = boardOf(Family::Gen5);
    send(*model, emutest::dataModel());
    for (uint32_t label : {2u, 3u, 6u}) sendPage(*model, smallPage(Family::Gen5, label));
    EXPECT_EQ(model->pages().held().size(), 3u);
    EXPECT_EQ(errorCode(*model), 0u);
    EXPECT_EQ(model->pages().counters().faults, 0u);
    EXPECT_EQ(model->pages().skippedLabels(), (std::vector<uint32_t>{1, 4, 5}));
    EXPECT_EQ(model->pages().counters().skippedLabels, 3u);

    sendPage(*model, smallPage(Family::Gen5, 4));
    EXPECT_EQ(errorCode(*model), 1009u);
    EXPECT_EQ(model->pages().held().size(), 3u) << "a page that goes back is never printed";
}

TEST(PageChecks, LayoutFaultsOfThePageStepsAreRefused) {
    // 1266 columns fit into one packet, so an announced count of 2 is wrong. In the last case
    // 60000 * 1266 = 75960000, so count and columns agree and only the length is too great.
    const std::vector<std::pair<const char*, Request>> cases = {
        {"2-bit page on a GH2220 head", Request(0x08, 27).be32(2, 1).u8(8, 1).u8(9, 2)},
        {"packet count", Request(0x08, 27).be32(2, 1).be16(6, 2).u8(9, 1).be32(14, 1266)},
        {"scanning fields on a two-row head", Request(0x08, 27).be32(2, 1).u8(9, 1).u8(22, 1)},
        {"page longer than the board holds", Request(0x08, 27).be32(2, 1).be16(6, 60000).u8(9, 1).be32(14, 75960000)},
    };
    for (const auto& [name, request] : cases) {
        SCOPED_TRACE(name);
        auto model = boardOf(Family::GH2220);
        // A refused start gets no reply at all, which send() would report as a failure.
        EXPECT_FALSE(model->handle(request.bytes.data(), request.bytes.size()).answered);
    }
}

TEST(PageChecks, RepeatedStepsAreKeptOnce) {
    auto model = boardOf(Family::Gen5);
    send(*model, emutest::dataModel());
    const emutest::PageRequests page = smallPage(Family::Gen5, 1);
    // Every step sent twice, as after lost replies; a late copy of a packet after the end too.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(be32At(send(*model, page.start), 2), 1u);
    for (const Request& packet : page.packets)
        for (int i = 0; i < 2; ++i) {
            const auto reply = send(*model, packet);
            // The reply names the packet it is for. The second copy must get the same answer as
            // the first, or a PC that lost the first reply could not go on.
            EXPECT_EQ(be16At(reply, 6), be16At(packet.bytes, 2));
            EXPECT_EQ(reply[109], 0);
        }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(be32At(send(*model, page.end), 2), 1u);
    send(*model, page.packets.back());
    // The page is complete by now, so a late copy of its start must not open it again.
    send(*model, page.start);
    EXPECT_EQ(model->pages().held().size(), 1u);
    EXPECT_EQ(model->pages().counters().received, 1u);
    // One extra start, two extra packets and one extra end make 4; the late packet and the late
    // start bring it to 6.
    EXPECT_EQ(model->pages().counters().repeatedSteps, 6u);
    EXPECT_EQ(errorCode(*model), 0u);

    // A second copy that differs is no retry.
    const emutest::PageRequests next = smallPage(Family::Gen5, 2, 9);
    send(*model, next.start);
    send(*model, next.packets[0]);
    Request changed = next.packets[0];
    // Byte 100 is data, and the sum is put right on the next line, so the packet is valid taken
    // alone. Only a comparison with the first copy can tell that it differs.
    changed.bytes[100] ^= 0xFF;
    changed.be32(5, emutest::byteSum(changed.bytes.data() + 32, changed.bytes.size() - 32));
    send(*model, changed);
    EXPECT_EQ(errorCode(*model), 1012u);
}

TEST(PagePrinting, FullBufferAnswersBusyUntilATriggerPrints) {
    auto model = boardOf(Family::GH2220, 2);
    send(*model, emutest::dataModel());
    // Without StartPrint the trigger further down would print nothing and free no place.
    send(*model, emutest::startPrint());
    sendPage(*model, smallPage(Family::GH2220, 1));
    EXPECT_EQ(send(*model, Request(0x04, 1024))[109], 0);
    sendPage(*model, smallPage(Family::GH2220, 2));
    // In a status reply byte 109 tells whether the buffer is full: 0 with one of the two places
    // taken, 1 with both.
    EXPECT_EQ(send(*model, Request(0x04, 1024))[109], 1) << "full";

    const emutest::PageRequests third = smallPage(Family::GH2220, 3);
    EXPECT_EQ(be32At(send(*model, third.start), 2), 3u) << "a page start is taken while full";
    // The packet is turned away and not kept, so the same one has to be sent again once a place is
    // free.
    auto reply = send(*model, third.packets[0]);
    EXPECT_EQ(reply[109], 1);
    EXPECT_EQ(model->pages().counters().busyAnswers, 1u);

    // Prints page 1 and so frees one of the two places.
    EXPECT_EQ(model->trigger().result, BoardModel::TriggerResult::Printed);
    reply = send(*model, third.packets[0]);
    EXPECT_EQ(reply[109], 0);
    EXPECT_EQ(be16At(reply, 6), 1);
    // Packet 0 went in just above, so the loop starts at 1.
    for (size_t k = 1; k < third.packets.size(); ++k) send(*model, third.packets[k]);
    // Pages 2 and 3 fill the buffer again after this step, yet the answer is 0: in the reply to a
    // page step the byte says whether that step was taken.
    EXPECT_EQ(send(*model, third.end)[109], 0);
    EXPECT_EQ(model->pages().held().size(), 2u);
    EXPECT_EQ(model->pages().counters().faults, 0u);

    // A page without packets waits at its end instead.
    emulator::BoardIdentity identity;
    BoardModel empty(identity);
    empty.setPageBufferCapacity(1);
    send(empty, emutest::dataModel());
    // No columns mean no packets, so pageRequests gives a start and an end only.
    const emutest::Image none = emutest::blankImage(Family::GH2220, 0, 1);
    sendPage(empty, emutest::pageRequests(Family::GH2220, false, 1, none));
    const emutest::PageRequests second = emutest::pageRequests(Family::GH2220, false, 2, none);
    send(empty, second.start);
    EXPECT_EQ(send(empty, second.end)[109], 1);
}

TEST(PagePrinting, TriggersPrintInOrderAndCountWhatTheyFind) {
    auto model = boardOf(Family::Gen5I);
    auto status = [&] { return send(*model, Request(0x04, 1024)); };
    send(*model, emutest::dataModel());
    // The label doubles as the seed, so the three pages differ.
    for (uint32_t label = 1; label <= 3; ++label) sendPage(*model, smallPage(Family::Gen5I, label, label));
    EXPECT_EQ(model->trigger().result, BoardModel::TriggerResult::NotPrinting) << "no StartPrint yet";
    // The count at byte 311 is of triggers that came while the board was not printing: this one,
    // and later the one during the pause.
    EXPECT_EQ(be32At(status(), 311), 1u);

    send(*model, emutest::startPrint());
    const auto first = model->trigger();
    ASSERT_EQ(first.result, BoardModel::TriggerResult::Printed);
    EXPECT_EQ(first.page->announcement.label, 1u);
    send(*model, Request(0x12, 1024));  // pause
    EXPECT_EQ(model->trigger().result, BoardModel::TriggerResult::NotPrinting);
    send(*model, Request(0x13, 1024));  // resume
    EXPECT_EQ(model->trigger().page->announcement.label, 2u);
    EXPECT_EQ(model->trigger().page->announcement.label, 3u);
    auto reply = status();
    EXPECT_EQ(be32At(reply, 101), 3u) << "PrintImage";
    // Five triggers have come by now, but only the three that printed are counted here; the other
    // two are in the count at byte 311.
    EXPECT_EQ(be32At(reply, 152), 3u) << "ElecEyeRectimes";
    EXPECT_EQ(be32At(reply, 311), 2u);
    EXPECT_EQ(reply[114], 0);
    EXPECT_EQ(model->printedLabels(), (std::vector<uint32_t>{1, 2, 3}));

    EXPECT_EQ(model->trigger().result, BoardModel::TriggerResult::Shortage);
    reply = status();
    EXPECT_EQ(reply[114], 1) << "bDataDeficient";
    EXPECT_EQ(be32At(reply, 160), 0u) << "1004 only when asked";
    model->setReportRunOut(true);
    // Still nothing is held, so this is the second shortage. The first left the error code at 0;
    // this one has to set it.
    model->trigger();
    EXPECT_EQ(be32At(status(), 160), 1004u);
    EXPECT_EQ(model->pages().counters().shortages, 2u);
    sendPage(*model, smallPage(Family::Gen5I, 4));
    EXPECT_EQ(status()[114], 0) << "a page has come";

    // Stop and abort drop what is held; page steps after an abort are answered and dropped.
    send(*model, Request(0x15, 1024));
    EXPECT_TRUE(model->pages().held().empty());
    // In a running job label 9 would be out of order. Here the steps must still get their answers,
    // which send() checks, while the page itself is not kept.
    sendPage(*model, smallPage(Family::Gen5I, 9));
    EXPECT_TRUE(model->pages().held().empty());
    EXPECT_GT(model->pages().counters().ignoredSteps, 0u);
    // The data model request opens a new job, so the print counts go back to 0 and the 1004
    // reported earlier must not show any more.
    send(*model, emutest::dataModel());
    reply = status();
    EXPECT_EQ(be32At(reply, 101), 0u);
    EXPECT_EQ(be32At(reply, 152), 0u);
    EXPECT_EQ(be32At(reply, 160), 0u);
    sendPage(*model, smallPage(Family::Gen5I, 1));
    EXPECT_EQ(model->pages().held().size(), 1u) << "a new job starts from label 1";
}

}  // namespace
