// The library's C interface: a handle is a TiffReader; nothing may cross the
// interface but results.
#include <memory>
#include <new>

#include "tiff_reader/KestoTiffOpretor.h"
#include "tiff_reader/TiffReader.h"

using kestotiff::TiffReader;

namespace {

// The cast only undoes the one in TiffOpretorHandle; a nonzero value that did not come from there,
// or was already finished, cannot be detected.
TiffReader* readerOf(intptr_t hHandle) { return reinterpret_cast<TiffReader*>(hHandle); }

template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    // Callers use C linkage and cannot handle a C++ exception, so whatever body throws becomes the
    // failure value: a std::bad_alloc from new TiffReader comes back as handle 0.
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace

KESTO_TIFF_API intptr_t TiffOpretorHandle(uint8_t nMode, const char* pPath) {
    if (nMode != kestotiff::kModeRead || pPath == nullptr) return 0;
    return guarded(intptr_t{0}, [&] { return reinterpret_cast<intptr_t>(new TiffReader(pPath)); });
}

KESTO_TIFF_API int32_t TiffOpretorIni(intptr_t hHandle) {
    if (hHandle == 0) return kestotiff::Ini_BadHandle;
    return guarded(int32_t{kestotiff::Ini_CannotOpen}, [&] { return int32_t{readerOf(hHandle)->prepare()}; });
}

KESTO_TIFF_API const kestotiff::Property* GetTiffOpretorProperty(intptr_t hHandle) {
    if (hHandle == 0 || !readerOf(hHandle)->prepared()) return nullptr;
    return &readerOf(hHandle)->property();
}

KESTO_TIFF_API int32_t SetTiffOpretorProperty(intptr_t /*hHandle*/, const kestotiff::Property* /*pProperty*/) {
    return 0;
}

KESTO_TIFF_API const uint8_t* TiffOpretorProcessLine(intptr_t hHandle, int32_t /*nReserved*/, int32_t* /*pReserved1*/,
                                                     int32_t* /*pReserved2*/) {
    if (hHandle == 0) return nullptr;
    // The cast gives Result the type const uint8_t*; a bare nullptr would deduce std::nullptr_t,
    // which cannot hold the row pointer.
    return guarded(static_cast<const uint8_t*>(nullptr), [&] { return readerOf(hHandle)->nextRow(); });
}

KESTO_TIFF_API int32_t TiffOpretorFinish(intptr_t hHandle) {
    if (hHandle == 0) return 0;
    // This also ends the life of the property block and the last row, since both live inside the
    // reader.
    delete readerOf(hHandle);
    return 1;
}
