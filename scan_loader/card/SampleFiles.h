#pragma once
// The project's own sample card files, as written into examples/.
#include <string>

namespace scancard {

inline constexpr char kSampleCorrectionName[] = "cor_1to1.ctb";
inline constexpr char kSampleProgramName[] = "RTC4D2.hex";

// A 65 x 65 table of zero corrections: the field maps 1:1.
std::string sampleCorrectionFile();
// A small program: a 4 KiB block at 0 led by an identification text, a
// 256-byte block above 64 KiB, entry point 0x100.
std::string sampleProgramFile();

}  // namespace scancard
