// The lifecycle exports and the results of every export without a controller
// state, through the real shared library. Each TEST runs in its own process,
// so the library's process-wide state starts fresh in each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/thread.h"
#include "printport/front/PrintController.h"
#include "tests/front/DeployedLibrary.h"

using fronttest::ConfigXml;
using fronttest::CountOf;
using fronttest::DeployedLibrary;

namespace {

// The return value of GetPrintHeadPhysicalInfo with its three outputs. The defaulted comparison
// covers all four, and the member order is the order of the braces in the tables below, so {0,
// 300, 32512, 384} is result, dpi, height and nozzles.
struct PhysicalInfo {
    int nResult;
    int nYDpi;
    int nHeightUM;
    int nNozzles;
    bool operator==(const PhysicalInfo&) const = default;
};

// GoogleTest finds this operator by argument lookup and uses it to print both sides of a failed
// comparison, which would otherwise appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const PhysicalInfo& info) {
    return out << "{result " << info.nResult << ", " << info.nYDpi << " dpi, " << info.nHeightUM << " um, "
               << info.nNozzles << " nozzles}";
}

PhysicalInfo QueryPhysicalInfo(const DeployedLibrary& library) {
    // The -7 marks a value the export didn't write. If it left the height alone, for example, the
    // comparison would show {1, 600, -7, 1280} instead of passing on a leftover zero.
    PhysicalInfo info{-7, -7, -7, -7};
    info.nResult = EXPORT_OF(library, GetPrintHeadPhysicalInfo)(&info.nYDpi, &info.nHeightUM, &info.nNozzles);
    return info;
}

// The same geometry as the Gen5 row of kFamilyCases, but with result 1 where a known family gives
// 0. Only the result tells the two apart.
constexpr PhysicalInfo kGen5Fallback{1, 600, 54187, 1280};

// The six page intakes, each called with a small valid-looking page.
std::vector<std::pair<const char*, std::function<int()>>> PageIntakes(const DeployedLibrary& library) {
    // Static, because the lambdas read the page after this function has returned. Its 384 * 4 =
    // 1536 bytes match the 4 and the 384 passed in each call.
    static const unsigned char page[384 * 4] = {};
    // The lambdas refer to the caller's library object and look the export up when they are
    // called, so the library must outlive the vector and be loaded at each call.
    return {
        {"WritePrtData", [&] { return EXPORT_OF(library, WritePrtData)(0, page, 4, 32, 384, 1); }},
        {"WritePrtData_Gen5I", [&] { return EXPORT_OF(library, WritePrtData_Gen5I)(0, page, page, 4, 32, 384, 1); }},
        {"WritePrtData_Scanning",
         [&] { return EXPORT_OF(library, WritePrtData_Scanning)(0, page, 4, 32, 384, 1, 1000, 1, 2000); }},
        {"WritePrtData_WithDiffXResolution",
         [&] { return EXPORT_OF(library, WritePrtData_WithDiffXResolution)(0, page, 4, 32, 384, 1, 600); }},
        {"WritePrtData_PerImage", [&] { return EXPORT_OF(library, WritePrtData_PerImage)(page, 4, 32, 384, 1); }},
        {"WritePrtData_PerImage_Gen5I",
         [&] { return EXPORT_OF(library, WritePrtData_PerImage_Gen5I)(page, page, 4, 32, 384, 1); }},
    };
}

int BoardErrorCodeSink(unsigned int*, int) { return 0; }

}  // namespace

