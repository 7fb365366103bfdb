#pragma once
// The inner loops of image preparation: image lines to row buffers.
#include <cstddef>
#include <cstdint>

namespace rowkernel {

// Where every bit of one page's rows comes from. Lane t of output byte q of
// row r reads the line at pLanes[(r x nBlockBytes + q) x 8 + t] (a zero line
// for silent nozzles). With one bit per pixel lane t fills slot 8q + t; with
// two, lanes 2k (low bit) and 2k + 1 (high bit) fill slot 4q + k.
struct Job {
    const uint8_t* const* pLanes = nullptr;
    int nRows = 0;
    size_t nBlockBytes = 0;  // bytes of one column block of one row
    int nBits = 1;           // per pixel, 1 or 2
    size_t nColumns = 0;
    size_t nFullBytes = 0;  // leading line bytes whose pixels all lie inside the page
    size_t nUsedBytes = 0;  // line bytes that hold any pixel of the page
    bool bMirror = false;   // column c goes to block nColumns - 1 - c
    uint8_t* pRows[4] = {};
};

// The instruction sets of the transposes; Best is the widest the processor runs.
enum class Isa { Best, Portable, Sse2, Avx2, Avx512 };
// Whether this build and processor run isa.
bool IsaAvailable(Isa isa);
// Word-wide transposes with the given instruction set (64-bit words for
// Portable, or when isa is not available). Adds each row's byte sum to sums[row].
void TransposeRows(const Job& job, uint32_t sums[4], Isa isa = Isa::Best);

}  // namespace rowkernel
