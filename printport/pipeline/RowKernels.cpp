/*
 * Turns image lines into column blocks by transposing groups of bits, and adds each row's bytes to
 * the caller's sums. TransposeRows splits the line: a vector kernel takes the leading multiple of
 * 16 bytes in slices, and PortableRange takes the rest, or the whole line when there is no kernel.
 * The kernel body is included once per instruction set, each time against another T that supplies
 * the vector type and its operations. KernelFor picks among them at run time.
 */
#include "printport/pipeline/RowKernels.h"

#include <algorithm>
#include <cstring>

#include "printport/link/BoardProtocol.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace rowkernel {
namespace {

// 8 x 8 bit matrix in a word, byte r bit c -> byte c bit r.
inline uint64_t Transpose8(uint64_t x)
{
    // Each step swaps bits across the diagonal, first single bits, then 2 x 2 and 4 x 4 blocks; t
    // holds the differing bits, so one XOR at both places exchanges them. Bit 1 (byte 0, bit 1)
    // moves to bit 8 (byte 1, bit 0) here.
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
    // Mirrored with 10 columns, column 2 goes to block 7.
    const size_t nBlock = job.bMirror ? job.nColumns - 1 - nColumn : nColumn;
    return job.pRows[nRow] + nBlock * job.nBlockBytes;
}

// Line bytes [nFrom, nTo), eight lanes at a time; pixels beyond the page are
// skipped. A whole 64-byte line of every lane is used before moving on.
void PortableRange(const Job& job, size_t nFrom, size_t nTo)
{
    const size_t nPerByte = static_cast<size_t>(8 / job.nBits);
    const unsigned nStep = static_cast<unsigned>(job.nBits);
    for (size_t x0 = nFrom; x0 < nTo; x0 += 64) {
        const size_t nX1 = std::min(nTo, x0 + 64);
        for (int r = 0; r < job.nRows; ++r) {
            const uint8_t* const* pLanes = job.pLanes + static_cast<size_t>(r) * job.nBlockBytes * 8;
            for (size_t q = 0; q < job.nBlockBytes; ++q, pLanes += 8) {
                for (size_t x = x0; x < nX1; ++x) {
                    uint64_t w = 0;
                    for (unsigned t = 0; t < 8; ++t) {
                        uint32_t b = pLanes[t][x];
                        // The low-bit lane of a two-bit slot reads the line one bit further on.
                        if (nStep == 2 && (t & 1) == 0)
                            b = (b << 1) & 0xFF;
                        // The mask above drops bit 8, which would otherwise spill into the next
                        // lane's byte.
                        w |= static_cast<uint64_t>(b) << (8 * t);
                    }
                    // Afterwards byte c of w holds bit c of all eight lanes, with lane t in bit t,
                    // which is one finished output byte.
                    w = Transpose8(w);
                    for (size_t u = 0; u < nPerByte; ++u) {
                        // The last used byte may be partly filled: with 10 one-bit columns, byte 1
                        // supplies columns 8 and 9 and the loop stops.
                        const size_t nColumn = x * nPerByte + u;
                        if (nColumn >= job.nColumns)
                            break;
                        // The first pixel sits in the line's top bits. For u = 1 this takes byte 6
                        // with one bit per pixel and byte 5 with two, where the shift above has
                        // already put each low bit next to its high bit.
                        BlockOf(job, r, nColumn)[q] = static_cast<uint8_t>(w >> (8 * (7 - nStep * u)));
                    }
                }
            }
        }
    }
}

#if defined(__SSE2__)

// SSE2: one 16-lane group per vector.
namespace sse2 {
// Supplies what the included kernel body works with. The AVX2 and AVX-512 versions define the same
// names, so a change to this set has to be made in all three.
struct T {
    using V = __m128i;
    static constexpr int kGroups = 1;
    // Reads bytes x to x + 15 of one lane at any alignment; TransposeRows gives these kernels only
    // ranges made of whole 16-byte pieces.
    static V Load(const uint8_t* const* pLanes, int t, size_t x)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[t] + x));
    }
    static V Lo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V Hi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V Lo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V Lo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V Hi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    // There is no byte-wise shift instruction here; adding a byte to itself shifts it left by one
    // without carrying into its neighbour.
    static V Double(V a) { return _mm_add_epi8(a, a); }
    // Shifts 16-bit words, so the low byte's top two bits enter the high byte: 0x00C0 becomes
    // 0x0300. Even after three such shifts bits 6 and 7 of each byte are still its own.
    static V ShiftTwo(V a) { return _mm_slli_epi16(a, 2); }
    // Doubles the even-numbered bytes and leaves the odd ones, the same shift PortableRange gives
    // its even lanes.
    static V DoubleLowLanes(V a) { return _mm_add_epi8(a, _mm_and_si128(a, _mm_set1_epi16(0x00FF))); }
    static uint64_t Mask(V a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
};
#include "printport/pipeline/RowKernelBody.inc"
}

#endif

#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define PRINTPORT_WIDE_KERNELS 1