// InitDevice isn't called here, so no controller state exists for the exports. The query buffers
// are real arrays of the length passed, which leaves the absent state, not a bad argument, as the
// reason for each result.
TEST(ExportsWithoutState, EveryExportGivesItsNoStateResult) {
    DeployedLibrary library(ConfigXml(1));
    float temperatures[4] = {};
    int values[4] = {};
    unsigned int codes[4] = {};
    unsigned char flags[4] = {};
    unsigned char boardSN[4][32] = {};
    unsigned char headSN[4][12] = {};
    unsigned short versions[4] = {};
    char buffer[256] = {};

    // long long holds the int and unsigned results alike, so one table and one comparison serve
    // exports of different return types.
    struct Row {
        const char* pName;
        long long nExpected;
        std::function<long long()> call;
    };
    // The expected value differs by export: -1, 0 or 10, so a new row needs the value of its own
    // export. GetRunSpd returns a fraction and is scaled by ten before the cast: a speed of 0.5
    // would give 5 and fail, where a plain cast would cut it to 0 and pass.
    const Row rows[] = {
        {"GetPrintHeadCount", -1, [&] { return EXPORT_OF(library, GetPrintHeadCount)(); }},
        {"GetDeviceStatus", 0, [&] { return EXPORT_OF(library, GetDeviceStatus)(); }},
        {"SetCallBackFunc_GetBoardErrorCode", 0, [&] { return EXPORT_OF(library, SetCallBackFunc_GetBoardErrorCode)(nullptr); }},
        {"StartJob", -1, [&] { return EXPORT_OF(library, StartJob)(600, 0); }},
        {"StartJob_NoAutoStartPrint", -1, [&] { return EXPORT_OF(library, StartJob_NoAutoStartPrint)(600, 0); }},
        {"StartPrint", -1, [&] { return EXPORT_OF(library, StartPrint)(); }},
        {"SetPdEnableSignal", -1, [&] { return EXPORT_OF(library, SetPdEnableSignal)(1); }},
        {"EndJob", -1, [&] { return EXPORT_OF(library, EndJob)(); }},
        {"PausePrint", 0, [&] { return EXPORT_OF(library, PausePrint)(); }},
        {"ResumesPrint", 0, [&] { return EXPORT_OF(library, ResumesPrint)(); }},
        {"AbortPrint", 0, [&] { return EXPORT_OF(library, AbortPrint)(); }},
        {"TP_GetSendPageId", 0, [&] { return EXPORT_OF(library, TP_GetSendPageId)(0); }},
        {"TP_GetPrintedLabel", 0, [&] { return EXPORT_OF(library, TP_GetPrintedLabel)(-1); }},
        {"SetPrintHeadParamValue", 10, [&] { return EXPORT_OF(library, SetPrintHeadParamValue)(); }},
        {"AdjustPrintHeadParamsForScanning", 10,
         [&] { return EXPORT_OF(library, AdjustPrintHeadParamsForScanning)(0, 0, 0, 1.0f); }},
        {"AdjustHeaderParamValues", 10,
         [&] { return EXPORT_OF(library, AdjustHeaderParamValues)(0, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f); }},
        {"GetRunSpd", 0, [&] { return static_cast<long long>(EXPORT_OF(library, GetRunSpd)(-1) * 10.0f); }},
        {"GetModuleGrayBits", 0, [&] { return EXPORT_OF(library, GetModuleGrayBits)(0); }},
        {"TP_GetPrintHeadTemp", 10, [&] { return EXPORT_OF(library, TP_GetPrintHeadTemp)(temperatures, 4); }},
        {"TP_GetChipTemprature", 10, [&] { return EXPORT_OF(library, TP_GetChipTemprature)(temperatures, 4); }},
        {"GetElecEyeRectimes", 10, [&] { return EXPORT_OF(library, GetElecEyeRectimes)(values, 4); }},
        {"GetEncoderCountValue", 10, [&] { return EXPORT_OF(library, GetEncoderCountValue)(values, 4); }},
        {"GetBoardErrorCode", 10, [&] { return EXPORT_OF(library, GetBoardErrorCode)(codes, 4); }},
        {"GetPrintedNumWhenLastTimePowerDown", 10,
         [&] { return EXPORT_OF(library, GetPrintedNumWhenLastTimePowerDown)(flags, values, 4); }},
        {"GetE_Eye_Trigger_TimesForPausingOrNoPrint", 10,
         [&] { return EXPORT_OF(library, GetE_Eye_Trigger_TimesForPausingOrNoPrint)(values, 4); }},
        {"GetBoardSN", 10, [&] { return EXPORT_OF(library, GetBoardSN)(boardSN, 4); }},
        {"GetPrintHeadSN", 10, [&] { return EXPORT_OF(library, GetPrintHeadSN)(headSN, 4); }},
        {"GetFirmwareVersion", 10, [&] { return EXPORT_OF(library, GetFirmwareVersion)(versions, 4); }},
        {"GetSystemErrorStatus", 0, [&] { return EXPORT_OF(library, GetSystemErrorStatus)(); }},
        {"Spit", -1, [&] { return EXPORT_OF(library, Spit)(1000, 0.5f); }},
        {"SinglePrintHeadSpit", 10, [&] { return EXPORT_OF(library, SinglePrintHeadSpit)(0, 1000, 0.5f); }},
        {"TP_SetPrintHeadWaveForm", 0, [&] { return EXPORT_OF(library, TP_SetPrintHeadWaveForm)(0, "wave.dat"); }},
        {"TP_OpenCfgEditor", -1, [&] { return EXPORT_OF(library, TP_OpenCfgEditor)(); }},
        {"Tp_GetGeneralParam", -1, [&] { return EXPORT_OF(library, Tp_GetGeneralParam)(buffer, sizeof buffer); }},
        {"TP_SetGeneralParam", 10, [&] { return EXPORT_OF(library, TP_SetGeneralParam)("<PrintController/>"); }},
        {"TP_GetPrintHeadList", -1, [&] { return EXPORT_OF(library, TP_GetPrintHeadList)(buffer, sizeof buffer); }},
        {"TP_GetPrintHeadParam", -1,
         [&] { return EXPORT_OF(library, TP_GetPrintHeadParam)("Head1", buffer, sizeof buffer); }},
        {"TP_SetHeadParam", 10, [&] { return EXPORT_OF(library, TP_SetHeadParam)("<PrintController/>"); }},
    };
    for (const Row& row : rows) EXPECT_EQ(row.call(), row.nExpected) << row.pName;

    for (const auto& [name, intake] : PageIntakes(library)) EXPECT_EQ(intake(), -1) << name;
    // The controller object has a state of its own: it is there without one of the exports.
    CPrintControllerBase* pController = EXPORT_OF(library, getPrintController)();
    EXPECT_NE(pController, nullptr);
    // The caller owns the returned object and deletes it through the base class. The count is
    // asked again afterwards to show that creating and deleting the controller gave the exports no
    // state.
    delete pController;
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), -1);
    EXPECT_EQ(QueryPhysicalInfo(library), kGen5Fallback);

    // Without a state UninitDevice only raises the closing flag.
    EXPORT_OF(library, UninitDevice)();
    // Still -1, so UninitDevice without a state neither fails nor creates one.
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), -1);
}

