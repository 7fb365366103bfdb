#include "emulator/PagePicture.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/fs.h"

namespace emulator {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor lives in this frame.
bool encode(png_structp png, png_infop info, std::string* out, png_uint_32 width, png_uint_32 height, png_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::optional<std::string> pagePng(const DecodedPage& page) {
    const size_t width = page.columns;
    const size_t height = page.linesPerPlane * page.planes.size();
    if (width == 0 || height == 0 || width > 0x7FFFFFFF) return std::nullopt;
    const unsigned top = (1u << page.bitsPerPixel) - 1;
    std::vector<uint8_t> gray(width * height);
    for (size_t plane = 0; plane < page.planes.size(); ++plane)
        for (size_t line = 0; line < page.linesPerPlane; ++line) {
            uint8_t* out = gray.data() + (plane * page.linesPerPlane + line) * width;
            for (size_t column = 0; column < width; ++column)
                out[column] = uint8_t(255 - page.pixel(plane, line, column) * 255 / top);
        }
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = gray.data() + y * width;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::string bytes;
    const bool ok = info && encode(png, info, &bytes, png_uint_32(width), png_uint_32(height), rows.data());
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return std::nullopt;
    return bytes;
}

bool savePagePng(const DecodedPage& page, const std::string& path, std::string& error) {
    const std::optional<std::string> bytes = pagePng(page);
    if (!bytes) {
        error = "page " + std::to_string(page.label) + " cannot be encoded";
        return false;
    }
    if (!platform::fs::writeFile(path, *bytes)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace emulator
