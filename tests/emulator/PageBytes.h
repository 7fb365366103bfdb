/*
 * Builds the requests of a page from an image, so that tests can feed a board and compare what it
 * decodes with what went in. shapeOf gives the sizes of a head family, and blankImage and
 * randomImage make images to fit them. rowsOf moves each pixel to its nozzle row and slot through
 * rowAndSlot; pageRequests then cuts the rows into packets and adds counts, labels and checksums.
 * Images keep their first pixel in the high bits of a byte, rows their first slot in the low bits.
 */
#pragma once
// Pages as the PC sends them, built here from the wire layout and the heads'
// nozzle-to-slot tables (not with the library's code nor the emulator's):
// an image in host layout goes in, the page's requests come out.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/emulator/RequestBytes.h"

namespace emutest {

// The numbers matter: boardOf in PagePathTest.cpp casts them straight to emulator::HeadFamily.
enum class Family { Gen5 = 1, Gen4 = 2, GH2220 = 3, Gen5I = 4 };

// rows * slots equals lines * planes, so each image line has a nozzle of its own: 4 * 320 is 1280
// * 1 for Gen5 and 640 * 2 for Gen5I. A perPacket2 of 0 marks a family without 2-bit pages here.
struct Shape {
    size_t rows, slots, lines, planes, perPacket1, perPacket2;
};
inline Shape shapeOf(Family f) {
    switch (f) {
        case Family::Gen5: return {4, 320, 1280, 1, 380, 190};
        case Family::Gen5I: return {4, 320, 640, 2, 380, 0};
        default: return {2, 192, 384, 1, 1266, 0};
    }
}

// An image of `lines` lines per plane and `columns` pixel columns, host layout.
struct Image {
    size_t columns = 0;
    unsigned bits = 1;
    size_t bytesPerLine = 0;
    std::vector<std::vector<uint8_t>> planes;
    unsigned get(size_t plane, size_t line, size_t c) const {
        const uint8_t byte = planes[plane][line * bytesPerLine + c * bits / 8];
        return bits == 2 ? (byte >> (6 - 2 * (c % 4))) & 3u : (byte >> (7 - c % 8)) & 1u;
    }
    // v must fit into the pixel's bits, or it spills into its neighbours. With 2 bits, column 5
    // lies in byte 1 at shift 4, so mask 0x30 is cleared before v goes in.
    void set(size_t plane, size_t line, size_t c, unsigned v) {
        uint8_t& byte = planes[plane][line * bytesPerLine + c * bits / 8];
        const unsigned shift = bits == 2 ? 6 - 2 * unsigned(c % 4) : 7 - unsigned(c % 8);
        byte = uint8_t((byte & ~(((1u << bits) - 1) << shift)) | (v << shift));
    }
};

inline Image blankImage(Family f, size_t columns, unsigned bits) {
    const Shape s = shapeOf(f);
    Image image;
    image.columns = columns;
    image.bits = bits;
    // Rounded up to whole bytes: 10 columns of 1 bit take 2 bytes.
    image.bytesPerLine = (columns * bits + 7) / 8;
    image.planes.assign(s.planes, std::vector<uint8_t>(s.lines * image.bytesPerLine));
    return image;
}

inline Image randomImage(Family f, size_t columns, unsigned bits, unsigned seed) {
    Image image = blankImage(f, columns, bits);
    std::mt19937 random(seed);
    for (auto& plane : image.planes)
        for (auto& byte : plane) byte = uint8_t(random());
    // Bits past the last column are not printed; keep them 0 so images compare whole.
    for (size_t p = 0; p < image.planes.size(); ++p)
        for (size_t line = 0; line < shapeOf(f).lines; ++line)
            for (size_t c = columns; c < image.bytesPerLine * 8 / bits; ++c) image.set(p, line, c, 0);
    return image;
}

// Row and slot of image line j of a plane, from the heads' tables.
inline std::pair<size_t, size_t> rowAndSlot(Family f, bool invert, size_t plane, size_t j) {
    enum { A, B, C, D };
    // The first 96 positions take the odd slots 1 to 191, the others the even slots 0 to 190, so
    // tau(0) = 1 and tau(96) = 0.
    auto tau = [](size_t k) { return k < 96 ? 2 * k + 1 : 2 * (k - 96); };
    // Reverses the 40 bytes of a row but keeps the place inside each byte: sigma(0) = 312,
    // sigma(319) = 7.
    auto sigma = [](size_t k) { return 8 * (39 - k / 8) + k % 8; };
    switch (f) {
        case Family::Gen5: {
            const size_t m = j / 4;
            switch (j % 4) {
                case 0: return {invert ? D : A, 319 - m};
                case 1: return {invert ? B : C, 319 - m};
                case 2: return {invert ? C : B, m};
                default: return {invert ? A : D, m};
            }
        }
        case Family::Gen4: {
            const size_t m = j / 2;
            return j % 2 == 0 ? std::pair<size_t, size_t>{invert ? B : A, 191 - m}
                              : std::pair<size_t, size_t>{invert ? A : B, m};
        }
        case Family::GH2220: {
            const size_t m = j / 2;
            return j % 2 == 0 ? std::pair<size_t, size_t>{invert ? B : A, tau(191 - m)}
                              : std::pair<size_t, size_t>{invert ? A : B, tau(m)};
        }
        // Both lines of a pair share a slot and differ in their row. Inverting swaps those rows
        // and also runs the slots from the other end.
        case Family::Gen5I: {
            const size_t m = j / 2;
            const size_t slot = invert ? sigma(319 - m) : sigma(m);
            const bool even = j % 2 == 0;
            if (plane == 0) return {even ? (invert ? A : C) : (invert ? C : A), slot};
            return {even ? (invert ? B : D) : (invert ? D : B), slot};
        }
    }
    return {0, 0};
}

inline std::vector<std::vector<uint8_t>> rowsOf(Family f, bool invert, const Image& image) {
    const Shape s = shapeOf(f);
    std::vector<std::vector<uint8_t>> rows(s.rows, std::vector<uint8_t>(image.columns * s.slots * image.bits / 8));
    for (size_t p = 0; p < s.planes; ++p)
        for (size_t j = 0; j < s.lines; ++j) {
            const auto [row, slot] = rowAndSlot(f, invert, p, j);
            for (size_t c = 0; c < image.columns; ++c) {
                const unsigned v = image.get(p, j, c);
                // Column 0, slot 319 at 1 bit is byte 39, bit 7. OR is enough to store it, as the
                // rows start at zero and no two lines share a slot of the same row.
                const size_t bit = (c * s.slots + slot) * image.bits;
                rows[row][bit / 8] |= uint8_t(v << (bit % 8));
            }
        }
    return rows;
}

inline uint32_t byteSum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

// The requests of one page: start, packets, end.
struct PageRequests {
    Request start{0x08, 27};
    std::vector<Request> packets;
    Request end{0x10, 1024};
    std::array<uint32_t, 4> rowSums{};
};

inline PageRequests pageRequests(Family f, bool invert, uint32_t label, const Image& image) {
    const Shape s = shapeOf(f);
    const auto rows = rowsOf(f, invert, image);
    // A 2-bit image needs a family with a nonzero perPacket2, since the count below divides by it.
    const size_t perPacket = image.bits == 2 ? s.perPacket2 : s.perPacket1;
    const size_t rowBytes = s.slots * image.bits / 8;
    // 381 columns at 380 a packet give 2. No columns give 0, and the page is then just its start
    // and end.
    const size_t count = (image.columns + perPacket - 1) / perPacket;
    PageRequests page;
    page.start.be32(2, label).be16(6, uint16_t(count)).u8(8, uint8_t(image.bits - 1)).u8(9, uint8_t(image.bits))
        .be32(10, 600).be32(14, uint32_t(image.columns));
    for (size_t k = 1; k <= count; ++k) {
        const size_t first = (k - 1) * perPacket;
        const size_t columns = std::min(perPacket, image.columns - first);
        // The rows follow one another behind a header of 32 bytes. A single Gen5 column at 1 bit
        // makes 32 + 4 * 1 * 40 = 192 bytes.
        Request packet(0x09, 32 + rows.size() * columns * rowBytes);
        size_t at = 32;
        for (const auto& row : rows)
            for (size_t i = 0; i < columns * rowBytes; ++i) packet.bytes[at++] = row[first * rowBytes + i];
        packet.be16(2, uint16_t(k)).u8(4, 0x9A).be32(5, byteSum(packet.bytes.data() + 32, packet.bytes.size() - 32))
            .u8(9, 0xCD).be32(10, label);
        page.packets.push_back(packet);
    }
    page.end.be32(2, label);
    if (s.rows == 4) {
        page.end.u8(6, 0xAA);
        for (size_t r = 0; r < 4; ++r) {
            page.rowSums[r] = byteSum(rows[r].data(), rows[r].size());
            // The sums land at bytes 7, 11, 15 and 19, each taken over a whole row across the
            // packets. Two-row heads send none.
            page.end.be32(7 + 4 * r, page.rowSums[r]);
        }
    }
    return page;
}

inline Request dataModel(bool invert = false) { return Request(0x07, 2048).be16(2, 200).u8(21, invert ? 1 : 0); }
inline Request startPrint() { return Request(0x11, 2048).be32(2, 1).u8(16, 0x33); }

}  // namespace emutest
