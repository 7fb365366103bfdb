/*
 * Opens a TIFF once, accepts only layouts it can copy bytewise, and hands out rows one at a time
 * from a decoded band, which is a strip or a row of tiles. prepare must succeed first: checkLayout
 * sizes the buffers and fills the property block that the row code relies on. nextRow then has
 * loadBand decode when it steps past the current band, copies one row out and normalises the copy.
 * Reading is forward only, and the first decoding failure is final. The open TIFF pointer doubles
 * as the prepared state, so a refusal closes it and resets it to null.
 */
#include "tiff_reader/TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace kestotiff {

namespace {

// libtiff's messages would go to standard error of the host; a refusal is
// reported through the results instead.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TIFF* openQuietly(const std::string& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    // A handler that returns nonzero also keeps libtiff from calling its global handler, so both
    // kinds of message end here.
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
    // A lying header must not make libtiff allocate without bound.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    // The options serve only the open call, so they are freed whether or not it succeeded.
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace

TiffReader::TiffReader(std::string path) : m_path(std::move(path)) {}

TiffReader::~TiffReader() {
    if (m_tiff != nullptr) TIFFClose(m_tiff);
}

IniResult TiffReader::prepare() {
    if (m_bTried) return Ini_AlreadyPrepared;
    // Set before the open, so a failed attempt counts too: after Ini_CannotOpen a second call
    // gives Ini_AlreadyPrepared and does not retry.
    m_bTried = true;
    m_tiff = openQuietly(m_path);
    if (m_tiff == nullptr) return Ini_CannotOpen;
    const IniResult result = checkLayout();
    if (result != Ini_Ready) {
        TIFFClose(m_tiff);
        m_tiff = nullptr;
    }
    return result;
}

IniResult TiffReader::checkLayout() {
    uint32_t width = 0, rows = 0;
    uint16_t samples = 1, bits = 1, photometric = 0, compression = COMPRESSION_NONE;
    // Width and length have no default in TIFF, so a file without them is refused, while the tags
    // below fall back to libtiff's defaults.
    if (TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &rows) != 1)
        return Ini_BadDimensions;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
    // A file without this tag is read as min-is-white, which means its bits are passed on without
    // inversion.
    if (TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = PHOTOMETRIC_MINISWHITE;

    if (samples != 1 || (bits != 1 && bits != 2 && bits != 8)) return Ini_Unsupported;
    if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) return Ini_Unsupported;
    // libtiff can know a compression scheme by number and still be built without its decoder;
    // asking now refuses the file before any row is promised.
    if (!TIFFIsCODECConfigured(compression)) return Ini_Unsupported;
    if (width == 0 || rows == 0) return Ini_BadDimensions;

    // Rounds up to whole bytes in 64 bits: 13 pixels of 2 bits are 26 bits, (26 + 7) / 8 = 4
    // bytes.
    const int64_t bytesPerRow = (static_cast<int64_t>(width) * bits + 7) / 8;
    // The row limit comes first and keeps the product within 64 bits. Together the limits hold
    // width to 2^27 and rows to 2^30, so the int32_t casts into the property block below lose
    // nothing.
    if (bytesPerRow > kMaxBytesPerRow || bytesPerRow * rows > kMaxImageBytes) return Ini_BadDimensions;
    // libtiff's own idea of a row must be ours, or the copies below would be off.
    if (TIFFScanlineSize64(m_tiff) != static_cast<uint64_t>(bytesPerRow)) return Ini_Unsupported;

    if (TIFFIsTiled(m_tiff)) {
        uint32_t tileLength = 0;
        if (TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &m_tileWidth) != 1 ||
            TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &tileLength) != 1 || m_tileWidth == 0 || tileLength == 0)
            return Ini_Unsupported;
        // Tile columns must start on a byte.
        if ((static_cast<uint64_t>(m_tileWidth) * bits) % 8 != 0) return Ini_Unsupported;
        const uint64_t tileBytes = TIFFTileSize64(m_tiff);
        if (tileBytes == 0 || tileBytes > static_cast<uint64_t>(kMaxImageBytes) ||
            tileBytes != static_cast<uint64_t>(m_tileWidth) * bits / 8 * tileLength)
            return Ini_Unsupported;
        // A tile may be longer than the image: with 100 rows and tiles of 256 the band needs only
        // 100, while m_tile still takes the whole tile.
        m_rowsPerBand = std::min(tileLength, rows);
        m_tile.resize(static_cast<size_t>(tileBytes));
    } else {
        uint32_t rowsPerStrip = rows;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // The default for a missing tag is the largest 32-bit value, meaning one strip for
        // everything, so it is cut to the row count. The lower bound of 1 keeps loadBand from
        // dividing by zero.
        m_rowsPerBand = std::clamp<uint32_t>(rowsPerStrip, 1, rows);
    }
    m_band.resize(static_cast<size_t>(bytesPerRow) * m_rowsPerBand);
    m_row.resize(static_cast<size_t>(bytesPerRow));

    m_property.nBlockSize = static_cast<int32_t>(sizeof(Property));
    m_property.nBitsPerSample = bits;
    m_property.nWidth = static_cast<int32_t>(width);
    m_property.nRows = static_cast<int32_t>(rows);
    m_property.nPhotometric = photometric;
    m_property.nCompression = compression;
    m_property.nBytesPerRow = static_cast<int32_t>(bytesPerRow);
    m_property.bTiled = TIFFIsTiled(m_tiff) ? 1 : 0;
    m_bInvert = photometric == PHOTOMETRIC_MINISBLACK;
    return Ini_Ready;
}

