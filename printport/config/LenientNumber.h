#pragma once
// Lenient number parsing for the XML attributes of the configuration and
// waveform files: text that is not a number reads as 0 and nothing overflows.
#include <cstdint>

// Leading-digit parsing like atoi (blanks, sign, digits); saturates at 32 bits. Null gives 0.
int32_t ParseLenientInt(const char* p);
// Decimal parsing like atof, independent of the locale. Values a float cannot
// hold saturate, NaN and underflow give 0. Null gives 0.
float ParseLenientFloat(const char* p);