#pragma GCC push_options
#pragma GCC target("avx2")
// AVX2: two groups per vector, one in each 128-bit half.
namespace avx2 {
struct T {
    using V = __m256i;
    static constexpr int kGroups = 2;
    // Unpack instructions work within each 128-bit half, so lanes t and 16 + t pass through the
    // same steps side by side without mixing.
    static V Load(const uint8_t* const* pLanes, int t, size_t x)
    {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[t] + x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[16 + t] + x));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    static V Lo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V Hi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V Lo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V Lo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V Hi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V Double(V a) { return _mm256_add_epi8(a, a); }
    static V ShiftTwo(V a) { return _mm256_slli_epi16(a, 2); }
    static V DoubleLowLanes(V a) { return _mm256_add_epi8(a, _mm256_and_si256(a, _mm256_set1_epi16(0x00FF))); }
    // The intrinsic returns an int, negative when byte 31 has its top bit set; without the
    // uint32_t step, widening would fill the upper 32 bits with ones.
    static uint64_t Mask(V a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
};
#include "printport/pipeline/RowKernelBody.inc"
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
// GCC 12's own unpack intrinsics start from a deliberately undefined vector.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// AVX-512: four groups per vector, one in each 128-bit quarter.
namespace avx512 {
struct T {
    using V = __m512i;
    // Four groups are 64 lanes, or 8 output bytes, which is why TransposeRows wants block sizes
    // that are multiples of 8.
    static constexpr int kGroups = 4;
    static V Load(const uint8_t* const* pLanes, int t, size_t x)
    {
        V v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[t] + x)));
        v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[16 + t] + x)), 1);
        v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[32 + t] + x)), 2);
        return _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLanes[48 + t] + x)), 3);
    }
    static V Lo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V Hi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V Lo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V Hi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V Lo32(V a, V b) { return _mm512_unpacklo_epi32(a, b); }
    static V Hi32(V a, V b) { return _mm512_unpackhi_epi32(a, b); }
    static V Lo64(V a, V b) { return _mm512_unpacklo_epi64(a, b); }
    static V Hi64(V a, V b) { return _mm512_unpackhi_epi64(a, b); }
    static V Double(V a) { return _mm512_add_epi8(a, a); }
    static V ShiftTwo(V a) { return _mm512_slli_epi16(a, 2); }
    static V DoubleLowLanes(V a) { return _mm512_add_epi8(a, _mm512_and_si512(a, _mm512_set1_epi16(0x00FF))); }
    static uint64_t Mask(V a) { return _mm512_movepi8_mask(a); }
};
#include "printport/pipeline/RowKernelBody.inc"
}
#pragma GCC diagnostic pop
#pragma GCC pop_options

#endif

using WideKernel = void (*)(const Job&, size_t, size_t);

WideKernel KernelFor(Isa isa, int nBits)
{
    switch (isa) {
#if defined(PRINTPORT_WIDE_KERNELS)
    case Isa::Avx512:
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return nBits == 2 ? &avx512::WideRange<2> : &avx512::WideRange<1>;
        return nullptr;
    case Isa::Avx2:
        if (__builtin_cpu_supports("avx2"))
            return nBits == 2 ? &avx2::WideRange<2> : &avx2::WideRange<1>;
        return nullptr;
#endif
#if defined(__SSE2__)
    case Isa::Sse2: return nBits == 2 ? &sse2::WideRange<2> : &sse2::WideRange<1>;
#endif
    // Also reached for an instruction set this build lacks; TransposeRows then runs the portable
    // loop alone.
    default: return nullptr;
    }
}

// The widest kernel this processor runs.
WideKernel BestKernel(int nBits)
{
    for (Isa isa : {Isa::Avx512, Isa::Avx2, Isa::Sse2}) {
        if (WideKernel kernel = KernelFor(isa, nBits))
            return kernel;
    }
    return nullptr;
}

// Adds the blocks of columns [nFirst, nEnd) of every row to the row sums.
void SumColumns(const Job& job, size_t nFirst, size_t nEnd, uint32_t sums[4])
{
    // Happens after the last slice when the vector kernel has covered every column.
    if (nEnd <= nFirst)
        return;
    const size_t nBlocks = nEnd - nFirst;
    for (int r = 0; r < job.nRows; ++r) {
        // Mirrored blocks descend, so the last column has the lowest address: of 10 columns, 2 to
        // 4 lie in blocks 7 to 5 and the sum starts at block 5.
        const uint8_t* pLow = job.bMirror ? BlockOf(job, r, nEnd - 1) : BlockOf(job, r, nFirst);
        sums[r] += ByteSum(pLow, nBlocks * job.nBlockBytes);
    }
}

}  // namespace

bool IsaAvailable(Isa isa)
{
    return isa == Isa::Best || isa == Isa::Portable || KernelFor(isa, 1) != nullptr;
}

void TransposeRows(const Job& job, uint32_t sums[4], Isa isa)
{
    // Initialised on the first call, so the processor is queried once for each pixel depth.
    static const WideKernel kBestOneBit = BestKernel(1);
    static const WideKernel kBestTwoBits = BestKernel(2);
    WideKernel kernel = nullptr;
    if (isa == Isa::Best)
        kernel = job.nBits == 2 ? kBestTwoBits : kBestOneBit;
    else if (isa != Isa::Portable)
        kernel = KernelFor(isa, job.nBits);
    // Blocks of 24, 40 and 80 bytes take whole 8-byte words; any other size goes the portable way.
    const size_t nMain = kernel != nullptr && job.nBlockBytes % 8 == 0 ? job.nFullBytes / 16 * 16 : 0;
    const size_t nPerByte = static_cast<size_t>(8 / job.nBits);
    // Rows are summed a slice at a time while the slice is still in the cache.
    constexpr size_t kSliceBytes = 256;
    // With 300 full bytes and a usable kernel nMain is 288: slices 0 to 256 and 256 to 288 run
    // here, and the portable loop starts at byte 288.
    for (size_t x = 0; x < nMain; x += kSliceBytes) {
        const size_t nEnd = std::min(nMain, x + kSliceBytes);
        kernel(job, x, nEnd);
        SumColumns(job, x * nPerByte, nEnd * nPerByte, sums);
    }
    PortableRange(job, nMain, job.nUsedBytes);
    SumColumns(job, nMain * nPerByte, job.nColumns, sums);
}

}  // namespace rowkernel
