#pragma once
// One TIFF file read row by row through libtiff: single-sample 1-, 2- and
// 8-bit images in strips or tiles, any compression libtiff decodes. Rows come
// out with a set bit (or a higher value) meaning a drop, whatever the file's
// photometric reading, and with padding bits clear.
//
// The file is read whole into memory first (a regular file only, never
// waited on), so every later claim of the file is checked against the bytes it
// really holds: a band of rows is only allocated when its stored bytes can
// expand to it.
#include <cstdint>
#include <string>
#include <vector>

#include "tiff_reader/KestoTiffOpretor.h"

struct tiff;

namespace kestotiff {

// A file's bytes and libtiff's read position in them.
struct MemoryFile {
    std::string bytes;
    uint64_t at = 0;
};

class TiffReader {
public:
    explicit TiffReader(std::string path);
    ~TiffReader();
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    IniResult prepare();
    bool prepared() const { return m_tiff != nullptr; }
    const Property& property() const { return m_property; }
    // The next row, or null (all rows read, or a decoding failure).
    const uint8_t* nextRow();

    // libtiff reports through these; a report while a band decodes fails the band.
    void noteReport() { m_bReported = true; }

private:
    IniResult checkLayout();
    // Decodes the band (strip or row of tiles) that holds row m_nextRow.
    bool loadBand();
    bool loadStripBand();
    bool loadTileBand();
    // True when the stored bytes of strip or tile number `index` can expand to `decodedBytes`.
    bool storedBytesCanHold(uint32_t index, uint64_t decodedBytes) const;
    void normalise(uint8_t* row) const;

    std::string m_path;
    MemoryFile m_file;             // the whole file; libtiff reads it in place
    tiff* m_tiff = nullptr;
    bool m_bTried = false;
    bool m_bFailed = false;
    bool m_bReported = false;      // libtiff reported an error or warning
    Property m_property{};
    bool m_bInvert = false;
    uint32_t m_rowsPerBand = 0;    // rows per strip or tile length
    uint32_t m_tileWidth = 0;
    uint64_t m_tileBytes = 0;
    std::vector<uint8_t> m_band;   // decoded rows of the current band, m_property.nBytesPerRow each
    std::vector<uint8_t> m_tile;   // one decoded tile
    uint32_t m_bandFirst = 0;      // first row in m_band
    uint32_t m_bandRows = 0;       // rows in m_band
    uint32_t m_nextRow = 0;
    std::vector<uint8_t> m_row;    // the row handed out
};

}  // namespace kestotiff
