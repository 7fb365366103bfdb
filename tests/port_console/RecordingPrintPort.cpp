// A stand-in for the print-port library, deployed beside port_console under
// the library's file name. It exports the names port_console binds and
// appends one line per call to the file named by RECORDING_LOG; a run of
// identical calls becomes one line ending in " x<count>". The first page
// given to WritePrtData_PerImage is written whole to RECORDING_LOG ".page".
//
// Results are set through the environment: RECORDING_INIT_RESULT (InitDevice),
// RECORDING_STARTJOB_RESULT (StartJob), RECORDING_PAGE_FAIL_AT (the
// WritePrtData_PerImage call, counted from 1, from which on it returns 4).
// Built without GetBoardSN (RECORDING_WITHOUT_REQUIRED) or without the
// optional names (RECORDING_WITHOUT_OPTIONAL) it stands for older libraries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "printport/front/OrvanePrintPortDLL.h"

namespace {

// An unset or empty variable gives the fallback. Text that is not a number gives 0 through atoi,
// not the fallback. The environment is read again on each call, so nothing is cached here.
int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// An empty result means that no log is wanted; flush and the page writer both test for it before
// they touch a file.
std::string logPath() {
    const char* value = std::getenv("RECORDING_LOG");
    return value ? value : "";
}

// Holds the latest line back until a different one arrives, since only then is its count known.
// The calls A, A, B put "A x2" in the file when B comes, and B itself is written by the
// destructor. The file is therefore one line behind while the process runs, and ending without
// static destructors loses that line.
class Recorder {
public:
    ~Recorder() { flush(); }

    void record(const std::string& line) {
        if (line == m_pending) {
            ++m_repeats;
            return;
        }
        flush();
        m_pending = line;
        m_repeats = 1;
    }

private:
    // Leaves m_repeats as it is, because record sets it to 1 straight after. Without a log path
    // the pending line is dropped.
    void flush() {
        if (m_pending.empty()) return;
        std::string line = m_pending;
        if (m_repeats > 1) line += " x" + std::to_string(m_repeats);
        const std::string path = logPath();
        if (!path.empty()) platform::fs::appendToFile(path, line + "\n");
        m_pending.clear();
    }

    std::string m_pending;
    int m_repeats = 0;
};

// Built on the first recorded call and shared by all exports, so runs are counted across the whole
// library.
Recorder& recorder() {
    static Recorder instance;
    return instance;
}

// Patterns may use only %lld, four at most, because all values are passed as long long; snprintf
// ignores the surplus arguments. A longer result is cut to 127 characters.
std::string text(const char* pattern, long long a = 0, long long b = 0, long long c = 0, long long d = 0) {
    char line[128];
    std::snprintf(line, sizeof line, pattern, a, b, c, d);
    return line;
}

int recordOnly(const char* name) {
    recorder().record(std::string(name) + "()");
    return 0;
}

}  // namespace

