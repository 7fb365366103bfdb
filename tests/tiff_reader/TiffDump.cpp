// Reads one TIFF file through the reader's C interface, as the image-file job
// does, and tells what came out: "ini I width W rows R bytes B read N" on
// standard output, and with a second argument the rows read in that file. The
// memory-bound and corpus tests run it as a program of its own.
#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "tiff_reader/KestoTiffOpretor.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const intptr_t handle = TiffOpretorHandle(kestotiff::kModeRead, argv[1]);
    const int32_t ini = TiffOpretorIni(handle);
    const kestotiff::Property* p = GetTiffOpretorProperty(handle);
    std::string rows;
    int32_t read = 0;
    int32_t a = 0, b = 0;
    while (p != nullptr) {
        const uint8_t* row = TiffOpretorProcessLine(handle, 0, &a, &b);
        if (row == nullptr) break;
        rows.append(reinterpret_cast<const char*>(row), static_cast<size_t>(p->nBytesPerRow));
        ++read;
    }
    std::printf("ini %d width %d rows %d bytes %d read %d\n", ini, p ? p->nWidth : 0, p ? p->nRows : 0,
                p ? p->nBytesPerRow : 0, read);
    TiffOpretorFinish(handle);
    if (argc > 2 && !platform::fs::writeFile(argv[2], rows)) return 1;
    return 0;
}
