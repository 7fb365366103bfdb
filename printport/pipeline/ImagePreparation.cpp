/*
 * Turns one queued page into the nozzle-row buffers of its head family and hands them to the board
 * link. The sending functions go through PrepareWithLog to PreparePageRows and transfer only when
 * the result is Prepared; other results become a drop or a failure code. Within the preparation,
 * LayoutOf gives the family's dimensions, SourceLines picks the image line behind each nozzle, and
 * MapLine says which row and slot that line fills. Both builders take their placement from
 * MapLine, so a change to a map reaches the reference and the fast path alike.
 */
#include "printport/pipeline/ImagePreparation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "printport/diag/RunLog.h"
#include "printport/link/BoardProtocol.h"
#include "printport/link/Cudp.h"
#include "printport/pipeline/RowKernels.h"

using printport::PrintLog;

namespace {

// How a family lays out its rows.
struct FamilyLayout {
    int nRows;
    int nSlots;          // per column block of one row
    int nPlanes;
    int nLinesPerPlane;
    int nNozzleBits;     // nozzles over all rows, as the transfer takes them
    bool bTwoBitRows;    // the family transfers 2 bits per pixel as well
};

// The result points to static storage, so callers may keep it. Null means an unknown family and
// has to be checked before MapLine, whose default branch treats every other type as Gen5I.
const FamilyLayout* LayoutOf(int32_t nPrintHeadType)
{
    // In each layout rows x slots equals planes x lines per plane: 4 x 320 = 1 x 1280, 2 x 192 = 1
    // x 384 and 4 x 320 = 2 x 640. The maps rely on this to give every slot exactly one image
    // line.
    static constexpr FamilyLayout kGen5{4, 320, 1, 1280, 1280, true};
    static constexpr FamilyLayout kGen4{2, 192, 1, 384, 384, false};
    static constexpr FamilyLayout kGen5I{4, 320, 2, 640, 1280, false};
    switch (nPrintHeadType) {
    case PrintHeadType_Gen5: return &kGen5;
    case PrintHeadType_Gen4:
    case PrintHeadType_GH2220: return &kGen4;
    case PrintHeadType_Gen5I: return &kGen5I;
    default: return nullptr;
    }
}

// The values index Job::pRows and PreparedRows::Line, so their order is also the order in which
// the rows are passed to the link.
enum Row { LineA = 0, LineB = 1, LineC = 2, LineD = 3 };

// nSlot counts pixels, not bits: at 2 bits per pixel, slot s covers bits 2s and 2s + 1 of the
// column block.
struct SlotTarget {
    int nRow;
    int nSlot;
};

// GH2220: the first half of a row's nozzles on the odd slots, the second half on the even ones.
int Tau(int k)
{
    // A permutation of 0..191: 0 goes to 1, 95 to 191, 96 to 0 and 191 to 190.
    return k < 96 ? 2 * k + 1 : 2 * (k - 96);
}

// Gen5I: the byte order within a 40-byte column block reversed, the bits kept.
int Sigma(int k)
{
    // For example 0 goes to 312, 10 to 306 and 319 to 7. Applying it twice gives k back.
    return 8 * (39 - k / 8) + k % 8;
}

// The nozzle maps: where image line j of a plane lands.
SlotTarget MapLine(int32_t nPrintHeadType, bool bInvert, int nPlane, int j)
{
    switch (nPrintHeadType) {
    case PrintHeadType_Gen5: {
        const int m = j / 4;
        switch (j % 4) {
        case 0: return {bInvert ? LineD : LineA, 319 - m};
        case 1: return {bInvert ? LineB : LineC, 319 - m};
        case 2: return {bInvert ? LineC : LineB, m};
        default: return {bInvert ? LineA : LineD, m};
        }
    }
    case PrintHeadType_Gen4:
    case PrintHeadType_GH2220: {
        const int m = j / 2;
        const bool bGh = nPrintHeadType == PrintHeadType_GH2220;
        if (j % 2 == 0)
            return {bInvert ? LineB : LineA, bGh ? Tau(191 - m) : 191 - m};
        return {bInvert ? LineA : LineB, bGh ? Tau(m) : m};
    }
    default: {  // Gen5I
        const int m = j / 2;
        const int nSlot = bInvert ? Sigma(319 - m) : Sigma(m);
        const bool bEven = j % 2 == 0;
        if (nPlane == 0)
            return {bEven ? (bInvert ? LineA : LineC) : (bInvert ? LineC : LineA), nSlot};
        return {bEven ? (bInvert ? LineB : LineD) : (bInvert ? LineD : LineB), nSlot};
    }
    }
}

// The image lines the nozzles print after the band selection: one pointer per
// nozzle line and plane, null for a silent nozzle.
class SourceLines {
public:
    // Stores pointers into the page's buffers, so the page has to outlive this object. Entries
    // that are skipped below keep their initial null and print blank.
    SourceLines(const PageImage& page, const HeadPrepSettings& head, const FamilyLayout& layout)
        : m_nLinesPerPlane(static_cast<size_t>(layout.nLinesPerPlane)),
          m_lines(static_cast<size_t>(layout.nPlanes) * m_nLinesPerPlane, nullptr)
    {
        const int64_t nBytePerLines = page.nBytePerLines;
        int64_t nAvailable = 0;
        // The height is capped by what the data really holds: 1000 lines of 100 bytes announced
        // with 95050 bytes of data leave 950 readable lines.
        if (nBytePerLines > 0)
            nAvailable = std::min<int64_t>(page.nHeight, static_cast<int64_t>(page.nDataSize) / nBytePerLines);
        // Signed 64-bit arithmetic keeps N - YDisableCountR and the shifted line number from
        // wrapping when a setting is negative or larger than the page.
        const int64_t N = page.nNozzleLines;
        const int64_t nUsed = std::min<int64_t>(N, layout.nLinesPerPlane);
        const uint8_t* planes[2] = {page.pData, page.pHeadData_LineBD};
        for (int nPlane = 0; nPlane < layout.nPlanes; ++nPlane) {
            // A missing plane is no error; its rows come out blank.
            if (planes[nPlane] == nullptr)
                continue;
            for (int64_t i = 0; i < nUsed; ++i) {
                int64_t p = i;
                if (head.bShiftImageData) {
                    p = static_cast<int64_t>(head.YPixelTotalTarget) + i;
                    // The right margin counts back from the page's nozzle lines, not from the
                    // family's. With N = 1280, L = 2 and R = 3, nozzles 0, 1 and 1277 to 1279 stay
                    // silent. They still hold their place, so nozzle 2 prints line
                    // YPixelTotalTarget + 2.
                    if (i < head.YDisableCountL || i >= N - head.YDisableCountR)
                        continue;
                }
                // A band reaching above or below the image leaves those nozzles silent instead of
                // reading outside the buffer.
                if (p < 0 || p >= nAvailable)
                    continue;
                m_lines[static_cast<size_t>(nPlane) * m_nLinesPerPlane + static_cast<size_t>(i)] =
                    planes[nPlane] + p * nBytePerLines;
            }
        }
    }
    const uint8_t* line(int nPlane, int j) const
    {
        return m_lines[static_cast<size_t>(nPlane) * m_nLinesPerPlane + static_cast<size_t>(j)];
    }
    bool anyLine() const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [](const uint8_t* p) { return p != nullptr; });
    }

