// The shared library's dynamic symbol table holds the 49 exports and nothing
// else of the library's own.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/process.h"
#include "tests/support/TestSupport.h"

namespace {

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

}  // namespace

TEST(ExportTable, HoldsExactlyTheFortyNineExports) {
    ASSERT_EQ(kExports.size(), 49u);
    const std::string library = testsupport::binDir() + "/libOrvanePrintPortDLL.so";
    const platform::ProcessResult nm = platform::runProcess("/usr/bin/nm", {"-D", "--defined-only", library});
    ASSERT_TRUE(nm.started) << "nm could not be run";
    ASSERT_EQ(nm.exitCode, 0) << nm.standardError;

    // Lines read "<address> <type> <name>[@version]".
    std::set<std::string> defined;
    std::istringstream lines(nm.standardOutput);
    std::string address, type, name;
    while (lines >> address >> type >> name) {
        name = name.substr(0, name.find('@'));
        // The standard library's own type information, which UndefinedBehaviorSanitizer's
        // type checks make visible; no entry point.
        const bool standardTypeInfo = name.starts_with("_ZTISt") || name.starts_with("_ZTSSt");
        if (kLinkerSymbols.count(name) == 0 && !standardTypeInfo) defined.insert(name);
    }
    for (const auto& exportName : kExports) EXPECT_EQ(defined.count(exportName), 1u) << "missing " << exportName;
    for (const auto& symbol : defined) EXPECT_EQ(kExports.count(symbol), 1u) << "exported by mistake: " << symbol;
}