extern "C" {

int InitDevice(void* pReserved1, void* pReserved2, int PrintHeadType) {
    // The pointers are logged as decimal integers, so a null pointer reads as 0.
    recorder().record(text("InitDevice(%lld, %lld, %lld)", (long long)(uintptr_t)pReserved1,
                           (long long)(uintptr_t)pReserved2, PrintHeadType));
    return envInt("RECORDING_INIT_RESULT", 0);
}

int StartJob(int nXResolution, int bNeedDetectPrintDataRunOutError) {
    recorder().record(text("StartJob(%lld, %lld)", nXResolution, bNeedDetectPrintDataRunOutError));
    return envInt("RECORDING_STARTJOB_RESULT", 0);
}

int WritePrtData_PerImage(const unsigned char* pData, int nBytePerLines, int nWidth, int nHeight, int nBitsPerPixel) {
    // Counts for as long as the library stays loaded; StartJob and EndJob do not reset it.
    static int calls = 0;
    // The increment comes first, so a call with unusable arguments still uses up the first turn
    // and no later page is saved.
    if (++calls == 1 && pData != nullptr && nBytePerLines > 0 && nHeight > 0 && !logPath().empty()) {
        platform::fs::writeFile(logPath() + ".page",
                                std::string_view(reinterpret_cast<const char*>(pData), size_t(nBytePerLines) * size_t(nHeight)));
    }
    // The data pointer is left out of the line, so pages of equal dimensions collapse into one
    // counted line even when their contents differ.
    recorder().record(text("WritePrtData_PerImage(%lld, %lld, %lld, %lld)", nBytePerLines, nWidth, nHeight, nBitsPerPixel));
    const int failAt = envInt("RECORDING_PAGE_FAIL_AT", 0);
    // With RECORDING_PAGE_FAIL_AT at 3, calls 1 and 2 return 0 and call 3 and those after it
    // return 4. The default 0 turns failing off.
    return failAt > 0 && calls >= failAt ? 4 : 0;
}

int EndJob(void) { return recordOnly("EndJob"); }

#ifndef RECORDING_WITHOUT_OPTIONAL
int SetCallBackFunc_GetBoardErrorCode(PfnBoardErrorCodeCallback callback) {
    // The callback is run once, during registration, and is not kept. The codes live on this stack
    // frame, so the callback must not hold on to the pointer after it returns.
    unsigned int codes[2] = {0x11, 0x22};
    recorder().record(callback ? text("SetCallBackFunc_GetBoardErrorCode(callback returned %lld)", callback(codes, 2))
                               : std::string("SetCallBackFunc_GetBoardErrorCode(null)"));
    return 0;
}
// The argument is not logged, so calls with different values count as repeats.
int SetPdEnableSignal(int) { return recordOnly("SetPdEnableSignal"); }
int SetPrintHeadParamValue(void) { return recordOnly("SetPrintHeadParamValue"); }
#endif

#ifndef RECORDING_WITHOUT_REQUIRED
// Returns 0 but leaves the caller's buffer unwritten, as do the other getters below that take
// output arrays.
int GetBoardSN(unsigned char (*)[32], unsigned int) { return recordOnly("GetBoardSN"); }
#endif

// Bound by port_console but never called by it.
int TP_OpenCfgEditor(void) { return recordOnly("TP_OpenCfgEditor"); }
int WritePrtData(int, const unsigned char*, int, int, int, int) { return recordOnly("WritePrtData"); }
int WritePrtData_Gen5I(int, const unsigned char*, const unsigned char*, int, int, int, int) {
    return recordOnly("WritePrtData_Gen5I");
}
int WritePrtData_PerImage_Gen5I(const unsigned char*, const unsigned char*, int, int, int, int) {
    return recordOnly("WritePrtData_PerImage_Gen5I");
}
unsigned char PausePrint(void) { return (unsigned char)recordOnly("PausePrint"); }
unsigned char ResumesPrint(void) { return (unsigned char)recordOnly("ResumesPrint"); }
unsigned char AbortPrint(void) { return (unsigned char)recordOnly("AbortPrint"); }
int GetPrintHeadCount(void) { return recordOnly("GetPrintHeadCount"); }
int GetElecEyeRectimes(int*, unsigned int) { return recordOnly("GetElecEyeRectimes"); }
int GetEncoderCountValue(int*, unsigned int) { return recordOnly("GetEncoderCountValue"); }
int SinglePrintHeadSpit(int, int, float) { return recordOnly("SinglePrintHeadSpit"); }
int TP_SetPrintHeadWaveForm(int, const char*) { return recordOnly("TP_SetPrintHeadWaveForm"); }
int GetPrintedNumWhenLastTimePowerDown(unsigned char*, int*, unsigned int) {
    return recordOnly("GetPrintedNumWhenLastTimePowerDown");
}
int GetE_Eye_Trigger_TimesForPausingOrNoPrint(int*, unsigned int) {
    return recordOnly("GetE_Eye_Trigger_TimesForPausingOrNoPrint");
}
int GetPrintHeadSN(unsigned char (*)[12], unsigned int) { return recordOnly("GetPrintHeadSN"); }
int GetFirmwareVersion(unsigned short*, unsigned int) { return recordOnly("GetFirmwareVersion"); }
int AdjustPrintHeadParamsForScanning(int, int, int, float) { return recordOnly("AdjustPrintHeadParamsForScanning"); }

}  // extern "C"
