/*
 * Writes small TIFF files with known content and checks what the reader's C interface makes of
 * them: the prepare result, the property block and the rows. Valid images come from a Layout,
 * which gives the expected rows and, through libtiff, the file; files libtiff would not write are
 * put together byte by byte or made by damaging a good one. Opened then takes a path through
 * handle, prepare, reading and finish, in the order the interface asks for. Rows are compared as
 * drops, so the photometric reading and coding of the file must not show in the result.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/module.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"
#include "tiff_reader/KestoTiffOpretor.h"

namespace {

// One image to write and expect back. Exactly one of rowsPerStrip and tileSize is non-zero in the
// layouts used here; WriteTiff picks strips whenever rowsPerStrip is set.
struct Layout {
    const char* name;
    uint16_t bits;
    uint16_t photometric;
    uint16_t compression;
    uint32_t width;
    uint32_t rows;
    uint32_t rowsPerStrip;  // 0: tiled
    uint32_t tileSize;      // tile width and length when tiled
};

// Rounds up to whole bytes: 803 pixels of 1 bit take (803 + 7) / 8 = 101 bytes, 301 pixels of 2
// bits take 76. The width is widened first so that the product cannot overflow 32 bits.
size_t BytesPerRow(const Layout& l) { return (static_cast<size_t>(l.width) * l.bits + 7) / 8; }

// Rows as the reader must hand them out (a set bit is a drop), padding clear.
std::vector<uint8_t> ExpectedImage(const Layout& l) {
    const size_t bpr = BytesPerRow(l);
    std::vector<uint8_t> image(bpr * l.rows);
    // The value depends on both row and column, so rows that are swapped, repeated or shifted no
    // longer match. Row 1, byte 0 gives 37 ^ 0x5A = 0x7F, while row 0, byte 0 gives 0x5A.
    for (uint32_t r = 0; r < l.rows; ++r)
        for (size_t i = 0; i < bpr; ++i) image[r * bpr + i] = static_cast<uint8_t>((r * 37 + i * 11 + (r >> 3)) ^ 0x5A);
    // Unused low bits in the last byte of a row: for 803 pixels, 101 * 8 - 803 = 5, so the mask
    // 0xFF << 5 keeps the top three bits (0xE0). The tests compare whole bytes, so the padding
    // must have a fixed value too.
    const unsigned spare = static_cast<unsigned>(bpr * 8 - static_cast<size_t>(l.width) * l.bits);
    if (spare != 0)
        for (uint32_t r = 0; r < l.rows; ++r) image[r * bpr + bpr - 1] &= static_cast<uint8_t>(0xFFu << spare);
    return image;
}

// Writes drops as a TIFF file of that layout. It returns void because the ASSERT macros need that;
// a failed one leaves only this function, and the calling test goes on. The fields are set before
// any pixel data, since libtiff sizes its strips or tiles from them.
void WriteTiff(const std::string& path, const Layout& l, const std::vector<uint8_t>& drops) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
    const size_t bpr = BytesPerRow(l);
    // On file a min-is-black image stores the complement of the drops.
    std::vector<uint8_t> stored = drops;
    // This turns the clear padding bits into ones on file as well, so the reader has to give them
    // back clear after inverting.
    if (l.photometric == PHOTOMETRIC_MINISBLACK)
        for (auto& b : stored) b = static_cast<uint8_t>(~b);
    if (l.rowsPerStrip != 0) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
        // Rows go in ascending order, because a compressed strip can only be written from its
        // start onwards.
        for (uint32_t r = 0; r < l.rows; ++r) ASSERT_EQ(TIFFWriteScanline(tif, stored.data() + r * bpr, r, 0), 1);
    } else {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, l.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, l.tileSize);
        // Whole bytes, as the tile sizes used are multiples of 16: 32 pixels of 2 bits take 8
        // bytes.
        const size_t tileRowBytes = static_cast<size_t>(l.tileSize) * l.bits / 8;
        std::vector<uint8_t> tile(tileRowBytes * l.tileSize);
        for (uint32_t y = 0; y < l.rows; y += l.tileSize)
            for (uint32_t x = 0; x < l.width; x += l.tileSize) {
                // Tiles at the right and bottom edges are only partly covered by the image;
                // without clearing they would carry bytes of the tile before.
                std::fill(tile.begin(), tile.end(), uint8_t{0});
                const size_t column = static_cast<size_t>(x) * l.bits / 8;
                // Stops at the image's last row and last byte. For 70 x 50 pixels of 2 bits in
                // tiles of 32, the last tile column starts at byte 16 of 18 and copies 2 bytes a
                // row, and the second row of tiles copies 18 rows.
                for (uint32_t r = 0; r < l.tileSize && y + r < l.rows; ++r)
                    std::memcpy(tile.data() + r * tileRowBytes, stored.data() + (y + r) * bpr + column,
                                std::min(tileRowBytes, bpr - column));
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
            }
    }
    // Closing writes out the directory, so the file can be read only from here on.
    TIFFClose(tif);
}

// Owns one reader handle for a scope: the constructor creates and prepares it, the destructor
// finishes it. The prepare result is kept in ini, so a test can check a refusal and still use the
// handle. Keep one object per handle, since each destructor finishes the handle it holds.
struct Opened {
    intptr_t handle = 0;
    int32_t ini = 0;
    explicit Opened(const std::string& path) : handle(TiffOpretorHandle(kestotiff::kModeRead, path.c_str())) {
        ini = TiffOpretorIni(handle);
    }
    ~Opened() { TiffOpretorFinish(handle); }
    // Every row until the reader says none is left.
    std::vector<uint8_t> ReadAll(size_t bytesPerRow, uint32_t* rows) const {
        std::vector<uint8_t> out;
        *rows = 0;
        int32_t a = 0, b = 0;
        // A row is valid only until the next call, so it is copied at once. Null also ends the
        // loop on a decoding failure or an unprepared handle; the caller tells these from a full
        // read by the count in rows.
        while (const uint8_t* row = TiffOpretorProcessLine(handle, 0, &a, &b)) {
            out.insert(out.end(), row, row + bytesPerRow);
            ++*rows;
        }
        return out;
    }
};

class TiffReaderTest : public ::testing::Test {
protected:
    // Fresh for each test, as googletest builds a new fixture every time. Opened objects in a test
    // body are destroyed before it, so their files are closed when the folder is removed.
    testsupport::TempDir dir;
};

TEST_F(TiffReaderTest, ReadsEveryLayoutAsDrops) {
    // The sizes are chosen to leave remainders: 40 rows in strips of 7 end in a strip of 5, 803
    // and 301 pixels do not fill their last byte, and 100 x 17 pixels leave partly filled tiles of
    // 16 on both edges.
    const Layout layouts[] = {
        {"1-bit min-is-white none", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 800, 40, 7, 0},
        {"1-bit min-is-black LZW", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 803, 33, 8, 0},
        {"1-bit CCITT G4", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 100, 20, 20, 0},
        {"1-bit PackBits one strip", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, 17, 9, 9, 0},
        {"2-bit deflate", 2, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE, 301, 25, 4, 0},
        {"2-bit min-is-black tiles", 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 70, 50, 0, 32},
        {"1-bit tiles", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 100, 17, 0, 16},
        {"8-bit min-is-black", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 64, 10, 3, 0},
    };
    // l must stay a reference into the array, because the file name below takes its index from the
    // address of l.
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::vector<uint8_t> drops = ExpectedImage(l);
        // CCITT coding is for bilevel images of any content; use a sparse one.
        const std::string path = dir.file(std::string("plane_") + std::to_string(&l - layouts) + ".tif");
        WriteTiff(path, l, drops);
        Opened file(path);
        ASSERT_EQ(file.ini, kestotiff::Ini_Ready);
        const kestotiff::Property* p = GetTiffOpretorProperty(file.handle);
        ASSERT_NE(p, nullptr);
        // Callers may read the block by byte offset, so these three values are taken at their
        // fixed offsets rather than through the struct. A field moved in the struct fails here.
        const auto* raw = reinterpret_cast<const uint8_t*>(p);
        int32_t width, rows, bpr;
        std::memcpy(&width, raw + 8, 4);
        std::memcpy(&rows, raw + 12, 4);
        std::memcpy(&bpr, raw + 24, 4);
        EXPECT_EQ(width, static_cast<int32_t>(l.width));
        EXPECT_EQ(rows, static_cast<int32_t>(l.rows));
        EXPECT_EQ(bpr, static_cast<int32_t>(BytesPerRow(l)));
        EXPECT_EQ(p->nBitsPerSample, l.bits);
        uint32_t nRead = 0;
        EXPECT_EQ(file.ReadAll(BytesPerRow(l), &nRead), drops);
        EXPECT_EQ(nRead, l.rows);
    }
}

TEST_F(TiffReaderTest, HandlesAreCheckedBeforeUse) {
    // Only kModeRead is offered, so mode 2 gives no handle, and the other functions must answer a
    // null handle with a refusal instead of using it.
    EXPECT_EQ(TiffOpretorHandle(2, "x.tif"), 0);
    EXPECT_EQ(TiffOpretorHandle(kestotiff::kModeRead, nullptr), 0);
    EXPECT_EQ(TiffOpretorIni(0), kestotiff::Ini_BadHandle);
    EXPECT_EQ(GetTiffOpretorProperty(0), nullptr);
    EXPECT_EQ(TiffOpretorProcessLine(0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(TiffOpretorFinish(0), 0);
    EXPECT_EQ(SetTiffOpretorProperty(0, nullptr), 0);

    // Creating a handle opens nothing, so a missing file shows up only in the prepare result. The
    // handle stays usable for calls, which must then yield null.
    Opened missing(dir.file("missing.tif"));
    EXPECT_EQ(missing.ini, kestotiff::Ini_CannotOpen);
    EXPECT_EQ(GetTiffOpretorProperty(missing.handle), nullptr);
    int32_t a = 0, b = 0;
    EXPECT_EQ(TiffOpretorProcessLine(missing.handle, 0, &a, &b), nullptr);

    const Layout l{"ok", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 16, 2, 2, 0};
    WriteTiff(dir.file("ok.tif"), l, ExpectedImage(l));
    Opened ok(dir.file("ok.tif"));
    EXPECT_EQ(ok.ini, kestotiff::Ini_Ready);
    // Opened has already prepared the handle once, so this is the second call. It must be refused
    // without preparing the file again.
    EXPECT_EQ(TiffOpretorIni(ok.handle), kestotiff::Ini_AlreadyPrepared);
}

// A little-endian TIFF with one directory of the given (tag, type, value)
// entries and pixel bytes after it; offsets of strips point at those bytes.
std::string HandMadeTiff(std::vector<std::array<uint32_t, 3>> entries, const std::string& pixels) {
    // Byte order mark, the number 42 and the directory's offset, 8. The length is given because
    // the text holds zero bytes, at which it would otherwise end.
    std::string out("II\x2A\0\x08\0\0\0", 8);
    auto put16 = [&](uint32_t v) { out.push_back(char(v & 0xFF)), out.push_back(char((v >> 8) & 0xFF)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Header, entry count, 12 bytes per entry and the offset of the next directory: nine entries
    // put the pixels at 8 + 2 + 108 + 4 = 122.
    const uint32_t dataAt = static_cast<uint32_t>(8 + 2 + entries.size() * 12 + 4);
    put16(static_cast<uint32_t>(entries.size()));
    // Entries are written as given, so callers list them in ascending tag order, as TIFF asks.
    // Each holds one value; the strip offset passed in is replaced by the real one.
    for (auto [tag, type, value] : entries) {
        put16(tag);
        put16(type);
        put32(1);
        if (tag == TIFFTAG_STRIPOFFSETS) value = dataAt;
        // A short value fills the first two bytes of the four-byte field, and the rest is padding.
        if (type == TIFF_SHORT) put16(value), put16(0);
        else put32(value);
    }
    // A next-directory offset of zero ends the chain.
    put32(0);
    return out + pixels;
}

TEST_F(TiffReaderTest, RefusesBrokenAndUnsupportedFiles) {
    const Layout l{"good", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, 640, 64, 8, 0};
    WriteTiff(dir.file("good.tif"), l, ExpectedImage(l));
    const std::string good = testsupport::readText(dir.file("good.tif"));

    // Tags of an uncompressed image whose rows all lie in one strip. byteCount is what the file
    // claims for that strip, whatever pixel bytes really follow.
    auto plain = [](uint32_t width, uint32_t rows, uint32_t bits, uint32_t samples, uint32_t photometric,
                    uint32_t byteCount) {
        return std::vector<std::array<uint32_t, 3>>{
            {TIFFTAG_IMAGEWIDTH, TIFF_LONG, width},       {TIFFTAG_IMAGELENGTH, TIFF_LONG, rows},
            {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, bits},    {TIFFTAG_COMPRESSION, TIFF_SHORT, 1},
            {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, photometric}, {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 0},
            {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, samples}, {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, rows},
            {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, byteCount},
        };
    };
    const std::string pixels(64, '\x55');
    struct Case {
        const char* name;
        std::string bytes;
        int32_t ini;          // expected TiffOpretorIni
        uint32_t rowsRead;    // rows handed out before null (when ready)
    };
    // libtiff puts the directory behind the pixels, so half of the good file has a header pointing
    // past its end. The huge case needs 268435456 bytes per row, above the 16 MiB limit. Cases
    // with too few pixel bytes still prepare well, because only reading rows finds the lack.
    const Case cases[] = {
        {"empty file", "", kestotiff::Ini_CannotOpen, 0},
        {"not a TIFF", "hello, world", kestotiff::Ini_CannotOpen, 0},
        {"header only", good.substr(0, 8), kestotiff::Ini_CannotOpen, 0},
        {"cut before its directory", good.substr(0, good.size() / 2), kestotiff::Ini_CannotOpen, 0},
        {"cut in the pixel data", HandMadeTiff(plain(64, 8, 1, 1, 0, 64), pixels.substr(0, 20)), kestotiff::Ini_Ready, 0},
        {"plain 8x8", HandMadeTiff(plain(64, 8, 1, 1, 0, 64), pixels), kestotiff::Ini_Ready, 8},
        {"zero width", HandMadeTiff(plain(0, 8, 1, 1, 0, 64), pixels), kestotiff::Ini_CannotOpen, 0},
        {"zero rows", HandMadeTiff(plain(64, 0, 1, 1, 0, 64), pixels), kestotiff::Ini_CannotOpen, 0},
        {"huge", HandMadeTiff(plain(0x7FFFFFFF, 0x7FFFFFFF, 1, 1, 0, 64), pixels), kestotiff::Ini_BadDimensions, 0},
        {"16 bits", HandMadeTiff(plain(4, 8, 16, 1, 1, 64), pixels), kestotiff::Ini_Unsupported, 0},
        {"RGB", HandMadeTiff(plain(8, 8, 8, 3, 2, 64), pixels), kestotiff::Ini_Unsupported, 0},
        {"grey and alpha", HandMadeTiff(plain(8, 4, 8, 2, 1, 64), pixels), kestotiff::Ini_Unsupported, 0},
        {"strip longer than the file", HandMadeTiff(plain(64, 64, 1, 1, 0, 512), pixels), kestotiff::Ini_Ready, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the same name; the Opened of the round before is gone by now, so the
        // file is closed when it is overwritten.
        testsupport::writeText(dir.file("case.tif"), c.bytes);
        Opened file(dir.file("case.tif"));
        if (c.ini != kestotiff::Ini_Ready) {
            EXPECT_EQ(file.ini, c.ini);
            EXPECT_EQ(GetTiffOpretorProperty(file.handle), nullptr);
            continue;
        }
        ASSERT_EQ(file.ini, kestotiff::Ini_Ready);
        const kestotiff::Property* p = GetTiffOpretorProperty(file.handle);
        ASSERT_NE(p, nullptr);
        uint32_t nRead = 0;
        file.ReadAll(static_cast<size_t>(p->nBytesPerRow), &nRead);
        // For a ready file, rowsRead 0 does not ask for exactly no rows, only for fewer than the
        // file claims.
        if (c.rowsRead != 0) EXPECT_EQ(nRead, c.rowsRead);
        else EXPECT_LT(nRead, static_cast<uint32_t>(p->nRows));
    }
}

// Where the only strip of a file starts, and its stored bytes.
std::pair<size_t, size_t> OnlyStripOf(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // EXPECT instead of ASSERT, which cannot be used in a function returning a value. The empty
    // result then fails the caller's size check.
    EXPECT_NE(tif, nullptr);
    if (tif == nullptr) return {0, 0};
    const auto at = static_cast<size_t>(TIFFGetStrileOffset(tif, 0));
    const auto size = static_cast<size_t>(TIFFGetStrileByteCount(tif, 0));
    TIFFClose(tif);
    return {at, size};
}

TEST_F(TiffReaderTest, DamagedCodedDataEndsTheReadAtItsBand) {
    // libtiff decodes on past a bad code word, filling the strip with what it
    // made of the rest; such a strip must not come out as rows.
    const Layout l{"G4", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 640, 84, 84, 0};
    std::vector<uint8_t> drops(BytesPerRow(l) * l.rows, 0);
    // Short runs whose start and position shift from row to row, so the coded strip is long enough
    // to damage. Row 5 starts at byte 5 with 0xF0 >> 1 = 0x78, then repeats every 9 bytes.
    for (uint32_t r = 0; r < l.rows; ++r)
        for (size_t i = r % 7; i < BytesPerRow(l); i += 9)
            drops[r * BytesPerRow(l) + i] = static_cast<uint8_t>(0xF0 >> (r % 4));
    WriteTiff(dir.file("good.tif"), l, drops);
    const std::string good = testsupport::readText(dir.file("good.tif"));
    const auto [at, size] = OnlyStripOf(dir.file("good.tif"));
    // Keeps the flipped offsets inside the strip: the furthest is size / 4 + 45, which for 65
    // bytes is 61.
    ASSERT_GT(size, 64u);
    {
        // The undamaged file must read in full first, so that the missing rows below can only come
        // from the damage.
        Opened intact(dir.file("good.tif"));
        ASSERT_EQ(intact.ini, kestotiff::Ini_Ready);
        uint32_t nRead = 0;
        EXPECT_EQ(intact.ReadAll(BytesPerRow(l), &nRead), drops);
    }
    std::vector<size_t> sixteen;
    for (size_t i = 0; i < 16; ++i) sixteen.push_back(size / 4 + i * 3);
    const struct {
        const char* name;
        std::vector<size_t> flipped;  // offsets in the strip
    } cases[] = {
        {"one byte", {size / 3}},
        {"sixteen bytes", sixteen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = good;
        // Inverts the whole byte in a copy of the good file; at turns the strip offset into a file
        // offset. The directory is untouched, so preparing still succeeds and decoding has to
        // notice.
        for (size_t offset : c.flipped) damaged[at + offset] = static_cast<char>(~damaged[at + offset]);
        testsupport::writeText(dir.file("damaged.tif"), damaged);
        Opened file(dir.file("damaged.tif"));
        ASSERT_EQ(file.ini, kestotiff::Ini_Ready);
        uint32_t nRead = 0;
        file.ReadAll(BytesPerRow(l), &nRead);
        EXPECT_EQ(nRead, 0u);  // the only strip is damaged
    }
}

TEST_F(TiffReaderTest, RefusesRowsInAnotherOrientation) {
    const Layout l{"plain", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 16, 4, 4, 0};
    // The eight values TIFF defines; only 1 has rows top to bottom and pixels left to right, the
    // order in which rows are handed out.
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string path = dir.file("oriented.tif");
        WriteTiff(path, l, ExpectedImage(l));
        // Changes the tag of an existing file and writes its directory anew; the pixel data stays
        // as it was.
        TIFF* tif = TIFFOpen(path.c_str(), "r+");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
        TIFFRewriteDirectory(tif);
        TIFFClose(tif);
        Opened file(path);
        EXPECT_EQ(file.ini, orientation == 1 ? kestotiff::Ini_Ready : kestotiff::Ini_Oriented);
    }
}

TEST_F(TiffReaderTest, NeverWaitsOnAPipeOrDevice) {
    testsupport::makeFifo(dir.file("pipe.tif"));  // nobody writes it
    // A plain open of the pipe would wait for a writer and /dev/zero never ends, so a reader that
    // does not check the kind of file first hangs here instead of failing. The last path is a
    // folder.
    for (const std::string& path : {dir.file("pipe.tif"), std::string("/dev/zero"), dir.path()}) {
        SCOPED_TRACE(path);
        Opened file(path);
        EXPECT_EQ(file.ini, kestotiff::Ini_CannotOpen);
    }
}

// The reader run as a program of its own under an address-space limit far
// below what the file claims: what it allocates must follow the bytes the
// file holds.
TEST_F(TiffReaderTest, MemoryFollowsTheDataNotTheClaims) {
    // 65535 pixels make 8192 bytes a row, and 30000 rows 245760000 bytes: below kMaxImageBytes, so
    // the claim passes the dimension check and the reader has to cope with it.
    auto claim = [](uint32_t compression, uint32_t byteCount) {
        return std::vector<std::array<uint32_t, 3>>{
            {TIFFTAG_IMAGEWIDTH, TIFF_LONG, 65535},      {TIFFTAG_IMAGELENGTH, TIFF_LONG, 30000},
            {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1},      {TIFFTAG_COMPRESSION, TIFF_SHORT, compression},
            {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 0},        {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 0},
            {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1},    {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 30000},
            {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, byteCount},
        };
    };
    const std::string data(30, '\x80');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"LZW", HandMadeTiff(claim(COMPRESSION_LZW, 30), data)},
        {"PackBits", HandMadeTiff(claim(COMPRESSION_PACKBITS, 30), data)},
        {"CCITT G4", HandMadeTiff(claim(COMPRESSION_CCITTFAX4, 30), data)},
        {"none", HandMadeTiff(claim(COMPRESSION_NONE, 30), data)},
    };
    // tiff_dump must lie beside this test program. The shell sets the limit and is then replaced
    // by tiff_dump, so the exit code is that of tiff_dump; both paths are passed as arguments and
    // need no quoting in the command text.
    const std::string dump = platform::folderOf(platform::executablePath()) + "/tiff_dump";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeText(dir.file("claims.tif"), c.bytes);
        // 245 MB claimed; the program may map 150 MB.
        const platform::ProcessResult run = platform::runProcess(
            "/bin/sh", {"-c", "ulimit -v 150000 && exec \"$0\" \"$1\"", dump, dir.file("claims.tif")});
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        // Ready with the claimed dimensions shows the file was not simply refused; no row comes
        // out, since 30 bytes cannot fill the only strip.
        EXPECT_EQ(run.standardOutput, "ini 1 width 65535 rows 30000 bytes 8192 read 0\n");
    }
}

}  // namespace
