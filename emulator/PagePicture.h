#pragma once
// A decoded page as a PNG picture a person can open: one pixel per nozzle
// and column, the media running left to right, nozzle line 0 at the top, a
// drop dark on white (2-bit drops in four shades). A Gen5I page shows plane 0
// above plane 1.
#include <optional>
#include <string>

#include "emulator/PageDecoder.h"

namespace emulator {

// The PNG file's bytes; nullopt when the page is empty or the encoder fails.
std::optional<std::string> pagePng(const DecodedPage& page);
// Writes it; false with error set.
bool savePagePng(const DecodedPage& page, const std::string& path, std::string& error);

}  // namespace emulator
