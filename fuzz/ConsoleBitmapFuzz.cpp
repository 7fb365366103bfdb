// The console driver's bitmap loader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "port_console/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    static_cast<void>(port_console::readBitmapHeader(file));
    if (const auto image = port_console::loadBitmap(file).image) {
        // What print relies on: the rows fill the buffer exactly.
        if (image->pixels.size() != size_t(image->stride) * size_t(image->height) || image->stride % 4 != 0)
            __builtin_trap();
    }
    return 0;
}
