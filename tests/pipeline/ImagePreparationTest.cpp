// Image preparation: single pixels through every family's map, the mirror and
// band selection, the families' refusals, and the word-wide kernels against
// the bit-by-bit reference over random pages.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "printport/diag/RunLog.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/ImagePreparation.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks PreparePageRows by feeding it synthetic pages and comparing the rows and checksums it
// returns. A TestPage owns the pixel memory and a PageImage that points into it, and
// HeadPrepSettings carries the mirror, inversion and band choices. Expected rows come from three
// sources: hand-listed bits, a page whose lines were picked by hand, or the Reference kernel run
// on the same input. The kernels in this list are expected to agree byte for byte, so most tests
// loop over it. The remaining tests cover refused pages, the return codes of the per-family send
// functions, and the eye delay arithmetic.
constexpr PrepKernel kKernels[] = {PrepKernel::Reference, PrepKernel::Optimised, PrepKernel::Portable,
                                   PrepKernel::Sse2,      PrepKernel::Avx2,      PrepKernel::Avx512};

// Types other than Gen5 and Gen5I fall through to 384, which suits Gen4 and GH2220. An unknown
// type would get 384 too, so the refusal test builds its page as Gen5 first and changes the type
// afterwards.
uint32_t NozzleLinesOf(int32_t nType)
{
    return nType == PrintHeadType_Gen5 ? 1280 : nType == PrintHeadType_Gen5I ? 640 : 384;
}

// A page of one family with its own planes; pixels are set by line and column.
struct TestPage {
    // A negative nLines gives the page exactly one head height; a caller passes a count when the
    // image must be taller or shorter than the head, and nNozzleLines still follows the family.
    TestPage(int32_t nType, int nBits, int nWidth, int nLines = -1)
    {
        page.nPrintHeadType = nType;
        page.nBitsPerPixel = static_cast<uint8_t>(nBits);
        page.nWidth = nWidth;
        page.nNozzleLines = NozzleLinesOf(nType);
        page.nHeight = nLines < 0 ? static_cast<int32_t>(page.nNozzleLines) : nLines;
        // Rounds up to whole bytes: 12 columns of 1 bit take (12 + 7) / 8 = 2 bytes, and 3 columns
        // of 2 bits take (6 + 7) / 8 = 1.
        page.nBytePerLines = (nWidth * nBits + 7) / 8;
        page.nDataSize = static_cast<uint32_t>(page.nBytePerLines * page.nHeight);
        page.nPagelable = 7;
        planes[0].assign(page.nDataSize, 0);
        planes[1].assign(page.nDataSize, 0);
        Bind();
    }
    // The page holds raw pointers into the vectors, so this has to run again after a plane is
    // resized, because the storage may have moved. Families other than Gen5I get a null second
    // plane, so whatever is written to planes[1] never reaches them.
    void Bind()
    {
        page.pData = planes[0].data();
        page.pHeadData_LineBD = page.nPrintHeadType == PrintHeadType_Gen5I ? planes[1].data() : nullptr;
    }
    // Pixels are packed from the high bit down: at 1 bit, column 9 is byte 1, bit 6; at 2 bits,
    // column 1 with value 3 sets 0x30 in byte 0. Values are ORed in, so setting a pixel twice
    // merges the two values. Line and column must lie inside the page, and depths other than 1 use
    // the 2-bit packing.
    void Set(int nLine, int nColumn, unsigned value = 1, int nPlane = 0)
    {
        uint8_t* pLine = planes[nPlane].data() + nLine * page.nBytePerLines;
        if (page.nBitsPerPixel == 1)
            pLine[nColumn / 8] |= static_cast<uint8_t>(value << (7 - nColumn % 8));
        else
            pLine[nColumn / 4] |= static_cast<uint8_t>(value << (6 - 2 * (nColumn % 4)));
    }
    // Borrows its pixel memory from planes below, so it is valid only as long as this TestPage
    // lives.
    PageImage page;
    std::vector<uint8_t> planes[2];
};

// One expected bit in the output: nByte counts from the start of the row across all columns, and
// nBit 0 is the least significant bit.
struct SetBit {
    int nRow;
    size_t nByte;
    int nBit;
};