// One family per test, so CTest runs them side by side.
struct FamilyCase {
    // Also becomes the suffix of the test name, so it must be unique in the table and made only of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* pName;
    int nPrintHeadType;
    PhysicalInfo info;
    // Both log texts are given without the four leading spaces and the line end, which the test
    // adds before it counts them.
    const char* pFamilyLine;
    const char* pGeometryLine;
};

// The number in brackets is the height divided by 1000, printed with six decimals from a float.
// 32.512 has no exact float, so it shows as 32.512001, while 27.093 and 54.187 come out even at
// six decimals. The expected text must keep that last digit.
const FamilyCase kFamilyCases[] = {
    {"GH2220", 3, {0, 300, 32512, 384}, "PrintHeadType : GH2220",
     "YDpi=300, PrintHeadHeight=32512(32.512001), NozzleNumber=384"},
    {"Gen4", 2, {0, 300, 32512, 384}, "PrintHeadType : Gen4",
     "YDpi=300, PrintHeadHeight=32512(32.512001), NozzleNumber=384"},
    {"Gen5I", 4, {0, 600, 27093, 640}, "PrintHeadType : Gen5I",
     "YDpi=600, PrintHeadHeight=27093(27.093000), NozzleNumber=640"},
    {"Gen5", 1, {0, 600, 54187, 1280}, "PrintHeadType : Gen5",
     "YDpi=600, PrintHeadHeight=54187(54.187000), NozzleNumber=1280"},
    // Unknown families are accepted by InitDevice, kept as 0 and reported with the Gen5 geometry.
    {"Unknown7", 7, kGen5Fallback, "PrintHeadType : Unknow(0)",
     "YDpi=600, PrintHeadHeight=54187(54.187000), NozzleNumber=1280"},
    {"Unknown0", 0, kGen5Fallback, "PrintHeadType : Unknow(0)",
     "YDpi=600, PrintHeadHeight=54187(54.187000), NozzleNumber=1280"},
};

class DeviceLifecycleFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(DeviceLifecycleFamily, HeadFamilySetsTheReportedGeometry) {
    const FamilyCase& c = GetParam();
    DeployedLibrary library(ConfigXml(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, c.nPrintHeadType), 0);
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 1);
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 2);
    // Queried only once before the log is read, since the checks below want each line exactly
    // once.
    EXPECT_EQ(QueryPhysicalInfo(library), c.info);
    const std::string log = library.RunLog();
    // The line end is part of the searched text, because "PrintHeadType : Gen5" alone would also
    // match the Gen5I line.
    EXPECT_EQ(CountOf(log, std::string("    ") + c.pFamilyLine + "\r\n"), 1u);
    EXPECT_EQ(CountOf(log, std::string("    ") + c.pGeometryLine + "\r\n"), 1u);
    EXPECT_NE(log.find("    \r\n\r\r\n\r\r\n"), std::string::npos) << "the blank separator line";
}

// Names each test after its row instead of its index, so reordering the table doesn't rename the
// tests.
INSTANTIATE_TEST_SUITE_P(Families, DeviceLifecycleFamily, ::testing::ValuesIn(kFamilyCases),
                         [](const ::testing::TestParamInfo<FamilyCase>& param) { return param.param.pName; });

TEST(DeviceLifecycle, UnusableConfigurationFailsInitialisationAndKeepsTheState) {
    struct Case {
        const char* pName;
        std::string xml;  // empty: no file
    };
    const Case cases[] = {
        {"no print head", ConfigXml(0)},
        {"missing file", ""},
        {"not XML", "this is not <xml"},
        {"no SystemConfig", "<?xml version=\"1.0\" ?>\n<PrintController>\n</PrintController>\n"},
    };
    // One library serves all four cases, so from the second case on InitDevice also has to replace
    // the failed state that the case before left behind.
    DeployedLibrary library("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        library.WriteConfig(c.xml);
        EXPECT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 1), 1);
        EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 5);
        // 0 means a state without heads; with no state at all the export would give -1. That
        // difference shows that the failed state is still there.
        EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 0) << "the failed state stays until released";
    }
    // A failed initialisation also needs its UninitDevice: the status goes from 5 back to 0, the
    // value without a state.
    EXPORT_OF(library, UninitDevice)();
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 0);
}

TEST(DeviceLifecycle, InitDevWithOutDlgDiffersOnlyInItsLogLine) {
    DeployedLibrary library(ConfigXml(1));
    // The gate opens with the first configuration read, so the second call's first line is logged.
    ASSERT_EQ(EXPORT_OF(library, InitDev_WithOutDlg)(nullptr, nullptr, 4), 0);
    // A different family from the first call, so the log line with type 2 and the geometry of 384
    // nozzles can come only from this second call.
    ASSERT_EQ(EXPORT_OF(library, InitDev_WithOutDlg)(nullptr, nullptr, 2), 0);
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 1);
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 1);
    EXPECT_EQ(QueryPhysicalInfo(library), (PhysicalInfo{0, 300, 32512, 384}));

    const std::string log = library.RunLog();
    EXPECT_EQ(CountOf(log, "    ---------InitDev_WithOutDlg()---------, PrintHeadType=2\r\n"), 1u);
    // The searched text isn't contained in "InitDev_WithOutDlg()", so 0 means that the line of the
    // other export is never written.
    EXPECT_EQ(CountOf(log, "InitDevice()"), 0u);
}

