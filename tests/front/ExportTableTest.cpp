// The shared library's export table (its dynamic symbol table, or on Windows
// the export directory of the DLL) holds the 49 exports and nothing else of
// the library's own.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

// The exact spelling matters, mixed forms such as Tp_ and TP_ included. A set drops duplicates, so
// a name entered twice in place of another leaves fewer than 49.
const std::set<std::string> kExports = {
    "InitDevice", "InitDev_WithOutDlg", "UninitDevice", "GetPrintHeadCount", "GetPrintHeadPhysicalInfo",
    "GetDeviceStatus", "SetCallBackFunc_GetBoardErrorCode", "getPrintController",
    "StartJob", "StartJob_NoAutoStartPrint", "StartPrint", "SetPdEnableSignal", "EndJob", "PausePrint",
    "ResumesPrint", "AbortPrint",
    "WritePrtData", "WritePrtData_Gen5I", "WritePrtData_Scanning", "WritePrtData_WithDiffXResolution",
    "WritePrtData_PerImage", "WritePrtData_PerImage_Gen5I",
    "TP_GetSendPageId", "TP_GetPrintedLabel", "SetPrintHeadParamValue", "AdjustPrintHeadParamsForScanning",
    "AdjustHeaderParamValues",
    "GetRunSpd", "GetModuleGrayBits", "TP_GetPrintHeadTemp", "TP_GetChipTemprature", "GetElecEyeRectimes",
    "GetEncoderCountValue", "GetBoardErrorCode", "GetPrintedNumWhenLastTimePowerDown",
    "GetE_Eye_Trigger_TimesForPausingOrNoPrint", "GetBoardSN", "GetPrintHeadSN", "GetFirmwareVersion",
    "GetSystemErrorStatus",
    "Spit", "SinglePrintHeadSpit", "TP_SetPrintHeadWaveForm",
    "TP_OpenCfgEditor", "Tp_GetGeneralParam", "TP_SetGeneralParam", "TP_GetPrintHeadList", "TP_GetPrintHeadParam",
    "TP_SetHeadParam",
};

// Symbols the static linker defines in every shared object.
const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};

// The names of the library's dynamic symbol table (nm -D).
std::set<std::string> ElfExports(const std::string& library) {
    std::set<std::string> defined;
    // Undefined symbols have no address column, so --defined-only also keeps the three-field
    // reading below in step. Names stay mangled without -C and hold no spaces.
    const platform::ProcessResult nm = platform::runProcess("/usr/bin/nm", {"-D", "--defined-only", library});
    EXPECT_TRUE(nm.started) << "nm could not be run";
    EXPECT_EQ(nm.exitCode, 0) << nm.standardError;
    // Lines read "<address> <type> <name>[@version]".
    std::istringstream lines(nm.standardOutput);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        // Cuts a version suffix; with no @ in the name, find gives npos and the whole name stays.
        name = name.substr(0, name.find('@'));
        // The standard library's own type information, which UndefinedBehaviorSanitizer's
        // type checks make visible; no entry point.
        const bool standardTypeInfo = name.starts_with("_ZTISt") || name.starts_with("_ZTSSt");
        if (kLinkerSymbols.count(name) == 0 && !standardTypeInfo) defined.insert(name);
    }
    return defined;
}

// The names of a DLL's export directory, read from its PE header.
std::set<std::string> PeExports(const std::string& library) {
    std::set<std::string> names;
    const std::string file = testsupport::readText(library);
    // Reads past the end give 0, so a short file yields zero fields instead of an access outside
    // the string.
    auto byte = [&](size_t at) { return at < file.size() ? static_cast<uint32_t>(static_cast<unsigned char>(file[at])) : 0u; };
    // Little-endian: the bytes 0B 02 give 0x20B.
    auto u16 = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t pe = u32(0x3C);
    // The explicit length 4 keeps the two zero bytes in the signature.
    if (file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        ADD_FAILURE() << library << " is no PE file";
        return names;
    }
    const size_t coff = pe + 4;
    const size_t optional = coff + 20;
    EXPECT_EQ(u16(optional), 0x20Bu) << "PE32+ (x64)";
    // In PE32+ the data directories start at 112 of the optional header, the export directory
    // first; in PE32 they start at 96, hence the check above.
    const uint32_t exportRva = u32(optional + 112);
    // The section table follows the optional header, whose size the COFF header holds at 16.
    const size_t sections = optional + u16(coff + 16);
    // Turns an address in the loaded image into a file offset through the section that holds it:
    // with a section loaded at 0x2000 and stored at 0x800, 0x2010 becomes 0x810. An address in no
    // section gives the file size, which the callers take as not found.
    auto offsetOf = [&](uint32_t rva) -> size_t {
        for (uint32_t i = 0; i < u16(coff + 2); ++i) {
            const size_t section = sections + 40u * i;
            const uint32_t start = u32(section + 12);
            if (rva >= start && rva < start + u32(section + 16)) return rva - start + u32(section + 20);
        }
        return file.size();
    };
    const size_t directory = offsetOf(exportRva);
    if (exportRva == 0 || directory >= file.size()) {
        ADD_FAILURE() << library << " exports nothing";
        return names;
    }
    // Counts the names, not the functions, so exports by ordinal alone do not appear.
    const uint32_t count = u32(directory + 24);
    const size_t nameTable = offsetOf(u32(directory + 32));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = offsetOf(u32(nameTable + 4u * i));
        if (at < file.size()) names.insert(file.substr(at, file.find('\0', at) - at));
    }
    return names;
}

}  // namespace

TEST(ExportTable, HoldsExactlyTheFortyNineExports) {
    ASSERT_EQ(kExports.size(), 49u);
    const std::string library = testsupport::binDir() + "/" + testsupport::sharedLibraryFile("OrvanePrintPortDLL");
    const std::set<std::string> defined = testsupport::kWindows ? PeExports(library) : ElfExports(library);
    // The two loops check both directions, so each missing and each extra symbol is named in its
    // own message.
    for (const auto& exportName : kExports) EXPECT_EQ(defined.count(exportName), 1u) << "missing " << exportName;
    for (const auto& symbol : defined) EXPECT_EQ(kExports.count(symbol), 1u) << "exported by mistake: " << symbol;
}