// Every kernel gives exactly the bits listed, and the checksums that follow from them.
void ExpectOnly(const TestPage& t, const HeadPrepSettings& head, const std::vector<SetBit>& bits,
                const std::string& name)
{
    for (PrepKernel kernel : kKernels) {
        PreparedRows rows;
        // A fatal assertion here leaves this helper only, so the caller's loop moves on to its
        // next case.
        ASSERT_EQ(PreparePageRows(t.page, head, rows, kernel), PrepResult::Prepared) << name;
        // The blank rows take their lengths from the result, and at() below throws if a listed
        // byte lies beyond them instead of writing outside the row.
        std::vector<std::vector<uint8_t>> expected(static_cast<size_t>(rows.nRows));
        uint32_t sums[4] = {};
        for (int r = 0; r < rows.nRows; ++r)
            expected[static_cast<size_t>(r)].assign(rows.Line[r].nBytes, 0);
        for (const SetBit& b : bits) {
            expected[static_cast<size_t>(b.nRow)].at(b.nByte) |= static_cast<uint8_t>(1u << b.nBit);
            // The checksum is the plain sum of the row's bytes, so each bit adds its own weight:
            // bits 6 and 7 of one byte add 64 + 128 = 192. A bit listed twice would be ORed once
            // but summed twice, so the entries must differ.
            sums[b.nRow] += 1u << b.nBit;
        }
        for (int r = 0; r < rows.nRows; ++r) {
            const std::vector<uint8_t> got(rows.Line[r].data(), rows.Line[r].data() + rows.Line[r].nBytes);
            EXPECT_EQ(got, expected[static_cast<size_t>(r)]) << name << ", row " << "ABCD"[r] << ", kernel "
                                                             << static_cast<int>(kernel);
            EXPECT_EQ(rows.LineChecksum[r], sums[r]) << name << ", row " << "ABCD"[r];
        }
    }
}

