#pragma once
// A decoded page as a picture a person can open: one pixel per nozzle and
// column, the media running left to right, nozzle line 0 at the top, a drop
// dark on white (2-bit drops in four shades). A Gen5I page shows plane 0
// above plane 1. PNG through libpng; TIFF through libtiff where the build has
// no libpng (the cross builds).
#include <optional>
#include <string>

#include "emulator/PageDecoder.h"

namespace emulator {

enum class PictureFormat { Png, Tiff };

bool pictureFormatBuilt(PictureFormat format);
// PNG when built, else TIFF.
PictureFormat defaultPictureFormat();
const char* pictureExtension(PictureFormat format);  // ".png", ".tif"

// The file's bytes; nullopt when the page is empty, the format is not built
// or the encoder fails.
std::optional<std::string> pagePicture(const DecodedPage& page, PictureFormat format);
// Writes it in the default format; false with error set.
bool savePagePicture(const DecodedPage& page, const std::string& path, std::string& error);

}  // namespace emulator
