#include "printport/pipeline/RowKernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rowkernel {
namespace {

// 8 x 8 bit matrix in a word, byte r bit c -> byte c bit r.
inline uint64_t Transpose8(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

inline uint8_t* BlockOf(const Job& job, int nRow, size_t nColumn)
{
    const size_t nBlock = job.bMirror ? job.nColumns - 1 - nColumn : nColumn;
    return job.pRows[nRow] + nBlock * job.nBlockBytes;
}

// Line bytes [nFrom, nTo), eight lanes at a time; pixels beyond the page are skipped.
void PortableRange(const Job& job, size_t nFrom, size_t nTo)
{
    const size_t nPerByte = static_cast<size_t>(8 / job.nBits);
    const unsigned nStep = static_cast<unsigned>(job.nBits);
    for (size_t x = nFrom; x < nTo; ++x) {
        for (int r = 0; r < job.nRows; ++r) {
            const uint8_t* const* pLanes = job.pLanes + static_cast<size_t>(r) * job.nBlockBytes * 8;
            for (size_t q = 0; q < job.nBlockBytes; ++q, pLanes += 8) {
                uint64_t w = 0;
                for (unsigned t = 0; t < 8; ++t) {
                    uint32_t b = pLanes[t][x];
                    // The low-bit lane of a two-bit slot reads the line one bit further on.
                    if (nStep == 2 && (t & 1) == 0)
                        b = (b << 1) & 0xFF;
                    w |= static_cast<uint64_t>(b) << (8 * t);
                }
                w = Transpose8(w);
                for (size_t u = 0; u < nPerByte; ++u) {
                    const size_t nColumn = x * nPerByte + u;
                    if (nColumn >= job.nColumns)
                        break;
                    BlockOf(job, r, nColumn)[q] = static_cast<uint8_t>(w >> (8 * (7 - nStep * u)));
                }
            }
        }
    }
}

#if defined(__SSE2__)

// 16 x 16 bytes: out[k] lane t = in[t] lane k.
inline void Transpose16x16(const __m128i in[16], __m128i out[16])
{
    __m128i a[16];
    __m128i b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);      // rows 2i, 2i+1; columns 0..7
        a[i + 8] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);  // columns 8..15
    }
    for (int h = 0; h < 2; ++h) {
        for (int j = 0; j < 4; ++j) {
            // rows 4j..4j+3; columns 8h..8h+3 and 8h+4..8h+7
            b[8 * h + j] = _mm_unpacklo_epi16(a[8 * h + 2 * j], a[8 * h + 2 * j + 1]);
            b[8 * h + 4 + j] = _mm_unpackhi_epi16(a[8 * h + 2 * j], a[8 * h + 2 * j + 1]);
        }
    }
    // b[4 * quarter + group]: columns 4 quarter .. +3, rows 4 group .. +3
    __m128i c[16];
    for (int quarter = 0; quarter < 4; ++quarter) {
        for (int half = 0; half < 2; ++half) {
            const __m128i lo = b[4 * quarter + 2 * half];
            const __m128i hi = b[4 * quarter + 2 * half + 1];
            // column pairs 2 quarter and 2 quarter + 1, rows 8 half .. +7
            c[2 * (2 * quarter) + half] = _mm_unpacklo_epi32(lo, hi);
            c[2 * (2 * quarter + 1) + half] = _mm_unpackhi_epi32(lo, hi);
        }
    }
    for (int pair = 0; pair < 8; ++pair) {
        out[2 * pair] = _mm_unpacklo_epi64(c[2 * pair], c[2 * pair + 1]);
        out[2 * pair + 1] = _mm_unpackhi_epi64(c[2 * pair], c[2 * pair + 1]);
    }
}

// Line bytes [0, nEnd) in steps of 16, sixteen lanes (two output bytes) at a time.
void Sse2Range(const Job& job, size_t nEnd)
{
    const int nPerByte = 8 / job.nBits;
    const size_t nBlock = job.nBlockBytes;
    const ptrdiff_t nStride = job.bMirror ? -static_cast<ptrdiff_t>(nBlock) : static_cast<ptrdiff_t>(nBlock);
    const __m128i lowLanes = _mm_set1_epi16(0x00FF);
    const bool bTwoBit = job.nBits == 2;
    __m128i in[16];
    __m128i w[16];
    for (size_t x = 0; x + 16 <= nEnd; x += 16) {
        for (int r = 0; r < job.nRows; ++r) {
            const uint8_t* const* pLanes = job.pLanes + static_cast<size_t>(r) * nBlock * 8;
            uint8_t* pFirst = BlockOf(job, r, x * static_cast<size_t>(nPerByte));
            for (size_t g = 0; g < nBlock / 2; ++g, pLanes += 16) {
                for (int t = 0; t < 16; ++t)
                    in[t] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[t] + x));
                Transpose16x16(in, w);
                uint8_t* pOut = pFirst + 2 * g;
                for (int k = 0; k < 16; ++k) {
                    __m128i v = w[k];
                    if (bTwoBit)
                        v = _mm_add_epi8(v, _mm_and_si128(v, lowLanes));
                    for (int u = 0; u < nPerByte; ++u) {
                        const uint16_t bits = static_cast<uint16_t>(_mm_movemask_epi8(v));
                        std::memcpy(pOut, &bits, 2);
                        pOut += nStride;
                        v = bTwoBit ? _mm_slli_epi16(v, 2) : _mm_add_epi8(v, v);
                    }
                }
            }
        }
    }
}

#endif

}  // namespace

void TransposeRowsPortable(const Job& job)
{
    PortableRange(job, 0, job.nUsedBytes);
}

void TransposeRows(const Job& job)
{
#if defined(__SSE2__)
    // The movemask store writes the low lane byte first, as a little-endian word does.
    const size_t nMain = job.nFullBytes / 16 * 16;
    Sse2Range(job, nMain);
    PortableRange(job, nMain, job.nUsedBytes);
#else
    PortableRange(job, 0, job.nUsedBytes);
#endif
}

}  // namespace rowkernel