private:
    // Has to stay declared before m_lines, whose initialiser already uses it.
    size_t m_nLinesPerPlane;
    std::vector<const uint8_t*> m_lines;
};

// The leftmost pixel sits in the highest bits: at 2 bits per pixel, pixel 5 is bits 5 and 4 of
// byte 1.
unsigned PixelOf(const uint8_t* pLine, size_t i, int nBits)
{
    if (nBits == 1)
        return (pLine[i / 8] >> (7 - i % 8)) & 1u;
    return (pLine[i / 4] >> (6 - 2 * (i % 4))) & 3u;
}

// The oracle: every pixel of every line put into its slot one at a time.
void BuildReference(const PageImage& page, const FamilyLayout& layout, const SourceLines& sources, bool bInvert,
                    const rowkernel::Job& job)
{
    const size_t n = job.nColumns;
    for (int nPlane = 0; nPlane < layout.nPlanes; ++nPlane) {
        for (int j = 0; j < layout.nLinesPerPlane; ++j) {
            const uint8_t* pLine = sources.line(nPlane, j);
            if (pLine == nullptr)
                continue;
            const SlotTarget target = MapLine(page.nPrintHeadType, bInvert, nPlane, j);
            for (size_t i = 0; i < n; ++i) {
                const unsigned v = PixelOf(pLine, i, job.nBits);
                const size_t c = job.bMirror ? n - 1 - i : i;
                // Rows are filled from the lowest bit up, the opposite of the image lines. At 2
                // bits and 320 slots, column 1 slot 3 gives k = 646, which is bits 6 and 7 of byte
                // 80.
                const size_t k = (c * static_cast<size_t>(layout.nSlots) + static_cast<size_t>(target.nSlot)) *
                                 static_cast<size_t>(job.nBits);
                for (int b = 0; b < job.nBits; ++b) {
                    if ((v >> b) & 1u)
                        job.pRows[target.nRow][(k + static_cast<size_t>(b)) / 8] |=
                            static_cast<uint8_t>(1u << ((k + static_cast<size_t>(b)) % 8));
                }
            }
        }
    }
}