TEST(DeviceLifecycle, SecondInitDeviceReplacesTheFirstState) {
    DeployedLibrary library(ConfigXml(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 1), 0);
    ASSERT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 2);

    // Both the file and the family change, so each leaves its own trace: the head count goes from
    // 2 to 1 and the nozzles from 1280 to 384.
    library.WriteConfig(ConfigXml(1));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 2), 0);
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 1);
    EXPECT_EQ(QueryPhysicalInfo(library).nNozzles, 384);

    // A failing read starts from an empty state too: nothing of the earlier one is left.
    library.WriteConfig("");
    EXPECT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 4), 1);
    // 0 and not 1: a head count left over from the second initialisation would show here.
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 0);
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 5);
}

// A host that unloads the library without UninitDevice: on Windows the teardown
// runs under the loader lock, where waiting for a thread handle would hang, and
// so would waiting for a thread still in the system's start-up (the threads an
// InitDevice has just started).
TEST(LibraryUnload, WithoutUninitDeviceEndsEveryThread) {
    if (!testsupport::kWindows) GTEST_SKIP() << "dlclose keeps the library loaded (its C++ runtime marks it so)";
    struct Moment {
        const char* pName;
        // UninitDevice ends the first set of threads, so the unload then meets threads of a second
        // start in the same loaded library.
        bool bSecondInit;   // an UninitDevice and InitDevice first: the threads start again
        bool bWhilePolling;  // unloaded once the status thread polls, else right after InitDevice
    };
    for (const Moment& moment : {Moment{"while the threads poll", false, true},
                                 Moment{"right after InitDevice", false, false},
                                 Moment{"right after a second InitDevice", true, false}}) {
        SCOPED_TRACE(moment.pName);
        // Built anew for each moment, since the round before has unloaded its library.
        DeployedLibrary library(ConfigXml(2));
        ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
        if (moment.bSecondInit) {
            EXPORT_OF(library, UninitDevice)();
            ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
        }
        // The counter belongs to the test's own board, not to the library, so it can still be read
        // after the unload.
        auto received = [&] { return library.Boards().board(0).counters().received; };
        if (moment.bWhilePolling) {
            // Three more packets than at InitDevice show that the thread is past its start and in
            // its polling loop. The other two moments skip this wait in order to unload while the
            // threads may still be starting.
            const uint64_t nAtInit = received();
            while (received() < nAtInit + 3) platform::sleepMs(10);  // the status thread polls
        }

        library.Unload();
        // Read only after Unload has returned, so packets sent while the threads were ending don't
        // count. Any later increase must come from a thread that outlived the library.
        const uint64_t nAtUnload = received();
        platform::sleepMs(300);  // six poll cycles
        EXPECT_EQ(received(), nAtUnload) << "a thread of the unloaded library still polls";
    }
}

// A host that loads the library, initialises and releases it and unloads it
// again: every load starts afresh, and nothing of the library stays on the
// heap (LeakSanitizer, make test-asan), its run-log state and board
// error-code table included. The calls run on a thread of the host that ends
// before the unload, as a worker's would, so that no per-thread data keeps
// the library loaded.
TEST(LibraryUnload, ReloadsLeaveNoHeapBlockBehind) {
    DeployedLibrary library(ConfigXml(1));
    // The constructor has already loaded the library, so it is unloaded once here. After that,
    // each round of the loop is a complete pair of Load and Unload.
    library.Unload();
    for (int nLoad = 0; nLoad < 2; ++nLoad) {
        library.Load();
        platform::Thread host;
        // The exports are looked up anew in each round, because a function pointer from before an
        // unload must not be called after it.
        host.start([&] {
            // EXPECT and not ASSERT: a failed ASSERT would leave the lambda at once and skip
            // UninitDevice, so the library would be unloaded with its state still in place.
            EXPECT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
            EXPORT_OF(library, UninitDevice)();
        });
        host.join();
        library.Unload();
    }
}

