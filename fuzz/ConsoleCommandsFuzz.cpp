// The console driver's command loop on its words and its bitmap. Input: the
// bitmap's length (2 bytes, little-endian), the bitmap, then the words. The
// library is not there, so init binds nothing and print finds no entry point.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzFolder.h"
#include "platform/fs.h"
#include "port_console/Console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static std::FILE* const out = std::tmpfile();
    if (out == nullptr) return 0;
    const size_t bitmapBytes = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    fuzz::Folder();  // the current folder, where the console looks for its bitmap
    platform::fs::writeFile("CheckNozzle_G4_384_8H.bmp", bytes.substr(0, bitmapBytes));
    std::istringstream words{std::string(bytes.substr(bitmapBytes))};
    port_console::Console console(words, out);
    console.run();
    std::rewind(out);
    return 0;
}