// The lane table of the word-wide kernels, read off the same maps.
void BuildOptimised(const PageImage& page, const FamilyLayout& layout, const SourceLines& sources, bool bInvert,
                    rowkernel::Isa isa, rowkernel::Job& job, uint32_t sums[4])
{
    // Inverts the map: for each row and slot, the image line it reads, or null for a silent
    // nozzle.
    std::vector<const uint8_t*> slotSource(static_cast<size_t>(layout.nRows * layout.nSlots), nullptr);
    for (int nPlane = 0; nPlane < layout.nPlanes; ++nPlane) {
        for (int j = 0; j < layout.nLinesPerPlane; ++j) {
            const SlotTarget target = MapLine(page.nPrintHeadType, bInvert, nPlane, j);
            slotSource[static_cast<size_t>(target.nRow * layout.nSlots + target.nSlot)] = sources.line(nPlane, j);
        }
    }
    // Silent nozzles read a zero line, long enough for the widest load.
    std::vector<uint8_t> zeroLine(job.nUsedBytes + 16, 0);
    // One lane per bit of a column block, for example 320 for Gen5 at 1 bit and 640 at 2 bits.
    const size_t nLanes = job.nBlockBytes * 8;
    std::vector<const uint8_t*> lanes(static_cast<size_t>(layout.nRows) * nLanes);
    for (int r = 0; r < layout.nRows; ++r) {
        for (size_t lane = 0; lane < nLanes; ++lane) {
            // At 2 bits, lanes 2s and 2s + 1 share the line of slot s.
            const size_t nSlot = job.nBits == 1 ? lane : lane / 2;
            const uint8_t* p = slotSource[static_cast<size_t>(r * layout.nSlots) + nSlot];
            lanes[static_cast<size_t>(r) * nLanes + lane] = p ? p : zeroLine.data();
        }
    }
    job.pLanes = lanes.data();
    rowkernel::TransposeRows(job, sums, isa);
    // The lane table is local while the job belongs to the caller, so the pointer is cleared
    // before it would dangle.
    job.pLanes = nullptr;
}

