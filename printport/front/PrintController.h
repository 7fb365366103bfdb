/**
 * @file PrintController.h
 * @brief The object interface of the print-port library, for C++ hosts.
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

/**
 * @ingroup controller
 * @brief One character of the head-status document: null-terminated UTF-16
 *        (`wchar_t` on Windows, `char16_t` elsewhere).
 */
#if defined(_WIN32)
typedef wchar_t PrintControllerChar;
#else
typedef char16_t PrintControllerChar;
#endif

/**
 * @ingroup controller
 * @brief The host's status listener, given to CPrintControllerBase::Initialize().
 *
 * The library calls only OnHeadStatus(), the sixth operation, from the
 * controller's status query thread, once per poll cycle (about every 50 ms
 * plus the poll time), while the object is initialised and until its
 * destructor returns. The library never releases the listener; it must
 * outlive the object.
 *
 * @note The library holds no lock during the call. The listener may call any
 *       operation of the object (EndJob() included: on the query thread its
 *       wait reads the boards itself) and any export, but must not delete the
 *       object. Keep the call short: the query thread, and with it the status
 *       of every board, waits for it.
 */
class CPrintControllerListener {
public:
    /** @brief Reserved; never called. */
    virtual void OnReserved1() {}
    /** @brief Reserved; never called. */
    virtual void OnReserved2() {}
    /** @brief Reserved; never called. */
    virtual void OnReserved3() {}
    /** @brief Reserved; never called. */
    virtual void OnReserved4() {}
    /** @brief Reserved; never called. */
    virtual void OnReserved5() {}
    /**
     * @brief One poll cycle's head-status document.
     * @param pszHeadStatusDocument `<PrintController><HeadStatus .../>...</PrintController>`,
     *        null-terminated UTF-16, owned by the library and valid during the call only.
     */
    virtual void OnHeadStatus(const PrintControllerChar* pszHeadStatusDocument) = 0;

protected:
    ~CPrintControllerListener() {}
};

/**
 * @ingroup controller
 * @brief A controller object: a unit of its own behind 30 virtual operations.
 *
 * Results are those of the matching exports unless stated. Narrow texts are
 * zero-terminated GBK (code page 936), read during the call only; buffers are
 * the caller's.
 *
 * @note Threads: every operation may be called from any thread, also while
 *       another thread is inside an operation of the same object, and from the
 *       status listener (but the destructor). Until Initialize() has
 *       configured the boards the operations find no boards and return at once.
 *       Blocking is that of the matching export. The object starts no run log
 *       file, installs no crash handler and has no monitor thread (no
 *       board-error callback, no automatic abort).
 */
