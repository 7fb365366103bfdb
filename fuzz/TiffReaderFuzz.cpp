// The TIFF reader library on a file's bytes: prepare, then every row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzFolder.h"
#include "platform/fs.h"
#include "tiff_reader/TiffReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::Folder() + "/plane.tif";
    platform::fs::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    kestotiff::TiffReader reader(path);
    if (reader.prepare() != kestotiff::Ini_Ready) return 0;
    const auto bytesPerRow = static_cast<size_t>(reader.property().nBytesPerRow);
    volatile uint8_t sink = 0;
    while (const uint8_t* row = reader.nextRow()) {
        // Touch the whole row: a short one shows as an overflow.
        sink = static_cast<uint8_t>(sink ^ row[0] ^ row[bytesPerRow - 1]);
    }
    return 0;
}
