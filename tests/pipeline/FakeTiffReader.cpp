// A stand-in TIFF reader whose behaviour the file name chooses, for the
// failures the real reader cannot be made to show: "nohandle", "noini",
// "noprops", "short" (2 of 4 rows), "zerowidth", "claims" (65535 x 200000
// pixels of 8 bits claimed, 2 rows given); any other name reads as an
// 8 x 4 1-bit image whose row r is filled with byte r + 1. Built without
// SetTiffOpretorProperty when FAKE_READER_WITHOUT_SET is defined.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A DLL exports only the names marked for it.
#if defined(_WIN32)
#define FAKE_API extern "C" __declspec(dllexport)
#else
#define FAKE_API extern "C" __attribute__((visibility("default")))
#endif

namespace {
struct Fake {
    std::string name;
    int32_t block[8] = {32, 1, 8, 4, 0, 1, 1, 0};  // width 8, rows 4, bytes per row 1
    int row = 0;
    uint8_t bytes[1] = {};
    std::vector<uint8_t> wide;  // a row of the claims file
};
Fake* fakeOf(intptr_t h) { return reinterpret_cast<Fake*>(h); }
bool named(const Fake* f, const char* what) { return f->name.find(what) != std::string::npos; }
}  // namespace

FAKE_API intptr_t TiffOpretorHandle(uint8_t nMode, const char* pPath) {
    if (nMode != 1 || pPath == nullptr || std::strstr(pPath, "nohandle") != nullptr) return 0;
    Fake* f = new Fake;
    f->name = pPath;
    if (named(f, "zerowidth")) f->block[2] = 0;
    if (named(f, "claims")) {
        f->block[1] = 8, f->block[2] = 65535, f->block[3] = 200000, f->block[6] = 65535;
        f->wide.assign(65535, 0x5A);
    }
    return reinterpret_cast<intptr_t>(f);
}
FAKE_API int32_t TiffOpretorIni(intptr_t h) { return named(fakeOf(h), "noini") ? -1 : 1; }
FAKE_API const void* GetTiffOpretorProperty(intptr_t h) {
    return named(fakeOf(h), "noprops") ? nullptr : fakeOf(h)->block;
}
FAKE_API const uint8_t* TiffOpretorProcessLine(intptr_t h, int32_t, int32_t*, int32_t*) {
    Fake* f = fakeOf(h);
    if (named(f, "claims")) return f->row++ < 2 ? f->wide.data() : nullptr;
    if (f->row >= (named(f, "short") ? 2 : 4)) return nullptr;
    f->bytes[0] = static_cast<uint8_t>(++f->row);
    return f->bytes;
}
FAKE_API int32_t TiffOpretorFinish(intptr_t h) {
    delete fakeOf(h);
    return 1;
}
#ifndef FAKE_READER_WITHOUT_SET
FAKE_API int32_t SetTiffOpretorProperty(intptr_t, const void*) { return 0; }
#endif