// A host may load and free the library for as long as it runs: no load
// leaves a thread-local slot, a handle or a heap block behind, and so none
// runs out. The first load sets up what the system keeps for good. The
// emulated boards' threads may hold a handle or a block of their own at the
// moment of a count, so those two may differ by a little; what one load
// leaves behind, 2000 loads leave 2000 times.
TEST(LibraryUnload, TwoThousandLoadsLeaveNoSlotHandleOrHeapBlockBehind) {
    constexpr int kLoads = 2000;
    DeployedLibrary library(ConfigXml(1));
    library.Unload();
    library.Load();
    library.Unload();
    const platform::ResourceCounts before = platform::currentResourceCounts();
    for (int nLoad = 0; nLoad < kLoads; ++nLoad) {
        library.Load();
        library.Unload();
    }
    const platform::ResourceCounts after = platform::currentResourceCounts();
    EXPECT_EQ(after.tlsSlots, before.tlsSlots);
    EXPECT_LT(after.handles - before.handles, kLoads / 20);
    EXPECT_EQ(after.threads, before.threads);
    if (testsupport::kWindows) {
        // glibc's loader keeps a few bytes of each load (some 4 KB over these);
        // the test above has LeakSanitizer look at what the library leaves.
        EXPECT_LT(after.heapBytesInUse - before.heapBytesInUse, int64_t{kLoads} * 16);
    }
}

TEST(DeviceLifecycle, UninitDeviceReleasesTheState) {
    DeployedLibrary library(ConfigXml(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    ASSERT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), 2);
    ASSERT_EQ(EXPORT_OF(library, StartJob)(600, 0), 0);
    for (const auto& [name, intake] : PageIntakes(library)) EXPECT_NE(intake(), -1) << name << " with a state";

    EXPORT_OF(library, UninitDevice)();
    EXPECT_EQ(EXPORT_OF(library, GetPrintHeadCount)(), -1);
    EXPECT_EQ(EXPORT_OF(library, GetDeviceStatus)(), 0);
    EXPECT_EQ(QueryPhysicalInfo(library), kGen5Fallback);
    for (const auto& [name, intake] : PageIntakes(library)) EXPECT_EQ(intake(), -1) << name;
    EXPECT_EQ(CountOf(library.RunLog(), "    ---------UninitDevice()---------\r\n"), 1u);
}

TEST(DeviceLifecycle, CallbackRegistrationAlwaysSucceeds) {
    DeployedLibrary library(ConfigXml(1));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 1), 0);  // opens the log gate
    const auto setCallback = EXPORT_OF(library, SetCallBackFunc_GetBoardErrorCode);
    // Both calls return 0, so the result can't tell whether a callback was taken. The log line
    // can: two calls must leave exactly one.
    EXPECT_EQ(setCallback(BoardErrorCodeSink), 0);
    EXPECT_EQ(setCallback(nullptr), 0);
    EXPECT_EQ(CountOf(library.RunLog(), "    SetCallBackFunc_GetBoardErrorCode()\r\n"), 1u)
        << "a null callback is not registered";
}