class CPrintControllerBase {
public:
    /**
     * @brief 0: reads the initialisation document, that configuration file,
     *        configures the boards and starts the status query thread.
     * @param pszInitDocument `<Any><ConfigFile DeviceConfigPath="..." PrintHeadType="1..4"/></Any>`
     *        (GBK); without PrintHeadType the head family stays unknown and
     *        PrintFromImageFiles() returns 10.
     * @param pListener The status listener, or NULL for none; kept by the
     *        object, not owned.
     * @retval 0 Every board was configured.
     * @retval 1 The configuration file is missing or unusable.
     * @retval -1 A board did not answer.
     * @retval 11 A board answered with another command code.
     * @retval 12 The query thread could not be started.
     * @retval 13 Initialize() was called before on this object; nothing changes.
     * @note Blocks while the boards are configured, as InitDevice().
     */
    virtual int Initialize(const char* pszInitDocument, CPrintControllerListener* pListener) = 0;
    /**
     * @brief 1: the smallest run speed among the boards.
     * @return The speed; 0.0 with no board. Does not block.
     */
    virtual float GetRunSpeed() = 0;
    /**
     * @brief 2: prints one page per head from the TIFF files
     *        "<path up to its last dot>_<colour>.tif", one per colour plane in use.
     *
     * Starts a job first when none is running or its send threads have ended
     * (as StartJob() with the first head's configured `Xdpi`, run-out
     * detection off).
     * @param pszPath One of the files' paths (GBK).
     * @retval 0 Pages queued for every head (or no colour in use).
     * @retval 8 The path has no dot.
     * @retval 10 The head family is unknown or Gen5I.
     * @retval 3 The planes could not be queued, or differ in size.
     * @retval -1 NULL path, no property block, or a path too long.
     * @retval 7 The first file that could not be read (or 1001-1004, the TIFF reader's code).
     * @return Otherwise the code of the failed job start.
     * @note Blocks while the files are read and while more than 20 MiB of pages wait to be sent.
     */
    virtual int PrintFromImageFiles(const char* pszPath) = 0;
    /**
     * @brief 3: waits until every board printed its pages, then stops the job, as the export EndJob().
     * @return As the export EndJob() (0, -1, 11, 15); 10 on an internal failure.
     * @note Blocks as the export; may be called from the status listener.
     */
    virtual int EndJob() = 0;
    /**
     * @brief 4: pauses printing on every board.
     * @retval -1 Every board accepted.
     * @retval 0 A board failed.
     */
    virtual int PausePrint() = 0;
    /**
     * @brief 5: resumes printing on every board.
     * @retval -1 Every board accepted.
     * @retval 0 A board failed.
     */
    virtual int ResumePrint() = 0;
    /**
     * @brief 6: aborts the job on every board, as the export AbortPrint().
     * @return The last board's abort result (0, -1 or 11).
     * @note Blocks at least 1.5 s, as the export.
     */
    virtual int AbortPrint() = 0;
    /**
     * @brief 7: the device status code, as GetDeviceStatus().
     * @return The code. Does not block.
     */
    virtual int GetDeviceStatus() = 0;
    /**
     * @brief 8: the fewest pages printed by a board in this job.
     * @return The count; 0 with no board. Does not block.
     */
    virtual int GetPrintedPages() = 0;
    /**
     * @brief 9: reserved.
     * @return Always 2.
     */
    virtual int GetReservedConstant() = 0;
    /**
     * @brief 10: the general document, as Tp_GetGeneralParam().
     * @param[out] pBuffer The caller's buffer.
     * @param nBufferSize Its size in bytes.
     * @return 0 copied; 10 the buffer is missing or too small.
     */
    virtual int GetGeneralParam(char* pBuffer, int nBufferSize) = 0;
    /**
     * @brief 11: the head list document, as TP_GetPrintHeadList().
     * @param[out] pBuffer The caller's buffer.
     * @param nBufferSize Its size in bytes.
     * @return 0 copied; 10 the buffer is missing or too small.
     */
    virtual int GetPrintHeadList(char* pBuffer, int nBufferSize) = 0;
    /**
     * @brief 12: one head's parameters, as TP_GetPrintHeadParam().
     * @param pszHeadName The head's name (GBK).
     * @param[out] pBuffer The caller's buffer.
     * @param nBufferSize Its size in bytes.
     * @return 0 copied; 1 no head of that name; 10 the buffer is missing or too small.
     */
    virtual int GetPrintHeadParam(const char* pszHeadName, char* pBuffer, int nBufferSize) = 0;
    /**
     * @brief 13: reserved.
     * @return Always 0.
     */
    virtual int Reserved13() = 0;
    /**
     * @brief 14: applies a general document, as TP_SetGeneralParam().
     * @param pszDocument The document (GBK).
     * @return 0 applied or nothing to apply; otherwise the refusing board's own result.
     */
    virtual int SetGeneralParam(const char* pszDocument) = 0;
    /**
     * @brief 15: applies a head document, as TP_SetHeadParam().
     * @param pszDocument The document (GBK).
     * @return 0 applied or nothing matched; otherwise the refusing board's own result.
     */
    virtual int SetHeadParam(const char* pszDocument) = 0;
    /** @brief 16: reserved. @return Always 0. */
    virtual int Reserved16() = 0;
    /** @brief 17: reserved. @return Always 0. */
    virtual int Reserved17() = 0;
    /** @brief 18: reserved. @return Always 0. */
    virtual int Reserved18() = 0;
    /**
     * @brief 19: spits by document.
     * @param pszDocument `<Any><SpitParam SplitHz=".." SpitTime=".." SpitType=".." Color="..">`
     *        `<PrintHead Name=".."/>...</SpitParam></Any>` (GBK).
     * @return 0, or the first failing spit's result (1 a head without a link, -1, 11).
     * @note Blocks for one exchange per head spitting.
     */
    virtual int SpitByDocument(const char* pszDocument) = 0;
    /**
     * @brief 20: stops spitting on every board.
     * @return 0, or the first failing board's code (-1, 11).
     * @note Blocks for one exchange per board.
     */
    virtual int StopSpit() = 0;
    /** @brief 21: reserved. @return Always 0. */
    virtual int Reserved21() = 0;
    /** @brief 22: reserved. @return Always 0. */
    virtual int Reserved22() = 0;
    /** @brief 23: reserved. @return Always 0. */
    virtual int Reserved23() = 0;
    /** @brief 24: reserved. @return Always 0. */
    virtual int Reserved24() = 0;
    /** @brief 25: reserved. @return Always 0. */
    virtual int Reserved25() = 0;
    /** @brief 26: reserved. @return Always 0. */
    virtual int Reserved26() = 0;
    /**
     * @brief 27: loads waveform files and applies them to colour planes.
     * @param pszDocument `<Any><WaveApply ApplyMode="1"><WaveForm Color=".." FilePath=".."/>...`
     *        `</WaveApply></Any>` (GBK; paths GBK).
     * @retval 0 Every waveform applied (or none asked for).
     * @retval 1 ApplyMode missing or empty.
     * @retval 2 A waveform file did not load.
     * @return Otherwise the failing board configuration's result. Whenever
     *         ApplyMode is present the configuration file is written (with the
     *         configured values), also after a failure.
     * @note Blocks for the configuration of the boards concerned.
     */
    virtual int ApplyWaveformsByDocument(const char* pszDocument) = 0;
    /** @brief 28: reserved. @return Always 0. */
    virtual int Reserved28() = 0;
    /**
     * @brief 29: stops the object's threads, releases its boards and frees it.
     *
     * The listener is not called any more once it returns. Safe also without
     * Initialize(), while the query thread runs and while a job is in progress
     * (pages not yet sent are dropped). Operations in flight on other threads
     * must have returned: the host must not delete an object another thread
     * still uses, nor from its own listener.
     * @note Blocks until the query and send threads have ended (each finishes
     *       its current exchange).
     */
    virtual ~CPrintControllerBase() {}
};

#endif /* __cplusplus */

#endif