rowkernel::Isa IsaOf(PrepKernel kernel)
{
    // Optimised reaches the default and lets the kernel code choose. Reference would end there
    // too, which is why callers handle it first.
    switch (kernel) {
    case PrepKernel::Portable: return rowkernel::Isa::Portable;
    case PrepKernel::Sse2: return rowkernel::Isa::Sse2;
    case PrepKernel::Avx2: return rowkernel::Isa::Avx2;
    case PrepKernel::Avx512: return rowkernel::Isa::Avx512;
    default: return rowkernel::Isa::Best;
    }
}

}  // namespace

bool PrepKernelAvailable(PrepKernel kernel)
{
    return kernel == PrepKernel::Reference || rowkernel::IsaAvailable(IsaOf(kernel));
}

bool EffectiveXMirror(const PageImage& page, const HeadPrepSettings& head)
{
    // The two conditions cancel out: a head with XMirrorSwathe set prints a backward scanning pass
    // unmirrored. Outside scanning mode the pass direction is ignored.
    bool bMirror = head.XMirrorSwathe;
    if (head.bScanningMode && page.bCurrentPassForwardPrint == 0)
        bMirror = !bMirror;
    return bMirror;
}

bool FamilyTransfersBits(int32_t nPrintHeadType, int nBitsPerPixel)
{
    const FamilyLayout* pLayout = LayoutOf(nPrintHeadType);
    return pLayout != nullptr && (nBitsPerPixel == 1 || (nBitsPerPixel == 2 && pLayout->bTwoBitRows));
}

PrepResult PreparePageRows(const PageImage& page, const HeadPrepSettings& head, PreparedRows& rows,
                           PrepKernel kernel)
{
    // Clears results from an earlier page, so every early return leaves no rows and zero
    // checksums.
    rows = PreparedRows{};
    const FamilyLayout* pLayout = LayoutOf(page.nPrintHeadType);
    if (pLayout == nullptr)
        return PrepResult::UnknownFamily;
    const FamilyLayout& layout = *pLayout;
    const int nBits = page.nBitsPerPixel;
    if (!FamilyTransfersBits(page.nPrintHeadType, nBits))
        return PrepResult::UnsupportedBits;
    // Has to come before the conversion to size_t, which would turn a negative width into a huge
    // one.
    if (page.nWidth < 0)
        return PrepResult::BadGeometry;

    const SourceLines sources(page, head, layout);
    const size_t n = static_cast<size_t>(page.nWidth);
    // Rounded up to count a partly filled last byte: 5 columns at 2 bits are 10 bits, so 2 bytes
    // are used while nFullBytes is 1.
    const size_t nUsedBytes = (n * static_cast<size_t>(nBits) + 7) / 8;
    // Lines must hold every column of the page; a short line would be read past its end.
    if (sources.anyLine() && nUsedBytes > static_cast<size_t>(std::max(page.nBytePerLines, 0)))
        return PrepResult::BadGeometry;

    rows.nRows = layout.nRows;
    // 40 bytes for 320 slots at 1 bit, 80 at 2 bits, and 24 for the 192 slots of Gen4. Each page
    // column takes one such block in every row.
    rows.nBlockBytes = static_cast<size_t>(layout.nSlots * nBits / 8);
    rows.bXMirrorSwathe = EffectiveXMirror(page, head);
    rowkernel::Job job;
    job.nRows = layout.nRows;
    job.nBlockBytes = rows.nBlockBytes;
    job.nBits = nBits;
    job.nColumns = n;
    job.nFullBytes = n * static_cast<size_t>(nBits) / 8;
    job.nUsedBytes = nUsedBytes;
    job.bMirror = rows.bXMirrorSwathe;
    for (int r = 0; r < layout.nRows; ++r) {
        RowBuffer& row = rows.Line[r];
        row.nBytes = n * rows.nBlockBytes;
        // The optimised kernel writes every byte; the reference sets bits into zeros.
        row.pBytes = kernel == PrepKernel::Reference ? std::make_unique<uint8_t[]>(row.nBytes)
                                                     : std::make_unique_for_overwrite<uint8_t[]>(row.nBytes);
        job.pRows[r] = row.pBytes.get();
    }
    // The reference sums its rows in a second pass, whereas the fast path gets the sums from the
    // kernel along with the rows.
    if (kernel == PrepKernel::Reference) {
        BuildReference(page, layout, sources, head.XInvertDirection, job);
        for (int r = 0; r < layout.nRows; ++r)
            rows.LineChecksum[r] = ByteSum(rows.Line[r].data(), rows.Line[r].nBytes);
    } else {
        BuildOptimised(page, layout, sources, head.XInvertDirection, IsaOf(kernel), job, rows.LineChecksum);
    }
    return PrepResult::Prepared;
}

