// port_console runs as a process in a private folder, beside a stand-in
// library that records the calls it receives (RecordingPrintPort.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Both texts carry their own line end, so an expected output is built by joining them in the order
// port_console prints them: the start failure first, then the refused page.
const std::string kStartJobFailed = "\xC6\xF4\xB6\xAF\xD7\xF7\xD2\xB5\xCA\xA7\xB0\xDC\n";  // 启动作业失败, GBK
const std::string kPageRefused = "\xCC\xED\xBC\xD3\xD2\xB3\xC3\xE6\xCA\xA7\xB0\xDC\n";     // 添加页面失败, GBK
// The console is given the word "load" and no file name, so a test's bitmap must lie in the
// working directory under exactly this name.
const std::string kBitmapFile = "CheckNozzle_G4_384_8H.bmp";

// Bitmap fields are little-endian whatever the host's byte order, hence the shifts instead of a
// memory copy: 40 becomes the bytes 28 00 here and 28 00 00 00 in put32.
void put16(std::string& out, uint16_t value) {
    out += char(value & 0xFF);
    out += char(value >> 8);
}
void put32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xFF);
}

// Bits are rounded up to whole 32-bit words, then counted in bytes: 390 pixels of 1 bit give (390
// + 31) / 32 = 13 words, 52 bytes. The 64-bit product is needed for the cases with a width of
// 0x7FFFFFFF. A negative width can give a negative result, which bitmap() has to guard against.
int64_t strideOf(int32_t width, int bitsPerPixel) { return (int64_t{width} * bitsPerPixel + 31) / 32 * 4; }

// Row r, byte i of the pixel data in file order (bottom row first).
unsigned char pixelByte(int row, int index) { return static_cast<unsigned char>(row * 7 + index * 3 + 1); }

// A Windows bitmap; pixelBytes (when not negative) cuts or sets the size of the pixel data.
std::string bitmap(int32_t width, int32_t height, uint16_t bitsPerPixel, long pixelBytes = -1) {
    // The depths without a palette, 16, 24 and 32 bits, and the invalid ones get 0 entries. The
    // rows then start at 14 + 40 = 54; with 1 bit they start at 62, with 8 bits at 1078.
    const int paletteEntries = bitsPerPixel == 1 ? 2 : bitsPerPixel == 4 ? 16 : bitsPerPixel == 8 ? 256 : 0;
    std::string out = "BM";
    put32(out, 0);
    put32(out, 0);
    put32(out, uint32_t(54 + 4 * paletteEntries));
    put32(out, 40);
    put32(out, uint32_t(width));
    put32(out, uint32_t(height));
    put16(out, 1);
    put16(out, bitsPerPixel);
    // These six zero fields sit at offsets 30 to 53. Other helpers and cases patch two of them:
    // the compression at 30 and the number of palette entries at 46, where 0 means the full
    // palette of the depth.
    for (int i = 0; i < 6; ++i) put32(out, 0);
    // Even entries are dark and odd ones light, so at 1 bit a set bit is a light pixel. That is
    // why the page sent to the library, where a set bit is a drop, is the complement of the file's
    // bytes.
    for (int i = 0; i < paletteEntries; ++i) put32(out, i % 2 ? 0x00FFFFFF : 0);
    // Without a size from the caller, a width or height of zero or less gets no pixel data. The
    // cases that want a negative size together with real data pass the byte count themselves.
    if (pixelBytes < 0) pixelBytes = width > 0 && height > 0 ? long(strideOf(width, bitsPerPixel)) * height : 0;
    // At least 1, since the loop below divides by it: a width or depth of 0 gives a stride of 0,
    // and a negative width can give one below 0.
    const int64_t stride = std::max<int64_t>(1, strideOf(width, bitsPerPixel));
    for (long i = 0; i < pixelBytes; ++i) out += char(pixelByte(int(i / stride), int(i % stride)));
    return out;
}

// The bitmap with the 32-bit value at offset replaced.
std::string with32(std::string file, size_t offset, uint32_t value) {
    // Four bytes replace four bytes, so the file keeps its length and the offsets of its other
    // fields. The offset must lie inside the file, or std::string::replace throws.
    std::string bytes;
    put32(bytes, value);
    return file.replace(offset, 4, bytes);
}

