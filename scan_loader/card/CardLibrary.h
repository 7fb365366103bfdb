#pragma once
// The scanner card library's C interface: what scan_loader links against.
// Both functions return 0 on success, otherwise a CardResult code.
#include <cstdint>

#if defined(_WIN32)
#  if defined(SCAN_CARD_BUILD)
#    define SCAN_CARD_EXPORT __declspec(dllexport)
#  else
#    define SCAN_CARD_EXPORT __declspec(dllimport)
#  endif
#else
#  define SCAN_CARD_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// Loads a correction table file into table tableNumber (1..4) of the card,
// with the scale (x, y), rotation (degrees) and offset (x, y, card bits)
// applied on top of it.
SCAN_CARD_EXPORT std::int16_t load_correction_file(const char* fileName, std::int16_t tableNumber,
                                                   double scaleX, double scaleY, double rotation,
                                                   double offsetX, double offsetY);

// Loads an Intel HEX program file into the card's program memory.
SCAN_CARD_EXPORT std::int16_t load_program_file(const char* fileName);

}
