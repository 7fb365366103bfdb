#include "port_console/Console.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/fs.h"

namespace port_console {

namespace {

constexpr const char* kBitmapFile = "CheckNozzle_G4_384_8H.bmp";
constexpr int kPagesPerPrint = 10000;
constexpr int kXResolution = 600;
constexpr int kDetectPrintDataRunOut = 1;
constexpr int kPageBitsPerPixel = 1;  // the page is handed over as a 1-bit page whatever the file's depth

// Operator texts in the console's code page (GBK).
constexpr const char* kStartJobFailed = "\xC6\xF4\xB6\xAF\xD7\xF7\xD2\xB5\xCA\xA7\xB0\xDC\n";  // 启动作业失败
constexpr const char* kPageRefused = "\xCC\xED\xBC\xD3\xD2\xB3\xC3\xE6\xCA\xA7\xB0\xDC\n";     // 添加页面失败

std::string format(const char* pattern, int value) {
    char line[64];
    std::snprintf(line, sizeof line, pattern, value);
    return line;
}

// The page as the library wants it: top row first, a set bit a drop.
std::vector<unsigned char> pageOf(const Image& image) {
    std::vector<unsigned char> page(image.pixels.size());
    const size_t stride = size_t(image.stride);
    for (int32_t row = 0; row < image.height; ++row) {
        const unsigned char* from = image.pixels.data() + size_t(image.height - 1 - row) * stride;
        std::transform(from, from + stride, page.data() + size_t(row) * stride,
                       [](unsigned char byte) { return static_cast<unsigned char>(~byte); });
    }
    return page;
}

}  // namespace

void Console::run() {
    std::string word;
    while (m_in >> word) {
        if (!dispatch(word)) break;
        write("OK\n");
        std::fflush(m_out);
    }
    std::fflush(m_out);
}

bool Console::dispatch(const std::string& word) {
    if (word.starts_with("connection")) {
        write("success");
    } else if (word.starts_with("load")) {
        return load();
    } else if (word.starts_with("init")) {
        write(format("%d\n", m_port.init()));
    } else if (word.starts_with("print")) {
        print();
    } else {
        write("no command");
    }
    return true;
}

bool Console::load() {
    // Bounded and regular files only: a pipe or device here is never waited on.
    const auto file = platform::fs::readRegularFile(kBitmapFile, kMaxBitmapFileBytes);
    if (!file) {
        write("no output\n");
        return false;
    }
    if (const auto header = readBitmapHeader(*file)) {
        write(format("m_bmpWidth_PixleNum = %d\n", header->width));
        write(format("m_bmpHeight_PixelNum = %d\n", header->height));
        write(format("m_OnePixleBitCount = %d\n", header->bitsPerPixel));
    }
    // A file that cannot be turned into the right pixels leaves no image loaded.
    LoadResult loaded = loadBitmap(*file);
    if (!loaded.image) write("bitmap refused: " + loaded.refusal + "\n");
    m_image = loaded.image ? std::move(*loaded.image) : Image{};
    write(format("load result%d\n", loaded.image ? 1 : 0));
    return true;
}

void Console::print() {
    const EntryPoints& port = m_port.entries();
    if (port.StartJob == nullptr || port.StartJob(kXResolution, kDetectPrintDataRunOut) != 0) write(kStartJobFailed);

    const std::vector<unsigned char> page = pageOf(m_image);
    // The image is used up by the job; a later print without a load sends an empty page.
    const Image image = std::exchange(m_image, Image{});
    for (int i = 0; i < kPagesPerPrint; ++i) {
        if (port.WritePrtData_PerImage == nullptr ||
            port.WritePrtData_PerImage(page.data(), image.stride, image.width, image.height, kPageBitsPerPixel) != 0) {
            write(kPageRefused);
            break;
        }
    }
    if (port.EndJob != nullptr) port.EndJob();
}

void Console::write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), m_out); }

}  // namespace port_console