// The bitmap with another information header size (its fields kept).
std::string withInfoSize(std::string file, uint32_t size) { return with32(std::move(file), 14, size); }

// The bitmap as bit fields with the given masks after its 40-byte header.
std::string bitFields(std::string file, uint32_t red, uint32_t green, uint32_t blue) {
    // The three masks take 12 bytes at offset 54, directly after the header, so the start of the
    // rows at offset 10 moves to 66. Compression 3 at offset 30 marks bit fields. This fits only a
    // bitmap without a palette, because the insertion would otherwise push the palette away from
    // the header.
    std::string masks;
    put32(masks, red), put32(masks, green), put32(masks, blue);
    file.insert(54, masks);
    return with32(with32(std::move(file), 30, 3), 10, 66);
}

// What the library must receive for a bitmap of this generator: top row first, every byte complemented.
std::string expectedPage(int32_t stride, int32_t height) {
    // With 5 rows, the page's first byte comes from row 4 of the file: pixelByte(4, 0) = 29 =
    // 0x1D, complemented to 0xE2. The padding at the end of a row is complemented like the pixels,
    // so whole rows can be compared.
    std::string page;
    for (int row = 0; row < height; ++row)
        for (int i = 0; i < stride; ++i) page += char(~pixelByte(height - 1 - row, i));
    return page;
}

// These lines show the sizes as the file states them, signed and unchecked, so refused bitmaps are
// expected to print them too.
std::string headerLines(int32_t width, int32_t height, int bitsPerPixel) {
    return "m_bmpWidth_PixleNum = " + std::to_string(width) + "\nm_bmpHeight_PixelNum = " + std::to_string(height) +
           "\nm_OnePixleBitCount = " + std::to_string(bitsPerPixel) + "\n";
}

// The recorded log folds equal calls in a row into one line with a count. A single call has no "
// x1", so a case with one page must spell its line out. The last argument stays 1 even for bitmaps
// of 24 or 32 bits.
std::string pageCall(int32_t stride, int32_t width, int32_t height, int count) {
    return "WritePrtData_PerImage(" + std::to_string(stride) + ", " + std::to_string(width) + ", " +
           std::to_string(height) + ", 1) x" + std::to_string(count);
}

// The order matters to the comparisons: InitDevice is recorded before the callback is registered.
const std::vector<std::string> kInitCalls = {"InitDevice(0, 0, 3)", "SetCallBackFunc_GetBoardErrorCode(callback returned 0)"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ConsoleRun {
    platform::ProcessResult process;
    std::vector<std::string> calls;  // lines of the recording library
};

// Each test has a folder of its own with a copy of the program, so the library beside it can be
// swapped or removed without touching another test. Runs within one test share that folder: a
// bitmap or library placed for one case stays until the next case replaces it.
class PortConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::fs::copyFile(PORT_CONSOLE_PROGRAM, m_dir.file(testsupport::programFile("port_console"))));
        deployLibrary(RECORDING_LIBRARY);
    }

    // Whatever variant is passed, it lands under the one name port_console loads. The case loops
    // call this again and rely on the copy replacing the file already there.
    void deployLibrary(const std::string& library) {
        ASSERT_TRUE(platform::fs::copyFile(library, m_dir.file(testsupport::sharedLibraryFile("OrvanePrintPortDLL"))));
    }
    void removeLibrary() { ASSERT_TRUE(platform::fs::removeFile(m_dir.file(testsupport::sharedLibraryFile("OrvanePrintPortDLL")))); }
    void placeBitmap(const std::string& bytes) { testsupport::writeText(m_dir.file(kBitmapFile), bytes); }

    // Runs port_console on the input; every run must end normally with exit code 0.
    ConsoleRun run(const std::string& input, const std::map<std::string, std::string>& environment = {}) {
        platform::ProcessOptions options;
        options.workingDirectory = m_dir.path();
        options.standardInput = input;
        options.environment = environment;
        // Set after the caller's map is copied, so a case cannot redirect the log by accident. The
        // recorded page goes beside it, as calls.log.page.
        options.environment["RECORDING_LOG"] = m_dir.file("calls.log");
        // Leftovers of an earlier run in the same test would pass for calls of this one. The
        // results are ignored because on a first run there is nothing to remove.
        platform::fs::removeFile(m_dir.file("calls.log"));
        platform::fs::removeFile(m_dir.file("calls.log.page"));
        ConsoleRun result{testsupport::runProgram(m_dir.file(testsupport::programFile("port_console")), {}, options), {}};
        EXPECT_TRUE(result.process.started);
        EXPECT_EQ(result.process.signal, 0);
        EXPECT_EQ(result.process.exitCode, 0);
        // No log file means that no call was recorded, and calls stays empty; several tests expect
        // just that.
        if (const auto log = platform::fs::readFile(m_dir.file("calls.log"))) {
            size_t start = 0;
            // Takes whole lines without their line end; text after the last line end would be
            // dropped.
            for (size_t end; (end = log->find('\n', start)) != std::string::npos; start = end + 1)
                result.calls.push_back(log->substr(start, end - start));
        }
        return result;
    }

    // Belongs to the latest run, since run() removes the file before it starts. An empty string
    // stands for no recorded page.
    std::string firstPage() { return platform::fs::readFile(m_dir.file("calls.log.page")).value_or(""); }

    TempDir m_dir;
};

