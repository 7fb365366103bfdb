#include "tiff_reader/TiffReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/fs.h"

namespace kestotiff {

namespace {

// libtiff's messages would go to standard error of the host; a refusal is
// reported through the results instead. A message while a band decodes means
// its data is damaged (libtiff still hands out what it made of it).
int reportToReader(TIFF*, void* reader, const char*, const char*, va_list) {
    static_cast<TiffReader*>(reader)->noteReport();
    return 1;
}

// libtiff reads the file from memory (the client data is the MemoryFile).
tmsize_t readAt(thandle_t h, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(h);
    const uint64_t size64 = file->bytes.size();
    if (size < 0 || file->at >= size64) return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), size64 - file->at);
    std::memcpy(buffer, file->bytes.data() + file->at, static_cast<size_t>(n));
    file->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekTo(thandle_t h, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    // toff_t is unsigned: libtiff passes a negative offset as its two's complement.
    file->at = base + offset;
    return file->at;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }

int mapWhole(thandle_t h, void** base, toff_t* size) {
    std::string& bytes = static_cast<MemoryFile*>(h)->bytes;
    *base = bytes.data();  // libtiff only reads a mapped file
    *size = bytes.size();
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// At most this many decoded bytes per stored byte, for the codecs whose
// expansion is bounded; 0 for the others, which only the image limit bounds.
uint64_t expansionOf(uint16_t compression, uint64_t bytesPerRow) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;           // two bytes repeat one 128 times
        case COMPRESSION_LZW: return 4096;              // a code of 9 bits or more gives at most 4096 bytes
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;          // deflate's largest ratio
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return 8 * bytesPerRow;  // a row takes one bit at least
        default: return 0;
    }
}

}  // namespace

TiffReader::TiffReader(std::string path) : m_path(std::move(path)) {}

TiffReader::~TiffReader() {
    if (m_tiff != nullptr) TIFFClose(m_tiff);
}

IniResult TiffReader::prepare() {
    if (m_bTried) return Ini_AlreadyPrepared;
    m_bTried = true;
    // A pipe or device is never waited on, and nothing larger than any
    // accepted image is read.
    std::optional<std::string> file = platform::fs::readRegularFile(m_path, static_cast<size_t>(kMaxFileBytes));
    if (!file) return Ini_CannotOpen;
    m_file.bytes = std::move(*file);

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return Ini_CannotOpen;
    TIFFOpenOptionsSetErrorHandlerExtR(options, reportToReader, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, reportToReader, this);
    // A lying header must not make libtiff allocate without bound.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxImageBytes));
    m_tiff = TIFFClientOpenExt(m_path.c_str(), "r", &m_file, readAt, refuseWrite, seekTo, closeNothing, sizeOf,
                               mapWhole, unmapNothing, options);
    TIFFOpenOptionsFree(options);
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
    uint16_t samples = 1, bits = 1, photometric = 0, compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    if (TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &rows) != 1)
        return Ini_BadDimensions;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
    if (TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) photometric = PHOTOMETRIC_MINISWHITE;

    if (samples != 1 || (bits != 1 && bits != 2 && bits != 8)) return Ini_Unsupported;
    if (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) return Ini_Unsupported;
    if (!TIFFIsCODECConfigured(compression)) return Ini_Unsupported;
    // Rows are handed out as stored; a file that wants them turned or mirrored
    // would print wrong.
    if (TIFFGetField(m_tiff, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation != ORIENTATION_TOPLEFT)
        return Ini_Oriented;
    if (width == 0 || rows == 0) return Ini_BadDimensions;

    const int64_t bytesPerRow = (static_cast<int64_t>(width) * bits + 7) / 8;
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
        m_tileBytes = TIFFTileSize64(m_tiff);
        if (m_tileBytes == 0 || m_tileBytes > static_cast<uint64_t>(kMaxImageBytes) ||
            m_tileBytes != static_cast<uint64_t>(m_tileWidth) * bits / 8 * tileLength)
            return Ini_Unsupported;
        m_rowsPerBand = std::min(tileLength, rows);
    } else {
        uint32_t rowsPerStrip = rows;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        m_rowsPerBand = std::clamp<uint32_t>(rowsPerStrip, 1, rows);
    }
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
    if (m_nextRow >= m_bandFirst + m_bandRows || m_bandRows == 0) {
        if (!loadBand()) {
            m_bFailed = true;
            // A failed band's memory is no longer needed.
            std::vector<uint8_t>().swap(m_band);
            std::vector<uint8_t>().swap(m_tile);
            return nullptr;
        }
    }
    const size_t bytesPerRow = m_row.size();
    std::memcpy(m_row.data(), m_band.data() + (m_nextRow - m_bandFirst) * bytesPerRow, bytesPerRow);
    normalise(m_row.data());
    ++m_nextRow;
    return m_row.data();
}

bool TiffReader::storedBytesCanHold(uint32_t index, uint64_t decodedBytes) const {
    const uint64_t stored = std::min<uint64_t>(TIFFGetStrileByteCount(m_tiff, index), m_file.bytes.size());
    const uint64_t expansion = expansionOf(static_cast<uint16_t>(m_property.nCompression), m_row.size());
    if (expansion == 0) return true;  // only the image limit bounds these
    return stored != 0 && decodedBytes / expansion <= stored;
}

bool TiffReader::loadBand() {
    m_bandFirst = m_nextRow - m_nextRow % m_rowsPerBand;
    m_bandRows = std::min(m_rowsPerBand, static_cast<uint32_t>(m_property.nRows) - m_bandFirst);
    m_bReported = false;
    const bool loaded = TIFFIsTiled(m_tiff) ? loadTileBand() : loadStripBand();
    return loaded && !m_bReported;
}

bool TiffReader::loadStripBand() {
    const uint32_t strip = TIFFComputeStrip(m_tiff, m_bandFirst, 0);
    const size_t wanted = static_cast<size_t>(m_bandRows) * m_row.size();
    // A strip whose stored bytes cannot hold its rows is cut short: refused
    // before its band is allocated.
    if (!storedBytesCanHold(strip, wanted)) return false;
    m_band.assign(wanted, uint8_t{0});
    return TIFFReadEncodedStrip(m_tiff, strip, m_band.data(), static_cast<tmsize_t>(wanted)) ==
           static_cast<tmsize_t>(wanted);
}

bool TiffReader::loadTileBand() {
    const size_t bytesPerRow = m_row.size();
    const size_t tileRowBytes = static_cast<size_t>(m_tileWidth) * static_cast<size_t>(m_property.nBitsPerSample) / 8;
    const uint32_t width = static_cast<uint32_t>(m_property.nWidth);
    for (uint32_t x = 0; x < width; x += m_tileWidth)
        if (!storedBytesCanHold(TIFFComputeTile(m_tiff, x, m_bandFirst, 0, 0), m_tileBytes)) return false;
    m_tile.resize(static_cast<size_t>(m_tileBytes));
    m_band.assign(static_cast<size_t>(m_bandRows) * bytesPerRow, uint8_t{0});
    for (uint32_t x = 0; x < width; x += m_tileWidth) {
        const uint32_t tile = TIFFComputeTile(m_tiff, x, m_bandFirst, 0, 0);
        const tmsize_t size = static_cast<tmsize_t>(m_tile.size());
        if (TIFFReadEncodedTile(m_tiff, tile, m_tile.data(), size) != size) return false;
        const size_t column = static_cast<size_t>(x) * static_cast<size_t>(m_property.nBitsPerSample) / 8;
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