int32_t EyeDelayPulses(int32_t EEyeDelayDistance_nm, uint16_t EncoderResolution)
{
    // Guards the division. The result keeps its sign: -7000 nm at 2000 nm per pulse gives -3.
    if (EncoderResolution == 0)
        return 0;
    return EEyeDelayDistance_nm / static_cast<int32_t>(EncoderResolution);
}

namespace {

// Band selection, mirror and the split into rows, with their log lines.
PrepResult PrepareWithLog(const PageImage& page, const HeadPrepSettings& head, Cudp& link, PreparedRows& rows,
                          bool bLogMirror)
{
    // pAddress points into this string, which therefore has to stay alive for all the log calls.
    const std::string strAddress = link.RemoteAddress();
    const char* pAddress = strAddress.c_str();
    // Both lines are written before any work, since the band selection is only a choice of line
    // pointers inside PreparePageRows.
    if (head.bShiftImageData) {
        PrintLog("ProcessImageDataShiftAndCloseNozzle(ImageID=%d, %s) Start, YImageStartPixelPosition=%d",
                 page.nPagelable, pAddress, head.YPixelTotalTarget);
        PrintLog("ProcessImageDataShiftAndCloseNozzle(ImageID=%d, %s) End", page.nPagelable, pAddress);
    }
    if (bLogMirror)
        PrintLog("bXMirrorSwathe = %d, %s", EffectiveXMirror(page, head) ? 1 : 0, pAddress);
    const FamilyLayout* pLayout = LayoutOf(page.nPrintHeadType);
    const bool bFourRows = pLayout != nullptr && pLayout->nRows == 4 &&
                           (page.nBitsPerPixel == 1 || (page.nBitsPerPixel == 2 && pLayout->bTwoBitRows));
    if (bFourRows)
        PrintLog("SeparateBmpFileDataTo4IndependentRow(ImageID=%d) Start", page.nPagelable);
    const PrepResult result = PreparePageRows(page, head, rows);
    if (bFourRows)
        PrintLog("SeparateBmpFileDataTo4IndependentRow(ImageID=%d) End", page.nPagelable);
    if (result == PrepResult::BadGeometry)
        PrintLog("ImagePreparation(ImageID=%d, %s) Failed! nWidth=%d, nBytePerLines=%d, nBitsPerPixel=%d: the "
                 "lines do not hold the page's columns",
                 page.nPagelable, pAddress, page.nWidth, page.nBytePerLines, page.nBitsPerPixel);
    return result;
}

// A page of bits the family has no rows for is dropped; one whose geometry
// cannot be prepared is a failed transfer (it is never printed).
int32_t DroppedOrFailed(PrepResult result) { return result == PrepResult::UnsupportedBits ? kPageDropped : -1; }

// Serves Gen5 and Gen5I, both with 1280 nozzles over four rows. The buffers belong to the caller's
// local PreparedRows and are freed when that function returns.
int32_t SendFourRows(const PageImage& page, const HeadPrepSettings& head, Cudp& link, const PreparedRows& rows,
                     bool bTwoBit)
{
    const auto send = bTwoBit ? &Cudp::OnSendDataGen5_New_2bit : &Cudp::OnSendDataGen5_New;
    return (link.*send)(static_cast<uint32_t>(page.nPagelable), rows.Line[0].data(), rows.Line[1].data(),
                        rows.Line[2].data(), rows.Line[3].data(), page.nWidth, 1280, head.Xdpi,
                        rows.LineChecksum[0], rows.LineChecksum[1], rows.LineChecksum[2], rows.LineChecksum[3],
                        page.ImageStartFirePosition_nm, page.bCurrentPassForwardPrint,
                        EyeDelayPulses(page.EEyeDelayDistance_nm, head.EncoderResolution));
}

}  // namespace

