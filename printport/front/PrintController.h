/* The object interface of the print-port library, for C++ hosts.
 *
 * getPrintController() (OrvanePrintPortDLL.h) returns a controller object with
 * a controller state of its own, independent of the one behind the flat
 * exports. The host initialises it once from a small XML document naming the
 * configuration file, works through its virtual operations, and releases it
 * with delete. A host needs this header, the exports header and the library.
 *
 * The operations keep their order: hosts built by another compiler call them
 * by their position in the virtual table. On Linux the object follows the
 * Itanium C++ ABI, where the destructor takes the last two entries.
 */
#ifndef ORVANE_PRINT_CONTROLLER_H
#define ORVANE_PRINT_CONTROLLER_H

#include "OrvanePrintPortDLL.h"

#ifdef __cplusplus

/* The head-status document arrives as null-terminated UTF-16 text. */
#if defined(_WIN32)
typedef wchar_t PrintControllerChar;
#else
typedef char16_t PrintControllerChar;
#endif

/* The host's status listener. The library calls only the sixth operation,
 * from the controller's status query thread, once per poll cycle (about every
 * 50 ms plus the poll time), while the object is initialised and until it is
 * destroyed. The text is valid during the call only. The library never
 * releases the listener. Keep the call short: the query thread waits for it. */
class CPrintControllerListener {
public:
    virtual void OnReserved1() {}
    virtual void OnReserved2() {}
    virtual void OnReserved3() {}
    virtual void OnReserved4() {}
    virtual void OnReserved5() {}
    virtual void OnHeadStatus(const PrintControllerChar* pszHeadStatusDocument) = 0;

protected:
    ~CPrintControllerListener() {}
};

/* Results are those of the matching exports unless stated. Narrow texts are in
 * the system's ANSI code page (GBK). */
class CPrintControllerBase {
public:
    /* 0: reads the initialisation document (<Any><ConfigFile DeviceConfigPath="..."
     * PrintHeadType="1..4"/></Any>), reads that configuration file, configures
     * the boards and starts the status query thread. The configuration reader's
     * result (1 for a missing file), else the board initialisation's (0 on
     * success). A second call on the same object returns 13 and changes nothing. */
    virtual int Initialize(const char* pszInitDocument, CPrintControllerListener* pListener) = 0;
    /* 1: the smallest run speed among the boards, 0.0 with none. */
    virtual float GetRunSpeed() = 0;
    /* 2: prints one page per head from the TIFF files "<path up to its last dot>_<colour>.tif",
     * one per colour plane in use; starts a job first when none is running (as
     * StartJob with the first head's Xdpi). 0; 8 no dot in the path; 10 head
     * family unknown or Gen5I; 3 the planes could not be queued (or differ in
     * size); -1 null path or no property block; 7, 1001-1004 the first file
     * that could not be read; or the code of the failed job start. */
    virtual int PrintFromImageFiles(const char* pszPath) = 0;
    /* 3: waits until every board printed its pages (or an abort), then stops the job, as EndJob. */
    virtual int EndJob() = 0;
    /* 4, 5: -1 when every board accepted, 0 when one failed. */
    virtual int PausePrint() = 0;
    virtual int ResumePrint() = 0;
    /* 6: aborts the job on every board; the last board's abort result. */
    virtual int AbortPrint() = 0;
    /* 7: the device status code. */
    virtual int GetDeviceStatus() = 0;
    /* 8: the fewest pages printed by a board in this job, 0 with no board. */
    virtual int GetPrintedPages() = 0;
    /* 9: always 2. */
    virtual int GetReservedConstant() = 0;
    /* 10-12: the parameter documents, as Tp_GetGeneralParam, TP_GetPrintHeadList, TP_GetPrintHeadParam. */
    virtual int GetGeneralParam(char* pBuffer, int nBufferSize) = 0;
    virtual int GetPrintHeadList(char* pBuffer, int nBufferSize) = 0;
    virtual int GetPrintHeadParam(const char* pszHeadName, char* pBuffer, int nBufferSize) = 0;
    /* 13: always 0. */
    virtual int Reserved13() = 0;
    /* 14, 15: as TP_SetGeneralParam and TP_SetHeadParam, with the boards' own result on a refusal. */
    virtual int SetGeneralParam(const char* pszDocument) = 0;
    virtual int SetHeadParam(const char* pszDocument) = 0;
    /* 16-18: always 0. */
    virtual int Reserved16() = 0;
    virtual int Reserved17() = 0;
    virtual int Reserved18() = 0;
    /* 19: spits by document (<Any><SpitParam SplitHz=".." SpitTime=".." SpitType=".." Color=".."/></Any>). */
    virtual int SpitByDocument(const char* pszDocument) = 0;
    /* 20: stops spitting on every board; 0, or the first failing board's code. */
    virtual int StopSpit() = 0;
    /* 21-26: always 0. */
    virtual int Reserved21() = 0;
    virtual int Reserved22() = 0;
    virtual int Reserved23() = 0;
    virtual int Reserved24() = 0;
    virtual int Reserved25() = 0;
    virtual int Reserved26() = 0;
    /* 27: loads waveform files and applies them to colour planes by document. */
    virtual int ApplyWaveformsByDocument(const char* pszDocument) = 0;
    /* 28: always 0. */
    virtual int Reserved28() = 0;
    /* 29: stops the object's threads, releases its boards and frees it; the
     * listener is not called any more once it returns. Safe also without
     * Initialize, while the query thread runs and while a job is in progress
     * (pages not yet sent are dropped). */
    virtual ~CPrintControllerBase() {}
};

#endif /* __cplusplus */

#endif