const uint8_t* TiffReader::nextRow() {
    if (m_tiff == nullptr || m_bFailed || m_nextRow >= static_cast<uint32_t>(m_property.nRows)) return nullptr;
    // Zero band rows marks the first call, when nothing has been decoded yet.
    if (m_nextRow >= m_bandFirst + m_bandRows || m_bandRows == 0) {
        if (!loadBand()) {
            m_bFailed = true;
            return nullptr;
        }
    }
    const size_t bytesPerRow = m_row.size();
    // The row is copied so that normalise leaves the band as decoded; the caller's pointer stays
    // on m_row even when the band is replaced.
    std::memcpy(m_row.data(), m_band.data() + (m_nextRow - m_bandFirst) * bytesPerRow, bytesPerRow);
    normalise(m_row.data());
    ++m_nextRow;
    return m_row.data();
}

bool TiffReader::loadBand() {
    // Rounds down to the start of the band. With 100 rows in bands of 32, row 96 gives first row
    // 96 and min(32, 100 - 96) = 4 rows.
    m_bandFirst = m_nextRow - m_nextRow % m_rowsPerBand;
    m_bandRows = std::min(m_rowsPerBand, static_cast<uint32_t>(m_property.nRows) - m_bandFirst);
    std::fill(m_band.begin(), m_band.end(), uint8_t{0});
    return TIFFIsTiled(m_tiff) ? loadTileBand() : loadStripBand();
}

bool TiffReader::loadStripBand() {
    const uint32_t strip = TIFFComputeStrip(m_tiff, m_bandFirst, 0);
    // The last strip may be shorter, so only the rows that exist are requested; fewer decoded
    // bytes than that count as failure.
    const tmsize_t wanted = static_cast<tmsize_t>(m_bandRows * m_row.size());
    return TIFFReadEncodedStrip(m_tiff, strip, m_band.data(), wanted) == wanted;
}

bool TiffReader::loadTileBand() {
    const size_t bytesPerRow = m_row.size();
    const size_t tileRowBytes = static_cast<size_t>(m_tileWidth) * static_cast<size_t>(m_property.nBitsPerSample) / 8;
    const uint32_t width = static_cast<uint32_t>(m_property.nWidth);
    for (uint32_t x = 0; x < width; x += m_tileWidth) {
        const uint32_t tile = TIFFComputeTile(m_tiff, x, m_bandFirst, 0, 0);
        const tmsize_t size = static_cast<tmsize_t>(m_tile.size());
        // TIFF pads tiles at the right and bottom edges to full size, so a whole tile is expected
        // even where the image covers part of it.
        if (TIFFReadEncodedTile(m_tiff, tile, m_tile.data(), size) != size) return false;
        const size_t column = static_cast<size_t>(x) * static_cast<size_t>(m_property.nBitsPerSample) / 8;
        // Cuts the padding off the last tile column. For 100 one-bit pixels in tiles of 64, a row
        // has 13 bytes and a tile row 8: the tile at x = 64 starts at byte 8 and gives min(8, 13 -
        // 8) = 5 bytes.
        const size_t bytes = std::min(tileRowBytes, bytesPerRow - column);
        for (uint32_t r = 0; r < m_bandRows; ++r)
            std::memcpy(m_band.data() + r * bytesPerRow + column, m_tile.data() + r * tileRowBytes, bytes);
    }
    return true;
}

void TiffReader::normalise(uint8_t* row) const {
    const size_t bytesPerRow = m_row.size();
    if (m_bInvert) {
        // Complementing the byte reverses every sample in it at any accepted depth: a 2-bit 1
        // becomes 2, an 8-bit 10 becomes 245.
        for (size_t i = 0; i < bytesPerRow; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
    const uint64_t usedBits = static_cast<uint64_t>(m_property.nWidth) * static_cast<uint64_t>(m_property.nBitsPerSample);
    const unsigned spare = static_cast<unsigned>(bytesPerRow * 8 - usedBits);
    // This must follow the inversion, which turns zero padding into set bits that would print as
    // drops. For 13 one-bit pixels in 2 bytes, 3 bits are spare and the mask is 0xF8.
    if (spare != 0) row[bytesPerRow - 1] &= static_cast<uint8_t>(0xFFu << spare);
}

}  // namespace kestotiff