int32_t ProcessAndSendDataToHead_Gen5_New(const PageImage& page, const HeadPrepSettings& head, Cudp& link)
{
    const std::string strAddress = link.RemoteAddress();
    const char* pAddress = strAddress.c_str();
    PrintLog("ProcessAndSendDataToHead_Gen5_New(%s) Enter, Page=%d", pAddress, page.nPagelable);
    int32_t nRet = 0;
    PreparedRows rows;
    const PrepResult result = PrepareWithLog(page, head, link, rows, true);
    if (result == PrepResult::Prepared)
        nRet = SendFourRows(page, head, link, rows, page.nBitsPerPixel == 2);
    else
        nRet = DroppedOrFailed(result);
    // An unsupported depth returns kPageDropped without calling the link, and the log names the
    // depth; an unknown family or bad geometry returns -1.
    if (result == PrepResult::UnsupportedBits)
        PrintLog("OnSendDataGen5_New(), Unsupported bit number = %d", page.nBitsPerPixel);
    PrintLog("OnSendDataGen5_New() Finished. nRet=%d, %s, PageId=%d", nRet, pAddress, page.nPagelable);
    PrintLog("ProcessAndSendDataToHead_Gen5_New() Finished, %s, PageId=%d", pAddress, page.nPagelable);
    return nRet;
}

// Serves GH2220 as well, because the slot map has already absorbed the difference between the two.
// The transfer takes two rows of 192 nozzles, hence 384, and no checksums.
int32_t ProcessAndSendDataToHead_Gen4(const PageImage& page, const HeadPrepSettings& head, Cudp& link)
{
    PrintLog("ProcessAndSendDataToHead_Gen4() Enter.");
    int32_t nRet = 0;
    PreparedRows rows;
    const PrepResult result = PrepareWithLog(page, head, link, rows, false);
    if (result == PrepResult::Prepared)
        nRet = link.OnSendDataGen4(static_cast<uint32_t>(page.nPagelable), rows.Line[0].data(), rows.Line[1].data(),
                                   page.nWidth, 384, head.Xdpi);
    else
        nRet = DroppedOrFailed(result);
    PrintLog("OnSendDataGen4() Finished. nRet=%d", nRet);
    PrintLog("ProcessAndSendDataToHead_Gen4() Finished.");
    return nRet;
}

int32_t ProcessAndSendDataToHead_Gen5I(const PageImage& page, const HeadPrepSettings& head, Cudp& link)
{
    PrintLog("ProcessAndSendDataToHead_Gen5I() Enter.");
    int32_t nRet = 0;
    PreparedRows rows;
    const PrepResult result = PrepareWithLog(page, head, link, rows, false);
    // The 1-bit transfer is fixed here because this family's layout has no 2-bit rows, so a 2-bit
    // page never comes back as Prepared.
    if (result == PrepResult::Prepared)
        nRet = SendFourRows(page, head, link, rows, false);
    else
        nRet = DroppedOrFailed(result);
    PrintLog("OnSendDataGen5I() Finished. nRet=%d", nRet);
    PrintLog("ProcessAndSendDataToHead_Gen5I() Finished.");
    return nRet;
}