TEST_F(PortConsole, WordsAreMatchedByTheirBeginning) {
    placeBitmap(bitmap(16, 2, 1));
    const std::string loaded = headerLines(16, 2, 1) + "load result1\nOK\n";
    // Each word runs in a new process, so neither a loaded image nor a bound library carries over
    // from one case to the next. Longer words match by their beginning, shorter or differently
    // cased ones do not.
    const struct {
        const char* word;
        std::string output;
    } cases[] = {
        {"connection", "successOK\n"},
        {"connectionX", "successOK\n"},
        {"connect", "no commandOK\n"},
        {"load", loaded},
        {"loadx", loaded},
        {"loa", "no commandOK\n"},
        {"init", "0\nOK\n"},
        {"initialise", "0\nOK\n"},
        {"Init", "no commandOK\n"},
        {"pri", "no commandOK\n"},
        {"prin", "no commandOK\n"},
        {"print", kStartJobFailed + kPageRefused + "OK\n"},  // nothing bound without init
        {"printer", kStartJobFailed + kPageRefused + "OK\n"},
        {"hello", "no commandOK\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(run(std::string(c.word) + "\n").process.standardOutput, c.output);
    }
}

TEST_F(PortConsole, EndOfInputEndsTheProgram) {
    EXPECT_EQ(run("").process.standardOutput, "");
    // Blanks and tabs around a word are skipped, and the last word counts even without a line end
    // after it.
    EXPECT_EQ(run("  connection \n\t hello").process.standardOutput, "successOK\nno commandOK\n");
}

TEST_F(PortConsole, LoadWritesTheHeaderAndTheResult) {
    placeBitmap(bitmap(384, 3072, 1));
    EXPECT_EQ(run("load\n").process.standardOutput, headerLines(384, 3072, 1) + "load result1\nOK\n");
}

TEST_F(PortConsole, MissingBitmapEndsTheLoop) {
    // The words after the failed load must have no effect: no second "success" appears, and the
    // empty call list shows that init was not carried out. The exit code is still 0, which run()
    // checks.
    const ConsoleRun r = run("connection\nload\nconnection\ninit\n");
    EXPECT_EQ(r.process.standardOutput, "successOK\nno output\n");
    EXPECT_TRUE(r.calls.empty());
}

// A file the loader cannot read whole loads nothing: the next print sends an empty page.
TEST_F(PortConsole, MalformedBitmapsLoadNothing) {
    const std::string header384 = headerLines(384, 3072, 1);
    const struct {
        const char* name;
        // Most files break a single rule. "palette cut short" keeps 58 bytes, one of two entries;
        // "rows cut short" lacks one row of 48 bytes. The huge sizes come with just 64 bytes of
        // data, and their refusals name the size computed from the header: 0x7FFFFFFF pixels of 32
        // bits would need about 8.6 GB a row.
        std::string file;
        // Empty when fewer than the 54 header bytes are there. With both headers present the sizes
        // are printed before any check, even for a file that does not begin with "BM".
        std::string headerOutput;
        std::string refusal;
    } cases[] = {
        {"empty file", "", "", "not a bitmap file"},
        {"headers cut short", bitmap(384, 3072, 1).substr(0, 40), "", "not a bitmap file"},
        {"not a bitmap", "XY" + bitmap(384, 3072, 1).substr(2), header384, "not a bitmap file"},
        {"palette cut short", bitmap(384, 3072, 1).substr(0, 58), header384, "palette cut short"},
        {"rows cut short", bitmap(384, 3072, 1, 48 * 3071), header384, "rows cut short"},
        {"zero width", bitmap(0, 8, 1), headerLines(0, 8, 1), "no pixels"},
        {"negative width", bitmap(-384, 8, 1, 48 * 8), headerLines(-384, 8, 1), "no pixels"},
        {"zero height", bitmap(384, 0, 1), headerLines(384, 0, 1), "no pixels"},
        {"negative height", bitmap(384, -8, 1, 48 * 8), headerLines(384, -8, 1), "top-down rows"},
        {"header promising more rows", bitmap(1000, 1000, 8, 4096), headerLines(1000, 1000, 8), "rows cut short"},
        {"row too long for 32 bits", bitmap(0x7FFFFFFF, 1, 32, 64), headerLines(0x7FFFFFFF, 1, 32), "rows too long"},
        {"image too large for 32 bits", bitmap(0x40000000, 0x7FFFFFFF, 8, 64), headerLines(0x40000000, 0x7FFFFFFF, 8),
         "image too large"},
        // Rows of no bytes would let any height pass the size check.
        {"no bits per pixel", bitmap(384, 0x7FFFFFFF, 0, 0), headerLines(384, 0x7FFFFFFF, 0), "0 bits per pixel"},
        {"2 bits per pixel", bitmap(384, 8, 2, 96 * 8), headerLines(384, 8, 2), "2 bits per pixel"},
        {"64 bits per pixel", bitmap(2, 8, 64, 16 * 8), headerLines(2, 8, 64), "64 bits per pixel"},
        {"OS/2 header", withInfoSize(bitmap(384, 8, 1), 12), headerLines(384, 8, 1), "information header of 12 bytes"},
        {"run-length coded", with32(bitmap(16, 8, 8), 30, 1), headerLines(16, 8, 8), "compressed (1)"},
        {"PNG inside", with32(bitmap(16, 8, 24), 30, 5), headerLines(16, 8, 24), "compressed (5)"},
        {"bit fields of 5-6-5", bitFields(bitmap(16, 8, 16), 0xF800, 0x07E0, 0x001F), headerLines(16, 8, 16),
         "bit fields other than the plain ones"},
        {"palette longer than its depth", with32(bitmap(16, 8, 1), 46, 3), headerLines(16, 8, 1), "palette of 3 entries"},
        {"both entries dark", with32(bitmap(16, 8, 1), 58, 0x00101010), headerLines(16, 8, 1),
         "palette of two equal shades"},
        {"rows before the palette's end", with32(bitmap(16, 8, 1), 10, 58), headerLines(16, 8, 1), "rows cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placeBitmap(c.file);
        // Unlike a missing file, a refused one keeps the loop going. The print after it shows
        // through the library's calls that no part of the bad image was kept.
        const ConsoleRun r = run("init\nload\nprint\n");
        EXPECT_EQ(r.process.standardOutput,
                  "0\nOK\n" + c.headerOutput + "bitmap refused: " + c.refusal + "\nload result0\nOK\nOK\n");
        EXPECT_EQ(r.calls, concat(kInitCalls, {"StartJob(600, 1)", pageCall(0, 0, 0, 10000), "EndJob()"}));
    }
}

// Bitmaps written by common tools, with their own headers and palettes, give
// the library one drop for every dark pixel and none elsewhere.
TEST_F(PortConsole, BitmapsOfCommonWritersLoadPixelForPixel) {
    // A width that does not fill its bytes: 390 bits take 49 bytes with 2 bits unused, and 3 more
    // bytes pad the row to 52. The check below looks at the 390 real pixels only.
    const int32_t width = 390, height = 7, stride = 52;
    // The pattern shifts by a different amount in each of the 7 rows (y * 5 % 7 gives 0, 5, 3, 1,
    // 6, 4, 2), so swapped or flipped rows show up as wrong pixels.
    auto dark = [](int x, int y) { return (x * 3 + y * 5) % 7 < 3 || x == y; };
    std::string pbm = "P1\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pbm += dark(x, y) ? "1 " : "0 ";
        pbm += "\n";
    }
    testsupport::writeText(m_dir.file("nozzles.pbm"), pbm);
    const std::string made = m_dir.file("made.bmp");
    // The options must name the output file made, which is read back at once because the next
    // conversion overwrites it.
    auto convert = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments{m_dir.file("nozzles.pbm")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const platform::ProcessResult result = platform::runProcess("/usr/bin/convert", arguments);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return testsupport::readText(made);
    };
    auto pillow = [&] {
        const platform::ProcessResult result = platform::runProcess(
            "/usr/bin/python3", {"-c", "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])",
                                 m_dir.file("nozzles.pbm"), made});
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return testsupport::readText(made);
    };
    const std::string imageMagick = convert({"-monochrome", made});
    ASSERT_GT(imageMagick.size(), 62u);
    // The same file with a 124-byte header: 16 more bytes before the palette.
    std::string longHeader = imageMagick;
    // The palette follows the header at 14 + 108 = 122, so the 16 new bytes go in there. With two
    // entries the rows move from 130 to 146; both fit in the low byte at offset 10, which the next
    // line reads.
    longHeader.insert(14 + 108, std::string(16, '\0'));
    longHeader = with32(with32(longHeader, 14, 124), 10, uint32_t(imageMagick[10] & 0xFF) + 16);
    // The light entry first and every pixel bit the other way round.
    std::string lightFirst = pillow();
    // The swap below makes sense only if the dark entry comes first, so that is checked before.
    ASSERT_EQ(lightFirst.substr(54, 8), std::string("\0\0\0\0\xFF\xFF\xFF\xFF", 8));
    // Swapping the entries and inverting the bits leaves the picture as it was. A loader that took
    // bit values for drops without looking at the palette would fail here. The explicit length 8
    // is needed because the text contains zero bytes.
    lightFirst.replace(54, 8, std::string("\xFF\xFF\xFF\0\0\0\0\0", 8));
    for (size_t i = 62; i < lightFirst.size(); ++i) lightFirst[i] = char(~lightFirst[i]);
    // In the last case the second entry is cut out at offset 58, the count at 46 says 1 and the
    // rows begin at 58, so the light pixels refer to an entry the file does not hold.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"ImageMagick, 108-byte header", imageMagick},
        {"ImageMagick, 40-byte header", convert({"-monochrome", "BMP3:" + made})},
        {"Pillow", pillow()},
        {"124-byte header", longHeader},
        {"light entry first", lightFirst},
        {"palette of its stated count only", with32(with32(pillow().erase(58, 4), 10, 58), 46, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placeBitmap(c.file);
        const ConsoleRun r = run("init\nload\nprint\n");
        EXPECT_EQ(r.process.standardOutput, "0\nOK\n" + headerLines(width, height, 1) + "load result1\nOK\nOK\n");
        const std::string page = firstPage();
        ASSERT_EQ(page.size(), size_t(stride) * height);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5. A
                // set bit is a drop and must meet a dark pixel.
                const bool drop = (page[size_t(y) * stride + size_t(x) / 8] >> (7 - x % 8)) & 1;
                wrong += drop != dark(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The bitmap is read only when it is a regular file of a size a bitmap can
// have; anything else is a file that cannot be read, never waited on.
TEST_F(PortConsole, BitmapReadIsBoundedAndNeverWaits) {
    const std::string target = m_dir.file(kBitmapFile);
    const struct {
        const char* name;
        std::vector<std::string> make;  // a command that puts the file in place
    } cases[] = {
        {"a pipe nobody writes", {"/usr/bin/mkfifo", target}},
        {"an endless device", {"/bin/ln", "-s", "/dev/zero", target}},
        {"a sparse file of 2 GB", {"/usr/bin/truncate", "-s", "2G", target}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // mkfifo and ln refuse a name that exists, and truncate would follow the link left by the
        // case before it.
        platform::fs::removeFile(target);
        ASSERT_EQ(platform::runProcess(c.make[0], {c.make.begin() + 1, c.make.end()}).exitCode, 0);
        const ConsoleRun r = run("connection\nload\nconnection\n");
        EXPECT_EQ(r.process.standardOutput, "successOK\nno output\n");
    }
    platform::fs::removeFile(target);
}

TEST_F(PortConsole, RowStrideIsRoundedToFourBytes) {
    const struct {
        int32_t width;
        uint16_t bitsPerPixel;
        // Written out by hand rather than taken from strideOf, so the helper is checked as well:
        // 33 pixels of 4 bits are 132 bits, 5 words, 20 bytes.
        int32_t stride;
    } cases[] = {
        {384, 1, 48}, {390, 1, 52}, {10, 8, 12}, {1, 1, 4}, {33, 4, 20}, {3, 24, 12}, {5, 16, 12}, {3, 32, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " pixels of " + std::to_string(c.bitsPerPixel) + " bits");
        placeBitmap(bitmap(c.width, 3, c.bitsPerPixel, long(c.stride) * 3));
        const ConsoleRun r = run("init\nload\nprint\n");
        EXPECT_EQ(r.process.standardOutput,
                  "0\nOK\n" + headerLines(c.width, 3, c.bitsPerPixel) + "load result1\nOK\nOK\n");
        EXPECT_EQ(r.calls, concat(kInitCalls, {"StartJob(600, 1)", pageCall(c.stride, c.width, 3, 10000), "EndJob()"}));
        EXPECT_EQ(firstPage(), expectedPage(c.stride, 3));  // the rows follow the palette of their depth
    }
}

TEST_F(PortConsole, InitBindsTheLibraryAndInitialises) {
    const std::string messageBox = "port_console: \xE5\x8A\xA0\xE8\xBD\xBD OrvanePrintPortDLL.dll \xE5\xA4\xB1\xE8\xB4\xA5\n";
    // A missing required name gives -1 and InitDevice is not called, yet the callback is still
    // registered. A missing optional name only leaves out the registration, and init succeeds.
    const struct {
        const char* name;
        const char* library;  // nullptr: no library beside the program
        const char* initResult;
        std::string output;
        std::vector<std::string> calls;
        std::string standardError;
    } cases[] = {
        {"all names", RECORDING_LIBRARY, "", "0\nOK\n", kInitCalls, ""},
        {"InitDevice failing", RECORDING_LIBRARY, "7", "7\nOK\n", kInitCalls, ""},
        {"required name missing", RECORDING_LIBRARY_NO_REQUIRED, "", "-1\nOK\n",
         {"SetCallBackFunc_GetBoardErrorCode(callback returned 0)"}, ""},
        {"optional names missing", RECORDING_LIBRARY_NO_OPTIONAL, "", "0\nOK\n", {"InitDevice(0, 0, 3)"}, ""},
        {"library missing", nullptr, "", "-1\nOK\n", {}, messageBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case sets the library anew, since the one before may have left another variant in
        // the folder.
        if (c.library) deployLibrary(c.library); else removeLibrary();
        const ConsoleRun r = run("init\n", {{"RECORDING_INIT_RESULT", c.initResult}});
        EXPECT_EQ(r.process.standardOutput, c.output);
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_EQ(r.process.standardError, c.standardError);
    }
}

TEST_F(PortConsole, SecondInitInitialisesAgain) {
    const ConsoleRun r = run("init\ninit\n");
    EXPECT_EQ(r.process.standardOutput, "0\nOK\n0\nOK\n");
    // Nothing is remembered from the first init: the device is initialised and the callback
    // registered a second time.
    EXPECT_EQ(r.calls, concat(kInitCalls, kInitCalls));
}

TEST_F(PortConsole, PrintSendsTheFlippedComplementedImage10000Times) {
    const int32_t width = 384, height = 5, stride = 48;
    placeBitmap(bitmap(width, height, 1));
    const ConsoleRun r = run("init\nload\nprint\n");
    EXPECT_EQ(r.process.standardOutput, "0\nOK\n" + headerLines(width, height, 1) + "load result1\nOK\nOK\n");
    EXPECT_EQ(r.calls, concat(kInitCalls, {"StartJob(600, 1)", pageCall(stride, width, height, 10000), "EndJob()"}));
    EXPECT_EQ(firstPage(), expectedPage(stride, height));
}

TEST_F(PortConsole, PrintWithoutImageSendsZeroSizes) {
    placeBitmap(bitmap(16, 2, 1));
    // Before any load, and again after a print has used the image up.
    const ConsoleRun r = run("init\nprint\nload\nprint\nprint\n");
    // A print uses up the image, so the third job is empty again. The 16 pixels of the second take
    // 2 bytes, padded to a stride of 4.
    EXPECT_EQ(r.calls, concat(kInitCalls, {"StartJob(600, 1)", pageCall(0, 0, 0, 10000), "EndJob()",
                                           "StartJob(600, 1)", pageCall(4, 16, 2, 10000), "EndJob()",
                                           "StartJob(600, 1)", pageCall(0, 0, 0, 10000), "EndJob()"}));
}

TEST_F(PortConsole, PrintFailures) {
    // A failed StartJob does not hold back the pages, while a refused page ends the sending at
    // once; the refused call itself is counted, so failing at 3 gives 3 calls. EndJob follows in
    // either case.
    const struct {
        const char* name;
        std::string input;
        std::map<std::string, std::string> environment;
        std::string output;
        std::vector<std::string> printCalls;
    } cases[] = {
        {"StartJob failing", "init\nprint\n", {{"RECORDING_STARTJOB_RESULT", "10"}}, "0\nOK\n" + kStartJobFailed + "OK\n",
         {"StartJob(600, 1)", pageCall(0, 0, 0, 10000), "EndJob()"}},
        {"third page refused", "init\nprint\n", {{"RECORDING_PAGE_FAIL_AT", "3"}}, "0\nOK\n" + kPageRefused + "OK\n",
         {"StartJob(600, 1)", pageCall(0, 0, 0, 3), "EndJob()"}},
        {"first page refused", "init\nprint\n", {{"RECORDING_PAGE_FAIL_AT", "1"}}, "0\nOK\n" + kPageRefused + "OK\n",
         {"StartJob(600, 1)", "WritePrtData_PerImage(0, 0, 0, 1)", "EndJob()"}},
        {"not initialised", "print\n", {}, kStartJobFailed + kPageRefused + "OK\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConsoleRun r = run(c.input, c.environment);
        EXPECT_EQ(r.process.standardOutput, c.output);
        // An empty list marks the case without init, where not even the initialising calls may
        // appear.
        EXPECT_EQ(r.calls, c.printCalls.empty() ? std::vector<std::string>{} : concat(kInitCalls, c.printCalls));
    }
}

// The bitmap of make_nozzle_bitmap prints one dash of 16 drops per nozzle line,
// at the step of a 16-step staircase that the nozzle's number gives.
TEST_F(PortConsole, NozzleCheckBitmapPrintsOneDashPerNozzle) {
    const auto tool = testsupport::runProgram(NOZZLE_BITMAP_PROGRAM, {m_dir.file(kBitmapFile)});
    ASSERT_EQ(tool.exitCode, 0);
    EXPECT_EQ(platform::fs::fileSize(m_dir.file(kBitmapFile)), 62 + 48 * 3072);

    const ConsoleRun r = run("init\nload\nprint\n");
    EXPECT_EQ(r.process.standardOutput, "0\nOK\n" + headerLines(384, 3072, 1) + "load result1\nOK\nOK\n");
    const std::string page = firstPage();
    ASSERT_EQ(page.size(), 48u * 3072);
    for (int line = 0; line < 3072; ++line) {
        std::string drops;
        for (int column = 0; column < 384; ++column)
            drops += (static_cast<unsigned char>(page[static_cast<size_t>(line * 48 + column / 8)]) >> (7 - column % 8)) & 1 ? '#' : '.';
        const size_t first = static_cast<size_t>(line % 384 % 16) * 24 + 4;
        ASSERT_EQ(drops, std::string(first, '.') + std::string(16, '#') + std::string(384 - first - 16, '.'))
            << "nozzle line " << line;
    }
}

// Against the real library: a configuration without a print head makes InitDevice return 1.
TEST_F(PortConsole, RealLibraryWithoutPrintHeadInitialisesToOne) {
    // Takes the place of the recording library that SetUp put in the folder. The result 1 also
    // tells the two apart, as the recording one returns 0 unless told otherwise.
    testsupport::deployLibrary(m_dir.path(),
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                               "<PrintController>\n"
                               "\t<SystemConfig Name=\"System\" bOpenLog=\"false\" bLogImage=\"false\" >\n"
                               "\t\t<Hardware Optocoupler1=\"0\" Optocoupler2=\"0\" Optocoupler3=\"0\" Optocoupler4=\"0\" />\n"
                               " \t</SystemConfig>\n"
                               "</PrintController>\n");
    const ConsoleRun r = run("init\n");
    EXPECT_EQ(r.process.standardOutput, "1\nOK\n");
}

}  // namespace