TEST(InitDeviceLog, ModulePathLinesAreWrittenWhateverTheGateSays) {
    // bOpenLog values that keep the gate closed; nullptr leaves the attribute out.
    const char* const closedGates[] = {"false", "True", nullptr};
    DeployedLibrary library("");
    const std::string separator = platform::pathSeparator();
    // Also right for a path without a separator: rfind then gives npos, npos + 1 wraps to 0 and
    // the whole text is returned.
    const auto lastName = [&](const std::string& path) { return path.substr(path.rfind(separator) + 1); };
    const std::string folderName = lastName(library.Folder());
    int nInits = 0;
    for (const char* openLog : closedGates) {
        SCOPED_TRACE(openLog != nullptr ? openLog : "(absent)");
        library.WriteConfig(ConfigXml(1, openLog));
        ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 1), 0);
        ++nInits;
        EXPECT_TRUE(platform::fs::isDirectory(library.Folder() + "/Log_OrvanePrintPort"));
        // The result doesn't matter here. The call is made for the log line it must not write,
        // which the count of line ends below would catch.
        QueryPhysicalInfo(library);  // would log while the gate is open

        const std::string log = library.RunLog();
        const std::string pathTag = "    GetModuleFileNameA path is : ";
        const std::string folderTag = "    dll path is : ";
        // The three rounds share one log, so the counts grow with nInits: after the third there
        // are 3 path lines, 3 folder lines and 6 line ends in all.
        ASSERT_EQ(CountOf(log, pathTag), static_cast<size_t>(nInits));
        ASSERT_EQ(CountOf(log, folderTag), static_cast<size_t>(nInits));
        EXPECT_EQ(CountOf(log, "\r\n"), static_cast<size_t>(2 * nInits)) << "nothing else is logged:\n" << log;

        const size_t pathAt = log.find(pathTag) + pathTag.size();
        // Takes the text from the end of the tag up to the next line end, which is the logged path
        // alone.
        const std::string modulePath = log.substr(pathAt, log.find("\r\n", pathAt) - pathAt);
        const size_t folderAt = log.find(folderTag) + folderTag.size();
        const std::string folder = log.substr(folderAt, log.find("\r\n", folderAt) - folderAt);
        EXPECT_EQ(modulePath, folder + separator + testsupport::sharedLibraryFile("OrvanePrintPortDLL"));
        // Compares only the last part of the path, since the system may spell the folders above it
        // differently from the test. The folder's own name is enough to recognise it.
        EXPECT_EQ(lastName(folder), folderName) << "the library's own folder";
    }
}

TEST(InitDeviceLog, OpenGateLogsTheInitDeviceLine) {
    DeployedLibrary library(ConfigXml(1));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 1), 0);
    // The first call passes its own log line before the configuration it reads opens the gate. The
    // gate is still open for this one, so type 3 is logged once and type 1 not at all.
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 3), 0);
    const std::string log = library.RunLog();
    EXPECT_EQ(CountOf(log, "    ---------InitDevice()---------, PrintHeadType=3\r\n"), 1u);
    EXPECT_EQ(CountOf(log, "---------InitDevice()---------, PrintHeadType=1"), 0u) << "logged before the gate opened";
}

TEST(DeviceLifecycle, QueriesOfTheConfigurationWithAState) {
    DeployedLibrary library(ConfigXml(2));
    ASSERT_EQ(EXPORT_OF(library, InitDevice)(nullptr, nullptr, 1), 0);
    const auto grayBits = EXPORT_OF(library, GetModuleGrayBits);
    // The configuration has two heads, so 0 and 1 are valid. The calls below take the nearest
    // values outside, -1 and 2, and get -1, unlike the 0 this export gives without a state.
    EXPECT_EQ(grayBits(0), 2) << "the 2-bit sample waveform";
    EXPECT_EQ(grayBits(-1), -1);
    EXPECT_EQ(grayBits(2), -1);
    EXPECT_EQ(EXPORT_OF(library, GetSystemErrorStatus)(), 0u);
    // With a state, a missing waveform file gives -1; without one, the same export returns 0.
    EXPECT_EQ(EXPORT_OF(library, TP_SetPrintHeadWaveForm)(0, "missing.dat"), -1);
}

