// make_sample_planes [folder]: writes the colour planes of the sample
// image-file job, label_0.tif .. label_3.tif (cyan, magenta, yellow, black of
// the sample configuration): 1 bit per pixel, min-is-white, 480 columns along
// the media and 384 rows (one per nozzle of a GH2220 head). Each plane shows a
// frame, a staircase of dashes and stripes at its own angle, so the planes can
// be told apart in the emulator's decoded pages.
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned kColumns = 480;
constexpr unsigned kRows = 384;

bool drop(unsigned colour, unsigned row, unsigned column) {
    if (row < 4 || row >= kRows - 4 || column < 4 || column >= kColumns - 4) return true;  // frame
    const unsigned step = (column / 30) % 16;
    if (row / 24 == step && column % 30 < 20) return true;                                 // staircase
    return ((column + row * (colour + 1)) / 6) % (8 + 2 * colour) == 0;                    // stripes
}

bool writePlane(const std::string& path, unsigned colour) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kColumns);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<unsigned char> row(kColumns / 8);
    bool ok = true;
    for (unsigned r = 0; r < kRows && ok; ++r) {
        std::fill(row.begin(), row.end(), 0);
        for (unsigned c = 0; c < kColumns; ++c)
            if (drop(colour, r, c)) row[c / 8] = static_cast<unsigned char>(row[c / 8] | (0x80u >> (c % 8)));
        ok = TIFFWriteScanline(tif, row.data(), r, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    for (unsigned colour = 0; colour < 4; ++colour) {
        const std::string path = folder + "/label_" + std::to_string(colour) + ".tif";
        if (!writePlane(path, colour)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