TEST(ImagePreparation, OnePixelLandsWhereTheFamilyMapsIt)
{
    struct Case {
        const char* name;
        int32_t nType;
        int nBits;
        int nWidth;
        int nPlane;
        int nLine;
        int nColumn;
        unsigned value;
        bool bInvert;
        bool bMirror;
        std::vector<SetBit> bits;
    };
    // The byte numbers follow from the bytes a column takes in each row. Gen5 spreads 1280 lines
    // over 4 rows, which is 320 bits or 40 bytes, so column 9 starts at 9 * 40 = 360; 2-bit pixels
    // double that to 80. GH2220 and Gen4 put 384 lines in 2 rows, 24 bytes per column, so 23 is
    // the last byte. Mirroring 3 columns moves column 0 to column 2: 2 * 40 + 39 = 119.
    const Case cases[] = {
        {"Gen5 line 0", PrintHeadType_Gen5, 1, 1, 0, 0, 0, 1, false, false, {{0, 39, 7}}},
        {"Gen5 line 2", PrintHeadType_Gen5, 1, 1, 0, 2, 0, 1, false, false, {{1, 0, 0}}},
        {"Gen5 line 1277", PrintHeadType_Gen5, 1, 1, 0, 1277, 0, 1, false, false, {{2, 0, 0}}},
        {"Gen5 line 1279", PrintHeadType_Gen5, 1, 1, 0, 1279, 0, 1, false, false, {{3, 39, 7}}},
        {"Gen5 line 0 inverted", PrintHeadType_Gen5, 1, 1, 0, 0, 0, 1, true, false, {{3, 39, 7}}},
        {"Gen5 line 1 inverted", PrintHeadType_Gen5, 1, 1, 0, 1, 0, 1, true, false, {{1, 39, 7}}},
        {"Gen5 line 3 inverted", PrintHeadType_Gen5, 1, 1, 0, 3, 0, 1, true, false, {{0, 0, 0}}},
        {"Gen5 mirrored, 3 columns", PrintHeadType_Gen5, 1, 3, 0, 0, 0, 1, false, true, {{0, 119, 7}}},
        {"Gen5 column 9", PrintHeadType_Gen5, 1, 12, 0, 6, 9, 1, false, false, {{1, 9 * 40 + 0, 1}}},
        {"Gen5 2-bit value 2", PrintHeadType_Gen5, 2, 1, 0, 2, 0, 2, false, false, {{1, 0, 1}}},
        {"Gen5 2-bit value 3 line 0", PrintHeadType_Gen5, 2, 2, 0, 0, 1, 3, false, false,
         {{0, 80 + 79, 6}, {0, 80 + 79, 7}}},
        {"Gen5I plane 0 line 1", PrintHeadType_Gen5I, 1, 1, 0, 1, 0, 1, false, false, {{0, 39, 0}}},
        {"Gen5I plane 1 line 0", PrintHeadType_Gen5I, 1, 1, 1, 0, 0, 1, false, false, {{3, 39, 0}}},
        {"Gen5I plane 0 line 0", PrintHeadType_Gen5I, 1, 1, 0, 0, 0, 1, false, false, {{2, 39, 0}}},
        {"Gen5I plane 1 line 1 inverted", PrintHeadType_Gen5I, 1, 1, 1, 1, 0, 1, true, false, {{3, 0, 7}}},
        {"GH2220 line 1", PrintHeadType_GH2220, 1, 1, 0, 1, 0, 1, false, false, {{1, 0, 1}}},
        {"GH2220 line 193", PrintHeadType_GH2220, 1, 1, 0, 193, 0, 1, false, false, {{1, 0, 0}}},
        {"GH2220 line 0", PrintHeadType_GH2220, 1, 1, 0, 0, 0, 1, false, false, {{0, 23, 6}}},
        {"GH2220 line 0 inverted", PrintHeadType_GH2220, 1, 1, 0, 0, 0, 1, true, false, {{1, 23, 6}}},
        {"Gen4 line 0", PrintHeadType_Gen4, 1, 1, 0, 0, 0, 1, false, false, {{0, 23, 7}}},
        {"Gen4 line 1", PrintHeadType_Gen4, 1, 1, 0, 1, 0, 1, false, false, {{1, 0, 0}}},
        {"Gen4 line 1 inverted", PrintHeadType_Gen4, 1, 1, 0, 1, 0, 1, true, false, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        TestPage t(c.nType, c.nBits, c.nWidth);
        t.Set(c.nLine, c.nColumn, c.value, c.nPlane);
        HeadPrepSettings head;
        head.XInvertDirection = c.bInvert;
        head.XMirrorSwathe = c.bMirror;
        ExpectOnly(t, head, c.bits, c.name);
    }
}

TEST(ImagePreparation, ScanningBackwardPassesAreMirrored)
{
    struct Case {
        bool bScanning;
        uint8_t bForward;
        bool bHeadMirror;
        bool bMirrored;
    };
    // The result is an exclusive or: a backward pass in scanning mode flips the head's own mirror
    // setting, so a mirrored head printing backward comes out unmirrored. Outside scanning mode
    // the direction flag has no effect and the head setting stands alone.
    const Case cases[] = {
        {true, 0, false, true}, {true, 1, false, false}, {true, 0, true, false},
        {true, 1, true, true},  {false, 0, false, false}, {false, 0, true, true},
    };
    for (const Case& c : cases) {
        TestPage t(PrintHeadType_Gen5, 1, 3);
        t.page.bCurrentPassForwardPrint = c.bForward;
        t.Set(0, 0);
        HeadPrepSettings head;
        head.bScanningMode = c.bScanning;
        head.XMirrorSwathe = c.bHeadMirror;
        const std::string name = "scanning " + std::to_string(c.bScanning) + ", forward " +
                                 std::to_string(c.bForward) + ", head mirror " + std::to_string(c.bHeadMirror);
        EXPECT_EQ(EffectiveXMirror(t.page, head), c.bMirrored) << name;
        // Checks that the rows really follow the flag and not just the helper: the pixel in column
        // 0 sits at byte 39 unmirrored, or at 2 * 40 + 39 = 119 when the 3 columns are reversed.
        ExpectOnly(t, head, {{0, c.bMirrored ? 119u : 39u, 7}}, name);
    }
}

// The page a band selection should give: nozzle line i carries image line
// s0 + i where that exists and the nozzle is not disabled.
TEST(ImagePreparation, BandSelectionPicksTheHeadsLines)
{
    struct Case {
        const char* name;
        int32_t nType;
        int nImageLines;
        int s0, L, R;
    };
    const Case cases[] = {
        {"Gen5 100/10/20 of 2000 lines", PrintHeadType_Gen5, 2000, 100, 10, 20},
        {"Gen5 band runs past the image", PrintHeadType_Gen5, 2000, 1000, 0, 0},
        {"Gen5 image shorter than the head", PrintHeadType_Gen5, 500, 0, 0, 0},
        {"Gen5 negative start", PrintHeadType_Gen5, 2000, -30, 5, 0},
        {"GH2220 third head of 1152", PrintHeadType_GH2220, 1152, 768, 2, 3},
        {"Gen5I both planes", PrintHeadType_Gen5I, 1000, 200, 4, 4},
    };
    // The fixed seed gives the same pages on each run, so a failing case can be repeated.
    std::mt19937 random(11);
    for (const Case& c : cases) {
        const int nWidth = 37;
        TestPage image(c.nType, 1, nWidth, c.nImageLines);
        for (auto& plane : image.planes)
            for (auto& byte : plane)
                byte = static_cast<uint8_t>(random());
        // Starts blank and one head high, so nozzle lines skipped by the loop below stay zero,
        // which is what the band selection has to produce for them.
        TestPage expected(c.nType, 1, nWidth);
        const int N = static_cast<int>(expected.page.nNozzleLines);
        for (int nPlane = 0; nPlane < 2; ++nPlane) {
            for (int i = 0; i < N; ++i) {
                const int p = c.s0 + i;
                if (p < 0 || p >= c.nImageLines || i < c.L || i >= N - c.R)
                    continue;
                std::copy_n(image.planes[nPlane].begin() + p * image.page.nBytePerLines, image.page.nBytePerLines,
                            expected.planes[nPlane].begin() + i * expected.page.nBytePerLines);
            }
        }
        // A per-image page keeps the image's own line count.
        image.page.nNozzleLines = static_cast<uint32_t>(N);
        HeadPrepSettings shifted;
        shifted.bShiftImageData = true;
        shifted.YPixelTotalTarget = c.s0;
        shifted.YDisableCountL = c.L;
        shifted.YDisableCountR = c.R;
        for (PrepKernel kernel : kKernels) {
            PreparedRows got;
            PreparedRows want;
            ASSERT_EQ(PreparePageRows(image.page, shifted, got, kernel), PrepResult::Prepared) << c.name;
            // The hand-picked page goes through with default settings, so no band selection takes
            // part in the expected rows. That lets the loop test the Reference kernel's own
            // selection as well.
            ASSERT_EQ(PreparePageRows(expected.page, HeadPrepSettings{}, want, PrepKernel::Reference),
                      PrepResult::Prepared);
            for (int r = 0; r < got.nRows; ++r) {
                // The lengths must match before the comparison, since std::equal walks both rows
                // by the length of got.
                ASSERT_EQ(got.Line[r].nBytes, want.Line[r].nBytes);
                EXPECT_TRUE(std::equal(got.Line[r].data(), got.Line[r].data() + got.Line[r].nBytes,
                                       want.Line[r].data()))
                    << c.name << ", row " << r << ", kernel " << static_cast<int>(kernel);
                EXPECT_EQ(got.LineChecksum[r], want.LineChecksum[r]) << c.name;
            }
        }
    }
}

TEST(ImagePreparation, FamiliesRefuseWhatTheyDoNotTransfer)
{
    struct Case {
        int32_t nType;
        int nBits;
        PrepResult result;
    };
    const Case cases[] = {
        {PrintHeadType_Gen5, 4, PrepResult::UnsupportedBits},  {PrintHeadType_Gen5, 2, PrepResult::Prepared},
        {PrintHeadType_Gen4, 2, PrepResult::UnsupportedBits},  {PrintHeadType_GH2220, 2, PrepResult::UnsupportedBits},
        {PrintHeadType_Gen5I, 2, PrepResult::UnsupportedBits}, {7, 1, PrepResult::UnknownFamily},
    };
    for (const Case& c : cases) {
        TestPage t(c.nType == 7 ? PrintHeadType_Gen5 : c.nType, c.nBits, 16);
        // Type 7 is put in only after the buffers were sized for a known family, so the page is
        // well formed apart from its type.
        t.page.nPrintHeadType = c.nType;
        PreparedRows rows;
        EXPECT_EQ(PreparePageRows(t.page, HeadPrepSettings{}, rows), c.result)
            << "type " << c.nType << ", bits " << c.nBits;
    }
    // Lines too short for the columns are never read past their end.
    TestPage shortLines(PrintHeadType_Gen5, 1, 64);
    // The lines hold 8 bytes, enough for 64 columns; a 65th would need a ninth byte.
    shortLines.page.nWidth = 65;
    PreparedRows rows;
    EXPECT_EQ(PreparePageRows(shortLines.page, HeadPrepSettings{}, rows), PrepResult::BadGeometry);
    shortLines.page.nWidth = -1;
    EXPECT_EQ(PreparePageRows(shortLines.page, HeadPrepSettings{}, rows), PrepResult::BadGeometry);
}

// A page its family cannot take is never sent, so never printed: it is a
// failed transfer (which stops the job), not a page the send thread counts as sent.
// A bit depth the family cannot transfer drops the page without an exchange
// (the job goes on); only a transfer that fails is a failure.
TEST(ImagePreparation, UntransferablePagesAreDroppedWithoutAnExchange)
{
    // The log lines are part of what is checked here, so the test logs into a temporary folder and
    // starts a new file before the first page is sent.
    testsupport::TempDir dir;
    printport::SetLogGate(true);
    printport::StartNewLogFile();
    // An unopened link fails every exchange; a dropped page makes none.
    Cudp link;
    TestPage gen4(PrintHeadType_Gen4, 2, 8);
    EXPECT_EQ(ProcessAndSendDataToHead_Gen4(gen4.page, HeadPrepSettings{}, link), kPageDropped);
    // GH2220 pages go through the Gen4 send function, which has to refuse 2-bit pixels for both
    // types.
    TestPage gh2220(PrintHeadType_GH2220, 2, 8);
    EXPECT_EQ(ProcessAndSendDataToHead_Gen4(gh2220.page, HeadPrepSettings{}, link), kPageDropped);
    TestPage gen5i(PrintHeadType_Gen5I, 2, 8);
    EXPECT_EQ(ProcessAndSendDataToHead_Gen5I(gen5i.page, HeadPrepSettings{}, link), kPageDropped);
    TestPage gen5(PrintHeadType_Gen5, 4, 8);
    EXPECT_EQ(ProcessAndSendDataToHead_Gen5_New(gen5.page, HeadPrepSettings{}, link), kPageDropped);
    TestPage eightBits(PrintHeadType_Gen5, 8, 8);
    EXPECT_EQ(ProcessAndSendDataToHead_Gen5_New(eightBits.page, HeadPrepSettings{}, link), kPageDropped);
    // Read while only dropped pages have been offered to the link, since the page sent below is
    // meant to fail its exchange.
    EXPECT_EQ(link.m_ErrorCntFromUDPSocket.load(), 0);
    // A stopped link sends each step once, so the failed transfer comes back.
    link.m_bStop = 1;
    TestPage sent(PrintHeadType_Gen5, 1, 8);
    // A 1-bit Gen5 page is transferable, so it gets as far as the link and must return -1, which
    // callers can tell apart from kPageDropped.
    EXPECT_EQ(ProcessAndSendDataToHead_Gen5_New(sent.page, HeadPrepSettings{}, link), -1);
    printport::SetLogGate(false);
    const std::string log = testsupport::readText(printport::CurrentLogFilePath());
    EXPECT_NE(log.find("OnSendDataGen5_New(), Unsupported bit number = 4"), std::string::npos);
    EXPECT_NE(log.find("OnSendDataGen4() Finished. nRet=1"), std::string::npos);
    EXPECT_NE(log.find("OnSendDataGen5I() Finished. nRet=1"), std::string::npos);
}

TEST(ImagePreparation, EyeDelayIsZeroWithoutAnEncoderResolution)
{
    EXPECT_EQ(EyeDelayPulses(123456, 0), 0);
    // The quotient is truncated toward zero: 100000 / 600 is 166.67 and gives 166, its negative
    // gives -166 and not -167, and 1000 / 65535 gives 0.
    EXPECT_EQ(EyeDelayPulses(100000, 600), 166);
    EXPECT_EQ(EyeDelayPulses(-100000, 600), -166);
    EXPECT_EQ(EyeDelayPulses(1000, 65535), 0);
}

TEST(ImagePreparation, OptimisedKernelsGiveTheReferenceBytes)
{
    // An unavailable kernel is only reported, not skipped: the comparisons below still call it and
    // expect the same bytes from its fallback.
    for (PrepKernel kernel : kKernels)
        if (!PrepKernelAvailable(kernel))
            std::cout << "kernel " << static_cast<int>(kernel) << " runs as 64-bit words on this processor\n";
    struct Family {
        int32_t nType;
        int nBits;
    };
    const Family families[] = {{PrintHeadType_Gen5, 1}, {PrintHeadType_Gen5, 2}, {PrintHeadType_Gen4, 1},
                               {PrintHeadType_GH2220, 1}, {PrintHeadType_Gen5I, 1}};
    std::mt19937 random(2024);
    for (const Family& f : families) {
        for (int nCase = 0; nCase < 8; ++nCase) {
            // The three low bits of nCase run through all eight combinations; case 5, for example,
            // is mirrored and shifted but not inverted.
            const bool bMirror = nCase & 1;
            const bool bInvert = nCase & 2;
            const bool bShift = nCase & 4;
            // Widths around the kernels' 16-byte steps, and an odd padded line.
            const int widths[] = {0, 1, 127, 128, 129, 300 + static_cast<int>(random() % 200),
                                  2100 + static_cast<int>(random() % 100)};
            for (int nWidth : widths) {
                TestPage t(f.nType, f.nBits, nWidth);
                // Adds 0 to 2 spare bytes to each line, so a kernel that works out the line step
                // from the width instead of nBytePerLines reads the wrong pixels. The data size
                // and both planes have to grow to match.
                t.page.nBytePerLines += static_cast<int32_t>(random() % 3);
                t.page.nDataSize = static_cast<uint32_t>(t.page.nBytePerLines * t.page.nHeight);
                for (auto& plane : t.planes) {
                    plane.resize(t.page.nDataSize);
                    for (auto& byte : plane)
                        byte = static_cast<uint8_t>(random());
                }
                // The resize above may have moved the planes, so the page's pointers are renewed
                // before it is used.
                t.Bind();
                HeadPrepSettings head;
                head.XMirrorSwathe = bMirror;
                head.XInvertDirection = bInvert;
                head.bShiftImageData = bShift;
                // Gives a start from -32 to 31, so bands can begin above the image. The cast comes
                // before the subtraction because random() is unsigned and would wrap instead of
                // going negative.
                head.YPixelTotalTarget = static_cast<int32_t>(random() % 64) - 32;
                head.YDisableCountL = static_cast<int32_t>(random() % 8);
                head.YDisableCountR = static_cast<int32_t>(random() % 8);
                PreparedRows want;
                // Computed once per page and shared by the kernels below; a zero-width page must
                // also come back as Prepared.
                ASSERT_EQ(PreparePageRows(t.page, head, want, PrepKernel::Reference), PrepResult::Prepared);
                for (PrepKernel kernel : kKernels) {
                    if (kernel == PrepKernel::Reference)
                        continue;
                    PreparedRows got;
                    ASSERT_EQ(PreparePageRows(t.page, head, got, kernel), PrepResult::Prepared);
                    for (int r = 0; r < want.nRows; ++r) {
                        ASSERT_EQ(got.Line[r].nBytes, want.Line[r].nBytes);
                        EXPECT_TRUE(std::equal(got.Line[r].data(), got.Line[r].data() + got.Line[r].nBytes,
                                               want.Line[r].data()))
                            << "type " << f.nType << ", bits " << f.nBits << ", case " << nCase << ", width "
                            << nWidth << ", row " << r << ", kernel " << static_cast<int>(kernel);
                        // Compared separately from the bytes, because a kernel could produce the
                        // right row and still add it up wrongly.
                        EXPECT_EQ(got.LineChecksum[r], want.LineChecksum[r]);
                    }
                }
            }
        }
    }
}

}  // namespace