size_t DumpsIn(const std::string& folder, const std::string& tag) {
    size_t nDumps = 0;
    for (const auto& name : platform::fs::listDirectory(folder)) {
        if (name.rfind(tag + "-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) ++nDumps;
    }
    return nDumps;
}

// Once the host has let the library go, its own crash ends its process at
// once, as if the library had never been there: the filter and handler in
// force point into no unloaded code, and one the host armed itself stays.
TEST(DeviceLifecycle, AHostCrashAfterTheLibraryIsGoneEndsWithItsOwnCode) {
    // glibc keeps the library mapped after dlclose (it has unique symbols):
    // without UninitDevice its handler is still there, and sound, on Linux.
    const bool bUnloaded = testsupport::kWindows;
    const struct {
        const char* pMode;
        bool bLibraryDumps;
        const char* pDumpTag;  // a dump the crash leaves besides, nullptr: none
    } cases[] = {
        {"uninit-free", false, nullptr},
        {"free", !bUnloaded, nullptr},
        {"uninit-free-abort", false, nullptr},
        {"own-handler", false, "host"},
    };
    const std::string host = platform::folderOf(platform::executablePath()) + "/" +
                             testsupport::programFile("front_crash_after_init");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pMode);
        DeployedLibrary library(ConfigXml(1));
        platform::ProcessOptions options;
        options.workingDirectory = library.Folder();
        const platform::ProcessResult crash = testsupport::runProgram(
            host, {library.Folder() + "/" + testsupport::sharedLibraryFile("OrvanePrintPortDLL"), c.pMode}, options);
        ASSERT_TRUE(crash.started);
        ASSERT_NE(crash.exitCode, 4) << crash.standardError;
        EXPECT_EQ(DumpsIn(library.Folder(), "v1.0"), c.bLibraryDumps ? 1u : 0u);
        if (c.pDumpTag != nullptr) {
            EXPECT_EQ(DumpsIn(library.Folder(), c.pDumpTag), 1u);
        }
        // The same host without the library, in a folder of its own.
        testsupport::TempDir alone(false);
        options.workingDirectory = alone.path();
        const platform::ProcessResult own = testsupport::runProgram(host, {"-", c.pMode}, options);
        ASSERT_TRUE(own.started);
        EXPECT_FALSE(own.signal == 0 && own.exitCode == 0) << "the host did not crash";
        EXPECT_EQ(crash.signal, own.signal) << "a Windows signal of 9: ended by the timeout";
        if (!c.bLibraryDumps) {
            EXPECT_EQ(crash.exitCode, own.exitCode);
        }
    }
}

// The interpreter ends a thread that comes back into it while the process
// shuts down by unwinding it; the library's monitor thread, inside the host's
// callback, must let that unwind through instead of aborting the process.
TEST(HostExit, APythonHostEndingWhileItsCallbackRunsEndsCleanly) {
#ifndef PRINTPORT_HOST_PYTHON
    GTEST_SKIP() << "no plain python3 for this build";
#else
    DeployedLibrary library(ConfigXml(1));
    platform::ProcessOptions options;
    options.workingDirectory = library.Folder();
    const platform::ProcessResult host = testsupport::runProgram(
        PRINTPORT_HOST_PYTHON,
        {PRINTPORT_PYTHON_HOST_SCRIPT, library.Folder() + "/" + testsupport::sharedLibraryFile("OrvanePrintPortDLL")},
        options);
    ASSERT_TRUE(host.started);
    EXPECT_EQ(host.signal, 0) << host.standardError;
    EXPECT_EQ(host.exitCode, 0) << host.standardError;
    EXPECT_EQ(host.standardError.find("FATAL"), std::string::npos) << host.standardError;
    for (const auto& name : platform::fs::listDirectory(library.Folder()))
        EXPECT_NE(name.rfind("v1.0-", 0), 0u) << "a crash dump: " << name;
#endif
}

TEST(DeviceLifecycle, CrashAfterInitDeviceLeavesADump) {
    DeployedLibrary library(ConfigXml(1));
    // A host process of its own (a death test's child on Windows is no fork:
    // it would run this test again from the start, in a folder of its own).
    platform::ProcessOptions options;
    options.workingDirectory = library.Folder();
    const std::string host = platform::folderOf(platform::executablePath()) + "/" +
                             testsupport::programFile("front_crash_after_init");
    const platform::ProcessResult crash = testsupport::runProgram(
        host, {library.Folder() + "/" + testsupport::sharedLibraryFile("OrvanePrintPortDLL")}, options);
    ASSERT_TRUE(crash.started);
    ASSERT_NE(crash.exitCode, 4) << crash.standardError;
    EXPECT_FALSE(crash.signal == 0 && crash.exitCode == 0) << "the host did not crash";
    EXPECT_EQ(DumpsIn(library.Folder(), "v1.0"), 1u);
    // The lines the run log's writer still held when the host died are
    // written by the crash handler.
    EXPECT_EQ(CountOf(library.RunLog(), "      YDpi=600, PrintHeadHeight=54187(54.187000), NozzleNumber=1280\r\n"), 200u);
}
