/*
 * Turns a decoded page into the bytes of a grayscale picture file and writes them to disk.
 * pagePicture() checks the size and format, spreads the pixels to one byte each and hands them to
 * the PNG or the TIFF encoder. Both encoders build the whole file in memory, so a page that fails
 * to encode leaves no half-written file behind; savePagePicture() writes the finished bytes in one
 * go.
 */
#include "emulator/PagePicture.h"

#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef EMULATOR_WITH_PNG
#include <png.h>
#endif

#include "platform/fs.h"

namespace emulator {

namespace {

// One byte per pixel, 255 white.
std::vector<uint8_t> grayPixels(const DecodedPage& page) {
    const size_t width = page.columns;
    // The highest drop value, which becomes black: at 2 bits it is 3, and the values 0 to 3 give
    // 255, 170, 85 and 0.
    const unsigned top = (1u << page.bitsPerPixel) - 1;
    std::vector<uint8_t> gray(width * page.linesPerPlane * page.planes.size());
    for (size_t plane = 0; plane < page.planes.size(); ++plane)
        for (size_t line = 0; line < page.linesPerPlane; ++line) {
            uint8_t* out = gray.data() + (plane * page.linesPerPlane + line) * width;
            for (size_t column = 0; column < width; ++column)
                out[column] = uint8_t(255 - page.pixel(plane, line, column) * 255 / top);
        }
    return gray;
}

#ifdef EMULATOR_WITH_PNG
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    // The string that encodePng() registered with png_set_write_fn().
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp; nothing with a destructor lives in this frame.
bool encodePng(png_structp png, png_infop info, std::string* out, png_uint_32 width, png_uint_32 height, png_bytep* rows) {
    // Must come before the other libpng calls here: an error in one of them lands back on this
    // line with a nonzero value. The caller still owns the writer and frees it.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendBytes, flushNothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::optional<std::string> png(std::vector<uint8_t>& gray, size_t width, size_t height) {
    std::vector<png_bytep> rows(height);
    // The row pointers lead into gray, which must stay unchanged in size until the encoder is
    // done.
    for (size_t y = 0; y < height; ++y) rows[y] = gray.data() + y * width;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer) return std::nullopt;
    png_infop info = png_create_info_struct(writer);
    std::string bytes;
    const bool ok = info && encodePng(writer, info, &bytes, png_uint_32(width), png_uint_32(height), rows.data());
    // Reached on success and failure alike; info is null when its creation failed, and then the
    // writer alone is freed.
    png_destroy_write_struct(&writer, info ? &info : nullptr);
    if (!ok) return std::nullopt;
    return bytes;
}
#endif

// libtiff writes through these into memory; the file is written through the platform.
struct MemoryFile {
    std::string bytes;
    // The position may lie past the end of bytes after a seek; reads and writes both allow for
    // that.
    size_t at = 0;
};

tmsize_t readMemory(thandle_t handle, void* to, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // The inner min keeps the subtraction from wrapping when the position is past the end; such a
    // read returns 0 bytes.
    const size_t count = std::min(size_t(size), file->bytes.size() - std::min(file->at, file->bytes.size()));
    if (count > 0) std::memcpy(to, file->bytes.data() + file->at, count);
    file->at += count;
    return tmsize_t(count);
}

tmsize_t writeMemory(thandle_t handle, void* from, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const size_t count = size_t(size);
    // Grows to the end of this write and fills a gap with zeros: with 4 bytes held and the
    // position at 10, writing 3 gives 13 bytes, of which 4 to 9 are zero. A write inside the
    // existing bytes overwrites them.
    if (file->bytes.size() < file->at + count) file->bytes.resize(file->at + count);
    std::memcpy(file->bytes.data() + file->at, from, count);
    file->at += count;
    return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    const size_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    // toff_t is unsigned, so a step backwards arrives as a huge number; the addition wraps around
    // to the right position.
    file->at = base + size_t(offset);
    return toff_t(file->at);
}

// Nothing to release: the MemoryFile is a local of tiff() and is read after the close.
int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return toff_t(static_cast<MemoryFile*>(handle)->bytes.size()); }
// 0 says that the file cannot be mapped, so libtiff uses readMemory() instead.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}
// A nonzero result tells libtiff the message is dealt with, so it is not passed on to the global
// handlers.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::optional<std::string> tiff(std::vector<uint8_t>& gray, size_t width, size_t height) {
    MemoryFile file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TIFF* out = TIFFClientOpenExt("page", "w", &file, readMemory, writeMemory, seekMemory, closeMemory, sizeOfMemory,
                                  mapNothing, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    if (!out) return std::nullopt;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // Set after the width and the sample fields, because libtiff works out the default strip size
    // from the length of a scanline.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));
    bool ok = true;
    for (size_t y = 0; y < height && ok; ++y) ok = TIFFWriteScanline(out, gray.data() + y * width, uint32_t(y), 0) == 1;
    // Closing writes out the last strip and the directory, so file.bytes is complete only after
    // this. It also frees the handle when a scanline failed.
    TIFFClose(out);
    if (!ok) return std::nullopt;
    return file.bytes;
}

}  // namespace

bool pictureFormatBuilt(PictureFormat format) {
#ifdef EMULATOR_WITH_PNG
    constexpr bool withPng = true;
#else
    constexpr bool withPng = false;
#endif
    return format == PictureFormat::Tiff || withPng;
}

PictureFormat defaultPictureFormat() {
    return pictureFormatBuilt(PictureFormat::Png) ? PictureFormat::Png : PictureFormat::Tiff;
}

const char* pictureExtension(PictureFormat format) { return format == PictureFormat::Png ? ".png" : ".tif"; }

std::optional<std::string> pagePicture(const DecodedPage& page, PictureFormat format) {
    const size_t width = page.columns;
    const size_t height = page.linesPerPlane * page.planes.size();
    // The encoders take 32-bit sizes and PNG allows 31 bits for the width, so a wider page is
    // refused before the casts.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || !pictureFormatBuilt(format)) return std::nullopt;
    std::vector<uint8_t> gray = grayPixels(page);
#ifdef EMULATOR_WITH_PNG
    if (format == PictureFormat::Png) return png(gray, width, height);
#endif
    return tiff(gray, width, height);
}

bool savePagePicture(const DecodedPage& page, const std::string& path, std::string& error) {
    // The format does not follow the ending of path; callers take the matching ending from
    // pictureExtension().
    const std::optional<std::string> bytes = pagePicture(page, defaultPictureFormat());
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
