#pragma once
// Image preparation: one queued page turned into the nozzle-row buffers of its
// head family (LineA..LineD, one column block per page column) with one
// byte-sum checksum per row, and handed to the head's link.
//
// The page send thread calls, per page, by the page's nPrintHeadType:
//   1 -> ProcessAndSendDataToHead_Gen5_New, 2 and 3 -> ProcessAndSendDataToHead_Gen4,
//   4 -> ProcessAndSendDataToHead_Gen5I
// with a PageImage view of the queued PrintPage and the head's HeadPrepSettings.
// The result is the transfer's (non-zero: the transfer failed), or 0 when the
// family does not transfer the page's bits per pixel. The page is only read:
// band selection and mirroring pick source lines and columns instead of
// rewriting pData, so the page's buffers stay the queue's. The row buffers are
// owned by a PreparedRows that lives for the call.
//
// PreparePageRows is the preparation alone (no link, no log), for callers that
// want the rows themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Cudp;

enum PrintHeadFamily : int32_t {
    PrintHeadType_Gen5 = 1,
    PrintHeadType_Gen4 = 2,
    PrintHeadType_GH2220 = 3,
    PrintHeadType_Gen5I = 4,
};

// A page as the preparation reads it: a view of a queued PrintPage, nothing copied.
// Image line j, pixel i: 1 bit per pixel is bit 7 - (i mod 8) of byte i / 8 of the
// line; 2 bits per pixel take bits 7 - 2(i mod 4) (high) and 6 - 2(i mod 4).
struct PageImage {
    const uint8_t* pData = nullptr;             // nHeight lines of nBytePerLines bytes
    const uint8_t* pHeadData_LineBD = nullptr;  // Gen5I second plane, same geometry
    uint32_t nDataSize = 0;                     // bytes of each plane
    uint32_t nNozzleLines = 0;                  // image lines that are printed
    int32_t nPrintHeadType = 0;
    int32_t nBytePerLines = 0;
    int32_t nWidth = 0;   // columns
    int32_t nHeight = 0;  // lines in pData
    uint8_t nBitsPerPixel = 0;
    int32_t nPagelable = 0;
    int32_t ImageStartFirePosition_nm = 0;
    uint8_t bCurrentPassForwardPrint = 0;
    int32_t EEyeDelayDistance_nm = 0;
};

// What the preparation reads of the head record and the controller state.
struct HeadPrepSettings {
    bool bShiftImageData = false;  // head: pages go through the band selection
    int32_t YPixelTotalTarget = 0;
    int32_t YDisableCountL = 0;
    int32_t YDisableCountR = 0;
    bool XInvertDirection = false;
    bool XMirrorSwathe = false;
    uint16_t Xdpi = 0;
    bool bScanningMode = false;      // controller state
    uint16_t EncoderResolution = 0;  // controller state, nm per encoder pulse
};

// One row buffer: nBytes bytes, column block c at c x (slots x bits / 8).
struct RowBuffer {
    std::unique_ptr<uint8_t[]> pBytes;
    size_t nBytes = 0;
    const uint8_t* data() const { return pBytes.get(); }
};

struct PreparedRows {
    int nRows = 0;                  // 4 (Gen5, Gen5I) or 2 (Gen4, GH2220)
    size_t nBlockBytes = 0;         // bytes of one column block of one row
    RowBuffer Line[4];              // LineA..LineD
    uint32_t LineChecksum[4] = {};  // 32-bit wrapping byte sums, 0 for absent rows
    bool bXMirrorSwathe = false;    // the effective mirror the rows were built with
};

enum class PrepResult {
    Prepared,
    UnsupportedBits,  // the family does not transfer this bits per pixel: no rows
    UnknownFamily,
    BadGeometry,      // lines shorter than the columns, negative width: no rows
};

// The reference builds the rows bit by bit from the maps (the test oracle);
// the optimised one transposes whole blocks with the widest vectors the
// processor has (AVX-512, AVX2, SSE2) and gives the same bytes. The others
// name one of its paths: plain 64-bit words, or one instruction set (which
// falls back to 64-bit words where the processor lacks it).
enum class PrepKernel { Reference, Optimised, Portable, Sse2, Avx2, Avx512 };
// Whether the kernel runs as named on this processor.
bool PrepKernelAvailable(PrepKernel kernel);

// The mirror the page's column order follows: the head's XMirrorSwathe,
// inverted for a backward pass of a scanning job.
bool EffectiveXMirror(const PageImage& page, const HeadPrepSettings& head);

// Whether a head of the family can be sent pages of these bits per pixel.
bool FamilyTransfersBits(int32_t nPrintHeadType, int nBitsPerPixel);

// Builds the page's rows for its family. Rows are written in full.
PrepResult PreparePageRows(const PageImage& page, const HeadPrepSettings& head, PreparedRows& rows,
                           PrepKernel kernel = PrepKernel::Optimised);

// The electric-eye delay in encoder pulses: EEyeDelayDistance_nm divided by
// EncoderResolution, truncated toward zero; 0 when EncoderResolution is 0.
int32_t EyeDelayPulses(int32_t EEyeDelayDistance_nm, uint16_t EncoderResolution);

// What the three below return for a page of a bit depth its family cannot
// transfer: it is dropped without an exchange, and the job goes on.
constexpr int32_t kPageDropped = 1;

// Prepare and transfer one page, with the operations' log lines. 0, or the
// transfer's result; kPageDropped for a bit depth the family cannot transfer;
// -1 for a page whose geometry cannot be prepared.
int32_t ProcessAndSendDataToHead_Gen5_New(const PageImage& page, const HeadPrepSettings& head, Cudp& link);
int32_t ProcessAndSendDataToHead_Gen4(const PageImage& page, const HeadPrepSettings& head, Cudp& link);
int32_t ProcessAndSendDataToHead_Gen5I(const PageImage& page, const HeadPrepSettings& head, Cudp& link);
